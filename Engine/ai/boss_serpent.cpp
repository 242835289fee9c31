/*
 * Runs a boss fight for a lead rider and up to two copies of him, all sharing the static record S.
 * The init hook resets S and reads the offense points; the lead's update then moves the stage, by
 * hit points or by a stage held in S.requested. Once S.combat is set, think picks a target and an
 * offense point for the rider it is called for and drives his approach, melee or cast. The attack
 * hooks read that choice back for the spell, the reach and the heroes a sweep strikes.
 */
#include "Engine/ai/boss_serpent.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_ride.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_table.h"
#include "Engine/ai/boss_tally.h"
#include "Engine/ai/engagement.h"
#include "Engine/characterinfo/characterinfo.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"

namespace {

// When the horse's way to the target is planned anew.
GameTimestamp Ride_replan;

constexpr int RIDERS = 3;
constexpr int CANDIDATES = 8;
// Compared with an offense point's spell index in attack_hit, where a landed hit restarts the
// nightmare's wait.
constexpr int NIGHTMARE = 72;
// Out of every AI's sight (the AI's unseen flag), with 8 not shown: 0x20008.
constexpr uint32_t SERPENT_UNSEEN = 0x20000;

// One rider's last choice, kept between thinks. `pushes` caps the push attacks at two; the sickle
// of stage 1 or another attack of stage 2 sets it back to 0, while a nightmare leaves it alone.
struct Rider {
  const BossOffensePoint* current = nullptr;
  int32_t target = -1;
  int variation = 0;
  int pushes = 0;
  int attack_type = 0;
};

// `requested` 0 lets hit points decide the stage, 1 to 3 holds that one. `started` and `done` are
// the two halves of the change to stage 2: update_stage sets the first, transition_done the
// second. The candidate list is shared by the riders and gathered anew by each choice that gets
// past the busy test.
struct State {
  int32_t lead = -1;
  int32_t riders[RIDERS] = {-1, -1, -1};
  int rider_count = 0;
  Rider rider[RIDERS];
  BossOffensePoint points[3 * BOSS_POINTS_PER_STAGE] = {};
  BossCandidate candidates[CANDIDATES];
  int candidate_count = 0;
  bool first_nightmare = false;
  GameTimestamp nightmare, retarget, group, illusion_life;
  int stage = 0;
  int requested = 0;
  bool started = false, done = false;
  bool combat = false;
  int variations[7] = {1, 2, 3, 4, 5, 6, 7};
  bool mounted_fight = true;
  const Move_info* flinch_area[3] = {};
  const Move_info* flinch_status[3] = {};
  BossTally tally;
};
State S;
bool First_init = true;
void update_illusions();
// A copy of S.stage behind the module's stage pointer. The mount and dismount hooks do not refresh
// it, so after them it lags until the lead's next update.
int Stage_view = 0;
const BossOffensePoint* Current = nullptr;

void riding_anims(living_entity* e) {
  boss_give_gaits(e, boss_anim_named(e, "ride_horse_ready"), boss_anim_named(e, "ride_horse_walk"), boss_anim_named(e, "ride_horse_run"));
}
void foot_anims(living_entity* e) {
  boss_give_gaits(e, boss_anim_named(e, "ready"), boss_anim_named(e, "walk"), boss_anim_named(e, "run"));
  // A slot is replaced just when the character has the animation; without it the slot keeps what
  // it held.
  const int hurt = boss_anim_named(e, "ready_hurt");
  if (hurt >= 0) e->anim[SA_STAND_HURT] = e->anim[SA_READY_HURT] = hurt;
  const int lie = boss_anim_named(e, "tripped_liedown");
  if (lie >= 0) e->anim[SA_TRIPPED_LIEDOWN] = lie;
}

void hide_illusion(living_entity* r) {
  if (!r) return;
  // The dead flag doubles as the mark of a hidden copy: update_illusions and vetoes_rider_hit test
  // it to avoid hiding one twice.
  r->state |= ES_DEAD | SERPENT_UNSEEN;
  ai_reset_to_idle(&r->ai);
}

// Two copies of the lead, hidden, beside him along his forward axis.
void make_illusions(living_entity* e) {
  S.rider_count = 0;
  S.riders[S.rider_count++] = e->handle;
  for (float side : {1.0f, -1.0f}) {
    const vector at = e->pos + e->orient.forward * side;
    // The type index comes from the character's place in Character_infos. With the lead at z 10
    // facing +z, the copies stand at z 11 and z 9.
    living_entity* r = e->character ? living_entity_create(OBJ_BOSS, static_cast<int>(e->character - Character_infos),
                                                            at, e->orient, e->layer, e->level, true)
                                    : nullptr;
    // A failed creation leaves no gap in the list, so loops over the riders must stop at
    // rider_count and not at RIDERS.
    if (!r) continue;
    r->state |= ES_DEAD;
    S.riders[S.rider_count++] = r->handle;
  }
}

// Puts a rider into a stage's mount, weapon and gaits, and records the stage last. Entering stage
// 1 again makes no second pair of copies, since rider_count is no longer 0 by then.
void setup(living_entity* e, int stage) {
  if (stage == 1) {
    boss_mount_horse(e);
    boss_wield_named(e, "Fangsickle");
    riding_anims(e);
    // The nightmare is due at once, and the invalid retarget timer gets a fresh wait from the next
    // choice.
    S.nightmare.set(0);
    S.retarget.invalidate();
    S.first_nightmare = true;
    if (e->handle == S.lead && S.rider_count == 0) make_illusions(e);
  } else {
    foot_anims(e);
    boss_dismount_and_release(e);
  }
  if (stage == 3)
    for (int i = 1; i < S.rider_count; i++) hide_illusion(entity_from_handle(S.riders[i]));
  S.stage = stage;
  boss_refresh_gaits(e);
}

// A move "stage<N>_flinch_area" or "..._status" is stage N's; any other
// ending, or a stage outside 1-3, is refused with the bad-action message
// (a stage of 0 or 4-9 would index past the three stages).
void read_flinches(const living_entity* e) {
  const Character_info* ci = e->character;
  if (!ci) return;
  for (int list = 0; list < NUM_MOVE_LISTS; list++)
    for (const Move_info* m = ci->moves[list]; m; m = m->next) {
      const char* name = m->action;
      if (!name || strncasecmp(name, "stage", 5) != 0 || name[5] < '0' || name[5] > '9' ||
          strncasecmp(name + 6, "_flinch_", 8) != 0)
        continue;
      const int n = name[5] - '0';
      // The ending starts after "stage" (5), the digit (1) and "_flinch_" (8), 14 characters in
      // all. "stage2_flinch_area" gives n 2 and the ending "area", stored at index 1.
      const char* rest = name + 14;
      const bool area = strcasecmp(rest, "area") == 0, status = strcasecmp(rest, "status") == 0;
      if (n < 1 || n > 3 || (!area && !status)) {
        console_printf("Unable to set Dadevoz Ivido flinch for %s -- bad $Action\n", name);
        continue;
      }
      (area ? S.flinch_area : S.flinch_status)[n - 1] = m;
    }
  // Stage 3 shares stage 2's moves, which replace any stage 3 move read by the loop above.
  S.flinch_area[2] = S.flinch_area[1];
  S.flinch_status[2] = S.flinch_status[1];
}

void update_stage(living_entity* e) {
  if (S.requested == 0) {
    const float max_hp = static_cast<float>(e->get_max_points(0));
    // A maximum of 0 counts as full health, so he stays in stage 1 and nothing is divided by zero.
    const float r = max_hp > 0.0f ? e->hp / max_hp : 1.0f;
    if (r >= 0.5f) {
      if (S.stage != 1) setup(e, 1);
    } else if (r >= 0.25f) {
      if (S.stage != 2) {
        // Between half and a quarter the change is first armed, then waited for: with 400 of 1000
        // hit points he stays in his old stage until transition_done sets `done`, and a later
        // update sets up stage 2.
        if (!S.started) {
          S.started = true;
          S.done = false;
        }
        if (S.done) setup(e, 2);
      }
    } else if (S.stage != 3) {
      // This change waits for no mark. A drop from 0.55 to 0.2 between two updates goes straight
      // from stage 1 to stage 3.
      setup(e, 3);
    }
    return;
  }
  if (S.requested == S.stage) return;
  // The request is kept after the set-up, so the stage stays held whatever his hit points until it
  // is put back to 0.
  if (S.requested >= 1 && S.requested <= 3) setup(e, S.requested);
  else S.requested = 0;
}

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  if (!First_init) return 0;
  // Cleared before setup creates the copies, so that the init of a copy returns above and cannot
  // reset the record being filled.
  First_init = false;
  S = State{};
  S.lead = e->handle;
  S.mounted_fight = !(boss_level_name_is("Shenwu") || boss_level_name_is("Jadetemple"));
  // Holding stage 3 on the two levels without a horse keeps update_stage from mounting him while
  // his hit points are above half.
  S.requested = S.mounted_fight ? 0 : 3;
  Current = nullptr;
  // Must follow the reset of S: the read marks the records it fills but does not clear the others.
  boss_read_table("serp_boss.tbl", 3, S.points);
  read_flinches(e);
  setup(e, S.mounted_fight ? 1 : 3);
  // In the saddle from the start, as the Phoenix Rider is: a level that
  // holds him until his intro runs none of the updates that seat him.
  if (S.mounted_fight)
    if (living_entity* m = e->get_mount()) boss_ride_place_on_mount(e, m);
  Stage_view = S.stage;
  return 0;
}

// Only the lead's teardown ends the fight: another rider's must not let a
// later set-up zero the record in mid-fight.
void deinit(ai_component* ai) {
  if (ai->owner && ai->owner->handle == S.lead) First_init = true;
}

void update(ai_component* ai) {
  living_entity* e = ai->owner;
  if (e->handle != S.lead) return;
  update_stage(e);
  update_illusions();
  Stage_view = S.stage;
  if (living_entity* m = e->get_mount()) {
    boss_taunt(m->pos);
    boss_ride_place_on_mount(e, m);
  }
}

void idle(ai_component* ai) {
  ai->flags &= ~16u;
  // Closes the loop with think: a choice that finds no target resets him to idle, and this sends
  // him back to combat to try again.
  if (S.combat) ai_set_combat(ai);
}

// ---- the riders and the attack choice ---------------------------------------

int rider_index(const living_entity* e) {
  for (int i = 0; i < S.rider_count; i++)
    if (e && S.riders[i] == e->handle) return i;
  // An entity that is null or not listed also gets 0, the lead's index. The result can safely
  // index S.rider, but 0 alone does not prove that the entity is the lead.
  return 0;
}

const BossOffensePoint* point(int stage, int n) {
  // Stage and n both count from 1: stage 2, point 3 is record (2 - 1) * 10 + 3 - 1 = 12. Neither
  // is range checked, and a record the table did not fill gives null.
  const BossOffensePoint* p = &S.points[(stage - 1) * BOSS_POINTS_PER_STAGE + n - 1];
  return p->in_use ? p : nullptr;
}

// An illusion rider struck hides at once, and the blow is not his.
bool vetoes_rider_hit(living_entity* e) {
  const int i = rider_index(e);
  if (i == 0) return false;
  if (!(e->state & ES_DEAD)) hide_illusion(e);
  return true;
}

void update_illusions() {
  if (!S.illusion_life.elapsed()) return;
  for (int i = 1; i < S.rider_count; i++) {
    living_entity* r = entity_from_handle(S.riders[i]);
    if (r && !(r->state & ES_DEAD)) hide_illusion(r);
  }
}

int status_left(const living_entity* e, int id) {
  const status_effect_slot& s = e->status[id];
  // A negative end time yields 0, so helpless does not take such an effect for a long one.
  return s.end_time < 0 ? 0 : timestamp_time_left(s.end_time, timer_game_clock);
}

bool disabled(const living_entity* e) { return e->ai.state == AI_STATE_DISABLED && e->ai.sub_state == AI_SUB_DOWN; }

// Adds bits to a candidate's mask for the choice to weigh. Bits 2 to 32 mirror status effects in
// any stage; 64, 128 and 256 are worked out in stage 3 alone.
void classify(living_entity* boss, BossCandidate* c) {
  const living_entity* h = c->entity;
  if (h->has_status_effect(9)) c->mask |= 2;
  if (h->has_status_effect(10)) c->mask |= 4;
  if (h->has_status_effect(11)) c->mask |= 8;
  if (h->has_status_effect(1)) c->mask |= 16;
  if (h->has_status_effect(0)) c->mask |= 32;
  if (S.stage != 3) return;
  if (disabled(h)) c->mask |= 64;
  // The offset runs from the hero to the boss, so the hero's facing uses the dot product as it is
  // and the boss's uses its negative. A boss at the origin facing +z and a hero at z 3 facing -z
  // give 1 for both, above 0.707 (about 45 degrees), and set 128.
  float dx = boss->pos.x - h->pos.x, dz = boss->pos.z - h->pos.z;
  const float len = std::sqrt(dx * dx + dz * dz);
  if (len > 0.0f) dx /= len, dz /= len;
  const bool he_faces = h->orient.forward.x * dx + h->orient.forward.z * dz > 0.707f;
  const bool she_faces = -(boss->orient.forward.x * dx + boss->orient.forward.z * dz) > 0.707f;
  if (he_faces && she_faces) c->mask |= 128;
  const BossOffensePoint* first = point(3, 1);
  if (first && c->distance < first->max_range && -(boss->orient.forward.x * dx + boss->orient.forward.z * dz) >= first->facing)
    c->mask |= 256;
}

bool helpless(const living_entity* t, uint32_t mask) {
  // Effect 9 counts with more than 10000 left and no bit 8: 12000 left is helpless, 8000 is not,
  // unless bit 4 is set or the target is down.
  return ((mask & 2) && status_left(t, 9) > 10000 && !(mask & 8)) || (mask & 4) || disabled(t);
}

// The pointer leads into S.candidates, so it holds just until the next gathering; null means the
// handle was not in the last one.
const BossCandidate* candidate(int32_t h) {
  const int i = boss_candidate_index(S.candidates, S.candidate_count, h);
  return i >= 0 ? &S.candidates[i] : nullptr;
}

// Records the choice and sets the approach sub-state, which think acts on in the same call. `p` is
// null when the table lacks the point, and the attack hooks then find no spell.
int choose(Rider& r, ai_component* ai, int variation, const BossOffensePoint* p, int attack_type = 85) {
  r.variation = variation;
  r.current = p;
  r.attack_type = attack_type;
  ai->sub_state = AI_SUB_APPROACH_SLOT;
  return 3;
}

int move_variation(const char* name) {
  const living_entity* lead = serpent_lead();
  const Move_info* m = nullptr;
  const int id = lead ? boss_anim_named(lead, name) : -1;
  // The search stops after the first move list with a match; inside that list the last match wins.
  // Without a living lead or a match the variation is 0.
  for (int list = 0; lead && list < NUM_MOVE_LISTS && !m; list++)
    for (const Move_info* x = lead->character->moves[list]; x; x = x->next)
      if (x->anim_slot == id) m = x;
  return m ? m->variation : 0;
}

int choose_offense(ai_component* ai) {
  living_entity* boss = ai->owner;
  const int index = rider_index(boss);
  Rider& r = S.rider[index];
  if (!S.combat) return 0;
  // While a blow or one of these sub-states is running, the earlier choice must stand: the hooks
  // still read the rider's point and attack type.
  if ((r.current && boss->combat.phase != CP_IDLE) || ai->sub_state == 56 || ai->sub_state == 57 ||
      ai->sub_state == 32)
    return 5;
  S.candidate_count = boss_gather_targets(boss, S.candidates, CANDIDATES, &S.tally);
  // A target is kept as long as it is still gathered. The second test guards the uses of
  // candidate(r.target) below, which would otherwise dereference null.
  if (!candidate(r.target)) {
    r.target = boss_choose_target(S.candidates, S.candidate_count, S.tally, r.target, false, 0);
    if (!candidate(r.target)) return 0;
  }
  r.attack_type = 85;
  if (!S.retarget.is_valid()) S.retarget.set(boss_random_int(20000, 30000));
  if (!S.group.is_valid()) S.group.set(boss_random_int(5000, 10000));
  const living_entity* t = candidate(r.target)->entity;
  const uint32_t mask = candidate(r.target)->mask;
  const bool weak = helpless(t, mask);
  if (S.stage == 1) {
    if (S.nightmare.elapsed() || S.first_nightmare) {
      const bool first = S.first_nightmare;
      S.first_nightmare = false;
      // A helpless target puts the nightmare off three times in ten, except the first one.
      // Choosing it does not restart S.nightmare; attack_hit does, so one that fails to land is
      // still due at the next choice.
      if (!(weak && frand() < 0.3f && !first)) {
        // Weights line up with the candidates by index, so the drawn index names the new target; a
        // negative draw keeps the old one.
        float w[CANDIDATES];
        for (int i = 0; i < S.candidate_count; i++)
          w[i] = serpent_nightmare_weight(S.candidates[i].entity->character ? S.candidates[i].entity->character->kind : -1);
        const int k = boss_weighted_index(w, S.candidate_count);
        if (k >= 0) r.target = S.candidates[k].entity->handle;
        S.retarget.set(boss_random_int(10000, 15000));
        return choose(r, ai, move_variation("serp1 nightmare"), point(1, 3));
      }
    }
    if (S.group.elapsed()) {
      // Returns before the timer is restarted, so choices that get here keep giving 1 until no
      // more than one attacker is counted.
      if (ai_count_attackers(ai) > 1) return 1;
      S.group.set(boss_random_int(5000, 10000));
    }
    if (S.retarget.elapsed() && !(weak && frand() < 0.2f)) {
      const int32_t h = boss_choose_target(S.candidates, S.candidate_count, S.tally, r.target, false, 0);
      if (h >= 0) {
        r.target = h;
        S.retarget.set(boss_random_int(20000, 30000));
      }
    }
    // At most two pushes come before a sickle: after the second, `pushes` is 2, this test fails,
    // and the sickle below sets it back to 0.
    if (r.pushes < 2 && frand() < 0.5f && !weak) {
      r.pushes++;
      return choose(r, ai, move_variation("serp1 push"), point(1, 1));
    }
    if (S.candidate_count >= 2 && frand() < 0.9f) {
      const int32_t h = boss_choose_target(S.candidates, S.candidate_count, S.tally, r.target, true, 0);
      if (h >= 0) r.target = h;
    }
    r.pushes = 0;
    return choose(r, ai, move_variation("serp1 sickle"), point(1, 2));
  }
  if (S.stage == 2) {
    // The lead alone changes targets on the shared timer; a copy keeps its own while it is
    // gathered. A helpless target is usually kept, and the timer then stays elapsed for the next
    // choice to ask again.
    if (index == 0 && S.retarget.elapsed() && !(weak && frand() < 0.85f)) {
      const int32_t h = boss_choose_target(S.candidates, S.candidate_count, S.tally, r.target, false, 0);
      if (h >= 0) {
        r.target = h;
        S.retarget.set(boss_random_int(20000, 30000));
      }
    }
    // The reverse of stage 1: here the push is for helpless targets, half the time and at most
    // twice. Otherwise the split is four in five for point 3 and one in five for point 1.
    if (r.pushes < 2 && frand() > 0.5f && weak) {
      r.pushes++;
      return choose(r, ai, S.variations[0], point(2, 2), 80);
    }
    r.pushes = 0;
    if (frand() >= 0.2f) return choose(r, ai, S.variations[2], point(2, 3));
    return choose(r, ai, S.variations[1], point(2, 1), 80);
  }
  if (S.retarget.elapsed() && !((mask & 4) && frand() < 0.2f)) {
    const int32_t h = boss_choose_target(S.candidates, S.candidate_count, S.tally, r.target, false, 0);
    if (h >= 0) {
      r.target = h;
      S.retarget.set(boss_random_int(20000, 30000));
    }
  }
  // Read again because the target may just have changed, and the weights must describe the new
  // one.
  const uint32_t m = candidate(r.target) ? candidate(r.target)->mask : mask;
  int frontal = 0;
  for (int i = 0; i < S.candidate_count; i++) frontal += (S.candidates[i].mask & 256) != 0;
  float w[4];
  serpent_stage3_weights(m, frontal, w);
  int k = boss_weighted_index(w, 4);
  if (k < 0) k = static_cast<int>(os_rand() % 4);
  switch (k) {
    case 0: return choose(r, ai, S.variations[2], point(3, 4));
    case 1: return choose(r, ai, S.variations[4], point(3, 3), 82);
    // Type 83 is what `sweeping` looks for, and sweep_collect measures with this same point (3,
    // 1); the three must change together.
    case 2: return choose(r, ai, S.variations[3], point(3, 1), 83);
    default: return choose(r, ai, S.variations[5], point(3, 2), 81);
  }
}

void think(ai_component* ai) {
  living_entity* boss = ai->owner;
  Rider& r = S.rider[rider_index(boss)];
  // Dropping a dead target makes choose_offense look for another instead of keeping its handle.
  if (living_entity* t = entity_from_handle(r.target); t && (t->state & ES_DEAD)) r.target = -1;
  const int res = choose_offense(ai);
  if (res == 0) {
    ai_reset_to_idle(ai);
    return;
  }
  ai->target = r.target;
  ai->flags |= 16u;
  boss->combat.target = r.target;
  ai->preferred_range = 1.5f;
  // Engages on a fresh choice alone; results 1 and 5 keep the engagement and just run the current
  // sub-state.
  if (res == 3) ai_engage(ai, r.target);
  switch (ai->sub_state) {
    case AI_SUB_MELEE: ai_combat_melee(ai); break;
    case AI_SUB_CAST: ai_combat_cast(ai); break;
    case AI_SUB_APPROACH_SLOT:
    case AI_SUB_APPROACH_RANGE: boss_ride_approach(ai, &Ride_replan); break;
    case 14: boss_ride_stance(ai); break;
    default: break;
  }
}

bool attack_begin(living_entity* e, int) {
  const Rider& r = S.rider[rider_index(e)];
  // True for a point flagged spell only; without a chosen point the answer is false.
  return r.current && (r.current->flags & BOP_SPELL_ONLY);
}

void attack_hit(living_entity* attacker, living_entity* target) {
  if (rider_index(attacker) != 0 || !target) return;
  const Rider& r = S.rider[0];
  if (!r.current || r.current->spell < 0) return;
  boss_spell_hit(attacker, r.current->spell, target);
  if (r.current->spell == NIGHTMARE) S.nightmare.set(20000);
}

// The sweep (attack type 83): the party members in front of him within
// stage 3 #1's reach, listed as the blow begins and each struck at its hit.
constexpr int SWEEP_MAX = 8;
// Handles, not pointers, since a hero may die or be removed between the start of the blow and its
// hit.
int32_t Sweep[SWEEP_MAX];
int Sweep_count = 0;

bool sweeping(const living_entity* e) { return e && rider_index(e) == 0 && S.rider[0].attack_type == 83; }

bool sweep_collect(combat_state* cs) {
  living_entity* boss = cs->owner;
  Sweep_count = 0;
  const BossOffensePoint* p = point(3, 1);
  if (!sweeping(boss) || !p) return false;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e && Sweep_count < SWEEP_MAX; e = entity_next(list, e)) {
    if (e->type != OBJ_PLAYER || (e->state & ES_DEAD)) continue;
    const float dx = e->pos.x - boss->pos.x, dz = e->pos.z - boss->pos.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    // The gap is measured between the two bodies: centres 5 apart with radii 1 and 0.5 leave 3.5
    // to compare with the reach.
    if (len - boss->get_radius() - e->get_radius() > p->max_range) continue;
    // At distance 0 there is no direction to test, so a hero standing on the same spot is not
    // ruled out by the angle.
    if (len > 0.0f && (dx * boss->orient.forward.x + dz * boss->orient.forward.z) / len < p->facing) continue;
    if (!cs->can_hit(&e->combat)) continue;
    Sweep[Sweep_count++] = e->handle;
  }
  if (Sweep_count == 0) return false;
  cs->set_boss_attack_type(83);
  cs->armed = 1;
  return true;
}

bool sweep_hit(combat_state* cs) {
  if (!sweeping(cs->owner)) return false;
  for (int i = 0; i < Sweep_count; i++) {
    living_entity* e = entity_from_handle(Sweep[i]);
    if (e && !(e->state & ES_DEAD)) cs->attack_now(&e->combat);
  }
  // Emptied after the strike, so a second hit event of the same blow returns true but strikes
  // nobody.
  Sweep_count = 0;
  return true;
}

// His reach is his rider's point's: a blow of his sweep lands on every hero
// its arc listed within that point's reach, not only within his own arm's.
bool in_attack_range(living_entity* boss, living_entity* target) {
  return boss_in_range_default(boss, target, S.rider[rider_index(boss)].current);
}

void on_mount(living_entity* e) {
  riding_anims(e);
  boss_mount_horse(e);
  // Setting both values together leaves update_stage nothing to do, so setup does not run, and the
  // stage is held against hit points. on_dismount does the same with 3.
  S.stage = S.requested = 1;
  S.mounted_fight = true;
  boss_refresh_gaits(e);
}
void on_dismount(living_entity* e) {
  foot_anims(e);
  S.mounted_fight = false;
  S.stage = S.requested = 3;
  boss_refresh_gaits(e);
}

// Gives the number of the change that is waiting, 1, from the update that arms it until
// transition_done(1).
int transition_armed() { return S.started && !S.done ? 1 : 0; }
void transition_done(int change) {
  if (change == 1 && S.started) S.done = true;
}
void start_fight(living_entity*) { S.combat = true; }
void set_stage(int stage) {
  // 0 is let through because it hands the stage back to hit points; other values outside 1 to 3
  // are ignored.
  if (stage >= 0 && stage <= 3) S.requested = stage;
}

// A saved stage, of the lead: past the first, his dismount has played; a
// stage his saved hit points would not give was a held one.
void restore_stage(living_entity* e, int stage) {
  if (stage < 1 || stage > 3 || e->handle != S.lead) return;
  const float max_hp = static_cast<float>(e->get_max_points(0));
  const float r = max_hp > 0.0f ? e->hp / max_hp : 1.0f;
  if (stage >= 2) S.started = S.done = true;
  const int by_hp = r >= 0.5f ? 1 : r >= 0.25f ? 2 : 3;
  // Saved at 80 percent in stage 3, hit points would give 1, so 3 is held; otherwise the next
  // update would mount him again. A stage already held, as on the levels without a horse, is left
  // alone.
  if (S.requested == 0 && stage != by_hp) S.requested = stage;
  if (stage != S.stage) setup(e, stage);
  Stage_view = S.stage;
}

ConsoleCommand cc_serpent_stage("serpent_stage", "Set Dadevoz ivido's current combat stage", [] {
  console_get_arg(ARG_INT | ARG_NONE);
  if (Console_run && (Console_arg.type & ARG_INT) && Console_arg.int_value >= 0 && Console_arg.int_value <= 3)
    S.requested = Console_arg.int_value;
});
ConsoleCommand cc_serpent_unlink("serpent_unlink", "Unlinks serpent to mount", [] {
  if (!Console_run) return;
  if (living_entity* e = serpent_lead()) {
    boss_unlink_mount(e);
    e->state |= ES_COMBAT_READY;
  }
});
ConsoleCommand cc_serpent_solo("serpent_solo", "Set serpent without horse\n", [] {
  if (Console_run)
    if (living_entity* e = serpent_lead()) serpent_set_solo(e);
});
ConsoleCommand cc_serpent_combat("serpent_combat", "Sets Dadevoz ivido in combat state", [] {
  if (Console_run) S.combat = true;
});

}  // namespace

void boss_serpent_install() {
  BossModule m;
  m.init = init;
  m.deinit = deinit;
  m.update = update;
  m.idle = idle;
  m.combat = think;
  m.attack_begin = attack_begin;
  m.attack_hit = attack_hit;
  m.offense_begin = sweep_collect;
  m.offense_hit = sweep_hit;
  m.in_attack_range = in_attack_range;
  m.classify_target = classify;
  m.vetoes_rider_hit = vetoes_rider_hit;
  m.script_hook_27 = on_mount;
  m.script_hook_28 = on_dismount;
  // The address stays good across fights because init assigns a new State into S in place.
  m.tally = &S.tally;
  m.stage = &Stage_view;
  m.current_offense = &Current;
  m.set_stage = set_stage;
  m.restore_stage = restore_stage;
  m.transition_armed = transition_armed;
  m.transition_done = transition_done;
  m.start_fight = start_fight;
  m.set_solo = serpent_set_solo;
  boss_register_module(BOSS_SERPENT, m);
  First_init = true;
}

int serpent_stage() { return S.stage; }
int serpent_requested_stage() { return S.requested; }
bool serpent_combat_started() { return S.combat; }
bool serpent_transition_started() { return S.started; }
living_entity* serpent_lead() {
  living_entity* e = entity_from_handle(S.lead);
  // A dead lead gives null here, while serpent_rider also returns riders flagged dead, such as
  // hidden copies.
  return e && !(e->state & ES_DEAD) ? e : nullptr;
}
const Move_info* serpent_flinch_area(int stage) { return stage >= 1 && stage <= 3 ? S.flinch_area[stage - 1] : nullptr; }
const Move_info* serpent_flinch_status(int stage) {
  return stage >= 1 && stage <= 3 ? S.flinch_status[stage - 1] : nullptr;
}

float serpent_nightmare_weight(int hero_kind) {
  switch (hero_kind) {
    case 0: return 0.3f;
    case 1:
    case 2: return 0.05f;
    case 3: return 0.7f;
    default: return 0.02f;
  }
}

void serpent_stage3_weights(uint32_t mask, int frontal, float w[4]) {
  const bool down = (mask & 64) != 0;
  // A target facing him and not down, with two heroes in the frontal arc, gives 5, 1, 3, 2; the
  // same target down gives 5, 0, 3, 0.
  w[0] = 5.0f;
  w[1] = (mask & 128) && !down ? 1.0f : 0.0f;
  w[2] = 1.0f + static_cast<float>(frontal);
  w[3] = down ? 0.0f : 2.0f;
}

int serpent_choose_offense(ai_component* ai) { return choose_offense(ai); }
const BossOffensePoint* serpent_offense(const living_entity* rider) { return S.rider[rider_index(rider)].current; }
// With no current point, a combat phase that is not idle no longer makes choose_offense answer
// busy.
void serpent_clear_offense(const living_entity* rider) { S.rider[rider_index(rider)].current = nullptr; }
const BossOffensePoint* serpent_point(int stage, int n) { return point(stage, n); }
int32_t serpent_target(const living_entity* rider) { return S.rider[rider_index(rider)].target; }
int serpent_attack_type(const living_entity* rider) { return S.rider[rider_index(rider)].attack_type; }
int serpent_rider_count() { return S.rider_count; }
living_entity* serpent_rider(int i) { return i >= 0 && i < S.rider_count ? entity_from_handle(S.riders[i]) : nullptr; }

void serpent_dismount_walk() {
  living_entity* e = serpent_lead();
  if (!e) return;
  const int walk = boss_anim_named(e, "ride_horse_walk");
  if (walk < 0) return;
  for (int slot : {SA_STAND, SA_READY, SA_STAND_HURT, SA_READY_HURT}) e->anim[slot] = walk;
}

void serpent_set_solo(living_entity* e) {
  if (!e) return;
  boss_remove_mount(e);
  e->state |= ES_COMBAT_READY;
  foot_anims(e);
  boss_refresh_gaits(e);
  // His illusions go for good.
  for (int i = 1; i < S.rider_count; i++)
    if (living_entity* r = entity_from_handle(S.riders[i])) {
      r->flags &= ~OF_ACTIVE;
      r->flags |= OF_DELETE;
    }
  // The count drops to the lead alone, so the deleted copies' handles are not looked up again;
  // staying at 1 also keeps a later stage 1 from making new ones.
  S.rider_count = S.rider_count > 0 ? 1 : 0;
  S.combat = true;
  S.stage = S.requested = 3;
  Stage_view = 3;
}
