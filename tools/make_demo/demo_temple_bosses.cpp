// The boss tables of the jade temple's and the ending's bosses, beside the
// others in the boss tables' folder.
//
// Machival's machival_boss.tbl has one stage of six points, in this order:
// the cones of his first and second tags (6.0 wide at 45 degrees, 3.0 at
// 60), a strike of 10.0, the stamp whose spell 59 stuns those within 8.0,
// and two more strikes.
//
// Dark Ruvizo's darkruv_boss.tbl: points 0-3 summon his four minions with
// spells 92, 94, 95 and 96 (reaching 12.0), points 4-7 are unused places
// and point 8 is his sword's blow. Calvek Oni's calvek_oni_boss.tbl: his
// three strikes (points 0, 1 and 3, the last one pushing), the special of
// point 2 from his third tag's cone and the sweep of point 4 over 5.0.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/make_demo/demo_steps.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"

namespace {

BossPointRecord temple_point(int n, float lo, float hi, float angle, int variation, int spell = -1) {
  return demo_boss_point(1, n, lo, hi, angle, variation, spell);
}

std::vector<BossPointRecord> machival_table() {
  return {temple_point(1, 0.0f, 6.0f, 45.0f, 1), temple_point(2, 0.0f, 3.0f, 60.0f, 2),
          temple_point(3, 0.0f, 10.0f, 180.0f, 1), temple_point(4, 0.0f, 8.0f, 180.0f, 2, 59),
          temple_point(5, 0.0f, 4.0f, 90.0f, 1), temple_point(6, 0.0f, 4.0f, 90.0f, 2)};
}

std::vector<BossPointRecord> darkruv_table() {
  std::vector<BossPointRecord> t;
  const int summons[4] = {92, 94, 95, 96};
  for (int i = 0; i < 4; i++) t.push_back(temple_point(i + 1, 0.0f, 12.0f, 180.0f, 5, summons[i]));
  for (int i = 4; i < 8; i++) t.push_back(temple_point(i + 1, 0.0f, 3.0f, 60.0f, 1));
  t.push_back(temple_point(9, 0.0f, 3.0f, 60.0f, 1));
  return t;
}

std::vector<BossPointRecord> calvek_oni_table() {
  std::vector<BossPointRecord> t = {temple_point(1, 0.0f, 3.0f, 60.0f, 1), temple_point(2, 0.0f, 3.0f, 60.0f, 2),
                                    temple_point(3, 0.0f, 6.0f, 30.0f, 3), temple_point(4, 0.0f, 3.0f, 60.0f, 4),
                                    temple_point(5, 0.0f, 5.0f, 180.0f, 5)};
  t[3].push = true;
  return t;
}

bool write_table(const std::string& dir, const char* name, int stages, const std::vector<BossPointRecord>& points) {
  if (table_write_file(dir + name, boss_table_text(stages, points))) return true;
  std::fprintf(stderr, "make_demo: cannot write %s in %s\n", name, dir.c_str());
  return false;
}

bool demo_build_temple_boss_tables(const std::string& root) {
  const std::string dir = root + "/data/tables/boss/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return write_table(dir, "machival_boss.tbl", 1, machival_table()) &&
         write_table(dir, "darkruv_boss.tbl", 1, darkruv_table()) &&
         write_table(dir, "calvek_oni_boss.tbl", 1, calvek_oni_table());
}

}  // namespace

DEMO_STEP(demo_build_temple_boss_tables, DEMO_ORDER_TABLES + 69);
