// Throughput of the view's culling tests and of the segment/triangle tests
// that picking and collision run in bulk. Items per second is the figure.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "quarn/gr/gr.h"
#include "quarn/gr/gr3d.h"
#include "quarn/math/intersect.h"
#include "quarn/math/matrix.h"
#include "quarn/math/vector.h"

namespace {

// Times the library's frustum and ray tests over 100,000 prepared objects per pass, with plain
// loops beside the sphere, box and segment tests. The culling half calls start_view() first,
// because the gr_3d calls and the planes copied by plain_planes() depend on the view it sets up.
// The triangle half hands a test function to time_triangle_hits(), with TriangleScene as the
// common input of the segment tests. Rng has a fixed seed, so a benchmark and its plain twin see
// the same objects and their visible or hits counters can be compared.
constexpr int COUNT = 100000;

// A linear congruential generator modulo 2^32, where unsigned wrap does the modulo. A new one
// starts from the same seed, so an extra draw in only one of two paired benchmarks would give them
// different objects.
struct Rng {
  uint32_t s = 12345;
  float next(float lo, float hi) {
    s = s * 1664525u + 1013904223u;
    // Drops the low 8 bits, the least random ones in such a generator; the 24 left fit a float
    // exactly. A value of 8388608 with the range -250 to 250 gives -250 + 250 = 0.
    return lo + (hi - lo) * static_cast<float>(s >> 8) / 16777216.0f;
  }
};

// Puts the eye at the origin with the far plane at 200, while objects are placed up to 250 away on
// an axis, so some lie beyond it.
void start_view() {
  gr_screen.renderer = 0;
  gr_screen.clip_width = 640;
  gr_screen.clip_height = 480;
  gr_screen.offset_x = gr_screen.offset_y = 0;
  gr_screen.aspect = 1.0f;
  gr_3d_set_far_plane(200.0f);
  gr_3d_start_frame(vector{0, 0, 0}, matrix::from_angles(0.1f, 0.0f, 0.3f), 90.0f, false);
}

// Objects scattered in a cube around the eye: under a tenth of them are in
// view and every plane gets to reject some.
void BM_SphereCulling(benchmark::State& state) {
  start_view();
  Rng rng;
  std::vector<vector> centers(COUNT);
  std::vector<float> radii(COUNT);
  for (int i = 0; i < COUNT; i++) {
    centers[i].set(rng.next(-250, 250), rng.next(-250, 250), rng.next(-250, 250));
    radii[i] = rng.next(0.5f, 10.0f);
  }
  int visible = 0;
  for (auto _ : state) {
    // Reset in each pass, so the counter reports one pass and not a sum over the iterations.
    visible = 0;
    for (int i = 0; i < COUNT; i++) visible += !gr_3d_sphere_culled(centers[i], radii[i], true);
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = visible;
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_SphereCulling)->Unit(benchmark::kMillisecond);

void BM_BoxCulling(benchmark::State& state) {
  start_view();
  Rng rng;
  std::vector<vector> mins(COUNT), maxs(COUNT);
  for (int i = 0; i < COUNT; i++) {
    mins[i].set(rng.next(-250, 250), rng.next(-250, 250), rng.next(-250, 250));
    maxs[i] = mins[i] + vector{rng.next(1, 20), rng.next(1, 20), rng.next(1, 20)};
  }
  int visible = 0;
  for (auto _ : state) {
    visible = 0;
    for (int i = 0; i < COUNT; i++) visible += !gr_3d_box_culled(mins[i], maxs[i]);
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = visible;
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_BoxCulling)->Unit(benchmark::kMillisecond);

// The plain forms of the two tests above: the view's own planes copied into a
// flat array and every object tested against every plane in the loop, the
// results ORed.
struct PlainPlane {
  float x, y, z, d;
};
std::vector<PlainPlane> plain_planes(std::vector<plane_record>& records) {
  // The array is first made large enough for the maximum number of planes, then cut to the number
  // gr_3d_get_frustum() returns; shrinking keeps the entries already written.
  records.resize(MAX_FRUSTUM_PLANES);
  records.resize(static_cast<size_t>(gr_3d_get_frustum(records.data(), nullptr)));
  std::vector<PlainPlane> out;
  for (const plane_record& r : records) out.push_back({r.pl.normal.x, r.pl.normal.y, r.pl.normal.z, r.pl.d});
  return out;
}

void BM_PlainSphereCulling(benchmark::State& state) {
  start_view();
  Rng rng;
  std::vector<vector> centers(COUNT);
  std::vector<float> radii(COUNT);
  for (int i = 0; i < COUNT; i++) {
    centers[i].set(rng.next(-250, 250), rng.next(-250, 250), rng.next(-250, 250));
    radii[i] = rng.next(0.5f, 10.0f);
  }
  std::vector<plane_record> records;
  const std::vector<PlainPlane> planes = plain_planes(records);
  const int np = static_cast<int>(planes.size());
  int visible = 0;
  for (auto _ : state) {
    visible = 0;
    for (int i = 0; i < COUNT; i++) {
      const vector& c = centers[i];
      bool out = false;
      // A positive sum is on the side away from the view, so the sphere is out when that distance
      // exceeds its radius. With normal (1, 0, 0), d = -200 and centre x = 215 the sum is 15:
      // radius 10 is culled, radius 20 kept. Nothing exits early, so the work does not depend on
      // the data.
      for (int k = 0; k < np; k++) out |= c.x * planes[k].x + c.y * planes[k].y + c.z * planes[k].z + planes[k].d > radii[i];
      visible += !out;
    }
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = visible;
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_PlainSphereCulling)->Unit(benchmark::kMillisecond);

void BM_PlainBoxCulling(benchmark::State& state) {
  start_view();
  Rng rng;
  std::vector<vector> mins(COUNT), maxs(COUNT);
  for (int i = 0; i < COUNT; i++) {
    mins[i].set(rng.next(-250, 250), rng.next(-250, 250), rng.next(-250, 250));
    maxs[i] = mins[i] + vector{rng.next(1, 20), rng.next(1, 20), rng.next(1, 20)};
  }
  std::vector<plane_record> records;
  const std::vector<PlainPlane> planes = plain_planes(records);
  const int np = static_cast<int>(planes.size());
  int visible = 0;
  for (auto _ : state) {
    visible = 0;
    for (int i = 0; i < COUNT; i++) {
      const vector &lo = mins[i], &hi = maxs[i];
      bool out = false;
      // The corner nearest the inside of each plane: min where the normal is positive.
      for (int k = 0; k < np; k++) {
        const PlainPlane& p = planes[k];
        // If even the corner with the smallest sum is above 0, the whole box is outside. With
        // normal (1, 0, 0) and d = -200, a box from x = 190 to 205 gives -10 and stays, one from
        // 201 to 210 gives 1 and goes. A box outside the view but not wholly beyond a single plane
        // still counts as visible.
        out |= (p.x > 0 ? lo.x : hi.x) * p.x + (p.y > 0 ? lo.y : hi.y) * p.y + (p.z > 0 ? lo.z : hi.z) * p.z + p.d > 0;
      }
      visible += !out;
    }
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = visible;
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_PlainBoxCulling)->Unit(benchmark::kMillisecond);

void BM_OrientedBoxCulling(benchmark::State& state) {
  start_view();
  Rng rng;
  std::vector<matrix> orients(COUNT);
  std::vector<vector> positions(COUNT);
  const vector half{5, 2, 8};
  for (int i = 0; i < COUNT; i++) {
    // Built before timing starts, so the trigonometry is not measured.
    orients[i] = matrix::from_angles(rng.next(0, 6.28f), rng.next(0, 6.28f), rng.next(0, 6.28f));
    positions[i].set(rng.next(-250, 250), rng.next(-250, 250), rng.next(-250, 250));
  }
  int visible = 0;
  for (auto _ : state) {
    visible = 0;
    for (int i = 0; i < COUNT; i++) visible += !gr_3d_oriented_box_culled(orients[i], positions[i], -half, half);
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = visible;
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_OrientedBoxCulling)->Unit(benchmark::kMillisecond);

struct Triangle {
  vector a, b, c;
  plane pl;
};

// Runs `test` over every ray and triangle pair and counts the hits.
template <class Test>
void time_triangle_hits(benchmark::State& state, const std::vector<Triangle>& tris,
                        const std::vector<vector>& origins, const std::vector<vector>& dirs, Test test) {
  // Ray i is tried against triangle i alone, so a pass makes COUNT tests and the vectors must hold
  // at least COUNT entries.
  int hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (int i = 0; i < COUNT; i++) {
      const vector* v[3] = {&tris[i].a, &tris[i].b, &tris[i].c};
      vector p;
      float t;
      hits += test(origins[i], dirs[i], v, tris[i].pl, p, t);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = hits;
  state.SetItemsProcessed(state.iterations() * COUNT);
}

// The scene every side of the segment-triangle comparison is timed on.
struct TriangleScene {
  std::vector<Triangle> tris = std::vector<Triangle>(COUNT);
  std::vector<vector> origins = std::vector<vector>(COUNT), dirs = std::vector<vector>(COUNT);
  TriangleScene() {
    Rng rng;
    for (int i = 0; i < COUNT; i++) {
      Triangle& t = tris[i];
      t.a.set(rng.next(-1, 1), rng.next(-0.2f, 0.2f), rng.next(-1, 1));
      // The y part of (b - a) x (c - a) is 2 * 2 minus a product of two values from -1 to 1, so
      // about 3 or more: the triangles lie fairly flat and never collapse to a line.
      t.b = t.a + vector{rng.next(-1, 1), rng.next(-0.2f, 0.2f), 2.0f};
      t.c = t.a + vector{2.0f, rng.next(-0.2f, 0.2f), rng.next(-1, 1)};
      t.pl.from_points(t.a, t.b, t.c);
      // Swapping two corners reverses the winding and turns the normal up, towards the falling
      // segments; the plain tests reject back faces. The plane has to be rebuilt to match.
      if (t.pl.normal.y < 0) {
        std::swap(t.b, t.c);
        t.pl.from_points(t.a, t.b, t.c);
      }
      origins[i].set(rng.next(-1, 3), 5.0f, rng.next(-1, 3));
      // Falls from y = 5 to y = -5 as t goes from 0 to 1, so a triangle near y = 0 is met around t
      // = 0.5.
      dirs[i].set(rng.next(-0.5f, 0.5f), -10.0f, rng.next(-0.5f, 0.5f));
    }
  }
};

// Segments dropped onto scattered triangles; about one in eight hits.
void BM_SegmentTriangle(benchmark::State& state) {
  TriangleScene scene;
  time_triangle_hits(state, scene.tris, scene.origins, scene.dirs, ix_segment_triangle);
}
BENCHMARK(BM_SegmentTriangle)->Unit(benchmark::kMillisecond);

// The plain baseline on the same segments and triangles: a front-facing
// Moller-Trumbore test with the hit kept to the segment, edges included.
bool plain_segment_triangle(const vector& origin, const vector& dir, const vector* const* tri, const plane&,
                            vector& out_point, float& out_t) {
  // Finds the barycentric weights u and v and the fraction t along dir; the outputs are written
  // only on a hit. For a = (0, 0, 0), b = (0, 0, 2), c = (2, 0, 0), origin (0.5, 5, 0.5) and dir
  // (0, -10, 0): det = 40, u = 0.25, v = 0.25, t = 0.5, and the hit is (0.5, 0, 0.5).
  const vector& a = *tri[0];
  const vector e1 = *tri[1] - a, e2 = *tri[2] - a;
  vector pv;
  dir.cross(pv, e2);
  const float det = vector::dot(e1, pv);
  if (!(det > 0.0f)) return false;  // parallel or entering from behind
  const float inv = 1.0f / det;
  const vector s = origin - a;
  const float u = vector::dot(s, pv) * inv;
  // The negated form also turns away a NaN, which a test for u < 0 or u > 1 would let through.
  if (!(u >= 0.0f && u <= 1.0f)) return false;
  vector qv;
  s.cross(qv, e1);
  const float v = vector::dot(dir, qv) * inv;
  if (!(v >= 0.0f && u + v <= 1.0f)) return false;
  const float t = vector::dot(e2, qv) * inv;
  if (!(t >= 0.0f && t <= 1.0f)) return false;
  out_t = t;
  out_point = origin + dir * t;
  return true;
}

void BM_PlainSegmentTriangle(benchmark::State& state) {
  TriangleScene scene;
  time_triangle_hits(state, scene.tris, scene.origins, scene.dirs, plain_segment_triangle);
}
BENCHMARK(BM_PlainSegmentTriangle)->Unit(benchmark::kMillisecond);

// The same test with its one division left until a hit is known: the
// barycentric bounds are compared against the determinant itself, so a miss
// costs no division at all.
bool plain_segment_triangle_late_divide(const vector& origin, const vector& dir, const vector* const* tri,
                                        const plane&, vector& out_point, float& out_t) {
  const vector& a = *tri[0];
  const vector e1 = *tri[1] - a, e2 = *tri[2] - a;
  vector pv;
  dir.cross(pv, e2);
  const float det = vector::dot(e1, pv);
  if (!(det > 0.0f)) return false;
  const vector s = origin - a;
  const float u = vector::dot(s, pv);
  // det is above 0 here, so scaling the bounds by it keeps their direction. For the triangle
  // worked through in plain_segment_triangle(), u = 10 is held against 40, and the one division is
  // 20 / 40 = 0.5.
  if (!(u >= 0.0f && u <= det)) return false;
  vector qv;
  s.cross(qv, e1);
  const float v = vector::dot(dir, qv);
  if (!(v >= 0.0f && u + v <= det)) return false;
  const float tn = vector::dot(e2, qv);
  if (!(tn >= 0.0f && tn <= det)) return false;
  const float t = tn / det;
  out_t = t;
  out_point = origin + dir * t;
  return true;
}

void BM_PlainSegmentTriangleLateDivide(benchmark::State& state) {
  TriangleScene scene;
  time_triangle_hits(state, scene.tris, scene.origins, scene.dirs, plain_segment_triangle_late_divide);
}
BENCHMARK(BM_PlainSegmentTriangleLateDivide)->Unit(benchmark::kMillisecond);

void BM_LineTriangle(benchmark::State& state) {
  Rng rng;
  std::vector<Triangle> tris(COUNT);
  std::vector<vector> origins(COUNT), dirs(COUNT);
  for (int i = 0; i < COUNT; i++) {
    Triangle& t = tris[i];
    t.a.set(rng.next(-1, 1), rng.next(-1, 1), 0.0f);
    t.b = t.a + vector{2.0f, rng.next(-1, 1), rng.next(-0.2f, 0.2f)};
    t.c = t.a + vector{rng.next(-1, 1), 2.0f, rng.next(-0.2f, 0.2f)};
    t.pl.from_points(t.a, t.b, t.c);
    origins[i].set(rng.next(-1, 3), rng.next(-1, 3), -5.0f);
    // The triangles lie within 0.2 of z = 0, so from z = -5 with a z step of 1 a hit falls at t
    // between 4.8 and 5.2, past the end of dir, where the plain segment tests would refuse it.
    dirs[i].set(rng.next(-0.2f, 0.2f), rng.next(-0.2f, 0.2f), 1.0f);
  }
  time_triangle_hits(state, tris, origins, dirs, ix_line_triangle);
}
BENCHMARK(BM_LineTriangle)->Unit(benchmark::kMillisecond);

}  // namespace
