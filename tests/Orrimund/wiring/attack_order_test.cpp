// A click on an enemy as the running game takes it: the hero in control
// attacks, and the others join in when they are free to, with the game's
// own start-up deciding who is free (its dialogue runtime among them).
#include <gtest/gtest.h>

#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_core.h"
#include "Engine/gameflags.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/player/party.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"

namespace {

class AttackOrder : public WorldTest {
 protected:
  void SetUp() override {
    game_wiring_install_single_player();
    kit.add_arena(30.0f);
  }
  void TearDown() override {
    party_free_all();
    GameFlags = 0;
  }
  // The queue's attack action, as ai_queue_attack adds it.
  static constexpr int ATTACK = 1;
  static bool ordered_at(const living_entity* e, const living_entity* target) {
    for (const ai_action& a : e->ai.queue)
      if (a.type == ATTACK && a.target == target->handle) return true;
    return false;
  }
  living_entity* foe(const vector& at, const living_entity* hero) {
    living_entity* rat = kit.spawn(kit.type("Rat"), at);
    if (rat) rat->team = hero->team + 1;
    return rat;
  }
};

// Rivud is already fighting the first rat, Rivadara stands idle and Zazuru
// was told to hold his place: a click on the second rat sends the hero in
// control and Rivadara, and leaves Rivud on his foe and Zazuru where he is.
TEST_F(AttackOrder, MembersJoinTheHerosAttackOnlyWhenTheyAreFree) {
  living_entity* hero = hero_create("Ruvizo", 12, true, false, -1);
  living_entity* busy = hero_create("Rivud", 12, false, false, -1);
  living_entity* idle = hero_create("Rivadara", 12, false, false, -1);
  living_entity* held = hero_create("Zazuru", 12, false, false, -1);
  ASSERT_TRUE(hero && busy && idle && held);
  hero->pos = {0, 0, 0}, busy->pos = {1, 0, 0}, idle->pos = {-1, 0, 0}, held->pos = {0, 0, 1};
  living_entity* first = foe({2, 0, 0}, hero);
  living_entity* second = foe({-3, 0, 3}, hero);
  ASSERT_TRUE(first && second);
  for (living_entity* m : {hero, busy, idle, held}) {
    m->hostile_mask = 1u << first->team;
    ai_queue_clear(&m->ai);
  }
  ai_set_state(&busy->ai, AI_STATE_COMBAT, 0);
  busy->ai.target = first->handle;
  party_find_member(held->handle)->flags |= PR_HOLD;

  ASSERT_TRUE(attack_order(second));
  EXPECT_TRUE(ordered_at(hero, second)) << "the hero in control";
  EXPECT_TRUE(ordered_at(idle, second)) << "an idle member joins in";
  EXPECT_FALSE(ordered_at(busy, second)) << "a member fighting his own foe keeps him";
  EXPECT_EQ(busy->ai.target, first->handle);
  EXPECT_FALSE(ordered_at(held, second)) << "a member holding his place stays";
}

}  // namespace
