/*
 * Turns each datagram it takes in into zero, one or two held copies with a due time, and sends a
 * copy once the pump's clock reaches that time. Client datagrams arrive on the listening socket
 * and leave through that client's own socket; answers arriving there leave through the listening
 * socket, so the client sees them come from the port it sent to. All random draws share one
 * generator, so a seed repeats a run only when datagrams are read in the same order.
 */
#include "tools/udp_relay/lib/udp_relay.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "quarn/platform/sockets.h"

namespace {
// Clients a relay keeps apart; more are ignored.
constexpr int MAX_CLIENTS = 64;
constexpr int MAX_DATAGRAM = 2048;

struct Client {
  uint32_t addr;
  uint16_t port;
  int socket;
};

struct Held {
  uint32_t due;
  uint64_t order;  // keeps equal due times in arrival order
  // A copied descriptor rather than a pointer to a Client, because the clients vector may move its
  // elements as it grows.
  int socket;
  uint32_t addr;
  uint16_t port;
  std::vector<uint8_t> bytes;
};
}  // namespace

struct UdpRelay {
  UdpRelayConfig config;
  int listen = SOCK_INVALID;
  std::vector<Client> clients;
  std::vector<Held> held;
  uint64_t rng = 0;
  uint64_t order = 0;
  UdpRelayStats stats;
};

namespace {
// splitmix64: the relay's own stream, so that it never disturbs the game's
// generator and a seed repeats the same run.
uint64_t next_random(UdpRelay* r) {
  uint64_t z = (r->rng += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits over 2^53 give a value from 0 up to but not including 1, so a rate of 0 never
// hits and a rate of 1 hits each time.
double chance(UdpRelay* r) { return static_cast<double>(next_random(r) >> 11) / 9007199254740992.0; }

void schedule(UdpRelay* r, const UdpRelayDirection& d, uint32_t now, int socket, uint32_t addr, uint16_t port,
              const uint8_t* data, int length) {
  r->stats.received++;
  if (chance(r) < d.drop) {
    r->stats.dropped++;
    return;
  }
  int copies = chance(r) < d.duplicate ? 2 : 1;
  if (copies == 2) r->stats.duplicated++;
  for (int c = 0; c < copies; c++) {
    uint32_t delay = d.delay_min_ms;
    // Both ends are included: 10 to 30 draws modulo 21 and adds 0 to 20. Each copy draws its own
    // delay, so duplicates may go out apart.
    if (d.delay_max_ms > d.delay_min_ms)
      delay += static_cast<uint32_t>(next_random(r) % (d.delay_max_ms - d.delay_min_ms + 1));
    if (chance(r) < d.reorder) {
      delay += d.reorder_ms;
      r->stats.reordered++;
    }
    Held h{now + delay, r->order++, socket, addr, port, std::vector<uint8_t>(data, data + length)};
    r->held.push_back(std::move(h));
  }
}

// Finds the client or opens a socket for it on a free port. Null means the table is full or no
// socket could be set up; the pump then skips the datagram before it is counted. Entries stay
// until close, and the pointer is good only until another client is added.
Client* client_for(UdpRelay* r, uint32_t addr, uint16_t port) {
  for (Client& c : r->clients)
    if (c.addr == addr && c.port == port) return &c;
  if (static_cast<int>(r->clients.size()) >= MAX_CLIENTS) return nullptr;
  int s = sock_udp_open();
  if (s == SOCK_INVALID) return nullptr;
  if (!sock_bind_any(s, 0) || !sock_set_nonblocking(s)) {
    sock_close(s);
    return nullptr;
  }
  r->clients.push_back(Client{addr, port, s});
  return &r->clients.back();
}
}  // namespace

UdpRelay* udp_relay_open(const UdpRelayConfig& config) {
  int s = sock_udp_open();
  if (s == SOCK_INVALID) return nullptr;
  if (!sock_bind_any(s, config.listen_port) || !sock_set_nonblocking(s)) {
    sock_close(s);
    return nullptr;
  }
  auto* r = new UdpRelay;
  r->config = config;
  r->listen = s;
  r->rng = config.seed;
  return r;
}

void udp_relay_close(UdpRelay* relay) {
  if (!relay) return;
  sock_close(relay->listen);
  for (Client& c : relay->clients) sock_close(c.socket);
  delete relay;
}

uint16_t udp_relay_port(const UdpRelay* relay) { return sock_local_port(relay->listen); }

int udp_relay_pump(UdpRelay* r, uint32_t now_ms) {
  uint8_t buffer[MAX_DATAGRAM];
  // Bounded reads per socket, so a flood cannot hold the caller for ever.
  for (int i = 0; i < 4096; i++) {
    uint32_t addr;
    uint16_t port;
    int n = sock_recv_from(r->listen, buffer, sizeof buffer, &addr, &port);
    if (n == SOCK_WOULD_BLOCK) break;
    if (n < 0) continue;
    Client* c = client_for(r, addr, port);
    if (!c) continue;
    schedule(r, r->config.to_target, now_ms, c->socket, r->config.target_addr, r->config.target_port, buffer, n);
  }
  for (size_t k = 0; k < r->clients.size(); k++) {
    for (int i = 0; i < 4096; i++) {
      uint32_t addr;
      uint16_t port;
      int n = sock_recv_from(r->clients[k].socket, buffer, sizeof buffer, &addr, &port);
      if (n == SOCK_WOULD_BLOCK) break;
      if (n < 0) continue;
      schedule(r, r->config.to_client, now_ms, r->listen, r->clients[k].addr, r->clients[k].port, buffer, n);
    }
  }
  // Sorting after the reads lets a datagram without delay go out in the same call. The signed
  // difference orders times across the clock's wrap: 5 comes 10 ms after 0xFFFFFFFB.
  std::stable_sort(r->held.begin(), r->held.end(), [](const Held& a, const Held& b) {
    return a.due != b.due ? static_cast<int32_t>(a.due - b.due) < 0 : a.order < b.order;
  });
  int sent = 0;
  size_t k = 0;
  while (k < r->held.size() && static_cast<int32_t>(r->held[k].due - now_ms) <= 0) {
    const Held& h = r->held[k];
    if (sock_send_to(h.socket, h.bytes.data(), h.bytes.size(), h.addr, h.port) >= 0) {
      r->stats.forwarded++;
      sent++;
    }
    // Also passes a datagram whose send failed, which is then erased with the rest and not
    // retried.
    k++;
  }
  r->held.erase(r->held.begin(), r->held.begin() + static_cast<long>(k));
  return sent;
}

int udp_relay_pending(const UdpRelay* relay) { return static_cast<int>(relay->held.size()); }

UdpRelayStats udp_relay_stats(const UdpRelay* relay) { return relay->stats; }

// Datagrams already held keep the due times drawn under the old rates, and the generator runs on
// without a new seed.
void udp_relay_set_rates(UdpRelay* relay, const UdpRelayDirection& to_target, const UdpRelayDirection& to_client) {
  relay->config.to_target = to_target;
  relay->config.to_client = to_client;
}
