// The test tracker as a client sees it, with datagrams written byte by byte
// here: games kept per address and port, lengths that count the channel
// byte, answers resent until acknowledged and no longer than allowed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quarn/platform/sockets.h"
#include "quarn/platform/thread.h"
#include "tools/test_tracker/lib/test_tracker.h"

using Bytes = std::vector<uint8_t>;

namespace {
constexpr uint32_t LOOPBACK = 0x7F000001u;

void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_text(Bytes& b, const char* text, size_t field) {
  size_t n = std::strlen(text);
  for (size_t i = 0; i < field; i++) b.push_back(i < n ? static_cast<uint8_t>(text[i]) : 0);
}
uint32_t get32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// A client's datagram: its length field leaves the channel byte out.
Bytes client(uint32_t type, uint32_t sequence, const Bytes& data, int length_bias = 0) {
  Bytes b = {3};
  put32(b, static_cast<uint32_t>(21 + data.size() + length_bias));
  b.push_back(5);
  for (int i = 0; i < 8; i++) b.push_back(0);
  put32(b, type);
  put32(b, sequence);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
Bytes game_block(const char* name, const char* lobby) {
  Bytes b;
  put_text(b, name, 32);
  for (int i = 0; i < 12; i++) b.push_back(0);
  put32(b, 4);
  put32(b, 1);
  put_text(b, lobby, 36);
  return b;
}

struct Peer {
  int s = sock_udp_open();
  uint16_t port = 0;
  Peer() {
    sock_bind_any(s, 0);
    sock_set_nonblocking(s);
    port = sock_local_port(s);
  }
  ~Peer() { sock_close(s); }
  void send(uint16_t to, const Bytes& b) const { sock_send_to(s, b.data(), b.size(), LOOPBACK, to); }
  std::vector<Bytes> take() const {
    std::vector<Bytes> out;
    for (int i = 0; i < 1000; i++) {
      uint8_t b[2048];
      uint32_t a;
      uint16_t p;
      int n = sock_recv_from(s, b, sizeof b, &a, &p);
      if (n == SOCK_WOULD_BLOCK) break;
      if (n > 0) out.emplace_back(b, b + n);
    }
    return out;
  }
};

std::vector<std::string> g_lines;
void keep_line(const char* line) { g_lines.emplace_back(line); }

struct Tracker : ::testing::Test {
  TestTracker* t = nullptr;
  uint16_t port = 0;
  void SetUp() override {
    TestTrackerConfig c;
    c.resend_ms = 500;
    c.max_sends = 3;
    t = test_tracker_open(c);
    ASSERT_NE(t, nullptr);
    port = test_tracker_port(t);
    g_lines.clear();
    test_tracker_set_printer(t, keep_line);
  }
  void TearDown() override { test_tracker_close(t); }
};

TEST_F(Tracker, GamesAreKeptPerAddressAndPortAndAnsweredWithTheChannelByteCounted) {
  Peer a, b;
  a.send(port, client(4, 0, game_block("North gate", "Elders")));
  b.send(port, client(4, 0, game_block("South gate", "Elders")));
  // A length field counting the channel byte is a tracker's, not a client's.
  b.send(port, client(4, 0, game_block("Forged", "Elders"), 1));
  test_tracker_pump(t, 0);
  ASSERT_EQ(test_tracker_games(t).size(), 2u);
  EXPECT_EQ(test_tracker_games(t)[0].port, a.port);
  EXPECT_STREQ(test_tracker_games(t)[1].name, "South gate");
  EXPECT_EQ(test_tracker_received(t).size(), 3u);

  auto got = a.take();
  ASSERT_EQ(got.size(), 1u);
  Bytes ack = {3, 22, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put32(ack, get32(got[0], 18));
  EXPECT_EQ(got[0], ack);

  // A second update from a's port replaces its game; a removal takes it.
  a.send(port, client(4, 0, game_block("North gate at dusk", "Elders")));
  a.send(port, client(3, 0, {}));
  test_tracker_pump(t, 0);
  ASSERT_EQ(test_tracker_games(t).size(), 1u);
  EXPECT_EQ(test_tracker_games(t)[0].port, b.port);

  // A channel query counts the games in that lobby unless a value is set.
  a.send(port, client(7, 0, [] {
           Bytes d;
           put_text(d, "Elders", 36);
           put32(d, 0);
           return d;
         }()));
  a.take();
  test_tracker_pump(t, 0);
  got = a.take();
  ASSERT_EQ(got.size(), 1u);
  Bytes value = {3, 33, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0};
  put32(value, get32(got[0], 18));
  put32(value, 1);
  put_text(value, "Elders", 7);
  EXPECT_EQ(got[0], value);
}

TEST_F(Tracker, QueriesAreAnsweredWithServerListBlocksOfTenPlaces) {
  std::vector<Peer> hosts(12);
  for (size_t i = 0; i < hosts.size(); i++)
    hosts[i].send(port, client(4, 0, game_block("Game", i % 2 ? "Odd" : "Even")));
  test_tracker_pump(t, 0);
  ASSERT_EQ(test_tracker_games(t).size(), 12u);
  Peer asker;
  asker.send(port, client(5, 0, {}));
  Bytes filtered = {0, 0, 0, 0};
  put_text(filtered, "Odd", 36);
  asker.send(port, client(5, 0, filtered));
  test_tracker_pump(t, 0);
  auto got = asker.take();
  ASSERT_EQ(got.size(), 3u) << "two blocks for twelve games, one for the six odd ones";
  std::vector<uint16_t> listed;
  for (const Bytes& d : got) {
    ASSERT_EQ(d.size(), 1u + 21 + 384);
    EXPECT_EQ(get32(d, 1), d.size());
    EXPECT_EQ(get32(d, 14), 6u);
    const uint8_t* block = d.data() + 22;
    EXPECT_NE(block[0], 0);
    for (int i = 0; i < 10; i++) {
      uint32_t addr = (block[324 + 4 * i] << 24) | (block[325 + 4 * i] << 16) | (block[326 + 4 * i] << 8) |
                      block[327 + 4 * i];
      if (!addr) continue;
      EXPECT_EQ(addr, LOOPBACK);
      listed.push_back(static_cast<uint16_t>((block[364 + 2 * i] << 8) | block[365 + 2 * i]));
    }
  }
  ASSERT_EQ(listed.size(), 18u);
  for (size_t i = 0; i < 12; i++) EXPECT_EQ(listed[i], hosts[i].port);
  for (size_t i = 0; i < 6; i++) EXPECT_EQ(listed[12 + i], hosts[2 * i + 1].port);
}

TEST_F(Tracker, ItsDatagramsAreResentUntilAcknowledgedAndThenGivenUp) {
  Peer a, b;
  a.send(port, client(4, 0, game_block("North gate", "")));
  b.send(port, client(4, 0, game_block("South gate", "")));
  test_tracker_pump(t, 1000);
  auto first_a = a.take();
  ASSERT_EQ(first_a.size(), 1u);
  uint32_t seq_a = get32(first_a[0], 18);
  ASSERT_EQ(b.take().size(), 1u);
  EXPECT_EQ(test_tracker_unacknowledged(t), 2);
  test_tracker_pump(t, 1499);
  EXPECT_TRUE(a.take().empty());
  test_tracker_pump(t, 1500);
  auto again = a.take();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], first_a[0]);
  // a acknowledges; an acknowledgement from the wrong port counts for nothing.
  b.send(port, client(1, seq_a, {}));
  a.send(port, client(1, seq_a, {}));
  test_tracker_pump(t, 1500);
  EXPECT_EQ(test_tracker_unacknowledged(t), 1);
  test_tracker_pump(t, 2000);
  EXPECT_TRUE(a.take().empty());
  EXPECT_EQ(b.take().size(), 2u) << "sent at 1000, 1500 and 2000";
  // Three sends in all, then it stops by itself.
  test_tracker_pump(t, 2500);
  EXPECT_EQ(test_tracker_unacknowledged(t), 0);
  test_tracker_pump(t, 5000);
  EXPECT_TRUE(b.take().empty());
  bool gave_up = false;
  for (const std::string& l : g_lines) gave_up |= l.find("gave up") != std::string::npos;
  EXPECT_TRUE(gave_up);
}

// The program: it says where it listens, registers a game sent to it and
// says so, and ends on SIGTERM with its count of games.
TEST(TestTrackerProgram, PrintsItsPortAndWhatItReceived) {
  // The shell prints its own process id and becomes the program. The
  // program is built beside this test; --seconds bounds it if all else fails.
  std::string command = "echo $$; exec '" + platform_module_dir() + "/test_tracker' --port 0 --seconds 60";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[512] = {};
  int pid = 0;
  unsigned port = 0;
  if (std::fgets(line, sizeof line, out)) pid = std::atoi(line);
  if (std::fgets(line, sizeof line, out)) std::sscanf(line, "test_tracker: listening on port %u", &port);
  if (pid <= 0 || port == 0) {
    if (pid > 0) kill(pid, SIGTERM);
    pclose(out);
    FAIL() << "no port: " << line;
  }
  Peer host;
  host.send(static_cast<uint16_t>(port), client(4, 0, game_block("North gate", "Elders")));
  std::string registered = "test_tracker: registered \"North gate\" (lobby \"Elders\") at 127.0.0.1:" +
                           std::to_string(host.port);
  bool seen = false, ended = false;
  while (!seen && std::fgets(line, sizeof line, out)) seen = std::string(line).rfind(registered, 0) == 0;
  kill(pid, SIGTERM);
  while (std::fgets(line, sizeof line, out))
    ended |= std::string(line).rfind("test_tracker: 1 game(s) registered at the end", 0) == 0;
  EXPECT_EQ(pclose(out), 0);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(ended);
  auto answers = host.take();
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(get32(answers[0], 14), 0u);
}
}  // namespace
