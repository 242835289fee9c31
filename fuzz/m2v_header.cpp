// M2V image headers of any bytes: the size comes from bytes 4..7 only, each
// side within 12 bits, and a block too short is refused without a read past
// its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "quarn/bmpman/targautils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's length, so a read past it is seen.
  std::vector<uint8_t> block(data, data + size);
  int w = -1, h = -1;
  const bool ok = m2v_parse_size(block.data(), block.size(), &w, &h);
  if (ok != (size >= 8)) abort();
  if (!ok) return 0;
  const int want_w = (data[4] << 4) | (data[5] >> 4);
  const int want_h = ((data[5] & 0x0f) << 8) | data[6];
  if (w != want_w || h != want_h) abort();
  return 0;
}
