/*
 * Edits script entries, navpoints and names directly in the tables the running game uses. A
 * creature's script is found by its handle plus the level or cutscene flag; it is made when its
 * first entry is added and removed with its last, so a script index should be looked up again
 * after a delete. Entries hold navpoints by address, which is why deleting or clearing a point
 * first searches the placements, scripts and triggers for it. The rest serves the editor's
 * windows: list filtering, input checks, drag geometry, the choices for an entry and the file
 * names of saved scripts.
 */
#include "levelscripts/editor/editor_ops.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/characterinfo/characterinfo.h"
#include "levelscripts/cutscene_player.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "quarn/os/console.h"
#include "quarn/vfile/vfile.h"

namespace {

// The row number is the action number, so rows must stay in action order. The columns are number,
// second, walk, navpoint and special: row 5, "wander for", gives a new entry the value 50, 10
// seconds, walking, on a navpoint.
const EditorActionDefault Defaults[NUM_EDITOR_ACTIONS] = {
    {0, 0, 0, true, false},    // walk to
    {0, 0, 0, true, false},    // run to
    {0, 0, 0, true, false},    // move through
    {0, 0, 0, true, false},    // wait at
    {50, 0, 1, true, false},   // wander
    {50, 10, 1, true, false},  // wander for
    {0, 0, 0, false, false},   // do state
    {0, 0, 0, false, true},    // play action
    {-1, 0, 0, false, false},  // play .mvf
    {0, 0, 0, false, true},    // play effect
    {1, 0, 0, false, false},   // turn hostile
    {0, 0, 0, false, false},   // wait for go
    {5, 0, 0, false, true},    // say
    {0, 0, 0, false, true},    // die
    {1, 0, 0, false, false},   // label
    {1, 0, 0, false, false},   // goto
    {1, 0, 0, false, false},   // no block
    {5, 0, 0, false, false},   // trigger
    {1, 0, 0, true, false},    // trigger nav
    {0, 0, 0, false, false},   // trigger visit
    {0, 0, 0, true, false},    // teleport to
    {0, 0, 0, false, true},    // pass go
    {0, 0, 0, false, false},   // show/hide
    {1, 0, 0, false, false},   // synch
    {0, 0, 0, true, false},    // synch teleport
    {-1, 0, 0, false, true},   // follow
    {1, 0, 0, false, false},   // combat mode
    {0, 0, 0, false, false},   // mount anim
    {0, 0, 0, false, false},   // dismount anim
    {-1, 0, 0, false, true},   // replace weapon
    {0, 0, 0, false, false},   // guard spline
    {-1, 0, 0, false, false},  // replace armor
    {1, 0, 0, false, false},   // one hand
};

// The character types that ride (mount and dismount animations).
bool rider_type(const living_entity* e) {
  // The type number is the character's position in Character_infos, found by pointer subtraction.
  // A missing creature or character gives -1, which fails the range test below.
  const int type = e && e->character ? static_cast<int>(e->character - Character_infos) : -1;
  return type >= 87 && type <= 90;
}

// A creature's first move of a list, -1 none.
int first_move(const living_entity* e, int list) {
  // The list number is checked before it indexes the moves. Callers see the same -1 for a bad
  // list, an empty list and a creature without a character.
  if (!e || !e->character || list < 0 || list >= NUM_MOVE_LISTS) return -1;
  const Move_info* m = e->character->moves[list];
  return m ? m->anim_slot : -1;
}

const char* const Say_default = "New Dialogue Text";

}  // namespace

// An action out of range answers with row 0, so the returned reference is valid for any number.
const EditorActionDefault& editor_action_default(int action) {
  return Defaults[action >= 0 && action < NUM_EDITOR_ACTIONS ? action : 0];
}

// An action is offered unless its case withdraws it, so a new action shows up in the picker until
// a case is written for it. With no creature and outside cutscene mode, 11 of the 33 are withdrawn
// and 22 remain.
std::vector<int> editor_actions_offered(const living_entity* e, bool cutscene_mode, bool have_mvf_files,
                                        bool have_vfx_files) {
  std::vector<int> out;
  const bool type0 = e && e->character == &Character_infos[0];
  for (int a = 0; a < NUM_EDITOR_ACTIONS; a++) {
    bool offered = true;
    switch (a) {
      case SV_DO_STATE: offered = e && e->character; break;
      case SV_PLAY_ACTION: offered = first_move(e, 8) >= 0; break;
      case SV_PLAY_MVF: offered = cutscene_mode && have_mvf_files; break;
      case SV_PLAY_EFFECT: offered = cutscene_mode && have_vfx_files; break;
      case SV_SYNCH: case SV_SYNCH_TELEPORT: case SV_REPLACE_WEAPON: case SV_REPLACE_ARMOR:
        offered = cutscene_mode;
        break;
      case SV_MOUNT_ANIM: case SV_DISMOUNT_ANIM: offered = cutscene_mode && rider_type(e); break;
      case SV_GUARD_SPLINE: offered = !cutscene_mode; break;
      case SV_ONE_HAND: offered = cutscene_mode && type0; break;
      default: break;
    }
    if (offered) out.push_back(a);
  }
  return out;
}

// Both the handle and the set must match, since one creature can have a level script and a
// cutscene script at once. A null creature ends the loop before its first pass and gives -1.
int editor_script_of(const living_entity* e, bool cutscene_mode) {
  for (int i = 0; e && i < script_character_count(); i++) {
    const ScriptCharacter* c = script_character_at(i);
    if (c->entity == e->handle && c->cutscene == cutscene_mode) return i;
  }
  return -1;
}

// Finds or makes the script, fills an entry from the action's defaults, lets the
// creature-dependent actions override them, then appends the entry and moves it into place. A bad
// creature or action returns -1 without a message, so callers cannot rely on the message being
// set.
int editor_script_add_entry(living_entity* e, bool cutscene_mode, int action, int before, std::string* message) {
  if (!e || action < 0 || action >= NUM_EDITOR_ACTIONS) return -1;
  int script = editor_script_of(e, cutscene_mode);
  if (script < 0) {
    // The two sets have separate limits, so only scripts of the requested set are counted. The
    // check matters only when a script must be made; a creature that already has one can still get
    // entries when the set is full.
    int held = 0;
    for (int i = 0; i < script_character_count(); i++) held += script_character_at(i)->cutscene == cutscene_mode;
    if (held >= (cutscene_mode ? MAX_CUTSCENE_SCRIPT_CHARACTERS : MAX_SCRIPT_CHARACTERS)) {
      *message = cutscene_mode ? "Unable to create cutscene script -- maximum cutscene scripts reached."
                               : "Unable to create level script -- maximum level scripts reached.";
      return -1;
    }
    // The script is registered under the creature's present name and handle; the handle is what
    // editor_script_of matches later.
    script = script_character_add(e->get_name(), e->handle, 0, cutscene_mode);
    if (script < 0) return -1;
  }
  ScriptCharacter* c = script_character_at(script);
  if (c->action_count >= MAX_SCRIPT_ACTIONS) {
    *message = "Unable to add script entry -- maximum script entries reached for this script.";
    return -1;
  }
  const EditorActionDefault& d = Defaults[action];
  ScriptAction a;
  a.verb = action;
  a.value = d.number;
  a.seconds = static_cast<float>(d.second);
  a.run = d.walk == 0;
  if (d.navpoint) {
    // The newest point of the set; a cutscene without points of its own
    // takes the level's newest.
    const bool from_cutscene = cutscene_mode && navpoint_count(true) > 0;
    const int n = navpoint_count(from_cutscene);
    // Without any navpoint in the chosen set the entry is still added, with a null navpoint.
    a.nav = n > 0 ? navpoint_at(from_cutscene, n - 1) : nullptr;
  }
  // Declared outside the switch because a.name may point into its first string until
  // script_string_copy has taken the text below.
  std::vector<std::string> effects;
  switch (action) {
    case SV_PLAY_ACTION: a.value = first_move(e, 8); break;
    // Dying prefers the first move of list 6 and falls back to list 8; the value is -1 when the
    // creature has neither.
    case SV_DIE: a.value = first_move(e, 6) >= 0 ? first_move(e, 6) : first_move(e, 8); break;
    case SV_SAY: a.name = Say_default; break;
    case SV_PLAY_EFFECT:
      effects = editor_cutscene_files("*.vfx");
      if (!effects.empty()) a.name = effects[0].c_str();
      break;
    case SV_PASS_GO: case SV_FOLLOW: a.name = e->get_name(); break;
    default: break;
  }
  // Texts live as long as the level: the creature's name may change.
  if (a.name) a.name = script_string_copy(a.name);
  // The entry goes in at the end and is then swapped down one place at a time, which keeps the
  // others in order. With 4 entries and before = 1 it starts at index 4, passes 3 and 2, and ends
  // at 1, which is returned. A before of -1, or one at or past the end, leaves it last.
  c->actions[c->action_count++] = a;
  int at = c->action_count - 1;
  if (before >= 0 && before < at) {
    for (; at > before; at--) std::swap(c->actions[at], c->actions[at - 1]);
  }
  return at;
}

bool editor_script_delete_entry(living_entity* e, bool cutscene_mode, int index) {
  const int script = editor_script_of(e, cutscene_mode);
  ScriptCharacter* c = script_character_at(script);
  if (!c || index < 0 || index >= c->action_count) return false;
  // Later entries close the gap by moving down one, so indexes above the deleted one shift and a
  // window must refresh its selection.
  for (int i = index; i + 1 < c->action_count; i++) c->actions[i] = c->actions[i + 1];
  c->action_count--;
  // The running position is pulled back onto the last entry when the list has become shorter than
  // it.
  if (c->current >= c->action_count) c->current = c->action_count - 1;
  // This comes last because c refers to the script being removed and must not be used afterwards.
  if (c->action_count == 0) script_character_remove(script);
  return true;
}

// Any direction that is not negative counts as down, zero included. The neighbour is checked as
// well as the entry: moving index 0 up gives -1 and is refused, as is moving the last entry down.
bool editor_script_move_entry(living_entity* e, bool cutscene_mode, int index, int direction) {
  ScriptCharacter* c = script_character_at(editor_script_of(e, cutscene_mode));
  const int other = index + (direction < 0 ? -1 : 1);
  if (!c || index < 0 || index >= c->action_count || other < 0 || other >= c->action_count) return false;
  std::swap(c->actions[index], c->actions[other]);
  return true;
}

// --- navpoints ------------------------------------------------------------------------------

std::string editor_navpoint_free_name(const char* prefix) {
  char name[NAVPOINT_NAME_LEN + 8];
  for (int n = 1;; n++) {
    // The number is padded to at least three digits, so "$npc" gives "$npc001", "$npc002" and so
    // on; the first one navpoint_find does not know is taken, which reuses gaps.
    std::snprintf(name, sizeof name, "%s%.3d", prefix, n);
    if (!navpoint_find(name)) return name;
  }
}

// The kind decides both the table and the name prefix, which is indexed by kind, so the prefixes
// must stay in the order of the kind numbers. A kind outside 0 to 3 returns null without a message
// when the table has room.
Navpoint* editor_navpoint_add(int kind, const vector& pos, std::string* message) {
  const bool cutscene = kind == NAV_CUTSCENE;
  if (navpoint_count(cutscene) >= (cutscene ? MAX_CUTSCENE_NAVPOINTS : MAX_NAVPOINTS)) {
    *message = cutscene ? "Limit reached - can't add any more cutscene navpoints"
                        : "Limit reached - can't add any more level navpoints";
    return nullptr;
  }
  static const char* const prefixes[] = {"$npc", "$cut", "$camera", "$ambient"};
  if (kind < 0 || kind > 3) return nullptr;
  const std::string name = editor_navpoint_free_name(prefixes[kind]);
  // New points start unrotated, with the identity as their orientation.
  const matrix id(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  return navpoint_add(cutscene, name.c_str(), kind, -1, pos, id);
}

bool editor_navpoint_rename(Navpoint* n, const char* text, std::string* message) {
  if (!n || !text) return false;
  std::string name(text);
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  size_t first = 0;
  while (first < name.size() && blank(name[first])) first++;
  name = name.substr(first);
  if (name.size() > EDITOR_NAVPOINT_NAME_MAX) name.resize(EDITOR_NAVPOINT_NAME_MAX);
  // Compared after trimming and cutting, so typing the same name with blanks around it succeeds
  // without touching the placements.
  if (name == n->name) return true;
  // An empty name is a removed slot to the writer, and the tables' strings
  // have no escape for a quote: either would lose the point, and every
  // creature and entry that names it, at the next save.
  if (name.empty() || name.find('"') != std::string::npos) {
    *message = std::string("Unable to assign name to navpoint -- ") +
               (name.empty() ? "a navpoint needs a name" : "a name cannot hold a double quote") + "; it keeps \"" +
               n->name + "\".";
    return false;
  }
  const Navpoint* other = navpoint_find(name.c_str());
  if (other && other != n) {
    *message = "Unable to assign name to navpoint -- duplicate navpoint name found.";
    return false;
  }
  // The old name must be saved before it is overwritten, because the placements are matched to the
  // renamed point by it.
  const std::string old_name = n->name;
  std::snprintf(n->name, sizeof n->name, "%s", name.c_str());
  script_placements_follow_rename(n, old_name.c_str());
  return true;
}

// An unchanged name succeeds first, even while level scripts are edited, so leaving the input as
// it was gives no refusal. The text is set exactly as typed, without the trimming navpoint names
// get.
bool editor_creature_rename(living_entity* e, const char* text, bool cutscene_mode, std::string* message) {
  if (!e || !text) return false;
  if (!std::strcmp(text, e->get_name())) return true;
  const char* why = nullptr;
  if (!cutscene_mode) why = "only cutscene scripts change names";
  else if (!text[0] || std::strspn(text, " \t\r\n") == std::strlen(text)) why = "a creature needs a name";
  else if (std::strchr(text, '"')) why = "a name cannot hold a double quote";
  if (why) {
    *message = std::string("Unable to rename creature -- ") + why + "; it keeps \"" + e->get_name() + "\".";
    return false;
  }
  e->set_name(text);
  return true;
}

// Turns 0.008 radians per unit of mouse movement and wraps at most once, so it expects a heading
// already in range and a movement under one full turn, about 785 units. From 3.10 a movement of 10
// gives 3.18, which wraps to about -3.10.
float editor_heading_turn(float heading, float mouse_dx) {
  const float pi = 3.14159265358979f;
  heading += mouse_dx * 0.008f;
  if (heading > pi) heading -= 2.0f * pi;
  else if (heading < -pi) heading += 2.0f * pi;
  return heading;
}

namespace {

// Visits the live list, then the dead one. The next entity is fetched after f returns, so f must
// not remove the entity it is given.
template <class F>
void for_each_entity(F f) {
  for (living_entity* list : {entity_live_list(), entity_dead_list()})
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) f(e);
}

// Null when the creature has no placement; a caller comparing the result with a real navpoint then
// simply finds no match.
const Navpoint* start_of(const living_entity* e) {
  const ScriptPlacement* p = script_placement_find(e->handle);
  return p ? script_placement_start(*p) : nullptr;
}

}  // namespace

// Searches starting points, then script entries, then triggers, and stops at the first user, whose
// name goes into the message. Nothing is changed until all three searches come up empty.
bool editor_navpoint_delete(bool cutscene, int index, std::string* message) {
  Navpoint* n = navpoint_at(cutscene, index);
  if (!n) return false;
  char text[160];
  // Every user of the point, dead creatures and cutscene scripts included:
  // a reference left behind would land on whichever point slides into the slot.
  bool used = false;
  for_each_entity([&](const living_entity* e) {
    if (!used && start_of(e) == n) {
      std::snprintf(text, sizeof text, "This navpoint is used as starting point for \"%s\"", e->get_name());
      used = true;
    }
  });
  for (int i = 0; !used && i < script_character_count(); i++) {
    const ScriptCharacter* c = script_character_at(i);
    for (int a = 0; !used && a < c->action_count; a++) {
      if (c->actions[a].nav != n) continue;
      const living_entity* e = entity_from_handle(c->entity);
      if (e) std::snprintf(text, sizeof text, "This navpoint is used in script for \"%s\"", e->get_name());
      else std::snprintf(text, sizeof text, "This navpoint is used in the script of a creature that is gone");
      used = true;
    }
  }
  for (int t = 0; !used && t < level_trigger_count(); t++) {
    const LevelTrigger* g = level_trigger_at(t);
    if (g->nav != n) continue;
    std::snprintf(text, sizeof text, "Navpoint in use by trigger %s", g->name);
    used = true;
  }
  if (used) {
    *message = text;
    return false;
  }
  // An ambient sound is tied to its navpoint only by position, so it has to be looked up while the
  // point still exists.
  if (n->type == NAV_AMBIENT_SOUND) {
    const int a = ambient_sound_find(n->pos);
    if (a >= 0) ambient_sound_remove(a);
  }
  return navpoint_remove(cutscene, index);
}

// Clears names rather than removing slots, so the count, the indexes and the pointers to other
// points stay valid during the loop. Only level points whose name begins with "$npc", case
// ignored, are considered.
int editor_remove_nav() {
  int removed = 0;
  for (int i = 0; i < navpoint_count(false); i++) {
    Navpoint* n = navpoint_at(false, i);
    if (strncasecmp(n->name, "$npc", 4) != 0) continue;
    bool used = false;
    for_each_entity([&](const living_entity* e) {
      // Dead creatures and players do not keep a point in use here, unlike in
      // editor_navpoint_delete, which counts both lists in full.
      if (used || (e->state & ES_DEAD) || e->type == OBJ_PLAYER || e->type == OBJ_DEAD_PLAYER) return;
      if (start_of(e) == n) used = true;
      for (int c = 0; !used && c < script_character_count(); c++) {
        const ScriptCharacter* s = script_character_at(c);
        // Only the creature's level script counts; a cutscene script naming the point does not
        // hold it.
        if (s->entity != e->handle || s->cutscene) continue;
        for (int a = 0; a < s->action_count; a++) used |= s->actions[a].nav == n;
      }
    });
    // A level item lying there, or a trigger standing there, names it too:
    // cleared, the point would go from the saved table and take them along.
    for (int t = 0; !used && t < level_trigger_count(); t++) used = level_trigger_at(t)->nav == n;
    for (int k = 0; !used && k < level_item_count(); k++) used = level_item_at(k)->nav == n;
    if (used) continue;
    n->name[0] = '\0';
    removed++;
  }
  return removed;
}

static ConsoleCommand Remove_nav_command("remove_nav", "Remove redundant $npc navpoints", [] {
  console_printf("%d navpoints removed\n", editor_remove_nav());
});

// A whole match wins over an earlier partial one: with "Orc Chief" and "orc" in the list, "ORC"
// picks index 1, while "or" picks index 0.
int editor_filter_pick(const std::vector<std::string>& entries, const char* text) {
  const size_t n = std::strlen(text);
  if (n == 0) return -1;
  int first = -1;
  for (size_t i = 0; i < entries.size(); i++) {
    if (!strcasecmp(entries[i].c_str(), text)) return static_cast<int>(i);
    if (first < 0 && !strncasecmp(entries[i].c_str(), text, n)) first = static_cast<int>(i);
  }
  return first;
}

// Judges one character against the text already typed: "12" takes a digit or a point, "12." takes
// a digit but no second point, and "12.5" takes nothing more. Other characters, editing keys
// included, are refused, so the caller must handle those itself.
bool editor_sound_value_accepts(const char* text, int c) {
  const char* point = std::strchr(text, '.');
  if (c == '.') return !point;
  if (c < '0' || c > '9') return false;
  return !point || std::strlen(point + 1) < 1;
}

// The plane's normal is the horizontal direction from the point to the eye, so only x and z decide
// where the ray meets it. With the eye at (0, 10, 5), the point at the origin and a ray of (0, -1,
// -1), t is 5 and the height 5. The ray need not have unit length, and y is left alone on false.
bool editor_drag_height(const vector& eye, const vector& ray, const vector& at, float* y) {
  const float nx = eye.x - at.x, nz = eye.z - at.z;
  const float len = std::sqrt(nx * nx + nz * nz);
  // With the eye straight above or below the point there is no horizontal direction to face, and
  // the divisions by len would break down.
  if (len < 1e-4f) return false;
  const float along = (ray.x * nx + ray.z * nz) / len;
  if (std::fabs(along) < 1e-6f) return false;
  const float t = ((at.x - eye.x) * nx + (at.z - eye.z) * nz) / len / along;
  // Written as a negated test so that a t that is not a number is refused along with zero and
  // negative ones.
  if (!(t > 0.0f)) return false;
  *y = eye.y + ray.y * t;
  return true;
}

// The height offset and the position move by the same amount, which keeps the ground point, their
// difference, fixed. With offset 2 at y 10, a request for y 5 would need -5; it is limited to -2,
// giving offset 0 at y 8.
void editor_navpoint_raise(Navpoint* n, float y) {
  float dy = y - n->pos.y;
  if (n->height + dy < 0.0f) dy = -n->height;
  n->height += dy;
  n->pos.y += dy;
}

std::vector<EditorChoice> editor_change_choices(const living_entity* e, int verb) {
  std::vector<EditorChoice> out;
  switch (verb) {
    case SV_DO_STATE:
      for (int i = 0; i < NUM_SCRIPT_STATES; i++) out.push_back({Script_state_names[i], i});
      break;
    case SV_PLAY_ACTION: case SV_DIE: {
      if (!e || !e->character) break;
      // "Play action" gets list 8 alone; "die" gets list 8 followed by list 6.
      for (int list : {8, 6}) {
        if (list == 6 && verb != SV_DIE) break;
        for (const Move_info* m = e->character->moves[list]; m; m = m->next) {
          const char* name = m->animation ? m->animation : m->action ? m->action : "";
          bool seen = false;
          // Moves sharing an anim_slot would store the same value, so only the first is listed,
          // under its own name.
          for (const EditorChoice& c : out) seen = seen || c.value == m->anim_slot;
          if (!seen) out.push_back({name, m->anim_slot});
        }
      }
      break;
    }
    case SV_PLAY_MVF: case SV_PLAY_EFFECT:
      for (const std::string& f : editor_cutscene_files(verb == SV_PLAY_MVF ? "*.mvf" : "*.vfx")) out.push_back({f, -1});
      break;
    case SV_REPLACE_WEAPON: case SV_REPLACE_ARMOR:
      out.push_back({"(none)", -1});
      for (int i = 0; i < Num_item_infos; i++)
        if (Item_infos[i].name && Item_infos[i].name[0]) out.push_back({Item_infos[i].name, i});
      break;
    default: break;
  }
  return out;
}

// The entry's verb decides which half of the choice is used, so the choice must come from
// editor_change_choices for that same verb. File names are copied because the choice list is
// temporary.
void editor_entry_choose(ScriptAction* a, const EditorChoice& choice) {
  if (a->verb == SV_PLAY_MVF || a->verb == SV_PLAY_EFFECT) a->name = script_string_copy(choice.text.c_str());
  else a->value = choice.value;
}

std::vector<std::string> editor_cutscene_files(const char* pattern) {
  std::vector<std::string> out;
  if (Cutscene_player.stream_path_type < 0) return out;
  VFileListEntry head;
  vfile_list_init(&head);
  vfile_list_files(&head, Cutscene_player.stream_path_type, pattern, VF_LIST_SORT_NAME | VF_LIST_KEEP_EXT);
  // The list is circular, with head as a marker that holds no file, so the walk ends on coming
  // back to it. The names are copied into strings before the list is freed.
  for (const VFileListEntry* e = head.next; e != &head; e = e->next) out.emplace_back(e->name);
  vfile_list_free(&head);
  return out;
}

namespace {
const char Level_suffix[] = "_demoscript.tbl";
const char Cutscene_suffix[] = "_cscript.tbl";
}  // namespace

// The suffixes take 15 and 12 of the 31 characters. The 31 here and the one in
// editor_script_file_name must change together, or the dialog would accept letters that the file
// name drops.
int editor_script_name_limit(bool level_mode) {
  // As many as the file name keeps: what is typed is what is saved.
  return 31 - static_cast<int>(std::strlen(level_mode ? Level_suffix : Cutscene_suffix));
}

std::string editor_script_file_name(const std::string& script, bool level_mode) {
  if (script.empty()) return "*** INVALID FILENAME ***";
  // Name and suffix fit the game's 32 with the terminator.
  const char* suffix = level_mode ? Level_suffix : Cutscene_suffix;
  // A 20-letter level script name keeps its first 16 letters, which with the 15 of the suffix
  // makes 31.
  return script.substr(0, 31 - std::strlen(suffix)) + suffix;
}

std::string editor_cutscene_script_name(const char* name) {
  std::string s = name ? name : "";
  const size_t n = std::strlen(Cutscene_suffix);
  // The length test comes first because the comparison starts n characters before the end. A name
  // without the suffix comes back unchanged, and a null one as an empty string.
  if (s.size() >= n && !strcasecmp(s.c_str() + s.size() - n, Cutscene_suffix)) s.resize(s.size() - n);
  return s;
}

bool editor_cutscene_table_is_for(const std::string& text, const char* level) {
  // The first "$Level:" line; its value quoted or bare.
  const size_t at = text.find("$Level:");
  if (at == std::string::npos || !level) return false;
  // Skips the 7 characters of "$Level:" itself.
  size_t i = at + 7;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
  const bool quoted = i < text.size() && text[i] == '"';
  if (quoted) i++;
  size_t end = i;
  // A quoted value runs to its closing quote and may contain spaces; a bare one ends at the first
  // space. Both stop at the end of the line, so a missing closing quote cannot pull in the next
  // one.
  while (end < text.size() && text[end] != '\r' && text[end] != '\n' && (quoted ? text[end] != '"' : text[end] != ' '))
    end++;
  return !strcasecmp(text.substr(i, end - i).c_str(), level);
}
