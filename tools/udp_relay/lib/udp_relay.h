#pragma once
// A lossy UDP relay for network tests: datagrams from clients to its port go
// on to one target, and the target's answers go back, each direction with its
// own seeded rates of loss, delay, reordering and duplication. Every client
// gets an outbound socket of its own, so the target sees each client at its
// own address and port. It is polled: udp_relay_pump moves what is waiting
// and what has come due by the time given, so a test's fake clock drives it.
#include <cstdint>

struct UdpRelayDirection {
  double drop = 0;       // chance that a datagram is lost
  double duplicate = 0;  // chance that it is sent twice
  double reorder = 0;    // chance that it is held back behind later ones
  uint32_t delay_min_ms = 0;
  uint32_t delay_max_ms = 0;
  uint32_t reorder_ms = 20;  // how long a held-back datagram waits extra
};

struct UdpRelayConfig {
  uint16_t listen_port = 0;  // 0: any free port
  uint32_t target_addr = 0x7F000001u;
  uint16_t target_port = 0;
  uint64_t seed = 1;
  UdpRelayDirection to_target;
  UdpRelayDirection to_client;
};

struct UdpRelayStats {
  uint64_t received = 0;
  uint64_t forwarded = 0;
  uint64_t dropped = 0;
  uint64_t duplicated = 0;
  uint64_t reordered = 0;
};

struct UdpRelay;

// Null when the listening socket cannot be bound.
UdpRelay* udp_relay_open(const UdpRelayConfig& config);
void udp_relay_close(UdpRelay* relay);
uint16_t udp_relay_port(const UdpRelay* relay);
// Reads every waiting datagram and sends those due at now_ms. Returns the
// number of datagrams sent.
int udp_relay_pump(UdpRelay* relay, uint32_t now_ms);
// Datagrams held for later.
int udp_relay_pending(const UdpRelay* relay);
UdpRelayStats udp_relay_stats(const UdpRelay* relay);
// Changes the rates of both directions from now on (the bench's loss steps).
void udp_relay_set_rates(UdpRelay* relay, const UdpRelayDirection& to_target, const UdpRelayDirection& to_client);
