// The lobby's game screens on synthetic mouse and keys: the game list with
// its password popup, join refusals and greyed columns; game creation with
// its fields, limits and the settings handed to the game set-up; and the
// pre-game room's host-only acts, kick, chat line and level list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Orrimund/gamestate.h"
#include "Orrimund/multi/lobby_room.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_players.h"
#include "Orrimund/screens/create_game_screen.h"
#include "Orrimund/screens/game_list_screen.h"
#include "Orrimund/screens/level_select_screen.h"
#include "Orrimund/screens/lobby_services.h"
#include "Orrimund/screens/popup.h"
#include "quarn/os/console.h"
#include "quarn/os/key.h"
#include "tests/Orrimund/screens/front_fixture.h"

namespace {
// What the screens asked of the game.
struct Calls {
  // The struct holds both directions: character, games and the two switches are what the fakes
  // answer with, and the rest is what the screens sent.
  LobbyCharacterInfo character;
  bool have_character = true;
  std::vector<BrowserEntry> games;
  int refreshes = 0;
  std::vector<std::pair<std::string, std::string>> joins;  // game, password
  // One record for each create call, in the argument order of the service; below and above are the
  // level ranges either side of the character.
  struct Create {
    std::string name, password;
    int max_players, difficulty, below, above;
  };
  std::vector<Create> creates;
  // Makes the create service report failure. The call is still recorded, so a test can see that it
  // was tried.
  bool create_fails = false;
  std::vector<int> kicks, leaves;
  int begins = 0;
  std::vector<int> levels;
  std::vector<std::string> chat;
} C;

// The services are plain functions without captures, so all of them work on the global C.
// Resetting C is therefore enough to start a test afresh.
LobbyServices fake_services() {
  LobbyServices s;
  s.character = [](LobbyCharacterInfo* out) {
    *out = C.character;
    return C.have_character;
  };
  s.game_count = [] { return static_cast<int>(C.games.size()); };
  // Any index outside the list gives null, so a stale row cannot reach past the vector.
  s.game_at = [](int i) -> const BrowserEntry* {
    return i >= 0 && i < static_cast<int>(C.games.size()) ? &C.games[static_cast<size_t>(i)] : nullptr;
  };
  s.refresh = [] { C.refreshes++; };
  // Name and password are copied into strings, so the record does not depend on the screen's own
  // text buffers afterwards.
  s.join = [](const BrowserEntry& g, const char* pw) { C.joins.emplace_back(g.name, pw); };
  s.create = [](const char* n, const char* pw, int max, int diff, int below, int above) {
    C.creates.push_back({n, pw, max, diff, below, above});
    return !C.create_fails;
  };
  s.kick = [](int i) { C.kicks.push_back(i); };
  s.leave = [](int reason) { C.leaves.push_back(reason); };
  s.begin = [] {
    C.begins++;
    return true;
  };
  s.set_level = [](int row) { C.levels.push_back(row); };
  s.send_chat = [](const char* t) { C.chat.emplace_back(t); };
  return s;
}
// Lives at file scope because the lobby is handed its address and not a copy; it has to outlast
// each test that installs it.
const LobbyServices Fake = fake_services();

// The defaults describe a game that a level 5 character without unlocks can join: the first level,
// one of four players, the lowest difficulty, range 1 to 10. A test changes only the part it is
// about.
BrowserEntry game(const char* name, int level = 0, int players = 1, int max = 4, int difficulty = 0, int lo = 1,
                  int hi = 10) {
  BrowserEntry e;
  std::snprintf(e.name, sizeof e.name, "%s", name);
  e.level = static_cast<uint32_t>(level);
  e.players = static_cast<uint8_t>(players);
  e.max_players = static_cast<uint8_t>(max);
  e.difficulty = static_cast<uint32_t>(difficulty);
  e.lowest = static_cast<uint8_t>(lo);
  e.highest = static_cast<uint8_t>(hi);
  return e;
}

// Installs pictures, a 640 by 480 screen and the fake services, and clears the join, player and
// game globals both before and after each test, since these outlive a single test.
class LobbyScreens : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    for (const char* bg : {"LBY-GameList", "LBY-CreateGame", "LBY-LevelSelect"}) art(std::string(bg) + "640.tga", 640, 480);
    for (const char* a : {"Icon-ArrwUP", "Icon-ArrwDN", "Icon-ArrwLF", "Icon-ArrwRT"})
      for (const char* k : {"Hilite", "Press"}) art(std::string(a) + k + "640.tga", 16, 16);
    for (const char* b : {"GameListRefresh", "GameListJoin", "GameListCreate", "GameListChat", "LevelSelectBack",
                          "LevelSelectKick", "LevelSelectProfile"})
      for (const char* k : {"HiLite", "Press"}) art(std::string(b) + k + "640.tga", 60, 24);
    for (const char* b : {"CreateCancel", "CreateBegin"})
      for (const char* k : {"HiLite", "Press"}) art(std::string(b) + k + "640.tga", 80, 24);
    for (const char* b : {"Icon-Check", "Icon-GrnClse"})
      for (const char* k : {"Hilite", "Press"}) art(std::string(b) + k + "640.tga", 20, 20);
    art("LBY-PasswordPopup640.tga", 300, 120);
    art("checkbox640.tga", 14, 14);
    art("checkbox-hilite640.tga", 14, 14);
    art("ScrollBarMid640.tga", 14, 20);
    // All mouse positions in these tests are pixels of this 640 by 480 screen.
    screen(640, 480);
    // Clears the records and answers of the previous test before the character is filled in; the
    // other way round, the name and level would be lost.
    C = Calls{};
    std::snprintf(C.character.name, sizeof C.character.name, "%s", "Aria");
    C.character.level = 5;
    lobby_set_services(&Fake);
    game_state_reset();
    Multi_join = JoinState{};
    multi_players_reset();
    Netgame = NetGame{};
  }
  void TearDown() override {
    popup_close();
    // The console switch is global and would otherwise show every level in whichever test runs
    // next.
    console_execute("all_multi_levels false");
    multi_players_reset();
    Multi_join = JoinState{};
    lobby_set_services(nullptr);
    FrontTest::TearDown();
  }
  // Sends one key per frame, so each character goes through the screen's input separately, just
  // like a typed key.
  void type(const std::string& s) {
    for (char c : s) frame(ascii_key(c));
  }
  // Turns a character into a key by trying every key code through key_to_ascii, first plain and
  // then with the 0x1000 shift bit. If nothing produces the character the result is 0, which frame
  // treats as no key.
  static int ascii_key(char c) {
    for (int shift : {0, 0x1000})
      for (int k = 0; k < 256; k++)
        if (key_to_ascii(k | shift) == c) return k | shift;
    return 0;
  }
  void click_at(int x, int y) { click(x, y); }
  // Empties the recorder first, so that a test sees the drawing of this one pass and nothing
  // older.
  void render() {
    rec.reset();
    screen_render();
  }
};

// ---- the game list -----------------------------------------------------------

TEST_F(LobbyScreens, AnEmptyListDrawsOnlyItsHeadingsAndNoScrollBar) {
  ASSERT_TRUE(set_screen(SCREEN_GAME_LIST));
  render();
  std::vector<std::string> texts;
  for (const GameListText& t : gamelist_drawn()) texts.push_back(t.text);
  // The five headings are recorded before any cell. The greying test further down relies on this
  // when it starts reading cells at position 5.
  EXPECT_EQ(texts, (std::vector<std::string>{"Name", "Level", "Plyr", "Diff", "ExpLvl"}));
  EXPECT_FALSE(gamelist_drew_scroll());
  // Twenty games fit: still no arrows, and their places do nothing.
  for (int i = 0; i < 20; i++) C.games.push_back(game(("G" + std::to_string(i)).c_str()));
  render();
  EXPECT_FALSE(gamelist_drew_scroll());
  // Clicks where the down arrow would be. With twenty games there is none, so the list must not
  // move.
  click_at(620, 380);
  EXPECT_EQ(gamelist_top(), 0);
  EXPECT_FALSE(played(37));
  // A 21st brings them: the down arrow steps once, then repeats after
  // 500 ms and every 100 ms while held.
  C.games.push_back(game("G20"));
  for (int i = 21; i < 40; i++) C.games.push_back(game(("G" + std::to_string(i)).c_str()));
  render();
  EXPECT_TRUE(gamelist_drew_scroll());
  move(620, 380);
  frame();
  press();
  frame();
  // The press itself steps once, without waiting for the release.
  EXPECT_EQ(gamelist_top(), 1);
  // The second argument of frame is the time passed in milliseconds. After 480 the first repeat at
  // 500 is not yet due; 30 more make 510 and bring the second step, and another 100 the third.
  frame(0, 480);
  EXPECT_EQ(gamelist_top(), 1);
  frame(0, 30);
  EXPECT_EQ(gamelist_top(), 2);
  frame(0, 100);
  EXPECT_EQ(gamelist_top(), 3);
  release();
  frame();
}

TEST_F(LobbyScreens, RowsSelectJoinOnDoubleClickAndTheButtonsAct) {
  C.games = {game("Meadow"), game("Fens")};
  ASSERT_TRUE(set_screen(SCREEN_GAME_LIST));
  // Join with nothing chosen does nothing.
  click_at(440, 420);
  EXPECT_TRUE(C.joins.empty());
  // Rows begin at y 100 and are 14 high, so this lands five pixels into the second row.
  click_at(100, 100 + 14 + 5);  // the second row
  EXPECT_EQ(gamelist_selected(), 1);
  click_at(440, 420);
  ASSERT_EQ(C.joins.size(), 1u);
  EXPECT_EQ(C.joins[0].first, "Fens");
  // A game without a password is joined with an empty string.
  EXPECT_EQ(C.joins[0].second, "");
  // Two presses on the first row within the double-click time join it.
  move(100, 105);
  frame();
  press();
  frame();
  release();
  frame();
  // The second press of the pair. Each press and release gets its own frame, because the screen
  // compares the button with the frame before.
  press();
  frame();
  release();
  frame();
  ASSERT_EQ(C.joins.size(), 2u);
  EXPECT_EQ(C.joins[1].first, "Meadow");
  // Refresh forgets the choice and asks again.
  click_at(30, 420);
  // Refreshing may change the order of the games, so a kept row number could mean another game;
  // the choice is therefore dropped.
  EXPECT_EQ(gamelist_selected(), -1);
  EXPECT_EQ(C.refreshes, 1);
  click_at(490, 420);
  EXPECT_EQ(game_state_requested(), GS_LOBBY_CREATE_GAME);
  click_at(570, 420);
  EXPECT_EQ(game_state_requested(), GS_LOBBY_CHAT);
  EXPECT_TRUE(played(36));
  // Clears the request left by the chat button, so that the one checked next can only come from
  // Escape.
  game_state_reset();
  frame(KEY_ESC);
  EXPECT_EQ(game_state_requested(), GS_LOBBY_CHAT);
}

TEST_F(LobbyScreens, APasswordAskedForOpensThePopupWhichTakesFifteenCharacters) {
  C.games = {game("Locked")};
  ASSERT_TRUE(set_screen(SCREEN_GAME_LIST));
  click_at(100, 105);
  // Stands for the answer of the join code: the screen looks at this global every frame and acts
  // on what it finds.
  Multi_join.result = DENY_PASSWORD;
  frame();
  EXPECT_TRUE(gamelist_password_open());
  EXPECT_FALSE(popup_is_open());
  // The refusal is taken out of the global once handled; left in place, it would be handled again
  // on the next frame.
  EXPECT_EQ(Multi_join.result, JOIN_NONE);
  // The list below no longer takes clicks or Escape as the chat's.
  click_at(490, 420);
  EXPECT_FALSE(game_state_pending());
  type("abcdefghijklmnopq");
  // Seventeen characters were typed and the last two are dropped, not wrapped or exchanged for
  // earlier ones.
  EXPECT_EQ(gamelist_password(), "abcdefghijklmno");
  frame(KEY_BACKSP);
  EXPECT_EQ(gamelist_password(), "abcdefghijklmn");
  // Enter joins but leaves the popup open, so that a wrong password can be corrected without
  // opening it again.
  frame(KEY_ENTER);
  ASSERT_EQ(C.joins.size(), 1u);
  EXPECT_EQ(C.joins[0].second, "abcdefghijklmn");
  // A wrong password now shows as a refusal over the open popup.
  Multi_join.result = DENY_PASSWORD;
  frame();
  ASSERT_TRUE(popup_is_open());
  EXPECT_STREQ(popup_title(), "Join failure");
  EXPECT_STREQ(popup_text(), "Incorrect password.");
  popup_close();
  EXPECT_TRUE(gamelist_password_open());
  // The check button joins, Escape closes and empties.
  type("secret");
  click_at(432, 270);
  ASSERT_EQ(C.joins.size(), 2u);
  // The text is "secret" alone, so the fourteen characters of the earlier try were emptied from
  // the field before this one was typed.
  EXPECT_EQ(C.joins[1].second, "secret");
  frame(KEY_ESC);
  EXPECT_FALSE(gamelist_password_open());
  EXPECT_EQ(gamelist_password(), "");
  // Escape was used up by the popup and must not also leave the game list.
  EXPECT_FALSE(game_state_pending());
}

TEST_F(LobbyScreens, EveryRefusalShowsItsTextAndOtherStatusesAreIgnored) {
  ASSERT_TRUE(set_screen(SCREEN_GAME_LIST));
  // The statuses that show a text at once. The password refusal is not among them, since it opens
  // the password popup first.
  const struct {
    int status;
    const char* text;
  } refusals[] = {{3, "Game is full."},
                  {5, "Game has already started."},
                  {6, "An error occurred on the server."},
                  {7, "Another player is joining -- try again in a few moments."},
                  {8, "Your data does not match the server's data."},
                  {9, "Your level is too low to join this game."},
                  {10, "Your level is too high to join this game."},
                  {11, "You cannot join games of that difficulty level yet."},
                  {12, "You have not unlocked that level yet."}};
  for (const auto& r : refusals) {
    Multi_join.result = r.status;
    frame();
    ASSERT_TRUE(popup_is_open()) << r.status;
    EXPECT_STREQ(popup_title(), "Join failure");
    EXPECT_STREQ(popup_text(), r.text);
    // Taking the status out makes each refusal appear once; otherwise closing the popup would
    // bring it straight back.
    EXPECT_EQ(Multi_join.result, JOIN_NONE);
    popup_close();
  }
  for (int status : {-1, 13, 99, JOIN_ACCEPTED, JOIN_NONE}) {
    Multi_join.result = status;
    frame();
    EXPECT_FALSE(popup_is_open()) << status;
    EXPECT_FALSE(gamelist_password_open()) << status;
    // A status the screen does not handle stays in the global untouched, so acceptance, for one,
    // can still be read by other code.
    EXPECT_EQ(Multi_join.result, status);
  }
}

TEST_F(LobbyScreens, NothingReactsWhileAJoinIsUnderWay) {
  C.games = {game("Meadow"), game("Fens")};
  ASSERT_TRUE(set_screen(SCREEN_GAME_LIST));
  // From here on the join counts as running. The clicks below would otherwise select a row, open
  // game creation and go to the chat, and Escape would leave.
  Multi_join.result = JOIN_SENT;
  click_at(100, 105);
  click_at(490, 420);
  click_at(570, 420);
  frame(KEY_ESC);
  EXPECT_EQ(gamelist_selected(), -1);
  EXPECT_FALSE(game_state_pending());
  // Not even a button sound may play, so the input is dropped before the buttons see it.
  EXPECT_TRUE(sounds.empty());
  render();
  bool box = false;
  for (const GameListText& t : gamelist_drawn()) box = box || t.text == "Joining game...";
  EXPECT_TRUE(box);
}

TEST_F(LobbyScreens, TheColumnsGreyByTheCharactersUnlocks) {
  // The level table's rows 0 (needs nothing) and 1 (needs row 0 done).
  const uint32_t BIT_25 = 1u << 25, BIT_26 = 1u << 26;
  const struct {
    // What the cases pin down: the level greys when the level before it is not done, players when
    // the count reaches or passes the maximum, and the range when the character's level lies
    // outside it, both ends included (5 fits 5-5). Difficulty needs bits 25 and 26, read as a
    // two-bit number, to be at least the game's: bit 25 alone is 1 and fails for 2, bit 26 alone
    // is 2 and passes.
    BrowserEntry g;
    uint32_t unlocks;
    int level;
    bool level_col, players_col, difficulty_col, range_col;
  } cases[] = {
      {game("a", 0, 1, 4, 0, 1, 10), 0, 5, false, false, false, false},
      {game("b", 1, 1, 4, 0, 1, 10), 0, 5, true, false, false, false},
      {game("c", 1, 1, 4, 0, 1, 10), 1u, 5, false, false, false, false},
      {game("d", 0, 4, 4, 0, 1, 10), 0, 5, false, true, false, false},
      {game("e", 0, 5, 4, 0, 1, 10), 0, 5, false, true, false, false},
      {game("f", 0, 3, 4, 1, 1, 10), 0, 5, false, false, true, false},
      {game("g", 0, 3, 4, 1, 1, 10), BIT_25, 5, false, false, false, false},
      {game("h", 0, 3, 4, 2, 1, 10), BIT_25, 5, false, false, true, false},
      {game("i", 0, 3, 4, 2, 1, 10), BIT_26, 5, false, false, false, false},
      // Difficulty done (bits 25 and 26 read as 3 >= 2) opens any level at 1.
      {game("j", 1, 3, 4, 1, 1, 10), BIT_25 | BIT_26, 5, false, false, false, false},
      {game("k", 0, 1, 4, 0, 6, 10), 0, 5, false, false, false, true},
      {game("l", 0, 1, 4, 0, 1, 4), 0, 5, false, false, false, true},
      {game("m", 0, 1, 4, 0, 5, 5), 0, 5, false, false, false, false},
      {game("n", 99, 1, 4, 0, 1, 10), 0, 5, true, false, false, false},
  };
  for (const auto& k : cases) {
    bool grey[GL_COLUMNS];
    // The rule is a plain function of the game, the unlocks and the level, so it is checked here
    // without opening the screen.
    gamelist_greyed(k.g, k.unlocks, k.level, grey);
    EXPECT_FALSE(grey[GL_NAME]) << k.g.name;
    EXPECT_EQ(grey[GL_LEVEL], k.level_col) << k.g.name;
    EXPECT_EQ(grey[GL_PLAYERS], k.players_col) << k.g.name;
    EXPECT_EQ(grey[GL_DIFFICULTY], k.difficulty_col) << k.g.name;
    EXPECT_EQ(grey[GL_RANGE], k.range_col) << k.g.name;
  }
  // As drawn: the cells' texts and greys for a character without unlocks.
  C.character.unlocks = 0;
  C.character.level = 5;
  C.games = {game("Hard one", 1, 2, 2, 2, 6, 9), game("Far", 99, 1, 3, 0, 1, 10)};
  ASSERT_TRUE(set_screen(SCREEN_GAME_LIST));
  // Moves the mouse to the corner, so that no row lies under it while the list is drawn.
  move(5, 5);
  frame();
  render();
  const std::vector<GameListText>& d = gamelist_drawn();
  // Five headings and two games with five cells each: 5 + 2 x 5 = 15.
  ASSERT_EQ(d.size(), 15u);
  // The first game fails in every column but its name: its level needs the one before, 2/2 is
  // full, the difficulty is locked, and level 5 is below 6-9. The second fails only by level 99,
  // which has no row in the table and reads Unknown.
  const struct {
    const char* text;
    bool greyed;
  } want[] = {{"Hard one", false}, {"Thalem Outskirts -- Summer", true}, {"2/2", true}, {"Hard", true},
              {"6-9", true},       {"Far", false}, {"Unknown", true}, {"1/3", false}, {"Easy", false}, {"1-10", false}};
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(d[static_cast<size_t>(5 + i)].text, want[i].text);
    EXPECT_EQ(d[static_cast<size_t>(5 + i)].greyed, want[i].greyed) << want[i].text;
  }
  // The columns stand at their offsets from the list's left edge.
  EXPECT_EQ(d[5].x, 16);
  EXPECT_EQ(d[6].x, 16 + 205);
  EXPECT_EQ(d[9].x, 16 + 520);
  EXPECT_EQ(d[5].y, 100);
  // The second game stands one row lower, 100 + 14.
  EXPECT_EQ(d[10].y, 114);
}

TEST_F(LobbyScreens, TheScrollThumbAndTheWheelMoveTheList) {
  for (int i = 0; i < 60; i++) C.games.push_back(game(("G" + std::to_string(i)).c_str()));
  ASSERT_TRUE(set_screen(SCREEN_GAME_LIST));
  frame();
  // The thumb stands at the track's top (below the up arrow): 20 of 60.
  const int track_top = 85 + 16, length = 376 - track_top;
  move(616, track_top + 2);
  frame();
  press();
  frame();
  // The track is 376 - 101 = 275 pixels long and stands for all 60 rows. Half of it is 137 pixels,
  // 137 / 275 x 60 = 29.9, which gives top row 30.
  move(616, track_top + 2 + length / 2);
  frame();
  release();
  frame();
  EXPECT_EQ(gamelist_top(), 30);
  // The last full page is the end of the list.
  move(616, 370);
  press();
  frame();
  release();
  frame();
  // With 60 games and 20 rows the last allowed top is 40. Only this limit is checked, not the
  // exact place the press leads to.
  EXPECT_LE(gamelist_top(), 40);
}

// ---- create game ---------------------------------------------------------------

TEST_F(LobbyScreens, TheDefaultNameIsTheCharactersGameCutTo31) {
  EXPECT_EQ(create_default_name("Aria"), "Aria's Game");
  // The ending "'s Game" has 7 characters, so a name of 24 just fits into 31 without losing any.
  EXPECT_EQ(create_default_name(std::string(24, 'n').c_str()), std::string(24, 'n') + "'s Game");
  const std::string longest(31, 'L');
  // It is the character's name that is shortened, from 31 to 24, and never the ending.
  EXPECT_EQ(create_default_name(longest.c_str()), std::string(24, 'L') + "'s Game");
  EXPECT_EQ(create_default_name(longest.c_str()).size(), 31u);
  // Set before the screen opens, since the default name is built on entry.
  std::snprintf(C.character.name, sizeof C.character.name, "%s", longest.c_str());
  ASSERT_TRUE(set_screen(SCREEN_CREATE_GAME));
  EXPECT_EQ(create_settings().name, std::string(24, 'L') + "'s Game");
  EXPECT_EQ(create_settings().max_players, 4);
  EXPECT_EQ(create_settings().first_range, 4);
  EXPECT_EQ(create_settings().second_range, 4);
}

TEST_F(LobbyScreens, TheFieldsTakeTheirMostAndAnEmptyNameHidesBegin) {
  ASSERT_TRUE(set_screen(SCREEN_CREATE_GAME));
  EXPECT_TRUE(create_begin_shown());
  // Keys reach a field only while it is active.
  type("x");
  EXPECT_EQ(create_settings().name, "Aria's Game");
  click_at(60, 70);
  EXPECT_EQ(create_active_field(), 1);
  type(std::string(30, 'z'));
  // "Aria's Game" has 11 characters, so only 20 of the 30 typed fit before the limit of 31.
  EXPECT_EQ(create_settings().name.size(), 31u);
  EXPECT_EQ(create_settings().name, "Aria's Game" + std::string(20, 'z'));
  frame(KEY_ESC);  // empties the name and leaves the field
  EXPECT_EQ(create_active_field(), 0);
  EXPECT_EQ(create_settings().name, "");
  EXPECT_FALSE(create_begin_shown());
  // Clicks the place of the hidden Begin: a button that isn't drawn must not act either.
  click_at(490, 420);
  EXPECT_TRUE(C.creates.empty());
  click_at(60, 70);
  type("M");
  EXPECT_TRUE(create_begin_shown());
  // A press outside leaves the field; the password takes fifteen.
  click_at(80, 338);
  // This press landed outside the name and inside the password, so a single click leaves one field
  // and enters the other.
  EXPECT_EQ(create_active_field(), 2);
  type("0123456789abcdefg");
  EXPECT_EQ(create_settings().password, "0123456789abcde");
  frame(KEY_BACKSP);
  EXPECT_EQ(create_settings().password, "0123456789abcd");
  // Enter leaves the field and keeps its text, where Escape in the name field emptied it. Neither
  // key leaves the screen while a field is active.
  frame(KEY_ENTER);
  EXPECT_EQ(create_active_field(), 0);
  EXPECT_EQ(create_settings().password, "0123456789abcd");
  EXPECT_FALSE(game_state_pending());
  // Escape with no field active is Cancel.
  frame(KEY_ESC);
  EXPECT_EQ(game_state_requested(), GS_LOBBY_GAME_LIST);
}

TEST_F(LobbyScreens, PlayersAndRangesStayWithinTheirLimits) {
  ASSERT_TRUE(set_screen(SCREEN_CREATE_GAME));
  // Three steps lead from 4 down to 1; the other clicks must have no effect. The loops below
  // overshoot their limits in the same way.
  for (int i = 0; i < 6; i++) click_at(125, 145);
  EXPECT_EQ(create_settings().max_players, 1);
  for (int i = 0; i < 6; i++) click_at(195, 145);
  EXPECT_EQ(create_settings().max_players, 4);
  for (int i = 0; i < 6; i++) click_at(60, 443);
  EXPECT_EQ(create_settings().first_range, 0);
  // Five steps lead from 4 up to 9, the top of the range, and two more change nothing.
  for (int i = 0; i < 7; i++) click_at(245, 443);
  EXPECT_EQ(create_settings().second_range, 9);
  EXPECT_TRUE(played(37));
  // A button fires when released over it, not when the mouse leaves it.
  move(130, 445);
  frame();
  press();
  frame();
  // The button is still held as the mouse moves off, so the release happens elsewhere and must not
  // count as a click.
  move(300, 300);
  frame();
  release();
  frame();
  EXPECT_EQ(create_settings().first_range, 0);
}

TEST_F(LobbyScreens, OnlyTheUnlockedDifficultiesShow) {
  C.character.unlocks = 0;
  ASSERT_TRUE(set_screen(SCREEN_CREATE_GAME));
  EXPECT_TRUE(create_difficulty_shown(0));
  EXPECT_FALSE(create_difficulty_shown(1));
  EXPECT_FALSE(create_difficulty_shown(2));
  // Clicks the places of the two hidden boxes; the difficulty must stay at 0.
  click_at(190, 245);
  click_at(264, 245);
  EXPECT_EQ(create_settings().difficulty, 0);
  // The unlocks change while the screen is open and show at once, so the screen asks for the
  // character each time instead of keeping a copy from entry.
  C.character.unlocks = 1u << 25;
  EXPECT_TRUE(create_difficulty_shown(1));
  EXPECT_FALSE(create_difficulty_shown(2));
  click_at(190, 245);
  EXPECT_EQ(create_settings().difficulty, 1);
  // Bit 26 without bit 25 already reads as 2, which is enough for the highest difficulty.
  C.character.unlocks = 1u << 26;
  click_at(264, 245);
  EXPECT_EQ(create_settings().difficulty, 2);
}

TEST_F(LobbyScreens, BeginHandsTheSettingsOnWithTheRangesReversed) {
  C.character.unlocks = 1u << 25;
  ASSERT_TRUE(set_screen(SCREEN_CREATE_GAME));
  click_at(80, 338);
  type("pw");
  // Enter leaves the password field but keeps "pw", so the text is there when Begin is pressed.
  frame(KEY_ENTER);
  click_at(125, 145);                      // 3 players
  click_at(190, 245);                      // difficulty 1
  for (int i = 0; i < 2; i++) click_at(60, 443);   // first range 2
  for (int i = 0; i < 3; i++) click_at(245, 443);  // second range 7
  click_at(490, 420);
  ASSERT_EQ(C.creates.size(), 1u);
  const Calls::Create& c = C.creates[0];
  EXPECT_EQ(c.name, "Aria's Game");
  EXPECT_EQ(c.password, "pw");
  EXPECT_EQ(c.max_players, 3);
  EXPECT_EQ(c.difficulty, 1);
  // The second range, 4 + 3 = 7, is passed as below, and the first, 4 - 2 = 2, as above. The two
  // differ here so that a mix-up would show.
  EXPECT_EQ(c.below, 7);
  EXPECT_EQ(c.above, 2);
  EXPECT_EQ(game_state_requested(), GS_LOBBY_LEVEL_SELECT);
}

// A game the network cannot make (no transport) is said so, and the screen
// stays for another try.
TEST_F(LobbyScreens, ABeginThatCannotMakeTheGameSaysSoAndStays) {
  C.create_fails = true;
  ASSERT_TRUE(set_screen(SCREEN_CREATE_GAME));
  click_at(490, 420);
  ASSERT_EQ(C.creates.size(), 1u);
  ASSERT_TRUE(popup_is_open());
  EXPECT_STREQ(popup_title(), "Error");
  EXPECT_STREQ(popup_text(), "The game could not be created.");
  // A failed create must not move on, since the level screen would then open without a game behind
  // it.
  EXPECT_NE(game_state_requested(), GS_LOBBY_LEVEL_SELECT);
  EXPECT_EQ(screen_get_current(), SCREEN_CREATE_GAME);
  popup_close();
  C.create_fails = false;
  click_at(490, 420);
  // The failed try was recorded too, so the successful one is the second.
  EXPECT_EQ(C.creates.size(), 2u);
  EXPECT_FALSE(popup_is_open());
  EXPECT_EQ(game_state_requested(), GS_LOBBY_LEVEL_SELECT);
}

// ---- the pre-game room ---------------------------------------------------------

NetPlayer* player(const char* name, uint32_t flags, uint32_t status) {
  // Takes the next player from the pool. The order of these calls is the order of the rows in the
  // room's list, which the clicks below count on.
  NetPlayer* p = multi_alloc_player();
  std::snprintf(p->name, sizeof p->name, "%s", name);
  p->flags = flags;
  p->status = status;
  return p;
}

class Room : public LobbyScreens {
 protected:
  NetPlayer* host = nullptr;
  NetPlayer* guest = nullptr;
  // Aria is created first and so stands in the first row, with Bram in the second. Call this
  // before opening the screen, which looks at Net_player to tell whether the local player is the
  // host.
  void as_host() {
    host = player("Aria", NETPLAYER_FLAG_HOST, 3);
    guest = player("Bram", 0, 3);
    Net_player = host;
    Netgame.state = 1;
  }
  // The same two players as for the host; only Net_player differs, so what changes in the room
  // comes from the local player's role.
  void as_client() {
    host = player("Aria", NETPLAYER_FLAG_HOST, 3);
    guest = player("Bram", 0, 3);
    Net_player = guest;
    Netgame.state = 1;
  }
};

TEST_F(Room, AClientSeesNoBeginAndCannotPickALevel) {
  as_client();
  ASSERT_TRUE(set_screen(SCREEN_LEVEL_SELECT));
  EXPECT_FALSE(level_select_begin_shown());
  click_at(30, 260);  // the first level
  move(30, 260);
  // A second press on the same row makes a double click, which for the host would begin the game;
  // for a client neither the pick nor the begin may go out.
  press();
  frame();
  release();
  frame();
  click_at(490, 420);  // where Begin would be
  EXPECT_TRUE(C.levels.empty());
  EXPECT_EQ(C.begins, 0);
  // Back leaves with reason 0 and goes to the chat room.
  click_at(30, 12);
  EXPECT_EQ(C.leaves, std::vector<int>{0});
  EXPECT_EQ(game_state_requested(), GS_LOBBY_CHAT);
}

TEST_F(Room, TheHostPicksUnlockedLevelsAndADoubleClickBegins) {
  as_host();
  // With no completion bits the host has only the levels that need nothing. The locks in the room
  // follow this player's bits.
  host->completion_bits = 0;
  ASSERT_TRUE(set_screen(SCREEN_LEVEL_SELECT));
  EXPECT_TRUE(level_select_begin_shown());
  // Listed rows: 0 Masad Village, 1 Thalem Outskirts; row 1 needs row 0.
  click_at(30, 258 + 14 + 4);
  // A click on a locked row sends nothing, so the game's level stays as it was.
  EXPECT_TRUE(C.levels.empty());
  click_at(30, 262);
  EXPECT_EQ(C.levels, std::vector<int>{0});
  // The second press of a double click also begins.
  press();
  frame();
  release();
  frame();
  EXPECT_EQ(C.begins, 1);
  // The Begin button is a second way to the same service, hence the count of 2.
  click_at(490, 420);
  EXPECT_EQ(C.begins, 2);
  // Back as the host of a running game leaves with reason 2.
  frame(KEY_ESC);
  EXPECT_EQ(C.leaves, std::vector<int>{2});
}

TEST_F(Room, KickNeedsAJoinedPlayerChosen) {
  as_host();
  // A third player, so that a row below Bram exists and moves up when he leaves.
  player("Cade", 0, 3);
  ASSERT_TRUE(set_screen(SCREEN_LEVEL_SELECT));
  click_at(450, 380);  // Kick with nobody chosen
  EXPECT_TRUE(C.kicks.empty());
  click_at(430, 258 + 14 + 4);  // Bram, the second row
  EXPECT_EQ(level_select_player(), "Bram");
  // Bram leaves before the kick: nothing happens.
  multi_remove_player(guest);
  // Cade now stands in the row that was chosen. The choice belongs to the player and not to the
  // row, so this click must not kick him.
  click_at(450, 380);
  EXPECT_TRUE(C.kicks.empty());
  click_at(430, 258 + 14 + 4);  // now Cade
  EXPECT_EQ(level_select_player(), "Cade");
  click_at(450, 380);
  ASSERT_EQ(C.kicks.size(), 1u);
  // The service gets a position in the player list, so the test turns it back into a name to see
  // who was meant.
  EXPECT_STREQ(multi_list_at(C.kicks[0])->name, "Cade");
  // The host never kicks itself.
  click_at(430, 262);
  // The host's own row can be chosen; it is the kick that is refused, and the count stays at 1.
  EXPECT_EQ(level_select_player(), "Aria");
  click_at(450, 380);
  EXPECT_EQ(C.kicks.size(), 1u);
}

// level_select_rows gives rows of the level table, not screen positions: in the filtered list the
// third line shown is level 4, so a pick has to go through this list to name its level.
TEST_F(Room, TheLevelListAndAllMultiLevels) {
  as_host();
  ASSERT_TRUE(set_screen(SCREEN_LEVEL_SELECT));
  // The rows whose own bits hold bit 0.
  EXPECT_EQ(level_select_rows(), (std::vector<int>{0, 1, 4, 6, 8, 10, 13, 14, 16, 17, 18, 19, 21, 22}));
  console_execute("all_multi_levels true");
  // The list is made when the screen opens, so it has to be left and entered again before the
  // console switch shows.
  ASSERT_TRUE(set_screen(SCREEN_HUD));
  ASSERT_TRUE(set_screen(SCREEN_LEVEL_SELECT));
  std::vector<int> all;
  for (int i = 0; i < 25; i++) all.push_back(i);
  EXPECT_EQ(level_select_rows(), all);
  // Every level can now be picked, the locked ones too.
  click_at(30, 258 + 14 + 4);
  // The second line is level 1, which the host could not pick in the earlier test without the
  // switch.
  EXPECT_EQ(C.levels, std::vector<int>{1});
}

TEST_F(Room, TheInputLineSendsTrimmedLinesAndTheWindowShowsTheGamesChat) {
  as_client();
  ASSERT_TRUE(set_screen(SCREEN_LEVEL_SELECT));
  type("ignored");
  // Nothing typed before the box is clicked may reach it.
  EXPECT_EQ(level_select_input(), "");
  click_at(100, 195);
  EXPECT_TRUE(level_select_input_active());
  type("  hello there  ");
  frame(KEY_ENTER);
  // Blanks at both ends are cut off and the one between the words stays.
  EXPECT_EQ(C.chat, std::vector<std::string>{"hello there"});
  EXPECT_FALSE(level_select_input_active());
  click_at(100, 195);
  type("   ");
  frame(KEY_ENTER);
  // A line of blanks is empty after trimming and is not sent, so the count is still 1.
  EXPECT_EQ(C.chat.size(), 1u);
  click_at(100, 195);
  type("gone");
  frame(KEY_ESC);  // empties and leaves the box, not the room
  EXPECT_EQ(level_select_input(), "");
  EXPECT_FALSE(level_select_input_active());
  // The room was not left: Escape was used up by the active box. With no box active the same key
  // goes back.
  EXPECT_TRUE(C.leaves.empty());
  // Chat lines come in from outside through this function; the window keeps the text as given,
  // with the sender's name already in it.
  level_select_chat_add("<Bram> ready", CHAT_STYLE_SYSTEM);
  ASSERT_EQ(level_select_chat_count(), 1);
  EXPECT_STREQ(level_select_chat_line(0), "<Bram> ready");
}
}  // namespace
