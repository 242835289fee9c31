// The save screen as a player types a description: what is typed is what
// the save carries, however the save is then made.
#include <gtest/gtest.h>

#include <string>

#include "Orrimund/screens/save_screen.h"
#include "quarn/os/key.h"
#include "tests/Orrimund/screens/front_fixture.h"

namespace {

// Scan codes of the letters typed.
constexpr int KEY_O = 24, KEY_A = 30, KEY_K = 37;

class SaveScreen : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    save_screen_register();
    art("SaveLoad-SL-HiLite640.tga", 90, 28);  // the save/load button
    screen(640, 480);
    static char save_mode = 1;
    ASSERT_TRUE(set_screen(SCREEN_SAVE_LOAD, &save_mode));
  }
  // The new-save entry (first row at 640x480), then its description:
  // editing starts with the entry's "No description", which Escape empties
  // (and ends the editing, which a click on it starts again).
  void type_oak() {
    click(60, 107);
    click(300, 318);
    frame(KEY_ESC);
    click(300, 318);
    for (int key : {KEY_O, KEY_A, KEY_K}) frame(key);
  }
};

TEST_F(SaveScreen, TheTypedDescriptionIsSavedByTheButtonOrADoubleClickOnTheRow) {
  for (bool double_click : {false, true}) {
    party.saves_written.clear();
    party.descriptions_written.clear();
    type_oak();
    frame(KEY_ENTER);
    if (double_click) {
      click(60, 107);
      click(60, 107);
    } else {
      click(60, 107);  // the chosen row chosen again keeps the text
      for (int i = 0; i < 3; i++) frame();
      click(409, 239);  // Save
    }
    for (int i = 0; i < 3; i++) frame();
    ASSERT_EQ(party.descriptions_written.size(), 1u) << (double_click ? "double click" : "button");
    EXPECT_EQ(party.descriptions_written[0], "oak") << (double_click ? "double click" : "button");
    static char save_mode = 1;
    ASSERT_TRUE(set_screen(SCREEN_SAVE_LOAD, &save_mode));
  }
}

// A click on a row, the screen closed and opened again, and a click on the
// same row: two single clicks, which save nothing.
TEST_F(SaveScreen, ClicksEitherSideOfAReopeningAreNoDoubleClick) {
  click(60, 107);
  frame(KEY_ESC);
  static char save_mode = 1;
  ASSERT_TRUE(set_screen(SCREEN_SAVE_LOAD, &save_mode));
  click(60, 107);
  for (int i = 0; i < 3; i++) frame();
  EXPECT_TRUE(party.saves_written.empty());
}

// The new save's "No description" stands in for the player's text: what he
// types replaces it, whether or not he clicked into the box first, and a
// Backspace as his first key clears it rather than eating its last letter.
TEST_F(SaveScreen, TypingOnTheNewSaveReplacesItsStandInText) {
  struct Case {
    bool click_box;
    bool backspace_first;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    party.descriptions_written.clear();
    frame(0, 1000);  // no double click with the last case's
    click(60, 107);  // the new-save entry
    if (c.click_box) click(300, 318);
    if (c.backspace_first) frame(KEY_BACKSP);
    for (int key : {KEY_O, KEY_A, KEY_K}) frame(key);
    frame(KEY_ENTER);
    for (int i = 0; i < 3; i++) frame();
    click(409, 239);  // Save
    for (int i = 0; i < 3; i++) frame();
    ASSERT_EQ(party.descriptions_written.size(), 1u) << c.click_box << c.backspace_first;
    EXPECT_EQ(party.descriptions_written[0], "oak") << c.click_box << c.backspace_first;
    static char save_mode = 1;
    ASSERT_TRUE(set_screen(SCREEN_SAVE_LOAD, &save_mode));
  }
}

}  // namespace
