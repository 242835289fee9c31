/*
 * Drives a boss whose stage follows her hit points: first in the saddle, then on foot, and last
 * when she is low or has risen once from defeat. The update callback settles the stage and keeps
 * her seated on her horse. The combat callback picks an attack or a group move, hands it over as a
 * code and a sub-state, and runs that sub-state's step. The attack in hand is held in Current,
 * which the begin and hit callbacks read to know which spell to use, and no new one is chosen
 * until it is cleared. The state is file-wide and outlives a repeated init; only a deinit or a new
 * install makes the next init start afresh.
 */
#include "Engine/ai/boss_phoenix.h"

#include <cmath>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_ride.h"
#include "Engine/ai/boss_table.h"
#include "Engine/ai/boss_tally.h"
#include "Engine/ai/engagement.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/characterinfo/table_words.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"

namespace {

// When the horse's way to the target is planned anew.
GameTimestamp Ride_replan;

constexpr int RING_SPELL = 30;
constexpr int FIRE_SPELL = 26, WALL_SPELL = 29;
constexpr int CANDIDATES = 8;
// Her attack state's flags.
constexpr uint32_t BIG_PENDING = 1, FOLLOW_UP = 2, AIM_CENTRE = 4;

struct State {
  int stage = 1;
  // 0 lets the hit points decide the stage; 1 to 3 hold her in that stage whatever they are.
  int requested = 0;
  bool started = false, done = false;  // the stage-2 change
  bool combat = false;
  bool mounted = false;
  bool rebirth = false, reborn = false;
  // Stays -1 when no rising move could be played; the rebirth then ends on the next update instead
  // of waiting.
  int32_t rebirth_move = -1;
  int32_t mount = -1;
  BossTally tally;
  // The attack choice.
  uint32_t flags = 0;
  // A handle, looked up anew at each use, since the hero may be gone by then.
  int32_t target = -1;
  // How often point 3 was taken against far targets; each time makes the next less likely.
  int repeats = 0;
  int32_t wall = -1;  // the live fire wall's effect
  vector aim;
  // The sub-state think enters when the choice returns 1. Every choice clears it first.
  int group_move = 0;
  // wall_a is valid only while a wall phase runs, and wall_b is the pause before the next one. big
  // spaces out the big attacks, and reposition limits how long a ride may take.
  GameTimestamp retarget, group, reposition, wall_a, wall_b, big;
  // The three stages' rows lie one after another, each BOSS_POINTS_PER_STAGE long.
  BossOffensePoint points[3 * BOSS_POINTS_PER_STAGE] = {};
  BossCandidate candidates[CANDIDATES];
  int candidate_count = 0;
};
State S;
bool First_init = true;
// The copy of the stage that the module publishes. The script hooks change only S.stage, so the
// copy catches up on the next update.
int Stage_view = 1;
// Null means she is free to choose. The module gets the address of this pointer, so it can be
// changed from outside this code as well.
const BossOffensePoint* Current = nullptr;

void riding_anims(living_entity* e) {
  boss_give_gaits(e, boss_anim_named(e, "stage1_stand"), boss_anim_named(e, "stage1_walk"), boss_anim_named(e, "stage1_run"));
}
void foot_anims(living_entity* e) {
  boss_give_gaits(e, boss_anim_named(e, "ready"), boss_anim_named(e, "walk"), boss_anim_named(e, "run"));
  // Not every model need have this animation; if it is missing the entry is left as it is.
  const int lie = boss_anim_named(e, "tripped_liedown");
  if (lie >= 0) e->anim[SA_TRIPPED_LIEDOWN] = lie;
}

// Stage 1 seats her on the horse, any other stage puts her on foot. The gaits are refreshed last,
// after the stage's animations have been given.
void setup(living_entity* e, int stage) {
  if (stage == 1) {
    if (boss_mount_horse(e)) {
      S.mounted = true;
      if (living_entity* m = e->get_mount()) S.mount = m->handle;
    }
    riding_anims(e);
  } else {
    foot_anims(e);
    boss_dismount_and_release(e);
    S.mounted = false;
  }
  S.stage = stage;
  boss_refresh_gaits(e);
}

// Runs over several updates: the first call marks her dead and starts the move, later calls wait
// for its end, and the last one brings her back in stage 3.
void rebirth_step(living_entity* e) {
  if (!S.rebirth) {
    S.rebirth = true;
    // Untargetable while she rises.
    e->state |= ES_DEAD;
    const Move_info* m = e->character ? charinfo_get_move(e->character, MOVE_MISC, 1, false) : nullptr;
    S.rebirth_move = m ? e->play_move(m, 1.0f, false, true, 1) : -1;
    ai_reset_to_idle(&e->ai);
    return;
  }
  if (S.rebirth_move >= 0 && !e->move_finished(S.rebirth_move)) return;
  // Half of her maximum, so 4000 points give 2000. By the ratio alone that would be stage 2, but
  // S.reborn keeps her in stage 3.
  e->hp = 0.5f * static_cast<float>(e->get_max_points(0));
  S.rebirth = false;
  S.reborn = true;
  e->state &= ~ES_DEAD;
  if (S.stage != 3) setup(e, 3);
  S.stage = 3;
}

void update_stage(living_entity* e) {
  // The second test keeps the rebirth going whatever her hit points do meanwhile. Once she is
  // reborn, falling to 0 no longer leads here.
  if ((e->hp <= 0.0f && !S.reborn) || S.rebirth) {
    rebirth_step(e);
    return;
  }
  if (S.requested == 0) {
    const float max_hp = static_cast<float>(e->get_max_points(0));
    // A maximum of 0 counts as full health, which avoids the division.
    const float r = max_hp > 0.0f ? e->hp / max_hp : 1.0f;
    // With 1000 points she is in stage 1 from 660 up, in stage 2 from 300 up and in stage 3 below
    // that. A fall from 700 to 200 between two updates goes straight to stage 3 without the
    // stage-2 change.
    if (r >= 0.3f && !S.reborn) {
      if (r >= 0.66f) {
        if (S.stage != 1) setup(e, 1);
      } else if (S.stage != 2) {
        // Stage 2 waits for a handshake: started makes transition_armed answer 1, and only when
        // transition_done reports change 1 does done let the setup happen. Until then she stays in
        // her old stage.
        if (!S.started) {
          S.started = true;
          S.done = false;
        }
        if (S.done) setup(e, 2);
      }
    } else if (S.stage != 3) {
      setup(e, 3);
    }
    return;
  }
  if (S.requested == S.stage) return;
  // A request outside 1 to 3 is dropped, which gives the stage back to the hit points.
  if (S.requested >= 1 && S.requested <= 3) setup(e, S.requested);
  else S.requested = 0;
}

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  S.mounted = true;
  S.started = S.done = false;
  // A repeated init without a deinit between keeps the fight's progress, such as the rebirth, the
  // target and the timers.
  if (First_init) {
    First_init = false;
    // In these two levels she is held in stage 3 from the start, so the hit points never seat her
    // on a horse.
    const bool no_horse = boss_level_name_is("Shenwu") || boss_level_name_is("Jadetemple");
    S.stage = no_horse ? 3 : 1;
    S.requested = no_horse ? 3 : 0;
    S.combat = false;
    S.rebirth = S.reborn = false;
    S.tally.clear();
    Current = nullptr;
    S.flags = 0;
    S.target = -1;
    S.repeats = 0;
    S.wall = -1;
    S.group_move = 0;
    S.retarget.invalidate();
    S.group.invalidate();
    S.wall_a.invalidate();
    // Set to 0 because the choice tests these two with elapsed() alone, while an invalid wall_a is
    // what says that no wall phase is running.
    S.wall_b.set(0);
    S.big.set(0);
    boss_read_table("phoenix_boss.tbl", 3, S.points);
    // Her shots leave from the bow's "$missile": without it she shoots nothing.
    boss_wield_named(e, "Phoenix Bow");
  }
  if (S.stage == 1) setup(e, 1);
  else setup(e, 3);
  // In the saddle from the start: a level that holds her until her intro
  // runs none of the updates that seat her, and she would sit in the grass
  // beside her horse through it.
  if (S.mounted)
    if (living_entity* m = e->get_mount()) boss_ride_place_on_mount(e, m);
  Stage_view = S.stage;
  return 0;
}

void deinit(ai_component*) { First_init = true; }

void update(ai_component* ai) {
  living_entity* e = ai->owner;
  // The stage comes first because it may seat her or take her off; the mount is looked up only
  // afterwards.
  update_stage(e);
  Stage_view = S.stage;
  living_entity* m = e->get_mount();
  if (m) {
    boss_taunt(m->pos);
    boss_ride_place_on_mount(e, m);
  }
}

void idle(ai_component* ai) {
  // The rebirth sends her to idle, so without the second test she would go back into combat while
  // still rising.
  if (S.combat && !S.rebirth) ai_set_combat(ai);
}

void on_mount(living_entity* e) {
  riding_anims(e);
  if (boss_mount_horse(e))
    if (living_entity* m = e->get_mount()) S.mount = m->handle;
  // The request is set along with the stage; otherwise the next update would choose by hit points
  // and could undo what the script did. on_dismount does the same with stage 3.
  S.stage = S.requested = 1;
  S.mounted = true;
  boss_refresh_gaits(e);
}
void on_dismount(living_entity* e) {
  foot_anims(e);
  S.mounted = false;
  S.stage = S.requested = 3;
  boss_refresh_gaits(e);
}
// The end of a dismount's animation, for her and the other riders.
void unlink_mount(living_entity* e) {
  boss_unlink_mount(e);
  e->state |= ES_COMBAT_READY;
}

// ---- the attack choice ---------------------------------------------------------

// Point n (from 1) of a stage, in the table's order; null where it has none.
const BossOffensePoint* point(int stage, int n) {
  if (stage < 1 || stage > 3 || n < 1 || n > BOSS_POINTS_PER_STAGE) return nullptr;
  // Both numbers count from 1: point 3 of stage 2 lies at index BOSS_POINTS_PER_STAGE + 2.
  const BossOffensePoint* p = &S.points[(stage - 1) * BOSS_POINTS_PER_STAGE + n - 1];
  return p->in_use ? p : nullptr;
}

bool is_candidate(int32_t h) { return boss_candidate_index(S.candidates, S.candidate_count, h) >= 0; }

// The damage-weighted choice over every candidate or the far ones only;
// the chosen one becomes the target with the retarget time given.
bool choose_target(uint32_t mask, int lo, int hi) {
  const int32_t h = boss_choose_target(S.candidates, S.candidate_count, S.tally, S.target, false, mask);
  // A failed choice leaves the old target and its timer untouched, so a caller can try again with
  // a wider mask.
  if (h < 0) return false;
  S.target = h;
  S.retarget.set(boss_random_int(lo, hi));
  return true;
}

int take(const BossOffensePoint* p, int sub_state, ai_component* ai) {
  Current = p;
  // A sub-state of 0 keeps the current one. The returned 3 makes think engage the target.
  if (sub_state) ai->sub_state = sub_state;
  return 3;
}

int group(int move) {
  S.group_move = move;
  return 1;
}

// Bit 1 marks a target out of close reach, and it is the only bit used for her.
void classify(living_entity*, BossCandidate* c) {
  if (phoenix_target_far(c->distance)) c->mask |= 1;
}

// The order of the tests is the order of precedence: a new target, the big attack's two later
// steps, a running wall phase, a far target, and then close combat. target_mask must belong to
// S.target.
int choose_stage_2_3(ai_component* ai, int stage, int n, uint32_t target_mask) {
  const bool three = stage == 3;
  if (S.retarget.elapsed()) {
    if (S.wall_a.is_valid() && !S.wall_a.elapsed()) {
      // During a wall phase she prefers a far target and changes it every 3 to 5 seconds, but
      // takes any if none is far.
      if (!choose_target(1, 3000, 5000)) choose_target(0, 3000, 5000);
    } else {
      bool done = false;
      // With no one attacking her she turns to a far target, always in stage 2 and three times in
      // ten in stage 3.
      if (n == 0 && (!three || frand() < 0.3f)) done = choose_target(1, 5000, 10000);
      if (!done) choose_target(0, 20000, 30000);
    }
    // The target may just have changed, so the mask handed in could belong to the previous one.
    const int i = boss_candidate_index(S.candidates, S.candidate_count, S.target);
    target_mask = i >= 0 ? S.candidates[i].mask : 0;
  }
  if (three && (S.flags & BIG_PENDING)) {
    // The big attack takes three choices: the attack sets BIG_PENDING, the next choice swaps it
    // for FOLLOW_UP and asks for a ride, and the one after that strikes with point 7.
    S.flags = (S.flags & ~BIG_PENDING) | FOLLOW_UP;
    return group(32);
  }
  if (three && (S.flags & FOLLOW_UP)) {
    S.flags &= ~FOLLOW_UP;
    S.retarget.set(0);
    return take(point(3, 7), 0, ai);
  }
  // While the phase lasts each choice gives point 5. When its time is up, move 59 closes it and
  // starts the pause.
  if (S.wall_a.is_valid()) {
    if (!S.wall_a.elapsed()) return take(point(stage, 5), 0, ai);
    Current = point(stage, 4);
    return group(59);
  }
  if (target_mask & 1) {
    // With a wall standing the chance is -1, which no roll falls below, so point 3 is left out
    // until the effect is gone.
    const float p = S.wall >= 0 ? -1.0f : phoenix_repeat_chance(S.repeats);
    if (frand() < p) {
      S.repeats++;
      return take(point(stage, 3), 0, ai);
    }
    return take(point(stage, 1), 16, ai);
  }
  if (!three) {
    S.repeats = 0;
    // In stage 2 a wall phase opens on a roll of 0.3 once the pause is over; in stage 3 it opens
    // without a roll.
    if (S.wall_b.elapsed() && frand() < 0.3f) {
      Current = point(2, 4);
      return group(58);
    }
    return take(point(2, 2), 22, ai);
  }
  if (S.big.elapsed() && (n >= 2 || frand() < 0.05f)) {
    // She aims at the spot where she stands; the ride that follows may move the aim to the heroes'
    // centre.
    S.aim = ai->owner->pos;
    S.flags |= BIG_PENDING;
    S.big.set(50000);
    return take(point(3, 6), 0, ai);
  }
  if (S.wall_b.elapsed()) {
    Current = point(3, 4);
    return group(58);
  }
  return take(point(3, 2), 22, ai);
}

// 0 no target, 1 a group move (S.group_move), 3 an attack chosen, 5 busy.
int choose_offense(ai_component* ai) {
  living_entity* boss = ai->owner;
  S.group_move = 0;
  if (!S.combat) return 0;
  // Only between blows: one already under way is left to finish even if its target has fallen.
  if (Current && boss->combat.phase == CP_IDLE) {
    // An attack taken up on a hero who has fallen since, before it was
    // struck (her fire or her ring brought him down), is given up: held,
    // only the end of a blow let it go, and she stood over the fallen one
    // for good while the others went unanswered.
    const living_entity* t = entity_from_handle(S.target);
    if (!t || (t->state & ES_DEAD) || !(t->hp > 0.0f)) Current = nullptr;
  }
  if (Current || ai->sub_state == 32) return 5;
  // The effect ends by itself, so its id is dropped once it can't be found; otherwise point 3
  // would stay barred.
  if (S.wall >= 0 && !fx_get(S.wall)) S.wall = -1;
  const int n = ai_count_attackers(ai);
  S.candidate_count = boss_gather_targets(boss, S.candidates, CANDIDATES, &S.tally);
  if (S.candidate_count == 0) return 0;
  if (!S.retarget.is_valid()) S.retarget.set(boss_random_int(20000, 30000));
  if (!S.group.is_valid()) S.group.set(boss_random_int(5000, 10000));
  if (!is_candidate(S.target) && !choose_target(0, 20000, 30000)) return 0;
  // The target was just confirmed or chosen among the candidates, so the index can't be -1 here.
  uint32_t mask = S.candidates[boss_candidate_index(S.candidates, S.candidate_count, S.target)].mask;
  if (S.stage == 1) {
    if (S.flags & BIG_PENDING) {
      // The same three steps as in stage 3, but here the last strike is point 3 of stage 1.
      S.flags = (S.flags & ~BIG_PENDING) | FOLLOW_UP;
      return group(32);
    }
    if (S.flags & FOLLOW_UP) {
      living_entity* t = entity_from_handle(S.target);
      // Halfway between her and the target at her own height: with her at x 0 and the target at x
      // 10, the aim is at 5.
      if (t) S.aim = vector((boss->pos.x + t->pos.x) * 0.5f, boss->pos.y, (boss->pos.z + t->pos.z) * 0.5f);
      S.flags &= ~FOLLOW_UP;
      S.retarget.set(0);
      return take(point(1, 3), 0, ai);
    }
    if (S.retarget.elapsed()) choose_target(0, 20000, 30000);
    if (S.big.elapsed() && (n >= 2 || frand() < 0.05f)) {
      S.flags |= BIG_PENDING;
      S.big.set(50000);
      return take(point(1, 2), 0, ai);
    }
    return take(point(1, 1), 16, ai);
  }
  const int r = choose_stage_2_3(ai, S.stage, n, mask);
  // A target that isn't among the candidates turns any result into 0, which sends her to idle.
  return is_candidate(S.target) ? r : 0;
}

// A random walkable point 8-20 away, or with the follow-up of her big
// attack in stage 3 a point 4.5 beyond the centre of the heroes standing,
// at which she aims.
bool reposition(ai_component* ai) {
  living_entity* boss = ai->owner;
  vector goal;
  bool found = false;
  if (S.stage == 3 && (S.flags & FOLLOW_UP)) {
    vector c(0, 0, 0);
    int k = 0;
    for (int i = 0; i < S.candidate_count; i++) {
      const living_entity* h = S.candidates[i].entity;
      // Heroes lying disabled don't count, so they neither pull the centre toward them nor enter
      // the divisor.
      if (!h || (h->ai.state == AI_STATE_DISABLED && h->ai.sub_state == AI_SUB_DOWN)) continue;
      c = c + h->pos;
      k++;
    }
    if (k > 0) {
      c = vector(c.x / k, c.y / k, c.z / k);
      float dx = c.x - boss->pos.x, dz = c.z - boss->pos.z;
      const float len = std::sqrt(dx * dx + dz * dz);
      if (len > 0.0f) dx /= len, dz /= len;
      // With her at z 0 and the centre at z 10, the goal is z 14.5, so she passes through the
      // heroes and ends up on their far side.
      goal = vector(c.x + dx * 4.5f, c.y, c.z + dz * 4.5f);
      S.aim = c;
      S.flags |= AIM_CENTRE;
      // The walkable test is optional; where none is installed every goal is accepted.
      found = !entity_world().point_walkable || entity_world().point_walkable(goal, boss->layer);
    }
  }
  // Up to eight random spots are tried, and none if the spot behind the heroes was good. The
  // direction is a full turn in radians.
  for (int i = 0; i < 8 && !found; i++) {
    const float h = frand() * 6.2831853f, r = frand_range(8.0f, 20.0f);
    goal = vector(boss->pos.x + std::sin(h) * r, boss->pos.y, boss->pos.z + std::cos(h) * r);
    found = !entity_world().point_walkable || entity_world().point_walkable(goal, boss->layer);
  }
  // From the saddle the horse is the one that moves.
  if (!found || !boss_ride_plan(boss, goal)) {
    S.group.set(500);
    return false;
  }
  // A ride that hasn't arrived after 5 seconds is broken off in think.
  S.reposition.set(5000);
  return true;
}

void think(ai_component* ai) {
  // No choice is made while she rises, so nothing is engaged or struck before the rebirth is over.
  if (S.rebirth) return;
  living_entity* boss = ai->owner;
  const int r = choose_offense(ai);
  if (r == 0) {
    ai_reset_to_idle(ai);
    return;
  }
  if (r == 1) {
    if (S.group_move == 32) {
      // If no way is found she keeps her former sub-state; the next choice can then go straight on
      // to the follow-up.
      if (reposition(ai)) {
        S.group.set(boss_random_int(15000, 25000));
        ai->sub_state = 32;
      }
    } else {
      ai->sub_state = S.group_move;
    }
  }
  ai->target = S.target;
  ai->flags |= 16u;
  boss->combat.target = S.target;
  // Only a new attack engages; code 5 merely refreshes the target handles and lets the current
  // step go on.
  if (r == 3) ai_engage(ai, S.target);
  switch (ai->sub_state) {
    case AI_SUB_MELEE: ai_combat_melee(ai); break;
    case AI_SUB_CAST: ai_combat_cast(ai); break;
    case AI_SUB_APPROACH_SLOT:
    case AI_SUB_APPROACH_RANGE: boss_ride_approach(ai, &Ride_replan); break;
    case 14: boss_ride_stance(ai); break;
    case 32:
      // Arrival and running out of time end alike: the horse is stopped and she returns to
      // approaching.
      if (!boss_ride_step(boss) || S.reposition.elapsed()) {
        boss_ride_stop(boss);
        S.group.set(boss_random_int(5000, 10000));
        ai->sub_state = AI_SUB_APPROACH_SLOT;
      }
      break;
    case 58:
    case 59:
      // Moves 58 and 59 take no time of their own: they set the timers in this very pass and go
      // back to melee. Move 58 opens a phase of 20 seconds, 59 closes it and starts a pause of 10.
      Current = nullptr;
      if (ai->sub_state == 58) {
        S.wall_a.set(20000);
      } else {
        S.wall_b.set(10000);
        S.wall_a.invalidate();
      }
      // Forces a new target at the next choice, which prefers far ones if the phase has just
      // opened.
      S.retarget.set(0);
      ai->sub_state = AI_SUB_MELEE;
      break;
    default: break;
  }
}

// Only the first point of a stage counts. Current is tested first because point() gives null for
// an empty place, and two nulls would compare equal. The range is written only when the answer is
// 1.
int wants_spell(living_entity*, float* range) {
  for (int stage = 1; stage <= 3; stage++)
    if (Current && Current == point(stage, 1)) {
      *range = Current->max_range;
      return 1;
    }
  return 0;
}

bool attack_begin(living_entity* e, int) {
  // Without an attack or a spell in its row nothing is cast, and the caller is told so by false.
  if (!Current || Current->spell < 0) return false;
  // The wall's target point is her aim point, which the hit lays it to.
  e->cast_spell(Current->spell, 0);
  return true;
}

void attack_hit(living_entity* boss, living_entity* target) {
  if (!Current) return;
  switch (Current->spell) {
    case FIRE_SPELL:
      if (target) boss_spell_hit(boss, FIRE_SPELL, target);
      break;
    case WALL_SPELL: {
      // Laid along the ground from her toward the aim point.
      float dx = S.aim.x - boss->pos.x, dz = S.aim.z - boss->pos.z;
      const float len = std::sqrt(dx * dx + dz * dz);
      // An aim on her own position gives no direction, so the wall then runs the way she faces.
      if (len <= 0.0f) dx = boss->orient.forward.x, dz = boss->orient.forward.z;
      else dx /= len, dz /= len;
      // The right vector is the forward one turned a quarter about the vertical: forward (0, 0, 1)
      // gives right (1, 0, 0).
      const vector f(dx, 0.0f, dz), up(0, 1, 0), right(dz, 0.0f, -dx);
      // The effect is remembered so that the choice knows a wall is standing and leaves out point
      // 3.
      S.wall = spell_create_wall(boss, boss->pos, Spells[WALL_SPELL].target_radius, matrix(right, up, f));
      BossSpellUse use;
      use.caster = boss->handle;
      use.spell = WALL_SPELL;
      use.at_point = true;
      use.point = S.aim;
      boss_observe_spell(use);
      break;
    }
    case RING_SPELL: phoenix_ring(boss); break;
    default: break;
  }
}

int transition_armed() { return S.started && !S.done ? 1 : 0; }
// Only change 1 is hers, and it counts only once it was armed; a report that comes too early is
// ignored.
void transition_done(int change) {
  if (change == 1 && S.started) S.done = true;
}
void start_fight(living_entity*) { S.combat = true; }
void set_stage(int stage) {
  // 0 is allowed and hands the stage back to the hit points.
  if (stage >= 0 && stage <= 3) S.requested = stage;
}
// A saved stage: past the first, her dismount has played; in the last with
// the hit points of her second she has risen once already (where the
// level holds her in it from the start, the rebirth is taken to be still
// to come).
void restore_stage(living_entity* e, int stage) {
  if (stage < 1 || stage > 3) return;
  const float max_hp = static_cast<float>(e->get_max_points(0));
  const float r = max_hp > 0.0f ? e->hp / max_hp : 1.0f;
  // With both set, update_stage doesn't ask for the dismount a second time.
  if (stage >= 2) S.started = S.done = true;
  // By hit points alone stage 3 begins below 0.3, so a higher ratio there means she has already
  // risen, unless the stage was requested.
  if (stage == 3 && r >= 0.3f && S.requested != 3) S.reborn = true;
  // At this ratio update_stage would put her back into stage 1, so the saved stage is held by a
  // request.
  if (stage == 2 && r >= 0.66f) S.requested = 2;
  if (stage != S.stage) setup(e, stage);
  Stage_view = S.stage;
}
// Not beaten while her one rebirth is still to come or under way.
bool beaten(const living_entity* e) { return e->hp <= 0.0f && S.reborn && !S.rebirth; }

ConsoleCommand cc_phoenix_stage("phoenix_stage", "Set phoenix rider's current combat stage", [] {
  console_get_arg(ARG_INT | ARG_NONE);
  // A missing, non-integer or out-of-range argument changes nothing.
  if (Console_run && (Console_arg.type & ARG_INT) && Console_arg.int_value >= 0 && Console_arg.int_value <= 3)
    S.requested = Console_arg.int_value;
});
ConsoleCommand cc_phoenix_unlink("phoenix_unlink", "Unlinks phoenix to mount", [] {
  if (!Console_run) return;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
    if (boss_type_id(e) == BOSS_PHOENIX_RIDER && !(e->state & ES_DEAD)) {
      unlink_mount(e);
      S.mounted = false;
      return;
    }
});
ConsoleCommand cc_phoenix_solo("phoenix_solo", "Set phoenix without horse\n", [] {
  if (Console_run)
    if (living_entity* e = phoenix_find_entity()) phoenix_set_solo(e);
});
ConsoleCommand cc_phoenix_combat("phoenix_combat", "Sets phoenix rider in combat state", [] {
  if (Console_run) S.combat = true;
});

}  // namespace

// The module keeps pointers to the static state, so its readers see changes at once. The stage is
// the exception: it goes through Stage_view, and the last line makes the next init start afresh.
void boss_phoenix_install() {
  BossModule m;
  m.init = init;
  m.deinit = deinit;
  m.update = update;
  m.idle = idle;
  m.combat = think;
  m.attack_begin = attack_begin;
  m.attack_hit = attack_hit;
  m.wants_spell = wants_spell;
  m.classify_target = classify;
  m.script_hook_27 = on_mount;
  m.script_hook_28 = on_dismount;
  m.anim_hook_b = unlink_mount;
  m.tally = &S.tally;
  m.stage = &Stage_view;
  m.current_offense = &Current;
  m.set_stage = set_stage;
  m.restore_stage = restore_stage;
  m.once_done = &S.reborn;
  m.transition_armed = transition_armed;
  m.transition_done = transition_done;
  m.start_fight = start_fight;
  m.set_solo = phoenix_set_solo;
  m.beaten = beaten;
  boss_register_module(BOSS_PHOENIX_RIDER, m);
  First_init = true;
}

int phoenix_stage() { return S.stage; }
int phoenix_requested_stage() { return S.requested; }
bool phoenix_reborn() { return S.reborn; }
bool phoenix_rebirth_under_way() { return S.rebirth; }
bool phoenix_combat_started() { return S.combat; }
bool phoenix_transition_started() { return S.started; }

int phoenix_choose_offense(ai_component* ai) { return choose_offense(ai); }
int phoenix_group_move() { return S.group_move; }
const BossOffensePoint* phoenix_offense() { return Current; }
// Sets the attack without any choice or engagement; null frees her to choose again.
void phoenix_set_offense(const BossOffensePoint* p) { Current = p; }
const BossOffensePoint* phoenix_point(int stage, int n) { return point(stage, n); }
int32_t phoenix_target() { return S.target; }
uint32_t phoenix_flags() { return S.flags; }
int phoenix_repeats() { return S.repeats; }
vector phoenix_aim() { return S.aim; }
void phoenix_run_think(ai_component* ai) { think(ai); }
// These point at the live timers, so setting one changes the fight itself.
PhoenixTimers phoenix_timers() { return {&S.retarget, &S.group, &S.wall_a, &S.wall_b, &S.big}; }

bool phoenix_target_far(float distance) { return distance > 2.5f; }

// Falls with each use: 0.3 for none, 0.24 after one, 0.2 after two and 0.15 after four.
float phoenix_repeat_chance(int repeats) { return 0.3f / (0.25f * static_cast<float>(repeats) + 1.0f); }

// Hits and stuns for 5 to 10 seconds each living player within the spell's radius, edge included
// and height ignored. Returns how many were struck, 0 for a null boss.
int phoenix_ring(living_entity* boss) {
  if (!boss) return 0;
  const float radius = Spells[RING_SPELL].target_radius;
  int struck = 0;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    if (e->type != OBJ_PLAYER || (e->state & ES_DEAD)) continue;
    const float dx = e->pos.x - boss->pos.x, dz = e->pos.z - boss->pos.z;
    if (dx * dx + dz * dz > radius * radius) continue;
    boss_spell_hit(boss, RING_SPELL, e);
    ai_stun(&e->ai, boss_random_int(5000, 10000));
    struck++;
  }
  return struck;
}

// The search runs to the end of the list, so with several living ones the last is returned; null
// if there is none.
living_entity* phoenix_find_entity() {
  living_entity* found = nullptr;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
    if (boss_type_id(e) == BOSS_PHOENIX_RIDER && !(e->state & ES_DEAD)) found = e;
  return found;
}

void phoenix_set_solo(living_entity* e) {
  if (!e) return;
  boss_remove_mount(e);
  S.mounted = false;
  e->state |= ES_COMBAT_READY;
  foot_anims(e);
  boss_refresh_gaits(e);
  S.combat = true;
  // The request pins stage 3, so her hit points can't seat her on a horse again. Stage_view is
  // written here too because readers may look before the next update.
  S.stage = S.requested = 3;
  Stage_view = 3;
}
