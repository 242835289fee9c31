// The AI run through the game's start-up: a creature that is banishing,
// the AI a new creature starts from, and the behaviour class a hero is
// given.
#include <gtest/gtest.h>

#include <set>

#include "Engine/Objects/entity_save.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"
#include "quarn/os/timer.h"

namespace {

constexpr float FRAME = 1.0f / 30.0f;

class AiStateHandlers : public WorldTest {
 protected:
  void SetUp() override {
    // The kit's fake keeps a behaviour class as the AI does; here only the
    // game's own may.
    AiHooks bare = ai_hooks();
    bare.set_behaviour = nullptr;
    ai_set_hooks(bare);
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

// A creature made in the middle of play starts from the AI's reset: its
// first think is due at once, and its first re-plan within 0-50 ms, drawn
// for each, so a pack made in one frame does not plan its paths all in one
// frame. The default component, left by an empty hook, has both timers at
// the clock's zero, long past.
TEST_F(AiStateHandlers, ANewCreaturesAiStartsFromItsReset) {
  frames(30 * 10);
  const int32_t made_at = timer_game_clock;
  ASSERT_GT(made_at, 1000);
  std::set<int32_t> replans;
  for (int i = 0; i < 12; i++) {
    living_entity* c = kit.spawn_horse({static_cast<float>(i % 4) * 3.0f - 4.5f, 0, static_cast<float>(i / 4) * 3.0f});
    EXPECT_EQ(c->ai.think_timer, made_at) << "creature " << i;
    EXPECT_GE(c->ai.repath_timer, made_at) << "creature " << i;
    EXPECT_LE(c->ai.repath_timer, made_at + 50) << "creature " << i;
    replans.insert(c->ai.repath_timer);
  }
  EXPECT_GT(replans.size(), 3u) << "the re-plan times are drawn, not shared";
}

// The class the player picks for a hero on the status screen is the one
// his AI plans by, and his saved record keeps it: a hero loaded from the
// record has it back. Each class of the menu.
TEST_F(AiStateHandlers, TheBehaviourAHeroIsGivenIsWhatHisAiPlansByAndHisSaveKeeps) {
  for (int chosen : {0, 1, 2, 3, 4, 5}) {
    living_entity* hero = kit.spawn(kit.type("Zazuru"), {0, 0, 0}, OBJ_PLAYER);
    ASSERT_TRUE(hero);
    ai_set_behaviour(&hero->ai, chosen);  // as the status screen's menu does
    EXPECT_EQ(hero->ai.behaviour, chosen) << "class " << chosen;
    EXPECT_EQ(ai_get_behaviour(&hero->ai), chosen) << "class " << chosen;
    uint8_t record[SAVE_ENTITY_SLOT_SIZE];
    const int n = hero->save(record, sizeof record);
    ASSERT_GT(n, 0);
    living_entity* loaded = kit.spawn(kit.type("Zazuru"), {2, 0, 0}, OBJ_PLAYER);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->load(record, n), n);
    EXPECT_EQ(ai_get_behaviour(&loaded->ai), chosen) << "class " << chosen << " after the load";
  }
}

}  // namespace
