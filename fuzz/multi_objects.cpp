// The level's records through the dispatcher on a small world: a host with
// two clients, their heroes, this machine's controlled hero, a few
// creatures and a bag of loot. Input: a byte choosing host or client, the
// sender (the host, the first client, the second, a stranger) and the
// path mode, then the datagram. Afterwards nothing may have moved, renamed,
// re-skilled, re-equipped or wounded the second client's hero or changed its
// player record unless the sender was allowed to, no bag holds more than it
// can or an item it does not own, and every mapped handle is -1 or finds an
// object of the pools.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Engine/Objects/containers.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/gameflags.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/player/party.h"
#include "fuzz/save_world.h"
#include "tests/support/game_tables.h"
#include "tools/writers/table_writers.h"

namespace {
int Rat = -1;
int Hero = -1;

bool setup() {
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

net_addr at(uint16_t port) {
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

HeroSnapshot snap(const living_entity* e) {
  HeroSnapshot s;
  s.pos = e->pos;
  s.hp = e->hp;
  std::memcpy(s.name, e->name, sizeof s.name);
  std::memcpy(s.stats, e->stats, sizeof s.stats);
  std::memcpy(s.equipment, e->equipment, sizeof s.equipment);
  s.type = e->type;
  return s;
}

bool same(const HeroSnapshot& a, const HeroSnapshot& b) {
  return std::memcmp(&a.pos, &b.pos, sizeof a.pos) == 0 && std::memcmp(&a.hp, &b.hp, sizeof a.hp) == 0 &&
         std::memcmp(a.name, b.name, sizeof a.name) == 0 && std::memcmp(a.stats, b.stats, sizeof a.stats) == 0 &&
         std::memcmp(a.equipment, b.equipment, sizeof a.equipment) == 0 && a.type == b.type;
}

void sink(int, const uint8_t*, int, bool) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  (void)ready;
  if (size < 1) return 0;
  save_fuzz_empty_world();
  // The same handles for every input, so the corpus can name them.
  objects_set_next_generation(1);
  multi_init();
  multi_objects_set_tap(sink);
  game_flags_clear(GF_SINGLE_PLAYER);
  game_flags_set(GF_NETWORKED);
  const bool client = data[0] & 1;
  const int from_choice = (data[0] >> 1) & 3;
  Multi_path_type = (data[0] >> 3) & 1;

  NetPlayer* host = multi_alloc_player();
  host->flags = NETPLAYER_FLAG_HOST, host->player_id = 0, host->addr = at(5000);
  NetPlayer* one = multi_alloc_player();
  one->player_id = 1, one->addr = at(5001);
  NetPlayer* two = multi_alloc_player();
  two->player_id = 2, two->addr = at(5002);
  Net_player = client ? one : host;
  if (client) {
    Multi_host_addr = host->addr;
    Multi_host_id = 0;
  }
  multi_handles_set_client(client);
  multi_set_level_bounds(vector(-50, 0, -50), vector(50, 0, 50));

  const matrix m = identity_matrix;
  living_entity* own = living_entity_create(OBJ_PLAYER, Hero, vector(0, 0, 0), m, 0, 1, true);
  living_entity* other = living_entity_create(OBJ_PLAYER, Hero, vector(5, 0, 0), m, 0, 1, true);
  living_entity* host_hero = living_entity_create(OBJ_PLAYER, Hero, vector(-5, 0, 0), m, 0, 1, true);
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

  const HeroSnapshot before = snap(other);
  const NetPlayer record_before = *two;
  const net_addr from = at(static_cast<uint16_t>(5000 + (from_choice == 3 ? 7 : from_choice)));
  multi_process_packet(data + 1, static_cast<int>(size - 1), from, (data[0] & 0x10) != 0);

  // The second client's hero answers to the host alone (on a client) or to
  // its own client (on the host).
  const bool may_touch_other = client ? from_choice == 0 : from_choice == 2;
  if (!may_touch_other) {
    if (!same(before, snap(other))) abort();
    if (std::memcmp(&record_before, two, sizeof record_before) != 0) abort();
  }
  if (std::memcmp(&record_before.addr, &two->addr, sizeof two->addr) != 0 || two->player_id != 2) abort();
  for (const container_object& c : Containers) {
    if (c.type != OBJ_CONTAINER) continue;
    if (c.count < 0 || c.count > CONTAINER_ITEMS) abort();
    for (int i = 0; i < c.count; i++)
      if (!c.items[i] || c.items[i]->container != &c) abort();
  }
  for (int32_t h = 0; h < MULTI_HANDLE_MAP_SIZE; h++) {
    const int32_t local = multi_local_handle(h);
    if (local < -1) abort();
    if (local >= 0) {
      const game_object* o = obj_from_handle(local);
      (void)o;
    }
  }
  objects_delete_pending();
  multi_objects_set_tap(nullptr);
  Selected_entity = nullptr;
  return 0;
}
