#pragma once
// Three machines of a networked game trading: the host (player 0) and two
// clients (players 1 and 2), each with its own party behind the trade
// hooks, joined by reliable links that keep their order but may be held:
// any link's next record can be delivered before any other's. The whole
// net is a value, so a test can copy it and try every order from one point.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_trade.h"

namespace trade_net {

constexpr int GOLD = 0;        // the item table's "Gold"
constexpr int TABLE_SIZE = 520;
constexpr int NUM = 3;
// Not a trade record: the host's word that a player left (his number).
constexpr int LEFT = -1;
inline int32_t hero_of(int player) { return 100 + player; }

struct Item {
  int index;
  uint32_t count;
  int32_t condition;
  bool operator==(const Item& o) const { return index == o.index && count == o.count && condition == o.condition; }
};

struct World {
  int player = 0;
  uint32_t gold = 0;
  std::vector<Item> items;
  bool unable = false, fighting = false, screen = false;
  int screen_opened = 0, screen_closed = 0;
  std::vector<std::string> messages;
  uint32_t now = 0;
  struct Net* net = nullptr;
  // The player file: what the party held when it was last stored, with
  // the machine's undecided exchange and committed ids (a machine that is
  // killed keeps only this).
  uint32_t file_gold = 0;
  std::vector<Item> file_items;
  TradePending file_pending;
  std::vector<uint32_t> file_ledger;
  int stores = 0;
  bool gone = false;
  void store();

  uint32_t count_of(int index) const {
    for (const Item& i : items)
      if (i.index == index) return i.count;
    return 0;
  }
};

struct Record {
  int type;
  std::vector<uint8_t> payload;
};

struct Net {
  World worlds[NUM];
  TradeMachine machines[NUM];
  std::deque<Record> links[NUM][NUM];  // [from][to]
  uint32_t next_id = 0x5EED0000;
  // What names the host to its clients; a test may give another host.
  uint32_t host_key = 0x484F5354;

  Net() {
    for (int i = 0; i < NUM; i++) worlds[i].player = i;
    link();
    // Each game has read its player file, which holds no trade yet.
    for (int i = 0; i < NUM; i++) machines[i].load(TradePending{}, nullptr, 0);
  }
  Net(const Net& o) { *this = o; }
  Net& operator=(const Net& o) {
    for (int i = 0; i < NUM; i++) {
      worlds[i] = o.worlds[i];
      machines[i] = o.machines[i];
      for (int j = 0; j < NUM; j++) links[i][j] = o.links[i][j];
    }
    next_id = o.next_id;
    host_key = o.host_key;
    link();
    return *this;
  }
  void link() {
    for (int i = 0; i < NUM; i++) {
      worlds[i].net = this;
      machines[i].ctx = &worlds[i];
      machines[i].hooks = worlds[i].gone ? TradeHooks{} : hooks();
    }
  }

  // One record from a link, split as the packet layer does.
  bool deliver(int from, int to) {
    std::deque<Record>& q = links[from][to];
    if (q.empty()) return false;
    if (worlds[to].gone) {
      q.clear();
      return false;
    }
    const Record r = q.front();
    q.pop_front();
    if (r.type == LEFT) {
      machines[to].player_left(hero_of(r.payload[0]));
      return true;
    }
    machines[to].receive(r.type, r.payload.data(), static_cast<int>(r.payload.size()), from);
    return true;
  }
  // Everything, link by link in a fixed order, until nothing moves.
  void deliver_all() {
    for (int guard = 0; guard < 10000; guard++) {
      bool moved = false;
      for (int f = 0; f < NUM; f++)
        for (int t = 0; t < NUM; t++) moved = deliver(f, t) || moved;
      if (!moved) return;
    }
  }
  // Player p's game ends: cleanly (its trade reset, the party stored) or
  // killed (its file as last stored). The host hears of it and tells the
  // others, as the leave record does; the host's end ends every game.
  // Records it sent before are on their way and arrive, as they do on a
  // network that loses nothing.
  // `own`: the player chose to leave (a client losing its host did not).
  void leave(int p, bool clean, bool own = true) {
    if (clean) {
      if (own) machines[p].leave();
      else machines[p].reset();
      worlds[p].store();
    }
    worlds[p].gone = true;
    machines[p].hooks = TradeHooks{};
    for (int f = 0; f < NUM; f++) links[f][p].clear();
    for (int t = 0; t < NUM; t++)
      while (deliver(p, t)) {
      }
    hear_left(p);
  }
  // The others learn that p left: the host at once, the clients through it.
  // Without its host a client's game ends too.
  void hear_left(int p) {
    if (p == 0) {
      for (int q = 1; q < NUM; q++)
        if (!worlds[q].gone) leave(q, true, false);
      return;
    }
    machines[0].player_left(hero_of(p));
    // The word goes behind what the host sent before it.
    for (int q = 1; q < NUM; q++)
      if (q != p && !worlds[q].gone) links[0][q].push_back(Record{LEFT, {static_cast<uint8_t>(p)}});
  }
  // Player p's game starts again from its file and, a client, joins the
  // host again; the file's trade block is read as the game reads it.
  void restart(int p) {
    World& w = worlds[p];
    w.gone = false;
    w.gold = w.file_gold;
    w.items = w.file_items;
    w.screen = false;
    for (int q = 0; q < NUM; q++) links[p][q].clear(), links[q][p].clear();
    machines[p] = TradeMachine{};
    machines[p].ctx = &w;
    machines[p].hooks = hooks();
    machines[p].load(w.file_pending, w.file_ledger.data(), static_cast<int>(w.file_ledger.size()));
  }
  // Every game ended is started again, and each game's frame runs until
  // nothing more moves: a client asks its host about an undecided exchange.
  void settle_all() {
    for (int p = 0; p < NUM; p++)
      if (worlds[p].gone) restart(p);
    for (int p = 0; p < NUM; p++)
      if (!machines[p].loaded) machines[p].load(worlds[p].file_pending, worlds[p].file_ledger.data(),
                                                static_cast<int>(worlds[p].file_ledger.size()));
    for (int round = 0; round < 3; round++) {
      for (int p = 0; p < NUM; p++) {
        worlds[p].now += TRADE_SETTLE_ASK_MS;
        machines[p].frame();
      }
      deliver_all();
    }
  }
  bool idle_links() const {
    for (int f = 0; f < NUM; f++)
      for (int t = 0; t < NUM; t++)
        if (!links[f][t].empty()) return false;
    return true;
  }

  static World& w(void* ctx) { return *static_cast<World*>(ctx); }
  static int find(const World& world, int index) {
    for (size_t i = 0; i < world.items.size(); i++)
      if (world.items[i].index == index) return static_cast<int>(i);
    return -1;
  }

  static TradeHooks hooks() {
    TradeHooks h;
    h.is_host = [](void* c) { return w(c).player == 0; };
    h.local_hero = [](void* c) { return hero_of(w(c).player); };
    h.player_of_hero = [](void* c, int32_t hero) {
      return hero >= 100 && hero < 100 + NUM && !w(c).net->worlds[hero - 100].gone ? hero - 100 : -1;
    };
    h.hero_of_player = [](void*, int player) { return player >= 0 && player < NUM ? hero_of(player) : -1; };
    h.send = [](void* c, int player, const uint8_t* rec, int n, bool) {
      World& from = w(c);
      const int to = player < 0 ? 0 : player;
      from.net->links[from.player][to].push_back(Record{rec[0], std::vector<uint8_t>(rec + 3, rec + n)});
    };
    h.hud_message = [](void* c, const char* text) { w(c).messages.push_back(text); };
    h.open_screen = [](void* c) {
      w(c).screen = true;
      w(c).screen_opened++;
    };
    h.close_screen = [](void* c) {
      w(c).screen = false;
      w(c).screen_closed++;
    };
    h.screen_open = [](void* c) { return w(c).screen; };
    h.hero_unable = [](void* c) { return w(c).unable; };
    h.hero_fighting = [](void* c) { return w(c).fighting; };
    h.now_ms = [](void* c) { return w(c).now; };
    h.gold = [](void* c) { return w(c).gold; };
    h.set_gold = [](void* c, uint32_t g) { w(c).gold = g; };
    h.gold_item = [](void*) { return GOLD; };
    h.item_table_size = [](void*) { return TABLE_SIZE; };
    h.find_item = [](void* c, int index) { return find(w(c), index); };
    h.item_count = [](void* c, int entry) { return w(c).items.at(static_cast<size_t>(entry)).count; };
    h.take_item = [](void* c, int entry, uint32_t count) {
      std::vector<Item>& items = w(c).items;
      Item& i = items.at(static_cast<size_t>(entry));
      if (i.count <= count) items.erase(items.begin() + entry);
      else i.count -= count;
    };
    h.add_item = [](void* c, int index, uint32_t count, int32_t condition) {
      World& world = w(c);
      const int at = find(world, index);
      if (at >= 0) {
        uint32_t& held = world.items[static_cast<size_t>(at)].count;
        held = held > UINT32_MAX - count ? UINT32_MAX : held + count;
      }
      else world.items.push_back(Item{index, count, condition});
    };
    h.store = [](void* c) { w(c).store(); };
    h.host_key = [](void* c) { return w(c).net->host_key; };
    h.new_id = [](void* c) { return ++w(c).net->next_id; };
    return h;
  }
};

inline void World::store() {
  file_gold = gold;
  file_items = items;
  const TradeMachine& m = net->machines[player];
  if (m.loaded) {
    file_pending = m.pending;
    file_ledger.assign(m.ledger, m.ledger + m.ledger_count);
  }
  stores++;
}

}  // namespace trade_net
