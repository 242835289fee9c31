// Dark Ruvizo's module on the world kit: his stages by hit points with the
// walk to each stage's place (and none to a place the level lacks), his
// four minions summoned in creation order and later only from the dormant
// ones, the melee point while one is out, a fallen minion put back to
// sleep once its effect has run out, the transformation step taking them
// all out of play, and a fight as the driver runs it.
#include "Engine/ai/boss_darkruv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "tests/support/world_kit.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"

namespace {

const char* const Minion_names[4] = {"Blackfire Elemental", "Poison Elemental", "Blood Elemental", "Blade of Zhorek"};
const int Summons[4] = {92, 94, 95, 96};

std::vector<BossPointRecord> table() {
  std::vector<BossPointRecord> t;
  for (int i = 0; i < 9; i++) {
    BossPointRecord p;
    p.name = "Offense " + std::to_string(i + 1);
    p.max_range = i < 4 ? 12.0f : 3.0f;
    p.variation = "variation " + std::to_string(i < 4 ? 5 : 1);
    if (i < 4) p.spell = Spells[Summons[i]].name;
    t.push_back(p);
  }
  return t;
}

class DarkRuvizo : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    ai_install_core();
    boss_darkruv_install();
    kit.serve_boss_table("darkruv_boss.tbl", boss_table_text(1, table()));
    for (const char* n : Minion_names) kit.add_type(table_demo_creature(n, true));
    CharacterRecord r = table_demo_creature("Evil Ruvizo", true);
    r.hit_points = 1000;
    type = kit.add_type(r);
  }
  void TearDown() override { boss_modules_reset(); }
  void places(bool skip_03 = false) {
    for (int i = 1; i <= 6; i++) {
      if (i == 4 || (skip_03 && i == 3)) continue;
      kit.add_navpoint(("$tele_0" + std::to_string(i)).c_str(), vector(5.0f * i, 0, 10.0f));
    }
  }
  living_entity* spawn() {
    ruv = kit.spawn(type, vector(0, 0, 0), OBJ_BOSS);
    return ruv;
  }
  living_entity* hero(const vector& at, const char* who = "Ruvizo") {
    living_entity* h = kit.spawn(kit.type(who), at, OBJ_PLAYER);
    h->max_hp_base = h->hp = 100000.0f;
    return h;
  }
  void set_ratio(float r) { ruv->hp = r * static_cast<float>(ruv->get_max_points(0)); }
  const BossOffensePoint* point(int n) { return boss_frame_point(darkruv_state().frame, 1, n + 1); }
  int lines(const std::string& text) const {
    int n = 0;
    for (const std::string& l : kit.output) n += l == text;
    return n;
  }
  int type = -1;
  living_entity* ruv = nullptr;
};

TEST_F(DarkRuvizo, HisSetUpMakesFourDormantMinionsInOrder) {
  spawn();
  DarkRuvizoState& s = darkruv_state();
  EXPECT_TRUE(ruv->state & ES_DEAD) << "out of play until the fight starts";
  // He fights with the Sword of Orrimunds in his hand: his blows take its
  // reach.
  const item_instance* sword = ruv->equipment[EQ_WEAPON];
  ASSERT_NE(sword, nullptr);
  EXPECT_STREQ(sword->info->name, "Sword of Orrimunds");
  EXPECT_EQ(sword->info->type, ITEM_WEAPON);
  EXPECT_FLOAT_EQ(sword->info->weapon.attack_radius, 2.2f);
  for (int i = 0; i < 4; i++) {
    living_entity* m = entity_from_handle(s.minions[i]);
    ASSERT_NE(m, nullptr) << i;
    EXPECT_STREQ(m->character->name, Minion_names[i]);
    EXPECT_TRUE(m->state & ES_DEAD);
    EXPECT_FALSE(m->flags & OF_ACTIVE);
  }
  EXPECT_EQ(point(0)->spell, 92);
  EXPECT_EQ(point(3)->spell, 96);
  ASSERT_NE(point(8), nullptr);
  EXPECT_EQ(point(8)->spell, -1);
  // The fight starts by the console: he comes into play and fights.
  console_execute("darkruv_combat");
  EXPECT_EQ(kit.output.back(), "Setting dark ruvizo's ai state to combat\n");
  ruv->ai.state = AI_STATE_IDLE;
  EXPECT_TRUE(boss_idle(&ruv->ai));
  EXPECT_FALSE(ruv->state & ES_DEAD);
  EXPECT_EQ(ruv->ai.state, AI_STATE_COMBAT);
}

TEST_F(DarkRuvizo, AMinionTypeMissingLeavesTheOthersInOrderAndAnEmptySlot) {
  boss_modules_reset();
  ai_install_core();
  boss_darkruv_install();
  // A kit without "Poison Elemental": a fresh kit cannot be had here, so
  // the type is renamed out of the way.
  const int poison = charinfo_lookup("Poison Elemental");
  ASSERT_GE(poison, 0);
  Character_infos[poison].kind = -1;
  spawn();
  DarkRuvizoState& s = darkruv_state();
  EXPECT_STREQ(entity_from_handle(s.minions[1])->character->name, "Blood Elemental");
  EXPECT_EQ(s.minions[3], -1);
  // The fourth summoning lands on the empty slot: nothing is chosen.
  living_entity* h = hero(vector(0, 0, 20));
  s.frame.target = h->handle;
  s.counter = 2;
  EXPECT_FALSE(darkruv_summon_decision(ruv));
  EXPECT_EQ(s.chosen, -1);
  EXPECT_EQ(s.frame.current, nullptr);
  Character_infos[poison].kind = 202;
}

TEST_F(DarkRuvizo, HisStagesFollowHitPointsAndEachSendsHimToItsPlace) {
  struct Case {
    float from, ratio;
    int stage;
  } cases[] = {{-1, 1.0f, -1}, {-1, 0.8f, -1}, {-1, 0.79f, 1}, {-1, 0.59f, 2}, {-1, 0.39f, 3}, {-1, 0.19f, 4},
               {-1, 0.1f, 4},  {4, 0.9f, 4},   {4, 0.5f, 2},   {2, 0.7f, 1},   {1, 0.85f, 1}};
  for (const Case& c : cases) EXPECT_EQ(darkruv_stage_for(c.ratio, static_cast<int>(c.from)), c.stage) << c.ratio;
  places();
  spawn();
  living_entity* h = hero(vector(0, 0, 6));
  DarkRuvizoState& s = darkruv_state();
  s.frame.combat = true;
  ruv->state &= ~ES_DEAD;
  ruv->ai.state = AI_STATE_COMBAT;
  ruv->ai.sub_state = 15;
  EXPECT_EQ(darkruv_decide(&ruv->ai), 3) << "at full hit points no stage: he summons";
  EXPECT_EQ(s.stage, -1);
  s.frame.current = nullptr;
  // A fall from 0.9 to 0.1 goes straight to stage 4; healing brings him back.
  const char* const place_of[5] = {"", "$tele_03", "$tele_01", "$tele_05", "$tele_06"};
  const float x_of[5] = {0, 15.0f, 5.0f, 25.0f, 30.0f};
  for (auto [ratio, stage] : {std::pair{0.1f, 4}, std::pair{0.7f, 1}}) {
    set_ratio(ratio);
    ai_set_state(&ruv->ai, AI_STATE_COMBAT, 15);
    s.frame.current = nullptr;
    boss_combat(&ruv->ai);
    EXPECT_EQ(s.stage, stage);
    EXPECT_EQ(ruv->ai.sub_state, DARKRUV_SUB_WALK) << place_of[stage];
    vector end;
    ASSERT_TRUE(ai_get_path_end(&ruv->ai, &end));
    EXPECT_NEAR(end.x, x_of[stage], 1e-3f) << place_of[stage];
    EXPECT_NEAR(end.z, 10.0f, 1e-3f);
    EXPECT_EQ(darkruv_decide(&ruv->ai), 5) << "busy while he walks";
    boss_update(&ruv->ai);
  }
  EXPECT_EQ(lines("Boss Evil Ruvizo stage 4\n"), 1);
  EXPECT_EQ(lines("Boss Evil Ruvizo stage 1\n"), 1);
  (void)h;
}

TEST_F(DarkRuvizo, AStagePlaceTheLevelLacksMeansNoWalk) {
  places(true);  // no "$tele_03", stage 1's place
  spawn();
  hero(vector(0, 0, 6));
  DarkRuvizoState& s = darkruv_state();
  ruv->state &= ~ES_DEAD;
  ai_set_state(&ruv->ai, AI_STATE_COMBAT, 15);
  set_ratio(0.7f);
  boss_combat(&ruv->ai);
  EXPECT_EQ(s.stage, 1);
  EXPECT_NE(ruv->ai.sub_state, DARKRUV_SUB_WALK);
  EXPECT_EQ(lines("Dark Ruvizo has no $tele_03 to walk to\n"), 1);
}

// The game sets him up as his character is made, before the level's
// navpoints are read: the places are there by the time a stage sends him.
TEST_F(DarkRuvizo, APlaceReadAfterHisSetUpIsWalkedTo) {
  spawn();
  places();
  hero(vector(0, 0, 6));
  ruv->state &= ~ES_DEAD;
  ai_set_state(&ruv->ai, AI_STATE_COMBAT, 15);
  set_ratio(0.7f);
  boss_combat(&ruv->ai);
  EXPECT_EQ(darkruv_state().stage, 1);
  EXPECT_EQ(ruv->ai.sub_state, DARKRUV_SUB_WALK);
  vector end;
  ASSERT_TRUE(ai_get_path_end(&ruv->ai, &end));
  EXPECT_NEAR(end.x, 15.0f, 1e-3f) << "$tele_03";
  EXPECT_NEAR(end.z, 10.0f, 1e-3f);
  EXPECT_EQ(lines("Dark Ruvizo has no $tele_03 to walk to\n"), 0);
}

TEST_F(DarkRuvizo, HeSummonsHisMinionsInOrderThenOnlyDormantOnes) {
  spawn();
  living_entity* h = hero(vector(0, 0, 20));
  DarkRuvizoState& s = darkruv_state();
  s.frame.target = h->handle;
  for (int i = 0; i < 4; i++) {
    // Even with one out, the first four take the minions in order.
    if (i == 2) entity_from_handle(s.minions[0])->flags |= OF_ACTIVE;
    ASSERT_TRUE(darkruv_summon_decision(ruv)) << i;
    EXPECT_EQ(s.chosen, s.minions[i]);
    EXPECT_EQ(s.frame.current, point(i));
    EXPECT_NEAR(s.summon_pos.z, 10.0f, 1e-4f) << "halfway to the target";
  }
  // From the fifth on: only minions not active and not down; the draws
  // replayed.
  entity_from_handle(s.minions[2])->state |= ES_DOWN;
  for (int seed = 1; seed <= 12; seed++) {
    kit.seed(seed);
    int expect = -1;
    for (int k = 0; k < 5 && expect < 0; k++) {
      const int d = os_rand() % 4;
      if (d != 0 && d != 2) expect = d;
    }
    kit.seed(seed);
    EXPECT_EQ(darkruv_summon_decision(ruv), expect >= 0) << seed;
    EXPECT_EQ(s.chosen, expect >= 0 ? s.minions[expect] : -1) << seed;
  }
  // A target within 8: the point is 4-8 from him instead.
  h->pos = vector(0, 0, 6);
  s.counter = -1;
  ASSERT_TRUE(darkruv_summon_decision(ruv));
  const float d = std::hypot(s.summon_pos.x - ruv->pos.x, s.summon_pos.z - ruv->pos.z);
  EXPECT_GE(d, 4.0f - 1e-4f);
  EXPECT_LT(d, 8.0f);
}

TEST_F(DarkRuvizo, WhileAMinionIsOutHeStrikesAndAFallenOneSleepsAgain) {
  spawn();
  living_entity* h = hero(vector(0, 0, 3));
  DarkRuvizoState& s = darkruv_state();
  ruv->state &= ~ES_DEAD;
  ai_set_state(&ruv->ai, AI_STATE_COMBAT, 15);
  set_ratio(1.0f);
  s.frame.target = h->handle;
  s.frame.retarget.set(600000);
  s.out = 1;
  for (int seed = 1; seed <= 6; seed++) {
    s.frame.current = nullptr;
    kit.seed(seed);
    const int variant = os_rand() % 3 + 1;
    kit.seed(seed);
    ASSERT_EQ(darkruv_decide(&ruv->ai), 3);
    EXPECT_EQ(s.frame.current, point(8));
    EXPECT_EQ(boss_current_offense_variation(&ruv->ai), variant) << seed;
  }
  // A raised minion falls: once its effect has run out it lies dormant.
  living_entity* m = entity_from_handle(s.minions[1]);
  m->state = (m->state & ~ES_DEAD) | ES_DOWN;
  m->flags |= OF_ACTIVE;
  m->hp = 0.0f;
  boss_update(&ruv->ai);
  EXPECT_EQ(s.out, 1) << "still active: not yet";
  m->flags &= ~OF_ACTIVE;
  boss_update(&ruv->ai);
  EXPECT_EQ(s.out, 0);
  EXPECT_TRUE(m->state & ES_DEAD);
  EXPECT_FALSE(m->state & ES_DOWN);
  EXPECT_FLOAT_EQ(m->hp, static_cast<float>(m->get_max_points(0)));
  s.frame.current = nullptr;
  EXPECT_EQ(darkruv_decide(&ruv->ai), 3);
  EXPECT_NE(s.frame.current, point(8)) << "with none out he summons again";
}

TEST_F(DarkRuvizo, TheTransformationStepTakesEveryMinionOutOfPlay) {
  spawn();
  DarkRuvizoState& s = darkruv_state();
  for (int i = 0; i < 4; i++) {
    living_entity* m = entity_from_handle(s.minions[i]);
    m->state &= ~ES_DEAD;
    m->flags |= OF_ACTIVE;
    fx_add_timed_area_effect("blackfire.vfx", m->pos, m->orient, m->handle, 60000, 1.0f, 1.0f);
  }
  ASSERT_TRUE(boss_transform_step(ruv));
  for (int i = 0; i < 4; i++) {
    living_entity* m = entity_from_handle(s.minions[i]);
    EXPECT_TRUE(m->state & ES_DEAD);
    EXPECT_FALSE(m->flags & OF_ACTIVE);
    EXPECT_FALSE(fx_entity_has_kind(m->handle, FX_TIMED_AREA));
  }
}

// The fight as the game runs it: started by the script's word, he summons
// his first minion at the hero, walks to stage 1's place when his hit
// points fall below 0.8, and once the minion has fallen summons the next.
TEST_F(DarkRuvizo, ThroughTwoStagesAndTwoSummonings) {
  boss_modules_reset();
  ai_behaviour_install();
  boss_layer_install();
  ASSERT_NE(boss_module(BOSS_DARK_RUVIZO), nullptr);
  places();
  spawn();
  living_entity* h = hero(vector(0, 0, 10));
  h->set_team(0);
  ruv->set_team(2);
  ruv->ai.state = AI_STATE_IDLE;
  ASSERT_TRUE(boss_start_fight(ruv));
  DarkRuvizoState& s = darkruv_state();
  std::vector<int> summoned;
  auto run = [&](float seconds, auto until) {
    for (int i = 0; i < static_cast<int>(seconds * 30) && !until(); i++) {
      kit.frame();
      ai_frame(1.0f / 30.0f);
      for (const BossSpellUse& u : kit.spells)
        if (u.caster == ruv->handle && (summoned.empty() || summoned.back() != u.target)) summoned.push_back(u.target);
      kit.spells.clear();
    }
  };
  run(30.0f, [&] { return !summoned.empty(); });
  ASSERT_EQ(summoned.size(), 1u);
  EXPECT_EQ(summoned[0], s.minions[0]);
  set_ratio(0.7f);
  run(30.0f, [&] { return s.stage == 1 && ruv->ai.sub_state == DARKRUV_SUB_WALK; });
  EXPECT_EQ(s.stage, 1);
  run(30.0f, [&] { return std::hypot(ruv->pos.x - 15.0f, ruv->pos.z - 10.0f) < 1.5f; });
  EXPECT_LT(std::hypot(ruv->pos.x - 15.0f, ruv->pos.z - 10.0f), 1.5f) << "at $tele_03";
  // The first minion falls.
  living_entity* m = entity_from_handle(s.minions[0]);
  m->state |= ES_DOWN;
  m->flags &= ~OF_ACTIVE;
  set_ratio(0.5f);
  run(60.0f, [&] { return summoned.size() >= 2; });
  EXPECT_EQ(s.stage, 2);
  ASSERT_EQ(summoned.size(), 2u);
  EXPECT_EQ(summoned[1], s.minions[1]);
}

}  // namespace
