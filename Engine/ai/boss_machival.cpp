/*
 * Gives one boss his fight as a set of callbacks registered under his type id. The combat callback
 * asks for an offense choice, which answers with a small code, and then either returns to idle,
 * waits, or runs the step of his current sub-state. The choice goes in a fixed order through
 * target, teleport, timed spells and the table's attacks, and the first that applies ends it. A
 * cast move or a teleport under way blocks new choices, and the update callback lifts the first
 * block once the move has finished. Everything shares the one file-wide state S, so the code
 * serves a single boss at a time.
 */
#include "Engine/ai/boss_machival.h"

#include <cmath>
#include <cstdio>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_teleport.h"
#include "Engine/ai/engagement.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/characterinfo/table_words.h"
#include "quarn/math/floatops.h"
#include "quarn/math/matrix.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"

namespace {

// Compared with squared distances, so 64 means 8 units and no square root is needed.
constexpr float STUN_RANGE_SQUARED = 64.0f;
constexpr float NEAR_AREA_SQUARED = 64.0f;
// Measured between the two bodies' edges, not their centres.
constexpr float EXCHANGE_DISTANCE = 4.0f;

MachivalState S;
BossFrame& F = S.frame;

// The table is read as a single stage, so the stage is fixed at 1 and n counts from 1.
const BossOffensePoint* point(int n) { return boss_frame_point(F, 1, n); }

int spell_of_current() { return F.current ? F.current->spell : -1; }

float horizontal_length(float x, float z) { return std::sqrt(x * x + z * z); }

// Plays the spell's cast move (kind 0 for his lesser spell) and queues the
// spell behind it; the move is recorded so that no new offense is chosen
// while it plays.
bool cast(living_entity* boss, int spell, living_entity* target, const vector* at, int layer) {
  // The number indexes Spells, so it is checked before anything reads the entry.
  if (spell < 0 || spell >= MAX_SPELLS) return false;
  const Move_info* m = boss->find_move(spell == 91 ? MOVE_ATTACK : MOVE_CAST, Spells[spell].variation);
  const int id = m ? boss->play_move(m, 1.0f, false, false, 0) : -1;
  // Without a playing move nothing is queued and the cast state stays as it was, so he isn't
  // blocked waiting for a move that never started.
  if (id < 0) return false;
  // A null target means a cast at a point, and then at must not be null.
  if (target) ai_queue_action4(&boss->ai, spell, target->handle, MACHIVAL_CAST_PRIORITY);
  else ai_queue_cast_at_point(&boss->ai, spell, *at, layer, MACHIVAL_CAST_PRIORITY);
  S.cast_spell = spell;
  S.cast_move = id;
  return true;
}

// Called once, when the first target is found. The first delays reach up to 59940, 44955 and 29970
// ms and may be 0, so a great spell can come at once; later ones are drawn by machival_spell_ms.
void start_spell_timers() {
  S.teleport.set(MACHIVAL_TELEPORT_MS);
  S.spell100.set((os_rand() % 1000) * 60);
  S.spell101.set((os_rand() % 1000) * 45);
  S.spell102.set((os_rand() % 1000) * 30);
}

BossNavPlace find_point(int i) {
  char name[16];
  // The names count from 01 while the array counts from 0: index 0 is "$tele_01" and index 5 is
  // "$tele_06".
  std::snprintf(name, sizeof name, "$tele_%02d", i + 1);
  return boss_find_place(name);
}

void find_points() {
  for (int i = 0; i < MACHIVAL_TELEPORT_POINTS; i++) S.points[i] = find_point(i);
}

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  boss_frame_reset(F);
  boss_frame_find_tags(F, e);
  S.seen = false;
  boss_frame_read_table(F, "machival_boss.tbl");
  S.cast_spell = S.cast_move = -1;
  // Set to 0 rather than invalidated, because the choice tests this timer with elapsed() alone.
  // The four below are tested with is_valid() first and so stay silent until start_spell_timers
  // sets them.
  S.fallback.set(0);
  S.teleport.invalidate();
  S.spell100.invalidate();
  S.spell101.invalidate();
  S.spell102.invalidate();
  find_points();
  S.last_point = S.going_to = -1;
  S.teleport_move = -1;
  return 0;
}

void update_cast(ai_component* ai) {
  // Both fields are cleared together: cast_spell is what holds back think and the choice,
  // cast_move is what tells when to let go.
  if (S.cast_move >= 0 && ai->owner->move_finished(S.cast_move)) S.cast_spell = S.cast_move = -1;
}

void idle(ai_component* ai) { boss_frame_idle(F, ai); }

void teleport_out(ai_component* ai) {
  living_entity* e = ai->owner;
  // While the move plays only the vanishing is handled; the pass after its end places him at the
  // new point, and the move id kept there is the one the arrival step works on.
  if (boss_teleport_playing(e, S.teleport_move)) {
    if (boss_teleport_frame(e) >= MACHIVAL_VANISH_FRAME) e->flags &= ~OF_ACTIVE;
    return;
  }
  const BossNavPlace& p = S.points[S.going_to >= 0 ? S.going_to : 0];
  S.teleport_move = boss_teleport_arrive(e, p.pos, p.heading, p.layer, S.facing);
  console_printf("Machival teleports to $tele_%02d\n", S.going_to + 1);
}

void think(ai_component* ai) {
  living_entity* e = ai->owner;
  // The codes are explained at the declaration. Code 5 can mean a cast, which returns below, or a
  // teleport, which must reach its step in the switch.
  const int r = machival_choose_offense(ai);
  if (r == 0) {
    ai_reset_to_idle(ai);
    return;
  }
  if (r == 1 || r == 4 || S.cast_spell >= 0) return;
  // A teleport goes on without looking at the target, so losing the target halfway can't drop him
  // to idle while he is out of sight.
  if (!boss_teleport_in_progress(ai)) {
    living_entity* t = boss_frame_target(F);
    if (!t) {
      ai_reset_to_idle(ai);
      return;
    }
    ai->target = t->handle;
    e->combat.target = t->handle;
    // Only a newly taken attack forces the melee sub-state; code 5 leaves an approach or a swing
    // to carry on.
    if (r == 3) ai_set_state(ai, AI_STATE_COMBAT, AI_SUB_MELEE);
  }
  switch (ai->sub_state) {
    case AI_SUB_MELEE: ai_combat_melee(ai); break;
    case AI_SUB_APPROACH_SLOT:
    case AI_SUB_APPROACH_RANGE: ai_combat_approach(ai); break;
    case MACHIVAL_SUB_OUT: teleport_out(ai); break;
    case MACHIVAL_SUB_IN: boss_teleport_in_step(ai, &S.teleport_move); break;
    default: break;
  }
}

// Height is ignored, and the result is negative when the bodies overlap. Centres 6 apart with
// radii 1 and 2 give 3, which is within EXCHANGE_DISTANCE.
float edge_distance(const living_entity* a, const living_entity* b) {
  return horizontal_length(a->pos.x - b->pos.x, a->pos.z - b->pos.z) - a->get_radius() - b->get_radius();
}

// Bit 1 marks a hero in melee with him, which spell 101 looks for. Bit 2 marks the near area, bits
// 4 and 8 the cones of points 1 and 2.
void classify(living_entity* boss, BossCandidate* c) {
  const living_entity* h = c->entity;
  const float d = edge_distance(boss, h);
  if (h->ai.target == boss->handle && ai_is_in_state(&h->ai, AI_STATE_COMBAT, AI_SUB_MELEE) && d < EXCHANGE_DISTANCE)
    c->mask |= 1;
  const BossOffensePoint* near = point(4);
  if (near && d < near->max_range) c->mask |= 2;
  // The tags were refreshed as the candidates were gathered.
  for (int i = 1; i <= 2; i++) {
    const BossOffensePoint* p = point(i);
    const BossOffenseTag* tag = boss_frame_tag_of(F, p);
    if (p && tag && boss_frame_in_cone(*tag, *p, h->pos)) c->mask |= i == 1 ? 4 : 8;
  }
}

// Only a point with spell 59 does anything here. The struck hero is stunned for certain and other
// players with a chance of 0.8, but each of them must be within 8 units and able to act.
void attack_hit(living_entity* boss, living_entity* target) {
  if (spell_of_current() != 59) return;
  living_entity* list = entity_live_list();
  for (living_entity* h = entity_first(list); h; h = entity_next(list, h)) {
    if (h->type != OBJ_PLAYER || (h->state & ES_DEAD) || !ai_can_act(&h->ai)) continue;
    const float dx = h->pos.x - boss->pos.x, dz = h->pos.z - boss->pos.z;
    if (!(dx * dx + dz * dz < STUN_RANGE_SQUARED)) continue;
    if (h != target && !(frand() < 0.8f)) continue;
    ai_stun(&h->ai, boss_random_int(2000, 3000));
  }
}

// Only kinds 7 and 3 gather victims here, and offense_hit must accept the same two kinds, since it
// strikes what was collected.
bool offense_begin(combat_state* cs) {
  switch (machival_offense_kind(F.current)) {
    case 7: return boss_frame_collect_cone(F, cs);
    case 3: return boss_frame_collect_near(F, cs, NEAR_AREA_SQUARED);
    default: return false;
  }
}

bool offense_hit(combat_state* cs) {
  const int k = machival_offense_kind(F.current);
  if (k != 7 && k != 3) return false;
  boss_frame_area_hit(F, cs);
  return true;
}

void start_fight(living_entity*) { F.combat = true; }

ConsoleCommand cc_machival_combat("machival_combat", "Sets machival in combat state", [] {
  if (!Console_run) return;
  F.combat = true;
  console_printf("Setting machival's ai state to combat\n");
});

}  // namespace

void boss_machival_install() {
  BossModule m;
  m.init = init;
  m.update = update_cast;
  m.idle = idle;
  m.combat = think;
  m.attack_hit = attack_hit;
  m.classify_target = classify;
  m.offense_begin = offense_begin;
  m.offense_hit = offense_hit;
  // These pointers lead into the static state, so they stay good as long as the module is
  // registered.
  m.tally = &F.tally;
  m.current_offense = &F.current;
  // One stage: a save keeps it as the others' do.
  m.stage = &F.stage;
  m.restore_stage = [](living_entity* e, int stage) { boss_frame_restore_stage(F, e, stage); };
  m.start_fight = start_fight;
  boss_register_module(BOSS_MACHIVAL, m);
  boss_frame_reset(F);
}

MachivalState& machival_state() { return S; }

int machival_offense_kind(const BossOffensePoint* p) {
  int stage = 0, n = 0;
  // The point's place in the table decides its kind; a point outside stage 1 has none.
  if (!boss_frame_point_place(F, p, &stage, &n) || stage != 1) return -1;
  switch (n) {
    case 1:
    case 2: return 7;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    default: return -1;
  }
}

int machival_spell_ms() { return boss_random_int(55999, 103999); }

bool machival_teleport_start(living_entity* boss) {
  // One draw in six on average hits the point used last; the caller then tries again after
  // MACHIVAL_TELEPORT_RETRY_MS.
  const int i = os_rand() % MACHIVAL_TELEPORT_POINTS;
  // He is set up as his character is made, which can be before the level's
  // navpoints are read: a point not found then is looked for again.
  if (i != S.last_point && !S.points[i].found) S.points[i] = find_point(i);
  // A point the level lacks is refused as the one used last is.
  if (i == S.last_point || !S.points[i].found) return false;
  S.last_point = S.going_to = i;
  const living_entity* t = boss_frame_target(F);
  vector f(0, 0, 0);
  if (t) f = vector(t->pos.x - boss->pos.x, 0, t->pos.z - boss->pos.z);
  // With no target, or one within 0.0001 of him on the ground, there is no direction to take, so
  // the point's own heading is used.
  if (!(horizontal_length(f.x, f.z) > 1e-4f)) f = matrix().set_angles(0, 0, S.points[i].heading).forward;
  S.facing = f;
  S.teleport_move = boss_teleport_play(boss, MACHIVAL_MOVE_OUT);
  ai_set_state(&boss->ai, AI_STATE_COMBAT, MACHIVAL_SUB_OUT);
  boss->set_move_mode(0.0f);
  return true;
}

void machival_count_threats(living_entity* boss, const living_entity* target, int counts[3]) {
  counts[0] = counts[1] = counts[2] = 0;
  float tx = 0.0f, tz = 0.0f;
  if (target) {
    tx = target->pos.x - boss->pos.x, tz = target->pos.z - boss->pos.z;
    const float l = horizontal_length(tx, tz);
    // A zero length leaves the vector at zero instead of dividing by it, and the dot products
    // below then come out as 0.
    if (l > 0.0f) tx /= l, tz /= l;
  }
  const BossOffensePoint* near = point(4);
  const BossOffensePoint* cone1 = point(1);
  const BossOffensePoint* cone2 = point(2);
  for (int i = 0; i < F.candidate_count; i++) {
    const BossCandidate& c = F.candidates[i];
    float hx = c.entity->pos.x - boss->pos.x, hz = c.entity->pos.z - boss->pos.z;
    const float l = horizontal_length(hx, hz);
    if (l > 0.0f) hx /= l, hz /= l;
    // The cosine of the angle between hero and target as seen from him. With the target along (0,
    // 1) and a hero at offset (3, 4), the hero's direction is (0.6, 0.8) and the dot is 0.8, which
    // counts if the cone's facing is lower.
    const float dot = hx * tx + hz * tz;
    if (near && c.distance < near->max_range) counts[0]++;
    if (cone1 && c.distance < cone1->max_range && dot >= cone1->facing) counts[1]++;
    if (cone2 && c.distance < cone2->max_range && dot > cone2->facing) counts[2]++;
  }
}

int machival_choose_offense(ai_component* ai) {
  living_entity* e = ai->owner;
  if (S.cast_spell >= 0 || boss_teleport_in_progress(ai)) return 5;
  const int early = boss_frame_begin_choice(F, ai);
  if (early >= 0) return early;
  boss_frame_gather(F, e);

  // The target.
  if (!boss_frame_target(F) || !F.retarget.is_valid() || F.retarget.elapsed()) {
    // Mask 0 asks for no particular bit. With no target to be had he may still throw spell 91 at a
    // random hero, at most once per 3 to 5 seconds.
    if (boss_frame_choose(F, 0, false, 15000, 25000) < 0) {
      if (!S.fallback.elapsed()) return 0;
      living_entity* anyone = boss_random_hero();
      if (!anyone) return 0;
      S.fallback.set(boss_random_int(3000, 5000));
      cast(e, 91, anyone, nullptr, 0);
      return 1;
    }
    if (!S.seen) {
      S.seen = true;
      start_spell_timers();
    }
  }
  living_entity* t = boss_frame_target(F);
  if (!t) return 0;

  if (S.teleport.is_valid() && S.teleport.elapsed()) {
    if (machival_teleport_start(e)) {
      S.teleport.set(MACHIVAL_TELEPORT_MS);
      return 5;
    }
    S.teleport.set(MACHIVAL_TELEPORT_RETRY_MS);
  }
  if (S.spell101.is_valid() && S.spell101.elapsed()) {
    const BossCandidate* c = boss_frame_target_candidate(F);
    // The current target is preferred if it is in melee with him; otherwise another such hero
    // becomes the target. If there is none the timer stays elapsed, so the spell is tried again on
    // the next choice.
    if (c && (c->mask & 1)) {
      S.spell101.set(machival_spell_ms());
      cast(e, 101, t, nullptr, 0);
      return 1;
    }
    if (boss_frame_choose(F, 1, false, 15000, 25000) >= 0) {
      S.spell101.set(machival_spell_ms());
      // The target is read again because the choice above has just replaced the one held in t.
      cast(e, 101, boss_frame_target(F), nullptr, 0);
      return 1;
    }
  }
  if (S.spell102.is_valid() && S.spell102.elapsed()) {
    S.spell102.set(machival_spell_ms());
    cast(e, 102, nullptr, &e->pos, e->layer);
    return 1;
  }
  if (S.spell100.is_valid() && S.spell100.elapsed()) {
    S.spell100.set(machival_spell_ms());
    const vector ahead = e->pos + e->orient.forward;
    cast(e, 100, nullptr, &ahead, e->layer);
    return 1;
  }

  int counts[3];
  machival_count_threats(e, t, counts);
  if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0) {
    if (!S.fallback.elapsed()) return 4;
    S.fallback.set(boss_random_int(3000, 5000));
    cast(e, 91, t, nullptr, 0);
    return 1;
  }
  // A hero in a cone weighs five times one in the near area: counts of 3, 1 and 0 give 0.3, 0.5
  // and 0.
  const float w[3] = {0.1f * static_cast<float>(counts[0]), 0.5f * static_cast<float>(counts[1]),
                      0.5f * static_cast<float>(counts[2])};
  const int i = boss_weighted_index(w, 3);
  // Index 1 and 2 are the cone points of the same number; index 0 stands for the near area, which
  // is point 4.
  boss_frame_take(F, point(i == 1 ? 1 : i == 2 ? 2 : 4));
  return 3;
}
