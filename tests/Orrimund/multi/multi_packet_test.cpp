// Game packets: records walked and handed to their handlers, the checks that
// keep a record from reaching a handler, the send buffers and the host's
// broadcasts and relays, on a host endpoint of 127.0.0.1 with raw peers.
#include <gtest/gtest.h>

#include <string>

#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_players.h"
#include "Engine/gameflags.h"
#include "quarn/network/reliable.h"
#include "quarn/os/console.h"
#include "tests/support/net_test_kit.h"

using namespace nettest;
using Bytes = std::vector<uint8_t>;

namespace {
// Builds one record by hand: the type byte, the payload length in two bytes, low byte first, then
// the payload. A payload of 297 bytes gives the length bytes 41 and 1, and a record of 300 bytes.
Bytes record(uint8_t type, const Bytes& payload) {
  Bytes r = {type, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
  for (uint8_t b : payload) r.push_back(b);
  return r;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    for (uint8_t b : p) out.push_back(b);
  return out;
}

// What a handler was given. The payload is copied, so a test can look at it after the buffer
// behind the pointer is gone. The port tells the peers apart, since they share one address.
struct Seen {
  int type;
  Bytes payload;
  uint16_t port;
};
// Global because handlers are plain function pointers with no room for a context. A test that
// feeds several datagrams clears it in between.
std::vector<Seen> g_seen;

// A handler is told the payload, its length and the sender, but not the type. Making the type a
// template argument gives each type a function of its own that knows what it was installed for.
template <int Type>
void remember(const uint8_t* payload, int length, const net_addr& from) {
  g_seen.push_back({Type, Bytes(payload, payload + length), from.port});
}

// A host with two raw peers that have joined as players 1 and 2.
struct HostGame : ::testing::Test {
  FakeClock clock;
  Endpoint host;
  RawSocket a, b;
  NetPlayer* pa = nullptr;
  NetPlayer* pb = nullptr;
  // A pointer, so that it can be made after the host endpoint has started. gtest runs TearDown
  // even when an assertion in SetUp failed; this is then still null, and deleting null does
  // nothing.
  Using* use = nullptr;

  int connect(RawSocket& peer) { return connect_raw_peer(host, peer); }

  void SetUp() override {
    ASSERT_TRUE(host.start());
    use = new Using(host);
    g_seen.clear();
    multi_players_reset();
    multi_packet_reset();
    game_flags_set(GF_NETWORKED);
    Net_player = multi_alloc_player();
    Net_player->flags = NETPLAYER_FLAG_HOST;
    Net_player->player_id = 0;
    pa = multi_alloc_player();
    pa->addr = a.address();
    pa->player_id = 1;
    pa->reliable_socket = connect(a);
    pb = multi_alloc_player();
    pb->addr = b.address();
    pb->player_id = 2;
    pb->reliable_socket = connect(b);
    // A socket number below 1 counts as a failed connection, and the tests of reliable sends would
    // then fail for the wrong reason.
    ASSERT_GE(pa->reliable_socket, 1);
    ASSERT_GE(pb->reliable_socket, 1);
    // Starts the test with an empty handler table, so that a record is seen in g_seen only if the
    // test itself installed a handler for its type.
    for (int t = 0; t < MULTI_NUM_PACKET_TYPES; t++) multi_set_packet_handler(t, nullptr);
  }

  void TearDown() override {
    for (int t = 0; t < MULTI_NUM_PACKET_TYPES; t++) multi_set_packet_handler(t, nullptr);
    multi_players_reset();
    game_flags_clear(GF_NETWORKED);
    delete use;
  }
};

// Separates two kinds of refusal. A type from 59 up, or a record that does not fit in what is
// left, ends the walk, so the 6 behind it is lost. A known type with the wrong payload size is
// skipped alone: after an ACPT_JN of 11 bytes the 6 still runs.
TEST_F(HostGame, RecordsReachTheirHandlersInOrderUntilOneDoesNotFit) {
  multi_set_packet_handler(5, remember<5>);
  multi_set_packet_handler(12, remember<12>);
  multi_set_packet_handler(6, remember<6>);
  multi_set_packet_handler(ACPT_JN, remember<ACPT_JN>);
  multi_set_packet_handler(GM_STAT, remember<GM_STAT>);
  struct Case {
    const char* what;
    Bytes datagram;
    std::vector<int> handled;
  };
  // In the case past the end, the head {6, 10, 0} promises ten payload bytes where two are left.
  // The head cut short has two of its three bytes.
  const Case cases[] = {
      {"three records", join({record(5, {1}), record(12, {'h', 'i'}), record(6, {})}), {5, 12, 6}},
      {"type 59 ends the walk", join({record(5, {1}), record(59, {}), record(6, {})}), {5}},
      {"type 255 ends the walk", join({record(5, {}), record(255, {1, 2}), record(6, {})}), {5}},
      {"a record past the end", join({record(5, {1}), Bytes{6, 10, 0, 'x', 'y'}}), {5}},
      {"a head cut short", join({record(5, {1}), Bytes{6, 1}}), {5}},
      {"ACPT_JN of 11 bytes", join({record(ACPT_JN, Bytes(11)), record(6, {})}), {6}},
      {"ACPT_JN of 12 bytes", record(ACPT_JN, Bytes(12)), {ACPT_JN}},
      {"ACPT_JN of 13 bytes", record(ACPT_JN, Bytes(13)), {}},
      {"GM_STAT of 7 bytes", record(GM_STAT, Bytes(7)), {}},
      {"GM_STAT of 20 bytes", record(GM_STAT, Bytes(20)), {GM_STAT}},
  };
  for (const Case& c : cases) {
    g_seen.clear();
    // Takes the records alone. The leading 0 byte that unreliable datagrams carry on the wire in
    // the tests below is not part of what is passed here.
    multi_process_packet(c.datagram.data(), static_cast<int>(c.datagram.size()), a.address(), false);
    std::vector<int> types;
    for (const Seen& s : g_seen) types.push_back(s.type);
    EXPECT_EQ(types, c.handled) << c.what;
  }
  g_seen.clear();
  // The table compares types only. This run also checks that the payload arrives without its three
  // head bytes and with the sender's port.
  Bytes three = join({record(5, {1}), record(12, {'h', 'i'}), record(6, {})});
  multi_process_packet(three.data(), static_cast<int>(three.size()), a.address(), false);
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[1].payload, (Bytes{'h', 'i'}));
  EXPECT_EQ(g_seen[1].port, a.port());
}

// The same two records are fed from three senders. Both run for the known peer at the end, which
// shows that they are well formed and that the sender alone kept OBJ_UPD out before.
TEST_F(HostGame, OnlySomeTypesRunForAnUnknownSender) {
  multi_set_packet_handler(JN_RQST, remember<JN_RQST>);
  multi_set_packet_handler(OBJ_UPD, remember<OBJ_UPD>);
  RawSocket stranger;
  Bytes d = join({record(JN_RQST, Bytes(26, 'a')), record(OBJ_UPD, Bytes(18))});
  multi_process_packet(d.data(), static_cast<int>(d.size()), stranger.address(), false);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].type, JN_RQST);
  // The same address on another port is another machine.
  net_addr near_a = a.address();
  near_a.port++;
  g_seen.clear();
  multi_process_packet(d.data(), static_cast<int>(d.size()), near_a, false);
  EXPECT_EQ(g_seen.size(), 1u);
  g_seen.clear();
  multi_process_packet(d.data(), static_cast<int>(d.size()), a.address(), false);
  EXPECT_EQ(g_seen.size(), 2u);
}

// Two records of 300 bytes do not fit in one buffer, so queueing the second pushes the first out
// alone. The second then waits until the 10-byte record, whose last argument is true, sends both
// as one datagram of 1 + 300 + 10 = 311 bytes.
TEST_F(HostGame, AppendingBeyondTheBufferSendsWhatItHeldAsOneDatagram) {
  Bytes r1 = record(5, Bytes(297, 1)), r2 = record(5, Bytes(297, 2)), r3 = record(5, Bytes(7, 3));
  multi_send_unreliable(r1.data(), 300, pa, false);
  // With false as the last argument the record is only queued.
  EXPECT_TRUE(a.receive_all().empty());
  multi_send_unreliable(r2.data(), 300, pa, false);
  auto got = a.receive_all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], join({Bytes{0}, r1}));
  multi_send_unreliable(r3.data(), 10, pa, true);
  got = a.receive_all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], join({Bytes{0}, r2, r3}));
  // A record longer than a buffer is refused, not sent in pieces.
  DebugLines log;
  Bytes big = record(5, Bytes(510, 4));
  multi_send_unreliable(big.data(), 513, pa, true);
  EXPECT_TRUE(a.receive_all().empty());
  EXPECT_TRUE(log.contains("Refused a record of 513 bytes"));
}

TEST_F(HostGame, WhatWasQueuedForAPlayerWhoLeftNeverReachesTheNextOneGivenHisId) {
  // Records for player 2 wait in his buffers when he leaves in that frame.
  const Bytes mine = record(24, Bytes(5, 2));
  // One record in each of his two buffers, reliable and unreliable, so that a leftover in either
  // would show.
  multi_send_reliable(mine.data(), 8, pb, false);
  multi_send_unreliable(mine.data(), 8, pb, false);
  multi_remove_player(pb);
  // A newcomer at another machine takes the free id 2.
  RawSocket c;
  NetPlayer* pc = multi_alloc_player();
  pc->addr = c.address();
  pc->player_id = 2;
  pc->reliable_socket = connect(c);
  ASSERT_GE(pc->reliable_socket, 1);
  // Drains the traffic of the connection itself; otherwise the check for silence after the flush
  // would trip over it.
  c.receive_all();
  // Flushed only now that id 2 has a working address and socket again, when leftovers would have
  // somewhere to go.
  multi_flush_send_buffers();
  EXPECT_TRUE(c.receive_all().empty());
  // His own records reach him, and nothing of the old player's with them.
  const Bytes his = record(25, Bytes(5, 7));
  multi_send_unreliable(his.data(), 8, pc, true);
  auto got = c.receive_all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], join({Bytes{0}, his}));
  multi_send_reliable(his.data(), 8, pc, true);
  // Compares the records inside the reliable packets, not the packets' own framing.
  EXPECT_EQ(reliable_payloads(c.receive_all()), std::vector<Bytes>{his});
}

// The pending flag costs a player exactly one reliable broadcast: the first send skips him and
// clears the flag, the second reaches him.
TEST_F(HostGame, SendingToAllSkipsAPendingPlayerOnceAndAClientSendsNothing) {
  pb->flags |= NETPLAYER_FLAG_PENDING;
  Bytes r = record(57, {});
  multi_send_reliable_to_all(r.data(), 3, true);
  EXPECT_EQ(reliable_payloads(a.receive_all()), std::vector<Bytes>{r});
  EXPECT_TRUE(reliable_payloads(b.receive_all()).empty());
  EXPECT_EQ(pb->flags & NETPLAYER_FLAG_PENDING, 0u);
  multi_send_reliable_to_all(r.data(), 3, true);
  EXPECT_EQ(reliable_payloads(a.receive_all()).size(), 1u);
  EXPECT_EQ(reliable_payloads(b.receive_all()), std::vector<Bytes>{r});

  // Without the host flag on the local player both broadcast calls do nothing, whether asked to
  // send at once or to queue.
  Net_player->flags &= ~NETPLAYER_FLAG_HOST;
  multi_send_reliable_to_all(r.data(), 3, false);
  multi_send_unreliable_to_all(r.data(), 3, true);
  EXPECT_TRUE(a.receive_all().empty());
  EXPECT_TRUE(b.receive_all().empty());
  Net_player->flags |= NETPLAYER_FLAG_HOST;
}

// The relay call is given the sender but no record: it passes on the one being handled, so it has
// to be made from inside the handler.
void relay_chat(const uint8_t* payload, int length, const net_addr& from) {
  remember<12>(payload, length, from);
  multi_relay_reliable(from);
}

TEST_F(HostGame, ReceivedRecordsAreHandledAndRelayedToTheOthers) {
  multi_set_packet_handler(12, relay_chat);
  multi_set_packet_handler(5, remember<5>);
  Bytes chat = record(12, {'y', 'o'});
  // One reliable packet holds two records, and only the first has a handler that relays. The
  // second must not travel along to the other peer.
  a.send(host.address(), reliable_packet(0, join({chat, record(5, {9})})));
  b.send(host.address(), join({Bytes{0}, record(5, {8})}));
  psnet_dispatch_incoming();  // the network frame drains the socket first
  multi_receive_packets();
  ASSERT_EQ(g_seen.size(), 3u);
  // Unreliable datagrams come first, then each player's reliable packets.
  EXPECT_EQ(g_seen[0].type, 5);
  EXPECT_EQ(g_seen[0].port, b.port());
  EXPECT_EQ(g_seen[1].type, 12);
  EXPECT_EQ(g_seen[1].port, a.port());
  EXPECT_EQ(g_seen[2].payload, Bytes{9});
  // The chat reaches b without the type 5 record that followed it, and it is not echoed to a, who
  // sent it.
  EXPECT_EQ(reliable_payloads(b.receive_all()), std::vector<Bytes>{chat});
  EXPECT_TRUE(reliable_payloads(a.receive_all()).empty());
}

void nest(const uint8_t*, int, const net_addr&);
int g_levels = 0;
// Starts another receive from inside a handler, so each queued datagram goes one level deeper
// until the limit stops it.
void nest(const uint8_t*, int, const net_addr&) {
  g_levels++;
  multi_receive_packets();
}

// Traced: the test's own receive is level one and handles datagram 1, whose handler opens level
// two for datagram 2, and that one level three for datagram 3. From there a further receive is
// refused, so level three goes on with datagrams 4 and 5. The 5 counts handler calls, not depth.
TEST_F(HostGame, HandlersMayRunTheReceiveAgainOnlyTwice) {
  multi_set_packet_handler(5, nest);
  for (int i = 0; i < 5; i++) a.send(host.address(), join({Bytes{0}, record(5, {})}));
  g_levels = 0;
  DebugLines log;
  psnet_dispatch_incoming();
  multi_receive_packets();
  // A fourth level is refused; the third walks the remaining datagrams.
  EXPECT_EQ(g_levels, 5);
  EXPECT_TRUE(log.contains("nested too deep"));
}

// The table is indexed by packet type, so a row moved or left out would give types the wrong
// rules. The totals of 7 and 5 catch a flag changed in a row that is not checked by name.
TEST(MultiPacketTable, EveryRowIsItsOwnTypeWithTheGamesAbbreviation) {
  EXPECT_STREQ(Packet_types[0].abbreviation, "GM_QURY");
  EXPECT_STREQ(Packet_types[28].abbreviation, "SWI!DIR");
  EXPECT_STREQ(Packet_types[46].abbreviation, "IT_STAT");
  EXPECT_STREQ(Packet_types[58].abbreviation, "SRV_REQ");
  int unknown = 0, tracked = 0;
  for (int t = 0; t < MULTI_NUM_PACKET_TYPES; t++) {
    EXPECT_EQ(Packet_types[t].type, static_cast<uint32_t>(t));
    unknown += Packet_types[t].accept_unknown;
    tracked += Packet_types[t].rate_tracked;
  }
  EXPECT_EQ(unknown, 7);
  EXPECT_EQ(tracked, 5);
}
}  // namespace

namespace {
std::string g_console;
void on_console(const char* text) { g_console += text; }

// The first command must find no networked game, the second turns the rate display off, so it was
// on at the start, and the third turns it on again and so leaves the table as it was. The name is
// accepted in lower and upper case.
TEST(MultiPacketTable, DispRateTogglesATrackedTypeInANetworkedGame) {
  console_set_output_hook(on_console);
  g_console.clear();
  console_execute("disp_rate swi_pth");
  EXPECT_NE(g_console.find("This function cannot be used in single player mode."), std::string::npos);
  game_flags_set(GF_NETWORKED);
  g_console.clear();
  console_execute("disp_rate swi_pth");
  EXPECT_NE(g_console.find("Net rate info for SWI_PTH is now OFF."), std::string::npos) << g_console;
  EXPECT_EQ(Packet_types[25].rate_shown, 0);
  g_console.clear();
  console_execute("disp_rate SWI_PTH");
  EXPECT_NE(g_console.find("Net rate info for SWI_PTH is now ON."), std::string::npos) << g_console;
  g_console.clear();
  console_execute("disp_rate nothing");
  EXPECT_NE(g_console.find("Invalid packet abbreviation"), std::string::npos);
  // A wrong name also prints abbreviations that are accepted, SWI_BSS among them.
  EXPECT_NE(g_console.find("SWI_BSS"), std::string::npos);
  // The flag and the hook are global; left set, they would carry over into later tests.
  game_flags_clear(GF_NETWORKED);
  console_set_output_hook(nullptr);
}
}  // namespace
