// What a blow does: whether it lands or is parried or dodged, its damage
// through armour, chains, skills, resistances, position and curses, and
// how it shows (hit sounds, blood and sparks, splots on the ground).
#include <cmath>
#include <cstdio>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/item_paging.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_component.h"
#include "Engine/characterinfo/skills.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"

namespace {

float positive(float v) { return v > 0.0f ? v : 0.0f; }

// Null unless the slot holds an item of weapon type; compute_damage then falls back on the
// character's own damage.
const Item_info* weapon_of(const living_entity* e) {
  const item_instance* w = e->equipment[EQ_WEAPON];
  return w && w->info && w->info->type == ITEM_WEAPON ? w->info : nullptr;
}

int material_of(const item_instance* it) {
  return it && it->info ? it->info->default_material : -1;
}

const Material_info* material_info(int m) { return m >= 0 && m < NUM_MATERIALS ? &Materials[m] : nullptr; }

// Weapon blows whose chance comes from the weapon skill.
bool is_weapon_blow(int t) {
  return t == CS_DOUBLE || (t >= 56 && t <= 63) || (t >= 68 && t <= 70) || t == CS_MUG || t == CS_NONE;
}

// The five status changes of an aimed weapon blow.
float status_adjusted(float h, const living_entity* a, const living_entity* d) {
  // The steps run in this order because mixing factors and additions makes the order count: 0.8
  // for a blind striker is 0.24, timed effects on him make it 0.44, a faded defender halves it to
  // 0.22, and cripple on the striker leaves 0.02.
  if (a->has_status_effect(STATUS_BLIND)) h *= 0.3f;
  if (a->has_status_effect(STATUS_TIMED_FX)) h += 0.2f;
  if (d->has_status_effect(STATUS_TIMED_FX)) h += 0.1f;
  if (d->has_status_effect(STATUS_FADED)) h *= 0.5f;
  if (a->has_status_effect(STATUS_CRIPPLE)) h -= 0.2f;
  return positive(h);
}

// Levels are at least 1 wherever 1500 is divided by one.
int level_divisor(const living_entity* e) { return e->level < 1 ? 1 : e->level; }

float cap(float v, float c) { return v > c ? c : v; }

// In a networked game a creature's points are decided where it is driven:
// the host repeats a client's blow and tells everyone what it took, so a
// client that took them too would run a blow ahead of the others.
bool points_decided_here(const living_entity* e) {
  // True off the network and on the host; on a client, only for an entity it drives itself.
  return !(game_is_networked() && multi_is_client()) || multi_entity_is_local(e);
}

void attach(living_entity* v, const char* effect) {
  if (entity_effects().attach) entity_effects().attach(v, effect, -1);
}

void hud(const char* text) {
  if (combat_hooks().hud_message) combat_hooks().hud_message(text);
}

vector local_to_world(const vector& origin, const matrix& m, const vector& p) {
  return origin + m.right * p.x + m.up * p.y + m.forward * p.z;
}

// Shows an effect where the attacker's blow meets the body: false (and
// nothing shown) when there is no such point.
bool at_hit_point(living_entity* a, living_entity* v, const char* effect) {
  // The answer tells of the point, not of the effect: it is true even with no place hook set.
  vector at;
  if (living_entity::nearest_hit_point(a, v, &at) < 0) return false;
  if (entity_effects().place) entity_effects().place(effect, at);
  return true;
}

// A blow's points beside its own "hits" line (its splash on those around,
// what it drains from the striker or gives him back), logged as they move.
void points_by_blow(living_entity* e, float amount, const living_entity* striker, int attack) {
  const bool named = attack >= 0 && attack < NUM_SKILLS && Skills[attack].name;
  e->change_hp_logged(amount, striker->handle, named ? Skills[attack].name : "a blow");
}

}  // namespace

// ---- hit resolution --------------------------------------------------------------------

void combat_state::hit_chance(combat_state* atk, bool pre_roll) {
  // Runs on the defender: this is the one struck at, atk the striker. Parry P, dodge D and hit H
  // are weights, not chances, and their shares of the sum T decide. With H 0.6, P 0.2 and D 0.4, D
  // is halved to 0.2 and T is 1.0: a roll under 0.2 parries, under 0.4 dodges, and the rest lands.
  // The outcome goes to atk->hits, which process_hit reads.
  living_entity* a = atk->owner;
  living_entity* d = owner;
  atk->hits = 0;
  if (!pre_roll) last_variation = 0;
  float P = positive(d->get_stat(CS_PARRY));
  float D = positive(d->get_stat(CS_DODGE));
  float H = 0.0f;
  const int t = atk->attack_type;
  if (t >= 71 && t <= 78) {
    H = 1.0f, P = 0.0f, D = 0.0f;
  } else if (t == CS_COUNTER) {
    // H stays 0 as well, so T is 0, the division below is skipped, both shares remain 0 and a
    // counterattack lands on any roll.
    P = 0.0f, D = 0.0f;
  } else if (is_weapon_blow(t)) {
    H = status_adjusted(atk->get_weapon_skill(), a, d);
  } else if (t == 65) {
    H = a->get_stat(CS_ICE);
  } else if (t == 66) {
    H = a->get_stat(CS_FIRE);
  } else if (t == 67) {
    H = a->get_stat(CS_ENERGY);
  } else if (t == 80 || t == 81) {
    H = cap(status_adjusted(a->get_stat(t), a, d), 0.95f);
  } else if (t == CS_PUSH || t == CS_KICK || t == CS_TRIP || t == 82 || t == 83) {
    H = a->get_stat(t);
    P = 0.0f;
  } else if (t == CS_BACKSTAB) {
    // Only a target already in its combat state may dodge a backstab. The 1500 / level below is an
    // integer division: level 7 gives 214.
    if (d->ai.state != AI_STATE_COMBAT) D = 0.0f;
    P = 0.0f;
    H = cap(a->get_stat(CS_BACKSTAB) * static_cast<float>(1500 / level_divisor(d)), 0.95f);
  } else if (t >= 53 && t <= 55) {
    P = 0.0f, D = 0.0f;
    H = cap(a->get_stat(t) * static_cast<float>(1500 / level_divisor(d)), 0.95f);
  }
  H = positive(H);
  if (pre_roll) P = 0.0f;
  // A slowed or busy defender loses 0.2 before the halving: 0.5 becomes 0.3, then 0.15.
  if (d->has_status_effect(STATUS_SLOW) || ai_is_busy(&d->ai)) D = positive(D - 0.2f);
  D *= 0.5f;
  if (d->move_blend > 0.5f) D = 0.0f;
  const float T = H + D + P;
  float Sp = 0.0f, Sd = 0.0f;
  if (T > 0.0f) {
    Sp = P / T;
    Sd = D / T;
  }
  float r = frand();
  if (Super_power && a->type == OBJ_PLAYER) r = 1.0f;
  // A real roll changes the defender: it plays his parry or dodge, or marks him struck. A pre-roll
  // just counts hits and leaves his phase and moves alone.
  if (!pre_roll) {
    if (r < Sp) play_parry(atk);
    else if (r < Sp + Sd) play_dodge();
    else {
      phase = CP_STRUCK;
      atk->hits++;
    }
  } else if (t == CS_BACKSTAB ? r < H : r >= Sd) {
    // A pre-rolled backstab compares the roll with H itself, not with its share of T. Other blows
    // land unless the roll falls in the dodge share, P being 0 here.
    atk->hits++;
  }
  // The second blow of a double rolls by itself against the same shares. If the first was parried
  // or dodged and this one lands, struck replaces the defence and its move is dropped; hits is
  // then 1, and process_hit deals the extra damage only above 1.
  if (t == CS_DOUBLE) {
    const float r2 = frand();
    if (Sp + Sd <= r2) {
      if (!pre_roll) {
        phase = CP_STRUCK;
        defence_move = nullptr;
      }
      atk->hits++;
    }
  }
}

// ---- damage ----------------------------------------------------------------------------

float combat_state::get_armor_rating() const {
  // Worn armour replaces the natural rating of stat 1 instead of adding to it, and one piece is
  // enough for that. Pieces of 0.2 and 0.3 at multiplier 1 on a level 10 wearer give 0.6, of which
  // compute_damage makes an absorbed share of 0.3.
  static const int armour_slots[] = {EQ_HANDS, EQ_FEET, EQ_SHIELD, EQ_TORSO, EQ_LEGS};
  float sum = 0.0f;
  bool worn = false;
  for (int s : armour_slots) {
    const item_instance* it = owner->equipment[s];
    if (!it || !it->info || it->info->type != ITEM_ARMOR) continue;
    worn = true;
    const Material_info* m = material_info(it->info->default_material);
    sum += (m ? m->protection_multiplier : 1.0f) * it->info->armor.protection;
  }
  float rating = worn ? sum : positive(owner->get_stat(1));
  rating += 0.01f * owner->level;
  if (owner->has_status_effect(STATUS_BLESS)) rating += owner->get_status_effect_strength(STATUS_BLESS);
  return rating;
}

// Height gives 0.25 either way, with a margin of 0.25 in y where neither side gains. A downed
// victim adds 0.5 and returns at once, so the 0.15 for a blow from behind does not stack with it.
// The result runs from -0.25 to 0.75.
float combat_position_bonus(const living_entity* a, const living_entity* v) {
  float p = 0.0f;
  if (a->pos.y > v->pos.y + 0.25f) p = 0.25f;
  else if (a->pos.y < v->pos.y - 0.25f) p = -0.25f;
  if (ai_is_in_state(&v->ai, AI_STATE_DISABLED, AI_SUB_DOWN)) return p + 0.5f;
  // u points from striker to victim: where it agrees with the victim's facing, the striker is
  // behind him. The length test keeps two entities at one spot from dividing by zero.
  vector u = v->pos - a->pos;
  const float len = u.length();
  if (len > 0.0f && vector::dot(u * (1.0f / len), v->orient.forward) >= 0.0f) p += 0.15f;
  return p;
}

// Not a plain query: besides rolling the amount it can move action points and gold, hurt those
// around and change position_bonus, so each call counts as a blow struck. The order is base
// damage, armour and chain, the skill's own rule, resistances, position, curse, critical, then
// rounding down.
float combat_state::compute_damage() {
  living_entity* A = owner;
  living_entity* V = get_target();
  if (!V) return 0.0f;
  // A quarter of the blows at a faded target end here, before any of the side effects.
  if (V->has_status_effect(STATUS_FADED) && frand() < 0.25f) return 0.0f;
  // A rating of 1.5 reaches the cap, so at least a quarter of a blow gets past armour.
  const float absorb = cap(0.5f * V->combat.get_armor_rating(), 0.75f);
  const int t = attack_type;
  int t1 = -1, t2 = -1;
  float B = 0.0f;
  if (t == CS_COUNTER || t == CS_DOUBLE || t == CS_BACKSTAB || (t >= 53 && t <= 63) || (t >= 65 && t <= 71) ||
      t == CS_MUG || t == CS_NONE) {
    const Item_info* w = weapon_of(A);
    float d, m;
    if (w && !(A->character->flags & CIF_USE_MONSTER_DAMAGE)) {
      d = w->weapon.damage;
      t1 = w->weapon.damage_type;
      t2 = w->weapon.elemental_damage;
      const Material_info* mi = material_info(w->default_material);
      m = mi ? mi->damage_modifier : 0.0f;
    } else {
      d = A->character->damage;
      t1 = A->character->kind == 176 ? 4 : 6;
      m = 0.0f;
    }
    float dd = d * 0.1f;
    if (A->has_status_effect(STATUS_POWER)) dd *= 2.0f;
    // Damage 20 with no material bonus at level 4 gives (0 + 2) * (2 + 1) = 6. The spread below is
    // 30 percent either way, 4.2 to 7.8. Four active members shift it by 0.24 of the base: up for
    // creatures, down for a player character, whose range becomes 2.76 to 6.36.
    const float B0 = (m + dd) * (0.5f * A->level + 1.0f);
    const int active = combat_hooks().party_count_active ? combat_hooks().party_count_active() : 0;
    float s = active < 3 ? 0.0f : active == 3 ? 0.2f : active == 4 ? 0.4f : 0.6f;
    if (A->type == OBJ_PLAYER) s = -s;
    B = ((frand() - 0.5f) + s) * B0 * 0.6f + B0;
    if (A->character->kind == 145) B *= 2.0f;
    if (t == CS_BACKSTAB) {
      if (A->type == OBJ_BOSS || (A->state & ES_CONTROL_IMMUNE)) B *= 2.0f;
      else {
        // A skill of 0.1 gives a factor of 2.2, which ends as 5.5 against an unaware target and
        // 1.1 against any other.
        B *= positive(A->get_stat(CS_BACKSTAB)) * 10.0f + 1.2f;
        B *= unaware ? 2.5f : 0.5f;
      }
    } else if (t >= 53 && t <= 55) {
      B *= 0.5f;
    } else if (t == 61) {
      B *= 0.7f;
    }
  } else if (t == CS_PUSH) {
    // A push has no base damage; B stays 0 and only this counter, which clear_chain zeroes, moves
    // on.
    gentle_steps += 2;
  } else if (t == CS_KICK) {
    B = A->level * 4.0f;
    t1 = 6;
  } else if (t == 80) {
    B = A->level * 10.0f;
  } else if (t == 83) {
    B = A->level * 8.0f;
  }
  // With chain_count 3 and 0.3 absorbed, 10 becomes 0.7 * 10 * 1.3 = 9.1.
  float B1 = (1.0f - absorb) * B * (0.1f * chain_count + 1.0f);
  switch (t) {
    case 56: case 57: case 58: B1 *= 0.3f; break;
    // Grows as the striker weakens: 0.3 of the blow at full hit points, 0.8 at half, close to 1.3
    // near death.
    case 59: B1 *= 1.3f - A->hp / static_cast<float>(A->get_max_points(0)); break;
    case 60: {
      // No action points to speak of: the burst has nothing to draw on.
      const int max_ap = A->get_max_points(1);
      B1 *= max_ap > 0 ? static_cast<float>(A->ap) / max_ap : 0.0f;
      break;
    }
    // The striker regains the halved amount as it stands here, before resistances, position and
    // criticals change the blow.
    case 62: B1 *= 0.5f; points_by_blow(A, B1, A, t); break;
    case 63:
      // A tenth of B1 moves as action points: 50 takes 5 from the victim and gives the striker 5.
      // B1 is then cleared, so the blow carries no damage of its own.
      if (points_decided_here(V)) V->change_ap(-0.1f * B1);
      A->change_ap(0.1f * B1);
      B1 = 0.0f;
      break;
    // The shot's own element replaces whatever the weapon carries; the weapon's plain damage type
    // in t1 still counts.
    case 65: t2 = 1; break;
    case 66: t2 = 0; break;
    case 67: t2 = 2; break;
    // The striker pays two thirds of the doubled blow: 30 becomes 60 and costs him 40.
    case 68: B1 *= 2.0f; points_by_blow(A, -B1 * 2.0f / 3.0f, A, t); break;
    case 69:
      if (points_decided_here(V)) V->change_ap(-0.25f * B1);
      B1 = 0.0f;
      break;
    case 70: B1 *= 0.15f; break;
    case 71:
    case 72: {
      // A target that is no player character is in this list like the others within 5 units, so B1
      // is cleared after the loop to keep one sweep from hurting it twice.
      living_entity* list = entity_live_list();
      for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
        if (e == A || e->type == OBJ_PLAYER) continue;
        if ((e->pos - A->pos).length_squared() >= 25.0f) continue;
        if (t == 72) {
          if (combat_hooks().hit_by_spell) combat_hooks().hit_by_spell(e, 59, A, 6);
        } else if (points_decided_here(e)) {
          points_by_blow(e, -0.75f * B1, A, t);
        }
      }
      B1 = 0.0f;
      break;
    }
    case 73: case 74: case 75:
      if (combat_hooks().hit_by_spell) combat_hooks().hit_by_spell(A, t == 73 ? 0 : t == 74 ? 19 : 16, A, 6);
      break;
    case 76: case 77: case 78:
      if (combat_hooks().cast_on_self) combat_hooks().cast_on_self(A, t == 76 ? 21 : t == 77 ? 4 : 22);
      break;
    case CS_MUG: {
      B1 *= 0.5f;
      // The purse is the thief's party's, on the machine that drives him:
      // a machine repeating another's blow takes nothing into its own.
      if (!multi_entity_is_local(A)) break;
      // The gold is the halved blow cut to a whole number, 20.5 giving 20; the damage still goes
      // on to the victim.
      const int gold = static_cast<int>(B1);
      if (combat_hooks().party_add_gold) combat_hooks().party_add_gold(gold);
      char text[64];
      snprintf(text, sizeof text, "Stole %d gold!", gold);
      hud(text);
      break;
    }
    default: break;
  }
  const float f1 = 1.0f - (t1 >= 0 ? V->get_resistance(t1) : 0.0f);
  const float f2 = 1.0f - (t2 >= 0 ? V->get_resistance(t2) : 0.0f);
  // A resistance above 1 turns its factor negative. Such a factor is used alone, because two of
  // them multiplied would come out positive: 1.5 and 1.5 give -0.5, not 0.25.
  const float f = f1 < 0.0f ? f1 : f2 < 0.0f ? f2 : f1 * f2;
  const float B2 = f * B1;
  // Kept in the field because process_hit reads it after the call to run the bonus timer.
  position_bonus = combat_position_bonus(A, V);
  float B3 = B2 * (1.0f + position_bonus);
  if (V->has_status_effect(STATUS_CURSE)) B3 *= 1.0f + V->get_status_effect_strength(STATUS_CURSE);
  const float crit = A->get_stat(CS_CRITICAL);
  if (crit > 0.0f && crit > frand()) B3 *= 2.0f;
  if (Super_power && A->type == OBJ_PLAYER) B3 = 200.0f;
  return std::floor(B3);
}

// ---- applying the blows ----------------------------------------------------------------

void combat_state::process_hit(bool react) {
  // Runs on the striker, once hit_chance on the target has set hits; with none there is nothing to
  // do.
  if (hits <= 0) return;
  living_entity* A = owner;
  living_entity* V = get_target();
  if (!V) return;
  // Two blows may land in one frame: the one after the killing blow strikes
  // a creature already dead, and would log a second killing blow.
  if (V->state & ES_DEAD) return;
  // A boss brought to 0 fights on through his level's scene only so that a
  // swing he was in can end: a blow of his from there would strike heroes
  // the player cannot reach while the scene plays.
  if (A->hp <= 0.0f && A->type != OBJ_PLAYER) return;
  const CombatHooks& h = combat_hooks();
  const int location = A->current_move ? A->current_move->location : 0;
  float D;
  // A client rolls its own amount to show the blow but takes no hit points for it here. When that
  // roll would kill, it shows nothing at all and leaves the death to the host.
  if (game_is_networked() && multi_is_client()) {
    D = compute_damage();
    if (V->hp - D <= 0.0f) return;
  } else {
    D = compute_damage();
    // A blow of a skill says which, so a chosen attack style can be seen landing.
    const bool skilled = attack_type != CS_NONE && attack_type >= 0 && attack_type < NUM_SKILLS;
    console_printf("%s hits %s for %.0f, %.0f left%s%s\n", A->get_name(), V->get_name(), D, V->hp - D,
                   skilled ? " with " : "", skilled ? Skills[attack_type].name : "");
    // A blow with a bonus restarts the timer at 2; one without it leaves a running timer alone.
    if (A->position_bonus_timer <= 0.0f || position_bonus != 0.0f) A->position_bonus_timer = 2.0f;
    if (h.struck_specials) h.struck_specials(V, A, D);
    // A false answer or a disabled victim ends the blow with its blood on the ground: no second
    // blow, hit sound or reaction follows.
    if (!V->change_hp(-D, A->handle, 1, 0) || V->ai.state == AI_STATE_DISABLED) {
      spill_blood(D);
      return;
    }
    if (h.hit_specials) h.hit_specials(A, V, D);
    if (hits > 1 && attack_type == CS_DOUBLE) {
      // The second blow is rolled afresh, with its own spread and critical, and scaled by the
      // skill: 0.5 makes it half a blow.
      const float D2 = compute_damage() * positive(A->get_stat(CS_DOUBLE));
      if (h.struck_specials) h.struck_specials(V, A, D2);
      if (!V->change_hp(-D2, A->handle, 1, 0) || V->ai.state == AI_STATE_DISABLED) {
        spill_blood(D);
        return;
      }
      if (h.hit_specials) h.hit_specials(A, V, D2);
    }
  }
  spill_blood(D);
  auto reacts = [&] {
    if (react) V->combat.play_reaction_checked(location);
  };
  auto standard = [&] {
    combat_play_hit_sound(A, V);
    combat_spawn_blood(A, V);
    reacts();
  };
  // With no member selected the status is not rolled; the hit itself shows either way.
  auto aimed = [&](int status, const char* effect) {
    standard();
    living_entity* hero = entity_game().selected ? entity_game().selected() : nullptr;
    if (hero && frand() < hero->get_stat(CS_AIMED)) {
      V->apply_status_effect(status, 15000, -1, 0.0f, A->handle, false);
      attach(V, effect);
    }
  };
  switch (attack_type) {
    case CS_COUNTER: case CS_DOUBLE: case 61: case 71: case CS_NONE: standard(); break;
    case CS_BACKSTAB:
      if (h.game_sound) h.game_sound(7, V->pos);
      for (int i = 0; i < 3; i++) combat_spawn_blood(A, V);
      reacts();
      break;
    case 59: case 62: case 68: standard(); attach(V, "generichit01.vfx"); break;
    case 60: case 63: case 69: standard(); attach(V, "generichit03.vfx"); break;
    // The flinch hangs on the effect finding its point: when the victim has no bones or the
    // striker no playing move, there is neither.
    case 65: case 66: case 67:
      combat_play_hit_sound(A, V);
      combat_spawn_blood(A, V);
      if (at_hit_point(A, V, attack_type == 65   ? "spell-icicle-target.vfx"
                             : attack_type == 66 ? "firearrow-target.vfx"
                                                 : "generichit03.vfx"))
        reacts();
      break;
    case 70:
      standard();
      V->apply_status_effect(STATUS_SILENCE, 15000, -1, 0.0f, A->handle, false);
      attach(V, "generichit05.vfx");
      break;
    // The two numbers of a pair share a status but not their odds: 53 to 55 keep half the base
    // damage and roll by the target's level, 56 to 58 keep 0.3 and roll by weapon skill.
    case 53: case 56: aimed(STATUS_BLIND, "generichit04.vfx"); break;
    case 54: case 57: aimed(STATUS_CRIPPLE, "generichit03.vfx"); break;
    case 55: case 58: aimed(STATUS_SLOW, "generichit05.vfx"); break;
    // A push and 82 act even when react is false; a kick shoves only when it is true.
    case CS_PUSH: V->combat.play_reaction_checked(location); break;
    case CS_KICK:
      if (react && h.push) h.push(V, A);
      break;
    case 82:
      if (h.push) h.push(V, A);
      break;
    case CS_TRIP: case 81:
      // From 3 to 7 seconds: a roll of 0.5 gives 5000.
      if (h.trip) h.trip(V, 3000 + static_cast<int>(frand() * 4000.0f));
      break;
    default: break;
  }
}

// ---- presentation ----------------------------------------------------------------------


bool living_entity::weapon_point(const char* point, vector* at) const {
  // Starts from the hand bone, or the middle of the body without one, and adds the weapon's named
  // point. False comes only from item_model_point answering 0, and by then at is already written,
  // so the answer must be checked. A negative answer keeps the hand's position.
  const int hand = character ? character->prop_tag_bones[0] : -1;
  matrix hand_orient = identity_matrix;
  if (hand >= 0 && instance) {
    *at = local_to_world(pos + offset, orient, instance->bone_position(hand));
    hand_orient = instance->bone_orientation(hand);
  } else {
    *at = pos + offset + orient.up * (0.5f * get_height());
  }
  const item_instance* weapon = equipment[EQ_WEAPON];
  if (!weapon || !weapon->info || !point || !point[0]) return true;
  vector p;
  matrix o;
  const int found = item_model_point(*weapon->info, point, &p, &o);
  if (found == 0) return false;
  if (found > 0) {
    // Two turns: the hand bone takes the weapon's point into the model's space, then the entity's
    // orientation takes it into the world.
    const vector in_model = hand_orient.right * p.x + hand_orient.up * p.y + hand_orient.forward * p.z;
    *at = *at + orient.right * in_model.x + orient.up * in_model.y + orient.forward * in_model.z;
  }
  return true;
}

// Answers the index of the victim's bone nearest to the striker's contact point, or -1. The
// contact point is named by the playing move, so there has to be one. Squared distances are enough
// for comparing. The point is written only when a nearer bone is found, so on -1 it keeps its old
// value.
int living_entity::nearest_hit_point(const living_entity* a, const living_entity* v, vector* at) {
  if (!a || !v || a->current_move_id < 0 || !a->current_move) return -1;
  if (!v->instance || v->instance->bone_count() <= 0) return -1;
  vector from;
  if (!a->weapon_point(a->current_move->contact_tag, &from)) return -1;
  int best = -1;
  float best_d2 = 1e7f;
  const int n = v->instance->bone_count();
  for (int i = 0; i < n; i++) {
    const vector p = local_to_world(v->pos + v->offset, v->orient, v->instance->bone_position(i));
    const float d2 = (p - from).length_squared();
    if (d2 < best_d2) best_d2 = d2, best = i, *at = p;
  }
  return best;
}

void combat_spawn_blood(living_entity* a, living_entity* v) {
  const int skin = v->character ? v->character->skin_material : 0;
  if (!((skin >= 1 && skin <= 3) || (skin >= 9 && skin <= 16))) return;
  // Material 2 and the rest of the range from 10 up pass the test above but show nothing.
  if (skin == 1) at_hit_point(a, v, "blood.vfx");
  else if (skin == 3 || skin == 9) at_hit_point(a, v, "sparkhit01.vfx");
}

void combat_spark_on_parry(living_entity* a, living_entity* v) {
  // Four calls in five go on, and then a's weapon must be of material 10 to 16 to give a spark.
  if (!(frand() <= 0.8f)) return;
  const int m = material_of(a->equipment[EQ_WEAPON]);
  if (m >= 10 && m <= 16) at_hit_point(a, v, "sparkhit01.vfx");
}

void combat_play_hit_sound(living_entity* a, living_entity* v) {
  if (!combat_hooks().hit_sound) return;
  // An empty weapon or torso slot sounds as the bare skin material.
  const int am = a->equipment[EQ_WEAPON] ? material_of(a->equipment[EQ_WEAPON]) : a->character->skin_material;
  const int vm = v->equipment[EQ_TORSO] ? material_of(v->equipment[EQ_TORSO]) : v->character->skin_material;
  combat_hooks().hit_sound(am, vm, v->pos);
}

void combat_state::spill_blood(float d) {
  living_entity* v = get_target();
  if (!v || !v->character) return;
  const int skin = v->character->skin_material;
  if (skin != 1 && skin != 2) return;
  const CombatHooks& h = combat_hooks();
  if (!h.decal) return;
  int r = 255, g = 255, b = 255;
  if (entity_world().light_at) entity_world().light_at(v->pos, &r, &g, &b);
  // The light's three channels are averaged into one grey level; without a light hook it stays at
  // 255.
  const uint8_t tint = static_cast<uint8_t>((r + g + b) / 3);
  enum { SMALL, MEDIUM, LARGE };
  int sizes[3], n = 0;
  // A small target gets one splot sized by the damage, a larger one a splot for each size reached.
  // Damage of 10 leaves one medium splot for the first, a medium and a small for the second.
  if (v->size_class() <= 1) {
    sizes[n++] = d > 15.0f ? LARGE : d <= 5.0f ? SMALL : MEDIUM;
  } else {
    // Each threshold a blow passes adds its splot: up to three.
    if (d > 15.0f) sizes[n++] = LARGE;
    if (d > 5.0f) sizes[n++] = MEDIUM;
    sizes[n++] = SMALL;
  }
  static const char* const bitmaps[3] = {"BloodSplot-small02.tga", "BloodSplot-med02.tga", "BloodSplot-large02.tga"};
  static const float extents[3] = {0.2f, 0.3f, 0.45f};
  const float radius = v->get_radius();
  for (int i = 0; i < n; i++) {
    // Splots fall on a circle of the victim's radius around his position, not under his centre.
    const float angle = frand() * 6.2831853f;
    const vector at = v->pos + vector(std::cos(angle) * radius, 0.0f, std::sin(angle) * radius);
    vector dir;
    // A nearly zero vector gives no usable direction, so it is drawn again.
    do {
      dir = vector(frand() - 0.5f, 0.0f, frand() - 0.5f);
    } while (dir.length() < 0.03f);
    h.decal(bitmaps[sizes[i]], at, dir, radius * extents[sizes[i]], tint);
  }
}
