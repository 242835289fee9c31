/*
 * Reads a list of banners, picks one at random, gets its image into a local cache and hands back a
 * bitmap, and separately launches a browser for a banner's link. BannerRotation is a state
 * machine: open() chooses the first state, step() does one state's work per call, and close()
 * drops the download and the bitmap. Fresh visits run from list to image to load; a revisit after
 * a finished run draws on cached files alone. Listed names pass through banner_cache_name before
 * they become local paths, while the download address keeps the name as listed.
 */
#include "Orrimund/multi/lobby_banners.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "quarn/parse/parse.h"

// Soft errors make a parse failure arrive as a ParseFailure exception, caught here. Null text is
// read as empty text.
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
    // The count is tested first, so with ten entries stored an eleventh "$Pcx_name:" is not even
    // looked for, and the list still counts as good.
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
    // Entries read before the failure go too; a caller never sees half a list.
    list = BannerList{};
  }
  p.close();
  return list;
}

// Dots are compared with the last character kept, not the last one read, so dropped slashes cannot
// separate them: "../../a..b.pcx" becomes ".a.b.pcx", then "a.b.pcx" once the leading dot goes.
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

// No slash is put between the two parts, so the base has to end in one.
std::string banner_download_url(const std::string& base, const std::string& listed) {
  std::string url = base + listed;
  if (url.size() > BANNER_URL_SIZE - 1) url.resize(BANNER_URL_SIZE - 1);
  return url;
}

bool banner_link_allowed(const std::string& link) {
  return strncasecmp(link.c_str(), "http://", 7) == 0 || strncasecmp(link.c_str(), "https://", 8) == 0;
}

// ---- the banner steps ---------------------------------------------------------

namespace {
uint64_t file_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string read_file(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char b[4096];
  size_t n;
  // A list is small; a huge file is no list of ours.
  while ((n = std::fread(b, 1, sizeof b, f)) > 0 && out.size() < (1u << 20)) out.append(b, n);
  std::fclose(f);
  return out;
}

// A result outside 0 to n-1 becomes 0, so a faulty random service cannot index past the list. With
// n of 0 the answer is still 0, which is no valid index: callers must rule out an empty list
// first.
int pick(const BannerServices& s, int n) {
  if (n <= 0) return 0;
  int r = s.random ? s.random(n) : std::rand() % n;
  return r < 0 || r >= n ? 0 : r;
}
}  // namespace

// Clearing the handle makes repeated calls harmless, so open(), step() and close() can call this
// without asking whether a download exists.
void BannerRotation::end_download() {
  if (download_ && services.download_end) services.download_end(download_);
  download_ = nullptr;
}

void BannerRotation::open(bool enabled, const char* folder) {
  folder_ = folder ? folder : "";
  if (!enabled || folder_.empty()) {
    end_download();
    name_.clear();
    url_.clear();
    link_.clear();
    step_ = FINISHED;
    opened_before_ = false;
    return;
  }
  // Only a run that reached FINISHED is reshown. close() leaves the step as it is, so a visit left
  // halfway starts again from the list.
  if (opened_before_ && step_ == FINISHED) {
    step_ = RESHOW;
    return;
  }
  end_download();
  name_.clear();
  url_.clear();
  link_.clear();
  step_ = LIST;
  opened_before_ = true;
}

// Fills the three fields even when it returns false; the result tells whether they are enough to
// start a download.
bool BannerRotation::take(const BannerEntry& e, const std::string& base) {
  name_ = banner_cache_name(e.pcx_name);
  url_ = banner_download_url(base, e.pcx_name);
  link_ = e.link.substr(0, BANNER_URL_SIZE - 1);
  return !name_.empty() && !e.pcx_name.empty() && !base.empty();
}

void BannerRotation::refuse_large(const std::string& name) {
  std::remove(cached(name).c_str());
  if (!services.console) return;
  char line[BANNER_NAME_SIZE + 64];
  std::snprintf(line, sizeof line, "Banner %s refused: larger than %u bytes", name.c_str(), BANNER_MAX_BYTES);
  services.console(line);
}

void BannerRotation::step() {
  switch (step_) {
    case LIST: {
      std::string url = folder_ + "/" + BANNER_LIST_NAME;
      download_ = services.download ? services.download(url.c_str(), cached(BANNER_LIST_NAME).c_str()) : nullptr;
      step_ = download_ ? LIST_WAIT : FINISHED;
      return;
    }
    case LIST_WAIT: {
      // A missing state service counts as failure, since waiting on it would never end. The state
      // is read before end_download() gives up the handle, and the file is removed only after
      // that.
      int s = services.download_state ? services.download_state(download_) : -1;
      if (s == 0) return;
      end_download();
      if (s == BANNER_DOWNLOAD_TOO_LARGE) refuse_large(BANNER_LIST_NAME);
      step_ = s > 0 ? PICK : FINISHED;
      return;
    }
    case PICK: {
      std::string text = read_file(cached(BANNER_LIST_NAME));
      BannerList list = banner_list_read_text(text.data(), text.size());
      if (!list.ok) {
        // A wrong list goes, so the next visit fetches it again.
        std::remove(cached(BANNER_LIST_NAME).c_str());
        step_ = FINISHED;
        return;
      }
      // The empty test must come first: it keeps pick() from indexing into a list with no entries.
      if (list.entries.empty() ||
          !take(list.entries[static_cast<size_t>(pick(services, static_cast<int>(list.entries.size())))], list.base_url)) {
        step_ = FINISHED;
        return;
      }
      // A cached image skips the download; LOAD still checks its size.
      if (file_exists(cached(name_))) {
        step_ = LOAD;
        return;
      }
      download_ = services.download ? services.download(url_.c_str(), cached(name_).c_str()) : nullptr;
      step_ = download_ ? IMAGE_WAIT : FINISHED;
      return;
    }
    case IMAGE_WAIT: {
      int s = services.download_state ? services.download_state(download_) : -1;
      if (s == 0) return;
      end_download();
      if (s < 0) {
        // Half an image must not pass for a cached one next time.
        if (s == BANNER_DOWNLOAD_TOO_LARGE) refuse_large(name_);
        std::remove(cached(name_).c_str());
        name_.clear();
        step_ = FINISHED;
        return;
      }
      step_ = LOAD;
      return;
    }
    case LOAD:
      // The old bitmap is released before its number is overwritten, or it could no longer be
      // freed.
      if (bitmap_ >= 0 && services.release_bitmap) services.release_bitmap(bitmap_);
      bitmap_ = -1;
      // An image cached before the limit was kept is not decoded either.
      if (!name_.empty() && file_size(cached(name_)) > BANNER_MAX_BYTES) {
        refuse_large(name_);
        name_.clear();
      }
      if (!name_.empty() && services.load_bitmap) bitmap_ = services.load_bitmap(cached(name_).c_str());
      step_ = FINISHED;
      return;
    // Starts no download: the choice is narrowed to entries whose image is already cached. The
    // pointers in ready stay valid because list is not changed after they are taken.
    case RESHOW: {
      std::string text = read_file(cached(BANNER_LIST_NAME));
      BannerList list = banner_list_read_text(text.data(), text.size());
      std::vector<const BannerEntry*> ready;
      for (const BannerEntry& e : list.entries) {
        std::string n = banner_cache_name(e.pcx_name);
        if (!n.empty() && file_exists(cached(n))) ready.push_back(&e);
      }
      if (!list.ok || ready.empty()) {
        step_ = FINISHED;
        return;
      }
      // The result can be ignored: ready holds only entries with a usable cache name, and the
      // address is not fetched on this path.
      take(*ready[static_cast<size_t>(pick(services, static_cast<int>(ready.size())))], list.base_url);
      step_ = LOAD;
      return;
    }
    case FINISHED:
      return;
  }
}

void BannerRotation::close() {
  end_download();
  if (bitmap_ >= 0 && services.release_bitmap) services.release_bitmap(bitmap_);
  bitmap_ = -1;
}

bool banner_open_link(const std::string& link) {
  if (!banner_link_allowed(link)) return false;
  const char* opener = std::getenv("ORRIMUND_URL_OPENER");
  if (!opener || !*opener) opener = "xdg-open";
  // The exec's failure comes back through a pipe that a successful exec
  // closes; a middle process lets the opener run on unreaped by us.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t middle = ::fork();
  if (middle < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (middle == 0) {
    // The middle process exits at once, so the waitpid below is short and the opener is left to be
    // reaped elsewhere.
    pid_t child = ::fork();
    if (child == 0) {
      const char* argv[] = {opener, link.c_str(), nullptr};
      ::execvp(opener, const_cast<char* const*>(argv));
      int e = errno;
      if (::write(fds[1], &e, sizeof e) < 0) {
      }
      ::_exit(127);
    }
    ::_exit(child < 0 ? 1 : 0);
  }
  ::close(fds[1]);
  int status = 0;
  ::waitpid(middle, &status, 0);
  int e = 0;
  // Our write end had to be closed first, or this read would never see the end of the pipe. It
  // returns 0 when the exec succeeded and the size of an int when it failed, for example with
  // ENOENT for an opener that is not installed.
  ssize_t got = ::read(fds[0], &e, sizeof e);
  ::close(fds[0]);
  // Both parts are needed: a failed second fork writes nothing to the pipe and shows only as exit
  // status 1.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got <= 0;
}
