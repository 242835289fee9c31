// Glide's fog modes and its blend on the colour before fog, drawn by our
// Glide library on a real window (Xvfb, Mesa's software OpenGL) and read
// back through the game's screenshot code. Each mode is checked at three
// depths against the card's fog unit, with f the linear fog between the fog's
// near and far distances:
//   plain fog  C + f (fog - C)
//   ADD2       (1 - f) C           (the fog colour left out)
//   MULT2      f fog               (the colour left out)
// and the blend "one, colour before fog" as fogged C + frame x C.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "quarn/bmpman/bmpman.h"
#include "quarn/gr/gr.h"
#include "quarn/gr/gr3d.h"
#include "quarn/gr/gr3d_draw.h"
#include "quarn/os/os.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/gl_screen.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
  float r, g, b;
};

constexpr Rgb Colour{200, 100, 40};   // what each quad draws
constexpr Rgb Fog{60, 120, 180};      // the fog's colour
constexpr Rgb Frame{100, 160, 200};   // what lies below the blended quads
constexpr float Fog_near = 10.0f, Fog_far = 50.0f;
constexpr float Depths[3] = {20.0f, 30.0f, 60.0f};
constexpr int Cell = 64;

// Where a screen pixel lies at view depth z (90 degrees across 640 pixels,
// square pixels, the eye at the origin looking down +z).
vector at_screen(float px, float py, float z) { return vector((px - 320.0f) * z / 320.0f, (240.0f - py) * z / 320.0f, z); }

// An untextured quad of the current colour covering the cell at column c,
// row r, at depth z.
void quad(int c, int r, float z, RenderStateWord state) {
  const float x0 = 20.0f + c * (Cell + 12), y0 = 20.0f + r * (Cell + 12);
  const vector corners[4] = {at_screen(x0, y0, z), at_screen(x0 + Cell, y0, z), at_screen(x0 + Cell, y0 + Cell, z),
                             at_screen(x0, y0 + Cell, z)};
  GrVertex v[4];
  GrVertex* list[4];
  for (int i = 0; i < 4; i++) {
    gr_3d_rotate_point(v[i], corners[i]);
    list[i] = &v[i];
  }
  EXPECT_TRUE(gr_3d_draw_poly(4, list, state));
}

// The fog of a world depth: linear from the near distance to the far one,
// all three taken through the frame's zoom as the view depth is.
float fog_at(float depth) {
  const float n = gr_3d_zoom_scale(Fog_near), f = gr_3d_zoom_scale(Fog_far), z = gr_3d_zoom_scale(depth);
  return std::clamp((z - n) / (f - n), 0.0f, 1.0f);
}

Rgb mix(Rgb a, Rgb b, float f) { return {a.r + f * (b.r - a.r), a.g + f * (b.g - a.g), a.b + f * (b.b - a.b)}; }
Rgb scale(Rgb a, float f) { return {a.r * f, a.g * f, a.b * f}; }
Rgb add(Rgb a, Rgb b) { return {std::min(255.0f, a.r + b.r), std::min(255.0f, a.g + b.g), std::min(255.0f, a.b + b.b)}; }
Rgb times(Rgb a, Rgb b) { return {a.r * b.r / 255.0f, a.g * b.g / 255.0f, a.b * b.b / 255.0f}; }

class GlideFog : public ::testing::Test {
 protected:
  static inline fs::path Tmp;
  static inline int Shots_type = -1;
  static void SetUpTestSuite() {
    Tmp = test_scratch_root("glide_fog_modes");
    fs::create_directories(Tmp / "screenshots");
    ASSERT_TRUE(gl_screen_write_test_data(Tmp));
    vfile_set_root(Tmp.c_str(), false);
    Shots_type = vfile_add_path_type("screenshots", ".tga .jpg");
    ASSERT_NO_FATAL_FAILURE(gl_screen_open("Orrimund Glide Fog Test"));
  }
  static void TearDownTestSuite() { gl_screen_close(); }
};

TEST_F(GlideFog, EachFogModeAndThePrefogBlendGiveTheFogUnitsColours) {
  gr_close();
  gr_init(640, 480, GR_GLIDE, GR_FULLSCREEN, os_get_window(), false);
  ASSERT_EQ(gr_screen.renderer, GR_GLIDE);
  gr_fade_in(0);
  gr_set_aspect(1.0f);
  gr_reset_clip();
  gr_clear();
  gr_3d_set_far_plane(0.0f);
  gr_3d_start_frame(vector(0, 0, 0), identity_matrix, 90.0f, true);
  gr_set_bitmap(-1);
  gr_fog_set(true, static_cast<int>(Fog.r), static_cast<int>(Fog.g), static_cast<int>(Fog.b), Fog_near, Fog_far);
  float fogs[3];
  for (int c = 0; c < 3; c++) fogs[c] = fog_at(Depths[c]);

  // Rows: plain fog, ADD2, MULT2, then the blend on the colour before fog
  // under plain fog and under MULT2; columns: the three depths.
  struct Row {
    const char* name;
    int fog_field;
    bool prefog_blend;
  };
  const Row rows[5] = {{"fog", 0, false}, {"fog add2", 1, false}, {"fog mult2", 2, false},
                       {"fog, prefog blend", 0, true}, {"fog mult2, prefog blend", 2, true}};
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 3; c++) {
      if (rows[r].prefog_blend) {
        // The frame below: opaque and unfogged.
        gr_set_color(static_cast<int>(Frame.r), static_cast<int>(Frame.g), static_cast<int>(Frame.b), 255);
        quad(c, r, Depths[c], RenderStateWord(0, 0, 0, 0, 0, 3));
      }
      gr_set_color(static_cast<int>(Colour.r), static_cast<int>(Colour.g), static_cast<int>(Colour.b), 255);
      quad(c, r, Depths[c], RenderStateWord(0, 0, 0, rows[r].prefog_blend ? 5 : 0, 0, rows[r].fog_field));
    }
  const ScreenImage img = gl_screen_shot(Tmp / "screenshots", "glide_fog_modes", Shots_type);
  gr_flip();
  gr_fog_set(false, 0, 0, 0, -1.0f, -1.0f);
  gr_close();
  gr_init(640, 480, GR_OPENGL, GR_WINDOWED, os_get_window(), false);
  ASSERT_EQ(img.w, 640);

  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 3; c++) {
      const float f = fogs[c];
      Rgb want{};
      switch (rows[r].fog_field) {
        case 0: want = mix(Colour, Fog, f); break;
        case 1: want = scale(Colour, 1.0f - f); break;
        default: want = scale(Fog, f); break;
      }
      if (rows[r].prefog_blend) want = add(want, times(Frame, Colour));
      const int x = 20 + c * (Cell + 12) + Cell / 2, y = 20 + r * (Cell + 12) + Cell / 2;
      const uint8_t* p = img.at(x, y);
      std::printf("%s at depth %.0f (fog %.3f): drawn %d %d %d, wanted %.0f %.0f %.0f\n", rows[r].name, Depths[c], f,
                  p[2], p[1], p[0], want.r, want.g, want.b);
      // The screen is read back at 16 bits: 8 levels of red and blue, 4 of
      // green, and the fog table's steps.
      EXPECT_NEAR(p[2], want.r, 10) << rows[r].name << " at depth " << Depths[c];
      EXPECT_NEAR(p[1], want.g, 8) << rows[r].name << " at depth " << Depths[c];
      EXPECT_NEAR(p[0], want.b, 10) << rows[r].name << " at depth " << Depths[c];
    }
}

}  // namespace
