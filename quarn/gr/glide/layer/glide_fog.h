// The card's fog: a table of 64 densities indexed by w on a log scale, four
// steps per doubling (entry i stands at w = (1 + (i & 3) / 4) * 2^(i >> 2)),
// read between its entries for every vertex. Header-only, so that the library
// and its tests read the same lines.
#pragma once

#include <cstdint>
#include <cstring>

#include "quarn/gr/glide/glide_api.h"

// The w at which entry i (0 to 63) of the fog table stands: 1 + (i & 3) / 4
// is the float's mantissa and i >> 2 its exponent, so the float is built
// from its bits, with no call into the maths library.
inline float glide_fog_index_to_w(int i) {
  const uint32_t bits = (static_cast<uint32_t>(127 + (i >> 2)) << 23) | (static_cast<uint32_t>(i & 3) << 21);
  float w;
  std::memcpy(&w, &bits, sizeof w);
  return w;
}

// The fog density (0 to 1) the table gives a vertex of 1/w `oow`: the table
// read between the two entries around w, the first entry before the table's
// start and the last past its end (and for a w that is no number).
//
// The entry is found from w's exponent and the top two bits of its mantissa,
// not by walking the table: every vertex of a fogged frame asks, and the walk
// cost more than the rest of the vertex. The entry found is the first whose w
// is at least the vertex's, as the walk found it, so every density is the same
// to the bit.
inline float glide_fog_of(const uint8_t* table, float oow) {
  constexpr int last = GLIDE_FOG_TABLE_SIZE - 1;
  if (oow <= 0.0f) return table[last] / 255.0f;
  const float w = 1.0f / oow;
  if (w <= 1.0f) return table[0] / 255.0f;
  if (!(w <= glide_fog_index_to_w(last))) return table[last] / 255.0f;
  // w lies in (1, 2^15 * 1.75]: a normal float with exponent e >= 0. Within a
  // doubling the entries stand at the mantissa's quarters, so the first entry
  // at or above w is the mantissa's quarter rounded up (4 meaning the next
  // doubling's first entry).
  uint32_t bits;
  std::memcpy(&bits, &w, sizeof bits);
  const int e = static_cast<int>(bits >> 23) - 127;
  const int quarter = static_cast<int>(((bits & 0x7FFFFFu) + 0x1FFFFFu) >> 21);
  const int i = 4 * e + quarter;
  const float w0 = glide_fog_index_to_w(i - 1), w1 = glide_fog_index_to_w(i);
  const float f = (w - w0) / (w1 - w0);
  return (table[i - 1] + f * (table[i] - table[i - 1])) / 255.0f;
}
