#pragma once
// Calvek Oni (character type id 184), Calvek's second form: a fighter of
// the five points of calvek_oni_boss.tbl. He strikes his target with one
// of three attacks (the third pushes and follows up), now and then turns
// on a hero standing in his special point's cone before going back to his
// old target, and every 20 seconds, while two heroes or more press him,
// sweeps every hero within reach. He fights as soon as he is idle.
#include "Engine/ai/boss_frame.h"

constexpr int32_t CALVEK_ONI_SWEEP_MS = 20000, CALVEK_ONI_SWITCH_MS = 5000;

struct CalvekOniState {
  BossFrame frame;  // target, tally, tags, table (stage 1 only), pending point
  int32_t previous = -1;  // the target to go back to after a special attack
  GameTimestamp sweep, switch_timer;
};

void boss_calvek_oni_install();
CalvekOniState& calvek_oni_state();
// The point (counted from 0) of the ordinary draw r: 1 below 0.3, 3 below
// 0.6, else 0.
int calvek_oni_point_for(float r);
// The decision of one think: 0 no target, 3 attack chosen, 5 busy.
int calvek_oni_decide(ai_component* ai);
