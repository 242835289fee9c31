// What a player sees of the world's dressing on the demo levels, under
// Xvfb: the same view of both levels drawn by OpenGL, Direct3D and Glide
// agrees; snow falls and its flakes move; a hit's blood stays for its time
// and is gone after; a lamp's glow grows while the lamp is seen and shrinks
// when a screen comes between it and the camera; the selected hero stands
// in its ring; a hero's blob shadow darkens a soft spot of ground under him
// under every renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "Engine/Objects/living_entity.h"
#include "Engine/rendering/decal.h"
#include "Engine/rendering/lampglow.h"
#include "Engine/rendering/levelrender.h"
#include "Engine/rendering/levelvis.h"
#include "Engine/rendering/scene.h"
#include "Engine/rendering/snow.h"
#include "Engine/s3d/s3d.h"
#include "Orrimund/fs_paths.h"
#include "Orrimund/ground_marks.h"
#include "quarn/bmpman/bmpman.h"
#include "quarn/gr/gr.h"
#include "quarn/gr/gr3d.h"
#include "quarn/os/os.h"
#include "quarn/os/timer.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/gl_screen.h"
#include "tests/support/test_files.h"
#include "tools/writers/demo_level_layouts.h"

namespace fs = std::filesystem;

namespace {

fs::path Root;
int Shots_type = -1;
vector Cam_eye;
matrix Cam_orient;

bool camera(vector* eye, matrix* orient, float* fov) {
  *eye = Cam_eye;
  *orient = Cam_orient;
  *fov = 90.0f;
  return true;
}

void look(const vector& eye, const vector& target) {
  Cam_eye = eye;
  Cam_orient = matrix::from_forward(target - eye);
}

const char* Level_file = nullptr;

void load_level(const char* file, const char* name) {
  s3d_unload(&Level);
  ASSERT_EQ(s3d_load(file, &Level), 0) << file;
  s3d_preload_textures(&Level);
  ASSERT_EQ(vis_load(name), 0);
  level_render_setup(file);
  Level_file = file;
  fog_set_colour(0, 0, 0);
  Vis_previous_layer = -1;
  fog_apply_zone(0);
}

void use_renderer(int renderer) {
  levelrender_release_vertex_buffer();
  gr_close();
  gr_init(640, 480, renderer, renderer == GR_GLIDE ? GR_FULLSCREEN : GR_WINDOWED, os_get_window(), false);
  gr_fade_in(0);
  gr_set_aspect(1.0f);
  levelrender_create_vertex_buffer();
}

ScreenImage frame(const char* shot) {
  gr_reset_clip();
  gr_clear();
  scene_render();
  const ScreenImage img = gl_screen_shot(Root / "screenshots", shot, Shots_type);
  gr_flip();
  return img;
}

// Pixels that differ by more than `tolerance` in some channel.
int pixels_changed(const ScreenImage& a, const ScreenImage& b, int tolerance) {
  int n = 0;
  for (size_t i = 0; i + 2 < a.bgr.size() && i + 2 < b.bgr.size(); i += 3)
    for (int c = 0; c < 3; c++)
      if (std::abs(a.bgr[i + c] - b.bgr[i + c]) > tolerance) {
        n++;
        break;
      }
  return n;
}

// Share of 8 x 8 blocks whose mean colours lie within `tolerance` levels.
double blocks_alike(const ScreenImage& a, const ScreenImage& b, int tolerance) {
  if (a.w != b.w || a.h != b.h || a.w < 8) return 0.0;
  int alike = 0, all = 0;
  for (int by = 0; by + 8 <= a.h; by += 8)
    for (int bx = 0; bx + 8 <= a.w; bx += 8) {
      double sum[3] = {0, 0, 0};
      for (int y = by; y < by + 8; y++)
        for (int x = bx; x < bx + 8; x++)
          for (int c = 0; c < 3; c++) sum[c] += a.at(x, y)[c] - b.at(x, y)[c];
      bool ok = true;
      for (double d : sum) ok = ok && std::fabs(d / 64.0) <= tolerance;
      alike += ok;
      all++;
    }
  return static_cast<double>(alike) / all;
}

struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb patch(const ScreenImage& img, int cx, int cy, int half = 4) {
  Rgb m;
  int n = 0;
  for (int y = cy - half; y <= cy + half; y++)
    for (int x = cx - half; x <= cx + half; x++) {
      const uint8_t* p = img.at(x, y);
      m.b += p[0], m.g += p[1], m.r += p[2];
      n++;
    }
  m.r /= n, m.g /= n, m.b /= n;
  return m;
}

class LevelDressing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Root = test_scratch_root("level_dressing");
    ASSERT_TRUE(write_demo_world(Root)) << "make_demo failed";
    vfile_set_root(Root.c_str(), false);
    fs_register_path_types();
    Shots_type = vfile_add_path_type("screenshots", ".tga .jpg");
    ASSERT_NO_FATAL_FAILURE(gl_screen_open("Orrimund Level Dressing Test"));
    gr_set_aspect(1.0f);
    SceneServices s{};
    s.camera = camera;
    scene_set_services(s);
    Scene_options.level_detail = 0;
  }
  static void TearDownTestSuite() {
    level_render_reset();
    s3d_unload(&Level);
    gl_screen_close();
  }
  void SetUp() override {
    timer_game_clock = 1000;
    FrameTimer = 0.05f;
  }
};

// The same views through the three renderers: walls with lightmaps and
// ground with prelit colours come out alike.
TEST_F(LevelDressing, ThreeRenderersDrawTheLevelsAlike) {
  struct View {
    const char* file;
    const char* name;
    vector eye, target;
  } views[] = {{DEMO_LEVEL_INDOOR, "demo_indoor", vector(-2.0f, 2.0f, -3.0f), vector(-11.0f, 1.0f, 3.0f)},
               {DEMO_LEVEL_OUTDOOR, "demo_outdoor", vector(0.0f, 8.0f, -20.0f), vector(0.0f, 0.0f, 0.0f)}};
  for (const View& v : views) {
    ScreenImage img[3];
    const int renderers[3] = {GR_OPENGL, GR_DIRECT3D, GR_GLIDE};
    const char* names[3] = {"opengl", "direct3d", "glide"};
    for (int r = 0; r < 3; r++) {
      use_renderer(renderers[r]);
      ASSERT_NO_FATAL_FAILURE(load_level(v.file, v.name));
      // Fog on, but beginning past the level under every renderer: the
      // renderers' fog curves differ by their own rules (Glide's table runs
      // linear in distance from a quarter of the far distance, the others
      // linear in depth from half of it), for every mesh alike, and that is
      // no part of how the level paths draw.
      fog_set(500.0f, 600.0f);
      look(v.eye, v.target);
      const std::string shot = std::string(v.name) + "_" + names[r];
      img[r] = frame(shot.c_str());
      ASSERT_EQ(img[r].w, 640) << shot;
    }
    use_renderer(GR_OPENGL);
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : pairs) {
      int worst = 0;
      const double share = gl_screen_share_alike(img[p[0]], img[p[1]], 8, &worst);
      const double blocks = blocks_alike(img[p[0]], img[p[1]], 8);
      std::printf("%s %s-%s: %.4f of pixels and %.4f of 8x8 blocks within 8 levels, worst pixel %d\n", v.name,
                  names[p[0]], names[p[1]], share, blocks, worst);
      // The demo's art keeps levels every card's texture formats carry, so
      // what is left is edges: Glide's vertex snap and w-buffer, filtering
      // across a seam.
      EXPECT_GE(blocks, 0.99) << v.name << " " << names[p[0]] << "-" << names[p[1]];
      EXPECT_GE(share, 0.99) << v.name << " " << names[p[0]] << "-" << names[p[1]];
    }
    // Not an empty picture agreeing with an empty one.
    const Rgb middle = patch(img[0], 320, 300);
    EXPECT_GT(middle.r + middle.g + middle.b, 60.0) << v.name;
  }
  ASSERT_NO_FATAL_FAILURE(load_level(DEMO_LEVEL_OUTDOOR, "demo_outdoor"));
}

// Snow on the outdoor level: white flakes show against the dark sky and
// move from one frame to the next.
TEST_F(LevelDressing, SnowFlakesFallBetweenTwoFrames) {
  ASSERT_NO_FATAL_FAILURE(load_level(DEMO_LEVEL_OUTDOOR, "demo_outdoor"));
  fog_set(30.0f, 40.0f);
  look(vector(0.0f, 3.0f, -20.0f), vector(0.0f, 6.0f, 0.0f));
  const ScreenImage bare = frame("snow_off");
  snow_init();
  FrameTimer = 0.1f;
  for (int i = 0; i < 3; i++) frame("snow_settle");
  const ScreenImage a = frame("snow_a");
  const ScreenImage b = frame("snow_b");
  snow_disable();
  const ScreenImage gone = frame("snow_gone");
  // Bright flake pixels in the sky where the bare frame is dark.
  int flakes = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 640; x++) {
      const uint8_t* p = a.at(x, y);
      const uint8_t* q = bare.at(x, y);
      if (p[0] > 120 && p[1] > 120 && p[2] > 120 && q[0] + q[1] + q[2] < 150) flakes++;
    }
  EXPECT_GT(flakes, 20);
  EXPECT_GT(pixels_changed(a, b, 40), 20) << "the flakes moved";
  EXPECT_LT(pixels_changed(bare, gone, 40), 10) << "no snow once it stops";
}

// A hit's blood lies on the ground for its 2 seconds and is gone after.
TEST_F(LevelDressing, BloodFromAHitFadesAfterItsTime) {
  ASSERT_NO_FATAL_FAILURE(load_level(DEMO_LEVEL_OUTDOOR, "demo_outdoor"));
  fog_set(60.0f, 80.0f);
  const vector spot(-4.0f, 0.0f, -10.0f);
  look(spot + vector(0.0f, 6.0f, -0.01f), spot);
  const ScreenImage before = frame("blood_before");
  const int blood = bm_load("BloodSplot-small02.tga");
  ASSERT_GE(blood, 0);
  decal_add(blood, spot, vector(1.5f, 0.0f, 0.0f), vector(0.0f, 0.0f, 1.5f), 2000, false, 0, 0.25f);
  timer_game_clock = 1100;
  const ScreenImage on = frame("blood_on");
  timer_game_clock = 3200;
  const ScreenImage after = frame("blood_after");
  const Rgb g = patch(before, 320, 240), b = patch(on, 320, 240), a = patch(after, 320, 240);
  EXPECT_GT(b.r, b.g + 40.0) << b.r << " " << b.g << " " << b.b;
  EXPECT_LT(std::fabs(a.g - g.g) + std::fabs(a.r - g.r), 6.0) << "the ground again";
  EXPECT_EQ(decal_used_count(), 0);
}

// The lamp in room A glows once seen; a small screen put before it hides
// its centre from the camera and the glow shrinks away.
TEST_F(LevelDressing, LampGlowShrinksBehindAScreen) {
  ASSERT_NO_FATAL_FAILURE(load_level(DEMO_LEVEL_INDOOR, "demo_indoor"));
  fog_set(60.0f, 80.0f);
  const vector lamp(DEMO_LAMP[0], DEMO_LAMP[1], DEMO_LAMP[2]);
  look(lamp + vector(0.0f, 0.0f, -5.0f), lamp);
  vis_override_begin();
  vis_override_add("$visRoomA");
  FrameTimer = 0.1f;
  frame("lamp_dark");
  for (int i = 0; i < 3; i++) frame("lamp_grow");
  const ScreenImage lit = frame("lamp_lit");
  ASSERT_GE(lampglow_count(), 1);
  EXPECT_EQ(lampglow_get(0)->fade, 1.0f) << "the lamp is seen";
  vis_override_add("$visLampScreen");
  for (int i = 0; i < 4; i++) frame("lamp_shrink");
  const ScreenImage hidden = frame("lamp_hidden");
  EXPECT_EQ(lampglow_get(0)->fade, 0.0f) << "the screen hides it";
  vis_override_end();
  // Warm glow around the lamp (beside the screen, which covers its middle).
  const Rgb glow = patch(lit, 320 + 70, 240, 6), dim = patch(hidden, 320 + 70, 240, 6);
  EXPECT_GT(glow.r, dim.r + 30.0) << glow.r << " -> " << dim.r;
}

// The selected hero's ring lies on the ground round its feet.
TEST_F(LevelDressing, SelectedHeroStandsInItsRing) {
  ASSERT_NO_FATAL_FAILURE(load_level(DEMO_LEVEL_OUTDOOR, "demo_outdoor"));
  fog_set(60.0f, 80.0f);
  living_entity hero;
  hero.pos = vector(4.0f, 0.0f, -12.0f);
  look(hero.pos + vector(0.0f, 6.0f, -0.01f), hero.pos);
  const ScreenImage bare = frame("ring_none");
  selection_ring_add(&hero, 0.1f);
  const ScreenImage ring = frame("ring");
  EXPECT_GT(pixels_changed(bare, ring, 30), 400) << "a 3 x 3 ring seen from 6 above";
  EXPECT_EQ(decal_used_count(), 0) << "the ring lasts one frame";
}

// The demo's blob shadow as its file holds it: the alpha of the texel at
// (x, y), rows counted from the top. Read from the bytes of the file, an
// uncompressed 32-bit targa.
struct ShadowFile {
  int w = 0, h = 0;
  std::vector<uint8_t> bytes;
  size_t first = 0;
  bool top_first = false;
  int alpha(int x, int y) const {
    const int row = top_first ? y : h - 1 - y;
    return bytes[first + (static_cast<size_t>(row) * w + x) * 4 + 3];
  }
};
ShadowFile read_shadow_file(const fs::path& path) {
  ShadowFile f;
  std::ifstream in(path, std::ios::binary);
  f.bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (f.bytes.size() < 18 || f.bytes[2] != 2 || f.bytes[16] != 32) return f;
  f.w = f.bytes[12] | (f.bytes[13] << 8);
  f.h = f.bytes[14] | (f.bytes[15] << 8);
  f.first = 18 + f.bytes[0];
  f.top_first = (f.bytes[17] & 0x20) != 0;
  if (f.bytes.size() < f.first + static_cast<size_t>(f.w) * f.h * 4) f.w = f.h = 0;
  return f;
}

vector Hero_feet;
bool hero_shadow(int, ShadowCaster* out) {
  *out = ShadowCaster{0, false, Hero_feet, Hero_feet.y};
  return true;
}
void draw_nothing(int, int, int) {}
int one_hero(SceneCharacter* out, int capacity) {
  if (capacity < 1) return 0;
  out[0] = SceneCharacter{1, 7, Hero_feet, 0.5f, 255, -1, -1, true, draw_nothing, hero_shadow};
  return 1;
}
int no_characters(SceneCharacter*, int) { return 0; }

// A hero standing on the clearing, seen from 3 above, casts his blob shadow
// (his model is left out of the picture so that only the ground and the
// shadow show). The shadow's bitmap is black with an alpha, drawn blended
// over the ground: each pixel is the ground's times (1 - alpha / 255). At
// his feet that is the bitmap's middle alpha; halfway out it is lighter,
// and past the round blob, at the corners of the square it is drawn in, the
// ground is as it was. The same under each renderer.
TEST_F(LevelDressing, AHerosShadowDarkensASoftSpotOfGroundUnderHim) {
  const ShadowFile file = read_shadow_file(Root / "data/maps/levels/Shadow01.tga");
  ASSERT_EQ(file.w, 32) << "the demo's shadow is a 32-bit targa of 32 x 32";
  ASSERT_EQ(file.h, 32);
  const double middle_alpha =
      (file.alpha(15, 15) + file.alpha(16, 15) + file.alpha(15, 16) + file.alpha(16, 16)) / 4.0;
  EXPECT_GT(middle_alpha, 100.0) << "a shadow dark enough to see";
  EXPECT_EQ(file.alpha(0, 0), 0) << "nothing at the square's corners";
  Hero_feet = vector(-4.0f, 0.0f, -10.0f);
  const int renderers[3] = {GR_OPENGL, GR_DIRECT3D, GR_GLIDE};
  const char* names[3] = {"opengl", "direct3d", "glide"};
  for (int r = 0; r < 3; r++) {
    SCOPED_TRACE(names[r]);
    use_renderer(renderers[r]);
    ASSERT_NO_FATAL_FAILURE(load_level(DEMO_LEVEL_OUTDOOR, "demo_outdoor"));
    fog_set(60.0f, 80.0f);
    // Shadows reach as far as the hero's shadow bitmap does; the renderer
    // just opened loads it anew.
    shadows_load();
    look(Hero_feet + vector(0.0f, 3.0f, -0.01f), Hero_feet);
    SceneServices s{};
    s.camera = camera;
    s.characters = no_characters;
    scene_set_services(s);
    const ScreenImage bare = frame((std::string("shadow_none_") + names[r]).c_str());
    s.characters = one_hero;
    scene_set_services(s);
    const ScreenImage shaded = frame((std::string("shadow_") + names[r]).c_str());
    EXPECT_EQ(Scene_stats.shadows, 1);
    // Where the shadow's box lies on the screen: its middle and one corner.
    auto screen = [](const vector& world) {
      GrVertex v;
      gr_3d_rotate_point(v, world);
      gr_3d_project_point(v);
      return std::pair<int, int>(static_cast<int>(std::lround(v.sx)), static_cast<int>(std::lround(v.sy)));
    };
    const float half = std::tan(0.15f) * 2.0f;  // the cone's half width 2 below its point
    const auto [mx, my] = screen(Hero_feet);
    const auto [cx, cy] = screen(Hero_feet + vector(half * 0.92f, 0.0f, half * 0.92f));
    const auto [hx, hy] = screen(Hero_feet + vector(half * 0.5f, 0.0f, 0.0f));
    ASSERT_GT(std::abs(cx - mx), 8) << "the shadow covers enough pixels to measure";
    const Rgb g = patch(bare, mx, my, 1), m = patch(shaded, mx, my, 1);
    const double keep = 1.0 - middle_alpha / 255.0;
    // Direct3D and Glide cut the texels to 16 bits: 4 of alpha, a step of
    // 17 levels of 255.
    const double tolerance = renderers[r] == GR_OPENGL ? 6.0 : 12.0;
    EXPECT_NEAR(m.r, g.r * keep, tolerance) << g.r;
    EXPECT_NEAR(m.g, g.g * keep, tolerance) << g.g;
    EXPECT_NEAR(m.b, g.b * keep, tolerance) << g.b;
    const Rgb gh = patch(bare, hx, hy, 0), h = patch(shaded, hx, hy, 0);
    EXPECT_GT(h.g, m.g + 5.0) << "lighter halfway out";
    EXPECT_LT(h.g, gh.g - 5.0) << "but still shaded";
    const Rgb gc = patch(bare, cx, cy, 1), c = patch(shaded, cx, cy, 1);
    EXPECT_NEAR(c.r + c.g + c.b, gc.r + gc.g + gc.b, 9.0) << "no dark square round the blob";
  }
  use_renderer(GR_OPENGL);
  SceneServices s{};
  s.camera = camera;
  scene_set_services(s);
  ASSERT_NO_FATAL_FAILURE(load_level(DEMO_LEVEL_OUTDOOR, "demo_outdoor"));
  shadows_load();
}

// A screen-filling white wall at a depth, drawn as a character's model is:
// fogged as the screen's fog stands while it is drawn.
float Wall_depth = 30.0f;
void draw_wall(int, int, int) {
  GrVertex v[4];
  GrVertex* list[4];
  const float corners[4][2] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
  for (int i = 0; i < 4; i++) {
    v[i].sx = corners[i][0];
    v[i].sy = corners[i][1];
    v[i].ooz = 1.0f / (Wall_depth * gr_3d_zoom_scale(1.0f));
    list[i] = &v[i];
  }
  gr_set_color(255, 255, 255, 255);
  gr_set_bitmap(-1);
  gr_draw_polygon(4, list, Gr_preset[10]);  // untextured, depth tested, fogged
}
int one_wall(SceneCharacter* out, int capacity) {
  if (capacity < 1) return 0;
  out[0] = SceneCharacter{1, 7, Cam_eye + Cam_orient.forward * 2.0f, 0.5f, 255, -1, -1, true, draw_wall};
  return 1;
}

// A level whose table gives its characters a fog of their own draws them in
// it: a character 30 from the eye, within the level's fog (35 to 50) and
// beyond the characters' (6 to 20), is all in the fog's colour; with the
// characters' fog 20 to 60 it takes the fog by depth as the renderer mixes
// it, linear in 1 / depth from near to far; and a level without one leaves
// its characters in the level's fog.
TEST_F(LevelDressing, ALevelsCharacterFogFogsItsCharactersAlone) {
  use_renderer(GR_OPENGL);
  ASSERT_NO_FATAL_FAILURE(load_level(DEMO_LEVEL_OUTDOOR, "demo_outdoor"));
  Gr_level_fog_multiplier = 1.0f;
  fog_set_colour(200, 40, 60);
  fog_set(35.0f, 50.0f);
  look(vector(0.0f, 3.0f, -20.0f), vector(0.0f, 3.0f, 0.0f));
  SceneServices s{};
  s.camera = camera;
  s.characters = one_wall;
  scene_set_services(s);
  struct Case {
    bool given;
    float near_dist, far_dist;
  } cases[] = {{true, 6.0f, 20.0f}, {true, 20.0f, 60.0f}, {false, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    if (c.given) fog_set_character(c.near_dist, c.far_dist);
    else fog_reset_character();
    const ScreenImage img = frame(c.given ? "char_fog" : "char_fog_none");
    // The share of the fog's colour. The renderer starts a fog no later
    // than half its far distance: the level's 35 to 50 runs from 25.
    const double near_dist = c.given ? c.near_dist : std::min(35.0, 50.0 * 0.5);
    const double far_dist = c.given ? c.far_dist : 50.0;
    const double a = 1.0 / near_dist, b = 1.0 / (far_dist * 1.01), z = 1.0 / Wall_depth;
    const double fogged = std::clamp((a - z) / (a - b), 0.0, 1.0);
    const Rgb p = patch(img, 320, 240, 2);
    SCOPED_TRACE(std::to_string(c.near_dist) + " " + std::to_string(c.far_dist));
    EXPECT_NEAR(p.r, 255.0 * (1.0 - fogged) + 200.0 * fogged, 8.0);
    EXPECT_NEAR(p.g, 255.0 * (1.0 - fogged) + 40.0 * fogged, 8.0);
    EXPECT_NEAR(p.b, 255.0 * (1.0 - fogged) + 60.0 * fogged, 8.0);
  }
  fog_reset_character();
  fog_set_colour(0, 0, 0);
  s.characters = nullptr;
  scene_set_services(s);
}

}  // namespace
