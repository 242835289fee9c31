#pragma once
// Downloads for the lobby: a small HTTP/1.1 GET client and an active-mode
// (PORT) FTP client, each transfer on a thread of its own, behind one front
// that the caller polls every frame. The status, the counters and the abort
// and finished flags are atomics shared with the polling thread; the local
// file belongs to the transfer thread alone. Every blocking step has a
// time-out, so neither an abort nor a silent server holds the caller.
//
// Ports come from multi.cfg ("HttpPort:", "FtpPort:"); a URL naming a port
// is refused (status 2).
//
// The bytes go to a file beside the target (its name and INET_PART_SUFFIX),
// renamed over the target only once the transfer is complete: a download
// that fails, is aborted or grows past its limit leaves the target as it
// was.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

// Transfer status.
enum InetStatus : uint32_t {
  INET_THREAD_FAILED = 0,
  INET_SOCKET_ERROR = 1,
  INET_BAD_URL = 2,
  INET_CONNECTING = 3,
  INET_HOST_NOT_FOUND = 4,
  INET_REFUSED = 5,
  INET_CONNECTED = 6,
  INET_LOGIN_REFUSED = 7,
  INET_LOGGED_IN = 8,
  INET_DIRECTORY_REFUSED = 9,
  INET_FILE_REFUSED = 10,
  INET_RECEIVING = 11,
  INET_COMPLETE = 12,
  INET_PROTOCOL_ERROR = 13,
  INET_RECEIVE_ERROR = 14,
  INET_FILE_ERROR = 15,
  INET_SETTING_UP = 16,
};

// ---- the readers of what servers send (pure; tests and fuzz targets) ----

struct InetUrl {
  uint32_t status = 0;  // 0 or INET_BAD_URL
  std::string host, path, directory, file;
};
// Parses "http://host/path" (ftp: "ftp://host/dir/file"); the scheme is
// skipped with its slashes whatever it is. A ":" after the scheme or no "/"
// after the host gives INET_BAD_URL.
InetUrl inet_parse_url(const char* url, bool ftp);

// The reply to a GET, fed in pieces as they arrive. Body bytes go to the
// sink; a chunked body is decoded.
class HttpReplyReader {
 public:
  enum State { STATUS_LINE, HEADERS, BODY, CHUNK_SIZE, CHUNK_DATA, CHUNK_DATA_END, TRAILER, DONE, FAILED };
  using Sink = void (*)(void* user, const uint8_t* data, size_t length);
  HttpReplyReader(Sink sink, void* user) : sink_(sink), user_(user) {}
  // Takes bytes; false once the reply failed (status() says how).
  bool feed(const uint8_t* data, size_t length);
  // The server closed the connection: true when the body is whole.
  bool finish();
  State state() const { return state_; }
  // INET_PROTOCOL_ERROR, INET_FILE_REFUSED (a code other than 200), or 0.
  uint32_t failure() const { return failure_; }
  int code() const { return code_; }
  bool chunked() const { return chunked_; }
  bool has_length() const { return has_length_; }
  uint64_t content_length() const { return length_; }
  uint64_t body_bytes() const { return body_; }
  // The body is complete without waiting for the close.
  bool done() const { return state_ == DONE; }

 private:
  bool line_done(const std::string& line);
  void body(const uint8_t* data, size_t length);
  bool fail(uint32_t why);

  Sink sink_;
  void* user_;
  State state_ = STATUS_LINE;
  uint32_t failure_ = 0;
  int code_ = 0;
  bool chunked_ = false;
  bool has_length_ = false;
  uint64_t length_ = 0;
  uint64_t body_ = 0;
  uint64_t chunk_left_ = 0;
  std::string line_;
  bool line_cr_ = false;
};
#define INET_LINE_MAX 1000

// One FTP reply, fed byte by byte: 0 while incomplete, then its code, or 999
// for a line that is no reply ("xyz text" ends a reply, "xyz-text" opens a
// multi-line one that ends at "xyz text").
class FtpReplyReader {
 public:
  int feed(char c);
  void reset() { *this = FtpReplyReader(); }
  // The last whole line of the reply (the size of a RETR is read from it).
  const std::string& last_line() const { return last_; }

 private:
  int line_done();
  std::string line_;
  std::string last_;
  int multi_ = 0;  // the code of an open multi-line reply
};
// The size an FTP reply announces: the number after "(" up to the next
// blank; 0 when there is none.
uint32_t ftp_announced_size(const char* line);

// ---- the front ----

class InetTransfer;

// The blocking steps' time-out in milliseconds (connect, each reply, the
// data connection, silence in a body). 15 s; tests shorten it.
void inet_set_timeout_ms(int ms);
int inet_timeout_ms();

struct InetDownload {
  InetTransfer* transfer = nullptr;
  bool is_http = false;
  uint32_t front_error = 0;
};

#define INET_PART_SUFFIX ".part"
// Starts fetching url into local_path; a body of more than max_bytes (0: no
// limit) ends the transfer as a receive error. Front errors: 1 an argument
// is missing, 3 no http: or ftp: in the URL, 7 no client could be made.
InetDownload* inet_get_file(const char* url, const char* local_path, uint32_t max_bytes = 0);
// The transfer ended because the body is larger than its limit.
bool inet_too_large(const InetDownload* d);
bool inet_is_connecting(const InetDownload* d);
bool inet_is_receiving(const InetDownload* d);
bool inet_is_complete(const InetDownload* d);
bool inet_failed(const InetDownload* d);
// The front error, else the status mapped: 6 for 0, 1, 5, 7, 13, 14; 3 for
// 2; 5 for 4; 4 for 9 and 10; 2 for 15; else 0.
uint32_t inet_error(const InetDownload* d);
uint32_t inet_error_of_status(uint32_t status);
uint32_t inet_status(const InetDownload* d);
uint32_t inet_bytes_received(const InetDownload* d);
uint32_t inet_total_size(const InetDownload* d);
// Stops the transfer and waits for its thread (bounded by the time-out).
void inet_abort(InetDownload* d);
// Aborts when still running, closes everything and frees the front.
void inet_destroy(InetDownload* d);
