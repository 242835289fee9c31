#pragma once
// The tiger rider (character type id 87), a boss of three stages: on his
// war horse throwing four spears, on the horse charging with the axe once
// they are spent, and on foot below half his hit points. He leaves the
// horse only after the level script has shown it: below half health he
// arms the dismount (the scripts' boss_stage) and waits for the script's
// word (boss_stage_done) before he gets down. One tiger rider at a time:
// the module's state is a single static set, reset by his set-up.
//
// His combat think has sub-states of its own: 14 draws the next weapon
// (his stance change), 33 the spear run (round to a flank, the paralysing
// run-up with spell 73, then the throw), 32 rounds to a flank before the
// charge, 30 plans the charge past the target and 31 rides it, striking
// as far ahead of contact as the blow takes. A ride to a flank that has not
// got there in its time (heroes crowding the horse) ends where he stands. From the saddle his horse
// carries him: he rides up to his attack's range and strikes sideways.
#include "Engine/ai/boss_tally.h"
#include "quarn/math/vector.h"

class living_entity;
struct ai_component;

// Plugs the module in for type id 87 (the game's start-up).
void boss_tiger_install();

// The module's state, for the console, the scripts and tests.
int tiger_stage();
int tiger_stage_override();
bool tiger_dismount_pending();
int tiger_weapons_left();
bool tiger_combat_flag();
// The offense under way: 182 the throw, 184 the charge, 185 the axe, 3, 2
// and 1 on foot; 0 none.
int tiger_offense_move();
// The attachment point of a carried-weapon pair (0-3 the spears, 4 the
// axe): 11-14 spears carried, 4 the axe carried, 0 in the hand, 17 gone.
int tiger_weapon_point(int pair);
bool tiger_weapon_ready();
void tiger_set_offense_move(int move);

// His target among the heroes: one that hurt him within 20 s or that he
// notices; several weighted as tiger_target_weights gives. -1 none.
int32_t tiger_choose_target(living_entity* boss);
int32_t tiger_target();
// His attack choice: 0 nothing, 3 a new offense (tiger_offense_move), 5
// carry on. Mounted with spears the throw; with the axe the strike (70%,
// four times in five without a new target) or the charge; on foot one of
// moves 3, 2 and 1, choosing a target again when his retarget time is up
// (10-15 s on, or 300 ms when none was found).
int tiger_choose_attack(ai_component* ai);

// The last living tiger rider of the live list, or none.
living_entity* tiger_find_entity();
// Sets him on foot for good: the horse is removed, stage and override 3,
// the combat flag set.
void tiger_set_solo(living_entity* e);

// Target weights: each candidate's weight is 0.1 m + 10, less
// (3 recent + lingering) for one that is in the tally, where m is -(recent
// + lingering) of the last candidate found in the tally (10 when none).
struct TigerCandidate {
  bool in_tally;
  float recent, lingering;
};
void tiger_target_weights(const TigerCandidate* candidates, int count, float* weights);

// How far from the contact point the charge strikes: the distance the
// mount covers in the lead time T before it, starting at speed v, d away,
// accelerating at a up to the top speed 10.0. A mount that cannot
// accelerate (a at or below 0) strikes within v T.
float tiger_charge_lead(float d, float a, float v, float lead_time);

// The flank band: a direction d (unit, horizontal) is taken when
// -0.707 <= d.t <= -0.1 with t the unnormalised vector from the boss to the
// target, so the band narrows as the target is farther away.
bool tiger_flank_direction_ok(const vector& d, const vector& boss_to_target);
// Up to ten random tries of a point 8-12 from the target in the band, at
// least 5 from the boss and walkable; false when none.
bool tiger_find_flank_point(const living_entity* boss, const living_entity* target, vector* point);
