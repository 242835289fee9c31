// Demo step: the level a networked game plays. Masad is row 0 of the
// multiplayer level table and open to every character; a game started on
// it enters with the script masad_m1: four player starts side by side, a
// few monsters a short walk away, the level's completion boss ("Barbarian
// Fighter#boss", whose death completes row 0) further off, a chest and gold
// on the ground.
#include "tools/make_demo/demo_multi.h"

#include <cstdio>
#include <string>
#include <tuple>

#include "tools/make_demo/demo_steps.h"
#include "tools/writers/table_writers.h"

namespace {
constexpr const char* MULTI_SCRIPT = "masad_m1";
constexpr const char* MULTI_CHEST = "$m1_chest";
constexpr const char* MULTI_GOLD = "$m1_gold";

bool demo_build_multi(const std::string& root) {
  std::vector<ScriptNavpointSpec> navs;
  for (int i = 0; i < 4; i++)
    navs.push_back({"$player0" + std::to_string(i + 1), 1.5f * (i % 2), 0.0f, 1.5f * (i / 2), 0.0f, ""});
  navs.push_back({MULTI_CHEST, -3.0f, 0.0f, 2.0f, 0.0f, ""});
  navs.push_back({MULTI_GOLD, 3.0f, 0.0f, -1.5f, 0.0f, ""});
  // Masad's exit to the world map stands where the story's does.
  navs.push_back({"$to_map", 14.0f, 0.0f, 0.0f, 0.0f, ""});
  std::vector<ScriptCharacterSpec> monsters;
  for (auto [name, at, x, z] : {std::tuple{"Kasdrian Scout#$m1_scout1", "$m1_scout1", 9.0f, 6.0f},
                                {"Kasdrian Scout#$m1_scout2", "$m1_scout2", 10.0f, 8.0f},
                                {"Kasdrian Scout#$m1_scout3", "$m1_scout3", -9.0f, 9.0f},
                                {"Barbarian Fighter#boss", "$m1_boss", 4.0f, 14.0f}}) {
    navs.push_back({at, x, 0.0f, z, 0.0f, ""});
    ScriptCharacterSpec c;
    c.name = name;
    c.start = at;
    c.character = "Generic Fighter";
    c.monster = true;
    c.actions = {std::string("\"wait at\" \"") + at + "\" 1"};
    monsters.push_back(c);
  }
  const std::string file = root + "/data/scripts/" + MULTI_SCRIPT + "_demoscript.tbl";
  if (!table_write_file(file, demo_script_text(false, navs, monsters))) {
    std::fprintf(stderr, "demo: cannot write %s\n", file.c_str());
    return false;
  }
  return true;
}
}  // namespace

std::vector<LevelItemSpec> demo_multi_level_items() {
  std::vector<LevelItemSpec> items;
  for (auto [name, item, count, at] : {std::tuple{"M1 Chest Gold", "Gold", 40, MULTI_CHEST},
                                       {"M1 Chest Tonics", "Health Tonic", 2, MULTI_CHEST},
                                       {"M1 Gold", "Gold", 15, MULTI_GOLD}}) {
    LevelItemSpec s;
    s.level = "masad";
    s.script = MULTI_SCRIPT;
    s.name = name;
    s.item = item;
    s.navpoint = at;
    s.count = count;
    items.push_back(s);
  }
  return items;
}

DEMO_STEP(demo_build_multi, DEMO_ORDER_TABLES + 321);
