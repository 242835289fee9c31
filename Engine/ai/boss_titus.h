#pragma once
// Titus (character type id 193), the boss of the Ikaemos palace: his
// attacks come from titus_boss.tbl, three stages by his hit points, on the
// bosses' frame. In stage 2 twenty seconds of quakes, each followed by a
// charge once its target is free, alternate with twenty seconds of
// ordinary strikes; his quakes stun the heroes about him; in stage 3 a
// rock eruption bursts from the ground round him, and strikes those near
// at its moment. He never strikes a hero who is already down.
#include "Engine/ai/boss_frame.h"

class living_entity;

// Plugs the module in for type id 193 (the game's start-up), with the rock
// eruption's moment.
void boss_titus_install();

BossFrame& titus_frame();
// The phase flag (bit 1: stage 2's first point was chosen and its charge
// is due) and the timers of stage 2's phases (B, C) and stage 3's
// specials (D the first point, E the rock eruption).
struct TitusTimers {
  uint8_t* phase;
  GameTimestamp *b, *c, *d, *e;
};
TitusTimers titus_timers();
// Whether a charge is under way (it wants to be 10.0 away to start it).
bool titus_charging();
// The rock eruption's effect handle (-1 none).
int titus_rock_effect();
// The offense kind of a point: 0 stage 1 point 1 and stage 2 point 3, 1
// stage 1 point 2 and stage 2 point 4, 2 stage 1 point 3, 3 the quakes
// (stage 2 point 1, stage 3 point 3), 4 the charges (stage 2 point 2,
// stage 3 point 4), 5 stage 3 point 1; the rock eruption and none -1.
int titus_offense_kind(const BossOffensePoint* p);
// The offense choice of one think: 0 nothing (back to idle), 1 the rock
// eruption starts, 3 a new offense, 5 the current one goes on.
int titus_choose_offense(ai_component* ai);
// The rock eruption's moment: every hero within the reach of stage 3's
// second point whom Titus can hit takes one blow of his.
void titus_rock_eruption_hit(living_entity* titus);
