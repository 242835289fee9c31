// The editor's table writers on the live tables of a small level: a script
// table, a cutscene table, the level data table's ambient sounds and
// level_items.tbl written byte for byte as the text below spells them;
// tables read, written and read again; saves that must not write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Engine/Objects/items.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/s3d/level_objects.h"
#include "Engine/s3d/s3d.h"
#include "levelscripts/cutscene_script.h"
#include "levelscripts/editor/editor_objects.h"
#include "levelscripts/editor/editor_tables.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/savegame.h"
#include "Engine/Objects/objects.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/script_world.h"
#include "quarn/parse/parse.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/critical_error_trap.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"
#include "tools/writers/level_builder.h"

namespace {

namespace fs = std::filesystem;

int Next_emitter = 0;

// The fixture's script table, spelled out in the readers' grammar (not by
// our writer): three level navpoints, a camera and an ambient-sound point;
// two creatures of one name; a door with sounds, lock and key; a click.
const char Script_table[] =
    "#Navpoints\r\n"
    "$Name: \"gate\"\r\n"
    "$Position: <1.0, 0.0, 2.0>\r\n"
    "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
    "$Name: \"yard\"\n"
    "$Type: \"level\"\n"
    "$Position: <-3.5, 0.0, 4.25>\n"
    "$Orientation: [<0.8, 0.0, -0.6>, <0.0, 1.0, 0.0>, <0.6, 0.0, 0.8>]\n"
    "$Name: \"$camera001\"\r\n"
    "$Position: <0.0, 5.0, 0.0>\r\n"
    "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
    "$Name: \"$ambient001\"\r\n"
    "$Type: \"ambient sound\"\r\n"
    "$Position: <2.0, 1.5, -2.0>\r\n"
    "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
    "#Objects\r\n"
    "$Name: \"Guard\"\r\n"
    "$Start position: \"gate\"\r\n"
    "$Character: \"Rat\"\r\n"
    "+Hidden\r\n"
    "+Trigger: \"masad\" \"gate_open\"\r\n"
    "+Monster\r\n"
    "+Miniboss\r\n"
    "+Team: \"evil\"\r\n"
    "+Level: 5\r\n"
    "+Action: \"walk to\" \"yard\"\r\n"
    "+Action: \"wait at\" \"yard\" 3\r\n"
    "+Action: \"wander\" \"gate\" 50 run\r\n"
    "+Action: \"wander for\" \"gate\" 50 10\r\n"
    "+Action: \"do state\" \"ready_hurt\"\r\n"
    "+Action: \"say\" \"Halt!\" 2\r\n"
    "+Action: \"synch teleport\" 4 \"yard\"\r\n"
    "+Action: \"wait for go\"\r\n"
    "+Action: \"replace weapon\" \"(none)\"\r\n"
    "+Action: \"replace armor\" \"Chain Mail\"\r\n"
    "+Action: \"play .mvf\" \"bow.mvf\"\r\n"
    "+Action: \"play action\" 7\r\n"
    "+Action: \"goto\" 1\r\n"
    "$Name: \"Guard\"\r\n"
    "$Start position: \"yard\"\r\n"
    "$Character: \"Golem\"\r\n"
    "$Name: \"Watcher\"\r\n"
    "$Start position: \"gate\"\r\n"
    "$Character: \"Rat\"\r\n"
    "+Action: \"label\" 1\r\n"
    "#Doors\r\n"
    "$Door: \"portcullis\"\r\n"
    "+Open sound: \"creak.wav\" 10 0.5 1\r\n"
    "+Close sound: \"slam.wav\" 5.0 1.0 2.0\r\n"
    "+Locked: 0.25\r\n"
    "+Key: \"Short Sword\"\r\n"
    "#Clicks\r\n"
    "$Name: \"lever\"\r\n"
    "+Give: 3\r\n"
    "+Messagebox: \"It creaks.\"\r\n"
    "#End\r\n";

// What the writer must make of it: the Part's line formats, the character
// block in the readers' order.
const char Script_table_written[] =
    "#Navpoints\r\n"
    "\r\n"
    "$Name:\t\"gate\"\r\n"
    "$Type:\t\"level\"\r\n"
    "+Plane:\t0\r\n"
    "$Position:\t< 1.00, 0.00, 2.00 >\r\n"
    "$Orientation:\t\r\n"
    "\t[ < 1.000000, 0.000000, -0.000000 >\r\n"
    "\t  < 0.000000, 1.000000, 0.000000 >\r\n"
    "\t  < 0.000000, 0.000000, 1.000000 > ]\r\n"
    "\r\n"
    "$Name:\t\"yard\"\r\n"
    "$Type:\t\"level\"\r\n"
    "+Plane:\t0\r\n"
    "$Position:\t< -3.50, 0.00, 4.25 >\r\n"
    "$Orientation:\t\r\n"
    "\t[ < 0.800000, 0.000000, -0.600000 >\r\n"
    "\t  < 0.000000, 1.000000, 0.000000 >\r\n"
    "\t  < 0.600000, 0.000000, 0.800000 > ]\r\n"
    "\r\n"
    "$Name:\t\"$camera001\"\r\n"
    "$Type:\t\"camera\"\r\n"
    "$Position:\t< 0.00, 5.00, 0.00 >\r\n"
    "$Orientation:\t\r\n"
    "\t[ < 1.000000, 0.000000, -0.000000 >\r\n"
    "\t  < 0.000000, 1.000000, 0.000000 >\r\n"
    "\t  < 0.000000, 0.000000, 1.000000 > ]\r\n"
    "\r\n"
    "$Name:\t\"$ambient001\"\r\n"
    "$Type:\t\"ambient sound\"\r\n"
    "$Position:\t< 2.00, 1.50, -2.00 >\r\n"
    "$Orientation:\t\r\n"
    "\t[ < 1.000000, 0.000000, -0.000000 >\r\n"
    "\t  < 0.000000, 1.000000, 0.000000 >\r\n"
    "\t  < 0.000000, 0.000000, 1.000000 > ]\r\n"
    "\r\n"
    "#Objects\r\n"
    "\r\n"
    "$Name:\t\t\t\t\"Guard\"\r\n"
    "$Start position:\t\"gate\"\r\n"
    "$Character:\t\t\t\"Rat\"\r\n"
    "+Hidden\r\n"
    "+Trigger: \"masad\" \"gate_open\"\r\n"
    "\r\n"
    "+Monster\r\n"
    "+Miniboss\r\n"
    "+Team:\t\"evil\"\r\n"
    "+Level:\t5\r\n"
    "+Action:\t\t\t\"walk to\"\t\"yard\"\r\n"
    "+Action:\t\t\t\"wait at\"\t\"yard\" 3\r\n"
    "+Action:\t\t\t\"wander\"\t\"gate\" 50 run\r\n"
    "+Action:\t\t\t\"wander for\"\t\"gate\" 50 10\r\n"
    "+Action:\t\t\t\"do state\"\t\"ready_hurt\"\r\n"
    "+Action:\t\t\t\"say\"\t\"Halt!\" 2\r\n"
    "+Action:\t\t\t\"synch teleport\"\t4 \"yard\"\r\n"
    "+Action:\t\t\t\"wait for go\"\r\n"
    "+Action:\t\t\t\"replace weapon\"\t\"(none)\"\r\n"
    "+Action:\t\t\t\"replace armor\"\t\"Chain Mail\"\r\n"
    "+Action:\t\t\t\"play .mvf\"\t\"bow.mvf\"\r\n"
    "+Action:\t\t\t\"play action\"\t7\r\n"
    "+Action:\t\t\t\"goto\"\t1\r\n"
    "\r\n"
    "$Name:\t\t\t\t\"Guard\"\r\n"
    "$Start position:\t\"yard\"\r\n"
    "$Character:\t\t\t\"Golem\"\r\n"
    "\r\n"
    "$Name:\t\t\t\t\"Watcher\"\r\n"
    "$Start position:\t\"gate\"\r\n"
    "$Character:\t\t\t\"Rat\"\r\n"
    "+Action:\t\t\t\"label\"\t1\r\n"
    "\r\n"
    "#Doors\r\n"
    "\r\n"
    "$Door: \"portcullis\"\r\n"
    "+Open sound: \"creak.wav\" 10.0 0.5 1.0\r\n"
    "+Close sound: \"slam.wav\" 5.0 1.0 2.0\r\n"
    "+Locked: 0.25\r\n"
    "+Key: \"Short Sword\"\r\n"
    "\r\n"
    "$Door: \"hatch\"\r\n"
    "\r\n"
    "#Clicks\r\n"
    "$Name: \"lever\"\r\n"
    "+Give: 3\r\n"
    "+Messagebox: \"It creaks.\"\r\n"
    "\r\n"
    "/* Level script creatures:\r\n"
    "Guard\r\n"
    "Guard\t*** DUPLICATE NAME ***\r\n"
    "Watcher\r\n"
    "\r\n"
    "Total duplicate names found: 1\r\n"
    "*/\r\n"
    "\r\n"
    "#End\r\n";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class EditorTables : public WorldTest {
 protected:
  void SetUp() override {
    dir_ = fresh_temp_dir("editor_tables");
    vfile_set_root(dir_.c_str(), false);
    type_ = vfile_add_path_type("", ".s3d .tga");
    level_two_stage_reset();
    level_set_services(LevelServices{});
    LevelBuilder b;
    b.add_floor("floor", -20, -20, 20, 20, 0, 0, 0);
    b.add_door("portcullis", vector{-1, 0, 0}, vector{1, 2, 0.2f}, vector{0, 2, 0}, 1.0f, "", 0);
    b.add_door("hatch", vector{-1, 0, -3}, vector{1, 2, -2.8f}, vector{0, 2, 0}, 1.0f, "", 0);
    b.add_box("lever", vector{3, 0, 3}, vector{4, 1, 4}, 0);
    ASSERT_TRUE(b.write("yard.s3d", type_));
    ASSERT_EQ(s3d_load("yard.s3d", &Level), 0);
    saved_world_ = Script_world;
    Script_world.ambient_emitter_create = [](const char*, const vector&) { return Next_emitter++; };
    Editor_warning = nullptr;
    Editor_file_write = [](const void* d, size_t n, FILE* f) { return std::fwrite(d, 1, n, f); };
    level_position_set_level("demo_outdoor", "demo_outdoor");
    clear_tables();
  }
  void TearDown() override {
    clear_tables();
    Script_world = saved_world_;
    Editor_warning = nullptr;
    Cscript_cutscene_index = -1;
    s3d_unload(&Level);
    vfile_remove_path_type(type_);
  }
  // Everything a reading fills, emptied as a new level load would.
  static void clear_tables() {
    living_entities_reset();
    script_runner_reset();
    navpoints_reset(false);
    navpoints_reset(true);
    clicks_reset();
    ambient_sounds_clear();
    for (int m = 0; m < level_mesh_count(); m++)
      if (LevelMovableMesh* d = level_mesh_movable_info(m)) {
        d->open_sound_info = d->close_sound_info = DoorSound{nullptr, 0, 0, 0};
        d->door_flags &= ~MOVABLE_LOCKED;
        d->lock_value = 0;
        d->key_item = -1;
      }
  }
  static void read_script(const std::string& text) {
    demo_script_table_read_text("demo_outdoor_demoscript.tbl", text.c_str(), static_cast<int>(text.size()));
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
  int type_ = -1;
  ScriptWorld saved_world_;
};

TEST_F(EditorTables, TheScriptTableIsWrittenLineForLine) {
  read_script(Script_table);
  EXPECT_EQ(editor_script_table_text(true), Script_table_written);
  // What the lines came from: a door volume of 0.5 is kept as the byte 127,
  // the trigger and the level as the table said them.
  const LevelMovableMesh* door = level_mesh_movable_info(level_mesh_find_by_name("portcullis"));
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->open_sound_info.volume, 127);
  EXPECT_EQ(door->close_sound_info.volume, 255);
  const int guard = script_character_find("Guard");
  ASSERT_GE(guard, 0);
  EXPECT_STREQ(script_character_at(guard)->trigger_name, "gate_open");
  EXPECT_EQ(entity_from_handle(script_character_at(guard)->entity)->level, 5);
}

TEST_F(EditorTables, ReadingWritingAndReadingGivesTheSameDataAndTheSameBytes) {
  read_script(Script_table);
  const std::string data = editor_tables_snapshot(true, true);
  const std::string first = editor_script_table_text(true);
  clear_tables();
  read_script(first);
  EXPECT_EQ(editor_tables_snapshot(true, true), data);
  EXPECT_EQ(editor_script_table_text(true), first);
}

// The character block in the line order the writers' layout gives (the
// type and the kind first, "+Hidden" after them, the start last) reads to
// the same data as in the readers' order.
// A point read without a name is not written; the save after the next load
// wrote one blank line fewer before "#Objects" (found by fuzzing).
TEST_F(EditorTables, AnUnnamedPointLeavesNoBlankAndTheNextSaveTheSameBytes) {
  CriticalErrorTrap trap;
  const std::string table =
      "#Navpoints\r\n"
      "$Name: \"gate\"\r\n$Position: <1.0, 0.0, 2.0>\r\n"
      "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
      "$Name: \"\"\r\n$Position: <2.0, 1.5, -2.0>\r\n"
      "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
      "#Objects\r\n#End\r\n";
  read_script(table);
  const std::string written = editor_script_table_text(true);
  EXPECT_NE(written.find("0.000000, 1.000000 > ]\r\n\r\n#Objects\r\n"), std::string::npos) << written;
  clear_tables();
  read_script(written);
  EXPECT_EQ(editor_script_table_text(true), written);
}

TEST_F(EditorTables, ACharacterBlockInEitherOrderReadsTheSame) {
  read_script(Script_table);
  const std::string readers_order = editor_tables_snapshot(true, true);
  std::string table = Script_table;
  // The first Guard's block up to its actions, in the readers' order.
  const size_t guard_at = table.find("$Name: \"Guard\"");
  const std::string guard = table.substr(guard_at, table.find("+Action:", guard_at) - guard_at);
  const std::string writers_guard =
      "$Name:\t\t\t\t\"Guard\"\r\n"
      "$Character:\t\t\t\"Rat\"\r\n"
      "+Monster\r\n"
      "+Miniboss\r\n"
      "+Hidden\r\n"
      "+Trigger: \"masad\" \"gate_open\"\r\n"
      "\r\n"
      "+Team:\t\"evil\"\r\n"
      "+Level:\t5\r\n"
      "$Start position:\t\"gate\"\r\n";
  ASSERT_NE(table.find(guard), std::string::npos);
  table.replace(table.find(guard), guard.size(), writers_guard);
  // The second Guard, a boss-less creature of the other order's kind.
  const std::string second = "$Name: \"Guard\"\r\n$Start position: \"yard\"\r\n$Character: \"Golem\"\r\n";
  ASSERT_NE(table.find(second), std::string::npos);
  table.replace(table.find(second), second.size(),
                "$Name: \"Guard\"\r\n$Character: \"Golem\"\r\n$Start position: \"yard\"\r\n");
  clear_tables();
  read_script(table);
  EXPECT_EQ(editor_tables_snapshot(true, true), readers_order);
  EXPECT_EQ(editor_script_table_text(true), Script_table_written);
  // A field given twice is still the table's fault, where the second stands.
  clear_tables();
  CriticalErrorTrap trap;
  const std::string twice = std::string(Script_table).replace(std::string(Script_table).find("+Miniboss\r\n"), 11,
                                                              "+Miniboss\r\n+Team: \"evil\"\r\n");
  try {
    read_script(twice);
    ADD_FAILURE() << "a second +Team: was read";
  } catch (const CriticalErrorThrown& e) {
    EXPECT_NE(std::string(e.what()).find("at line #25\nExpected \"#End\""), std::string::npos) << e.what();
  }
}

TEST_F(EditorTables, ARemovedNavpointADeadCreatureAndAPlayerLeaveNoBlock) {
  read_script(Script_table);
  navpoint_at(false, 2)->name[0] = '\0';  // the camera, as remove_nav leaves it
  living_entity* watcher = entity_from_handle(script_character_at(script_character_find("Watcher"))->entity);
  watcher->state |= ES_DEAD;
  kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
  const std::string text = editor_script_table_text(true);
  EXPECT_EQ(text.find("$camera001"), std::string::npos);
  EXPECT_EQ(text.find("\"Watcher\""), std::string::npos);
  EXPECT_EQ(text.find("Ruvizo"), std::string::npos);
  // The check lists the living creatures only.
  EXPECT_NE(text.find("Guard\t*** DUPLICATE NAME ***\r\n\r\nTotal duplicate names found: 1\r\n"), std::string::npos);
}

TEST_F(EditorTables, ARunThroughWithoutAWalkToWarnsAndTheSaveGoesOn) {
  static std::string warned;
  warned.clear();
  Editor_warning = [](const char* title, const char* text) { warned = std::string(title) + "|" + text; };
  read_script(std::string(Script_table).replace(std::string(Script_table).find("+Action: \"label\" 1"), 18,
                                                "+Action: \"move through\" \"yard\"\r\n+Action: \"label\" 1"));
  EditorSaveRequest r;
  r.dir = dir_;
  r.script_file = "demo_outdoor_demoscript.tbl";
  EXPECT_EQ(editor_save(r), EDITOR_SAVED);
  EXPECT_EQ(warned,
            "Warning!|Script for Watcher contains walk/run through commands that don't terminate with a walk/run to "
            "command.");
  EXPECT_NE(slurp(path("demo_outdoor_demoscript.tbl")).find("\"move through\"\t\"yard\""), std::string::npos);
}

TEST_F(EditorTables, TheCutsceneTableHoldsItsOwnPointsAndTheLevelCreaturesItMoves) {
  read_script(Script_table);
  Cscript_cutscene_index = 0;
  const std::string cutscene =
      "$Level: \"demo_outdoor\"\r\n"
      "#Navpoints\r\n"
      "$Name: \"$c_npc001\"\r\n"
      "$Position: <6.0, 0.0, 6.0>\r\n"
      "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
      "#Objects\r\n"
      "$Name: \"Watcher\"\r\n"
      "+No create\r\n"
      "$Start position: \"gate\"\r\n"
      "+Action: \"say\" \"Look!\" 2\r\n"
      "$Name: \"Herald\"\r\n"
      "$Start position: \"$c_npc001\"\r\n"
      "$Character: \"Rat\"\r\n"
      "+Action: \"walk to\" \"gate\"\r\n"
      "#end\r\n";
  ASSERT_TRUE(cscript_table_read_text("gate_cscript.tbl", cutscene.c_str(), static_cast<int>(cutscene.size())));
  const std::string expected =
      "$Level: \"demo_outdoor\"\r\n"
      "\r\n"
      "#Navpoints\r\n"
      "\r\n"
      "$Name:\t\"$c_npc001\"\r\n"
      "$Type:\t\"cutscene\"\r\n"
      "+Plane:\t0\r\n"
      "$Position:\t< 6.00, 0.00, 6.00 >\r\n"
      "$Orientation:\t\r\n"
      "\t[ < 1.000000, 0.000000, -0.000000 >\r\n"
      "\t  < 0.000000, 1.000000, 0.000000 >\r\n"
      "\t  < 0.000000, 0.000000, 1.000000 > ]\r\n"
      "\r\n"
      "#Objects\r\n"
      "\r\n"
      "$Name:\t\t\t\t\"Watcher\"\r\n"
      "+No create\r\n"
      "$Start position:\t\"gate\"\r\n"
      "+Action:\t\t\t\"say\"\t\"Look!\" 2\r\n"
      "\r\n"
      "$Name:\t\t\t\t\"Herald\"\r\n"
      "$Start position:\t\"$c_npc001\"\r\n"
      "$Character:\t\t\t\"Rat\"\r\n"
      "+Action:\t\t\t\"walk to\"\t\"gate\"\r\n"
      "\r\n"
      "#End\r\n";
  const std::string written = editor_script_table_text(false);
  EXPECT_EQ(written, expected);
  // The written table reads back (its "#End" closes the cutscene reader's
  // "#end") into the same script, in a level loaded afresh.
  const std::string data = editor_tables_snapshot(false, true);
  clear_tables();
  read_script(Script_table);
  ASSERT_TRUE(cscript_table_read_text("gate_cscript.tbl", written.c_str(), static_cast<int>(written.size())));
  EXPECT_EQ(editor_tables_snapshot(false, true), data);
  EXPECT_EQ(editor_script_table_text(false), written);
}

// A table may give its own points any kind: a cutscene point named without
// "$c_npc" and no "$Type:" is a level point, a level point may say "camera".
// The creature a table makes at one is still that table's, written whole and
// made again on reading; judged by the kind it was written as one the
// cutscene takes over, or not at all, and was gone after the save (found by
// fuzzing).
TEST_F(EditorTables, ACreatureAtAPointOfAnotherKindIsWrittenByTheTableThatMadeIt) {
  const char point[] =
      "$Position: <6.0, 0.0, 6.0>\r\n"
      "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n";
  const std::string cutscene = std::string("$Level: \"demo_outdoor\"\r\n#Navpoints\r\n$Name: \"porch\"\r\n") + point +
                               "#Objects\r\n$Name: \"Herald\"\r\n$Start position: \"porch\"\r\n"
                               "$Character: \"Rat\"\r\n+Action: \"walk to\" \"gate\"\r\n#end\r\n";
  const std::string level = std::string("#Navpoints\r\n$Name: \"gate\"\r\n") + point +
                            "$Name: \"lookout\"\r\n$Type: \"camera\"\r\n" + point +
                            "#Objects\r\n$Name: \"Sentry\"\r\n$Start position: \"lookout\"\r\n"
                            "$Character: \"Rat\"\r\n#End\r\n";
  struct Case {
    const char* what;
    bool level_mode;
    const char* creature;
  };
  for (const Case& c : {Case{"a cutscene's level-kind point", false, "Herald"},
                        Case{"a level's camera-kind point", true, "Sentry"}}) {
    SCOPED_TRACE(c.what);
    clear_tables();
    auto read = [&](const std::string& own) {
      if (c.level_mode) {
        read_script(own);
        return;
      }
      read_script(Script_table);
      Cscript_cutscene_index = 0;
      ASSERT_TRUE(cscript_table_read_text("porch_cscript.tbl", own.c_str(), static_cast<int>(own.size())));
    };
    read(c.level_mode ? level : cutscene);
    ASSERT_NE(entity_find_by_name(c.creature), nullptr);
    const std::string data = editor_tables_snapshot(c.level_mode, true);
    const std::string written = editor_script_table_text(c.level_mode);
    EXPECT_EQ(written.find("+No create"), std::string::npos) << written;
    const std::string block = std::string("$Name:\t\t\t\t\"") + c.creature + "\"\r\n$Start position:\t\"" +
                              (c.level_mode ? "lookout" : "porch") + "\"\r\n$Character:\t\t\t\"Rat\"\r\n";
    EXPECT_NE(written.find(block), std::string::npos) << written;
    clear_tables();
    read(written);
    EXPECT_NE(entity_find_by_name(c.creature), nullptr) << "made again from the written table";
    EXPECT_EQ(editor_tables_snapshot(c.level_mode, true), data);
    EXPECT_EQ(editor_script_table_text(c.level_mode), written);
  }
}

TEST_F(EditorTables, APlayerTheCutsceneTakesOverKeepsItsBlockAndItsScript) {
  read_script(Script_table);
  Cscript_cutscene_index = 0;
  // The leader: an entity no table made, so no start of its own.
  living_entity* lead = living_entity_create(OBJ_PLAYER, 0, vector(0, 0, 0), matrix(vector(1, 0, 0), vector(0, 1, 0),
                                             vector(0, 0, 1)), 0, 1, false);
  ASSERT_NE(lead, nullptr);
  lead->set_name("Lead");
  const std::string cutscene =
      "$Level: \"demo_outdoor\"\r\n"
      "#Navpoints\r\n"
      "$Name: \"stand\"\r\n"
      "$Position: <2.0, 0.0, 3.0>\r\n"
      "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
      "#Objects\r\n"
      "$Name: \"Lead\"\r\n"
      "+No create\r\n"
      "$Start position: \"stand\"\r\n"
      "+Action: \"teleport to\" \"stand\"\r\n"
      "+Action: \"say\" \"Stay close.\" 3\r\n"
      "#end\r\n";
  ASSERT_TRUE(cscript_table_read_text("gate_cscript.tbl", cutscene.c_str(), static_cast<int>(cutscene.size())));
  const std::string written = editor_script_table_text(false);
  const std::string block =
      "#Objects\r\n"
      "\r\n"
      "$Name:\t\t\t\t\"Lead\"\r\n"
      "+No create\r\n"
      "$Start position:\t\"stand\"\r\n"
      "+Action:\t\t\t\"teleport to\"\t\"stand\"\r\n"
      "+Action:\t\t\t\"say\"\t\"Stay close.\" 3\r\n"
      "\r\n"
      "#End\r\n";
  ASSERT_GE(written.size(), block.size());
  EXPECT_EQ(written.substr(written.size() - block.size()), block);
  // Read again, it writes the same bytes.
  cscript_restore_objects();
  ASSERT_TRUE(cscript_table_read_text("gate_cscript.tbl", written.c_str(), static_cast<int>(written.size())));
  EXPECT_EQ(editor_script_table_text(false), written);
}

TEST_F(EditorTables, EntitiesALevelTableTakesOverKeepTheirBlocksAndScriptsWhenSaved) {
  // The leader and a creature no table made, there before the table is read
  // (dead or alive: the table takes over a dead leader too).
  const auto take_part = [this] {
    living_entity* lead = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
    living_entity* stray = kit.spawn(kit.type("Rat"), {4, 0, 4});
    lead->set_name("Lead");
    stray->set_name("Stray");
    return lead;
  };
  take_part();
  const std::string table =
      "#Navpoints\r\n"
      "$Name: \"gate\"\r\n"
      "$Position: <1.0, 0.0, 2.0>\r\n"
      "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
      "$Name: \"yard\"\r\n"
      "$Position: <-3.5, 0.0, 4.25>\r\n"
      "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
      "#Objects\r\n"
      "$Name: \"Lead\"\r\n"
      "+No create\r\n"
      "$Start position: \"gate\"\r\n"
      "+Hidden\r\n"
      "+Trigger: \"masad\" \"lead_in\"\r\n"
      "+Action: \"walk to\" \"yard\"\r\n"
      "+Action: \"say\" \"Stay close.\" 3\r\n"
      "$Name: \"Stray\"\r\n"
      "+No create\r\n"
      "$Start position: \"yard\"\r\n"
      "$Character: \"Rat\"\r\n"
      "+Action: \"wait at\" \"yard\" 2\r\n"
      "$Name: \"Watcher\"\r\n"
      "$Start position: \"gate\"\r\n"
      "$Character: \"Rat\"\r\n"
      "+Action: \"label\" 1\r\n"
      "#End\r\n";
  read_script(table);
  ASSERT_EQ(script_character_count(), 3);
  living_entity* lead = entity_find_by_name("Lead");
  ASSERT_NE(lead, nullptr);
  lead->state |= ES_DEAD;
  EditorSaveRequest r;
  r.dir = dir_;
  r.script_file = "demo_outdoor_demoscript.tbl";
  ASSERT_EQ(editor_save(r), EDITOR_SAVED);
  const std::string written = slurp(path("demo_outdoor_demoscript.tbl"));
  const std::string lead_block =
      "$Name:\t\t\t\t\"Lead\"\r\n"
      "+No create\r\n"
      "$Start position:\t\"gate\"\r\n"
      "+Hidden\r\n"
      "+Trigger: \"masad\" \"lead_in\"\r\n"
      "\r\n"
      "+Action:\t\t\t\"walk to\"\t\"yard\"\r\n"
      "+Action:\t\t\t\"say\"\t\"Stay close.\" 3\r\n"
      "\r\n";
  const std::string stray_block =
      "$Name:\t\t\t\t\"Stray\"\r\n"
      "+No create\r\n"
      "$Start position:\t\"yard\"\r\n"
      "+Action:\t\t\t\"wait at\"\t\"yard\" 2\r\n"
      "\r\n";
  const std::string watcher_block =
      "$Name:\t\t\t\t\"Watcher\"\r\n"
      "$Start position:\t\"gate\"\r\n"
      "$Character:\t\t\t\"Rat\"\r\n"
      "+Action:\t\t\t\"label\"\t1\r\n"
      "\r\n";
  for (const std::string* block : {&lead_block, &stray_block, &watcher_block})
    EXPECT_NE(written.find(*block), std::string::npos) << *block << "\nnot in\n" << written;
  // Only the table's own creature is counted among the names it makes.
  EXPECT_NE(written.find("/* Level script creatures:\r\nWatcher\r\n\r\nTotal duplicate names found: 0\r\n"),
            std::string::npos);
  // Read again on a fresh level, the table takes over the same two and
  // writes the same bytes.
  clear_tables();
  take_part();
  read_script(written);
  ASSERT_EQ(script_character_count(), 3);
  const ScriptCharacter* again = script_character_at(script_character_find("Lead"));
  ASSERT_EQ(again->action_count, 2);
  EXPECT_EQ(again->actions[1].verb, SV_SAY);
  EXPECT_STREQ(again->actions[1].name, "Stay close.");
  EXPECT_EQ(again->entity, entity_find_by_name("Lead")->handle);
  EXPECT_EQ(editor_script_table_text(true), written);
}

TEST_F(EditorTables, TheAmbientSectionIsRewrittenAndTheRestOfTheLevelTableKept) {
  read_script(Script_table);
  const std::string head = "#Effects\r\n$Level_fx: \"torch.vfx\" once\r\n#Ambient Sounds\r\n";
  const std::string old_section = "$Ambient: \"$ambient001\"\t\"wind.wav\"\t12.5\t0.8\t2.0\t1.5\r\n";
  // The rest holds a line longer than any line buffer and ends without a
  // line end: both stay as they were.
  const std::string tail = "#Triggers\r\n$Trigger: \"masad\"\r\n+Id: \"load level\"\r\n+Type: \"location\"\r\n"
                           "+Location: \"gate\"\r\n+Radius: 1.5\r\n// " +
                           std::string(700, 'x') + "\n#End";
  const std::string table = head + old_section + tail;
  level_data_table_read_text("demo_demo_outdoor.tbl", table.c_str(), static_cast<int>(table.size()));
  ASSERT_EQ(ambient_sound_count(), 1);
  std::string written;
  ASSERT_TRUE(editor_level_table_ambients_text(table, &written));
  EXPECT_EQ(written, head +
                         "//-------------\r\n"
                         "\r\n"
                         "$Ambient: \"$ambient001\"\t\"wind.wav\"\t12.5\t0.8\t2.0\t1.5\r\n"
                         "\r\n"
                         "//-------------\r\n" +
                         tail);
  // A table without the section gets one before "#Triggers".
  const std::string bare = "#Effects\r\n" + tail;
  ASSERT_TRUE(editor_level_table_ambients_text(bare, &written));
  EXPECT_EQ(written, "#Effects\r\n#Ambient Sounds\r\n//-------------\r\n\r\n"
                     "$Ambient: \"$ambient001\"\t\"wind.wav\"\t12.5\t0.8\t2.0\t1.5\r\n\r\n//-------------\r\n" +
                         tail);
  // An ambient point without a live sound at its exact place writes nothing.
  clear_tables();
  read_script(Script_table);
  ASSERT_TRUE(editor_level_table_ambients_text(table, &written));
  EXPECT_EQ(written, head + "//-------------\r\n\r\n\r\n//-------------\r\n" + tail);
  // A section header whose line goes on past a vertical tab, as the readers
  // take it (found by fuzzing): the writer cannot tell the section and
  // leaves the table alone, where it wrote a second section before.
  const std::string glued = "#Effects\r\n#AmbIent Sounds\r\v" + old_section + tail;
  written = "unchanged";
  EXPECT_FALSE(editor_level_table_ambients_text(glued, &written));
  EXPECT_EQ(written, "unchanged");
}

// A carriage return alone ends a line for the readers. An entry's line that
// goes on past one into "#End" is no entry line (found by fuzzing): the
// writer leaves the table alone, where it dropped that "#End" with the old
// entry and the trigger behind it, never read before, was refused. A table
// whose every line ends so has its section rewritten like any other.
TEST_F(EditorTables, ALineEndingInACarriageReturnAloneIsALineForTheAmbientWriter) {
  CriticalErrorTrap trap;
  read_script(Script_table);
  const std::string entry = "$Ambient: \"$ambient001\"\t\"wind.wav\"\t12.5\t0.8\t2.0\t1.5";
  const std::string ended = "#Effects\r\n#Ambient Sounds\r\n" + entry + "\r#End\n#Triggers\r\n$Trigger: \"masad\"\r\n+I\r\n";
  level_data_table_read_text("demo_demo_outdoor.tbl", ended.c_str(), static_cast<int>(ended.size()));
  ASSERT_EQ(ambient_sound_count(), 1);
  std::string written = "unchanged";
  EXPECT_FALSE(editor_level_table_ambients_text(ended, &written));
  EXPECT_EQ(written, "unchanged");
  const std::string head = "#Effects\r#Ambient Sounds\r";
  const std::string tail = "#Triggers\r$Trigger: \"masad\"\r+Id: \"load level\"\r+Type: \"location\"\r"
                           "+Location: \"gate\"\r+Radius: 1.5\r#End\r";
  const std::string old = head + "$Ambient: \"$ambient001\"\t\"rain.wav\"\t1.0\t1.0\t1.0\t1.0\r" + tail;
  ASSERT_TRUE(editor_level_table_ambients_text(old, &written));
  EXPECT_EQ(written, head + "//-------------\r\n\r\n" + entry + "\r\n\r\n//-------------\r\n" + tail);
  clear_tables();
  read_script(Script_table);
  level_data_table_read_text("demo_demo_outdoor.tbl", written.c_str(), static_cast<int>(written.size()));
  ASSERT_EQ(ambient_sound_count(), 1);
  std::string again;
  ASSERT_TRUE(editor_level_table_ambients_text(written, &again));
  EXPECT_EQ(again, written);
}

// Tables whose old section the readers leave otherwise than by its lines:
// a value running into "#End" (found by fuzzing), a comment left open over
// "#Triggers" behind the entries, or before "#Triggers" where a new section
// would go. The writer replaced the lines and the table read otherwise
// (refused, or its ambient sounds lost); it leaves such a table alone.
TEST_F(EditorTables, AnAmbientSectionTheReadersLeaveMidLineIsLeftAlone) {
  CriticalErrorTrap trap;
  read_script(Script_table);
  const std::string entry = "$Ambient: \"$ambient001\"\t\"wind.wav\"\t12.5\t0.8\t2.0\t1.5";
  const std::string triggers = "#Triggers\r\n$Trigger: \"masad\"\r\n+Id: \"load level\"\r\n";
  const std::string tables[] = {
      "#Effects\r\n#Ambient Sounds\r\n" + entry + "#End\r\n" + triggers + "+\r\n",
      "#Effects\r\n#Ambient Sounds\r\n" + entry + " /*\r\n" + triggers + "*/\r\n#End\r\n",
      "#Effects\r\n$Level_fx: \"torch.vfx\" /*\r\n" + triggers + "*/\r\n#End\r\n",
  };
  for (const std::string& table : tables) {
    SCOPED_TRACE(table);
    level_data_table_read_text("demo_demo_outdoor.tbl", table.c_str(), static_cast<int>(table.size()));
    std::string written = "unchanged";
    EXPECT_FALSE(editor_level_table_ambients_text(table, &written));
    EXPECT_EQ(written, "unchanged");
  }
}

TEST_F(EditorTables, LevelItemsReplaceTheScriptsRecordsAndKeepEveryoneElses) {
  read_script(Script_table);
  const std::string other_level =
      "#Level: \"demo_indoor\"\r\n"
      "$Name: \"Cup\"\r\n$Script: \"demo_indoor\"\r\n$Item: \"Health Tonic\"\r\n$Navpoint: \"shelf\"\r\n"
      "#End\r\n";
  const std::string table =
      "#Level Items\r\n"
      "#Level: \"demo_outdoor\"\r\n"
      "$Name: \"Old\"\r\n$Script: \"demo_outdoor\"\r\n$Item: \"Health Tonic\"\r\n$Navpoint: \"gate\"\r\n"
      "$Name: \"Variant\"\r\n$Script: \"demo_outdoor_v2\"\r\n$Item: \"Short Sword\"\r\n$Navpoint: \"far\"\r\n"
      "+Count: 1\r\n+Event: \"masad\" \"flag\"\r\n"
      "$Name: \"Sword-000\"\r\n$Script: \"DEMO_OUTDOOR\"\r\n$Item: \"Short Sword\"\r\n$Navpoint: \"yard\"\r\n"
      "+Count: 3\r\n+Event: \"masad\" \"gate_open\"\r\n" +
      other_level;
  level_items_read_text("level_items.tbl", table.c_str(), static_cast<int>(table.size()));
  ASSERT_EQ(level_item_count(), 3);
  // The editor took the first away (its navpoint gone).
  const_cast<LevelItemEntry*>(level_item_at(0))->nav = nullptr;
  EXPECT_EQ(editor_level_items_text(table),
            "#Level Items\r\n"
            "#Level: \"demo_outdoor\"\r\n"
            "\r\n"
            "$Name: \"Variant\"\r\n$Script: \"demo_outdoor_v2\"\r\n$Item: \"Short Sword\"\r\n$Navpoint: \"far\"\r\n"
            "+Count: 1\r\n+Event: \"masad\" \"flag\"\r\n\r\n"
            "$Name: \"Sword-000\"\r\n$Script: \"DEMO_OUTDOOR\"\r\n$Item: \"Short Sword\"\r\n$Navpoint: \"yard\"\r\n"
            "+Count: 3\r\n+Event: \"masad\" \"gate_open\"\r\n\r\n"
            "// -----------------------------------------------------------------------------\r\n"
            "//\r\n" +
                other_level);
  // A section past "#End" is not the table's: neither the reader nor the
  // writer takes it, and the level gets its section before "#End".
  clear_tables();
  const std::string past_end = "#Level Items\r\n#End\r\n#Level: \"demo_outdoor\"\r\n$Name: \"Old\"\r\n";
  level_items_read_text("level_items.tbl", past_end.c_str(), static_cast<int>(past_end.size()));
  EXPECT_EQ(level_item_count(), 0);
  EXPECT_EQ(editor_level_items_text(past_end),
            "#Level Items\r\n// -----------------------------------------------------------------------------\r\n"
            "//\r\n#Level: \"demo_outdoor\"\r\n\r\n#End\r\n");
  clear_tables();
  read_script(Script_table);
  level_items_read_text("level_items.tbl", table.c_str(), static_cast<int>(table.size()));
  const_cast<LevelItemEntry*>(level_item_at(0))->nav = nullptr;
  // A level without a section gets one before "#End".
  const std::string none = "#Level Items\r\n" + other_level;
  EXPECT_EQ(editor_level_items_text(none),
            "#Level Items\r\n"
            "#Level: \"demo_indoor\"\r\n"
            "$Name: \"Cup\"\r\n$Script: \"demo_indoor\"\r\n$Item: \"Health Tonic\"\r\n$Navpoint: \"shelf\"\r\n"
            "// -----------------------------------------------------------------------------\r\n"
            "//\r\n"
            "#Level: \"demo_outdoor\"\r\n"
            "\r\n"
            "$Name: \"Sword-000\"\r\n$Script: \"DEMO_OUTDOOR\"\r\n$Item: \"Short Sword\"\r\n$Navpoint: \"yard\"\r\n"
            "+Count: 3\r\n+Event: \"masad\" \"gate_open\"\r\n\r\n"
            "#End\r\n");
}

// A level may be named "#End": its section's header is a section, not the
// table's end, for the writer as for the reader. The first text is the one
// the fuzzing found: written back, its reader refused it.
TEST_F(EditorTables, ASectionOfALevelNamedEndIsKeptAndReadsAgain) {
  CriticalErrorTrap trap;
  read_script(Script_table);
  const std::string sep =
      "// -----------------------------------------------------------------------------\r\n"
      "//\r\n";
  const std::string found = "#Level Items\n#Level:\"#End\"";
  level_items_read_text("level_items.tbl", found.c_str(), static_cast<int>(found.size()));
  std::string written = editor_level_items_text(found);
  EXPECT_EQ(written, found + "\r\n" + sep + "#Level: \"demo_outdoor\"\r\n\r\n#End\r\n");
  EXPECT_NO_THROW(level_items_read_text("level_items.tbl", written.c_str(), static_cast<int>(written.size())));
  const std::string end_level =
      "#Level: \"#End\"\r\n"
      "$Name: \"E\"\r\n$Script: \"endgame\"\r\n$Item: \"Short Sword\"\r\n$Navpoint: \"x\"\r\n";
  const std::string ours =
      "#Level: \"demo_outdoor\"\r\n"
      "$Name: \"Sword-000\"\r\n$Script: \"demo_outdoor\"\r\n$Item: \"Short Sword\"\r\n$Navpoint: \"yard\"\r\n";
  const std::string ours_written =
      "#Level: \"demo_outdoor\"\r\n\r\n"
      "$Name: \"Sword-000\"\r\n$Script: \"demo_outdoor\"\r\n$Item: \"Short Sword\"\r\n$Navpoint: \"yard\"\r\n\r\n";
  // Before the level's section and after it.
  for (const bool end_first : {true, false}) {
    SCOPED_TRACE(end_first);
    const std::string table = "#Level Items\r\n" + (end_first ? end_level + ours : ours + end_level) + "#End\r\n";
    clear_tables();
    read_script(Script_table);
    level_items_read_text("level_items.tbl", table.c_str(), static_cast<int>(table.size()));
    ASSERT_EQ(level_item_count(), 1);
    written = editor_level_items_text(table);
    EXPECT_EQ(written, end_first ? "#Level Items\r\n" + end_level + ours_written + "#End\r\n"
                                 : "#Level Items\r\n" + ours_written + sep + end_level + "#End\r\n");
    clear_tables();
    read_script(Script_table);
    level_items_read_text("level_items.tbl", written.c_str(), static_cast<int>(written.size()));
    ASSERT_EQ(level_item_count(), 1);
    EXPECT_STREQ(level_item_at(0)->name, "Sword-000");
    EXPECT_EQ(editor_level_items_text(written), written);
  }
}

// A "/*" that is never closed hides the rest of the table from the reader,
// a section written behind it too: the writer closes the comment before the
// level's new section, so the section is read and the second save writes
// the same bytes. The first text is the one the fuzzing found.
TEST_F(EditorTables, ASectionAfterAnUnclosedCommentIsReadAndWrittenOnce) {
  CriticalErrorTrap trap;
  const std::string sep =
      "// -----------------------------------------------------------------------------\r\n"
      "//\r\n";
  const std::string ours =
      "#Level: \"demo_outdoor\"\r\n\r\n"
      "$Name: \"Sword-000\"\r\n$Script: \"demo_outdoor\"\r\n$Item: \"Short Sword\"\r\n$Navpoint: \"yard\"\r\n\r\n";
  const std::string found = "#Level Items\r\r\r/*\xe0\r\xab#teSE\r\r\r\f\r\rNpoin\"\r\nd\r\n";
  const std::string cases[] = {found, "#Level Items\r\n/* old sections\r\n#End\r\n",
                               "#Level Items\r\n/* ends in a star *", "#Level Items\n// no line end /*"};
  for (const std::string& table : cases) {
    SCOPED_TRACE(table);
    clear_tables();
    read_script(Script_table);
    level_items_read_text("level_items.tbl", table.c_str(), static_cast<int>(table.size()));
    EXPECT_EQ(level_item_count(), 0);
    // The live record the editor added.
    LevelItemEntry added{};
    std::strcpy(added.name, "Sword-000");
    std::strcpy(added.script, "demo_outdoor");
    added.item = item_lookup("Short Sword");
    added.nav = navpoint_find("yard");
    added.count = 1;
    added.event_level = -1;
    ASSERT_TRUE(added.nav);
    ASSERT_GE(level_item_add(added), 0);
    const std::string written = editor_level_items_text(table);
    clear_tables();
    read_script(Script_table);
    level_items_read_text("level_items.tbl", written.c_str(), static_cast<int>(written.size()));
    ASSERT_EQ(level_item_count(), 1) << written;
    EXPECT_STREQ(level_item_at(0)->name, "Sword-000");
    EXPECT_EQ(editor_level_items_text(written), written);
  }
}

class EditorSave : public EditorTables {
 protected:
  void SetUp() override {
    EditorTables::SetUp();
    read_script(Script_table);
    request.dir = dir_;
    request.script_file = "demo_outdoor_demoscript.tbl";
  }
  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".int") out.push_back(e.path().filename().string());
    return out;
  }
  EditorSaveRequest request;
};

// The reader takes a level's first 32 records: a section holding more read
// other records after a save than before it (found by fuzzing): here the
// script's record of a navpoint that is gone took a slot and was dropped,
// and "v31", never read before, was read after. The save fails and the
// table stays; 32 are written as before.
TEST_F(EditorSave, ALevelItemsSectionPastTheLevelsCapacityFailsTheSaveAndIsKept) {
  for (const int records : {32, 31}) {
    SCOPED_TRACE(records);
    std::string table = "#Level Items\r\n#Level: \"demo_outdoor\"\r\n"
                        "$Name: \"Gone\"\r\n$Script: \"demo_outdoor\"\r\n$Item: \"Short Sword\"\r\n$Navpoint: \"gone\"\r\n";
    for (int i = 0; i < records; i++)
      table += "$Name: \"v" + std::to_string(i) + "\"\r\n$Script: \"demo_outdoor_v2\"\r\n$Item: \"Short Sword\"\r\n"
               "$Navpoint: \"far\"\r\n";
    table += "#End\r\n";
    clear_tables();
    read_script(Script_table);
    level_items_read_text("level_items.tbl", table.c_str(), static_cast<int>(table.size()));
    ASSERT_EQ(level_item_count(), 32);
    put(path("level_items.tbl"), table);
    request.items_dirty = true;
    if (records == 32) {
      EXPECT_THROW(editor_level_items_text(table), ParseFailure);
      EXPECT_EQ(editor_save(request), EDITOR_LEVEL_ITEMS_WRITE_FAILED);
      EXPECT_EQ(slurp(path("level_items.tbl")), table);
    } else {
      EXPECT_EQ(editor_save(request), EDITOR_SAVED);
      const std::string written = slurp(path("level_items.tbl"));
      clear_tables();
      read_script(Script_table);
      level_items_read_text("level_items.tbl", written.c_str(), static_cast<int>(written.size()));
      EXPECT_EQ(level_item_count(), 31);
    }
  }
}

TEST_F(EditorSave, ASaveKeepsThePreviousTableAsBak) {
  put(path("demo_outdoor_demoscript.tbl"), "old\r\n");
  ASSERT_EQ(editor_save(request), EDITOR_SAVED);
  EXPECT_EQ(slurp(path("demo_outdoor_demoscript.tbl")), Script_table_written);
  EXPECT_EQ(slurp(path("demo_outdoor_demoscript.tbl.bak")), "old\r\n");
  ASSERT_EQ(editor_save(request), EDITOR_SAVED);
  EXPECT_EQ(slurp(path("demo_outdoor_demoscript.tbl.bak")), Script_table_written);  // one generation
  EXPECT_TRUE(temporaries().empty());
}

// A save killed between its temporary file and the rename leaves "<n>.int"
// behind; the next save clears those away and nothing else.
TEST_F(EditorSave, ASaveClearsTheTemporariesAKilledSaveLeftBehind) {
  put(path("0.int"), "half a table");
  put(path("17.int"), "half another");
  put(path("notes.int"), "the designer's");
  put(path("0.int.txt"), "the designer's");
  ASSERT_EQ(editor_save(request), EDITOR_SAVED);
  EXPECT_EQ(temporaries(), std::vector<std::string>{"notes.int"});
  EXPECT_TRUE(fs::exists(path("0.int.txt")));
  EXPECT_EQ(slurp(path("demo_outdoor_demoscript.tbl")), Script_table_written);
}

TEST_F(EditorSave, ReadOnlyTargetsStopTheSaveBeforeAnythingIsWritten) {
  struct Case {
    const char* file;
    bool ambients, items;
    int code;
  };
  const Case cases[] = {
      {"demo_outdoor_demoscript.tbl", false, false, EDITOR_SCRIPT_READ_ONLY},
      {"demo_demo_outdoor.tbl", true, false, EDITOR_LEVEL_TABLE_READ_ONLY},
      {"level_items.tbl", false, true, EDITOR_LEVEL_ITEMS_READ_ONLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (const char* f : {"demo_outdoor_demoscript.tbl", "demo_demo_outdoor.tbl", "level_items.tbl"}) {
      chmod(path(f).c_str(), 0644);
      put(path(f), std::string("before ") + f);
      std::error_code ec;
      fs::remove(path(f) + ".bak", ec);
    }
    chmod(path(c.file).c_str(), 0444);
    request.ambients_dirty = c.ambients;
    request.items_dirty = c.items;
    EXPECT_EQ(editor_save(request), c.code);
    for (const char* f : {"demo_outdoor_demoscript.tbl", "demo_demo_outdoor.tbl", "level_items.tbl"}) {
      EXPECT_EQ(slurp(path(f)), std::string("before ") + f);
      EXPECT_FALSE(fs::exists(path(f) + ".bak"));
    }
    EXPECT_TRUE(temporaries().empty());
    chmod(path(c.file).c_str(), 0644);
  }
}

TEST_F(EditorSave, ALevelTableWithoutTriggersIsRefusedAndLeftAsItWas) {
  const std::string level = "#Effects\r\n#Ambient Sounds\r\n$Ambient: \"$ambient001\" \"wind.wav\" 1 1 1 0\r\n#End\r\n";
  put(path("demo_demo_outdoor.tbl"), level);
  request.ambients_dirty = true;
  EXPECT_EQ(editor_save(request), EDITOR_LEVEL_TABLE_WRITE_FAILED);
  EXPECT_EQ(slurp(path("demo_demo_outdoor.tbl")), level);
  EXPECT_FALSE(fs::exists(path("demo_demo_outdoor.tbl.bak")));
  EXPECT_TRUE(request.ambients_dirty);  // tried again at the next save
}

TEST_F(EditorSave, AWriteThatFailsHalfwayLeavesTheOldTableAndItsBak) {
  put(path("demo_outdoor_demoscript.tbl"), "first\r\n");
  ASSERT_EQ(editor_save(request), EDITOR_SAVED);
  const std::string table = slurp(path("demo_outdoor_demoscript.tbl"));
  // The disk fills after a few bytes of the next save.
  Editor_file_write = [](const void* d, size_t n, FILE* f) { return std::fwrite(d, 1, n < 40 ? n : 40, f); };
  read_script(Script_table);  // more to write
  EXPECT_EQ(editor_save(request), EDITOR_SCRIPT_WRITE_FAILED);
  EXPECT_EQ(slurp(path("demo_outdoor_demoscript.tbl")), table);
  EXPECT_EQ(slurp(path("demo_outdoor_demoscript.tbl.bak")), "first\r\n");
  EXPECT_TRUE(temporaries().empty());
}

// What the live tables hold that the table's own reader would refuse (a
// point whose name was erased while a creature walks to it, a name with a
// quote in it): the save says where, and the table on disk stays whole.
TEST_F(EditorSave, ATableItsOwnReaderWouldRefuseIsNotWritten) {
  struct Case {
    const char* what;
    void (*spoil)();
    const char* line_holds;
    const char* expected;
  };
  const Case cases[] = {
      {"erased point", [] { navpoint_find("yard")->name[0] = '\0'; }, "+Action:\t\t\t\"walk to\"\t\"\"",
       "a navpoint the table or the level gives"},
      {"quoted name", [] { entity_find_by_name("Guard")->set_name("Gu\"ard"); }, "$Name:\t\t\t\t\"Gu\"ard\"",
       "\"$Start position:\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_tables();
    read_script(Script_table);
    put(path("demo_outdoor_demoscript.tbl"), "the designer's table\r\n");
    std::error_code ec;
    fs::remove(path("demo_outdoor_demoscript.tbl.bak"), ec);
    c.spoil();
    EXPECT_EQ(editor_save(request), EDITOR_SCRIPT_UNREADABLE);
    EXPECT_EQ(request.unreadable_expected, c.expected);
    // The line named is the one the table would have had wrong.
    std::istringstream text(editor_script_table_text(true));
    std::string line;
    for (int i = 0; i < request.unreadable_line; i++) std::getline(text, line);
    EXPECT_EQ(line, std::string(c.line_holds) + "\r") << request.unreadable_line;
    EXPECT_EQ(slurp(path("demo_outdoor_demoscript.tbl")), "the designer's table\r\n");
    EXPECT_FALSE(fs::exists(path("demo_outdoor_demoscript.tbl.bak")));
    EXPECT_TRUE(temporaries().empty());
  }
}

TEST_F(EditorSave, ALevelSaveWritesAllThreeTables) {
  const std::string level = "#Effects\r\n#Ambient Sounds\r\n#Triggers\r\n#End\r\n";
  put(path("demo_demo_outdoor.tbl"), level);
  put(path("level_items.tbl"), "#Level Items\r\n#End\r\n");
  const std::string live = "#Effects\r\n#Ambient Sounds\r\n$Ambient: \"$ambient001\" \"w.wav\" 1 1 1 0\r\n#End\r\n";
  level_data_table_read_text("demo_demo_outdoor.tbl", live.c_str(), static_cast<int>(live.size()));
  request.ambients_dirty = request.items_dirty = true;
  ASSERT_EQ(editor_save(request), EDITOR_SAVED);
  EXPECT_FALSE(request.ambients_dirty);
  EXPECT_FALSE(request.items_dirty);
  EXPECT_NE(slurp(path("demo_demo_outdoor.tbl")).find("$Ambient: \"$ambient001\"\t\"w.wav\"\t1.0\t1.0\t1.0\t0.0\r\n"),
            std::string::npos);
  EXPECT_EQ(slurp(path("demo_demo_outdoor.tbl.bak")), level);
  EXPECT_NE(slurp(path("level_items.tbl")).find("#Level: \"demo_outdoor\"\r\n"), std::string::npos);
}

}  // namespace

namespace {

// Every table of the demo world through its reader, the writer, the reader
// again and the writer again: the same data (floats left aside: the demo
// gives some places to more decimals than the table keeps) and the same bytes.
class DemoTables : public EditorTables {
 protected:
  static std::string level_of_cutscene(const std::string& text) {
    const size_t at = text.find("$Level:");
    const size_t open = text.find('"', at), close = text.find('"', open + 1);
    return at == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
  }
  void round_trip(const std::string& name, bool level_mode, const std::string& text,
                  void (*read)(const std::string&)) {
    SCOPED_TRACE(name);
    clear_tables();
    read(text);
    const std::string data = editor_tables_snapshot(level_mode, false);
    const std::string first = editor_script_table_text(level_mode);
    clear_tables();
    read(first);
    EXPECT_EQ(editor_tables_snapshot(level_mode, false), data);
    EXPECT_EQ(editor_script_table_text(level_mode), first);
  }
};

TEST_F(DemoTables, EveryTableOfTheDemoWorldReadsBackAsItWasWritten) {
  // The sanitizer configuration builds no tools; the main one runs this.
  if (!test_bin_dir() || !fs::exists(fs::path(test_bin_dir()) / "make_demo"))
    GTEST_SKIP() << "make_demo is not built in this configuration";
  const fs::path root = fs::path(fresh_temp_dir("editor_demo")) / "demo";
  ASSERT_TRUE(write_demo_world(root));
  const fs::path scripts = root / "data" / "scripts";
  ASSERT_TRUE(fs::is_directory(scripts));
  int tables = 0, creatures = 0;
  for (const auto& entry : fs::directory_iterator(scripts)) {
    const std::string file = entry.path().filename().string();
    // The kit has its own character types: a demo type it lacks is played
    // by its rat, so that the creature is made and goes through the writer.
    std::string text = slurp(entry.path().string());
    for (size_t at = text.find("$Character:"); at != std::string::npos; at = text.find("$Character:", at + 1)) {
      const size_t open = text.find('"', at), close = text.find('"', open + 1);
      if (charinfo_lookup(text.substr(open + 1, close - open - 1).c_str()) < 0)
        text.replace(open + 1, close - open - 1, "Rat");
    }
    if (file.size() > 15 && file.compare(file.size() - 15, 15, "_demoscript.tbl") == 0) {
      round_trip(file, true, text, [](const std::string& t) { read_script(t); });
      creatures += script_character_count();
      tables++;
    } else if (file.size() > 12 && file.compare(file.size() - 12, 12, "_cscript.tbl") == 0) {
      level_position_set_level(level_of_cutscene(text).c_str(), level_of_cutscene(text).c_str());
      Cscript_cutscene_index = 0;
      static std::string current;
      current = file;
      round_trip(file, false, text, [](const std::string& t) {
        cscript_table_read_text(current.c_str(), t.c_str(), static_cast<int>(t.size()));
      });
      tables++;
    }
  }
  // The level data tables' ambient sounds, with their levels' points.
  for (const auto& entry : fs::directory_iterator(scripts)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("demo_", 0) != 0 || file.find("_demoscript") != std::string::npos ||
        file.find("_cscript") != std::string::npos || file.size() < 9)
      continue;
    const std::string level = file.substr(5, file.size() - 9);
    const std::string text = slurp(entry.path().string());
    if (text.find("#Triggers") == std::string::npos || text.find("#Effects") != 0) continue;
    SCOPED_TRACE(file);
    level_position_set_level(level.c_str(), level.c_str());
    const std::string script = slurp((scripts / (level.substr(0, 16) + "_demoscript.tbl")).string());
    auto read_both = [&](const std::string& t) {
      clear_tables();
      read_script(script);
      level_data_table_read_text(file.c_str(), t.c_str(), static_cast<int>(t.size()));
    };
    read_both(text);
    const std::string data = editor_tables_snapshot(true, false);
    std::string first, second;
    ASSERT_TRUE(editor_level_table_ambients_text(text, &first));
    read_both(first);
    EXPECT_EQ(editor_tables_snapshot(true, false), data);
    ASSERT_TRUE(editor_level_table_ambients_text(first, &second));
    EXPECT_EQ(second, first);
    tables++;
  }
  // level_items.tbl, level by level.
  const std::string items = slurp((root / "data" / "tables" / "level_items.tbl").string());
  size_t at = 0;
  int sections = 0;
  while ((at = items.find("#Level: \"", at)) != std::string::npos) {
    const size_t close = items.find('"', at + 9);
    const std::string level = items.substr(at + 9, close - at - 9);
    at = close;
    SCOPED_TRACE(level);
    level_position_set_level(level.c_str(), level.c_str());
    clear_tables();
    level_items_read_text("level_items.tbl", items.c_str(), static_cast<int>(items.size()));
    const std::string first = editor_level_items_text(items);
    clear_tables();
    level_items_read_text("level_items.tbl", first.c_str(), static_cast<int>(first.size()));
    EXPECT_EQ(editor_level_items_text(first), first);
    sections++;
  }
  EXPECT_GT(tables, 5);
  EXPECT_GT(sections, 0);
  EXPECT_GT(creatures, 0);
}

// --- the door, click, ambient-sound and level-item windows' settings ------------------------

class EditorLevelObjects : public EditorTables {
 protected:
  void SetUp() override {
    EditorTables::SetUp();
    savegame_layout();
    // Earlier tests' ground items are none of this level's.
    for (int i = 0; ground_item_at(i); i++) {
      ground_item* g = ground_item_at(i);
      g->type = OBJ_FREE;
      g->item = nullptr;
      g->container = nullptr;
      g->tag = -1;
    }
    read_script(Script_table);
    door_ = level_mesh_find_by_name("hatch");
    ASSERT_GE(door_, 0);
  }
  // The lines the writer gives one door or click, from its "$Door:" or
  // "$Name:" line to the blank line after it.
  static std::string block_of(const std::string& head) {
    const std::string text = editor_script_table_text(true);
    const size_t at = text.find(head);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find("\r\n\r\n", at) + 4 - at);
  }
  // The level's level items lying in the world, by their record.
  static int ground_items_of(int record) {
    int n = 0;
    for (int i = 0; ground_item_at(i); i++) {
      const ground_item* g = ground_item_at(i);
      n += g->type == OBJ_GROUND_ITEM && g->tag == record;
    }
    return n;
  }
  int door_ = -1;
  std::string message;
};

TEST_F(EditorLevelObjects, ADoorKeepsItsSoundsInBytesAndItsLockInTheSavedGame) {
  EditorDoor d;
  d.open = {"Doors\\creak.wav", 10.0f, 0.5f, 1.0f};
  d.locked = true;
  d.pick_percent = 25;
  d.key_item = item_lookup("Short Sword");
  ASSERT_TRUE(editor_door_set(door_, d));
  const LevelMovableMesh* m = level_mesh_movable_info(door_);
  EXPECT_EQ(m->open_sound_info.volume, 127);  // 0.5 * 255, truncated
  EXPECT_EQ(m->close_sound_info.name, nullptr);
  bool open = true, locked = false;
  ASSERT_TRUE(level_two_stage_get("hatch", &open, &locked));
  EXPECT_TRUE(locked);
  EXPECT_EQ(block_of("$Door: \"hatch\""),
            "$Door: \"hatch\"\r\n+Open sound: \"Doors\\creak.wav\" 10.0 0.5 1.0\r\n+Locked: 0.25\r\n"
            "+Key: \"Short Sword\"\r\n\r\n");
  // The window opened again shows what was set.
  EditorDoor back;
  ASSERT_TRUE(editor_door_get(door_, &back));
  EXPECT_EQ(back.open.file, "Doors\\creak.wav");
  EXPECT_FLOAT_EQ(back.open.volume, 127 / 255.0f);
  EXPECT_EQ(back.pick_percent, 25);
  EXPECT_EQ(back.key_item, item_lookup("Short Sword"));
  // The table read back gives the same door.
  const std::string data = editor_tables_snapshot(true, true);
  const std::string text = editor_script_table_text(true);
  clear_tables();
  read_script(text);
  EXPECT_EQ(editor_tables_snapshot(true, true), data);

  // Values past a byte's reach are held at its ends, not wrapped: a volume
  // of 2 would be 510, which wraps to 254.
  d.open = {"Doors\\creak.wav", 300.0f, 2.0f, -4.0f};
  d.close = {"Doors\\slam.wav", 256.0f, -1.0f, 1000.0f};
  d.locked = false;
  ASSERT_TRUE(editor_door_set(door_, d));
  EXPECT_EQ(m->open_sound_info.min_range, 255);
  EXPECT_EQ(m->open_sound_info.volume, 255);
  EXPECT_EQ(m->open_sound_info.rolloff, 0);
  EXPECT_EQ(m->close_sound_info.min_range, 255);
  EXPECT_EQ(m->close_sound_info.volume, 0);
  EXPECT_EQ(m->close_sound_info.rolloff, 255);
  // Unlocked: no lock value, no key, no "+Locked:" line.
  EXPECT_EQ(m->door_flags & MOVABLE_LOCKED, 0u);
  EXPECT_EQ(m->lock_value, 0.0f);
  EXPECT_EQ(m->key_item, -1);
  ASSERT_TRUE(level_two_stage_get("hatch", &open, &locked));
  EXPECT_FALSE(locked);
  EXPECT_EQ(block_of("$Door: \"hatch\""),
            "$Door: \"hatch\"\r\n+Open sound: \"Doors\\creak.wav\" 255.0 1.0 0.0\r\n"
            "+Close sound: \"Doors\\slam.wav\" 255.0 0.0 255.0\r\n\r\n");
  EXPECT_FALSE(editor_door_set(level_mesh_find_by_name("lever"), d));  // no door
}

TEST_F(EditorLevelObjects, AClickGivesWhatItsBoxSaysAndCanBeRemoved) {
  const int lever = level_mesh_find_by_name("lever");
  const int floor = level_mesh_find_by_name("floor");
  const int clicks = click_count();
  // A mesh without a record gets one.
  ASSERT_TRUE(editor_click_set(floor, "Soft ground.", true, 4, &message));
  EXPECT_EQ(block_of("$Name: \"floor\""), "$Name: \"floor\"\r\n+Give: 4\r\n+Messagebox: \"Soft ground.\"\r\n\r\n");
  // "Give item" cleared: nothing given, whatever the count said.
  ASSERT_TRUE(editor_click_set(lever, "Stuck.", false, 3, &message));
  EXPECT_EQ(block_of("$Name: \"lever\""), "$Name: \"lever\"\r\n+Messagebox: \"Stuck.\"\r\n\r\n");
  // A double quote would end the table's string early: refused, unchanged.
  EXPECT_FALSE(editor_click_set(lever, "say \"hi\"", false, 0, &message));
  EXPECT_EQ(message, "A click message cannot hold a double quote.");
  EXPECT_STREQ(editor_click_for(lever)->message, "Stuck.");
  EXPECT_EQ(click_count(), clicks + 1);
  editor_click_remove(floor);
  EXPECT_EQ(block_of("$Name: \"floor\""), "");
  EXPECT_NE(block_of("$Name: \"lever\""), "");
}

TEST_F(EditorLevelObjects, AnAmbientSoundReplacesTheOldOneAtItsNavpoint) {
  const Navpoint* n = navpoint_find("$ambient001");
  ASSERT_NE(n, nullptr);
  ASSERT_TRUE(editor_ambient_set(*n, "wind.wav", 12.5f, 0.8f, 2.0f, 1.5f));
  ASSERT_TRUE(editor_ambient_set(*n, "rain.wav", 4.0f, 0.5f, 1.0f, 0.0f));
  ASSERT_EQ(ambient_sound_count(), 1);
  const std::string table =
      "#Effects\r\n#Ambient Sounds\r\n#Triggers\r\n#End\r\n";
  std::string written;
  ASSERT_TRUE(editor_level_table_ambients_text(table, &written));
  EXPECT_EQ(written,
            "#Effects\r\n#Ambient Sounds\r\n//-------------\r\n\r\n"
            "$Ambient: \"$ambient001\"\t\"ambient\\rain.wav\"\t4.0\t0.5\t1.0\t0.0\r\n\r\n//-------------\r\n"
            "#Triggers\r\n#End\r\n");
  // A sound the sound layer cannot make leaves the point without one.
  Script_world.ambient_emitter_create = [](const char*, const vector&) { return -1; };
  EXPECT_FALSE(editor_ambient_set(*n, "missing.wav", 1, 1, 1, 1));
  EXPECT_EQ(ambient_sound_count(), 0);
}

TEST_F(EditorLevelObjects, LevelItemsAreNamedAddedReplacedAndRemovedWithTheirIndices) {
  Navpoint* gate = navpoint_find("gate");
  Navpoint* yard = navpoint_find("yard");
  const int tonic = item_lookup("Health Tonic"), sword = item_lookup("Short Sword");
  EXPECT_EQ(editor_level_item_free_name(), "demo_outdoor-000");
  ASSERT_TRUE(editor_level_item_set(gate, tonic, 2, &message));
  ASSERT_TRUE(editor_level_item_set(yard, sword, 1, &message));
  ASSERT_EQ(level_item_count(), 2);
  EXPECT_STREQ(level_item_at(0)->name, "demo_outdoor-000");
  // "-000" is taken by the record at 0, so the next is "-001".
  EXPECT_STREQ(level_item_at(1)->name, "demo_outdoor-001");
  EXPECT_EQ(gate->level_item, 0);
  EXPECT_EQ(yard->level_item, 1);
  EXPECT_STREQ(level_item_at(0)->script, "demo_outdoor");
  EXPECT_EQ(ground_items_of(0), 1);
  EXPECT_EQ(ground_items_of(1), 1);
  // Names past a renumbered table: "-001" at 0 sends "-000"'s successor on.
  std::snprintf(level_item_edit(0)->name, sizeof level_item_edit(0)->name, "demo_outdoor-001");
  std::snprintf(level_item_edit(1)->name, sizeof level_item_edit(1)->name, "demo_outdoor-000");
  EXPECT_EQ(editor_level_item_free_name(), "demo_outdoor-002");
  // Another item on the gate replaces its record.
  ASSERT_TRUE(editor_level_item_set(gate, sword, 5, &message));
  ASSERT_EQ(level_item_count(), 2);
  EXPECT_EQ(level_item_at(0)->item, sword);
  EXPECT_EQ(level_item_at(0)->count, 5);
  // The gate's removed: the yard's record moves down, and its index and its
  // ground item's with it.
  ASSERT_TRUE(editor_level_item_set(gate, -1, 1, &message));
  ASSERT_EQ(level_item_count(), 1);
  EXPECT_EQ(gate->level_item, -1);
  EXPECT_EQ(yard->level_item, 0);
  EXPECT_EQ(level_item_at(0)->nav, yard);
  EXPECT_EQ(ground_items_of(0), 1);
  EXPECT_EQ(ground_items_of(1), 0);
  EXPECT_TRUE(save_level_item_listed(name_checksum(level_item_at(0)->name)));
  // A count of 0 removes as well.
  ASSERT_TRUE(editor_level_item_set(yard, sword, 0, &message));
  EXPECT_EQ(level_item_count(), 0);
  EXPECT_EQ(ground_items_of(0), 0);
}

TEST_F(EditorLevelObjects, TheThirtyThirdLevelItemIsNotAdded) {
  for (int i = 0; i < MAX_LEVEL_ITEMS; i++) {
    LevelItemEntry e{};
    std::snprintf(e.name, sizeof e.name, "other-%d", i);
    std::snprintf(e.script, sizeof e.script, "elsewhere");
    e.event_level = -1;
    ASSERT_EQ(level_item_add(e), i);
  }
  Navpoint* gate = navpoint_find("gate");
  EXPECT_FALSE(editor_level_item_set(gate, item_lookup("Health Tonic"), 1, &message));
  EXPECT_EQ(message, "Unable to add level item -- maximum level items reached.");
  EXPECT_EQ(level_item_count(), MAX_LEVEL_ITEMS);
  EXPECT_EQ(gate->level_item, -1);
}

TEST_F(EditorLevelObjects, LoadReadsTheLevelItemsAgainAndForgetsUnsavedOnes) {
  const int tables = vfile_add_path_type("", ".tbl");
  put(path("level_items.tbl"),
      "#Level Items\r\n#Level: \"demo_outdoor\"\r\n"
      "$Name: \"Kept\"\r\n$Script: \"demo_outdoor\"\r\n$Item: \"Short Sword\"\r\n$Navpoint: \"yard\"\r\n#End\r\n");
  save_level_item_add(name_checksum("Kept"));
  Navpoint* gate = navpoint_find("gate");
  Navpoint* yard = navpoint_find("yard");
  // An item given in the editor and never saved.
  ASSERT_TRUE(editor_level_item_set(gate, item_lookup("Health Tonic"), 1, &message));
  ASSERT_EQ(ground_items_of(0), 1);
  level_items_reload();
  vfile_remove_path_type(tables);
  ASSERT_EQ(level_item_count(), 1);
  EXPECT_STREQ(level_item_at(0)->name, "Kept");
  EXPECT_EQ(level_item_at(0)->nav, yard);
  EXPECT_EQ(yard->level_item, 0);
  EXPECT_EQ(gate->level_item, -1);
  EXPECT_EQ(ground_items_of(0), 1);  // the sword, in its bag at the yard
  for (int i = 0; ground_item_at(i); i++) {
    if (const ground_item* g = ground_item_at(i); g->type == OBJ_GROUND_ITEM && g->tag == 0) {
      EXPECT_FLOAT_EQ(g->pos.x, yard->pos.x);
    }
  }
}

}  // namespace
