/*
 * Checks the character table loader by feeding it table text built from demo records and reading
 * back the Character_infos entries, move lists, sounds, flags and tags that result. load_character
 * starts afresh by default and adds to the characters already loaded when its second argument is
 * false, so tests that compare two characters pass false for the later one. Tests that load tables
 * share a fixture that supplies spells and items first and turns fatal errors into exceptions,
 * whose text is then matched. The word lists and type lookups are plain tests, since they need no
 * loaded tables.
 */
#include "Engine/characterinfo/characterinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Engine/characterinfo/alt_textures.h"
#include "Engine/characterinfo/skills.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gamesound/sound.h"
#include "quarn/os/crc32.h"
#include "quarn/parse/parse.h"
#include "tests/support/critical_error_trap.h"
#include "tests/support/game_tables.h"
#include "tests/support/test_files.h"
#include "tools/writers/table_writers.h"

namespace {

// Shared ground for the tests that load tables. The spell table, the item table and the sound
// table are global, so SetUp brings them to a known state before each test rather than relying on
// what the last one left.
class CharacterTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // Footsteps register with the sound table, which keeps every name it
    // has been given: a name an earlier test's files answered for would
    // answer here though this test's root lacks the file.
    for (int i = 0; i < MAX_SOUNDS; i++) snd_unload(i);
    // Character tables name spells and items, such as "Blind" or "Short Sword", and an unknown
    // weapon or drop is fatal, so these must be in place before the first load_character.
    load_demo_spells_and_items();
  }
  // While this lives, a fatal error arrives as CriticalErrorThrown. load_error and the try blocks
  // below depend on it, so they work only inside this fixture.
  CriticalErrorTrap trap;
};

// The message of the fatal error a text ends in ("" when it loads).
std::string load_error(const std::string& text) {
  // The load uses the default second argument, so characters from an earlier load are gone
  // afterwards whether or not this text loads.
  try {
    load_character(text);
  } catch (const CriticalErrorThrown& e) {
    return e.text;
  }
  return "";
}

// Builds the text of a plain demo creature. The extra lines go into the record's tail, the place
// for keys such as +Drop: that follow the moves.
std::string minimal(const std::string& name, const std::string& before_end = "") {
  CharacterRecord c = table_demo_creature(name.c_str(), false);
  c.tail = before_end;
  return table_character_text(c);
}

// A null head counts as 0, which is what a character without moves of that list has.
int list_length(const Move_info* m) {
  int n = 0;
  for (; m; m = m->next) n++;
  return n;
}

}  // namespace

// Guards the numbering of the variation words. Entry 0 is null and means no variation, so the scan
// starts at 1; a gap or a repeated word further on fails.
TEST(CharacterWords, VariationListIsCompleteUniqueAndKeepsTheFixedNumbers) {
  std::set<std::string> seen;
  EXPECT_EQ(Variation_names[0], nullptr);
  for (int i = 1; i < NUM_VARIATIONS; i++) {
    // Must stop the test here, because building a std::string from a null pointer on the next line
    // is undefined.
    ASSERT_NE(Variation_names[i], nullptr) << i;
    EXPECT_TRUE(seen.insert(Variation_names[i]).second) << "duplicate " << Variation_names[i];
  }
  // Spot checks across the list: a word added or removed in the middle shifts all later numbers,
  // and the first pinned entry after it fails. Other tests rely on these numbers, for instance 142
  // and 144 for the tripped moves.
  const struct {
    int index;
    const char* name;
  } fixed[] = {{1, "variation 1"},  {30, "variation 30"}, {31, "ranged_attack low"}, {40, "cloaked_to_ready"},
               {41, "heal"},        {128, "summon forest"}, {129, "status"},         {130, "area"},
               {131, "Deviziv bite"}, {139, "Deviziv teleport in"}, {140, "flail"},  {143, "tripped lie down"},
               {145, "pushed"},     {166, "turn right"},    {167, "gsal swipe 1"},   {193, "phoenix burning hands"}};
  for (const auto& f : fixed) EXPECT_STREQ(Variation_names[f.index], f.name) << f.index;
}

// The longest entry wins: "variation 12" gives 12 although "variation 1" also fits, and "ready
// hurt" gives 149 rather than the 147 of "ready". A match must end at a word boundary, so
// "variation 1x" fails, while a comma, a tab or the end of the text will do. Quoted text must
// match an entry in full, so "walk up" in quotes is not taken for a longer entry.
TEST(CharacterWords, BareWordsTakeTheLongestEntryAtAWordBoundary) {
  const struct {
    const char* text;
    const char* const* names;
    int count;
    int expected;
  } cases[] = {
      {"variation 1 \n", Variation_names, NUM_VARIATIONS, 1},
      {"variation 12\n", Variation_names, NUM_VARIATIONS, 12},
      {"tripped lie down\n", Variation_names, NUM_VARIATIONS, 143},
      {"READY\n", Variation_names, NUM_VARIATIONS, 147},
      {"ready hurt\n", Variation_names, NUM_VARIATIONS, 149},
      {"ready_to_stand\n", Variation_names, NUM_VARIATIONS, 36},
      {"\"walk up stairs\"\n", Variation_names, NUM_VARIATIONS, 163},
      {"large swords\n", Weapon_class_names, NUM_WEAPON_CLASSES, 2},
      {"generic 1 12\n", Trigger_type_names, NUM_TRIGGER_TYPES, 2},
      {"impact start 9\n", Trigger_type_names, NUM_TRIGGER_TYPES, 7},
      {"walkabout\n", Variation_names, NUM_VARIATIONS, -1},
      {"\"swords\n", Weapon_class_names, NUM_WEAPON_CLASSES, -1},
      {"variation 3", Variation_names, NUM_VARIATIONS, 3},
      {"variation 1x\n", Variation_names, NUM_VARIATIONS, -1},
      {"Deviziv Teleport In, 4\n", Variation_names, NUM_VARIATIONS, 139},
      {"\"Walk Up STAIRS\" 2\n", Variation_names, NUM_VARIATIONS, 163},
      {"\"walk up\"\n", Variation_names, NUM_VARIATIONS, -1},
      {"\"phoenix burning hands and more\"\n", Variation_names, NUM_VARIATIONS, -1},
      {"\"\"\n", Weapon_class_names, NUM_WEAPON_CLASSES, -1},
      {"pole arms\tbows\n", Weapon_class_names, NUM_WEAPON_CLASSES, 5},
  };
  for (const auto& c : cases) {
    ParseContext pc;
    // The length is given without the terminating zero, so "variation 3" really ends at its last
    // character and shows that the end of the text counts as a boundary.
    pc.open_memory("w.tbl", c.text, strlen(c.text));
    EXPECT_EQ(optional_word(pc, c.names, c.count), c.expected) << c.text;
    // A word found is passed, quotes and all; otherwise nothing is.
    const size_t quotes = c.text[0] == '"' ? 2 : 0;
    // The quoted "walk up stairs" moves the cursor 14 + 2 = 16 characters. A failed match leaves
    // it at 0, so the caller can try the same text as something else.
    EXPECT_EQ(static_cast<size_t>(pc.cursor() - pc.text()),
              c.expected < 0 ? 0 : strlen(c.names[c.expected]) + quotes) << c.text;
  }
}

TEST(CharacterWords, ResistanceFactorsRunFromWeakToHealing) {
  const float expected[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f};
  // The array needs an entry for each of the NUM_RESIST_LEVELS levels, in level order; adding a
  // level without extending it would read past its end.
  for (int level = 0; level < NUM_RESIST_LEVELS; level++) EXPECT_FLOAT_EQ(charinfo_resistance_factor(level), expected[level]);
  // A level outside the list falls back to 0.0, the same factor as level 2.
  EXPECT_FLOAT_EQ(charinfo_resistance_factor(9), 0.0f);
}

// Fills one hero record with optional keys from several sections and follows each into its field,
// including the conversions made on the way: percentages to fractions, words to indices or bits,
// and bare sound names to paths.
TEST_F(CharacterTables, HeroTableFillsTheRecord) {
  CharacterRecord hero = table_demo_hero(HERO_RIVUD);
  // One flag has its colon and the other has none; both spellings must be accepted.
  hero.flags = "+Edged:\r\n+Flying\r\n";
  hero.after_weapons = "$Damage: 7\r\n+Special ability: \"Blind\" 25 3\r\n+Reflex ability: \"heal\" 50\r\n";
  hero.resistances = "fire weak\r\nice strengthen\r\n";
  hero.tail += "+CharacterLightPos: \"$light\"\r\n+LightColor: (1.0 0.5 0.25)\r\n+LightAtten: 4.5\r\n";
  const std::string text = table_character_text(hero);
  Character_info* ci = load_character(text);
  EXPECT_STREQ(ci->name, "Rivud");
  EXPECT_EQ(ci->kind, 2);
  EXPECT_EQ(ci->team, 0);
  EXPECT_EQ(ci->size, 1);
  EXPECT_EQ(ci->max_hit_points, 60);
  EXPECT_EQ(ci->flags & (CIF_EDGED | CIF_FLYING), CIF_EDGED | CIF_FLYING);
  EXPECT_EQ(ci->flags & (CIF_NOTRIP | CIF_NOPUSH), 0u) << "the hero has the tripped and pushed moves";
  EXPECT_FLOAT_EQ(ci->speedup_rate, 2.0f);
  EXPECT_FLOAT_EQ(ci->slowdown_rate, 3.0f);
  EXPECT_FLOAT_EQ(ci->intelligence, 0.5f);
  EXPECT_FLOAT_EQ(ci->icon_height, 2.0f);
  EXPECT_EQ(ci->damage, 7);
  EXPECT_EQ(ci->special_spell, spell_find_by_name("Blind"));
  // The table gives the chance as a percentage, so 25 becomes 0.25. The number after it is kept as
  // it stands.
  EXPECT_FLOAT_EQ(ci->special_chance, 0.25f);
  EXPECT_EQ(ci->special_extra, 3);
  EXPECT_EQ(ci->reflex_spell, 0);
  // The reflex line stops after its chance of 50, and the missing third value reads as 0.
  EXPECT_EQ(ci->reflex_extra, 0);
  EXPECT_EQ(ci->resistances[DAMAGE_FIRE], RESIST_WEAK);
  EXPECT_EQ(ci->resistances[DAMAGE_ICE], RESIST_STRENGTHEN);
  // Blunt is not named in the resistance block, so it keeps the standard level.
  EXPECT_EQ(ci->resistances[DAMAGE_BLUNT], RESIST_STANDARD);
  EXPECT_EQ(ci->default_weapon_count, 1);
  EXPECT_EQ(ci->default_weapons[0], item_lookup("Short Sword"));
  EXPECT_EQ(ci->default_weapon_materials[0], 13);  // iron
  // Up, down, right, left in the record; the table gives up, down, left, right.
  EXPECT_EQ(ci->chain[0], Hero_starting_chain[2][0]);
  EXPECT_EQ(ci->chain[1], Hero_starting_chain[2][1]);
  EXPECT_EQ(ci->chain[2], Hero_starting_chain[2][3]);
  EXPECT_EQ(ci->chain[3], Hero_starting_chain[2][2]);
  EXPECT_EQ(ci->skills[2], 30);
  EXPECT_EQ(ci->skills[3], 3);
  // One bit for each weapon class index: "large swords" is class 2 and so sets 1u << 2.
  EXPECT_EQ(ci->allowed_weapon_classes, (1u << 1) | (1u << 2) | (1u << 4) | (1u << 8));
  EXPECT_EQ(ci->footstep_set_count, 1);
  // The indices are foot (0 left, 1 right), footstep set and surface, with wet as surface 4.
  // Footstep names go under the footsteps folder, not the character's own.
  EXPECT_STREQ(ci->footsteps[1][0][4].file_name, "footsteps\\right_wet_a.wav");
  EXPECT_EQ(ci->footsteps[0][0][0].min_distance, 5);
  EXPECT_STREQ(ci->alert_sound.file_name, "Rivud\\alert.wav") << "a bare sound name gets the character's folder";
  EXPECT_EQ(ci->has_light, 1);
  EXPECT_FLOAT_EQ(ci->light_color[2], 0.25f);
  // The checksum covers the text exactly as handed in, line ends included, so a change of line
  // ends alone changes it.
  EXPECT_EQ(ci->checksum, crc32_of(text.data(), text.size()));
}

TEST_F(CharacterTables, MovesComeOutInReverseFileOrderWithTriggersInSeconds) {
  CharacterRecord c = table_demo_creature("Rat", false);
  MoveRecord a;
  a.list = "attack";
  a.animation = "first.mvf";
  a.action = "bite";
  a.variation = "variation 1";
  // Trigger times are written in frames at 30 a second: 9 becomes 0.3 s and 15 becomes 0.5 s.
  a.triggers = {{"impact start", 9.0f}, {"critical end", 15.0f}, {"left-foot", 30.0f}};
  MoveRecord b = a;
  b.animation = "second.mvf";
  b.variation = "variation 2";
  b.classes = "swords large swords";
  b.sound = "\"bite.wav\" 0.5 4 1";
  c.moves = {a, b};
  Character_info* ci = load_character(table_character_text(c));
  // The head of the list is the move read last, so b comes before a.
  const Move_info* m = ci->moves[MOVE_ATTACK];
  ASSERT_EQ(list_length(m), 2);
  EXPECT_STREQ(m->animation, "second.mvf");
  EXPECT_STREQ(m->next->animation, "first.mvf");
  EXPECT_EQ(m->class_mask, (1u << 1) | (1u << 2));
  // A move without a class list gets bit 0 alone, while the named classes "swords" and "large
  // swords" give bits 1 and 2.
  EXPECT_EQ(m->next->class_mask, 1u);
  EXPECT_STREQ(m->sound.file_name, "Rat\\bite.wav");
  // The volume is stored as a whole number: 0.5 of 255 is 127.5, cut down to 127.
  EXPECT_EQ(m->sound.volume, 127);
  EXPECT_NEAR(move_trigger_time(m->next, TRIGGER_IMPACT_START), 0.3f, 1e-5);
  EXPECT_NEAR(move_trigger_time(m->next, TRIGGER_CRITICAL_END), 0.5f, 1e-5);
  // No move at all is harmless and gives 0, unlike a move that lacks the trigger asked for, which
  // is fatal below. Callers must know that the move has the trigger.
  EXPECT_FLOAT_EQ(move_trigger_time(nullptr, TRIGGER_CRITICAL_END), 0.0f);
  try {
    move_trigger_time(m->next, TRIGGER_NO_INTERRUPT);
    FAIL() << "a missing trigger must be fatal";
  } catch (const CriticalErrorThrown& e) {
    EXPECT_STREQ(e.text.c_str(), "Trigger not found.");
  }
  // The type has neither the lying-down nor the pushed move.
  EXPECT_EQ(ci->flags & (CIF_NOTRIP | CIF_NOPUSH), CIF_NOTRIP | CIF_NOPUSH);
}

// The demo's creatures that fight the heroes on foot have what a kick's push
// and a trip play (a type without them is one nothing pushes or trips, and
// a push on it ends at once); the great beast stands too heavy for either.
TEST_F(CharacterTables, TheDemosFightersCanBePushedAndTripped) {
  const std::string root = fresh_temp_dir("demo_push_trip");
  // The tables are written to disk and read back from there, so this checks the demo files
  // themselves rather than a record built in the test.
  ASSERT_TRUE(table_write_demo_tables(root));
  struct Case {
    const char* type;
    const char* stem;
    bool moved;
  } cases[] = {{"Grub", "grub", true}, {"Generic Fighter", "generic fighter", true},
               {"Giant Salamanka", "giant salamanka", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Character_info* ci =
        load_character(read_file(root + "/data/tables/characterinfo/" + table_character_file_name(c.type)));
    ASSERT_NE(ci, nullptr);
    // For the great beast both bits come out set, for the fighters neither. Compared as a whole,
    // so one bit alone fails in both cases.
    EXPECT_EQ(ci->flags & (CIF_NOTRIP | CIF_NOPUSH), c.moved ? 0u : static_cast<uint32_t>(CIF_NOTRIP | CIF_NOPUSH));
    // A type that cannot be moved has no animations of this kind to look up.
    if (!c.moved) continue;
    const std::string stem = c.stem;
    // Indices into Variation_names; both words must keep these numbers for the lookups below to
    // find the right moves.
    constexpr int TRIPPED_FALL = 142, TRIPPED_GET_UP = 144;  // "tripped fall", "tripped get up"
    struct Move {
      int list;
      int variation;
      std::string file;
    } moves[] = {{MOVE_MISC, VARIATION_PUSHED, stem + "_pushed.mvf"},
                 {MOVE_MISC, TRIPPED_FALL, stem + "_tripped_fall.mvf"},
                 {MOVE_STATE, VARIATION_TRIPPED_LIE_DOWN, stem + "_tripped_liedown.mvf"},
                 {MOVE_MISC, TRIPPED_GET_UP, stem + "_tripped_getup.mvf"},
                 // Struck, it reels with a motion of its own.
                 {MOVE_FLINCH, 0, stem + "_flinch.mvf"}};
    for (const Move& m : moves) {
      const Move_info* found = charinfo_get_move(ci, m.list, m.variation, false);
      // Stops the test before the animation name is read through a null pointer.
      ASSERT_NE(found, nullptr) << m.file;
      EXPECT_STREQ(found->animation, m.file.c_str());
    }
  }
}

// Loads the same three moves for an ordinary creature and for a boss. Only the boss keeps the one
// with the hurt variation.
TEST_F(CharacterTables, HurtMovesAreDroppedExceptForBosses) {
  for (const char* name : {"Rat", "Deviziv"}) {
    CharacterRecord c = table_demo_creature(name, false);
    MoveRecord walk;
    walk.list = "movement";
    walk.animation = "walk.mvf";
    walk.action = "walk";
    MoveRecord hurt = walk;
    hurt.animation = "walk_hurt.mvf";
    hurt.variation = "walk hurt";
    // The hurt move stands between two others, so dropping it must leave the moves on both sides
    // linked: the rat's list has 2 entries, the boss's 3.
    c.moves = {walk, hurt, walk};
    Character_info* ci = load_character(table_character_text(c));
    const bool boss = std::string(name) == "Deviziv";
    EXPECT_EQ(list_length(ci->moves[MOVE_MOVEMENT]), boss ? 3 : 2) << name;
    // The strict search finds the boss's move straight after loading, whereas the hero in the next
    // test needs animation slots and a class mask first.
    EXPECT_EQ(charinfo_get_move(ci, MOVE_MOVEMENT, VARIATION_WALK_HURT, true) != nullptr, boss) << name;
  }
}

// For a hero, the strict search wants a move whose animation has a slot and whose classes include
// the one in current_class_mask. The test sets up both by hand and then takes the class away
// again.
TEST_F(CharacterTables, HeroMoveSearchFollowsTheWieldedClass) {
  Character_info* ci = load_character(table_character_text(table_demo_hero(HERO_RUVIZO)));
  Move_info* attack = ci->moves[MOVE_ATTACK];
  // Nothing is loaded yet: only the loose search finds a move.
  EXPECT_EQ(charinfo_get_move(ci, MOVE_ATTACK, 3, true), nullptr);
  EXPECT_NE(charinfo_get_move(ci, MOVE_ATTACK, 3, false), nullptr);
  int n = 0;
  // Stands in for loading the animations: each attack gets its place in the list as a slot number.
  // The slots differ, so charinfo_find_move can lead back to exactly one attack.
  for (Move_info* m = attack; m; m = m->next) m->anim_slot = n++;
  // Bit 0 is the class bit of moves written without a class list.
  ci->current_class_mask = 1;
  const Move_info* m = charinfo_get_move(ci, MOVE_ATTACK, 3, true);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->variation, 3);
  EXPECT_EQ(charinfo_find_move(ci, m->anim_slot), m);
  int variations[8];
  const int count = charinfo_collect_variations(variations, ci, MOVE_ATTACK, 2);
  // Must hold before variations[0] is read, since the array starts out uninitialised.
  ASSERT_EQ(count, 4);
  EXPECT_EQ(variations[0], 5) << "list order: the last move of the file first";
  ci->current_class_mask = 1u << 6;  // bows: no move suits
  EXPECT_EQ(charinfo_get_move(ci, MOVE_ATTACK, 3, true), nullptr);
  EXPECT_EQ(charinfo_collect_variations(variations, ci, MOVE_ATTACK, 0), 0);
  // Still under the bow mask and with no slot given to the parries: the loose search by location
  // finds one all the same.
  EXPECT_NE(charinfo_get_move_by_location(ci, MOVE_PARRY, 3, false), nullptr);
  // m is still the attack of variation 3, whose file is attack03.mvf. Case and the extension do
  // not matter, but the name must be whole: "attack0" is only its beginning and gives -1.
  EXPECT_EQ(charinfo_find_move_by_name(ci, "ATTACK03"), m->anim_slot);
  EXPECT_EQ(charinfo_find_move_by_name(ci, "attack03.mvf"), m->anim_slot);
  EXPECT_EQ(charinfo_find_move_by_name(ci, "attack0"), -1);
  EXPECT_EQ(charinfo_find_move_by_name(ci, "no such move"), -1);
}

// An alternate character is a further record made from its parent's table. It shares the parent's
// moves and copies values such as hit points, but starts with standard resistances.
TEST_F(CharacterTables, AlternateCharacterSharesMovesAndResetsResistances) {
  static const std::string alt = table_alt_textures_text({{"Golem", {{"Brass Golem", "brass.tga"}}}});
  // Must come before the character is loaded, because the alternates already have their texture
  // sets when load_character returns.
  alt_textures_load_text("alt_textures.tbl", alt.data(), static_cast<int>(alt.size()));
  CharacterRecord c = table_demo_creature("Golem", true);
  // The resistance block follows the second alternate and belongs to it alone: Onyx Golem becomes
  // invulnerable to ice, while Brass Golem and the parent are left as they were.
  c.tail += "+Alternate character: \"Brass Golem\"\r\n+Alternate character: \"Onyx Golem\"\r\n+Resistances:\r\nice invulnerable\r\n#Resistances End\r\n";
  Character_info* parent = load_character(table_character_text(c));
  ASSERT_EQ(Num_character_infos, 3);
  // Alternates follow their parent in table order, so the parent is 0, Brass Golem 1 and Onyx
  // Golem 2. The lookups by name and by kind below return these same indices.
  Character_info* brass = &Character_infos[1];
  Character_info* onyx = &Character_infos[2];
  EXPECT_STREQ(brass->name, "Brass Golem");
  EXPECT_EQ(brass->kind, 5);
  EXPECT_EQ(brass->parent, parent);
  // The pointers are equal: there is one move list for both, so a change made through one
  // character shows in the other.
  EXPECT_EQ(brass->moves[MOVE_ATTACK], parent->moves[MOVE_ATTACK]);
  EXPECT_EQ(brass->max_hit_points, parent->max_hit_points);
  EXPECT_EQ(parent->resistances[DAMAGE_FIRE], RESIST_WEAK);
  // The parent is weak to fire, and the alternate does not take that over.
  EXPECT_EQ(brass->resistances[DAMAGE_FIRE], RESIST_STANDARD);
  EXPECT_EQ(onyx->resistances[DAMAGE_ICE], RESIST_INVULNERABLE);
  // Brass Golem is the first texture listed for the golem and has number 1, so variants count from
  // 1. Onyx Golem is not in the texture table and gets -1 for its set.
  EXPECT_EQ(brass->alt_texture_variant, 1);
  EXPECT_EQ(brass->alt_texture_set, alt_textures_base_index("golem"));
  EXPECT_EQ(onyx->alt_texture_set, -1);
  EXPECT_EQ(charinfo_lookup("ONYX GOLEM"), 2);
  EXPECT_EQ(charinfo_find_by_kind(8), 2);
  // The texture table is global and would otherwise still be there for the next test.
  alt_textures_free();
}

// Surplus drops are ignored without an error, unlike surplus weapons, triggers or footstep sets,
// which are fatal. The values tell which were kept: they rise with each line, so the fifth drop
// has 14 percent, or 0.14, and the seventeenth multiplayer drop has the count 16.
TEST_F(CharacterTables, DropsKeepTheFirstFiveAndSeventeen) {
  std::string tail;
  for (int i = 0; i < 6; i++) tail += "+Drop: \"Gold\" " + std::to_string(10 + i) + "\r\n";
  for (int i = 0; i < 18; i++) tail += "+Multiplayer Drop: \"Dagger\" 5 " + std::to_string(i) + "\r\n";
  Character_info* ci = load_character(minimal("Rat", tail));
  EXPECT_EQ(ci->drop_count, 5);
  EXPECT_FLOAT_EQ(ci->drop_chances[4], 0.14f);
  EXPECT_EQ(ci->drop_items[0], item_lookup("gold"));
  EXPECT_EQ(ci->mp_drop_count, 17);
  EXPECT_EQ(ci->mp_drop_counts[16], 16);
}

// Keys out of their place, limits and names: each case's text ends in the
// error given (a fragment of it), or loads when none is given.
TEST_F(CharacterTables, GrammarAndLimitsTable) {
  const std::string good = minimal("Rat");
  // Returns the good table with the first occurrence of a text replaced. A text that is not there
  // is reported by the expectation, and replace then throws; ASSERT_NE cannot be used here because
  // the lambda returns a value.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // Begins with the attack radius line because it replaces that line. The limit is 2, so the third
  // weapon is the one refused.
  const std::string weapons3 = "$Attack Radius: 1.5\r\n$Default Weapon: \"Dagger\"\r\n$Default Weapon: \"Club\" made of "
                               "bone\r\n$Default Weapon: \"Staff\"\r\n";
  std::string triggers4 = "+Move: attack $Animation: \"a.mvf\" $Action: \"a\" $Trigger: impact start 1 $Trigger: critical end 2 "
                          "$Trigger: left-foot 3 $Trigger: right-foot 4\r\n#End";
  std::string footsteps4;
  for (int i = 0; i < 4; i++) {
    footsteps4 += "+Footstep sounds: 5 0.9 1";
    // Each set must have ten names, five surfaces for the left foot and then five for the right.
    // With fewer, the text would fail on a missing name before it reached the limit of 3 sets.
    for (int s = 0; s < 10; s++) footsteps4 += " \"f.wav\"";
    footsteps4 += "\r\n";
  }
  // Optional keys are tried only at their own place, so a misplaced one is reported as a missing
  // required key: $Level: after the attack radius fails with the field of view expected. In the
  // same way, an open resistance block reads #End as a damage type and fails as a word outside its
  // list. Range cases come in pairs where the edge matters: 65535 hit points load and 70000 do
  // not.
  const struct {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"minimal table", good, ""},
      {"optional keys in their place", with("$Size:", "+Portrait Filename: \"p.tga\" +No Shadow: +Vfx: \"v.vfx\" $Size:"), ""},
      {"flag after +Vfx is out of place", with("$Size:", "+Vfx: \"v.vfx\" +No Shadow $Size:"),
       "at line #3\nExpected \"$Size:\""},
      {"misplaced optional key fails at the next required key",
       with("$Attack Radius: 1.500\r\n", "$Attack Radius: 1.500\r\n$Level: 3\r\n"),
       "at line #13\nExpected \"$Field of view range:\""},
      {"missing required key", with("$Team: hostile\r\n", ""), "Expected \"$Team:\""},
      {"word outside its list", with("medium", "gigantic"), "Expected a valid type string"},
      {"three default weapons", with("$Attack Radius: 1.500\r\n", weapons3), "Expected at most 2 default weapons"},
      {"four triggers", with("#End", triggers4), "Expected at most 3 triggers in a move"},
      {"four footstep sets", with("#End", footsteps4 + "#End"), "Expected at most 3 footstep sound sets"},
      {"table without a name", "#Character Info\r\n#End\r\n", "Expected \"$Character:\""},
      {"unknown type", with("\"Rat\"", "\"Wombat\""),
       "Character type Wombat doesn't have a species type. Please add one to CharacterInfo.cpp.\n"},
      {"unknown default weapon", with("$Attack Radius: 1.500\r\n", "$Attack Radius: 1.500\r\n$Default Weapon: \"Spork\"\r\n"),
       "Unable to locate default weapon Spork for character Rat"},
      {"resistance block left open", with("#End", "+Resistances:\r\nfire weak\r\n#End"), "Expected a valid type string"},
      {"light without its colour", with("#End", "+CharacterLightPos: \"$l\"\r\n+LightAtten: 2\r\n#End"),
       "Expected \"+LightColor:\""},
      // Numbers past their field are refused at their line, never clamped.
      {"hit points past their field", with("$Max Hit Points: 20", "$Max Hit Points: 70000"),
       "at line #5\nExpected a number from 0 to 65535 for $Max Hit Points:"},
      {"negative hit points", with("\n$Hit Points: 20", "\n$Hit Points: -5"),
       "at line #6\nExpected a number from 0 to 65535 for $Hit Points:"},
      {"ability points past their field", with("\n$Ability Points: 10", "\n$Ability Points: 65536"),
       "Expected a number from 0 to 65535 for $Ability Points:"},
      {"the largest hit points", with("$Max Hit Points: 20", "$Max Hit Points: 65535"), ""},
      {"experience past its field", with("$Attack Radius:", "$Experience Gained: 99999\r\n$Attack Radius:"),
       "Expected a number from 0 to 65535 for $Experience Gained:"},
      {"damage past its field", with("$Field of view", "$Damage: 70000\r\n$Field of view"),
       "Expected a number from 0 to 65535 for $Damage:"},
      {"skill level past its field", with("#End", "$Skill: \"heal\" 300\r\n#End"),
       "Expected a number from 0 to 255 for $Skill:"},
      {"the largest skill level", with("#End", "$Skill: \"heal\" 255\r\n#End"), ""},
      {"drop of an item that does not exist", with("#End", "+Drop: \"Spork\" 50\r\n#End"),
       "Expected the name of an item of items.tbl for +Drop:"},
      {"multiplayer drop of an item that does not exist",
       with("#End", "+Multiplayer Drop: \"Spork\" 50 1\r\n#End"),
       "Expected the name of an item of items.tbl for +Multiplayer Drop:"},
  };
  for (const auto& c : cases) {
    const std::string error = load_error(c.text);
    // A table that should load is compared with the empty string outright, because searching for
    // an empty fragment succeeds in any text and would hide an error.
    if (!*c.error) EXPECT_EQ(error, "") << c.what;
    else EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

// The joined name is 200 + 1 + 120 = 321 characters long, more than a 256-byte buffer holds, so it
// must not be cut on its way into the move.
TEST_F(CharacterTables, LongSoundNamesWithTheirFolderStayWhole) {
  const std::string folder(200, 'f');
  const std::string wave(120, 'w');
  CharacterRecord c = table_demo_creature("Rat", false);
  // A sound folder given in the table takes the place of the type's name in front of bare sound
  // names.
  c.before_moves = "+Sound Folder: \"" + folder + "\"\r\n";
  MoveRecord m;
  m.animation = "a.mvf";
  m.action = "a";
  m.sound = "\"" + wave + "\" 1 2 3";
  c.moves = {m};
  Character_info* ci = load_character(table_character_text(c));
  EXPECT_EQ(std::string(ci->moves[MOVE_ATTACK]->sound.file_name), folder + "\\" + wave);
}

TEST_F(CharacterTables, CastableSpellsFollowTheCastMovesOfCreaturesOnly) {
  // Both loads below pass false and reset nothing themselves. This call makes sure that the hero
  // ends up at index 0 and the golem at index 1.
  charinfo_reset();
  load_character(table_character_text(table_demo_hero(HERO_RUVIZO)), false);
  load_character(table_character_text(table_demo_creature("Golem", true)), false);
  charinfo_build_castable_spells();
  EXPECT_EQ(Character_infos[0].castable_spell_count, 0) << "heroes cast from their own spell lists";
  ASSERT_EQ(Character_infos[1].castable_spell_count, 1);
  // Links a cast move to its spell through the variation word: the golem's one cast move is
  // "fireball", and the spell with that variation is the one listed.
  EXPECT_EQ(Character_infos[1].castable_spells[0], spell_find_by_variation(word_index(Variation_names, NUM_VARIATIONS, "fireball")));
}

TEST(CharacterLookups, SpeciesHashAndTypeList) {
  // An empty name hashes to 0 and a null pointer gives -1, so the two can be told apart.
  EXPECT_EQ(charinfo_species_hash(""), 0);
  EXPECT_EQ(charinfo_species_hash(nullptr), -1);
  // rotate-left 6 then xor, over lower-cased characters
  uint32_t h = 0;
  // For "rat": 'r' gives 114, then 114 * 64 xor 97 is 7393, then 7393 * 64 xor 116 is 473140.
  // Three letters are too short for bits to wrap round from the top.
  for (char ch : std::string("rat")) h = ((h << 6) | (h >> 26)) ^ static_cast<uint32_t>(ch);
  EXPECT_EQ(charinfo_species_hash("RAT"), static_cast<int32_t>(h));
  int loaded = 0;
  for (const CharacterTypeRow& r : Character_type_list) loaded += r.load;
  EXPECT_EQ(loaded, 161);  // the game's 160 and the demo's Grub
  // The lookup returns a row of the list, and the kind is read from that row; the two numbers need
  // not be equal.
  EXPECT_EQ(Character_type_list[charinfo_type_row("blade of zhorek")].kind, 176);
  EXPECT_EQ(charinfo_type_row("Nobody"), -1);
  // Every row's name, in upper and in lower case, finds the first row of
  // that name, as a scan ignoring case would.
  for (const CharacterTypeRow& r : Character_type_list) {
    // Rows without a name cannot be searched for, and a null name must not reach strcasecmp or
    // std::string.
    if (!r.name) continue;
    // The slow scan gives the answer to compare with. It stops at the first match, so of several
    // rows with one name the earliest is expected.
    int first = -1;
    for (int j = 0; j < NUM_CHARACTER_TYPES && first < 0; j++)
      if (Character_type_list[j].name && strcasecmp(Character_type_list[j].name, r.name) == 0) first = j;
    std::string upper = r.name, lower = r.name;
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char may hold.
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(charinfo_type_row(upper.c_str()), first) << r.name;
    EXPECT_EQ(charinfo_type_row(lower.c_str()), first) << r.name;
  }
  // Names are not trimmed, so a trailing space makes a different name. The 300-character name
  // after it must simply be unknown, however the lookup folds case.
  EXPECT_EQ(charinfo_type_row("Rat "), -1);
  EXPECT_EQ(charinfo_type_row(std::string(300, 'r').c_str()), -1);
  // The edge of the hero range: 3 is still a hero and 4 is not.
  EXPECT_TRUE(charinfo_is_hero(3));
  EXPECT_FALSE(charinfo_is_hero(4));
}

// The demo creature's table says 20 hit points. Blade of Zhorek gets three times that, Barbarian
// Fighter twice and the rat the plain value.
TEST_F(CharacterTables, HitPointsScaleForTheTwoKinds) {
  const struct {
    const char* name;
    int hp;
  } cases[] = {{"Blade of Zhorek", 60}, {"Barbarian Fighter", 40}, {"Rat", 20}};
  for (const auto& c : cases) EXPECT_EQ(load_character(minimal(c.name))->max_hit_points, c.hp) << c.name;
  // The scaled value must fit the field too: three times 21845 does, one more
  // does not.
  auto with_hp = [](const char* name, int hp) {
    CharacterRecord r = table_demo_creature(name, false);
    r.hit_points = hp;
    return table_character_text(r);
  };
  EXPECT_EQ(load_character(with_hp("Blade of Zhorek", 21845))->max_hit_points, 65535);
  // The limit in the message is for the number as written, before scaling: 65535 / 3 = 21845 here,
  // and 65535 / 2 = 32767 after rounding down for the fighter, so 32768 is refused.
  EXPECT_NE(load_error(with_hp("Blade of Zhorek", 21846)).find("Expected a number from 0 to 21845 for $Max Hit Points:"),
            std::string::npos);
  EXPECT_NE(load_error(with_hp("Barbarian Fighter", 32768)).find("Expected a number from 0 to 32767"),
            std::string::npos);
}

// Shared text is pooled by its exact text: an earlier "RAT" elsewhere leaves
// the type name "Rat" as written.
TEST_F(CharacterTables, PooledTextKeepsItsCase) {
  CharacterRecord first = table_demo_creature("Rat", false);
  MoveRecord a;
  a.list = "attack";
  a.animation = "RAT";
  a.action = "rat";
  a.variation = "variation 1";
  first.moves = {a};
  Character_info* one = load_character(table_character_text(first));
  EXPECT_STREQ(one->moves[MOVE_ATTACK]->animation, "RAT");
  EXPECT_STREQ(one->moves[MOVE_ATTACK]->action, "rat");
  // Passing false keeps the first table's texts, so "RAT" and "rat" are still pooled when "Rat" is
  // read again.
  Character_info* two = load_character(minimal("Rat"), false);
  EXPECT_STREQ(two->name, "Rat");
  // Compares the pointers, not the characters.
  EXPECT_EQ(two->name, one->name) << "equal text still shares one copy";
}

// Each flag key of a section sets its own bit, with or without its colon,
// in any case and any order, alone or with all the others.
TEST_F(CharacterTables, EveryFlagKeySetsItsBit) {
  const struct {
    const char* key;
    uint32_t bit;
  } flags[] = {
      {"+No Shadow", CIF_NO_SHADOW},   {"+No draw", CIF_NO_DRAW},
      {"+Edged", CIF_EDGED},           {"+Elongated", CIF_ELONGATED},
      {"+Notrip", CIF_NOTRIP},         {"+Nopush", CIF_NOPUSH},
      {"+Nobackstab", CIF_NOBACKSTAB}, {"+Noaimedattack", CIF_NOAIMEDATTACK},
      {"+Noblind", CIF_NOBLIND},       {"+Nosilence", CIF_NOSILENCE},
      {"+UseMonsterDamage", CIF_USE_MONSTER_DAMAGE}, {"+Flying", CIF_FLYING},
      {"+ShortDialogueCamera", CIF_SHORT_DIALOGUE_CAMERA},
      {"+ReallyShortDialogueCamera", CIF_REALLY_SHORT_DIALOGUE_CAMERA},
      {"+TallDialogueCamera", CIF_TALL_DIALOGUE_CAMERA},
  };
  const std::string good = minimal("Rat");
  // The flag keys belong directly before $Size:, the next required key; anywhere else they would
  // be refused as out of place.
  const size_t at = good.find("$Size:");
  ASSERT_NE(at, std::string::npos);
  const auto with_flags = [&](const std::string& text) { return std::string(good).insert(at, text + "\r\n"); };
  // A type without the tripped and pushed moves has those two bits anyway.
  const uint32_t base = load_character(good)->flags;
  std::string all;
  uint32_t every = 0;
  for (size_t i = 0; i < std::size(flags); i++) {
    // Each load starts afresh, so no flag is carried over from the key before, and comparing the
    // whole word also catches a key that sets a wrong or extra bit.
    EXPECT_EQ(load_character(with_flags(flags[i].key))->flags, base | flags[i].bit) << flags[i].key;
    EXPECT_EQ(load_character(with_flags(std::string(flags[i].key) + ":"))->flags, base | flags[i].bit) << flags[i].key;
    std::string lower = flags[i].key;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Backwards, so every key comes after the ones the list tries first.
    all = lower + (i % 2 ? ": " : " ") + all;
    every |= flags[i].bit;
  }
  EXPECT_EQ(load_character(with_flags(all))->flags, base | every);
}

// Far more names than the demo's tables hold: each still reads back as
// written, equal text shares one copy across tables, and text that differs
// only in case keeps its own; a reset forgets every copy.
TEST_F(CharacterTables, PooledTextStaysSharedAcrossHundredsOfNames) {
  // Makes a table of 700 moves. The prefix changes only the animation names, so two tables with
  // different prefixes have their action names in common.
  const auto table = [](const char* type, const char* prefix) {
    CharacterRecord c = table_demo_creature(type, false);
    for (int i = 0; i < 700; i++) {
      MoveRecord m;
      m.list = "attack";
      m.animation = prefix + std::to_string(i) + ".mvf";
      m.action = "act" + std::to_string(i);
      m.variation = "variation 1";
      c.moves.push_back(m);
    }
    return table_character_text(c);
  };
  Character_info* one = load_character(table("Rat", "anim"));
  // Must not reset, or the list of the first character could no longer be compared with this one.
  Character_info* two = load_character(table("Rat", "ANIM"), false);
  std::vector<const Move_info*> a, b;
  for (const Move_info* m = one->moves[MOVE_ATTACK]; m; m = m->next) a.push_back(m);
  for (const Move_info* m = two->moves[MOVE_ATTACK]; m; m = m->next) b.push_back(m);
  ASSERT_EQ(a.size(), 700u);
  ASSERT_EQ(b.size(), 700u);
  // Holds the addresses, not the texts, so it counts separate copies.
  std::set<const char*> copies;
  for (size_t k = 0; k < a.size(); k++) {
    // The list runs in reverse file order.
    const std::string i = std::to_string(699 - k);
    EXPECT_STREQ(a[k]->animation, ("anim" + i + ".mvf").c_str());
    EXPECT_STREQ(b[k]->animation, ("ANIM" + i + ".mvf").c_str());
    EXPECT_STREQ(a[k]->action, ("act" + i).c_str());
    EXPECT_EQ(a[k]->action, b[k]->action) << "equal text shares one copy: " << i;
    EXPECT_NE(a[k]->animation, b[k]->animation) << "case tells names apart: " << i;
    copies.insert(a[k]->animation);
    copies.insert(b[k]->animation);
    copies.insert(a[k]->action);
  }
  // 700 names with "anim", 700 with "ANIM" and 700 actions shared by both tables make 2100 copies.
  // Two different texts sharing one address would lower the count.
  EXPECT_EQ(copies.size(), 2100u);
  EXPECT_EQ(one->name, two->name);
  // After a reset the same text is pooled afresh and still reads back.
  Character_info* three = load_character(table("Rat", "anim"));
  // The list starts with the move read last, number 699, followed by 698. The load above has reset
  // everything, so the earlier characters are not looked at again from here on.
  EXPECT_STREQ(three->moves[MOVE_ATTACK]->animation, "anim699.mvf");
  EXPECT_STREQ(three->moves[MOVE_ATTACK]->next->action, "act698");
}

TEST_F(CharacterTables, TagsResolveOnceAgainstTheBaseCharacter) {
  CharacterRecord c = table_demo_creature("Rat", false);
  c.flags = "+Elongated\r\n";
  c.after_weapons = "";
  c.skills = "";
  std::string text = table_character_text(c);
  // The demo figures' own hand tags give way to this type's.
  for (const std::string line : {"$Default Prop Tag: primary hand is \"$weapon\"\r\n", "$Prop Tag: shield is \"$shield\"\r\n"}) {
    // Removes a line only if the demo table has it, so that no other tag for the same hand or
    // shield is left beside the new one.
    const size_t at = text.find(line);
    if (at != std::string::npos) text.erase(at, line.size());
  }
  // Prop tags stand right after the turn rates.
  const std::string tags = "$Default Prop Tag: primary hand is \"$hand_r\"\r\n$Prop Tag: shield \"$shield\"\r\n";
  // The place is found from the key plus the length of the line spelled out here. That length must
  // match the line the table really has, or the tags would land in the middle of a line.
  text.insert(text.find("$Moving turn rate:") + std::string("$Moving turn rate: 4.0\r\n").size(), tags);
  Character_info* ci = load_character(text);
  EXPECT_EQ(ci->default_prop_tag, 0);
  // The shield is entry 15 and the primary hand entry 0. The shield's line has no "is" before its
  // tag, which is accepted too.
  EXPECT_STREQ(ci->prop_tags[15], "$shield");
  // Static, so the lambda can count without capturing it; only a lambda without captures converts
  // to a plain function pointer.
  static int lookups;
  // Set apart from the declaration because a static is initialised only once, and the test may run
  // again in the same process.
  lookups = 0;
  // Knows four bones and answers -1 for the rest. "$shield" is not among them, so that prop tag
  // ends up with bone -1.
  auto lookup = [](const void*, const char* bone) {
    lookups++;
    const std::string b(bone);
    if (b == "$hand_r") return 4;
    if (b == "$Attack02") return 7;
    if (b == "$Attack05") return 9;
    if (b == "$head") return 12;
    return -1;
  };
  auto distance = [](const void*, int bone) { return bone == 12 ? 1.75f : 0.0f; };
  charinfo_resolve_tags(ci, nullptr, lookup, distance);
  EXPECT_EQ(ci->prop_tag_bones[0], 4);
  EXPECT_EQ(ci->prop_tag_bones[15], -1);
  // Only tags that are found take up room: 02 and 05 exist, and they fill entries 0 and 1 without
  // gaps.
  ASSERT_EQ(ci->attack_tag_count, 2);
  EXPECT_EQ(ci->attack_tag_bones[0], 7);
  EXPECT_EQ(ci->attack_tag_bones[1], 9);
  EXPECT_EQ(ci->head_bone, 12);
  EXPECT_FLOAT_EQ(ci->head_height, 1.75f);
  EXPECT_TRUE(ci->flags & CIF_TAGS_RESOLVED);
  const int after_first = lookups;
  charinfo_resolve_tags(ci, nullptr, lookup, distance);
  // CIF_TAGS_RESOLVED is set by now, and the second call returns without asking for a single bone.
  EXPECT_EQ(lookups, after_first) << "resolved once";
}

// The limit of 250 is for all characters together: the rat fills the list alone, and one more
// spell on the next creature is fatal.
TEST_F(CharacterTables, CastableSpellListHasAFixedRoom) {
  CharacterRecord c = table_demo_creature("Rat", false);
  MoveRecord cast;
  cast.list = "cast";
  cast.animation = "cast.mvf";
  cast.action = "cast";
  cast.variation = "heal";
  // The same move is repeated, and each repeat counts: equal spells are not merged, or the list
  // would not fill up.
  c.moves.assign(MAX_CASTABLE_SPELLS, cast);
  load_character(table_character_text(c));
  charinfo_build_castable_spells();
  EXPECT_EQ(Character_infos[0].castable_spell_count, MAX_CASTABLE_SPELLS);
  c.name = "Cabbit";
  c.moves.resize(1);
  // Keeps the full rat in place, so that Cabbit's single cast move is the one too many.
  load_character(table_character_text(c), false);
  try {
    // The build counts from the start again. If it went on from the last call, the error would
    // name the rat instead of Cabbit.
    charinfo_build_castable_spells();
    FAIL() << "the 251st castable spell must not be written past the list";
  } catch (const CriticalErrorThrown& e) {
    EXPECT_NE(e.text.find("Castable spell list is full (250 spells) at character Cabbit"), std::string::npos) << e.text;
  }
}

#include "quarn/vfile/vfile.h"
#include "tests/support/test_files.h"
#include "tools/writers/wave_writer.h"
#include "Engine/gamesound/sound.h"
#include "quarn/vfile/path_types.h"
#include <filesystem>

// Unlike move and alert sounds, footsteps are registered while the table loads, so the files and
// the root must be in place before load_character. A missing file gives index -1 and no error.
TEST_F(CharacterTables, FootstepsRegisterWithTheSoundTable) {
  // The slash at the end is needed because file names are appended to the root directly.
  const std::string root = fresh_temp_dir("charinfo_footsteps") + "/";
  const auto wave = wave_build_pcm(wave_tone(22050, 1, 0.05, 440.0, 0.5), 1, 22050, 16);
  for (const char* f : {"left_wood_d.wav", "left_stone_h.wav", "left_grass_a.wav", "left_sand_a.wav",
                        "right_wood_d.wav", "right_stone_h.wav", "right_grass_a.wav", "right_sand_a.wav", "mine.wav"})
    ASSERT_TRUE(wave_write_file(root + f, wave));
  vfile_set_root(root.c_str(), false);
  Character_info* rat = load_character(minimal("Rat"));
  EXPECT_GE(rat->footsteps[0][0][0].index, 0);
  EXPECT_GE(rat->footsteps[1][0][3].index, 0);
  EXPECT_EQ(rat->footsteps[0][0][4].index, -1) << "left_wet_a.wav does not exist";
  EXPECT_EQ(rat->footsteps[0][1][0].index, -1) << "no second set";
  CharacterRecord c = table_demo_creature("Cabbit", false);
  c.before_moves = "+Footstep sounds: 5 0.9 1 \"left_wood_d.wav\" \"mine.wav\" \"a.wav\" \"b.wav\" \"c.wav\" "
                   "\"d.wav\" \"e.wav\" \"f.wav\" \"g.wav\" \"h.wav\"\r\n";
  // Added without a reset, because the rat's record is read once more at the end.
  Character_info* cabbit = load_character(table_character_text(c), false);
  EXPECT_EQ(cabbit->footstep_set_count, 1);
  EXPECT_GE(cabbit->footsteps[0][0][0].index, 0);
  EXPECT_GE(cabbit->footsteps[0][0][1].index, 0);
  // The right foot begins with the sixth name, "d.wav", for which no file was made.
  EXPECT_EQ(cabbit->footsteps[1][0][0].index, -1);
  EXPECT_EQ(rat->moves[MOVE_ATTACK], nullptr);
  EXPECT_EQ(rat->alert_sound.index, -1) << "move and alert sounds register when they first play";
}

// Reading every table at start-up: each type's footsteps get the sound
// table's own answer (the entry of a file that is there, -1 for one that is
// not), and a file that appears before the next pass is found then.
TEST_F(CharacterTables, EveryTypeOfAPassGetsTheSoundTablesAnswerForItsFootsteps) {
  // A sound table that remembers nothing of earlier tests.
  for (int i = 0; i < MAX_SOUNDS; i++) snd_unload(i);
  const std::string root = fresh_temp_dir("charinfo_pass") + "/";
  table_write_demo_tables(root);
  const auto wave = wave_build_pcm(wave_tone(22050, 1, 0.05, 440.0, 0.5), 1, 22050, 16);
  // Few of the footstep files exist, so a pass meets both found and missing ones.
  for (const char* f : {"left_wood_d.wav", "right_stone_h.wav", "right_wet_a.wav"})
    ASSERT_TRUE(wave_write_file(root + f, wave));
  vfile_set_root(root.c_str(), false);
  // The path type is global and is put back at the end, so that later tests do not look for their
  // tables in this folder.
  const int saved_type = Characterinfo_path_type;
  Characterinfo_path_type = vfile_add_path_type("data\\tables\\characterinfo", ".tbl");
  // One pass as at start-up: forget everything, read all the tables, then compare each footstep
  // with what is on the disk. The label says in failure messages which pass it was.
  auto check_pass = [&](const char* pass) {
    charinfo_reset();
    charinfo_init();
    ASSERT_GT(Num_character_infos, 100) << pass;
    int found = 0, missing = 0;
    for (int i = 0; i < Num_character_infos; i++) {
      const Character_info& ci = Character_infos[i];
      for (int foot = 0; foot < 2; foot++) {
        for (int set = 0; set < ci.footstep_set_count; set++) {
          for (int s = 0; s < NUM_FOOTSTEP_SURFACES; s++) {
            const TableSound& t = ci.footsteps[foot][set][s];
            // The table's name has a folder in front, while the test files lie directly in the
            // root, so only the part after the last backslash is used to find the file.
            const char* bare = strrchr(t.file_name, '\\') ? strrchr(t.file_name, '\\') + 1 : t.file_name;
            if (std::filesystem::exists(root + bare)) {
              found++;
              EXPECT_GE(t.index, 0) << pass << " " << ci.name << " " << t.file_name;
              // Must stop before the next line reads the entry's name. In a lambda this leaves
              // only the current pass, not the test.
              ASSERT_NE(snd_get_entry(t.index), nullptr);
              EXPECT_STREQ(snd_get_entry(t.index)->name, t.file_name) << pass << " " << ci.name;
            } else {
              missing++;
              EXPECT_EQ(t.index, -1) << pass << " " << ci.name << " " << t.file_name;
            }
          }
        }
      }
    }
    // Shows that the loops really met many footsteps of both sorts; without this, empty tables
    // would pass unnoticed.
    EXPECT_GT(found, 100) << pass;
    EXPECT_GT(missing, 100) << pass;
  };
  check_pass("first pass");
  // Missing in the first pass and present in the second: an answer of "not there" must not be
  // remembered across a reset.
  ASSERT_TRUE(wave_write_file(root + "left_wet_a.wav", wave));
  check_pass("after left_wet_a.wav was added");
  Characterinfo_path_type = saved_type;
}

// A type's animations come from data\ca\ and the folder its table names, or
// its own name without one (the file layer keeps directories in lower case);
// folders that differ only in case are one path type.
TEST_F(CharacterTables, AnimationFolderIsTheTablesOrTheTypesName) {
  // Gives the folder of a type's animations with forward slashes, so it can be compared with one
  // spelling, and "(none)" when no valid path type was set.
  auto dir_of = [](const Character_info* ci) {
    std::string d = vfile_type_valid(ci->anim_path_type) ? vfile_type_dir_name(ci->anim_path_type) : "(none)";
    for (char& c : d)
      if (c == '\\') c = '/';
    return d;
  };
  CharacterRecord own = table_demo_creature("Rat", false);
  CharacterRecord named = table_demo_creature("Golem", false);
  named.before_moves += "+Anim Folder: \"Stone_Folk\"\r\n";
  CharacterRecord shared = table_demo_creature("Rat", false);
  shared.before_moves += "+Anim Folder: \"STONE_folk\"\r\n";

  EXPECT_EQ(dir_of(load_character(table_character_text(own))), "data/ca/rat");
  const Character_info* b = load_character(table_character_text(named));
  EXPECT_EQ(dir_of(b), "data/ca/stone_folk");
  // Loaded without a reset, since b is read again on the next line. "STONE_folk" and "Stone_Folk"
  // must lead to one and the same path type.
  const Character_info* c = load_character(table_character_text(shared), false);
  EXPECT_EQ(c->anim_path_type, b->anim_path_type);
  EXPECT_EQ(dir_of(c), "data/ca/stone_folk");
}
