// The reliable layer as a host with peers whose every datagram comes from
// the input, while the host also sends: acknowledgements then free packets,
// feed the round-trip estimate and overtake older packets (fast resends),
// and a clock the input moves drives the resend, heartbeat and time-out
// rules. The transport is started on a loopback socket; what the host sends
// goes to four sink sockets of this process, which stand for the peers'
// addresses and are emptied after each input. Time is a fake source reset
// for each input, so a run depends on its bytes alone.
//
// Input: a mode byte (bit 0: no peer connected at the start), then records
// led by a byte whose low two bits name the peer and whose next three bits
// the action:
//   0 datagram  u16 length (little-endian), then that many bytes (cut at
//               the input's end) as the peer's channel-1 payload
//   1 send      u8 n: the host sends 3n bytes to the peer's connection
//   2 burst     u8 n: the host sends n one-byte packets to it
//   3 time      u16 ms: the clock moves on, then one service pass
//   4 receive   the host reads every packet due from the peer
//   5 accept    the host accepts a confirmed connection
//   6 close     the host closes the peer's connection
//   7 ack       u16 sequence, u16 age: the peer acknowledges that sequence
//               echoing a transmission time age ms ago
// Sends, reads, accepts and clock steps do nothing once an input has had 256.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quarn/network/net_bytes.h"
#include "quarn/network/psnet.h"
#include "quarn/network/reliable.h"
#include "quarn/os/timer.h"
#include "quarn/platform/sockets.h"

namespace {
constexpr int PEERS = 4;
constexpr uint32_t LOOPBACK = 0x7F000001u;

uint64_t g_fake_ns = 0;
uint64_t fake_counter() { return g_fake_ns; }
void fake_sleep(int ms) { g_fake_ns += static_cast<uint64_t>(ms) * 1000000u; }
void advance_ms(uint32_t ms) { g_fake_ns += static_cast<uint64_t>(ms) * 1000000u; }

struct Harness {
  bool ready = false;
  int sinks[PEERS] = {SOCK_INVALID, SOCK_INVALID, SOCK_INVALID, SOCK_INVALID};
  net_addr peers[PEERS];
};

uint16_t free_port() {
  int s = sock_udp_open();
  if (s == SOCK_INVALID) return 0;
  uint16_t port = sock_bind_any(s, 0) ? sock_local_port(s) : 0;
  sock_close(s);
  return port;
}

Harness& harness() {
  static Harness h;
  static bool tried = false;
  if (tried) return h;
  tried = true;
  timer_init();
  timer_set_source(fake_counter, fake_sleep);
  for (int attempt = 0; attempt < 20 && !psnet_started(); attempt++) psnet_init(free_port());
  if (!psnet_started()) return h;
  for (int i = 0; i < PEERS; i++) {
    int s = sock_udp_open();
    if (s == SOCK_INVALID || !sock_bind_any(s, 0) || !sock_set_nonblocking(s)) return h;
    h.sinks[i] = s;
    h.peers[i].addr = LOOPBACK;
    h.peers[i].port = sock_local_port(s);
  }
  h.ready = true;
  return h;
}

void drain_sinks(const Harness& h) {
  uint8_t buffer[PSNET_MAX_DATAGRAM];
  for (int s : h.sinks) {
    uint32_t addr = 0;
    uint16_t port = 0;
    for (int k = 0; k < 100000 && sock_recv_from(s, buffer, sizeof buffer, &addr, &port) >= 0; k++) {
    }
  }
}

int peer_of(const Harness& h, const net_addr& address) {
  for (int i = 0; i < PEERS; i++) {
    if (psnet_same_address(h.peers[i], address, true) == 0) return i;
  }
  return -1;
}

// Every send, receive, accept and clock step runs a service pass over all
// the layer's slots: a budget of passes per input keeps an input of repeated
// bursts fast while still letting one fill the 150 slots and go on.
constexpr int PASS_BUDGET = 256;

void run(const Harness& h, const uint8_t* data, size_t size) {
  int ids[PEERS] = {-1, -1, -1, -1};
  int passes = 0;
  auto pass = [&passes] { return passes++ < PASS_BUDGET; };
  if (!(data[0] & 1)) {
    const uint8_t connect[10] = {3, 0, 0x42, 0x01, 0, 0, 0, 0, 0, 0};
    const uint8_t confirm[10] = {6, 0, 0xBD, 0xFE, 0, 0, 0, 0, 0, 0};
    nw_handle_datagram(connect, sizeof connect, h.peers[0]);
    nw_handle_datagram(confirm, sizeof confirm, h.peers[0]);
    ids[0] = nw_AcceptConnection(nullptr);
  }
  static uint8_t payload[NW_MAX_DATA + 200];
  for (size_t i = 0; i < sizeof payload; i++) payload[i] = static_cast<uint8_t>(i * 7);
  uint8_t buffer[NW_MAX_DATA];
  size_t pos = 1;
  while (pos < size) {
    const uint8_t op = data[pos++];
    const int peer = op & 3;
    const size_t left = size - pos;
    switch ((op >> 2) & 7) {
      case 0: {
        if (left < 2) return;
        size_t length = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        if (length > size - pos) length = size - pos;
        nw_handle_datagram(data + pos, static_cast<int>(length), h.peers[peer]);
        pos += length;
        break;
      }
      case 1:
        if (left < 1) break;
        if (pass()) nw_NewSendReliable(ids[peer], payload, data[pos] * 3);
        pos++;
        break;
      case 2:
        if (left < 1) break;
        for (int k = data[pos++]; k > 0 && pass(); k--) nw_NewSendReliable(ids[peer], payload + k, 1);
        break;
      case 3:
        if (left < 2) break;
        advance_ms(data[pos] | (data[pos + 1] << 8));
        pos += 2;
        if (pass()) nw_WorkReliable();
        break;
      case 4:
        for (int k = 0; k < NW_MAX_SLOTS && pass() && nw_NewReceiveReliable(ids[peer], buffer) > 0; k++) {
        }
        break;
      case 5: {
        if (!pass()) break;
        net_addr from;
        const int id = nw_AcceptConnection(&from);
        const int who = id >= 0 ? peer_of(h, from) : -1;
        if (who >= 0) ids[who] = id;
        break;
      }
      case 6:
        nw_NewCloseSocket(&ids[peer]);
        break;
      case 7: {
        if (left < 4) break;
        const uint16_t sequence = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        const uint16_t age = static_cast<uint16_t>(data[pos + 2] | (data[pos + 3] << 8));
        pos += 4;
        uint8_t ack[NW_HEADER_SIZE + 4] = {NW_ACK, 0, 0, 0, 4, 0};
        net_put32(ack + 6, timer_get(1000) - age);
        net_put32(ack + NW_HEADER_SIZE, sequence);
        nw_handle_datagram(ack, sizeof ack, h.peers[peer]);
        break;
      }
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Harness& h = harness();
  if (!h.ready) __builtin_trap();
  // Each input starts at the same moment, well away from zero, with nothing
  // left of the one before.
  timer_set_source(fake_counter, fake_sleep);
  advance_ms(5000);
  nw_InitReliable();
  psnet_reset_queues();
  run(h, data, size);
  for (int s = 0; s < NW_MAX_SOCKETS; s++) {
    int id = s;
    if (net_get_reliable_socket_status(s) != NW_STATUS_FREE) nw_NewCloseSocket(&id);
  }
  nw_InitReliable();
  psnet_reset_queues();
  drain_sinks(h);
  return 0;
}
