// Demo step: the rider bosses' character tables (the tiger rider, the
// Phoenix Rider, the Dadevoz Ivido, the Ghost Rider and their war horse), complete with the
// moves their modules look up, each move playing the figure motion of its
// kind: blows, shots and draws the figure's attack, gaits its walk, run or
// stand (seated in the saddle for the mounted gaits), and the rest its
// stand.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/make_demo/demo_steps.h"
#include "tools/writers/figure_writer.h"
#include "tools/writers/rider_tables.h"
#include "tools/writers/table_writers.h"

namespace {

const char* figure_motion_of(const MoveRecord& m) {
  if (m.list == "death") return "death01";
  if (m.list == "attack" || m.list == "ranged attack" || m.list == "transition" || m.list == "cast") return "attack01";
  if (m.list == "movement") {
    // The gaits of the saddle: he sits his horse through them.
    const bool mounted = m.action.rfind("stage1_", 0) == 0 || m.action.rfind("ride_horse", 0) == 0 ||
                         m.action.rfind("tigr_stage", 0) == 0;
    if (m.action.find("run") != std::string::npos) return mounted ? "seated_run" : "run";
    if (m.action.find("walk") != std::string::npos) return mounted ? "seated_walk" : "walk";
    if (mounted) return "seated";
  }
  return "idle";
}

CharacterRecord on_figure(CharacterRecord c) {
  std::string stem = c.name;
  for (char& ch : stem) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  for (MoveRecord& m : c.moves) {
    m.animation = stem + "_" + figure_motion_of(m) + ".mvf";
    // The Phoenix Rider draws, aims and looses each arrow: the missile
    // machine shoots again as soon as a shot's move ends, and on a blow's
    // 0.8 s swing she struck the party a dozen times in fourteen seconds.
    // The arrow leaves at the shot's loose.
    if (c.name == "Phoenix Rider" && m.list == "ranged attack") {
      m.animation = stem + "_" + figure_motion_name(FigureMotion::shoot) + ".mvf";
      m.triggers = {{"impact start", static_cast<float>(FIGURE_SHOT_LOOSE)},
                    {"critical end", static_cast<float>(FIGURE_SHOT_LOOSE + 6)}};
    }
  }
  return c;
}

bool demo_build_rider_tables(const std::string& root) {
  const std::string dir = root + "/data/tables/characterinfo/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const CharacterRecord& c : {table_demo_tiger_rider(), table_demo_phoenix_rider(), table_demo_serpent_rider(),
                                   table_demo_ghost_rider(), table_demo_war_horse()}) {
    if (!table_write_file(dir + table_character_file_name(c.name.c_str()), table_character_text(on_figure(c)))) {
      std::fprintf(stderr, "make_demo: cannot write the table of %s\n", c.name.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

DEMO_STEP(demo_build_rider_tables, DEMO_ORDER_TABLES + 341);
