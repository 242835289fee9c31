/*
 * Shows a trade between two players as three lists (the local offer, the partner's offer and the
 * party's inventory) and turns mouse and keys into calls on the trade machine. The machine holds
 * the offers and the trade's state; g holds just the view: scroll positions, the drag in progress
 * and the gold box. The load step builds the gadgets in B, trade_input refreshes their flags from
 * the machine and runs the mouse modes, and trade_render draws from those flags. Opening resets g,
 * and closing cancels a trade that is still going.
 */
#include "Orrimund/screens/trade_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Orrimund/multi/multi_players.h"
#include "Orrimund/multi/multi_trade.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/screen_ui.h"
#include "Orrimund/screens/screens.h"
#include "quarn/bmpman/bmpman.h"
#include "quarn/gr/gr_font.h"
#include "quarn/os/console.h"
#include "quarn/os/key.h"
#include "quarn/os/timer.h"

namespace {

// Row kinds.
constexpr int T_BUTTON = 1, T_REPEAT = 4, T_GOLD_BOX = 8;
// Gadget flags beyond shown and highlighted.
constexpr int32_t DISABLED = SB_HIDDEN;

// The order is fixed, since the code below addresses rows by number. A button's pressed face must
// come right after it, because a held button lights row held + 1. Rows from 21 on belong to the
// gold box and are drawn separately, over the lists.
const ScreenResource Rows[TRADE_SCREEN_ROWS] = {
    screen_row("MultiTrade-Bkgrnd", 0, 0, 0, 0, 0, 0, 0),
    screen_row("Icon-ArrwUPHilite", 295, 69, 369, 86, 472, 110, T_REPEAT),
    screen_row("Icon-ArrwUPPress", 295, 69, 369, 86, 472, 110, 0),
    screen_row("Icon-ArrwDNHilite", 295, 103, 369, 129, 472, 165, T_REPEAT),
    screen_row("Icon-ArrwDNPress", 295, 103, 369, 129, 472, 165, 0),
    screen_row("Icon-ArrwUPHilite", 295, 152, 369, 190, 472, 243, T_REPEAT),
    screen_row("Icon-ArrwUPPress", 295, 152, 369, 190, 472, 243, 0),
    screen_row("Icon-ArrwDNHilite", 295, 186, 369, 233, 472, 298, T_REPEAT),
    screen_row("Icon-ArrwDNPress", 295, 186, 369, 233, 472, 298, 0),
    screen_row("Icon-ArrwUPHilite", 295, 251, 369, 314, 472, 402, T_REPEAT),
    screen_row("Icon-ArrwUPPress", 295, 251, 369, 314, 472, 402, 0),
    screen_row("Icon-ArrwDNHilite", 295, 329, 369, 411, 472, 526, T_REPEAT),
    screen_row("Icon-ArrwDNPress", 295, 329, 369, 411, 472, 526, 0),
    screen_row("MultiTrade-Ready", 15, 69, 19, 86, 24, 110, 0),
    screen_row("MultiTrade-Ready", 15, 151, 19, 189, 24, 242, 0),
    screen_row("LevelSelectProfileHiLite", 46, 373, 58, 466, 74, 597, T_BUTTON),
    screen_row("LevelSelectProfilePress", 46, 373, 58, 466, 74, 597, 0),
    screen_row("LevelSelectProfileHiLite", 179, 373, 224, 466, 286, 597, T_BUTTON),
    screen_row("LevelSelectProfilePress", 179, 373, 224, 466, 286, 597, 0),
    screen_row("Icon-GrnClseHilite", 277, 21, 346, 26, 443, 34, T_BUTTON),
    screen_row("Icon-GrnClsePress", 277, 21, 346, 26, 443, 34, 0),
    screen_row("TradeGold-Bkgrnd", 170, 122, 213, 153, 272, 195, T_GOLD_BOX),
    screen_row("LevelSelectProfileHiLite", 204, 289, 255, 361, 326, 462, T_BUTTON | T_GOLD_BOX),
    screen_row("LevelSelectProfilePress", 204, 289, 255, 361, 326, 462, T_GOLD_BOX),
    screen_row("LevelSelectProfileHiLite", 337, 289, 421, 361, 539, 462, T_BUTTON | T_GOLD_BOX),
    screen_row("LevelSelectProfilePress", 337, 289, 421, 361, 539, 462, T_GOLD_BOX),
    screen_row("Icon-GrnClseHilite", 427, 143, 534, 179, 683, 286, T_BUTTON | T_GOLD_BOX),
    screen_row("Icon-GrnClsePress", 427, 143, 534, 179, 683, 286, T_GOLD_BOX),
};
ScreenButton B[TRADE_SCREEN_ROWS];
int Thumb_bitmap = -1;

// The lists: local offer, partner's offer, inventory.
constexpr int LIST_X[3][3] = {{21, 26, 34}, {21, 26, 34}, {21, 26, 34}};
constexpr int LIST_Y[3][3] = {{70, 88, 112}, {151, 189, 242}, {248, 310, 397}};
// Serves twice: as the right edge of the lists' rectangles and as the line the counts are
// right-aligned to.
constexpr int COUNT_END[3] = {265, 331, 424};
constexpr int LIST_ROWS[3] = {3, 3, 7};
constexpr int BAR_X[3] = {298, 373, 477}, BAR_Y[3] = {285, 356, 456}, BAR_LEN[3] = {40, 50, 64};
constexpr int BAR_W[3] = {8, 10, 13};
constexpr int LOCAL = 0, PARTNER = 1, INVENTORY = 2;

// The view state, replaced as a whole when the screen opens. The mode decides which other fields
// count: held in mode 1, drag in modes 3 and 4.
struct Screen {
  int mode = 0;  // 0 idle, 1 button held, 2 thumb dragged, 3 from the offer, 4 from the inventory
  // The entry shown at the top of each list, indexed by LOCAL, PARTNER and INVENTORY.
  int first[3] = {};
  int hover_local = -1, hover_inventory = -1;
  int drag = -1;  // the row being dragged
  int held = -1;
  bool box = false;
  // The gold typed so far; it becomes an offer when the box is accepted.
  uint32_t amount = 0;
  bool cursor = true;
  int32_t blink_at = 0;
  int32_t repeat_at = -1;  // -1: off
} g;

int font_height() { return gr_font_select(-1); }

void list_rect(int list, int* x, int* y, int* w, int* h) {
  const int r = ui_resolution();
  *x = LIST_X[list][r], *y = LIST_Y[list][r];
  *w = COUNT_END[r] - *x;
  *h = LIST_ROWS[list] * font_height();
}

// The row of a list under the mouse, -1 none (rows past the entries too).
int row_at(int list, int entries, int mx, int my) {
  int x, y, w, h;
  list_rect(list, &x, &y, &w, &h);
  if (!point_in_rect(mx, my, x, y, w, h)) return -1;
  // Whole rows below the top are added to the first one shown: with a font height of 10 and first
  // at 2, a mouse 25 pixels down is on row 4.
  const int row = g.first[list] + (my - y) / font_height();
  return row < entries ? row : -1;
}

// The inventory rows: gold first when the party has any.
struct InvRow {
  // An index into Item_infos; -1 marks a row with nothing behind it, which callers must test
  // before using the rest.
  int index = -1;
  uint32_t count = 0;
  int32_t condition = 0;
  std::string name;
};
int inventory_rows() { return Party_inventory.count + (Party_inventory.gold > 0 ? 1 : 0); }
// Maps a shown row to what it holds. With gold in the party, row 0 is the gold and row 3 is
// inventory entry 2; without gold, row 3 is entry 3. A row out of range, or an entry without item
// info, comes back with index -1 and count 0.
InvRow inventory_row(int row) {
  InvRow r;
  if (Party_inventory.gold > 0) {
    if (row == 0) {
      r.index = item_lookup("Gold");
      r.count = Party_inventory.gold;
      r.name = "Gold";
      return r;
    }
    row--;
  }
  if (row < 0 || row >= Party_inventory.count) return r;
  const InventoryEntry& e = Party_inventory.entries[row];
  if (!e.item || !e.item->info) return r;
  // The distance from the start of the array is the index, so the info has to be an element of
  // Item_infos.
  r.index = static_cast<int>(e.item->info - Item_infos);
  r.count = e.count;
  r.condition = e.item->charges;
  r.name = item_display_name(e.item->info);
  return r;
}
// What of an item can still be offered: while this side has confirmed,
// its offer is already out of the party.
uint32_t left_to_offer(const InvRow& r) {
  const TradeMachine& m = trade_machine();
  // With 5 held and 2 offered, 3 are left. Once confirmed the party itself holds 3, and
  // subtracting the offer again would show 1.
  const uint32_t offered = m.escrow ? 0 : m.local.amount(r.index);
  // The counts are unsigned, so a plain subtraction would wrap to a huge number if the offer
  // exceeded what is held.
  return r.count > offered ? r.count - offered : 0;
}

// Gives an empty name for an index outside the item table, so that a bad entry is never used to
// read past it.
std::string entry_name(const TradeEntry& e) {
  if (e.index < 0 || e.index >= Num_item_infos) return "";
  if (e.index == item_lookup("Gold")) return "Gold";
  return item_display_name(&Item_infos[e.index]);
}

void scroll(int list, int step, int entries) {
  // The last position still fills the view: 10 entries in 7 rows allow first up to 3, and a list
  // that fits stays at 0.
  const int most = std::max(0, entries - LIST_ROWS[list]);
  g.first[list] = std::clamp(g.first[list] + step, 0, most);
}

uint32_t gold_limit() { return std::min<uint32_t>(Party_inventory.gold, TRADE_GOLD_MAX); }

// Takes the old gold entry off before adding the new one, so the typed amount replaces the earlier
// offer. An amount of 0 therefore withdraws the gold altogether.
void offer_gold() {
  const int gold = item_lookup("Gold");
  trade_remove_item(gold);
  if (g.amount > 0) trade_add_item(gold, g.amount, 0);
  g.box = false;
}

// Carries out the button with the given row number in Rows; the numbers must follow any change to
// that table. Rows 17 and 19 cancel the trade, while 24 and 26 close just the gold box and leave
// the gold offer as it was.
void act(int row) {
  const TradeMachine& m = trade_machine();
  switch (row) {
    case 1: scroll(LOCAL, -1, m.local.count), front_play_sound(37); break;
    case 3: scroll(LOCAL, 1, m.local.count), front_play_sound(37); break;
    case 5: scroll(PARTNER, -1, m.remote.count), front_play_sound(37); break;
    case 7: scroll(PARTNER, 1, m.remote.count), front_play_sound(37); break;
    case 9: scroll(INVENTORY, -1, inventory_rows()), front_play_sound(37); break;
    case 11: scroll(INVENTORY, 1, inventory_rows()), front_play_sound(37); break;
    case 15: front_play_sound(35), trade_ok(); break;
    case 17:
    case 19: front_play_sound(36), trade_cancel(); break;
    case 22: front_play_sound(35), offer_gold(); break;
    case 24:
    case 26: front_play_sound(36), g.box = false; break;
    default: break;
  }
}

void arrows(int up, int entries, int rows) {
  // The down arrow is two rows after the up arrow, as the up arrow's pressed face lies between
  // them.
  for (int r : {up, up + 2}) {
    if (entries <= rows) B[r].flags |= DISABLED;
    else B[r].flags &= ~DISABLED;
  }
}

// The thumb's length is the visible share of the track, and its offset the share scrolled. For a
// 40 pixel track and 14 rows it is 20 long, and at first 7 its end meets the track's end. With
// fewer than 7 rows it would outgrow the track, so callers use it only when the list overflows.
void thumb_rect(int* x, int* y, int* w, int* h) {
  const int r = ui_resolution();
  const int rows = inventory_rows();
  const int len = ui_scaled(BAR_LEN[r]);
  // An empty inventory would divide by zero without the lower bound on rows, and a very long one
  // would leave no thumb to grab without the 4 pixels.
  const int th = std::max(4, len * LIST_ROWS[INVENTORY] / std::max(rows, 1));
  const int most = std::max(1, rows - LIST_ROWS[INVENTORY]);
  *x = BAR_X[r], *w = BAR_W[r], *h = th;
  *y = BAR_Y[r] + (len - th) * g.first[INVENTORY] / most;
}

// Digits pressed with Alt or Ctrl are refused, so such key combinations stay available to others.
// The output is written only on success.
bool digit_of(int key, int* out) {
  const int c = key_to_ascii(key & KEY_MASK);
  if (c < '0' || c > '9' || (key & (KEY_ALTED | KEY_CTRLED))) return false;
  *out = c - '0';
  return true;
}

// Restarts the blink with the cursor lit, so it stays visible for half a second after a key.
void show_cursor() {
  g.cursor = true;
  g.blink_at = timer_real_clock + 500;
}

// Edits the amount in the open gold box. It returns 0 for a key it has used and the key itself for
// one it has no use for.
int gold_box_key(int key) {
  if (key == KEY_ESC) {
    g.box = false;
  } else if (key == KEY_BACKSP) {
    // Integer division drops the last digit: 125 becomes 12, and 5 becomes 0.
    g.amount /= 10;
  } else if (key == KEY_ENTER || key == KEY_PADENTER) {
    offer_gold();
  } else {
    int d = 0;
    if (!digit_of(key, &d)) return key;
    // Worked out in 64 bits, because ten times a 32-bit amount could wrap and slip under the
    // limit.
    const uint64_t next = static_cast<uint64_t>(g.amount) * 10 + static_cast<uint64_t>(d);
    // A digit that would pass the limit is swallowed and the amount stays: with 500 gold, typing 1
    // after 50 would make 501, so 50 remains.
    if (next > gold_limit()) return 0;
    g.amount = static_cast<uint32_t>(next);
  }
  show_cursor();
  return 0;
}

// Refreshes the gadget flags and then runs one step of the mouse mode in g.mode. Mode 0 looks for
// something to press; the other modes last until the button is let go and then fall back to 0. The
// return value is the key if it is still unused, or 0.
int trade_input(int key) {
  // Highlights last for one call only; the mode code below has to light a gadget again each time.
  screen_buttons_clear_highlight(B, TRADE_SCREEN_ROWS);
  const TradeMachine& m = trade_machine();
  const int state = m.state;
  const bool mine = state == TRADE_LOCAL_OK || state == TRADE_BOTH_OK;
  const bool theirs = state == TRADE_PARTNER_OK || state == TRADE_BOTH_OK;
  B[13].flags = mine ? (B[13].flags | SB_DRAWN) : (B[13].flags & ~SB_DRAWN);
  B[14].flags = theirs ? (B[14].flags | SB_DRAWN) : (B[14].flags & ~SB_DRAWN);
  // Once this side has confirmed, OK is taken out of use; it comes back when the state no longer
  // counts as confirmed.
  B[15].flags = mine ? (B[15].flags | DISABLED) : (B[15].flags & ~DISABLED);
  arrows(1, m.local.count, LIST_ROWS[LOCAL]);
  arrows(5, m.remote.count, LIST_ROWS[PARTNER]);
  arrows(9, inventory_rows(), LIST_ROWS[INVENTORY]);
  if (timer_real_clock - g.blink_at >= 0) {
    g.cursor = !g.cursor;
    g.blink_at = timer_real_clock + 500;
  }
  // Stands after the flag updates, so the ready marks and arrows keep following the trade while a
  // popup takes the input.
  if (popup_is_open()) return key;

  const ScreenMouse& mouse = Screen_mouse;
  switch (g.mode) {
    case 0: {
      int over = -1;
      for (int r = 0; r < TRADE_SCREEN_ROWS; r++) {
        const int kind = Rows[r].kind;
        if (!(kind & (T_BUTTON | T_REPEAT)) || (B[r].flags & DISABLED)) continue;
        // Splits the buttons into two sets: with the gold box open its own buttons alone respond,
        // and with it closed all but those.
        if (((kind & T_GOLD_BOX) != 0) != g.box) continue;
        if (!screen_button_hit(B[r], mouse.x, mouse.y)) continue;
        over = r;
        break;
      }
      if (over >= 0) {
        B[over].flags |= SB_HIGHLIGHT;
        if (mouse.left_pressed) {
          g.mode = 1;
          g.held = over;
          g.repeat_at = -1;
          // Arrows act at the press and then repeat, first after 500 ms and later every 100 ms.
          // Other buttons wait for the release in mode 1.
          if (Rows[over].kind & T_REPEAT) {
            act(over);
            g.repeat_at = timer_real_clock + 500;
          }
        }
      } else {
        int tx, ty, tw, th;
        thumb_rect(&tx, &ty, &tw, &th);
        if (mouse.left_pressed && inventory_rows() > LIST_ROWS[INVENTORY] && point_in_rect(mouse.x, mouse.y, tx, ty, tw, th)) {
          g.mode = 2;
        } else if (!g.box) {
          g.hover_local = row_at(LOCAL, m.local.count, mouse.x, mouse.y);
          g.hover_inventory = row_at(INVENTORY, inventory_rows(), mouse.x, mouse.y);
          // Remembers the row only; nothing is offered or withdrawn until the release shows where
          // it was dropped.
          if (mouse.left_pressed && g.hover_local >= 0) g.mode = 3, g.drag = g.hover_local;
          else if (mouse.left_pressed && g.hover_inventory >= 0) g.mode = 4, g.drag = g.hover_inventory;
          // The wheel moves a whole page of 7 rows, and scroll clamps it: from 0 in a list of 10
          // it lands on 3.
          if (mouse.wheel) scroll(INVENTORY, mouse.wheel > 0 ? -LIST_ROWS[INVENTORY] : LIST_ROWS[INVENTORY], inventory_rows());
        }
      }
      // While the gold box is open its handler gets the key first, so Escape closes the box and
      // does not reach the trade's cancel below.
      if (g.box) return key ? gold_box_key(key) : 0;
      if (key == KEY_ESC) {
        front_play_sound(36);
        trade_cancel();
        return 0;
      }
      return key;
    }
    case 1: {
      const bool over = screen_button_hit(B[g.held], mouse.x, mouse.y);
      if (mouse.left_down) {
        if (over) B[g.held + 1].flags |= SB_HIGHLIGHT;
        if (over && g.repeat_at >= 0 && timer_real_clock - g.repeat_at >= 0) {
          act(g.held);
          g.repeat_at = timer_real_clock + 100;
        }
        return key;
      }
      g.mode = 0;
      // A release away from the button does nothing, which lets the player back out. Arrows are
      // left out because they have already acted at the press.
      if (over && !(Rows[g.held].kind & T_REPEAT)) act(g.held);
      return key;
    }
    case 2: {
      if (!mouse.left_down) {
        g.mode = 0;
        return key;
      }
      const int r = ui_resolution();
      const int rows = inventory_rows();
      const int len = std::max(1, ui_scaled(BAR_LEN[r]));
      // The mouse's place along the track sets the position directly: halfway down with 7 scroll
      // steps is 3.5, rounded to 4. The clamp below covers a mouse dragged past either end.
      const float at = static_cast<float>(mouse.y - BAR_Y[r]) / static_cast<float>(len);
      const int most = std::max(0, rows - LIST_ROWS[INVENTORY]);
      g.first[INVENTORY] = std::clamp(static_cast<int>(std::lround(at * static_cast<float>(most))), 0, most);
      return key;
    }
    case 3:
    case 4: {
      if (mouse.left_down) return key;
      const int from = g.mode, row = g.drag;
      // The mode is reset before the drop is judged, so that each early return below leaves the
      // screen idle.
      g.mode = 0;
      g.drag = -1;
      int x, y, w, h;
      if (from == 3) {
        list_rect(INVENTORY, &x, &y, &w, &h);
        // The row is checked against the count again, as the offer may have become shorter during
        // the drag. A drop takes the whole entry off the offer, whatever its count.
        if (point_in_rect(mouse.x, mouse.y, x, y, w, h) && row < m.local.count) {
          front_play_sound(39);
          trade_remove_item(m.local.entries[row].index);
        }
        return key;
      }
      list_rect(LOCAL, &x, &y, &w, &h);
      if (!point_in_rect(mouse.x, mouse.y, x, y, w, h)) return key;
      const InvRow r = inventory_row(row);
      // The row is looked up at the release, and by then it may be past the end of the inventory.
      if (r.index < 0) return key;
      // Dropped gold offers nothing yet: it opens the box with the amount at 0, and offer_gold
      // does the rest on OK or Enter.
      if (r.index == item_lookup("Gold")) {
        front_play_sound(39);
        g.box = true;
        g.amount = 0;
        show_cursor();
      } else if (left_to_offer(r) > 0) {
        front_play_sound(39);
        // Each drag offers a single item, so three of a kind take three drags.
        trade_add_item(r.index, 1, r.condition);
      }
      return key;
    }
    default: g.mode = 0; return key;
  }
}

void draw_count(uint32_t n, int y) {
  char text[16];
  // Capped because the count is printed as a signed int; a larger value would come out negative.
  std::snprintf(text, sizeof text, "%d", static_cast<int>(std::min<uint32_t>(n, INT32_MAX)));
  int tw = 0, th = 0;
  gr_get_string_size(&tw, &th, text);
  // Starts the text its own width left of the edge, so that the counts line up on their last
  // digit.
  gr_string(COUNT_END[ui_resolution()] - tw, y, text);
}

// The lit and pressed faces of the worded buttons are shared with other
// screens: the word is written over them.
void button_word(int row, const char* word) {
  // Looks at both the lit row and the pressed one after it; at rest neither is highlighted and no
  // word is written.
  if (!((B[row].flags | B[row + 1].flags) & SB_HIGHLIGHT)) return;
  int tw = 0, th = 0;
  gr_get_string_size(&tw, &th, word);
  gr_set_color_rec(Ui_hover_color);
  gr_string(B[row].x + (B[row].w - tw) / 2, B[row].y + (B[row].h - th) / 2, word);
}

// Draws from back to front: the rows before the gold box, the three lists, the scroll thumb, and
// the gold box last so that it covers them.
void trade_render() {
  const TradeMachine& m = trade_machine();
  screen_buttons_render(B, 21);
  button_word(15, "OK");
  button_word(17, "Cancel");
  const int fh = font_height();
  for (int list : {LOCAL, PARTNER}) {
    const TradeOffer& o = list == LOCAL ? m.local : m.remote;
    int x, y, w, h;
    list_rect(list, &x, &y, &w, &h);
    for (int i = g.first[list]; i < o.count && i < g.first[list] + LIST_ROWS[list]; i++) {
      const int ry = y + (i - g.first[list]) * fh;
      gr_set_color_rec(list == LOCAL && g.mode == 3 && g.drag == i ? Ui_hover_color : Ui_text_color);
      gr_string(x, ry, entry_name(o.entries[i]).c_str());
      draw_count(o.entries[i].count, ry);
    }
  }
  int x, y, w, h;
  list_rect(INVENTORY, &x, &y, &w, &h);
  const int rows = inventory_rows();
  for (int i = g.first[INVENTORY]; i < rows && i < g.first[INVENTORY] + LIST_ROWS[INVENTORY]; i++) {
    const InvRow r = inventory_row(i);
    const int ry = y + (i - g.first[INVENTORY]) * fh;
    gr_set_color_rec(g.mode == 4 && g.drag == i ? Ui_hover_color : Ui_text_color);
    gr_string(x, ry, r.name.c_str());
    draw_count(left_to_offer(r), ry);
  }
  if (rows > LIST_ROWS[INVENTORY]) {
    int tx, ty, tw, th;
    thumb_rect(&tx, &ty, &tw, &th);
    int bw = 0, bh = 0;
    if (Thumb_bitmap >= 0) bm_get_info(Thumb_bitmap, &bw, &bh);
    // A step of at least 1 keeps the loop below from running forever when the bitmap has no
    // height, as when its size was never read.
    const int step = std::max(1, ui_scaled(bh));
    gr_set_color_rec(Ui_white);
    for (int ty2 = ty; ty2 < ty + th; ty2 += step) ui_draw_bitmap_scaled(Thumb_bitmap, tx, ty2);
  }
  if (!g.box) return;
  for (int r = 21; r < TRADE_SCREEN_ROWS; r++) {
    // The box's background is always drawn, and its buttons only while lit or pressed.
    if (r == 21 || (B[r].flags & SB_HIGHLIGHT)) {
      gr_set_color_rec(Ui_white);
      ui_draw_bitmap_scaled(B[r].bitmap, B[r].x, B[r].y);
    }
  }
  button_word(22, "OK");
  button_word(24, "Cancel");
  char text[24];
  std::snprintf(text, sizeof text, g.cursor ? "%u|" : "%u", g.amount);
  int fx, fy, fw, fhh;
  trade_screen_gold_field(&fx, &fy, &fw, &fhh);
  int tw = 0, th = 0;
  gr_get_string_size(&tw, &th, text);
  // Positions after this are relative to the field's corner. A text 130 wide in a field of 120
  // starts at -10, and the clip cuts off its front.
  gr_set_clip(fx, fy, fw, fhh);
  gr_set_color_rec(Ui_text_color);
  // A long amount keeps its end in sight.
  gr_string(tw > fw ? fw - tw : 0, 0, text);
  gr_reset_clip();
}

void trade_open(void*, bool) {
  g = Screen{};
  g.blink_at = timer_real_clock + 500;
  const TradeMachine& m = trade_machine();
  const char* name = "";
  // The name stays empty when the hook is not set or no player is found for the partner, and the
  // message is shown all the same.
  if (m.hooks.player_of_hero) {
    const NetPlayer* p = multi_find_player_by_id(m.hooks.player_of_hero(m.ctx, m.partner));
    if (p) name = p->name;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Trading with %s", name);
  hud_message(text);
}

void trade_close() {
  g.box = false;
  g.mode = 0;
  // However the screen closes, a trade still going is cancelled.
  if (trade_state() != TRADE_IDLE) trade_cancel();
}

// The open gold box counts as part of the screen too, even where it reaches beyond the background.
bool trade_hit(int x, int y) {
  if (screen_button_hit(B[0], x, y)) return true;
  return g.box && screen_button_hit(B[21], x, y);
}

}  // namespace

// Placed relative to the gold box's gadget, so B must have been built first. Drawing uses this
// same rectangle.
void trade_screen_gold_field(int* x, int* y, int* w, int* h) {
  *x = B[21].x + ui_scaled(20);
  *y = B[21].y + ui_scaled(40);
  *w = ui_scaled(120);
  *h = font_height();
}

bool trade_screen_gold_box_open() { return g.box; }
uint32_t trade_screen_gold_amount() { return g.amount; }
int trade_screen_first_row(int list) { return list >= 0 && list < 3 ? g.first[list] : 0; }
// The row is not checked; it must lie between 0 and TRADE_SCREEN_ROWS - 1.
const ScreenButton& trade_screen_button(int row) { return B[row]; }
// Gives a point inside a row, halfway down its height. The row counts from the top of the view,
// not from the list's first entry: at font height 10 and a list top of 70, row 2 gives y 95.
void trade_screen_list_row(int list, int row, int* x, int* y) {
  int lx, ly, w, h;
  list_rect(list, &lx, &ly, &w, &h);
  *x = lx + 10;
  *y = ly + row * font_height() + font_height() / 2;
}

namespace {

// Where a player finds what the trade screen shows, for a developer and the
// end-to-end runs that point at it: each shown inventory row with what it
// can still offer, the middle of the offer list, the ready marks and the
// buttons in use.
void print_button(const char* what, int row) {
  const ScreenButton& b = B[row];
  console_printf("Trade %s at %d %d%s\n", what, b.x + b.w / 2, b.y + b.h / 2, (b.flags & DISABLED) ? " disabled" : "");
}

ConsoleCommand cc_trade_screen("trade_screen", "Prints where the trade screen's rows and buttons stand", [] {
  if (!Console_run) return;
  if (screen_get_current() != SCREEN_TRADE) {
    console_printf("Trade screen closed\n");
    return;
  }
  const int fh = font_height();
  int x, y, w, h;
  list_rect(INVENTORY, &x, &y, &w, &h);
  const int rows = inventory_rows();
  // Walks the same range of rows as the drawing code, so the printed positions match what is on
  // the screen.
  for (int i = g.first[INVENTORY]; i < rows && i < g.first[INVENTORY] + LIST_ROWS[INVENTORY]; i++) {
    const InvRow r = inventory_row(i);
    console_printf("Trade inventory row %d: %s x%u at %d %d\n", i, r.name.c_str(), left_to_offer(r), x + w / 3,
                   y + (i - g.first[INVENTORY]) * fh + fh / 2);
  }
  list_rect(LOCAL, &x, &y, &w, &h);
  console_printf("Trade offer list at %d %d\n", x + w / 3, y + h / 2);
  const bool box = g.box;
  console_printf("Trade marks: local %s, partner %s; gold box %s, amount %u\n",
                 (B[13].flags & SB_DRAWN) ? "ready" : "not ready", (B[14].flags & SB_DRAWN) ? "ready" : "not ready",
                 box ? "open" : "closed", g.amount);
  // Prints only buttons that respond now, as the open gold box takes the main ones out of use.
  if (box) {
    print_button("gold OK", 22);
  } else {
    print_button("OK", 15);
    print_button("Cancel", 17);
  }
});

}  // namespace

void trade_screen_register() {
  ScreenOps o;
  o.load = [] {
    screen_buttons_build(Rows, TRADE_SCREEN_ROWS, B);
    char file[64];
    std::snprintf(file, sizeof file, "ScrollBarMid%s", ui_art_suffix());
    Thumb_bitmap = bm_load(file);
  };
  o.level_init = [] {
    // Clears what an earlier level left behind. Only the two backgrounds are marked as drawn here;
    // the ready marks and disabled flags are set again by trade_input.
    for (ScreenButton& b : B) b.flags = 0;
    B[0].flags = SB_DRAWN;
    B[21].flags = SB_DRAWN;
  };
  o.open = trade_open;
  o.close = trade_close;
  o.input = trade_input;
  o.render = trade_render;
  o.hit_test = trade_hit;
  screen_register(SCREEN_TRADE, o);
}
