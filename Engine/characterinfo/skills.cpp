/*
 * Holds the built-in skill and chain-skill tables and the rules by which heroes equip, use and
 * learn chain skills, plus the multiplayer copies of character records and the levelchars report.
 * The chain functions turn a ChainMember into a hero number with hero_of, then read and write
 * slots and group points as saved-game integers, so no chain progress lives in variables here. Row
 * numbers in Skills are the skill ids that the chain table, the saved slots and the range tests
 * depend on, so rows must keep their places. Reading a slot that was never saved first writes the
 * defaults for all four heroes.
 */
#include "Engine/characterinfo/skills.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Engine/characterinfo/saved_names.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/error.h"
#include "quarn/os/hook_tables.h"

namespace {
// Short names keep the flags column of the table narrow. The values are bits and can be joined:
// push is B | C, a basic skill that can also be chained, and the dragons are S | D, so the summon
// tests catch them too.
constexpr int B = SKILL_BASIC, C = SKILL_CHAIN, S = SKILL_SUMMON, A = SKILL_AIMED_CHOICE, D = SKILL_DRAGON_SUMMON;
}  // namespace

// name, AP cost, base, factor, extra, group, spell, text, flags, unused, descriptions
const Skill_info Skills[NUM_SKILLS] = {
    {"hand to hand", 0, 0, 0.0f, -1, 0, -1, "", B, {-1, -1}, "", ""},
    {"protection", 0, 0, 0.0f, -1, 0, -1, "", B, {-1, -1}, "", ""},
    {"speed", 0, 0, 0.0f, -1, 0, -1, "", B, {-1, -1}, "", ""},
    {"sword weapons", 0, 0, 0.0f, -1, 4, -1, "", B, {-1, -1}, "", ""},
    {"axe weapons", 0, 0, 0.0f, -1, 4, -1, "", B, {-1, -1}, "", ""},
    {"blunt weapons", 0, 0, 0.0f, -1, 4, -1, "", B, {-1, -1}, "", ""},
    {"staff weapons", 0, 0, 0.0f, -1, 4, -1, "", B, {-1, -1}, "", ""},
    {"bow weapons", 0, 0, 0.0f, -1, 4, -1, "", B, {-1, -1}, "", ""},
    {"heavy arms", 0, 0, 0.0f, -1, 4, -1, "", B, {-1, -1}, "", ""},
    {"parry", 0, 0, 0.0f, -1, 0, -1, "", B, {-1, -1}, "", ""},
    {"counter attack", 0, 0, 0.0f, -1, 0, -1, "", B, {-1, -1}, "", ""},
    {"dodge", 0, 0, 0.0f, -1, 0, -1, "", B, {-1, -1}, "", ""},
    {"critical hit", 0, 0, 0.0f, -1, 0, -1, "", B, {-1, -1}, "", ""},
    {"double attack", 0, 0, 0.0f, -1, 0, -1, "", B, {-1, -1}, "", ""},
    {"push", 1, 0, 0.0f, -1, 0, -1, "", B | C, {-1, -1}, "", ""},
    {"kick", 2, 0, 0.0f, 6, 0, -1, "", B | C, {-1, -1}, "", ""},
    {"trip", 2, 0, 0.0f, -1, 0, -1, "", B | C, {-1, -1}, "", ""},
    {"aimed attack", 0, 0, 0.0f, -1, 0, -1, "", B, {-1, -1}, "", ""},
    {"backstab", 0, 0, 0.0f, -1, 0, 69, "", B, {-1, -1}, "", ""},
    {"assess", 0, 0, 0.0f, -1, 3, 70, "", B, {-1, -1}, "Judge a creature's strength.", "Click a creature to size it up."},
    {"appraise", 0, 0, 0.0f, -1, 3, -1, "", B, {-1, -1}, "Tell what an unknown item is.", ""},
    {"pick lock", 5, 0, 0.0f, -1, 1, -1, "", B, {-1, -1}, "Open locked doors and chests.", "Picks the lock last found locked, or the next one clicked."},
    {"sneak", 0, 10, 0.0f, -1, 1, -1, "", B, {-1, -1}, "Move without being heard.", ""},
    {"hide", 0, 30, 0.0f, -1, 1, -1, "", B, {-1, -1}, "Stay out of sight.", ""},
    {"forge", 0, 0, 0.0f, -1, 2, -1, "", B, {-1, -1}, "", ""},
    {"mine", 0, 0, 0.0f, -1, 2, -1, "", B, {-1, -1}, "", ""},
    {"enchant", 0, 0, 0.0f, -1, 2, -1, "", B, {-1, -1}, "", ""},
    {"summon", 0, 30, 0.0f, -1, 2, -1, "", B, {-1, -1}, "", ""},
    {"heal", 0, 0, 0.0f, -1, 5, -1, "", B, {-1, -1}, "", ""},
    {"dark", 0, 0, 0.0f, -1, 5, -1, "", B, {-1, -1}, "", ""},
    {"energy", 0, 0, 0.0f, -1, 5, -1, "", B, {-1, -1}, "", ""},
    {"holy", 0, 0, 0.0f, -1, 5, -1, "", B, {-1, -1}, "", ""},
    {"fire", 0, 0, 0.0f, -1, 5, -1, "", B, {-1, -1}, "", ""},
    {"ice", 0, 0, 0.0f, -1, 5, -1, "", B, {-1, -1}, "", ""},
    {"divination", 0, 0, 0.0f, -1, 5, -1, "", B, {-1, -1}, "", ""},
    {"magic resist", 0, 0, 0.0f, -1, 5, -1, "", B, {-1, -1}, "", ""},
    {"summon golem", 7, 0, 0.1f, -1, 2, 38, "Golem", S, {-1, -1}, "", ""},
    {"summon red minotaur", 15, 0, 0.2f, -1, 2, 39, "Red Minotaur", S, {-1, -1}, "", ""},
    {"summon Blade of Zhorek", 25, 0, 0.5f, -1, 2, 40, "Blade of Zhorek", S, {-1, -1}, "", ""},
    {"summon blue imp", 15, 0, 0.3f, -1, 2, 41, "Blue Imp", S, {-1, -1}, "", ""},
    {"summon blackfire elemental", 10, 0, 0.2f, -1, 2, 42, "Blackfire Elemental", S, {-1, -1}, "", ""},
    {"summon blood elemental", 25, 0, 0.4f, -1, 2, 43, "Blood Elemental", S, {-1, -1}, "", ""},
    {"summon poison elemental", 20, 0, 0.3f, -1, 2, 44, "Poison Elemental", S, {-1, -1}, "", ""},
    {"summon mist elemental", 10, 0, 0.3f, -1, 2, 45, "Mist Elemental", S, {-1, -1}, "", ""},
    {"summon wraith", 30, 0, 0.5f, -1, 2, 46, "Wraith", S, {-1, -1}, "", ""},
    {"summon jade golem", 14, 0, 0.6f, -1, 2, 47, "Jade Golem", S, {-1, -1}, "", ""},
    {"summon laharah", 50, 0, 0.8f, -1, 2, 48, "Spirit of Laharah", S, {-1, -1}, "", ""},
    {"summon samurai", 30, 0, 0.5f, -1, 2, 49, "Celestial Samurai", S, {-1, -1}, "", ""},
    {"summon jade dragon", 30, 0, 0.8f, -1, 2, 50, "Jade Dragon", S | D, {-1, -1}, "", ""},
    {"summon water dragon", 50, 0, 0.0f, -1, 2, 51, "Water Dragon", S | D, {-1, -1}, "", ""},
    {"summon wind dragon", 30, 0, 0.5f, -1, 2, 52, "Four Winds Dragon", S | D, {-1, -1}, "", ""},
    {"summon forest dragon", 30, 0, 0.5f, -1, 2, 53, "Forest Dragon", S | D, {-1, -1}, "", ""},
    {"banish summon", 0, 0, 0.0f, -1, 2, -1, "", 0, {-1, -1}, "", ""},
    {"aimed attack eyes", 0, 0, 0.0f, -1, 0, -1, "Eyes", A, {-1, -1}, "", ""},
    {"aimed attack arms", 0, 0, 0.0f, -1, 0, -1, "Arms", A, {-1, -1}, "", ""},
    {"aimed attack legs", 0, 0, 0.0f, -1, 0, -1, "Legs", A, {-1, -1}, "", ""},
    {"blindness stab", 3, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"arm slice", 2, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"leg swipe", 2, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"Desperation", 1, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"stamina burst", 3, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"added blow", 2, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"life leech", 3, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"mind drain", 2, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"velmoran technique", 0, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"icy touch", 2, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"burning hands", 3, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"shocking grasp", 2, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"sacrifice", 1, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"confusion", 1, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"silence", 3, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"axespin", 3, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"earthshaker", 8, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"mend", 4, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"steelskin", 5, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"overpower", 6, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"bless", 4, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"revitalize", 6, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"prayer", 4, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"mug", 2, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"serpent whip", 0, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"serpent whip trip", 0, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"serpent whip push", 0, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
    {"serpent whip multi", 0, 0, 0.0f, -1, 0, -1, "", C, {-1, -1}, "", ""},
};

// Each hero's groups hold three skills, unlocked at 0, 10 and 30 points;
// group 0 holds only the added blow, at 0 points, for every hero.
const ChainSkillRow Chain_skills[NUM_CHAIN_SKILLS] = {
    {"Chain Added Blow", 0, 61, 0, 0}, {"Chain Added Blow", 1, 61, 0, 0},
    {"Chain Added Blow", 2, 61, 0, 0}, {"Chain Added Blow", 3, 61, 0, 0},
    {"Chain Kick", 1, 15, 1, 0}, {"Chain Axespin", 1, 71, 1, 10}, {"Chain Earthshaker", 1, 72, 1, 30},
    {"Chain Mend", 1, 73, 2, 0}, {"Chain Steelskin", 1, 74, 2, 10}, {"Chain Overpower", 1, 75, 2, 30},
    {"Chain Desperation", 1, 59, 3, 0}, {"Chain Sacrifice", 1, 68, 3, 10}, {"Chain Life Leech", 1, 62, 3, 30},
    {"Chain Kick", 2, 15, 1, 0}, {"Chain Mug", 2, 79, 1, 10}, {"Chain Trip", 2, 16, 1, 30},
    {"Chain Leg Swipe", 2, 58, 2, 0}, {"Chain Arm Slice", 2, 57, 2, 10}, {"Chain Blind Stab", 2, 56, 2, 30},
    {"Chain Desperation", 2, 59, 3, 0}, {"Chain Stamina Burst", 2, 60, 3, 10}, {"Chain Silence", 2, 70, 3, 30},
    {"Chain Shock Grsp", 3, 67, 1, 0}, {"Chain Burn Hands", 3, 66, 1, 10}, {"Chain Icy Touch", 3, 65, 1, 30},
    {"Chain Bless", 3, 76, 2, 0}, {"Chain Revitalize", 3, 77, 2, 10}, {"Chain Prayer", 3, 78, 2, 30},
    {"Chain Confusion", 3, 69, 3, 0}, {"Chain Stamina Burst", 3, 60, 3, 10}, {"Chain Mind Drain", 3, 63, 3, 30},
    {"Chain Desperation", 0, 59, 1, 0}, {"Chain Stamina Burst", 0, 60, 1, 10}, {"Chain Silence", 0, 70, 1, 30},
    {"Chain Confusion", 0, 69, 2, 0}, {"Chain Revitalize", 0, 77, 2, 10}, {"Chain Burn Hands", 0, 66, 2, 30},
    {"Chain Push", 0, 14, 3, 0}, {"Chain Mind Drain", 0, 63, 3, 10}, {"Chain Life Leech", 0, 62, 3, 30},
};

bool Quick_combo = false;

// Column n is the skill of chain group n that needs 0 points, so a hero with no points has already
// learned all four. A change to the zero-point rows of Chain_skills has to be matched here.
const int Hero_starting_chain[4][NUM_CHAIN_SLOTS] = {
    {61, 59, 69, 14},  // Ruvizo: added blow, desperation, confusion, push
    {61, 15, 73, 59},  // Zazuru: added blow, kick, mend, desperation
    {61, 15, 58, 59},  // Rivud: added blow, kick, leg swipe, desperation
    {61, 67, 76, 69},  // Rivadara: added blow, shocking grasp, bless, confusion
};

namespace {

ChainMessageFn Message_hook = nullptr;
HOOK_SINGLE(Message_hook);

// The console fallback prints the text alone and drops the title, so the text must make sense by
// itself.
void show_message(const char* title, const char* text) {
  if (Message_hook) Message_hook(title, text);
  else console_printf("%s\n", text);
}

bool valid_skill(int skill) { return skill >= 0 && skill < NUM_SKILLS; }

// The two numbers are joined without a separator, hero 2 and slot 3 giving "chainconfig23". The
// names stay distinct because heroes, slots and groups all run from 0 to 3; a two-digit number
// would make them ambiguous.
void var_name(char* out, size_t size, const char* prefix, int a, int b) { snprintf(out, size, "%s%d%d", prefix, a, b); }

// The hero number is the kind of the member's character type. A member without a type, or of a
// kind that is not a hero, gives -1, which callers must test before they build a saved name from
// it.
int hero_of(const ChainMember& m) { return (m.type && charinfo_is_hero(m.type->kind)) ? m.type->kind : -1; }

// No hero has the same skill in two rows, so the first match is the only one. The hero must be
// part of the search because heroes share skills: kick (15) has a row for hero 1 and another for
// hero 2.
const ChainSkillRow* chain_row(int hero, int skill) {
  for (const ChainSkillRow& r : Chain_skills) {
    if (r.hero == hero && r.skill == skill) return &r;
  }
  return nullptr;
}

}  // namespace

int skill_lookup(const char* name) { return record_index(Skills, NUM_SKILLS, name); }

bool skill_is_summon(int skill) { return valid_skill(skill) && (Skills[skill].flags & SKILL_SUMMON); }
bool skill_is_aimed_choice(int skill) { return valid_skill(skill) && (Skills[skill].flags & SKILL_AIMED_CHOICE); }
// Rows 12 to 17 are critical hit, double attack, push, kick, trip and aimed attack. No flag marks
// this group, so the test depends on their places in the table.
bool skill_is_attack_skill(int skill) { return skill >= 12 && skill <= 17; }

// The All_summons switch is tested before the range, so while it is on even a number outside the
// table is allowed.
bool skill_summon_allowed(int skill) {
  if (All_summons) return true;
  if (!valid_skill(skill)) return false;
  const char* c = Skills[skill].text;
  // The three permitted creatures are recognised by their text, without regard to case, so
  // renaming one in the table means renaming it here. Other skills, including those with an empty
  // text, are refused.
  return strcasecmp(c, "Red Minotaur") == 0 || strcasecmp(c, "Blade of Zhorek") == 0 ||
         strcasecmp(c, "Blood Elemental") == 0;
}

// The summon flag is tested as well as the text because aimed-attack choices use the same field:
// "Eyes" must not be found as a creature. The result is a skill row, or -1.
int skill_find_summon_by_creature(const char* creature) {
  if (!creature) return -1;
  for (int i = 0; i < NUM_SKILLS; i++) {
    if ((Skills[i].flags & SKILL_SUMMON) && strcasecmp(Skills[i].text, creature) == 0) return i;
  }
  return -1;
}

// Goes from spell to skill row to creature name to character type: spell 38 is on the summon golem
// row, whose text "Golem" is then looked up. The flag test matters because many ordinary rows have
// spell -1 and would otherwise match a caller passing -1.
int charinfo_find_summoned_type(int spell) {
  for (int i = 0; i < NUM_SKILLS; i++) {
    if ((Skills[i].flags & SKILL_SUMMON) && Skills[i].spell == spell) return charinfo_lookup(Skills[i].text);
  }
  return -1;
}

namespace {
// The values are stored under the game-wide level name rather than the current level, so a hero's
// chain skills do not depend on which level is loaded.
int saved_get(const char* prefix, int a, int b) {
  char name[32];
  var_name(name, sizeof name, prefix, a, b);
  return level_int_get(SAVED_GAME_WIDE_LEVEL, name);
}
void saved_set(const char* prefix, int a, int b, int value) {
  char name[32];
  var_name(name, sizeof name, prefix, a, b);
  level_int_set(SAVED_GAME_WIDE_LEVEL, name, value);
}
}  // namespace

void chain_config_set(int hero, int slot, int skill) { saved_set("chainconfig", hero, slot, skill); }

// A stored 0 is taken to mean that nothing was saved. For that reason an emptied slot must hold
// SKILL_NONE and never 0: a 0 would bring back the defaults for all heroes and reset their points
// on the next read.
int chain_config_get(int hero, int slot) {
  int skill = saved_get("chainconfig", hero, slot);
  if (skill == 0) {
    // Nothing saved yet (skill 0 is never a chain skill): the defaults.
    chain_skills_defaults();
    // Read again, because chain_skills_defaults has just written this slot. For a hero without a
    // character record the answer is now SKILL_NONE, which is not 0, so the defaults are not
    // applied again on later reads.
    skill = saved_get("chainconfig", hero, slot);
  }
  return skill;
}

void chain_points_set(int hero, int group, int points) { saved_set("chainpts", hero, group, points); }
int chain_points_get(int hero, int group) { return saved_get("chainpts", hero, group); }

// Overwrites the slots and points of all four heroes, not just the one being asked about. Hero
// numbers double as character kinds when the record is looked up.
void chain_skills_defaults() {
  for (int hero = 0; hero < 4; hero++) {
    const int index = charinfo_find_by_kind(hero);
    const Character_info* ci = index >= 0 ? &Character_infos[index] : nullptr;
    // The record keeps up, down, right, left; the slots are up, down, left, right.
    const int from_record[NUM_CHAIN_SLOTS] = {0, 1, 3, 2};
    for (int slot = 0; slot < NUM_CHAIN_SLOTS; slot++) {
      // Slot 2 (left) takes entry 3 of the record and slot 3 (right) takes entry 2. A hero kind
      // that has no record gets four empty slots.
      chain_config_set(hero, slot, ci ? ci->chain[from_record[slot]] : SKILL_NONE);
    }
    for (int group = 0; group < NUM_CHAIN_GROUPS; group++) chain_points_set(hero, group, 0);
  }
}

void chain_set_message_hook(ChainMessageFn fn) { Message_hook = fn; }

// Keeps a skill in at most one slot. Putting kick into slot 3 while it is in slot 1 empties slot 1
// first. Members that are not heroes and slots outside 0 to 3 are ignored, and whether the skill
// has been learned is not checked here.
void chain_config_assign(const ChainMember& m, int slot, int skill) {
  const int hero = hero_of(m);
  if (hero < 0 || slot < 0 || slot >= NUM_CHAIN_SLOTS) return;
  for (int s = 0; s < NUM_CHAIN_SLOTS; s++) {
    // These reads also make sure the defaults are in place before the new value is written.
    // Without them, a later read of a still unsaved slot would apply the defaults and wipe out the
    // assignment.
    if (chain_config_get(hero, s) == skill) chain_config_set(hero, s, SKILL_NONE);
  }
  chain_config_set(hero, slot, skill);
}

// Action points are checked before anything else, so a member without an entity or with less than
// 1 point gets the message and no skill. Heroes use their saved slots; other characters use the
// fixed skills of their type. For a hero, a slot out of range gives SKILL_NONE without a message.
int chain_skill_get(const ChainMember& m, int slot) {
  if (!m.has_entity || m.ap < 1) {
    show_message("", "No AP!");
    return SKILL_NONE;
  }
  const int hero = hero_of(m);
  if (hero >= 0) return (slot >= 0 && slot < NUM_CHAIN_SLOTS) ? chain_config_get(hero, slot) : SKILL_NONE;
  static const int from_record[NUM_CHAIN_SLOTS] = {0, 1, 3, 2};
  if (!m.type || slot < 0 || slot >= NUM_CHAIN_SLOTS) {
    show_message("", "No chain skill configured!");
    return SKILL_NONE;
  }
  // Non-heroes have no saved configuration, so the record is read directly, with left and right
  // swapped into slot order as in the defaults.
  return m.type->chain[from_record[slot]];
}

// A selection outside 0 to 3 goes back to up, so the table is never indexed out of range. Empty
// slots are not skipped.
void chain_slot_cycle(ChainMember& m) {
  static const int next[NUM_CHAIN_SLOTS] = {3, 2, 0, 1};  // up -> right -> down -> left -> up
  m.selected_slot = (m.selected_slot >= 0 && m.selected_slot < NUM_CHAIN_SLOTS) ? next[m.selected_slot] : 0;
}

// Does two separate things: it may charge action points, which applies to any member with an
// entity, and it may teach, which applies to heroes using a skill from their own chain rows. An
// invalid skill does neither.
void chain_skill_used(ChainMember& m, int skill, float strength) {
  if (!valid_skill(skill)) return;
  if (m.has_entity) {
    const float cost = static_cast<float>(Skills[skill].ap_cost);
    // The chance of paying grows with the cost: the threshold is 0.46 for kick, which costs 2, and
    // passes 1 from a cost of 5 upward. A skill with cost 0 has threshold 0.
    if (cost * 0.23f > frand()) {
      // Once charged, a use takes at least 1 point for a strength of 0 or more. At strength 1
      // earthshaker (cost 8) gives 1.6, rounded down to 1, plus 1, so 2 points; the total stops at
      // 0.
      m.ap -= static_cast<int>(std::floor(strength * cost * 0.2f)) + 1;
      if (m.ap < 0) m.ap = 0;
    }
  }
  const int hero = hero_of(m);
  if (hero < 0) return;
  const ChainSkillRow* row = chain_row(hero, skill);
  if (!row) return;
  // Without Quick_combo, a draw above 0.13 teaches nothing, so most uses leave the points alone.
  if (!Quick_combo && frand() > 0.13f) return;
  const int points = chain_points_get(hero, row->group);
  // The limit is tested before adding, so the last gain can pass it: with Quick_combo 95 points
  // become 105, and learning then stops.
  if (points >= 100) return;
  const int now = points + (Quick_combo ? 10 : 1);
  chain_points_set(hero, row->group, now);
  for (const ChainSkillRow& r : Chain_skills) {
    if (r.hero != hero || r.group != row->group) continue;
    // Announces the skills whose threshold lies above the old points and at or below the new ones,
    // so each crossing is reported once. Going from 25 to 35 reports the skill at 30, while
    // zero-point skills are never reported. The casts keep the comparison signed, since the table
    // stores unsigned points.
    if (static_cast<int>(r.points) > points && static_cast<int>(r.points) <= now) {
      char text[128];
      // The precisions cap the text at 64 + 9 + 28 + 1 characters, which fits the buffer with its
      // terminator.
      snprintf(text, sizeof text, "%.64s learned %.28s!", m.entity_name ? m.entity_name : "", r.name);
      show_message("Chain skill", text);
    }
  }
}

// Learned status is not stored; it is worked out from the group points each time. A hero with no
// points counts 4, and 10 points in group 1 make it 5.
int chain_skills_learned_count(const ChainMember& m) {
  const int hero = hero_of(m);
  if (hero < 0) return 0;
  int count = 0;
  for (const ChainSkillRow& r : Chain_skills) {
    if (r.hero == hero && chain_points_get(hero, r.group) >= static_cast<int>(r.points)) count++;
  }
  return count;
}

// Counts in table order from 0, over the same rows as chain_skills_learned_count, so values of n
// from 0 to that count less 1 give a skill.
int chain_skill_learned_nth(const ChainMember& m, int n) {
  const int hero = hero_of(m);
  if (hero < 0) return SKILL_NONE;
  for (const ChainSkillRow& r : Chain_skills) {
    // The order of the tests matters: n goes down only on a row that is learned, so unlearned rows
    // do not use up a position. A negative n never reaches 0 and ends in SKILL_NONE.
    if (r.hero == hero && chain_points_get(hero, r.group) >= static_cast<int>(r.points) && n-- == 0) return r.skill;
  }
  return SKILL_NONE;
}

int chain_slot_of_skill(const ChainMember& m, int skill) {
  const int hero = hero_of(m);
  if (hero < 0) return -1;
  for (int s = 0; s < NUM_CHAIN_SLOTS; s++) {
    if (chain_config_get(hero, s) == skill) return s;
  }
  return -1;
}

// Points belong to the group, so the three skills of a group report the same number. A skill
// outside the hero's chain rows gives 0.
int chain_points_of_skill(const ChainMember& m, int skill) {
  const int hero = hero_of(m);
  const ChainSkillRow* row = hero >= 0 ? chain_row(hero, skill) : nullptr;
  return row ? chain_points_get(hero, row->group) : 0;
}

// Changes the points of the whole group and so can unlock or lock its other skills too. Nothing is
// announced and no limit is applied, unlike in chain_skill_used.
void chain_points_set_for_skill(const ChainMember& m, int skill, int points) {
  const int hero = hero_of(m);
  const ChainSkillRow* row = hero >= 0 ? chain_row(hero, skill) : nullptr;
  if (row) chain_points_set(hero, row->group, points);
}

namespace {

// Callers hold pointers to the copy inside a slot, and release and charinfo_slot_extra find the
// slot by that address. The slots must therefore stay where they are, which the fixed array
// ensures.
struct MpSlot {
  uint32_t in_use = 0;
  Character_info copy;
  uint32_t extra = 0;
};
MpSlot Mp_slots[MAX_MP_CHARACTER_SLOTS];

}  // namespace

// The result may be the shared record or a private copy, depending on the game and the character,
// so callers must not assume that changes stay local. A record number out of range gives nullptr.
Character_info* charinfo_mp_slot(int record) {
  if (record < 0 || record >= Num_character_infos) return nullptr;
  Character_info* shared = &Character_infos[record];
  if (!game_is_networked() || !charinfo_is_hero(shared->kind)) return shared;
  for (MpSlot& s : Mp_slots) {
    if (s.in_use) continue;
    s.in_use = 1;
    s.copy = *shared;
    // Marks the record as a copy. It is set after the assignment, which would otherwise overwrite
    // it.
    s.copy.flags |= CIF_MP_COPY;
    s.extra = 0;
    return &s.copy;
  }
  // Reached when all slots are taken. No return follows, so this call must not come back.
  critical_error_fmt("characterinfo", 0, "Unable to find multiplayer character info slot");
}

// Passing a shared record does no harm, because its address matches no slot. The contents stay in
// the slot until it is handed out again.
void charinfo_mp_slot_release(Character_info* copy) {
  // While game flag 1 (single-player) is set the copies stay.
  if (!copy || !game_is_networked() || !charinfo_is_hero(copy->kind)) return;
  for (MpSlot& s : Mp_slots) {
    if (&s.copy == copy) s.in_use = 0;
  }
}

// Frees the slots whatever the game mode. Pointers handed out earlier must be dropped, since the
// next request may overwrite the same copy.
void charinfo_mp_slots_clear() {
  for (MpSlot& s : Mp_slots) s.in_use = 0;
}

// Gives nullptr for a shared record, so callers have to test the result. The value starts at 0
// each time the slot is handed out.
uint32_t* charinfo_slot_extra(Character_info* copy) {
  for (MpSlot& s : Mp_slots) {
    if (&s.copy == copy) return &s.extra;
  }
  return nullptr;
}

// Opens the file for appending, so reports add up from one run to the next.
bool levelchars_write(const char* path, const char* level, const char* variant, const int* counts, int num_kinds) {
  FILE* f = std::fopen(path, "a");
  if (!f) return false;
  std::time_t now = std::time(nullptr);
  char date[64];
  // The format ends in a newline, which is why the Date line below has none of its own.
  std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y\n", std::localtime(&now));
  std::fprintf(f, "==============================\n");
  std::fprintf(f, "\tCharacter count for level %s(%s)\n", level ? level : "", variant ? variant : "");
  std::fprintf(f, "\tDate: %s", date);
  std::fprintf(f, "==============================\n");
  int total = 0;
  for (const CharacterTypeRow& row : Character_type_list) {
    // A missing counts array or a kind outside it reads as 0, so the report is still written, with
    // a total of 0 if nothing was counted.
    const int count = (counts && row.kind >= 0 && row.kind < num_kinds) ? counts[row.kind] : 0;
    if (count <= 0) continue;
    std::fprintf(f, "%s\t%d\n", row.name, count);
    total += count;
  }
  std::fprintf(f, "Total number of chars:\t%d\n", total);
  std::fprintf(f, "\n\n");
  std::fclose(f);
  return true;
}

namespace {

LevelcharsSource Levelchars_source = nullptr;
HOOK_SINGLE(Levelchars_source);

ConsoleCommand cc_charinfo("charinfo", "dump info on all characters in the game", [] {});

ConsoleCommand cc_levelchars("levelchars", "dump info on all characters in the level", [] {
  if (!Console_run) return;
  const char* level = "";
  const char* variant = "";
  const int* counts = nullptr;
  int num_kinds = 0;
  // The variables have usable values beforehand, so without a source the report has an empty name
  // and no characters.
  if (Levelchars_source) Levelchars_source(&level, &variant, &counts, &num_kinds);
  char path[1024];
  // The path is used only if it could be built; either failure ends in the same message.
  if (!charinfo_user_data_path("levelchars.txt", path, sizeof path) ||
      !levelchars_write(path, level, variant, counts, num_kinds)) {
    console_printf("Unable to open levelchars.txt for writing\n");
    return;
  }
  console_printf("done dumping character information to levelchars.txt\n");
});

}  // namespace

void levelchars_set_source(LevelcharsSource source) { Levelchars_source = source; }
