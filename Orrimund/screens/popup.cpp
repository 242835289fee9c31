/*
 * Keeps and draws the small things laid over the game: one message popup, two fading HUD lines and
 * one tooltip, each in its own static state. MessagePopup fills the popup, popup_process_input
 * follows the mouse from press to release, and the chosen button's number goes to the callback
 * once the popup is closed. The HUD lines are a text with a timestamp, whose remaining time gives
 * the opacity. The tooltip waits for the mouse and keyboard to rest and goes away when the pointer
 * leaves its area or something is pressed.
 */
#include "Orrimund/screens/popup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/gameflags.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/screens/screen_ui.h"
#include "Orrimund/screens/screens.h"
#include "quarn/bmpman/bmpman.h"
#include "quarn/os/console.h"
#include "quarn/gr/gr_font.h"
#include "quarn/os/console.h"
#include "quarn/os/key.h"
#include "quarn/os/timer.h"

namespace {
// Kept in the same word as the caller's flags and POPUP_OPEN. It is set while the pointer is on
// the button that would answer, and it lights that button's label.
constexpr uint32_t STILL_ON = 0x40000000u;
// By layout row: 640x480, 800x600, 1024x768.
constexpr int POP_W[3] = {293, 366, 469}, POP_H[3] = {165, 206, 264};
constexpr int TITLE_OFF[3] = {8, 10, 13};
constexpr int TEXT_TOP[3] = {45, 56, 72};
constexpr int TEXT_W[3] = {280, 350, 448};
constexpr int ROW_OFF[3] = {101, 126, 162};

struct Popup {
  char title[POPUP_TITLE_MAX + 1] = {};
  char text[POPUP_TEXT_MAX + 1] = {};
  int x = 0, y = 0;
  int count = 0;
  char labels[POPUP_MAX_BUTTONS][POPUP_LABEL_MAX + 1] = {};
  uint32_t user = 0;
  PopupCallback callback = nullptr;
  // 0 waits for a press, 1 waits for the release. In state 1 pressed stays the button under the
  // pointer when the press began, or -1 for a press on none.
  int state = 0;
  int pressed = -1;
  bool owns_ui_mode = false;  // this popup paused the game
  int background = -1;
} g_pop;
int g_last_result = -1;

// A null source gives an empty text, and one too long is cut to fit with its terminator.
void copy_cut(char* dest, size_t size, const char* src) { std::snprintf(dest, size, "%s", src ? src : ""); }

int font_h() { return gr_font_select(-1); }

// The clickable area is just the measured label, centred on its column, so drawing and hit testing
// agree as long as the same font is selected.
void label_rect(int i, int* x, int* y, int* w, int* h) {
  gr_get_string_size(w, h, g_pop.labels[i]);
  *x = popup_button_center_x(i) - *w / 2;
  *y = popup_button_row_y();
}

int hovered_button() {
  for (int i = 0; i < g_pop.count; i++) {
    int x, y, w, h;
    label_rect(i, &x, &y, &w, &h);
    if (point_in_rect(Screen_mouse.x, Screen_mouse.y, x, y, w, h)) return i;
  }
  return -1;
}

// Clears only the open state and records the result. The callback is left to popup_process_input,
// so Escape and popup_close end a popup without calling it.
void close_popup(int result) {
  g_pop.user &= ~(POPUP_OPEN | STILL_ON);
  // Only the pause this popup took is given back: a popup over the game
  // menu must not resume a game the menu holds.
  if (g_pop.owns_ui_mode) leave_ui_mode();
  g_pop.owns_ui_mode = false;
  g_last_result = result;
}
}  // namespace

void MessagePopup(const char* title, const char* text, int x, int y, int count, const char* const* labels,
                  PopupCallback callback, uint32_t user) {
  const int r = ui_resolution();
  const bool was_open = popup_is_open();
  // A popup opened over another replaces it without calling its callback. The pause the old one
  // took must pass to the new one, or clearing g_pop would forget it and nobody would leave UI
  // mode.
  const bool owned = was_open && g_pop.owns_ui_mode;
  g_pop = Popup{};
  g_pop.owns_ui_mode = owned;
  copy_cut(g_pop.title, sizeof g_pop.title, title);
  copy_cut(g_pop.text, sizeof g_pop.text, text);
  g_pop.count = std::clamp(count, 0, POPUP_MAX_BUTTONS);
  for (int i = 0; i < g_pop.count; i++) copy_cut(g_pop.labels[i], sizeof g_pop.labels[i], labels ? labels[i] : "");
  const int sw = gr_screen_width(), sh = gr_screen_height();
  // A negative coordinate centres the popup: on a screen 1024 wide, (1024 - 469) / 2 = 277. Others
  // are only held back from the right and bottom edges, so x = 600 becomes 555.
  g_pop.x = x < 0 ? (sw - POP_W[r]) / 2 : std::min(x, sw - POP_W[r]);
  g_pop.y = y < 0 ? (sh - POP_H[r]) / 2 : std::min(y, sh - POP_H[r]);
  // Without a button, Escape is the only way out: forbidding it would lock
  // the game behind the popup for good.
  if (g_pop.count == 0) user &= ~POPUP_NO_ESCAPE;
  g_pop.user = user | POPUP_OPEN;
  g_pop.callback = callback;
  g_pop.background = bm_load(ui_art_set() ? "MessagePopupBckgrnd21024.tga" : "MessagePopupBkgrnd2640.tga");
  // A missing picture is marked -1, and popup_render then draws a plain panel box instead.
  if (g_pop.background >= 0 && bm_is_placeholder(g_pop.background)) g_pop.background = -1;
  if ((user & POPUP_PAUSES) && game_is_single_player() && !in_ui_mode()) {
    enter_ui_mode(0, 0);
    g_pop.owns_ui_mode = true;
  }
  // These screens give way to the HUD when a popup opens; others stay as they are.
  const int cur = screen_get_current();
  if (cur == SCREEN_AUTOMAP || cur == SCREEN_SPELLS || cur == SCREEN_SKILLS || cur == SCREEN_TRADE)
    set_screen(SCREEN_HUD, nullptr);
  if (game_flags_test(GF_LEVEL_IN_PLAY)) front_play_sound(39);
}

bool popup_is_open() { return (g_pop.user & POPUP_OPEN) != 0; }
void popup_close() {
  if (popup_is_open()) close_popup(-1);
}
// Opening a popup does not reset this, so until the new one closes it still tells the result of
// the one before.
int popup_last_result() { return g_last_result; }
void popup_rect(int* x, int* y, int* w, int* h) {
  const int r = ui_resolution();
  *x = g_pop.x, *y = g_pop.y, *w = POP_W[r], *h = POP_H[r];
}
int popup_button_center_x(int i) {
  const int w = POP_W[ui_resolution()];
  // The buttons divide the width into count + 1 equal parts. Two buttons on a popup 293 wide are
  // centred at 98 and 195 from its left edge.
  return g_pop.x + static_cast<int>(std::lround(static_cast<double>(i + 1) / (g_pop.count + 1) * w));
}
int popup_button_row_y() {
  const int r = ui_resolution();
  // Taking off the font height puts the bottom of the labels at a fixed place, 45 + 101 = 146
  // pixels down in the smallest layout, whatever the font.
  return g_pop.y + TEXT_TOP[r] + ROW_OFF[r] - font_h();
}
const char* popup_title() { return g_pop.title; }
const char* popup_text() { return g_pop.text; }

// What the open popup says and where its buttons are, for developers and
// tests that read and click it.
static ConsoleCommand cc_popup_state("popup_state", "Prints the open popup's title, text and buttons", [] {
  if (!Console_run) return;
  if (!popup_is_open()) {
    console_printf("Popup closed\n");
    return;
  }
  console_printf("Popup %s: %s\n", g_pop.title, g_pop.text);
  for (int i = 0; i < g_pop.count; i++)
    console_printf("Popup button %s at %d %d\n", g_pop.labels[i], popup_button_center_x(i), popup_button_row_y());
});

// Returns true whenever a popup was open on entry, including the call that closes it, so the
// caller can keep that input from what lies beneath.
bool popup_process_input(int key) {
  if (!popup_is_open()) return false;
  int result = -1;
  const int hovered = hovered_button();
  if (g_pop.state == 0) {
    // Follows the pointer until the press, and this last value is what the release is compared
    // with.
    g_pop.pressed = hovered;
    if (hovered >= 0) g_pop.user |= STILL_ON;
    else g_pop.user &= ~STILL_ON;
    if (Screen_mouse.left_pressed) {
      g_pop.state = 1;
    } else if (key == KEY_ESC && !(g_pop.user & POPUP_NO_ESCAPE)) {
      close_popup(POPUP_ESCAPED);
      front_play_sound(35);
      return true;
    }
  } else {
    g_pop.user &= ~STILL_ON;
    // Both sides can be -1, so the first test keeps a press and release off the buttons from
    // counting as a match.
    if (hovered >= 0 && hovered == g_pop.pressed) g_pop.user |= STILL_ON;
    if (Screen_mouse.left_down) return true;
    // Only a press and release on one real button answers: a release off
    // every button would close the popup without telling its caller.
    if ((g_pop.user & STILL_ON) && g_pop.pressed >= 0) {
      result = g_pop.pressed;
      close_popup(result);
      front_play_sound(35);
    } else {
      g_pop.state = 0;
    }
  }
  if (result >= 0 && g_pop.callback) {
    // The popup is already closed here, so the callback may open another one. That would overwrite
    // g_pop, which is why the pointer is copied out first.
    const PopupCallback cb = g_pop.callback;
    cb(result);
  }
  return true;
}

void popup_render() {
  if (!popup_is_open()) return;
  const int r = ui_resolution();
  gr_set_color_rec(Ui_white);
  if (g_pop.background >= 0) ui_draw_bitmap_scaled(g_pop.background, g_pop.x, g_pop.y);
  else ui_draw_panel_box(g_pop.x, g_pop.y, POP_W[r], POP_H[r]);
  gr_set_color_rec(Ui_text_color);
  gr_string(g_pop.x + TITLE_OFF[r], g_pop.y + TITLE_OFF[r], g_pop.title);
  int lengths[POPUP_MAX_LINES];
  const char* starts[POPUP_MAX_LINES];
  const int lines = gr_split_text(lengths, starts, g_pop.text, TEXT_W[r], POPUP_MAX_LINES);
  const int fh = font_h();
  char line[POPUP_TEXT_MAX + 1];
  for (int i = 0; i < lines; i++) {
    // The split gives starts and lengths within the one text, without terminators, so each line is
    // copied before it is measured and centred. The buffer is as large as the whole text, so even
    // a single line fits.
    std::snprintf(line, sizeof line, "%.*s", lengths[i], starts[i]);
    int w = 0, h = 0;
    gr_get_string_size(&w, &h, line);
    gr_string(g_pop.x + POP_W[r] / 2 - w / 2, g_pop.y + TEXT_TOP[r] + i * fh, line);
  }
  for (int i = 0; i < g_pop.count; i++) {
    int x, y, w, h;
    label_rect(i, &x, &y, &w, &h);
    const bool lit = i == g_pop.pressed && (g_pop.user & STILL_ON);
    gr_set_color_rec(lit ? Ui_hover_color : Ui_text_color);
    gr_string(x, y, g_pop.labels[i]);
  }
}

// ---- HUD message lines ---------------------------------------------------------------

namespace {
constexpr int MESSAGE_MS = 4000;
constexpr int LINE1_Y[3] = {10, 13, 16};
constexpr int LINE2_X[3] = {143, 179, 229}, LINE2_Y[3] = {163, 204, 261};
char g_line1[64] = {};
char g_line2[16] = {};
GameTimestamp g_line1_time, g_line2_time;

// 0.00025 is one part in MESSAGE_MS, so the fade is linear from the start: 1000 ms left gives
// 0.25. A changed MESSAGE_MS needs this factor changed with it.
float fade_of(const GameTimestamp& t) { return std::clamp(t.time_left() * 0.00025f, 0.0f, 1.0f); }
Color faded(const Color& c, float f) {
  return Color(c.red, c.green, c.blue, static_cast<int>(std::lround(c.alpha * f)));
}
}  // namespace

int hud_message(const char* text) {
  const size_t n = text ? std::strlen(text) + 1 : 0;
  // A text too long is refused, not cut, and the line shown before stays. The limit is 63
  // characters here and 15 for the second line.
  if (n < 1 || n > sizeof g_line1 || !text) return 0;
  std::memcpy(g_line1, text, n);
  g_line1_time.set(MESSAGE_MS);
  // The line fades within seconds; the console keeps it for whoever watches
  // the game from outside (end-to-end runs wait for it before a picture).
  console_printf("Message: %s\n", text);
  return 1;
}

void hud_message2(const char* text) {
  const size_t n = text ? std::strlen(text) + 1 : 0;
  if (n < 1 || n > sizeof g_line2 || !text) return;
  std::memcpy(g_line2, text, n);
  g_line2_time.set(MESSAGE_MS);
}

// Only the times are dropped. The texts stay in their buffers, so hud_message_text still returns
// the old line and hud_message_active must be asked first.
void hud_messages_clear() {
  g_line1_time.invalidate();
  g_line2_time.invalidate();
}
bool hud_message_active() { return g_line1_time.is_valid(); }
const char* hud_message_text() { return g_line1; }
float hud_message_fade() { return g_line1_time.is_valid() ? fade_of(g_line1_time) : 0.0f; }
void hud_message_expire() {
  if (g_line1_time.is_valid() && g_line1_time.elapsed()) g_line1_time.invalidate();
}

void hud_message_render() {
  // Hiding the line does not stop its clock, so a message can run out unseen behind a modal
  // screen.
  if (!g_line1_time.is_valid() || screen_is_modal() || screen_get_current() == SCREEN_TEXT_BOX) return;
  const float f = fade_of(g_line1_time);
  int cx, cy, cw, ch;
  gr_get_clip(&cx, &cy, &cw, &ch);
  int w = 0, h = 0;
  gr_get_string_size(&w, &h, g_line1);
  const int y = LINE1_Y[ui_resolution()];
  ui_fill_rect(0, y, cw, h, faded(Ui_band_color, f));
  gr_set_color_rec(faded(Ui_text_color, f));
  gr_string((cw - w) / 2, y, g_line1);
}

void hud_message2_render() {
  if (!g_line2_time.is_valid() || screen_is_modal()) return;
  const int r = ui_resolution();
  int cx, cy, cw, ch;
  gr_get_clip(&cx, &cy, &cw, &ch);
  const int x = LINE2_X[r] + std::max(0, (cw - gr_screen_width()) / 2);
  gr_set_color_rec(faded(Ui_line2_color, fade_of(g_line2_time)));
  gr_string(x, LINE2_Y[r], g_line2);
}

// ---- tooltip ------------------------------------------------------------------------------

namespace {
constexpr int TIP_REST_MS = 600;
constexpr int PAD_L = 1, PAD_R = 0, PAD_T = 1, PAD_B = 1;
constexpr int TIP_DY[3] = {-5, -6, -8};
struct Tooltip {
  int ax = 0, ay = 0, aw = 0, ah = 0;
  char text[64] = {};
  int x = 0, y = 0, w = 0, h = 0;
  bool shown = false;
  RealTimestamp rest;
} g_tip;
}  // namespace

// Tells the caller that it may show a tip; tooltip_show itself does not check the rest time.
bool tooltip_ready() { return !g_tip.shown && g_tip.rest.is_valid() && g_tip.rest.elapsed(); }
bool tooltip_shown() { return g_tip.shown; }

void tooltip_hide() {
  g_tip.shown = false;
  g_tip.rest.set(TIP_REST_MS);
}

// The rectangle given is the area the tip belongs to, and tooltip_track keeps the tip while the
// pointer stays in it. The tip's own place comes from the mouse.
int tooltip_show(int x, int y, int w, int h, const char* text) {
  const size_t n = text ? std::strlen(text) + 1 : 0;
  if (n < 1 || n > sizeof g_tip.text) return 0;
  g_tip.ax = x, g_tip.ay = y, g_tip.aw = w, g_tip.ah = h;
  gr_get_string_size(&g_tip.w, &g_tip.h, text);
  const int r = ui_resolution();
  const int sw = gr_screen_width(), sh = gr_screen_height();
  // Centred on the pointer and kept on the screen. With text 100 wide on a screen of 640 and the
  // mouse at 630, 578 is held to 536, and the box of 103 ends one pixel short of the edge. The
  // inner max keeps the upper bound from falling below 0 for text wider than the screen, which
  // std::clamp does not allow.
  g_tip.x = std::clamp(Screen_mouse.x - g_tip.w / 2 - PAD_L - 1, 0, std::max(0, sw - 3 - PAD_R - PAD_L - g_tip.w));
  g_tip.y = std::clamp(Screen_mouse.y + TIP_DY[r] - PAD_B - PAD_T - g_tip.h - 2, 0,
                       std::max(0, sh - 3 - PAD_B - PAD_T - g_tip.h));
  std::memcpy(g_tip.text, text, n);
  g_tip.shown = true;
  return 0;
}

void tooltip_track(int key) {
  const ScreenMouse& m = Screen_mouse;
  const bool buttons = m.left_down || m.right_down;
  if (!g_tip.shown) {
    // A still frame lets the running rest time go on and starts it only if none was set. Any move,
    // button, wheel or key starts it again through tooltip_hide.
    if (m.dx == 0 && m.dy == 0 && m.wheel == 0 && !buttons && key == 0) {
      if (!g_tip.rest.is_valid()) g_tip.rest.set(TIP_REST_MS);
      return;
    }
    tooltip_hide();
    return;
  }
  // A shown tip allows the pointer to move within its area, unlike the wait before it.
  if (m.wheel == 0 && !buttons && key == 0 && point_in_rect(m.x, m.y, g_tip.ax, g_tip.ay, g_tip.aw, g_tip.ah)) return;
  tooltip_hide();
}

void tooltip_render() {
  if (!g_tip.shown) return;
  int cx, cy, cw, ch;
  gr_get_clip(&cx, &cy, &cw, &ch);
  // The tip is placed in whole-screen coordinates, so the clip is lifted for the drawing and put
  // back at the end for whoever draws next.
  gr_reset_clip();
  const int bw = PAD_L + PAD_R + g_tip.w + 2, bh = PAD_T + PAD_B + g_tip.h + 2;
  ui_fill_rect(g_tip.x, g_tip.y, bw, bh, Ui_band_color);
  gr_set_color_rec(Ui_text_color);
  gr_line(g_tip.x, g_tip.y, g_tip.x + bw - 1, g_tip.y, Gr_preset[7]);
  gr_line(g_tip.x, g_tip.y + bh - 1, g_tip.x + bw - 1, g_tip.y + bh - 1, Gr_preset[7]);
  gr_line(g_tip.x, g_tip.y, g_tip.x, g_tip.y + bh - 1, Gr_preset[7]);
  gr_line(g_tip.x + bw - 1, g_tip.y, g_tip.x + bw - 1, g_tip.y + bh - 1, Gr_preset[7]);
  gr_string(g_tip.x + PAD_L + 1, g_tip.y + PAD_T + 1, g_tip.text);
  gr_set_clip(cx, cy, cw, ch);
}
