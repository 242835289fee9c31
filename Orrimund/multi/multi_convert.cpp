/*
 * Turns handles, positions and orientations into their packet form and back, and decides which
 * multiplayer levels are open. The handle map, the client flag and the level's box are shared
 * state set by other modules. Sender and receiver need the same box, or a position comes back in
 * another place.
 */
#include "Orrimund/multi/multi_convert.h"

#include <cmath>
#include <cstring>

#include "levelscripts/quest_lookup.h"
#include "quarn/network/net_bytes.h"

namespace {
bool g_client = false;
int32_t g_map[MULTI_HANDLE_MAP_SIZE];
vector g_min{0, 0, 0};
vector g_max{1, 1, 1};

struct MapInit {
  // Fills the map with -1 at program start; a zeroed array would read as local handle 0 in every
  // slot.
  MapInit() { multi_handle_map_reset(); }
} g_map_init;

// The test is written as a negation so that NaN, for which every comparison is false, also gives
// 0.
uint16_t quantize(float v) {
  // Values outside the range would wrap round; they are held at its ends.
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<uint16_t>(v);
}

float put_f32(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  net_put32(p, u);
  return f;
}

float get_f32(const uint8_t* p) {
  uint32_t u = net_get32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Rounding can push one minus the squares slightly below zero; fabs keeps the root from becoming
// NaN.
float signed_root(float v, bool negative) {
  float r = std::sqrt(std::fabs(v));
  return negative ? -r : r;
}
}  // namespace

void multi_handles_set_client(bool client) { g_client = client; }

void multi_handle_map_reset() {
  for (int32_t& h : g_map) h = -1;
}

int32_t multi_local_handle(int32_t host_handle) {
  if (!g_client) return host_handle;
  // A negative handle other than -1 would index before the map.
  if (host_handle < 0) return -1;
  return g_map[host_handle % MULTI_HANDLE_MAP_SIZE];
}

void multi_map_handle(int32_t host_handle, int32_t local_handle) {
  if (host_handle < 0 || local_handle < 0) return;
  // Handles 41 and 2041 share slot 41, and the later store wins.
  g_map[host_handle % MULTI_HANDLE_MAP_SIZE] = local_handle;
}

void multi_set_level_bounds(const vector& min, const vector& max) {
  g_min = min;
  g_max = max;
}

void multi_quantize_pos(const vector& pos, uint16_t out[3]) {
  out[0] = quantize((pos.x - g_min.x) / (g_max.x - g_min.x) * 65535.0f);
  // The factor is 1/2048. A height of 0 gives 32767.5, cut to 32767, and comes back as about
  // -0.016: the loss stays within one step of about 0.031.
  out[1] = quantize((pos.y + 1024.0f) * 0.00048828125f * 65535.0f);
  out[2] = quantize((pos.z - g_min.z) / (g_max.z - g_min.z) * 65535.0f);
}

vector multi_unquantize_pos(const uint16_t q[3]) {
  return vector{g_min.x + (g_max.x - g_min.x) * q[0] * 1.5259022e-5f, q[1] * 0.031250477f - 1024.0f,
                g_min.z + (g_max.z - g_min.z) * q[2] * 1.5259022e-5f};
}

void multi_pack_orient(const matrix& m, uint8_t out[MULTI_ORIENT_BYTES]) {
  put_f32(out + 0, m.m(0));
  put_f32(out + 4, m.m(1));
  put_f32(out + 8, m.m(3));
  put_f32(out + 12, m.m(4));
  // Rows and columns of a rotation have unit length, so a missing element follows from two known
  // ones except for its sign. With m00 = 0.6 and m01 = 0, m02 is 0.8 or -0.8, and bit 1 tells
  // which.
  uint8_t signs = 0;
  if (m.m(2) < 0) signs |= 1;
  if (m.m(5) < 0) signs |= 2;
  if (m.m(8) < 0) signs |= 4;
  if (m.m(6) < 0) signs |= 8;
  if (m.m(7) < 0) signs |= 16;
  out[16] = signs;
}

matrix multi_unpack_orient(const uint8_t in[MULTI_ORIENT_BYTES]) {
  float m00 = get_f32(in + 0), m01 = get_f32(in + 4), m10 = get_f32(in + 8), m11 = get_f32(in + 12);
  uint8_t s = in[16];
  float m02 = signed_root(1 - m00 * m00 - m01 * m01, s & 1);
  float m12 = signed_root(1 - m10 * m10 - m11 * m11, s & 2);
  // Built from m02 and m12, so it has to come after them.
  float m22 = signed_root(1 - m02 * m02 - m12 * m12, s & 4);
  float m20 = signed_root(1 - m00 * m00 - m10 * m10, s & 8);
  float m21 = signed_root(1 - m01 * m01 - m11 * m11, s & 16);
  return matrix::from_floats(m00, m01, m02, m10, m11, m12, m20, m21, m22);
}

bool multi_level_unlocked(uint32_t completion_bits, int level, int difficulty) {
  if (level < 0 || level >= NUM_LEVEL_UNLOCK_ROWS) return false;
  // The cap keeps the shift below within a signed 32-bit int.
  if (difficulty < 0 || difficulty > 30) return false;
  // Bits 25 and up are read as one signed number; difficulty 2 needs at least 4 there to open the
  // row without looking at the others.
  if ((static_cast<int32_t>(completion_bits) >> 25) >= (1 << difficulty)) return true;
  uint32_t required = Level_unlock_rows[level].required_bits;
  for (int i = 0; i < NUM_LEVEL_UNLOCK_ROWS && i < 25; i++) {
    // Every row whose own bits overlap the required ones must be completed, which bit i of the
    // completion bits records. The loop stops at 25 because the bits above hold the number tested
    // before.
    if ((Level_unlock_rows[i].own_bits & required) && !(completion_bits & (1u << i))) return false;
  }
  return true;
}
