/*
 * Lets network tests run several endpoints in one process, on a clock that moves only when told
 * to. An Endpoint owns a pair of network contexts, and a Using guard makes them current for a
 * scope, then puts the earlier pair back. RawSocket stands on the other side of the wire, sending
 * handmade datagrams and collecting the replies. The clock and the debug line collector are
 * reached through file-level pointers, so one of each can be active at a time.
 */
#include "tests/support/net_test_kit.h"

#include <algorithm>

#include "quarn/network/net_debug.h"
#include "quarn/os/timer.h"
#include "quarn/platform/sockets.h"

namespace nettest {

namespace {
uint64_t g_fake_ns = 0;
FakeClock* g_clock = nullptr;
DebugLines* g_lines = nullptr;

uint64_t fake_counter() { return g_fake_ns; }
// Moves the counter instead of waiting, 5 ms adding 5,000,000 ns, then runs the pump so that other
// work can go on while the caller sleeps.
void fake_sleep(int ms) {
  g_fake_ns += static_cast<uint64_t>(ms) * 1000000u;
  if (g_clock && g_clock->pump) g_clock->pump();
}
void on_debug(const char* line) {
  if (g_lines) g_lines->lines.emplace_back(line);
}
}  // namespace

FakeClock::FakeClock() {
  // Start well away from zero, as a machine that has been up a while.
  g_fake_ns = 5000000000ull;
  g_clock = this;
  timer_init();
  timer_set_source(fake_counter, fake_sleep);
}

FakeClock::~FakeClock() {
  g_clock = nullptr;
  timer_set_source(nullptr, nullptr);
}

// Read through the timer rather than from g_fake_ns, so a test sees the time the timer's other
// callers get.
uint32_t FakeClock::now_ms() const { return timer_get(1000); }

// Unlike fake_sleep, this does not run the pump. The cast comes before the multiplication because
// 5000 ms is already 5,000,000,000 ns, too much for 32 bits.
void FakeClock::advance(uint32_t ms) { g_fake_ns += static_cast<uint64_t>(ms) * 1000000u; }

Endpoint::Endpoint() : psnet_(psnet_context_new()), nw_(nw_context_new()) {}

Endpoint::~Endpoint() {
  psnet_context_delete(psnet_);
  nw_context_delete(nw_);
}

bool Endpoint::start() {
  Using u(*this);
  // free_port closes its socket before returning, so another process can take the port before
  // psnet_init binds it; a failed start tries a new one.
  for (int attempt = 0; attempt < 20; attempt++) {
    uint16_t p = free_port();
    psnet_init(p);
    if (psnet_started()) {
      port = psnet_local_port();
      return true;
    }
  }
  return false;
}

void Endpoint::select() const {
  psnet_context_select(psnet_);
  nw_context_select(nw_);
}

net_addr Endpoint::address() const {
  net_addr a;
  a.addr = LOOPBACK;
  a.port = port;
  return a;
}

// Selecting null hands back the current contexts, which the destructor selects again. Guards may
// nest, since the inner one ends first.
Using::Using(const Endpoint& e) {
  psnet_ = psnet_context_select(nullptr);
  nw_ = nw_context_select(nullptr);
  e.select();
}

Using::~Using() {
  psnet_context_select(psnet_);
  nw_context_select(nw_);
}

RawSocket::RawSocket() {
  socket_ = sock_udp_open();
  if (socket_ < 0) return;
  // receive_all reads until the socket would block, so a blocking socket would hang it.
  if (!sock_bind_any(socket_, 0) || !sock_set_nonblocking(socket_)) {
    sock_close(socket_);
    socket_ = -1;
    return;
  }
  port_ = sock_local_port(socket_);
}

RawSocket::~RawSocket() { sock_close(socket_); }

net_addr RawSocket::address() const {
  net_addr a;
  a.addr = LOOPBACK;
  a.port = port_;
  return a;
}

void RawSocket::send(const net_addr& to, const std::vector<uint8_t>& bytes) const {
  sock_send_to(socket_, bytes.data(), bytes.size(), to.addr, to.port);
}

std::vector<std::vector<uint8_t>> RawSocket::receive_all() const {
  std::vector<std::vector<uint8_t>> out;
  // Errors other than would-block are skipped, and the bound keeps one that repeats from looping
  // forever.
  for (int i = 0; i < 10000; i++) {
    uint8_t buffer[2048];
    uint32_t a;
    uint16_t p;
    int n = sock_recv_from(socket_, buffer, sizeof buffer, &a, &p);
    if (n == SOCK_WOULD_BLOCK) break;
    if (n < 0) continue;
    out.emplace_back(buffer, buffer + n);
  }
  return out;
}

// Plays the peer's side of the handshake by hand. CONNECT carries 0x0142, low byte first, and
// CONFIRM its bitwise complement 0xFEBD. The endpoint has to work on the first packet before the
// second is sent.
int connect_raw_peer(const Endpoint& endpoint, const RawSocket& peer) {
  Using use(endpoint);
  peer.send(endpoint.address(), {1, NW_CONNECT, 0, 0x42, 0x01, 0, 0, 0, 0, 0, 0});
  nw_WorkReliable();
  peer.send(endpoint.address(), {1, NW_CONFIRM, 0, 0xBD, 0xFE, 0, 0, 0, 0, 0, 0});
  const int id = nw_AcceptConnection(nullptr);
  nw_WorkReliable();  // a new connection's first heartbeat
  // Drains the handshake's replies so that the test's next receive_all starts with later traffic.
  peer.receive_all();
  return id;
}

// The header is 11 bytes with sequence and length low byte first: seq 0x0142 with 3 data bytes
// gives 1, NW_DATA, 0, 0x42, 0x01, 3, 0, four zeros, then the data.
std::vector<uint8_t> reliable_packet(uint16_t seq, const std::vector<uint8_t>& data) {
  const uint8_t head[11] = {1, NW_DATA, 0, static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8), 0, 0, 0, 0};
  std::vector<uint8_t> b(sizeof head + data.size());
  std::copy(head, head + sizeof head, b.begin());
  std::copy(data.begin(), data.end(), b.begin() + sizeof head);
  return b;
}

// Keeps what follows the 11-byte header of data packets and drops other datagrams; a packet with
// the header alone gives an empty payload.
std::vector<std::vector<uint8_t>> reliable_payloads(const std::vector<std::vector<uint8_t>>& datagrams) {
  std::vector<std::vector<uint8_t>> out;
  for (const std::vector<uint8_t>& d : datagrams)
    if (d.size() >= 11 && d[0] == 1 && d[1] == NW_DATA) out.emplace_back(d.begin() + 11, d.end());
  return out;
}

// Finds a UDP port; 0 means none could be had.
uint16_t free_port() {
  int s = sock_udp_open();
  if (s < 0) return 0;
  uint16_t p = 0;
  if (sock_bind_any(s, 0)) p = sock_local_port(s);
  sock_close(s);
  return p;
}

DebugLines::DebugLines() {
  g_lines = this;
  net_debug_set_hook(on_debug);
}

DebugLines::~DebugLines() {
  net_debug_set_hook(nullptr);
  g_lines = nullptr;
}

bool DebugLines::contains(const std::string& text) const {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace nettest
