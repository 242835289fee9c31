// The scene pass on a small level written by the level builder, with the
// recording renderer in place of a display: which instances the current
// layer selects, the see-through fade that the camera's list triggers (and
// that a "$seethru" group shares), the scene fade, and the level-of-detail
// and pair-range rules for characters.
#include "Engine/rendering/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Engine/ai/obstacles.h"
#include "Engine/rendering/decal.h"
#include "Engine/s3d/level_objects.h"
#include "quarn/gr/gr.h"
#include "quarn/gr/gr_recorder.h"
#include "quarn/os/timer.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/test_files.h"
#include "tools/writers/level_builder.h"

namespace {

std::vector<int> Wanted;
int see_through(int* out, int capacity) {
  int n = 0;
  for (int i : Wanted)
    if (n < capacity) out[n++] = i;
  return n;
}
bool camera(vector* eye, matrix* orient, float* fov) {
  *eye = vector(0, 2, -10);
  *orient = identity_matrix;
  *fov = 90.0f;
  return true;
}

// Writes the level `build` makes, loads it with its "$vis" text and sets
// the scene pass up on the recording renderer, the eye at (0, 2, -10)
// looking along +z.
class SceneLevel : public ::testing::Test {
 protected:
  void open(const char* name, void (*build)(LevelBuilder&), const std::string& vis) {
    dir_ = fresh_temp_dir("scene");
    vfile_set_root(dir_.c_str(), false);
    type_ = vfile_add_path_type("", ".s3d .tga .vis .tbl");
    LevelBuilder b;
    build(b);
    ASSERT_TRUE(b.write(name, type_));
    ASSERT_EQ(s3d_load(name, &Level), 0);
    vis_parse_text("scene.vis", vis.data(), static_cast<int>(vis.size()));
    gr_screen.renderer = GR_RECORDER;
    gr_screen.clip_width = 640;
    gr_screen.clip_height = 480;
    timer_game_clock = 5000;
    level_render_setup(name);
    SceneServices s{};
    s.camera = camera;
    scene_set_services(s);
    Vis_previous_layer = -1;
    scene_fade_in();
  }
  void TearDown() override {
    level_render_reset();
    s3d_unload(&Level);
    vfile_remove_path_type(type_);
    Vis_current_layer = -1;
  }
  std::string dir_;
  int type_ = -1;
};

void build_scene(LevelBuilder& b) {
  const int stone = b.texture("stone.tga");
  b.add_box("wall", vector(-2, 0, 0), vector(2, 3, 1), stone);        // 0
  b.add_box("wall_b", vector(3, 0, 0), vector(5, 3, 1), stone);       // 1
  b.add_box("pillar", vector(-6, 0, 4), vector(-5, 3, 5), stone, MI_GROUND);  // 2
  b.add_box("tower", vector(6, 0, 6), vector(8, 9, 8), stone);        // 3
  b.add_box("behind", vector(-1, 0, -20), vector(1, 2, -18), stone);  // 4: behind the eye
  b.add_vis_group("$seethru_walls", {0, 1});
  b.add_vis_group("$visTower", {3});
}

class SceneTest : public SceneLevel {
 protected:
  void SetUp() override {
    open("scene.s3d", build_scene, "$vis_set \"$layer1\" \"$visTower\"\n$vis_set \"$layer2\"\n$end\n");
    SceneServices s{};
    s.camera = camera;
    s.see_through = see_through;
    scene_set_services(s);
    Wanted.clear();
  }
  int alpha(int instance) { return static_cast<int>((scene_see_through(instance)->state >> 4) & 0xFF); }
  void frame_at(int ms) {
    timer_game_clock = 5000 + ms;
    scene_render();
  }
};

TEST_F(SceneTest, NothingIsDrawnBeforeALayerIsCurrent) {
  Vis_current_layer = -1;
  scene_render();
  EXPECT_EQ(Scene_stats.groups, 0);
  EXPECT_EQ(Scene_stats.meshes_opaque, 0);
}

TEST_F(SceneTest, TheLayerSelectsItsGroupsAndTheViewCullsTheRest) {
  fog_set(60.0f, 80.0f);
  fog_apply_zone(0);
  scene_render();
  EXPECT_EQ(Scene_stats.groups, 2);
  // $vis_base holds 0, 1, 2 and 4; 4 lies behind the eye; the tower's group
  // is in this layer.
  EXPECT_EQ(Scene_stats.meshes_opaque, 4);
  fog_apply_zone(1);
  scene_render();
  EXPECT_EQ(Scene_stats.groups, 1);
  EXPECT_EQ(Scene_stats.meshes_opaque, 3);
  // The pass leaves no marks on the instances for the next frame.
  for (int i = 0; i < Level.instance_count; i++)
    EXPECT_EQ(Level.instances[i].flags & (MI_VIS_SEEN | MI_VIS_MEMBER), 0u) << i;
  EXPECT_EQ(Vis_previous_layer, 1);
}

// The camera names the first wall: it and the wall sharing its "$seethru"
// group fade 255 to 128 over 270 ms, stay while wanted, and come back 1 s
// after they are no longer wanted.
TEST_F(SceneTest, SeeThroughFadeTriggeredByTheCameraAndSharedByItsGroup) {
  fog_apply_zone(0);
  frame_at(0);
  EXPECT_EQ(alpha(0), 255);
  Wanted = {0};
  frame_at(0);
  frame_at(135);
  EXPECT_EQ(alpha(0), 255 - 135 * 127 / 270);
  EXPECT_EQ(alpha(1), 255 - 135 * 127 / 270);
  EXPECT_EQ(alpha(2), 255);
  EXPECT_EQ(Scene_stats.meshes_translucent, 2);
  frame_at(270);
  EXPECT_EQ(alpha(0), 128);
  frame_at(2500);
  EXPECT_EQ(alpha(0), 128);
  Wanted.clear();
  frame_at(3000);
  EXPECT_EQ(alpha(0), 128);
  frame_at(3499);
  EXPECT_EQ(alpha(0), 128);
  frame_at(3501);  // 1 s after the last wanted frame
  frame_at(3636);
  EXPECT_EQ(alpha(0), 128 + 135 * 127 / 270);
  frame_at(3800);
  EXPECT_EQ(alpha(0), 255);
  EXPECT_EQ(alpha(1), 255);
  EXPECT_EQ(Scene_stats.meshes_translucent, 0);
}

struct Seen {
  int handle;
  bool tinted;
  float tint_g;
  int detail;
};
std::vector<Seen> Drawn;
void record_draw(int handle, int detail, int) {
  Drawn.push_back(Seen{handle, gr_screen.tint_on != 0, gr_screen.tint_g, detail});
}
bool cast_shadow(int handle, ShadowCaster* out) {
  *out = ShadowCaster{1, false, vector(static_cast<float>(handle), 3.0f, 0.0f), 0.0f};
  return true;
}
int characters(SceneCharacter* out, int capacity) {
  const SceneCharacter all[] = {
      {1, 7, vector(0, 1, 0), 1.0f, 255, -1, -1, true, record_draw, cast_shadow},  // the main character
      {2, 5, vector(-5, 1, 4), 1.0f, 255, 2, 0, false, record_draw, cast_shadow},  // on the pillar
      {3, 5, vector(7, 9, 7), 1.0f, 255, 3, 0, false, record_draw, cast_shadow},   // on the tower
      {4, 5, vector(1, 1, 2), 1.0f, 255, -1, 0, false, record_draw, cast_shadow},  // on nothing
      {5, 5, vector(0, 1, 70), 1.0f, 255, 2, -1, false, record_draw, cast_shadow}, // past the fog
  };
  int n = 0;
  for (const SceneCharacter& c : all)
    if (n < capacity) out[n++] = c;
  return n;
}

// The fog each character is drawn in: near and far.
std::vector<std::pair<float, float>> Fogged;
void record_fog(int, int, int) { Fogged.push_back({gr_screen.fog_near, gr_screen.fog_far}); }
int main_character(SceneCharacter* out, int capacity) {
  if (capacity < 1) return 0;
  out[0] = SceneCharacter{1, 7, vector(0, 1, 0), 1.0f, 255, -1, -1, true, record_fog, nullptr};
  return 1;
}

// A level that gives its characters a fog of their own draws them in it and
// the ground in its own; a level that gives none draws both in the ground's.
TEST_F(SceneTest, ALevelsCharacterFogIsTheFogItsCharactersAreDrawnIn) {
  SceneServices s{};
  s.camera = camera;
  s.characters = main_character;
  scene_set_services(s);
  fog_set(60.0f, 80.0f);
  fog_apply_zone(0);
  Fogged.clear();
  scene_render();
  ASSERT_EQ(Fogged.size(), 1u);
  const float near_d = Fogged[0].first, far_d = Fogged[0].second;
  EXPECT_GT(far_d, 0.0f);
  fog_set_character(10.0f, 20.0f);
  scene_render();
  ASSERT_EQ(Fogged.size(), 2u);
  EXPECT_FLOAT_EQ(Fogged[1].first, 10.0f);
  EXPECT_FLOAT_EQ(Fogged[1].second, 20.0f);
  EXPECT_FLOAT_EQ(gr_screen.fog_far, far_d) << "the ground's fog again after the characters";
  fog_reset_character();
  scene_render();
  ASSERT_EQ(Fogged.size(), 3u);
  EXPECT_FLOAT_EQ(Fogged[2].first, near_d);
  EXPECT_FLOAT_EQ(Fogged[2].second, far_d);
}

// Characters are drawn when they stand on a mesh the layer shows (or are the
// main character), with the tinted one under the tint, and each drawn one
// adds its blob shadow.
TEST_F(SceneTest, CharactersFollowTheirGroundWithTintAndShadows) {
  SceneServices s{};
  s.camera = camera;
  s.characters = characters;
  scene_set_services(s);
  scene_set_tint(2, 1.0f, 0.5f, 0.0f);
  creature_shadows_clear();
  fog_apply_zone(1);  // the tower's group is not shown
  Drawn.clear();
  scene_render();
  ASSERT_EQ(Drawn.size(), 2u);
  EXPECT_EQ(Drawn[0].handle, 1);
  EXPECT_FALSE(Drawn[0].tinted);
  EXPECT_EQ(Drawn[1].handle, 2);
  EXPECT_TRUE(Drawn[1].tinted);
  EXPECT_FLOAT_EQ(Drawn[1].tint_g, 0.5f);
  EXPECT_EQ(gr_screen.tint_on, 0);
  EXPECT_EQ(Scene_stats.characters, 2);
  EXPECT_EQ(Scene_stats.shadows, 2);
  EXPECT_EQ(creature_shadow_count(), 2);
  // With the tower's group shown its stander is drawn too.
  fog_apply_zone(0);
  Drawn.clear();
  scene_render();
  EXPECT_EQ(Drawn.size(), 3u);
  // The pair range leaves out what lies beyond its far distance.
  scene_set_pair_range(5.0f, 12.0f);
  Drawn.clear();
  scene_render();
  for (const Seen& d : Drawn) EXPECT_NE(d.handle, 3);
  scene_clear_pair_range();
  scene_set_tint(-1, 1, 1, 1);
  creature_shadows_clear();
}

std::vector<int> Drawn_things;
void draw_thing(int handle) { Drawn_things.push_back(handle); }
void draw_attached(int handle, int alpha) { Drawn_things.push_back(handle * 1000 + alpha); }
int objects(SceneObject* out, int capacity) {
  const SceneObject all[] = {
      {10, SCENE_ITEM, vector(-5, 1, 3), 0.3f, 2, draw_thing},     // on the pillar
      {11, SCENE_OBJECT, vector(1, 1, 2), 0.3f, -1, draw_thing},   // on nothing
      {12, SCENE_ITEM, vector(7, 1, 7), 0.3f, 3, draw_thing},      // on the hidden tower
      {13, SCENE_ITEM, vector(0, 1, 12), 0.3f, -1, draw_thing},    // 22 from the eye
      {14, SCENE_ITEM, vector(0, 1, -12), 0.3f, -1, draw_thing},   // behind the eye
  };
  int n = 0;
  for (const SceneObject& o : all)
    if (n < capacity) out[n++] = o;
  return n;
}
int attachments(int character, SceneAttachment* out, int capacity) {
  int n = 0;
  for (int k = 0; k < 2 && n < capacity; k++) out[n++] = SceneAttachment{character * 10 + k, vector(0, 1, 0), 0.5f, draw_attached};
  return n;
}
int near_and_far(SceneCharacter* out, int capacity) {
  if (capacity < 2) return 0;
  out[0] = SceneCharacter{1, 7, vector(0, 1, 0), 1.0f, 200, -1, -1, true, record_draw, nullptr};
  out[1] = SceneCharacter{2, 5, vector(0, 1, 25), 1.0f, 255, -1, -1, true, record_draw, nullptr};  // 35 away
  return 2;
}

// Items and objects within 20 of the eye, in view and on a shown mesh (or
// none) are drawn; a character within 30 brings its attached models, drawn
// with its own alpha.
TEST_F(SceneTest, ItemsObjectsAndAttachedModelsJoinTheOpaqueList) {
  SceneServices s{};
  s.camera = camera;
  s.objects = objects;
  s.attachments = attachments;
  s.characters = near_and_far;
  scene_set_services(s);
  fog_apply_zone(1);
  Drawn_things.clear();
  scene_render();
  std::vector<int> got = Drawn_things;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{10, 11, 10 * 1000 + 200, 11 * 1000 + 200}));
  EXPECT_EQ(Scene_stats.objects, 2);
  EXPECT_EQ(Scene_stats.attachments, 2);
  // In the cutscene state the ground rule is off: the tower's item shows.
  s.cutscene = [] { return true; };
  scene_set_services(s);
  Drawn_things.clear();
  scene_render();
  EXPECT_NE(std::find(Drawn_things.begin(), Drawn_things.end(), 12), Drawn_things.end());
}

// Effects show their "$vis" sets only while a group of that name is
// selected, and mark their parts again when the selection changes.
TEST_F(SceneTest, EffectsLearnTheSelectedGroupsAndWhenTheyChange) {
  fog_apply_zone(0);
  scene_render();
  scene_render();
  EXPECT_FALSE(scene_selection_changed());
  EXPECT_TRUE(scene_group_selected("$VISTOWER"));
  EXPECT_TRUE(scene_group_selected("$vis_base"));
  EXPECT_FALSE(scene_group_selected("$seethru_walls"));
  fog_apply_zone(1);
  scene_render();
  EXPECT_TRUE(scene_selection_changed());
  EXPECT_FALSE(scene_group_selected("$visTower"));
  scene_render();
  EXPECT_FALSE(scene_selection_changed());
  scene_request_reevaluation();
  scene_render();
  EXPECT_TRUE(scene_selection_changed());
}

TEST(SeeThroughStep,
 WantedAgainWhileFadingBackTurnsAroundWhereItIs) {
  SeeThroughRecord r{nullptr, 2u | (128u << 4), 1000};
  r.state |= SEE_THROUGH_WANTED;
  // 100 ms into fading back in (alpha 128 + 47): fading out again from the
  // same alpha, 170 ms from its end.
  EXPECT_EQ(see_through_step(r, 1100), 255 - 170 * 127 / 270);
  EXPECT_EQ(r.state & 3u, 3u);
  EXPECT_EQ(see_through_step(r, 1200), 128);
  EXPECT_EQ(r.state & 3u, 1u);
}

TEST_F(SceneTest, SceneFadeReachesZeroInAboutASecondAndCullsTheGround) {
  fog_apply_zone(0);
  FrameTimer = 1.0f / 30.0f;
  scene_fade_out();
  EXPECT_EQ(Scene_fade, 254);
  int frames = 0;
  while (Scene_fade > 0 && frames < 100) {
    scene_render();
    frames++;
  }
  EXPECT_GE(frames, 28);
  EXPECT_LE(frames, 36);
  EXPECT_TRUE(Cull_ground);
  // Faded out, only ground meshes (flag 0x40) stay, and only while
  // Cull_ground_too is off.
  EXPECT_EQ(Scene_stats.meshes_drawn, 0);
  Cull_ground_too = false;
  scene_render();
  EXPECT_EQ(Scene_stats.meshes_drawn, 1);
  Cull_ground_too = true;
  scene_fade_in();
  EXPECT_FALSE(Cull_ground);
  EXPECT_EQ(Scene_fade, 255);
}

// Slow frames pull the fog in by 0.02 a frame up to 0.8 of it, never nearer
// than 15; fast frames push it back out.
TEST_F(SceneTest, FrameRateFogFollowsTheFrameRate) {
  fog_apply_zone(0);
  fog_set(10.0f, 40.0f);
  Fog_framerate_on = true;
  Fog_framerate_factor = 0.0f;
  frametime_fps = 10.0f;
  scene_render();
  EXPECT_NEAR(Fog_framerate_factor, 0.02f, 1e-6);
  for (int i = 0; i < 60; i++) scene_render();
  EXPECT_FLOAT_EQ(Fog_framerate_factor, 0.8f);
  EXPECT_FLOAT_EQ(fog_get_far(), 15.0f);
  EXPECT_NEAR(fog_get_near(), 2.0f, 1e-5);
  frametime_fps = 20.0f;  // between the two marks: stays
  scene_render();
  EXPECT_FLOAT_EQ(Fog_framerate_factor, 0.8f);
  frametime_fps = 30.0f;
  scene_render();
  EXPECT_NEAR(Fog_framerate_factor, 0.78f, 1e-5);
  Fog_framerate_on = false;
  Fog_framerate_factor = 0.0f;
}

// A level's table gives its fog's colour and distances; the next level,
// whose table gives none, starts from the fog a fresh start gives it
// (black, near 35 and far 50), not from the level left.
TEST_F(SceneTest, TheNextLevelsFogIsItsOwn) {
  fog_set_colour(150, 160, 175);  // a grey level's "#Fog" section
  fog_set_level_defaults(28.0f, 45.0f);
  fog_set(28.0f, 45.0f);
  fog_apply_zone(0);
  scene_render();
  EXPECT_EQ(gr_screen.fog_color.red, 150);
  EXPECT_EQ(gr_screen.fog_color.blue, 175);

  level_render_setup("scene.s3d");  // the next level, whose table has no fog
  Vis_previous_layer = -1;
  fog_apply_zone(0);
  scene_render();
  EXPECT_EQ(gr_screen.fog_color.red, 0);
  EXPECT_EQ(gr_screen.fog_color.green, 0);
  EXPECT_EQ(gr_screen.fog_color.blue, 0);
  fog_reset_to_defaults();
  EXPECT_FLOAT_EQ(fog_get_near(), 35.0f);
  EXPECT_FLOAT_EQ(fog_get_far(), 50.0f);
  // A table that gives the level its own defaults is heard.
  fog_set_level_defaults(12.0f, 30.0f);
  fog_reset_to_defaults();
  EXPECT_FLOAT_EQ(fog_get_far(), 30.0f);
}

bool bones(int handle, const char* name, vector* out) {
  // Character 1 has a "BDBN-Head", character 2 only a "Head".
  if (handle == 1 && std::string(name) == "BDBN-Head") return *out = vector(0, 3, 0), true;
  if (handle == 2 && std::string(name) == "Head") return *out = vector(5, 2, 5), true;
  return false;
}

TEST(SceneMarker, HeadPointByBoneAndTheNamedCharactersRule) {
  SceneCharacter c{};
  c.pos = vector(1, 0, 1);
  c.height = 1.5f;
  c.bone = bones;
  c.handle = 1;
  EXPECT_FLOAT_EQ(scene_head_point(c).y, 3.0f);
  c.handle = 2;
  EXPECT_FLOAT_EQ(scene_head_point(c).y, 2.1f);
  c.handle = 3;
  EXPECT_FLOAT_EQ(scene_head_point(c).y, 1.5f);
  EXPECT_FLOAT_EQ(scene_head_point(c).x, 1.0f);

  SceneCharacter main{};
  main.pos = vector(0, 0, 0);
  SceneCharacter d{};
  d.name = "DIZAVADI";
  d.type = 4;
  struct Case {
    vector pos;
    uint32_t state;
    bool allowed;
  } cases[] = {
      {{10, 3, 10}, 2, true},    // near, bit 1 set
      {{10, 3, 10}, 0, false},   // bit 1 clear
      {{10, 5, 10}, 2, false},   // more than 4 above
      {{40, 0, 30}, 2, false},   // 50 away: squared 2500 is not below 2500
      {{35, 0, 35}, 2, true},
  };
  for (const Case& k : cases) {
    d.pos = k.pos;
    d.state = k.state;
    EXPECT_EQ(scene_head_marker_allowed(d, &main), k.allowed) << k.pos.x << " " << k.pos.y << " " << k.state;
  }
  EXPECT_FALSE(scene_head_marker_allowed(d, nullptr));
  d.type = 7;  // a hero of that name is not held to the rule
  d.state = 0;
  EXPECT_TRUE(scene_head_marker_allowed(d, &main));
  SceneCharacter other{};
  other.name = "Grub";
  EXPECT_TRUE(scene_head_marker_allowed(other, nullptr));
}

TEST(SceneDetail, CharacterLevelOfDetailByMode) {
  struct Case {
    int type;
    float dist;
    int mode, detail;
  } cases[] = {
      {7, 8.0f, 2, 0}, {7, 8.0f, 0, 2},  {7, 9.0f, 2, 2},   {7, 5.3f, 0, 0}, {7, 5.4f, 0, 2},
      {5, 26.9f, 2, 0}, {5, 27.0f, 2, 2}, {5, 100.0f, 1, 0}, {5, 6.0f, 0, 2}, {5, 20.0f, 3, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scene_character_detail(c.type, c.dist, c.mode), c.detail) << c.type << " " << c.dist << " " << c.mode;
}

TEST(SceneDetail, PairRangeFadesBetweenItsDistances) {
  scene_set_pair_range(10.0f, 20.0f);
  EXPECT_FLOAT_EQ(scene_pair_range_b(), 20.0f);
  EXPECT_EQ(scene_pair_range_alpha(255, 81.0f), 255);
  EXPECT_EQ(scene_pair_range_alpha(255, 250.0f), static_cast<int>(255.0f * (400.0f - 250.0f) / 300.0f));
  EXPECT_EQ(scene_pair_range_alpha(255, 401.0f), -1);
  scene_clear_pair_range();
  EXPECT_FLOAT_EQ(scene_pair_range_b(), 0.0f);
  EXPECT_EQ(scene_pair_range_alpha(200, 401.0f), 200);
}

}  // namespace

namespace {

// The cutscene's bars leave a centred picture twice as wide as high; the
// floating values show within 4 vertically and 50 across of the main
// character.
TEST(SceneOverlay, LetterboxBarsAndFloatingValueRange) {
  struct Bars {
    int w, h, bar;
  };
  for (const Bars& b : {Bars{640, 480, 80}, Bars{1024, 768, 128}, Bars{800, 600, 100}, Bars{1000, 400, 0}})
    EXPECT_EQ(scene_letterbox_bar(b.w, b.h), b.bar) << b.w << "x" << b.h;

  SceneCharacter main{};
  main.pos = vector(10, 1, 10);
  struct Case {
    vector at;
    bool shown;
  };
  for (const Case& c : {Case{vector(10, 5, 10), true}, Case{vector(10, 5.5f, 10), false},
                        Case{vector(10, -3, 10), true}, Case{vector(59.9f, 1, 10), true},
                        Case{vector(60, 1, 10), false}, Case{vector(45, 1, 45), true},
                        Case{vector(46, 1, 46), false}}) {
    SceneCharacter other{};
    other.pos = c.at;
    EXPECT_EQ(scene_plate_in_range(other, &main), c.shown) << c.at.x << " " << c.at.y << " " << c.at.z;
  }
  SceneCharacter lone{};
  EXPECT_FALSE(scene_plate_in_range(lone, nullptr));
}

// Counts the polygons drawn with one bitmap bound.
class PolygonsOf : public GrRecorder {
 public:
  explicit PolygonsOf(int bitmap) : bitmap_(bitmap) {}
  void polygon(int, GrVertex**, RenderStateWord) override {
    if (gr_screen.current_bitmap == bitmap_) count++;
  }
  int count = 0;

 private:
  int bitmap_;
};

void build_fields(LevelBuilder& b) {
  const int grass = b.texture("grass.tga");
  b.add_floor("field", -30, -12, 30, 60, 0.0f, grass, MI_GROUND | MI_DECALS);  // middle 34 ahead
  b.add_floor("far_field", -5, 40, 5, 50, 0.0f, grass, MI_GROUND | MI_DECALS);  // 50 to 60 ahead
}

// One wide field of ground whose middle lies far ahead of the eye: a mark
// at the eye's feet is drawn on it, though the field's middle is well past
// the near distance; a field wholly past it takes none.
TEST_F(SceneLevel, AMarkNearTheEyeShowsOnGroundWhoseMiddleIsFarOff) {
  open("field.s3d", build_fields, "$vis_set \"$layer1\"\n$end\n");
  fog_apply_zone(0);
  constexpr int kRing = 9001, kFar = 9002;
  PolygonsOf ring(kRing), far(kFar);
  gr_set_recorder(&ring);
  decal_add_rotated(kRing, vector(0, 0, -4), 0.0f, 1.5f, 1.5f);
  scene_render();
  EXPECT_GT(ring.count, 0);
  gr_set_recorder(&far);
  decal_add_rotated(kFar, vector(0, 0, 45), 0.0f, 1.5f, 1.5f);
  scene_render();
  EXPECT_EQ(far.count, 0);
  gr_set_recorder(nullptr);
}

// A flat field of 4 x 4 cells of 1 over [-2, 2] at height 0, a plate
// [0, 1] x [0, 1] from -0.4 up to -0.3 beneath it (its own group, which the
// first layer shows and the second not), and a box far aside.
void build_shadow_ground(LevelBuilder& b) {
  const int stone = b.texture("stone.tga");
  b.add_terrain("field", -2, -2, 4, 1.0f, -1.0f, [](float, float) { return 0.0f; }, stone, MI_GROUND);  // 0
  b.add_box("plate", vector(0, -0.4f, 0), vector(1, -0.3f, 1), stone);                                 // 1
  b.add_box("aside", vector(6, 0, 6), vector(8, 2, 8), stone);                                         // 2
  b.add_vis_group("$visPlate", {1});
}
bool shadow_at_cell_middle(int, ShadowCaster* out) {
  *out = ShadowCaster{1, false, vector(0.5f, 1.0f, 0.5f), 0.0f};
  return true;
}
int hero_on_field(SceneCharacter* out, int capacity) {
  if (capacity < 1) return 0;
  out[0] = SceneCharacter{1, 7, vector(0.5f, 0, 0.5f), 0.5f, 255, 0, -1, true, record_draw, shadow_at_cell_middle};
  return 1;
}
// The clipped polygons the debug drawing hands out, by the height they lie at.
std::map<int, float> Area_at_cm;
int Polygons_off_level = 0;
void sum_area(const vector* p, int n) {
  float twice = 0.0f;
  for (int i = 0; i < n; i++) {
    twice += p[i].x * p[(i + 1) % n].z - p[(i + 1) % n].x * p[i].z;
    if (std::fabs(p[i].y - p[0].y) > 1e-4f) Polygons_off_level++;
  }
  Area_at_cm[static_cast<int>(std::lround(p[0].y * 100.0f))] += std::fabs(twice) / 2.0f;
}

// A hero's shadow is a pyramid straight down from 2 above his feet with
// half angle 0.15, cut at 1 and 5: at a depth d below the apex it covers a
// square of side 2 d tan 0.15 about the point under him. The scene pass
// records, of the meshes it draws, those the pyramid meets and marks their
// faces it touches: of the field only the two triangles of the cell he
// stands in (the square, 0.60 wide at the ground, lies inside that cell),
// and the plate under it while its group is shown; never the box aside.
// Clipped to the pyramid, the marked faces cover the square at each height
// they lie at: the field's top at depth 2, the plate's top at 2.3 and its
// underside at 2.4.
TEST_F(SceneLevel, AShadowsVolumeTakesTheFacesOfTheDrawnGroundItMeets) {
  open("shadow.s3d", build_shadow_ground, "$vis_set \"$layer1\" \"$visPlate\"\n$vis_set \"$layer2\"\n$end\n");
  SceneServices s{};
  s.camera = camera;
  s.characters = hero_on_field;
  scene_set_services(s);
  const float t = std::tan(0.15f);
  const auto square = [&](float depth) { return (2.0f * depth * t) * (2.0f * depth * t); };
  struct Case {
    int layer;
    std::vector<LevelMeshInstance*> recorded;
    std::map<int, float> areas;  // by height in cm
  };
  const Case cases[] = {
      {0, {&Level.instances[0], &Level.instances[1]}, {{0, square(2.0f)}, {-30, square(2.3f)}, {-40, square(2.4f)}}},
      {1, {&Level.instances[0]}, {{0, square(2.0f)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer == 0 ? "the plate shown" : "the plate's group hidden");
    fog_apply_zone(c.layer);
    obstacles_frame_reset();
    scene_render();
    ASSERT_EQ(Num_obstacles, 1) << "the hero's shadow";
    const Obstacle& o = Obstacles[0];
    std::vector<LevelMeshInstance*> recorded(o.instances, o.instances + o.instance_count());
    std::sort(recorded.begin(), recorded.end());
    std::vector<LevelMeshInstance*> want = c.recorded;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(recorded, want);
    // The field's marked faces: exactly those with every corner on the top
    // of the cell [0, 1] x [0, 1].
    const int field_slot = o.instances[0] == &Level.instances[0] ? 0 : 1;
    const LevelMeshInstance& field = Level.instances[0];
    int in_cell = 0;
    for (int f = 0; f < field.mesh->face_count; f++) {
      bool cell = true;
      for (int k = 0; k < 3; k++) {
        const vector l = field.mesh->positions[field.mesh->faces[f].v[k]];
        vector w;
        l.unrotated(w, field.orient);
        w += field.pos;
        cell = cell && std::fabs(w.y) < 1e-5f && w.x > -1e-5f && w.x < 1 + 1e-5f && w.z > -1e-5f && w.z < 1 + 1e-5f;
      }
      in_cell += cell;
      EXPECT_EQ(obstacle_face_marked(0, field_slot, f), cell) << "face " << f;
    }
    EXPECT_EQ(in_cell, 2);
    Area_at_cm.clear();
    Polygons_off_level = 0;
    obstacles_debug_draw(sum_area);
    EXPECT_EQ(Polygons_off_level, 0) << "a clipped piece of level ground not level";
    ASSERT_EQ(Area_at_cm.size(), c.areas.size());
    for (const auto& [cm, area] : c.areas) EXPECT_NEAR(Area_at_cm[cm], area, 1e-4f) << "at height " << cm << " cm";
  }
  obstacles_frame_reset();
  creature_shadows_clear();
}

}  // namespace
