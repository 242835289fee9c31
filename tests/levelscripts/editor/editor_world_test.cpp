// The editor in the 3-D view without a window: what a mouse ray picks,
// the navpoint and creature rings of "< Prev" and "Next >", and creatures
// made on a navpoint, which the script table then writes back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Orrimund/control/game_camera.h"
#include "Orrimund/gameplay.h"
#include "levelscripts/cutscene_script.h"
#include "levelscripts/editor/editor_frame.h"
#include "levelscripts/editor/editor_tables.h"
#include "levelscripts/editor/editor_world.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_runner.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"

namespace {

class EditorWorld : public WorldTest {
 protected:
  void SetUp() override {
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
