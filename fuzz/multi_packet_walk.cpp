// The game packets' walk and dispatch: a datagram's records reach handlers
// that read every byte they are given and the bytes their type promises, so
// a record running past its datagram or shorter than its type shows up as
// an overrun. Input: a byte choosing the sender (listed or not), then the
// datagram.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
  static bool ready = false;
  if (!ready) {
    for (int t = 0; t < MULTI_NUM_PACKET_TYPES; t++) multi_set_packet_handler(t, read_all);
    ready = true;
  }
  if (size < 1) return 0;
  multi_players_reset();
  Net_player = multi_alloc_player();
  Net_player->flags = NETPLAYER_FLAG_HOST;
  NetPlayer* other = multi_alloc_player();
  other->addr.addr = 0x7F000001u;
  other->addr.port = 40001;
  other->player_id = 1;
  net_addr from;
  from.addr = 0x7F000001u;
  from.port = (data[0] & 1) ? 40001 : 40002;
  // An exact-size copy, so a read past the datagram leaves the allocation.
  std::vector<uint8_t> datagram(data + 1, data + size);
  multi_process_packet(datagram.data(), static_cast<int>(datagram.size()), from, data[0] & 2);
  multi_players_reset();
  return 0;
}
