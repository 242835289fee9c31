#include "levelscripts/editor/editor_frame.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "Orrimund/control/game_camera.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/player/party.h"
#include "quarn/gr/gr_font.h"
#include "Orrimund/screens/dev_dialogs.h"
#include "levelscripts/editor/editor_objects.h"
#include "levelscripts/editor/editor_ops.h"
#include "levelscripts/editor/editor_tables.h"
#include "levelscripts/editor/editor_world.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "quarn/gr/gr.h"
#include "quarn/gr/gr3d.h"
#include "quarn/gr/gr3d_draw.h"
#include "quarn/os/console.h"
#include "quarn/os/key.h"
#include "quarn/os/timer.h"
#include "quarn/ui/ui.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"

bool Editor_wanted = false;

namespace {

const char* const Mode_names[6] = {"Creature", "Navpoint", "Camera", "Ambient sound", "Door", "Click object"};
enum { MODE_CREATURE, MODE_NAVPOINT, MODE_CAMERA, MODE_AMBIENT, MODE_DOOR, MODE_CLICK };
enum { PICK_CREATURES = 1, PICK_NAVPOINTS, PICK_DOORS, PICK_CLICKS };
enum { HOVER_NONE, HOVER_CREATURE, HOVER_NAVPOINT };

// Gadget ids: one callback answers them all.
enum Id {
  ID_MODE = 7500, ID_POS, ID_ORI, ID_Y, ID_NEW, ID_DEL, ID_SAVE, ID_LOAD, ID_PAUSE, ID_TIME, ID_NAME, ID_PREV,
  ID_NEXT, ID_CUTSCENE, ID_SCRIPT_LIST, ID_ADD, ID_INSERT, ID_DEL_ENTRY, ID_UP, ID_DOWN, ID_CHANGE, ID_EDIT,
  ID_TYPE_LIST, ID_TYPE_OK, ID_TYPE_CANCEL, ID_ACTION_LIST, ID_ACTION_OK, ID_ACTION_CANCEL, ID_SAVE_NAME,
  ID_SAVE_FILE, ID_SAVE_OK, ID_SAVE_CANCEL, ID_SAVE_LEVEL, ID_SAVE_CUT, ID_SAVE_RADIOS, ID_LOAD_FILTER,
  ID_LOAD_LIST, ID_LOAD_OK, ID_LOAD_CANCEL, ID_LOAD_LEVEL, ID_LOAD_CUT, ID_LOAD_RADIOS, ID_PARAM_OK,
  ID_PARAM_CANCEL, ID_PARAM_INPUT, ID_MODE_LIST = ID_PARAM_INPUT + 5, ID_MODE_OK, ID_MODE_CANCEL,
  ID_TEAM_RADIOS, ID_TEAM_0, ID_TEAM_1, ID_TEAM_2, ID_TEAM_3, ID_LEVEL_INPUT, ID_TEAM_OK, ID_TEAM_CANCEL,
  ID_WINDOW,
};

struct Widgets {
  UiWindow bar, types, picker, save, load, params, modes, team;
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
};

struct State {
  bool open = false;
  int mode = MODE_CREATURE;
  int pick = PICK_CREATURES;
  int hover_kind = HOVER_NONE;
  int32_t hover_entity = -1;
  Navpoint* hover_nav = nullptr;
  int sel_kind = HOVER_NONE;
  int32_t sel_entity = -1;
  Navpoint* sel_nav = nullptr;
  int chosen_type = -1;   // the character-type list's choice
  int picker_before = -1; // "I": the entry the new one goes before; -1 appends
  int last_action = 0;
  int prev_mouse_x = 0;
  vector eye{0, 0, 0}, ray{0, 0, 1};  // the mouse ray of the frame
  bool camera_freed = false;
  bool no_ui_was = false;
  char status[256] = {};
  RealTimestamp status_until;
};

Widgets* W = nullptr;  // made when the editor first opens
State S;

living_entity* selected_creature() {
  return S.sel_kind == HOVER_CREATURE ? entity_from_handle(S.sel_entity) : nullptr;
}
bool cutscene_mode() { return W && W->cutscene.is_latched(); }

void button(UiWindow* w, UiButton& b, int x, int y, int wd, int h, int id, const char* text, int key1 = -1,
            int key2 = -1, uint32_t flags = 0) {
  b.create(w, x, y, wd, h, id, flags, false);
  b.set_text(text);
  if (key1 >= 0) b.set_hotkey(key1, 0);
  if (key2 >= 0) b.set_hotkey(key2, 1);
}
void label(UiWindow* w, UiStatic& s, int x, int y, int wd, int h, const char* text) {
  s.create(w, x, y, wd, h, -1, false);
  s.set_text(text);
}

// --- the script list -------------------------------------------------------------------------

ScriptCharacter* current_script() {
  const living_entity* e = selected_creature();
  const int i = e ? editor_script_of(e, cutscene_mode()) : -1;
  return i >= 0 ? script_character_at(i) : nullptr;
}
int selected_entry() {
  const UiListEntry* sel = W->script_list.get_selection();
  return sel ? sel->value : -1;
}
void refresh_script_list(int select) {
  W->script_list.clear();
  if (const ScriptCharacter* c = current_script()) {
    for (int i = 0; i < c->action_count; i++) {
      std::string action, params;
      editor_entry_format(&action, &params, c->actions[i]);
      const std::string text = params.empty() ? action : action + " " + params;
      W->script_list.add_entry(text.c_str())->value = i;
    }
    W->script_list.layout_changed();
    if (select >= 0) W->script_list.select_by_value(select, true);
  }
}

// The console's record of an entry the editor set.
void report_entry(int at) {
  const ScriptCharacter* c = current_script();
  const living_entity* e = selected_creature();
  if (!c || !e || at < 0 || at >= c->action_count) return;
  std::string action, params;
  editor_entry_format(&action, &params, c->actions[at]);
  console_printf("Editor entry %d of %s: %s %s\n", at, e->get_name(), action.c_str(), params.c_str());
}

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
  ScriptCharacter* c = current_script();
  const int at = selected_entry();
  if (!c || at < 0 || at >= c->action_count) return;
  const ScriptAction& a = c->actions[at];
  const char* const* labels = edit_labels(a.verb);
  if (!labels[0]) return;
  char buf[64];
  for (int i = 0; i < 5; i++) {
    const bool used = labels[0] && [&] { for (int k = 0; k <= i; k++) if (!labels[k]) return false; return true; }();
    W->param_labels[i].set_text(used ? labels[i] : "");
    W->param_inputs[i].set_enabled(used);
    buf[0] = 0;
    if (used) {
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

void apply_params() {
  ScriptCharacter* c = current_script();
  const int at = selected_entry();
  if (!c || at < 0 || at >= c->action_count) return;
  ScriptAction& a = c->actions[at];
  const char* const* labels = edit_labels(a.verb);
  for (int i = 0; i < 5 && labels[i]; i++) {
    const char* text = W->param_inputs[i].get_text();
    const int n = std::atoi(text);
    if (!strcmp(labels[i], "Walk?")) a.run = n == 0;
    else if ((a.verb == SV_PASS_GO || a.verb == SV_FOLLOW) && i == 0) {
      if (std::strchr(text, '"')) continue;
      a.name = script_string_copy(text);
    } else if (a.verb == SV_FOLLOW && i == 1) a.value = n;
    else if (i == 0) a.value = n;
    else a.seconds = static_cast<float>(n);
  }
  refresh_script_list(at);
  report_entry(at);
}

// --- the windows ----------------------------------------------------------------------------

std::string level_script_name() {
  return Level_position.script[0] ? Level_position.script : Level_position.level;
}
std::string level_table_name(const std::string& script) {
  // The script name is shortened so that name and suffix fit the game's 32.
  return script.substr(0, 16) + "_demoscript.tbl";
}

void open_save() {
  enter_ui_mode(0, 0);
  W->save_level.choose();
  const std::string name = level_script_name();
  W->script_name.set_text(name.c_str());
  W->script_name.set_disabled(true);
  W->file_name.set_text(level_table_name(name).c_str());
  W->save_ok.set_enabled(!name.empty());
  W->save.set_hidden(false);
  W->save_ok.set_focus();
}

void save_report(int code, const std::string& file) {
  char text[400];
  switch (code) {
    case EDITOR_SAVED:
      std::snprintf(text, sizeof text, "Script \"%s\" saved.", file.c_str());
      script_editor_status(text);
      console_printf("%s\n", text);
      W->save.set_hidden(true);
      leave_ui_mode();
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
    default: std::snprintf(text, sizeof text, "An unknown error occurred while saving."); break;
  }
  console_printf("%s\n", text);
  retry_dialog_open(400, "Error!", text, DIALOG_OK, nullptr, nullptr, nullptr, 11);
}

void run_save() {
  char dir[VFILE_MAX_PATH];
  if (!vfile_type_dir_path(Scripts_path_type, dir)) return;
  EditorSaveRequest r;
  r.dir = dir;
  while (!r.dir.empty() && (r.dir.back() == '/' || r.dir.back() == '\\')) r.dir.pop_back();
  char resolved[VFILE_MAX_PATH];
  if (vfile_resolve_path(r.dir.c_str(), resolved, sizeof resolved)) r.dir = resolved;
  r.script_file = W->file_name.get_text();
  r.level_mode = true;
  save_report(editor_save(r), r.script_file);
}

void open_load() {
  enter_ui_mode(0, 0);
  W->load_level.choose();
  W->load_list.clear();
  W->load_list.add_entry(level_table_name(level_script_name()).c_str());
  W->load_filter.set_text("");
  W->load_ok.set_enabled(false);
  W->load.set_hidden(false);
}

void show_types() {
  W->type_list.clear();
  for (int i = 0; i < Num_character_infos; i++)
    if (Character_infos[i].name) W->type_list.add_entry(Character_infos[i].name)->value = i;
  W->type_list.layout_changed();
  if (S.chosen_type >= 0) W->type_list.select_by_value(S.chosen_type, true);
  W->types.set_hidden(false);
}

void show_picker(int before) {
  const living_entity* e = selected_creature();
  if (!e) return;
  S.picker_before = before;
  W->action_list.clear();
  for (int a : editor_actions_offered(e, cutscene_mode(), false, false))
    W->action_list.add_entry(Script_verb_names[a])->value = a;
  W->action_list.layout_changed();
  W->action_list.select_by_value(S.last_action, true);
  W->picker.set_hidden(false);
}

void pick_action() {
  const UiListEntry* sel = W->action_list.get_selection();
  living_entity* e = selected_creature();
  W->picker.set_hidden(true);
  if (!sel || !e) return;
  S.last_action = sel->value;
  console_printf("Editor action %s for %s\n", Script_verb_names[sel->value], e->get_name());
  std::string message;
  const int at = editor_script_add_entry(e, cutscene_mode(), sel->value, S.picker_before, &message);
  if (at < 0) script_editor_status(message.c_str());
  refresh_script_list(at);
  report_entry(at);
}

void set_mode(int mode) {
  S.mode = mode;
  W->mode.set_text(Mode_names[mode]);
  const bool objects = mode == MODE_DOOR || mode == MODE_CLICK;
  for (UiButton* b : {&W->pos, &W->ori, &W->y, &W->add_new, &W->del, &W->prev, &W->next}) b->set_disabled(objects);
}

void select(int kind, int32_t entity, Navpoint* nav) {
  S.sel_kind = kind;
  S.sel_entity = entity;
  S.sel_nav = nav;
  if (!W) return;
  if (kind == HOVER_CREATURE) {
    const living_entity* e = entity_from_handle(entity);
    W->name.set_text(e ? e->get_name() : "");
  } else if (kind == HOVER_NAVPOINT) {
    W->name.set_text(nav ? nav->name : "");
  } else {
    W->name.set_text("");
  }
  refresh_script_list(-1);
}

// The name input applied to the selection.
void apply_name() {
  if (S.sel_kind == HOVER_NAVPOINT && S.sel_nav) {
    std::string message;
    if (!editor_navpoint_rename(S.sel_nav, W->name.get_text(), &message)) script_editor_status(message.c_str());
  } else if (living_entity* e = selected_creature(); e && cutscene_mode()) {
    e->set_name(W->name.get_text());
  }
}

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
          S.hover_kind = HOVER_NONE;
          select(HOVER_NONE, -1, nullptr);
          return;
        }
  } else if (living_entity* e = selected_creature()) {
    if (!editor_delete_creature(e, &message)) {
      if (!message.empty()) script_editor_status(message.c_str());
      return;
    }
    S.hover_kind = HOVER_NONE;
    select(HOVER_NONE, -1, nullptr);
  }
}

void step_selection(int step) {
  apply_name();
  if (S.sel_kind == HOVER_CREATURE || (S.sel_kind == HOVER_NONE && S.pick == PICK_CREATURES)) {
    if (living_entity* e = editor_creature_step(selected_creature(), step)) select(HOVER_CREATURE, e->handle, nullptr);
  } else if (Navpoint* n = editor_navpoint_step(S.sel_kind == HOVER_NAVPOINT ? S.sel_nav : nullptr, step,
                                                cutscene_mode())) {
    select(HOVER_NAVPOINT, -1, n);
  }
}

void time_back() {
  living_entity* dead = entity_dead_list();
  for (living_entity* e = entity_first(dead); e;) {
    living_entity* next = entity_next(dead, e);
    if (e->type != OBJ_DEAD_PLAYER) e->resurrect();
    e = next;
  }
  level_script_restart();
}

int on_event(int code, int id) {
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
    case ID_POS: if (fired) { W->pos.toggle_latched(); W->ori.set_latched(false); } return fired;
    case ID_ORI: if (fired) { W->ori.toggle_latched(); W->pos.set_latched(false); } return fired;
    case ID_Y: if (fired) W->y.toggle_latched(); return fired;
    case ID_NEW:
      if (!fired) return 0;
      switch (S.mode) {
        case MODE_CREATURE:
          if (!W->add_new.is_latched()) show_types();
          W->add_new.toggle_latched();
          break;
        case MODE_NAVPOINT: case MODE_AMBIENT:
          W->add_new.toggle_latched();
          if (W->add_new.is_latched()) S.pick = PICK_NAVPOINTS;
          break;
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
        if (in_ui_mode()) leave_ui_mode();
        else enter_ui_mode(0, 0);
        console_printf("Editor pause %s\n", in_ui_mode() ? "on" : "off");
      }
      return fired;
    case ID_TIME: if (fired) time_back(); return fired;
    case ID_NAME: if (code == UI_EVENT_TEXT_CHANGED) apply_name(); return code == UI_EVENT_TEXT_CHANGED;
    case ID_PREV: if (fired) step_selection(-1); return fired;
    case ID_NEXT: if (fired) step_selection(1); return fired;
    case ID_SCRIPT_LIST:
      if (code == UI_EVENT_SELECTION_CHANGED) W->change.set_latched(false);
      return 0;
    case ID_ADD: if (fired) show_picker(-1); return fired;
    case ID_INSERT: if (fired) show_picker(selected_entry()); return fired;
    case ID_DEL_ENTRY:
      if (fired) {
        const int at = selected_entry();
        if (living_entity* e = selected_creature(); e && at >= 0) {
          editor_script_delete_entry(e, cutscene_mode(), at);
          refresh_script_list(at > 0 ? at - 1 : 0);
        }
      }
      return fired;
    case ID_UP: case ID_DOWN:
      if (fired) {
        const int at = selected_entry(), dir = id == ID_UP ? -1 : 1;
        if (living_entity* e = selected_creature(); e && editor_script_move_entry(e, cutscene_mode(), at, dir))
          refresh_script_list(at + dir);
      }
      return fired;
    case ID_CHANGE: if (fired) W->change.toggle_latched(); return fired;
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
        leave_ui_mode();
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
      if (fired) {
        W->load.set_hidden(true);
        leave_ui_mode();
        console_printf("Editor pause off\n");
        editor_reload_level_scripts();
        select(HOVER_NONE, -1, nullptr);
        S.hover_kind = HOVER_NONE;
        script_editor_status("Level scripts loaded.");
        console_printf("Level scripts loaded: %d characters\n", script_character_count());
      }
      return fired;
    case ID_LOAD_CANCEL:
      if (fired) {
        W->load.set_hidden(true);
        leave_ui_mode();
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
        leave_ui_mode();
        if (living_entity* e = selected_creature()) {
          for (int i = 0; i < 4; i++)
            if (W->teams[i].is_checked()) editor_set_team(e, i);
          std::string message;
          if (!editor_set_level(e, std::atoi(W->level.get_text()), Selected_entity, &message))
            script_editor_status(message.c_str());
          console_printf("Editor team %d level %d for %s\n", e->team, e->level, e->get_name());
        }
      }
      return fired;
    case ID_TEAM_CANCEL:
      if (fired) {
        W->team.set_hidden(true);
        leave_ui_mode();
      }
      return fired;
    default: return 0;
  }
}

void make_windows() {
  if (!W) W = new Widgets;  // kept for the program's life once made
  const int sh = gr_screen_height();
  ui_push_layer();
  UiWindow* bar = &W->bar;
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
  W->name.set_max_length(31);
  W->name.set_invalid_chars("\"");
  button(bar, W->prev, 375, 22, 55, 16, ID_PREV, "< Prev", 51);
  button(bar, W->next, 435, 22, 55, 16, ID_NEXT, "Next >", 52);
  button(bar, W->cutscene, 375, 41, 115, 16, ID_CUTSCENE, "Cutscene Script");
  W->cutscene.set_disabled(true);  // no cutscene script runs while the editor edits the level
  W->script_list.create(bar, 111, 3, 200, 55, 0, 0, ID_SCRIPT_LIST, UI_LF_VSCROLL, false);
  button(bar, W->add, 330, 3, 17, 16, ID_ADD, "A", 30 | KEY_CTRLED);
  button(bar, W->insert, 350, 3, 17, 16, ID_INSERT, "I");
  button(bar, W->del_entry, 330, 22, 37, 16, ID_DEL_ENTRY, "Del");
  button(bar, W->up, 330, 41, 17, 16, ID_UP, "", KEY_UP | KEY_SHIFTED, -1, UI_BF_ARROW_UP);
  button(bar, W->down, 350, 41, 17, 16, ID_DOWN, "", KEY_DOWN | KEY_SHIFTED, -1, UI_BF_ARROW_DOWN);
  button(bar, W->change, 375, 3, 55, 16, ID_CHANGE, "Change");
  button(bar, W->edit, 435, 3, 55, 16, ID_EDIT, "Edit", 18 | KEY_CTRLED);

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
  label(&W->save, W->save_label, 10, 10, 90, 16, "Script name:");
  W->script_name.create(&W->save, 100, 10, 200, 16, ID_SAVE_NAME, 0, false);
  W->script_name.set_valid_chars("A-Za-z0-9$_-");
  W->script_name.set_max_length(17);
  label(&W->save, W->file_label, 10, 32, 90, 16, "Filename:");
  label(&W->save, W->file_name, 100, 32, 270, 16, "");
  W->save_radios.create(&W->save, 10, 52, 250, 20, ID_SAVE_RADIOS, 0, false);
  W->save_level.create(&W->save_radios, 0, 2, 12, 12, "Level script", 16, 0, -1, ID_SAVE_LEVEL, false);
  W->save_cut.create(&W->save_radios, 120, 2, 12, 12, "Cutscene script", 16, 0, -1, ID_SAVE_CUT, false);
  W->save_cut.set_disabled(true);
  button(&W->save, W->save_ok, 200, 76, 80, 18, ID_SAVE_OK, "Save", KEY_ENTER);
  button(&W->save, W->save_cancel, 290, 76, 80, 18, ID_SAVE_CANCEL, "Cancel", KEY_ESC);

  window(W->load, 130, 125, 380, 150);
  W->load_filter.create(&W->load, 10, 8, 250, 16, ID_LOAD_FILTER, 0, false);
  W->load_list.create(&W->load, 10, 28, 250, 90, 0, 0, ID_LOAD_LIST, UI_LF_VSCROLL, false);
  W->load_radios.create(&W->load, 10, 124, 250, 20, ID_LOAD_RADIOS, 0, false);
  W->load_level.create(&W->load_radios, 0, 2, 12, 12, "Level scripts", 16, 0, -1, ID_LOAD_LEVEL, false);
  W->load_cut.create(&W->load_radios, 120, 2, 12, 12, "Cutscene scripts", 16, 0, -1, ID_LOAD_CUT, false);
  W->load_cut.set_disabled(true);
  button(&W->load, W->load_ok, 280, 28, 80, 18, ID_LOAD_OK, "Load", KEY_ENTER);
  button(&W->load, W->load_cancel, 280, 52, 80, 18, ID_LOAD_CANCEL, "Cancel", KEY_ESC);

  window(W->params, 245, 210, 200, 125);
  label(&W->params, W->param_title, 5, 2, 190, 14, "Edit Script Parameters");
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
  for (int i = 0; i < 6; i++) W->mode_list.add_entry(Mode_names[i])->value = i;
  button(&W->modes, W->mode_ok, 5, 119, 60, 16, ID_MODE_OK, "Ok", KEY_ENTER);
  button(&W->modes, W->mode_cancel, 70, 119, 60, 16, ID_MODE_CANCEL, "Cancel", KEY_ESC);
  window(W->team, 130, 125, 380, 150);
  label(&W->team, W->team_label, 10, 10, 50, 16, "Team:");
  W->team_radios.create(&W->team, 60, 8, 310, 20, ID_TEAM_RADIOS, 0, false);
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
  S = State{};
  S.open = true;
  set_mode(MODE_CREATURE);
  // The main bar stands where the HUD would: the screens draw nothing, and
  // the world keeps the view it has beside the HUD.
  S.no_ui_was = game_flags_test(GF_NO_UI);
  game_flags_set(GF_NO_UI);
  console_printf("Editor opened\n");
}

UiWindow* all_windows(int i) {
  UiWindow* w[] = {&W->bar, &W->types, &W->picker, &W->save, &W->load, &W->params, &W->modes, &W->team};
  return i < 8 ? w[i] : nullptr;
}

bool over_window(int x, int y) {
  for (int i = 0; UiWindow* w = all_windows(i); i++)
    if (!w->is_hidden() && w->contains(x, y)) return true;
  return false;
}

void draw_box(const vector& c, const matrix& m, const vector& s, int r, int g, int b, int a1, int a2) {
  gr_set_color(r, g, b, a1);
  gr_3d_draw_box(c, m, s, Gr_debug_state);
  gr_set_color(r, g, b, a2);
  gr_3d_draw_box(c, m, s * 1.02f, Gr_debug_state);
}

bool box_of(int kind, int32_t entity, const Navpoint* nav, vector* c, matrix* m, vector* s) {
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
  return false;
}

void draw_navpoints() {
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
  const int dx = Ui_mouse.x - S.prev_mouse_x;
  if (!Ui_mouse.left_down || over_window(Ui_mouse.x, Ui_mouse.y)) return;
  if (W->ori.is_latched()) {
    if (S.sel_kind == HOVER_NAVPOINT && S.sel_nav && S.sel_nav->type != NAV_CAMERA)
      S.sel_nav->heading = editor_heading_turn(S.sel_nav->heading, static_cast<float>(dx));
    else if (living_entity* e = selected_creature()) {
      matrix turned;
      e->orient.multiply(turned, matrix::from_axis_angle(vector(0, 1, 0), static_cast<float>(dx) * 0.008f));
      e->orient = turned;
    }
    return;
  }
  if (!W->pos.is_latched() || W->y.is_latched()) return;
  vector hit;
  int face = -1;
  if (ray_pick_level(eye, ray, 1000.0f, &hit, &face) < 0) return;
  if (S.sel_kind == HOVER_NAVPOINT && S.sel_nav && S.sel_nav->type != NAV_CAMERA) {
    S.sel_nav->pos = hit + vector(0, S.sel_nav->height, 0);
  } else if (living_entity* e = selected_creature()) {
    e->pos = hit;
  }
}

}  // namespace

bool script_editor_is_open() { return S.open; }

void script_editor_toggle() { Editor_wanted = !Editor_wanted; }

void script_editor_status(const char* text) {
  const std::string t = text ? text : "";
  std::memcpy(S.status, t.c_str(), std::min(t.size(), sizeof S.status - 1));
  S.status[std::min(t.size(), sizeof S.status - 1)] = 0;
  S.status_until.set(2000);
}

std::string script_editor_status_text() {
  return S.status_until.is_valid() && !S.status_until.elapsed() ? std::string(S.status) : std::string();
}

bool script_editor_dialogs_closed() {
  if (!S.open || !W) return true;
  return W->picker.hidden && W->save.hidden && W->load.hidden && W->params.hidden && W->types.hidden &&
         W->team.hidden;
}

int script_editor_input(int key) {
  if (!S.open) return key;
  const int left = ui_process(key, 0);
  return script_editor_dialogs_closed() ? left : 0;
}

void script_editor_close() {
  if (!S.open) return;
  for (int i = 0; UiWindow* w = all_windows(i); i++) w->close();
  ui_pop_layer();
  if (!S.no_ui_was) game_flags_clear(GF_NO_UI);
  S.open = false;
  S.hover_kind = S.sel_kind = HOVER_NONE;
  if (Selected_entity) game_camera.set_target(Selected_entity->handle);
  if (in_ui_mode()) leave_ui_mode();
  console_printf("Editor closed\n");
}

// A right click on a creature: its team and level window.
static void open_team(living_entity* e) {
  select(HOVER_CREATURE, e->handle, nullptr);
  enter_ui_mode(0, 0);
  const int team = std::clamp(static_cast<int>(e->team), 0, 3);
  W->teams[team].choose();
  const ScriptPlacement* place = script_placement_find(e->handle);
  char text[64];
  std::snprintf(text, sizeof text, "%d", place && place->explicit_level ? static_cast<int>(e->level) : 0);
  W->level.set_text(text);
  std::snprintf(text, sizeof text, "(default level = %d)", e->character ? e->character->level : 0);
  W->level_default.set_text(text);
  W->team.set_hidden(false);
  console_printf("Editor team window for %s\n", e->get_name());
}

void script_editor_take_mouse_ray() {
  gr_3d_screen_to_ray(S.eye, S.ray, static_cast<float>(Ui_mouse.x), static_cast<float>(Ui_mouse.y));
}

void script_editor_view_click(const vector& eye, const vector& ray, bool shift) {
  apply_name();
  std::string message;
  if (W->add_new.is_latched()) {
    if (S.mode == MODE_CREATURE) {
      Navpoint* nav = S.hover_kind == HOVER_NAVPOINT ? S.hover_nav : nullptr;
      if (!nav) {
        vector hit;
        int face = -1;
        if (ray_pick_level(eye, ray, 1000.0f, &hit, &face) < 0) return;
        nav = editor_navpoint_add(NAV_LEVEL, hit, &message);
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
      if (ray_pick_level(eye, ray, 1000.0f, &hit, &face) < 0) return;
      const int kind = S.mode == MODE_AMBIENT ? NAV_AMBIENT_SOUND : NAV_LEVEL;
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
      if (const living_entity* e = editor_pick_creature(eye, ray)) a.name = script_string_copy(e->get_name());
    } else if (Navpoint* n = editor_pick_navpoint(eye, ray)) {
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
  if (shift) return;
  select(S.hover_kind, S.hover_entity, S.hover_nav);
  if (!S.camera_freed) S.camera_freed = true;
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
    S.hover_kind = HOVER_NONE;
    if (S.pick == PICK_CREATURES) {
      if (living_entity* e = editor_pick_creature(eye, ray)) S.hover_kind = HOVER_CREATURE, S.hover_entity = e->handle;
    } else if (S.pick == PICK_NAVPOINTS) {
      if (Navpoint* n = editor_pick_navpoint(eye, ray)) S.hover_kind = HOVER_NAVPOINT, S.hover_nav = n;
    }
  }
  // The script list's buttons and the pick mode follow the selection.
  const ScriptCharacter* script = current_script();
  const int entry = selected_entry();
  const bool has_entry = script && entry >= 0 && entry < script->action_count;
  const bool creature = selected_creature() != nullptr;
  W->pause.set_latched(in_ui_mode());
  W->add.set_enabled(creature);
  W->insert.set_enabled(creature && has_entry);
  W->del_entry.set_enabled(has_entry);
  W->up.set_enabled(has_entry && script->action_count > 1);
  W->down.set_enabled(has_entry && script->action_count > 1);
  W->change.set_enabled(has_entry && change_by_click(script->actions[entry].verb));
  W->edit.set_enabled(has_entry && edit_labels(script->actions[entry].verb)[0] != nullptr);
  W->name.set_enabled(S.sel_kind != HOVER_NONE);
  if (!W->change.is_latched() && !W->add_new.is_latched()) {
    static const int by_mode[6] = {PICK_CREATURES, PICK_NAVPOINTS, PICK_NAVPOINTS, PICK_NAVPOINTS, PICK_DOORS,
                                   PICK_CLICKS};
    S.pick = by_mode[S.mode];
  } else if (W->add_new.is_latched() && S.mode == MODE_CREATURE) {
    S.pick = PICK_NAVPOINTS;
  } else if (W->change.is_latched() && has_entry) {
    const int verb = script->actions[entry].verb;
    S.pick = verb == SV_PASS_GO || verb == SV_FOLLOW ? PICK_CREATURES : PICK_NAVPOINTS;
  }
  drag(eye, ray);
  S.prev_mouse_x = Ui_mouse.x;
  if (Ui_mouse.left_click && !over_window(Ui_mouse.x, Ui_mouse.y))
    script_editor_view_click(eye, ray, (key_get_modifiers() & KEY_SHIFTED) != 0);
  if (Ui_mouse.right_click && !over_window(Ui_mouse.x, Ui_mouse.y) && S.hover_kind == HOVER_CREATURE)
    if (living_entity* e = entity_from_handle(S.hover_entity)) open_team(e);
  // Boxes: the hover in white, the selection in yellow.
  vector c, s;
  matrix m;
  if (box_of(S.hover_kind, S.hover_entity, S.hover_nav, &c, &m, &s)) draw_box(c, m, s, 255, 255, 255, 128, 32);
  if (box_of(S.sel_kind, S.sel_entity, S.sel_nav, &c, &m, &s)) draw_box(c, m, s, 255, 255, 0, 160, 48);
  if (living_entity* e = selected_creature()) game_camera.set_target(e->handle);
  else if (S.sel_kind == HOVER_NONE && Selected_entity) game_camera.set_target(Selected_entity->handle);
  draw_navpoints();
  ui_render();
  char text[64];
  std::snprintf(text, sizeof text, "Level time: %.1f", static_cast<double>(Level_time));
  gr_set_color(0, 160, 120, 255);
  gr_string(2, gr_screen_height() - 75, text);
  const std::string status = script_editor_status_text();
  if (!status.empty()) {
    gr_set_color(160, 240, 160, 255);
    gr_string(2, 2, status.c_str());
  }
}

void editor_reload_level_scripts() {
  // The creatures the tables made go; the party stays.
  for (living_entity* list : {entity_live_list(), entity_dead_list()})
    for (living_entity* e = entity_first(list); e;) {
      living_entity* next = entity_next(list, e);
      if (e->type != OBJ_PLAYER && e->type != OBJ_DEAD_PLAYER && script_placement_find(e->handle)) e->deinit();
      e = next;
    }
  while (script_character_count() > 0) script_character_remove(script_character_count() - 1);
  navpoints_reset(false);
  clicks_reset();
  char file[64];
  std::snprintf(file, sizeof file, "%.16s_demoscript.tbl", level_script_name().c_str());
  FileHandle f;
  std::string text;
  if (f.open(file, VF_READ, Scripts_path_type) == 0) {
    text.resize(static_cast<size_t>(f.size()));
    if (!text.empty()) f.read(text.data(), static_cast<int>(text.size()));
    f.close();
  }
  if (text.empty()) {
    console_printf("%s not found\n", file);
    return;
  }
  demo_script_table_read_text(file, text.c_str(), static_cast<int>(text.size()));
}

static ConsoleCommand cc_editor("editor", "Opens or closes the developer editor", [] {
  if (!Console_run) return;
  script_editor_toggle();
  console_printf("Editor %s\n", Editor_wanted ? "on" : "off");
});
