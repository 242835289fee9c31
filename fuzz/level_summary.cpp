// Fuzz target: the loading screen's scan of a level's "_demoscript.tbl"
// (the town flag and the character types it names). A bad table ends in
// the parser's error, never a crash, and the count stays within its 64.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Orrimund/gameplay.h"
#include "fuzz/fatal_throw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_fatal_throws();
  if (size > (1u << 20)) return 0;
  bool town = false;
  int types = -1, to_load = -1;
  try {
    level_summary_text("fuzz_demoscript.tbl", reinterpret_cast<const char*>(data), static_cast<int>(size), &town,
                       &types, &to_load);
  } catch (const FuzzFatal&) {
    return 0;
  }
  if (types < 0 || types > 64 || to_load < 0) std::abort();
  return 0;
}
