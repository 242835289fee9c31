// Glide on a screen of its picture's size (640 by 480) draws straight on the
// window, and what the screen shows is the picture read back. When the
// window then grows past the picture, the next flip goes over to drawing off
// screen and stretching: the picture drawn before that flip is what the
// back buffer still holds after it, and what the screen shows, stretched.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "quarn/bmpman/bmpman.h"
#include "quarn/gr/gr.h"
#include "quarn/os/os.h"
#include "quarn/platform/window.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/gl_screen.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int SCREEN_W = 640, SCREEN_H = 480;

// The X screen as the player sees it, top row first, as BGR like the shots.
ScreenImage capture_screen(Display* d) {
  ScreenImage c;
  XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, SCREEN_W, SCREEN_H, AllPlanes, ZPixmap);
  if (!img) return c;
  c.w = SCREEN_W;
  c.h = SCREEN_H;
  c.bgr.resize(static_cast<size_t>(c.w) * c.h * 3);
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      const unsigned long p = XGetPixel(img, x, y);
      uint8_t* o = &c.bgr[(static_cast<size_t>(y) * c.w + x) * 3];
      o[0] = static_cast<uint8_t>(p & img->blue_mask);
      o[1] = static_cast<uint8_t>((p & img->green_mask) >> 8);
      o[2] = static_cast<uint8_t>((p & img->red_mask) >> 16);
    }
  XDestroyImage(img);
  return c;
}

// Kept beside the test's output so that a person can look at what was seen.
void save_ppm(const ScreenImage& c, const fs::path& ppm) {
  std::ofstream f(ppm, std::ios::binary);
  f << "P6\n" << c.w << " " << c.h << "\n255\n";
  for (size_t i = 0; i + 2 < c.bgr.size(); i += 3) f.put(static_cast<char>(c.bgr[i + 2])).put(static_cast<char>(c.bgr[i + 1])).put(static_cast<char>(c.bgr[i]));
}

class GlideWindowGrows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Tmp = test_scratch_root("glide_window_grows");
    fs::remove_all(Tmp);
    ASSERT_TRUE(gl_screen_write_test_data(Tmp));
    fs::create_directories(Tmp / "screenshots");
    vfile_set_root(Tmp.c_str(), false);
    vfile_add_path_type("data\\fonts", ".vf");
    vfile_add_path_type("data\\interface", ".tga");
    Shots_type = vfile_add_path_type("screenshots", ".tga .jpg");
    os_init("Quorvane", "Orrimund Glide Window Test");
    ASSERT_NE(os_get_window(), 0u) << "no X window: run under xvfb-run";
    bm_init();
    Dpy = XOpenDisplay(nullptr);
    ASSERT_NE(Dpy, nullptr);
    ASSERT_EQ(DisplayWidth(Dpy, DefaultScreen(Dpy)), SCREEN_W) << "run with ORRIMUND_XVFB_SCREEN=640x480x24";
  }
  static void TearDownTestSuite() {
    if (Dpy) XCloseDisplay(Dpy);
    bm_close();
    os_shutdown();
  }
  static bool window_is(int w, int h) {
    int cw = 0, ch = 0;
    for (int i = 0; i < 500; i++) {
      if (window_get_client_size(&cw, &ch) && cw == w && ch == h) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The screen once it shows what `expected` says it should (or the last
  // capture after a while): the server takes the picture after the flip.
  static ScreenImage screen_when(const std::function<bool(const ScreenImage&)>& expected) {
    ScreenImage s;
    for (int i = 0; i < 100; i++) {
      s = capture_screen(Dpy);
      if (expected(s)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return s;
  }
  static void draw_scene(int bm) {
    gr_clear();
    gr_set_color(255, 255, 255, 255);
    gr_bitmap_scaled(bm, 0, 0, 640, 480, 0, 0, 32, 32, Gr_preset[1]);
    gr_set_color(0, 200, 50, 255);
    gr_rect(300, 200, 60, 40, Gr_preset[7]);
  }

  static fs::path Tmp;
  static int Shots_type;
  static Display* Dpy;
};
fs::path GlideWindowGrows::Tmp;
int GlideWindowGrows::Shots_type = -1;
Display* GlideWindowGrows::Dpy = nullptr;

TEST_F(GlideWindowGrows, ThePictureDrawnOnTheWindowIsKeptWhenTheWindowGrows) {
  gr_init(640, 480, GR_GLIDE, GR_FULLSCREEN, os_get_window(), false);
  gr_fade_in(0);
  ASSERT_TRUE(window_is(SCREEN_W, SCREEN_H));
  const int bm = bm_load("quads.tga");
  ASSERT_GE(bm, 0);

  // On the window of the picture's size: the screen is the picture, pixel
  // for pixel (within the 5-6-5 read-back's precision).
  draw_scene(bm);
  const ScreenImage drawn = gl_screen_shot(Tmp / "screenshots", "on_window", Shots_type);
  ASSERT_EQ(drawn.w, 640);
  gr_flip();
  ScreenImage seen = screen_when([&](const ScreenImage& s) { return gl_screen_share_alike(drawn, s, 8) >= 0.999; });
  save_ppm(seen, Tmp / "window_screen.ppm");
  EXPECT_GE(gl_screen_share_alike(drawn, seen, 8), 0.999) << "the screen is not the picture drawn";

  // The window grows past the picture (and the screen): a new picture is
  // drawn before the flip that goes off screen, and read again after it.
  draw_scene(bm);
  gr_set_color(255, 0, 255, 255);
  gr_rect(280, 300, 100, 60, Gr_preset[7]);
  XResizeWindow(Dpy, static_cast<Window>(os_get_window()), 800, 600);
  XSync(Dpy, False);
  ASSERT_TRUE(window_is(800, 600));
  const ScreenImage before = gl_screen_shot(Tmp / "screenshots", "before_flip", Shots_type);
  gr_flip();
  const ScreenImage after = gl_screen_shot(Tmp / "screenshots", "after_flip", Shots_type);
  ASSERT_EQ(after.w, 640) << "reads keep the game's size";
  int worst = 0;
  EXPECT_EQ(gl_screen_share_alike(before, after, 0, &worst), 1.0)
      << "the back buffer lost the picture at the switch; worst difference " << worst;

  // The drawable takes the window's new size at a swap, so the game's next
  // flip (of the picture it kept) shows it over the whole window.
  gr_flip();
  const ScreenImage kept = gl_screen_shot(Tmp / "screenshots", "second_flip", Shots_type);
  EXPECT_EQ(gl_screen_share_alike(before, kept, 0), 1.0) << "the picture did not stay over a second flip";

  // The screen shows that picture stretched to 800 by 600 over the window,
  // wherever the server placed it: window pixel (x, y) is picture pixel
  // (x * 4 / 5, y * 4 / 5), a linear filter's blend of it and its
  // neighbours away from the edges of colour.
  int ox = 0, oy = 0;
  Window child;
  XTranslateCoordinates(Dpy, static_cast<Window>(os_get_window()), DefaultRootWindow(Dpy), 0, 0, &ox, &oy, &child);
  auto picture_at = [&](int sx, int sy, int* px, int* py) {
    const int wx = sx - ox, wy = sy - oy;
    if (wx < 0 || wy < 0 || wx >= 800 || wy >= 600) return false;
    *px = wx * 4 / 5, *py = wy * 4 / 5;
    return true;
  };
  auto stretched_alike = [&](const ScreenImage& s) {
    size_t alike = 0, n = 0;
    for (int y = 0; y < SCREEN_H; y += 3)
      for (int x = 0; x < SCREEN_W; x += 3) {
        int px, py;
        if (!picture_at(x, y, &px, &py)) continue;
        const uint8_t* p = before.at(px, py);
        const uint8_t* q = s.at(x, y);
        n++;
        alike += std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])}) <= 8;
      }
    return n > 10000 ? static_cast<double>(alike) / n : 0.0;
  };
  seen = screen_when([&](const ScreenImage& s) { return stretched_alike(s) >= 0.95; });
  save_ppm(seen, Tmp / "stretched_screen.ppm");
  EXPECT_GE(stretched_alike(seen), 0.95) << "the screen is not the picture stretched (window at " << ox << ", " << oy
                                         << ")";
  // The rectangle drawn last, in the middle of the picture, on the screen.
  const int mx = ox + 330 * 5 / 4, my = oy + 330 * 5 / 4;
  ASSERT_TRUE(mx >= 0 && my >= 0 && mx < SCREEN_W && my < SCREEN_H) << "window at " << ox << ", " << oy;
  const uint8_t* magenta = seen.at(mx, my);
  EXPECT_GE(magenta[0], 247);
  EXPECT_LE(magenta[1], 8);
  EXPECT_GE(magenta[2], 247);
  bm_release(bm);
  gr_close();
}

}  // namespace
