// Direct3D's vertex fog on meshes, drawn on a real window (Xvfb, Mesa's
// software OpenGL) with -vertexfog and read back through the game's
// screenshot code: a flat quad mesh at three depths, before the fog's start,
// inside its range and near its end, each against the same quad without
// fog. The fog value of a vertex at view depth z is 255 (end - z) / (end -
// start), truncated, with start the zoom-scaled near distance and end the
// zoom-scaled far distance times the level fog multiplier; the pixel is the
// colour times that value over 255 plus the fog colour times the rest.
// The same quads drawn through the same call under OpenGL are fogged alike
// in kind, though not by the same share (see AMeshIsFoggedAsUnderOpenGl).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quarn/bmpman/bmpman.h"
#include "quarn/ca/vim.h"
#include "quarn/geom/lights.h"
#include "quarn/gr/directx/gr_d3d.h"
#include "quarn/gr/gr.h"
#include "quarn/gr/gr3d.h"
#include "quarn/gr/gr_mesh.h"
#include "quarn/os/cmdline.h"
#include "quarn/os/os.h"
#include "quarn/vfile/readstream.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/gl_screen.h"
#include "tests/support/test_files.h"
#include "tools/writers/vim_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr float Near = 10.0f, Far = 40.0f;
constexpr int Fog_r = 150, Fog_g = 160, Fog_b = 175;
constexpr float Depths[3] = {8.0f, 22.0f, 34.0f};

VimMesh* quad_mesh() {
  VimWriterMesh m;
  m.radius = 2.0f;
  VimWriterGroup g;
  g.positions = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
  g.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
  g.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  g.dup_map = {-1, -1, -1, -1};
  g.faces = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
  m.groups.push_back(g);
  const std::vector<uint8_t> bytes = vim_build(m);
  ReadStream s;
  s.open_memory(bytes.data(), static_cast<int>(bytes.size()));
  return vim_load_stream(s, 0);
}

class D3dVertexFog : public ::testing::Test {
 protected:
  static inline fs::path Tmp;
  static inline int Shots_type = -1;
  static void SetUpTestSuite() {
    Tmp = test_scratch_root("d3d_vertex_fog");
    fs::create_directories(Tmp / "screenshots");
    vfile_set_root(Tmp.c_str(), false);
    Shots_type = vfile_add_path_type("screenshots", ".tga .jpg");
    cmdline_set_text("orrimund -vertexfog");
    cmdline_parse();
    ASSERT_NO_FATAL_FAILURE(gl_screen_open("Orrimund Vertex Fog Test"));
  }
  static void TearDownTestSuite() {
    gl_screen_close();
    cmdline_set_text(nullptr);
    cmdline_reset();
  }
};

// The three quads drawn through the renderer's mesh call, once with fog and
// once without it, with each quad's fog value worked out from its depth.
// With fog_before_frame, the fog is set before the far plane and the frame
// that follow it (as a scene or a level sets its fog once), and the frame
// before it had another far plane, so the view's depth scale changes between
// the fog and the meshes.
struct QuadShots {
  ScreenImage fogged, clear;
  float values[3];
};

void shoot_quads(const fs::path& tmp, int shots_type, int renderer, bool fog_before_frame, QuadShots& out) {
  gr_close();
  gr_init(640, 480, renderer, GR_WINDOWED, os_get_window(), false);
  gr_fade_in(0);
  gr_set_aspect(1.0f);
  if (renderer == GR_DIRECT3D) {
    ASSERT_EQ(gr_d3d_fog_mode(), 3);
  }
  VimMesh* mesh = quad_mesh();
  ASSERT_NE(mesh, nullptr);
  std::vector<uint8_t> px(16 * 16 * 3);
  for (size_t i = 0; i < px.size(); i += 3) px[i] = 40, px[i + 1] = 60, px[i + 2] = 200;  // blue, green, red
  mesh->bitmaps[0] = bm_create(BM_FORMAT_BGR24, 16, 16, px.data());
  lights_reset();
  lights_set_ambient(1.0f, 1.0f, 1.0f);
  gr_mesh_set_current(mesh);

  // The quads side by side, each as wide on the screen at its depth.
  const std::string tag = std::string(renderer == GR_DIRECT3D ? "d3d" : "gl") + (fog_before_frame ? "_first" : "");
  auto draw = [&](bool fog, const std::string& name, float* values) {
    gr_reset_clip();
    gr_clear();
    if (fog_before_frame) {
      // A frame with a far plane of 300 first, then the fog, then a frame
      // with a far plane of 60.
      gr_3d_set_far_plane(300.0f);
      gr_3d_start_frame(vector(0, 0, 0), identity_matrix, 90.0f, true);
      gr_fog_set(fog, Fog_r, Fog_g, Fog_b, Near, Far);
      gr_3d_set_far_plane(60.0f);
      gr_3d_start_frame(vector(0, 0, 0), identity_matrix, 90.0f, true);
    } else {
      gr_3d_set_far_plane(0.0f);
      gr_3d_start_frame(vector(0, 0, 0), identity_matrix, 90.0f, true);
      gr_fog_set(fog, Fog_r, Fog_g, Fog_b, Near, Far);
    }
    const float start = gr_3d_zoom_scale(Near), end = gr_3d_zoom_scale(Gr_level_fog_multiplier * Far);
    for (int i = 0; i < 3; i++) {
      const float d = Depths[i];
      const float z = gr_3d_zoom_scale(d);
      if (values) values[i] = z <= start ? 255.0f : std::floor(255.0f * std::clamp((end - z) / (end - start), 0.0f, 1.0f));
      MeshDrawRecord rec;
      rec.alpha = 255;
      gr_mesh_render(vector((i - 1) * 0.6f * d, 0.0f, d), identity_matrix, rec);
    }
    const ScreenImage img = gl_screen_shot(tmp / "screenshots", name.c_str(), shots_type);
    gr_flip();
    return img;
  };
  out.fogged = draw(true, "fog_" + tag, out.values);
  out.clear = draw(false, "no_fog_" + tag, nullptr);
  gr_fog_set(false, 0, 0, 0, -1.0f, -1.0f);
  gr_3d_set_far_plane(0.0f);
  gr_mesh_set_current(nullptr);
  vim_free(mesh);
  gr_close();
  gr_init(640, 480, GR_OPENGL, GR_WINDOWED, os_get_window(), false);
  ASSERT_EQ(out.fogged.w, 640);
  ASSERT_EQ(out.clear.w, 640);
}

// The middle of quad i: x = (i - 1) 0.6 across a half width of 320.
int quad_x(int i) { return 320 + static_cast<int>((i - 1) * 0.6f * 320.0f); }

// Draws the three quads under Direct3D's vertex fog and checks each quad's
// middle against the fog of its depth in the frame it is drawn in.
void check_fog_of_quads(const fs::path& tmp, int shots_type, bool fog_before_frame) {
  QuadShots shots;
  ASSERT_NO_FATAL_FAILURE(shoot_quads(tmp, shots_type, GR_DIRECT3D, fog_before_frame, shots));
  const ScreenImage& fogged = shots.fogged;
  const ScreenImage& clear = shots.clear;
  const float* values = shots.values;
  for (int i = 0; i < 3; i++) {
    // The middle of quad i: x = (i - 1) 0.6 across a half width of 320.
    const int x = quad_x(i), y = 240;
    const uint8_t* c = clear.at(x, y);
    const uint8_t* f = fogged.at(x, y);
    const float k = values[i] / 255.0f;
    const int want[3] = {static_cast<int>(c[0] * k + Fog_b * (1 - k)), static_cast<int>(c[1] * k + Fog_g * (1 - k)),
                         static_cast<int>(c[2] * k + Fog_r * (1 - k))};
    std::printf("depth %.0f: fog value %.0f, unfogged %d %d %d, fogged %d %d %d, wanted %d %d %d\n", Depths[i],
                values[i], c[2], c[1], c[0], f[2], f[1], f[0], want[2], want[1], want[0]);
    ASSERT_GT(c[0] + c[1] + c[2], 0) << "no quad at depth " << Depths[i];
    for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(f[ch], want[ch], 10) << "depth " << Depths[i] << " channel " << ch;
  }
  EXPECT_EQ(values[0], 255.0f);  // the near quad stands before the fog's start
  EXPECT_LT(values[1], 255.0f);  // the middle quad lies inside the fog's range
  EXPECT_GT(values[1], 0.0f);
}

TEST_F(D3dVertexFog, AMeshInsideTheFogsRangeTakesTheFogOfItsDepth) {
  check_fog_of_quads(Tmp, Shots_type, false);
}

// The fog's distances follow the frame's depth scale, as under OpenGL, whose
// fog the device works out from depths that do not depend on it.
TEST_F(D3dVertexFog, AFogSetBeforeAFrameOfAnotherFarPlaneFogsTheMeshesByTheirDepthInIt) {
  check_fog_of_quads(Tmp, Shots_type, true);
}

// The same meshes through the same call under OpenGL: the quad before the
// fog's start is untouched under both, and every quad inside the range is
// drawn toward the fog's colour under both, the farther the more. The share
// of its own colour a quad keeps is not the same number: OpenGL's device fog
// runs linearly over the depth buffer's values, vertex fog over view depth.
float kept_share(const uint8_t* fogged, const uint8_t* clear) {
  // The channel farthest from the fog's colour measures it best.
  const int fog[3] = {Fog_b, Fog_g, Fog_r};
  int ch = 0;
  for (int k = 1; k < 3; k++)
    if (std::abs(clear[k] - fog[k]) > std::abs(clear[ch] - fog[ch])) ch = k;
  return static_cast<float>(fogged[ch] - fog[ch]) / static_cast<float>(clear[ch] - fog[ch]);
}

TEST_F(D3dVertexFog, AMeshIsFoggedAsUnderOpenGl) {
  for (bool first : {false, true}) {
    SCOPED_TRACE(first ? "fog set before the frame" : "fog set in the frame");
    QuadShots shots[2];
    ASSERT_NO_FATAL_FAILURE(shoot_quads(Tmp, Shots_type, GR_DIRECT3D, first, shots[0]));
    ASSERT_NO_FATAL_FAILURE(shoot_quads(Tmp, Shots_type, GR_OPENGL, first, shots[1]));
    const int fog[3] = {Fog_b, Fog_g, Fog_r};
    for (int r = 0; r < 2; r++) {
      const char* name = r ? "OpenGL" : "Direct3D";
      float last = 1.0f;
      for (int i = 0; i < 3; i++) {
        const uint8_t* f = shots[r].fogged.at(quad_x(i), 240);
        const uint8_t* c = shots[r].clear.at(quad_x(i), 240);
        const float kept = kept_share(f, c);
        std::printf("%s, depth %.0f: unfogged %d %d %d, fogged %d %d %d, own colour kept %.2f\n", name, Depths[i], c[2],
                    c[1], c[0], f[2], f[1], f[0], kept);
        if (i == 0) {
          for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(f[ch], c[ch], 2) << name << ": the near quad is before the fog";
          continue;
        }
        // Toward the fog's colour on every channel, never past it.
        for (int ch = 0; ch < 3; ch++) {
          EXPECT_GE(f[ch], std::min<int>(c[ch], fog[ch]) - 3) << name << " depth " << Depths[i] << " channel " << ch;
          EXPECT_LE(f[ch], std::max<int>(c[ch], fog[ch]) + 3) << name << " depth " << Depths[i] << " channel " << ch;
        }
        EXPECT_LT(kept, 0.9f) << name << ": depth " << Depths[i] << " lies inside the fog's range";
        EXPECT_GT(kept, 0.0f) << name << ": depth " << Depths[i] << " lies before the fog's end";
        EXPECT_LT(kept, last - 0.05f) << name << ": depth " << Depths[i] << " is fogged more than the nearer quad";
        last = kept;
      }
    }
  }
}

}  // namespace
