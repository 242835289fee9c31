// An HTTP reply from any bytes, fed in two pieces, then the close: the body
// never exceeds an announced length and never holds more than was sent.
#include <cstddef>
#include <cstdint>

#include "Orrimund/multi/inet_download.h"

namespace {
void count(void* user, const uint8_t*, size_t length) { *static_cast<size_t*>(user) += length; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t body = 0;
  HttpReplyReader reader(count, &body);
  size_t half = size / 2;
  if (reader.feed(data, half)) reader.feed(data + half, size - half);
  reader.finish();
  if (body > size || body != reader.body_bytes()) __builtin_trap();
  if (reader.has_length() && !reader.chunked() && body > reader.content_length()) __builtin_trap();
  return 0;
}
