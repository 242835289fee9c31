// Creature collision queries of one frame: every one of 10 to 175 walking
// creatures asks whether its step touches another (the first in the live
// list, pushed to its edge), through the game's own call on the world kit,
// against a uniform grid and a sort-and-sweep written here over flat arrays
// of the same positions, radii, teams and heights. Each side lays out its
// structure afresh every frame, as the game's grid does. Items per second
// counts queries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine/Objects/entity_grid.h"
#include "Engine/Objects/living_entity.h"
#include "tests/support/world_kit.h"

namespace {

struct Rng {
  uint32_t s = 99;
  float next(float lo, float hi) {
    s = s * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(s >> 8) / 16777216.0f;
  }
};

// The same crowd for every side: as dense as a melee round the hero, the
// area growing with the count.
struct Crowd {
  std::vector<float> x, y, z, r, h, sx, sz;
  std::vector<int> team;
};

Crowd make_crowd(int n) {
  Crowd c;
  Rng rng;
  const float side = std::sqrt(static_cast<float>(n)) * 1.6f;
  for (int i = 0; i < n; i++) {
    c.x.push_back(rng.next(-side, side));
    c.z.push_back(rng.next(-side, side));
    c.y.push_back(0.0f);
    c.team.push_back(i % 4 == 0 ? 2 : 1);
    const float a = rng.next(0.0f, 6.2832f);
    c.sx.push_back(std::cos(a) * 0.05f);
    c.sz.push_back(std::sin(a) * 0.05f);
  }
  return c;
}

// How the game's frame is told to the grid: a whole world frame of the kit
// (creatures' thinking and moving included), or only the grid's notice that
// the list changed, which lays it out afresh just the same and leaves the
// queries the only other work, as on the plain sides.
enum class NewFrame { world, grid_only, world_alone };

void run_game(benchmark::State& state, NewFrame frame) {
  const int n = static_cast<int>(state.range(0));
  WorldKit kit;
  const int rat = kit.type("Rat");
  Crowd c = make_crowd(n);
  std::vector<living_entity*> es;
  for (int i = 0; i < n; i++) {
    living_entity* e = kit.spawn(rat, {c.x[i], c.y[i], c.z[i]}, OBJ_CREATURE, 1, true);
    e->set_team(c.team[i]);
    e->set_move_mode(1.5f);
    es.push_back(e);
  }
  int hits = 0;
  vector out;
  for (auto _ : state) {
    if (frame == NewFrame::grid_only) entity_grid_list_changed();
    else kit.advance(1.0f / 30.0f);  // a new frame: the grid is laid out afresh
    if (frame == NewFrame::world_alone) continue;
    hits = 0;
    for (int i = 0; i < n; i++) hits += es[i]->collide_with_entities(vector(c.sx[i], 0, c.sz[i]), &out, true);
    benchmark::DoNotOptimize(hits);
  }
  state.counters["contacts"] = hits;
  state.SetItemsProcessed(state.iterations() * n);
}
void BM_GameCollision(benchmark::State& s) { run_game(s, NewFrame::world); }
void BM_GameCollisionGridOnly(benchmark::State& s) { run_game(s, NewFrame::grid_only); }
void BM_GameWorldFrameAlone(benchmark::State& s) { run_game(s, NewFrame::world_alone); }
BENCHMARK(BM_GameCollision)->Arg(10)->Arg(50)->Arg(100)->Arg(175);
BENCHMARK(BM_GameCollisionGridOnly)->Arg(10)->Arg(50)->Arg(100)->Arg(175);
// The world frame without the queries: what the first figure holds besides
// the collision work.
BENCHMARK(BM_GameWorldFrameAlone)->Arg(10)->Arg(50)->Arg(100)->Arg(175);

// The exact contact test of the game, on the flat arrays; true with the
// pushed point when i's step touches o.
inline bool touches(const Crowd& c, int i, int o, float px, float pz, vector* out) {
  const float dx = px - c.x[o], dz = pz - c.z[o];
  const float rs = (c.r[i] + c.r[o]) * (c.team[o] == c.team[i] ? 0.75f : 1.0f);
  if (dx * dx + dz * dz >= rs * rs) return false;
  const float hx = c.x[i] - c.x[o], hz = c.z[i] - c.z[o];
  if (dx * dx + dz * dz >= hx * hx + hz * hz) return false;
  if (c.y[i] > c.y[o] + c.h[o] || c.y[o] > c.y[i] + c.h[i]) return false;
  const float d = std::sqrt(dx * dx + dz * dz);
  *out = vector(c.x[o] + (d > 0.0f ? dx / d : 1.0f) * rs, c.y[i], c.z[o] + (d > 0.0f ? dz / d : 0.0f) * rs);
  return true;
}

Crowd crowd_with_sizes(int n) {
  Crowd c = make_crowd(n);
  WorldKit kit;
  living_entity* e = kit.spawn(kit.type("Rat"), {0, 0, 0});
  c.r.assign(n, e->get_radius());
  c.h.assign(n, e->get_height());
  return c;
}

void BM_PlainGrid(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Crowd c = crowd_with_sizes(n);
  const float max_r = *std::max_element(c.r.begin(), c.r.end());
  const float cell = 2.0f * max_r;
  std::vector<int> head, next(n);
  int hits = 0;
  vector out;
  for (auto _ : state) {
    float lo_x = c.x[0], hi_x = c.x[0], lo_z = c.z[0], hi_z = c.z[0];
    for (int i = 1; i < n; i++) {
      lo_x = std::min(lo_x, c.x[i]), hi_x = std::max(hi_x, c.x[i]);
      lo_z = std::min(lo_z, c.z[i]), hi_z = std::max(hi_z, c.z[i]);
    }
    const int nx = static_cast<int>((hi_x - lo_x) / cell) + 1, nz = static_cast<int>((hi_z - lo_z) / cell) + 1;
    head.assign(static_cast<size_t>(nx) * nz, -1);
    auto coord = [](float v, float lo, float cell_size, int count) {
      return std::clamp(static_cast<int>((v - lo) / cell_size), 0, count - 1);
    };
    // Filed from the back: each cell's list runs in index order.
    for (int i = n - 1; i >= 0; i--) {
      const int k = coord(c.z[i], lo_z, cell, nz) * nx + coord(c.x[i], lo_x, cell, nx);
      next[i] = head[k];
      head[k] = i;
    }
    hits = 0;
    for (int i = 0; i < n; i++) {
      const float px = c.x[i] + c.sx[i], pz = c.z[i] + c.sz[i], reach = c.r[i] + max_r;
      const int x0 = coord(px - reach, lo_x, cell, nx), x1 = coord(px + reach, lo_x, cell, nx);
      const int z0 = coord(pz - reach, lo_z, cell, nz), z1 = coord(pz + reach, lo_z, cell, nz);
      int first = n;
      for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++)
          for (int o = head[z * nx + x]; o >= 0 && o < first; o = next[o])
            if (o != i && touches(c, i, o, px, pz, &out)) first = o;
      hits += first < n;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["contacts"] = hits;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainGrid)->Arg(10)->Arg(50)->Arg(100)->Arg(175);

void BM_PlainSortSweep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Crowd c = crowd_with_sizes(n);
  const float max_r = *std::max_element(c.r.begin(), c.r.end());
  std::vector<int> order(n);
  std::vector<float> xs(n);
  int hits = 0;
  vector out;
  for (auto _ : state) {
    for (int i = 0; i < n; i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return c.x[a] < c.x[b]; });
    for (int i = 0; i < n; i++) xs[i] = c.x[order[i]];
    hits = 0;
    for (int i = 0; i < n; i++) {
      const float px = c.x[i] + c.sx[i], pz = c.z[i] + c.sz[i], reach = c.r[i] + max_r;
      const int from = static_cast<int>(std::lower_bound(xs.begin(), xs.end(), px - reach) - xs.begin());
      int first = n;
      for (int k = from; k < n && xs[k] <= px + reach; k++) {
        const int o = order[k];
        if (o != i && o < first && touches(c, i, o, px, pz, &out)) first = o;
      }
      hits += first < n;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["contacts"] = hits;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainSortSweep)->Arg(10)->Arg(50)->Arg(100)->Arg(175);

// The plain grid again, but reading each creature's place, size, team and
// state from the live creatures themselves, as the game must (any of them
// may change between two queries without a word to the grid): the floor of
// the game's own figure, apart from what the flat arrays save.
void BM_PlainGridOnCreatures(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Crowd c = crowd_with_sizes(n);  // its own kit, gone before this one
  WorldKit kit;
  std::vector<living_entity*> es;
  for (int i = 0; i < n; i++) {
    living_entity* e = kit.spawn(kit.type("Rat"), {c.x[i], c.y[i], c.z[i]}, OBJ_CREATURE, 1, true);
    e->set_team(c.team[i]);
    es.push_back(e);
  }
  float max_r = 0.0f;
  std::vector<float> fx(n), fz(n);
  std::vector<int> head, next(n);
  int hits = 0;
  vector out;
  for (auto _ : state) {
    max_r = 0.0f;
    for (int i = 0; i < n; i++) fx[i] = es[i]->pos.x, fz[i] = es[i]->pos.z, max_r = std::max(max_r, es[i]->get_radius());
    const float cell = 2.0f * max_r;
    const float lo_x = *std::min_element(fx.begin(), fx.end()), hi_x = *std::max_element(fx.begin(), fx.end());
    const float lo_z = *std::min_element(fz.begin(), fz.end()), hi_z = *std::max_element(fz.begin(), fz.end());
    const int nx = static_cast<int>((hi_x - lo_x) / cell) + 1, nz = static_cast<int>((hi_z - lo_z) / cell) + 1;
    head.assign(static_cast<size_t>(nx) * nz, -1);
    auto coord = [](float v, float lo, float cell_size, int count) {
      return std::clamp(static_cast<int>((v - lo) / cell_size), 0, count - 1);
    };
    for (int i = n - 1; i >= 0; i--) {
      const int k = coord(fz[i], lo_z, cell, nz) * nx + coord(fx[i], lo_x, cell, nx);
      next[i] = head[k];
      head[k] = i;
    }
    hits = 0;
    for (int i = 0; i < n; i++) {
      const living_entity* self = es[i];
      const float px = self->pos.x + c.sx[i], pz = self->pos.z + c.sz[i], my_r = self->get_radius();
      const float reach = my_r + max_r;
      const int x0 = coord(px - reach, lo_x, cell, nx), x1 = coord(px + reach, lo_x, cell, nx);
      const int z0 = coord(pz - reach, lo_z, cell, nz), z1 = coord(pz + reach, lo_z, cell, nz);
      int first = n;
      for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++)
          for (int k = head[z * nx + x]; k >= 0 && k < first; k = next[k]) {
            const living_entity* o = es[k];
            if (o == self) continue;
            const float dx = px - o->pos.x, dz = pz - o->pos.z;
            const float rs = (my_r + o->get_radius()) * (o->team == self->team ? 0.75f : 1.0f);
            if (dx * dx + dz * dz >= rs * rs || (o->state & ES_AI_DISABLED)) continue;
            const float hx = self->pos.x - o->pos.x, hz = self->pos.z - o->pos.z;
            if (dx * dx + dz * dz >= hx * hx + hz * hz) continue;
            if (self->pos.y > o->pos.y + o->get_height() || o->pos.y > self->pos.y + self->get_height()) continue;
            const float d = std::sqrt(dx * dx + dz * dz);
            out = vector(o->pos.x + (d > 0.0f ? dx / d : 1.0f) * rs, self->pos.y,
                         o->pos.z + (d > 0.0f ? dz / d : 0.0f) * rs);
            first = k;
          }
      hits += first < n;
    }
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(out);
  }
  state.counters["contacts"] = hits;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainGridOnCreatures)->Arg(10)->Arg(50)->Arg(100)->Arg(175);

}  // namespace
