/*
 * Runs the in-game level editor: a bar at the bottom of the screen, windows for creatures,
 * navpoints, doors and clickable meshes, mouse picking and dragging, and the reading and writing
 * of the script tables. W holds the gadgets and S what the editor remembers between frames; the
 * windows share the callback on_event, which edits through the editor_ operations and then
 * refreshes what is shown. Keys come in through script_editor_input, and
 * script_editor_take_mouse_ray has to store the mouse ray before script_editor_frame uses it. The
 * frame call opens, runs and closes the editor as Editor_wanted asks, and the hover it finds is
 * what a click selects.
 */
#include "levelscripts/editor/editor_frame.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/s3d/level_objects.h"
#include "levelscripts/script_ops.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "Engine/camera/game_camera.h"
#include "quarn/gr/gr_font.h"
#include "quarn/ui/dev_dialogs.h"
#include "levelscripts/editor/editor_keys.h"
#include "levelscripts/editor/editor_objects.h"
#include "levelscripts/editor/editor_ops.h"
#include "levelscripts/editor/editor_tables.h"
#include "levelscripts/editor/editor_world.h"
#include "levelscripts/cutscene_script.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/shell.h"
#include "quarn/gr/gr.h"
#include "quarn/gr/gr3d.h"
#include "quarn/gr/gr3d_draw.h"
#include "quarn/os/console.h"
#include "quarn/os/key.h"
#include "quarn/os/timer.h"
#include "quarn/ui/ui.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"

// This is the wish, while S.open is the fact. script_editor_frame compares the two: a level that
// stops being in play closes the editor but leaves this set, so the editor opens again by itself
// once a level is in play.
bool Editor_wanted = false;

namespace {

// Indexed by the MODE_ values below. The mode list stores the same index as its entry value and
// by_mode in script_editor_frame is laid out in the same order, so a new mode has to be added in
// all of these places.
const char* const Mode_names[6] = {"Creature", "Navpoint", "Camera", "Ambient sound", "Door", "Click object"};
enum { MODE_CREATURE, MODE_NAVPOINT, MODE_CAMERA, MODE_AMBIENT, MODE_DOOR, MODE_CLICK };
// What the hover search looks for. It is not the mode itself: with "Change" latched on a walk
// action, for example, the editor is still in creature mode but picks navpoints.
enum { PICK_CREATURES = 1, PICK_NAVPOINTS, PICK_DOORS, PICK_CLICKS };
// One set of kinds serves both the hover and the selection. The kind tells which of the stored
// values counts: the entity handle, the navpoint pointer or the mesh index.
enum { HOVER_NONE, HOVER_CREATURE, HOVER_NAVPOINT, HOVER_DOOR, HOVER_CLICK };

// Gadget ids: one callback answers them all.
enum Id {
  // Gadget arrays take a run of ids, and the name after a run starts past its end. ID_PARAM_INPUT
  // + 5 leaves +0 to +4 for the five parameter inputs; a longer array needs a wider gap, or two
  // gadgets answer to one id in on_event.
  ID_MODE = 7500, ID_POS, ID_ORI, ID_Y, ID_NEW, ID_DEL, ID_SAVE, ID_LOAD, ID_PAUSE, ID_TIME, ID_NAME, ID_PREV,
  ID_NEXT, ID_CUTSCENE, ID_SCRIPT_LIST, ID_ADD, ID_INSERT, ID_DEL_ENTRY, ID_UP, ID_DOWN, ID_CHANGE, ID_EDIT,
  ID_TYPE_LIST, ID_TYPE_OK, ID_TYPE_CANCEL, ID_ACTION_LIST, ID_ACTION_OK, ID_ACTION_CANCEL, ID_SAVE_NAME,
  ID_SAVE_FILE, ID_SAVE_OK, ID_SAVE_CANCEL, ID_SAVE_LEVEL, ID_SAVE_CUT, ID_SAVE_RADIOS, ID_LOAD_FILTER,
  ID_LOAD_LIST, ID_LOAD_OK, ID_LOAD_CANCEL, ID_LOAD_LEVEL, ID_LOAD_CUT, ID_LOAD_RADIOS, ID_PARAM_OK,
  ID_PARAM_CANCEL, ID_PARAM_INPUT, ID_MODE_LIST = ID_PARAM_INPUT + 5, ID_MODE_OK, ID_MODE_CANCEL,
  ID_TEAM_RADIOS, ID_TEAM_0, ID_TEAM_1, ID_TEAM_2, ID_TEAM_3, ID_LEVEL_INPUT, ID_TEAM_OK, ID_TEAM_CANCEL,
  ID_AMB_FILTER, ID_AMB_LIST, ID_AMB_INPUT, ID_AMB_OK = ID_AMB_INPUT + 4, ID_AMB_CANCEL, ID_DOOR_RADIOS,
  // Two ids for the door's two sound lists, then six for its inputs, numbered 3 * sound + field.
  // is_sound_input and sound_input_of rely on these runs being unbroken.
  ID_DOOR_OPEN, ID_DOOR_CLOSE, ID_DOOR_FILTER, ID_DOOR_LIST, ID_DOOR_INPUT = ID_DOOR_LIST + 2,
  ID_DOOR_LOCKED = ID_DOOR_INPUT + 6, ID_DOOR_PICK, ID_DOOR_KEY, ID_DOOR_KEYS, ID_DOOR_OK, ID_DOOR_CANCEL,
  ID_CLICK_MSG, ID_CLICK_GIVE, ID_CLICK_ITEMS, ID_CLICK_COUNT, ID_CLICK_OK, ID_CLICK_REMOVE, ID_ITEM_FILTER,
  ID_ITEM_LIST, ID_ITEM_COUNT, ID_ITEM_OK, ID_ITEM_CANCEL,
  ID_WINDOW,
};

// One object allocated at the first opening. make_windows runs create on the same gadgets again at
// each later opening, so a setting that has to outlive a closing does not belong here.
struct Widgets {
  UiWindow bar, types, picker, save, load, params, modes, team, ambient, door, click, item;
  UiButton mode, pos, ori, y, add_new, del, save_b, load_b, pause, time_back, prev, next, cutscene, add, insert,
      del_entry, up, down, change, edit;
  UiTextInput name;
  UiListBox script_list;
  UiListBox type_list;
  UiButton type_ok, type_cancel;
  UiListBox action_list;
  UiButton action_ok, action_cancel;
  UiStatic save_label, file_label, file_name;
  UiTextInput script_name;
  UiContainer save_radios;
  UiRadioButton save_level, save_cut;
  UiButton save_ok, save_cancel;
  UiTextInput load_filter;
  UiListBox load_list;
  UiContainer load_radios;
  UiRadioButton load_level, load_cut;
  UiButton load_ok, load_cancel;
  UiStatic param_title, param_labels[5];
  UiTextInput param_inputs[5];
  UiButton param_ok, param_cancel;
  UiListBox mode_list;
  UiButton mode_ok, mode_cancel;
  UiStatic team_label, level_label, level_default;
  UiContainer team_radios;
  UiRadioButton teams[4];
  UiTextInput level;
  UiButton team_ok, team_cancel;
  // The ambient sound of an ambient-sound navpoint.
  UiTextInput amb_filter;
  UiListBox amb_list;
  UiStatic amb_labels[4];
  UiTextInput amb_inputs[4];  // min range, volume, roll-off, loop delay
  UiButton amb_ok, amb_cancel;
  // A door's two sounds (one list and set of inputs shown at a time), its
  // lock and key.
  UiContainer door_radios;
  UiRadioButton door_open, door_close;
  UiTextInput door_filter;
  // Index 0 is the opening sound and 1 the closing sound, as in door_inputs and in the ids. Both
  // sets are filled when the window opens, and the radio buttons merely change which one is
  // visible.
  UiListBox door_lists[2];
  UiStatic door_labels[3];
  UiTextInput door_inputs[2][3];  // min range, volume, roll-off of each sound
  UiCheckbox door_locked;
  UiStatic door_pick_label, door_percent, door_key_label;
  UiTextInput door_pick, door_key;
  UiListBox door_keys;
  UiButton door_ok, door_cancel;
  // A clickable mesh's message and gift.
  UiStatic click_mesh_label, click_mesh, click_msg_label, click_count_label;
  UiTextInput click_msg, click_count;
  UiCheckbox click_give;
  UiListBox click_items;
  UiButton click_ok, click_remove;
  // A level navpoint's level item.
  UiTextInput item_filter;
  UiListBox item_list;
  UiStatic item_count_label;
  UiTextInput item_count;
  UiButton item_ok, item_cancel;
};

// Replaced by a fresh State at each opening, apart from the two dirty flags that make_windows
// carries over. Creatures are kept by handle and looked up when needed; navpoints are kept by
// plain pointer, so code that deletes or reloads navpoints must clear both hover and selection.
struct State {
  bool open = false;
  int mode = MODE_CREATURE;
  int pick = PICK_CREATURES;
  int hover_kind = HOVER_NONE;
  int32_t hover_entity = -1;
  // Counts only while hover_kind is HOVER_NAVPOINT: the frame resets the kind and leaves the old
  // pointer standing here.
  Navpoint* hover_nav = nullptr;
  int sel_kind = HOVER_NONE;
  int32_t sel_entity = -1;
  Navpoint* sel_nav = nullptr;
  int hover_mesh = -1, sel_mesh = -1;  // door and clickable meshes
  bool ambients_dirty = false, items_dirty = false;  // what the next save rewrites besides the script table
  // Index into Character_infos, -1 until a type has been confirmed in the list. It stays after a
  // creature is made, so the list opens on it the next time.
  int chosen_type = -1;   // the character-type list's choice
  int picker_before = -1; // "I": the entry the new one goes before; -1 appends
  bool picker_changes = false;        // the picker lists "Change"'s choices for the selected entry
  std::vector<EditorChoice> choices;  // those choices, by the picker's entry values
  struct Label {
    int x, y;
    // Borrowed from the navpoint, not a copy. script_editor_take_mouse_ray clears and refills the
    // labels at each call.
    const char* name;
  };
  std::vector<Label> labels;  // navpoint names on the screen while Shift or Ctrl is held
  // The verb added last, so that the picker opens on it and the same action can be added again
  // with one confirmation.
  int last_action = 0;
  // The mouse column at the end of the last frame's drag; drag turns the selection by the
  // difference.
  int prev_mouse_x = 0;
  vector eye{0, 0, 0}, ray{0, 0, 1};  // the mouse ray of the frame
  // Set by the first click in the view. It decides at closing whether the kept view is brought
  // back or the camera is just aimed at the leader again.
  bool camera_freed = false;
  // Whether GF_NO_UI was already set before the editor set it; closing clears the flag only when
  // it was not.
  bool no_ui_was = false;
  bool window_paused = false;  // an open window paused the game (it was running before)
  // The selection's name when its editing began: each letter typed renames
  // at once, so a name erased to nothing goes back to this one.
  std::string name_at_edit;
  char status[256] = {};
  RealTimestamp status_until;
};

Widgets* W = nullptr;  // made when the editor first opens
State S;

// Looked up by handle at each call rather than kept as a pointer across frames. The result is null
// when another kind of thing, or nothing, is selected.
living_entity* selected_creature() {
  return S.sel_kind == HOVER_CREATURE ? entity_from_handle(S.sel_entity) : nullptr;
}
// The latched button is the only record of this mode. It decides which of a creature's two scripts
// is listed and edited and which kind of navpoint a click makes. Before the gadgets exist the
// answer is false.
bool cutscene_mode() { return W && W->cutscene.is_latched(); }

// The two keys go into the button's hotkey slots 0 and 1; -1 leaves a slot unset. A modifier such
// as KEY_CTRLED is part of the key value.
void button(UiWindow* w, UiButton& b, int x, int y, int wd, int h, int id, const char* text, int key1 = -1,
            int key2 = -1, uint32_t flags = 0) {
  b.create(w, x, y, wd, h, id, flags, false);
  b.set_text(text);
  if (key1 >= 0) b.set_hotkey(key1, 0);
  if (key2 >= 0) b.set_hotkey(key2, 1);
}
// Labels share the id -1, for which on_event has no case.
void label(UiWindow* w, UiStatic& s, int x, int y, int wd, int h, const char* text) {
  s.create(w, x, y, wd, h, -1, false);
  s.set_text(text);
}

// --- the script list -------------------------------------------------------------------------

ScriptCharacter* current_script() {
  // Two steps: the creature gives an index for the kind of script in view, and the index gives the
  // record. A null result covers both no creature selected and a creature without such a script,
  // so callers need one test.
  const living_entity* e = selected_creature();
  const int i = e ? editor_script_of(e, cutscene_mode()) : -1;
  return i >= 0 ? script_character_at(i) : nullptr;
}
// The value of a list entry is the action's index in the script, as refresh_script_list sets it.
// Callers still compare it with action_count, because the list holds a copy that may be older than
// the script.
int selected_entry() {
  const UiListEntry* sel = W->script_list.get_selection();
  return sel ? sel->value : -1;
}
// The list holds formatted text, not the actions, so whatever changes a script calls this
// afterwards. It is rebuilt from nothing, which loses the selection; select names the entry to
// choose again, and a negative value leaves none chosen.
void refresh_script_list(int select) {
  W->script_list.clear();
  if (const ScriptCharacter* c = current_script()) {
    for (int i = 0; i < c->action_count; i++) {
      std::string action, params;
      editor_entry_format(&action, &params, c->actions[i]);
      const std::string text = params.empty() ? action : action + " " + params;
      // The index has to be the entry's value: selected_entry hands it straight back as a position
      // in the actions array.
      W->script_list.add_entry(text.c_str())->value = i;
    }
    W->script_list.layout_changed();
    if (select >= 0) W->script_list.select_by_value(select, true);
  }
}

// The console's record of an entry the editor set.
void report_entry(int at) {
  // The range test lets callers pass on the -1 of a failed addition without checking it
  // themselves.
  const ScriptCharacter* c = current_script();
  const living_entity* e = selected_creature();
  if (!c || !e || at < 0 || at >= c->action_count) return;
  std::string action, params;
  editor_entry_format(&action, &params, c->actions[at]);
  console_printf("Editor entry %d of %s: %s %s\n", at, e->get_name(), action.c_str(), params.c_str());
}

// "Change" on these offers a list in the action picker instead of a click.
bool change_by_list(int verb) {
  // No verb stands both here and in change_by_click. A verb in neither keeps the "Change" button
  // disabled.
  return verb == SV_DO_STATE || verb == SV_PLAY_ACTION || verb == SV_DIE || verb == SV_PLAY_MVF ||
         verb == SV_PLAY_EFFECT || verb == SV_REPLACE_WEAPON || verb == SV_REPLACE_ARMOR;
}

// For these "Change" latches and the next click in the view supplies the target: a creature's name
// for SV_PASS_GO and SV_FOLLOW, a navpoint for the others.
bool change_by_click(int verb) {
  switch (verb) {
    case SV_WALK_TO: case SV_RUN_TO: case SV_MOVE_THROUGH: case SV_WAIT_AT: case SV_WANDER: case SV_WANDER_FOR:
    case SV_TRIGGER_NAV: case SV_TELEPORT_TO: case SV_SYNCH_TELEPORT: case SV_PASS_GO: case SV_FOLLOW:
      return true;
    default: return false;
  }
}

// The labels of "Edit Script Parameters" for each action: empty, none.
const char* const* edit_labels(int verb) {
  // Each array ends with a null, and a label's place decides the field behind it: the first is the
  // action's value, or its name for SV_PASS_GO and SV_FOLLOW, and later ones are seconds, except
  // the second of SV_FOLLOW, which is value. "Walk?" is known by its text and stands for the
  // opposite of run. SV_WANDER_FOR therefore maps to value, seconds and run.
  static const char* const none[] = {nullptr};
  static const char* const time[] = {"Time:", nullptr};
  static const char* const wander[] = {"dist from nav:", "Walk?", nullptr};
  static const char* const wander_for[] = {"dist from nav:", "time:", "Walk?", nullptr};
  static const char* const hostile[] = {"npx(0), monster(1)", nullptr};
  static const char* const say[] = {"display time", nullptr};
  static const char* const lab[] = {"Label id", nullptr};
  static const char* const go[] = {"Goto id", nullptr};
  static const char* const block[] = {"block(1), noblock(0)", nullptr};
  static const char* const dist[] = {"dist", nullptr};
  static const char* const visits[] = {"visits", nullptr};
  static const char* const pass[] = {"NPC to go", nullptr};
  static const char* const show[] = {"show(1) hide(0)", nullptr};
  static const char* const synch[] = {"synch_point", nullptr};
  static const char* const follow[] = {"NPC to follow", "time (-1=inf)", nullptr};
  static const char* const combat[] = {"norm(0), com(1)", nullptr};
  static const char* const onoff[] = {"off(0), on(1)", nullptr};
  // Verbs without parameters get an array whose first label is null. script_editor_frame disables
  // "Edit" on that, and open_params returns.
  switch (verb) {
    case SV_WAIT_AT: return time;
    case SV_WANDER: return wander;
    case SV_WANDER_FOR: return wander_for;
    case SV_TURN_HOSTILE: return hostile;
    case SV_SAY: return say;
    case SV_LABEL: return lab;
    case SV_GOTO: return go;
    case SV_NO_BLOCK: return block;
    case SV_TRIGGER: case SV_TRIGGER_NAV: return dist;
    case SV_TRIGGER_VISIT: return visits;
    case SV_PASS_GO: return pass;
    case SV_SHOW_HIDE: return show;
    case SV_SYNCH: case SV_SYNCH_TELEPORT: return synch;
    case SV_FOLLOW: return follow;
    case SV_COMBAT_MODE: return combat;
    case SV_GUARD_SPLINE: case SV_ONE_HAND: return onoff;
    default: return none;
  }
}

void open_params() {
  // Script and entry are looked up here and again in apply_params, so the window keeps no pointer
  // to the action while it is open.
  ScriptCharacter* c = current_script();
  const int at = selected_entry();
  if (!c || at < 0 || at >= c->action_count) return;
  const ScriptAction& a = c->actions[at];
  const char* const* labels = edit_labels(a.verb);
  if (!labels[0]) return;
  char buf[64];
  for (int i = 0; i < 5; i++) {
    // The arrays are shorter than five, so labels[i] may be read only if no null comes before it.
    // The loop stops at the first null: for SV_WAIT_AT, with one label, i = 2 already ends at k =
    // 1 and labels[2] is not touched.
    const bool used = labels[0] && [&] { for (int k = 0; k <= i; k++) if (!labels[k]) return false; return true; }();
    W->param_labels[i].set_text(used ? labels[i] : "");
    W->param_inputs[i].set_enabled(used);
    buf[0] = 0;
    if (used) {
      // "Walk?" has to be the last label to be recognised here, so a new label goes before it. The
      // action stores run, the window asks for walking: an entry with run set is shown as 0.
      const bool walk = labels[i + 1] == nullptr && !strcmp(labels[i], "Walk?");
      if (walk) std::snprintf(buf, sizeof buf, "%d", a.run ? 0 : 1);
      else if ((a.verb == SV_PASS_GO || a.verb == SV_FOLLOW) && i == 0) std::snprintf(buf, sizeof buf, "%s", a.name ? a.name : "");
      else if (a.verb == SV_FOLLOW && i == 1) std::snprintf(buf, sizeof buf, "%d", a.value);
      else if (i == 0) std::snprintf(buf, sizeof buf, "%d", a.value);
      else std::snprintf(buf, sizeof buf, "%d", static_cast<int>(a.seconds));
    }
    W->param_inputs[i].set_text(buf);
  }
  W->params.set_hidden(false);
  W->param_inputs[0].set_focus();
}

// Declared early because apply_params refuses names too, while the definition stands with the
// other name handling.
void name_refused(const std::string& message);

// The reverse of open_params: its tests have to choose the same field for the same label, or a
// value shown from one field would be written into another.
void apply_params() {
  ScriptCharacter* c = current_script();
  const int at = selected_entry();
  if (!c || at < 0 || at >= c->action_count) return;
  ScriptAction& a = c->actions[at];
  const char* const* labels = edit_labels(a.verb);
  for (int i = 0; i < 5 && labels[i]; i++) {
    const char* text = W->param_inputs[i].get_text();
    // Text that does not start with a number, or none at all, reads as 0.
    const int n = std::atoi(text);
    if (!strcmp(labels[i], "Walk?")) a.run = n == 0;
    else if ((a.verb == SV_PASS_GO || a.verb == SV_FOLLOW) && i == 0) {
      // Only this field is passed by; the loop goes on, so the other parameters are still applied.
      if (std::strchr(text, '"')) {
        name_refused("A name or message cannot hold a double quote: the tables have no way to write one.");
        continue;
      }
      // The input's text is replaced the next time the window opens, so the action gets its own
      // string instead of the gadget's buffer.
      a.name = script_string_copy(text);
    } else if (a.verb == SV_FOLLOW && i == 1) a.value = n;
    else if (i == 0) a.value = n;
    else a.seconds = static_cast<float>(n);
  }
  refresh_script_list(at);
  report_entry(at);
}

// --- the windows ----------------------------------------------------------------------------

// A window pauses the game while it is open and gives back what it found: a
// game the designer paused stays paused when the window closes.
void pause_for_window() {
  // When the game is already paused, window_paused keeps its value. A window opened while another
  // window's pause lasts still gives that pause back, and the designer's own pause is not taken
  // for a window's.
  if (shell_ui_mode()) return;
  shell_ui_mode_enter();
  S.window_paused = true;
}
void resume_after_window() {
  // Both tests are needed: the first keeps a pause that was there before the window, the second
  // avoids leaving the pause mode when it has already ended by another way.
  if (S.window_paused && shell_ui_mode()) shell_ui_mode_leave();
  S.window_paused = false;
}

std::string refusal_text(const TableProblem& p) {
  char text[512];
  std::snprintf(text, sizeof text, "Unable to load \"%s\": at line %d, expected %s. The level is kept as it was.",
                p.file.c_str(), p.line, p.expected.c_str());
  return text;
}

// A "Load" refused: the level as it was, the game as the designer left it,
// and a dialog with the words.
void refuse_load(const std::string& refusal) {
  // The pause is given back before the dialog opens. The caller has hidden the load window by
  // then, so nothing else would do it.
  resume_after_window();
  console_printf("Editor load refused: %s\n", refusal.c_str());
  const UiWindow* d = retry_dialog_open(400, "Error!", refusal.c_str(), DIALOG_OK, nullptr, nullptr, nullptr, 11);
  console_printf("Editor dialog at %d %d %d %d\n", d->x, d->y, d->width, d->height);
}

std::string level_script_name() {
  // A level without a script name of its own uses the level's name.
  return Level_position.script[0] ? Level_position.script : Level_position.level;
}
std::string level_table_name(const std::string& script) { return editor_script_file_name(script, true); }

// A cutscene script is loaded (a cutscene plays, or one was read).
bool cutscene_script_current() { return cscript_current_name()[0] != '\0'; }

// The save dialog's file name follows the script name and its kind.
void save_name_changed() {
  // run_save takes the file to write from the file_name label, so this has to run after each
  // change of the script name or of its kind.
  const std::string name = W->script_name.get_text();
  W->file_name.set_text(editor_script_file_name(name, W->save_level.is_checked()).c_str());
  W->save_ok.set_enabled(!name.empty());
  console_printf("Editor save name \"%s\" file \"%s\"\n", name.c_str(), std::string(W->file_name.get_text()).c_str());
}

// "Level script" shows the level's script name, read-only; "Cutscene
// script" the current cutscene's, to be edited.
void save_kind_chosen(bool level) {
  // The two kinds have different length limits. The limit is set before the text and the name is
  // cut to it, so the input does not start with more than it would accept from typing.
  const std::string name = level ? level_script_name() : editor_cutscene_script_name(cscript_current_name());
  W->script_name.set_max_length(editor_script_name_limit(level));
  W->script_name.set_text(name.substr(0, static_cast<size_t>(editor_script_name_limit(level))).c_str());
  W->script_name.set_disabled(level);
  if (!level) W->script_name.set_focus();
  // Called outright, so the file name is right even if setting the text from code raises no event.
  save_name_changed();
}

void open_save() {
  pause_for_window();
  const bool cut = cutscene_mode();
  W->save_cut.set_disabled(!cutscene_script_current());
  (cut ? W->save_cut : W->save_level).choose();
  // Called directly after the radio button is chosen, so the name and file are filled in at
  // opening without depending on a toggle event.
  save_kind_chosen(!cut);
  W->save.set_hidden(false);
  W->save_ok.set_focus();
  console_printf("Editor save window for %s\n", std::string(W->file_name.get_text()).c_str());
}

// Success hides the save window and gives the pause back. The error cases fall through to the
// dialog at the end and leave the save window open, so the designer can correct the cause and try
// again. The request is read only for a table that would not load again.
void save_report(int code, const std::string& file, const EditorSaveRequest* request = nullptr) {
  char text[400];
  switch (code) {
    case EDITOR_SAVED:
      std::snprintf(text, sizeof text, "Script \"%s\" saved.", file.c_str());
      script_editor_status(text);
      console_printf("%s\n", text);
      // Hidden first, then resumed: the log line below reports the pause as the designer now has
      // it, which is still on if it was on before the window opened.
      W->save.set_hidden(true);
      resume_after_window();
      console_printf("Editor pause %s\n", shell_ui_mode() ? "on" : "off");
      return;
    case EDITOR_SCRIPT_READ_ONLY:
      std::snprintf(text, sizeof text,
                    "Unable to save because the script file \"%s\" is read-only. Make sure you have the file "
                    "checked out.", file.c_str());
      break;
    case EDITOR_LEVEL_TABLE_READ_ONLY: case EDITOR_LEVEL_ITEMS_READ_ONLY:
      std::snprintf(text, sizeof text,
                    "Unable to save because the table file \"%s\" is read-only. Make sure you have the file "
                    "checked out.", code == EDITOR_LEVEL_TABLE_READ_ONLY ? editor_level_table_name().c_str()
                                                                          : "level_items.tbl");
      break;
    case EDITOR_SCRIPT_WRITE_FAILED: case EDITOR_LEVEL_TABLE_WRITE_FAILED: case EDITOR_LEVEL_ITEMS_WRITE_FAILED:
      std::snprintf(text, sizeof text, "Error occurred while writing \"%s\".",
                    code == EDITOR_SCRIPT_WRITE_FAILED ? file.c_str()
                    : code == EDITOR_LEVEL_TABLE_WRITE_FAILED ? editor_level_table_name().c_str()
                                                              : "level_items.tbl");
      break;
    case EDITOR_SCRIPT_UNREADABLE:
      std::snprintf(text, sizeof text,
                    "Unable to save \"%s\": the table would not load again (at line %d, expected %s). Nothing "
                    "was written; the file on disk is as it was.",
                    file.c_str(), request ? request->unreadable_line : 0,
                    request ? request->unreadable_expected.c_str() : "?");
      break;
    default: std::snprintf(text, sizeof text, "An unknown error occurred while saving."); break;
  }
  console_printf("%s\n", text);
  retry_dialog_open(400, "Error!", text, DIALOG_OK, nullptr, nullptr, nullptr, 11);
}

void run_save() {
  char dir[VFILE_MAX_PATH];
  if (!vfile_type_dir_path(Scripts_path_type, dir)) return;
  EditorSaveRequest r;
  // Trailing separators come off before the path is resolved; an empty result ends the loop
  // safely. If resolving fails, the folder is used as it was given.
  r.dir = dir;
  while (!r.dir.empty() && (r.dir.back() == '/' || r.dir.back() == '\\')) r.dir.pop_back();
  char resolved[VFILE_MAX_PATH];
  if (vfile_resolve_path(r.dir.c_str(), resolved, sizeof resolved)) r.dir = resolved;
  r.script_file = W->file_name.get_text();
  r.level_mode = W->save_level.is_checked();
  // The tables the game read, wherever it found them (loose files only).
  const auto loose = [](const std::string& file) {
    // An empty path means there is no file that can be written over: it was not found, it lies
    // inside a pack, or it has no full path. A path that cannot be resolved is given in its
    // unresolved form.
    FileHandle f;
    if (!f.find(file.c_str(), VFILE_ANY_TYPE) || f.pack_entry() || !f.full_path()) return std::string();
    char path[VFILE_MAX_PATH];
    return vfile_resolve_path(f.full_path(), path, sizeof path) ? std::string(path) : std::string(f.full_path());
  };
  r.level_table_path = loose(editor_level_table_name());
  r.items_path = loose("level_items.tbl");
  r.ambients_dirty = S.ambients_dirty;
  r.items_dirty = S.items_dirty;
  // The request also carries answers: the dirty flags as the save left them, and for an unreadable
  // table the line and the words expected, which save_report puts into its message.
  const int code = editor_save(r);
  // A file that failed stays due for the next save.
  S.ambients_dirty = r.ambients_dirty;
  S.items_dirty = r.items_dirty;
  save_report(code, r.script_file, &r);
}

// The load dialog's files: the level's own script table, or the cutscene
// script tables ("_cscript.tbl", the ending compared exactly) whose
// "$Level:" names this level.
void fill_load_list() {
  // Called on opening and at each change of the radio buttons, so it starts from an empty list and
  // ends with the filter cleared and "Load" disabled until an entry is chosen.
  W->load_list.clear();
  if (W->load_level.is_checked()) {
    // Listed without looking for the file; a missing one is reported by the load itself.
    W->load_list.add_entry(level_table_name(level_script_name()).c_str());
  } else {
    VFileListEntry head;
    // The head is a sentinel in a ring, not a file: the walk begins at head.next and ends on
    // coming back to the head. The entries are released by vfile_list_free.
    vfile_list_init(&head);
    vfile_list_files(&head, Scripts_path_type, "*.*", VF_LIST_SORT_NAME | VF_LIST_KEEP_EXT);
    for (VFileListEntry* e = head.next; e != &head; e = e->next) {
      const size_t n = std::strlen(e->name);
      // The ending is 12 characters long. The length test keeps the pointer from starting before
      // the name; "intro_cscript.tbl" has 17 characters, so its comparison starts at character 5.
      if (n < 12 || std::strcmp(e->name + n - 12, "_cscript.tbl") != 0) continue;
      FileHandle f;
      std::string text;
      if (f.open(e->name, VF_READ, Scripts_path_type) != 0) continue;
      // The whole table is read, because the level it belongs to is named inside the file and not
      // in its file name. A file that cannot be opened is left out of the list.
      text.resize(static_cast<size_t>(f.size()));
      if (!text.empty()) f.read(text.data(), static_cast<int>(text.size()));
      f.close();
      if (editor_cutscene_table_is_for(text, Level_position.level)) W->load_list.add_entry(e->name);
    }
    vfile_list_free(&head);
  }
  W->load_list.layout_changed();
  W->load_filter.set_text("");
  // Disabled here and enabled by ID_LOAD_LIST when an entry is selected.
  W->load_ok.set_enabled(false);
}

void open_load() {
  pause_for_window();
  // A cutscene script reads only while its cutscene is current.
  W->load_cut.set_disabled(Cscript_cutscene_index < 0);
  (cutscene_mode() && Cscript_cutscene_index >= 0 ? W->load_cut : W->load_level).choose();
  // Has to follow the choice of the radio button, which it reads to decide which files to list.
  fill_load_list();
  W->load.set_hidden(false);
}

void show_types() {
  // The entry's value is the index into Character_infos. Nameless slots are left out, so an
  // entry's position in the list can differ from that index.
  W->type_list.clear();
  for (int i = 0; i < Num_character_infos; i++)
    if (Character_infos[i].name) W->type_list.add_entry(Character_infos[i].name)->value = i;
  W->type_list.layout_changed();
  if (S.chosen_type >= 0) W->type_list.select_by_value(S.chosen_type, true);
  W->types.set_hidden(false);
  console_printf("Editor character types shown\n");
}

void show_picker(int before) {
  const living_entity* e = selected_creature();
  if (!e) return;
  S.picker_before = before;
  // The picker window serves two purposes; pick_action reads this flag to tell a new entry from a
  // changed one.
  S.picker_changes = false;
  W->action_list.clear();
  for (int a : editor_actions_offered(e, cutscene_mode(), !editor_cutscene_files("*.mvf").empty(),
                                     !editor_cutscene_files("*.vfx").empty()))
    W->action_list.add_entry(Script_verb_names[a])->value = a;
  W->action_list.layout_changed();
  W->action_list.select_by_value(S.last_action, true);
  W->picker.set_hidden(false);
  std::string offered;
  for (const UiListEntry* a = W->action_list.first_entry(); a; a = a->next)
    offered += std::string(offered.empty() ? "" : ", ") + a->text;
  console_printf("Editor actions offered: %s\n", offered.c_str());
}

// "Change" on a list action: its choices in the action picker, the entry's
// own chosen.
void show_change_choices() {
  // Fills the picker with values for the selected entry instead of verbs. With no choices it
  // returns before the flag is set, and the window stays closed.
  ScriptCharacter* c = current_script();
  const int at = selected_entry();
  if (!c || at < 0 || at >= c->action_count) return;
  S.choices = editor_change_choices(selected_creature(), c->actions[at].verb);
  if (S.choices.empty()) return;
  // From here until pick_action runs, the list's values are positions in S.choices, so that vector
  // must stay as it is while the picker is open.
  S.picker_changes = true;
  W->action_list.clear();
  for (size_t i = 0; i < S.choices.size(); i++)
    W->action_list.add_entry(S.choices[i].text.c_str())->value = static_cast<int>(i);
  W->action_list.layout_changed();
  const ScriptAction& a = c->actions[at];
  // Movie and effect entries name a file and are matched by name without regard to case; the other
  // list actions are matched by their number.
  const bool by_file = a.verb == SV_PLAY_MVF || a.verb == SV_PLAY_EFFECT;
  for (size_t i = 0; i < S.choices.size(); i++)
    if (by_file ? a.name && !strcasecmp(S.choices[i].text.c_str(), a.name) : S.choices[i].value == a.value)
      W->action_list.select_by_value(static_cast<int>(i), true);
  W->picker.set_hidden(false);
  console_printf("Editor choices: %zu\n", S.choices.size());
}

// The window is hidden before anything is tested, so confirming without a selection simply closes
// it.
void pick_action() {
  const UiListEntry* sel = W->action_list.get_selection();
  living_entity* e = selected_creature();
  W->picker.set_hidden(true);
  if (!sel || !e) return;
  if (S.picker_changes) {
    S.picker_changes = false;
    ScriptCharacter* c = current_script();
    const int at = selected_entry();
    // Looked up and checked again, because the script or its selected entry may have changed since
    // the picker was filled.
    if (!c || at < 0 || at >= c->action_count || sel->value < 0 || sel->value >= static_cast<int>(S.choices.size()))
      return;
    editor_entry_choose(&c->actions[at], S.choices[static_cast<size_t>(sel->value)]);
    refresh_script_list(at);
    report_entry(at);
    return;
  }
  S.last_action = sel->value;
  console_printf("Editor action %s for %s\n", Script_verb_names[sel->value], e->get_name());
  std::string message;
  // A refusal comes back as a negative position with a message. The refresh then selects nothing
  // and report_entry returns, so both calls can follow without a branch.
  const int at = editor_script_add_entry(e, cutscene_mode(), sel->value, S.picker_before, &message);
  if (at < 0) script_editor_status(message.c_str());
  refresh_script_list(at);
  report_entry(at);
}

// Doors and clickable meshes belong to the level, so moving, turning, adding, deleting and
// stepping are disabled in those two modes. Their windows, opened by a right click, are how they
// are edited.
void set_mode(int mode) {
  S.mode = mode;
  W->mode.set_text(Mode_names[mode]);
  const bool objects = mode == MODE_DOOR || mode == MODE_CLICK;
  for (UiButton* b : {&W->pos, &W->ori, &W->y, &W->add_new, &W->del, &W->prev, &W->next}) b->set_disabled(objects);
}

// Gives an empty string, not null, for a negative index, a missing mesh or a nameless one, so the
// result can go straight into text gadgets and log lines.
const char* mesh_name(int mesh) {
  const LevelMeshInstance* m = mesh >= 0 ? level_mesh_get(mesh) : nullptr;
  return m && m->name ? m->name : "";
}

// The one place that changes what is selected while the editor runs. The name input, the script
// list and name_at_edit are brought into line with it, and the arguments that do not belong to the
// kind reset the fields left from the last selection.
void select(int kind, int32_t entity, Navpoint* nav, int mesh = -1) {
  S.sel_kind = kind;
  S.sel_entity = entity;
  S.sel_nav = nav;
  S.sel_mesh = mesh;
  if (!W) return;
  // The input stops at the longest name the selection takes, so what is
  // typed is what is kept.
  W->name.set_max_length(kind == HOVER_NAVPOINT   ? EDITOR_NAVPOINT_NAME_MAX
                         : kind == HOVER_CREATURE ? 31
                                                  : UI_TEXT_CAPACITY - 1);
  if (kind == HOVER_DOOR || kind == HOVER_CLICK) {
    W->name.set_text(mesh_name(mesh));
  } else if (kind == HOVER_CREATURE) {
    const living_entity* e = entity_from_handle(entity);
    W->name.set_text(e ? e->get_name() : "");
  } else if (kind == HOVER_NAVPOINT) {
    W->name.set_text(nav ? nav->name : "");
  } else {
    W->name.set_text("");
  }
  // Taken from the input, so it is the name as shown. apply_name goes back to it when the designer
  // erases everything.
  S.name_at_edit = W->name.get_text();
  refresh_script_list(-1);
  if (kind == HOVER_CREATURE) {
    const ScriptCharacter* c = current_script();
    const living_entity* e = entity_from_handle(entity);
    console_printf("Editor selected %s, %d script entries\n", e ? e->get_name() : "", c ? c->action_count : 0);
  } else if (kind == HOVER_NAVPOINT && nav) {
    console_printf("Editor selected navpoint %s\n", nav->name);
  }
}

// The name the selection has now, as the name input shows it.
std::string selection_name() {
  // Gives an empty string when nothing is selected or the creature no longer exists.
  if (S.sel_kind == HOVER_DOOR || S.sel_kind == HOVER_CLICK) return mesh_name(S.sel_mesh);
  if (S.sel_kind == HOVER_NAVPOINT) return S.sel_nav ? S.sel_nav->name : "";
  const living_entity* e = selected_creature();
  return e ? e->get_name() : "";
}

// A refused name is said where the designer looks, and in the console log.
void name_refused(const std::string& message) {
  script_editor_status(message.c_str());
  console_printf("Editor name refused: %s\n", message.c_str());
}

// The name input applied to the selection. A name refused keeps the old
// one; a name that cannot change here (a creature's in level scripts, a
// mesh's) takes no typing: the input shows it again at once.
void apply_name() {
  // Runs at each change of the text, so a rename happens letter by letter.
  // script_editor_view_click and step_selection call it as well, before they replace the selection
  // and with it the input's text.
  std::string message, ignored;
  const char* typed = W->name.get_text();
  // Erased to nothing, the name is the one it had when its editing began,
  // not the last letter left on the way.
  const bool erased = typed[std::strspn(typed, " \t\r\n")] == '\0' && !S.name_at_edit.empty();
  if (S.sel_kind == HOVER_NAVPOINT && S.sel_nav) {
    // The old name is put back first, then the blank text is still tried below so that its refusal
    // gives the message to show.
    if (erased) editor_navpoint_rename(S.sel_nav, S.name_at_edit.c_str(), &ignored);
    if (!editor_navpoint_rename(S.sel_nav, typed, &message)) name_refused(message);
  } else if (living_entity* e = selected_creature()) {
    if (erased && cutscene_mode()) editor_creature_rename(e, S.name_at_edit.c_str(), true, &ignored);
    if (!editor_creature_rename(e, typed, cutscene_mode(), &message)) {
      // Level mode puts the name back at once, as creatures cannot be renamed there. In cutscene
      // mode the refused text stays in the input so typing can go on, and losing the focus
      // restores the kept name.
      if (!cutscene_mode()) W->name.set_text(e->get_name());
      name_refused(message);
    }
  } else if ((S.sel_kind == HOVER_DOOR || S.sel_kind == HOVER_CLICK) && selection_name() != W->name.get_text()) {
    W->name.set_text(selection_name().c_str());
    name_refused("A mesh's name is the level's and cannot change in the editor.");
  }
}

// A navpoint is selected by pointer but deleted by table and index, so both tables are searched: c
// = 0 is the level's, c = 1 the cutscene's. A refused deletion keeps the selection.
void delete_selection() {
  std::string message;
  if (S.sel_kind == HOVER_NAVPOINT && S.sel_nav) {
    for (int c = 0; c < 2; c++)
      for (int i = 0; i < navpoint_count(c != 0); i++)
        if (navpoint_at(c != 0, i) == S.sel_nav) {
          if (!editor_navpoint_delete(c != 0, i, &message)) {
            script_editor_status(message.c_str());
            return;
          }
          // The hover may be the navpoint just deleted, and the frame does not look for a new
          // hover while the left button is held, so it is cleared along with the selection.
          S.hover_kind = HOVER_NONE;
          select(HOVER_NONE, -1, nullptr);
          return;
        }
  } else if (living_entity* e = selected_creature()) {
    if (!editor_delete_creature(e, &message)) {
      // An empty message is a refusal without words, and the status line already shown is then
      // left alone.
      if (!message.empty()) script_editor_status(message.c_str());
      return;
    }
    S.hover_kind = HOVER_NONE;
    select(HOVER_NONE, -1, nullptr);
  }
}

void step_selection(int step) {
  // Has to come first: selecting the next object overwrites the name input.
  apply_name();
  // With nothing selected the pick kind decides where stepping begins: among the creatures if
  // those are being picked, otherwise among the navpoints.
  if (S.sel_kind == HOVER_CREATURE || (S.sel_kind == HOVER_NONE && S.pick == PICK_CREATURES)) {
    if (living_entity* e = editor_creature_step(selected_creature(), step)) select(HOVER_CREATURE, e->handle, nullptr);
  } else if (Navpoint* n = editor_navpoint_step(S.sel_kind == HOVER_NAVPOINT ? S.sel_nav : nullptr, step,
                                                cutscene_mode())) {
    select(HOVER_NAVPOINT, -1, n);
  }
}

// Brings the dead back and starts the level script again. Dead party members are passed over.
void time_back() {
  living_entity* dead = entity_dead_list();
  for (living_entity* e = entity_first(dead); e;) {
    // Taken before the call, because resurrecting may take the entity off the list being walked.
    living_entity* next = entity_next(dead, e);
    if (e->type != OBJ_DEAD_PLAYER) e->resurrect();
    e = next;
  }
  level_script_restart();
}

// --- the object windows ---------------------------------------------------------------------

// The game's sound folder, which the sound layer finds its files in by name.
int sound_path_type() {
  // Searches by folder name instead of a fixed number. Slashes are turned one way and case is
  // ignored, so a folder registered as "data/sounds/pc" matches too. The first match is used; -1
  // means none.
  for (int t = 1; t < FS_NUM_PATH_TYPES + 8; t++) {
    if (!vfile_type_valid(t)) continue;
    std::string dir = vfile_type_dir_name(t);
    std::replace(dir.begin(), dir.end(), '/', '\\');
    if (!strcasecmp(dir.c_str(), "data\\sounds\\pc")) return t;
  }
  return -1;
}

void fill_sounds(UiListBox& list) {
  list.clear();
  const int type = sound_path_type();
  // Without the sound folder the list is simply empty, and with an empty list no filter can enable
  // a confirming button.
  if (type >= 0) {
    VFileListEntry head;
    vfile_list_init(&head);
    vfile_list_files(&head, type, "*.wav", VF_LIST_SORT_NAME | VF_LIST_KEEP_EXT);
    for (VFileListEntry* e = head.next; e != &head; e = e->next) list.add_entry(e->name);
    vfile_list_free(&head);
  }
  list.layout_changed();
}

// An entry's value is its index into Item_infos; nameless items are left out. The added gold entry
// gets -2, which is neither an index nor the -1 used for no item.
void fill_items(UiListBox& list, bool with_gold) {
  list.clear();
  // Gold is a key too; the item table may already name it.
  if (with_gold && item_lookup("gold") < 0) list.add_entry("gold")->value = -2;
  for (int i = 0; i < Num_item_infos; i++)
    if (Item_infos[i].name && Item_infos[i].name[0]) list.add_entry(Item_infos[i].name)->value = i;
  list.layout_changed();
}

// Keeps the order of the list, so the position editor_filter_pick returns can be given to
// entry_at.
std::vector<std::string> entry_texts(const UiListBox& list) {
  std::vector<std::string> out;
  for (const UiListEntry* e = list.first_entry(); e; e = e->next) out.emplace_back(e->text);
  return out;
}

// Null when the list has fewer entries than the index asks for.
UiListEntry* entry_at(const UiListBox& list, int index) {
  UiListEntry* e = list.first_entry();
  for (; e && index > 0; index--) e = e->next;
  return e;
}

// A filter input's change: the entry it names is chosen and shown, and the
// window's confirming button follows whether there is one.
void filter_changed(const UiTextInput& filter, UiListBox& list, UiButton* ok) {
  // The pick is a position in the list, negative when nothing fits; then the selection is cleared
  // and the confirming button disabled. The door window passes no button, since a door may be
  // confirmed without a sound or key.
  const int at = editor_filter_pick(entry_texts(list), filter.get_text());
  if (UiListEntry* e = at >= 0 ? entry_at(list, at) : nullptr) list.set_selection(e, true);
  else list.clear_selection();
  if (ok) ok->set_enabled(at >= 0);
}

// An entry chosen in a list is written into the window's filter.
void list_chosen(const UiListBox& list, UiTextInput& filter) {
  // With nothing selected the filter keeps the text that was typed.
  if (const UiListEntry* e = list.get_selection()) filter.set_text(e->text);
}

// Shown with one decimal, so 12.34 appears as "12.3", and confirming the window reads back what is
// shown.
void set_value(UiTextInput& in, float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
  in.set_text(buf);
}
// Empty text reads as 0.
float value_of(const UiTextInput& in) { return static_cast<float>(std::atof(in.get_text())); }
void set_number(UiTextInput& in, int v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", v);
  in.set_text(buf);
}

// The character set keeps out signs and letters, while editor_sound_value_accepts judges further
// what is typed.
void sound_input(UiWindow* w, UiTextInput& in, int x, int y, int id) {
  in.create(w, x, y, 36, 16, id, 0, false);
  in.set_valid_chars("01234567890.");
  in.set_filter(editor_sound_value_accepts);
  in.set_max_length(8);
}

// The tables' strings end at a double quote and have no escape for one: a
// name or message holding one would end the table's reading there. It is
// refused as it is typed, and the designer told so.
bool no_quote_typed(const char*, int c) {
  if (c != '"') return true;
  name_refused("A name or message cannot hold a double quote: the tables have no way to write one.");
  return false;
}

bool is_sound_input(int id) {
  return (id >= ID_AMB_INPUT && id < ID_AMB_INPUT + 4) || (id >= ID_DOOR_INPUT && id < ID_DOOR_INPUT + 6);
}
UiTextInput* sound_input_of(int id) {
  if (id >= ID_AMB_INPUT && id < ID_AMB_INPUT + 4) return &W->amb_inputs[id - ID_AMB_INPUT];
  // The offset splits into sound and field. ID_DOOR_INPUT + 4 gives 4 / 3 = 1, the closing sound,
  // and 4 % 3 = 1, its volume.
  if (id >= ID_DOOR_INPUT && id < ID_DOOR_INPUT + 6) return &W->door_inputs[(id - ID_DOOR_INPUT) / 3][(id - ID_DOOR_INPUT) % 3];
  return nullptr;
}

// Serves as a test as well as a lookup: on_event rewrites a number when the focus leaves it if
// this is not null. The parameter inputs are not here, since two of them can hold a name.
UiTextInput* whole_number_input(int id) {
  switch (id) {
    case ID_LEVEL_INPUT: return &W->level;
    case ID_ITEM_COUNT: return &W->item_count;
    case ID_CLICK_COUNT: return &W->click_count;
    case ID_DOOR_PICK: return &W->door_pick;
    default: return nullptr;
  }
}

// The keys the windows' inputs pass on: Enter in a number moves on to the
// next or to "OK", Enter in a filter or the script name confirms, the
// parameters take Tab, Enter and Esc, and Enter or Esc leaves the name.
bool window_keys(int key) {
  // Gives true when the key has been used up. It runs before ui_process, so an input that wants
  // Enter gets it ahead of the "OK" button that has Enter as its hotkey.
  const EditorFocusChain numbers[] = {
      {{&W->amb_inputs[0], &W->amb_inputs[1], &W->amb_inputs[2], &W->amb_inputs[3]}, &W->amb_ok},
      // One sound's inputs are shown at a time; the hidden ones are passed by.
      {{&W->door_inputs[0][0], &W->door_inputs[0][1], &W->door_inputs[0][2], &W->door_inputs[1][0],
        &W->door_inputs[1][1], &W->door_inputs[1][2], &W->door_pick},
       &W->door_ok},
      {{&W->level}, &W->team_ok},
      {{&W->item_count}, &W->item_ok},
      {{&W->click_count}, &W->click_ok},
  };
  for (const EditorFocusChain& c : numbers)
    if (editor_enter_moves_on(c, key)) return true;
  const std::pair<UiTextInput*, UiButton*> confirming[] = {
      {&W->amb_filter, &W->amb_ok},   {&W->item_filter, &W->item_ok}, {&W->load_filter, &W->load_ok},
      {&W->door_filter, &W->door_ok}, {&W->script_name, &W->save_ok},
  };
  for (const auto& [in, ok] : confirming)
    if (editor_key_presses({in}, key, KEY_ENTER, ok)) return true;
  const EditorFocusChain params{{&W->param_inputs[0], &W->param_inputs[1], &W->param_inputs[2], &W->param_inputs[3],
                                 &W->param_inputs[4]},
                                &W->param_ok};
  if (editor_tab_cycles(params, key) || editor_key_presses(params.inputs, key, KEY_ENTER, &W->param_ok) ||
      editor_key_presses(params.inputs, key, KEY_ESC, &W->param_cancel))
    return true;
  // Leaving the input lets letters work as hotkeys of the bar again, and the loss of focus makes
  // ID_NAME show the name that was kept.
  if ((key == KEY_ENTER || key == KEY_ESC) && ui_get_focus() == &W->name) {
    W->name.drop_focus();
    return true;
  }
  return false;
}

// The file part of a sound kept under its folder name.
std::string bare_file(const char* kept) {
  // Sounds are kept with their folder while the lists show bare file names: "Doors\creak.wav"
  // gives "creak.wav", and a name without a backslash comes back unchanged.
  const char* slash = std::strrchr(kept, '\\');
  return slash ? slash + 1 : kept;
}

// The sound is found by the navpoint's position. If there is none, the window starts with range
// 10, volume 1, roll-off 1 and delay 0. The navpoint is selected first, because apply_ambient
// later works on the selection.
void open_ambient(Navpoint* n) {
  select(HOVER_NAVPOINT, -1, n);
  pause_for_window();
  fill_sounds(W->amb_list);
  const AmbientSoundInfo* a = ambient_sound_at(ambient_sound_find(n->pos));
  W->amb_filter.set_text(a ? bare_file(a->sound).c_str() : "");
  // Called directly so that the list's selection and the "OK" button fit the filter text just set;
  // an empty filter belongs to a point that has no sound yet.
  filter_changed(W->amb_filter, W->amb_list, &W->amb_ok);
  set_value(W->amb_inputs[0], a ? a->min_range : 10.0f);
  set_value(W->amb_inputs[1], a ? a->volume : 1.0f);
  set_value(W->amb_inputs[2], a ? a->rolloff : 1.0f);
  set_value(W->amb_inputs[3], a ? a->delay : 0.0f);
  W->ambient.set_hidden(false);
  W->amb_filter.set_focus();
  console_printf("Editor ambient window for %s\n", n->name);
}

// Reads the gadgets after the window has been hidden. Nothing is done without a selected navpoint
// and a chosen sound.
void apply_ambient() {
  Navpoint* n = S.sel_kind == HOVER_NAVPOINT ? S.sel_nav : nullptr;
  const UiListEntry* e = W->amb_list.get_selection();
  if (!n || !e) return;
  const bool made = editor_ambient_set(*n, e->text, value_of(W->amb_inputs[0]), value_of(W->amb_inputs[1]),
                                       value_of(W->amb_inputs[2]), value_of(W->amb_inputs[3]));
  // The ambient table becomes due for the next save whether or not the sound could be made.
  S.ambients_dirty = true;
  if (!made) script_editor_status("Unable to load the ambient sound.");
  console_printf("Editor ambient %s at %s: %s, range %s volume %s roll-off %s delay %s\n", e->text, n->name,
                 made ? "made" : "failed", W->amb_inputs[0].get_text(), W->amb_inputs[1].get_text(),
                 W->amb_inputs[2].get_text(), W->amb_inputs[3].get_text());
}

// Which of the door's two sounds the window shows.
void door_show_sound(int which) {
  // Hiding leaves both sets with their contents, so switching back and forth loses nothing. The
  // filter above them is shared and is written again from the list now shown.
  for (int k = 0; k < 2; k++) {
    W->door_lists[k].set_hidden(k != which);
    for (UiTextInput& in : W->door_inputs[k]) in.set_hidden(k != which);
  }
  const UiListEntry* e = W->door_lists[which].get_selection();
  W->door_filter.set_text(e ? e->text : "");
}
int door_sound_shown() { return W->door_close.is_checked() ? 1 : 0; }

// The fields are disabled, not emptied: apply_door reads the pick percentage and the key for an
// unlocked door too.
void door_lock_controls(bool locked) {
  W->door_pick.set_enabled(locked);
  W->door_key.set_enabled(locked);
  W->door_keys.set_enabled(locked);
}

// A mesh that is not a door returns before anything is selected or paused.
void open_door(int mesh) {
  EditorDoor d;
  if (!editor_door_get(mesh, &d)) return;
  select(HOVER_DOOR, -1, nullptr, mesh);
  pause_for_window();
  const EditorDoorSound* sounds[2] = {&d.open, &d.close};
  for (int k = 0; k < 2; k++) {
    fill_sounds(W->door_lists[k]);
    // Selected by bare name, since the list shows files without their folder. A sound with no file
    // gets the starting values 5, 1 and 1 below instead of those in the record.
    if (!sounds[k]->file.empty()) W->door_lists[k].select_by_text(bare_file(sounds[k]->file.c_str()).c_str(), true);
    set_value(W->door_inputs[k][0], sounds[k]->file.empty() ? 5.0f : sounds[k]->min_range);
    set_value(W->door_inputs[k][1], sounds[k]->file.empty() ? 1.0f : sounds[k]->volume);
    set_value(W->door_inputs[k][2], sounds[k]->file.empty() ? 1.0f : sounds[k]->rolloff);
  }
  W->door_open.choose();
  door_show_sound(0);
  W->door_locked.set_checked(d.locked);
  set_number(W->door_pick, d.pick_percent);
  fill_items(W->door_keys, true);
  W->door_key.set_text("");
  // The key's name is written into its input only if the item is in the list; otherwise the input
  // stays empty.
  if (d.key_item >= 0 && W->door_keys.select_by_value(d.key_item, true)) list_chosen(W->door_keys, W->door_key);
  door_lock_controls(d.locked);
  W->door.set_hidden(false);
  console_printf("Editor door window for %s\n", mesh_name(mesh));
}

// Builds a new record from the gadgets and does not read the door's present one. A sound with no
// entry chosen stays as a fresh EditorDoor has it.
void apply_door() {
  const int mesh = S.sel_kind == HOVER_DOOR ? S.sel_mesh : -1;
  if (mesh < 0) return;
  EditorDoor d;
  EditorDoorSound* sounds[2] = {&d.open, &d.close};
  static const char* const folder = "Doors\\";
  for (int k = 0; k < 2; k++) {
    const UiListEntry* e = W->door_lists[k].get_selection();
    if (!e) continue;
    // The folder is put back in front of the name that bare_file stripped for the list.
    sounds[k]->file = std::string(folder) + e->text;
    sounds[k]->min_range = value_of(W->door_inputs[k][0]);
    sounds[k]->volume = value_of(W->door_inputs[k][1]);
    sounds[k]->rolloff = value_of(W->door_inputs[k][2]);
  }
  d.locked = W->door_locked.is_checked();
  d.pick_percent = std::atoi(W->door_pick.get_text());
  const UiListEntry* key = W->door_keys.get_selection();
  // Looked up by name again, not by the entry's value; no selection gives -1, no key.
  d.key_item = key ? item_lookup(key->text) : -1;
  editor_door_set(mesh, d);
  console_printf("Editor door %s: open \"%s\" close \"%s\" locked %d pick %d key %d\n", mesh_name(mesh),
                 d.open.file.c_str(), d.close.file.c_str(), d.locked ? 1 : 0, d.pick_percent, d.key_item);
}

// editor_click_for yields the mesh's record, and null when the table has no room for one, so this
// can fail before anything is selected or paused.
void open_click(int mesh) {
  ClickRecord* c = editor_click_for(mesh);
  if (!c) {
    script_editor_status("Unable to add click object -- the level's click table is full.");
    return;
  }
  select(HOVER_CLICK, -1, nullptr, mesh);
  pause_for_window();
  W->click_mesh.set_text(mesh_name(mesh));
  W->click_msg.set_text(c->message);
  // A count above 0 is what makes a gift: the box is checked for it, and the item list and count
  // are enabled by the same test.
  W->click_give.set_checked(c->give > 0);
  set_number(W->click_count, c->give);
  fill_items(W->click_items, false);
  W->click_items.set_enabled(c->give > 0);
  W->click_count.set_enabled(c->give > 0);
  W->click.set_hidden(false);
  W->click_msg.set_focus();
  console_printf("Editor click window for %s\n", mesh_name(mesh));
}

void apply_click() {
  const int mesh = S.sel_kind == HOVER_CLICK ? S.sel_mesh : -1;
  if (mesh < 0) return;
  std::string error;
  if (!editor_click_set(mesh, W->click_msg.get_text(), W->click_give.is_checked(), std::atoi(W->click_count.get_text()),
                        &error))
    script_editor_status(error.c_str());
  console_printf("Editor click %s: \"%s\"\n", mesh_name(mesh), W->click_msg.get_text());
}

// Opens on the item the navpoint already has. The index is checked against the item table before
// its name is used, and a navpoint without an item starts with an empty filter and a count of 1.
void open_level_item(Navpoint* n) {
  select(HOVER_NAVPOINT, -1, n);
  pause_for_window();
  fill_items(W->item_list, false);
  const LevelItemEntry* e = level_item_at(n->level_item);
  W->item_filter.set_text(e && e->item >= 0 && e->item < Num_item_infos ? Item_infos[e->item].name : "");
  filter_changed(W->item_filter, W->item_list, &W->item_ok);
  set_number(W->item_count, e ? e->count : 1);
  W->item.set_hidden(false);
  W->item_filter.set_focus();
  console_printf("Editor level item window for %s\n", n->name);
}

void apply_level_item() {
  Navpoint* n = S.sel_kind == HOVER_NAVPOINT ? S.sel_nav : nullptr;
  if (!n) return;
  const UiListEntry* e = W->item_list.get_selection();
  std::string message;
  // The items table becomes due for saving only when the change was accepted; a refusal shows its
  // message and leaves the flag as it was.
  if (!editor_level_item_set(n, e ? e->value : -1, std::atoi(W->item_count.get_text()), &message))
    script_editor_status(message.c_str());
  else
    S.items_dirty = true;
  // Read again through the navpoint, because the call above may have given it a different level
  // item.
  const LevelItemEntry* r = level_item_at(n->level_item);
  console_printf("Editor level item at %s: %s\n", n->name, r ? r->name : "(none)");
}

// A window's "OK" or "Cancel": hidden, and the game as the window found it.
void close_window(UiWindow& w) {
  w.set_hidden(true);
  resume_after_window();
}

int on_event(int code, int id) {
  // Returns nonzero for an event it has used. Most cases act on a click and return fired, so other
  // events of the same gadget pass by unused.
  if (!W) return 0;
  const bool fired = code == UI_EVENT_CLICK;
  switch (id) {
    case ID_MODE:
      if (fired) {
        W->mode_list.select_by_value(S.mode, true);
        W->modes.set_hidden(false);
      }
      return fired;
    case ID_MODE_OK: case ID_MODE_LIST:
      // Confirming with the button and choosing an entry in the list do the same. The event code
      // alone is not enough, since the two ids share this case.
      if (fired || (id == ID_MODE_LIST && code == UI_EVENT_ENTRY_CHOSEN)) {
        if (const UiListEntry* e = W->mode_list.get_selection()) {
          set_mode(e->value);
          console_printf("Editor mode %s\n", Mode_names[e->value]);
        }
        W->modes.set_hidden(true);
        return 1;
      }
      return 0;
    case ID_MODE_CANCEL: if (fired) W->modes.set_hidden(true); return fired;
    // Moving and turning exclude each other, so latching one releases the other. "Y" is
    // independent and only limits "Pos" to height.
    case ID_POS: if (fired) { W->pos.toggle_latched(); W->ori.set_latched(false); } return fired;
    case ID_ORI: if (fired) { W->ori.toggle_latched(); W->pos.set_latched(false); } return fired;
    case ID_Y: if (fired) W->y.toggle_latched(); return fired;
    case ID_NEW:
      if (!fired) return 0;
      switch (S.mode) {
        case MODE_CREATURE:
          // The type list appears when "New" is being latched, not when a second press releases
          // it, so the test comes before the toggle.
          if (!W->add_new.is_latched()) show_types();
          W->add_new.toggle_latched();
          break;
        case MODE_NAVPOINT: case MODE_AMBIENT:
          W->add_new.toggle_latched();
          if (W->add_new.is_latched()) S.pick = PICK_NAVPOINTS;
          break;
        // A camera navpoint needs no click in the view: it is made at once where the game camera
        // stands. Only the eye of the fetched view is used.
        case MODE_CAMERA: {
          std::string message;
          vector eye;
          matrix orient;
          float fov;
          game_camera.get_view(&eye, &orient, &fov);
          if (!editor_navpoint_add(NAV_CAMERA, eye, &message)) script_editor_status(message.c_str());
          break;
        }
        default: break;
      }
      return 1;
    case ID_DEL: if (fired) delete_selection(); return fired;
    case ID_SAVE: if (fired) open_save(); return fired;
    case ID_LOAD: if (fired) open_load(); return fired;
    case ID_PAUSE:
      if (fired) {
        // The designer's own pause: no window gives it back.
        S.window_paused = false;
        if (shell_ui_mode()) shell_ui_mode_leave();
        else shell_ui_mode_enter();
        console_printf("Editor pause %s\n", shell_ui_mode() ? "on" : "off");
      }
      return fired;
    case ID_TIME: if (fired) time_back(); return fired;
    case ID_NAME:
      // Three events share the work: gaining the focus notes the name to fall back on, each change
      // applies the text, and losing the focus writes the name that was kept.
      if (code == UI_EVENT_TEXT_CHANGED) apply_name();
      // Left with a name that was refused, the input shows the name kept.
      if (code == UI_EVENT_FOCUS_LOST && S.sel_kind != HOVER_NONE) W->name.set_text(selection_name().c_str());
      if (code == UI_EVENT_FOCUS_GAINED) S.name_at_edit = selection_name();
      return code == UI_EVENT_TEXT_CHANGED;
    case ID_PREV: if (fired) step_selection(-1); return fired;
    case ID_NEXT: if (fired) step_selection(1); return fired;
    case ID_SCRIPT_LIST:
      // A latched "Change" belongs to the entry it was pressed for. Dropping it here keeps the
      // next click in the view from altering a different entry.
      if (code == UI_EVENT_SELECTION_CHANGED) W->change.set_latched(false);
      return 0;
    case ID_CUTSCENE:
      if (fired) {
        W->cutscene.toggle_latched();
        // Turning the mode over swaps the listed script for the creature's other one, so a waiting
        // "Change" and the list's selection are both dropped.
        W->change.set_latched(false);
        refresh_script_list(-1);
        console_printf("Editor cutscene scripts %s\n", cutscene_mode() ? "on" : "off");
      } else if (code == UI_EVENT_RIGHT_DOUBLE_CLICK) {
        cscript_restore_objects();
        console_printf("Editor cutscene objects put back\n");
      }
      return fired || code == UI_EVENT_RIGHT_DOUBLE_CLICK;
    case ID_SAVE_LEVEL: case ID_SAVE_CUT:
      if (code == UI_EVENT_TOGGLED) save_kind_chosen(id == ID_SAVE_LEVEL);
      return 0;
    case ID_SAVE_NAME:
      if (code == UI_EVENT_TEXT_CHANGED) save_name_changed();
      return 0;
    case ID_LOAD_LEVEL: case ID_LOAD_CUT:
      if (code == UI_EVENT_TOGGLED) fill_load_list();
      return 0;
    case ID_ADD: if (fired) show_picker(-1); return fired;
    case ID_INSERT: if (fired) show_picker(selected_entry()); return fired;
    case ID_DEL_ENTRY:
      if (fired) {
        const int at = selected_entry();
        if (living_entity* e = selected_creature(); e && at >= 0) {
          editor_script_delete_entry(e, cutscene_mode(), at);
          // The selection moves to the entry before the one deleted: after deleting entry 3 entry
          // 2 is chosen, and after deleting entry 0 the new entry 0.
          refresh_script_list(at > 0 ? at - 1 : 0);
        }
      }
      return fired;
    case ID_UP: case ID_DOWN:
      if (fired) {
        // The moved entry stays selected, so repeated presses carry it along: entry 2 moved up is
        // selected again as entry 1. If the move is refused, the list is left as it is.
        const int at = selected_entry(), dir = id == ID_UP ? -1 : 1;
        if (living_entity* e = selected_creature(); e && editor_script_move_entry(e, cutscene_mode(), at, dir))
          refresh_script_list(at + dir);
      }
      return fired;
    case ID_CHANGE:
      if (fired) {
        const ScriptCharacter* c = current_script();
        const int at = selected_entry();
        // List actions open their choices at once; for the rest the button latches and waits for a
        // click in the view.
        if (c && at >= 0 && at < c->action_count && change_by_list(c->actions[at].verb)) show_change_choices();
        else W->change.toggle_latched();
      }
      return fired;
    case ID_EDIT: if (fired) open_params(); return fired;
    case ID_TYPE_OK: case ID_TYPE_LIST:
      if (fired || (id == ID_TYPE_LIST && code == UI_EVENT_ENTRY_CHOSEN)) {
        if (const UiListEntry* e = W->type_list.get_selection()) {
          S.chosen_type = e->value;
          console_printf("Editor character type %s\n", e->text);
        }
        W->types.set_hidden(true);
        return 1;
      }
      return 0;
    case ID_TYPE_CANCEL:
      if (fired) {
        W->types.set_hidden(true);
        // "New" was latched when the list opened. Cancelling releases it, so the next click
        // selects instead of making a creature.
        W->add_new.set_latched(false);
      }
      return fired;
    case ID_ACTION_OK: case ID_ACTION_LIST:
      if (fired || (id == ID_ACTION_LIST && code == UI_EVENT_ENTRY_CHOSEN)) {
        pick_action();
        return 1;
      }
      return 0;
    case ID_ACTION_CANCEL: if (fired) W->picker.set_hidden(true); return fired;
    case ID_SAVE_OK: if (fired) run_save(); return fired;
    case ID_SAVE_CANCEL:
      if (fired) {
        W->save.set_hidden(true);
        resume_after_window();
      }
      return fired;
    case ID_LOAD_LIST:
      if (code == UI_EVENT_SELECTION_CHANGED || code == UI_EVENT_ENTRY_CHOSEN) {
        const UiListEntry* e = W->load_list.get_selection();
        W->load_ok.set_enabled(e != nullptr);
        if (e) W->load_filter.set_text(e->text);
      }
      return 0;
    case ID_LOAD_OK:
      if (fired && W->load_cut.is_checked()) {
        const UiListEntry* e = W->load_list.get_selection();
        const std::string name = editor_cutscene_script_name(e ? e->text : "");
        W->load.set_hidden(true);
        // The table is checked before the pause, the selection or the loaded script is touched, so
        // a refusal leaves them as they were.
        if (TableProblem problem; !cscript_table_check(name.c_str(), &problem)) {
          refuse_load(refusal_text(problem));
          return fired;
        }
        // Leaves the pause whoever made it, and window_paused is cleared so that no later window
        // tries to give it back.
        shell_ui_mode_leave();
        S.window_paused = false;
        select(HOVER_NONE, -1, nullptr);
        S.hover_kind = HOVER_NONE;
        const bool read = editor_load_cutscene_script(name.c_str());
        W->cutscene.set_disabled(!cutscene_script_current());
        script_editor_status(read ? "Cutscene script loaded." : "Unable to load the cutscene script.");
        console_printf("Cutscene script %s %s: %d characters\n", name.c_str(), read ? "loaded" : "not loaded",
                       script_character_count());
      } else if (fired) {
        W->load.set_hidden(true);
        std::string refusal;
        // The reload comes first and the selection is cleared right after it: on success the old
        // navpoints and creatures are gone, on a refusal the selection is still good and is kept.
        if (!editor_reload_level_scripts(&refusal)) {
          refuse_load(refusal);
          return fired;
        }
        // A load lets the world run again, so the scripts just read are seen running.
        shell_ui_mode_leave();
        S.window_paused = false;
        console_printf("Editor pause off\n");
        select(HOVER_NONE, -1, nullptr);
        S.hover_kind = HOVER_NONE;
        // The items have just been read from their table again, so no change to them is waiting.
        // The ambient flag is not touched.
        S.items_dirty = false;
        script_editor_status("Level scripts loaded.");
        console_printf("Level scripts loaded: %d characters, %d level items\n", script_character_count(),
                       level_item_count());
        // What the tables made of the doors, for whoever watches the log.
        for (int m = 0; m < level_mesh_count(); m++)
          if (const LevelMovableMesh* d = level_mesh_movable_info(m); d && d->open_sound_info.name)
            console_printf("Door %s: locked %d lock %.2f open sound \"%s\"\n", mesh_name(m),
                           (d->door_flags & MOVABLE_LOCKED) ? 1 : 0, static_cast<double>(d->lock_value),
                           d->open_sound_info.name);
      }
      return fired;
    case ID_LOAD_CANCEL:
      if (fired) {
        W->load.set_hidden(true);
        resume_after_window();
      }
      return fired;
    case ID_PARAM_OK:
      if (fired) {
        apply_params();
        W->params.set_hidden(true);
      }
      return fired;
    case ID_PARAM_CANCEL: if (fired) W->params.set_hidden(true); return fired;
    case ID_TEAM_OK:
      if (fired) {
        W->team.set_hidden(true);
        resume_after_window();
        if (living_entity* e = selected_creature()) {
          // The place of the checked radio button is the team's number, 0 to 3.
          for (int i = 0; i < 4; i++)
            if (W->teams[i].is_checked()) editor_set_team(e, i);
          std::string message;
          if (!editor_set_level(e, std::atoi(W->level.get_text()), shell_selected(), &message))
            script_editor_status(message.c_str());
          console_printf("Editor team %d level %d for %s\n", e->team, e->level, e->get_name());
        }
      }
      return fired;
    case ID_TEAM_CANCEL:
      if (fired) {
        W->team.set_hidden(true);
        resume_after_window();
      }
      return fired;
    case ID_AMB_FILTER: case ID_ITEM_FILTER: case ID_DOOR_FILTER:
      if (code == UI_EVENT_TEXT_CHANGED) {
        if (id == ID_AMB_FILTER) filter_changed(W->amb_filter, W->amb_list, &W->amb_ok);
        else if (id == ID_ITEM_FILTER) filter_changed(W->item_filter, W->item_list, &W->item_ok);
        else filter_changed(W->door_filter, W->door_lists[door_sound_shown()], nullptr);
        return 1;
      }
      return 0;
    case ID_DOOR_KEY:
      if (code == UI_EVENT_TEXT_CHANGED) {
        filter_changed(W->door_key, W->door_keys, nullptr);
        return 1;
      }
      return 0;
    case ID_AMB_LIST: case ID_ITEM_LIST: case ID_DOOR_LIST: case ID_DOOR_LIST + 1: case ID_DOOR_KEYS:
      if (code == UI_EVENT_SELECTION_CHANGED || code == UI_EVENT_ENTRY_CHOSEN) {
        // Selecting an entry fills the filter and enables "OK". Choosing an entry does no more
        // than that here: unlike the type and action lists, these do not confirm the window.
        if (id == ID_AMB_LIST) list_chosen(W->amb_list, W->amb_filter), W->amb_ok.set_enabled(true);
        else if (id == ID_ITEM_LIST) list_chosen(W->item_list, W->item_filter), W->item_ok.set_enabled(true);
        else if (id == ID_DOOR_KEYS) list_chosen(W->door_keys, W->door_key);
        else list_chosen(W->door_lists[id - ID_DOOR_LIST], W->door_filter);
      }
      return 0;
    // The window closes before its values are applied. That works because the gadgets keep their
    // contents while hidden and the selection made at opening still names the object.
    case ID_AMB_OK: if (fired) { close_window(W->ambient); apply_ambient(); } return fired;
    case ID_AMB_CANCEL: if (fired) close_window(W->ambient); return fired;
    case ID_DOOR_OPEN: case ID_DOOR_CLOSE:
      if (code == UI_EVENT_TOGGLED || fired) door_show_sound(id == ID_DOOR_CLOSE ? 1 : 0);
      return 0;
    case ID_DOOR_LOCKED:
      if (code == UI_EVENT_TOGGLED || fired) {
        const bool locked = W->door_locked.is_checked();
        // The lock is changed on the door at once, without waiting for "OK"; the pick percentage,
        // key and sounds are applied only on confirming.
        if (S.sel_kind == HOVER_DOOR) editor_door_lock(S.sel_mesh, locked);
        door_lock_controls(locked);
      }
      return 0;
    case ID_DOOR_OK: if (fired) { close_window(W->door); apply_door(); } return fired;
    case ID_DOOR_CANCEL: if (fired) close_window(W->door); return fired;
    case ID_CLICK_GIVE:
      if (code == UI_EVENT_TOGGLED || fired) {
        const bool give = W->click_give.is_checked();
        W->click_items.set_enabled(give);
        W->click_count.set_enabled(give);
        // Keeps the number in step with the box, since a count above 0 is what open_click takes
        // for a gift.
        W->click_count.set_text(give ? "1" : "0");
      }
      return 0;
    case ID_CLICK_OK: if (fired) { close_window(W->click); apply_click(); } return fired;
    case ID_CLICK_REMOVE:
      if (fired) {
        close_window(W->click);
        if (S.sel_kind == HOVER_CLICK) editor_click_remove(S.sel_mesh);
        console_printf("Editor click %s removed\n", mesh_name(S.sel_mesh));
      }
      return fired;
    case ID_ITEM_OK: if (fired) { close_window(W->item); apply_level_item(); } return fired;
    case ID_ITEM_CANCEL: if (fired) close_window(W->item); return fired;
    default:
      // A number is written again as the value it reads as.
      if (code == UI_EVENT_FOCUS_LOST && (is_sound_input(id) || whole_number_input(id))) {
        // The second argument tells the decimal sound values from the whole numbers. The id tests
        // above ensure that one of the two lookups finds an input.
        editor_rewrite_number(is_sound_input(id) ? *sound_input_of(id) : *whole_number_input(id),
                              is_sound_input(id));
        return 1;
      }
      return 0;
  }
}

void make_windows() {
  if (!W) W = new Widgets;  // kept for the program's life once made
  const int sh = gr_screen_height();
  // The editor's windows stand in a UI layer of their own, which script_editor_close pops again
  // after closing them.
  ui_push_layer();
  UiWindow* bar = &W->bar;
  // The bar fills the lowest 60 rows: on a screen 480 high it starts at row 420.
  bar->create(0, sh - 60, 640, 60, ID_WINDOW, 2);
  bar->callback = on_event;
  button(bar, W->mode, 500, 3, 135, 16, ID_MODE, Mode_names[0]);
  button(bar, W->pos, 500, 22, 42, 16, ID_POS, "Pos", 16);
  button(bar, W->ori, 547, 22, 42, 16, ID_ORI, "Ori", 17);
  button(bar, W->y, 593, 22, 42, 16, ID_Y, "Y", 18);
  button(bar, W->add_new, 500, 41, 65, 16, ID_NEW, "New", KEY_INSERT, 46);
  button(bar, W->del, 570, 41, 65, 16, ID_DEL, "Del", KEY_DELETE, 32);
  button(bar, W->save_b, 3, 22, 50, 16, ID_SAVE, "Save", 31 | KEY_CTRLED);
  button(bar, W->load_b, 56, 22, 50, 16, ID_LOAD, "Load", 38 | KEY_CTRLED);
  button(bar, W->pause, 3, 41, 50, 16, ID_PAUSE, "Pause", KEY_SPACEBAR);
  button(bar, W->time_back, 56, 41, 50, 16, ID_TIME, "< Time", KEY_BACKSP);
  W->name.create(bar, 3, 3, 103, 16, ID_NAME, 0, false);
  // The longest creature name; select sets the limit again for whatever is chosen.
  W->name.set_max_length(31);
  W->name.set_filter(no_quote_typed);
  button(bar, W->prev, 375, 22, 55, 16, ID_PREV, "< Prev", 51);
  button(bar, W->next, 435, 22, 55, 16, ID_NEXT, "Next >", 52);
  // The flag lets the button report the right mouse button, whose double click puts the cutscene's
  // objects back.
  button(bar, W->cutscene, 375, 41, 115, 16, ID_CUTSCENE, "Cutscene Script", -1, -1, UI_BF_RIGHT_BUTTON);
  W->cutscene.set_disabled(!cutscene_script_current());
  W->script_list.create(bar, 111, 3, 200, 55, 0, 0, ID_SCRIPT_LIST, UI_LF_VSCROLL, false);
  button(bar, W->add, 330, 3, 17, 16, ID_ADD, "A", 30 | KEY_CTRLED);
  button(bar, W->insert, 350, 3, 17, 16, ID_INSERT, "I");
  button(bar, W->del_entry, 330, 22, 37, 16, ID_DEL_ENTRY, "Del");
  button(bar, W->up, 330, 41, 17, 16, ID_UP, "", KEY_UP | KEY_SHIFTED, -1, UI_BF_ARROW_UP);
  button(bar, W->down, 350, 41, 17, 16, ID_DOWN, "", KEY_DOWN | KEY_SHIFTED, -1, UI_BF_ARROW_DOWN);
  button(bar, W->change, 375, 3, 55, 16, ID_CHANGE, "Change");
  button(bar, W->edit, 435, 3, 55, 16, ID_EDIT, "Edit", 18 | KEY_CTRLED);

  // Windows start hidden and share the bar's callback. A new one also has to go into all_windows,
  // and into script_editor_dialogs_closed if keys should stay with it.
  auto window = [&](UiWindow& w, int x, int y, int wd, int h) {
    w.create(x, y, wd, h, ID_WINDOW, 2);
    w.callback = on_event;
    w.set_hidden(true);
  };
  window(W->types, 430, 3, 200, 416);
  W->type_list.create(&W->types, 5, 5, 190, 380, 0, 0, ID_TYPE_LIST, UI_LF_VSCROLL, false);
  button(&W->types, W->type_ok, 5, 392, 90, 18, ID_TYPE_OK, "Ok", KEY_ENTER);
  button(&W->types, W->type_cancel, 105, 392, 90, 18, ID_TYPE_CANCEL, "Cancel", KEY_ESC);

  window(W->picker, 330, 3, 137, 416);
  W->action_list.create(&W->picker, 5, 5, 127, 380, 0, 0, ID_ACTION_LIST, UI_LF_VSCROLL, false);
  button(&W->picker, W->action_ok, 5, 392, 60, 18, ID_ACTION_OK, "Ok", KEY_ENTER);
  button(&W->picker, W->action_cancel, 72, 392, 60, 18, ID_ACTION_CANCEL, "Cancel", KEY_ESC);

  window(W->save, 130, 150, 380, 100);
  // While the save and load windows are open they take every key: a letter
  // typed there never reaches the main bar's hotkeys ("c" is "New", "d"
  // "Del") behind them.
  W->save.flags |= UI_WF_MODAL;
  label(&W->save, W->save_label, 10, 10, 90, 16, "Script name:");
  W->script_name.create(&W->save, 100, 10, 200, 16, ID_SAVE_NAME, 0, false);
  // The name becomes part of a file name, so separators, dots and spaces are kept out.
  W->script_name.set_valid_chars("A-Za-z0-9$_-");
  W->script_name.set_max_length(editor_script_name_limit(true));
  label(&W->save, W->file_label, 10, 32, 90, 16, "Filename:");
  label(&W->save, W->file_name, 100, 32, 270, 16, "");
  W->save_radios.create(&W->save, 10, 52, 250, 20, ID_SAVE_RADIOS, 0, false);
  W->save_level.create(&W->save_radios, 0, 2, 12, 12, "Level script", 16, 0, -1, ID_SAVE_LEVEL, false);
  W->save_cut.create(&W->save_radios, 120, 2, 12, 12, "Cutscene script", 16, 0, -1, ID_SAVE_CUT, false);
  button(&W->save, W->save_ok, 200, 76, 80, 18, ID_SAVE_OK, "Save", KEY_ENTER);
  button(&W->save, W->save_cancel, 290, 76, 80, 18, ID_SAVE_CANCEL, "Cancel", KEY_ESC);

  window(W->load, 130, 125, 380, 150);
  W->load.flags |= UI_WF_MODAL;
  W->load_filter.create(&W->load, 10, 8, 250, 16, ID_LOAD_FILTER, 0, false);
  W->load_list.create(&W->load, 10, 28, 250, 90, 0, 0, ID_LOAD_LIST, UI_LF_VSCROLL, false);
  W->load_radios.create(&W->load, 10, 124, 250, 20, ID_LOAD_RADIOS, 0, false);
  W->load_level.create(&W->load_radios, 0, 2, 12, 12, "Level scripts", 16, 0, -1, ID_LOAD_LEVEL, false);
  W->load_cut.create(&W->load_radios, 120, 2, 12, 12, "Cutscene scripts", 16, 0, -1, ID_LOAD_CUT, false);
  button(&W->load, W->load_ok, 280, 28, 80, 18, ID_LOAD_OK, "Load", KEY_ENTER);
  button(&W->load, W->load_cancel, 280, 52, 80, 18, ID_LOAD_CANCEL, "Cancel", KEY_ESC);

  window(W->params, 245, 210, 200, 125);
  label(&W->params, W->param_title, 5, 2, 190, 14, "Edit Script Parameters");
  // Rows are 16 apart: the first stands at 18 and the fifth at 82, ending at 96, just above the
  // buttons at 102.
  for (int i = 0; i < 5; i++) {
    label(&W->params, W->param_labels[i], 5, 18 + i * 16, 120, 14, "");
    W->param_inputs[i].create(&W->params, 130, 18 + i * 16, 65, 14, ID_PARAM_INPUT + i, 0, false);
    W->param_inputs[i].set_invalid_chars("\"");
  }
  button(&W->params, W->param_ok, 20, 102, 70, 18, ID_PARAM_OK, "Ok", KEY_ENTER);
  button(&W->params, W->param_cancel, 110, 102, 70, 18, ID_PARAM_CANCEL, "Cancel", KEY_ESC);

  // Tall enough for the six names in the game's font, above the mode button.
  window(W->modes, 500, 275, 135, 140);
  W->mode_list.create(&W->modes, 5, 5, 125, 110, 0, 0, ID_MODE_LIST, 0, false);
  // The value is the MODE_ number itself, which set_mode takes directly.
  for (int i = 0; i < 6; i++) W->mode_list.add_entry(Mode_names[i])->value = i;
  button(&W->modes, W->mode_ok, 5, 119, 60, 16, ID_MODE_OK, "Ok", KEY_ENTER);
  button(&W->modes, W->mode_cancel, 70, 119, 60, 16, ID_MODE_CANCEL, "Cancel", KEY_ESC);
  window(W->team, 130, 125, 380, 150);
  label(&W->team, W->team_label, 10, 10, 50, 16, "Team:");
  W->team_radios.create(&W->team, 60, 8, 310, 20, ID_TEAM_RADIOS, 0, false);
  // In the order of the team numbers: open_team chooses a button by team, and ID_TEAM_OK writes
  // its place back as the team.
  static const char* const team_names[4] = {"Friendly", "Neutral", "Hostile", "Evil"};
  for (int i = 0; i < 4; i++)
    W->teams[i].create(&W->team_radios, i * 78, 2, 12, 12, team_names[i], 16, 0, -1, ID_TEAM_0 + i, false);
  label(&W->team, W->level_label, 10, 40, 50, 16, "Level:");
  W->level.create(&W->team, 60, 40, 60, 16, ID_LEVEL_INPUT, 0, false);
  W->level.set_valid_chars("0-9");
  W->level.set_max_length(4);
  label(&W->team, W->level_default, 130, 40, 200, 16, "");
  button(&W->team, W->team_ok, 180, 120, 80, 18, ID_TEAM_OK, "OK", KEY_ENTER);
  button(&W->team, W->team_cancel, 280, 120, 80, 18, ID_TEAM_CANCEL, "Cancel", KEY_ESC);

  window(W->ambient, 130, 125, 380, 150);
  W->amb_filter.create(&W->ambient, 10, 8, 250, 16, ID_AMB_FILTER, 0, false);
  W->amb_list.create(&W->ambient, 10, 28, 250, 114, 0, 0, ID_AMB_LIST, UI_LF_VSCROLL, false);
  static const char* const amb_labels[4] = {"Min range:", "Volume:", "Roll-off:", "Loop Delay:"};
  for (int i = 0; i < 4; i++) {
    label(&W->ambient, W->amb_labels[i], 276, 8 + 20 * i, 60, 16, amb_labels[i]);
    sound_input(&W->ambient, W->amb_inputs[i], 338, 8 + 20 * i, ID_AMB_INPUT + i);
  }
  button(&W->ambient, W->amb_ok, 266, 124, 50, 18, ID_AMB_OK, "OK", KEY_ENTER);
  button(&W->ambient, W->amb_cancel, 322, 124, 50, 18, ID_AMB_CANCEL, "Cancel", KEY_ESC);

  window(W->door, 130, 60, 380, 285);
  W->door_radios.create(&W->door, 10, 6, 360, 20, ID_DOOR_RADIOS, 0, false);
  W->door_open.create(&W->door_radios, 0, 2, 12, 12, "Opening sound", 16, 0, -1, ID_DOOR_OPEN, false);
  W->door_close.create(&W->door_radios, 130, 2, 12, 12, "Closing sound", 16, 0, -1, ID_DOOR_CLOSE, false);
  W->door_filter.create(&W->door, 10, 30, 250, 16, ID_DOOR_FILTER, 0, false);
  static const char* const door_labels[3] = {"Min range:", "Volume:", "Roll-off:"};
  for (int k = 0; k < 2; k++) {
    // Both sounds' lists and inputs stand at one place; the radio buttons
    // show one set.
    W->door_lists[k].create(&W->door, 10, 50, 250, 110, 0, 0, ID_DOOR_LIST + k, UI_LF_VSCROLL, false);
    // The id offset is 3 * k + i, which sound_input_of takes apart again.
    for (int i = 0; i < 3; i++)
      sound_input(&W->door, W->door_inputs[k][i], 338, 50 + 20 * i, ID_DOOR_INPUT + 3 * k + i);
  }
  for (int i = 0; i < 3; i++) label(&W->door, W->door_labels[i], 276, 50 + 20 * i, 60, 16, door_labels[i]);
  W->door_locked.create(&W->door, 10, 170, 12, 12, "Originally locked", 16, 0, -1, false, ID_DOOR_LOCKED, false);
  label(&W->door, W->door_pick_label, 10, 192, 120, 16, "Pick skill modifier:");
  W->door_pick.create(&W->door, 135, 192, 40, 16, ID_DOOR_PICK, 0, false);
  W->door_pick.set_valid_chars("0123456789");
  W->door_pick.set_max_length(3);
  label(&W->door, W->door_percent, 180, 192, 20, 16, "%");
  label(&W->door, W->door_key_label, 10, 214, 30, 16, "Key:");
  W->door_key.create(&W->door, 45, 214, 150, 16, ID_DOOR_KEY, 0, false);
  W->door_keys.create(&W->door, 210, 170, 160, 80, 0, 0, ID_DOOR_KEYS, UI_LF_VSCROLL, false);
  button(&W->door, W->door_ok, 180, 260, 80, 18, ID_DOOR_OK, "OK", KEY_ENTER);
  button(&W->door, W->door_cancel, 280, 260, 80, 18, ID_DOOR_CANCEL, "Cancel", KEY_ESC);

  window(W->click, 130, 60, 380, 285);
  label(&W->click, W->click_mesh_label, 10, 8, 60, 16, "Mesh:");
  label(&W->click, W->click_mesh, 75, 8, 295, 16, "");
  label(&W->click, W->click_msg_label, 10, 30, 60, 16, "Message:");
  W->click_msg.create(&W->click, 75, 30, 295, 16, ID_CLICK_MSG, 0, false);
  // One less than the record's buffer, to leave room for the terminating zero.
  W->click_msg.set_max_length(CLICK_MESSAGE_LEN - 1);
  W->click_msg.set_filter(no_quote_typed);
  W->click_give.create(&W->click, 10, 54, 12, 12, "Give item", 16, 0, -1, false, ID_CLICK_GIVE, false);
  W->click_items.create(&W->click, 10, 76, 250, 170, 0, 0, ID_CLICK_ITEMS, UI_LF_VSCROLL, false);
  label(&W->click, W->click_count_label, 276, 76, 40, 16, "Count:");
  W->click_count.create(&W->click, 320, 76, 50, 16, ID_CLICK_COUNT, 0, false);
  W->click_count.set_valid_chars("0123456789");
  W->click_count.set_max_length(6);
  button(&W->click, W->click_ok, 180, 260, 80, 18, ID_CLICK_OK, "OK", KEY_ENTER);
  button(&W->click, W->click_remove, 280, 260, 80, 18, ID_CLICK_REMOVE, "Remove");

  window(W->item, 130, 125, 380, 150);
  W->item_filter.create(&W->item, 10, 8, 250, 16, ID_ITEM_FILTER, 0, false);
  W->item_list.create(&W->item, 10, 28, 250, 114, 0, 0, ID_ITEM_LIST, UI_LF_VSCROLL, false);
  label(&W->item, W->item_count_label, 276, 28, 40, 16, "Count:");
  W->item_count.create(&W->item, 320, 28, 50, 16, ID_ITEM_COUNT, 0, false);
  W->item_count.set_valid_chars("0123456789");
  W->item_count.set_max_length(6);
  button(&W->item, W->item_ok, 266, 124, 50, 18, ID_ITEM_OK, "OK", KEY_ENTER);
  button(&W->item, W->item_cancel, 322, 124, 50, 18, ID_ITEM_CANCEL, "Cancel", KEY_ESC);
  // Changes not yet saved stay due across a closing of the editor.
  const bool ambients_dirty = S.ambients_dirty, items_dirty = S.items_dirty;
  S = State{};
  S.ambients_dirty = ambients_dirty;
  S.items_dirty = items_dirty;
  S.open = true;
  // Comes after the reset of S, and sets the button's text and the disabled buttons to match the
  // mode.
  set_mode(MODE_CREATURE);
  // The main bar stands where the HUD would: the screens draw nothing, and
  // the world keeps the view it has beside the HUD.
  S.no_ui_was = game_flags_test(GF_NO_UI);
  game_flags_set(GF_NO_UI);
  console_printf("Editor opened\n");
}

// The null past the last window ends the callers' loops. A window added here needs the bound of 12
// raised with it, or closing and the mouse test pass it by.
UiWindow* all_windows(int i) {
  UiWindow* w[] = {&W->bar,    &W->types,   &W->picker, &W->save,  &W->load, &W->params,
                   &W->modes,  &W->team,    &W->ambient, &W->door, &W->click, &W->item};
  return i < 12 ? w[i] : nullptr;
}

// Tells clicks on the gadgets from clicks in the world; hidden windows do not count.
bool over_window(int x, int y) {
  for (int i = 0; UiWindow* w = all_windows(i); i++)
    if (!w->is_hidden() && w->contains(x, y)) return true;
  return false;
}

void draw_box(const vector& c, const matrix& m, const vector& s, int r, int g, int b, int a1, int a2) {
  // The box is drawn twice, the second 2 percent larger with its own opacity, which gives a softer
  // rim: a side of 0.3 is drawn again at 0.306.
  gr_set_color(r, g, b, a1);
  gr_3d_draw_box(c, m, s, Gr_debug_state);
  gr_set_color(r, g, b, a2);
  gr_3d_draw_box(c, m, s * 1.02f, Gr_debug_state);
}

// A mesh's own bounding box, square to the world.
void mesh_box(int mesh, vector* c, matrix* m, vector* s) {
  // Two corners become a centre and a full size: (0, 0, 0) and (2, 4, 2) give the centre (1, 2, 1)
  // and the size (2, 4, 2).
  vector lo, hi;
  level_mesh_bounds(mesh, &lo, &hi);
  *c = (lo + hi) * 0.5f;
  *s = hi - lo;
  *m = identity_matrix;
}

// False when there is nothing to outline: no kind, a creature that is gone, or a mesh index
// outside the level. Callers then draw nothing and must not read the three results.
bool box_of(int kind, int32_t entity, const Navpoint* nav, int mesh, vector* c, matrix* m, vector* s) {
  if (kind == HOVER_CREATURE) {
    const living_entity* e = entity_from_handle(entity);
    if (!e) return false;
    editor_creature_box(e, c, m, s);
    return true;
  }
  if (kind == HOVER_NAVPOINT && nav) {
    editor_navpoint_box(*nav, c, m, s);
    return true;
  }
  if ((kind == HOVER_DOOR || kind == HOVER_CLICK) && mesh >= 0 && mesh < level_mesh_count()) {
    mesh_box(mesh, c, m, s);
    return true;
  }
  return false;
}

void draw_navpoints() {
  // The start point of the selected creature is coloured ahead of any other rule, so it shows
  // whatever type the navpoint has. Navpoints without a name are skipped, as they are for the
  // labels.
  const living_entity* sel = selected_creature();
  const ScriptPlacement* place = sel ? script_placement_find(sel->handle) : nullptr;
  const Navpoint* start = place ? script_placement_start(*place) : nullptr;
  for (int table = 0; table < 2; table++)
    for (int i = 0; i < navpoint_count(table != 0); i++) {
      const Navpoint* n = navpoint_at(table != 0, i);
      if (!n->name[0]) continue;
      int r = 0, g = 160, b = 160;
      if (n == start) r = 255, g = 0, b = 64;
      else if (n->type == NAV_CAMERA) r = 160, g = 160, b = 255;
      else if (n->type == NAV_AMBIENT_SOUND) r = 255, g = 255, b = 0;
      else if (n->type == NAV_CUTSCENE) r = 40, g = 160, b = 40;
      draw_box(n->pos, editor_heading_matrix(n->heading), vector(0.3f, 0.3f, 0.3f), r, g, b, 255, 128);
    }
}

// Dragging with "Pos" or "Ori" while the left button is held on the view.
void drag(const vector& eye, const vector& ray) {
  // The distance moved since the last frame; script_editor_frame stores the new column right after
  // this call, even when nothing was dragged.
  const int dx = Ui_mouse.x - S.prev_mouse_x;
  if (!Ui_mouse.left_down || over_window(Ui_mouse.x, Ui_mouse.y)) return;
  if (W->ori.is_latched()) {
    if (S.sel_kind == HOVER_NAVPOINT && S.sel_nav && S.sel_nav->type != NAV_CAMERA)
      S.sel_nav->heading = editor_heading_turn(S.sel_nav->heading, static_cast<float>(dx));
    else if (living_entity* e = selected_creature()) {
      matrix turned;
      // The turn is about the upright axis, 0.008 for each pixel, so 100 pixels give an angle of
      // 0.8. The product goes into a separate matrix because orient is still being read while it
      // is formed.
      e->orient.multiply(turned, matrix::from_axis_angle(vector(0, 1, 0), static_cast<float>(dx) * 0.008f));
      e->orient = turned;
    }
    return;
  }
  if (!W->pos.is_latched()) return;
  if (W->y.is_latched()) {
    // Up and down only, to where the mouse ray cuts the upright plane
    // through the selection that faces the camera.
    Navpoint* nav = S.sel_kind == HOVER_NAVPOINT && S.sel_nav && S.sel_nav->type != NAV_CAMERA ? S.sel_nav : nullptr;
    living_entity* e = nav ? nullptr : selected_creature();
    float y = 0.0f;
    if (!nav && !e) return;
    // False when the ray gives no usable height; the selection then stays where it is for this
    // frame.
    if (!editor_drag_height(eye, ray, nav ? nav->pos : e->pos, &y)) return;
    if (nav) editor_navpoint_raise(nav, y);
    else e->pos.y = y;
    return;
  }
  vector hit;
  int face = -1;
  // A ray that meets no level geometry within 1000 moves nothing, so dragging across the sky
  // leaves the object at its last place.
  if (shell_ray_pick_level(eye, ray, 1000.0f, &hit, &face) < 0) return;
  if (S.sel_kind == HOVER_NAVPOINT && S.sel_nav && S.sel_nav->type != NAV_CAMERA) {
    // A navpoint floats its own height above the ground under the mouse: a hit at y = 2 with a
    // height of 1.5 puts it at 3.5. A creature is put on the hit point itself.
    S.sel_nav->pos = hit + vector(0, S.sel_nav->height, 0);
  } else if (living_entity* e = selected_creature()) {
    e->pos = hit;
  }
}

}  // namespace

bool script_editor_is_open() { return S.open; }

// Changes only the wish; the opening or closing happens in the next script_editor_frame.
void script_editor_toggle() { Editor_wanted = !Editor_wanted; }

void script_editor_status(const char* text) {
  // Null is taken as an empty text. Longer texts are cut to 255 characters, leaving the last byte
  // for the terminating zero.
  const std::string t = text ? text : "";
  std::memcpy(S.status, t.c_str(), std::min(t.size(), sizeof S.status - 1));
  S.status[std::min(t.size(), sizeof S.status - 1)] = 0;
  // A new message replaces one still on the screen and starts its time afresh.
  S.status_until.set(2000);
}

std::string script_editor_status_text() {
  // The stamp is invalid until a first message is set, so that is tested before asking whether its
  // time is over.
  return S.status_until.is_valid() && !S.status_until.elapsed() ? std::string(S.status) : std::string();
}

bool script_editor_dialogs_closed() {
  // The mode list is left out, as is the bar, so keys the UI does not use still reach the game
  // while that list is open.
  if (!S.open || !W) return true;
  return W->picker.hidden && W->save.hidden && W->load.hidden && W->params.hidden && W->types.hidden &&
         W->team.hidden && W->ambient.hidden && W->door.hidden && W->click.hidden && W->item.hidden;
}

int script_editor_input(int key) {
  if (!S.open) return key;
  // A key already used by an input becomes 0, but ui_process still runs, so the gadgets get their
  // turn in this frame.
  if (window_keys(key)) key = 0;
  const int left = ui_process(key, 0);
  // While a dialog is open, keys it did not use are swallowed instead of reaching the game.
  return script_editor_dialogs_closed() ? left : 0;
}

void script_editor_close() {
  // script_editor_frame calls this in each frame the editor is not wanted, so it has to do nothing
  // when already closed.
  if (!S.open) return;
  for (int i = 0; UiWindow* w = all_windows(i); i++) w->close();
  ui_pop_layer();
  if (!S.no_ui_was) game_flags_clear(GF_NO_UI);
  S.open = false;
  S.hover_kind = S.sel_kind = HOVER_NONE;
  // The view the first click kept comes back, following the leader.
  if (S.camera_freed) editor_camera_back(game_camera, shell_selected() ? shell_selected()->handle : -1);
  else if (shell_selected()) game_camera.set_target(shell_selected()->handle);
  S.camera_freed = false;
  if (cutscene_script_current()) {
    // Copied before the objects are restored, since the calls below may change the current name
    // while it is still needed.
    const std::string name = cscript_current_name();
    cscript_restore_objects();
    if (Cscript_cutscene_index >= 0) cscript_table_load(name.c_str());
  }
  // Closing leaves the pause no matter who made it: the game runs again even if the designer had
  // paused it.
  if (shell_ui_mode()) shell_ui_mode_leave();
  S.window_paused = false;
  console_printf("Editor closed\n");
}

// A right click on a creature: its team and level window.
static void open_team(living_entity* e) {
  select(HOVER_CREATURE, e->handle, nullptr);
  pause_for_window();
  // The window has four radio buttons, so a team outside 0 to 3 is brought to the nearest one
  // before it is used as an index.
  const int team = std::clamp(static_cast<int>(e->team), 0, 3);
  W->teams[team].choose();
  const ScriptPlacement* place = script_placement_find(e->handle);
  char text[64];
  // 0 is shown for a creature whose level was not set explicitly; the level it then takes from its
  // character stands beside the input.
  std::snprintf(text, sizeof text, "%d", place && place->explicit_level ? static_cast<int>(e->level) : 0);
  W->level.set_text(text);
  std::snprintf(text, sizeof text, "(default level = %d)", e->character ? e->character->level : 0);
  W->level_default.set_text(text);
  W->team.set_hidden(false);
  console_printf("Editor team window for %s\n", e->get_name());
}

// A right click on the hover: its window (a creature's team and level, a
// level navpoint's level item, an ambient point's sound, a door, a click).
static void open_object_window() {
  // Works on the hover, not the selection; the windows select what they open on. Camera and
  // cutscene navpoints have no window, so a right click on them does nothing.
  switch (S.hover_kind) {
    case HOVER_CREATURE:
      if (living_entity* e = entity_from_handle(S.hover_entity)) open_team(e);
      break;
    case HOVER_NAVPOINT:
      if (S.hover_nav && S.hover_nav->type == NAV_LEVEL) open_level_item(S.hover_nav);
      else if (S.hover_nav && S.hover_nav->type == NAV_AMBIENT_SOUND) open_ambient(S.hover_nav);
      break;
    case HOVER_DOOR: open_door(S.hover_mesh); break;
    case HOVER_CLICK: open_click(S.hover_mesh); break;
    default: break;
  }
}

void script_editor_take_mouse_ray() {
  // The ray comes from the 3D view in force at the call, so this belongs where the world's view is
  // still set up. The ray is stored because the frame uses it later.
  gr_3d_screen_to_ray(S.eye, S.ray, static_cast<float>(Ui_mouse.x), static_cast<float>(Ui_mouse.y));
  // The navpoints' names where the world's view puts them, while a Shift or
  // Ctrl key is held.
  S.labels.clear();
  if (!S.open || !(key_is_down(KEY_LSHIFT) || key_is_down(KEY_RSHIFT) || key_is_down(KEY_LCTRL) ||
                   key_is_down(KEY_RCTRL)))
    return;
  for (bool cutscene : {false, true})
    for (int i = 0; i < navpoint_count(cutscene); i++) {
      const Navpoint* n = navpoint_at(cutscene, i);
      GrVertex v;
      // Points the rotation flags are skipped before projection, so no label is made for a
      // navpoint the view cannot place.
      if (!n->name[0] || gr_3d_rotate_point(v, n->pos) != 0) continue;
      gr_3d_project_point(v);
      S.labels.push_back({static_cast<int>(v.sx), static_cast<int>(v.sy), n->name});
    }
}

void script_editor_view_click(const vector& eye, const vector& ray, bool shift) {
  // The camera leaves the party at the first click in the view, not at opening. The flag keeps the
  // kept view from being replaced by later clicks.
  if (!S.camera_freed) {
    S.camera_freed = true;
    editor_camera_free(game_camera);
    console_printf("Editor camera freed\n");
  }
  apply_name();
  std::string message;
  // A click has one meaning, tried in this order: place something new, supply the target of
  // "Change", or select. A latched button therefore takes the click before the selection can move.
  if (W->add_new.is_latched()) {
    if (S.mode == MODE_CREATURE) {
      // A creature needs a navpoint to stand on: the one under the mouse if there is one,
      // otherwise a new one made where the ray meets the level.
      Navpoint* nav = S.hover_kind == HOVER_NAVPOINT ? S.hover_nav : nullptr;
      if (!nav) {
        vector hit;
        int face = -1;
        // Missing the level leaves "New" latched, so the designer can simply click again.
        if (shell_ray_pick_level(eye, ray, 1000.0f, &hit, &face) < 0) return;
        nav = editor_navpoint_add(cutscene_mode() ? NAV_CUTSCENE : NAV_LEVEL, hit, &message);
      }
      if (nav) {
        if (living_entity* e = editor_create_creature(S.chosen_type, nav, &message)) {
          console_printf("Creature %s made at %s\n", e->get_name(), nav->name);
          select(HOVER_CREATURE, e->handle, nullptr);
        }
      }
      if (!message.empty()) script_editor_status(message.c_str());
      W->add_new.set_latched(false);
      return;
    }
    if (S.mode == MODE_NAVPOINT || S.mode == MODE_AMBIENT) {
      vector hit;
      int face = -1;
      if (shell_ray_pick_level(eye, ray, 1000.0f, &hit, &face) < 0) return;
      // An ambient point keeps its own kind in both modes; a plain navpoint follows the cutscene
      // button.
      const int kind = S.mode == MODE_AMBIENT ? NAV_AMBIENT_SOUND : cutscene_mode() ? NAV_CUTSCENE : NAV_LEVEL;
      if (Navpoint* n = editor_navpoint_add(kind, hit, &message)) {
        console_printf("Navpoint %s added at %.3f %.3f %.3f\n", n->name, n->pos.x, n->pos.y, n->pos.z);
        select(HOVER_NAVPOINT, -1, n);
      } else {
        script_editor_status(message.c_str());
      }
      W->add_new.set_latched(false);
      return;
    }
  }
  if (W->change.is_latched()) {
    ScriptCharacter* c = current_script();
    const int at = selected_entry();
    if (!c || at < 0 || at >= c->action_count) return;
    ScriptAction& a = c->actions[at];
    if (a.verb == SV_PASS_GO || a.verb == SV_FOLLOW) {
      // These two actions refer to a creature by its name, while the others hold a pointer to the
      // navpoint.
      if (const living_entity* e = editor_pick_creature(eye, ray)) a.name = script_string_copy(e->get_name());
    } else if (Navpoint* n = editor_pick_navpoint(eye, ray)) {
      // Refused with "Change" still latched, so another navpoint can be clicked right away.
      if (!cutscene_mode() && n->type == NAV_CUTSCENE) {
        script_editor_status("Cannot use a cutscene navpoint in a level script.");
        return;
      }
      a.nav = n;
    } else {
      return;
    }
    W->change.set_latched(false);
    refresh_script_list(at);
    report_entry(at);
    return;
  }
  // With Shift held the selection stays, though the name has been applied and the camera freed by
  // now.
  if (shift) return;
  // A click on empty ground passes HOVER_NONE and so clears the selection.
  select(S.hover_kind, S.hover_entity, S.hover_nav, S.hover_mesh);
}

void script_editor_frame() {
  if (!Editor_wanted || !game_flags_test(GF_LEVEL_IN_PLAY)) {
    script_editor_close();
    return;
  }
  if (!S.open) make_windows();
  const vector eye = S.eye, ray = S.ray;
  // The hover, but not while a drag holds the button.
  if (!Ui_mouse.left_down) {
    // Found anew in each frame without a held button. During a drag the old hover stays, since the
    // mouse may pass over other objects on the way.
    S.hover_kind = HOVER_NONE;
    if (S.pick == PICK_CREATURES) {
      if (living_entity* e = editor_pick_creature(eye, ray)) S.hover_kind = HOVER_CREATURE, S.hover_entity = e->handle;
    } else if (S.pick == PICK_NAVPOINTS) {
      if (Navpoint* n = editor_pick_navpoint(eye, ray)) S.hover_kind = HOVER_NAVPOINT, S.hover_nav = n;
    } else {
      // The level mesh under the mouse: a door only when it moves.
      vector hit;
      int face = -1;
      const int mesh = shell_ray_pick_level(eye, ray, 1000.0f, &hit, &face);
      // Any level mesh can become a clickable one, but in door mode a mesh without movable data is
      // ignored.
      if (mesh >= 0 && (S.pick == PICK_CLICKS || level_mesh_movable_info(mesh)))
        S.hover_kind = S.pick == PICK_DOORS ? HOVER_DOOR : HOVER_CLICK, S.hover_mesh = mesh;
    }
  }
  // The script list's buttons and the pick mode follow the selection.
  const ScriptCharacter* script = current_script();
  const int entry = selected_entry();
  // Guards the uses of script->actions[entry] below: the list's selection may be missing or no
  // longer fit the script.
  const bool has_entry = script && entry >= 0 && entry < script->action_count;
  const bool creature = selected_creature() != nullptr;
  W->pause.set_latched(shell_ui_mode());
  W->cutscene.set_disabled(!cutscene_script_current());
  // When the cutscene script goes away the mode cannot stay on, and the list is filled again
  // because it now has to show the level script.
  if (!cutscene_script_current() && W->cutscene.is_latched()) {
    W->cutscene.set_latched(false);
    refresh_script_list(-1);
  }
  W->add.set_enabled(creature);
  W->insert.set_enabled(creature && has_entry);
  W->del_entry.set_enabled(has_entry);
  // A single entry has nowhere to go; at either end of a longer script the move itself is refused.
  W->up.set_enabled(has_entry && script->action_count > 1);
  W->down.set_enabled(has_entry && script->action_count > 1);
  W->change.set_enabled(has_entry && (change_by_click(script->actions[entry].verb) ||
                                      change_by_list(script->actions[entry].verb)));
  W->edit.set_enabled(has_entry && edit_labels(script->actions[entry].verb)[0] != nullptr);
  W->name.set_enabled(S.sel_kind != HOVER_NONE);
  if (!W->change.is_latched() && !W->add_new.is_latched()) {
    // Indexed by the MODE_ values. The hover was already looked up above, so a pick kind set here
    // takes effect in the next frame.
    static const int by_mode[6] = {PICK_CREATURES, PICK_NAVPOINTS, PICK_NAVPOINTS, PICK_NAVPOINTS, PICK_DOORS,
                                   PICK_CLICKS};
    S.pick = by_mode[S.mode];
  } else if (W->add_new.is_latched() && S.mode == MODE_CREATURE) {
    // Placing a creature looks for navpoints, because it is made at the one under the mouse.
    S.pick = PICK_NAVPOINTS;
  } else if (W->change.is_latched() && has_entry) {
    const int verb = script->actions[entry].verb;
    S.pick = verb == SV_PASS_GO || verb == SV_FOLLOW ? PICK_CREATURES : PICK_NAVPOINTS;
  }
  // Dragging comes before the click is handled, so it still acts on the old selection in the frame
  // a new object is clicked.
  drag(eye, ray);
  S.prev_mouse_x = Ui_mouse.x;
  if (Ui_mouse.left_click && !over_window(Ui_mouse.x, Ui_mouse.y))
    script_editor_view_click(eye, ray, (key_get_modifiers() & KEY_SHIFTED) != 0);
  if (Ui_mouse.right_click && !over_window(Ui_mouse.x, Ui_mouse.y)) open_object_window();
  // Boxes: the hover in white, the selection in yellow.
  vector c, s;
  matrix m;
  // In click mode the meshes that already have a record are boxed in red. The index is checked
  // because a record may hold no valid mesh.
  if (S.mode == MODE_CLICK)
    for (int i = 0; i < click_count(); i++)
      if (const ClickRecord* r = click_at(i); r->mesh >= 0 && r->mesh < level_mesh_count()) {
        mesh_box(r->mesh, &c, &m, &s);
        draw_box(c, m, s, 255, 0, 0, 160, 160);
      }
  if (box_of(S.hover_kind, S.hover_entity, S.hover_nav, S.hover_mesh, &c, &m, &s))
    draw_box(c, m, s, 255, 255, 255, 128, 32);
  if (box_of(S.sel_kind, S.sel_entity, S.sel_nav, S.sel_mesh, &c, &m, &s)) draw_box(c, m, s, 255, 255, 0, 160, 48);
  // The camera's target follows a selected creature, and the party's selected member when nothing
  // is selected. A selected navpoint or mesh leaves the target as it is.
  if (living_entity* e = selected_creature()) game_camera.set_target(e->handle);
  else if (S.sel_kind == HOVER_NONE && shell_selected()) game_camera.set_target(shell_selected()->handle);
  draw_navpoints();
  // The range of the selected ambient sound.
  if (S.sel_kind == HOVER_NAVPOINT && S.sel_nav && S.sel_nav->type == NAV_AMBIENT_SOUND)
    if (const AmbientSoundInfo* a = ambient_sound_at(ambient_sound_find(S.sel_nav->pos)); a && a->emitter >= 0) {
      // Drawn twice with the second sphere 2 percent larger, in the manner of draw_box. An emitter
      // below 0 draws none.
      gr_set_color(128, 128, 0, 255);
      gr_3d_draw_sphere(a->pos, a->min_range, Gr_debug_state);
      gr_set_color(255, 255, 0, 128);
      gr_3d_draw_sphere(a->pos, a->min_range * 1.02f, Gr_debug_state);
    }
  for (const State::Label& l : S.labels) {
    // The label is centred above its point: for a text 40 wide at x = 100 the backing starts at 78
    // and is 44 wide, and the text starts at 80.
    int w = 0, h = 0;
    gr_get_string_size(&w, &h, l.name);
    gr_set_color(0, 0, 0, 140);
    gr_rect(l.x - w / 2 - 2, l.y - h - 3, w + 4, h + 2, Gr_preset[7]);
    gr_set_color(160, 160, 255, 255);
    gr_string(l.x - w / 2, l.y - h - 2, l.name);
  }
  // After the boxes and labels, so the windows cover them; the clock and status are drawn later
  // and lie on top.
  ui_render();
  char text[64];
  if (cutscene_mode())
    std::snprintf(text, sizeof text, "Cutscene time: %.1f", static_cast<double>(Cutscene_script_time));
  else
    std::snprintf(text, sizeof text, "Level time: %.1f", static_cast<double>(shell_level_time()));
  gr_set_color(0, 160, 120, 255);
  // Just above the bar, which takes the lowest 60 rows.
  gr_string(2, gr_screen_height() - 75, text);
  const std::string status = script_editor_status_text();
  if (!status.empty()) {
    gr_set_color(160, 240, 160, 255);
    gr_string(2, 2, status.c_str());
  }
}

namespace {

// A script read again starts both clocks from 0, so that the times the
// developer reads are those of the scripts just loaded.
void reset_script_clocks() {
  shell_level_time_reset();
  Cutscene_script_time = 0.0f;
}

}  // namespace

bool editor_load_cutscene_script(const char* name) {
  // A null or empty name counts as not read, but the clocks are set back in that case too.
  const bool read = name && name[0] && cscript_table_load(name);
  reset_script_clocks();
  return read;
}

namespace {

// A table's whole text through the file layer; false when it cannot be read.
bool read_table(const char* file, int path_type, std::string* text) {
  FileHandle f;
  if (f.open(file, VF_READ, path_type) != 0) return false;
  // A negative size is taken as 0. An empty file counts as read, and the table check then finds
  // fault with it; a short read is a failure.
  text->resize(static_cast<size_t>(std::max(0, f.size())));
  const bool read = text->empty() || f.read(text->data(), static_cast<int>(text->size())) == static_cast<int>(text->size());
  f.close();
  return read;
}

}  // namespace

bool editor_reload_level_scripts(std::string* refusal) {
  char file[64];
  // At most 16 characters of the script name are used, so with the 15 of the ending the file name
  // stays far below the buffer's 64.
  std::snprintf(file, sizeof file, "%.16s_demoscript.tbl", level_script_name().c_str());
  // Both tables are read and checked before anything of the level goes: a
  // table that would stop the reading, or lose what it holds, is refused
  // and the level keeps its creatures, navpoints and unsaved edits.
  std::string text, items;
  TableProblem problem;
  std::string why;
  // The first problem found fills why, and the later tests are skipped. A missing level_items.tbl
  // is no problem, as its check runs only if the file could be read; the level's own script table
  // has to be there.
  if (!read_table(file, Scripts_path_type, &text)) {
    why = std::string("Unable to load \"") + file + "\": the file was not found. The level is kept as it was.";
  } else if (!demo_script_table_check(file, text.c_str(), static_cast<int>(text.size()), &problem)) {
    // An empty table is there, and wrong where its first line should be.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) problem.expected += " (the file is empty)";
    why = refusal_text(problem);
  } else if (read_table("level_items.tbl", VFILE_ANY_TYPE, &items) &&
             !level_items_table_check("level_items.tbl", items.c_str(), static_cast<int>(items.size()), &problem)) {
    why = refusal_text(problem);
  }
  if (!why.empty()) {
    // A caller that does not want the words may pass null.
    if (refusal) *refusal = why;
    return false;
  }
  // From here on the level is changed and there is no way back, which is why the tests stand
  // above.
  reset_script_clocks();
  // The creatures the tables made go; the party stays.
  for (living_entity* list : {entity_live_list(), entity_dead_list()})
    for (living_entity* e = entity_first(list); e;) {
      // Taken before deinit, which may take the entity off the list. Creatures without a placement
      // record were not made by the tables and are kept along with the party.
      living_entity* next = entity_next(list, e);
      if (e->type != OBJ_PLAYER && e->type != OBJ_DEAD_PLAYER && script_placement_find(e->handle)) e->deinit();
      e = next;
    }
  while (script_character_count() > 0) script_character_remove(script_character_count() - 1);
  // Only the level's navpoints are cleared; the cutscene's table is the other one and stays.
  navpoints_reset(false);
  clicks_reset();
  // Parses the very text that was checked, not the file again, so a change on disk in between
  // cannot bring in an unchecked table.
  demo_script_table_read_text(file, text.c_str(), static_cast<int>(text.size()));
  level_items_reload();
  return true;
}

static ConsoleCommand cc_editor("editor", "Opens or closes the developer editor", [] {
  // The console may call the handler without wanting it to act; then nothing is toggled.
  if (!Console_run) return;
  script_editor_toggle();
  console_printf("Editor %s\n", Editor_wanted ? "on" : "off");
});
