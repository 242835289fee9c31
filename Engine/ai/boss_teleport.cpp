/*
 * Stages a boss's reappearance, computes the fade for its vanishing and gathers living heroes. The
 * arrival returns a move handle that the caller keeps and passes to the in-step; once that move
 * has ended, the step resets the handle to -1 and sends the AI back to idle.
 */
#include "Engine/ai/boss_teleport.h"

#include <cmath>

#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_core.h"
#include "Engine/characterinfo/table_words.h"
#include "quarn/math/floatops.h"
#include "quarn/math/matrix.h"
#include "quarn/os/timer.h"

int boss_teleport_play(living_entity* e, int id) {
  const Move_info* m = e->find_move(MOVE_MOVEMENT, id);
  return m ? e->play_move(m, 1.0f, false, false, 0) : -1;
}

float boss_teleport_frame(const living_entity* e) { return static_cast<float>((frame_clock - e->move_start) * 30.0); }

// A handle of -1 counts as finished, so a boss without the move does not wait in the sub-state.
bool boss_teleport_playing(living_entity* e, int move) { return move >= 0 && !e->move_finished(move); }

int boss_teleport_arrive(living_entity* e, const vector& pos, float heading, int layer, const vector& facing) {
  e->place_at_point(pos, heading, layer);
  // Dropping the height keeps the boss upright. A facing with almost no horizontal length gives no
  // direction to turn to, so the orientation is then left as the placement made it.
  if (std::sqrt(facing.x * facing.x + facing.z * facing.z) > 1e-4f)
    e->orient = matrix::from_forward(vector(facing.x, 0, facing.z));
  e->flags |= OF_ACTIVE;
  if (e->instance) e->instance->set_alpha(255);
  const int move = boss_teleport_play(e, BOSS_TELEPORT_IN_MOVE);
  ai_set_state(&e->ai, AI_STATE_COMBAT, BOSS_TELEPORT_SUB_IN);
  return move;
}

void boss_teleport_in_step(ai_component* ai, int* move) {
  living_entity* e = ai->owner;
  e->flags |= OF_ACTIVE;
  if (boss_teleport_playing(e, *move)) return;
  *move = -1;
  ai_reset_to_idle(ai);
}

bool boss_teleport_in_progress(const ai_component* ai) {
  return ai->state == AI_STATE_COMBAT &&
         (ai->sub_state == BOSS_TELEPORT_SUB_OUT || ai->sub_state == BOSS_TELEPORT_SUB_IN);
}

// Frame 79 gives 6 / 12 = 0.5.
float boss_fade_tint_at(float frame) {
  const float t = (frame - 73.0f) / 12.0f;
  return t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
}

// Frame 90 gives 255 - 127.5, truncated to 127.
int boss_fade_alpha_at(float frame) {
  const float a = 255.0f - (frame - 85.0f) * 25.5f;
  return a < 0.0f ? 0 : a > 255.0f ? 255 : static_cast<int>(a);
}

int boss_living_heroes(living_entity** out, int capacity) {
  int n = 0;
  living_entity* list = entity_live_list();
  // The hit point test also leaves out a hero at zero who does not carry the dead flag.
  for (living_entity* e = entity_first(list); e && n < capacity; e = entity_next(list, e))
    if (e->type == OBJ_PLAYER && !(e->state & ES_DEAD) && e->hp > 0.0f) out[n++] = e;
  return n;
}

living_entity* boss_random_hero() {
  living_entity* found[16];
  const int n = boss_living_heroes(found, 16);
  if (n == 0) return nullptr;
  const int i = static_cast<int>(frand() * static_cast<float>(n));
  // The clamp keeps the index inside the list should the product round up to n.
  return found[i < n ? i : n - 1];
}

BossNavPlace boss_find_place(const char* name) {
  BossNavPlace p;
  const EntityWorldHooks& w = entity_world();
  p.found = w.navpoint && w.navpoint(name, &p.pos, &p.heading, &p.layer);
  return p;
}
