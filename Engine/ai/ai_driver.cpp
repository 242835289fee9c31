/*
 * Drives the AI once per frame. ai_frame publishes the timing profile, ages the sound events, lets
 * the groups plan, then walks the live list and hands each entity to ai_process_entity. That
 * decides whether the entity runs at all, lets it think and execute its queue, calls the handler
 * of its state and finally moves it. Time skipped while an entity is throttled gathers in ai_time
 * and is spent in one step when it next runs. The rest keeps the attack slots around a target,
 * puts entities into disabled, summoning, combat and travel states, and offers console commands.
 * Hooks supplies the behaviour and presentation callbacks.
 */
#include "Engine/ai/ai_driver.h"

#include <strings.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_net.h"
#include "Engine/characterinfo/characterinfo.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"
#include "quarn/os/hook_tables.h"

bool Ai_paused = false;
bool Ai_path_wandering_enabled = true;
int Ai_frame_update_rate = 8;
// Multiplies desired_speed while AIF_CATCH_UP is set, so a speed of 2.0 becomes 8.0 for that step.
float Slowdown_scaler = 4.0f;
int Attack_point_debug = -1;
int Offense_point_debug = -1;

vector Ai_directions[16];
// Five unit vectors on the ground plane, 72 degrees apart, in world axes: they do not turn with
// the entity. A slot's index in attack_slots is the index of its direction here.
const vector Ai_attack_slot_dirs[AI_ATTACK_SLOTS] = {
    vector(1.0f, 0, 0), vector(0.309017f, 0, 0.951057f), vector(-0.809017f, 0, 0.587785f),
    vector(-0.809017f, 0, -0.587785f), vector(0.309017f, 0, -0.951057f)};

// A slot is free when its object is -1, so clearing with a default AiSoundEvent depends on -1
// being that default.
AiSoundEvent Ai_sound_events[5];

namespace {

AiDriverHooks Hooks;
HOOK_TABLE(AiDriverHooks, Hooks);
// Accumulated gathers the running window; Profile holds the last finished one and is what
// ai_profile returns, so readers do not see half-filled numbers.
AiProfile Profile, Accumulated;
int32_t Profile_timer = -1;  // real clock
bool Ai_running = false;

constexpr uint32_t ES_SNEAKING = 0x400;
constexpr uint32_t ES_SLOW_DOWN_EXEMPT = 0x800;
constexpr uint32_t ES_UPDATED = 0x4000;
constexpr int CULL_PERIOD_MS = 750;
// The order type looked for before ai_queue_action15 is called. It has to match the type that call
// queues, or the search would miss the waiting order and another would be asked for on the next
// update.
constexpr int SNEAK_LEAVE_TYPE = 15;

// Deadlines of the AI itself run on the game clock. The profile window uses the real clock
// instead, and micros a steady clock whose differences cannot go negative.
int32_t now() { return timer_game_clock; }
living_entity* resolve(int handle) { return handle < 0 ? nullptr : entity_from_handle(handle); }
bool alive(const living_entity* e) { return e && !(e->state & ES_DEAD) && e->type != OBJ_FREE; }

int64_t micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Only sub-states 44 and 45 count as lying. Stun (47) and hold (49) share the disabled state but
// are not a fall, so ai_knock_down treats them apart.
bool is_lying(const ai_component* ai) {
  return ai->state == AI_STATE_DISABLED && (ai->sub_state == 44 || ai->sub_state == 45);
}

bool networked_client() { return multi_is_client(); }

// Whether the entity's decisions are made here: a networked client decides
// for its own hero only, and no machine decides for another player's hero,
// which its owner drives (the party's follow AI would pull it away).
bool runs_here(const living_entity* e) {
  // On a client a creature is not local and gets false; on the host the same creature skips this
  // test and gets true. Another player's hero gets false on both, and in a single-player game
  // everything runs here.
  if (networked_client() || (e->type == OBJ_PLAYER && multi_is_host())) return multi_entity_is_local(e);
  return true;
}

}  // namespace

void ai_set_driver_hooks(const AiDriverHooks& hooks) { Hooks = hooks; }
const AiDriverHooks& ai_driver_hooks() { return Hooks; }
const AiProfile& ai_profile() { return Profile; }

// Ai_directions holds unit vectors in steps of 22.5 degrees from the x axis towards z: index 0 is
// (1, 0, 0) and index 4, at 90 degrees, is (0, 0, 1) up to rounding.
void ai_init_tables() {
  for (int i = 0; i < 16; i++) {
    const double a = i * 22.5 * M_PI / 180.0;
    Ai_directions[i] = vector(static_cast<float>(std::cos(a)), 0.0f, static_cast<float>(std::sin(a)));
  }
}

// ---- sound events -------------------------------------------------------------------

bool ai_add_sound_event(int kind, int object) {
  // Without a sound_length hook there is no way to tell how long the event lasts, so nothing is
  // recorded.
  if (kind < 0 || kind >= 38 || !Hooks.sound_length) return false;
  const float length = Hooks.sound_length(object, kind);
  if (length <= 0.0f) return false;
  for (AiSoundEvent& ev : Ai_sound_events) {
    if (ev.object != -1) continue;
    // The event lives for a tenth of the length in seconds: a length of 30 gives 30 / 15 * 1.5 = 3
    // seconds, which ai_frame then counts down.
    ev = {object, kind, length * (1.0f / 15.0f) * 1.5f};
    return true;
  }
  // All five slots are taken. The new event is dropped rather than pushing out an older one.
  return false;
}

void ai_clear_sound_events() {
  for (AiSoundEvent& ev : Ai_sound_events) ev = AiSoundEvent{};
}

int ai_count_sound_events() {
  int n = 0;
  for (const AiSoundEvent& ev : Ai_sound_events) n += ev.object != -1;
  return n;
}

// ---- the driver -----------------------------------------------------------------------

void ai_frame(float frametime) {
  Ai_running = true;
  // The empty branch means the window is still open. A negative timer, as at start-up, falls to
  // the else branch and opens the first window.
  if (!timestamp_elapsed(Profile_timer, timer_real_clock) && Profile_timer >= 0) {
  } else {
    // Scales half a second of work to a full second: 4000 microseconds gathered over 500 ms are
    // published as 8000. The entity counts below stay as plain totals of the window.
    Profile.total_us = Accumulated.total_us * 1000 / 500;
    Profile.studied_us = Accumulated.studied_us * 1000 / 500;
    Profile.entities_run = Accumulated.entities_run;
    Profile.entities_culled = Accumulated.entities_culled;
    Accumulated = AiProfile{};
    Profile_timer = timestamp_set(timer_real_clock, 500);
  }
  const int64_t start = micros();
  for (AiSoundEvent& ev : Ai_sound_events) {
    if (ev.object == -1) continue;
    ev.seconds -= frametime;
    if (ev.seconds <= 0.0f) ev = AiSoundEvent{};
  }
  // pause_ai holds the groups' plans too: a plan's attack order would put a
  // held pack back into its fight, and a save would be refused though every
  // creature was set at rest. Those that think on while it holds (the
  // player's heroes) take no plans of a group.
  if (Hooks.group_update && !Ai_paused && !(Hooks.cutscene_running && Hooks.cutscene_running()))
    Hooks.group_update();

  living_entity* list = entity_live_list();
  // Cleared for everyone before anyone is processed, so during the walk a set bit means that the
  // entity has already been updated this frame.
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) e->state &= ~ES_UPDATED;
  for (living_entity* e = entity_first(list); e;) {
    // The process may kill the entity and move it to the dead list.
    living_entity* next = entity_next(list, e);
    if (e->type != OBJ_NEUTRAL || !(e->state & ES_DOWN)) {
      // Saved before the step and also for entities that turn out to be culled, so last_pos and
      // last_orient describe the start of this frame even when the entity did not run.
      e->last_pos = e->pos;
      e->last_orient = e->orient;
      ai_process_entity(e, frametime);
    }
    e = next;
  }
  // A pass of its own, so that each boss is handled after all entities have taken their step.
  if (Hooks.boss_after_update)
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
      if (e->type == OBJ_BOSS) Hooks.boss_after_update(e);
  Accumulated.total_us += micros() - start;
  Ai_running = false;
}

float ai_time_step(const ai_component* ai) {
  float t = ai->ai_time;
  if (t <= 0.0f && ai->owner)
    if (const living_entity* m = ai->owner->get_mount()) t = m->ai.ai_time;
  if (t <= 0.0f) t = FrameTimer;
  // Never more than one throttled period and a frame, however long the
  // game stood.
  return std::fmin(t, CULL_PERIOD_MS / 1000.0f + 0.1f);
}

// Tells whether the entity runs this frame. The order of the tests matters: a dead player or boss,
// or a dead entity still in the combat state, is accepted before the test that turns the dead
// away. AIF_RAN_THIS_FRAME is set first and taken back where throttling or a visible spawn point
// holds the entity.
bool ai_cull_update(ai_component* ai, float frametime) {
  living_entity* e = ai->owner;
  ai->flags |= AIF_RAN_THIS_FRAME;
  // A client does not throttle; whatever it has, it steps each frame that reaches this point.
  if (!e || networked_client()) return true;
  bool update;
  if (e->flags & OF_KEEP_FLOOR) {  // object flag 2: always updated
    update = true;
  } else if (ai->state == AI_STATE_COMBAT) {
    update = true;
  } else if (e->type == OBJ_PLAYER || e->is_rider() || ai_is_uninterruptible(ai) || (e->state & ES_DOWN) ||
             e->type == OBJ_BOSS) {
    update = true;
  } else if (e->state & ES_DEAD) {
    update = false;
  } else if (Hooks.on_screen ? Hooks.on_screen(e) : true) {
    // What the player sees moves every frame: a creature on screen that ran
    // only on the 750 ms timer would walk in jumps. The timer is for those
    // out of sight.
    update = true;
  } else if (!timestamp_elapsed(ai->cull_timer, now())) {
    // ai_time is left alone here, so the frames skipped keep adding up until the timer lets the
    // entity through.
    ai->flags &= ~AIF_RAN_THIS_FRAME;
    e->state &= ~(ES_THROTTLED | ES_THROTTLED_LAST);
    update = false;
  } else {
    // Restarted before the spawn test below, so a new creature that is refused there waits a whole
    // period before it is tried again.
    ai->cull_timer = timestamp_set(now(), CULL_PERIOD_MS);
    update = true;
    if (ai->flags & AIF_SPAWNED_CREATURE) {
      // A fresh creature stays put while the spot five radii ahead of it can be seen; with a
      // radius of 0.5 that is 2.5 units in front.
      vector ahead = e->pos + e->orient.forward * (5.0f * e->get_radius());
      if (Hooks.point_visible && Hooks.point_visible(ahead)) {
        ai->flags &= ~AIF_RAN_THIS_FRAME;
        update = false;
      }
    }
  }
  // The first real update of a spawned creature. Its waiting time is replaced by one frame's
  // worth, otherwise the first move would cover all of it in one leap.
  if (update && (ai->flags & AIF_SPAWNED_CREATURE) && !(e->flags & OF_KEEP_FLOOR) && e->type != OBJ_PLAYER) {
    ai->flags &= ~AIF_SPAWNED_CREATURE;
    ai->ai_time = frametime;
  }
  return update;
}

// Runs on its own timer, far less often than the movement: every 50 ms in combat, at random
// intervals otherwise. Thinking comes before the queue so that orders it adds can start at once,
// and the travelling steps come last because both may have changed the state.
void ai_think(ai_component* ai) {
  living_entity* e = ai->owner;
  if (!e || (e->state & (ES_HELD | ES_DEAD))) return;
  if (!timestamp_elapsed(ai->think_timer, now())) return;
  ai->flags &= ~AIF_NEAR_FORMATION;
  int wait;
  if (e->type == OBJ_PLAYER)
    wait = ai_is_head_action_current(ai) ? 500 : timestamp_random_ms(50, 100);
  else
    wait = ai->state == AI_STATE_COMBAT ? 50 : timestamp_random_ms(250, 500);
  // Set whether or not the decisions are made here, since the travelling steps below keep the same
  // pace on machines that do not think for this entity.
  ai->think_timer = timestamp_set(now(), wait);
  if (runs_here(e)) {
    if (Hooks.think) Hooks.think(ai);
    ai_queue_execute(ai);
  }
  if (ai->state == AI_STATE_TRAVELING) {
    if (ai->sub_state >= 3 && ai->sub_state <= 5 && Hooks.path_variant_step) Hooks.path_variant_step(ai);
    if (ai->sub_state == 43 && Hooks.special_move_step) Hooks.special_move_step(ai);
  }
}

// One update of one entity. The order is fixed: gates, expired timers, thinking, the state's
// handler, then the move that uses the speed and state they left behind.
void ai_process_entity(living_entity* e, float frametime) {
  ai_component* ai = &e->ai;
  const int64_t start = micros();
  const bool conversation = Hooks.conversation_running && Hooks.conversation_running();
  if (Ai_paused && !(ai->flags & AIF_PLAYER_CAST_BLOCK)) return;
  // Creatures stand still during a conversation, and so does anyone else in combat unless in
  // sub-state 14. Like the pause above, this returns before ai_time grows, so the held time is not
  // made up in a jump afterwards.
  if (conversation &&
      (e->type == OBJ_CREATURE || (ai->state == AI_STATE_COMBAT && ai->sub_state != 14)))
    return;
  ai->ai_time += frametime;
  if (!ai_cull_update(ai, frametime)) {
    Accumulated.entities_culled++;
    return;
  }
  Accumulated.entities_run++;
  e->state |= ES_UPDATED;
  // The timer stays elapsed until the order is carried out, so the queue is searched first;
  // without that a further order would be requested on each update.
  if ((e->state & ES_SNEAKING) && timestamp_elapsed(ai->sneak_timer, now()) &&
      ai_queue_find(ai, 1, SNEAK_LEAVE_TYPE, 0, -1, nullptr, 0, AI_NO_SPELL) < 0)
    ai_queue_action15(ai);
  if (ai->emerge_timer >= 0 && timestamp_elapsed(ai->emerge_timer, now())) {
    // Back to -1, the value for no timer, so the block runs once for each emergence.
    ai->emerge_timer = -1;
    ai->flags &= ~AIF_UNINTERRUPTIBLE;
    // A summon that had no room for its emergence effect rises here, as the
    // effect's end would have raised it: otherwise it never enters the world.
    if ((e->state & ES_SUMMONED) && !(e->flags & OF_ACTIVE)) ai_start_summoning(ai);
  }
  if ((e->state & ES_DEAD) && e->type != OBJ_BOSS) {
    ai_reset_to_idle(ai);
    ai_reset_to_inactive(ai);
  }
  ai_think(ai);
  if (e->type == OBJ_BOSS && Hooks.boss_update) Hooks.boss_update(e);
  // The mount may have gone since the last update. A stale handle is dropped before the handlers
  // and the move can follow it.
  if (e->mount_link >= 0 && !resolve(e->mount_link)) e->mount_link = -1;
  // Copied because the handler may change ai->state. The standstill below belongs to the state
  // that was handled, while the sneaking test after it reads the new one, so a handler that has
  // just entered the sneaking state is not followed by a second sneaking call.
  const int state = ai->state;
  if (state >= 0 && state < AI_NUM_STATES && Hooks.handlers[state]) Hooks.handlers[state](ai);
  if ((state == AI_STATE_INACTIVE || state == AI_STATE_IDLE || state == AI_STATE_MOUNT_IDLE) &&
      multi_entity_is_local(e))
    e->set_move_mode(0.0f);
  if ((e->state & ES_SNEAKING) && ai->state != AI_STATE_SNEAKING && Hooks.handlers[AI_STATE_SNEAKING])
    Hooks.handlers[AI_STATE_SNEAKING](ai);

  // A throttled entity moves by all the time since its last update, not by
  // this frame's alone, or it would walk at a fraction of its speed.
  e->frame_step = ai_time_step(ai);
  // Only after ai_time_step has read it. Culled entities return before this line, which is what
  // lets their time gather.
  ai->ai_time = 0.0f;
  if ((ai->flags & AIF_CATCH_UP) && !(e->state & ES_SLOW_DOWN_EXEMPT)) {
    // Behind its path start: it runs faster for this step only.
    const float desired = e->desired_speed;
    e->desired_speed *= Slowdown_scaler;
    e->move(nullptr, nullptr);
    // Put back after the move, or the factor would build up from step to step: 2, 8, 32.
    e->desired_speed = desired;
  } else {
    e->move(nullptr, nullptr);
  }
  if (ai_net_hooks().entity_stepped) ai_net_hooks().entity_stepped(e, static_cast<uint32_t>(now()));
  const int64_t spent = micros() - start;
  if (e == Study_object) Accumulated.studied_us += spent;
}

// ---- attack slots -----------------------------------------------------------------------

namespace {
// Picks the direction with the largest dot product. For an attacker 2 units along z the products
// are 0, 1.90, 1.18, -1.18 and -1.90, so slot 1 wins. The offset needs no normalising since its
// length scales all five alike; an attacker on the very same spot scores 0 everywhere and gets
// slot 0.
int best_slot(const ai_component* ai, const living_entity* attacker) {
  const living_entity* self = ai->owner;
  vector d = attacker->pos - (self ? self->pos + self->offset : vector(0, 0, 0));
  int best = 0;
  float best_dot = -1e30f;
  for (int i = 0; i < AI_ATTACK_SLOTS; i++) {
    const vector& s = Ai_attack_slot_dirs[i];
    const float dot = d.x * s.x + d.y * s.y + d.z * s.z;
    if (dot > best_dot) {  // a later slot wins only when strictly larger
      best_dot = dot;
      best = i;
    }
  }
  return best;
}
}  // namespace

int ai_best_slot_for(const ai_component* ai, const living_entity* attacker) {
  return attacker ? best_slot(ai, attacker) : -1;
}

// Reserves one of the slots around this entity and returns its index, or -1 when refused. A slot
// argument out of range means the nearest one by direction. The attacker's former claim is
// released first, so after a refusal it holds none.
int ai_claim_attack_slot(ai_component* ai, const living_entity* attacker, int time_ms, int slot) {
  if (!attacker || attacker->is_mount()) return -1;
  for (ai_attack_slot& s : ai->attack_slots) {
    if (s.attacker != attacker->handle) continue;
    const int left = timestamp_time_left(s.time, now());
    // Claiming again cannot lengthen a claim that is still running: with 300 ms left, a request
    // for 1000 is cut to 300. An expired claim leaves the request as it is.
    if (left >= 0 && left <= time_ms) time_ms = left;
    s = ai_attack_slot{};
  }
  if (slot < 0 || slot >= AI_ATTACK_SLOTS) slot = best_slot(ai, attacker);
  ai_attack_slot& s = ai->attack_slots[slot];
  // Freedom depends on the holder being alive, not on its time; an unused handle resolves to null
  // and counts as free.
  const bool free = !alive(resolve(s.attacker));
  // A living holder is pushed out only if it has longer left than the newcomer asks for. Against a
  // request for 500 ms, a holder with 200 left stays and one with 800 left loses the slot.
  if (!free && timestamp_time_left(s.time, now()) <= time_ms) return -1;
  s.attacker = attacker->handle;
  s.time = timestamp_set(now(), time_ms);
  return slot;
}

int ai_count_attack_slots(const ai_component* ai) {
  int n = 0;
  for (const ai_attack_slot& s : ai->attack_slots) n += alive(resolve(s.attacker)) ? 1 : 0;
  return n;
}

namespace {

// An attacker is one whose fight is with this entity: its combat target,
// not its group's leader. A hero follows the hero in control, never the
// creature it strikes, so counting by group leader left every boss blind
// to the heroes pressing it.
bool attacks(const living_entity* e, const ai_component* ai) {
  // Reads ai->owner without a test, so both counting functions return 0 beforehand when there is
  // none.
  return e != ai->owner && e->ai.target == ai->owner->handle && alive(e);
}

}  // namespace

// Counts the entities that target this one and are in one of the tested combat sub-states. With
// only_claimed false, those that merely have an attack order (type 1) on it in their queue count
// too. Several such orders still make one attacker.
int ai_count_attackers_of_leader(const ai_component* ai, bool only_claimed) {
  if (!ai->owner) return 0;
  const int self = ai->owner->handle;
  int n = 0;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    if (!attacks(e, ai)) continue;
    const ai_component* o = &e->ai;
    bool counts = ai_is_combat_sub_15_31_63(o) || ai_is_combat_sub16(o) || ai_is_combat_sub22(o);
    if (!counts && !only_claimed)
      for (const ai_action& a : o->queue)
        if (a.type == 1 && a.target == self) counts = true;
    n += counts;
  }
  return n;
}

int ai_count_attackers(const ai_component* ai) {
  if (!ai->owner) return 0;
  int n = 0;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
    if (attacks(e, ai) && ai_is_combat_sub_15_31_63(&e->ai)) n++;
  return n;
}

// The three conditions are hostility, a distance of at most 2.0 and a place behind the target.
bool ai_close_action_ok(const ai_component* ai, const living_entity* target) {
  const living_entity* self = ai->owner;
  if (!self || !target || !self->is_hostile_to(target)) return false;
  // A kind whose table says it cannot be struck from behind refuses as one
  // the AI marks does.
  if (target->character && (target->character->ai_no_close_action || (target->character->flags & CIF_NOBACKSTAB)))
    return false;
  if (self->distance_to(target, false, -1) > 2.0f) return false;
  vector to = self->pos - target->pos;
  const float len = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
  // Both at the same point: there is no direction to judge, and the division below would be by
  // zero.
  if (len <= 0.0f) return false;
  const vector& f = target->orient.forward;
  // The cosine between the target's backward direction and the actor, so 0.707 allows about 45
  // degrees to either side. With the target facing (0, 0, 1), an actor at (0, 0, -1) relative to
  // it scores 1 and passes; one at its side scores 0 and fails.
  return -(to.x * f.x + to.y * f.y + to.z * f.z) / len > 0.707f;
}

// ---- disabling, death, summoning -----------------------------------------------------------

bool ai_is_combat_sub16(const ai_component* ai) { return ai_is_in_state(ai, AI_STATE_COMBAT, 16); }
bool ai_is_combat_sub22(const ai_component* ai) {
  return ai->state == AI_STATE_COMBAT && (ai->sub_state == 22 || ai->sub_state == 23);
}
bool ai_is_combat_sub17(const ai_component* ai) { return ai_is_in_state(ai, AI_STATE_COMBAT, 17); }

// An entity that cannot act refuses the blow unless the reason is that it already lies. The host
// sends the blow before comparing strengths, so clients are also told of one too weak to prolong
// the fall.
void ai_knock_down(ai_component* ai, int ms) {
  if (!ai_can_act(ai) && !is_lying(ai)) return;
  living_entity* e = ai->owner;
  if (e && multi_is_host() && Hooks.send_knock_down) Hooks.send_knock_down(e, ms);
  if (!is_lying(ai)) {
    ai->knock_down_ms = ms;
    ai->disable_timer = now();
    ai->special_move = -1;
    ai_set_state(ai, AI_STATE_DISABLED, 44);
    if (e && Hooks.controlled && Hooks.controlled() == e && Hooks.hud_message) Hooks.hud_message("Knocked Down!");
  } else if (ms > ai->knock_down_ms - (now() - ai->disable_timer)) {
    // A harder blow while down: the fall starts again.
    ai->knock_down_ms = ms;
    // The comparison above uses the time left. Of a 3000 ms fall with 1000 gone, 2000 remain: a
    // blow of 1500 changes nothing, while one of 2500 starts the count afresh.
    ai->disable_timer = now();
    ai->state_timer = now();
  }
}

// Shares knock_down_ms and disable_timer with the fall and the hold, so the latest of them
// replaces the others' time. Unlike the fall it does not compare: a shorter stun cuts a longer one
// short.
void ai_stun(ai_component* ai, int ms) {
  living_entity* e = ai->owner;
  if (e && ((e->character && e->character->ai_cannot_be_stunned) || e->is_rider())) return;
  if (e && multi_is_host() && Hooks.send_stun) Hooks.send_stun(e, ms);
  ai->knock_down_ms = ms;
  ai->disable_timer = now();
  ai->special_move = -1;
  ai_set_state(ai, AI_STATE_DISABLED, 47);
}

void ai_hold(ai_component* ai, int ms) {
  ai->knock_down_ms = ms;
  ai->disable_timer = now();
  if (ai->owner) ai->owner->set_held(ms);
  ai_set_state(ai, AI_STATE_DISABLED, 49);
}

void ai_die(ai_component* ai) {
  living_entity* e = ai->owner;
  if (!e) return;
  // With a death move the entity stays in the world and plays it; only a model without one is
  // marked deleted straight away.
  const Move_info* death = e->find_move(6, 34);
  if (death) {
    e->play_move(death, 1.0f, false, true, 0);
    console_printf("AI_CLASS : DIE\n");
    return;
  }
  console_printf("AI_CLASS : OF_SHOULD_BE_DEAD\n");
  object_mark_deleted(e);
}

void ai_start_summoning(ai_component* ai) {
  living_entity* e = ai->owner;
  ai_set_state(ai, AI_STATE_SUMMONING, -1);
  if (!e) return;
  e->set_movement_anim();
  // This is also the flag ai_process_entity tests when the emergence timer ends, so a summon
  // already raised is not raised again.
  e->flags |= OF_ACTIVE;
  const Move_info* emerge = e->find_move(12, -1);
  ai->special_move = emerge ? e->play_move(emerge, 1.0f, false, true, 0) : -1;
}

// Sets the target in both the AI and the combat record. The AI's own field is the one attacks()
// compares, so the target counts this entity among its attackers from here on. A handle that
// resolves to nothing leaves the old travel_target in place.
void ai_counter_attack(ai_component* ai, int target) {
  living_entity* t = resolve(target);
  if (t) ai->travel_target = t->pos;
  ai->target = target;
  if (ai->owner) ai->owner->combat.target = target;
  ai->distance = 999999;
  ai_set_state(ai, AI_STATE_COMBAT, 63);
}

void ai_start_travel_anim(ai_component* ai, bool run) {
  ai->distance = 999999;
  ai_set_state(ai, AI_STATE_TRAVELING, 0);
  ai->travel_run = run;
  living_entity* e = ai->owner;
  if (!e) return;
  e->set_move_mode(run ? e->run_speed : e->walk_speed);
  if (ai_net_hooks().travel_started) ai_net_hooks().travel_started(e, run);
}

// Clears what a hero carried over from before the load: path, orders, hold, altered speed,
// sneaking, mount and leader. Entities that are not heroes are left untouched.
void ai_reset_player_after_load(ai_component* ai) {
  living_entity* e = ai->owner;
  if (!e || e->type != OBJ_PLAYER) return;
  ai_path_free(ai->path);
  // Nulled right after the free, so that the calls below cannot meet a dangling path.
  ai->path = nullptr;
  ai_queue_clear(ai);
  ai_init_for_spawn(ai);
  e->clear_held();
  e->speed_scale = e->speed_scale_default;
  e->state &= ~(0x1u | ES_ON_FLOOR | ES_SNEAKING);
  e->mount_link = -1;
  ai->leader = -1;
}

// ---- console ---------------------------------------------------------------------------------

namespace {

ConsoleCommand cc_ai_frame_update_rate("ai_frame_update_rate",
                                       "Set the rate at which AI is updated in frames for offscreen creatures", [] {
  console_get_arg(ARG_INT | ARG_NONE);
  if (Console_run) {
    if (Console_arg.type & ARG_NONE) {
      console_printf("Usage: ai_frame_update_rate <value>\n");
      return;
    }
    if (Console_arg.int_value < 1 || Console_arg.int_value > 30) {
      console_printf("Invalid range for value\n");
      return;
    }
    Ai_frame_update_rate = Console_arg.int_value;
  }
  if (Console_status) console_printf("Ai frame update rate is %d\n", Ai_frame_update_rate);
});

ConsoleCommand cc_slowdown_scaler("slowdown_scaler", "Set the slowdown scaler", [] {
  console_get_arg(ARG_FLOAT | ARG_INT | ARG_NONE);
  if (Console_run) {
    if (Console_arg.type & ARG_NONE) {
      console_printf("Usage: slowdown_scaler <value>\n");
      return;
    }
    // Takes effect with the next catch-up step; a value of 1 makes catching up no faster than
    // normal walking.
    Slowdown_scaler = Console_arg.float_value;
  }
  if (Console_status) console_printf("Slowdown scaler is %.3f\n", Slowdown_scaler);
});

ConsoleCommand cc_attack_point("attack_point", "attack point", [] {
  console_get_arg(ARG_INT);
  if (!Console_run) return;
  const int n = Console_arg.int_value;
  const int count = Study_object && Study_object->character ? Study_object->character->offense_point_count : 0;
  Attack_point_debug = n >= 0 && n <= count ? n : -1;
});

ConsoleCommand cc_offense_point("offense_point", "offense point", [] {
  console_get_arg(ARG_INT);
  if (Console_run) Offense_point_debug = Console_arg.int_value;
});

ConsoleCommand cc_ai_state("ai_state", "Change the AI state of the study object", [] {
  console_get_arg(ARG_STRING | ARG_NONE);
  if (!Console_run) return;
  if (Console_arg.type & ARG_NONE) {
    console_printf("Usage: ai_state <state name>\n\n");
    console_printf("The following states are available:\n\n");
    for (const char* name : Ai_state_names) console_printf("%s\n", name);
    return;
  }
  if (!Study_object) {
    console_printf("Error: No study object selected\n");
    return;
  }
  for (int i = 0; i < AI_NUM_STATES; i++) {
    if (strcasecmp(Console_arg.original, Ai_state_names[i]) == 0) {
      // The position in Ai_state_names is used as the state number, so the table has to keep the
      // order of the states.
      ai_set_state(&Study_object->ai, i, -1);
      return;
    }
  }
  console_printf("Error: Invalid state name\n");
});

// Developer commands for driving and reading the AI of a running game:
// ai_study names the study object, ai_order gives an entity an order as
// the player's clicks would, ai_dump prints every live entity's state and
// queue.
living_entity* entity_arg() {
  // Consumes one console argument, so the order of calls decides which name is read. It reports a
  // bad name itself and returns null, and callers just stop.
  console_get_arg(ARG_STRING);
  // Names compare without case, so the lower-cased, unquoted text serves.
  living_entity* e = entity_find_by_name(Console_arg.text);
  if (!e || !obj_is_living_entity(e)) console_printf("Error: No entity named %s\n", Console_arg.text);
  return e && obj_is_living_entity(e) ? e : nullptr;
}

ConsoleCommand cc_ai_study("ai_study", "Selects the study object by its name", [] {
  if (!Console_run) return;
  if (living_entity* e = entity_arg()) {
    Study_object = e;
    console_printf("Study object is %s\n", e->get_name());
  }
});

ConsoleCommand cc_ai_order("ai_order", "Orders an entity: ai_order <name> walk <x> <y> <z> | attack <name>", [] {
  if (!Console_run) return;
  living_entity* e = entity_arg();
  if (!e) return;
  console_get_arg(ARG_STRING);
  // Stays -1 unless a queue function accepts the order, which is how a refusal is told apart
  // below.
  int slot = -1;
  // The text arrives lower-cased, so an exact comparison is enough. For "ai_order bob walk 1 2 3"
  // the name has been read already, this is the second argument, and the loop takes the three
  // numbers.
  if (std::strcmp(Console_arg.text, "walk") == 0) {
    float p[3];
    for (float& f : p) {
      console_get_arg(ARG_FLOAT | ARG_INT);
      f = Console_arg.float_value;
    }
    slot = ai_queue_walk_to(&e->ai, vector(p[0], p[1], p[2]), 0, false, 999999);
  } else if (std::strcmp(Console_arg.text, "attack") == 0) {
    living_entity* t = entity_arg();
    if (!t) return;
    slot = ai_queue_attack(&e->ai, t->handle, 999999);
  } else {
    console_printf("Usage: ai_order <name> walk <x> <y> <z> | attack <name>\n");
    return;
  }
  if (slot < 0) console_printf("%s refuses the order\n", e->get_name());
  else console_printf("%s takes the order in slot %d\n", e->get_name(), slot);
});

ConsoleCommand cc_ai_dump("ai_dump", "Prints the AI state and queue of every live entity", [] {
  if (!Console_run) return;
  living_entity* list = entity_live_list();
  char text[1024];
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    ai_describe(&e->ai, text, sizeof text);
    console_printf("%s at %.2f %.2f %.2f: %s", e->get_name(), e->pos.x, e->pos.y, e->pos.z, text);
    // Which way it faces and the move it plays (its list and variation),
    // for watching a turn on the spot from outside.
    const Move_info* m = e->current_move_id >= 0 ? e->current_move : nullptr;
    console_printf("  facing %.3f %.3f move %d %d\n", e->orient.forward.x, e->orient.forward.z, m ? m->list : -1,
                   m ? m->variation : -1);
    // Where its walk leads and how it goes, and where its fight stands: a
    // creature that stands still in a fight shows here why.
    const ai_path* p = e->ai.path;
    while (p && p->count == 0) p = p->next;
    // A count of -1 means that no path segment with points was found, and the next point then
    // prints as 0.00 0.00.
    console_printf("  path %d next %.2f %.2f speed %.3f of %.3f fight phase %d target %d flags 0x%x\n",
                   p ? p->count : -1, p ? p->points[0].x : 0.0f, p ? p->points[0].z : 0.0f,
                   e->instance ? e->instance->motion_speed() : 0.0f, e->desired_speed, e->combat.phase,
                   e->combat.target, static_cast<unsigned>(e->ai.flags));
  }
});

CONSOLE_BOOL_VARIABLE(cc_pause_ai, "pause_ai", "Toggles Ai_paused", Ai_paused);
CONSOLE_BOOL_VARIABLE(cc_ai_wander, "ai_wander", "Toggles Ai_path_wandering_enabled", Ai_path_wandering_enabled);

}  // namespace
