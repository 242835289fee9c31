#include "Engine/ai/boss_phoenix.h"

#include <cmath>

#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_tally.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/characterinfo/table_words.h"
#include "quarn/os/console.h"

namespace {

constexpr int RING_SPELL = 30;

struct State {
  int stage = 1;
  int requested = 0;
  bool started = false, done = false;  // the stage-2 change
  bool combat = false;
  bool mounted = false;
  bool rebirth = false, reborn = false;
  int32_t rebirth_move = -1;
  int32_t mount = -1;
  BossTally tally;
};
State S;
bool First_init = true;
int Stage_view = 1;
const BossOffensePoint* Current = nullptr;

int anim_named(const living_entity* e, const char* name) {
  return e->character ? charinfo_find_move_by_name(e->character, name) : -1;
}
void give_all(living_entity* e, int stand, int walk, int run) {
  for (int g = 0; g < 4; g++) {
    if (stand >= 0) e->anim[g * 3] = stand;
    if (walk >= 0) e->anim[g * 3 + 1] = walk;
    if (run >= 0) e->anim[g * 3 + 2] = run;
  }
}
void refresh(living_entity* e) {
  if (e->instance) e->instance->reset_anims();
  e->set_movement_anim();
}
void riding_anims(living_entity* e) {
  give_all(e, anim_named(e, "stage1_stand"), anim_named(e, "stage1_walk"), anim_named(e, "stage1_run"));
}
void foot_anims(living_entity* e) {
  give_all(e, anim_named(e, "ready"), anim_named(e, "walk"), anim_named(e, "run"));
  const int lie = anim_named(e, "tripped_liedown");
  if (lie >= 0) e->anim[SA_TRIPPED_LIEDOWN] = lie;
}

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
  refresh(e);
}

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
  e->hp = 0.5f * static_cast<float>(e->get_max_points(0));
  S.rebirth = false;
  S.reborn = true;
  e->state &= ~ES_DEAD;
  if (S.stage != 3) setup(e, 3);
  S.stage = 3;
}

void update_stage(living_entity* e) {
  if ((e->hp <= 0.0f && !S.reborn) || S.rebirth) {
    rebirth_step(e);
    return;
  }
  if (S.requested == 0) {
    const float max_hp = static_cast<float>(e->get_max_points(0));
    const float r = max_hp > 0.0f ? e->hp / max_hp : 1.0f;
    if (r >= 0.3f && !S.reborn) {
      if (r >= 0.66f) {
        if (S.stage != 1) setup(e, 1);
      } else if (S.stage != 2) {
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
  if (S.requested >= 1 && S.requested <= 3) setup(e, S.requested);
  else S.requested = 0;
}

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  S.mounted = true;
  S.started = S.done = false;
  if (First_init) {
    First_init = false;
    const bool no_horse = boss_level_name_is("Shenwu") || boss_level_name_is("Jadetemple");
    S.stage = no_horse ? 3 : 1;
    S.requested = no_horse ? 3 : 0;
    S.combat = false;
    S.rebirth = S.reborn = false;
    S.tally.clear();
    Current = nullptr;
  }
  if (S.stage == 1) setup(e, 1);
  else setup(e, 3);
  Stage_view = S.stage;
  return 0;
}

void deinit(ai_component*) { First_init = true; }

void update(ai_component* ai) {
  living_entity* e = ai->owner;
  update_stage(e);
  Stage_view = S.stage;
  living_entity* m = e->get_mount();
  if (m) {
    boss_taunt(m->pos);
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
}

void idle(ai_component* ai) {
  if (S.combat && !S.rebirth) ai_set_combat(ai);
}

void on_mount(living_entity* e) {
  riding_anims(e);
  if (boss_mount_horse(e))
    if (living_entity* m = e->get_mount()) S.mount = m->handle;
  S.stage = S.requested = 1;
  S.mounted = true;
  refresh(e);
}
void on_dismount(living_entity* e) {
  foot_anims(e);
  S.mounted = false;
  S.stage = S.requested = 3;
  refresh(e);
}
// The end of a dismount's animation, for her and the other riders.
void unlink_mount(living_entity* e) {
  boss_unlink_mount(e);
  e->state |= ES_COMBAT_READY;
}

int transition_armed() { return S.started && !S.done ? 1 : 0; }
void transition_done(int change) {
  if (change == 1 && S.started) S.done = true;
}
void start_fight(living_entity*) { S.combat = true; }
void set_stage(int stage) {
  if (stage >= 0 && stage <= 3) S.requested = stage;
}
// Not beaten while her one rebirth is still to come or under way.
bool beaten(const living_entity* e) { return e->hp <= 0.0f && S.reborn && !S.rebirth; }

ConsoleCommand cc_phoenix_stage("phoenix_stage", "Set phoenix rider's current combat stage", [] {
  console_get_arg(ARG_INT | ARG_NONE);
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

void boss_phoenix_install() {
  BossModule m;
  m.init = init;
  m.deinit = deinit;
  m.update = update;
  m.idle = idle;
  m.script_hook_27 = on_mount;
  m.script_hook_28 = on_dismount;
  m.anim_hook_b = unlink_mount;
  m.tally = &S.tally;
  m.stage = &Stage_view;
  m.current_offense = &Current;
  m.set_stage = set_stage;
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

bool phoenix_target_far(float distance) { return distance > 2.5f; }

float phoenix_repeat_chance(int repeats) { return 0.3f / (0.25f * static_cast<float>(repeats) + 1.0f); }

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
  refresh(e);
  S.combat = true;
  S.stage = S.requested = 3;
  Stage_view = 3;
}
