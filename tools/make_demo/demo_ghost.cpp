// The Ghost Rider's boss table, beside the other bosses' in the boss
// tables' folder, and his companions' types. In each stage his first point
// raises a pair of companions (spell 81 the Bone Servants in the saddle, 82
// the Bone Mages on foot, 83 the Bone Knights below 30%), from as far as
// the spell carries; in stage 1 his second point is the grave chill (spell
// 80) at a hero who can still move, and on foot it is the sweep from his
// hands; his third is a blow. The companions are of a low level of their
// own (Ghost_companion_level), on figures of their own names.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/make_demo/demo_steps.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/rider_tables.h"
#include "tools/writers/table_writers.h"

namespace {

std::vector<BossPointRecord> ghost_table() {
  return {demo_boss_point(1, 1, 0.0f, 25.0f, 180.0f, 1, 81), demo_boss_point(1, 2, 0.0f, 20.0f, 180.0f, 1, 80),
          demo_boss_point(1, 3, 0.0f, 3.5f, 60.0f, 1),       demo_boss_point(2, 1, 0.0f, 25.0f, 180.0f, 1, 82),
          demo_boss_point(2, 2, 0.0f, 4.0f, 60.0f, 2),       demo_boss_point(2, 3, 0.0f, 3.0f, 60.0f, 3),
          demo_boss_point(3, 1, 0.0f, 25.0f, 180.0f, 1, 83), demo_boss_point(3, 2, 0.0f, 4.0f, 60.0f, 2),
          demo_boss_point(3, 3, 0.0f, 3.0f, 60.0f, 3)};
}

std::vector<CharacterRecord> companion_types() {
  std::vector<CharacterRecord> types;
  for (const char* name : {"Bone Servant", "Bone Mage", "Bone Knight1"}) {
    CharacterRecord c = demo_boss_form(name, 30, "medium");
    c.level = Ghost_companion_level;
    // Bare bones: they strike with their own damage, not with claws, whose
    // bone took their blows to 5-7 at the level the story's party first
    // meets them, as hard as the rider's own.
    c.default_weapons.clear();
    demo_add_blows(c, 2);
    // Dormant, a companion lies on the ground in this pose until raised.
    std::string stem = name;
    for (char& ch : stem) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    c.moves.push_back(table_figure_move(stem, "state", "tripped_liedown", "tripped_liedown", "tripped lie down", {}));
    types.push_back(c);
  }
  return types;
}

bool demo_build_ghost_table(const std::string& root) {
  const std::string dir = root + "/data/tables/boss/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (table_write_file(dir + "ghost_rider_boss.tbl", boss_table_text(3, ghost_table()))) return true;
  std::fprintf(stderr, "make_demo: cannot write ghost_rider_boss.tbl in %s\n", dir.c_str());
  return false;
}

bool demo_build_ghost_companions(const std::string& root) {
  const std::string dir = root + "/data/tables/characterinfo/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const CharacterRecord& c : companion_types()) {
    if (table_write_file(dir + table_character_file_name(c.name.c_str()), table_character_text(c))) continue;
    std::fprintf(stderr, "make_demo: cannot write %s's type in %s\n", c.name.c_str(), dir.c_str());
    return false;
  }
  return true;
}

}  // namespace

DEMO_STEP(demo_build_ghost_table, DEMO_ORDER_TABLES + 69);
DEMO_STEP(demo_build_ghost_companions, DEMO_ORDER_TABLES + 350);
