/*
 * Runs the decision side of one living entity: a current state with a sub-state, a small queue of
 * orders, and a path. Orders enter the queue through the builder functions, and ai_queue_execute
 * then judges each slot, sorts the slots and starts the one at the head, usually by moving the
 * component to a new state with ai_set_state. The serial of the order last started is kept in
 * head_serial, which is how a later pass knows that the head is already running. Path planning,
 * approach moves and network notices are reached through replaceable function pointers. The last
 * part turns the behaviour value and the queue into a fixed byte record and back.
 */
#include "Engine/ai/ai_core.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/ai_net.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/ai/party_controller.h"
#include "quarn/os/timer.h"
#include "quarn/os/hook_tables.h"

// ai_describe indexes this by state number, so the order must follow the AI_STATE values. State
// -1, which ai_core_reset sets, has no entry and has to be tested for before indexing.
const char* const Ai_state_names[AI_NUM_STATES] = {
    "AI_STATE_INACTIVE", "AI_STATE_IDLE",     "AI_STATE_TRAVELING",   "AI_STATE_COMBAT", "AI_STATE_CAST_SPELL",
    "AI_STATE_PATROL",   "AI_STATE_SUMMONING", "AI_STATE_BANISHING",  "AI_STATE_DISABLED", "AI_STATE_HIDING",
    "AI_STATE_SNEAKING", "AI_STATE_MOUNT_TRAVEL", "AI_STATE_MOUNT_IDLE"};

namespace {

constexpr uint32_t ES_SNEAKING = 0x400;
constexpr int DISTANCE_UNBOUNDED = 999999;
// ai_queue_place wants a strictly higher priority than that of the slot it takes, so an order of
// this rank pushes out lower ones but not another of the same rank.
constexpr int PLAYER_ORDER = 999999;
// Bits the find and stance tests ignore when comparing action flags.
constexpr uint32_t FLAGS_IGNORED = AIA_QUEUED | 0x4 | AIA_SUSPENDED | AIA_HERO_ORDER | AIA_NO_START_CHECK;

// While this is null, ai_plan_path falls back to straight_line.
AiPlanner Planner = nullptr;
HOOK_SINGLE(Planner);
// While this is null, orders of types 2 and 8 can reach the head of the queue but start nothing.
AiApproach Approach = nullptr;
HOOK_SINGLE(Approach);
// Starts at 1 because 0 in head_serial means that no order is running; ai_queue_place skips 0
// again when the counter wraps.
uint32_t Next_serial = 1;

int32_t now() { return timer_game_clock; }

// Negative handles mean no entity, so callers can pass an unset target straight in and test the
// result for null.
living_entity* resolve(int handle) { return handle < 0 ? nullptr : entity_from_handle(handle); }
// A component without an owner counts as a plain creature with no state flags, which lets the
// queue code run without testing the owner each time.
uint32_t owner_flags(const ai_component* ai) { return ai->owner ? ai->owner->state : 0; }
int owner_type(const ai_component* ai) { return ai->owner ? ai->owner->type : OBJ_CREATURE; }
bool is_hero(const ai_component* ai) { return owner_type(ai) == OBJ_PLAYER; }
bool combat_ready(const ai_component* ai) { return (owner_flags(ai) & ES_COMBAT_READY) != 0; }
bool sneaking(const ai_component* ai) { return (owner_flags(ai) & ES_SNEAKING) != 0; }
// Null counts as dead, so dead(resolve(handle)) also covers a handle that names nobody.
bool dead(const living_entity* e) { return !e || (e->state & ES_DEAD); }
// Out of the fight for an attack: dead, or at 0 hit points or below and not
// yet flagged so (a boss the level's scene takes from there).
bool fallen(const living_entity* e) { return dead(e) || e->hp <= 0.0f; }
void stop(ai_component* ai) {
  if (ai->owner) ai->owner->set_move_mode(0.0f);
}

// The field bits that identify an action of each type.
enum : uint32_t { FB_TARGET = 4, FB_POINT = 8, FB_SPELL = 16, FB_FLOAT = 32 };
// Tells ai_queue_find which fields to compare and ai_queue_add which to store. The values equal
// the mask bits of ai_queue_find: type 4 gives 4 | 16 = 20, so its target and spell matter and its
// point does not. A new type with its own fields needs a case here, or two different orders of it
// would count as the same.
uint32_t field_bits(int type) {
  switch (type) {
    case 1: case 2: case 8: case 14: case 17: return FB_TARGET;
    case 4: return FB_TARGET | FB_SPELL;
    case 3: return FB_SPELL;
    case 5: return FB_POINT | FB_SPELL;
    case 9: case 10: case 12: return FB_POINT;
    case 13: return FB_POINT | FB_FLOAT;
    default: return 0;
  }
}

// The last test matters: a head_serial of 0 means nothing runs, whatever serial the slot holds.
bool is_current(const ai_component* ai, int slot) {
  return ai->queue[slot].type != AI_ACTION_NONE && ai->queue[slot].serial == ai->head_serial && ai->head_serial;
}

// Ignores the records, the radius and the start check. The path comes from new, and whoever
// receives it must release it with ai_path_free.
ai_path* straight_line(const vector& start, int, const vector& goal, int, float, bool) {
  ai_path* p = new ai_path;
  p->count = 2;
  p->points[0] = start;
  p->points[1] = goal;
  return p;
}

// Gives back the place this fighter holds around its target. The entry is cleared only if it still
// holds our handle, since another attacker may have taken it. It finds the table through
// ai->target, so it has to run while the old target is still set; ai_set_state therefore calls it
// before the idle step clears the target.
void free_offense_point(ai_component* ai) {
  living_entity* t = resolve(ai->target);
  if (t && t->character && t->character->offense_point_count > 0 && ai->offense_point_index >= 0 &&
      ai->offense_point_index < AI_OFFENSE_POINTS &&
      ai->owner && t->ai.offense_points[ai->offense_point_index] == ai->owner->handle)
    t->ai.offense_points[ai->offense_point_index] = -1;
  ai->offense_point_index = -1;
}

}  // namespace

void ai_set_planner(AiPlanner planner) { Planner = planner; }
void ai_set_approach(AiApproach approach) { Approach = approach; }

void ai_path_free(ai_path* path) {
  while (path) {
    // The link is read before the node is deleted. A null path is fine and frees nothing.
    ai_path* next = path->next;
    delete path;
    path = next;
  }
}

// ---- states ---------------------------------------------------------------------

int ai_set_state(ai_component* ai, int state, int sub_state) {
  // Returns 0 when nothing changes or the change is refused, 1 otherwise. Asking again for the
  // present state and sub-state leaves state_timer running instead of restarting it.
  if (ai->state == state && ai->sub_state == sub_state) return 0;
  // A cast or an uninterruptible move cannot be cut short by DISABLED; a caller that must know has
  // to look at the return value.
  if (state == AI_STATE_DISABLED && (ai_is_casting(ai) || ai_is_uninterruptible(ai))) return 0;
  const int old = ai->state, old_sub = ai->sub_state;
  ai->prev_state = old;
  ai->prev_sub_state = old_sub;
  // Leaving a cast forgets the spell. A change from one cast sub-state to another keeps it, so
  // start_cast can set the spell before it calls here.
  if (old == AI_STATE_CAST_SPELL && state != AI_STATE_CAST_SPELL) ai->spell = -1;
  ai->reserved_area = -1;
  ai->state = state;
  ai->sub_state = sub_state;
  ai->state_timer = now();
  if (state != AI_STATE_TRAVELING) ai->travel_run = false;
  // State -1 stops here: flags, target and distance stay as they were.
  if (state == -1) return 1;
  // Hiding is left in two steps. Going from HIDING 9 to IDLE 0 stores IDLE 0 in the resume fields,
  // puts the component in HIDING 11 and still returns 1, so the state may not be the one asked
  // for. A further call made from sub-state 11 passes this test and goes through.
  if (old == AI_STATE_HIDING && old_sub != 11 && state != AI_STATE_HIDING) {
    ai->resume_state = state;
    ai->resume_sub_state = sub_state;
    ai->state = AI_STATE_HIDING;
    ai->sub_state = 11;
    ai->flags |= AIF_UNINTERRUPTIBLE;
    return 1;
  }
  // The new state and its timer are already stored here, but the flag, target and combat steps
  // below are skipped, and a type 15 order is queued to bring the owner out of sneaking.
  if (sneaking(ai) && state != AI_STATE_TRAVELING && state != AI_STATE_SNEAKING && state != AI_STATE_IDLE) {
    ai_queue_action15(ai);
    return 1;
  }
  if (state == AI_STATE_COMBAT && sub_state == 14) ai->stance_move = AI_STANCE_UNSTARTED;
  // The flag is rewritten by each change that gets this far: DISABLED and COMBAT 14 hold it, other
  // states drop it. The stance orders in the queue depend on this, since their verdict takes the
  // flag's absence as the end of the switch.
  if (state == AI_STATE_DISABLED || (state == AI_STATE_COMBAT && sub_state == 14))
    ai->flags |= AIF_UNINTERRUPTIBLE;
  else
    ai->flags &= ~AIF_UNINTERRUPTIBLE;
  if (old == AI_STATE_COMBAT && state != AI_STATE_COMBAT) {
    free_offense_point(ai);
    ai->flags &= ~(AIF_FIGHT_SLEEPER | AIF_LOW_AP);
  }
  if (state == AI_STATE_IDLE) {
    ai->target = -1;
    ai->spell = -1;
    ai->distance = 0;
  }
  // Runs only on entry from another state. A change of sub-state within combat, say from 14 to 15,
  // does not stop the owner, take up the pending target or touch the lasting flag.
  if (state == AI_STATE_COMBAT && old != AI_STATE_COMBAT) {
    // A pending target replaces whatever target the caller has just set, and is used once.
    if (ai->pending_target != -1) {
      ai->target = ai->pending_target;
      ai->pending_target = -1;
    }
    // The target is copied to the owner's combat data after the pending one has been taken up, so
    // both agree. A mount is set idle so that it does not carry on with its own travel.
    if (sub_state == 15 || sub_state == 16) {
      stop(ai);
      ai->flags &= ~AIF_LASTING_COMBAT;
      if (ai->owner) {
        if (living_entity* m = ai->owner->get_mount()) ai_set_mount_idle(&m->ai);
        ai->owner->combat.target = ai->target;
      }
    } else if (sub_state == 21) {
      ai->flags &= ~AIF_LASTING_COMBAT;
      // Moves the timer 500 to 1500 ms past the clock, at random, so entities that enter this
      // sub-state together do not share one time.
      ai->state_timer = now() + timestamp_random_ms(500, 1500);
    } else if (sub_state >= 22 && sub_state <= 29) {
      ai->flags |= AIF_LASTING_COMBAT;
    } else {
      ai->flags &= ~AIF_LASTING_COMBAT;
    }
  }
  if (state == AI_STATE_TRAVELING && sub_state == 6) ai->target = -1;
  // Cleared on each full change, so code that starts a move must set moving after calling this, as
  // start_path_move does.
  ai->moving = 0;
  ai->path_flags &= ~2;
  return 1;
}

int ai_get_behaviour(const ai_component* ai) {
  // Any value but 0 is final, including the -1 that reset and spawn leave. Only 0 lets the target
  // or the leader decide.
  if (ai->behaviour != 0) return ai->behaviour;
  living_entity* t = resolve(ai->target);
  if (t && t->type == OBJ_BOSS) return 2;
  // A rider's horse and the serpent's riders fight as their leader's stage
  // says.
  living_entity* l = resolve(ai->leader);
  return l && l->type == OBJ_BOSS && boss_forces_behaviour(boss_type_id(l)) ? 2 : 0;
}

void ai_set_combat(ai_component* ai) { ai_set_state(ai, AI_STATE_COMBAT, -1); }

void ai_set_mount_idle(ai_component* ai) {
  stop(ai);
  ai_set_state(ai, AI_STATE_MOUNT_IDLE, -1);
  ai->distance = 0;
  ai->flags &= ~AIF_CATCH_UP;
}

// Goes straight to the combat state without an entry in the queue. The target is set before the
// change because ai_set_state hands it on to the owner's combat data.
void ai_attack_entity(ai_component* ai, int target) {
  ai->target = target;
  ai->distance = DISTANCE_UNBOUNDED;
  if (ai->owner) ai->owner->combat.target = target;
  ai_set_state(ai, AI_STATE_COMBAT, 15);
}

void ai_core_travel_to(ai_component* ai, const vector& point) {
  ai->travel_target = point;
  ai->distance = DISTANCE_UNBOUNDED;
  // Calling this again while already under way only moves the goal: the state timer and the queue
  // are left alone, so it can be called repeatedly for a goal that shifts. The first call drops
  // all queued orders.
  if (!ai_is_traveling_sub1(ai)) {
    ai_set_state(ai, AI_STATE_TRAVELING, 1);
    ai_queue_clear(ai);
  }
  ai->flags &= ~AIF_CATCH_UP;
}

// Unlike ai_core_travel_to, this keeps the queue.
void ai_travel_to_within(ai_component* ai, const vector& point, int distance) {
  ai->travel_target = point;
  ai->distance = distance;
  ai_set_state(ai, AI_STATE_TRAVELING, 2);
}

// Keeps the travel target already stored and clears the queue even if the entity is already
// travelling.
void ai_travel_stop_queue(ai_component* ai) {
  ai->distance = DISTANCE_UNBOUNDED;
  ai_set_state(ai, AI_STATE_TRAVELING, 1);
  ai->flags &= ~AIF_CATCH_UP;
  ai_queue_clear(ai);
}

// Going in waits its turn in the queue at the player's rank. Coming out is immediate, and
// ai_set_state turns the idle request into HIDING 11 with idle as the state to resume.
void ai_hide_toggle(ai_component* ai) {
  if (ai->state != AI_STATE_HIDING)
    ai_queue_add(ai, 16, PLAYER_ORDER, 0, -1, nullptr, 0, AI_NO_SPELL, 0.0f);
  else
    ai_core_reset_to_idle(ai);
}

// True only while travelling: a running attack at the head of the queue gives false.
bool ai_is_head_action_current(const ai_component* ai) {
  return ai->state == AI_STATE_TRAVELING && ai->queue[0].type != AI_ACTION_NONE &&
         ai->queue[0].serial == ai->head_serial;
}

bool ai_is_combat_sub_15_31_63(const ai_component* ai) {
  return ai->state == AI_STATE_COMBAT && (ai->sub_state == 15 || ai->sub_state == 31 || ai->sub_state == 63);
}

bool ai_can_act(const ai_component* ai) {
  if (ai_is_uninterruptible(ai)) return false;
  if (ai->state == AI_STATE_DISABLED && (ai->sub_state == 45 || ai->sub_state == 46)) return false;
  // Without an owner there is nothing left that could forbid acting. With one, both halves of a
  // mounted pair are refused, the rider as well as the mount.
  if (!ai->owner) return true;
  if (ai->owner->character && ai->owner->character->ai_cannot_act) return false;
  if (ai->owner->has_status_effect(10)) return false;
  return !ai->owner->is_rider() && !ai->owner->is_mount();
}

// The path pointers are freed here, so they must be null or valid before the call; raw memory will
// not do. The target and most flags are not touched.
void ai_core_reset(ai_component* ai) {
  ai->owner = nullptr;
  ai_set_state(ai, -1, -1);
  ai->behaviour = -1;
  ai->think_timer = now();
  // The first repath time is spread over 0 to 50 ms so that components reset in the same frame do
  // not all fall due together.
  ai->repath_timer = now() + timestamp_random_ms(0, 50);
  ai_path_free(ai->path);
  ai->path = nullptr;
  for (ai_action& a : ai->queue) {
    ai_path_free(a.path);
    a = ai_action{};
  }
  ai->current_action = -1;
  ai->reserved_area = -1;
  ai->offense_point_index = -1;
  ai->leader = ai->group = -1;
  ai->formation = 0;
  ai->visibility = 1.0f;
  for (ai_attack_slot& s : ai->attack_slots) s = ai_attack_slot{};
  for (int32_t& p : ai->offense_points) p = -1;
}

namespace {
// A boss's module keeps its state per type: only a boss (type id 81 in
// any guise) sets it up and releases it.
bool runs_boss_module(const living_entity* e) {
  if (!e || !e->character || !boss_is_boss_type(e->character->kind)) return false;
  return e->type == OBJ_BOSS || e->type == OBJ_DEAD_BOSS || e->character->kind == BOSS_DEVIZIV;
}
}  // namespace

// The boss module and the group are left first, while the rest of the component is still intact.
// Queued orders can own paths too, so clearing the queue is part of freeing memory.
void ai_core_release(ai_component* ai) {
  if (runs_boss_module(ai->owner)) boss_deinit(ai);
  // A torn-down entity's handle may soon name another: it must not stay
  // listed in a group.
  if (ai->owner) party_leave(ai->owner);
  ai_path_free(ai->path);
  ai->path = nullptr;
  ai_queue_clear(ai);
}

namespace {
struct BehaviourPair {
  int type, behaviour;
};
// Pairs a character kind with its behaviour at spawn. A kind that is not listed keeps -1.
constexpr BehaviourPair Behaviours[] = {{159, 5}, {163, 4}, {164, 5}, {166, 5}, {69, 4}, {65, 4}, {61, 4},
                                        {44, 4},  {60, 5},  {185, 4}, {189, 5}, {190, 5}, {152, 5}, {212, 5}};
}  // namespace

// The owner and its character must be set beforehand, because the behaviour and the boss set-up
// are chosen from them. boss_init comes last so that what it sets is not wiped by the resets above
// it.
void ai_core_init_for_spawn(ai_component* ai) {
  ai_core_reset_to_idle(ai);
  ai_queue_clear(ai);
  ai->behaviour = -1;
  if (ai->owner && ai->owner->character) {
    for (const BehaviourPair& b : Behaviours)
      if (b.type == ai->owner->character->kind) ai->behaviour = b.behaviour;
  }
  for (ai_attack_slot& s : ai->attack_slots) s = ai_attack_slot{};
  for (int32_t& p : ai->offense_points) p = -1;
  ai_path_free(ai->path);
  ai->path = nullptr;
  ai->head_serial = 0;
  ai->target = ai->pending_target = ai->last_spell = -1;
  ai->spare_timer = now();
  if (ai->owner && (ai->owner->type == OBJ_BOSS || (ai->owner->character && ai->owner->character->kind == BOSS_DEVIZIV)))
    boss_init(ai);
}

void ai_core_reset_to_idle(ai_component* ai) {
  // Walks from a rider to the mount and on to whatever that one rides, setting each to idle. The
  // limit of 8 ends the walk should the links form a ring.
  for (int guard = 0; ai && guard < 8; ++guard) {
    stop(ai);
    ai_set_state(ai, AI_STATE_IDLE, 0);
    ai->distance = 0;
    ai->flags &= ~(AIF_CATCH_UP | AIF_FIGHT_SLEEPER);
    living_entity* m = ai->owner ? ai->owner->get_mount() : nullptr;
    ai = m ? &m->ai : nullptr;
  }
}

void ai_core_reset_to_inactive(ai_component* ai) {
  ai->flags &= ~AIF_CATCH_UP;
  ai_set_state(ai, AI_STATE_INACTIVE, 0);
  // The mount is set idle, not inactive.
  if (ai->owner)
    if (living_entity* m = ai->owner->get_mount()) ai_core_reset_to_idle(&m->ai);
}

// Busy is lying or getting up: knocked down, on the ground, rising. A
// fighter in the middle of a fight can still dodge and is not busy, so a
// blow with no skill behind it never finds him.
bool ai_core_is_busy(const ai_component* ai) {
  return ai->state == AI_STATE_DISABLED && ai->sub_state >= 44 && ai->sub_state <= 46;
}

// An order handed to the AI from outside goes through the queue's own
// placement: its builder's priority, a serial, the time it came, and one
// slot for the same order however often it comes. Put down raw it had no
// serial, so the queue never knew it had run it and started it again and
// again: a blow sent a sneaking hero out of hiding and straight back in.
void ai_core_do_action(ai_component* ai, int action, int target, int priority, uint32_t flags) {
  if (action == 15) {
    ai_queue_action15(ai);  // stepping out of sneaking is always the player's rank
    return;
  }
  // Only the target is passed on: a type that needs a point arrives without one, and a cast
  // arrives with AI_NO_SPELL.
  ai_queue_add(ai, action, priority, flags, target, nullptr, 0, AI_NO_SPELL, 0.0f);
}

namespace {
// Keeps the behaviour class the group plan reads: a creation's, the
// player's choice on the status screen.
void set_behaviour(ai_component* ai, int value) { ai->behaviour = value; }
}  // namespace

void ai_install_core() {
  // Starts from the hooks already installed and replaces only the ones below, so entries set
  // elsewhere survive.
  AiHooks h = ai_hooks();
  h.init = ai_core_reset;
  h.init_for_spawn = ai_core_init_for_spawn;
  h.shutdown = ai_core_release;
  h.do_action = ai_core_do_action;
  h.reset_to_idle = ai_core_reset_to_idle;
  h.reset_to_inactive = ai_core_reset_to_inactive;
  h.travel_to = ai_core_travel_to;
  h.set_behaviour = set_behaviour;
  ai_set_hooks(h);
}

// ---- paths ----------------------------------------------------------------------

int ai_plan_path(ai_component* ai, const vector& start, int start_record, const vector& goal, int goal_value,
                 float radius, bool append, bool check) {
  // A negative start record drops the present path, even when appending. A planner that fails, in
  // contrast, leaves the old path in place; both cases return -1.
  if (start_record < 0) {
    ai_path_free(ai->path);
    ai->path = nullptr;
    return -1;
  }
  ai_path* p = (Planner ? Planner : straight_line)(start, start_record, goal, goal_value, radius, check);
  if (!p) return -1;
  // Appending hangs the new nodes behind the last one, and the component then owns the whole
  // chain. path_goal still moves to the new goal.
  if (append && ai->path) {
    ai_path* last = ai->path;
    while (last->next) last = last->next;
    last->next = p;
  } else {
    ai_path_free(ai->path);
    ai->path = p;
  }
  ai->path_goal = goal;
  // Both timers fall due one second from now.
  ai->path_timers[0] = ai->path_timers[1] = now() + 1000;
  // Bit 8 ends up clear only if the caller asked for the check, the entity is not in combat, and
  // its owner, if any, uses plain paths. In every other case one of these two lines sets it.
  ai->path_flags = check ? ai->path_flags & ~8 : ai->path_flags | 8;
  // Titus and Pyrul keep to their planned paths in and out of a fight.
  if (ai->state == AI_STATE_COMBAT || (ai->owner && !boss_uses_plain_path(ai->owner))) ai->path_flags |= 8;
  if (ai->owner && ai_net_hooks().path_planned) ai_net_hooks().path_planned(ai->owner);
  return 0;
}

bool ai_get_path_end(const ai_component* ai, vector* out) {
  const ai_path* p = ai->path;
  if (!p) return false;
  while (p->next) p = p->next;
  // An empty last node gives false and leaves the result untouched, even if earlier nodes have
  // points.
  if (p->count <= 0) return false;
  *out = p->points[p->count - 1];
  return true;
}

// ---- the queue ------------------------------------------------------------------

int ai_queue_find(const ai_component* ai, uint32_t mask, int type, uint32_t flags, int target, const vector* point,
                  int point_value, int spell) {
  // The mask picks the tests: 1 type, 2 flags, 4 target, 8 point with its value, 0x10 spell, 0x40
  // skips the running order. 0x1F thus means the same order in every respect, running or not.
  // Fields that the type does not use are not compared, points must match exactly, and the lowest
  // matching slot is returned.
  const uint32_t fb = field_bits(type);
  for (int i = 0; i < AI_QUEUE_LENGTH; ++i) {
    const ai_action& a = ai->queue[i];
    if ((mask & 0x1) && a.type != type) continue;
    if ((mask & 0x2) && (a.flags & ~FLAGS_IGNORED) != (flags & ~FLAGS_IGNORED)) continue;
    // A type 2 order matches whatever its target is; ai_queue_add then writes the new target into
    // the slot it found.
    if ((mask & 0x4) && (fb & FB_TARGET) && type != 2 && a.target != target) continue;
    if ((mask & 0x8) && (fb & FB_POINT) && point &&
        (a.point.x != point->x || a.point.y != point->y || a.point.z != point->z || a.arg != point_value))
      continue;
    if ((mask & 0x10) && (fb & FB_SPELL) && a.spell != spell) continue;
    if ((mask & 0x40) && is_current(ai, i)) continue;
    return i;
  }
  return -1;
}

// Empties the slot without moving the others, so loops may remove while they count up. Removing
// the running order also resets head_serial, but the entity's state stays as it is: a fight or a
// cast does not end here.
bool ai_queue_remove(ai_component* ai, int slot) {
  if (slot < 0 || slot >= AI_QUEUE_LENGTH) return false;
  ai_action& a = ai->queue[slot];
  if (a.type != AI_ACTION_NONE && a.serial == ai->head_serial) ai->head_serial = 0;
  if (ai->current_action == slot) ai->current_action = -1;
  ai_path_free(a.path);
  a = ai_action{};
  return true;
}

void ai_queue_clear(ai_component* ai) {
  for (int i = 0; i < AI_QUEUE_LENGTH; ++i) ai_queue_remove(ai, i);
}

void ai_queue_remove_type(ai_component* ai, int type) {
  for (int i = 0; i < AI_QUEUE_LENGTH; ++i)
    if (ai->queue[i].type == type) ai_queue_remove(ai, i);
}
void ai_queue_remove_attacks(ai_component* ai) { ai_queue_remove_type(ai, 1); }
void ai_queue_remove_casts(ai_component* ai) {
  for (int t = 3; t <= 5; ++t) ai_queue_remove_type(ai, t);
}

// An empty queue and one that holds only passive orders both give false.
bool ai_queue_has_active(const ai_component* ai) {
  for (const ai_action& a : ai->queue)
    if (a.type != AI_ACTION_NONE && !(a.flags & AIA_PASSIVE)) return true;
  return false;
}

// Works with ai_queue_remove_unmarked: orders placed after this call carry no mark unless their
// own flags bring one, so that function removes them and keeps the older ones. Marked orders also
// sort behind unmarked ones.
void ai_queue_mark_all(ai_component* ai) {
  for (ai_action& a : ai->queue)
    if (a.type != AI_ACTION_NONE) a.flags |= AIA_MARKED;
}

void ai_queue_remove_unmarked(ai_component* ai) {
  for (int i = 0; i < AI_QUEUE_LENGTH; ++i)
    if (ai->queue[i].type != AI_ACTION_NONE && !(ai->queue[i].flags & AIA_MARKED)) ai_queue_remove(ai, i);
}

int ai_queue_place(ai_component* ai, int type, int priority, uint32_t flags, int target, const vector* point,
                   int point_value, int spell) {
  // Looks for the unlocked slot with the lowest priority, the first of equals. If the lowest is 2,
  // an order of priority 2 is refused and one of 3 takes the slot, pushing out what was there. A
  // locked order skips the priority test but still cannot displace another locked one.
  int best = -1;
  for (int i = 0; i < AI_QUEUE_LENGTH; ++i) {
    if (ai->queue[i].flags & AIA_LOCKED) continue;
    if (best < 0 || ai->queue[i].priority < ai->queue[best].priority) best = i;
  }
  if (best < 0) return -1;
  if (!(flags & AIA_LOCKED) && priority <= ai->queue[best].priority) return -1;
  ai_queue_remove(ai, best);
  ai_action& a = ai->queue[best];
  a.type = type;
  a.priority = priority;
  a.flags = flags | AIA_QUEUED;
  a.serial = Next_serial++;
  if (Next_serial == 0) Next_serial = 1;
  // The clock counts milliseconds; the order keeps seconds.
  a.time = static_cast<float>(now()) / 1000.0f;
  a.target = target;
  if (point) a.point = *point;
  a.arg = point_value;
  a.spell = spell;
  return best;
}

int ai_queue_add(ai_component* ai, int type, int priority, uint32_t flags, int target, const vector* point,
                 int point_value, int spell, float fvalue) {
  // Attacks, type 9 moves and casts each replace the earlier orders of their own group. The old
  // ones go before the new one is placed, so if placement fails with -1 they are gone as well. The
  // new order gets a fresh serial and will be started anew.
  if (type == 1) {
    ai_queue_remove_type(ai, 1);
    ai_queue_remove_type(ai, 14);
  } else if (type == 9) {
    ai_queue_remove_type(ai, 9);
  } else if (type >= 3 && type <= 5) {
    ai_queue_remove_casts(ai);
  }
  // With this flag an attack also cancels a type 9 move, and the other way round.
  if ((ai->flags & AIF_EXCLUSIVE_ORDERS) && (type == 1 || type == 9)) {
    ai_queue_remove_type(ai, 9);
    ai_queue_remove_type(ai, 1);
  }
  const int same = ai_queue_find(ai, 0x1F, type, flags, target, point, point_value, spell);
  if (same >= 0) {
    // A repeated order only takes the new priority. Its serial and time stay, so an order that is
    // already running is not started a second time.
    ai->queue[same].priority = priority;
    if (type == 2) ai->queue[same].target = target;
    return same;
  }
  // Placed bare, then filled with just the fields its type uses, so unused arguments from the
  // caller do not end up in the slot or in the saved record.
  const int slot = ai_queue_place(ai, type, priority, flags, -1, nullptr, 0, AI_NO_SPELL);
  if (slot < 0) return -1;
  ai_action& a = ai->queue[slot];
  const uint32_t fb = field_bits(type);
  if (fb & FB_TARGET) a.target = target;
  if ((fb & FB_POINT) && point) {
    a.point = *point;
    a.arg = point_value;
  }
  if (fb & FB_SPELL) a.spell = spell;
  if (fb & FB_FLOAT) a.fvalue = fvalue;
  return slot;
}

int ai_queue_attack(ai_component* ai, int target, int priority) {
  living_entity* t = resolve(target);
  // fallen is also true for a handle that names nobody, so the target can be used without a null
  // test below.
  if (fallen(t)) return -1;
  if (ai->owner && t->team == ai->owner->team) return -1;
  if (ai->flags & AIF_EXCLUSIVE_ORDERS) ai_queue_remove_attacks(ai);
  return ai_queue_add(ai, 1, priority, 0, target, nullptr, 0, AI_NO_SPELL, 0.0f);
}

int ai_queue_walk_to(ai_component* ai, const vector& point, int value, bool run, int priority) {
  return ai_queue_add(ai, 12, priority, run ? uint32_t{AIA_RUN} : 0u, -1, &point, value, AI_NO_SPELL, 0.0f);
}

int ai_queue_path_to(ai_component* ai, const vector& point, int value, int priority, bool check_start) {
  // The sense is turned round: the flag says not to check, and start_path_move turns it back for
  // the planner.
  return ai_queue_add(ai, 9, priority, check_start ? 0u : uint32_t{AIA_NO_START_CHECK}, -1, &point, value, AI_NO_SPELL, 0.0f);
}

int ai_queue_action3(ai_component* ai, int spell, int priority) {
  return ai_queue_add(ai, 3, priority, 0, -1, nullptr, 0, spell, 0.0f);
}

int ai_queue_action4(ai_component* ai, int spell, int target, int priority) {
  // A missing or dead target is refused except for spells 3 and 5.
  if (dead(resolve(target)) && spell != 3 && spell != 5) return -1;
  return ai_queue_add(ai, 4, priority, 0, target, nullptr, 0, spell, 0.0f);
}

int ai_queue_cast_at_point(ai_component* ai, int spell, const vector& point, int value, int priority) {
  return ai_queue_add(ai, 5, priority, 0, -1, &point, value, spell, 0.0f);
}

int ai_queue_action6(ai_component* ai, int toggle, int priority) {
  // After the next line, want says whether a switch is needed: toggle 1 with the weapon already
  // ready gives false. A switch queued or under way, unless half done, will itself change the
  // stance, so the answer flips. Example: toggle 1, not ready, places an order; the same call
  // again finds it, flips to false and returns -1; toggle 0 now flips to true, and a hero gets a
  // second switch that undoes the first.
  bool want = toggle != 0;
  if (combat_ready(ai)) want = !want;
  const int found = ai_queue_find(ai, 0x3, 6, 0, -1, nullptr, 0, AI_NO_SPELL);
  if ((ai_is_uninterruptible(ai) || found >= 0) && !(ai->flags & AIF_MOVE_HALF_DONE)) want = !want;
  if (want) {
    if (!is_hero(ai) && ai_has_queued(ai, 6)) return 0;
    return ai_queue_place(ai, 6, priority, 0, -1, nullptr, 0, AI_NO_SPELL);
  }
  // No switch is wanted, so waiting ones are dropped. The running one and the one found above
  // stay.
  for (int i = 0; i < AI_QUEUE_LENGTH; ++i)
    if (ai->queue[i].type == 6 && !is_current(ai, i) && i != found) ai_queue_remove(ai, i);
  return -1;
}

int ai_queue_close_action(ai_component* ai, int target, int priority) {
  living_entity* t = resolve(target);
  if (!ai->owner || !t || ai->owner->distance_to(t, false, -1) > 2.0f) return -1;
  // This vector points from the target to the owner. The negated dot product with the target's
  // forward direction is 1 directly behind him, 0 at his side and -1 in front, so the limit of
  // 0.707 admits about 45 degrees either side of straight behind. Equal positions have no
  // direction and are refused before the division.
  vector to = ai->owner->pos - t->pos;
  const float len = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
  const vector& f = t->orient.forward;
  if (len <= 0.0f || -(to.x * f.x + to.y * f.y + to.z * f.z) / len <= 0.707f) return -1;
  return ai_queue_add(ai, 14, priority, 0, target, nullptr, 0, AI_NO_SPELL, 0.0f);
}

int ai_queue_pick_up(ai_component* ai, int object, int priority) {
  // The object's handle travels in the target field and is looked up again when the order runs.
  return ai_queue_add(ai, 17, priority, 0, object, nullptr, 0, AI_NO_SPELL, 0.0f);
}

int ai_queue_action15(ai_component* ai) {
  return ai_queue_add(ai, 15, PLAYER_ORDER, 0, -1, nullptr, 0, AI_NO_SPELL, 0.0f);
}

// Judges one slot without changing it: 0 means it may run or go on running, 1 that it is finished
// or pointless and is removed, 3 that it waits. ai_queue_execute acts on the answer.
int ai_queue_refresh_verdict(const ai_component* ai, int slot) {
  const ai_action& a = ai->queue[slot];
  const bool cur = is_current(ai, slot);
  // While disabled, every order waits, the running one included; none is lost.
  if (ai->state == AI_STATE_DISABLED) return 3;
  living_entity* t = resolve(a.target);
  const bool moving = ai->owner && ai->owner->move_speed > 0.0f;
  switch (a.type) {
    case 1:
      // One the level has hidden (fled, not merely down for a moment) is
      // given up: kept, the order would stand before every later one.
      if (t && (t->flags & OF_HIDDEN)) return 1;
      if (ai_is_casting(ai)) return 3;
      // An attack on one who is gone is given up, and on one who is dead or
      // at no hit points waits until his body falls (one who rises is struck
      // at again), whatever the attacker's stance. Kept by a hero who had
      // lowered his weapon, it stood at the head of his queue, refused at
      // every start, and he followed the hero in control no more.
      if (!t) return 1;
      if (fallen(t)) return (t->state & ES_DOWN) ? 1 : 3;
      // With the weapon lowered the order still goes ahead, because start_attack has a non-hero
      // draw first.
      if (!combat_ready(ai)) return 0;
      if (t->state & ES_DOWN) return 1;
      // A hero in a scene is the scene's, not the fight's: the player can
      // neither heal him nor step him away until it ends.
      if (t->type == OBJ_PLAYER && ai_driver_hooks().cutscene_running && ai_driver_hooks().cutscene_running())
        return 3;
      if (ai->owner && ai->owner->team == 0 && t->team == 0 && !t->has_status_effect(16)) return 1;
      return 0;
    case 2: case 8:
      if (dead(t)) return 1;
      if (a.type == 2 && ai->owner && ai->owner->type == OBJ_PLAYER && ai_hooks().hero_held &&
          ai_hooks().hero_held(ai->owner))
        return 3;
      return 0;
    case 3: case 4: case 5:
      // A cast leaves the queue this way: once it has been started and the entity is no longer
      // casting, it counts as done.
      if (cur) return ai_is_casting(ai) ? 0 : 1;
      if (a.type == 4 && !t) return 1;
      return 0;
    case 6: case 7:
      if (cur) {
        if (combat_ready(ai) && sneaking(ai)) return 3;
        // A running switch lasts as long as the uninterruptible flag that ai_set_state raises for
        // COMBAT 14.
        return ai_is_uninterruptible(ai) ? 0 : 1;
      }
      return ai_is_casting(ai) || ai->state == AI_STATE_SNEAKING ? 3 : 0;
    case 9:
      if (!cur) return 0;
      // The move is over when its path is gone, so whatever ends a path also ends the order.
      return ai->path ? 0 : 1;
    case 12:
      return !cur || ai->path ? 0 : 1;
    case 14:
      if (!t) return 1;
      // Let through so that ai_queue_execute can start it and queue the step out of sneaking.
      if (sneaking(ai)) return 0;
      if (cur) return ai_is_in_state(ai, AI_STATE_COMBAT, 17) ? 0 : 1;
      return moving || ai_is_uninterruptible(ai) || ai_is_casting(ai) ? 3 : 0;
    case 15:
      // A toggle that has run (he sneaks, or stepped out) is done, ready or
      // not: the toggle starts at once whatever the stance. Kept waiting,
      // it took in the next toggle (a blow's, the sneak running out) as
      // the same order and he never stepped out.
      if (cur) return ai->state == AI_STATE_SNEAKING ? 0 : 1;
      return moving || ai_is_casting(ai) || ai_is_uninterruptible(ai) ? 3 : 0;
    case 16:
      if (cur) return ai->state == AI_STATE_HIDING ? 0 : (!combat_ready(ai) ? 3 : 0);
      return moving || ai_is_casting(ai) ? 3 : 0;
    default:
      return 0;
  }
}

namespace {
// a before b. Stance switches and sneak toggles lead; of two such, the
// lower slot leads, so the order is strict and every input sorts alike.
bool action_before(const ai_action& a, int ai_slot, const ai_action& b, int bi_slot) {
  const bool am = a.flags & AIA_MARKED, bm = b.flags & AIA_MARKED;
  // Marks and suspension are compared before the type, so a stance switch that has to wait does
  // not block the head of the queue.
  if (am != bm) return !am;
  const bool as = a.flags & AIA_SUSPENDED, bs = b.flags & AIA_SUSPENDED;
  if (as != bs) return !as;
  const bool af = a.type == 6 || a.type == 15, bf = b.type == 6 || b.type == 15;
  if (af != bf) return af;
  if (af) return ai_slot < bi_slot;
  if (a.priority != b.priority) return a.priority > b.priority;
  // Of equal priority the newer order leads: one given at 12.0 s comes before one given at 10.0 s.
  // The serial settles orders given at the same time.
  if (a.time != b.time) return a.time > b.time;
  return a.serial > b.serial;
}
}  // namespace

void ai_queue_sort(ai_component* ai) {
  // An insertion sort over slot numbers. The list needs one entry for each slot; if
  // AI_QUEUE_LENGTH grew and this did not, the missing entries would be 0 and slot 0 would be
  // copied several times.
  int order[AI_QUEUE_LENGTH] = {0, 1, 2, 3, 4};
  for (int i = 1; i < AI_QUEUE_LENGTH; ++i) {
    const int k = order[i];
    int j = i - 1;
    while (j >= 0 && action_before(ai->queue[k], k, ai->queue[order[j]], order[j])) {
      order[j + 1] = order[j];
      --j;
    }
    order[j + 1] = k;
  }
  ai_action sorted[AI_QUEUE_LENGTH];
  int running = -1;
  for (int i = 0; i < AI_QUEUE_LENGTH; ++i) {
    sorted[i] = ai->queue[order[i]];
    // current_action is a slot number, so it has to follow its order to the new place. It becomes
    // -1 if it named no slot.
    if (order[i] == ai->current_action) running = i;
  }
  for (int i = 0; i < AI_QUEUE_LENGTH; ++i) ai->queue[i] = sorted[i];
  ai->current_action = running;
}

namespace {

int start_attack(ai_component* ai, const ai_action& a) {
  living_entity* t = resolve(a.target);
  if (fallen(t) || owner_type(ai) == OBJ_NEUTRAL) return -1;
  ai_queue_remove_type(ai, 9);
  // A repeated attack on the present target leaves the fight as it is, with its sub-state and
  // place around the target.
  if (ai->state == AI_STATE_COMBAT && ai->target == a.target) return 0;
  ai->target = a.target;
  ai->offense_point_index = -1;
  if (ai->owner) ai->owner->combat.target = a.target;
  if (ai->owner && ai_net_hooks().attack_ordered) ai_net_hooks().attack_ordered(ai->owner, t);
  if (combat_ready(ai) || is_hero(ai)) {
    if ((a.flags & AIA_HERO_ORDER) || t->has_status_effect(9)) ai->flags |= AIF_FIGHT_SLEEPER;
    if (ai->state != AI_STATE_COMBAT) ai_set_state(ai, AI_STATE_COMBAT, 15);
    return 0;
  }
  // A non-hero with a lowered weapon goes idle and queues a stance switch. The attack stays in the
  // queue: the switch sorts ahead of it on the next pass, and once that is done the attack comes
  // to the head with a serial that differs from head_serial and is started again.
  ai_core_reset_to_idle(ai);
  ai_queue_add(ai, 6, PLAYER_ORDER, 0, -1, nullptr, 0, AI_NO_SPELL, 0.0f);
  return 0;
}

int start_cast(ai_component* ai, const ai_action& a, int sub) {
  ai->spell = a.spell;
  ai->last_spell = a.spell;
  ai_set_state(ai, AI_STATE_CAST_SPELL, sub);
  ai->flags &= ~AIF_SPELL_STARTED;
  ai->special_move = -1;
  stop(ai);
  return 0;
}

int start_path_move(ai_component* ai, ai_action& a) {
  const vector from = ai->owner ? ai->owner->pos : vector(0, 0, 0);
  const float r = ai->owner ? ai->owner->get_radius() : 0.5f;
  if (a.type == 12 && a.path) {
    // The ready path moves from the order to the component. The order's pointer is cleared so that
    // removing the order later does not free a path in use.
    ai_path_free(ai->path);
    ai->path = a.path;
    a.path = nullptr;
    ai->path_goal = a.point;
    ai->path_timers[0] = ai->path_timers[1] = now() + 1000;
    // A path handed over replaces the planned one as much as a new plan
    // does: the other machines must hear of it too.
    if (ai->owner && ai_net_hooks().path_planned) ai_net_hooks().path_planned(ai->owner);
  } else if (ai_plan_path(ai, from, a.arg < 0 ? 0 : a.arg, a.point, a.arg, r, false,
                          !(a.flags & AIA_NO_START_CHECK)) < 0) {
    return -1;
  }
  ai_path* keep = ai->path;
  ai->path = nullptr;  // a state change must not see the old path as this one's
  ai_set_state(ai, AI_STATE_TRAVELING, a.type == 12 ? 6 : 0);
  ai->path = keep;
  // Set after the state change, which clears it.
  ai->moving = 1;
  // The path alone leaves the other machines' copy standing: the switch
  // sets it off along it.
  if (ai->owner && ai_net_hooks().travel_started) ai_net_hooks().travel_started(ai->owner, (a.flags & AIA_RUN) != 0);
  return 0;
}

int start_stance(ai_component* ai) {
  // A switch cannot begin during an uninterruptible move. This leaves the present move and its
  // timers alone.
  if (ai_is_uninterruptible(ai)) return is_hero(ai) ? 1 : 0;
  stop(ai);
  ai->flags &= ~AIF_MOVE_HALF_DONE;
  ai->special_move = -1;
  ai->disable_timer = now();
  ai_set_state(ai, AI_STATE_COMBAT, 14);
  return 0;
}

}  // namespace

void ai_queue_execute(ai_component* ai) {
  // Nothing is judged, sorted or started during a summoning.
  if (ai->state == AI_STATE_SUMMONING) return;
  for (int i = 0; i < AI_QUEUE_LENGTH; ++i) {
    if (ai->queue[i].type == AI_ACTION_NONE) continue;
    // The verdicts come before the sort because the suspended flag they set is one of its keys.
    const int v = ai_queue_refresh_verdict(ai, i);
    if (v == 0) ai->queue[i].flags &= ~AIA_SUSPENDED;
    else if (v == 3) ai->queue[i].flags |= AIA_SUSPENDED;
    else ai_queue_remove(ai, i);
  }
  ai_queue_sort(ai);
  // This refers to slot 0 itself, not to a copy. A case that removes the slot has to take what it
  // needs from it first, as type 17 does with the target.
  ai_action& h = ai->queue[0];
  if (h.type == AI_ACTION_NONE || (h.flags & AIA_SUSPENDED)) return;
  // These orders are carried out again on every pass, unlike the others, which start once. A
  // negative answer from the hook ends the order.
  if ((h.type == 2 || h.type == 8) && Approach) {
    ai->head_serial = h.serial;
    ai->current_action = 0;
    if (Approach(ai, h.target) < 0) ai_queue_remove(ai, 0);
    return;
  }
  // An order that is already running is left alone, unless the entity has fallen back to idle with
  // the order still at the head: then it is started again.
  if (h.serial == ai->head_serial && ai->state != AI_STATE_IDLE) return;
  ai->head_serial = h.serial;
  ai->current_action = 0;
  switch (h.type) {
    case 1: start_attack(ai, h); break;
    case 3: start_cast(ai, h, 39); break;
    case 4:
      // If the target has vanished nothing starts, but head_serial is already set, so the next
      // verdict finds a running cast with no casting and removes it.
      if (resolve(h.target)) {
        ai->target = h.target;
        start_cast(ai, h, 40);
      }
      break;
    case 5:
      ai->spell_point = h.point;
      ai->spell_value = h.arg;
      start_cast(ai, h, 41);
      break;
    case 6: case 7: start_stance(ai); break;
    case 9: case 12: start_path_move(ai, h); break;
    case 13:
      ai->spell_point = h.point;
      ai->spell_value = h.arg;
      ai->move_float = h.fvalue;
      ai_set_state(ai, AI_STATE_TRAVELING, 8);
      break;
    case 15:
      // Sub-state 12 goes into sneaking, 13 comes out of it.
      if (ai->state != AI_STATE_SNEAKING && !sneaking(ai)) ai_set_state(ai, AI_STATE_SNEAKING, 12);
      else ai_set_state(ai, AI_STATE_SNEAKING, 13);
      break;
    case 14: {
      living_entity* t = resolve(h.target);
      // Measured again because either of them may have moved since the order was queued.
      if (!ai->owner || dead(t) || ai->owner->distance_to(t, false, -1) > 2.0f) break;
      // The owner steps out of sneaking first. This order stays queued and is started again after
      // the type 15 one has run.
      if (sneaking(ai)) {
        ai_queue_action15(ai);
        break;
      }
      ai->target = h.target;
      ai->offense_point_index = -1;
      ai->flags |= AIF_FIGHT_SLEEPER;
      ai->owner->combat.set_target(ai->owner, t);
      ai->owner->combat.set_attack_style(18);
      ai_set_state(ai, AI_STATE_COMBAT, 17);
      break;
    }
    case 17: {
      const int target = h.target;
      // Removed before the attempt, so the pick-up is tried once whether it works or not.
      ai_queue_remove(ai, 0);
      game_object* o = target < 0 ? nullptr : obj_from_handle(target);
      if (!o || !ai->owner || o->type != OBJ_GROUND_ITEM) break;
      const vector d = o->pos - ai->owner->pos;
      // Compares squares to spare the root: 2.25 * 2.25 = 5.0625.
      if (d.x * d.x + d.y * d.y + d.z * d.z <= 2.25f * 2.25f)
        party_inventory_pickup(static_cast<ground_item*>(o), true);
      break;
    }
    case 16:
      if (ai->state != AI_STATE_HIDING) {
        ai->flags |= AIF_UNINTERRUPTIBLE;
        ai_set_state(ai, AI_STATE_HIDING, 9);
      }
      break;
    default: break;
  }
}

// ---- the save record ------------------------------------------------------------

uint32_t ai_name_checksum(const char* name) {
  // Multiplies by 31 and adds each byte, wrapping at 32 bits: "ab" gives 97 * 31 + 98 = 3105.
  // Bytes are read as unsigned so that characters above 127 give the same sum on every platform.
  // Null gives the same sum as an empty name. Saved records hold these sums, so changing the
  // formula would break their targets.
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p; ++p)
    h = h * 31u + *p;
  return h;
}

namespace {
void put32(uint8_t* p, uint32_t v) {
  // Lowest byte first whatever the machine's own order: 0x400 is written as 0, 4, 0, 0.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  // The top byte is widened to unsigned before the shift, since as an int it could run into the
  // sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void putf(uint8_t* p, float f) {
  uint32_t v;
  // Copies the bit pattern, so a float comes back exactly as it was saved.
  std::memcpy(&v, &f, 4);
  put32(p, v);
}
float getf(const uint8_t* p) {
  const uint32_t v = get32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
// Reader and writer both ask this to find the record's size, so the owner's type must be the same
// at load as at save. Other types store only the 4 bytes of behaviour.
bool writes_queue(const ai_component* ai) { return owner_type(ai) == OBJ_CREATURE || owner_type(ai) == OBJ_NEUTRAL; }

int handle_from_checksum(uint32_t sum) {
  // The first live entity with a matching name wins, so of several that share a name the saved
  // target may come back as another one.
  for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e))
    if (ai_name_checksum(e->get_name()) == sum) return e->handle;
  return -1;
}
}  // namespace

size_t ai_queue_write(const ai_component* ai, uint8_t* out, size_t room) {
  const size_t need = writes_queue(ai) ? AI_QUEUE_RECORD_BYTES : 4;
  // Returns 0 and writes nothing if the record does not fit; otherwise returns the bytes used.
  if (room < need) return 0;
  put32(out, static_cast<uint32_t>(ai->behaviour));
  if (need == 4) return 4;
  for (int i = 0; i < AI_QUEUE_LENGTH; ++i) {
    const ai_action& a = ai->queue[i];
    // Slots follow the 4 bytes of behaviour. The offsets below and those in ai_queue_read must
    // stay the same. The order's path is not stored.
    uint8_t* p = out + 4 + i * AI_QUEUE_SLOT_BYTES;
    put32(p, static_cast<uint32_t>(a.type));
    put32(p + 4, a.flags);
    put32(p + 8, a.serial);
    putf(p + 12, a.time);
    put32(p + 16, static_cast<uint32_t>(a.priority));
    putf(p + 20, a.point.x);
    putf(p + 24, a.point.y);
    putf(p + 28, a.point.z);
    put32(p + 32, static_cast<uint32_t>(a.arg));
    put32(p + 36, static_cast<uint32_t>(a.spell));
    living_entity* t = resolve(a.target);
    // The target is saved by name, not by handle, and is searched for again on reading.
    put32(p + 40, ai_name_checksum(t ? t->get_name() : ""));
    putf(p + 44, a.fvalue);
  }
  return need;
}

size_t ai_queue_read(ai_component* ai, const uint8_t* in, size_t size) {
  const size_t need = writes_queue(ai) ? AI_QUEUE_RECORD_BYTES : 4;
  if (!in || size < need) return 0;
  const int32_t behaviour = static_cast<int32_t>(get32(in));
  if (need == 4) {
    ai->behaviour = behaviour;
    return 4;
  }
  // Slots are read into a local array first, and the component's queue is replaced only after all
  // of them are done.
  ai_action slots[AI_QUEUE_LENGTH];
  for (int i = 0; i < AI_QUEUE_LENGTH; ++i) {
    const uint8_t* p = in + 4 + i * AI_QUEUE_SLOT_BYTES;
    ai_action& a = slots[i];
    a.type = static_cast<int32_t>(get32(p));
    // A type the queue does not know reads as an empty slot, so nothing
    // ever starts from a damaged record.
    if (a.type < 0 || a.type > 17) a.type = AI_ACTION_NONE;
    if (a.type == AI_ACTION_NONE) {
      a = ai_action{};
      continue;
    }
    a.flags = get32(p + 4);
    a.serial = get32(p + 8);
    a.time = getf(p + 12);
    a.priority = static_cast<int32_t>(get32(p + 16));
    a.point = vector(getf(p + 20), getf(p + 24), getf(p + 28));
    a.arg = static_cast<int32_t>(get32(p + 32));
    a.spell = static_cast<int32_t>(get32(p + 36));
    const uint32_t sum = get32(p + 40);
    // The sum of an empty name stands for no target. A name that no live entity bears also gives
    // -1, so the entities have to exist before the queue is read.
    a.target = sum == ai_name_checksum("") ? -1 : handle_from_checksum(sum);
    a.fvalue = getf(p + 44);
    // Keeps serials unique after a load: with a saved serial of 40 and a counter at 12, the next
    // new order gets 41.
    if (a.serial >= Next_serial) Next_serial = a.serial + 1;
  }
  // Frees the paths held by the old slots, which would be lost if the slots were simply
  // overwritten.
  ai_queue_clear(ai);
  ai->behaviour = behaviour;
  for (int i = 0; i < AI_QUEUE_LENGTH; ++i) ai->queue[i] = slots[i];
  return need;
}

void ai_describe(const ai_component* ai, char* out, size_t room) {
  if (!room) return;
  const char* name = ai->state >= 0 && ai->state < AI_NUM_STATES ? Ai_state_names[ai->state] : "NONE";
  int n = std::snprintf(out, room, "%s sub %d target %d\n", name, ai->sub_state, ai->target);
  // snprintf returns the length it wanted, not what it wrote, so n can reach or pass room once the
  // text is cut. The test ends the loop then, which keeps room - n from wrapping round.
  for (int i = 0; i < AI_QUEUE_LENGTH && n >= 0 && static_cast<size_t>(n) < room; ++i) {
    const ai_action& a = ai->queue[i];
    if (a.type == AI_ACTION_NONE) continue;
    n += std::snprintf(out + n, room - n, "  [%d] type %d pri %d target %d%s%s\n", i, a.type, a.priority, a.target,
                       a.serial == ai->head_serial ? " running" : "", (a.flags & AIA_SUSPENDED) ? " suspended" : "");
  }
}
