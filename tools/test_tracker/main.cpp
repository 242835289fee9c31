// test_tracker: a game tracker for tests between game processes on this
// machine.
//
//   test_tracker [--port PORT] [--seconds N] [--resend-ms N]
//                [--channel NAME=VALUE]...
//
// Games register at the address and port their updates come from. It prints
// its port once it listens and a line for every datagram it receives and
// what it did with it; it ends after --seconds (default 600) or on
// SIGINT/SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quarn/platform/thread.h"
#include "tools/test_tracker/lib/test_tracker.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void print_line(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

int usage() {
  std::fprintf(stderr, "usage: test_tracker [--port PORT] [--seconds N] [--resend-ms N] [--channel NAME=VALUE]...\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  TestTrackerConfig config;
  config.port = 10512;
  int seconds = 600;
  struct Channel {
    std::string name;
    uint32_t value;
  };
  Channel channels[16];
  int channel_count = 0;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const char* v = argv[++i];
    if (a == "--port") config.port = static_cast<uint16_t>(std::atoi(v));
    else if (a == "--seconds") seconds = std::atoi(v);
    else if (a == "--resend-ms") config.resend_ms = static_cast<uint32_t>(std::atoi(v));
    else if (a == "--channel") {
      const char* eq = std::strchr(v, '=');
      if (!eq || channel_count == 16) return usage();
      channels[channel_count++] = {std::string(v, static_cast<size_t>(eq - v)),
                                   static_cast<uint32_t>(std::strtoul(eq + 1, nullptr, 10))};
    } else return usage();
  }
  TestTracker* tracker = test_tracker_open(config);
  if (!tracker) {
    std::fprintf(stderr, "test_tracker: cannot listen on port %u\n", config.port);
    return 1;
  }
  for (int i = 0; i < channel_count; i++)
    test_tracker_set_channel_value(tracker, channels[i].name.c_str(), channels[i].value);
  test_tracker_set_printer(tracker, print_line);
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::printf("test_tracker: listening on port %u\n", test_tracker_port(tracker));
  std::fflush(stdout);
  uint64_t start = platform_counter_ns();
  while (!g_stop) {
    uint64_t ms = (platform_counter_ns() - start) / 1000000u;
    if (ms >= static_cast<uint64_t>(seconds) * 1000u) break;
    test_tracker_pump(tracker, static_cast<uint32_t>(ms));
    platform_sleep_ms(2);
  }
  std::printf("test_tracker: %zu game(s) registered at the end\n", test_tracker_games(tracker).size());
  test_tracker_close(tracker);
  return 0;
}
