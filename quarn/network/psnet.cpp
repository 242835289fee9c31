/*
 * Carries datagrams between one non-blocking UDP socket and a fixed queue per channel. Sending
 * puts the channel byte in front of the payload; receiving strips it and files the payload under
 * that channel, from where the readers copy it out. All state sits in the context that g points
 * to, so selecting another context redirects every call. Reading takes only what
 * psnet_dispatch_incoming has already queued, so that call comes first.
 */
#include "quarn/network/psnet.h"

#include <cstdio>
#include <cstring>

#include "quarn/network/net_debug.h"
#include "quarn/network/reliable.h"
#include "quarn/platform/sockets.h"

struct ChannelSlot {
  int32_t sequence;  // -1: free
  uint32_t length;
  net_addr from;
  uint8_t data[PSNET_MAX_DATAGRAM];
};

// Sequence numbers, not slot positions, give the order: a datagram may land in any free slot, and
// the reader looks for the one numbered lowest.
struct ChannelQueue {
  ChannelSlot slots[PSNET_QUEUE_SLOTS];
  uint32_t next;
  int32_t lowest;   // -1: none
  int32_t highest;  // -1: none
};

struct PsnetContext {
  int socket = SOCK_INVALID;
  bool started = false;
  bool library_started = false;
  uint32_t broadcast_addr = 0xFFFFFFFFu;
  ChannelQueue queues[PSNET_NUM_CHANNELS];
};

namespace {
PsnetContext g_builtin;
PsnetContext* g = &g_builtin;

void queue_clear(ChannelQueue& q) {
  for (ChannelSlot& s : q.slots) {
    s.sequence = -1;
    s.length = 0;
  }
  q.next = 0;
  q.lowest = -1;
  q.highest = -1;
}

// Taking the last datagram moves lowest one past highest, which also means empty. After one put
// and one take, lowest is 1 and highest 0; the next put gets number 1 and the two meet again.
bool queue_has_data(const ChannelQueue& q) { return q.lowest != -1 && q.lowest <= q.highest; }
// Slots are freed in the order they were filled, so the used ones are the
// run from lowest to highest.
bool queue_full(const ChannelQueue& q) { return queue_has_data(q) && q.highest - q.lowest + 1 >= PSNET_QUEUE_SLOTS; }

// The caller keeps length within 0 to PSNET_MAX_DATAGRAM, as the copy does not check it.
void queue_put(ChannelQueue& q, const uint8_t* data, int length, const net_addr& from) {
  for (ChannelSlot& s : q.slots) {
    if (s.sequence != -1) continue;
    std::memcpy(s.data, data, static_cast<size_t>(length));
    s.length = static_cast<uint32_t>(length);
    s.from = from;
    s.sequence = static_cast<int32_t>(q.next);
    q.next++;
    q.highest = s.sequence;
    if (q.lowest == -1) q.lowest = s.sequence;
    return;
  }
  // Full: the new datagram is lost, as on a congested line.
}

// The oldest slot, taken off the queue; null when there is none.
ChannelSlot* queue_take(ChannelQueue& q) {
  if (!queue_has_data(q)) return nullptr;
  for (ChannelSlot& s : q.slots) {
    if (s.sequence == q.lowest) {
      // Only the number is cleared. The returned slot keeps its payload and sender until a later
      // queue_put reuses it, so the caller must copy them out before the next drain.
      s.sequence = -1;
      q.lowest++;
      return &s;
    }
  }
  return nullptr;
}

void set_socket_options(int s) {
  sock_set_broadcast(s, true);
  if (!sock_set_nonblocking(s)) net_debug("Unable to make socket non-blocking -- %d\n", sock_last_error());
  int size = sock_get_recv_buffer(s);
  if (size >= 0 && size < 32769) {
    // Asks for 32768 bytes and halves until a request is accepted, never going below the present
    // size: from 8192 it tries 32768, 16384 and 8192. An unsupported option ends the search at
    // once.
    for (int request = 32768; request >= size; request /= 2) {
      int r = sock_set_recv_buffer(s, request);
      if (r == 0 || r == SOCK_OPT_NO_SUCH_OPTION || r == SOCK_OPT_INVALID) break;
      // With a present size of 0 the loop condition would hold forever, since 0 halves to 0.
      if (request == 0) break;
    }
  }
  net_debug("Receive buffer set to %d\n", sock_get_recv_buffer(s));
}
}  // namespace

int psnet_same_address(const net_addr& a, const net_addr& b, bool compare_port) {
  if (a.addr != b.addr) return -1;
  if (compare_port && a.port != b.port) return -1;
  return 0;
}

void psnet_addr_to_string(char* text, int size, const net_addr& address) {
  char dotted[16];
  sock_addr_to_string(address.addr, dotted, sizeof dotted);
  std::snprintf(text, static_cast<size_t>(size), "IP: %s %d", dotted, address.port);
}

void psnet_init(uint16_t port) {
  if (g->started) psnet_close();
  // Set before anything can fail, so that psnet_close also resets the state after a failed start.
  g->library_started = true;
  int s = sock_udp_open();
  if (s == SOCK_INVALID) {
    net_debug("Cannot create TCP socket (%d)!\n", sock_last_error());
    return;
  }
  // Both limits are excluded: 1023 and 65535 fall back to PSNET_FALLBACK_PORT, 1024 and 65534 are
  // kept.
  uint16_t bind_port = (port > 1023 && port < 65535) ? port : PSNET_FALLBACK_PORT;
  if (!sock_bind_any(s, bind_port)) {
    net_debug("Couldn't bind TCP socket (%d)! Invalidating TCP\n", sock_last_error());
    sock_close(s);
    return;
  }
  g->socket = s;
  set_socket_options(s);
  sock_set_broadcast(s, true);
  nw_InitReliable();
  g->started = true;
}

// Leaves the channel queues as they are; payloads already queued can still be read until
// psnet_reset_queues or psnet_flush discards them.
void psnet_close() {
  if (!g->library_started) return;
  if (g->socket != SOCK_INVALID) {
    sock_shutdown_send(g->socket);
    sock_close(g->socket);
  }
  g->socket = SOCK_INVALID;
  g->started = false;
  g->library_started = false;
}

bool psnet_started() { return g->started; }

uint16_t psnet_local_port() { return g->started ? sock_local_port(g->socket) : 0; }

void psnet_reset_queues() {
  for (ChannelQueue& q : g->queues) queue_clear(q);
}

int32_t psnet_channel_send(const void* data, int length, int, const net_addr& address, int channel) {
  if (g->socket == SOCK_INVALID || length < 0 || length > PSNET_MAX_PAYLOAD) return -1;
  uint8_t packet[PSNET_MAX_DATAGRAM];
  packet[0] = static_cast<uint8_t>(channel);
  if (length > 0) std::memcpy(packet + 1, data, static_cast<size_t>(length));
  // The count sent includes the channel byte: a 10-byte payload returns 11, and an empty one still
  // goes out as a single byte.
  int r = sock_send_to(g->socket, packet, static_cast<size_t>(length) + 1, address.addr, address.port);
  if (r == SOCK_WOULD_BLOCK) return -2;
  if (r < 0) return -1;
  return r;
}

int psnet_send(const net_addr& address, const void* data, int length) {
  if (!g->started) return 0;
  if (address.port == 0) {
    net_debug("Network ==> destination port %d invalid in psnet_send\n", address.port);
    return 0;
  }
  int w = sock_poll_write(g->socket);
  if (w < 0) {
    net_debug("Error on blocking select for write %d\n", sock_last_error());
    return 0;
  }
  if (w == 0) return 0;
  int r = psnet_channel_send(data, length, 0, address, PSNET_CHANNEL_GAME);
  // A full socket buffer loses the packet without a debug line; this channel makes no promise of
  // delivery.
  if (r == -2) return 0;
  if (r < 0) {
    net_debug("Couldn't send data! (%d)\n", sock_last_error());
    return 0;
  }
  return 1;
}

int psnet_broadcast(uint16_t port, const void* data, int length) {
  net_addr to;
  to.addr = g->broadcast_addr;
  to.port = port;
  return psnet_send(to, data, length);
}

void psnet_set_broadcast_address(uint32_t addr) { g->broadcast_addr = addr; }

void psnet_dispatch_incoming() {
  if (g->socket == SOCK_INVALID) return;
  uint8_t packet[PSNET_MAX_DATAGRAM];
  for (;;) {
    if (sock_poll_read(g->socket) != 1) return;
    net_addr from;
    int n = sock_recv_from(g->socket, packet, sizeof packet, &from.addr, &from.port);
    // A refused send of ours comes back as an error on this machine's
    // sockets; it consumes no datagram, so the drain goes on.
    if (n == SOCK_ERROR) continue;
    if (n < 0) return;
    // An empty datagram carries no channel byte at all.
    if (n < 1 || packet[0] >= PSNET_NUM_CHANNELS) continue;
    // At most 679 bytes remain after the channel byte, which fits a slot.
    queue_put(g->queues[packet[0]], packet + 1, n - 1, from);
    // The reliable layer empties its queue at every pass and drains again:
    // what would overflow it waits in the socket instead of being lost and
    // resent. Every other channel keeps its drop-when-full rule.
    if (packet[0] == PSNET_CHANNEL_RELIABLE && queue_full(g->queues[packet[0]])) return;
  }
}

bool psnet_channel_has_data(int channel) {
  if (channel < 0 || channel >= PSNET_NUM_CHANNELS) return false;
  return queue_has_data(g->queues[channel]);
}

int32_t psnet_channel_read(void* buffer, int max_length, int, net_addr* from, int channel) {
  if (channel < 0 || channel >= PSNET_NUM_CHANNELS) return -1;
  ChannelQueue& q = g->queues[channel];
  // Oversized payloads are already off the queue when skipped, so the loop ends at the first that
  // fits or at an empty queue.
  while (ChannelSlot* s = queue_take(q)) {
    if (static_cast<int>(s->length) > max_length) {
      net_debug("Dropped a datagram of %u bytes on channel %d (reader takes %d)\n", s->length, channel,
                max_length);
      continue;
    }
    if (s->length) std::memcpy(buffer, s->data, s->length);
    if (from) *from = s->from;
    return static_cast<int32_t>(s->length);
  }
  return -1;
}

int psnet_read(void* buffer, int max_length, net_addr* from) {
  int32_t n = psnet_channel_read(buffer, max_length, 0, from, PSNET_CHANNEL_GAME);
  return n < 0 ? 0 : n;
}

void psnet_flush() {
  uint8_t scratch[PSNET_MAX_DATAGRAM];
  net_addr from;
  // Compares with >= 0 because an empty payload returns 0 and must not end the flush; only -1
  // means nothing is left.
  while (psnet_channel_read(scratch, sizeof scratch, 0, &from, PSNET_CHANNEL_GAME) >= 0) {
  }
  for (int c = 0; c < PSNET_NUM_CHANNELS; c++) {
    while (psnet_channel_read(scratch, sizeof scratch, 0, &from, c) >= 0) {
    }
  }
}

uint32_t psnet_get_ras_address() { return 0; }

PsnetContext* psnet_context_new() {
  auto* c = new PsnetContext;
  // The queues have no default values, and a slot counts as free only at -1, so they must be
  // cleared before first use.
  for (ChannelQueue& q : c->queues) queue_clear(q);
  return c;
}

void psnet_context_delete(PsnetContext* context) {
  if (!context || context == &g_builtin) return;
  // psnet_close acts on the current context, so the doomed one is selected for the call.
  // Afterwards the previous selection returns, or the built-in one if the deleted context was
  // itself current.
  PsnetContext* old = psnet_context_select(context);
  psnet_close();
  psnet_context_select(old == context ? &g_builtin : old);
  delete context;
}

// The reliable layer has its own current context, switched separately with nw_context_select.
PsnetContext* psnet_context_select(PsnetContext* context) {
  PsnetContext* old = g;
  g = context ? context : &g_builtin;
  return old;
}

namespace {
// The built-in queues start empty.
struct BuiltinQueues {
  // Zeroed static memory would not do: lowest and highest both 0 read as one waiting datagram, and
  // sequence 0 marks a slot as used. Being defined after g_builtin in the same file, this object
  // is constructed after it.
  BuiltinQueues() {
    for (ChannelQueue& q : g_builtin.queues) queue_clear(q);
  }
} g_builtin_queues;
}  // namespace
