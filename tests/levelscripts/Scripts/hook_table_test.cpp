// The level-script table as the story fills it: row names, order, load-step
// estimates and what fills each slot, against the table written out by hand
// here; and the sweep that runs every hook against the fake host to find
// names the demo's declarations lack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/characterinfo/saved_names.h"
#include "levelscripts/Scripts/front_story.h"
#include "levelscripts/Scripts/story_scripts.h"
#include "levelscripts/level_scripts.h"
#include "tests/support/fake_script_host.h"
#include "tools/writers/script_table_writers.h"

namespace {
// init, frame, exit, use, second check, event: o own, e empty, f false, - none.
struct Row {
  const char* name;
  const char* slots;
  int estimate;
};
const Row Golden[NUM_LEVEL_SCRIPTS] = {
    {"Vozido", "ooeo-o", 7000},
    {"Catacombs", "ooeo-e", 4000},
    {"test", "ooof-e", 1170},
    {"masad", "oooo-o", 4000},
    // The map's use hook says why a landmark the story has not opened is
    // closed; the market's event hook takes Rivud along.
    {"worldmap1", "oooo--", 2300},
    {"thalem1b", "ooo--o", 8500},
    {"thalem1c", "ooeo-o", 4300},
    {"thalem1d", "ooeo-e", 3300},
    {"thalem1e", "oeeo-e", 2500},
    {"sewer", "ooef-e", 4700},
    {"rand-hills01", "ooe--o", 2500},
    {"IkaemosBottomInt", "oeef-e", 3400},
    {"IkaemosTopInt", "ooeo-e", 3200},
    {"IkaemosExt", "ooef-e", 2700},
    {"KhosaniLab", "oooo-e", 3050},
    {"OdrinExt", "ooeffo", 3900},
    {"VozidoCaverns", "ooeo-o", 7600},
    {"TempleInt", "ooeo-o", 3250},
    {"rand-forest01", "oee--e", 2700},
    {"rand-forestnite1", "ooe--e", 2600},
    {"Shenwu", "ooeo-o", 5600},
    {"Rand-Desert", "oee--e", 1600},
    {"OdrinExt02", "ooof-e", 4700},
    {"KhosaniStrng", "ooef-o", 3550},
    {"LPalaceInt", "ooeo-o", 6700},
    {"tancredhouse", "oeef-o", 1500},
    {"LPalaceInt02", "oooo-e", 2700},
    {"KhosaniLab2", "ooef-e", 3100},
    {"Vozido2", "ooeo-o", 5800},
    {"eleh", "ooeo-o", 4800},
    {"thalem2aa", "ooeo-o", 8800},
    {"thalem2ab", "ooef-o", 7700},
    {"thalem3a", "oeoo-e", 7000},
    {"thalem3d", "oooo-e", 3300},
    {"jadetemple", "ooef-o", 4100},
    {"thalem1aa", "ooeo-o", 7600},
    {"thalem1ab", "oeef-e", 7200},
    {"TempleInt2", "ooeo-e", 3700},
    {"IkaemosExt2", "ooef-e", 2400},
    {"IkaemosBottomInt2", "ooef-e", 2500},
    {"Rand-HillsNite01", "oee--e", 2300},
    {"Rand-Iceland01", "oee--e", 2000},
    {"Rand-Grassland01", "oee--o", 1700},
    {"Rand-Kasdria01", "oee--e", 1400},
    {"Rand-KasdriaNite01", "oee--e", 1300},
    {"Rand-DesertNite01", "oee--e", 1500},
    {"Rand-GrasslandNite01", "oee--e", 1700},
    {"Rand-IcelandNite01", "oee--e", 1900},
    {"endgame", "------", 10000},
    {"thalem2d", "ooeo-o", 3400},
    {"sewerboss", "ooof-e", 1700},
};

char kind_char(SlotKind k) {
  switch (k) {
    case SLOT_OWN: return 'o';
    case SLOT_EMPTY: return 'e';
    case SLOT_FALSE: return 'f';
    default: return '-';
  }
}
}  // namespace

TEST(HookTable, RowsKeepTheirNamesOrderEstimatesAndSlotKinds) {
  story_scripts_install();
  for (int i = 0; i < NUM_LEVEL_SCRIPTS; i++) {
    SCOPED_TRACE(Golden[i].name);
    EXPECT_STREQ(Level_scripts[i].name, Golden[i].name);
    EXPECT_EQ(Level_scripts[i].load_steps, Golden[i].estimate);
    std::string kinds;
    for (int s = 0; s < NUM_HOOK_SLOTS; s++) kinds += kind_char(level_slot_kind(i, s));
    EXPECT_EQ(kinds, Golden[i].slots);
  }
  // Shared hooks: the two ice levels run one init, OdrinExt02 and thalem3d
  // one exit.
  EXPECT_EQ(Level_scripts[L_RAND_ICELAND01].init, Level_scripts[L_RAND_ICELANDNITE01].init);
  EXPECT_EQ(Level_scripts[L_ODRIN_EXT02].exit, Level_scripts[L_THALEM3D].exit);
  EXPECT_EQ(level_script_info_lookup("ENDGAME"), L_ENDGAME);
}

// --- the declarations sweep ------------------------------------------------------------------

namespace {
// Owner of each declared name (the first level declaring it), by checksum;
// with `kinds`, the kind each is declared as ("flag", "int" or "float").
std::map<uint32_t, std::string> declared_owners(std::vector<std::string>* twice,
                                                std::map<uint32_t, std::string>* kinds = nullptr) {
  std::map<uint32_t, std::string> owner;
  for (const EventLevel& l : game_event_declarations()) {
    const std::pair<const std::vector<std::string>*, const char*> lists[] = {
        {&l.flags, "flag"}, {&l.ints, "int"}, {&l.floats, "float"}};
    for (const auto& [list, kind] : lists)
      for (const std::string& n : *list) {
        uint32_t c = name_checksum(n.c_str());
        if (owner.count(c) && twice) {
          twice->push_back(n + " under " + owner[c] + " and " + l.level);
        } else {
          owner[c] = l.level;
          if (kinds) (*kinds)[c] = kind;
        }
      }
  }
  return owner;
}

// Every string literal of the story's scripts: each event name a hook
// compares with is one of them, so an event hook run with all of them
// takes every branch a conversation can reach.
std::vector<std::string> script_literals() {
  // The source tree: as the test runner names it, else where this file was
  // compiled from (relative to the build folder or the folder above it).
  std::string root;
  if (const char* env = std::getenv("ORRIMUND_SOURCE_DIR")) root = env;
  std::error_code ec;
  if (root.empty()) {
    const std::string here = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));
    for (const std::string& c : {here, "../" + here, "../../" + here})
      if (std::filesystem::is_directory(c + "/levelscripts/Scripts", ec)) root = c;
  }
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/levelscripts/Scripts", ec)) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string src = text.str();
    for (size_t i = 0; i < src.size(); i++) {
      if (src.compare(i, 2, "//") == 0) {
        i = src.find('\n', i);
        if (i == std::string::npos) break;
        continue;
      }
      if (src[i] == '\'' && i + 2 < src.size()) {  // a character literal
        i += src[i + 1] == '\\' ? 3 : 2;
        continue;
      }
      if (src[i] != '"') continue;
      std::string lit;
      for (i++; i < src.size() && src[i] != '"'; i++) {
        if (src[i] == '\\' && i + 1 < src.size()) i++;
        lit += src[i];
      }
      if (!lit.empty() && lit.find(' ') == std::string::npos) out.push_back(lit);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Runs every hook of every row with the world set up so that as many of
// their branches as possible are taken: everyone near, everyone dead, every
// flag clear, then every flag already set; the tutorial's lessons on each
// row with their pages read.
void sweep(FakeScriptHost& h) {
  static const std::vector<std::string> events = script_literals();
  ASSERT_GT(events.size(), 100u) << "the scripts' sources were not found";
  for (int row = 0; row < NUM_LEVEL_SCRIPTS; row++) {
    for (const char* variant : {"", "_v2", "_v3"}) {
      h.variant = std::string(Level_scripts[row].name) + variant;
      h.run_init(row);
      for (int f = 0; f < 3; f++) {
        h.run_frame(row);
        h.now += 6000;
        h.end_cutscenes();
      }
      for (int dest = 0; dest < NUM_LEVEL_SCRIPTS; dest++) h.run_use(row, Level_scripts[dest].name);
      for (const std::string& e : events) h.run_use(row, e.c_str());
      for (const std::string& e : events) h.run_event(row, e.c_str());
      tutorial_level_start();
      for (int lesson = 0; lesson < NUM_TUTORIAL_LESSONS; lesson++) {
        tutorial_triggers_frame(row);
        while (h.popup_is_open) h.press(0);
      }
      h.run_exit(row);
    }
  }
}

struct NearEverything : FakeScriptHost {
  bool leader_near(const char*, float) override { return true; }
  bool character_dead(const char* name) override { return name != nullptr; }
  float character_leader_distance(const char*) override { return 0.5f; }
};
}  // namespace

TEST(HookTable, EveryNameAHookTouchesIsDeclaredUnderTheLevelItNames) {
  std::vector<std::string> twice;
  std::map<uint32_t, std::string> kinds;
  std::map<uint32_t, std::string> owner = declared_owners(&twice, &kinds);
  EXPECT_TRUE(twice.empty()) << twice.front();
  std::set<std::pair<int, std::string>> touched;
  std::set<std::pair<std::string, std::string>> touched_kinds;
  for (int pass = 0; pass < 2; pass++) {
    NearEverything h;
    for (int stage : {0, 3, 5, 8, 12, 16, 21}) {
      h.stage = stage;
      if (pass == 1)
        for (const auto& t : h.touched) h.put(t.first, t.second, true);
      sweep(h);
    }
    touched.insert(h.touched.begin(), h.touched.end());
    touched_kinds.insert(h.touched_kinds.begin(), h.touched_kinds.end());
  }
  // A name read as a flag but declared as an integer is no flag at all: the
  // store ignores it, and an intro behind it would play every frame.
  for (const auto& [kind, name] : touched_kinds) {
    auto it = kinds.find(name_checksum(name.c_str()));
    if (it != kinds.end() && it->second != kind)
      ADD_FAILURE() << name << " is used as a " << kind << " but declared as a " << it->second;
  }
  std::vector<std::string> missing;
  for (const auto& t : touched) {
    auto it = owner.find(name_checksum(t.second.c_str()));
    if (it == owner.end() || level_script_info_lookup(it->second.c_str()) != t.first)
      missing.push_back(std::string(Level_scripts[t.first].name) + " " + t.second +
                        (it == owner.end() ? " (undeclared)" : " (declared under " + it->second + ")"));
  }
  std::string all;
  for (const auto& m : missing) all += m + "\n";
  EXPECT_TRUE(missing.empty()) << all;
}

TEST(HookTable, EachIntroCutscenePlaysOnceHoweverOftenTheFrameRuns) {
  NearEverything h;
  for (int stage : {0, 5, 16}) {
    h.stage = stage;
    for (int row = 0; row < NUM_LEVEL_SCRIPTS; row++) {
      for (const char* variant : {"", "_v2", "_v3"}) {
        h.variant = std::string(Level_scripts[row].name) + variant;
        for (int visit = 0; visit < 2; visit++) {
          h.run_init(row);
          for (int f = 0; f < 4; f++) {
            h.run_frame(row);
            h.now += 6000;
            h.end_cutscenes();
          }
          h.run_exit(row);
        }
      }
    }
  }
  std::map<std::string, int> plays;
  for (const std::string& l : h.lines("cutscene ")) plays[l]++;
  for (const auto& p : plays) {
    // Titus and Deviziv meet the party again on each visit while they are
    // free: their init clears the intro flag on purpose.
    if (p.first == "cutscene Titus-Intro" || p.first == "cutscene Deviziv-Intro") continue;
    EXPECT_EQ(p.second, 1) << p.first;
  }
}
