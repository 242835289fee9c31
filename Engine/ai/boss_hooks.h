#pragma once
// The hooks the engine calls for bosses (object type 9, or type id 81),
// each a switch on the character type id: a boss's own module plugs its
// operations in with boss_register_module, and the layer answers for every
// type what the boss table fixes (which bosses keep an offense point, which
// are never in range, which pick their own targets) and the common default
// for the rest. Also here: gathering targets, mounting and dismounting the
// riders' horse, and the riders' taunts.
#include <cstdint>

#include "Engine/ai/boss_table.h"
#include "Engine/ai/boss_tally.h"
#include "quarn/math/vector.h"

class living_entity;
class combat_state;
struct item_instance;
struct ai_component;
struct Move_info;

// The character type ids of the bosses and of the horse riders mount.
enum BossType {
  BOSS_DEVIZIV = 81, BOSS_TIGER_RIDER = 87, BOSS_PHOENIX_RIDER = 88, BOSS_SERPENT = 89, BOSS_GHOST_RIDER = 90,
  BOSS_TENTACLE_BEAST = 147, BOSS_GIANT_SALAMANKA = 172, BOSS_ZHOREK = 177, BOSS_CALVEK = 183,
  BOSS_CALVEK_ONI = 184, BOSS_TITUS = 193, BOSS_PYRUL = 196, BOSS_MACHIVAL = 197, BOSS_DARK_RUVIZO = 201
};
constexpr int BOSS_HORSE_TYPE_ID = 85;
constexpr float BOSS_HORSE_SEARCH = 4.0f;

// What one boss's module supplies. Every operation may be null: the hook
// then does the layer's default for that type.
struct BossModule {
  int (*init)(ai_component* ai) = nullptr;
  void (*deinit)(ai_component* ai) = nullptr;
  // The module's per-frame operations, after the tally has decayed.
  void (*update)(ai_component* ai) = nullptr;
  void (*idle)(ai_component* ai) = nullptr;
  void (*combat)(ai_component* ai) = nullptr;
  bool (*attack_begin)(living_entity* e, int move) = nullptr;
  void (*attack_hit)(living_entity* attacker, living_entity* target) = nullptr;
  bool (*in_attack_range)(living_entity* boss, living_entity* target) = nullptr;
  bool (*pushed_followup)() = nullptr;
  bool (*tripped_followup)() = nullptr;
  void (*plus_spell)(living_entity* boss, living_entity* target) = nullptr;
  bool (*vetoes_attack)(living_entity* boss, living_entity* target) = nullptr;
  // The serpent's veto on hitting one of its riders (not the lead rider).
  bool (*vetoes_rider_hit)(living_entity* rider) = nullptr;
  bool (*offense_begin)(combat_state* cs) = nullptr;
  bool (*offense_hit)(combat_state* cs) = nullptr;
  bool (*tiger_hit_check)(living_entity* e) = nullptr;
  // The module's own end of an attack (81, 87).
  void (*attack_end)(living_entity* e) = nullptr;
  // Titus's and Pyrul's preferred range; false leaves it.
  bool (*preferred_range)(ai_component* ai, float* range) = nullptr;
  // The variation of the attack under way, where the module keeps it
  // itself (the serpent's riders, Dark Ruvizo).
  int (*variation)(ai_component* ai) = nullptr;
  int (*wants_spell)(living_entity* e, float* range) = nullptr;
  void (*driver_tick)(living_entity* e) = nullptr;
  bool (*allows_move)(int move) = nullptr;
  void (*classify_target)(living_entity* boss, BossCandidate* candidate) = nullptr;
  void (*script_hook_27)(living_entity* e) = nullptr;
  void (*script_hook_28)(living_entity* e) = nullptr;
  void (*anim_hook_b)(living_entity* e) = nullptr;
  // The tiger's step once a spear has left the hand (the missile's release).
  void (*after_throw)(living_entity* e) = nullptr;
  // Around the movement-animation setter of a rider: before it weights the
  // instance's animations, and after, when the module may reweight them
  // (a mounted rider plays his own gait of the one his horse plays).
  void (*movement_anim_pre)(living_entity* e) = nullptr;
  void (*movement_anim_post)(living_entity* e) = nullptr;
  // The module's state the layer reads: its tally (null: none), its stage
  // and the offense point of the attack under way.
  BossTally* tally = nullptr;
  // A module with one tally per entity (the tentacles): that entity's.
  BossTally* (*tally_of)(const living_entity* e) = nullptr;
  const int* stage = nullptr;
  const BossOffensePoint** current_offense = nullptr;
  // Puts the module at a combat stage (an escape cutscene's preparation).
  void (*set_stage)(int stage) = nullptr;
  // A saved game's stage taken up, as if the changes before it had played
  // (their scenes are behind the story); null: the module finds its stage
  // itself from what the save restored.
  void (*restore_stage)(living_entity* e, int stage) = nullptr;
  // A turn the fight takes only once (the Phoenix Rider's rebirth) is
  // behind it; kept in a save beside the stage. Null: none.
  bool* once_done = nullptr;
  // A boss whose form changes by script: the change of stage it has armed
  // and holds back until the level script has played it (1 the first, 0
  // none), the script's word that change n has played, and the
  // transformation step a script asks for before a form's last cutscene.
  int (*transition_armed)() = nullptr;
  void (*transition_done)(int change) = nullptr;
  void (*transform_step)(living_entity* e) = nullptr;
  // The level script's word that the fight begins (the end of the boss's
  // intro), and that a rider fights on foot for good (set solo).
  void (*start_fight)(living_entity* e) = nullptr;
  void (*set_solo)(living_entity* e) = nullptr;
  // Whether the boss is beaten as the story sees it; null: hit points at
  // or below 0. (The phoenix is not while her rebirth is still to come.)
  bool (*beaten)(const living_entity* e) = nullptr;
  // Whether the boss, holding a live target, may turn on a nearer attacker
  // now (Deviziv: at most once every 5 s); null: always.
  bool (*retarget_gate)(living_entity* e) = nullptr;
  // A client's copy taking up the state the host's boss switched to: the
  // module starts there what its own decision would have started (the
  // move, the effect). Null: the copy is only put in that state.
  void (*net_switch)(living_entity* e, int state, int sub_state) = nullptr;
  // A client's copy's combat frame: it carries out what those switches
  // started and decides nothing. Null: the copy only stands in its state.
  void (*net_follow)(ai_component* ai) = nullptr;
};

// Plugs a boss's module in for its type id (replacing an earlier one);
// unknown ids are refused.
bool boss_register_module(int type_id, const BossModule& module);
const BossModule* boss_module(int type_id);
// Forgets every module (tests, shut-down).
void boss_modules_reset();

// What the level scripts ask of a boss's stages: the change its module
// has armed (0 none, or no module), the word that change n has played, and
// its transformation step (false when its module has none).
int boss_transition_armed(const living_entity* e);
void boss_transition_done(const living_entity* e, int change);
bool boss_transform_step(living_entity* e);
// The script's start of a boss's fight and a rider's dismount for good;
// false when its module has no such step.
bool boss_start_fight(living_entity* e);
bool boss_set_solo(living_entity* e);
// Whether the story may count the boss beaten: its module's answer, else
// hit points at or below 0.
bool boss_is_beaten(const living_entity* e);
// The horse riders, whose stage for the scripts is their mount's.
bool boss_is_horse_rider_type(int type_id);

// Whether an attacked boss may switch to its attacker now: its module's
// retarget gate for a boss that holds a live combat target, else true.
bool boss_may_retarget(living_entity* e);

// The hooks.
int boss_type_id(const living_entity* e);
int boss_init(ai_component* ai);
void boss_deinit(ai_component* ai);
void boss_update(ai_component* ai);
// False when the boss has no idle of its own (the ordinary idle runs).
bool boss_idle(ai_component* ai);
bool boss_combat(ai_component* ai);
// Whether a boss flagged dead fights on all the same: Evil Zhorek is
// flagged so only to be out of reach while in his leap, which his own
// combat think carries to its landing.
bool boss_fights_out_of_reach(const living_entity* e);
bool boss_attack_begin(living_entity* e, int move);
void boss_attack_hit(living_entity* attacker, living_entity* target);
bool boss_in_attack_range(living_entity* boss, living_entity* target);
bool boss_in_range_default(living_entity* boss, living_entity* target, const BossOffensePoint* point);
bool boss_pushed_followup(int type_id);
bool boss_tripped_followup(int type_id);
void boss_plus_spell(living_entity* boss, living_entity* target);
bool boss_vetoes_attack(living_entity* boss, living_entity* target);
// Whether the boss's own decision step picks each blow (the tentacle beasts,
// Deviziv): the fight then strikes the move it names and starts no blow of
// its own, where the others draw their blows as any fighter does.
bool boss_chooses_blows(const living_entity* boss);
// Whether the serpent's module forbids hitting this rider of it.
bool boss_is_serpent_hit_rider(living_entity* e);
bool boss_offense_begin(combat_state* cs);
bool boss_offense_hit(combat_state* cs);
bool boss_tiger_hit_check(living_entity* e);
void boss_on_attack_end(living_entity* e);
void boss_get_offense_range(ai_component* ai, float* min_range, float* max_range);
int boss_current_offense_variation(ai_component* ai);
int boss_attack_position_count(const living_entity* e);
bool boss_forces_behaviour(int type_id);
int boss_wants_spell(living_entity* e, float* range);
bool boss_type_has_own_targeting(int type_id);
void boss_driver_tick(living_entity* e);
bool boss_allows_move(int type_id, int move);
bool boss_uses_plain_path(const living_entity* e);
bool boss_is_not_boss(const living_entity* e);
float boss_step_heading_offset(ai_component* ai);
void boss_script_hook_27(living_entity* e);
void boss_script_hook_28(living_entity* e);
void boss_anim_hook_a(living_entity* e);
void boss_anim_hook_b(living_entity* e);
// The tiger's step after a spear's release (nothing for other types).
void boss_after_throw(living_entity* e);
// The ranged move the phoenix's module picks (the ranged-list move of its
// current offense point's variation); null: the ordinary one.
const Move_info* boss_ranged_move(living_entity* e);
// The riders' hooks around the movement-animation setter.
void boss_movement_anim_pre(living_entity* e);
void boss_movement_anim_post(living_entity* e);
// A boss beaten while a cutscene plays (the story's own ending): down for
// good, his AI at rest, and a dead boss (type 10) from then on.
void boss_down_for_good(living_entity* e);
// A saved game's stage word given back to the boss's module (nothing when
// its module finds its stage itself).
void boss_restore_stage(living_entity* e, int word);
// The boss's stage word for a save: his stage, and SAVE_BOSS_ONCE_DONE once
// his fight's once-only turn is behind him.
int boss_stage_word(const living_entity* e);
// The boss's stage as its module exposes it (0 without one).
int boss_stage_of(int type_id);
// An HP change of a boss, into its type's tally.
void boss_record_damage(living_entity* boss, float amount, int attacker, bool flag);
BossTally* boss_get_state_block(int type_id);

// The index of the loaded character type with that type id, -1 none.
int character_type_index_by_id(int type_id);
int boss_candidate_index(const BossCandidate* candidates, int count, int32_t handle);
// The heroes the boss has noticed or that hurt it within 20 s, each with
// its edge distance and the offense kinds the module finds suit it; the
// heroes are the members of the controlled hero's party group.
int boss_gather_targets(living_entity* boss, BossCandidate* out, int capacity, const BossTally* tally);
// Whether the boss notices the hero: within the sight range, and inside
// the close range or a frontal cone, at most 7.5 above or below.
bool boss_notices(const living_entity* boss, const living_entity* hero);

// The current level's name, for the levels where no horse can be mounted;
// set by the game at level start.
void boss_set_level_name(const char* name);
// Whether the current level is the one named (without regard to case).
bool boss_level_name_is(const char* name);
bool boss_mount_horse(living_entity* rider);
// A move of the boss's type found by name; -1 when its type has none.
int boss_anim_named(const living_entity* e, const char* name);
// Stand, walk and run given to all four gait groups (normal, ready, hurt,
// ready hurt), as a rider's gaits change with his saddle; a move of -1
// leaves its entries as they were.
void boss_give_gaits(living_entity* e, int stand, int walk, int run);
// The gaits just given take effect: the instance's animations start anew
// and the movement animation is chosen again.
void boss_refresh_gaits(living_entity* e);
// The item in the boss's hand (slot 5); what it displaces, and the item
// itself when it cannot be held, goes back to the finite item pool.
void boss_wield(living_entity* e, item_instance* item);
// The named item in the boss's hand: one is made only when the hand does not
// hold one already, so a set-up run again takes nothing from the pool.
void boss_wield_named(living_entity* e, const char* name);
void boss_dismount_and_release(living_entity* rider);
living_entity* boss_remove_mount(living_entity* rider);
// The rider and its mount unlinked, both left where they stand; the mount.
living_entity* boss_unlink_mount(living_entity* rider);
// The boss's module put at a combat stage; nothing without a module.
void boss_set_stage(int type_id, int stage);

// A boss's spell, cast the ordinary way at a target or a point (a fire
// wall toward its aim), or landed on the target at once (the spell-hit
// operation: the tiger's paralysing run-up, the ring, the nightmare). Each
// use is told to the observer when one is set.
struct BossSpellUse {
  int32_t caster = -1;
  int spell = -1;
  int32_t target = -1;  // -1: cast at the point
  bool at_point = false;
  vector point;
  bool direct = false;  // landed at once rather than cast
};
void boss_cast_spell(living_entity* caster, int spell, living_entity* target, const vector* point);
void boss_spell_hit(living_entity* caster, int spell, living_entity* target);
void boss_set_spell_observer(void (*observe)(const BossSpellUse& use));
// Tells the observer of a spell a module laid by other means (a wall).
void boss_observe_spell(const BossSpellUse& use);

// What a boss tells the other players of a networked game: its place
// (OBJ_UPD) and a switch of its AI state (SWI_BSS). Only the host sends;
// outside a networked game, or with no sender set, nothing goes out.
enum BossSend { BOSS_SEND_OBJ_UPD = 0, BOSS_SEND_SWI_BSS = 1 };
void boss_set_sender(void (*send)(int kind, living_entity* e, int state, int sub_state));
void boss_send(int kind, living_entity* e, int state, int sub_state);
// The other side: a copy of a boss takes up the AI state and sub-state its
// host's boss switched to. False (nothing changes) for an entity that is
// no live boss or a state out of the AI's range.
bool boss_net_switch(living_entity* e, int state, int sub_state);

// What the bosses show through the game's renderer and camera: the level
// render's light scale (the level's light colour is multiplied by it), the
// scene's tinted entity (-1 none) with its factors, a glow bitmap loaded
// for a boss's skin (-1 when it cannot be), released again, and laid over
// an entity's skin at a strength, and the entity the camera follows. The
// game fills them at start-up; the world test kit records them. A null
// hook shows nothing.
struct BossSceneHooks {
  void (*light_scale)(float scale) = nullptr;
  void (*tint)(int handle, float r, float g, float b) = nullptr;
  int (*glow_load)(const char* file) = nullptr;
  void (*glow_release)(int bitmap) = nullptr;
  void (*skin_glow)(living_entity* e, int bitmap, float strength) = nullptr;
  void (*camera_follow)(living_entity* e) = nullptr;
};
void boss_set_scene_hooks(const BossSceneHooks& hooks);
const BossSceneHooks& boss_scene_hooks();

// The riders' taunt: past the timer, with the level in play and no
// cutscene, a one in four chance each of taunt sounds 8, 9, 10 at the
// position; the timer re-arms 2-8 s on.
void boss_taunt(const vector& position);
void boss_reset_taunt_timer();
// The sound the taunt plays through (3-D at the position); tests see it.
void boss_set_taunt_sound(void (*play)(int sound, const vector& at));
