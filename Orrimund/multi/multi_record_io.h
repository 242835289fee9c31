#pragma once
// Writing and reading the payloads of game records: little-endian fields,
// unaligned, after the record's three-byte head. A Reader marks itself bad
// on any read past the payload's end, so a short record is refused whole.
#include <cstdint>
#include <cstring>

#include "Orrimund/multi/multi_packet.h"
#include "quarn/network/net_bytes.h"

namespace multi_io {

inline uint32_t f32_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float bits_f32(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// A record being written: the head first, the payload after it.
struct Writer {
  uint8_t* out;
  int n = MULTI_RECORD_HEAD;
  Writer(uint8_t* o, int type) : out(o) { out[0] = static_cast<uint8_t>(type); }
  void u8(uint32_t v) { out[n++] = static_cast<uint8_t>(v); }
  void u16(uint32_t v) {
    net_put16(out + n, static_cast<uint16_t>(v));
    n += 2;
  }
  void u32(uint32_t v) {
    net_put32(out + n, v);
    n += 4;
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v) { u32(f32_bits(v)); }
  void bytes(const uint8_t* b, int count) {
    std::memcpy(out + n, b, static_cast<size_t>(count));
    n += count;
  }
  int end() {
    net_put16(out + 1, static_cast<uint16_t>(n - MULTI_RECORD_HEAD));
    return n;
  }
};

// A payload being read: every read past its end marks it bad.
struct Reader {
  const uint8_t* p;
  int length;
  int pos = 0;
  bool ok = true;
  Reader(const uint8_t* payload, int len) : p(payload), length(len) {}
  bool room(int k) {
    if (!ok || k > length - pos) ok = false;
    return ok;
  }
  uint32_t u8() { return room(1) ? p[pos++] : 0; }
  uint32_t u16() {
    if (!room(2)) return 0;
    pos += 2;
    return net_get16(p + pos - 2);
  }
  uint32_t u32() {
    if (!room(4)) return 0;
    pos += 4;
    return net_get32(p + pos - 4);
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() { return bits_f32(u32()); }
  void bytes(uint8_t* out, int count) {
    if (!room(count)) return;
    std::memcpy(out, p + pos, static_cast<size_t>(count));
    pos += count;
  }
  // Everything read, nothing left over.
  bool done() const { return ok && pos == length; }
};

}  // namespace multi_io
