// The camera and the hot buttons in a save: the camera's part written and
// read as its layout says (a fixture laid down byte by byte), damaged views
// refused, the view put back turned as it was saved; the HUD's hot buttons
// copied into their section at the place the layout gives and back.
#include "Orrimund/save_sections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/characterinfo/spells.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/screens/hud.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_world.h"
#include "tests/support/le_bytes.h"

namespace {

LeBytes camera_part(float heading, float zoom, float fov, int32_t mode) {
  LeBytes f;
  f.b = {'C', 'M', 'R', 'A'};
  f.u32(CAM_ATTACHED | CAM_AUTO_ZOOM).f32(6.5f).f32(heading).f32(zoom).f32(0.4f).f32(fov).f32(1.7f);
  f.u32(static_cast<uint32_t>(mode)).u32(static_cast<uint32_t>(CAM_MODE_EXPLORE));
  return f;
}

struct SaveSections : ::testing::Test {
  void SetUp() override {
    script_world_reset();
    savegame_layout();
    game_camera.construct();
  }
  void TearDown() override {
    for (auto& row : Hud_hot)
      for (HudHotButton& h : row) h = HudHotButton{};
    script_world_reset();
  }
};

}  // namespace

TEST_F(SaveSections, TheCamerasPartIsItsTagAndNineWords) {
  game_camera.flags = CAM_ATTACHED | CAM_ORBIT;
  game_camera.distance = 6.5f;
  game_camera.heading = 2.25f;
  game_camera.zoom = 0.9f;
  game_camera.elevation = 0.4f;
  game_camera.field_of_view = 60.0f;
  game_camera.target_height = 1.7f;
  game_camera.mode = CAM_MODE_COMBAT;
  game_camera.previous_mode = CAM_MODE_EXPLORE;
  uint8_t room[CAM_SAVE_WORDS * 4 + 4];
  SaveWriter w(room, sizeof room);
  ASSERT_TRUE(camera_save_part(w));
  EXPECT_EQ(w.used(), 40);
  LeBytes expected;
  expected.b = {'C', 'M', 'R', 'A'};
  expected.u32(CAM_ATTACHED | CAM_ORBIT).f32(6.5f).f32(2.25f).f32(0.9f).f32(0.4f).f32(60.0f).f32(1.7f);
  expected.u32(CAM_MODE_COMBAT).u32(CAM_MODE_EXPLORE);
  EXPECT_EQ(std::vector<uint8_t>(room, room + 40), expected.b);
  // One word short does not fit the section.
  SaveWriter small(room, 39);
  EXPECT_FALSE(camera_save_part(small));
}

TEST_F(SaveSections, ALoadedViewComesBackTurnedAsSavedAfterTheLevelSetsItsOwn) {
  const LeBytes f = camera_part(-1.25f, 1.1f, 55.0f, CAM_MODE_AUTO);
  SaveReader r(f.b.data(), static_cast<int>(f.b.size()));
  ASSERT_TRUE(camera_load_part(r));
  // The level's start sets the camera behind the hero; the saved view wins.
  game_camera.heading = 3.0f;
  game_camera.flags = CAM_ATTACHED | CAM_ORBIT;
  camera_apply_loaded();
  EXPECT_EQ(game_camera.heading, -1.25f);
  EXPECT_EQ(game_camera.zoom, 1.1f);
  EXPECT_EQ(game_camera.field_of_view, 55.0f);
  EXPECT_EQ(game_camera.distance, 6.5f);
  EXPECT_EQ(game_camera.mode, CAM_MODE_AUTO);
  // How the camera hangs on the level stays the level's; the saved zoom
  // switch comes back.
  EXPECT_TRUE(game_camera.flags & CAM_ORBIT);
  EXPECT_TRUE(game_camera.flags & CAM_AUTO_ZOOM);
  // Applied once: a later level start keeps its own view.
  game_camera.heading = 0.5f;
  camera_apply_loaded();
  EXPECT_EQ(game_camera.heading, 0.5f);
}

TEST_F(SaveSections, DamagedViewsAreRefusedAndAnEmptyOneLeavesTheLevelsView) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    LeBytes bytes;
  } refused[] = {{"heading not a number", camera_part(nan, 1.0f, 60.0f, 0)},
                 {"infinite zoom", camera_part(0.0f, inf, 60.0f, 0)},
                 {"no zoom", camera_part(0.0f, 0.0f, 60.0f, 0)},
                 {"a field of view past half a turn", camera_part(0.0f, 1.0f, 400.0f, 0)},
                 {"a mode the camera lacks", camera_part(0.0f, 1.0f, 60.0f, 77)},
                 {"a negative mode", camera_part(0.0f, 1.0f, 60.0f, -5)}};
  for (Case& c : refused) {
    SaveReader r(c.bytes.b.data(), static_cast<int>(c.bytes.b.size()));
    EXPECT_FALSE(camera_load_part(r)) << c.what;
  }
  LeBytes wrong_tag = camera_part(0.0f, 1.0f, 60.0f, 0);
  wrong_tag.b[0] = 'X';
  SaveReader r1(wrong_tag.b.data(), static_cast<int>(wrong_tag.b.size()));
  EXPECT_FALSE(camera_load_part(r1));
  SaveReader r2(wrong_tag.b.data(), 20);  // cut short
  EXPECT_FALSE(camera_load_part(r2));
  // Saves written while the part was nine zero words load with the level's view.
  LeBytes zeros;
  zeros.b = {'C', 'M', 'R', 'A'};
  for (int i = 0; i < CAM_SAVE_WORDS; i++) zeros.u32(0);
  SaveReader r3(zeros.b.data(), static_cast<int>(zeros.b.size()));
  EXPECT_TRUE(camera_load_part(r3));
  game_camera.heading = 0.75f;
  camera_apply_loaded();
  EXPECT_EQ(game_camera.heading, 0.75f);
}

// Character c, slot s at (c x 6 + s) x 6 bytes into the section: u8 in use,
// u8 kind, u32 value.
TEST_F(SaveSections, HotButtonsGoIntoTheirSectionAndBack) {
  Hud_hot[0][0] = HudHotButton{1, 0, 17};
  Hud_hot[0][5] = HudHotButton{1, 1, 3};
  Hud_hot[2][1] = HudHotButton{1, 0, 0x01020304 & 0x3F};
  Hud_hot[4][3] = HudHotButton{1, 0, 99};
  hot_buttons_store();
  const uint8_t* s = save_section(SEC_HOT_BUTTONS);
  ASSERT_EQ(save_section_size(SEC_HOT_BUTTONS), 180);
  auto slot = [&](int c, int i) { return s + (c * 6 + i) * 6; };
  EXPECT_EQ(std::vector<uint8_t>(slot(0, 0), slot(0, 0) + 6), (std::vector<uint8_t>{1, 0, 17, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(slot(0, 5), slot(0, 5) + 6), (std::vector<uint8_t>{1, 1, 3, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(slot(2, 1), slot(2, 1) + 6), (std::vector<uint8_t>{1, 0, 4, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(slot(4, 3), slot(4, 3) + 6), (std::vector<uint8_t>{1, 0, 99, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(slot(1, 2), slot(1, 2) + 6), (std::vector<uint8_t>(6, 0)));

  for (auto& row : Hud_hot)
    for (HudHotButton& h : row) h = HudHotButton{1, 0, 5};
  // A slot naming a spell past the spell table comes back empty.
  uint8_t* bad = save_section(SEC_HOT_BUTTONS) + (3 * 6 + 2) * 6;
  bad[0] = 1;
  bad[1] = 0;
  save_put_u32(bad + 2, MAX_SPELLS);
  hot_buttons_apply();
  EXPECT_EQ(Hud_hot[0][0].value, 17);
  EXPECT_TRUE(Hud_hot[0][5].is_skill);
  EXPECT_EQ(Hud_hot[0][5].value, 3);
  EXPECT_EQ(Hud_hot[4][3].value, 99);
  EXPECT_FALSE(Hud_hot[1][2].in_use);
  EXPECT_FALSE(Hud_hot[3][2].in_use);
}
