#pragma once
// Screen 13, the conversation text box (see text_box.cpp).

// State word: closed, showing the speaker's text, that text scrolling,
// choosing, the choices scrolling.
enum TextBoxState {
  TEXT_BOX_CLOSED = 0, TEXT_BOX_SPEAKER = 1, TEXT_BOX_SPEAKER_SCROLLING = 2, TEXT_BOX_CHOOSING = 3,
  TEXT_BOX_CHOICES_SCROLLING = 4
};
int text_box_state();
// The name the box shows over the speaker's text.
const char* text_box_speaker();
void text_box_register();

// A level script's line for the speaker panel, posted while the box is
// closed, shows in the box's place for a few seconds of play (see
// text_box.cpp); posted while it is open, the box's own panel shows it.
void text_box_glance_post(const char* text);
// Drawn by the screens' render when the box is not the current screen.
void text_box_glance_render();
bool text_box_glance_shown();
