// The demo's script_filenames.tbl names every level of the level table and
// every arrival script the level scripts load, so a save made anywhere the
// scripts can take the party reads back; a save whose header the load would
// refuse is refused when it is written.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "levelscripts/Scripts/story_scripts.h"
#include "levelscripts/Scripts/worldmap.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/savegame.h"
#include "quarn/os/console.h"
#include "tests/support/fake_script_host.h"
#include "tests/support/save_world.h"
#include "tools/writers/script_table_writers.h"

namespace {

using LevelScript = std::pair<std::string, std::string>;  // level, script (lower case)

std::string lower_case(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The arrival scripts the scripts' sources name: in the calls that load a
// level, pick an encounter, open an exit or ask for the arrival script, the
// literals made of a level's name and a variant suffix ("_v3", "2").
std::set<LevelScript> scripts_named_in_sources() {
  const char* dir = std::getenv("ORRIMUND_SOURCE_DIR");
  std::set<LevelScript> out;
  if (!dir) return out;
  std::set<std::string> levels;
  for (int i = 0; i < NUM_LEVEL_SCRIPTS; i++) levels.insert(lower_case(Level_scripts[i].name));
  const std::regex literal("\"([A-Za-z0-9_\\-]+)\"");
  for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(dir) / "levelscripts/Scripts")) {
    if (f.path().extension() != ".cpp") continue;
    std::ifstream in(f.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::string s;
    const std::regex call("(variant|pick|load_level|exits_enable|same_name)\\s*\\([^;]*;");
    for (std::sregex_iterator c(all.begin(), all.end(), call), end; c != end; ++c) s += c->str() + "\n";
    for (std::sregex_iterator m(s.begin(), s.end(), literal), end; m != end; ++m) {
      const std::string name = lower_case((*m)[1]);
      for (const std::string& level : levels) {
        if (name.size() <= level.size() || name.compare(0, level.size(), level) != 0) continue;
        const std::string rest = name.substr(level.size());
        // Another level's own name ("vozido2") is not a variant of this one.
        if (levels.count(name)) continue;
        if (std::regex_match(rest, std::regex("_v[0-9]+|[0-9]"))) out.insert({level, name});
      }
    }
  }
  return out;
}

// What the world map's encounter roll can load, over stages, terrains, story
// flags and draws.
std::set<LevelScript> encounter_choices() {
  std::set<LevelScript> out;
  const std::map<std::string, float> terrains[] = {
      {{"$grass01", 3}}, {{"$forest01", 3}}, {{"$hills001", 3}}, {{"$hills002", 3}},
      {{"$desert01", 3}}, {{"$kasdrian01", 3}}};
  for (int stage : {0, 2, 4, 7, 8, 10, 14, 15, 20}) {
    for (const auto& terrain : terrains) {
      for (int flags = 0; flags < 4; flags++) {
        for (float r : {0.01f, 0.08f, 0.15f, 0.2f, 0.3f, 0.34f, 0.4f, 0.5f, 0.52f, 0.6f, 0.65f, 0.72f, 0.8f, 0.99f}) {
          for (float r2 : {0.01f, 0.3f, 0.5f, 0.7f, 0.99f}) {
            FakeScriptHost h;
            h.markers = terrain;
            if (flags & 1) h.put(L_THALEM1AA, "unhide_korel");
            if (flags & 2) h.put(L_IKAEMOS_TOP_INT, "got_ring_of_stone");
            h.draws = {r, r2, r, r2, r, r2, r, r2};
            const EncounterChoice c = encounter_choose(stage);
            out.insert({lower_case(c.level), lower_case(c.script)});
          }
        }
      }
    }
  }
  return out;
}

struct DemoScriptFiles : ::testing::Test {
  std::filesystem::path root;
  std::vector<std::string> said;
  void SetUp() override {
    root = fresh_temp_dir("script_filenames");
    save_world_setup(root);
    save_world_write(root, "data/tables/script_filenames.tbl", script_filenames_text(demo_script_filenames()));
    ASSERT_TRUE(save_world_start());
  }
  void TearDown() override {
    console_set_output_hook(nullptr);
    script_world_reset();
    item_tables_free();
    vfile_shutdown();
    std::filesystem::remove_all(root);
  }
};

std::string Said;
void hear(const char* text) { Said += text; }

}  // namespace

TEST_F(DemoScriptFiles, TheWritersLevelNamesAreTheLevelTablesInItsOrder) {
  const std::vector<std::string> names = level_table_names();
  ASSERT_EQ(names.size(), static_cast<size_t>(NUM_LEVEL_SCRIPTS));
  for (int i = 0; i < NUM_LEVEL_SCRIPTS; i++) EXPECT_STREQ(names[i].c_str(), Level_scripts[i].name) << i;
}

// Every level of the table and every script the scripts can load: a save
// made there is written, and its header reads back as valid.
TEST_F(DemoScriptFiles, ASaveMadeAnywhereTheScriptsGoReadsBack) {
  std::set<LevelScript> wanted;
  for (int i = 0; i < NUM_LEVEL_SCRIPTS; i++) {
    const std::string level = lower_case(Level_scripts[i].name);
    wanted.insert({level, level});
    // Started without a script name, a level starts under its first entry.
    ASSERT_NE(level_script_entry_name(i, 0), nullptr) << level;
    EXPECT_EQ(lower_case(level_script_entry_name(i, 0)), level);
  }
  const std::set<LevelScript> named = scripts_named_in_sources();
  ASSERT_FALSE(named.empty()) << "the scripts' sources were not found";
  EXPECT_TRUE(named.count({"khosanistrng", "khosanistrng_v6"}));
  wanted.insert(named.begin(), named.end());
  const std::set<LevelScript> rolled = encounter_choices();
  EXPECT_TRUE(rolled.count({"rand-desert", "rand-desert_v3"}));
  EXPECT_TRUE(rolled.count({"rand-grasslandnite01", "rand-grasslandnite012"}));
  wanted.insert(rolled.begin(), rolled.end());
  for (const LevelScript& ls : wanted) {
    SCOPED_TRACE(ls.first + " " + ls.second);
    const int level = level_script_info_lookup(ls.first.c_str());
    ASSERT_GE(level, 0);
    EXPECT_GE(level_script_name_index(level, ls.second.c_str()), 0);
    ASSERT_TRUE(level_position_set_level(ls.first.c_str(), ls.second.c_str()));
    ASSERT_TRUE(save_write("here.sav", "here"));
    SaveHeaderInfo info;
    EXPECT_EQ(save_read_header("here.sav", &info), 1);
    EXPECT_EQ(lower_case(info.level), ls.first);
  }
}

// A level or script the table does not list: the load would refuse the
// save, so the save is refused, said, and nothing is written.
TEST_F(DemoScriptFiles, ASaveTheLoadWouldRefuseIsRefusedWhenWritten) {
  console_set_output_hook(hear);
  for (auto [level, script] : {LevelScript{"demo_indoor", "demo_indoor"}, LevelScript{"masad", "masad_v9"}}) {
    SCOPED_TRACE(level + " " + script);
    Said.clear();
    ASSERT_TRUE(level_position_set_level(level.c_str(), script.c_str()));
    EXPECT_FALSE(save_write("nowhere.sav", "nowhere"));
    EXPECT_NE(Said.find("Save nowhere.sav refused"), std::string::npos) << Said;
    EXPECT_FALSE(std::filesystem::exists(root / "savegame" / "nowhere.sav"));
  }
}
