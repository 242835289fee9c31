#include "Engine/ai/boss_tentacles.h"

#include <cmath>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_throw.h"
#include "Engine/ai/engagement.h"
#include "Engine/characterinfo/characterinfo.h"
#include "quarn/math/floatops.h"
#include "quarn/math/matrix.h"
#include "quarn/os/console.h"
#include "quarn/os/hook_tables.h"

namespace {

constexpr float CLOSE_CHANCE = 0.3f;
constexpr float CLOSE_REACH = 3.0f;
constexpr float SQUEEZE_HP = -3.0f;
constexpr int32_t SQUEEZE_MS = 6000;
constexpr int32_t HOLD_MS = 30000;
constexpr int32_t GRAB_AGAIN_MS = 10000;
constexpr float RELEASE_SHARE = 0.75f;
constexpr float HANG_BELOW = 1.5f;
constexpr int SUB_FIGHT = 15, SUB_GRAB = 53, SUB_RELEASE = 55;
constexpr int32_t TEST_DIVE_MS = 5000, TEST_RISE_MS = 7000, SETUP_DIVE_MS = 7000;

TentacleState S;
TentacleGameHooks Game;
HOOK_TABLE(TentacleGameHooks, Game);

living_entity* live(int32_t handle) {
  living_entity* e = handle >= 0 ? entity_from_handle(handle) : nullptr;
  return e && (e->flags & OF_ACTIVE) ? e : nullptr;
}

bool down_or_dead(const living_entity* e) { return (e->state & (ES_DEAD | ES_DOWN)) || e->hp <= 0.0f; }

float ground_distance(const vector& a, const vector& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  return std::sqrt(dx * dx + dz * dz);
}

// A tag's world place: the bone's model place carried by the entity.
vector tag_world(const living_entity* e, int bone) {
  if (!e->instance || bone < 0) return e->pos;
  vector local = e->instance->bone_position(bone), world;
  local.unrotated(world, e->orient);
  return e->pos + e->offset + world;
}

bool move_playing(living_entity* e, int32_t id) { return id >= 0 && !e->move_finished(id); }

// A beast whose death has begun, or that is gone, takes no more turns in
// the water: a dive or a rise asked of it would never be played out.
bool out_of_cycle(const TentacleRecord& r) {
  return !r.entity || !(r.entity->flags & OF_ACTIVE) || r.death_move >= 0;
}
// One up at 0 hit points in a battle dies next; a dive asked of it first
// would put its death off.
bool dies_next(const TentacleRecord& r) {
  return S.battle && r.entity && r.entity->hp <= 0.0f && !(r.flags & TF_SUBMERGED);
}

living_entity* controlled() {
  const EntityGameHooks& g = entity_game();
  return g.selected ? g.selected() : nullptr;
}

// The tentacle's gaits become one move of its state list (the held pose
// while it holds a hero, its ready pair once it has let go).
void gaits_from_state(living_entity* e, int stand_action, int walk_action) {
  const Move_info* s = e->find_move(MOVE_STATE, stand_action);
  const Move_info* w = e->find_move(MOVE_STATE, walk_action);
  if (!s && !w) return;
  const int stand = s ? s->anim_slot : -1, walk = w ? w->anim_slot : -1;
  boss_give_gaits(e, stand, walk, walk);
  boss_refresh_gaits(e);
}

// A beast under water holds its submerged pose until it rises, whatever
// stance it takes meanwhile: its readiness for a fight or a blow's answer
// would otherwise stand it up at full height in the pool. A figure without
// the pose stays as it is.
void water_pose(TentacleRecord& r) {
  living_entity* e = r.entity;
  const bool under = (r.flags & TF_SUBMERGED) && r.death_move < 0;
  if (under == r.sunk) return;
  const int pose = boss_anim_named(e, "submerged");
  if (pose < 0) return;
  if (under) {
    for (int g = 0; g < 12; g++) r.up_gaits[g] = e->anim[g];
    boss_give_gaits(e, pose, pose, pose);
  } else {
    for (int g = 0; g < 12; g++) e->anim[g] = r.up_gaits[g];
  }
  r.sunk = under;
  boss_refresh_gaits(e);
}

void release(TentacleRecord& r) {
  living_entity* e = r.entity;
  ai_component* ai = &e->ai;
  if (ai->state == AI_STATE_COMBAT && ai->sub_state == SUB_RELEASE) return;
  if (move_playing(e, e->current_move_id)) return;
  const Move_info* m = S.moves[3];
  ai->special_move = m ? e->play_move(m, 1.0f, false, true, 1) : -1;
  ai_set_state(ai, AI_STATE_COMBAT, SUB_RELEASE);
  ai->distance = 99999;
  boss_send(BOSS_SEND_OBJ_UPD, e, 0, 0);
  boss_send(BOSS_SEND_SWI_BSS, e, AI_STATE_COMBAT, SUB_RELEASE);
}

void start_grab(TentacleRecord& r) {
  living_entity* e = r.entity;
  const Move_info* m = S.moves[2];
  e->ai.special_move = m ? e->play_move(m, 1.0f, false, true, 1) : -1;
  ai_set_state(&e->ai, AI_STATE_COMBAT, SUB_GRAB);
  S.grab_allowed = false;
  S.grab_timer.invalidate();
}

void grab_step(TentacleRecord& r) {
  living_entity* e = r.entity;
  ai_component* ai = &e->ai;
  if (!move_playing(e, ai->special_move)) {
    ai->special_move = -1;
    ai_reset_to_idle(ai);
    return;
  }
  if (e->move_tag_state(7) != 1) return;
  living_entity* t = live(ai->target);
  const Move_info* held = t ? t->find_move(MOVE_STATE, 140) : nullptr;
  if (!held) return;
  if (t->instance) {
    t->instance->reset_anims();
    t->instance->start_anim(held->anim_slot, 1.0f, 1.0f, true);
  }
  r.victim = t->handle;
  r.last_ground = t->pos;
  r.release_hp = RELEASE_SHARE * t->hp;
  r.hold.set(HOLD_MS);
  r.squeeze.set(0);
  // Held without the script's flag; his AI and the floor leave him to the
  // tentacle, which carries him each frame.
  t->set_held(-1);
  t->state |= ES_AI_DISABLED | ES_FREE_MOVE;
  gaits_from_state(e, 141, 141);
  // The player goes on with someone who is not hanging in the air.
  if (Game.control) {
    for (living_entity* p = entity_first(entity_live_list()); p; p = entity_next(entity_live_list(), p)) {
      if (p->type != OBJ_PLAYER || p == t || (p->state & ES_DEAD)) continue;
      Game.control(p);
      break;
    }
  }
}

void release_step(TentacleRecord& r) {
  living_entity* e = r.entity;
  ai_component* ai = &e->ai;
  const bool at_tag = e->move_tag_state(8) == 1;
  if (at_tag) {
    living_entity* v = live(r.victim);
    r.victim = -1;
    r.squeeze.invalidate();
    if (v) {
      r.thrown = v->handle;
      r.throw_fall = 0.0f;
      r.throw_velocity = (r.swipe_pos - v->pos) * (2.0f / 3.0f);
      if (v == controlled() && Game.camera_follow) Game.camera_follow(v, false);
    }
    gaits_from_state(e, 147, 149);
  }
  if (!move_playing(e, ai->special_move)) {
    ai->special_move = -1;
    ai_reset_to_idle(ai);
  }
}

void fly(TentacleRecord& r, living_entity* h, float dt) {
  BossFlight f{r.throw_velocity, r.throw_fall, r.last_ground};
  const bool landed = boss_flight_step(h, f, dt, 0x40);
  r.throw_velocity = f.velocity;
  r.throw_fall = f.fall;
  r.last_ground = f.last_ground;
  if (!landed) return;
  boss_flight_land(h);
  r.thrown = -1;
  S.grab_timer.set(GRAB_AGAIN_MS);
}

// The end of a dive or a rise. It ends whichever mark asked for it: a
// beast told to dive while already under comes up, and a mark left behind
// would keep it out of the fight (and from its death) for good.
void water_move_done(TentacleRecord& r) {
  ai_component* ai = &r.entity->ai;
  r.flags &= ~(TF_DIVING | TF_SURFACING);
  if (r.flags & TF_SUBMERGED) {
    ai_reset_to_idle(ai);
  } else {
    S.up++;
    ai_set_state(ai, AI_STATE_COMBAT, SUB_FIGHT);
  }
}

// ---- the module's hooks ----------------------------------------------------------------

int init(ai_component* ai) {
  living_entity* e = ai->owner;
  if (!S.initialised) {
    for (TentacleRecord& r : S.records) r.entity = nullptr;
    S.initialised = true;
    S.battle = false;
    S.up = S.dead = 0;
    S.grab_allowed = true;
    S.grab_timer.set(0);
  }
  if (tentacle_record(e)) return 0;  // bound already
  TentacleRecord* r = nullptr;
  for (TentacleRecord& c : S.records)
    if (!c.entity) {
      r = &c;
      break;
    }
  if (!r) return 0;  // four at most
  *r = TentacleRecord{};
  r->entity = e;
  r->attack_delay.set_random(2500, 5000);
  if (e->instance) {
    const int swipe = e->instance->find_bone("$tag-27-swipe");
    const int squeeze = e->instance->find_bone("$tag-35-squeeze");
    r->grab_bone = e->instance->find_bone("$tag-grab-point");
    r->swipe_pos = tag_world(e, swipe);
    r->squeeze_base = e->pos + (squeeze >= 0 ? e->instance->bone_position(squeeze) : vector(0, 0, 0));
  } else {
    r->swipe_pos = r->squeeze_base = e->pos;
  }
  r->reach = (r->swipe_pos - e->pos).length();
  S.moves[0] = e->find_move(MOVE_ATTACK, 1);
  S.moves[1] = e->find_move(MOVE_ATTACK, 2);
  S.moves[2] = e->find_move(MOVE_ATTACK, 134);
  S.moves[3] = e->find_move(MOVE_ATTACK, 135);
  r->tally.clear();
  e->combat.set_owner(e);
  ai_reset_to_idle(ai);
  e->current_move_id = -1;
  e->state |= 0x20000;
  return 0;
}

void deinit(ai_component*) { S.initialised = false; }

void idle(ai_component* ai) {
  if (!tentacle_record(ai->owner)) return;
  ai_set_state(ai, AI_STATE_COMBAT, SUB_FIGHT);
}

void think(ai_component* ai) {
  TentacleRecord* r = tentacle_record(ai->owner);
  if (!r) return;
  living_entity* e = r->entity;
  if (ai_is_uninterruptible(ai)) {
    if (!ai_combat_stance(ai)) return;
    ai->flags &= ~(AIF_UNINTERRUPTIBLE | AIF_MOVE_HALF_DONE);
    water_move_done(*r);
    return;
  }
  if (!S.battle || (r->flags & (TF_SUBMERGED | TF_SURFACING | TF_DIVING))) return;
  if (r->squeeze.is_valid() && r->squeeze.elapsed()) {
    if (living_entity* v = live(r->victim)) v->change_hp(SQUEEZE_HP, e->handle);
    r->squeeze.set(SQUEEZE_MS);
  }
  if (r->victim >= 0 && ai->state == AI_STATE_COMBAT && ai->sub_state == SUB_FIGHT) return;
  const int d = tentacle_decide(*r);
  if (d == 3) {
    // The AI may have turned on the target already; the combat component
    // strikes only at its own.
    if (r->target != ai->target || r->target != e->combat.target) {
      ai->target = r->target;
      e->combat.set_target(e, live(r->target));
    }
    if (tentacle_attack(*r) == TA_GRAB) {
      start_grab(*r);
      return;
    }
  }
  if (ai->state != AI_STATE_COMBAT) return;
  switch (ai->sub_state) {
    case SUB_FIGHT:
      if (e->character) ai->preferred_range = e->character->attack_radius;
      // It turns where it stands to face whom it strikes at.
      if (living_entity* t = r->pending ? live(ai->target) : nullptr) {
        if (ai_step_to_target(ai, t)) {
          e->combat.engage(r->pending->variation);
          r->struck = true;
        }
      }
      break;
    case 22: ai_set_state(ai, AI_STATE_COMBAT, SUB_FIGHT); break;
    case SUB_GRAB: grab_step(*r); break;
    case SUB_RELEASE: release_step(*r); break;
    default: break;
  }
}

// A client's copy: the host's switch to the release plays the release
// move here, and its throw at tag 8 as on the host; nothing is decided.
void net_switch(living_entity* e, int state, int sub) {
  TentacleRecord* r = tentacle_record(e);
  if (!r) return;
  if (state == AI_STATE_COMBAT && sub == SUB_RELEASE) release(*r);
  else ai_set_state(&e->ai, state, sub);
}

void net_follow(ai_component* ai) {
  TentacleRecord* r = tentacle_record(ai->owner);
  if (r && ai->state == AI_STATE_COMBAT && ai->sub_state == SUB_RELEASE) release_step(*r);
}

void update(ai_component* ai) {
  TentacleRecord* r = tentacle_record(ai->owner);
  if (!r) return;
  // The first tentacle still about carries the battle's own step: one
  // that is gone runs no more updates.
  for (TentacleRecord& c : S.records)
    if (c.entity && (c.entity->flags & OF_ACTIVE)) {
      if (&c == r) tentacle_battle_step();
      break;
    }
  living_entity* e = r->entity;
  if (r->dive.is_valid() && r->dive.elapsed()) {
    r->dive.invalidate();
    const bool rise = (r->flags & TF_SUBMERGED) != 0;
    ai_queue_clear(ai);
    // The ready toggle plays the dive or the rise. A beast already as the
    // move would leave it (one that took up its readiness under water to
    // answer a blow) has nothing to play, and is through at once.
    const bool played = ai_queue_action6(ai, rise ? 1 : 0, 1000) >= 0;
    if (rise) {
      r->flags &= ~TF_SUBMERGED;
    } else {
      r->flags |= TF_SUBMERGED;
      S.up--;
    }
    if (!played) water_move_done(*r);
    const EntityEffectHooks& fx = entity_effects();
    if (fx.attach) fx.attach(e, "splash.vfx", -1);
    // Developers and the end-to-end runs follow the beasts by these lines.
    console_printf("%s %s\n", e->get_name(), rise ? "rises" : "dives");
  }
  water_pose(*r);
  if (!S.battle || (r->flags & (TF_SUBMERGED | TF_SURFACING | TF_DIVING))) return;
  if (e->hp <= 0.0f) {
    if (r->victim >= 0) {
      release(*r);
    } else if (r->death_move < 0) {
      if (move_playing(e, e->current_move_id)) return;
      S.dead++;
      S.up--;
      e->state |= ES_DOWN | ES_DEAD;
      const Move_info* m = e->find_move(MOVE_DEATH, 34);
      r->death_move = m ? e->play_move(m, 1.0f, false, true, 1) : -1;
      if (r->death_move < 0) r->death_move = INT32_MAX;  // none to play: gone at once
    }
    if (r->death_move >= 0 && (r->death_move == INT32_MAX || e->move_finished(r->death_move))) {
      r->flags |= TF_SUBMERGED;
      e->flags &= ~OF_ACTIVE;
      console_printf("%s is gone\n", e->get_name());
    }
    return;
  }
  if (r->victim >= 0 && !(ai->state == AI_STATE_COMBAT && ai->sub_state == SUB_RELEASE)) {
    living_entity* v = live(r->victim);
    if (!v || r->hold.elapsed() || v->hp < r->release_hp) release(*r);
  }
}

void driver_tick(living_entity* e) {
  TentacleRecord* r = tentacle_record(e);
  if (!r) return;
  if (living_entity* v = live(r->victim)) v->pos = tentacle_hang_point(tag_world(e, r->grab_bone), v->orient.up);
  if (living_entity* h = live(r->thrown)) fly(*r, h, FrameTimer);
}

bool in_attack_range(living_entity* boss, living_entity* target) {
  const TentacleRecord* r = tentacle_record(boss);
  if (!r || tentacle_attack(*r) != TA_SWIPE) return boss_in_range_default(boss, target, nullptr);
  return ground_distance(boss->pos, target->pos) < r->reach;
}

bool offense_begin(combat_state* cs) {
  TentacleRecord* r = tentacle_record(cs->owner);
  if (!r || tentacle_attack(*r) != TA_SWIPE) return false;
  r->sweep_count = 0;
  living_entity* list = entity_live_list();
  for (living_entity* h = entity_first(list); h && r->sweep_count < TENTACLE_SWEEP_MAX; h = entity_next(list, h)) {
    if (h->type != OBJ_PLAYER || (h->state & ES_DEAD)) continue;
    if (ground_distance(r->entity->pos, h->pos) >= r->reach || !cs->can_hit(&h->combat)) continue;
    r->sweep[r->sweep_count++] = h->handle;
  }
  if (r->sweep_count == 0) return false;
  cs->armed = 1;
  return true;
}

bool offense_hit(combat_state* cs) {
  TentacleRecord* r = tentacle_record(cs->owner);
  if (!r || tentacle_attack(*r) != TA_SWIPE) return false;
  // Each victim's roll was made as the sweep gathered him; the roll left on
  // the component is only the last one's.
  for (int i = 0; i < r->sweep_count; i++)
    if (living_entity* h = live(r->sweep[i])) {
      cs->hits = 1;
      cs->attack_now(&h->combat);
    }
  r->sweep_count = 0;
  return true;
}

BossTally* tally_of(const living_entity* e) {
  TentacleRecord* r = tentacle_record(e);
  return r ? &r->tally : nullptr;
}

ConsoleCommand cc_tentacles("tentacles", "Start battle with tentacle beasts", [] {
  if (!Console_run) return;
  tentacle_setup(true);
});

ConsoleCommand cc_tentacle_test("tentacle_test", "Makes tentacles go in and out of water quickly -- no attacks", [] {
  if (!Console_run) return;
  S.test = true;
  tentacle_setup(false);
});

ConsoleCommand cc_tentacle_dump("tentacle_dump", "Prints each tentacle beast's record", [] {
  if (!Console_run) return;
  console_printf("Tentacles: battle %d test %d up %d dead %d grab %d\n", S.battle, S.test, S.up, S.dead,
                 S.grab_allowed);
  for (const TentacleRecord& r : S.records) {
    if (!r.entity) continue;
    console_printf("%s flags %u attack %d target %d reach %.2f phase %d delay %d victim %d thrown %d\n",
                   r.entity->get_name(), r.flags, tentacle_attack(r), r.target, r.reach, r.entity->combat.phase,
                   r.attack_delay.is_valid() ? r.attack_delay.time_left() : -1, r.victim, r.thrown);
  }
});

}  // namespace

TentacleState& tentacle_state() { return S; }

void tentacle_set_game_hooks(const TentacleGameHooks& hooks) { Game = hooks; }
const TentacleGameHooks& tentacle_game_hooks() { return Game; }

TentacleRecord* tentacle_record(const living_entity* e) {
  if (!e || !S.initialised) return nullptr;
  for (TentacleRecord& r : S.records)
    if (r.entity == e) return &r;
  return nullptr;
}

int tentacle_attack(const TentacleRecord& r) {
  if (!r.pending) return TA_NONE;
  for (int i = 0; i < 3; i++)
    if (r.pending == S.moves[i]) return i;
  return TA_NONE;
}

vector tentacle_hang_point(const vector& tag, const vector& up) { return tag - up * HANG_BELOW; }

int tentacle_decide(TentacleRecord& r) {
  living_entity* e = r.entity;
  if (e->combat.is_attacking() || move_playing(e, e->ai.special_move)) return 5;
  // Still turning to face the one it chose: the choice stands.
  if (r.pending && r.pending != S.moves[2] && live(r.target) && e->ai.sub_state == SUB_FIGHT && !r.struck) return 5;
  r.pending = nullptr;
  r.struck = false;
  if (!r.attack_delay.is_valid()) r.attack_delay.set_random(2500, 5000);
  if (!r.attack_delay.elapsed()) return 5;
  r.attack_delay.invalidate();
  living_entity* cand[TENTACLE_SWEEP_MAX];
  int n = 0;
  for (const BossTallyEntry& t : r.tally.entries) {
    living_entity* c = live(t.handle);
    if (!c || down_or_dead(c)) continue;
    cand[n++] = c;
    break;
  }
  living_entity* list = entity_live_list();
  for (living_entity* h = entity_first(list); h && n < TENTACLE_SWEEP_MAX; h = entity_next(list, h)) {
    if (h->type != OBJ_PLAYER || down_or_dead(h)) continue;
    bool listed = false;
    for (int i = 0; i < n; i++) listed |= cand[i] == h;
    if (!listed) cand[n++] = h;
  }
  if (n == 0) return 4;
  const float draw = frand();
  if (draw < S.grab_chance && S.moves[2]) {
    r.target = cand[0]->handle;
    r.pending = S.moves[2];
    return 3;
  }
  if (draw < CLOSE_CHANCE) {
    living_entity* nearest = nullptr;
    float best = 0.0f;
    for (int i = 0; i < n; i++) {
      const float d = ground_distance(r.squeeze_base, cand[i]->pos);
      if (!nearest || d < best) nearest = cand[i], best = d;
    }
    if (nearest && best < CLOSE_REACH) {
      r.target = nearest->handle;
      r.pending = S.moves[1];
      return 3;
    }
  }
  for (int i = 0; i < n; i++) {
    if (ground_distance(e->pos, cand[i]->pos) < r.reach) {
      r.target = cand[i]->handle;
      r.pending = S.moves[0];
      return 3;
    }
  }
  return 4;
}

void tentacle_schedule_dive(TentacleRecord& r, int32_t ms) {
  if (!r.entity) return;
  if (r.victim >= 0) {
    release(r);
    return;
  }
  for (const TentacleRecord& c : S.records)
    if (c.entity && c.thrown >= 0) return;
  r.dive.set(ms);
  r.flags |= TF_DIVING;
  // Whoever was told to strike it finds it gone under.
  for (living_entity* p = entity_first(entity_live_list()); p; p = entity_next(entity_live_list(), p)) {
    if (p->type != OBJ_PLAYER) continue;
    bool dropped = false;
    for (int i = 0; i < AI_QUEUE_LENGTH; i++) {
      if (p->ai.queue[i].type == 1 && p->ai.queue[i].target == r.entity->handle) {
        ai_queue_remove(&p->ai, i);
        dropped = true;
      }
    }
    if (dropped) ai_reset_to_idle(&p->ai);
  }
}

void tentacle_battle_step() {
  if (S.test) {
    for (const TentacleRecord& c : S.records)
      if (!out_of_cycle(c) && (c.flags & (TF_SURFACING | TF_DIVING))) return;
    int last = -1;
    for (int i = 0; i < TENTACLE_MAX; i++)
      if (!out_of_cycle(S.records[i]) && !dies_next(S.records[i]) && !(S.records[i].flags & TF_SUBMERGED)) last = i;
    if (last >= 0) {
      tentacle_schedule_dive(S.records[last], TEST_DIVE_MS);
      S.last_up = last;
      return;
    }
    for (int step = 1; step <= TENTACLE_MAX; step++) {
      TentacleRecord& next = S.records[((S.last_up < 0 ? 0 : S.last_up) + step) % TENTACLE_MAX];
      if (out_of_cycle(next)) continue;
      next.dive.set(TEST_RISE_MS);
      next.flags |= TF_SURFACING;
      S.last_up = static_cast<int>(&next - S.records);
      break;
    }
    return;
  }
  if (!S.battle) return;
  if (S.grab_timer.is_valid() && S.grab_timer.elapsed()) S.grab_allowed = true;
  int standing = 0;
  for (living_entity* p = entity_first(entity_live_list()); p; p = entity_next(entity_live_list(), p))
    if (p->type == OBJ_PLAYER && !down_or_dead(p)) standing++;
  if (standing == 1) S.grab_allowed = false;
}

void tentacle_setup(bool battle) {
  vector at;
  float heading = 0.0f;
  int layer = 0;
  const EntityWorldHooks& w = entity_world();
  const bool found = w.navpoint && w.navpoint("$npc034", &at, &heading, &layer);
  living_entity* leader = nullptr;
  for (living_entity* p = entity_first(entity_live_list()); p; p = entity_next(entity_live_list(), p)) {
    if (p->type != OBJ_PLAYER || !p->character) continue;
    switch (p->character->kind) {
      case 0:
        if (found) p->place_at_navpoint(at, heading, layer);
        leader = p;
        break;
      case 2:
        if (found) p->place_at_navpoint(at - vector(2.0f, 2.0f, 2.0f), heading, layer);
        break;
      case 1:
      case 3: p->state |= ES_DEAD; break;
      default: break;
    }
  }
  if (leader) {
    console_printf("Tentacles round %s at %.2f %.2f %.2f\n", leader->get_name(), leader->pos.x, leader->pos.y,
                   leader->pos.z);
    if (Game.control) Game.control(leader);
    if (Game.camera_follow) Game.camera_follow(leader, true);
  }
  // One stays up and the others go under. A set-up after an earlier one
  // finds some under water already: those stay down (a dive asked of them
  // would bring them up), the one to stay up comes up, and the dead are
  // left out.
  const int k = static_cast<int>(frand() * 4.0f);
  S.up = 0;
  for (int i = 0; i < TENTACLE_MAX; i++) {
    TentacleRecord& r = S.records[i];
    if (out_of_cycle(r)) continue;
    ai_reset_to_idle(&r.entity->ai);
    // One under water has laid its readiness down with its dive: its rise
    // takes it up again, and would find nothing to take up if set here.
    if (!(r.flags & TF_SUBMERGED)) {
      r.entity->state |= ES_COMBAT_READY;
      S.up++;
      if (i != k && !(r.flags & TF_DIVING)) tentacle_schedule_dive(r, SETUP_DIVE_MS);
    } else if (i == k && !(r.flags & TF_SURFACING)) {
      r.dive.set(0);
      r.flags |= TF_SURFACING;
    }
  }
  if (battle) S.battle = true;
}

void boss_tentacles_install() {
  BossModule m;
  m.init = init;
  m.deinit = deinit;
  m.idle = idle;
  m.combat = think;
  m.update = update;
  m.in_attack_range = in_attack_range;
  m.offense_begin = offense_begin;
  m.offense_hit = offense_hit;
  m.driver_tick = driver_tick;
  m.tally_of = tally_of;
  m.net_switch = net_switch;
  m.net_follow = net_follow;
  boss_register_module(BOSS_TENTACLE_BEAST, m);
}
