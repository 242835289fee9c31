#pragma once
// Evil Zhorek (character type id 177), the first form of the ending's
// fight: he never strikes, he casts one of spells 85-91 at his target,
// weighed by the target's condition, and as his hit points fall through
// their bands he leaps between the temple floor ("$temple_01".."_03") and
// its balconies ("$balc01_0N", "$balc02_0N"): he rises, glides and lands,
// out of reach (flags 8 and 0x1000) while in the air. He waits in his idle
// until the level script (or the console's zhorek_combat) starts him.
#include "Engine/ai/boss_frame.h"
#include "Engine/ai/boss_teleport.h"

class living_entity;

// Place flags.
constexpr int ZHOREK_FLOOR = 1, ZHOREK_BALCONY = 2, ZHOREK_LEAP_DOWN = 4, ZHOREK_LEAP_UP = 8;
// The leap's combat sub-states.
constexpr int ZHOREK_SUB_START = 35, ZHOREK_SUB_RISE = 36, ZHOREK_SUB_GLIDE = 37, ZHOREK_SUB_LAND = 38;
constexpr float ZHOREK_RISE_RATE = 2.0f, ZHOREK_CLEARANCE = 2.0f, ZHOREK_GLIDE_SPEED = 3.0f;
constexpr float ZHOREK_CAST_RANGE = 15.0f, ZHOREK_CAST_HEIGHT = 7.0f;

struct ZhorekState {
  BossFrame frame;  // start flag, target, tally and candidates
  int place = ZHOREK_FLOOR;
  const BossNavPlace* destination = nullptr;
  BossNavPlace balc_a[3], temple[3], balc_b[3];
  float held = 0.0f, leap_start = 0.0f;
  float speed = 0.0f, descent = 0.0f, remainder = 0.0f;
  int pending_sub = -1;
  int pending = -1, move = -1;  // the spell whose cast move plays
  bool risen = false;
};

void boss_zhorek_install();
ZhorekState& zhorek_state();
// The place his hit points require: 0 anywhere (0.8 and above), else
// ZHOREK_BALCONY or ZHOREK_FLOOR by the bands 0.6, 0.4 and 0.2.
int zhorek_required_place(float ratio);
// The candidate's bits: 0x20 paralysed, 0x10 poisoned, 0x02 blind, 0x04
// silenced, 0x08 cursed, 0x40 farther than 3.5, 0x01 more than a quarter
// of what it did to him direct.
uint32_t zhorek_target_bits(const living_entity* boss, const living_entity* c, const BossTally& tally);
// The weights of spells 85-91 for a target's bits.
void zhorek_spell_weights(uint32_t mask, float w[7]);
// The glide speed of a leap up: min(3, (d - 3) / ((top - held) / 2)), or
// 1.5 when no edge was found, the held height has reached the top or d is
// below 3.
float zhorek_rise_speed(bool found, float d, float top, float held);
// A leap down's glide: the remainder glided level, the speed and the
// descent rate, from the edge distance d (found or not), the horizontal
// distance to the destination and the heights.
void zhorek_descent(bool found, float d, float horizontal, float height, float dest_height, float* remainder,
                    float* speed, float* rate);
// The decision of one think: 0 no target, 1 acted, 4 nothing to do, 5 busy.
int zhorek_decide(ai_component* ai);
