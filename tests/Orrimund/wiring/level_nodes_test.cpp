// A level's nodes through the game's own level entry: the read makes the
// navigation nodes ($npc, $hostile, $player) navpoints as it reads them, in
// the file's order; the scripts' step drops them to the floor and adds the
// level's other named nodes (the places the level items' table names) after
// them. A level whose read handed nothing over has no starts for its party.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/gameflags.h"
#include "Engine/s3d/level_objects.h"
#include "Engine/s3d/s3d.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/player/party.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/script_world.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/game_wiring.h"
#include "tests/support/save_world.h"
#include "tests/support/world_kit.h"
#include "tools/writers/level_builder.h"

namespace {

bool no_step() { return true; }

class LevelNodes : public WorldTest {
 protected:
  std::filesystem::path root;
  LevelLoadStep saved[16];
  void SetUp() override {
    root = fresh_temp_dir("level_nodes");
    ASSERT_TRUE(save_world_start_with_demo_levels(root));
    game_wiring_install_single_player();
    game_state_reset();
    // The level's own file, its characters and its scripts' step; no
    // drawing, walking graph or party.
    for (int i = 0; i < Num_level_load_steps; i++) {
      saved[i] = Level_load_steps[i];
      const std::string step = Level_load_steps[i].name;
      if (step == "level renderer" || step == "pathfinding graph" || step == "party") Level_load_steps[i].run = no_step;
    }
    // A floor at height 0 and, above it, the nodes: the starts and a
    // hostile's place, a key's place between them and the map's corner.
    LevelBuilder b;
    b.add_floor("floor", -20, -20, 20, 20, 0.0f, 0, MI_GROUND);
    b.add_node("$player01", vector{1.0f, 0.6f, 1.0f});
    b.add_node("key_gold", vector{3.0f, 0.8f, 3.0f});
    b.add_node("$player02", vector{2.0f, 0.6f, 1.0f});
    b.add_node("$Hostile07", vector{5.0f, 0.4f, 5.0f}, 1.5f);
    b.add_node("$mapUpperLeft", vector{-20.0f, 0.0f, -20.0f});
    std::filesystem::create_directories(root / "data" / "v3d");
    ASSERT_TRUE(b.write_file((root / "data" / "v3d" / "rand-forest01.s3d").string()));
  }
  void TearDown() override {
    for (int i = 0; i < Num_level_load_steps; i++) Level_load_steps[i] = saved[i];
    game_state_request(GS_TITLE);
    gameplay_leave();
    party_free_all();
    game_state_reset();
    script_world_reset();
    vfile_shutdown();
    GameFlags = 0;
    std::filesystem::remove_all(root);
  }
  // The level's steps up to and with the one named.
  bool run_steps_to(const char* last) {
    for (int i = 0; i < Num_level_load_steps; i++) {
      if (!Level_load_steps[i].run()) return false;
      if (std::string(Level_load_steps[i].name) == last) return true;
    }
    return false;
  }
  static std::vector<std::string> names() {
    std::vector<std::string> v;
    for (int i = 0; i < navpoint_count(false); i++) v.push_back(navpoint_at(false, i)->name);
    return v;
  }
};

}  // namespace

TEST_F(LevelNodes, TheReadMakesTheNavigationNodesNavpointsAndTheScriptsStepDropsThemAndAddsTheRest) {
  // A navpoint of the level before: the new level's read starts afresh.
  navpoint_add(false, "$player09", NAV_LEVEL, 0, vector(50, 0, 50), identity_matrix);
  ASSERT_TRUE(start_level("rand-forest01", nullptr));
  ASSERT_TRUE(run_steps_to("level file and visibility"));
  EXPECT_EQ(names(), (std::vector<std::string>{"$player01", "$player02", "$Hostile07"}))
      << "the navigation nodes, in the file's order, as read";
  const Navpoint* hostile = navpoint_find_level("$hostile07");
  ASSERT_NE(hostile, nullptr);
  EXPECT_EQ(hostile->pos, vector(5.0f, 0.4f, 5.0f)) << "where the file puts it until the floor is the game's";

  for (int i = 0; i < Num_level_load_steps; i++) {
    const std::string step = Level_load_steps[i].name;
    if (step == "characters" || step == "level script hooks") {
      ASSERT_TRUE(Level_load_steps[i].run()) << step;
    }
  }
  const std::vector<std::string> all = names();
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 5),
            (std::vector<std::string>{"$player01", "$player02", "$Hostile07", "key_gold", "$mapUpperLeft"}))
      << "the other named nodes after the navigation nodes";
  // Dropped from a unit above onto the floor: 0.4 over it, layer 0, facing
  // the file's heading.
  hostile = navpoint_find_level("$hostile07");
  EXPECT_NEAR(hostile->height, 0.4f, 1e-4f);
  EXPECT_EQ(hostile->plane, 0);
  vector start(0, 0, 0);
  ASSERT_TRUE(level_player_start(1, &start, nullptr, nullptr));
  EXPECT_NEAR(start.x, 2.0f, 1e-4f);
}

// Without the read's hand-over, the navigation nodes are no navpoints and
// the level has no starts: it is refused.
TEST_F(LevelNodes, ALevelWhoseReadHandsNothingOverHasNoStarts) {
  LevelServices none{};
  level_set_services(none);
  ASSERT_TRUE(start_level("rand-forest01", nullptr));
  bool loaded = true;
  for (int i = 0; i < Num_level_load_steps && loaded; i++) loaded = Level_load_steps[i].run();
  EXPECT_FALSE(loaded);
  EXPECT_EQ(navpoint_find_level("$player01"), nullptr);
  EXPECT_NE(navpoint_find_level("key_gold"), nullptr);
}
