/*
 * Runs a three-stage boss fight as callbacks over one shared frame, F, which holds the stage, the
 * table, the target and the current offense. boss_pyrul_install registers them, init clears the
 * frame and reads the table, update moves the stage on, and think asks pyrul_choose_offense for a
 * target and an offense point before handing over to the common combat sub-states. The attack and
 * sweep callbacks look only at F.current, so the point taken by the choice decides what a blow
 * does. F and the special timers are file-wide, so they serve a single fight at a time.
 */
#include "Engine/ai/boss_pyrul.h"

#include <cmath>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/engagement.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/math/matrix.h"
#include "quarn/os/console.h"

namespace {

constexpr int32_t SPECIAL_MS = 30000;
constexpr float BEAM_LENGTH = 7.0f;
constexpr int NETWORK_PRIORITY = 999999;

BossFrame F;
GameTimestamp Special2, Special3;
// Looked up once in init; at -1 spells 77 and 78 leave from the boss's pos plus offset instead.
int Missile_bone = -1;

const BossOffensePoint* point(int stage, int n) { return boss_frame_point(F, stage, n); }

uint32_t target_mask() {
  const BossCandidate* c = boss_frame_target_candidate(F);
  return c ? c->mask : 0;
}

// With no offense under way this is -1, which the switches on it send to their default branch.
int spell_of_current() { return F.current ? F.current->spell : -1; }

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  boss_frame_reset(F);
  boss_frame_find_tags(F, e);
  Missile_bone = e->instance ? e->instance->find_bone("$missile01") : -1;
  Special2.invalidate();
  Special3.invalidate();
  boss_frame_read_table(F, "pyrul_boss.tbl");
  return 0;
}

// A zero-length timer makes the stage's special attack due at the first choice after entering, not
// 30 seconds later. Other values, such as stage 1, set nothing.
void enter_stage(int entered) {
  if (entered == 2) Special2.set(0);
  if (entered == 3) Special3.set(0);
}
void update(ai_component* ai) { enter_stage(boss_frame_check_stage(F, ai->owner)); }
// A saved stage, entered as the fight enters it.
void restore_stage(living_entity* e, int stage) {
  boss_frame_restore_stage(F, e, stage);
  if (stage >= 2) enter_stage(stage);
}

void idle(ai_component* ai) { boss_frame_idle(F, ai); }

// Answers 3 and 5 both write the target again, into the AI and the combat state alike, because
// attack_begin takes it from the latter. Only a new offense (3) engages anew; the sub-state then
// runs whether the offense is new or going on.
void think(ai_component* ai) {
  living_entity* e = ai->owner;
  const int r = pyrul_choose_offense(ai);
  if (r == 0) {
    ai_reset_to_idle(ai);
    return;
  }
  living_entity* t = boss_frame_target(F);
  ai->target = t ? t->handle : -1;
  e->combat.target = ai->target;
  if (r == 3 && t) ai_engage(ai, t->handle);
  switch (ai->sub_state) {
    case 15: ai_combat_melee(ai); break;
    case 22:
    case 23: ai_combat_approach(ai); break;
    default: break;
  }
}

// Adds the mask bits the choice selects by: 1 for a stage 1 hero exchanging blows whose type lacks
// flag 16, 2 for one fighting this boss himself, 8 from stage 2 for one strictly between 3 and 15
// away. At distance 9 in stage 2 a hero gets 8, at exactly 3 he does not.
void classify(living_entity* boss, BossCandidate* c) {
  const living_entity* h = c->entity;
  const bool exchanging = ai_is_combat_sub_15_31_63(&h->ai);
  if (F.stage == 1 && !(h->character && (h->character->flags & 16)) && exchanging) c->mask |= 1;
  if ((exchanging || ai_is_combat_sub22(&h->ai)) && h->ai.target == boss->handle) c->mask |= 2;
  if (F.stage >= 2 && c->distance > 3.0f && c->distance < 15.0f) c->mask |= 8;
}

bool preferred_range(ai_component* ai, float* range) {
  const float reach =
      ai->owner->character && ai->owner->character->attack_radius > 0.0f ? ai->owner->character->attack_radius : 1.0f;
  *range = pyrul_preferred_range(pyrul_offense_kind(F.current), reach);
  return true;
}

// True claims the attack for this module. Spells 29 and 58 do nothing at the start because
// attack_hit carries them out; 77 to 79 are cast here, through the action queue in a network game.
bool attack_begin(living_entity* e, int) {
  const int spell = spell_of_current();
  switch (spell) {
    case 29:
    case 58: return true;
    case 77:
    case 78:
    case 79:
      if (game_is_networked()) ai_queue_action4(&e->ai, spell, e->combat.target, NETWORK_PRIORITY);
      else e->cast_spell(spell, 0);
      return true;
    default: return false;
  }
}

void attack_hit(living_entity* boss, living_entity* target) {
  const int spell = spell_of_current();
  // Only 79 may land without a target, since its branch never reads one; the others would
  // dereference null.
  if (!target && spell != 79) return;
  switch (spell) {
    case 29: {
      const vector p = boss->pos + boss->offset;
      const vector end = pyrul_beam_end(p, target->pos, boss->orient.forward);
      if (game_is_networked()) {
        boss_cast_spell(boss, 29, nullptr, &end);
        boss_cast_spell(boss, 28, nullptr, nullptr);
      } else {
        vector a, b;
        spell_create_beam(29, boss, end, Spells[29].target_radius, &a, &b);
      }
      break;
    }
    case 58: ai_stun(&target->ai, 0); break;
    case 77:
    case 78:
      if (game_is_networked()) {
        boss_cast_spell(boss, spell, target, nullptr);
      } else {
        const int effect = fx_get(boss->get_move_effect()) ? boss->get_move_effect() : -1;
        vector at = boss->pos + boss->offset;
        // The bone's position is in the boss's own axes, so it is turned by his orientation before
        // being added to the world position.
        if (Missile_bone >= 0 && boss->instance) {
          vector world;
          boss->instance->bone_position(Missile_bone).unrotated(world, boss->orient);
          at = at + world;
        }
        spell_spawn_hit_effect(spell, effect, boss, target, &at, &boss->orient);
      }
      break;
    case 79: boss_cast_spell(boss, 28, nullptr, nullptr); break;
    default: break;
  }
}

bool area_kind() {
  const int k = pyrul_offense_kind(F.current);
  return k == 0 || k == 2;
}

// The kind is tested first, so no cone is collected for a beam or spell offense. offense_hit makes
// the same test and leaves those to attack_hit by answering false.
bool offense_begin(combat_state* cs) { return area_kind() && boss_frame_collect_cone(F, cs); }

bool offense_hit(combat_state* cs) {
  if (!area_kind()) return false;
  boss_frame_area_hit(F, cs);
  return true;
}

void start_fight(living_entity*) { F.combat = true; }
void set_stage(int stage) { boss_frame_set_override(F, stage); }

ConsoleCommand cc_pyrul_stage("pyrul_stage", "Set Pyrul's current combat stage", [] {
  console_get_arg(ARG_INT | ARG_NONE);
  if (!Console_run) return;
  const int v = (Console_arg.type & ARG_INT) ? Console_arg.int_value : -1;
  if (!boss_frame_set_override(F, v)) console_printf("Invalid stage for pyrul\n");
});

ConsoleCommand cc_pyrul_combat("pyrul_combat", "Sets pyrul in combat state", [] {
  if (!Console_run) return;
  F.combat = true;
  console_printf("Setting pyrul's ai state to combat\n");
});

}  // namespace

// The module keeps the addresses of fields inside F, so F must outlive the registration and its
// fields must be changed in place.
void boss_pyrul_install() {
  BossModule m;
  m.init = init;
  m.update = update;
  m.idle = idle;
  m.combat = think;
  m.attack_begin = attack_begin;
  m.attack_hit = attack_hit;
  m.classify_target = classify;
  m.preferred_range = preferred_range;
  m.offense_begin = offense_begin;
  m.offense_hit = offense_hit;
  m.tally = &F.tally;
  m.stage = &F.stage;
  m.current_offense = &F.current;
  m.set_stage = set_stage;
  m.restore_stage = restore_stage;
  m.start_fight = start_fight;
  boss_register_module(BOSS_PYRUL, m);
  boss_frame_reset(F);
}

BossFrame& pyrul_frame() { return F; }

// Points 1 and 2 mean the same in every stage, while 3 and 4 depend on it: stage 2's point 4 gives
// 4, stage 3's point 3 gives 5, and stage 1's point 4 gives -1.
int pyrul_offense_kind(const BossOffensePoint* p) {
  int stage = 0, n = 0;
  if (!boss_frame_point_place(F, p, &stage, &n)) return -1;
  if (n == 1) return 0;
  if (n == 2) return 2;
  if (n == 3) return stage == 1 ? 1 : stage == 2 ? 3 : 5;
  if (n == 4 && stage >= 2) return stage == 2 ? 4 : 6;
  return -1;
}

// With bit 1 set and two attackers the weights are 0.4, 0.4 and 0.2; at four attackers the third
// equals the others, and beyond that it outweighs each of them.
void pyrul_stage1_weights(uint32_t target_mask, int attackers, float weights[3]) {
  weights[0] = 0.4f;
  weights[1] = 0.4f;
  weights[2] = (target_mask & 1) ? 0.1f * static_cast<float>(attackers) : 0.0f;
}

float pyrul_preferred_range(int kind, float reach) {
  switch (kind) {
    case 2: return 3.5f;
    case 6: return 2.5f;
    case 3:
    case 4:
    case 5: return 9.0f;
    default: return reach;
  }
}

// The target sets only the direction, not the length: from the origin toward (3, 0, 4) the
// distance is 5, the factor 7 / 5 = 1.4 and the end (4.2, 0, 5.6). If forward has no length
// either, the z axis is used, so the division never meets zero.
vector pyrul_beam_end(const vector& p, const vector& q, const vector& forward) {
  vector d = q - p;
  float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!(len > 1e-6f)) {
    d = forward;
    len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(len > 1e-6f)) d = vector(0, 0, 1), len = 1.0f;
  }
  return p + d * (BEAM_LENGTH / len);
}

int pyrul_spell_duration() { return boss_random_int(3000, 7000); }

int pyrul_choose_offense(ai_component* ai) {
  living_entity* e = ai->owner;
  const int early = boss_frame_begin_choice(F, ai);
  if (early >= 0) return early;
  // The candidates must be gathered before any choice below, as the masks tested there are read
  // from them.
  boss_frame_gather(F, e);
  const int attackers = ai_count_attackers(ai);

  // The target.
  const bool keep = boss_frame_target(F) && F.retarget.is_valid() && !F.retarget.elapsed();
  if (keep) {
    if (F.expired && boss_frame_choose(F, BOSS_CHOOSE_NEAREST, false, 20000, 30000) < 0) return 0;
  } else if (F.stage == 1) {
    if (boss_frame_choose(F, 0, false, 20000, 30000) < 0) return 0;
  } else {
    // With someone attacking him, seven times in ten the search for a mask 8 target is skipped;
    // with nobody attacking it is always tried first. If it finds none, the unrestricted choice
    // follows.
    const bool straight = attackers > 0 && frand() >= 0.3f;
    if (straight || boss_frame_choose(F, 8, false, 5000, 10000) < 0)
      if (boss_frame_choose(F, 0, false, 20000, 30000) < 0) return 0;
  }
  // Read only now, so that the mask belongs to the target just chosen and not to the one before.
  const uint32_t mask = target_mask();

  if (F.stage == 1) {
    float w[3];
    pyrul_stage1_weights(mask, attackers, w);
    const int i = boss_weighted_index(w, 3);
    boss_frame_take(F, point(1, i < 0 ? 1 : i + 1));
    return 3;
  }
  GameTimestamp& special = F.stage == 2 ? Special2 : Special3;
  if (special.elapsed()) {
    // The result is ignored on purpose: the special attack goes ahead even when no target with bit
    // 2 is found.
    if (!(mask & 2)) boss_frame_choose(F, 2, false, 20000, 30000);
    special.set(SPECIAL_MS);
    boss_frame_take(F, point(F.stage, 4));
    return 3;
  }
  if (F.stage == 2) {
    if (mask & 8) {
      boss_frame_take(F, point(2, 3));
      return 3;
    }
    const float w[2] = {0.4f, 0.4f};
    boss_frame_take(F, point(2, boss_weighted_index(w, 2) == 1 ? 2 : 1));
    return 3;
  }
  if (mask & 8) {
    // His lasting fires and beams are limited to three at a time.
    if (fx_count_special_spell_effects() < 3) {
      boss_frame_take(F, point(3, 3));
      return 3;
    }
    // Three effects already burn, so he looks for someone fighting him and falls through to point
    // 1 or 2.
    boss_frame_choose(F, 2, false, 20000, 30000);
  }
  const float w[2] = {0.5f, 0.5f};
  boss_frame_take(F, point(3, boss_weighted_index(w, 2) == 1 ? 2 : 1));
  return 3;
}
