// The Dadevoz Ivido's module on the world kit: his stages at a half and a
// quarter of his hit points, with and without the stage-2 mark; on foot in
// stage 3 from the start in Shenwu and Jadetemple; the flinch moves of the
// stages and the refusal of those outside them; only the lead rider's
// teardown ending the fight; and the dismount cutscene's walk.
#include "Engine/ai/boss_serpent.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/characterinfo.h"
#include "quarn/os/console.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

class Serpent : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    boss_set_level_name("rand-plains");
    ai_install_core();
    boss_serpent_install();
    horse = kit.spawn_horse({1, 0, 0});
    CharacterRecord r = table_demo_creature("Dadevoz Ivido", true);
    for (const char* a : {"ride_horse_ready", "ride_horse_walk", "ride_horse_run", "ready", "ready_hurt", "walk", "run",
                          "tripped_liedown"})
      r.moves.push_back({"movement", a, a, "", "", "", "", {}});
    for (const char* a : {"stage1_flinch_area", "stage1_flinch_status", "stage2_flinch_area", "stage2_flinch_status",
                          "stage4_flinch_area", "stage2_flinch_x", "stage0_flinch_status"})
      r.moves.push_back({"flinch", a, a, "", "", "", "", {}});
    type = kit.add_type(r);
    serpent = kit.spawn(type, {0, 0, 0}, OBJ_BOSS);
  }
  void TearDown() override {
    boss_modules_reset();
    boss_set_level_name("");
  }
  void set_ratio(float r) { serpent->hp = r * static_cast<float>(serpent->get_max_points(0)); }
  void update(int n = 1) {
    for (int i = 0; i < n; i++) boss_update(&serpent->ai);
  }
  int lines(const std::string& text) const {
    int n = 0;
    for (const std::string& l : kit.output) n += l == text;
    return n;
  }
  int type = -1;
  living_entity* horse = nullptr;
  living_entity* serpent = nullptr;
};

TEST_F(Serpent, WithoutTheMarkHeGoesFromStageOneToThreeAtAQuarter) {
  EXPECT_EQ(serpent_stage(), 1);
  EXPECT_EQ(serpent->get_mount(), horse);
  struct Case {
    float ratio;
    int stage;
  } cases[] = {{0.5f, 1}, {0.49f, 1}, {0.25f, 1}, {0.24f, 3}};
  for (const Case& c : cases) {
    set_ratio(c.ratio);
    update(2);
    EXPECT_EQ(serpent_stage(), c.stage) << c.ratio;
  }
  EXPECT_TRUE(serpent_transition_started());
  EXPECT_EQ(serpent->get_mount(), nullptr);
}

TEST_F(Serpent, WithTheMarkStageTwoComesBelowHalf) {
  set_ratio(0.49f);
  update();
  EXPECT_EQ(boss_transition_armed(serpent), 1);
  EXPECT_EQ(serpent_stage(), 1);
  boss_transition_done(serpent, 1);
  update();
  EXPECT_EQ(serpent_stage(), 2);
  EXPECT_EQ(serpent->anim[SA_READY_HURT], charinfo_find_move_by_name(serpent->character, "ready_hurt"));
  set_ratio(0.25f);
  update();
  EXPECT_EQ(serpent_stage(), 2);
  set_ratio(0.2f);
  update();
  EXPECT_EQ(serpent_stage(), 3);
  EXPECT_EQ(lines("Boss Dadevoz Ivido stage 3\n"), 1);
  // The console forces a stage, and 0 gives control back.
  console_execute("serpent_stage 1");
  update();
  EXPECT_EQ(serpent_stage(), 1);
  console_execute("serpent_stage 0");
  update();
  EXPECT_EQ(serpent_stage(), 3);
}

TEST_F(Serpent, InShenwuAndJadetempleHeStartsOnFootInStageThree) {
  for (const char* level : {"Shenwu", "Jadetemple"}) {
    boss_deinit(&serpent->ai);  // the lead's teardown ends the fight
    boss_set_level_name(level);
    serpent = kit.spawn(type, {30, 0, 30}, OBJ_BOSS);
    EXPECT_EQ(serpent_stage(), 3) << level;
    EXPECT_EQ(serpent_requested_stage(), 3) << level;
    EXPECT_EQ(serpent->get_mount(), nullptr) << level;
  }
}

TEST_F(Serpent, FlinchMovesBindByStageAndOthersAreRefused) {
  const Character_info* ci = serpent->character;
  auto move = [&](const char* action) {
    for (int list = 0; list < NUM_MOVE_LISTS; list++)
      for (const Move_info* m = ci->moves[list]; m; m = m->next)
        if (m->action && std::string(m->action) == action) return m;
    return static_cast<const Move_info*>(nullptr);
  };
  EXPECT_EQ(serpent_flinch_area(1), move("stage1_flinch_area"));
  EXPECT_EQ(serpent_flinch_status(1), move("stage1_flinch_status"));
  EXPECT_EQ(serpent_flinch_area(2), move("stage2_flinch_area"));
  EXPECT_EQ(serpent_flinch_area(3), move("stage2_flinch_area")) << "stage 3 uses stage 2's";
  EXPECT_EQ(serpent_flinch_status(3), move("stage2_flinch_status"));
  EXPECT_EQ(serpent_flinch_area(4), nullptr);
  for (const char* bad : {"stage4_flinch_area", "stage2_flinch_x", "stage0_flinch_status"})
    EXPECT_EQ(lines(std::string("Unable to set Dadevoz Ivido flinch for ") + bad + " -- bad $Action\n"), 1) << bad;
}

TEST_F(Serpent, AnotherRidersTeardownDoesNotEndTheFight) {
  console_execute("serpent_stage 2");
  update();
  ASSERT_EQ(serpent_stage(), 2);
  living_entity* other = kit.spawn(type, {6, 0, 6}, OBJ_BOSS);
  boss_deinit(&other->ai);
  living_entity* third = kit.spawn(type, {-6, 0, 6}, OBJ_BOSS);
  EXPECT_EQ(serpent_stage(), 2) << "a later set-up does not zero the record";
  EXPECT_EQ(serpent_lead(), serpent);
  EXPECT_NE(third, nullptr);
}

TEST_F(Serpent, TheDismountCutsceneWalksTheLeadAndTheConsoleSetsHimOnFoot) {
  const int walk = charinfo_find_move_by_name(serpent->character, "ride_horse_walk");
  const int run = serpent->anim[SA_NORM_RUN];
  serpent_dismount_walk();
  for (int slot : {SA_STAND, SA_READY, SA_STAND_HURT, SA_READY_HURT}) EXPECT_EQ(serpent->anim[slot], walk) << slot;
  EXPECT_EQ(serpent->anim[SA_NORM_RUN], run) << "his gaits are left";
  console_execute("serpent_combat");
  EXPECT_TRUE(serpent_combat_started());
  console_execute("serpent_solo");
  EXPECT_EQ(serpent_stage(), 3);
  EXPECT_EQ(serpent->get_mount(), nullptr);
  EXPECT_TRUE(horse->flags & OF_DELETE);
}

}  // namespace
