/*
 * Runs the chat line of a networked game, turning keys into chat text and drawing the message rows
 * with the input line under them. hud_chat_input is also the clock: before it looks at the key it
 * measures the time since its last call, passes that to the message display and blinks the cursor.
 * It therefore has to be called with key 0 when nothing is pressed. hud_chat_render advances no
 * timers and draws from the chat state and the cursor flag.
 */
#include "Orrimund/screens/hud_chat.h"

#include <cstring>

#include "Engine/gameflags.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/multi/multi_chat.h"
#include "Orrimund/multi/multi_players.h"
#include "Orrimund/screens/screen_ui.h"
#include "Orrimund/screens/screens.h"
#include "quarn/gr/gr.h"
#include "quarn/gr/gr_font.h"
#include "quarn/os/key.h"
#include "quarn/os/timer.h"

namespace {

constexpr int BLINK_MS = 500;
// The chat's width and its left edge by resolution (640, 800, 1024 and up).
constexpr int CHAT_WIDTH[3] = {400, 500, 640};
constexpr int CHAT_LEFT[3] = {8, 10, 12};

// Negative until the first call, which then counts as 0 ms elapsed instead of the whole timer
// value.
int g_last_ms = -1;
int g_blink_ms = 0;
bool g_cursor = true;

bool chat_active() {
  return game_is_networked() && Net_player != nullptr && game_state_current() == GS_GAMEPLAY;
}

int text_width(const char* text) {
  int w = 0, h = 0;
  gr_get_string_size(&w, &h, text);
  return w;
}

int line_height() {
  int w = 0, h = 0;
  gr_get_string_size(&w, &h, "Ag");
  return h > 0 ? h : 12;
}

// Clamped to 0..2 because the result indexes CHAT_WIDTH and CHAT_LEFT.
int resolution() {
  const int r = ui_resolution();
  return r < 0 ? 0 : r > 2 ? 2 : r;
}

// Restarts the blink, so the cursor stays visible for a full BLINK_MS after a key the line took.
void show_cursor() {
  g_cursor = true;
  g_blink_ms = 0;
}

}  // namespace

int hud_chat_input(int key) {
  if (!chat_active()) return key;
  const int now = static_cast<int>(timer_get(1000));
  const int elapsed = g_last_ms < 0 ? 0 : now - g_last_ms;
  g_last_ms = now;
  chat_display_frame(elapsed, CHAT_WIDTH[resolution()], gr_is_initialised() ? text_width : nullptr);
  g_blink_ms += elapsed;
  if (g_blink_ms >= BLINK_MS) {
    g_blink_ms = 0;
    g_cursor = !g_cursor;
  }
  if (key == 0) return 0;
  const bool open = chatline_open();
  if (!open) {
    // Enter opens the line from play alone: on a screen over the HUD it is
    // that screen's (the trade screen's gold box confirms with it).
    const int screen = screen_get_current();
    if (key != KEY_ENTER || (screen >= 1 && screen != SCREEN_HUD)) return key;
    chatline_key(CHAT_KEY_ENTER);
    show_cursor();
    return 0;
  }
  switch (key) {
    case KEY_ENTER: chatline_key(CHAT_KEY_ENTER); break;
    case KEY_ESC: chatline_key(CHAT_KEY_ESCAPE); break;
    case KEY_BACKSP: chatline_key(CHAT_KEY_BACKSPACE); break;
    default: {
      const int c = key_to_ascii(key);
      // Keys that type nothing (the function keys, the arrows) pass on.
      if (c <= 0 || c >= 127 || c < 32) return key;
      // Only 32 to 126 get here, so the cast to char keeps the value.
      chatline_char(static_cast<char>(c));
      break;
    }
  }
  show_cursor();
  return 0;
}

void hud_chat_render() {
  if (!chat_active() || game_flags_test(GF_CUTSCENE)) return;
  const int r = resolution();
  const int h = line_height();
  const int left = CHAT_LEFT[r];
  // Above the HUD's lower panel, higher while a modal screen covers it.
  const int input_y = gr_screen_height() * (screen_is_modal() ? 60 : 72) / 100;
  const bool open = chatline_open();
  const int count = chat_display_count();
  // Rows stack upwards from the input line. With input_y 345, h 12 and three rows they start at
  // 309, 321 and 333 while the line is open, and one row lower when it is closed.
  int y = (open ? input_y - h : input_y) - (count - 1) * h;
  static const Color name_colour(255, 220, 120, 255), private_colour(200, 150, 255, 255),
      text_colour(235, 235, 235, 255), system_colour(140, 230, 140, 255), band(0, 0, 0, 160);
  for (int i = 0; i < count; i++, y += h) {
    const ChatDisplayLine& line = chat_display_at(i);
    const char* text = line.text;
    if (line.kind == CHAT_SYSTEM) {
      gr_set_color_rec(system_colour);
      gr_string(left, y, text);
      continue;
    }
    if (line.kind == CHAT_PUBLIC_MORE || line.kind == CHAT_PRIVATE_MORE) {
      gr_set_color_rec(text_colour);
      gr_string(left, y, text);
      continue;
    }
    // The bracketed name in its colour, up to and with its blank.
    const Color& name = line.kind == CHAT_PRIVATE ? private_colour : name_colour;
    const char* blank = std::strchr(text, ' ');
    gr_set_color_rec(name);
    if (!blank) {
      gr_string(left, y, text);
      continue;
    }
    // Counts the blank too: "[Bob] hi" gives n = 6, so the head is "[Bob] " and the rest starts at
    // "hi".
    const int n = static_cast<int>(blank - text) + 1;
    char head[CHAT_DISPLAY_TEXT];
    std::memcpy(head, text, static_cast<size_t>(n));
    head[n] = 0;
    gr_string(left, y, head);
    gr_set_color_rec(text_colour);
    gr_string(left + text_width(head), y, blank + 1);
  }
  if (!open) return;
  const int width = CHAT_WIDTH[r];
  ui_fill_rect(left - 2, input_y - 1, width + 4, h + 2, band);
  char shown[CHAT_INPUT_MAX + 2];
  std::strcpy(shown, chatline_text());
  if (g_cursor) std::strcat(shown, "|");
  // The caller's clip is saved and put back. Inside the new one the text is drawn from 0, 0, and
  // input longer than the band is cut off.
  int cx, cy, cw, ch;
  gr_get_clip(&cx, &cy, &cw, &ch);
  gr_set_clip(left, input_y, width, h);
  gr_set_color_rec(text_colour);
  gr_string(0, 0, shown);
  gr_set_clip(cx, cy, cw, ch);
}
