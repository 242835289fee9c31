// The Glide library's fog for a frame's worth of vertices: the table read by
// the entry found from w's exponent, beside the walk along the table that it
// replaced and beside a binary search of the entries' w. The vertices spread
// over the whole table, as a fogged level's do from the camera to the far
// plane.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "quarn/gr/glide/layer/glide_fog.h"

namespace {

uint8_t Table[GLIDE_FOG_TABLE_SIZE];

std::vector<float> one_over_ws(int n) {
  for (int i = 0; i < GLIDE_FOG_TABLE_SIZE; i++) Table[i] = static_cast<uint8_t>(i * 4);
  std::mt19937 rng(7);
  // w from 1 to 60,000, even on the log scale the table keeps.
  std::uniform_real_distribution<float> log_w(0.0f, 15.8f);
  std::vector<float> oow(n);
  for (float& q : oow) q = 1.0f / std::exp2(log_w(rng));
  return oow;
}

// The walk as the library had it, with its w of each entry from ldexp.
float walked(float oow) {
  auto glide_fog_index_to_w = [](int i) { return std::ldexp(1.0f + static_cast<float>(i & 3) / 4.0f, i >> 2); };
  if (oow <= 0.0f) return Table[63] / 255.0f;
  const float w = 1.0f / oow;
  if (w <= glide_fog_index_to_w(0)) return Table[0] / 255.0f;
  for (int i = 1; i < GLIDE_FOG_TABLE_SIZE; i++) {
    const float w1 = glide_fog_index_to_w(i);
    if (w <= w1) {
      const float w0 = glide_fog_index_to_w(i - 1);
      return (Table[i - 1] + (w - w0) / (w1 - w0) * (Table[i] - Table[i - 1])) / 255.0f;
    }
  }
  return Table[63] / 255.0f;
}

void BM_FogIndexed(benchmark::State& state) {
  const std::vector<float> oow = one_over_ws(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    float sum = 0.0f;
    for (float q : oow) sum += glide_fog_of(Table, q);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FogIndexed)->Arg(1000)->Arg(100000);

void BM_FogWalked(benchmark::State& state) {
  const std::vector<float> oow = one_over_ws(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    float sum = 0.0f;
    for (float q : oow) sum += walked(q);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FogWalked)->Arg(1000)->Arg(100000);

// The plain way to find the entry: a binary search of the 64 entries' w,
// computed once.
void BM_FogBinarySearch(benchmark::State& state) {
  const std::vector<float> oow = one_over_ws(static_cast<int>(state.range(0)));
  float ws[GLIDE_FOG_TABLE_SIZE];
  for (int i = 0; i < GLIDE_FOG_TABLE_SIZE; i++) ws[i] = glide_fog_index_to_w(i);
  for (auto _ : state) {
    float sum = 0.0f;
    for (float q : oow) {
      const float w = 1.0f / q;
      const float* at = std::lower_bound(ws, ws + GLIDE_FOG_TABLE_SIZE, w);
      if (at == ws) { sum += Table[0] / 255.0f; continue; }
      if (at == ws + GLIDE_FOG_TABLE_SIZE) { sum += Table[63] / 255.0f; continue; }
      const int i = static_cast<int>(at - ws);
      sum += (Table[i - 1] + (w - ws[i - 1]) / (ws[i] - ws[i - 1]) * (Table[i] - Table[i - 1])) / 255.0f;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FogBinarySearch)->Arg(1000)->Arg(100000);

}  // namespace
