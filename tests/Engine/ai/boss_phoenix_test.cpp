// The Phoenix Rider's module on the world kit: her stages at two thirds and
// 30% of her hit points with the dismount waiting for the script's mark,
// the one rebirth with half her hit points and the second fall that beats
// her, a stage forced by the console while reborn, the near mark of a
// target at 2.5, the repeat chance and the ring that stuns.
#include "Engine/ai/boss_phoenix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "quarn/os/console.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

class Phoenix : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    boss_set_level_name("rand-hills01");
    ai_install_core();
    boss_phoenix_install();
    horse = kit.spawn_horse({1, 0, 0});
    CharacterRecord r = table_demo_creature("Phoenix Rider", true);
    for (const char* a : {"stage1_stand", "stage1_walk", "stage1_run", "ready", "walk", "run", "tripped_liedown"})
      r.moves.push_back({"movement", a, a, "", "", "", "", {}});
    // Her rising: a misc move of variation 1, 2 s long.
    r.moves.push_back({"misc", "phoenix_rise", "rise", "", "", "", "variation 1", {}});
    type = kit.add_type(r);
    kit.set_anim(type, "phoenix_rise", 2.0f, 0.0f);
    phoenix = kit.spawn(type, {0, 0, 0}, OBJ_BOSS);
  }
  void TearDown() override {
    boss_modules_reset();
    boss_set_level_name("");
  }
  float max_hp() const { return static_cast<float>(phoenix->get_max_points(0)); }
  void set_ratio(float r) { phoenix->hp = r * max_hp(); }
  void update(int n = 1) {
    for (int i = 0; i < n; i++) boss_update(&phoenix->ai);
  }
  int type = -1;
  living_entity* horse = nullptr;
  living_entity* phoenix = nullptr;
};

TEST_F(Phoenix, StagesAtTwoThirdsAndThirtyPercentWithTheDismountOnTheScriptsMark) {
  EXPECT_EQ(phoenix_stage(), 1);
  EXPECT_EQ(phoenix->get_mount(), horse);
  set_ratio(0.66f);
  update();
  EXPECT_EQ(phoenix_stage(), 1) << "exactly 0.66 keeps stage 1";
  EXPECT_FALSE(phoenix_transition_started());
  set_ratio(0.65f);
  update(3);
  EXPECT_TRUE(phoenix_transition_started());
  EXPECT_EQ(boss_transition_armed(phoenix), 1);
  EXPECT_EQ(phoenix_stage(), 1) << "she waits for the dismount's cutscene";
  boss_transition_done(phoenix, 1);
  update();
  EXPECT_EQ(phoenix_stage(), 2);
  EXPECT_EQ(phoenix->get_mount(), nullptr);
  EXPECT_EQ(boss_transition_armed(phoenix), 0);
  EXPECT_EQ(phoenix->anim[SA_STAND], charinfo_find_move_by_name(phoenix->character, "ready"));
  set_ratio(0.3f);
  update();
  EXPECT_EQ(phoenix_stage(), 2) << "exactly 0.3 is still stage 2";
  set_ratio(0.29f);
  update();
  EXPECT_EQ(phoenix_stage(), 3);
}

TEST_F(Phoenix, SheRisesOnceWithHalfHerHitPointsAndIsBeatenOnlyAtHerSecondFall) {
  boss_start_fight(phoenix);
  EXPECT_TRUE(phoenix_combat_started());
  phoenix->hp = 0.0f;
  update();
  EXPECT_TRUE(phoenix_rebirth_under_way());
  EXPECT_FALSE(boss_is_beaten(phoenix)) << "her rebirth is under way";
  kit.run(1.0f);
  update();
  EXPECT_TRUE(phoenix_rebirth_under_way());
  EXPECT_FLOAT_EQ(phoenix->hp, 0.0f) << "0 until the rising move ends";
  kit.run(1.5f);
  update();
  EXPECT_FALSE(phoenix_rebirth_under_way());
  EXPECT_TRUE(phoenix_reborn());
  EXPECT_FLOAT_EQ(phoenix->hp, 0.5f * max_hp());
  EXPECT_EQ(phoenix_stage(), 3) << "reborn she fights in stage 3 though above 30%";
  EXPECT_FALSE(phoenix->state & ES_DEAD);
  EXPECT_FALSE(boss_is_beaten(phoenix));
  // A stage forced by the console holds while she is reborn.
  console_execute("phoenix_stage 1");
  update(3);
  EXPECT_EQ(phoenix_stage(), 1);
  console_execute("phoenix_stage 7");
  EXPECT_EQ(phoenix_requested_stage(), 1) << "other values are ignored";
  console_execute("phoenix_stage 0");
  update();
  EXPECT_EQ(phoenix_stage(), 3);
  phoenix->hp = 0.0f;
  update(3);
  EXPECT_FALSE(phoenix_rebirth_under_way()) << "no second rebirth";
  EXPECT_TRUE(boss_is_beaten(phoenix));
}

TEST_F(Phoenix, TheConsoleAndTheScriptsSetHerOnFoot) {
  console_execute("phoenix_combat");
  EXPECT_TRUE(phoenix_combat_started());
  console_execute("phoenix_unlink");
  EXPECT_EQ(phoenix->get_mount(), nullptr);
  EXPECT_TRUE(phoenix->state & ES_COMBAT_READY);
  boss_mount_horse(phoenix);
  EXPECT_TRUE(boss_set_solo(phoenix));
  EXPECT_EQ(phoenix_stage(), 3);
  EXPECT_TRUE(horse->flags & OF_DELETE);
  // In Shenwu she starts on foot in stage 3.
  boss_deinit(&phoenix->ai);
  boss_set_level_name("Shenwu");
  living_entity* again = kit.spawn(type, {10, 0, 10}, OBJ_BOSS);
  EXPECT_EQ(phoenix_stage(), 3);
  EXPECT_EQ(phoenix_requested_stage(), 3);
  EXPECT_EQ(again->get_mount(), nullptr);
}

TEST_F(Phoenix, NearAtExactlyTwoAndAHalfAndTheRepeatChance) {
  EXPECT_FALSE(phoenix_target_far(2.5f));
  EXPECT_TRUE(phoenix_target_far(2.5001f));
  for (int n : {0, 1, 2, 5}) EXPECT_FLOAT_EQ(phoenix_repeat_chance(n), 0.3f / (0.25f * n + 1.0f)) << n;
  EXPECT_FLOAT_EQ(phoenix_repeat_chance(0), 0.3f);
  EXPECT_FLOAT_EQ(phoenix_repeat_chance(4), 0.15f);
}

TEST_F(Phoenix, TheRingStunsThePartyWithinItsRadiusForFiveToTenSeconds) {
  const float kept = Spells[30].target_radius;
  Spells[30].target_radius = 6.0f;
  const float radius = 6.0f;
  living_entity* near_a = kit.spawn(kit.type("Ruvizo"), {radius - 0.5f, 0, 0}, OBJ_PLAYER);
  living_entity* near_b = kit.spawn(kit.type("Zazuru"), {0, 0, -(radius - 1.0f)}, OBJ_PLAYER);
  living_entity* far = kit.spawn(kit.type("Rivud"), {radius + 2.0f, 0, 0}, OBJ_PLAYER);
  living_entity* rat = kit.spawn(kit.type("Rat"), {1, 0, 1});
  EXPECT_EQ(phoenix_ring(phoenix), 2);
  for (living_entity* e : {near_a, near_b}) {
    EXPECT_EQ(e->ai.state, AI_STATE_DISABLED) << e->name;
    EXPECT_GE(e->ai.knock_down_ms, 5000) << e->name;
    EXPECT_LT(e->ai.knock_down_ms, 10000) << e->name;
  }
  EXPECT_NE(far->ai.state, AI_STATE_DISABLED);
  EXPECT_NE(rat->ai.state, AI_STATE_DISABLED) << "only the party";
  Spells[30].target_radius = kept;
}

}  // namespace
