#include "quarn/os/crc32.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CRC32_CARRYLESS 1
#endif

namespace {

// Eight tables: t[0] is the byte-at-a-time table, t[k][i] the remainder of
// byte i followed by k zero bytes, so eight bytes are folded in with eight
// independent lookups instead of a chain of eight.
struct CrcTable {
  uint32_t t[8][256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) {
        c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
      }
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

const CrcTable& table() {
  static const CrcTable tab;
  return tab;
}

#ifdef CRC32_CARRYLESS

// Whole files are fingerprinted as they are read (every table of start-up):
// with carry-less multiplication a block of 64 bytes is folded into four
// 128-bit remainders at a time, then those into one and down to 32 bits by
// Barrett reduction. The constants are powers of x modulo the reflected
// polynomial: x^(4*128+32) and x^(4*128-32) for the 64-byte fold,
// x^(128+32) and x^(128-32) for the 16-byte fold, x^64 for the last 32 bits,
// then the polynomial and its Barrett quotient. Takes 64 bytes or more, a
// multiple of 16, and the running value as the table form keeps it.
__attribute__((target("pclmul,sse2"))) inline __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x's two halves carried forward by the two powers in k, then the next
// 16 bytes added in.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse2"))) uint32_t fold_blocks(uint32_t crc, const unsigned char* p, size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596ll, 0x154442bd4ll);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009ell, 0x1751997d0ll);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124ll);
  const __m128i poly_mu = _mm_set_epi64x(0x1f7011641ll, 0x1db710641ll);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
    x1 = fold(x1, k1k2, load(p));
    x2 = fold(x2, k1k2, load(p + 16));
    x3 = fold(x3, k1k2, load(p + 32));
    x4 = fold(x4, k1k2, load(p + 48));
  }
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = fold(x1, k3k4, load(p));
  // 128 bits to 64, then to 32 bits and the 32 zero bits a CRC appends.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00));
  __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly_mu, 0x10), low32);
  x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, poly_mu, 0x00));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool has_carryless() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return has;
}

#endif

}  // namespace

uint32_t Crc32::update(const void* bytes, size_t count) {
  const auto& t = table().t;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  uint32_t v = value_;
#ifdef CRC32_CARRYLESS
  if (count >= 256 && has_carryless()) {
    const size_t blocks = count & ~static_cast<size_t>(15);
    v = fold_blocks(v, p, blocks);
    p += blocks;
    count -= blocks;
  }
#endif
  for (; count >= 8; count -= 8, p += 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= v;
    v = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; count > 0; --count, ++p) v = (v >> 8) ^ t[0][(v ^ *p) & 0xFF];
  value_ = v;
  return v;
}

uint32_t crc32_of(const void* bytes, size_t count) {
  Crc32 c;
  return c.update(bytes, count);
}
