#include "Engine/ai/boss_deviziv.h"

#include <algorithm>
#include <cmath>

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
#include "Engine/ai/path_follow.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"

namespace {

constexpr float BEAM_MIN2 = 25.0f, BEAM_MAX2 = 400.0f, LIGHTNING_HEIGHT = 2.0f, BEAM_SIDE = 1.05f;
constexpr float BITE_NEAR2 = 0.15f, SWING_SLACK = 0.5f, REACH_SLACK = 0.19f, PICKUP_SLACK = 0.02f;
constexpr float GRAB_STEP_SPEED = 4.0f, GRAB_THERE = 0.1f;
constexpr int TELEPORT_TRIES = 5, TELEPORT_CANDIDATES = 8;
constexpr int FAR_FROM_EVERYTHING = 99999;
const char* const GLOW_BITMAP = "GlowDevizivSkin02.vbm";

DevizivState S;

living_entity* live(int32_t handle) {
  living_entity* e = handle >= 0 ? entity_from_handle(handle) : nullptr;
  return e && (e->flags & OF_ACTIVE) && !(e->state & ES_DEAD) ? e : nullptr;
}

bool decides() {
  if (!game_is_networked()) return true;
  const EntityNetHooks& net = entity_net();
  return net.is_host && net.is_host();
}

float ground_distance(const vector& a, const vector& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  return std::sqrt(dx * dx + dz * dz);
}

float horizontal_length(const vector& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

vector tag_world(const living_entity* e, int bone) {
  if (!e->instance || bone < 0) return e->pos;
  vector local = e->instance->bone_position(bone), world;
  local.unrotated(world, e->orient);
  return e->pos + e->offset + world;
}

vector model_place(const living_entity* e, const char* tag) {
  const int bone = e->instance ? e->instance->find_bone(tag) : -1;
  return bone >= 0 ? e->instance->bone_position(bone) : vector(0, 0, 0);
}

bool playing(living_entity* e, int move) { return move >= 0 && !e->move_finished(move); }

int play(living_entity* e, int list, int id) {
  const Move_info* m = e->find_move(list, id);
  return m ? e->play_move(m, 1.0f, false, true, 1) : -1;
}

void attach(living_entity* e, const char* effect) {
  const EntityEffectHooks& fx = entity_effects();
  if (fx.attach) fx.attach(e, effect, -1);
}

void switch_to(living_entity* e, int sub) {
  ai_set_state(&e->ai, AI_STATE_COMBAT, sub);
  e->ai.distance = FAR_FROM_EVERYTHING;
  boss_send(BOSS_SEND_SWI_BSS, e, AI_STATE_COMBAT, sub);
}

// His gaits become one move of his state list (the held pose's partner
// while he holds a hero, his ready stance once he has thrown him).
void gaits_from_state(living_entity* e, int action) {
  const Move_info* m = e->find_move(MOVE_STATE, action);
  if (!m) return;
  boss_give_gaits(e, m->anim_slot, m->anim_slot, m->anim_slot);
  boss_refresh_gaits(e);
}

void set_light(float scale) {
  S.light = scale;
  if (boss_scene_hooks().light_scale) boss_scene_hooks().light_scale(scale);
}

void set_tint(int handle, float t) {
  if (boss_scene_hooks().tint) boss_scene_hooks().tint(handle, t, t, t);
}

// ---- the grab, the hold and the throw ---------------------------------------------------------

void grab_approach_start(living_entity* e, living_entity* t) {
  if (t->type != OBJ_PLAYER) return;
  ai_path_free(e->ai.path);
  e->ai.path = nullptr;
  e->ai.target = t->handle;
  switch_to(e, DEVIZIV_SUB_GRAB_APPROACH);
}

// Sub-state 54: to the hero, then to where his pickup place lies over him.
void grab_approach(ai_component* ai, living_entity* t) {
  living_entity* e = ai->owner;
  if (!t) {
    ai_reset_to_idle(ai);
    return;
  }
  const int chase = ai_chase_to_range(ai, t, S.pickup_radius);
  if (chase < 0) {
    ai_reset_to_idle(ai);
    return;
  }
  if (chase == 0) return;
  vector pickup;
  S.pickup.unrotated(pickup, e->orient);
  vector to(t->pos.x - pickup.x - e->pos.x, 0.0f, t->pos.z - pickup.z - e->pos.z);
  const float len = horizontal_length(to), most = GRAB_STEP_SPEED * FrameTimer;
  if (len > GRAB_THERE) {
    e->pos += to * (len > most ? most / len : 1.0f);
    return;
  }
  if (!ai_step_to_target(ai, t) || playing(e, e->current_move_id)) return;
  S.move = play(e, MOVE_ATTACK, DEVIZIV_GRAB);
  ai_set_state(ai, AI_STATE_COMBAT, DEVIZIV_SUB_GRAB);
  ai->distance = FAR_FROM_EVERYTHING;
}

// Sub-state 53: the grab's tag 7 seizes him.
void grab_step(ai_component* ai, living_entity* t) {
  living_entity* e = ai->owner;
  if (t && e->move_tag_state(7) == 1) {
    t->change_hp(-DEVIZIV_GRAB_DAMAGE, e->handle);
    if (const Move_info* held = t->find_move(MOVE_STATE, DEVIZIV_HELD_POSE); held && t->instance) {
      t->instance->reset_anims();
      t->instance->start_anim(held->anim_slot, 1.0f, 1.0f, true);
    }
    S.victim = t->handle;
    console_printf("Deviziv seizes %s\n", t->get_name());
    S.release_hp = e->hp - DEVIZIV_RELEASE_LOSS;
    // Up to 30 s of holding, counted in the frames' time from his next
    // decision, once the grab's move has played.
    S.hold = DEVIZIV_HOLD_SECONDS;
    S.hold_counted = -1.0;
    S.flight = BossFlight{};
    S.flight.last_ground = t->pos;
    // Held without the script's flag (the dead flag is the entity code's
    // own here): his AI and the floor leave him to Deviziv, who carries him
    // each frame.
    t->set_held(-1);
    t->state |= ES_AI_DISABLED | ES_FREE_MOVE;
    gaits_from_state(e, DEVIZIV_HOLDING_GAIT);
  }
  if (!playing(e, S.move)) {
    S.move = -1;
    ai_reset_to_idle(ai);
  }
}

// Sub-state 55: the release's tag 8 throws him.
void release_step(ai_component* ai) {
  living_entity* e = ai->owner;
  if (e->move_tag_state(8) == 1) {
    S.thrown = S.victim;
    S.victim = -1;
    S.flight.fall = 0.0f;
    S.throw_timer.set(DEVIZIV_THROW_MS);
    gaits_from_state(e, DEVIZIV_AFTER_THROW_GAIT);
    living_entity* h = live(S.thrown);
    if (h) console_printf("Deviziv throws %s\n", h->get_name());
    const EntityGameHooks& g = entity_game();
    if (h && g.selected && g.selected() == h && boss_scene_hooks().camera_follow)
      boss_scene_hooks().camera_follow(h);
  }
  if (!playing(e, S.move)) {
    S.move = -1;
    ai_reset_to_idle(ai);
  }
}

// ---- the teleport and the beam ----------------------------------------------------------

void teleport_out(ai_component* ai) {
  living_entity* e = ai->owner;
  if (playing(e, S.move)) {
    const float f = boss_teleport_frame(e);
    if (f >= 73.0f) {
      if (!S.fade_told) console_printf("Deviziv fades at frame %.0f\n", f);
      S.fade_told = true;
      set_tint(e->handle, boss_fade_tint_at(f));
      if (e->instance) e->instance->set_alpha(static_cast<uint8_t>(boss_fade_alpha_at(f)));
    }
    return;
  }
  e->state &= ~ES_ON_FLOOR;
  if (!decides()) {
    // A copy does not know where the host's boss went: it comes back where
    // and as it stands, which the host's word of his new place (sent as he
    // arrives there, about when the copy does) sets.
    S.teleport_point = e->pos;
    S.teleport_layer = e->layer;
    const vector ahead(e->orient.forward.x, 0.0f, e->orient.forward.z);
    if (horizontal_length(ahead) > 0.0f) S.teleport_facing = ahead;
  }
  const vector& f = S.teleport_facing;
  S.move = boss_teleport_arrive(e, S.teleport_point, std::atan2(f.x, f.z), S.teleport_layer, f);
  attach(e, "DevizivTeleportIn.vfx");
  ai->distance = FAR_FROM_EVERYTHING;
  // Arrived: the fade's tint is his no longer.
  set_tint(-1, 1.0f);
  // The others saw him fade where he stood and learn only here where he is.
  boss_send(BOSS_SEND_OBJ_UPD, e, 0, 0);
}

void teleport_in(ai_component* ai, living_entity* t) {
  living_entity* e = ai->owner;
  e->flags |= OF_ACTIVE;
  if (playing(e, S.move)) return;
  S.move = -1;
  if (S.stage == 3 && t && deviziv_beam_start(e, t)) return;
  ai_reset_to_idle(ai);
}

void beam_step(ai_component* ai, living_entity* t) {
  living_entity* e = ai->owner;
  if (!S.beam_hit && t) {
    // He aims a little to the side, so the beam sweeps across him.
    vector across(t->pos.z - e->pos.z, 0.0f, e->pos.x - t->pos.x);
    const float len = horizontal_length(across);
    if (len > 0.0f) ai_turn_toward(ai, t->pos + across * (BEAM_SIDE / len), 0);
  }
  if (e->move_tag_state(11) == 1 && boss_scene_hooks().skin_glow) boss_scene_hooks().skin_glow(e, S.glow, DEVIZIV_GLOW);
  if (e->move_tag_state(7) == 1 && t) {
    S.beam_hit = true;
    console_printf("Deviziv's %s strikes %s\n", S.lightning ? "lightning" : "beam", t->get_name());
    if (t->change_hp(-DEVIZIV_BEAM_DAMAGE, e->handle)) t->combat.play_reaction(2);
    const EntityEffectHooks& fx = entity_effects();
    if (fx.place) fx.place(S.lightning ? "spell-lbolt-target.vfx" : "DevizivBeam-target.vfx", t->pos);
  }
  if (!playing(e, S.move)) {
    S.move = -1;
    S.beam_hit = false;
    if (S.stage == 3) S.beam.set(DEVIZIV_STAGE3_BEAM_MS);
    ai_reset_to_idle(ai);
  }
}

// ---- close combat ----------------------------------------------------------------

// Sub-state 15; true when the decision step is to run after it (not while
// a blow is under way).
bool attack_step(ai_component* ai, living_entity* t) {
  living_entity* e = ai->owner;
  if (!t) {
    ai_reset_to_idle(ai);
    return false;
  }
  const float reach = e->character ? e->character->attack_radius : 1.0f;
  if (ai_target_distance(ai, t) > reach + REACH_SLACK) {
    ai_set_state(ai, AI_STATE_COMBAT, AI_SUB_APPROACH_SLOT);
    return true;
  }
  // While a blow is under way nothing else is decided.
  if (e->combat.is_attacking() || playing(e, S.move)) return false;
  if (!ai_step_to_target(ai, t)) return true;
  e->combat.target = t->handle;
  e->combat.target_combat = &t->combat;
  e->combat.engage(deviziv_close_variation(e, t));
  ai_claim_attack_slot(&e->ai, t, 0, -1);
  ai_claim_attack_slot(&t->ai, e, 0, -1);
  ai_alert_guards(&t->ai, e);
  return true;
}

// ---- the module's hooks ------------------------------------------------------------

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  const int glow = S.glow;
  S = DevizivState{};
  S.boss = e;
  S.glow = glow;
  S.throw_timer.set(0);
  S.teleport.set(0);
  e->type = OBJ_BOSS;
  e->state |= ES_COMBAT_READY;
  S.bite = model_place(e, "$tag-30-bite");
  S.pickup = model_place(e, "$tag-22-pickup");
  S.pickup_radius = horizontal_length(S.pickup) + PICKUP_SLACK;
  S.swing_radius =
      0.5f * (horizontal_length(model_place(e, "$tag-28-backswing-l")) + horizontal_length(model_place(e, "$tag-24-swing-r")));
  S.grab_bone = e->instance ? e->instance->find_bone("$tag-grab-point") : -1;
  if (S.glow < 0 && boss_scene_hooks().glow_load) S.glow = boss_scene_hooks().glow_load(GLOW_BITMAP);
  e->combat.set_owner(e);
  S.attack_gate.set(0);
  S.retarget.set(0);
  ai_reset_to_idle(ai);
  return 0;
}

void deinit(ai_component*) {
  if (S.glow >= 0 && boss_scene_hooks().glow_release) boss_scene_hooks().glow_release(S.glow);
  S.glow = -1;
  set_light(1.0f);
}

void idle(ai_component* ai) {
  if (decides()) deviziv_decide(ai->owner, nullptr);
}

void think(ai_component* ai) {
  living_entity* e = ai->owner;
  living_entity* t = live(ai->target);
  bool decide = true;
  switch (ai->sub_state) {
    case AI_SUB_MELEE:
      if (S.stage != 3) S.beam.set(DEVIZIV_CLOSE_BEAM_MS);
      if (e->character) ai->preferred_range = e->character->attack_radius;
      decide = attack_step(ai, t);
      break;
    case AI_SUB_APPROACH_SLOT:
      if (S.victim < 0 && S.stage != 3 && t) {
        const float centre = ground_distance(e->pos, t->pos);
        ai->preferred_range = S.swing_radius - (centre - ai_target_distance(ai, t));
        ai_combat_approach(ai);
      } else if (t && ai_target_distance(ai, t) <= ai->preferred_range) {
        ai_set_state(ai, AI_STATE_COMBAT, AI_SUB_MELEE);
      }
      break;
    case DEVIZIV_SUB_BEAM: beam_step(ai, t); decide = false; break;
    case DEVIZIV_SUB_TELEPORT_OUT: teleport_out(ai); decide = false; break;
    case DEVIZIV_SUB_TELEPORT_IN: teleport_in(ai, t); decide = false; break;
    case DEVIZIV_SUB_GRAB: grab_step(ai, t); decide = false; break;
    case DEVIZIV_SUB_GRAB_APPROACH: grab_approach(ai, t); break;
    case DEVIZIV_SUB_RELEASE: release_step(ai); decide = false; break;
    default: ai_combat_dispatch(ai); break;
  }
  if (decide && decides()) deviziv_decide(e, live(ai->target));
}

bool vetoes_attack(living_entity* boss, living_entity*) {
  return playing(boss, S.move) || (S.attack_gate.is_valid() && !S.attack_gate.elapsed());
}

void attack_end(living_entity* e) {
  const int32_t played = static_cast<int32_t>((frame_clock - e->move_start) * 1000.0) + 100;
  S.attack_gate.set(std::max(S.attack_gate.time_left(), played));
}

void driver_tick(living_entity* e) {
  const float dt = FrameTimer;
  if (living_entity* v = live(S.victim)) {
    const vector now = tag_world(e, S.grab_bone) - v->orient.up * S.pickup.y;
    // Time frozen (a frame of 0 s) keeps the last carry velocity.
    if (dt > 0.0f) S.flight.velocity = (now - v->pos) * (1.0f / dt);
    S.flight.fall = 0.0f;
    v->pos = now;
  }
  if (living_entity* h = live(S.thrown)) {
    if (boss_flight_step(h, S.flight, dt, 0)) {
      boss_flight_land(h);
      console_printf("%s lands at %.2f %.2f %.2f\n", h->get_name(), h->pos.x, h->pos.y, h->pos.z);
      S.thrown = -1;
    }
  }
}

bool retarget_gate(living_entity*) { return deviziv_retarget_gate(); }

void set_stage(int stage) {
  if (stage >= 1 && stage <= 3) S.forced = stage;
}
// A saved stage: his light and stage are those of his saved hit points at
// once (beaten, the yard's light is left as it is), and a stage they would
// not give was a held one.
void restore_stage(living_entity* e, int stage) {
  if (stage < 1 || stage > 3) return;
  const float max = static_cast<float>(e->get_max_points(0));
  const float h = max > 0.0f ? e->hp / max : 1.0f;
  if (e->type == OBJ_BOSS) set_light(h);
  S.stage = stage;
  S.forced = stage != deviziv_stage_for(h) ? stage : 0;
}

ConsoleCommand cc_stage("stage", "Set Deviziv's current combat stage", [] {
  console_get_arg(ARG_INT | ARG_NONE);
  if (!Console_run) return;
  if ((Console_arg.type & ARG_INT) && Console_arg.int_value >= 1 && Console_arg.int_value <= 3)
    S.forced = Console_arg.int_value;
});

}  // namespace

DevizivState& deviziv_state() { return S; }

int deviziv_stage_for(float ratio) { return ratio < 0.3333f ? 3 : ratio < 0.6667f ? 2 : 1; }

bool deviziv_retarget_gate() {
  if (S.retarget.is_valid() && !S.retarget.elapsed()) return false;
  S.retarget.set(DEVIZIV_RETARGET_MS);
  return true;
}

int deviziv_close_variation(const living_entity* boss, const living_entity* target) {
  if (live(S.victim)) return DEVIZIV_HOLDING_BLOW;
  int found[3];
  int n = 0;
  const float d = ground_distance(boss->pos, target->pos) - S.swing_radius;
  if (d < 0.0f) found[n++] = DEVIZIV_SWING_NEAR;
  if (d > -SWING_SLACK) found[n++] = DEVIZIV_SWING_FAR;
  vector offset = target->pos - boss->pos, local;
  offset.rotated(local, boss->orient);
  const float bx = local.x - S.bite.x, bz = local.z - S.bite.z;
  if (bx * bx + bz * bz < BITE_NEAR2) found[n++] = DEVIZIV_BITE;
  if (n == 0) return -1;
  const int i = static_cast<int>(frand() * static_cast<float>(n));
  return found[i < n ? i : n - 1];
}

void deviziv_release(living_entity* e) {
  ai_component* ai = &e->ai;
  if (ai->state == AI_STATE_COMBAT && ai->sub_state == DEVIZIV_SUB_RELEASE) return;
  S.move = play(e, MOVE_ATTACK, DEVIZIV_RELEASE);
  boss_send(BOSS_SEND_OBJ_UPD, e, 0, 0);
  switch_to(e, DEVIZIV_SUB_RELEASE);
  // Without a release move to carry him to its tag he is thrown at once.
  if (S.move < 0) {
    S.thrown = S.victim;
    S.victim = -1;
    S.flight.fall = 0.0f;
    ai_reset_to_idle(ai);
  }
}

namespace {
// The beam's start once it is decided: the move, the source effect (a
// lightning bolt at a target more than 2 above or below) and the sub-state.
void beam_begin(living_entity* e, living_entity* t) {
  const vector d = t->pos - e->pos;
  S.move = play(e, MOVE_ATTACK, DEVIZIV_BEAM);
  S.lightning = std::fabs(d.y) > LIGHTNING_HEIGHT;
  attach(e, S.lightning ? "spell-lbolt-source.vfx" : "DevizivBeam-source.vfx");
  e->ai.target = t->handle;
  S.beam.invalidate();
  S.beam_hit = false;
  e->set_move_mode(0.0f);
  switch_to(e, DEVIZIV_SUB_BEAM);
}

// A copy's teleport out where it stands (its arrival takes the place then).
void teleport_begin(living_entity* e) {
  S.fade_told = false;
  S.move = boss_teleport_play(e, BOSS_TELEPORT_OUT_MOVE);
  attach(e, "DevizivTeleportOut.vfx");
  e->set_move_mode(0.0f);
  switch_to(e, DEVIZIV_SUB_TELEPORT_OUT);
}

// Whom a copy's beam or grab is aimed at. The host does not say, but its
// word of his place also turns the copy as he stands, facing the hero he
// chose: the living hero nearest the copy's facing (its AI target when no
// hero lives).
living_entity* copy_target(living_entity* e) {
  living_entity* heroes[TELEPORT_CANDIDATES];
  const int n = boss_living_heroes(heroes, TELEPORT_CANDIDATES);
  const vector ahead(e->orient.forward.x, 0.0f, e->orient.forward.z);
  living_entity* best = nullptr;
  float best_cos = -2.0f;
  for (int i = 0; i < n; i++) {
    const vector to(heroes[i]->pos.x - e->pos.x, 0.0f, heroes[i]->pos.z - e->pos.z);
    const float len = horizontal_length(to) * horizontal_length(ahead);
    const float c = len > 0.0f ? (to.x * ahead.x + to.z * ahead.z) / len : 1.0f;
    if (c > best_cos) best = heroes[i], best_cos = c;
  }
  return best ? best : live(e->ai.target);
}

// The host's boss switched state: this copy starts what the host's
// decision started there, so that its players see the same beam, fade,
// grab and throw, and takes up the stage and light its hit points (the
// host's, as the host sends them) give. A switch it is already in is not
// started again.
void net_switch(living_entity* e, int state, int sub) {
  ai_component* ai = &e->ai;
  const float max = static_cast<float>(e->get_max_points(0));
  const float h = max > 0.0f ? e->hp / max : 1.0f;
  set_light(h);
  S.stage = S.forced ? S.forced : deviziv_stage_for(h);
  if (ai->state == state && ai->sub_state == sub) return;
  if (state != AI_STATE_COMBAT) {
    ai_set_state(ai, state, sub);
    return;
  }
  living_entity* t = sub == DEVIZIV_SUB_BEAM || sub == DEVIZIV_SUB_GRAB_APPROACH ? copy_target(e) : nullptr;
  switch (sub) {
    // With nobody here to aim at there is nothing to show.
    case DEVIZIV_SUB_BEAM:
      if (t) beam_begin(e, t);
      return;
    case DEVIZIV_SUB_TELEPORT_OUT: teleport_begin(e); return;
    case DEVIZIV_SUB_GRAB_APPROACH:
      if (t && t->type == OBJ_PLAYER) grab_approach_start(e, t);
      return;
    case DEVIZIV_SUB_RELEASE: deviziv_release(e); return;
    default: ai_set_state(ai, state, sub); return;
  }
}

// A copy's combat frame: the beam, the teleport, the grab and the release
// the host's switches started play out to their end here (each ends with
// the copy idle, as on the host); nothing else is decided.
void net_follow(ai_component* ai) {
  living_entity* t = live(ai->target);
  switch (ai->sub_state) {
    case DEVIZIV_SUB_BEAM: beam_step(ai, t); break;
    case DEVIZIV_SUB_TELEPORT_OUT: teleport_out(ai); break;
    case DEVIZIV_SUB_TELEPORT_IN: teleport_in(ai, t); break;
    case DEVIZIV_SUB_GRAB: grab_step(ai, t); break;
    case DEVIZIV_SUB_GRAB_APPROACH: grab_approach(ai, t); break;
    case DEVIZIV_SUB_RELEASE: release_step(ai); break;
    default: break;
  }
}
}  // namespace

bool deviziv_beam_start(living_entity* e, living_entity* t) {
  if (!decides() || !t) return false;
  const vector d = t->pos - e->pos;
  const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
  if (d2 < BEAM_MIN2 || d2 > BEAM_MAX2) return false;
  beam_begin(e, t);
  return true;
}

bool deviziv_teleport_start(living_entity* e) {
  living_entity* heroes[TELEPORT_CANDIDATES];
  const int n = boss_living_heroes(heroes, TELEPORT_CANDIDATES);
  if (n == 0) {
    S.teleport.set(DEVIZIV_TELEPORT_RETRY_MS);
    return false;
  }
  if (playing(e, S.move)) return false;
  for (int attempt = 0; attempt < TELEPORT_TRIES; attempt++) {
    int i = os_rand() & 7;
    while (i >= n) i = os_rand() & 7;
    living_entity* m = heroes[i];
    vector dir(frand() - 0.5f, 0.0f, frand() - 0.5f);
    const float len = horizontal_length(dir);
    if (!(len > 0.0f)) continue;
    const vector p = m->pos + dir * (DEVIZIV_TELEPORT_DISTANCE / len);
    if (!boss_point_walkable(p, m->layer) || !ai_path_open_ground(p, m->size_class())) continue;
    S.teleport_point = p;
    S.fade_told = false;
    console_printf("Deviziv teleports to %.2f %.2f, %.1f from %s\n", p.x, p.z, ground_distance(p, m->pos), m->get_name());
    S.teleport_layer = m->layer;
    S.teleport_facing = vector(m->pos.x - p.x, 0.0f, m->pos.z - p.z);
    S.move = boss_teleport_play(e, BOSS_TELEPORT_OUT_MOVE);
    attach(e, "DevizivTeleportOut.vfx");
    e->ai.target = m->handle;
    S.teleport.set(DEVIZIV_TELEPORT_MS);
    e->set_move_mode(0.0f);
    switch_to(e, DEVIZIV_SUB_TELEPORT_OUT);
    return true;
  }
  S.teleport.set(DEVIZIV_TELEPORT_RETRY_MS);
  return false;
}

void deviziv_decide(living_entity* e, living_entity* t) {
  const float max = static_cast<float>(e->get_max_points(0));
  const float h = max > 0.0f ? e->hp / max : 1.0f;
  set_light(h);
  S.stage = S.forced ? S.forced : deviziv_stage_for(h);
  if (S.hold_counted >= 0.0) S.hold -= static_cast<float>(frame_clock - S.hold_counted);
  S.hold_counted = frame_clock;
  if (S.victim >= 0 && !live(S.victim)) S.victim = -1;
  const int sub = e->ai.state == AI_STATE_COMBAT ? e->ai.sub_state : -1;
  if (S.victim >= 0 && S.thrown < 0) {
    if (S.stage != 2 || e->hp <= S.release_hp || S.hold < 0.0f) deviziv_release(e);
  } else if (S.victim < 0 && S.thrown < 0 && t && S.stage == 2 && sub != DEVIZIV_SUB_GRAB &&
             sub != DEVIZIV_SUB_GRAB_APPROACH) {
    grab_approach_start(e, t);
    S.hold = DEVIZIV_HOLD_SECONDS;
    S.hold_counted = frame_clock;
    return;
  }
  if (S.stage == 3 && S.teleport.elapsed() && deviziv_teleport_start(e)) return;
  if (S.beam.elapsed() && t && deviziv_beam_start(e, t)) return;
  if (e->hp <= 0.0f && (GameFlags & GF_CUTSCENE) && !(e->state & ES_DEAD)) boss_down_for_good(e);
}

void boss_deviziv_install() {
  BossModule m;
  m.init = init;
  m.deinit = deinit;
  m.idle = idle;
  m.combat = think;
  m.vetoes_attack = vetoes_attack;
  m.attack_end = attack_end;
  m.driver_tick = driver_tick;
  m.retarget_gate = retarget_gate;
  m.net_switch = net_switch;
  m.net_follow = net_follow;
  m.stage = &S.stage;
  m.set_stage = set_stage;
  m.restore_stage = restore_stage;
  boss_register_module(BOSS_DEVIZIV, m);
}
