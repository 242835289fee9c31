// The heroes follow the hero in control again once their fight is over, as
// the running game's AI has them: the game's own start-up installs it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/party_controller.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"

namespace {

float flat_distance(const vector& a, const vector& b) { return std::hypot(a.x - b.x, a.z - b.z); }

class HeroFollow : public WorldTest {
 protected:
  void SetUp() override {
    game_wiring_install_single_player();
    kit.add_arena(40.0f);
  }
  void TearDown() override {
    party_free_all();
    party_table_reset();
    GameFlags = 0;
  }
  void run(float seconds) {
    for (float t = 0; t < seconds; t += 1.0f / 30.0f) {
      kit.frame(1.0f / 30.0f);
      ai_frame(1.0f / 30.0f);
      combat_entities_frame();
    }
  }
};

}  // namespace

// A hero whose foe died while his weapon was lowered (as at the shrine,
// where the riders' deaths come at the level's word) still held his attack
// on the dead foe at the head of his orders: refused at each start, it kept
// his following of the hero in control from ever running, and the party's
// way on said the others were too far away. Ready or not, he follows.
TEST_F(HeroFollow, AHeroWhoseFoeDiedFollowsTheHeroInControlWhateverHisStance) {
  struct Case {
    bool ready, body_gone;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ready ? "weapon ready" : "weapon lowered") + (c.body_gone ? ", body gone" : ""));
    living_entity* lead = hero_create("Rivud", 19, true, false, -1);
    living_entity* other = hero_create("Ruvizo", 19, false, false, -1);
    ASSERT_TRUE(lead && other);
    lead->pos = vector(0, 0, 0);
    other->pos = vector(2, 0, 0);
    living_entity* rat = kit.spawn(kit.type("Rat"), {3, 0, 2});
    ASSERT_GE(ai_queue_attack(&other->ai, rat->handle, 1000), 0);
    if (c.ready) other->state |= ES_COMBAT_READY;
    else other->state &= ~ES_COMBAT_READY;
    rat->die();
    for (int i = 0; i < 300 && !(rat->state & ES_DEAD); i++) run(1.0f / 30.0f);
    ASSERT_TRUE(rat->state & ES_DEAD);
    if (c.body_gone) {
      // A rider's body goes once his death has played.
      object_mark_deleted(rat);
      objects_delete_pending();
    }
    ASSERT_GE(ai_queue_walk_to(&lead->ai, vector(0, 0, 20), 0, false, 999999), 0);
    run(30.0f);
    EXPECT_LT(flat_distance(lead->pos, vector(0, 0, 20)), 1.5f);
    EXPECT_LT(flat_distance(other->pos, lead->pos), 7.0f) << "at " << other->pos.x << " " << other->pos.z;
    party_free_all();
    party_table_reset();
  }
}
