/*
 * Runs the screen where the player saves, loads and deletes games, all on one static state `g` and
 * the button array B. save_open resets that state and ends in set_mode, which rebuilds the list.
 * From then on save_input advances a small state machine each frame, feeding button presses to act
 * and list clicks to select_row, while save_render draws whatever `g` holds. Overwriting and
 * deleting are finished later by popup callbacks, which find their file in g.pending_file. The
 * load hook must have run before the screen is used, as it builds the buttons and the two picture
 * bitmaps.
 */
#include "Orrimund/screens/save_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "Engine/gameflags.h"
#include "Engine/rendering/scene.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/screens/front_seams.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/row_buttons.h"
#include "Orrimund/screens/screen_ui.h"
#include "levelscripts/quest_lookup.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_world.h"
#include "quarn/bmpman/bmpman.h"
#include "quarn/gr/gr_font.h"
#include "quarn/os/key.h"
#include "quarn/os/timer.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"

namespace {
constexpr auto row = screen_row;
}  // namespace

// The order of the rows matters: act, row_enabled and set_mode address them by index, and each row
// that reacts to the mouse must be followed directly by its "Press" picture.
const ScreenResource Save_screen_rows[SAVE_SCREEN_ROWS] = {
    row("SaveLoad-Bkgrnd", 0, 0, 0, 0, 0, 0, 0),
    row("SaveLoad-SG", 48, 10, 60, 13, 113, 18, 0),
    row("SaveLoad-LG", 48, 10, 60, 13, 113, 18, 0),
    row("SaveLoad-SF", 29, 55, 36, 69, 61, 91, 0),
    row("SaveLoad-LF", 29, 55, 36, 69, 61, 91, 0),
    row("Icon-ArrwLFHilite", 21, 23, 26, 29, 31, 34, ROW_CLICK),
    row("Icon-ArrwLFPress", 21, 23, 26, 29, 31, 34, 0),
    row("Icon-ArrwRTHilite", 316, 23, 395, 29, 504, 35, ROW_CLICK),
    row("Icon-ArrwRTPress", 316, 23, 395, 29, 504, 35, 0),
    row("Icon-ArrwUPHilite", 342, 108, 428, 115, 546, 170, ROW_REPEAT),
    row("Icon-ArrwUPPress", 342, 108, 428, 115, 546, 170, 0),
    row("Icon-ArrwDNHilite", 342, 215, 428, 264, 547, 337, ROW_REPEAT),
    row("Icon-ArrwDNPress", 342, 215, 428, 264, 547, 337, 0),
    row("SaveLoad-Save", 389, 229, 486, 286, 623, 366, 0),
    row("SaveLoad-Load", 389, 229, 486, 286, 623, 366, 0),
    row("SaveLoad-SL-HiLite", 389, 229, 486, 286, 623, 366, ROW_CLICK),
    row("SaveLoad-SL-Press", 389, 229, 486, 286, 623, 366, 0),
    row("CharCreateCancelHiLite", 485, 229, 606, 286, 777, 366, ROW_CLICK),
    row("CharCreateCancelPress", 485, 229, 606, 286, 777, 366, 0),
    row("CharCreateCancelHiLite", 52, 420, 65, 525, 83, 672, ROW_CLICK),
    row("CharCreateCancelPress", 52, 420, 65, 525, 83, 672, 0),
    row("Icon-GrnClseHilite", 599, 18, 749, 23, 959, 32, ROW_CLICK),
    row("Icon-GrnClsePress", 599, 18, 749, 23, 959, 32, 0),
};

namespace {
ScreenButton B[SAVE_SCREEN_ROWS];
// These tables are indexed by ui_resolution(), so the three values in each belong to the three
// screen sizes.
constexpr int VISIBLE[3] = {9, 11, 11};
constexpr int LIST_X[3] = {27, 34, 43}, LIST_Y[3] = {103, 132, 165}, LIST_W[3] = {300, 375, 480};
constexpr int TRACK_X[3] = {344, 431, 552}, TRACK_Y[3] = {140, 175, 224}, TRACK_LEN[3] = {62, 78, 99};
constexpr int DESC_X[3] = {201, 251, 322}, DESC_Y[3] = {312, 390, 499}, DESC_W[3] = {400, 500, 640};
constexpr int DESC_LINES = 9;
constexpr int TIME_X[3] = {100, 125, 160}, TIME_Y[3] = {302, 378, 483}, DATE_Y[3] = {371, 464, 594};
constexpr int THUMB_X[3] = {385, 481, 616}, THUMB_Y[3] = {64, 80, 102}, THUMB_W[3] = {201, 251, 322},
              THUMB_H[3] = {151, 189, 242};
constexpr int DOUBLE_CLICK_MS = 400;
constexpr int N_THUMB = SAVE_THUMB_W * SAVE_THUMB_H;

// A mouse press moves IDLE to one of the other three states, which then owns the mouse until the
// button is released.
enum { IDLE, BUTTON_HELD, ROW_PRESSED, THUMB_DRAG };

// `selected`, `pressed` and `hovered_row` count from the first visible row, not from the start of
// the list; add `top` to reach an entry.
struct SaveScreen {
  bool save_mode = false;
  uint32_t opened = 0;  // bit 0 paused the game, bit 1 from the main menu
  SaveListEntry list[SAVE_LIST_MAX];
  int count = 0;
  int top = 0;
  int selected = -1;  // visible row
  int pressed = -1;
  int hovered_row = -1;
  int state = IDLE;
  RowPress press;
  // How far below the thumb's top edge the mouse took hold of it.
  int grab = 0;
  bool editing = false;
  bool placeholder = false;  // the edit buffer holds the new save's stand-in text
  char edit[256] = {};
  RealTimestamp blink;
  bool blink_on = false;
  bool mode_arrows = true;
  // The address of the list slot last clicked, used only for comparison. Because it names the
  // entry and not the visible row, scrolling between two clicks does not make a double click.
  const void* last_click = nullptr;
  RealTimestamp last_click_time;
  // The popup callback is a plain function pointer and cannot capture anything, so the file it is
  // to act on waits here.
  char pending_file[SAVE_FILE_NAME_SIZE] = {};
} g;

// The picture captured on open and the selected save's own.
uint16_t Captured[N_THUMB];
uint16_t Shown[N_THUMB];
int Captured_bitmap = -1, Shown_bitmap = -1;

int res() { return ui_resolution(); }
int visible() { return VISIBLE[res()]; }
// The result depends on `top`, so code that scrolls also clears `selected`; otherwise the choice
// would slide to another entry.
int selected_entry() { return g.selected < 0 ? -1 : g.top + g.selected; }
// Null when nothing is chosen. The pointer leads into g.list, whose contents rebuild overwrites.
const SaveListEntry* selected_save() {
  const int e = selected_entry();
  return e >= 0 && e < g.count ? &g.list[e] : nullptr;
}

void select_row(int v) {
  const int before = selected_entry();
  g.selected = v;
  const SaveListEntry* s = selected_save();
  if (!s) {
    g.selected = -1;
    return;
  }
  // The entry already chosen keeps the description typed for it: a double
  // click on it saves with that text, never with the one on disk.
  if (selected_entry() == before) return;
  std::snprintf(g.edit, sizeof g.edit, "%s", s->description);
  g.placeholder = save_list_is_new_entry(*s);
  if (!save_list_is_new_entry(*s)) {
    // An unreadable picture leaves Shown all zero, so the previous save's picture does not linger.
    save_read_thumbnail(s->file_name, Shown);
    if (Shown_bitmap >= 0) gr_texture_mark_dirty(Shown_bitmap);
  }
}

void rebuild() {
  g.count = save_list_build(g.save_mode, std::time(nullptr), g.list);
  g.top = std::clamp(g.top, 0, scroll_max_top(g.count, visible()));
}

// Also serves to refresh the list in the current mode, as after a delete. A request for save mode
// from the main menu returns before anything changes.
void set_mode(bool save) {
  if (save && (g.opened & 2)) return;
  g.save_mode = save;
  g.top = 0;
  g.pressed = -1;
  g.selected = -1;
  g.editing = false;
  // Rows 1, 3 and 13 are the save pictures and 2, 4 and 14 their load counterparts, so just one
  // set is drawn.
  for (int r : {1, 3, 13}) {
    if (save) B[r].flags |= SB_DRAWN;
    else B[r].flags &= ~SB_DRAWN;
  }
  for (int r : {2, 4, 14}) {
    if (!save) B[r].flags |= SB_DRAWN;
    else B[r].flags &= ~SB_DRAWN;
  }
  rebuild();
  // `selected` was set to -1 above, so select_row sees a change and fetches the text and picture
  // even if the first row was chosen before. Save mode starts with nothing chosen.
  if (!save && g.count > 0) select_row(0);
}

void close_screen() { set_screen((g.opened & 2) ? SCREEN_MAIN_MENU : SCREEN_HUD, nullptr); }

// Writes the text in g.edit as the description. On failure the screen stays open with the
// selection and text intact.
void write_save(const char* file) {
  if (!front().save_write(file, g.edit)) {
    // The old file, if any, is still whole: the writer replaces it only once
    // the new one is complete.
    static const char* const ok[] = {"Ok"};
    MessagePopup("Error", "Unable to save game", -1, -1, 1, ok, nullptr, 0);
    return;
  }
  hud_message("Game Saved");
  // Closing must follow the write: the capture hook hands out the picture taken on opening only
  // while this screen is current.
  close_screen();
}

void do_save() {
  const SaveListEntry* s = selected_save();
  if (!s || !save_list_may_save(front().save_allowed())) return;
  // A new save gets a name not yet in the folder, so there is nothing to ask about overwriting.
  if (save_list_is_new_entry(*s)) {
    char name[SAVE_FILE_NAME_SIZE];
    if (save_new_file_name(name, sizeof name)) write_save(name);
    return;
  }
  std::snprintf(g.pending_file, sizeof g.pending_file, "%s", s->file_name);
  static const char* const yes_no[] = {"Yes", "No"};
  // Button 0 is "Yes". g.edit still holds the same text when the answer comes, because save_input
  // does nothing while a popup is open.
  MessagePopup("Warning", "Overwrite existing savegame?", -1, -1, 2, yes_no, [](int b) {
    if (b == 0) write_save(g.pending_file);
    return 0;
  }, 0);
}

void do_load() {
  const SaveListEntry* s = selected_save();
  if (!s || save_list_is_new_entry(*s)) return;
  if (s->unloadable[0]) {
    // Kept on disk and in the list: the player learns why, and may still
    // load it in the build that wrote it.
    static const char* const ok[] = {"Ok"};
    char text[POPUP_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, "This save cannot be loaded: %s.", s->unloadable);
    MessagePopup("Cannot load", text, -1, -1, 1, ok, nullptr, 0);
    return;
  }
  // A copy keeps the name independent of g.list while the load runs.
  char file[SAVE_FILE_NAME_SIZE];
  std::snprintf(file, sizeof file, "%s", s->file_name);
  // The load starts a level: this screen's pause ends with it.
  if (g.opened & 1) leave_ui_mode();
  // With the bit cleared, save_close does not leave UI mode a second time.
  g.opened &= ~1u;
  if (!front().save_load(file)) {
    static const char* const ok[] = {"Ok"};
    MessagePopup("Error", "Unable to load game", -1, -1, 1, ok, nullptr, 0);
  }
}

void do_action() {
  if (g.save_mode) do_save();
  else do_load();
}

// The new-save entry has no file behind it and is ignored. Nothing is deleted until the popup's
// "Yes" arrives.
void ask_delete() {
  const SaveListEntry* s = selected_save();
  if (!s || save_list_is_new_entry(*s)) return;
  std::snprintf(g.pending_file, sizeof g.pending_file, "%s", s->file_name);
  static const char* const yes_no[] = {"Yes", "No"};
  MessagePopup("Confirm delete", "Are you sure?", -1, -1, 2, yes_no, [](int b) {
    if (b != 0) return 0;
    if (!vfile_delete_loose(g.pending_file, Savegame_path_type)) {
      static const char* const ok[] = {"Ok"};
      MessagePopup("Error", "Unable to delete", -1, -1, 1, ok, nullptr, 0);
      return 0;
    }
    // Rebuilding in the same mode drops the deleted entry and resets top and selection, so no
    // index points at the old list.
    set_mode(g.save_mode);
    return 0;
  }, 0);
}

// Actions are row index + 1, the number of the "Press" row: row 15 (save or load) arrives as 16,
// row 19 (delete) as 20. The -1 for no action falls through to the default.
void act(int action) {
  switch (action) {
    case 6: case 8:
      if (g.mode_arrows) {
        set_mode(!g.save_mode);
        front_play_sound(40);
      }
      break;
    case 10:
      // The selection is dropped only when the list really moves; at either end the sound still
      // plays but the choice stays.
      if (g.top > 0) g.top--, g.selected = -1;
      front_play_sound(37);
      break;
    case 12:
      if (g.top < scroll_max_top(g.count, visible())) g.top++, g.selected = -1;
      front_play_sound(37);
      break;
    case 16: front_play_sound(35); do_action(); break;
    case 18: case 22: front_play_sound(36); close_screen(); break;
    case 20: front_play_sound(35); ask_delete(); break;
    default: break;
  }
}

// A disabled row is skipped by idle_input, so it neither lights up nor takes a press: the mode
// arrows, the scroll arrows when everything fits, and the action and delete buttons without a
// suitable entry.
bool row_enabled(int r) {
  const SaveListEntry* s = selected_save();
  if ((r == 5 || r == 7) && !g.mode_arrows) return false;
  if ((r == 9 || r == 11) && g.count <= visible()) return false;
  if (r == 15 && !s) return false;
  if (r == 19 && (!s || save_list_is_new_entry(*s))) return false;
  return true;
}

bool printable(int key) {
  const int c = key_to_ascii(key);
  return c >= 32 && c < 127;
}

bool in_description(int x, int y) {
  const int r = res();
  const int fh = gr_font_select(-1);
  return point_in_rect(x, y, DESC_X[r], DESC_Y[r], DESC_W[r], fh * DESC_LINES);
}

// Applies one key to g.edit; key 0 means none and changes nothing. Enter ends typing and keeps the
// text, Escape ends it and empties the text.
void edit_key(int key) {
  // The new save's "No description" only stands in for the player's text:
  // what he types replaces it rather than running on from it.
  if (g.placeholder && key && (key == KEY_BACKSP || printable(key))) {
    g.edit[0] = 0;
    g.placeholder = false;
  }
  const size_t n = std::strlen(g.edit);
  bool changed = true;
  if (key == KEY_BACKSP) {
    if (n > 0) g.edit[n - 1] = 0;
  } else if (key == KEY_ENTER) {
    g.editing = false;
  } else if (key == KEY_ESC) {
    g.edit[0] = 0;
    g.editing = false;
  } else {
    const int c = key ? key_to_ascii(key) : 0;
    // The last byte is kept for the terminator: at n = 254 the character fills index 254 and the
    // zero index 255, and further characters are ignored.
    if (c >= 32 && c < 127 && n < sizeof g.edit - 1) {
      g.edit[n] = static_cast<char>(c);
      g.edit[n + 1] = 0;
    } else {
      changed = false;
    }
  }
  // Restarting the blink keeps the cursor visible while the player types.
  if (changed) {
    g.blink_on = true;
    g.blink.set(500);
  }
}

// Buttons are tried first, then the thumb, then the list. Whichever takes the press moves the
// state away from IDLE, and that keeps the later ones from taking it as well.
void idle_input(int key) {
  const ScreenMouse& m = Screen_mouse;
  for (int r = 1; r < SAVE_SCREEN_ROWS; r++) {
    if (!(Save_screen_rows[r].kind & (ROW_CLICK | ROW_REPEAT)) || !row_enabled(r)) continue;
    if (!screen_button_hit(B[r], m.x, m.y)) continue;
    B[r].flags |= SB_HIGHLIGHT;
    if (m.left_pressed) {
      g.state = BUTTON_HELD;
      // A repeating row scrolls at once here; a click row gives -1 and acts in save_input on
      // release.
      act(row_press_begin(g.press, Save_screen_rows, r));
    }
    break;
  }
  const int rs = res();
  const int grab = g.state == IDLE && m.left_pressed
                       ? scroll_thumb_grab(g.top, g.count, visible(), TRACK_Y[rs], TRACK_LEN[rs], TRACK_X[rs], m.x, m.y)
                       : -1;
  if (grab >= 0) {
    g.state = THUMB_DRAG;
    g.grab = grab;
  }
  g.hovered_row = -1;
  // The last page may be short: 20 entries with top 15 leave 5 rows, whatever the screen could
  // hold.
  const int shown = std::min(visible(), g.count - g.top);
  for (int v = 0; v < shown && g.state == IDLE; v++) {
    int x, y, w, h;
    save_screen_row_rect(v, &x, &y, &w, &h);
    if (!point_in_rect(m.x, m.y, x, y, w, h)) continue;
    g.hovered_row = v;
    if (m.left_pressed) {
      const void* what = &g.list[g.top + v];
      // A double click is a second press on the same entry within 400 ms. Forgetting the entry
      // afterwards makes a third click count as a first one.
      const bool dbl = g.last_click == what && g.last_click_time.is_valid() && !g.last_click_time.elapsed();
      g.last_click = dbl ? nullptr : what;
      g.last_click_time.set(DOUBLE_CLICK_MS);
      g.state = ROW_PRESSED;
      g.pressed = v;
      if (dbl) {
        // The action works on the selection, so the row under the mouse must be chosen before
        // do_action runs.
        select_row(v);
        front_play_sound(35);
        do_action();
        return;
      }
    }
    break;
  }
  // A player naming his save types without clicking into the box first.
  const bool typed = key && key != KEY_ESC && printable(key);
  // Requiring IDLE keeps a press already taken by a button, the thumb or a row from opening the
  // text box.
  if (g.state == IDLE && g.save_mode && selected_save() &&
      ((m.left_pressed && in_description(m.x, m.y)) || (typed && !g.editing))) {
    g.editing = true;
    g.blink_on = true;
    g.blink.set(500);
  }
  if (g.editing) {
    // The key that opened the box is passed on as well, so the first letter typed is not lost.
    // Returning here means Escape ends the typing without also closing the screen, and the wheel
    // does not scroll meanwhile.
    edit_key(key);
    return;
  }
  if (key == KEY_ESC) {
    front_play_sound(36);
    close_screen();
    return;
  }
  // The wheel moves by a whole page, held within the list: with 20 entries and 9 visible, top goes
  // 0, 9, 11.
  if (m.wheel > 0) g.top = std::max(0, g.top - visible()), g.selected = -1;
  else if (m.wheel < 0) g.top = std::min(scroll_max_top(g.count, visible()), g.top + visible()), g.selected = -1;
}

// Highlights are cleared first and set again only for the row hit in this frame. With a popup open
// the key is handed back unused and the state machine stands still; otherwise 0 is returned.
int save_input(int key) {
  screen_buttons_clear_highlight(B, SAVE_SCREEN_ROWS);
  if (popup_is_open()) return key;
  if (g.editing && g.blink.is_valid() && g.blink.elapsed()) {
    g.blink_on = !g.blink_on;
    g.blink.set(500);
  }
  switch (g.state) {
    case IDLE: idle_input(key); break;
    case BUTTON_HELD: {
      bool done = false;
      const int action = row_press_frame(g.press, B, &done);
      // The state goes back to IDLE before the action runs, since the action may open a popup or
      // close the screen.
      if (done) g.state = IDLE;
      act(action);
      break;
    }
    // A row is chosen on release, and only if the mouse is still over the row that was pressed.
    case ROW_PRESSED:
      if (Screen_mouse.left_down) break;
      if (g.pressed >= 0) {
        int x, y, w, h;
        save_screen_row_rect(g.pressed, &x, &y, &w, &h);
        if (point_in_rect(Screen_mouse.x, Screen_mouse.y, x, y, w, h)) select_row(g.pressed);
      }
      g.pressed = -1;
      g.state = IDLE;
      break;
    case THUMB_DRAG: {
      const int rs = res();
      // Subtracting the grab offset keeps the thumb from jumping to the mouse. With 20 entries, 9
      // visible, a 62-pixel track at 140 and grab 6, a mouse at 178 puts the thumb at 172 and top
      // at 10. Only y counts, so the mouse may stray sideways.
      g.top = scroll_top_from_thumb(Screen_mouse.y - g.grab, g.count, visible(), TRACK_Y[rs], TRACK_LEN[rs]);
      g.selected = -1;
      if (!Screen_mouse.left_down) g.state = IDLE;
      break;
    }
    default: g.state = IDLE; break;
  }
  return 0;
}

void centred(int cx, int y, const char* text) {
  int w = 0, h = 0;
  gr_get_string_size(&w, &h, text);
  gr_string(cx - w / 2, y, text);
}

void save_render() {
  const int rs = res();
  for (int r = 0; r < SAVE_SCREEN_ROWS; r++) {
    const ScreenButton& b = B[r];
    // Rows are drawn in table order, so the background at row 0 must stay first. A hover picture
    // appears only while its highlight is set.
    if (!(b.flags & (SB_DRAWN | SB_HIGHLIGHT))) continue;
    gr_set_color_rec(Ui_white);
    ui_draw_bitmap_scaled(b.bitmap, b.x, b.y);
  }
  // The "Press" picture covers the hover one and goes away while the held mouse is off the button.
  if (g.state == BUTTON_HELD && g.press.held >= 0 && (B[g.press.held].flags & SB_HIGHLIGHT)) {
    const ScreenButton& p = B[g.press.held + 1];
    ui_draw_bitmap_scaled(p.bitmap, p.x, p.y);
  }
  const int shown = std::min(visible(), g.count - g.top);
  for (int v = 0; v < shown; v++) {
    const SaveListEntry& e = g.list[g.top + v];
    int x, y, w, h;
    save_screen_row_rect(v, &x, &y, &w, &h);
    const bool lit = v == g.selected || v == g.hovered_row;
    // Being selected or hovered wins over the disabled colour of a save that cannot be loaded.
    gr_set_color_rec(e.unloadable[0] && !lit ? Ui_disabled_color : lit ? Ui_hover_color : Ui_text_color);
    if (save_list_is_new_entry(e)) {
      gr_string(x + 2, y, "<New Savegame>");
      continue;
    }
    char name[64];
    level_display_name(name, sizeof name, e.level);
    char played[16];
    save_format_play_time(e.play_time, played, sizeof played);
    // A save this build cannot load says so where its play time stands.
    if (e.unloadable[0]) std::snprintf(played, sizeof played, "old save");
    int tw = 0, th = 0;
    gr_get_string_size(&tw, &th, played);
    // The level name gives way to the play time.
    int cut = static_cast<int>(std::strlen(name));
    int nw = 0;
    // Characters come off the end until the name leaves 10 pixels beside the play time: in a
    // 300-pixel row with a 40-pixel time the name may take 250.
    for (gr_get_string_size(&nw, &th, name, cut); cut > 0 && nw > w - tw - 10; gr_get_string_size(&nw, &th, name, cut))
      cut--;
    name[cut] = 0;
    gr_string(x + 2, y, name);
    gr_string(x + w - tw - 2, y, played);
  }
  int ty = 0, th = 0;
  if (scroll_thumb(g.top, g.count, visible(), TRACK_Y[rs], TRACK_LEN[rs], &ty, &th))
    scroll_thumb_draw(scroll_thumb_bitmap(), TRACK_X[rs], ty, th);
  const SaveListEntry* s = selected_save();
  // The date, description and picture below all belong to the chosen entry.
  if (!s) return;
  char text[64];
  gr_set_color_rec(Ui_text_color);
  save_format_time(s->file_time, text, sizeof text);
  centred(TIME_X[rs], TIME_Y[rs], text);
  save_format_date(s->file_time, text, sizeof text);
  centred(TIME_X[rs], DATE_Y[rs], text);
  // Working on a copy keeps the cursor bar out of g.edit and thus out of the saved description.
  std::string desc = g.edit;
  if (g.editing && g.blink_on) desc += "|";
  if (!g.save_mode && s->unloadable[0]) desc = std::string("Cannot be loaded: ") + s->unloadable + ".";
  char wrapped[600];
  const int fh = gr_font_select(-1);
  text_wrap(wrapped, sizeof wrapped, desc.c_str(), DESC_W[rs]);
  int lines = 0;
  // The line break ending the ninth line becomes the end of the text, so no more than DESC_LINES
  // lines are drawn.
  for (char* p = wrapped; *p; p++)
    if (*p == '\n' && ++lines >= DESC_LINES) *p = 0;
  gr_string(DESC_X[rs], DESC_Y[rs] + fh, wrapped);
  // The new-save entry shows the view captured on opening, which is the picture it would be saved
  // with.
  const int bitmap = save_list_is_new_entry(*s) ? Captured_bitmap : Shown_bitmap;
  if (bitmap >= 0) {
    gr_set_color_rec(Ui_white);
    gr_set_bitmap(bitmap);
    gr_bitmap_scaled(bitmap, THUMB_X[rs], THUMB_Y[rs], THUMB_W[rs], THUMB_H[rs], 0, 0, SAVE_THUMB_W, SAVE_THUMB_H,
                     Gr_preset[1]);
  }
}

void save_open(void* argument, bool not_from_main_menu) {
  // `argument` must point to a byte, nonzero for save mode; it is read without a null check.
  const bool save = *static_cast<uint8_t*>(argument) != 0;
  g.opened = 0;
  if (!not_from_main_menu) {
    g.opened |= 2;
  } else {
    // The capture is made only when a game lies behind the screen, before UI mode is entered.
    save_capture_thumbnail(Captured);
    if (Captured_bitmap >= 0) gr_texture_mark_dirty(Captured_bitmap);
    if (!in_ui_mode()) {
      enter_ui_mode(0, 0);
      // Set only if this screen entered UI mode itself, so closing it does not end a pause begun
      // elsewhere.
      g.opened |= 1;
    }
  }
  if (save && (g.opened & 2)) {
    // Nothing can be saved from the title: the screen shows the loads.
  }
  g.editing = false;
  g.state = IDLE;
  // A click before the screen last closed is no half of a double click.
  g.last_click = nullptr;
  g.last_click_time.invalidate();
  g.top = 0;
  g.selected = g.pressed = g.hovered_row = -1;
  // The arrows switch modes only when both are possible: not from the main menu, and not while the
  // game refuses saving.
  g.mode_arrows = !(g.opened & 2) && save_list_may_save(front().save_allowed());
  // Comes last because set_mode reads g.opened and fills the list.
  set_mode(save && !(g.opened & 2));
}

void save_close() {
  if (g.opened & 1) leave_ui_mode();
  g.opened &= ~1u;
  g.editing = false;
}
}  // namespace

// Renders the scene once more into a corner of the screen the size of the thumbnail and reads it
// back as 5-6-5 pixels. Without graphics, or with a screen format other than the two below, the
// pixels stay zero. It draws over that corner, so the caller must be able to spare it.
void save_capture_thumbnail(uint16_t* pixels) {
  std::memset(pixels, 0, N_THUMB * 2);
  if (!gr_is_initialised()) return;
  int cx, cy, cw, ch;
  gr_get_clip(&cx, &cy, &cw, &ch);
  gr_set_clip(0, 0, SAVE_THUMB_W, SAVE_THUMB_H);
  // The flag is cleared afterwards only if it was not already set, leaving an outer user's setting
  // alone.
  const bool had = game_flags_test(GF_SAVE_THUMBNAIL);
  game_flags_set(GF_SAVE_THUMBNAIL);
  gr_clear();
  scene_render();
  if (!had) game_flags_clear(GF_SAVE_THUMBNAIL);
  // Sized for three bytes a pixel, the larger of the two formats.
  static uint8_t read[N_THUMB * 3];
  const int format = gr_read_screen(0, 0, SAVE_THUMB_W, SAVE_THUMB_H, read);
  if (format == BM_FORMAT_565) {
    std::memcpy(pixels, read, N_THUMB * 2);
  } else if (format == BM_FORMAT_BGR24) {
    for (int i = 0; i < N_THUMB; i++) {
      const uint8_t* p = read + 3 * i;
      // Bytes arrive as blue, green, red. Red 255, green 128, blue 0 becomes 31 << 11 | 32 << 5,
      // or 0xFC00.
      pixels[i] = static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
    }
  }
  // Drawing after the capture relies on getting the caller's clip area back.
  gr_set_clip(cx, cy, cw, ch);
}

int save_screen_count() { return g.count; }
const SaveListEntry* save_screen_entry(int i) { return i >= 0 && i < g.count ? &g.list[i] : nullptr; }
int save_screen_selected() { return selected_entry(); }
bool save_screen_save_mode() { return g.save_mode; }

// Both the hit tests and save_render take their rows from here, so what is drawn and what is
// clickable agree. `v` is a visible row and is not checked against the list.
void save_screen_row_rect(int v, int* x, int* y, int* w, int* h) {
  const int r = ui_resolution();
  const int fh = gr_font_select(-1);
  *x = LIST_X[r], *y = LIST_Y[r] + v * fh, *w = LIST_W[r], *h = fh;
}

void save_screen_register() {
  ScreenOps o;
  o.load = [] {
    screen_buttons_build(Save_screen_rows, SAVE_SCREEN_ROWS, B);
    // The checks against -1 keep a repeated load from creating the bitmaps again.
    if (Captured_bitmap < 0) Captured_bitmap = bm_create(BM_FORMAT_565, SAVE_THUMB_W, SAVE_THUMB_H, Captured);
    if (Shown_bitmap < 0) Shown_bitmap = bm_create(BM_FORMAT_565, SAVE_THUMB_W, SAVE_THUMB_H, Shown);
    // A save from this screen keeps the picture taken when it opened, before
    // the screen covered the view; other saves take a fresh one.
    Script_world.capture_thumbnail = [](uint16_t* pixels) {
      // The whole picture is copied, so `pixels` must have room for N_THUMB values.
      if (screen_get_current() == SCREEN_SAVE_LOAD) std::memcpy(pixels, Captured, sizeof Captured);
      else save_capture_thumbnail(pixels);
    };
  };
  o.open = save_open;
  o.close = save_close;
  o.input = save_input;
  o.render = save_render;
  screen_register(SCREEN_SAVE_LOAD, o);
}
