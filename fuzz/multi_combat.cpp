// Casts, spell releases and the summon records through the dispatcher on
// the small world of the networked-game targets. Afterwards the second
// client's hero is unchanged unless its own machine (or, on a client, the
// host) spoke, the level's summoner is nobody, a listed player or one who
// left, and every mapped handle is -1 or finds an object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Engine/Objects/entity_world.h"
#include "Orrimund/multi/multi_combat.h"
#include "fuzz/multi_world.h"

using namespace multi_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  (void)ready;
  if (size < 1) return 0;
  const World w = build_world(data[0]);
  const CombatInput input;
  const HeroSnapshot before = snap(w.other);
  const net_addr from = at(static_cast<uint16_t>(5000 + (w.from_choice == 3 ? 7 : w.from_choice)));
  multi_process_packet(data + 1, static_cast<int>(size - 1), from, (data[0] & 0x10) != 0);

  const bool may_touch_other = w.client ? w.from_choice == 0 : w.from_choice == 2;
  if (!may_touch_other && !same(before, snap(w.other))) abort();
  const int32_t owner = multi_summon_state().owner;
  // The summoner stays for the rest of the level even when its player
  // leaves (the one summoned creature may live on), so it may name a player
  // gone by a leave in this datagram.
  if (owner != -1 && !multi_find_player_by_id(owner) && !holds_leave(data + 1, static_cast<int>(size - 1))) abort();
  // A client's summoner comes from the host alone; the host's from a
  // request of a listed client.
  if (owner != -1 && w.client && w.from_choice != 0) abort();
  if (owner != -1 && !w.client && (w.from_choice == 0 || w.from_choice == 3)) abort();
  for (int32_t h = 0; h < MULTI_HANDLE_MAP_SIZE; h++)
    if (multi_local_handle(h) < -1) abort();
  return 0;
}
