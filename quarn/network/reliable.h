#pragma once
// The reliable layer: connections with acknowledged, resent, in-order packets
// over channel 1 of the UDP transport. Every public operation first runs the
// service pass (nw_WorkReliable), which drains the socket and looks after
// every connection; there is no thread. Time is read through timer_get, so a
// test's fake time source drives the resend, heartbeat and time-out rules.
#include <cstdint>

#include "quarn/network/psnet.h"

#define NW_MAX_SOCKETS 10
#define NW_MAX_SLOTS 150
#define NW_MAX_DATA 600
#define NW_HEADER_SIZE 10
// Sequence numbers this far ahead of (or behind) the expected one are
// neither stored nor acknowledged.
#define NW_WINDOW 149

// Packet types.
#define NW_ACK 0
#define NW_DATA 1
#define NW_DATA2 2
#define NW_CONNECT 3
#define NW_CLOSE 4
#define NW_HEARTBEAT 5
#define NW_CONFIRM 6

#define NW_CONNECT_MAGIC 0x0142
#define NW_CONFIRM_MAGIC 0xFEBD

// Socket status.
#define NW_STATUS_FREE 0
#define NW_STATUS_CONNECTED 1
#define NW_STATUS_BROKEN 2
#define NW_STATUS_CONFIRMED 4
#define NW_STATUS_CONNECTING 5

#define NW_HEARTBEAT_MS 10000
#define NW_TIMEOUT_MS 100000
#define NW_CONFIRM_RESEND_MS 750
#define NW_CONNECT_RESEND_MS 2000
// Resends wait for the measured round trip plus four times its deviation
// (at least NW_RTO_MARGIN_MS more), kept between the bounds: the lower one,
// so that a round trip shorter than the clock's millisecond does not resend
// at every pass. Before the first acknowledgement they wait
// NW_RTO_INITIAL_MS.
// After NW_RESENDS_BEFORE_BACKOFF resends of one packet each further one
// doubles its wait, NW_RESEND_BACKOFF_STEPS times at most and never beyond
// NW_RTO_MAX_MS. A packet overtaken by NW_FAST_RESEND_ACKS acknowledged
// packets sent after it goes again at once. Acknowledgements leave in the
// service pass that reads the packet.
#define NW_RTO_INITIAL_MS 250
#define NW_RTO_MIN_MS 5
#define NW_RTO_MARGIN_MS 1
#define NW_RTO_MAX_MS 3000
#define NW_RESENDS_BEFORE_BACKOFF 3
#define NW_RESEND_BACKOFF_STEPS 3
#define NW_FAST_RESEND_ACKS 3
#define NW_RTT_SAMPLE_MAX_MS 30000

// How long a connected peer may stay silent before its socket is broken:
// NW_TIMEOUT_MS unless a test shortens it (0 puts the standard back). It
// holds for every reliable layer of the process.
void nw_set_timeout_ms(uint32_t ms);
uint32_t nw_timeout_ms();
// How long a connected socket with nothing else to send waits before a
// heartbeat: NW_HEARTBEAT_MS, or a fifth of a shorter time-out.
uint32_t nw_heartbeat_ms();
// One line on a connection as it stands (for the log of a link given up):
// what was heard from the peer last and when, what went to it last, what
// waits for its acknowledgement and the sequence number expected next.
// Its length; 0 (and "") for a bad id or a free socket.
int nw_describe(int socket_id, char* out, int size);

void nw_InitReliable();
void nw_WorkReliable();
// Client side: connects to the server, blocking; socket_id gets the socket or
// stays -1. The caller reads the status afterwards.
void nw_ConnectToServer(int* socket_id, const net_addr& server);
// Host side: the id of a connection whose client has confirmed (now status
// 1) and its address; -1 when none waits.
int nw_AcceptConnection(net_addr* address);
// Bytes sent, 0 when refused (not started, bad id, not connected, 150
// packets unacknowledged, over 600 bytes), -1 when the send failed (the
// packet stays queued and is resent). A packet NW_WINDOW or more past the
// oldest unacknowledged one, which the peer would refuse, is queued and
// sent once the window reaches it; it counts as sent (the datagram's size).
int nw_NewSendReliable(int socket_id, const void* data, int length);
// The next packet in sequence into buffer (600 bytes); its length, 0 when
// none is due, -1 for a bad id.
int nw_NewReceiveReliable(int socket_id, void* buffer);
void nw_NewCloseSocket(int* socket_id);
int net_get_reliable_socket_status(int socket_id);
int net_get_reliable_socket_ping(int socket_id);
void nw_SendAck(const net_addr& address, uint32_t sequence, uint32_t time);
void nw_SendConfirm(const net_addr& address);

// The host's gate for CONNECT requests: a connection is set up only when the
// filter answers true. No filter accepts every request.
using nw_connect_filter = bool (*)(const net_addr& from);
void nw_set_connect_filter(nw_connect_filter filter);
// Drops every connection to that address and port at once, without a word
// to it: the machine there left and is about to connect anew.
void nw_close_address(const net_addr& address);

// Handles one channel-1 payload from a sender as the service pass does
// (the fuzz target's way in, with no socket behind it).
void nw_handle_datagram(const uint8_t* data, int length, const net_addr& from);

// Counts for tests and the bench: unacknowledged packets, and packets
// received but not yet handed to the caller.
int nw_unacked_count(int socket_id);
int nw_undelivered_count(int socket_id);
// How many more packets would go out at once rather than wait for the
// window (the span from the oldest unacknowledged one).
int nw_window_room(int socket_id);
// The resend interval a connected socket uses now for a packet's first
// resend, in ms.
int nw_resend_interval(int socket_id);

// Several reliable layers in one process (tests, the bench), paired with the
// transport contexts of psnet.h; the program uses the built-in one.
struct NwContext;
NwContext* nw_context_new();
void nw_context_delete(NwContext* context);
NwContext* nw_context_select(NwContext* context);
