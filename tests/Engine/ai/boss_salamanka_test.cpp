// The Giant Salamanka's module on the world kit: its stage machine armed by
// hit points and completed by the level script's word, its places and
// gaits, the candidates' weights and the seeded pick, the offense points a
// target's place makes eligible from their tags, spell 56's five seconds,
// its range from a point's tag, the attack positions each stage leaves
// open, its trip and push follow-ups, and the console's two commands.
#include "Engine/ai/boss_salamanka.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr float PI = 3.14159265f;

// One row of the test's boss table. Rows have to be grouped by stage, because table_text writes a
// stage heading only where the number differs from the row before.
struct PointText {
  int stage;
  const char* name;
  float min, max, angle;
  int spell;           // -1 none
  // Copied into the table text as it stands, so each flag brings its own colon and line break; an
  // empty string adds nothing.
  const char* flags;   // "+Push:\n" and the like
};

// Builds the text the boss reads at spawn. A spell is written by name from Spells, so the spell
// list must be loaded before this runs, and -1 leaves the field out. Rows here carry either a
// spell or flags, not both.
std::string table_text(const std::vector<PointText>& points) {
  std::string t = "#Boss Info\n$Num Stages: 3\n";
  int stage = 0;
  for (const PointText& p : points) {
    // The assignment inside to_string remembers the stage just announced. Starting from 0, the
    // first row of stage 1 gets its heading and the next two rows of that stage do not.
    if (p.stage != stage) t += "$Stage: " + std::to_string(stage = p.stage) + "\n";
    t += std::string("$Offense point: \"") + p.name + "\"\n$Range: " + std::to_string(p.min) + " " +
         std::to_string(p.max) + "\n$Max angle: " + std::to_string(p.angle) + "\n$Variation: kick\n";
    if (p.spell >= 0) t += std::string("+Spell: \"") + Spells[p.spell].name + "\"\n";
    t += p.flags;
  }
  return t + "#End\n";
}

// Its bite from the head's tag (1), a tail sweep from the tail's (2), the
// spit of spell 56 from the head, in every stage.
const std::vector<PointText> Table = {
    {1, "Offense 1", 0.0f, 4.0f, 45.0f, -1, "+Trip:\n"},
    {1, "Offense 2", 1.0f, 5.0f, 60.0f, -1, "+Push:\n"},
    {1, "Offense 1", 5.0f, 15.0f, 30.0f, 56, ""},
    {2, "Offense 1", 0.0f, 4.0f, 45.0f, -1, ""},
    {2, "Offense 2", 1.0f, 5.0f, 60.0f, -1, ""},
    {3, "Offense 1", 0.0f, 4.0f, 45.0f, -1, ""},
};

// SetUp prepares the table, type, tags and navpoints but spawns no boss; each test that needs one
// calls spawn() first, since set_ratio and walk_for go through gsal.
class Salamanka : public WorldTest {
 protected:
  void SetUp() override {
    // The module's state outlives a single test, so it is cleared here and again in TearDown;
    // otherwise a forced stage or a pending attack could reach the next test.
    boss_modules_reset();
    ai_install_core();
    boss_salamanka_install();
    kit.serve_boss_table("gsal_boss.tbl", table_text(Table));
    CharacterRecord r = table_demo_creature("Giant Salamanka", true);
    r.hit_points = 300;
    // Stages 2 and 3 each walk with their own move, so both must be in the record before the type
    // is made from it.
    for (const char* w : {"walk2", "walk3"}) {
      MoveRecord m;
      m.list = "movement";
      m.animation = w;
      m.action = w;
      r.moves.push_back(m);
    }
    type = kit.add_type(r);
    // The head faces +z from (0, 1, 2), the tail -z from (0, 1, -3).
    kit.add_tag(type, "$offense01", vector(0, 1, 2), vector(0, 0, 1));
    kit.add_tag(type, "$offense02", vector(0, 1, -3), vector(0, 0, -1));
    kit.add_tag(type, "$missile", vector(0, 1.5f, 2.2f));
    // The three places differ in both x and z, so a position alone tells which stage's navpoint
    // the boss was moved to.
    kit.add_navpoint("$boss1", vector(0, 0, 0), 0.0f);
    kit.add_navpoint("$boss2", vector(10, 0, 5), 1.0f);
    kit.add_navpoint("$boss3", vector(-8, 0, 12), 2.0f);
  }
  void TearDown() override { boss_modules_reset(); }
  // The spawn point (3, 0, 3) is none of the navpoints, so a boss found at x = 0 was moved there
  // by its own set-up.
  living_entity* spawn() {
    gsal = kit.spawn(type, vector(3, 0, 3), OBJ_BOSS);
    return gsal;
  }
  // Writes the hit points directly instead of dealing damage, so a test can choose any ratio
  // without involving an attacker.
  void set_ratio(float r) { gsal->hp = r * static_cast<float>(gsal->get_max_points(0)); }
  int lines(const std::string& text) const {
    int n = 0;
    for (const std::string& l : kit.output) n += l == text;
    return n;
  }
  int walk_for(const char* name) const { return charinfo_find_move_by_name(gsal->character, name); }
  int type = -1;
  living_entity* gsal = nullptr;
};

// The rows run in order on one boss, each starting from the stage and armed change the previous
// row left. Low health only arms a change; the stage, place and gait move on at the update after
// the script's word.
TEST_F(Salamanka, ItsStagesAreArmedByHitPointsAndCompletedByTheScript) {
  spawn();
  SalamankaState& s = salamanka_state();
  EXPECT_EQ(s.frame.stage, 1);
  EXPECT_NEAR(gsal->pos.x, 0.0f, 1e-5f) << "placed at $boss1";
  struct Step {
    const char* what;
    float ratio;
    int done;  // the script's word for change n before the update, 0 none
    int stage, armed;
    float x, z;
    const char* walk;
  } steps[] = {
      {"full health", 1.0f, 0, 1, 0, 0, 0, "walk"},
      {"two thirds and a little", 0.67f, 0, 1, 0, 0, 0, "walk"},
      {"0.66 arms the first change", 0.66f, 0, 1, 1, 0, 0, "walk"},
      {"armed, waiting for the script", 0.5f, 0, 1, 1, 0, 0, "walk"},
      {"the script's word moves it to $boss2", 0.5f, 1, 2, 0, 10, 5, "walk2"},
      {"0.34 in stage 2 stays", 0.34f, 0, 2, 0, 10, 5, "walk2"},
      {"0.33 arms the second", 0.33f, 0, 2, 2, 10, 5, "walk2"},
      {"the second word: $boss3", 0.2f, 2, 3, 0, -8, 12, "walk3"},
  };
  for (const Step& st : steps) {
    // The word must come before the update, as the update is what carries out the change and sets
    // the armed number back to 0.
    if (st.done) boss_transition_done(gsal, st.done);
    set_ratio(st.ratio);
    boss_update(&gsal->ai);
    EXPECT_EQ(s.frame.stage, st.stage) << st.what;
    EXPECT_EQ(boss_transition_armed(gsal), st.armed) << st.what;
    EXPECT_NEAR(gsal->pos.x, st.x, 1e-4f) << st.what;
    EXPECT_NEAR(gsal->pos.z, st.z, 1e-4f) << st.what;
    EXPECT_EQ(gsal->anim[SA_WALK], walk_for(st.walk)) << st.what;
    EXPECT_EQ(gsal->anim[SA_NORM_RUN_HURT], walk_for(st.walk)) << st.what;
  }
  // Several updates pass in stage 2, yet its line is printed once: it marks the entry, not each
  // update.
  EXPECT_EQ(lines("Boss Giant Salamanka stage 2\n"), 1);
  EXPECT_EQ(lines("Boss Giant Salamanka stage 3\n"), 1);
}

// A ratio of 0.3 is below both 0.66 and 0.33, as after one very heavy hit. The changes must still
// come one at a time: the first is armed and completed, and a later update arms the second.
TEST_F(Salamanka, BelowAThirdInStageOneTheFirstChangeComesFirst) {
  spawn();
  set_ratio(0.3f);
  boss_update(&gsal->ai);
  EXPECT_EQ(boss_transition_armed(gsal), 1);
  boss_transition_done(gsal, 1);
  boss_update(&gsal->ai);
  EXPECT_EQ(salamanka_state().frame.stage, 2);
  boss_update(&gsal->ai);
  EXPECT_EQ(boss_transition_armed(gsal), 2) << "the second change needs its own cutscene";
  EXPECT_EQ(salamanka_state().frame.stage, 2);
}

TEST_F(Salamanka, TheConsolesStageHoldsWhateverTheHealthAndRefusesOthers) {
  spawn();
  // 0 and 4 lie outside the stages 1 to 3, so both must leave the stage and the forced value as
  // they were.
  console_execute("gs_stage 0");
  console_execute("gs_stage 4");
  boss_update(&gsal->ai);
  EXPECT_EQ(salamanka_state().frame.stage, 1);
  EXPECT_EQ(salamanka_state().forced, 0);
  console_execute("gs_stage 2");
  // 0.1 would normally arm a change. With the stage forced, three updates must neither arm one nor
  // leave stage 2, though the boss still moves to $boss2 at x = 10.
  set_ratio(0.1f);
  for (int i = 0; i < 3; i++) boss_update(&gsal->ai);
  EXPECT_EQ(salamanka_state().frame.stage, 2);
  EXPECT_NEAR(gsal->pos.x, 10.0f, 1e-4f);
  EXPECT_EQ(boss_transition_armed(gsal), 0);
  EXPECT_FALSE(salamanka_state().frame.combat);
  console_execute("gsal_combat");
  EXPECT_EQ(kit.output.back(), "Setting gsal's ai state to combat\n");
  EXPECT_TRUE(salamanka_state().frame.combat);
}

TEST_F(Salamanka, ItsAttackPositionsByStage) {
  spawn();
  const std::vector<int> open[3] = {{0, 1, 2, 3, 4, 6}, {0, 2, 3, 5, 7}, {0, 2, 5, 6, 7}};
  // Stages 0 and 4 and positions -1 and 8 are just outside the valid ranges and must give false,
  // not read beyond a list.
  for (int stage = 0; stage <= 4; stage++)
    for (int m = -1; m <= 8; m++) {
      bool want = false;
      if (stage >= 1 && stage <= 3)
        for (int o : open[stage - 1]) want |= o == m;
      EXPECT_EQ(salamanka_position_usable(stage, m), want) << stage << "/" << m;
    }
  console_execute("gs_stage 3");
  boss_update(&gsal->ai);
  // The hook takes no stage and answers for the current one: in stage 3 position 6 is open and 3
  // is not.
  EXPECT_TRUE(boss_allows_move(BOSS_GIANT_SALAMANKA, 6));
  EXPECT_FALSE(boss_allows_move(BOSS_GIANT_SALAMANKA, 3));
}

TEST_F(Salamanka, APointIsEligibleByItsTagsConeAndBand) {
  BossOffenseTag tag;
  tag.pos = vector(1, 1, 2);
  tag.dir = vector(0, 0.3f, 1);  // its height plays no part
  BossOffensePoint p{};
  p.min_range = 1.0f;
  p.max_range = 5.0f;
  // Facing is kept as a cosine, so a larger value means a narrower cone; 45 degrees gives about
  // 0.707.
  p.facing = std::cos(45.0f * PI / 180.0f);
  struct Case {
    float x, z;
  } cases[] = {{1, 4}, {1, 2.9f}, {1, 3.1f}, {1, 6.9f}, {1, 7.1f}, {3.9f, 4.9f}, {4.1f, 4.0f}, {1, 0}, {-2, 4}};
  // From the tag at (1, 2), the target (1, 2.9) is 0.9 away and too near, while (1, 3.1) is 1.1
  // away and passes. (4.1, 4.0) is about 3.69 away, but its cosine of 2 / 3.69 = 0.54 is outside
  // the cone.
  for (const Case& c : cases) {
    const float ox = c.x - 1.0f, oz = c.z - 2.0f, d = std::sqrt(ox * ox + oz * oz);
    const bool want = d > 1.0f && d < 5.0f && oz / d > p.facing;
    // The target stands 6 above the tag, more than the range of 5, so the cases that pass do so
    // only if distance is measured in the ground plane.
    EXPECT_EQ(salamanka_point_eligible(tag, p, vector(c.x, 7.0f, c.z)), want) << c.x << "," << c.z;
  }
}

TEST_F(Salamanka, CandidatesWeighByTheirRecentHurtAndTheDrawPicksByShare) {
  // Hurt is stored as negative numbers, and the three samples fit 5 - 3 * recent - lingering: 5 +
  // 3 + 2 = 10 and 5 + 1.5 + 4 = 10.5.
  EXPECT_FLOAT_EQ(salamanka_candidate_weight(0.0f, 0.0f), 5.0f);
  EXPECT_FLOAT_EQ(salamanka_candidate_weight(-1.0f, -2.0f), 10.0f);
  EXPECT_FLOAT_EQ(salamanka_candidate_weight(-0.5f, -4.0f), 10.5f);
  spawn();
  console_execute("gsal_combat");
  // Two heroes ahead of the head, both within the bite's band; the first
  // hurt the beast lately (recent -1, lingering -2: weight 10), the other
  // did not (weight 5).
  living_entity* a = kit.spawn(kit.type("Ruvizo"), vector(0.5f, 0, 4.5f), OBJ_PLAYER);
  living_entity* b = kit.spawn(kit.type("Ruvizo"), vector(-0.5f, 0, 4.5f), OBJ_PLAYER);
  BossTally& t = salamanka_state().frame.tally;
  t.entries[0].handle = a->handle;
  t.entries[0].recent = -1.0f;
  t.entries[0].lingering = -2.0f;
  for (int seed = 1; seed <= 8; seed++) {
    // Seeding twice with the same number lets the test see the draw the decision is about to use.
    // It holds only while the pick is the decision's first use of frand().
    kit.seed(seed);
    const float r = frand();
    kit.seed(seed);
    salamanka_state().frame.current = nullptr;
    const int got = salamanka_decide(gsal);
    EXPECT_EQ(got, 3) << seed;
    // The first hero owns the draws up to 10 / 15, about 0.667, and the second the rest, so the
    // result also depends on candidates being taken in spawn order.
    EXPECT_EQ(salamanka_state().chosen, r <= 10.0f / 15.0f ? a->handle : b->handle) << seed;
  }
}

TEST_F(Salamanka, Spell56WaitsFiveSecondsAndItsRangeIsFromThePointsTag) {
  spawn();
  console_execute("gsal_combat");
  // A hero 8 ahead of the head: only the spit's band (5-15, 30 degrees).
  living_entity* h = kit.spawn(kit.type("Ruvizo"), vector(0, 0, 10), OBJ_PLAYER);
  SalamankaState& s = salamanka_state();
  EXPECT_EQ(salamanka_decide(gsal), 2);
  ASSERT_NE(s.frame.current, nullptr);
  EXPECT_EQ(s.frame.current->spell, 56);
  EXPECT_TRUE(boss_attack_begin(gsal, 0));
  // In range while max + 1.0 exceeds the distance from the head's tag
  // (0, 2) in the ground plane: 15 + 1 > 8.
  EXPECT_TRUE(boss_in_attack_range(gsal, h));
  h->pos = vector(0, 0, 18.05f);
  EXPECT_FALSE(boss_in_attack_range(gsal, h)) << "16.05 from the tag";
  h->pos = vector(0, 0, 17.95f);
  EXPECT_TRUE(boss_in_attack_range(gsal, h)) << "15.95 from the tag";
  // Back to 8 from the head, so that from here on only the spell's wait, not the distance, can
  // rule the spit out.
  h->pos = vector(0, 0, 10);
  boss_attack_hit(gsal, h);
  // The pending point is cleared so that the next decision has to choose afresh.
  s.frame.current = nullptr;
  EXPECT_EQ(salamanka_decide(gsal), 4) << "spell 56 barred right after its use";
  kit.advance(4.9f);
  EXPECT_EQ(salamanka_decide(gsal), 4);
  // 4.9 + 0.2 = 5.1 seconds since the use, just past the wait, so the same hero draws the spit
  // again.
  kit.advance(0.2f);
  EXPECT_EQ(salamanka_decide(gsal), 2);
}

TEST_F(Salamanka, ItsFollowUpsComeFromThePendingPointsFlags) {
  spawn();
  SalamankaState& s = salamanka_state();
  // Stage 1 has two points named "Offense 1". This lookup must give the first, the bite, because
  // the spit carries no trip flag.
  const BossOffensePoint* bite = boss_frame_point(s.frame, 1, 1);
  const BossOffensePoint* sweep = boss_frame_point(s.frame, 1, 2);
  ASSERT_TRUE(bite && sweep);
  s.frame.current = bite;
  EXPECT_TRUE(boss_tripped_followup(BOSS_GIANT_SALAMANKA));
  EXPECT_FALSE(boss_pushed_followup(BOSS_GIANT_SALAMANKA));
  s.frame.current = sweep;
  EXPECT_FALSE(boss_tripped_followup(BOSS_GIANT_SALAMANKA));
  EXPECT_TRUE(boss_pushed_followup(BOSS_GIANT_SALAMANKA));
  s.frame.current = nullptr;
  EXPECT_FALSE(boss_tripped_followup(BOSS_GIANT_SALAMANKA));
  EXPECT_FALSE(boss_pushed_followup(BOSS_GIANT_SALAMANKA));
}

TEST_F(Salamanka, AHeroOutsideEveryBandDrawsNoAttack) {
  spawn();
  console_execute("gsal_combat");
  // Seen from the head at (0, 2) the hero is about 6.1 away and slightly behind; from the tail at
  // (0, -3) he is about 7.2 away, beyond the sweep's 5.
  kit.spawn(kit.type("Ruvizo"), vector(6, 0, 1), OBJ_PLAYER);  // beside it
  salamanka_state().frame.current = nullptr;
  EXPECT_EQ(salamanka_decide(gsal), 4);
  EXPECT_EQ(salamanka_state().frame.current, nullptr);
}

// The demo world's table gives the beast what its fight reads: in stage 1
// the bite with its trip, the tail's sweep with its push from the second
// tag, and the spit of spell 56; two points in stage 2, three in stage 3.
TEST_F(Salamanka, TheDemoTableHoldsItsBiteSweepAndSpit) {
  if (!test_bin_dir() || !std::filesystem::exists(std::filesystem::path(test_bin_dir()) / "make_demo"))
    GTEST_SKIP() << "make_demo is not built in this configuration";
  const std::filesystem::path root = std::filesystem::path(fresh_temp_dir("gsal_demo")) / "demo";
  ASSERT_TRUE(write_demo_world(root));
  std::ifstream in(root / "data" / "tables" / "boss" / "gsal_boss.tbl", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string t = text.str();
  ASSERT_FALSE(t.empty());
  // Zeroed first, because the reader fills only the records the table names and the count below
  // relies on the others having in_use 0.
  BossOffensePoint points[3 * BOSS_POINTS_PER_STAGE] = {};
  boss_read_table_text("gsal_boss.tbl", t.c_str(), static_cast<int>(t.size()), 3, points);
  const BossOffensePoint* s1 = points;
  // Numbers are kept from zero, so "Offense 1" is 0 and "Offense 2" is 1.
  EXPECT_EQ(s1[0].number, 0);
  EXPECT_TRUE(s1[0].flags & BOP_TRIP);
  EXPECT_EQ(s1[1].number, 1);
  EXPECT_TRUE(s1[1].flags & BOP_PUSH);
  EXPECT_EQ(s1[2].spell, 56);
  EXPECT_FLOAT_EQ(s1[2].min_range, 5.0f);
  EXPECT_FLOAT_EQ(s1[2].max_range, 15.0f);
  int in_use[3] = {};
  for (int stage = 0; stage < 3; stage++)
    for (int i = 0; i < BOSS_POINTS_PER_STAGE; i++) in_use[stage] += points[stage * BOSS_POINTS_PER_STAGE + i].in_use != 0;
  EXPECT_EQ(in_use[0], 3);
  EXPECT_EQ(in_use[1], 2);
  EXPECT_EQ(in_use[2], 3);
}

}  // namespace
