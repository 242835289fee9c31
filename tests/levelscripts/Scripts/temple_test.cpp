// The temple of Zhorek, the ending and Ikaemos, on the fake host.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "levelscripts/Scripts/story_scripts.h"
#include "tests/support/fake_script_host.h"

// Plays the scripts of the temple, Ikaemos and several boss levels on a FakeScriptHost, and checks
// the lines they log and the flags they leave. Deaths, boss stages, items, distances and the clock
// are set by hand, and the next run_frame lets the script notice them. A boss fight advances in a
// fixed rhythm: a frame sees a death and starts a cutscene, and the end of that scene starts the
// next part. Since end_cutscenes also plays out scenes that follow one another, checks that must
// fall between a scene's start and its end come before that call.
TEST(TempleInt2, MachivalsFormsFallInOrderAndTheFirstEndingRequestsTheScreensState) {
  FakeScriptHost h;
  h.party = {"ruvizo", "zazuru", "rivud", "rivadara"};
  h.run_init(L_TEMPLE_INT2);
  EXPECT_TRUE(h.logged("exit_off thalem3a"));
  h.run_frame(L_TEMPLE_INT2);
  // One call runs the whole chain from Nar-TempleAct4 into Machival-intro; the door and the music
  // are checked after it.
  h.end_cutscenes();
  EXPECT_TRUE(h.logged("open T-CRoom-L0WoodDoor02"));
  EXPECT_TRUE(h.logged("play_music Machival loop"));
  h.run_frame(L_TEMPLE_INT2);
  EXPECT_TRUE(h.logged("resurrect Black Knight"));
  // The deaths are fed in the order in which the forms appear. The second frame for each form
  // would log a repeated cutscene if a death were handled twice; two opening scenes and one for
  // each death make the five lines expected below.
  for (const char* form : {"evil zhorek", "evil ruvizo", "machival"}) {
    h.dead.insert(form);
    h.run_frame(L_TEMPLE_INT2);
    h.run_frame(L_TEMPLE_INT2);
    h.end_cutscenes();
  }
  EXPECT_EQ(h.lines("cutscene"),
            (std::vector<std::string>{"cutscene Nar-TempleAct4", "cutscene Machival-intro", "cutscene Machival-Trans1",
                                      "cutscene Machival-Trans2", "cutscene Machival-Death"}));
  EXPECT_TRUE(h.logged("boss_transform"));
  EXPECT_TRUE(h.logged("hide Black Knight#6"));
  EXPECT_FALSE(h.party_has("Rivud"));
  EXPECT_EQ(h.count("play_music Questions"), 1);
  // The knights stay down once Machival has fallen.
  h.clear_log();
  h.run_frame(L_TEMPLE_INT2);
  EXPECT_FALSE(h.logged("resurrect Black Knight"));
  EXPECT_FALSE(h.logged("play_music Questions"));
  // Coming within 4.0 of $end2trig brings Rivud back into the party before the End1 scenes have
  // finished, as the check ahead of end_cutscenes shows.
  h.near["$end2trig"] = 4.0f;
  h.run_frame(L_TEMPLE_INT2);
  EXPECT_TRUE(h.party_has("Rivud"));
  h.end_cutscenes();
  EXPECT_EQ(h.lines("cutscene"), (std::vector<std::string>{"cutscene End1-EnterForge", "cutscene End1-Montage"}));
  EXPECT_TRUE(h.logged("state 9"));
}

// Ruvizo, the one hero left once the three have gone, is raised if he fell
// in the fight; standing, he is left as he is.
TEST(TempleInt2, RuvizoFallenAtMachivalsFallRisesToGoOn) {
  for (const bool fallen : {true, false}) {
    SCOPED_TRACE(fallen ? "fallen" : "standing");
    FakeScriptHost h;
    h.party = {"ruvizo", "zazuru", "rivud", "rivadara"};
    h.run_init(L_TEMPLE_INT2);
    h.run_frame(L_TEMPLE_INT2);
    h.end_cutscenes();
    // Machival is left out of this loop so that Ruvizo can be marked dead just before the frame
    // that notices Machival's death.
    for (const char* form : {"evil zhorek", "evil ruvizo"}) {
      h.dead.insert(form);
      h.run_frame(L_TEMPLE_INT2);
      h.run_frame(L_TEMPLE_INT2);
      h.end_cutscenes();
    }
    if (fallen) h.dead.insert("ruvizo");
    h.dead.insert("machival");
    h.run_frame(L_TEMPLE_INT2);
    EXPECT_FALSE(h.logged("select_first")) << "not before the death scene has played";
    h.end_cutscenes();
    EXPECT_EQ(h.party, (std::set<std::string>{"ruvizo"}));
    // One check serves both passes: select_first must be logged when Ruvizo had fallen and must be
    // absent when he was standing.
    EXPECT_EQ(h.logged("select_first"), fallen);
  }
}

TEST(TempleInt2, LeavingBeforeMachivalFallsIsRefusedAfterItPlaysTheSecondEnding) {
  FakeScriptHost h;
  h.run_init(L_TEMPLE_INT2);
  EXPECT_FALSE(h.run_use(L_TEMPLE_INT2, "thalem3a"));
  EXPECT_TRUE(h.logged("hero_say Ruvizo 5 We're not leaving until we've captured Machival!"));
  EXPECT_TRUE(h.lines("cutscene End2").empty());
  // Setting mach_killed by hand takes the place of the whole fight; with it the same exit, here in
  // upper case, starts the End2 scenes.
  h.put(L_TEMPLE_INT2, "mach_killed");
  h.run_use(L_TEMPLE_INT2, "THALEM3A");
  h.end_cutscenes();
  EXPECT_EQ(h.lines("cutscene End2"),
            (std::vector<std::string>{"cutscene End2-LeaveTemple", "cutscene End2-Montage"}));
  EXPECT_TRUE(h.logged("state 9"));
}

TEST(TempleInt, TheTigerRiderEndsTheSecondActAndHandsOverToTheNextHero) {
  FakeScriptHost h;
  h.party = {"ruvizo", "rivud"};
  h.variant = "templeint_v2";
  h.run_init(L_TEMPLE_INT);
  EXPECT_TRUE(h.logged("stage 8"));
  EXPECT_TRUE(h.logged("party_remove Zazuru"));
  h.near["$tigertrigger"] = 4.0f;
  h.run_frame(L_TEMPLE_INT);
  h.end_cutscenes();
  h.run_frame(L_TEMPLE_INT);
  EXPECT_TRUE(h.logged("play_music Boss loop"));
  EXPECT_TRUE(h.logged("boss_start Tiger Rider")) << "the intro's end sets him riding";
  // Puts the rider at stage 1 by hand. The next frame starts Tiger-Dismount, and boss_stage_done
  // follows when that scene ends, not in the frame that saw the change.
  h.boss_stages["tiger rider"] = 1;
  h.run_frame(L_TEMPLE_INT);
  EXPECT_FALSE(h.logged("boss_stage_done Tiger Rider 1")) << "he keeps his horse until the dismount is shown";
  h.end_cutscenes();
  EXPECT_EQ(h.count("boss_stage_done Tiger Rider 1"), 1);
  h.run_frame(L_TEMPLE_INT);
  EXPECT_EQ(h.count("cutscene Tiger-Dismount"), 1);
  h.dead.insert("tiger rider");
  h.run_frame(L_TEMPLE_INT);
  h.run_frame(L_TEMPLE_INT);
  // One call runs Tiger-Escape and then Act2-Outro. After it Ruvizo has left the party, rivud
  // remains to carry on, and eleh is loaded.
  h.end_cutscenes();
  EXPECT_EQ(h.lines("cutscene"), (std::vector<std::string>{"cutscene Tiger-Intro", "cutscene Tiger-Dismount",
                                                            "cutscene Tiger-Escape", "cutscene Act2-Outro"}));
  EXPECT_TRUE(h.logged("strip Ruvizo keep Short Sword"));
  EXPECT_TRUE(h.logged("party_remove Ruvizo"));
  EXPECT_TRUE(h.logged("load eleh eleh -1"));
  EXPECT_TRUE(h.get(L_TEMPLE_INT, "act2_done"));
  EXPECT_TRUE(h.logged("kill Tiger Rider")) << "escaped, he is a beaten boss";
}

TEST(TempleInt, WithNobodyToTakeOverTheActDoesNotEndIntoAnEmptyParty) {
  FakeScriptHost h;
  h.party = {"ruvizo"};
  h.variant = "templeint_v2";
  // Both flags are set so that the frame goes straight to the rider's death, past the intro and
  // the dismount.
  h.put(L_TEMPLE_INT, "tiger_intro_played");
  h.put(L_TEMPLE_INT, "tiger_dismount_played");
  h.dead.insert("tiger rider");
  h.run_frame(L_TEMPLE_INT);
  h.end_cutscenes();
  EXPECT_TRUE(h.logged("debug No character!"));
  EXPECT_TRUE(h.party_has("Ruvizo"));
  EXPECT_TRUE(h.lines("load").empty());
}

TEST(TempleInt, WindowsAndMosaicsPlayTheirMythsThenTheHierophantTalks) {
  FakeScriptHost h;
  h.run_init(L_TEMPLE_INT);
  h.run_event(L_TEMPLE_INT, "MosaicCutscene3");
  // The mosaic was used, but another scene is running. The request must be kept over the blocked
  // frame and played by the first free one, not dropped.
  h.cutscene_running = true;
  h.run_frame(L_TEMPLE_INT);
  EXPECT_TRUE(h.lines("cutscene").empty());
  h.cutscene_running = false;
  h.run_frame(L_TEMPLE_INT);
  h.end_cutscenes();
  EXPECT_TRUE(h.logged("cutscene ZhorekMyth2c"));
  EXPECT_TRUE(h.logged("talk Hierophant"));
  EXPECT_FALSE(h.run_use(L_TEMPLE_INT, "thalem1c"));
  EXPECT_TRUE(h.logged("hero_say Ruvizo 5 We're supposed to wait for Tessam."));
}

TEST(IkaemosTopInt, DaggerSlotsOpenTheDoorAndTheRingDecidesThePriestKing) {
  FakeScriptHost h;
  h.run_init(L_IKAEMOS_TOP_INT);
  for (int i = 1; i <= 4; i++)
    EXPECT_TRUE(h.run_use(L_IKAEMOS_TOP_INT, ("Puzzle-Slot0" + std::to_string(i)).c_str()));
  // Slot 2 is used a second time. The remark is counted once, so none of the first four uses gave
  // it.
  EXPECT_TRUE(h.run_use(L_IKAEMOS_TOP_INT, "Puzzle-Slot02"));
  EXPECT_EQ(h.count("hero_say Ruvizo 5 We've unlocked it already."), 1);
  EXPECT_TRUE(h.get(L_IKAEMOS_TOP_INT, "ikaemos_slot2"));
  EXPECT_TRUE(h.run_use(L_IKAEMOS_TOP_INT, "Box01"));
  EXPECT_FALSE(h.run_use(L_IKAEMOS_TOP_INT, "ikaemosext"));
  EXPECT_TRUE(h.logged("hero_say Ruvizo 5 I need to get the ring of stone!"));
  h.run_frame(L_IKAEMOS_TOP_INT);
  EXPECT_TRUE(h.logged("open Door02-01"));
  h.near["$ipktrigger"] = 2.0f;
  h.run_frame(L_IKAEMOS_TOP_INT);
  h.end_cutscenes();
  EXPECT_TRUE(h.logged("exit_off ikaemosext"));
  h.dead.insert("ikaemos priest king");
  h.run_frame(L_IKAEMOS_TOP_INT);
  // The priest king's death is not enough: the flag and the exit wait until a frame finds the ring
  // among the items.
  EXPECT_FALSE(h.get(L_IKAEMOS_TOP_INT, "got_ring_of_stone"));
  EXPECT_FALSE(h.logged("exit_on ikaemosext"));
  h.items["ring of stone"] = 1;
  h.run_frame(L_IKAEMOS_TOP_INT);
  EXPECT_TRUE(h.get(L_IKAEMOS_TOP_INT, "got_ring_of_stone"));
  EXPECT_TRUE(h.logged("exit_on ikaemosext"));
  EXPECT_TRUE(h.logged("text Ruvizo acquired Summon Golem!"));
}

// Titus is resumed and starts his fight when his intro ends.
TEST(IkaemosBottomInt2, TheEndOfTitussIntroStartsHisFight) {
  FakeScriptHost h;
  h.run_init(L_IKAEMOS_BOTTOM_INT2);
  h.run_frame(L_IKAEMOS_BOTTOM_INT2);
  EXPECT_TRUE(h.logged("cutscene Titus-Intro"));
  EXPECT_FALSE(h.logged("boss_start Titus"));
  h.end_cutscenes();
  EXPECT_EQ(h.count("boss_start Titus"), 1);
}

TEST(IkaemosBottomInt2, TitusIsImmuneUntilTheRingAndZazuruRepeatsHerLine) {
  FakeScriptHost h;
  h.run_init(L_IKAEMOS_BOTTOM_INT2);
  h.run_frame(L_IKAEMOS_BOTTOM_INT2);
  h.end_cutscenes();  // timer 30000 from now
  // The clock is moved to one millisecond short of the limit and then onto it: silence at 29999,
  // the first line at 30000. The second follows 25000 after that, so two lines have been spoken at
  // 55000.
  h.now += 29999;
  h.run_frame(L_IKAEMOS_BOTTOM_INT2);
  EXPECT_EQ(h.lines("hero_say").size(), 0u);
  h.now += 1;
  h.run_frame(L_IKAEMOS_BOTTOM_INT2);
  h.now += 24999;
  h.run_frame(L_IKAEMOS_BOTTOM_INT2);
  h.now += 1;
  h.run_frame(L_IKAEMOS_BOTTOM_INT2);
  EXPECT_EQ(h.count("hero_say Zazuru 5 He's immune to our attacks!"), 2);
  h.dead.insert("titus");
  h.items["ring of stone"] = 1;
  h.run_frame(L_IKAEMOS_BOTTOM_INT2);
  EXPECT_TRUE(h.get(L_IKAEMOS_BOTTOM_INT2, "trapped_titus"));
  EXPECT_TRUE(h.logged("cutscene Titus-Death"));
  // The log is emptied so that the hide below can come from the second init alone, which finds
  // trapped_titus set.
  h.clear_log();
  h.run_init(L_IKAEMOS_BOTTOM_INT2);
  EXPECT_TRUE(h.logged("hide Titus"));
}

TEST(Ikaemos, OutsideIntrosPlayOnce) {
  FakeScriptHost h;
  // Both rows share one host and get two frames each; a repeated intro would show up as a third
  // line.
  for (int row : {L_IKAEMOS_EXT, L_IKAEMOS_EXT2}) {
    h.run_init(row);
    h.run_frame(row);
    h.run_frame(row);
  }
  EXPECT_EQ(h.lines("cutscene"), (std::vector<std::string>{"cutscene Nar-Ikaemos", "cutscene Nar-IkaemosAct4"}));
}

// Each form's fight is started by the end of the cutscene before it, and
// the transformation step comes before Dark Ruvizo's last cutscene.
TEST(TempleInt2, EachFormIsStartedAtTheEndOfTheCutsceneBeforeIt) {
  FakeScriptHost h;
  h.run_init(L_TEMPLE_INT2);
  h.run_frame(L_TEMPLE_INT2);
  // Gives the position of the first matching line, or -1 when there is none, so that the order of
  // two lines can be compared as numbers.
  auto at = [&](const std::string& line) {
    for (size_t i = 0; i < h.log.size(); i++)
      if (h.log[i] == line) return static_cast<int>(i);
    return -1;
  };
  h.end_cutscenes();
  EXPECT_LT(at("cutscene Machival-intro"), at("boss_start Evil Zhorek"));
  EXPECT_FALSE(h.logged("boss_start Evil Ruvizo"));
  EXPECT_FALSE(h.logged("boss_start Machival"));
  h.dead.insert("evil zhorek");
  h.run_frame(L_TEMPLE_INT2);
  EXPECT_FALSE(h.logged("boss_start Evil Ruvizo")) << "it waits for the cutscene's end";
  h.end_cutscenes();
  EXPECT_EQ(h.count("boss_start Evil Ruvizo"), 1);
  h.dead.insert("evil ruvizo");
  h.run_frame(L_TEMPLE_INT2);
  // The test has to stop here when boss_transform is missing: its position would be -1, which is
  // less than any index, and the comparison below would pass.
  ASSERT_GE(at("boss_transform"), 0);
  EXPECT_LT(at("boss_transform"), at("cutscene Machival-Trans2"));
  EXPECT_FALSE(h.logged("boss_start Machival"));
  h.end_cutscenes();
  EXPECT_EQ(h.count("boss_start Machival"), 1);
  EXPECT_EQ(h.count("boss_start Evil Zhorek"), 1);
}

// A saved game made after a boss's intro: the level takes up his fight
// without his intro (his list walks on through its wait, his module's
// fight begins); a party arriving anew meets him with his intro, as before.
TEST(BossLevels, ASaveAfterTheIntroTakesUpTheFightAndAnArrivalMeetsTheBossAnew) {
  struct Case {
    int level;
    const char* variant;
    const char* intro_flag;
    const char* boss;
    const char* intro;
    bool starts;  // his module has a fight to begin
  };
  // The first two rows must stay Titus and Deviziv, because the arrival loop at the end picks
  // cases[0] and cases[1] by position.
  const Case cases[] = {
      {L_IKAEMOS_BOTTOM_INT2, "", "titus_intro", "Titus", "Titus-Intro", true},
      {L_ODRIN_EXT02, "OdrinExt02_v2", "deviziv_intro", "Deviziv", "Deviziv-Intro", false},
      {L_KHOSANI_LAB, "", "salstart", "Giant Salamanka", "GiantSalamanka-Intro", true},
      {L_RAND_HILLS01, "rand-hills01_v2", "phoenix_intro_played", "Phoenix Rider", "PHNX-Intro", true},
      {L_RAND_FORESTNITE1, "rand-forestnite1_v2", "ghost_intro_played", "Ghost Rider", "Ghost-Intro", true},
      {L_TEMPLE_INT, "templeint_v2", "tiger_intro_played", "Tiger Rider", "Tiger-Intro", true},
      {L_SHENWU, "", "phoenix_serpent", "Dadevoz Ivido#1", "SERP-PHNX-Intro", false},
      {L_JADETEMPLE, "", "tg_intro", "Ghost Rider", "Tiger-Ghost-Intro", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boss);
    FakeScriptHost h;
    h.variant = c.variant;
    h.put(c.level, c.intro_flag);
    // Tells the script that the party was loaded into the level and did not walk in. The arrival
    // loop below leaves this field at its initial value and gets the intros.
    h.arriving = false;
    h.run_init(c.level);
    h.run_frame(c.level);
    EXPECT_FALSE(h.logged("cutscene " + std::string(c.intro))) << "no intro again";
    EXPECT_TRUE(h.logged("order " + std::string(c.boss) + " 0 0"));
    EXPECT_FALSE(h.logged("resume " + std::string(c.boss))) << "a resume starts his list over";
    EXPECT_EQ(h.logged("boss_start " + std::string(c.boss)), c.starts);
    EXPECT_FALSE(h.logged("hide " + std::string(c.boss)));
    EXPECT_TRUE(h.get(c.level, c.intro_flag));
  }
  // Arriving, Titus and Deviziv meet the party with their intros again.
  for (const Case& c : {cases[0], cases[1]}) {
    FakeScriptHost h;
    h.variant = c.variant;
    h.put(c.level, c.intro_flag);
    h.run_init(c.level);
    // Set for both cases, though it matters to Deviziv, whose intro plays at 15.0; the Titus-Intro
    // test above needs no distance at all.
    h.char_distance["deviziv"] = 15.0f;
    h.run_frame(c.level);
    EXPECT_EQ(h.lines("cutscene"), (std::vector<std::string>{"cutscene " + std::string(c.intro)})) << c.boss;
    EXPECT_FALSE(h.logged("order " + std::string(c.boss) + " 0 0"));
  }
}
