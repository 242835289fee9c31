#include "Engine/ai/boss_tiger.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_ride.h"
#include "Engine/ai/engagement.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "quarn/math/floatops.h"
#include "quarn/math/intersect.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"

namespace {

constexpr float TOP_SPEED = 10.0f;
constexpr int SPEARS = 4;
constexpr int MOVE_THROW = 182;
constexpr int MOVE_CHARGE = 184;
// The draw moves' tag where the weapon changes hands ("swap prop").
constexpr int TAG_SWAP_PROP = 10;
constexpr int MOVE_AXE = 185;
// The combat sub-states of his manoeuvres.
constexpr int SUB_DRAW = 14, SUB_CHARGE_SETUP = 30, SUB_CHARGE_RUN = 31, SUB_CHARGE_FLANK = 32, SUB_SPEAR_RUN = 33;
// Carried weapons: four spear pairs and the axe; the attachment points.
constexpr int PAIRS = 5, AXE_PAIR = 4;
constexpr int AT_HAND = 0, AT_AXE_CARRIED = 4, AT_HIDDEN = 17;
constexpr int Spear_points[SPEARS] = {11, 12, 13, 14};
// The draw move (transition list) of the next weapon by the weapons left.
constexpr int Draw_moves[SPEARS + 1] = {183, 181, 180, 179, 178};
constexpr float CHARGE_LEAD_DEFAULT = 0.4f;
constexpr int32_t RUN_UP_GIVE_UP_MS = 8000;
// A ride to a flank point may take twice what the straight way takes at his
// horse's run, never less than the run-up may and never over a minute.
constexpr float FLANK_RIDE_MARGIN = 2.0f;
constexpr float FLANK_RIDE_MAX_MS = 60000.0f;

enum Anim {
  RIDE_STAND, RIDE_READY, RIDE_WALK, STAGE1_WALK, RIDE_RUN, STAGE1_RUN, RIDE_READY_AXE, STAGE2_WALK, STAGE2_RUN,
  FOOT_READY, FOOT_READY_HURT, FOOT_WALK, FOOT_RUN, NUM_ANIMS
};
constexpr const char* Anim_names[NUM_ANIMS] = {
    "ride_horse_stand", "ride_horse_ready",     "ride_horse_walk",  "tigr_stage1_walk", "ride_horse_run",
    "tigr_stage1_run",  "ride_horse_ready_axe", "tigr_stage2_walk", "tigr_stage2_run",  "ready",
    "ready_hurt",       "walk",                 "run"};

struct State {
  int stage = 1;
  int override_stage = 0;
  bool dismount_pending = false, dismount_ready = false;
  bool combat = false;
  bool mounted = false;
  int weapons_left = SPEARS;
  int offense = 0;
  int anims[NUM_ANIMS] = {};
  int32_t mount = -1;
  BossTally tally;
  int32_t target = -1;
  GameTimestamp retarget;
  item_instance* spear = nullptr;
  item_instance* axe = nullptr;  // held back until it is put in the hand
  int pairs[PAIRS] = {11, 12, 13, 14, AT_AXE_CARRIED};
  bool weapon_ready = false;
  vector flank_point{0, 0, 0};
  int spear_step = -1, flank_step = -1, charge_step = -1;
  GameTimestamp step_timer, run_up_limit, flank_ride_limit;
  int spear_failures = 0, flank_failures = 0;
  float charge_lead = CHARGE_LEAD_DEFAULT;
  bool latch_a = false, latch_b = false, latch_c = false;
  int32_t draw_move = -1;  // the draw under way, -1 none
  bool draw_half = false;
};
State S;
int Stage_view = 1;  // what the layer reads as the stage

living_entity* mount_of(const living_entity* e) {
  living_entity* m = e ? e->get_mount() : nullptr;
  return m ? m : entity_from_handle(S.mount);
}

// One group of stand, walk and run (0-3: normal, ready, hurt, ready hurt).
void give_group(living_entity* e, int group, int stand, int walk, int run) {
  const int base = group * 3;
  if (stand >= 0) e->anim[base] = stand;
  if (walk >= 0) e->anim[base + 1] = walk;
  if (run >= 0) e->anim[base + 2] = run;
}
void give_riding(living_entity* e) {
  boss_give_gaits(e, S.anims[RIDE_STAND], S.anims[RIDE_WALK], S.anims[RIDE_RUN]);
}
void give_on_foot(living_entity* e) {
  give_group(e, 0, S.anims[FOOT_READY], S.anims[FOOT_WALK], S.anims[FOOT_RUN]);
  give_group(e, 1, S.anims[FOOT_READY], S.anims[FOOT_WALK], S.anims[FOOT_RUN]);
  give_group(e, 2, S.anims[FOOT_READY_HURT], S.anims[FOOT_WALK], S.anims[FOOT_RUN]);
  give_group(e, 3, S.anims[FOOT_READY_HURT], S.anims[FOOT_WALK], S.anims[FOOT_RUN]);
}

void wield_axe(living_entity* e) {
  if (!S.axe) return;
  item_instance* axe = S.axe;
  S.axe = nullptr;
  boss_wield(e, axe);
}
void spears_away(int axe_point) {
  for (int i = 0; i < SPEARS; i++) S.pairs[i] = AT_HIDDEN;
  S.pairs[AXE_PAIR] = axe_point;
}

void stage1_setup(living_entity* e, bool mount) {
  if (mount && boss_mount_horse(e)) {
    S.mounted = true;
    if (living_entity* m = e->get_mount()) {
      S.mount = m->handle;
      boss_ride_place_on_mount(e, m);
    }
    give_riding(e);
  }
  // A set-up after the first replaces the weapons it made: the item pool
  // is finite, so the axe still held back goes back to it, and the spear in
  // the hand is given back as the new one displaces it.
  if (S.axe) item_free(S.axe);
  S.axe = item_create_by_name("TigerAxe");
  S.spear = item_create_by_name("TigerSpear");
  boss_wield(e, S.spear);
  for (int i = 0; i < SPEARS; i++) S.pairs[i] = Spear_points[i];
  S.pairs[AXE_PAIR] = AT_AXE_CARRIED;
  S.weapons_left = SPEARS;
  S.target = -1;
  e->ai.target = -1;
}
void stage2_setup(living_entity* e) {
  wield_axe(e);
  spears_away(AT_AXE_CARRIED);
  S.weapons_left = 0;
}
void dismount_setup(living_entity* e) {
  give_on_foot(e);
  wield_axe(e);
  spears_away(AT_HAND);
  S.weapons_left = 0;
  boss_dismount_and_release(e);
  S.mounted = false;
  boss_refresh_gaits(e);
}

void take_stage(living_entity* e, int stage) {
  if (stage == 1) stage1_setup(e, true);
  else if (stage == 2) stage2_setup(e);
  else dismount_setup(e);
  S.stage = stage;
}

bool move_done(living_entity* e) { return e->current_move_id < 0 || e->move_finished(e->current_move_id); }

void check_stage(living_entity* e) {
  if (S.override_stage != 0) {
    if (S.override_stage == S.stage) return;
    if (S.override_stage >= 1 && S.override_stage <= 3) take_stage(e, S.override_stage);
    else S.override_stage = 0;
    return;
  }
  const float max_hp = static_cast<float>(e->get_max_points(0));
  const float r = max_hp > 0.0f ? e->hp / max_hp : 1.0f;
  if (r < 0.5f) {
    if (S.stage == 3 || !move_done(e)) return;
    if (!S.dismount_pending) {
      S.dismount_pending = true;
      S.dismount_ready = false;
      return;
    }
    if (!S.dismount_ready) return;
    dismount_setup(e);
    S.stage = 3;
    S.dismount_pending = S.dismount_ready = false;
  } else if (r > 0.5f && S.weapons_left <= 0) {
    if (S.stage != 2) take_stage(e, 2);
  } else if (S.stage != 1) {
    take_stage(e, 1);
  }
}

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  S = State{};
  S.tally.clear();
  for (int i = 0; i < NUM_ANIMS; i++)
    S.anims[i] = e->character ? charinfo_find_move_by_name(e->character, Anim_names[i]) : -1;
  // The charge strikes as far ahead of contact as its move takes to reach
  // its blow.
  const Move_info* charge = e->character ? charinfo_get_move(e->character, MOVE_ATTACK, MOVE_CHARGE, true) : nullptr;
  for (int i = 0; charge && i < MAX_MOVE_TRIGGERS; i++)
    if (charge->triggers[i].type == TRIGGER_IMPACT_START) {
      S.charge_lead = charge->triggers[i].time;
      break;
    }
  // No horse in these two: he starts on foot with the axe.
  const bool no_horse = boss_level_name_is("Shenwu") || boss_level_name_is("Jadetemple");
  if (no_horse) {
    S.stage = S.override_stage = 3;
    stage1_setup(e, false);
    dismount_setup(e);
  } else {
    S.stage = 1;
    stage1_setup(e, true);
  }
  Stage_view = S.stage;
  S.retarget.set(0);
  return 0;
}

// Only an axe never put in the hand is his to give back; what he holds
// goes with him.
void deinit(ai_component*) {
  if (S.axe) item_free(S.axe);
  S.axe = nullptr;
}

void update(ai_component* ai) {
  living_entity* e = ai->owner;
  check_stage(e);
  Stage_view = S.stage;
  living_entity* m = mount_of(e);
  if (m) boss_taunt(m->pos);
  if (S.mounted && m && e->get_mount() == m) boss_ride_place_on_mount(e, m);
}

void idle(ai_component* ai) {
  living_entity* e = ai->owner;
  if (e->combat.is_attacking() && e->current_move_id >= 0 && !move_done(e)) return;
  e->combat.phase = CP_IDLE;
  if (S.combat) ai_set_combat(ai);
}

float throw_range() {
  if (S.spear && S.spear->info && S.spear->info->weapon.attack_radius > 0.0f) return S.spear->info->weapon.attack_radius;
  return Spells[55].distance;
}

bool in_range(living_entity* boss, living_entity* target) {
  float reach;
  if (S.offense == MOVE_THROW) reach = Spells[55].distance;
  else if (S.offense == 0) reach = 0.0f;
  else reach = 2.0f * (boss->character ? boss->character->attack_radius : 1.0f);
  const float dx = boss->pos.x - target->pos.x, dz = boss->pos.z - target->pos.z;
  return std::sqrt(dx * dx + dz * dz) - boss->get_radius() - target->get_radius() < reach;
}

int wants_throw(living_entity*, float* range) {
  if (S.stage != 1 || S.offense != MOVE_THROW) return 0;
  if (range) *range = throw_range();
  return 1;
}

void attack_end(living_entity*) {
  if (S.offense == MOVE_THROW) {
    S.weapon_ready = false;
    if (S.weapons_left > 0) S.weapons_left--;
  }
  S.offense = 0;
}

// The spear has left the hand: the empty-handed ride until the next draw.
void after_throw(living_entity* e) {
  give_group(e, 1, S.anims[RIDE_STAND], S.anims[RIDE_WALK], S.anims[RIDE_RUN]);
  give_group(e, 3, S.anims[RIDE_STAND], S.anims[RIDE_WALK], S.anims[RIDE_RUN]);
  const int pair = SPEARS - S.weapons_left;
  if (pair >= 0 && pair < SPEARS) S.pairs[pair] = AT_HIDDEN;
}

// His chosen blow is his own move of that variation where his type has it.
bool attack_begin(living_entity* e, int) {
  if (S.offense == 0 || S.offense == MOVE_THROW || !e->character) return false;
  const Move_info* m = charinfo_get_move(e->character, MOVE_ATTACK, S.offense, true);
  if (!m || (e->current_move && e->current_move == m)) return false;
  const int id = e->play_move(m, 1.0f, false, true, 0);
  if (id >= 0) e->combat.move_handle = id;
  return false;
}

// The charge's blow lands when the mount reaches the contact point, where
// the move's own tag may not yet have come.
bool charge_hit(living_entity* e) {
  if (boss_type_id(e) != BOSS_TIGER_RIDER || S.offense != MOVE_CHARGE || !S.latch_c) return false;
  S.latch_c = false;
  e->mark_tag_done(TRIGGER_IMPACT_START);
  return true;
}

// ---- the combat think ----------------------------------------------------------------

int offense_index() {
  switch (S.offense) {
    case MOVE_THROW: return 0;
    case MOVE_CHARGE: return 1;
    case MOVE_AXE: return 2;
    case 3: return 3;
    case 2: return 4;
    case 1: return 5;
    default: return -1;
  }
}

// What carries him: his horse while he rides, else his own legs.
living_entity* body_of(living_entity* e) {
  living_entity* m = S.mounted ? e->get_mount() : nullptr;
  return m ? m : e;
}

// The body is his horse only while the module counts him mounted (a
// dismount's cutscene leaves the link a while after his feet are down).
bool plan_ride(living_entity* e, const vector& goal) {
  if (body_of(e) == e) {
    const int layer = std::max(e->layer, 0);
    return ai_plan_path(&e->ai, e->pos, layer, goal, layer, e->get_radius(), false, false) == 0;
  }
  return boss_ride_plan(e, goal);
}
// One step along the planned ride: false once it has arrived.
bool ride(living_entity* e) { return ai_follow_path(&body_of(e)->ai); }
void stop_ride(living_entity* e) {
  if (body_of(e) == e) e->set_move_mode(0.0f);
  else boss_ride_stop(e);
}

// Three tries of a flank point with a way there; the ride begins. Heroes
// crowding his horse can hold it short of the point for good, so the ride
// has its time: once that is up he gives the point up and goes on from
// where he stands, as he does when no point is found at all.
bool start_flank(living_entity* e, living_entity* target) {
  for (int i = 0; i < 3; i++) {
    vector p;
    if (!tiger_find_flank_point(e, target, &p)) continue;
    if (!plan_ride(e, p)) continue;
    S.flank_point = p;
    const living_entity* body = body_of(e);
    const float way = std::hypot(p.x - body->pos.x, p.z - body->pos.z);
    int32_t limit = RUN_UP_GIVE_UP_MS;
    if (body->run_speed > 0.0f)
      limit = std::max(limit, static_cast<int32_t>(std::min(FLANK_RIDE_MARGIN * 1000.0f * way / body->run_speed,
                                                            FLANK_RIDE_MAX_MS)));
    S.flank_ride_limit.set(limit);
    return true;
  }
  return false;
}
// One step of the ride to the flank point: false once he is there or has
// given it up.
bool ride_to_flank(living_entity* e) { return !S.flank_ride_limit.elapsed() && ride(e); }

void give_stage_ride_anims(living_entity* e) {
  if (S.stage == 1) {
    give_group(e, 1, S.anims[RIDE_READY], S.anims[STAGE1_WALK], S.anims[STAGE1_RUN]);
    give_group(e, 3, S.anims[RIDE_READY], S.anims[STAGE1_WALK], S.anims[STAGE1_RUN]);
  } else {
    boss_give_gaits(e, S.anims[RIDE_READY_AXE], S.anims[STAGE2_WALK], S.anims[STAGE2_RUN]);
  }
}
void next_weapon_in_hand() {
  const int pair = SPEARS - S.weapons_left;
  if (pair >= 0 && pair < PAIRS) S.pairs[pair] = AT_HAND;
}

// Sub-state 14: the next weapon drawn from where he carries it.
bool draw_weapon(ai_component* ai) {
  living_entity* e = ai->owner;
  living_entity* body = body_of(e);
  if (body->move_speed > 0.1f) {
    body->set_move_mode(0.0f);
    return false;
  }
  if (S.weapons_left > SPEARS || S.weapons_left < 0) return true;
  if (S.draw_move < 0) {
    const Move_info* m = e->find_move(MOVE_TRANSITION, Draw_moves[S.weapons_left]);
    if (!m) {
      // A type without the draw takes the weapon at once: waiting for a
      // move it cannot play would hold him here for good.
      give_stage_ride_anims(e);
      next_weapon_in_hand();
      S.weapon_ready = true;
      return true;
    }
    // Sub-state 14 holds the AI busy, which refuses new moves to an order
    // under way; the draw is the move it is held busy for.
    const int32_t order = ai->current_action;
    ai->current_action = -1;
    const int id = e->play_move(m, 1.0f, false, true, 0);
    ai->current_action = order;
    if (id < 0) return false;
    S.draw_move = id;
    S.draw_half = false;
    e->stance_blend = (e->state & ES_COMBAT_READY) ? 0.0f : 1.0f;
    ai->flags |= AIF_UNINTERRUPTIBLE;
    return false;
  }
  if (e->move_finished(S.draw_move)) {
    if (e->state & ES_COMBAT_READY) {
      next_weapon_in_hand();
      give_stage_ride_anims(e);
      S.weapon_ready = true;
    }
    ai->flags &= ~AIF_UNINTERRUPTIBLE;
    S.draw_move = -1;
    return true;
  }
  if (e->move_tag_state(TAG_SWAP_PROP) == 1) {
    give_stage_ride_anims(e);
    S.weapon_ready = true;
    if (e->current_move_id == S.draw_move) next_weapon_in_hand();
  }
  if (!S.draw_half && e->get_move_remaining(S.draw_move) >= 0.5f) {
    S.draw_half = true;
    e->state |= ES_COMBAT_READY;
    e->stance_blend = 0.0f;
  }
  return false;
}

void to_idle(ai_component* ai) { ai_reset_to_idle(ai); }
void engage_or_idle(ai_component* ai, living_entity* target) {
  if (!target || !ai_engage(ai, target->handle)) to_idle(ai);
}

// The blow the charge strikes, with the slots claimed both ways.
void strike(living_entity* e, living_entity* t, int move) {
  e->combat.target = t->handle;
  e->combat.target_combat = &t->combat;
  const Move_info* m = e->character ? charinfo_get_move(e->character, MOVE_ATTACK, move, true) : nullptr;
  const int id = m ? e->play_move(m, 1.0f, false, true, 0) : -1;
  if (id >= 0) {
    e->combat.move_handle = id;
    e->combat.phase = CP_ATTACKING;
    t->combat.hit_chance(&e->combat, true);
  }
  ai_claim_attack_slot(&e->ai, t, 0, -1);
  ai_claim_attack_slot(&t->ai, e, 0, -1);
  ai_alert_guards(&t->ai, e);
}

// Sub-state 32: round to the target's flank before the charge.
void flank_for_charge(ai_component* ai, living_entity* t) {
  living_entity* e = ai->owner;
  auto choose = [&] {
    const int k = offense_index();
    if (k != 0 && !S.weapon_ready) ai_set_state(ai, AI_STATE_COMBAT, SUB_DRAW);
    else if (S.offense == MOVE_CHARGE) ai_set_state(ai, AI_STATE_COMBAT, SUB_CHARGE_SETUP);
    else engage_or_idle(ai, t);
  };
  if (S.flank_step == -1) S.flank_step = 0;
  switch (S.flank_step) {
    case 0:
      if (S.flank_failures >= 3) {
        if (offense_index() == 0) {
          S.spear_step = 0;
          ai_set_state(ai, AI_STATE_COMBAT, SUB_SPEAR_RUN);
        } else {
          choose();
        }
        S.flank_step = 2;
        return;
      }
      if (start_flank(e, t)) S.flank_step = 1;
      else S.flank_failures++;
      return;
    case 1:
      if (ride_to_flank(e)) return;
      stop_ride(e);
      S.flank_step = 2;
      choose();
      return;
    default: S.offense = 0; return;
  }
}

// Sub-state 33: round to the flank, the paralysing run-up, and the throw.
void spear_run(ai_component* ai, living_entity* t) {
  living_entity* e = ai->owner;
  if (S.stage == 3) {
    to_idle(ai);
    return;
  }
  switch (S.spear_step) {
    case 0: S.step_timer.set(0); [[fallthrough]];
    case 1:
      S.spear_step = 1;
      if (!S.step_timer.elapsed()) return;
      if (start_flank(e, t)) {
        S.spear_step = 2;
        S.step_timer.set(0);
      } else {
        S.step_timer.set(300);
        if (++S.spear_failures >= 3) to_idle(ai);
      }
      return;
    case 2:
      if (ride_to_flank(e)) return;
      stop_ride(e);
      S.spear_step = 3;
      S.step_timer.set(0);
      return;
    case 3:
      boss_spell_hit(e, 73, t);
      S.spear_step = 4;
      S.step_timer.set(0);
      S.run_up_limit.set(RUN_UP_GIVE_UP_MS);
      [[fallthrough]];
    case 4: {
      const vector aim = t->pos + t->velocity;
      const float d = ai_target_distance(ai, t);
      // Beside the hero, inside the throw's reach; a run-up that cannot
      // get there ends where it is.
      if (d < 0.75f * throw_range() || S.run_up_limit.elapsed()) {
        stop_ride(e);
        S.spear_step = 5;
        S.step_timer.set(0);
        return;
      }
      if (S.step_timer.elapsed() || !body_of(e)->ai.path) {
        if (plan_ride(e, aim)) S.step_timer.set(AI_REPLAN_MS);
      }
      ride(e);
      return;
    }
    case 5:
      if (S.stage != 1) {
        to_idle(ai);
        return;
      }
      S.spear_step = 6;
      if (!S.weapon_ready) ai_set_state(ai, AI_STATE_COMBAT, SUB_DRAW);
      else engage_or_idle(ai, t);
      return;
    default: return;
  }
}

// The charge's path: past the target's side, 0.75 to the side of it and on
// 3.5 beyond; refused when he is within 3 of the target.
bool plan_charge(living_entity* e, living_entity* t) {
  const float dx = t->pos.x - e->pos.x, dz = t->pos.z - e->pos.z;
  const float len = std::sqrt(dx * dx + dz * dz);
  if (len < 3.0f) return false;
  const float ux = dx / len, uz = dz / len;
  const vector aim(t->pos.x - uz * 0.75f, t->pos.y, t->pos.z + ux * 0.75f);
  const float ax = aim.x - e->pos.x, az = aim.z - e->pos.z;
  const float alen = std::sqrt(ax * ax + az * az);
  const vector end(aim.x + ax / alen * 3.5f, aim.y, aim.z + az / alen * 3.5f);
  return plan_ride(e, end);
}

void charge_setup(ai_component* ai, living_entity* t) {
  living_entity* e = ai->owner;
  if (ai_target_distance(ai, t) >= 4.0f && S.mounted && e->get_mount() && plan_charge(e, t)) {
    S.charge_step = -1;
    S.offense = MOVE_CHARGE;
    S.latch_a = S.latch_b = S.latch_c = false;
    ai_set_state(ai, AI_STATE_COMBAT, SUB_CHARGE_RUN);
    return;
  }
  S.offense = MOVE_AXE;
  engage_or_idle(ai, t);
}

void charge_run(ai_component* ai, living_entity* t) {
  living_entity* e = ai->owner;
  living_entity* m = S.mounted ? e->get_mount() : nullptr;
  if (!m) {
    to_idle(ai);
    return;
  }
  if (S.charge_step == -1) {
    boss_spell_hit(e, 73, t);
    S.charge_step = 2;
  }
  if (S.charge_step != 2) {
    to_idle(ai);
    return;
  }
  vector goal;
  const bool riding = ai_get_path_end(&m->ai, &goal) && ride(e);
  if (riding) {
    const vector from(m->pos.x, 0.0f, m->pos.z), to(goal.x, 0.0f, goal.z), at(t->pos.x, 0.0f, t->pos.z);
    vector contact;
    ix_closest_point_on_segment(at, from, to, contact);
    const float d = std::sqrt((contact.x - from.x) * (contact.x - from.x) + (contact.z - from.z) * (contact.z - from.z));
    const float a = (m->character ? m->character->speedup_rate : 0.0f) * m->speed_factor;
    const float x = tiger_charge_lead(d, a, m->move_speed, S.charge_lead);
    if (!S.latch_a) {
      if (x < d) return;
      S.latch_a = true;
      strike(e, t, MOVE_CHARGE);
    } else if (!S.latch_b && d <= 0.01f) {
      S.latch_b = S.latch_c = true;
    }
    return;
  }
  const Move_info* charge = e->character ? charinfo_get_move(e->character, MOVE_ATTACK, MOVE_CHARGE, true) : nullptr;
  if (S.latch_a && charge && e->current_move == charge && e->combat.is_attacking()) {
    e->combat.engage(MOVE_CHARGE);
    ai_set_mount_idle(&m->ai);
  } else {
    ai_set_mount_idle(&m->ai);
    to_idle(ai);
  }
}

// The approach from the saddle: the horse carries him until the chosen
// attack's range is reached, and the engagement takes over from there.
void ride_up(ai_component* ai, living_entity* t) {
  living_entity* e = ai->owner;
  float range = 0.0f;
  if (!e->wants_spell(&range)) range = 2.0f * (e->character ? e->character->attack_radius : 1.0f);
  if (!boss_ride_up(ai, t, range, &S.step_timer)) return;
  ai->preferred_range = range;
  engage_or_idle(ai, t);
}

// The axe from the saddle: his horse passes the hero half aside (the
// step's heading offset), so the blow goes out sideways, not where the
// horse faces.
void saddle_strike(ai_component* ai, living_entity* t) {
  living_entity* e = ai->owner;
  if (e->combat.is_attacking()) return;
  if (!in_range(e, t)) {
    engage_or_idle(ai, t);
    return;
  }
  ai_step_to_target(ai, t);
  strike(e, t, S.offense ? S.offense : MOVE_AXE);
}

void think(ai_component* ai) {
  living_entity* e = ai->owner;
  living_entity* t = entity_from_handle(S.target);
  if (!t || (t->state & ES_DEAD)) {
    if (S.retarget.time_left() > 300) S.retarget.set(0);
    if (S.retarget.elapsed()) {
      S.retarget.set(300);
      const int32_t h = tiger_choose_target(e);
      if (h >= 0) S.target = h;
    }
    t = entity_from_handle(S.target);
    if (t && (t->state & ES_DEAD)) t = nullptr;
  }
  if (t) {
    const int r = tiger_choose_attack(ai);
    if (r == 0) {
      to_idle(ai);
      return;
    }
    t = entity_from_handle(S.target);
    if (r == 3 && t) {
      switch (offense_index()) {
        case 0:
          S.spear_step = 0;
          S.spear_failures = 0;
          S.step_timer.set(0);
          ai_set_state(ai, AI_STATE_COMBAT, SUB_SPEAR_RUN);
          break;
        case 1:
          S.flank_step = -1;
          S.flank_failures = 0;
          ai_set_state(ai, AI_STATE_COMBAT, SUB_CHARGE_FLANK);
          break;
        case 2:
          if (!S.weapon_ready) {
            S.flank_step = -1;
            S.flank_failures = 0;
            ai_set_state(ai, AI_STATE_COMBAT, SUB_CHARGE_FLANK);
          } else {
            ai_engage(ai, t->handle);
          }
          break;
        default: ai_engage(ai, t->handle); break;
      }
    }
  }
  const int32_t aim = S.target >= 0 ? S.target : ai->target;
  ai->target = aim;
  e->combat.target = aim;
  t = entity_from_handle(aim);
  if (!t || (t->state & ES_DEAD)) {
    to_idle(ai);
    return;
  }
  switch (ai->sub_state) {
    case SUB_DRAW:
      if (!draw_weapon(ai)) return;
      if (offense_index() == 1) ai_set_state(ai, AI_STATE_COMBAT, SUB_CHARGE_SETUP);
      else if (offense_index() >= 2) to_idle(ai);
      // Readied before his run-up has brought him beside the hero (the
      // AI's own stance order comes here too): the run-up goes on.
      else if (offense_index() == 0 && S.spear_step >= 0 && S.spear_step < 5) ai_set_state(ai, AI_STATE_COMBAT, SUB_SPEAR_RUN);
      else engage_or_idle(ai, t);
      return;
    case AI_SUB_MELEE:
      if (S.mounted && e->get_mount()) saddle_strike(ai, t);
      else ai_combat_melee(ai);
      return;
    case AI_SUB_CAST: ai_combat_cast(ai); return;
    case AI_SUB_APPROACH_SLOT:
    case AI_SUB_APPROACH_RANGE:
      if (S.mounted && e->get_mount()) ride_up(ai, t);
      else ai_combat_approach(ai);
      return;
    case SUB_CHARGE_SETUP: charge_setup(ai, t); return;
    case SUB_CHARGE_RUN: charge_run(ai, t); return;
    case SUB_CHARGE_FLANK: flank_for_charge(ai, t); return;
    case SUB_SPEAR_RUN: spear_run(ai, t); return;
    default: to_idle(ai); return;
  }
}

void on_mount(living_entity* e) {
  give_riding(e);
  if (boss_mount_horse(e))
    if (living_entity* m = e->get_mount()) S.mount = m->handle;
  S.stage = S.override_stage = 2;
  S.weapons_left = 0;
  boss_refresh_gaits(e);
  S.mounted = true;
}

void on_dismount(living_entity* e) {
  S.mounted = false;
  give_on_foot(e);
  boss_refresh_gaits(e);
  S.weapons_left = 0;
  S.stage = S.override_stage = 3;
}

// The horse's gait read from its weights: stand, walk, run.
struct Gait {
  float stand = 0.0f, walk = 0.0f, run = 0.0f;
};
Gait Mount_gait;
bool Mirror = false;

void anim_pre(living_entity* e) {
  Mirror = false;
  living_entity* m = e->get_mount();
  if (!m || !m->instance) return;
  auto w = [&](int slot) { return m->anim[slot] >= 0 ? m->instance->anim_weight(m->anim[slot]) : 0.0f; };
  Mount_gait.stand = w(SA_STAND) + (m->anim[SA_READY] != m->anim[SA_STAND] ? w(SA_READY) : 0.0f);
  Mount_gait.walk = w(SA_WALK) + (m->anim[SA_NORM_WALK] != m->anim[SA_WALK] ? w(SA_NORM_WALK) : 0.0f);
  Mount_gait.run = w(SA_RUN) + (m->anim[SA_NORM_RUN] != m->anim[SA_RUN] ? w(SA_NORM_RUN) : 0.0f);
  Mirror = Mount_gait.stand + Mount_gait.walk + Mount_gait.run > 0.0f;
}

// The rider plays his own stand, walk or run of the gait his horse plays,
// at the horse's weight. His other animations are left as the setter made
// them.
void anim_post(living_entity* e) {
  if (!Mirror || !e->instance) return;
  for (int slot = SA_STAND; slot <= SA_RUN_HURT; slot++)
    if (e->anim[slot] >= 0) e->instance->set_anim_weight(e->anim[slot], 0.0f);
  auto add = [&](int slot, float w) {
    const int a = e->anim[slot];
    if (a >= 0 && w > 0.0f) e->instance->set_anim_weight(a, e->instance->anim_weight(a) + w);
  };
  add((e->state & ES_COMBAT_READY) ? SA_READY : SA_STAND, Mount_gait.stand);
  add(SA_WALK, Mount_gait.walk);
  add(SA_RUN, Mount_gait.run);
  Mirror = false;
}

int transition_armed() { return S.dismount_pending && S.stage != 3 ? 1 : 0; }
void transition_done(int change) {
  if (change == 1 && S.dismount_pending) S.dismount_ready = true;
}
void start_fight(living_entity*) { S.combat = true; }
void set_stage(int stage) {
  if (stage >= 0 && stage <= 3) S.override_stage = stage;
}
// A saved stage: his spears thrown (the second), or off his horse with the
// axe (the last, held there while his saved hit points would not have got
// him down).
void restore_stage(living_entity* e, int stage) {
  if (stage < 2 || stage > 3 || stage == S.stage) return;
  take_stage(e, stage);
  S.dismount_pending = S.dismount_ready = false;
  const float max_hp = static_cast<float>(e->get_max_points(0));
  if (stage == 3 && max_hp > 0.0f && e->hp / max_hp >= 0.5f) S.override_stage = 3;
  Stage_view = S.stage;
}

ConsoleCommand cc_tiger_stage("tiger_stage", "Set Tiger rider's current combat stage", [] {
  console_get_arg(ARG_INT | ARG_NONE);
  if (!Console_run) return;
  const int v = (Console_arg.type & ARG_INT) ? Console_arg.int_value : -1;
  if (v < 0 || v > 3) {
    console_printf("Invalid stage for tiger rider\n");
    return;
  }
  S.override_stage = v;
});

ConsoleCommand cc_tiger_unlink("tiger_unlink", "Unlinks tiger to mount", [] {
  if (!Console_run) return;
  living_entity* e = tiger_find_entity();
  if (!e) return;
  if (living_entity* m = boss_unlink_mount(e)) m->ai.target = -1;
  S.mounted = false;
  e->state |= ES_COMBAT_READY;
});

ConsoleCommand cc_tiger_combat("tiger_combat", "Sets tiger in combat state", [] {
  if (!Console_run) return;
  S.combat = true;
  console_printf("Setting tiger's ai state to combat\n");
});

ConsoleCommand cc_tiger_solo("tiger_solo", "Set tiger without horse\n", [] {
  if (!Console_run) return;
  if (living_entity* e = tiger_find_entity()) tiger_set_solo(e);
});

}  // namespace

void boss_tiger_install() {
  BossModule m;
  m.init = init;
  m.deinit = deinit;
  m.update = update;
  m.combat = think;
  m.attack_begin = attack_begin;
  m.wants_spell = wants_throw;
  m.tiger_hit_check = charge_hit;
  m.idle = idle;
  m.in_attack_range = in_range;
  m.attack_end = attack_end;
  m.after_throw = after_throw;
  m.script_hook_27 = on_mount;
  m.script_hook_28 = on_dismount;
  m.movement_anim_pre = anim_pre;
  m.movement_anim_post = anim_post;
  m.tally = &S.tally;
  m.stage = &Stage_view;
  m.set_stage = set_stage;
  m.restore_stage = restore_stage;
  m.transition_armed = transition_armed;
  m.transition_done = transition_done;
  m.start_fight = start_fight;
  m.set_solo = tiger_set_solo;
  boss_register_module(BOSS_TIGER_RIDER, m);
}

int tiger_stage() { return S.stage; }
int tiger_stage_override() { return S.override_stage; }
bool tiger_dismount_pending() { return S.dismount_pending; }
int tiger_weapons_left() { return S.weapons_left; }
bool tiger_combat_flag() { return S.combat; }
int tiger_offense_move() { return S.offense; }
int tiger_weapon_point(int pair) { return pair >= 0 && pair < PAIRS ? S.pairs[pair] : -1; }
bool tiger_weapon_ready() { return S.weapon_ready; }
void tiger_set_offense_move(int move) { S.offense = move; }

living_entity* tiger_find_entity() {
  living_entity* found = nullptr;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
    if (boss_type_id(e) == BOSS_TIGER_RIDER && !(e->state & ES_DEAD)) found = e;
  return found;
}

void tiger_set_solo(living_entity* e) {
  if (!e) return;
  boss_remove_mount(e);
  S.mounted = false;
  e->state |= ES_COMBAT_READY;
  give_on_foot(e);
  boss_refresh_gaits(e);
  S.weapons_left = 0;
  S.stage = S.override_stage = 3;
  Stage_view = 3;
  S.combat = true;
}

void tiger_target_weights(const TigerCandidate* c, int count, float* weights) {
  float m = 10.0f;
  for (int i = 0; i < count; i++)
    if (c[i].in_tally) m = -(c[i].lingering + c[i].recent);
  for (int i = 0; i < count; i++) {
    weights[i] = 0.1f * m + 10.0f;
    if (c[i].in_tally) weights[i] -= 3.0f * c[i].recent + c[i].lingering;
  }
}

float tiger_charge_lead(float d, float a, float v, float lead_time) {
  const float T = lead_time;
  // A mount that cannot speed up keeps its pace: dividing by 2a would give
  // no number at all.
  if (!(a > 0.0f)) return v * T;
  const float q = v * v + 2.0f * a * d;
  if (q <= TOP_SPEED * TOP_SPEED) {
    const float s = std::sqrt(q);
    return (s * s - (s - T * a) * (s - T * a)) / (2.0f * a);
  }
  const float d1 = d - (TOP_SPEED * TOP_SPEED - v * v) / (2.0f * a);
  if (0.1f * d1 > T) return TOP_SPEED * T;
  const float e = T - 0.1f * d1;
  return (TOP_SPEED - a * e + TOP_SPEED) * e * 0.5f + d1;
}

bool tiger_flank_direction_ok(const vector& d, const vector& t) {
  const float dot = d.x * t.x + d.z * t.z;
  return dot >= -0.707f && dot <= -0.1f;
}

bool tiger_find_flank_point(const living_entity* boss, const living_entity* target, vector* point) {
  if (!boss || !target) return false;
  const vector t(target->pos.x - boss->pos.x, 0.0f, target->pos.z - boss->pos.z);
  const EntityWorldHooks& w = entity_world();
  for (int i = 0; i < 10; i++) {
    const float h = frand() * 6.2831853f;
    const vector d(std::sin(h), 0.0f, std::cos(h));
    if (!tiger_flank_direction_ok(d, t)) continue;
    const float r = frand_range(8.0f, 12.0f);
    const vector p(target->pos.x + d.x * r, target->pos.y, target->pos.z + d.z * r);
    const float bx = p.x - boss->pos.x, bz = p.z - boss->pos.z;
    if (bx * bx + bz * bz < 25.0f) continue;
    if (w.point_walkable && !w.point_walkable(p, boss->layer)) continue;
    *point = p;
    return true;
  }
  return false;
}

int32_t tiger_choose_target(living_entity* boss) {
  if (!boss) return -1;
  living_entity* eligible[6];
  TigerCandidate c[6];
  int n = 0;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e && n < 6; e = entity_next(list, e)) {
    if (e->type != OBJ_PLAYER || (e->state & ES_DEAD)) continue;
    const int at = boss_tally_find(e->handle, S.tally);
    const bool hurt_lately = at >= 0 && !timestamp_elapsed(S.tally.entries[at].expiry, timer_game_clock);
    if (!hurt_lately && !boss_notices(boss, e)) continue;
    eligible[n] = e;
    c[n] = TigerCandidate{at >= 0, at >= 0 ? S.tally.entries[at].recent : 0.0f,
                          at >= 0 ? S.tally.entries[at].lingering : 0.0f};
    n++;
  }
  if (n == 0) return -1;
  if (n == 1) return eligible[0]->handle;
  float w[6];
  tiger_target_weights(c, n, w);
  float total = 0.0f;
  for (int i = 0; i < n; i++) total += w[i];
  const float u = frand();
  float run = 0.0f;
  for (int i = 0; i < n; i++) {
    run += w[i];
    if (total > 0.0f && run / total > u) return eligible[i]->handle;
  }
  return -1;
}

int32_t tiger_target() { return S.target; }

int tiger_choose_attack(ai_component* ai) {
  living_entity* boss = ai->owner;
  auto keep_or_choose = [&] {
    const int32_t h = tiger_choose_target(boss);
    if (h >= 0) S.target = h;
  };
  if (ai->sub_state == -1) {
    if (S.target < 0) keep_or_choose();
    boss->combat.phase = 0;
    S.offense = 0;
  }
  if (boss->combat.is_attacking()) return S.offense ? 5 : 0;
  if (ai->sub_state == 32 || ai->sub_state == 30 || ai->sub_state == 31 || S.offense) return 5;
  switch (S.stage) {
    case 1:
      keep_or_choose();
      S.offense = MOVE_THROW;
      return 3;
    case 2:
      if (frand() <= 0.7f) {
        S.offense = 185;
        if (frand() <= 0.8f) return 3;
      } else {
        S.offense = 184;
      }
      keep_or_choose();
      return 3;
    case 3: {
      if (S.retarget.elapsed()) {
        const int32_t h = tiger_choose_target(boss);
        if (h >= 0) {
          S.target = h;
          S.retarget.set(boss_random_int(10000, 15000));
        } else {
          S.retarget.set(300);
        }
      }
      static const int On_foot[3] = {3, 2, 1};
      S.offense = On_foot[os_rand() % 3];
      return 3;
    }
    default: return 0;
  }
}
