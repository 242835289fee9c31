#include "levelscripts/editor/editor_keys.h"

#include <cstdio>
#include <cstdlib>

#include "quarn/os/key.h"

namespace {

bool usable(UiGadget* g) { return g && !g->is_hidden() && !g->is_disabled(); }

// Where the chain's focus is: its index, or -1 when none of its inputs has
// it (a focus left behind in a window just hidden counts as none).
int focused(const std::vector<UiTextInput*>& inputs) {
  UiGadget* f = ui_get_focus();
  if (!usable(f)) return -1;
  for (size_t i = 0; i < inputs.size(); i++)
    if (inputs[i] == f) return static_cast<int>(i);
  return -1;
}

// The focus on a button also lights it, so that Enter (its hotkey, or the
// window's selection) presses it and the developer sees which one will go.
void focus_button(UiButton* b) {
  b->set_focus();
  if (UiWindow* w = b->get_window()) w->selection = b;
}

}  // namespace

bool editor_enter_moves_on(const EditorFocusChain& chain, int key) {
  if (key != KEY_ENTER) return false;
  const int at = focused(chain.inputs);
  if (at < 0) return false;
  for (size_t i = static_cast<size_t>(at) + 1; i < chain.inputs.size(); i++)
    if (usable(chain.inputs[i])) {
      chain.inputs[i]->set_focus();
      return true;
    }
  if (usable(chain.ok)) focus_button(chain.ok);
  else chain.inputs[static_cast<size_t>(at)]->drop_focus();
  return true;
}

bool editor_tab_cycles(const EditorFocusChain& chain, int key) {
  if (key != KEY_TAB) return false;
  const int at = focused(chain.inputs);
  if (at < 0) return false;
  const size_t n = chain.inputs.size();
  for (size_t step = 1; step <= n; step++) {
    UiTextInput* next = chain.inputs[(static_cast<size_t>(at) + step) % n];
    if (usable(next)) {
      next->set_focus();
      break;
    }
  }
  return true;
}

bool editor_key_presses(const std::vector<UiTextInput*>& inputs, int key, int wanted, UiButton* button) {
  if (key != wanted || focused(inputs) < 0) return false;
  if (usable(button)) button->press();
  return true;
}

void editor_rewrite_number(UiTextInput& in, bool decimal) {
  char buf[32];
  if (decimal) std::snprintf(buf, sizeof buf, "%.1f", std::atof(in.get_text()));
  else std::snprintf(buf, sizeof buf, "%d", std::atoi(in.get_text()));
  in.set_text(buf);
}
