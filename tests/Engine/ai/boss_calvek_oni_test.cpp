// Calvek Oni's module on the world kit: his sweep every 20 seconds only
// while two heroes or more press him, striking those within its reach;
// the switch after 5 seconds to a hero in his special point's cone and
// the return to his old target at the next decision; his ordinary draw;
// the push follow-up of his third attack; and a fight as the driver runs
// it, where one sweep strikes two heroes.
#include "Engine/ai/boss_calvek_oni.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_layer.h"
#include "quarn/math/floatops.h"
#include "tests/support/world_kit.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr float SWEEP_RANGE = 5.0f;

std::vector<BossPointRecord> table() {
  std::vector<BossPointRecord> t;
  const float ranges[5] = {3.0f, 3.0f, 6.0f, 3.0f, SWEEP_RANGE};
  const float angles[5] = {60.0f, 60.0f, 30.0f, 60.0f, 180.0f};
  for (int i = 0; i < 5; i++) {
    BossPointRecord p;
    p.name = "Offense " + std::to_string(i + 1);
    p.max_range = ranges[i];
    p.angle = angles[i];
    p.variation = "variation " + std::to_string(i % 2 + 1);
    p.push = i == 3;
    t.push_back(p);
  }
  return t;
}

class CalvekOni : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    ai_install_core();
    boss_calvek_oni_install();
    kit.serve_boss_table("calvek_oni_boss.tbl", boss_table_text(1, table()));
    CharacterRecord r = table_demo_creature("Calvek Oni", true);
    r.hit_points = 1000;
    type = kit.add_type(r);
    kit.add_tag(type, "$offense01", vector(0, 1, 1), vector(0, 0, 1));
    kit.add_tag(type, "$offense02", vector(0, 1, 1), vector(0, 0, 1));
    // Point 2 ("Offense 3") aims to his right, along +x.
    kit.add_tag(type, "$offense03", vector(1, 1, 0), vector(1, 0, 0));
  }
  void TearDown() override { boss_modules_reset(); }
  living_entity* spawn() {
    oni = kit.spawn(type, vector(0, 0, 0), OBJ_BOSS);
    oni->ai.state = AI_STATE_COMBAT;
    return oni;
  }
  living_entity* hero(const vector& at, const char* who = "Ruvizo") {
    living_entity* h = kit.spawn(kit.type(who), at, OBJ_PLAYER);
    h->max_hp_base = h->hp = 100000.0f;
    return h;
  }
  void pressing(living_entity* h) {
    h->ai.state = AI_STATE_COMBAT;
    h->ai.sub_state = 15;
    h->ai.target = oni->handle;
  }
  const BossOffensePoint* point(int n) { return boss_frame_point(calvek_oni_state().frame, 1, n + 1); }
  int type = -1;
  living_entity* oni = nullptr;
};

TEST_F(CalvekOni, HisOrdinaryDrawAndThePushOfHisThirdAttack) {
  struct Case {
    float r;
    int point;
  } cases[] = {{0.0f, 1}, {0.299f, 1}, {0.3f, 3}, {0.599f, 3}, {0.6f, 0}, {0.99f, 0}};
  for (const Case& c : cases) EXPECT_EQ(calvek_oni_point_for(c.r), c.point) << c.r;
  spawn();
  living_entity* h = hero(vector(0, 0, 3));
  CalvekOniState& s = calvek_oni_state();
  s.switch_timer.set(600000);
  for (int seed = 1; seed <= 8; seed++) {
    s.frame.current = nullptr;
    s.frame.target = -1;
    kit.seed(seed);
    frand(), frand();  // the target's draw, its retarget time
    const int expected = calvek_oni_point_for(frand());
    kit.seed(seed);
    ASSERT_EQ(calvek_oni_decide(&oni->ai), 3);
    EXPECT_EQ(s.frame.target, h->handle);
    EXPECT_EQ(s.frame.current, point(expected)) << seed;
    EXPECT_EQ(boss_pushed_followup(BOSS_CALVEK_ONI), expected == 3) << seed;
  }
}

TEST_F(CalvekOni, HeSweepsEvery20SecondsOnlyWhenTwoPressHim) {
  spawn();
  oni->combat.attack_type = 71;  // a blow nobody dodges: reach alone decides
  living_entity* a = hero(vector(0, 0, 3));
  living_entity* b = hero(vector(-3, 0, 1), "Zazuru");
  living_entity* far = hero(vector(0, 0, -7), "Rivud");
  CalvekOniState& s = calvek_oni_state();
  s.switch_timer.set(600000);
  pressing(a);
  kit.advance(20.0f);
  ASSERT_EQ(calvek_oni_decide(&oni->ai), 3);
  EXPECT_NE(s.frame.current, point(4)) << "one hero presses him: no sweep";
  pressing(b);
  s.frame.current = nullptr;
  ASSERT_EQ(calvek_oni_decide(&oni->ai), 3);
  EXPECT_EQ(s.frame.current, point(4));
  EXPECT_EQ(s.sweep.time_left(), 20000);
  ASSERT_TRUE(boss_offense_begin(&oni->combat));
  std::vector<int32_t> hit(s.frame.area, s.frame.area + s.frame.area_count);
  auto listed = [&](living_entity* h) { return std::count(hit.begin(), hit.end(), h->handle) == 1; };
  EXPECT_TRUE(listed(a));
  EXPECT_TRUE(listed(b));
  EXPECT_FALSE(listed(far)) << "7 away, past the sweep's 5";
  s.frame.current = nullptr;
  ASSERT_EQ(calvek_oni_decide(&oni->ai), 3);
  EXPECT_NE(s.frame.current, point(4)) << "not again before 20 seconds";
  // Nobody within reach: the sweep is not armed.
  a->pos = vector(0, 0, 9);
  b->pos = vector(9, 0, 0);
  s.frame.current = point(4);
  oni->combat.armed = 0;
  EXPECT_FALSE(boss_offense_begin(&oni->combat));
  EXPECT_EQ(oni->combat.armed, 0);
}

TEST_F(CalvekOni, HeTurnsOnAHeroInHisSpecialConeAndGoesBackToHisTarget) {
  spawn();
  living_entity* a = hero(vector(0, 0, 3));
  living_entity* b = hero(vector(4, 0, 0), "Zazuru");  // right of him, in point 2's cone
  CalvekOniState& s = calvek_oni_state();
  s.frame.target = a->handle;
  s.frame.retarget.set(600000);
  // Before 5 seconds no switch.
  kit.seed(1);
  ASSERT_EQ(calvek_oni_decide(&oni->ai), 3);
  EXPECT_EQ(s.frame.target, a->handle);
  kit.advance(5.0f);
  // A seed whose first draw switches and whose second does not.
  int seed = 1;
  for (;; seed++) {
    kit.seed(seed);
    frand();
    const float r1 = frand();
    frand();
    const float r2 = frand();
    if (r1 < 0.3f && r2 >= 0.3f) break;
  }
  kit.seed(seed);
  s.frame.current = nullptr;
  ASSERT_EQ(calvek_oni_decide(&oni->ai), 3);
  EXPECT_EQ(s.frame.target, b->handle);
  EXPECT_EQ(s.previous, a->handle);
  EXPECT_EQ(s.frame.current, point(2));
  s.frame.current = nullptr;
  ASSERT_EQ(calvek_oni_decide(&oni->ai), 3);
  EXPECT_EQ(s.frame.target, a->handle) << "back to the one he left";
  EXPECT_EQ(s.previous, -1);
  EXPECT_NE(s.frame.current, point(2));
  // A draw of 0.3 or more keeps his target.
  for (seed = 1;; seed++) {
    kit.seed(seed);
    frand();
    if (frand() >= 0.3f) break;
  }
  kit.seed(seed);
  s.frame.current = nullptr;
  ASSERT_EQ(calvek_oni_decide(&oni->ai), 3);
  EXPECT_EQ(s.frame.target, a->handle);
}

// The fight as the game runs it: two heroes press him and one sweep of his
// strikes them both, at an idle machine's frames and at the longest a
// loaded one's are cut to (a quarter second), where one frame passes both
// his blow's impact and its end.
class CalvekOniFight : public CalvekOni, public ::testing::WithParamInterface<float> {};

TEST_P(CalvekOniFight, HisSweepStrikesTwoHeroes) {
  const float dt = GetParam();
  boss_modules_reset();
  ai_behaviour_install();
  boss_layer_install();
  ASSERT_NE(boss_module(BOSS_CALVEK_ONI), nullptr);
  spawn();
  oni->ai.state = AI_STATE_IDLE;
  oni->set_team(2);
  oni->combat.attack_type = 71;
  living_entity* a = hero(vector(-1.0f, 0, 3.0f));
  living_entity* b = hero(vector(1.0f, 0, 3.0f), "Zazuru");
  for (living_entity* h : {a, b}) h->set_team(0);
  const std::string line = "Calvek Oni sweeps 2 within reach\n";
  int both = 0;
  for (int i = 0; i < static_cast<int>(40.0f / dt) && both == 0; i++) {
    const float ha = a->hp, hb = b->hp;
    const size_t seen = kit.output.size();
    pressing(a);
    pressing(b);
    kit.frame(dt);
    ai_frame(dt);
    // The line the end-to-end run tells his sweep's blows by, in the frame
    // its blows land.
    const bool swept = std::find(kit.output.begin() + seen, kit.output.end(), line) != kit.output.end();
    if (swept && a->hp < ha && b->hp < hb) both++;
  }
  EXPECT_EQ(both, 1) << "one sweep struck both heroes within 40 seconds";
}

INSTANTIATE_TEST_SUITE_P(Frames, CalvekOniFight, ::testing::Values(1.0f / 30.0f, 0.25f));

}  // namespace
