// Marking the faces the frame's decals lie on: sixteen blob shadows, the
// walk-to marker and the selection ring over demo_outdoor's decal-taking
// ground, through each mesh's collision tree, beside the loop the decals
// used before it (every face of every instance a decal's sphere reaches,
// carried into the world and tested against the decal's planes). Then the
// same on one ground of growing fineness, to show how each grows with the
// faces under the decals.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/rendering/decal.h"
#include "Engine/s3d/s3d.h"
#include "quarn/math/planeclip.h"
#include "quarn/os/timer.h"
#include "quarn/vfile/vfile.h"
#include "tools/writers/demo_level_layouts.h"

namespace {

std::string Dir;
int Type = -1;
float Loaded = -1.0f;  // the ground cell of the level loaded, 0 the demo's

void folder() {
  if (!Dir.empty()) return;
  Dir = "/tmp/bench_decal_faces_" + std::to_string(getpid());
  std::filesystem::create_directories(Dir);
  vfile_set_root(Dir.c_str(), false);
  Type = vfile_add_path_type("", ".s3d");
  std::atexit([] { std::filesystem::remove_all(Dir); });
}

// The frame's decals round the middle of the level (x, z within 14 of it):
// sixteen shadows a unit up reaching 3 down, the marker, the ring.
void place_decals() {
  decal_pool_reset();
  for (int i = 0; i < 16; i++) {
    const float x = -10.0f + 6.5f * static_cast<float>(i % 4) + 0.37f * static_cast<float>(i);
    const float z = -9.0f + 6.0f * static_cast<float>(i / 4);
    const float r = std::tan(0.3f) * 2.0f;
    decal_add(0, vector{x, 1.0f, z}, vector{r, 0.0f, 0.0f}, vector{0.0f, 0.0f, r}, 0, false, 0, 3.0f / r);
  }
  decal_add(0, vector{3.0f, 0.0f, 4.0f}, vector{0.5f, 0.0f, 0.0f}, vector{0.0f, 0.0f, 0.5f}, 0, false, 0, 0.75f);
  decal_add_rotated(0, vector{-2.0f, 0.0f, 1.0f}, 30.0f, 1.5f, 1.5f);
}

// cell 0: demo_outdoor; else one 48 by 48 ground cut into cells that size.
bool load(float cell) {
  if (Loaded == cell) return true;
  folder();
  if (Loaded >= 0.0f) s3d_unload(&Level);
  LevelBuilder b;
  if (cell == 0.0f) {
    demo_level_outdoor(b);
  } else {
    b.max_cell = cell;
    b.add_floor("ground", -24.0f, -24.0f, 24.0f, 24.0f, 0.0f, b.texture("demo_grass.tga"), MI_GROUND | MI_DECALS);
  }
  if (!b.write("bench.s3d", Type) || s3d_load("bench.s3d", &Level) != 0) return false;
  decal_mask_layout();
  place_decals();
  Loaded = cell;
  return true;
}

std::vector<int> decal_instances() {
  std::vector<int> out;
  for (int i = 0; i < Level.instance_count; i++)
    if (decal_mask_offset(i) >= 0) out.push_back(i);
  return out;
}

// The loop the decals used: each decal whose sphere meets the instance's
// box sphere tests every face of it, corners carried into the world.
int mark_every_face(int instance) {
  const LevelMeshInstance& mi = Level.instances[instance];
  int order[MAX_DECALS];
  const int n = decal_expiry_order(order, MAX_DECALS);
  const vector bc = (mi.bound_min + mi.bound_max) * 0.5f;
  const float br = (mi.bound_max - mi.bound_min).length() * 0.5f;
  int touched = 0;
  for (int k = 0; k < n; k++) {
    const Decal& d = *decal_get(order[k]);
    if (!d.active || (d.pos - bc).length_squared() > (d.radius + br) * (d.radius + br)) continue;
    touched++;
    for (int f = 0; f < mi.mesh->face_count; f++) {
      const LevelFace& face = mi.mesh->faces[f];
      vector corners[3];
      for (int c = 0; c < 3; c++) {
        mi.mesh->positions[face.v[c]].unrotated(corners[c], mi.orient);
        corners[c] += mi.pos;
      }
      if (points_behind_all_planes(3, corners, d.planes, d.plane_count, 0.0f)) decal_mask_set(instance, f);
    }
  }
  return touched;
}

int marked(const std::vector<int>& instances) {
  int n = 0;
  for (int i : instances)
    for (int f = 0; f < Level.instances[i].mesh->face_count; f++) n += decal_mask_test(i, f);
  return n;
}

template <bool Tree>
void mark_frame(benchmark::State& state, float cell) {
  if (!load(cell)) {
    state.SkipWithError("the level cannot be built");
    return;
  }
  const std::vector<int> instances = decal_instances();
  int faces = 0;
  for (int i : instances) faces += Level.instances[i].mesh->face_count;
  for (auto _ : state) {
    decal_mask_clear();
    for (int i : instances) benchmark::DoNotOptimize(Tree ? decal_mark_faces(i) : mark_every_face(i));
  }
  state.counters["faces"] = faces;
  state.counters["marked"] = marked(instances);
}

void BM_DemoOutdoorTree(benchmark::State& s) { mark_frame<true>(s, 0.0f); }
void BM_DemoOutdoorEveryFace(benchmark::State& s) { mark_frame<false>(s, 0.0f); }
// Cells of 8, 4 and 2 (finer is more than one mesh holds).
void BM_GroundTree(benchmark::State& s) { mark_frame<true>(s, 8.0f / static_cast<float>(s.range(0))); }
void BM_GroundEveryFace(benchmark::State& s) { mark_frame<false>(s, 8.0f / static_cast<float>(s.range(0))); }

BENCHMARK(BM_DemoOutdoorTree);
BENCHMARK(BM_DemoOutdoorEveryFace);
BENCHMARK(BM_GroundTree)->RangeMultiplier(2)->Range(1, 4);
BENCHMARK(BM_GroundEveryFace)->RangeMultiplier(2)->Range(1, 4);

}  // namespace
