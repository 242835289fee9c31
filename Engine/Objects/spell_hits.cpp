/*
 * Lands a spell on one living entity in two ways. apply_spell_effect carries out a record whose
 * dice were rolled beforehand: it picks status, sound and effect by spell number, then changes
 * points by the outcome's layout, the point amounts on the deciding machine alone.
 * get_hit_by_spell makes its own rolls: a switch by spell number sets dice, flinch and effect
 * flags, and a shared tail turns them into a point change, a knockdown and an effect. Compound
 * spells call it again for their parts. Both reach sound and AI through the Hooks table, whose
 * entries may be null.
 */
#include "Engine/Objects/spell_hits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/combat.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_pyrul.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/hook_tables.h"

namespace {

SpellHitHooks Hooks;
HOOK_TABLE(SpellHitHooks, Hooks);

// A game without a network counts as its own host, so code guarded by this runs there too.
bool deciding_machine() { return !game_is_networked() || multi_is_host(); }

// Spells for which apply_spell_effect does nothing. The range test also keeps numbers outside 0 to
// 103 away from the Spells lookup that follows the call.
bool without_action(int s) {
  if (s < 0 || s > 103) return true;
  for (int v : {3, 5, 9, 10, 18, 20, 27, 29, 31, 35})
    if (v == s) return true;
  // Together with the list above this lets through, from 60 on, 60 to 66, 76 to 79, 91 and 100 to
  // 103.
  return (s >= 38 && s <= 59) || (s >= 67 && s <= 75) || (s >= 80 && s <= 90) || (s >= 92 && s <= 99);
}

// Spells whose outcome carries a duration in word 1 and a strength in word 2.
// spell_compute_outcome fills those words from an equal list of its own, so a spell added to one
// list must be added to the other.
bool is_status_spell(int s) {
  for (int v : {2, 6, 7, 8, 11, 14, 16, 19, 21, 22, 34, 36, 37, 60, 61, 76})
    if (v == s) return true;
  return false;
}

}  // namespace

void spell_hits_set_hooks(const SpellHitHooks& hooks) { Hooks = hooks; }
const SpellHitHooks& spell_hits_hooks() { return Hooks; }

// Runs in three steps: the switch by spell settles statuses and how the hit looks, then sound and
// effect play, then the outcome's layout decides the point changes and the reaction. The flags set
// in the first step (hostile, show, at_place) steer the other two.
void living_entity::apply_spell_effect(const SpellHitRecord& r) {
  if ((state & ES_DOWN) || hp <= 0.0f) return;
  const int s = r.spell;
  if (without_action(s)) return;
  const SpellOutcome& o = r.outcome;
  const bool host = deciding_machine();
  // Bit 0 answers for records with one target. Records with several targets keep a bit per slot
  // and are searched for this entity's handle instead.
  const bool held = o.took_hold(0);
  const bool offensive = (Spells[s].flags & SPELL_OFFENSIVE) != 0;
  living_entity* caster = entity_from_handle(r.caster);
  auto points_by_spell = [&](float amount, int by) { change_hp_logged(amount, by, Spells[s].name); };
  bool sound = true, show = true, at_place = false, hostile = false;
  vector sound_at = pos;
  switch (s) {
    case 1:
      if (host && held) {
        // Word 2 is nonzero when the outcome was decided at level 100 or more, and is handed to
        // the cure as its second argument.
        for (int id : {0, 1, 3, 9, 10, 11, 12, 13, 16}) cure_status_effect(id, o.f(2) != 0.0f, false);
      }
      break;
    case 4:
      if (caster) sound_at = caster->pos;
      // The sound plays for the caster's own hit alone, so a release that reaches several entities
      // is heard once.
      sound = caster == this;
      break;
    case 23: {
      sound = false;
      for (int k = 0; k < 6; k++) {
        // The record lists up to six targets; this entity finds its own slot by handle and takes
        // the bit of the same number. Words 7 and 8 hold the duration and strength shared by all
        // slots.
        if (o.i(1 + k) != handle) continue;
        if (o.took_hold(k)) {
          if (host) apply_status_effect(STATUS_CURSE, o.i(7), 23, o.f(8), r.caster, false);
          hostile = true;
        } else {
          show = false;
        }
        break;
      }
      break;
    }
    case 24: case 25: case 26: case 32: case 77: case 78: case 91: at_place = r.has_pos && r.has_orient; break;
    case 28: case 30: case 79: case 100: sound = false; break;
    // Spell 33 counts as hostile when it took points or brought sleep: a loss of 0 with a sleep
    // duration above 0 still causes the reaction.
    case 33: hostile = held && (o.f(1) < 0.0f || o.i(2) > 0); break;
    case 103: {
      // Pairs of spell and status slot, in the order spell_compute_outcome writes them: pair k has
      // its duration in word 1 + k and its strength in word 6 + k. A duration of 0 means that this
      // status did not take.
      static const int subs[5][2] = {{61, STATUS_PARALYZE}, {7, STATUS_BLIND}, {60, STATUS_POISON},
                                     {8, STATUS_SILENCE}, {23, STATUS_CURSE}};
      for (int k = 0; k < 5; k++)
        if (o.i(1 + k) != 0) apply_status_effect(subs[k][1], o.i(1 + k), subs[k][0], o.f(6 + k), r.caster, false);
      break;
    }
    default:
      if (is_status_spell(s)) {
        if (held) {
          if (host) apply_status_effect(spell_status_slot(s), o.i(1), s, o.f(2), r.caster, false);
          // Spell 36 causes no reaction even if its flags call it offensive, and it shows no
          // effect when it did not take hold.
          hostile = offensive && s != 36;
        } else if (s == 36) {
          show = false;
        }
      }
      break;
  }
  if (sound && Hooks.play_sound) Hooks.play_sound(s, sound_at);
  const char* effect = Spells[s].hit_effect;
  if (show && effect) {
    // These two effects are created with both the caster's and the target's handle, so without a
    // living caster entry they fall through to the ordinary ways below.
    if ((s == 23 || s == 30) && caster) {
      fx_add_spell_hit_effect(s, r.caster, handle);
    } else if ((at_place || s == 26) && r.has_pos) {
      fx_add_effect(effect, r.pos, r.has_orient ? r.orient : orient, true);
    } else {
      fx_attach_to_entity(effect, handle, -1, -1, false, true);
    }
  }
  const int category = o.category();
  // Category 0 stands for no reaction, so each layout below may call this without testing it.
  auto react = [&] {
    if (category != 0) combat.react_to_hit(category);
  };
  switch (o.layout()) {
    case OL_HP:
      if (host) points_by_spell(o.f(1), r.caster);
      // Amounts are signed changes: a negative one is a loss and brings the reaction, a positive
      // one heals without it.
      if (o.f(1) < 0.0f) react();
      break;
    case OL_AMOUNT:
      // Mind drain takes action points on every path: the local hit takes
      // them too, so the outcome's amount is a loss here as well.
      if (host) change_ap(-o.f(1));
      if (o.f(1) > 0.0f) react();
      break;
    case OL_STATUS:
    case OL_MULTI_STATUS:
      if (hostile) react();
      break;
    case OL_MULTI_DAMAGE:
      for (int k = 0; k < 6; k++) {
        // A slot counts when both its handle and its bit match, and the search stops at the first
        // such slot, so one call applies one amount.
        if (o.i(1 + k) != handle || !o.took_hold(k)) continue;
        if (host) points_by_spell(o.f(7 + k), r.caster);
        if (o.f(7 + k) < 0.0f) react();
        break;
      }
      break;
    case OL_HP_AND_STATUS:
      if (!held) break;
      if (host) {
        points_by_spell(o.f(1), r.caster);
        if (o.i(2) > 0) apply_status_effect(STATUS_SLEEP, o.i(2), 33, 0.0f, r.caster, false);
      }
      if (hostile) react();
      break;
    // Word 1 is the target's change and word 2 the caster's own. The caster's loss is credited to
    // nobody (-1).
    case OL_HP_BOTH:
      if (host) {
        points_by_spell(o.f(1), r.caster);
        if (caster) caster->change_hp_logged(o.f(2), -1, Spells[s].name);
      }
      if (o.f(1) < 0.0f) react();
      break;
    case OL_TOOK_HOLD:
      // The counter stops at UINT16_MAX instead of wrapping to 0. It also rises at level 1, where
      // the level itself can sink no further.
      if (held && level_drains < UINT16_MAX) level_drains++;
      if (held && level > 1) {
        // The lower level's statistics set his points anew.
        const float before = hp;
        level--;
        compute_stats();
        log_hp_change(before, Spells[s].name);
      }
      break;
    case OL_AP_DRAIN:
      if (!held) break;
      if (host) {
        change_ap(-static_cast<float>(o.i(1)));
        // The target loses the whole drain but the caster gains at most 20: a drain of 35 takes 35
        // and gives 20.
        if (caster) caster->change_ap(static_cast<float>(o.i(1) < 20 ? o.i(1) : 20));
      }
      react();
      break;
    default: break;
  }
  // The AI hears of the caster after the points have changed, on the deciding machine alone, and
  // for offensive spells even when nothing took hold.
  if (host && offensive && caster && Hooks.consider_target) Hooks.consider_target(this, caster);
}

// ---- the local hit ---------------------------------------------------------------------

namespace {

// Spells that the default branch of get_hit_by_spell treats as statuses. Unlike is_status_spell it
// leaves out 11, 14 and 76, which have cases of their own there, and adds 23, 67, 80, 85, 86, 88,
// 89 and 90.
bool local_status_spell(int s) {
  for (int v : {2, 6, 7, 8, 16, 19, 21, 22, 23, 34, 36, 37, 60, 61, 67, 80, 85, 86, 88, 89, 90})
    if (v == s) return true;
  return false;
}

int kind_number(const living_entity* e) { return e && e->character ? e->character->kind : -1; }

}  // namespace

// Decides and applies a hit in one go. Cases that break go on to the shared tail, where count 0
// means no point change; spells 72 and 73 return before it. With named false the spell acts as
// part of another: statuses get source -1 and the preloaded effect is preferred.
void living_entity::get_hit_by_spell(int s, int caster_handle, const vector* at, const matrix* turn, int source,
                                     const Item_info* item, float amount, bool named) {
  if (s < 0 || s >= MAX_SPELLS || source < 0 || source > SS_WEAK) return;
  // Spells 3, 5 and 105 pass on a fallen entity because they are the ones that can raise it.
  if (((state & ES_DOWN) || hp <= 0.0f) && s != 3 && s != 5 && s != 105) return;
  if (Hooks.party_standing && !Hooks.party_standing()) return;
  if (boss_is_serpent_hit_rider(this)) return;
  // A boss keeps count of who turned spells on it.
  if (type == OBJ_BOSS) boss_record_damage(this, 0.0f, caster_handle, false);
  if (s == 72) {
    // Spell 72 is made of three others cast unnamed. Its one effect is shown afterwards if any of
    // the three statuses stands, even one that stood before the cast.
    for (int k : {7, 8, 67}) get_hit_by_spell(k, caster_handle, at, turn, source, item, amount, false);
    if (Spells[7].hit_effect &&
        (has_status_effect(0) || has_status_effect(1) || has_status_effect(9)))
      fx_attach_to_entity(Spells[7].hit_effect, handle, -1, -1, false, true);
    return;
  }
  living_entity* c = entity_from_handle(caster_handle);
  if (!c) return;
  const Spell_info& info = Spells[s];
  if ((info.flags & SPELL_OFFENSIVE) && type == OBJ_PLAYER && c->get_team() != 0 && combat_hooks().party_combat_ready)
    combat_hooks().party_combat_ready();
  // A distance of 0 in the table means no limit.
  if (info.distance > 0.0f && (c->pos - pos).length() > info.distance) return;
  int L = spell_effect_level(c, s, item, source);
  // A negative level means that the item has no triggered effect behind this source, so nothing is
  // cast.
  if (L < 0) return;
  float R = 0.0f, t = 0.0f;
  spell_hit_threshold(&R, &t, s, c, this, L, source);
  // A roll equal to the threshold fails with inclusive set and succeeds without it. No_resist
  // makes both succeed without drawing a number.
  auto holds = [&](bool inclusive) {
    if (No_resist) return true;
    const float u = frand();
    return inclusive ? !(u <= t) : !(u < t);
  };
  const int S = spell_status_slot(s);
  const int src = named ? s : -1;
  const char* effect = named ? info.hit_effect : (info.preloaded_hit_effect ? info.preloaded_hit_effect : info.hit_effect);
  const matrix& facing = turn ? *turn : orient;
  // The spell's hit effect at the place the spell lands; made or not.
  auto at_place = [&](const char* name) { return name && at ? fx_add_effect(name, *at, facing, true) : -1; };
  auto unnamed_note = [&] {
    if (!named) std::printf("Trying to get_hit_by_spell by an invalid method!!\n");
  };
  auto hit_by = [&](std::initializer_list<int> list) {
    for (int k : list) get_hit_by_spell(k, caster_handle, at, turn, source, item, amount, false);
  };
  // count and die go to spell_damage: a positive die heals, a negative one harms, and die 0 with a
  // positive count is a flat loss of count points.
  int count = 0, die = 0, flinch = 0;
  bool use_resistance = true, show = true, alert = false;
  float gain = 0.0f;
  bool gain_set = false;
  switch (s) {
    case 0: case 4: count = L, die = info.die; break;
    case 1:
      for (int id : {0, 1, 3, 9, 10, 11, 12, 13, 16}) cure_status_effect(id, L >= 100, false);
      break;
    case 3: case 5: case 105:
      if (s == 105 && type != OBJ_PLAYER) {
        // On anyone but a player, spell 105 harms: a caster of level 6 takes 42 points.
        count = 7 * c->level, flinch = 130;
        break;
      }
      show = false;
      resurrect();
      // Written after resurrect() so that these values stand: 5 gives full points, 3 gives one.
      // 105 gives twice the caster's level, but not less than resurrect() left nor more than the
      // maximum: level 12 with a maximum of 40 gives 24 if fewer were left.
      hp = s == 5 ? static_cast<float>(get_max_points(0))
                  : (s == 3 ? 1.0f : std::min(std::max(2.0f * c->level, hp), static_cast<float>(get_max_points(0))));
      break;
    case 11: case 14:
      show = false;
      apply_status_effect(S, spell_status_duration(s, L), src,
                          s == 11 && !game_is_networked() && L >= 50 ? 1.0f : 0.0f, caster_handle, false);
      break;
    case 13:
      if (holds(false)) {
        if (level_drains < UINT16_MAX) level_drains++;
        if (level > 1) {
          const float before = hp;
          level--;
          compute_stats();
          log_hp_change(before, Spells[s].name);
        }
      }
      break;
    case 15:
      alert = true, flinch = 130, die = -info.die;
      // The caster's stat adds dice to a direct cast alone: stat 0.5 at level 10 rolls 15 dice,
      // any other source 10.
      count = source == SS_CAST ? static_cast<int>((1.0f + c->get_stat(30)) * L) : L;
      break;
    case 17:
      alert = true, show = false;
      if (holds(false)) {
        const float have = ap > 0 ? static_cast<float>(ap) : 0.0f;
        // One time in twenty all action points go, else L percent of them, rounded: 40 points at
        // level 12 give 4.8 and so 5.
        float d = frand() < 0.05f ? have : std::floor(have * L * 0.01f + 0.5f);
        if (d < 0.0f) d = 0.0f;
        change_ap(-d);
        c->change_ap(d < 20.0f ? d : 20.0f);
        start_knockdown(130);
      }
      break;
    case 25: case 26: case 32: case 77: case 91: {
      alert = true, show = false, die = -info.die;
      count = L;
      if (source == SS_CAST && s == 25) count = static_cast<int>((1.0f + c->get_stat(32)) * L);
      if (source == SS_CAST && s == 32) count = static_cast<int>((1.0f + c->get_stat(33)) * L);
      combat.react_to_hit(2);
      unnamed_note();
      const int fx = at_place(effect);
      // Only a named cast turns the effect into a missile, and it needs both the effect and the
      // place; it starts with speed 0.
      if (named && s == 26 && fx >= 0 && at) spell_create_missile(c, fx, *at, 0.0f, facing);
      break;
    }
    case 12: case 84: case 87: case 101:
      alert = true, show = s == 101;
      // Leaving here keeps count at 0, so a boss or control-immune entity loses nothing, yet alert
      // still draws its attention to the caster.
      if (type == OBJ_BOSS || (state & ES_CONTROL_IMMUNE)) break;
      if (!holds(false)) {
        // A failed 101 turns into 103, cast at the caster's own level because the source becomes
        // SS_CAST and no item is passed.
        if (s == 101) get_hit_by_spell(103, caster_handle, nullptr, nullptr, SS_CAST, nullptr, 0.0f, false);
        break;
      }
      if (s == 84) show = true;
      // Rounded up so that the flat loss covers the last fraction: 37.2 points give a loss of 38.
      count = static_cast<int>(std::ceil(hp)), die = 0, use_resistance = false, flinch = 130;
      if (type != OBJ_PLAYER)
        for (int slot = 0; slot < EQ_WEAPON2; slot++)
          if (item_instance* it = entity_unequip_slot(this, slot, false)) item_free(it);
      break;
    case 24:
      alert = true, show = false;
      combat.react_to_hit(2);
      if (type == OBJ_BOSS || (state & ES_CONTROL_IMMUNE)) {
        count = L, die = -info.die;
        unnamed_note();
        at_place(effect);
        break;
      }
      use_resistance = false;
      at_place(effect);
      std::printf("jade dmg: %d\n", static_cast<int>(hp / 2.0f));
      // Half of the present points go at once, 90 becoming 45. count stays 0, so the tail takes
      // nothing more.
      change_hp_logged(-hp / 2.0f, caster_handle, Spells[s].name, 1, 0);
      break;
    case 56: case 78: {
      alert = true, show = false, count = 3, die = -info.die;
      combat.react_to_hit(2);
      const int fx = at_place(effect);
      if (named && fx >= 0 && at) spell_create_missile(c, fx, *at, 0.0f, facing);
      // An unnamed hit trips without an effect; a named one trips only when its effect was made.
      if (s == 78 && (!named || fx >= 0) && Hooks.trip) Hooks.trip(this, pyrul_spell_duration());
      break;
    }
    case 57:
      alert = true, show = false, count = 3, die = -info.die;
      combat.react_to_hit(2);
      break;
    case 58:
      show = false;
      if (holds(false) && Hooks.push) Hooks.push(this, c);
      break;
    case 59:
      show = false;
      if (holds(false) && Hooks.trip) Hooks.trip(this, 3000 + static_cast<int>(frand() * 4000.0f));
      break;
    case 73: {
      const int k = kind_number(c);
      // No take-hold roll here: the caster's kind picks the duration, and the return skips the
      // tail, so neither points nor the AI's attention change.
      apply_status_effect(STATUS_PARALYZE, k == 89 ? 3000 : k == 87 ? 8000 : 5000, 73, 0.0f, caster_handle, false);
      return;
    }
    case 76:
      show = false;
      if (holds(false)) apply_status_effect(STATUS_PARALYZE, 180000, src, 0.0f, -1, false);
      break;
    case 103: {
      show = false;
      static const int pairs[5][2] = {{61, 10}, {7, 0}, {60, 11}, {8, 1}, {23, 3}};
      for (const auto& p : pairs) {
        // Each of the five statuses rolls anew, but against the one threshold worked out for 103
        // itself.
        if ((info.flags & SPELL_OFFENSIVE) && !holds(true)) continue;
        if (spell_can_affect(this, p[0]) > 0.01f)
          apply_status_effect(p[1], spell_status_duration(p[0], L), named ? p[0] : -1,
                              spell_status_strength(p[1], L), caster_handle, false);
      }
      break;
    }
    case 106:
      hit_by({23, 7, 8, 60});
      // The loss is flat, ten points per caster level, and comes on top of whichever of the four
      // statuses took.
      count = 10 * c->level, die = 0, flinch = 130;
      show = has_status_effect(STATUS_CURSE) || has_status_effect(STATUS_BLIND) || has_status_effect(STATUS_SILENCE) ||
             has_status_effect(STATUS_POISON);
      break;
    case 107:
      if (type != OBJ_PLAYER) {
        count = 8 * c->level, die = 0, flinch = 130, show = false;
        break;
      }
      hit_by({22, 19, 2, 16});
      show = has_status_effect(2) || has_status_effect(4) || has_status_effect(5) || has_status_effect(6);
      break;
    case 28: case 30: case 79: case 100:
      alert = true, show = false, count = L, flinch = 130;
      die = kind_number(c) == 88 ? -10 : -info.die;
      break;
    case 33: count = L, die = -info.die; break;
    case 62:
      show = false;
      // A heal set directly, past spell_damage: an amount of 20 at level 4 gives 4 points.
      if (holds(false)) gain = amount * 0.05f * L, gain_set = true;
      break;
    case 63:
      show = false;
      if (holds(false)) change_ap(-(amount * 0.05f * L));
      break;
    case 64: case 65: case 66: show = false, count = L; break;
    case 68:
      show = false;
      if (holds(false)) change_ap(-static_cast<float>(L));
      break;
    case 102:
      alert = true, show = false;
      if (holds(false)) count = L, die = -info.die;
      break;
    case 104:
      alert = true, show = false, count = 20 * c->level, flinch = 130;
      at_place(info.hit_effect);
      break;
    default:
      if (local_status_spell(s)) {
        show = false;
        // Spell 23's effect is attached before the roll, so it appears whether or not the status
        // takes, and is turned to face the caster. The length test avoids a division by zero when
        // both stand on one spot.
        if (s == 23 && !(c->state & ES_OWN_MODEL)) {
          if (!named) std::printf("Preloaded curse\n");
          const int fx = fx_attach_to_entity(effect, handle, -1, -1, false, true);
          if (game_effect* g = fx_get(fx)) {
            const vector d = c->pos - pos;
            if (d.length() > 0.0f) g->orient = matrix::from_forward(d * (1.0f / d.length()));
          }
        }
        if ((info.flags & SPELL_OFFENSIVE) && !holds(true)) {
          // A failed roll still shows the effect, except for 23, which was handled above, for 36,
          // and for casters with ES_OWN_MODEL.
          if (effect && s != 23 && s != 36 && !(c->state & ES_OWN_MODEL)) fx_attach_to_entity(effect, handle, -1, -1, false, true);
          break;
        }
        int D = spell_status_duration(s, L);
        // Casters of these two kinds set the duration by their own level, not by L: level 5 gives
        // 15000 for kind 195 and 20000 for kind 182.
        if (kind_number(c) == 195) D = c->level * 3000;
        else if (kind_number(c) == 182) D = c->level * 4000;
        if (!(spell_can_affect(this, s) > 0.01f)) break;
        apply_status_effect(S, D, src, spell_status_strength(S, L), caster_handle, source == SS_FULL);
      }
      break;
  }
  // The change is negative for a loss. The flinch below needs a real loss, so a hit resisted down
  // to 0 does not knock the entity down.
  const float h = gain_set ? gain : spell_damage(this, s, count, die, use_resistance ? R : 0.0f);
  change_hp_logged(h, caster_handle, Spells[s].name);
  if (h < 0.0f && flinch) start_knockdown(flinch);
  if (show && effect) fx_attach_to_entity(effect, handle, -1, -1, false, true);
  if (s == 33) {
    // The damage has already landed; this second roll is against the resistance alone. With R at
    // 0.3, about three hits in ten bring a mere reaction, and the others bring sleep.
    if (!No_resist && frand() <= R) {
      combat.react_to_hit(2);
    } else {
      apply_status_effect(STATUS_SLEEP, spell_status_duration(33, L), src, 0.0f, caster_handle, false);
      start_knockdown(129);
    }
  }
  if (alert && Hooks.consider_target) Hooks.consider_target(this, c);
}
