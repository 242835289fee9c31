#pragma once
// Numbers a developer sets in the environment (frame pacing, texture memory,
// loading pace). A value is taken only when the whole text is one number in
// its range: "12abc", "" or a figure past the range changes nothing, rather
// than reaching the game as some other number. Header-only, so the renderer
// libraries built apart from the engine read their settings the same way.
#include <cerrno>
#include <cstdlib>

// text: digits with an optional leading '-' (decimal), or with hex also
// "0x"/"0X" and hexadecimal digits. Leading and trailing blanks are refused.
inline bool whole_number_text(const char* text, long long lo, long long hi, bool hex, long long* out) {
  if (!text || !*text) return false;
  const char first = text[0];
  if (first != '-' && (first < '0' || first > '9')) return false;
  const bool is_hex = hex && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(is_hex ? text + 2 : text, &end, is_hex ? 16 : 10);
  // strtoll would take a sign or blanks behind "0x"; the digits must follow it.
  if (is_hex && (text[2] < '0' || (text[2] > '9' && (text[2] | 0x20) < 'a') || (text[2] | 0x20) > 'f'))
    return false;
  if (errno == ERANGE || !end || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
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
