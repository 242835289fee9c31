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
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"
#include "quarn/math/floatops.h"
#include "quarn/os/timer.h"

namespace {

class Phoenix : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    boss_set_level_name("rand-hills01");
    ai_install_core();
    boss_phoenix_install();
    kit.serve_boss_table("phoenix_boss.tbl", boss_table_text(3, boss_demo_phoenix_table()));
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

// ---- the attack choice ------------------------------------------------------------

class PhoenixChoice : public Phoenix {
 protected:
  void SetUp() override {
    Phoenix::SetUp();
    boss_start_fight(phoenix);
    phoenix->ai.state = AI_STATE_COMBAT;
    phoenix->ai.sub_state = 22;
  }
  int choose() { return phoenix_choose_offense(&phoenix->ai); }
  // One in an exchange with her counts as attacking.
  void one_attacking(const vector& at) {
    living_entity* f = kit.spawn(kit.type("Rat"), at);
    f->ai.target = phoenix->handle;
    f->ai.state = AI_STATE_COMBAT;
    f->ai.sub_state = 15;
  }
  void on_foot(int stage) {
    console_execute(("phoenix_stage " + std::to_string(stage)).c_str());
    update();
    ASSERT_EQ(phoenix_stage(), stage);
  }
  const BossOffensePoint* P(int stage, int n) { return phoenix_point(stage, n); }
};

TEST_F(PhoenixChoice, MountedSheShootsThenWithTwoAttackingHerBigAttackRepositionAndTheWallToTheMidpoint) {
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 10}, OBJ_PLAYER);
  // Nothing before the fight starts.
  phoenix_timers().big->set(50000);
  EXPECT_EQ(choose(), 3);
  EXPECT_EQ(phoenix_target(), hero->handle);
  EXPECT_EQ(phoenix_offense(), P(1, 1)) << "the big attack's time has not come";
  EXPECT_EQ(phoenix->ai.sub_state, 16);
  float range = 0.0f;
  EXPECT_EQ(boss_wants_spell(phoenix, &range), 1) << "she shoots #1 as a spell";
  EXPECT_FLOAT_EQ(range, P(1, 1)->max_range);
  EXPECT_EQ(choose(), 5) << "busy while an offense point is current";
  // Two attacking her and the big attack's time come: no draw needed.
  phoenix_set_offense(nullptr);
  phoenix_timers().big->set(0);
  one_attacking({3, 0, 0});
  one_attacking({-3, 0, 0});
  EXPECT_EQ(choose(), 3);
  EXPECT_EQ(phoenix_offense(), P(1, 2));
  EXPECT_EQ(phoenix_flags() & 3u, 1u);
  EXPECT_GT(phoenix_timers().big->time_left(), 49000);
  EXPECT_EQ(boss_wants_spell(phoenix, &range), 0) << "only #1 is cast through the wish";
  phoenix_set_offense(nullptr);
  EXPECT_EQ(choose(), 1);
  EXPECT_EQ(phoenix_group_move(), 32);
  EXPECT_EQ(phoenix_flags() & 3u, 2u);
  phoenix->pos = vector(2, 0, 0);
  EXPECT_EQ(choose(), 3);
  EXPECT_EQ(phoenix_offense(), P(1, 3));
  EXPECT_EQ(phoenix_flags() & 3u, 0u);
  EXPECT_FLOAT_EQ(phoenix_aim().x, 1.0f) << "the midpoint of her and her target";
  EXPECT_FLOAT_EQ(phoenix_aim().z, 5.0f);
}

TEST_F(PhoenixChoice, OnFootTheWallsComeInTurnAndAFarTargetIsPreferredWithNoFollowerAttacking) {
  on_foot(2);
  living_entity* near = kit.spawn(kit.type("Ruvizo"), {0, 0, 2.5f + phoenix->get_radius() + 1.0f}, OBJ_PLAYER);
  living_entity* far = kit.spawn(kit.type("Zazuru"), {2, 0, 12}, OBJ_PLAYER);
  near->pos.z = 1.0f + phoenix->get_radius() + near->get_radius();  // 1.0 edge to edge: near
  // Stage 2 with nobody attacking: the far ones first, whatever the draw.
  phoenix_timers().wall_b->set(60000);
  for (int seed = 1; seed <= 6; seed++) {
    kit.seed(seed);
    phoenix_set_offense(nullptr);
    phoenix_timers().retarget->set(0);
    EXPECT_EQ(choose(), 3);
    EXPECT_EQ(phoenix_target(), far->handle) << seed;
  }
  // A near target (at most 2.5) with wall B waiting: the close blows.
  phoenix_set_offense(nullptr);
  phoenix_timers().retarget->set(60000);
  far->state |= ES_DEAD;
  EXPECT_EQ(choose(), 3);
  EXPECT_EQ(phoenix_target(), near->handle);
  EXPECT_EQ(phoenix_offense(), P(2, 2));
  EXPECT_EQ(phoenix->ai.sub_state, 22);
  // Wall B's time come and a draw below 0.3 (a seed found by replaying the
  // draw here): #4 with group move 58, which lays wall A for 20 s.
  phoenix_set_offense(nullptr);
  phoenix->ai.sub_state = 22;
  phoenix_timers().wall_b->set(0);
  phoenix_timers().retarget->set(60000);
  int seed = 1;
  for (;; seed++) {
    kit.seed(seed);
    if (frand() < 0.3f) break;
  }
  kit.seed(seed);
  phoenix_run_think(&phoenix->ai);
  EXPECT_EQ(phoenix_offense(), nullptr) << "the group move's step clears it";
  EXPECT_EQ(phoenix->ai.sub_state, 15);
  EXPECT_GT(phoenix_timers().wall_a->time_left(), 19000);
  // While wall A burns: #5.
  phoenix->ai.sub_state = 22;
  phoenix_timers().retarget->set(60000);
  EXPECT_EQ(choose(), 3);
  EXPECT_EQ(phoenix_offense(), P(2, 5));
  // Once it has run out: #4 with group move 59, wall B for 10 s.
  phoenix_set_offense(nullptr);
  kit.advance(20.0f);
  phoenix_timers().retarget->set(60000);
  phoenix_run_think(&phoenix->ai);
  EXPECT_EQ(phoenix->ai.sub_state, 15);
  EXPECT_FALSE(phoenix_timers().wall_a->is_valid()) << "wall A cleared";
  EXPECT_GT(phoenix_timers().wall_b->time_left(), 9000);
}

// A target at range: a draw below 0.3 / (0.25 n + 1) repeats the ranged
// attack (#3), else the shot (#1) in sub-state 16. The draws are replayed
// here from the same seeds.
TEST_F(PhoenixChoice, ARangedAttackRepeatsWithAChanceThatFallsWithEachRepeat) {
  on_foot(2);
  kit.spawn(kit.type("Ruvizo"), {0, 0, 12}, OBJ_PLAYER);
  phoenix_timers().wall_b->set(600000);
  int repeats = 0, shots = 0;
  for (int seed = 1; seed <= 60; seed++) {
    phoenix_set_offense(nullptr);
    phoenix_timers().retarget->set(600000);
    phoenix->ai.sub_state = 22;
    kit.seed(seed);
    const float u = frand();
    kit.seed(seed);
    const int before = phoenix_repeats();
    const float p = 0.3f / (0.25f * static_cast<float>(before) + 1.0f);
    ASSERT_EQ(choose(), 3);
    if (u < p) {
      EXPECT_EQ(phoenix_offense(), P(2, 3)) << seed;
      EXPECT_EQ(phoenix_repeats(), before + 1);
      repeats++;
    } else {
      EXPECT_EQ(phoenix_offense(), P(2, 1)) << seed;
      EXPECT_EQ(phoenix->ai.sub_state, 16);
      EXPECT_EQ(phoenix_repeats(), before);
      shots++;
    }
  }
  EXPECT_GT(repeats, 0);
  EXPECT_GT(shots, 0);
}

TEST_F(PhoenixChoice, StageThreesBigAttackRepositionsBeyondThePartyAndLaysTheWallAtItsCentre) {
  on_foot(3);
  // Down from the saddle, she stands at the origin.
  phoenix->pos = vector(0, 0, 0);
  // Two heroes close by (at most 2.5 edge to edge): no ranged attack.
  living_entity* a = kit.spawn(kit.type("Ruvizo"), {-1, 0, 2.2f}, OBJ_PLAYER);
  living_entity* b = kit.spawn(kit.type("Zazuru"), {1, 0, 2.2f}, OBJ_PLAYER);
  for (living_entity* h : {a, b}) {
    const float d = std::sqrt(h->pos.x * h->pos.x + h->pos.z * h->pos.z) - h->get_radius() - phoenix->get_radius();
    ASSERT_LE(d, 2.5f);
  }
  one_attacking({3, 0, 0});
  one_attacking({-3, 0, 0});
  phoenix_timers().retarget->set(600000);
  phoenix_timers().big->set(0);
  EXPECT_EQ(choose(), 3);
  EXPECT_EQ(phoenix_offense(), P(3, 6));
  EXPECT_EQ(phoenix_flags() & 1u, 1u);
  EXPECT_FLOAT_EQ(phoenix_aim().z, 0.0f) << "aimed at herself";
  phoenix_set_offense(nullptr);
  phoenix->ai.sub_state = 22;
  phoenix_run_think(&phoenix->ai);
  EXPECT_EQ(phoenix->ai.sub_state, 32) << "the reposition under way";
  vector end;
  ASSERT_TRUE(ai_get_path_end(&phoenix->ai, &end));
  // 4.5 beyond the centre (0, 2.2) of the heroes, seen from her at the origin.
  EXPECT_NEAR(end.x, 0.0f, 1e-4);
  EXPECT_NEAR(end.z, 2.2f + 4.5f, 1e-4);
  EXPECT_EQ(phoenix_flags() & 4u, 4u);
  EXPECT_FLOAT_EQ(phoenix_aim().z, 2.2f);
  phoenix->ai.sub_state = 22;
  EXPECT_EQ(choose(), 3);
  EXPECT_EQ(phoenix_offense(), P(3, 7));
  ASSERT_EQ(phoenix_offense()->spell, 29);
  // The wall goes down from her toward the centre.
  kit.spells.clear();
  EXPECT_TRUE(boss_attack_begin(phoenix, 0)) << "her own hit handling";
  boss_attack_hit(phoenix, a);
  ASSERT_FALSE(kit.spells.empty());
  EXPECT_EQ(kit.spells.back().spell, 29);
  EXPECT_TRUE(kit.spells.back().at_point);
  EXPECT_FLOAT_EQ(kit.spells.back().point.z, 2.2f) << "at the heroes' centre";
  (void)b;
}

}  // namespace
