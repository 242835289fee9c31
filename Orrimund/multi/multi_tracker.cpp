/*
 * Holds one shared TrackerState, g, and drives the exchange with the tracker from a per-frame
 * step. The server address must be resolved first, since send_packet drops its packet until then.
 * multi_tracker_register builds the update packet and marks it due; tracker_do_frame sends it,
 * repeats it on two timers and passes one incoming datagram to tracker_handle_datagram. Server
 * lists wait in g.lists until tracker_network_frame takes them out and hands on their addresses.
 */
#include "Orrimund/multi/multi_tracker.h"

#include <cstring>

#include "Orrimund/multi/multi_config.h"
#include "Orrimund/multi/multi_packet.h"
#include "quarn/network/net_bytes.h"
#include "quarn/network/net_debug.h"
#include "quarn/os/timer.h"
#include "quarn/platform/sockets.h"

namespace {
struct TrackerState {
  bool poll = false;
  bool resolved = false;
  net_addr server;
  // Kept as a finished packet, so that heartbeats and resends send the same bytes without
  // rebuilding them.
  uint8_t update[TRACKER_UPDATE_SIZE] = {};
  bool registered = false;
  bool update_acked = false;
  // Times the heartbeat and may be set back to force an update; last_send_ms times the resend and
  // moves only on a real send.
  uint32_t last_update_ms = 0;
  uint32_t last_send_ms = 0;
  bool removal_pending = false;
  uint32_t removal_sent_ms = 0;
  // A place is free while its first byte is 0; no count or index is kept beside it.
  uint8_t lists[MAX_TRACKER_LISTS][TRACKER_LIST_BLOCK_SIZE] = {};
  tracker_channel_hook channel_hook = nullptr;
};
TrackerState g;

uint32_t now_ms() { return timer_get(1000); }

// The common head: our length field counts the packet without the channel
// byte, as the tracker expects of clients.
void put_head(uint8_t* p, uint32_t length, uint32_t type, uint32_t sequence) {
  net_put32(p, length);
  p[4] = TRACKER_VERSION;
  std::memset(p + 5, 0, 8);
  net_put32(p + 13, type);
  net_put32(p + 17, sequence);
}

// A text into a fixed field: cut to leave a terminator, the rest zero.
void put_text(uint8_t* field, int size, const char* text) {
  std::memset(field, 0, static_cast<size_t>(size));
  if (!text) return;
  for (int i = 0; i < size - 1 && text[i]; i++) field[i] = static_cast<uint8_t>(text[i]);
}

void send_packet(const uint8_t* packet, int length) {
  if (!g.resolved) return;
  if (psnet_channel_send(packet, length, 0, g.server, PSNET_CHANNEL_TRACKER) < 0)
    net_debug("Unable to send a tracker packet (%d)\n", sock_last_error());
}

void send_simple(uint32_t type, uint32_t sequence) {
  uint8_t p[TRACKER_HEADER_SIZE];
  put_head(p, TRACKER_HEADER_SIZE, type, sequence);
  send_packet(p, sizeof p);
}

// Both clocks restart here, so a resend also puts off the next heartbeat: one sent at 2001 ms
// makes the next due at 12001 ms.
void send_update(uint32_t now) {
  send_packet(g.update, TRACKER_UPDATE_SIZE);
  g.last_update_ms = now;
  g.last_send_ms = now;
}

void send_removal(uint32_t now) {
  send_simple(TRACKER_REMOVE, 0);
  g.removal_sent_ms = now;
}

void store_server_list(const uint8_t* block) {
  // A block whose first byte is 0 would sit in a free place and be
  // overwritten unread, so it is not stored at all.
  if (block[0] == 0) return;
  for (auto& place : g.lists) {
    if (place[0] != 0) continue;
    std::memcpy(place, block, TRACKER_LIST_BLOCK_SIZE);
    return;
  }
  net_debug("Tracker server list dropped: all %d places are full\n", MAX_TRACKER_LISTS);
}

// The channel's name must end within the datagram and within the field a
// channel query carries; false leaves the datagram unanswered.
bool take_channel_value(const uint8_t* data, int length) {
  // Four bytes of value and at least the name's terminator.
  if (length < 5) return false;
  uint32_t value = net_get32(data);
  const uint8_t* name = data + 4;
  int room = length - 4;
  // With 10 bytes of data the terminator must be among the 6 name bytes; with 60 it must be among
  // the first 36, not 56.
  if (room > TRACKER_TEXT_SIZE) room = TRACKER_TEXT_SIZE;
  const void* end = std::memchr(name, 0, static_cast<size_t>(room));
  if (!end) return false;
  // The name points into the received datagram, so a hook that wants it after returning must copy
  // it.
  if (g.channel_hook) g.channel_hook(reinterpret_cast<const char*>(name), value);
  return true;
}
}  // namespace

int tracker_resolve(int version) {
  if (version != TRACKER_VERSION) return 0;
  put_head(g.update, TRACKER_UPDATE_SIZE, TRACKER_UPDATE, 0);
  // Cleared before the lookup, so that after a failure nothing goes to an address found earlier.
  g.resolved = false;
  const char* host = Multi_config.game_tracker;
  if (!host[0]) return 0;
  uint32_t addr = 0;
  // The lookup runs only when the text is not a plain address.
  if (!sock_addr_from_string(host, &addr) && !sock_lookup_host(host, &addr)) {
    net_debug("Unable to resolve the game tracker %s\n", host);
    return 0;
  }
  g.server.addr = addr;
  g.server.port = Multi_config.tracker_port;
  g.resolved = true;
  return 1;
}

void tracker_startup() {
  // Also turns the poll off, which is how it stays when the tracker is not configured.
  tracker_reset();
  if (!(Multi_config.flags & MULTI_CFG_USE_TRACKER)) return;
  g.poll = tracker_resolve(TRACKER_VERSION) == 1;
}

void tracker_set_poll(bool on) { g.poll = on; }
bool tracker_poll_on() { return g.poll; }

void tracker_reset() {
  // The hook belongs to the lobby rather than to a session, so it alone outlives the reset.
  tracker_channel_hook hook = g.channel_hook;
  g = TrackerState{};
  g.channel_hook = hook;
}

void multi_tracker_register(const char* game_name, const char* lobby_text, NetPlayer* local) {
  // Written again because tracker_reset zeroes the whole packet, head included.
  put_head(g.update, TRACKER_UPDATE_SIZE, TRACKER_UPDATE, 0);
  uint8_t* block = g.update + TRACKER_HEADER_SIZE;
  put_text(block, 32, game_name);
  std::memset(block + 32, 0, 12);
  net_put32(block + 44, 4);  // maximum players
  net_put32(block + 48, 1);  // players
  put_text(block + 52, TRACKER_TEXT_SIZE, lobby_text);
  g.registered = true;
  // Due at once: the next frame sends it.
  g.last_update_ms = now_ms() - TRACKER_UPDATE_MS;
  if (local) local->flags |= NETPLAYER_FLAG_TRACKER;
}

void multi_tracker_refresh() {
  // Only the due time moves. The bytes sent are those of the last multi_tracker_register, so new
  // details must go through that call.
  if (g.registered) g.last_update_ms = now_ms() - TRACKER_UPDATE_MS;
}

void multi_tracker_unregister(NetPlayer* local) {
  // The flag set at registration guards against withdrawing twice: a second call finds it cleared
  // and sends nothing.
  if (!g.poll || !local || !(local->flags & NETPLAYER_FLAG_TRACKER)) return;
  g.registered = false;
  g.removal_pending = true;
  send_removal(now_ms());
  // The head stays, only the 88 bytes of game data go.
  std::memset(g.update + TRACKER_HEADER_SIZE, 0, TRACKER_GAME_BLOCK_SIZE);
  local->flags &= ~NETPLAYER_FLAG_TRACKER;
}

bool multi_tracker_registered() { return g.registered; }

void multi_tracker_query(const char* filter) {
  size_t n = filter ? std::strlen(filter) : 0;
  if (n < 1 || n > TRACKER_FILTER_MAX) {
    send_simple(TRACKER_QUERY, 0);
    return;
  }
  uint8_t p[TRACKER_LONG_QUERY_SIZE];
  put_head(p, sizeof p, TRACKER_QUERY, 0);
  // In this query the extra word comes before the text; in the channel query it follows. Both come
  // to 21 + 4 + 36 = 61 bytes.
  net_put32(p + TRACKER_HEADER_SIZE, 0);
  put_text(p + TRACKER_HEADER_SIZE + 4, TRACKER_TEXT_SIZE, filter);
  send_packet(p, sizeof p);
}

void tracker_send_lobby_block(const char* channel) {
  uint8_t p[TRACKER_LONG_QUERY_SIZE];
  put_head(p, sizeof p, TRACKER_CHANNEL_QUERY, 0);
  put_text(p + TRACKER_HEADER_SIZE, TRACKER_TEXT_SIZE, channel);
  net_put32(p + TRACKER_HEADER_SIZE + TRACKER_TEXT_SIZE, 0);
  send_packet(p, sizeof p);
}

void tracker_do_frame() {
  psnet_dispatch_incoming();
  uint32_t now = now_ms();
  if (g.registered && !g.removal_pending && now - g.last_update_ms >= TRACKER_UPDATE_MS) {
    net_debug("Sending update\n");
    send_update(now);
    // Cleared only for a scheduled update. The resend test below cannot fire in the same frame, as
    // last_send_ms now equals now.
    g.update_acked = false;
  }
  // Until an ack arrives the update repeats in the first frame more than 2000 ms after the last
  // send; after it, only the heartbeat remains.
  if (g.registered && !g.update_acked && now - g.last_send_ms > TRACKER_RESEND_MS) {
    net_debug("Sending update because no ack\n");
    send_update(now);
  }
  if (g.removal_pending && now - g.removal_sent_ms > TRACKER_RESEND_MS) send_removal(now);
  if (!psnet_channel_has_data(PSNET_CHANNEL_TRACKER)) return;
  uint8_t buffer[TRACKER_MAX_DATAGRAM];
  net_addr from;
  // One datagram is taken per frame; others wait for later frames.
  int32_t n = psnet_channel_read(buffer, sizeof buffer, 0, &from, PSNET_CHANNEL_TRACKER);
  if (n >= 0) tracker_handle_datagram(buffer, n, from);
}

void tracker_handle_datagram(const uint8_t* payload, int length, const net_addr& from) {
  // Only the tracker we asked speaks for it: a forged server list would send
  // our queries to any machine its sender names.
  if (!g.resolved || psnet_same_address(from, g.server, true) != 0) return;
  if (length < TRACKER_HEADER_SIZE) return;
  // The tracker counts the channel byte; a field equal to the payload's size
  // is a client's packet (our own, looped back) and not the tracker's.
  if (net_get32(payload) != static_cast<uint32_t>(length) + 1) return;
  uint32_t type = net_get32(payload + 13);
  uint32_t sequence = net_get32(payload + 17);
  const uint8_t* data = payload + TRACKER_HEADER_SIZE;
  int data_length = length - TRACKER_HEADER_SIZE;
  switch (type) {
    case TRACKER_ACK:
      // One ack settles both the update and the removal; its sequence is not compared with
      // anything.
      g.update_acked = true;
      g.removal_pending = false;
      break;
    case TRACKER_SERVER_LIST:
      if (data_length < TRACKER_LIST_BLOCK_SIZE) return;
      store_server_list(data);
      break;
    case TRACKER_CHANNEL_VALUE:
      if (!take_channel_value(data, data_length)) return;
      break;
    default:
      break;
  }
  // Types not handled above are acknowledged too, as is a list that found no free place. The early
  // returns leave a short list or an unterminated name unacknowledged.
  send_simple(TRACKER_CLIENT_ACK, sequence);
}

bool tracker_take_server_list(uint8_t block[TRACKER_LIST_BLOCK_SIZE]) {
  for (auto& place : g.lists) {
    if (place[0] == 0) continue;
    std::memcpy(block, place, TRACKER_LIST_BLOCK_SIZE);
    // Zeroing the marker byte frees the place; the rest is overwritten by the next list stored
    // there.
    place[0] = 0;
    return true;
  }
  return false;
}

int tracker_list_servers(const uint8_t block[TRACKER_LIST_BLOCK_SIZE], net_addr out[TRACKER_LIST_PLACES]) {
  int count = 0;
  for (int i = 0; i < TRACKER_LIST_PLACES; i++) {
    const uint8_t* a = block + TRACKER_LIST_ADDR_OFFSET + 4 * i;
    const uint8_t* p = block + TRACKER_LIST_PORT_OFFSET + 2 * i;
    // High byte first: 10, 0, 0, 1 gives 0x0A000001. Ports are read the same way, so 0x1F, 0x90
    // gives 8080.
    uint32_t addr = (static_cast<uint32_t>(a[0]) << 24) | (a[1] << 16) | (a[2] << 8) | a[3];
    // Gaps are closed up: with only places 0 and 2 filled, out[0] and out[1] are set and 2 is
    // returned.
    if (addr == 0) continue;
    out[count].addr = addr;
    out[count].port = static_cast<uint16_t>((p[0] << 8) | p[1]);
    count++;
  }
  return count;
}

void tracker_set_channel_hook(tracker_channel_hook hook) { g.channel_hook = hook; }

int tracker_network_frame(tracker_server_fn each_server) {
  // With the poll off nothing runs at all, so updates and removal resends pause and stored lists
  // stay where they are.
  if (!g.poll) return 0;
  tracker_do_frame();
  int calls = 0;
  uint8_t block[TRACKER_LIST_BLOCK_SIZE];
  while (tracker_take_server_list(block)) {
    net_addr servers[TRACKER_LIST_PLACES];
    int n = tracker_list_servers(block, servers);
    for (int i = 0; i < n; i++) {
      if (each_server) each_server(servers[i]);
      // Counted even when each_server is null.
      calls++;
    }
  }
  return calls;
}

void multi_tracker_frame() {
  tracker_network_frame([](const net_addr& server) {
    const uint8_t record[MULTI_RECORD_HEAD] = {GM_QURY, 0, 0};
    multi_send_to_address(record, sizeof record, server);
  });
}

void multi_tracker_withdraw() { multi_tracker_unregister(Net_player); }

int tracker_browser_queries(uint32_t source_flags, uint16_t port) {
  int sent = 0;
  if (source_flags & MULTI_CFG_BROADCAST) {
    const uint8_t record[MULTI_RECORD_HEAD] = {GM_QURY, 0, 0};
    sent += psnet_broadcast(port, record, sizeof record);
  }
  // Checking resolved here keeps the count honest, since send_packet would drop the query
  // silently.
  if ((source_flags & MULTI_CFG_USE_TRACKER) && g.poll && g.resolved) {
    multi_tracker_query(nullptr);
    sent++;
  }
  return sent;
}
