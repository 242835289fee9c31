// A fight that starts at a distance, as the running game plays it: a
// creature comes for the hero across open ground, and a hero sent at a
// creature walks up to it. The kit gives the level and the models; the
// game's own start-up installs the AI, combat and the spells' hits. Frames
// run in the game's order: the AI (and through it movement), then the fight.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/engagement.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"

namespace {

constexpr int FIRE_BOLT = 25;
constexpr int CLICK_PRIORITY = 999999;  // a player's attack order
const matrix Facing_plus_x(vector(0, 0, -1), vector(0, 1, 0), vector(1, 0, 0));
const matrix Facing_minus_x(vector(0, 0, 1), vector(0, 1, 0), vector(-1, 0, 0));

class FightApproach : public WorldTest {
 protected:
  void SetUp() override {
    game_wiring_install_single_player();
    hero = hero_create("Ruvizo", 1, true, false, -1);
    ASSERT_NE(hero, nullptr);
    hero->pos = vector(14, 0, 0);
    hero->orient = hero->last_orient = Facing_plus_x;
    // Ten off, with its back to the hero: it turns round before it sets off.
    rat = kit.spawn(kit.type("Rat"), {24, 0, 0});
    ASSERT_NE(rat, nullptr);
    rat->orient = rat->last_orient = Facing_plus_x;
  }
  void TearDown() override {
    party_free_all();
    GameFlags = 0;
  }

  void frame(float dt) {
    kit.advance(dt);
    ai_frame(dt);
    combat_entities_frame();
  }
  // Edge to edge on the ground, as the fight measures reach.
  float apart() const { return ai_target_distance(&hero->ai, rat); }

  living_entity* hero = nullptr;
  living_entity* rat = nullptr;
};

}  // namespace

// A fire bolt that strikes a creature on its way in makes it reel; it then
// comes on, and once there it bites, whichever way the hero faces (he
// stands with his back to it: the bites are its own, not an exchange's).
// The reel left its fight waiting for the end of a blow it never struck,
// and it stood beside him for good.
TEST_F(FightApproach, ACreatureStruckOnItsWayInComesOnAndBites) {
  hero->orient = hero->last_orient = Facing_minus_x;
  // A hero standing in his fight is no easier to strike than one at rest,
  // so his parries and dodges would turn the bites aside at random; with
  // none, each bite that lands shows, and the test says whether it comes.
  hero->stats[CS_PARRY] = 0;
  hero->stats[CS_DODGE] = 0;
  const float hp0 = hero->hp;
  ai_queue_attack(&rat->ai, hero->handle, 1000);
  constexpr float DT = 1.0f / 30.0f;
  bool struck = false;
  float struck_at = 0.0f;
  for (int i = 0; i < 15.0f / DT && hero->hp >= hp0; i++) {
    frame(DT);
    if (!struck && rat->ai.sub_state == AI_SUB_APPROACH_SLOT && rat->get_anim_distance() > 0.1f) {
      rat->hp = static_cast<float>(rat->get_max_points(0));  // the bolt hurts but does not kill
      rat->get_hit_by_spell(FIRE_BOLT, hero->handle, &rat->pos, &rat->orient, 0, nullptr, 0.0f, true);
      ASSERT_EQ(rat->combat.phase, CP_REACTING) << "the bolt makes it reel";
      struck = true;
      struck_at = apart();
    }
  }
  ASSERT_TRUE(struck) << "the rat never set off";
  EXPECT_GT(struck_at, 3.0f) << "struck well short of the hero";
  EXPECT_LT(apart(), 2.0f * rat->character->attack_radius) << "it came on after the bolt";
  EXPECT_LT(hero->hp, hp0) << "it never bit: fight phase " << rat->combat.phase << ", AI " << rat->ai.state << "/"
                           << rat->ai.sub_state;
}

// Sent at a creature that has turned round and set off toward him, the hero
// walks up to it and swings only once it is within his reach. The creature's
// mark of a turn on the spot was left set once it walked on, and the hero
// took it as a foe already within reach: he swung at the air from where he
// stood, for as long as it was on its way, or for good when it stopped.
TEST_F(FightApproach, AHeroSwingsOnlyAtACreatureWithinHisReach) {
  const float reach = hero->character->attack_radius;
  // A loaded machine's frames run at the quarter-second cap: there the hero
  // and the rat overshot their way's points each frame, turned round and
  // overshot them back, and never met.
  for (float dt : {1.0f / 30.0f, 1.0f / 10.0f, 0.25f}) {
    SCOPED_TRACE(testing::Message() << 1.0f / dt << " frames a second");
    hero->pos = vector(14, 0, 0);
    if (dt != 1.0f / 30.0f) {
      // A fresh rat for each rate; the last one out of the way.
      rat->state |= ES_DEAD;
      rat->pos = vector(60, 0, 60);
      rat = kit.spawn(kit.type("Rat"), {24, 0, 0});
      rat->orient = rat->last_orient = Facing_plus_x;
    }
    ai_queue_attack(&rat->ai, hero->handle, 1000);
    // The player clicks on it once it is on its way.
    for (int i = 0; i < 5.0f / dt && rat->get_anim_distance() < 0.1f; i++) frame(dt);
    ASSERT_EQ(rat->ai.sub_state, AI_SUB_APPROACH_SLOT) << "the rat is on its way";
    ai_queue_attack(&hero->ai, rat->handle, CLICK_PRIORITY);
    float first_swing = -1.0f, hero_walked = 0.0f;
    const vector hero_start = hero->pos;
    for (int i = 0; i < 10.0f / dt && first_swing < 0.0f; i++) {
      frame(dt);
      if (hero->combat.phase == CP_ATTACKING) first_swing = apart();
    }
    hero_walked = std::hypot(hero->pos.x - hero_start.x, hero->pos.z - hero_start.z);
    ASSERT_GE(first_swing, 0.0f) << "the hero never swung; apart " << apart();
    // The fight's own reach test allows 2.25 times the radius for a moving
    // target; a first swing further off than that never lands.
    EXPECT_LT(first_swing, 2.25f * reach) << "the hero's first swing, apart";
    EXPECT_GT(hero_walked, 0.5f) << "the hero walked up to meet it";
    ai_reset_to_idle(&hero->ai);
    ai_queue_clear(&hero->ai);
    hero->combat.reset();
  }
}
