// Boss tables read from text written here: records land at the stage's
// place in file order, the angle is kept as its cosine, the optional fields
// in their order, names give their numbers; damaged tables (a stage out of
// range, an eleventh point, a missing field) end in the parse error naming
// the file, and nothing is written outside the caller's array.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <strings.h>

#include "Engine/ai/boss_table.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/characterinfo/table_words.h"
#include "tests/support/critical_error_trap.h"
#include "tests/support/world_kit.h"

namespace {

struct Table {
  BossOffensePoint points[3 * BOSS_POINTS_PER_STAGE + 1];
  Table() { std::memset(points, 0, sizeof points); points[30].number = 12345; }
  void read(const std::string& text, int stages = 3) {
    boss_read_table_text("test_boss.tbl", text.c_str(), static_cast<int>(text.size()), stages, points);
  }
};

int variation(const char* name) {
  for (int i = 1; i < NUM_VARIATIONS; i++)
    if (Variation_names[i] && !strcasecmp(Variation_names[i], name)) return i;
  return -1;
}

TEST(BossTable, RecordsLandAtTheirStageInFileOrder) {
  WorldKit kit;  // the demo spells
  Table t;
  t.read(
      "#Boss Info\n$Num Stages: 3\n"
      "$Stage: 3\n"
      "$Offense point: \"Offense 1\"\n$Range: 0.5 3.0\n$Max angle: 180\n$Variation: kick\n"
      "+Debug: \"the first\"\n+Trip:\n"
      "$Offense point: \"Offense 12\"\n$Range: 2 9.5\n$Max angle: 0\n$Variation: variation 3\n"
      "+Push:\n+Spell: \"" + std::string(Spells[0].name) + "\"\n+Projectile:\n+Plus Spell:\n"
      "$Stage: 1\n"
      "$Offense point: \"Offense 4\"\n$Range: 1 2\n$Max angle: 60\n$Variation: trip\n+Spell: \"no such spell\"\n"
      "#End\n");
  const BossOffensePoint& a = t.points[20];
  EXPECT_EQ(a.in_use, 1u);
  EXPECT_EQ(a.number, 0);
  EXPECT_FLOAT_EQ(a.min_range, 0.5f);
  EXPECT_FLOAT_EQ(a.max_range, 3.0f);
  EXPECT_NEAR(a.facing, -1.0f, 1e-6);
  EXPECT_EQ(a.variation, variation("kick"));
  EXPECT_EQ(a.flags, BOP_TRIP);
  EXPECT_EQ(a.spell, -1);
  const BossOffensePoint& b = t.points[21];
  EXPECT_EQ(b.number, 11);
  EXPECT_NEAR(b.facing, 1.0f, 1e-6);
  EXPECT_EQ(b.variation, variation("variation 3"));
  EXPECT_EQ(b.spell, 0);
  EXPECT_EQ(b.flags, BOP_PUSH | BOP_PROJECTILE | BOP_PLUS_SPELL);
  const BossOffensePoint& c = t.points[0];
  EXPECT_EQ(c.number, 3);
  EXPECT_NEAR(c.facing, 0.5f, 1e-6);
  EXPECT_EQ(c.spell, -1);  // unknown spell
  // Stage 2 was skipped; the rest of each stage stays empty.
  for (int i : {1, 10, 15, 22, 29}) EXPECT_EQ(t.points[i].in_use, 0u) << i;

  Table empty;
  empty.read("#Boss Info\n$Num Stages: 3\n#End\n");
  for (int i = 0; i < 30; i++) EXPECT_EQ(empty.points[i].in_use, 0u);
}

TEST(BossTable, NamesGiveTheirNumbersOnlyWhenLongEnough) {
  EXPECT_EQ(boss_offense_point_number("Offense 7"), 6);
  EXPECT_EQ(boss_offense_point_number("Offense"), -1);
  EXPECT_EQ(boss_offense_point_number("Offense x"), -1);
  EXPECT_EQ(boss_offense_point_number(""), -1);
}

TEST(BossTable, DamagedTablesAreRefusedWithTheFileNamed) {
  WorldKit kit;
  CriticalErrorTrap trap;
  auto fails = [](const std::function<void()>& f, std::string* message) {
    try {
      f();
    } catch (const CriticalErrorThrown& e) {
      *message = e.what();
      return true;
    }
    return false;
  };
  const std::string point = "$Offense point: \"Offense 1\"\n$Range: 1 2\n$Max angle: 30\n$Variation: kick\n";
  std::string eleven;
  for (int i = 0; i < 11; i++) eleven += point;
  const std::string cases[] = {
      "#Boss Info\n$Num Stages: 3\n$Stage: 0\n" + point + "#End\n",
      "#Boss Info\n$Num Stages: 3\n$Stage: -2\n" + point + "#End\n",
      "#Boss Info\n$Num Stages: 1\n$Stage: 2\n" + point + "#End\n",
      "#Boss Info\n$Num Stages: 3\n$Stage: 1\n" + eleven + "#End\n",
      "#Boss Info\n$Num Stages: 3\n$Stage: 1\n$Offense point: \"Offense 1\"\n$Max angle: 30\n#End\n",
      "#Boss Info\n$Num Stages: 3\n$Stage: 1\n$Offense point: \"Offense 1\"\n$Range: 1 2\n$Max angle: 30\n"
      "$Variation: no such move\n#End\n",
      "#Boss Info\n$Num Stages: 3\n$Stage: 1\n" + point + "+Projectile:\n#End\n",
      // Digits beyond 32 bits wrap to 1 unless they are refused.
      "#Boss Info\n$Num Stages: 3\n$Stage: 4294967297\n" + point + "#End\n",
  };
  for (const std::string& text : cases) {
    Table t;
    const int stages = text.find("$Num Stages: 1") != std::string::npos ? 1 : 3;
    std::string message;
    EXPECT_TRUE(fails([&] { t.read(text, stages); }, &message)) << text;
    EXPECT_NE(message.find("test_boss.tbl"), std::string::npos) << message;
    EXPECT_EQ(t.points[30].number, 12345);  // past the array: untouched
  }
  // A stage out of range is refused at its line, naming the field; one past
  // 32 bits as a number no field can hold.
  Table t;
  std::string message;
  ASSERT_TRUE(fails([&] { t.read("#Boss Info\n$Num Stages: 3\n$Stage: 4\n" + point + "#End\n", 3); }, &message));
  EXPECT_NE(message.find("at line #3\nExpected a number from 1 to 3 for $Stage:"), std::string::npos) << message;
  ASSERT_TRUE(fails([&] { t.read("#Boss Info\n$Num Stages: 3\n$Stage: 4294967297\n" + point + "#End\n", 3); },
                    &message));
  EXPECT_NE(message.find("at line #3\nExpected a number that fits in 32 bits"), std::string::npos) << message;
  EXPECT_EQ(t.points[0].in_use, 0) << "nothing of the refused stage is kept";
}

}  // namespace

// A boss reads its table by file name, as the game does from the boss
// tables' own folder (data/tables/boss); the kit serves it from text, and a
// second table sits beside the first. A table of that name among the other
// tables is not a boss's.
TEST(BossTable, TheKitServesTablesByName) {
  WorldKit kit;
  kit.serve_boss_table("one_boss.tbl",
                       "#Boss Info\n$Num Stages: 1\n$Stage: 1\n"
                       "$Offense point: \"Offense 2\"\n$Range: 1.0 4.5\n$Max angle: 90\n$Variation: kick\n#End\n");
  kit.serve_boss_table("two_boss.tbl", "#Boss Info\n$Num Stages: 1\n#End\n");
  kit.serve_table("three_boss.tbl", "#Boss Info\n$Num Stages: 1\n#End\n");
  BossOffensePoint points[BOSS_POINTS_PER_STAGE] = {};
  boss_read_table("one_boss.tbl", 1, points);
  EXPECT_EQ(points[0].in_use, 1u);
  EXPECT_EQ(points[0].number, 1);
  EXPECT_FLOAT_EQ(points[0].max_range, 4.5f);
  EXPECT_NEAR(points[0].facing, 0.0f, 1e-6);
  BossOffensePoint none[BOSS_POINTS_PER_STAGE] = {};
  boss_read_table("two_boss.tbl", 1, none);
  EXPECT_EQ(none[0].in_use, 0u);
  CriticalErrorTrap trap;
  std::string message;
  try {
    boss_read_table("three_boss.tbl", 1, none);
  } catch (const CriticalErrorThrown& e) {
    message = e.text;
  }
  EXPECT_NE(message.find("Couldn't open three_boss.tbl"), std::string::npos) << message;
}

// A type's own tags face their given direction: its forward axis.
TEST(BossTable, KitTagsFaceTheirDirection) {
  WorldKit kit;
  const int t = kit.type("Golem");
  kit.add_tag(t, "$offense01", vector(0, 1, 1), vector(1, 0, 1));
  living_entity* e = kit.spawn(t, {0, 0, 0});
  const int bone = e->instance->find_bone("$offense01");
  ASSERT_GE(bone, 0);
  const matrix m = e->instance->bone_orientation(bone);
  EXPECT_NEAR(m.forward.x, std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(m.forward.z, std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(m.up.y, 1.0f, 1e-6);
}
