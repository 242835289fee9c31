// The lossy relay: each client reaches the target from a port of its own,
// answers find their way back, and a seed repeats the same losses.
#include <gtest/gtest.h>

#include "quarn/platform/sockets.h"
#include "tools/udp_relay/lib/udp_relay.h"

namespace {
struct Sock {
  int s = sock_udp_open();
  uint16_t port = 0;
  Sock() {
    sock_bind_any(s, 0);
    sock_set_nonblocking(s);
    port = sock_local_port(s);
  }
  ~Sock() { sock_close(s); }
  void send(uint16_t to, uint8_t b) const { sock_send_to(s, &b, 1, 0x7F000001u, to); }
  // Each waiting byte with the port it came from.
  std::vector<std::pair<uint8_t, uint16_t>> take() const {
    std::vector<std::pair<uint8_t, uint16_t>> out;
    for (int i = 0; i < 10000; i++) {
      uint8_t b[16];
      uint32_t a;
      uint16_t p;
      int n = sock_recv_from(s, b, sizeof b, &a, &p);
      if (n == SOCK_WOULD_BLOCK) break;
      if (n == 1) out.emplace_back(b[0], p);
    }
    return out;
  }
};

TEST(UdpRelay, EachClientHasItsOwnPortAndAnswersComeBack) {
  Sock target, a, b;
  UdpRelayConfig config;
  config.target_port = target.port;
  UdpRelay* relay = udp_relay_open(config);
  ASSERT_NE(relay, nullptr);
  a.send(udp_relay_port(relay), 1);
  b.send(udp_relay_port(relay), 2);
  udp_relay_pump(relay, 0);
  auto got = target.take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].second, got[1].second);
  EXPECT_NE(got[0].second, udp_relay_port(relay));
  // Answer each at the port it came from; it reaches the right client.
  for (auto& [byte, port] : got) sock_send_to(target.s, &byte, 1, 0x7F000001u, port);
  udp_relay_pump(relay, 0);
  auto back_a = a.take(), back_b = b.take();
  ASSERT_EQ(back_a.size(), 1u);
  ASSERT_EQ(back_b.size(), 1u);
  EXPECT_EQ(back_a[0].first, 1);
  EXPECT_EQ(back_b[0].first, 2);
  EXPECT_EQ(back_a[0].second, udp_relay_port(relay));
  udp_relay_close(relay);
}

// What reaches the target of 200 numbered datagrams at the given rates.
std::vector<uint8_t> run(uint64_t seed, const UdpRelayDirection& d) {
  Sock target, client;
  UdpRelayConfig config;
  config.target_port = target.port;
  config.seed = seed;
  config.to_target = d;
  UdpRelay* relay = udp_relay_open(config);
  std::vector<uint8_t> out;
  for (uint32_t t = 0; t < 200; t++) {
    client.send(udp_relay_port(relay), static_cast<uint8_t>(t));
    udp_relay_pump(relay, t);
    for (auto& p : target.take()) out.push_back(p.first);
  }
  for (uint32_t t = 200; t < 400 && udp_relay_pending(relay); t++) {
    udp_relay_pump(relay, t);
    for (auto& p : target.take()) out.push_back(p.first);
  }
  udp_relay_close(relay);
  return out;
}

TEST(UdpRelay, RatesShapeTheStreamAndASeedRepeatsIt) {
  UdpRelayDirection clean;
  std::vector<uint8_t> all = run(5, clean);
  ASSERT_EQ(all.size(), 200u);
  for (int i = 0; i < 200; i++) EXPECT_EQ(all[i], i);

  UdpRelayDirection lossy;
  lossy.drop = 0.2;
  lossy.duplicate = 0.1;
  lossy.reorder = 0.2;
  lossy.reorder_ms = 5;
  std::vector<uint8_t> one = run(9, lossy), two = run(9, lossy), other = run(10, lossy);
  EXPECT_EQ(one, two);
  EXPECT_NE(one, other);
  int out_of_order = 0, repeated = 0;
  std::vector<int> seen(256, 0);
  for (size_t i = 0; i < one.size(); i++) {
    if (i && one[i] < one[i - 1]) out_of_order++;
    if (seen[one[i]]++) repeated++;
  }
  int distinct = 0;
  for (int c : seen) distinct += c > 0;
  // Loose bounds around the rates: 20% lost, 10% doubled, some overtaken.
  EXPECT_GT(distinct, 130);
  EXPECT_LT(distinct, 185);
  EXPECT_GT(repeated, 5);
  EXPECT_GT(out_of_order, 5);
}
}  // namespace
