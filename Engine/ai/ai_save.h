#pragma once
// The AI's own part of a living entity's save record: what it was doing and
// how far into it. The record's writer asks for it through its hooks (the
// game's set-up installs these); without them the record keeps only the
// state word, the flags and the behaviour class.
//
// Layout, little-endian and packed (22 bytes): u8 state (255 none), u8
// sub-state, u32 flag word, i32 behaviour class, i32 ms spent in the state
// so far (negative while the state's timer still lies ahead), i32 the
// knock-down, stun or hold time of a disabling state, i32 ms of sneaking
// left (SAVE_TIME_UNSET when it does not sneak on a timer). Records of
// layout 2 end after the behaviour class (10 bytes).
#include <cstdint>

class living_entity;

constexpr int AI_SAVE_BYTES_LAYOUT_2 = 10;
constexpr int AI_SAVE_BYTES = 22;

// Writes the AI's part into room bytes: its length, -1 when it does not fit.
int ai_save_data(const living_entity* e, uint8_t* out, int room);
// The length of the AI's part of a record of that layout, -1 when the room
// left in the record cannot hold it.
int ai_saved_length(const uint8_t* in, int room, uint32_t layout);
// Restores the AI's part (of either length) on an entity being loaded.
void ai_load_data(living_entity* e, const uint8_t* in, int length);
