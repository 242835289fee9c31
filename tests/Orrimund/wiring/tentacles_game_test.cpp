// The game plugs the tentacle beasts in: its set-up fills the module's
// services, and the console's `tentacles` through the game puts Ruvizo in
// control at "$npc034" with Rivud beside him, the camera on him, and three
// of the four beasts going under while one stays up.
#include <gtest/gtest.h>

#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_tentacles.h"
#include "Engine/gameflags.h"
#include "Orrimund/control/game_camera.h"
#include "Orrimund/player/party.h"
#include "quarn/os/console.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

TEST(TentaclesInTheGame, TheConsoleStartsABattleRoundTheParty) {
  WorldKit kit;
  game_wiring_install_single_player();
  ASSERT_NE(boss_module(BOSS_TENTACLE_BEAST), nullptr);
  tentacle_state() = TentacleState{};
  kit.add_navpoint("$npc034", vector(2, 0, 4), 0.0f);
  living_entity* rivud = hero_create("Rivud", 5, false, false, -1);
  living_entity* ruvizo = hero_create("Ruvizo", 5, false, false, -1);
  ASSERT_NE(rivud, nullptr);
  ASSERT_NE(ruvizo, nullptr);
  Selected_entity = rivud;
  const int type = kit.add_type(table_demo_creature("Tentacle Beast", true));
  living_entity* beasts[4];
  for (living_entity*& b : beasts) {
    b = kit.spawn(type, vector(0, 0, 0), OBJ_BOSS);
    boss_init(&b->ai);
    ASSERT_NE(tentacle_record(b), nullptr);
  }
  console_execute("tentacles");
  EXPECT_TRUE(tentacle_state().battle);
  EXPECT_EQ(Selected_entity, ruvizo) << "Ruvizo in control";
  EXPECT_EQ(game_camera.target, ruvizo->handle) << "the camera on him";
  EXPECT_NEAR(ruvizo->pos.x, 2.0f, 1e-4f);
  EXPECT_NEAR(ruvizo->pos.z, 4.0f, 1e-4f);
  EXPECT_NEAR(rivud->pos.x, 0.0f, 1e-4f);
  int diving = 0;
  for (const TentacleRecord& r : tentacle_state().records) diving += (r.flags & TF_DIVING) != 0;
  EXPECT_EQ(diving, 3);
  for (living_entity* b : beasts) b->flags &= ~OF_ACTIVE;
  party_free_all();
  GameFlags = 0;
}

}  // namespace
