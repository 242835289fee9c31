#include "quarn/network/reliable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "quarn/network/net_bytes.h"
#include "quarn/network/net_debug.h"
#include "quarn/os/timer.h"

namespace {
struct SendSlot {
  uint8_t* data = nullptr;  // null: free
  uint16_t sequence = 0;
  uint32_t time = 0;  // last transmission
  uint16_t length = 0;
  uint8_t resends = 0;
  bool sent = false;  // false: waits for the window to reach it
  // Packets sent after this one's last transmission and acknowledged since.
  uint8_t later_acks = 0;
  bool time_set = false;  // transmitted at least once
  // The latest transmission may have left after packets with later numbers
  // sent in the same millisecond: a resend, or one the window let go.
  bool unordered = false;
};

struct RecvSlot {
  uint8_t* data = nullptr;  // null: free
  uint32_t length = 0;
  uint16_t sequence = 0;
};

struct ReliableSocket {
  SendSlot send[NW_MAX_SLOTS];
  RecvSlot recv[NW_MAX_SLOTS];
  uint32_t last_received = 0;
  uint32_t last_sent = 0;
  // What the peer sent last and what went to it last (packet types), for
  // the account of a link that fell silent.
  uint8_t last_received_type = 0xFF;
  uint8_t last_sent_type = 0xFF;
  uint32_t status = NW_STATUS_FREE;
  uint16_t recv_seq = 0;
  uint16_t send_seq = 0;
  net_addr addr;
  int32_t ping_samples[10] = {};
  uint8_t ping_index = 0;
  uint32_t ping_count = 0;
  int32_t ping = 0;
  // The round-trip estimate the resends wait for: smoothed time and its
  // mean deviation, in ms; srtt < 0 before the first sample.
  float srtt = -1.0f;
  float rttvar = 0.0f;
};

// One 600-byte copy of a packet's data.
uint8_t* copy_block(const uint8_t* data, int length) {
  auto* block = new uint8_t[NW_MAX_DATA];
  if (length > 0) std::memcpy(block, data, static_cast<size_t>(length));
  return block;
}
}  // namespace

struct NwContext {
  ReliableSocket sockets[NW_MAX_SOCKETS];
  int client_socket = -1;
  uint32_t last_confirm = 0;
  uint32_t connect_time = 0;
  // A datagram of the reliable channel: header and the longest data.
  uint8_t receive_buffer[NW_HEADER_SIZE + NW_MAX_DATA];
  nw_connect_filter filter = nullptr;
};

namespace {
NwContext g_builtin;
NwContext* g = &g_builtin;
uint32_t g_timeout_ms = NW_TIMEOUT_MS;
// Queue-fulls of the reliable channel read in one service pass at most.
constexpr int NW_DRAIN_ROUNDS = 16;

uint32_t now_ms() { return timer_get(1000); }

// Milliseconds since a stored time; a stored time ahead of now (a wrapped
// clock) is lowered to now first so that it cannot stall the timer.
uint32_t since(uint32_t& stored, uint32_t now) {
  if (stored > now) stored = now;
  return now - stored;
}

void free_slots(ReliableSocket& s) {
  for (SendSlot& slot : s.send) {
    delete[] slot.data;
    slot.data = nullptr;
  }
  for (RecvSlot& slot : s.recv) {
    delete[] slot.data;
    slot.data = nullptr;
  }
}

void clear_socket(ReliableSocket& s) {
  free_slots(s);
  s = ReliableSocket{};
}

void reset_ping(ReliableSocket& s) {
  std::memset(s.ping_samples, 0, sizeof s.ping_samples);
  s.ping_index = 0;
  s.ping_count = 0;
  s.ping = 0;
  s.srtt = -1.0f;
  s.rttvar = 0.0f;
}

bool valid_id(int id) { return id >= 0 && id < NW_MAX_SOCKETS; }

int send_packet(const net_addr& to, uint8_t type, uint16_t sequence, const uint8_t* data, uint16_t length,
                uint32_t time) {
  uint8_t packet[NW_HEADER_SIZE + NW_MAX_DATA];
  packet[0] = type;
  packet[1] = 0;
  net_put16(packet + 2, sequence);
  net_put16(packet + 4, length);
  net_put32(packet + 6, time);
  if (length) std::memcpy(packet + NW_HEADER_SIZE, data, length);
  return psnet_channel_send(packet, NW_HEADER_SIZE + length, 0, to, PSNET_CHANNEL_RELIABLE);
}

int send_control(const net_addr& to, uint8_t type, uint16_t sequence, uint32_t time) {
  return send_packet(to, type, sequence, nullptr, 0, time);
}

// Sends one send slot as DATA; keeps its transmission time so that a socket
// that would block resends at the next pass.
void transmit(ReliableSocket& s, SendSlot& slot, uint32_t now, int* result) {
  int r = send_packet(s.addr, NW_DATA, slot.sequence, slot.data, slot.length, now);
  slot.unordered = slot.time_set;
  slot.time_set = true;
  slot.time = (r == -2) ? now - 3000 : now;
  slot.later_acks = 0;
  if (r >= 0) {
    s.last_sent = now;
    s.last_sent_type = NW_DATA;
  }
  if (result) *result = r;
}

// The oldest unacknowledged sequence number, send_seq when none is.
uint16_t oldest_unacked(const ReliableSocket& s) {
  uint16_t oldest = s.send_seq;
  for (const SendSlot& slot : s.send) {
    if (slot.data && static_cast<uint16_t>(s.send_seq - slot.sequence) > static_cast<uint16_t>(s.send_seq - oldest))
      oldest = slot.sequence;
  }
  return oldest;
}

// The peer takes nothing NW_WINDOW or more past what it expects, and
// acknowledges nothing NW_WINDOW or more behind it. A packet is sent only
// while it lies less than NW_WINDOW - 1 past the oldest one unacknowledged:
// further, it would be refused and resent for nothing; and were the peer
// let past that oldest one by NW_WINDOW, a lost acknowledgement of it could
// never be given again, and the connection would stall for good.
bool in_window(const ReliableSocket&, const SendSlot& slot, uint16_t oldest) {
  return static_cast<uint16_t>(slot.sequence - oldest) < NW_WINDOW - 1;
}

// A packet overtaken by NW_FAST_RESEND_ACKS acknowledged packets sent after
// it is taken for lost and sent again at once: the packets behind it wait
// for it, and the resend timer would add a whole round trip and more. One
// only held back on the way costs a spare copy, which the peer acknowledges
// and drops. Packets handed over in the same millisecond left in sequence
// order, so a later sequence number sent then counts as sent after it;
// a resend, or a packet the window let go, may have left after it and
// does not.
void resend_overtaken(ReliableSocket& s, uint16_t acked, uint32_t acked_time, uint32_t now) {
  for (SendSlot& slot : s.send) {
    if (!slot.data || !slot.sent) continue;
    const uint16_t ahead = static_cast<uint16_t>(acked - slot.sequence);
    if (ahead == 0 || ahead >= 0x8000) continue;
    const int32_t later = static_cast<int32_t>(acked_time - slot.time);
    if (later < 0 || (later == 0 && slot.unordered)) continue;
    if (slot.later_acks < 255) slot.later_acks++;
    if (slot.later_acks >= NW_FAST_RESEND_ACKS) transmit(s, slot, now, nullptr);
  }
}

int find_by_address(const net_addr& from) {
  for (int i = 1; i < NW_MAX_SOCKETS; i++) {
    const ReliableSocket& s = g->sockets[i];
    if (s.status != NW_STATUS_FREE && psnet_same_address(s.addr, from, true) == 0) return i;
  }
  return -1;
}

// The smoothed estimate follows the acknowledgement that settles a packet:
// each echoes the time of the very transmission it answers, so a resent
// packet's sample is as true as a first one's. A further answer to a packet
// already settled (its doubled copy, or a resend crossing the first answer)
// would add a wait the path never had, and a sample no live peer could give
// is left out.
void take_rtt_sample(ReliableSocket& s, int32_t sample) {
  if (sample < 0 || sample > NW_RTT_SAMPLE_MAX_MS) return;
  const float r = static_cast<float>(sample);
  if (s.srtt < 0.0f) {
    s.srtt = r;
    s.rttvar = r / 2.0f;
    return;
  }
  s.rttvar = 0.75f * s.rttvar + 0.25f * std::fabs(s.srtt - r);
  s.srtt = 0.875f * s.srtt + 0.125f * r;
}

void take_ping_sample(ReliableSocket& s, uint32_t echoed, uint32_t now) {
  s.ping_samples[s.ping_index] = static_cast<int32_t>(now - echoed);
  s.ping_count++;
  if (s.ping_count >= 10) {
    int32_t sorted[10];
    std::copy(s.ping_samples, s.ping_samples + 10, sorted);
    std::sort(sorted, sorted + 10);
    s.ping = static_cast<int32_t>((static_cast<int64_t>(sorted[4]) + sorted[5]) / 2);
  }
  s.ping_index++;
  if (s.ping_index >= 10) s.ping_index = 0;
}

// DATA on a connected socket: store it when new, acknowledge it when it lies
// inside the window.
void receive_data(ReliableSocket& s, const uint8_t* packet, int n, const net_addr& from) {
  uint16_t sequence = net_get16(packet + 2);
  uint16_t length = net_get16(packet + 4);
  uint32_t time = net_get32(packet + 6);
  // A packet that claims more than it carries, or more than a slot holds,
  // is malformed: acknowledging it would stop its sender resending what
  // would never be delivered.
  if (length > NW_MAX_DATA || NW_HEADER_SIZE + length > n) {
    net_debug("Dropped malformed reliable packet (length %d, %d bytes)\n", length, n);
    return;
  }
  uint16_t forward = static_cast<uint16_t>(sequence - s.recv_seq);
  uint16_t backward = static_cast<uint16_t>(s.recv_seq - sequence);
  if (forward >= NW_WINDOW && backward >= NW_WINDOW) return;
  if (forward < NW_WINDOW) {
    bool held = false;
    for (const RecvSlot& slot : s.recv) {
      if (slot.data && slot.sequence == sequence) {
        held = true;
        break;
      }
    }
    if (!held) {
      for (RecvSlot& slot : s.recv) {
        if (slot.data) continue;
        slot.data = copy_block(packet + NW_HEADER_SIZE, length);
        slot.length = length;
        slot.sequence = sequence;
        break;
      }
    }
  }
  nw_SendAck(from, sequence, time);
}

void handle_connect(const uint8_t* packet, const net_addr& from, uint32_t now) {
  uint16_t sequence = net_get16(packet + 2);
  uint32_t time = net_get32(packet + 6);
  for (int i = 1; i < NW_MAX_SOCKETS; i++) {
    ReliableSocket& s = g->sockets[i];
    if ((s.status == NW_STATUS_CONNECTED || s.status == NW_STATUS_CONNECTING) &&
        psnet_same_address(s.addr, from, true) == 0) {
      net_debug("Received duplicate connection request: %d\n", i);
      nw_SendAck(from, sequence, time);
      return;
    }
  }
  // Only a machine that expects this peer gives it a socket: otherwise any
  // sender could hold the nine sockets for 100 s each.
  if (g->filter && !g->filter(from)) return;
  for (int i = 1; i < NW_MAX_SOCKETS; i++) {
    ReliableSocket& s = g->sockets[i];
    if (s.status != NW_STATUS_FREE) continue;
    clear_socket(s);
    s.addr = from;
    reset_ping(s);
    s.status = NW_STATUS_CONNECTING;
    s.last_received = now;
    nw_SendAck(from, sequence, time);
    return;
  }
}

void handle_packet(const uint8_t* packet, int n, const net_addr& from, uint32_t now) {
  // Every packet has the whole header; a control packet is nothing more.
  if (n < NW_HEADER_SIZE) return;
  uint8_t type = packet[0];
  if (type == NW_CONNECT) {
    handle_connect(packet, from, now);
    return;
  }
  int id = find_by_address(from);
  if (id < 0) {
    char text[64];
    psnet_addr_to_string(text, sizeof text, from);
    net_debug("Received from %s\n", text);
    return;
  }
  ReliableSocket& s = g->sockets[id];
  s.last_received = now;
  s.last_received_type = type;
  bool has_word = n >= NW_HEADER_SIZE + 4;
  uint32_t word = has_word ? net_get32(packet + NW_HEADER_SIZE) : 0;
  bool client = g->client_socket != -1;
  if (s.status == NW_STATUS_CONNECTING && client) {
    if (type == NW_ACK && has_word && word == NW_CONFIRM_MAGIC) {
      s.status = NW_STATUS_CONNECTED;
      return;
    }
  } else if (s.status == NW_STATUS_CONNECTING && !client) {
    if (type == NW_CONFIRM) {
      s.status = NW_STATUS_CONFIRMED;
      nw_SendAck(from, NW_CONFIRM_MAGIC, net_get32(packet + 6));
      return;
    }
  } else if (!client && type == NW_CONFIRM &&
             (s.status == NW_STATUS_CONFIRMED || s.status == NW_STATUS_CONNECTED)) {
    // The answer to the first CONFIRM was lost and the client still
    // confirms: until it hears one it sends nothing, and a host with nothing
    // to say would leave it there.
    nw_SendAck(from, NW_CONFIRM_MAGIC, net_get32(packet + 6));
    return;
  }
  if (s.status != NW_STATUS_CONNECTED) {
    if (client && type == NW_DATA) {
      s.status = NW_STATUS_CONNECTED;
    } else {
      net_debug("Packet from nonconnected socket -- seq: %d status: %u\n", net_get16(packet + 2), s.status);
      return;
    }
  }
  switch (type) {
    case NW_HEARTBEAT:
      break;
    case NW_ACK:
      if (!has_word) break;
    {
      const uint32_t echoed = net_get32(packet + 6);
      take_ping_sample(s, echoed, now);
      bool freed = false;
      for (SendSlot& slot : s.send) {
        if (slot.data && slot.sequence == word) {
          delete[] slot.data;
          slot.data = nullptr;
          freed = true;
        }
      }
      if (freed) {
        take_rtt_sample(s, static_cast<int32_t>(now - echoed));
        resend_overtaken(s, static_cast<uint16_t>(word), echoed, now);
      }
      break;
    }
    case NW_DATA:
    case NW_DATA2:
      receive_data(s, packet, n, from);
      break;
    default:
      break;
  }
}

void service_socket(int id, uint32_t now) {
  ReliableSocket& s = g->sockets[id];
  if (g->client_socket != -1) {
    if (s.status == NW_STATUS_CONNECTING && since(g->connect_time, now) > NW_TIMEOUT_MS) {
      net_debug("Reliable socket (%d) timed out in nw_WorkReliable().\n", id);
      s.status = NW_STATUS_BROKEN;
    }
  } else if (s.status == NW_STATUS_CONNECTING && since(s.last_received, now) > NW_TIMEOUT_MS) {
    net_debug("Reliable (but in limbo) socket (%d) timed out in nw_WorkReliable().\n", id);
    clear_socket(s);
    return;
  }
  if (s.status != NW_STATUS_CONNECTED) return;
  const uint32_t interval = static_cast<uint32_t>(nw_resend_interval(id));
  const uint16_t oldest = oldest_unacked(s);
  for (SendSlot& slot : s.send) {
    if (!slot.data || !in_window(s, slot, oldest)) continue;
    if (!slot.sent) {
      slot.sent = true;
      transmit(s, slot, now, nullptr);
      slot.unordered = true;
      continue;
    }
    // A packet already resent waits longer each time, so that a peer gone
    // quiet is not flooded while its time-out runs.
    const int doublings = std::clamp(slot.resends - NW_RESENDS_BEFORE_BACKOFF + 1, 0, NW_RESEND_BACKOFF_STEPS);
    uint32_t wait = interval << doublings;
    if (wait > NW_RTO_MAX_MS) wait = std::max<uint32_t>(interval, NW_RTO_MAX_MS);
    if (since(slot.time, now) < wait) continue;
    if (slot.resends < 255) slot.resends++;
    transmit(s, slot, now, nullptr);
  }
  if (since(s.last_sent, now) > nw_heartbeat_ms()) {
    if (send_control(s.addr, NW_HEARTBEAT, 0, now) >= 0) {
      s.last_sent = now;
      s.last_sent_type = NW_HEARTBEAT;
    }
  }
  if (since(s.last_received, now) > g_timeout_ms) {
    net_debug("Reliable Socket (%d) timed out in nw_WorkReliable().\n", id);
    s.status = NW_STATUS_BROKEN;
  }
}
}  // namespace

void nw_set_timeout_ms(uint32_t ms) { g_timeout_ms = ms ? ms : NW_TIMEOUT_MS; }
uint32_t nw_timeout_ms() { return g_timeout_ms; }

// Heartbeats are not acknowledged and a lossy path drops some: at a fifth of
// the time-out, four in a row must be lost before a quiet peer that is still
// there is given up. A time-out shortened to 20 s, with beats every 10 s,
// broke on the first one lost.
uint32_t nw_heartbeat_ms() {
  const uint32_t fifth = g_timeout_ms / 5;
  return fifth < NW_HEARTBEAT_MS ? (fifth ? fifth : 1) : NW_HEARTBEAT_MS;
}

namespace {
const char* type_name(uint8_t type) {
  switch (type) {
    case NW_ACK: return "ack";
    case NW_DATA: return "data";
    case NW_DATA2: return "data";
    case NW_CONNECT: return "connect";
    case NW_CLOSE: return "close";
    case NW_HEARTBEAT: return "heartbeat";
    case NW_CONFIRM: return "confirm";
    default: return "nothing";
  }
}
}  // namespace

int nw_describe(int socket_id, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!valid_id(socket_id)) return 0;
  ReliableSocket& s = g->sockets[socket_id];
  if (s.status == NW_STATUS_FREE) return 0;
  const uint32_t now = now_ms();
  int unacked = 0, resends = 0;
  uint16_t oldest = s.send_seq;
  uint32_t oldest_sent = now;
  for (const SendSlot& slot : s.send) {
    if (!slot.data) continue;
    unacked++;
    if (static_cast<uint16_t>(s.send_seq - slot.sequence) >= static_cast<uint16_t>(s.send_seq - oldest)) {
      oldest = slot.sequence;
      resends = slot.resends;
      oldest_sent = slot.time_set ? slot.time : now;
    }
  }
  char text[64];
  psnet_addr_to_string(text, sizeof text, s.addr);
  const int n = std::snprintf(
      out, static_cast<size_t>(size),
      "connection %d to %s, status %u: heard %s %u ms ago, sent %s %u ms ago; %d unacknowledged "
      "(oldest #%u, resent %d times, last %u ms ago); next expected #%u; time-out %u ms",
      socket_id, text, s.status, type_name(s.last_received_type), now - std::min(s.last_received, now),
      type_name(s.last_sent_type), now - std::min(s.last_sent, now), unacked, oldest, resends,
      now - std::min(oldest_sent, now), s.recv_seq, g_timeout_ms);
  return n < 0 ? 0 : std::min(n, size - 1);
}

void nw_InitReliable() {
  for (ReliableSocket& s : g->sockets) clear_socket(s);
  g->client_socket = -1;
}

void nw_WorkReliable() {
  psnet_dispatch_incoming();
  uint32_t now = now_ms();
  if (g->client_socket != -1 && g->sockets[g->client_socket].status == NW_STATUS_CONNECTING &&
      since(g->last_confirm, now) > NW_CONFIRM_RESEND_MS) {
    nw_SendConfirm(g->sockets[g->client_socket].addr);
  }
  // A burst larger than the channel's queue waits in the socket (psnet
  // stops there) and is read in further rounds, a bounded number per pass.
  for (int round = 0; round < NW_DRAIN_ROUNDS; round++) {
    if (round > 0) psnet_dispatch_incoming();
    int handled = 0;
    while (psnet_channel_has_data(PSNET_CHANNEL_RELIABLE)) {
      net_addr from;
      int n = psnet_channel_read(g->receive_buffer, sizeof g->receive_buffer, 0, &from, PSNET_CHANNEL_RELIABLE);
      if (n < 0) break;  // only oversized datagrams were left
      handle_packet(g->receive_buffer, n, from, now);
      handled++;
    }
    if (handled < PSNET_QUEUE_SLOTS) break;
  }
  for (int id = 0; id < NW_MAX_SOCKETS; id++) service_socket(id, now);
}

void nw_ConnectToServer(int* socket_id, const net_addr& server) {
  if (!psnet_started()) return;
  psnet_flush();
  std::memset(g->receive_buffer, 0, sizeof g->receive_buffer);
  if (send_control(server, NW_CONNECT, NW_CONNECT_MAGIC, 0) < 0) {
    net_debug("Unable to send UDP packet in nw_ConnectToServer()! -- %d\n", -1);
    return;
  }
  uint32_t start = now_ms();
  uint32_t last_connect = start;
  bool acknowledged = false;
  while (!acknowledged) {
    psnet_dispatch_incoming();
    timer_sleep(10);
    uint32_t now = now_ms();
    if (psnet_channel_has_data(PSNET_CHANNEL_RELIABLE)) {
      net_addr from;
      int n = psnet_channel_read(g->receive_buffer, sizeof g->receive_buffer, 0, &from, PSNET_CHANNEL_RELIABLE);
      // Only the server's own answer counts: any other machine could
      // otherwise complete this connection for it.
      if (n >= NW_HEADER_SIZE + 4 && g->receive_buffer[0] == NW_ACK &&
          net_get32(g->receive_buffer + NW_HEADER_SIZE) == NW_CONNECT_MAGIC &&
          psnet_same_address(from, server, true) == 0) {
        acknowledged = true;
      }
    } else if (since(last_connect, now) > NW_CONNECT_RESEND_MS) {
      if (send_control(server, NW_CONNECT, NW_CONNECT_MAGIC, 0) < 0)
        net_debug("Error sending connection request! -- %d\n", -1);
      last_connect = now;
    }
    if (!acknowledged && since(start, now) > NW_TIMEOUT_MS) return;
  }
  // An earlier connection to the same address, not yet closed, would take
  // every packet of the new one: it is over now.
  nw_close_address(server);
  int id = -1;
  for (int i = 1; i < NW_MAX_SOCKETS; i++) {
    if (g->sockets[i].status == NW_STATUS_FREE) {
      id = i;
      break;
    }
  }
  if (id < 0) return;
  uint32_t now = now_ms();
  clear_socket(g->sockets[id]);
  g->sockets[id].addr = server;
  g->sockets[id].last_received = now;
  g->sockets[id].status = NW_STATUS_CONNECTING;
  g->client_socket = id;
  *socket_id = id;
  g->last_confirm = now;
  if (send_control(server, NW_CONFIRM, NW_CONFIRM_MAGIC, 0) == -1) {
    clear_socket(g->sockets[id]);
    g->client_socket = -1;
    *socket_id = -1;
    return;
  }
  g->connect_time = now;
  g->sockets[id].last_sent = now;
  uint32_t begin = now;
  while (g->sockets[id].status != NW_STATUS_CONNECTED) {
    nw_WorkReliable();
    if (g->sockets[id].status == NW_STATUS_CONNECTED) break;
    uint32_t t = now_ms();
    if (since(begin, t) >= NW_CONNECT_RESEND_MS) break;
    timer_sleep(10);
  }
}

int nw_AcceptConnection(net_addr* address) {
  nw_WorkReliable();
  for (int i = 1; i < NW_MAX_SOCKETS; i++) {
    ReliableSocket& s = g->sockets[i];
    if (s.status != NW_STATUS_CONFIRMED) continue;
    s.status = NW_STATUS_CONNECTED;
    if (address) *address = s.addr;
    char text[64];
    psnet_addr_to_string(text, sizeof text, s.addr);
    net_debug("Got address from: %s\n", text);
    return i;
  }
  return -1;
}

int nw_NewSendReliable(int socket_id, const void* data, int length) {
  if (!psnet_started()) return 0;
  nw_WorkReliable();
  if (!valid_id(socket_id)) {
    net_debug("Invalid socket id passed to nw_NewSendReliable() -- %d\n", socket_id);
    return 0;
  }
  ReliableSocket& s = g->sockets[socket_id];
  if (s.status != NW_STATUS_CONNECTED) {
    net_debug("Can't send packet because of status %u in nw_SendReliable(). socket = %d\n", s.status, socket_id);
    return 0;
  }
  if (length < 0 || length > NW_MAX_DATA) return 0;
  for (SendSlot& slot : s.send) {
    if (slot.data) continue;
    slot.data = copy_block(static_cast<const uint8_t*>(data), length);
    slot.length = static_cast<uint16_t>(length);
    slot.sequence = s.send_seq;
    slot.resends = 0;
    slot.time_set = false;
    slot.unordered = false;
    s.send_seq++;
    const uint32_t now = now_ms();
    if (!in_window(s, slot, oldest_unacked(s))) {
      // Queued: the service pass sends it once the window reaches it.
      slot.sent = false;
      slot.time = now;
      return NW_HEADER_SIZE + length + 1;
    }
    slot.sent = true;
    int result = 0;
    transmit(s, slot, now, &result);
    return result;
  }
  net_debug("Can't send packet because a buffer overflow nw_SendReliable(). socket = %d\n", socket_id);
  return 0;
}

int nw_NewReceiveReliable(int socket_id, void* buffer) {
  nw_WorkReliable();
  if (!valid_id(socket_id)) {
    net_debug("Invalid socket id passed to nw_NewReceiveReliable() -- %d\n", socket_id);
    return -1;
  }
  ReliableSocket& s = g->sockets[socket_id];
  if (s.status != NW_STATUS_CONNECTED && s.status != NW_STATUS_CONNECTING) {
    net_debug("Can't receive packet because it isn't connected in nw_ReceiveReliable(). socket = %d\n",
              socket_id);
    return 0;
  }
  for (RecvSlot& slot : s.recv) {
    if (!slot.data || slot.sequence != s.recv_seq) continue;
    int length = static_cast<int>(slot.length);
    if (length) std::memcpy(buffer, slot.data, slot.length);
    delete[] slot.data;
    slot.data = nullptr;
    s.recv_seq++;
    return length;
  }
  return 0;
}

void nw_NewCloseSocket(int* socket_id) {
  int id = *socket_id;
  if (!valid_id(id)) {
    net_debug("Invalid socket id passed to nw_NewCloseSocket() -- %d\n", id);
    return;
  }
  net_debug("Closing socket %d\n", id);
  ReliableSocket& s = g->sockets[id];
  free_slots(s);
  if (g->client_socket == id) g->client_socket = -1;
  if (!psnet_started()) return;
  send_control(s.addr, NW_CLOSE, NW_CONNECT_MAGIC, 0);
  clear_socket(s);
  *socket_id = -1;
}

int net_get_reliable_socket_status(int socket_id) {
  if (!valid_id(socket_id)) {
    net_debug("Invalid socket id passed to net_get_reliable_socket_status() -- %d\n", socket_id);
    return -1;
  }
  return static_cast<int>(g->sockets[socket_id].status);
}

int net_get_reliable_socket_ping(int socket_id) {
  if (!valid_id(socket_id)) {
    net_debug("Invalid socket id passed to net_get_reliable_socket_ping() -- %d\n", socket_id);
    return -1;
  }
  return g->sockets[socket_id].ping;
}

void nw_SendAck(const net_addr& address, uint32_t sequence, uint32_t time) {
  uint8_t word[4];
  net_put32(word, sequence);
  send_packet(address, NW_ACK, 0, word, 4, time);
}

void nw_SendConfirm(const net_addr& address) {
  send_control(address, NW_CONFIRM, NW_CONFIRM_MAGIC, 0);
  g->last_confirm = now_ms();
}

void nw_handle_datagram(const uint8_t* data, int length, const net_addr& from) {
  if (length < 0 || length > static_cast<int>(sizeof g->receive_buffer)) return;
  std::memcpy(g->receive_buffer, data, static_cast<size_t>(length));
  handle_packet(g->receive_buffer, length, from, now_ms());
}

void nw_close_address(const net_addr& address) {
  for (int i = 1; i < NW_MAX_SOCKETS; i++) {
    ReliableSocket& s = g->sockets[i];
    if (s.status == NW_STATUS_FREE || psnet_same_address(s.addr, address, true) != 0) continue;
    if (g->client_socket == i) g->client_socket = -1;
    net_debug("Closing socket %d, an earlier connection to a machine that connects anew\n", i);
    clear_socket(s);
  }
}

void nw_set_connect_filter(nw_connect_filter filter) { g->filter = filter; }

int nw_unacked_count(int socket_id) {
  if (!valid_id(socket_id)) return 0;
  int n = 0;
  for (const SendSlot& slot : g->sockets[socket_id].send) n += slot.data != nullptr;
  return n;
}

int nw_window_room(int socket_id) {
  if (!valid_id(socket_id)) return 0;
  const ReliableSocket& s = g->sockets[socket_id];
  const int span = static_cast<uint16_t>(s.send_seq - oldest_unacked(s));
  return span >= NW_WINDOW - 1 ? 0 : NW_WINDOW - 1 - span;
}

int nw_undelivered_count(int socket_id) {
  if (!valid_id(socket_id)) return 0;
  int n = 0;
  for (const RecvSlot& slot : g->sockets[socket_id].recv) n += slot.data != nullptr;
  return n;
}

int nw_resend_interval(int socket_id) {
  if (!valid_id(socket_id)) return 0;
  const ReliableSocket& s = g->sockets[socket_id];
  if (s.srtt < 0.0f) return NW_RTO_INITIAL_MS;
  // The estimate and four deviations: a packet late by the usual jitter is
  // not sent twice, and one lost goes again after about one round trip.
  const float rto = s.srtt + std::max(4.0f * s.rttvar, static_cast<float>(NW_RTO_MARGIN_MS));
  if (rto < NW_RTO_MIN_MS) return NW_RTO_MIN_MS;
  if (rto > NW_RTO_MAX_MS) return NW_RTO_MAX_MS;
  return static_cast<int>(rto);
}

NwContext* nw_context_new() { return new NwContext; }

void nw_context_delete(NwContext* context) {
  if (!context || context == &g_builtin) return;
  for (ReliableSocket& s : context->sockets) free_slots(s);
  if (g == context) g = &g_builtin;
  delete context;
}

NwContext* nw_context_select(NwContext* context) {
  NwContext* old = g;
  g = context ? context : &g_builtin;
  return old;
}
