// The UDP transport: channel sorting, the queues' limits, the port rules and
// refused sends, on real sockets of 127.0.0.1.
#include <gtest/gtest.h>

#include "tests/support/net_test_kit.h"
#include "quarn/network/psnet.h"
#include "quarn/platform/sockets.h"

using namespace nettest;

namespace {
// One datagram to send and the queue it should land in; the first byte names the channel and is
// stripped before delivery.
struct Sorting {
  std::vector<uint8_t> datagram;
  int channel;  // -1: dropped
};

TEST(Psnet, DatagramsAreSortedByTheirFirstByteAndOthersDropped) {
  Endpoint host;
  ASSERT_TRUE(host.start());
  RawSocket peer;
  ASSERT_TRUE(peer.ok());
  const Sorting cases[] = {
      {{0, 'g', 'a'}, 0}, {{1, 'r'}, 1},  {{3, 't', 'r', 'k'}, 3}, {{2, 'x'}, 2}, {{4}, 4},
      {{5, 'n'}, -1},     {{255, 1}, -1}, {{}, -1},
  };
  for (const Sorting& c : cases) peer.send(host.address(), c.datagram);
  // The psnet calls take no endpoint argument; they act on the one that Using has selected for the
  // scope.
  Using u(host);
  psnet_dispatch_incoming();
  for (const Sorting& c : cases) {
    if (c.channel < 0) continue;
    // Checked apart from the read because {4} carries no data after its channel byte: its read
    // returns 0, the same as an empty queue.
    ASSERT_TRUE(psnet_channel_has_data(c.channel)) << c.channel;
    uint8_t buffer[PSNET_MAX_PAYLOAD];
    net_addr from;
    int32_t n = psnet_channel_read(buffer, sizeof buffer, 0, &from, c.channel);
    ASSERT_EQ(n, static_cast<int32_t>(c.datagram.size() - 1));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + n), std::vector<uint8_t>(c.datagram.begin() + 1, c.datagram.end()));
    EXPECT_EQ(from.addr, LOOPBACK);
    EXPECT_EQ(from.port, peer.port());
  }
  // The dropped ones went into no queue.
  for (int ch = 0; ch < PSNET_NUM_CHANNELS; ch++) EXPECT_FALSE(psnet_channel_has_data(ch)) << ch;
  EXPECT_FALSE(psnet_channel_has_data(-1));
  EXPECT_FALSE(psnet_channel_has_data(5));
  uint8_t b[8];
  // A channel that does not exist gives -1, unlike the 0 of an empty queue.
  EXPECT_EQ(psnet_channel_read(b, sizeof b, 0, nullptr, 7), -1);
}

// A queue holds 96 datagrams. When it is full the newest is lost and the older ones stay in order,
// so values 0 to 95 come out and 96 does not.
TEST(Psnet, TheNinetySeventhUnreadDatagramIsDroppedAndCountingGoesOn) {
  Endpoint host;
  ASSERT_TRUE(host.start());
  RawSocket peer;
  for (int i = 0; i < 97; i++) peer.send(host.address(), {0, static_cast<uint8_t>(i)});
  Using u(host);
  psnet_dispatch_incoming();
  uint8_t buffer[PSNET_MAX_PAYLOAD];
  net_addr from;
  for (int i = 0; i < 96; i++) {
    ASSERT_EQ(psnet_read(buffer, sizeof buffer, &from), 1);
    EXPECT_EQ(buffer[0], i);
  }
  EXPECT_EQ(psnet_read(buffer, sizeof buffer, &from), 0);
  EXPECT_FALSE(psnet_channel_has_data(0));
  // The value 200 was not used in the burst, so reading it proves that the emptied queue accepts
  // new datagrams.
  peer.send(host.address(), {0, 200});
  psnet_dispatch_incoming();
  ASSERT_EQ(psnet_read(buffer, sizeof buffer, &from), 1);
  EXPECT_EQ(buffer[0], 200);
}

// A burst larger than the reliable channel's queue is not lost: the drain
// stops when that queue is full and the rest waits in the socket until the
// reader has emptied it.
TEST(Psnet, ABurstForTheReliableChannelWaitsInTheSocketInsteadOfBeingDropped) {
  Endpoint host;
  ASSERT_TRUE(host.start());
  RawSocket peer;
  for (int i = 0; i < 120; i++) peer.send(host.address(), {1, static_cast<uint8_t>(i)});
  // Sent last, so it lies behind the whole burst in the same socket and becomes readable only once
  // the drain gets past it.
  peer.send(host.address(), {0, 77});
  Using u(host);
  uint8_t buffer[PSNET_MAX_PAYLOAD];
  net_addr from;
  int next = 0;
  for (int pass = 0; pass < 3 && next < 120; pass++) {
    psnet_dispatch_incoming();
    while (psnet_channel_read(buffer, sizeof buffer, 0, &from, 1) == 1) {
      EXPECT_EQ(buffer[0], next);
      next++;
    }
    // Exactly 96 in the first pass shows that the drain stopped at the full queue and that reading
    // does not refill it; the other 24 need another dispatch.
    if (pass == 0) {
      EXPECT_EQ(next, 96);
    }
  }
  EXPECT_EQ(next, 120);
  // The game's datagram behind them came through too.
  ASSERT_EQ(psnet_read(buffer, sizeof buffer, &from), 1);
  EXPECT_EQ(buffer[0], 77);
}

TEST(Psnet, AReadLongerThanTheCallerTakesIsDroppedNotCut) {
  Endpoint host;
  ASSERT_TRUE(host.start());
  RawSocket peer;
  std::vector<uint8_t> big(1 + 679, 0xAB);
  big[0] = 1;
  peer.send(host.address(), big);
  peer.send(host.address(), {1, 9, 8, 7});
  Using u(host);
  DebugLines log;
  psnet_dispatch_incoming();
  uint8_t buffer[700] = {};
  // A guard byte just past the 610 bytes offered to the read; an overrun would overwrite it with
  // 0xAB.
  buffer[610] = 0x55;
  net_addr from;
  // One call discards the 679-byte datagram and goes on to the next, returning its 3 data bytes
  // rather than an error or a cut copy.
  EXPECT_EQ(psnet_channel_read(buffer, 610, 0, &from, 1), 3);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(buffer[610], 0x55);
  EXPECT_FALSE(psnet_channel_has_data(1));
}

// Requests below 1024 and the port 65535 fall back to 4200, while 1024 is the lowest port taken as
// asked.
TEST(Psnet, PortsOutsideTheRangeBindTheFallback) {
  struct {
    uint16_t asked, bound;
  } cases[] = {{1023, 4200}, {65535, 4200}, {0, 4200}, {1024, 1024}};
  for (const auto& c : cases) {
    // The fixed ports may be taken by another program on this machine.
    int probe = sock_udp_open();
    bool free_now = sock_bind_any(probe, c.bound);
    // The probe has to be closed before psnet_init, or it would itself occupy the port under test.
    sock_close(probe);
    if (!free_now) {
      std::printf("port %u is taken; case skipped\n", c.bound);
      continue;
    }
    Endpoint e;
    Using u(e);
    psnet_init(c.asked);
    ASSERT_TRUE(psnet_started()) << c.asked;
    EXPECT_EQ(psnet_local_port(), c.bound) << c.asked;
    psnet_close();
    EXPECT_FALSE(psnet_started());
  }
}

TEST(Psnet, ASendToPortZeroIsRefusedAndSendsNothing) {
  Endpoint a;
  ASSERT_TRUE(a.start());
  DebugLines log;
  Using u(a);
  net_addr to{LOOPBACK, 0};
  EXPECT_EQ(psnet_send(to, "x", 1), 0);
  EXPECT_TRUE(log.contains("Network ==> destination port 0 invalid in psnet_send"));
}

TEST(Psnet, GameSendsArriveOnChannelZeroWithTheSendersPort) {
  Endpoint a, b;
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  {
    Using u(a);
    // A send reports success as 1, not as a byte count, whereas the read below returns the 5 bytes
    // received.
    EXPECT_EQ(psnet_send(b.address(), "hello", 5), 1);
  }
  Using u(b);
  psnet_dispatch_incoming();
  char buffer[PSNET_MAX_PAYLOAD];
  net_addr from;
  ASSERT_EQ(psnet_read(buffer, sizeof buffer, &from), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(from.port, a.port);
  char text[64];
  psnet_addr_to_string(text, sizeof text, from);
  EXPECT_EQ(std::string(text), "IP: 127.0.0.1 " + std::to_string(a.port));
}

// Without a start there is no socket, so a send to a valid address returns 0, just like a refused
// one.
TEST(Psnet, AnUnstartedTransportSendsNothing) {
  Endpoint a;
  Using u(a);
  net_addr to{LOOPBACK, 5000};
  EXPECT_EQ(psnet_send(to, "x", 1), 0);
  EXPECT_EQ(psnet_get_ras_address(), 0u);
}

// The result works like a comparison: 0 means the same and -1 different, so it must not be used as
// a truth value. The last argument decides whether ports count.
TEST(Psnet, AddressesDifferByPortWhenAsked) {
  net_addr a{LOOPBACK, 5000}, b{LOOPBACK, 5001}, c{0x7F000002u, 5000};
  EXPECT_EQ(psnet_same_address(a, b, true), -1);
  EXPECT_EQ(psnet_same_address(a, b, false), 0);
  EXPECT_EQ(psnet_same_address(a, c, false), -1);
  EXPECT_EQ(psnet_same_address(a, a, true), 0);
}
}  // namespace
