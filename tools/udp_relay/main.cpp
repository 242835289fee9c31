// udp_relay: a lossy relay between game processes on this machine.
//
//   udp_relay --listen PORT --target ADDR:PORT [--seed N] [--seconds N]
//             [--drop P] [--duplicate P] [--reorder P] [--delay MIN-MAX]
//             [--up-drop P ...] [--down-drop P ...]
//
// Clients send to PORT; the target sees each client at an address of its
// own. The plain rates apply to both directions; --up-* (towards the target)
// and --down-* (back to the clients) set one direction. It prints its port
// once it listens and its counts when it ends (after --seconds, default 600,
// or on SIGINT/SIGTERM).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quarn/platform/sockets.h"
#include "quarn/platform/thread.h"
#include "tools/udp_relay/lib/udp_relay.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: udp_relay --listen PORT --target ADDR:PORT [--seed N] [--seconds N]\n"
               "       [--drop P] [--duplicate P] [--reorder P] [--delay MIN-MAX]\n"
               "       [--up-drop P ...] [--down-drop P ...]\n");
  return 2;
}

// Applies one rate option to a direction; false when the name is unknown.
bool set_rate(UdpRelayDirection& d, const std::string& name, const char* value) {
  if (name == "drop") d.drop = std::atof(value);
  else if (name == "duplicate") d.duplicate = std::atof(value);
  else if (name == "reorder") d.reorder = std::atof(value);
  else if (name == "delay") {
    unsigned lo = 0, hi = 0;
    int n = std::sscanf(value, "%u-%u", &lo, &hi);
    if (n < 1) return false;
    d.delay_min_ms = lo;
    d.delay_max_ms = n == 2 ? hi : lo;
  } else return false;
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  UdpRelayConfig config;
  int seconds = 600;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (i + 1 >= argc || a.rfind("--", 0) != 0) return usage();
    const char* v = argv[++i];
    std::string name = a.substr(2);
    if (name == "listen") config.listen_port = static_cast<uint16_t>(std::atoi(v));
    else if (name == "seed") config.seed = std::strtoull(v, nullptr, 10);
    else if (name == "seconds") seconds = std::atoi(v);
    else if (name == "target") {
      std::string t = v;
      size_t colon = t.rfind(':');
      if (colon == std::string::npos || !sock_addr_from_string(t.substr(0, colon).c_str(), &config.target_addr))
        return usage();
      config.target_port = static_cast<uint16_t>(std::atoi(t.c_str() + colon + 1));
    } else if (name.rfind("up-", 0) == 0) {
      if (!set_rate(config.to_target, name.substr(3), v)) return usage();
    } else if (name.rfind("down-", 0) == 0) {
      if (!set_rate(config.to_client, name.substr(5), v)) return usage();
    } else if (!set_rate(config.to_target, name, v) || !set_rate(config.to_client, name, v)) {
      return usage();
    }
  }
  if (config.target_port == 0) return usage();
  UdpRelay* relay = udp_relay_open(config);
  if (!relay) {
    std::fprintf(stderr, "udp_relay: cannot listen on port %u\n", config.listen_port);
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::printf("udp_relay: listening on port %u\n", udp_relay_port(relay));
  std::fflush(stdout);
  uint64_t start = platform_counter_ns();
  while (!g_stop) {
    uint64_t ms = (platform_counter_ns() - start) / 1000000u;
    if (ms >= static_cast<uint64_t>(seconds) * 1000u) break;
    udp_relay_pump(relay, static_cast<uint32_t>(ms));
    platform_sleep_ms(1);
  }
  UdpRelayStats s = udp_relay_stats(relay);
  std::printf("udp_relay: received %llu forwarded %llu dropped %llu duplicated %llu reordered %llu\n",
              static_cast<unsigned long long>(s.received), static_cast<unsigned long long>(s.forwarded),
              static_cast<unsigned long long>(s.dropped), static_cast<unsigned long long>(s.duplicated),
              static_cast<unsigned long long>(s.reordered));
  udp_relay_close(relay);
  return 0;
}
