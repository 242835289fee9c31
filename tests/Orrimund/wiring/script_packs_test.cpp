// The creatures a level's script table sets down, through the game's own
// set-up and its level start: three rats within a pack's reach of the first
// are one group led by it, a fourth far off is not in it, and a hero whom
// only the first of the pack can see has the whole pack sent at him.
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
  // Rat1 to Rat3 within 8 of Rat1, away from the hero; Rat4 30 beyond.
  const std::string table = std::string("#Navpoints\r\n$Num navpoints: 5\r\n") + navpoint("$player01", 0, -60) +
                            navpoint("$r1", 0, 0) + navpoint("$r2", 3, 4) + navpoint("$r3", -3, 7) +
                            navpoint("$r4", 0, 40) + "#Objects\r\n" +
                            object("Rat1", "$r1", "Rat", "+Monster\r\n") + object("Rat2", "$r2", "Rat", "+Monster\r\n") +
                            object("Rat3", "$r3", "Rat", "+Monster\r\n") +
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
  for (living_entity* r : rats) ASSERT_NE(r, nullptr);
  ASSERT_EQ(rats[0]->type, static_cast<uint32_t>(OBJ_CREATURE));
  ASSERT_GE(rats[0]->ai.group, 0) << "the first heads a pack";
  const party_group& g = PartyController[rats[0]->ai.group];
  EXPECT_EQ(g.member_count, 3);
  EXPECT_EQ(g.leader, rats[0]->handle);
  EXPECT_EQ(rats[1]->ai.group, rats[0]->ai.group);
  EXPECT_EQ(rats[2]->ai.group, rats[0]->ai.group);
  EXPECT_LT(rats[3]->ai.group, 0) << "one alone seeks on its own";

  // The hero comes within the rats' 20 of sight of Rat1 but beyond it of
  // Rat3 (26 away): the group sends Rat3 at him too, and Rat4, alone and
  // 59 away, knows nothing of him.
  hero->pos = vector(0, 0, -19);
  auto on_him = [&](const living_entity* r) {
    return r->ai.target == hero->handle || r->combat.target == hero->handle;
  };
  bool sent = false;
  for (int f = 0; f < 30 && !sent; f++) {
    kit.advance(1.0f / 30.0f);
    level_script_frame();
    ai_frame(1.0f / 30.0f);
    combat_entities_frame();
    sent = on_him(rats[2]);
  }
  EXPECT_TRUE(sent) << "Rat3 sent by its group, " << g.target_count << " targets";
  EXPECT_FALSE(on_him(rats[3]));

  level_script_exit();
  level_position_set_level("", "");
  script_runner_reset();
  party_free_all();
  Selected_entity = nullptr;
  GameFlags = 0;
}

}  // namespace
