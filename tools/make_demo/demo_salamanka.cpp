// The Giant Salamanka's boss table, beside the riders' in the boss tables'
// folder: in each stage its bite from the head's tag (a trip follows it),
// the sweep of its tail from the tail's (a push follows it), and in stages
// 1 and 3 the spit of spell 56 from the head at heroes out of its reach.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/make_demo/demo_steps.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"

namespace {

std::vector<BossPointRecord> gsal_table() {
  std::vector<BossPointRecord> t;
  for (int stage = 1; stage <= 3; stage++) {
    BossPointRecord bite = demo_boss_point(stage, 1, 0.0f, 4.0f, 45.0f, 1);
    bite.trip = true;
    BossPointRecord sweep = demo_boss_point(stage, 2, 1.0f, 5.0f, 60.0f, 2);
    sweep.push = true;
    t.push_back(bite);
    t.push_back(sweep);
    if (stage != 2) {
      BossPointRecord spit = demo_boss_point(stage, 1, 5.0f, 15.0f, 30.0f, 3);
      spit.spell = table_demo_spells()[56].name;
      t.push_back(spit);
    }
  }
  return t;
}

bool demo_build_gsal_table(const std::string& root) {
  const std::string dir = root + "/data/tables/boss/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (table_write_file(dir + "gsal_boss.tbl", boss_table_text(3, gsal_table()))) return true;
  std::fprintf(stderr, "make_demo: cannot write gsal_boss.tbl in %s\n", dir.c_str());
  return false;
}

}  // namespace

DEMO_STEP(demo_build_gsal_table, DEMO_ORDER_TABLES + 68);
