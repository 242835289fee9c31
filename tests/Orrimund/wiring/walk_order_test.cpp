// A walk order as the running game gives one: a click on the ground sends
// the selected hero across the
// demo's outdoor ground, with the game's own start-up installing the AI, its
// path planner and the wandering. The walk keeps one shape at the frame rate
// the end-to-end runs cap the game to and at a faster one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/path_planner.h"
#include "Engine/gameflags.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/player/party.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"
#include "tools/writers/pfg_writer.h"

namespace {

float flat_distance(const vector& a, const vector& b) { return std::hypot(a.x - b.x, a.z - b.z); }

class WalkOrder : public WorldTest {
 protected:
  void SetUp() override {
    GameFlags = GF_SINGLE_PLAYER;
    party_init();
    PfgLevel ground;
    demo_graph_outdoor(ground);
    kit.use_graph(ground);
    const EntityEffectHooks effects = entity_effects();
    game_wiring_install();
    entity_set_effect_hooks(effects);
    // The level's load installs the planner with the graph it loads.
    path_planner_install();
  }
  void TearDown() override {
    party_free_all();
    GameFlags = 0;
  }
};

}  // namespace

// Back west across the open ground east of the wall, as the navigation run
// walks him: from standing with his back to the way. No walk strays farther from the line than the look-ahead's tolerance
// for the walk's length allows. The game draws random numbers for more than
// the wobble, so the two frame rates see different draws: over several
// walks, how far he wanders at 60 frames a second is how far he wanders at
// 30 (a walk that wandered only at the lower rate would stay within a few
// hundredths of the line at the higher).
TEST_F(WalkOrder, TheWalkKeepsItsShapeAtTheCapAndAbove) {
  const vector start(22, 0, -2), goal(14, 0, -2);
  const float allowed = std::sqrt((flat_distance(start, goal) - 0.75f) * 0.2f);
  const int rates[2] = {30, 60};
  float wander[2] = {};
  constexpr int WALKS = 6;
  for (int r = 0; r < 2; r++) {
    for (int seed = 1; seed <= WALKS; seed++) {
      living_entity* hero = hero_create("Zazuru", 9, true, false, -1);
      ASSERT_NE(hero, nullptr);
      ASSERT_EQ(Selected_entity, hero);
      hero->pos = start;
      hero->orient = hero->last_orient = matrix(vector(0, 0, -1), vector(0, 1, 0), vector(1, 0, 0));
      kit.seed(seed);
      InputRecord click;
      click.bits = IR_CLICK;
      ASSERT_TRUE(walk_order(click, goal, -1));
      const float dt = 1.0f / static_cast<float>(rates[r]);
      float widest = 0.0f;
      for (int i = 0; i < rates[r] * 9; i++) {
        kit.advance(dt);
        ai_frame(dt);
        if (i == 0) {
          ASSERT_NE(hero->ai.path, nullptr) << "the walk order planned no way";
        }
        widest = std::fmax(widest, std::fabs(hero->pos.z - goal.z));
      }
      EXPECT_LT(flat_distance(hero->pos, goal), 0.6f) << rates[r] << " fps, seed " << seed;
      EXPECT_LT(widest, allowed) << rates[r] << " fps, seed " << seed;
      wander[r] += widest / WALKS;
      // Out of the next walk's way.
      hero->state |= ES_DEAD;
      hero->pos = vector(40, 0, 40);
      party_free_all();
      party_init();
    }
  }
  EXPECT_GT(wander[0], 0.1f) << "the wobble is live";
  EXPECT_NEAR(wander[1], wander[0], 0.35f * wander[0]) << "mean widest at 60 against 30 frames a second";
}
