#pragma once
// The keys the editor's windows take from their inputs before the toolkit
// sees them: Enter in a number moves on to the next number or to the
// window's "OK", Enter in a list's filter confirms as "OK" would, and
// "Edit Script Parameters" takes Tab, Enter and Esc from whichever of its
// inputs holds the focus.
#include <vector>

#include "quarn/ui/ui.h"

// A window's inputs in the order Enter and Tab walk them, and its "OK".
struct EditorFocusChain {
  std::vector<UiTextInput*> inputs;
  UiButton* ok = nullptr;
};

// Enter in one of the chain's inputs while it holds the focus: the focus
// moves to the next input that is shown and enabled, after the last to
// "OK" (where the next Enter presses it). Answers whether it took the key.
bool editor_enter_moves_on(const EditorFocusChain& chain, int key);
// Tab in one of them: the next input in use, after the last the first.
bool editor_tab_cycles(const EditorFocusChain& chain, int key);
// The key `wanted` in one of the inputs while it holds the focus presses
// the button (when it is shown and enabled). Answers whether it took the key.
bool editor_key_presses(const std::vector<UiTextInput*>& inputs, int key, int wanted, UiButton* button);

// A number input as it is written back when it loses the focus: "%.1f" for
// the sound values, "%d" for whole numbers.
void editor_rewrite_number(UiTextInput& in, bool decimal);
