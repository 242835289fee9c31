// multi.cfg from any bytes: read in full or refused through the parser's
// fatal error, never past a field.
#include <cstddef>
#include <cstdint>

#include "Orrimund/multi/multi_config.h"
#include "fuzz/fatal_throw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_fatal_throws();
  MultiConfig c;
  try {
    multi_config_read_text(c, reinterpret_cast<const char*>(data), static_cast<int>(size));
  } catch (const FuzzFatal&) {
  }
  return 0;
}
