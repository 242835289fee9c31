// Masked UI windows over the world, on a real window (Xvfb, Mesa's software
// OpenGL), read back through the game's screenshot code: a framed window and
// one with a background picture, each with a mask that is 0 in a round hole
// and a strip down its left side. Where the mask is 0 the world drawn before
// the windows shows; elsewhere the window's own colours.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "quarn/bmpman/bmpman.h"
#include "quarn/gr/gr.h"
#include "quarn/gr/gr3d.h"
#include "quarn/gr/gr3d_draw.h"
#include "quarn/ui/ui.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/gl_screen.h"
#include "tests/support/test_files.h"
#include "tools/writers/image_writers.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 240, H = 160;

// 0 (no window) in a circle of radius 45 about the middle and in the left
// 20 columns; 1 elsewhere.
int mask_value(int x, int y) {
  if (x < 20) return 0;
  const int dx = x - W / 2, dy = y - H / 2;
  return dx * dx + dy * dy < 45 * 45 ? 0 : 1;
}

class UiWindowMask : public ::testing::Test {
 protected:
  static inline fs::path Tmp;
  static inline int Shots_type = -1;
  static void SetUpTestSuite() {
    Tmp = test_scratch_root("ui_window_mask");
    fs::create_directories(Tmp / "screenshots");
    fs::create_directories(Tmp / "data" / "interface");
    vfile_set_root(Tmp.c_str(), false);
    vfile_add_path_type("data\\interface", ".tga");
    Shots_type = vfile_add_path_type("screenshots", ".tga .jpg");
    std::vector<uint8_t> mask(W * H);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) mask[y * W + x] = static_cast<uint8_t>(mask_value(x, y));
    TgaWriterOptions grey;
    grey.grey = true;
    ASSERT_TRUE(tga_write_file((Tmp / "data" / "interface" / "holes.tga").string(), mask.data(), W, H, 8, grey));
    std::vector<uint8_t> picture(W * H * 3);
    for (size_t i = 0; i < picture.size(); i += 3) picture[i] = 200, picture[i + 1] = 40, picture[i + 2] = 160;
    ASSERT_TRUE(tga_write_file((Tmp / "data" / "interface" / "violet.tga").string(), picture.data(), W, H, 24));
    ASSERT_NO_FATAL_FAILURE(gl_screen_open("Orrimund UI Mask Test"));
  }
  static void TearDownTestSuite() { gl_screen_close(); }
};

// The world: an opaque green wall across the whole view.
void draw_world() {
  gr_reset_clip();
  gr_clear();
  gr_3d_set_far_plane(0.0f);
  gr_3d_start_frame(vector(0, 0, 0), identity_matrix, 90.0f, true);
  gr_set_bitmap(-1);
  gr_set_color(30, 170, 60, 255);
  const vector corners[4] = {{-40, 30, 20}, {40, 30, 20}, {40, -30, 20}, {-40, -30, 20}};
  GrVertex v[4];
  GrVertex* list[4];
  for (int i = 0; i < 4; i++) {
    gr_3d_rotate_point(v[i], corners[i]);
    list[i] = &v[i];
  }
  EXPECT_TRUE(gr_3d_draw_poly(4, list, RenderStateWord(0, 0, 0, 0, 4, 0)));
}

bool near_rgb(const uint8_t* bgr, int r, int g, int b) {
  return std::abs(bgr[2] - r) <= 6 && std::abs(bgr[1] - g) <= 6 && std::abs(bgr[0] - b) <= 6;
}

TEST_F(UiWindowMask, TheWorldShowsWhereAWindowsMaskIsZero) {
  ui_init();
  UiWindow framed, pictured;
  framed.create(20, 40, W, H, 1, 1);  // frame style 1: filled with the face colour
  framed.load_mask("holes.tga");
  pictured.create(370, 260, W, H, 2, 0);
  pictured.load_background("violet.tga");
  pictured.load_mask("holes.tga");
  ASSERT_FALSE(framed.mask_pixels.empty());
  draw_world();
  ui_render();
  const ScreenImage img = gl_screen_shot(Tmp / "screenshots", "ui_window_mask", Shots_type);
  gr_flip();
  ASSERT_EQ(img.w, 640);
  // The face colour is blended over the world by its alpha.
  const Color face = Ui_schemes.window[2];
  auto over = [&](int c, int world) { return (c * face.alpha + world * (255 - face.alpha)) / 255; };
  struct Win {
    UiWindow& w;
    int r, g, b;
  } wins[2] = {{framed, over(face.red, 30), over(face.green, 170), over(face.blue, 60)}, {pictured, 160, 40, 200}};
  int world_seen = 0, window_seen = 0;
  for (const Win& k : wins)
    for (int y = 1; y < H - 1; y += 2)
      for (int x = 1; x < W - 1; x += 2) {
        const uint8_t* p = img.at(k.w.x + x, k.w.y + y);
        const bool hole = mask_value(x, y) == 0;
        if (hole) {
          world_seen++;
          ASSERT_TRUE(near_rgb(p, 30, 170, 60)) << "window " << k.w.id << " at " << x << "," << y << ": " << int(p[2])
                                                << " " << int(p[1]) << " " << int(p[0]);
        } else {
          window_seen++;
          ASSERT_TRUE(near_rgb(p, k.r, k.g, k.b)) << "window " << k.w.id << " at " << x << "," << y << ": "
                                                  << int(p[2]) << " " << int(p[1]) << " " << int(p[0]);
        }
      }
  EXPECT_GT(world_seen, 1000);
  EXPECT_GT(window_seen, 5000);
  framed.close();
  pictured.close();
}

}  // namespace
