#pragma once
// The Ghost Rider (character type id 90): a rider on a war horse in stage
// 1, on foot from the dismount (below two thirds of his hit points, once
// the level script has shown "Ghost-Dismount") and fiercer below 30%. His
// attacks come from ghost_rider_boss.tbl on the bosses' frame; he wanders
// off on his horse when several heroes press him, and raises his undead
// companions, two each of "Bone Servant", "Bone Mage" and "Bone Knight1",
// made at his set-up as dormant bodies: his summons bring one back where
// he aims, and a companion that falls lies dormant again for the next.
// None in "masad"; in "jadetemple" only the two Servants.
#include "Engine/ai/boss_frame.h"

class living_entity;

// Plugs the module in for type id 90 (the game's start-up), with the
// stage word spell 80's hold reads.
void boss_ghost_install();

BossFrame& ghost_frame();
bool ghost_dismount_pending();
bool ghost_mounted();
int ghost_raised_count();
// The attachment point of his carried-weapon pair (his type's weapon): 17,
// not drawn, while he rides; 0, in his hand, once he is on foot.
int ghost_weapon_point();
// The companions' handles: pair 0 the Servants, 1 the Mages, 2 the
// Knights (-1 none).
int32_t ghost_companion(int pair, int i);
// The companion chosen for the next summon and where it will rise.
int32_t ghost_raise_target();
vector ghost_raise_point();
// The offense kind of a point: 0 his stage-1 summon, 1 stage 1's second
// point, 2 point 3 of any stage, 3 stage 2's summon, 4 the area attack
// (point 2 of stages 2 and 3), 5 stage 3's summon; -1 none.
int ghost_offense_kind(const BossOffensePoint* p);
// The offense choice of one think: 0 nothing, 1 wander, 3 a new offense,
// 5 the current one goes on.
int ghost_choose_offense(ai_component* ai);
// Chooses the companion to raise and its point; false when none can rise.
bool ghost_prepare_raise(living_entity* boss);
// A point on the level's surface under p: a ray from 20.0 above it down
// over 40.0; p itself where the ray meets nothing.
vector ghost_ground_point(const vector& p, int layer);
// Back to a dormant body, whole again, ready to be raised.
void ghost_reset_companion(living_entity* e);
// The last living Ghost Rider of the live list, or none.
living_entity* ghost_find_entity();
// On foot for good (the horse removed), stage and override 3, fighting.
void ghost_set_solo(living_entity* e);
// Every companion made inactive and dead.
void ghost_riders_remove_all();
