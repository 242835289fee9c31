/*
 * Queues outgoing game records and hands each accepted incoming one to the handler in its type's
 * Packet_types row. The two per-player senders go through append into a buffer, and send_buffer
 * empties it to the reliable layer or to psnet. In the other direction multi_receive_packets reads
 * into the buffer of its nesting level and multi_process_packet splits what it read. During that
 * walk the g_current variables describe the record in hand, which the relays pass on. Handlers
 * have to be installed first, since a record whose row has none is skipped.
 */
#include "Orrimund/multi/multi_packet.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "Engine/gameflags.h"
#include "quarn/network/net_bytes.h"
#include "quarn/network/net_debug.h"
#include "quarn/network/reliable.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"
#include "quarn/os/hook_tables.h"

// Sizes are those the handlers of each type read; a type whose handler
// comes later takes any length until it does.
PacketTypeRow Packet_types[MULTI_NUM_PACKET_TYPES] = {
    {0, nullptr, 1, 0, "GM_QURY", 0, 0, 0, 0, 0},
    {1, nullptr, 1, 0, "ACTV_GM", 0, 0, 27, -1, 0},
    {2, nullptr, 1, 0, "JN_RQST", 0, 0, 26, -1, 0},
    {3, nullptr, 1, 0, "ACPT_JN", 0, 0, 12, 12, 0},
    {4, nullptr, 1, 0, "DENY_JN", 0, 0, 4, 4, 0},
    {5, nullptr, 1, 0, "NET_INF", 0, 0, 0, -1, 0},
    {6, nullptr, 0, 0, "NEW_INF", 0, 0, 0, -1, 0},
    {7, nullptr, 0, 0, "PLY_DAT", 0, 0, 0, -1, 0},
    {8, nullptr, 0, 0, "GM_OVER", 0, 0, 0, -1, 0},
    {9, nullptr, 0, 0, "LV_GAME", 0, 0, 0, -1, 0},
    {10, nullptr, 0, 0, "GM_STAT", 0, 0, 8, -1, 0},
    {11, nullptr, 0, 0, "CT_STAT", 0, 0, 8, 8, 0},
    {12, nullptr, 1, 0, "CHAT_LN", 0, 0, 0, -1, 0},
    {13, nullptr, 0, 0, "OBJ_HND", 0, 0, 1, -1, 0},
    {14, nullptr, 0, 0, "NEW_LEP", 0, 0, 45, 45, 0},
    {15, nullptr, 0, 0, "DEL_LEP", 0, 0, 4, 4, 0},
    {16, nullptr, 0, 0, "NEW_PTH", 0, 0, 10, -1, 0},
    {17, nullptr, 0, 0, "OBJ_UPD", 0, 0, 18, 18, 0},
    {18, nullptr, 0, 0, "ADJ_HPS", 0, 0, 16, 16, 0},
    {19, nullptr, 0, 0, "ADJ_APS", 0, 0, 8, 8, 0},
    {20, nullptr, 0, 0, "ADJ_EXP", 0, 0, 8, 8, 0},
    {21, nullptr, 0, 0, "ADJ_SKL", 0, 0, 40, 40, 0},
    {22, nullptr, 0, 0, "SET_STS", 0, 0, 24, 24, 0},
    {23, nullptr, 0, 0, "CLR_STA", 0, 0, 9, 9, 0},
    {24, nullptr, 0, 0, "DISABLD", 0, 0, 5, -1, 0},
    {25, nullptr, 0, 0, "SWI_PTH", 1, 1, 5, 5, 0},
    {26, nullptr, 0, 0, "SWI_ATK", 1, 1, 8, 8, 0},
    {27, nullptr, 0, 0, "SWI2DIR", 1, 1, 10, 10, 0},
    {28, nullptr, 0, 0, "SWI!DIR", 1, 1, 20, 20, 0},
    {29, nullptr, 0, 0, "SWI_BSS", 1, 1, 12, 12, 0},
    {30, nullptr, 0, 0, "COM_SEQ", 0, 0, 11, -1, 0},
    {31, nullptr, 0, 0, "ITM_DRP", 0, 0, 18, -1, 0},
    {32, nullptr, 0, 0, "ITM_GET", 0, 0, 8, 8, 0},
    {33, nullptr, 0, 0, "CNT_OPN", 0, 0, 8, 8, 0},
    {34, nullptr, 0, 0, "CNT_CLS", 0, 0, 12, -1, 0},
    {35, nullptr, 0, 0, "CNT_PCK", 0, 0, 12, 12, 0},
    {36, nullptr, 0, 0, "DOOR_TG", 0, 0, 0, -1, 0},
    {37, nullptr, 0, 0, "DOR_PCK", 0, 0, 0, -1, 0},
    {38, nullptr, 0, 0, "IT_RQST", 0, 0, 0, -1, 0},
    {39, nullptr, 0, 0, "IT_DENY", 0, 0, 0, -1, 0},
    {40, nullptr, 0, 0, "IT_ACPT", 0, 0, 0, -1, 0},
    {41, nullptr, 0, 0, "IT_ADDI", 0, 0, 0, -1, 0},
    {42, nullptr, 0, 0, "IT_RMVI", 0, 0, 0, -1, 0},
    {43, nullptr, 0, 0, "IT_OKAY", 0, 0, 0, -1, 0},
    {44, nullptr, 0, 0, "IT_CNCL", 0, 0, 0, -1, 0},
    {45, nullptr, 0, 0, "IT_QURY", 0, 0, 0, -1, 0},
    {46, nullptr, 0, 0, "IT_STAT", 0, 0, 0, -1, 0},
    {47, nullptr, 0, 0, "INV_EQP", 0, 0, 0, -1, 0},
    {48, nullptr, 0, 0, "CST_ANM", 0, 0, 9, 9, 0},
    {49, nullptr, 0, 0, "RLS_SPL", 0, 0, 36, -1, 0},
    {50, nullptr, 0, 0, "SMN_RQS", 0, 0, 4, 4, 0},
    {51, nullptr, 0, 0, "SMN_DNY", 0, 0, 0, 0, 0},
    {52, nullptr, 0, 0, "SMN_ALD", 0, 0, 4, 4, 0},
    {53, nullptr, 0, 0, "SMN_HND", 0, 0, 4, 4, 0},
    {54, nullptr, 0, 0, "KICK_PL", 0, 0, 0, -1, 0},
    {55, nullptr, 0, 0, "L_CMPLT", 0, 0, 0, -1, 0},
    {56, nullptr, 0, 0, "D_CMPLT", 0, 0, 0, -1, 0},
    {57, nullptr, 0, 0, "NEW_MON", 0, 0, 0, 0, 0},
    {58, nullptr, 0, 0, "SRV_REQ", 0, 0, 4, -1, 0},
};

namespace {
// Bytes below used are whole records waiting to go; those above it are stale. Setting used to 0 is
// therefore enough to empty the buffer.
struct PlayerSendBuffer {
  uint32_t used = 0;
  uint8_t data[MULTI_SEND_BUFFER_SIZE];
};

// On the host both arrays are indexed by the addressee's player id. A client talks to the host
// alone: its reliable records use slot 0, its unreliable ones the slot of Multi_host_id.
PlayerSendBuffer g_reliable[MAX_NET_PLAYERS];
PlayerSendBuffer g_unreliable[MAX_NET_PLAYERS];
// One buffer per nesting level, because handlers get pointers into it and a nested receive must
// not write over the outer one's packet.
uint8_t g_receive[MULTI_RECEIVE_DEPTH][MULTI_RECEIVE_BUFFER_SIZE];
int g_depth = 0;

// The record being handled, for the relays, and whether it came in order.
const uint8_t* g_current = nullptr;
// Counts the three-byte head too, so a relay sends the record on exactly as it came.
int g_current_length = 0;
bool g_current_reliable = false;

multi_rate_hook g_rate_hook = nullptr;
HOOK_SINGLE(g_rate_hook);

// Traffic: this second's counts, rings of ten seconds, their averages.
int g_records_sent = 0, g_bytes_sent = 0, g_bytes_received = 0;
// Rows: 0 records sent, 1 bytes sent, 2 bytes received. g_average keeps the same order.
int g_ring[3][10] = {};
int g_ring_index = 0;
int g_average[3] = {};
float g_rate_time = 0;

// The display's name is the prefix and the abbreviation, as in "OUT R SWI_PTH". The type indexes
// the table unchecked here, so callers test its range first.
void report_rate(const char* prefix, int type, int bytes) {
  const PacketTypeRow& row = Packet_types[type];
  if (!row.rate_tracked) return;
  char name[32];
  std::snprintf(name, sizeof name, "%s%s", prefix, row.abbreviation);
  if (!g_rate_hook || !g_rate_hook(name, bytes, row.rate_shown != 0))
    net_debug("Unable to add net rate info for type; %s\n", name);
}

// The reliable path uses socket_id alone and the other path uses the address alone, which is why
// unreliable callers pass -1 as the socket.
void send_buffer(PlayerSendBuffer& b, bool reliable, int socket_id, const net_addr& to) {
  if (b.used == 0) return;
  if (reliable) nw_NewSendReliable(socket_id, b.data, static_cast<int>(b.used));
  else psnet_send(to, b.data, static_cast<int>(b.used));
  g_bytes_sent += static_cast<int>(b.used);
  b.used = 0;
}

// With 500 bytes waiting, a 12-byte record still fits (512), but one of 20 would make 520: the 500
// are sent first and the new record starts the emptied buffer, leaving used at 20.
void append(PlayerSendBuffer& b, bool reliable, int socket_id, const net_addr& to, const uint8_t* record, int length,
            bool flush) {
  // This limit keeps the copy below in bounds: once the buffer has been emptied, a record of up to
  // 512 bytes must fit.
  if (length > MULTI_SEND_BUFFER_SIZE || length < 0) {
    net_debug("Refused a record of %d bytes: a send buffer holds %d\n", length, MULTI_SEND_BUFFER_SIZE);
    return;
  }
  // The length is tested first because an empty record has no type byte to read.
  if (length > 0 && record[0] < MULTI_NUM_PACKET_TYPES) report_rate(reliable ? "OUT R " : "OUT U ", record[0], length);
  // Records are counted when queued but bytes when sent, so the two figures for one record may
  // fall in different seconds.
  g_records_sent++;
  if (b.used + static_cast<uint32_t>(length) > MULTI_SEND_BUFFER_SIZE) send_buffer(b, reliable, socket_id, to);
  if (length > 0) {
    std::memcpy(b.data + b.used, record, static_cast<size_t>(length));
    b.used += static_cast<uint32_t>(length);
  }
  // An empty record with flush adds nothing but still pushes out what was queued before.
  if (flush && b.used >= 1) send_buffer(b, reliable, socket_id, to);
}

// A host id of -1 cast to unsigned becomes 4294967295 and fails this test as well.
bool valid_id(uint32_t id) { return id < MAX_NET_PLAYERS; }

void relay(const net_addr& sender, bool reliable) {
  if (!multi_local_is_host() || !g_current) return;
  for (int i = 0; i < multi_list_count(); i++) {
    NetPlayer* p = multi_list_at(i);
    if (p == Net_player || p->reliable_socket < 0) continue;
    // psnet_same_address answers 0 for a match, so this skips the client the record came from.
    if (psnet_same_address(p->addr, sender, true) == 0) continue;
    if (reliable) multi_send_reliable(g_current, g_current_length, p, true);
    else multi_send_unreliable(g_current, g_current_length, p, true);
  }
}

// Runs from the outermost receive and closes a ring cell at the first call where a full second has
// built up.
void update_rates() {
  g_rate_time += FrameTimer;
  if (g_rate_time < 1.0f) return;
  g_ring[0][g_ring_index] = g_records_sent;
  g_ring[1][g_ring_index] = g_bytes_sent;
  g_ring[2][g_ring_index] = g_bytes_received;
  g_ring_index = (g_ring_index + 1) % 10;
  for (int k = 0; k < 3; k++) {
    int sum = 0;
    for (int v : g_ring[k]) sum += v;
    // The divisor stays ten while the ring is still filling: after one second of 300 bytes the
    // average reads 30, and it reaches 300 after ten such seconds.
    g_average[k] = sum / 10;
  }
  g_records_sent = g_bytes_sent = g_bytes_received = 0;
  g_rate_time = 0;
}
}  // namespace

// A later call replaces the handler, and null makes the walk skip that type. A type outside the
// table is ignored.
void multi_set_packet_handler(int type, multi_packet_handler handler) {
  if (type >= 0 && type < MULTI_NUM_PACKET_TYPES) Packet_types[type].handler = handler;
}

namespace {
MultiSendTap g_send_tap = nullptr;
HOOK_SINGLE(g_send_tap);
// The tap's addressee: the host from a client, else the player.
bool tapped(const uint8_t* record, int length, const NetPlayer* player, bool reliable) {
  if (!g_send_tap) return false;
  if (!multi_local_is_host()) g_send_tap(Multi_host_id, record, length, reliable);
  else if (player) g_send_tap(static_cast<int>(player->player_id), record, length, reliable);
  // True even when the host named no player and the tap heard nothing: with a tap installed, no
  // record goes on to the buffers.
  return true;
}
}  // namespace

void multi_packet_set_send_tap(MultiSendTap tap) { g_send_tap = tap; }

// On a client the player argument is ignored and may be null, as everything goes to the host over
// the connection in the client's own record. On the host a null player or an id outside the list's
// range drops the record.
void multi_send_reliable(const uint8_t* record, int length, NetPlayer* player, bool flush) {
  if (!Net_player) return;
  if (tapped(record, length, player, true)) return;
  if (!multi_local_is_host()) {
    append(g_reliable[0], true, Net_player->reliable_socket, Multi_host_addr, record, length, flush);
    return;
  }
  if (!player || !valid_id(player->player_id)) return;
  append(g_reliable[player->player_id], true, player->reliable_socket, player->addr, record, length, flush);
}

void multi_send_unreliable(const uint8_t* record, int length, NetPlayer* player, bool flush) {
  if (!Net_player) return;
  if (tapped(record, length, player, false)) return;
  if (!multi_local_is_host()) {
    // Multi_host_id is -1 until it is set, and it indexes the buffers here.
    if (Multi_host_id < 0 || Multi_host_id >= MAX_NET_PLAYERS) return;
    append(g_unreliable[Multi_host_id], false, -1, Multi_host_addr, record, length, flush);
    return;
  }
  if (!player || !valid_id(player->player_id)) return;
  append(g_unreliable[player->player_id], false, -1, player->addr, record, length, flush);
}

void multi_flush_send_buffers() {
  if (!Net_player) return;
  if (!multi_local_is_host()) {
    // Without a connection the reliable bytes stay queued.
    if (Net_player->reliable_socket >= 0)
      send_buffer(g_reliable[0], true, Net_player->reliable_socket, Multi_host_addr);
    if (valid_id(static_cast<uint32_t>(Multi_host_id)))
      send_buffer(g_unreliable[Multi_host_id], false, -1, Multi_host_addr);
    return;
  }
  for (int i = 0; i < multi_list_count(); i++) {
    NetPlayer* p = multi_list_at(i);
    // The host's own record stands for this machine, so it has nothing to send there.
    if (p == Net_player || !valid_id(p->player_id)) continue;
    if (p->reliable_socket >= 0) send_buffer(g_reliable[p->player_id], true, p->reliable_socket, p->addr);
    send_buffer(g_unreliable[p->player_id], false, -1, p->addr);
  }
}

void multi_send_reliable_to_all(const uint8_t* record, int length, bool skip_pending) {
  if (!multi_local_is_host()) return;
  for (int i = 0; i < multi_list_count(); i++) {
    NetPlayer* p = multi_list_at(i);
    // Tested before the pending flag, so a pending player without a connection keeps the flag.
    if (p == Net_player || p->reliable_socket < 0) continue;
    if (skip_pending && (p->flags & NETPLAYER_FLAG_PENDING)) {
      // multi_send_new_inf sets this flag on the joiner so that he is not told of himself.
      // Clearing it here lets the next send to all reach him.
      p->flags &= ~NETPLAYER_FLAG_PENDING;
      continue;
    }
    multi_send_reliable(record, length, p, true);
  }
}

void multi_send_unreliable_to_all(const uint8_t* record, int length, bool flush) {
  if (!multi_local_is_host()) return;
  for (int i = 0; i < multi_list_count(); i++) {
    NetPlayer* p = multi_list_at(i);
    // The reliable socket serves as the sign of a connected player, though the record itself goes
    // as a datagram.
    if (p == Net_player || p->reliable_socket < 0) continue;
    multi_send_unreliable(record, length, p, flush);
  }
}

// Goes round the buffers, the tap and the record count; the bytes count only when psnet_send
// reports success.
void multi_send_to_address(const uint8_t* record, int length, const net_addr& address) {
  if (psnet_send(address, record, length)) g_bytes_sent += length;
}

void multi_relay_reliable(const net_addr& sender) { relay(sender, true); }
void multi_relay_unreliable(const net_addr& sender) { relay(sender, false); }

// Example: an 8-byte CT_STAT payload makes an 11-byte record and a 5-byte SWI_PTH one of 8. In a
// 19-byte datagram pos goes 0, 11, 19 and the walk ends.
void multi_process_packet(const uint8_t* data, int length, const net_addr& from, bool reliable) {
  NetPlayer* sender = multi_find_player_by_address(from, true);
  int pos = 0;
  while (pos < length) {
    if (length - pos < MULTI_RECORD_HEAD) {
      net_debug("multi_process_packet: record head cut short at %d of %d\n", pos, length);
      break;
    }
    int type = data[pos];
    // The payload's length alone, without the head.
    int n = net_get16(data + pos + 1);
    // Past this test the type is a valid index into Packet_types; an unknown one drops the rest of
    // the datagram too.
    if (type >= MULTI_NUM_PACKET_TYPES) {
      net_debug("multi_process_packet: Invalid packet type: %d\n", type);
      break;
    }
    // A record that runs past its datagram ends the walk: its bytes belong
    // to nothing that was sent.
    if (n > length - pos - MULTI_RECORD_HEAD) {
      net_debug("multi_process_packet: packet type %d of %d bytes runs past the datagram\n", type, n);
      break;
    }
    // Set before the handler runs, because relays and multi_packet_reliable take no record of
    // their own and read it from here.
    g_current = data + pos;
    g_current_length = n + MULTI_RECORD_HEAD;
    g_current_reliable = reliable;
    net_debug("Processing packet type: %d\n", type);
    // Reported ahead of the size check, so records refused below are included.
    report_rate(reliable ? "INC R " : "INC U ", type, n + MULTI_RECORD_HEAD);
    PacketTypeRow& row = Packet_types[type];
    // An exact length of -1 leaves only the minimum: ACTV_GM takes 27 bytes or more, while DENY_JN
    // takes 4 and nothing else.
    bool fits = n >= row.min_length && (row.exact_length < 0 || n == row.exact_length);
    // Only this record is skipped: its length is still good for finding the next one, so the walk
    // goes on.
    if (!fits) {
      net_debug("multi_process_packet: packet type %d of %d bytes does not fit its type\n", type, n);
    } else if (row.handler && (sender || row.accept_unknown == 1)) {
      row.frame_count++;
      // The payload points into the caller's buffer, which the next read at that level overwrites,
      // so a handler copies whatever it wants to keep.
      row.handler(data + pos + MULTI_RECORD_HEAD, n, from);
      // The handler may have removed the sender.
      sender = multi_find_player_by_address(from, true);
    }
    // Advances by at least three bytes, even for an empty payload, so the loop must end.
    pos += n + MULTI_RECORD_HEAD;
  }
  // A nested walk clears these as well, so a handler that relays does it before receiving again.
  g_current = nullptr;
  g_current_length = 0;
  g_current_reliable = false;
}

bool multi_packet_reliable() { return g_current != nullptr && g_current_reliable; }

// Datagrams are drained first, then the reliable connections: each client's on the host, its own
// single one on a client.
void multi_receive_packets() {
  // A handler may run the receive again; a fourth level would overwrite a
  // datagram still being walked, so it is refused.
  if (g_depth >= MULTI_RECEIVE_DEPTH) {
    net_debug("multi_receive_packets: nested too deep\n");
    return;
  }
  uint8_t* buffer = g_receive[g_depth];
  g_depth++;
  // Nested receives are left out, or they would add the same frame's time again.
  if (g_depth == 1) update_rates();
  net_addr from;
  for (;;) {
    int32_t n = psnet_channel_read(buffer, PSNET_MAX_PAYLOAD, 0, &from, PSNET_CHANNEL_GAME);
    if (n < 0) break;
    g_bytes_received += n;
    multi_process_packet(buffer, n, from, false);
  }
  // Net_player is tested only now because a handler run above may have ended the game.
  if (Net_player && multi_local_is_host()) {
    for (int i = 0; i < multi_list_count(); i++) {
      NetPlayer* p = multi_list_at(i);
      if (p == Net_player) continue;
      // Kept as a number because the record p points to may be cleared by a handler.
      uint32_t id = p->player_id;
      // Bounded by the receive slots: a handler may close the connection,
      // so the player is looked up again after each packet.
      for (int k = 0; k < NW_MAX_SLOTS; k++) {
        p = multi_find_player_by_id(static_cast<int>(id));
        if (!p || p->reliable_socket < 0) break;
        int len = nw_NewReceiveReliable(p->reliable_socket, buffer);
        if (len <= 0) break;
        g_bytes_received += len;
        // A copy, since the walk looks the sender up again by this address after each handler, and
        // multi_remove_player would wipe the one inside the record.
        net_addr addr = p->addr;
        multi_process_packet(buffer, len, addr, true);
      }
    }
  } else if (Net_player && Net_player->reliable_socket >= 0) {
    // Connection and player are tested on each pass: a GM_OVER, for one, closes the connection and
    // may end the game.
    for (int k = 0; k < NW_MAX_SLOTS && Net_player && Net_player->reliable_socket >= 0; k++) {
      int len = nw_NewReceiveReliable(Net_player->reliable_socket, buffer);
      if (len <= 0) break;
      g_bytes_received += len;
      multi_process_packet(buffer, len, Multi_host_addr, true);
    }
  }
  // A return added between the increment and here would have to lower the depth too, or its buffer
  // level would be lost.
  g_depth--;
}

// Queued bytes are dropped unsent. Installed handlers and the rate_shown switches stay as they
// are.
void multi_packet_reset() {
  for (PlayerSendBuffer& b : g_reliable) b.used = 0;
  for (PlayerSendBuffer& b : g_unreliable) b.used = 0;
  for (PacketTypeRow& row : Packet_types) {
    row.sent_count = 0;
    row.frame_count = 0;
  }
  multi_reset_rates();
}

void multi_forget_send_buffers(uint32_t player_id) {
  if (!valid_id(player_id)) return;
  g_reliable[player_id].used = 0;
  g_unreliable[player_id].used = 0;
}

void multi_reset_rates() {
  g_records_sent = g_bytes_sent = g_bytes_received = 0;
  std::memset(g_ring, 0, sizeof g_ring);
  g_ring_index = 0;
  std::memset(g_average, 0, sizeof g_average);
  g_rate_time = 0;
}

// Any pointer may be null. The figures change only when update_rates closes a second.
void multi_rate_averages(int* records_sent, int* bytes_sent, int* bytes_received) {
  if (records_sent) *records_sent = g_average[0];
  if (bytes_sent) *bytes_sent = g_average[1];
  if (bytes_received) *bytes_received = g_average[2];
}

void multi_clear_frame_counts() {
  for (PacketTypeRow& row : Packet_types) row.frame_count = 0;
}

void multi_set_rate_hook(multi_rate_hook hook) { g_rate_hook = hook; }

namespace {
// The console flags choose the job: run switches one type's display, status lists the types
// switched on, help prints the usage.
void disp_rate() {
  if (!game_is_networked()) {
    console_output("This function cannot be used in single player mode.");
    return;
  }
  auto usage = [] {
    console_output("Usage: disp_rate <packet>, where <packet> is the abbreviation of the appropriate packet.\n");
    console_output("Allowable packet abbreviations:\n");
    for (const PacketTypeRow& row : Packet_types)
      if (row.rate_tracked) console_printf("%s\n", row.abbreviation);
  };
  if (Console_run) {
    console_get_arg(ARG_STRING | ARG_NONE);
    if (Console_arg.type & ARG_NONE) {
      usage();
      return;
    }
    for (PacketTypeRow& row : Packet_types) {
      // Letter case is ignored, so "swi_pth" finds SWI_PTH.
      if (strcasecmp(row.abbreviation, Console_arg.original) != 0) continue;
      row.rate_shown = !row.rate_shown;
      // These are the four prefixes report_rate is called with. Zero bytes carry the new on or off
      // state to the display without adding traffic.
      for (const char* prefix : {"OUT U ", "OUT R ", "INC U ", "INC R "}) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%s", prefix, row.abbreviation);
        if (g_rate_hook) g_rate_hook(name, 0, row.rate_shown != 0);
      }
      console_printf(row.rate_shown ? "Net rate info for %s is now ON." : "Net rate info for %s is now OFF.",
                     row.abbreviation);
      return;
    }
    console_output("Invalid packet abbreviation\n\n");
    usage();
    return;
  }
  if (Console_status) {
    console_output("Net rate info for the following packets are being displayed:\n");
    for (const PacketTypeRow& row : Packet_types)
      if (row.rate_shown) console_printf("%s\n", row.abbreviation);
  }
  if (Console_help) usage();
}

ConsoleCommand cc_disp_rate("disp_rate", "Toggle whether net rate info for a packet is displayed", disp_rate);
}  // namespace
