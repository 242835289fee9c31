/*
 * Wraps the POSIX calls for IPv4 UDP and TCP in small result codes, converting addresses and ports
 * between host and network order on the way. An outgoing stream goes from open through connect,
 * with sock_poll_connect asked until the outcome is settled, to send and receive; a listening one
 * goes through bind, listen and accept. Descriptors belong to the caller, who gives them back
 * through sock_close. The only shared state is a per-thread error code, which success does not
 * clear, so it has meaning only right after a failure.
 */
#include "quarn/platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Thread-local like errno itself, so a failure on one thread cannot overwrite the code another is
// about to read.
thread_local int g_last_error = 0;

// Must run straight after the failed call, before anything else can change errno.
int fail() {
  g_last_error = errno;
  return SOCK_ERROR;
}

// The zero timeout makes poll return at once. A negative descriptor is turned away first because
// poll would ignore it and report it as merely not ready.
int poll_for(int s, short events) {
  if (s < 0) return -1;
  pollfd p{s, events, 0};
  int n = ::poll(&p, 1, 0);
  if (n < 0) {
    g_last_error = errno;
    return -1;
  }
  if (n == 0) return 0;
  // An error or hang-up is readiness too: the next call reports it.
  return 1;
}

sockaddr_in make_addr(uint32_t addr, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(addr);
  sa.sin_port = htons(port);
  return sa;
}
}  // namespace

int sock_udp_open() {
  // SOCK_CLOEXEC keeps the descriptor from leaking into a program started with exec.
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (s < 0) {
    g_last_error = errno;
    return SOCK_INVALID;
  }
  return s;
}

bool sock_bind_any(int s, uint16_t port) {
  sockaddr_in sa = make_addr(INADDR_ANY, port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    g_last_error = errno;
    return false;
  }
  return true;
}

// An unbound socket reports port 0, the same answer as a failed call, and the failure is not
// recorded in g_last_error.
uint16_t sock_local_port(int s) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

bool sock_set_broadcast(int s, bool on) {
  int v = on ? 1 : 0;
  if (::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &v, sizeof v) != 0) {
    g_last_error = errno;
    return false;
  }
  return true;
}

bool sock_set_nonblocking(int s) {
  int flags = ::fcntl(s, F_GETFL, 0);
  // The flags are read first so that adding O_NONBLOCK keeps the others.
  if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
    g_last_error = errno;
    return false;
  }
  return true;
}

// Linux doubles the size it is asked for to cover its bookkeeping, so a granted 65536 reads back
// as 131072.
int sock_get_recv_buffer(int s) {
  int v = 0;
  socklen_t len = sizeof v;
  if (::getsockopt(s, SOL_SOCKET, SO_RCVBUF, &v, &len) != 0) {
    g_last_error = errno;
    return -1;
  }
  return v;
}

// Sorts the refusal by errno: an unknown option and a bad value get their own results, and the
// rest become SOCK_OPT_REFUSED.
int sock_set_recv_buffer(int s, int bytes) {
  if (::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0) return 0;
  g_last_error = errno;
  if (errno == ENOPROTOOPT) return SOCK_OPT_NO_SUCH_OPTION;
  if (errno == EINVAL) return SOCK_OPT_INVALID;
  return SOCK_OPT_REFUSED;
}

int sock_poll_read(int s) { return poll_for(s, POLLIN); }
int sock_poll_write(int s) { return poll_for(s, POLLOUT); }

int sock_send_to(int s, const void* data, size_t length, uint32_t addr, uint16_t port) {
  sockaddr_in sa = make_addr(addr, port);
  ssize_t n = ::sendto(s, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (n >= 0) return static_cast<int>(n);
  // A full send queue is kept apart from real failures so the caller can try again later.
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    g_last_error = errno;
    return SOCK_WOULD_BLOCK;
  }
  return fail();
}

int sock_recv_from(int s, void* buffer, size_t max, uint32_t* addr, uint16_t* port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ssize_t n = ::recvfrom(s, buffer, max, 0, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      g_last_error = errno;
      return SOCK_WOULD_BLOCK;
    }
    // A refused earlier send to a closed port on this machine comes back as
    // an error on the next receive; the datagram queue itself is fine.
    return fail();
  }
  // Written only on success. A result of 0 here is an empty datagram, not a closed peer as it is
  // in sock_recv.
  if (addr) *addr = ntohl(sa.sin_addr.s_addr);
  if (port) *port = ntohs(sa.sin_port);
  return static_cast<int>(n);
}

int sock_tcp_open() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) {
    g_last_error = errno;
    return SOCK_INVALID;
  }
  return s;
}

bool sock_listen(int s, int backlog) {
  if (::listen(s, backlog) != 0) {
    g_last_error = errno;
    return false;
  }
  return true;
}

int sock_accept(int s, uint32_t* addr, uint16_t* port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // On Linux the new socket does not inherit O_NONBLOCK from the listener; a caller that wants it
  // must call sock_set_nonblocking on the result.
  int c = ::accept4(s, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
  if (c < 0) {
    g_last_error = errno;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? SOCK_WOULD_BLOCK : SOCK_ERROR;
  }
  if (addr) *addr = ntohl(sa.sin_addr.s_addr);
  if (port) *port = ntohs(sa.sin_port);
  return c;
}

int sock_connect(int s, uint32_t addr, uint16_t port) {
  sockaddr_in sa = make_addr(addr, port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return SOCK_CONNECTED;
  g_last_error = errno;
  // An interrupted connect carries on in the background, so EINTR counts as in progress, and
  // EALREADY is what a repeated call gets meanwhile. Both are then followed with
  // sock_poll_connect.
  if (errno == EINPROGRESS || errno == EALREADY || errno == EINTR) return SOCK_IN_PROGRESS;
  if (errno == EISCONN) return SOCK_CONNECTED;
  return SOCK_ERROR;
}

int sock_poll_connect(int s) {
  if (s < 0) return SOCK_CONNECT_FAILED;
  pollfd p{s, POLLOUT, 0};
  int n = ::poll(&p, 1, 0);
  if (n < 0) {
    g_last_error = errno;
    return SOCK_CONNECT_FAILED;
  }
  if (n == 0) return SOCK_CONNECT_PENDING;
  // Linux shows a refused connection as writable (with POLLERR): the
  // pending error decides, not the writability.
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it in the kernel, so the code has to be kept in g_last_error now.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0 || (p.revents & (POLLERR | POLLNVAL))) {
    g_last_error = err;
    return SOCK_CONNECT_FAILED;
  }
  if (p.revents & POLLOUT) return SOCK_CONNECT_DONE;
  // A hang-up without an error and without writability: not connected.
  return SOCK_CONNECT_FAILED;
}

int sock_wait_read(int s, int timeout_ms) {
  if (s < 0) return -1;
  pollfd p{s, POLLIN, 0};
  int n = ::poll(&p, 1, timeout_ms);
  if (n < 0) {
    g_last_error = errno;
    // A signal ends the wait early and looks like a timeout, so 0 does not prove that timeout_ms
    // has passed.
    return errno == EINTR ? 0 : -1;
  }
  return n > 0 ? 1 : 0;
}

bool sock_local_addr(int s, uint32_t* addr, uint16_t* port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    g_last_error = errno;
    return false;
  }
  if (addr) *addr = ntohl(sa.sin_addr.s_addr);
  if (port) *port = ntohs(sa.sin_port);
  return true;
}

bool sock_peer_addr(int s, uint32_t* addr, uint16_t* port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    g_last_error = errno;
    return false;
  }
  if (addr) *addr = ntohl(sa.sin_addr.s_addr);
  if (port) *port = ntohs(sa.sin_port);
  return true;
}

int sock_send(int s, const void* data, size_t length) {
  // Without MSG_NOSIGNAL, writing to a stream the peer has closed would raise SIGPIPE and by
  // default end the program; with it the call fails with EPIPE.
  ssize_t n = ::send(s, data, length, MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int>(n);
  g_last_error = errno;
  return (errno == EAGAIN || errno == EWOULDBLOCK) ? SOCK_WOULD_BLOCK : SOCK_ERROR;
}

int sock_recv(int s, void* buffer, size_t max) {
  ssize_t n = ::recv(s, buffer, max, 0);
  if (n >= 0) return static_cast<int>(n);
  g_last_error = errno;
  return (errno == EAGAIN || errno == EWOULDBLOCK) ? SOCK_WOULD_BLOCK : SOCK_ERROR;
}

void sock_shutdown_both(int s) {
  if (s >= 0) ::shutdown(s, SHUT_RDWR);
}

// The peer sees the end of the stream after the data already queued, while this side can still
// receive.
void sock_shutdown_send(int s) {
  if (s >= 0) ::shutdown(s, SHUT_WR);
}

void sock_close(int s) {
  if (s >= 0) ::close(s);
}

int sock_last_error() { return g_last_error; }

bool sock_addr_from_string(const char* text, uint32_t* addr) {
  in_addr a{};
  // inet_pton returns 0 for malformed text without setting errno, so no code is recorded; *addr is
  // left untouched.
  if (!text || ::inet_pton(AF_INET, text, &a) != 1) return false;
  *addr = ntohl(a.s_addr);
  return true;
}

void sock_addr_to_string(uint32_t addr, char* out, size_t size) {
  std::snprintf(out, size, "%u.%u.%u.%u", (addr >> 24) & 255u, (addr >> 16) & 255u, (addr >> 8) & 255u,
                addr & 255u);
}

bool sock_lookup_host(const char* name, uint32_t* addr) {
  if (!name || !*name) return false;
  // Dotted text is answered here without asking the resolver.
  if (sock_addr_from_string(name, addr)) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type avoids a repeat of each address per type; the port and type in the
  // result are not used.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return false;
  // Only the first address is taken, and the AF_INET hint is what makes this cast valid.
  const auto* sa = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  *addr = ntohl(sa->sin_addr.s_addr);
  ::freeaddrinfo(res);
  return true;
}
