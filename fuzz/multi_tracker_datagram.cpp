// The game tracker client's datagram reader: a run of channel-3 payloads
// from the tracker or from another sender reach a client that has a game
// registered, and every stored server list is taken and read. Input: records
// of u8 sender (bit 0: a stranger), u16 length and the payload.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Orrimund/multi/multi_config.h"
#include "Orrimund/multi/multi_tracker.h"

namespace {
void on_channel(const char* channel, uint32_t value) {
  // The name must be a terminated text within its field.
  volatile size_t n = std::strlen(channel) + value;
  (void)n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Multi_config = MultiConfig{};
  std::strcpy(Multi_config.game_tracker, "127.0.0.1");
  Multi_config.tracker_port = 10512;
  tracker_startup();
  tracker_set_channel_hook(on_channel);
  NetPlayer local;
  multi_tracker_register("Fuzzed game", "Lobby", &local);
  const net_addr tracker = {0x7F000001u, 10512};
  const net_addr stranger = {0x7F000001u, 10513};
  size_t pos = 0;
  while (pos + 3 <= size) {
    bool from_stranger = data[pos] & 1;
    size_t length = data[pos + 1] | (data[pos + 2] << 8);
    pos += 3;
    if (length > size - pos) length = size - pos;
    if (length > TRACKER_MAX_DATAGRAM) length = TRACKER_MAX_DATAGRAM;
    // A block of its own, so that a read past the datagram is caught.
    uint8_t* payload = new uint8_t[length ? length : 1];
    if (length) std::memcpy(payload, data + pos, length);
    tracker_handle_datagram(payload, static_cast<int>(length), from_stranger ? stranger : tracker);
    delete[] payload;
    pos += length;
  }
  uint8_t block[TRACKER_LIST_BLOCK_SIZE];
  for (int i = 0; i < MAX_TRACKER_LISTS + 1 && tracker_take_server_list(block); i++) {
    net_addr servers[TRACKER_LIST_PLACES];
    tracker_list_servers(block, servers);
  }
  multi_tracker_unregister(&local);
  tracker_reset();
  return 0;
}
