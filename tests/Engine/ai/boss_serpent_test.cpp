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
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"
#include "Engine/ai/boss_table.h"
#include "quarn/math/floatops.h"

namespace {

class Serpent : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    boss_set_level_name("rand-plains");
    ai_install_core();
    boss_serpent_install();
    kit.serve_boss_table("serp_boss.tbl", boss_table_text(3, boss_demo_serpent_table()));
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

// ---- the riders and the attack choice -------------------------------------------

TEST_F(Serpent, TwoHiddenIllusionRidersAndAStruckOneHidesWithoutEnteringTheTally) {
  ASSERT_EQ(serpent_rider_count(), 3);
  EXPECT_EQ(serpent_rider(0), serpent);
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {4, 0, 0}, OBJ_PLAYER);
  for (int i = 1; i < 3; i++) {
    living_entity* r = serpent_rider(i);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->state & ES_DEAD) << "created hidden";
    // Shown by something else and then struck by a spell: he hides, and
    // nobody's tally entry comes of it.
    r->state &= ~ES_DEAD;
    r->get_hit_by_spell(24, hero->handle, &r->pos, &r->orient, 0, nullptr, 0.0f, false);
    EXPECT_TRUE(r->state & ES_DEAD);
    EXPECT_TRUE(r->state & 0x20000u);
  }
  const BossTally* tally = boss_get_state_block(BOSS_SERPENT);
  ASSERT_NE(tally, nullptr);
  EXPECT_EQ(boss_tally_find(hero->handle, *tally), -1);
  // The lead's own hit is counted.
  serpent->get_hit_by_spell(24, hero->handle, &serpent->pos, &serpent->orient, 0, nullptr, 0.0f, false);
  EXPECT_GE(boss_tally_find(hero->handle, *tally), 0);
}

TEST_F(Serpent, TheNightmaresHeroWeightsAndStageThreesFourWeights) {
  const struct {
    int kind;
    float w;
  } heroes[] = {{0, 0.3f}, {1, 0.05f}, {2, 0.05f}, {3, 0.7f}, {4, 0.02f}, {-1, 0.02f}};
  for (const auto& h : heroes) EXPECT_FLOAT_EQ(serpent_nightmare_weight(h.kind), h.w) << h.kind;
  const struct {
    uint32_t mask;
    int frontal;
    float w[4];
  } cases[] = {
      {0, 0, {5.0f, 0.0f, 1.0f, 2.0f}},        {128, 2, {5.0f, 1.0f, 3.0f, 2.0f}},
      {128 | 64, 1, {5.0f, 0.0f, 2.0f, 0.0f}}, {64, 3, {5.0f, 0.0f, 4.0f, 0.0f}},
      {256 | 128, 0, {5.0f, 1.0f, 1.0f, 2.0f}},
  };
  for (const auto& c : cases) {
    float w[4];
    serpent_stage3_weights(c.mask, c.frontal, w);
    for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(w[k], c.w[k]) << c.mask << " " << k;
  }
}

// The first nightmare of the fight falls on a hero drawn by the weights of
// their kinds (replayed here), with stage 1 #3; then push and sickle.
TEST_F(Serpent, HisFirstNightmareIsDrawnByHeroKindThenHePushesAndSickles) {
  living_entity* heroes[4];
  const char* names[4] = {"Ruvizo", "Zazuru", "Rivud", "Ruvizo"};
  for (int i = 0; i < 4; i++) heroes[i] = kit.spawn(kit.type(names[i]), {-3.0f + 2.0f * i, 0, 6}, OBJ_PLAYER);
  heroes[3]->state |= ES_DEAD;  // three heroes
  boss_start_fight(serpent);
  serpent->ai.state = AI_STATE_COMBAT;
  serpent->ai.sub_state = 22;
  // The nightmare's draw replayed: the choice draws the first target, the
  // retarget and group timers, then the weighted index over the heroes in
  // their order, weighted by their kinds.
  kit.seed(1);
  for (int i = 0; i < 3; i++) frand();
  const float u = frand();
  float w[3], total = 0.0f;
  const float by_kind[4] = {0.3f, 0.05f, 0.05f, 0.7f};
  for (int i = 0; i < 3; i++) {
    const int kind = heroes[i]->character->kind;
    total += w[i] = kind >= 0 && kind < 4 ? by_kind[kind] : 0.02f;
  }
  int want = -1;
  float run = 0.0f;
  for (int i = 0; i < 3 && want < 0; i++)
    if ((run += w[i]) / total > u) want = i;
  ASSERT_GE(want, 0);
  for (int seed = 1; seed <= 12; seed++) {
    serpent_clear_offense(serpent);
    serpent->ai.sub_state = 22;
    kit.seed(seed);
    ASSERT_EQ(serpent_choose_offense(&serpent->ai), 3);
    if (seed == 1) {
      EXPECT_EQ(serpent_offense(serpent), serpent_point(1, 3)) << "the first nightmare";
      const int32_t t = serpent_target(serpent);
      EXPECT_EQ(t, heroes[want]->handle);
      // It lands: spell 72 on him, and the next nightmare waits 20 s.
      kit.spells.clear();
      boss_attack_hit(serpent, entity_from_handle(t));
      ASSERT_EQ(kit.spells.size(), 1u);
      EXPECT_EQ(kit.spells[0].spell, 72);
      EXPECT_EQ(kit.spells[0].target, t);
    } else {
      const BossOffensePoint* p = serpent_offense(serpent);
      EXPECT_TRUE(p == serpent_point(1, 1) || p == serpent_point(1, 2)) << seed;
    }
  }
}

// Stage 3: the four attacks drawn by their weights; the draw replayed.
TEST_F(Serpent, StageThreeDrawsItsFourAttacksByTheirWeights) {
  console_execute("serpent_stage 3");
  update();
  ASSERT_EQ(serpent_stage(), 3);
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 2.5f}, OBJ_PLAYER);
  boss_start_fight(serpent);
  serpent->ai.state = AI_STATE_COMBAT;
  const BossOffensePoint* by_index[4] = {serpent_point(3, 4), serpent_point(3, 3), serpent_point(3, 1),
                                         serpent_point(3, 2)};
  const int types[4] = {85, 82, 83, 81};
  // He faces the hero, who looks away (+z as the serpent does), inside the
  // sweep's arc: masks 256 only, one frontal candidate. Weights 5, 0, 2, 2.
  const float w[4] = {5.0f, 0.0f, 1.0f + 1.0f, 2.0f};
  int seen[4] = {};
  serpent->ai.sub_state = 22;
  ASSERT_EQ(serpent_choose_offense(&serpent->ai), 3);  // target and timers taken
  for (int seed = 2; seed <= 40; seed++) {
    serpent_clear_offense(serpent);
    serpent->ai.sub_state = 22;
    // The weighted draw is then the choice's only one: replayed here.
    kit.seed(seed);
    const float u = frand();
    int want = -1;
    float run = 0.0f;
    for (int i = 0; i < 4 && want < 0; i++)
      if ((run += w[i]) / 9.0f > u) want = i;
    kit.seed(seed);
    ASSERT_EQ(serpent_choose_offense(&serpent->ai), 3);
    const BossOffensePoint* p = serpent_offense(serpent);
    int k = -1;
    for (int i = 0; i < 4; i++)
      if (p == by_index[i]) k = i;
    ASSERT_GE(k, 0) << seed;
    EXPECT_EQ(k, want) << seed;
    EXPECT_EQ(serpent_attack_type(serpent), types[k]);
    EXPECT_EQ(serpent_target(serpent), hero->handle);
    seen[k]++;
  }
  EXPECT_EQ(seen[1], 0) << "facing away: no weight";
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[2], 0);
}

}  // namespace
