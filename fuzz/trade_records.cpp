// Trade records from peers: three machines (the host and two clients)
// trading, where any machine may receive a datagram of any bytes through
// the game's packet dispatcher (as from the host on a client, as from a
// client on the host), besides the players' own operations, deliveries of
// the records they send in any order, and time passing. After every step
// each machine's offers hold at most 16 entries of items inside the table
// with counts of at least one, and each party holds only items of the
// table. Input: a byte choosing the opening trade, then steps: an
// operation byte and its arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_players.h"
#include "Orrimund/multi/multi_trade.h"
#include "tests/support/trade_net.h"

using namespace trade_net;

namespace {

struct Input {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  bool more() const { return at < n; }
  uint8_t byte() { return at < n ? p[at++] : 0; }
};

net_addr address_of(int player) {
  net_addr a;
  a.addr = 0x7F000001u;
  a.port = static_cast<uint16_t>(41000 + player);
  return a;
}

NetPlayer* Players[NUM] = {};

// A datagram reaches machine k through the dispatcher, the game's trade
// machine standing in for it.
void datagram(Net& net, int k, int sender, const std::vector<uint8_t>& bytes) {
  for (int i = 0; i < NUM; i++) Players[i]->flags = i == 0 ? NETPLAYER_FLAG_HOST : 0;
  Net_player = Players[k];
  trade_machine() = net.machines[k];
  std::vector<uint8_t> exact(bytes);
  multi_process_packet(exact.data(), static_cast<int>(exact.size()), address_of(sender), true);
  net.machines[k] = trade_machine();
  // The game's machine keeps no hooks into this input's machines: the next
  // input's set-up resets it, and a reset may call them.
  trade_machine() = TradeMachine{};
  Net_player = nullptr;
}

void check_offer(const TradeOffer& o) {
  if (o.count < 0 || o.count > TRADE_MAX_ENTRIES) std::abort();
  for (int i = 0; i < o.count; i++)
    if (o.entries[i].index < 0 || o.entries[i].index >= TABLE_SIZE || o.entries[i].count < 1) std::abort();
}

void check(const Net& net) {
  for (int k = 0; k < NUM; k++) {
    check_offer(net.machines[k].local);
    check_offer(net.machines[k].remote);
    if (net.machines[k].state < TRADE_IDLE || net.machines[k].state > TRADE_CANCELLING) std::abort();
    for (const Item& i : net.worlds[k].items)
      if (i.index < 0 || i.index >= TABLE_SIZE || i.count < 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  multi_init();
  for (int i = 0; i < NUM; i++) {
    Players[i] = multi_alloc_player();
    Players[i]->player_id = static_cast<uint32_t>(i);
    Players[i]->addr = address_of(i);
  }
  Net net;
  for (int k = 0; k < NUM; k++) {
    net.worlds[k].gold = 1000;
    net.worlds[k].items = {{5, 2, 1}, {7, 3, 0}};
  }
  const int opening = in.byte() % 3;
  const int p = opening == 0 ? 1 : 0, q = opening == 2 ? 1 : 2;
  net.machines[p].request(hero_of(q));
  net.deliver_all();
  for (int steps = 0; in.more() && steps < 256; steps++) {
    const uint8_t op = in.byte();
    const int k = in.byte() % NUM;
    switch (op % 5) {
      case 0: {
        // Bytes from a peer: on a client as from the host, on the host as
        // from a client.
        const int sender = k == 0 ? 1 + (op >> 3) % 2 : 0;
        std::vector<uint8_t> bytes(in.byte() % 64);
        for (uint8_t& b : bytes) b = in.byte();
        datagram(net, k, sender, bytes);
        break;
      }
      case 1: {
        TradeMachine& m = net.machines[k];
        const int index = in.byte() % 12;
        const uint32_t count = in.byte();
        switch ((op >> 3) % 6) {
          case 0: m.request(hero_of(in.byte() % NUM)); break;
          case 1: m.add_item(index, count, 0); break;
          case 2: m.remove_item(index); break;
          case 3: m.ok(); break;
          case 4: m.cancel(); break;
          default: m.reset(); break;
        }
        break;
      }
      case 2: net.deliver(k, in.byte() % NUM); break;
      case 3:
        net.worlds[k].now += static_cast<uint32_t>(in.byte()) * 100;
        net.machines[k].frame();
        break;
      default: net.deliver_all(); break;
    }
    check(net);
  }
  multi_init();
  return 0;
}
