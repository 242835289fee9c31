/*
 * Keeps the party's player records in a fixed pool, each record threaded on one of three circular
 * lists: free, in the party, or out of it. Creating a hero takes a free record, spawns an entity
 * for it and sorts the party; leaving and rejoining only move the record between lists while it
 * keeps its entity. Records name their entity by handle, so code resolves it on use and must cope
 * with null. Selection, the record's control flag and the per-entity control array are separate
 * state that party_select_member brings into line. The rest of the game is called through
 * Party_hooks, where an entry may be empty.
 */
#include "Orrimund/player/party.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/skills.h"
#include "Engine/gameflags.h"
#include "Orrimund/gamewide.h"
#include "quarn/math/matrix.h"
#include "quarn/os/console.h"
#include "quarn/os/error.h"
#include "quarn/os/timer.h"
#include "quarn/os/hook_tables.h"

PlayerRecord Player_records[MAX_PLAYER_RECORDS];
PlayerRecord* Selected_record = nullptr;
// A plain pointer beside the selected record, not a handle, so it cannot tell when its entity is
// gone; player_slot_free clears it for that reason.
living_entity* Selected_entity = nullptr;
PlayerRecord* Follow_leader = nullptr;
living_entity* Follow_target = nullptr;
uint8_t Party_combat_ready = 0;
PartyHooks Party_hooks;
HOOK_TABLE(PartyHooks, Party_hooks);

namespace {

// Sentinels of the three lists.
PlayerRecord Free_list, In_party, Out_party;

// Whether the player drives an entity (the AI drives the others).
bool Player_control[MAX_LIVING_ENTIITES];

// Hero skill tables: skill, minimum level, initial value. Max_skills lowers
// the minimum levels for the rest of the run, as the game does.
HeroSkillRow Hero0_skills[] = {{3, 1, 10},  {27, 1, 10}, {14, 1, 10},  {11, 1, 10}, {28, 1, 10}, {6, 5, 10},
                               {9, 6, 10},  {31, 7, 10}, {8, 8, 10},   {32, 9, 10}, {7, 10, 10}, {5, 12, 10},
                               {35, 13, 10}, {13, 14, 10}, {4, 15, 10}, {29, 16, 10}, {10, 17, 10}};
HeroSkillRow Hero1_skills[] = {{4, 1, 10}, {3, 1, 10},   {11, 1, 10},  {8, 1, 10},   {9, 1, 10},
                               {14, 1, 10}, {5, 5, 10},  {10, 6, 10},  {15, 8, 10},  {12, 10, 10},
                               {13, 12, 10}, {35, 14, 10}, {28, 18, 10}};
HeroSkillRow Hero2_skills[] = {{7, 1, 10},  {21, 1, 10}, {11, 1, 10}, {22, 1, 10}, {3, 1, 10},   {17, 1, 10},
                               {29, 4, 10}, {15, 4, 10}, {18, 5, 10}, {8, 6, 10},  {20, 7, 10},  {23, 8, 10},
                               {9, 10, 10}, {16, 11, 10}, {35, 16, 10}, {10, 18, 10}};
HeroSkillRow Hero3_skills[] = {{6, 1, 10},  {28, 1, 10}, {30, 1, 10}, {11, 1, 10},  {19, 1, 10},
                               {35, 5, 10}, {29, 6, 10}, {32, 7, 10}, {31, 8, 10},  {7, 9, 10},
                               {33, 10, 10}, {16, 12, 10}, {9, 14, 10}, {12, 16, 10}};
struct HeroTable {
  HeroSkillRow* rows;
  int count;
};
// Indexed by character kind without a range check, so charinfo_is_hero must accept only kinds 0 to
// 3. The counts are written by hand and must follow the rows above.
const HeroTable Hero_tables[4] = {{Hero0_skills, 17}, {Hero1_skills, 13}, {Hero2_skills, 16}, {Hero3_skills, 14}};

// An empty list is a sentinel that points to itself, which spares append and unlink special cases
// at the ends.
void list_init(PlayerRecord* s) { s->next = s->prev = s; }
void unlink(PlayerRecord* r) {
  if (r->next) r->next->prev = r->prev;
  if (r->prev) r->prev->next = r->next;
  // Null links mark a record as being on no list; player_slot_free tests for this.
  r->next = r->prev = nullptr;
}
// Adds at the tail, just before the sentinel. The record must be unlinked first, or its old
// neighbours would still point to it.
void append(PlayerRecord* list, PlayerRecord* r) {
  r->prev = list->prev;
  r->next = list;
  list->prev->next = r;
  list->prev = r;
}
// Also gives null for a list that was never initialised, since its next pointer is still null.
PlayerRecord* first_of(PlayerRecord* list) { return list->next == list ? nullptr : list->next; }
// The record must be on the given list: the walk ends only at that list's own sentinel. Fetch the
// next record before moving one to another list.
PlayerRecord* next_of(PlayerRecord* list, PlayerRecord* r) { return r->next == list ? nullptr : r->next; }
// Valid only for pointers into Living_entities, as it subtracts the array's start; null gives -1.
int entity_index(const living_entity* e) { return e ? static_cast<int>(e - Living_entities) : -1; }

// Works from the record's type, so it needs no entity, unlike entity_hero_index below.
int hero_index(const PlayerRecord* r) {
  if (r->type < 0 || r->type >= Num_character_infos) return -1;
  int kind = Character_infos[r->type].kind;
  return charinfo_is_hero(kind) ? kind : -1;
}
int entity_hero_index(const living_entity* e) {
  return e && e->character && charinfo_is_hero(e->character->kind) ? e->character->kind : -1;
}

// A missing entity counts as dead, so callers need no null test of their own.
bool entity_dead(const living_entity* e) { return !e || (e->state & ES_DEAD) || e->type == OBJ_DEAD_PLAYER; }

// The format must take exactly one string. Text beyond 95 characters is cut.
void message(const char* fmt, const char* name) {
  char text[96];
  std::snprintf(text, sizeof text, fmt, name);
  if (Party_hooks.hud_message) Party_hooks.hud_message(text);
  else console_printf("%s", text);
}

void feedback(int sound) {
  if (Party_hooks.play_feedback) Party_hooks.play_feedback(sound);
}

PlayerRecord* find_by_name(PlayerRecord* list, const char* name) {
  for (PlayerRecord* p = first_of(list); p; p = next_of(list, p)) {
    // Names belong to the entity, so a record whose entity does not resolve can never match.
    living_entity* e = member_entity(p);
    if (e && name && strcasecmp(e->get_name(), name) == 0) return p;
  }
  return nullptr;
}

PlayerRecord* find_by_type(PlayerRecord* list, int type) {
  for (PlayerRecord* p = first_of(list); p; p = next_of(list, p))
    if (p->type == type) return p;
  return nullptr;
}

bool in_list(PlayerRecord* list, const PlayerRecord* r) {
  for (PlayerRecord* p = first_of(list); p; p = next_of(list, p))
    if (p == r) return true;
  return false;
}

void select_first_living(const PlayerRecord* except) {
  // With the old selection cleared, party_select_member neither takes its reselect branch nor
  // releases another record. If no living member is found, both stay null.
  Selected_record = nullptr;
  Selected_entity = nullptr;
  for (PlayerRecord* p = first_of(&In_party); p; p = next_of(&In_party, p)) {
    living_entity* e = member_entity(p);
    if (p != except && e && !entity_dead(e)) {
      party_select_member(p);
      return;
    }
  }
}

}  // namespace

PlayerRecord* party_first() { return first_of(&In_party); }
PlayerRecord* party_next(PlayerRecord* r) { return r ? next_of(&In_party, r) : nullptr; }
PlayerRecord* party_out_first() { return first_of(&Out_party); }
PlayerRecord* party_out_next(PlayerRecord* r) { return r ? next_of(&Out_party, r) : nullptr; }

// Counts members in and out of the party, because both hold slots of the same pool.
int party_record_count() {
  int n = 0;
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) n++;
  for (PlayerRecord* p = party_out_first(); p; p = party_out_next(p)) n++;
  return n;
}

void party_set_hooks(const PartyHooks& h) { Party_hooks = h; }

living_entity* member_entity(const PlayerRecord* r) {
  if (!r || r->entity < 0) return nullptr;
  return entity_from_handle(r->entity);
}

// Puts every record back on the free list without touching the entities the records named. Members
// whose entities should go must be released with party_free_all first.
void party_init() {
  list_init(&Free_list);
  list_init(&In_party);
  list_init(&Out_party);
  for (PlayerRecord& r : Player_records) {
    // Overwrites the links too, so the record has to be appended after this, not before.
    r = PlayerRecord();
    append(&Free_list, &r);
  }
  Selected_record = nullptr;
  Selected_entity = nullptr;
  Follow_leader = nullptr;
  Follow_target = nullptr;
  Party_combat_ready = 0;
  for (bool& c : Player_control) c = false;
  // The function can run several times, but the exit handler must be registered once.
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(party_free_all);
  }
}

// The record returned is already in the party list, with no type or entity. The caller must fill
// it in or give it back with player_slot_free.
PlayerRecord* player_slot_alloc() {
  if (!Free_list.next) party_init();
  PlayerRecord* r = first_of(&Free_list);
  if (!r) {
    critical_error("player.cpp", 397,
                   "No more player slots availeble -- something went horribly wrong (MAX_PLAYER_RECORDS is 5)");
  }
  unlink(r);
  append(&In_party, r);
  r->type = -1;
  r->entity = -1;
  r->flags = 0;
  r->network_player = nullptr;
  r->skill_count = 0;
  r->skills = nullptr;
  r->pending_bonus = 0.0f;
  r->spare[0] = r->spare[1] = 0;
  r->unspent_stat_points = r->unspent_skill_points = 0;
  r->pending_hp_bonus = 0.0f;
  r->stat_allow_mask = 0xFFFFFFFFu;
  r->member_flags = 0;
  for (int32_t& c : r->cooldowns) c = -1;
  return r;
}

void player_slot_free(PlayerRecord* r, bool destroy) {
  if (!r || !r->next) return;
  // Moved to the free list before a new selection is made, so the walk over the party no longer
  // meets this record. The entity handle stays until the end because the steps between still
  // resolve it.
  unlink(r);
  append(&Free_list, r);
  if (Selected_record == r) select_first_living(r);
  living_entity* e = member_entity(r);
  if (e) {
    if (Party_hooks.group_leave) Party_hooks.group_leave(e);
    if (Selected_entity == e) Selected_entity = nullptr;
    // Without destroy the entity stays in the world and only loses its record. With it, the entity
    // is flagged for deletion instead of being removed on the spot.
    if (destroy) {
      Player_control[entity_index(e)] = false;
      e->flags |= OF_DELETE;
      if (Follow_leader == r) Follow_target = nullptr;
    }
  }
  r->entity = -1;
  if (Follow_leader == r) Follow_leader = nullptr;
}

void party_free_all() {
  // Also runs at exit. Each loop below frees the head of its list until the list is empty; freeing
  // the selected member can pass the selection on, hence the final clearing.
  if (!In_party.next) return;
  while (PlayerRecord* r = first_of(&In_party)) player_slot_free(r, true);
  while (PlayerRecord* r = first_of(&Out_party)) player_slot_free(r, true);
  Selected_record = nullptr;
  Selected_entity = nullptr;
}

PlayerRecord* party_find_member(int32_t handle) {
  // Records without an entity hold -1, so a negative handle would otherwise match one of them.
  if (handle < 0 || !In_party.next) return nullptr;
  for (PlayerRecord* p = party_first(); p; p = party_next(p))
    if (p->entity == handle) return p;
  for (PlayerRecord* p = party_out_first(); p; p = party_out_next(p))
    if (p->entity == handle) return p;
  return nullptr;
}

bool party_has_member(const PlayerRecord* r) { return r && In_party.next && in_list(&In_party, r); }

void party_forget_entity(int32_t handle) {
  // The record keeps its place in its list and its type; only the link to the entity goes.
  if (PlayerRecord* r = party_find_member(handle)) r->entity = -1;
}

void member_set_player_control(PlayerRecord* r, bool on) {
  living_entity* e = member_entity(r);
  if (e) Player_control[entity_index(e)] = on;
}

bool entity_player_controlled(const living_entity* e) {
  int i = entity_index(e);
  return i >= 0 && i < MAX_LIVING_ENTIITES && Player_control[i];
}

bool member_take_control(PlayerRecord* r) {
  // False means nothing changed: no record, control already taken, or no entity to drive.
  if (!r || (r->flags & PR_CONTROLLED) || !member_entity(r)) return false;
  r->flags &= ~PR_HOLD;
  r->flags |= PR_CONTROLLED;
  member_set_player_control(r, true);
  return true;
}

bool member_release_control(PlayerRecord* r) {
  if (!r || !(r->flags & PR_CONTROLLED)) return false;
  r->flags &= ~PR_CONTROLLED;
  member_set_player_control(r, false);
  // In solo mode a member who is let go has to hold, the same state toggle_solo_mode gives to
  // members not under control.
  if (game_flags_test(GF_SOLO)) r->flags |= PR_HOLD;
  return true;
}

// Reads the record's flag, which can differ from the per-entity array: member_spawn writes the
// array alone.
bool member_is_controlled(const PlayerRecord* r) { return r && (r->flags & PR_CONTROLLED); }

// The record's type must be set beforehand. The function fills in the handle, skills and
// cooldowns, and returns null with the record's handle unchanged if no entity could be made.
living_entity* member_spawn(PlayerRecord* r, const vector& pos, const matrix& orient, const char* name,
                            bool selected) {
  living_entity* e = living_entity_create(OBJ_PLAYER, r->type, pos, orient, -1, 1, false);
  if (!e) return nullptr;
  r->entity = e->handle;
  if (selected) Selected_entity = e;
  int hero = entity_hero_index(e);
  r->skills = hero >= 0 ? Hero_tables[hero].rows : nullptr;
  r->skill_count = hero >= 0 ? Hero_tables[hero].count : 0;
  // Skills share the stats array with the basic stats; the first three entries keep what creation
  // gave them, and the rest are filled from the hero's table.
  for (int s = 3; s < NUM_STATS; s++) e->stats[s] = 0;
  for (int i = 0; i < r->skill_count; i++) {
    HeroSkillRow& row = r->skills[i];
    if (Max_skills) {
      e->stats[row.skill] = 100;
      // Written into the shared table, so member_has_skill passes for this skill from then on.
      row.min_level = 1;
    } else if (e->level >= row.min_level) {
      // For hero 0 at level 5, the row {6, 5, 10} sets skill 6 to 10, while {9, 6, 10} leaves
      // skill 9 at zero.
      e->stats[row.skill] = static_cast<uint8_t>(row.initial);
    }
  }
  r->pending_bonus = 0.0f;
  for (int32_t& c : r->cooldowns) c = -1;
  if (name && *name) e->set_name(name);
  member_set_player_control(r, game_is_networked() || selected);
  ai_init_for_spawn(&e->ai);
  e->set_team(0);
  // Outside network games a further member joins the selected entity's group. The selected hero, a
  // hero with nobody to join, and a networked hero start a group of their own.
  if (!game_is_networked() && !selected && Selected_entity && Selected_entity != e) {
    if (Party_hooks.group_join) Party_hooks.group_join(e, Selected_entity);
  } else if (Party_hooks.group_new) {
    Party_hooks.group_new(e);
  }
  return e;
}

// Compares with the entity's present level, so the answer changes as it rises: for hero 2 the row
// {20, 7, 10} fails at level 6 and passes at 7.
bool member_has_skill(const PlayerRecord* r, int skill) {
  living_entity* e = member_entity(r);
  if (!e) return false;
  if (skill == 2) return true;
  for (int i = 0; i < r->skill_count; i++)
    if (r->skills[i].skill == skill) return e->level >= r->skills[i].min_level;
  return false;
}

// Answers by story progress and the hero's table, without looking at the level; that is left to
// member_has_skill.
bool member_skill_allowed(const PlayerRecord* r, int skill) {
  if (skill >= 0 && skill <= 2) return true;
  // The type's own permission to summon is the All_summons switch here.
  const bool summons_allowed = r && r->type >= 0 && r->type < Num_character_infos && All_summons;
  // Without the hook each story flag reads as unset, so skills that need one are refused.
  auto flag = [](int level, const char* name) {
    return Party_hooks.story_flag ? Party_hooks.story_flag(level, name) : false;
  };
  if (skill == 52 || (skill >= 0 && skill < NUM_SKILLS && (Skills[skill].flags & SKILL_SUMMON)))
    return summons_allowed || skill_summon_allowed(skill);
  if (skill == 27 && !summons_allowed) {
    if (!flag(24, "got_ring_of_darkness")) return false;
    // Once act2_done is set the second ring is needed as well; before that the first ring alone is
    // enough.
    if (flag(17, "act2_done") && !flag(16, "got_ring_of_water")) return false;
  }
  // Max_skills lifts this gate but not the one for skill 27 above.
  if (!Max_skills && (skill == 22 || skill == 23) && !flag(24, "lpalaceint_tessam_found")) return false;
  if (!r) return false;
  for (int i = 0; i < r->skill_count; i++)
    if (r->skills[i].skill == skill) return true;
  return false;
}

void party_select_member(PlayerRecord* r) {
  living_entity* e = member_entity(r);
  if (!e || !party_has_member(r)) return;
  // A hero created as selected becomes Selected_record without the control flag. Selecting it
  // again comes here and sets the flag, without the group, camera and sound calls below.
  if (r == Selected_record) {
    member_take_control(r);
    return;
  }
  if (entity_player_controlled(e) && member_is_controlled(r)) return;
  // The old member is released before Selected_record is overwritten, as the pointer to it is lost
  // afterwards.
  if (!member_is_controlled(r) && Selected_record) member_release_control(Selected_record);
  Selected_record = r;
  Selected_entity = e;
  member_take_control(r);
  if (Party_hooks.screen_special) Party_hooks.screen_special();
  // Leaves exactly one party member marked as driven by the player, including members whose array
  // entry was set at spawn.
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) member_set_player_control(p, p == r);
  if (Party_hooks.group_make_leader) Party_hooks.group_make_leader(e);
  if (Party_hooks.ai_clear_orders) Party_hooks.ai_clear_orders(e);
  if (Party_hooks.hud_clear_buttons) Party_hooks.hud_clear_buttons();
  if (Party_hooks.camera_target) Party_hooks.camera_target(e);
  if (game_flags_test(GF_LEVEL_IN_PLAY)) feedback(40);
}

void party_select_member_if_able(PlayerRecord* r) {
  living_entity* e = member_entity(r);
  if (e && party_has_member(r) && !entity_dead(e) && !(e->state & ES_HELD)) {
    // party_select_member releases only the previously selected record, so control held by other
    // members is dropped here first.
    for (PlayerRecord* p = party_first(); p; p = party_next(p))
      if (p != r) member_release_control(p);
    party_select_member(r);
    feedback(35);
  } else {
    feedback(36);
  }
}

void party_start_skill_cooldown(living_entity* e, int skill) {
  if (Max_skills || !e || skill < 0 || skill >= NUM_SKILL_COOLDOWNS) return;
  PlayerRecord* r = party_find_member(e->handle);
  if (!r) return;
  // A negative value counts as no wait. An extra of 12 sets the timer to 12000 milliseconds on the
  // game clock.
  int seconds = Skills[skill].extra > 0 ? Skills[skill].extra : 0;
  r->cooldowns[skill] = timestamp_set(timer_game_clock, seconds * 1000);
}

bool party_remove_member(const char* name) {
  if (!In_party.next) return false;
  PlayerRecord* r = find_by_name(&In_party, name);
  if (!r) return false;
  // Taken out before a new selection is made below, so the leaving member cannot be chosen. The
  // record keeps its entity handle, which lets party_add_member find it by name later.
  unlink(r);
  append(&Out_party, r);
  living_entity* e = member_entity(r);
  if (Party_hooks.group_leave) Party_hooks.group_leave(e);
  if (entity_hero_index(e) >= 0) message("%s has left the party!\n", e->get_name());
  if (Selected_record == r) {
    member_release_control(r);
    select_first_living(nullptr);
  }
  return true;
}

PlayerRecord* party_add_member(const char* name) {
  if (!In_party.next) return nullptr;
  PlayerRecord* r = find_by_name(&Out_party, name);
  if (!r) return nullptr;
  unlink(r);
  append(&In_party, r);
  // Not null here, because find_by_name returns only records whose entity resolves.
  living_entity* e = member_entity(r);
  if (Party_hooks.group_join && Selected_entity && Selected_entity != e) Party_hooks.group_join(e, Selected_entity);
  // A returning member comes back alive and fully restored: dead and held states go, the object
  // type is turned back, and both point pools are set to their maximum.
  e->state &= ~(ES_DEAD | ES_HELD);
  if (e->type == OBJ_DEAD_PLAYER) e->type = OBJ_PLAYER;
  e->hp = static_cast<float>(e->get_max_points(0));
  e->ap = static_cast<int16_t>(e->get_max_points(1));
  e->cure_all_status_effects();
  member_set_player_control(r, false);
  party_sort();
  if (entity_hero_index(e) >= 0) message("%s has joined the party!\n", e->get_name());
  return r;
}

void party_sort() {
  if (!In_party.next) return;
  // Buckets in the game's order: hero 0, 2, 3, 1, then everyone else.
  static const int bucket_of_hero[4] = {0, 3, 1, 2};
  PlayerRecord* buckets[5] = {};
  PlayerRecord* others[MAX_PLAYER_RECORDS];
  int n_others = 0;
  // Only collects the records; relinking them during the walk would disturb it.
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
    int h = hero_index(p);
    if (h >= 0) {
      // Two records of one hero kind can meet in a bucket. The later one takes it and the earlier
      // one moves to the others, so none is lost.
      if (buckets[bucket_of_hero[h]]) others[n_others++] = buckets[bucket_of_hero[h]];
      buckets[bucket_of_hero[h]] = p;
    } else {
      others[n_others++] = p;
    }
  }
  for (int b = 0; b < 4; b++)
    if (buckets[b]) {
      // Moving each record to the tail in bucket order sorts the list: hero 1, someone else, hero
      // 0 becomes hero 0, hero 1, someone else.
      unlink(buckets[b]);
      append(&In_party, buckets[b]);
    }
  for (int i = 0; i < n_others; i++) {
    unlink(others[i]);
    append(&In_party, others[i]);
  }
}

int party_count_active() {
  int n = 0;
  bool map = Party_hooks.on_world_map && Party_hooks.on_world_map();
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
    living_entity* e = member_entity(p);
    // Held members count only on the world map.
    if (e && (map || !(e->state & ES_HELD))) n++;
  }
  return n;
}

living_entity* hero_create(const char* name, int level, bool selected, bool place, int type) {
  // No hero is made while a load is pending, and the caller gets null.
  if (Party_hooks.load_pending && Party_hooks.load_pending()) return nullptr;
  if (!In_party.next) party_init();
  if (type < 0) type = charinfo_lookup(name);
  if (type < 0 || type >= Num_character_infos) return nullptr;
  // Counted before the new record is taken, so the first hero gets place 0 at the party start.
  int existing = party_record_count();
  // Outside network games there is one record per character type. Asking again returns the entity
  // already there, which is not moved back if it is out of the party.
  if (!game_is_networked()) {
    PlayerRecord* r = find_by_type(&In_party, type);
    if (!r) r = find_by_type(&Out_party, type);
    if (r) return member_entity(r);
    if (existing >= MAX_PLAYER_RECORDS) return nullptr;
  }
  PlayerRecord* r = player_slot_alloc();
  r->type = type;
  living_entity* e = member_spawn(r, vector{0, 0, 0}, identity_matrix, name, selected);
  if (!e) {
    // No entity exists to destroy; the call only returns the slot.
    player_slot_free(r, false);
    return nullptr;
  }
  // member_spawn has already set Selected_entity, and this completes the pair.
  if (selected) Selected_record = r;
  if (level > 1 && Party_hooks.give_experience) Party_hooks.give_experience(e, level);
  ai_reset_to_idle(&e->ai);
  if (place) e->place_at_party_start(existing);
  party_sort();
  message("%s has joined the party!\n", e->get_name());
  return e;
}

bool toggle_solo_mode() {
  if (Party_hooks.is_town && Party_hooks.is_town()) {
    game_flags_clear(GF_SOLO);
    return false;
  }
  GameFlags ^= GF_SOLO;
  bool on = game_flags_test(GF_SOLO);
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
    if (on) {
      // The member the player drives stays free to move; the others hold, and lose their orders
      // unless a ready one is waiting.
      if (member_is_controlled(p)) continue;
      p->flags |= PR_HOLD;
      living_entity* e = member_entity(p);
      if (e && Party_hooks.ai_clear_orders && !(Party_hooks.ai_has_ready_order && Party_hooks.ai_has_ready_order(e)))
        Party_hooks.ai_clear_orders(e);
    } else {
      p->flags &= ~PR_HOLD;
    }
  }
  return on;
}

void party_set_combat_ready(bool on) {
  if (Party_hooks.is_town && Party_hooks.is_town()) {
    Party_combat_ready = 0;
    return;
  }
  // Compares as booleans, so repeating the current state makes no AI calls.
  if ((Party_combat_ready != 0) == on) return;
  Party_combat_ready = on ? 1 : 0;
  if (!Party_hooks.ai_set_ready) return;
  // In a network game only the local selection is told, since the party's other heroes are not the
  // local player's to command.
  if (game_is_networked()) {
    if (Selected_entity) Party_hooks.ai_set_ready(Selected_entity, on);
    return;
  }
  for (PlayerRecord* p = party_first(); p; p = party_next(p))
    if (living_entity* e = member_entity(p)) Party_hooks.ai_set_ready(e, on);
}

void party_teleport(const vector& pos, int area) {
  if (!Selected_entity) return;
  Selected_entity->place_at_point(pos, 0.0f, area);
  float dx = 0.0f;
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
    living_entity* e = member_entity(p);
    if (!e || e == Selected_entity) continue;
    // Grows only for members who are placed, so the row has no gaps: with pos.x at 10 the others
    // stand at 10.75, 11.5 and so on.
    dx += 0.75f;
    e->place_at_point(vector{pos.x + dx, pos.y, pos.z}, 0.0f, area);
  }
  if (Party_hooks.camera_target) Party_hooks.camera_target(Selected_entity);
}

// --- console ---------------------------------------------------------------------

namespace {
void add_hero(const char* name) {
  // Type -1 makes hero_create look the character up by name. The hero is placed at the party start
  // but not selected.
  if (Console_run) hero_create(name, 1, false, true, -1);
}
}  // namespace

static ConsoleCommand cc_rivud("rivud", "Add Rivud to the game", [] { add_hero("Rivud"); });
static ConsoleCommand cc_zazuru("zazuru", "Add Zazuru to the game", [] { add_hero("Zazuru"); });
static ConsoleCommand cc_rivadara("rivadara", "Add Rivadara to the game", [] { add_hero("Rivadara"); });

static ConsoleCommand cc_character("character", "Set the current main character", [] {
  if (!Console_run) return;
  console_get_arg(ARG_STRING | ARG_NONE);
  if (!(Console_arg.type & ARG_STRING)) {
    console_printf("Usage: character <string>\n");
    return;
  }
  int type = charinfo_lookup(Console_arg.original);
  if (type < 0) {
    console_printf("Unable to find character %s in character table\n", Console_arg.original);
    return;
  }
  PlayerRecord* r = Selected_record;
  living_entity* old = member_entity(r);
  if (!r || !old) return;
  // Position and orientation are copied before the old entity is given up, so the new one appears
  // in the same spot.
  vector pos = old->pos;
  matrix orient = old->orient;
  if (Party_hooks.group_leave) Party_hooks.group_leave(old);
  old->flags |= OF_DELETE;
  r->type = type;
  // With the flag still set, member_take_control below would return early and change nothing.
  r->flags &= ~PR_CONTROLLED;
  living_entity* e = member_spawn(r, pos, orient, nullptr, true);
  if (!e) return;
  ai_reset_to_idle(&e->ai);
  member_take_control(r);
  if (Party_hooks.camera_target) Party_hooks.camera_target(e);
  // Spawning as selected started a new group, so the remaining members have to be joined to it.
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
    living_entity* m = member_entity(p);
    if (m && m != e && Party_hooks.group_join) Party_hooks.group_join(m, e);
  }
  console_printf("Main character: %s\n", Character_infos[type].name);
});

static ConsoleCommand cc_add_xp("add_xp", "Adds experience points to currently selected character", [] {
  if (!Console_run) return;
  console_get_arg(ARG_INT);
  if (!Selected_entity) return;
  // Without the hook the number is added to the raw field and nothing else happens. The cast
  // wraps, so -100 lowers the total by 100.
  if (Party_hooks.add_experience) Party_hooks.add_experience(Selected_entity, Console_arg.int_value);
  else Selected_entity->experience += static_cast<uint32_t>(Console_arg.int_value);
});

ChainMember party_chain_member(living_entity* e) {
  ChainMember m;
  m.type = e ? e->character : nullptr;
  m.has_entity = e != nullptr;
  // A missing entity gives an empty name instead of null, with has_entity false and zero ap.
  m.entity_name = e ? e->get_name() : "";
  m.ap = e ? e->ap : 0;
  return m;
}
