// The conversation text box: the player reads the person's name over a
// script character, never its tag; and a story script's line for the
// speaker panel, with no conversation open, in the box's place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/gameflags.h"
#include "Orrimund/screens/hud.h"
#include "Orrimund/screens/text_box.h"
#include "Orrimund/shell_services.h"
#include "levelscripts/Scripts/script_host.h"
#include "levelscripts/Scripts/script_host_game.h"
#include "levelscripts/text_panel.h"
#include "quarn/os/hook_tables.h"
#include "quarn/os/timer.h"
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

// What the speaker panel's font draws, where on the screen and in what
// colour; the font is the front end's monospaced one (8 pixels a
// character, 10 high), one line a text.
struct Drawn {
  int x, y;
  std::string text;
  TextPanelColour colour;
};
std::vector<Drawn> Draws;
int Clip_x = 0, Clip_y = 0;
TextPanelFont recording_font() {
  TextPanelFont f;
  f.height = [] { return 10; };
  f.wrap = [](const char* text, int, const char** starts, int* lengths, int max) {
    if (max < 1) return 0;
    starts[0] = text;
    lengths[0] = static_cast<int>(std::strlen(text));
    return 1;
  };
  f.width = [](const char*, int length) { return 8 * length; };
  f.draw = [](int x, int y, const char* text, TextPanelColour c) {
    Draws.push_back({Clip_x + x, Clip_y + y, text, c});
  };
  f.set_clip = [](int x, int y, int, int) { Clip_x = x, Clip_y = y; };
  f.restore_clip = [] { Clip_x = Clip_y = 0; };
  f.now_ms = [] { return static_cast<uint32_t>(timer_real_clock); };
  return f;
}
const Drawn* drawn(const char* text) {
  for (const Drawn& d : Draws)
    if (d.text == text) return &d;
  return nullptr;
}

class ScriptLines : public TextBox {
 protected:
  void SetUp() override {
    TextBox::SetUp();
    shell_install();  // the game's party, states and screens, wired as at start-up
    script_host_install_game();
    saved_font_ = *static_cast<const TextPanelFont*>(hook_table_find("TextPanelFont"));
    text_panel_set_font(recording_font());
    screens_level_init_all();
    Draws.clear();
  }
  void TearDown() override {
    game_flags_clear(GF_CUTSCENE);
    script_host_install(nullptr);
    text_panel_set_font(saved_font_);
    TextBox::TearDown();
  }
  TextPanelFont saved_font_;
  // One drawn frame of the given length.
  void show(float seconds) {
    Draws.clear();
    FrameTimer = seconds;
    timer_real_clock += static_cast<int32_t>(seconds * 1000.0f);
    screen_render();
  }
};

// With no conversation open, a story script's line for the speaker panel
// is read where the conversation box stands (above the HUD bar), in the
// panel's colour for copied lines, the newest below the one before; it
// stays for six seconds of play, a cutscene in between taking none of them.
TEST_F(ScriptLines, ALineWithNoConversationOpenShowsInTheBoxsPlaceForSixSecondsOfPlay) {
  const char* first = "Ruvizo acquired skill: Summon!";
  const char* second = "Ruvizo acquired Summon Blackfire Elemental!";
  script_host().hud_text(first);
  script_host().hud_text(second);
  show(0.1f);
  const Drawn* a = drawn(first);
  const Drawn* b = drawn(second);
  ASSERT_NE(a, nullptr) << "the player never sees the script's line";
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->y, a->y + 20) << "a spacer between the two lines";
  const int bar_top = 480 - hud_bar_height();
  EXPECT_GE(a->y, bar_top - 150);
  EXPECT_LE(b->y + 10, bar_top);
  EXPECT_EQ(b->colour.r, 150);
  EXPECT_EQ(b->colour.g, 80);
  EXPECT_EQ(b->colour.b, 80);

  game_flags_set(GF_CUTSCENE);
  for (int i = 0; i < 100; i++) show(0.1f);
  EXPECT_EQ(drawn(second), nullptr) << "nothing over a cutscene";
  game_flags_clear(GF_CUTSCENE);
  for (int i = 0; i < 55; i++) {
    show(0.1f);
    ASSERT_NE(drawn(second), nullptr) << "gone after " << (i + 2) * 100 << " ms";
  }
  for (int i = 0; i < 5; i++) show(0.1f);
  EXPECT_EQ(drawn(second), nullptr) << "still shown after six seconds";
  EXPECT_FALSE(text_box_glance_shown());

  // A line after it is gone shows alone.
  script_host().hud_text(first);
  show(0.1f);
  ASSERT_NE(drawn(first), nullptr);
  EXPECT_EQ(drawn(second), nullptr);
}

// In a conversation the box's own panel shows the line; the box's place
// holds nothing more when the conversation ends, and a line waiting there
// goes when a conversation opens.
TEST_F(ScriptLines, AConversationsBoxTakesThePlace) {
  const char* line = "<party received 30 gold>";
  script_host().hud_text(line);
  ASSERT_TRUE(text_box_glance_shown());
  ASSERT_TRUE(set_screen(SCREEN_TEXT_BOX, const_cast<char*>("Pedrog")));
  EXPECT_FALSE(text_box_glance_shown());
  script_host().hud_text(line);
  EXPECT_FALSE(text_box_glance_shown());
  show(0.1f);
  const Drawn* d = drawn(line);
  ASSERT_NE(d, nullptr) << "in the box's speaker panel";
  EXPECT_EQ(d->x, Speaker_panel.x);
  set_screen(SCREEN_HUD);
  show(0.1f);
  EXPECT_EQ(drawn(line), nullptr);
  EXPECT_FALSE(text_box_glance_shown());
}

}  // namespace
