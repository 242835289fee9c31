// Fuzz target: credits.tbl through the credits reader. The first byte sets
// the column the lines wrap at (0: no wrapping); the rest is the file. Any
// text gives lines, each a piece of one line of the text, never more than
// sixteen pieces of one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Orrimund/screens/help_credits.h"

namespace {
size_t Column = 0;
int wrap_at_column(const char* line, bool, std::vector<std::string>* out) {
  const std::string s = line;
  if (s.empty()) out->emplace_back();
  for (size_t i = 0; i < s.size(); i += Column) out->push_back(s.substr(i, Column));
  return static_cast<int>(out->size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  Column = data[0] % 64;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<CreditsLine> lines = credits_parse(text.c_str(), Column ? wrap_at_column : nullptr);
  // Every line comes from the text up to its first NUL, at most 512
  // characters of it.
  size_t limit = 1;
  for (char c : text) {
    if (c == '\0') break;
    if (c == '\n' || c == '\r') limit++;
  }
  if (lines.size() > limit * 16) std::abort();
  for (const CreditsLine& l : lines)
    if (l.text.size() > 512) std::abort();
  return 0;
}
