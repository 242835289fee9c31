// The level-script table and its hooks: rows found by name in a fixed order,
// hooks current only for a level with a script outside networked games, the
// frame's order and gates, creatures raised to the party on arrival, and the
// level change of a confirmed exit.
#include "levelscripts/level_scripts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/gameflags.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/shell_services.h"
#include "levelscripts/quest_lookup.h"
#include "levelscripts/script_world.h"
#include "quarn/math/floatops.h"
#include "tests/support/critical_error_trap.h"

namespace {

// Journal of the hook calls: each function the tests install appends one word, and a test compares
// the whole list, so a missing, extra or misplaced call fails alike. It stands at namespace scope
// because the hooks are lambdas without captures, which can reach nothing of the fixture.
std::vector<std::string> Calls;

// Row 3, masad, gets recording hooks and row 9, sewer, gets none, so one fixture covers a level
// with a script and one without. The table, the flags and Script_world are globals that outlive a
// test, which is why SetUp and TearDown both put them in order.
struct Hooks : ::testing::Test {
  static constexpr int Sewer_row = 9;
  // Copy of the sewer's row, taken in SetUp before its hooks are cleared and written back in
  // TearDown. Row 3 has no such copy; it ends with null hooks.
  LevelScriptInfo Kept_sewer{};
  void SetUp() override {
    shell_install();  // the game's party, states and screens, wired as at start-up
    Calls.clear();
    script_world_reset();
    GameFlags = GF_SINGLE_PLAYER;
    Do_frame_callback = true;
    // The use hook returns true, so the result of level_script_use_hook alone tells whether it was
    // reached.
    level_script_set_hooks(
        3, [] { Calls.push_back("init"); }, [] { Calls.push_back("frame"); }, [] { Calls.push_back("exit"); },
        [](const char* n) {
          Calls.push_back(std::string("use ") + n);
          return true;
        },
        level_script_false_hook, nullptr);
    // The sewer plays here as a level without a script, whatever another
    // test installed on its row.
    Kept_sewer = Level_scripts[Sewer_row];
    // Must follow the copy into Kept_sewer: after this call the row's own hooks are gone.
    level_script_set_hooks(Sewer_row, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Script_world.update_ambient_sounds = [] { Calls.push_back("ambient"); };
    Script_world.music_timer_step = [] { Calls.push_back("music"); };
    Script_world.step_script_characters = [] { Calls.push_back("characters"); };
    Script_world.test_exit_triggers = [] { Calls.push_back("triggers"); };
    Script_world.read_level_script_data = [] { Calls.push_back("data"); };
    // Two different words record the flag: a plain exit is expected to log "effects", so it passes
    // false.
    Script_world.kill_level_effects = [](bool restarting) { Calls.push_back(restarting ? "effects reset" : "effects"); };
    Script_world.stop_avoidance_splines = [] { Calls.push_back("splines"); };
  }
  void TearDown() override {
    level_script_set_hooks(3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Level_scripts[Sewer_row] = Kept_sewer;
    script_world_reset();
    GameFlags = 0;
    Level_script_current = -1;
  }
  // Moves to the start of a level: the position is written first because the setup takes the level
  // from it. A failed ASSERT returns from this helper only; the calling test goes on.
  void enter(const char* level) {
    ASSERT_TRUE(level_position_set_level(level, ""));
    level_script_setup();
  }
};

}  // namespace

TEST(LevelScriptTable, LookupsAndEstimates) {
  EXPECT_EQ(level_script_info_lookup("VOZIDO"), 0);
  EXPECT_EQ(level_script_info_lookup("endgame"), 48);
  // Lookups ignore case, so the spelling here need not match the table's.
  EXPECT_EQ(level_script_info_lookup("worldmap1"), WORLDMAP_LEVEL_INDEX);
  EXPECT_EQ(level_script_info_lookup("Sewerboss"), 50);
  EXPECT_EQ(level_script_info_lookup("nowhere"), -1);
  EXPECT_EQ(level_script_info_lookup(nullptr), -1);
  EXPECT_EQ(level_script_load_steps("endgame"), 10000);
  // An unknown level gets the same 10000 as endgame, which has a row, so the estimate cannot tell
  // whether a level exists.
  EXPECT_EQ(level_script_load_steps("nowhere"), 10000);
  EXPECT_EQ(level_script_load_steps("MASAD"), 4000);
  EXPECT_EQ(level_script_load_steps("rand-forest01"), 2700);
}

TEST(LevelScriptTable, LevelNamesNeverRunPastTheirField) {
  ASSERT_TRUE(level_position_set_level("masad", "intro"));
  // LEVEL_NAME_LEN counts the terminating zero: a name of exactly that many characters is refused,
  // and one character less is the longest that fits.
  std::string long_name(LEVEL_NAME_LEN, 'x');
  EXPECT_FALSE(level_position_set_level(long_name.c_str(), ""));
  // The level alone would be accepted here, yet the call must fail as a whole: both fields still
  // hold the values of the first call.
  EXPECT_FALSE(level_position_set_level("masad", long_name.c_str()));
  EXPECT_STREQ(Level_position.level, "masad");
  EXPECT_STREQ(Level_position.script, "intro");
  std::string longest(LEVEL_NAME_LEN - 1, 'y');
  // A null script is stored as an empty one and replaces "intro".
  EXPECT_TRUE(level_position_set_level(longest.c_str(), nullptr));
  EXPECT_EQ(std::string(Level_position.level), longest);
  EXPECT_STREQ(Level_position.script, "");
}

TEST(ScriptFilenames, EntriesCapsAndTheUnlistedDefault) {
  const char text[] =
      "$Level: \"masad\"\r\n+Script: \"start\"\r\n+Dialogue: 3 4\r\n+Levelcap: 12\r\n+Script: \"back\"\r\n"
      "$Level: \"sewer\"\r\n"
      "$Level: \"nowhere\"\r\n+Script: \"lost\"\r\n"
      "$Level: \"test\"\r\n+Script: \"never\"\r\n#End\r\n";
  // The length leaves out the literal's terminating zero.
  script_filenames_load_text("script_filenames.tbl", text, sizeof text - 1);
  EXPECT_EQ(level_script_name_index(3, "START"), 0);
  EXPECT_EQ(level_script_name_index(3, "back"), 1);
  EXPECT_EQ(level_script_name_index(3, "other"), -1);
  EXPECT_EQ(level_script_level_cap(3, 0), 12);
  // A cap belongs to the script line it follows: 12 counts for "start" alone, and "back" falls to
  // the default.
  EXPECT_EQ(level_script_level_cap(3, 1), LEVEL_CAP_DEFAULT);
  int a, b;
  level_script_dialogue_values(3, 0, &a, &b);
  // Packs both values into one check: 3 and 4 give 34, and swapped they would give 43.
  EXPECT_EQ(a * 10 + b, 34);
  // A script name the table does not list, or a level without entries, caps
  // at the default instead of reading outside the table.
  EXPECT_EQ(level_script_level_cap(3, level_script_name_index(3, "other")), LEVEL_CAP_DEFAULT);
  EXPECT_EQ(level_script_level_cap(9, 0), LEVEL_CAP_DEFAULT);
  // The unknown level ended the reading: "test" has nothing.
  EXPECT_EQ(level_script_name_index(2, "never"), -1);
  EXPECT_NE(script_filenames_checksum(), 0u);
}

TEST(ScriptFilenames, AnEighthScriptOfALevelIsATableError) {
  std::string text = "$Level: \"masad\"\r\n";
  for (int i = 0; i < 8; i++) text += "+Script: \"s" + std::to_string(i) + "\"\r\n";
  text += "#End\r\n";
  // Has to exist before the load: it makes a critical error arrive as an exception the test can
  // catch.
  CriticalErrorTrap trap;
  EXPECT_THROW(script_filenames_load_text("script_filenames.tbl", text.c_str(), static_cast<int>(text.size())),
               CriticalErrorThrown);
}

TEST_F(Hooks, SetupMakesTheRowCurrentAndReadsTheScriptDataAlways) {
  enter("MASAD");
  EXPECT_EQ(Level_script_current, 3);
  // The exact list also shows that setup does not run the init hook.
  EXPECT_EQ(Calls, (std::vector<std::string>{"data"}));
  EXPECT_TRUE(level_script_use_hook("gate"));
  Calls.clear();
  // A level without a script plays without hooks, its data read all the same.
  enter("sewer");
  EXPECT_EQ(Level_script_current, 9);
  EXPECT_EQ(Calls, (std::vector<std::string>{"data"}));
  // The pointers masad made current must be cleared on entering the sewer, or its hooks would run
  // there.
  EXPECT_EQ(Level_hook_frame, nullptr);
  EXPECT_FALSE(level_script_use_hook("gate"));
  // A networked game runs no level's hooks.
  GameFlags = GF_NETWORKED;
  enter("masad");
  // Row 3 still has its init hook; only the game flags keep it from becoming current.
  EXPECT_EQ(Level_hook_init, nullptr);
  EXPECT_FALSE(level_script_use_hook("gate"));
}

TEST_F(Hooks, TheFrameRunsInOrderAndItsGatesHold) {
  enter("masad");
  Calls.clear();
  level_script_frame();
  EXPECT_EQ(Calls, (std::vector<std::string>{"ambient", "music", "characters", "triggers", "frame"}));

  Calls.clear();
  Do_frame_callback = false;
  level_script_frame();
  // This gate drops the level's frame hook alone; the world's own steps go on.
  EXPECT_EQ(Calls, (std::vector<std::string>{"ambient", "music", "characters", "triggers"}));
  Do_frame_callback = true;

  Calls.clear();
  game_flags_set(GF_CUTSCENE);
  level_script_frame();
  // The cutscene flag also stops the music timer and the exit triggers.
  EXPECT_EQ(Calls, (std::vector<std::string>{"ambient", "characters"}));
  game_flags_clear(GF_CUTSCENE);

  Calls.clear();
  Script_world.cutscene_script_name = [] { return "intro_cscript"; };
  level_script_frame();
  // A running cutscene script, unlike the flag, leaves the music timer going.
  EXPECT_EQ(Calls, (std::vector<std::string>{"ambient", "music", "characters"}));
}

TEST_F(Hooks, ExitAndRestartRunTheirHooksInOrder) {
  enter("masad");
  Calls.clear();
  level_script_exit();
  EXPECT_EQ(Calls, (std::vector<std::string>{"effects", "splines", "exit"}));
  Calls.clear();
  // Any value but zero serves, so that the zero below must come from the restart.
  Level_position.restart_word = 7;
  level_script_restart();
  EXPECT_EQ(Calls, (std::vector<std::string>{"exit", "init", "splines"}));
  EXPECT_EQ(Level_position.restart_word, 0u);
}

namespace {
struct Creature {
  int level, base;
};
// Stands in for the world's creatures; the index is the creature's number. Tests refill it before
// each level_start_scripts.
std::vector<Creature> Creatures;
int Hero_level = -1;
// Call it after SetUp, whose reset comes first; TearDown's reset ends its effect.
void install_creatures() {
  Script_world.creature_count = [] { return static_cast<int>(Creatures.size()); };
  Script_world.creature_level = [](int i) { return Creatures[i].level; };
  Script_world.creature_base_level = [](int i) { return Creatures[i].base; };
  Script_world.creature_set_level = [](int i, int l) { Creatures[i].level = l; };
  Script_world.selected_hero_level = [] { return Hero_level; };
}
}  // namespace

TEST_F(Hooks, ArrivingRaisesCreaturesToTheHeroWithinTheCap) {
  const char text[] = "$Level: \"masad\"\r\n+Script: \"start\"\r\n+Levelcap: 6\r\n#End\r\n";
  script_filenames_load_text("script_filenames.tbl", text, sizeof text - 1);
  install_creatures();
  enter("masad");
  // Written after enter, which stores an empty script name. The cap is found through this name:
  // "start" gives 6.
  std::strcpy(Level_position.script, "start");

  // No selected hero: every creature goes to its type's base level.
  Creatures = {{9, 2}, {1, 3}};
  Hero_level = -1;
  level_start_scripts(true);
  // The base level also lowers: 9 falls to 2.
  EXPECT_EQ(Creatures[0].level, 2);
  EXPECT_EQ(Creatures[1].level, 3);

  // Hero at 5: the factor in [0.8, 1.2) is drawn once, from the shared
  // sequence; a creature above the hero keeps its level, the others get
  // the product clamped to the cap.
  Creatures = {{1, 1}, {5, 1}, {8, 1}};
  Hero_level = 5;
  // The same seed before this draw and before the call gives both the same factor. Another draw
  // from the sequence ahead of the game's own would break the match.
  os_srand(77);
  float factor = frand_range(0.8f, 1.2f);
  // Rounds to the nearest level: a factor of 0.85 gives 4.25, plus 0.5 is 4.75, cut to 4.
  int expected = static_cast<int>(factor * 5 + 0.5f);
  if (expected > 6) expected = 6;
  os_srand(77);
  level_start_scripts(true);
  EXPECT_EQ(Creatures[0].level, expected);
  // A creature at exactly the hero's level is not above him and takes the product too, even if
  // that lowers it.
  EXPECT_EQ(Creatures[1].level, expected);
  EXPECT_EQ(Creatures[2].level, 8);

  // Not arriving (a loaded game): nobody changes.
  Creatures = {{1, 1}};
  level_start_scripts(false);
  EXPECT_EQ(Creatures[0].level, 1);
  // Calls was never cleared here, so its first word is the data read by enter.
  EXPECT_EQ(Calls.front(), "data");
}

TEST_F(Hooks, NetworkedArrivalSetsEveryCreatureByDifficulty) {
  install_creatures();
  Script_world.mp_party_level = [] { return 30; };
  Script_world.mp_level_multiplier = [] { return 1.0f; };
  // Static, because a lambda without captures can read it only so.
  static int difficulty;
  Script_world.mp_difficulty = [] { return difficulty; };
  GameFlags = GF_NETWORKED;
  enter("sewer");
  struct Case {
    int difficulty, expected;
  };
  // The cap of an unlisted script is 100: bounds 1..100, 25..125, 50..150.
  for (Case c : {Case{0, 30}, Case{1, 30}, Case{2, 50}, Case{7, 30}}) {
    difficulty = c.difficulty;
    // Starts at 90, above the party's 30 x 1.0: unlike in a single-player game, a higher creature
    // is brought down. Difficulty 2 lifts 30 to its lower bound of 50, and 7, outside the three,
    // leaves 30.
    Creatures = {{90, 1}};
    level_start_scripts(true);
    EXPECT_EQ(Creatures[0].level, c.expected) << "difficulty " << c.difficulty;
  }
}

TEST_F(Hooks, AConfirmedExitMovesThePositionAndRequestsTheGameplayState) {
  enter("masad");
  static const char* dest;
  dest = "sewer";
  Script_world.confirmed_exit = [](const char** level, const char** script, int* index) {
    *level = dest;
    *script = "from_masad";
    *index = 2;
    return true;
  };
  game_state_reset();
  level_script_change();
  EXPECT_STREQ(Level_position.previous, "masad");
  EXPECT_STREQ(Level_position.level, "sewer");
  EXPECT_STREQ(Level_position.script, "from_masad");
  EXPECT_EQ(Level_position.entry_index, 2);
  // The change only requests the state; nothing here commits it.
  EXPECT_TRUE(game_state_pending());
  EXPECT_EQ(game_state_requested(), GS_GAMEPLAY);

  // A destination too long for the position block changes nothing.
  std::string long_name(40, 'z');
  dest = long_name.c_str();
  // Drops the first exit's request, which would otherwise still be pending at the last check.
  game_state_reset();
  level_script_change();
  EXPECT_STREQ(Level_position.level, "sewer");
  EXPECT_FALSE(game_state_pending());
}

TEST(QuestLookup, DisplayNamesAndUnlockRows) {
  char out[64];
  level_display_name(out, sizeof out, level_script_info_lookup("thalem2d"));
  EXPECT_STREQ(out, "Thalem Outskirts");
  level_display_name(out, sizeof out, WORLDMAP_LEVEL_INDEX);
  EXPECT_STREQ(out, "World Map");
  level_display_name(out, sizeof out, level_script_info_lookup("tancredhouse"));
  EXPECT_STREQ(out, "Tancred's Haven");
  level_display_name(out, sizeof out, level_script_info_lookup("Rand-ForestNite1"));
  EXPECT_STREQ(out, "Random Enc. -- Forest Night");
  level_display_name(out, sizeof out, -1);
  EXPECT_STREQ(out, "Unknown");
  level_display_name(out, sizeof out, level_script_info_lookup("endgame"));
  // Endgame has a row but no display name, and reads like an invalid index.
  EXPECT_STREQ(out, "Unknown");
  // The caller's size bounds the write.
  char small[6];
  level_display_name(small, sizeof small, 3);
  // Five letters and the zero fill the six bytes exactly.
  EXPECT_STREQ(small, "Masad");

  EXPECT_EQ(level_unlock_row_find(3), 0);
  EXPECT_EQ(level_unlock_row_find(2), -1);
  // Unlock rows are numbered apart from levels: level 37 has row 24, and a level without one gives
  // -1.
  EXPECT_EQ(level_unlock_row_find(37), 24);
  EXPECT_STREQ(level_select_row_name(13), "Tower of Eleh");
  // Past the rows the name is null, so a caller must check before using it.
  EXPECT_EQ(level_select_row_name(25), nullptr);

  EXPECT_TRUE(is_cutscene_script_name("masad_cscript.tbl"));
  // Something must stand before the suffix, and unlike level names the suffix is matched by case.
  EXPECT_FALSE(is_cutscene_script_name("_cscript.tbl"));
  EXPECT_FALSE(is_cutscene_script_name("masad_CSCRIPT.tbl"));
  EXPECT_FALSE(is_cutscene_script_name("masad_demoscript.tbl"));
}
