/*
 * Runs a boss whose offenses are points read from a table, chosen by stage, weight and timer. The
 * think asks titus_choose_offense for an answer, copies the chosen target into the AI and the
 * combat state, then runs the handler of the current sub-state. The combat hooks read the same
 * chosen point, F.current, for range, veto, blow and stun, so changing it in mid-offense changes
 * what the blow does. F holds the shared frame and S the stage timers; both are single statics
 * that init clears, so they serve one such boss at a time.
 */
#include "Engine/ai/boss_titus.h"

#include "Engine/Objects/combat.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/engagement.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"

namespace {

constexpr int32_t PHASE_MS = 20000;
constexpr float QUAKE_SQUARED = 36.0f;  // 6.0 about him
constexpr float QUAKE_OTHERS_CHANCE = 0.8f;
constexpr float ERUPTION_NEAR = 5.0f;
constexpr float CHARGE_RANGE = 10.0f;
constexpr int NETWORK_PRIORITY = 999999;
constexpr int SUB_ROCK_START = 60, SUB_ROCK_STARTED = 61, SUB_ROCK_WAIT = 62;
constexpr uint8_t PHASE_CHARGE_DUE = 1;

// An invalid timer means its phase is not running, which is not the same as one that has elapsed,
// so the choosers ask both questions. request carries a sub-state from the chooser to the think,
// which clears it.
struct State {
  uint8_t phase = 0;
  GameTimestamp b, c, d, e;
  bool charge = false;
  const Move_info* special = nullptr;
  int rock = -1;
  int request = 0;
};
State S;
BossFrame F;

const BossOffensePoint* point(int stage, int n) { return boss_frame_point(F, stage, n); }
// The null test matters: if the table has no such point, point() may give null too, and two nulls
// would read as an eruption under way.
bool rock_current() { return F.current && F.current == point(3, 2); }
bool paralysed(const living_entity* e) { return e && e->has_status_effect(STATUS_PARALYZE); }
bool running(const GameTimestamp& t) { return t.is_valid(); }
bool due(const GameTimestamp& t) { return t.is_valid() && t.elapsed(); }

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  boss_frame_reset(F);
  S = State{};
  S.b.invalidate(), S.c.invalidate(), S.d.invalidate(), S.e.invalidate();
  boss_frame_find_tags(F, e);
  boss_frame_read_table(F, "titus_boss.tbl");
  S.special = e->find_move(9, 1);
  return 0;
}

// Stage 2 opens with its quake phase, so b runs and c is dropped. In stage 3 d is due at once,
// while e first comes due after 25 s.
void enter_stage(int entered) {
  if (entered == 2) {
    F.retarget.set(10000);
    S.b.set(PHASE_MS);
    S.c.invalidate();
  } else if (entered == 3) {
    S.d.set(0);
    S.e.set(25000);
  }
}
void update(ai_component* ai) { enter_stage(boss_frame_check_stage(F, ai->owner)); }
// A saved stage, entered as the fight enters it.
void restore_stage(living_entity* e, int stage) {
  boss_frame_restore_stage(F, e, stage);
  if (stage >= 2) enter_stage(stage);
}

void idle(ai_component* ai) { boss_frame_idle(F, ai); }

// A charge runs while its move still has its blow ahead.
void update_charge(living_entity* e) {
  // Once the move has passed its tag the charge counts as over, even while the animation plays on,
  // and preferred_range stops asking for the long range on its account.
  const Move_info* m = boss_frame_move_playing(e) ? e->current_move : nullptr;
  S.charge = titus_offense_kind(F.current) == 4 && m && m->list == 5 && e->time_to_tag(1) >= 0.0001f;
}

// The effect, not the animation, decides whether the eruption goes on: with no special move it
// still starts, but without an effect handle the point is dropped. Were F.current left in place,
// rock_current would stay true and titus_choose_offense would keep answering 5.
void rock_start(ai_component* ai) {
  living_entity* e = ai->owner;
  if (S.special) e->play_move(S.special, 1.0f, false, true, 0);
  S.rock = fx_add_rock_eruption(e);
  if (S.rock >= 0) {
    ai->sub_state = SUB_ROCK_STARTED;
    return;
  }
  F.current = nullptr;
  ai_reset_to_idle(ai);
}

void rock_wait(ai_component* ai) {
  if (!fx_get_progress(S.rock, nullptr)) return;
  S.rock = -1;
  F.current = nullptr;
  ai_reset_to_idle(ai);
}

void think(ai_component* ai) {
  living_entity* e = ai->owner;
  update_charge(e);
  const int r = titus_choose_offense(ai);
  if (r == 0) {
    F.current = nullptr;
    ai_reset_to_idle(ai);
    return;
  }
  // The sub-state is set ahead of the switch below, so the eruption starts in this same think.
  if (r == 1 && S.request == SUB_ROCK_START) {
    S.request = 0;
    ai_set_state(ai, AI_STATE_COMBAT, SUB_ROCK_START);
  }
  living_entity* t = boss_frame_target(F);
  ai->target = t ? t->handle : -1;
  e->combat.target = ai->target;
  // The eruption needs no target and must run on without one; an offense of another sort ends
  // here.
  if (!t && !rock_current()) {
    ai_reset_to_idle(ai);
    return;
  }
  // Only a new offense engages the target; on 5 the engagement under way is left as it is.
  if (r == 3 && t) ai_engage(ai, t->handle);
  switch (ai->sub_state) {
    case 15: ai_combat_melee(ai); break;
    case 22:
    case 23: ai_combat_approach(ai); break;
    case SUB_ROCK_START: rock_start(ai); break;
    // This step only lets one think pass between starting the effect and first asking for its
    // progress.
    case SUB_ROCK_STARTED: ai->sub_state = SUB_ROCK_WAIT; break;
    case SUB_ROCK_WAIT: rock_wait(ai); break;
    default: break;
  }
}

// Sets the mask bits by which a candidate can be asked for. Bit 8, not paralysed, is the one
// choose_stage3 asks for; it is set in stage 3 alone.
void classify(living_entity*, BossCandidate* c) {
  const living_entity* h = c->entity;
  if (c->distance < 10.0f) c->mask |= 1;
  if (F.stage >= 2) {
    const bool lying = h->ai.state == AI_STATE_DISABLED && (h->ai.sub_state == 44 || h->ai.sub_state == 45);
    c->mask |= lying ? 2 : 4;
  }
  if (F.stage == 3 && !paralysed(h)) c->mask |= 8;
}

bool preferred_range(ai_component* ai, float* range) {
  living_entity* e = ai->owner;
  if ((S.charge && e->combat.phase == CP_ATTACKING) || (F.current && F.current == point(3, 1))) {
    *range = CHARGE_RANGE;
    return true;
  }
  *range = e->character && e->character->attack_radius > 0.0f ? e->character->attack_radius : 1.0f;
  return true;
}

// A move still playing holds back the next attack, whatever the offense. A charge also waits while
// its target is busy or cannot be interrupted, and titus_choose_offense drops one that has waited
// too long.
bool vetoes_attack(living_entity* boss, living_entity* target) {
  if (boss_frame_move_playing(boss)) return true;
  if (titus_offense_kind(F.current) == 4 && target)
    return ai_is_busy(&target->ai) || ai_is_uninterruptible(&target->ai);
  return false;
}

bool attack_begin(living_entity* e, int) {
  if (!F.current || F.current->spell != 76) return false;
  if (game_is_networked()) ai_queue_action4(&e->ai, 76, e->combat.target, NETWORK_PRIORITY);
  else e->cast_spell(76, 0);
  return true;
}

void stun(living_entity* e, int lo, int hi) {
  if (e && ai_can_act(&e->ai)) ai_stun(&e->ai, boss_random_int(lo, hi));
}

// A quake always tries to stun its target if he is in reach, and the other heroes there four times
// in five. The distance includes height and is compared squared: a hero 4 away in x and 4 in z
// gives 32 and is caught, one at 5 and 4 gives 41 and is spared.
void attack_hit(living_entity* boss, living_entity* target) {
  const int spell = F.current ? F.current->spell : -1;
  const int kind = titus_offense_kind(F.current);
  if (spell == 59 && kind == 3) {
    living_entity* list = entity_live_list();
    for (living_entity* h = entity_first(list); h; h = entity_next(list, h)) {
      if (h->type != OBJ_PLAYER || (h->state & ES_DEAD)) continue;
      const vector d = h->pos - boss->pos;
      if (d.x * d.x + d.y * d.y + d.z * d.z >= QUAKE_SQUARED) continue;
      if (h == target || frand() < QUAKE_OTHERS_CHANCE) stun(h, 2000, 3000);
    }
  } else if (spell == 59 && kind == 4) {
    stun(target, 6000, 9000);
  } else if (spell == 76 && target) {
    boss_cast_spell(boss, 76, target, nullptr);
  }
}

// Uses the same squared radius as the stun loop in attack_hit, so blow and stun cover the same
// ground; change them together.
bool offense_begin(combat_state* cs) {
  return titus_offense_kind(F.current) == 3 && boss_frame_collect_near(F, cs, QUAKE_SQUARED);
}

bool offense_hit(combat_state* cs) {
  if (titus_offense_kind(F.current) != 3) return false;
  boss_frame_area_hit(F, cs);
  return true;
}

void start_fight(living_entity*) { F.combat = true; }
void set_stage(int stage) { boss_frame_set_override(F, stage); }

ConsoleCommand cc_titus_stage("titus_stage", "Set Titus's current combat stage", [] {
  console_get_arg(ARG_INT | ARG_NONE);
  if (!Console_run) return;
  const int v = (Console_arg.type & ARG_INT) ? Console_arg.int_value : -1;
  if (!boss_frame_set_override(F, v)) console_printf("Invalid stage for titus rider\n");
});

ConsoleCommand cc_titus_combat("titus_combat", "Sets titus in combat state", [] {
  if (!Console_run) return;
  F.combat = true;
  console_printf("Setting titus' ai state to combat\n");
});

// Picks the next point of stage 2. While b runs, a quake raises the charge flag and the following
// choices try to spend it on a charge; while c runs, points 3 and 4 are drawn evenly. The timers
// are looked at only when no charge is due, so a phase cannot end between a quake and its charge.
int choose_stage2() {
  // While a charge is due the retarget time waits for it.
  const bool keep = boss_frame_target(F) &&
                    ((S.phase & PHASE_CHARGE_DUE) || (F.retarget.is_valid() && !F.retarget.elapsed()));
  if (!keep) {
    // A charge owed to the old target is not carried over to the new one, who gets a quake first.
    S.phase = 0;
    if (boss_frame_choose(F, 0, false, 20000, 30000) < 0) return 0;
  } else if (F.expired && boss_frame_choose(F, BOSS_CHOOSE_NEAREST, false, 20000, 30000) < 0) {
    return 0;
  }
  living_entity* t = boss_frame_target(F);
  if (!t) return 0;
  if (!(S.phase & PHASE_CHARGE_DUE)) {
    if (running(S.b) && running(S.c)) S.c.invalidate();
    if (!running(S.b)) {
      if (running(S.c)) {
        const float w[2] = {0.5f, 0.5f};
        boss_frame_take(F, point(2, boss_weighted_index(w, 2) == 1 ? 4 : 3));
        // The strike is already taken when c is found elapsed, so it is the last of its phase; the
        // next quake comes with b running afresh.
        if (S.c.elapsed()) {
          S.c.invalidate();
          S.b.set(PHASE_MS);
        }
        return 3;
      }
      // Neither phase timed: the quakes begin.
      S.b.set(PHASE_MS);
    }
    boss_frame_take(F, point(2, 1));
    S.phase |= PHASE_CHARGE_DUE;
    // The quake that finds b elapsed still gets its charge, because the flag is already up. With
    // quakes at 0, 9, 18 and 21 s, the one at 21 s is the last, and the strikes follow its charge.
    if (S.b.elapsed()) {
      S.b.invalidate();
      S.c.set(PHASE_MS);
    }
    return 3;
  }
  if (!ai_is_busy(&t->ai)) {
    boss_frame_take(F, point(2, 2));
    S.phase &= ~PHASE_CHARGE_DUE;
    // A time of 0 has run out by the next choice, so each charge is followed by a fresh choice of
    // target.
    F.retarget.set(0);
    return 3;
  }
  // The target is busy, so an ordinary strike fills the wait. The flag stays up and the charge is
  // tried again at the next choice.
  boss_frame_take(F, point(2, frand() > 0.5f ? 3 : 4));
  return 3;
}

bool any_candidate_within(float distance) {
  for (int i = 0; i < F.candidate_count; i++)
    if (F.candidates[i].distance < distance) return true;
  return false;
}

// Tries the specials first, d before e, and falls back to the weighted draw. It needs the
// candidates gathered in the same think, since the eruption is judged by their distances.
int choose_stage3() {
  living_entity* t = boss_frame_target(F);
  if (!t) return 0;
  if (due(S.d)) {
    // An unparalysed target is kept; otherwise another candidate with bit 8 is sought. If there is
    // none, d is tried again in 15 s instead of the full 50 s.
    const bool found = !paralysed(t) || boss_frame_choose(F, 8, false, 20000, 30000) >= 0;
    if (found) {
      S.d.set(50000);
      boss_frame_take(F, point(3, 1));
      return 3;
    }
    S.d.set(15000);
  }
  // With nobody within 5.0 the timer stays due, so the eruption comes at a later choice that finds
  // someone near.
  if (due(S.e) && any_candidate_within(ERUPTION_NEAR)) {
    S.e.set(50000);
    boss_frame_take(F, point(3, 2));
    S.request = SUB_ROCK_START;
    return 1;
  }
  const float w[2] = {0.4f, 0.6f};
  const int i = boss_weighted_index(w, 2);
  // A draw that fails counts as the charge, but a paralysed target turns the charge into the quake
  // of point 3.
  const bool charge = (i == 1 || i < 0) && !paralysed(boss_frame_target(F));
  boss_frame_take(F, point(3, charge ? 4 : 3));
  return 3;
}

void rock_hit(living_entity* e) {
  if (e && boss_type_id(e) == BOSS_TITUS) titus_rock_eruption_hit(e);
}

}  // namespace

void boss_titus_install() {
  BossModule m;
  m.init = init;
  m.update = update;
  m.idle = idle;
  m.combat = think;
  m.attack_begin = attack_begin;
  m.attack_hit = attack_hit;
  m.classify_target = classify;
  m.preferred_range = preferred_range;
  m.vetoes_attack = vetoes_attack;
  m.offense_begin = offense_begin;
  m.offense_hit = offense_hit;
  m.tally = &F.tally;
  m.stage = &F.stage;
  m.current_offense = &F.current;
  m.set_stage = set_stage;
  m.restore_stage = restore_stage;
  m.start_fight = start_fight;
  boss_register_module(BOSS_TITUS, m);
  boss_frame_reset(F);
  S = State{};
  // The current set is read first and one entry replaced, so the other effects keep their
  // handlers.
  FxHits hits = fx_hits();
  hits.rock_eruption = rock_hit;
  fx_set_hits(hits);
}

BossFrame& titus_frame() { return F; }
TitusTimers titus_timers() { return TitusTimers{&S.phase, &S.b, &S.c, &S.d, &S.e}; }
bool titus_charging() { return S.charge; }
int titus_rock_effect() { return S.rock; }

// Folds stage and point into one number: stage 3 point 4 gives 34, a charge. The eruption, 32,
// falls to the default, which is why it is tested for by rock_current and not by kind.
int titus_offense_kind(const BossOffensePoint* p) {
  int stage = 0, n = 0;
  if (!boss_frame_point_place(F, p, &stage, &n)) return -1;
  switch (stage * 10 + n) {
    case 11:
    case 23: return 0;
    case 12:
    case 24: return 1;
    case 13: return 2;
    case 21:
    case 33: return 3;
    case 22:
    case 34: return 4;
    case 31: return 5;
    default: return -1;
  }
}

// The order matters: a target who is down is dropped first, a running eruption then answers before
// anything can replace its point, and candidates are gathered only once the frame has no early
// answer of its own.
int titus_choose_offense(ai_component* ai) {
  living_entity* e = ai->owner;
  // A hero lying down is no target for him.
  if (const living_entity* t = entity_from_handle(F.target); t && (t->state & (ES_DEAD | ES_DOWN))) F.target = -1;
  // The eruption runs until its effect ends.
  if (rock_current()) return 5;
  // His veto holds a charge back while its target is busy, and in an
  // exchange nothing else would ever drop it: it gives way as an unused
  // point does.
  if (titus_offense_kind(F.current) == 4 && e->combat.phase == CP_IDLE &&
      F.offense_timer.time_since() >= BOSS_OFFENSE_EXPIRY_MS) {
    const living_entity* t = boss_frame_target(F);
    if (!t || ai_is_busy(&t->ai) || ai_is_uninterruptible(&t->ai)) F.current = nullptr;
  }
  const int early = boss_frame_begin_choice(F, ai);
  // Done before the early return, so that losing the target cancels the charge owed to him in that
  // case too.
  if (!boss_frame_target(F)) S.phase = 0;
  if (early >= 0) return early;
  boss_frame_gather(F, e);
  if (F.stage == 2) return choose_stage2();

  const bool keep = boss_frame_target(F) && F.retarget.is_valid() && !F.retarget.elapsed();
  if (keep) {
    if (F.expired && boss_frame_choose(F, BOSS_CHOOSE_NEAREST, false, 20000, 30000) < 0) return 0;
  } else if (boss_frame_choose(F, 0, false, 20000, 30000) < 0) {
    return 0;
  }
  if (F.stage == 1) {
    const float w[3] = {0.4f, 0.4f, 0.2f};
    const int i = boss_weighted_index(w, 3);
    // Points count from 1 and the draw from 0, so a draw of 2 takes point 3; a failed draw takes
    // point 1.
    boss_frame_take(F, point(1, i < 0 ? 1 : i + 1));
    return 3;
  }
  return choose_stage3();
}

void titus_rock_eruption_hit(living_entity* titus) {
  const BossOffensePoint* p = point(3, 2);
  if (!titus || !p) return;
  combat_state* cs = &titus->combat;
  // The eruption strikes apart from his ordinary attacks, so the armed value is put back
  // afterwards and an attack under way finds it unchanged.
  const int32_t armed = cs->armed;
  if (boss_frame_collect_near(F, cs, p->max_range * p->max_range)) boss_frame_area_hit(F, cs);
  cs->armed = armed;
}
