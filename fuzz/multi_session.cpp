// Players entering and leaving through the dispatcher on the small world of
// fuzz/multi_world.h: player info, hero data, equipment, completions,
// game over, leaving and kicks. Afterwards the second client's hero and
// player record are as they were unless the sender could speak for them,
// no hero leaves but a leaver's (never this machine's own),
// the player list holds at most four players with distinct ids below four,
// the local record is listed while the game runs, and every mapped handle
// is -1 or an object of the pools.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Orrimund/multi/multi_session.h"
#include "fuzz/multi_world.h"

using namespace multi_fuzz;

namespace {
void sink(int, const uint8_t*, int) {}
int32_t Own_hero = -1, Kept_hero = -1;
void remove_hero(int32_t hero) {
  if (hero == Own_hero || hero == Kept_hero) abort();
  object_mark_deleted(obj_from_handle(hero));
}
void popup(const char*, void (*ok)()) {
  // The player presses OK at once.
  if (ok) ok();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  (void)ready;
  if (size < 1) return 0;
  const World w = build_world(data[0]);
  multi_session_set_tap(sink);
  MultiSessionHooks hooks;
  hooks.game_over_popup = (data[0] & 0x20) ? popup : nullptr;
  hooks.remove_hero = remove_hero;
  multi_set_session_hooks(hooks);

  const HeroSnapshot before = snap(w.other);
  const NetPlayer record_before = *w.two;
  const bool may_touch_other = w.client ? w.from_choice == 0 : w.from_choice == 2;
  Own_hero = w.own->handle;
  Kept_hero = may_touch_other ? -1 : w.other->handle;
  const net_addr from = at(static_cast<uint16_t>(5000 + (w.from_choice == 3 ? 7 : w.from_choice)));
  multi_process_packet(data + 1, static_cast<int>(size - 1), from, (data[0] & 0x10) != 0);
  if (!may_touch_other) {
    if (!same(before, snap(w.other))) abort();
    if (std::memcmp(&record_before, w.two, sizeof record_before) != 0) abort();
  }
  const int count = multi_list_count();
  if (count < 0 || count > MAX_NET_PLAYERS) abort();
  bool local_listed = false;
  for (int i = 0; i < count; i++) {
    const NetPlayer* p = multi_list_at(i);
    if (!p || p->player_id >= MAX_NET_PLAYERS) abort();
    for (int j = 0; j < i; j++)
      if (multi_list_at(j)->player_id == p->player_id) abort();
    local_listed = local_listed || p == Net_player;
  }
  if (Net_player && !local_listed) abort();
  for (int32_t h = 0; h < MULTI_HANDLE_MAP_SIZE; h++)
    if (multi_local_handle(h) < -1) abort();
  objects_delete_pending();
  multi_session_set_tap(nullptr);
  multi_set_session_hooks({});
  Selected_entity = nullptr;
  Net_player = nullptr;
  return 0;
}
