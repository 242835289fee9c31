/*
 * Draws the lobby's chat room and turns mouse and keys into joining channels, chatting and moving
 * to other screens. Channels, users, chat window and input line live in the shared Lobby_room and
 * the banner in Lobby_banner; g keeps scroll positions, selections and the held button.
 * chat_input() gives the scroll arrows to act() and the other buttons to lobby_chat_press(), which
 * a double click and Esc also use, and passes keys to lobby_chat_key(). chat_open() must give the
 * banner its services and cache directory before opening it.
 */
#include "Orrimund/screens/lobby_chat_screen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Orrimund/gamestate.h"
#include "Orrimund/multi/inet_download.h"
#include "Orrimund/multi/lobby_states.h"
#include "Orrimund/multi/multi_config.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/row_buttons.h"
#include "Orrimund/screens/screen_ui.h"
#include "Orrimund/screens/screens.h"
#include "quarn/bmpman/bmpman.h"
#include "quarn/gr/gr_font.h"
#include "quarn/os/console.h"
#include "quarn/os/key.h"
#include "quarn/os/mouse.h"
#include "quarn/os/timer.h"
#include "quarn/os/registry.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"

namespace {
constexpr auto row = screen_row;
constexpr int ROWS = 27;
// An extra bit in a row's kind, tested by row_shown(). It must not coincide with ROW_CLICK or
// ROW_REPEAT, which are kept in the same number.
constexpr int ART_1024_ONLY = 0x100;
// Lit pictures have odd numbers, with the pressed one right behind. Rows 1 to 4 scroll the
// channels, 5 to 8 the users and 9 to 12 the chat window; the buttons follow from 13. Row 25 names
// no picture and gives the banner its place, which is why the button loops stop before it. These
// numbers are the codes in act() and lobby_chat_press(), so moving a row means changing both.
const ScreenResource Rows[ROWS] = {
    row("LBYChat-Bkgrnd", 0, 0, 0, 0, 0, 0, 0),
    row("Icon-ArrwUPHilite", 619, 113, 774, 141, 989, 180, ROW_REPEAT),
    row("Icon-ArrwUPPress", 619, 113, 774, 141, 989, 180, 0),
    row("Icon-ArrwDNHilite", 619, 156, 774, 195, 989, 243, ROW_REPEAT),
    row("Icon-ArrwDNPress", 619, 156, 774, 195, 989, 243, 0),
    row("Icon-ArrwUPHilite", 161, 122, 201, 153, 256, 193, ROW_REPEAT),
    row("Icon-ArrwUPPress", 161, 122, 201, 153, 256, 193, 0),
    row("Icon-ArrwDNHilite", 161, 337, 201, 421, 256, 534, ROW_REPEAT),
    row("Icon-ArrwDNPress", 161, 337, 201, 421, 256, 534, 0),
    row("Icon-ArrwUPHilite", 619, 209, 774, 261, 989, 332, ROW_REPEAT),
    row("Icon-ArrwUPPress", 619, 209, 774, 261, 989, 332, 0),
    row("Icon-ArrwDNHilite", 619, 338, 774, 423, 988, 536, ROW_REPEAT),
    row("Icon-ArrwDNPress", 619, 338, 774, 423, 988, 536, 0),
    row("LBYChat-JnChnlHilite", 199, 113, 249, 141, 311, 181, ROW_CLICK),
    row("LBYChat-JnChnlPress", 199, 113, 249, 141, 311, 181, 0),
    row("LBYChat-JnPrvtHilite", 210, 152, 263, 190, 311, 243, ROW_CLICK),
    row("LBYChat-JnPrvtPress", 210, 152, 263, 190, 311, 243, 0),
    row("LBYChat-GmLstHilite", 438, 400, 548, 500, 694, 641, ROW_CLICK),
    row("LBYChat-GmLstPress", 438, 400, 548, 500, 694, 641, 0),
    row("LBYChat-MotDHilite", 386, 443, 483, 554, 618, 710, ROW_CLICK),
    row("LBYChat-MotDPress", 386, 443, 483, 554, 618, 710, 0),
    row("LBYChat-ExitHilite", 566, 443, 708, 554, 905, 710, ROW_CLICK),
    row("LBYChat-ExitPress", 566, 443, 708, 554, 905, 710, 0),
    row("Icon-GrnClseHilite", 0, 0, 0, 0, 959, 32, ROW_CLICK | ART_1024_ONLY),
    row("Icon-GrnClsePress", 0, 0, 0, 0, 959, 32, ART_1024_ONLY),
    row("", 112, 2, 140, 2, 355, 31, 0),
    row("", 112, 2, 140, 2, 355, 31, 0),
};
ScreenButton B[ROWS];
// Lists by resolution row: x, y, width, visible rows.
constexpr int CHANNELS[3][4] = {{359, 116, 257, 4}, {449, 145, 321, 5}, {576, 186, 411, 5}};
constexpr int USERS[3][4] = {{16, 125, 136, 16}, {20, 156, 170, 16}, {26, 200, 218, 22}};
constexpr int WINDOW[3][4] = {{190, 200, 420, 11}, {238, 254, 525, 13}, {304, 325, 672, 17}};
constexpr int INPUT[3][4] = {{190, 380, 433, 14}, {238, 475, 541, 18}, {304, 608, 693, 22}};
// Offsets from the left edge of the channel list: the user count ends at the first, the tracker's
// value starts at the second.
constexpr int COUNT_COLUMNS[3][2] = {{211, 223}, {264, 279}, {338, 357}};

const Color Nick_color{255, 220, 120, 255}, Private_color{255, 140, 220, 255}, Motd_color{150, 220, 255, 255},
    System_color{140, 255, 140, 255}, Action_color{255, 180, 90, 255};

// A selection of -1 means none. Selections are indices into lists that can change under them, so
// they need a range check before use. arm_input asks lobby_chat_key() to open the input line as
// soon as it finds the player in a channel.
struct Screen {
  int channel_top = 0, user_top = 0;
  int selected_channel = -1, selected_user = -1;
  bool arm_input = true;
  int held = 0;
  RowPress press;
} g;

int res() { return ui_resolution(); }

int measure(const char* text, int length) {
  int w = 0, h = 0;
  gr_get_string_size(&w, &h, text, length);
  return w;
}

bool row_shown(int r) {
  if (Rows[r].kind & ART_1024_ONLY) return ui_art_set() == 1;
  return true;
}

// The range check covers both no selection and a list that has become shorter since the click. The
// user list belongs to the channel, so its selection and scroll position start over, and the input
// line is armed for the new channel.
void join_selected() {
  if (g.selected_channel < 0 || g.selected_channel >= static_cast<int>(Lobby_room.channels.size())) return;
  Lobby_room.join(Lobby_room.channels[static_cast<size_t>(g.selected_channel)].name);
  g.selected_user = -1;
  g.user_top = 0;
  g.arm_input = true;
}

void open_link() {
  if (!Lobby_banner.clickable()) return;
  if (!banner_open_link(Lobby_banner.link())) {
    static const char* const ok[1] = {"Ok"};
    MessagePopup("Warning", BANNER_BROWSER_FAILED, -1, -1, 1, ok, nullptr, 0);
  }
}

// Handles the scroll codes 2 to 12 and ignores the rest. A list stops when its last entry is on
// the last row: with 7 channels and 4 rows the top goes up to 3, showing entries 3 to 6. With
// fewer entries than rows the limit is negative and the top stays at 0.
void act(int action) {
  const int r = res();
  ChatWindow& w = Lobby_room.window;
  switch (action) {
    case 2: if (g.channel_top > 0) g.channel_top--; front_play_sound(37); break;
    case 4:
      if (g.channel_top < static_cast<int>(Lobby_room.channels.size()) - CHANNELS[r][3]) g.channel_top++;
      front_play_sound(37);
      break;
    case 6: if (g.user_top > 0) g.user_top--; front_play_sound(37); break;
    case 8:
      if (g.user_top < static_cast<int>(Lobby_room.users.size()) - USERS[r][3]) g.user_top++;
      front_play_sound(37);
      break;
    case 10: w.scroll_to(w.top() - 1); front_play_sound(37); break;
    case 12: w.scroll_to(w.top() + 1); front_play_sound(37); break;
    default: break;
  }
}

// Clicks and drawing both take their rows from here, so they can't drift apart. With a font height
// of 12, row 2 of a list that starts at y 116 lies at 116 + 24 = 140.
void list_rect(const int (&area)[4], int v, int* x, int* y, int* w, int* h) {
  const int fh = gr_font_select(-1);
  *x = area[0], *y = area[1] + v * fh, *w = area[2], *h = fh;
}

// Hands the key back while a popup is open and returns 0 otherwise. The highlights are cleared
// first, so a button doesn't stay lit under a popup.
int chat_input(int key) {
  screen_buttons_clear_highlight(B, ROWS);
  if (popup_is_open()) return key;
  const ScreenMouse& m = Screen_mouse;
  const int r = res();
  if (g.held) {
    bool done = false;
    const int action = row_press_frame(g.press, B, &done);
    if (done) g.held = 0;
    // The action is the number of the pressed picture, one above the button's own row: 14 becomes
    // lobby_chat_press(13), which joins the channel. Lower numbers are the scroll arrows.
    if (action >= 13) lobby_chat_press(action - 1);
    else act(action);
    return 0;
  }
  for (int i = 1; i < 25; i++) {
    if (!(Rows[i].kind & (ROW_CLICK | ROW_REPEAT)) || !row_shown(i) || !screen_button_hit(B[i], m.x, m.y)) continue;
    B[i].flags |= SB_HIGHLIGHT;
    if (m.left_pressed) {
      g.held = 1;
      // act() ignores codes above 12, so the buttons from row 13 on do nothing at the press
      // itself; their work comes through the held branch above.
      act(row_press_begin(g.press, Rows, i));
      return 0;
    }
    break;  // a mouse resting on a button leaves the keys to the input line
  }
  // The banner: a frame round it while it can be clicked.
  if (Lobby_banner.clickable()) {
    // Row 25 has no picture to take a size from, so the clickable area comes from the banner's
    // bitmap. The highlight set here is what makes chat_render() draw the frame.
    int bw = 0, bh = 0;
    bm_get_info(Lobby_banner.bitmap(), &bw, &bh);
    if (point_in_rect(m.x, m.y, B[25].x, B[25].y, bw, bh)) {
      B[25].flags |= SB_HIGHLIGHT;
      if (m.left_pressed) lobby_chat_press(25);
    }
  }
  if (m.left_pressed) {
    for (int v = 0; v < CHANNELS[r][3]; v++) {
      const int i = g.channel_top + v;
      if (i >= static_cast<int>(Lobby_room.channels.size())) break;
      int x, y, w, h;
      list_rect(CHANNELS[r], v, &x, &y, &w, &h);
      if (!point_in_rect(m.x, m.y, x, y, w, h)) continue;
      // The selection must be set before the double click is handled, since join_selected() reads
      // it.
      g.selected_channel = i;
      if (mouse_double_click(0)) lobby_chat_press(13);
    }
    for (int v = 0; v < USERS[r][3]; v++) {
      const int i = g.user_top + v;
      if (i >= static_cast<int>(Lobby_room.users.size())) break;
      int x, y, w, h;
      list_rect(USERS[r], v, &x, &y, &w, &h);
      if (point_in_rect(m.x, m.y, x, y, w, h)) g.selected_user = i;
    }
    // Outside a channel the input line can't be opened. A click on a line already open empties it.
    if (point_in_rect(m.x, m.y, INPUT[r][0], INPUT[r][1], INPUT[r][2], INPUT[r][3]) && Lobby_room.in_channel()) {
      Lobby_room.input.active = true;
      Lobby_room.input.text.clear();
    }
  }
  if (key) lobby_chat_key(key);
  return 0;
}

// y and h describe the track between the two arrows: callers pass the bottom of the up arrow and
// the distance from there to the top of the down arrow. The channel list has arrows but no thumb.
void draw_list_scroll(int top, int count, int visible, int x, int y, int h) {
  int ty = 0, th = 0;
  if (scroll_thumb(top, count, visible, y, h, &ty, &th)) scroll_thumb_draw(scroll_thumb_bitmap(), x, ty, th);
}

void chat_render() {
  const int r = res();
  const int fh = gr_font_select(-1);
  // The backdrop is drawn whatever its flags; a button appears just while it is highlighted. The
  // order matters, as the texts and the pressed picture go on top.
  for (int i = 0; i < 25; i++) {
    const ScreenButton& b = B[i];
    if (!row_shown(i)) continue;
    if (i != 0 && !(b.flags & SB_HIGHLIGHT)) continue;
    gr_set_color_rec(Ui_white);
    ui_draw_bitmap_scaled(b.bitmap, b.x, b.y);
  }
  // The pressed picture covers the lit one, and it goes away when the highlight does, even if the
  // button is still held.
  if (g.held && g.press.held >= 0 && (B[g.press.held].flags & SB_HIGHLIGHT))
    ui_draw_bitmap_scaled(B[g.press.held + 1].bitmap, B[g.press.held + 1].x, B[g.press.held + 1].y);
  // Channels: topic, the users and the tracker's value.
  for (int v = 0; v < CHANNELS[r][3]; v++) {
    const int i = g.channel_top + v;
    if (i >= static_cast<int>(Lobby_room.channels.size())) break;
    const LobbyChannelEntry& c = Lobby_room.channels[static_cast<size_t>(i)];
    int x, y, w, h;
    list_rect(CHANNELS[r], v, &x, &y, &w, &h);
    const bool hot = i == g.selected_channel || point_in_rect(Screen_mouse.x, Screen_mouse.y, x, y, w, h);
    gr_set_color_rec(hot ? Ui_hover_color : Ui_text_color);
    gr_string(x, y, c.display.empty() ? c.name : c.display.c_str());
    char n[16];
    std::snprintf(n, sizeof n, "%d", c.users);
    int nw = 0, nh = 0;
    gr_get_string_size(&nw, &nh, n);
    // The count is right-aligned by taking off its own width: in a list at x 359 with columns 211
    // and 223, it ends at 570 and the tracker's value starts at 582.
    gr_string(x + COUNT_COLUMNS[r][0] - nw, y, n);
    std::snprintf(n, sizeof n, "%d", c.tracker_value);
    gr_string(x + COUNT_COLUMNS[r][1], y, n);
  }
  for (int v = 0; v < USERS[r][3]; v++) {
    const int i = g.user_top + v;
    if (i >= static_cast<int>(Lobby_room.users.size())) break;
    int x, y, w, h;
    list_rect(USERS[r], v, &x, &y, &w, &h);
    const bool hot = i == g.selected_user || point_in_rect(Screen_mouse.x, Screen_mouse.y, x, y, w, h);
    gr_set_color_rec(hot ? Ui_hover_color : Ui_text_color);
    int cx, cy, cw, ch;
    gr_get_clip(&cx, &cy, &cw, &ch);
    // Cuts long names at the column's edge. Positions then count from the corner of this area,
    // hence the 0, 0 below, and the former area has to be restored.
    gr_set_clip(x, y, w, h);
    gr_string(0, 0, Lobby_room.users[static_cast<size_t>(i)].c_str());
    gr_set_clip(cx, cy, cw, ch);
  }
  draw_list_scroll(g.user_top, static_cast<int>(Lobby_room.users.size()), USERS[r][3], B[5].x, B[5].y + B[5].h,
                   B[7].y - B[5].y - B[5].h);
  // The chat window.
  ChatWindow& w = Lobby_room.window;
  // The layout is set before the lines are read, so that they fit the current resolution's window.
  w.set_layout(WINDOW[r][2], WINDOW[r][3], measure);
  for (int v = 0; v < WINDOW[r][3] && w.top() + v < w.count(); v++) {
    const ChatWindowLine& l = w.line(w.top() + v);
    const int x = WINDOW[r][0], y = WINDOW[r][1] + v * fh;
    const char* text = l.text;
    if (l.style == CHAT_STYLE_MESSAGE || l.style == CHAT_STYLE_PRIVATE) {
      // Just the first word is coloured: in "Ann: hello" n is 4, so "Ann:" is drawn in colour and
      // " hello" follows in white, its blank included. Without a blank the whole line is coloured
      // and the rest is empty.
      const char* blank = std::strchr(text, ' ');
      const int n = blank ? static_cast<int>(blank - text) : static_cast<int>(std::strlen(text));
      std::string first(text, static_cast<size_t>(n));
      gr_set_color_rec(l.style == CHAT_STYLE_MESSAGE ? Nick_color : Private_color);
      gr_string(x, y, first.c_str());
      gr_set_color_rec(Ui_white);
      gr_string(x + measure(text, n), y, text + n);
      continue;
    }
    const Color* c = &Ui_white;
    if (l.style == CHAT_STYLE_MOTD) c = &Motd_color;
    if (l.style == CHAT_STYLE_SYSTEM) c = &System_color;
    if (l.style == CHAT_STYLE_ACTION) c = &Action_color;
    gr_set_color_rec(*c);
    gr_string(x, y, text);
  }
  draw_list_scroll(w.top(), w.count(), WINDOW[r][3], B[9].x, B[9].y + B[9].h, B[11].y - B[9].y - B[9].h);
  // The status line, centred below the window.
  const std::string status = Lobby_room.status_text();
  int sw = 0, sh = 0;
  gr_get_string_size(&sw, &sh, status.c_str());
  gr_set_color_rec(Ui_text_color);
  // Centred by half the space left over: a status 100 wide under a window at x 190 that is 420
  // wide starts at 350.
  gr_string(WINDOW[r][0] + (WINDOW[r][2] - sw) / 2, WINDOW[r][1] + WINDOW[r][3] * fh + 2, status.c_str());
  // The input line with its blinking cursor.
  if (Lobby_room.input.active) {
    int cx, cy, cw, ch;
    gr_get_clip(&cx, &cy, &cw, &ch);
    gr_set_clip(INPUT[r][0], INPUT[r][1], INPUT[r][2], INPUT[r][3]);
    std::string shown = Lobby_room.input.text;
    // The cursor blinks with the global clock, half a second on and half a second off, and typing
    // doesn't restart it.
    if ((timer_get(1000) / 500) % 2 == 0) shown += "_";
    int tw = 0, th = 0;
    gr_get_string_size(&tw, &th, shown.c_str());
    gr_set_color_rec(Ui_white);
    // A text too wide for the field moves left so that its end and the cursor stay visible: 450
    // wide in 433 is drawn from -17.
    gr_string(tw > INPUT[r][2] ? INPUT[r][2] - tw : 0, 0, shown.c_str());
    gr_set_clip(cx, cy, cw, ch);
  }
  // The banner, framed while it can be clicked and the mouse is on it.
  if (Lobby_banner.bitmap() >= 0) {
    gr_set_color_rec(Ui_white);
    ui_draw_bitmap_scaled(Lobby_banner.bitmap(), B[25].x, B[25].y);
    if (B[25].flags & SB_HIGHLIGHT) {
      int bw = 0, bh = 0;
      bm_get_info(Lobby_banner.bitmap(), &bw, &bh);
      gr_set_color_rec(Ui_hover_color);
      // Four strips, one pixel thick, lie just outside the picture; the extra 2 in their length
      // closes the corners.
      gr_rect(B[25].x - 1, B[25].y - 1, bw + 2, 1, Gr_preset[7]);
      gr_rect(B[25].x - 1, B[25].y + bh, bw + 2, 1, Gr_preset[7]);
      gr_rect(B[25].x - 1, B[25].y - 1, 1, bh + 2, Gr_preset[7]);
      gr_rect(B[25].x + bw, B[25].y - 1, 1, bh + 2, Gr_preset[7]);
    }
  }
  // Called once per drawn frame and after the drawing, so a change it makes to the banner is seen
  // from the next frame on.
  Lobby_banner.step();
}

// Connects the banner to downloads, console and bitmaps. The download handle travels as void* and
// is cast back to InetDownload here, so handles from another source must not be passed in.
void banner_services() {
  BannerServices s;
  s.download = [](const char* url, const char* local) -> void* { return inet_get_file(url, local, BANNER_MAX_BYTES); };
  s.download_state = [](void* h) {
    auto* d = static_cast<InetDownload*>(h);
    // 1 is finished, 0 still running, and the other values are failures. The size is asked about
    // before the general failure, so that a file over the limit gets its own code.
    if (inet_is_complete(d)) return 1;
    if (inet_too_large(d)) return BANNER_DOWNLOAD_TOO_LARGE;
    return inet_failed(d) ? -1 : 0;
  };
  s.console = [](const char* line) { console_printf("%s\n", line); };
  s.download_end = [](void* h) { inet_destroy(static_cast<InetDownload*>(h)); };
  // The cache's own path type finds the file by its bare name.
  s.load_bitmap = [](const char* path) {
    // "cache/ad.pcx" is loaded as "ad.pcx"; a path without a slash is used whole.
    const char* slash = std::strrchr(path, '/');
    return bm_load(slash ? slash + 1 : path, Multicache_path_type);
  };
  s.release_bitmap = [](int b) { bm_release(b); };
  Lobby_banner.services = s;
  char dir[256] = {};
  vfile_type_dir_path(Multicache_path_type, dir);
  Lobby_banner.cache_dir = dir;
}

// Resets this screen's own state and the input line, but leaves the room's channels, users and
// chat window as they are. The cache directory is created and the services are set before the
// banner opens, since it may need both at once.
void chat_open(void*, bool) {
  g.channel_top = g.user_top = 0;
  g.selected_channel = g.selected_user = -1;
  g.arm_input = true;
  g.held = 0;
  Lobby_room.input = ChatInput{};
  vfile_create_type_dir(Multicache_path_type);
  banner_services();
  // Banners are on to begin with; a setting of 0 turns them off.
  int enabled = 1;
  os_reg_read_int(nullptr, "LBYBanners", &enabled, 1);
  Lobby_banner.open(enabled != 0, Multi_config.banner_folder);
}

void chat_close() { Lobby_banner.close(); }
}  // namespace

// Takes the number of a button's lit row, whether it comes from a mouse press, a double click or
// Esc. Outside a channel the game list stays closed and no sound is played. 21 and 23 are the same
// exit, once as the Exit button and once as the close button of the 1024 art.
void lobby_chat_press(int r) {
  switch (r) {
    case 13: front_play_sound(35); join_selected(); break;
    case 15: break;  // Join private: no action
    case 17:
      if (!Lobby_room.in_channel()) break;
      front_play_sound(35);
      game_state_request(GS_LOBBY_GAME_LIST);
      break;
    case 19: front_play_sound(35); Lobby_room.motd.show(Lobby_room.window); break;
    case 21: case 23: front_play_sound(36); game_state_request(GS_MULTI_CHARACTER_SELECT); break;
    case 25: front_play_sound(35); open_link(); break;
    default: break;
  }
}

// Opens the input line before looking at the key, so the first key after an arrival already lands
// in it. An Esc pressed then goes to the fresh line, and it takes one with no line open to leave
// the screen. With key 0 the call just does the opening.
void lobby_chat_key(int key) {
  ChatInput& in = Lobby_room.input;
  if (Lobby_room.take_arrival()) g.arm_input = true;
  // The flag is spent here, so a line closed later isn't opened again until the next join or
  // arrival.
  if (g.arm_input && Lobby_room.in_channel()) {
    g.arm_input = false;
    in.active = true;
    in.text.clear();
  }
  if (!key) return;
  if (!in.active) {
    if (key == KEY_ESC) lobby_chat_press(21);
    return;
  }
  if (key == KEY_ESC) {
    in.escape();
  } else if (key == KEY_BACKSP) {
    in.backspace();
  } else if (key == KEY_ENTER) {
    Lobby_room.send_typed(in.enter());
  } else {
    const int c = key_to_ascii(key);
    // Keys without a character give a value outside 1 to 254 and are dropped.
    if (c > 0 && c < 255) in.type(static_cast<char>(c));
  }
}

// The index is stored unchecked; join_selected() tests its range before using it.
void lobby_chat_select_channel(int index) { g.selected_channel = index; }
int lobby_chat_selected_channel() { return g.selected_channel; }

void lobby_chat_screen_register() {
  ScreenOps o;
  o.load = [] {
    screen_buttons_build(Rows, ROWS, B);
    Lobby_room.motd.clear();
  };
  o.open = chat_open;
  o.close = chat_close;
  o.input = chat_input;
  o.render = chat_render;
  screen_register(SCREEN_LOBBY_CHAT, o);
}
