// The eastern levels, on the fake host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "levelscripts/Scripts/story_scripts.h"
#include "tests/support/fake_script_host.h"

// Plays the level's battle from the attack event to the last enemy, one wave at a time. The
// remarks and the quest flag are the evidence of progress, so the test follows what the script
// tells the host, not its inner state.
TEST(Shenwu, WavesComeInOrderEachWhenThePreviousFalls) {
  FakeScriptHost h;
  h.put(L_SHENWU, "li_intro");
  h.run_init(L_SHENWU);
  h.run_event(L_SHENWU, "EnemyAttack");
  EXPECT_TRUE(h.logged("exit_off worldmap1"));
  EXPECT_TRUE(h.logged("show Kasdrian Soldier#w1"));
  // Drops the lines logged by the set-up and the event, so the checks below count only what the
  // fights bring.
  h.clear_log();
  // Names in h.dead are kept in lower case, hence lower(). Two frames follow the deaths, so that a
  // step the script takes a frame after noticing them still shows up before the next check.
  auto kill = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) h.dead.insert(lower(n));
    h.run_frame(L_SHENWU);
    h.run_frame(L_SHENWU);
  };
  // A frame with nobody dead must bring no remark: time alone does not move the waves on.
  h.run_frame(L_SHENWU);
  EXPECT_TRUE(h.lines("hero_say").empty());
  kill({"Kasdrian Soldier#w1"});
  // The third soldier of wave 2 is still standing here. The two kills so far have brought one
  // remark, and the rest must wait.
  kill({"Kasdrian Soldier#w2a", "Kasdrian Soldier#w2b"});
  EXPECT_EQ(h.lines("hero_say").size(), 1u);
  kill({"Kasdrian Soldier#w2c"});
  kill({"Kasdrian Samurai#w3b", "Kasdrian Mage#w3"});  // the third of wave 3 may live
  kill({"Kasdrian Greater Mage#w4", "Kasdrian Soldier#w4a", "Kasdrian Soldier#w4b", "General Wentao#w4"});
  // The whole list is compared, so a remark that is missing, repeated or out of order fails the
  // test.
  EXPECT_EQ(h.lines("hero_say"),
            (std::vector<std::string>{"hero_say Ruvizo 5 I see three more soldiers coming!",
                                      "hero_say Rivadara 5 Those are scouts. The army won't be far behind!",
                                      "hero_say Rivud 5 Here comes Wentao and his soldiers!",
                                      "hero_say Ruvizo 5 That must be the last of them."}));
  EXPECT_TRUE(h.get(L_SHENWU, "shenwu_flag_finished_quest"));
  EXPECT_TRUE(h.logged("topic_on Guardian of the Shrine / \"Wentao has been defeated.\""));
}

// The script must keep two things in step: its own "poisoned" flag, and status 11 on each hero in
// the party. The flag outlasts the visit to the poisoned place, and only the event at the end
// clears it.
TEST(Shenwu, PoisonStaysOnEveryHeroUntilCured) {
  FakeScriptHost h;
  h.put(L_SHENWU, "li_intro");
  h.party = {"ruvizo", "rivud"};
  h.hero_near["$poison3"] = 1.0f;
  h.run_frame(L_SHENWU);
  EXPECT_TRUE(h.get(L_SHENWU, "poisoned"));
  EXPECT_TRUE(h.logged("status Ruvizo 11 -24"));
  EXPECT_TRUE(h.logged("status Rivud 11 -24"));
  // The heroes have now left the poison and both still have status 11. Five silent frames show
  // that the status is not given anew each frame.
  h.hero_near.clear();
  h.clear_log();
  for (int i = 0; i < 5; i++) h.run_frame(L_SHENWU);
  EXPECT_TRUE(h.lines("status").empty());  // they still carry it
  // A status is keyed by the hero's name in lower case, "#" and the status number. Erasing Rivud's
  // makes him the one hero without it while the flag is still set.
  h.statuses.erase("rivud#11");            // worn off: it comes back
  h.run_frame(L_SHENWU);
  EXPECT_TRUE(h.logged("status Rivud 11 -24"));
  // The cure has to clear the flag as well as the status. If the flag stayed set, the next frame
  // would poison the cured heroes again, as it did Rivud above.
  h.run_event(L_SHENWU, "CurePoison");
  EXPECT_FALSE(h.get(L_SHENWU, "poisoned"));
  EXPECT_TRUE(h.logged("cure 11"));
  h.clear_log();
  h.run_frame(L_SHENWU);
  EXPECT_TRUE(h.lines("status").empty());
}

// All three places are near at once, and five frames are more than three remarks need, so a
// repeated remark would show as an extra entry in the list.
TEST(Shenwu, RemarksOneAFrameOnlyOnce) {
  FakeScriptHost h;
  h.put(L_SHENWU, "li_intro");
  h.near["$pit"] = h.near["$bones"] = h.near["$lair"] = 2.0f;
  for (int i = 0; i < 5; i++) h.run_frame(L_SHENWU);
  EXPECT_EQ(h.lines("hero_say"),
            (std::vector<std::string>{"hero_say Rivud 5 By the sword of Zhorek, look at those bones!",
                                      "hero_say Ruvizo 5 Looks like a pit trap. I see spikes at the bottom!"}));
  // The lair adds no hero_say line to the list above; its flag is the sign that the script has
  // dealt with it.
  EXPECT_TRUE(h.get(L_SHENWU, "shenwu_flag_lair_comment"));
}

// The hero stays on the trap throughout, so the clock alone decides when it fires again.
TEST(VozidoCaverns, ASpearTrapFiresAtMostOnceEvery6000Ms) {
  FakeScriptHost h;
  h.run_init(L_VOZIDO_CAVERNS);
  h.clear_log();
  h.hero_near["$spike1b"] = 1.0f;
  // Sixty frames, 100 ms apart. The clock moves after each frame, so the last one here runs 5900
  // ms after the first and must not fire the trap again.
  for (int t = 0; t < 6000; t += 100) {
    h.run_frame(L_VOZIDO_CAVERNS);
    h.now += 100;
  }
  EXPECT_EQ(h.count("fx_show wc-trap1.vfx"), 1);
  EXPECT_EQ(h.count("sound vozido_caverns_speartrap_up.wav"), 1);
  EXPECT_EQ(h.lines("hurt $spike1").size(), 3u);  // each point's heroes, 140 and status 13
  EXPECT_TRUE(h.logged("hurt $spike1b 3 140 13 1"));
  // The clock now stands exactly 6000 ms after the first shot, and the trap fires a second time:
  // the limit itself counts as long enough.
  h.run_frame(L_VOZIDO_CAVERNS);
  EXPECT_EQ(h.count("fx_show wc-trap1.vfx"), 2);
  // The second trap is the switch's, on its own timer.
  h.run_use(L_VOZIDO_CAVERNS, "Switch-03");
  // The clock has not moved since the first use of the switch, so this second use falls within the
  // trap's wait and must add no effect.
  h.run_use(L_VOZIDO_CAVERNS, "Switch-03");
  EXPECT_EQ(h.count("fx_show wc-trap2.vfx"), 1);
  EXPECT_TRUE(h.logged("hurt $spike2a 3 150 13 1"));
}

// The hero stays at the healing point while the conditions are met one by one. What each frame
// says tells which one is still lacking: first the plant has to be used, then the ring has to be
// held.
TEST(VozidoCaverns, TheRingOfWaterNeedsTheNaliAndTheRing) {
  FakeScriptHost h;
  h.run_init(L_VOZIDO_CAVERNS);
  h.near["$healpoint"] = 3.0f;
  h.run_frame(L_VOZIDO_CAVERNS);
  EXPECT_TRUE(h.logged("hero_say Ruvizo 5 Not yet! I must find the Tail of the Rokhul."));
  EXPECT_TRUE(h.run_use(L_VOZIDO_CAVERNS, "Plant01-07"));
  EXPECT_TRUE(h.logged("heal_party"));
  h.run_frame(L_VOZIDO_CAVERNS);
  EXPECT_TRUE(h.logged("hero_say Ruvizo 5 The Ring of Water must be around here somewhere."));
  // Items are keyed by name in lower case, with the number held as the value. With the plant
  // already used, this was the last condition.
  h.items["ring of water"] = 1;
  h.run_frame(L_VOZIDO_CAVERNS);
  EXPECT_TRUE(h.get(L_VOZIDO_CAVERNS, "got_ring_of_water"));
  EXPECT_TRUE(h.logged("cutscene Hand-Restoration"));
  EXPECT_TRUE(h.logged("text Ruvizo acquired Summon Blue Imp!"));
}

TEST(Jadetemple, TheSpiritComesWhenAllFourRidersFallInAnyOrder) {
  const char* riders[4] = {"tiger rider", "ghost rider", "dadevoz ivido", "phoenix rider"};
  // Each row lists indexes into riders. The third, for example, kills Dadevoz Ivido, the Tiger
  // Rider, the Phoenix Rider and the Ghost Rider in that order.
  int orders[3][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}};
  for (auto& order : orders) {
    FakeScriptHost h;
    h.variant = "jadetemple_v2";
    h.run_init(L_JADETEMPLE);
    for (int i = 0; i < 4; i++) {
      // Checked before each death, with none, one, two and three riders down, so a reward given
      // too early is caught.
      EXPECT_FALSE(h.get(L_JADETEMPLE, "got_laharah_spirit"));
      h.dead.insert(riders[order[i]]);
      h.run_frame(L_JADETEMPLE);
    }
    EXPECT_TRUE(h.get(L_JADETEMPLE, "got_laharah_spirit"));
    EXPECT_EQ(h.count("text Ruvizo acquired Summon Spirit of Laharah!"), 1);
    EXPECT_TRUE(h.logged("fade_out 5000"));
    // The fade lasts 5000 ms. At 4999 the next level must not load yet; one more millisecond
    // brings it, and the extra frame after that shows it is loaded only once.
    h.now += 4999;
    h.run_frame(L_JADETEMPLE);
    EXPECT_FALSE(h.logged("load worldmap1 worldmap1 -1"));
    h.now += 1;
    h.run_frame(L_JADETEMPLE);
    h.run_frame(L_JADETEMPLE);
    EXPECT_EQ(h.count("load worldmap1 worldmap1 -1"), 1);
    EXPECT_TRUE(h.logged("fade_in 2000"));
  }
}

// In the second variant the Ghost Rider's raised dead go when he falls,
// once; in the first they are left to the fight.
TEST(Jadetemple, TheGhostRidersCompanionsGoWithHimInTheSecondVariant) {
  for (const char* variant : {"jadetemple_v2", "jadetemple"}) {
    FakeScriptHost h;
    h.variant = variant;
    h.run_init(L_JADETEMPLE);
    h.run_frame(L_JADETEMPLE);
    EXPECT_FALSE(h.logged("ghost_riders_remove_all")) << variant;
    h.dead.insert("ghost rider");
    h.run_frame(L_JADETEMPLE);
    h.run_frame(L_JADETEMPLE);
    EXPECT_EQ(h.count("ghost_riders_remove_all"), std::string(variant) == "jadetemple_v2" ? 1 : 0) << variant;
  }
}

// The fight goes in stages: trigger, first form, second form. The script is taken past each scene
// with end_cutscenes before the next death is reported.
TEST(Jadetemple, CalveksTwoFormsThenTheRingAndTheWayToTheStronghold) {
  FakeScriptHost h;
  h.party = {"ruvizo", "zazuru", "rivud", "rivadara"};
  h.run_init(L_JADETEMPLE);
  h.near["$calvektrigger"] = 5.0f;
  h.run_frame(L_JADETEMPLE);
  h.end_cutscenes();
  h.dead.insert("calvek");
  h.run_frame(L_JADETEMPLE);
  h.end_cutscenes();
  // The second form has a name of its own, so the earlier entry for "calvek" does not count as its
  // death.
  h.dead.insert("calvek oni");
  h.run_frame(L_JADETEMPLE);
  h.end_cutscenes();
  EXPECT_EQ(h.lines("cutscene"), (std::vector<std::string>{"cutscene Calvek-Intro", "cutscene Calvek-Trans",
                                                            "cutscene Calvek-Death"}));
  EXPECT_TRUE(h.get(L_JADETEMPLE, "got_ring_of_jade"));
  EXPECT_TRUE(h.logged("give Ring of Jade"));
  // Rivud is out of the party once the death scene has ended, and the EndCutscene event below
  // brings him back. A game can thus be saved in between without him.
  EXPECT_FALSE(h.party_has("Rivud"));
  h.run_event(L_JADETEMPLE, "EndCutscene");
  // The load is not expected at once: waits_for is given h.paused as the state that holds it back.
  EXPECT_TRUE(h.waits_for(h.paused, L_JADETEMPLE, "load khosanistrng khosanistrng_v3 -1"));
  EXPECT_TRUE(h.party_has("Rivud"));
}

// Calvek Oni's fall sends the temple's people to the party, and the talk
// with them ends the act. A game saved between the two and loaded again
// (the three heroes out of the party, the people back at their scripts'
// start) sends them once more, once; one whose talk has brought the three
// back, or that is in the scene, sends nobody.
TEST(Jadetemple, AGameLoadedAfterCalvekOnisFallSendsTheTemplesPeopleAgain) {
  FakeScriptHost h;
  h.party = {"ruvizo", "zazuru", "rivud", "rivadara"};
  h.run_init(L_JADETEMPLE);
  // These two flags put the script past the intro and the change of form, so the fall of Calvek
  // Oni is the next thing it handles.
  h.put(L_JADETEMPLE, "calvek_intro");
  h.put(L_JADETEMPLE, "calvek_xform");
  h.dead.insert("calvek oni");
  h.run_frame(L_JADETEMPLE);
  h.run_frame(L_JADETEMPLE);
  EXPECT_EQ(h.count("order Qifeng 15 1"), 0) << "not while the death's scene plays";
  h.end_cutscenes();
  h.run_frame(L_JADETEMPLE);
  EXPECT_EQ(h.count("order Qifeng 15 1"), 1);

  // A second host stands for the loaded game. It gets only what such a game would hold: the story
  // flags and a party of Ruvizo alone, with no deaths reported.
  FakeScriptHost loaded;
  loaded.arriving = false;
  loaded.party = {"ruvizo"};
  for (const char* f : {"calvek_intro", "calvek_xform", "calvek_dead", "got_ring_of_jade"}) loaded.put(L_JADETEMPLE, f);
  loaded.run_init(L_JADETEMPLE);
  // Three frames, where one might do, would show the order being given again on a later frame.
  for (int i = 0; i < 3; i++) loaded.run_frame(L_JADETEMPLE);
  EXPECT_EQ(loaded.count("order Qifeng 15 1"), 1);
  EXPECT_EQ(loaded.count("order Rivud#npc 15 1"), 1);
  // The event comes in the talk with Qifeng, whose answer is read first.
  loaded.conversation_running = true;
  loaded.run_event(L_JADETEMPLE, "EndCutscene");
  EXPECT_TRUE(loaded.waits_for(loaded.conversation_running, L_JADETEMPLE, "load khosanistrng khosanistrng_v3 -1"));
  EXPECT_TRUE(loaded.party_has("Rivud"));

  FakeScriptHost ended;  // the talk done, the three back: nobody comes
  ended.arriving = false;
  ended.party = {"ruvizo", "zazuru", "rivud", "rivadara"};
  for (const char* f : {"calvek_intro", "calvek_xform", "calvek_dead"}) ended.put(L_JADETEMPLE, f);
  ended.run_init(L_JADETEMPLE);
  ended.run_frame(L_JADETEMPLE);
  EXPECT_EQ(ended.count("order Qifeng 15 1"), 0);
}

// Tries each count from none to four, always adding scales in the same order, so three means
// green, red and gray.
TEST(Jadetemple, DragonScalesPickTheTopicOfTheirCountAndAreLostWithALine) {
  for (int held = 0; held <= 4; held++) {
    FakeScriptHost h;
    const char* scales[4] = {"green dragon scale", "red dragon scale", "gray dragon scale", "blue dragon scale"};
    for (int i = 0; i < held; i++) h.items[scales[i]] = 1;
    h.run_event(L_JADETEMPLE, "CheckScales");
    EXPECT_EQ(h.logged("topic_on Gongji / \"I found what you are seeking.\""), held > 0);
    // The text is matched as a beginning, so this counts every "Give" topic. Just one may be on,
    // the one for the number held.
    EXPECT_EQ(h.lines("topic_on Gongji / Give").size(), held > 0 ? 1u : 0u);
    if (held == 3) { EXPECT_TRUE(h.logged("topic_on Gongji / Give him the three dragon scales.#3")); }
    h.run_event(L_JADETEMPLE, "LoseScales");
    EXPECT_EQ(static_cast<int>(h.lines("remove").size()), held);
    // The green scale is the first one added, so it is among those lost whenever any are held.
    if (held) { EXPECT_TRUE(h.logged("text <lost item: \"Green Dragon Scale\">")); }
  }
}

TEST(Vozido, RivadaraJoinsTheFrameAfterTheEventOutsideUiMode) {
  FakeScriptHost h;
  h.put(L_VOZIDO, "vozido_intro");
  h.run_init(L_VOZIDO);
  EXPECT_TRUE(h.logged("exit_off vozidocaverns"));
  h.run_event(L_VOZIDO, "AddRivadara");
  // The event only asks for Rivadara to join; a later frame does it. A paused frame must leave the
  // request standing, not drop it, since the next unpaused frame has to carry it out.
  h.paused = true;
  h.run_frame(L_VOZIDO);
  EXPECT_FALSE(h.party_has("Rivadara"));
  h.paused = false;
  h.run_frame(L_VOZIDO);
  EXPECT_TRUE(h.party_has("Rivadara"));
  EXPECT_TRUE(h.logged("hide Rivadara#npc"));
  EXPECT_TRUE(h.logged("entry 3"));
  EXPECT_TRUE(h.logged("hero_place Rivadara $npc003"));
  h.run_event(L_VOZIDO, "CheckItems");
  EXPECT_TRUE(h.logged("topic_off Sizhe / \"I brought the things you asked for.\""));
  // With nothing held the topic was turned off above; with all four things in hand the same event
  // turns it on.
  for (const char* i : {"onyx carp", "gulan's knife", "stick of charcoal", "minhe's bowl"}) h.items[i] = 1;
  h.run_event(L_VOZIDO, "CheckItems");
  EXPECT_TRUE(h.logged("topic_on Sizhe / \"I brought the things you asked for.\""));
  h.run_event(L_VOZIDO, "GotDraught");
  EXPECT_TRUE(h.logged("exit_on vozidocaverns"));
}

TEST(Vozido2, TheFourFightsMoveTheJadeSoldiersOnInTurn) {
  FakeScriptHost h;
  h.variant = "vozido2";
  h.run_init(L_VOZIDO2);
  h.clear_log();
  const std::vector<std::vector<const char*>> fights = {
      {"kasdrian soldier#1", "kasdrian soldier#2", "kasdrian soldier#3", "kasdrian soldier#4"},
      {"kasdrian samurai#1", "kasdrian soldier#5", "kasdrian archer#1", "kasdrian soldier#6"},
      {"kasdrian soldier#$npc035", "kasdrian soldier#$npc036", "kasdrian soldier#$npc037", "kasdrian soldier#$npc038"},
      {"kasdrian soldier#$npc039", "kasdrian soldier#$npc040", "kasdrian soldier#$npc041"}};
  // The second fight's enemies falling first changes nothing.
  for (const char* n : fights[1]) h.dead.insert(n);
  h.run_frame(L_VOZIDO2);
  EXPECT_TRUE(h.lines("order Jade").empty());
  for (const char* n : fights[0]) h.dead.insert(n);
  // The second fight's enemies are already dead, so once the first is won the script can pass both
  // fights in these frames without another death.
  for (int i = 0; i < 4; i++) h.run_frame(L_VOZIDO2);
  for (const auto& f : {fights[2], fights[3]})
    for (const char* n : f) h.dead.insert(n);
  for (int i = 0; i < 4; i++) h.run_frame(L_VOZIDO2);
  // One order for each fight won, with the last number going from 2 to 5. The exact list shows
  // that no fight was skipped or counted twice.
  EXPECT_EQ(h.lines("order Jade Temple Soldier#LT"),
            (std::vector<std::string>{"order Jade Temple Soldier#LT 15 2", "order Jade Temple Soldier#LT 15 3",
                                      "order Jade Temple Soldier#LT 15 4", "order Jade Temple Soldier#LT 15 5"}));
  EXPECT_TRUE(h.get(L_VOZIDO2, "vozido2_fight4_won"));
}

TEST(Eleh, RuvizoJoinsAndTheWayOutOpens) {
  FakeScriptHost h;
  h.run_init(L_ELEH);
  EXPECT_TRUE(h.logged("quest Find Ruvizo"));
  EXPECT_TRUE(h.logged("exit_off worldmap1"));
  h.run_frame(L_ELEH);
  EXPECT_TRUE(h.logged("cutscene Nar-Eleh-Intro"));
  // The use returns false and Rivud gives his reason: the way out stays shut until Ruvizo has
  // joined.
  EXPECT_FALSE(h.run_use(L_ELEH, "worldmap1"));
  EXPECT_TRUE(h.logged("hero_say Rivud 5 I must find Ruvizo. I won't leave Eleh without him."));
  h.run_event(L_ELEH, "JoinRuvizo");
  h.run_frame(L_ELEH);
  EXPECT_TRUE(h.party_has("Ruvizo"));
  EXPECT_TRUE(h.logged("exit_on worldmap1"));
  EXPECT_TRUE(h.logged("hero_place Ruvizo $npc094"));
  h.near["$porttrig"] = 10.0f;
  // Two frames near the trigger, but the portcullis may be closed only once.
  h.run_frame(L_ELEH);
  h.run_frame(L_ELEH);
  EXPECT_EQ(h.count("close Portcullis"), 1);
}

// Where no horse can be had, the riders fight on foot from the start: the
// level's set-up (Shenwu, jadetemple's second variant) or the end of the
// tiger and ghost riders' intro dismounts them for good.
TEST(RidersOnFoot, ShenwuAndJadetempleDismountTheirRidersForGood) {
  // Each case gives the riders to be dismounted by the set-up alone, in order. The last one,
  // jadetemple without a variant, expects none, as its riders wait for the intro tested below.
  struct Case {
    int level;
    const char* variant;
    std::vector<std::string> solos;
  } cases[] = {
      {L_SHENWU, "", {"boss_solo Dadevoz Ivido#1", "boss_solo Phoenix Rider#1"}},
      {L_JADETEMPLE,
       "jadetemple_v2",
       {"boss_solo Tiger Rider", "boss_solo Ghost Rider", "boss_solo Dadevoz Ivido", "boss_solo Phoenix Rider"}},
      {L_JADETEMPLE, "", {}},
  };
  for (const Case& c : cases) {
    FakeScriptHost h;
    h.variant = c.variant;
    h.run_init(c.level);
    EXPECT_EQ(h.lines("boss_solo"), c.solos) << c.level << " " << c.variant;
  }
  FakeScriptHost h;
  h.run_init(L_JADETEMPLE);
  h.near["$tgtrigger"] = 10.0f;
  h.run_frame(L_JADETEMPLE);
  ASSERT_TRUE(h.logged("cutscene Tiger-Ghost-Intro"));
  EXPECT_TRUE(h.lines("boss_solo").empty()) << "not before the intro has played";
  // No frame is run between the end of the scene and the check, so the riders must be dismounted
  // as part of the scene's ending.
  h.end_cutscenes();
  EXPECT_EQ(h.lines("boss_solo"), (std::vector<std::string>{"boss_solo Tiger Rider", "boss_solo Ghost Rider"}));
  EXPECT_TRUE(h.logged("resume Tiger Rider"));
}
