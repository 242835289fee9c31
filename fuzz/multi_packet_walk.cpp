// The game packets' walk and dispatch: a datagram's records reach the
// joining handlers of the game (the browser, join handshake, stage and
// status records, service requests) and, for every other type, handlers
// that read every byte they are given, so a record running past its
// datagram or shorter than its type shows up as an overrun. Input: a byte
// choosing the sender (listed or not), reliable or not, host or client and
// the stage, then the datagram.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_players.h"

// Visible outside, so the handlers' reads are kept.
uint32_t Multi_walk_sink = 0;

namespace {

void read_all(const uint8_t* payload, int length, const net_addr&) {
  uint32_t sum = 0;
  for (int i = 0; i < length; i++) sum += payload[i];
  Multi_walk_sink = sum;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  multi_init();
  for (int t = 0; t < MULTI_NUM_PACKET_TYPES; t++)
    if (!Packet_types[t].handler) multi_set_packet_handler(t, read_all);
  multi_browser_init();
  const bool client = data[0] & 4;
  Netgame.state = (data[0] >> 3) % 6;
  Net_player = multi_alloc_player();
  Net_player->flags = client ? 0 : NETPLAYER_FLAG_HOST;
  Net_player->status = (data[0] & 0x40) ? 1 : 3;
  NetPlayer* other = multi_alloc_player();
  other->addr.addr = 0x7F000001u;
  other->addr.port = 40001;
  other->player_id = 1;
  if (client) {
    other->flags = NETPLAYER_FLAG_HOST;
    Net_player->player_id = 2;
    Multi_host_addr = other->addr;
    Multi_host_id = 1;
    // A join asked of a third machine: the acceptance is read up to its
    // sender check and never blocks on a connection.
    Multi_join.chosen = true;
    Multi_join.game.addr.addr = 0x7F000001u;
    Multi_join.game.addr.port = 40003;
  }
  net_addr from;
  from.addr = 0x7F000001u;
  from.port = (data[0] & 1) ? 40001 : 40002;
  // An exact-size copy, so a read past the datagram leaves the allocation.
  std::vector<uint8_t> datagram(data + 1, data + size);
  multi_process_packet(datagram.data(), static_cast<int>(datagram.size()), from, data[0] & 2);
  multi_browser_shutdown();
  multi_init();
  return 0;
}
