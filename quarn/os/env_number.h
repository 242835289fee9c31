#pragma once
// Numbers a developer sets in the environment (frame pacing, texture memory,
// loading pace). A value is taken only when the whole text is one number in
// its range: "12abc", "" or a figure past the range changes nothing, rather
// than reaching the game as some other number. Header-only, so the renderer
// libraries built apart from the engine read their settings the same way.
#include <cstdlib>

// text: digits with an optional leading '-' (decimal), or with hex also
// "0x"/"0X" and hexadecimal digits. Leading and trailing blanks are refused.
inline bool whole_number_text(const char* text, long long lo, long long hi, bool hex, long long* out) {
  if (!text || !*text) return false;
  const bool negative = text[0] == '-';
  const char* p = text + negative;
  int base = 10;
  if (hex && !negative && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  // Digit by digit: a library reader would take blanks, a '+', or a second
  // "0x" behind the first.
  if (!*p) return false;
  unsigned long long v = 0;
  for (; *p; p++) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (base == 16 && (*p | 0x20) >= 'a' && (*p | 0x20) <= 'f') d = (*p | 0x20) - 'a' + 10;
    else return false;
    if (v > (~0ull - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) return false;  // past 64 bits
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  // Within what a long long holds on its side of zero.
  if (negative ? v > 9223372036854775808ull : v > 9223372036854775807ull) return false;
  const long long value = negative ? static_cast<long long>(0ull - v) : static_cast<long long>(v);
  if (value < lo || value > hi) return false;
  *out = value;
  return true;
}

// The variable's value when it is set and whole_number_text takes it; else
// fallback. *refused, when given, says whether a value was set and not taken.
inline long long whole_number_from_env(const char* name, long long lo, long long hi, bool hex, long long fallback,
                                       bool* refused = nullptr) {
  const char* text = std::getenv(name);
  long long v = fallback;
  const bool set = text && *text;
  const bool taken = set && whole_number_text(text, lo, hi, hex, &v);
  if (refused) *refused = set && !taken;
  return taken ? v : fallback;
}
