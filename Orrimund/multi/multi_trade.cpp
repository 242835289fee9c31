#include "Orrimund/multi/multi_trade.h"

#include <cstring>

#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_players.h"
#include "quarn/network/net_bytes.h"
#include "quarn/os/hook_tables.h"

namespace {

uint32_t add_saturated(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

bool is_gold(const TradeHooks& h, void* ctx, int index) {
  return h.gold_item && index >= 0 && index == h.gold_item(ctx);
}

// Adds to an offer's entry of that item, or a new entry; false when the
// offer is full.
bool offer_add(TradeOffer& o, int index, uint32_t count, int32_t condition) {
  const int i = o.find(index);
  if (i >= 0) {
    o.entries[i].count = add_saturated(o.entries[i].count, count);
    return true;
  }
  if (o.count >= TRADE_MAX_ENTRIES) return false;
  o.entries[o.count++] = TradeEntry{index, count, condition};
  return true;
}

// One item back (all of it for gold); an entry below 1 goes and the later
// ones move up.
void offer_take_back(TradeOffer& o, int index, bool gold) {
  const int i = o.find(index);
  if (i < 0) return;
  if (gold || o.entries[i].count <= 1) {
    for (int k = i; k + 1 < o.count; k++) o.entries[k] = o.entries[k + 1];
    o.entries[--o.count] = TradeEntry{};
  } else {
    o.entries[i].count--;
  }
}

}  // namespace

int TradeOffer::find(int index) const {
  for (int i = 0; i < count; i++)
    if (entries[i].index == index) return i;
  return -1;
}

uint32_t TradeOffer::amount(int index) const {
  const int i = find(index);
  return i < 0 ? 0 : entries[i].count;
}

int TradeRecord::payload_length(int type) {
  switch (type) {
    case IT_ACPT:
    case IT_CNCL:
      return 4;
    case IT_RQST:
    case IT_DENY:
    case IT_RMVI:
    case IT_OKAY:
    case IT_QURY:
      return 8;
    case IT_STAT:
      return 12;
    case IT_ADDI:
      return 16;
    default:
      return -1;
  }
}

namespace {
bool exchange_state(uint32_t state) { return state >= TRADE_STAT_DONE && state <= TRADE_STAT_SETTLED; }
}  // namespace

int TradeRecord::length() const {
  if (type == IT_STAT && exchange_state(words[2])) return TRADE_STAT_LONG;
  return payload_length(type);
}

int TradeRecord::write(uint8_t* out) const {
  const int n = length();
  if (n < 0) return 0;
  out[0] = static_cast<uint8_t>(type);
  net_put16(out + 1, static_cast<uint16_t>(n));
  for (int i = 0; i < n / 4; i++) net_put32(out + MULTI_RECORD_HEAD + 4 * i, words[i]);
  return MULTI_RECORD_HEAD + n;
}

bool TradeRecord::read(int type, const uint8_t* payload, int length, TradeRecord* out) {
  const int n = payload_length(type);
  const bool with_id = type == IT_STAT && length == TRADE_STAT_LONG;
  if (n < 0 || (length != n && !with_id)) return false;
  *out = TradeRecord{};
  out->type = type;
  for (int i = 0; i < length / 4; i++) out->words[i] = net_get32(payload + 4 * i);
  // An exchange's word without its id names no trade.
  return type != IT_STAT || exchange_state(out->words[2]) == with_id;
}

namespace {
int find_deal(const TradeMachine& m, int32_t a, int32_t b) {
  for (int i = 0; i < m.deal_count; i++) {
    const TradeDeal& d = m.deals[i];
    if ((d.hero[0] == a && d.hero[1] == b) || (d.hero[0] == b && d.hero[1] == a)) return i;
  }
  return -1;
}
bool in_deal(const TradeMachine& m, int32_t hero) {
  for (int i = 0; i < m.deal_count; i++)
    if (m.deals[i].hero[0] == hero || m.deals[i].hero[1] == hero) return true;
  return false;
}
int find_asked(const TradeMachine& m, int32_t requester) {
  for (int i = 0; i < m.asked_count; i++)
    if (m.asked[i][0] == requester) return i;
  return -1;
}
void forget_asked(TradeMachine& m, int32_t requester) {
  const int i = find_asked(m, requester);
  if (i < 0) return;
  m.asked[i][0] = m.asked[m.asked_count - 1][0];
  m.asked[i][1] = m.asked[m.asked_count - 1][1];
  m.asked_count--;
}
void drop_deal(TradeMachine& m, int i) { m.deals[i] = m.deals[--m.deal_count]; }
}  // namespace

// ---- the local side ----------------------------------------------------------

void TradeMachine::clear(bool close) {
  state = TRADE_IDLE;
  partner = -1;
  local = TradeOffer{};
  remote = TradeOffer{};
  revision = 0;
  escrow = false;
  written = false;
  if (close && hooks.close_screen) hooks.close_screen(ctx);
}

bool TradeMachine::present(int32_t hero) const {
  return hero >= 0 && (hero == hooks.local_hero(ctx) || hooks.player_of_hero(ctx, hero) >= 0);
}

bool TradeMachine::wired() const {
  const TradeHooks& h = hooks;
  return h.is_host && h.local_hero && h.player_of_hero && h.hero_of_player && h.send && h.open_screen &&
         h.screen_open && h.hero_unable && h.hero_fighting && h.now_ms && h.gold && h.set_gold && h.gold_item &&
         h.item_table_size && h.find_item && h.item_count && h.take_item && h.add_item && h.store &&
         h.host_key && h.new_id;
}

void TradeMachine::request(int32_t partner_hero) {
  if (!wired()) return;
  const int32_t self = hooks.local_hero(ctx);
  if (state != TRADE_IDLE || partner_hero < 0 || partner_hero == self) return;
  if (pending.active) {
    // Its own goods are promised to an exchange its host has not settled.
    if (hooks.hud_message) hooks.hud_message(ctx, "An earlier trade is not settled yet");
    return;
  }
  clear(false);
  state = TRADE_ASKED;
  partner = partner_hero;
  asked_ms = hooks.now_ms(ctx);
  TradeRecord r{IT_RQST, {static_cast<uint32_t>(partner_hero), static_cast<uint32_t>(self)}};
  send_to(r);
}

void TradeMachine::add_item(int index, uint32_t count, int32_t condition) {
  if (!wired()) return;
  if (state != TRADE_OPEN && state != TRADE_PARTNER_OK) return;
  if (count < 1 || index < 0 || index >= hooks.item_table_size(ctx)) return;
  if (!offer_add(local, index, count, condition)) return;
  changed();
  send_to(TradeRecord{IT_ADDI, {static_cast<uint32_t>(partner), static_cast<uint32_t>(index), count,
                                static_cast<uint32_t>(condition)}});
}

void TradeMachine::remove_item(int index) {
  if (!wired()) return;
  if (state != TRADE_OPEN && state != TRADE_PARTNER_OK) return;
  if (local.find(index) < 0) return;
  offer_take_back(local, index, is_gold(hooks, ctx, index));
  changed();
  send_to(TradeRecord{IT_RMVI, {static_cast<uint32_t>(partner), static_cast<uint32_t>(index)}});
}

void TradeMachine::ok() {
  if (!wired()) return;
  if (state != TRADE_OPEN && state != TRADE_PARTNER_OK) return;
  if (!take_goods()) {
    // Something offered is gone from the party: neither side completes.
    if (hooks.hud_message) hooks.hud_message(ctx, "Trade cancelled");
    cancel();
    return;
  }
  state = state == TRADE_OPEN ? TRADE_LOCAL_OK : TRADE_BOTH_OK;
  // On the host the word that the trade is done may come back at once.
  send_to(TradeRecord{IT_OKAY, {static_cast<uint32_t>(partner), revision}});
}

void TradeMachine::cancel() {
  if (!wired() || state == TRADE_IDLE || state == TRADE_CANCELLING) return;
  const TradeRecord r{IT_CNCL, {static_cast<uint32_t>(partner)}};
  if (escrow) {
    // The host may already have completed the trade with this side's
    // confirmation: the goods stay out until it says.
    state = TRADE_CANCELLING;
    if (hooks.close_screen) hooks.close_screen(ctx);
  } else {
    clear(true);
  }
  send_to(r);
}

void TradeMachine::reset() {
  if (wired() && hooks.is_host(ctx)) {
    // The host's word to exchange will not come any more: a trade whose
    // client sides were writing themselves ahead is cancelled on both, so
    // that they store their parties as they were.
    while (deal_count > 0) {
      const TradeDeal d = deals[0];
      drop_deal(*this, 0);
      if (d.committing < 0) continue;
      for (int s = 0; s < 2; s++)
        deliver(TradeRecord{IT_CNCL, {static_cast<uint32_t>(d.hero[s])}}, d.hero[1 - s]);
    }
  }
  if (written && !hooks.is_host(ctx)) {
    // No word from the host any more this game: the exchange stays
    // undecided in the file, the own goods out, until the host is asked.
    escrow = false;
    written = false;
  }
  roll_back();
  clear(false);
  deal_count = 0;
  asked_count = 0;
}

void TradeMachine::leave() {
  // A side that answered may see the host complete the trade without it:
  // the exchange stays undecided until they meet again.
  reset();
}

void TradeMachine::load(const TradePending& p, const uint32_t* ids, int count) {
  pending = p;
  ledger_count = 0;
  for (int i = 0; i < count && i < TRADE_MAX_LEDGER; i++) ledger[ledger_count++] = ids[i];
  loaded = true;
  settle_asked = false;
}

void TradeMachine::frame() {
  if (!wired()) return;
  if (pending.active && loaded && !hooks.is_host(ctx) && hooks.local_hero(ctx) >= 0 &&
      hooks.host_key(ctx) == pending.host &&
      (!settle_asked || hooks.now_ms(ctx) - settle_asked_ms >= TRADE_SETTLE_ASK_MS)) {
    // Only the host that named the trade knows whether it stands; it may
    // not have read its file yet, so the question is asked again.
    settle_asked = true;
    settle_asked_ms = hooks.now_ms(ctx);
    send_to(TradeRecord{IT_STAT, {0xFFFFFFFFu, static_cast<uint32_t>(hooks.local_hero(ctx)), TRADE_STAT_ASK,
                                  pending.id}});
  }
  if (state != TRADE_ASKED) return;
  if (hooks.now_ms(ctx) - asked_ms < TRADE_REQUEST_TIMEOUT_MS) return;
  // No answer: the request is withdrawn, so that a late acceptance ends
  // on both machines, and trading is free again.
  const TradeRecord r{IT_CNCL, {static_cast<uint32_t>(partner)}};
  clear(false);
  send_to(r);
}

void TradeMachine::player_left(int32_t hero, bool put_out) {
  if (!wired() || hero < 0) return;
  if (hooks.is_host(ctx)) {
    for (int i = asked_count - 1; i >= 0; i--)
      if (asked[i][0] == hero || asked[i][1] == hero) forget_asked(*this, asked[i][0]);
    for (int i = deal_count - 1; i >= 0; i--) {
      const TradeDeal d = deals[i];
      if (d.hero[0] != hero && d.hero[1] != hero) continue;
      const int side = d.hero[0] == hero ? 0 : 1;
      const int32_t other = d.hero[1 - side];
      // A side whose file holds the exchange keeps it: the trade completes
      // for the other once it has written too. Any other leaver cancels,
      // and the other side gets its goods back (and its file, if written).
      if (d.committing >= 0 && d.written[side] && !put_out) continue;
      drop_deal(*this, i);
      deliver(TradeRecord{IT_CNCL, {static_cast<uint32_t>(other)}}, hero);
    }
  }
  // What the host's cancel has not already ended here (a request, or a
  // client hearing of the leave). A side written ahead waits for the host's
  // word: the partner may have written too before leaving.
  if (partner != hero || state == TRADE_IDLE || written) return;
  const bool shown = state != TRADE_CANCELLING;
  return_goods();
  clear(shown);
}

void TradeMachine::changed() {
  revision++;
  if (state == TRADE_PARTNER_OK) state = TRADE_OPEN;
}

void TradeMachine::withdraw_ok() {
  if (state < TRADE_LOCAL_OK) return;
  return_goods();
  state = TRADE_OPEN;
}

bool TradeMachine::take_goods() {
  const uint32_t purse = hooks.gold(ctx);
  for (int i = 0; i < local.count; i++) {
    const TradeEntry& e = local.entries[i];
    if (is_gold(hooks, ctx, e.index)) {
      if (e.count > purse) return false;
      continue;
    }
    const int at = hooks.find_item(ctx, e.index);
    if (at < 0 || hooks.item_count(ctx, at) < e.count) return false;
  }
  for (int i = 0; i < local.count; i++) {
    const TradeEntry& e = local.entries[i];
    if (is_gold(hooks, ctx, e.index)) hooks.set_gold(ctx, hooks.gold(ctx) - e.count);
    else hooks.take_item(ctx, hooks.find_item(ctx, e.index), e.count);
  }
  escrow = true;
  return true;
}

void TradeMachine::return_goods() {
  if (!escrow) return;
  escrow = false;
  for (int i = 0; i < local.count; i++) {
    const TradeEntry& e = local.entries[i];
    if (is_gold(hooks, ctx, e.index)) hooks.set_gold(ctx, add_saturated(hooks.gold(ctx), e.count));
    else hooks.add_item(ctx, e.index, e.count, e.condition);
  }
}

namespace {
void give_remote(const TradeMachine& m) {
  for (int i = 0; i < m.remote.count; i++) {
    const TradeEntry& e = m.remote.entries[i];
    if (is_gold(m.hooks, m.ctx, e.index)) m.hooks.set_gold(m.ctx, add_saturated(m.hooks.gold(m.ctx), e.count));
    else m.hooks.add_item(m.ctx, e.index, e.count, e.condition);
  }
}
}  // namespace

void TradeMachine::write_ahead(uint32_t id) {
  // The exchange stored undecided: a game killed or cut off from here on
  // finds it in its file and asks the host, which may complete the trade
  // for the partner on this answer even if this side is gone by then. The
  // own goods stay out; the partner's come in on the host's word alone.
  pending.active = true;
  pending.id = id;
  pending.host = hooks.host_key(ctx);
  pending.give = local;
  pending.take = remote;
  written = true;
  hooks.store(ctx);
  // The screen closes; like a cancel after confirming, the host's word is
  // awaited.
  if (state != TRADE_CANCELLING && hooks.close_screen) hooks.close_screen(ctx);
  state = TRADE_CANCELLING;
  send_to(TradeRecord{IT_STAT, {static_cast<uint32_t>(partner), static_cast<uint32_t>(hooks.local_hero(ctx)),
                                TRADE_STAT_DONE, id}});
}

void TradeMachine::complete() {
  const bool shown = state != TRADE_CANCELLING;
  give_remote(*this);
  // The own goods left the party at the confirmation.
  escrow = false;
  clear(shown);
  hooks.store(ctx);
}

void TradeMachine::roll_back() {
  const bool was_written = written;
  if (was_written) pending = TradePending{};
  return_goods();
  written = false;
  if (was_written) hooks.store(ctx);
}

// A client's undecided exchange, as its host says: the partner's goods in,
// or the own goods back; the trade of this game, if it is that one, ends.
void TradeMachine::settle(bool commit) {
  const TradePending p = pending;
  pending = TradePending{};
  const TradeOffer& in = commit ? p.take : p.give;
  for (int i = 0; i < in.count; i++) {
    const TradeEntry& e = in.entries[i];
    if (is_gold(hooks, ctx, e.index)) hooks.set_gold(ctx, add_saturated(hooks.gold(ctx), e.count));
    else hooks.add_item(ctx, e.index, e.count, e.condition);
  }
  if (written) {
    escrow = false;
    written = false;
    clear(state != TRADE_CANCELLING);
  }
  hooks.store(ctx);
  if (hooks.hud_message) hooks.hud_message(ctx, commit ? "Trade settled: done" : "Trade settled: undone");
  if (commit)
    send_to(TradeRecord{IT_STAT, {0xFFFFFFFFu, static_cast<uint32_t>(hooks.local_hero(ctx)), TRADE_STAT_SETTLED,
                                  p.id}});
}

bool TradeMachine::committed(uint32_t id) const {
  for (int i = 0; i < ledger_count; i++)
    if (ledger[i] == id) return true;
  return false;
}

// Host: a client asks about an exchange it holds undecided. What is not
// committed never will be: a trade still open under that id ends here.
void TradeMachine::answer(uint32_t id, int32_t to_hero) {
  const bool yes = committed(id);
  if (!yes)
    for (int i = deal_count - 1; i >= 0; i--) {
      if (deals[i].committing < 0 || deals[i].id != id) continue;
      const TradeDeal d = deals[i];
      drop_deal(*this, i);
      for (int s = 0; s < 2; s++)
        if (d.hero[s] != to_hero) deliver(TradeRecord{IT_CNCL, {static_cast<uint32_t>(d.hero[s])}}, d.hero[1 - s]);
    }
  deliver(TradeRecord{IT_STAT, {static_cast<uint32_t>(to_hero), static_cast<uint32_t>(hooks.local_hero(ctx)),
                                static_cast<uint32_t>(yes ? TRADE_STAT_COMMIT : TRADE_STAT_ABORT), id}},
          hooks.local_hero(ctx));
}

// Host: every client side has written itself ahead; the host's own side
// exchanges and stores first, then the clients hear.
void TradeMachine::decide(int i) {
  const TradeDeal d = deals[i];
  drop_deal(*this, i);
  const int32_t self = hooks.local_hero(ctx);
  // The id is kept once for each client side, each of which says when it
  // has taken the exchange in: the partner's word must not make the host
  // forget it for a side still to ask.
  const int clients = (d.hero[0] != self) + (d.hero[1] != self);
  if (ledger_count + clients > TRADE_MAX_LEDGER) {
    // No room to remember the trade for a client that may ask: it does not
    // happen, and the sides take their goods back.
    for (int s = 0; s < 2; s++) deliver(TradeRecord{IT_CNCL, {static_cast<uint32_t>(d.hero[s])}}, d.hero[1 - s]);
    return;
  }
  // The commitment and the host's own exchange go into its file in one
  // store; a host killed before it has committed nothing.
  for (int c = 0; c < clients; c++) ledger[ledger_count++] = d.id;
  if (d.hero[0] != self && d.hero[1] != self) hooks.store(ctx);
  for (int pass = 0; pass < 2; pass++)
    for (int s = 0; s < 2; s++) {
      if ((d.hero[s] == self) != (pass == 0)) continue;
      deliver(TradeRecord{IT_STAT, {static_cast<uint32_t>(d.hero[s]), static_cast<uint32_t>(d.hero[1 - s]),
                                    TRADE_STAT_COMMIT, d.id}},
              d.hero[1 - s]);
    }
}

// ---- records -----------------------------------------------------------------

void TradeMachine::send_to(const TradeRecord& r) {
  if (hooks.is_host(ctx)) {
    const int32_t self = hooks.local_hero(ctx);
    if (arbitrate(r, self)) deliver(r, self);
    return;
  }
  uint8_t out[TRADE_RECORD_MAX];
  const int n = r.write(out);
  Packet_types[r.type].sent_count++;
  hooks.send(ctx, -1, out, n, r.type == IT_RQST || r.type == IT_DENY || r.type == IT_ACPT);
}

// Host: a record on to its addressee, here or at its player.
void TradeMachine::deliver(const TradeRecord& r, int32_t from_hero) {
  const int32_t to = static_cast<int32_t>(r.words[0]);
  if (to == hooks.local_hero(ctx)) {
    handle(r, from_hero);
    return;
  }
  const int player = hooks.player_of_hero(ctx, to);
  if (player < 0) return;
  uint8_t out[TRADE_RECORD_MAX];
  const int n = r.write(out);
  Packet_types[r.type].sent_count++;
  hooks.send(ctx, player, out, n, false);
}

void TradeMachine::receive(int type, const uint8_t* payload, int length, int from_player) {
  TradeRecord r;
  if (!wired() || !TradeRecord::read(type, payload, length, &r)) return;
  if (!hooks.is_host(ctx)) {
    // A client takes what the host passes on for its own hero.
    if (static_cast<int32_t>(r.words[0]) != hooks.local_hero(ctx)) return;
    handle(r, -1);
    return;
  }
  // A client speaks for its own hero alone.
  const int32_t from = hooks.hero_of_player(ctx, from_player);
  if (from < 0 || from == hooks.local_hero(ctx)) return;
  if ((type == IT_RQST || type == IT_QURY || type == IT_STAT) && static_cast<int32_t>(r.words[1]) != from) return;
  if (type == IT_STAT && r.words[2] > TRADE_CANCELLING && r.words[2] != TRADE_STAT_DONE &&
      r.words[2] != TRADE_STAT_ASK && r.words[2] != TRADE_STAT_SETTLED)
    return;
  if (arbitrate(r, from)) deliver(r, from);
}

// Host: what a record does to the trades it arbitrates, and whether it goes
// on to its addressee.
bool TradeMachine::arbitrate(const TradeRecord& r, int32_t from) {
  const int32_t to = static_cast<int32_t>(r.words[0]);
  switch (r.type) {
    case IT_RQST: {
      forget_asked(*this, from);
      if (asked_count < TRADE_MAX_DEALS * 2) {
        asked[asked_count][0] = from;
        asked[asked_count][1] = to;
        asked_count++;
      }
      return true;
    }
    case IT_DENY:
      if (find_asked(*this, to) >= 0 && asked[find_asked(*this, to)][1] == from) forget_asked(*this, to);
      return true;
    case IT_ACPT: {
      const int a = find_asked(*this, to);
      const bool stands = a >= 0 && asked[a][1] == from;
      if (stands) forget_asked(*this, to);
      if (stands && !in_deal(*this, from) && !in_deal(*this, to) && deal_count < TRADE_MAX_DEALS) {
        deals[deal_count++] = TradeDeal{{to, from}, 0, 0, {false, false}};
        return true;
      }
      // The request was withdrawn or its asker is trading elsewhere: the
      // acceptor's side closes again.
      deliver(TradeRecord{IT_CNCL, {static_cast<uint32_t>(from)}}, to);
      return false;
    }
    case IT_ADDI:
    case IT_RMVI: {
      const int d = find_deal(*this, from, to);
      if (d < 0 || deals[d].committing >= 0) return false;
      if (r.type == IT_ADDI && (r.words[2] < 1 || r.words[1] >= static_cast<uint32_t>(hooks.item_table_size(ctx))))
        return false;
      deals[d].revision++;
      deals[d].ok[0] = deals[d].ok[1] = false;
      return true;
    }
    case IT_OKAY: {
      const int d = find_deal(*this, from, to);
      if (d < 0 || deals[d].committing >= 0 || r.words[1] != deals[d].revision) return false;
      TradeDeal& deal = deals[d];
      deal.ok[deal.hero[0] == from ? 0 : 1] = true;
      if (!(deal.ok[0] && deal.ok[1])) return true;
      const int32_t a = deal.hero[0], b = deal.hero[1];
      if (!present(a) || !present(b)) {
        // A player gone between his confirmation and this one: nobody
        // exchanges, and whoever is left gets his goods back.
        drop_deal(*this, d);
        if (present(a)) deliver(TradeRecord{IT_CNCL, {static_cast<uint32_t>(a)}}, b);
        if (present(b)) deliver(TradeRecord{IT_CNCL, {static_cast<uint32_t>(b)}}, a);
        return false;
      }
      // The client sides write themselves ahead; the host's own side, if it
      // trades, exchanges only once they have.
      deal.committing = 0;
      deal.id = hooks.new_id(ctx);
      for (int s = 0; s < 2; s++) deal.written[s] = deal.hero[s] == hooks.local_hero(ctx);
      for (int s = 0; s < 2; s++)
        if (!deal.written[s])
          deliver(TradeRecord{IT_STAT, {static_cast<uint32_t>(deal.hero[s]), static_cast<uint32_t>(deal.hero[1 - s]),
                                        TRADE_STAT_DONE, deal.id}},
                  deal.hero[1 - s]);
      return false;
    }
    case IT_CNCL: {
      const int a = find_asked(*this, from);
      const bool withdrawn = a >= 0 && asked[a][1] == to;
      if (withdrawn) forget_asked(*this, from);
      const int d = find_deal(*this, from, to);
      if (d < 0) return withdrawn;
      // Once a side is told the trade is done, its word decides: the
      // canceller's goods stay out until it comes.
      if (deals[d].committing >= 0) return false;
      // A canceller whose confirmation stood holds its goods out until the
      // cancel comes back to it.
      const bool stood = deals[d].ok[deals[d].hero[0] == from ? 0 : 1];
      drop_deal(*this, d);
      if (stood) deliver(TradeRecord{IT_CNCL, {static_cast<uint32_t>(from)}}, to);
      return true;
    }
    case IT_STAT: {
      if (r.words[2] == TRADE_STAT_ASK) {
        if (loaded) answer(r.words[3], from);
        return false;
      }
      if (r.words[2] == TRADE_STAT_SETTLED) {
        for (int i = 0; i < ledger_count; i++)
          if (ledger[i] == r.words[3]) {
            ledger[i] = ledger[--ledger_count];
            break;
          }
        return false;
      }
      if (r.words[2] != TRADE_STAT_DONE) return true;
      // A client side has written itself ahead; once every one has, the
      // trade completes.
      const int d = find_deal(*this, from, to);
      if (d < 0 || deals[d].committing < 0 || deals[d].id != r.words[3]) return false;
      TradeDeal& deal = deals[d];
      const int side = deal.hero[0] == from ? 0 : 1;
      if (deal.written[side]) return false;
      deal.written[side] = true;
      if (deal.written[0] && deal.written[1]) decide(d);
      return false;
    }
    default:
      return true;
  }
}

// A record for this machine's hero; from_hero is its sender's hero when
// known (on the host), -1 on a client, whose host has checked it.
void TradeMachine::handle(const TradeRecord& r, int32_t from_hero) {
  const bool from_partner = from_hero < 0 || from_hero == partner;
  const int32_t self = hooks.local_hero(ctx);
  switch (r.type) {
    case IT_RQST: {
      const int32_t asker = static_cast<int32_t>(r.words[1]);
      // A refusal leaves any trade in progress with its own partner.
      if (hooks.hero_unable(ctx)) {
        send_to(TradeRecord{IT_DENY, {static_cast<uint32_t>(asker), TRADE_DENY_UNABLE}});
      } else if (state == TRADE_IDLE && !pending.active && !hooks.hero_fighting(ctx) && !hooks.screen_open(ctx)) {
        clear(false);
        state = TRADE_OPEN;
        partner = asker;
        hooks.open_screen(ctx);
        send_to(TradeRecord{IT_ACPT, {static_cast<uint32_t>(asker)}});
      } else {
        send_to(TradeRecord{IT_DENY, {static_cast<uint32_t>(asker), TRADE_DENY_BUSY}});
      }
      return;
    }
    case IT_DENY: {
      if (state != TRADE_ASKED || !from_partner) return;
      const uint32_t reason = r.words[1];
      const char* text = reason == TRADE_DENY_UNABLE ? "Player is unable to trade"
                         : reason == TRADE_DENY_BUSY ? "Player is busy"
                                                     : "Player can't trade right now";
      if (hooks.hud_message) hooks.hud_message(ctx, text);
      clear(false);
      return;
    }
    case IT_ACPT:
      if (state != TRADE_ASKED || !from_partner) return;
      state = TRADE_OPEN;
      hooks.open_screen(ctx);
      return;
    case IT_ADDI:
    case IT_RMVI: {
      if (state < TRADE_OPEN || !from_partner) return;
      if (state == TRADE_CANCELLING) {
        // The change reached the host before the cancel: nothing completes.
        roll_back();
        clear(false);
        return;
      }
      const int index = static_cast<int>(r.words[1]);
      revision++;
      withdraw_ok();
      if (index < 0 || index >= hooks.item_table_size(ctx)) return;
      if (r.type == IT_RMVI) {
        offer_take_back(remote, index, is_gold(hooks, ctx, index));
      } else if (r.words[2] >= 1) {
        // A 17th entry from a misbehaving peer is not taken.
        offer_add(remote, index, r.words[2], static_cast<int32_t>(r.words[3]));
      }
      return;
    }
    case IT_OKAY:
      if (!from_partner || r.words[1] != revision) return;
      if (state == TRADE_OPEN) state = TRADE_PARTNER_OK;
      else if (state == TRADE_LOCAL_OK) state = TRADE_BOTH_OK;
      return;
    case IT_CNCL: {
      if (state < TRADE_OPEN || !from_partner) return;
      const bool shown = state != TRADE_CANCELLING;
      roll_back();
      clear(shown);
      return;
    }
    case IT_QURY:
      if (static_cast<int32_t>(r.words[1]) != partner || partner < 0) return;
      send_to(TradeRecord{IT_STAT, {static_cast<uint32_t>(partner), static_cast<uint32_t>(self),
                                    static_cast<uint32_t>(state)}});
      return;
    case IT_STAT: {
      const bool host = hooks.is_host(ctx);
      // The host's word on a client's undecided exchange, in this game or
      // asked about in a later one.
      if (!host && pending.active && r.words[3] == pending.id &&
          (r.words[2] == TRADE_STAT_COMMIT || r.words[2] == TRADE_STAT_ABORT)) {
        settle(r.words[2] == TRADE_STAT_COMMIT);
        return;
      }
      if (static_cast<int32_t>(r.words[1]) != partner || !escrow ||
          (state != TRADE_LOCAL_OK && state != TRADE_BOTH_OK && state != TRADE_CANCELLING))
        return;
      if (r.words[2] == TRADE_STAT_DONE && !host && !written && !pending.active) write_ahead(r.words[3]);
      else if (r.words[2] == TRADE_STAT_COMMIT && host) complete();
      return;
    }
    default:
      return;
  }
}

// ---- the game's machine --------------------------------------------------------

namespace {
TradeMachine g_machine;
HOOK_TABLE(TradeHooks, g_machine.hooks);

template <int Type>
void handle_record(const uint8_t* payload, int length, const net_addr& from) {
  if (!Net_player) return;
  NetPlayer* s = multi_find_player_by_address(from, true);
  if (!s || s == Net_player) return;
  // A client takes trade records from the host it joined alone.
  if (!multi_local_is_host() && !(s->flags & NETPLAYER_FLAG_HOST)) return;
  g_machine.receive(Type, payload, length, static_cast<int>(s->player_id));
}
}  // namespace

TradeMachine& trade_machine() { return g_machine; }
void trade_set_hooks(const TradeHooks& hooks) { g_machine.hooks = hooks; }
const TradeHooks& trade_hooks() { return g_machine.hooks; }

void multi_trade_install() {
  multi_set_packet_handler(IT_RQST, handle_record<IT_RQST>);
  multi_set_packet_handler(IT_DENY, handle_record<IT_DENY>);
  multi_set_packet_handler(IT_ACPT, handle_record<IT_ACPT>);
  multi_set_packet_handler(IT_ADDI, handle_record<IT_ADDI>);
  multi_set_packet_handler(IT_RMVI, handle_record<IT_RMVI>);
  multi_set_packet_handler(IT_OKAY, handle_record<IT_OKAY>);
  multi_set_packet_handler(IT_CNCL, handle_record<IT_CNCL>);
  multi_set_packet_handler(IT_QURY, handle_record<IT_QURY>);
  multi_set_packet_handler(IT_STAT, handle_record<IT_STAT>);
  for (int t = IT_RQST; t <= IT_STAT; t++) {
    const int n = TradeRecord::payload_length(t);
    Packet_types[t].min_length = static_cast<uint16_t>(n);
    Packet_types[t].exact_length = n;
  }
  // An exchange's IT_STAT carries the trade id too; the record's reader
  // takes the two lengths alone.
  Packet_types[IT_STAT].exact_length = -1;
  g_machine.reset();
}

void trade_request(int32_t partner_hero) { g_machine.request(partner_hero); }
void trade_add_item(int index, uint32_t count, int32_t condition) { g_machine.add_item(index, count, condition); }
void trade_remove_item(int index) { g_machine.remove_item(index); }
void trade_ok() { g_machine.ok(); }
void trade_cancel() { g_machine.cancel(); }
void trade_reset() { g_machine.reset(); }
void trade_leave() { g_machine.leave(); }
void trade_frame() { g_machine.frame(); }
void trade_player_left(int32_t hero) { g_machine.player_left(hero); }
void trade_player_put_out(int32_t hero) { g_machine.player_left(hero, true); }
int trade_state() { return g_machine.state; }
void trade_load(const TradePending& pending, const uint32_t* ids, int count) { g_machine.load(pending, ids, count); }
