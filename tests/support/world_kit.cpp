/*
 * Surrounds the game's real entity, AI, combat and effects code with a small fake world. The
 * constructor resets the game's global state, loads demo tables and installs hooks; those hooks
 * answer from, or record into, the one live WorldKit behind the Kit pointer. Spawned entities get
 * a FakeModel each, and models of one character type share a FakeBase with its animations, events
 * and tags. Tests step time with frame, which moves the clocks before it runs the entity passes.
 * Hooks and clocks are global, so one kit must be destroyed before another is made.
 */
#include "tests/support/world_kit.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_death.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/ai/ai_think.h"
#include "Engine/Objects/inventory.h"
#include "Engine/ai/path_geometry.h"
#include "Engine/ai/path_graph.h"
#include "Engine/ai/path_search.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/os.h"
#include "quarn/os/timer.h"
#include "tests/support/game_tables.h"
#include "tools/writers/pfg_writer.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/readstream.h"
#include "quarn/vfile/vfile.h"

namespace {

// Set first in the constructor and cleared last in the destructor, because the hooks below use it
// without a null check.
WorldKit* Kit = nullptr;

// A named point whose number follows from its place in the arrays: Bones take 0 to 3 and Tags 4
// and 5, so reordering either changes what find_bone returns.
struct FakeBone {
  const char* name;
  vector pos;
};
const FakeBone Bones[] = {{"BDBN-Foot-L", {-0.1f, 0.0f, 0.0f}}, {"BDBN-Foot-R", {0.1f, 0.0f, 0.0f}},
                          {"BDBN-Head", {0.0f, 1.7f, 0.0f}}, {"BDBN-Snout", {0.0f, 0.5f, 1.2f}}};
// The hand tags, after the bones.
const FakeBone Tags[] = {{"$weapon", {-0.3f, 1.0f, 0.2f}}, {"$shield", {0.3f, 1.1f, 0.1f}}};

// Lower-cases the name and cuts it at the last ".mvf", so "Walk.MVF" becomes "walk"; null gives an
// empty string. The unsigned char cast matters because tolower is undefined for negative values.
std::string stem(const char* file) {
  std::string s = file ? file : "";
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const size_t dot = s.rfind(".mvf");
  if (dot != std::string::npos) s.erase(dot);
  return s;
}

// Matches whole names only, and expects them in lower case as stem leaves them. The speed is in
// units per second: a walk at full weight covers 1.5 / 30 = 0.05 in a 1/30 s frame.
float default_root_speed(const std::string& name) {
  for (const char* w : {"walk", "norm_walk", "walk_hurt", "norm_walk_hurt"}) {
    if (name == w) return 1.5f;
  }
  for (const char* r : {"run", "norm_run", "run_hurt", "norm_run_hurt"}) {
    if (name == r) return 4.0f;
  }
  return 0.0f;
}

// Gives every move of a type an animation slot, as loading its
// animations would.
FakeBase* base_for(Character_info* ci) {
  // The index comes from pointer arithmetic, so ci must point into Character_infos.
  const int index = static_cast<int>(ci - Character_infos);
  auto it = Kit->bases.find(index);
  // A type's base is built once and then shared, so lengths, events and tags a test has set stay
  // in place and reach each model of the type.
  if (it != Kit->bases.end()) return &it->second;
  FakeBase& b = Kit->bases[index];
  b.type_name = ci->name ? ci->name : "";
  for (int list = 0; list < NUM_MOVE_LISTS; list++) {
    for (Move_info* m = ci->moves[list]; m; m = m->next) {
      // Taken before the push below, the size is the index this animation is about to get; a
      // move's slot therefore indexes anims, weights and times directly.
      m->anim_slot = static_cast<int>(b.anims.size());
      FakeAnim a;
      a.name = stem(m->animation);
      a.root_speed = default_root_speed(a.name);
      for (const MoveTrigger& t : m->triggers) {
        if (t.type == TRIGGER_LEFT_FOOT) a.events.push_back({"left-foot", t.time});
        if (t.type == TRIGGER_RIGHT_FOOT) a.events.push_back({"right-foot", t.time});
      }
      b.anims.push_back(a);
    }
  }
  ci->current_class_mask = 0xFFFFFFFFu;
  return &b;
}

EntityModel* make_model(Character_info* ci, bool) { return new FakeModel(base_for(ci)); }

// Finds where the segment a to b enters the obstacle's circle in the x/z plane, widened by pad, by
// solving a quadratic for the fraction t. From x 0 to 4 with a circle at x 2, r 0.5 and pad 0.5: A
// = 16, B = -16, C = 3, the discriminant is 64 and t = (16 - 8) / 32 = 0.25, which is x = 1. On
// false, t_out is left unwritten.
bool segment_circle(const vector& a, const vector& b, const FakeObstacle& o, float pad, float* t_out) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  const float fx = a.x - o.x, fz = a.z - o.z;
  const float r = o.r + pad;
  const float A = dx * dx + dz * dz, B = 2 * (fx * dx + fz * dz), C = fx * fx + fz * fz - r * r;
  // A start inside the circle or on its rim is a hit at once, even for a segment of no length.
  if (C <= 0.0f) {
    *t_out = 0.0f;
    return true;
  }
  // A segment of no length that starts outside cannot enter, and returning here avoids the
  // division by zero below.
  if (A <= 0.0f) return false;
  const float disc = B * B - 4 * A * C;
  if (disc < 0.0f) return false;
  // The smaller root is the entry point. The start is known to be outside, so a negative value
  // means the circle lies behind.
  const float t = (-B - std::sqrt(disc)) / (2 * A);
  if (t < 0.0f || t > 1.0f) return false;
  *t_out = t;
  return true;
}

void install_hooks() {
  EntityWorldHooks w;
  // Looks straight down from top and hits when the floor height lies between top.y - length and
  // top.y. From 2 with length 3 the ground at 0 is found; with length 1 the ray ends at 1 and
  // misses. Pits have no floor, and FLOOR_CURRENT_POLY accepts only the mesh the caller names.
  w.floor_ray = [](const vector& top, float length, int candidates, int, int mesh, int, FloorHit* hit) {
    int at_mesh = 0;
    if (Kit->in_pit(top.x, top.z)) return false;
    const float h = Kit->floor_at(top.x, top.z, &at_mesh);
    if (candidates == FLOOR_CURRENT_POLY && mesh != at_mesh) return false;
    if (top.y < h || top.y - length > h) return false;
    hit->height = h;
    hit->mesh = at_mesh;
    hit->poly = 0;
    hit->normal = vector(0, 1, 0);
    for (const FakeRamp& r : Kit->ramps) {
      if (r.mesh != at_mesh) continue;
      // Ramps rise along x only, so the normal leans against x. A rise of 3 over 4 gives slope
      // 0.75, n = 0.8 and the unit normal (-0.6, 0.8, 0).
      const float slope = (r.h1 - r.h0) / (r.x1 - r.x0);
      const float n = 1.0f / std::sqrt(1.0f + slope * slope);
      hit->normal = vector(-slope * n, n, 0);
    }
    return true;
  };
  // Mesh 0, the flat ground, is on layer 0, and so is a positive number that no ramp has; negative
  // numbers give -1.
  w.mesh_layer = [](int mesh) {
    if (mesh < 0) return -1;
    for (const FakeRamp& r : Kit->ramps)
      if (r.mesh == mesh) return r.layer;
    return 0;
  };
  w.mesh_name = [](int) { return "flat"; };
  w.obstacle_query = [](const vector& a, const vector& b, float radius, uint32_t, int) {
    int n = 0;
    float t;
    for (const FakeObstacle& o : Kit->obstacles) n += segment_circle(a, b, o, radius, &t);
    return n;
  };
  // Moves the point 0.035 past the rim, since segment_circle would still count a point on the rim
  // as inside. A point exactly at the centre has no direction of its own and goes along +x. The
  // obstacles are taken in turn, each testing the point as the earlier ones left it.
  w.push_out_of_obstacles = [](vector* p, int, int) {
    for (const FakeObstacle& o : Kit->obstacles) {
      const float dx = p->x - o.x, dz = p->z - o.z, d = std::sqrt(dx * dx + dz * dz);
      if (d >= o.r) continue;
      const float nx = d > 0 ? dx / d : 1.0f, nz = d > 0 ? dz / d : 0.0f;
      p->x = o.x + nx * (o.r + 0.035f);
      p->z = o.z + nz * (o.r + 0.035f);
    }
  };
  // A loaded graph is asked first and gives one point as both crossing and slide. When the start
  // is in no sector, or path_slide_move returns false, the obstacles are tried and the first in
  // the list that is hit decides.
  w.obstacle_crossing = [](const vector& a, const vector& b, int size, int, vector* crossing, vector* slide) {
    if (Path_graph.loaded) {
      // Clamps the size into 0 to PFG_SIZE_CLASSES - 1, so it can be used as a size class.
      const int cls = size < 0 ? 0 : size >= PFG_SIZE_CLASSES ? PFG_SIZE_CLASSES - 1 : size;
      const int sector = path_sector_at(cls, a.x, a.z);
      vector out;
      if (sector >= 0 && path_slide_move(a, b, &out, cls, sector)) {
        *crossing = *slide = out;
        return true;
      }
    }
    for (const FakeObstacle& o : Kit->obstacles) {
      float t;
      if (!segment_circle(a, b, o, 0.0f, &t)) continue;
      *crossing = vector(a.x + (b.x - a.x) * t, a.y, a.z + (b.z - a.z) * t);
      const float nx0 = crossing->x - o.x, nz0 = crossing->z - o.z, d = std::sqrt(nx0 * nx0 + nz0 * nz0);
      const float nx = d > 0 ? nx0 / d : 1.0f, nz = d > 0 ? nz0 / d : 0.0f;
      const float rx = (b.x - a.x) * (1 - t), rz = (b.z - a.z) * (1 - t);
      // The part of the remaining move that points along the normal is taken out, leaving the part
      // along the rim. A head-on walk from x -2 to 2 against a circle of radius 1 at 0 crosses at
      // t = 0.25; its remaining 3 units are all removed, so the slide ends at the crossing.
      const float into = rx * nx + rz * nz;
      *slide = vector(crossing->x + rx - nx * into, a.y, crossing->z + rz - nz * into);
      return true;
    }
    return false;
  };
  w.step_query = [](const vector& start, const vector& step, float radius, uint32_t, vector* hit, float* fraction) {
    return Kit->step_hit(start, step, radius, hit, fraction);
  };
  w.point_walkable = [](const vector& p, int) {
    if (Kit->in_pit(p.x, p.z)) return false;
    for (const FakeObstacle& o : Kit->obstacles) {
      if ((p.x - o.x) * (p.x - o.x) + (p.z - o.z) * (p.z - o.z) < o.r * o.r) return false;
    }
    return true;
  };
  w.surface_of = [](int mesh, int) {
    auto it = Kit->surfaces.find(mesh);
    return it == Kit->surfaces.end() ? 0 : it->second;
  };
  w.light_at = [](const vector&, int* r, int* g, int* b) { *r = *g = *b = 255; };
  // The outputs are written only for a slot that set_party_start has filled. The slot is used as
  // an index unchecked, so it must be within starts.
  w.party_start = [](int slot, vector* p, float* heading, int* layer) {
    const WorldKit::Start& s = Kit->starts[slot];
    if (!s.set) return false;
    *p = s.pos;
    *heading = s.heading;
    *layer = s.layer;
    return true;
  };
  w.navpoint = [](const char* name, vector* pos, float* heading, int* layer) {
    // add_navpoint stores its keys in lower case, so the same folding here makes the lookup ignore
    // case.
    std::string key = name ? name : "";
    for (char& ch : key) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    auto it = Kit->navpoints.find(key);
    if (it == Kit->navpoints.end()) return false;
    *pos = it->second.pos;
    *heading = it->second.heading;
    *layer = it->second.layer;
    return true;
  };
  w.level_index = [] { return Kit->level_index; };
  w.is_town_level = [] { return Kit->town; };
  entity_set_world_hooks(w);

  EntityEffectHooks fx;
  auto add = [](const char* name, int entity, const vector& p) {
    // Handles start at 100 and follow the list's size. Ended effects stay in the list with alive
    // cleared, which keeps a handle from being given out twice.
    const int h = static_cast<int>(Kit->effects.size()) + 100;
    Kit->effects.push_back({h, name ? name : "", entity, p, true});
    return h;
  };
  // The lambdas below capture nothing, so they can call a static copy but not the local variable.
  static decltype(add) Add = add;
  fx.attach = [](living_entity* e, const char* name, int) { return Add(name, e->handle, e->pos); };
  fx.place = [](const char* name, const vector& p) { return Add(name, -1, p); };
  fx.alive = [](int h) {
    for (const FakeEffect& f : Kit->effects) {
      if (f.handle == h) return f.alive;
    }
    return false;
  };
  fx.kill = [](int h) { Kit->end_effect(h); };
  fx.remove_status_visuals = [](living_entity* e) {
    Kit->ai_calls["remove_status_visuals"]++;
    for (FakeEffect& f : Kit->effects) {
      // attach_status names its effects "status kind N", so this prefix picks out the status
      // effects of the entity and leaves its other ones alive.
      if (f.entity == e->handle && f.name.rfind("status", 0) == 0) f.alive = false;
    }
  };
  fx.attach_timed = [](living_entity* e) { return Add("timed", e->handle, e->pos); };
  fx.attach_status = [](living_entity* e, int kind) {
    return Add(("status kind " + std::to_string(kind)).c_str(), e->handle, e->pos);
  };
  fx.has_status_kind = [](const living_entity* e, int kind) {
    const std::string n = "status kind " + std::to_string(kind);
    // The whole name is compared, so kind 1 does not match "status kind 12".
    for (const FakeEffect& f : Kit->effects) {
      if (f.entity == e->handle && f.alive && f.name == n) return true;
    }
    return false;
  };
  entity_set_effect_hooks(fx);

  EntitySoundHooks snd;
  snd.play_3d = [](int sound, const vector& p) {
    // The channel is the sound's index in the list, which lets set_rate find the same entry again.
    const int ch = static_cast<int>(Kit->sounds.size());
    Kit->sounds.push_back({sound, p, 1.0f, ch});
    return ch;
  };
  snd.set_rate = [](int ch, float f) {
    if (ch >= 0 && ch < static_cast<int>(Kit->sounds.size())) Kit->sounds[ch].rate = f;
  };
  snd.fade_out = [](int, int) { Kit->ai_calls["sound_fade"]++; };
  snd.playing = [](int) { return true; };
  entity_set_sound_hooks(snd);

  CombatHooks c;
  c.hud_message = [](const char* t) { Kit->hud.push_back(t); };
  c.voice = [](living_entity* e, int action) { Kit->voices.push_back({e->handle, action}); };
  c.hit_sound = [](int, int, const vector&) { Kit->hit_sounds++; };
  c.party_count_active = [] { return Kit->party_active; };
  c.party_add_gold = [](int g) { Kit->gold_added += g; };
  combat_set_hooks(c);
  DeathHooks d;
  d.party_members = [](living_entity** out, int max) {
    int n = 0;
    for (living_entity* e : Kit->party) {
      if (n < max) out[n++] = e;
    }
    return n;
  };
  d.named_int_get = [](const char* name) { return Kit->named_ints[name]; };
  d.named_int_set = [](const char* name, int v) { Kit->named_ints[name] = v; };
  d.hud_message = [](const char* t) { Kit->hud.push_back(t); };
  d.voice = [](living_entity* e, int action) { Kit->voices.push_back({e->handle, action}); };
  death_set_hooks(d);
  FxLayer fl;
  // The index serves as the instance's number. Release only marks the entry, because erasing it
  // would renumber the instances after it.
  fl.create = [](const char* name, bool visible) {
    Kit->fx_instances.push_back({name, 0.0f, visible, false});
    return static_cast<int>(Kit->fx_instances.size()) - 1;
  };
  // Returns true once the instance has run for the seconds fx_seconds gives for its name. At 0.5 s
  // the frame hook below reports frame 15, and progress stops at 1.
  fl.advance = [](int i, float dt, const vector&, const matrix&) {
    FakeFxInstance& f = Kit->fx_instances[i];
    f.time += dt;
    return f.time >= Kit->fx_seconds(f.name);
  };
  fl.release = [](int i) { Kit->fx_instances[i].released = true; };
  fl.frame = [](int i) { return Kit->fx_instances[i].time * 30.0f; };
  fl.progress = [](int i) {
    const FakeFxInstance& f = Kit->fx_instances[i];
    const float p = f.time / Kit->fx_seconds(f.name);
    return p > 1.0f ? 1.0f : p;
  };
  fx_set_layer(fl);
  FxHits fh;
  fh.hit = [](int spell, living_entity*, living_entity* t, const vector*, const Item_info*, const SpellOutcome*,
              int) {
    // Recorded as the spell, a space and the target's handle, so spell 12 on handle 3 reads "12
    // 3".
    Kit->fx_hits.push_back(std::to_string(spell) + " " + std::to_string(t->handle));
  };
  fx_set_hits(fh);
  fx_init();

  EntityGameHooks g;
  // An explicit choice wins, then the first party member; with neither the answer is null.
  g.selected = [] { return Kit->selected ? Kit->selected : Kit->party.empty() ? nullptr : Kit->party.front(); };
  g.set_weapon_class = [](Character_info*, int c) { Kit->ai_calls["weapon_class " + std::to_string(c)]++; };
  entity_set_game_hooks(g);
  // Empty hooks replace any that an earlier test installed.
  entity_set_net_hooks(EntityNetHooks{});

  AiHooks ai;
  ai.reset_to_idle = [](ai_component* a) {
    Kit->ai_calls["reset_to_idle"]++;
    a->state = AI_STATE_IDLE;
    a->sub_state = 0;
  };
  ai.reset_to_inactive = [](ai_component* a) {
    Kit->ai_calls["reset_to_inactive"]++;
    a->state = AI_STATE_INACTIVE;
    a->sub_state = 0;
  };
  // Only counted: the hook does not turn the entity, so a test sees the request but no change of
  // heading.
  ai.turn_toward = [](ai_component*, const vector&, int) { Kit->ai_calls["turn_toward"]++; };
  ai.set_behaviour = [](ai_component* a, int value) { a->behaviour = value; };
  ai_set_hooks(ai);
  entity_model_set_maker(make_model);
  console_set_output_hook([](const char* text) { Kit->output.push_back(text); });
  boss_set_spell_observer([](const BossSpellUse& use) { Kit->spells.push_back(use); });
  BossSceneHooks scene;
  scene.light_scale = [](float scale) {
    Kit->light_scale = scale;
    Kit->light_scales.push_back(scale);
  };
  scene.tint = [](int handle, float r, float g, float b) {
    Kit->tint_handle = handle;
    Kit->tint[0] = r, Kit->tint[1] = g, Kit->tint[2] = b;
  };
  scene.glow_load = [](const char* file) {
    Kit->glow_loads.push_back(file);
    // The count after the push is the bitmap number, so the first file loaded gets 1 and 0 is
    // never handed out.
    return static_cast<int>(Kit->glow_loads.size());
  };
  scene.glow_release = [](int bitmap) { Kit->glow_releases.push_back(bitmap); };
  scene.skin_glow = [](living_entity* e, int bitmap, float strength) {
    Kit->skin_glows.push_back({e ? e->handle : -1, bitmap, strength});
  };
  scene.camera_follow = [](living_entity* e) { Kit->camera_target = e ? e->handle : -1; };
  boss_set_scene_hooks(scene);
}

}  // namespace

// ---- the fake model ------------------------------------------------------------

FakeModel::FakeModel(FakeBase* base) : base_(base) {
  // Both arrays run parallel to the base's animations. The shared base can grow through another
  // model later, so they may be shorter than it until load_anim_file resizes them.
  weights.assign(base->anims.size(), 0.0f);
  times.assign(base->anims.size(), 0.0f);
}

void FakeModel::get_bounds(vector* centre, float* radius) const {
  *centre = vector(0.0f, 0.9f, 0.0f);
  *radius = 1.0f;
}

// Stops everything and leaves no current animation. Events already in fired stay there until
// event_fired takes them.
void FakeModel::reset_anims() {
  std::fill(weights.begin(), weights.end(), 0.0f);
  std::fill(times.begin(), times.end(), 0.0f);
  current = -1;
}

// A slot out of range changes nothing. The rate is only noted in last_rate, since process moves
// each animation by plain seconds, and the weights of other animations stay as they were.
void FakeModel::start_anim(int anim, float weight, float rate, bool make_current) {
  if (anim < 0 || anim >= static_cast<int>(weights.size())) return;
  last_rate = rate;
  times[anim] = 0.0f;
  weights[anim] = weight;
  if (make_current) current = anim;
}

void FakeModel::set_anim_weight(int anim, float weight) {
  if (anim >= 0 && anim < static_cast<int>(weights.size())) weights[anim] = weight;
}
float FakeModel::anim_weight(int anim) const {
  return anim >= 0 && anim < static_cast<int>(weights.size()) ? weights[anim] : 0.0f;
}
float FakeModel::anim_length(int anim) const {
  return anim >= 0 && anim < static_cast<int>(base_->anims.size()) ? base_->anims[anim].length : 0.0f;
}
float FakeModel::anim_root_speed(int anim) const {
  return anim >= 0 && anim < static_cast<int>(base_->anims.size()) ? base_->anims[anim].root_speed : 0.0f;
}
// Gives the slot of an animation the type already has, whatever the case of its name, or adds it
// from the kit's anim_files. A null name or an unknown file gives -1.
int FakeModel::load_anim_file(const char* file_name) {
  if (!file_name || !Kit) return -1;
  int slot = -1;
  for (size_t i = 0; slot < 0 && i < base_->anims.size(); i++)
    if (strcasecmp(base_->anims[i].name.c_str(), file_name) == 0) slot = static_cast<int>(i);
  if (slot < 0) {
    const auto file = Kit->anim_files.find(file_name);
    if (file == Kit->anim_files.end()) return -1;
    // Counted only when the name was not in the base, so a test can tell a fresh read from a reuse
    // by any entity of the type.
    Kit->anim_file_reads++;
    FakeAnim a;
    a.name = file_name;
    a.length = file->second;
    base_->anims.push_back(a);
    slot = static_cast<int>(base_->anims.size()) - 1;
  }
  // Another entity of the type may have read it first.
  weights.resize(base_->anims.size(), 0.0f);
  times.resize(base_->anims.size(), 0.0f);
  return slot;
}
void FakeModel::set_time(float seconds) {
  for (size_t i = 0; i < times.size(); i++) {
    const float len = base_->anims[i].length;
    // Each animation wraps by its own length: 2.5 s is 0.5 in one of 1 s, while one without a
    // length stays at 0.
    times[i] = len > 0.0f ? std::fmod(seconds, len) : 0.0f;
  }
}

void FakeModel::process(float seconds) {
  processed += seconds;
  for (size_t i = 0; i < times.size(); i++) {
    // The current animation keeps running even at weight 0; others without weight stand still.
    if (weights[i] <= 0.0f && static_cast<int>(i) != current) continue;
    const FakeAnim& a = base_->anims[i];
    const float from = times[i];
    float to = from + seconds;
    for (const FakeAnim::Event& ev : a.events) {
      // The range leaves out its start and includes its end, so an event exactly on a frame
      // boundary fires once. The second test covers the stretch past the end: with length 1, going
      // from 0.9 to 1.1 also passes an event at 0.05.
      const bool passed = (ev.time > from && ev.time <= to) || (a.length > 0 && to > a.length && ev.time <= to - a.length);
      if (passed && weights[i] > 0.0f) fired.push_back(ev.name);
    }
    // The current animation is held at its end while the others loop: with length 1, a time of 1.1
    // becomes 1 for the current one and 0.1 for another.
    if (a.length > 0.0f && to > a.length) to = static_cast<int>(i) == current ? a.length : std::fmod(to, a.length);
    times[i] = to;
  }
}

vector FakeModel::motion_step(float seconds) const { return vector(0.0f, 0.0f, motion_speed() * seconds); }

// Sums the root speeds by weight, so half a walk at 1.5 and half a run at 4 give 0.75 + 2 = 2.75.
float FakeModel::motion_speed() const {
  float s = 0.0f;
  for (size_t i = 0; i < weights.size(); i++) s += weights[i] * base_->anims[i].root_speed;
  return s;
}

// Takes away the first match, so each fired event answers true once; two steps of the same foot
// need two calls.
bool FakeModel::event_fired(const char* name) {
  for (auto it = fired.begin(); it != fired.end(); ++it) {
    if (*it == name) {
      fired.erase(it);
      return true;
    }
  }
  return false;
}

int FakeModel::find_bone(const char* name) const {
  for (int i = 0; i < static_cast<int>(std::size(Bones)); i++) {
    if (strcasecmp(Bones[i].name, name) == 0) return i;
  }
  // Tags are numbered after the bones, as a real skeleton numbers them.
  for (int i = 0; i < static_cast<int>(std::size(Tags)); i++) {
    if (strcasecmp(Tags[i].name, name) == 0) return static_cast<int>(std::size(Bones)) + i;
  }
  // The type's own tags come last and start at 6, in the order add_tag put them in.
  for (int i = 0; i < static_cast<int>(base_->tags.size()); i++) {
    if (strcasecmp(base_->tags[i].name.c_str(), name) == 0)
      return static_cast<int>(std::size(Bones) + std::size(Tags)) + i;
  }
  return -1;
}

// Tags are left out of the count, although find_bone also returns numbers for them.
int FakeModel::bone_count() const { return static_cast<int>(std::size(Bones)); }

// Undoes the numbering of find_bone: 7 - 4 - 2 = 1 is the second of the type's own tags. A number
// outside all three ranges gives the origin.
vector FakeModel::bone_position(int bone) const {
  const int bones = static_cast<int>(std::size(Bones));
  if (bone >= bones && bone < bones + static_cast<int>(std::size(Tags))) return Tags[bone - bones].pos;
  const int own = bone - bones - static_cast<int>(std::size(Tags));
  if (own >= 0 && own < static_cast<int>(base_->tags.size())) return base_->tags[own].pos;
  return bone >= 0 && bone < bones ? Bones[bone].pos : vector(0, 0, 0);
}

matrix FakeModel::bone_orientation(int bone) const {
  const int own = bone - static_cast<int>(std::size(Bones) + std::size(Tags));
  if (own < 0 || own >= static_cast<int>(base_->tags.size())) return identity_matrix;
  // The tag's direction is its forward axis; up stays as near the world's
  // up as the direction allows.
  vector f = base_->tags[own].dir;
  const float len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
  // A tag without a direction cannot be normalised and keeps the identity.
  if (len <= 0.0f) return identity_matrix;
  f = vector(f.x / len, f.y / len, f.z / len);
  // With a direction almost straight up or down, the cross product with the world's up would
  // shrink towards zero, so z stands in for up.
  vector up = std::fabs(f.y) > 0.99f ? vector(0, 0, 1) : vector(0, 1, 0);
  vector right(up.y * f.z - up.z * f.y, up.z * f.x - up.x * f.z, up.x * f.y - up.y * f.x);
  const float rl = std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z);
  right = vector(right.x / rl, right.y / rl, right.z / rl);
  // Crossing two perpendicular unit vectors gives a unit vector, so up needs no scaling. For a
  // direction of (0, 0, 1) the right axis is (1, 0, 0) and the result is the identity.
  up = vector(f.y * right.z - f.z * right.y, f.z * right.x - f.x * right.z, f.x * right.y - f.y * right.x);
  return matrix(right, up, f);
}

// ---- the kit --------------------------------------------------------------------

WorldKit::WorldKit() {
  Kit = this;
  // The kit's level is flat ground with no pathfinding graph until
  // use_graph: a graph another test read (and left) would steer walks
  // round its walls instead.
  if (Path_graph.loaded) path_graph_free();
  objects_init();
  living_entities_reset();
  GameFlags = GF_SINGLE_PLAYER;
  load_demo_spells_and_items();
  static const std::string xp = table_experience_text(table_demo_experience());
  experience_load_text("experience.tbl", xp.data(), static_cast<int>(xp.size()));
  charinfo_reset();
  for (int kind = 0; kind < 4; kind++) add_type(table_demo_hero(kind));
  for (const char* name : {"Rat", "Golem"}) add_type(table_demo_creature(name, true));
  install_hooks();
  party_inventory_init();
  // A fixed seed gives each kit the same random draws; a test that needs others calls seed itself.
  seed(1);
  timer_game_clock = 1000;
  frame_clock = 0.0;
  // Gives code that reads FrameTimer before the first frame a usual step.
  FrameTimer = 1.0f / 30.0f;
}

WorldKit::~WorldKit() {
  // Frees the graph only if use_graph of this kit loaded it. The entities are then reset while the
  // hooks are still installed.
  if (graph_loaded_) path_graph_free();
  living_entities_reset();
  party_inventory_clear();
  entity_set_world_hooks(EntityWorldHooks{});
  entity_set_effect_hooks(EntityEffectHooks{});
  entity_set_sound_hooks(EntitySoundHooks{});
  entity_set_game_hooks(EntityGameHooks{});
  entity_set_net_hooks(EntityNetHooks{});
  ai_set_hooks(AiHooks{});
  combat_set_hooks(CombatHooks{});
  fx_reset();
  fx_set_layer(FxLayer{});
  fx_set_hits(FxHits{});
  death_set_hooks(DeathHooks{});
  entity_model_set_maker(nullptr);
  console_set_output_hook(nullptr);
  boss_set_spell_observer(nullptr);
  boss_set_scene_hooks(BossSceneHooks{});
  boss_set_level_name("");
  // Only a kit that served tables has replaced the file root and path types. The file layer is
  // shut down before its folder is removed, and the error code keeps the removal from throwing out
  // of a destructor.
  if (!table_root_.empty()) {
    vfile_shutdown();
    Tables_path_type = saved_tables_type_;
    Boss_tables_path_type = saved_boss_type_;
    std::error_code ec;
    std::filesystem::remove_all(table_root_, ec);
  }
  GameFlags = 0;
  Kit = nullptr;
}

int WorldKit::type(const char* name) const {
  const int i = charinfo_lookup(name);
  // The check does not stop the test, so with an unknown name the caller goes on with a negative
  // index.
  EXPECT_GE(i, 0) << "no character type " << name;
  return i;
}

void WorldKit::add_arena(float radius) {
  constexpr float kPost = 0.5f;
  const int posts = static_cast<int>(std::ceil(2.0f * 3.14159265f * (radius + kPost) / kPost));
  for (int i = 0; i < posts; i++) {
    const float a = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(posts);
    add_obstacle((radius + kPost) * std::cos(a), (radius + kPost) * std::sin(a), kPost);
  }
}

// Reuses a loaded type of kind 85, the last one if there are several, and adds a large neutral
// WarHorse1 only when none exists. Null means the type could not be added.
living_entity* WorldKit::spawn_horse(const vector& pos) {
  int t = -1;
  for (int i = 0; i < MAX_CHARACTER_INFO; i++)
    if (Character_infos[i].kind == 85 && Character_infos[i].name) t = i;
  if (t < 0) {
    CharacterRecord horse = table_demo_creature("WarHorse1", true);
    horse.size = "large";
    horse.team = "neutral";
    t = add_type(horse);
  }
  return t < 0 ? nullptr : spawn(t, pos);
}

// The record is turned into table text and read by the game's own parser, so it must pass the same
// reading as a table. Gives the type's index, or -1 when the parser returns nothing.
int WorldKit::add_type(const CharacterRecord& record) {
  const std::string text = table_character_text(record);
  Character_info* ci = charinfo_load_table_text("kit.tbl", text.data(), static_cast<int>(text.size()));
  return ci ? static_cast<int>(ci - Character_infos) : -1;
}

FakeBase* WorldKit::base(int t) { return base_for(&Character_infos[t]); }

// Models look tags up in the shared base at each call, so entities already spawned see the new one
// too. The direction may have any length, as bone_orientation normalises it.
void WorldKit::add_tag(int t, const char* name, const vector& pos, const vector& dir) {
  base(t)->tags.push_back({name, pos, dir});
}

void WorldKit::set_anim(int t, const char* name, float length, float root_speed) {
  const int slot = charinfo_find_move_by_name(&Character_infos[t], name);
  FakeBase* b = base(t);
  // The call to base gives the moves their slots, so a name not found before it is looked up once
  // more.
  const int s = slot >= 0 ? slot : charinfo_find_move_by_name(&Character_infos[t], name);
  ASSERT_GE(s, 0) << "no move " << name;
  b->anims[s].length = length;
  b->anims[s].root_speed = root_speed;
}

void WorldKit::add_event(int t, const char* name, const char* event, float time) {
  FakeBase* b = base(t);
  const int s = charinfo_find_move_by_name(&Character_infos[t], name);
  ASSERT_GE(s, 0) << "no move " << name;
  b->anims[s].events.push_back({event, time});
}

living_entity* WorldKit::spawn(int t, const vector& pos, int object_type, int level, bool no_placement) {
  // The moves must have their animation slots before the entity is created.
  base(t);
  matrix m(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  return living_entity_create(object_type, t, pos, m, 0, level, no_placement);
}

void WorldKit::seed(int s) { os_random_seed(s); }

void WorldKit::advance(float dt) {
  // The game clock follows the summed time, so 1/30 s frames do not drift.
  const int64_t before = std::llround(elapsed_ * 1000.0);
  elapsed_ += dt;
  // Only the difference of the rounded totals is added. Three frames of 1/30 s add 33, 34 and 33
  // ms, together 100, where rounding each alone would give 99.
  const int64_t after = std::llround(elapsed_ * 1000.0);
  timer_game_clock = timestamp_set(timer_game_clock, static_cast<int32_t>(after - before));
  frame_clock += dt;
  FrameTimer = dt;
}

// The clocks move first, so the passes work with the new time, and pending objects are deleted
// before any pass can meet them. The AI's ai_frame is not called here; a test that needs it calls
// it as well, as tentacle_pool_run does.
void WorldKit::frame(float dt) {
  advance(dt);
  objects_delete_pending();
  entities_live_frame(dt);
  entities_footsteps_frame(dt);
  entities_dead_frame(dt);
  speech_texts_frame(dt);
}

void WorldKit::run(float seconds, float dt) {
  // Rounded, because the float quotient can fall just below a whole number and cutting it off
  // would lose a frame.
  const int frames = static_cast<int>(std::lround(seconds / dt));
  for (int i = 0; i < frames; i++) frame(dt);
}

int WorldKit::add_ramp(float x0, float z0, float x1, float z1, float h0, float h1, int layer) {
  // Numbers start at 1 because mesh 0 is the flat ground. floor_at finds the ramp only if x0 is
  // below x1 and z0 is not above z1.
  const int mesh = static_cast<int>(ramps.size()) + 1;
  ramps.push_back({x0, z0, x1, z1, h0, h1, mesh, layer});
  return mesh;
}

void WorldKit::set_party_start(int slot, const vector& p, float heading, int layer) {
  starts[slot] = Start{true, p, heading, layer};
}

bool WorldKit::in_pit(float x, float z) const {
  for (const FakePit& p : pits)
    if (p.holds(x, z)) return true;
  return false;
}

bool WorldKit::step_hit(const vector& start, const vector& step, float radius, vector* hit, float* fraction) const {
  // Holds the smallest fraction of the step at which something was hit; 2 lies outside 0 to 1 and
  // stands for no hit.
  float best = 2.0f;
  const vector end = start + step;
  for (const FakeObstacle& o : obstacles) {
    float t;
    if (segment_circle(start, end, o, radius, &t) && t < best) best = t;
  }
  // The floor: sampled along the step, the crossing found between the last
  // sample above and the first below.
  auto above = [&](float t, float* by) {
    const vector p = start + step * t;
    int mesh;
    // A pit counts as endless depth, so a step over it stays above the floor.
    if (in_pit(p.x, p.z)) {
      *by = 1e9f;
      return true;
    }
    *by = p.y - floor_at(p.x, p.z, &mesh);
    return *by >= 0.0f;
  };
  float prev_by = 0.0f;
  // A step that starts below the floor skips the floor test and can hit only obstacles.
  if (above(0.0f, &prev_by)) {
    constexpr int kSamples = 64;
    for (int i = 1; i <= kSamples; i++) {
      const float t = static_cast<float>(i) / kSamples;
      // An obstacle hit earlier makes the rest of the floor irrelevant.
      if (t >= best) break;
      float by = 0.0f;
      if (above(t, &by)) {
        prev_by = by;
        continue;
      }
      const float t0 = static_cast<float>(i - 1) / kSamples;
      // Interpolates between the two samples: 0.2 above at the first and 0.1 below at the second
      // puts the crossing at 0.2 / 0.3, two thirds of the way.
      const float at = t0 + (t - t0) * prev_by / (prev_by - by);
      if (at < best) best = at;
      break;
    }
  }
  if (best > 1.0f) return false;
  *fraction = best;
  *hit = start + step * best;
  return true;
}

// The first ramp that covers the point decides, otherwise the ground at 0. On a ramp from x 0 to 4
// rising from 0 to 2, x = 1 gives a height of 0.5.
float WorldKit::floor_at(float x, float z, int* mesh) const {
  *mesh = 0;
  for (const FakeRamp& r : ramps) {
    if (x < r.x0 || x > r.x1 || z < r.z0 || z > r.z1) continue;
    *mesh = r.mesh;
    return r.h0 + (r.h1 - r.h0) * (x - r.x0) / (r.x1 - r.x0);
  }
  return 0.0f;
}

void WorldKit::table_root() {
  // The root is made at the first served table and kept for later ones. A second run would
  // overwrite the saved path types with the kit's own.
  if (!table_root_.empty()) return;
  // mkdtemp writes the chosen name into this buffer, so it has to be a writable array.
  char dir[] = "/tmp/world_kit_tablesXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  table_root_ = dir;
  saved_tables_type_ = Tables_path_type;
  saved_boss_type_ = Boss_tables_path_type;
  vfile_shutdown();
  vfile_set_root(table_root_.c_str(), false);
  // In the game's order: the boss tables' folder before the tables'.
  Boss_tables_path_type = vfile_add_path_type("data\\tables\\boss", ".tbl");
  Tables_path_type = vfile_add_path_type("data\\tables", ".tbl");
}

void WorldKit::serve_table(const std::string& name, const std::string& text) {
  table_root();
  const std::filesystem::path at = std::filesystem::path(table_root_) / "data" / "tables" / name;
  std::filesystem::create_directories(at.parent_path());
  // The stream closes when the function returns, so the text is on disk before the game opens the
  // table. Serving the same name again replaces it.
  std::ofstream out(at, std::ios::binary);
  out << text;
}

void WorldKit::end_effect(int handle) {
  for (FakeEffect& f : effects) {
    if (f.handle == handle) f.alive = false;
  }
}

// Ended effects count as well, so this tells how many were started rather than how many still run.
int WorldKit::effects_named(const std::string& name) const {
  int n = 0;
  for (const FakeEffect& f : effects) n += f.name == name;
  return n;
}

// The level goes through the writer and the game's own reader, as a graph file would. The bytes
// must stay alive until the read is over, and a failed read returns before graph_loaded_ is set,
// so the destructor then frees nothing.
void WorldKit::use_graph(const PfgLevel& level) {
  const std::vector<uint8_t> bytes = pfg_bytes(pfg_build(level));
  ReadStream in;
  in.open_memory(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_EQ(path_graph_read(in, static_cast<int>(bytes.size()), "kit.pfg"), 0);
  path_pool_reset();
  graph_loaded_ = true;
}

void WorldKit::use_open_floor(float half) {
  PfgLevel floor;
  floor.min_x = floor.min_z = -half;
  floor.max_x = floor.max_z = half;
  // Takes the entities' own size radii, so the graph and the walkers agree on how wide each size
  // class is.
  for (int c = 0; c < 3; c++) floor.radius[c] = Entity_size_radius[c];
  use_graph(floor);
}

// Changes the game's move record, not the model. base_for copies foot triggers only when it builds
// the base, so one added later does not become a model event; add_event does that.
void WorldKit::add_move_tag(int t, const char* move, int kind, float time) {
  Character_info* ci = &Character_infos[t];
  const int id = charinfo_find_move_by_name(ci, move);
  ASSERT_GE(id, 0) << "no move " << move;
  for (int list = 0; list < NUM_MOVE_LISTS; list++)
    for (Move_info* m = ci->moves[list]; m; m = m->next) {
      if (m->anim_slot != id) continue;
      // A kind the move has already moves; else the first free place.
      for (MoveTrigger& tr : m->triggers)
        if (tr.type == kind) {
          tr.time = time;
          return;
        }
      for (MoveTrigger& tr : m->triggers)
        if (tr.type == 0) {
          tr.type = kind;
          tr.time = time;
          return;
        }
      FAIL() << "move " << move << " has no room for another tag";
    }
}

// Counts frames of 1/30 s since the move began, so 0.1 s is frame 3. The small addition keeps a
// sum that falls just short of 3 from being cut to 2. No entity or no move gives -1.
int WorldKit::move_frame(const living_entity* e) const {
  if (!e || e->current_move_id < 0) return -1;
  return static_cast<int>(std::floor((frame_clock - e->move_start) * 30.0 + 1e-6));
}

void WorldKit::add_navpoint(const char* name, const vector& pos, float heading, int layer) {
  std::string key = name;
  for (char& ch : key) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  navpoints[key] = Navpoint{pos, heading, layer};
}

void WorldKit::set_level(const char* name) { boss_set_level_name(name); }

void WorldKit::serve_boss_table(const char* name, const std::string& text) {
  table_root();
  const std::filesystem::path at = std::filesystem::path(table_root_) / "data" / "tables" / "boss" / name;
  std::filesystem::create_directories(at.parent_path());
  std::ofstream out(at, std::ios::binary);
  out << text;
}

// Copies the filled entries in the order the queue stores them, not sorted by priority; a null
// entity gives an empty list.
std::vector<WorldKit::Queued> WorldKit::queued(const living_entity* e) const {
  std::vector<Queued> out;
  if (!e) return out;
  for (const ai_action& a : e->ai.queue)
    if (a.type != AI_ACTION_NONE) out.push_back({a.type, a.priority, a.target, a.arg, a.point, a.fvalue});
  return out;
}

MoveRecord kit_move(const char* list, const char* anim, const char* variation) {
  MoveRecord m;
  m.list = list;
  m.animation = anim;
  m.action = anim;
  m.variation = variation;
  return m;
}

// Steps the flight until it lands at height 0, enters the pit or has used 999 steps. Position
// moves before speed in each step, x and z speed lose 75 % per second, and the fall itself grows
// by 9.8 per second. frames receives the step in which the flight ended.
vector kit_fly_to_landing(KitFlight f, float dt, float pit_from_z, int* frames) {
  vector last = f.pos;
  for (*frames = 1; *frames < 1000; ++*frames) {
    const vector step = f.v * dt;
    // Cuts the last step at the ground: from height 0.1 with a drop of 0.4, a quarter of it is
    // used.
    if (f.pos.y + step.y < 0.0f) return f.pos + step * (f.pos.y / -step.y);
    f.pos += step;
    // Over the pit there is no landing, so the last point before its edge is the answer.
    if (f.pos.z >= pit_from_z) return last;
    last = f.pos;
    f.v.x *= 1.0f - 0.75f * dt;
    f.v.z *= 1.0f - 0.75f * dt;
    f.v.y -= f.fall * dt;
    f.fall += 9.8f * dt;
  }
  return f.pos;
}

// Scores the candidate alone in a fresh list, so it ends up as best only if the scoring accepts
// it, with no rival to beat.
bool kit_notices(living_entity* seeker, living_entity* candidate) {
  AiCandidates c;
  c.seeker = seeker;
  ai_score_candidate(&c, candidate, false);
  return c.best == candidate;
}
