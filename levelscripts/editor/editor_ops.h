#pragma once
// The developer editor's operations on the live script tables, apart from
// any window: script entries added, inserted, moved and deleted with the
// actions' defaults; navpoints added with the first free number, renamed,
// turned and deleted with every reference kept on its navpoint; the unused
// start points cleared by `remove_nav`. Each refusal answers false and
// gives the status line's message; the tables stay as they were.
#include <string>
#include <vector>

#include "quarn/math/vector.h"

class living_entity;
struct Navpoint;

// The number of actions a script entry can hold (action 0 to 32).
#define NUM_EDITOR_ACTIONS 33

struct EditorActionDefault {
  int number;
  int second;
  int walk;        // 1 walks, 0 runs
  bool navpoint;   // the entry starts on the newest navpoint
  bool special;    // its default comes from the creature (move, text, name)
};
const EditorActionDefault& editor_action_default(int action);
// The actions the picker offers a creature, in action order. The cutscene
// directory's animation and effect files are the caller's to find.
std::vector<int> editor_actions_offered(const living_entity* e, bool cutscene_mode, bool have_mvf_files,
                                        bool have_vfx_files);

// Adds an entry of the action to the creature's script of the set (made
// when it has none): appended when `before` is -1, else put at that index.
// The new entry's index, or -1 with the message.
int editor_script_add_entry(living_entity* e, bool cutscene_mode, int action, int before, std::string* message);
// Deletes an entry; a script left empty is removed. False outside.
bool editor_script_delete_entry(living_entity* e, bool cutscene_mode, int index);
// Swaps the entry with its neighbour (-1 up, +1 down); false at either end.
bool editor_script_move_entry(living_entity* e, bool cutscene_mode, int index, int direction);
// The creature's script index in the set, -1 none.
int editor_script_of(const living_entity* e, bool cutscene_mode);

// The first free name "<prefix>%.3d" from 1 in either navpoint table.
std::string editor_navpoint_free_name(const char* prefix);
// A navpoint of the kind (0 level, 1 cutscene, 3 ambient sound; 2 camera)
// at a place, named with the first free number; null with the message when
// its table is full.
Navpoint* editor_navpoint_add(int kind, const vector& pos, std::string* message);
// The most characters a navpoint's name is given by typing: one less than
// the tables keep, as the name input allows.
constexpr int EDITOR_NAVPOINT_NAME_MAX = 14;
// The name input: trimmed and cut to EDITOR_NAVPOINT_NAME_MAX; a name
// another navpoint has, an empty one and one holding a double quote are
// refused (the point keeps its name, and the message says why).
bool editor_navpoint_rename(Navpoint* n, const char* text, std::string* message);
// The name input for a creature: its unique name changes only while
// cutscene scripts are edited (level scripts find their creatures by it),
// and never to an empty name or one holding a double quote. False, the
// creature keeping its name, with the message why.
bool editor_creature_rename(living_entity* e, const char* text, bool cutscene_mode, std::string* message);
// A heading turned by a horizontal mouse movement, kept in -pi to pi.
float editor_heading_turn(float heading, float mouse_dx);
// Deletes a navpoint unless something uses it (a creature of either list
// starting on it, an entry of either script set, a trigger); an ambient
// point takes its ambient sound along.
bool editor_navpoint_delete(bool cutscene, int index, std::string* message);
// `remove_nav`: the level's "$npc" points no living creature uses lose
// their names (left out of the next saved table). How many.
int editor_remove_nav();

// The filter input above a window's list: the entry the typed text chooses,
// an entry equal to the whole text, else the first that begins with it
// (case ignored); -1 for an empty text or no match.
int editor_filter_pick(const std::vector<std::string>& entries, const char* text);
// Whether a sound value input (range, volume, roll-off, delay) takes the
// character after its text: digits, one decimal point, one digit after it.
bool editor_sound_value_accepts(const char* text, int c);

// "Y" dragging: the height at which the mouse ray cuts the upright plane
// through `at` that faces the eye; false when the ray runs along the plane
// or away from it.
bool editor_drag_height(const vector& eye, const vector& ray, const vector& at, float* y);
// A navpoint raised or lowered to a height: its height offset changes with
// it and never goes below 0 (it stops at its ground point).
void editor_navpoint_raise(Navpoint* n, float y);

// What "Change" offers for an entry of a list action: the states by name
// ("do state"), the creature's moves ("play action", "die"), the running
// cutscene's animation and effect files ("play .mvf", "play effect"),
// "(none)" and the items ("replace weapon", "replace armor"); empty for
// the others.
struct EditorChoice {
  std::string text;
  int value;  // state, move or item number; -1 "(none)"
};
std::vector<EditorChoice> editor_change_choices(const living_entity* e, int verb);
// A choice stored into the entry: the file name of "play .mvf" and "play
// effect", else the choice's number.
void editor_entry_choose(struct ScriptAction* a, const EditorChoice& choice);
// The files of the running cutscene's folder that match a pattern ("*.mvf",
// "*.vfx"), by name; none while no cutscene is loaded.
std::vector<std::string> editor_cutscene_files(const char* pattern);

// The save dialog's file name of a script name: the name, shortened so that
// name and suffix stay within 31 characters, with "_demoscript.tbl" (level
// scripts) or "_cscript.tbl" (cutscene scripts); "*** INVALID FILENAME ***"
// for an empty name.
std::string editor_script_file_name(const std::string& script, bool level_mode);
// The longest script name the dialog takes: as many as the file name keeps
// beside its suffix within the game's 32 (16 and 19).
int editor_script_name_limit(bool level_mode);
// The script name of a cutscene script's name or file: without its
// "_cscript.tbl".
std::string editor_cutscene_script_name(const char* name);
// Whether a cutscene script table's "$Level:" line names the level (case
// ignored).
bool editor_cutscene_table_is_for(const std::string& text, const char* level);
