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
// The largest banner (or list) taken: a larger one is refused, its download
// stopped, and a console line says so.
#define BANNER_MAX_BYTES (1u << 20)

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

// What the banner steps use of the game; tests give fakes.
struct BannerServices {
  // Starts a download into a local file: a handle, or null when it cannot.
  void* (*download)(const char* url, const char* local) = nullptr;
  // 0 still running, 1 complete, -1 failed, BANNER_DOWNLOAD_TOO_LARGE
  // stopped at BANNER_MAX_BYTES.
  int (*download_state)(void* handle) = nullptr;
  void (*download_end)(void* handle) = nullptr;
  // A bitmap from a file, -1 when it does not load.
  int (*load_bitmap)(const char* path) = nullptr;
  void (*release_bitmap)(int bitmap) = nullptr;
  // A whole number in [0, n).
  int (*random)(int n) = nullptr;
  // A line for the developer console.
  void (*console)(const char* line) = nullptr;
};
#define BANNER_DOWNLOAD_TOO_LARGE -2

// The chat room's banner: the list fetched from the banner folder into the
// cache, one entry picked at random, its image fetched when not cached yet,
// shown, and another cached one on the next visit. One step a frame.
class BannerRotation {
 public:
  enum Step { LIST, LIST_WAIT, PICK, IMAGE_WAIT, LOAD, FINISHED, RESHOW };
  BannerServices services;
  std::string cache_dir;  // the "multicache" folder

  // Opening the chat room: enabled is the registry's "LBYBanners"; folder
  // the banner folder's address (empty: no banners).
  void open(bool enabled, const char* folder);
  void step();
  // Leaving the room: a download in progress ends, the bitmap goes.
  void close();
  Step current() const { return step_; }
  int bitmap() const { return bitmap_; }
  const std::string& name() const { return name_; }
  const std::string& url() const { return url_; }
  const std::string& link() const { return link_; }
  bool clickable() const { return bitmap_ >= 0 && link_.size() > 1; }

 private:
  std::string cached(const std::string& name) const { return cache_dir + "/" + name; }
  bool take(const BannerEntry& e, const std::string& base);
  void refuse_large(const std::string& name);
  void end_download();
  Step step_ = LIST;
  bool opened_before_ = false;
  std::string folder_;
  std::string name_, url_, link_;
  int bitmap_ = -1;
  void* download_ = nullptr;
};

// Opens a banner's link in the browser: only http(s) links, by running the
// opener (ORRIMUND_URL_OPENER, else xdg-open) with the link as its one
// argument, never through a shell. False when refused or not started.
bool banner_open_link(const std::string& link);
#define BANNER_BROWSER_FAILED "Could not locate/launch default Internet Browser"
