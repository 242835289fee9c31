// Demo step: the lair, a small level of its own in the developer level
// picker, where a great beast (a Giant Salamanka, whose kind keeps its turn
// moves) stands with its back to the party's start. Walking up behind it,
// the party is noticed within its detection range, and it turns round on the
// spot to face them before it comes to fight: with Turn_anims on it plays
// its turn move as it does. Nothing else stands in the level, so what it
// does is its own.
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

constexpr const char* DEMO_LEVEL_LAIR = "demo_lair";
constexpr float DEMO_LAIR_HALF = 20.0f;
// The leader's start (x, z) and the beast's place, 32 apart: beyond the
// sight of both (30), so nobody stirs until the party sets off; it notices
// them behind it within its detection range (20).
constexpr float DEMO_LAIR_START[2] = {0.0f, -17.0f};
constexpr float DEMO_LAIR_BEAST[2] = {0.0f, 15.0f};

// Two boulders off the way between the start and the beast, so the player
// sees the ground turn under the camera.
struct Boulder {
  float x0, z0, x1, z1, h;
};
constexpr Boulder kBoulders[] = {{-10.0f, 2.0f, -7.0f, 5.0f, 2.0f}, {7.0f, -9.0f, 9.5f, -6.5f, 1.5f}};

bool demo_build_lair(const std::string& root) {
  const std::string models = root + "/data/models/levels/";
  const std::string graphs = root + "/data/internal/";
  const std::string scripts = root + "/data/scripts/";
  std::error_code ec;
  for (const std::string& d : {models, graphs, scripts}) std::filesystem::create_directories(d, ec);
  LevelBuilder b;
  const int ground = b.texture("demo_grass.tga");
  const int stone = b.texture("demo_stone.tga");
  b.max_cell = 8.0f;
  b.add_floor("ground", -DEMO_LAIR_HALF, -DEMO_LAIR_HALF, DEMO_LAIR_HALF, DEMO_LAIR_HALF, 0.0f, ground,
              MI_GROUND | MI_DECALS);
  b.max_cell = 4.0f;
  std::vector<std::pair<vector, vector>> rocks;
  for (const Boulder& r : kBoulders) rocks.push_back({vector{r.x0, 0.0f, r.z0}, vector{r.x1, r.h, r.z1}});
  b.add_boxes("boulders", rocks, stone);
  b.add_light(0, vector{0.0f, 20.0f, 0.0f}, vector{1.0f, 0.95f, 0.8f}, 5.0f, 60.0f);

  PfgLevel g;
  g.min_x = g.min_z = -DEMO_LAIR_HALF;
  g.max_x = g.max_z = DEMO_LAIR_HALF;
  g.sector_splits = {0.0f};
  for (const Boulder& r : kBoulders) g.obstacles.push_back({{r.x0, r.z0}, {r.x1, r.z0}, {r.x1, r.z1}, {r.x0, r.z1}});

  std::vector<ScriptNavpointSpec> navpoints;
  // The party in a row facing the beast's back, the leader ahead.
  navpoints.push_back({"$player01", DEMO_LAIR_START[0], 0.0f, DEMO_LAIR_START[1], 0.0f, ""});
  for (int i = 0; i < 3; i++)
    navpoints.push_back({"$player0" + std::to_string(i + 2), DEMO_LAIR_START[0] - 1.5f + 1.5f * i, 0.0f,
                         DEMO_LAIR_START[1] - 1.5f, 0.0f, ""});
  navpoints.push_back({"$beast", DEMO_LAIR_BEAST[0], 0.0f, DEMO_LAIR_BEAST[1], 0.0f, ""});
  ScriptCharacterSpec beast;
  beast.name = "Giant Salamanka";
  beast.start = "$beast";
  beast.character = "Giant Salamanka";
  beast.monster = true;

  if (!b.write_file(models + DEMO_LEVEL_LAIR + ".s3d") ||
      !pfg_write_file(graphs + DEMO_LEVEL_LAIR + ".pfg", pfg_build(g)) ||
      !table_write_file(scripts + DEMO_LEVEL_LAIR + "_demoscript.tbl", demo_script_text(false, navpoints, {beast}))) {
    std::fprintf(stderr, "demo: cannot write the level %s\n", DEMO_LEVEL_LAIR);
    return false;
  }
  return true;
}

}  // namespace

DEMO_STEP(demo_build_lair, DEMO_ORDER_TABLES + 330);
