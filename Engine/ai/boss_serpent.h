#pragma once
// The Dadevoz Ivido (character type id 89): a rider with a sickle who
// fights mounted above half his hit points, on foot below, and with his
// sweep below a quarter. His stage-2 change waits for a mark that no story
// level sets, so under hit points alone he goes from stage 1 to stage 3 at
// a quarter; the console's serpent_stage and the scripts' mark can still
// take him to stage 2. Only the lead rider (the first set up in a fight)
// runs the stages; the module's state is one static set, zeroed by the
// first set-up of a fight and re-armed only by the lead's teardown.
//
// Here so far: the stages, the flinch moves of each stage, the console's
// serpent_ commands, the script's start, solo, mount and dismount, and the
// dismount cutscene's walk, his two illusion riders (hidden; one struck
// hides at once and the blow is not counted), and his attack choice over
// serp_boss.tbl: the nightmare weighted by hero, push and sickle mounted,
// the on-foot attacks of stage 2 and the four weighted ones of stage 3.
#include <cstdint>

class living_entity;
struct Move_info;
struct ai_component;
struct BossOffensePoint;

// Plugs the module in for type id 89 (the game's start-up).
void boss_serpent_install();

int serpent_stage();
int serpent_requested_stage();
bool serpent_combat_started();
bool serpent_transition_started();
living_entity* serpent_lead();
// A stage's flinch moves (stages 1-3; stage 3 uses stage 2's), or none.
const Move_info* serpent_flinch_area(int stage);
const Move_info* serpent_flinch_status(int stage);

// The nightmare's weight of a hero by his type's kind (0-3, others).
float serpent_nightmare_weight(int hero_kind);
// Stage 3's four weights for a target's mask (64 down, 128 facing each
// other) and the candidates in his frontal arc (mask 256): 5; 1 facing and
// not down; 1 + frontal; 2 not down.
void serpent_stage3_weights(uint32_t mask, int frontal, float w[4]);
// The attack choice of a rider: 0 no target, 1 the reposition, 3 chosen,
// 5 busy; with each rider's offense point, target and attack type.
int serpent_choose_offense(ai_component* ai);
const BossOffensePoint* serpent_offense(const living_entity* rider);
void serpent_clear_offense(const living_entity* rider);
const BossOffensePoint* serpent_point(int stage, int n);
int32_t serpent_target(const living_entity* rider);
int serpent_attack_type(const living_entity* rider);
// The riders: the lead (0) and his illusions.
int serpent_rider_count();
living_entity* serpent_rider(int i);

// The cutscene "serpent-dismount": the lead rider walks his horse off, his
// stand, ready and both hurt stands playing "ride_horse_walk".
void serpent_dismount_walk();
void serpent_set_solo(living_entity* e);
