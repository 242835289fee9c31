// The download clients: the URL, HTTP and FTP reply readers from bytes
// written here, and whole transfers from small servers the test runs on
// 127.0.0.1 (a reply with chunks, one ended by the close, one that never
// comes).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Orrimund/multi/inet_download.h"
#include "Orrimund/multi/multi_config.h"
#include "quarn/platform/sockets.h"
#include "tests/support/lobby_servers.h"

namespace {
using Clock = std::chrono::steady_clock;

// Each row gives a URL, whether it is read as FTP, and the status and parts expected from it.
// Status 0 means the URL was taken apart. A port, a missing path and an empty host are each
// refused whole with INET_BAD_URL.
TEST(InetUrl, PartsAndRefusals) {
  struct Case {
    const char* url;
    bool ftp;
    uint32_t status;
    const char* host;
    const char* path;
    const char* directory;
    const char* file;
  } cases[] = {
      {"http://banners.test/lobby/new_lbybanners.cfg", false, 0, "banners.test", "lobby/new_lbybanners.cfg", "lobby",
       "new_lbybanners.cfg"},
      {"http://127.0.0.1/a.pcx", false, 0, "127.0.0.1", "a.pcx", "", "a.pcx"},
      {"ftp://files.test/pub/deep/x.bin", true, 0, "files.test", "pub/deep/x.bin", "pub/deep", "x.bin"},
      {"ftp://files.test:2121/pub/x.bin", true, INET_BAD_URL, "", "", "", ""},
      {"http://host:80/x", false, INET_BAD_URL, "", "", "", ""},
      {"http://host", false, INET_BAD_URL, "", "", "", ""},
      {"http:///x", false, INET_BAD_URL, "", "", "", ""},
  };
  for (const Case& k : cases) {
    InetUrl u = inet_parse_url(k.url, k.ftp);
    EXPECT_EQ(u.status, k.status) << k.url;
    // A refused URL is judged by its status alone, so the empty strings in its row are never
    // compared.
    if (k.status) continue;
    EXPECT_EQ(u.host, k.host) << k.url;
    EXPECT_EQ(u.path, k.path) << k.url;
    EXPECT_EQ(u.directory, k.directory) << k.url;
    EXPECT_EQ(u.file, k.file) << k.url;
  }
}

TEST(InetFront, StatusToErrorTable) {
  // The index is the transfer's status and the value is the front's error: expected[2] = 3 for a
  // bad URL, expected[15] = 2 for a local file that cannot be written. A status added in the
  // middle shifts the meaning of every entry after it.
  const uint32_t expected[17] = {6, 6, 3, 0, 5, 6, 0, 6, 0, 4, 4, 0, 0, 6, 6, 2, 0};
  for (uint32_t s = 0; s < 17; s++) EXPECT_EQ(inet_error_of_status(s), expected[s]) << s;
  // A refused request still gives back a handle. Its error can be read at once, without polling,
  // and the handle must be destroyed like any other.
  InetDownload* d = inet_get_file("gopher://x/y", "/tmp/never");
  EXPECT_EQ(inet_error(d), 3u);
  EXPECT_TRUE(inet_failed(d));
  inet_destroy(d);
  d = inet_get_file(nullptr, "/tmp/never");
  // Error 1 appears nowhere in the table above: the front reports a null URL by itself, not
  // through a transfer status.
  EXPECT_EQ(inet_error(d), 1u);
  inet_destroy(d);
  // A port in the URL: status 2, front error 3.
  d = inet_get_file("ftp://127.0.0.1:2121/pub/x", ::testing::TempDir().append("inet_port.bin").c_str());
  EXPECT_EQ(inet_status(d), INET_BAD_URL);
  EXPECT_EQ(inet_error(d), 3u);
  inet_destroy(d);
}

// Feeds the reader until it gives a nonzero code and ignores what follows. A result of 0 means the
// bytes ran out before a reply was whole; last is written only when a reply ended.
int ftp_reply(const std::string& bytes, std::string* last = nullptr) {
  FtpReplyReader r;
  for (char c : bytes) {
    int code = r.feed(c);
    if (code) {
      if (last) *last = r.last_line();
      return code;
    }
  }
  return 0;
}

TEST(FtpReply, CodesFromLines) {
  EXPECT_EQ(ftp_reply("220 ready\r\n"), 220);
  // The dash after 230 opens a reply of several lines. The text between does not count, and the
  // reply ends at the line with the same code and a space.
  EXPECT_EQ(ftp_reply("230-Welcome\r\n  any text\r\n230 Login ok\r\n"), 230);
  EXPECT_EQ(ftp_reply("530 Login incorrect.\n"), 530);
  // 999 stands for a line that is no reply: no digits, too few digits, or no separator after the
  // three digits.
  EXPECT_EQ(ftp_reply("hello\r\n"), 999);
  EXPECT_EQ(ftp_reply("12 x\r\n"), 999);
  EXPECT_EQ(ftp_reply("220x\r\n"), 999);
  EXPECT_EQ(ftp_reply("150 Opening"), 0);  // not whole yet
  std::string last;
  EXPECT_EQ(ftp_reply("150 Opening BINARY mode data connection for x.bin (1048576 bytes).\r\n", &last), 150);
  // The size is the number in brackets on the 150 line. A server may leave it out, and then the
  // result is 0, meaning unknown rather than empty.
  EXPECT_EQ(ftp_announced_size(last.c_str()), 1048576u);
  EXPECT_EQ(ftp_announced_size("150 Here it comes."), 0u);
}

// The sink for the body: user is the std::string to fill. Appending by length keeps zero bytes in
// the body.
void collect(void* user, const uint8_t* data, size_t length) {
  static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(data), length);
}

// The reply fed one byte at a time, then closed.
struct HttpResult {
  bool ok;
  uint32_t failure;
  int code;
  std::string body;
};
// With close false the reply has to end by its own length or last chunk; with close true the end
// of the bytes also counts as the server closing the connection.
HttpResult http_reply(const std::string& bytes, bool close = true) {
  HttpResult r{};
  HttpReplyReader reader(collect, &r.body);
  bool fed = true;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    // The loop does not stop when the reader is done, so bytes past the end of the body must be
    // accepted and dropped, not reported as a failure.
    if (!(fed = reader.feed(&b, 1))) break;
  }
  // finish() is asked only if every byte was accepted, the reply is not yet done and a close is
  // wanted. It decides whether the close was a proper end or cut the reply short.
  r.ok = fed && (reader.done() || (close && reader.finish()));
  r.failure = reader.failure();
  r.code = reader.code();
  return r;
}

TEST(HttpReply, StatusHeadersAndBodies) {
  HttpResult r = http_reply("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failure, INET_FILE_REFUSED);
  EXPECT_EQ(inet_error_of_status(r.failure), 4u);
  // Five bytes are announced and ten follow: the body stops at "hello", and EXTRA neither lands in
  // it nor spoils the result.
  r = http_reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "hello");
  // Without a length or chunks only the close marks the end, so this case needs the default close
  // = true.
  r = http_reply("HTTP/1.0 200 OK\r\nServer: x\r\n\r\nuntil the close");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "until the close");
  // Chunk sizes are hexadecimal, and what follows a semicolon is an extension to skip: "7;x=y"
  // brings the seven bytes ", world". The chunk of size 0 and the empty line after it end the
  // body.
  r = http_reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7;x=y\r\n, world\r\n0\r\n\r\n", false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "hello, world");
  // A length of 0 is complete at the empty line after the headers, with no body byte to trigger
  // the end.
  r = http_reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "");
}

// Malformed bytes are a protocol error, while a body that the close cuts short is a receive error.
// A close inside the headers counts as a protocol error too, as the last row shows. In the
// "2\r\nabc" row the third byte stands where the chunk's line end belongs.
TEST(HttpReply, BrokenRepliesFail) {
  struct Case {
    const char* bytes;
    uint32_t failure;
  } cases[] = {
      {"SMTP 220 hi\r\n", INET_PROTOCOL_ERROR},
      {"HTTP/1.1 2x0 OK\r\n\r\n", INET_PROTOCOL_ERROR},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", INET_RECEIVE_ERROR},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", INET_RECEIVE_ERROR},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", INET_PROTOCOL_ERROR},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", INET_PROTOCOL_ERROR},
      {"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n", INET_PROTOCOL_ERROR},
      {"HTTP/1.1 200 OK\r\nServer: x", INET_PROTOCOL_ERROR},
  };
  for (const Case& k : cases) {
    HttpResult r = http_reply(k.bytes);
    EXPECT_FALSE(r.ok) << k.bytes;
    EXPECT_EQ(r.failure, k.failure) << k.bytes;
  }
  // The header line is 1203 characters long, well formed but past what the reader accepts, so a
  // server cannot make it gather a line without end.
  EXPECT_EQ(http_reply("HTTP/1.1 200 OK\r\nX: " + std::string(1200, 'a') + "\r\n\r\n").failure, INET_PROTOCOL_ERROR);
}

// ---- whole transfers from a scripted server ----

// Accepts one connection, reads the request, answers with the given bytes
// and closes, or holds the connection open after them until the end.
class ScriptedServer {
 public:
  // Port 0 lets the system pick a free port, which is read back after the bind, so tests running
  // side by side do not collide. The thread starts in the constructor's body, when the members
  // declared after thread_ are initialised too.
  ScriptedServer(std::string reply, bool hold = false) : reply_(std::move(reply)), hold_(hold) {
    listener_ = sock_tcp_open();
    // These are EXPECT and not ASSERT because a fatal assertion returns from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(sock_bind_any(listener_, 0));
    EXPECT_TRUE(sock_listen(listener_, 2));
    port_ = sock_local_port(listener_);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ must be set before the join, or a holding server would never leave its loop. The
  // listener is closed after the join because serve() waits on it.
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    sock_close(listener_);
  }
  uint16_t port() const { return port_; }
  std::string request() const { return request_; }

 private:
  // Serves one connection and returns. The wait for it goes in steps of 10 ms so that stop_ is
  // noticed soon, and gives up after 10 seconds if no client comes.
  void serve() {
    auto start = Clock::now();
    while (!stop_ && Clock::now() - start < std::chrono::seconds(10)) {
      if (sock_wait_read(listener_, 10) != 1) continue;
      int c = sock_accept(listener_, nullptr, nullptr);
      if (c < 0) continue;
      std::string req;
      // The empty line ends the request, since a GET has no body. A client that sends nothing for
      // two seconds is answered all the same.
      while (req.find("\r\n\r\n") == std::string::npos && sock_wait_read(c, 2000) == 1) {
        char b[256];
        int n = sock_recv(c, b, sizeof b);
        if (n <= 0) break;
        req.append(b, static_cast<size_t>(n));
      }
      // Stored before the first reply byte goes out, because the test compares the request as soon
      // as the client has the whole reply.
      request_ = req;
      // In pieces, so the reader sees a reply split anywhere.
      for (size_t i = 0; i < reply_.size(); i += 7) sock_send(c, reply_.data() + i, std::min<size_t>(7, reply_.size() - i));
      while (hold_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      sock_close(c);
      return;
    }
  }
  std::string reply_;
  bool hold_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::string request_;
};

// A file that is missing or cannot be opened reads as an empty string, so tests that care whether
// a file exists ask for that separately.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Polls the front until it ends, at most the given time; the time taken.
int64_t wait_end(InetDownload* d, int ms) {
  // Running out of time is not reported as such: the caller must check afterwards whether the
  // transfer failed or completed.
  auto start = Clock::now();
  while (!inet_failed(d) && !inet_is_complete(d) &&
         Clock::now() - start < std::chrono::milliseconds(ms)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The URLs cannot carry a port, so the tests point the client at their server through the global
// Multi_config. It and the global time-out are put back after each test, or the next one would
// inherit them.
struct Transfers : ::testing::Test {
  void SetUp() override { saved = Multi_config; }
  void TearDown() override {
    Multi_config = saved;
    inet_set_timeout_ms(15000);
  }
  std::string local(const char* name) { return ::testing::TempDir() + "inet_dl/" + name; }
  MultiConfig saved;
};

TEST_F(Transfers, ChunkedAndCloseEndedBodiesArriveWhole) {
  std::string body;
  // Steps of 7 pass through all 256 byte values, as 7 and 256 share no factor. The body therefore
  // holds zeros (i = 73 gives 512, which is 0 as a byte) and line ends, which text handling would
  // damage.
  for (int i = 0; i < 3000; i++) body += static_cast<char>(i * 7 + 1);
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 3000 bytes make three chunks, each headed "3e8", which is 1000 in hexadecimal.
  for (size_t i = 0; i < body.size(); i += 1000) {
    char head[16];
    std::snprintf(head, sizeof head, "%zx\r\n", std::min<size_t>(1000, body.size() - i));
    chunked += head + body.substr(i, 1000) + "\r\n";
  }
  chunked += "0\r\n\r\n";
  for (const std::string& reply : {chunked, "HTTP/1.0 200 OK\r\n\r\n" + body}) {
    ScriptedServer server(reply);
    // The port must be set before inet_get_file starts the transfer, and again for each server, as
    // each has its own port.
    Multi_config.http_port = server.port();
    std::string path = local("body.bin");
    InetDownload* d = inet_get_file("http://127.0.0.1/files/body.bin", path.c_str());
    wait_end(d, 10000);
    EXPECT_TRUE(inet_is_complete(d)) << inet_status(d);
    EXPECT_EQ(inet_bytes_received(d), body.size());
    inet_destroy(d);
    EXPECT_EQ(slurp(path), body);
    EXPECT_EQ(server.request(),
              "GET /files/body.bin HTTP/1.1\r\nAccept: */*\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  }
}

TEST_F(Transfers, ASilentServerEndsInTheTimeOutAndAnAbortReturns) {
  inet_set_timeout_ms(300);
  {
    // An empty reply with hold set: the server takes the request and then says nothing, so only
    // the client's time-out can end the transfer.
    ScriptedServer server("", true);
    Multi_config.http_port = server.port();
    InetDownload* d = inet_get_file("http://127.0.0.1/x.bin", local("silent.bin").c_str());
    int64_t took = wait_end(d, 5000);
    EXPECT_TRUE(inet_failed(d));
    EXPECT_EQ(inet_error(d), 6u);
    EXPECT_LT(took, 3000);
    inet_destroy(d);
  }
  {
    // With a time-out of a minute, an abort that returns within a second cannot owe it to the
    // time-out.
    inet_set_timeout_ms(60000);
    ScriptedServer server("", true);
    Multi_config.http_port = server.port();
    InetDownload* d = inet_get_file("http://127.0.0.1/x.bin", local("abort.bin").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = Clock::now();
    inet_abort(d);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    inet_destroy(d);
  }
}

TEST_F(Transfers, NothingListeningFailsAtOnce) {
  // Bound and never listening: the port is ours, and it refuses. With many
  // test processes at once the refusal has been seen to come late, so the
  // run waits for it rather than timing it.
  int s = sock_tcp_open();
  ASSERT_TRUE(sock_bind_any(s, 0));
  Multi_config.http_port = sock_local_port(s);
  InetDownload* d = inet_get_file("http://127.0.0.1/x.bin", local("refused.bin").c_str());
  wait_end(d, 30000);
  // The socket stays bound until the transfer has ended; closed earlier, the port could go to
  // another process that does listen.
  sock_close(s);
  EXPECT_EQ(inet_status(d), INET_REFUSED);
  EXPECT_EQ(inet_error(d), 6u);
  inet_destroy(d);
  // An unwritable local file is status 15, error 2.
  d = inet_get_file("http://127.0.0.1/x.bin", "/proc/no/such/dir/x.bin");
  // There is no wait here: a local file that cannot be opened has to show as soon as inet_get_file
  // returns.
  EXPECT_EQ(inet_status(d), INET_FILE_ERROR);
  EXPECT_EQ(inet_error(d), 2u);
  inet_destroy(d);
}

TEST_F(Transfers, AnAbortInMidBodyReturnsWithinTheTimeOut) {
  inet_set_timeout_ms(2000);
  // A million bytes are announced, a thousand sent and the connection held, which keeps the
  // transfer in mid-body for as long as the test needs.
  ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(1000, 'b'), true);
  Multi_config.http_port = server.port();
  InetDownload* d = inet_get_file("http://127.0.0.1/big.bin", local("partial.bin").c_str());
  auto wait = Clock::now();
  while (inet_bytes_received(d) < 1000 && Clock::now() - wait < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(inet_is_receiving(d));
  EXPECT_EQ(inet_total_size(d), 1000000u);
  auto start = Clock::now();
  inet_abort(d);
  // The limit is half the time-out of 2000 ms, so an abort that merely waited for the time-out
  // would fail here.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(inet_is_complete(d));
  inet_destroy(d);
}

TEST_F(Transfers, AFailedDownloadLeavesTheTargetAsItWasAndNoPartBehind) {
  // The good list already cached, then: a 404, a redirect, a body cut
  // short, an abort in mid-body; and last a whole one, which replaces it.
  const std::string path = local("kept.cfg");
  const std::string good = "$Base_url: \"http://127.0.0.1/b/\"\n$Pcx_name: \"one.pcx\"\n#End\n";
  struct Case {
    const char* name;
    std::string reply;
    bool hold, abort;
  } cases[] = {
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false, false},
      {"redirect", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/else\r\nContent-Length: 0\r\n\r\n", false, false},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + std::string(100, 'x'), false, false},
      {"aborted", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + std::string(100, 'x'), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      std::ofstream(path, std::ios::binary) << good;
    }
    // Only the aborted case holds the connection. The others let it close, which for the "cut
    // short" row is the failure itself: 100 bytes of 500.
    ScriptedServer server(c.reply, c.hold);
    Multi_config.http_port = server.port();
    InetDownload* d = inet_get_file("http://127.0.0.1/b/new_lbybanners.cfg", path.c_str());
    if (c.abort) {
      const auto start = Clock::now();
      // 100 bytes are all that the server sends of the body, so the abort comes after data has
      // arrived and before the end.
      while (inet_bytes_received(d) < 100 && Clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Mid-body, the target is still the good one.
      EXPECT_EQ(slurp(path), good);
      inet_abort(d);
    } else {
      wait_end(d, 10000);
      EXPECT_TRUE(inet_failed(d)) << inet_status(d);
    }
    inet_destroy(d);
    EXPECT_EQ(slurp(path), good);
    EXPECT_FALSE(std::filesystem::exists(path + INET_PART_SUFFIX));
  }
  ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh");
  Multi_config.http_port = server.port();
  InetDownload* d = inet_get_file("http://127.0.0.1/b/new_lbybanners.cfg", path.c_str());
  wait_end(d, 10000);
  EXPECT_TRUE(inet_is_complete(d)) << inet_status(d);
  inet_destroy(d);
  EXPECT_EQ(slurp(path), "fresh");
  EXPECT_FALSE(std::filesystem::exists(path + INET_PART_SUFFIX));
}

TEST_F(Transfers, ABodyLargerThanItsLimitStopsWithoutWritingTheTarget) {
  // Announced too large, and too large without an announcement; one byte
  // within the limit still arrives.
  constexpr uint32_t LIMIT = 4096;
  struct Case {
    std::string reply;
    bool too_large;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\n\r\n" + std::string(100, 'x'), true},
      {"HTTP/1.0 200 OK\r\n\r\n" + std::string(LIMIT + 1, 'y'), true},
      {"HTTP/1.0 200 OK\r\n\r\n" + std::string(LIMIT, 'z'), false},
  };
  for (const Case& c : cases) {
    const std::string path = local("limited.pcx");
    // A file left by an earlier case or run would make the check for the target's existence
    // meaningless.
    std::filesystem::remove(path);
    // Replies that are too large come from a server that holds the connection, so the client must
    // stop by its own limit and not because of a close. The allowed one has no length and needs
    // the close to end.
    ScriptedServer server(c.reply, c.too_large);
    Multi_config.http_port = server.port();
    InetDownload* d = inet_get_file("http://127.0.0.1/b/limited.pcx", path.c_str(), LIMIT);
    wait_end(d, 10000);
    EXPECT_EQ(inet_too_large(d), c.too_large);
    EXPECT_EQ(inet_failed(d), c.too_large);
    // Even with 4097 bytes sent, the count stays within 4096: the byte over the limit is not
    // counted as received.
    EXPECT_LE(inet_bytes_received(d), LIMIT);
    inet_destroy(d);
    EXPECT_EQ(std::filesystem::exists(path), !c.too_large);
    EXPECT_FALSE(std::filesystem::exists(path + INET_PART_SUFFIX));
  }
}

// ---- from the real servers ----

std::string pattern(size_t n) {
  std::string s(n, 0);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; i++) {
    // The arithmetic wraps at 32 bits, giving the same bytes on each run. The byte is taken from
    // bits 16 to 23 because the lowest bits of such a generator repeat after a few steps.
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

TEST_F(Transfers, HttpFromTheWebServer) {
  TestServer web;
  ASSERT_TRUE(web.start_http()) << web.log();
  std::string body = pattern(1 << 20);
  ASSERT_TRUE(test_write_file(web.dir() + "/www/files/big.bin", body));
  Multi_config.http_port = web.port();
  std::string path = local("web/big.bin");
  InetDownload* d = inet_get_file("http://127.0.0.1/files/big.bin", path.c_str());
  wait_end(d, 20000);
  EXPECT_TRUE(inet_is_complete(d)) << inet_status(d);
  EXPECT_EQ(inet_total_size(d), body.size());
  EXPECT_EQ(inet_bytes_received(d), body.size());
  inet_destroy(d);
  // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of binary data.
  EXPECT_TRUE(test_read_file(path) == body);
  d = inet_get_file("http://127.0.0.1/files/missing.bin", local("web/missing.bin").c_str());
  wait_end(d, 20000);
  EXPECT_EQ(inet_status(d), INET_FILE_REFUSED);
  EXPECT_EQ(inet_error(d), 4u);
  inet_destroy(d);
}

TEST_F(Transfers, FtpFromTheFileServerInActiveMode) {
  TestServer ftp;
  ASSERT_TRUE(ftp.start_ftp()) << ftp.log();
  std::string body = pattern(300000);
  ASSERT_TRUE(test_write_file(ftp.dir() + "/ftp/pub/deep/file.bin", body));
  Multi_config.ftp_port = ftp.port();
  std::string path = local("ftp/file.bin");
  InetDownload* d = inet_get_file("ftp://127.0.0.1/pub/deep/file.bin", path.c_str());
  wait_end(d, 20000);
  EXPECT_TRUE(inet_is_complete(d)) << inet_status(d) << ftp.log();
  EXPECT_EQ(inet_total_size(d), body.size());
  // Aborting a finished transfer returns at once.
  auto start = Clock::now();
  inet_abort(d);
  // Far below the transfer's time-out, which a wait on the finished
  // connection would last.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
  inet_destroy(d);
  EXPECT_TRUE(test_read_file(path) == body);
  // The first URL names a missing file in a folder that exists, the second a missing folder. The
  // statuses tell them apart, but the front's error is 4 for both.
  struct Case {
    const char* url;
    uint32_t status;
  } cases[] = {
      {"ftp://127.0.0.1/pub/deep/none.bin", INET_FILE_REFUSED},
      {"ftp://127.0.0.1/nowhere/file.bin", INET_DIRECTORY_REFUSED},
  };
  for (const Case& k : cases) {
    d = inet_get_file(k.url, local("ftp/none.bin").c_str());
    wait_end(d, 20000);
    EXPECT_EQ(inet_status(d), k.status) << k.url;
    EXPECT_EQ(inet_error(d), 4u) << k.url;
    inet_destroy(d);
  }
}
}  // namespace
