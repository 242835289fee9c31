#pragma once
// Trade between two players of a networked game: one asks, the other
// accepts or refuses, both put items and gold (the item "Gold", whose count
// is an amount) on their side, and both confirm.
//
// Every trade record passes through the host, so the host sees one order of
// events and decides the completion. Each change of either offer raises the
// trade's revision; a confirmation (IT_OKAY) carries the revision its sender
// had seen, and the host takes it only when no change has passed since; a
// change or a cancel that reaches the host first wins. A side takes its own
// goods out of its party when it confirms (an item it no longer holds, or
// too little gold, cancels the trade on both machines instead) and puts
// them back when its confirmation is withdrawn, so the goods the host
// commits are always there. After confirming, a side's own offer stays as
// it is until the partner changes theirs or either cancels; a cancel after
// confirming waits for the host to say which came first, the completion or
// the cancel.
//
// The exchange is one step on both sides, in two phases, so that a game
// killed or cut off at any moment leaves both player files agreeing once
// they meet again. When both confirmations stand at the same revision and
// both players are still in the game, the host names the trade (a random
// id) and asks every client side to write itself ahead (IT_STAT with
// TRADE_STAT_DONE): that side stores its player file with its own goods out
// and the undecided exchange beside them (its id, the host, both offers),
// and answers the same. Once every client side has answered, the host
// records the id as committed and exchanges its own side if it trades, in
// one store of its file, and then tells the client sides
// (TRADE_STAT_COMMIT); a client side takes the partner's goods in on that
// word alone. Until it comes:
//   - a side that leaves, drops or is killed before it answered cancels the
//     trade; a side that answered keeps it undecided, and the host
//     completes the trade for the other once every side has answered;
//   - a client that hears the trade cancelled takes its goods back;
//   - a client that loses its host, or is killed, keeps the exchange
//     undecided in its file, its own goods out, the partner's not in, and
//     trades no more until it is settled: the next time it plays with that
//     host it asks (TRADE_STAT_ASK), and the host answers from its file's
//     committed ids: committed, and the goods come in; anything else
//     (aborted, or the host killed before its store), and the own goods go
//     back. A client that settled a committed trade says so
//     (TRADE_STAT_SETTLED) and the host forgets its id.
// A host putting a player out (kicked) cancels, answer or not.
//
// A TradeMachine is one machine's side: its state, both offers and, on the
// host, the open trades it arbitrates. The game runs one (trade_machine());
// tests run several, each with its own world behind the hooks.
#include <cstdint>

#define IT_RQST 38
#define IT_DENY 39
#define IT_ACPT 40
#define IT_ADDI 41
#define IT_RMVI 42
#define IT_OKAY 43
#define IT_CNCL 44
#define IT_QURY 45
#define IT_STAT 46

#define TRADE_MAX_ENTRIES 16
#define TRADE_REQUEST_TIMEOUT_MS 15000
// A trade record: the head and at most four u32.
#define TRADE_RECORD_MAX 19
#define TRADE_STAT_LONG 16

enum TradeState : int32_t {
  TRADE_IDLE = 0,
  TRADE_ASKED = 1,       // request sent, waiting for the answer
  TRADE_OPEN = 2,        // trading
  TRADE_LOCAL_OK = 3,    // this side confirmed, waiting for the partner
  TRADE_PARTNER_OK = 4,  // the partner confirmed, waiting for this side
  TRADE_BOTH_OK = 5,     // both confirmed, waiting for the host's word
  // Cancelled after confirming: the screen is closed, but the host may
  // have completed the trade before the cancel reached it. Its word, the
  // partner's change or cancel, or the cancel coming back settles it.
  TRADE_CANCELLING = 6,
};
// IT_STAT states of the exchange: from the host, write yourself ahead; from
// a client, written (DONE); from the host, exchange now (COMMIT). A client
// with an undecided exchange asks (ASK), the host answers COMMIT or ABORT,
// and a client that took a committed exchange in says so (SETTLED). These
// carry the trade's id as a fourth word.
#define TRADE_STAT_DONE 7
#define TRADE_STAT_COMMIT 8
#define TRADE_STAT_ASK 9
#define TRADE_STAT_ABORT 10
#define TRADE_STAT_SETTLED 11
// How often a client with an undecided exchange asks its host again, and
// how many committed trades a host keeps for clients still to ask.
#define TRADE_SETTLE_ASK_MS 3000
#define TRADE_MAX_LEDGER 32

// IT_DENY reasons.
#define TRADE_DENY_UNABLE 0
#define TRADE_DENY_BUSY 1

struct TradeEntry {
  int32_t index = -1;  // item table index
  uint32_t count = 0;  // items, or gold for the "Gold" item
  int32_t condition = 0;
};
struct TradeOffer {
  int count = 0;
  TradeEntry entries[TRADE_MAX_ENTRIES];
  int find(int index) const;
  uint32_t amount(int index) const;  // 0 when not offered
};

// A trade record's fields, in the order they are carried.
struct TradeRecord {
  int type = 0;
  uint32_t words[4] = {};
  // The payload length of a type (38-46), -1 for any other; IT_STAT of an
  // exchange state carries the trade id too (TRADE_STAT_LONG).
  static int payload_length(int type);
  int length() const;
  int write(uint8_t* out) const;
  static bool read(int type, const uint8_t* payload, int length, TradeRecord* out);
};

// What a machine needs of its world; ctx is the machine's own. Handles
// are network handles of heroes.
struct TradeHooks {
  bool (*is_host)(void* ctx) = nullptr;
  int32_t (*local_hero)(void* ctx) = nullptr;
  // The player whose hero this is (-1 none), and a player's hero (-1 none).
  int (*player_of_hero)(void* ctx, int32_t hero) = nullptr;
  int32_t (*hero_of_player)(void* ctx, int player) = nullptr;
  // A record to a player reliably (-1 from a client: the host); flush sends
  // the buffer at once.
  void (*send)(void* ctx, int player, const uint8_t* record, int length, bool flush) = nullptr;
  void (*hud_message)(void* ctx, const char* text) = nullptr;
  void (*open_screen)(void* ctx) = nullptr;
  void (*close_screen)(void* ctx) = nullptr;
  bool (*screen_open)(void* ctx) = nullptr;
  // The local hero is down or otherwise unable, or is fighting.
  bool (*hero_unable)(void* ctx) = nullptr;
  bool (*hero_fighting)(void* ctx) = nullptr;
  uint32_t (*now_ms)(void* ctx) = nullptr;
  // The party: its gold, the item table's "Gold" and size, and its entries
  // by item table index (-1 when the party holds none).
  uint32_t (*gold)(void* ctx) = nullptr;
  void (*set_gold)(void* ctx, uint32_t gold) = nullptr;
  int (*gold_item)(void* ctx) = nullptr;
  int (*item_table_size)(void* ctx) = nullptr;
  int (*find_item)(void* ctx, int index) = nullptr;
  uint32_t (*item_count)(void* ctx, int entry) = nullptr;
  // Lowers an entry's count; an entry below 1 goes, its item released.
  void (*take_item)(void* ctx, int entry, uint32_t count) = nullptr;
  // A new item of that definition and condition, merged into the party.
  void (*add_item)(void* ctx, int index, uint32_t count, int32_t condition) = nullptr;
  // Writes the party to the player file at once, with the machine's
  // undecided exchange and committed ids, so that a game ending later
  // without a word (killed, or its machine lost) keeps them.
  void (*store)(void* ctx) = nullptr;
  // A number naming the host of the game this machine plays in (0: none),
  // the same in every game that host runs; and a new trade id, never 0.
  uint32_t (*host_key)(void* ctx) = nullptr;
  uint32_t (*new_id)(void* ctx) = nullptr;
};

// An exchange this side has written ahead, waiting for the host's word:
// its own goods (give) out of the party, the partner's (take) not yet in.
struct TradePending {
  bool active = false;
  uint32_t id = 0;
  uint32_t host = 0;
  TradeOffer give, take;
};

// An open trade on the host.
struct TradeDeal {
  int32_t hero[2] = {-1, -1};
  uint32_t id = 0;  // named when the host asks the sides to write ahead
  uint32_t revision = 0;
  bool ok[2] = {false, false};
  // 0 once the host has asked the client sides to write themselves ahead
  // (the offers are then fixed), -1 while the trade is open; and which side
  // has (the host's own counts as written).
  int committing = -1;
  bool written[2] = {false, false};
};
#define TRADE_MAX_DEALS 4

struct TradeMachine {
  TradeHooks hooks;
  void* ctx = nullptr;

  int32_t state = TRADE_IDLE;
  int32_t partner = -1;  // the partner's hero
  TradeOffer local, remote;
  uint32_t revision = 0;   // changes of either offer seen in this trade
  bool escrow = false;     // the local offer is out of the party
  // A client has exchanged and stored, the partner's goods still to be
  // taken back if the host's word is a cancel or never comes.
  bool written = false;
  uint32_t asked_ms = 0;
  // What the player file holds of trades beyond this one: the undecided
  // exchange and, as host, the committed ids. Known once loaded from the
  // file (loaded); until then a store keeps what the file has and a host
  // answers no question.
  TradePending pending;
  uint32_t ledger[TRADE_MAX_LEDGER] = {};
  int ledger_count = 0;
  bool loaded = false;
  uint32_t settle_asked_ms = 0;
  bool settle_asked = false;

  // The host's arbitration: open trades and standing requests
  // (requester, addressee).
  TradeDeal deals[TRADE_MAX_DEALS];
  int deal_count = 0;
  int32_t asked[TRADE_MAX_DEALS * 2][2] = {};
  int asked_count = 0;

  // Local operations.
  void request(int32_t partner_hero);
  void add_item(int index, uint32_t count, int32_t condition);
  void remove_item(int index);
  void ok();
  void cancel();
  void reset();
  // This player leaves the game on his own: as reset, except that a side
  // whose file already holds the exchange keeps it (the host completes it).
  void leave();
  // Runs out an unanswered request after TRADE_REQUEST_TIMEOUT_MS, and
  // asks the host about an undecided exchange.
  void frame();
  // What the player file holds (an undecided exchange, committed ids).
  void load(const TradePending& p, const uint32_t* ids, int count);
  // The player of that hero left the game (left, dropped, kicked): a trade
  // with him ends here, and on the host every trade it arbitrates for him,
  // with the goods back to their owners. put_out: the host sent him away,
  // and he stores his party as it was, written ahead or not.
  void player_left(int32_t hero, bool put_out = false);
  // Every hook a record or operation needs is set; without them every
  // record is refused and every operation does nothing.
  bool wired() const;

  // A trade record received from a player (on a client: the host).
  void receive(int type, const uint8_t* payload, int length, int from_player);

  // Internal.
  void send_to(const TradeRecord& r);
  void deliver(const TradeRecord& r, int32_t from_hero);
  void handle(const TradeRecord& r, int32_t from_hero);
  bool arbitrate(const TradeRecord& r, int32_t from_hero);
  bool present(int32_t hero) const;
  void changed();
  void withdraw_ok();
  bool take_goods();
  void return_goods();
  void write_ahead(uint32_t id);
  void complete();
  void roll_back();
  void settle(bool committed);
  bool committed(uint32_t id) const;
  void answer(uint32_t id, int32_t to_hero);
  void decide(int deal);
  void clear(bool close);
};

// The game's machine and its hooks.
TradeMachine& trade_machine();
void trade_set_hooks(const TradeHooks& hooks);
const TradeHooks& trade_hooks();
// Installs the handlers of IT_RQST..IT_STAT and clears the game's machine.
void multi_trade_install();

// The game's operations.
void trade_request(int32_t partner_hero);
void trade_add_item(int index, uint32_t count, int32_t condition);
void trade_remove_item(int index);
void trade_ok();
void trade_cancel();
void trade_reset();
void trade_leave();
void trade_frame();
void trade_player_left(int32_t hero);
// The host puts that hero's player out of the game (kicked).
void trade_player_put_out(int32_t hero);
int trade_state();
// The local player's file was read: its undecided exchange and committed
// ids go to the game's machine.
void trade_load(const TradePending& pending, const uint32_t* ids, int count);
