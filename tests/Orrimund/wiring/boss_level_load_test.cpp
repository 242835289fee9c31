// Boss levels started as the game starts them when a saved game is loaded
// into them (the level's table read, the lists of its held bosses started,
// the save's records laid over them, then the level's start hook told it
// is no arrival), and arrived at again in the same run of the game.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/saved_names.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"
#include "levelscripts/Scripts/story_scripts.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_runner.h"
#include "tests/support/calvek_record.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/script_table_writers.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr float FRAME = 1.0f / 30.0f;

const char Navpoint_orientation[] = "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n";

std::string navpoint(const char* name, float x, float z) {
  return std::string("$Name: \"") + name + "\"\r\n$Position: <" + std::to_string(x) + ", 0.0, " + std::to_string(z) +
         ">\r\n" + Navpoint_orientation;
}

// The jade temple as the demo lays it out: Calvek held until his intro's
// end lets him go, Calvek Oni held until the change's scene sends him to
// his label 1; the riders' trigger far off.
std::string jade_script() {
  std::string s = "#Navpoints\r\n$Num navpoints: 5\r\n";
  s += navpoint("$player01", 0.0f, -12.0f) + navpoint("$calvektrigger", 0.0f, -4.0f) +
       navpoint("$calvek", 0.0f, 4.0f) + navpoint("$calvekoni", 0.0f, 20.0f) + navpoint("$tgtrigger", 0.0f, -60.0f);
  s += "#Objects\r\n"
       "$Name: \"Calvek\"\r\n$Start position: \"$calvek\"\r\n$Character: \"Calvek\"\r\n+Boss\r\n"
       "+Action: \"turn hostile\" 0\r\n+Action: \"wait for go\"\r\n+Action: \"turn hostile\" 1\r\n"
       "$Name: \"Calvek Oni\"\r\n$Start position: \"$calvekoni\"\r\n$Character: \"Calvek Oni\"\r\n+Boss\r\n"
       "+Action: \"turn hostile\" 0\r\n+Action: \"wait for go\"\r\n+Action: \"label\" 1\r\n"
       "+Action: \"turn hostile\" 1\r\n"
       "#End\r\n";
  return s;
}

class BossLevelLoad : public WorldTest {
 protected:
  void SetUp() override {
    game_wiring_install_single_player();
    script_runner_reset();
    // The demo's own declarations, as the game reads them at start-up.
    const std::string events = demo_events_text(game_event_declarations(), demo_quests());
    demo_events_load_text("demo_events.tbl", events.c_str(), static_cast<int>(events.size()));
    savegame_layout();
    hero = hero_create("Ruvizo", 5, true, false, -1);
    ASSERT_NE(hero, nullptr);
    Selected_entity = hero;
    hero->max_hp_base = hero->hp = 100000.0f;
    hero->set_ai_enabled(false);
  }
  void TearDown() override {
    level_script_exit();
    level_position_set_level("", "");
    boss_set_level_name("");
    script_runner_reset();
    party_free_all();
    savegame_layout();
    GameFlags = 0;
  }
  living_entity* character(const char* name) {
    const int c = script_character_find(name);
    return c < 0 ? nullptr : entity_from_handle(script_character_at(c)->entity);
  }
  // Where his list stands: its step, or -1 once it has run out.
  int list_step(const char* name) { return script_character_at(script_character_find(name))->current; }
  void frame() {
    kit.advance(FRAME);
    level_script_frame();
    ai_frame(FRAME);
    combat_entities_frame();
  }
  WorldKit kit;
  living_entity* hero = nullptr;
};

}  // namespace

// A game saved in Calvek's fight: before his change Calvek fights again,
// after it Calvek Oni does and the fallen Calvek stays out of sight. Each
// list walks on through its wait for go (Calvek Oni's to his label 1, where
// the change's scene had sent him), and the boss keeps the type his record
// gave him and turns on the hero.
TEST_F(BossLevelLoad, AGameSavedInCalveksFightTakesItUpWithTheFormThatFought) {
  const struct {
    bool changed;
    const char* fights;
    int past;  // the list's first step past its wait
  } cases[] = {{false, "Calvek", 2}, {true, "Calvek Oni", 3}};
  kit.add_type(calvek_record(2000));
  kit.add_type(table_demo_creature("Calvek Oni", true));
  BossPointRecord strike;
  strike.name = "Offense 1";
  kit.serve_boss_table("calvek_oni_boss.tbl", boss_table_text(1, {strike, strike, strike, strike, strike}));
  const std::string script = jade_script();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fights);
    savegame_layout();
    level_flag_set(L_JADETEMPLE, "calvek_intro", true);
    level_flag_set(L_JADETEMPLE, "calvek_xform", c.changed);
    ASSERT_TRUE(level_position_set_level("jadetemple", ""));
    level_script_setup();
    demo_script_table_read_text("jadetemple_demoscript.tbl", script.c_str(), static_cast<int>(script.size()));
    living_entity* boss = character(c.fights);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->type, static_cast<uint32_t>(OBJ_NEUTRAL)) << "his list's first step";
    // The save's records: he was a boss in his fight, and a changed Calvek
    // lies dead.
    boss->type = OBJ_BOSS;
    if (c.changed) {
      living_entity* calvek = character("Calvek");
      calvek->hp = 0.0f;
      calvek->state |= ES_DEAD;
    }
    level_start_scripts(false);
    // The party still beyond his sight: his list walks on (a fight keeps
    // a list from stepping), and nothing makes him neutral again.
    hero->pos = boss->pos + vector(0, 0, -200.0f);
    for (int i = 0; i < 30; i++) {
      frame();
      ASSERT_EQ(boss->type, static_cast<uint32_t>(OBJ_BOSS)) << "frame " << i;
    }
    const int step = list_step(c.fights);
    EXPECT_TRUE(step < 0 || step >= c.past) << "his list stands at step " << step;
    hero->pos = boss->pos + vector(0, 0, -6.0f);
    bool fought = false;
    for (int i = 0; i < 30 * 10 && !fought; i++) {
      frame();
      ASSERT_EQ(boss->type, static_cast<uint32_t>(OBJ_BOSS)) << "frame " << i;
      fought = boss->ai.state == AI_STATE_COMBAT;
    }
    EXPECT_TRUE(fought) << boss->ai.state;
    if (c.changed) {
      EXPECT_FALSE(character("Calvek")->flags & OF_ACTIVE) << "the fallen Calvek shows again";
    }
    level_script_exit();
    script_runner_reset();
    living_entities_reset();
  }
}

// A game that goes back to the ending's temple in the same run (the party
// fell in the final fight and an earlier save was loaded; no save can be
// made in the temple once its intro has played) meets its intro again, and
// its end lets the first form go as the first time.
TEST_F(BossLevelLoad, TheEndingsTempleStartedAgainInTheSameRunPlaysItsIntroAgain) {
  ASSERT_TRUE(level_position_set_level("TempleInt2", ""));
  for (int start = 0; start < 2; start++) {
    SCOPED_TRACE(start == 0 ? "first start" : "started again");
    savegame_layout();  // the earlier save's image: nothing of the temple yet
    level_script_setup();
    level_start_scripts(true);
    ASSERT_FALSE(level_flag_get(L_TEMPLE_INT2, "mach_intro"));
    // No cutscene can play here: each scene's end follows at once.
    level_script_frame();
    EXPECT_TRUE(level_flag_get(L_TEMPLE_INT2, "mach_intro")) << "the intro played";
    EXPECT_EQ(savegame_allowed_check(), SAVE_NOT_HERE);
    level_script_exit();
  }
}
