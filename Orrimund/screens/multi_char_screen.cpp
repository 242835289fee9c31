/*
 * Lets the player choose, create or delete a multiplayer character kept as a .plr file. The input
 * and render callbacks and the mpchar functions all work on the one state g: the files read, the
 * chosen index and the half-typed form. Opening the screen rereads the directory and finds the
 * last choice again by its file name in the registry; a successful select stores that name and
 * requests the lobby chat. Button presses run through a RowPress to act, which calls the same
 * mpchar functions that can be called from outside. An index into the list holds only until the
 * next read_list.
 */
#include "Orrimund/screens/multi_char_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Orrimund/gamestate.h"
#include "Orrimund/multi/multi_game.h"
#include "Orrimund/player/plr_file.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/row_buttons.h"
#include "Orrimund/screens/screen_ui.h"
#include "Orrimund/screens/screens.h"
#include "quarn/gr/gr_font.h"
#include "quarn/os/key.h"
#include "quarn/os/mouse.h"
#include "quarn/os/registry.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"

namespace {
constexpr auto row = screen_row;
constexpr int ROWS = 25;
// A bit of its own beside the ROW_ flags: a hero box acts at once on the press and does not go
// through RowPress.
constexpr int HERO_CLICK = 0x100;  // a hero's click area
// Each lit row is followed by its pressed picture, and act is written for the numbers of the
// pressed ones. The hero boxes run the other way round: hero h has its mark at row 9 + 2h and its
// click area at 10 + 2h. Changing the order means changing act, row_shown, mpchar_input and
// mpchar_render together.
const ScreenResource Rows[ROWS] = {
    row("LBY-CharCreate", 0, 0, 0, 0, 0, 0, 0),
    row("Icon-ArrwUPHilite", 263, 45, 329, 56, 421, 72, ROW_REPEAT),
    row("Icon-ArrwUPPress", 263, 45, 329, 56, 421, 72, 0),
    row("Icon-ArrwDNHilite", 263, 361, 329, 451, 421, 578, ROW_REPEAT),
    row("Icon-ArrwDNPress", 263, 361, 329, 451, 421, 578, 0),
    row("Icon-ArrwUPHilite", 590, 283, 738, 354, 942, 450, ROW_REPEAT),
    row("Icon-ArrwUPPress", 590, 283, 738, 354, 942, 450, 0),
    row("Icon-ArrwDNHilite", 590, 345, 738, 431, 942, 547, ROW_REPEAT),
    row("Icon-ArrwDNPress", 590, 345, 738, 431, 942, 547, 0),
    row("checkbox", 518, 153, 648, 191, 828, 249, 0),
    row("checkbox-hilite", 518, 153, 648, 191, 828, 249, HERO_CLICK),
    row("checkbox", 518, 174, 648, 218, 828, 283, 0),
    row("checkbox-hilite", 518, 174, 648, 218, 828, 283, HERO_CLICK),
    row("checkbox", 518, 195, 648, 244, 828, 318, 0),
    row("checkbox-hilite", 518, 195, 648, 244, 828, 318, HERO_CLICK),
    row("checkbox", 518, 216, 648, 270, 828, 351, 0),
    row("checkbox-hilite", 518, 216, 648, 270, 828, 351, HERO_CLICK),
    row("CharCreateDeleteHiLite", 32, 394, 40, 493, 48, 638, ROW_CLICK),
    row("CharCreateDeletePress", 32, 394, 40, 493, 48, 638, 0),
    row("CharCreateSelectHiLite", 204, 394, 255, 493, 322, 638, ROW_CLICK),
    row("CharCreateSelectPress", 204, 394, 255, 493, 322, 638, 0),
    row("GameListCreateHiLite", 353, 394, 441, 493, 554, 638, ROW_CLICK),
    row("GameListCreatePress", 353, 394, 441, 493, 554, 638, 0),
    row("CharCreateCancelHiLite", 511, 420, 639, 525, 820, 673, ROW_CLICK),
    row("CharCreateCancelPress", 511, 420, 639, 525, 820, 673, 0),
};
ScreenButton B[ROWS];
// Indexed by the hero number, in the same order as the check boxes.
const char* const Hero_names[4] = {"Ruvizo", "Zazuru", "Rivud", "Rivadara"};
// Places of the lists and fields at 640x480 (scaled for the others).
constexpr int LIST_X = 30, LIST_Y = 50, LIST_W = 225, LIST_ROWS = 20;
constexpr int NAME_X = 330, NAME_Y = 80, NAME_W = 250;
constexpr int HERO_LABEL_X = 540;
constexpr int DESC_X = 330, DESC_Y = 283, DESC_W = 250, DESC_ROWS = 6;

// One listed file. The file name, extension included, is what the registry and the deletion go by;
// the header's name is what the player sees.
struct Entry {
  std::string file;
  PlrHeader header;
  // Why the file cannot be played, or null. A damaged file is listed so
  // that the player sees it and may delete it, never taken into a game.
  const char* problem = nullptr;
};

// Everything the screen remembers. selected is an index into list or -1 for none, and top is the
// index shown on the first visible line.
struct State {
  std::vector<Entry> list;
  int selected = -1;
  int top = 0;
  std::string name, description;
  int hero = -1;
  int field = 0;  // 0 none, 1 name, 2 description
  int desc_top = 0;
  int held = 0;   // 1 while a button is pressed
  RowPress press;
} g;

int scaled(int v) { return ui_scaled(v); }

// Rebuilds the list from the player directory, at most MPCHAR_MAX entries in name order. It leaves
// selected and top alone, so the caller must set them right afterwards.
void read_list() {
  g.list.clear();
  vfile_create_type_dir(Player_path_type);
  VFileListEntry head;
  vfile_list_init(&head);
  vfile_list_files(&head, Player_path_type, "*.plr", VF_LIST_SORT_NAME | VF_LIST_KEEP_EXT);
  // The list is a ring closed by head, which holds no file itself: coming back to it ends the
  // walk, and an empty directory ends it at once.
  for (VFileListEntry* e = head.next; e != &head && static_cast<int>(g.list.size()) < MPCHAR_MAX; e = e->next) {
    Entry en;
    en.file = e->name;
    // The ending is checked once more, in lower case only; the length test keeps the subtraction
    // from going below zero for very short names.
    if (en.file.size() < 4 || en.file.compare(en.file.size() - 4, 4, ".plr") != 0) continue;
    // Checked whole, not by its header alone: a file cut short after its
    // header would otherwise be listed, and taken into a game, as whole.
    PlrData whole;
    const int code = plr_read(&whole, en.file.c_str());
    if (code == PLR_OK) {
      en.header = whole.header;
    } else {
      en.problem = plr_read_problem(code);
      // A damaged file may still have a readable header, which then supplies the name. Otherwise
      // whatever was half read is thrown away and the file name stands in: "hero.plr" is listed as
      // "hero".
      if (plr_read_header(&en.header, en.file.c_str()) != PLR_OK) {
        en.header = PlrHeader{};
        std::snprintf(en.header.name, sizeof en.header.name, "%s", en.file.substr(0, en.file.size() - 4).c_str());
      }
    }
    g.list.push_back(en);
  }
  vfile_list_free(&head);
}

// Moves the window no further than needed. With 20 lines, top 0 and entry 25 chosen, top becomes
// 25 - 20 + 1 = 6, so that the entry is on the last line.
void scroll_into_view() {
  if (g.selected < 0) return;
  if (g.selected < g.top) g.top = g.selected;
  if (g.selected >= g.top + LIST_ROWS) g.top = g.selected - LIST_ROWS + 1;
}

void error_popup(const char* text) {
  static const char* const ok[1] = {"Ok"};
  MessagePopup("Error", text, -1, -1, 1, ok, nullptr, 0);
}

// Carries out a button by the number of its pressed row; other numbers do nothing, so it may be
// called on frames when the held button has nothing to do.
void act(int action) {
  switch (action) {
    case 2:
      if (g.top > 0) g.top--;
      front_play_sound(37);
      break;
    case 4:
      // The last top still fills the window: 30 files stop at 10. With 20 or fewer the limit is
      // zero or less, and the list does not move.
      if (g.top < static_cast<int>(g.list.size()) - LIST_ROWS) g.top++;
      front_play_sound(37);
      break;
    case 6:
      if (g.desc_top > 0) g.desc_top--;
      front_play_sound(37);
      break;
    case 8:
      g.desc_top++;
      front_play_sound(37);
      break;
    case 18: front_play_sound(35); mpchar_delete_pressed(); break;
    case 20: front_play_sound(35); mpchar_select_pressed(); break;
    case 22: front_play_sound(35); mpchar_create(); break;
    case 24: front_play_sound(36); mpchar_cancel_pressed(); break;
    default: break;
  }
}

// Rows that cannot act yet are neither hit nor drawn: delete and select need a chosen entry,
// create needs a finished form.
bool row_shown(int r) {
  if (r == 17 || r == 19) return mpchar_select_shown();
  if (r == 21) return mpchar_create_shown();
  return true;
}

// v is a line of the window, not an index into the list. Input and drawing both take their places
// from here, so a click lands on the line that is seen.
void list_rect(int v, int* x, int* y, int* w, int* h) {
  const int fh = gr_font_select(-1);
  *x = scaled(LIST_X), *y = scaled(LIST_Y) + v * fh, *w = scaled(LIST_W), *h = fh;
}

// Takes a frame's input in order of precedence: an open popup, a button being held, a button under
// the mouse, the list and text fields, and last the key. Earlier ones shut out later ones where
// they return.
int mpchar_input(int key) {
  screen_buttons_clear_highlight(B, ROWS);
  if (popup_is_open()) return key;
  const ScreenMouse& m = Screen_mouse;
  // While a button is held the frame belongs to it: keys are swallowed and no other button lights
  // or reacts.
  if (g.held) {
    bool done = false;
    const int action = row_press_frame(g.press, B, &done);
    if (done) g.held = 0;
    act(action);
    return 0;
  }
  for (int r = 1; r < ROWS; r++) {
    if (!(Rows[r].kind & (ROW_CLICK | ROW_REPEAT | HERO_CLICK)) || !row_shown(r) || !screen_button_hit(B[r], m.x, m.y))
      continue;
    B[r].flags |= SB_HIGHLIGHT;
    // Hovering only lights the button. Leaving the loop without returning lets a key typed
    // meanwhile still reach the code below.
    if (!m.left_pressed) break;
    if (Rows[r].kind & HERO_CLICK) {
      // Turns the click row into the hero number: row 14 gives 2.
      mpchar_choose_hero((r - 10) / 2);
      front_play_sound(35);
    } else {
      g.held = 1;
      act(row_press_begin(g.press, Rows, r));
    }
    return 0;
  }
  if (m.left_pressed) {
    // A press outside the buttons first takes the focus away; the field tests below give it back
    // if one was hit.
    g.field = 0;
    for (int v = 0; v < LIST_ROWS && g.top + v < static_cast<int>(g.list.size()); v++) {
      int x, y, w, h;
      list_rect(v, &x, &y, &w, &h);
      if (!point_in_rect(m.x, m.y, x, y, w, h)) continue;
      // The entry is chosen before the double click is asked about, so that mpchar_select_pressed
      // acts on the line under the mouse.
      mpchar_select(g.top + v);
      if (mouse_double_click(0)) {
        front_play_sound(35);
        mpchar_select_pressed();
      }
    }
    const int fh = gr_font_select(-1);
    if (point_in_rect(m.x, m.y, scaled(NAME_X), scaled(NAME_Y), scaled(NAME_W), fh + 4)) g.field = 1;
    if (point_in_rect(m.x, m.y, scaled(DESC_X), scaled(DESC_Y), scaled(DESC_W), fh * DESC_ROWS)) g.field = 2;
  }
  if (key == 0) return 0;
  // A focused field takes every key. Escape therefore empties the field and leaves it, and only a
  // further Escape leaves the screen.
  if (g.field) {
    std::string& text = g.field == 1 ? g.name : g.description;
    if (key == KEY_ESC) {
      text.clear();
      g.field = 0;
    } else if (key == KEY_ENTER) {
      g.field = 0;
    } else if (key == KEY_BACKSP) {
      if (!text.empty()) text.pop_back();
    } else {
      const int c = key_to_ascii(key);
      if (c > 0 && c < 255) {
        // Typed characters go through the same filters as calls from outside, so a refused one
        // simply does not appear.
        if (g.field == 1) mpchar_type_name(static_cast<char>(c));
        else mpchar_type_description(static_cast<char>(c));
      }
    }
    return 0;
  }
  if (key == KEY_ESC) {
    front_play_sound(36);
    mpchar_cancel_pressed();
    return 0;
  }
  return key;
}

void mpchar_render() {
  for (int i = 0; i < ROWS; i++) {
    const ScreenButton& b = B[i];
    // The box of the chosen hero: hero 2 marks row 13. With hero at -1 no row matches.
    const bool mark = (i >= 9 && i <= 15 && (i - 9) % 2 == 0 && (i - 9) / 2 == g.hero);
    // Apart from the backdrop and that mark, a row is drawn only while it is lit and allowed to
    // show.
    if (i != 0 && !mark && !((b.flags & SB_HIGHLIGHT) && row_shown(i))) continue;
    gr_set_color_rec(Ui_white);
    ui_draw_bitmap_scaled(b.bitmap, b.x, b.y);
  }
  // The pressed picture goes over the lit one, and only while the held button is still lit.
  if (g.held && g.press.held >= 0 && (B[g.press.held].flags & SB_HIGHLIGHT))
    ui_draw_bitmap_scaled(B[g.press.held + 1].bitmap, B[g.press.held + 1].x, B[g.press.held + 1].y);
  for (int v = 0; v < LIST_ROWS && g.top + v < static_cast<int>(g.list.size()); v++) {
    int x, y, w, h;
    list_rect(v, &x, &y, &w, &h);
    const Entry& e = g.list[static_cast<size_t>(g.top + v)];
    const bool over = point_in_rect(Screen_mouse.x, Screen_mouse.y, x, y, w, h);
    gr_set_color_rec(g.top + v == g.selected || over ? Ui_hover_color : Ui_text_color);
    char text[128];
    // A damaged entry shows its reason in place of hero and level. For a whole one, a hero type of
    // 4 or more is shown with the first name, which keeps the index inside the array.
    if (e.problem)
      std::snprintf(text, sizeof text, "%s (damaged: %s)", e.header.name, e.problem);
    else
      std::snprintf(text, sizeof text, "%s (%s, level %d)", e.header.name,
                    Hero_names[e.header.hero_type < 4 ? e.header.hero_type : 0], e.header.level);
    gr_string(x, y, text);
  }
  const int fh = gr_font_select(-1);
  // The buttons that hide until they can act have no idle picture on the
  // backdrop: while shown and not lit, their word stands in their place.
  static const struct {
    int row;
    const char* word;
  } words[3] = {{17, "Delete"}, {19, "Select"}, {21, "Create"}};
  for (const auto& wd : words) {
    const ScreenButton& b = B[wd.row];
    if (!row_shown(wd.row) || (b.flags & SB_HIGHLIGHT) || b.bitmap < 0) continue;
    int tw = 0, th = 0;
    gr_get_string_size(&tw, &th, wd.word);
    gr_set_color_rec(Ui_text_color);
    // Four one-pixel strips make the frame, and the word is centred within it by its measured
    // size.
    gr_rect(b.x, b.y, b.w, 1, Gr_preset[7]);
    gr_rect(b.x, b.y + b.h - 1, b.w, 1, Gr_preset[7]);
    gr_rect(b.x, b.y, 1, b.h, Gr_preset[7]);
    gr_rect(b.x + b.w - 1, b.y, 1, b.h, Gr_preset[7]);
    gr_string(b.x + (b.w - tw) / 2, b.y + (b.h - th) / 2, wd.word);
  }
  gr_set_color_rec(g.field == 1 ? Ui_hover_color : Ui_white);
  // The underscore marks the focused field. It is added to a copy, so it never gets into the name
  // itself.
  std::string shown = g.name + (g.field == 1 ? "_" : "");
  gr_string(scaled(NAME_X), scaled(NAME_Y), shown.c_str());
  for (int h = 0; h < 4; h++) {
    gr_set_color_rec(h == g.hero ? Ui_hover_color : Ui_text_color);
    gr_string(scaled(HERO_LABEL_X), B[9 + 2 * h].y, Hero_names[h]);
  }
  char wrapped[1024];
  std::string desc = g.description + (g.field == 2 ? "_" : "");
  text_wrap(wrapped, sizeof wrapped, desc.c_str(), scaled(DESC_W));
  int cx, cy, cw, ch;
  gr_get_clip(&cx, &cy, &cw, &ch);
  gr_set_clip(scaled(DESC_X), scaled(DESC_Y), scaled(DESC_W), fh * DESC_ROWS);
  gr_set_color_rec(g.field == 2 ? Ui_hover_color : Ui_white);
  // The text begins at the corner of the clip window and is moved up by whole lines: desc_top 2
  // hides the first two. The old clip is put back afterwards, or later drawing would stay confined
  // to this window.
  gr_string(0, -g.desc_top * fh, wrapped);
  gr_set_clip(cx, cy, cw, ch);
}
}  // namespace

// A name starts with a letter or an underscore; digits and hyphens are accepted only after that,
// so "a-1" can be typed but "1a" cannot. Only plain ASCII letters count.
bool mpchar_name_accepts(const std::string& name, char c) {
  if (name.size() >= MPCHAR_NAME_MAX) return false;
  const unsigned char u = static_cast<unsigned char>(c);
  const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
  if (name.empty()) return letter || c == '_';
  return letter || (u >= '0' && u <= '9') || c == '_' || c == '-';
}

// Control codes, the delete code and a leading space are refused. Bytes above 127 pass.
bool mpchar_description_accepts(const std::string& text, char c) {
  if (text.size() >= MPCHAR_DESCRIPTION_MAX) return false;
  const unsigned char u = static_cast<unsigned char>(c);
  if (u < 32 || u == 127) return false;
  return !(text.empty() && c == ' ');
}

const char* mpchar_create_message(int result) {
  switch (result) {
    case 1: return "Player already exists.";
    case 2: return "Unable to create player directory.";
    case 3: return "Unable to open file for writing.";
    default: return nullptr;
  }
}

int mpchar_count() { return static_cast<int>(g.list.size()); }
const char* mpchar_name(int i) {
  return i >= 0 && i < mpchar_count() ? g.list[static_cast<size_t>(i)].header.name : "";
}
const char* mpchar_problem(int i) {
  return i >= 0 && i < mpchar_count() ? g.list[static_cast<size_t>(i)].problem : nullptr;
}
int mpchar_selected() { return g.selected; }
// An index outside the list clears the choice, so selected can be used as an index whenever it is
// not negative.
void mpchar_select(int i) { g.selected = i >= 0 && i < mpchar_count() ? i : -1; }
const std::string& mpchar_new_name() { return g.name; }

void mpchar_open() {
  const State kept = g;
  // The form, focus, scrolling and any held button start afresh on each opening.
  g = State{};
  read_list();
  char remembered[64] = {};
  if (os_reg_read_string(nullptr, "Multiplayer Char", remembered, sizeof remembered) == 0 && remembered[0]) {
    for (size_t i = 0; i < g.list.size(); i++) {
      // Compared by file name, because an entry's index may differ from one reading to the next.
      // If the file is gone, nothing is chosen.
      if (g.list[i].file == remembered) g.selected = static_cast<int>(i);
    }
  }
  scroll_into_view();
  (void)kept;
}

bool mpchar_type_name(char c) {
  if (!mpchar_name_accepts(g.name, c)) return false;
  g.name.push_back(c);
  return true;
}

bool mpchar_type_description(char c) {
  if (!mpchar_description_accepts(g.description, c)) return false;
  g.description.push_back(c);
  return true;
}

void mpchar_choose_hero(int hero) { g.hero = hero >= 0 && hero < 4 ? hero : -1; }

bool mpchar_select_shown() { return g.selected >= 0; }
// The description is optional; only a name and a hero are required.
bool mpchar_create_shown() { return !g.name.empty() && g.hero >= 0; }

// Answers -1 when the form is not finished, 4 when the list is full, and otherwise the code from
// plr_create. On a failure the form is kept, so the player can change it and try again.
int mpchar_create() {
  if (!mpchar_create_shown()) return -1;
  if (mpchar_count() >= MPCHAR_MAX) {
    error_popup("Maximum number of multiplayer characters reached.");
    return 4;
  }
  const int r = plr_create(g.name.c_str(), g.hero, g.description.c_str());
  if (r != PLR_OK) {
    error_popup(mpchar_create_message(r));
    return r;
  }
  const std::string made = g.name;
  read_list();
  g.selected = -1;
  // The reread list is in name order, so the new character may stand anywhere in it and is looked
  // up by name.
  for (size_t i = 0; i < g.list.size(); i++) {
    if (made == g.list[i].header.name) g.selected = static_cast<int>(i);
  }
  scroll_into_view();
  // Emptying the name and the hero also hides the create button again.
  g.name.clear();
  g.description.clear();
  g.hero = -1;
  g.field = 0;
  return r;
}

bool mpchar_select_pressed() {
  if (g.selected < 0) return false;
  // The damaged entry stays chosen after the refusal, so it can be deleted straight away.
  if (const char* problem = g.list[static_cast<size_t>(g.selected)].problem) {
    const std::string text = "The file " + g.list[static_cast<size_t>(g.selected)].file + " is " + problem +
                             ": this character cannot be played. Delete it, or put a good copy in its place.";
    error_popup(text.c_str());
    return false;
  }
  // Stored under the key that mpchar_open reads, so the next visit starts on this character.
  os_reg_write_string(nullptr, "Multiplayer Char", g.list[static_cast<size_t>(g.selected)].file.c_str());
  mp_selected_character(true);
  game_state_request(GS_LOBBY_CHAT);
  return true;
}

// Only asks. The callback carries no index and relies on g.selected, which mouse and keys cannot
// change here while the popup is open.
void mpchar_delete_pressed() {
  if (g.selected < 0) return;
  static const char* const labels[2] = {"Yes", "No"};
  MessagePopup("Warning", "Permanently delete character?", -1, -1, 2, labels,
               [](int button) {
                 mpchar_delete_answer(button);
                 return 1;
               },
               0);
}

// Button 0 is "Yes"; any other answer leaves the file and the choice as they were.
void mpchar_delete_answer(int button) {
  if (button != 0 || g.selected < 0) return;
  vfile_delete_loose(g.list[static_cast<size_t>(g.selected)].file.c_str(), Player_path_type);
  // The old index would point at a different character once the list is reread, so the choice is
  // dropped.
  g.selected = -1;
  read_list();
  // Pulls the window back if the list has become too short for it: 25 files with top 5 become 24,
  // and top becomes 4.
  if (g.top > std::max(0, mpchar_count() - LIST_ROWS)) g.top = std::max(0, mpchar_count() - LIST_ROWS);
}

void mpchar_cancel_pressed() {
  g.selected = -1;
  game_state_request(GS_TITLE);
}

void multi_char_screen_register() {
  ScreenOps o;
  o.load = [] { screen_buttons_build(Rows, ROWS, B); };
  o.open = [](void*, bool) { mpchar_open(); };
  o.input = mpchar_input;
  o.render = mpchar_render;
  screen_register(SCREEN_MULTI_CREATE, o);
}
