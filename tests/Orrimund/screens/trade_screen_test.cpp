// The trade screen on a mouse and keys the test moves: dragging the gold
// row opens the gold box, the box takes digits up to the party's gold and
// 9,999,999, an inventory row wholly offered is not offered again, every way
// of closing the screen cancels the trade, the arrows repeat after 500 ms and
// then every 100 ms, and the ready marks follow the trade. The trade runs on
// the game's own party hooks; only its records are caught.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Orrimund/multi/multi_trade.h"
#include "Orrimund/multi/multi_trade_game.h"
#include "Orrimund/screens/trade_screen.h"
#include "quarn/network/net_bytes.h"
#include "quarn/os/key.h"
#include "tests/Orrimund/screens/front_fixture.h"
#include "tests/support/world_kit.h"

namespace {

// Scan codes of the digit keys: "1" to "9", then "0".
int digit_key(char c) { return c == '0' ? 11 : 2 + (c - '1'); }

struct Sent {
  int type;
  uint32_t words[4];
};
std::vector<Sent> g_sent;

class TradeScreen : public FrontTest {
 protected:
  WorldKit kit;
  int gold = -1, sword = -1, tonic = -1;

  void SetUp() override {
    FrontTest::SetUp();
    const std::pair<const char*, std::pair<int, int>> sizes[] = {
        {"MultiTrade-Bkgrnd", {320, 420}}, {"Icon-ArrwUPHilite", {16, 16}},   {"Icon-ArrwUPPress", {16, 16}},
        {"Icon-ArrwDNHilite", {16, 16}},   {"Icon-ArrwDNPress", {16, 16}},    {"MultiTrade-Ready", {6, 30}},
        {"LevelSelectProfileHiLite", {90, 24}}, {"LevelSelectProfilePress", {90, 24}},
        {"Icon-GrnClseHilite", {16, 16}},  {"Icon-GrnClsePress", {16, 16}},   {"TradeGold-Bkgrnd", {300, 200}},
        {"ScrollBarMid", {8, 8}}};
    for (const auto& [name, wh] : sizes) {
      art(std::string(name) + "640.tga", wh.first, wh.second);
      art(std::string(name) + "1024.tga", wh.first * 8 / 5, wh.second * 8 / 5);
    }
    screen(640, 480);
    gold = item_lookup("Gold");
    sword = item_lookup("Short Sword");
    tonic = item_lookup("Health Tonic");
    ASSERT_GE(gold, 0);
    ASSERT_GE(sword, 0);
    party_inventory_clear();
    Party_inventory.gold = 500;
    party_inventory_add_by_index(sword, 1, -1, true);

    g_sent.clear();
    multi_trade_game_init();
    TradeHooks h = trade_hooks();
    h.is_host = [](void*) { return false; };
    h.local_hero = [](void*) { return 100; };
    h.send = [](void*, int, const uint8_t* rec, int n, bool) {
      Sent s{rec[0], {}};
      for (int i = 0; i < (n - 3) / 4; i++) s.words[i] = net_get32(rec + 3 + 4 * i);
      g_sent.push_back(s);
    };
    trade_set_hooks(h);
    trade_machine().reset();
    // The partner accepted: the trade and its screen are open.
    trade_machine().state = TRADE_OPEN;
    trade_machine().partner = 101;
    set_screen(SCREEN_TRADE);
    frame();
  }
  void TearDown() override {
    set_screen(SCREEN_HUD);
    trade_machine().reset();
    trade_set_hooks(TradeHooks{});
    party_inventory_clear();
    FrontTest::TearDown();
  }

  void drag(int from_list, int from_row, int to_list, int to_row) {
    int x, y;
    trade_screen_list_row(from_list, from_row, &x, &y);
    move(x, y);
    frame();
    press();
    frame();
    trade_screen_list_row(to_list, to_row, &x, &y);
    move(x, y);
    frame();
    release();
    frame();
  }
  void click_row(int row) {
    const ScreenButton& b = trade_screen_button(row);
    click(b.x + b.w / 2, b.y + b.h / 2);
  }
  int sent(int type) const {
    int n = 0;
    for (const Sent& s : g_sent) n += s.type == type;
    return n;
  }
};

TEST_F(TradeScreen, DraggingTheGoldRowOpensTheGoldBoxInsteadOfOfferingGold) {
  drag(2, 0, 0, 0);  // the inventory's first row is the party's gold
  EXPECT_TRUE(trade_screen_gold_box_open());
  EXPECT_TRUE(played(39));
  EXPECT_EQ(trade_machine().local.count, 0);
  EXPECT_EQ(sent(IT_ADDI), 0);
  // Typed and entered, the amount is offered.
  for (char c : {'2', '0'}) frame(digit_key(c));
  EXPECT_EQ(trade_screen_gold_amount(), 20u);
  frame(KEY_ENTER);
  EXPECT_FALSE(trade_screen_gold_box_open());
  EXPECT_EQ(trade_machine().local.amount(gold), 20u);
  ASSERT_EQ(sent(IT_ADDI), 1);
  EXPECT_EQ(g_sent.back().words[1], static_cast<uint32_t>(gold));
  EXPECT_EQ(g_sent.back().words[2], 20u);
  // A new amount replaces the old offer.
  drag(2, 0, 0, 0);
  frame(digit_key('5'));
  frame(KEY_ENTER);
  EXPECT_EQ(trade_machine().local.amount(gold), 5u);
  EXPECT_EQ(sent(IT_RMVI), 1);
}

TEST_F(TradeScreen, ADigitThatWouldPassThePartyGoldOrTheBoxsLimitIsIgnored) {
  struct Case {
    uint32_t purse;
    const char* typed;
    uint32_t amount;
  } cases[] = {
      {500, "5000", 500},                 // 5000 passes the purse
      {500, "499", 499},
      {20000000, "99999999", 9999999},    // the eighth nine passes 9,999,999
      {20000000, "123456789", 1234567},
  };
  for (const Case& c : cases) {
    Party_inventory.gold = c.purse;
    drag(2, 0, 0, 0);
    ASSERT_TRUE(trade_screen_gold_box_open());
    for (const char* p = c.typed; *p; p++) frame(digit_key(*p));
    EXPECT_EQ(trade_screen_gold_amount(), c.amount) << c.typed;
    frame(KEY_BACKSP);
    EXPECT_EQ(trade_screen_gold_amount(), c.amount / 10) << c.typed;
    frame(KEY_ESC);  // closes the box, not the screen
    EXPECT_FALSE(trade_screen_gold_box_open());
    EXPECT_EQ(screen_get_current(), SCREEN_TRADE);
  }
  EXPECT_EQ(sent(IT_ADDI), 0);
}

TEST_F(TradeScreen, AnInventoryRowWhollyOfferedIsNotOfferedAgainAndDragsBack) {
  drag(2, 1, 0, 0);  // the sword
  EXPECT_EQ(trade_machine().local.amount(sword), 1u);
  drag(2, 1, 0, 0);
  EXPECT_EQ(trade_machine().local.amount(sword), 1u);
  EXPECT_EQ(sent(IT_ADDI), 1);
  // Dragged from the offer onto the inventory, it is taken back.
  drag(0, 0, 2, 3);
  EXPECT_EQ(trade_machine().local.count, 0);
  EXPECT_EQ(sent(IT_RMVI), 1);
  // A drag that ends elsewhere does nothing.
  drag(2, 1, 1, 0);
  EXPECT_EQ(trade_machine().local.count, 0);
}

TEST_F(TradeScreen, ClosingTheScreenByAnyMeansCancelsTheTrade) {
  enum { CLOSE, CANCEL, ESCAPE, ELSEWHERE };
  for (int way : {CLOSE, CANCEL, ESCAPE, ELSEWHERE}) {
    set_screen(SCREEN_HUD);
    trade_machine().state = TRADE_OPEN;
    trade_machine().partner = 101;
    set_screen(SCREEN_TRADE);
    frame();
    g_sent.clear();
    if (way == CLOSE) click_row(19);
    if (way == CANCEL) click_row(17);
    if (way == ESCAPE) frame(KEY_ESC);
    if (way == ELSEWHERE) set_screen(SCREEN_HUD);
    EXPECT_EQ(trade_state(), TRADE_IDLE) << way;
    EXPECT_EQ(screen_get_current(), SCREEN_HUD) << way;
    ASSERT_EQ(sent(IT_CNCL), 1) << way;
    EXPECT_EQ(g_sent.back().words[0], 101u);
  }
}

TEST_F(TradeScreen, OkConfirmsAndTheReadyMarksFollowTheTrade) {
  drag(2, 1, 0, 0);
  click_row(15);
  EXPECT_EQ(trade_state(), TRADE_LOCAL_OK);
  EXPECT_EQ(sent(IT_OKAY), 1);
  // The sword is out of the party while confirmed.
  EXPECT_LT(party_inventory_find_by_index(sword), 0);
  frame();
  EXPECT_TRUE(trade_screen_button(13).flags & SB_DRAWN);
  EXPECT_FALSE(trade_screen_button(14).flags & SB_DRAWN);
  EXPECT_TRUE(trade_screen_button(15).flags & SB_HIDDEN);
  click_row(15);  // disabled: nothing more is sent
  EXPECT_EQ(sent(IT_OKAY), 1);
  trade_machine().state = TRADE_BOTH_OK;
  frame();
  EXPECT_TRUE(trade_screen_button(14).flags & SB_DRAWN);
  // Cancelled after confirming, the screen closes and the sword waits for
  // the host's word; the partner's cancel gives it back.
  click_row(17);
  EXPECT_EQ(screen_get_current(), SCREEN_HUD);
  const uint8_t cancel[4] = {100, 0, 0, 0};
  trade_machine().receive(IT_CNCL, cancel, 4, 0);
  EXPECT_EQ(trade_state(), TRADE_IDLE);
  EXPECT_GE(party_inventory_find_by_index(sword), 0);
}

TEST_F(TradeScreen, ArrowsStepOnceAtThePressThenAfter500MsAndEvery100Ms) {
  for (int i = 0; i < 10; i++) party_inventory_add_by_index(20 + i, 1, -1, true);
  ASSERT_GE(Party_inventory.count, 8);
  frame();
  // Three offers or fewer fit: their arrows are off.
  EXPECT_TRUE(trade_screen_button(1).flags & SB_HIDDEN);
  EXPECT_FALSE(trade_screen_button(11).flags & SB_HIDDEN);
  const ScreenButton& down = trade_screen_button(11);
  move(down.x + down.w / 2, down.y + down.h / 2);
  frame();
  press();
  frame(0, 10);
  EXPECT_EQ(trade_screen_first_row(2), 1);
  EXPECT_TRUE(played(37));
  frame(0, 480);
  EXPECT_EQ(trade_screen_first_row(2), 1);
  frame(0, 20);  // 500 ms held
  EXPECT_EQ(trade_screen_first_row(2), 2);
  frame(0, 90);
  EXPECT_EQ(trade_screen_first_row(2), 2);
  frame(0, 10);
  EXPECT_EQ(trade_screen_first_row(2), 3);
  frame(0, 100);
  EXPECT_EQ(trade_screen_first_row(2), 4);
  // The last row reached, the list stays.
  const int most = Party_inventory.count + 1 - 7;
  for (int i = 0; i < 20; i++) frame(0, 100);
  EXPECT_EQ(trade_screen_first_row(2), most);
  release();
  frame();
  // The up arrow steps back once a press.
  const ScreenButton& up = trade_screen_button(9);
  click(up.x + up.w / 2, up.y + up.h / 2);
  EXPECT_EQ(trade_screen_first_row(2), most - 1);
}

}  // namespace
