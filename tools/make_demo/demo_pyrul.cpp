// Demo step: Pyrul, the boss of the Khosani lab's second hall. His boss
// table: in every stage the sweeps of his two arms (points 1 and 2, from
// "$offense01" and "$offense02", each wide enough to take two heroes
// standing side by side before him); stage 1's beam (spell 29), stage 2's
// fire spell (77) and hold (58), stage 3's lasting fire (78) and his blast
// about him (79). His type: a blow for each of the table's variations, his
// gaits, his death.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/make_demo/demo_steps.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"

namespace {

std::vector<BossPointRecord> pyrul_table() {
  std::vector<BossPointRecord> t;
  for (int stage = 1; stage <= 3; stage++) {
    t.push_back(demo_boss_point(stage, 1, 0.0f, 4.5f, 100.0f, 1));
    t.push_back(demo_boss_point(stage, 2, 0.0f, 4.5f, 100.0f, 2));
    if (stage == 1) t.push_back(demo_boss_point(1, 3, 0.0f, 9.0f, 180.0f, 3, 29));
    if (stage == 2) {
      t.push_back(demo_boss_point(2, 3, 3.0f, 12.0f, 180.0f, 3, 77));
      t.push_back(demo_boss_point(2, 4, 0.0f, 9.0f, 180.0f, 4, 58));
    }
    if (stage == 3) {
      t.push_back(demo_boss_point(3, 3, 3.0f, 12.0f, 180.0f, 3, 78));
      t.push_back(demo_boss_point(3, 4, 0.0f, 3.0f, 180.0f, 4, 79));
    }
  }
  return t;
}

MoveRecord pyrul_move(const char* list, const char* motion, const char* action, const char* variation,
                      std::vector<std::pair<std::string, float>> triggers = {}) {
  return table_figure_move("pyrul", list, motion, action, variation, std::move(triggers));
}

CharacterRecord pyrul_type() {
  CharacterRecord c = table_demo_creature("Pyrul", true);
  // Of the first level, so that the demo's first-level party meets him at
  // his full 1200 hit points (a type's hit points scale with the level it
  // is met at against its own).
  c.hit_points = 1200;
  c.level = 1;
  c.size = "large";
  c.attack_radius = 2.5f;
  c.detection_range = 14.0f;
  c.moves.clear();
  for (const char* v : {"variation 1", "variation 2", "variation 3", "variation 4"})
    c.moves.push_back(pyrul_move("attack", "attack01", "attack", v, {{"impact start", 9.0f}, {"critical end", 15.0f}}));
  c.moves.push_back(pyrul_move("movement", "idle", "stand", ""));
  c.moves.push_back(pyrul_move("movement", "walk", "walk", ""));
  c.moves.push_back(pyrul_move("movement", "run", "run", ""));
  c.moves.push_back(pyrul_move("state", "idle", "ready", "ready"));
  c.moves.push_back(pyrul_move("death", "death01", "death", "variation 1"));
  c.tail = std::string("+Drop: \"Gold\" 300\r\n");
  table_give_blow_skills(c);
  return c;
}

bool demo_build_pyrul(const std::string& root) {
  const std::string bosses = root + "/data/tables/boss/";
  const std::string types = root + "/data/tables/characterinfo/";
  std::error_code ec;
  for (const std::string& d : {bosses, types}) std::filesystem::create_directories(d, ec);
  if (table_write_file(bosses + "pyrul_boss.tbl", boss_table_text(3, pyrul_table())) &&
      table_write_file(types + table_character_file_name("Pyrul"), table_character_text(pyrul_type())))
    return true;
  std::fprintf(stderr, "make_demo: cannot write Pyrul's tables under %s\n", root.c_str());
  return false;
}

}  // namespace

DEMO_STEP(demo_build_pyrul, DEMO_ORDER_TABLES + 350);
