// Hit points, action points, death with its shared experience and loot,
// resurrection, levels and ring experience, and the spell cooldowns.
#include "Engine/Objects/entity_death.h"

#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Engine/Objects/containers.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"
#include "quarn/os/hook_tables.h"

// A row gives the ring's item name, its named counter, the announcement and whether the party must
// hold the ring to get it. The null message in the first row keeps that ring silent while its
// counter still grows.
const RingRow Rings[NUM_RINGS] = {
    {"Ring of Darkness", "dark_ring_xp", nullptr, false},
    {"Ring of Light", "light_ring_xp", "Ruvizo acquired Summon Wraith!", false},
    {"Ring of Fire", "fire_ring_xp", "Ruvizo acquired Summon Blood Elemental!", false},
    {"Ring of Stone", "stone_ring_xp", "Ruvizo acquired Summon Blade of Zhorek!", false},
    {"Ring of Water", "water_ring_xp", "Ruvizo acquired Summon Dragon of Water!", true},
    {"Ring of Four Winds", "wind_ring_xp", "Ruvizo acquired Summon Dragon of Four Winds!", true},
    {"Ring of Forest", "forest_ring_xp", "Ruvizo acquired Summon Dragon of Forest!", true},
    {"Ring of Jade", "jade_ring_xp", "Ruvizo acquired Summon Jade Dragon!", true},
};

namespace {

DeathHooks Hooks;
HOOK_TABLE(DeathHooks, Hooks);

constexpr int kDefaultDeathMove = 34;

void hud(const char* text) {
  if (Hooks.hud_message) Hooks.hud_message(text);
  else console_printf("%s\n", text);
}

// Both tests are false in single player, so !is_client() covers single player and host alike.
bool is_client() { return game_is_networked() && multi_is_client(); }
bool is_host() { return game_is_networked() && multi_is_host(); }
bool max_skills() { return Hooks.max_skills ? Hooks.max_skills() : Hooks.max_skills_default; }

const RingRow* ring_row(const char* item) {
  for (const RingRow& r : Rings) {
    if (item && strcasecmp(r.item, item) == 0) return &r;
  }
  return nullptr;
}

// Whether an item's name, as shown before it is identified (the text before
// a '#'), is `shown`: the scout's katana is named as a player first sees it,
// whatever the items table calls it once identified.
bool unidentified_name_is(const char* name, const char* shown) {
  // Comparing lengths first stops a mere prefix from matching: the shown name "Worn Katana" needs
  // exactly 11 characters before the '#', or before the end when there is none.
  const char* hash = std::strchr(name, '#');
  const size_t len = hash ? static_cast<size_t>(hash - name) : std::strlen(name);
  return len == std::strlen(shown) && strncasecmp(name, shown, len) == 0;
}

item_instance* item_create_by_unidentified_name(const char* shown) {
  // The first match in table order wins; null when nothing matches, which put() in drop_loot
  // accepts.
  for (int i = 0; i < Num_item_infos; i++)
    if (Item_infos[i].name && unidentified_name_is(Item_infos[i].name, shown)) return item_create(i);
  return nullptr;
}

int named_get(const char* name) { return Hooks.named_int_get ? Hooks.named_int_get(name) : 0; }

// The entity is compared with the whole name, including any '#' part, ignoring case.
struct UniqueDrop {
  const char* entity;
  const char* item;
};
const UniqueDrop Unique_drops[] = {
    {"Slave Driver#$key", "Slave Pit Key"}, {"Mortankas", "Parchment#Tome Page 8"},
    {"Azha the Archlich", "Azha's Femur"},   {"Lord Korel", "Jarl's Sword"},
    {"Zane", "Zane's Bow"},                  {"Cerval", "Silk Garments"},
    {"Haenul", "Eraekor Gemstone"},          {"Guardian of the Shrine", "Ring of Forest"},
};

}  // namespace

void death_set_hooks(const DeathHooks& hooks) { Hooks = hooks; }
const DeathHooks& death_hooks() { return Hooks; }

// ---- hit points and action points ------------------------------------------------------

bool living_entity::change_hp(float amount, int attacker, int arg, int) {
  // The result tells whether the entity lives on: false if it was already down or if kill() marks
  // it dead here.
  if (state & ES_DOWN) return false;
  if (type == OBJ_NEUTRAL) return true;
  if (game_is_networked() && type == OBJ_PLAYER) return true;
  const living_entity* a = entity_from_handle(attacker);
  // Rewritten by each change that gets this far, so die() awards experience according to the
  // latest source, not to whoever did the most damage.
  hit_by_player = a && a->type == OBJ_PLAYER;
  // A zero amount shows a 0 only when no number is still on display, so it cannot wipe out a
  // recent hit.
  if (damage_timer <= 0.0f && amount == 0.0f) {
    damage_shown = 0;
    damage_timer = 2.0f;
  } else if (amount != 0.0f) {
    // Hits within 0.2 s show as one sum.
    if (damage_timer >= 1.8f) damage_shown += static_cast<int32_t>(amount);
    else damage_shown = static_cast<int32_t>(amount);
    // Restarting the timer at each hit lets a quick chain keep adding up: -5 and then -3 within
    // 0.2 s shows -8. Each amount loses its fraction before it is added.
    damage_timer = 2.0f;
  }
  if (amount < 0.0f) state |= ES_DAMAGED;
  if (amount == 0.0f) return true;
  if (type == OBJ_BOSS && Hooks.boss_damage) Hooks.boss_damage(this, amount, attacker, arg);
  if (amount < 0.0f) {
    if (has_status_effect(STATUS_SLEEP)) cure_status_effect(STATUS_SLEEP, true, true);
    if (ai_is_in_state(&ai, AI_STATE_DISABLED, 49)) {
      state &= ~(ES_HELD | ES_HELD_BY_SCRIPT);
      ai_reset_to_idle(&ai);
    }
    if (state & ES_AI_INTERRUPTED) ::ai_do_action(&ai, 15, attacker, 0, 0);
  }
  // While turned, hit points stay untouched and damage from a known attacker wears down the effect
  // instead: strength 10 hit for 4 leaves 6, and hit for 12 leaves 0.
  if (has_status_effect(STATUS_TURNED)) {
    if (amount < 0.0f && a) {
      const float left = status[STATUS_TURNED].strength + amount;
      status[STATUS_TURNED].strength = left < 0.0f ? 0.0f : left;
    }
    return true;
  }
  // Healing always applies, and a client applies whatever it is given. Elsewhere damage needs
  // Debug_death set, and Players_immortal shields players from it.
  if (is_client() || amount >= 0.0f || (Debug_death && !(Players_immortal && type == OBJ_PLAYER))) {
    const float before = hp;
    hp += amount;
    // A heal is cut at the maximum and the shown number becomes what really fitted: 20 points
    // given at 95 of 100 show as 5.
    const float max = static_cast<float>(get_max_points(0));
    if (hp > max) {
      damage_shown = static_cast<int32_t>(max - before);
      hp = max;
    }
    if (is_host() && Hooks.send_adj_hps) Hooks.send_adj_hps(this, attacker);
  }
  // kill() may refuse to mark the death, and this then answers true with hp at 0; die() goes by hp
  // and sets ES_DEAD itself.
  if (hp <= 0.0f) return !kill(kDefaultDeathMove);
  return true;
}

// Whoever reads the log (a saved fight checked against its load, a tester)
// must be able to account for every point a creature loses or gains: a
// blow has its "hits" line, and everything else that moves the points
// without one says so here.
void living_entity::log_hp_change(float before, const char* cause) const {
  // Measured from the points themselves, not from the amount asked for, so caps and refused damage
  // are accounted for. A blow of 20 at 8 points logs 8, because kill() puts hp back to 0.
  const float d = hp - before;
  if (d == 0.0f) return;
  console_printf("%s %s %.0f %s %s, %.0f left\n", get_name(), d < 0.0f ? "loses" : "gains", std::fabs(d),
                 d < 0.0f ? "to" : "from", cause && cause[0] ? cause : "a spell", hp);
}

bool living_entity::change_hp_logged(float amount, int attacker, const char* cause, int arg, int arg2) {
  const float before = hp;
  const bool alive = change_hp(amount, attacker, arg, arg2);
  log_hp_change(before, cause);
  return alive;
}

void living_entity::change_ap(float amount) {
  if (type == OBJ_NEUTRAL || amount == 0.0f) return;
  // Fractions are dropped toward zero, so 2.9 gives 2. The floating text shows this requested
  // change even when the limits below let less of it through.
  const int n = static_cast<int>(amount);
  int next = ap + n;
  if (next < 1) next = 0;
  const int max = get_max_points(1);
  if (next > max) next = max;
  char text[16];
  snprintf(text, sizeof text, "%d AP", n);
  show_floating_text(text, 2.0f, 100, 100, 180);
  // Sends the new total, already held between 0 and the maximum, rather than the change.
  if (is_host()) multi_send_adj_aps(this, next);
  ap = static_cast<int16_t>(next);
}

// ---- death -----------------------------------------------------------------------------

bool living_entity::kill(int move_id) {
  // Kept for die(), which uses it to choose the death move.
  death_move_id = move_id;
  // The points go to zero and effects are cured even when the calls below refuse to mark the
  // entity dead.
  hp = 0.0f;
  cure_all_status_effects();
  if (is_client()) {
    if (type == OBJ_PLAYER) return false;
    state |= ES_DEAD;
    return true;
  }
  // Players and bosses are not marked here: die() marks a player itself and turns bosses away.
  if (!Debug_death || type == OBJ_BOSS || type == OBJ_PLAYER) return false;
  state |= ES_DEAD;
  return true;
}

float death_experience_total(const living_entity* dead, int players) {
  // The character's level is the base of the ratio; a missing or non-positive one counts as 1,
  // which avoids dividing by zero.
  const int base = dead->character && dead->character->level > 0 ? dead->character->level : 1;
  const float r = static_cast<float>(dead->level) / static_cast<float>(base);
  // Below its base level a creature's worth falls in proportion; above it, it grows as the ratio
  // to the power 1.25. Base 5 at level 10 gives 2 * 1.189 = 2.378, so 100 experience becomes
  // 237.8, and about 475.7 after the final doubling.
  const float q = r < 1.0f ? r : r * std::pow(r, 0.25f);
  float total = (dead->character ? dead->character->experience_gained : 0) * q;
  if (game_is_networked()) total *= static_cast<float>(players > 0 ? players : 1);
  return total * 2.0f;
}

void experience_award_text(int amount, char* out, size_t size) {
  // Tries the exact number first and moves to thousands, then millions, only when the text is too
  // long. Division rounds down, so 1999 in thousands reads as 1k.
  snprintf(out, size, "+%d xp", amount);
  if (strlen(out) <= FLOAT_TEXT_LEN) return;
  snprintf(out, size, "+%dk xp", amount / 1000);
  if (strlen(out) <= FLOAT_TEXT_LEN) return;
  snprintf(out, size, "+%dM xp", amount / 1000000);
}

void living_entity::die() {
  // ES_DOWN marks a finished death, so repeated calls do nothing more and experience and loot are
  // given once.
  if ((state & ES_DOWN) || hp > 0.0f || type == OBJ_BOSS) return;
  combat.death_time.set(0);
  state |= ES_DEAD;
  // The fall is put off while the current move may not be interrupted. ES_DEAD is already set but
  // ES_DOWN is not, so a later call gets past the first test and finishes the job.
  if (current_move && current_move_id >= 0 && move_has_tag(TRIGGER_NO_INTERRUPT) &&
      time_to_tag(TRIGGER_NO_INTERRUPT) <= 0.0001f)
    return;
  state &= ~(ES_HELD | ES_AI_INTERRUPTED);
  if (entity_effects().remove_status_visuals) entity_effects().remove_status_visuals(this);
  cure_all_status_effects();
  state |= ES_DOWN;
  if (Hooks.ai_group_leave) Hooks.ai_group_leave(this);
  if (instance) instance->reset_anims();
  // The variant asked for through kill() comes first, then the plain death move. It may stay null,
  // and align_corpse() then lays no tilt on the body.
  death_move = character ? charinfo_get_move(character, MOVE_DEATH, death_move_id, false) : nullptr;
  if (!death_move && character) death_move = character->moves[MOVE_DEATH];
  if (death_move) play_move(death_move, 1.0f, false, true, 0);
  const bool summoned_player = (state & ES_SUMMONED) && type == OBJ_PLAYER;
  if (!summoned_player) {
    if (hit_by_player) {
      living_entity* found[4];
      int n = 0;
      living_entity* members[8];
      const int count = Hooks.party_members ? Hooks.party_members(members, 8) : 0;
      for (int i = 0; i < count && n < 4; i++) {
        living_entity* m = members[i];
        if (!m || (m->state & (ES_DOWN | ES_DEAD)) || (m->state & ES_SUMMONED)) continue;
        // The limit is 20 units, compared squared to avoid a root; a member at exactly 20 gets
        // nothing. At most four living, unsummoned members share.
        if ((m->pos - pos).length_squared() >= 400.0f) continue;
        found[n++] = m;
      }
      // A creature of a very high level is worth more than an int: the
      // total and each share are bounded by what a hero's count can hold.
      const double total = std::fmin(death_experience_total(this, multi_player_count()), INT32_MAX);
      if (n > 0) {
        char text[24];
        experience_award_text(static_cast<int>(total), text, sizeof text);
        // The text shows the whole award on every machine, clients included, while the points
        // themselves are added only by the host or in single player.
        show_floating_text(text, 2.0f, 50, 180, 50);
        if (!is_client()) {
          for (int i = 0; i < n; i++) {
            // The room left before the unsigned counter would wrap. Shares are equal and lose
            // their fraction: 475.7 among three gives 158 each.
            const double room = static_cast<double>(UINT32_MAX - found[i]->experience);
            found[i]->add_experience(static_cast<int>(std::fmax(0.0, std::fmin(total / n, room))), false, false);
          }
        }
      }
    }
  } else {
    // A summoned entity of player type gives no experience; its pending bonus is passed on before
    // its record is freed.
    if (Hooks.transfer_pending_bonus) Hooks.transfer_pending_bonus(this);
    if (Hooks.free_player_record) Hooks.free_player_record(this);
  }
  if (character && character->kind >= 0 && character->kind <= 3 && Hooks.voice) Hooks.voice(this, 15);
  living_entity* summon = Hooks.summoned_creature ? Hooks.summoned_creature() : nullptr;
  // When a kind 0 character dies, a living summon of player type changes sides. As OBJ_CREATURE it
  // will go through the creature's path at its own death, though its state flags are left as they
  // were.
  if (character && character->kind == 0 && summon && summon != this && summon->type == OBJ_PLAYER) {
    if (Hooks.free_player_record) Hooks.free_player_record(summon);
    summon->set_team(3);
    summon->type = OBJ_CREATURE;
    ai_reset_to_idle(&summon->ai);
    if (!(Hooks.screen_open && Hooks.screen_open())) hud("Summoned creature has turned against you!");
  }
  if (summon == this) {
    if (Hooks.summon_cooldown) Hooks.summon_cooldown();
    if (Hooks.forget_summon) Hooks.forget_summon();
  }
  // Neither players nor anything summoned leaves loot, and a client leaves the dropping to the
  // host.
  if (!(type == OBJ_PLAYER && !(state & ES_SUMMONED))) {
    if (!(state & ES_SUMMONED) && !is_client()) drop_loot();
  }
  // The type changes only now because the experience, summon and loot tests above read the living
  // type. resurrect() maps it back.
  if (type == OBJ_CREATURE) type = OBJ_DEAD_CREATURE;
  else if (type == OBJ_PLAYER) type = OBJ_DEAD_PLAYER;
  else if (type == OBJ_BOSS) type = OBJ_DEAD_BOSS;
  // Unlinked before being appended, so the entity moves from its list to the dead list instead of
  // being linked into both.
  entity_list_unlink(this);
  entity_list_append(entity_dead_list(), this);
}

void living_entity::resurrect() {
  // The living type comes back first, as the group test below looks for OBJ_PLAYER.
  if (type == OBJ_DEAD_CREATURE) type = OBJ_CREATURE;
  else if (type == OBJ_DEAD_PLAYER) type = OBJ_PLAYER;
  else if (type == OBJ_DEAD_BOSS) type = OBJ_BOSS;
  state &= ~(ES_DEAD | ES_DOWN);
  flags |= OF_ACTIVE;
  ai_reset_to_idle(&ai);
  if (instance) instance->reset_anims();
  // The death move is dropped so that the entity does not go on with it, and die() cannot find its
  // tags later.
  current_move = nullptr;
  current_move_id = -1;
  if (type == OBJ_PLAYER && Hooks.ai_group_rejoin) Hooks.ai_group_rejoin(this);
  if (character && character->kind == 0 && Hooks.transfer_pending_bonus) Hooks.transfer_pending_bonus(this);
  // Points must be above zero again, or the next die() would take the entity straight back down.
  hp = static_cast<float>(get_max_points(0));
  entity_list_unlink(this);
  entity_list_append(entity_live_list(), this);
}

// ---- experience and levels -------------------------------------------------------------

void ring_check_summon(const char* ring_item, int old_value, int new_value) {
  const RingRow* r = ring_row(ring_item);
  if (!r || !r->message) return;
  // Announced once, when the counter crosses the mark: reaching it exactly
  // counts, as it does for the ring's description.
  if (!(old_value < RING_SUMMON_XP && new_value >= RING_SUMMON_XP)) return;
  // Some rings must also be held by the party at the moment of crossing; without the hook that
  // tells, they count as not held.
  if (r->needs_ring && !(Hooks.party_holds_item && Hooks.party_holds_item(r->item))) return;
  hud(r->message);
}

void ring_add_xp(const char* ring_item, int amount, int cap) {
  const RingRow* r = ring_row(ring_item);
  if (!r) return;
  const int old = named_get(r->counter);
  // Added in 64 bits so that a large counter cannot overflow before the cap is applied:
  // 2,000,000,000 plus 500,000,000 does not fit an int.
  const long long sum = static_cast<long long>(old) + amount;
  const int next = static_cast<int>(sum < cap ? sum : cap);
  if (Hooks.named_int_set) Hooks.named_int_set(r->counter, next);
  ring_check_summon(r->item, old, next);
}

void rings_add_xp_all(int amount, int cap) {
  for (const RingRow& r : Rings) {
    const int old = named_get(r.counter);
    const long long sum = static_cast<long long>(old) + amount;
    const int next = static_cast<int>(sum < cap ? sum : cap);
    if (Hooks.named_int_set) Hooks.named_int_set(r.counter, next);
    if (r.message) ring_check_summon(r.item, old, next);
  }
}

void living_entity::add_experience(int amount, bool auto_distribute, bool forced) {
  const int max_level = xp_max_level();
  // At the top level nothing is added, so the rings stop gaining from this path too.
  if (level >= max_level) return;
  if (game_is_networked()) {
    // A client waits for the host's word, which is applied with forced set; the host sends each
    // amount on before adding it.
    if (multi_is_client() && !forced) return;
    if (multi_is_host() && Hooks.send_adj_exp) Hooks.send_adj_exp(this, amount);
  }
  experience += static_cast<uint32_t>(amount);
  // Statistic 27 sets how much the rings learn. An amount of 100 at 0.5 gives 2 * 100 * 0.5 = 100
  // to each worn ring and 100 / 8 = 12 to every ring, so a worn one gains 112 unless capped. The
  // cap is twice the experience, this award included.
  const float s = get_stat(27);
  if (s > 0.0f) {
    const int a = static_cast<int>(std::fmin(2.0 * amount * s, INT32_MAX));
    const int cap = static_cast<int>(std::fmin(2.0 * experience, INT32_MAX));
    for (int slot : {EQ_RING1, EQ_RING2}) {
      const item_instance* ring = equipment[slot];
      if (ring && ring->info) ring_add_xp(ring->info->name, a, cap);
    }
    rings_add_xp_all(a / 8, cap);
  }
  bool gained = false;
  // Loops because one large award can pay for several levels.
  while (level < max_level && xp_level_up_due(level, experience)) {
    // xp_gain_level works through int pointers while the members are narrower or floating, so
    // copies go out and are cast back.
    int lv = level, hp_base = static_cast<int>(max_hp_base), ap_base = max_ap_base, points = 0;
    float factor = 0.0f;
    xp_gain_level(character ? character->kind : -1, &lv, &hp_base, &ap_base, &points, &factor);
    level = static_cast<int16_t>(lv);
    max_hp_base = static_cast<float>(hp_base);
    max_ap_base = static_cast<uint16_t>(ap_base);
    // Both pools are filled to the maximum, which is asked for only after the new level and bases
    // are stored.
    hp = static_cast<float>(get_max_points(0));
    ap = static_cast<int16_t>(get_max_points(1));
    gained = true;
    if (type == OBJ_PLAYER) {
      // Points and opened skills are given only on the machine that owns the player; the message
      // and floating text below do not depend on that.
      if (!game_is_networked() || multi_entity_is_local(this)) {
        if (Hooks.level_gained) Hooks.level_gained(this, points, static_cast<int>(factor), level);
        // The skills a hero's list opens at this level start at their value.
        const int (*rows)[3] = nullptr;
        const int n = Hooks.level_list ? Hooks.level_list(this, &rows) : 0;
        // A row holds the stat, the level that opens it and its starting value. Only rows for
        // exactly this level apply, so each pass of the loop handles its own.
        for (int i = 0; i < n; i++)
          if (rows[i][1] == level && rows[i][0] >= 0 && rows[i][0] < NUM_STATS)
            stats[rows[i][0]] = static_cast<uint8_t>(rows[i][2]);
      }
      char text[96];
      snprintf(text, sizeof text, "%s gained level %d!", name, level);
      hud(text);
    }
    show_floating_text("+Level!", 2.0f, 70, 200, 70);
  }
  // Spoken once per award, however many levels it brought.
  if (gained && !auto_distribute && is_hero() && multi_entity_is_local(this) && Hooks.voice) Hooks.voice(this, 14);
  if (auto_distribute && type == OBJ_PLAYER && !max_skills() && Hooks.unspent_points && Hooks.level_list) {
    int* points = Hooks.unspent_points(this);
    const int (*rows)[3] = nullptr;
    const int n = Hooks.level_list(this, &rows);
    bool took = true;
    // Points go round the open stats one at a time, each worth 10: five points over three stats
    // give two to the first two and one to the last. A pass that places nothing ends the loop,
    // which happens once every open stat is at 100 or more.
    while (points && *points > 0 && took && n > 0) {
      took = false;
      for (int i = 0; i < n && *points > 0; i++) {
        const int stat = rows[i][0];
        if (rows[i][1] > level || stat < 0 || stat >= NUM_STATS || stats[stat] >= 100) continue;
        // A stat at 95 still takes a point and ends at 105, after which it is passed over.
        stats[stat] = static_cast<uint8_t>(stats[stat] + 10 > 255 ? 255 : stats[stat] + 10);
        --*points;
        took = true;
      }
    }
  }
}

// ---- loot ------------------------------------------------------------------------------

void living_entity::drop_loot() {
  struct Drop {
    ground_item* item;
    vector pos;
  };
  // Room for a full drop table plus the extras: gold, two held weapons, a unique item and the
  // katana.
  Drop drops[MAX_MP_DROPS + 8];
  int n = 0;
  // When set, the container keeps a creation value of 0; networked games start that way.
  bool bag = game_is_networked();
  bool weapon_dropped = false;
  auto jitter = [this] {
    const float a = 0.5f - frand(), b = 0.5f - frand();
    return pos + orient.right * a + orient.forward * b;
  };
  auto put = [&](item_instance* it, const vector& at, int quantity) {
    // Takes ownership of the item: it ends up on the ground or is freed. Null is accepted, so a
    // failed creation needs no test at the callers.
    if (!it) return;
    if (n >= static_cast<int>(sizeof drops / sizeof drops[0])) {
      item_free(it);
      return;
    }
    // Read before the drop, while the instance is still this function's to look at.
    const bool weapon = it->info && it->info->type == ITEM_WEAPON;
    ground_item* g = ground_item_drop(it, at, orient, quantity, -1, -1);
    if (!g) {
      item_free(it);
      return;
    }
    weapon_dropped |= weapon;
    // The position is copied because add_item may later tear the ground item down.
    drops[n++] = {g, g->pos};
  };
  if (frand() < Chance_to_drop_gold) {
    // At least one coin: a draw of 0.5 at level 4 gives 20 + 1 = 21.
    const int quantity = static_cast<int>(frand() * level * 10.0f) + 1;
    put(item_create_by_name("Gold"), jitter() + orient.right * 0.5f, quantity);
  }
  const int kind = character ? character->kind : -1;
  // These kinds skip only the drop table; gold, held weapons and unique items can still fall.
  if (kind >= 35 && kind <= 37) {
    console_printf("No drop for Velmoran Knights\n");
  } else if (character) {
    const bool mp = game_is_networked();
    const int count = mp ? character->mp_drop_count : character->drop_count;
    const int difficulty = Hooks.session_difficulty ? Hooks.session_difficulty() : 0;
    for (int i = 0; i < count && i < MAX_MP_DROPS; i++) {
      const int item = mp ? character->mp_drop_items[i] : character->drop_items[i];
      const float chance = mp ? character->mp_drop_chances[i] : character->drop_chances[i];
      if (item < 0 || item >= Num_item_infos) continue;
      // The count field serves here as the lowest level at which the creature can drop the item.
      if (mp && character->mp_drop_counts[i] > level) continue;
      const uint16_t f = Item_infos[item].flags;
      // These limits apply in networked games only, with 0, 1 and 2 for easy, medium and hard.
      if (mp && (f & IF_MULTI_EASY_ONLY) && difficulty != 0) continue;
      if (mp && (f & IF_MULTI_MEDIUM_ONLY) && difficulty != 1) continue;
      if (mp && (f & IF_MULTI_HARD_ONLY) && difficulty != 2) continue;
      float roll = frand();
      // A second draw decides whether the roll is mirrored. A 0.70 turned into 0.30 and lowered by
      // 0.01 gives 0.29, which passes a chance of 0.30; unmirrored, 0.69 would not.
      if (static_cast<int>(100.0f * frand()) % 2 == 1) roll = 1.0f - roll;
      roll -= 0.01f;
      console_printf("Rolling %d %d\n", static_cast<int>(roll * 100.0f), static_cast<int>(chance * 100.0f));
      if (roll > chance) continue;
      console_printf("Dropping\n");
      // A nearly certain drop counts as intended loot and keeps the container's value at 0.
      if (chance >= 0.98f) bag = true;
      put(item_create(item), jitter(), 1);
    }
  }
  if (!game_is_networked()) {
    for (int slot : {EQ_WEAPON, EQ_WEAPON2}) {
      item_instance* w = equipment[slot];
      if (!w || !w->info || w->info->type != ITEM_WEAPON || (w->info->weapon.flags & WF_NO_DROP)) continue;
      const vector off = orient.right + vector(0.5f, 0.5f, 0.5f);
      const vector at = slot == EQ_WEAPON ? pos + off : pos - off;
      // The slot is emptied first, since put() may free the weapon and the body must not keep a
      // pointer to it.
      equipment[slot] = nullptr;
      put(w, at, 1);
    }
  }
  for (const UniqueDrop& u : Unique_drops) {
    if (strcasecmp(name, u.entity) == 0) {
      put(item_create_by_name(u.item), jitter(), 1);
      bag = true;
    }
  }
  if (strcasecmp(name, "Kasdrian Scout#$npc002") == 0 && entity_world().level_index &&
      entity_world().level_index() == 3 && Hooks.level_name && Hooks.level_name() &&
      strcasecmp(Hooks.level_name(), "Masad") == 0) {
    // The scout's held weapon may already have fallen above, so the katana is added only when no
    // drop shows that name.
    bool has = false;
    for (int i = 0; i < n; i++) {
      has |= drops[i].item->item && drops[i].item->item->info &&
             unidentified_name_is(drops[i].item->item->info->name, "Worn Katana");
    }
    if (!has) {
      put(item_create_by_unidentified_name("Worn Katana"), jitter(), 1);
      bag = true;
    }
  }
  if (n == 0) return;
  if (Hooks.game_sound) Hooks.game_sound(weapon_dropped ? 13 : 12, this);
  // A single pile of gold stays loose on the ground without a container.
  if (n == 1 && drops[0].item->is_gold()) {
    if (is_host() && Hooks.send_item_drop) Hooks.send_item_drop(this, drops[0].item->handle, 0.0f);
    return;
  }
  float value = 0.0f;
  // The chance grows with level: at level 25 the draw must be below 0.25. Otherwise the value
  // stays 0.
  if (!bag && frand() < level / 100.0f) value = frand();
  container_object* c = container_create(drops[0].pos, value);
  // With all containers in use the items simply stay loose, and the host sends -1 in place of a
  // handle.
  if (!c) {
    if (is_host() && Hooks.send_item_drop) Hooks.send_item_drop(this, -1, 0.0f);
    return;
  }
  // A merged gold item is torn down by add_item: nothing below touches it.
  for (int i = 0; i < n; i++) c->add_item(drops[i].item);
  // Set from the saved position, 0.2 above the first drop, without reading the ground items again.
  c->pos = vector(drops[0].pos.x, drops[0].pos.y + 0.2f, drops[0].pos.z);
  console_printf("CONTAINER POS : (%f %f %f) (%f %f %f) (%f %f %f)\n", c->pos.x, c->pos.y, c->pos.z,
                 c->orient.right.x, c->orient.right.y, c->orient.right.z, c->orient.forward.x, c->orient.forward.y,
                 c->orient.forward.z);
  // Sent last, once the container is filled and placed.
  if (is_host() && Hooks.send_item_drop) Hooks.send_item_drop(this, c->handle, value);
}

// ---- corpses ---------------------------------------------------------------------------

void living_entity::align_corpse() {
  // The flag makes this run once per body, even when the tilt cannot be worked out.
  if (state & ES_CORPSE_ALIGNED) return;
  state |= ES_CORPSE_ALIGNED;
  const int kind = character ? character->kind : -1;
  if (kind == 206 || kind == 159 || !death_move || !instance) {
    corpse_tilt = 0.0f;
    if (!death_move) last_orient = orient;
    return;
  }
  // Skeletons name their bones differently, so the known names are tried in turn; without both a
  // head and a foot no tilt is computed.
  int head = instance->find_bone("BDBN-Head");
  if (head < 0) head = instance->find_bone("BDBN-Head01");
  int foot = instance->find_bone("BDBN-Foot-L01");
  if (foot < 0) foot = instance->find_bone("BDBN-Foot-L");
  if (foot < 0) foot = instance->find_bone("BDBN-Foot-L02");
  if (head < 0 || foot < 0) {
    last_orient = orient;
    return;
  }
  const vector hb = instance->bone_position(head), fb = instance->bone_position(foot);
  // Bone positions are relative to the model, so they are carried into the world along the body's
  // own axes.
  vector hw = pos + orient.right * hb.x + orient.up * hb.y + orient.forward * hb.z;
  vector fw = pos + orient.right * fb.x + orient.up * fb.y + orient.forward * fb.z;
  // The ray starts 2 units above the point so that a bone sunk a little into the floor still finds
  // it. With no hit the point keeps its height.
  auto drop = [](vector& p) {
    FloorHit hit;
    if (entity_world().floor_ray && entity_world().floor_ray(p + vector(0, 2.0f, 0), 10.0f, FLOOR_ALL_MESHES, -1, -1, -1, &hit))
      p.y = hit.height;
  };
  drop(hw);
  drop(fw);
  // The distance from foot to head along the body's forward axis, negative when the head lies
  // behind.
  const float along = vector::dot(hw - fw, orient.forward);
  float angle = std::atan2(hw.y - fw.y, along);
  // Half turns bring the angle back to a slope within 90 degrees either way. A head 1 higher and 1
  // behind gives 2.356, which becomes -0.785, or 45 degrees down along forward.
  if (angle > 1.5707963f) angle -= 3.1415927f;
  if (angle < -1.5707963f) angle += 3.1415927f;
  corpse_tilt = angle > -1.5707963f && angle < 1.5707963f ? angle : 0.0f;
}

// ---- cooldowns -------------------------------------------------------------------------

namespace {

void start_record(int entity, int spell, float seconds) {
  for (CooldownRecord& c : Cooldowns) {
    // An entity of -1 marks a free slot. When none is left the cooldown is not recorded and the
    // spell stays usable.
    if (c.entity != -1) continue;
    c.entity = entity;
    c.spell = spell;
    // Seconds become milliseconds on the game clock: 2.5 s ends 2500 ticks from now.
    c.end_time = static_cast<uint32_t>(timer_game_clock + static_cast<int32_t>(seconds * 1000.0f));
    return;
  }
}

float creature_cooldown(int spell) {
  return spell >= 0 && spell < MAX_SPELLS ? static_cast<float>(Spells[spell].ai_recovery_time) : 0.0f;
}

}  // namespace

void living_entity::start_cooldown(int spell, float base, float extra) {
  if (type == OBJ_CREATURE && (spell == 17 || spell == 28 || spell == 30)) {
    // For creatures these three spells block one another: casting one starts all three, each with
    // its own recovery time.
    for (int s : {17, 28, 30}) start_record(handle, s, base + creature_cooldown(s));
    return;
  }
  // Creatures take the spell's recovery time from the table and ignore extra.
  const float added = type == OBJ_CREATURE ? creature_cooldown(spell) : extra;
  // A negative addition means no cooldown at all, not a shortened one.
  if (added < 0.0f) return;
  if (type == OBJ_PLAYER && max_skills()) return;
  start_record(handle, spell, base + added);
}

bool living_entity::is_on_cooldown(int spell) const {
  for (const CooldownRecord& c : Cooldowns) {
    // An expired record is ignored here rather than freed, and a single unexpired one is enough to
    // block the spell.
    if (c.entity == handle && c.spell == spell && static_cast<uint32_t>(timer_game_clock) < c.end_time) return true;
  }
  return false;
}
