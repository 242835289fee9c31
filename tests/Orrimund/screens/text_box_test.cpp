// The conversation text box over a script character: the player reads the
// person's name, never the tag the level's script table gives it.
#include <gtest/gtest.h>

#include <string>

#include "Orrimund/screens/text_box.h"
#include "tests/Orrimund/screens/front_fixture.h"

namespace {

class TextBox : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    text_box_register();
  }
};

TEST_F(TextBox, ShowsTheSpeakersNameWithoutItsTag) {
  const struct {
    const char* person;
    const char* shown;
  } cases[] = {{"Rivadara#npc", "Rivadara"}, {"Zazuru#$npc012", "Zazuru"}, {"Hodo", "Hodo"}, {"", ""}};
  for (const auto& c : cases) {
    ASSERT_TRUE(set_screen(SCREEN_TEXT_BOX, const_cast<char*>(c.person))) << c.person;
    EXPECT_EQ(std::string(text_box_speaker()), c.shown) << c.person;
    set_screen(SCREEN_HUD);
  }
}

}  // namespace
