/*
 * Runs one boss who fights from the saddle, then on foot, and raises dead companions, all through
 * callbacks that boss_ghost_install registers. S and F are shared by these callbacks, so they
 * describe a single rider, and init must fill them first. update follows the stage and returns
 * fallen companions to their dormant state, while think picks a target and an offense through
 * ghost_choose_offense and carries out the current sub-state. The blow's callbacks then read
 * F.current to tell a spell, a raise or an area strike; a raise also needs the body and place that
 * ghost_prepare_raise stored.
 */
#include "Engine/ai/boss_ghost.h"

#include <cmath>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/Objects/spell_outcome.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_ride.h"
#include "Engine/ai/engagement.h"
#include "Engine/characterinfo/characterinfo.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"

namespace {

constexpr int PAIRS = 3;
constexpr const char* Companion_types[PAIRS] = {"Bone Servant", "Bone Mage", "Bone Knight1"};
constexpr int AT_HAND = 0, AT_HIDDEN = 17;

struct State {
  bool init_done = false;
  // Getting off the horse as his hit points fall takes two steps: check_stage sets pending,
  // transition_done answers with ready, and only then is stage 2 entered.
  bool dismount_pending = false, dismount_ready = false;
  bool mounted = false;
  int32_t mount = -1;
  int32_t saved_lie = -1;
  GameTimestamp think, wander, special, summon;
  // In the saddle the horse carries him: his ways are the horse's, planned
  // again on this timer as the hero moves.
  GameTimestamp ride_replan;
  int32_t companions[PAIRS][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  // Raises that landed and whose companions have not yet fallen: attack_hit adds, reap_companions
  // takes away.
  int raised = 0;
  int32_t raise_target = -1;
  vector raise_point{0, 0, 0};
  int weapon_point = AT_HIDDEN;
};
State S;
BossFrame F;

const BossOffensePoint* point(int stage, int n) { return boss_frame_point(F, stage, n); }

void riding_anims(living_entity* e) {
  boss_give_gaits(e, boss_anim_named(e, "stage1_stand"), boss_anim_named(e, "stage1_walk"), boss_anim_named(e, "stage1_run"));
}
void foot_anims(living_entity* e) {
  boss_give_gaits(e, boss_anim_named(e, "stand"), boss_anim_named(e, "walk"), boss_anim_named(e, "run"));
  e->anim[SA_TRIPPED_LIEDOWN] = boss_anim_named(e, "tripped_liedown");
}

void mount_setup(living_entity* e) {
  if (boss_mount_horse(e)) {
    S.mounted = true;
    if (living_entity* m = e->get_mount()) S.mount = m->handle;
  }
  // Nobody lies down from the saddle.
  if (e->anim[SA_TRIPPED_LIEDOWN] >= 0) S.saved_lie = e->anim[SA_TRIPPED_LIEDOWN];
  e->anim[SA_TRIPPED_LIEDOWN] = -1;
  riding_anims(e);
}
void foot_setup(living_entity* e) {
  foot_anims(e);
  boss_dismount_and_release(e);
  S.mounted = false;
  S.weapon_point = AT_HAND;
}

// His type's weapon, made anew, in his hand.
void wield_own_weapon(living_entity* e) {
  const Character_info* ci = e->character;
  if (ci && ci->default_weapon_count >= 1) boss_wield(e, item_create(ci->default_weapons[0]));
}
// Gaits are refreshed last, after the mount or foot setup has replaced the animations. Going from
// stage 2 to 3 runs the foot setup again on a rider already on foot.
void take_stage(living_entity* e, int stage) {
  if (stage == 1) mount_setup(e);
  else foot_setup(e);
  F.stage = stage;
  boss_refresh_gaits(e);
}

void check_stage(living_entity* e) {
  if (F.override_stage != 0) {
    if (F.override_stage == F.stage) return;
    if (F.override_stage >= 1 && F.override_stage <= 3) take_stage(e, F.override_stage);
    else F.override_stage = 0;
    return;
  }
  const float max_hp = static_cast<float>(e->get_max_points(0));
  const float r = max_hp > 0.0f ? e->hp / max_hp : 1.0f;
  if (r >= 0.66f) {
    if (F.stage != 1) take_stage(e, 1);
  } else if (r >= 0.3f) {
    if (F.stage == 2) return;
    // At 600 of 1000 hit points the first check only marks the dismount as pending, and stage 2
    // waits for transition_done. Should he fall to 250 meanwhile, the last branch takes stage 3 at
    // once, without waiting.
    if (!S.dismount_pending) {
      S.dismount_pending = true;
      S.dismount_ready = false;
      return;
    }
    if (S.dismount_ready) take_stage(e, 2);
  } else if (F.stage != 3) {
    take_stage(e, 3);
  }
}

// A dormant companion lies on the ground in its lie-down pose until he is
// raised: its dead flag keeps the gaits from taking the pose over, and the
// raise gives the gaits back.
void lie_dormant(living_entity* c) {
  const int lie = c->anim[SA_TRIPPED_LIEDOWN];
  if (!c->instance || lie < 0) return;
  // The weights go to zero first so that the lie-down pose is not blended with another; processing
  // with zero time then sets the pose without moving it on.
  for (int a : c->anim)
    if (a >= 0) c->instance->set_anim_weight(a, 0.0f);
  c->instance->set_anim_weight(lie, 1.0f);
  c->instance->process(0.0f);
}

living_entity* make_companion(living_entity* boss, const char* type_name) {
  const int type = charinfo_lookup(type_name);
  if (type < 0) return nullptr;
  living_entity* c =
      living_entity_create(OBJ_CREATURE, type, boss->pos + boss->orient.forward, boss->orient, boss->layer, 1, false);
  if (!c) return nullptr;
  c->set_ai_enabled(false);
  c->state |= ES_DEAD;
  lie_dormant(c);
  return c;
}

void make_companions(living_entity* boss) {
  for (auto& pair : S.companions) pair[0] = pair[1] = -1;
  if (boss_level_name_is("masad")) return;
  const bool jade = boss_level_name_is("jadetemple");
  for (int p = 0; p < PAIRS; p++)
    for (int i = 0; i < 2; i++) {
      // The later pairs copy the first, so in jadetemple whichever pair is asked for holds the
      // same two Bone Servants. Pair 0 must be made before them.
      if (jade && p > 0) {
        S.companions[p][i] = S.companions[0][i];
        continue;
      }
      living_entity* c = make_companion(boss, Companion_types[p]);
      S.companions[p][i] = c ? c->handle : -1;
    }
}

// The companions, each once (in jadetemple the pairs name the same two).
template <class Fn>
void each_companion(Fn fn) {
  int32_t seen[PAIRS * 2];
  int n = 0;
  for (auto& pair : S.companions)
    for (int32_t h : pair) {
      if (h < 0) continue;
      bool twice = false;
      for (int k = 0; k < n; k++) twice |= seen[k] == h;
      if (twice) continue;
      seen[n++] = h;
      fn(h);
    }
}

int init(ai_component* ai) {
  if (S.init_done) return 0;
  living_entity* e = ai->owner;
  // This wipes init_done as well, so it is set again right after.
  S = State{};
  S.init_done = true;
  boss_frame_reset(F);
  const bool no_horse = boss_level_name_is("Shenwu") || boss_level_name_is("Jadetemple");
  if (no_horse) {
    // Holding stage 3 keeps check_stage from reading his full hit points as stage 1 and putting
    // him in the saddle.
    F.stage = F.override_stage = 3;
    foot_anims(e);
    boss_refresh_gaits(e);
  } else {
    F.stage = 1;
    mount_setup(e);
    boss_refresh_gaits(e);
  }
  boss_frame_find_tags(F, e);
  boss_frame_read_table(F, "ghost_rider_boss.tbl");
  // Zero lets the first special attack and the first raise come at once, while the first roam
  // waits 5 to 10 s.
  S.special.set(0);
  S.summon.set(0);
  S.wander.invalidate();
  S.think.set(boss_random_int(5000, 10000));
  wield_own_weapon(e);
  S.weapon_point = no_horse ? AT_HAND : AT_HIDDEN;
  make_companions(e);
  return 0;
}

void deinit(ai_component*) { S.init_done = false; }

void reap_companions() {
  each_companion([](int32_t h) {
    living_entity* c = entity_from_handle(h);
    if (!c || !(c->state & ES_DOWN)) return;
    ghost_reset_companion(c);
    // With two raised, the first fall leaves 1 and changes no timer; the second reaches 0. The
    // test for more than 0 keeps the count from going negative.
    if (S.raised > 0 && --S.raised == 0) {
      // His last one fell: he may raise the next at once.
      S.think.set(0);
      S.summon.set(0);
    }
  });
}

void update(ai_component* ai) {
  living_entity* e = ai->owner;
  // Comes first because a change of stage may take him off the horse, and the lines below ask for
  // his mount.
  check_stage(e);
  living_entity* m = e->get_mount();
  if (!m) m = entity_from_handle(S.mount);
  if (m) boss_taunt(m->pos);
  if (S.mounted && m && e->get_mount() == m) boss_ride_place_on_mount(e, m);
  reap_companions();
}

void idle(ai_component* ai) { boss_frame_idle(F, ai); }

bool paralysed(const living_entity* e) { return e && e->has_status_effect(STATUS_PARALYZE); }

// The special attack: at the target, or at another who can still move.
bool special_choice(int stage, int32_t next_ms) {
  living_entity* t = boss_frame_target(F);
  // Mask 1 asks for a hero who is not paralysed, as classify marks them. With none found the
  // special timer is left alone, so the attack can be tried again at a later choice.
  if (paralysed(t) && boss_frame_choose(F, 1, true, 20000, 30000) < 0) return false;
  if (!boss_frame_target(F)) return false;
  S.special.set(next_ms);
  boss_frame_take(F, point(stage, 2));
  return true;
}

void wander(ai_component* ai) {
  living_entity* e = ai->owner;
  const EntityWorldHooks& w = entity_world();
  // Up to eight random directions, 10 units out; a place counts only if it is walkable and the
  // horse has a way there. With none, roaming is not considered again for 500 ms.
  for (int i = 0; i < 8; i++) {
    const float a = frand() * 6.2831853f;
    const vector to = e->pos + vector(std::sin(a), 0, std::cos(a)) * 10.0f;
    if (w.point_walkable && !w.point_walkable(to, e->layer)) continue;
    const float dx = to.x - e->pos.x, dz = to.z - e->pos.z;
    if (dx * dx + dz * dz <= 49.0f) continue;
    if (!S.mounted || !e->get_mount()) continue;
    if (!boss_ride_plan(e, to)) continue;
    S.wander.set(5000);
    S.think.set(boss_random_int(5000, 10000));
    ai_set_state(ai, AI_STATE_COMBAT, 32);
    return;
  }
  S.think.set(500);
}

void think(ai_component* ai) {
  living_entity* e = ai->owner;
  const int32_t before = F.target;
  // The answers: 0 gives up to idle, 1 roams, 3 is a newly chosen offense and 5 one that goes on.
  const int r = ghost_choose_offense(ai);
  if (r == 0) {
    ai_reset_to_idle(ai);
    return;
  }
  if (r == 1) {
    wander(ai);
    return;
  }
  living_entity* t = boss_frame_target(F);
  if (F.target != before || ai->target != F.target) {
    ai->target = F.target;
    e->combat.target = F.target;
    ai->flags |= AIF_FIGHT_SLEEPER;
  }
  if (!t) return;
  // Engaging only on a new offense leaves an attack under way undisturbed. It comes before the
  // switch, which acts on the sub-state as it then stands.
  if (r == 3) ai_engage(ai, t->handle);
  switch (ai->sub_state) {
    case 15: ai_combat_melee(ai); break;
    case 16: ai_combat_cast(ai); break;
    case 22:
    case 23: boss_ride_approach(ai, &S.ride_replan); break;
    case 32:
      // The roam ends when boss_ride_step answers false or 5 s after wander began it, and the next
      // one is 5 to 10 s off.
      if (!boss_ride_step(e) || S.wander.elapsed()) {
        boss_ride_stop(e);
        S.think.set(boss_random_int(5000, 10000));
        ai_set_state(ai, AI_STATE_COMBAT, 22);
      }
      break;
    default: break;
  }
}

void classify(living_entity*, BossCandidate* c) {
  if (!c->entity->has_status_effect(STATUS_PARALYZE)) c->mask |= 1;
  if (!c->entity->has_status_effect(STATUS_SILENCE)) c->mask |= 2;
}

bool attack_begin(living_entity* e, int) {
  const int spell = F.current ? F.current->spell : -1;
  if (spell < 80 || spell > 83) return false;
  e->cast_spell(spell, 0);
  return true;
}

void attack_hit(living_entity* boss, living_entity* target) {
  const int spell = F.current ? F.current->spell : -1;
  if (spell == 80) {
    if (target) boss_cast_spell(boss, 80, target, nullptr);
  } else if (spell >= 81 && spell <= 83) {
    // Counted when the raise lands, not when it is chosen, so one broken off before the hit does
    // not use up a place.
    S.raised++;
    const vector at = S.raise_point;
    boss_cast_spell(boss, spell, entity_from_handle(S.raise_target), &at);
  }
}

bool offense_begin(combat_state* cs) {
  // Kind 4 is the second point of stages 2 and 3; for other offenses no heroes are listed.
  return ghost_offense_kind(F.current) == 4 && boss_frame_collect_cone(F, cs);
}
// His area attack strikes the cone and then the blow lands as any other.
bool offense_hit(combat_state* cs) {
  if (ghost_offense_kind(F.current) == 4) boss_frame_area_hit(F, cs);
  return false;
}

void on_mount(living_entity* e) {
  if (e->anim[SA_TRIPPED_LIEDOWN] >= 0) S.saved_lie = e->anim[SA_TRIPPED_LIEDOWN];
  e->anim[SA_TRIPPED_LIEDOWN] = -1;
  riding_anims(e);
  if (boss_mount_horse(e))
    if (living_entity* m = e->get_mount()) S.mount = m->handle;
  // Held, so that his hit points do not take him out of the saddle again; on_dismount holds stage
  // 2 likewise.
  F.stage = F.override_stage = 1;
  S.mounted = true;
  S.weapon_point = AT_HIDDEN;
  boss_refresh_gaits(e);
}
void on_dismount(living_entity* e) {
  S.mounted = false;
  S.weapon_point = AT_HAND;
  foot_anims(e);
  if (e->instance) e->instance->reset_anims();
  boss_refresh_gaits(e);
  F.stage = F.override_stage = 2;
}
void unlink_mount(living_entity* e) {
  if (living_entity* m = boss_unlink_mount(e)) {
    m->state &= ~ES_AI_DISABLED;
    m->ai.target = -1;
  }
  S.mounted = false;
  e->state |= ES_COMBAT_READY;
}

// The horse's gait, mirrored by the rider as the tiger rider does.
struct Gait {
  float stand = 0.0f, walk = 0.0f, run = 0.0f;
};
// Passed from anim_pre to anim_post, which must follow it for the same entity.
Gait Mount_gait;
bool Mirror = false;

void anim_pre(living_entity* e) {
  Mirror = false;
  living_entity* m = e->get_mount();
  if (!m || !m->instance) return;
  auto w = [&](int slot) { return m->anim[slot] >= 0 ? m->instance->anim_weight(m->anim[slot]) : 0.0f; };
  // Two slots may share one animation, whose weight must count once: stand and ready both on one
  // animation at 0.5 give 0.5, not 1.
  Mount_gait.stand = w(SA_STAND) + (m->anim[SA_READY] != m->anim[SA_STAND] ? w(SA_READY) : 0.0f);
  Mount_gait.walk = w(SA_WALK) + (m->anim[SA_NORM_WALK] != m->anim[SA_WALK] ? w(SA_NORM_WALK) : 0.0f);
  Mount_gait.run = w(SA_RUN) + (m->anim[SA_NORM_RUN] != m->anim[SA_RUN] ? w(SA_NORM_RUN) : 0.0f);
  Mirror = Mount_gait.stand + Mount_gait.walk + Mount_gait.run > 0.0f;
}
void anim_post(living_entity* e) {
  if (!Mirror || !e->instance) return;
  for (int slot = SA_STAND; slot <= SA_RUN_HURT; slot++)
    if (e->anim[slot] >= 0) e->instance->set_anim_weight(e->anim[slot], 0.0f);
  auto add = [&](int slot, float w) {
    const int a = e->anim[slot];
    // Added to what is there, because walk and run may share an animation: 0.25 and 0.5 then make
    // 0.75, where setting would leave 0.5.
    if (a >= 0 && w > 0.0f) e->instance->set_anim_weight(a, e->instance->anim_weight(a) + w);
  };
  add((e->state & ES_COMBAT_READY) ? SA_READY : SA_STAND, Mount_gait.stand);
  add(SA_WALK, Mount_gait.walk);
  add(SA_RUN, Mount_gait.run);
  Mirror = false;
}

int transition_armed() { return S.dismount_pending && F.stage == 1 ? 1 : 0; }
void transition_done(int change) {
  if (change == 1 && S.dismount_pending) S.dismount_ready = true;
}
void start_fight(living_entity*) { F.combat = true; }
void set_stage(int stage) { boss_frame_set_override(F, stage); }
// A saved stage: past the first, his dismount has played and he fights on
// foot, his weapon in hand.
void restore_stage(living_entity* e, int stage) {
  if (stage < 1 || stage > 3 || stage == F.stage) return;
  if (stage >= 2) S.dismount_pending = S.dismount_ready = true;
  // take_stage does the dismounting and the gaits; the frame's own restore then only records the
  // stage and whether it is held.
  take_stage(e, stage);
  boss_frame_restore_stage(F, e, stage);
}
int stage_word() { return F.stage; }

ConsoleCommand cc_ghost_stage("ghost_stage", "Set Ghost rider's current combat stage", [] {
  // 0 hands the stage back to the hit points; a new value is acted on at the next check_stage.
  console_get_arg(ARG_INT | ARG_NONE);
  if (Console_run && (Console_arg.type & ARG_INT)) boss_frame_set_override(F, Console_arg.int_value);
});

ConsoleCommand cc_ghost_unlink("ghost_unlink", "Unlinks ghost from mount", [] {
  if (!Console_run) return;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
    if (boss_type_id(e) == BOSS_GHOST_RIDER && !(e->state & ES_DEAD)) {
      if (living_entity* m = boss_unlink_mount(e)) m->ai.target = -1;
      S.mounted = false;
      e->state |= ES_COMBAT_READY;
      return;
    }
});

ConsoleCommand cc_ghost_combat("ghost_combat", "Puts ghost rider in combat state", [] {
  if (!Console_run) return;
  F.combat = true;
  console_printf("Setting ghost's ai state to combat\n");
});

ConsoleCommand cc_ghost_solo("ghost_solo", "Set ghost without horse\n", [] {
  if (Console_run)
    if (living_entity* e = ghost_find_entity()) ghost_set_solo(e);
});

}  // namespace

void boss_ghost_install() {
  BossModule m;
  m.init = init;
  m.deinit = deinit;
  m.update = update;
  m.idle = idle;
  m.combat = think;
  m.attack_begin = attack_begin;
  m.attack_hit = attack_hit;
  m.classify_target = classify;
  m.offense_begin = offense_begin;
  m.offense_hit = offense_hit;
  m.movement_anim_pre = anim_pre;
  m.movement_anim_post = anim_post;
  m.script_hook_27 = on_mount;
  m.script_hook_28 = on_dismount;
  m.anim_hook_b = unlink_mount;
  m.tally = &F.tally;
  m.stage = &F.stage;
  m.current_offense = &F.current;
  m.set_stage = set_stage;
  m.restore_stage = restore_stage;
  m.transition_armed = transition_armed;
  m.transition_done = transition_done;
  m.start_fight = start_fight;
  m.set_solo = ghost_set_solo;
  boss_register_module(BOSS_GHOST_RIDER, m);
  spell_outcome_set_ghost_stage(stage_word);
  S = State{};
  boss_frame_reset(F);
}

BossFrame& ghost_frame() { return F; }
bool ghost_dismount_pending() { return S.dismount_pending; }
bool ghost_mounted() { return S.mounted; }
int ghost_raised_count() { return S.raised; }
int ghost_weapon_point() { return S.weapon_point; }
int32_t ghost_companion(int pair, int i) {
  return pair >= 0 && pair < PAIRS && i >= 0 && i < 2 ? S.companions[pair][i] : -1;
}
int32_t ghost_raise_target() { return S.raise_target; }
vector ghost_raise_point() { return S.raise_point; }

// Goes by the point's place in the table. Point 1 is the raise (0, 3 or 5 by stage), point 2 the
// special attack in stage 1 (1) and the cone strike in later stages (4), and point 3 gives 2 in
// every stage.
int ghost_offense_kind(const BossOffensePoint* p) {
  int stage = 0, n = 0;
  if (!boss_frame_point_place(F, p, &stage, &n)) return -1;
  if (n == 3) return 2;
  if (n == 1) return stage == 1 ? 0 : stage == 2 ? 3 : 5;
  if (n == 2) return stage == 1 ? 1 : 4;
  return -1;
}

vector ghost_ground_point(const vector& p, int layer) {
  const EntityWorldHooks& w = entity_world();
  FloorHit hit;
  // From 20 above to 20 below: a point at height 5 is tested from 25 down to -15. Without a floor
  // there, the point comes back unchanged.
  if (w.floor_ray && w.floor_ray(p + vector(0, 20.0f, 0), 40.0f, FLOOR_ALL_MESHES, layer, -1, -1, &hit))
    return vector(p.x, hit.height, p.z);
  return p;
}

bool ghost_prepare_raise(living_entity* boss) {
  int pair = 0, stage = 1;
  if (F.stage == 2) pair = 1, stage = 2;
  if (F.stage == 3) {
    const float r = frand();
    pair = r < 0.33f ? 0 : r < 0.66f ? 1 : 2;
    stage = 3;
  }
  S.raise_target = -1;
  for (int i = 0; i < 2; i++) {
    living_entity* c = entity_from_handle(S.companions[pair][i]);
    if (!c) return false;
    // A dormant body: one that is still rising has left its dead flag.
    if ((c->flags & OF_ACTIVE) || (c->state & ES_DOWN) || !(c->state & ES_DEAD)) continue;
    S.raise_target = c->handle;
    break;
  }
  if (S.raise_target < 0) return false;
  // Taken only once a body is found, so a failed try leaves the current offense as it was.
  boss_frame_take(F, point(stage, 1));
  // Halfway to his foe, or, when that is within 4.0 of the foe, 4-8 away
  // from himself in a direction he can walk.
  const living_entity* toward = boss_frame_target(F);
  if (!toward) {
    const EntityGameHooks& g = entity_game();
    toward = g.selected ? g.selected() : nullptr;
  }
  vector mid = toward ? (boss->pos + toward->pos) * 0.5f : boss->pos;
  S.raise_point = mid;
  if (toward) {
    const float dx = mid.x - toward->pos.x, dz = mid.z - toward->pos.z;
    // The midpoint is too close when the foe is nearer than 8: at 6 units it lies 3 from him, 9 is
    // below 16, and another place is sought; at 10 it lies 5 away, 25, and stands. If ten tries
    // find no walkable place, the midpoint stays.
    if (dx * dx + dz * dz < 16.0f) {
      const EntityWorldHooks& w = entity_world();
      for (int i = 0; i < 10; i++) {
        const float a = frand() * 6.2831853f;
        const float d = 4.0f + frand() * 4.0f;
        const vector p = boss->pos + vector(std::sin(a), 0, std::cos(a)) * d;
        if (w.point_walkable && !w.point_walkable(p, boss->layer)) continue;
        S.raise_point = ghost_ground_point(p, boss->layer);
        break;
      }
    }
  }
  return true;
}

int ghost_choose_offense(ai_component* ai) {
  living_entity* e = ai->owner;
  const int early = boss_frame_begin_choice(F, ai);
  if (early >= 0) return early;
  boss_frame_gather(F, e);
  if (!boss_frame_target(F) || !F.retarget.is_valid() || F.retarget.elapsed())
    if (boss_frame_choose(F, 0, false, 20000, 30000) < 0) return 0;

  auto summon = [&] {
    // The order counts: ghost_prepare_raise changes the current offense, so the limit of two and
    // the timer are tested before it. The timer is set only on success.
    if (S.raised < 2 && S.summon.elapsed() && ghost_prepare_raise(e)) {
      S.summon.set(boss_random_int(20000, 40000));
      return true;
    }
    return false;
  };
  if (F.stage == 1) {
    if (S.think.elapsed()) {
      // He roams only with more than one attacker; the timer is then set by wander, otherwise on
      // the next line.
      if (ai_count_attackers(ai) > 1) return 1;
      S.think.set(boss_random_int(5000, 10000));
    }
    if (summon()) return 3;
    if (S.special.elapsed() && special_choice(1, 45000)) return 3;
    boss_frame_take(F, point(1, 3));
    return 3;
  }
  if (F.stage == 2) {
    if (summon()) return 3;
    // About three times in ten the cone strike, else point 3; the special timer is not asked in
    // this stage.
    boss_frame_take(F, point(2, frand() >= 0.7f ? 2 : 3));
    return 3;
  }
  // The random draw comes first, so about seven choices in ten go to point 3 even when the special
  // attack is ready.
  if (frand() > 0.7f && S.special.elapsed() && special_choice(3, 30000)) return 3;
  boss_frame_take(F, point(3, 3));
  return 3;
}

void ghost_reset_companion(living_entity* e) {
  if (!e) return;
  e->resurrect();
  e->hp = static_cast<float>(e->get_max_points(0));
  if (e->instance) e->instance->reset_anims();
  e->set_movement_anim();
  if (e->instance) e->instance->process(0.0f);
  e->set_ai_enabled(false);
  // Set again after resurrect, so that the gaits leave the pose alone and the body can be picked
  // for another raise. lie_dormant comes last, so no earlier step overwrites the pose.
  e->state |= ES_DEAD;
  lie_dormant(e);
}

living_entity* ghost_find_entity() {
  living_entity* found = nullptr;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
    if (boss_type_id(e) == BOSS_GHOST_RIDER && !(e->state & ES_DEAD)) found = e;
  return found;
}

void ghost_set_solo(living_entity* e) {
  if (!e) return;
  boss_remove_mount(e);
  S.mounted = false;
  S.weapon_point = AT_HAND;
  e->state |= ES_COMBAT_READY;
  foot_anims(e);
  boss_refresh_gaits(e);
  F.combat = true;
  // Held at 3, else full hit points would send him to stage 1 and back to a horse.
  F.stage = F.override_stage = 3;
}

void ghost_riders_remove_all() {
  each_companion([](int32_t h) {
    if (living_entity* c = entity_from_handle(h)) {
      // The bodies are switched off and marked dead, not destroyed here; their handles stay in S.
      c->flags &= ~OF_ACTIVE;
      c->state |= ES_DEAD;
    }
  });
}
