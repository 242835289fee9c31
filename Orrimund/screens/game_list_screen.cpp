/*
 * Runs the lobby's list of games: scrolling, selecting, refreshing and joining, with a popup for a
 * game's password. The games stay with lobby_services() and are read anew on each use; g holds
 * indexes and input state, and B the buttons' places. Input and drawing share both, so what is lit
 * and what can be hit agree. join() sends the selected game off, and the answer comes back later
 * in Multi_join.result, which gamelist_input checks each frame through follow_join. The load
 * function must have built B before either runs.
 */
#include "Orrimund/screens/game_list_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Orrimund/gamestate.h"
#include "Orrimund/multi/multi_convert.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/screens/lobby_services.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/row_buttons.h"
#include "Orrimund/screens/screen_ui.h"
#include "Orrimund/screens/screens.h"
#include "levelscripts/quest_lookup.h"
#include "quarn/gr/gr_font.h"
#include "quarn/os/console.h"
#include "quarn/os/key.h"
#include "quarn/os/timer.h"

namespace {
constexpr auto row = screen_row;
constexpr int ROWS = 18;
constexpr int IN_POPUP = 0x100;  // drawn and hit only while the password popup is open
// Each row gives a picture, its x and y at three resolutions, and its kind. Order matters: a
// button's pressed picture directly follows its lit one, act() switches on the pressed picture's
// index, and the drawing code names rows by number. Inserting a row means renumbering all of
// these.
const ScreenResource Rows[ROWS] = {
    row("LBY-GameList", 0, 0, 0, 0, 0, 0, 0),
    row("Icon-ArrwUPHilite", 614, 85, 768, 103, 981, 133, ROW_REPEAT),
    row("Icon-ArrwUPPress", 614, 85, 768, 103, 981, 133, 0),
    row("Icon-ArrwDNHilite", 614, 376, 768, 470, 981, 598, ROW_REPEAT),
    row("Icon-ArrwDNPress", 614, 376, 768, 470, 981, 598, 0),
    row("GameListRefreshHiLite", 19, 409, 24, 511, 27, 655, ROW_CLICK | ROW_TOOLTIP),
    row("GameListRefreshPress", 19, 409, 24, 511, 27, 655, 0),
    row("GameListJoinHiLite", 412, 409, 515, 511, 668, 655, ROW_CLICK),
    row("GameListJoinPress", 412, 409, 515, 511, 668, 655, 0),
    row("GameListCreateHiLite", 477, 409, 596, 511, 753, 662, ROW_CLICK),
    row("GameListCreatePress", 477, 409, 596, 511, 753, 662, 0),
    row("GameListChatHiLite", 557, 409, 696, 511, 903, 655, ROW_CLICK),
    row("GameListChatPress", 557, 409, 696, 511, 903, 655, 0),
    row("LBY-PasswordPopup", 170, 174, 213, 218, 272, 278, IN_POPUP),
    row("Icon-CheckHilite", 427, 264, 534, 330, 683, 422, ROW_CLICK | IN_POPUP),
    row("Icon-CheckPress", 427, 264, 534, 330, 683, 422, IN_POPUP),
    row("Icon-GrnClseHilite", 427, 195, 534, 244, 683, 312, ROW_CLICK | IN_POPUP),
    row("Icon-GrnClsePress", 427, 195, 534, 244, 683, 312, IN_POPUP),
};
ScreenButton B[ROWS];
// By resolution row: the list's x, y and width, the headings' y, a row's
// height, the columns' offsets and the gap between columns.
constexpr int LIST[3][3] = {{16, 100, 587}, {20, 125, 734}, {26, 160, 939}};
constexpr int HEAD_Y[3] = {80, 100, 128};
constexpr int ROW_H[3] = {14, 17, 22};
// Offsets count from the list's own x, so the second column at the lowest resolution starts at 16
// + 205 = 221.
constexpr int COLUMN[3][GL_COLUMNS] = {{0, 205, 415, 465, 520}, {0, 256, 519, 581, 650}, {0, 328, 664, 744, 832}};
constexpr int GAP[3] = {5, 6, 8};
// The password as typed inside the popup: x, y, width.
constexpr int PASSWORD[3][3] = {{190, 232, 220}, {238, 290, 275}, {304, 371, 352}};
const char* const Headings[GL_COLUMNS] = {"Name", "Level", "Plyr", "Diff", "ExpLvl"};
const Color Greyed_color{110, 110, 110, 255};

// All that the screen remembers between frames. top and selected are indexes into the games, not
// visible rows, and selected is -1 for none. gamelist_open resets the scrolling, selection, mode
// and popup.
struct Screen {
  int top = 0;
  int selected = -1;
  bool popup = false;
  std::string password;
  uint32_t blink_from = 0;
  int mode = 0;  // 0 none, 1 a button held, 2 the thumb dragged
  int grab = 0;  // the press's offset below the thumb's top
  RowPress press;
  ListDoubleClick twice;
  std::vector<GameListText> drawn;
  bool drew_scroll = false;
} g;

int res() { return ui_resolution(); }
// A service with no game_count behaves as an empty list, so the screen works before any lobby is
// connected.
int count() {
  const LobbyServices& s = lobby_services();
  return s.game_count ? s.game_count() : 0;
}
// May return null, so callers test the result even for an index below count().
const BrowserEntry* game(int i) {
  const LobbyServices& s = lobby_services();
  return s.game_at ? s.game_at(i) : nullptr;
}
int max_top() { return scroll_max_top(count(), GAMELIST_ROWS); }
// With the popup open just its own buttons react, and with it closed just the others; this one
// comparison covers both.
bool row_usable(int i) { return ((Rows[i].kind & IN_POPUP) != 0) == g.popup; }
bool scrolls() { return count() > GAMELIST_ROWS; }
// The thumb's track runs from the bottom of the up arrow to the top of the down arrow, so it
// follows the resolution through B.
int track_top() { return B[1].y + B[1].h; }
int track_length() { return B[3].y - track_top(); }

void restart_blink() { g.blink_from = timer_get(1000); }
// Half a second on, half a second off: shown at 499 ms, hidden from 500 and shown again from 1000.
// Restarting the count makes the cursor visible at once.
bool cursor_shown() { return ((timer_get(1000) - g.blink_from) / 500) % 2 == 0; }

// Drops the password too, so a join made from the list with the popup closed sends an empty one.
void close_popup() {
  g.popup = false;
  g.password.clear();
}

void join() {
  const BrowserEntry* e = g.selected >= 0 ? game(g.selected) : nullptr;
  if (!e) return;
  // A copy, because the entry belongs to the service, and joining may change the list it points
  // into.
  const BrowserEntry chosen = *e;
  const LobbyServices& s = lobby_services();
  if (s.join) s.join(chosen, g.password.c_str());
}

// The action is the row index of a pressed picture: 8 is the Join button, 15 the popup's check
// button. Both call join(), the second with the typed password. Any other number does nothing.
void act(int action) {
  switch (action) {
    case 2: g.top = std::max(0, g.top - 1); front_play_sound(37); break;
    // Bounded by max_top() so that the last page stays full; the up arrow stops at 0 likewise.
    case 4: g.top = std::min(max_top(), g.top + 1); front_play_sound(37); break;
    case 6:
      front_play_sound(35);
      // Selection is by index, and after a refresh the same index may be a different game.
      g.selected = -1;
      if (lobby_services().refresh) lobby_services().refresh();
      break;
    case 8: case 15: front_play_sound(35); join(); break;
    case 10: front_play_sound(35); game_state_request(GS_LOBBY_CREATE_GAME); break;
    case 12: front_play_sound(36); game_state_request(GS_LOBBY_CHAT); break;
    case 17: front_play_sound(36); close_popup(); break;
    default: break;
  }
}

// The join's outcome, every frame: a password asked for opens the popup,
// any other refusal shows and is forgotten.
void follow_join() {
  const int status = Multi_join.result;
  // Anything but a refusal is left alone. While a message is up the result is kept as well, and is
  // handled once that has closed.
  if (status < DENY_FULL || status > DENY_LEVEL_LOCKED || popup_is_open()) return;
  // The first request for a password opens the popup. If one comes while it is open, the password
  // sent was refused: the message shows, the field is emptied and the popup stays for another try.
  if (status == DENY_PASSWORD && !g.popup) {
    g.popup = true;
    g.password.clear();
    restart_blink();
  } else {
    static const char* const ok[1] = {"Ok"};
    MessagePopup("Join failure", multi_deny_text(status), -1, -1, 1, ok, nullptr, 0);
    g.password.clear();
  }
  // Marks the answer as dealt with; otherwise the same refusal would be handled again every frame.
  Multi_join.result = JOIN_NONE;
}

void popup_key(int key) {
  if (key == KEY_ESC) {
    front_play_sound(36);
    close_popup();
  } else if (key == KEY_BACKSP) {
    if (!g.password.empty()) g.password.pop_back();
  } else if (key == KEY_ENTER) {
    front_play_sound(35);
    join();
  } else if (const char c = lobby_key_char(key)) {
    // A character beyond the limit is dropped, but it still restarts the cursor's blink like other
    // typing. Keys that give no character return before that.
    if (static_cast<int>(g.password.size()) < GAMELIST_PASSWORD_MAX) g.password += c;
  } else {
    return;
  }
  restart_blink();
}

// Handles a press that hit no button. The scroll thumb is tried first, then the visible rows; a
// press outside both changes nothing.
void list_press(const ScreenMouse& m) {
  const int r = res();
  if (scrolls()) {
    const int grab = scroll_thumb_grab(g.top, count(), GAMELIST_ROWS, track_top(), track_length(), B[1].x, m.x, m.y);
    if (grab >= 0) {
      g.mode = 2;
      // Keeps where on the thumb the press landed, so that dragging moves it from there and it
      // does not jump to the mouse.
      g.grab = grab;
      return;
    }
  }
  for (int v = 0; v < GAMELIST_ROWS && g.top + v < count(); v++) {
    if (!point_in_rect(m.x, m.y, LIST[r][0], LIST[r][1] + v * ROW_H[r], LIST[r][2], ROW_H[r])) continue;
    // Visible row plus scroll position: at the lowest resolution a press at y 130 is in row (130 -
    // 100) / 14 = 2, so with top at 5 game 7 is selected.
    g.selected = g.top + v;
    // Two presses within one slow frame are a double click too.
    if (g.twice.press(g.selected) || m.left_presses >= 2) {
      front_play_sound(35);
      join();
    }
    return;
  }
}

// Works in a strict order: join result, message popup, a running press or drag, buttons, password
// popup, then the list. Each stage that takes the input returns, so the later ones never see it.
// The return value is the key left for others, 0 when it was used up.
int gamelist_input(int key) {
  screen_buttons_clear_highlight(B, ROWS);
  follow_join();
  if (popup_is_open()) return key;
  // While a join is under way nothing reacts.
  if (Multi_join.result == JOIN_SENT) return 0;
  const ScreenMouse& m = Screen_mouse;
  // Done every frame because the list can shrink between frames, which would leave top beyond the
  // end.
  g.top = std::clamp(g.top, 0, max_top());
  // Once a button is pressed it owns the mouse until row_press_frame reports the press done, so
  // moving off it cannot start something else.
  if (g.mode == 1) {
    bool done = false;
    const int action = row_press_frame(g.press, B, &done);
    if (done) g.mode = 0;
    act(action);
    return 0;
  }
  if (g.mode == 2) {
    // A drag ends on release wherever the mouse is; until then the thumb follows even when the
    // mouse leaves the track.
    if (!m.left_down) g.mode = 0;
    else g.top = scroll_top_from_thumb(m.y - g.grab, count(), GAMELIST_ROWS, track_top(), track_length());
    return 0;
  }
  for (int i = 1; i < ROWS; i++) {
    // Pressed pictures and backgrounds have neither kind bit, so they are passed over here and
    // cannot be hit.
    if (!(Rows[i].kind & (ROW_CLICK | ROW_REPEAT)) || !row_usable(i) || !screen_button_hit(B[i], m.x, m.y)) continue;
    if ((Rows[i].kind & ROW_REPEAT) && !scrolls()) continue;  // hidden arrows
    B[i].flags |= SB_HIGHLIGHT;
    if ((Rows[i].kind & ROW_TOOLTIP) && tooltip_ready()) tooltip_show(B[i].x, B[i].y, B[i].w, B[i].h, "Refresh list");
    if (m.left_pressed) {
      g.mode = 1;
      act(row_press_begin(g.press, Rows, i));
      return 0;
    }
    break;
  }
  // Nothing below is reached while the popup is open: list presses, the wheel and ESC for the chat
  // all wait, and ESC closes the popup instead.
  if (g.popup) {
    if (key) popup_key(key);
    return 0;
  }
  if (m.left_pressed) list_press(m);
  // The wheel moves a whole page, up for a positive turn; the clamp cuts the move short at either
  // end.
  if (m.wheel) g.top = std::clamp(g.top + (m.wheel > 0 ? -GAMELIST_ROWS : GAMELIST_ROWS), 0, max_top());
  if (key == KEY_ESC) {
    front_play_sound(36);
    game_state_request(GS_LOBBY_CHAT);
    return 0;
  }
  return key;
}

void text(int x, int y, int width, const std::string& s, bool greyed, bool hot) {
  gr_set_color_rec(hot ? Ui_hover_color : greyed ? Greyed_color : Ui_text_color);
  int cx, cy, cw, ch;
  gr_get_clip(&cx, &cy, &cw, &ch);
  // The clip cuts off text too long for its column. It also moves the origin, which is why the
  // string is drawn at 0, 0. The caller's clip is put back afterwards.
  gr_set_clip(x, y, std::max(1, width), ROW_H[res()]);
  gr_string(0, 0, s.c_str());
  gr_set_clip(cx, cy, cw, ch);
  // Recorded as it looks: a highlighted text loses its grey, in the colour above and in this note
  // alike.
  g.drawn.push_back({s, x, y, greyed && !hot});
}

void gamelist_render() {
  const int r = res();
  g.drawn.clear();
  g.drew_scroll = false;
  gr_set_color_rec(Ui_white);
  ui_draw_bitmap_scaled(B[0].bitmap, B[0].x, B[0].y);
  const int n = count();
  const int x0 = LIST[r][0];
  // A column ends where the next begins, the last one at the list's width, less the gap. At the
  // lowest resolution the first is 205 - 0 - 5 = 200 wide, the last 587 - 520 - 5 = 62.
  auto width = [&](int c) { return (c + 1 < GL_COLUMNS ? COLUMN[r][c + 1] : LIST[r][2]) - COLUMN[r][c] - GAP[r]; };
  for (int c = 0; c < GL_COLUMNS; c++) text(x0 + COLUMN[r][c], HEAD_Y[r], width(c), Headings[c], false, false);
  const LobbyCharacterInfo me = lobby_character();
  for (int v = 0; v < GAMELIST_ROWS && g.top + v < n; v++) {
    const int i = g.top + v;
    const BrowserEntry* e = game(i);
    if (!e) break;
    const int y = LIST[r][1] + v * ROW_H[r];
    // The selected row stays lit, but lighting under the mouse stops while the popup covers the
    // list, since rows cannot be pressed then.
    const bool hot = i == g.selected || (!g.popup && point_in_rect(Screen_mouse.x, Screen_mouse.y, x0, y, LIST[r][2], ROW_H[r]));
    bool greyed[GL_COLUMNS];
    gamelist_greyed(*e, me.unlocks, me.level, greyed);
    for (int c = 0; c < GL_COLUMNS; c++) text(x0 + COLUMN[r][c], y, width(c), gamelist_cell(*e, c), greyed[c], hot);
  }
  // The same test as scrolls(), by which the input ignores the arrows, so they are never shown
  // dead or hit unseen.
  if (n > GAMELIST_ROWS) {
    g.drew_scroll = true;
    for (int i : {1, 3}) {
      gr_set_color_rec(Ui_white);
      // The pressed picture needs both the hold and the highlight.
      const bool held = g.mode == 1 && g.press.held == i && (B[i].flags & SB_HIGHLIGHT);
      ui_draw_bitmap_scaled(B[held ? i + 1 : i].bitmap, B[i].x, B[i].y);
    }
    int ty = 0, th = 0;
    if (scroll_thumb(g.top, n, GAMELIST_ROWS, track_top(), track_length(), &ty, &th))
      scroll_thumb_draw(scroll_thumb_bitmap(), B[1].x, ty, th);
  }
  for (int i : {5, 7, 9, 11}) {
    // Unlike the arrows, these four are drawn just while lit; at other times the background
    // picture alone shows in their place.
    if (!(B[i].flags & SB_HIGHLIGHT)) continue;
    const bool held = g.mode == 1 && g.press.held == i;
    gr_set_color_rec(Ui_white);
    ui_draw_bitmap_scaled(B[held ? i + 1 : i].bitmap, B[i].x, B[i].y);
  }
  if (g.popup) {
    gr_set_color_rec(Ui_white);
    ui_draw_bitmap_scaled(B[13].bitmap, B[13].x, B[13].y);
    for (int i : {14, 16}) {
      const bool held = g.mode == 1 && g.press.held == i && (B[i].flags & SB_HIGHLIGHT);
      ui_draw_bitmap_scaled(B[held ? i + 1 : i].bitmap, B[i].x, B[i].y);
    }
    text(PASSWORD[r][0], PASSWORD[r][1], PASSWORD[r][2], g.password + (cursor_shown() ? "|" : ""), false, false);
  }
  // Shown for as long as gamelist_input ignores the player, so the wait is explained.
  if (Multi_join.result == JOIN_SENT) {
    const char* joining = "Joining game...";
    int w = 0, h = 0;
    gr_get_string_size(&w, &h, joining);
    const int bw = w + ui_scaled(40), bh = h + ui_scaled(24);
    const int bx = (gr_screen_width() - bw) / 2, by = (gr_screen_height() - bh) / 2;
    ui_draw_panel_box(bx, by, bw, bh);
    gr_set_color_rec(Ui_text_color);
    gr_string(bx + (bw - w) / 2, by + (bh - h) / 2, joining);
    g.drawn.push_back({joining, bx, by, false});
  }
}

// What the list shows, for a developer (and the end-to-end runs).
ConsoleCommand cc_game_list_status("game_list_status", "Shows the game list's rows as the screen draws them", [] {
  if (!Console_run && !Console_status) return;
  const LobbyCharacterInfo me = lobby_character();
  console_printf("Game list: %d games, top %d, selected %d, password popup %s, join status %d\n", count(), g.top,
                 g.selected, g.popup ? "open" : "closed", Multi_join.result);
  for (int i = 0; i < count(); i++) {
    const BrowserEntry* e = game(i);
    if (!e) break;
    bool greyed[GL_COLUMNS];
    // Uses the same two functions as the drawing, so the text agrees with the screen; all games
    // are listed, not just the visible rows.
    gamelist_greyed(*e, me.unlocks, me.level, greyed);
    std::string line;
    for (int c = 0; c < GL_COLUMNS; c++) line += (c ? " | " : "") + gamelist_cell(*e, c) + (greyed[c] ? " (grey)" : "");
    console_printf("Game row %d: %s\n", i, line.c_str());
  }
});

void gamelist_open(void*, bool) {
  g.top = 0;
  g.selected = -1;
  // Forgets a press or drag left over from an earlier visit; g.press is not read while mode is 0.
  g.mode = 0;
  g.twice = ListDoubleClick{};
  close_popup();
}
}  // namespace

// Decides which cells are greyed for a character with these unlocks and this level. It affects the
// look alone: join() does not consult it, so a greyed game can still be asked for, and a refusal
// comes back through follow_join.
void gamelist_greyed(const BrowserEntry& e, uint32_t unlocks, int level, bool out[GL_COLUMNS]) {
  const int level_row = static_cast<int>(e.level);
  const int difficulty = static_cast<int>(e.difficulty);
  out[GL_NAME] = false;
  out[GL_LEVEL] = !multi_level_unlocked(unlocks, level_row, difficulty);
  out[GL_PLAYERS] = e.players >= e.max_players;
  // Difficulty 1 needs unlock bit 25 and difficulty 2 bit 26; 0 is never greyed.
  out[GL_DIFFICULTY] = (difficulty == 1 || difficulty == 2) && !(unlocks & (1u << (24 + difficulty)));
  // Both ends count as inside: for a range of 5-10, level 10 is not greyed and level 11 is.
  out[GL_RANGE] = level < e.lowest || level > e.highest;
}

std::string gamelist_cell(const BrowserEntry& e, int column) {
  char s[64];
  switch (column) {
    case GL_NAME: return e.name;
    case GL_LEVEL: {
      // The bound is checked before the lookup, as the value comes with the game's entry; a level
      // outside the table or without a name reads "Unknown".
      const char* name = e.level < NUM_LEVEL_UNLOCK_ROWS ? level_select_row_name(static_cast<int>(e.level)) : nullptr;
      return name ? name : "Unknown";
    }
    case GL_PLAYERS: std::snprintf(s, sizeof s, "%d/%d", e.players, e.max_players); return s;
    case GL_DIFFICULTY: {
      static const char* const names[3] = {"Easy", "Med", "Hard"};
      return e.difficulty < 3 ? names[e.difficulty] : "";
    }
    case GL_RANGE: std::snprintf(s, sizeof s, "%d-%d", e.lowest, e.highest); return s;
    default: return "";
  }
}

int gamelist_top() { return g.top; }
int gamelist_selected() { return g.selected; }
bool gamelist_password_open() { return g.popup; }
const std::string& gamelist_password() { return g.password; }
// Refers to the live list, which the next gamelist_render clears and fills again; copy it to
// compare frames.
const std::vector<GameListText>& gamelist_drawn() { return g.drawn; }
bool gamelist_drew_scroll() { return g.drew_scroll; }

void game_list_screen_register() {
  ScreenOps o;
  o.load = [] { screen_buttons_build(Rows, ROWS, B); };
  o.open = gamelist_open;
  o.input = gamelist_input;
  o.render = gamelist_render;
  screen_register(SCREEN_GAME_LIST, o);
}
