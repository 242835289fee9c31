#pragma once
// Shared pieces of the network tests: a fake clock whose sleeps run the
// other endpoints, transport endpoints that live side by side in one
// process, and a raw socket that speaks bytes written in the test.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quarn/network/psnet.h"
#include "quarn/network/reliable.h"

namespace nettest {

constexpr uint32_t LOOPBACK = 0x7F000001u;

// Installs a fake time source for the test's life. Every sleep (the blocking
// connect's 10 ms turns) advances the clock and runs the pump, which lets
// the other endpoints of the test answer.
class FakeClock {
 public:
  FakeClock();
  ~FakeClock();
  uint32_t now_ms() const;
  void advance(uint32_t ms);
  std::function<void()> pump;
};

// One game machine: a transport and a reliable layer, selected together.
class Endpoint {
 public:
  Endpoint();
  ~Endpoint();
  // Starts the transport on a free port; false when none could be bound.
  bool start();
  void select() const;
  net_addr address() const;
  uint16_t port = 0;

 private:
  PsnetContext* psnet_;
  NwContext* nw_;
};

// Selects an endpoint for a scope and selects the one before again after.
class Using {
 public:
  explicit Using(const Endpoint& e);
  ~Using();

 private:
  PsnetContext* psnet_;
  NwContext* nw_;
};

// A plain socket on a free port of 127.0.0.1.
class RawSocket {
 public:
  RawSocket();
  ~RawSocket();
  bool ok() const { return socket_ >= 0; }
  uint16_t port() const { return port_; }
  net_addr address() const;
  void send(const net_addr& to, const std::vector<uint8_t>& bytes) const;
  // Every datagram waiting now.
  std::vector<std::vector<uint8_t>> receive_all() const;

 private:
  int socket_ = -1;
  uint16_t port_ = 0;
};

// Connects a raw peer to the endpoint's reliable layer as the layer's own
// client does (CONNECT, then CONFIRM) and swallows the endpoint's answers;
// the endpoint's id of the new connection, or -1.
int connect_raw_peer(const Endpoint& endpoint, const RawSocket& peer);

// A reliable DATA packet with sequence number seq carrying data, as a
// connected peer sends it.
std::vector<uint8_t> reliable_packet(uint16_t seq, const std::vector<uint8_t>& data);

// The game data each reliable DATA packet among the datagrams carries.
std::vector<std::vector<uint8_t>> reliable_payloads(const std::vector<std::vector<uint8_t>>& datagrams);

// A port nobody was bound to a moment ago.
uint16_t free_port();

// Collects the network debug lines while it lives.
class DebugLines {
 public:
  DebugLines();
  ~DebugLines();
  bool contains(const std::string& text) const;
  std::vector<std::string> lines;
};

}  // namespace nettest
