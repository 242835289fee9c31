#include "Engine/ai/boss_serpent.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_tally.h"
#include "Engine/characterinfo/characterinfo.h"
#include "quarn/os/console.h"

namespace {

struct State {
  int32_t lead = -1;
  int stage = 0;
  int requested = 0;
  bool started = false, done = false;
  bool combat = false;
  bool mounted_fight = true;
  const Move_info* flinch_area[3] = {};
  const Move_info* flinch_status[3] = {};
  BossTally tally;
};
State S;
bool First_init = true;
int Stage_view = 0;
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
  give_all(e, anim_named(e, "ride_horse_ready"), anim_named(e, "ride_horse_walk"), anim_named(e, "ride_horse_run"));
}
void foot_anims(living_entity* e) {
  give_all(e, anim_named(e, "ready"), anim_named(e, "walk"), anim_named(e, "run"));
  const int hurt = anim_named(e, "ready_hurt");
  if (hurt >= 0) e->anim[SA_STAND_HURT] = e->anim[SA_READY_HURT] = hurt;
  const int lie = anim_named(e, "tripped_liedown");
  if (lie >= 0) e->anim[SA_TRIPPED_LIEDOWN] = lie;
}

void setup(living_entity* e, int stage) {
  if (stage == 1) {
    boss_mount_horse(e);
    riding_anims(e);
  } else {
    foot_anims(e);
    boss_dismount_and_release(e);
  }
  S.stage = stage;
  refresh(e);
}

// A move "stage<N>_flinch_area" or "..._status" is stage N's; any other
// ending, or a stage outside 1-3, is refused with the bad-action message
// (a stage of 0 or 4-9 would index past the three stages).
void read_flinches(const living_entity* e) {
  const Character_info* ci = e->character;
  if (!ci) return;
  for (int list = 0; list < NUM_MOVE_LISTS; list++)
    for (const Move_info* m = ci->moves[list]; m; m = m->next) {
      const char* name = m->action;
      if (!name || strncasecmp(name, "stage", 5) != 0 || name[5] < '0' || name[5] > '9' ||
          strncasecmp(name + 6, "_flinch_", 8) != 0)
        continue;
      const int n = name[5] - '0';
      const char* rest = name + 14;
      const bool area = strcasecmp(rest, "area") == 0, status = strcasecmp(rest, "status") == 0;
      if (n < 1 || n > 3 || (!area && !status)) {
        console_printf("Unable to set Dadevoz Ivido flinch for %s -- bad $Action\n", name);
        continue;
      }
      (area ? S.flinch_area : S.flinch_status)[n - 1] = m;
    }
  S.flinch_area[2] = S.flinch_area[1];
  S.flinch_status[2] = S.flinch_status[1];
}

void update_stage(living_entity* e) {
  if (S.requested == 0) {
    const float max_hp = static_cast<float>(e->get_max_points(0));
    const float r = max_hp > 0.0f ? e->hp / max_hp : 1.0f;
    if (r >= 0.5f) {
      if (S.stage != 1) setup(e, 1);
    } else if (r >= 0.25f) {
      if (S.stage != 2) {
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
  if (!First_init) return 0;
  First_init = false;
  S = State{};
  S.lead = e->handle;
  S.mounted_fight = !(boss_level_name_is("Shenwu") || boss_level_name_is("Jadetemple"));
  S.requested = S.mounted_fight ? 0 : 3;
  Current = nullptr;
  read_flinches(e);
  setup(e, S.mounted_fight ? 1 : 3);
  Stage_view = S.stage;
  return 0;
}

// Only the lead's teardown ends the fight: another rider's must not let a
// later set-up zero the record in mid-fight.
void deinit(ai_component* ai) {
  if (ai->owner && ai->owner->handle == S.lead) First_init = true;
}

void update(ai_component* ai) {
  living_entity* e = ai->owner;
  if (e->handle != S.lead) return;
  update_stage(e);
  Stage_view = S.stage;
  if (living_entity* m = e->get_mount()) {
    boss_taunt(m->pos);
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
}

void idle(ai_component* ai) {
  ai->flags &= ~16u;
  if (S.combat) ai_set_combat(ai);
}

void on_mount(living_entity* e) {
  riding_anims(e);
  boss_mount_horse(e);
  S.stage = S.requested = 1;
  S.mounted_fight = true;
  refresh(e);
}
void on_dismount(living_entity* e) {
  foot_anims(e);
  S.mounted_fight = false;
  S.stage = S.requested = 3;
  refresh(e);
}

int transition_armed() { return S.started && !S.done ? 1 : 0; }
void transition_done(int change) {
  if (change == 1 && S.started) S.done = true;
}
void start_fight(living_entity*) { S.combat = true; }
void set_stage(int stage) {
  if (stage >= 0 && stage <= 3) S.requested = stage;
}

ConsoleCommand cc_serpent_stage("serpent_stage", "Set Dadevoz ivido's current combat stage", [] {
  console_get_arg(ARG_INT | ARG_NONE);
  if (Console_run && (Console_arg.type & ARG_INT) && Console_arg.int_value >= 0 && Console_arg.int_value <= 3)
    S.requested = Console_arg.int_value;
});
ConsoleCommand cc_serpent_unlink("serpent_unlink", "Unlinks serpent to mount", [] {
  if (!Console_run) return;
  if (living_entity* e = serpent_lead()) {
    boss_unlink_mount(e);
    e->state |= ES_COMBAT_READY;
  }
});
ConsoleCommand cc_serpent_solo("serpent_solo", "Set serpent without horse\n", [] {
  if (Console_run)
    if (living_entity* e = serpent_lead()) serpent_set_solo(e);
});
ConsoleCommand cc_serpent_combat("serpent_combat", "Sets Dadevoz ivido in combat state", [] {
  if (Console_run) S.combat = true;
});

}  // namespace

void boss_serpent_install() {
  BossModule m;
  m.init = init;
  m.deinit = deinit;
  m.update = update;
  m.idle = idle;
  m.script_hook_27 = on_mount;
  m.script_hook_28 = on_dismount;
  m.tally = &S.tally;
  m.stage = &Stage_view;
  m.current_offense = &Current;
  m.set_stage = set_stage;
  m.transition_armed = transition_armed;
  m.transition_done = transition_done;
  m.start_fight = start_fight;
  m.set_solo = serpent_set_solo;
  boss_register_module(BOSS_SERPENT, m);
  First_init = true;
}

int serpent_stage() { return S.stage; }
int serpent_requested_stage() { return S.requested; }
bool serpent_combat_started() { return S.combat; }
bool serpent_transition_started() { return S.started; }
living_entity* serpent_lead() {
  living_entity* e = entity_from_handle(S.lead);
  return e && !(e->state & ES_DEAD) ? e : nullptr;
}
const Move_info* serpent_flinch_area(int stage) { return stage >= 1 && stage <= 3 ? S.flinch_area[stage - 1] : nullptr; }
const Move_info* serpent_flinch_status(int stage) {
  return stage >= 1 && stage <= 3 ? S.flinch_status[stage - 1] : nullptr;
}

void serpent_dismount_walk() {
  living_entity* e = serpent_lead();
  if (!e) return;
  const int walk = anim_named(e, "ride_horse_walk");
  if (walk < 0) return;
  for (int slot : {SA_STAND, SA_READY, SA_STAND_HURT, SA_READY_HURT}) e->anim[slot] = walk;
}

void serpent_set_solo(living_entity* e) {
  if (!e) return;
  boss_remove_mount(e);
  e->state |= ES_COMBAT_READY;
  foot_anims(e);
  refresh(e);
  S.combat = true;
  S.stage = S.requested = 3;
  Stage_view = 3;
}
