#pragma once
// The player list of a networked game: four NetPlayer records, one of them
// the local player's, kept in joining order. A machine is the host when its
// own record has the host flag. Every lookup by address compares the port
// too: two game processes on one machine differ only by port.
#include <cstdint>

#include "quarn/network/psnet.h"

#define MAX_NET_PLAYERS 4

#define NETPLAYER_FLAG_HOST (1u << 0)
#define NETPLAYER_FLAG_INFO_SENT (1u << 1)
#define NETPLAYER_FLAG_DATA_RECEIVED (1u << 2)
#define NETPLAYER_FLAG_MOVING (1u << 3)
#define NETPLAYER_FLAG_WAS_MOVING (1u << 4)
#define NETPLAYER_FLAG_TRACKER (1u << 5)
#define NETPLAYER_FLAG_PENDING (1u << 30)
#define NETPLAYER_FLAG_LEAVING (1u << 31)

struct NetPlayer {
  net_addr addr;
  uint32_t flags = 0;
  uint32_t status = 0;
  int32_t reliable_socket = -1;
  uint32_t player_id = 0;
  uint32_t character_word = 0;
  uint32_t completion_bits = 0;
  char name[32] = {};
  // The player's hero and the summon the gate gave it, as local handles;
  // -1 none. A client's records may act for these alone.
  int32_t hero = -1;
  int32_t summon = -1;
  // On the host: the status this player last reported through its
  // connection, -1 none yet. A datagram's repeat of an older one may not
  // undo it.
  int32_t ordered_status = -1;
};

// The local player's record; null outside a networked game.
extern NetPlayer* Net_player;
// On a client: the host's address and player id, learnt when joining.
extern net_addr Multi_host_addr;
extern int Multi_host_id;

// Empties the list; every record is free with no connection.
void multi_players_reset();
// A free record added at the end of the list, cleared; null when four are in use.
NetPlayer* multi_alloc_player();
// Returns the record to the free list, closing its connection on the host.
void multi_remove_player(NetPlayer* player);
int multi_list_count();
// The i-th player in joining order; null past the end.
NetPlayer* multi_list_at(int index);
NetPlayer* multi_find_player_by_address(const net_addr& address, bool compare_port);
NetPlayer* multi_find_player_by_id(int id);
bool multi_local_is_host();
