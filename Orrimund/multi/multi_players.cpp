/*
 * Keeps the players of a networked game in a fixed array of records, with a packed list of
 * pointers giving their order. A record is free exactly when the list does not point to it, so
 * taking one and giving it back come down to editing the list. Pointers stay valid until removal,
 * which clears the record for reuse.
 */
#include "Orrimund/multi/multi_players.h"

#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_packet.h"

#include "quarn/network/reliable.h"

NetPlayer* Net_player = nullptr;
net_addr Multi_host_addr;
int Multi_host_id = -1;

namespace {
NetPlayer g_records[MAX_NET_PLAYERS];
NetPlayer* g_list[MAX_NET_PLAYERS];
int g_count = 0;

bool in_list(const NetPlayer* p) {
  for (int i = 0; i < g_count; i++)
    if (g_list[i] == p) return true;
  return false;
}
}  // namespace

// Closes no sockets and leaves the host's address and id alone.
void multi_players_reset() {
  for (NetPlayer& r : g_records) r = NetPlayer{};
  g_count = 0;
  Net_player = nullptr;
}

NetPlayer* multi_alloc_player() {
  for (NetPlayer& r : g_records) {
    if (in_list(&r)) continue;
    r = NetPlayer{};
    g_list[g_count++] = &r;
    return &r;
  }
  return nullptr;
}

void multi_remove_player(NetPlayer* player) {
  if (!player || !in_list(player)) return;
  if (multi_local_is_host() && player != Net_player) {
    if (player->reliable_socket >= 0) {
      int id = player->reliable_socket;
      nw_NewCloseSocket(&id);
    }
    // Must come before the record is cleared below, which sets the id to 0.
    multi_forget_send_buffers(player->player_id);
  }
  // Nothing of his stays behind for the one who takes his id next.
  if (player != Net_player) multi_objects_player_gone(player->player_id);
  // Packs the list in place, so those who remain keep their joining order.
  int k = 0;
  for (int i = 0; i < g_count; i++)
    if (g_list[i] != player) g_list[k++] = g_list[i];
  g_count = k;
  if (Net_player == player) Net_player = nullptr;
  *player = NetPlayer{};
}

int multi_list_count() { return g_count; }

NetPlayer* multi_list_at(int index) { return (index >= 0 && index < g_count) ? g_list[index] : nullptr; }

NetPlayer* multi_find_player_by_address(const net_addr& address, bool compare_port) {
  for (int i = 0; i < g_count; i++)
    if (psnet_same_address(g_list[i]->addr, address, compare_port) == 0) return g_list[i];
  return nullptr;
}

NetPlayer* multi_find_player_by_id(int id) {
  for (int i = 0; i < g_count; i++)
    if (static_cast<int>(g_list[i]->player_id) == id) return g_list[i];
  return nullptr;
}

// False outside a networked game as well, so false alone does not mean client.
bool multi_local_is_host() { return Net_player && (Net_player->flags & NETPLAYER_FLAG_HOST); }
