// The editor's operations on the live tables of a small level, without a
// window: entries with their actions' defaults, the limits of scripts and
// navpoints, first-free numbering, renaming, turning, deleting navpoints
// with every reference kept, and remove_nav.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"
#include "levelscripts/cutscene_player.h"
#include "levelscripts/editor/editor_ops.h"
#include "levelscripts/editor/editor_tables.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/world_kit.h"

namespace {

// Most tests read a small script table into the live tables, call the editor's operations on it,
// and check the tables, the refusal message or the text that would be saved. The fixture empties
// creatures, scripts and both navpoint lists around each test, because they are shared by the
// process and leftovers would shift the indexes and counts checked here. The tests without the
// fixture pass values straight to the functions for filtering, typing, dragging and file naming.
// Within a test the order of calls matters, as deleting moves later scripts and navpoints down.
class EditorOps : public WorldTest {
 protected:
  void SetUp() override {
    living_entities_reset();
    script_runner_reset();
    // The flag picks the list: false is the level's navpoints, true the cutscene's. Both have to
    // be emptied, since each has its own count and limit.
    navpoints_reset(false);
    navpoints_reset(true);
    level_position_set_level("demo_outdoor", "demo_outdoor");
  }
  void TearDown() override {
    living_entities_reset();
    script_runner_reset();
    navpoints_reset(false);
    navpoints_reset(true);
  }
  static void read(const std::string& text) {
    demo_script_table_read_text("t_demoscript.tbl", text.c_str(), static_cast<int>(text.size()));
  }
  // Goes by the script of that name to the creature its handle stands for, and searches the
  // creatures by name when there is no such script. The result can be null, so tests that depend
  // on it assert it first.
  static living_entity* creature(const char* name) {
    const int c = script_character_find(name);
    return c >= 0 ? entity_from_handle(script_character_at(c)->entity) : entity_find_by_name(name);
  }
  // Looks the script up on every call instead of keeping a pointer, because deleting another
  // creature's script moves this one to a lower index.
  static const ScriptCharacter* script(const living_entity* e, bool cutscene = false) {
    return script_character_at(editor_script_of(e, cutscene));
  }
  std::string message;
};

// The tests count on this layout: a, b and c are navpoints 0, 1 and 2, and the scripts of Ann and
// Ben are 0 and 1. Ann starts on b and Ben on c, while nothing uses a, so a is the one point that
// may be deleted.
const char Three_points[] =
    "#Navpoints\r\n"
    "$Name: \"a\"\r\n$Position: <0, 0, 0>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
    "$Name: \"b\"\r\n$Position: <4, 0, 0>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
    "$Name: \"c\"\r\n$Position: <8, 0, 0>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
    "#Objects\r\n"
    "$Name: \"Ann\"\r\n$Start position: \"b\"\r\n$Character: \"Rat\"\r\n"
    "+Action: \"walk to\" \"c\"\r\n+Action: \"wait at\" \"b\" 2\r\n"
    "$Name: \"Ben\"\r\n$Start position: \"c\"\r\n$Character: \"Rat\"\r\n"
    "+Action: \"label\" 1\r\n"
    "#End\r\n";

TEST_F(EditorOps, NewEntriesTakeTheirActionsDefaults) {
  read(Three_points);
  living_entity* ben = creature("Ben");
  ASSERT_NE(ben, nullptr);
  // A null nav or text means that the new entry must have none: EXPECT_STREQ takes two null
  // pointers as equal, but a null and a string as different.
  struct Case {
    int action, number;
    float second;
    bool run;
    const char* nav;
    const char* text;
  };
  const Case cases[] = {
      {SV_WANDER, 50, 0, false, "c", nullptr},        // walk flag 1
      {SV_WANDER_FOR, 50, 10, false, "c", nullptr},
      {SV_SAY, 5, 0, true, nullptr, "New Dialogue Text"},
      {SV_FOLLOW, -1, 0, true, nullptr, "Ben"},
      {SV_TURN_HOSTILE, 1, 0, true, nullptr, nullptr},
      {SV_PLAY_MVF, -1, 0, true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Script_verb_names[c.action]);
    // With -1 no entry is chosen and the new one goes to the end. All the cases add to Ben's one
    // script, which already holds a label, so the returned index is needed to find the entry.
    const int at = editor_script_add_entry(ben, false, c.action, -1, &message);
    ASSERT_GE(at, 0);
    const ScriptAction& a = script(ben)->actions[at];
    EXPECT_EQ(a.verb, c.action);
    EXPECT_EQ(a.value, c.number);
    EXPECT_FLOAT_EQ(a.seconds, c.second);
    EXPECT_EQ(a.run, c.run);
    EXPECT_STREQ(a.nav ? a.nav->name : nullptr, c.nav);  // the newest navpoint
    EXPECT_STREQ(a.name, c.text);
  }
}

TEST_F(EditorOps, TheActionsOfferedFollowTheMode) {
  read(Three_points);
  const living_entity* ann = creature("Ann");
  auto has = [](const std::vector<int>& v, int a) { return std::find(v.begin(), v.end(), a) != v.end(); };
  // The last two flags tell whether the cutscene has .mvf and .vfx files. They are true here as
  // well, so that only the level mode can be what keeps "play .mvf" and "play effect" off the
  // list.
  const std::vector<int> level = editor_actions_offered(ann, false, true, true);
  const std::vector<int> cut = editor_actions_offered(ann, true, true, true);
  const std::vector<int> cut_no_files = editor_actions_offered(ann, true, false, false);
  for (int a : {SV_WALK_TO, SV_WANDER, SV_SAY, SV_DIE, SV_FOLLOW, SV_COMBAT_MODE}) {
    EXPECT_TRUE(has(level, a)) << a;
    EXPECT_TRUE(has(cut, a)) << a;
  }
  for (int a : {SV_SYNCH, SV_SYNCH_TELEPORT, SV_REPLACE_WEAPON, SV_REPLACE_ARMOR, SV_PLAY_MVF, SV_PLAY_EFFECT}) {
    EXPECT_FALSE(has(level, a)) << a;
    EXPECT_TRUE(has(cut, a)) << a;
  }
  EXPECT_TRUE(has(level, SV_GUARD_SPLINE));
  EXPECT_FALSE(has(cut, SV_GUARD_SPLINE));
  EXPECT_FALSE(has(cut_no_files, SV_PLAY_MVF));
  EXPECT_FALSE(has(cut, SV_MOUNT_ANIM));  // not a rider
}

TEST_F(EditorOps, ScriptsAndEntriesStopAtTheirLimits) {
  read(Three_points);
  living_entity* ann = creature("Ann");
  // Ann begins with two entries, so 52 more fill the script to 54. The assertion ends the test if
  // an add fails, where the count would otherwise stop growing and the loop never finish.
  while (script(ann)->action_count < MAX_SCRIPT_ACTIONS)
    ASSERT_GE(editor_script_add_entry(ann, false, SV_LABEL, -1, &message), 0);
  EXPECT_EQ(editor_script_add_entry(ann, false, SV_LABEL, -1, &message), -1);  // the 55th
  EXPECT_EQ(message, "Unable to add script entry -- maximum script entries reached for this script.");
  EXPECT_EQ(script(ann)->action_count, 54);
  // The level's 200 scripts (two of the table's and 198 more), then the cutscene's 32.
  living_entity* rat = kit.spawn(kit.type("Rat"), {1, 0, 1});
  // The rat has no script yet, so adding its first entry must first create one. Filling the table
  // with other scripts makes that creation fail, which is a different limit from the entries of
  // one script above.
  for (int i = script_character_count(); i < MAX_SCRIPT_CHARACTERS; i++)
    ASSERT_GE(script_character_add("filler", 100000 + i, 0, false), 0);
  EXPECT_EQ(editor_script_add_entry(rat, false, SV_LABEL, -1, &message), -1);  // the 201st
  EXPECT_EQ(message, "Unable to create level script -- maximum level scripts reached.");
  // Cutscene scripts have a table of their own, still empty here although the level's is full, so
  // all 32 fillers must fit.
  for (int i = 0; i < MAX_CUTSCENE_SCRIPT_CHARACTERS; i++)
    ASSERT_GE(script_character_add("filler", 200000 + i, 0, true), 0);
  EXPECT_EQ(editor_script_add_entry(rat, true, SV_LABEL, -1, &message), -1);  // the 33rd
  EXPECT_EQ(message, "Unable to create cutscene script -- maximum cutscene scripts reached.");
  // Neither refusal may leave a script without entries behind for the rat.
  EXPECT_EQ(editor_script_of(rat, false), -1);
  EXPECT_EQ(editor_script_of(rat, true), -1);
}

TEST_F(EditorOps, InsertingOnTheFirstEntryPutsTheNewOneFirst) {
  read(Three_points);
  living_entity* ann = creature("Ann");
  // The index is that of the chosen entry, and the new one goes in front of it: "walk to" slides
  // from 0 to 1 and "wait at" from 1 to 2.
  EXPECT_EQ(editor_script_add_entry(ann, false, SV_SAY, 0, &message), 0);
  const ScriptCharacter* s = script(ann);
  ASSERT_EQ(s->action_count, 3);
  EXPECT_EQ(s->actions[0].verb, SV_SAY);
  EXPECT_EQ(s->actions[1].verb, SV_WALK_TO);
  EXPECT_EQ(s->actions[2].verb, SV_WAIT_AT);
  // Moving by +1 changes places with the next entry: say, walk, wait becomes walk, say, wait.
  EXPECT_TRUE(editor_script_move_entry(ann, false, 0, +1));
  EXPECT_EQ(script(ann)->actions[0].verb, SV_WALK_TO);
  EXPECT_FALSE(editor_script_move_entry(ann, false, 2, +1));  // the end
}

TEST_F(EditorOps, DeletingTheOnlyEntryRemovesTheScriptAndTheOthersKeepTheirs) {
  read(Three_points);
  living_entity* ann = creature("Ann");
  living_entity* ben = creature("Ben");
  ASSERT_EQ(editor_script_of(ben, false), 1);
  // Ann's script comes first: deleting it moves Ben's down.
  EXPECT_TRUE(editor_script_delete_entry(ann, false, 0));
  // Index 0 again, because the second entry has moved up into the place of the first. This takes
  // the last entry, and the script goes with it.
  EXPECT_TRUE(editor_script_delete_entry(ann, false, 0));
  EXPECT_EQ(editor_script_of(ann, false), -1);
  ASSERT_EQ(editor_script_of(ben, false), 0);
  // The handle and the entries have to move down together; otherwise Ben's entries would belong to
  // another creature.
  EXPECT_EQ(script(ben)->entity, ben->handle);
  EXPECT_EQ(script(ben)->actions[0].verb, SV_LABEL);
}

TEST_F(EditorOps, NewNavpointsTakeTheFirstFreeNumberAndStopAtTheirLimits) {
  const matrix id(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  // Numbers 1 and 3 are taken beforehand, leaving a gap: the next point must fill 2, and the one
  // after it must pass over 3 to 4.
  navpoint_add(false, "$npc001", NAV_LEVEL, -1, vector(0, 0, 0), id);
  navpoint_add(false, "$npc003", NAV_LEVEL, -1, vector(0, 0, 0), id);
  Navpoint* n = editor_navpoint_add(NAV_LEVEL, vector(1, 0, 1), &message);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->name, "$npc002");
  EXPECT_STREQ(editor_navpoint_add(NAV_LEVEL, vector(1, 0, 1), &message)->name, "$npc004");
  // Each kind has its own prefix and numbering, so the first camera is 001 although "$npc001"
  // exists.
  EXPECT_STREQ(editor_navpoint_add(NAV_CAMERA, vector(1, 5, 1), &message)->name, "$camera001");
  EXPECT_STREQ(editor_navpoint_add(NAV_AMBIENT_SOUND, vector(1, 5, 1), &message)->name, "$ambient001");
  EXPECT_STREQ(editor_navpoint_add(NAV_CUTSCENE, vector(1, 0, 1), &message)->name, "$cut001");
  // Cameras count among the level's 750.
  while (navpoint_count(false) < MAX_NAVPOINTS)
    ASSERT_NE(editor_navpoint_add(navpoint_count(false) % 2 ? NAV_CAMERA : NAV_LEVEL, vector(0, 0, 0), &message),
              nullptr);
  EXPECT_EQ(editor_navpoint_add(NAV_CAMERA, vector(0, 0, 0), &message), nullptr);  // the 751st
  EXPECT_EQ(message, "Limit reached - can't add any more level navpoints");
  // The full level list does not hold up cutscene points, which have a separate limit of 512.
  // "$cut001" from above is already among them, so 511 more fit.
  while (navpoint_count(true) < MAX_CUTSCENE_NAVPOINTS)
    ASSERT_NE(editor_navpoint_add(NAV_CUTSCENE, vector(0, 0, 0), &message), nullptr);
  EXPECT_EQ(editor_navpoint_add(NAV_CUTSCENE, vector(0, 0, 0), &message), nullptr);  // the 513th
  EXPECT_EQ(message, "Limit reached - can't add any more cutscene navpoints");
}

TEST_F(EditorOps, ADuplicateNameIsRefusedAndAHeadingWrapsPastPi) {
  read(Three_points);
  Navpoint* a = navpoint_find("a");
  // The typed name is trimmed to "B" and compared without regard to case, so it collides with the
  // existing "b".
  EXPECT_FALSE(editor_navpoint_rename(a, " B \t", &message));
  EXPECT_EQ(message, "Unable to assign name to navpoint -- duplicate navpoint name found.");
  EXPECT_STREQ(a->name, "a");
  EXPECT_TRUE(editor_navpoint_rename(a, "  gate\r\n", &message));
  EXPECT_STREQ(a->name, "gate");
  // 3.1 + 10 * 0.008 = 3.18, past pi: 3.18 - 2 pi.
  EXPECT_NEAR(editor_heading_turn(3.1f, 10.0f), 3.18 - 2 * M_PI, 1e-5);
  // The same turn the other way: -3.1 - 0.08 = -3.18 lies below minus pi, so a full circle is
  // added, giving about 3.10.
  EXPECT_NEAR(editor_heading_turn(-3.1f, -10.0f), -3.18 + 2 * M_PI, 1e-5);
  // 1.0 + 25 * 0.008 = 1.2 stays within the half circle and is not wrapped.
  EXPECT_NEAR(editor_heading_turn(1.0f, 25.0f), 1.2, 1e-6);
}

// An erased name, or one with a quote, would drop the point from the saved
// table and leave its creature and entries naming nothing: refused, the
// point keeping its name, and the table still reads back whole.
TEST_F(EditorOps, AnEmptyOrQuotedNavpointNameIsRefusedAndTheOldOneKept) {
  read(Three_points);
  Navpoint* b = navpoint_find("b");
  // The whole saved text serves as the measure, so that a refusal which altered anything the table
  // carries would show, not just a changed name.
  const std::string before = editor_script_table_text(true);
  const struct {
    const char* typed;
    const char* why;
  } refused[] = {
      {"", "a navpoint needs a name"},
      {" \t ", "a navpoint needs a name"},
      {"ga\"te", "a name cannot hold a double quote"},
      {"\"", "a name cannot hold a double quote"},
  };
  for (const auto& r : refused) {
    // Emptied on each round, so that the message of an earlier refusal cannot pass for this one.
    message.clear();
    EXPECT_FALSE(editor_navpoint_rename(b, r.typed, &message)) << r.typed;
    EXPECT_EQ(message, std::string("Unable to assign name to navpoint -- ") + r.why + "; it keeps \"b\".");
    EXPECT_STREQ(b->name, "b");
  }
  EXPECT_EQ(editor_script_table_text(true), before);
  // Typed anew after the erasing, the name is taken.
  EXPECT_TRUE(editor_navpoint_rename(b, "g", &message));
  EXPECT_STREQ(b->name, "g");
  // Ann starts on this point and waits at it, so the text names it in three places. The check
  // shows that they still agree after the renaming.
  const std::string text = editor_script_table_text(true);
  TableProblem problem;
  EXPECT_TRUE(demo_script_table_check("t_demoscript.tbl", text.c_str(), static_cast<int>(text.size()), &problem))
      << problem.message;
}

// A creature's name changes in cutscene scripts only; there neither to
// nothing nor to a name holding a quote.
TEST_F(EditorOps, ACreatureIsRenamedInCutsceneScriptsOnly) {
  read(Three_points);
  living_entity* ann = creature("Ann");
  // "AnnXY" is a name that would do, so in the first case the mode alone is the reason for
  // refusing. The same name is accepted below with the cutscene flag set.
  const struct {
    const char* typed;
    bool cutscene;
    const char* why;
  } refused[] = {
      {"AnnXY", false, "only cutscene scripts change names"},
      {"", true, "a creature needs a name"},
      {"  ", true, "a creature needs a name"},
      {"A\"nn", true, "a name cannot hold a double quote"},
  };
  for (const auto& r : refused) {
    message.clear();
    EXPECT_FALSE(editor_creature_rename(ann, r.typed, r.cutscene, &message)) << r.typed;
    EXPECT_EQ(message, std::string("Unable to rename creature -- ") + r.why + "; it keeps \"Ann\".");
    EXPECT_STREQ(ann->get_name(), "Ann");
  }
  // Typing the present name counts as success even outside a cutscene, where any change is
  // refused.
  EXPECT_TRUE(editor_creature_rename(ann, "Ann", false, &message));  // unchanged: nothing to refuse
  EXPECT_TRUE(editor_creature_rename(ann, "AnnXY", true, &message));
  EXPECT_STREQ(ann->get_name(), "AnnXY");
}

// A typed name keeps its first 14 letters, as many as the name input takes,
// whatever more was typed.
TEST_F(EditorOps, ATypedNavpointNameKeepsItsFirstFourteenLetters) {
  read(Three_points);
  Navpoint* a = navpoint_find("a");
  // The letters a to n are the first fourteen; the rest is dropped without a refusal.
  EXPECT_TRUE(editor_navpoint_rename(a, "abcdefghijklmnopqrstuvwxyz0123456789", &message));
  EXPECT_STREQ(a->name, "abcdefghijklmn");
  // The blanks are trimmed before the letters are counted: cutting first would let the leading
  // blank take a place and lose the n. The point already has this name, and its own name does not
  // count as a duplicate.
  EXPECT_TRUE(editor_navpoint_rename(a, " abcdefghijklmn ", &message));
  EXPECT_STREQ(a->name, "abcdefghijklmn");
  EXPECT_TRUE(editor_navpoint_rename(a, "abcdefghijklm", &message));
  EXPECT_STREQ(a->name, "abcdefghijklm");
  // A creature's start renamed: it starts there still, and the table says so.
  Navpoint* b = navpoint_find("b");
  // The placement refers to the point itself and not to its name, so the saved start position
  // follows the renaming without Ann being touched.
  EXPECT_TRUE(editor_navpoint_rename(b, "gatehouse", &message));
  const ScriptPlacement* ann = script_placement_find(creature("Ann")->handle);
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(script_placement_start(*ann), b);
  EXPECT_NE(editor_script_table_text(true).find("$Name:\t\t\t\t\"Ann\"\r\n$Start position:\t\"gatehouse\"\r\n"),
            std::string::npos);
}

TEST_F(EditorOps, DeletingTheFirstOfThreeNavpointsKeepsEveryReference) {
  read(Three_points);
  // A cutscene script and a trigger name the points too.
  living_entity* ben = creature("Ben");
  ASSERT_GE(editor_script_add_entry(ben, true, SV_WALK_TO, -1, &message), 0);
  // Set by hand, because a new entry would by default take the newest point, c, and the test wants
  // a cutscene script that refers to b.
  script_character_at(editor_script_of(ben, true))->actions[0].nav = navpoint_find("b");
  // Read after the script table, since the trigger's location names a point that must already
  // exist to be found.
  const std::string level =
      "#Effects\r\n#Triggers\r\n$Trigger: \"bell\"\r\n+Id: \"sound\"\r\n+Type: \"location\"\r\n"
      "+Location: \"c\"\r\n+Radius: 1\r\n#End\r\n";
  level_data_table_read_text("demo_demo_outdoor.tbl", level.c_str(), static_cast<int>(level.size()));
  ASSERT_EQ(level_trigger_count(), 1);
  // Removing a, which nothing uses, moves b from index 1 to 0 and c from 2 to 1. Every reference
  // to b or c has to move along.
  ASSERT_TRUE(editor_navpoint_delete(false, 0, &message)) << message;
  ASSERT_EQ(navpoint_count(false), 2);
  living_entity* ann = creature("Ann");
  // A reference left on its old place would now name the wrong point: index 1, once b, holds c.
  // Comparing the names therefore finds any that were not moved.
  EXPECT_STREQ(script_placement_start(*script_placement_find(ann->handle))->name, "b");
  EXPECT_STREQ(script_placement_start(*script_placement_find(ben->handle))->name, "c");
  EXPECT_STREQ(script(ann)->actions[0].nav->name, "c");
  EXPECT_STREQ(script(ann)->actions[1].nav->name, "b");
  EXPECT_STREQ(script(ben, true)->actions[0].nav->name, "b");
  EXPECT_STREQ(level_trigger_at(0)->nav->name, "c");
  // Besides the name, the reference must be the very point in the table, at its new index, and not
  // a copy of it.
  EXPECT_EQ(script(ann)->actions[0].nav, navpoint_at(false, 1));
}

TEST_F(EditorOps, APointInUseCannotBeDeleted) {
  read(Three_points);
  living_entity* ann = creature("Ann");
  EXPECT_FALSE(editor_navpoint_delete(false, 1, &message));  // Ann starts on b
  EXPECT_EQ(message, "This navpoint is used as starting point for \"Ann\"");
  // A dead creature's start still counts: its reference would move to another point.
  ann->state |= ES_DEAD;
  EXPECT_FALSE(editor_navpoint_delete(false, 1, &message));
  // A cutscene entry of a creature that starts elsewhere.
  living_entity* ben = creature("Ben");
  ASSERT_GE(editor_script_add_entry(ben, true, SV_WALK_TO, -1, &message), 0);
  // Nobody starts on a, so this entry in Ben's cutscene script is the only thing that can stop the
  // deletion. A point of the level list is thus also guarded against use in cutscene scripts.
  script_character_at(editor_script_of(ben, true))->actions[0].nav = navpoint_find("a");
  EXPECT_FALSE(editor_navpoint_delete(false, 0, &message));
  EXPECT_EQ(message, "This navpoint is used in script for \"Ben\"");
  // All three refusals left the list as it was.
  EXPECT_EQ(navpoint_count(false), 3);
}

TEST_F(EditorOps, RemoveNavClearsTheUnusedStartPoints) {
  const matrix id(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  // Replaces the "#Objects" heading with three more points, the heading again, and a creature Cid
  // ahead of Ann. The new points follow a, b and c, so they are at indexes 3, 4 and 5.
  read(std::string(Three_points).replace(std::string(Three_points).find("#Objects"), 8,
                                         "$Name: \"$npc001\"\r\n$Position: <1, 0, 1>\r\n"
                                         "$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
                                         "$Name: \"$NPC002\"\r\n$Position: <2, 0, 1>\r\n"
                                         "$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
                                         "$Name: \"$npc003\"\r\n$Position: <3, 0, 1>\r\n"
                                         "$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
                                         "#Objects\r\n"
                                         "$Name: \"Cid\"\r\n$Start position: \"$npc001\"\r\n$Character: \"Rat\"\r\n"
                                         "+Action: \"walk to\" \"$npc003\"\r\n"));
  // $npc001 is Cid's start, $npc003 in his script; $NPC002 is free.
  EXPECT_EQ(editor_remove_nav(), 1);
  // The free point is cleared by emptying its name and is not taken out of the list, so "$npc003"
  // stays at index 5. The prefix is matched without regard to case, as "$NPC002" shows.
  EXPECT_STREQ(navpoint_at(false, 4)->name, "");
  EXPECT_STREQ(navpoint_at(false, 3)->name, "$npc001");
  EXPECT_STREQ(navpoint_at(false, 5)->name, "$npc003");
  EXPECT_STREQ(navpoint_at(false, 0)->name, "a");  // not an "$npc" point
  (void)id;
}

// A point a level item lies on, or a trigger stands at, is in use as well:
// cleared, it would go from the saved table and leave them naming nothing.
TEST_F(EditorOps, RemoveNavKeepsThePointsOfLevelItemsAndTriggers) {
  // No creature stands on these points, so whatever keeps one must come from outside the script
  // table: the trigger holds the first, the level item the second, and nothing the third.
  read("#Navpoints\r\n"
       "$Name: \"$npc001\"\r\n$Position: <1, 0, 1>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
       "$Name: \"$npc002\"\r\n$Position: <2, 0, 1>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
       "$Name: \"$npc003\"\r\n$Position: <3, 0, 1>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
       "#Objects\r\n#End\r\n");
  const std::string level =
      "#Effects\r\n#Triggers\r\n$Trigger: \"bell\"\r\n+Id: \"sound\"\r\n+Type: \"location\"\r\n"
      "+Location: \"$npc001\"\r\n+Radius: 1\r\n#End\r\n";
  level_data_table_read_text("demo_demo_outdoor.tbl", level.c_str(), static_cast<int>(level.size()));
  ASSERT_EQ(level_trigger_count(), 1);
  // The item is listed under the same level that SetUp made current.
  const std::string items = "#Level Items\r\n#Level: \"demo_outdoor\"\r\n$Name: \"demo_outdoor-000\"\r\n"
                            "$Script: \"demo_outdoor\"\r\n$Item: \"Short Sword\"\r\n"
                            "$Navpoint: \"$npc002\"\r\n#End\r\n";
  level_items_read_text("level_items.tbl", items.c_str(), static_cast<int>(items.size()));
  // Makes sure that the item was really read; without it the second point would be free and the
  // failure below would mislead.
  ASSERT_EQ(level_item_count(), 1);
  EXPECT_EQ(editor_remove_nav(), 1);
  EXPECT_STREQ(navpoint_at(false, 0)->name, "$npc001");
  EXPECT_STREQ(navpoint_at(false, 1)->name, "$npc002");
  EXPECT_STREQ(navpoint_at(false, 2)->name, "");
}

TEST(EditorInputs, AFilterTakesTheWholeNameElseTheFirstBeginningWithIt) {
  // The order matters: "creak" begins the names at 0 and 1 too, but the whole match at 3 wins. "c"
  // has no whole match and takes the first name beginning with it, at 0, whatever the case.
  const std::vector<std::string> files = {"Creak.wav", "creak2.wav", "gong.wav", "Creak"};
  const struct {
    const char* text;
    int want;
  } cases[] = {{"", -1}, {"c", 0}, {"CREAK2", 1}, {"creak", 3}, {"g", 2}, {"x", -1}, {"gong.wav.", -1}};
  // Empty text picks nothing, although every name begins with it, and a text longer than the name,
  // such as "gong.wav.", does not match either.
  for (const auto& c : cases) EXPECT_EQ(editor_filter_pick(files, c.text), c.want) << c.text;
}

TEST(EditorInputs, ASoundValueTakesOnePointAndOneDigitAfterIt) {
  const struct {
    const char* text;
    int c;
    bool want;
  } cases[] = {{"", '1', true},   {"12", '3', true},  {"12", '.', true},  {"1.", '5', true},
               {"1.5", '0', false}, {"1.5", '.', false}, {"", '-', false}, {"1", 'e', false}};
  // The text is what the input already holds and the character is the one being typed. "1." may
  // still take a 5, but "1.5" takes neither another digit nor a second point, and signs and
  // exponents are refused.
  for (const auto& c : cases)
    EXPECT_EQ(editor_sound_value_accepts(c.text, c.c), c.want) << c.text << " + " << static_cast<char>(c.c);
}

TEST(EditorInputs, YDraggingCutsTheUprightPlaneThatFacesTheEye) {
  // The eye stands ten units from the point along z, so the upright plane through the point is z =
  // 0. A ray with z of 1 meets it after ten steps: 2 + 10 * 0.1 = 3, and 2 - 10 * 0.1 = 1.
  const vector at(0, 0, 0), eye(0, 2, -10);
  const struct {
    vector ray;
    bool cuts;
    float y;
  } cases[] = {
      {vector(0, 0.1f, 1), true, 3.0f},     // ten units on, a tenth up each
      {vector(0.3f, -0.1f, 1), true, 1.0f},  // sideways movement does not matter
      {vector(1, 0, 0), false, 0.0f},        // along the plane
      {vector(0, 0, -1), false, 0.0f},       // away from it
  };
  for (const auto& c : cases) {
    // A height that no case expects, so a call that reported a cut without storing its height
    // would fail.
    float y = -99.0f;
    EXPECT_EQ(editor_drag_height(eye, c.ray, at, &y), c.cuts) << c.ray.x << " " << c.ray.y << " " << c.ray.z;
    if (c.cuts) {
      EXPECT_NEAR(y, c.y, 1e-4f);
    }
  }
  // An eye straight above the point has no plane facing it.
  float y = 0;
  EXPECT_FALSE(editor_drag_height(vector(0, 5, 0), vector(0, -1, 0.1f), at, &y));
}

TEST(EditorInputs, ANavpointRaisedNeverSinksBelowItsGround) {
  Navpoint n{};
  n.pos = vector(1, 1.5f, 2);
  n.height = 0.5f;  // its ground lies at 1.0
  // The second argument is the wanted height in the world and not a step: with the ground at 1.5 -
  // 0.5 = 1.0, raising to 2.0 leaves the point 1.0 above it.
  editor_navpoint_raise(&n, 2.0f);
  EXPECT_FLOAT_EQ(n.height, 1.0f);
  EXPECT_FLOAT_EQ(n.pos.y, 2.0f);
  // 0.2 would be under the ground at 1.0, so the point stops there with a height of 0. Position
  // minus height gives the same ground before and after.
  editor_navpoint_raise(&n, 0.2f);
  EXPECT_FLOAT_EQ(n.height, 0.0f);
  EXPECT_FLOAT_EQ(n.pos.y, 1.0f);
  EXPECT_FLOAT_EQ(n.pos.x, 1.0f);
}

TEST_F(EditorOps, ChangeOffersStatesMovesAndItemsByList) {
  read(Three_points);
  living_entity* ann = creature("Ann");
  ASSERT_NE(ann, nullptr);
  const std::vector<EditorChoice> states = editor_change_choices(ann, SV_DO_STATE);
  ASSERT_EQ(states.size(), 12u);
  EXPECT_EQ(states[0].text, "stand");
  EXPECT_EQ(states[11].text, "run_hurt");
  EXPECT_EQ(states[11].value, 11);
  const std::vector<EditorChoice> weapons = editor_change_choices(ann, SV_REPLACE_WEAPON);
  ASSERT_FALSE(weapons.empty());
  EXPECT_EQ(weapons[0].text, "(none)");
  // -1 stands for no item, which keeps the choice apart from item indexes, as those start at 0.
  EXPECT_EQ(weapons[0].value, -1);
  const int sword = item_lookup("Short Sword");
  ASSERT_GE(sword, 0);
  // The sword is searched for by name and index together, because its place in the list depends on
  // the item table.
  bool found = false;
  for (const EditorChoice& c : weapons) found = found || (c.text == "Short Sword" && c.value == sword);
  EXPECT_TRUE(found);
  // Moves: the type's list 8, and for "die" its list 6 after them, each once.
  Character_info& rat = Character_infos[charinfo_lookup("Rat")];
  // The moves below are locals hung into the global type, so the heads of both lists are kept to
  // be put back.
  Move_info* const kept[2] = {rat.moves[8], rat.moves[6]};
  Move_info wave, bow, fall;
  wave.animation = "wave";
  wave.anim_slot = 12;
  bow.animation = "bow";
  bow.anim_slot = 14;
  wave.next = &bow;
  fall.animation = "fall";
  fall.anim_slot = 30;
  rat.moves[8] = &wave;
  rat.moves[6] = &fall;
  const std::vector<EditorChoice> acts = editor_change_choices(ann, SV_PLAY_ACTION);
  const std::vector<EditorChoice> deaths = editor_change_choices(ann, SV_DIE);
  // Put back before any further assertion: a failing ASSERT leaves the test at once, and the type
  // would go on pointing at moves that no longer exist.
  rat.moves[8] = kept[0];
  rat.moves[6] = kept[1];
  ASSERT_EQ(acts.size(), 2u);
  EXPECT_EQ(acts[1].text, "bow");
  EXPECT_EQ(acts[1].value, 14);
  // The two moves of list 8 come first and "fall" from list 6 third. The value of a choice is the
  // move's animation slot, here 30, and not its place in the list.
  ASSERT_EQ(deaths.size(), 3u);
  EXPECT_EQ(deaths[2].value, 30);
  // An action with nothing to pick from a list gives no choices instead of an error.
  EXPECT_TRUE(editor_change_choices(ann, SV_WALK_TO).empty());
}

TEST_F(EditorOps, TheCutscenesAnimationAndEffectFilesAreOfferedAndChosenByName) {
  read(Three_points);
  living_entity* ann = creature("Ann");
  ASSERT_NE(ann, nullptr);
  // No cutscene loaded: no files, and neither action is offered.
  EXPECT_TRUE(editor_cutscene_files("*.mvf").empty());
  EXPECT_TRUE(editor_change_choices(ann, SV_PLAY_MVF).empty());
  for (const char* f : {"walk_b.mvf", "bow_a.mvf", "spark.vfx", "smoke.vfx", "intro.csc"})
    kit.serve_table(std::string("../cutscenes/intro/") + f, "x");
  // A file of another cutscene, which must not turn up in the list below.
  kit.serve_table("../cutscenes/other/far.mvf", "x");
  // The files are searched for through the path type the cutscene player holds, so registering the
  // folder there stands in for loading a cutscene.
  Cutscene_player.stream_path_type = vfile_add_path_type("data\\cutscenes\\intro", ".csc .mvf .vfx");
  ASSERT_GE(Cutscene_player.stream_path_type, 0);
  // The names come back sorted, although walk_b.mvf was served first, and files with other
  // suffixes are left out.
  EXPECT_EQ(editor_cutscene_files("*.mvf"), (std::vector<std::string>{"bow_a.mvf", "walk_b.mvf"}));
  const std::vector<int> offered = editor_actions_offered(ann, true, !editor_cutscene_files("*.mvf").empty(),
                                                          !editor_cutscene_files("*.vfx").empty());
  EXPECT_NE(std::find(offered.begin(), offered.end(), SV_PLAY_MVF), offered.end());
  EXPECT_NE(std::find(offered.begin(), offered.end(), SV_PLAY_EFFECT), offered.end());
  const std::vector<EditorChoice> effects = editor_change_choices(ann, SV_PLAY_EFFECT);
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0].text, "smoke.vfx");
  EXPECT_EQ(effects[1].text, "spark.vfx");
  // "play effect" starts on the folder's first effect; "play .mvf" on no file.
  const int fx = editor_script_add_entry(ann, true, SV_PLAY_EFFECT, -1, &message);
  const int mvf = editor_script_add_entry(ann, true, SV_PLAY_MVF, -1, &message);
  ASSERT_EQ(mvf, 1);
  // Fetched after both entries have been added; nothing below adds or deletes a script, so the
  // pointer can be kept to the end.
  ScriptCharacter* c = script_character_at(editor_script_of(ann, true));
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->actions[fx].name, nullptr);
  EXPECT_STREQ(c->actions[fx].name, "smoke.vfx");
  EXPECT_EQ(c->actions[mvf].value, -1);
  // Choosing from the list stores the file's name, which the table carries.
  const std::vector<EditorChoice> anims = editor_change_choices(ann, SV_PLAY_MVF);
  ASSERT_EQ(anims.size(), 2u);
  // Choosing the second file of each list, so that an entry left on the default first one would be
  // noticed.
  editor_entry_choose(&c->actions[mvf], anims[1]);
  editor_entry_choose(&c->actions[fx], effects[1]);
  std::string action, params;
  editor_entry_format(&action, &params, c->actions[mvf]);
  EXPECT_EQ(action + " " + params, "play .mvf \"walk_b.mvf\"");
  editor_entry_format(&action, &params, c->actions[fx]);
  EXPECT_EQ(action + " " + params, "play effect \"spark.vfx\"");
  // The player is global: the path type is removed and the index set back to -1, or later tests
  // would still find this cutscene's files.
  vfile_remove_path_type(Cutscene_player.stream_path_type);
  Cutscene_player.stream_path_type = -1;
}

TEST(EditorSaveDialog, FileNamesKeepWithinTheGamesThirtyTwoAndCutsceneTablesAreFoundByTheirLevel) {
  // The dialog takes as many letters as the file name keeps beside its
  // suffix in 31: every letter typed is saved.
  EXPECT_EQ(editor_script_name_limit(true), 31 - 15);
  // The suffixes "_demoscript.tbl" and "_cscript.tbl" have 15 and 12 characters, which leaves 16
  // and 19 for the name.
  EXPECT_EQ(editor_script_name_limit(false), 31 - 12);
  for (bool level : {true, false}) {
    // A name of just the allowed length must come through uncut, which ties the dialog's limit to
    // the one used in making the file name.
    const std::string longest(static_cast<size_t>(editor_script_name_limit(level)), 'q');
    EXPECT_EQ(editor_script_file_name(longest, level), longest + (level ? "_demoscript.tbl" : "_cscript.tbl"));
  }
  // Longer names are cut to make room for the suffix, which is kept whole: 17 letters become 16
  // for a level, 20 become 19 for a cutscene. An empty name gives a marker text and not a bare
  // suffix.
  const struct {
    const char* script;
    bool level;
    const char* file;
  } names[] = {
      {"demo_outdoor", true, "demo_outdoor_demoscript.tbl"},
      {"abcdefghijklmnopq", true, "abcdefghijklmnop_demoscript.tbl"},  // 31 characters
      {"demo_gate", false, "demo_gate_cscript.tbl"},
      {"abcdefghijklmnopqrst", false, "abcdefghijklmnopqrs_cscript.tbl"},
      {"", true, "*** INVALID FILENAME ***"},
      {"", false, "*** INVALID FILENAME ***"},
  };
  for (const auto& n : names) EXPECT_EQ(editor_script_file_name(n.script, n.level), n.file) << n.script;
  EXPECT_EQ(editor_cutscene_script_name("demo_gate_cscript.tbl"), "demo_gate");
  // A name without the suffix is returned as it is.
  EXPECT_EQ(editor_cutscene_script_name("demo_gate"), "demo_gate");
  // The level's name is compared without regard to case, and its quotes may be missing, as in the
  // next check.
  EXPECT_TRUE(editor_cutscene_table_is_for("$Level: \"demo_outdoor\"\r\n#Navpoints\r\n", "DEMO_OUTDOOR"));
  EXPECT_TRUE(editor_cutscene_table_is_for("$Level:\tdemo_outdoor\r\n", "demo_outdoor"));
  // The whole name has to agree; one that merely begins with the level's name belongs to another
  // level.
  EXPECT_FALSE(editor_cutscene_table_is_for("$Level: \"demo_outdoor2\"\r\n", "demo_outdoor"));
  EXPECT_FALSE(editor_cutscene_table_is_for("$Level: \"demo_indoor\"\r\n", "demo_outdoor"));
  // A table without a "$Level:" line belongs to no level.
  EXPECT_FALSE(editor_cutscene_table_is_for("#Navpoints\r\n#End\r\n", "demo_outdoor"));
}

}  // namespace
