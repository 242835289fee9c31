// Demo step: the pool, a small level of its own in the developer level
// picker, where four tentacle beasts stand in a stone pool with "$npc034"
// on its near edge. The console's `tentacles` puts Ruvizo and Rivud there
// and the beasts take turns diving and rising round them, swiping at
// whoever stands in reach; `tentacle_test` only makes them dive and rise.
// Also the beasts' table: their swipe, slam, grab and release, their death
// and the poses they hold a hero in.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/make_demo/demo_steps.h"
#include "tools/writers/level_builder.h"
#include "tools/writers/pfg_writer.h"
#include "tools/writers/script_table_writers.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr const char* DEMO_LEVEL_POOL = "demo_pool";
constexpr float DEMO_POOL_HALF = 20.0f;
// The pool: 7 across and 5.5 deep, 1 ahead of the edge navpoint, its beasts at
// its four corners facing the edge.
constexpr float POOL_X0 = -3.5f, POOL_X1 = 3.5f, POOL_Z0 = 2.0f, POOL_Z1 = 7.5f;
constexpr float BEASTS[4][2] = {{-2.5f, 3.0f}, {2.5f, 3.0f}, {-2.5f, 6.5f}, {2.5f, 6.5f}};
constexpr float EDGE[2] = {0.0f, 1.0f};
constexpr float START[2] = {0.0f, -12.0f};
constexpr float PI = 3.14159265f;

MoveRecord beast_move(const char* list, const char* motion, const char* action, const char* variation,
                      std::vector<std::pair<std::string, float>> triggers = {}) {
  return table_figure_move("tentacle beast", list, motion, action, variation, std::move(triggers));
}

CharacterRecord tentacle_table() {
  CharacterRecord c = table_demo_creature("Tentacle Beast", true);
  c.hit_points = 90;
  // Strong enough that its blows land on the demo's heroes.
  c.level = 10;
  c.size = "huge";
  c.attack_radius = 6.0f;
  c.detection_range = 20.0f;
  // Its claws need a skill with them: with none, a hero with any dodge at
  // all slips every blow it aims.
  c.skills = "$Skill: \"hand to hand\" 60\r\n";
  c.moves = {
      beast_move("attack", "attack01", "attack", "variation 1", {{"impact start", 9.0f}, {"critical end", 15.0f}}),
      beast_move("attack", "attack01", "attack", "variation 2", {{"impact start", 9.0f}, {"critical end", 15.0f}}),
      // The grab takes its hero at its tag 7, the release lets go at 8.
      beast_move("attack", "attack01", "grab", "Deviziv roar", {{"impact start", 9.0f}}),
      beast_move("attack", "attack01", "release", "Deviziv breath", {{"impact end", 9.0f}}),
      beast_move("death", "death01", "death", "backward"),
      beast_move("movement", "idle", "stand", ""),
      beast_move("movement", "walk", "walk", ""),
      beast_move("state", "idle", "hold", "pick up ready"),
      beast_move("state", "idle", "ready", "ready"),
      beast_move("state", "idle", "ready hurt", "ready hurt"),
      // Under water, until it rises.
      beast_move("state", "submerged", "submerged", ""),
  };
  c.tail = std::string("+Drop: \"Gold\" 100\r\n");
  return c;
}

bool demo_build_pool(const std::string& root) {
  const std::string models = root + "/data/models/levels/";
  const std::string graphs = root + "/data/internal/";
  const std::string scripts = root + "/data/scripts/";
  const std::string tables = root + "/data/tables/characterinfo/";
  std::error_code ec;
  for (const std::string& d : {models, graphs, scripts, tables}) std::filesystem::create_directories(d, ec);
  LevelBuilder b;
  const int ground = b.texture("demo_grass.tga");
  const int stone = b.texture("demo_stone.tga");
  b.max_cell = 8.0f;
  b.add_floor("ground", -DEMO_POOL_HALF, -DEMO_POOL_HALF, DEMO_POOL_HALF, DEMO_POOL_HALF, 0.0f, ground,
              MI_GROUND | MI_DECALS);
  b.max_cell = 2.0f;
  // The pool's water, a hand above the grass.
  b.add_floor("pool", POOL_X0, POOL_Z0, POOL_X1, POOL_Z1, 0.05f, stone, MI_GROUND | MI_DECALS);
  b.add_light(0, vector{0.0f, 20.0f, 4.0f}, vector{0.85f, 0.9f, 1.0f}, 5.0f, 60.0f);

  PfgLevel g;
  g.min_x = g.min_z = -DEMO_POOL_HALF;
  g.max_x = g.max_z = DEMO_POOL_HALF;
  g.sector_splits = {0.0f};

  std::vector<ScriptNavpointSpec> navpoints;
  navpoints.push_back({"$player01", START[0], 0.0f, START[1], 0.0f, ""});
  for (int i = 0; i < 3; i++)
    navpoints.push_back({"$player0" + std::to_string(i + 2), START[0] - 1.5f + 1.5f * i, 0.0f, START[1] - 1.5f, 0.0f, ""});
  navpoints.push_back({"$npc034", EDGE[0], 0.0f, EDGE[1], 0.0f, ""});
  std::vector<ScriptCharacterSpec> beasts;
  for (int i = 0; i < 4; i++) {
    const std::string at = "$tentacle0" + std::to_string(i + 1);
    navpoints.push_back({at, BEASTS[i][0], 0.0f, BEASTS[i][1], PI, ""});
    ScriptCharacterSpec s;
    s.name = "Tentacle" + std::to_string(i + 1);
    s.start = at;
    s.character = "Tentacle Beast";
    s.monster = true;
    beasts.push_back(s);
  }
  // The beasts are bosses of the level, which the script says in place of
  // an ordinary monster's word.
  std::string script = demo_script_text(false, navpoints, beasts);
  for (size_t at = script.find("+Monster\r\n"); at != std::string::npos; at = script.find("+Monster\r\n", at))
    script.replace(at, 10, "+Boss\r\n+Level: 10\r\n");

  if (!b.write_file(models + DEMO_LEVEL_POOL + ".s3d") ||
      !pfg_write_file(graphs + DEMO_LEVEL_POOL + ".pfg", pfg_build(g)) ||
      !table_write_file(scripts + DEMO_LEVEL_POOL + "_demoscript.tbl", script) ||
      !table_write_file(tables + table_character_file_name("Tentacle Beast"), table_character_text(tentacle_table()))) {
    std::fprintf(stderr, "demo: cannot write the level %s\n", DEMO_LEVEL_POOL);
    return false;
  }
  return true;
}

}  // namespace

DEMO_STEP(demo_build_pool, DEMO_ORDER_TABLES + 340);
