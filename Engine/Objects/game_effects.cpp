/*
 * Runs the game's visual effects from a fixed pool of records, linked into a circular list and
 * mostly paired with an instance that the Layer hooks create, step and release. The adding
 * functions go through create_record, then fill in the kind, entity, owner and spell that decide
 * how the record behaves. Once a frame fx_frame steps the listed records through update, which
 * picks the behaviour by kind, and then settles the zone statuses. Effects act on the game through
 * the Hits hooks, chiefly by way of deliver. A finished or killed effect is only flagged
 * OF_DELETE, so list walks stay valid; deinit is what releases its resources, unlinks it and
 * returns the record to the pool.
 */
#include "Engine/Objects/game_effects.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <initializer_list>

#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/spell_outcome.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "quarn/bmpman/bmpman.h"
#include "quarn/math/floatops.h"
#include "quarn/os/hook_tables.h"

namespace {

// A record is free when its type is OBJ_FREE. Records stay at their place in the array, so the
// list can link them by pointer.
game_effect Effects[MAX_GAME_EFFECTS];
game_effect Active;  // sentinel of the active list
// Number of linked records: raised when create_record links one, lowered when deinit unlinks it.
// Effects flagged OF_DELETE still count.
int Count = 0;
// Hooks may be null, so calls through this table and through Hits are tested first.
FxLayer Layer;
HOOK_TABLE(FxLayer, Layer);
FxHits Hits;
HOOK_TABLE(FxHits, Hits);

// Pairs an effect with the entity it sits on, so that ES_HAS_ATTACHMENT can be worked out again
// when one of several effects goes. An effect of -1 marks a free slot.
struct Attachment {
  int32_t effect = -1;
  int32_t entity = -1;
};
Attachment Attachments[MAX_FX_ATTACHMENTS];

int Falloff[FX_FALLOFF_TEXTURES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
uint8_t Falloff_pixels[FX_FALLOFF_TEXTURES][FX_FALLOFF_SIZE * FX_FALLOFF_SIZE];

bool one_of(int v, std::initializer_list<int> list) {
  for (int x : list)
    if (x == v) return true;
  return false;
}
bool zone_spell(int s) { return one_of(s, {26, 29, 31, 35, 78}); }

// An empty list is the sentinel pointing at itself both ways, so linking and unlinking need no
// special case at the ends. Until this has run the links may be null, which is why the walks test
// for null as well as for the sentinel.
void list_reset() { Active.fx_next = Active.fx_prev = &Active; }

living_entity* living(int handle) { return static_cast<living_entity*>(obj_living_entity_from_handle(handle)); }

bool spins(const game_effect* fx) { return Layer.random_spin && Layer.random_spin(fx->name); }

// True means the look has played out. An effect without an instance, or a layer without the hook,
// counts as played out at once, so kinds that end with their look cannot linger. Position and
// orientation are handed over here, so callers update them first.
bool advance(game_effect* fx, float dt) {
  if (fx->instance < 0 || !Layer.advance) return true;
  return Layer.advance(fx->instance, dt, fx->pos, fx->orient);
}

// Scans the whole table instead of just clearing the bit, because an entity may carry several
// effects: with two attached, removing one must leave the flag set.
void refresh_attachment_flag(int entity) {
  living_entity* e = living(entity);
  if (!e) return;
  bool any = false;
  for (const Attachment& a : Attachments) any |= a.entity == entity && a.effect != -1;
  if (any) e->state |= ES_HAS_ATTACHMENT;
  else e->state &= ~ES_HAS_ATTACHMENT;
}

void attach_record(game_effect* fx, int entity) {
  for (Attachment& a : Attachments) {
    if (a.effect != -1) continue;
    a = {fx->handle, entity};
    refresh_attachment_flag(entity);
    return;
  }
}

// Lands the effect's spell on one target. The owner may be gone by now, in which case the hook
// gets a null owner. An explicit source wins; otherwise a source item means an item charge, and
// neither means a cast. The stored outcome is passed only in a networked game.
void deliver(game_effect* fx, living_entity* target, const vector* point) {
  if (!Hits.hit || !target) return;
  living_entity* owner = living(fx->owner);
  const int source = fx->source >= 0 ? fx->source : fx->source_item ? SS_ITEM_CHARGE : SS_CAST;
  Hits.hit(fx->spell, owner, target, point, fx->source_item, game_is_networked() ? fx->outcome : nullptr, source);
}

// Flight toward the target's middle. A target that is gone ends the flight
// without a hit; one that moved is followed, so a flight never stalls.
bool update_homing(game_effect* fx, float dt) {
  living_entity* t = living(fx->entity);
  const bool sprite = (fx->bits & FXS_SPRITE) != 0;
  // FXS_ARRIVED splits the flight in two. Before it the aim is refreshed from the target each
  // frame and a lost target ends the effect; after it the aim stays fixed and only the trail or
  // the look plays out.
  if (!(fx->bits & FXS_ARRIVED)) {
    if (!t) return true;
    fx->aim = t->pos + vector(0, t->get_height() * 0.5f, 0);
    vector d = fx->aim - fx->pos;
    const float len = d.length();
    const float step = (sprite ? FX_SPRITE_SPEED : FX_HOMING_SPEED) * dt;
    // A remaining distance of one step or less counts as arrival, so the effect cannot overshoot
    // and swing back and forth. With a step of 2, a target 10 away brings a move of 2, and one 1.5
    // away a snap onto the aim. The zero test keeps the division below defined.
    if (len > step && len > 0.0f) {
      d = d * (1.0f / len);
      fx->pos = fx->pos + d * step;
      fx->orient = matrix::from_forward(d);
      // The trail point is dragged along once it lags more than 9 units.
      if (sprite && (fx->pos - fx->trail).length() > 9.0f)
        fx->trail = fx->pos - (fx->pos - fx->trail) * (9.0f / (fx->pos - fx->trail).length());
      // The result is ignored in flight: a look that plays out early does not end the effect
      // before it arrives.
      advance(fx, dt);
      return false;
    }
    fx->pos = fx->aim;
    fx->bits |= FXS_ARRIVED;
    if (sprite) {
      // The owner's blow lands now; the trail catches up, then it ends.
      if (Hits.sprite_arrived) Hits.sprite_arrived(living(fx->owner));
      // Works out at 37.5 ms per unit of lag, so a trail 8 units behind gets 300 ms to catch up.
      fx->timer.set(static_cast<int>((fx->aim - fx->trail).length() * 0.75f * 1000.0f * 0.05f));
      return false;
    }
  }
  if (sprite) {
    vector d = fx->aim - fx->trail;
    const float len = d.length();
    // The trail closes in at flight speed and stops on the aim, but it is the timer that ends the
    // sprite.
    if (len > FX_SPRITE_SPEED * dt) fx->trail = fx->trail + d * (FX_SPRITE_SPEED * dt / len);
    else fx->trail = fx->aim;
    return fx->timer.elapsed();
  }
  const bool done = advance(fx, dt);
  // After arrival this runs every frame until the look is done, so the bit keeps the hit to a
  // single delivery.
  if (!(fx->bits & FXS_HIT_DONE)) {
    fx->bits |= FXS_HIT_DONE;
    vector at = fx->aim;
    // The aim is already half the target's height above its position; these two spells strike 0.6
    // above that.
    if (fx->spell == 26 || fx->spell == 78) at.y += 0.6f;
    deliver(fx, t, &at);
  }
  return done;
}

// A status visual renews its look every ten seconds for as long as it is
// kept.
bool update_status_visual(game_effect* fx, float dt) {
  game_object* o = obj_from_handle(fx->entity);
  if (o) {
    fx->pos = o->pos;
    if (!spins(fx)) fx->orient = o->orient;
  }
  const bool done = advance(fx, dt);
  // Renewal comes when the timer runs out or when the look ends early. Without an instance advance
  // also reports done, so the instance test makes a failed creation wait for the timer instead of
  // trying again every frame.
  if (fx->timer.elapsed() || (done && fx->instance >= 0)) {
    if (fx->instance >= 0 && Layer.release) Layer.release(fx->instance);
    fx->instance = Layer.create ? Layer.create("spell-status.vfx", fx->visible) : -1;
    fx->timer.set(FX_STATUS_RENEW_MS);
  }
  // Never ends by itself; it lasts until something flags or destroys it, such as
  // fx_remove_entity_effects.
  return false;
}

// An item's effect rides on the bone its wearer holds it by: a weapon's on
// the primary hand, a shield's on the shield's bone or else the secondary
// hand.
void bind_to_prop(game_effect* fx, living_entity* e, const Item_info* info) {
  constexpr int primary_hand = 0, secondary_hand = 1, shield = 15;  // prop slots
  if (!Layer.bind || !e->character) return;
  const int16_t* bones = e->character->prop_tag_bones;
  // A negative bone means the slot has none on this character. The result tells whether the
  // binding took, which is what sends a shield on to the secondary hand.
  auto bind = [&](int slot) { return bones[slot] >= 0 && Layer.bind(fx->instance, e->handle, bones[slot]); };
  if (info->type == ITEM_WEAPON) bind(primary_hand);
  else if (!bind(shield)) bind(secondary_hand);
}

// An item's own effect lives while the item is worn; a weapon's shows only
// in the combat stance and plays out when its wearer leaves it.
bool update_item(game_effect* fx, float dt) {
  living_entity* e = living(fx->entity);
  if (!e || !fx->source_item) return true;
  const Item_info* info = fx->source_item;
  const bool worn = entity_find_equipped(e, info) >= 0;
  if (worn) {
    // A weapon gets its instance only while stance_anim is 0, other items whenever they are worn.
    // The instance test below keeps it to one at a time.
    const bool make = info->type == ITEM_WEAPON ? e->stance_anim == 0 : true;
    if (make && fx->instance < 0 && info->attached_effect && Layer.create) {
      fx->instance = Layer.create(info->attached_effect, fx->visible);
      // The timer doubles as a state: invalid means the instance is showing normally, valid means
      // it was stopped and is playing out.
      fx->timer.invalidate();
      if (fx->instance >= 0) bind_to_prop(fx, e, info);
    }
    if (info->type == ITEM_WEAPON && e->stance_anim != 0 && fx->instance >= 0 && !fx->timer.is_valid()) {
      // A stopped instance is kept for its longest remaining life so that what it has already
      // emitted can fade. With no life left, or no hook to tell, it is released at once.
      const int life = Layer.longest_life_ms ? Layer.longest_life_ms(fx->instance) : 0;
      if (life <= 0) {
        if (Layer.release) Layer.release(fx->instance);
        fx->instance = -1;
      } else {
        if (Layer.stop) Layer.stop(fx->instance);
        fx->timer.set(life);
      }
    }
    // Clearing the instance and the timer together puts the record back in its starting state, so
    // a later return to the stance makes a fresh instance.
    if (fx->instance >= 0 && fx->timer.is_valid() && fx->timer.elapsed()) {
      if (Layer.release) Layer.release(fx->instance);
      fx->instance = -1;
      fx->timer.invalidate();
    }
    fx->pos = e->pos;
    fx->orient = e->orient;
    if (fx->instance >= 0) advance(fx, dt);
  }
  // Taking the item off or going down ends the record itself, not just the look; an instance still
  // held is released by deinit.
  return (e->state & ES_DOWN) || !worn;
}

bool update_fade(game_effect* fx, float dt, float progress) {
  living_entity* e = living(fx->entity);
  if (!e) return true;
  fx->pos = e->pos;
  if (!spins(fx)) fx->orient = e->orient;
  const bool done = advance(fx, dt);
  // The progress is read before the step; the last step lands on the end.
  if (done) progress = 1.0f;
  // Here p is how faded the entity is, so a fade-in runs it backwards. Alpha goes from 255 at p =
  // 0 through 137 at p = 0.5 to 20 at p = 1, so a full fade-out still leaves a faint figure.
  const float p = fx->kind == FX_FADE_IN ? 1.0f - progress : progress;
  if (e->instance) e->instance->set_alpha(static_cast<uint8_t>(255.0f - p * 235.0f));
  return done;
}

bool update_attached(game_effect* fx, float dt) {
  game_object* o = obj_from_handle(fx->entity);
  if (o) {
    fx->pos = fx->kind == FX_ATTACHED_BONE ? o->pos + o->offset : o->pos;
    if (!spins(fx)) fx->orient = o->orient;
  }
  const bool done = advance(fx, dt);
  living_entity* e = living(fx->entity);
  // The loop is held for as long as the entity is paralyzed, whatever its look reports. When that
  // status goes, the fade takes its place as a separate effect. New records join the tail of the
  // list, so the same frame's walk reaches it.
  if (fx->kind == FX_PETRIFY) {
    if (!e || e->has_status_effect(STATUS_PARALYZE)) return false;
    fx_attach_to_entity("stone-fade.vfx", e->handle, -1, -1, false, false);
    return true;
  }
  // This is the look set up by fx_attach_timed_effect. Losing the timed status ends it and
  // attaches the spell's hit effect as a finish; while the status lasts, it ends with its own
  // look.
  if (fx->spell == 14 && !(fx->bits & FXS_CAST)) {
    if (e && !e->has_status_effect(STATUS_TIMED_FX)) {
      if (Spells[14].hit_effect) fx_attach_to_entity(Spells[14].hit_effect, e->handle, -1, -1, false, false);
      return true;
    }
    return done;
  }
  // When this look ends it hands over to a lasting one, made hidden, whose handle is stored with
  // the entity's STATUS_TURNED.
  if (fx->spell == 36 && done && !(fx->bits & FXS_CAST) && e && Spells[36].misc_effect) {
    const int v = fx_attach_to_entity(Spells[36].misc_effect, e->handle, -1, -1, true, true);
    e->set_status_effect_visual(STATUS_TURNED, v);
  }
  return done;
}

bool update_ring(game_effect* fx, float dt) {
  // The ring's look plays on, but its end is the radius's, not the look's.
  advance(fx, dt);
  // Growing the radius before the tests below lets this frame's growth count toward reaching a
  // target.
  fx->radius += dt * FX_RING_SPEED;
  const bool ended = fx->radius >= FX_RING_END;
  if (!game_is_networked()) {
    // Targets were picked when the ring was made, and each is struck when the radius reaches where
    // it stands now. Setting the slot to -1 keeps a later frame from striking it again.
    for (int k = 0; k < fx->target_count; k++) {
      living_entity* t = living(fx->targets[k]);
      if (!t) {
        fx->targets[k] = -1;
        continue;
      }
      if ((t->pos - fx->pos).length() > fx->radius) continue;
      deliver(fx, t, nullptr);
      fx->targets[k] = -1;
    }
  } else if (fx->outcome && (fx->spell == 23 || fx->spell == 30)) {
    // In a networked game the targets come from the outcome's values 1 to 6, not from a local
    // search, and -1 again marks one as dealt with.
    for (int k = 1; k <= 6; k++) {
      living_entity* t = living(fx->outcome->i(k));
      if (!t) continue;
      // On the last frame the distance no longer matters, so a listed target that outran the ring
      // is still hit.
      if (!ended && (t->pos - fx->pos).length() > fx->radius) continue;
      deliver(fx, t, nullptr);
      fx->outcome->set_i(k, -1);
    }
  }
  return ended;
}

// One frame of one effect; true when it has ended.
bool update(game_effect* fx, float dt) {
  switch (fx->kind) {
    case FX_HOMING: return update_homing(fx, dt);
    case FX_FADE_OUT:
    case FX_FADE_IN: {
      // Without an instance or a progress hook the fade counts as complete, so the entity goes
      // straight to its final alpha.
      float p = 1.0f;
      if (fx->instance >= 0 && Layer.progress) p = Layer.progress(fx->instance);
      return update_fade(fx, dt, p > 1.0f ? 1.0f : p < 0.0f ? 0.0f : p);
    }
    case FX_ATTACHED:
    case FX_ATTACHED_BONE:
    case FX_PETRIFY: return update_attached(fx, dt);
    case FX_STATUS_VISUAL: return update_status_visual(fx, dt);
    case FX_ITEM: return update_item(fx, dt);
    case FX_CAMERA: {
      vector p;
      matrix m;
      // With no camera to follow, the effect keeps its last position and orientation.
      if (Hits.camera && Hits.camera(&p, &m)) {
        fx->pos = p;
        // Facing the camera: its orientation mirrored.
        fx->orient = matrix(m.right * -1.0f, m.up, m.forward * -1.0f);
      }
      return advance(fx, dt);
    }
    case FX_BEAM:
      // The sound may be shorter than the beam's look. Setting it to -1 keeps deinit from stopping
      // it a second time.
      if (fx->sound >= 0 && fx->made.time_since() > FX_BEAM_SOUND_MS) {
        if (Hits.sound_stop) Hits.sound_stop(fx->sound, 200);
        fx->sound = -1;
      }
      return advance(fx, dt);
    case FX_TIMED_AREA: {
      const bool done = advance(fx, dt);
      if (fx->timer.is_valid()) {
        // The area lasts its time even when its look is over sooner: an
        // emerging summons is held until its entity's AI is told.
        if (!fx->timer.elapsed()) return false;
        // Invalidating the timer makes the notice below go out once; from then on the effect ends
        // when its look does.
        fx->timer.invalidate();
        if (Hits.area_elapsed) Hits.area_elapsed(living(fx->entity));
      }
      return done;
    }
    case FX_ROCK_ERUPTION: {
      const bool done = advance(fx, dt);
      // Tied to the look's own frame count, not to a timer, so the blow matches the animation. The
      // step above comes first, so the frame read is the current one.
      if (!(fx->bits & FXS_HIT_DONE) && Layer.frame && Layer.frame(fx->instance) >= 55.25f) {
        fx->bits |= FXS_HIT_DONE;
        if (Hits.rock_eruption) Hits.rock_eruption(living(fx->entity));
      }
      return done;
    }
    case FX_RING: return update_ring(fx, dt);
    case FX_SPELL_HIT:
      // Ends at once when either side is gone, even if the look has more to play.
      if (!obj_from_handle(fx->owner) || !obj_from_handle(fx->entity)) return true;
      return advance(fx, dt);
    case FX_TIMED_HIT:
    case FX_DELAYED_HIT: {
      // Until the delay is over the look is not stepped either, so it starts from its beginning
      // when the timer runs out.
      if (!fx->timer.elapsed()) return false;
      const bool done = advance(fx, dt);
      // A delayed hit also waits for frame 14 of its look after the timer; a timed hit, or a layer
      // that cannot tell frames, strikes straight away.
      const bool due = fx->kind == FX_TIMED_HIT || !Layer.frame || Layer.frame(fx->instance) >= 14.0f;
      if (due && !(fx->bits & FXS_HIT_DONE)) {
        fx->bits |= FXS_HIT_DONE;
        // Outside a networked game spell 102 strikes every entity on the live list but its owner;
        // other cases strike the one stored entity.
        if (fx->kind == FX_TIMED_HIT && fx->spell == 102 && !game_is_networked()) {
          living_entity* list = entity_live_list();
          for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
            if (e->handle != fx->owner) deliver(fx, e, nullptr);
        } else {
          deliver(fx, living(fx->entity), nullptr);
        }
      }
      // Needs both: the look does not end the effect before the hit has landed, and the hit does
      // not cut the look short.
      return done && (fx->bits & FXS_HIT_DONE);
    }
    default: return advance(fx, dt);
  }
}

}  // namespace

void fx_set_layer(const FxLayer& layer) { Layer = layer; }
void fx_set_hits(const FxHits& hits) { Hits = hits; }
const FxHits& fx_hits() { return Hits; }
const FxLayer& fx_layer() { return Layer; }

// Gives back everything the record holds, then unlinks it. Each field is set to its empty value
// once released, so a repeated call does not release it twice.
void game_effect::deinit() {
  if (outcome) spell_outcome_free(outcome);
  outcome = nullptr;
  if (instance >= 0 && Layer.release) Layer.release(instance);
  instance = -1;
  if (sound >= 0 && Hits.sound_stop) Hits.sound_stop(sound, 200);
  sound = -1;
  if (avoid >= 0) {
    std::printf("Destroying AA\n");
    if (Hits.avoid_remove) Hits.avoid_remove(avoid);
  }
  avoid = -1;
  for (Attachment& a : Attachments) {
    if (a.effect != handle) continue;
    // The entity is saved and the slot cleared before the refresh, because the refresh counts
    // occupied slots and would otherwise find this one and keep the flag set.
    const int entity = a.entity;
    a = Attachment();
    refresh_attachment_flag(entity);
  }
  // Null links mean the record is not on the list, so Count is not lowered for it. The links are
  // cleared here, so a walk that destroys records must read the next one beforehand.
  if (fx_next) {
    fx_prev->fx_next = fx_next;
    fx_next->fx_prev = fx_prev;
    fx_next = fx_prev = nullptr;
    Count--;
  }
  type = OBJ_FREE;
  game_object::deinit();
}

// Forgets the list without releasing anything. A live record dropped this way would keep its type
// and stay taken in the pool, so fx_reset destroys the effects before calling it.
void fx_init() {
  list_reset();
  for (Attachment& a : Attachments) a = Attachment();
  Count = 0;
}

void fx_reset() {
  // Before the first reset the links are null, and the loop below would follow a null pointer.
  // Each deinit unlinks the head, which brings the loop to its end.
  if (!Active.fx_next) list_reset();
  while (Active.fx_next != &Active) Active.fx_next->deinit();
  fx_init();
}

namespace {

// A record from the pool on the active list; with_instance starts the named
// effect (a plain sprite has none).
game_effect* create_record(const char* name, int kind, const vector& pos, const matrix& orient, bool visible,
                           bool with_instance) {
  if (!Active.fx_next) list_reset();
  game_effect* fx = nullptr;
  for (game_effect& e : Effects) {
    if (e.type == OBJ_FREE) {
      fx = &e;
      break;
    }
  }
  if (!fx) {
    std::printf("FAILED TO CREATE EFFECT IN FX_ADD_EFFECT()\n");
    return nullptr;
  }
  fx->setup(OBJ_GAME_EFFECT);
  Count++;
  // Linked at the tail, just before the sentinel, so an effect created during the frame's walk is
  // still reached by it.
  fx->fx_prev = Active.fx_prev;
  fx->fx_next = &Active;
  Active.fx_prev->fx_next = fx;
  Active.fx_prev = fx;
  fx->bits = 0;
  // A name too long for the field is cut to fit. It must be stored before spins is asked below,
  // since that looks the effect up by this name.
  std::snprintf(fx->name, sizeof fx->name, "%s", name ? name : "");
  fx->instance = with_instance && Layer.create && name ? Layer.create(name, visible) : -1;
  // The record is already linked and counted by now, so failure goes through deinit to undo both
  // and free the slot.
  if (with_instance && fx->instance < 0) {
    std::printf("FAILED EFFECT CREATION!\n");
    fx->deinit();
    return nullptr;
  }
  fx->kind = kind;
  fx->pos = fx->last_pos = pos;
  fx->orient = orient;
  // Replaces the given orientation with a random turn about the vertical axis. A quarter turn, for
  // instance, gives right (0, 0, -1) and forward (1, 0, 0).
  if (spins(fx)) {
    const float a = frand() * 6.2831853f;
    fx->orient = matrix(vector(std::cos(a), 0, -std::sin(a)), vector(0, 1, 0), vector(std::sin(a), 0, std::cos(a)));
  }
  // Pool slots are reused, so fields from the last use are cleared. Callers set their own values,
  // bits included, only after this function returns.
  fx->spell = fx->entity = fx->owner = fx->move = -1;
  fx->outcome = nullptr;
  fx->source_item = nullptr;
  fx->source = -1;
  fx->target_count = 0;
  fx->radius = 0.0f;
  fx->sound = fx->avoid = fx->texture = -1;
  fx->visible = visible;
  fx->made.set(0);
  fx->timer.invalidate();
  for (int32_t& t : fx->targets) t = -1;
  return fx;
}

}  // namespace

game_effect* fx_create(const char* name, int kind, const vector& pos, const matrix& orient, bool visible) {
  return create_record(name, kind, pos, orient, visible, true);
}

int fx_add_effect(const char* name, const vector& pos, const matrix& orient, bool visible) {
  game_effect* fx = fx_create(name, FX_PLACED, pos, orient, visible);
  return fx ? fx->handle : -1;
}

// Returns -1 if the entity is gone or the effect cannot be made. follow_bone only picks the kind,
// and with it whether update_attached adds the entity's offset; the bone itself goes to
// Layer.bind.
int fx_attach_to_entity(const char* name, int entity, int bone, int move, bool hidden, bool follow_bone) {
  game_object* o = obj_from_handle(entity);
  if (!o) return -1;
  game_effect* fx = fx_create(name, follow_bone ? FX_ATTACHED_BONE : FX_ATTACHED, o->pos, o->orient, !hidden);
  if (!fx) return -1;
  fx->entity = entity;
  fx->move = move;
  if (Layer.bind) Layer.bind(fx->instance, entity, bone);
  // Its first frame, so that it stands on its bones before it is drawn.
  if (Layer.advance) Layer.advance(fx->instance, 0.0f, fx->pos, fx->orient);
  attach_record(fx, entity);
  return fx->handle;
}

// The target is not checked here: if it is already gone, the first frame ends the flight without a
// hit.
int fx_add_homing_effect(const char* name, int spell, const vector& start, int owner, int target) {
  game_effect* fx = fx_create(name, FX_HOMING, start, identity_matrix, true);
  if (!fx) return -1;
  fx->spell = spell;
  fx->owner = owner;
  fx->entity = target;
  fx->start = start;
  return fx->handle;
}

int fx_add_fade(living_entity* e, const char* name, bool fade_in) {
  if (!e) return -1;
  game_effect* fx = fx_create(name, fade_in ? FX_FADE_IN : FX_FADE_OUT, e->pos, e->orient, true);
  if (!fx) return -1;
  fx->entity = e->handle;
  return fx->handle;
}

int fx_add_petrify_effect(living_entity* e) {
  if (!e) return -1;
  // One petrify effect per entity: a second request gets the handle of the first.
  for (game_effect* fx = Active.fx_next; fx && fx != &Active; fx = fx->fx_next)
    if (fx->kind == FX_PETRIFY && fx->entity == e->handle) return fx->handle;
  const int h = fx_attach_to_entity("stone-loop.vfx", e->handle, -1, -1, false, false);
  // Attaching makes a plain attached effect; changing the kind is what ties it to the paralysis in
  // update_attached.
  if (game_effect* fx = fx_get(h)) fx->kind = FX_PETRIFY;
  return h;
}

int fx_add_area_effect(const char* name, int spell, int owner, const vector& pos, const SpellOutcome* outcome) {
  game_effect* fx = fx_create(name, FX_RING, pos, identity_matrix, true);
  if (!fx) return -1;
  fx->spell = spell;
  fx->owner = owner;
  fx->timer.set(1060);
  // The effect owns what is stored here, and deinit frees it.
  if (outcome) fx->outcome = spell_outcome_store(*outcome);
  living_entity* o = living(owner);
  // Up to six hostile entities within 10 units are fixed as targets now, so one that walks in
  // later is not struck. A networked game leaves the list empty and relies on the outcome.
  if (!game_is_networked() && o) {
    living_entity* list = entity_live_list();
    for (living_entity* e = entity_first(list); e && fx->target_count < 6; e = entity_next(list, e))
      if (o->is_hostile_to(e) && (e->pos - pos).length() <= 10.0f) fx->targets[fx->target_count++] = e->handle;
  }
  return fx->handle;
}

int fx_add_spell_hit_effect(int spell, int owner, int target) {
  living_entity* o = living(owner);
  living_entity* t = living(target);
  if (!o || !t || spell < 0 || spell >= MAX_SPELLS || !Spells[spell].hit_effect) return -1;
  vector d = t->pos - o->pos;
  // Faces along the line from owner to target. When both stand on the same spot there is no
  // direction, so the target's own orientation serves.
  const matrix m = d.length() > 0.0f ? matrix::from_forward(d) : t->orient;
  game_effect* fx = fx_create(Spells[spell].hit_effect, FX_SPELL_HIT, t->pos, m, true);
  if (!fx) return -1;
  fx->spell = spell;
  fx->owner = owner;
  fx->entity = target;
  return fx->handle;
}

int fx_add_timed_hit(const char* name, int spell, int owner, int target, int delay_ms, const vector& pos) {
  game_effect* fx = fx_create(name, FX_TIMED_HIT, pos, identity_matrix, true);
  if (!fx) return -1;
  fx->spell = spell;
  fx->owner = owner;
  fx->entity = target;
  fx->timer.set(delay_ms);
  return fx->handle;
}

// Handles are shared with other kinds of object, so the type is checked before the cast; null
// covers both a missing object and one that is not an effect.
game_effect* fx_get(int handle) {
  game_object* o = obj_from_handle(handle);
  return o && o->type == OBJ_GAME_EFFECT ? static_cast<game_effect*>(o) : nullptr;
}

// Only sets the flag. The record stays linked, which lets callers use this in the middle of a list
// walk.
void fx_kill(int handle) {
  if (game_effect* fx = fx_get(handle)) fx->flags |= OF_DELETE;
}

void fx_destroy(int handle) {
  if (game_effect* fx = fx_get(handle)) fx->deinit();
}

bool fx_stop_entity_effects(int entity, bool destroy_now) {
  bool any = false;
  for (game_effect* fx = Active.fx_next; fx && fx != &Active;) {
    // Read before the record may be destroyed, since deinit clears its links.
    game_effect* next = fx->fx_next;
    // Only effects worn by the entity are stopped; a missile flying at it or an item's effect
    // carries the same entity but is left running.
    if (fx->entity == entity && (fx->kind == FX_ATTACHED || fx->kind == FX_ATTACHED_BONE ||
                                 fx->kind == FX_STATUS_VISUAL || fx->kind == FX_PETRIFY)) {
      any = true;
      if (destroy_now) fx->deinit();
      else fx->flags |= OF_DELETE;
    }
    fx = next;
  }
  return any;
}

int fx_count() { return Count; }

int fx_add_camera_effect(const char* name, bool hidden) {
  vector p(0, 0, 0);
  matrix m = identity_matrix;
  if (Hits.camera) Hits.camera(&p, &m);
  game_effect* fx = fx_create(name, FX_CAMERA, p, m, !hidden);
  return fx ? fx->handle : -1;
}

int fx_add_spell_homing(int spell, const vector& start, int owner, int target) {
  if (spell < 0 || spell >= MAX_SPELLS) return -1;
  if (spell != 55) return fx_add_homing_effect(Spells[spell].misc_effect, spell, start, owner, target);
  // Spell 55 flies a plain sprite: no instance, its own bitmap.
  game_effect* fx = create_record(FX_SPRITE_BITMAP, FX_HOMING, start, identity_matrix, true, false);
  if (!fx) return -1;
  // Set after creation because create_record clears the bits. The trail starts at the same point
  // as the sprite, so it begins with no lag.
  fx->bits = FXS_SPRITE;
  fx->start = fx->trail = start;
  fx->spell = spell;
  fx->owner = owner;
  fx->entity = target;
  fx->texture = Hits.sprite_bitmap ? Hits.sprite_bitmap(FX_SPRITE_BITMAP) : -1;
  return fx->handle;
}

// Effects already flagged for deletion do not count, so a replacement can be added in the same
// frame.
bool fx_entity_has_kind(int entity, int kind) {
  for (game_effect* fx = Active.fx_next; fx && fx != &Active; fx = fx->fx_next)
    if (fx->entity == entity && fx->kind == kind && !(fx->flags & OF_DELETE)) return true;
  return false;
}

namespace {
void kill_where(int entity, bool (*match)(const game_effect*)) {
  for (game_effect* fx = Active.fx_next; fx && fx != &Active; fx = fx->fx_next)
    if (fx->entity == entity && match(fx)) fx_kill(fx->handle);
}
}  // namespace

int fx_add_status_effect(living_entity* e, int kind) {
  if (!e || (kind != FX_STATUS_VISUAL && kind != FX_PETRIFY)) return -1;
  if (fx_entity_has_kind(e->handle, FX_PETRIFY)) return -1;
  // Older status visuals are flagged first, leaving the new effect as the only live one.
  // fx_add_status_visual instead keeps an existing one and returns its handle.
  kill_where(e->handle, [](const game_effect* fx) { return fx->kind == FX_STATUS_VISUAL; });
  const int h = fx_attach_to_entity(Spells[11].hit_effect, e->handle, -1, -1, false, false);
  if (game_effect* fx = fx_get(h)) {
    fx->kind = kind;
    fx->timer.set(FX_STATUS_RENEW_MS);
  }
  return h;
}

int fx_add_status_visual(living_entity* e) {
  if (!e || e->has_status_effect(STATUS_FADED) || fx_entity_has_kind(e->handle, FX_PETRIFY)) return -1;
  for (game_effect* fx = Active.fx_next; fx && fx != &Active; fx = fx->fx_next)
    if (fx->entity == e->handle && fx->kind == FX_STATUS_VISUAL && !(fx->flags & OF_DELETE)) return fx->handle;
  const int h = fx_attach_to_entity("spell-status.vfx", e->handle, -1, -1, false, false);
  if (game_effect* fx = fx_get(h)) {
    fx->kind = FX_STATUS_VISUAL;
    fx->bits |= FXS_RENEWABLE;
    fx->timer.set(FX_STATUS_RENEW_MS);
  }
  return h;
}

int fx_attach_timed_effect(living_entity* e) {
  if (!e) return -1;
  const int h = fx_attach_to_entity(Spells[14].misc_effect, e->handle, -1, -1, false, true);
  if (game_effect* fx = fx_get(h)) {
    // The spell number is what makes update_attached end this look with the timed status.
    fx->spell = 14;
    fx->timer.set(Spells[14].duration * 1000);
  }
  return h;
}

int fx_add_timed_area_effect(const char* name, const vector& pos, const matrix& orient, int entity, int time_ms,
                             float size, float weight) {
  game_effect* fx = fx_create(name, FX_TIMED_AREA, pos, orient, true);
  if (!fx) return -1;
  fx->entity = entity;
  fx->timer.set(time_ms);
  // A size of zero means a look with no area to avoid. Otherwise the area belongs to the effect
  // and deinit removes it.
  if (size != 0.0f && Hits.avoid_add) fx->avoid = Hits.avoid_add(pos, orient, size, size, weight);
  return fx->handle;
}

int fx_add_rock_eruption(living_entity* e) {
  if (!e) return -1;
  game_effect* fx = fx_create("Titus-RockErrupt.VFX", FX_ROCK_ERUPTION, e->pos, e->orient, true);
  if (!fx) return -1;
  fx->entity = e->handle;
  return fx->handle;
}

int fx_add_item_effect(living_entity* e, const Item_info* item) {
  if (!e || !item || !item->attached_effect) return -1;
  // Only weapons, and armour in slot 5, get an effect of their own.
  if (item->type != ITEM_WEAPON && !(item->type == ITEM_ARMOR && item->slot == 5)) return -1;
  // The instance is made by the frame when the item shows; the record is
  // made from the item's own effect so that a missing file fails here.
  game_effect* fx = fx_create(item->attached_effect, FX_ITEM, e->pos, e->orient, true);
  if (!fx) return -1;
  if (Layer.release) Layer.release(fx->instance);
  fx->instance = -1;
  fx->entity = e->handle;
  fx->source_item = item;
  return fx->handle;
}

int fx_add_world_effect(const char* name, int flags) {
  game_effect* fx = fx_create(name, FX_PLACED, vector(0, 0, 0), identity_matrix, (flags & 1) == 0);
  if (!fx) return -1;
  if (Hits.world_effect) Hits.world_effect(fx->handle, name);
  return fx->handle;
}

// True means finished. A handle that no longer resolves, or an effect without an instance, reports
// a fraction of 1, so a caller waiting for the end is not left waiting.
bool fx_get_progress(int handle, float* fraction) {
  game_effect* fx = fx_get(handle);
  if (!fx || fx->instance < 0) {
    if (fraction) *fraction = 1.0f;
    return true;
  }
  const float p = Layer.progress ? Layer.progress(fx->instance) : 1.0f;
  if (fraction) *fraction = p > 1.0f ? 1.0f : p < 0.0f ? 0.0f : p;
  return p >= 1.0f;
}

bool fx_stop_by_owner(int owner) {
  bool any = false;
  for (game_effect* fx = Active.fx_next; fx && fx != &Active; fx = fx->fx_next)
    if (fx->owner == owner) {
      fx_kill(fx->handle);
      any = true;
    }
  return any;
}

int fx_kill_owned(int owner, int kind) {
  int n = 0;
  for (game_effect* fx = Active.fx_next; fx && fx != &Active; fx = fx->fx_next)
    if (fx->kind == kind && (fx->owner == owner || fx->entity == owner) && !(fx->flags & OF_DELETE)) {
      fx_kill(fx->handle);
      n++;
    }
  return n;
}

void fx_remove_entity_effects(int entity) {
  kill_where(entity, [](const game_effect* fx) {
    return fx->kind == FX_STATUS_VISUAL || (fx->kind == FX_ATTACHED && (fx->bits & FXS_RENEWABLE));
  });
}

void fx_remove_entity_status_effects(int entity) {
  kill_where(entity, [](const game_effect* fx) { return fx->kind == FX_PETRIFY; });
}

void fx_hide_by_name(const char* name) {
  for (game_effect* fx = Active.fx_next; fx && fx != &Active; fx = fx->fx_next)
    if (name && strcasecmp(fx->name, name) == 0) {
      // Clearing visible as well as the instance keeps the effect hidden when
      // fx_cutscene_show_others later restores visibility from this field.
      fx->visible = false;
      if (fx->instance >= 0 && Layer.show) Layer.show(fx->instance, false);
    }
}

int fx_count_special_spell_effects() {
  int n = 0;
  for (game_effect* fx = Active.fx_next; fx && fx != &Active; fx = fx->fx_next)
    if (!(fx->flags & OF_DELETE) && one_of(fx->spell, {26, 29, 78})) n++;
  return n;
}

void fx_cutscene_hide_others(bool (*in_cutscene_pool)(const char* name)) {
  for (game_effect* fx = Active.fx_next; fx && fx != &Active; fx = fx->fx_next) {
    if (in_cutscene_pool && in_cutscene_pool(fx->name)) continue;
    // The flag also makes fx_frame skip the effect, so it is neither stepped nor used as a zone
    // while hidden. With no predicate given, every listed effect is hidden.
    fx->flags |= OF_FX_CUTSCENE_HIDDEN;
    if (fx->instance >= 0 && Layer.show) Layer.show(fx->instance, false);
  }
}

void fx_cutscene_show_others() {
  for (game_effect* fx = Active.fx_next; fx && fx != &Active; fx = fx->fx_next) {
    if (!(fx->flags & OF_FX_CUTSCENE_HIDDEN)) continue;
    fx->flags &= ~OF_FX_CUTSCENE_HIDDEN;
    // Goes back to the record's own setting, so an effect that was hidden before the cutscene
    // stays hidden.
    if (fx->instance >= 0 && Layer.show) Layer.show(fx->instance, fx->visible);
  }
}

void fx_kill_spell_effects() {
  for (game_effect* fx = Active.fx_next; fx && fx != &Active; fx = fx->fx_next)
    if (fx->spell >= 0) fx_kill(fx->handle);
}

void fx_startup() {
  fx_init();
  // Soft round spots: bright at the centre, falling off with the distance
  // to it (255 / 32 a pixel); texture k at (k + 1) / 16 of full strength.
  for (int k = 0; k < FX_FALLOFF_TEXTURES; k++) {
    const float c = (FX_FALLOFF_SIZE - 1) * 0.5f;
    for (int y = 0; y < FX_FALLOFF_SIZE; y++)
      for (int x = 0; x < FX_FALLOFF_SIZE; x++) {
        const float d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c));
        float v = 255.0f - d * 255.0f / 32.0f;
        // Beyond 32 pixels from the centre the value goes negative, and converting that to an
        // unsigned byte would be undefined.
        v = v < 0.0f ? 0.0f : v;
        // At distance 16 the value is 127.5; texture 7 scales it by 8/16 to 63.75, stored as 63.
        Falloff_pixels[k][y * FX_FALLOFF_SIZE + x] = static_cast<uint8_t>(v * static_cast<float>(k + 1) / 16.0f);
      }
    Falloff[k] = bm_create(BM_FORMAT_ALPHA8, FX_FALLOFF_SIZE, FX_FALLOFF_SIZE, Falloff_pixels[k]);
  }
}

bool fx_node(int handle, const char* name, vector* pos, matrix* orient) {
  game_effect* fx = fx_get(handle);
  vector local;
  matrix turn;
  if (!fx || fx->instance < 0 || !Layer.node || !Layer.node(fx->instance, name, &local, &turn)) return false;
  // Nodes stand in the effect's own frame.
  vector world;
  local.unrotated(world, fx->orient);
  if (pos) *pos = fx->pos + world;
  if (orient) *orient = fx->orient;
  return true;
}

void fx_show_node(int handle, const char* name, bool visible) {
  game_effect* fx = fx_get(handle);
  if (fx && fx->instance >= 0 && Layer.show_node) Layer.show_node(fx->instance, name, visible);
}

// An index out of range gives -1, the same as a texture not yet made.
int fx_falloff_texture(int index) { return index >= 0 && index < FX_FALLOFF_TEXTURES ? Falloff[index] : -1; }

namespace {

// Zone statuses: an entity standing in the area of a missile, beam or wall
// carries that zone's status; out of every zone of a status, it loses it.
void zone_statuses(game_effect* const* zones, int count) {
  // Slots 0, 1 and 2 here match the slots of inside below; spell 31, for example, gives status 17
  // and so slot 2.
  static const int ids[3] = {14, 15, 17};
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    if (e->type == OBJ_NEUTRAL) continue;
    bool inside[3] = {false, false, false};
    for (int z = 0; z < count; z++) {
      const game_effect* fx = zones[z];
      living_entity* owner = living(fx->owner);
      if (!owner) break;
      // A fresh wall does not count as a zone until its delay has passed.
      if (fx->spell == 35 && fx->made.time_since() < FX_WALL_ZONE_DELAY_MS) continue;
      if (!Hits.avoid_contains || !Hits.avoid_contains(fx->avoid, e->pos, e)) continue;
      const int id = fx->spell == 31 ? 17 : fx->spell == 35 ? 15 : 14;
      // Marked before the check for an existing status, so an entity that stays in the zone keeps
      // its status and is not cured below. Once the status lapses it is applied again.
      inside[id == 14 ? 0 : id == 15 ? 1 : 2] = true;
      if (e->has_status_effect(id)) continue;
      int level = owner->level;
      // A positive level on the item's use effect replaces the owner's level.
      if (fx->source_item && fx->source_item->use_effect && fx->source_item->use_effect->level > 0)
        level = fx->source_item->use_effect->level;
      float strength = spell_status_strength(id, level);
      // These two spells use the negated level instead of the table strength: level 10 gives -10.
      if (fx->spell == 26 || fx->spell == 78) strength = -static_cast<float>(level);
      e->apply_status_effect(id, FX_ZONE_STATUS_MS, fx->spell, strength, owner->handle, false);
    }
    for (int k = 0; k < 3; k++)
      if (!inside[k] && e->has_status_effect(ids[k])) e->cure_status_effect(ids[k], true, false);
  }
}

}  // namespace

void fx_frame(float dt, bool paused) {
  if (paused || !Active.fx_next) return;
  game_effect* zones[FX_MAX_ZONES];
  int zone_count = 0;
  // update may append effects but does not unlink this one, so the next link can be read after the
  // step.
  for (game_effect* fx = Active.fx_next; fx != &Active; fx = fx->fx_next) {
    if (fx->sound >= 0 && Hits.sound_move) Hits.sound_move(fx->sound, fx->pos);
    if (fx->flags & (OF_DELETE | OF_FX_CUTSCENE_HIDDEN)) continue;
    if (update(fx, dt)) {
      fx->flags |= OF_DELETE;
      continue;
    }
    // Zones past the fourteenth wait for a later frame.
    if (zone_spell(fx->spell) && fx->avoid >= 0 && zone_count < FX_MAX_ZONES) zones[zone_count++] = fx;
  }
  // Runs even with no zones, because that is how entities lose a status once its last zone has
  // gone.
  zone_statuses(zones, zone_count);
}
