// The game's side of trading: the trade hooks filled with the party, the
// screens, the HUD line and the network, and the request the world input
// sends when a player clicks another player's hero.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <strings.h>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Orrimund/multi/multi_game.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_players.h"
#include "Orrimund/multi/multi_trade.h"
#include "Orrimund/multi/multi_trade_game.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/screen_ui.h"
#include "Orrimund/player/plr_file.h"
#include "Orrimund/screens/screens.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/crc32.h"
#include "quarn/os/timer.h"
#include "quarn/platform/thread.h"

namespace {

// Packets carry the host's handles: on the host a hero's own.
int32_t net_id(const living_entity* e) {
  if (!e) return -1;
  return multi_local_is_host() ? e->handle : e->net_handle;
}

living_entity* hero_of(const NetPlayer* p) { return p ? entity_from_handle(p->hero) : nullptr; }
living_entity* own_hero() { return hero_of(Net_player); }

// The hero whose file the game's machine read its trade block from; its
// saves carry the machine's block from then on.
char g_owner[PLR_NAME_LEN] = {};
// A test's wish to see the game stop right after its next trade store.
bool g_pause_after_store = false;

void to_offer(const std::vector<PlrData::Stack>& in, TradeOffer* out) {
  *out = TradeOffer{};
  for (const PlrData::Stack& s : in) {
    if (out->count >= TRADE_MAX_ENTRIES) break;
    out->entries[out->count++] = TradeEntry{static_cast<int32_t>(s.item), s.count, s.charges};
  }
}
std::vector<PlrData::Stack> from_offer(const TradeOffer& o) {
  std::vector<PlrData::Stack> out;
  for (int i = 0; i < o.count; i++)
    out.push_back({static_cast<uint32_t>(o.entries[i].index), o.entries[i].count, o.entries[i].condition});
  return out;
}

bool trade_block_of(const char* hero_name, PlrData::Trade* out) {
  const TradeMachine& m = trade_machine();
  if (!m.loaded || !hero_name || strcasecmp(hero_name, g_owner) != 0) return false;
  *out = PlrData::Trade{};
  out->pending = m.pending.active;
  if (m.pending.active) {
    out->id = m.pending.id;
    out->host = m.pending.host;
    out->give = from_offer(m.pending.give);
    out->take = from_offer(m.pending.take);
  }
  out->ledger.assign(m.ledger, m.ledger + m.ledger_count);
  return true;
}

uint32_t name_key(const char* name) {
  const uint32_t k = crc32_of(name, strnlen(name, sizeof(NetPlayer::name)));
  return k ? k : 1;
}

}  // namespace

void multi_trade_load_file(const char* hero_name, const char* file_name) {
  // A hero without a readable file trades from an empty block: an exchange
  // it writes ahead must reach its next store.
  PlrData d;
  if (file_name && plr_read(&d, file_name) != PLR_OK) d = PlrData{};
  TradePending p;
  p.active = d.trade.pending;
  p.id = d.trade.id;
  p.host = d.trade.host;
  to_offer(d.trade.give, &p.give);
  to_offer(d.trade.take, &p.take);
  std::snprintf(g_owner, sizeof g_owner, "%s", hero_name);
  trade_load(p, d.trade.ledger.data(), static_cast<int>(d.trade.ledger.size()));
  if (p.active) console_printf("Trade %08x undecided, to be asked of its host\n", p.id);
}

void multi_trade_game_init() {
  TradeHooks h;
  h.is_host = [](void*) { return multi_local_is_host(); };
  h.local_hero = [](void*) { return net_id(own_hero()); };
  h.player_of_hero = [](void*, int32_t hero) {
    for (int i = 0; i < multi_list_count(); i++) {
      const NetPlayer* p = multi_list_at(i);
      if (hero >= 0 && net_id(hero_of(p)) == hero) return static_cast<int>(p->player_id);
    }
    return -1;
  };
  h.hero_of_player = [](void*, int player) { return net_id(hero_of(multi_find_player_by_id(player))); };
  // The packet layer sends a buffer only when it is full or flushed, so
  // every trade record goes at once.
  h.send = [](void*, int player, const uint8_t* record, int length, bool) {
    NetPlayer* to = player < 0 ? nullptr : multi_find_player_by_id(player);
    if (player >= 0 && !to) return;
    multi_send_reliable(record, length, to, true);
  };
  h.hud_message = [](void*, const char* text) { hud_message(text); };
  h.open_screen = [](void*) {
    set_screen(SCREEN_TRADE);
    console_printf("Trade screen open\n");
  };
  h.close_screen = [](void*) {
    if (screen_get_current() == SCREEN_TRADE) set_screen(SCREEN_HUD);
    console_printf("Trade ended\n");
  };
  h.screen_open = [](void*) { return screen_get_current() != SCREEN_HUD; };
  h.hero_unable = [](void*) {
    const living_entity* e = own_hero();
    return !e || (e->state & (ES_HELD | ES_DEAD | ES_DOWN)) != 0;
  };
  h.hero_fighting = [](void*) {
    const living_entity* e = own_hero();
    return e && e->ai.state == AI_STATE_COMBAT;
  };
  h.now_ms = [](void*) { return timer_get(1000); };
  multi_trade_party_hooks(&h);
  // An exchange goes into the player file at once: the partner's has it.
  h.store = [](void*) {
    if (Net_player) multi_store_player(Net_player->completion_bits);
    console_printf("Trade stored\n");
    if (g_pause_after_store) {
      g_pause_after_store = false;
      console_printf("Trade paused after its store\n");
      platform_stop_process();
    }
  };
  h.host_key = [](void*) -> uint32_t {
    if (!Net_player) return 0;
    for (int i = 0; i < multi_list_count(); i++) {
      const NetPlayer* p = multi_list_at(i);
      if (p->flags & NETPLAYER_FLAG_HOST) return name_key(p->name);
    }
    return multi_local_is_host() ? name_key(Net_player->name) : 0;
  };
  // Unique across the host's restarts, whose generator starts alike: the
  // wall clock and a count go in, and an id the host still remembers is
  // drawn again.
  h.new_id = [](void*) -> uint32_t {
    static uint32_t count = 0;
    const TradeMachine& m = trade_machine();
    for (;;) {
      const uint64_t now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
      uint32_t mix[4] = {static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32), ++count,
                         static_cast<uint32_t>(os_rand()) << 15 | static_cast<uint32_t>(os_rand())};
      const uint32_t id = crc32_of(mix, sizeof mix);
      bool known = id == 0;
      for (int i = 0; i < m.ledger_count; i++) known |= m.ledger[i] == id;
      if (!known) return id;
    }
  };
  trade_set_hooks(h);
  Plr_trade_of = trade_block_of;
}

void multi_trade_party_hooks(TradeHooks* out) {
  TradeHooks& h = *out;
  h.gold = [](void*) { return Party_inventory.gold; };
  h.set_gold = [](void*, uint32_t gold) { Party_inventory.gold = gold; };
  h.gold_item = [](void*) { return item_lookup("Gold"); };
  h.item_table_size = [](void*) { return Num_item_infos; };
  h.find_item = [](void*, int index) { return party_inventory_find_by_index(index); };
  h.item_count = [](void*, int entry) {
    return entry >= 0 && entry < Party_inventory.count ? Party_inventory.entries[entry].count : 0u;
  };
  h.take_item = [](void*, int entry, uint32_t count) {
    if (entry < 0 || entry >= Party_inventory.count) return;
    InventoryEntry& e = Party_inventory.entries[entry];
    if (e.count <= count) party_inventory_remove(entry, true, false);
    else e.count -= count;
  };
  h.add_item = [](void*, int index, uint32_t count, int32_t condition) {
    item_instance* item = item_create(index);
    if (!item) return;
    item->charges = condition;
    party_inventory_add(item, count > INT32_MAX ? INT32_MAX : static_cast<int>(count), true);
  };
}

void multi_trade_player_left(living_entity* hero) {
  if (hero) trade_player_left(net_id(hero));
}

void multi_send_it_rqst(living_entity* other) {
  if (!Net_player || !other) return;
  trade_request(net_id(other));
}

// ---- developer console ---------------------------------------------------------

namespace {

void print_trade() {
  const TradeMachine& m = trade_machine();
  console_printf("Trade state %d, partner %d, offer %d, partner's offer %d\n", m.state, m.partner, m.local.count,
                 m.remote.count);
  for (int i = 0; i < m.remote.count; i++)
    console_printf("Partner offers %d x%u\n", m.remote.entries[i].index, m.remote.entries[i].count);
}

ConsoleCommand cc_trade_ask("trade_ask", "Asks the player of that name to trade, as a click on their hero does", [] {
  char name[CONSOLE_MAX_ARG + 1];
  console_get_name(name, sizeof name);
  if (!Console_run) return;
  for (int i = 0; i < multi_list_count(); i++) {
    NetPlayer* p = multi_list_at(i);
    if (p == Net_player || strcasecmp(p->name, name) != 0) continue;
    multi_send_it_rqst(hero_of(p));
    console_printf("Asked %s to trade\n", p->name);
    return;
  }
  console_printf("No player %s\n", name);
});

ConsoleCommand cc_trade_offer("trade_offer", "Offers an item of the party (by name, optional count; Gold: an amount)", [] {
  char name[CONSOLE_MAX_ARG + 1];
  console_get_name(name, sizeof name);
  console_get_arg(ARG_INT | ARG_NONE);
  const int count = (Console_arg.type & ARG_INT) && Console_arg.int_value > 0 ? Console_arg.int_value : 1;
  if (!Console_run) return;
  const int index = item_lookup(name);
  const int at = party_inventory_find_by_index(index);
  if (index < 0 || (index != item_lookup("Gold") && at < 0)) {
    console_printf("No item %s in the party\n", name);
    return;
  }
  trade_add_item(index, static_cast<uint32_t>(count), at >= 0 ? Party_inventory.entries[at].item->charges : 0);
  print_trade();
});

ConsoleCommand cc_trade_ok("trade_ok", "Confirms the trade", [] {
  if (!Console_run) return;
  trade_ok();
  print_trade();
});

ConsoleCommand cc_trade_cancel("trade_cancel", "Cancels the trade", [] {
  if (!Console_run) return;
  trade_cancel();
  print_trade();
});

// The trade runs end a game at one chosen instant of the exchange: right
// after its file is written, before a word of it goes out.
ConsoleCommand cc_trade_pause("trade_pause_after_store", "Stops this game right after its next trade store", [] {
  if (!Console_run) return;
  g_pause_after_store = true;
  console_printf("Trade will pause after its next store\n");
});

ConsoleCommand cc_trade_status("trade_status", "Prints the trade's state and offers", [] {
  if (!Console_run) return;
  print_trade();
});

}  // namespace
