#include "tools/writers/effect_demo.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "quarn/geom/effect_emitter.h"
#include "quarn/geom/mesh_effect.h"
#include "quarn/geom/vif_emitter.h"

namespace {
int16_t fx(float v) { return static_cast<int16_t>(v * 4096.0f); }  // 4.12
int16_t rate(float items_per_frame) { return static_cast<int16_t>(items_per_frame * 4096.0f / 320.0f); }

EffectEmitterSpec base_emitter(const std::string& name, float speed, float cone, float size) {
  EffectEmitterSpec e;
  e.name = name;
  for (auto& t : e.position) t = effect_track_constant(0);
  e.rotation[3] = effect_track_constant(16382);
  e.scalar[2] = effect_track_constant(fx(size));
  e.scalar[3] = effect_track_constant(fx(speed));
  e.scalar[4] = effect_track_constant(fx(cone));
  return e;
}

// Emitter k of `points` spaced round a ground circle of the radius, named
// after its number.
EffectEmitterSpec ring_emitter(const std::string& name, int k, int points, float radius, float speed, float cone,
                               float size) {
  const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(points);
  EffectEmitterSpec e = base_emitter(name + std::to_string(k), speed, cone, size);
  // 8.8 units, even.
  e.position[0] = effect_track_constant(static_cast<int16_t>(static_cast<int>(radius * std::cos(a) * 256.0f) & ~1));
  e.position[2] = effect_track_constant(static_cast<int16_t>(static_cast<int>(radius * std::sin(a) * 256.0f) & ~1));
  return e;
}

EffectDefSpec sparks() {
  EffectDefSpec d;
  d.name = "spark-burst";
  d.length = 30;
  EffectEmitterSpec e = base_emitter("sparks", 3.0f, 0.5f, 0.12f);
  e.flags = 1 | EMITTER_GRAVITY | EMITTER_WHITE;  // a base speed with a variation
  e.item_count = 120;
  e.lifetime_ticks = 3840;  // 0.8 s
  e.lifetime_variation = 0.25f;
  e.stretch = 512;
  e.fade_out_start = 160;
  e.rate = effect_track_frames({rate(40), rate(40), rate(20), 0});
  d.emitters = {e};
  return d;
}

EffectDefSpec beam() {
  EffectDefSpec d;
  d.name = "beam-streak";
  d.length = 30;
  // Items are thrown back along the path as fast as the emitter moves, so
  // they hang in the air behind it as a trail.
  EffectEmitterSpec e = base_emitter("streak", 2.34f, 0.0f, 0.2f);
  e.flags = EMITTER_ORIENTED;
  e.rotation[2] = effect_track_constant(-11585);
  e.rotation[3] = effect_track_constant(11585);
  std::vector<int16_t> xs;
  for (int f = 0; f <= 30; f++) xs.push_back(static_cast<int16_t>((f * 40) & ~1));  // 0.156 a frame along x
  e.position[0] = effect_track_frames(xs);
  e.item_count = 60;
  e.lifetime_ticks = 2400;
  e.stretch = 1024;
  e.rate = effect_track_constant(rate(2.5f));
  d.emitters = {e};
  return d;
}

// The round spark bitmap in one colour, steady: the look of items that
// would otherwise be drawn as bare white squares.
MaterialSpec round_look(uint8_t r, uint8_t g, uint8_t b, bool additive) {
  MaterialSpec m;
  m.layer[0].name = DEMO_SPARK_BITMAP;
  m.additive = additive;
  m.colour[0] = r, m.colour[1] = g, m.colour[2] = b;
  m.curve[2] = {255};
  return m;
}

// A few small sparks off a struck stone or metal body: a blow strikes many
// times a fight, so the burst is short and small.
EffectDefSpec hit_sparks() {
  EffectDefSpec d;
  d.name = "sparkhit01.vfx";
  d.length = 10;
  EffectEmitterSpec e = base_emitter("sparks", 1.5f, 0.6f, 0.05f);
  e.flags = 1 | EMITTER_GRAVITY;
  e.item_count = 24;
  e.lifetime_ticks = 1920;  // 0.4 s
  e.lifetime_variation = 0.25f;
  e.fade_out_start = 120;
  e.rate = effect_track_frames({rate(8), rate(6), rate(2), 0});
  d.emitters = {e};  // material bits 0: the first track
  // Without a look of their own the items would be drawn as bare white
  // squares: the round spark bitmap, warm and glowing.
  d.material_tracks = {round_look(255, 210, 140, true)};
  return d;
}

EffectDefSpec blood(const char* name = "blood-spray") {
  EffectDefSpec d;
  d.name = name;
  d.length = 20;
  EffectEmitterSpec e = base_emitter("spray", 2.5f, 0.6f, 0.08f);
  e.flags = EMITTER_GRAVITY | EMITTER_ORIENTED | EMITTER_RANDOM_SPIN;
  e.item_count = 80;
  e.lifetime_ticks = 4800;
  e.lifetime_variation = 0.2f;
  e.rate = effect_track_frames({rate(30), rate(20), rate(10), 0});
  d.emitters = {e};  // material bits 0: the first track
  // Drops of dark red on the round bitmap; bare items would be white squares.
  d.material_tracks = {round_look(150, 10, 10, false)};
  return d;
}

EffectDefSpec scene() {
  EffectDefSpec d;
  d.name = "scene-glow";
  d.length = 90;
  VifEmitterSpec v;
  v.name = "curtain";
  v.flags = VIF_ENABLED | VIF_RECTANGLE | VIF_ADDITIVE;
  v.radius = 2.0f;
  v.half_height = 1.0f;
  v.speed = 0.3f;
  v.size = 0.1f;
  v.count = 300;
  v.lifetime = 2.0f;
  v.ramps[0] = 0.2f;
  v.ramps[1] = 0.7f;
  v.interval_values = {0.05f, 0.01f};
  v.interval_times = {0.0f, 3.0f};
  d.vifs = {v};
  return d;
}

EffectDefSpec glow() {
  EffectDefSpec d;
  d.name = "hit-glow";
  d.length = 10;
  EffectEmitterSpec e = base_emitter("glow", 0.5f, 0.0f, 0.3f);
  e.flags = 1 | EMITTER_WHITE;
  e.item_count = 16;
  e.lifetime_ticks = 2400;
  e.rate = effect_track_frames({rate(8), 0});
  d.emitters = {e};
  return d;
}
// The spells' own effects, named as the spell table names them.

// A short burst of coloured motes with a light of their colour, named after
// the bone they ride on (a cast's in the caster's right hand).
EffectDefSpec cast_glow(const char* name, uint8_t r, uint8_t g, uint8_t b, const char* bone = "r_hand") {
  EffectDefSpec d;
  d.name = name;
  d.length = 20;
  ChannelElementSpec light;
  light.name = bone;
  light.radius = 1.0f;
  light.outer_radius = 3.0f;
  for (int f = 0; f <= 20; f++) light.keys.push_back({vector(0, 0, 0), static_cast<int16_t>(512 - 20 * f), r, g, b, true});
  d.channels = {light};
  EffectEmitterSpec e = base_emitter(bone, 0.8f, 1.2f, 0.06f);
  e.flags = 1;
  e.item_count = 40;
  e.lifetime_ticks = 2400;
  e.rate = effect_track_frames({rate(6), rate(6), rate(2), 0});
  d.emitters = {e};
  d.material_tracks = {round_look(r, g, b, true)};
  return d;
}

// Titus's rock eruption: stones thrown up from a ring round his feet,
// thickest as the eruption strikes, under a dust-brown light that fades
// out; 70 frames, past the frame (55.25) at which it strikes those about
// him.
EffectDefSpec rock_eruption() {
  constexpr int LENGTH = 70, STRIKE = 56, POINTS = 10;
  EffectDefSpec d;
  d.name = "titus-rockerrupt.vfx";
  d.length = LENGTH;
  std::vector<int16_t> rates;
  for (int f = 0; f <= STRIKE; f++) rates.push_back(static_cast<int16_t>(rate(0.3f + 1.2f * f / STRIKE) & ~1));
  rates.push_back(0);
  for (int k = 0; k < POINTS; k++) {
    // 2.5 from his centre.
    EffectEmitterSpec e = ring_emitter("rocks", k, POINTS, 2.5f, 3.2f, 0.35f, 0.28f);
    e.flags = 1 | EMITTER_GRAVITY;
    e.item_count = 40;
    e.lifetime_ticks = 4800;  // 1 s
    e.lifetime_variation = 0.2f;
    e.fade_out_start = 180;
    e.rate = effect_track_frames(rates);
    d.emitters.push_back(e);
  }
  d.material_tracks = {round_look(210, 160, 110, true)};
  ChannelElementSpec light;
  light.name = "root";
  light.radius = 2.0f;
  light.outer_radius = 6.0f;
  for (int f = 0; f <= LENGTH; f++)
    light.keys.push_back({vector(0, 0, 0), static_cast<int16_t>(768 - 768 * f / LENGTH), 200, 150, 100, true});
  d.channels = {light};
  return d;
}

// A glowing ball with a trail of flames of the colour given: what a missile
// looks like in flight (four seconds, enough for any flight the demo's
// spells make), lighting what it passes in the light's colour.
EffectDefSpec missile(const char* name, const uint8_t flame_rgb[3], const uint8_t light_rgb[3]) {
  EffectDefSpec d;
  d.name = name;
  d.length = 60;
  MeshElementSpec core;
  core.display = MESH_DISPLAY_SPRITE;
  core.flags = 15u << 6;
  for (int f = 0; f <= 60; f++) {
    MeshFrameSpec frame;
    frame.size = frame.length = 0.45f + 0.08f * std::sin(f * 3.14159265f / 5.0f);
    core.frames.push_back(frame);
  }
  MaterialSpec glow;
  glow.additive = true;
  glow.layer[0].name = DEMO_SPARK_BITMAP;
  glow.curve[2] = {255};
  core.materials = {glow};
  d.meshes = {core};
  EffectEmitterSpec e = base_emitter("flames", 0.6f, 0.6f, 0.2f);
  e.item_count = 120;
  e.lifetime_ticks = 2400;
  e.lifetime_variation = 0.3f;
  e.fade_out_start = 120;
  e.rate_cycle = 60;
  e.rate = effect_track_constant(rate(4.0f), 60);
  d.emitters = {e};
  MaterialSpec flame;
  flame.layer[0].name = DEMO_SPARK_BITMAP;
  flame.additive = true;
  flame.colour[0] = flame_rgb[0], flame.colour[1] = flame_rgb[1], flame.colour[2] = flame_rgb[2];
  flame.curve[2] = {255};
  d.material_tracks = {flame};
  // The ball lights what it passes.
  ChannelElementSpec light;
  light.radius = 1.5f;
  light.outer_radius = 5.0f;
  for (int f = 0; f <= 60; f++)
    light.keys.push_back({vector(0, 0, 0), 768, light_rgb[0], light_rgb[1], light_rgb[2], true});
  d.channels = {light};
  return d;
}

EffectDefSpec fire_missile() {
  static const uint8_t flame[3] = {255, 140, 40}, light[3] = {255, 150, 60};
  return missile("fire-hit.vfx", flame, light);
}

// The dark bolt of the ending's casters: violet flames under a cold light.
EffectDefSpec dark_missile() {
  static const uint8_t flame[3] = {150, 60, 220}, light[3] = {160, 90, 255};
  return missile("dark-bolt.vfx", flame, light);
}

// A ring of light on the ground at the area's final reach (5 units): glowing
// motes rising slowly from sixteen points round the effect's place.
EffectDefSpec ground_ring(const char* name, uint8_t r, uint8_t g, uint8_t b) {
  EffectDefSpec d;
  d.name = name;
  d.length = 45;
  const int points = 16;
  for (int k = 0; k < points; k++) {
    EffectEmitterSpec e = ring_emitter("ring", k, points, 5.0f, 0.4f, 0.2f, 0.35f);
    e.flags = 1 | EMITTER_WHITE;
    e.item_count = 12;
    e.lifetime_ticks = 4800;
    e.fade_out_start = 160;
    e.rate = effect_track_constant(rate(0.6f));
    d.emitters.push_back(e);
  }
  MaterialSpec m;
  m.additive = true;
  m.layer[0].name = DEMO_SPARK_BITMAP;
  m.colour[0] = r, m.colour[1] = g, m.colour[2] = b;
  m.curve[2] = {255};
  d.material_tracks = {m};
  return d;
}

}  // namespace

EffectDefSpec demo_fire_def() {
  EffectDefSpec d;
  d.name = "fire-loop";
  d.length = 30;
  // A gentle updraft with some turbulence.
  EffectParamSetSpec draft;
  draft.name = "draft";
  draft.key_count = 30;
  for (auto& t : draft.position) t = effect_track_constant(0);
  draft.rotation[3] = effect_track_constant(16382);
  draft.scalar[0] = effect_track_constant(0);      // no push of its own
  draft.scalar[2] = effect_track_constant(128);    // turbulence 0.5
  draft.scalar[3] = effect_track_constant(64);     // speed 0.25
  draft.scalar[4] = effect_track_constant(512);    // scale 2
  d.params = {draft};
  EffectEmitterSpec e = base_emitter("flames", 1.2f, 0.35f, 0.25f);
  e.links = {0};
  e.item_count = 120;
  e.lifetime_ticks = 4800;  // 1 s
  e.lifetime_variation = 0.2f;
  e.grow_end = 50;
  e.shrink_start = 150;
  e.fade_in_end = 25;
  e.fade_out_start = 180;
  e.rate_cycle = 30;
  e.rate = effect_track_constant(rate(3.0f), 30);
  d.emitters = {e};
  VifEmitterSpec v;
  v.name = "embers";
  v.flags = VIF_ENABLED | VIF_ADDITIVE;
  v.radius = 0.1f;
  v.speed = 0.6f;
  v.speed_variation = 0.2f;
  v.size = 0.03f;
  v.count = 40;
  v.lifetime = 1.2f;
  v.interval_values = {0.1f};
  v.interval_times = {0.0f};
  d.vifs = {v};
  return d;
}

EffectDefSpec demo_spell_def() {
  EffectDefSpec d;
  d.name = "spell-loop";
  d.length = 30;
  // The core: a white sprite that swells and shrinks once a loop (a frame
  // for every effect frame, so it shows for the whole loop).
  MeshElementSpec core;
  core.display = MESH_DISPLAY_SPRITE;
  core.flags = 15u << 6;
  for (int f = 0; f <= 30; f++) {
    MeshFrameSpec frame;
    frame.size = frame.length = 0.25f + 0.15f * std::sin(f * 3.14159265f / 30.0f);
    core.frames.push_back(frame);
  }
  MaterialSpec glow;
  glow.curve[2] = {230};
  core.materials = {glow};
  // A mote circling the core once a loop, spinning as it goes: a rigid mesh
  // moved by its key tracks (four Bezier quarter arcs of a circle of radius
  // 0.3 in the hand's plane, and a turn about its own axis), textured with
  // the spark bitmap on both sides.
  MeshElementSpec mote;
  mote.name = "mote";
  mote.flags = MESH_FLAG_KEY_TRACKS | (15u << 6);
  mote.display = MESH_DISPLAY_UNLIT;
  mote.rigid = true;
  mote.frames.resize(31);  // shown for the whole loop
  const float half = 0.06f, radius = 0.3f, pi = 3.14159265f;
  mote.vertex_positions = {{0, half, 0}, {half, 0, 0}, {0, -half, 0}, {-half, 0, 0}};
  mote.vertices = mote.light_records = 4;
  for (const auto& tri : {std::array<uint16_t, 3>{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}}) {
    MeshFaceSpec f;
    for (int j = 0; j < 3; j++) {
      const vector& v = mote.vertex_positions[tri[j]];
      f.vertex[j] = f.light[j] = tri[j];
      f.u[j] = (v.x / half + 1.0f) / 2.0f;
      f.v[j] = (1.0f - v.y / half) / 2.0f;
    }
    mote.faces.push_back(f);
  }
  MaterialSpec dot;
  dot.additive = true;
  dot.layer[0].name = DEMO_SPARK_BITMAP;
  dot.curve[2] = {255};
  mote.materials = {dot};
  mote.slots = {0};
  for (int q = 0; q <= 4; q++) {
    const float a = static_cast<float>(q) * pi / 2;
    const vector at(radius * std::cos(a), radius * std::sin(a), 0);
    const vector along(-std::sin(a) * 0.5523f * radius, std::cos(a) * 0.5523f * radius, 0);  // a quarter arc's control
    mote.position_keys.push_back({q * 2400, at, at - along, at + along});
    MeshRotationKeySpec spin;
    spin.tick = q * 2400;
    spin.rotation[2] = std::sin(a / 2), spin.rotation[3] = std::cos(a / 2);
    mote.rotation_keys.push_back(spin);
  }
  d.meshes = {core, mote};
  // Sparks thrown off the core, short-lived so they stay near the hand. A
  // spark's streak is twice its item size across and trails behind it by its
  // speed times the stretch; the hand's swing throws sparks at several units
  // a second, so a small size and a short stretch keep each a dot of its own.
  EffectEmitterSpec e = base_emitter("sparks", 0.5f, 0.8f, 0.015f);
  e.stretch = 32;  // 0.125
  e.item_count = 60;
  e.lifetime_ticks = 2400;  // half a second
  e.fade_in_end = 10;
  e.fade_out_start = 200;
  e.rate_cycle = 30;
  e.rate = effect_track_constant(rate(2.0f), 30);
  d.emitters = {e};  // material bits 0: the first track
  // The sparks' look: the round spark bitmap, warm, opaque as a loop begins
  // and fading to three-quarters over its first second.
  MaterialSpec spark;
  spark.layer[0].name = DEMO_SPARK_BITMAP;
  spark.colour[0] = 255, spark.colour[1] = 210, spark.colour[2] = 140;
  spark.rate = 1;  // one curve byte a second
  spark.curve[2] = {255, 190, 190};
  d.material_tracks = {spark};
  // A warm light that pulses with the core.
  ChannelElementSpec light;
  light.radius = 1.5f;
  light.outer_radius = 4.0f;
  for (int f = 0; f <= 30; f++) {
    const auto intensity = static_cast<int16_t>(640 + 128 * std::sin(f * 6.2831853f / 30.0f));  // 2.5 +- 0.5
    light.keys.push_back({vector(0, 0, 0), intensity, 255, 200, 120, true});
  }
  d.channels = {light};
  return d;
}

std::vector<uint8_t> demo_spark_pixels(int size) {
  std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
  const float c = (static_cast<float>(size) - 1.0f) / 2.0f;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      const float d = std::hypot(static_cast<float>(x) - c, static_cast<float>(y) - c) / (c + 0.5f);
      const float a = std::max(0.0f, 1.0f - d * d);
      uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 4];
      p[0] = p[1] = p[2] = 255;  // blue, green, red
      p[3] = static_cast<uint8_t>(a * 255.0f);
    }
  return px;
}

std::vector<DemoEffectFile> demo_effect_files() {
  return {
      {"preload.rfx", "preload", {glow()}},
      {"sparks.vfx", "spell", {sparks()}},
      {"fire.vfx", "level", {demo_fire_def()}},
      {"spell.vfx", "spell", {demo_spell_def()}},
      {"beam.vfx", "summon", {beam()}},
      // What the combat code shows on a struck body, by the names it asks
      // for: blood on flesh, sparks on stone and metal and on a parry.
      {"blood.vfx", "character", {blood(), blood("blood.vfx")}},
      {"sparkhit01.vfx", "character", {hit_sparks()}},
      {"scene.vfx", "cutscene", {scene()}},
      {"spells-cast.vfx", "spell",
       {cast_glow("heal-cast.vfx", 150, 255, 150), cast_glow("heal-hit.vfx", 200, 255, 200, "chest"),
        cast_glow("fire-cast.vfx", 255, 150, 60), fire_missile(), cast_glow("spell-status.vfx", 180, 180, 255, "chest"),
        cast_glow("stone-loop.vfx", 150, 150, 150, "chest"), cast_glow("stone-fade.vfx", 200, 200, 200, "chest"),
        rock_eruption()}},
      {"spells-area.vfx", "spell", {ground_ring("curse-ring.vfx", 190, 90, 255)}},
      // A tentacle beast going under or coming up: a pale blue burst at its
      // foot.
      {"splash.vfx", "spell", {cast_glow("splash.vfx", 150, 200, 255, "root")}},
      // Deviziv's teleport, out and in, and his beam and lightning bolt at
      // his side and on whom they strike.
      {"DevizivTeleportOut.vfx", "spell", {cast_glow("DevizivTeleportOut.vfx", 150, 90, 220, "root")}},
      {"DevizivTeleportIn.vfx", "spell", {cast_glow("DevizivTeleportIn.vfx", 190, 140, 255, "root")}},
      {"DevizivBeam-source.vfx", "spell", {cast_glow("DevizivBeam-source.vfx", 200, 120, 255, "chest")}},
      {"DevizivBeam-target.vfx", "spell", {cast_glow("DevizivBeam-target.vfx", 220, 160, 255, "root")}},
      {"spell-lbolt-source.vfx", "spell", {cast_glow("spell-lbolt-source.vfx", 220, 230, 255, "chest")}},
      {"spell-lbolt-target.vfx", "spell", {cast_glow("spell-lbolt-target.vfx", 240, 245, 255, "root")}},
      // The dark spells of the temples' bosses, named as the spell table
      // names them: the glow in the caster's hand, the mark a status or a
      // doom leaves on its victim, the bolt, the ring on the ground, the
      // strokes that fall on the heroes and a minion rising.
      {"spells-dark.vfx", "spell",
       {cast_glow("dark-cast.vfx", 150, 60, 200), cast_glow("dark-status.vfx", 130, 70, 180, "chest"),
        cast_glow("doom.vfx", 90, 30, 130, "root"), dark_missile(), ground_ring("dark-ring.vfx", 120, 40, 170),
        cast_glow("dark-fall.vfx", 170, 90, 255, "root"), cast_glow("minion-rise.vfx", 200, 60, 90, "root")}},
  };
}

bool demo_effects_write(const std::string& effects_dir, const std::string& list_dir) {
  std::vector<EffectListEntry> list;
  for (const DemoEffectFile& f : demo_effect_files()) {
    if (!effect_file_write(effects_dir + "/" + f.file, f.defs)) return false;
    EffectListEntry e{f.file, f.pool, {}};
    for (const EffectDefSpec& d : f.defs) e.names.push_back(d.name);
    list.push_back(e);
  }
  return effect_list_write(list_dir + "/demo_effects.arr", list);
}
