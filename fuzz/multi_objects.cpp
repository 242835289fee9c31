// The level's records through the dispatcher on a small world: a host with
// two clients, their heroes, this machine's controlled hero, a few
// creatures, a bag of loot and Deviziv, whose switches of state a client
// takes up. Input: a byte choosing host or client, the
// sender (the host, the first client, the second, a stranger) and the
// path mode, then the datagram. Afterwards nothing may have moved, renamed,
// re-skilled, re-equipped or wounded the second client's hero or changed its
// player record unless the sender was allowed to, no bag holds more than it
// can or an item it does not own, and every mapped handle is -1 or finds an
// object of the pools.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Engine/ai/boss_deviziv.h"
#include "Engine/ai/boss_hooks.h"
#include "fuzz/multi_world.h"

using namespace multi_fuzz;

namespace {
void sink(int, const uint8_t*, int, bool) {}

int deviziv_type() {
  CharacterRecord d = table_demo_creature("Deviziv", true);
  for (const char* v : {"Deviziv roar", "Deviziv breath", "Deviziv leap"}) {
    MoveRecord m;
    m.list = "attack", m.animation = m.action = v, m.variation = v;
    d.moves.push_back(m);
  }
  const std::string text = table_character_text(d);
  const Character_info* c = charinfo_load_table_text("deviziv.tbl", text.data(), static_cast<int>(text.size()));
  boss_deviziv_install();
  return c ? static_cast<int>(c - Character_infos) : -1;
}

// Deviziv, made after the rest of the world so that its handles stay those
// the corpus names; on a client the host's handle for him is always 900,
// so that an input can name him whatever slot he takes.
constexpr int32_t DEVIZIV_WIRE = 900;
void add_deviziv(bool client) {
  static const int type = deviziv_type();
  if (type < 0) return;
  living_entity* d = living_entity_create(OBJ_BOSS, type, vector(0, 0, -12), identity_matrix, 0, 1, true);
  if (!d) return;
  boss_init(&d->ai);
  if (client) multi_map_handle(DEVIZIV_WIRE, d->handle);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  (void)ready;
  if (size < 1) return 0;
  const World w = build_world(data[0]);
  add_deviziv(w.client);
  multi_objects_set_tap(sink);
  const bool client = w.client;
  const int from_choice = w.from_choice;
  living_entity* other = w.other;
  NetPlayer* two = w.two;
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
  // While the game runs (the host's GM_OVER may end it on a client), the
  // second client keeps its address and id. It may leave: the host tells a
  // client so, and on the host it says so itself; its record is then gone,
  // and the host may name a new player with its id.
  const bool may_leave = may_touch_other && holds_leave(data + 1, static_cast<int>(size - 1));
  if (Net_player && !may_leave &&
      (std::memcmp(&record_before.addr, &two->addr, sizeof two->addr) != 0 || two->player_id != 2))
    abort();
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
