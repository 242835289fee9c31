// Living entities frame by frame: the movement step with its eased speed
// and root motion, the movement-animation blend, upkeep (timers, action
// points, status effects, floor light), corpses, footsteps, and the spell
// and knock-down starts the AI asks for.
#include <cmath>

#include "Engine/Objects/entity_grid.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/Objects/spell_outcome.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/skills.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "Engine/gamesound/gamesnd.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"

namespace {

// Serves two scales: speeds under it count as standing in get_anim_distance, and a move_blend
// under it shows the idle alone in set_movement_anim.
constexpr float kStanding = 0.0005f;
constexpr int AP_REGEN_MS = 7500;

// Rotates only: x goes along right, y along up, z along forward. For a point, such as a bone's
// place, the caller must still add pos.
vector to_world(const matrix& m, const vector& v) {
  return vector(m.right.x * v.x + m.up.x * v.y + m.forward.x * v.z, m.right.y * v.x + m.up.y * v.y + m.forward.y * v.z,
                m.right.z * v.x + m.up.z * v.y + m.forward.z * v.z);
}

float length(const vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Asked by both move and upkeep, so that the frame which drops the motion step also leaves the
// animation unprocessed.
bool status_holds(const living_entity& e) {
  for (int id = 0; id < NUM_STATUS_EFFECTS; id++)
    if (status_holds_in_place(id) && e.has_status_effect(id)) return true;
  return false;
}

// Colour given to the model while the status is active. Row order does not matter, since
// status_frame walks the statuses by id; a status without a row leaves the tint alone.
struct Tint {
  int id;
  uint8_t r, g, b;
};
const Tint Status_tints[] = {{0, 0, 0, 0},       {1, 128, 0, 128},   {2, 255, 255, 255}, {4, 255, 255, 255},
                             {3, 0, 0, 255},     {5, 255, 255, 0},   {6, 255, 0, 0},     {9, 0, 200, 200},
                             {11, 0, 255, 0},    {12, 128, 55, 0},   {13, 128, 55, 0}};

// True in a single-player game or on the network host. A client neither refreshes item effects nor
// ends timed ones in status_frame.
bool drives_statuses() { return !game_is_networked() || multi_is_host(); }

}  // namespace

// ---- speeds -------------------------------------------------------------------

float living_entity::get_anim_distance() const { return move_speed < kStanding && desired_speed < kStanding && anim_distance < kStanding ? 0.0f : anim_distance; }

// This is the animation's pace along the facing, with anim_distance holding a speed that move
// sets. The velocity field differs: it comes from the distance really covered after collisions.
void living_entity::get_velocity(vector* out) const {
  const float d = get_anim_distance();
  *out = vector(orient.forward.x * d, orient.forward.y * d, orient.forward.z * d);
}

float living_entity::get_speed() const {
  vector v;
  get_velocity(&v);
  return length(v);
}

// A rate of 0 means the table asks for no easing: the speed changes at
// once, so no distance is needed to reach it.
float living_entity::get_stopping_distance(vector* out_velocity) const {
  const float s = instance ? instance->motion_speed() : 0.0f;
  if (out_velocity) get_velocity(out_velocity);
  const float rate = slowdown_rate * speed_scale;
  if (speed_scale == 0.0f || rate <= 0.0f) return 0.0f;
  // Distance under constant braking, s squared over twice the rate: at speed 4 with a rate of 2 it
  // is 16 / 4 = 4.
  return s * s / (2.0f * rate);
}

// Solves constant acceleration for the time t and then the distance. From speed 2 to 4 at rate 2,
// t is 1 and the distance 2 + 1 = 3. Slowing uses a negative rate, so from 4 to 0 at rate 2 it
// gives 8 - 4 = 4, the same as get_stopping_distance.
float living_entity::distance_to_reach_speed(float v) const {
  const float s = instance ? instance->motion_speed() : 0.0f;
  const float a = v > s ? speedup_rate * speed_scale : -slowdown_rate * speed_scale;
  if (a == 0.0f) return 0.0f;
  const float t = (v - s) / a;
  return s * t + a * t * t / 2.0f;
}

// Turns a speed into move_blend, where 0 is idle, 0.5 walk and 1 run. With walk 2 and run 6, speed
// 1 gives 0.25 and speed 4 gives 0.5 + 2 / 8 = 0.75. It reads the walk and run speeds that
// set_movement_anim stored on its last call.
void living_entity::set_anim_rate(float v) {
  const float W = walk_speed, R = run_speed;
  // A speed at or above the run, or within 0.01 below it, becomes exactly the run speed, so the
  // blend does not pass 1 and full run is reached despite rounding.
  if (v >= R - 0.01f) v = R;
  if (v <= W) {
    // With run and walk equal, as when there is no run animation, the whole range 0 to 1 is spent
    // between idle and walk. Otherwise walking takes the lower half only.
    if (W <= 0.0f) move_blend = 0.0f;
    else move_blend = std::fabs(R - W) < 0.01f ? v / W : v / (2.0f * W);
  } else {
    move_blend = R > W ? 0.5f + (v - W) / (2.0f * (R - W)) : 0.0f;
  }
}

// Chooses the idle, walk and run for the entity's condition, stores their speeds for
// set_anim_rate, then spreads a total weight of 1 by move_blend. The slots in anim are the ones
// cleared, so other animations keep their weights. A dead or model-less entity returns before
// anything changes.
void living_entity::set_movement_anim() {
  if (state & ES_DEAD) return;
  if (!instance) return;
  if (ai_is_in_state(&ai, AI_STATE_DISABLED, 45) || ai_is_in_state(&ai, AI_STATE_DISABLED, 46)) return;
  const bool ready = (state & ES_COMBAT_READY) != 0;
  int idle, walk, run, idle_other;
  if (state & ES_AI_INTERRUPTED) {
    idle = anim[SA_CLOAKED_READY];
    walk = anim[SA_CLOAKED_SNEAK];
    // No run in this set: run_speed then equals walk_speed, and the blend goes straight from idle
    // to walk.
    run = -1;
    idle_other = idle;
  } else if (is_weak()) {
    idle = anim[ready ? SA_READY_HURT : SA_STAND_HURT];
    // The idle of the opposite stance, kept so that a busy entity can be shown partway between the
    // two.
    idle_other = anim[ready ? SA_STAND_HURT : SA_READY_HURT];
    walk = anim[ready ? SA_WALK_HURT : SA_NORM_WALK_HURT];
    run = anim[ready ? SA_RUN_HURT : SA_NORM_RUN_HURT];
  } else {
    idle = anim[ready ? SA_READY : SA_STAND];
    idle_other = anim[ready ? SA_STAND : SA_READY];
    walk = anim[ready ? SA_WALK : SA_NORM_WALK];
    run = anim[ready ? SA_RUN : SA_NORM_RUN];
  }
  // Speeds come from the root motion of the chosen animations, so the blend follows the pace the
  // feet really make. A missing walk counts as speed 0.
  walk_speed = walk >= 0 ? instance->anim_root_speed(walk) : 0.0f;
  run_speed = run >= 0 ? instance->anim_root_speed(run) : walk_speed;
  // A boss rider's module sees the weights set and may redo them after.
  const bool rider_hooks = type == OBJ_BOSS;
  if (rider_hooks) boss_movement_anim_pre(this);
  // Wrapped in a lambda so that the early return for hiding leaves the weighting alone and the
  // boss hook after it still runs.
  [&] {
    // Weights must be cleared first, because the helper below adds to what is there.
    for (int a : anim) {
      if (a >= 0) instance->set_anim_weight(a, 0.0f);
    }
    // Adds rather than sets: two roles may name the same slot, and setting would keep only the
    // second share. A slot of -1 is passed over, and its share is lost.
    auto weight = [&](int a, float w) {
      if (a >= 0) instance->set_anim_weight(a, instance->anim_weight(a) + w);
    };
    if (ai.state == AI_STATE_HIDING) {
      weight(anim[SA_HIDE_READY], stance_blend);
      weight(anim[SA_READY], 1.0f - stance_blend);
      return;
    }
    const float b = move_blend;
    if (b < kStanding) {
      if (ai_is_busy(&ai) && idle != idle_other) {
        weight(idle, 1.0f - stance_blend);
        weight(idle_other, stance_blend);
      } else {
        weight(idle, 1.0f);
      }
    } else if (run >= 0) {
      // Lower half fades idle into walk, upper half walk into run. A blend of 0.25 gives idle 0.5
      // and walk 0.5; 0.75 gives walk 0.5 and run 0.5.
      if (b < 0.5f) {
        weight(idle, 1.0f - 2.0f * b);
        weight(walk, 2.0f * b);
      } else if (b >= 1.0f) {
        weight(run, 1.0f);
      } else {
        weight(walk, 1.0f - 2.0f * (b - 0.5f));
        weight(run, 2.0f * (b - 0.5f));
      }
    } else {
      // Without a run the blend already spans 0 to 1 between idle and walk, so it is used
      // undoubled.
      weight(idle, 1.0f - b);
      weight(walk, b);
    }
  }();
  if (rider_hooks) boss_movement_anim_post(this);
}

// ---- the movement step ---------------------------------------------------------

namespace {
// A traveller held this long between others that do not give way (a horse
// let go beside fighters who hold their ground) goes through them rather
// than standing there for good.
constexpr float PINNED_LET_THROUGH = 3.0f;
}  // namespace

// One frame of movement, over the seconds in frame_step, which the caller sets beforehand. It
// eases the speed, sets the animation weights, takes the model's root motion as the step, bends
// that round entities and then obstacles, settles on the floor and ends with upkeep. If given,
// out_delta receives the step after all corrections.
void living_entity::move(vector* out_delta, const vector* plane) {
  const float step = frame_step;
  // Taken afresh from the type each frame, so a value written to the entity's own field does not
  // last while it has a character. The speedup rate is not refreshed here.
  slowdown_rate = character ? character->slowdown_rate : slowdown_rate;
  // Easing starts from the speed the model is actually making, not from a stored target.
  float s = instance ? instance->motion_speed() : 0.0f;
  const float up = speedup_rate * speed_scale * step, down = slowdown_rate * speed_scale * step;
  // The limits stop the easing from overshooting: from 1.0 with a gain of 0.5 towards 1.2 the
  // result is 1.2. A rate of 0 or less jumps to the wanted speed at once.
  if (s < desired_speed) s = speedup_rate <= 0.0f ? desired_speed : std::fmin(s + up, desired_speed);
  else if (s > desired_speed) s = slowdown_rate <= 0.0f ? desired_speed : std::fmax(s - down, desired_speed);
  // Must come before set_movement_anim, which turns the new move_blend into weights.
  set_anim_rate(s);
  set_movement_anim();
  // The stopped animation's last step would carry a hero caught mid-stride
  // across the room at walking pace.
  const bool frozen = status_holds(*this);
  anim_distance = frozen ? 0.0f : s;
  vector delta = instance && !frozen ? to_world(orient, instance->motion_step(step)) : vector(0, 0, 0);
  // Removes the part of the step along plane, which has to be of unit length. A step of (1, 0, 1)
  // with plane (1, 0, 0) becomes (0, 0, 1).
  if (plane) {
    const float d = delta.x * plane->x + delta.y * plane->y + delta.z * plane->z;
    delta = vector(delta.x - plane->x * d, delta.y - plane->y * d, delta.z - plane->z * d);
  }
  bool nonzero = delta.x != 0.0f || delta.y != 0.0f || delta.z != 0.0f;
  bool blocked = false;
  vector pushed;
  const bool contact = collide_with_entities(delta, &pushed, true);
  if (contact) {
    // Slide round the one in the way rather than stop dead against it: an
    // entity pressed against another would otherwise never get past it.
    // The slide is taken only when it runs into nobody else.
    // The pushed point lies on the other's edge; a hair further out along
    // the push, so that the point itself is clear of it.
    const float px = pushed.x - (pos.x + delta.x), pz = pushed.z - (pos.z + delta.z);
    const float pl = std::sqrt(px * px + pz * pz);
    const float nudge = pl > 0.0f ? 0.001f / pl : 0.0f;
    vector slide(pushed.x + px * nudge - pos.x, delta.y, pushed.z + pz * nudge - pos.z);
    const float step_len = std::sqrt(delta.x * delta.x + delta.z * delta.z);
    // A slide longer than the step goes the step's length its way.
    const float slide_len = std::sqrt(slide.x * slide.x + slide.z * slide.z);
    // Keeps the direction and shortens the length: a slide of 0.4 against a step of 0.1 is scaled
    // by 0.25. Without it, being pushed out of a wide body would move the entity faster than it
    // walks.
    if (slide_len > step_len && slide_len > 0.0f) {
      slide.x *= step_len / slide_len;
      slide.z *= step_len / slide_len;
    }
    // Three outcomes: a free slide replaces the step, a long-pinned traveller keeps its original
    // step, and anyone else stops.
    if (!collide_with_entities(slide, nullptr, true))
      delta = slide;
    else if (held_for >= PINNED_LET_THROUGH && ai.state == AI_STATE_TRAVELING)
      ;  // Pinned on its way by bodies that stand their ground: it walks on through them.
    else
      delta = vector(0, 0, 0), blocked = true;
    nonzero = delta.x != 0.0f || delta.y != 0.0f || delta.z != 0.0f;
  }
  // Time builds up only while blocked with a wish to move. A successful slide neither adds to it
  // nor clears it; only a frame without contact does. A traveller that has started through another
  // body therefore keeps going until it is clear, instead of waiting three seconds again at each
  // step.
  if (blocked && desired_speed > 0.0f) held_for += step;
  else if (!contact) held_for = 0.0f;
  // An elongated creature is tested even with a zero step, since collide_move can push it out of
  // an obstacle without any motion of its own.
  if (!blocked && (nonzero || (character && (character->flags & CIF_ELONGATED)))) {
    collide_move(&delta);
    pos = vector(pos.x + delta.x, pos.y + delta.y, pos.z + delta.z);
    // The grid supplies the candidates for collide_with_entities, so it has to learn of each new
    // position before others test against it.
    entity_grid_moved(this);
  }
  const float moved = length(delta);
  // Measured from the corrected step, so an entity pressed against a wall shows its true speed. A
  // frame of no length gives zero rather than a division by zero.
  velocity = step > 0.0f && moved > 0.0f ? vector(delta.x / step, delta.y / step, delta.z / step) : vector(0, 0, 0);
  // An entity that hardly moved is settled if it is active, one that moved if
  // multi_entity_is_local accepts it.
  if ((moved < 0.01f && (flags & OF_ACTIVE)) || (moved >= 0.01f && multi_entity_is_local(this))) {
    settle_on_floor();
    // Walking onto a floor of another layer takes the entity into that
    // layer: the view draws the leader's layer, and floor and sight tests
    // look there first.
    if (moved >= 0.01f) check_floor_layer();
  }
  if (out_delta) *out_delta = delta;
  upkeep();
  // The step is spent; a later upkeep without a new one falls back to FrameTimer for its timers.
  frame_step = 0.0f;
}

// Corrects the horizontal part of a step against the level's obstacles and reports whether it
// changed. The height is left to settle_on_floor. Free movers skip it, and missing world hooks
// simply leave out their test.
bool living_entity::collide_move(vector* delta) {
  if (state & ES_FREE_MOVE) return false;
  const EntityWorldHooks& w = entity_world();
  const int size = character ? character->size : 1;
  bool changed = false;
  const vector to(pos.x + delta->x, pos.y + delta->y, pos.z + delta->z);
  vector crossing, slide;
  if (w.obstacle_crossing && w.obstacle_crossing(pos, to, size, layer, &crossing, &slide)) {
    // The slide along the obstacle is preferred. If its end cannot be stood on, or nothing can
    // confirm that it can, the entity stops at the crossing point and is pushed clear from there.
    vector end = slide;
    if (!(w.point_walkable && w.point_walkable(slide, layer))) {
      end = crossing;
      if (w.push_out_of_obstacles) w.push_out_of_obstacles(&end, size, layer);
    }
    *delta = vector(end.x - pos.x, delta->y, end.z - pos.z);
    changed = true;
  } else if (w.push_out_of_obstacles) {
    // A step that crosses nothing may still end too close to an obstacle for the entity's size.
    vector end = to;
    w.push_out_of_obstacles(&end, size, layer);
    if (end.x != to.x || end.z != to.z) {
      *delta = vector(end.x - pos.x, delta->y, end.z - pos.z);
      changed = true;
    }
  }
  // A long creature's head reaches obstacles before its body: where the
  // head's move crosses one, the head's slide is taken, if the body can
  // stand where that leaves it.
  if (character && (character->flags & CIF_ELONGATED) && character->head_bone >= 0 && instance &&
      w.obstacle_crossing) {
    const vector local = to_world(orient, instance->bone_position(character->head_bone));
    const vector head(pos.x + local.x, pos.y + local.y, pos.z + local.z);
    // A head already off walkable ground is not tested, so it cannot hold the body back.
    if (!w.point_walkable || w.point_walkable(head, layer)) {
      const vector head_to(head.x + delta->x, head.y + delta->y, head.z + delta->z);
      vector head_cross, head_slide;
      if (w.obstacle_crossing(head, head_to, size, layer, &head_cross, &head_slide)) {
        // The body is shifted by as much as the head: a head sliding from x 5 to 5.2 takes a body
        // at 3 to 3.2.
        const vector body_end(pos.x + head_slide.x - head.x, pos.y, pos.z + head_slide.z - head.z);
        if (!w.point_walkable || w.point_walkable(body_end, layer)) {
          *delta = vector(head_slide.x - head.x, delta->y, head_slide.z - head.z);
          changed = true;
        }
      }
    }
  }
  return changed;
}

// ---- upkeep --------------------------------------------------------------------

void living_entity::upkeep() {
  const float step = frame_step;
  const bool status_hold = status_holds(*this);
  // The animation is not processed while a status holds the entity, so it stays in its pose, and
  // the AI is put back to inactive on each such frame.
  if (status_hold) {
    state |= ES_HELD;
    ai_reset_to_inactive(&ai);
  } else if (instance) {
    instance->process(step);
  }
  const float dt = step > 0.0f ? step : FrameTimer;
  auto fall = [dt](float& t) { t = t - dt < 0.0f ? 0.0f : t - dt; };
  fall(damage_timer);
  fall(position_bonus_timer);
  fall(float_time);
  if (special_move_id >= 0 && move_finished(special_move_id)) {
    // The hold that came with the move (a knockdown, a landing) ends with
    // it: left on, the entity's AI would never think again. A hold by a
    // status effect (above) or by the AI's own timed hold ends with those.
    const bool timed_hold = ai_is_in_state(&ai, AI_STATE_DISABLED, 49);
    if ((state & ES_HELD_BY_SCRIPT) && !status_hold && !timed_hold) state &= ~ES_HELD;
    state &= ~ES_HELD_BY_SCRIPT;
    special_move_id = -1;
  }
  // A timer of -1 means no regeneration is running.
  if (ap_regen_timer != -1 && timestamp_elapsed(ap_regen_timer, timer_game_clock)) {
    const int max = get_max_points(1);
    int next = ap + entity_ap_regen_amount(this);
    // Regeneration stops at the maximum but takes nothing away: with a maximum of 10, 9 plus 3
    // becomes 10, while 12 stays 12.
    if (next > max) next = ap > max ? ap : max;
    ap = static_cast<int16_t>(next);
    ap_regen_timer = timestamp_set(timer_game_clock, AP_REGEN_MS);
  }
  status_frame();
  // A mesh or polygon of 65535 means no floor is known. The light is the average of the three
  // colours scaled to at most 0.55: 60, 90 and 105 average 85, a third of 255, giving about 0.18.
  if (!(state & ES_DOWN) && floor_mesh != 65535 && floor_poly != 65535 && entity_world().light_at) {
    int r = 255, g = 255, b = 255;
    entity_world().light_at(pos, &r, &g, &b);
    floor_light = (r + g + b) / 3.0f / 255.0f * 0.55f;
  }
}

// Works through the status slots in turn: tint, visual, periodic tick, expiry. It counts those
// that remain, and the model's alpha and tint are then settled from the whole.
void living_entity::status_frame() {
  // Done before the cutscene test, so effects from items keep up with the equipment while ticks
  // and expiry wait.
  if (drives_statuses()) refresh_item_status_effects();
  if (game_flags_test(GF_CUTSCENE)) return;
  const EntityEffectHooks& fx = entity_effects();
  const int32_t now = timer_game_clock;
  int visible = 0;
  for (int id = 0; id < NUM_STATUS_EFFECTS; id++) {
    status_effect_slot& s = status[id];
    if (s.mode == STATUS_INACTIVE) continue;
    // Apart from equipment effects, a slot without an end time is passed over entirely, with no
    // tint, tick or count.
    if (s.mode != STATUS_EQUIPMENT && s.end_time == -1) continue;
    for (const Tint& t : Status_tints) {
      if (t.id == id && instance) instance->set_tint(t.r, t.g, t.b);
    }
    if (s.visual >= 0 && fx.alive && !fx.alive(s.visual)) s.visual = -1;
    // Ticks are left to the host, so a client does not apply the same change of hit points a
    // second time.
    if (!multi_is_client() && s.period >= 1 && s.period_timer != -1 && timestamp_elapsed(s.period_timer, now)) {
      if (id == STATUS_REGEN || id == STATUS_POISON) {
        change_hp_logged(s.strength, s.source, Status_names[id]);
      } else if (id == STATUS_DOT_A || id == STATUS_DOT_B) {
        float amount = s.strength;
        // Only harm is resisted, first by the damage type of the originating spell, then by
        // resistance 3. A tick of -10 with resistances 0.5 and 0.2 becomes -5, then -4. The final
        // clamp keeps a resistance above 1 from turning harm into healing.
        if (amount < 0.0f && !No_resist) {
          const int spell = s.origin;
          const int damage_type = spell >= 0 && spell < MAX_SPELLS ? Spells[spell].damage_type : -1;
          if (damage_type >= 0) amount *= 1.0f - get_resistance(damage_type);
          if (amount < 0.0f) amount *= 1.0f - get_resistance(3);
          if (amount >= 0.0f) amount = 0.0f;
        }
        change_hp_logged(amount, s.source, Status_names[id]);
      } else if (id == STATUS_SPELL_TICK) {
        // The zone's curse: blind, silence and curse from its maker each
        // period, as weak spells that may miss; a network host casts them so
        // that its peers see the same outcome.
        for (int k : {7, 8, 23}) {
          if (!game_is_networked()) {
            get_hit_by_spell(k, s.source, nullptr, nullptr, SS_WEAK, nullptr, 0.0f, false);
          } else if (living_entity* from = entity_from_handle(s.source)) {
            spell_cast(from, k, handle, nullptr, nullptr, nullptr, SS_WEAK);
          }
        }
      }
      // Counted from now rather than from the moment it was due, so a long frame causes one tick
      // and no burst to catch up.
      s.period_timer = timestamp_set(now, s.period);
    }
    const bool timed = s.mode == STATUS_TIMED || s.mode == STATUS_NOT_CURABLE;
    // STATUS_TURNED is left out because it ends when its strength is used up, as tested below, not
    // when its time passes.
    if (id != STATUS_TURNED && timed && drives_statuses() && timestamp_elapsed(s.end_time, now)) {
      cure_status_effect(id, true, true);
      if (id == STATUS_SILENCE) ai.flags &= ~AIF_SPELL_BLOCK;
      continue;
    }
    if (id == STATUS_TURNED && s.end_time != -1 && s.strength <= 0.0f) {
      cure_status_effect(id, true, true);
      continue;
    }
    // Reached only by effects still running, as the ones cured above have left the loop body. The
    // four named here do not count towards keeping a tint.
    if (id != STATUS_FADED && id != STATUS_PARALYZE && id != STATUS_DOT_A && id != STATUS_DOT_B) visible++;
  }
  if (!instance) return;
  // Paralysis is tested first, so a paralysed entity's alpha is left unchanged even if it is faded
  // as well.
  if (has_status_effect(STATUS_PARALYZE)) {
    if (!(state & ES_SPELL_PARALYSED)) instance->set_tint(255, 255, 255);
  } else if (has_status_effect(STATUS_FADED)) {
    const bool shown = fx.has_status_kind && (fx.has_status_kind(this, 5) || fx.has_status_kind(this, 6));
    if (!shown) instance->set_alpha(20);
  } else if (!(state & ES_AI_INTERRUPTED) && ai.state != AI_STATE_HIDING) {
    // Full opacity returns once nothing fades the entity. Hiding and interrupted entities are
    // excluded, or their alpha would be overwritten each frame.
    instance->set_alpha(255);
  }
  if (visible == 0 && !has_status_effect(STATUS_PARALYZE) && !has_status_effect(STATUS_FADED)) instance->reset_tint();
}

// ---- corpses --------------------------------------------------------------------

void living_entity::retire_corpse() {
  // With ES_KEEP_MODEL the body stays as an inactive object; otherwise it is marked for deletion.
  if (state & ES_KEEP_MODEL) flags &= ~OF_ACTIVE;
  else flags |= OF_DELETE;
}

void living_entity::process_dead(float frametime) {
  // get_move_time_left clears current_move_id once the move is over, so this stays false from then
  // on.
  const bool death_playing = death_move && current_move == death_move && current_move_id >= 0 &&
                             get_move_time_left(current_move_id, nullptr);
  if (instance) {
    instance->process(frametime);
    // A falling body is carried by its death move's root motion, tested against obstacles but not
    // against other entities.
    if (death_playing) {
      vector delta = to_world(orient, instance->motion_step(frametime));
      if (delta.x != 0.0f || delta.z != 0.0f) {
        collide_move(&delta);
        pos = vector(pos.x + delta.x, pos.y + delta.y, pos.z + delta.z);
        settle_on_floor();
      }
    }
  }
  const bool finished = !death_playing;
  if (!((state & ES_DEATH_KIND) && finished)) {
    // upkeep reads its time from frame_step, which is lent for this call and cleared afterwards.
    frame_step = frametime;
    upkeep();
    frame_step = 0.0f;
  }
  // Only the kinds that mark their death (state 0x8000) are retired once it
  // has played; every other corpse lies where it fell.
  if (!finished || !(state & ES_DEATH_KIND)) return;
  // A corpse whose move effect is still running is only made inactive; a later frame that finds
  // the effect over retires it.
  if (move_effect < 0) {
    retire_corpse();
  } else if (!entity_effects().alive || !entity_effects().alive(move_effect)) {
    retire_corpse();
  } else {
    flags &= ~OF_ACTIVE;
  }
  // upkeep was skipped for a finished corpse of this kind, so its timers are run down here.
  auto fall = [frametime](float& t) { t = t - frametime < 0.0f ? 0.0f : t - frametime; };
  fall(damage_timer);
  fall(position_bonus_timer);
  fall(float_time);
}

// ---- footsteps ------------------------------------------------------------------

void living_entity::find_foot_bones() {
  // Both start at -1, which update_footsteps reads as no bone.
  foot_bones[0] = foot_bones[1] = -1;
  if (!instance) return;
  foot_bones[0] = static_cast<int16_t>(instance->find_bone("BDBN-Foot-L"));
  foot_bones[1] = static_cast<int16_t>(instance->find_bone("BDBN-Foot-R"));
}

void living_entity::update_footsteps() {
  if (!instance) return;
  static const char* const Events[2] = {"left-foot", "right-foot"};
  for (int foot = 0; foot < 2; foot++) {
    if (foot_bones[foot] < 0) continue;
    const vector local = instance->bone_position(foot_bones[foot]);
    const vector w = to_world(orient, local);
    // The first foot whose event fired ends the search, so at most one step sounds per entity and
    // frame.
    if (instance->event_fired(Events[foot])) {
      play_footstep(vector(pos.x + w.x, pos.y + w.y, pos.z + w.z), foot == 0);
      return;
    }
  }
}

void living_entity::play_footstep(const vector& at, bool left) {
  if (!character) return;
  const EntityWorldHooks& w = entity_world();
  // An unknown floor or a surface outside the table uses entry 0, which keeps the index into
  // footsteps in range.
  int surface = w.surface_of && floor_mesh != 65535 ? w.surface_of(floor_mesh, floor_poly) : 0;
  if (surface < 0 || surface >= NUM_FOOTSTEP_SURFACES) surface = 0;
  int sets = character->footstep_set_count;
  if (sets < 1) sets = 1;
  if (sets > MAX_FOOTSTEP_SETS) sets = MAX_FOOTSTEP_SETS;
  const int set = sets == 1 ? 0 : os_rand() % sets;
  const int sound = character->footsteps[left ? 0 : 1][set][surface].index;
  if (sound < 0) return;
  const EntitySoundHooks& snd = entity_sounds();
  const int channel = snd.play_3d ? snd.play_3d(sound, at) : -1;
  // A slightly random rate keeps repeated steps from sounding identical.
  if (channel >= 0 && snd.set_rate) snd.set_rate(channel, frand_range(0.9f, 1.0f));
}

// Plays a flinch move and holds the entity until it ends. Started as layered, the move skips the
// no-interrupt tag test in play_move, though an uninterruptible AI action still refuses it.
// Returns the move id, or -1 for a boss or a refused move, with no hold set.
int living_entity::start_knockdown(int variation) {
  if (is_boss()) return -1;
  const Move_info* m = charinfo_get_move(character, MOVE_FLINCH, variation, false);
  const int id = play_move(m, 1.0f, true, true, 1);
  if (id < 0) return -1;
  // upkeep watches this id and, together with ES_HELD_BY_SCRIPT, uses it to release the hold; both
  // must be set or the entity would stay held.
  special_move_id = id;
  state |= ES_HELD_BY_SCRIPT;
  set_held(1);
  combat.phase = 0;
  return id;
}

// ---- spells for the AI -------------------------------------------------------------

bool living_entity::wants_spell(float* range) {
  if (is_boss()) {
    const EntityGameHooks& g = entity_game();
    return g.boss_wants_spell && g.boss_wants_spell(this, range);
  }
  const bool ai_allows = !(ai.flags & AIF_SPELL_BLOCK) && !(type == OBJ_PLAYER && (ai.flags & AIF_PLAYER_CAST_BLOCK));
  if (!has_status_effect(STATUS_SILENCE) && ai_allows &&
      (ai.state == AI_STATE_CAST_SPELL || ai.state == AI_STATE_PATROL)) {
    // An entity without action points at all never casts.
    const int max = get_max_points(1);
    const float ratio = max > 0 ? static_cast<float>(ap) / static_cast<float>(max) : 0.0f;
    // The share must be strictly greater: a player with 10 of 40 points is at 0.25 and does not
    // qualify, with 11 he does.
    if (ratio > (type == OBJ_PLAYER ? 0.25f : 0.05f)) {
      if (range) *range = 8.0f;
      return true;
    }
  }
  // Reached also by a silenced entity or one short of points, because a charged weapon's effect
  // needs neither.
  const item_instance* weapon = equipment[EQ_WEAPON];
  if (weapon && weapon->info && weapon->info->type == ITEM_WEAPON && weapon->info->use_effect && weapon->charges > 0) {
    if (range) *range = weapon->info->weapon.attack_radius;
    return true;
  }
  return false;
}

// Tests without spending anything: the spell's class must map to a skill, and silence, a missing
// cast move, too few points, a running cooldown or too low a skill each refuse.
bool living_entity::can_cast_spell(int spell) {
  if (spell < 0 || spell >= MAX_SPELLS) return false;
  const Spell_info& s = Spells[spell];
  const int skill = s.spell_class >= 0 && s.spell_class < NUM_SPELL_CLASSES ? Spell_class_skill[s.spell_class] : -1;
  if (skill < 0) return false;
  if (has_status_effect(STATUS_SILENCE)) return false;
  if (!find_move(MOVE_CAST, s.variation)) return false;
  if (ap < s.cost) return false;
  const EntityGameHooks& g = entity_game();
  if (g.cooldown_running && g.cooldown_running(this, spell)) return false;
  return get_stat(skill) >= s.skill;
}

// Starts the cast and pays for it, returning the move id. Points, silence and skill are not tested
// here, so can_cast_spell has to be asked beforehand.
int living_entity::cast_spell(int spell, int flag) {
  if (spell < 0 || spell >= MAX_SPELLS) return -1;
  const Spell_info& s = Spells[spell];
  int id;
  if (is_boss()) {
    // A boss starts no cast move; the spell is tied to whatever move it is already playing.
    id = current_move_id;
  } else {
    id = play_move(find_move(MOVE_CAST, s.variation), 1.0f, false, false, flag);
    // Leaves before the effect, cooldown and cost, so a refused move costs nothing.
    if (id < 0) return -1;
  }
  if (type == OBJ_PLAYER && (s.flags & SPELL_FADE_PROPS) && current_move && instance) {
    const float length = instance->anim_length(current_move->anim_slot);
    // Half a second expressed as a share of the move: for a 2 second animation it is 0.25, which
    // get_fade_alpha uses at both ends of the move.
    if (length > 0.0f) entity_add_fade(this, id, 0.5f / length);
  }
  const EntityGameHooks& g = entity_game();
  const int effect = g.cast_effect ? g.cast_effect(this, spell) : -1;
  // A spell's sound is registered on its first cast: the table only names it.
  gamesound_ensure_loaded(&Spells[spell].cast_sound, false);
  if (s.cast_sound.index >= 0 && entity_sounds().play_3d) entity_sounds().play_3d(s.cast_sound.index, pos);
  if (g.cooldown_start) g.cooldown_start(this, spell, effect);
  if (Use_spell_ap && !multi_is_client()) {
    // Spells 38 to 53 take their cost from the skill two places lower, so spell 38 reads
    // Skills[36].
    const int cost = spell >= 38 && spell <= 53 ? Skills[spell - 2].ap_cost : static_cast<int>(s.cost);
    int next = ap - cost;
    // Points may go below zero, but not past what the 16-bit field can hold.
    if (next < -32768) next = -32768;
    ap = static_cast<int16_t>(next);
  }
  return id;
}

// ---- the object frame's entity steps -------------------------------------------

void entities_live_frame(float frametime) {
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e;) {
    // The next entity is fetched before this one is stepped, so the walk goes on even if the step
    // takes this one off the list.
    living_entity* next = entity_next(list, e);
    // move and upkeep read their time from this field, so it has to be set before the call; the
    // combat step follows on the new position.
    e->frame_step = frametime;
    e->move(nullptr, nullptr);
    combat_entity_step(e);
    e = next;
  }
}

void entities_footsteps_frame(float) {
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) e->update_footsteps();
}

void entities_dead_frame(float frametime) {
  living_entity* list = entity_dead_list();
  for (living_entity* e = entity_first(list); e;) {
    living_entity* next = entity_next(list, e);
    e->process_dead(frametime);
    e = next;
  }
}
