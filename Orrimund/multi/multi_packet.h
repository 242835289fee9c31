#pragma once
// Game packets: records of u8 type, u16 payload length and the payload,
// gathered per player into a reliable and an unreliable send buffer of 512
// bytes and sent as whole records, never split. Received datagrams are walked
// record by record and each record goes to its type's handler, but only when
// it lies wholly inside its datagram, its length fits its type, and its
// sender is a listed player or the type accepts unknown senders. On the host
// a handler relays what one client says to the others.
#include <cstdint>

#include "Orrimund/multi/multi_players.h"
#include "quarn/network/psnet.h"

#define MULTI_NUM_PACKET_TYPES 59
#define MULTI_SEND_BUFFER_SIZE 512
#define MULTI_RECEIVE_BUFFER_SIZE 16384
#define MULTI_RECEIVE_DEPTH 3
#define MULTI_RECORD_HEAD 3

#define GM_QURY 0
#define ACTV_GM 1
#define JN_RQST 2
#define ACPT_JN 3
#define DENY_JN 4
#define GM_STAT 10
#define CT_STAT 11
#define OBJ_UPD 17
#define NEW_MON 57
#define SRV_REQ 58

// A handler gets the payload (after the record's head), its length and the
// sender.
using multi_packet_handler = void (*)(const uint8_t* payload, int length, const net_addr& from);

struct PacketTypeRow {
  uint32_t type;
  multi_packet_handler handler;
  uint32_t accept_unknown;  // 1: runs for a sender not in the player list
  uint32_t sent_count;      // records of this type built by its sender
  char abbreviation[8];
  uint8_t rate_tracked;
  uint8_t rate_shown;
  uint16_t min_length;  // shortest payload the handler can read
  int32_t exact_length;  // the only payload length, or -1
  uint32_t frame_count;  // records of this type handled this frame
};
extern PacketTypeRow Packet_types[MULTI_NUM_PACKET_TYPES];

// The modules that own a type install its handler at start-up.
void multi_set_packet_handler(int type, multi_packet_handler handler);

// Appends a record to the player's reliable (or unreliable) buffer, sending
// the buffer first when the record would not fit and at once with flush. A
// record longer than the buffer is refused with a debug line.
void multi_send_reliable(const uint8_t* record, int length, NetPlayer* player, bool flush);
void multi_send_unreliable(const uint8_t* record, int length, NetPlayer* player, bool flush);
// Sends what every send buffer holds. The network frame does it once a
// frame: a record appended without flush (a client's container close, the
// host's answer to one player) would otherwise wait until a later record to
// the same machine overflowed or flushed its buffer, which in a quiet game
// may never come.
void multi_flush_send_buffers();
// Host only: to every other player with a connection. With skip_pending a
// pending player is skipped this once and loses its pending flag.
void multi_send_reliable_to_all(const uint8_t* record, int length, bool skip_pending);
void multi_send_unreliable_to_all(const uint8_t* record, int length, bool flush);
// One record sent at once, to a machine that is not a player yet.
void multi_send_to_address(const uint8_t* record, int length, const net_addr& address);
// Host only: the record being handled, to every other player but its sender.
void multi_relay_reliable(const net_addr& sender);
void multi_relay_unreliable(const net_addr& sender);

// A seam for tests: every record handed to the two senders above (and so
// to the host's sends to all and its relays) goes to the tap instead, with
// the addressee's player id (the host's on a client).
using MultiSendTap = void (*)(int player, const uint8_t* record, int length, bool reliable);
void multi_packet_set_send_tap(MultiSendTap tap);

// Reads every waiting datagram and reliable packet and handles their records.
void multi_receive_packets();
void multi_process_packet(const uint8_t* data, int length, const net_addr& from, bool reliable);
// While a handler runs: true when its record came through the reliable layer,
// in the order it was sent; false for a datagram, which may arrive late.
bool multi_packet_reliable();

// Clears the send buffers, the per-type counts and the traffic figures.
void multi_packet_reset();
// Host: empties the two send buffers of a player id that leaves the game,
// so that nothing queued for him goes to the next player given his id.
void multi_forget_send_buffers(uint32_t player_id);
void multi_reset_rates();
// The averages of the last ten seconds: records sent, bytes sent and bytes
// received per second (the HUD's figures).
void multi_rate_averages(int* records_sent, int* bytes_sent, int* bytes_received);
// Clears each type's per-frame count (the game-state driver, once a frame).
void multi_clear_frame_counts();

// The traffic-rate display: takes a name, a byte count and whether the type
// is shown, and answers whether it took the report. None is installed, so
// every tracked record is refused (a debug line says so).
using multi_rate_hook = bool (*)(const char* name, int bytes, bool shown);
void multi_set_rate_hook(multi_rate_hook hook);
