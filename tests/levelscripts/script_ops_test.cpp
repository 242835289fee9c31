// The level scripts' library on the world test kit with a real party: the
// script events conversations execute (experience, skill points, gold,
// items, topics) with their HUD lines, continuations after cutscenes, the
// capacities of ambient sounds, clicks and avoidance splines, and the
// console's door and topic commands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"
#include "Orrimund/shell_services.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/script_world.h"
#include "quarn/os/console.h"
#include "tests/support/world_kit.h"

namespace {

// The hooks' lambdas capture nothing, so what they receive goes to these namespace-scope sinks.
// SetUp empties them, and a test clears one again before checking what a single step adds.
std::vector<std::string> Hud;
std::string Said;
std::vector<std::string> Topics;

// Gives each test a two-hero party, an empty inventory and script hooks that record instead of
// display. The party, hooks, flags and frame hook are globals, so TearDown has to undo what SetUp
// or a test body changed before the next test starts.
class Ops : public WorldTest {
 protected:
  void SetUp() override {
    shell_install();  // the game's party, states and screens, wired as at start-up
    GameFlags = GF_SINGLE_PLAYER;
    party_init();
    party_set_hooks(PartyHooks());
    // Start places lie two units apart along x: 0, 2, 4 and 6. The navpoint test relies on this
    // spacing.
    for (int i = 0; i < 4; i++) kit.set_party_start(i, vector{static_cast<float>(i) * 2, 0, 0}, 0.0f);
    item_pool_init();
    party_inventory_init();
    Hud.clear();
    Said.clear();
    Topics.clear();
    Script_world.hud_message = [](const char* t) { Hud.emplace_back(t); };
    Script_world.topic_set_available = [](const char* topic, bool on) {
      Topics.push_back(std::string(topic) + (on ? " on" : " off"));
    };
    console_set_output_hook([](const char* t) { Said += t; });
    ruvizo = hero_create("Ruvizo", 1, true, true, -1);
    rivud = hero_create("Rivud", 1, false, true, -1);
  }
  void TearDown() override {
    // Unhooked first, so nothing the later steps print lands in Said.
    console_set_output_hook(nullptr);
    script_world_reset();
    avoid_splines_reset();
    party_free_all();
    GameFlags = 0;
    // Tests set these last globals in their bodies, and a failed ASSERT leaves a body early, so
    // they are put back here rather than at the end of the test.
    No_cutscenes = false;
    Level_hook_frame = nullptr;
    script_continuations_reset();
  }
  // The argument order differs from the struct's: type and value come first because every test
  // gives them, while name and flag come last with defaults. A hero of -1 addresses the whole
  // party.
  static ScriptEvent event(int type, int value, int hero = -1, const char* name = "topic", const char* flag = "") {
    return ScriptEvent{name, flag, type, value, hero};
  }
  living_entity* ruvizo = nullptr;
  living_entity* rivud = nullptr;
};

TEST_F(Ops, ExperienceGoesToTheLivingAndSaysSo) {
  ASSERT_NE(ruvizo, nullptr);
  ASSERT_NE(rivud, nullptr);
  // Compared against the starting values, so the test holds whatever experience a new hero is
  // created with.
  const uint32_t before = ruvizo->experience, rivud_before = rivud->experience;
  ScriptEvent e = event(SE_XP, 40);
  script_event_execute(&e);
  // The amount is given to each hero in full, not shared: 40 for both, not 20 apiece, while the
  // HUD gets one line for the party.
  EXPECT_EQ(ruvizo->experience, before + 40);
  EXPECT_EQ(rivud->experience, rivud_before + 40);
  ASSERT_EQ(Hud.size(), 1u);
  EXPECT_EQ(Hud[0], "<party gained 40 XP>");
  // One hero by type; a dead one gets nothing and no line.
  int rivud_type = -1;
  // An event names its hero by the party record's type, not by entity, so the records are walked
  // to find the one whose entity is Rivud.
  for (PlayerRecord* p = party_first(); p; p = party_next(p))
    if (member_entity(p) == rivud) rivud_type = p->type;
  e = event(SE_XP, 7, rivud_type);
  script_event_execute(&e);
  // The 40 from the party award plus 7 of his own make 47.
  EXPECT_EQ(rivud->experience, rivud_before + 47);
  EXPECT_EQ(Hud.back(), std::string("<") + rivud->get_name() + " gained 7 XP>");
  // The same event runs again with only the dead bit changed, so the missing award and the missing
  // line can come from nothing else.
  rivud->state |= ES_DEAD;
  Hud.clear();
  script_event_execute(&e);
  EXPECT_EQ(rivud->experience, rivud_before + 47);
  EXPECT_TRUE(Hud.empty());
  rivud->state &= ~ES_DEAD;
}

TEST_F(Ops, GoldNeverGoesBelowNothingAndItemsComeAndGo) {
  Party_inventory.gold = 20;
  // A negative value is a payment. From 20 gold, paying 50 stops at 0 instead of wrapping the
  // unsigned amount, and the HUD line still names the 50 asked for, not the 20 there was.
  ScriptEvent pay = event(SE_GOLD, -50);
  script_event_execute(&pay);
  EXPECT_EQ(Party_inventory.gold, 0u);
  EXPECT_EQ(Hud.back(), "<party paid 50 gold>");
  ScriptEvent earn = event(SE_GOLD, 75);
  script_event_execute(&earn);
  EXPECT_EQ(Party_inventory.gold, 75u);
  EXPECT_EQ(Hud.back(), "<party received 75 gold>");

  const int tonic = item_lookup("Health Tonic");
  ASSERT_GE(tonic, 0);
  ScriptEvent gain = event(SE_GAIN_ITEM, tonic);
  // Two gains of one item stack: a single entry with a count of 2, not two entries.
  script_event_execute(&gain);
  script_event_execute(&gain);
  const int entry = party_inventory_find_by_index(tonic);
  ASSERT_GE(entry, 0);
  EXPECT_EQ(Party_inventory.entries[entry].count, 2u);
  EXPECT_EQ(Hud.back(), std::string("<gained item: \"") + Item_infos[tonic].name + "\">");
  ScriptEvent lose = event(SE_LOSE_ITEM, tonic);
  script_event_execute(&lose);
  // The entry is looked up again after each loss, because an index found earlier need not hold
  // once the inventory has changed. When the last one goes the lookup turns negative.
  EXPECT_EQ(Party_inventory.entries[party_inventory_find_by_index(tonic)].count, 1u);
  script_event_execute(&lose);
  EXPECT_LT(party_inventory_find_by_index(tonic), 0);
  Hud.clear();
  script_event_execute(&lose);  // nothing left: nothing said
  EXPECT_TRUE(Hud.empty());
  // An index beyond the item table is refused silently, with no HUD line.
  ScriptEvent bad = event(SE_GAIN_ITEM, 100000);
  script_event_execute(&bad);
  EXPECT_TRUE(Hud.empty());
}

// The plain IF events set the topic either way, on when the condition holds and off when it
// doesn't. The OFF_IF events can only switch it off and otherwise leave it alone. With 10 gold, a
// price of 10 is met and 11 is not, so the bound is inclusive. For item events, name carries the
// topic and flag the item.
TEST_F(Ops, TopicsFollowItemsAndGold) {
  const int tonic = item_lookup("Health Tonic");
  Party_inventory.gold = 10;
  struct Case {
    ScriptEvent e;
    const char* expect;  // the topic change, or "" for none
  } cases[] = {
      {event(SE_TOPIC_IF_ITEM, 0, -1, "cure", "Health Tonic"), "cure off"},
      {event(SE_TOPIC_OFF_IF_ITEM, 0, -1, "cure", "Health Tonic"), ""},
      {event(SE_TOPIC_IF_GOLD, 10, -1, "bribe"), "bribe on"},
      {event(SE_TOPIC_IF_GOLD, 11, -1, "bribe"), "bribe off"},
      {event(SE_TOPIC_OFF_IF_GOLD, 11, -1, "bribe"), ""},
      {event(SE_TOPIC_OFF_IF_GOLD, 5, -1, "bribe"), "bribe off"},
  };
  for (const Case& c : cases) {
    Topics.clear();
    script_event_execute(&c.e);
    // No recorded change reads as an empty string, which is how the table's "" cases match.
    EXPECT_EQ(Topics.empty() ? std::string() : Topics[0], c.expect) << c.e.type << " " << c.e.value;
  }
  party_inventory_add_by_index(tonic, 1, -1, false);
  Topics.clear();
  // The event that answered "cure off" in the table now answers "cure on"; only the tonic in the
  // inventory differs.
  ScriptEvent have = event(SE_TOPIC_IF_ITEM, 0, -1, "cure", "Health Tonic");
  script_event_execute(&have);
  ASSERT_EQ(Topics.size(), 1u);
  EXPECT_EQ(Topics[0], "cure on");
}

int Continued = 0;
// Stands in for the cutscene player's state: the play hook raises it, and a test lowers it to end
// the scene.
bool Playing = false;
void count_continuation() { Continued++; }
// Does nothing; its address is what matters, as the tests compare it with Level_hook_frame to see
// whether the level's own hook is in place.
void own_frame_hook() {}

TEST_F(Ops, AContinuationRunsAfterTheCutsceneOrAtOnce) {
  Continued = 0;
  script_run_when_ready("intro", count_continuation);  // nothing plays cutscenes
  EXPECT_EQ(Continued, 1);
  // The assignment is also the return value, so the hook reports that the scene started.
  Script_world.cutscene_play = [](const char*) { return Playing = true; };
  Script_world.cutscene_playing = [] { return Playing; };
  Level_hook_frame = own_frame_hook;
  script_run_when_ready("intro", count_continuation);
  EXPECT_EQ(Continued, 1);
  // While a scene plays, the runner puts its own function in Level_hook_frame and keeps the
  // level's aside. Calling the pointer below therefore steps the runner by one frame.
  ASSERT_NE(Level_hook_frame, own_frame_hook);
  Level_hook_frame();  // still playing
  EXPECT_EQ(Continued, 1);
  Playing = false;
  Level_hook_frame();
  EXPECT_EQ(Continued, 2);
  EXPECT_EQ(Level_hook_frame, own_frame_hook);
  // The play hook is still installed, yet with cutscenes turned off the continuation runs at once,
  // so the script's consequences are not lost with the scene.
  No_cutscenes = true;
  script_run_when_ready("intro", count_continuation);
  EXPECT_EQ(Continued, 3);
}

std::vector<std::string> Continued_in_order;
void first_continuation() { Continued_in_order.push_back("first"); }
void second_continuation() { Continued_in_order.push_back("second"); }
// Asks for another scene from inside a continuation, so the queue grows while the runner is
// working through it.
void chained_continuation() {
  Continued_in_order.push_back("chained");
  Playing = true;
  script_run_when_ready("third", first_continuation);
}

TEST_F(Ops, TwoCutscenesInOneFrameRunBothContinuationsAndTheFrameHookComesBackAfterTheLast) {
  Script_world.cutscene_play = [](const char*) { return Playing = true; };
  Script_world.cutscene_playing = [] { return Playing; };
  Level_hook_frame = own_frame_hook;
  Continued_in_order.clear();
  script_run_when_ready("transform-1", first_continuation);
  // The second request arrives when the runner's hook is already in place. Saving that hook as the
  // level's would lose own_frame_hook for good, which the checks below would show.
  script_run_when_ready("transform-2", second_continuation);
  Level_hook_frame();  // still playing
  EXPECT_TRUE(Continued_in_order.empty());
  Playing = false;
  // How many frames the queue takes is left open, but the bound makes a hook that never comes back
  // fail the test instead of hanging it.
  for (int frame = 0; frame < 4 && Level_hook_frame != own_frame_hook; frame++) Level_hook_frame();
  EXPECT_EQ(Continued_in_order, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(Level_hook_frame, own_frame_hook);
  // A continuation that starts a cutscene defers the level's hook again,
  // behind the ones still waiting.
  Continued_in_order.clear();
  script_run_when_ready("a", chained_continuation);
  script_run_when_ready("b", second_continuation);
  Playing = false;
  // One frame runs only "chained": it sets Playing again, which holds back the second continuation
  // although that was already queued.
  Level_hook_frame();
  EXPECT_EQ(Continued_in_order, (std::vector<std::string>{"chained"}));
  ASSERT_NE(Level_hook_frame, own_frame_hook);
  Playing = false;
  for (int frame = 0; frame < 4 && Level_hook_frame != own_frame_hook; frame++) Level_hook_frame();
  // "first" comes last because the chained request joined the queue behind "second".
  EXPECT_EQ(Continued_in_order, (std::vector<std::string>{"chained", "second", "first"}));
  EXPECT_EQ(Level_hook_frame, own_frame_hook);
  // A new level forgets the old one's.
  script_run_when_ready("c", first_continuation);
  script_continuations_reset();
  // The level's hook is set by hand after the reset, as a newly loaded level would set its own.
  Level_hook_frame = own_frame_hook;
  Continued_in_order.clear();
  script_run_when_ready("d", second_continuation);
  Playing = false;
  Level_hook_frame();
  EXPECT_EQ(Continued_in_order, (std::vector<std::string>{"second"}));
  EXPECT_EQ(Level_hook_frame, own_frame_hook);
}

std::vector<std::string> Scenes_played;

// A scene asked for while no party member can see it (every one fallen, the
// only one standing held out of play in solo mode, or records whose heroes
// are not in the world) is not lost with the flag the script spent on it: it
// waits, with the level's hook held and saving refused, and plays on the
// first frame a member can see it; a scene asked for meanwhile plays after it.
TEST_F(Ops, ASceneNobodyCanSeeYetWaitsAndPlaysOnceSomeoneCan) {
  Script_world.cutscene_play = [](const char* name) {
    Scenes_played.emplace_back(name);
    return Playing = true;
  };
  Script_world.cutscene_playing = [] { return Playing; };
  PlayerRecord* records[2] = {};
  // The comparison serves as the index: false puts Ruvizo's record in slot 0, true puts Rivud's in
  // slot 1.
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) records[member_entity(p) == rivud] = p;
  ASSERT_TRUE(records[0] && records[1]);
  // Kept so that the case which breaks the records' links to their heroes can restore them.
  const int32_t handles[2] = {records[0]->entity, records[1]->entity};
  // A handle of the record's slot that finds no entity: the hero's record
  // outlived him.
  auto stale = [&](int i) { return handles[i] + 1000 * 500; };
  // Each case hides the whole party in its own way, and back returns just one member to view,
  // since one is enough for the scene to play.
  struct Case {
    const char* what;
    std::function<void()> out_of_sight, back;
  };
  const Case cases[] = {
      {"all fallen",
       [&] {
         ruvizo->state |= ES_DEAD;
         rivud->state |= ES_DEAD;
       },
       [&] { rivud->state &= ~ES_DEAD; }},
      {"the one standing held in solo mode",
       [&] {
         ruvizo->state |= ES_DEAD;
         GameFlags |= GF_SOLO;
         records[1]->flags |= PR_HOLD;
       },
       [&] { records[1]->flags &= ~PR_HOLD; }},
      {"no hero in the world",
       [&] {
         records[0]->entity = stale(0);
         records[1]->entity = stale(1);
       },
       [&] { records[0]->entity = handles[0]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Continued_in_order.clear();
    Scenes_played.clear();
    Said.clear();
    Playing = false;
    Level_hook_frame = own_frame_hook;
    c.out_of_sight();
    script_run_when_ready("dismount", first_continuation);
    EXPECT_TRUE(Scenes_played.empty());
    EXPECT_TRUE(Continued_in_order.empty());
    EXPECT_NE(Said.find("Cutscene dismount waits until a party member can see it"), std::string::npos) << Said;
    EXPECT_NE(Level_hook_frame, own_frame_hook) << "the level's hook waits with the scene";
    EXPECT_TRUE(script_scene_waiting());
    EXPECT_EQ(savegame_allowed_check(), SAVE_IN_CUTSCENE) << "a save would keep the flag without the scene";
    // Passing frames alone don't release the scene; a member has to be able to see it.
    for (int frame = 0; frame < 5; frame++) Level_hook_frame();
    EXPECT_TRUE(Scenes_played.empty()) << "nobody sees it yet";
    // Asked for while the first still waits, so it must queue behind it and keep its own
    // continuation.
    script_run_when_ready("escape", second_continuation);
    c.back();
    script_run_when_ready("after", count_continuation);  // behind those waiting, though someone sees it now
    EXPECT_NE(Said.find("Cutscene after waits for the scenes asked for before it"), std::string::npos) << Said;
    // One frame starts one scene. The others stay queued until it has ended and its continuation
    // has run.
    Level_hook_frame();
    EXPECT_EQ(Scenes_played, (std::vector<std::string>{"dismount"}));
    EXPECT_TRUE(Continued_in_order.empty()) << "not before its scene has ended";
    Level_hook_frame();  // still playing
    EXPECT_TRUE(Continued_in_order.empty());
    for (int frame = 0; frame < 12 && Level_hook_frame != own_frame_hook; frame++) {
      // Lowered on every pass because each scene that starts raises it again.
      Playing = false;
      Level_hook_frame();
    }
    EXPECT_EQ(Scenes_played, (std::vector<std::string>{"dismount", "escape", "after"}));
    // Three scenes but two names: the third's continuation is count_continuation, which adds to
    // Continued and not to this list.
    EXPECT_EQ(Continued_in_order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(Level_hook_frame, own_frame_hook);
    EXPECT_FALSE(script_scene_waiting());
    EXPECT_NE(savegame_allowed_check(), SAVE_IN_CUTSCENE);
    // back undid only part of the hiding, for example leaving Ruvizo dead in the first case, so
    // everything is restored before the next one.
    ruvizo->state &= ~ES_DEAD;
    rivud->state &= ~ES_DEAD;
    GameFlags &= ~GF_SOLO;
    records[0]->flags &= ~PR_HOLD;
    records[1]->flags &= ~PR_HOLD;
    records[0]->entity = handles[0];
    records[1]->entity = handles[1];
  }
  // A new level forgets a scene the last one left waiting.
  ruvizo->state |= ES_DEAD;
  rivud->state |= ES_DEAD;
  Level_hook_frame = own_frame_hook;
  Scenes_played.clear();
  script_run_when_ready("dismount", first_continuation);
  script_continuations_reset();
  EXPECT_FALSE(script_scene_waiting());
  // Both heroes are revived before the frame runs, so an empty list means the scene was forgotten,
  // not that it is still waiting to be seen.
  ruvizo->state &= ~ES_DEAD;
  rivud->state &= ~ES_DEAD;
  Level_hook_frame = own_frame_hook;
  Level_hook_frame();
  EXPECT_TRUE(Scenes_played.empty());
}

TEST_F(Ops, RecordsKeepTheirCapacities) {
  ambient_sounds_clear();
  EXPECT_FALSE(ambient_sound_add(-1, vector(0, 0, 0)));
  // Each sound gets its own x, equal to its index, so a lookup by position shows which index it
  // holds.
  for (int i = 0; i < MAX_AMBIENT_SOUNDS; i++) EXPECT_TRUE(ambient_sound_add(1000 + i, vector(float(i), 0, 0)));
  EXPECT_FALSE(ambient_sound_add(5, vector(0, 0, 0)));
  EXPECT_EQ(ambient_sound_find(vector(3, 0, 0)), 3);
  // Removal shifts later sounds down: the one at x = 4 moves from index 4 to 3. An index kept
  // across a removal may thus point at another sound.
  ambient_sound_remove(3);
  EXPECT_EQ(ambient_sound_find(vector(3, 0, 0)), -1);
  EXPECT_EQ(ambient_sound_find(vector(4, 0, 0)), 3);  // the gap closed
  ambient_sounds_clear();
  EXPECT_EQ(ambient_sound_count(), 0);

  for (int i = 0; i < MAX_AVOID_SPLINES; i++) EXPECT_TRUE(avoid_spline_register(100 + i));
  Said.clear();
  EXPECT_FALSE(avoid_spline_register(999));
  EXPECT_NE(Said.find("Ran out of level_script_avoid_spline slots"), std::string::npos);
  EXPECT_EQ(avoid_spline_find(999), -1);
  // Release takes the spline's number, not its slot. 104 was the fifth registered, in slot 4, and
  // 999 then takes that slot; unlike the sounds, the other splines needn't move.
  avoid_spline_release(104);
  EXPECT_TRUE(avoid_spline_register(999));
  EXPECT_EQ(avoid_spline_find(999), 4);

  clicks_reset();
  for (int i = 0; i < MAX_CLICK_RECORDS; i++) EXPECT_EQ(click_add(i), i);
  EXPECT_EQ(click_add(77), -1);
  click_remove(7);
  EXPECT_FALSE(click_test(7));
  // click_add returns the slot, while click_test looks for the value: 77 is found although it sits
  // in slot 7.
  EXPECT_EQ(click_add(77), 7);  // the first free slot
  EXPECT_TRUE(click_test(77));
  clicks_reset();
}

TEST_F(Ops, NavpointTestsWarnAboutUnknownPoints) {
  navpoints_reset(false);
  Said.clear();
  EXPECT_FALSE(script_leader_near_navpoint("nowhere", 5.0f));
  EXPECT_NE(Said.find("WARNING: Script trying to check navpoint that doesn't exist!"), std::string::npos);
  navpoint_add_from_node("well", vector(1, 0.5f, 0), matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1)));
  // The first two start places, x = 0 and x = 2, are both one unit from the well along x, about
  // 1.12 with its height counted. A radius of 1.5 reaches that and 0.5 does not.
  EXPECT_TRUE(script_leader_near_navpoint("well", 1.5f));
  EXPECT_FALSE(script_leader_near_navpoint("well", 0.5f));
}

// The word count is checked before anything is looked up: one word or three get the usage line,
// and only exactly two get as far as the missing conversations.
TEST_F(Ops, TheConsoleTopicAndDoorCommandsCheckTheirWords) {
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"dialogue_make_topic_available tessam", "Usage: dialogue_make_topic_available person topic"},
      {"dialogue_make_topic_unavailable a b c", "Usage: dialogue_make_topic_unavailable person topic"},
      {"dialogue_make_topic_available tessam ring", "No conversations are loaded."},
      {"door_open", "Usage: door_open door_name"},
      {"door_toggle nodoor", "No door named nodoor in the level."},
  };
  for (const Case& c : cases) {
    Said.clear();
    console_execute(c.line);
    // Searches within the output, so the answer may be surrounded by other console text.
    EXPECT_NE(Said.find(c.answer), std::string::npos) << c.line << " said " << Said;
  }
  std::string person, topic;
  // A lambda without captures can't reach the local strings, but it can use static pointers to
  // them.
  static std::string* P = &person;
  static std::string* T = &topic;
  Script_world.person_topic_set_available = [](const char* p, const char* t, bool) { *P = p, *T = t; };
  // With a hook installed the words reach it in the order person, topic, with their capitals kept.
  console_execute("dialogue_make_topic_available Tessam Ring");
  EXPECT_EQ(person, "Tessam");
  EXPECT_EQ(topic, "Ring");
}

}  // namespace
