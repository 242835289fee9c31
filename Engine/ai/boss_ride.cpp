/*
 * Moves a rider by driving whatever carries him: boss_ride_body picks the horse or his own legs,
 * and planning, stepping and stopping act on that body. boss_ride_up joins them into one frame of
 * approach and must be called each frame with the same timer. boss_ride_approach uses it in combat
 * and engages once in range.
 */
#include "Engine/ai/boss_ride.h"

#include <algorithm>

#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/engagement.h"

void boss_ride_place_on_mount(living_entity* rider, living_entity* mount) {
  if (!rider || !mount) return;
  mount->ai.target = rider->ai.target;
  vector at = mount->pos;
  if (mount->instance) {
    const int bone = mount->instance->find_bone("$sit");
    if (bone >= 0) {
      const vector p = mount->instance->bone_position(bone);
      // The bone is given in the horse's axes, so a seat at (0, 2, 0) lies two units along its up
      // vector.
      at = mount->pos + mount->orient.right * p.x + mount->orient.up * p.y + mount->orient.forward * p.z;
    }
  }
  rider->pos = at;
  rider->orient = mount->orient;
}

living_entity* boss_ride_body(living_entity* rider) {
  living_entity* m = rider ? rider->get_mount() : nullptr;
  return m ? m : rider;
}

bool boss_ride_plan(living_entity* rider, const vector& goal) {
  living_entity* body = boss_ride_body(rider);
  if (!body) return false;
  const int layer = std::max(body->layer, 0);
  if (ai_plan_path(&body->ai, body->pos, layer, goal, layer, body->get_radius(), false, false) != 0) return false;
  // Only a horse is switched to travelling; a rider on foot keeps his combat state.
  if (body != rider) ai_set_state(&body->ai, AI_STATE_MOUNT_TRAVEL, -1);
  return true;
}

bool boss_ride_step(living_entity* rider) {
  living_entity* body = boss_ride_body(rider);
  return body && ai_follow_path(&body->ai);
}

void boss_ride_stop(living_entity* rider) {
  living_entity* body = boss_ride_body(rider);
  if (!body) return;
  if (body != rider) ai_set_mount_idle(&body->ai);
  else body->set_move_mode(0.0f);
}

bool boss_ride_up(ai_component* ai, living_entity* target, float range, GameTimestamp* replan) {
  living_entity* rider = ai->owner;
  if (ai_target_distance(ai, target) < range) {
    boss_ride_stop(rider);
    return true;
  }
  if (replan->elapsed() || !boss_ride_body(rider)->ai.path) {
    // The timer restarts only on success, so a failed plan is tried again next frame while the
    // timer is elapsed or no path exists.
    if (boss_ride_plan(rider, target->pos)) replan->set(AI_REPLAN_MS);
  }
  boss_ride_step(rider);
  return false;
}

void boss_ride_approach(ai_component* ai, GameTimestamp* replan) {
  living_entity* rider = ai->owner;
  if (boss_ride_body(rider) == rider) {
    ai_combat_approach(ai);
    return;
  }
  living_entity* t = entity_from_handle(ai->target);
  if (!t || (t->state & ES_DEAD)) {
    boss_ride_stop(rider);
    ai_reset_to_idle(ai);
    return;
  }
  boss_get_offense_range(ai, nullptr, nullptr);
  if (boss_ride_up(ai, t, ai->preferred_range, replan)) ai_engage(ai, t->handle);
}

void boss_ride_stance(ai_component* ai) {
  // Nothing changes until the stance switch reports its end; only then are the flags dropped and
  // the fight resumed.
  if (!ai_combat_stance(ai)) return;
  ai->flags &= ~(AIF_UNINTERRUPTIBLE | AIF_MOVE_HALF_DONE);
  living_entity* t = entity_from_handle(ai->target);
  if (t && !(t->state & ES_DEAD)) ai_engage(ai, t->handle);
  else ai_reset_to_idle(ai);
}
