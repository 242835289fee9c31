#pragma once
// The small world the networked-game fuzz targets feed records into: a
// host with two clients, their heroes, this machine's controlled hero, a
// few creatures and a bag of loot. The first input byte chooses host or
// client (bit 0), the sender (bits 1-2: the host, the first client, the
// second, a stranger), the path mode (bit 3) and the channel (bit 4).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "Engine/Objects/containers.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/gameflags.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_session.h"
#include "Orrimund/multi/multi_trade.h"
#include "Orrimund/multi/multi_trade_game.h"
#include "Orrimund/player/party.h"
#include "fuzz/save_world.h"
#include "tests/support/game_tables.h"
#include "tools/writers/table_writers.h"

namespace multi_fuzz {
inline int Rat = -1;
inline int Hero = -1;

inline bool setup() {
  objects_init();
  load_demo_spells_and_items();
  load_demo_experience_and_heroes();
  Hero = 0;
  const std::string rat = table_character_text(table_demo_creature("Rat", true));
  Rat = static_cast<int>(charinfo_load_table_text("rat.tbl", rat.data(), static_cast<int>(rat.size())) - Character_infos);
  party_inventory_init();
  party_init();
  return true;
}

inline net_addr at(uint16_t port) {
  net_addr a;
  a.addr = 0x7F000001u;
  a.port = port;
  return a;
}

struct HeroSnapshot {
  vector pos;
  float hp;
  char name[ENTITY_NAME_LEN];
  uint8_t stats[NUM_STATS];
  item_instance* equipment[NUM_EQUIPMENT_SLOTS];
  int32_t type;
};

inline HeroSnapshot snap(const living_entity* e) {
  HeroSnapshot s;
  s.pos = e->pos;
  s.hp = e->hp;
  std::memcpy(s.name, e->name, sizeof s.name);
  std::memcpy(s.stats, e->stats, sizeof s.stats);
  std::memcpy(s.equipment, e->equipment, sizeof s.equipment);
  s.type = e->type;
  return s;
}

inline bool same(const HeroSnapshot& a, const HeroSnapshot& b) {
  return std::memcmp(&a.pos, &b.pos, sizeof a.pos) == 0 && std::memcmp(&a.hp, &b.hp, sizeof a.hp) == 0 &&
         std::memcmp(a.name, b.name, sizeof a.name) == 0 && std::memcmp(a.stats, b.stats, sizeof a.stats) == 0 &&
         std::memcmp(a.equipment, b.equipment, sizeof a.equipment) == 0 && a.type == b.type;
}

// Trading over the world's party, with the screen a flag and the records
// sent nowhere: a trade record then reaches the trade's own checks, and the
// records after it are read on.
inline bool Trade_screen = false;
inline void set_trade_hooks() {
  Trade_screen = false;
  TradeHooks h;
  h.is_host = [](void*) { return multi_local_is_host(); };
  h.local_hero = [](void*) { return Net_player ? Net_player->hero : -1; };
  h.player_of_hero = [](void*, int32_t hero) {
    for (int i = 0; i < multi_list_count(); i++)
      if (hero >= 0 && multi_list_at(i)->hero == hero) return static_cast<int>(multi_list_at(i)->player_id);
    return -1;
  };
  h.hero_of_player = [](void*, int player) {
    const NetPlayer* p = multi_find_player_by_id(player);
    return p ? p->hero : -1;
  };
  h.send = [](void*, int, const uint8_t*, int, bool) {};
  h.hud_message = [](void*, const char*) {};
  h.open_screen = [](void*) { Trade_screen = true; };
  h.close_screen = [](void*) { Trade_screen = false; };
  h.screen_open = [](void*) { return Trade_screen; };
  h.hero_unable = [](void*) { return false; };
  h.hero_fighting = [](void*) { return false; };
  h.now_ms = [](void*) { return 0u; };
  multi_trade_party_hooks(&h);
  h.store = [](void*) {};
  h.host_key = [](void*) { return 1u; };
  h.new_id = [](void*) {
    static uint32_t id = 0;
    return ++id ? id : ++id;
  };
  trade_set_hooks(h);
}

// Whether the datagram holds a player's leave (LV_GAME) that the dispatcher
// reaches: its walk ends at the first record it cannot take whole.
inline bool holds_leave(const uint8_t* data, int length) {
  int pos = 0;
  while (length - pos >= MULTI_RECORD_HEAD) {
    const int type = data[pos];
    const int n = data[pos + 1] | (data[pos + 2] << 8);
    if (type >= MULTI_NUM_PACKET_TYPES || n > length - pos - MULTI_RECORD_HEAD) break;
    if (type == LV_GAME) return true;
    pos += MULTI_RECORD_HEAD + n;
  }
  return false;
}

struct World {
  bool client = false;
  int from_choice = 0;
  NetPlayer *host = nullptr, *one = nullptr, *two = nullptr;
  living_entity *own = nullptr, *other = nullptr, *host_hero = nullptr;
};

// Builds the world for one input; `first` is the input's first byte.
inline World build_world(uint8_t first) {
  World w;
  save_fuzz_empty_world();
  // The same handles for every input, so the corpus can name them.
  objects_set_next_generation(1);
  multi_init();
  game_flags_clear(GF_SINGLE_PLAYER);
  game_flags_set(GF_NETWORKED);
  const bool client = w.client = first & 1;
  w.from_choice = (first >> 1) & 3;
  Multi_path_type = (first >> 3) & 1;

  NetPlayer* host = w.host = multi_alloc_player();
  host->flags = NETPLAYER_FLAG_HOST, host->player_id = 0, host->addr = at(5000);
  NetPlayer* one = w.one = multi_alloc_player();
  one->player_id = 1, one->addr = at(5001);
  NetPlayer* two = w.two = multi_alloc_player();
  two->player_id = 2, two->addr = at(5002);
  Net_player = client ? one : host;
  if (client) {
    Multi_host_addr = host->addr;
    Multi_host_id = 0;
  }
  multi_handles_set_client(client);
  multi_set_level_bounds(vector(-50, 0, -50), vector(50, 0, 50));

  const matrix m = identity_matrix;
  living_entity* own = w.own = living_entity_create(OBJ_PLAYER, Hero, vector(0, 0, 0), m, 0, 1, true);
  living_entity* other = w.other = living_entity_create(OBJ_PLAYER, Hero, vector(5, 0, 0), m, 0, 1, true);
  living_entity* host_hero = w.host_hero = living_entity_create(OBJ_PLAYER, Hero, vector(-5, 0, 0), m, 0, 1, true);
  Selected_entity = own;
  (client ? one : host)->hero = own->handle;
  two->hero = other->handle;
  (client ? host : one)->hero = host_hero->handle;
  for (int i = 0; i < 3; i++) living_entity_create(OBJ_CREATURE, Rat, vector(static_cast<float>(i), 0, 8), m, 0, 1, true);
  if (container_object* bag = container_create(vector(2, 0, 2), 0.5f)) {
    for (int index : {0, 1}) {
      if (item_instance* item = item_create(index)) {
        ground_item* g = ground_item_drop(item, vector(2, 0, 2), m, 1, -1, -1);
        if (g && !bag->add_item(g)) object_mark_deleted(g);
      }
    }
  }
  // On a client the host's handles are this machine's own, one to one.
  if (client)
    for (game_object* o = objects_first(); o; o = objects_next(o)) multi_map_handle(o->handle, o->handle);

  set_trade_hooks();
  return w;
}
}  // namespace multi_fuzz

// One combat input's world around its call: the objects' records go
// nowhere and the entities ask the network who hosts; afterwards the
// input's deleted objects are gone, no entity is selected and both are as
// they were.
struct CombatInput {
  CombatInput() {
    multi_objects_set_tap([](int, const uint8_t*, int, bool) {});
    EntityNetHooks net;
    net.is_host = multi_local_is_host;
    net.is_client = [] { return !multi_local_is_host(); };
    entity_set_net_hooks(net);
  }
  ~CombatInput() {
    objects_delete_pending();
    entity_set_net_hooks(EntityNetHooks{});
    multi_objects_set_tap(nullptr);
    Selected_entity = nullptr;
  }
  CombatInput(const CombatInput&) = delete;
  CombatInput& operator=(const CombatInput&) = delete;
};
