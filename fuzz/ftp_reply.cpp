// FTP control bytes: replies with their codes, 999 or more bytes awaited.
#include <cstddef>
#include <cstdint>

#include "Orrimund/multi/inet_download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FtpReplyReader r;
  for (size_t i = 0; i < size; i++) {
    int code = r.feed(static_cast<char>(data[i]));
    if (code < 0 || code > 999) __builtin_trap();
    if (code) {
      ftp_announced_size(r.last_line().c_str());
      r.reset();
    }
  }
  return 0;
}
