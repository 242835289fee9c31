/*
 * Runs the pre-game room of a network game, from mouse and keys to drawing. The screen's callbacks
 * share one state, g, and one button table, B: the load callback fills B, room_open() resets g and
 * lists the levels, room_input() changes g, and room_render() draws from it. Actions that reach
 * the game leave through lobby_services(), where an entry is tested before it is called, and the
 * host's rights are asked afresh from hosting() instead of being stored. Chat lines come in
 * through level_select_take_chat() or level_select_chat_add(). B must be built before input or
 * drawing, as the scroll tracks are measured from its arrows.
 */
#include "Orrimund/screens/level_select_screen.h"

#include <algorithm>
#include <cstring>

#include "Orrimund/gamestate.h"
#include "Orrimund/multi/lobby_room.h"
#include "Orrimund/multi/multi_chat.h"
#include "Orrimund/multi/multi_convert.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_players.h"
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
constexpr int ROWS = 17;
// Row 0 is the backdrop. After it the rows go in pairs, the lit picture at an odd index and its
// pressed picture right behind it with kind 0. act() takes the even number of a pair as its code
// and room_render() finds the pressed picture at i + 1, so a new button needs both rows, in this
// order.
const ScreenResource Rows[ROWS] = {
    row("LBY-LevelSelect", 0, 0, 0, 0, 0, 0, 0),
    row("LevelSelectBackHiLite", 21, 7, 26, 9, 26, 12, ROW_CLICK),
    row("LevelSelectBackPress", 21, 7, 26, 9, 26, 12, 0),
    row("Icon-ArrwUPHilite", 621, 20, 776, 25, 992, 28, ROW_REPEAT),
    row("Icon-ArrwUPPress", 621, 20, 776, 25, 992, 28, 0),
    row("Icon-ArrwDNHilite", 621, 159, 776, 199, 992, 250, ROW_REPEAT),
    row("Icon-ArrwDNPress", 621, 159, 776, 199, 992, 250, 0),
    row("Icon-ArrwUPHilite", 387, 256, 484, 320, 617, 406, ROW_REPEAT),
    row("Icon-ArrwUPPress", 387, 256, 484, 320, 617, 406, 0),
    row("Icon-ArrwDNHilite", 387, 422, 484, 428, 617, 671, ROW_REPEAT),
    row("Icon-ArrwDNPress", 387, 422, 484, 428, 617, 671, 0),
    row("LevelSelectKickHiLite", 440, 372, 550, 465, 704, 595, ROW_CLICK),
    row("LevelSelectKickPress", 440, 372, 550, 465, 704, 595, 0),
    row("LevelSelectProfileHiLite", 512, 372, 640, 465, 819, 595, ROW_CLICK),
    row("LevelSelectProfilePress", 512, 372, 640, 465, 819, 595, 0),
    row("CreateBeginHiLite", 475, 413, 594, 516, 814, 671, ROW_CLICK),
    row("CreateBeginPress", 475, 413, 594, 516, 814, 671, 0),
};
ScreenButton B[ROWS];
// Areas by resolution row: x, y, width and rows (the chat window's and
// the level list's rows; the input line's height).
constexpr int CHAT[3][4] = {{22, 40, 590, 10}, {28, 50, 738, 10}, {34, 62, 944, 12}};
constexpr int INPUT[3][4] = {{22, 190, 590, 14}, {28, 238, 738, 18}, {34, 300, 944, 22}};
constexpr int LEVELS[3][4] = {{22, 258, 355, 12}, {28, 322, 444, 6}, {34, 408, 570, 12}};
constexpr int LEVEL_ROW_H[3] = {14, 18, 22};
// No row count here: joined_players() stops at LEVEL_SELECT_PLAYERS entries. The rows step by
// LEVEL_ROW_H, like those of the level list.
constexpr int PLAYERS[3][3] = {{420, 258, 200}, {525, 322, 250}, {672, 408, 320}};
const Color Greyed_color{110, 110, 110, 255}, Action_color{255, 180, 90, 255}, System_color{140, 255, 140, 255};

// State kept between frames. It outlives a visit to the screen, so room_open() has to reset it.
// While held isn't 0, room_input() serves just the held button or thumb. The selected player is
// kept by name, since a row's number changes when somebody above it leaves.
struct Screen {
  ChatWindow chat;
  ChatInput input;
  std::vector<int> levels;  // rows of the level table
  int level_top = 0;
  std::string player;  // the selected player's name
  int held = 0;        // 1 a button held, 2 the level thumb, 3 the chat thumb
  int grab = 0;
  RowPress press;
  ListDoubleClick twice;
  uint32_t blink_from = 0;
} g;

int res() { return ui_resolution(); }
// At least 1, so that chat lines can't all fall on one another and the chat area in room_input()
// keeps some height.
int font_h() { return std::max(1, gr_font_select(-1)); }
int measure(const char* text, int length) {
  int w = 0, h = 0;
  gr_get_string_size(&w, &h, text, length);
  return w;
}

// Kick, Begin and the choice of level all hang on this test, so a guest's clicks on them change
// nothing in the game.
bool hosting() { return Net_player && multi_local_is_host() && Netgame.state >= 1; }
// The all-levels switch wins over the rest. Otherwise the unlock bits come from the network player
// once there is one, and from the lobby's character before that.
bool unlocked(int level_row) {
  if (multi_all_levels_on()) return true;
  const uint32_t bits = Net_player ? Net_player->completion_bits : lobby_character().unlocks;
  return multi_level_unlocked(bits, level_row, Netgame.difficulty);
}
bool joined(const NetPlayer* p) { return p->status >= 2 && !(p->flags & (NETPLAYER_FLAG_PENDING | NETPLAYER_FLAG_LEAVING)); }
// Returns indices into the player list, not row numbers: with three entries of which the middle
// one is pending, the result is {0, 2}, and the second row on the screen stands for list entry 2.
// Clicks, drawing and kick() go through this function, so they agree on who is in the room.
std::vector<int> joined_players() {
  std::vector<int> out;
  for (int i = 0; i < multi_list_count() && static_cast<int>(out.size()) < LEVEL_SELECT_PLAYERS; i++)
    if (joined(multi_list_at(i))) out.push_back(i);
  return out;
}

int level_rows() { return LEVELS[res()][3]; }
int level_max_top() { return scroll_max_top(static_cast<int>(g.levels.size()), level_rows()); }
// The scroll tracks run from the bottom of the up arrow to the top of the down arrow: with an up
// arrow at y 256 that is 16 high and a down arrow at y 422, the level track starts at 272 and is
// 150 long. Mouse and drawing must use the same values, or the thumb couldn't be grabbed where it
// is seen.
int level_track_top() { return B[7].y + B[7].h; }
int level_track_length() { return B[9].y - level_track_top(); }
int chat_track_top() { return B[3].y + B[3].h; }
int chat_track_length() { return B[5].y - chat_track_top(); }

// g.levels holds row numbers of the level table, so a position in the list must go through it
// before it is compared with Netgame.level or handed to set_level. Locked levels are listed too;
// the lock is tested when a row is drawn or picked.
void build_levels() {
  g.levels.clear();
  const bool all = multi_all_levels_on();
  for (int i = 0; i < NUM_LEVEL_UNLOCK_ROWS; i++)
    if (all || (Level_unlock_rows[i].own_bits & 1u)) g.levels.push_back(i);
}

// The host leaves with code 2, a guest with 0. hosting() is asked before leave runs, since leaving
// may change what it reads.
void back() {
  front_play_sound(36);
  const LobbyServices& s = lobby_services();
  if (s.leave) s.leave(hosting() ? 2 : 0);
  game_state_request(GS_LOBBY_CHAT);
}

// Looks the name up again among the players joined now, so for one who has gone since the click
// nothing happens. The local player is passed over, so hosts can't kick themselves. The return
// right after the call keeps the loop from using indices that the kick may have made stale.
void kick() {
  front_play_sound(35);
  if (g.player.empty() || !hosting()) return;
  for (int i : joined_players()) {
    NetPlayer* p = multi_list_at(i);
    if (p == Net_player || g.player != p->name) continue;
    if (lobby_services().kick) lobby_services().kick(i);
    g.player.clear();
    return;
  }
}

void begin() {
  front_play_sound(35);
  if (hosting() && lobby_services().begin) lobby_services().begin();
}

// The codes are the even row numbers of Rows. The level list is clamped here, while the chat's top
// is handed to scroll_to() as it is, so -1 can be passed from the first line.
void act(int action) {
  switch (action) {
    case 2: back(); break;
    case 4: g.chat.scroll_to(g.chat.top() - 1); front_play_sound(37); break;
    case 6: g.chat.scroll_to(g.chat.top() + 1); front_play_sound(37); break;
    case 8: g.level_top = std::max(0, g.level_top - 1); front_play_sound(37); break;
    case 10: g.level_top = std::min(level_max_top(), g.level_top + 1); front_play_sound(37); break;
    case 12: kick(); break;
    case 14: break;  // Profile: nothing yet
    case 16: begin(); break;
    default: break;
  }
}

// Both pictures of Begin. Hiding them takes away the hit test as well as the drawing.
bool row_hidden(int i) { return (i == 15 || i == 16) && !hosting(); }

// The press is recorded before the host and lock checks, so the double-click memory takes in
// clicks on locked rows too. The level is sent before begin(), so a double click starts the level
// just picked and not the one before it.
void pick_level(int list_index) {
  const int level = g.levels[static_cast<size_t>(list_index)];
  // Two presses within one slow frame are a double click too.
  const bool twice = g.twice.press(list_index) || Screen_mouse.left_presses >= 2;
  if (!hosting() || !unlocked(level)) return;
  if (lobby_services().set_level) lobby_services().set_level(level);
  if (twice) begin();
}

void input_key(int key) {
  ChatInput& in = g.input;
  // Restarting the blink clock on a key keeps the cursor visible during steady typing.
  g.blink_from = timer_get(1000);
  if (key == KEY_ESC) {
    in.escape();
  } else if (key == KEY_BACKSP) {
    in.backspace();
  } else if (key == KEY_ENTER) {
    std::string text = in.enter();
    // Leading blanks and tabs go: "  hello" is sent as "hello". A text of nothing but blanks
    // becomes empty, and an empty text closes the line without sending.
    const size_t first = text.find_first_not_of(" \t");
    text.erase(0, first == std::string::npos ? text.size() : first);
    in.active = false;
    if (!text.empty() && lobby_services().send_chat) lobby_services().send_chat(text.c_str());
  } else if (const char c = lobby_key_char(key)) {
    in.type(c);
  }
}

// The first area hit takes the press: the two thumbs, then the level rows, the players and last
// the input line. A negative grab is a miss. Otherwise it is kept in g.grab and taken off the
// mouse's y during the drag, so the thumb doesn't jump to the mouse.
void mouse_press(const ScreenMouse& m) {
  const int r = res(), n = static_cast<int>(g.levels.size());
  int grab = scroll_thumb_grab(g.level_top, n, level_rows(), level_track_top(), level_track_length(), B[7].x, m.x, m.y);
  if (grab >= 0) {
    g.held = 2, g.grab = grab;
    return;
  }
  grab = scroll_thumb_grab(g.chat.top(), g.chat.count(), CHAT[r][3], chat_track_top(), chat_track_length(), B[3].x,
                           m.x, m.y);
  if (grab >= 0) {
    g.held = 3, g.grab = grab;
    return;
  }
  for (int v = 0; v < level_rows() && g.level_top + v < n; v++) {
    if (point_in_rect(m.x, m.y, LEVELS[r][0], LEVELS[r][1] + v * LEVEL_ROW_H[r], LEVELS[r][2], LEVEL_ROW_H[r])) {
      pick_level(g.level_top + v);
      return;
    }
  }
  const std::vector<int> players = joined_players();
  for (int v = 0; v < static_cast<int>(players.size()); v++) {
    if (point_in_rect(m.x, m.y, PLAYERS[r][0], PLAYERS[r][1] + v * LEVEL_ROW_H[r], PLAYERS[r][2], LEVEL_ROW_H[r])) {
      g.player = multi_list_at(players[static_cast<size_t>(v)])->name;
      return;
    }
  }
  if (point_in_rect(m.x, m.y, INPUT[r][0], INPUT[r][1], INPUT[r][2], INPUT[r][3])) {
    g.input.active = true;
    g.blink_from = timer_get(1000);
  }
}

// Hands the key back while a popup is open and returns 0 otherwise, so the room also swallows keys
// it has no use for.
int room_input(int key) {
  screen_buttons_clear_highlight(B, ROWS);
  if (popup_is_open()) return key;
  const ScreenMouse& m = Screen_mouse;
  const int r = res();
  // The number of visible rows depends on the resolution, so the top is brought back into range
  // before the code below uses it.
  g.level_top = std::clamp(g.level_top, 0, level_max_top());
  // A held button takes the whole frame: keys, wheel and the other buttons wait until
  // row_press_frame() reports it done.
  if (g.held == 1) {
    bool done = false;
    const int action = row_press_frame(g.press, B, &done);
    if (done) g.held = 0;
    act(action);
    return 0;
  }
  if (g.held >= 2) {
    // The frame in which the mouse button comes up just ends the drag; the list stays where the
    // last frame put it.
    if (!m.left_down) {
      g.held = 0;
    } else if (g.held == 2) {
      g.level_top = scroll_top_from_thumb(m.y - g.grab, static_cast<int>(g.levels.size()), level_rows(),
                                          level_track_top(), level_track_length());
    } else {
      g.chat.scroll_to(scroll_top_from_thumb(m.y - g.grab, g.chat.count(), CHAT[r][3], chat_track_top(),
                                             chat_track_length()));
    }
    return 0;
  }
  // Starts at 1 to leave out the backdrop; the pressed pictures drop out because their kind is 0.
  // A button that is merely under the mouse ends the search, but the wheel and the keys are still
  // served below.
  for (int i = 1; i < ROWS; i++) {
    if (!(Rows[i].kind & (ROW_CLICK | ROW_REPEAT)) || row_hidden(i) || !screen_button_hit(B[i], m.x, m.y)) continue;
    B[i].flags |= SB_HIGHLIGHT;
    if (m.left_pressed) {
      g.held = 1;
      act(row_press_begin(g.press, Rows, i));
      return 0;
    }
    break;
  }
  if (m.left_pressed) mouse_press(m);
  // A wheel step moves by a whole page, 12 lines where 12 are visible, in the list under the
  // mouse.
  if (m.wheel) {
    const int by = m.wheel > 0 ? -1 : 1;
    if (point_in_rect(m.x, m.y, LEVELS[r][0], LEVELS[r][1], LEVELS[r][2], level_rows() * LEVEL_ROW_H[r]))
      g.level_top = std::clamp(g.level_top + by * level_rows(), 0, level_max_top());
    else if (point_in_rect(m.x, m.y, CHAT[r][0], CHAT[r][1], CHAT[r][2], CHAT[r][3] * font_h()))
      g.chat.scroll_to(g.chat.top() + by * CHAT[r][3]);
  }
  if (!key) return 0;
  // During typing Esc belongs to the input line; it leaves the room when no line is open.
  if (g.input.active) input_key(key);
  else if (key == KEY_ESC) back();
  return 0;
}

// The text goes to 0, 0 because positions count from the corner of the clip area. The former area
// must be put back, or later drawing would be cut to this one row.
void clipped(int x, int y, int w, int h, const char* text) {
  int cx, cy, cw, ch;
  gr_get_clip(&cx, &cy, &cw, &ch);
  gr_set_clip(x, y, std::max(1, w), std::max(1, h));
  gr_string(0, 0, text);
  gr_set_clip(cx, cy, cw, ch);
}

void thumb(int top, int count, int visible, int x, int track, int length) {
  int ty = 0, th = 0;
  if (scroll_thumb(top, count, visible, track, length, &ty, &th)) scroll_thumb_draw(scroll_thumb_bitmap(), x, ty, th);
}

void room_render() {
  const int r = res(), fh = font_h();
  const ScreenMouse& m = Screen_mouse;
  gr_set_color_rec(Ui_white);
  ui_draw_bitmap_scaled(B[0].bitmap, 0, 0);
  for (int i = 1; i < ROWS; i++) {
    // The arrows and the host's Begin stand lit: the backdrop has no idle
    // pictures of them.
    if (row_hidden(i) || !(Rows[i].kind & (ROW_CLICK | ROW_REPEAT))) continue;
    if (i != 15 && !(Rows[i].kind & ROW_REPEAT) && !(B[i].flags & SB_HIGHLIGHT)) continue;
    const bool pressed = g.held == 1 && g.press.held == i;
    gr_set_color_rec(Ui_white);
    ui_draw_bitmap_scaled(B[pressed ? i + 1 : i].bitmap, B[i].x, B[i].y);
  }
  // The chat window.
  g.chat.set_layout(CHAT[r][2], CHAT[r][3], measure);
  for (int v = 0; v < CHAT[r][3] && g.chat.top() + v < g.chat.count(); v++) {
    const ChatWindowLine& l = g.chat.line(g.chat.top() + v);
    const Color* c = &Ui_white;
    if (l.style == CHAT_STYLE_ACTION) c = &Action_color;
    if (l.style == CHAT_STYLE_SYSTEM) c = &System_color;
    gr_set_color_rec(*c);
    gr_string(CHAT[r][0], CHAT[r][1] + v * fh, l.text);
  }
  thumb(g.chat.top(), g.chat.count(), CHAT[r][3], B[3].x, chat_track_top(), chat_track_length());
  if (g.input.active) {
    std::string shown = g.input.text;
    // Half a second on, half a second off: the cursor shows from 0 to 499 ms after the last key
    // and is gone from 500 to 999.
    if (((timer_get(1000) - g.blink_from) / 500) % 2 == 0) shown += "|";
    int tw = 0, th = 0;
    gr_get_string_size(&tw, &th, shown.c_str());
    int cx, cy, cw, ch;
    gr_get_clip(&cx, &cy, &cw, &ch);
    gr_set_clip(INPUT[r][0], INPUT[r][1], INPUT[r][2], INPUT[r][3]);
    gr_set_color_rec(Ui_white);
    // A text wider than the field is shifted left so that its end stays in view: 640 wide in a
    // field of 590 is drawn from -50.
    gr_string(tw > INPUT[r][2] ? INPUT[r][2] - tw : 0, 0, shown.c_str());
    gr_set_clip(cx, cy, cw, ch);
  }
  // The levels: greyed where locked, the game's level and the hovered row lit.
  for (int v = 0; v < level_rows() && g.level_top + v < static_cast<int>(g.levels.size()); v++) {
    const int level = g.levels[static_cast<size_t>(g.level_top + v)];
    const int y = LEVELS[r][1] + v * LEVEL_ROW_H[r];
    // This is tested before the lock, so a locked level under the mouse is lit and not grey,
    // though pick_level() still turns it down.
    const bool hot = level == Netgame.level || point_in_rect(m.x, m.y, LEVELS[r][0], y, LEVELS[r][2], LEVEL_ROW_H[r]);
    gr_set_color_rec(hot ? Ui_hover_color : unlocked(level) ? Ui_text_color : Greyed_color);
    const char* name = level_select_row_name(level);
    clipped(LEVELS[r][0], y, LEVELS[r][2], LEVEL_ROW_H[r], name && name[0] ? name : "Unknown");
  }
  thumb(g.level_top, static_cast<int>(g.levels.size()), level_rows(), B[7].x, level_track_top(), level_track_length());
  const std::vector<int> players = joined_players();
  for (int v = 0; v < static_cast<int>(players.size()); v++) {
    const char* name = multi_list_at(players[static_cast<size_t>(v)])->name;
    gr_set_color_rec(g.player == name ? Ui_hover_color : Ui_text_color);
    clipped(PLAYERS[r][0], PLAYERS[r][1] + v * LEVEL_ROW_H[r], PLAYERS[r][2], LEVEL_ROW_H[r], name);
  }
}

// What the room shows, for a developer (and the end-to-end runs).
ConsoleCommand cc_room_status("room_status", "Shows the pre-game room's levels, players and chat lines", [] {
  if (!Console_run && !Console_status) return;
  console_printf("Room: %d levels, game level %d, begin %s, selected player \"%s\"\n",
                 static_cast<int>(g.levels.size()), Netgame.level, row_hidden(15) ? "hidden" : "shown",
                 g.player.c_str());
  for (int i : joined_players()) console_printf("Room player: %s\n", multi_list_at(i)->name);
  for (int i = 0; i < g.chat.count(); i++) console_printf("Room line %d: %s\n", g.chat.line(i).style, g.chat.line(i).text);
});

// Lines put into the window before the opening are dropped here. The level list is built here too,
// so it is empty until the room first opens.
void room_open(void*, bool) {
  g.chat.clear();
  g.input = ChatInput{};
  g.level_top = 0;
  g.player.clear();
  g.held = 0;
  g.twice = ListDoubleClick{};
  build_levels();
}
}  // namespace

// Can run before the graphics are up, and as measuring needs them, no measure function is given
// then. The layout is set first so that the new line meets the current width.
void level_select_chat_add(const char* text, int style) {
  g.chat.set_layout(CHAT[res()][2], CHAT[res()][3], gr_is_initialised() ? measure : nullptr);
  g.chat.add(text, style);
}

void level_select_take_chat() {
  ChatEntry e;
  while (chat_next_line(&e)) {
    char line[CHAT_TEXT_SIZE + 48];
    // A line that can't be formatted is passed over, and the loop goes on with the next.
    if (!chat_format_line(e, line, sizeof line)) continue;
    const int style = std::strncmp(line, "**", 2) == 0 ? CHAT_STYLE_ACTION
                      : line[0] == '<'                 ? CHAT_STYLE_SYSTEM
                                                       : CHAT_STYLE_CONTINUED;
    level_select_chat_add(line, style);
  }
}

const std::vector<int>& level_select_rows() { return g.levels; }
int level_select_level_top() { return g.level_top; }
bool level_select_begin_shown() { return !row_hidden(15); }
const std::string& level_select_player() { return g.player; }
const std::string& level_select_input() { return g.input.text; }
bool level_select_input_active() { return g.input.active; }
int level_select_chat_count() { return g.chat.count(); }
const char* level_select_chat_line(int i) { return g.chat.line(i).text; }

void level_select_screen_register() {
  ScreenOps o;
  o.load = [] { screen_buttons_build(Rows, ROWS, B); };
  o.open = room_open;
  o.input = room_input;
  o.render = room_render;
  screen_register(SCREEN_LEVEL_SELECT, o);
}
