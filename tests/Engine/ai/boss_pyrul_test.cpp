// Pyrul's module on the world kit, and with it the frame the table-driven
// bosses share: stages by hit points and the console's override, the cones
// of his offense tags (a missing tag closing the list up, a number past it
// gathering nobody), an offense point dropped after 8001 ms unused, his
// offense choice's weights and the three-effect limit of his stage-3
// spell, the range he wants for each kind of attack, his beam's end, and a
// fight from stage 1 to stage 3 whose sweeps strike two heroes at once.
#include "Engine/ai/boss_pyrul.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/os.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

struct PointText {
  int stage;
  const char* name;
  float min, max, angle;
  int spell;  // -1 none
};

std::string table_text(const std::vector<PointText>& points) {
  std::string t = "#Boss Info\n$Num Stages: 3\n";
  int stage = 0;
  for (const PointText& p : points) {
    if (p.stage != stage) t += "$Stage: " + std::to_string(stage = p.stage) + "\n";
    t += std::string("$Offense point: \"") + p.name + "\"\n$Range: " + std::to_string(p.min) + " " +
         std::to_string(p.max) + "\n$Max angle: " + std::to_string(p.angle) + "\n$Variation: kick\n";
    if (p.spell >= 0) t += std::string("+Spell: \"") + Spells[p.spell].name + "\"\n";
  }
  return t + "#End\n";
}

// His table: sweeps from his first and second tags, the beam, his spells.
const std::vector<PointText> Table = {
    {1, "Offense 1", 0.0f, 4.0f, 45.0f, -1}, {1, "Offense 2", 0.0f, 5.0f, 60.0f, -1},
    {1, "Offense 3", 0.0f, 9.0f, 180.0f, 29}, {2, "Offense 1", 0.0f, 4.0f, 45.0f, -1},
    {2, "Offense 2", 0.0f, 5.0f, 60.0f, -1},  {2, "Offense 3", 3.0f, 9.0f, 180.0f, 77},
    {2, "Offense 4", 3.0f, 9.0f, 180.0f, 58}, {3, "Offense 1", 0.0f, 4.0f, 45.0f, -1},
    {3, "Offense 2", 0.0f, 5.0f, 60.0f, -1},  {3, "Offense 3", 3.0f, 9.0f, 180.0f, 78},
    {3, "Offense 4", 0.0f, 3.0f, 180.0f, 79},
};

class Pyrul : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    ai_install_core();
    boss_pyrul_install();
    kit.serve_boss_table("pyrul_boss.tbl", table_text(Table));
    CharacterRecord r = table_demo_creature("Pyrul", true);
    r.hit_points = 100;
    type = kit.add_type(r);
    // "$offense03" is missing: the fourth moves up into its place.
    kit.add_tag(type, "$offense01", vector(0, 1, 1), vector(0, 0, 1));
    kit.add_tag(type, "$offense02", vector(1, 1, 0), vector(1, 0, 0));
    kit.add_tag(type, "$offense04", vector(-1, 1, 0), vector(-1, 0, 0));
    kit.add_tag(type, "$missile01", vector(0, 2, 0.5f));
  }
  void TearDown() override { boss_modules_reset(); }
  living_entity* spawn_pyrul(const vector& at = vector(0, 0, 0)) {
    pyrul = kit.spawn(type, at, OBJ_BOSS);
    return pyrul;
  }
  void set_ratio(float r) { pyrul->hp = r * static_cast<float>(pyrul->get_max_points(0)); }
  int lines(const std::string& text) const {
    int n = 0;
    for (const std::string& l : kit.output) n += l == text;
    return n;
  }
  const BossOffensePoint* point(int stage, int n) { return boss_frame_point(pyrul_frame(), stage, n); }
  int type = -1;
  living_entity* pyrul = nullptr;
};

TEST_F(Pyrul, HisStagesFollowHitPointsAndTheConsolesOverride) {
  spawn_pyrul();
  struct Case {
    float ratio;
    int stage;
  } cases[] = {{1.0f, 1}, {0.66f, 1}, {0.659f, 2}, {0.3f, 2}, {0.299f, 3}, {0.0f, 3}, {0.5f, 2}, {0.9f, 1}};
  for (const Case& c : cases) {
    set_ratio(c.ratio);
    boss_update(&pyrul->ai);
    EXPECT_EQ(pyrul_frame().stage, c.stage) << c.ratio;
  }
  EXPECT_EQ(lines("Boss Pyrul stage 2\n"), 2);
  EXPECT_EQ(lines("Boss Pyrul stage 3\n"), 1);
  // A held stage wins over the hit points until 0 gives them back.
  console_execute("pyrul_stage 3");
  boss_update(&pyrul->ai);
  EXPECT_EQ(pyrul_frame().stage, 3);
  console_execute("pyrul_stage 4");
  EXPECT_EQ(kit.output.back(), "Invalid stage for pyrul\n");
  boss_update(&pyrul->ai);
  EXPECT_EQ(pyrul_frame().stage, 3) << "an invalid stage changes nothing";
  EXPECT_EQ(pyrul_frame().override_stage, 3);
  console_execute("pyrul_stage 0");
  boss_update(&pyrul->ai);
  EXPECT_EQ(pyrul_frame().stage, 1);
  // Not dead at 0 hit points in play; dead once a cutscene runs.
  set_ratio(0.0f);
  boss_update(&pyrul->ai);
  EXPECT_FALSE(pyrul->state & ES_DEAD);
  GameFlags |= GF_CUTSCENE;
  boss_update(&pyrul->ai);
  EXPECT_TRUE(pyrul->state & ES_DEAD);
  GameFlags &= ~GF_CUTSCENE;
}

TEST_F(Pyrul, HisTableBindsEachStagesPointsInFileOrderWithTheirKinds) {
  spawn_pyrul();
  struct Case {
    int stage, n, kind, spell;
  } cases[] = {{1, 1, 0, -1}, {1, 2, 2, -1}, {1, 3, 1, 29}, {2, 1, 0, -1}, {2, 2, 2, -1}, {2, 3, 3, 77},
               {2, 4, 4, 58},  {3, 1, 0, -1}, {3, 2, 2, -1}, {3, 3, 5, 78}, {3, 4, 6, 79}};
  for (const Case& c : cases) {
    const BossOffensePoint* p = point(c.stage, c.n);
    ASSERT_NE(p, nullptr) << c.stage << "/" << c.n;
    EXPECT_EQ(pyrul_offense_kind(p), c.kind) << c.stage << "/" << c.n;
    EXPECT_EQ(p->spell, c.spell) << c.stage << "/" << c.n;
  }
  EXPECT_EQ(point(1, 4), nullptr);
  EXPECT_EQ(pyrul_offense_kind(nullptr), -1);
}

TEST_F(Pyrul, HisSweepsStrikeEveryHeroInsideTheConeOfTheirTag) {
  spawn_pyrul();
  // A blow nobody dodges, so that the cone alone decides.
  pyrul->combat.attack_type = 71;
  BossFrame& f = pyrul_frame();
  ASSERT_EQ(f.tag_count, 3) << "three of the four tags exist";
  // Pyrul faces +z from the origin: tag 1 at (0, 1, 1) facing +z, tag 2 at
  // (1, 1, 0) facing +x, the fourth (now the third) at (-1, 1, 0) facing -x.
  struct Tag {
    float x, z, dx, dz;
  } tags[] = {{0, 1, 0, 1}, {1, 0, 1, 0}, {-1, 0, -1, 0}};
  struct Case {
    const char* what;
    const char* name;  // the offense point's name: its number picks the tag
    float max, angle;
    float hx, hz;
  } cases[] = {
      {"ahead, in range", "Offense 1", 4.0f, 45.0f, 0.5f, 4.0f},
      {"ahead, just past range", "Offense 1", 4.0f, 45.0f, 0.0f, 5.01f},
      {"just inside the angle", "Offense 1", 4.0f, 45.0f, 1.9f, 3.0f},
      {"just outside the angle", "Offense 1", 4.0f, 45.0f, 2.1f, 3.0f},
      {"outside the angle", "Offense 1", 4.0f, 45.0f, 2.5f, 2.0f},
      {"behind the tag", "Offense 1", 4.0f, 45.0f, 0.0f, -1.0f},
      {"to the right of tag 2", "Offense 2", 5.0f, 60.0f, 4.0f, 1.5f},
      {"ahead of Pyrul is not in tag 2's cone", "Offense 2", 5.0f, 60.0f, 0.0f, 3.0f},
      {"tag 3 is the fourth bone", "Offense 3", 3.0f, 30.0f, -3.0f, 0.5f},
      {"a hero left of Pyrul, and tag 3 faces left", "Offense 3", 3.0f, 30.0f, -2.0f, -0.5f},
      {"a number past the tags found", "Offense 4", 50.0f, 180.0f, 0.0f, 2.0f},
      {"no number at all", "Offense", 50.0f, 180.0f, 0.0f, 2.0f},
  };
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
  for (const Case& c : cases) {
    BossOffensePoint p{};
    p.number = boss_offense_point_number(c.name);
    p.max_range = c.max;
    p.facing = std::cos(c.angle * 3.14159265f / 180.0f);
    p.in_use = 1;
    p.spell = -1;
    // Its place in the stage-1 list as point 1 makes it a sweep.
    f.table[0] = p;
    f.current = &f.table[0];
    hero->pos = vector(c.hx, 0, c.hz);
    bool expected = false;
    if (p.number >= 0 && p.number < 3) {
      const Tag& t = tags[p.number];
      const float ox = c.hx - t.x, oz = c.hz - t.z, len = std::sqrt(ox * ox + oz * oz);
      expected = len <= c.max && (len == 0.0f || (ox * t.dx + oz * t.dz) / len >= p.facing);
    }
    pyrul->combat.armed = 0;
    EXPECT_EQ(boss_offense_begin(&pyrul->combat), expected) << c.what;
    EXPECT_EQ(pyrul->combat.armed, expected ? 1 : 0) << c.what;
    EXPECT_EQ(f.area_count, expected ? 1 : 0) << c.what;
  }
}

TEST_F(Pyrul, AnOffenseUnusedFor8001msIsDroppedForTheNearestHero) {
  spawn_pyrul();
  living_entity* near = kit.spawn(kit.type("Ruvizo"), {0, 0, 3}, OBJ_PLAYER);
  living_entity* far = kit.spawn(kit.type("Zazuru"), {0, 0, 8}, OBJ_PLAYER);
  BossFrame& f = pyrul_frame();
  f.target = far->handle;
  f.retarget.set(60000);
  boss_frame_take(f, point(1, 2));
  pyrul->ai.state = AI_STATE_COMBAT;
  pyrul->ai.sub_state = 22;
  kit.advance(8.0f);
  EXPECT_EQ(pyrul_choose_offense(&pyrul->ai), 5) << "8000 ms: it goes on";
  EXPECT_EQ(f.current, point(1, 2));
  // In an exchange (sub-state 15) it is kept however long it waits.
  pyrul->ai.sub_state = 15;
  kit.advance(0.001f);
  EXPECT_EQ(pyrul_choose_offense(&pyrul->ai), 5);
  pyrul->ai.sub_state = 22;
  EXPECT_EQ(pyrul_choose_offense(&pyrul->ai), 3);
  EXPECT_TRUE(f.expired);
  EXPECT_EQ(f.target, near->handle) << "the nearest, though the old target's time had not run out";
  ASSERT_NE(f.current, nullptr);
  // With nobody to fight the choice is nothing, and his think goes idle.
  near->state |= ES_DEAD;
  far->state |= ES_DEAD;
  f.current = nullptr;
  EXPECT_EQ(pyrul_choose_offense(&pyrul->ai), 0);
}

TEST_F(Pyrul, StageOneWeighsHisPointsFourFourAndATenthAnAttacker) {
  struct Case {
    uint32_t mask;
    int attackers;
    float third;
  } cases[] = {{0, 3, 0.0f}, {1, 0, 0.0f}, {1, 1, 0.1f}, {1, 4, 0.4f}, {9, 2, 0.2f}};
  for (const Case& c : cases) {
    float w[3];
    pyrul_stage1_weights(c.mask, c.attackers, w);
    EXPECT_FLOAT_EQ(w[0], 0.4f);
    EXPECT_FLOAT_EQ(w[1], 0.4f);
    EXPECT_FLOAT_EQ(w[2], c.third) << c.mask << " " << c.attackers;
  }
  // Through his choice: one hero, nobody attacking him; the draws replayed.
  spawn_pyrul();
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 3}, OBJ_PLAYER);
  for (int seed = 1; seed <= 6; seed++) {
    kit.seed(seed);
    frand();                                   // the target's draw
    frand();                                   // its retarget time
    const float r = frand();                   // the point's draw
    const int expected = r < 0.5f ? 1 : 2;     // 0.4 of 0.8 each
    kit.seed(seed);
    pyrul_frame().current = nullptr;
    pyrul_frame().target = -1;
    ASSERT_EQ(pyrul_choose_offense(&pyrul->ai), 3);
    EXPECT_EQ(pyrul_frame().target, hero->handle);
    EXPECT_EQ(pyrul_frame().current, point(1, expected)) << seed;
  }
}

TEST_F(Pyrul, ThreeLiveFiresOrBeamsStopStageThreesThirdPoint) {
  spawn_pyrul();
  // About 5.5 from Pyrul's edge: a middle-distance target (mask 8).
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 8.0f}, OBJ_PLAYER);
  set_ratio(0.2f);
  boss_update(&pyrul->ai);
  ASSERT_EQ(pyrul_frame().stage, 3);
  ASSERT_EQ(pyrul_choose_offense(&pyrul->ai), 3);
  EXPECT_EQ(pyrul_frame().current, point(3, 4)) << "entering stage 3 makes his special due at once";
  EXPECT_EQ(pyrul_frame().target, hero->handle);
  const int spells[] = {26, 29, 78};
  for (int live = 0; live <= 3; live++) {
    pyrul_frame().current = nullptr;
    ASSERT_EQ(pyrul_choose_offense(&pyrul->ai), 3);
    if (live < 3) EXPECT_EQ(pyrul_frame().current, point(3, 3)) << live;
    else EXPECT_TRUE(pyrul_frame().current == point(3, 1) || pyrul_frame().current == point(3, 2)) << live;
    if (live < 3) fx_add_area_effect("fire.vfx", spells[live], pyrul->handle, hero->pos, nullptr);
  }
  // The special comes again after 30 s.
  kit.advance(30.0f);
  pyrul_frame().current = nullptr;
  ASSERT_EQ(pyrul_choose_offense(&pyrul->ai), 3);
  EXPECT_EQ(pyrul_frame().current, point(3, 4));
}

TEST_F(Pyrul, HeWantsTheRangeOfHisAttacksKind) {
  spawn_pyrul();
  const float reach = pyrul->character->attack_radius;
  struct Case {
    int stage, n;
    float range;
  } cases[] = {{1, 1, reach}, {1, 2, 3.5f}, {1, 3, reach}, {2, 3, 9.0f}, {2, 4, 9.0f},
               {3, 3, 9.0f},  {3, 4, 2.5f}, {3, 2, 3.5f}};
  for (const Case& c : cases) {
    pyrul_frame().current = point(c.stage, c.n);
    pyrul->ai.preferred_range = -1.0f;
    boss_get_offense_range(&pyrul->ai, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pyrul->ai.preferred_range, c.range) << c.stage << "/" << c.n;
  }
}

TEST_F(Pyrul, HisBeamEndsSevenFromHimTowardTheTarget) {
  const vector p(1, 2, 3), q(4, 2, 7);  // 3-4-5 apart
  const vector end = pyrul_beam_end(p, q, vector(0, 0, 1));
  EXPECT_NEAR(end.x, 1.0f + 7.0f * 0.6f, 1e-5f);
  EXPECT_NEAR(end.y, 2.0f, 1e-5f);
  EXPECT_NEAR(end.z, 3.0f + 7.0f * 0.8f, 1e-5f);
  const vector same = pyrul_beam_end(p, p, vector(1, 0, 0));
  EXPECT_NEAR(same.x, 8.0f, 1e-5f) << "coinciding: along his forward axis";
  EXPECT_NEAR(same.z, 3.0f, 1e-5f);
  EXPECT_FALSE(std::isnan(same.x));
  for (int i = 0; i < 20; i++) {
    const int ms = pyrul_spell_duration();
    EXPECT_GE(ms, 3000);
    EXPECT_LT(ms, 7000);
  }
}

// Pyrul keeps to the paths he plans (path flag 8) in and out of a fight,
// where a creature planning with the start check has it only in combat.
TEST_F(Pyrul, HePlansPathsWithFlagEight) {
  spawn_pyrul();
  living_entity* rat = kit.spawn(kit.type("Rat"), {5, 0, 0});
  for (living_entity* e : {pyrul, rat}) {
    e->ai.state = AI_STATE_IDLE;
    e->ai.path_flags = 0;
    ASSERT_EQ(ai_plan_path(&e->ai, e->pos, 0, e->pos + vector(0, 0, 6), 0, e->get_radius(), false, true), 0);
  }
  EXPECT_TRUE(pyrul->ai.path_flags & 8);
  EXPECT_FALSE(rat->ai.path_flags & 8);
}

// The fight as the driver runs it: started by the script's word, Pyrul
// sweeps two heroes standing side by side in his first tag's cone with one
// blow, and goes on through stages 2 and 3 as his hit points fall.
TEST_F(Pyrul, FromStageOneToThreeHisSweepsStrikeTwoHeroesAtOnce) {
  // The game's own set-up of the driver and the boss layer plugs him in.
  boss_modules_reset();
  ai_behaviour_install();
  boss_layer_install();
  ASSERT_NE(boss_module(BOSS_PYRUL), nullptr);
  spawn_pyrul();
  living_entity* a = kit.spawn(kit.type("Ruvizo"), {-0.6f, 0, 3.2f}, OBJ_PLAYER);
  living_entity* b = kit.spawn(kit.type("Zazuru"), {0.6f, 0, 3.2f}, OBJ_PLAYER);
  for (living_entity* h : {a, b}) {
    h->set_team(0);
    h->max_hp_base = 100000.0f;
    h->hp = 100000.0f;
  }
  pyrul->set_team(2);
  pyrul->ai.state = AI_STATE_IDLE;
  auto frame = [&] {
    kit.frame();
    ai_frame(1.0f / 30.0f);
  };
  ASSERT_TRUE(boss_start_fight(pyrul));
  struct Stage {
    float ratio;
    int stage;
  } stages[] = {{1.0f, 1}, {0.5f, 2}, {0.2f, 3}};
  for (const Stage& st : stages) {
    set_ratio(st.ratio);
    int both = 0;
    for (int i = 0; i < 30 * 60 && both == 0; i++) {
      const float ha = a->hp, hb = b->hp;
      pyrul->hp = st.ratio * static_cast<float>(pyrul->get_max_points(0));
      frame();
      if (a->hp < ha && b->hp < hb) both++;
    }
    EXPECT_EQ(pyrul_frame().stage, st.stage);
    EXPECT_EQ(both, 1) << "one sweep struck both heroes in stage " << st.stage;
  }
}

}  // namespace
