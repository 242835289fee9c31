// The Glide renderer on our Glide library (OpenGL through Mesa under Xvfb):
// the same scenes drawn with OpenGL and with Glide give the same picture
// within the precision of the card's 16-bit textures and 5-6-5 read-back,
// and a task switch (focus out and in) keeps the picture; a mesh's faces,
// sent together, give the pixels of drawing each face alone.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quarn/bmpman/bmpman.h"
#include "quarn/gr/glide/gr_glide.h"
#include "quarn/gr/glide/gr_glide_mesh.h"
#include "quarn/gr/glide/gr_glide_tcache.h"
#include "quarn/gr/gr_mesh.h"
#include "quarn/gr/gr.h"
#include "quarn/gr/gr_font.h"
#include "quarn/os/os.h"
#include "quarn/platform/messages.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/gl_screen.h"
#include "tests/support/test_files.h"
#include "tools/writers/image_writers.h"

namespace fs = std::filesystem;

namespace {

fs::path Tmp;
int Shots_type = -1;

class GrGlide : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Tmp = test_scratch_root("gr_glide");
    ASSERT_TRUE(gl_screen_write_test_data(Tmp));
    fs::create_directories(Tmp / "screenshots");
    // A sprite with a soft alpha ramp, wider than one texture section.
    const int sw = 300, sh = 64;
    std::vector<uint8_t> sprite(static_cast<size_t>(sw) * sh * 4);
    for (int y = 0; y < sh; y++)
      for (int x = 0; x < sw; x++) {
        uint8_t* p = &sprite[(static_cast<size_t>(y) * sw + x) * 4];
        p[0] = static_cast<uint8_t>(x * 255 / sw), p[1] = 160, p[2] = 240;
        p[3] = static_cast<uint8_t>(y < sh / 2 ? 255 : 96);
      }
    ASSERT_TRUE(tga_write_file((Tmp / "data" / "interface" / "sprite.tga").string(), sprite.data(), sw, sh, 32));

    vfile_set_root(Tmp.c_str(), false);
    vfile_add_path_type("data\\fonts", ".vf");
    vfile_add_path_type("data\\interface", ".tga");
    Shots_type = vfile_add_path_type("screenshots", ".tga .jpg");

    os_init("Quorvane", "Orrimund Glide Test");
    ASSERT_NE(os_get_window(), 0u) << "no X window: run under xvfb-run";
    bm_init();
  }
  static void TearDownTestSuite() {
    bm_close();
    os_shutdown();
  }

  static void open(int renderer) {
    gr_init(640, 480, renderer, renderer == GR_GLIDE ? GR_FULLSCREEN : GR_WINDOWED, os_get_window(), false);
    gr_fade_in(0);
  }
  static ScreenImage shot(const std::string& name) {
    return gl_screen_shot(Tmp / "screenshots", name.c_str(), Shots_type);
  }
  // The scene drawn with each renderer in turn.
  static void compare(const char* name, const std::function<void()>& scene, int tolerance = 8) {
    ScreenImage pics[2];
    const int renderers[2] = {GR_OPENGL, GR_GLIDE};
    for (int i = 0; i < 2; i++) {
      open(renderers[i]);
      gr_clear();
      scene();
      pics[i] = shot(std::string(name) + (i ? "_glide" : "_opengl"));
      gr_flip();
      gr_close();
    }
    ASSERT_EQ(pics[0].w, 640);
    ASSERT_EQ(pics[1].w, 640);
    int worst = 0;
    const double alike = gl_screen_share_alike(pics[0], pics[1], tolerance, &worst);
    EXPECT_GE(alike, 0.99) << name << ": " << alike * 100 << "% alike, worst difference " << worst;
  }
};

void bitmap_rect_text() {
  const int bm = bm_load("quads.tga");
  ASSERT_GE(bm, 0);
  const int font = gr_font_load("blocks.vf");
  ASSERT_GE(font, 0);
  gr_set_color(255, 255, 255, 255);
  gr_bitmap(bm, 100, 80, Gr_preset[1]);
  gr_bitmap_scaled(bm, 200, 60, 96, 64, 0, 0, 32, 32, Gr_preset[1]);
  gr_set_color(0, 200, 50, 255);
  gr_rect(300, 200, 60, 40, Gr_preset[7]);
  gr_set_color(255, 255, 0, 255);
  gr_string(50, 400, "Hello, world", font, Gr_preset[1]);
  gr_set_color(200, 120, 40, 255);
  gr_line(20, 300, 600, 330, Gr_preset[7]);
}

TEST_F(GrGlide, BitmapRectangleTextAndLineMatchOpenGL) { compare("flat", bitmap_rect_text); }

TEST_F(GrGlide, ClippedPerspectivePolygonMatchesOpenGL) {
  compare("poly", [] {
    const int bm = bm_load("quads.tga");
    ASSERT_GE(bm, 0);
    gr_set_clip(120, 90, 300, 220);
    GrVertex v[4];
    GrVertex* list[4];
    // A floor going away: the far edge has the smaller 1/z.
    const float pos[4][3] = {{-60, 20, 0.02f}, {400, 20, 0.02f}, {520, 300, 0.08f}, {-150, 300, 0.08f}};
    const float uv[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    for (int i = 0; i < 4; i++) {
      v[i].sx = pos[i][0] + gr_screen.offset_x;
      v[i].sy = pos[i][1] + gr_screen.offset_y;
      v[i].ooz = pos[i][2];
      v[i].u = uv[i][0];
      v[i].v = uv[i][1];
      v[i].flags = GR_VERTEX_UV;
      list[i] = &v[i];
    }
    gr_set_color(255, 255, 255, 255);
    gr_set_bitmap(bm);
    gr_draw_polygon(4, list, Gr_preset[4]);
    gr_reset_clip();
  });
}

// 32-bit bitmaps reach the card as 4-4-4-4 texels, so their colours and
// alpha are within 17 levels of the 8-bit ones.
TEST_F(GrGlide, TranslucentSpriteOverAColouredFieldMatchesOpenGL) {
  compare("sprite", [] {
    const int bm = bm_load("sprite.tga");
    ASSERT_GE(bm, 0);
    gr_set_color(30, 60, 200, 255);
    gr_rect(0, 150, 640, 120, Gr_preset[7]);
    gr_set_color(255, 255, 255, 160);
    gr_bitmap(bm, 40, 170, Gr_preset[1]);
  }, 17);
}

TEST_F(GrGlide, FocusOutAndInKeepsThePicture) {
  open(GR_GLIDE);
  gr_clear();
  bitmap_rect_text();
  const ScreenImage before = shot("focus_before");
  gr_flip();
  // The window procedure hears the application lose and regain focus; the
  // card's window closes and reopens at the next flips, losing its textures.
  os_window_proc(OS_MSG_ACTIVATEAPP, 0, 0);
  gr_flip();
  EXPECT_TRUE(gr_glide_minimised());
  os_window_proc(OS_MSG_ACTIVATEAPP, 1, 0);
  gr_flip();
  EXPECT_FALSE(gr_glide_minimised());
  gr_clear();
  bitmap_rect_text();
  const ScreenImage after = shot("focus_after");
  gr_flip();
  gr_close();
  int worst = 0;
  EXPECT_EQ(gl_screen_share_alike(before, after, 0, &worst), 1.0) << "worst difference " << worst;
}

// A mesh as the drawer leaves it: a 16 by 12 grid of shared vertices, two
// faces a cell, every vertex of its own colour, alpha and depth (1/w from
// 0.1 to 1.9, so the texture is drawn in perspective), and over it a second
// sheet of larger faces, translucent, whose order against the grid shows.
GrMeshScratch Grid;
int grid_vertices() {
  constexpr int cols = 16, rows = 12;
  int n = 0;
  auto vertex = [&](float x, float y, float w, float u, float v, int seed) {
    Grid.position[n][0] = x, Grid.position[n][1] = y, Grid.position[n][2] = 0.0f;
    Grid.colour[n][0] = static_cast<uint8_t>(seed * 37);
    Grid.colour[n][1] = static_cast<uint8_t>(255 - seed * 11);
    Grid.colour[n][2] = static_cast<uint8_t>(seed * 73);
    Grid.colour[n][3] = static_cast<uint8_t>(96 + (seed * 29) % 160);
    Grid.w[n] = w;
    Grid.tex[n][0] = u * w, Grid.tex[n][1] = v * w, Grid.tex[n][2] = 0.0f, Grid.tex[n][3] = w;
    return n++;
  };
  for (int r = 0; r <= rows; r++)
    for (int c = 0; c <= cols; c++)
      vertex(30.0f + c * 36.3f, 25.0f + r * 35.7f, 0.1f + 1.8f * static_cast<float>(c * r) / (cols * rows),
             c * 0.37f, r * 0.41f, r * 17 + c);
  int k = 0;
  auto face = [&](int a, int b, int c) {
    Grid.index[k++] = static_cast<uint16_t>(a), Grid.index[k++] = static_cast<uint16_t>(b),
    Grid.index[k++] = static_cast<uint16_t>(c);
  };
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      const int a = r * (cols + 1) + c;
      face(a, a + 1, a + cols + 2);
      face(a, a + cols + 2, a + cols + 1);
    }
  for (int i = 0; i < 10; i++) {
    const float x = 20.0f + i * 55.0f, y = 60.0f + (i % 3) * 120.0f;
    const int a = vertex(x, y, 0.9f, 0, 0, 200 + i), b = vertex(x + 180.0f, y + 40.0f, 1.5f, 2, 0, 210 + i),
              c = vertex(x + 30.0f, y + 230.0f, 0.3f, 0, 2, 220 + i);
    face(a, b, c);
  }
  Grid.index_count = k;
  return n;
}

// The faces drawn one by one, each a polygon begun and ended by itself, in
// the current GL state: the card's vertex as the library maps it (screen
// position less the snap bias, colour and alpha over 255, s/w and t/w on
// both units, depth 1 - (1/w) / 16).
void draw_faces_alone(const GrMeshScratch& m, int bitmap) {
  float ss = 0, ts = 0;
  ASSERT_TRUE(gr_glide_set_texture(0, bitmap, 0, &ss, &ts, 1));
  for (int f = 0; f + 2 < m.index_count; f += 3) {
    glBegin(GL_POLYGON);
    for (int k = 0; k < 3; k++) {
      const int i = m.index[f + k];
      const float q = m.w[i];
      glColor4f(m.colour[i][0] / 255.0f, m.colour[i][1] / 255.0f, m.colour[i][2] / 255.0f, m.colour[i][3] / 255.0f);
      for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1})
        glMultiTexCoord4f(unit, ss * m.tex[i][0], ts * m.tex[i][1], 0.0f, q);
      const float x = (m.position[i][0] + GR_GLIDE_SNAP_BIAS) - GR_GLIDE_SNAP_BIAS;
      const float y = (m.position[i][1] + GR_GLIDE_SNAP_BIAS) - GR_GLIDE_SNAP_BIAS;
      glVertex3f(x, y, 1.0f - std::clamp(q / 16.0f, 0.0f, 1.0f));
    }
    glEnd();
  }
}

// Faces sent one by one share the vertices of their array in the library;
// the drawer rewrites that array for its next group or pass (here: the grid
// again in other colours, under the same state and texture), and each face
// must show the vertex it was sent with.
TEST_F(GrGlide, MeshFacesSentTogetherGiveThePixelsOfEachFaceDrawnAlone) {
  const int vertices = grid_vertices();
  auto* recoloured = new GrMeshScratch(Grid);
  for (int i = 0; i < vertices; i++)
    for (int c = 0; c < 4; c++) recoloured->colour[i][c] = static_cast<uint8_t>(255 - Grid.colour[i][c] / 2);
  const struct {
    RenderStateWord state;
    bool twice;
    const char* name;
  } cases[] = {{Gr_mesh_state, false, "mesh"}, {Gr_mesh_additive_state, false, "additive"},
               {Gr_mesh_additive_state, true, "rewritten"}};
  open(GR_GLIDE);
  const int bm = bm_load("quads.tga");
  ASSERT_GE(bm, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gr_clear();
    gr_zbuffer_clear(true);
    ASSERT_TRUE(gr_glide_mesh_draw(c.state, bm, Grid, vertices));
    if (c.twice) {
      ASSERT_TRUE(gr_glide_mesh_draw(c.state, bm, *recoloured, vertices));
    }
    const ScreenImage together = shot(std::string("faces_together_") + c.name);
    gr_flip();

    // The same state put on the card by a face of no area, which draws no
    // pixel; then every face alone.
    gr_clear();
    gr_zbuffer_clear(true);
    auto* nothing = new GrMeshScratch(Grid);
    nothing->index[0] = nothing->index[1] = nothing->index[2] = 0;
    nothing->index_count = 3;
    ASSERT_TRUE(gr_glide_mesh_draw(c.state, bm, *nothing, vertices));
    delete nothing;
    Glide_api.grSstIdle();
    draw_faces_alone(Grid, bm);
    if (c.twice) draw_faces_alone(*recoloured, bm);
    const ScreenImage alone = shot(std::string("faces_alone_") + c.name);
    gr_flip();

    ASSERT_EQ(together.w, 640);
    ASSERT_EQ(alone.w, 640);
    int worst = 0;
    EXPECT_EQ(gl_screen_share_alike(together, alone, 0, &worst), 1.0) << "worst difference " << worst;
    // The sheets are there: most of the grid's area is drawn.
    int drawn = 0;
    for (int y = 30; y < 450; y += 4)
      for (int x = 35; x < 600; x += 4) drawn += together.at(x, y)[0] + together.at(x, y)[1] + together.at(x, y)[2] > 0;
    EXPECT_GT(drawn, 10000);
  }
  delete recoloured;
  gr_close();
}

}  // namespace
