#pragma once
// The Giant Salamanka (character type id 172), the beast of the Khosani
// laboratory's arena: three stages, each at its own place ("$boss1" to
// "$boss3") with its own gait ("walk", "walk2", "walk3") and its own offense
// points from gsal_boss.tbl, aimed from the tags of its skeleton. Its hit
// points arm each change of stage; the level script completes it once the
// change's cutscene has played. It does nothing until the script (or the
// console's gsal_combat) starts the fight.
#include <cstdint>

#include "Engine/ai/boss_frame.h"

class living_entity;

void boss_salamanka_install();

struct SalamankaState {
  BossFrame frame;  // stage, start flag (combat), tags, table, tally
  int forced = 0;   // gs_stage's held stage, 0 none
  uint8_t armed[2] = {0, 0};
  uint8_t done[2] = {0, 0};
  int variations[3] = {167, 172, 175};
  int32_t chosen = -1;
  GameTimestamp spell56;
  int missile_bone = -1;
};
SalamankaState& salamanka_state();

// The weight of a tally entry as a candidate: 5.0 - (3 recent + lingering).
float salamanka_candidate_weight(float recent, float lingering);
// Whether a point may strike at `at` from its tag: in the ground plane, the
// offset's cosine with the tag's direction above the point's facing limit
// and its length between the point's minimum and maximum.
bool salamanka_point_eligible(const BossOffenseTag& tag, const BossOffensePoint& p, const vector& at);
// Whether attackers may take attack position `move` (0-7) in a stage.
bool salamanka_position_usable(int stage, int move);
// The stage machine of one update; the stage entered, 0 when it stayed.
int salamanka_check_stage(living_entity* e);
// The decision step: 2 a spell point chosen, 3 a melee point, 4 nothing,
// 5 busy.
int salamanka_decide(living_entity* e);
