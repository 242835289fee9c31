// The editor in the 3-D view without a window: what a mouse ray picks,
// the navpoint and creature rings of "< Prev" and "Next >", and creatures
// made on a navpoint, which the script table then writes back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/shell_services.h"
#include "levelscripts/cutscene_script.h"
#include "levelscripts/editor/editor_frame.h"
#include "levelscripts/editor/editor_tables.h"
#include "levelscripts/editor/editor_world.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_runner.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/critical_error_trap.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"

namespace {

class EditorWorld : public WorldTest {
 protected:
  void SetUp() override {
    shell_install();  // the game's party, states and screens, wired as at start-up
    living_entities_reset();
    script_runner_reset();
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
  // The table, and one cutscene navpoint "k" at (0, 0, 8).
  static void read(const std::string& text) {
    demo_script_table_read_text("t_demoscript.tbl", text.c_str(), static_cast<int>(text.size()));
    const matrix id(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
    navpoint_add(true, "k", NAV_CUTSCENE, -1, vector(0, 0, 8), id);
  }
  std::string message;
};

const char Points[] =
    "#Navpoints\r\n"
    "$Name: \"a\"\r\n$Position: <0, 0, 0>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
    "$Name: \"b\"\r\n$Position: <4, 0, 0>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
    "#Objects\r\n"
    "$Name: \"Ann\"\r\n$Start position: \"b\"\r\n$Character: \"Rat\"\r\n"
    "#End\r\n";

// A ray straight down from 10 units above a ground point.
void down_at(float x, float z, vector* o, vector* d) {
  *o = vector(x, 10, z);
  *d = vector(0, -1, 0);
}

TEST_F(EditorWorld, APickFindsTheBoxTheRayEnters) {
  read(Points);
  vector o, d;
  // Navpoint boxes are 0.8 wide and deep about their point.
  struct Case {
    float x, z;
    const char* nav;
  };
  const Case cases[] = {{0, 0, "a"}, {0.39f, -0.39f, "a"}, {0.45f, 0, nullptr}, {4, 0.3f, "b"}, {0, 8, "k"}};
  for (const Case& c : cases) {
    down_at(c.x, c.z, &o, &d);
    const Navpoint* n = editor_pick_navpoint(o, d);
    EXPECT_STREQ(n ? n->name : nullptr, c.nav) << c.x << " " << c.z;
  }
  // Looking away from a box is no hit.
  EXPECT_EQ(editor_pick_navpoint(vector(0, 10, 0), vector(0, 1, 0)), nullptr);
  // Ann stands on b: a ray along the ground at half her height meets her box.
  living_entity* ann = entity_find_by_name("Ann");
  ASSERT_NE(ann, nullptr);
  const float r = ann->get_radius(), h = ann->get_height();
  EXPECT_EQ(editor_pick_creature(vector(-5, h * 0.5f, 0), vector(1, 0, 0)), ann);
  EXPECT_EQ(editor_pick_creature(vector(-5, h * 0.5f, r + 0.05f), vector(1, 0, 0)), nullptr);
  EXPECT_EQ(editor_pick_creature(vector(-5, h + 0.05f, 0), vector(1, 0, 0)), nullptr);
}

TEST_F(EditorWorld, PrevAndNextWalkBothTablesAsOneRing) {
  read(Points);
  const Navpoint* a = navpoint_find("a");
  const Navpoint* b = navpoint_find("b");
  const Navpoint* k = navpoint_find("k");
  EXPECT_EQ(editor_navpoint_step(nullptr, 1, false), a);
  EXPECT_EQ(editor_navpoint_step(nullptr, 1, true), k);
  EXPECT_EQ(editor_navpoint_step(a, 1, false), b);
  EXPECT_EQ(editor_navpoint_step(b, 1, false), k);
  EXPECT_EQ(editor_navpoint_step(k, 1, false), a);
  EXPECT_EQ(editor_navpoint_step(a, -1, false), k);
  living_entity* ann = entity_find_by_name("Ann");
  EXPECT_EQ(editor_creature_step(nullptr, 1), ann);
  EXPECT_EQ(editor_creature_step(ann, 1), ann);  // the only one
}

TEST_F(EditorWorld, NamesOfNewCreaturesStayWithin31Characters) {
  EXPECT_EQ(editor_creature_name("Rat", "$npc002"), "Rat#$npc002");
  const std::string long_type(40, 't');
  const std::string name = editor_creature_name(long_type.c_str(), "$npc002");
  EXPECT_EQ(name.size(), 31u);
  EXPECT_EQ(name, std::string(23, 't') + "#$npc002");
  EXPECT_EQ(editor_creature_name(std::string(24, 'u').c_str(), "$npc002").size(), 31u);
  EXPECT_EQ(editor_creature_name(std::string(23, 'u').c_str(), "$npc002").size(), 31u);
  EXPECT_EQ(editor_creature_name(std::string(22, 'u').c_str(), "$npc002").size(), 30u);
}

TEST_F(EditorWorld, ACreatureMadeOnANavpointIsWrittenWithItsStart) {
  read(Points);
  Navpoint* a = navpoint_find("a");
  const int rat = charinfo_lookup("Rat");
  ASSERT_GE(rat, 0);
  living_entity* e = editor_create_creature(rat, a, &message);
  ASSERT_NE(e, nullptr) << message;
  EXPECT_STREQ(e->get_name(), "Rat#a");
  EXPECT_FLOAT_EQ(e->pos.x, 0);
  const int class_team = Character_infos[rat].team;
  EXPECT_EQ(e->type, class_team >= 2 ? OBJ_CREATURE : OBJ_NEUTRAL);
  std::string block;
  ASSERT_TRUE(editor_character_block(block, e, true));
  EXPECT_NE(block.find("$Name:\t\t\t\t\"Rat#a\"\r\n$Start position:\t\"a\"\r\n$Character:\t\t\t\"Rat\"\r\n"),
            std::string::npos)
      << block;

  // The two refusals: a navpoint that starts another creature, and a point
  // where one stands.
  EXPECT_EQ(editor_create_creature(rat, navpoint_find("b"), &message), nullptr);
  EXPECT_EQ(message, "That navpoint is already the start for creature \"Ann\"");
  living_entity* ben = kit.spawn(kit.type("Rat"), {0, 0, 8});
  ben->set_name("Ben");
  EXPECT_EQ(editor_create_creature(rat, navpoint_find("k"), &message), nullptr);
  EXPECT_EQ(message, "Creature \"Ben\" already occupies that point in space");
  EXPECT_EQ(entity_count(entity_live_list()), 3);
}

TEST_F(EditorWorld, CreatingPastTheLastRecordIsRefusedNotFatal) {
  read(Points);
  const int rat = charinfo_lookup("Rat");
  const matrix id(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  while (living_entity_try_create(OBJ_NEUTRAL, rat, vector(50, 0, 50), id, 0, 1, true)) {
  }
  EXPECT_EQ(editor_create_creature(rat, navpoint_find("a"), &message), nullptr);
  EXPECT_EQ(message, "Unable to create creature -- no free creature records.");
}

TEST_F(EditorWorld, DeletingACreatureEmptiesItsScriptAndSparesPlayers) {
  read(
      "#Navpoints\r\n$Name: \"a\"\r\n$Position: <0, 0, 0>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
      "#Objects\r\n$Name: \"Ann\"\r\n$Start position: \"a\"\r\n$Character: \"Rat\"\r\n"
      "+Action: \"wait at\" \"a\" 2\r\n#End\r\n");
  living_entity* ann = entity_find_by_name("Ann");
  ASSERT_NE(ann, nullptr);
  const int c = script_character_find("Ann");
  ASSERT_GE(c, 0);
  EXPECT_TRUE(editor_delete_creature(ann, &message));
  EXPECT_EQ(script_character_at(c)->action_count, 0);
  EXPECT_EQ(entity_find_by_name("Ann"), nullptr);
  living_entity* hero = kit.spawn(kit.type("Rat"), {3, 0, 3});
  hero->type = OBJ_PLAYER;
  EXPECT_FALSE(editor_delete_creature(hero, &message));
  EXPECT_EQ(message, "Can't delete players.");
}

// "Load" in the editor, of the level's scripts or of a cutscene's table,
// starts both script clocks from 0, and the tables on disk are what runs.
TEST_F(EditorWorld, LoadingScriptsStartsBothScriptClocksAgain) {
  const std::string dir = fresh_temp_dir("editor_load");
  vfile_set_root(dir.c_str(), false);
  const int saved_type = Scripts_path_type;
  Scripts_path_type = vfile_add_path_type("", ".tbl");
  std::ofstream(dir + "/demo_outdoor_demoscript.tbl", std::ios::binary) << Points;
  std::ofstream(dir + "/gate_cscript.tbl", std::ios::binary)
      << "$Level: \"demo_outdoor\"\r\n#Navpoints\r\n"
         "$Name: \"stand\"\r\n$Position: <2, 0, 3>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
         "#Objects\r\n#end\r\n";

  Level_time = 42.5f;
  Cutscene_script_time = 17.0f;
  editor_reload_level_scripts();
  EXPECT_EQ(Level_time, 0.0f);
  EXPECT_EQ(Cutscene_script_time, 0.0f);
  EXPECT_GE(script_character_find("Ann"), 0);

  Cscript_cutscene_index = 0;
  Level_time = 3.0f;
  Cutscene_script_time = 9.5f;
  EXPECT_TRUE(editor_load_cutscene_script("gate_cscript.tbl"));
  EXPECT_EQ(Level_time, 0.0f);
  EXPECT_EQ(Cutscene_script_time, 0.0f);
  EXPECT_NE(navpoint_find("stand"), nullptr);
  // A table that cannot be read still starts the clocks again: the old
  // script was undone first.
  Level_time = Cutscene_script_time = 1.0f;
  EXPECT_FALSE(editor_load_cutscene_script("missing_cscript.tbl"));
  EXPECT_EQ(Level_time, 0.0f);
  EXPECT_EQ(Cutscene_script_time, 0.0f);

  cscript_restore_objects();
  Cscript_cutscene_index = -1;
  vfile_remove_path_type(Scripts_path_type);
  Scripts_path_type = saved_type;
}

// "Load" of a table that would stop the reading, or lose part of what it
// holds, is refused before the level's tables go: the words name the file,
// the line and what was expected there, and the creatures, navpoints and
// unsaved edits of the level stay. A table in the writers' order loads.
class EditorLoad : public EditorWorld {
 protected:
  void SetUp() override {
    EditorWorld::SetUp();
    dir_ = fresh_temp_dir("editor_bad_load");
    vfile_set_root(dir_.c_str(), false);
    saved_type_ = Scripts_path_type;
    Scripts_path_type = vfile_add_path_type("", ".tbl");
    read(Points);
  }
  void TearDown() override {
    vfile_remove_path_type(Scripts_path_type);
    Scripts_path_type = saved_type_;
    EditorWorld::TearDown();
  }
  void put(const char* file, const std::string& text) const {
    std::ofstream(dir_ + "/" + file, std::ios::binary) << text;
  }
  std::string dir_;
  int saved_type_ = -1;
  CriticalErrorTrap trap_;
};

// Lines 1 to 7: two navpoints; 8 "#Objects"; 9 to 11 a creature's block.
std::string bad_table(const std::string& name, const std::string& type, const std::string& rest, bool end = true,
                      const char* start = "a") {
  return "#Navpoints\r\n"
         "$Name: \"a\"\r\n$Position: <0, 0, 0>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
         "$Name: \"b\"\r\n$Position: <4, 0, 0>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
         "#Objects\r\n"
         "$Name: \"" + name + "\"\r\n$Start position: \"" + start + "\"\r\n$Character: " + type + "\r\n" + rest +
         (end ? "#End\r\n" : "");
}

TEST_F(EditorLoad, ABadTableIsRefusedWithItsLineAndTheLevelKeepsItsEdits) {
  std::string sixty;
  for (int i = 1; i <= 60; i++) sixty += "+Action: \"label\" " + std::to_string(i) + "\r\n";
  // One point past the level's 750: the 751st "$Name:" stands on line
  // 2 + 750 * 3.
  std::string too_many = "#Navpoints\r\n";
  for (int i = 0; i < MAX_NAVPOINTS + 1; i++)
    too_many += "$Name: \"p" + std::to_string(i) + "\"\r\n$Position: <0, 0, " + std::to_string(i) +
                ">\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n";
  too_many += "#Objects\r\n$Name: \"Bo\"\r\n$Start position: \"p750\"\r\n$Character: \"Rat\"\r\n#End\r\n";
  std::string far = bad_table("Bo", "\"Rat\"", "");
  far.replace(far.find("<4, 0, 0>"), 9, "<1e30, 0, 0>");
  struct Case {
    const char* what;
    std::string table;
    int line;
    const char* expected;
  };
  const Case cases[] = {
      {"unknown team", bad_table("Bo", "\"Rat\"", "+Team: \"pirates\"\r\n"), 12, "a known team"},
      {"unknown action", bad_table("Bo", "\"Rat\"", "+Action: \"dance\"\r\n"), 12, "a known script action"},
      {"unknown navpoint", bad_table("Bo", "\"Rat\"", "+Action: \"walk to\" \"nowhere\"\r\n"), 12,
       "a navpoint the table or the level gives"},
      {"unknown start", bad_table("Bo", "\"Rat\"", "", true, "z"), 10, "a navpoint the table or the level gives"},
      {"unknown type", bad_table("Bo", "\"Dragon\"", ""), 11, "a known character type"},
      {"over-long name", bad_table(std::string(40, 'n'), "\"Rat\"", ""), 9, "a string of at most 31 characters"},
      {"60 actions", bad_table("Bo", "\"Rat\"", sixty), 12 + 54,
       "at most 54 actions for one character (MAX_SCRIPT_ACTIONS)"},
      {"no #End", bad_table("Bo", "\"Rat\"", "", false), 12, "\"#End\""},
      {"unclosed quote", bad_table("Bo", "\"Rat", ""), 11, "a string terminator"},
      {"751 navpoints", too_many, 2 + 750 * 3, "at most 750 navpoints (MAX_NAVPOINTS)"},
      {"empty", "", 1, "\"#Navpoints\" (the file is empty)"},
      {"blank lines only", "\r\n\r\n", 3, "\"#Navpoints\" (the file is empty)"},
      {"exponent", far, 6, "a number written without an exponent"},
      {"level 99999", bad_table("Bo", "\"Rat\"", "+Level: 99999\r\n"), 12, "a level of 1 to 32767"},
      {"level -7", bad_table("Bo", "\"Rat\"", "+Level: -7\r\n"), 12, "a level of 1 to 32767"},
      {"level 0", bad_table("Bo", "\"Rat\"", "+Level: 0\r\n"), 12, "a level of 1 to 32767"},
  };
  // The unsaved edits of the session: a new navpoint, a creature's new entry.
  const matrix id(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  ASSERT_NE(navpoint_add(false, "c", NAV_LEVEL, -1, vector(8, 0, 0), id), nullptr);
  Level_time = 12.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("demo_outdoor_demoscript.tbl", c.table);
    std::string refusal;
    EXPECT_FALSE(editor_reload_level_scripts(&refusal));
    EXPECT_EQ(refusal, "Unable to load \"demo_outdoor_demoscript.tbl\": at line " + std::to_string(c.line) +
                           ", expected " + c.expected + ". The level is kept as it was.");
    EXPECT_NE(entity_find_by_name("Ann"), nullptr);
    EXPECT_GE(script_character_find("Ann"), 0);
    EXPECT_EQ(entity_find_by_name("Bo"), nullptr);
    EXPECT_NE(navpoint_find("c"), nullptr);
    EXPECT_EQ(navpoint_count(false), 3);
    EXPECT_EQ(Level_time, 12.5f);
  }
  // A bad level_items.tbl is refused the same way; a missing table too.
  put("demo_outdoor_demoscript.tbl", bad_table("Bo", "\"Rat\"", ""));
  put("level_items.tbl",
      "#Level Items\r\n#Level: \"demo_outdoor\"\r\n$Name: \"x\"\r\n$Script: \"demo_outdoor\"\r\n#End\r\n");
  std::string refusal;
  EXPECT_FALSE(editor_reload_level_scripts(&refusal));
  EXPECT_EQ(refusal,
            "Unable to load \"level_items.tbl\": at line 5, expected \"$Item:\". The level is kept as it was.");
  std::remove((dir_ + "/level_items.tbl").c_str());
  std::remove((dir_ + "/demo_outdoor_demoscript.tbl").c_str());
  EXPECT_FALSE(editor_reload_level_scripts(&refusal));
  EXPECT_EQ(refusal, "Unable to load \"demo_outdoor_demoscript.tbl\": the file was not found. The level is kept as it "
                     "was.");
  EXPECT_NE(entity_find_by_name("Ann"), nullptr);
  // A block in the writers' order: the type and kind first, the start last.
  put("demo_outdoor_demoscript.tbl",
      "#Navpoints\r\n$Name: \"a\"\r\n$Position: <0, 0, 0>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
      "#Objects\r\n"
      "$Name: \"Bo\"\r\n$Character: \"Rat\"\r\n+Monster\r\n+Hidden\r\n+Team: \"evil\"\r\n+Level: 4\r\n"
      "$Start position: \"a\"\r\n+Action: \"wait at\" \"a\" 2\r\n#End\r\n");
  EXPECT_TRUE(editor_reload_level_scripts(&refusal));
  EXPECT_EQ(entity_find_by_name("Ann"), nullptr);
  living_entity* bo = entity_find_by_name("Bo");
  ASSERT_NE(bo, nullptr);
  EXPECT_EQ(bo->type, OBJ_CREATURE);
  EXPECT_EQ(bo->team, 3);
  EXPECT_EQ(bo->level, 4);
  EXPECT_EQ(navpoint_find("c"), nullptr);
  ASSERT_GE(script_character_find("Bo"), 0);
  EXPECT_TRUE(script_character_at(script_character_find("Bo"))->hidden);
  EXPECT_EQ(script_character_at(script_character_find("Bo"))->action_count, 1);
}

// A cutscene's table is checked the same way before its Load undoes the
// running script: its own points and the level's may be named.
TEST_F(EditorLoad, ABadCutsceneTableIsFoundBeforeTheRunningScriptIsUndone) {
  const std::string head =
      "$Level: \"demo_outdoor\"\r\n#Navpoints\r\n"
      "$Name: \"stand\"\r\n$Position: <2, 0, 3>\r\n$Orientation: [<1,0,0>,<0,1,0>,<0,0,1>]\r\n"
      "#Objects\r\n$Name: \"Cal\"\r\n$Character: \"Rat\"\r\n$Start position: \"stand\"\r\n";
  put("gate_cscript.tbl", head + "+Action: \"walk to\" \"b\"\r\n+Action: \"teleport to\" \"stand\"\r\n#end\r\n");
  TableProblem problem;
  EXPECT_TRUE(cscript_table_check("gate", &problem));
  put("gate_cscript.tbl", head + "+Action: \"walk to\" \"gone\"\r\n#end\r\n");
  EXPECT_FALSE(cscript_table_check("gate", &problem));
  EXPECT_EQ(problem.file, "gate_cscript.tbl");
  EXPECT_EQ(problem.line, 10);
  EXPECT_EQ(problem.expected, "a navpoint the table or the level gives");
  // Nothing of the table was kept by the check.
  EXPECT_EQ(navpoint_find("stand"), nullptr);
  EXPECT_NE(navpoint_find("k"), nullptr);
  EXPECT_EQ(entity_find_by_name("Cal"), nullptr);
  EXPECT_TRUE(cscript_table_check("missing", &problem));  // the load says what is missing
}

// The camera: a leader (1) at the origin and a creature (2) 30 away.
bool camera_target(int handle, CameraTarget* out) {
  if (handle != 1 && handle != 2) return false;
  *out = {handle == 1 ? vector(0, 0, 0) : vector(30, 0, 0), 0, 0, 1.8f};
  return true;
}

TEST(EditorCamera, TheFirstClickKeepsTheViewAndFreesItAndClosingBringsItBackBehindTheLeader) {
  CameraWorld w;
  w.target = camera_target;
  game_camera_set_world(w);
  GameCamera cam;
  cam.construct();
  cam.init_defaults();
  cam.set_target(1);
  cam.level_start();
  cam.reset_view(true, true);
  const auto run = [&](float seconds) {
    for (float t = 0; t < seconds; t += 0.05f) cam.update(0.05f);
  };
  const auto eye = [&] {
    vector e;
    matrix o;
    float fov;
    cam.get_view(&e, &o, &fov);
    return e;
  };
  run(3.0f);
  const vector behind = eye();
  editor_camera_free(cam);
  EXPECT_EQ(cam.flags & (CAM_ATTACHED | CAM_ORBIT | CAM_FREE), CAM_FREE);
  EXPECT_EQ(cam.saved_count, 1u);
  // The editor points the camera at the selected creature every frame; the
  // freed view stays where it stood.
  cam.set_target(2);
  run(2.0f);
  EXPECT_EQ(eye(), behind);
  // Back on the leader 30 away it glides there, then follows again.
  editor_camera_back(cam, 1);
  EXPECT_TRUE(cam.flags & CAM_ATTACHED);
  EXPECT_EQ(cam.saved_count, 0u);
  EXPECT_EQ(cam.target, 1);
  run(8.0f);
  EXPECT_EQ(cam.flags & (CAM_ATTACHED | CAM_ORBIT), CAM_ATTACHED | CAM_ORBIT);
  EXPECT_LT((eye() - behind).length(), 0.05f);
  game_camera_set_world(CameraWorld{});
}

}  // namespace
