#pragma once
// Calvek (character type id 183), the jade temple's caster: he turns on
// whoever hurts him most, blinds, silences and strikes with spells chosen
// by his target's condition, cures and heals himself every 20 seconds,
// and every 20 seconds (5 while several heroes press him) fades out,
// tinted, and reappears 15 units from a hero. He fights as soon as he is
// idle; he has no boss table.
#include "Engine/ai/boss_frame.h"

class living_entity;

constexpr int32_t CALVEK_TELEPORT_MS = 20000, CALVEK_PRESSED_TELEPORT_MS = 5000, CALVEK_CURE_MS = 20000,
                  CALVEK_SPECIAL_MS = 15000;
constexpr float CALVEK_TELEPORT_DISTANCE = 15.0f;

struct CalvekState {
  BossFrame frame;  // his target, tally and candidates (no table)
  GameTimestamp teleport, cure, special;
  float mark = 0.0f;  // his hit points when last marked
  int pending = -1;   // the spell whose cast move plays, -1 none
  int move = -1;      // the move of the cast or of the teleport
  int repeats = 0;    // spell 34 cast in a row
  vector point{0, 0, 0}, facing{0, 0, 1};
  int layer = 0;
  bool fade_told = false;  // the fade's first tinted frame was reported
};

void boss_calvek_install();
CalvekState& calvek_state();

// The offense mask bits of a candidate: 0x02 paralysed, 0x04 status 14,
// 0x10 blind, 0x08 silenced, 0x01 more than a quarter of what it did to
// him was direct.
uint32_t calvek_target_bits(const living_entity* candidate, const BossTally& tally);
// The decision of one think: 0 no target, 1 acted, 5 busy.
int calvek_decide(ai_component* ai);
// The spell of his ordinary turn: the target paralysed or not, the number
// of live effects of spells 26, 29 and 78, the draw r and spell 34's run.
int calvek_attack_spell(bool paralysed, int live_effects, float r, int repeats);
// The fade of his teleport out at a frame of the move: the tint factor
// (0 before frame 73, up to 1 at 85) and the alpha (255 until frame 85,
// down to 0 at 95).
float calvek_tint_at(float frame);
int calvek_alpha_at(float frame);
// Starts a teleport near a hero; false (teleport timer 5000 ms) with no
// hero or no walkable place found in five tries.
bool calvek_teleport_start(living_entity* boss);
