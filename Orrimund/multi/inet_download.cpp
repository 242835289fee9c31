/*
 * Downloads a file over HTTP or FTP on a background thread while the caller polls status and byte
 * counts. inet_get_file opens a part file beside the target, opens the sockets and starts the
 * thread. There run() resolves the host, connects, makes the request and passes the body through
 * write(). The reply readers are state machines that take raw bytes in pieces of whatever size the
 * socket gives. When run() returns, the thread renames a complete part file over the target, or
 * removes it. Progress crosses between the threads in atomics, and inet_destroy joins the thread
 * before it frees the transfer.
 */
#include "Orrimund/multi/inet_download.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "Orrimund/multi/multi_config.h"
#include "quarn/network/net_debug.h"
#include "quarn/platform/sockets.h"

namespace {
// Limits each wait on its own, not the whole transfer: the lookup, the connect, the sending of a
// request, an FTP reply and a silence in the data each get this long.
std::atomic<int> g_timeout_ms{15000};

using Clock = std::chrono::steady_clock;

int64_t ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Every missing directory of the local path's folder part.
void make_parent_dirs(const char* path) {
  // Works on a copy with forward slashes. For "a\b\c.txt" the folder part is "a/b", and the loop
  // makes "a" and then "a/b", since mkdir creates one level at a time.
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  size_t slash = p.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  std::string dir = p.substr(0, slash);
  // Starting at 1 keeps the leading slash of an absolute path from yielding an empty name. The
  // result of mkdir is ignored because a folder that already exists also fails; a folder that
  // really could not be made shows up when the part file is opened.
  for (size_t i = 1; i <= dir.size(); i++) {
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      ::mkdir(part.c_str(), 0755);
    }
  }
}

// A host lookup on a thread of its own. The request is shared by the
// lookup thread and the waiting transfer: whichever lets go last frees it.
struct LookupRequest {
  std::string name;
  std::atomic<uint32_t> addr{0};
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
  // Set by a waiter that has given up; an address that arrives later then leaves done unset.
  std::atomic<bool> cancelled{false};
};

// The thread is detached because a blocking host lookup cannot be interrupted, so the waiter must
// be able to walk away from it. The lambda copies the shared pointer, which keeps the request
// alive for as long as the lookup runs.
std::shared_ptr<LookupRequest> lookup_start(const char* name) {
  auto r = std::make_shared<LookupRequest>();
  r->name = name;
  try {
    std::thread([r] {
      uint32_t a = 0;
      if (sock_lookup_host(r->name.c_str(), &a)) {
        // The address is stored before done is set, so a waiter that sees done reads a finished
        // address.
        r->addr = a;
        if (!r->cancelled) r->done = true;
      } else {
        r->failed = true;
      }
    }).detach();
  } catch (...) {
    // With no thread to answer, this ends the wait in resolve() at once instead of after the
    // time-out.
    r->failed = true;
  }
  return r;
}

// Connects a non-blocking socket within the time-out, giving up on abort:
// 1 connected, 0 refused or timed out, -1 aborted.
int connect_within(int s, uint32_t addr, uint16_t port, const std::atomic<bool>& abort) {
  int r = sock_connect(s, addr, port);
  if (r == SOCK_CONNECTED) return 1;
  if (r == SOCK_ERROR) return 0;
  auto start = Clock::now();
  // Polls about once a millisecond, so an abort is noticed quickly and the join in
  // InetTransfer::abort() stays short.
  while (!abort) {
    int p = sock_poll_connect(s);
    if (p == SOCK_CONNECT_DONE) return 1;
    if (p == SOCK_CONNECT_FAILED) return 0;
    if (ms_since(start) > g_timeout_ms) return 0;
    sleep_ms(1);
  }
  return -1;
}
}  // namespace

// Zero and negative values become 1, so a wait can always expire.
void inet_set_timeout_ms(int ms) { g_timeout_ms = ms > 0 ? ms : 1; }
int inet_timeout_ms() { return g_timeout_ms; }

// ---- URL ----------------------------------------------------------------

InetUrl inet_parse_url(const char* url, bool ftp) {
  InetUrl u;
  if (!url) {
    u.status = INET_BAD_URL;
    return u;
  }
  const char* p = url;
  size_t scheme = ftp ? 4 : 5;
  if (strncasecmp(p, ftp ? "ftp:" : "http:", scheme) == 0) p += scheme;
  while (*p == '/') p++;
  // A colon anywhere after the scheme is refused, so a URL cannot carry a port or a login; the
  // ports come from Multi_config.
  if (std::strchr(p, ':')) {
    u.status = INET_BAD_URL;
    return u;
  }
  const char* slash = std::strchr(p, '/');
  if (!slash) {
    u.status = INET_BAD_URL;
    return u;
  }
  u.host.assign(p, slash);
  if (u.host.empty()) {
    u.status = INET_BAD_URL;
    return u;
  }
  u.path = slash + 1;
  const char* last = std::strrchr(slash, '/');
  u.file = last + 1;
  // With a single slash, last equals slash and the range would run backwards, so the directory
  // stays empty and FTP sends no CWD.
  if (last > slash) u.directory.assign(slash + 1, last);
  return u;
}

// ---- HTTP reply ---------------------------------------------------------

bool HttpReplyReader::fail(uint32_t why) {
  // FAILED is final: feed() returns false from here on, and finish() keeps the reason stored here.
  state_ = FAILED;
  failure_ = why;
  return false;
}

void HttpReplyReader::body(const uint8_t* data, size_t length) {
  if (length == 0) return;
  body_ += length;
  if (sink_) sink_(user_, data, length);
}

// Lines end in LF, optionally after a CR; a line over 1000 bytes is no
// reply of ours.
bool HttpReplyReader::line_done(const std::string& line) {
  // Takes one complete line, without its line end, and moves the state on. Body bytes do not come
  // through here; feed() handles BODY and CHUNK_DATA itself.
  switch (state_) {
    case STATUS_LINE: {
      if (line.compare(0, 5, "HTTP/") != 0) return fail(INET_PROTOCOL_ERROR);
      size_t space = line.find(' ');
      // The code needs three characters after the blank. In "HTTP/1.1 200 OK" the blank is at 8,
      // so the line must have at least 12 characters and the digits are at 9 to 11.
      if (space == std::string::npos || line.size() < space + 4) return fail(INET_PROTOCOL_ERROR);
      for (size_t i = space + 1; i < space + 4; i++) {
        if (line[i] < '0' || line[i] > '9') return fail(INET_PROTOCOL_ERROR);
      }
      code_ = std::atoi(line.substr(space + 1, 3).c_str());
      if (code_ == 0) return fail(INET_PROTOCOL_ERROR);
      // Any other code ends the transfer, redirects included, so the text of an error page never
      // reaches the file.
      if (code_ != 200) return fail(INET_FILE_REFUSED);
      state_ = HEADERS;
      return true;
    }
    case HEADERS: {
      // The blank line ends the headers. Chunked framing wins over a Content-Length, and an
      // announced length of 0 is finished at once because no body byte will come to trigger the
      // end.
      if (line.empty()) {
        if (chunked_) {
          state_ = CHUNK_SIZE;
        } else if (has_length_ && length_ == 0) {
          state_ = DONE;
        } else {
          state_ = BODY;
        }
        return true;
      }
      if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
        const char* v = line.c_str() + 15;
        while (*v == ' ' || *v == '\t') v++;
        if (*v < '0' || *v > '9') return fail(INET_PROTOCOL_ERROR);
        uint64_t n = 0;
        for (; *v >= '0' && *v <= '9'; v++) {
          // Stops before n * 10 + 9 could pass the 64-bit limit; a wrapped length would end the
          // body at the wrong byte.
          if (n > (UINT64_MAX - 9) / 10) return fail(INET_PROTOCOL_ERROR);
          n = n * 10 + static_cast<uint64_t>(*v - '0');
        }
        has_length_ = true;
        length_ = n;
      } else if (strncasecmp(line.c_str(), "Transfer-Encoding:", 18) == 0) {
        if (line.find("chunked") != std::string::npos || line.find("Chunked") != std::string::npos) chunked_ = true;
      }
      return true;
    }
    case CHUNK_SIZE: {
      // Reads the hexadecimal size up to the first other character: "1a;x" gives 1 * 16 + 10 = 26.
      // At least one digit is needed, and only a semicolon, blank or tab may follow the digits.
      uint64_t n = 0;
      size_t i = 0;
      for (; i < line.size(); i++) {
        char c = line[i];
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) break;
        // If any of the top four bits is in use, another hex digit would push it out of the 64
        // bits.
        if (n >> 60) return fail(INET_PROTOCOL_ERROR);
        n = n * 16 + static_cast<uint64_t>(d);
      }
      if (i == 0 || (i < line.size() && line[i] != ';' && line[i] != ' ' && line[i] != '\t')) {
        return fail(INET_PROTOCOL_ERROR);
      }
      chunk_left_ = n;
      // A chunk of size 0 is the last one; trailer lines may follow it until a blank line.
      state_ = n == 0 ? TRAILER : CHUNK_DATA;
      return true;
    }
    case CHUNK_DATA_END:
      // Chunk data is followed by a line end of its own. Anything else here means the size did not
      // match the data, and the next size line could not be trusted to start in the right place.
      if (!line.empty()) return fail(INET_PROTOCOL_ERROR);
      state_ = CHUNK_SIZE;
      return true;
    case TRAILER:
      if (line.empty()) state_ = DONE;
      return true;
    default:
      return true;
  }
}

// Accepts pieces cut at any byte: line_, body_ and chunk_left_ carry the position from one call to
// the next. False means the reply has failed and failure() has the reason.
bool HttpReplyReader::feed(const uint8_t* data, size_t length) {
  size_t i = 0;
  while (i < length) {
    switch (state_) {
      case FAILED:
        return false;
      case DONE:
        return true;  // bytes after the body are not ours
      case BODY: {
        size_t n = length - i;
        // Takes no more than the announced body. With length 10, 8 bytes already passed on and 5
        // new ones, n becomes 2 and the state turns to DONE.
        if (has_length_ && length_ - body_ < n) n = static_cast<size_t>(length_ - body_);
        body(data + i, n);
        i += n;
        if (has_length_ && body_ == length_) state_ = DONE;
        break;
      }
      case CHUNK_DATA: {
        size_t n = length - i;
        if (chunk_left_ < n) n = static_cast<size_t>(chunk_left_);
        body(data + i, n);
        i += n;
        chunk_left_ -= n;
        if (chunk_left_ == 0) state_ = CHUNK_DATA_END;
        break;
      }
      default: {
        char c = static_cast<char>(data[i++]);
        if (c == '\n') {
          if (!line_.empty() && line_.back() == '\r') line_.pop_back();
          std::string line;
          // Swapping empties line_ before line_done() runs, so the next line starts clean.
          line.swap(line_);
          if (!line_done(line)) return false;
        } else {
          if (line_.size() >= INET_LINE_MAX) return fail(INET_PROTOCOL_ERROR);
          line_.push_back(c);
        }
      }
    }
  }
  return state_ != FAILED;
}

// Called when the server closes the connection. For a body with neither a length nor chunks the
// close is the normal end; in other unfinished states it means something is lacking.
bool HttpReplyReader::finish() {
  if (state_ == DONE) return true;
  if (state_ == BODY && !has_length_) {
    state_ = DONE;
    return true;
  }
  if (state_ == STATUS_LINE || state_ == HEADERS) return fail(INET_PROTOCOL_ERROR);
  // A body cut short (fewer bytes than announced, or chunks without their
  // end) is a failed transfer, not a complete one.
  if (state_ != FAILED) return fail(INET_RECEIVE_ERROR);
  return false;
}

// ---- FTP reply ----------------------------------------------------------

int FtpReplyReader::line_done() {
  std::string line;
  line.swap(line_);
  // Kept for the caller, since the reply to RETR may announce the file size in its text.
  last_ = line;
  auto digits = [&line] {
    return line.size() >= 4 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' && line[1] <= '9' &&
           line[2] >= '0' && line[2] <= '9';
  };
  int code = digits() ? std::atoi(line.substr(0, 3).c_str()) : 0;
  if (multi_) {
    // Inside a multi-line reply anything goes until the line that repeats
    // its code with a blank.
    if (code == multi_ && line[3] == ' ') {
      multi_ = 0;
      return code;
    }
    return 0;
  }
  if (!digits()) return 999;
  if (line[3] == '-') {
    multi_ = code;
    return 0;
  }
  if (line[3] == ' ') return code;
  return 999;
}

int FtpReplyReader::feed(char c) {
  if (c == '\r' || c == '\n') {
    // A reply is complete at its CR, so the LF after it arrives as an empty line and is dropped
    // here.
    if (line_.empty()) return 0;
    return line_done();
  }
  // An overlong line is cut, not refused; its code is in the first characters and survives.
  if (line_.size() < INET_LINE_MAX) line_.push_back(c);
  return 0;
}

// Finds the number after the first bracket: "150 Opening data connection (1234 bytes)" gives 1234.
// Zero stands for unknown, and is also returned for a size beyond 32 bits.
uint32_t ftp_announced_size(const char* line) {
  const char* p = line ? std::strchr(line, '(') : nullptr;
  if (!p) return 0;
  p++;
  uint64_t n = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    if (n > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(n);
}

// ---- transfers ------------------------------------------------------------

class InetTransfer {
 public:
  virtual ~InetTransfer() {
    abort();
    if (file_) std::fclose(file_);
    for (int* s : {&socket_, &listener_, &data_}) {
      if (*s >= 0) sock_close(*s);
      *s = -1;
    }
  }
  void start() {
    // Set before the thread runs: a refusal can come back before
    // std::thread returns, and must not be overwritten by this.
    status_ = INET_CONNECTING;
    try {
      thread_ = std::thread([this] {
        run();
        // The file is the thread's: it ends it on every path, and only a
        // whole one takes the target's place.
        if (file_) {
          std::fclose(file_);
          file_ = nullptr;
        }
        // The part file is in the target's own folder, so this is a plain rename and readers of
        // the target never see a half-written file. It must come after the file is closed.
        if (status_ == INET_COMPLETE && std::rename(part_.c_str(), target_.c_str()) != 0) status_ = INET_FILE_ERROR;
        if (status_ != INET_COMPLETE) std::remove(part_.c_str());
        finished_ = true;
      });
    } catch (...) {
      status_ = INET_THREAD_FAILED;
    }
  }
  // Before the thread starts: a transfer that never runs leaves no file.
  void forget_part() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!part_.empty()) std::remove(part_.c_str());
  }
  // Blocks until the thread has seen the flag and ended. Calling it again is harmless, because a
  // joined thread is no longer joinable.
  void abort() {
    abort_ = true;
    if (thread_.joinable()) {
      net_debug("Aborting....");
      thread_.join();
      net_debug("Aborted....");
    }
  }

  std::atomic<uint32_t> status_{INET_SETTING_UP};
  std::atomic<uint32_t> received_{0};
  std::atomic<uint32_t> total_{0};
  std::atomic<bool> abort_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> too_large_{false};
  // Zero means no limit. Like the target, the sockets and the URL, it is set before start().
  uint32_t max_bytes_ = 0;
  std::string target_, part_;
  // Belongs to the transfer thread once that runs; null means closed.
  FILE* file_ = nullptr;
  int socket_ = -1, listener_ = -1, data_ = -1;
  InetUrl url_;

 protected:
  virtual void run() = 0;

  // The server's address, through the lookup thread for a name: false with
  // the status set when it cannot be had.
  bool resolve(uint32_t* addr) {
    // A numeric address needs no lookup thread.
    if (sock_addr_from_string(url_.host.c_str(), addr)) return true;
    auto r = lookup_start(url_.host.c_str());
    auto start = Clock::now();
    while (!abort_ && !r->done && !r->failed) {
      if (ms_since(start) > g_timeout_ms) break;
      sleep_ms(1);
    }
    if (r->done) {
      *addr = r->addr;
      return true;
    }
    r->cancelled = true;
    status_ = INET_HOST_NOT_FOUND;
    return false;
  }
  bool write(const void* data, size_t length) {
    // Subtracting from the limit avoids a sum that could wrap. With a limit of 100 and 90
    // received, a block of 20 is refused because 90 is more than 80. This also catches bodies
    // whose size was never announced.
    if (max_bytes_ && (length > max_bytes_ || received_ > max_bytes_ - length)) {
      too_large_ = true;
      return false;
    }
    if (length && std::fwrite(data, 1, length, file_) != length) return false;
    received_ += static_cast<uint32_t>(length);
    return true;
  }

 private:
  std::thread thread_;
};

namespace {
class HttpTransfer : public InetTransfer {
 protected:
  static void sink(void* user, const uint8_t* data, size_t length) {
    auto* t = static_cast<HttpTransfer*>(user);
    // The sink has no result to return, so a failed write is noted here and run() checks it after
    // each feed().
    if (!t->write(data, length)) t->write_failed_ = true;
  }
  void run() override {
    uint32_t addr;
    if (!resolve(&addr)) return;
    int c = connect_within(socket_, addr, Multi_config.http_port, abort_);
    if (c < 0) return;
    if (c == 0) {
      status_ = INET_REFUSED;
      return;
    }
    status_ = INET_CONNECTED;
    // "Connection: close" makes the server close after the reply, which is what marks the end of a
    // body without a length. The leading slash is put back because inet_parse_url strips it from
    // the path.
    std::string request = "GET /" + url_.path + " HTTP/1.1\r\nAccept: */*\r\nHost: " + url_.host +
                          "\r\nConnection: close\r\n\r\n";
    size_t sent = 0;
    auto start = Clock::now();
    while (sent < request.size()) {
      if (abort_) return;
      int n = sock_send(socket_, request.data() + sent, request.size() - sent);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n != SOCK_WOULD_BLOCK || ms_since(start) > g_timeout_ms) {
        status_ = INET_RECEIVE_ERROR;
        return;
      } else {
        sleep_ms(1);
      }
    }
    HttpReplyReader reader(sink, this);
    uint8_t block[4096];
    auto quiet = Clock::now();
    bool receiving = false;
    for (;;) {
      if (abort_) return;
      if (reader.state() >= HttpReplyReader::BODY && !receiving) {
        receiving = true;
        // A body announced larger than the limit is not begun.
        if (reader.has_length() && max_bytes_ && reader.content_length() > max_bytes_) {
          too_large_ = true;
          status_ = INET_RECEIVE_ERROR;
          return;
        }
        if (reader.has_length()) total_ = static_cast<uint32_t>(reader.content_length());
        status_ = INET_RECEIVING;
      }
      // Tested before waiting for more, so a reply that ends by its length or last chunk does not
      // depend on the server closing the connection.
      if (reader.done()) break;
      int w = sock_wait_read(socket_, 1);
      if (w == 0) {
        if (ms_since(quiet) > g_timeout_ms) {
          status_ = receiving ? INET_RECEIVE_ERROR : INET_PROTOCOL_ERROR;
          return;
        }
        continue;
      }
      int n = sock_recv(socket_, block, sizeof block);
      if (n == SOCK_WOULD_BLOCK) continue;
      if (n < 0) {
        status_ = INET_RECEIVE_ERROR;
        return;
      }
      if (n == 0) {
        if (!reader.finish()) {
          status_ = reader.failure();
          return;
        }
        break;
      }
      // The time-out measures silence only, so a slow download goes on as long as bytes keep
      // coming.
      quiet = Clock::now();
      if (!reader.feed(block, static_cast<size_t>(n))) {
        status_ = reader.failure();
        return;
      }
      if (write_failed_) {
        status_ = INET_RECEIVE_ERROR;
        return;
      }
    }
    // Closing flushes buffered bytes, so a full disk may show only here; the file must close well
    // before the transfer counts as complete. file_ is cleared either way so that the thread's
    // clean-up does not close it twice.
    if (file_ && std::fclose(file_) != 0) {
      file_ = nullptr;
      status_ = INET_RECEIVE_ERROR;
      return;
    }
    file_ = nullptr;
    status_ = INET_COMPLETE;
  }

 private:
  bool write_failed_ = false;
};

// Uses FTP's active mode: this side listens, tells the server where with PORT, and the server
// connects back to deliver the file. Commands and replies stay on socket_, the file arrives on
// data_.
class FtpTransfer : public InetTransfer {
 public:
  std::string user = "anonymous";
  std::string password = "guest@orrimund.invalid";

 protected:
  // Sends a command (unless null) and reads its reply within the time-out:
  // the code, 999 for a failure or a line that is no reply.
  int command(const char* text) {
    if (text) {
      // Unread bytes of an earlier reply are not this command's.
      char c;
      while (sock_poll_read(socket_) == 1 && sock_recv(socket_, &c, 1) == 1) {
      }
      size_t len = std::strlen(text), sent = 0;
      auto start = Clock::now();
      while (sent < len) {
        int n = sock_send(socket_, text + sent, len - sent);
        if (n > 0) {
          sent += static_cast<size_t>(n);
        } else if (n != SOCK_WOULD_BLOCK || ms_since(start) > g_timeout_ms || abort_) {
          return 999;
        } else {
          sleep_ms(1);
        }
      }
    }
    reply_.reset();
    auto start = Clock::now();
    while (!abort_) {
      int w = sock_wait_read(socket_, 1);
      if (w < 0) return 999;
      if (w == 0) {
        if (ms_since(start) > g_timeout_ms) return 999;
        continue;
      }
      char c;
      // One byte at a time, so nothing after the end of this reply is taken from the socket.
      int n = sock_recv(socket_, &c, 1);
      if (n == SOCK_WOULD_BLOCK) continue;
      if (n <= 0) return 999;
      int code = reply_.feed(c);
      if (code) return code;
    }
    return 999;
  }

  void run() override {
    uint32_t addr;
    if (!resolve(&addr)) return;
    int c = connect_within(socket_, addr, Multi_config.ftp_port, abort_);
    if (c < 0) return;
    if (c == 0) {
      status_ = INET_REFUSED;
      return;
    }
    status_ = INET_CONNECTED;
    // The greeting first, so every later reply is the answer to its command.
    if (command(nullptr) >= 400 || abort_) {
      status_ = INET_LOGIN_REFUSED;
      return;
    }
    char line[INET_LINE_MAX];
    std::snprintf(line, sizeof line, "USER %s\r\n", user.c_str());
    int code = command(line);
    // command() also returns 999 on an abort, so the flag is tested first to keep an abort from
    // being recorded as a refused login.
    if (abort_) return;
    if (code >= 400) {
      status_ = INET_LOGIN_REFUSED;
      return;
    }
    if (code == 331 || code == 332) {
      std::snprintf(line, sizeof line, "PASS %s\r\n", password.c_str());
      code = command(line);
      if (abort_) return;
      if (code >= 400) {
        status_ = INET_LOGIN_REFUSED;
        return;
      }
    }
    status_ = INET_LOGGED_IN;
    // Binary type: the server sends the bytes unconverted, so their count can match the announced
    // size.
    if (command("TYPE I\r\n") >= 400 || abort_) {
      status_ = INET_PROTOCOL_ERROR;
      return;
    }
    if (!url_.directory.empty()) {
      std::snprintf(line, sizeof line, "CWD %s\r\n", url_.directory.c_str());
      if (command(line) >= 400 || abort_) {
        status_ = INET_DIRECTORY_REFUSED;
        return;
      }
    }
    uint32_t local = 0, peer = 0;
    uint16_t port = 0, ignored = 0;
    // The address offered is the one this end has on the control connection, since the server can
    // evidently reach it. The port is the one the system picked when the listener was bound to
    // port 0.
    if (!sock_local_addr(socket_, &local, &ignored) || !sock_local_addr(listener_, nullptr, &port) ||
        !sock_peer_addr(socket_, &peer, &ignored)) {
      status_ = INET_SOCKET_ERROR;
      return;
    }
    // PORT takes the four address bytes and then the port as high and low byte: 5001 goes out as
    // 19,137, since 19 * 256 + 137 = 5001.
    std::snprintf(line, sizeof line, "PORT %u,%u,%u,%u,%u,%u\r\n", local >> 24, (local >> 16) & 255, (local >> 8) & 255,
                  local & 255, port >> 8, port & 255);
    if (command(line) != 200 || abort_) {
      status_ = INET_SOCKET_ERROR;
      return;
    }
    std::snprintf(line, sizeof line, "RETR %s\r\n", url_.file.c_str());
    code = command(line);
    if (abort_) return;
    if (code >= 400) {
      status_ = INET_FILE_REFUSED;
      return;
    }
    // Zero, for an unannounced size, switches off the length check at the end.
    total_ = ftp_announced_size(reply_.last_line().c_str());
    // The data connection: only from the control connection's peer, within
    // the time-out.
    auto start = Clock::now();
    while (data_ < 0) {
      if (abort_) return;
      if (ms_since(start) > g_timeout_ms) {
        status_ = INET_SOCKET_ERROR;
        return;
      }
      if (sock_wait_read(listener_, 1) != 1) continue;
      uint32_t from = 0;
      int s = sock_accept(listener_, &from, nullptr);
      if (s == SOCK_WOULD_BLOCK) continue;
      if (s < 0) {
        status_ = INET_SOCKET_ERROR;
        return;
      }
      if (from != peer) {
        net_debug("ftp: data connection from another address refused");
        sock_close(s);
        continue;
      }
      data_ = s;
    }
    // One data connection is enough, so the listener closes as soon as it is accepted; -1 keeps
    // the destructor from closing it again.
    sock_close(listener_);
    listener_ = -1;
    status_ = INET_RECEIVING;
    uint8_t block[4096];
    auto quiet = Clock::now();
    for (;;) {
      if (abort_) return;
      int w = sock_wait_read(data_, 1);
      if (w == 0) {
        if (ms_since(quiet) > g_timeout_ms) {
          status_ = INET_RECEIVE_ERROR;
          return;
        }
        continue;
      }
      int n = sock_recv(data_, block, sizeof block);
      if (n == SOCK_WOULD_BLOCK) continue;
      if (n < 0) {
        status_ = INET_RECEIVE_ERROR;
        return;
      }
      if (n == 0) break;
      quiet = Clock::now();
      if (!write(block, static_cast<size_t>(n))) {
        status_ = INET_RECEIVE_ERROR;
        return;
      }
    }
    // Fewer bytes than the server announced is no complete file.
    if (total_ && received_ != total_) {
      status_ = INET_RECEIVE_ERROR;
      return;
    }
    if (file_ && std::fclose(file_) != 0) {
      file_ = nullptr;
      status_ = INET_RECEIVE_ERROR;
      return;
    }
    file_ = nullptr;
    status_ = INET_COMPLETE;
  }

 private:
  FtpReplyReader reply_;
};
}  // namespace

// ---- front ----------------------------------------------------------------

InetDownload* inet_get_file(const char* url, const char* local_path, uint32_t max_bytes) {
  // The result is never null, even for bad arguments: the caller reads the reason through
  // inet_error() and must pass the object to inet_destroy(). front_error marks failures found
  // before a transfer exists.
  auto* d = new InetDownload;
  if (!url || !local_path || !*url || !*local_path) {
    d->front_error = 1;
    return d;
  }
  bool http = std::strstr(url, "http:") != nullptr;
  bool ftp = !http && std::strstr(url, "ftp:") != nullptr;
  if (!http && !ftp) {
    d->front_error = 3;
    return d;
  }
  make_parent_dirs(local_path);
  InetTransfer* t = http ? static_cast<InetTransfer*>(new HttpTransfer) : new FtpTransfer;
  d->transfer = t;
  d->is_http = http;
  t->max_bytes_ = max_bytes;
  t->target_ = local_path;
  t->part_ = t->target_ + INET_PART_SUFFIX;
  t->file_ = std::fopen(t->part_.c_str(), "wb");
  if (!t->file_) {
    t->status_ = INET_FILE_ERROR;
    return d;
  }
  t->socket_ = sock_tcp_open();
  if (t->socket_ < 0 || !sock_set_nonblocking(t->socket_)) {
    t->status_ = INET_SOCKET_ERROR;
    // The thread's clean-up never runs on these early returns, so each one must remove the part
    // file itself. The sockets are left to the destructor.
    t->forget_part();
    return d;
  }
  if (ftp) {
    t->listener_ = sock_tcp_open();
    if (t->listener_ < 0 || !sock_bind_any(t->listener_, 0) || !sock_listen(t->listener_, 1) ||
        !sock_set_nonblocking(t->listener_)) {
      t->status_ = INET_SOCKET_ERROR;
      t->forget_part();
      return d;
    }
  }
  t->url_ = inet_parse_url(url, ftp);
  if (t->url_.status) {
    t->status_ = t->url_.status;
    t->forget_part();
    return d;
  }
  t->start();
  if (t->status_ == INET_THREAD_FAILED) t->forget_part();
  return d;
}

bool inet_too_large(const InetDownload* d) { return d && d->transfer && d->transfer->too_large_.load(); }

uint32_t inet_status(const InetDownload* d) { return d && d->transfer ? d->transfer->status_.load() : 0; }
bool inet_is_connecting(const InetDownload* d) { return d && !d->front_error && inet_status(d) == INET_CONNECTING; }
bool inet_is_receiving(const InetDownload* d) { return d && !d->front_error && inet_status(d) == INET_RECEIVING; }
bool inet_is_complete(const InetDownload* d) { return d && !d->front_error && inet_status(d) == INET_COMPLETE; }

bool inet_failed(const InetDownload* d) {
  if (!d || d->front_error) return true;
  // These are the same statuses that inet_error_of_status() gives a non-zero code, so the two
  // lists must change together. Zero, the answer when there is no transfer, counts as failed.
  switch (inet_status(d)) {
    case 0: case 1: case 2: case 4: case 5: case 7: case 9: case 10: case 13: case 14: case 15:
      return true;
    default:
      return false;
  }
}

uint32_t inet_error_of_status(uint32_t status) {
  switch (status) {
    case 0: case 1: case 5: case 7: case 13: case 14:
      return 6;
    case 2:
      return 3;
    case 4:
      return 5;
    case 9: case 10:
      return 4;
    case 15:
      return 2;
    default:
      return 0;
  }
}

uint32_t inet_error(const InetDownload* d) {
  if (!d) return 1;
  if (d->front_error) return d->front_error;
  return inet_error_of_status(inet_status(d));
}

uint32_t inet_bytes_received(const InetDownload* d) { return d && d->transfer ? d->transfer->received_.load() : 0; }
uint32_t inet_total_size(const InetDownload* d) { return d && d->transfer ? d->transfer->total_.load() : 0; }

void inet_abort(InetDownload* d) {
  if (d && d->transfer) d->transfer->abort();
}

void inet_destroy(InetDownload* d) {
  if (!d) return;
  // The thread ends before any part of the transfer is torn down: it runs
  // the derived client's code to its last line.
  if (d->transfer) d->transfer->abort();
  delete d->transfer;
  delete d;
}
