#pragma once
// The Phoenix Rider (character type id 88): an archer who shoots from the
// saddle above two thirds of her hit points, fights on foot below, more
// fiercely below 30%, and rises once from her first fall with half her hit
// points. Her dismount waits for the level script: the first time she
// falls below two thirds she marks the change started (the scripts'
// boss_stage) and gets down once the script's word comes. To the story she
// is beaten only at her second fall.
//
// Here so far: the stages, the rebirth, the console's phoenix_ commands,
// the script's start, solo, mount and dismount (whose end hook also serves
// the tiger and the serpent), the ring that stuns, the near-or-far mark of
// her targets, the chance of a repeated shot, and her attack choice over
// the offense points of her boss table (phoenix_boss.tbl): shots, fire
// walls, the lasting fire, the big attack with its follow-up, and the
// group moves that reposition her (32) and lay wall A (58) or B (59).
#include <cstdint>

#include "quarn/math/vector.h"

class living_entity;
struct ai_component;
struct BossOffensePoint;
struct GameTimestamp;

// Plugs the module in for type id 88 (the game's start-up).
void boss_phoenix_install();

int phoenix_stage();
int phoenix_requested_stage();
bool phoenix_reborn();
bool phoenix_rebirth_under_way();
bool phoenix_combat_started();
// Her stage-2 change: started by her hit points, done by the script.
bool phoenix_transition_started();

// The attack choice: 0 no target, 1 a group move (phoenix_group_move: 32,
// 58 or 59), 3 an attack chosen, 5 busy. Her think runs it each frame.
int phoenix_choose_offense(ai_component* ai);
int phoenix_group_move();
void phoenix_run_think(ai_component* ai);
// The offense point under way, point n (from 1) of a stage of her table,
// her target, her attack flags (1 big attack pending, 2 follow-up due, 4
// aimed at the party's centre), the ranged repeats and her aim point.
const BossOffensePoint* phoenix_offense();
void phoenix_set_offense(const BossOffensePoint* p);
const BossOffensePoint* phoenix_point(int stage, int n);
int32_t phoenix_target();
uint32_t phoenix_flags();
int phoenix_repeats();
vector phoenix_aim();
struct PhoenixTimers {
  GameTimestamp *retarget, *group, *wall_a, *wall_b, *big;
};
PhoenixTimers phoenix_timers();

// Whether a target counts as far (mask 1): farther than 2.5.
bool phoenix_target_far(float distance);
// The chance of repeating a ranged attack after `repeats` of them.
float phoenix_repeat_chance(int repeats);
// The ring (spell 30): every party member within the spell's target radius
// of her is struck and his AI disabled for 5-10 s; the number struck.
int phoenix_ring(living_entity* boss);

// The last living Phoenix Rider of the live list, or none.
living_entity* phoenix_find_entity();
void phoenix_set_solo(living_entity* e);
