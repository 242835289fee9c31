#pragma once
// The chat room's banner list, "new_lbybanners.cfg", as it comes from the
// online service's banner folder:
//   $Base_url: "http://host/folder/"
//   $Pcx_name: "name.pcx"   +Link: "http://..."   (once per banner)
//   #End
// The list is outside data: it is read by the table parser in its soft mode,
// so a wrong list is refused, never the end of the program; a name becomes
// a bare file name of the cache, and only web links are ever opened.
#include <cstddef>
#include <string>
#include <vector>

#define BANNER_LIST_NAME "new_lbybanners.cfg"
#define BANNER_MAX_ENTRIES 10
#define BANNER_NAME_SIZE 33   // cached file name: 32 characters
#define BANNER_URL_SIZE 256   // a download address or a link: 255

struct BannerEntry {
  std::string pcx_name;  // as listed (cut to 253 characters by the reader)
  std::string link;
};

struct BannerList {
  bool ok = false;  // false: no "$Base_url:", or the text is no list
  std::string base_url;
  std::vector<BannerEntry> entries;  // the first ten
};

BannerList banner_list_read_text(const char* text, size_t length);

// The cache's file name for a listed name: letters, digits, "-", "_" and
// "." only (anything else dropped, ".." never kept), at most 32 characters.
// Empty when nothing is left.
std::string banner_cache_name(const std::string& listed);
// The download address of an entry: the base followed by the listed name,
// cut to 255 characters.
std::string banner_download_url(const std::string& base, const std::string& listed);
// Only http:// and https:// links are opened.
bool banner_link_allowed(const std::string& link);
