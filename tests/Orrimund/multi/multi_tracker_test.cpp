// The game tracker client against the test tracker on 127.0.0.1: its
// datagrams byte by byte, the update and resend timing on a fake clock, what
// it accepts from the tracker, the server lists it keeps and hands on, and
// the browser refresh that multi.cfg can silence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Orrimund/multi/lobby_states.h"
#include "Orrimund/multi/multi_config.h"
#include "Orrimund/multi/multi_game.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_tracker.h"
#include "tests/support/net_test_kit.h"
#include "tools/test_tracker/lib/test_tracker.h"

using namespace nettest;
using Bytes = std::vector<uint8_t>;

namespace {
// Writes the four bytes least significant first whatever the machine's own order, so 109 becomes
// 109, 0, 0, 0.
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Fills exactly `field` bytes: the text, then zeros. A text as long as the field or longer is cut
// and gets no terminator, so callers that expect one pass at most field - 1 characters, such as 31
// for a field of 32.
void put_text(Bytes& b, const char* text, size_t field) {
  size_t n = std::strlen(text);
  for (size_t i = 0; i < field; i++) b.push_back(i < n ? static_cast<uint8_t>(text[i]) : 0);
}
// Channel byte, then length, version 5, eight zero bytes, type, sequence.
Bytes head(uint32_t length, uint32_t type, uint32_t sequence) {
  // The parts add up to 1 + 4 + 1 + 8 + 4 + 4 = 22 bytes. That puts the type at offset 14 and the
  // sequence at offset 18, the two places where the tests read them back with get32.
  Bytes b = {3};
  put32(b, length);
  b.push_back(5);
  for (int i = 0; i < 8; i++) b.push_back(0);
  put32(b, type);
  put32(b, sequence);
  return b;
}
// A tracker's datagram: its length field counts the channel byte too.
Bytes from_tracker(uint32_t type, uint32_t sequence, const Bytes& data, int length_bias = 1) {
  // With the default bias the field equals the whole datagram: a 384-byte block makes 406 bytes
  // and a length of 406. A bias of 0 gives 405, which is how the client counts its own datagrams,
  // without the channel byte.
  Bytes b = head(static_cast<uint32_t>(21 + data.size() + length_bias), type, sequence);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
// A server-list block: a non-zero first byte, a mark in byte 1, and the
// servers' addresses at 324 and ports at 364, most significant byte first.
Bytes list_block(uint8_t mark, const std::vector<net_addr>& servers, size_t size = 384) {
  // The address area from 324 to 363 holds ten servers of 4 bytes, and the ports fill 364 to 383.
  // An eleventh server's address would land on the first ports. A `size` other than 384 makes a
  // block that is cut short or padded, but the servers given must still fit in it.
  Bytes b(size, 0);
  b[0] = 0x11;
  b[1] = mark;
  for (size_t i = 0; i < servers.size(); i++) {
    b[324 + 4 * i] = static_cast<uint8_t>(servers[i].addr >> 24);
    b[325 + 4 * i] = static_cast<uint8_t>(servers[i].addr >> 16);
    b[326 + 4 * i] = static_cast<uint8_t>(servers[i].addr >> 8);
    b[327 + 4 * i] = static_cast<uint8_t>(servers[i].addr);
    // Port 40001 is 0x9C41, so the first server's port is stored as 0x9C at 364 and 0x41 at 365,
    // the reverse of the order put32 uses for the head.
    b[364 + 2 * i] = static_cast<uint8_t>(servers[i].port >> 8);
    b[365 + 2 * i] = static_cast<uint8_t>(servers[i].port);
  }
  return b;
}
uint32_t get32(const Bytes& b, size_t at) {
  // The top byte is widened to unsigned before the shift, because a value of 128 or more moved up
  // 24 bits would not fit a signed int. Nothing checks the range here, so callers make sure that
  // at + 4 bytes exist.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A host's registration, as another game would send it.
Bytes registration(const char* name, const char* lobby) {
  // The length of 109 leaves out the channel byte: 22 of head, 32 of name, 12 zeros, two 4-byte
  // numbers and 36 of lobby text make 110 bytes in all.
  Bytes b = {3, 109, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  put_text(b, name, 32);
  for (int i = 0; i < 12; i++) b.push_back(0);
  put32(b, 4);
  put32(b, 1);
  put_text(b, lobby, 36);
  return b;
}

// Filled by on_channel, which copies the name into a string of its own so the entry outlives the
// call. SetUp empties it, and the table-driven test empties it again before each case.
std::vector<std::pair<std::string, uint32_t>> g_channel_values;
void on_channel(const char* channel, uint32_t value) { g_channel_values.emplace_back(channel, value); }

// Collects what tracker_network_frame hands to on_server. It lives outside the fixture, so it has
// to be cleared before each round of browsing.
std::vector<net_addr> g_servers;
void on_server(const net_addr& server) { g_servers.push_back(server); }

// A game endpoint whose tracker client points at the test tracker.
struct TrackerClient : ::testing::Test {
  // The test tracker is pumped with this clock's time, and the client's update and resend
  // intervals move only when a test advances it. Calling frame() repeatedly lets no time pass.
  FakeClock clock;
  Endpoint game;
  TestTracker* tracker = nullptr;
  // The player the tests register. Registering sets NETPLAYER_FLAG_TRACKER in its flags and
  // withdrawing clears it.
  NetPlayer local;

  void SetUp() override {
    // A failed assertion leaves SetUp at once. The test body is then skipped, but TearDown still
    // runs.
    ASSERT_TRUE(game.start());
    tracker = test_tracker_open(TestTrackerConfig{});
    ASSERT_NE(tracker, nullptr);
    // The port is known only once the tracker is open, so the client is configured after that.
    point_at(test_tracker_port(tracker));
    g_channel_values.clear();
    g_servers.clear();
    tracker_set_channel_hook(on_channel);
  }
  void TearDown() override {
    // The client's state, the hook and Multi_config are shared by the whole program. All three are
    // put back so that the next test starts without this one's registration or settings.
    tracker_reset();
    tracker_set_channel_hook(nullptr);
    test_tracker_close(tracker);
    Multi_config = MultiConfig{};
  }
  // Starts from a default configuration so that no earlier switch survives, then restarts the
  // client, which makes the new address and port take effect. A test may call it again to move the
  // client to another tracker, before it registers anything.
  void point_at(uint16_t port) {
    Multi_config = MultiConfig{};
    std::strcpy(Multi_config.game_tracker, "127.0.0.1");
    Multi_config.tracker_port = port;
    Using u(game);
    tracker_startup();
    ASSERT_TRUE(tracker_poll_on());
  }
  // One frame of the game's tracker client, then the tracker's turn.
  void frame() {
    {
      // The inner block ends the endpoint's scope before the tracker is pumped. What the client
      // sends reaches the tracker within the same frame(), but the tracker's answer waits for the
      // next one: an update leaves in one frame and its acknowledgement is echoed in the following
      // frame.
      Using u(game);
      tracker_do_frame();
    }
    test_tracker_pump(tracker, clock.now_ms());
  }
  // The client's datagrams the tracker got so far of one type.
  std::vector<Bytes> received(uint32_t type) const {
    // The result covers the whole test so far, in order of arrival. Tests therefore compare counts
    // before and after a step, or index the datagram they mean.
    std::vector<Bytes> out;
    for (const TestTrackerDatagram& d : test_tracker_received(tracker))
      if (d.port == game.port && d.bytes.size() >= 22 && get32(d.bytes, 14) == type) out.push_back(d.bytes);
    return out;
  }
  // Sends any bytes, well formed or not, from the tracker's own socket, so the sender's address is
  // right even when the content is not. The client reads them in a later frame.
  void send_from_tracker(const Bytes& bytes) { test_tracker_send_raw(tracker, LOOPBACK, game.port, bytes); }
};

TEST_F(TrackerClient, ItsDatagramsAreTheBytesOfTheLayout) {
  // Registering needs no endpoint in use because it sends nothing itself. It leaves the update for
  // the next tracker_do_frame.
  multi_tracker_register("Masad by night", "Elders", &local);
  test_tracker_pump(tracker, clock.now_ms());
  EXPECT_TRUE(received(4).empty()) << "nothing leaves before the next frame";
  EXPECT_TRUE(local.flags & NETPLAYER_FLAG_TRACKER);
  frame();

  // The update: 109 bytes of head and game block.
  Bytes update = {3, 109, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  put_text(update, "Masad by night", 32);
  for (int i = 0; i < 12; i++) update.push_back(0);
  // The same two numbers, 4 and 1, that registration() writes with put32, here spelt out as bytes
  // 66 to 73 of the datagram.
  Bytes counts = {4, 0, 0, 0, 1, 0, 0, 0};
  update.insert(update.end(), counts.begin(), counts.end());
  put_text(update, "Elders", 36);
  ASSERT_EQ(update.size(), 110u);
  ASSERT_EQ(received(4).size(), 1u);
  EXPECT_EQ(received(4)[0], update);
  ASSERT_EQ(test_tracker_games(tracker).size(), 1u);
  EXPECT_EQ(test_tracker_games(tracker)[0].addr, LOOPBACK);
  EXPECT_EQ(test_tracker_games(tracker)[0].port, game.port);
  EXPECT_STREQ(test_tracker_games(tracker)[0].name, "Masad by night");

  // The tracker's type 0 (its first sequence, 1) is acknowledged by echo.
  EXPECT_EQ(test_tracker_unacknowledged(tracker), 1);
  frame();
  ASSERT_EQ(received(1).size(), 1u);
  // A type 1 with no data, whose last four bytes repeat the sequence of the datagram it answers,
  // here 1.
  EXPECT_EQ(received(1)[0], (Bytes{3, 21, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(test_tracker_unacknowledged(tracker), 0);

  // Queries: all games, a filter, and a filter too long to send.
  {
    Using u(game);
    // Queries and the channel request leave during the call, which is why a pump alone, without a
    // frame, is enough to find them at the tracker.
    multi_tracker_query(nullptr);
    multi_tracker_query("Elders");
    // These 34 characters are over the filter's limit. The query still goes out, but without a
    // filter, so the third datagram equals the first instead of carrying a shortened name.
    multi_tracker_query("0123456789012345678901234567890123");
    tracker_send_lobby_block("Elders");
  }
  test_tracker_pump(tracker, clock.now_ms());
  Bytes all = {3, 21, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
  // Four zero bytes stand between the head and the 36-byte filter: 22 + 4 + 36 = 62 bytes, with a
  // length of 61.
  Bytes filtered = {3, 61, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put_text(filtered, "Elders", 36);
  ASSERT_EQ(received(5).size(), 3u);
  EXPECT_EQ(received(5)[0], all);
  EXPECT_EQ(received(5)[1], filtered);
  EXPECT_EQ(received(5)[2], all);
  // As long as the filtered query, 62 bytes, but here the name follows the head directly and the
  // four zeros come last.
  Bytes channel = {3, 61, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
  put_text(channel, "Elders", 36);
  for (int i = 0; i < 4; i++) channel.push_back(0);
  ASSERT_EQ(received(7).size(), 1u);
  EXPECT_EQ(received(7)[0], channel);

  // Withdrawing: type 3 at once, and the tracker forgets the game.
  {
    Using u(game);
    multi_tracker_unregister(&local);
  }
  test_tracker_pump(tracker, clock.now_ms());
  ASSERT_EQ(received(3).size(), 1u);
  EXPECT_EQ(received(3)[0], (Bytes{3, 21, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(test_tracker_games(tracker).empty());
  EXPECT_FALSE(local.flags & NETPLAYER_FLAG_TRACKER);
  EXPECT_FALSE(multi_tracker_registered());

  // Texts longer than their fields keep a terminator: 31 and 35 characters.
  {
    Using u(game);
    // Both texts are 40 characters, longer than either field, so the expected bytes below show
    // where each one is cut.
    multi_tracker_register(std::string(40, 'n').c_str(), std::string(40, 'l').c_str(), &local);
  }
  // The update waits for the removal's acknowledgement, behind the answers
  // to the queries above (one datagram is read a frame).
  for (int i = 0; i < 20 && received(4).size() < 2; i++) frame();
  ASSERT_EQ(received(4).size(), 2u);
  Bytes long_update = {3, 109, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  put_text(long_update, std::string(31, 'n').c_str(), 32);
  for (int i = 0; i < 12; i++) long_update.push_back(0);
  long_update.insert(long_update.end(), counts.begin(), counts.end());
  put_text(long_update, std::string(35, 'l').c_str(), 36);
  EXPECT_EQ(received(4)[1], long_update);
}

TEST_F(TrackerClient, TheFirstUpdateLeavesInTheNextFrameAndTheNextTenSecondsLater) {
  multi_tracker_register("Masad", nullptr, &local);
  frame();
  ASSERT_EQ(received(4).size(), 1u);
  // Acknowledged at once, so nothing more until 10 s have passed.
  for (int i = 0; i < 9; i++) {
    clock.advance(1000);
    frame();
  }
  // Nine steps of 1000 ms and this one make 9999 ms, one short of the interval. The next
  // millisecond reaches 10000 exactly, and that is already enough for the second update.
  clock.advance(999);
  frame();
  EXPECT_EQ(received(4).size(), 1u);
  clock.advance(1);
  frame();
  EXPECT_EQ(received(4).size(), 2u);
  // The answer to the second update is still unread when the clock jumps. One frame must take it
  // and send exactly one new update, with no resend on top.
  clock.advance(10000);
  frame();
  EXPECT_EQ(received(4).size(), 3u);
}

TEST_F(TrackerClient, AnUnacknowledgedUpdateOrRemovalIsResentEveryTwoSeconds) {
  // A silent tracker: a plain socket that answers only when the test says.
  RawSocket silent;
  ASSERT_TRUE(silent.ok());
  // Moves the client off the test tracker that SetUp chose. It comes before the registration, so
  // every update in this test goes to the silent socket.
  point_at(silent.port());
  DebugLines debug;
  // One client frame without pumping the test tracker, returning what the silent socket got since
  // it was last emptied.
  auto run = [&] {
    Using u(game);
    tracker_do_frame();
    return silent.receive_all();
  };
  multi_tracker_register("Masad", nullptr, &local);
  ASSERT_EQ(run().size(), 1u);
  // The resend needs more than 2000 ms, not just as many: at 2000 nothing leaves, at 2001 the
  // update goes out again. The ten-second update differs, as it leaves at exactly 10000.
  clock.advance(2000);
  EXPECT_TRUE(run().empty());
  clock.advance(1);
  auto again = run();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(get32(again[0], 14), 4u);
  EXPECT_TRUE(debug.contains("Sending update because no ack"));

  // One acknowledgement settles the update although it was sent twice. Its sequence, 9, is the
  // test's own choice, and the echo below must carry it back.
  silent.send(game.address(), from_tracker(0, 9, {}));
  auto ack = run();
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_EQ(ack[0], (Bytes{3, 21, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0}));
  clock.advance(2001);
  EXPECT_TRUE(run().empty());

  {
    Using u(game);
    multi_tracker_unregister(&local);
  }
  // The removal is there without a frame in between. Only its resends depend on tracker_do_frame
  // and the clock.
  ASSERT_EQ(silent.receive_all().size(), 1u);
  clock.advance(2001);
  auto removal = run();
  ASSERT_EQ(removal.size(), 1u);
  EXPECT_EQ(get32(removal[0], 14), 3u);
  silent.send(game.address(), from_tracker(0, 10, {}));
  EXPECT_EQ(run().size(), 1u) << "the acknowledgement's echo";
  clock.advance(2001);
  EXPECT_TRUE(run().empty()) << "nothing after the removal was acknowledged";
  // Longer than the ten-second interval, so a registration that was still alive would send an
  // update here.
  clock.advance(10001);
  EXPECT_TRUE(run().empty()) << "no update once withdrawn";
}

TEST_F(TrackerClient, ItTakesOnlyWhatTheTrackerSaysWithTheChannelByteCounted) {
  RawSocket stranger;
  ASSERT_TRUE(stranger.ok());
  const net_addr server = {LOOPBACK, 40001};
  Bytes block = list_block(7, {server});
  Bytes name_only = {'E', 'l', 'd', 'e', 'r', 's', 0};
  Bytes value_and_name = {42, 0, 0, 0};
  value_and_name.insert(value_and_name.end(), name_only.begin(), name_only.end());
  Bytes unterminated = {42, 0, 0, 0};
  for (int i = 0; i < 40; i++) unterminated.push_back('x');
  // Cut to 21 bytes, one short of a head. The length field is set to 21 as well, so it agrees with
  // the size and the shortness is the one thing wrong. Writing its lowest byte is enough, as the
  // other three are zero.
  Bytes cut_head = from_tracker(6, 20, {});
  cut_head.pop_back();
  cut_head[1] = static_cast<uint8_t>(cut_head.size());
  // `handled` means the client echoes the sequence in a type 1, and `list_kept` means a server
  // list can be taken afterwards. The two differ on purpose: a list whose first byte is 0 or a
  // type without a meaning is acknowledged but leaves no list.
  struct Case {
    const char* what;
    Bytes datagram;
    bool from_stranger;
    bool handled;
    bool list_kept;
  } cases[] = {
      {"a server list counting the channel byte", from_tracker(6, 11, block), false, true, true},
      {"a length field equal to the size", from_tracker(6, 12, block, 0), false, false, false},
      {"a length field two more than the size", from_tracker(6, 13, block, 2), false, false, false},
      {"a server list from another address", from_tracker(6, 14, block), true, false, false},
      {"a type 6 one byte shorter than its block", from_tracker(6, 15, list_block(7, {server}, 383)), false, false,
       false},
      {"a type 6 longer than its block", from_tracker(6, 16, list_block(7, {server}, 400)), false, true, true},
      {"a block whose first byte is 0", from_tracker(6, 17, Bytes(384, 0)), false, true, false},
      {"an acknowledgement", from_tracker(0, 18, {}), false, true, false},
      {"a channel value", from_tracker(8, 19, value_and_name), false, true, false},
      {"a channel value whose name has no end", from_tracker(8, 21, unterminated), false, false, false},
      {"a datagram shorter than the head", cut_head, false, false, false},
      {"a type nobody uses", from_tracker(9, 22, {}), false, true, false},
  };
  // The cases share one client, so each must leave nothing behind. The acknowledgements are
  // counted from where the last case ended, and taking the list empties the store for the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_channel_values.clear();
    size_t acks_before = received(1).size();
    if (c.from_stranger) {
      stranger.send(game.address(), c.datagram);
    } else {
      send_from_tracker(c.datagram);
    }
    frame();
    auto acks = received(1);
    ASSERT_EQ(acks.size(), acks_before + (c.handled ? 1u : 0u));
    if (c.handled) {
      EXPECT_EQ(get32(acks.back(), 18), get32(c.datagram, 18));
    }
    // The stranger gets no answer at all, not even an acknowledgement.
    EXPECT_TRUE(stranger.receive_all().empty());
    uint8_t taken[384];
    bool kept = false;
    {
      Using u(game);
      kept = tracker_take_server_list(taken);
    }
    EXPECT_EQ(kept, c.list_kept);
    if (kept) {
      net_addr servers[10];
      // The block has room for ten servers, but just the one that was filled in is counted.
      ASSERT_EQ(tracker_list_servers(taken, servers), 1);
      EXPECT_EQ(servers[0].addr, LOOPBACK);
      EXPECT_EQ(servers[0].port, 40001);
    }
    // The label selects the check here besides naming the case in the trace, so its text must
    // match the table's entry exactly.
    if (std::string(c.what) == "a channel value") {
      ASSERT_EQ(g_channel_values.size(), 1u);
      EXPECT_EQ(g_channel_values[0].first, "Elders");
      EXPECT_EQ(g_channel_values[0].second, 42u);
    } else {
      EXPECT_TRUE(g_channel_values.empty());
    }
  }
}

TEST_F(TrackerClient, ATwentyFirstServerListIsAcknowledgedAndDropped) {
  // All 21 lists are sent before the client reads any. Each has its own sequence, 100 to 120, and
  // its own mark, 0 to 20, so both the acknowledgements and the kept lists can be put in order.
  for (uint8_t k = 0; k < 21; k++) send_from_tracker(from_tracker(6, 100u + k, list_block(k, {{LOOPBACK, 40001}})));
  // One datagram a frame; the loop is bounded.
  for (int i = 0; i < 60 && received(1).size() < 21; i++) frame();
  auto acks = received(1);
  ASSERT_EQ(acks.size(), 21u);
  for (uint32_t k = 0; k < 21; k++) EXPECT_EQ(get32(acks[k], 18), 100u + k);
  Using u(game);
  uint8_t taken[384];
  // Marks 0 to 19 come out and mark 20 is missing: with twenty lists waiting, the newcomer is
  // dropped and no older list is overwritten. The sender cannot tell, since that one was
  // acknowledged too.
  for (int k = 0; k < 20; k++) {
    ASSERT_TRUE(tracker_take_server_list(taken));
    EXPECT_EQ(taken[1], k) << "the first twenty, in order";
  }
  EXPECT_FALSE(tracker_take_server_list(taken));
}

TEST_F(TrackerClient, TheBrowserFindsGamesRegisteredAtTheTracker) {
  // Two hosts register by hand, with bytes written here.
  RawSocket host_a, host_b;
  ASSERT_TRUE(host_a.ok() && host_b.ok());
  net_addr at_tracker = {LOOPBACK, test_tracker_port(tracker)};
  host_a.send(at_tracker, registration("North gate", "Elders"));
  host_b.send(at_tracker, registration("South gate", "Youngsters"));
  test_tracker_pump(tracker, clock.now_ms());
  ASSERT_EQ(test_tracker_games(tracker).size(), 2u);
  // Each host got a type 0 whose length field counts the channel byte.
  auto answer = host_a.receive_all();
  ASSERT_EQ(answer.size(), 1u);
  // The sequence is copied from the answer itself, because the tracker chooses it. Every other
  // byte, including the length of 22, has to match.
  EXPECT_EQ(answer[0], from_tracker(0, get32(answer[0], 18), {}));

  // Asks once, with a filter or as the browser does, then alternates the tracker's turn and the
  // client's until enough servers have reached on_server or 20 rounds have passed.
  auto browse = [&](const char* filter, size_t expected) {
    g_servers.clear();
    {
      Using u(game);
      if (filter) {
        multi_tracker_query(filter);
      } else {
        // With the tracker flag as the only switch and 0 for the LAN port, the browser's refresh
        // returns 1.
        EXPECT_EQ(tracker_browser_queries(MULTI_CFG_USE_TRACKER, 0), 1);
      }
    }
    for (int i = 0; i < 20 && g_servers.size() < expected; i++) {
      test_tracker_pump(tracker, clock.now_ms());
      Using u(game);
      tracker_network_frame(on_server);
    }
    return g_servers;
  };
  auto all = browse(nullptr, 2);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].addr, LOOPBACK);
  // The servers arrive in the order in which the hosts registered.
  EXPECT_EQ(all[0].port, host_a.port());
  EXPECT_EQ(all[1].port, host_b.port());
  auto elders = browse("Elders", 1);
  ASSERT_EQ(elders.size(), 1u);
  EXPECT_EQ(elders[0].port, host_a.port());

  // The channel query: the tracker's value reaches the lobby's hook.
  test_tracker_set_channel_value(tracker, "Elders", 42);
  {
    Using u(game);
    // Sends the type 7 request. The tracker's value comes back in a later frame and goes to
    // on_channel, not into the server lists.
    tracker_send_lobby_block("Elders");
  }
  for (int i = 0; i < 20 && g_channel_values.empty(); i++) {
    test_tracker_pump(tracker, clock.now_ms());
    frame();
  }
  ASSERT_EQ(g_channel_values.size(), 1u);
  EXPECT_EQ(g_channel_values[0], (std::pair<std::string, uint32_t>("Elders", 42)));
}

TEST_F(TrackerClient, TheGamesFrameQueriesEveryListedServerAndWithdrawsItsOwnGame) {
  RawSocket host_a, host_b;
  ASSERT_TRUE(host_a.ok() && host_b.ok());
  net_addr at_tracker = {LOOPBACK, test_tracker_port(tracker)};
  host_a.send(at_tracker, registration("North gate", ""));
  host_b.send(at_tracker, registration("South gate", ""));
  test_tracker_pump(tracker, clock.now_ms());
  {
    Using u(game);
    multi_tracker_query(nullptr);
  }
  // The tracker's answer is waiting at the client's socket after this, so the loop below needs no
  // further pump.
  test_tracker_pump(tracker, clock.now_ms());
  // Game records (channel 0) only: the hosts also hear from the tracker.
  std::vector<Bytes> to_a, to_b;
  // The tracker's datagrams to the hosts start with byte 3 and are left out, so what remains are
  // the queries sent by the game.
  auto keep_games = [](std::vector<Bytes>& into, const std::vector<Bytes>& got) {
    for (const Bytes& d : got)
      if (!d.empty() && d[0] == 0) into.push_back(d);
  };
  for (int i = 0; i < 20 && (to_a.empty() || to_b.empty()); i++) {
    {
      Using u(game);
      multi_tracker_frame();
    }
    keep_games(to_a, host_a.receive_all());
    keep_games(to_b, host_b.receive_all());
  }
  // Comparing the whole vector also proves that each host was asked once and not again in later
  // frames.
  EXPECT_EQ(to_a, (std::vector<Bytes>{{0, 0, 0, 0}})) << "GM_QURY: type 0, no payload";
  EXPECT_EQ(to_b, (std::vector<Bytes>{{0, 0, 0, 0}}));

  NetPlayer* before = Net_player;
  // multi_tracker_withdraw takes no player, so the registered one has to be Net_player while it
  // runs. The old pointer is put back before the test ends because `local` goes away with the
  // fixture.
  Net_player = &local;
  multi_tracker_register("Masad", nullptr, Net_player);
  frame();
  {
    Using u(game);
    multi_tracker_withdraw();
  }
  test_tracker_pump(tracker, clock.now_ms());
  Net_player = before;
  EXPECT_EQ(received(3).size(), 1u);
  EXPECT_FALSE(local.flags & NETPLAYER_FLAG_TRACKER);
}

TEST_F(TrackerClient, TheGameRegistersUnderTheLobbyChannelAndAsksForThatChannelsGamesAlone) {
  // The game's own hooks, as the chat room leaves them when the player moves
  // on from the channel "Elders" to the game list.
  multi_game_init();
  std::snprintf(Lobby_room.lobby_text, sizeof Lobby_room.lobby_text, "Elders");
  std::snprintf(Lobby_room.tracker_filter, sizeof Lobby_room.tracker_filter, "Elders");
  NetPlayer* before = Net_player;
  Net_player = &local;
  std::snprintf(Netgame.name, sizeof Netgame.name, "Masad");
  {
    Using u(game);
    multi_join_hooks().tracker_register();
  }
  frame();
  ASSERT_EQ(test_tracker_games(tracker).size(), 1u);
  EXPECT_STREQ(test_tracker_games(tracker)[0].lobby_text, "Elders");
  {
    Using u(game);
    multi_join_hooks().tracker_query();
  }
  test_tracker_pump(tracker, clock.now_ms());
  Bytes filtered = {3, 61, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put_text(filtered, "Elders", 36);
  ASSERT_EQ(received(5).size(), 1u);
  EXPECT_EQ(received(5)[0], filtered);
  {
    Using u(game);
    // Withdraws while Net_player still points at `local`, then the pointer and the shared room
    // texts are restored for the tests that follow.
    multi_tracker_unregister(&local);
  }
  Net_player = before;
  Lobby_room.lobby_text[0] = Lobby_room.tracker_filter[0] = 0;
}

TEST_F(TrackerClient, ABrowserRefreshSendsNothingWithNolbyAndNobroadcast) {
  RawSocket lan;
  ASSERT_TRUE(lan.ok());
  // `broadcast` and `tracker_query` say which of the two queries a refresh should send. Each
  // switch silences one and leaves the other alone.
  struct Case {
    const char* switches;
    bool broadcast;
    bool tracker_query;
  } cases[] = {
      {"", true, true},
      {"+nolby\n", true, false},
      {"+nobroadcast\n", false, true},
      {"+nolby\n+nobroadcast\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    // Every switch ends in a newline, so it stands on a line of its own between the tracker's name
    // and its port. An empty string adds nothing.
    std::string text = "GameTracker: \"127.0.0.1\"\n" + std::string(c.switches) +
                       "TrackerPort: " + std::to_string(test_tracker_port(tracker)) + "\n";
    // Reading a text starts the switches afresh: the third case expects a tracker query although
    // the second had turned it off.
    multi_config_read_text(Multi_config, text.data(), static_cast<int>(text.size()));
    size_t queries_before = received(5).size();
    {
      Using u(game);
      // The tracker client takes up the new settings here, so it is started again for each case.
      tracker_startup();
      EXPECT_EQ(tracker_poll_on(), c.tracker_query);
      // The LAN query goes to the test's socket rather than to a broadcast
      // address: what matters here is whether anything is sent at all.
      psnet_set_broadcast_address(LOOPBACK);
      tracker_browser_queries(Multi_config.flags, lan.port());
    }
    test_tracker_pump(tracker, clock.now_ms());
    auto lan_got = lan.receive_all();
    if (c.broadcast) {
      ASSERT_EQ(lan_got.size(), 1u);
      EXPECT_EQ(lan_got[0], (Bytes{0, 0, 0, 0})) << "channel 0, GM_QURY with no payload";
    } else {
      EXPECT_TRUE(lan_got.empty());
    }
    EXPECT_EQ(received(5).size(), queries_before + (c.tracker_query ? 1u : 0u));
  }
}

// Needs no fixture, as it opens no endpoint and no tracker. It looks at the result of resolving
// and at whether polling is on.
TEST(TrackerResolve, OnlyTheProtocolsVersionAndANamedTrackerResolve) {
  FakeClock clock;
  Multi_config = MultiConfig{};
  EXPECT_EQ(tracker_resolve(5), 0) << "no GameTracker: entry";
  std::strcpy(Multi_config.game_tracker, "127.0.0.1");
  EXPECT_EQ(tracker_resolve(4), 0);
  EXPECT_EQ(tracker_resolve(5), 1);
  tracker_startup();
  EXPECT_TRUE(tracker_poll_on());
  // The name and port are still set and would resolve. Clearing the flag alone is enough for the
  // next startup to leave polling off.
  Multi_config.flags &= ~MULTI_CFG_USE_TRACKER;
  tracker_startup();
  EXPECT_FALSE(tracker_poll_on());
  tracker_reset();
  Multi_config = MultiConfig{};
}
}  // namespace
