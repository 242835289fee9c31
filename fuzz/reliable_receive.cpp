// The reliable layer's receive step: a run of channel-1 payloads from four
// senders reach a host that has one connected peer, or a client connecting
// to that peer. Input: a mode byte, then records of u8 sender, u16 length and
// the payload.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quarn/network/psnet.h"
#include "quarn/network/reliable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static NwContext* context = nw_context_new();
  nw_context_select(context);
  nw_InitReliable();
  net_addr peers[4];
  for (int i = 0; i < 4; i++) {
    peers[i].addr = 0x7F000001u;
    peers[i].port = static_cast<uint16_t>(40000 + i);
  }
  bool client = data[0] & 1;
  const uint8_t connect[10] = {3, 0, 0x42, 0x01, 0, 0, 0, 0, 0, 0};
  const uint8_t confirm[10] = {6, 0, 0xBD, 0xFE, 0, 0, 0, 0, 0, 0};
  int id = -1;
  if (!client) {
    nw_handle_datagram(connect, sizeof connect, peers[0]);
    nw_handle_datagram(confirm, sizeof confirm, peers[0]);
    id = nw_AcceptConnection(nullptr);
  }
  size_t pos = 1;
  uint8_t buffer[NW_MAX_DATA];
  while (pos + 3 <= size) {
    int sender = data[pos] & 3;
    size_t length = data[pos + 1] | (data[pos + 2] << 8);
    pos += 3;
    if (length > size - pos) length = size - pos;
    nw_handle_datagram(data + pos, static_cast<int>(length), peers[sender]);
    pos += length;
    if (id >= 0) {
      for (int k = 0; k < NW_MAX_SLOTS && nw_NewReceiveReliable(id, buffer) > 0; k++) {
      }
    }
  }
  for (int s = 0; s < NW_MAX_SOCKETS; s++) {
    int sid = s;
    if (net_get_reliable_socket_status(s) != NW_STATUS_FREE) nw_NewCloseSocket(&sid);
  }
  nw_InitReliable();
  return 0;
}
