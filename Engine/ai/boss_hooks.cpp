/*
 * Passes the engine's questions and events about bosses on to the module registered for the boss's
 * character type id. The path is the same nearly everywhere: boss_type_id reads the id from the
 * entity, module_of finds the module, and its hook runs if it is set; otherwise a neutral answer
 * goes back. Many entry points also hold a fixed list of ids, so a registered hook is still not
 * reached for a boss outside that list. Stage, current offense and damage tally stay with the
 * modules and are read here through pointers, while the level name, taunt timer, spell observer
 * and scene hooks are kept here. Modules must be registered before a fight, and again after
 * boss_modules_reset. The later part holds helpers the modules share: gathering targets, horses,
 * weapons, spells and network switches.
 */
#include "Engine/ai/boss_hooks.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_save.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/ai/boss_zhorek.h"
#include "Engine/ai/path_graph.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/table_words.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"
#include "quarn/os/hook_tables.h"

namespace {

// One place per boss type, not per entity: two bosses of one type share the module and the stage
// it points to.
struct Slot {
  int type_id;
  bool registered;
  BossModule module;
  int shown_stage;  // the stage the console last heard of
};

// An id missing from this list gets no slot, so boss_register_module refuses it. The order carries
// no meaning, since slots are found by id.
constexpr int Boss_ids[] = {BOSS_DEVIZIV,       BOSS_TIGER_RIDER, BOSS_PHOENIX_RIDER,   BOSS_SERPENT,
                            BOSS_GHOST_RIDER,   BOSS_TENTACLE_BEAST, BOSS_GIANT_SALAMANKA, BOSS_ZHOREK,
                            BOSS_CALVEK,        BOSS_CALVEK_ONI,  BOSS_TITUS,           BOSS_PYRUL,
                            BOSS_MACHIVAL,      BOSS_DARK_RUVIZO};
constexpr int NUM_BOSSES = sizeof Boss_ids / sizeof Boss_ids[0];
Slot Modules[NUM_BOSSES];
bool Modules_ready = false;

// Compared without regard to case; it decides, among other things, whether a rider may have a
// horse.
char Level_name[64] = "";
int32_t Taunt_timer = 0;
// False until the first boss_reset_taunt_timer; until then boss_taunt does nothing.
bool Taunt_armed = false;
void (*Taunt_sound)(int, const vector&) = nullptr;
HOOK_SINGLE(Taunt_sound);
void (*Spell_observer)(const BossSpellUse&) = nullptr;
HOOK_SINGLE(Spell_observer);

// Fills the table on first use, so a module can register without any earlier set-up call. slot_of
// calls it each time, and the flag keeps later calls from wiping the registrations.
void ready() {
  if (Modules_ready) return;
  for (int i = 0; i < NUM_BOSSES; i++) Modules[i] = Slot{Boss_ids[i], false, BossModule{}, 0};
  Modules_ready = true;
}

Slot* slot_of(int type_id) {
  ready();
  for (Slot& s : Modules)
    if (s.type_id == type_id) return &s;
  return nullptr;
}

// Null both for an unknown id and for a known boss whose module has not registered, so callers
// need only one test.
const BossModule* module_of(int type_id) {
  const Slot* s = slot_of(type_id);
  return s && s->registered ? &s->module : nullptr;
}

bool one_of(int id, std::initializer_list<int> ids) {
  for (int i : ids)
    if (i == id) return true;
  return false;
}

// 0 stands for no module or no stage pointer; boss_stage_word also takes 0 as nothing to save.
int stage_of(int type_id) {
  const BossModule* m = module_of(type_id);
  return m && m->stage ? *m->stage : 0;
}

// Null between attacks too, since boss_on_attack_end clears the module's pointer. Callers must be
// ready for that in mid-fight.
const BossOffensePoint* offense_of(int type_id) {
  const BossModule* m = module_of(type_id);
  return m && m->current_offense ? *m->current_offense : nullptr;
}

// Goes by the object type, not the character id: once boss_down_for_good has made a boss
// OBJ_DEAD_BOSS this is false, though boss_type_id still gives his id.
bool object_type_boss(const living_entity* e) { return e && e->type == OBJ_BOSS; }

// A missing or zero attack radius falls back to 1.0, so a boss without one can still find someone
// in range. The caller must pass a real entity.
float reach_of(const living_entity* e) {
  return e->character && e->character->attack_radius > 0.0f ? e->character->attack_radius : 1.0f;
}

float ground_edge_distance(const living_entity* a, const living_entity* b) {
  const float dx = a->pos.x - b->pos.x, dz = a->pos.z - b->pos.z;
  return std::sqrt(dx * dx + dz * dz) - a->get_radius() - b->get_radius();
}

int32_t now() { return timer_game_clock; }

}  // namespace

// Copies the module, but the pointers inside it must stay valid for as long as it is registered. A
// second call for the same id replaces the first. The shown stage goes back to 0 so that stage 1
// is announced again.
bool boss_register_module(int type_id, const BossModule& module) {
  Slot* s = slot_of(type_id);
  if (!s) return false;
  s->module = module;
  s->registered = true;
  s->shown_stage = 0;
  return true;
}

const BossModule* boss_module(int type_id) { return module_of(type_id); }

// Drops every registration, not just the fight's state; a pointer got earlier from boss_module
// then shows an empty module.
void boss_modules_reset() {
  Modules_ready = false;
  ready();
}

// Accepts null and gives -1 for it, which is why most functions below pass their entity on without
// testing it first.
int boss_type_id(const living_entity* e) { return e && e->character ? e->character->kind : -1; }

int boss_transition_armed(const living_entity* e) {
  const BossModule* m = module_of(boss_type_id(e));
  return m && m->transition_armed ? m->transition_armed() : 0;
}

void boss_transition_done(const living_entity* e, int change) {
  const BossModule* m = module_of(boss_type_id(e));
  if (m && m->transition_done) m->transition_done(change);
}

// The result says whether a module took the step over, not how the step went; boss_start_fight and
// boss_set_solo answer the same way.
bool boss_transform_step(living_entity* e) {
  const BossModule* m = module_of(boss_type_id(e));
  if (!m || !m->transform_step) return false;
  m->transform_step(e);
  return true;
}

bool boss_start_fight(living_entity* e) {
  const BossModule* m = module_of(boss_type_id(e));
  if (!m || !m->start_fight) return false;
  m->start_fight(e);
  return true;
}

bool boss_set_solo(living_entity* e) {
  const BossModule* m = module_of(boss_type_id(e));
  if (!m || !m->set_solo) return false;
  m->set_solo(e);
  return true;
}

// A module's own test replaces the hit point test altogether, so a boss at zero hit points can
// still count as unbeaten, or the reverse.
bool boss_is_beaten(const living_entity* e) {
  if (!e) return false;
  const BossModule* m = module_of(boss_type_id(e));
  if (m && m->beaten) return m->beaten(e);
  return e->hp <= 0.0f;
}

bool boss_is_horse_rider_type(int type_id) {
  return one_of(type_id, {BOSS_TIGER_RIDER, BOSS_PHOENIX_RIDER, BOSS_SERPENT, BOSS_GHOST_RIDER});
}

int boss_init(ai_component* ai) {
  const BossModule* m = ai && ai->owner ? module_of(boss_type_id(ai->owner)) : nullptr;
  return m && m->init ? m->init(ai) : 0;
}

void boss_deinit(ai_component* ai) {
  if (!ai || !ai->owner) return;
  const int id = boss_type_id(ai->owner);
  // The bosses that hold nothing past their fight have nothing to release.
  if (one_of(id, {BOSS_ZHOREK, BOSS_CALVEK, BOSS_CALVEK_ONI, BOSS_TITUS, BOSS_PYRUL, BOSS_MACHIVAL})) return;
  const BossModule* m = module_of(id);
  if (m && m->deinit) m->deinit(ai);
}

// The tallies decay before the module's update, so its choices this frame rest on the reduced
// entries. The stage is compared after the update, so a change made there is announced in the same
// frame.
void boss_update(ai_component* ai) {
  if (!ai || !ai->owner || !object_type_boss(ai->owner)) return;
  const int id = boss_type_id(ai->owner);
  const BossModule* m = module_of(id);
  if (!m) return;
  if (m->tally) boss_decay_tally(*m->tally, FrameTimer);
  // Some modules keep a tally for each entity rather than one for the type; a null answer means
  // this entity has none.
  if (m->tally_of)
    if (BossTally* own = m->tally_of(ai->owner)) boss_decay_tally(*own, FrameTimer);
  if (m->update) m->update(ai);
  // Developers and the end-to-end runs follow a fight by these lines.
  Slot* s = slot_of(id);
  if (m->stage && s && *m->stage != s->shown_stage) {
    s->shown_stage = *m->stage;
    console_printf("Boss %s stage %d\n", ai->owner->character && ai->owner->character->name ? ai->owner->character->name : "?",
                   s->shown_stage);
  }
}

// False leaves idling to the caller. The Giant Salamanka gets that answer even when his module has
// an idle hook.
bool boss_idle(ai_component* ai) {
  if (!ai || !ai->owner) return false;
  const int id = boss_type_id(ai->owner);
  if (id == BOSS_GIANT_SALAMANKA) return false;
  const BossModule* m = module_of(id);
  if (!m || !m->idle) return false;
  m->idle(ai);
  return true;
}

// True means the boss's combat is dealt with. A network client gets it as well, even with no
// net_follow hook, so the caller does not start thinking for the boss in its place.
bool boss_combat(ai_component* ai) {
  if (!ai || !ai->owner) return false;
  const BossModule* m = module_of(boss_type_id(ai->owner));
  if (!m || !m->combat) return false;
  // Only the host thinks for bosses; the others see them through the
  // object synchronisation, and play out what the host's switches began.
  const EntityNetHooks& net = entity_net();
  // A networked game without an is_host hook counts as not being the host, so the combat hook is
  // not run there.
  if (game_is_networked() && !(net.is_host && net.is_host())) {
    if (m->net_follow) m->net_follow(ai);
    return true;
  }
  m->combat(ai);
  return true;
}

// Relies on the numeric order of Zhorek's sub-states: each one from ZHOREK_SUB_START to
// ZHOREK_SUB_LAND, both included, counts as out of reach. A new sub-state numbered between them
// would count too.
bool boss_fights_out_of_reach(const living_entity* e) {
  if (!e || e->hp <= 0.0f || boss_type_id(e) != BOSS_ZHOREK) return false;
  return e->ai.state == AI_STATE_COMBAT && e->ai.sub_state >= ZHOREK_SUB_START && e->ai.sub_state <= ZHOREK_SUB_LAND;
}

// The serpent is answered from the flag of his current point alone, without asking his module's
// attack_begin. With no point chosen the answer is false.
bool boss_attack_begin(living_entity* e, int move) {
  const int id = boss_type_id(e);
  if (id == BOSS_SERPENT) {
    const BossOffensePoint* p = offense_of(id);
    return p && (p->flags & BOP_SPELL_ONLY);
  }
  // The tiger rider's chosen blow is played by his module.
  if (!one_of(id, {BOSS_TIGER_RIDER, BOSS_PHOENIX_RIDER, BOSS_GHOST_RIDER, BOSS_GIANT_SALAMANKA, BOSS_CALVEK_ONI,
                   BOSS_TITUS, BOSS_PYRUL, BOSS_DARK_RUVIZO}))
    return false;
  const BossModule* m = module_of(id);
  return m && m->attack_begin && m->attack_begin(e, move);
}

void boss_attack_hit(living_entity* attacker, living_entity* target) {
  const int id = boss_type_id(attacker);
  if (!one_of(id, {BOSS_PHOENIX_RIDER, BOSS_SERPENT, BOSS_GHOST_RIDER, BOSS_GIANT_SALAMANKA, BOSS_TITUS, BOSS_PYRUL,
                   BOSS_MACHIVAL, BOSS_DARK_RUVIZO}))
    return;
  const BossModule* m = module_of(id);
  if (m && m->attack_hit) m->attack_hit(attacker, target);
}

// With a point its max_range decides, without one the boss's own reach. The test is strict: at a
// max_range of 3.0 a gap of 2.9 is in range and 3.0 is not. The point's min_range plays no part.
bool boss_in_range_default(living_entity* boss, living_entity* target, const BossOffensePoint* point) {
  if (!boss || !target) return false;
  const float d = ground_edge_distance(boss, target);
  return d < (point ? point->max_range : reach_of(boss));
}

// Three ways to decide: reach alone, the module's own test, or the current point's range. Zhorek
// is never in range here, so his blows cannot start from this answer.
bool boss_in_attack_range(living_entity* boss, living_entity* target) {
  if (!boss || !target) return false;
  const int id = boss_type_id(boss);
  switch (id) {
    case BOSS_DEVIZIV:
    case BOSS_CALVEK: return ground_edge_distance(boss, target) < reach_of(boss);
    case BOSS_ZHOREK: return false;
    case BOSS_TIGER_RIDER:
    case BOSS_SERPENT:
    case BOSS_TENTACLE_BEAST:
    case BOSS_GIANT_SALAMANKA: {
      const BossModule* m = module_of(id);
      if (m && m->in_attack_range) return m->in_attack_range(boss, target);
      // Null is passed on purpose of the fallback: without a hook these bosses are measured by
      // reach, even if a point is chosen.
      return boss_in_range_default(boss, target, nullptr);
    }
    default: return boss_in_range_default(boss, target, offense_of(id));
  }
}

bool boss_pushed_followup(int type_id) {
  if (type_id != BOSS_GIANT_SALAMANKA && type_id != BOSS_CALVEK_ONI) return false;
  const BossModule* m = module_of(type_id);
  return m && m->pushed_followup && m->pushed_followup();
}

bool boss_tripped_followup(int type_id) {
  if (type_id != BOSS_GIANT_SALAMANKA) return false;
  const BossModule* m = module_of(type_id);
  return m && m->tripped_followup && m->tripped_followup();
}

void boss_plus_spell(living_entity* boss, living_entity* target) {
  const int id = boss_type_id(boss);
  if (id != BOSS_SERPENT && id != BOSS_GHOST_RIDER) return;
  const BossModule* m = module_of(id);
  if (m && m->plus_spell) m->plus_spell(boss, target);
}

bool boss_vetoes_attack(living_entity* boss, living_entity* target) {
  const int id = boss_type_id(boss);
  if (id != BOSS_DEVIZIV && id != BOSS_TITUS) return false;
  const BossModule* m = module_of(id);
  return m && m->vetoes_attack && m->vetoes_attack(boss, target);
}

// Needs both the entity's is_boss and one of the two ids, so a body of the same character type
// that is no boss does not qualify.
bool boss_chooses_blows(const living_entity* boss) {
  return boss && boss->is_boss() && one_of(boss_type_id(boss), {BOSS_TENTACLE_BEAST, BOSS_DEVIZIV});
}

bool boss_is_serpent_hit_rider(living_entity* e) {
  if (boss_type_id(e) != BOSS_SERPENT) return false;
  const BossModule* m = module_of(BOSS_SERPENT);
  return m && m->vetoes_rider_hit && m->vetoes_rider_hit(e);
}

// The id comes from the combat state's owner; a null state becomes -1 and is turned away by the
// list. boss_offense_hit uses the same list, so a boss added to one most likely belongs in both.
bool boss_offense_begin(combat_state* cs) {
  const int id = cs ? boss_type_id(cs->owner) : -1;
  if (!one_of(id, {BOSS_SERPENT, BOSS_GHOST_RIDER, BOSS_TENTACLE_BEAST, BOSS_CALVEK_ONI, BOSS_TITUS, BOSS_PYRUL,
                   BOSS_MACHIVAL}))
    return false;
  const BossModule* m = module_of(id);
  return m && m->offense_begin && m->offense_begin(cs);
}

bool boss_offense_hit(combat_state* cs) {
  const int id = cs ? boss_type_id(cs->owner) : -1;
  if (!one_of(id, {BOSS_SERPENT, BOSS_GHOST_RIDER, BOSS_TENTACLE_BEAST, BOSS_CALVEK_ONI, BOSS_TITUS, BOSS_PYRUL,
                   BOSS_MACHIVAL}))
    return false;
  const BossModule* m = module_of(id);
  return m && m->offense_hit && m->offense_hit(cs);
}

bool boss_tiger_hit_check(living_entity* e) {
  if (boss_type_id(e) != BOSS_TIGER_RIDER) return false;
  const BossModule* m = module_of(BOSS_TIGER_RIDER);
  return m && m->tiger_hit_check && m->tiger_hit_check(e);
}

// The attack_end hook runs before the offense is cleared, so the tiger rider's module can still
// read which point has just ended. Deviziv leaves after his hook, and his current offense is not
// touched here.
void boss_on_attack_end(living_entity* e) {
  const int id = boss_type_id(e);
  const BossModule* m = module_of(id);
  if (!m) return;
  if (id == BOSS_DEVIZIV || id == BOSS_TIGER_RIDER) {
    if (m->attack_end) m->attack_end(e);
    if (id == BOSS_DEVIZIV) return;
  }
  // After this offense_of gives null until the module chooses again, so range tests fall back to
  // reach and the variation to 0.
  if (one_of(id, {BOSS_TIGER_RIDER, BOSS_PHOENIX_RIDER, BOSS_SERPENT, BOSS_GHOST_RIDER, BOSS_ZHOREK, BOSS_CALVEK_ONI,
                  BOSS_TITUS, BOSS_PYRUL, BOSS_MACHIVAL, BOSS_DARK_RUVIZO}) &&
      m->current_offense)
    *m->current_offense = nullptr;
}

// Writes the two ranges only for the four bosses listed first, and only while a point is chosen;
// otherwise they keep the caller's values, so set them before the call. It also changes
// ai->preferred_range, so it is more than a query.
void boss_get_offense_range(ai_component* ai, float* min_range, float* max_range) {
  if (!ai || !ai->owner) return;
  const int id = boss_type_id(ai->owner);
  if (one_of(id, {BOSS_PHOENIX_RIDER, BOSS_SERPENT, BOSS_GHOST_RIDER, BOSS_DARK_RUVIZO})) {
    const BossOffensePoint* p = offense_of(id);
    if (!p) return;
    if (min_range) *min_range = p->min_range;
    if (max_range) *max_range = p->max_range;
    ai->preferred_range = p->max_range;
    return;
  }
  // These two bosses change only the preferred range, and only when the hook returns true;
  // min_range and max_range stay as they came in.
  if (id == BOSS_TITUS || id == BOSS_PYRUL) {
    const BossModule* m = module_of(id);
    float r = 0.0f;
    if (m && m->preferred_range && m->preferred_range(ai, &r)) ai->preferred_range = r;
  }
}

int boss_current_offense_variation(ai_component* ai) {
  if (!ai || !object_type_boss(ai->owner)) return 0;
  const int id = boss_type_id(ai->owner);
  const BossModule* m = module_of(id);
  // The serpent and Dark Ruvizo work out their variation in the module. Without that hook they
  // reach the list below, which leaves them out, and get 0 rather than the point's variation.
  if ((id == BOSS_SERPENT || id == BOSS_DARK_RUVIZO) && m && m->variation) return m->variation(ai);
  if (!one_of(id, {BOSS_TIGER_RIDER, BOSS_PHOENIX_RIDER, BOSS_GHOST_RIDER, BOSS_ZHOREK, BOSS_CALVEK_ONI, BOSS_TITUS,
                   BOSS_PYRUL, BOSS_MACHIVAL}))
    return 0;
  const BossOffensePoint* p = offense_of(id);
  return p ? p->variation : 0;
}

// How many attack positions around this body may be used. The tag count is held between 0 and
// NUM_ATTACK_TAGS, so a bad table value cannot lead a caller past the last tag.
int boss_attack_position_count(const living_entity* e) {
  if (!e || !e->character) return 0;
  if (object_type_boss(e)) {
    const int id = boss_type_id(e);
    const int stage = stage_of(id);
    // Riders lose their positions once they fight from the saddle.
    if (id == BOSS_TIGER_RIDER && stage == 3) return 0;
    // For these three each stage after the first gives none, for the tiger rider only stage 3:
    // with a tag count of 4 the serpent gives 4 in stage 1 and 0 in stage 2.
    if ((id == BOSS_PHOENIX_RIDER || id == BOSS_SERPENT || id == BOSS_GHOST_RIDER) && stage > 1) return 0;
  }
  const int n = e->character->attack_tag_count;
  return n < 0 ? 0 : n > NUM_ATTACK_TAGS ? NUM_ATTACK_TAGS : n;
}

bool boss_forces_behaviour(int type_id) {
  const int stage = stage_of(type_id);
  if (type_id == BOSS_TIGER_RIDER) return stage == 1 || stage == 2;
  if (type_id == BOSS_SERPENT) return stage == 1;
  return false;
}

// The range is left unwritten when the answer comes from here rather than from the hook, so read
// it only after a nonzero result.
int boss_wants_spell(living_entity* e, float* range) {
  const int id = boss_type_id(e);
  if (id != BOSS_TIGER_RIDER && id != BOSS_PHOENIX_RIDER) return 0;
  const BossModule* m = module_of(id);
  return m && m->wants_spell ? m->wants_spell(e, range) : 0;
}

// Goes by the id alone: the answer is the same whether or not the module is registered.
bool boss_type_has_own_targeting(int type_id) {
  return one_of(type_id, {BOSS_TIGER_RIDER, BOSS_PHOENIX_RIDER, BOSS_GHOST_RIDER, BOSS_TENTACLE_BEAST, BOSS_ZHOREK,
                          BOSS_CALVEK, BOSS_CALVEK_ONI, BOSS_TITUS, BOSS_PYRUL, BOSS_MACHIVAL, BOSS_DARK_RUVIZO});
}

void boss_driver_tick(living_entity* e) {
  const int id = boss_type_id(e);
  if (id != BOSS_DEVIZIV && id != BOSS_TENTACLE_BEAST) return;
  const BossModule* m = module_of(id);
  if (m && m->driver_tick) m->driver_tick(e);
}

// Unlike most questions here the neutral answer is true: a missing module or hook must not stop a
// body from moving.
bool boss_allows_move(int type_id, int move) {
  if (type_id != BOSS_GIANT_SALAMANKA) return true;
  const BossModule* m = module_of(type_id);
  return !m || !m->allows_move || m->allows_move(move);
}

bool boss_uses_plain_path(const living_entity* e) {
  const int id = boss_type_id(e);
  return id != BOSS_TITUS && id != BOSS_PYRUL;
}

bool boss_is_not_boss(const living_entity* e) { return !object_type_boss(e); }

// An extra turn for a step, nonzero only in two cases: the tiger rider in stage 2, and the serpent
// in stage 1 with his sickle variation. Both need a target that is nearer than 2.0 and hardly
// moving.
float boss_step_heading_offset(ai_component* ai) {
  if (!ai || !ai->owner) return 0.0f;
  living_entity* e = ai->owner;
  // The step may be asked of the mount, while stage and target belong to whoever sits on top, so
  // this climbs from mount to rider. The limit of four ends the climb even if the links form a
  // ring.
  for (int guard = 0; guard < 4; guard++) {
    living_entity* r = e->get_rider();
    if (!r) break;
    e = r;
  }
  if (!object_type_boss(e)) return 0.0f;
  const int id = boss_type_id(e);
  const living_entity* t = entity_from_handle(e->ai.target);
  auto close_and_still = [&] {
    return t && ground_edge_distance(e, t) < 2.0f && t->get_anim_distance() < 0.2f;
  };
  if (id == BOSS_TIGER_RIDER && stage_of(id) == 2 && close_and_still()) return -0.7f;
  if (id == BOSS_SERPENT && stage_of(id) == 1) {
    const BossOffensePoint* p = offense_of(id);
    // Looked up once, on the first call that gets here, and kept; the variation names must be
    // loaded by then. A negative index means the name is not in the table and turns the case off.
    static const int sickle = word_index(Variation_names, NUM_VARIATIONS, "serp1 sickle");
    if (p && sickle >= 0 && p->variation == sickle && close_and_still()) return 0.86f;
  }
  return 0.0f;
}

void boss_script_hook_27(living_entity* e) {
  const int id = boss_type_id(e);
  if (!one_of(id, {BOSS_TIGER_RIDER, BOSS_PHOENIX_RIDER, BOSS_SERPENT, BOSS_GHOST_RIDER})) return;
  const BossModule* m = module_of(id);
  if (m && m->script_hook_27) m->script_hook_27(e);
}

void boss_script_hook_28(living_entity* e) {
  const int id = boss_type_id(e);
  if (!one_of(id, {BOSS_TIGER_RIDER, BOSS_PHOENIX_RIDER, BOSS_SERPENT, BOSS_GHOST_RIDER})) return;
  const BossModule* m = module_of(id);
  if (m && m->script_hook_28) m->script_hook_28(e);
}

void boss_anim_hook_a(living_entity*) {}

void boss_anim_hook_b(living_entity* e) {
  const int id = boss_type_id(e);
  // The phoenix rider's ending serves the riders that have none of their own.
  if (id == BOSS_TIGER_RIDER || id == BOSS_PHOENIX_RIDER || id == BOSS_SERPENT) {
    // The hook is taken from the phoenix rider's module whoever e is, so that module must be
    // registered for the tiger rider and the serpent as well, and its hook must cope with their
    // bodies.
    const BossModule* m = module_of(BOSS_PHOENIX_RIDER);
    if (m && m->anim_hook_b) m->anim_hook_b(e);
  } else if (id == BOSS_GHOST_RIDER) {
    const BossModule* m = module_of(id);
    if (m && m->anim_hook_b) m->anim_hook_b(e);
  }
}

void boss_after_throw(living_entity* e) {
  if (boss_type_id(e) != BOSS_TIGER_RIDER) return;
  const BossModule* m = module_of(BOSS_TIGER_RIDER);
  if (m && m->after_throw) m->after_throw(e);
}

// Null tells the caller that no special move applies, which includes the phoenix rider himself
// while no point is chosen.
const Move_info* boss_ranged_move(living_entity* e) {
  if (boss_type_id(e) != BOSS_PHOENIX_RIDER || !e->character) return nullptr;
  const BossOffensePoint* p = offense_of(BOSS_PHOENIX_RIDER);
  return p ? charinfo_get_move(e->character, MOVE_RANGED_ATTACK, p->variation, true) : nullptr;
}

void boss_movement_anim_pre(living_entity* e) {
  const int id = boss_type_id(e);
  if (!boss_is_horse_rider_type(id)) return;
  const BossModule* m = module_of(id);
  if (m && m->movement_anim_pre) m->movement_anim_pre(e);
}

void boss_movement_anim_post(living_entity* e) {
  const int id = boss_type_id(e);
  if (!boss_is_horse_rider_type(id)) return;
  const BossModule* m = module_of(id);
  if (m && m->movement_anim_post) m->movement_anim_post(e);
}

int boss_stage_of(int type_id) { return stage_of(type_id); }

// Takes apart the word built by boss_stage_word: the low byte is the stage, a separate bit says
// that the module's one-time event has happened. That bit can only set once_done here; a word
// without it leaves the module's value alone.
void boss_restore_stage(living_entity* e, int word) {
  const BossModule* m = module_of(boss_type_id(e));
  if (m && m->restore_stage) m->restore_stage(e, word & 0xFF);
  if (m && m->once_done && (static_cast<uint32_t>(word) & SAVE_BOSS_ONCE_DONE)) *m->once_done = true;
}

// The stage must fit in the low byte, since boss_restore_stage masks with 0xFF: stage 3 comes back
// as 3, but 259 would also come back as 3. At stage 0 the whole word is 0, the one-time bit
// included.
int boss_stage_word(const living_entity* e) {
  const int id = boss_type_id(e);
  const BossModule* m = module_of(id);
  const int stage = stage_of(id);
  if (stage <= 0) return 0;
  return stage | (m && m->once_done && *m->once_done ? static_cast<int>(SAVE_BOSS_ONCE_DONE) : 0);
}

// The type change at the end takes him out of the tests on OBJ_BOSS, so boss_update and
// boss_net_switch pass him by from then on.
void boss_down_for_good(living_entity* e) {
  ai_reset_to_idle(&e->ai);
  e->state |= ES_DEAD;
  if (e->type == OBJ_BOSS) e->type = OBJ_DEAD_BOSS;
}

BossTally* boss_get_state_block(int type_id) {
  const BossModule* m = module_of(type_id);
  return m ? m->tally : nullptr;
}

// A module with tally_of is asked for this entity's own tally, and a null from it drops the
// damage; the shared tally is used only where there is no such hook.
void boss_record_damage(living_entity* boss, float amount, int attacker, bool flag) {
  const BossModule* m = module_of(boss_type_id(boss));
  BossTally* t = m && m->tally_of ? m->tally_of(boss) : boss_get_state_block(boss_type_id(boss));
  if (t) boss_record_damage(*t, amount, attacker, flag);
}

// ---- targets ---------------------------------------------------------------------------

int character_type_index_by_id(int type_id) {
  // Entries without a name are passed over even when the id matches, so the index returned is of a
  // named type. The first match wins.
  for (int i = 0; i < Num_character_infos; i++)
    if (Character_infos[i].kind == type_id && Character_infos[i].name) return i;
  return -1;
}

int boss_candidate_index(const BossCandidate* candidates, int count, int32_t handle) {
  for (int i = 0; i < count; i++)
    if (candidates[i].entity && candidates[i].entity->handle == handle) return i;
  return -1;
}

// Three rings on the ground: beyond fov_range nothing is noticed, inside detection_range
// everything is, and between them only what lies ahead. A height difference of 7.5 or more hides
// the hero at any distance.
bool boss_notices(const living_entity* boss, const living_entity* hero) {
  if (!boss || !hero || !boss->character) return false;
  if (std::fabs(boss->pos.y - hero->pos.y) >= 7.5f) return false;
  const float d = ground_edge_distance(boss, hero);
  if (d >= boss->character->fov_range) return false;
  if (d < boss->character->detection_range) return true;
  vector to(hero->pos.x - boss->pos.x, 0.0f, hero->pos.z - boss->pos.z);
  const float len = std::sqrt(to.x * to.x + to.z * to.z);
  // The two stand on the same spot, so there is no direction to test and the division below would
  // be by zero.
  if (len <= 0.0f) return true;
  const float dot = (to.x * boss->orient.forward.x + to.z * boss->orient.forward.z) / len;
  // About 45 degrees to either side. For a hero 3 ahead and 2 to the side the value is 3 / 3.61 =
  // 0.83 and he is noticed; at 3 ahead and 3 to the side it is 0.707, just too little.
  return dot >= 0.71f;
}

// Fills out with the living players the boss notices or was lately hurt by, in list order rather
// than by distance. The search ends at capacity or after six living players, and those he does not
// notice count towards the six.
int boss_gather_targets(living_entity* boss, BossCandidate* out, int capacity, const BossTally* tally) {
  if (!boss || !out) return 0;
  const BossModule* m = module_of(boss_type_id(boss));
  int n = 0, members = 0;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e && n < capacity && members < 6; e = entity_next(list, e)) {
    if (e->type != OBJ_PLAYER || (e->state & ES_DEAD)) continue;
    members++;
    bool hurt_lately = false;
    if (tally) {
      // An attacker whose tally entry has not yet expired stays a candidate even out of sight or
      // far off, so hitting the boss from afar draws him.
      const int at = boss_tally_find(e->handle, *tally);
      hurt_lately = at >= 0 && !timestamp_elapsed(tally->entries[at].expiry, now());
    }
    if (!hurt_lately && !boss_notices(boss, e)) continue;
    BossCandidate& c = out[n++];
    // Cleared first because the caller may use the same array again. Entity and distance are set
    // before classify_target, so the hook can build on them.
    c = BossCandidate{};
    c.entity = e;
    c.distance = ground_edge_distance(boss, e);
    if (m && m->classify_target) m->classify_target(boss, &c);
  }
  return n;
}

// ---- the horse -------------------------------------------------------------------------

void boss_set_level_name(const char* name) {
  // A name longer than 63 characters is cut to fit and would then no longer match in
  // boss_level_name_is.
  std::snprintf(Level_name, sizeof Level_name, "%s", name ? name : "");
}

bool boss_level_name_is(const char* name) { return name && strcasecmp(Level_name, name) == 0; }

int boss_anim_named(const living_entity* e, const char* name) {
  return e->character ? charinfo_find_move_by_name(e->character, name) : -1;
}

// The slots are four groups of stand, walk and run: stand goes to 0, 3, 6 and 9, walk to 1, 4, 7
// and 10, run to 2, 5, 8 and 11. A negative move leaves its slots as they are.
void boss_give_gaits(living_entity* e, int stand, int walk, int run) {
  for (int g = 0; g < 4; g++) {
    if (stand >= 0) e->anim[g * 3] = stand;
    if (walk >= 0) e->anim[g * 3 + 1] = walk;
    if (run >= 0) e->anim[g * 3 + 2] = run;
  }
}

// Takes over the item: it ends up in the weapon slot or is freed, so the caller must not free it
// and may not count on it afterwards.
void boss_wield(living_entity* e, item_instance* item) {
  if (!e || !item) return;
  item_instance* out[2] = {nullptr, nullptr};
  entity_equip_item(&out[0], &out[1], e, EQ_WEAPON, item);
  // What the new weapon pushed out comes back in out and is freed here. The item itself is left
  // out of this, as the test below settles its fate and it must not be freed twice.
  for (item_instance* r : out)
    if (r && r != item) item_free(r);
  if (e->equipment[EQ_WEAPON] != item) item_free(item);
}

void boss_wield_named(living_entity* e, const char* name) {
  if (!e || !name) return;
  const item_instance* held = e->equipment[EQ_WEAPON];
  // Already in hand, so nothing is made or freed; this makes repeated calls with the same name
  // harmless to the weapon held.
  if (held && held->info && held->info->name && strcasecmp(held->info->name, name) == 0) return;
  boss_wield(e, item_create_by_name(name));
}

void boss_refresh_gaits(living_entity* e) {
  if (e->instance) e->instance->reset_anims();
  e->set_movement_anim();
}

// True when the rider ends up with a horse, including one he already had. In the two levels named
// here he never gets one, so callers must handle false.
bool boss_mount_horse(living_entity* rider) {
  if (!rider) return false;
  if (strcasecmp(Level_name, "Shenwu") == 0 || strcasecmp(Level_name, "Jadetemple") == 0) return false;
  // Both links must agree; a horse that does not name him as its rider does not count as his.
  if (living_entity* m = rider->get_mount(); m && m->get_rider() == rider) return true;
  living_entity* horse = nullptr;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    // A horse that already carries someone is passed over. The first free one within range is
    // taken, which need not be the nearest.
    if (boss_type_id(e) != BOSS_HORSE_TYPE_ID || e->get_rider()) continue;
    if (ground_edge_distance(e, rider) < BOSS_HORSE_SEARCH) {
      horse = e;
      break;
    }
  }
  if (!horse) {
    // With no free horse near, one is made where the rider stands; this fails if the character
    // table has no named horse type.
    const int index = character_type_index_by_id(BOSS_HORSE_TYPE_ID);
    if (index < 0) return false;
    horse = living_entity_create(OBJ_NEUTRAL, index, rider->pos, rider->orient, rider->layer, 1, true);
    if (!horse) return false;
  }
  // The pair is linked from both sides by handle, with bit 2 on the horse and bit 1 on the rider.
  // Setting one side only would fail the check at the top of this function.
  horse->mount_link = rider->handle;
  horse->link_flags |= 2;
  rider->mount_link = horse->handle;
  rider->link_flags |= 1;
  return true;
}

namespace {

// Undoes the links of boss_mount_horse on both sides. The horse loses all its link flags and its
// leader, the rider only bit 1. The horse is handed back, and what becomes of it is up to the
// caller.
living_entity* unlink(living_entity* rider) {
  living_entity* m = rider ? rider->get_mount() : nullptr;
  if (!m) return nullptr;
  m->mount_link = -1;
  m->link_flags = 0;
  m->ai.leader = -1;
  rider->mount_link = -1;
  rider->link_flags &= ~1u;
  return m;
}

}  // namespace

void boss_dismount_and_release(living_entity* rider) {
  living_entity* m = unlink(rider);
  if (!m) return;
  // Sent off to the far end of its part of the level.
  vector far = m->pos;
  // Size class and layer index the path graph directly, so a value outside its bounds falls back
  // to 0.
  const int size = m->size_class() >= 0 && m->size_class() < PFG_SIZE_CLASSES ? m->size_class() : 0;
  const int sector = m->layer >= 0 && m->layer < PFG_SECTORS ? m->layer : 0;
  const PathSector& s = Path_graph.sectors[size][sector];
  // Starts below zero so that the first node with a point is taken even at distance 0. Squared
  // distances are enough for comparing: nodes 3 and 10 away give 9 and 100, and the second wins.
  // With no usable node the target stays the horse's own position.
  float best = -1.0f;
  for (int i = 0; i < s.node_count; i++) {
    const PathPoint* p = s.nodes[i].point;
    if (!p) continue;
    const float dx = p->x - m->pos.x, dz = p->z - m->pos.z, d2 = dx * dx + dz * dz;
    if (d2 > best) best = d2, far = vector(p->x, m->pos.y, p->z);
  }
  ai_queue_add(&m->ai, AI_ACTION_WALK, 5000, 0, -1, &far, m->layer, AI_NO_SPELL, 30.0f);
}

// Only parts the two; the horse stays active where it stands, unlike in boss_remove_mount.
living_entity* boss_unlink_mount(living_entity* rider) { return unlink(rider); }

void boss_set_stage(int type_id, int stage) {
  const BossModule* m = module_of(type_id);
  if (m && m->set_stage) m->set_stage(stage);
}

living_entity* boss_remove_mount(living_entity* rider) {
  living_entity* m = unlink(rider);
  if (!m) return nullptr;
  // The horse is marked for removal, not freed here, so the returned pointer can still be read
  // right after the call.
  m->flags &= ~OF_ACTIVE;
  m->flags |= OF_DELETE;
  return m;
}

// ---- taunts ----------------------------------------------------------------------------

void boss_set_taunt_sound(void (*play)(int sound, const vector& at)) { Taunt_sound = play; }

void boss_reset_taunt_timer() {
  Taunt_timer = now();
  Taunt_armed = true;
}

// Each call plays at most one taunt, and only once the timer has run out. The timer starts anew
// even when nothing was heard, so a cutscene or a silent draw also uses up a turn.
void boss_taunt(const vector& position) {
  if (!Taunt_armed || !timestamp_elapsed(Taunt_timer, now())) return;
  if (game_flags_test(GF_LEVEL_IN_PLAY) && !game_flags_test(GF_CUTSCENE)) {
    const float r = frand();
    // A quarter of the range for each of the three sounds and a quarter for silence: 0.6 gives 10,
    // 0.8 gives -1.
    const int sound = r < 0.25f ? 8 : r < 0.5f ? 9 : r < 0.75f ? 10 : -1;
    if (sound >= 0 && Taunt_sound) Taunt_sound(sound, position);
  }
  Taunt_timer = now() + boss_random_int(2000, 8000);
}

void boss_set_spell_observer(void (*observe)(const BossSpellUse& use)) { Spell_observer = observe; }

void boss_cast_spell(living_entity* caster, int spell, living_entity* target, const vector* point) {
  if (!caster) return;
  BossSpellUse use;
  use.caster = caster->handle;
  use.spell = spell;
  use.target = target ? target->handle : -1;
  use.at_point = point != nullptr;
  if (point) use.point = *point;
  // The observer hears of the spell before it is cast, so it sees the target as it was before any
  // effect.
  if (Spell_observer) Spell_observer(use);
  spell_cast(caster, spell, use.target, point, nullptr, nullptr, 0);
}

// Applies the spell to the target at once, with no cast; direct tells the observer so. The hit
// point is the target's own position.
void boss_spell_hit(living_entity* caster, int spell, living_entity* target) {
  if (!caster || !target) return;
  BossSpellUse use;
  use.caster = caster->handle;
  use.spell = spell;
  use.target = target->handle;
  use.point = target->pos;
  use.direct = true;
  if (Spell_observer) Spell_observer(use);
  target->get_hit_by_spell(spell, caster->handle, &target->pos, &target->orient, 0, nullptr, 0.0f, false);
}

// Only reports a spell to the observer; nothing is cast or hit.
void boss_observe_spell(const BossSpellUse& use) {
  if (Spell_observer) Spell_observer(use);
}

namespace {
void (*Sender)(int kind, living_entity* e, int state, int sub_state) = nullptr;
HOOK_SINGLE(Sender);
}  // namespace

namespace {
BossSceneHooks Scene;
HOOK_TABLE(BossSceneHooks, Scene);
}  // namespace

void boss_set_scene_hooks(const BossSceneHooks& hooks) { Scene = hooks; }
const BossSceneHooks& boss_scene_hooks() { return Scene; }

// The module's gate can hold a boss to his target only while that target exists, is active and
// alive; otherwise he may always choose anew, so he cannot be held to a corpse.
bool boss_may_retarget(living_entity* e) {
  if (!e || e->type != OBJ_BOSS) return true;
  const BossModule* m = module_of(boss_type_id(e));
  if (!m || !m->retarget_gate) return true;
  const living_entity* t = entity_from_handle(e->ai.target);
  if (!t || !(t->flags & OF_ACTIVE) || (t->state & ES_DEAD)) return true;
  return m->retarget_gate(e);
}

void boss_set_sender(void (*send)(int kind, living_entity* e, int state, int sub_state)) { Sender = send; }

// Does nothing unless this machine is the host of a networked game, so modules can call it in
// single play without a test of their own.
void boss_send(int kind, living_entity* e, int state, int sub_state) {
  if (!Sender || !e || !game_is_networked()) return;
  const EntityNetHooks& net = entity_net();
  if (!(net.is_host && net.is_host())) return;
  Sender(kind, e, state, sub_state);
}

namespace {
constexpr int MAX_NET_SUB_STATE = 255;
}  // namespace

// Carries out a switch of state announced over the network. False means it was refused: no living
// boss, or numbers out of range. The state is checked against AI_NUM_STATES before anything is
// changed.
bool boss_net_switch(living_entity* e, int state, int sub_state) {
  if (!e || e->type != OBJ_BOSS || (e->state & ES_DEAD)) return false;
  // The sub-state is the module's own number, never a large one.
  if (state < 0 || state >= AI_NUM_STATES || sub_state < 0 || sub_state > MAX_NET_SUB_STATE) return false;
  const BossModule* m = module_of(boss_type_id(e));
  // A module's net_switch takes the place of the plain state change, so the hook must set the
  // state itself if it wants it set.
  if (m && m->net_switch) m->net_switch(e, state, sub_state);
  else ai_set_state(&e->ai, state, sub_state);
  return true;
}
