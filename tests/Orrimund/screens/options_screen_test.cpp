// The options screen: the slider steps, and the detail choice at offset 28,
// which a card of more than 8 MB of video memory (in MB, as the renderers
// report it) shows and writes, and a smaller card hides and stores as 0.
#include "Orrimund/screens/options_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Orrimund/fs_paths.h"
#include "Engine/gamesound/sound.h"
#include "Orrimund/gameoptions.h"
#include "quarn/os/key.h"
#include "quarn/vfile/vfile.h"
#include "tests/Orrimund/screens/front_fixture.h"

namespace {

TEST(OptionsSlider, TenthsFromEndToEnd) {
  struct Case {
    int offset, width;
    float value;
  } cases[] = {{-40, 200, 0.0f}, {0, 200, 0.0f},  {9, 200, 0.0f},  {10, 200, 0.1f}, {100, 200, 0.5f},
               {189, 200, 0.9f}, {190, 200, 1.0f}, {200, 200, 1.0f}, {260, 200, 1.0f}, {5, 0, 0.0f}};
  for (const Case& c : cases)
    EXPECT_NEAR(options_slider_value(c.offset, c.width), c.value, 1e-5f) << c.offset << " of " << c.width;
}

class OptionsScreen : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    Root_path_type = vfile_add_path_type("", ".cfg");
    for (const char* name : {"checkbox", "checkbox-hilite"}) {
      art(std::string(name) + "640.tga", 12, 12);
      art(std::string(name) + "1024.tga", 19, 19);
    }
    for (const char* name : {"Icon-CheckHilite", "Icon-CheckPress", "Icon-GrnClseHilite", "Icon-GrnClsePress"}) {
      art(std::string(name) + "640.tga", 40, 40);
      art(std::string(name) + "1024.tga", 64, 64);
    }
    art("Options-Bkgrnd640.tga", 640, 480);
    art("Meter-Drag-Bar640.tga", 200, 16);
    screen(640, 480);  // loads the art just written
    Game_options = game_options_defaults();
  }
  void TearDown() override {
    Game_options = game_options_defaults();
    FrontTest::TearDown();
  }
  std::vector<uint8_t> cfg() {
    std::ifstream in(root / "orrimund.cfg", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Opens the options with F2, clicks each point, then the tick.
  void choose_and_accept(std::initializer_list<std::pair<int, int>> clicks) {
    frame(KEY_F1 + 1);
    ASSERT_EQ(screen_get_current(), SCREEN_OPTIONS);
    for (auto [x, y] : clicks) click(x, y);
    click(551 + 5, 18 + 5);
    ASSERT_EQ(screen_get_current(), SCREEN_HUD);
  }
  bool box_drawn_at(int x, int y) {
    rec.reset();
    screen_render();
    for (const BitmapCall& b : rec.bitmaps)
      if (b.x == x && b.y == y) return true;
    return false;
  }
};

TEST_F(OptionsScreen, DetailChoiceShowsAndIsWrittenOnCardsOfMoreThan8MB) {
  // The detail pair at 640x480: 0 at (443, 219), 2 at (543, 219).
  const struct {
    int video_mb;
    bool shown;
  } cards[] = {{64, true}, {16, true}, {8, false}, {4, false}};
  for (const auto& card : cards) {
    SCOPED_TRACE(card.video_mb);
    rec.video_mb = card.video_mb;
    Game_options = game_options_defaults();
    std::filesystem::remove(root / "orrimund.cfg");
    frame(KEY_F1 + 1);
    ASSERT_EQ(screen_get_current(), SCREEN_OPTIONS);
    EXPECT_EQ(box_drawn_at(543, 219), card.shown);  // the default, 2, is ticked
    frame(KEY_ESC);
    choose_and_accept({{443 + 3, 219 + 3}});
    std::vector<uint8_t> bytes = cfg();
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(bytes[28], 0);  // chosen, or forced on a small card
    choose_and_accept({{543 + 3, 219 + 3}});
    bytes = cfg();
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(bytes[28], card.shown ? 2 : 0);
    EXPECT_EQ(bytes[29] | bytes[30] | bytes[31], 0);
  }
}

// Each slider changes the volume its label names: the upper one, under
// "Music volume", the music (sound category 1), the lower one, under "Sound
// volume", the sound effects (category 0); and the game starts at the
// volumes orrimund.cfg holds: effects at offset 0, music at offset 4.
TEST_F(OptionsScreen, EachSliderSetsTheVolumeItsLabelNamesAndTheFileSetsBoth) {
  const uint8_t file[48] = {0x00, 0x00, 0x80, 0x3E,   // effects 0.25
                            0x00, 0x00, 0x40, 0x3F,   // music 0.75
                            1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
                            0, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  {
    std::ofstream out(root / "orrimund.cfg", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file), sizeof file);
  }
  options_read();
  EXPECT_FLOAT_EQ(snd_get_category_volume(0), 0.25f);
  EXPECT_FLOAT_EQ(snd_get_category_volume(1), 0.75f);

  // The bars are 200 wide from x 59, at y 90 (music) and 137 (effects).
  const struct {
    int y;
    int moved_category, kept_category;
    float kept;
  } sliders[] = {{90 + 8, 1, 0, 0.25f}, {137 + 8, 0, 1, 0.75f}};
  for (const auto& s : sliders) {
    SCOPED_TRACE(s.y);
    frame(KEY_F1 + 1);
    ASSERT_EQ(screen_get_current(), SCREEN_OPTIONS);
    move(59 + 100, s.y);
    frame();
    press();
    frame();
    move(59 + 20, s.y);  // a tenth of the bar
    frame();
    EXPECT_NEAR(snd_get_category_volume(s.moved_category), 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(snd_get_category_volume(s.kept_category), s.kept);
    release();
    frame();
    frame(KEY_ESC);  // put back
    EXPECT_FLOAT_EQ(snd_get_category_volume(0), 0.25f);
    EXPECT_FLOAT_EQ(snd_get_category_volume(1), 0.75f);
  }
}

}  // namespace
