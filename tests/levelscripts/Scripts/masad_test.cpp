// Masad, the tutorial village, and the developer's test level, on the fake
// host.
#include <gtest/gtest.h>

#include "levelscripts/Scripts/story_scripts.h"
#include "tests/support/fake_script_host.h"

// Plays the scripts of L_MASAD and L_TEST on a FakeScriptHost and checks what they ask of the
// game, which the host keeps as text lines in h.log. A test puts flags, distances and deaths into
// the host by hand, drives the script with run_init, run_frame, run_use or run_event, and reads
// the lines back through logged, count and lines. A started cutscene stays open until
// end_cutscenes, so checks before and after that call tell a scene's start from what its end sets
// off. clear_log empties the lines but leaves the flags in place.
TEST(Masad, ANewGamePlaysThePreIntroThenTheIntroOnce) {
  FakeScriptHost h;
  h.run_init(L_MASAD);
  EXPECT_TRUE(h.logged("exit_off worldmap1"));
  EXPECT_TRUE(h.logged("music masad"));
  h.run_frame(L_MASAD);
  h.run_frame(L_MASAD);
  EXPECT_EQ(h.lines("cutscene").size(), 1u);
  EXPECT_TRUE(h.logged("equip (leader) Tunic"));
  // The flag is set before the cutscene starts.
  auto set = std::find(h.log.begin(), h.log.end(), "set_flag 3 masad_intro 1");
  auto cs = std::find(h.log.begin(), h.log.end(), "cutscene Game-Pre-Intro");
  ASSERT_NE(set, h.log.end());
  // Both iterators point into the same log, so the smaller one is the earlier line.
  EXPECT_LT(set, cs);
  h.end_cutscenes();
  EXPECT_EQ(h.lines("cutscene"), (std::vector<std::string>{"cutscene Game-Pre-Intro", "cutscene Game-Intro"}));
  EXPECT_TRUE(h.logged("ai_off CS#"));
  // A save made in Masad comes back with the flag: nothing plays.
  h.clear_log();
  h.run_init(L_MASAD);
  h.run_frame(L_MASAD);
  EXPECT_TRUE(h.lines("cutscene").empty());
}

TEST(Masad, TheBarriersFollowTheCombatLesson) {
  // Without the part2 flag invis-door01 reads false and masad-firedoor2 stays visible; with it
  // both change. The other two doors and masad-firedoor1 come out the same in either case.
  struct Case {
    bool p2;
    bool door1_open;
    bool fire2_hidden;
  } cases[] = {{false, false, false}, {true, true, true}};
  for (const Case& c : cases) {
    FakeScriptHost h;
    h.put(L_MASAD, "masad_intro");
    if (c.p2) h.put(L_MASAD, "masad_basic_combat_tutorial_part2");
    h.run_init(L_MASAD);
    EXPECT_EQ(h.two_stage["invis-door01"], c.door1_open);
    EXPECT_TRUE(h.two_stage["invis-door02"]);
    EXPECT_TRUE(h.two_stage["invis-door03"]);
    EXPECT_TRUE(h.logged("fx_hide masad-firedoor1.vfx"));
    EXPECT_EQ(h.logged("fx_hide masad-firedoor2.vfx"), c.fire2_hidden);
  }
}

TEST(Masad, TheTutorialStepsGatherTalkAndStartTheBarbarian) {
  FakeScriptHost h;
  h.put(L_MASAD, "masad_intro");
  h.run_init(L_MASAD);
  h.char_distance["nath"] = 9.5f;
  h.run_frame(L_MASAD);
  EXPECT_EQ(h.lines("order"), (std::vector<std::string>{"order Khag 15 2", "order Uvala 15 2", "order Nath 15 2"}));
  // No talk while another conversation runs.
  h.near["$nath_trigger"] = 2.0f;
  EXPECT_TRUE(h.waits_for(h.conversation_running, L_MASAD, "talk Nath"));
  h.run_frame(L_MASAD);
  // waits_for returns with the talk already started, so this further frame, with the trigger still
  // at distance 2.0, shows that it is not started again.
  EXPECT_EQ(h.count("talk Nath"), 1);
  // The barbarian waits for the talk and the cut trigger, never in a cutscene.
  h.near["$cuttrig"] = 2.0f;
  EXPECT_TRUE(h.waits_for(h.cutscene_running, L_MASAD, "cutscene Barbarian-Intro"));
  EXPECT_TRUE(h.logged("resume Barbarian Fighter#$npc037"));
  // The boss music waits while the game is paused, then plays once.
  EXPECT_TRUE(h.waits_for(h.paused, L_MASAD, "play_music Boss loop"));
  h.run_frame(L_MASAD);
  EXPECT_EQ(h.count("play_music Boss loop"), 1);
  h.dead.insert("barbarian fighter#$npc037");
  h.run_frame(L_MASAD);
  h.run_frame(L_MASAD);
  EXPECT_EQ(h.count("play_music masad loop"), 1);
}

TEST(Masad, TheWayOutOpensOnlyAfterTheBarbarianAndArrivesAtEntryTwo) {
  FakeScriptHost h;
  h.put(L_MASAD, "masad_intro");
  h.run_init(L_MASAD);
  EXPECT_FALSE(h.run_use(L_MASAD, "worldmap1"));
  EXPECT_TRUE(h.lines("cutscene").empty());
  h.dead.insert("barbarian fighter#$npc037");
  // The use returns false here too: the exit is held back while Nar-Leaving-Masad plays, and the
  // load is logged once the scene ends. The upper-case name means the same exit.
  EXPECT_FALSE(h.run_use(L_MASAD, "WORLDMAP1"));
  EXPECT_TRUE(h.logged("cutscene Nar-Leaving-Masad"));
  EXPECT_TRUE(h.lines("load").empty());
  h.end_cutscenes();
  EXPECT_TRUE(h.logged("load worldmap1 worldmap1 2"));
  h.clear_log();
  h.run_use(L_MASAD, "thalem1aa");
  EXPECT_TRUE(h.lines("cutscene").empty());
}

TEST(Masad, TheSecondVariantHasNoTutorial) {
  FakeScriptHost h;
  h.variant = "MASAD_V2";
  h.run_init(L_MASAD);
  EXPECT_TRUE(h.logged("stage 0"));
  EXPECT_FALSE(h.logged("exit_off worldmap1"));
  for (const char* d : {"invis-door01", "invis-door02", "invis-door03"}) EXPECT_TRUE(h.two_stage[d]) << d;
  for (const char* fx : {"fx_hide masad-firedoor1.vfx", "fx_hide masad-firedoor2.vfx", "fx_hide masad-fire1.vfx"})
    EXPECT_TRUE(h.logged(fx)) << fx;
  h.clear_log();
  // Everything the tutorial waits for is met at once, with both triggers and Nath at distance 0
  // and the barbarian dead, and the frame must still log nothing.
  h.near["$cuttrig"] = h.near["$nath_trigger"] = 0.0f;
  h.char_distance["nath"] = 0.0f;
  h.dead.insert("barbarian fighter#$npc037");
  h.run_frame(L_MASAD);
  EXPECT_TRUE(h.log.empty());
}

TEST(Masad, EventsSetTheTalkFlagAndSendOrders) {
  FakeScriptHost h;
  h.run_event(L_MASAD, "talknath");
  EXPECT_TRUE(h.get(L_MASAD, "masad_talked_to_nath"));
  h.run_event(L_MASAD, "LaekhoCall");
  h.run_event(L_MASAD, "KILLAESIK");
  h.run_event(L_MASAD, "Other");
  EXPECT_EQ(h.lines("order"),
            (std::vector<std::string>{"order Kasdrian Scout#$npc014 15 1", "order Aesik 15 1"}));
}

TEST(TestLevel, ActsOnlyInDeveloperMode) {
  FakeScriptHost h;
  h.wielded.insert("katana");
  h.run_init(L_TEST);
  // The katana is wielded from the start, so the silence here comes from the developer flag alone;
  // the same two calls speak up once it is set.
  h.run_frame(L_TEST);
  EXPECT_TRUE(h.log.empty());
  h.developer = true;
  h.run_init(L_TEST);
  h.run_frame(L_TEST);
  EXPECT_TRUE(h.logged("stage 22"));
  EXPECT_TRUE(h.logged("hero_say Ruvizo 0.5 I'm wielding a katana."));
  EXPECT_FALSE(h.run_use(L_TEST, "worldmap1"));
}
