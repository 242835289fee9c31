#pragma once
// Conversions shared by the game packets: the host-to-local object-handle
// map, quantised positions and packed orientations, and the multiplayer
// level unlock rule. Packets always carry the host's handles; a client maps
// them to its own through this module.
#include <cstdint>

#include "quarn/math/matrix.h"
#include "quarn/math/vector.h"

#define MULTI_HANDLE_MAP_SIZE 1000
#define MULTI_ORIENT_BYTES 17

// Whether this machine is a client: the handle conversions are the identity
// on the host and in single player.
void multi_handles_set_client(bool client);
// Empties the map (every entry -1).
void multi_handle_map_reset();
// The local handle of a host handle; -1 for -1, for any other negative
// handle and for an empty entry.
int32_t multi_local_handle(int32_t host_handle);
// Stores local at the host handle's slot; negative handles are ignored.
void multi_map_handle(int32_t host_handle, int32_t local_handle);

// The level's box that positions are quantised over.
void multi_set_level_bounds(const vector& min, const vector& max);
// Three u16: x and z across the level's box, y over -1024..1024.
void multi_quantize_pos(const vector& pos, uint16_t out[3]);
vector multi_unquantize_pos(const uint16_t q[3]);

// m00, m01, m10, m11 as f32 and a byte of the five other elements' signs.
void multi_pack_orient(const matrix& m, uint8_t out[MULTI_ORIENT_BYTES]);
matrix multi_unpack_orient(const uint8_t in[MULTI_ORIENT_BYTES]);

// Whether a player with these completion bits may play the multiplayer level
// row at the difficulty; rows outside the table are never unlocked.
bool multi_level_unlocked(uint32_t completion_bits, int level, int difficulty);
