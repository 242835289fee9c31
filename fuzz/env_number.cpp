// Numbers from the environment, any text: a value is taken only when the text
// is exactly one number in range, and then it is the number the digits say,
// worked out here digit by digit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quarn/os/env_number.h"

namespace {

// The number the text spells, or false when it spells none or one past 64
// bits.
bool spelled(const std::string& t, bool hex, __int128* out) {
  size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  i += negative;
  int base = 10;
  if (!negative && hex && t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= t.size()) return false;
  __int128 v = 0;
  for (; i < t.size(); i++) {
    const char c = t[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') d = (c | 0x20) - 'a' + 10;
    else return false;
    v = v * base + d;
    if (v > (static_cast<__int128>(1) << 64)) return false;
  }
  *out = negative ? -v : v;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool hex = data[0] & 1;
  const long long lo = (data[0] & 2) ? -1000 : 0;
  const long long hi = (data[0] & 4) ? 4294967295ll : 1000;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (text.find('\0') != std::string::npos) return 0;
  long long got = 12345;
  const bool taken = whole_number_text(text.c_str(), lo, hi, hex, &got);
  __int128 want;
  const bool is_number = spelled(text, hex, &want);
  const bool should = is_number && want >= lo && want <= hi;
  if (taken != should) abort();
  if (taken && got != static_cast<long long>(want)) abort();
  if (!taken && got != 12345) abort();
  return 0;
}
