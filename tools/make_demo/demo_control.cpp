// Demo step: what a click acts on beyond the ground and the doors: a purse
// of gold lying by the party's start in the outdoor level, and a chest of
// gold, tonics and a ring behind the start of the new game's first level.
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "tools/make_demo/demo_multi.h"
#include "tools/make_demo/demo_steps.h"
#include "tools/writers/demo_level_layouts.h"
#include "tools/writers/script_table_writers.h"
#include "tools/writers/table_writers.h"

namespace {

bool demo_build_control(const std::string& root) {
  LevelItemSpec purse;
  purse.level = "demo_outdoor";
  purse.name = "Purse";
  purse.script = "demo_outdoor";
  purse.item = "Gold";
  purse.navpoint = "purse";
  purse.count = 25;
  std::vector<LevelItemSpec> items = {purse};
  for (auto [name, item, count] : {std::tuple{"Camp Gold", "Gold", 50}, {"Camp Tonics", "Health Tonic", 2},
                                   {"Camp Ring", "Ring of Forest", 1}}) {
    LevelItemSpec chest;
    chest.level = chest.script = "rand-forest01";
    chest.name = name;
    chest.item = item;
    chest.navpoint = DEMO_CAMP_CHEST;
    chest.count = count;
    items.push_back(chest);
  }
  // The Ring of Light lies in the catacombs behind where Carados waits, out
  // of sight until he has fallen: the level's script gives its reward only
  // once the party holds it.
  LevelItemSpec ring;
  ring.level = ring.script = "Catacombs";
  ring.name = "Carados Ring";
  ring.item = "Ring of Light";
  ring.navpoint = DEMO_LIGHT_RING_AT;
  ring.event_level = "Catacombs";
  ring.event_flag = "catacombs_boss_dead";
  items.push_back(ring);
  for (const LevelItemSpec& s : demo_multi_level_items()) items.push_back(s);
  if (!table_write_file(root + "/data/tables/level_items.tbl", level_items_text(items))) {
    std::fprintf(stderr, "demo: cannot write the level items\n");
    return false;
  }
  return true;
}

}  // namespace

DEMO_STEP(demo_build_control, DEMO_ORDER_TABLES + 320);
