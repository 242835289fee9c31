#pragma once
// Dark Ruvizo (character type id 201), the second form of the ending's
// fight, with the "Sword of Orrimunds": four stages by his hit points (none
// at or above 0.8), a walk to a place of the temple at each change of
// stage, and his four minions, made at his set-up as dormant bodies and
// raised one at a time by the summoning spells of darkruv_boss.tbl's points
// 0-3 where he aims between himself and his target; while one is out he
// strikes with point 8. A minion that falls lies dormant again once its
// effect has run out. He waits out of play until the level script (or the
// console's darkruv_combat) starts him; after his fall the script's
// transformation step takes his minions out of play.
#include "Engine/ai/boss_frame.h"
#include "Engine/ai/boss_teleport.h"

class living_entity;

constexpr int DARKRUV_MINIONS = 4;
constexpr int DARKRUV_STAGE_POINTS = 5;
constexpr int DARKRUV_SUB_WALK = 32;

struct DarkRuvizoState {
  bool initialised = false;
  BossFrame frame;  // start flag, target, tally, table (stage 1 only), pending point
  int stage = -1;
  int shown_stage = 0;  // the stage as the layer prints it (0 before the first)
  int melee_variant = 1;
  int32_t minions[DARKRUV_MINIONS] = {-1, -1, -1, -1};
  int out = 0;
  int counter = -1;
  int32_t chosen = -1;
  vector summon_pos{0, 0, 0};
  BossNavPlace places[DARKRUV_STAGE_POINTS];
};

void boss_darkruv_install();
DarkRuvizoState& darkruv_state();
// The stage of a hit-point ratio: 4 below 0.2, 3 below 0.4, 2 below 0.6,
// 1 below 0.8; at or above 0.8 the current one stays.
int darkruv_stage_for(float ratio, int current);
// The navpoint name of stage entry i (0-4): "$tele_02", "_03", "_01",
// "_05", "_06".
const char* darkruv_place_name(int i);
// The decision of one think: 0 no target, 1 stage changed, 3 attack
// chosen, 5 busy.
int darkruv_decide(ai_component* ai);
// The summoning decision: true with a minion chosen and its point pending.
bool darkruv_summon_decision(living_entity* boss);
// Every minion made dead and inactive, its lasting area effects gone.
void darkruv_release_minions();
