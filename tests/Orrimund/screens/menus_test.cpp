// The title's main menu, the end splash and the game menu, driven by mouse
// and keys as a player does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Engine/gameflags.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/multi/multi_config.h"
#include "Orrimund/screens/hud.h"
#include "Orrimund/screens/menus.h"
#include "Orrimund/screens/popup.h"
#include "quarn/os/key.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"
#include "tests/Orrimund/screens/front_fixture.h"

namespace {
// Plays the title menu, the end splash and the game menu through simulated mouse and key input,
// one frame at a time. Each test opens a screen, moves, clicks or sends a key, then looks at what
// came of it: button flags, the current screen, the popup, the requested game state, the parties
// started and the sounds played. Screen, popup and requested state are globals that outlive a
// test, so they are put back around each one, the popup closed before the screen changes.
class Menus : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    game_state_reset();
  }
  void TearDown() override {
    popup_close();
    set_screen(SCREEN_HUD);
    game_state_reset();
    FrontTest::TearDown();
  }
  // Clicks popup button i, counted from 0, 5 pixels below the top of the button row. A failed
  // ASSERT here returns from this helper only, so the calling test runs on.
  void answer(int i) {
    ASSERT_TRUE(popup_is_open());
    click(popup_button_center_x(i), popup_button_row_y() + 5);
  }
};

TEST_F(Menus, MainMenuItemsSitWhereTheirRowsPlaceThem) {
  const struct {
    int w, h;
    double scale;
  } cases[] = {{640, 480, 1.0}, {800, 600, 1.25}, {1024, 768, 1.0}};
  // Corners at 640x480. The four items are the odd entries 1, 3, 5 and 7 of Main_menu_buttons.
  // 1024x768 has scale 1.0, so it expects the same numbers as 640x480.
  const int xs[] = {371, 371, 421, 441}, ys[] = {211, 264, 317, 370};
  for (const auto& c : cases) {
    screen(c.w, c.h);
    for (int i = 0; i < 4; i++) {
      // Adding 0.5 before the cast rounds to nearest: at 800x600, 371 * 1.25 = 463.75 becomes 464,
      // where a bare cast would give 463.
      EXPECT_EQ(Main_menu_buttons[1 + 2 * i].x, static_cast<int>(xs[i] * c.scale + 0.5)) << c.w;
      EXPECT_EQ(Main_menu_buttons[1 + 2 * i].y, static_cast<int>(ys[i] * c.scale + 0.5)) << c.w;
    }
  }
}

TEST_F(Menus, HoveringStartLightsItAndAClickStartsTheNewGame) {
  set_screen(SCREEN_MAIN_MENU);
  // Start's corner is at (371, 211), so this point lies 9 pixels inside it each way.
  move(380, 220);
  frame();
  EXPECT_TRUE(Main_menu_buttons[1].flags & SB_HIGHLIGHT);
  EXPECT_FALSE(Main_menu_buttons[3].flags & SB_HIGHLIGHT);
  // Drops the bitmaps recorded so far, so the count below is of this one render.
  rec.reset();
  screen_render();
  ASSERT_EQ(rec.bitmaps.size(), 2u);  // the background and the lit Start
  EXPECT_EQ(rec.bitmaps[1].x, 371);
  // Pressed and released elsewhere: nothing.
  press();
  frame();
  move(100, 100);
  frame();
  release();
  frame();
  EXPECT_TRUE(party.started.empty());
  // A used slot must be there beforehand, or the check that starting clears it would prove
  // nothing.
  Hud_hot[1][4] = {1, 1, 12};  // set in the last game
  click(380, 220);
  ASSERT_EQ(party.started.size(), 1u);
  EXPECT_FALSE(Hud_hot[1][4].in_use) << "a new party has no hot buttons";
  EXPECT_EQ(party.started[0], "rand-forest01");
  EXPECT_TRUE(played(35));
  frame(49);  // N: a new game as well
  EXPECT_EQ(party.started.size(), 2u);
}

TEST_F(Menus, EscapeOnTheTitleShowsTheSplashWhichQuitsOnAKeyOrAfterTenSeconds) {
  set_screen(SCREEN_MAIN_MENU);
  EXPECT_EQ(frame(KEY_ESC), 0);
  EXPECT_EQ(screen_get_current(), SCREEN_END_SPLASH);
  EXPECT_FALSE(game_state_pending());  // never at once
  // A frame with no key must not end the splash either; it waits for a new key or the time.
  frame();
  EXPECT_FALSE(game_state_pending());
  frame(KEY_SPACEBAR);
  EXPECT_EQ(game_state_requested(), GS_QUIT);
  // Left alone, after 10 s.
  game_state_reset();
  set_screen(SCREEN_MAIN_MENU);
  frame(16);  // Q
  EXPECT_EQ(screen_get_current(), SCREEN_END_SPLASH);
  frame(0, 9000);
  EXPECT_FALSE(game_state_pending());
  // 9000 + 1001 ms takes the wait just past the 10 s limit.
  frame(0, 1001);
  EXPECT_EQ(game_state_requested(), GS_QUIT);
  // Quit by the mouse plays the closing sound.
  game_state_reset();
  set_screen(SCREEN_MAIN_MENU);
  sounds.clear();
  click(450, 380);
  EXPECT_EQ(screen_get_current(), SCREEN_END_SPLASH);
  EXPECT_TRUE(played(36));
  rec.reset();
  screen_render();
  ASSERT_EQ(rec.bitmaps.size(), 1u);
  EXPECT_EQ(rec.bitmaps[0].w, 640);
}

// M opens the lobby only over a multi.cfg that was read: a typo in the
// user's file is named with its line, and the title stays.
TEST_F(Menus, MOverAMistypedMultiCfgNamesTheLineAndStaysAtTheTitle) {
  ASSERT_EQ(vfile_add_path_type("", ".cfg"), Root_path_type);
  {
    std::ofstream cfg(root / "multi.cfg", std::ios::binary);
    // 99999999999 is above 4294967295, the largest 32-bit value, and stands on the second line,
    // which the message must name. The enclosing block closes the stream, so the text is on disk
    // before it is read.
    cfg << "ChatTracker: \"127.0.0.1\"\r\nChatPort: 99999999999\r\n";
  }
  tracker_init_config();
  ASSERT_NE(multi_config_problem(), nullptr);
  set_screen(SCREEN_MAIN_MENU);
  frame(50);
  ASSERT_TRUE(popup_is_open());
  EXPECT_STREQ(popup_title(), "Error");
  EXPECT_NE(std::string(popup_text()).find("multi.cfg, line 2: expected a number that fits in 32 bits"), std::string::npos)
      << popup_text();
  EXPECT_NE(game_state_requested(), GS_MULTI_CHARACTER_SELECT);
  answer(0);
  EXPECT_FALSE(popup_is_open());
  EXPECT_EQ(screen_get_current(), SCREEN_MAIN_MENU);
  EXPECT_NE(game_state_requested(), GS_MULTI_CHARACTER_SELECT);
  // Mended, the next start reads it and M opens the lobby.
  {
    std::ofstream cfg(root / "multi.cfg", std::ios::binary);
    cfg << "ChatTracker: \"127.0.0.1\"\r\nChatPort: 16667\r\n";
  }
  tracker_init_config();
  EXPECT_EQ(multi_config_problem(), nullptr);
  EXPECT_EQ(Multi_config.chat_port, 16667);
  frame(50);
  EXPECT_FALSE(popup_is_open());
  EXPECT_EQ(game_state_requested(), GS_MULTI_CHARACTER_SELECT);
  std::filesystem::remove(root / "multi.cfg");
  // The settings are global, so they are read again once the file is gone.
  tracker_init_config();
}

TEST_F(Menus, GameMenuPausesOnlyWhatItPausedItself) {
  set_screen(SCREEN_GAME_MENU);
  EXPECT_TRUE(in_ui_mode());
  set_screen(SCREEN_HUD);
  EXPECT_FALSE(in_ui_mode());
  // The pause now belongs to someone else. A menu that always unpaused on closing would fail the
  // check below.
  enter_ui_mode(0, 0);  // already paused
  set_screen(SCREEN_GAME_MENU);
  set_screen(SCREEN_HUD);
  EXPECT_TRUE(in_ui_mode());
  // Ends the pause this test began, so it does not outlast it.
  leave_ui_mode();
}

TEST_F(Menus, GameMenuRowsByResolutionAndHiddenInANetworkedGame) {
  const struct {
    int w, h, r;
  } cases[] = {{640, 480, 0}, {800, 600, 1}, {1024, 768, 2}};
  const int bkg[3][2] = {{240, 136}, {300, 170}, {384, 218}};
  // Written out per resolution because one factor does not give them all: 280 * 1.6 would be 448
  // at 1024x768, but the button sits at 444.
  const int quit[3][2] = {{280, 289}, {350, 361}, {444, 464}};
  for (const auto& c : cases) {
    screen(c.w, c.h);
    EXPECT_EQ(Game_menu_buttons[0].x, bkg[c.r][0]);
    EXPECT_EQ(Game_menu_buttons[0].y, bkg[c.r][1]);
    EXPECT_EQ(Game_menu_buttons[6].x, quit[c.r][0]);
    EXPECT_EQ(Game_menu_buttons[6].y, quit[c.r][1]);
  }
  // Set before the menu opens, and the menu is closed and reopened below when the flag changes, so
  // each check sees a fresh opening.
  GameFlags = GF_NETWORKED;
  set_screen(SCREEN_GAME_MENU);
  EXPECT_FALSE(in_ui_mode());  // the world runs on under a networked game's menu
  for (int r = 2; r <= 4; r++) EXPECT_TRUE(Game_menu_buttons[r].flags & SB_HIDDEN);
  EXPECT_FALSE(Game_menu_buttons[5].flags & SB_HIDDEN);
  // Hovering where Save would be lights nothing.
  move(Game_menu_buttons[3].x + 2, Game_menu_buttons[3].y + 2);
  frame();
  EXPECT_FALSE(Game_menu_buttons[3].flags & SB_HIGHLIGHT);
  set_screen(SCREEN_HUD);
  GameFlags = GF_SINGLE_PLAYER;
  set_screen(SCREEN_GAME_MENU);
  for (int r = 2; r <= 4; r++) EXPECT_FALSE(Game_menu_buttons[r].flags & SB_HIDDEN);
  // Hovering New lights "Game" with it.
  move(Game_menu_buttons[2].x + 2, Game_menu_buttons[2].y + 2);
  frame();
  EXPECT_TRUE(Game_menu_buttons[2].flags & SB_HIGHLIGHT);
  EXPECT_TRUE(Game_menu_buttons[1].flags & SB_HIGHLIGHT);
}

TEST_F(Menus, SavingInCombatWarnsAndLeavesTheMenuOpen) {
  party.save_code = SAVE_IN_COMBAT;
  set_screen(SCREEN_GAME_MENU);
  // Taken by value; the same spot is clicked again after the first popup is answered.
  const ScreenButton save = Game_menu_buttons[3];
  click(save.x + 2, save.y + 2);
  ASSERT_TRUE(popup_is_open());
  EXPECT_STREQ(popup_title(), "Warning");
  EXPECT_STREQ(popup_text(), "Cannot save in combat.");
  answer(0);
  EXPECT_EQ(screen_get_current(), SCREEN_GAME_MENU);
  EXPECT_TRUE(in_ui_mode());
  // The menu is still open, so a second refusal can be tried at once. Its popup is left for
  // TearDown to close.
  party.save_code = SAVE_NOT_HERE;
  click(save.x + 2, save.y + 2);
  EXPECT_STREQ(popup_text(), "Cannot save in Ivory Fens.");
}

TEST_F(Menus, QuitAsksFirstAndYesGoesToTheTitle) {
  set_screen(SCREEN_GAME_MENU);
  const ScreenButton quit = Game_menu_buttons[6];
  click(quit.x + 2, quit.y + 2);
  ASSERT_TRUE(popup_is_open());
  EXPECT_STREQ(popup_title(), "Quit game");
  EXPECT_STREQ(popup_text(), "Are you sure?");
  // Button 0 is Yes and button 1 is No.
  answer(1);  // No
  EXPECT_FALSE(game_state_pending());
  EXPECT_EQ(screen_get_current(), SCREEN_GAME_MENU);
  click(quit.x + 2, quit.y + 2);
  answer(0);  // Yes
  // The change of state is only requested here, not carried out, so the menu stays up and the
  // clicks below still reach it.
  EXPECT_EQ(game_state_requested(), GS_TITLE);
  // New game asks the same way.
  const ScreenButton fresh = Game_menu_buttons[2];
  click(fresh.x + 2, fresh.y + 2);
  EXPECT_STREQ(popup_title(), "New game");
  Hud_hot[0][0] = {1, 0, 3};
  answer(0);
  EXPECT_FALSE(Hud_hot[0][0].in_use);
  ASSERT_EQ(party.started.size(), 1u);
  EXPECT_EQ(party.started[0], "rand-forest01");
  EXPECT_TRUE(game_flags_test(GF_SKIP_SWAP));
  // The flag is global and starting the new game set it, so it is cleared by hand.
  game_flags_clear(GF_SKIP_SWAP);
  // The close box closes the menu.
  const ScreenButton box = Game_menu_buttons[7];
  click(box.x + 2, box.y + 2);
  EXPECT_EQ(screen_get_current(), SCREEN_HUD);
  EXPECT_TRUE(played(36));
}
}  // namespace
