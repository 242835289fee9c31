/*
 * Runs the form that sets up a new network game. Opening fills a fresh settings record with a
 * default name; mouse input changes it through numbered actions, and typed keys go to whichever
 * text field is active. Buttons fire on release, and a hidden row is neither drawn nor clickable.
 * Begin hands the settings to the lobby's create service and moves on only if that succeeds, while
 * Cancel returns to the game list. Drawing reads the same row table and settings as the input
 * does.
 */
#include "Orrimund/screens/create_game_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Orrimund/gamestate.h"
#include "Orrimund/screens/lobby_services.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/row_buttons.h"
#include "Orrimund/screens/screen_ui.h"
#include "Orrimund/screens/screens.h"
#include "quarn/gr/gr_font.h"
#include "quarn/os/key.h"
#include "quarn/os/timer.h"

namespace {
constexpr auto row = screen_row;
constexpr int ROWS = 23;
// Rows with this flag act under their own index. ROW_CLICK rows act under the index of the pressed
// picture that follows them.
constexpr int SELF_CLICK = 0x100;  // a click area that is its own action
// The row numbers are used as literals throughout: 1-4 player count, 5-10 difficulty boxes, 11-14
// first range, 15-18 second range, 19-20 Cancel, 21-22 Begin. Inserting or moving a row means
// changing act, row_hidden, create_render and the calls to number.
const ScreenResource Rows[ROWS] = {
    row("LBY-CreateGame", 0, 0, 0, 0, 0, 0, 0),
    row("Icon-ArrwLFHilite", 123, 142, 154, 178, 194, 224, ROW_CLICK),
    row("Icon-ArrwLFPress", 123, 142, 154, 178, 194, 224, 0),
    row("Icon-ArrwRTHilite", 192, 142, 240, 178, 308, 224, ROW_CLICK),
    row("Icon-ArrwRTPress", 192, 142, 240, 178, 308, 224, 0),
    row("checkbox", 96, 240, 120, 300, 158, 388, 0),
    row("checkbox-hilite", 96, 240, 120, 300, 158, 388, SELF_CLICK),
    row("checkbox", 185, 240, 231, 300, 301, 388, 0),
    row("checkbox-hilite", 185, 240, 231, 300, 301, 388, SELF_CLICK),
    row("checkbox", 260, 240, 325, 300, 421, 388, 0),
    row("checkbox-hilite", 260, 240, 325, 300, 421, 388, SELF_CLICK),
    row("Icon-ArrwLFHilite", 58, 440, 73, 550, 89, 702, ROW_CLICK),
    row("Icon-ArrwLFPress", 58, 440, 73, 550, 89, 702, 0),
    row("Icon-ArrwRTHilite", 127, 440, 159, 550, 203, 702, ROW_CLICK),
    row("Icon-ArrwRTPress", 127, 440, 159, 550, 203, 702, 0),
    row("Icon-ArrwLFHilite", 174, 440, 218, 550, 275, 702, ROW_CLICK),
    row("Icon-ArrwLFPress", 174, 440, 218, 550, 275, 702, 0),
    row("Icon-ArrwRTHilite", 243, 440, 304, 550, 389, 702, ROW_CLICK),
    row("Icon-ArrwRTPress", 243, 440, 304, 550, 389, 702, 0),
    row("CreateCancelHiLite", 297, 413, 371, 516, 491, 671, ROW_CLICK),
    row("CreateCancelPress", 297, 413, 371, 516, 491, 671, 0),
    row("CreateBeginHiLite", 475, 413, 594, 516, 814, 671, ROW_CLICK),
    row("CreateBeginPress", 475, 413, 594, 516, 814, 671, 0),
};
ScreenButton B[ROWS];
// The name and password fields by resolution row: x, y, width, height.
constexpr int FIELDS[2][3][4] = {{{49, 63, 240, 15}, {61, 79, 300, 19}, {78, 101, 384, 24}},
                                 {{68, 333, 198, 15}, {85, 416, 248, 19}, {109, 533, 317, 24}}};

struct Screen {
  CreateGameSettings s;
  // The field that receives typing: 0 none, 1 the name, 2 the password.
  int field = 0;
  // Time from which the cursor's blinking is counted; setting it to now makes the cursor visible
  // at once.
  uint32_t blink_from = 0;
  int held = -1;  // the row pressed, -1 none
  RowPress press;
} g;

int res() { return ui_resolution(); }
// Half a second on, half a second off: 700 ms after blink_from gives 1 and hides the cursor, 1200
// ms gives 2 and shows it.
bool cursor_shown() { return ((timer_get(1000) - g.blink_from) / 500) % 2 == 0; }
// Call only with 1 or 2; any value but 1 yields the password.
std::string& field_text(int f) { return f == 1 ? g.s.name : g.s.password; }
int field_max(int f) { return f == 1 ? CREATE_NAME_MAX : CREATE_PASSWORD_MAX; }
bool field_hit(int f, int x, int y) {
  const int* r = FIELDS[f - 1][res()];
  return point_in_rect(x, y, r[0], r[1], r[2], r[3]);
}

// Begin is hidden while the name is empty. Rows 7-8 belong to difficulty 1 and rows 9-10 to
// difficulty 2, each hidden until unlocked.
bool row_hidden(int i) {
  if (i == 21 || i == 22) return g.s.name.empty();
  if (i >= 7 && i <= 10) return !create_difficulty_shown(i <= 8 ? 1 : 2);
  return false;
}

void begin() {
  const LobbyServices& sv = lobby_services();
  // The game set-up takes the second range setting before the first.
  if (!sv.create || !sv.create(g.s.name.c_str(), g.s.password.c_str(), g.s.max_players, g.s.difficulty,
                               g.s.second_range, g.s.first_range)) {
    static const char* const ok[1] = {"Ok"};
    MessagePopup("Error", "The game could not be created.", -1, -1, 1, ok, nullptr, 0);
    return;
  }
  game_state_request(GS_LOBBY_LEVEL_SELECT);
}

// The value stops at the limits instead of wrapping: 4 players plus 1 stays 4. The sound plays
// even when nothing changes.
void step(int* v, int by, int lo, int hi) {
  *v = std::clamp(*v + by, lo, hi);
  front_play_sound(37);
}

void act(int action) {
  switch (action) {
    case 2: step(&g.s.max_players, -1, 1, 4); break;
    case 4: step(&g.s.max_players, 1, 1, 4); break;
    case 6: case 8: case 10:
      // Actions 6, 8 and 10 become difficulties 0, 1 and 2.
      g.s.difficulty = (action - 6) / 2;
      front_play_sound(35);
      break;
    case 12: step(&g.s.first_range, -1, 0, 9); break;
    case 14: step(&g.s.first_range, 1, 0, 9); break;
    case 16: step(&g.s.second_range, -1, 0, 9); break;
    case 18: step(&g.s.second_range, 1, 0, 9); break;
    case 20: front_play_sound(36); game_state_request(GS_LOBBY_GAME_LIST); break;
    case 22: front_play_sound(35); begin(); break;
    default: break;
  }
}

void field_key(int key) {
  std::string& t = field_text(g.field);
  // Escape empties the field and leaves it, whereas Enter leaves it with the text kept.
  if (key == KEY_ESC) {
    t.clear();
    g.field = 0;
  } else if (key == KEY_ENTER) {
    g.field = 0;
  } else if (key == KEY_BACKSP) {
    if (!t.empty()) t.pop_back();
  } else if (const char c = lobby_key_char(key)) {
    // At full length further characters are dropped. Keys for which lobby_key_char gives 0 never
    // get here.
    if (static_cast<int>(t.size()) < field_max(g.field)) t += c;
  }
}

// While a popup is open the key is passed on untouched; otherwise the screen swallows every key by
// returning 0.
int create_input(int key) {
  screen_buttons_clear_highlight(B, ROWS);
  if (popup_is_open()) return key;
  const ScreenMouse& m = Screen_mouse;
  // A held row captures the input: until release no other row lights up, no field changes and
  // typed keys are lost.
  if (g.held >= 0) {
    // A row fires when the button comes up over it.
    const bool over = screen_button_hit(B[g.held], m.x, m.y) && !row_hidden(g.held);
    if (over) B[g.held].flags |= SB_HIGHLIGHT;
    if (!m.left_down) {
      const int r = g.held;
      // Released before acting, so that the action starts with no row held.
      g.held = -1;
      // Letting go over row 1 runs action 2, one player fewer; over row 6, a SELF_CLICK row, it
      // runs action 6.
      if (over) act((Rows[r].kind & SELF_CLICK) ? r : r + 1);
    }
    return 0;
  }
  for (int i = 1; i < ROWS; i++) {
    if (!(Rows[i].kind & (ROW_CLICK | SELF_CLICK)) || row_hidden(i) || !screen_button_hit(B[i], m.x, m.y)) continue;
    B[i].flags |= SB_HIGHLIGHT;
    if (m.left_pressed) {
      g.held = i;
      // Returning here keeps the active field, so pressing a button does not end typing.
      return 0;
    }
    break;
  }
  if (m.left_pressed) {
    // A press on neither field leaves this at 0, which ends typing.
    int hit = 0;
    for (int f = 1; f <= 2; f++)
      if (field_hit(f, m.x, m.y)) hit = f;
    if (hit && hit != g.field) g.blink_from = timer_get(1000);
    g.field = hit;
  }
  if (!key) return 0;
  // An active field takes all keys, so the first Escape only clears and leaves it; a second one
  // cancels the screen.
  if (g.field) {
    field_key(key);
    g.blink_from = timer_get(1000);
    return 0;
  }
  if (key == KEY_ESC) act(20);
  return 0;
}

// Centres the number in the gap between two arrows: with the left one ending at 150 and the right
// one starting at 192, the middle is x = 171. Both arrows come from the built buttons, so the
// result follows the resolution.
void number(int v, int left_row, int right_row) {
  char s[8];
  std::snprintf(s, sizeof s, "%d", v);
  int w = 0, h = 0;
  gr_get_string_size(&w, &h, s);
  const int left_end = B[left_row].x + B[left_row].w;
  const int cx = (left_end + B[right_row].x) / 2;
  const int cy = B[left_row].y + B[left_row].h / 2;
  gr_set_color_rec(Ui_text_color);
  gr_string(cx - w / 2, cy - h / 2, s);
}

void create_render() {
  const int r = res();
  gr_set_color_rec(Ui_white);
  ui_draw_bitmap_scaled(B[0].bitmap, 0, 0);
  for (int i = 1; i < ROWS; i++) {
    if (row_hidden(i)) continue;
    // Rows 5, 7 and 9 are the plain checkboxes, drawn only for the chosen difficulty: 9 gives (9 -
    // 5) / 2 = 2.
    const bool mark = (i == 5 || i == 7 || i == 9) && g.s.difficulty == (i - 5) / 2;
    // The arrows and Begin stand lit whenever they can act: the backdrop
    // has no idle pictures of them.
    const bool always = i == 21 || ((Rows[i].kind & ROW_CLICK) && i < 19);
    if (!mark && !always && !(B[i].flags & SB_HIGHLIGHT)) continue;
    // A held button shows its press picture.
    const bool pressed = g.held == i && (Rows[i].kind & ROW_CLICK) && (B[i].flags & SB_HIGHLIGHT);
    gr_set_color_rec(Ui_white);
    ui_draw_bitmap_scaled(B[pressed ? i + 1 : i].bitmap, B[i].x, B[i].y);
  }
  for (int f = 1; f <= 2; f++) {
    const int* box = FIELDS[f - 1][r];
    // A copy, so the cursor bar never becomes part of the stored name or password.
    std::string shown = field_text(f);
    if (g.field == f && cursor_shown()) shown += "|";
    int cx, cy, cw, ch;
    gr_get_clip(&cx, &cy, &cw, &ch);
    // Text is drawn at 0, 0 relative to this clip, which also cuts off whatever is too long for
    // the box. The earlier clip is restored afterwards, or the numbers below would be drawn inside
    // the last box.
    gr_set_clip(box[0], box[1], box[2], box[3]);
    gr_set_color_rec(Ui_white);
    gr_string(0, 0, shown.c_str());
    gr_set_clip(cx, cy, cw, ch);
  }
  number(g.s.max_players, 1, 3);
  number(g.s.first_range, 11, 13);
  number(g.s.second_range, 15, 17);
}

void create_open(void*, bool) {
  // Nothing is kept from an earlier visit; password, difficulty and ranges return to their
  // defaults.
  g.s = CreateGameSettings{};
  g.s.name = create_default_name(lobby_character().name);
  g.field = 0;
  g.held = -1;
}
}  // namespace

std::string create_default_name(const char* player) {
  // A null player gives just "'s Game".
  std::string name = player ? player : "";
  const std::string tail = "'s Game";
  if (name.size() + tail.size() > CREATE_NAME_MAX) name.resize(CREATE_NAME_MAX - tail.size());
  return name + tail;
}

const CreateGameSettings& create_settings() { return g.s; }
int create_active_field() { return g.field; }
bool create_begin_shown() { return !row_hidden(21); }
bool create_difficulty_shown(int difficulty) {
  if (difficulty == 0) return true;
  // Difficulty 1 tests bit 25 of the unlocks and difficulty 2 bit 26.
  return (lobby_character().unlocks & (1u << (24 + difficulty))) != 0;
}

void create_game_screen_register() {
  ScreenOps o;
  o.load = [] { screen_buttons_build(Rows, ROWS, B); };
  o.open = create_open;
  o.input = create_input;
  o.render = create_render;
  screen_register(SCREEN_CREATE_GAME, o);
}
