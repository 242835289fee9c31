#pragma once
// A hash of a name already folded to ASCII lower case, taken eight bytes at
// a time: the lookups on the way to every file (is there a loose copy, which
// packfile member) hash short names millions of times a level, where a byte
// at a time cost as much as the table probe itself.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vfile_detail {

inline uint64_t folded_name_hash(const char* lower, size_t len) {
  constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
  uint64_t h = (len + 1) * K;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t w;
    std::memcpy(&w, lower + i, 8);
    h = (h ^ w) * K;
    h ^= h >> 29;
  }
  if (i < len) {
    uint64_t w = 0;
    for (size_t j = 0; i + j < len; ++j) {
      w |= static_cast<uint64_t>(static_cast<unsigned char>(lower[i + j])) << (8 * j);
    }
    h = (h ^ w) * K;
    h ^= h >> 29;
  }
  h *= K;
  return h ^ (h >> 32);
}

}  // namespace vfile_detail
