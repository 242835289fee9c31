#include "Orrimund/multi/lobby_banners.h"

#include <cctype>
#include <strings.h>

#include "quarn/parse/parse.h"

BannerList banner_list_read_text(const char* text, size_t length) {
  BannerList list;
  ParseContext p;
  p.open_memory(BANNER_LIST_NAME, text ? text : "", text ? length : 0);
  p.set_soft_errors(true);
  try {
    if (!p.skip_to_and_require("$Base_url:")) return list;
    char base[512];
    p.read_string(base, sizeof base);
    list.base_url = base;
    while (list.entries.size() < BANNER_MAX_ENTRIES && p.optional_string("$Pcx_name:")) {
      BannerEntry e;
      char buffer[254];
      p.read_string(buffer, sizeof buffer);
      e.pcx_name = buffer;
      if (p.optional_string("+Link:")) {
        p.read_string(buffer, sizeof buffer);
        e.link = buffer;
      }
      list.entries.push_back(e);
    }
    list.ok = true;
  } catch (const ParseFailure&) {
    list = BannerList{};
  }
  p.close();
  return list;
}

std::string banner_cache_name(const std::string& listed) {
  std::string out;
  for (char c : listed) {
    bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    if (!keep) continue;
    if (c == '.' && !out.empty() && out.back() == '.') continue;
    out.push_back(c);
  }
  // No hidden files, and a name of dots alone names a directory.
  size_t first = out.find_first_not_of('.');
  if (first == std::string::npos) return {};
  out.erase(0, first);
  if (out.size() > BANNER_NAME_SIZE - 1) out.resize(BANNER_NAME_SIZE - 1);
  return out;
}

std::string banner_download_url(const std::string& base, const std::string& listed) {
  std::string url = base + listed;
  if (url.size() > BANNER_URL_SIZE - 1) url.resize(BANNER_URL_SIZE - 1);
  return url;
}

bool banner_link_allowed(const std::string& link) {
  return strncasecmp(link.c_str(), "http://", 7) == 0 || strncasecmp(link.c_str(), "https://", 8) == 0;
}
