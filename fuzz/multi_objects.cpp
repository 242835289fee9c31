// The level's records through the dispatcher on a small world: a host with
// two clients, their heroes, this machine's controlled hero, a few
// creatures and a bag of loot. Input: a byte choosing host or client, the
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

#include "fuzz/multi_world.h"

using namespace multi_fuzz;

namespace {
void sink(int, const uint8_t*, int, bool) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  (void)ready;
  if (size < 1) return 0;
  const World w = build_world(data[0]);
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
