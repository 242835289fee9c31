// multi.cfg from any bytes: read in full or refused whole with a reason,
// never past a field, never through a fatal error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Orrimund/multi/multi_config.h"
#include "fuzz/fatal_throw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_fatal_throws();
  MultiConfig c;
  std::string problem;
  try {
    if (!multi_config_read_text(c, reinterpret_cast<const char*>(data), static_cast<int>(size), &problem) &&
        problem.empty())
      __builtin_trap();  // a refusal always says why
  } catch (const FuzzFatal&) {
    __builtin_trap();  // a user's file never ends the program
  }
  return 0;
}
