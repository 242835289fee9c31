// A downloaded banner list from any bytes: read or refused without ending
// the program; every cache name it yields stays inside the cache.
#include <cstddef>
#include <cstdint>

#include "Orrimund/multi/lobby_banners.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BannerList list = banner_list_read_text(reinterpret_cast<const char*>(data), size);
  if (list.entries.size() > BANNER_MAX_ENTRIES) __builtin_trap();
  for (const BannerEntry& e : list.entries) {
    std::string name = banner_cache_name(e.pcx_name);
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos || name.size() > 32) __builtin_trap();
    banner_link_allowed(e.link);
    banner_download_url(list.base_url, e.pcx_name);
  }
  return 0;
}
