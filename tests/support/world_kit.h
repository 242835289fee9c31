#pragma once
// The headless world test kit: everything living entities and the game
// logic above them need, without files, a window or a sound device.
//
//   WorldKit kit;                       // tables loaded, hooks installed, seed 1
//   int grub = kit.type("Rat");         // a character type by name
//   living_entity* e = kit.spawn(grub, {0, 0, 0});
//   kit.run(1.0f);                      // one second of object frames at 30 Hz
//
// What it fakes, and how a test steers it:
// - Character models (FakeModel): every move of a type gets an animation
//   slot at creation; an animation lasts 1 s unless set_anim() says
//   otherwise, walks ("walk", "norm_walk") move at 1.5 units/s, runs at
//   4.0, others stand. Triggers of kinds left-foot/right-foot fire as events
//   when a playing animation passes their time. Bones "BDBN-Foot-L",
//   "BDBN-Foot-R", "BDBN-Head" (above) and "BDBN-Snout" (1.2 ahead, for
//   long creatures) exist at fixed places, and after them the hand tags
//   "$weapon" (-0.3, 1.0, 0.2) and "$shield" (0.3, 1.1, 0.1); tint, alpha, skin, layer
//   textures and the skin glow are recorded. add_tag gives a type named tag bones of its own
//   (position and direction), numbered after those (the riders' "$sit");
//   a tag's orientation has its direction as the forward axis (the bosses'
//   "$offense01".. cones).
// - A flat level: floor at height 0 (mesh 0, layer 0, surface 0) with
//   optional ramps (add_ramp, each a mesh of its own, in the layer given
//   or 0; a raised balcony is a flat ramp) and circular obstacles
//   (add_obstacle) that block lines of sight and moves; party start
//   points; level index and town flag.
//   use_graph loads a pathfinding graph built from a level description
//   (tools/writers/pfg_writer.h): path planning, the AI's line tests and
//   moves against walls then use it, as on a loaded level; use_open_floor
//   is such a graph of an empty square.
//   add_arena rings the origin with posts; spawn_horse adds a war horse
//   (type id 85) for riders.
//   add_navpoint names a point with its heading and layer, as a level's
//   scripts do (the world's navpoint lookup answers from them).
// - Moves: add_move_tag puts a tag of a kind (1, 7 the blow, 8, 10 the
//   draw, 11 ...) at a time into a type's named move, as a character table
//   does; move_frame is the frame (30 a second) the entity's current move
//   has reached.
// - Bosses: set_level hands the boss layer the level's name (reset to ""
//   with the kit); serve_boss_table serves a boss table's text as a file of
//   the boss tables' folder (a temporary root of the kit's own); every spell
//   a boss casts or lands (boss_cast_spell, boss_spell_hit) is recorded in
//   `spells` (caster, spell, target or point); queued() lists an entity's
//   queued AI actions with their priorities.
// - What bosses show (BossSceneHooks): the level's light scale
//   (`light_scale`, 1.0 until set, every value in `light_scales`), the
//   scene's tinted entity (`tint_handle`, -1 none, and its factors
//   `tint`), glow bitmaps loaded (`glow_loads`, answered 1, 2, ...) and
//   released (`glow_releases`), glows laid on skins (`skin_glows`) and the
//   entity the camera follows (`camera_target`, -1 none).
// - Tables read from files: serve_table writes a table's text under a
//   scratch installation root of the kit's own, in data/tables, and
//   serve_boss_table in data/tables/boss, the boss tables' own folder; both
//   path types are registered there, so readers that open a file by name
//   find it; the root goes with the kit.
// - Effects and sounds: every attach, placement and play is recorded with a
//   handle; effects stay alive until kill() or end_effect().
// - The AI: the built-in bookkeeping of ai_component.cpp plus a count of
//   each order (ai_calls).
// - A seeded random source (seed()) and a controllable game clock (advance,
//   run): timer_game_clock, frame_clock and FrameTimer move together.
//
// - Combat, death and loot: HUD lines, voices and hit sounds are recorded
//   (hud, voices, hit_sounds); `party` lists the in-party members the death
//   code shares experience among (the first is the selected hero when
//   `selected` is unset); named integers of the saved game live in
//   named_ints; party_active answers party_count_active.
//
// - Game effect instances (FakeFxInstance): each runs fx_length[name]
//   seconds (1 s unless set) at 30 frames a second; delivered spell hits are
//   recorded in fx_hits as "spell target-handle".
//
// Later game logic extends the kit rather than writing a second one: add a
// fake here, install it in the constructor, and document it above.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/boss_hooks.h"
#include "tools/writers/table_writers.h"

struct PfgLevel;

struct FakeAnim {
  std::string name;
  float length = 1.0f;
  float root_speed = 0.0f;
  struct Event {
    std::string name;
    float time;
  };
  std::vector<Event> events;
};

// The shared part of a type's fake model (one per type, like a base
// character).
struct FakeBase {
  std::string type_name;
  std::vector<FakeAnim> anims;
  int releases = 0;
  // Named tag bones of the type (add_tag), numbered after the fixed ones.
  struct Tag {
    std::string name;
    vector pos, dir;
  };
  std::vector<Tag> tags;
};

class FakeModel : public EntityModel {
 public:
  explicit FakeModel(FakeBase* base);
  const void* shared() const override { return base_; }
  void release_shared() override { base_->releases++; }
  void get_bounds(vector* centre, float* radius) const override;
  void reset_anims() override;
  void start_anim(int anim, float weight, float rate, bool make_current) override;
  void set_anim_weight(int anim, float weight) override;
  float anim_weight(int anim) const override;
  float anim_length(int anim) const override;
  float anim_root_speed(int anim) const override;
  int load_anim_file(const char* file_name) override;
  void set_time(float seconds) override;
  void process(float seconds) override;
  vector motion_step(float seconds) const override;
  float motion_speed() const override;
  bool event_fired(const char* name) override;
  int find_bone(const char* name) const override;
  vector bone_position(int bone) const override;
  matrix bone_orientation(int bone) const override;
  int bone_count() const override;
  void set_tint(uint8_t r, uint8_t g, uint8_t b) override { tint[0] = r, tint[1] = g, tint[2] = b; }
  void reset_tint() override { tint[0] = tint[1] = tint[2] = 255; }
  uint8_t alpha() const override { return alpha_; }
  void set_alpha(uint8_t a) override { alpha_ = a; }
  void set_skin(int variant) override { skin_ = variant; }
  int skin() const override { return skin_; }
  void set_layer_texture(int layer, const char* file_name) override { layer_textures[layer] = file_name; }
  void set_skin_glow(int bitmap, float strength) override { glow_bitmap = bitmap, glow_strength = strength; }

  FakeBase* base_;
  std::vector<float> weights, times;
  int current = -1;
  float last_rate = 1.0f;  // the playing rate of the last animation started
  float processed = 0.0f;  // seconds of animation run in total
  std::vector<std::string> fired;
  uint8_t tint[3] = {255, 255, 255};
  uint8_t alpha_ = 255;
  int skin_ = 0;
  std::map<int, std::string> layer_textures;
  int glow_bitmap = -1;
  float glow_strength = 0.0f;
};

struct FakeEffect {
  int handle;
  std::string name;
  int entity;  // handle, -1 placed in the world
  vector pos;
  bool alive = true;
};

struct FakeSound {
  int sound;
  vector pos;
  float rate = 1.0f;
  int channel;
};

struct FakeFxInstance {
  std::string name;
  float time = 0.0f;
  bool visible = true;
  bool released = false;
};

struct FakeRamp {
  float x0, z0, x1, z1;  // the area, rising along x from h0 to h1
  float h0, h1;
  int mesh;
  int layer = 0;
};
struct FakeObstacle {
  float x, z, r;
};
// An area with no floor at all (water, a chasm): floor rays find nothing
// there and nobody may stand in it.
struct FakePit {
  float x0, z0, x1, z1;
  bool holds(float x, float z) const { return x >= x0 && x <= x1 && z >= z0 && z <= z1; }
};

class WorldKit {
 public:
  // Loads the demo spells, materials, items and experience, the four heroes
  // and the demo's complete creatures ("Rat", "Golem", ...), installs every
  // fake, seeds the random source with 1 and starts the clocks at 1000 ms.
  WorldKit();
  ~WorldKit();
  WorldKit(const WorldKit&) = delete;
  WorldKit& operator=(const WorldKit&) = delete;

  // A type by name (the test fails on an unknown one).
  int type(const char* name) const;
  // Adds a type from a table record; its index.
  int add_type(const CharacterRecord& record);
  // Sets an animation of a type by its move's name (action or file).
  void set_anim(int type, const char* name, float length, float root_speed);
  void add_event(int type, const char* name, const char* event, float time);
  // An animation file a model can read on its own (a cutscene folder's
  // .mvf), of a length in seconds; the models count the files they read.
  void add_anim_file(const char* file_name, float length) { anim_files[file_name] = length; }
  std::map<std::string, float> anim_files;
  int anim_file_reads = 0;
  // A named tag bone of a type ("$sit" on a horse's back) at a position in
  // the model's frame, facing a direction; its models find it by name.
  void add_tag(int type, const char* name, const vector& pos, const vector& dir = vector(0, 0, 1));

  living_entity* spawn(int type, const vector& pos, int object_type = OBJ_CREATURE, int level = 1,
                       bool no_placement = false);
  FakeModel* model(living_entity* e) const { return static_cast<FakeModel*>(e->instance); }
  FakeBase* base(int type);

  void seed(int s);
  // Moves the game clock, the frame clock and the frame time by dt seconds.
  void advance(float dt);
  // Runs object frames of dt (default 1/30 s) for a time: each advances the
  // clocks, then moves every live entity, plays footsteps and steps the dead.
  void run(float seconds, float dt = 1.0f / 30.0f);
  void frame(float dt = 1.0f / 30.0f);

  // The flat level.
  int add_ramp(float x0, float z0, float x1, float z1, float h0, float h1, int layer = 0);
  void add_obstacle(float x, float z, float r) { obstacles.push_back({x, z, r}); }
  void add_pit(float x0, float z0, float x1, float z1) { pits.push_back({x0, z0, x1, z1}); }
  bool in_pit(float x, float z) const;
  // The world's step query: a step from `start` meets the floor where it
  // passes from above the floor to below it (the first such point along
  // it, to 1/64 of the step), or an obstacle's side; the nearest of the two,
  // with the fraction of the step there. Pits have no floor to meet.
  bool step_hit(const vector& start, const vector& step, float radius, vector* hit, float* fraction) const;
  // A round arena of the given radius about the origin: a ring of posts
  // close enough that nothing walks out between them.
  void add_arena(float radius);
  // The pathfinding graph of the level (freed with the kit).
  void use_graph(const PfgLevel& level);
  // An open square floor from -half to half on both axes, planned for every
  // size of walker: room for rides and runs with nothing in the way.
  void use_open_floor(float half);
  // A war horse (character type id 85), the mount riders take.
  living_entity* spawn_horse(const vector& pos);
  void set_surface(int mesh, int surface) { surfaces[mesh] = surface; }
  void set_party_start(int slot, const vector& p, float heading, int layer = 0);
  float floor_at(float x, float z, int* mesh) const;

  // A table the game reads by name from data/tables, served from text.
  void serve_table(const std::string& name, const std::string& text);
  // Moves and their tags.
  void add_move_tag(int type, const char* move, int kind, float time);
  int move_frame(const living_entity* e) const;
  // Navpoints, the level's name for the bosses, boss tables.
  void add_navpoint(const char* name, const vector& pos, float heading = 0.0f, int layer = 0);
  void set_level(const char* name);
  void serve_boss_table(const char* name, const std::string& text);
  // An entity's queued AI actions, in queue order.
  struct Queued {
    int type, priority, target, arg;
    vector point;
    float fvalue;
  };
  std::vector<Queued> queued(const living_entity* e) const;

  void end_effect(int handle);
  int effects_named(const std::string& name) const;

  std::vector<FakeRamp> ramps;
  std::vector<FakeObstacle> obstacles;
  std::vector<FakePit> pits;
  std::map<int, int> surfaces;
  struct Start {
    bool set = false;
    vector pos;
    float heading;
    int layer;
  } starts[4];
  int level_index = 1;
  bool town = false;
  std::vector<FakeEffect> effects;
  std::vector<FakeSound> sounds;
  std::map<std::string, int> ai_calls;
  std::map<int, FakeBase> bases;
  std::vector<std::string> output;  // console output lines
  std::vector<std::string> hud;
  std::vector<std::pair<int, int>> voices;  // entity handle, action
  int hit_sounds = 0;
  std::vector<living_entity*> party;
  living_entity* selected = nullptr;
  std::map<std::string, int> named_ints;
  int party_active = 0;
  int gold_added = 0;
  std::vector<FakeFxInstance> fx_instances;
  std::map<std::string, float> fx_length;
  std::vector<std::string> fx_hits;
  std::vector<BossSpellUse> spells;
  float light_scale = 1.0f;
  std::vector<float> light_scales;
  int tint_handle = -1;
  float tint[3] = {1.0f, 1.0f, 1.0f};
  std::vector<std::string> glow_loads;
  std::vector<int> glow_releases;
  struct SkinGlow {
    int entity, bitmap;
    float strength;
  };
  std::vector<SkinGlow> skin_glows;
  int camera_target = -1;
  struct Navpoint {
    vector pos;
    float heading;
    int layer;
  };
  std::map<std::string, Navpoint> navpoints;  // by lower-case name
  float fx_seconds(const std::string& name) const {
    auto it = fx_length.find(name);
    return it == fx_length.end() ? 1.0f : it->second;
  }

 private:
  double elapsed_ = 0.0;
  bool graph_loaded_ = false;
  void table_root();
  std::string table_root_;  // the scratch root of the served tables, empty: none
  // The path types in force before the kit registered its own.
  int saved_tables_type_ = -1, saved_boss_type_ = -1;
};

// A move of a test's own table: its list, its animation (also its action)
// and its variation by name.
MoveRecord kit_move(const char* list, const char* anim, const char* variation);

// A thrown hero's flight as the bosses' throws make it, integrated frame by
// frame in the test: the horizontal velocity times (1 - 0.75 dt), the
// vertical less the fall times dt, the fall growing by 9.8 dt, down to the
// floor at 0, or back to the last point before a pit from z onward. The
// landing point, and in `frames` the frame it comes.
struct KitFlight {
  vector pos, v;
  float fall = 0.0f;
};
vector kit_fly_to_landing(KitFlight f, float dt, float pit_from_z, int* frames);

// Whether `seeker`, looking round for a foe, would choose `candidate` as
// it stands now (its sight, its hearing behind, the candidate's stealth).
bool kit_notices(living_entity* seeker, living_entity* candidate);

// A fixture owning a kit, for tests that need nothing more.
class WorldTest : public ::testing::Test {
 protected:
  WorldKit kit;
};
