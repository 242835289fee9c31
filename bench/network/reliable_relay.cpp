// The reliable layer's bulk time and delivery latency through the lossy
// relay at 0%, 5% and 15% loss (with as much reordering and 2% duplication),
// beside a plain sliding window written here as strong as plain code goes:
// the same window of packets in flight, every packet acknowledged at once,
// resends after the measured round trip (smoothed time and four deviations,
// doubling on repeats) and at once for a packet that three later ones
// overtook, over the same kind of socket and relay. Time is a fake clock
// moved 1 ms per turn, so the simulated figures (the time to deliver all
// packets, and the median and 99th-percentile delay from a packet's send to
// its delivery, in simulated ms) are exact, and the benchmark's own time is
// the processor cost of the work. Both fail when a packet is lost, doubled
// or delivered out of order. Every run draws the relay's losses from its own
// seed, the n-th run of both sides from the same one; the second argument is
// the number of packets, to show how each figure grows with it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "quarn/network/psnet.h"
#include "quarn/network/reliable.h"
#include "quarn/os/timer.h"
#include "quarn/platform/sockets.h"
#include "tools/udp_relay/lib/udp_relay.h"

namespace {
constexpr int WINDOW = 150;
constexpr uint32_t WINDOW_RTO_INITIAL_MS = 250;
constexpr uint32_t WINDOW_RTO_MAX_MS = 3000;
int PACKETS = 2000;
uint64_t g_seed = 4242;
constexpr uint32_t LOOPBACK = 0x7F000001u;

uint64_t g_ns = 1000000000ull;
uint64_t fake_counter() { return g_ns; }
void (*g_pump)() = nullptr;
void fake_sleep(int ms) {
  g_ns += static_cast<uint64_t>(ms) * 1000000u;
  if (g_pump) g_pump();
}
uint32_t now_ms() { return timer_get(1000); }
void advance(uint32_t ms) { g_ns += static_cast<uint64_t>(ms) * 1000000u; }

// At least the four bytes of the index.
int length_of(uint32_t i) { return static_cast<int>(4 + (i * 7919u) % 597u); }

UdpRelayDirection rates(double loss) {
  UdpRelayDirection d;
  d.drop = loss;
  d.reorder = loss;
  d.duplicate = loss > 0 ? 0.02 : 0;
  d.delay_min_ms = 1;
  d.delay_max_ms = 4;
  return d;
}

UdpRelay* open_relay(uint16_t target, double loss) {
  UdpRelayConfig c;
  c.target_port = target;
  c.seed = g_seed;
  c.to_target = c.to_client = rates(loss);
  return udp_relay_open(c);
}

struct Result {
  bool ok = true;
  uint32_t sim_ms = 0;
  std::vector<uint32_t> latencies;
};

// The game's reliable layer: a client sends PACKETS to a host through the relay.
Result run_reliable(double loss) {
  Result r;
  PsnetContext* pa = psnet_context_new();
  PsnetContext* pb = psnet_context_new();
  NwContext* na = nw_context_new();
  NwContext* nb = nw_context_new();
  auto use = [&](int side) {
    psnet_context_select(side ? pb : pa);
    nw_context_select(side ? nb : na);
  };
  use(0);
  int s = sock_udp_open();
  sock_bind_any(s, 0);
  uint16_t host_port = sock_local_port(s);
  sock_close(s);
  psnet_init(host_port);
  use(1);
  int s2 = sock_udp_open();
  sock_bind_any(s2, 0);
  uint16_t client_port = sock_local_port(s2);
  sock_close(s2);
  psnet_init(client_port);
  UdpRelay* relay = open_relay(host_port, loss);
  int host_id = -1, client_id = -1;
  static std::function<void()> pump;
  pump = [&] {
    udp_relay_pump(relay, now_ms());
    use(0);
    nw_WorkReliable();
    if (host_id < 0) host_id = nw_AcceptConnection(nullptr);
    use(1);
  };
  g_pump = [] { pump(); };
  use(1);
  net_addr relay_addr{LOOPBACK, udp_relay_port(relay)};
  nw_ConnectToServer(&client_id, relay_addr);
  // The timing starts once both ends are connected: a lost answer to the
  // client's CONFIRM leaves it confirming for a while.
  for (int i = 0; i < 20000 && client_id >= 0 && (host_id < 0 || net_get_reliable_socket_status(client_id) != 1);
       i++) {
    fake_sleep(1);
    nw_WorkReliable();
  }
  g_pump = nullptr;
  if (client_id < 0 || host_id < 0 || net_get_reliable_socket_status(client_id) != 1) {
    r.ok = false;
  } else {
    std::vector<uint32_t> sent_at(static_cast<size_t>(PACKETS));
    uint32_t start = now_ms();
    int sent = 0, received = 0;
    uint8_t data[NW_MAX_DATA], buffer[NW_MAX_DATA];
    for (int turn = 0; turn < 2000000 && received < PACKETS && r.ok; turn++) {
      use(1);
      // As the window below: a packet is handed over only when it goes out
      // at once, so that both count the same delay.
      while (sent < PACKETS && nw_window_room(client_id) > NW_WINDOW - 1 - (WINDOW - 10)) {
        int len = length_of(static_cast<uint32_t>(sent));
        std::memset(data, sent & 255, static_cast<size_t>(len));
        std::memcpy(data, &sent, 4);
        sent_at[static_cast<size_t>(sent)] = now_ms();
        nw_NewSendReliable(client_id, data, len);
        sent++;
      }
      udp_relay_pump(relay, now_ms());
      use(0);
      for (;;) {
        int n = nw_NewReceiveReliable(host_id, buffer);
        if (n <= 0) break;
        int index;
        std::memcpy(&index, buffer, 4);
        if (index != received || n != length_of(static_cast<uint32_t>(index))) r.ok = false;
        r.latencies.push_back(now_ms() - sent_at[static_cast<size_t>(received)]);
        received++;
      }
      use(1);
      nw_WorkReliable();
      advance(1);
    }
    if (received != PACKETS) r.ok = false;
    r.sim_ms = now_ms() - start;
  }
  udp_relay_close(relay);
  use(0);
  psnet_close();
  use(1);
  psnet_close();
  psnet_context_select(nullptr);
  nw_context_select(nullptr);
  psnet_context_delete(pa);
  psnet_context_delete(pb);
  nw_context_delete(na);
  nw_context_delete(nb);
  return r;
}

// The baseline: a plain sliding window. Packets carry u32 index and u32 send
// time; the receiver acknowledges each packet inside its window at once,
// echoing both, keeps those ahead and hands them on in order. The sender
// times each acknowledgement against the echoed send time (so a resent
// packet's answer is as good a sample as any), resends what is
// unacknowledged after the smoothed round trip and four deviations, twice
// that for each further resend of the same packet, and resends at once a
// packet that three packets sent after it have overtaken.
Result run_window(double loss) {
  Result r;
  int rx = sock_udp_open(), tx = sock_udp_open();
  sock_bind_any(rx, 0);
  sock_bind_any(tx, 0);
  sock_set_nonblocking(rx);
  sock_set_nonblocking(tx);
  UdpRelay* relay = open_relay(sock_local_port(rx), loss);
  uint16_t relay_port = udp_relay_port(relay);
  const size_t count = static_cast<size_t>(PACKETS);
  std::vector<uint32_t> sent_at(count), last_tx(count);
  std::vector<uint8_t> resends(count, 0), overtaken(count, 0);
  std::vector<bool> acked(count, false);
  std::map<uint32_t, int> ahead;  // index -> length
  uint32_t base = 0, next = 0, expected = 0;
  int received = 0;
  double srtt = -1, rttvar = 0;
  auto rto = [&]() -> uint32_t {
    if (srtt < 0) return WINDOW_RTO_INITIAL_MS;
    double v = srtt + std::max(4 * rttvar, 1.0);
    return static_cast<uint32_t>(std::min(std::ceil(v), static_cast<double>(WINDOW_RTO_MAX_MS)));
  };
  uint8_t data[NW_MAX_DATA + 8], buffer[NW_MAX_DATA + 8];
  uint32_t start = now_ms();
  uint16_t back_port = 0;
  auto transmit = [&](uint32_t i) {
    int len = length_of(i);
    std::memset(data, static_cast<int>(i & 255), static_cast<size_t>(len) + 8);
    std::memcpy(data, &i, 4);
    uint32_t t = now_ms();
    std::memcpy(data + 4, &t, 4);
    sock_send_to(tx, data, static_cast<size_t>(len) + 8, LOOPBACK, relay_port);
    last_tx[i] = t;
    overtaken[i] = 0;
  };
  for (int turn = 0; turn < 2000000 && received < PACKETS && r.ok; turn++) {
    while (next < count && next - base < WINDOW - 10) {
      sent_at[next] = now_ms();
      transmit(next);
      next++;
    }
    udp_relay_pump(relay, now_ms());
    for (int k = 0; k < 4096; k++) {
      uint32_t a;
      uint16_t p;
      int n = sock_recv_from(rx, buffer, sizeof buffer, &a, &p);
      if (n == SOCK_WOULD_BLOCK) break;
      if (n < 8) continue;
      back_port = p;
      uint32_t i;
      std::memcpy(&i, buffer, 4);
      if (i >= count || i >= expected + WINDOW) continue;
      sock_send_to(rx, buffer, 8, LOOPBACK, back_port);
      if (i >= expected) ahead[i] = n - 8;
    }
    while (!ahead.empty() && ahead.begin()->first == expected) {
      if (ahead.begin()->second != length_of(expected)) r.ok = false;
      r.latencies.push_back(now_ms() - sent_at[expected]);
      ahead.erase(ahead.begin());
      expected++;
      received++;
    }
    for (int k = 0; k < 4096; k++) {
      uint32_t a;
      uint16_t p;
      int n = sock_recv_from(tx, buffer, sizeof buffer, &a, &p);
      if (n == SOCK_WOULD_BLOCK) break;
      if (n < 8) continue;
      uint32_t i, echoed;
      std::memcpy(&i, buffer, 4);
      std::memcpy(&echoed, buffer + 4, 4);
      if (i >= count || acked[i]) continue;
      acked[i] = true;
      const double sample = now_ms() - echoed;
      if (srtt < 0) {
        srtt = sample;
        rttvar = sample / 2;
      } else {
        rttvar = 0.75 * rttvar + 0.25 * std::fabs(srtt - sample);
        srtt = 0.875 * srtt + 0.125 * sample;
      }
      // Packets before it whose latest transmission went out before this
      // one's: three such overtakings and the packet is taken for lost.
      for (uint32_t j = base; j < i; j++) {
        if (acked[j] || static_cast<int32_t>(echoed - last_tx[j]) < 0) continue;
        if (echoed == last_tx[j] && resends[j]) continue;
        if (++overtaken[j] >= 3) {
          if (resends[j] < 255) resends[j]++;
          transmit(j);
        }
      }
    }
    while (base < next && acked[base]) base++;
    for (uint32_t i = base; i < next; i++) {
      if (acked[i]) continue;
      const uint32_t wait = std::min(rto() << std::min<int>(resends[i], 4), WINDOW_RTO_MAX_MS);
      if (now_ms() - last_tx[i] >= wait) {
        if (resends[i] < 255) resends[i]++;
        transmit(i);
      }
    }
    advance(1);
  }
  if (received != PACKETS) r.ok = false;
  r.sim_ms = now_ms() - start;
  udp_relay_close(relay);
  sock_close(rx);
  sock_close(tx);
  return r;
}

double percentile(std::vector<uint32_t> v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

void report(benchmark::State& state, const Result& total, int runs) {
  state.counters["bulk_sim_ms"] = static_cast<double>(total.sim_ms) / runs;
  state.counters["median_latency_sim_ms"] = percentile(total.latencies, 0.5);
  state.counters["p99_latency_sim_ms"] = percentile(total.latencies, 0.99);
  state.SetItemsProcessed(static_cast<int64_t>(PACKETS) * runs);
}

template <Result (*Run)(double)>
void bench(benchmark::State& state) {
  timer_init();
  timer_set_source(fake_counter, fake_sleep);
  double loss = static_cast<double>(state.range(0)) / 100.0;
  PACKETS = static_cast<int>(state.range(1));
  // Each repetition of a case draws new seeds, the same for both sides.
  static std::map<std::tuple<bool, int64_t, int64_t>, uint64_t> repetitions;
  const uint64_t repetition = repetitions[{Run == run_reliable, state.range(0), state.range(1)}]++;
  Result total;
  int runs = 0;
  for (auto _ : state) {
    g_seed = 4242 + 1000 * repetition + static_cast<uint64_t>(runs);
    Result r = Run(loss);
    if (!r.ok) {
      state.SkipWithError("a packet was lost, doubled or delivered out of order");
      break;
    }
    total.sim_ms += r.sim_ms;
    total.latencies.insert(total.latencies.end(), r.latencies.begin(), r.latencies.end());
    runs++;
  }
  timer_set_source(nullptr, nullptr);
  if (runs) report(state, total, runs);
}

void BM_ReliableLayer(benchmark::State& state) { bench<run_reliable>(state); }
void BM_PlainSlidingWindow(benchmark::State& state) { bench<run_window>(state); }
}  // namespace

// Each loss rate's pair side by side, at 2,000 packets and, for the
// growth, at 500 and 8,000. A fixed number of runs, so that the same seeds
// make both sides' figures.
#define PAIR(loss, packets)                                                                          \
  BENCHMARK(BM_ReliableLayer)->Args({loss, packets})->Iterations(4)->Unit(benchmark::kMillisecond); \
  BENCHMARK(BM_PlainSlidingWindow)->Args({loss, packets})->Iterations(4)->Unit(benchmark::kMillisecond)
PAIR(0, 2000);
PAIR(5, 2000);
PAIR(15, 2000);
PAIR(0, 500);
PAIR(5, 500);
PAIR(15, 500);
PAIR(0, 8000);
PAIR(5, 8000);
PAIR(15, 8000);
