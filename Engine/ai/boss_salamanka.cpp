/*
 * Runs a three-stage boss fight from one shared state, S. update calls salamanka_check_stage,
 * which moves the stage on by hit points and sets the boss at that stage's place; think, once
 * combat has been started, lets salamanka_decide pick a target and an offense point that reaches
 * it. The attack callbacks then read that point from S.frame.current. A change of stage takes a
 * handshake: the check arms it, transition_armed reports it, transition_done answers, and only a
 * later check enters the new stage.
 */
#include "Engine/ai/boss_salamanka.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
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

constexpr int SPELL_56 = 56;
constexpr int32_t SPELL_56_MS = 5000;
constexpr int MAX_CANDIDATES = 5;

SalamankaState S;

// Attack positions attackers may take, by stage.
constexpr uint8_t USABLE[3][8] = {
    {1, 1, 1, 1, 1, 0, 1, 0},
    {1, 0, 1, 1, 0, 1, 0, 1},
    {1, 0, 1, 0, 0, 1, 1, 1},
};

const char* const WALKS[3] = {"walk", "walk2", "walk3"};
const char* const PLACES[3] = {"$boss1", "$boss2", "$boss3"};

// One walk move fills all eight walk and run slots, the hurt ones included, so each stage has a
// single gait. A missing move or navpoint leaves the old animation or position as it was.
void place_for_stage(living_entity* e, int stage) {
  if (!e || stage < 1 || stage > 3) return;
  if (e->character) {
    const int walk = charinfo_find_move_by_name(e->character, WALKS[stage - 1]);
    if (walk >= 0) {
      for (int slot : {SA_NORM_WALK, SA_NORM_RUN, SA_WALK, SA_RUN, SA_NORM_WALK_HURT, SA_NORM_RUN_HURT, SA_WALK_HURT,
                       SA_RUN_HURT})
        e->anim[slot] = walk;
    }
  }
  const EntityWorldHooks& w = entity_world();
  vector pos;
  float heading = 0.0f;
  int layer = 0;
  if (w.navpoint && w.navpoint(PLACES[stage - 1], &pos, &heading, &layer)) e->place_at_navpoint(pos, heading, layer);
}

const BossOffensePoint* pending() { return S.frame.current; }

// Height is left out, so a target above or below the boss is measured as if on his level.
float ground_distance(const vector& a, const vector& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  return std::sqrt(dx * dx + dz * dz);
}

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  S.forced = 0;
  S.armed[0] = S.armed[1] = S.done[0] = S.done[1] = 0;
  S.chosen = -1;
  boss_frame_reset(S.frame);
  S.frame.stage = 1;
  // A zero-length timer, so spell 56 may be chosen from the first decision on.
  S.spell56.set(0);
  place_for_stage(e, 1);
  boss_frame_find_tags(S.frame, e);
  boss_frame_read_table(S.frame, "gsal_boss.tbl");
  S.variations[0] = 167;
  S.variations[1] = 172;
  S.variations[2] = 175;
  S.missile_bone = e->instance ? e->instance->find_bone("$missile") : -1;
  e->state |= ES_COMBAT_READY;
  return 0;
}

void update(ai_component* ai) { salamanka_check_stage(ai->owner); }

// Answer 4 ends the frame with the old target untouched, and 5 goes on with the target already
// held. Only 2 and 3 bring a new choice, copied into both the AI and the combat state so that the
// two agree.
void think(ai_component* ai) {
  living_entity* e = ai->owner;
  if (!S.frame.combat) return;
  const int r = salamanka_decide(e);
  if (r == 4) return;
  if (r == 2 || r == 3) {
    if (S.chosen != ai->target) {
      ai->target = S.chosen;
      e->combat.target = S.chosen;
    }
  }
  // He fights from his place: the approach sub-state is turned into melee at once, so he never
  // walks after a target.
  if (ai->sub_state == 22) ai_set_state(ai, AI_STATE_COMBAT, 15);
  if (ai->sub_state != 15) return;
  if (e->character) ai->preferred_range = e->character->attack_radius;
  game_object* o = obj_living_entity_from_handle(ai->target);
  if (!o) {
    ai_reset_to_idle(ai);
    return;
  }
  living_entity* t = static_cast<living_entity*>(o);
  ai_engage(ai, t->handle);
  ai_alert_guards(&t->ai, e);
  ai_combat_melee(ai);
}

// The pending point names its own variation; the three numbers set in init serve only when no
// point is pending.
int variation(ai_component*) {
  if (pending()) return pending()->variation;
  const int s = S.frame.stage;
  return s >= 1 && s <= 3 ? S.variations[s - 1] : -1;
}

bool attack_begin(living_entity*, int) { return pending() && pending()->spell >= 0; }

void attack_hit(living_entity* boss, living_entity* target) {
  const BossOffensePoint* p = pending();
  if (!p || p->spell < 0 || !target) return;
  // The spell leaves from the mouth's tag ("$missile"), the boss's own
  // cast effect carrying its missile there.
  boss_cast_spell(boss, p->spell, target, nullptr);
  // The wait runs from the hit, not from the choice, so an attack cut short before it lands does
  // not use up the spell.
  if (p->spell == SPELL_56) S.spell56.set(SPELL_56_MS);
}

// Measured from the point's tag, not the body, with one unit of slack over the limit used in
// choosing. A point with max_range 6 is chosen below 6 but still reaches a target that has drawn
// back to just under 7.
bool in_attack_range(living_entity* boss, living_entity* target) {
  const BossOffensePoint* p = pending();
  if (!p) return boss_in_range_default(boss, target, nullptr);
  const BossOffenseTag* tag = boss_frame_tag_of(S.frame, p);
  const vector from = tag ? tag->pos : boss->pos;
  return p->max_range + 1.0f > ground_distance(from, target->pos);
}

bool pushed() { return pending() && (pending()->flags & BOP_PUSH); }
bool tripped() { return pending() && (pending()->flags & BOP_TRIP); }
bool allows_move(int move) { return salamanka_position_usable(S.frame.stage, move); }
void start_fight(living_entity*) { S.frame.combat = true; }
void set_stage(int stage) {
  // A forced stage holds until init clears it, and while it holds the hit points no longer move
  // the stage.
  if (stage >= 1 && stage <= 3) S.forced = stage;
}
// A saved stage: the changes that led to it have played, and the next
// one is still to come.
void restore_stage(living_entity*, int stage) {
  if (stage < 1 || stage > 3 || S.forced != 0) return;
  S.frame.stage = stage;
  // Stage 3 marks both changes armed and done, stage 2 only the first, stage 1 neither. A change
  // left unmarked can still be armed later by the hit points.
  for (int change = 0; change < 2; change++) S.armed[change] = S.done[change] = change + 1 < stage ? 1 : 0;
}
// Arming is not undone when a change is finished, so a change is waiting only while armed and not
// yet done.
int transition_armed() {
  if (S.armed[1] && !S.done[1]) return 2;
  if (S.armed[0] && !S.done[0]) return 1;
  return 0;
}
void transition_done(int change) {
  if (change == 1 || change == 2) S.done[change - 1] = 1;
}

ConsoleCommand cc_gsal_combat("gsal_combat", "Sets gsal in combat state", [] {
  if (!Console_run) return;
  S.frame.combat = true;
  console_printf("Setting gsal's ai state to combat\n");
});

ConsoleCommand cc_gs_stage("gs_stage", "Set Giant salamanka's current combat stage", [] {
  console_get_arg(ARG_INT | ARG_NONE);
  if (!Console_run) return;
  if ((Console_arg.type & ARG_INT) && Console_arg.int_value >= 1 && Console_arg.int_value <= 3)
    S.forced = Console_arg.int_value;
});

}  // namespace

SalamankaState& salamanka_state() { return S; }

// The more a hero has tallied, the less likely he is to be picked, recent tally counting three
// times: recent 0.5 and lingering 1 give 5 - 2.5 = 2.5, against 5 for one with no tally.
float salamanka_candidate_weight(float recent, float lingering) { return 5.0f - (3.0f * recent + lingering); }

// The facing value is the least cosine allowed between the tag's direction and the target, on the
// ground plane. For a tag at the origin facing z, a target at (3, 0, 4) is 5 away with cosine 0.8:
// it passes a facing of 0.7 with a range of 2 to 6, but fails a facing of 0.9. A target right on
// the tag is refused, which also avoids dividing by zero.
bool salamanka_point_eligible(const BossOffenseTag& tag, const BossOffensePoint& p, const vector& at) {
  const float ox = at.x - tag.pos.x, oz = at.z - tag.pos.z;
  const float d = std::sqrt(ox * ox + oz * oz);
  const float dl = std::sqrt(tag.dir.x * tag.dir.x + tag.dir.z * tag.dir.z);
  if (!(d > 0.0f) || !(dl > 0.0f)) return false;
  const float cosine = (ox * tag.dir.x + oz * tag.dir.z) / (d * dl);
  return cosine > p.facing && d < p.max_range && d > p.min_range;
}

// The move is the column of the table: in stage 1 positions 5 and 7 are closed, in stage 2
// positions 1, 4 and 6.
bool salamanka_position_usable(int stage, int move) {
  if (stage < 1 || stage > 3 || move < 0 || move > 7) return false;
  return USABLE[stage - 1][move] != 0;
}

// Returns the stage entered by this call, or 0. With 900 maximum points, falling below about 600
// arms the first change and below about 300 the second, the latter only once stage 2 is reached.
// Arming and entering never happen in the same call, which gives the transition time to play.
int salamanka_check_stage(living_entity* e) {
  int entered = 0;
  if (S.forced != 0) {
    // Only 1 to 3 are ever held (gs_stage refuses the rest).
    if (S.forced != S.frame.stage) {
      S.frame.stage = S.forced;
      place_for_stage(e, S.frame.stage);
      entered = S.frame.stage;
    }
  } else {
    const float max = static_cast<float>(e->get_max_points(0));
    // Without maximum points he counts as unhurt, so no change is armed.
    const float h = max > 0.0f ? e->hp / max : 1.0f;
    if (h < 0.3333f && S.frame.stage == 2) {
      if (!S.armed[1]) {
        S.armed[1] = 1;
        S.done[1] = 0;
      } else if (S.done[1]) {
        S.frame.stage = 3;
        place_for_stage(e, 3);
        entered = 3;
      }
    } else if (h < 0.6667f && S.frame.stage == 1) {
      // Below a third while still in stage 1 the first change comes first.
      if (!S.armed[0]) {
        S.armed[0] = 1;
        S.done[0] = 0;
      } else if (S.done[0]) {
        S.frame.stage = 2;
        place_for_stage(e, 2);
        entered = 2;
      }
    }
  }
  // The layer tells the console of the new stage.
  if (entered) S.frame.current = nullptr;
  // The dead flag keeps this from being repeated once he is down.
  if (e->hp <= 0.0f && (GameFlags & GF_CUTSCENE) && !(e->state & ES_DEAD)) boss_down_for_good(e);
  return entered;
}

// Answers 5 while the current attack's move still plays, 4 when there is no target or no fitting
// point, 2 for a spell and 3 for a plain attack. On 4 the current offense is cleared, so the
// callbacks find none pending.
int salamanka_decide(living_entity* e) {
  if (boss_frame_move_playing(e) && S.frame.current) return 5;
  living_entity* cand[MAX_CANDIDATES];
  float w[MAX_CANDIDATES];
  int n = 0;
  for (const BossTallyEntry& t : S.frame.tally.entries) {
    if (n >= MAX_CANDIDATES || t.handle < 0) continue;
    game_object* o = obj_living_entity_from_handle(t.handle);
    if (!o) continue;
    living_entity* le = static_cast<living_entity*>(o);
    if (le->hp <= 0.0f || (le->state & ES_DEAD)) continue;
    cand[n] = le;
    w[n++] = salamanka_candidate_weight(t.recent, t.lingering);
  }
  // Players missing from the tally fill the remaining places at the full weight of 5, so those who
  // have done nothing can still be picked.
  for (game_object* o = objects_first(); o && n < MAX_CANDIDATES; o = objects_next(o)) {
    if (o->type != OBJ_PLAYER) continue;
    living_entity* le = static_cast<living_entity*>(o);
    bool listed = false;
    for (int i = 0; i < n; i++) listed |= cand[i] == le;
    if (listed) continue;
    cand[n] = le;
    w[n++] = 5.0f;
  }
  if (n == 0) {
    S.frame.current = nullptr;
    return 4;
  }
  float total = 0.0f;
  for (int i = 0; i < n; i++) total += w[i];
  const float r = frand();
  int pick = 0;
  float run = 0.0f;
  // Running sums are compared with one random number: weights 5, 2.5 and 2.5 give 0.5, 0.75 and 1,
  // so 0.6 picks the second. If nothing matches, or the total is zero, the first stays picked.
  for (int i = 0; i < n; i++) {
    run += w[i];
    if (total != 0.0f && run / total >= r) {
      pick = i;
      break;
    }
  }
  // The points are tested against the tags' positions and directions, so these must be brought up
  // to date first.
  boss_frame_refresh_tags(S.frame, e);
  living_entity* c = cand[pick];
  if (!obj_living_entity_from_handle(c->handle)) {
    S.frame.current = nullptr;
    return 4;
  }
  const BossOffensePoint* eligible[BOSS_POINTS_PER_STAGE];
  int count = 0;
  const int s = S.frame.stage;
  if (s >= 1 && s <= 3) {
    for (int i = 0; i < BOSS_POINTS_PER_STAGE; i++) {
      const BossOffensePoint& p = S.frame.table[(s - 1) * BOSS_POINTS_PER_STAGE + i];
      if (!p.in_use) continue;
      if (p.spell == SPELL_56 && !S.spell56.elapsed()) continue;
      const BossOffenseTag* tag = boss_frame_tag_of(S.frame, &p);
      if (!tag || !salamanka_point_eligible(*tag, p, c->pos)) continue;
      eligible[count++] = &p;
    }
  }
  // Only the picked target is tried; if no point reaches him, the others wait for the next
  // decision. This return also keeps the modulo below from dividing by zero.
  if (count == 0) {
    S.frame.current = nullptr;
    return 4;
  }
  const BossOffensePoint* chosen = count == 1 ? eligible[0] : eligible[std::rand() % count];
  S.frame.current = chosen;
  S.chosen = c->handle;
  return chosen->spell >= 0 ? 2 : 3;
}

// The addresses of S's fields are handed over, so S must stay in place and be changed through
// them, never replaced by a copy.
void boss_salamanka_install() {
  BossModule m;
  m.init = init;
  m.update = update;
  m.combat = think;
  m.attack_begin = attack_begin;
  m.attack_hit = attack_hit;
  m.in_attack_range = in_attack_range;
  m.pushed_followup = pushed;
  m.tripped_followup = tripped;
  m.allows_move = allows_move;
  m.variation = variation;
  m.tally = &S.frame.tally;
  m.stage = &S.frame.stage;
  m.current_offense = &S.frame.current;
  m.set_stage = set_stage;
  m.start_fight = start_fight;
  m.transition_armed = transition_armed;
  m.transition_done = transition_done;
  m.restore_stage = restore_stage;
  boss_register_module(BOSS_GIANT_SALAMANKA, m);
}
