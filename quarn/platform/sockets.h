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

// ---- TCP streams (the lobby's chat client and the download clients) ----

// A TCP socket, or SOCK_INVALID.
int sock_tcp_open();
// Listens with the given backlog; false on failure.
bool sock_listen(int s, int backlog);
// Takes one waiting connection: the new socket with the peer's address and
// port, SOCK_WOULD_BLOCK when none waits (non-blocking listener) or
// SOCK_ERROR.
int sock_accept(int s, uint32_t* addr, uint16_t* port);
// Results of sock_connect.
constexpr int SOCK_CONNECTED = 0;
constexpr int SOCK_IN_PROGRESS = 1;
// Starts a connection: SOCK_CONNECTED, SOCK_IN_PROGRESS on a non-blocking
// socket still connecting, or SOCK_ERROR (refused, unreachable...).
int sock_connect(int s, uint32_t addr, uint16_t port);
// Results of sock_poll_connect.
constexpr int SOCK_CONNECT_PENDING = 0;
constexpr int SOCK_CONNECT_DONE = 1;
constexpr int SOCK_CONNECT_FAILED = -1;
// Zero-wait look at a connection started by sock_connect. A connection that
// failed shows as writable with an error pending; it is reported as failed,
// never as done.
int sock_poll_connect(int s);
// Waits up to timeout_ms for the socket to be readable (or closed): 1
// ready, 0 not yet, -1 when the poll fails.
int sock_wait_read(int s, int timeout_ms);
// The local address and port of a bound or connected socket; false when
// it has none.
bool sock_local_addr(int s, uint32_t* addr, uint16_t* port);
// The peer's address of a connected socket; false when it has none.
bool sock_peer_addr(int s, uint32_t* addr, uint16_t* port);
// Bytes sent (a stream may take fewer than given), SOCK_WOULD_BLOCK or
// SOCK_ERROR.
int sock_send(int s, const void* data, size_t length);
// Bytes received, 0 when the peer closed, SOCK_WOULD_BLOCK or SOCK_ERROR.
int sock_recv(int s, void* buffer, size_t max);
// Ends the connection in both directions (the socket stays to be closed).
void sock_shutdown_both(int s);

// Dotted text to an address; false when the text is no IPv4 address.
bool sock_addr_from_string(const char* text, uint32_t* addr);
// The dotted text of an address into out (at least 16 bytes).
void sock_addr_to_string(uint32_t addr, char* out, size_t size);
// Looks a host name (or dotted address) up, blocking; false when unknown.
bool sock_lookup_host(const char* name, uint32_t* addr);
