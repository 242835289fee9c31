// The packets' conversions: handles through the map, quantised positions,
// packed orientations and the level unlock rule against the level table.
#include <gtest/gtest.h>

#include <cmath>

#include "Orrimund/multi/multi_convert.h"
#include "levelscripts/quest_lookup.h"

namespace {
TEST(MultiConvert, HandlesMapOnAClientOnly) {
  multi_handle_map_reset();
  multi_handles_set_client(false);
  EXPECT_EQ(multi_local_handle(1234), 1234);
  multi_handles_set_client(true);
  EXPECT_EQ(multi_local_handle(1234), -1);
  multi_map_handle(1234, 77);
  EXPECT_EQ(multi_local_handle(1234), 77);
  EXPECT_EQ(multi_local_handle(234), 77);  // the same slot
  EXPECT_EQ(multi_local_handle(-1), -1);
  // Any other negative handle maps to nothing, whatever the map holds.
  multi_map_handle(999, 5);
  for (int32_t h : {-2, -1001, -999, INT32_MIN}) EXPECT_EQ(multi_local_handle(h), -1) << h;
  multi_map_handle(-5, 9);
  EXPECT_EQ(multi_local_handle(995), -1);
  multi_handles_set_client(false);
  multi_handle_map_reset();
}

TEST(MultiConvert, PositionsQuantiseByTheFormula) {
  const vector lo{-500.0f, 0.0f, 100.0f}, hi{1500.0f, 0.0f, 4196.0f};
  multi_set_level_bounds(lo, hi);
  uint16_t q[3];
  multi_quantize_pos(vector{0.0f, -1024.0f, 100.0f}, q);
  EXPECT_EQ(q[1], 0);
  EXPECT_EQ(q[2], 0);
  multi_quantize_pos(vector{0.0f, std::nextafter(1024.0f, 0.0f), 0.0f}, q);
  EXPECT_TRUE(q[1] == 65534 || q[1] == 65535) << q[1];
  for (float x : {-500.0f, -123.25f, 0.0f, 777.5f, 1499.0f}) {
    for (float z : {100.0f, 333.0f, 4000.5f}) {
      multi_quantize_pos(vector{x, 10.0f, z}, q);
      EXPECT_EQ(q[0], static_cast<uint16_t>(std::trunc((double(x) + 500.0) / 2000.0 * 65535.0))) << x;
      EXPECT_EQ(q[2], static_cast<uint16_t>(std::trunc((double(z) - 100.0) / 4096.0 * 65535.0))) << z;
      vector back = multi_unquantize_pos(q);
      EXPECT_NEAR(back.x, x, 2000.0 / 65535.0 + 1e-3);
      EXPECT_NEAR(back.z, z, 4096.0 / 65535.0 + 1e-3);
      EXPECT_NEAR(back.y, 10.0f, 2048.0 / 65535.0 + 1e-3);
    }
  }
  // Beyond the box the value stays at its end instead of wrapping round.
  multi_quantize_pos(vector{-600.0f, 5000.0f, 9000.0f}, q);
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 65535);
  EXPECT_EQ(q[2], 65535);
}

TEST(MultiConvert, OrientationsOfEverySignPatternComeBack) {
  // Rotations whose five packed-away elements take every sign pattern.
  int patterns = 0;
  for (int a = 0; a < 12; a++) {
    for (int b = 0; b < 12; b++) {
      for (int c = 0; c < 12; c++) {
        matrix m = matrix::from_angles(0.3f + a * 0.52f, 0.2f + b * 0.52f, 0.1f + c * 0.52f);
        uint8_t packed[MULTI_ORIENT_BYTES];
        multi_pack_orient(m, packed);
        patterns |= 1 << packed[16];
        matrix back = multi_unpack_orient(packed);
        for (int i = 0; i < 9; i++) EXPECT_NEAR(back.m(i), m.m(i), 2e-3f) << a << " " << b << " " << c << " " << i;
      }
    }
  }
  EXPECT_EQ(patterns, -1) << std::hex << patterns;
}

TEST(MultiConvert, TheOrientationBytesFollowTheLayout) {
  matrix m = matrix::from_floats(0.0f, 1.0f, 0.0f, -1.0f, 0.0f, -0.0f, 0.0f, 0.0f, -1.0f);
  uint8_t packed[MULTI_ORIENT_BYTES];
  multi_pack_orient(m, packed);
  const uint8_t expected[MULTI_ORIENT_BYTES] = {0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0, 0, 4};
  for (int i = 0; i < MULTI_ORIENT_BYTES; i++) EXPECT_EQ(packed[i], expected[i]) << i;
}

TEST(MultiConvert, LevelsUnlockByTheTablesMasks) {
  // Each level needs exactly the rows whose provided mask meets its required one.
  for (int level = 0; level < NUM_LEVEL_UNLOCK_ROWS; level++) {
    uint32_t needed = 0;
    for (int i = 0; i < NUM_LEVEL_UNLOCK_ROWS; i++)
      if (Level_unlock_rows[i].own_bits & Level_unlock_rows[level].required_bits) needed |= 1u << i;
    EXPECT_TRUE(multi_level_unlocked(needed, level, 0)) << level;
    for (int i = 0; i < NUM_LEVEL_UNLOCK_ROWS; i++) {
      if (!(needed & (1u << i))) continue;
      EXPECT_FALSE(multi_level_unlocked(needed & ~(1u << i), level, 0)) << level << " without " << i;
    }
    // A finished difficulty unlocks everything at or below it.
    EXPECT_TRUE(multi_level_unlocked(1u << 25, level, 0));
    EXPECT_TRUE(multi_level_unlocked(3u << 25, level, 1));
    EXPECT_EQ(multi_level_unlocked(1u << 25, level, 1), needed == 0);
  }
  EXPECT_TRUE(multi_level_unlocked(0, 0, 0));  // the first level needs nothing
  EXPECT_FALSE(multi_level_unlocked(0, 1, 0));
  EXPECT_FALSE(multi_level_unlocked(0xFFFFFFFFu, 25, 0));
  EXPECT_FALSE(multi_level_unlocked(0xFFFFFFFFu, -1, 0));
}
}  // namespace
