/*
 * Carries a thrown hero through the air and stands him up again. The caller keeps one BossFlight
 * between frames, steps it until it reports a landing, then makes the landing call, which alone
 * gives him back his AI.
 */
#include "Engine/ai/boss_throw.h"

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/characterinfo/characterinfo.h"
#include "quarn/math/matrix.h"

namespace {

constexpr float GRAVITY = 9.8f;
constexpr float DRAG = 0.75f;
constexpr float STEP_RADIUS = 0.01f;
constexpr float LANDED_ABOVE = 0.5f;

}  // namespace

bool boss_point_walkable(const vector& p, int layer) {
  const EntityWorldHooks& w = entity_world();
  if (w.point_walkable) return w.point_walkable(p, layer);
  FloorHit hit;
  // Starting 2 above the point still finds a floor slightly higher than it. With neither hook set
  // the answer is false, which ends a flight on its first step.
  return w.floor_ray && w.floor_ray(p + vector(0, 2.0f, 0), 100.0f, FLOOR_ALL_MESHES, layer, -1, -1, &hit);
}

bool boss_flight_step(living_entity* h, BossFlight& f, float dt, uint32_t flags) {
  const vector step = f.velocity * dt;
  const EntityWorldHooks& w = entity_world();
  bool landed = false;
  vector hit;
  float fraction = 0.0f;
  if (w.step_query && w.step_query(h->pos, step, STEP_RADIUS, flags, &hit, &fraction)) {
    h->pos = hit + vector(0, LANDED_ABOVE, 0);
    landed = true;
  } else {
    h->pos += step;
    // Over no floor or into a wall the flight would never end: he comes
    // down there and then, off the obstacle, or where he last was over
    // walkable ground.
    if (boss_point_walkable(h->pos, h->layer)) {
      f.last_ground = h->pos;
    } else {
      if (w.push_out_of_obstacles) w.push_out_of_obstacles(&h->pos, h->size_class(), h->layer);
      // The caller must seed last_ground before the first step, as that step may already need it.
      if (!boss_point_walkable(h->pos, h->layer)) h->pos = f.last_ground;
      landed = true;
    }
  }
  const float keep = 1.0f - DRAG * dt;
  f.velocity.x *= keep;
  f.velocity.z *= keep;
  // The pull itself grows: from fall 0 at dt 0.1, successive frames take 0, 0.098 and 0.196 off
  // the vertical speed.
  f.velocity.y -= f.fall * dt;
  f.fall += GRAVITY * dt;
  return landed;
}

void boss_flight_land(living_entity* h) {
  h->state &= ~(ES_AI_DISABLED | ES_FREE_MOVE);
  ai_reset_to_idle(&h->ai);
  vector fwd(h->orient.forward.x, 0.0f, h->orient.forward.z);
  // Facing straight up or down leaves no heading once flattened.
  if (fwd.x == 0.0f && fwd.z == 0.0f) fwd = vector(0, 0, 1);
  h->orient = matrix::from_forward_up(fwd, vector(0, 1, 0));
  h->update_mesh_state();
  const Move_info* m = h->find_move(MOVE_MOVEMENT, 1);
  const int id = m ? h->play_move(m, 1.0f, false, true, 1) : -1;
  if (id >= 0) {
    h->special_move_id = id;
    h->set_held(1);
  } else {
    h->clear_held();
  }
}
