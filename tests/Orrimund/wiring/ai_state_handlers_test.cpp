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

// Its rider gone (struck down off its back, deleted, unlinked by the
// console), a horse in its ride is let go to its own AI; one still ridden
// stays in it, for the rider drives it.
TEST_F(AiStateHandlers, AMountWithNobodyInTheSaddleLeavesItsRide) {
  living_entity* free_horse = kit.spawn_horse({5, 0, 0});
  living_entity* ridden = kit.spawn_horse({-5, 0, 0});
  living_entity* rider = kit.spawn(kit.type("Ruvizo"), {-5, 0, 0});
  rider->mount_link = ridden->handle;
  rider->link_flags = 1;
  ridden->mount_link = rider->handle;
  ridden->link_flags = 2;
  rider->set_ai_enabled(false);
  ASSERT_EQ(rider->get_mount(), ridden);
  for (living_entity* h : {free_horse, ridden}) ai_set_state(&h->ai, AI_STATE_MOUNT_TRAVEL, -1);
  frames(3);
  EXPECT_NE(free_horse->ai.state, AI_STATE_MOUNT_TRAVEL) << "left riding with nobody to ride it";
  EXPECT_EQ(ridden->ai.state, AI_STATE_MOUNT_TRAVEL) << "its rider still drives it";
}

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
