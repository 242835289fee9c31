#pragma once
// IPv4 datagram sockets over POSIX sockets: only what the game's network
// transport asks of a socket library. Addresses and ports are passed in host
// byte order; the layer turns them round for the wire. Results are counts,
// SOCK_WOULD_BLOCK or SOCK_ERROR, never raw errno values; sock_last_error
// gives the system's code for a debug line.
#include <cstddef>
#include <cstdint>

constexpr int SOCK_INVALID = -1;
// Results of a send or a receive besides a byte count.
constexpr int SOCK_ERROR = -1;
constexpr int SOCK_WOULD_BLOCK = -2;
// Results of sock_set_recv_buffer besides 0.
constexpr int SOCK_OPT_REFUSED = -1;
constexpr int SOCK_OPT_NO_SUCH_OPTION = -2;
constexpr int SOCK_OPT_INVALID = -3;

// A UDP socket, or SOCK_INVALID.
int sock_udp_open();
// Binds to any local address on the port (0 lets the system choose);
// false on failure.
bool sock_bind_any(int s, uint16_t port);
// The port the socket is bound to, 0 when it is not.
uint16_t sock_local_port(int s);
bool sock_set_broadcast(int s, bool on);
bool sock_set_nonblocking(int s);
// The receive buffer's size in bytes as the system reports it; -1 on failure.
int sock_get_recv_buffer(int s);
// 0 when accepted, else one of SOCK_OPT_*.
int sock_set_recv_buffer(int s, int bytes);
// Zero-wait readiness: 1 ready, 0 not, -1 when the poll fails.
int sock_poll_read(int s);
int sock_poll_write(int s);
// Bytes sent, SOCK_WOULD_BLOCK or SOCK_ERROR.
int sock_send_to(int s, const void* data, size_t length, uint32_t addr, uint16_t port);
// Bytes received (a datagram longer than max is cut to max), with the sender;
// SOCK_WOULD_BLOCK when nothing waits, SOCK_ERROR on failure.
int sock_recv_from(int s, void* buffer, size_t max, uint32_t* addr, uint16_t* port);
void sock_shutdown_send(int s);
void sock_close(int s);
// The system's code of the latest failure on this thread.
int sock_last_error();

// Dotted text to an address; false when the text is no IPv4 address.
bool sock_addr_from_string(const char* text, uint32_t* addr);
// The dotted text of an address into out (at least 16 bytes).
void sock_addr_to_string(uint32_t addr, char* out, size_t size);
// Looks a host name (or dotted address) up, blocking; false when unknown.
bool sock_lookup_host(const char* name, uint32_t* addr);
