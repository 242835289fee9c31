// Titus's boss table, beside the other bosses' in the boss tables' folder:
// in stage 1 two blows and spell 76 from afar; in stage 2 the quake (spell
// 59 about him), the charge that follows it (spell 59 on its target) and
// two blows; in stage 3 his special, the rock eruption (its reach the
// reach of its burst), the quake and the charge.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/make_demo/demo_steps.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"

namespace {

BossPointRecord titus_point(int stage, int n, float lo, float hi, int variation, int spell = -1) {
  BossPointRecord p;
  p.stage = stage;
  p.name = "Offense " + std::to_string(n);
  p.min_range = lo;
  p.max_range = hi;
  p.angle = 180.0f;
  p.variation = "variation " + std::to_string(variation);
  if (spell >= 0) p.spell = table_demo_spells()[spell].name;
  return p;
}

std::vector<BossPointRecord> titus_table() {
  return {titus_point(1, 1, 0.0f, 3.5f, 1),      titus_point(1, 2, 0.0f, 3.5f, 2),
          titus_point(1, 3, 3.0f, 12.0f, 1, 76), titus_point(2, 1, 0.0f, 6.0f, 1, 59),
          titus_point(2, 2, 0.0f, 10.0f, 2, 59), titus_point(2, 3, 0.0f, 3.5f, 1),
          titus_point(2, 4, 0.0f, 3.5f, 2),      titus_point(3, 1, 0.0f, 10.0f, 1),
          titus_point(3, 2, 0.0f, 6.0f, 2),      titus_point(3, 3, 0.0f, 6.0f, 1, 59),
          titus_point(3, 4, 0.0f, 10.0f, 2, 59)};
}

bool demo_build_titus_table(const std::string& root) {
  const std::string dir = root + "/data/tables/boss/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (table_write_file(dir + "titus_boss.tbl", boss_table_text(3, titus_table()))) return true;
  std::fprintf(stderr, "make_demo: cannot write titus_boss.tbl in %s\n", dir.c_str());
  return false;
}

}  // namespace

DEMO_STEP(demo_build_titus_table, DEMO_ORDER_TABLES + 69);
