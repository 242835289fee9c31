#include "Engine/ai/boss_tiger.h"

#include <strings.h>

#include <cmath>

#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"

namespace {

constexpr float TOP_SPEED = 10.0f;
constexpr int SPEARS = 4;
constexpr int MOVE_THROW = 182;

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

void stage1_setup(living_entity* e, bool mount) {
  if (mount && boss_mount_horse(e)) {
    S.mounted = true;
    if (living_entity* m = e->get_mount()) S.mount = m->handle;
    give_riding(e);
  }
  S.weapons_left = SPEARS;
  e->ai.target = -1;
}
void stage2_setup(living_entity*) { S.weapons_left = 0; }
void dismount_setup(living_entity* e) {
  give_on_foot(e);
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

// The rider sits at the horse's "$sit" (or on its back where it has none).
void place_on_mount(living_entity* e, living_entity* m) {
  m->ai.target = e->ai.target;
  vector at = m->pos;
  if (m->instance) {
    const int bone = m->instance->find_bone("$sit");
    if (bone >= 0) {
      const vector p = m->instance->bone_position(bone);
      at = m->pos + m->orient.right * p.x + m->orient.up * p.y + m->orient.forward * p.z;
    }
  }
  e->pos = at;
  e->orient = m->orient;
}

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  S = State{};
  S.tally.clear();
  for (int i = 0; i < NUM_ANIMS; i++)
    S.anims[i] = e->character ? charinfo_find_move_by_name(e->character, Anim_names[i]) : -1;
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

void update(ai_component* ai) {
  living_entity* e = ai->owner;
  check_stage(e);
  Stage_view = S.stage;
  living_entity* m = mount_of(e);
  if (m) boss_taunt(m->pos);
  if (S.mounted && m && e->get_mount() == m) place_on_mount(e, m);
}

void idle(ai_component* ai) {
  if (S.combat) ai_set_combat(ai);
}

bool in_range(living_entity* boss, living_entity* target) {
  float reach;
  if (S.offense == MOVE_THROW) reach = Spells[55].distance;
  else if (S.offense == 0) reach = 0.0f;
  else reach = 2.0f * (boss->character ? boss->character->attack_radius : 1.0f);
  const float dx = boss->pos.x - target->pos.x, dz = boss->pos.z - target->pos.z;
  return std::sqrt(dx * dx + dz * dz) - boss->get_radius() - target->get_radius() < reach;
}

void attack_end(living_entity*) {
  if (S.offense == MOVE_THROW && S.weapons_left > 0) S.weapons_left--;
  S.offense = 0;
}

// The spear has left the hand: the empty-handed ride until the next draw.
void after_throw(living_entity* e) {
  give_group(e, 1, S.anims[RIDE_STAND], S.anims[RIDE_WALK], S.anims[RIDE_RUN]);
  give_group(e, 3, S.anims[RIDE_STAND], S.anims[RIDE_WALK], S.anims[RIDE_RUN]);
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
  m.update = update;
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
