// The team and level the editor gives a creature: the team decides whether
// it fights, a level rescales it from its type (values computed here from
// the type's own numbers), a level of 0 follows the party leader and drops
// "+Level:" from the saved table, and a type of base level 0 is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/experience.h"
#include "levelscripts/editor/editor_objects.h"
#include "levelscripts/editor/editor_tables.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_runner.h"
#include "tests/support/world_kit.h"

namespace {

// Each test reads a table with one creature, Ann, changes her through the editor's calls, and then
// checks her fields or the text of her saved block. SetUp empties the creature, script and
// navpoint tables before reading, and TearDown empties them again, because they are shared by the
// whole process. Some tests also edit the global "Rat" type in place, so the fixture holds a copy
// of it to put back.
class EditorObjects : public WorldTest {
 protected:
  void SetUp() override {
    living_entities_reset();
    script_runner_reset();
    navpoints_reset(false);
    level_position_set_level("demo_outdoor", "demo_outdoor");
    const std::string t =
        "#Navpoints\r\n$Name: \"a\"\r\n$Position: <0, 0, 0>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
        "#Objects\r\n$Name: \"Ann\"\r\n$Start position: \"a\"\r\n$Character: \"Rat\"\r\n+Monster\r\n"
        "+Level:\t4\r\n#End\r\n";
    demo_script_table_read_text("t_demoscript.tbl", t.c_str(), static_cast<int>(t.size()));
    ann = entity_find_by_name("Ann");
    ASSERT_NE(ann, nullptr);
    rat = Character_infos[charinfo_lookup("Rat")];
  }
  void TearDown() override {
    Character_infos[charinfo_lookup("Rat")] = rat;  // the type as the kit made it
    living_entities_reset();
    script_runner_reset();
    navpoints_reset(false);
  }
  std::string block() {
    std::string out;
    editor_character_block(out, ann, true);
    return out;
  }
  living_entity* ann = nullptr;
  Character_info rat;
  std::string message;
};

TEST_F(EditorObjects, TheTeamDecidesWhetherItFights) {
  const struct {
    int team, type;
  } cases[] = {{0, OBJ_NEUTRAL}, {1, OBJ_NEUTRAL}, {2, OBJ_CREATURE}, {3, OBJ_CREATURE}};
  for (const auto& c : cases) {
    // The cases run on the same creature in turn, so the step from team 1 to 2 must also change
    // her type from neutral to creature.
    editor_set_team(ann, c.team);
    EXPECT_EQ(ann->team, c.team);
    EXPECT_EQ(ann->type, c.type) << c.team;
  }
}

TEST_F(EditorObjects, ALevelRescalesFromTheType) {
  Character_info& ci = Character_infos[charinfo_lookup("Rat")];
  ci.level = 2;
  ci.max_hit_points = ci.hit_points = 7;
  ci.max_ability_points = ci.ability_points = 3;
  ci.skills[0] = 40;
  ci.skills[2] = 9;
  ci.skills[3] = 70;
  // Slot 2 must keep what Ann already has: neither the type's 9 nor 9 scaled by 2.5 may replace
  // it.
  const uint8_t third_before = ann->stats[2];
  ASSERT_TRUE(editor_set_level(ann, 5, nullptr, &message));
  // factor 5 / 2 = 2.5: 7 * 2.5 + 0.5 = 18; 3 * 2.5 + 0.5 = 8; skills 100 at most.
  EXPECT_EQ(ann->level, 5);
  EXPECT_EQ(ann->experience, xp_for_level(5));
  EXPECT_FLOAT_EQ(ann->max_hp_base, 18.0f);
  EXPECT_FLOAT_EQ(ann->hp, 18.0f);
  EXPECT_EQ(ann->max_ap_base, 8);
  EXPECT_EQ(ann->stats[0], 100);  // 40 * 2.5
  EXPECT_EQ(ann->stats[3], 100);  // 70 * 2.5, limited
  EXPECT_EQ(ann->stats[2], third_before);
  EXPECT_NE(block().find("+Level:\t5\r\n"), std::string::npos) << block();

  // Both older figures would give 60 here: Ann's 100 * 3 / 5, and the type's former 40 * 1.5. Only
  // the type's present 30 * 1.5 gives 45, so each call must start from the type anew.
  ci.skills[0] = 30;
  ASSERT_TRUE(editor_set_level(ann, 3, nullptr, &message));
  EXPECT_FLOAT_EQ(ann->max_hp_base, std::trunc(7 * 1.5f + 0.5f));  // 11
  EXPECT_EQ(ann->stats[0], 45);
}

TEST_F(EditorObjects, LevelZeroFollowsTheLeaderAndDropsItsLine) {
  living_entity* leader = kit.spawn(kit.type("Rat"), {5, 0, 5});
  leader->level = 7;
  // Set by hand instead of through xp_for_level, since Ann must end with the leader's own figure.
  leader->experience = 12345;
  ASSERT_TRUE(editor_set_level(ann, 0, leader, &message));
  EXPECT_EQ(ann->level, 7);
  EXPECT_EQ(ann->experience, 12345u);
  EXPECT_EQ(block().find("+Level:"), std::string::npos) << block();
}

TEST_F(EditorObjects, ATypeOfBaseLevelZeroIsNotRescaled) {
  Character_info& ci = Character_infos[charinfo_lookup("Rat")];
  // The base level is the divisor of the scaling factor, so 6 / 0 has to be refused.
  ci.level = 0;
  const float hp = ann->max_hp_base;
  const uint8_t skill = ann->stats[0];
  EXPECT_FALSE(editor_set_level(ann, 6, nullptr, &message));
  EXPECT_EQ(message, "Unable to rescale creature -- its character type has a base level of 0.");
  EXPECT_FLOAT_EQ(ann->max_hp_base, hp);
  EXPECT_EQ(ann->stats[0], skill);
  // The refusal covers the rescaling alone: the call returns false, yet the new level stays.
  EXPECT_EQ(ann->level, 6);
}

}  // namespace
