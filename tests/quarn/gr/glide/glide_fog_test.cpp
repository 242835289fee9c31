#include "quarn/gr/glide/layer/glide_fog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// The card's table read as its documentation draws it: walk the entries until
// the first whose w (1, 1.25, 1.5, 1.75, 2, 2.5, ... doubling every four)
// reaches the vertex's, and read between it and the one before.
float walked_fog(const uint8_t* table, float oow) {
  auto at = [](int i) { return std::ldexp(1.0f + static_cast<float>(i & 3) / 4.0f, i >> 2); };
  if (oow <= 0.0f) return table[63] / 255.0f;
  const float w = 1.0f / oow;
  if (w <= at(0)) return table[0] / 255.0f;
  for (int i = 1; i < 64; i++) {
    const float w1 = at(i);
    if (w <= w1) {
      const float w0 = at(i - 1);
      const float f = (w - w0) / (w1 - w0);
      return (table[i - 1] + f * (table[i] - table[i - 1])) / 255.0f;
    }
  }
  return table[63] / 255.0f;
}

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// A table whose every step differs, so that reading the wrong pair of entries
// always shows.
struct Table {
  uint8_t t[64];
  Table() {
    for (int i = 0; i < 64; i++) t[i] = static_cast<uint8_t>((i * 37 + i * i) & 0xFF);
  }
};

TEST(GlideFog, EveryOneOverWReadsTheTableAsTheWalkDoes) {
  const Table table;
  // Every 1024th float bit pattern of either sign: four million inputs, all
  // exponents, with NaN, the infinities and the denormals among them.
  uint64_t differing = 0;
  for (uint64_t b = 0; b <= 0xFFFFFFFFull; b += 1024) {
    float oow;
    const uint32_t b32 = static_cast<uint32_t>(b);
    std::memcpy(&oow, &b32, sizeof oow);
    if (bits_of(glide_fog_of(table.t, oow)) != bits_of(walked_fog(table.t, oow))) differing++;
  }
  EXPECT_EQ(differing, 0u);
}

TEST(GlideFog, EachEntryAndTheWsBetweenAndBesideItAreRead) {
  const Table table;
  for (int i = 0; i < 64; i++) {
    const float w = glide_fog_index_to_w(i);
    // At an entry (as near as 1/(1/w) comes back to w) the density is the
    // entry's own.
    EXPECT_NEAR(glide_fog_of(table.t, 1.0f / w), table.t[i] / 255.0f, 1e-4) << i;
    for (float near : {std::nextafter(w, 0.0f), std::nextafter(w, 1e30f)}) {
      EXPECT_EQ(bits_of(glide_fog_of(table.t, 1.0f / near)), bits_of(walked_fog(table.t, 1.0f / near))) << i;
    }
  }
  // Halfway between entries 8 (w 4) and 9 (w 5): the mean of the two.
  EXPECT_FLOAT_EQ(glide_fog_of(table.t, 1.0f / 4.5f), (table.t[8] + table.t[9]) / 2.0f / 255.0f);
  // Before the table, past it and no number at all.
  EXPECT_EQ(glide_fog_of(table.t, 2.0f), table.t[0] / 255.0f);
  EXPECT_EQ(glide_fog_of(table.t, 0.0f), table.t[63] / 255.0f);
  EXPECT_EQ(glide_fog_of(table.t, -1.0f), table.t[63] / 255.0f);
  EXPECT_EQ(glide_fog_of(table.t, 1e-30f), table.t[63] / 255.0f);
  EXPECT_EQ(glide_fog_of(table.t, std::numeric_limits<float>::quiet_NaN()), table.t[63] / 255.0f);
  EXPECT_EQ(glide_fog_of(table.t, std::numeric_limits<float>::infinity()), table.t[0] / 255.0f);
}

}  // namespace
