#pragma once
// The teleport the jade temple's casters share (Machival, Calvek): the
// movement moves 138 (out) and 139 (in), played in combat sub-states 51
// and 52; the arrival places the boss, turns him along a facing, shows him
// whole again and starts the move in. Also the living heroes the bosses
// pick among for their teleports and lesser spells.
#include "quarn/math/vector.h"

class living_entity;
struct ai_component;

constexpr int BOSS_TELEPORT_OUT_MOVE = 138, BOSS_TELEPORT_IN_MOVE = 139;
constexpr int BOSS_TELEPORT_SUB_OUT = 51, BOSS_TELEPORT_SUB_IN = 52;

// Plays the boss's movement move of that id at speed 1.0; its move handle,
// -1 when the boss has no such move (the step then ends at once).
int boss_teleport_play(living_entity* e, int id);
// The frame (30 a second) the boss's current move has reached.
float boss_teleport_frame(const living_entity* e);
// Whether a teleport's move still plays.
bool boss_teleport_playing(living_entity* e, int move);
// The arrival: at the place (with heading and layer, as a navpoint gives
// them), turned along `facing` (horizontal; the heading's own when it has
// no length), active and opaque, the move in started; combat sub-state 52.
// The move's handle.
int boss_teleport_arrive(living_entity* e, const vector& pos, float heading, int layer, const vector& facing);
// Sub-state 52: back to idle once the move in has finished.
void boss_teleport_in_step(ai_component* ai, int* move);
bool boss_teleport_in_progress(const ai_component* ai);

// The fade of a teleport out at a frame of its move: the tint factor (0
// before frame 73, up to 1 at 85) and the alpha (255 until frame 85, down
// to 0 at 95).
float boss_fade_tint_at(float frame);
int boss_fade_alpha_at(float frame);

// A navpoint of the level as a boss keeps it: whether the level has it,
// its place, heading and layer.
struct BossNavPlace {
  bool found = false;
  vector pos{0, 0, 0};
  float heading = 0.0f;
  int layer = 0;
};
BossNavPlace boss_find_place(const char* name);

// The living heroes (at most `capacity`), in the live list's order.
int boss_living_heroes(living_entity** out, int capacity);
// One of them drawn at random (frand() times their number), null for none.
living_entity* boss_random_hero();
