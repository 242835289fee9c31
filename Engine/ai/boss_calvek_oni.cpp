/*
 * Drives a boss whose attacks are points of an offense table. Each think calls calvek_oni_decide,
 * which picks a target and stores a table point in F.current; a new point is then engaged, and the
 * melee or approach step carries it on in later thinks. The begin and hit hooks look at the same
 * F.current to turn the sweep into a blow on everyone collected nearby.
 */
#include "Engine/ai/boss_calvek_oni.h"

#include "Engine/Objects/combat.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/engagement.h"
#include "Engine/characterinfo/characterinfo.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"

namespace {

constexpr int SWEEP_POINT = 4, SPECIAL_POINT = 2, PUSH_POINT = 3;

CalvekOniState S;
BossFrame& F = S.frame;

// Point n (counted from 0) of his one stage.
const BossOffensePoint* point(int n) { return boss_frame_point(F, 1, n + 1); }

// The reverse of point: the place of F.current counted from 0, or -1 when it has none in the
// table.
int pending_index() {
  int stage = 0, n = 0;
  return boss_frame_point_place(F, F.current, &stage, &n) ? n - 1 : -1;
}

int init(ai_component* ai) {
  boss_frame_reset(F);
  F.combat = true;  // he fights as soon as he is idle
  S.sweep.set(CALVEK_ONI_SWEEP_MS);
  S.switch_timer.set(CALVEK_ONI_SWITCH_MS);
  S.previous = -1;
  boss_frame_find_tags(F, ai->owner);
  boss_frame_read_table(F, "calvek_oni_boss.tbl");
  return 0;
}

void idle(ai_component* ai) { boss_frame_idle(F, ai); }

void think(ai_component* ai) {
  living_entity* e = ai->owner;
  const int r = calvek_oni_decide(ai);
  if (r == 0) {
    ai_reset_to_idle(ai);
    return;
  }
  living_entity* t = boss_frame_target(F);
  e->combat.target = F.target;
  if (!t) {
    ai_reset_to_idle(ai);
    return;
  }
  ai->target = t->handle;
  // Only a newly taken point is engaged; an answer of 5 leaves the running attack to the steps
  // below.
  if (r == 3) ai_engage(ai, t->handle);
  switch (ai->sub_state) {
    case AI_SUB_MELEE: ai_combat_melee(ai); break;
    case AI_SUB_APPROACH_SLOT:
    case AI_SUB_APPROACH_RANGE: ai_combat_approach(ai); break;
    default: break;
  }
}

// Bit 0x04 marks heroes inside the cone of the special point, and calvek_oni_decide asks for that
// bit when it looks for a target to switch to. Without the point or its tag nobody gets it.
void classify_boss(living_entity* boss, BossCandidate* c) {
  const living_entity* h = c->entity;
  const bool exchanging = ai_is_combat_sub_15_31_63(&h->ai);
  if (!(h->character && (h->character->flags & 16)) && exchanging) c->mask |= 0x01;
  if ((exchanging || ai_is_combat_sub22(&h->ai)) && h->ai.target == boss->handle) c->mask |= 0x02;
  const BossOffensePoint* p = point(SPECIAL_POINT);
  const BossOffenseTag* tag = boss_frame_tag_of(F, p);
  if (p && tag && boss_frame_in_cone(*tag, *p, h->pos)) c->mask |= 0x04;
}

// The null test matters: if the table lacks the push point, point returns null and would equal an
// empty F.current.
bool pushed_followup() { return F.current && F.current == point(PUSH_POINT); }

// Collects those within the sweep's reach; the range is passed squared, so a reach of 6 goes in as
// 36. offense_hit later strikes this collection.
bool offense_begin(combat_state* cs) {
  if (pending_index() != SWEEP_POINT || !F.current) return false;
  const float r = F.current->max_range;
  return boss_frame_collect_near(F, cs, r * r);
}

bool offense_hit(combat_state* cs) {
  if (pending_index() != SWEEP_POINT) return false;
  // Developers and the end-to-end runs tell his sweep's blows by this line.
  console_printf("Calvek Oni sweeps %d within reach\n", F.area_count);
  boss_frame_area_hit(F, cs);
  return true;
}

}  // namespace

void boss_calvek_oni_install() {
  BossModule m;
  m.init = init;
  m.idle = idle;
  m.combat = think;
  m.classify_target = classify_boss;
  m.pushed_followup = pushed_followup;
  m.offense_begin = offense_begin;
  m.offense_hit = offense_hit;
  m.tally = &F.tally;
  // The address of the pointer is handed over, so whoever reads it sees the point taken at that
  // time.
  m.current_offense = &F.current;
  // One stage: a save keeps it as the others' do.
  m.stage = &F.stage;
  m.restore_stage = [](living_entity* e, int stage) { boss_frame_restore_stage(F, e, stage); };
  boss_register_module(BOSS_CALVEK_ONI, m);
  boss_frame_reset(F);
}

CalvekOniState& calvek_oni_state() { return S; }

// Three draws in ten give point 1, three give point 3 and four give point 0; 0.45 gives 3. Points
// 2 and 4 are left to the special and the sweep.
int calvek_oni_point_for(float r) { return r < 0.3f ? 1 : r < 0.6f ? 3 : 0; }

int calvek_oni_decide(ai_component* ai) {
  living_entity* e = ai->owner;
  if (!boss_frame_target(F)) {
    F.target = -1;
    F.current = nullptr;
  }
  // A phase left standing after its move has ended would keep him from deciding again, so it is
  // put back to idle first.
  if (!boss_frame_move_playing(e) && e->combat.phase != CP_IDLE) e->combat.phase = CP_IDLE;
  if (e->combat.phase != CP_IDLE) return F.current ? 5 : 0;
  if (F.current) return 5;
  boss_frame_gather(F, e);
  const int attackers = ai_count_attackers(ai);
  // The timer stays elapsed until a second attacker comes, so the sweep is then ready at once.
  if (S.sweep.elapsed() && attackers > 1) {
    boss_frame_take(F, point(SWEEP_POINT));
    S.sweep.set(CALVEK_ONI_SWEEP_MS);
    return 3;
  }
  if (S.switch_timer.elapsed()) {
    const int32_t was = F.target;
    const GameTimestamp retarget = F.retarget;
    const int32_t found = boss_choose_target(F.candidates, F.candidate_count, F.tally, F.target, false, 0x04);
    if (found >= 0 && frand() < 0.3f) {
      // The old target is kept so that the next ordinary decision can return to it if the retarget
      // timer is still running. The switch lasts for the one special attack.
      S.previous = was;
      F.target = found;
      boss_frame_take(F, point(SPECIAL_POINT));
      return 3;
    }
    F.retarget = retarget;
  }
  if (F.target >= 0 && F.retarget.is_valid() && !F.retarget.elapsed()) {
    if (S.previous >= 0) {
      F.target = S.previous;
      S.previous = -1;
    }
  } else if (boss_frame_choose(F, 0, false, 10000, 20000) < 0) {
    return 0;
  }
  boss_frame_take(F, point(calvek_oni_point_for(frand())));
  return 3;
}
