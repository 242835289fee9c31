// The riders' boss tables, in the boss tables' own folder: the Phoenix
// Rider's and the Dadevoz Ivido's, which they read at their set-up.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/make_demo/demo_steps.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"

BossPointRecord demo_boss_point(int stage, int n, float lo, float hi, float angle, int variation, int spell) {
  return boss_point(stage, n, lo, hi, angle, "variation " + std::to_string(variation), spell);
}

namespace {

bool demo_build_boss_tables(const std::string& root) {
  const std::string dir = root + "/data/tables/boss/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const bool ok = table_write_file(dir + "phoenix_boss.tbl", boss_table_text(3, boss_demo_phoenix_table())) &&
                  table_write_file(dir + "serp_boss.tbl", boss_table_text(3, boss_demo_serpent_table()));
  if (!ok) std::fprintf(stderr, "make_demo: cannot write the boss tables in %s\n", dir.c_str());
  return ok;
}

}  // namespace

DEMO_STEP(demo_build_boss_tables, DEMO_ORDER_TABLES + 67);
