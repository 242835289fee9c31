/*
 * Serves game clients from one UDP socket, with the games, channel values and unacknowledged
 * datagrams all held in one TestTracker. A pump first reads what has arrived, records it and
 * passes it to the handler, which checks the head, updates the game list and answers. Each answer
 * is also queued with its bytes and send time. The pump then resends queued datagrams that are
 * due, until a matching type 1 arrives or their sends run out.
 */
#include "tools/test_tracker/lib/test_tracker.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "quarn/platform/sockets.h"

namespace {
// The protocol's numbers, written here again from the protocol rather than
// taken from the client, so that a misreading the client makes shows.
constexpr uint8_t CHANNEL = 3;
// Within the payload, the length is at 0, the type at 13 and the sequence at 17, with data from
// 21. In a whole datagram each sits one byte further on, after the channel byte.
constexpr int HEAD = 21;
constexpr int GAME_BLOCK = 88;
constexpr int TEXT = 36;
constexpr int LIST_BLOCK = 384;
constexpr int PLACES = 10;
// Ten 4-byte addresses from 324 end at 364, where ten 2-byte ports begin; those end at 384, the
// block's size.
constexpr int ADDR_OFFSET = 324;
constexpr int PORT_OFFSET = 364;

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// The caller must have sized the buffer to at least at + 4, as nothing here grows it. The low byte
// goes first.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A text field of a client's datagram, up to its terminator or its end.
std::string field_text(const uint8_t* p, int size) {
  // A field filled to its last byte has no terminator, so the size has to bound the scan.
  int n = 0;
  while (n < size && p[n]) n++;
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

struct Outgoing {
  uint32_t addr;
  uint16_t port;
  uint32_t sequence;
  // Kept whole, so that a resend carries the same sequence number as the first send.
  std::vector<uint8_t> bytes;
  uint32_t sent_ms;
  int sends;
};

struct ChannelValue {
  std::string name;
  uint32_t value;
};
}  // namespace

struct TestTracker {
  TestTrackerConfig config;
  int socket = SOCK_INVALID;
  uint16_t port = 0;
  uint32_t next_sequence = 1;
  uint32_t now = 0;
  std::vector<TestTrackerDatagram> received;
  std::vector<TestTrackerGame> games;
  std::vector<Outgoing> outgoing;
  std::vector<ChannelValue> channel_values;
  test_tracker_printer printer = nullptr;

  void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void send_own(uint32_t addr, uint16_t to_port, uint32_t type, const std::vector<uint8_t>& data);
  void handle(const uint8_t* d, int n, uint32_t addr, uint16_t from_port);
  void answer_query(uint32_t addr, uint16_t to_port, const std::string* filter);
};

// Does nothing without a printer; a line longer than 511 characters is cut.
void TestTracker::say(const char* format, ...) {
  if (!printer) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  printer(line);
}

// A tracker datagram: the length field counts the channel byte.
void TestTracker::send_own(uint32_t addr, uint16_t to_port, uint32_t type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b(1 + HEAD + data.size(), 0);
  b[0] = CHANNEL;
  // With no data the vector is 22 bytes and the field says 22, while handle() expects 21 from a
  // client for the same bare head.
  put32(b, 1, static_cast<uint32_t>(b.size()));
  b[5] = 5;
  put32(b, 14, type);
  uint32_t sequence = next_sequence++;
  put32(b, 18, sequence);
  if (!data.empty()) std::memcpy(b.data() + 1 + HEAD, data.data(), data.size());
  sock_send_to(socket, b.data(), b.size(), addr, to_port);
  // Queued whatever the send returned, so a failed first send is tried again. The time is that of
  // the current pump.
  outgoing.push_back({addr, to_port, sequence, b, now, 1});
}

// A null filter lists every game. Ten games fill a block: 23 games give (23 + 9) / 10 = 3 blocks,
// the last with three entries and zeros in the other places.
void TestTracker::answer_query(uint32_t addr, uint16_t to_port, const std::string* filter) {
  std::vector<const TestTrackerGame*> listed;
  for (const TestTrackerGame& g : games)
    if (!filter || *filter == g.lobby_text) listed.push_back(&g);
  // At least one block, so that an empty answer is an answer too.
  size_t blocks = listed.empty() ? 1 : (listed.size() + PLACES - 1) / PLACES;
  for (size_t k = 0; k < blocks; k++) {
    std::vector<uint8_t> block(LIST_BLOCK, 0);
    block[0] = 1;
    block[1] = static_cast<uint8_t>(k);
    for (int i = 0; i < PLACES && k * PLACES + i < listed.size(); i++) {
      const TestTrackerGame* g = listed[k * PLACES + i];
      // Addresses and ports go high byte first, unlike the head's numbers: 0x7F000001 becomes 7F
      // 00 00 01.
      for (int j = 0; j < 4; j++) block[ADDR_OFFSET + 4 * i + j] = static_cast<uint8_t>(g->addr >> (24 - 8 * j));
      block[PORT_OFFSET + 2 * i] = static_cast<uint8_t>(g->port >> 8);
      block[PORT_OFFSET + 2 * i + 1] = static_cast<uint8_t>(g->port);
    }
    send_own(addr, to_port, 6, block);
  }
  say("test_tracker: answered with %zu server list block(s) listing %zu game(s)", blocks, listed.size());
}

// The checks run in order: the channel, room for a head, then the length field. The second must
// come before get32, which would otherwise read past a short datagram.
void TestTracker::handle(const uint8_t* d, int n, uint32_t addr, uint16_t from_port) {
  char who[16];
  sock_addr_to_string(addr, who, sizeof who);
  if (n < 1 || d[0] != CHANNEL) {
    say("test_tracker: from %s:%u %d bytes not on the tracker channel, ignored", who, from_port, n);
    return;
  }
  const uint8_t* p = d + 1;
  int size = n - 1;
  if (size < HEAD) {
    say("test_tracker: from %s:%u %d bytes, shorter than a head, ignored", who, from_port, size);
    return;
  }
  uint32_t length = get32(p);
  uint32_t type = get32(p + 13);
  uint32_t sequence = get32(p + 17);
  if (length != static_cast<uint32_t>(size)) {
    say("test_tracker: from %s:%u type %u length field %u for %d bytes, ignored", who, from_port, type, length, size);
    return;
  }
  say("test_tracker: from %s:%u type %u length %u sequence %u", who, from_port, type, length, sequence);
  switch (type) {
    case 1:
      for (size_t i = 0; i < outgoing.size(); i++) {
        Outgoing& o = outgoing[i];
        // Sequence, address and port must all match; a repeated acknowledgement finds no entry and
        // changes nothing.
        if (o.sequence == sequence && o.addr == addr && o.port == from_port) {
          outgoing.erase(outgoing.begin() + static_cast<long>(i));
          break;
        }
      }
      break;
    case 3: {
      for (size_t i = 0; i < games.size(); i++) {
        if (games[i].addr == addr && games[i].port == from_port) {
          say("test_tracker: removed \"%s\" of %s:%u", games[i].name, who, from_port);
          games.erase(games.begin() + static_cast<long>(i));
          break;
        }
      }
      // Sent even when no game matched, so a client that repeats a removal after losing the answer
      // still gets one.
      send_own(addr, from_port, 0, {});
      break;
    }
    case 4: {
      // The lobby text ends at 52 + 36 = 88, the end of the block, so 109 payload bytes cover both
      // texts. A shorter update gets no answer.
      if (size < HEAD + GAME_BLOCK) break;
      TestTrackerGame* game = nullptr;
      for (TestTrackerGame& g : games)
        if (g.addr == addr && g.port == from_port) game = &g;
      // An update from a known address and port overwrites that game in place, so repeats add no
      // second entry and the list keeps its order.
      if (!game) {
        games.emplace_back();
        game = &games.back();
      }
      game->addr = addr;
      game->port = from_port;
      std::string name = field_text(p + HEAD, 32);
      std::string lobby = field_text(p + HEAD + 52, TEXT);
      std::snprintf(game->name, sizeof game->name, "%s", name.c_str());
      std::snprintf(game->lobby_text, sizeof game->lobby_text, "%s", lobby.c_str());
      say("test_tracker: registered \"%s\" (lobby \"%s\") at %s:%u", game->name, game->lobby_text, who, from_port);
      send_own(addr, from_port, 0, {});
      break;
    }
    case 5: {
      // The filter follows four skipped bytes, so a filtered query has at least 21 + 4 + 36 = 61
      // payload bytes.
      if (size >= HEAD + 4 + TEXT) {
        std::string filter = field_text(p + HEAD + 4, TEXT);
        say("test_tracker: query for \"%s\"", filter.c_str());
        answer_query(addr, from_port, &filter);
      } else {
        say("test_tracker: query for all games");
        answer_query(addr, from_port, nullptr);
      }
      break;
    }
    case 7: {
      if (size < HEAD + TEXT) break;
      std::string channel = field_text(p + HEAD, TEXT);
      uint32_t value = 0;
      bool set = false;
      for (const ChannelValue& c : channel_values)
        if (c.name == channel) value = c.value, set = true;
      // A value that was set wins over the count, even when it is zero.
      if (!set)
        for (const TestTrackerGame& g : games)
          if (channel == g.lobby_text) value++;
      // The last byte stays zero and ends the text: a channel of 3 characters gives 4 + 3 + 1 = 8
      // bytes.
      std::vector<uint8_t> data(4 + channel.size() + 1, 0);
      put32(data, 0, value);
      std::memcpy(data.data() + 4, channel.data(), channel.size());
      say("test_tracker: channel \"%s\" has value %u", channel.c_str(), value);
      send_own(addr, from_port, 8, data);
      break;
    }
    default:
      break;
  }
}

TestTracker* test_tracker_open(const TestTrackerConfig& config) {
  int s = sock_udp_open();
  if (s == SOCK_INVALID) return nullptr;
  if (!sock_bind_any(s, config.port) || !sock_set_nonblocking(s)) {
    sock_close(s);
    return nullptr;
  }
  auto* t = new TestTracker;
  t->config = config;
  t->socket = s;
  // Read back from the socket, since a configured port of 0 leaves the choice to the system.
  t->port = sock_local_port(s);
  return t;
}

void test_tracker_close(TestTracker* tracker) {
  if (!tracker) return;
  sock_close(tracker->socket);
  delete tracker;
}

uint16_t test_tracker_port(const TestTracker* tracker) { return tracker->port; }

int test_tracker_pump(TestTracker* t, uint32_t now_ms) {
  // Set before anything is handled, because answers are stamped with it.
  t->now = now_ms;
  int count = 0;
  // Bounded, so that a flood cannot hold the caller.
  for (int i = 0; i < 1000; i++) {
    uint8_t buffer[2048];
    uint32_t addr = 0;
    uint16_t port = 0;
    int n = sock_recv_from(t->socket, buffer, sizeof buffer, &addr, &port);
    if (n == SOCK_WOULD_BLOCK) break;
    if (n < 0) continue;
    // Recorded before the checks, so ignored datagrams are in the list too.
    t->received.push_back({addr, port, std::vector<uint8_t>(buffer, buffer + n)});
    t->handle(buffer, n, addr, port);
    count++;
  }
  for (size_t i = 0; i < t->outgoing.size();) {
    Outgoing& o = t->outgoing[i];
    // Unsigned subtraction holds when the clock wraps: sent at 0xFFFFFFFB and now 5 gives 10 ms.
    if (now_ms - o.sent_ms < t->config.resend_ms) {
      i++;
      continue;
    }
    // The first send counts: a limit of 20 means 19 resends, and the entry is dropped one interval
    // after the last.
    if (o.sends >= t->config.max_sends) {
      t->say("test_tracker: gave up sequence %u after %d sends", o.sequence, o.sends);
      t->outgoing.erase(t->outgoing.begin() + static_cast<long>(i));
      continue;
    }
    sock_send_to(t->socket, o.bytes.data(), o.bytes.size(), o.addr, o.port);
    o.sent_ms = now_ms;
    o.sends++;
    i++;
  }
  return count;
}

const std::vector<TestTrackerDatagram>& test_tracker_received(const TestTracker* tracker) { return tracker->received; }

const std::vector<TestTrackerGame>& test_tracker_games(const TestTracker* tracker) { return tracker->games; }

int test_tracker_unacknowledged(const TestTracker* tracker) { return static_cast<int>(tracker->outgoing.size()); }

void test_tracker_set_channel_value(TestTracker* tracker, const char* channel, uint32_t value) {
  for (ChannelValue& c : tracker->channel_values) {
    if (c.name == channel) {
      c.value = value;
      return;
    }
  }
  tracker->channel_values.push_back({channel, value});
}

void test_tracker_send_raw(TestTracker* tracker, uint32_t addr, uint16_t port, const std::vector<uint8_t>& bytes) {
  sock_send_to(tracker->socket, bytes.data(), bytes.size(), addr, port);
}

void test_tracker_set_printer(TestTracker* tracker, test_tracker_printer printer) { tracker->printer = printer; }
