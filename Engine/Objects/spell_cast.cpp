/*
 * Carries a spell from its release to what it does to bodies in the world. In a networked game
 * spell_cast has the outcome worked out once, applies it through spell_hit and sends the same
 * record to the peers, where rls_spl_received rebuilds it and ends in spell_hit too. In a lone
 * game spell_cast strikes bodies directly or leaves effects that carry the hit. Shared state is
 * the hook table and the table of launch points, where a missile's start has to be recorded before
 * its release takes it, or the missile leaves from a fallback position.
 */
#include "Engine/Objects/spell_cast.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/spell_hits.h"
#include "Engine/Objects/summons.h"
#include "Engine/characterinfo/skills.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gamesound/gamesnd.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/hook_tables.h"

namespace {

// Each use here tests its hook for null first, and a missing one has a fixed meaning: no sound,
// nothing sent, ground under every point, every side free.
SpellCastHooks Hooks;
HOOK_TABLE(SpellCastHooks, Hooks);

bool one_of(int s, std::initializer_list<int> list) {
  for (int v : list)
    if (v == s) return true;
  return false;
}

// Spells whose outcome lands at once on the target (or the caster).
bool immediate(int s) {
  return one_of(s, {0, 1, 2, 6, 7, 8, 11, 13, 14, 15, 16, 17, 19, 33, 34, 36, 37, 60, 61, 62, 63, 64, 65, 66, 76});
}
bool missile(int s) { return one_of(s, {24, 25, 26, 32, 77, 78, 91}); }
bool party_spell(int s) { return one_of(s, {4, 21, 22}); }
// Spells that raise the body they are aimed at rather than make a creature:
// the Ghost Rider's dead and Dark Ruvizo's sleeping minions.
bool raises_aimed_body(int s) { return one_of(s, {81, 82, 83, 92, 94, 95, 96}); }

// A stale handle and a handle to some other kind of object both become null, so callers need a
// single test.
living_entity* living(int handle) {
  living_entity* e = entity_from_handle(handle);
  return e && obj_is_living_entity(e) ? e : nullptr;
}

const char* hit_name(int s) { return s >= 0 && s < MAX_SPELLS ? Spells[s].hit_effect : nullptr; }

// A player character's party spell reaches every player character that
// lives; another caster's reaches the living of its own team, and itself.
template <typename F>
void for_party_of(living_entity* caster, F&& each) {
  bool self = false;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    if (e->state & ES_DEAD) continue;
    // A player caster is matched by type alone, whatever the teams; for other casters a player on
    // the same team is left out.
    const bool member = caster->type == OBJ_PLAYER ? e->type == OBJ_PLAYER
                                                   : e->type != OBJ_PLAYER && e->get_team() == caster->get_team();
    if (!member) continue;
    if (e == caster) self = true;
    each(e);
  }
  // A caster that is not a player gets its own spell even if the list did not yield it, and self
  // keeps it from being reached twice. The state is tested again because a dead caster was skipped
  // above without setting self.
  if (!self && caster->type != OBJ_PLAYER && !(caster->state & ES_DEAD)) each(caster);
}

// Does nothing when the effect does not exist, so callers can pass the result of a creation call
// straight in.
void attach_outcome(int fx, const SpellOutcome& o) {
  if (game_effect* g = fx_get(fx)) g->outcome = spell_outcome_store(o);
}

// Timed and delayed hits keep the source kind their hit is to carry.
int timed_hit(int spell, int owner, int target, int ms, const vector& at, int source) {
  const int fx = fx_add_timed_hit(hit_name(spell), spell, owner, target, ms, at);
  if (game_effect* g = fx_get(fx)) g->source = source;
  return fx;
}

int delayed_hit(int spell, int owner, int target, int ms, const vector& at, int source) {
  const int fx = timed_hit(spell, owner, target, ms, at, source);
  if (game_effect* g = fx_get(fx)) g->kind = FX_DELAYED_HIT;
  return fx;
}

// The target and release_pos are not copied: the record is handed to the struck entity itself, and
// one record can serve a whole party.
SpellHitRecord record_of(const SpellRelease& r) {
  SpellHitRecord h;
  h.spell = r.spell;
  h.caster = r.caster;
  h.has_pos = r.has_pos;
  h.pos = r.pos;
  h.has_orient = r.has_orient;
  h.orient = r.orient;
  h.source = r.source;
  h.item = r.item;
  h.outcome = r.outcome;
  return h;
}

// Peers share net handles, not local ones. A negative handle and an object that is gone both give
// -1.
int32_t net_id_of(int32_t handle) {
  const game_object* o = handle >= 0 ? obj_from_handle(handle) : nullptr;
  return o ? o->net_handle : -1;
}

// The deciding side applies a release itself and sends the same record.
void release_to_peers(const SpellRelease& r) {
  spell_hit(r);
  if (!Hooks.send) return;
  // The bytes live only in this stack frame, so the send hook must have used or copied them before
  // it returns.
  uint8_t buf[RLS_SPL_MAX_SIZE];
  Hooks.send(buf, rls_spl_write(r, net_id_of, buf));
}

// Lowest byte first whatever the machine's own order, so 0x01020304 goes out as 04 03 02 01. The
// caller's pointer moves on by four, and no room is checked here.
void put32(uint8_t*& p, uint32_t v) {
  for (int i = 0; i < 4; i++) *p++ = static_cast<uint8_t>(v >> (8 * i));
}
void putf(uint8_t*& p, float f) {
  uint32_t v;
  // Copying the bits avoids the undefined behaviour of reading a float through an integer pointer.
  std::memcpy(&v, &f, 4);
  put32(p, v);
}
// Undoes put32 and moves the pointer on by four. It tests no bounds, so the reader has to check
// for room before a run of calls.
uint32_t get32(const uint8_t*& p) {
  uint32_t v = 0;
  // The widening must come before the shift: a byte promotes to int, and 0x80 shifted by 24 does
  // not fit in one.
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(*p++) << (8 * i);
  return v;
}
float getf(const uint8_t*& p) {
  const uint32_t v = get32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

}  // namespace

// Replaces the whole table by a copy, so the caller's own need not outlive the call, and a hook
// left null there is switched off.
void spell_cast_set_hooks(const SpellCastHooks& hooks) { Hooks = hooks; }
const SpellCastHooks& spell_cast_hooks() { return Hooks; }

// ---- sounds, launch points and the small effect operations --------------------------

namespace {

// Where a cast effect held its missile, kept for the release to start from. An effect of -1 marks
// a free slot.
struct LaunchPoint {
  int32_t effect = -1;
  matrix orient{};
  vector pos{0, 0, 0};
};
LaunchPoint Launch[MAX_LAUNCH_POINTS];

void play(GameSound& snd, int spell, const vector* at) {
  if (!Hooks.sound || !snd.file_name) return;
  // These four play without a position even when the caller gives one.
  if (spell >= 50 && spell <= 53) {
    Hooks.sound(&snd, nullptr);
    snd.index = -1;  // registered anew next time
    return;
  }
  Hooks.sound(&snd, at);
}

bool valid_spell(int s) { return s >= 0 && s < MAX_SPELLS; }

// The running cast effect of a caster's cast of a spell, -1 none.
int running_cast_effect(const living_entity* caster, int spell) {
  // The first match wins, and effects already marked for deletion are passed over. The -1 of a
  // failed search may go straight to spell_take_launch_point, which then finds nothing.
  for (game_object* o = objects_first(); o; o = objects_next(o)) {
    if (o->type != OBJ_GAME_EFFECT || (o->flags & OF_DELETE)) continue;
    const game_effect* fx = static_cast<const game_effect*>(o);
    if ((fx->bits & FXS_CAST) && fx->owner == caster->handle && fx->spell == spell) return fx->handle;
  }
  return -1;
}

int add_avoid(const vector& centre, const matrix& orient, float half_length, float half_width) {
  const FxHits& h = fx_hits();
  return h.avoid_add ? h.avoid_add(centre, orient, half_length, half_width, 0.5f) : -1;
}

}  // namespace

bool spell_is_missile(int spell) { return missile(spell); }

void spell_play_cast_sound(int spell, const living_entity* e) {
  if (valid_spell(spell) && e) play(Spells[spell].cast_sound, spell, &e->pos);
}
void spell_play_sound(int spell, const vector& at) {
  if (valid_spell(spell)) play(Spells[spell].hit_sound, spell, &at);
}
void spell_play_misc_sound(int spell, const vector& at) {
  if (valid_spell(spell)) play(Spells[spell].misc_sound, spell, &at);
}

void spell_launch_points_reset() {
  for (LaunchPoint& l : Launch) l = LaunchPoint();
}

// Stores the place of the effect's $missile node until spell_take_launch_point asks for it. False
// means nothing was kept, which is no obstacle to spell_cast, as it sets a starting position of
// its own before asking.
bool spell_record_launch_point(living_entity* caster, int cast_effect) {
  if (!caster || !fx_get(cast_effect)) return false;
  vector p;
  matrix m;
  if (!fx_node(cast_effect, "$missile", &p, &m)) return false;
  for (LaunchPoint& l : Launch) {
    if (l.effect != -1) continue;
    l = {cast_effect, m, p};
    return true;
  }
  // A full table forgets the effects that are gone; this cast keeps nothing.
  for (LaunchPoint& l : Launch)
    if (!fx_get(l.effect)) l = LaunchPoint();
  return false;
}

// Hands a point out once and frees its slot. On a miss pos and orient stay as they were, so
// callers fill in their fallback first. The test for -1 keeps a missing effect from matching a
// free slot.
int spell_take_launch_point(int cast_effect, vector* pos, matrix* orient) {
  for (int i = 0; i < MAX_LAUNCH_POINTS; i++) {
    if (Launch[i].effect != cast_effect || cast_effect == -1) continue;
    if (pos) *pos = Launch[i].pos;
    if (orient) *orient = Launch[i].orient;
    Launch[i] = LaunchPoint();
    return i;
  }
  return -1;
}

// If pos and orient are both given they set the start and the launch table is left alone;
// otherwise the point recorded for cast_effect is used up. With neither, or without a target,
// nothing is made and -1 comes back.
int spell_spawn_hit_effect(int spell, int cast_effect, living_entity* caster, living_entity* target,
                           const vector* pos, const matrix* orient) {
  if (!valid_spell(spell) || !Spells[spell].hit_effect) return -1;
  vector p;
  matrix m;
  if (target && pos && orient) {
    p = *pos, m = *orient;
  } else if (target && spell_take_launch_point(cast_effect, &p, &m) >= 0) {
  } else {
    return -1;
  }
  const int h = target ? fx_add_homing_effect(Spells[spell].hit_effect, spell, p, caster ? caster->handle : -1,
                                              target->handle)
                       : -1;
  // It starts out turned the way it was given, not square to the world.
  if (game_effect* fx = fx_get(h)) fx->orient = m;
  if (h >= 0) spell_play_misc_sound(spell, p);
  return h;
}

void spell_launch_weapon_missile(living_entity* shooter, int spell, const vector& origin, living_entity* target) {
  if (!shooter || !target) return;
  // Aimed where its flight aims: the target's middle.
  const vector d = target->pos + vector(0, target->get_height() * 0.5f, 0) - origin;
  // A shooter exactly at the aim point gives length 0; its own facing is used then, which avoids
  // dividing by zero.
  const float len = d.length();
  const matrix m = len > 0.0f ? matrix::from_forward(d * (1.0f / len)) : shooter->orient;
  spell_spawn_hit_effect(spell, -1, shooter, target, &origin, &m);
}

// Works on an effect that already exists instead of making one, and changes nothing if that effect
// is gone.
void spell_create_missile(living_entity* owner, int effect, const vector& start, float, const matrix& orient) {
  game_effect* fx = fx_get(effect);
  if (!fx) return;
  fx->kind = FX_BEAM;
  fx->spell = 26;
  fx->owner = owner ? owner->handle : -1;
  fx->start = start;
  fx->avoid = add_avoid(start, orient, 1.0f, 1.0f);
}

// Lays the effect at the caster, turned toward the given point, then trims both arms to the
// ground. end_a and end_b may be null and are written only on success; -1 means that no effect was
// made.
int spell_create_beam(int spell, living_entity* caster, const vector& toward, float, vector* end_a, vector* end_b) {
  if (!caster || !valid_spell(spell) || !Spells[spell].hit_effect) return -1;
  vector d = toward - caster->pos;
  // Dropping the height keeps the beam level when the point is above or below the caster.
  d.y = 0.0f;
  const matrix m = d.length() > 0.0f ? matrix::from_forward(d * (1.0f / d.length())) : caster->orient;
  const int h = fx_add_effect(Spells[spell].hit_effect, caster->pos, m, true);
  game_effect* fx = fx_get(h);
  if (!fx) return -1;
  fx->kind = FX_BEAM;
  fx->spell = spell;
  fx->owner = caster->handle;
  // Two runs of ground nodes out from the middle; each ends at its last
  // node over ground, and every node from the first one past the edge on
  // is hidden.
  vector ends[2] = {caster->pos, caster->pos};
  // The arms start on either side of the middle: one counts down from 7 to 1, the other up from 8
  // to 13. The loop tests for the last number at its bottom, so that node is handled in both
  // directions.
  const int runs[2][2] = {{7, 1}, {8, 13}};
  for (int r = 0; r < 2; r++) {
    bool cut = false;
    const int step = runs[r][1] > runs[r][0] ? 1 : -1;
    for (int n = runs[r][0];; n += step) {
      char name[16];
      std::snprintf(name, sizeof name, "$ground%02d", n);
      vector p;
      matrix nm;
      // A node the effect lacks is passed over without cutting the arm. If $ground10 has no ground
      // below it, ends[1] stays at node 9 and nodes 10 to 13 are hidden, even where there is
      // ground again further out.
      if (fx_node(h, name, &p, &nm)) {
        if (!cut && (!Hooks.ground_below || Hooks.ground_below(p))) ends[r] = p;
        else cut = true;
        if (cut) fx_show_node(h, name, false);
      }
      if (n == runs[r][1]) break;
    }
  }
  const vector mid = (ends[0] + ends[1]) * 0.5f;
  const float length = (ends[1] - ends[0]).length();
  // The area reaches 1.5 past each end: ends 10 apart give a half length of 6.5. With no node over
  // ground both ends are the caster's position and 1.5 remains.
  fx->avoid = add_avoid(mid, m, length * 0.5f + 1.5f, 1.5f);
  if (Hooks.emitter && Spells[spell].hit_sound.file_name) fx->sound = Hooks.emitter(&Spells[spell].hit_sound, mid);
  if (end_a) *end_a = ends[0];
  if (end_b) *end_b = ends[1];
  return h;
}

// Unlike the beam, the wall stands exactly where and how it is given, with no ground test. The
// owner may be null; -1 means no wall was made.
int spell_create_wall(living_entity* owner, const vector& pos, float, const matrix& orient) {
  if (!Spells[35].hit_effect) return -1;
  const int h = fx_add_effect(Spells[35].hit_effect, pos, orient, true);
  game_effect* fx = fx_get(h);
  if (!fx) return -1;
  fx->kind = FX_BEAM;
  fx->spell = 35;
  fx->owner = owner ? owner->handle : -1;
  fx->avoid = add_avoid(pos, orient, 1.65f, 1.65f);
  return h;
}

// Draws one of the four sides, ahead, right, behind or left, among those clear for the given
// distance. If none is clear all four are candidates again, so a caller gets a direction in any
// case.
matrix spell_aim_free_side(const living_entity* e, float distance) {
  if (!e) return identity_matrix;
  matrix sides[4];
  bool free_side[4];
  int free_count = 0;
  for (int k = 0; k < 4; k++) {
    const float a = k * 1.5707963f;
    const vector f = e->orient.forward * std::cos(a) + e->orient.right * std::sin(a);
    sides[k] = matrix::from_forward(f);
    free_side[k] = !Hooks.path_free || Hooks.path_free(e, e->pos, e->pos + f * distance);
    free_count += free_side[k];
  }
  // The draw counts clear sides only. With just ahead and left clear and frand giving 0.6, pick is
  // 1: ahead lowers it to 0, right and behind are skipped, and left is returned.
  int pick = static_cast<int>(frand() * static_cast<float>(free_count ? free_count : 4));
  for (int k = 0; k < 4; k++) {
    if (free_count && !free_side[k]) continue;
    if (pick-- == 0) return sides[k];
  }
  return sides[0];
}

// ---- releases --------------------------------------------------------------------------

bool spell_hit(const SpellRelease& r) {
  // Runs with the same record on the side that decided and on the one that received, so damage and
  // strikes come from r.outcome and are not drawn again here. A target that was named but is gone
  // refuses the release; a target of -1 lets spells that need none go on.
  const int s = r.spell;
  if (s < 0 || s >= MAX_SPELLS) return false;
  living_entity* caster = living(r.caster);
  if (!caster) return false;
  living_entity* target = r.target >= 0 ? living(r.target) : nullptr;
  if (r.target >= 0 && !target) return false;
  const SpellHitRecord rec = record_of(r);
  const bool needs_target = (Spells[s].flags & SPELL_TARGET_CHARACTER) != 0;
  bool found = false;
  vector at = caster->pos;
  if (one_of(s, {12, 101, 103})) {
    if (!target) return false;
    // The hit comes 1000 ms later, so the outcome is stored with the effect until then.
    attach_outcome(timed_hit(s, r.caster, r.target, 1000, target->pos, r.source), r.outcome);
    at = target->pos, found = true;
  } else if (s == 23 || s == 30) {
    if (r.item && Spells[s].cast_effect) fx_attach_to_entity(Spells[s].cast_effect, caster->handle, -1, -1, false, true);
    fx_add_area_effect(hit_name(s), s, r.caster, caster->pos, &r.outcome);
    found = true;
  } else if (one_of(s, {28, 79, 100})) {
    // Each of the four carries only its own target's take-hold bit.
    for (int k = 0; k < 4; k++) {
      // Words 1 to 4 of the outcome name the bodies already chosen at the release, which makes
      // both sides strike the same ones. An entry that is no longer there is skipped.
      living_entity* t = living(r.outcome.i(1 + k));
      if (!t) continue;
      SpellOutcome own = r.outcome;
      // Clears the 22 take-hold bits, 7 to 28, and leaves the layout below and the category above
      // them untouched.
      own.w[0] &= ~(0x3FFFFFu << 7);
      if (r.outcome.took_hold(k)) own.set_took_hold(k);
      // The strikes follow each other at 0, 500, 1000 and 1500 ms.
      attach_outcome(delayed_hit(s, r.caster, t->handle, 500 * k, t->pos, r.source), own);
    }
    found = true;
  } else if (s == 29 || s == 31) {
    vector a, b;
    attach_outcome(spell_create_beam(s, caster, r.has_pos ? r.pos : caster->pos + caster->orient.forward, 0.0f, &a, &b),
                   r.outcome);
    found = true;
  } else if (s == 35) {
    attach_outcome(spell_create_wall(caster, r.has_pos ? r.pos : caster->pos, 0.0f,
                                     r.has_orient ? r.orient : caster->orient),
                   r.outcome);
    at = r.has_pos ? r.pos : caster->pos, found = true;
  } else if (s == 102) {
    attach_outcome(timed_hit(s, r.caster, -1, 3350, caster->pos, r.source), r.outcome);
    found = true;
  } else if (missile(s)) {
    if (!target) return false;
    // A special of a weapon or armour strikes at once; any other source sends a missile from
    // release_pos that carries the outcome with it.
    if (r.source == SS_WEAPON_SPECIAL || r.source == SS_ARMOUR_SPECIAL) {
      target->apply_spell_effect(rec);
    } else {
      attach_outcome(fx_add_homing_effect(hit_name(s), s, r.release_pos, r.caster, r.target), r.outcome);
    }
    at = target->pos, found = true;
  } else if (immediate(s)) {
    // Without a target, a spell flagged as needing a character does nothing, while the others fall
    // back on the caster.
    living_entity* t = target ? target : (needs_target ? nullptr : caster);
    if (t) {
      t->apply_spell_effect(rec);
      at = t->pos, found = true;
    }
  } else if (party_spell(s)) {
    for_party_of(caster, [&](living_entity* e) { e->apply_spell_effect(rec); });
    found = true;
  } else if (s >= 38 && s <= 49) {
    // The summoning branches leave found false, so they answer false and play no sound even when a
    // creature was made.
    summon_creature(caster, r.has_pos ? r.pos : caster->pos, s);
  } else if (raises_aimed_body(s) && target) {
    // The raising spells bring the aimed-at body back where they aim.
    summon_creature(caster, r.has_pos ? r.pos : target->pos, s, target->handle);
  } else if (s == 54) {
    summon_end_current();
  }
  if (found) spell_play_sound(s, at);
  return found;
}

void spell_fx_hit(int spell, living_entity* owner, living_entity* target, const vector* point,
                  const Item_info* item, const SpellOutcome* outcome, int source) {
  if (!target) return;
  // An outcome fixed at the release is applied as it stands, even if the owner is gone. Without
  // one the hit is worked out now, which takes an owner, so an ownerless hit has no effect.
  if (outcome) {
    SpellHitRecord rec;
    rec.spell = spell;
    rec.caster = owner ? owner->handle : -1;
    rec.has_pos = point != nullptr;
    if (point) rec.pos = *point;
    rec.source = source;
    rec.item = item;
    rec.outcome = *outcome;
    target->apply_spell_effect(rec);
  } else if (owner) {
    target->get_hit_by_spell(spell, owner->handle, point, nullptr, source, item, 0.0f, true);
  }
}

void spell_cast(living_entity* caster, int spell, int target, const vector* pos, const matrix* orient,
                const Item_info* item, int source) {
  if (!caster || spell < 0 || spell >= MAX_SPELLS) return;
  // The networked path ends inside this block. Everything below it decides hits on the spot and
  // sends nothing, so it serves a lone game only.
  if (game_is_networked()) {
    SpellRelease r;
    r.caster = caster->handle;
    r.spell = spell;
    r.target = target;
    r.has_pos = pos != nullptr;
    if (pos) r.pos = *pos;
    r.has_orient = orient != nullptr;
    if (orient) r.orient = *orient;
    r.item = item;
    r.source = source;
    r.release_pos = caster->pos;
    if (missile(spell) && !item) {
      // A missile leaves from where the cast effect holds it.
      matrix m;
      // release_pos already holds the caster's position and keeps it when no launch point was
      // recorded.
      spell_take_launch_point(running_cast_effect(caster, spell), &r.release_pos, &m);
    }
    r.outcome = spell_compute_outcome(caster, spell, target, item, source, 0.0f);
    // The outcome is worked out as 101, and its layout shows whether it has to go out as 103. The
    // change must come before release_to_peers so that both sides apply the same number.
    if (spell == 101 && r.outcome.layout() == OL_FIVE_STATUSES) r.spell = 103;
    release_to_peers(r);
    return;
  }
  // An item's charge casts as kind 5; the full-level, skill and special
  // kinds stay as given.
  const int kind = item && !one_of(source, {SS_WEAPON_SPECIAL, SS_ARMOUR_SPECIAL, SS_SKILL_CAST, SS_FULL})
                       ? SS_ITEM_CHARGE
                       : source;
  // No return here: spells 38 to 53 run on into the chain below, which only settles whether they
  // make a sound.
  if (charinfo_find_summoned_type(spell) >= 0) summon_creature(caster, pos ? *pos : caster->pos, spell);
  living_entity* t = living(target);
  // A hero's spells leave a line in the log, where a player's fight can be
  // followed without watching the picture.
  if (caster->type == OBJ_PLAYER)
    console_printf("%s releases %s%s%s\n", caster->get_name(), Spells[spell].name ? Spells[spell].name : "",
                   t ? " on " : "", t ? t->get_name() : "");
  // The raising spells bring the aimed-at body back where they aim.
  if (raises_aimed_body(spell) && t) {
    // Returns before the chain, so neither a hit nor a sound follows.
    summon_creature(caster, pos ? *pos : t->pos, spell, target);
    return;
  }
  const int c = caster->handle;
  auto hit = [&](living_entity* e, int s) { e->get_hit_by_spell(s, c, pos, orient, kind, item, 0.0f, true); };
  vector at = caster->pos;
  if (spell >= 104 && spell <= 107) {
    // Centred on the first hero.
    living_entity* list = entity_live_list();
    // If no such player is in the list, the caster's own position stays the centre.
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
      if (e->type == OBJ_PLAYER && e->character && e->character->kind == 0) {
        at = e->pos;
        break;
      }
  }
  bool sound = true;
  const int s = spell;
  if (one_of(s, {0, 1, 2, 6, 7, 8, 11, 13, 15, 16, 17, 19, 33, 34, 36, 37, 76, 80, 85, 86, 89, 90})) {
    if (!t) return;
    if (s == 17) fx_add_spell_hit_effect(s, c, target);
    hit(t, s);
    at = t->pos;
  } else if (s == 14) {
    hit(caster, s);
  } else if (s == 72) {
    if (!t) return;
    // One cast becomes three hits under other spell numbers, while the sound at the end is still
    // that of 72.
    for (int k : {7, 8, 67}) hit(t, k);
    at = t->pos;
  } else if (party_spell(s)) {
    for_party_of(caster, [&](living_entity* e) { hit(e, s); });
  } else if (one_of(s, {3, 5, 12, 84, 87, 101})) {
    if (!t) return;
    // Spells 3 and 5 wait 6250 ms, the others 1000. No outcome is attached, unlike in spell_hit.
    const int fx = timed_hit(s, c, target, s == 3 || s == 5 ? 6250 : 1000, t->pos, kind);
    if (game_effect* g = fx_get(fx); g && (s == 3 || s == 5)) g->orient = spell_aim_free_side(t, 4.5f);
    at = t->pos;
  } else if (s == 102) {
    timed_hit(s, c, -1, 3350, caster->pos, kind);
  } else if (one_of(s, {28, 79, 100})) {
    int32_t picked[4];
    spell_pick_random_targets(picked, caster, s);
    // Each pick keeps its time slot. If the second is not living, the others still strike at 0,
    // 1000 and 1500 ms.
    for (int k = 0; k < 4; k++)
      if (living_entity* e = living(picked[k])) {
        const int fx = delayed_hit(s, c, e->handle, 500 * k, e->pos, kind);
        if (game_effect* g = fx_get(fx)) g->orient = spell_aim_free_side(e, 4.24f);
      }
  } else if (one_of(s, {23, 30, 88})) {
    if (item && Spells[s].cast_effect) fx_attach_to_entity(Spells[s].cast_effect, c, -1, -1, false, true);
    // With no outcome to hand over, the effect has to carry the source kind and the item itself.
    if (game_effect* g = fx_get(fx_add_area_effect(hit_name(s), s, c, caster->pos, nullptr))) {
      g->source = kind;
      g->source_item = item;
    }
  } else if (missile(s)) {
    if (!t) return;
    if (kind == SS_WEAPON_SPECIAL || kind == SS_ARMOUR_SPECIAL) {
      hit(t, s);
    } else {
      // Starts 1.2 above the caster's position unless a recorded launch point overwrites it. An
      // item's charge does not look for one.
      vector from = caster->pos + vector{0, 1.2f, 0};
      matrix m;
      if (kind != SS_ITEM_CHARGE) spell_take_launch_point(running_cast_effect(caster, s), &from, &m);
      if (game_effect* g = fx_get(fx_add_homing_effect(hit_name(s), s, from, c, target))) {
        g->source = kind;
        g->source_item = item;
      }
    }
    at = t->pos;
  } else if (s == 29 || s == 31) {
    vector a, b;
    // The aim is the given position if there is one, then the target, then straight ahead of the
    // caster.
    spell_create_beam(s, caster, pos ? *pos : (t ? t->pos : caster->pos + caster->orient.forward), 0.0f, &a, &b);
    at = pos ? *pos : caster->pos;
  } else if (s == 35) {
    at = pos ? *pos : (t ? t->pos : caster->pos);
    spell_create_wall(caster, at, 0.0f, orient ? *orient : caster->orient);
  } else if (s == 54) {
    summon_end_current();
  } else if (s >= 104 && s <= 107) {
    const vector centre = at;
    living_entity* list = entity_live_list();
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
      // The limit is strict, so a creature exactly 100 away is spared. Players are reached only by
      // 105 and 107, at any distance, and not when they carry the summoned flag.
      const bool creature = (e->type == OBJ_CREATURE || e->type == OBJ_BOSS) && (e->pos - centre).length() < 100.0f;
      const bool member = (s == 105 || s == 107) && e->type == OBJ_PLAYER && !(e->state & ES_SUMMONED);
      if (creature || member) {
        if (s == 104) e->get_hit_by_spell(s, c, &centre, &caster->orient, kind, item, 0.0f, true);
        else hit(e, s);
      }
    }
  } else if (s >= 38 && s <= 53) {
    // 38 to 49 stay silent; 50 to 53 go on to play their sound.
    sound = s >= 50;
  } else if (one_of(s, {81, 82}) || (s >= 92 && s <= 99)) {
    sound = false;
  } else {
    sound = false;
  }
  if (sound) spell_play_sound(s, at);
}

// ---- specials of items and abilities ------------------------------------------------

namespace {

void release_special(living_entity* owner, living_entity* other, int s, int kind, const Item_info* item,
                     float damage) {
  if (s < 0 || s >= MAX_SPELLS || !other) return;
  // A beneficial special turns back on its owner, any other goes to the opponent. Both must exist
  // by now, and the callers have tested them.
  living_entity* on = (Spells[s].flags & SPELL_BENEFICIAL) ? owner : other;
  const vector place = on->pos + vector{0, 1.2f, 0};
  if (game_is_networked()) {
    SpellRelease r;
    r.caster = owner->handle;
    r.spell = s;
    r.target = on->handle;
    r.has_pos = true;
    r.pos = place;
    r.item = item;
    r.source = kind;
    r.release_pos = owner->pos;
    r.outcome = spell_compute_outcome(owner, s, on->handle, item, kind, damage);
    release_to_peers(r);
  } else if (Spells[s].flags & SPELL_HIT_ONLY) {
    // A spell flagged hit-only strikes directly and takes the damage of the blow with it. The way
    // through spell_cast has no such parameter.
    on->get_hit_by_spell(s, owner->handle, &place, &on->orient, kind, item, damage, false);
    spell_play_sound(s, place);
  } else {
    spell_cast(owner, s, on->handle, &place, &on->orient, item, kind);
  }
}

const Item_info* equipped(const living_entity* e, int slot) {
  const item_instance* it = e->equipment[slot];
  return it ? it->info : nullptr;
}

}  // namespace

// The character's own special and the weapon's are drawn separately, so one blow can set off both
// or neither. A special_spell of 65535 means the character has none. With a chance of 0.25, a draw
// of 0.2 sets the spell off.
void spell_apply_on_hit_spells(living_entity* attacker, living_entity* victim, float damage) {
  if (!attacker || !victim) return;
  if (const Character_info* c = attacker->character)
    if (c->special_spell != 65535 && frand() < c->special_chance)
      release_special(attacker, victim, c->special_spell, SS_TYPE_SPECIAL, nullptr, damage);
  const Item_info* w = equipped(attacker, EQ_WEAPON);
  if (w && w->type == ITEM_WEAPON && w->weapon.triggered && frand() < w->weapon.triggered->chance)
    release_special(attacker, victim, w->weapon.triggered->spell, SS_WEAPON_SPECIAL, w, damage);
}

// The mirror of the on-hit case: the struck one owns the spells and the attacker is the other
// party, so a beneficial spell lands on the victim.
void spell_apply_on_struck_spells(living_entity* victim, living_entity* attacker, float damage) {
  if (!victim || !attacker) return;
  if (const Character_info* c = victim->character)
    if (c->reflex_spell != 65535 && frand() < c->reflex_chance)
      release_special(victim, attacker, c->reflex_spell, SS_TYPE_REFLEX, nullptr, damage);
  // Each worn piece of armour in the slots before EQ_WEAPON2 draws for itself, so a single blow
  // can set off several.
  for (int slot = 0; slot < EQ_WEAPON2; slot++) {
    const Item_info* a = equipped(victim, slot);
    if (a && a->type == ITEM_ARMOR && a->armor.triggered && frand() < a->armor.triggered->chance)
      release_special(victim, attacker, a->armor.triggered->spell, SS_ARMOUR_SPECIAL, a, damage);
  }
}

// ---- RLS_SPL -------------------------------------------------------------------------

namespace {

// The words of outcome layouts that hold floats: a float that is not finite
// would poison hit points or strengths on the receiver.
bool outcome_floats_finite(const SpellOutcome& o) {
  // The word numbers must agree with those in layout_words. A layout missing from this switch
  // passes unchecked, so a new one that holds floats has to be added in both places.
  auto ok = [&o](int k) { return std::isfinite(o.f(k)); };
  switch (o.layout()) {
    case OL_HP: case OL_AMOUNT: return ok(1);
    case OL_STATUS: return ok(2);
    case OL_HP_AND_STATUS: return ok(1);
    case OL_HP_BOTH: return ok(1) && ok(2);
    case OL_MULTI_DAMAGE:
      for (int k = 7; k <= 12; k++)
        if (!ok(k)) return false;
      return true;
    case OL_MULTI_STATUS: return ok(8);
    case OL_FIVE_STATUSES:
      for (int k = 6; k <= 10; k++)
        if (!ok(k)) return false;
      return true;
    default: return true;
  }
}

// The outcome words a layout carries after its packed word, in wire order;
// the handle words are marked. Answers the count, -1 for no layout.
int layout_words(int layout, int words[12], bool handles[12]) {
  // The writer, the reader and the translation of handles all walk this list, which keeps the two
  // ends of the wire in step. Changing an order here changes the message. The arrays hold 12
  // entries, and OL_MULTI_DAMAGE fills them all.
  int n = 0;
  auto put = [&](int w, bool h) { words[n] = w, handles[n] = h, n++; };
  switch (layout) {
    case OL_HP: case OL_AMOUNT: case OL_AP_DRAIN: put(1, false); break;
    case OL_STATUS: case OL_HP_AND_STATUS: case OL_HP_BOTH: put(1, false), put(2, false); break;
    // Each handle is followed by its float, so the words go out as 1, 7, 2, 8 and on to 6, 12.
    case OL_MULTI_DAMAGE:
      for (int k = 0; k < 6; k++) put(1 + k, true), put(7 + k, false);
      break;
    case OL_MULTI_STATUS:
      for (int k = 0; k < 6; k++) put(1 + k, true);
      put(7, false), put(8, false);
      break;
    case OL_FIVE_STATUSES:
      for (int k = 0; k < 5; k++) put(1 + k, false), put(6 + k, false);
      break;
    case OL_TOOK_HOLD: case OUTCOME_EMPTY: break;
    default: return -1;
  }
  return n;
}

bool beam(int spell) { return spell == 29 || spell == 31; }

}  // namespace

// Writes 32-bit words and answers the size in bytes: 9 words, or 36 bytes, for an empty outcome
// with no position, and at most 27 words, or 108 bytes, for a beam with a position and 12 outcome
// words.
int rls_spl_write(const SpellRelease& r, RlsSplNetId net_id, uint8_t out[RLS_SPL_MAX_SIZE]) {
  uint8_t* p = out;
  // Negative handles go out as -1 without asking net_id; with no net_id the local handle is sent
  // as it is.
  auto id = [net_id](int32_t h) { return static_cast<uint32_t>(h < 0 ? -1 : net_id ? net_id(h) : h); };
  put32(p, id(r.caster));
  put32(p, static_cast<uint32_t>(r.spell));
  put32(p, id(r.target));
  if (r.has_pos) {
    // This word has three values: -1 for no position, 0 for a position, 1 for a position with an
    // orientation. The orientation itself is not sent; rls_spl_received takes it from the target
    // or the caster.
    put32(p, r.has_orient ? 1 : 0);
    for (int i = 0; i < 3; i++) putf(p, r.pos[i]);
  } else {
    put32(p, static_cast<uint32_t>(-1));
  }
  // The item travels as its index in Item_infos, so r.item has to point into that array or be
  // null.
  put32(p, static_cast<uint32_t>(r.item ? static_cast<int>(r.item - Item_infos) : -1));
  put32(p, static_cast<uint32_t>(r.source));
  if (beam(r.spell))
    for (int i = 0; i < 3; i++) putf(p, r.release_pos[i]);
  const SpellOutcome& o = r.outcome;
  const int layout = o.layout();
  put32(p, static_cast<uint32_t>(layout == OUTCOME_EMPTY ? -1 : layout));
  // The shift binds tighter than the mask, so this sends the 22 take-hold bits moved down to bit
  // 0.
  put32(p, o.w[0] >> 7 & 0x3FFFFFu);
  put32(p, static_cast<uint32_t>(o.category()));
  int words[12];
  bool handles[12];
  const int n = layout_words(layout, words, handles);
  for (int k = 0; k < n; k++) put32(p, handles[k] ? id(o.i(words[k])) : o.w[words[k]]);
  return static_cast<int>(p - out);
}

// Rebuilds the release in a local and copies it to out only at the end, so out is untouched after
// a failure. The ids stay net ids: handles and the orientation are left for rls_spl_received to
// fill in.
bool rls_spl_read(const uint8_t* payload, int size, RlsSpl* out) {
  if (!payload || size < RLS_SPL_MIN_SIZE || size > RLS_SPL_MAX_SIZE || size % 4 != 0) return false;
  const uint8_t* p = payload;
  const uint8_t* end = payload + size;
  // Counts in words. It has to be asked before each optional part, because get32 would read past
  // the end; the first four words rest on the minimum size alone.
  auto room = [&p, end](int words) { return end - p >= 4 * words; };
  RlsSpl m;
  SpellRelease& r = m.release;
  m.caster_net = static_cast<int32_t>(get32(p));
  r.spell = static_cast<int32_t>(get32(p));
  m.target_net = static_cast<int32_t>(get32(p));
  m.marker = static_cast<int32_t>(get32(p));
  if (r.spell < 0 || r.spell >= MAX_SPELLS || m.caster_net < -1 || m.target_net < -1 || m.marker < -1) return false;
  r.has_pos = m.marker >= 0;
  r.has_orient = m.marker > 0;
  if (r.has_pos) {
    if (!room(3)) return false;
    for (int i = 0; i < 3; i++) r.pos[i] = getf(p);
    if (!std::isfinite(r.pos.x) || !std::isfinite(r.pos.y) || !std::isfinite(r.pos.z)) return false;
  }
  // Item index and source, then three more floats for a beam, then kind, mask and category: 5
  // words, or 8 for a beam.
  if (!room(2 + (beam(r.spell) ? 3 : 0) + 3)) return false;
  m.item_index = static_cast<int32_t>(get32(p));
  const uint32_t source = get32(p);
  // The source is compared unsigned, so a negative value turns into a huge one and fails this
  // single test.
  if (m.item_index < -1 || m.item_index >= Num_item_infos || source > SS_WEAK) return false;
  r.source = static_cast<int32_t>(source);
  if (beam(r.spell)) {
    for (int i = 0; i < 3; i++) r.release_pos[i] = getf(p);
    if (!std::isfinite(r.release_pos.x) || !std::isfinite(r.release_pos.y) || !std::isfinite(r.release_pos.z))
      return false;
  }
  const int32_t kind = static_cast<int32_t>(get32(p));
  const uint32_t mask = get32(p), category = get32(p);
  if (kind < -1 || kind > OL_FIVE_STATUSES || mask > 0x3FFFFFu || category > 7) return false;
  const int layout = kind < 0 ? OUTCOME_EMPTY : kind;
  int words[12];
  bool handles[12];
  const int n = layout_words(layout, words, handles);
  // What remains must match the layout exactly; left-over words are refused just like missing
  // ones.
  if (n < 0 || end - p != 4 * n) return false;
  SpellOutcome& o = r.outcome;
  // Words the layout does not carry must read as zero, as nothing below fills them.
  for (uint32_t& w : o.w) w = 0;
  // Packs the first word again: layout from bit 1, mask from bit 7, category from bit 29. Layout
  // 2, mask 1 and category 3 give 4 + 128 + 0x60000000, that is 0x60000084.
  o.w[0] = static_cast<uint32_t>(layout) << 1 | mask << 7 | category << 29;
  for (int k = 0; k < n; k++) {
    o.w[words[k]] = get32(p);
    if (handles[k] && o.i(words[k]) < -1) return false;
  }
  if (!outcome_floats_finite(o)) return false;
  r.item = m.item_index >= 0 ? &Item_infos[m.item_index] : nullptr;
  *out = m;
  return true;
}

// Swaps net ids for local handles, adds what the wire leaves out and runs the release. An unknown
// caster or a named but unknown target drops the message. True means the message was taken,
// whatever spell_hit answered.
bool rls_spl_received(const uint8_t* payload, int size, living_entity* (*by_net_id)(int id)) {
  RlsSpl m;
  if (!rls_spl_read(payload, size, &m) || !by_net_id) return false;
  living_entity* caster = by_net_id(m.caster_net);
  if (!caster || !obj_is_living_entity(caster)) return false;
  living_entity* target = m.target_net >= 0 ? by_net_id(m.target_net) : nullptr;
  if (m.target_net >= 0 && !target) return false;
  SpellRelease& r = m.release;
  r.caster = caster->handle;
  r.target = target ? target->handle : -1;
  SpellOutcome& o = r.outcome;
  int words[12];
  bool handles[12];
  const int n = layout_words(o.layout(), words, handles);
  for (int k = 0; k < n; k++) {
    if (!handles[k] || o.i(words[k]) < 0) continue;
    const living_entity* e = by_net_id(o.i(words[k]));
    // One struck body that is unknown here becomes -1 and does not cost the others their hit.
    o.set_i(words[k], e ? e->handle : -1);
  }
  if (r.has_orient) r.orient = (target ? target : caster)->orient;
  // A beam's release_pos came with the message and must not be overwritten.
  if (!beam(r.spell)) {
    // Where the sender released it: the caster, or for a cast missile the
    // hand its cast effect holds it in (the cast runs here too).
    r.release_pos = caster->pos;
    matrix hand;
    if (missile(r.spell) && !r.item && r.source != SS_WEAPON_SPECIAL && r.source != SS_ARMOUR_SPECIAL)
      spell_take_launch_point(running_cast_effect(caster, r.spell), &r.release_pos, &hand);
  }
  // Goes to spell_hit and not to release_to_peers, so a received release is not sent on again.
  spell_hit(r);
  return true;
}
