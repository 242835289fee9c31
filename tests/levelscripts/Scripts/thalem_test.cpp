// The city of Thalem, on the fake host.
#include <gtest/gtest.h>

#include "levelscripts/Scripts/story_scripts.h"
#include "levelscripts/Scripts/thalem.h"
#include "tests/support/fake_script_host.h"

// Checks the scripts of Thalem's streets, palace and sewers, mostly by driving them on a
// FakeScriptHost and reading the lines they log. Stage, variant, flags, items and distances are
// the input, and a test sets them before the call that should react to them. Time stands still
// unless a test adds to h.now, so a delay is checked by moving the clock and then running a frame
// in which the script can notice it. Where a table of cases is played on the host, each row gets a
// new one, so no flag or log line carries over.
TEST(Sneak, TheRewardFallsFiftyAnAttemptDownToTheBaseAndNeverBelow) {
  // The reward is 700 less 50 an attempt with a floor of 500, or with the suit 400 less 50 an
  // attempt with a floor of 200. Four attempts without it give 700 - 200 = 500; a fifth would give
  // 450 and is held at 500. Fifteen with it would give 400 - 750 = -350 and are held at 200.
  struct Case {
    bool suit;
    int attempts;
    int xp;
  } cases[] = {{false, 0, 700}, {false, 1, 650}, {false, 4, 500}, {false, 5, 500}, {false, 40, 500},
               {true, 0, 400},  {true, 3, 250},  {true, 15, 200}};
  for (const Case& c : cases) EXPECT_EQ(sneak_reward(c.suit, c.attempts), c.xp) << c.suit << " " << c.attempts;
  FakeScriptHost h;
  h.ints["24 lpalaceint_int_sneak_attempts"] = 15;
  h.put(L_LPALACE_INT, "got_suit");
  h.run_event(L_LPALACE_INT, "StartCutscene");
  EXPECT_TRUE(h.logged("hero_xp Rivud 200"));
  EXPECT_TRUE(h.logged("text <Rivud gained xp 200>"));
  EXPECT_TRUE(h.get(L_LPALACE_INT, "lpalaceint_tessam_found"));
}

TEST(Sneak, ACaughtRivudFadesOutReturnsToHerStartAndCountsTheAttempt) {
  FakeScriptHost h;
  h.stage = 1;
  h.run_init(L_LPALACE_INT);
  EXPECT_TRUE(h.logged("party_remove Ruvizo"));
  h.clear_log();
  // The guard is put at distance 6.0 and also marked as seeing her. Neither is cleared afterwards,
  // so she is caught again once she is back, which the loop below relies on.
  h.char_distance["palace guard#3a"] = 6.0f;
  h.seeing.insert("palace guard#3a");
  h.run_frame(L_LPALACE_INT);
  EXPECT_TRUE(h.logged("say Palace Guard#3a 3 You there! Halt! You have no business here!"));
  EXPECT_TRUE(h.logged("input_lock"));
  // 2000 ms later the picture fades out over 1000 ms; then she is back.
  h.now += 1999;
  h.run_frame(L_LPALACE_INT);
  EXPECT_FALSE(h.logged("fade_out 1000"));
  h.now += 1;
  h.run_frame(L_LPALACE_INT);
  EXPECT_TRUE(h.logged("fade_out 1000"));
  h.now += 1000;
  h.run_frame(L_LPALACE_INT);
  EXPECT_TRUE(h.logged("hero_place Rivud $player01"));
  EXPECT_TRUE(h.logged("input_unlock"));
  EXPECT_TRUE(h.logged("fade_in 1000"));
  EXPECT_EQ(h.ints["24 lpalaceint_int_sneak_attempts"], 1);
  // The next capture calls the next alarm line; the fourth moves the guard.
  for (int i = 0; i < 3; i++) {
    h.run_frame(L_LPALACE_INT);
    h.now += 2000;
    h.run_frame(L_LPALACE_INT);
    h.now += 1000;
    h.run_frame(L_LPALACE_INT);
  }
  EXPECT_EQ(h.ints["24 lpalaceint_int_sneak_attempts"], 4);
  EXPECT_TRUE(h.logged("say Palace Guard#3a 3 Halt! In the name of the king!"));
  EXPECT_TRUE(h.logged("place Palace Guard#1a $Teleport001"));
}

TEST(Sneak, WithTheSuitGuardsOnlySendTheServantBack) {
  FakeScriptHost h;
  h.stage = 1;
  h.put(L_LPALACE_INT, "got_suit");
  h.run_init(L_LPALACE_INT);
  h.char_distance["palace guard#3a"] = 6.0f;
  h.seeing.insert("palace guard#3a");
  h.run_frame(L_LPALACE_INT);
  // After 5000 ms the same guard speaks again, with the second sentence. input_lock stays absent,
  // which tells this warning from a capture.
  h.now += 5000;
  h.run_frame(L_LPALACE_INT);
  EXPECT_TRUE(h.logged("say Palace Guard#3a 5 You're not supposed to be here, servant."));
  EXPECT_TRUE(h.logged("say Palace Guard#3a 5 Go back. You're not allowed this way, servant."));
  EXPECT_FALSE(h.logged("input_lock"));
  EXPECT_EQ(h.lines("order Palace Guard#3b").size(), 2u);
}

TEST(Sneak, RuvizoBantersEveryFiveSecondsByTheAttempts) {
  FakeScriptHost h;
  h.stage = 1;
  h.run_init(L_LPALACE_INT);
  h.char_distance["ruvizo#npc"] = 4.0f;
  h.ints["24 lpalaceint_int_sneak_attempts"] = 2;
  h.run_frame(L_LPALACE_INT);
  // At 4999 ms the first remark still stands alone; one millisecond more completes the five
  // seconds and brings the second.
  h.now += 4999;
  h.run_frame(L_LPALACE_INT);
  EXPECT_EQ(h.lines("say Ruvizo#npc").size(), 1u);
  EXPECT_TRUE(h.logged("say Ruvizo#npc 5 You've never done this before, have you?"));
  EXPECT_TRUE(h.logged("hero_say Rivud 5 Keep your mouth shut, and stay right where you are!"));
  h.now += 1;
  h.run_frame(L_LPALACE_INT);
  EXPECT_EQ(h.lines("say Ruvizo#npc").size(), 2u);
}

TEST(ThalemTriggers, EachLevelShowsOnlyThePeriodsGroup) {
  // Both lists hold whole log lines. A group that should be silent must be switched off outright,
  // since the mere absence of its trigger_on would not satisfy the check.
  struct Case {
    int row;
    const char* variant;
    int stage;
    std::vector<const char*> on;
    std::vector<const char*> off;
  } cases[] = {
      {L_THALEM1AB, "thalem1ab", 0, {"trigger_on v11", "trigger_on v14"}, {"trigger_off v21", "trigger_off v34"}},
      {L_THALEM1AB, "thalem1ab_v2", 4, {"trigger_on v21", "trigger_on v24"}, {"trigger_off v11", "trigger_off v31"}},
      {L_THALEM1AB, "thalem1ab_v3", 6, {"trigger_on v31"}, {"trigger_off v11", "trigger_off v21"}},
      {L_THALEM1AA, "thalem1aa_v3", 6, {"trigger_on d1_v3", "trigger_on ab4_v3", "trigger_on sewer"},
       {"trigger_off b2_v2"}},
      {L_THALEM1AA, "", 0, {"trigger_off sewer"}, {}},
      {L_TANCREDHOUSE, "tancredhouse_v3", 7, {"trigger_on v41"}, {"trigger_off v31", "trigger_off v11"}},
      {L_TANCREDHOUSE, "", 5, {"trigger_on v21"}, {"trigger_off v41"}},
      {L_THALEM1D, "thalem1d_v2", 4, {"trigger_on v21"}, {"trigger_off v11", "trigger_off v31"}},
      {L_THALEM1B, "thalem1b_v3", 6, {"trigger_off v33", "trigger_off v11", "trigger_on sewer"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " " + std::to_string(c.stage));
    FakeScriptHost h;
    h.variant = c.variant;
    h.stage = c.stage;  // what the flags reach
    h.run_init(c.row);
    for (const char* l : c.on) EXPECT_TRUE(h.logged(l)) << l;
    for (const char* l : c.off) EXPECT_TRUE(h.logged(l)) << l;
  }
}

TEST(Thalem1b, SlumQuestsFollowTheItemsAndGoldAndTheBaciteTrade) {
  FakeScriptHost h;
  h.run_event(L_THALEM1B, "CheckEyes");
  EXPECT_TRUE(h.logged("topic_on A Beggar With No Eyes / \"I'm working on it.\""));
  EXPECT_TRUE(h.logged("topic_off A Beggar With No Eyes / Give him the eyes."));
  // 24 lies between the two prices: enough for the guard's 20 but not for the forger's 25, so one
  // topic goes on and the other off.
  h.gold_amount = 24;
  h.run_event(L_THALEM1B, "CheckGold");
  h.run_event(L_THALEM1B, "CheckGold2");
  EXPECT_TRUE(h.logged("topic_on Gorbus the Guard / Give him 20 gold."));
  EXPECT_TRUE(h.logged("topic_off Dagis the Forger / Pay 25 gold."));
  // The flag belongs to L_SEWER while the event runs in L_THALEM1B: one level's script reads what
  // another has stored.
  h.put(L_SEWER, "sewer_flag_found_crate");
  h.run_event(L_THALEM1B, "CheckCrate");
  EXPECT_TRUE(h.logged("topic_on Pedrog / Tell him what you found in the sewers."));
  EXPECT_TRUE(h.logged("topic_off Pedrog / \"Not yet.\""));
  // Three tails fetch 10 gold apiece: 30 is added to the 24 set above, which gives 54. The trade
  // takes all three, so the repeat below finds nothing to trade and logs nothing.
  h.items["bacite tail"] = 3;
  h.run_event(L_THALEM1B, "TradeBacite");
  EXPECT_TRUE(h.logged("remove Bacite Tail 3"));
  EXPECT_TRUE(h.logged("text <lost items: \"Bacite Tails\">"));
  EXPECT_TRUE(h.logged("text <party received 30 gold>"));
  EXPECT_EQ(h.gold_amount, 54);
  h.clear_log();
  h.run_event(L_THALEM1B, "TradeBacite");
  EXPECT_TRUE(h.log.empty());
}

TEST(Thalem1aa, GargoyleBloodPicksOneTopic) {
  // With none held both topics are off, 1 to 5 turn on the first, and 6 or more turn on the second
  // and the first off. The rows for 5 and 6 test the two sides of that limit.
  struct Case {
    int held;
    bool some, six;
  } cases[] = {{0, false, false}, {1, true, false}, {5, true, false}, {6, false, true}, {9, false, true}};
  for (const Case& c : cases) {
    FakeScriptHost h;
    h.items["gargoyle blood"] = c.held;
    h.run_event(L_THALEM1AA, "CheckBlood");
    EXPECT_TRUE(h.logged(std::string(c.some ? "topic_on" : "topic_off") +
                         " Krys the Lantern Maker / \"I have some gargoyle blood.\""));
    EXPECT_TRUE(h.logged(std::string(c.six ? "topic_on" : "topic_off") +
                         " Krys the Lantern Maker / \"I have six drams of gargoyle blood.\""));
  }
}

TEST(Sewer, RemarksOneAFrameAndTheCrateWhenTheThievesFall) {
  FakeScriptHost h;
  h.run_init(L_SEWER);
  EXPECT_TRUE(h.logged("trigger_on sewer01"));
  EXPECT_TRUE(h.logged("trigger_off sewer14"));
  // Both spots are reached at the same moment. One remark is spoken in a frame, so the second has
  // to wait for the next frame and must not be lost.
  h.near["$npc097"] = h.near["$npc096"] = 3.0f;
  h.run_frame(L_SEWER);
  EXPECT_EQ(h.lines("hero_say").size(), 1u);
  h.run_frame(L_SEWER);
  EXPECT_TRUE(h.logged("hero_say Rivud 4 Ugh! And you thought pigs smelled bad."));
  for (const char* t : {"thief#$npc092", "thief#$npc093", "thief#$npc094"}) h.dead.insert(t);
  h.run_frame(L_SEWER);
  EXPECT_TRUE(h.get(L_SEWER, "sewer_flag_found_crate"));
}

TEST(Sewerboss, TheFightStartsOnceAndTheExitsWaitForTheThreeBossGolems) {
  FakeScriptHost h;
  h.run_init(L_SEWERBOSS);
  h.clear_log();
  h.near["$tbintro"] = 5.0f;
  h.run_frame(L_SEWERBOSS);
  h.run_frame(L_SEWERBOSS);
  EXPECT_EQ(h.count("cutscene TB-Intro"), 1);
  EXPECT_TRUE(h.logged("exit_off lpalaceint"));
  h.end_cutscenes();
  EXPECT_EQ(h.lines("order").size(), 5u);
  h.now += 500;
  h.run_frame(L_SEWERBOSS);
  EXPECT_TRUE(h.logged("play_music Sewer Boss loop"));
  // Two of the three golems are not enough. The exits open with the third, and the extra frame
  // after its death shows that exit_on is sent once.
  h.dead.insert("broken brass golem#boss1");
  h.dead.insert("broken brass golem#boss2");
  h.run_frame(L_SEWERBOSS);
  EXPECT_FALSE(h.logged("exit_on lpalaceint"));
  h.dead.insert("iron golem#boss");
  h.run_frame(L_SEWERBOSS);
  h.run_frame(L_SEWERBOSS);
  EXPECT_EQ(h.count("exit_on lpalaceint"), 1);
  // The kill is stored under L_SEWER, not under L_SEWERBOSS, where the fight took place.
  EXPECT_TRUE(h.get(L_SEWER, "tb_killed"));
  h.run_exit(L_SEWERBOSS);
  EXPECT_TRUE(h.logged("avoid_off"));
}

TEST(ThalemBlockedExits, HeroesSayWhyTheWayIsClosed) {
  struct Case {
    int row;
    int stage;
    const char* dest;
    const char* line;
  } cases[] = {
      {L_THALEM1AA, 0, "sewer", "hero_say Ruvizo 5 This grate is locked. I can't get in."},
      {L_THALEM1C, 3, "thalem1e", "hero_say Ruvizo 5 These guards won't let me pass."},
      {L_THALEM1E, 1, "lpalaceint", "hero_say Ruvizo 5 These guards won't let me pass."},
      {L_THALEM2D, 7, "thalem2aa", "hero_say Ruvizo 5 Too many soldiers guard the gate. We can't go that way."},
      {L_THALEM2AA, 8, "thalem1b", "hero_say Ruvizo 5 Too many soldiers guard the bridge. We can't cross here."},
      {L_THALEM3D, 15, "sewer", "hero_say Ruvizo 5 A powerful magic holds me back. I can't go any farther."},
      {L_THALEM3A, 16, "templeint", "hero_say Ruvizo 5 We're not ready to confront Machival yet."},
      {L_LPALACE_INT02, 16, "worldmap1", "hero_say Zazuru 5 We're not leaving without the Khosani scrolls."},
      {L_LPALACE_INT, 1, "thalem1e", "hero_say Rivud 5 I'm not leaving until I find Tessam."},
  };
  for (const Case& c : cases) {
    FakeScriptHost h;
    h.stage = c.stage;
    EXPECT_FALSE(h.run_use(c.row, c.dest));
    EXPECT_TRUE(h.logged(c.line)) << c.line;
    h.clear_log();
    // Another destination at the same level and stage gets no remark, so the refusal depends on
    // the destination's name and not on the use of an exit as such.
    h.run_use(c.row, "somewhere_else");
    EXPECT_TRUE(h.lines("hero_say").empty());
  }
}

TEST(Thalem1c, RivudsIntroRunsOnceAndLeadsToTheSewer) {
  FakeScriptHost h;
  h.near["$rivudintro"] = 5.0f;
  h.run_frame(L_THALEM1C);
  // The spot is still at distance 5.0, so this frame would start the intro again if nothing kept
  // it to one showing. The single end_cutscenes then leads through Rivud-Intro-p2 to the load.
  h.run_frame(L_THALEM1C);
  h.end_cutscenes();
  EXPECT_EQ(h.lines("cutscene"), (std::vector<std::string>{"cutscene Rivud-Intro", "cutscene Rivud-Intro-p2"}));
  EXPECT_TRUE(h.logged("load sewer sewer -1"));
  EXPECT_TRUE(h.logged("hide Palace Guard#$npc044"));
}

// The besieged city and the abbey of the last act snow while the party is
// there: their inits start it and their exits stop it.
TEST(LastAct, SnowFallsFromEntryUntilTheLevelIsLeft) {
  for (int row : {L_THALEM3A, L_THALEM3D, L_ODRIN_EXT02}) {
    FakeScriptHost h;
    h.stage = 16;
    h.run_init(row);
    EXPECT_EQ(h.lines("snow"), std::vector<std::string>{"snow_on"}) << row;
    h.run_frame(row);
    h.clear_log();
    h.run_exit(row);
    EXPECT_EQ(h.lines("snow"), std::vector<std::string>{"snow_off"}) << row;
  }
}

// Rivud, asked along in the market, joins with the story's first stage once
// the talk has closed, and stands no longer among the market's people; a
// market entered again (or a save loaded there) after she joined does not
// show her there a second time.
TEST(ThalemMarket, RivudAskedAlongJoinsWithTheFirstStageAfterTheTalk) {
  FakeScriptHost h;
  h.run_init(L_THALEM1C);
  EXPECT_FALSE(h.hidden.count("rivud#npc")) << "she stands in the market before she is asked";
  h.clear_log();
  h.run_event(L_THALEM1C, "JoinRivud");
  EXPECT_FALSE(h.logged("party_add Rivud")) << "not while the talk is still open";
  // The event by itself adds nobody. The join waits for a frame in which paused is off, and the
  // stage, the hiding and the placing come with it.
  EXPECT_TRUE(h.waits_for(h.paused, L_THALEM1C, "party_add Rivud"));
  EXPECT_TRUE(h.logged("stage 1"));
  EXPECT_TRUE(h.logged("hide Rivud#npc"));
  EXPECT_TRUE(h.logged("hero_place Rivud $rivud"));
  h.clear_log();
  h.run_frame(L_THALEM1C);
  EXPECT_FALSE(h.logged("party_add Rivud")) << "one join for one talk";

  // A second host starts with stage 1 already reached, as on a return to the market or after a
  // load, and init alone must hide Rivud#npc.
  FakeScriptHost again;
  again.stage = 1;
  again.run_init(L_THALEM1C);
  EXPECT_TRUE(again.hidden.count("rivud#npc"));
}
