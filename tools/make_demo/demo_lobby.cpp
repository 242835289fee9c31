// Demo step: the online lobby's art in the "640" and "1024" sets: the
// multiplayer character screen, the chat room, the game list with its
// password popup, game creation and the pre-game room, each a backdrop
// with its lists, fields and idle buttons where the screens' rows put
// them, and the lit and pressed pictures of every named button row; and
// the trade screen of a networked game.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/make_demo/demo_canvas.h"
#include "tools/make_demo/demo_steps.h"

namespace {
using namespace demo_art;

FT_Face Bold = nullptr, Serif = nullptr;
std::string Dir;
bool Ok = true;
constexpr Rgba EDGE{110, 100, 80}, GOLD{230, 200, 120}, WELL{14, 12, 10};

void save(const Canvas& c, const std::string& name, bool alpha) {
  if (!c.write(Dir + "/" + name, alpha)) {
    std::fprintf(stderr, "make_demo: cannot write %s\n", name.c_str());
    Ok = false;
  }
}

struct Set {
  int index;
  double s;
  const char* suffix;
  int S(double v) const { return static_cast<int>(std::lround(v * s)); }
  int at(int v640, int v1024) const { return index ? v1024 : v640; }
};

// A worded button: idle on the backdrop, lit and pressed as its rows.
struct Button {
  const char* base;  // the rows' name before "Hilite"/"HiLite" and "Press"
  const char* lit;   // "Hilite" or "HiLite"
  const char* word;
  int x640, y640, x1024, y1024, w;
};

void button_face(Canvas& c, int x, int y, int w, int h, const char* word, Rgba edge, Rgba ink, const Set& set) {
  c.fill(x, y, w, h, {40, 36, 30, 255});
  c.frame(x, y, w, h, set.S(2), edge);
  c.text(Bold, set.S(11), x + w / 2, y + (h - set.S(11 * 1.35)) / 2, word, ink, true);
}

template <size_t N>
void buttons(Canvas& bg, const Set& set, const Button (&list)[N]) {
  const int h = set.S(24);
  for (const Button& b : list) {
    const int w = set.S(b.w);
    button_face(bg, set.at(b.x640, b.x1024), set.at(b.y640, b.y1024), w, h, b.word, IDLE, TEXT, set);
    for (int k = 0; k < 2; k++) {
      Canvas c(w, h, CLEAR);
      button_face(c, 0, 0, w, h, b.word, k ? PRESSED : LIT, k ? PRESSED : LIT, set);
      save(c, std::string(b.base) + (k ? "Press" : b.lit) + set.suffix, false);
    }
  }
}

void well(Canvas& bg, int x, int y, int w, int h, const Set& set, const char* label) {
  bg.fill(x - 3, y - 3, w + 6, h + 6, WELL);
  bg.frame(x - 3, y - 3, w + 6, h + 6, 1, EDGE);
  if (label) bg.text(Bold, set.S(9), x, y - set.S(16), label, TEXT);
}

Canvas backdrop(const Set& set, const char* title, int title_x) {
  Canvas bg(set.S(640), set.S(480), {0, 0, 0});
  bg.gradient(0, 0, bg.w(), bg.h(), {34, 40, 50}, {14, 16, 20});
  bg.frame(0, 0, bg.w(), bg.h(), set.S(3), EDGE);
  bg.text(Serif, set.S(18), set.S(title_x), set.S(14), title, GOLD, true);
  return bg;
}

void character_screen(const Set& set) {
  Canvas bg = backdrop(set, "Multiplayer Characters", 420);
  well(bg, set.S(30), set.S(50), set.S(225), set.S(20 * 14), set, "Characters");
  bg.fill(set.at(263, 421), set.at(63, 100), set.S(14), set.at(295, 470), {30, 26, 22});
  well(bg, set.S(330), set.S(80), set.S(250), set.S(16), set, "Name");
  bg.text(Bold, set.S(9), set.S(518), set.S(132), "Hero", TEXT);
  well(bg, set.S(330), set.S(283), set.S(250), set.S(6 * 14), set, "Description");
  const Button list[] = {
      {"CharCreateDelete", "HiLite", "Delete", 32, 394, 48, 638, 110},
      {"CharCreateSelect", "HiLite", "Select", 204, 394, 322, 638, 110},
      {"GameListCreate", "HiLite", "Create", 353, 394, 554, 638, 70},
      {"CharCreateCancel", "HiLite", "Cancel", 511, 420, 820, 673, 100},
  };
  // The buttons that hide until they can act are not drawn idle.
  Canvas scratch(1, 1, CLEAR);
  buttons(scratch, set, list);
  const int h = set.S(24);
  button_face(bg, set.at(511, 820), set.at(420, 673), set.S(100), h, "Cancel", IDLE, TEXT, set);
  save(bg, std::string("LBY-CharCreate") + set.suffix, false);
}

void chat_room(const Set& set) {
  Canvas bg = backdrop(set, "Lobby", 40);
  // Channels, users, the chat window and the input line, as the screen
  // places its lists.
  const int k = set.index;
  const int cx = k ? 576 : 359, cy = k ? 186 : 116, cw = k ? 411 : 257, ch = k ? 5 * 22 : 4 * 14;
  well(bg, cx, cy, cw, ch, set, "Channels");
  const int ux = k ? 26 : 16, uy = k ? 200 : 125, uw = k ? 218 : 136, uh = k ? 22 * 22 : 16 * 14;
  well(bg, ux, uy, uw, uh, set, "Users");
  const int wx = k ? 304 : 190, wy = k ? 325 : 200, ww = k ? 672 : 420, wh = k ? 17 * 20 : 11 * 14;
  well(bg, wx, wy, ww, wh, set, nullptr);
  const int ix = k ? 304 : 190, iy = k ? 608 : 380, iw = k ? 693 : 433, ih = k ? 22 : 14;
  well(bg, ix, iy, iw, ih, set, nullptr);
  const Button list[] = {
      {"LBYChat-JnChnl", "Hilite", "Join channel", 199, 113, 311, 181, 120},
      {"LBYChat-JnPrvt", "Hilite", "Join private", 210, 152, 311, 243, 120},
      {"LBYChat-GmLst", "Hilite", "Game list", 438, 400, 694, 641, 110},
      {"LBYChat-MotD", "Hilite", "Message of the day", 386, 443, 618, 710, 150},
      {"LBYChat-Exit", "Hilite", "Exit", 566, 443, 905, 710, 64},
  };
  buttons(bg, set, list);
  save(bg, std::string("LBYChat-Bkgrnd") + set.suffix, false);
}

void game_list(const Set& set) {
  Canvas bg = backdrop(set, "Games", 320);
  const int k = set.index;
  well(bg, k ? 26 : 16, k ? 160 : 100, k ? 939 : 587, k ? 20 * 22 : 20 * 14, set, nullptr);
  const Button list[] = {
      {"GameListRefresh", "HiLite", "Refresh", 19, 409, 27, 655, 80},
      {"GameListJoin", "HiLite", "Join", 412, 409, 668, 655, 52},
      {"GameListCreate", "HiLite", "Create", 477, 409, 753, 662, 70},
      {"GameListChat", "HiLite", "Chat", 557, 409, 903, 655, 60},
  };
  buttons(bg, set, list);
  save(bg, std::string("LBY-GameList") + set.suffix, false);
  // The password popup: its check and close buttons sit on its right.
  Canvas popup(set.S(300), set.S(120), {30, 34, 42});
  popup.frame(0, 0, popup.w(), popup.h(), set.S(2), EDGE);
  popup.text(Serif, set.S(14), set.S(20), set.S(14), "Password", GOLD);
  const int px = k ? 32 : 20, py = k ? 93 : 58, pw = k ? 352 : 220, ph = k ? 22 : 14;
  well(popup, px, py, std::min(pw, popup.w() - set.S(60)), ph, set, nullptr);
  save(popup, std::string("LBY-PasswordPopup") + set.suffix, false);
}

void create_game(const Set& set) {
  Canvas bg = backdrop(set, "Create Game", 320);
  const int k = set.index;
  well(bg, k ? 78 : 49, k ? 101 : 63, k ? 384 : 240, k ? 24 : 15, set, "Game name");
  well(bg, k ? 109 : 68, k ? 533 : 333, k ? 317 : 198, k ? 24 : 15, set, "Password");
  bg.text(Bold, set.S(10), set.at(40, 64), set.at(144, 228), "Players", TEXT);
  const int box_x[3] = {set.at(96, 158), set.at(185, 301), set.at(260, 421)};
  const char* const names[3] = {"Easy", "Med", "Hard"};
  bg.text(Bold, set.S(10), set.at(96, 158), set.at(218, 352), "Difficulty", TEXT);
  for (int i = 0; i < 3; i++) bg.text(Bold, set.S(9), box_x[i] + set.S(18), set.at(240, 388), names[i], TEXT);
  bg.text(Bold, set.S(10), set.at(58, 89), set.at(420, 670), "Above", TEXT);
  bg.text(Bold, set.S(10), set.at(174, 275), set.at(420, 670), "Below", TEXT);
  const Button list[] = {
      {"CreateCancel", "HiLite", "Cancel", 297, 413, 491, 671, 90},
      {"CreateBegin", "HiLite", "Begin", 475, 413, 814, 671, 90},
  };
  // Begin shows only while the game has a name, so it is not on the backdrop.
  Canvas scratch(1, 1, CLEAR);
  buttons(scratch, set, list);
  button_face(bg, set.at(297, 491), set.at(413, 671), set.S(90), set.S(24), "Cancel", IDLE, TEXT, set);
  save(bg, std::string("LBY-CreateGame") + set.suffix, false);
}

void level_select(const Set& set) {
  Canvas bg = backdrop(set, "Game Room", 320);
  const int k = set.index;
  well(bg, k ? 34 : 22, k ? 62 : 40, k ? 944 : 590, k ? 10 * 19 : 10 * 14, set, nullptr);
  well(bg, k ? 34 : 22, k ? 300 : 190, k ? 944 : 590, k ? 22 : 14, set, nullptr);
  well(bg, k ? 34 : 22, k ? 408 : 258, k ? 570 : 355, k ? 12 * 22 : 12 * 14, set, "Levels");
  well(bg, k ? 672 : 420, k ? 408 : 258, k ? 320 : 200, k ? 4 * 22 : 4 * 14, set, "Players");
  const Button list[] = {
      {"LevelSelectBack", "HiLite", "Back", 21, 7, 26, 12, 64},
      {"LevelSelectKick", "HiLite", "Kick", 440, 372, 704, 595, 64},
      {"LevelSelectProfile", "HiLite", "Profile", 512, 372, 819, 595, 80},
  };
  buttons(bg, set, list);
  save(bg, std::string("LBY-LevelSelect") + set.suffix, false);
}

// The trade screen (places of its rows at 640 by 480, scaled for the
// "1024" set): the panel with the offer, the partner's offer and the
// party's inventory and idle OK and Cancel faces, the ready mark, and the
// gold box with its text field and idle buttons. Its arrows, close buttons,
// scroll thumb and lit faces are the shared ones.
void trade(const Set& set) {
  Canvas bg(set.S(320), set.S(410), {0, 0, 0});
  bg.gradient(0, 0, bg.w(), bg.h(), {34, 40, 50}, {14, 16, 20});
  bg.frame(0, 0, bg.w(), bg.h(), set.S(3), EDGE);
  bg.text(Serif, set.S(16), set.S(150), set.S(16), "Trade", GOLD, true);
  well(bg, set.S(21), set.S(70), set.S(244), set.S(3 * 14), set, "Your offer");
  well(bg, set.S(21), set.S(151), set.S(244), set.S(3 * 14), set, "Their offer");
  well(bg, set.S(21), set.S(248), set.S(244), set.S(7 * 14), set, "Your party");
  bg.fill(set.S(298), set.S(285), set.S(12), set.S(40), WELL);
  const int h = set.S(24);
  button_face(bg, set.S(46), set.S(373), set.S(80), h, "OK", IDLE, TEXT, set);
  button_face(bg, set.S(179), set.S(373), set.S(80), h, "Cancel", IDLE, TEXT, set);
  save(bg, std::string("MultiTrade-Bkgrnd") + set.suffix, false);

  Canvas ready(set.S(5), set.S(40), {60, 170, 70});
  ready.frame(0, 0, ready.w(), ready.h(), 1, {150, 230, 150});
  save(ready, std::string("MultiTrade-Ready") + set.suffix, false);

  // The gold box reaches from (170, 122) past its buttons at y 289 and its
  // close button at x 427.
  Canvas box(set.S(282), set.S(198), {0, 0, 0});
  box.gradient(0, 0, box.w(), box.h(), {50, 44, 30}, {20, 18, 12});
  box.frame(0, 0, box.w(), box.h(), set.S(3), EDGE);
  box.text(Serif, set.S(14), box.w() / 2, set.S(12), "Gold to offer", GOLD, true);
  box.fill(set.S(16), set.S(36), set.S(128), set.S(22), WELL);
  box.frame(set.S(16), set.S(36), set.S(128), set.S(22), 1, EDGE);
  button_face(box, set.S(204 - 170), set.S(289 - 122), set.S(80), h, "OK", IDLE, TEXT, set);
  button_face(box, set.S(337 - 170), set.S(289 - 122), set.S(80), h, "Cancel", IDLE, TEXT, set);
  save(box, std::string("TradeGold-Bkgrnd") + set.suffix, false);
}

bool demo_build_lobby(const std::string& root) {
  Dir = root + "/data/interface/pc";
  std::error_code ec;
  std::filesystem::create_directories(Dir, ec);
  FT_Library lib;
  if (!open_faces(&lib, &Bold, &Serif)) return false;
  Ok = true;
  for (const Set& set : {Set{0, 1.0, "640.tga"}, Set{1, 1.6, "1024.tga"}}) {
    character_screen(set);
    chat_room(set);
    game_list(set);
    create_game(set);
    level_select(set);
    trade(set);
  }
  FT_Done_FreeType(lib);
  return Ok;
}
}  // namespace

DEMO_STEP(demo_build_lobby, DEMO_ORDER_IMAGES + 45);
