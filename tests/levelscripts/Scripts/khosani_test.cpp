// The Khosani stronghold and lab, Odrin and the catacombs, on the fake host.
#include <gtest/gtest.h>

#include "levelscripts/Scripts/story_scripts.h"
#include "tests/support/fake_script_host.h"

// One host is carried from start to end. Each step changes a piece of its world (a distance, a
// used object, a death, an item) and then runs a frame, because the frame hook is what reacts to
// it. Later checks therefore rest on the flags that earlier steps left behind, and the steps
// cannot be reordered.
TEST(Catacombs, TheSkullDoorWaitsForBothBallsThenCaradosAndTheRing) {
  FakeScriptHost h;
  h.run_init(L_CATACOMBS);
  EXPECT_TRUE(h.logged("music Catacombs"));
  EXPECT_TRUE(h.logged("stage 3"));
  h.run_frame(L_CATACOMBS);
  EXPECT_TRUE(h.logged("cutscene cryptintro"));
  // The party is put near the door before the first ball is used, so the missing second ball is
  // what keeps maindoor_open false in the check below.
  h.near["$doortrigger"] = 5.0f;
  h.run_use(L_CATACOMBS, "Puzzle-Pedestal01");
  EXPECT_TRUE(h.logged("fx_place CatacombsEffect.vfx Puzzle-Ball01"));
  h.run_frame(L_CATACOMBS);
  EXPECT_FALSE(h.get(L_CATACOMBS, "maindoor_open"));
  h.run_use(L_CATACOMBS, "Puzzle-Ball02");
  // Two frames run before the count, so a line that Rivadara said again on the second frame would
  // make it 2 and fail.
  h.run_frame(L_CATACOMBS);
  h.run_frame(L_CATACOMBS);
  EXPECT_TRUE(h.two_stage["puzzle-skulldoor01"]);
  EXPECT_EQ(h.count("hero_say Rivadara 6 Here it is! The tomb of the goddess Odrin!"), 1);
  h.near["$ctrigger"] = 3.0f;
  h.run_frame(L_CATACOMBS);
  EXPECT_EQ(h.count("cutscene Carados-Intro"), 1);
  h.end_cutscenes();
  EXPECT_TRUE(h.logged("resume Bone Mage#Guard2"));
  h.run_frame(L_CATACOMBS);
  EXPECT_TRUE(h.logged("play_music Boss loop"));
  // The host's tables are keyed here in lower case ("carados", "puzzle-skulldoor01"), while the
  // log keeps mixed spelling, as in "hide Carados". New entries need the same split.
  h.dead.insert("carados");
  h.run_frame(L_CATACOMBS);
  EXPECT_TRUE(h.get(L_CATACOMBS, "catacombs_boss_dead"));
  // The boss's death does not stand for the ring: its flag stays false until the item itself is in
  // the bag and a frame has run.
  EXPECT_FALSE(h.get(L_CATACOMBS, "got_ring_of_light"));
  h.items["ring of light"] = 1;
  h.run_frame(L_CATACOMBS);
  h.run_frame(L_CATACOMBS);
  EXPECT_TRUE(h.get(L_CATACOMBS, "got_ring_of_light"));
  EXPECT_EQ(h.count("text Ruvizo acquired Summon Mist Elemental!"), 1);
  EXPECT_EQ(h.count("play_music Catacombs loop"), 1);
  // A reload puts balls, effects and doors back and Carados stays gone.
  h.clear_log();
  // Only the object states are wiped. The host keeps its flags, the dead and the bag, so a skull
  // door found open after the next init was put back by init from those.
  h.two_stage.clear();
  h.run_init(L_CATACOMBS);
  EXPECT_TRUE(h.logged("fx_place CatacombsEffect.vfx Puzzle-Ball02"));
  EXPECT_TRUE(h.two_stage["puzzle-skulldoor01"]);
  EXPECT_TRUE(h.logged("hide Carados"));
  h.run_frame(L_CATACOMBS);
  // $ctrigger is still 3 away from the earlier step, so Carados-Intro would play again here if his
  // death were not remembered.
  EXPECT_TRUE(h.lines("cutscene").empty());
}

// The crypt needs both cry_kinge and cry_kingf, in either order; the bonus also needs no other
// tomb to have been used. For a, e, f the crypt opens on f, but the earlier use of a has already
// lost the 2000 experience.
TEST(Catacombs, TheKingsTombBonusNeedsExactlyTheTwoRightTombs) {
  struct Case {
    std::vector<const char*> opened;  // in order
    bool crypt;
    bool bonus;
  } cases[] = {
      {{"cry_kinge"}, false, false},
      {{"cry_kinge", "cry_kingf"}, true, true},
      {{"cry_kingf", "cry_kinge"}, true, true},
      {{"cry_kinga", "cry_kinge", "cry_kingf"}, true, false},
      {{"cry_kinge", "cry_kingm", "cry_kingf"}, true, false},
      {{"cry_kingb", "cry_kingc"}, false, false},
  };
  for (const Case& c : cases) {
    FakeScriptHost h;
    std::string what;
    for (const char* t : c.opened) {
      what += std::string(t) + " ";
      // A tomb's use returns false even when it opens the crypt, unlike the pylon triggers further
      // down, which return true.
      EXPECT_FALSE(h.run_use(L_CATACOMBS, t));
    }
    SCOPED_TRACE(what);
    EXPECT_EQ(h.get(L_CATACOMBS, "main_crypt_open"), c.crypt);
    EXPECT_EQ(h.two_stage["cry_tombcen"], c.crypt);
    EXPECT_EQ(h.count("xp 2000"), c.bonus ? 1 : 0);
  }
}

// Trigger and door numbers run in opposite directions and add up to 7: trigger 06 works on door
// 01, trigger 02 on door 05. The two sides set opposite states on the same door, so Left-06 opens
// 01 and Right-06 shuts it.
TEST(KhosaniLab, PylonTriggersWorkOnTheOppositeDoorAndReleaseGolemsWhenNothingChanges) {
  // trigger, door, the state it sets: left opens 01, 02, 05; right the rest.
  struct Case {
    const char* trigger;
    const char* door;
    bool open;
  } cases[] = {
      {"LeftPylonTrigger-06", "lab-rm3-doorpylon01", true},  {"LeftPylonTrigger-05", "lab-rm3-doorpylon02", true},
      {"LeftPylonTrigger-04", "lab-rm3-doorpylon03", false}, {"LeftPylonTrigger-03", "lab-rm3-doorpylon04", false},
      {"LeftPylonTrigger-02", "lab-rm3-doorpylon05", true},  {"LeftPylonTrigger-01", "lab-rm3-doorpylon06", false},
      {"RightPylonTrigger-06", "lab-rm3-doorpylon01", false}, {"RightPylonTrigger-04", "lab-rm3-doorpylon03", true},
      {"RightPylonTrigger-01", "lab-rm3-doorpylon06", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    FakeScriptHost h;
    // The door starts in the opposite state so that the use has something to change. Starting it
    // at c.open would make this the use that changes nothing, and a golem would be resumed.
    h.two_stage[c.door] = !c.open;
    EXPECT_TRUE(h.run_use(L_KHOSANI_LAB, c.trigger));
    EXPECT_EQ(h.two_stage[c.door], c.open);
    EXPECT_TRUE(h.lines("resume").empty());
  }
  // A use that finds its pylon already set releases the next trap, at most four.
  FakeScriptHost h;
  // The door is already as Left-06 sets it, so none of the six uses changes anything: the first
  // four release golems 1 to 4 and the last two release nobody.
  h.two_stage["lab-rm3-doorpylon01"] = true;
  for (int i = 0; i < 6; i++) h.run_use(L_KHOSANI_LAB, "LeftPylonTrigger-06");
  EXPECT_EQ(h.lines("resume"), (std::vector<std::string>{"resume Onyx Golem#1", "resume Onyx Golem#2",
                                                          "resume Onyx Golem#3", "resume Onyx Golem#4"}));
  // This is also the flag that withholds the 1200 experience at $rm4 in the announcements test.
  EXPECT_TRUE(h.get(L_KHOSANI_LAB, "room2_door4"));
  // The frame hook needs to find the released golems dead before it ends the room. It then sets
  // all six pylons, although the test itself had set just 01.
  for (int i = 1; i <= 4; i++) h.dead.insert("onyx golem#" + std::to_string(i));
  h.run_frame(L_KHOSANI_LAB);
  EXPECT_TRUE(h.get(L_KHOSANI_LAB, "room2_killed"));
  for (int i = 1; i <= 6; i++) EXPECT_TRUE(h.two_stage["lab-rm3-doorpylon0" + std::to_string(i)]);
}

TEST(KhosaniLab, RunesMustBeTurnedInOrderElseASteelGolemAndTheRunesTurnBack) {
  FakeScriptHost h;
  h.run_init(L_KHOSANI_LAB);
  h.run_use(L_KHOSANI_LAB, "Lab-Rm7-Runenumber01");
  h.run_use(L_KHOSANI_LAB, "Lab-Rm7-Runenumber02");
  EXPECT_TRUE(h.two_stage["lab-rm7-runenumber02"]);
  // A wrong rune is refused and releases its golem at once, but the runes turned before it go back
  // later, from the frame hook.
  h.run_use(L_KHOSANI_LAB, "Lab-Rm7-Runenumber04");  // 03 not turned
  EXPECT_FALSE(h.two_stage["lab-rm7-runenumber04"]);
  EXPECT_TRUE(h.logged("resume Steel Golem#1"));
  EXPECT_TRUE(h.logged("open LAB-Rm2-SDoor05"));
  // These two steps pin the delay at exactly 2000 on the host's clock: at 1999 rune 01 is still
  // turned, at 2000 both 01 and 02 are back.
  h.now += 1999;
  h.run_frame(L_KHOSANI_LAB);
  EXPECT_TRUE(h.two_stage["lab-rm7-runenumber01"]);
  h.now += 1;
  h.run_frame(L_KHOSANI_LAB);
  EXPECT_FALSE(h.two_stage["lab-rm7-runenumber01"]);
  EXPECT_FALSE(h.two_stage["lab-rm7-runenumber02"]);
  // The golems come out in the order 1, 4, 3, 2.
  for (const char* r : {"Lab-Rm7-Runenumber03", "Lab-Rm7-Runenumber05", "Lab-Rm7-Runenumber06"})
    h.run_use(L_KHOSANI_LAB, r);
  // Runes 01 and 02 have turned back by now, so 03, 05 and 06 are each out of turn and each
  // release one more golem. With the one released by 04 that makes four.
  EXPECT_EQ(h.lines("resume Steel"), (std::vector<std::string>{"resume Steel Golem#1", "resume Steel Golem#4",
                                                                "resume Steel Golem#3", "resume Steel Golem#2"}));
  // In order, the sixth opens the door.
  FakeScriptHost g;
  // This run has its own host because it also expects no golem at all, and h has already released
  // four.
  for (int i = 1; i <= 6; i++) g.run_use(L_KHOSANI_LAB, ("Lab-Rm7-Runenumber0" + std::to_string(i)).c_str());
  EXPECT_TRUE(g.logged("open LAB-Rm4-Door04"));
  EXPECT_TRUE(g.get(L_KHOSANI_LAB, "room7_finished"));
  EXPECT_TRUE(g.lines("resume").empty());
}

TEST(KhosaniLab, AnnouncementsGiveTheDeferredExperienceOfCleanTests) {
  struct Case {
    const char* failed;  // flag of a failed test, or null
    const char* room;
    // Null means that the announcement is still made but no experience follows.
    const char* xp;
  } cases[] = {{nullptr, "$rm2", "xp 1000"}, {"room1_stepped", "$rm2", nullptr},
               {nullptr, "$rm4", "xp 1200"}, {"room2_door4", "$rm4", nullptr},
               {nullptr, "$rm8", "xp 2000"}, {"room7_killed", "$rm8", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.room) + (c.failed ? c.failed : ""));
    FakeScriptHost h;
    h.two_stage["gate-room2"] = true;
    // The failure flag has to be in place before the frame, since one frame both speaks the
    // announcement and decides on the reward.
    if (c.failed) h.put(L_KHOSANI_LAB, c.failed);
    h.near[c.room] = 2.0f;
    h.run_frame(L_KHOSANI_LAB);
    EXPECT_EQ(h.lines("say Dizavadi").size(), 1u);
    // The number of experience lines is checked apart from the amount, so a failed test that paid
    // some other sum would be caught too.
    EXPECT_EQ(h.lines("xp").size(), c.xp ? 1u : 0u);
    if (c.xp) {
      EXPECT_TRUE(h.logged(c.xp));
    }
  }
}

TEST(KhosaniLab, TheSalamankaTransformsTwiceThenGivesTheRing) {
  FakeScriptHost h;
  h.run_init(L_KHOSANI_LAB);
  h.near["$salstart"] = 3.0f;
  h.run_frame(L_KHOSANI_LAB);
  EXPECT_FALSE(h.logged("boss_start Giant Salamanka")) << "it waits for its intro";
  EXPECT_FALSE(h.logged("resume Giant Salamanka"));
  // Ending the cutscene runs what the script left for its end. Before this call the Salamanka must
  // be neither resumed nor in a boss fight.
  h.end_cutscenes();
  EXPECT_TRUE(h.logged("give Ring of Fire"));
  EXPECT_TRUE(h.logged("resume Giant Salamanka")) << "the intro's end lets it go";
  EXPECT_TRUE(h.logged("boss_start Giant Salamanka")) << "the intro's end starts the fight";
  // The stage is raised by hand in place of the fight: a frame that finds 1 plays Trans1, one that
  // finds 2 plays Trans2. No cutscene is ended again until after the death, yet all four are
  // expected in order and both stage reports with them.
  h.boss_stages["giant salamanka"] = 1;
  h.run_frame(L_KHOSANI_LAB);
  h.boss_stages["giant salamanka"] = 2;
  h.run_frame(L_KHOSANI_LAB);
  h.dead.insert("giant salamanka");
  h.run_frame(L_KHOSANI_LAB);
  h.end_cutscenes();
  h.run_frame(L_KHOSANI_LAB);
  EXPECT_EQ(h.lines("cutscene"),
            (std::vector<std::string>{"cutscene GiantSalamanka-Intro", "cutscene GiantSalamanka-Trans1",
                                      "cutscene GiantSalamanka-Trans2", "cutscene GiantSalamanka-Death"}));
  // Each change goes on in the boss layer once its cutscene has played.
  EXPECT_EQ(h.lines("boss_stage_done"), (std::vector<std::string>{"boss_stage_done Giant Salamanka 1",
                                                                  "boss_stage_done Giant Salamanka 2"}));
  EXPECT_TRUE(h.get(L_KHOSANI_LAB, "got_ring_of_fire"));
  EXPECT_TRUE(h.logged("open BOSS-GateB-Door01"));
  EXPECT_TRUE(h.logged("text Ruvizo acquired Summon Red Minotaur!"));
}

TEST(KhosaniLab, FlippersTurnTheirNeighboursAndRaiseFullColumns) {
  FakeScriptHost h;
  // Cell 09 is row 1, column 1 (of seven columns): it turns 02, 16, 08, 10.
  h.run_use(L_KHOSANI_LAB, "puzzle-flippers09");
  // Cells count from 01 along rows of seven, so the cells above and below differ by 7 (02 and 16)
  // and those beside by 1 (08 and 10).
  for (const char* on : {"puzzle-flippers02", "puzzle-flippers16", "puzzle-flippers08", "puzzle-flippers10"})
    EXPECT_TRUE(h.two_stage[on]) << on;
  // The used cell itself does not turn, which is also why column 1 (02, 09, 16) is still
  // incomplete further down.
  EXPECT_FALSE(h.two_stage["puzzle-flippers09"]);
  // Column 0 becomes whole with 01 and 15 too: platform 01 rises.
  h.two_stage["puzzle-flippers01"] = true;
  // Column 0 is 01, 08 and 15, and 08 was turned by the first use. Setting the other two directly
  // runs no hook, so platform 01 has to wait for the next use of a flipper, even one elsewhere on
  // the board.
  h.two_stage["puzzle-flippers15"] = true;
  // Cell 21 is in the last row and the last column: it has no cell below, and its right side does
  // not wrap round to another row.
  h.run_use(L_KHOSANI_LAB, "puzzle-flippers21");  // turns 14 and 20 only
  EXPECT_TRUE(h.two_stage["lavaplatform01"]);
  EXPECT_FALSE(h.two_stage["lavaplatform02"]);
  // A number outside the board is not taken as a flipper, and the use returns false.
  EXPECT_FALSE(h.run_use(L_KHOSANI_LAB, "puzzle-flippers99"));
}

TEST(KhosaniStrng, VariantsSetStageDoorsAndExits) {
  struct Case {
    const char* variant;
    const char* stage;
    bool door1, door2;
    // Null leaves the exits of that variant unchecked; it does not say that they stay untouched.
    const char* exit;
  } cases[] = {{"khosanistrng_v6", "stage 20", false, true, nullptr},
               {"khosanistrng_v5", "stage 18", false, false, nullptr},
               {"khosanistrng_v4", "stage 17", true, false, "exit_on khosanilab2"},
               {"khosanistrng_v3", "stage 15", false, true, "exit_off khosanilab2"},
               {"", "stage 5", false, false, "exit_on khosanilab"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    FakeScriptHost h;
    // The variant must be set before init runs, because init picks the stage, doors and exits from
    // it.
    h.variant = c.variant;
    h.run_init(L_KHOSANI_STRNG);
    EXPECT_TRUE(h.logged(c.stage));
    EXPECT_EQ(h.two_stage["door-fliplaby01"], c.door1);
    EXPECT_EQ(h.two_stage["door-fliplaby02"], c.door2);
    if (c.exit) {
      EXPECT_TRUE(h.logged(c.exit));
    }
    // This flag is kept under the world map's level, not the stronghold's, and each of the
    // variants sets it on entry.
    EXPECT_TRUE(h.get(L_WORLDMAP1, "found_khosani"));
  }
}

TEST(KhosaniStrng, DizavadiSwitchesEveryGreeting) {
  FakeScriptHost h;
  h.run_event(L_KHOSANI_STRNG, "Dizavadi");
  // The count covers the greetings as a group; one topic switched on and one switched off are then
  // checked by their full text.
  EXPECT_EQ(h.lines("topic_on").size(), 21u);
  EXPECT_TRUE(h.logged("topic_on Khosani Priestess#9 / \"Hail\"#2"));
  EXPECT_TRUE(h.logged("topic_off Keeper of Lore / \"Hail\""));
  EXPECT_TRUE(h.get(L_KHOSANI_STRNG, "khosani_strng_dizavadi"));
}

TEST(OdrinExt, RivadaraJoinsAfterTheIntroAndTheFloorsMoveThroughAFade) {
  FakeScriptHost h;
  h.run_init(L_ODRIN_EXT);
  h.run_frame(L_ODRIN_EXT);
  h.end_cutscenes();
  EXPECT_EQ(h.lines("cutscene"), (std::vector<std::string>{"cutscene Nar-Odrin", "cutscene OdrinIntro"}));
  h.char_distance["abbot laurent"] = 3.5f;
  h.run_frame(L_ODRIN_EXT);
  EXPECT_TRUE(h.logged("party_add Rivadara"));
  h.end_cutscenes();
  EXPECT_TRUE(h.logged("talk Abbot Laurent"));
  // The log is emptied so that the comparison below can cover it whole: an extra, missing or
  // repeated step of the move fails the test.
  h.clear_log();
  h.run_event(L_ODRIN_EXT, "GoUp");
  // Thirty steps of 100 give 3000, enough for both fades of 1000. The expected order keeps input
  // locked throughout and places the heroes after the fade out and before the fade in, so the jump
  // is not seen.
  for (int t = 0; t < 30; t++) {
    h.now += 100;
    h.run_frame(L_ODRIN_EXT);
  }
  EXPECT_EQ(h.log, (std::vector<std::string>{"input_lock", "fade_out 1000", "hero_place Ruvizo $goup",
                                             "hero_place Rivadara $goup", "camera_mode 2", "fade_in 1000",
                                             "input_unlock"}));
}

TEST(OdrinExt02, DevizivCannotBeHurtWithoutTheRingOfLight) {
  FakeScriptHost h;
  h.variant = "OdrinExt02_v2";
  h.run_init(L_ODRIN_EXT02);
  h.char_distance["deviziv"] = 15.0f;
  h.run_frame(L_ODRIN_EXT02);
  h.end_cutscenes();
  // Rivadara's remark is due exactly 30000 after the intro: nothing at 29999, and one line at
  // 30000 that the following frame does not repeat.
  h.now += 29999;
  h.run_frame(L_ODRIN_EXT02);
  EXPECT_TRUE(h.lines("hero_say").empty());
  h.now += 1;
  h.run_frame(L_ODRIN_EXT02);
  h.run_frame(L_ODRIN_EXT02);
  EXPECT_EQ(h.count("hero_say Rivadara 5 We're not hurting him at all!"), 1);
  // A death without the ring of light does not count as the trapping. Deviziv stays in the dead
  // set, so the flag follows on the first frame that finds the ring in the bag.
  h.dead.insert("deviziv");
  h.run_frame(L_ODRIN_EXT02);
  EXPECT_FALSE(h.get(L_ODRIN_EXT02, "trapped_deviziv"));
  h.items["ring of light"] = 1;
  h.run_frame(L_ODRIN_EXT02);
  EXPECT_TRUE(h.get(L_ODRIN_EXT02, "trapped_deviziv"));
  EXPECT_TRUE(h.logged("cutscene Deviziv-Death"));
}

// Pyrul waits in his idle until the end of his intro starts his fight.
TEST(KhosaniLab2, TheEndOfPyrulsIntroStartsHisFight) {
  FakeScriptHost h;
  h.run_init(L_KHOSANI_LAB2);
  h.near["$salstart"] = 1.0f;
  h.run_frame(L_KHOSANI_LAB2);
  EXPECT_TRUE(h.logged("cutscene Pyrul-Intro"));
  EXPECT_FALSE(h.logged("boss_start Pyrul"));
  EXPECT_FALSE(h.logged("resume Pyrul"));
  h.end_cutscenes();
  // A count is used, not a mere presence check, so that starting the fight or letting him go twice
  // would fail.
  EXPECT_EQ(h.count("boss_start Pyrul"), 1);
  EXPECT_EQ(h.count("resume Pyrul"), 1) << "his script lets him go";
}

TEST(KhosaniLab2, PyrulIsTrappedOnce) {
  FakeScriptHost h;
  h.run_init(L_KHOSANI_LAB2);
  h.near["$salstart"] = 1.0f;
  h.run_frame(L_KHOSANI_LAB2);
  // The intro has not been ended here, and his death must still be taken up by the next frame.
  h.dead.insert("pyrul");
  h.run_frame(L_KHOSANI_LAB2);
  h.run_frame(L_KHOSANI_LAB2);
  EXPECT_EQ(h.count("cutscene Pyrul-Death"), 1);
  EXPECT_TRUE(h.logged("open BOSS-GateB-Door01"));
}

// Back in the hall after his trapping (the first lab's way in stays open),
// the party finds it as his fall left it: no Pyrul, gate B open, the
// lab's music and not his.
TEST(KhosaniLab2, AHallEnteredAgainAfterHisTrappingHasNoPyrulAndGateBOpen) {
  FakeScriptHost h;
  // Both flags go in before init, which decides from them whether he is hidden and how gate B
  // stands.
  h.put(L_KHOSANI_LAB2, "pyrulstart");
  h.put(L_KHOSANI_LAB2, "trapped_pyrul");
  h.run_init(L_KHOSANI_LAB2);
  EXPECT_TRUE(h.hidden.count("pyrul"));
  EXPECT_TRUE(h.logged("open BOSS-GateB-Door01"));
  EXPECT_FALSE(h.logged("close BOSS-GateB-Door01"));
  for (int f = 0; f < 3; f++) h.run_frame(L_KHOSANI_LAB2);
  EXPECT_FALSE(h.logged("cutscene Pyrul-Death"));
  EXPECT_TRUE(h.lines("play_music Pyrul").empty());
  // Before his fight the hall shuts gate B and shows him.
  FakeScriptHost first;
  // The opposite case shows that hiding him and opening the gate depend on the flags and are not
  // what init does on any visit.
  first.run_init(L_KHOSANI_LAB2);
  EXPECT_FALSE(first.hidden.count("pyrul"));
  EXPECT_TRUE(first.logged("close BOSS-GateB-Door01"));
}
