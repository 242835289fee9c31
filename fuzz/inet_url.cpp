// Download addresses from any bytes, as HTTP and as FTP.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Orrimund/multi/inet_download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string url(reinterpret_cast<const char*>(data), size);
  for (bool ftp : {false, true}) {
    InetUrl u = inet_parse_url(url.c_str(), ftp);
    if (u.status == 0 && (u.host.empty() || u.host.find('/') != std::string::npos)) __builtin_trap();
  }
  return 0;
}
