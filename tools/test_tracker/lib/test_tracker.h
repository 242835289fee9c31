#pragma once
// A small game tracker for tests, speaking the tracker's datagram protocol
// on channel 3: it registers a game under the address and port the update
// came from, acknowledges updates and removals with type 0, answers server
// queries (with or without a filter) with server-list blocks and channel
// queries with the channel's value, resends each of its own datagrams until
// the client acknowledges it, and reports every datagram it receives. Its
// length fields count the channel byte, as clients expect of a tracker; it
// takes a client's datagram only when the length field counts the payload
// alone. It is polled: test_tracker_pump reads what is waiting and resends
// what is due by the time given, so a test's fake clock drives it.
#include <cstdint>
#include <vector>

struct TestTrackerConfig {
  uint16_t port = 0;          // 0: any free port
  uint32_t resend_ms = 500;   // between sends of an unacknowledged datagram
  int max_sends = 20;         // sends of one datagram before it is given up
};

struct TestTrackerGame {
  uint32_t addr = 0;  // host byte order, as the update came from
  uint16_t port = 0;
  char name[33] = {};
  char lobby_text[37] = {};
};

// One datagram as it arrived, channel byte included.
struct TestTrackerDatagram {
  uint32_t addr = 0;
  uint16_t port = 0;
  std::vector<uint8_t> bytes;
};

struct TestTracker;

// Null when the socket cannot be bound.
TestTracker* test_tracker_open(const TestTrackerConfig& config);
void test_tracker_close(TestTracker* tracker);
uint16_t test_tracker_port(const TestTracker* tracker);
// Handles every waiting datagram and resends what is due at now_ms. Returns
// the number of datagrams received.
int test_tracker_pump(TestTracker* tracker, uint32_t now_ms);

// Every datagram received so far, in order of arrival.
const std::vector<TestTrackerDatagram>& test_tracker_received(const TestTracker* tracker);
// The registered games, in order of registration.
const std::vector<TestTrackerGame>& test_tracker_games(const TestTracker* tracker);
// Datagrams of ours still waiting for the client's acknowledgement.
int test_tracker_unacknowledged(const TestTracker* tracker);
// The value a channel query answers for this channel; unset channels answer
// the number of games whose lobby text is the channel's name.
void test_tracker_set_channel_value(TestTracker* tracker, const char* channel, uint32_t value);
// Sends a whole datagram (channel byte included) as written, from the
// tracker's socket, and neither resends nor expects an acknowledgement.
void test_tracker_send_raw(TestTracker* tracker, uint32_t addr, uint16_t port, const std::vector<uint8_t>& bytes);
// Every line of the report goes to the printer (the program prints them).
using test_tracker_printer = void (*)(const char* line);
void test_tracker_set_printer(TestTracker* tracker, test_tracker_printer printer);
