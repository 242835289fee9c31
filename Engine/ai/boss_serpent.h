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
// dismount cutscene's walk. His illusion riders and his attack choice over
// the boss table are not built yet.
class living_entity;
struct Move_info;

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

// The cutscene "serpent-dismount": the lead rider walks his horse off, his
// stand, ready and both hurt stands playing "ride_horse_walk".
void serpent_dismount_walk();
void serpent_set_solo(living_entity* e);
