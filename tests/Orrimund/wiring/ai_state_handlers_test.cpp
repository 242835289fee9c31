// The AI states whose handlers are the game's own, run through the game's
// start-up: a mount left riding with nobody in its saddle, and a creature
// that is banishing.
#include <gtest/gtest.h>

#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"

namespace {

constexpr float FRAME = 1.0f / 30.0f;

class AiStateHandlers : public WorldTest {
 protected:
  void SetUp() override {
    game_wiring_install_single_player();
    kit.add_arena(30.0f);
  }
  void TearDown() override {
    party_free_all();
    GameFlags = 0;
  }
  void frames(int n) {
    for (int f = 0; f < n; f++) {
      kit.frame(FRAME);
      ai_frame(FRAME);
    }
  }
};

// Banishing ends as a banished summon does: the creature dies.
TEST_F(AiStateHandlers, ACreatureBanishingDies) {
  living_entity* c = kit.spawn_horse({0, 0, 3});
  living_entity* other = kit.spawn_horse({0, 0, -3});
  ASSERT_GT(c->hp, 0.0f);
  ai_set_state(&c->ai, AI_STATE_BANISHING, -1);
  frames(3);
  EXPECT_LE(c->hp, 0.0f);
  EXPECT_GT(other->hp, 0.0f) << "only the one banishing";
}

}  // namespace
