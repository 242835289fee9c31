// The reliable layer against packets written byte by byte, its edge cases
// under a fake clock, and 10,000 packets through a lossy relay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "tests/support/net_test_kit.h"
#include "quarn/network/psnet.h"
#include "quarn/network/reliable.h"
#include "tools/udp_relay/lib/udp_relay.h"

using namespace nettest;
using Bytes = std::vector<uint8_t>;

namespace {
// A channel-1 datagram: channel byte, then the 10-byte header and the data.
Bytes packet(uint8_t type, uint16_t seq, uint32_t time, const Bytes& data = {}, int length = -1) {
  uint16_t len = static_cast<uint16_t>(length < 0 ? data.size() : static_cast<size_t>(length));
  Bytes b = {1,
             type,
             0,
             static_cast<uint8_t>(seq),
             static_cast<uint8_t>(seq >> 8),
             static_cast<uint8_t>(len),
             static_cast<uint8_t>(len >> 8),
             static_cast<uint8_t>(time),
             static_cast<uint8_t>(time >> 8),
             static_cast<uint8_t>(time >> 16),
             static_cast<uint8_t>(time >> 24)};
  for (uint8_t x : data) b.push_back(x);
  return b;
}

Bytes ack(uint32_t acked, uint32_t time) {
  return packet(0, 0, time,
                {static_cast<uint8_t>(acked), static_cast<uint8_t>(acked >> 8), static_cast<uint8_t>(acked >> 16),
                 static_cast<uint8_t>(acked >> 24)});
}

uint32_t time_of(const Bytes& d) { return d[7] | (d[8] << 8) | (d[9] << 16) | (static_cast<uint32_t>(d[10]) << 24); }
uint16_t seq_of(const Bytes& d) { return static_cast<uint16_t>(d[3] | (d[4] << 8)); }

// A host endpoint with a raw peer that has connected to it by hand.
// The resend wait a smoothed round-trip estimate gives after each sample:
// srtt + 4 x deviation (at least 1 ms over srtt), between 5 ms and 3 s.
struct ResendWaitModel {
  double srtt = -1, var = 0;
  int operator()(double r) {
    if (srtt < 0) {
      srtt = r, var = r / 2;
    } else {
      var = 0.75 * var + 0.25 * std::abs(srtt - r);
      srtt = 0.875 * srtt + 0.125 * r;
    }
    return static_cast<int>(std::clamp(srtt + std::max(4 * var, 1.0), 5.0, 3000.0));
  }
};

struct HostAndRawPeer : ::testing::Test {
  FakeClock clock;
  Endpoint host;
  RawSocket peer;
  int id = -1;

  void SetUp() override {
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(peer.ok());
    Using u(host);
    peer.send(host.address(), packet(3, 0x0142, 0));
    nw_WorkReliable();
    peer.send(host.address(), packet(6, 0xFEBD, 0));
    net_addr from;
    id = nw_AcceptConnection(&from);
    ASSERT_GE(id, 1);
    // The first pass of a new connection sends a heartbeat at once.
    nw_WorkReliable();
    peer.receive_all();
  }

  // Runs the host's service pass and gives what reached the peer.
  std::vector<Bytes> work() {
    Using u(host);
    nw_WorkReliable();
    return peer.receive_all();
  }
  // One DATA of byte `b` sent and answered `delay` ms after it left: a
  // round-trip sample of that many ms.
  void answered_after(uint32_t delay, char b = 'p') {
    Using u(host);
    ASSERT_GT(nw_NewSendReliable(id, &b, 1), 0);
    auto got = peer.receive_all();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0][1], 1);
    clock.advance(delay);
    peer.send(host.address(), ack(seq_of(got[0]), time_of(got[0])));
    work();
  }
};

TEST(Reliable, TheHandshakeAndDataAreTheBytesOfTheLayout) {
  FakeClock clock;
  Endpoint host;
  ASSERT_TRUE(host.start());
  RawSocket peer;
  Using u(host);

  peer.send(host.address(), {1, 3, 0, 0x42, 0x01, 0, 0, 0x44, 0x33, 0x22, 0x11});
  nw_WorkReliable();
  auto got = peer.receive_all();
  ASSERT_EQ(got.size(), 1u);
  // ACK: type 0, length 4, the request's time echoed, its sequence as data.
  EXPECT_EQ(got[0], (Bytes{1, 0, 0, 0, 0, 4, 0, 0x44, 0x33, 0x22, 0x11, 0x42, 0x01, 0, 0}));
  EXPECT_EQ(net_get_reliable_socket_status(1), NW_STATUS_CONNECTING);

  peer.send(host.address(), {1, 6, 0, 0xBD, 0xFE, 0, 0, 0, 0, 0, 0});
  nw_WorkReliable();
  got = peer.receive_all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Bytes{1, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0xBD, 0xFE, 0, 0}));
  EXPECT_EQ(net_get_reliable_socket_status(1), NW_STATUS_CONFIRMED);

  net_addr from;
  ASSERT_EQ(nw_AcceptConnection(&from), 1);
  EXPECT_EQ(from.port, peer.port());
  EXPECT_EQ(net_get_reliable_socket_status(1), NW_STATUS_CONNECTED);

  uint32_t t = clock.now_ms();
  EXPECT_EQ(nw_NewSendReliable(1, "abc", 3), 14);
  got = peer.receive_all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Bytes{1, 1, 0, 0, 0, 3, 0, static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8),
                           static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 24), 'a', 'b', 'c'}));
  EXPECT_EQ(nw_unacked_count(1), 1);
  peer.send(host.address(), {1, 0, 0, 0, 0, 4, 0, got[0][7], got[0][8], got[0][9], got[0][10], 0, 0, 0, 0});
  nw_WorkReliable();
  EXPECT_EQ(nw_unacked_count(1), 0);

  // A DATA that arrives twice is acknowledged twice and delivered once.
  Bytes data = {1, 1, 0, 0, 0, 3, 0, 0x78, 0x56, 0x34, 0x12, 'x', 'y', 'z'};
  peer.send(host.address(), data);
  peer.send(host.address(), data);
  nw_WorkReliable();
  got = peer.receive_all();
  ASSERT_EQ(got.size(), 2u);
  for (const Bytes& a : got) EXPECT_EQ(a, (Bytes{1, 0, 0, 0, 0, 4, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}));
  char buffer[NW_MAX_DATA];
  ASSERT_EQ(nw_NewReceiveReliable(1, buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "xyz");
  EXPECT_EQ(nw_NewReceiveReliable(1, buffer), 0);
}

TEST(Reliable, AClientConnectsWithConnectAndConfirmAndOnlyTheServerAnswers) {
  FakeClock clock;
  Endpoint client;
  ASSERT_TRUE(client.start());
  RawSocket server, forger;
  std::vector<Bytes> seen;
  bool forged = false;
  clock.pump = [&] {
    for (Bytes& d : server.receive_all()) {
      seen.push_back(d);
      if (d.size() >= 2 && d[1] == 3) {
        // Another machine races the server with the answer it expects.
        if (!forged) {
          forger.send(client.address(), ack(0x0142, 0));
          forged = true;
        } else {
          server.send(client.address(), ack(0x0142, 0));
        }
      }
      if (d.size() >= 2 && d[1] == 6) server.send(client.address(), ack(0xFEBD, 0));
    }
  };
  Using u(client);
  int id = -1;
  nw_ConnectToServer(&id, server.address());
  ASSERT_GE(id, 1);
  EXPECT_EQ(net_get_reliable_socket_status(id), NW_STATUS_CONNECTED);
  // The first CONNECT's answer came from the forger and did not count; the
  // second one, sent 2 s later, was answered by the server.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], (Bytes{1, 3, 0, 0x42, 0x01, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], (Bytes{1, 6, 0, 0xBD, 0xFE, 0, 0, 0, 0, 0, 0}));
}

TEST(Reliable, ADuplicateConnectKeepsOneSocket) {
  FakeClock clock;
  Endpoint host;
  ASSERT_TRUE(host.start());
  RawSocket peer;
  DebugLines log;
  Using u(host);
  peer.send(host.address(), packet(3, 0x0142, 0));
  nw_WorkReliable();
  peer.send(host.address(), packet(3, 0x0142, 0));
  nw_WorkReliable();
  EXPECT_EQ(peer.receive_all().size(), 2u);
  EXPECT_EQ(net_get_reliable_socket_status(1), NW_STATUS_CONNECTING);
  EXPECT_EQ(net_get_reliable_socket_status(2), NW_STATUS_FREE);
  EXPECT_TRUE(log.contains("Received duplicate connection request: 1"));
}

TEST(Reliable, ALostFinalAckIsHealedByTheFirstData) {
  FakeClock clock;
  Endpoint client;
  ASSERT_TRUE(client.start());
  RawSocket server;
  int confirms = 0;
  clock.pump = [&] {
    for (Bytes& d : server.receive_all()) {
      if (d[1] == 3) server.send(client.address(), ack(0x0142, 0));
      if (d[1] == 6) confirms++;  // never answered
    }
  };
  Using u(client);
  int id = -1;
  nw_ConnectToServer(&id, server.address());
  ASSERT_GE(id, 1);
  EXPECT_EQ(net_get_reliable_socket_status(id), NW_STATUS_CONNECTING);
  EXPECT_GE(confirms, 2);  // CONFIRM is resent every 750 ms meanwhile
  server.send(client.address(), packet(1, 0, 0, {'h', 'i'}));
  char buffer[NW_MAX_DATA];
  EXPECT_EQ(nw_NewReceiveReliable(id, buffer), 2);
  EXPECT_EQ(net_get_reliable_socket_status(id), NW_STATUS_CONNECTED);

  // A client socket already broken comes back the same way.
  clock.pump = nullptr;
  clock.advance(100001);
  nw_WorkReliable();
  EXPECT_EQ(net_get_reliable_socket_status(id), NW_STATUS_BROKEN);
  server.send(client.address(), packet(1, 1, 0, {'!'}));
  EXPECT_EQ(nw_NewReceiveReliable(id, buffer), 1);
  EXPECT_EQ(net_get_reliable_socket_status(id), NW_STATUS_CONNECTED);
}

TEST_F(HostAndRawPeer, SequenceNumbersWrapAndTheWindowBoundsWhatIsAcknowledged) {
  Using u(host);
  char buffer[NW_MAX_DATA];
  // Bring the expected number to 65534, in batches the queue can hold.
  uint32_t next = 0;
  while (next < 65534) {
    uint32_t end = std::min<uint32_t>(next + 90, 65534);
    for (uint32_t s = next; s < end; s++) peer.send(host.address(), packet(1, static_cast<uint16_t>(s), 0, {1}));
    for (uint32_t s = next; s < end; s++) ASSERT_EQ(nw_NewReceiveReliable(id, buffer), 1) << s;
    peer.receive_all();
    next = end;
  }
  for (uint16_t s : {1, 0, 65535, 65534})
    peer.send(host.address(), packet(1, s, 0, {static_cast<uint8_t>(s)}));
  for (uint16_t s : {65534, 65535, 0, 1}) {
    ASSERT_EQ(nw_NewReceiveReliable(id, buffer), 1);
    EXPECT_EQ(static_cast<uint8_t>(buffer[0]), static_cast<uint8_t>(s));
  }
  EXPECT_EQ(peer.receive_all().size(), 4u);

  // Expected is now 2: 2+148 lies in the window, 2+149 and 2-149 do not.
  struct {
    uint16_t seq;
    bool acked;
  } window[] = {{150, true}, {151, false}, {static_cast<uint16_t>(2 - 149), false}, {static_cast<uint16_t>(2 - 148), true}};
  for (const auto& w : window) {
    peer.send(host.address(), packet(1, w.seq, 0, {7}));
    nw_WorkReliable();
    auto got = peer.receive_all();
    EXPECT_EQ(got.size(), w.acked ? 1u : 0u) << w.seq;
  }
  // The one behind was acknowledged but not kept; the one ahead waits.
  EXPECT_EQ(nw_undelivered_count(id), 1);
  EXPECT_EQ(nw_NewReceiveReliable(id, buffer), 0);
}

TEST_F(HostAndRawPeer, MalformedDataIsDroppedWithoutAcknowledgement) {
  Using u(host);
  DebugLines log;
  const Bytes cases[] = {
      packet(1, 0, 0, {1, 2, 3}, 4),           // claims more than it carries
      packet(1, 0, 0, Bytes(601, 9)),          // more than a slot holds
      Bytes{1, 1, 0, 0, 0, 0, 0, 0, 0, 0},     // header cut short
      Bytes{1},                                // nothing but the channel
      ack(0, 0),                               // an ACK of nothing sent
      Bytes{1, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0},  // an ACK without its word
  };
  for (const Bytes& b : cases) peer.send(host.address(), b);
  nw_WorkReliable();
  EXPECT_TRUE(peer.receive_all().empty());
  EXPECT_EQ(nw_undelivered_count(id), 0);
  char buffer[NW_MAX_DATA];
  EXPECT_EQ(nw_NewReceiveReliable(id, buffer), 0);
  // The socket is still good for a sound packet.
  peer.send(host.address(), packet(1, 0, 0, {5}));
  EXPECT_EQ(nw_NewReceiveReliable(id, buffer), 1);
}

// The ping shown is the median of the last ten samples; resends follow a
// smoothed round-trip estimate (ResendWaitModel; 250 ms before any
// sample); after three resends of one packet each further one waits twice
// as long.
TEST_F(HostAndRawPeer, PingIsTheMedianOfTenSamplesAndResendsFollowTheMeasuredRoundTrip) {
  Using u(host);
  EXPECT_EQ(net_get_reliable_socket_ping(id), 0);
  EXPECT_EQ(nw_resend_interval(id), 250);
  // Each sample is the delay between a DATA leaving and its ACK coming back.
  auto sample = [&](uint32_t delay) { answered_after(delay); };
  ResendWaitModel expect_rto;
  const uint32_t delays[] = {10, 200, 30, 95, 60, 150, 70, 81, 79, 500};
  for (int i = 0; i < 9; i++) {
    sample(delays[i]);
    EXPECT_NEAR(nw_resend_interval(id), expect_rto(delays[i]), 1) << "after sample " << i;
  }
  EXPECT_EQ(net_get_reliable_socket_ping(id), 0);
  sample(delays[9]);
  expect_rto(delays[9]);
  uint32_t sorted[10];
  std::copy(delays, delays + 10, sorted);
  std::sort(sorted, sorted + 10);
  int expected = static_cast<int>((sorted[4] + sorted[5]) / 2);
  EXPECT_EQ(expected, 80);
  EXPECT_EQ(net_get_reliable_socket_ping(id), expected);

  // A steady 8 ms round trip: a lost packet goes again some 11 ms later,
  // not after a fixed wait, twice more so, then after twice and four times
  // that.
  int model = 0;
  for (int i = 0; i < 40; i++) {
    sample(8);
    model = expect_rto(8);
  }
  const int rto = nw_resend_interval(id);
  EXPECT_NEAR(rto, model, 1);
  EXPECT_GE(rto, 9);
  EXPECT_LE(rto, 12);
  ASSERT_GT(nw_NewSendReliable(id, "r", 1), 0);
  EXPECT_EQ(peer.receive_all().size(), 1u);
  Bytes last;
  for (int wait : {model, model, model, 2 * model, 4 * model}) {
    clock.advance(static_cast<uint32_t>(wait - 1));
    EXPECT_TRUE(work().empty());
    clock.advance(1);
    auto again = work();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0][11], 'r');
    last = again[0];
  }
  peer.send(host.address(), ack(seq_of(last), time_of(last)));
  work();

  // A slow link: the wait grows with it and stops at 3 s.
  for (int i = 0; i < 10; i++) sample(400);
  EXPECT_GT(nw_resend_interval(id), 400);
  for (int i = 0; i < 40; i++) sample(5000);
  EXPECT_EQ(net_get_reliable_socket_ping(id), 5000);
  EXPECT_EQ(nw_resend_interval(id), 3000);
}

// Every public operation runs the service pass, so whichever the game calls
// next answers a DATA that came in: no time passes before its ACK leaves.
TEST_F(HostAndRawPeer, EveryOperationAcknowledgesWhatCameInWithNoTimePassing) {
  Using u(host);
  char buffer[NW_MAX_DATA];
  net_addr from;
  const std::function<void()> operations[] = {
      [] { nw_WorkReliable(); },
      [&] { nw_NewSendReliable(id, "s", 1); },
      [&] { nw_NewReceiveReliable(id, buffer); },
      [&] { nw_AcceptConnection(&from); },
  };
  uint16_t seq = 0;
  for (const auto& operation : operations) {
    const uint32_t sent = clock.now_ms() - 3;
    peer.send(host.address(), packet(1, seq, sent, {9}));
    operation();
    bool answered = false;
    for (const Bytes& d : peer.receive_all())
      answered |= d == ack(seq, sent);
    EXPECT_TRUE(answered) << "operation " << seq;
    seq++;
  }
}

// Each answer echoes the time of the transmission it answers, so the answer
// to a resend measures the resend's own round trip, not the wait before it;
// and a second answer to a packet already settled, arriving late, moves
// nothing.
TEST_F(HostAndRawPeer, AResentPacketsAnswerDoesNotStretchTheEstimate) {
  Using u(host);
  ResendWaitModel model;
  int expected = 0;
  for (int i = 0; i < 30; i++) {
    answered_after(10);
    expected = model(10);
  }
  ASSERT_NEAR(nw_resend_interval(id), expected, 1);

  ASSERT_GT(nw_NewSendReliable(id, "r", 1), 0);
  auto first = peer.receive_all();
  ASSERT_EQ(first.size(), 1u);
  clock.advance(static_cast<uint32_t>(nw_resend_interval(id)));
  auto resent = work();
  ASSERT_EQ(resent.size(), 1u);
  ASSERT_EQ(seq_of(resent[0]), seq_of(first[0]));
  EXPECT_GT(time_of(resent[0]), time_of(first[0]));
  clock.advance(10);
  peer.send(host.address(), ack(seq_of(resent[0]), time_of(resent[0])));
  work();
  expected = model(10);
  EXPECT_EQ(nw_unacked_count(id), 0);
  EXPECT_NEAR(nw_resend_interval(id), expected, 1) << "the resend's answer counted the wait before it";

  // The first transmission's answer, held up on the way.
  clock.advance(40);
  peer.send(host.address(), ack(seq_of(first[0]), time_of(first[0])));
  work();
  EXPECT_NEAR(nw_resend_interval(id), expected, 1) << "a late second answer moved the estimate";
}

// A burst of loss: every copy is lost for 200 ms. Each packet goes again
// after the measured wait, three times, then after twice, four and eight
// times it, and no more often; the first resend after the path is back
// brings everything through.
TEST_F(HostAndRawPeer, ALossBurstIsRecoveredByTheFirstResendAfterIt) {
  Using u(host);
  for (int i = 0; i < 30; i++) answered_after(10);
  // A steady 10 ms: the estimate 10 and a deviation gone to almost nothing.
  const int rto = nw_resend_interval(id);
  ASSERT_EQ(rto, 11);
  // When the first copy left at 0, copy k leaves at these times.
  std::vector<uint32_t> schedule;
  uint32_t t = 0;
  for (int k = 0; k < 12; k++) {
    t += static_cast<uint32_t>(rto) << std::clamp(k - 2, 0, 3);
    schedule.push_back(t);
  }
  for (int i = 0; i < 20; i++) ASSERT_GT(nw_NewSendReliable(id, &i, 4), 0);
  EXPECT_EQ(peer.receive_all().size(), 20u);
  const uint32_t burst = 200;
  std::map<uint16_t, std::vector<uint32_t>> copies;
  uint32_t recovered = 0;
  for (uint32_t ms = 1; ms <= 1000 && nw_unacked_count(id) > 0; ms++) {
    clock.advance(1);
    for (const Bytes& d : work()) {
      if (d[1] != 1) continue;
      copies[seq_of(d)].push_back(ms);
      if (ms > burst) peer.send(host.address(), ack(seq_of(d), time_of(d)));
    }
    recovered = ms;
  }
  work();
  ASSERT_EQ(nw_unacked_count(id), 0);
  ASSERT_EQ(copies.size(), 20u);
  const uint32_t first_after = *std::upper_bound(schedule.begin(), schedule.end(), burst);
  for (const auto& [seq, times] : copies) {
    std::vector<uint32_t> want;
    for (uint32_t when : schedule)
      if (when <= first_after) want.push_back(when);
    EXPECT_EQ(times, want) << "packet " << seq;
  }
  // The answers to those copies are read by the next pass.
  EXPECT_EQ(recovered, first_after + 1);
}

TEST_F(HostAndRawPeer, TheHundredAndFiftyFirstUnacknowledgedPacketIsRefused) {
  Using u(host);
  DebugLines log;
  for (int i = 0; i < 150; i++) {
    ASSERT_GT(nw_NewSendReliable(id, &i, 4), 0) << i;
    peer.receive_all();
  }
  EXPECT_EQ(nw_NewSendReliable(id, "x", 1), 0);
  EXPECT_TRUE(log.contains("Can't send packet because a buffer overflow nw_SendReliable(). socket = 1"));
  EXPECT_EQ(nw_unacked_count(id), 150);
}

// The peer acknowledges nothing 149 or more behind what it expects. Were
// packets sent up to 149 past one whose acknowledgement was lost, the peer
// could move past it and never acknowledge it again: the connection would
// stall for good. So nothing goes out 148 or more past the oldest packet
// unacknowledged; the rest waits and leaves once that one is through.
TEST_F(HostAndRawPeer, PacketsWaitWhileTheyLieTooFarPastTheOldestUnacknowledged) {
  Using u(host);
  std::vector<Bytes> out;
  for (uint32_t i = 0; i < 149; i++) {
    ASSERT_GT(nw_NewSendReliable(id, &i, 4), 0) << i;
    for (Bytes& d : peer.receive_all()) out.push_back(d);
  }
  ASSERT_EQ(out.size(), 148u);
  EXPECT_EQ(nw_window_room(id), 0);
  // Everything but packet 0 is acknowledged: 148 still waits.
  for (const Bytes& d : out)
    if (seq_of(d) != 0) peer.send(host.address(), ack(seq_of(d), time_of(d)));
  for (const Bytes& d : work()) EXPECT_NE(seq_of(d), 148) << "sent past the window";
  EXPECT_EQ(nw_unacked_count(id), 2);
  peer.send(host.address(), ack(0, time_of(out[0])));
  auto after = work();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(seq_of(after[0]), 148);
  EXPECT_EQ(nw_window_room(id), 147);
}

// A client whose CONFIRM's answer was lost keeps confirming; the host
// answers each one, so the client connects even when the host has nothing
// to send it.
TEST_F(HostAndRawPeer, ARepeatedConfirmIsAnsweredAgain) {
  peer.send(host.address(), packet(6, 0xFEBD, 0));
  auto got = work();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], ack(0xFEBD, 0));
}

// A packet that later ones overtook goes again once it is overdue by the
// round trip, well before its resend timer.
TEST_F(HostAndRawPeer, APacketOvertakenByLaterOnesIsResentAtOnce) {
  Using u(host);
  auto sample = [&](uint32_t delay) {
    ASSERT_GT(nw_NewSendReliable(id, "p", 1), 0);
    auto got = peer.receive_all();
    ASSERT_EQ(got.size(), 1u);
    clock.advance(delay);
    peer.send(host.address(), ack(seq_of(got[0]), time_of(got[0])));
    nw_WorkReliable();
  };
  for (int i = 0; i < 30; i++) sample(10);
  const int rto = nw_resend_interval(id);
  ASSERT_EQ(rto, 11);
  std::vector<Bytes> out;
  for (int i = 0; i < 4; i++) {
    ASSERT_GT(nw_NewSendReliable(id, &i, 4), 0);
    for (Bytes& d : peer.receive_all()) out.push_back(d);
    clock.advance(1);
  }
  ASSERT_EQ(out.size(), 4u);
  clock.advance(6);
  // The first is lost; the three after it are acknowledged 10 ms after it
  // left, before its resend timer runs out.
  for (int i = 1; i < 3; i++) peer.send(host.address(), ack(seq_of(out[i]), time_of(out[i])));
  EXPECT_TRUE(work().empty()) << "two overtakings are not yet a loss";
  peer.send(host.address(), ack(seq_of(out[3]), time_of(out[3])));
  auto again = work();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(seq_of(again[0]), seq_of(out[0]));
  EXPECT_LT(10, rto);
}

// Packets handed over in the same millisecond leave in sequence order: in a
// burst, three later ones acknowledged make an earlier one lost. A resend
// sent in that millisecond may have left after them and is not counted.
TEST_F(HostAndRawPeer, InABurstOfOneMillisecondLaterPacketsOvertakeEarlierOnes) {
  Using u(host);
  std::vector<Bytes> out;
  for (int i = 0; i < 5; i++) {
    ASSERT_GT(nw_NewSendReliable(id, &i, 4), 0);
    for (Bytes& d : peer.receive_all()) out.push_back(d);
  }
  ASSERT_EQ(out.size(), 5u);
  clock.advance(3);
  for (int i = 1; i < 4; i++) peer.send(host.address(), ack(seq_of(out[i]), time_of(out[i])));
  auto again = work();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(seq_of(again[0]), seq_of(out[0]));
  // Packet 0's resend and a new packet 5 leave in the same millisecond:
  // acknowledgements of packets from that millisecond and before do not
  // count against the resend.
  int five = 5;
  ASSERT_GT(nw_NewSendReliable(id, &five, 4), 0);
  auto six = peer.receive_all();
  ASSERT_EQ(six.size(), 1u);
  peer.send(host.address(), ack(seq_of(out[4]), time_of(out[4])));
  peer.send(host.address(), ack(seq_of(six[0]), time_of(six[0])));
  EXPECT_TRUE(work().empty());
  EXPECT_EQ(nw_unacked_count(id), 1);
}

// A machine that left and connects anew: its old connection is dropped
// first, so the new CONNECT gets a socket of its own instead of the answer
// to a duplicate, and the old one's sequence numbers swallow nothing.
TEST_F(HostAndRawPeer, AConnectionDroppedByAddressLetsTheMachineConnectAnew) {
  Using u(host);
  ASSERT_GT(nw_NewSendReliable(id, "old", 3), 0);
  peer.receive_all();
  nw_close_address(peer.address());
  EXPECT_EQ(net_get_reliable_socket_status(id), NW_STATUS_FREE);
  peer.send(host.address(), packet(3, 0x0142, 0));
  nw_WorkReliable();
  peer.send(host.address(), packet(6, 0xFEBD, 0));
  net_addr from;
  const int again = nw_AcceptConnection(&from);
  ASSERT_GE(again, 1);
  peer.receive_all();
  // The new connection starts at sequence 0 again.
  ASSERT_GT(nw_NewSendReliable(again, "new", 3), 0);
  auto got = peer.receive_all();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(seq_of(got.back()), 0);
  peer.send(host.address(), packet(1, 0, 0, {'h', 'i'}));
  uint8_t buffer[NW_MAX_DATA];
  EXPECT_EQ(nw_NewReceiveReliable(again, buffer), 2);
}

TEST_F(HostAndRawPeer, ASilentPeerIsBrokenAfterAHundredSecondsDespiteHeartbeats) {
  Using u(host);
  std::vector<uint32_t> beats;
  uint32_t start = clock.now_ms();
  for (int s = 1; s <= 101; s++) {
    clock.advance(1000);
    for (const Bytes& d : work())
      if (d[1] == 5) beats.push_back(clock.now_ms() - start);
    EXPECT_EQ(net_get_reliable_socket_status(id), s <= 100 ? NW_STATUS_CONNECTED : NW_STATUS_BROKEN) << s;
  }
  // A heartbeat goes once more than 10 s have passed since the last send.
  ASSERT_EQ(beats.size(), 9u);
  for (size_t i = 0; i < beats.size(); i++) EXPECT_EQ(beats[i], 11000u * (i + 1));
}

// The tests' shorter time-out: a peer silent past it is broken, one that
// spoke within it is kept, and 0 puts the hundred seconds back.
TEST_F(HostAndRawPeer, AShortenedTimeOutBreaksASilentPeerSoonerAndZeroRestoresTheStandard) {
  Using u(host);
  struct Restore {
    ~Restore() { nw_set_timeout_ms(0); }
  } restore;
  nw_set_timeout_ms(15000);
  EXPECT_EQ(nw_timeout_ms(), 15000u);
  for (int s = 1; s <= 16; s++) {
    clock.advance(1000);
    work();
    EXPECT_EQ(net_get_reliable_socket_status(id), s <= 15 ? NW_STATUS_CONNECTED : NW_STATUS_BROKEN) << s;
  }
  nw_set_timeout_ms(0);
  EXPECT_EQ(nw_timeout_ms(), 100000u);
}

// Heartbeats are never acknowledged and a lossy path drops some. With the
// time-out shortened to 20 s, a quiet link (a player waiting in the pre-game
// room) must outlive a lost beat: any two beats in a row lie less than the
// time-out apart, so the peer still hears one in time with the one between
// them lost. The standard time-out keeps its beat every 10 s (above).
TEST_F(HostAndRawPeer, AShortenedTimeOutBeatsOftenEnoughToOutliveALostBeat) {
  Using u(host);
  struct Restore {
    ~Restore() { nw_set_timeout_ms(0); }
  } restore;
  for (uint32_t timeout : {20000u, 12000u}) {
    nw_set_timeout_ms(timeout);
    std::vector<uint32_t> beats;
    for (int step = 0; step < 60; step++) {
      clock.advance(1000);
      // The peer keeps this side's connection alive with beats of its own.
      peer.send(host.address(), packet(5, 0, 0));
      for (const Bytes& d : work())
        if (d[1] == 5) beats.push_back(clock.now_ms());
      ASSERT_EQ(net_get_reliable_socket_status(id), NW_STATUS_CONNECTED);
    }
    ASSERT_GE(beats.size(), 3u) << timeout;
    for (size_t i = 0; i + 2 < beats.size(); i++) EXPECT_LT(beats[i + 2] - beats[i], timeout) << timeout << " " << i;
  }
}

// A link given up says what it last heard and sent, and when: here the peer
// fell silent after a heartbeat while one packet of ours waited for its
// acknowledgement, resent on and on.
TEST_F(HostAndRawPeer, AGivenUpLinkTellsWhatItLastHeardAndSent) {
  Using u(host);
  struct Restore {
    ~Restore() { nw_set_timeout_ms(0); }
  } restore;
  nw_set_timeout_ms(20000);
  peer.send(host.address(), packet(5, 0, 0));
  work();
  const uint32_t heard = clock.now_ms();
  char b = 'x';
  ASSERT_GT(nw_NewSendReliable(id, &b, 1), 0);
  for (int step = 0; step < 21; step++) {
    clock.advance(1000);
    work();
  }
  ASSERT_EQ(net_get_reliable_socket_status(id), NW_STATUS_BROKEN);
  char line[320];
  ASSERT_GT(nw_describe(id, line, sizeof line), 0);
  const std::string text = line;
  EXPECT_NE(text.find("heard heartbeat " + std::to_string(clock.now_ms() - heard) + " ms ago"), std::string::npos)
      << text;
  EXPECT_NE(text.find("sent data "), std::string::npos) << text;
  EXPECT_NE(text.find("1 unacknowledged (oldest #0"), std::string::npos) << text;
  EXPECT_NE(text.find("time-out 20000 ms"), std::string::npos) << text;
  EXPECT_EQ(nw_describe(NW_MAX_SOCKETS, line, sizeof line), 0);
  EXPECT_STREQ(line, "");
}

TEST(Reliable, ABadSocketIdIsRefusedWhateverItsSign) {
  FakeClock clock;
  Endpoint e;
  ASSERT_TRUE(e.start());
  Using u(e);
  DebugLines log;
  char buffer[NW_MAX_DATA];
  for (int bad : {-1, -7, 10, 99}) {
    EXPECT_EQ(net_get_reliable_socket_status(bad), -1);
    EXPECT_EQ(net_get_reliable_socket_ping(bad), -1);
    EXPECT_EQ(nw_NewSendReliable(bad, "x", 1), 0);
    EXPECT_EQ(nw_NewReceiveReliable(bad, buffer), -1);
    int id = bad;
    nw_NewCloseSocket(&id);
    EXPECT_EQ(id, bad);
  }
  EXPECT_TRUE(log.contains("Invalid socket id passed to nw_NewSendReliable() -- -1"));
}

TEST(Reliable, AHostWithAFilterGivesNoSocketToAMachineItDoesNotExpect) {
  FakeClock clock;
  Endpoint host;
  ASSERT_TRUE(host.start());
  RawSocket stranger, joiner;
  static uint16_t expected_port;
  expected_port = joiner.port();
  Using u(host);
  nw_set_connect_filter([](const net_addr& from) { return from.port == expected_port; });
  stranger.send(host.address(), packet(3, 0x0142, 0));
  joiner.send(host.address(), packet(3, 0x0142, 0));
  nw_WorkReliable();
  EXPECT_TRUE(stranger.receive_all().empty());
  EXPECT_EQ(joiner.receive_all().size(), 1u);
  EXPECT_EQ(net_get_reliable_socket_status(1), NW_STATUS_CONNECTING);
  EXPECT_EQ(net_get_reliable_socket_status(2), NW_STATUS_FREE);
  // A limbo socket is freed after 100 s of silence.
  clock.advance(100001);
  nw_WorkReliable();
  EXPECT_EQ(net_get_reliable_socket_status(1), NW_STATUS_FREE);
  nw_set_connect_filter(nullptr);
}

// The content of packet i of a stream: its length and bytes follow from i.
int stream_length(uint32_t i) { return static_cast<int>(1 + (i * 7919u) % 600u); }
uint8_t stream_byte(uint32_t i, int k) { return static_cast<uint8_t>(i * 31u + static_cast<uint32_t>(k) * 7u); }

class ThroughTheRelay : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ThroughTheRelay, TenThousandPacketsArriveOnceEachAndInOrder) {
  FakeClock clock;
  Endpoint host, client;
  ASSERT_TRUE(host.start());
  ASSERT_TRUE(client.start());
  UdpRelayConfig config;
  config.target_port = host.port;
  config.seed = GetParam();
  UdpRelayDirection lossy;
  lossy.drop = 0.10;
  lossy.reorder = 0.10;
  lossy.duplicate = 0.02;
  lossy.delay_min_ms = 1;
  lossy.delay_max_ms = 8;
  config.to_target = config.to_client = lossy;
  UdpRelay* relay = udp_relay_open(config);
  ASSERT_NE(relay, nullptr);
  net_addr relay_addr{LOOPBACK, udp_relay_port(relay)};

  int host_id = -1;
  clock.pump = [&] {
    udp_relay_pump(relay, clock.now_ms());
    Using u(host);
    nw_WorkReliable();
    if (host_id < 0) host_id = nw_AcceptConnection(nullptr);
  };
  int client_id = -1;
  {
    Using u(client);
    nw_ConnectToServer(&client_id, relay_addr);
  }
  ASSERT_GE(client_id, 1);
  for (int i = 0; i < 1000 && host_id < 0; i++) clock.pump();
  ASSERT_GE(host_id, 1);
  clock.pump = nullptr;

  const uint32_t total = 10000;
  uint32_t sent[2] = {0, 0}, received[2] = {0, 0};
  Endpoint* ends[2] = {&client, &host};
  int ids[2] = {client_id, host_id};
  uint8_t buffer[NW_MAX_DATA];
  // Both directions at once; each iteration is 5 ms of the fake clock.
  for (int step = 0; step < 400000 && (received[0] < total || received[1] < total); step++) {
    for (int side = 0; side < 2; side++) {
      Using u(*ends[side]);
      while (sent[side] < total && nw_unacked_count(ids[side]) < 140) {
        uint32_t i = sent[side];
        uint8_t data[NW_MAX_DATA];
        int len = stream_length(i);
        for (int k = 0; k < len; k++) data[k] = stream_byte(i, k);
        ASSERT_NE(nw_NewSendReliable(ids[side], data, len), 0);
        sent[side]++;
      }
      // What the other side has acknowledged it must hold or have handed on.
      int acked = static_cast<int>(sent[side]) - nw_unacked_count(ids[side]);
      int other = 1 - side;
      int held;
      {
        Using v(*ends[other]);
        held = static_cast<int>(received[side]) + nw_undelivered_count(ids[other]);
      }
      ASSERT_LE(acked, held) << "side " << side << " step " << step;
    }
    udp_relay_pump(relay, clock.now_ms());
    for (int side = 0; side < 2; side++) {
      Using u(*ends[1 - side]);
      for (;;) {
        int n = nw_NewReceiveReliable(ids[1 - side], buffer);
        if (n <= 0) break;
        uint32_t i = received[side];
        ASSERT_LT(i, total);
        ASSERT_EQ(n, stream_length(i)) << "packet " << i;
        for (int k = 0; k < n; k++) ASSERT_EQ(buffer[k], stream_byte(i, k)) << "packet " << i;
        received[side]++;
      }
    }
    clock.advance(5);
  }
  EXPECT_EQ(received[0], total);
  EXPECT_EQ(received[1], total);
  UdpRelayStats stats = udp_relay_stats(relay);
  EXPECT_GT(stats.dropped, 0u);
  EXPECT_GT(stats.duplicated, 0u);
  EXPECT_GT(stats.reordered, 0u);
  udp_relay_close(relay);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ThroughTheRelay, ::testing::Values(1u, 77u, 20261212u));
}  // namespace
