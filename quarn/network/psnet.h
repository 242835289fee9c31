#pragma once
// The UDP transport: one IPv4 datagram socket shared by every network user
// of the game. Byte 0 of each datagram names the channel (0 game packets,
// 1 reliable layer, 3 game tracker); psnet_dispatch_incoming drains the
// socket into one queue per channel, and each user reads only its own
// channel. There is no thread: a reader drains the socket before it reads.
#include <cstdint>

#define PSNET_NUM_CHANNELS 5
#define PSNET_QUEUE_SLOTS 96
// Bytes read from the socket per datagram: the channel byte and the payload.
#define PSNET_MAX_DATAGRAM 680
#define PSNET_MAX_PAYLOAD (PSNET_MAX_DATAGRAM - 1)
#define PSNET_FALLBACK_PORT 4200
#define PSNET_DEFAULT_PORT 10234

#define PSNET_CHANNEL_GAME 0
#define PSNET_CHANNEL_RELIABLE 1
#define PSNET_CHANNEL_TRACKER 3

// A peer: IPv4 address and UDP port, both in host byte order.
struct net_addr {
  uint32_t addr = 0;
  uint16_t port = 0;
};

// 0 when the two addresses are equal (and, with compare_port, their ports),
// else -1.
int psnet_same_address(const net_addr& a, const net_addr& b, bool compare_port);
// "IP: %s %d" with the dotted address and the port.
void psnet_addr_to_string(char* text, int size, const net_addr& address);

// Creates and binds the socket on port when 1023 < port < 65535, else on
// 4200, and clears the reliable sockets. On failure the transport stays
// unstarted (a debug line says why).
void psnet_init(uint16_t port);
void psnet_close();
bool psnet_started();
// The port the socket is bound to; 0 when unstarted.
uint16_t psnet_local_port();
// Empties the five queues.
void psnet_reset_queues();

// Sends the channel byte and length bytes of data. Bytes sent, -2 when the
// socket would block, -1 on any other error (a payload over 679 bytes too).
int32_t psnet_channel_send(const void* data, int length, int flags, const net_addr& address, int channel);
// The unreliable game send on channel 0: 1 when sent, 0 otherwise.
int psnet_send(const net_addr& address, const void* data, int length);
// psnet_send to the broadcast address on the port.
int psnet_broadcast(uint16_t port, const void* data, int length);
// The address the LAN broadcasts go to; 255.255.255.255 unless set.
void psnet_set_broadcast_address(uint32_t addr);

// Drains the socket into the channel queues; a full queue drops what comes
// for it, but for the reliable channel's, where the drain stops and the rest
// waits in the socket for its reader.
void psnet_dispatch_incoming();
bool psnet_channel_has_data(int channel);
// Copies the oldest queued payload of the channel (at most max_length bytes)
// and its sender; its length, or -1 when there is none. A payload longer than
// max_length is dropped, never cut, and the next one is taken.
int32_t psnet_channel_read(void* buffer, int max_length, int flags, net_addr* from, int channel);
// The oldest channel-0 payload (at most max_length bytes); its length, or 0.
int psnet_read(void* buffer, int max_length, net_addr* from);
// Discards everything queued.
void psnet_flush();
// The address of a dial-up connection; there are none, so always 0.
uint32_t psnet_get_ras_address();

// Several transports in one process (tests, the bench): each context holds a
// socket and its queues. select makes one current and returns the one before;
// the program itself never leaves the built-in context.
struct PsnetContext;
PsnetContext* psnet_context_new();
void psnet_context_delete(PsnetContext* context);
PsnetContext* psnet_context_select(PsnetContext* context);
