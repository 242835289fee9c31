// The creatures a level's script table sets down, through the game's own
// set-up and its level start: three rats within a pack's reach of the first
// are one group led by it; a fourth far off and a golem of another team
// among them are not in it.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/party_controller.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_runner.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"

namespace {

std::string navpoint(const char* name, float x, float z) {
  return std::string("$Name: \"") + name + "\"\r\n$Position: <" + std::to_string(x) + ", 0.0, " + std::to_string(z) +
         ">\r\n$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n";
}
std::string object(const char* name, const char* at, const char* type, const char* extra = "") {
  return std::string("$Name: \"") + name + "\"\r\n$Start position: \"" + at + "\"\r\n$Character: \"" + type +
         "\"\r\n" + extra;
}

TEST(ScriptPacks, CreaturesALevelSetsDownTogetherFightAsOneGroup) {
  WorldKit kit;
  game_wiring_install_single_player();
  kit.add_arena(80.0f);
  living_entity* hero = hero_create("Ruvizo", 5, true, false, -1);
  ASSERT_NE(hero, nullptr);
  Selected_entity = hero;
  hero->pos = vector(0, 0, -60);
  hero->max_hp_base = hero->hp = 100000.0f;
  hero->set_ai_enabled(false);
  // Rat1 to Rat3 within 8 of Rat1, in a line away from the hero; Rat4 30
  // beyond; the golem (friendly) among them.
  const std::string table = std::string("#Navpoints\r\n$Num navpoints: 6\r\n") + navpoint("$player01", 0, -60) +
                            navpoint("$r1", 0, 0) + navpoint("$r2", 3, 4) + navpoint("$r3", -3, 7) +
                            navpoint("$r4", 0, 40) + navpoint("$g", 1, 2) + "#Objects\r\n" +
                            object("Rat1", "$r1", "Rat", "+Monster\r\n") + object("Rat2", "$r2", "Rat", "+Monster\r\n") +
                            object("Golem1", "$g", "Golem", "+Monster\r\n+Team: \"friendly\"\r\n") + object("Rat3", "$r3", "Rat", "+Monster\r\n") +
                            object("Rat4", "$r4", "Rat", "+Monster\r\n") + "#End\r\n";
  ASSERT_TRUE(level_position_set_level("demo_outdoor", "demo_outdoor"));
  level_script_setup();
  demo_script_table_read_text("demo_outdoor_demoscript.tbl", table.data(), static_cast<int>(table.size()));
  level_start_scripts(false);
  auto rat = [](const char* name) {
    const int c = script_character_find(name);
    return c < 0 ? nullptr : entity_from_handle(script_character_at(c)->entity);
  };
  living_entity* rats[4] = {rat("Rat1"), rat("Rat2"), rat("Rat3"), rat("Rat4")};
  living_entity* golem = rat("Golem1");
  for (living_entity* r : rats) ASSERT_NE(r, nullptr);
  ASSERT_NE(golem, nullptr);
  ASSERT_EQ(rats[0]->type, static_cast<uint32_t>(OBJ_CREATURE));
  ASSERT_GE(rats[0]->ai.group, 0) << "the first heads a pack";
  const party_group& g = PartyController[rats[0]->ai.group];
  EXPECT_EQ(g.member_count, 3);
  EXPECT_EQ(g.leader, rats[0]->handle);
  EXPECT_EQ(rats[1]->ai.group, rats[0]->ai.group);
  EXPECT_EQ(rats[2]->ai.group, rats[0]->ai.group);
  EXPECT_LT(rats[3]->ai.group, 0) << "one alone seeks on its own";
  EXPECT_NE(golem->ai.group, rats[0]->ai.group);

  level_script_exit();
  level_position_set_level("", "");
  script_runner_reset();
  party_free_all();
  Selected_entity = nullptr;
  GameFlags = 0;
}

}  // namespace
