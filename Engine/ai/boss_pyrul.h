#pragma once
// Pyrul (character type id 196), the boss of the Khosani laboratory: his
// attacks come from pyrul_boss.tbl, three stages by his hit points. Two of
// them sweep every hero inside the cone of the offense point's tag; the
// others are a beam of fire and his spells, and in stages 2 and 3 a
// special attack every 30 seconds. He waits in his idle until the level
// script (or the console's pyrul_combat) starts the fight.
#include "Engine/ai/boss_frame.h"

class living_entity;

// Plugs the module in for type id 196 (the game's start-up).
void boss_pyrul_install();

// The module's frame, for the console, the scripts and tests.
BossFrame& pyrul_frame();
// The offense kind of a point: 0 and 2 the sweeps, 1 stage 1's third
// point, 3 and 4 stage 2's third and fourth, 5 and 6 stage 3's; -1 none.
int pyrul_offense_kind(const BossOffensePoint* p);
// The stage weights of the offense choice: stage 1's three (the third
// counts only for a target that suits it, by the number attacking him).
void pyrul_stage1_weights(uint32_t target_mask, int attackers, float weights[3]);
// The range he wants for the current offense kind (reach: the type's).
float pyrul_preferred_range(int kind, float reach);
// Where his beam ends: 7.0 from p toward q, along `forward` when they
// coincide.
vector pyrul_beam_end(const vector& p, const vector& q, const vector& forward);
// The length of one lasting effect of his spell 78, in ms (3000-7000).
int pyrul_spell_duration();
// The offense choice of one think: 0 nothing (back to idle), 3 a new
// offense, 5 the current one goes on.
int pyrul_choose_offense(ai_component* ai);
