#pragma once
// The developer editor in the running level: opened and closed by the
// console command "editor" or F11, it lays its main bar over the bottom of
// the view, picks creatures and navpoints under the mouse, and edits the
// live tables through the editor's operations; "Save" writes them back.
#include <string>

// The editor's own open bit: set by the command or key, read by the frame.
extern bool Editor_wanted;
// Set while the editor's windows exist.
bool script_editor_is_open();
void script_editor_toggle();

// Once per gameplay frame, before the game reads its keys: the editor's
// windows take the key they use. Returns the key left for the game (0 while
// one of the editor's dialogs is open).
int script_editor_input(int key);
// Once per rendered frame after the world and screens are drawn: opens or
// closes the windows as the open bit says, picks, places and draws.
void script_editor_frame();
void script_editor_close();
// Takes the mouse ray of the frame while the world's view is set up (the
// screens drawn after it set views of their own).
void script_editor_take_mouse_ray();
// Whether the editor's windows let the game take keys.
bool script_editor_dialogs_closed();

// The status line: shown for 2000 ms from the last call.
void script_editor_status(const char* text);
// The status text while it shows, "" after.
std::string script_editor_status_text();

// Clicks in the 3-D view, apart from the mouse: a left click at a ray (the
// ground point under the mouse, when there is one).
void script_editor_view_click(const struct vector& origin, const struct vector& dir, bool shift);

// "Load" of the level scripts: the creatures the level's script table made
// go, and the table on disk is read again. A table that is missing, or that
// the reading would stop at or lose part of (its level_items.tbl likewise),
// is refused before anything goes: false, with the words of the refusal
// (the file, the line, what was expected there), and the level as it was.
bool editor_reload_level_scripts(std::string* refusal = nullptr);
// "Load" of a cutscene table: the current cutscene's script read from it.
// Either load starts the level and cutscene script clocks from 0.
bool editor_load_cutscene_script(const char* name);
