// The keys the editor's windows take from their inputs, on the toolkit's
// own gadgets without a display: Enter moving through a window's numbers
// to its "OK", Tab round the parameters, and Enter or Esc pressing a
// window's button from a focused input.
#include <cstring>
#include <string>

#include "levelscripts/editor/editor_keys.h"
// The toolkit's headless fixture (mouse, clock, font, event log).
#include "tests/quarn/ui/ui_fixture.cpp"  // NOLINT(bugprone-suspicious-include)

namespace {

constexpr int OK_ID = 40, CANCEL_ID = 41, FIRST_INPUT = 10;

// Focus losses of the numbers rewrite them, as the editor's window does;
// every event is logged too.
bool Decimal = true;
UiWindow* Window = nullptr;
int rewriting_log(int code, int id) {
  if (code == UI_EVENT_FOCUS_LOST && id >= FIRST_INPUT && id < FIRST_INPUT + 5)
    for (UiGadget* g = Window->first_gadget; g; g = g->list_next)
      if (g->id == id) editor_rewrite_number(*static_cast<UiTextInput*>(g), Decimal);
  return ui_log_event(code, id);
}

int key_for(char c) {
  for (int scan = 1; scan < 127; scan++)
    if (key_to_ascii(scan) == c) return scan;
  return 0;
}

class EditorKeys : public UiTest {
 protected:
  UiWindow w;
  UiTextInput in[5];
  UiButton ok, cancel;
  EditorFocusChain chain;

  void SetUp() override {
    UiTest::SetUp();
    open(w, 100, 100, 300, 200);
    w.callback = rewriting_log;
    Window = &w;
    Decimal = true;
    for (int i = 0; i < 5; i++) {
      in[i].create(&w, 10, 10 + 20 * i, 60, 16, FIRST_INPUT + i, 0, false);
      chain.inputs.push_back(&in[i]);
    }
    ok.create(&w, 10, 170, 60, 18, OK_ID, 0, false);
    ok.set_text("OK");
    ok.set_hotkey(KEY_ENTER, 0);
    cancel.create(&w, 80, 170, 60, 18, CANCEL_ID, 0, false);
    cancel.set_text("Cancel");
    cancel.set_hotkey(KEY_ESC, 0);
    chain.ok = &ok;
  }

  // One frame of the editor's input: its windows' keys first, then the toolkit.
  void key(int k, bool (*take)(const EditorFocusChain&, int) = editor_enter_moves_on) {
    frame(take(chain, k) ? 0 : k);
  }
  void type(const char* text) {
    for (const char* c = text; *c; c++) frame(key_for(*c));
  }
  // The button presses a key started end a little later.
  int fired(int id) {
    wait(200);
    int n = 0;
    for (const UiEvent& e : Ui_events) n += e == UiEvent{UI_EVENT_CLICK, id};
    return n;
  }
};

TEST_F(EditorKeys, EnterMovesThroughTheNumbersInUseToOkWhichTheNextEnterPresses) {
  in[1].set_disabled(true);
  in[3].set_hidden(true);
  in[0].set_focus();
  type("2.");
  key(KEY_ENTER);
  EXPECT_EQ(ui_get_focus(), &in[2]);
  EXPECT_STREQ(in[0].get_text(), "2.0");  // rewritten on leaving it
  type("0.5");
  key(KEY_ENTER);
  EXPECT_EQ(ui_get_focus(), &in[4]);
  EXPECT_STREQ(in[2].get_text(), "0.5");
  EXPECT_EQ(fired(OK_ID), 0);  // Enter only moved on so far
  key(KEY_ENTER);
  EXPECT_EQ(ui_get_focus(), &ok);
  EXPECT_STREQ(in[4].get_text(), "0.0");  // an empty value reads as nought
  EXPECT_EQ(fired(OK_ID), 0);
  key(KEY_ENTER);
  EXPECT_EQ(fired(OK_ID), 1);
  EXPECT_EQ(fired(CANCEL_ID), 0);
}

TEST_F(EditorKeys, WholeNumbersAreWrittenBackAsWholeNumbersAndOkOffTakesNoFocus) {
  Decimal = false;
  chain.inputs.assign({&in[0]});
  in[0].set_focus();
  type("007");
  ok.set_disabled(true);
  key(KEY_ENTER);
  EXPECT_EQ(ui_get_focus(), nullptr);  // left, with nowhere to go
  EXPECT_STREQ(in[0].get_text(), "7");
  EXPECT_EQ(fired(OK_ID), 0);
}

TEST_F(EditorKeys, KeysOutsideTheChainGoToTheToolkit) {
  UiTextInput other;
  other.create(&w, 200, 10, 60, 16, 30, 0, false);
  other.set_focus();
  EXPECT_FALSE(editor_enter_moves_on(chain, KEY_ENTER));
  EXPECT_FALSE(editor_tab_cycles(chain, KEY_TAB));
  EXPECT_FALSE(editor_key_presses(chain.inputs, KEY_ENTER, KEY_ENTER, &ok));
  in[0].set_focus();
  EXPECT_FALSE(editor_enter_moves_on(chain, key_for('5')));
  // A focus left in a window that has been hidden belongs to nobody.
  w.set_hidden(true);
  EXPECT_FALSE(editor_enter_moves_on(chain, KEY_ENTER));
  EXPECT_FALSE(editor_key_presses(chain.inputs, KEY_ENTER, KEY_ENTER, &ok));
}

TEST_F(EditorKeys, TabGoesRoundTheInputsInUseAndEnterAndEscPressOkAndCancel) {
  in[2].set_disabled(true);
  in[3].set_disabled(true);
  in[4].set_disabled(true);
  in[0].set_focus();
  key(KEY_TAB, editor_tab_cycles);
  EXPECT_EQ(ui_get_focus(), &in[1]);
  key(KEY_TAB, editor_tab_cycles);
  EXPECT_EQ(ui_get_focus(), &in[0]);  // after the last in use, the first
  EXPECT_STREQ(in[1].get_text(), "0.0");
  in[0].set_text("");
  type("12");
  // Esc in the input presses "Cancel" instead of emptying the input.
  frame(editor_key_presses(chain.inputs, KEY_ESC, KEY_ESC, &cancel) ? 0 : KEY_ESC);
  EXPECT_STREQ(in[0].get_text(), "12");
  EXPECT_EQ(fired(CANCEL_ID), 1);
  in[1].set_focus();
  frame(editor_key_presses(chain.inputs, KEY_ENTER, KEY_ENTER, &ok) ? 0 : KEY_ENTER);
  EXPECT_EQ(fired(OK_ID), 1);
  // A filter's confirming button that is off is not pressed, and the key is
  // still the filter's.
  ok.set_disabled(true);
  EXPECT_TRUE(editor_key_presses(chain.inputs, KEY_ENTER, KEY_ENTER, &ok));
  EXPECT_EQ(fired(OK_ID), 1);
}

}  // namespace
