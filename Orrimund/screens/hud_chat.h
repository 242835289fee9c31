#pragma once
// The chat line of a networked game on the HUD: in the gameplay state the
// key chain gives it each key first (Enter opens it, and while it is open
// it keeps every key it uses), and the HUD draws its last lines above the
// input line.

// The display's new lines, then the key: 0 when the chat line took it.
// Outside a networked game's gameplay the key passes untouched.
int hud_chat_input(int key);
// The display lines and, while open, the input line with its cursor.
void hud_chat_render();
