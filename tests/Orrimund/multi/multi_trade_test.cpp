// Trade between players on three machines (the host and two clients) over
// links that can be held and delivered in any order: the trade records
// byte by byte, every step of a trade's life, the refusals, the checks on
// what a peer offers, and every order in which a change, a confirmation or
// a cancel can cross the confirmation that completes a trade, after which
// both parties hold between them what they held before and agree whether
// the trade happened.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "tests/support/trade_net.h"

using namespace trade_net;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int H = 0, A = 1, B = 2;
constexpr int SWORD = 5, POTION = 7, RING = 9;

Bytes u32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes record(int type, std::initializer_list<uint32_t> words) {
  Bytes b = {static_cast<uint8_t>(type), static_cast<uint8_t>(words.size() * 4), 0};
  for (uint32_t w : words)
    for (uint8_t x : u32(w)) b.push_back(x);
  return b;
}

Net fresh() {
  Net n;
  n.worlds[H].gold = 500;
  n.worlds[A].gold = 1000;
  n.worlds[A].items = {{SWORD, 1, 70}, {POTION, 5, 3}};
  n.worlds[B].gold = 200;
  n.worlds[B].items = {{RING, 2, 9}, {POTION, 1, 3}};
  return n;
}

// p asks q and everything is delivered.
Net trading(int p, int q) {
  Net n = fresh();
  n.machines[p].request(hero_of(q));
  n.deliver_all();
  return n;
}

// A record as the host passes it on to a client.
void from_host(Net& n, int to, int type, std::initializer_list<uint32_t> words) {
  const Bytes b = record(type, words);
  n.links[H][to].push_back(Record{type, Bytes(b.begin() + 3, b.end())});
}

}  // namespace

TEST(TradeRecords, EachTypeIsWrittenAsItsWordsAfterTheHead) {
  struct Case {
    TradeRecord r;
    Bytes bytes;
  } cases[] = {
      {{IT_RQST, {101, 102}}, {38, 8, 0, 101, 0, 0, 0, 102, 0, 0, 0}},
      {{IT_DENY, {102, 1}}, {39, 8, 0, 102, 0, 0, 0, 1, 0, 0, 0}},
      {{IT_ACPT, {0x01020304}}, {40, 4, 0, 4, 3, 2, 1}},
      {{IT_ADDI, {101, 300, 70000, 0xFFFFFFFF}},
       {41, 16, 0, 101, 0, 0, 0, 0x2C, 1, 0, 0, 0x70, 0x11, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {{IT_RMVI, {101, 7}}, {42, 8, 0, 101, 0, 0, 0, 7, 0, 0, 0}},
      // The confirmation carries the revision its sender had seen.
      {{IT_OKAY, {101, 258}}, {43, 8, 0, 101, 0, 0, 0, 2, 1, 0, 0}},
      {{IT_CNCL, {102}}, {44, 4, 0, 102, 0, 0, 0}},
      {{IT_QURY, {101, 102}}, {45, 8, 0, 101, 0, 0, 0, 102, 0, 0, 0}},
      {{IT_STAT, {101, 102, 6}}, {46, 12, 0, 101, 0, 0, 0, 102, 0, 0, 0, 6, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t out[TRADE_RECORD_MAX];
    const int n = c.r.write(out);
    EXPECT_EQ(Bytes(out, out + n), c.bytes) << "type " << c.r.type;
    TradeRecord back;
    ASSERT_TRUE(TradeRecord::read(c.r.type, c.bytes.data() + 3, static_cast<int>(c.bytes.size()) - 3, &back));
    for (int i = 0; i < 4; i++) EXPECT_EQ(back.words[i], c.r.words[i]);
    // One byte short or long is no record of its type.
    EXPECT_FALSE(TradeRecord::read(c.r.type, c.bytes.data() + 3, static_cast<int>(c.bytes.size()) - 4, &back));
    EXPECT_FALSE(TradeRecord::read(c.r.type, c.bytes.data() + 3, static_cast<int>(c.bytes.size()) - 2, &back));
  }
  TradeRecord r;
  const uint8_t p[16] = {};
  EXPECT_FALSE(TradeRecord::read(47, p, 4, &r));
}

TEST(TradeRecords, TheClientSendsItsRequestToTheHostWhichPassesItToTheAddressee) {
  Net n = fresh();
  n.machines[A].request(hero_of(B));
  ASSERT_EQ(n.links[A][H].size(), 1u);
  EXPECT_EQ(n.links[A][H].front().payload, (Bytes{102, 0, 0, 0, 101, 0, 0, 0}));
  n.deliver(A, H);
  ASSERT_EQ(n.links[H][B].size(), 1u);
  EXPECT_TRUE(n.links[H][A].empty());
  EXPECT_EQ(n.links[H][B].front().payload, (Bytes{102, 0, 0, 0, 101, 0, 0, 0}));
}

// ---- the life of a trade ---------------------------------------------------------

TEST(TradeLife, ARequestAcceptedOpensTheScreenOnBothAndTheirOffersMoveOnceBothConfirm) {
  Net n = fresh();
  n.machines[A].request(hero_of(B));
  EXPECT_EQ(n.machines[A].state, TRADE_ASKED);  // 0 -> 1 on a local request
  n.deliver(A, H);
  n.deliver(H, B);
  EXPECT_EQ(n.machines[B].state, TRADE_OPEN);  // 0 -> 2 answering with IT_ACPT
  EXPECT_TRUE(n.worlds[B].screen);
  n.deliver_all();
  EXPECT_EQ(n.machines[A].state, TRADE_OPEN);  // 1 -> 2 on IT_ACPT
  EXPECT_TRUE(n.worlds[A].screen);

  n.machines[A].add_item(SWORD, 1, 70);
  n.machines[A].add_item(GOLD, 300, 0);
  n.machines[B].add_item(RING, 1, 9);
  n.deliver_all();
  EXPECT_EQ(n.machines[B].remote.amount(SWORD), 1u);
  EXPECT_EQ(n.machines[B].remote.amount(GOLD), 300u);
  EXPECT_EQ(n.machines[A].remote.amount(RING), 1u);

  n.machines[B].ok();
  EXPECT_EQ(n.machines[B].state, TRADE_LOCAL_OK);  // 2 -> 3 on the local OK
  n.deliver_all();
  EXPECT_EQ(n.machines[A].state, TRADE_PARTNER_OK);  // 2 -> 4 on the partner's OK
  n.machines[A].ok();
  n.deliver_all();
  // 4 -> 0 through completion on the local OK, 3 -> 0 on the partner's.
  EXPECT_EQ(n.machines[A].state, TRADE_IDLE);
  EXPECT_EQ(n.machines[B].state, TRADE_IDLE);
  EXPECT_FALSE(n.worlds[A].screen);
  EXPECT_FALSE(n.worlds[B].screen);
  EXPECT_EQ(n.worlds[A].gold, 700u);
  EXPECT_EQ(n.worlds[B].gold, 500u);
  EXPECT_EQ(n.worlds[A].count_of(SWORD), 0u);
  EXPECT_EQ(n.worlds[A].count_of(RING), 1u);
  EXPECT_EQ(n.worlds[B].count_of(SWORD), 1u);
  EXPECT_EQ(n.worlds[B].count_of(RING), 1u);
  // The sword keeps its condition.
  EXPECT_EQ(n.worlds[B].items[static_cast<size_t>(Net::find(n.worlds[B], SWORD))].condition, 70);
  EXPECT_EQ(n.worlds[H].gold, 500u);
}

TEST(TradeLife, TheHostTradesWithAClientTheSameWay) {
  for (int asker : {H, A}) {
    const int other = asker == H ? A : H;
    Net n = trading(asker, other);
    ASSERT_EQ(n.machines[H].state, TRADE_OPEN);
    ASSERT_EQ(n.machines[A].state, TRADE_OPEN);
    n.machines[H].add_item(GOLD, 100, 0);
    n.machines[A].add_item(POTION, 1, 3);
    n.machines[A].add_item(POTION, 1, 3);
    n.deliver_all();
    n.machines[asker].ok();
    n.deliver_all();
    n.machines[other].ok();
    n.deliver_all();
    EXPECT_EQ(n.machines[H].state, TRADE_IDLE);
    EXPECT_EQ(n.machines[A].state, TRADE_IDLE);
    EXPECT_EQ(n.worlds[H].gold, 400u);
    EXPECT_EQ(n.worlds[A].gold, 1100u);
    EXPECT_EQ(n.worlds[H].count_of(POTION), 2u);
    EXPECT_EQ(n.worlds[A].count_of(POTION), 3u);
  }
}

TEST(TradeLife, ARefusalReturnsTheAskerToIdleWithTheReasonOnItsMessageLine) {
  struct Case {
    bool unable, fighting, screen, trading;
    const char* text;
  } cases[] = {
      {true, false, false, false, "Player is unable to trade"},
      {false, true, false, false, "Player is busy"},
      {false, false, true, false, "Player is busy"},
      {false, false, false, true, "Player is busy"},
  };
  for (const Case& c : cases) {
    Net n = c.trading ? trading(H, B) : fresh();
    n.worlds[B].unable = c.unable;
    n.worlds[B].fighting = c.fighting;
    n.worlds[B].screen = n.worlds[B].screen || c.screen;
    n.machines[A].request(hero_of(B));
    n.deliver_all();
    EXPECT_EQ(n.machines[A].state, TRADE_IDLE);  // 1 -> 0 on IT_DENY
    ASSERT_EQ(n.worlds[A].messages.size(), 1u);
    EXPECT_EQ(n.worlds[A].messages[0], c.text);
    EXPECT_FALSE(n.worlds[A].screen);
    if (c.trading) {
      // A request to a trading player leaves its trade with its partner.
      EXPECT_EQ(n.machines[B].state, TRADE_OPEN);
      EXPECT_EQ(n.machines[B].partner, hero_of(H));
      n.machines[B].add_item(RING, 1, 9);
      n.deliver_all();
      EXPECT_EQ(n.machines[H].remote.amount(RING), 1u);
    }
  }
}

TEST(TradeLife, AnyOtherRefusalReasonSaysThePlayerCantTradeRightNow) {
  Net n = fresh();
  n.machines[A].request(hero_of(B));
  n.links[A][H].clear();
  from_host(n, A, IT_DENY, {101, 2});
  n.deliver_all();
  EXPECT_EQ(n.machines[A].state, TRADE_IDLE);
  ASSERT_EQ(n.worlds[A].messages.size(), 1u);
  EXPECT_EQ(n.worlds[A].messages[0], "Player can't trade right now");
}

TEST(TradeLife, AChangeOfEitherOfferAfterOneConfirmationWithdrawsIt) {
  for (int changer : {A, B}) {
    Net n = trading(A, B);
    n.machines[A].add_item(SWORD, 1, 70);
    n.deliver_all();
    n.machines[A].ok();
    n.deliver_all();
    ASSERT_EQ(n.machines[A].state, TRADE_LOCAL_OK);
    ASSERT_EQ(n.machines[B].state, TRADE_PARTNER_OK);
    EXPECT_EQ(n.worlds[A].count_of(SWORD), 0u);  // held out while confirmed
    if (changer == B) {
      n.machines[B].add_item(RING, 1, 9);  // 4 -> 2, and 3 -> 2 on the partner's change
    } else {
      // Once confirmed, a side's own offer stays until the other changes.
      n.machines[A].add_item(POTION, 1, 3);
      EXPECT_EQ(n.machines[A].local.amount(POTION), 0u);
      n.machines[B].remove_item(RING);  // nothing offered: no change
      n.machines[B].add_item(GOLD, 20, 0);
    }
    n.deliver_all();
    EXPECT_EQ(n.machines[A].state, TRADE_OPEN);
    EXPECT_EQ(n.machines[B].state, TRADE_OPEN);
    EXPECT_EQ(n.worlds[A].count_of(SWORD), 1u);  // back in the party
    // A confirmation now completes nothing until both confirm again.
    n.machines[B].ok();
    n.deliver_all();
    EXPECT_EQ(n.machines[A].state, TRADE_PARTNER_OK);
    n.machines[A].ok();
    n.deliver_all();
    EXPECT_EQ(n.machines[A].state, TRADE_IDLE);
    EXPECT_EQ(n.worlds[B].count_of(SWORD), 1u);
  }
}

TEST(TradeLife, GoldOfferedTwiceIsOneEntryAndTakingItBackTakesAll) {
  Net n = trading(A, B);
  n.machines[A].add_item(GOLD, 100, 0);
  n.machines[A].add_item(GOLD, 50, 0);
  n.machines[A].add_item(POTION, 1, 3);
  n.machines[A].add_item(POTION, 1, 3);
  n.deliver_all();
  EXPECT_EQ(n.machines[A].local.count, 2);
  EXPECT_EQ(n.machines[B].remote.count, 2);
  EXPECT_EQ(n.machines[B].remote.amount(GOLD), 150u);
  n.machines[A].remove_item(GOLD);
  n.machines[A].remove_item(POTION);  // one of two
  n.deliver_all();
  EXPECT_EQ(n.machines[A].local.count, 1);
  EXPECT_EQ(n.machines[B].remote.amount(GOLD), 0u);
  EXPECT_EQ(n.machines[B].remote.amount(POTION), 1u);
  EXPECT_EQ(n.machines[B].remote.entries[0].index, POTION);
}

TEST(TradeLife, AnOfferHoldsSixteenItemsAndCountsBelowOneAreNotOffered) {
  Net n = trading(A, B);
  for (int i = 0; i < 17; i++) n.machines[A].add_item(20 + i, 1, 0);
  n.machines[A].add_item(SWORD, 0, 0);
  n.machines[A].add_item(20, 2, 0);  // an entry already offered still grows
  n.deliver_all();
  EXPECT_EQ(n.machines[A].local.count, TRADE_MAX_ENTRIES);
  EXPECT_EQ(n.machines[B].remote.count, TRADE_MAX_ENTRIES);
  EXPECT_EQ(n.machines[B].remote.amount(20), 3u);
  EXPECT_EQ(n.machines[B].remote.amount(36), 0u);
}

TEST(TradeLife, ALocalCancelEndsEveryStateAndThePartnersEndsTheTrade) {
  // 1 -> 0 on a local cancel; the addressee, already trading, closes too.
  {
    Net n = fresh();
    n.machines[A].request(hero_of(B));
    n.deliver(A, H);
    n.deliver(H, B);
    n.machines[A].cancel();
    EXPECT_EQ(n.machines[A].state, TRADE_IDLE);
    n.deliver_all();
    EXPECT_EQ(n.machines[A].state, TRADE_IDLE);
    EXPECT_EQ(n.machines[B].state, TRADE_IDLE);
    EXPECT_FALSE(n.worlds[B].screen);
  }
  // 2, 3, 4 -> 0 on a local cancel and on the partner's.
  for (int confirmed : {-1, A, B}) {
    for (int canceller : {A, B}) {
      Net n = trading(A, B);
      n.machines[A].add_item(SWORD, 1, 70);
      n.machines[B].add_item(GOLD, 150, 0);
      n.deliver_all();
      if (confirmed >= 0) {
        n.machines[confirmed].ok();
        n.deliver_all();
      }
      n.machines[canceller].cancel();
      n.deliver_all();
      for (int p : {A, B}) {
        EXPECT_EQ(n.machines[p].state, TRADE_IDLE);
        EXPECT_FALSE(n.worlds[p].screen);
        EXPECT_EQ(n.machines[p].local.count, 0);
      }
      EXPECT_EQ(n.worlds[A].count_of(SWORD), 1u);
      EXPECT_EQ(n.worlds[B].gold, 200u);
      EXPECT_EQ(n.machines[H].deal_count, 0);
    }
  }
}

TEST(TradeLife, ALevelStartEndsAnyTradeAndGivesBackWhatWasHeldOut) {
  Net n = trading(A, B);
  n.machines[A].add_item(GOLD, 400, 0);
  n.deliver_all();
  n.machines[A].ok();
  ASSERT_EQ(n.worlds[A].gold, 600u);
  n.machines[A].reset();
  EXPECT_EQ(n.machines[A].state, TRADE_IDLE);
  EXPECT_EQ(n.machines[A].partner, -1);
  EXPECT_EQ(n.machines[A].local.count, 0);
  EXPECT_EQ(n.worlds[A].gold, 1000u);
  n.machines[B].reset();
  EXPECT_EQ(n.machines[B].remote.count, 0);
}

TEST(TradeLife, AnUnansweredRequestRunsOutAfterFifteenSecondsAndALateAcceptanceCloses) {
  Net n = fresh();
  n.worlds[A].now = 1000;
  n.machines[A].request(hero_of(B));
  n.deliver(A, H);
  n.worlds[A].now = 1000 + TRADE_REQUEST_TIMEOUT_MS - 1;
  n.machines[A].frame();
  EXPECT_EQ(n.machines[A].state, TRADE_ASKED);
  n.worlds[A].now = 1000 + TRADE_REQUEST_TIMEOUT_MS;
  n.machines[A].frame();
  EXPECT_EQ(n.machines[A].state, TRADE_IDLE);
  // The request reaches B only now; its acceptance crosses the withdrawal.
  n.deliver(H, B);
  EXPECT_EQ(n.machines[B].state, TRADE_OPEN);
  n.deliver_all();
  EXPECT_EQ(n.machines[A].state, TRADE_IDLE);
  EXPECT_EQ(n.machines[B].state, TRADE_IDLE);
  EXPECT_FALSE(n.worlds[A].screen);
  EXPECT_FALSE(n.worlds[B].screen);
  EXPECT_EQ(n.machines[H].deal_count, 0);
  // Trading is free again.
  n.machines[A].request(hero_of(B));
  n.deliver_all();
  EXPECT_EQ(n.machines[A].state, TRADE_OPEN);
  EXPECT_EQ(n.machines[B].state, TRADE_OPEN);
}

TEST(TradeLife, AQueryFromThePartnerIsAnsweredWithTheTradeState) {
  Net n = trading(A, B);
  n.machines[B].ok();
  n.deliver_all();
  from_host(n, B, IT_QURY, {102, 101});
  n.deliver(H, B);
  ASSERT_EQ(n.links[B][H].size(), 1u);
  EXPECT_EQ(n.links[B][H].front().payload, (Bytes{101, 0, 0, 0, 102, 0, 0, 0, TRADE_LOCAL_OK, 0, 0, 0}));
  n.deliver_all();
  EXPECT_EQ(n.machines[A].state, TRADE_PARTNER_OK);  // an answer changes nothing
  // A query from anyone else is not answered.
  from_host(n, B, IT_QURY, {102, 100});
  n.deliver(H, B);
  EXPECT_TRUE(n.links[B][H].empty());
}

// ---- what a peer may send ------------------------------------------------------------

TEST(TradeChecks, AnOfferOutsideTheItemTableOrBelowOneIsNotTakenAndGoldSaturates) {
  Net n = trading(A, B);
  from_host(n, A, IT_ADDI, {101, TABLE_SIZE, 1, 0});
  from_host(n, A, IT_ADDI, {101, 0xFFFFFFFF, 1, 0});
  from_host(n, A, IT_ADDI, {101, SWORD, 0, 0});
  from_host(n, A, IT_ADDI, {101, GOLD, 0xFFFFFFF0, 0});
  from_host(n, A, IT_ADDI, {101, GOLD, 0x100, 0});
  n.deliver_all();
  EXPECT_EQ(n.machines[A].remote.count, 1);
  EXPECT_EQ(n.machines[A].remote.amount(GOLD), 0xFFFFFFFFu);
  // A seventeenth item from a misbehaving peer is not taken.
  for (int i = 0; i < 16; i++) from_host(n, A, IT_ADDI, {101, static_cast<uint32_t>(40 + i), 1, 0});
  n.deliver_all();
  EXPECT_EQ(n.machines[A].remote.count, TRADE_MAX_ENTRIES);
  EXPECT_EQ(n.machines[A].remote.amount(55), 0u);
}

TEST(TradeChecks, TheHostPassesOnNoOfferOutsideTheTableAndNoTradeRecordOfAStranger) {
  Net n = trading(A, B);
  // A may not offer outside the table or nothing, speak for B's hero, or
  // tell B the trade is done: the host passes none of it on.
  const Bytes bad_addi = record(IT_ADDI, {102, TABLE_SIZE, 1, 0});
  const Bytes zero_addi = record(IT_ADDI, {102, SWORD, 0, 0});
  const Bytes forged_rqst = record(IT_RQST, {100, 102});
  const Bytes done = record(IT_STAT, {102, 101, TRADE_STAT_DONE});
  for (const Bytes* b : {&bad_addi, &zero_addi, &forged_rqst, &done})
    n.links[A][H].push_back(Record{(*b)[0], Bytes(b->begin() + 3, b->end())});
  n.deliver_all();
  EXPECT_EQ(n.machines[B].remote.count, 0);
  EXPECT_EQ(n.machines[H].state, TRADE_IDLE);
  EXPECT_EQ(n.machines[B].state, TRADE_OPEN);
}

TEST(TradeChecks, SaturatedGoldReachesThePurseWithoutWrapping) {
  Net n = trading(A, B);
  n.worlds[B].gold = 0xFFFFFFF0u;
  n.machines[A].add_item(GOLD, 1000, 0);
  n.deliver_all();
  n.machines[A].ok();
  n.machines[B].ok();
  n.deliver_all();
  EXPECT_EQ(n.machines[B].state, TRADE_IDLE);
  EXPECT_EQ(n.worlds[B].gold, 0xFFFFFFFFu);
  EXPECT_EQ(n.worlds[A].gold, 0u);
}

TEST(TradeChecks, AnOfferedItemThePartyNoLongerHoldsCancelsTheTradeOnBothMachines) {
  struct Case {
    const char* what;
    std::function<void(World&)> use;
  } cases[] = {
      {"the sword is gone", [](World& w) { w.items.erase(w.items.begin()); }},
      {"too few potions", [](World& w) { w.items[1].count = 1; }},
      {"the gold was spent", [](World& w) { w.gold = 10; }},
  };
  for (const Case& c : cases) {
    for (int confirm_first : {A, B}) {
      Net n = trading(A, B);
      n.machines[A].add_item(SWORD, 1, 70);
      n.machines[A].add_item(POTION, 2, 3);
      n.machines[A].add_item(GOLD, 100, 0);
      n.machines[B].add_item(RING, 2, 9);
      n.deliver_all();
      if (confirm_first == B) {
        n.machines[B].ok();
        n.deliver_all();
      }
      c.use(n.worlds[A]);
      const World a_before = n.worlds[A];
      n.machines[A].ok();
      if (confirm_first == A) n.machines[B].ok();
      n.deliver_all();
      for (int p : {A, B}) {
        EXPECT_EQ(n.machines[p].state, TRADE_IDLE) << c.what;
        EXPECT_FALSE(n.worlds[p].screen) << c.what;
      }
      EXPECT_EQ(n.worlds[A].items, a_before.items) << c.what;
      EXPECT_EQ(n.worlds[A].gold, a_before.gold) << c.what;
      EXPECT_EQ(n.worlds[B].count_of(RING), 2u) << c.what;
      EXPECT_EQ(n.worlds[B].gold, 200u) << c.what;
      EXPECT_EQ(n.worlds[B].count_of(SWORD), 0u) << c.what;
    }
  }
}

// ---- every order ---------------------------------------------------------------------

namespace {

using Act = std::function<void(TradeMachine&)>;
struct Script {
  int machine;
  std::vector<Act> acts;
};

struct Totals {
  uint32_t gold = 0;
  std::map<int, uint32_t> items;
  bool operator==(const Totals& o) const { return gold == o.gold && items == o.items; }
};
// What a party holds, with what it holds out while it has confirmed.
Totals holdings(const Net& n, int p) {
  Totals t;
  t.gold = n.worlds[p].gold;
  for (const Item& i : n.worlds[p].items) t.items[i.index] += i.count;
  if (n.machines[p].escrow)
    for (int i = 0; i < n.machines[p].local.count; i++) {
      const TradeEntry& e = n.machines[p].local.entries[i];
      if (e.index == GOLD) t.gold += e.count;
      else t.items[e.index] += e.count;
    }
  return t;
}
Totals sum(const Totals& a, const Totals& b) {
  Totals s = a;
  s.gold += b.gold;
  for (auto& [k, v] : b.items) s.items[k] += v;
  return s;
}

struct Explorer {
  int p, q;
  Totals start_p, start_q, total;
  int leaves = 0, completed = 0;

  void check(const Net& end) {
    leaves++;
    const Totals hp = holdings(end, p), hq = holdings(end, q);
    ASSERT_TRUE(sum(hp, hq) == total) << "goods doubled or lost";
    const bool idle_p = end.machines[p].state == TRADE_IDLE, idle_q = end.machines[q].state == TRADE_IDLE;
    ASSERT_EQ(idle_p, idle_q) << "one side still trades";
    const bool moved_p = !(hp == start_p), moved_q = !(hq == start_q);
    ASSERT_EQ(moved_p, moved_q) << "the two sides disagree whether the trade happened";
    completed += moved_p;
    // A trade still open completes once both confirm again.
    Net n = end;
    for (int round = 0; round < 3 && n.machines[p].state != TRADE_IDLE; round++) {
      for (int s : {p, q})
        if (n.machines[s].state == TRADE_OPEN || n.machines[s].state == TRADE_PARTNER_OK) n.machines[s].ok();
      n.deliver_all();
    }
    ASSERT_EQ(n.machines[p].state, TRADE_IDLE);
    ASSERT_EQ(n.machines[q].state, TRADE_IDLE);
    ASSERT_TRUE(sum(holdings(n, p), holdings(n, q)) == total);
    ASSERT_EQ(n.machines[H].deal_count, 0);
  }

  void explore(const Net& n, const std::vector<Script>& scripts, std::vector<size_t> next) {
    if (::testing::Test::HasFatalFailure()) return;
    bool any = false;
    for (int f = 0; f < NUM; f++)
      for (int t = 0; t < NUM; t++) {
        if (n.links[f][t].empty()) continue;
        Net c = n;
        c.deliver(f, t);
        explore(c, scripts, next);
        any = true;
      }
    for (size_t s = 0; s < scripts.size(); s++) {
      if (next[s] >= scripts[s].acts.size()) continue;
      Net c = n;
      scripts[s].acts[next[s]](c.machines[scripts[s].machine]);
      std::vector<size_t> nx = next;
      nx[s]++;
      explore(c, scripts, nx);
      any = true;
    }
    if (!any) check(n);
  }
};

Act ok() {
  return [](TradeMachine& m) { m.ok(); };
}
Act cancel() {
  return [](TradeMachine& m) { m.cancel(); };
}
Act add(int index, uint32_t count) {
  return [=](TradeMachine& m) { m.add_item(index, count, index == GOLD ? 0 : 3); };
}
Act take(int index) {
  return [=](TradeMachine& m) { m.remove_item(index); };
}

}  // namespace

TEST(TradeOrders, EveryOrderOfAChangeAConfirmationOrACancelAcrossTheLastConfirmationEndsAlike) {
  // p's offer and q's, settled; then, at once, p's scripts and q's run with
  // every record held and delivered in every possible order.
  struct Case {
    const char* name;
    bool q_confirmed_first;  // q's confirmation has arrived before
    std::vector<Act> p_acts, q_acts;
  };
  const std::vector<Case> cases = {
      {"the last OK crosses a cancel", true, {ok()}, {cancel()}},
      {"the last OK crosses the partner's offer change", false, {ok()}, {add(GOLD, 10), ok()}},
      {"the last OK crosses a taken back item", false, {ok()}, {take(RING), ok()}},
      {"two OKs cross", false, {ok()}, {ok()}},
      {"an OK crosses a change then a cancel", false, {ok()}, {add(POTION, 1), cancel()}},
      {"an own change before the OK crosses the partner's OK", true, {add(GOLD, 5), ok()}, {cancel()}},
      {"a change, an OK and a cancel cross", false, {add(POTION, 1), ok(), cancel()}, {ok()}},
  };
  for (auto [p, q] : {std::pair{A, B}, std::pair{H, A}, std::pair{A, H}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " between " + std::to_string(p) + " and " + std::to_string(q));
      Net n = trading(p, q);
      for (int s : {p, q}) n.worlds[s].items = {{SWORD, 1, 70}, {RING, 3, 9}, {POTION, 3, 3}};
      n.machines[p].add_item(SWORD, 1, 70);
      n.machines[p].add_item(GOLD, 100, 0);
      n.machines[q].add_item(RING, 1, 9);
      n.machines[q].add_item(POTION, 1, 3);
      n.deliver_all();
      if (c.q_confirmed_first) {
        n.machines[q].ok();
        n.deliver_all();
        ASSERT_EQ(n.machines[p].state, TRADE_PARTNER_OK);
      }
      Explorer e{p, q, holdings(n, p), holdings(n, q), {}};
      e.total = sum(e.start_p, e.start_q);
      e.explore(n, {{p, c.p_acts}, {q, c.q_acts}}, {0, 0});
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      EXPECT_GT(e.leaves, 1);
      if (std::string(c.name) == "two OKs cross") {
        EXPECT_EQ(e.completed, e.leaves) << "OKs at one revision complete";
      }
    }
  }
}

// ---- a player whose game ends -------------------------------------------------------

namespace {

using NetAct = std::function<void(Net&)>;

// What a party holds: in memory (with what it holds out) while its game
// runs, in its player file once it has ended.
Totals owned(const Net& n, int p) {
  if (!n.worlds[p].gone) return holdings(n, p);
  Totals t;
  t.gold = n.worlds[p].file_gold;
  for (const Item& i : n.worlds[p].file_items) t.items[i.index] += i.count;
  return t;
}

std::string show(const Totals& t) {
  std::string s = std::to_string(t.gold) + " gold";
  for (auto& [k, v] : t.items) s += ", " + std::to_string(v) + " of " + std::to_string(k);
  return s;
}

// Every order of the records and of the acts of p and q, one of which may
// be the end of a player's game; each end must leave both parties, in
// memory and in their files once every game has ended, holding what they
// held before or what a whole exchange gives them.
struct LeaveExplorer {
  int p, q;
  Totals start_p, start_q, swapped_p, swapped_q;
  int leaves = 0, exchanged = 0;

  void check(const Net& end) {
    leaves++;
    for (int s : {p, q}) {
      if (end.worlds[s].gone) continue;
      ASSERT_EQ(end.machines[s].state, TRADE_IDLE) << "player " << s << " still trades";
    }
    if (!end.worlds[H].gone) {
      ASSERT_EQ(end.machines[H].deal_count, 0);
    }
    const auto judge = [&](const Net& n, const char* where, bool* after) {
      const Totals hp = owned(n, p), hq = owned(n, q);
      const bool before = hp == start_p && hq == start_q;
      *after = hp == swapped_p && hq == swapped_q;
      ASSERT_TRUE(before || *after) << where << ": the parties hold neither what they held nor a whole exchange: "
                                    << show(hp) << " and " << show(hq) << ", before " << show(start_p) << " and "
                                    << show(start_q);
    };
    bool in_memory = false, in_files = false;
    // An exchange left undecided is judged once its host has said.
    bool undecided = false;
    for (int s : {p, q})
      undecided |= end.worlds[s].gone ? end.worlds[s].file_pending.active : end.machines[s].pending.active;
    if (!undecided) judge(end, "in memory", &in_memory);
    if (::testing::Test::HasFatalFailure()) return;
    // Every game still running ends cleanly, every game starts again from
    // its file and meets its host; the files then say the same.
    Net n = end;
    for (int s : {H, A, B})
      if (!n.worlds[s].gone) n.leave(s, true);
    n.settle_all();
    for (int s : {A, B, H}) n.leave(s, true);
    judge(n, "in the player files", &in_files);
    if (::testing::Test::HasFatalFailure()) return;
    for (int s : {p, q}) ASSERT_FALSE(n.worlds[s].file_pending.active) << "player " << s << " never settled";
    if (!undecided) {
      ASSERT_EQ(in_memory, in_files);
    }
    exchanged += in_files;
  }

  void explore(const Net& n, const std::vector<std::vector<NetAct>>& scripts, std::vector<size_t> next) {
    if (::testing::Test::HasFatalFailure()) return;
    bool any = false;
    for (int f = 0; f < NUM; f++)
      for (int t = 0; t < NUM; t++) {
        if (n.links[f][t].empty() || n.worlds[t].gone) continue;
        Net c = n;
        c.deliver(f, t);
        explore(c, scripts, next);
        any = true;
      }
    for (size_t s = 0; s < scripts.size(); s++) {
      if (next[s] >= scripts[s].size()) continue;
      Net c = n;
      scripts[s][next[s]](c);
      std::vector<size_t> nx = next;
      nx[s]++;
      explore(c, scripts, nx);
      any = true;
    }
    if (!any) check(n);
  }
};

NetAct ok_of(int m) {
  return [=](Net& n) { n.machines[m].ok(); };
}
NetAct leave_of(int m, bool clean) {
  return [=](Net& n) {
    if (n.worlds[m].gone) return;
    n.leave(m, clean);
  };
}

}  // namespace

TEST(TradeLeaving, AGameEndingAtAnyStepOfATradeLeavesBothPartiesWholeInMemoryAndInTheirFiles) {
  // p offers a sword and 100 gold, q a ring; a player's game ends at a step
  // of the trade (offers made, p's OK given, both OKs given), in every
  // order with the records still on their way and the OKs still to come.
  enum Step { OFFERED, P_CONFIRMED, BOTH_CONFIRMED };
  for (auto [p, q] : {std::pair{A, B}, std::pair{A, H}, std::pair{H, A}}) {
    for (Step step : {OFFERED, P_CONFIRMED, BOTH_CONFIRMED}) {
      std::vector<std::pair<int, bool>> enders = {{p, false}, {p, true}, {q, false}, {q, true}};
      if (p != H && q != H) enders.insert(enders.end(), {{H, true}, {H, false}});
      for (auto [ender, clean] : enders) {
        SCOPED_TRACE("between " + std::to_string(p) + " and " + std::to_string(q) + ", step " +
                     std::to_string(step) + ", player " + std::to_string(ender) + (clean ? " leaves" : " is killed"));
        Net n = trading(p, q);
        for (int s : {p, q}) n.worlds[s].items = {{SWORD, 1, 70}, {RING, 3, 9}, {POTION, 3, 3}};
        for (int s : {H, A, B}) n.worlds[s].store();  // the files as the game started
        n.machines[p].add_item(SWORD, 1, 70);
        n.machines[p].add_item(GOLD, 100, 0);
        n.machines[q].add_item(RING, 1, 9);
        n.deliver_all();
        LeaveExplorer e{p, q, holdings(n, p), holdings(n, q), {}, {}};
        e.swapped_p = e.start_p, e.swapped_q = e.start_q;
        e.swapped_p.gold -= 100, e.swapped_q.gold += 100;
        e.swapped_p.items[SWORD] -= 1, e.swapped_q.items[SWORD] += 1;
        e.swapped_q.items[RING] -= 1, e.swapped_p.items[RING] += 1;
        for (Totals* t : {&e.swapped_p, &e.swapped_q})
          for (auto it = t->items.begin(); it != t->items.end();) it = it->second ? std::next(it) : t->items.erase(it);
        std::vector<std::vector<NetAct>> scripts;
        if (step == OFFERED) {
          for (int s : {p, q})
            if (s != ender) scripts.push_back({ok_of(s)});
          scripts.push_back({leave_of(ender, clean)});
        } else if (step == P_CONFIRMED) {
          n.machines[p].ok();
          n.deliver_all();
          if (ender == q) {
            scripts.push_back({ok_of(q), leave_of(q, clean)});
          } else {
            scripts.push_back({ok_of(q)});
            scripts.push_back({leave_of(ender, clean)});
          }
        } else {
          n.machines[p].ok();
          n.deliver_all();
          n.machines[q].ok();
          n.deliver_all();
          scripts.push_back({leave_of(ender, clean)});
        }
        e.explore(n, scripts, std::vector<size_t>(scripts.size(), 0));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_GE(e.leaves, 1);
        if (step == BOTH_CONFIRMED) {
          EXPECT_EQ(e.exchanged, e.leaves);
        }
      }
    }
  }
}

namespace {
// The client (A) and the host trading, each holding `held` (when given),
// their files written as the trade begins: A offers `offer`, the host 100
// gold, and A confirms.
Net client_confirmed(const std::vector<Item>& held, Item offer) {
  Net n = trading(A, H);
  if (!held.empty()) n.worlds[A].items = n.worlds[H].items = held;
  for (int s : {H, A}) n.worlds[s].store();
  n.machines[A].add_item(offer.index, offer.count, offer.condition);
  n.machines[H].add_item(GOLD, 100, 0);
  n.deliver_all();
  n.machines[A].ok();
  n.deliver_all();
  return n;
}
}  // namespace

TEST(TradeLeaving, TheIssuesThreeLossesNoLongerHappen) {
  // The client (A) offers 2 tonics and 0 gold, the host 100 gold; the
  // client confirms, then: killed, leaves, or the host leaves first.
  constexpr int TONIC = POTION;
  struct Case {
    const char* name;
    int ender;
    bool clean;
    bool host_confirms;
  } cases[] = {
      {"the client is killed, then the host confirms", A, false, true},
      {"the client leaves, then the host confirms", A, true, true},
      {"the host leaves before confirming", H, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Net n = client_confirmed({{TONIC, 3, 3}}, {TONIC, 2, 3});
    n.leave(c.ender, c.clean);
    if (c.host_confirms) n.machines[H].ok();
    n.deliver_all();
    for (int s : {H, A})
      if (!n.worlds[s].gone) n.leave(s, true);
    EXPECT_EQ(n.worlds[A].file_items, (std::vector<Item>{{TONIC, 3, 3}}));
    EXPECT_EQ(n.worlds[H].file_items, (std::vector<Item>{{TONIC, 3, 3}}));
    EXPECT_EQ(n.worlds[A].file_gold, 1000u);
    EXPECT_EQ(n.worlds[H].file_gold, 500u);
  }
}

TEST(TradeLeaving, TheClientWritesItsFileAheadAndTheHostExchangesOnlyOnItsWord) {
  // A offers its sword, the host 100 gold.
  Net n = client_confirmed({}, {SWORD, 1, 70});
  n.machines[H].ok();
  EXPECT_EQ(n.machines[H].state, TRADE_BOTH_OK);
  EXPECT_EQ(n.worlds[H].gold, 400u);  // held out
  EXPECT_EQ(n.worlds[H].count_of(SWORD), 0u);
  n.deliver(H, A);
  // The client has stored its sword out and the exchange undecided beside
  // it, the host's gold not yet in; the host has exchanged nothing.
  EXPECT_EQ(n.worlds[A].file_gold, 1000u);
  EXPECT_EQ(n.worlds[A].file_items, (std::vector<Item>{{POTION, 5, 3}}));
  ASSERT_TRUE(n.worlds[A].file_pending.active);
  EXPECT_EQ(n.worlds[A].file_pending.give.amount(SWORD), 1u);
  EXPECT_EQ(n.worlds[A].file_pending.take.amount(GOLD), 100u);
  EXPECT_EQ(n.worlds[A].stores, 2);
  EXPECT_EQ(n.worlds[A].gold, 1000u);
  EXPECT_FALSE(n.worlds[A].screen);
  EXPECT_NE(n.machines[A].state, TRADE_IDLE);
  EXPECT_EQ(n.worlds[H].file_gold, 500u);
  const uint32_t id = n.worlds[A].file_pending.id;
  n.deliver(A, H);
  // The host commits and exchanges in one store before its word leaves.
  EXPECT_EQ(n.machines[H].state, TRADE_IDLE);
  EXPECT_EQ(n.worlds[H].file_gold, 400u);
  EXPECT_EQ(n.worlds[H].file_items, (std::vector<Item>{{SWORD, 1, 70}}));
  EXPECT_EQ(n.worlds[H].file_ledger, (std::vector<uint32_t>{id}));
  EXPECT_EQ(n.machines[H].deal_count, 0);
  n.deliver_all();
  EXPECT_EQ(n.machines[A].state, TRADE_IDLE);
  EXPECT_EQ(n.worlds[A].gold, 1100u);
  EXPECT_EQ(n.worlds[A].file_gold, 1100u);
  EXPECT_FALSE(n.worlds[A].file_pending.active);
  EXPECT_EQ(n.worlds[A].items, (std::vector<Item>{{POTION, 5, 3}}));
  // The client said it took the exchange in: the host need not remember it.
  EXPECT_EQ(n.machines[H].ledger_count, 0);
}

TEST(TradeLeaving, ATraderKilledAsTheExchangeHappensLeavesBothFilesAgreeing) {
  // A offers its sword, the other side 100 gold; both confirm, then one
  // game is killed after `steps` records of the exchange have been
  // delivered. What each file holds after every game has ended: both
  // before or both after the exchange, as the moment decides.
  struct Case {
    const char* name;
    int partner, killed, steps;
    bool exchanged;
  } cases[] = {
      {"the host, before the client heard", H, H, 0, false},
      {"the host, its client written ahead", H, H, 1, false},
      {"the host, once it exchanged", H, H, 2, true},
      {"the client, before it heard", H, A, 0, false},
      {"the client, written ahead", H, A, 1, true},
      {"a client, before either heard", B, A, 0, false},
      {"a client, written ahead", B, A, 2, true},
      {"the partner client, written ahead", B, B, 3, true},
      {"the host between two clients, both written ahead", B, H, 3, false},
      {"the host between two clients, once it decided", B, H, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Net n = trading(A, c.partner);
    for (int s : {H, A, B}) n.worlds[s].store();
    n.machines[A].add_item(SWORD, 1, 70);
    n.machines[c.partner].add_item(GOLD, 100, 0);
    n.deliver_all();
    n.machines[A].ok();
    n.deliver_all();
    n.machines[c.partner].ok();
    // Records move one at a time: the host's word to write ahead, each
    // side's answer, the host's word to exchange.
    for (int step = 0; step < c.steps;) {
      bool moved = false;
      for (int f = 0; f < NUM && !moved; f++)
        for (int t = 0; t < NUM && !moved; t++) moved = n.deliver(f, t);
      ASSERT_TRUE(moved);
      step++;
    }
    n.leave(c.killed, false);
    n.deliver_all();
    for (int s : {H, A, B})
      if (!n.worlds[s].gone) n.leave(s, true);
    // Every game starts again; a client meets its host and asks.
    n.settle_all();
    for (int s : {A, B, H}) n.leave(s, true);
    const uint32_t a_gold = n.worlds[A].file_gold, p_gold = n.worlds[c.partner].file_gold;
    const uint32_t start_a = 1000, start_p = c.partner == H ? 500 : 200;
    EXPECT_EQ(a_gold, c.exchanged ? start_a + 100 : start_a);
    EXPECT_EQ(p_gold, c.exchanged ? start_p - 100 : start_p);
    bool a_sword = false, p_sword = false;
    for (const Item& i : n.worlds[A].file_items) a_sword |= i.index == SWORD;
    for (const Item& i : n.worlds[c.partner].file_items) p_sword |= i.index == SWORD;
    EXPECT_EQ(a_sword, !c.exchanged);
    EXPECT_EQ(p_sword, c.exchanged);
  }
}

TEST(TradeLeaving, AClientPutOutAfterWritingAheadCancelsTheTradeForBoth) {
  // A and B trade through the host; A has written itself ahead and the host
  // has its answer when it puts A out of the game (kicked); A, its game
  // ended by the host, stores its party as it was.
  Net n = trading(A, B);
  for (int s : {H, A, B}) n.worlds[s].store();
  n.machines[A].add_item(SWORD, 1, 70);
  n.machines[B].add_item(GOLD, 100, 0);
  n.deliver_all();
  n.machines[A].ok();
  n.deliver_all();
  n.machines[B].ok();
  ASSERT_TRUE(n.deliver(B, H));  // the host asks both to write ahead
  ASSERT_TRUE(n.deliver(H, A));
  ASSERT_TRUE(n.deliver(A, H));  // A's answer
  EXPECT_TRUE(n.worlds[A].file_pending.active);
  n.machines[H].player_left(hero_of(A), true);
  n.leave(A, true, false);
  n.deliver_all();
  // A keeps the exchange undecided until it meets the host again, which
  // says it never happened.
  EXPECT_TRUE(n.worlds[A].file_pending.active);
  n.settle_all();
  n.leave(B, true);
  n.leave(A, true);
  EXPECT_FALSE(n.worlds[A].file_pending.active);
  EXPECT_EQ(n.worlds[A].file_gold, 1000u);
  EXPECT_EQ(n.worlds[A].file_items, (std::vector<Item>{{POTION, 5, 3}, {SWORD, 1, 70}}));  // the sword back
  EXPECT_EQ(n.worlds[B].file_gold, 200u);
  EXPECT_EQ(n.worlds[B].file_items, (std::vector<Item>{{RING, 2, 9}, {POTION, 1, 3}}));
}

TEST(TradeLeaving, ARequestToOrFromAPlayerWhoLeftEndsAndTheHostForgetsIt) {
  for (int leaver : {A, B}) {
    Net n = fresh();
    n.machines[A].request(hero_of(B));
    n.deliver(A, H);  // the host holds the request; B has not seen it
    n.leave(leaver, true);
    n.deliver_all();
    EXPECT_EQ(n.machines[H].asked_count, 0);
    if (leaver == B) {
      EXPECT_EQ(n.machines[A].state, TRADE_IDLE);
      EXPECT_FALSE(n.worlds[A].screen);
    }
  }
}

TEST(TradeWiring, AMachineWithAnyHookMissingRefusesEveryRecordAndDoesNothing) {
  // No hooks at all, and every hook but one (each in turn).
  std::vector<TradeHooks> wirings = {TradeHooks{}};
  const TradeHooks full = Net::hooks();
  const size_t slots = sizeof(TradeHooks) / sizeof(void*);
  for (size_t i = 0; i < slots; i++) {
    TradeHooks h = full;
    void* cleared = nullptr;
    std::memcpy(reinterpret_cast<char*>(&h) + i * sizeof(void*), &cleared, sizeof cleared);
    wirings.push_back(h);
  }
  int refused = 0;
  for (const TradeHooks& h : wirings) {
    Net net;
    World& world = net.worlds[A];
    world.gold = 100;
    world.items = {{SWORD, 1, 70}};
    TradeMachine m;
    m.ctx = &world;
    m.hooks = h;
    const bool wired = m.wired();
    for (int type = IT_RQST; type <= IT_STAT; type++) {
      const Bytes b = record(type, {100, 101, 2, 3});
      const int n = TradeRecord::payload_length(type);
      m.receive(type, b.data() + 3, n, 1);
    }
    m.request(101);
    m.add_item(SWORD, 1, 70);
    m.ok();
    m.cancel();
    m.player_left(101);
    m.frame();
    m.reset();
    if (wired) continue;
    refused++;
    EXPECT_EQ(m.state, TRADE_IDLE);
    EXPECT_EQ(world.gold, 100u);
    EXPECT_EQ(world.items.size(), 1u);
  }
  // The hooks shown on a message line and closing the screen are asked
  // after at their use; every other one is needed.
  EXPECT_EQ(refused, 1 + static_cast<int>(slots) - 2);
}

// ---- a trade cut between the two players' stores ---------------------------------

namespace {

constexpr int TONIC = POTION;

// The host and the client (A) hold 3 tonics and 30 gold each, as stored;
// A offers 2 tonics, the host 20 gold; A confirms, then the host: its word
// to write ahead waits on the link to A.
Net both_confirmed() {
  Net n = trading(A, H);
  for (int s : {H, A}) {
    n.worlds[s].gold = 30;
    n.worlds[s].items = {{TONIC, 3, 3}};
    n.worlds[s].store();
  }
  n.machines[A].add_item(TONIC, 2, 3);
  n.machines[H].add_item(GOLD, 20, 0);
  n.deliver_all();
  n.machines[A].ok();
  n.deliver_all();
  n.machines[H].ok();
  return n;
}

struct FileTotals {
  uint32_t tonics = 0, gold = 0;
};
FileTotals in_file(const World& w) {
  FileTotals t{0, w.file_gold};
  for (const Item& i : w.file_items)
    if (i.index == TONIC) t.tonics += i.count;
  return t;
}

}  // namespace

TEST(TradeSettling, ATradeCutBetweenTheTwoStoresIsSettledWholeWhenThePlayersMeetAgain) {
  // Each cut leaves the client's file holding the exchange undecided; the
  // next game the two play together settles it as the host's file says.
  // 6 tonics and 60 gold between them throughout, split 3/30 and 3/30
  // before, 1/50 (the client) and 5/10 (the host) after.
  struct Case {
    const char* name;
    std::function<void(Net&)> cut;
    bool exchanged;
  } cases[] = {
      {"the client killed after writing ahead, its answer lost",
       [](Net& n) {
         ASSERT_TRUE(n.deliver(H, A));
         n.links[A][H].clear();
         n.leave(A, false);
       },
       false},
      {"the client's line cut right after its answer",
       [](Net& n) {
         ASSERT_TRUE(n.deliver(H, A));
         ASSERT_TRUE(n.deliver(A, H));
         n.links[H][A].clear();
         n.leave(A, true, false);
       },
       true},
      {"the host killed after its store",
       [](Net& n) {
         ASSERT_TRUE(n.deliver(H, A));
         ASSERT_TRUE(n.deliver(A, H));
         EXPECT_EQ(in_file(n.worlds[H]).tonics, 5u) << "the host stored its exchange";
         n.links[H][A].clear();
         n.leave(H, false);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Net n = both_confirmed();
    c.cut(n);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    n.deliver_all();
    for (int s : {H, A})
      if (!n.worlds[s].gone) n.leave(s, true);
    // Until they meet, the client's file holds its tonics out and the
    // host's gold not yet in: nothing of the partner's comes in on half.
    EXPECT_TRUE(n.worlds[A].file_pending.active);
    EXPECT_EQ(in_file(n.worlds[A]).tonics, 1u);
    EXPECT_EQ(in_file(n.worlds[A]).gold, 30u);
    n.settle_all();
    for (int s : {A, H}) n.leave(s, true);
    EXPECT_FALSE(n.worlds[A].file_pending.active);
    const FileTotals a = in_file(n.worlds[A]), h = in_file(n.worlds[H]);
    EXPECT_EQ(a.tonics + h.tonics, 6u);
    EXPECT_EQ(a.gold + h.gold, 60u);
    EXPECT_EQ(a.tonics, c.exchanged ? 1u : 3u);
    EXPECT_EQ(a.gold, c.exchanged ? 50u : 30u);
    EXPECT_EQ(h.tonics, c.exchanged ? 5u : 3u);
    EXPECT_EQ(h.gold, c.exchanged ? 10u : 30u);
  }
}

TEST(TradeSettling, AnUndecidedExchangeIsAskedOfItsOwnHostAloneAndBlocksTradingUntilSettled) {
  Net n = both_confirmed();
  ASSERT_TRUE(n.deliver(H, A));
  ASSERT_TRUE(n.deliver(A, H));
  n.links[H][A].clear();
  n.leave(A, true, false);
  n.deliver_all();
  n.restart(A);
  // Another host: the client never asks it, and trades with nobody.
  n.host_key = 0x0DDBA11;
  n.worlds[A].now += TRADE_SETTLE_ASK_MS;
  n.machines[A].frame();
  EXPECT_TRUE(n.idle_links());
  n.machines[A].request(hero_of(B));
  EXPECT_EQ(n.machines[A].state, TRADE_IDLE);
  EXPECT_EQ(n.worlds[A].messages.back(), "An earlier trade is not settled yet");
  n.machines[B].request(hero_of(A));
  n.deliver_all();
  EXPECT_EQ(n.machines[B].state, TRADE_IDLE);
  EXPECT_EQ(n.worlds[B].messages.back(), "Player is busy");
  // Its own host, which has not read its file yet: the question goes
  // unanswered and is asked again.
  n.host_key = 0x484F5354;
  n.machines[H].loaded = false;
  n.machines[A].frame();
  n.deliver_all();
  EXPECT_TRUE(n.machines[A].pending.active);
  n.machines[H].loaded = true;
  n.machines[A].frame();
  n.deliver_all();
  EXPECT_TRUE(n.machines[A].pending.active) << "asked again before its time";
  n.worlds[A].now += TRADE_SETTLE_ASK_MS;
  n.machines[A].frame();
  n.deliver_all();
  EXPECT_FALSE(n.machines[A].pending.active);
  EXPECT_EQ(n.worlds[A].gold, 50u);
  EXPECT_EQ(n.worlds[A].file_gold, 50u);
  EXPECT_EQ(n.machines[H].ledger_count, 0) << "the client said it took the exchange in";
  n.machines[A].request(hero_of(B));
  EXPECT_EQ(n.machines[A].state, TRADE_ASKED);
}

TEST(TradeSettling, AHostWithNoRoomLeftToRememberATradeCancelsIt) {
  Net n = both_confirmed();
  for (int i = 0; i < TRADE_MAX_LEDGER; i++) n.machines[H].ledger[i] = 1000u + static_cast<uint32_t>(i);
  n.machines[H].ledger_count = TRADE_MAX_LEDGER;
  n.deliver_all();
  for (int s : {H, A}) {
    EXPECT_EQ(n.machines[s].state, TRADE_IDLE);
    EXPECT_EQ(n.worlds[s].count_of(TONIC), 3u);
    EXPECT_EQ(n.worlds[s].gold, 30u);
  }
  EXPECT_FALSE(n.worlds[A].file_pending.active);
  EXPECT_EQ(n.worlds[A].file_gold, 30u);
}
