// Titus's boss table, beside the other bosses' in the boss tables' folder:
// in stage 1 two blows and spell 76 from afar; in stage 2 the quake (spell
// 59 about him), the charge that follows it (spell 59 on its target) and
// two blows; in stage 3 his special, the rock eruption (its reach the
// reach of its burst), the quake and the charge. His type: a blow for each
// of the table's variations on his figure, the special move he plays as
// the eruption bursts, his gaits and his death.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/make_demo/demo_steps.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"

namespace {

BossPointRecord titus_point(int stage, int n, float lo, float hi, int variation, int spell = -1) {
  return demo_boss_point(stage, n, lo, hi, 180.0f, variation, spell);
}

std::vector<BossPointRecord> titus_table() {
  return {titus_point(1, 1, 0.0f, 3.5f, 1),      titus_point(1, 2, 0.0f, 3.5f, 2),
          titus_point(1, 3, 3.0f, 12.0f, 1, 76), titus_point(2, 1, 0.0f, 6.0f, 1, 59),
          titus_point(2, 2, 0.0f, 10.0f, 2, 59), titus_point(2, 3, 0.0f, 3.5f, 1),
          titus_point(2, 4, 0.0f, 3.5f, 2),      titus_point(3, 1, 0.0f, 10.0f, 1),
          titus_point(3, 2, 0.0f, 6.0f, 2),      titus_point(3, 3, 0.0f, 6.0f, 1, 59),
          titus_point(3, 4, 0.0f, 10.0f, 2, 59)};
}

MoveRecord titus_move(const char* list, const char* motion, const char* action, const char* variation,
                      std::vector<std::pair<std::string, float>> triggers = {}) {
  return table_figure_move("titus", list, motion, action, variation, std::move(triggers));
}

CharacterRecord titus_type() {
  CharacterRecord c = table_demo_creature("Titus", true);
  // A boss takes long to beat: of the first level (his hall holds him at
  // it), so that the party meets him at his full hit points; the story has
  // raised the party by then, and at a fifth of them he still stands a few
  // seconds of its blows.
  c.hit_points = 3000;
  c.level = 1;
  c.size = "large";
  c.attack_radius = 2.5f;
  // A skill with his fists: with none, a hero with any dodge at all slips
  // every blow he aims.
  c.skills = "$Skill: \"hand to hand\" 60\r\n";
  c.moves.clear();
  for (const char* v : {"variation 1", "variation 2"})
    c.moves.push_back(titus_move("attack", "attack01", "attack", v, {{"impact start", 9.0f}, {"critical end", 15.0f}}));
  // His special move (misc, variation 1) plays while the rock eruption
  // bursts about him.
  c.moves.push_back(titus_move("misc", "attack01", "special", "variation 1"));
  c.moves.push_back(titus_move("movement", "idle", "stand", ""));
  c.moves.push_back(titus_move("movement", "walk", "walk", ""));
  c.moves.push_back(titus_move("movement", "run", "run", ""));
  c.moves.push_back(titus_move("state", "idle", "ready", "ready"));
  c.moves.push_back(titus_move("death", "death01", "death", "variation 1"));
  return c;
}

bool demo_build_titus_table(const std::string& root) {
  const std::string dir = root + "/data/tables/boss/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (table_write_file(dir + "titus_boss.tbl", boss_table_text(3, titus_table()))) return true;
  std::fprintf(stderr, "make_demo: cannot write titus_boss.tbl in %s\n", dir.c_str());
  return false;
}

bool demo_build_titus_type(const std::string& root) {
  const std::string dir = root + "/data/tables/characterinfo/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (table_write_file(dir + table_character_file_name("Titus"), table_character_text(titus_type()))) return true;
  std::fprintf(stderr, "make_demo: cannot write Titus's type in %s\n", dir.c_str());
  return false;
}

}  // namespace

DEMO_STEP(demo_build_titus_table, DEMO_ORDER_TABLES + 69);
DEMO_STEP(demo_build_titus_type, DEMO_ORDER_TABLES + 350);
