/*
 * Runs the parts of a fight that several bosses have in common, on a BossFrame the caller owns. An
 * update follows the stage; a decision goes through boss_frame_begin_choice, which may answer at
 * once, then boss_frame_gather, boss_frame_choose for the target and boss_frame_take for the
 * offense. An area blow has two steps: a collect lists the heroes in reach, boss_frame_area_hit
 * strikes them. The current offense points into the frame's own table and its tag is found by
 * index, so table and tags must be read before the fight.
 */
#include "Engine/ai/boss_frame.h"

#include <cmath>
#include <cstdio>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/gameflags.h"
#include "quarn/math/matrix.h"

int boss_frame_stage_for(float ratio) {
  if (ratio < 0.3f) return 3;
  if (ratio < 0.66f) return 2;
  return 1;
}

void boss_frame_reset(BossFrame& f) {
  f.stage = 1;
  f.override_stage = 0;
  f.combat = false;
  f.current = nullptr;
  f.offense_timer.invalidate();
  f.expired = false;
  f.target = -1;
  f.retarget.invalidate();
  f.tally.clear();
  f.area_count = 0;
  f.candidate_count = 0;
}

void boss_frame_find_tags(BossFrame& f, const living_entity* e) {
  f.tag_count = 0;
  if (!e || !e->instance) return;
  for (int i = 1; i <= BOSS_OFFENSE_TAGS; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "$offense%02d", i);
    const int bone = e->instance->find_bone(name);
    if (bone < 0) continue;
    BossOffenseTag& t = f.tags[f.tag_count++];
    t = BossOffenseTag{};
    t.bone = bone;
  }
  boss_frame_refresh_tags(f, e);
}

void boss_frame_refresh_tags(BossFrame& f, const living_entity* e) {
  if (!e || !e->instance) return;
  const vector origin = e->pos + e->offset;
  for (int i = 0; i < f.tag_count; i++) {
    BossOffenseTag& t = f.tags[i];
    vector local = e->instance->bone_position(t.bone), world;
    // The bone's place is in model space: it is turned by the entity's orientation, then moved by
    // the origin. The direction below is only turned, as it has no place.
    local.unrotated(world, e->orient);
    t.pos = origin + world;
    const matrix m = e->instance->bone_orientation(t.bone);
    m.forward.unrotated(t.dir, e->orient);
  }
}

void boss_frame_read_table(BossFrame& f, const char* file) {
  for (BossOffensePoint& p : f.table) p = BossOffensePoint{};
  boss_read_table(file, BOSS_FRAME_STAGES, f.table);
}

const BossOffensePoint* boss_frame_point(const BossFrame& f, int stage, int n) {
  if (stage < 1 || stage > BOSS_FRAME_STAGES || n < 1 || n > BOSS_POINTS_PER_STAGE) return nullptr;
  // Rows run stage by stage: stage 2, n 3 is row BOSS_POINTS_PER_STAGE + 2, which
  // boss_frame_point_place turns back into 2 and 3.
  const BossOffensePoint& p = f.table[(stage - 1) * BOSS_POINTS_PER_STAGE + n - 1];
  return p.in_use ? &p : nullptr;
}

bool boss_frame_point_place(const BossFrame& f, const BossOffensePoint* p, int* stage, int* n) {
  if (!p || p < f.table || p >= f.table + BOSS_FRAME_STAGES * BOSS_POINTS_PER_STAGE) return false;
  const int i = static_cast<int>(p - f.table);
  if (stage) *stage = i / BOSS_POINTS_PER_STAGE + 1;
  if (n) *n = i % BOSS_POINTS_PER_STAGE + 1;
  return true;
}

int boss_frame_check_stage(BossFrame& f, living_entity* e) {
  int entered = 0;
  if (f.override_stage != 0) {
    if (f.override_stage != f.stage) {
      // The override stays set once the stage is entered, so later checks find the two equal and
      // do not ask the hit points. An invalid value is dropped here, and the hit points count
      // again from the next check.
      if (f.override_stage >= 1 && f.override_stage <= 3) entered = f.stage = f.override_stage;
      else f.override_stage = 0;
    }
  } else {
    const float max_hp = static_cast<float>(e->get_max_points(0));
    // Without maximum hit points the ratio counts as full, which avoids a division by zero and
    // gives stage 1.
    const int s = boss_frame_stage_for(max_hp > 0.0f ? e->hp / max_hp : 1.0f);
    if (s != f.stage) entered = f.stage = s;
  }
  // Beaten while a cutscene plays (the story's own ending): down for good.
  if (e->hp <= 0.0f && game_flags_test(GF_CUTSCENE) && !(e->state & ES_DEAD)) boss_down_for_good(e);
  return entered;
}

bool boss_frame_set_override(BossFrame& f, int value) {
  if (value < 0 || value > 3) return false;
  f.override_stage = value;
  return true;
}

void boss_frame_restore_stage(BossFrame& f, const living_entity* e, int stage) {
  if (stage < 1 || stage > BOSS_FRAME_STAGES) return;
  const float max_hp = static_cast<float>(e->get_max_points(0));
  f.stage = stage;
  // Saved stage 3 at half his hit points: the ratio gives 2, so 3 is held. Saved stage 2 at half
  // matches and leaves the override at 0.
  f.override_stage = stage != boss_frame_stage_for(max_hp > 0.0f ? e->hp / max_hp : 1.0f) ? stage : 0;
}

bool boss_frame_move_playing(living_entity* e) {
  return e && e->current_move_id >= 0 && !e->move_finished(e->current_move_id);
}

void boss_frame_idle(BossFrame& f, ai_component* ai) {
  living_entity* e = ai->owner;
  // A call that clears a leftover phase ends there, so the fight begins on a later call, with the
  // phase already idle.
  if (!boss_frame_move_playing(e) && e->combat.phase != CP_IDLE) {
    e->combat.phase = CP_IDLE;
    return;
  }
  if (f.combat) {
    f.current = nullptr;
    ai_set_combat(ai);
  }
}

living_entity* boss_frame_target(const BossFrame& f) {
  living_entity* t = entity_from_handle(f.target);
  return t && !(t->state & ES_DEAD) && t->hp > 0.0f ? t : nullptr;
}

int boss_frame_begin_choice(BossFrame& f, ai_component* ai) {
  living_entity* e = ai->owner;
  living_entity* t = boss_frame_target(f);
  // Must come before the phase test below: a phase left over from a finished move would otherwise
  // be taken for an attack under way, and no new offense would be chosen.
  if (!boss_frame_move_playing(e) && e->combat.phase != CP_IDLE) e->combat.phase = CP_IDLE;
  if (!t) f.current = nullptr;
  if (e->combat.phase != CP_IDLE) return f.current ? 5 : 0;
  f.expired = false;
  if (f.current) {
    if (f.offense_timer.time_since() >= BOSS_OFFENSE_EXPIRY_MS && !ai_is_in_state(ai, AI_STATE_COMBAT, 15)) {
      f.current = nullptr;
      f.expired = true;
    } else {
      return 5;
    }
  }
  return -1;
}

void boss_frame_gather(BossFrame& f, living_entity* boss) {
  boss_frame_refresh_tags(f, boss);
  f.candidate_count = boss_gather_targets(boss, f.candidates, BOSS_FRAME_CANDIDATES, &f.tally);
}

int32_t boss_frame_choose(BossFrame& f, uint32_t mask, bool exclude_current, int lo, int hi) {
  const int32_t h = boss_choose_target(f.candidates, f.candidate_count, f.tally, f.target, exclude_current, mask);
  // With nobody found, the old target and its retarget time stay as they were.
  if (h < 0) return -1;
  f.target = h;
  f.retarget.set(boss_random_int(lo, hi));
  return h;
}

const BossCandidate* boss_frame_target_candidate(const BossFrame& f) {
  const int i = boss_candidate_index(f.candidates, f.candidate_count, f.target);
  return i >= 0 ? &f.candidates[i] : nullptr;
}

void boss_frame_take(BossFrame& f, const BossOffensePoint* p) {
  f.current = p;
  f.offense_timer.set(0);
}

const BossOffenseTag* boss_frame_tag_of(const BossFrame& f, const BossOffensePoint* p) {
  // The number comes from the point's name and the tags close up over
  // missing bones, so it may name no tag at all.
  if (!p || p->number < 0 || p->number >= f.tag_count) return nullptr;
  return &f.tags[p->number];
}

bool boss_frame_in_cone(const BossOffenseTag& tag, const BossOffensePoint& p, const vector& at) {
  const float ox = at.x - tag.pos.x, oz = at.z - tag.pos.z;
  const float len = std::sqrt(ox * ox + oz * oz);
  if (len > p.max_range) return false;
  // Standing on the tag itself counts as in front of it.
  if (len <= 0.0f) return true;
  // Height is left out. With the tag facing (0, 0, 1) and a hero 3 to the side and 4 ahead, the
  // distance is 5 and the cosine 0.8: inside for a facing of 0.7, outside for 0.9.
  const float cosine = (ox * tag.dir.x + oz * tag.dir.z) / len;
  return cosine >= p.facing;
}

namespace {

// Handles are kept, not pointers, because the blow lands later and a hero may be gone by then. The
// combat state is armed only when someone is listed.
template <class Inside>
bool collect(BossFrame& f, combat_state* cs, Inside inside) {
  f.area_count = 0;
  living_entity* boss = cs ? cs->owner : nullptr;
  if (!boss) return false;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e && f.area_count < BOSS_AREA_TARGETS; e = entity_next(list, e)) {
    if (e->type != OBJ_PLAYER || (e->state & ES_DEAD)) continue;
    if (!inside(e) || !cs->can_hit(&e->combat)) continue;
    f.area[f.area_count++] = e->handle;
  }
  if (f.area_count == 0) return false;
  cs->armed = 1;
  return true;
}

}  // namespace

bool boss_frame_collect_cone(BossFrame& f, combat_state* cs) {
  const BossOffenseTag* tag = boss_frame_tag_of(f, f.current);
  if (!tag) {
    f.area_count = 0;
    return false;
  }
  // The tag points into f.tags, so refreshing here moves it to where the boss stands now, before
  // the cone is tested.
  if (cs && cs->owner) boss_frame_refresh_tags(f, cs->owner);
  return collect(f, cs, [&](const living_entity* e) { return boss_frame_in_cone(*tag, *f.current, e->pos); });
}

bool boss_frame_collect_near(BossFrame& f, combat_state* cs, float squared) {
  const living_entity* boss = cs ? cs->owner : nullptr;
  if (!boss) return false;
  return collect(f, cs, [&](const living_entity* e) {
    const float dx = e->pos.x - boss->pos.x, dz = e->pos.z - boss->pos.z;
    return dx * dx + dz * dz < squared;
  });
}

void boss_frame_area_hit(BossFrame& f, combat_state* cs) {
  for (int i = 0; i < f.area_count; i++) {
    living_entity* e = entity_from_handle(f.area[i]);
    if (e && !(e->state & ES_DEAD)) cs->attack_now(&e->combat);
  }
  // Emptied so that a second hit strikes nobody until a new collect.
  f.area_count = 0;
}
