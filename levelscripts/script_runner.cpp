/*
 * Reads a level's text tables into fixed arrays of navpoints, triggers, characters, shop lists,
 * doors, fog, effects and level items, then runs each character's list of actions a step at a
 * time. script_read_level_data sets the order: the script table comes first because it gives the
 * navpoints that the items and the level data look up by name. The records refer to each other by
 * pointer or index into these arrays, so removing an entry has to correct whatever refers past it.
 * While Checking is set, the script and item readers only validate and report the first fault.
 * During play, the step functions move each list on through advance and start_action, and
 * level_triggers_check turns the selected hero's movement into a request to leave the level.
 */
#include "levelscripts/script_runner.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Objects/containers.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/ai/party_controller.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "Engine/gamesound/sound.h"
#include "Engine/rendering/levelvis.h"
#include "Engine/s3d/level_objects.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_world.h"
#include "quarn/os/console.h"
#include "quarn/os/stringpool.h"
#include "quarn/os/timer.h"
#include "quarn/parse/parse.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"

bool Level_is_town_script = false;
// What the table itself says with its "#Town" line, kept even in a networked game.
// Level_is_town_script is what the leave test obeys, and a town table sets it only when the game
// is not networked.
bool Level_table_town = false;
// While set, read_level_data still parses the level effects but lists none of them. It is looked
// at only during that reading, so toggling it later does not touch effects already listed.
bool Dont_load_fx = false;
bool No_cutscenes = false;
int Dialogue_camera_mode = 0;
// The exit the hero has asked to take. While its current index is 0 or above, level_triggers_check
// looks for no other exit; level_leave_refuse or the next level's reading puts it back to its
// defaults.
LevelLeave Level_leave;

// The position of a word here is the number of its verb: read_type_keyword returns the index and
// it is stored as the action's verb. A new verb must take the same place in this list and in the
// SV_ numbering, or tables will run the wrong action.
const char* const Script_verb_names[NUM_SCRIPT_VERBS] = {
    "walk to", "run to", "move through", "wait at", "wander", "wander for", "do state", "play action",
    "play .mvf", "play effect", "turn hostile", "wait for go", "say", "die", "label", "goto", "no block",
    "trigger", "trigger nav", "trigger visit", "teleport to", "pass go", "show/hide", "synch", "synch teleport",
    "follow", "combat mode", "mount anim", "dismount anim", "replace weapon", "guard spline", "replace armor",
    "one hand"};

// A state's index is the value handed to set_anim_weight by "do state", so this order is tied to
// the animation numbering and not only to the reading of names.
const char* const Script_state_names[NUM_SCRIPT_STATES] = {
    "stand", "norm_walk", "norm_run", "ready", "walk", "run", "stand_hurt", "norm_walk_hurt", "norm_run_hurt",
    "ready_hurt", "walk_hurt", "run_hurt"};
// The index is the team number given to set_team. read_team takes either the quoted word or the
// number 0 to 3.
const char* const Script_team_names[NUM_SCRIPT_TEAMS] = {"friendly", "neutral", "hostile", "evil"};

namespace {

// Script orders come after the player's and the group's.
constexpr int SCRIPT_ORDER_PRIORITY = 100;
// Milliseconds on the game clock before an action that could not start is tried again; the console
// message in advance speaks of the same 5 seconds.
constexpr int RETRY_MS = 5000;
constexpr int STRING_POOL_SIZE = 32768;

// Dense table: the first Num_level_navs entries are in use. Actions, triggers and level items hold
// plain pointers into it, so entries may be moved only by navpoint_remove, which corrects those
// pointers. Player starts are kept as indices into this table.
Navpoint Level_navs[MAX_NAVPOINTS];
int Num_level_navs = 0;
Navpoint Cutscene_navs[MAX_CUTSCENE_NAVPOINTS];
int Num_cutscene_navs = 0;

LevelTrigger Triggers[MAX_LEVEL_TRIGGERS];
int Num_triggers = 0;

ShopkeeperRecord Shopkeepers[MAX_SHOPKEEPERS];
int Num_shopkeepers = 0;
// One array shared by the sell and buy lists of every shopkeeper. Each list is an unbroken run
// that its record points into, so lists must be read one after the other and pairs never moved.
ShopPair Shop_pairs[MAX_SHOP_PAIRS];
int Num_shop_pairs = 0;

// Level and cutscene characters lie mixed here, told apart by their cutscene flag. The two limits
// are counted separately by scanning, and the array has room for both at their full size, so a
// character that passes its own limit fits.
ScriptCharacter Characters[MAX_SCRIPT_CHARACTERS + MAX_CUTSCENE_SCRIPT_CHARACTERS];
int Num_characters = 0;
ScriptPlacement Placements[MAX_LIVING_ENTIITES];
int Num_placements = 0;
int Automap_bitmaps[MAX_AUTOMAP_MAPS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The highest map number read, not a count of the entries: a table naming only map 3 makes this 3,
// and read_automap then demands bitmaps for maps 1 and 2 as well.
int Num_automap_maps = 0;
// Which map shows each level zone ("$layer<n>", zone n - 1); -1 none.
int Automap_zone_maps[MAX_AUTOMAP_MAPS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

LevelEffectEntry Level_effects[MAX_LEVEL_EFFECTS];
int Num_level_effects = 0;
// A record's index is also the tag of the ground item made from it and is noted in its navpoint,
// so deleting a record means renumbering both, as level_item_delete does.
LevelItemEntry Level_items[MAX_LEVEL_ITEMS];
int Num_level_items = 0;

// Holds the text behind action names, shopkeeper names and door sound names. script_runner_reset
// empties it, so no pointer from pool_copy may be used past that call.
StringPool Strings;
const char Empty[] = "";

// The last position of the selected hero that the trigger test saw.
vector Hero_last{0, 0, 0};
// Whose position Hero_last is. When another hero is selected the handles differ, and the trigger
// test starts afresh from the new hero's place instead of taking the gap between the two as a
// walk.
int Hero_last_handle = -1;

// Allocates the pool on first use. When the pool is full the text is dropped with a message and
// Empty is returned, so callers get a readable pointer in either case and need no null test.
const char* pool_copy(const char* s) {
  if (Strings.capacity() == 0) Strings.alloc(STRING_POOL_SIZE);
  const char* copy = Strings.add(s);
  if (!copy) console_printf("Level script string pool is full; \"%s\" dropped\n", s);
  return copy ? copy : Empty;
}

// Cuts the text to size - 1 characters and always ends it: a 32 byte field keeps at most 31. A
// null input writes an empty name. Passing the text as an argument and not as the format keeps a
// percent sign in a name harmless.
void copy_name(char* out, int size, const char* in) {
  std::snprintf(out, static_cast<size_t>(size), "%s", in ? in : "");
}

// A heading is an angle about the vertical axis, counted from +z towards +x: heading 0 gives the
// forward vector (0, 0, 1) and a quarter turn gives (1, 0, 0). heading_of reads the same angle
// back from the forward vector.
matrix heading_matrix(float heading) {
  return matrix(vector(std::cos(heading), 0, -std::sin(heading)), vector(0, 1, 0),
                vector(std::sin(heading), 0, std::cos(heading)));
}

// A written table keeps the sine of a heading of pi as a zero of either
// sign; adding 0 makes it +0, so pi reads back as pi, never as -pi.
float heading_of(const matrix& m) { return std::atan2(m.forward.x + 0.0f, m.forward.z); }

// Drops a point of type level or cutscene onto the ground below it; false
// when no ground was found.
bool ground_drop(Navpoint& n, float from_above, bool from_node) {
  // Cameras and ambient sounds may hang anywhere, so they are not tested against the ground. Their
  // plane becomes -1 here, and navpoint_add then puts back a plane the table gave.
  if (n.type != NAV_LEVEL && n.type != NAV_CUTSCENE) {
    n.plane = -1;
    return true;
  }
  const EntityWorldHooks& w = entity_world();
  if (!w.floor_ray) return false;
  FloorHit hit;
  // The ray starts above the point so that a point lying slightly under the ground still finds it.
  // With from_above at 2, a point at y 9.5 under ground at 10 casts from 11.5 and hits.
  const vector top(n.pos.x, n.pos.y + from_above, n.pos.z);
  if (!w.floor_ray(top, 1000.0f, FLOOR_ALL_MESHES, -1, -1, -1, &hit)) return false;
  int layer = w.mesh_layer ? w.mesh_layer(hit.mesh) : 0;
  if (layer < 0) {
    if (from_node)
      console_printf("Layer for navpoint %s is invalid -- assuming no layer set exists and setting layer to 0\n",
                     n.name);
    layer = 0;
  }
  n.plane = layer;
  // A point above the ground keeps its y and only records how high it hangs; one below is lifted.
  // At y 12 over ground at 10 the height is 2 and nothing moves; at y 9.5 the difference is -0.5,
  // so y becomes 10 and the height 0.
  n.height = n.pos.y - hit.height;
  if (n.height < 0.0f) {
    n.pos.y = hit.height;
    n.height = 0.0f;
  }
  return true;
}

// While a table is only being checked (the editor asks before its Load
// throws the level's tables away): nothing is made or changed, and what a
// reading would drop or change quietly (an unknown navpoint, character
// type, state, item, door or object; actions past MAX_SCRIPT_ACTIONS) is a
// fault of the table, reported where it stands.
struct TableCheck {
  bool cutscene = false;             // the table fills the cutscene's navpoints
  std::vector<std::string> navs;     // the navpoints the table itself gives
  int characters = 0;
};
// Set only inside script_table_check, for the length of one reading. A reader used for checks must
// look at it before it writes to a table, the string pool, an entity or a door, because the live
// level is still using them.
TableCheck* Checking = nullptr;

Navpoint* find_in(Navpoint* table, int count, const char* name);

// What a checked table may name: its own navpoints, and those of the other
// table, which its reading keeps.
bool checked_navpoint_known(const char* name) {
  // Names are collected as the table is read, so a navpoint counts as known only after its own
  // entry. That holds because "#Navpoints" stands before the sections that use the names.
  for (const std::string& n : Checking->navs)
    if (!strcasecmp(n.c_str(), name)) return true;
  return Checking->cutscene ? find_in(Level_navs, Num_level_navs, name) != nullptr
                            : find_in(Cutscene_navs, Num_cutscene_navs, name) != nullptr;
}

// The fault of a checked table at a value already read: shown where it began.
[[noreturn]] void refuse_at(ParseContext& pc, const ParsePos& at, const char* expected) {
  // Moving the parser back first makes the error name the line where the bad value began, not the
  // one the parser has since reached. During a check the error is thrown as a ParseFailure and
  // caught by script_table_check.
  pc.restore_pos(at);
  pc.error(expected);
}

Navpoint* find_in(Navpoint* table, int count, const char* name) {
  for (int i = 0; i < count; i++)
    if (!strcasecmp(table[i].name, name)) return &table[i];
  return nullptr;
}

living_entity* selected_hero() { return entity_game().selected ? entity_game().selected() : nullptr; }

// Squared distance over all three axes, height included, so callers compare it with a squared
// radius. From (0, 0, 0) to (3, 4, 0) it is 25, which is within a radius of 5.
float dist2_xz(const vector& a, const vector& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// A player character that is alive; null gives false, so callers may pass an entity looked up from
// a handle without testing it first.
bool party_member(const living_entity* e) { return e && e->type == OBJ_PLAYER && !(e->state & ES_DEAD); }

bool random_level_name(const char* level) { return level && strncasecmp(level, "rand-", 4) == 0; }

// Whether segment a0-a1 crosses segment b0-b1 in the ground plane.
bool segments_cross(const vector& a0, const vector& a1, const vector& b0, const vector& b1) {
  // The sign tells on which side of the line p-q the point r lies. For a from (0, -1) to (0, 1)
  // and b from (-1, 0) to (1, 0) in x and z, the four values are -2, 2, 2 and -2: both pairs
  // differ in sign, so they cross. An end that just touches the other segment gives 0, and that is
  // no crossing.
  auto side = [](const vector& p, const vector& q, const vector& r) {
    return (q.x - p.x) * (r.z - p.z) - (q.z - p.z) * (r.x - p.x);
  };
  const float d1 = side(b0, b1, a0), d2 = side(b0, b1, a1);
  const float d3 = side(a0, a1, b0), d4 = side(a0, a1, b1);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// --- readers ----------------------------------------------------------------------------------

int read_type_keyword(ParseContext& pc, const char* const* words, int count, const char* field) {
  // Returns the index of the word, which callers store directly as a type, verb, shape or team
  // number. An unknown word ends in pc.error, which does not come back, so there is no value for
  // "not found" to handle.
  char text[64];
  pc.read_string(text, sizeof text);
  for (int i = 0; i < count; i++)
    if (!strcasecmp(text, words[i])) return i;
  char expected[96];
  std::snprintf(expected, sizeof expected, "a known %s", field);
  pc.error(expected);
}

void read_navpoints(ParseContext& pc, bool cutscene = false) {
  static const char* const types[] = {"level", "cutscene", "camera", "ambient sound"};
  // The count in the table is read and thrown away. The list ends at the first entry that does not
  // begin with "$Name:", so a wrong count does no harm.
  if (pc.optional_string("$Num navpoints:")) pc.read_int();
  for (;;) {
    ParsePos name_at;
    pc.skip_space();
    pc.save_pos(name_at);
    if (!pc.optional_string("$Name:")) break;
    // A table with more points than its level holds would be read only in
    // part, and the creatures starting past the limit not made.
    const int cap = cutscene ? MAX_CUTSCENE_NAVPOINTS : MAX_NAVPOINTS;
    // Tested before the entry is read, with the position saved ahead of "$Name:", so the fault
    // points at the first navpoint too many.
    if (Checking && static_cast<int>(Checking->navs.size()) >= cap) {
      char expected[96];
      std::snprintf(expected, sizeof expected, "at most %d navpoints (%s)", cap,
                    cutscene ? "MAX_CUTSCENE_NAVPOINTS" : "MAX_NAVPOINTS");
      refuse_at(pc, name_at, expected);
    }
    char name[NAVPOINT_NAME_LEN];
    pc.read_string(name, sizeof name);
    int type;
    // An explicit "$Type:" wins. Without one the name decides: "$c_npc01" is a cutscene point,
    // "$camera2" a camera, anything else a level point. The words in types must stand in the order
    // of the NAV_ numbers, as the index found is the type.
    if (pc.optional_string("$Type:")) type = read_type_keyword(pc, types, 4, "navpoint type");
    else if (!strncasecmp(name, "$c_npc", 6)) type = NAV_CUTSCENE;
    else if (!strncasecmp(name, "$camera", 7)) type = NAV_CAMERA;
    else type = NAV_LEVEL;
    int plane = -1;
    if (pc.optional_string("+Plane:")) plane = pc.read_int();
    vector pos;
    matrix orient;
    pc.require_string("$Position:");
    pc.read_vector(pos);
    pc.require_string("$Orientation:");
    pc.read_matrix(orient);
    // A check only notes the name. navpoint_add would change the live table and the points that
    // running characters are walking to.
    if (Checking) {
      Checking->navs.emplace_back(name);
      continue;
    }
    if (!navpoint_add(cutscene, name, type, plane, pos, orient))
      console_printf(cutscene ? "%s: navpoint %s refused: the cutscene holds %d navpoints (MAX_CUTSCENE_NAVPOINTS)\n"
                              : "%s: navpoint %s refused: the level holds %d navpoints (MAX_NAVPOINTS)\n",
                     pc.filename(), name, cutscene ? MAX_CUTSCENE_NAVPOINTS : MAX_NAVPOINTS);
  }
}

// One "+Action:" line after its verb, in the form the editor writes: a
// navpoint by name, a state by name, an item by name ("(none)" takes it off).
// False when the entry is dropped (unknown item or state).
bool read_action_arguments(ParseContext& pc, ScriptAction& a, const char* who) {
  char text[256];
  ParsePos at;
  // An unknown navpoint does not drop the entry: a.nav stays null and the action is kept. A walk
  // or teleport then fails in start_action and is tried again every 5 seconds, and "trigger nav"
  // never completes.
  auto nav = [&] {
    pc.skip_space();
    pc.save_pos(at);
    pc.read_string(text, NAVPOINT_NAME_LEN);
    if (Checking) {
      if (!checked_navpoint_known(text)) refuse_at(pc, at, "a navpoint the table or the level gives");
      return;
    }
    a.nav = navpoint_find(text);
    if (!a.nav) console_printf("%s: %s has no navpoint %s\n", pc.filename(), who, text);
  };
  // A value the reading would drop the entry for.
  auto unknown = [&](const char* expected) {
    // During a check this does not return. In an ordinary reading it does nothing, and the lines
    // after it print the message and drop the entry.
    if (Checking) refuse_at(pc, at, expected);
  };
  // The order of the arguments depends on the verb: "synch teleport" has its number before the
  // navpoint, while "wait at", "trigger nav" and the two wander verbs have the navpoint first.
  // Changing an order here makes existing tables unreadable.
  switch (a.verb) {
    case SV_WALK_TO: case SV_RUN_TO: case SV_MOVE_THROUGH: case SV_TELEPORT_TO:
      nav();
      break;
    case SV_SYNCH_TELEPORT:
      a.value = pc.read_int();
      nav();
      break;
    case SV_WAIT_AT: case SV_TRIGGER_NAV:
      nav();
      a.value = pc.read_int();
      break;
    case SV_WANDER: case SV_WANDER_FOR:
      nav();
      a.value = pc.read_int();
      if (a.verb == SV_WANDER_FOR) a.seconds = static_cast<float>(pc.read_int());
      a.run = pc.optional_string("run");
      break;
    case SV_DO_STATE:
      pc.skip_space();
      pc.save_pos(at);
      // A quoted value is a state's name, an unquoted one its number. Both end as an index into
      // Script_state_names, and an entry outside that list is dropped, so start_action can pass
      // the value on without testing it.
      if (pc.check_string("\"")) {
        pc.read_string(text, sizeof text);
        a.value = -1;
        for (int i = 0; i < NUM_SCRIPT_STATES; i++)
          if (!strcasecmp(text, Script_state_names[i])) a.value = i;
        if (a.value < 0) {
          unknown("a state of the scripts");
          console_printf("%s: %s: unknown state %s\n", pc.filename(), who, text);
          return false;
        }
      } else {
        a.value = pc.read_int();
        if (a.value < 0 || a.value >= NUM_SCRIPT_STATES) {
          unknown("a state number of the scripts");
          console_printf("%s: %s: unknown state %d\n", pc.filename(), who, a.value);
          return false;
        }
      }
      break;
    case SV_PLAY_MVF: case SV_PLAY_EFFECT: case SV_PASS_GO:
      pc.read_string(text, sizeof text);
      // Names go into the pool because the action outlives the local buffer. A check keeps none,
      // as the pool belongs to the loaded level and would fill up with the text of tables that
      // were only looked at.
      a.name = Checking ? nullptr : pool_copy(text);
      break;
    case SV_SAY: case SV_FOLLOW:
      pc.read_string(text, sizeof text);
      a.name = Checking ? nullptr : pool_copy(text);
      a.value = pc.read_int();
      break;
    case SV_WAIT_FOR_GO: case SV_MOUNT_ANIM: case SV_DISMOUNT_ANIM:
      break;
    case SV_REPLACE_WEAPON: case SV_REPLACE_ARMOR:
      // An item by name, "(none)" to take it off, or a definition number.
      pc.skip_space();
      pc.save_pos(at);
      if (pc.check_string("\"")) {
        pc.read_string(text, sizeof text);
        if (!strcasecmp(text, "(none)")) {
          a.value = -1;
          break;
        }
        a.value = item_lookup(text);
        if (a.value < 0) {
          unknown("an item of the game");
          console_printf("%s: %s: unknown item %s\n", pc.filename(), who, text);
          return false;
        }
      } else {
        a.value = pc.read_int();
        // Numbers at or past the item count drop the entry; a negative number is brought to -1,
        // the one value for "take it off" that the "(none)" form also gives.
        if (a.value >= Num_item_infos) {
          unknown("an item number of the game");
          console_printf("%s: %s: unknown item %d\n", pc.filename(), who, a.value);
          return false;
        }
        if (a.value < 0) a.value = -1;
      }
      break;
    // The remaining verbs carry a single number, whose sense start_action and action_complete
    // decide: a distance for "trigger", a label's number for "label" and "goto", a move for "die".
    default:
      a.value = pc.read_int();
      break;
  }
  return true;
}

int read_team(ParseContext& pc) {
  if (!pc.check_string("\"")) {
    const int t = pc.read_int();
    if (t < 0 || t >= NUM_SCRIPT_TEAMS) pc.error("a team 0 to 3");
    return t;
  }
  return read_type_keyword(pc, Script_team_names, NUM_SCRIPT_TEAMS, "team");
}

// Reads one character block: first the fields, then the "+Action:" lines into a local array, and
// only then is anything made. The entity is created or taken over, its placement noted, the placed
// hook called, the script record filled, and the first action started. The hook therefore sees the
// entity before its list runs. A check leaves before the first of these changes.
void read_character(ParseContext& pc, ScriptObjectHook placed = nullptr, bool cutscene = false) {
  char name[32], start[NAVPOINT_NAME_LEN] = "", type_name[64] = "";
  pc.read_string(name, sizeof name);
  // The block's fields come in the readers' order (the start first, "+Hidden"
  // before the kind) or in the editor's (the type and the kind first, the
  // start last): any order is taken, each field once; a second one is left
  // for the table's reading to refuse where it stands.
  bool no_create = false, have_start = false, have_type = false, hidden = false, have_trigger = false;
  bool monster = false, miniboss = false, boss = false, have_team = false, explicit_level = false, prop = false;
  char trigger_script[32] = "", trigger_name[32] = "";
  int team = -1, level = 1;
  ParsePos start_at, type_at;
  auto value_at = [&pc](ParsePos& at) {
    pc.skip_space();
    pc.save_pos(at);
  };
  for (;;) {
    if (!no_create && pc.optional_string("+No create")) {
      no_create = true;
    } else if (!have_start && pc.optional_string("$Start position:")) {
      have_start = true;
      value_at(start_at);
      pc.read_string(start, sizeof start);
    } else if (!have_type && pc.optional_string("$Character:")) {
      have_type = true;
      value_at(type_at);
      pc.read_string(type_name, sizeof type_name);
    } else if (!hidden && pc.optional_string("+Hidden")) {
      hidden = true;
    } else if (!have_trigger && pc.optional_string("+Trigger:")) {
      have_trigger = true;
      pc.read_string(trigger_script, sizeof trigger_script);
      pc.read_string(trigger_name, sizeof trigger_name);
    } else if (!monster && pc.optional_string("+Monster")) {
      monster = true;
    } else if (!miniboss && pc.optional_string("+Miniboss")) {
      miniboss = true;
    } else if (!boss && pc.optional_string("+Boss")) {
      boss = true;
    } else if (!have_team && pc.optional_string("+Team:")) {
      have_team = true;
      team = read_team(pc);
    } else if (!explicit_level && pc.optional_string("+Level:")) {
      explicit_level = true;
      ParsePos level_at;
      value_at(level_at);
      const int read = pc.read_int();
      // A level is kept in 16 bits and an explicit one is above 0 (the
      // editor writes none for a creature following the party's level):
      // anything else would wrap or turn the creature's points negative.
      if (read < 1 || read > INT16_MAX) {
        if (Checking) refuse_at(pc, level_at, "a level of 1 to 32767");
        console_printf("%s: %s: level %d is not 1 to 32767; the type's level is kept\n", pc.filename(), name, read);
        explicit_level = false;
      } else {
        level = read;
      }
    } else if (!prop && pc.optional_string("+Prop")) {
      prop = true;
    } else {
      break;
    }
  }
  if (!have_start) pc.error("\"$Start position:\"");
  // A character that takes over an existing entity needs no type.
  if (!have_type && !no_create) pc.error("\"$Character:\"");
  // "+Boss" wins over "+Monster" and "+Miniboss". A miniboss is an ordinary creature as an entity;
  // the difference is kept only in its placement record.
  int object_type = OBJ_NEUTRAL;
  if (monster || miniboss) object_type = OBJ_CREATURE;
  if (boss) object_type = OBJ_BOSS;
  ScriptAction actions[MAX_SCRIPT_ACTIONS];
  int count = 0;
  bool refused = false;
  for (;;) {
    ParsePos action_at;
    value_at(action_at);
    if (!pc.optional_string("+Action:")) break;
    if (Checking && count >= MAX_SCRIPT_ACTIONS) {
      char expected[96];
      std::snprintf(expected, sizeof expected, "at most %d actions for one character (MAX_SCRIPT_ACTIONS)",
                    MAX_SCRIPT_ACTIONS);
      refuse_at(pc, action_at, expected);
    }
    ScriptAction a;
    a.verb = read_type_keyword(pc, Script_verb_names, NUM_SCRIPT_VERBS, "script action");
    // A dropped entry takes no place, so the limit counts only the actions that are kept. Entries
    // past the limit are still read in full, since the parser has to reach the next character.
    if (!read_action_arguments(pc, a, name)) continue;
    if (count < MAX_SCRIPT_ACTIONS) actions[count++] = a;
    else refused = true;
  }
  if (Checking) {
    // An entry that takes over an existing entity passes the check without a test of its start or
    // type, and it is not counted towards the character limit.
    if (no_create) return;
    if (!checked_navpoint_known(start)) refuse_at(pc, start_at, "a navpoint the table or the level gives");
    if (charinfo_lookup(type_name) < 0) refuse_at(pc, type_at, "a known character type");
    const int cap = cutscene ? MAX_CUTSCENE_SCRIPT_CHARACTERS : MAX_SCRIPT_CHARACTERS;
    if (++Checking->characters > cap) {
      char expected[96];
      std::snprintf(expected, sizeof expected, "at most %d characters (%s)", cap,
                    cutscene ? "MAX_CUTSCENE_SCRIPT_CHARACTERS" : "MAX_SCRIPT_CHARACTERS");
      pc.error(expected);
    }
    return;
  }
  if (refused)
    console_printf("%s: %s has more than %d actions (MAX_SCRIPT_ACTIONS); the rest are dropped\n", pc.filename(), name,
                   MAX_SCRIPT_ACTIONS);
  // The entity: a "+No create" character takes over the entity of that name;
  // others are made at their start navpoint (or the one made there before).
  living_entity* e = nullptr;
  const Navpoint* at = nullptr;
  if (no_create) {
    e = entity_find_by_name(name);
    if (e && (e->state & ES_DEAD) && e->type == OBJ_PLAYER) e->hp = 1.0f;
  } else {
    at = navpoint_find(start);
    const int type = charinfo_lookup(type_name);
    if (!at || type < 0) {
      console_printf("%s: character %s not made: %s\n", pc.filename(), name,
                     !at ? "no start navpoint" : "unknown character type");
      return;
    }
    // The room is counted before the entity is made. script_character_add would refuse the
    // character as well, but by then an entity without a script would be standing in the level.
    int held = 0;
    for (int i = 0; i < Num_characters; i++) held += Characters[i].cutscene == cutscene;
    if (held >= (cutscene ? MAX_CUTSCENE_SCRIPT_CHARACTERS : MAX_SCRIPT_CHARACTERS)) {
      console_printf(cutscene ? "%s: character %s refused: the cutscene holds %d (MAX_CUTSCENE_SCRIPT_CHARACTERS)\n"
                              : "%s: character %s refused: the level holds %d (MAX_SCRIPT_CHARACTERS)\n",
                     pc.filename(), name, cutscene ? MAX_CUTSCENE_SCRIPT_CHARACTERS : MAX_SCRIPT_CHARACTERS);
      return;
    }
    e = living_entity_create(object_type, type, at->pos, heading_matrix(at->heading), at->plane < 0 ? 0 : at->plane,
                             level, false);
    if (e) {
      e->set_name(name);
      if (team >= 0) e->set_team(team);
      if (hidden) e->flags |= OF_HIDDEN;
    }
  }
  if (!e) {
    console_printf("%s: character %s has no entity\n", pc.filename(), name);
    return;
  }
  if (!no_create) {
    if (ScriptPlacement* p = script_placement_set(e->handle)) {
      copy_name(p->start, sizeof p->start, at->name);
      // navpoint_find searches both tables, so the address is what tells which one the start came
      // from. The name alone would not do, as both tables may hold the same one, and
      // script_placement_start needs to know where to look.
      p->start_in_cutscene = at >= Cutscene_navs && at < Cutscene_navs + MAX_CUTSCENE_NAVPOINTS;
      p->miniboss = miniboss;
      p->explicit_level = explicit_level;
    }
  }
  if (placed) placed(e, !no_create);
  // A list containing "die" runs in mode 1, which ends for good when the list runs out. Other
  // lists use mode 0 and become idle at their end, from where script_character_goto can still send
  // them on.
  int run_mode = 0;
  for (int i = 0; i < count; i++)
    if (actions[i].verb == SV_DIE) run_mode = 1;
  const int c = script_character_add(name, e->handle, run_mode, cutscene);
  if (c < 0) return;
  Characters[c].hidden = hidden;
  copy_name(Characters[c].trigger_script, sizeof Characters[c].trigger_script, trigger_script);
  copy_name(Characters[c].trigger_name, sizeof Characters[c].trigger_name, trigger_name);
  // A start name kept here marks a character that was taken over, not made. read_demo_script
  // relies on it to leave such characters out of the packs it forms.
  if (no_create) copy_name(Characters[c].no_create_start, sizeof Characters[c].no_create_start, start);
  for (int i = 0; i < count; i++) script_character_add_action(c, actions[i]);
  script_character_start(c);
}

void read_clicks(ParseContext& pc) {
  while (pc.optional_string("$Name:")) {
    char name[64], text[CLICK_MESSAGE_LEN] = "";
    ParsePos at;
    pc.skip_space();
    pc.save_pos(at);
    pc.read_string(name, sizeof name);
    int give = 0;
    // Nothing below 1 is given; the table only ever says what is.
    if (pc.optional_string("+Give:")) give = std::max(0, static_cast<int>(pc.read_int()));
    if (pc.optional_string("+Messagebox:")) pc.read_string(text, sizeof text);
    const int mesh = level_mesh_find_by_name(name);
    // The object is looked up in the level that is loaded now, so a check of a table is a check
    // against that level.
    if (Checking) {
      if (mesh < 0) refuse_at(pc, at, "an object of the level");
      continue;
    }
    if (mesh < 0) {
      console_printf("%s: no level object %s to click\n", pc.filename(), name);
      continue;
    }
    const int c = click_add(mesh);
    if (c < 0) continue;
    ClickRecord* r = click_at(c);
    r->give = give;
    copy_name(r->message, sizeof r->message, text);
  }
}

// A door sound's three values as the door keeps them: whole bytes.
DoorSound read_door_sound(ParseContext& pc) {
  char name[64];
  pc.read_string(name, sizeof name);
  const float range = pc.read_float(), volume = pc.read_float();
  float rolloff = pc.read_float();
  // The door keeps the roll-off as a whole byte, in which 0.1 would be cut to 0. That one value is
  // therefore turned into 1 before door_sound_make gets it; other fractions are cut as usual.
  if (rolloff == 0.1f) rolloff = 1.0f;
  if (Checking) return DoorSound{nullptr, 0, 0, 0};
  return door_sound_make(name, range, volume, rolloff);
}

void read_doors(ParseContext& pc) {
  while (pc.optional_string("$Door:")) {
    char name[64], key[256] = "";
    ParsePos at, key_at;
    pc.skip_space();
    pc.save_pos(at);
    pc.read_string(name, sizeof name);
    DoorSound open{nullptr, 0, 0, 0}, close{nullptr, 0, 0, 0};
    if (pc.optional_string("+Open sound:")) open = read_door_sound(pc);
    if (pc.optional_string("+Close sound:")) close = read_door_sound(pc);
    float lock = 0.0f;
    // The line itself locks the door, whatever skill its value asks.
    const bool locked_line = pc.optional_string("+Locked:");
    if (locked_line) {
      lock = pc.read_float();
      if (pc.optional_string("+Key:")) {
        pc.skip_space();
        pc.save_pos(key_at);
        pc.read_string(key, sizeof key);
      }
    }
    const int mesh = level_mesh_find_by_name(name);
    LevelMovableMesh* m = mesh >= 0 ? level_mesh_movable_info(mesh) : nullptr;
    if (Checking) {
      if (!m) refuse_at(pc, at, "a door of the level");
      if (key[0] && item_lookup(key) < 0) refuse_at(pc, key_at, "an item of the game");
      continue;
    }
    if (!m) {
      console_printf("%s: no door %s in the level\n", pc.filename(), name);
      continue;
    }
    m->open_sound_info = open;
    m->close_sound_info = close;
    m->open_sound = door_sound_register(open);
    m->close_sound = door_sound_register(close);
    m->lock_value = lock;
    m->key_item = key[0] ? item_lookup(key) : -1;
    // The flag is set or cleared on each reading, so a door whose "+Locked:" line was taken out of
    // the table is unlocked when the table is read again.
    if (locked_line) m->door_flags |= MOVABLE_LOCKED;
    else m->door_flags &= ~MOVABLE_LOCKED;
    bool is_open = false, locked = false;
    // A saved state for the door's name overrides how the level has it: a door left open is opened
    // again. This comes last, when the sounds and the lock are already in place.
    if (level_two_stage_get(name, &is_open, &locked)) level_door_set_by_name(name, is_open);
  }
}

// The sections must come in this order. Objects look up their start among the navpoints just read,
// and characters begin their lists as soon as they are read, so an action can reach a character
// that stands earlier in the table but not one that stands later.
void read_demo_script(ParseContext& pc) {
  const bool town = pc.optional_string("#Town");
  if (!Checking) {
    Level_table_town = town;
    if (Level_table_town) Level_is_town_script = !game_is_networked();
  }
  pc.require_string("#Navpoints");
  read_navpoints(pc);
  pc.require_string("#Objects");
  // Remembers where this table's characters begin, so that the pack grouping below passes over
  // those already in the array.
  const int first = Num_characters;
  while (pc.optional_string("$Name:")) read_character(pc);
  if (!Checking) {
    // The creatures a level's script sets down close together are a pack,
    // as a layout's are: they notice and fight as one. One it takes over
    // from the level is where it was, and in whatever group it had.
    std::vector<living_entity*> made;
    for (int i = first; i < Num_characters; i++)
      if (!Characters[i].cutscene && !Characters[i].no_create_start[0])
        if (living_entity* e = entity_from_handle(Characters[i].entity)) made.push_back(e);
    party_group_packs(made.data(), static_cast<int>(made.size()), PACK_RADIUS);
  }
  if (pc.optional_string("#Doors")) read_doors(pc);
  if (pc.optional_string("#Clicks")) read_clicks(pc);
  pc.require_string("#End");
}

void read_trigger(ParseContext& pc) {
  static const char* const kinds[] = {"load level", "boss", "sound"};
  static const char* const shapes[] = {"spline", "location"};
  LevelTrigger t{};
  pc.read_string(t.name, sizeof t.name);
  t.flags = TRIGGER_LOADED;
  if (pc.optional_string("+Multi")) t.flags |= TRIGGER_MULTI;
  pc.require_string("+Id:");
  t.kind = read_type_keyword(pc, kinds, 3, "trigger kind");
  t.script = Empty;
  copy_name(t.ref_name, sizeof t.ref_name, t.name);
  if (t.kind == TRIGGER_LOAD_LEVEL) {
    char script[256];
    if (pc.optional_string("+Script:")) pc.read_string(script, sizeof script);
    else std::snprintf(script, sizeof script, "%s%s", t.name, (t.flags & TRIGGER_MULTI) ? "_m1" : "");
    const int level = level_script_info_lookup(t.name);
    const int entry = level >= 0 && strcasecmp(t.name, "level select") ? level_script_name_index(level, script) : -1;
    t.script = entry >= 0 ? level_script_entry_name(level, entry) : Empty;
    if (pc.optional_string("+RefName:")) pc.read_string(t.ref_name, sizeof t.ref_name);
  }
  if (pc.optional_string("+Index:")) t.index = pc.read_int();
  pc.require_string("+Type:");
  t.shape = read_type_keyword(pc, shapes, 2, "trigger type");
  // A plane of -1 matches every layer in level_triggers_check; any other value limits the trigger
  // to a hero standing on that layer.
  t.plane = -1;
  if (pc.optional_string("+Plane:")) t.plane = pc.read_int();
  char target[32];
  bool found = false;
  if (t.shape == TRIGGER_SPLINE) {
    copy_name(target, sizeof target, t.name);
    if (pc.optional_string("+Spline name:")) pc.read_string(target, sizeof target);
    vector a, b;
    // Only the first segment of the spline is kept, as a straight line between two points. Without
    // the hook or the spline the trigger is reported and left out, after its text has been read.
    if (Script_world.spline_first_segment && Script_world.spline_first_segment(target, &a, &b)) {
      t.seg[0] = a, t.seg[1] = b;
      found = true;
    }
  } else {
    pc.require_string("+Location:");
    pc.read_string(target, sizeof target);
    pc.require_string("+Radius:");
    t.radius = pc.read_float();
    t.nav = navpoint_find(target);
    found = t.nav != nullptr;
  }
  if (!found) {
    console_printf("Couldn't find level trigger: %s\n", target);
    return;
  }
  if (Num_triggers >= MAX_LEVEL_TRIGGERS) {
    console_printf("%s: trigger %s refused: the level holds %d triggers (MAX_LEVEL_TRIGGERS)\n", pc.filename(), t.name,
                   MAX_LEVEL_TRIGGERS);
    return;
  }
  Triggers[Num_triggers++] = t;
}

// A sell list uses the item's full value, a buy list a share of it with the fraction cut off. For
// a value of 55 the sell price is 55 and the buy price 38; in a networked game the buy price is 5.
// A networked buy price is at least 1, so a value of 5, whose tenth is cut to 0, still gives 1.
int shop_price(int item, bool buy) {
  const int value = Item_infos[item].value;
  if (!buy) return value;
  if (game_is_networked()) {
    const int p = static_cast<int>(value * 0.1f);
    return p < 1 ? 1 : p;
  }
  return static_cast<int>(value * 0.7f);
}

// One "+Sell List:" or "+Buy List:" run of item names up to "$End".
void read_shop_list(ParseContext& pc, ShopkeeperRecord& s, bool buy) {
  // The list starts where the shared array ends at this moment, and its pairs are appended without
  // a gap. Unknown items, items without a name and repeats take no pair.
  ShopPair* first = Shop_pairs + Num_shop_pairs;
  int n = 0;
  bool full = false;
  char item[256];
  while (!pc.optional_string("$End")) {
    pc.read_string(item, sizeof item);
    const int index = item_lookup(item);
    if (index < 0) {
      console_printf("Unable to locate item %s in any table file.\n", item);
      continue;
    }
    if (!Item_infos[index].name || !Item_infos[index].name[0]) continue;
    bool dup = false;
    for (int i = 0; i < n; i++) dup |= first[i].item == index;
    if (dup) continue;
    if (Num_shop_pairs >= MAX_SHOP_PAIRS) {
      // The loop goes on to "$End" although nothing more is kept; stopping here would leave the
      // parser in the middle of the list. The flag makes it one message instead of one for each
      // item.
      full = true;
      continue;
    }
    Shop_pairs[Num_shop_pairs++] = {index, shop_price(index, buy)};
    n++;
  }
  if (full) console_printf("%s: shop list of %s cut at %d pairs (MAX_SHOP_PAIRS)\n", pc.filename(), s.character, MAX_SHOP_PAIRS);
  if (buy) s.buy = first, s.buy_count = n;
  else s.sell = first, s.sell_count = n;
}

void read_shopkeeper(ParseContext& pc) {
  char name[128];
  pc.read_string(name, sizeof name);
  ShopkeeperRecord s{Empty, 0, nullptr, 0, nullptr};
  const int c = script_character_find(name);
  if (c >= 0 || entity_find_by_name(name)) s.character = pool_copy(name);
  else console_printf("Unable to locate character %s for shopkeeper support\n", name);
  // Both lists are optional and may come in either order. They are read before the test for a free
  // record, so the text is used up even when the shopkeeper is refused. A second list of the same
  // sort replaces the first in the record.
  while (true) {
    if (pc.optional_string("+Sell List:")) read_shop_list(pc, s, false);
    else if (pc.optional_string("+Buy List:")) read_shop_list(pc, s, true);
    else break;
  }
  if (Num_shopkeepers >= MAX_SHOPKEEPERS) {
    console_printf("%s: shopkeeper %s refused: the level holds %d (MAX_SHOPKEEPERS)\n", pc.filename(), name,
                   MAX_SHOPKEEPERS);
    return;
  }
  Shopkeepers[Num_shopkeepers++] = s;
}

// "$layer<n>" with n not 0; fatal otherwise, as a level with a broken
// automap cannot show it. Every map up to the highest number needs its
// bitmap.
void read_automap(ParseContext& pc) {
  level_automap_release();
  while (true) {
    const bool pc_entry = pc.optional_string("$AutomapPC:");
    if (!pc_entry && !pc.optional_string("$AutomapPSX:")) break;
    char layer[128], bitmap[128];
    pc.read_string(layer, sizeof layer);
    const int map = pc.read_int();
    pc.read_string(bitmap, sizeof bitmap);
    // Tested for the entries of both keywords, although only those under "$AutomapPC:" are used.
    // atoi gives 0 for text that is no number, so "$layer" without a number is refused here too.
    if (strncasecmp(layer, "$layer", 6) != 0 || std::atoi(layer + 6) == 0) pc.error("Layer name is invalid.");
    if (!pc_entry) continue;
    if (map < 1 || map > MAX_AUTOMAP_MAPS) {
      console_printf("%s: automap map %d refused: a level holds maps 1 to %d (MAX_AUTOMAP_MAPS)\n", pc.filename(),
                     map, MAX_AUTOMAP_MAPS);
      continue;
    }
    if (Automap_bitmaps[map - 1] >= 0 && Script_world.automap_bitmap_release)
      Script_world.automap_bitmap_release(Automap_bitmaps[map - 1]);
    Automap_bitmaps[map - 1] = Script_world.automap_bitmap_load ? Script_world.automap_bitmap_load(bitmap) : -1;
    if (map > Num_automap_maps) Num_automap_maps = map;
    // Layers count from 1 in the table and zones from 0: "$layer3" with map 2 puts 2 into
    // Automap_zone_maps[2], while the bitmap goes into Automap_bitmaps[1]. Several layers may
    // share one map number, and the earlier bitmap is released before the next one is loaded.
    const int zone = std::atoi(layer + 6) - 1;
    if (zone >= 0 && zone < MAX_AUTOMAP_MAPS) Automap_zone_maps[zone] = map;
  }
  // Finds gaps as well as failed loads: with maps 1 and 3 given the highest number is 3, entry 1
  // is still -1, and the table is refused.
  for (int i = 0; i < Num_automap_maps; i++)
    if (Automap_bitmaps[i] < 0) pc.error("Specified automap bitmap not found!");
}

int clamp_byte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void read_colour(ParseContext& pc, int* rgb) {
  for (int i = 0; i < 3; i++) rgb[i] = clamp_byte(pc.read_int());
}

// The level's fog: per layer, or one near and far for the whole level; and
// its sound environment.
void read_fog(ParseContext& pc) {
  // The level's colour is also the starting colour of each layer below, so it must be read before
  // the "+Distance:" lines. A layer's own "+Color:" replaces it for that layer alone.
  int colour[3] = {0, 0, 0};
  if (pc.optional_string("+Color:")) read_colour(pc, colour);
  fog_set_colour(colour[0], colour[1], colour[2]);
  while (pc.optional_string("+Distance:")) {
    char layer[128];
    pc.read_string(layer, sizeof layer);
    const float near_dist = pc.read_float();
    const float far_dist = pc.read_float();
    int rgb[3] = {colour[0], colour[1], colour[2]};
    if (pc.optional_string("+Color:")) read_colour(pc, rgb);
    const bool no_snow = pc.optional_string("NoSnow");
    if (strncasecmp(layer, "$layer", 6) != 0) {
      console_printf("%s: fog of %s: not a layer name\n", pc.filename(), layer);
      continue;
    }
    const int n = std::atoi(layer + 6);
    // The table gives near before far, but this call takes far before near.
    fog_zone_set(n, far_dist, near_dist, rgb[0], rgb[1], rgb[2]);
    if (no_snow) vis_layer_set_snow(n, false);
  }
  float near_dist = 0.0f, far_dist = 0.0f;
  bool given = false;
  if (pc.optional_string("+Fog Near:")) near_dist = pc.read_float(), given = true;
  if (pc.optional_string("+Fog Far:")) far_dist = pc.read_float(), given = true;
  // One of the two lines is enough; the distance that was not given then counts as 0. With neither
  // line the level's fog distances are left as they are.
  if (given) {
    fog_set_level_defaults(near_dist, far_dist);
    fog_set(near_dist, far_dist);
  }
  if (pc.optional_string("+CharFog:")) {
    // The near value is read in a statement of its own. Two reads inside one argument list could
    // run in either order and swap near and far.
    const float char_near = pc.read_float();
    fog_set_character(char_near, pc.read_float());
  }
  char preset[64] = "generic";
  if (pc.optional_string("+EAX:")) pc.read_string(preset, sizeof preset);
  snd_set_environment(preset);
  fog_zones_changed();
}

void read_level_data(ParseContext& pc) {
  pc.require_string("#Effects");
  while (pc.optional_string("$Level_fx:")) {
    LevelEffectEntry e{};
    pc.read_string(e.file, sizeof e.file);
    e.handle = -1;
    e.once = pc.optional_string("once");
    // Without "+OnlyScript:" lines an effect belongs to every script of the level. With them it is
    // listed only if one names the current script: lines for "day" and "night" keep it out while
    // the script is "dawn".
    bool listed = false, any_only = false;
    char script[128];
    while (pc.optional_string("+OnlyScript:")) {
      pc.read_string(script, sizeof script);
      any_only = true;
      listed |= !strcasecmp(script, Level_position.script);
    }
    if (Dont_load_fx || (any_only && !listed)) continue;
    if (Num_level_effects >= MAX_LEVEL_EFFECTS) {
      console_printf("%s: level effect %s refused: the level holds %d (MAX_LEVEL_EFFECTS)\n", pc.filename(), e.file,
                     MAX_LEVEL_EFFECTS);
      continue;
    }
    Level_effects[Num_level_effects++] = e;
  }
  if (pc.optional_string("$Vif_count:")) pc.read_int();
  if (pc.optional_string("#Ambient Sounds")) {
    while (pc.optional_string("$Ambient:")) {
      // The navpoint, the sound, then its minimum range, volume, roll-off
      // and loop delay in seconds.
      AmbientSoundInfo info;
      char nav[32];
      pc.read_string(nav, sizeof nav);
      char* sound = info.sound;
      pc.read_string(info.sound, sizeof info.sound);
      info.min_range = pc.read_float();
      info.volume = pc.read_float();
      info.rolloff = pc.read_float();
      info.delay = pc.read_float();
      const Navpoint* at = navpoint_find(nav);
      if (!at) {
        console_printf("Ambient sound navpoint not found: %s\n", nav);
        continue;
      }
      // The room is tested before the emitter is made, so a refused sound leaves no emitter
      // without a record. Without the hook the handle is -1, and ambient_sound_add_info keeps no
      // record for that.
      if (ambient_sound_count() >= MAX_AMBIENT_SOUNDS) {
        console_printf("%s: ambient sound %s refused: the level holds %d (MAX_AMBIENT_SOUNDS)\n", pc.filename(), sound,
                       MAX_AMBIENT_SOUNDS);
        continue;
      }
      info.emitter = Script_world.ambient_emitter_create ? Script_world.ambient_emitter_create(sound, at->pos) : -1;
      info.pos = at->pos;
      ambient_sound_add_info(info);
    }
  }
  if (pc.optional_string("#Triggers"))
    while (pc.optional_string("$Trigger:")) read_trigger(pc);
  if (pc.optional_string("#Shopkeepers"))
    while (pc.optional_string("$Shopkeeper:")) read_shopkeeper(pc);
  if (pc.optional_string("#Automap")) read_automap(pc);
  if (pc.optional_string("#Fog")) read_fog(pc);
  pc.require_string("#End");
}

void read_level_items(ParseContext& pc) {
  pc.require_string("#Level Items");
  const char* level = Level_position.level;
  char want[64];
  std::snprintf(want, sizeof want, "#Level: \"%s\"", level);
  // Sections are found by their header; the level's own is read.
  bool found = false;
  // The table ends at "#End": a section past it is not the table's.
  while (pc.optional_string("#Level:") || pc.skip_to_string("#Level:", "#End")) {
    // The loop gets here in two ways. optional_string has already taken the header, while
    // skip_to_string stops in front of it; in the second case it is taken here, so that the
    // level's name comes next either way.
    if (pc.check_string("#Level:")) pc.require_string("#Level:");
    char name[64];
    pc.read_string(name, sizeof name);
    if (!strcasecmp(name, level)) {
      found = true;
      break;
    }
  }
  if (!found) {
    if (!Checking) console_printf("%s: no level items for %s\n", pc.filename(), level);
    return;
  }
  while (pc.optional_string("$Name:")) {
    LevelItemEntry e{};
    pc.read_string(e.name, sizeof e.name);
    pc.require_string("$Script:");
    pc.read_string(e.script, sizeof e.script);
    char item[256], nav[256], flag_level[256];
    pc.require_string("$Item:");
    pc.read_string(item, sizeof item);
    pc.require_string("$Navpoint:");
    pc.read_string(nav, sizeof nav);
    e.count = 1;
    // Fewer than one of an item is none at all; a bag holds at least one.
    if (pc.optional_string("+Count:")) e.count = std::max(1, static_cast<int>(pc.read_int()));
    // Stays -1 without an "+Event:" line. An unknown level name gives a negative index as well,
    // and level_item_hidden treats both alike: the item is visible from the start.
    e.event_level = -1;
    if (pc.optional_string("+Event:")) {
      pc.read_string(flag_level, sizeof flag_level);
      pc.read_string(e.event_flag, sizeof e.event_flag);
      e.event_level = level_script_info_lookup(flag_level);
    }
    if (Checking) continue;
    e.item = item_lookup(item);
    if (e.item < 0) console_printf("%s: unknown level item %s\n", pc.filename(), item);
    // Only items of the current script get their navpoint. The rest are still listed, with a null
    // navpoint, and level_items_place passes over them.
    if (!strcasecmp(e.script, Level_position.script)) e.nav = navpoint_find(nav);
    if (Num_level_items >= MAX_LEVEL_ITEMS) {
      console_printf("%s: level item %s refused: the level holds %d (MAX_LEVEL_ITEMS)\n", pc.filename(), e.name,
                     MAX_LEVEL_ITEMS);
      continue;
    }
    Level_items[Num_level_items++] = e;
  }
}

// The record whose gold joined another record's gold in a shared bag, -1
// none: the bag holds one pile of gold, and taking it takes both.
int Level_item_joined[MAX_LEVEL_ITEMS];

bool level_item_hidden(const LevelItemEntry& e) {
  return e.event_level >= 0 && e.event_flag[0] && !level_flag_get(e.event_level, e.event_flag);
}

// Items of one navpoint share a bag only while one event shows and hides
// them all: the bag carries the hidden state.
bool level_items_share_bag(const LevelItemEntry& a, const LevelItemEntry& b) {
  if (a.nav != b.nav || a.event_level != b.event_level) return false;
  return a.event_level < 0 || !strcasecmp(a.event_flag, b.event_flag);
}

// The tag is an index into Level_items, so this answer depends on the current count. Code that
// shrinks the list must deal with the ground items first.
bool level_item_ground(const ground_item* g) {
  return g && g->type == OBJ_GROUND_ITEM && g->tag >= 0 && g->tag < Num_level_items;
}

// The ground items of one level item record (-1: of every record) leave
// the world, and a bag they leave empty with them.
void level_item_grounds_remove(int record) {
  for (int i = 0; i < MAX_GROUND_ITEMS; i++) {
    ground_item* g = ground_item_at(i);
    if (!level_item_ground(g) || (record >= 0 && g->tag != record)) continue;
    // The bag is noted before deinit, as the item may not be asked for it afterwards. A bag that
    // still holds something else stays in the world.
    container_object* bag = g->container;
    g->deinit();
    if (bag && bag->count == 0) bag->deinit();
  }
}

// The save image knows level items by the checksum of their name alone. Two records with the same
// name are therefore one item to it, and forgetting either forgets both.
void level_item_forget_record(int i) {
  if (i >= 0 && i < Num_level_items) save_level_item_remove(name_checksum(Level_items[i].name));
}
}  // namespace

// The current script's level items still in the save image's list lie in a
// bag at their navpoint, as the developer placed them; those of one navpoint
// share the bag. One whose event flag is not yet set lies hidden. Each ground
// item carries its record's index, so taking it takes it off the list.
void level_items_place() {
  // The bag each record ended up in, under the record's own index; records sharing a bag all point
  // to it. Later records search the earlier ones here, so one pass in table order is enough.
  container_object* bags[MAX_LEVEL_ITEMS] = {};
  for (int i = 0; i < MAX_LEVEL_ITEMS; i++) Level_item_joined[i] = -1;
  for (int i = 0; i < Num_level_items; i++) {
    LevelItemEntry& e = Level_items[i];
    if (!e.nav || e.item < 0 || strcasecmp(e.script, Level_position.script)) continue;
    if (!save_level_item_listed(name_checksum(e.name))) continue;
    item_instance* item = item_create(e.item);
    if (!item) continue;
    const matrix orient = heading_matrix(e.nav->heading);
    container_object* bag = nullptr;
    for (int k = 0; k < i && !bag; k++)
      if (bags[k] && bags[k]->type == OBJ_CONTAINER && bags[k]->count < CONTAINER_ITEMS &&
          level_items_share_bag(Level_items[k], e))
        bag = bags[k];
    ground_item* g = nullptr;
    if (bag) {
      g = ground_item_drop(item, e.nav->pos, orient, e.count, i, -1);
      if (g) {
        const ground_item* first = bag->get_item(0);
        // The first item is looked at before the new one is added, because gold may merge into it.
        // If records 2 and 5 are both gold at one navpoint, record 5 notes 2 here, and taking the
        // pile tagged 2 crosses both off the save list.
        const int joins = g->is_gold() && first && first->is_gold() ? first->tag : -1;
        if (bag->add_item(g)) Level_item_joined[i] = joins;
      }
    } else {
      bag = ground_item_drop_in_bag(item, e.nav->pos, orient, e.count, i, -1, &g);
      if (!g && bag) {
        bag->deinit();
        bag = nullptr;
      }
    }
    // No ground item took the instance over, so it still belongs to this function and has to be
    // freed.
    if (!g) {
      item_free(item);
      console_printf("Level item %s not placed: no free ground item (MAX_GROUND_ITEMS)\n", e.name);
      continue;
    }
    bags[i] = bag;
    const_cast<Navpoint*>(e.nav)->level_item = i;
    if (level_item_hidden(e)) {
      if (bag) bag->flags &= ~OF_ACTIVE;
      else g->flags &= ~OF_ACTIVE;
    }
  }
}

// Called with an item that is being taken. Items that came from no level item record are ignored.
// Besides its own record, those whose gold was merged into this pile go off the list; otherwise
// their gold would be lying there again at the next placement.
void level_item_forget(const ground_item* g) {
  if (!level_item_ground(g)) return;
  level_item_forget_record(g->tag);
  for (int i = 0; i < Num_level_items; i++)
    if (Level_item_joined[i] == g->tag) level_item_forget_record(i);
}

void level_items_refresh() {
  for (int i = 0; i < MAX_GROUND_ITEMS; i++) {
    ground_item* g = ground_item_at(i);
    if (!level_item_ground(g)) continue;
    const LevelItemEntry& e = Level_items[g->tag];
    if (e.event_level < 0 || !e.event_flag[0]) continue;
    // For an item in a bag the bag is what gets shown or hidden. That is enough, because
    // level_items_share_bag lets only records with the same event lie together.
    game_object* shown = g->container ? static_cast<game_object*>(g->container) : g;
    if (level_item_hidden(e)) shown->flags &= ~OF_ACTIVE;
    else shown->flags |= OF_ACTIVE;
  }
}

void level_items_replace() {
  level_item_grounds_remove(-1);
  level_items_place();
}

namespace {

// False means only that the file could not be opened. A fault in its text is dealt with by the
// parser's own error handling, not by this result.
bool read_file(const char* filename, void (*reader)(ParseContext&)) {
  ParseContext pc;
  if (pc.open(filename, VFILE_ANY_TYPE) != 0) return false;
  reader(pc);
  pc.close();
  return true;
}

void read_text(const char* filename, const char* text, int length, void (*reader)(ParseContext&)) {
  ParseContext pc;
  pc.open_memory(filename, text, length > 0 ? static_cast<size_t>(length) : 0);
  reader(pc);
  pc.close();
}

// --- script characters --------------------------------------------------------------------

living_entity* character_entity(const ScriptCharacter& c) { return entity_from_handle(c.entity); }

// Tells action_complete whether a walk is still going on: once no queued order has the navpoint's
// exact x and z, the walk counts as done. An order removed for any other reason looks the same as
// an arrival, which is why holding a character has to restart its walk. Height is not compared.
bool has_move_order_to(const living_entity* e, const vector& p) {
  for (const ai_action& a : e->ai.queue)
    if ((a.type == 12 || a.type == AI_ACTION_WALK) && a.point.x == p.x && a.point.z == p.z) return true;
  return false;
}

bool next_is_synch(const ScriptCharacter& c, int i) {
  return i + 1 < c.action_count && (c.actions[i + 1].verb == SV_SYNCH || c.actions[i + 1].verb == SV_SYNCH_TELEPORT);
}

bool cutscene_playing() { return Script_world.cutscene_playing && Script_world.cutscene_playing(); }

// Whether the list may move on from its current action. step_characters asks only after the
// action's timer has run out, so an action that merely waits, such as "wait at", falls to the
// default and is done. Some cases also remove the order that kept the action going.
bool action_complete(ScriptCharacter& c, living_entity* e) {
  // Before the first action the answer is yes, and that is how a restarted list gets going. Past
  // the end it is yes unless the list runs in mode 2.
  if (c.current < 0 || c.current >= c.action_count) return c.run_mode != 2 || c.current < 0;
  const ScriptAction& a = c.actions[c.current];
  // While a cutscene plays, the action ahead of a synch never ends by itself. The character stays
  // in it until script_characters_skip_to_synch moves the list on.
  if (cutscene_playing() && next_is_synch(c, c.current)) return false;
  living_entity* hero = selected_hero();
  switch (a.verb) {
    case SV_WALK_TO:
    case SV_RUN_TO:
      return !a.nav || !has_move_order_to(e, a.nav->pos);
    case SV_WANDER:
    // Wandering without a time ends only from outside, through script_character_pass_go or a jump.
    // "die" does not end here either, as start_action has already closed the list.
    case SV_DIE:
      return false;
    case SV_WANDER_FOR:
      if (c.timer && !timestamp_elapsed(c.timer, timer_game_clock)) return false;
      ai_queue_remove_type(&e->ai, 9);
      return true;
    case SV_WAIT_FOR_GO:
      return c.go;
    case SV_SYNCH:
    case SV_SYNCH_TELEPORT:
      return !cutscene_playing();
    case SV_PLAY_ACTION:
    case SV_PLAY_MVF:
      return c.move_id < 0 || e->move_finished(c.move_id);
    case SV_FOLLOW:
      // Without a timer the following goes on until a go is passed. With one, step_characters has
      // already waited for it to run out, so the order can be removed and the list moves on.
      if (!c.timer) return false;
      ai_queue_remove_type(&e->ai, 2);
      return true;
    case SV_COMBAT_MODE:
      return ai_queue_find(&e->ai, 0x1, 6, 0, -1, nullptr, 0, AI_NO_SPELL) < 0;
    case SV_TRIGGER:
      // The hero must be within a.value units, measured with height: a value of 10 is met up to a
      // squared distance of 100. Without a selected hero it stays unmet.
      return hero && dist2_xz(hero->pos, e->pos) <= static_cast<float>(a.value) * a.value;
    case SV_TRIGGER_NAV:
      return hero && a.nav && dist2_xz(hero->pos, a.nav->pos) <= static_cast<float>(a.value) * a.value;
    case SV_TRIGGER_VISIT:
      return Level_script_current >= 0 && level_visit_count(Level_script_current) >= a.value;
    default:
      return true;
  }
}

// --- replaced equipment ---------------------------------------------------------------

struct ReplacedItem {
  // Holds the item itself and not a copy. It belongs to this list until
  // script_replaced_items_restore puts it back on the entity or frees it.
  int32_t entity;
  item_instance* item;
  int32_t kind;  // the item's slot kind
};
ReplacedItem Replaced[MAX_REPLACED_ITEMS];
int Num_replaced = 0;

bool weapon_kind(int kind) { return kind == SLOT_WEAPON || kind == SLOT_TWO_HANDED || kind == SLOT_SHIELD; }
bool armour_kind(int kind) { return kind == SLOT_TORSO || kind == SLOT_LEGS || kind == SLOT_HEAVY; }
int item_kind(const item_instance* item) { return item && item->info ? item->info->slot : -1; }

// The first item a cutscene displaced from a slot is what the undo gives
// back; a later one of the same slot's kinds is destroyed.
void keep_replaced(const living_entity* e, item_instance* item) {
  // Takes the item over from the caller. Each way out of here either lists it in Replaced or frees
  // it, so the caller must not touch it again.
  if (!item) return;
  const int kind = item_kind(item);
  const bool weapon = weapon_kind(kind);
  for (int i = 0; i < Num_replaced; i++) {
    if (Replaced[i].entity != e->handle) continue;
    if (weapon ? weapon_kind(Replaced[i].kind) : armour_kind(Replaced[i].kind)) {
      item_free(item);
      return;
    }
  }
  if (Num_replaced >= MAX_REPLACED_ITEMS) {
    console_printf("Replaced item of %s not kept: %d are kept (MAX_REPLACED_ITEMS)\n", e->get_name(),
                   MAX_REPLACED_ITEMS);
    item_free(item);
    return;
  }
  Replaced[Num_replaced++] = {e->handle, item, kind};
}

// Heavy armour is worn in the torso slot. Kinds not named here, including the -1 of a missing
// item, fall to the weapon slot.
int equipment_slot_of(int kind) {
  switch (kind) {
    case SLOT_SHIELD: return EQ_SHIELD;
    case SLOT_LEGS: return EQ_LEGS;
    case SLOT_TORSO: case SLOT_HEAVY: return EQ_TORSO;
    default: return EQ_WEAPON;
  }
}

void replace_weapon(living_entity* e, int definition) {
  if (definition < 0) {
    keep_replaced(e, entity_unequip_slot(e, EQ_WEAPON, true));
    keep_replaced(e, entity_unequip_slot(e, EQ_SHIELD, true));
    return;
  }
  item_instance* item = item_create(definition);
  if (!item) return;
  item_instance *out1 = nullptr, *out2 = nullptr;
  entity_equip_item(&out1, &out2, e, equipment_slot_of(item_kind(item)), item);
  // If the new item is not in its slot after the call it was not accepted and still belongs to
  // this function. Whatever it pushed out comes back through out1 and out2, and either may be
  // null.
  if (e->equipment[equipment_slot_of(item_kind(item))] != item) item_free(item);
  keep_replaced(e, out1);
  keep_replaced(e, out2);
}

void replace_armour(living_entity* e, int definition) {
  const int worn = item_kind(e->equipment[EQ_TORSO]);
  const int wanted = definition >= 0 && definition < Num_item_infos ? Item_infos[definition].slot : -1;
  // Three cases change nothing: no armour worn and none or a torso piece wanted, heavy worn and
  // heavy wanted, and lighter armour worn when a torso piece is wanted. The kind of armour
  // decides, not the item, so a character in one torso piece is not given another.
  if (worn < 0 && (definition < 0 || wanted == SLOT_TORSO)) return;
  if (worn == SLOT_HEAVY && wanted == SLOT_HEAVY) return;
  if (worn >= 0 && worn != SLOT_HEAVY && wanted == SLOT_TORSO) return;
  if (definition < 0) {
    keep_replaced(e, entity_unequip_slot(e, EQ_TORSO, true));
    return;
  }
  item_instance* item = item_create(definition);
  if (!item) return;
  item_instance *out1 = nullptr, *out2 = nullptr;
  entity_equip_item(&out1, &out2, e, equipment_slot_of(wanted), item);
  if (e->equipment[equipment_slot_of(wanted)] != item) item_free(item);
  keep_replaced(e, out1);
  keep_replaced(e, out2);
}

// The moves of animations read from files of their own, by the slot the
// model read each into: the entity keeps a pointer to the move it plays.
const Move_info* file_move(living_entity* e, const char* file) {
  static std::map<int, Move_info> moves;
  const int slot = e->instance ? e->instance->load_anim_file(file) : -1;
  if (slot < 0) return nullptr;
  // A map does not move its entries as it grows, so the pointers handed out earlier stay good; a
  // vector would break them. The fields written depend only on the slot, so filling an entry a
  // second time changes nothing.
  Move_info& m = moves[slot];
  m.action = "play .mvf";
  m.anim_slot = slot;
  m.list = MOVE_MISC;
  return &m;
}

// "die": a neutral plays its death itself before it is killed; a boss dies
// as a creature.
bool script_kill(living_entity* e, int move) {
  if (move < 0) return false;
  if (e->type == OBJ_NEUTRAL) {
    const Move_info* m = e->character ? charinfo_find_move(e->character, move) : nullptr;
    if (m) e->play_move(m, 1.0f, false, true, 1);
    e->kill(move);
    e->state |= ES_DEAD;
  } else {
    if (e->type == OBJ_BOSS) e->type = OBJ_CREATURE;
    e->kill(move);
  }
  return true;
}

// Starts the current action; false when it cannot start now.
bool start_action(int index, ScriptCharacter& c, living_entity* e, int* jumps) {
  // False leaves the action to be tried again: advance then steps back and waits 5 seconds. A case
  // should therefore return false only when a later attempt could succeed or the list ought to
  // stay where it is.
  ScriptAction& a = c.actions[c.current];
  const ScriptAction* prev = c.current > 0 ? &c.actions[c.current - 1] : nullptr;
  (void)prev;
  switch (a.verb) {
    case SV_WALK_TO:
    case SV_RUN_TO:
      if (!a.nav) return false;
      // "walk to" walks and "run to" runs: the order's run flag is set for
      // the run.
      return ai_queue_walk_to(&e->ai, a.nav->pos, a.nav->plane, a.verb == SV_RUN_TO, SCRIPT_ORDER_PRIORITY) >= 0;
    case SV_MOVE_THROUGH:
      return a.nav != nullptr;
    case SV_WAIT_AT:
      // The character does not go to the navpoint, it only turns to that heading: p lies one unit
      // ahead of its own position in the navpoint's direction. The value is in seconds, so 3 sets
      // the timer to 3000 ms.
      if (a.nav) {
        const matrix m = heading_matrix(a.nav->heading);
        const vector p = e->pos + m.forward;
        e->face_point(p.x, p.y, p.z, 0);
      }
      c.timer = timestamp_set(timer_game_clock, a.value * 1000);
      return true;
    case SV_WANDER:
    case SV_WANDER_FOR:
      if (!a.nav) return false;
      if (a.verb == SV_WANDER_FOR) c.timer = timestamp_set(timer_game_clock, static_cast<int>(a.seconds * 1000.0f));
      return ai_queue_path_to(&e->ai, a.nav->pos, a.nav->plane, SCRIPT_ORDER_PRIORITY, true) >= 0;
    case SV_TURN_HOSTILE:
      if (a.value == 0) e->type = OBJ_NEUTRAL;
      else e->type = e->character && boss_is_boss_type(e->character->kind) ? OBJ_BOSS : OBJ_CREATURE;
      return true;
    case SV_MOUNT_ANIM:
    case SV_DISMOUNT_ANIM:
      // A rider boss gets on or off its horse through its module; the
      // animation played next tells it when it is over.
      if (e->type == OBJ_BOSS) {
        if (a.verb == SV_MOUNT_ANIM) boss_script_hook_27(e);
        else boss_script_hook_28(e);
        // Remembers which of the two it was. end_anim_hook tells the boss when the next "play
        // action" or "play .mvf" has ended or was skipped.
        c.anim_hook = a.verb;
      }
      return true;
    case SV_SAY:
      e->show_speech_text(a.name ? a.name : "", static_cast<float>(a.value));
      return true;
    case SV_DIE:
      if (!script_kill(e, a.value)) return false;
      // Closes the list. advance sees the -1 and returns at once, so no action after a "die" is
      // started.
      c.run_mode = -1;
      return true;
    case SV_REPLACE_WEAPON:
      replace_weapon(e, a.value);
      return true;
    case SV_REPLACE_ARMOR:
      replace_armour(e, a.value);
      return true;
    case SV_NO_BLOCK:
      if (a.value) e->flags |= OF_HIDDEN;
      else e->flags &= ~OF_HIDDEN;
      return true;
    case SV_TELEPORT_TO:
    case SV_SYNCH_TELEPORT:
      if (!a.nav) return false;
      e->place_at_navpoint(a.nav->pos, a.nav->heading, a.nav->plane < 0 ? 0 : a.nav->plane);
      return true;
    case SV_PASS_GO: {
      const int other = script_character_find(a.name);
      // Runs inside the current character's step. If the other one is wandering or following, its
      // list moves on at once within this call; otherwise the go is stored until it reaches its
      // wait.
      if (other >= 0) script_character_pass_go(other);
      return true;
    }
    case SV_SHOW_HIDE:
      if (a.value) e->flags |= OF_HIDDEN;
      else e->flags &= ~OF_HIDDEN;
      return true;
    case SV_GOTO:
      // The first label with the goto's number; the jump is counted so a
      // label followed at once by its own goto cannot loop for ever.
      for (int i = 0; i < c.action_count; i++) {
        if (c.actions[i].verb != SV_LABEL || c.actions[i].value != a.value) continue;
        if (++*jumps > MAX_SCRIPT_JUMPS) return false;
        // The action after the label is started, in place of the goto. With label 1 at index 0, a
        // walk at 1 and "goto 1" at 2, current goes from 2 to 1 and the walk begins. A label at
        // the very end has nothing after it, so current stays on the label and advance runs off
        // the end.
        c.current = i + 1 < c.action_count ? i + 1 : i;
        if (c.current == i) return true;
        return start_action(index, c, e, jumps);
      }
      return false;
    case SV_PLAY_ACTION:
    case SV_PLAY_MVF: {
      // "play .mvf" names its animation's file (one of the cutscene's
      // folder); without a name it is a move by number, as "play action".
      const Move_info* m = a.verb == SV_PLAY_MVF && a.name && a.name[0] ? file_move(e, a.name)
                           : e->character                             ? charinfo_find_move(e->character, a.value)
                                                                      : nullptr;
      c.move_id = m ? e->play_move(m, 1.0f, false, true, next_is_synch(c, c.current) ? 1 : 0) : -1;
      return c.move_id >= 0;
    }
    case SV_DO_STATE:
      if (e->instance) e->instance->set_anim_weight(a.value, 1.0f);
      return true;
    case SV_COMBAT_MODE:
      // Combat-ready stands without its idle stance, as a ready-made
      // entity does; leaving it takes its own stance back.
      if (a.value == 1) {
        e->state |= ES_COMBAT_READY;
        e->stance_anim = 0;
      } else {
        e->state &= ~ES_COMBAT_READY;
        e->stance_anim = e->stance_anim_saved;
      }
      return true;
    case SV_PLAY_EFFECT:
      if (entity_effects().attach && a.name) entity_effects().attach(e, a.name, 0);
      return true;
    case SV_GUARD_SPLINE:
      // A character that already has its spline counts as started, so repeating the action takes
      // no second slot. With all slots taken the result is false and the action is retried.
      if (a.value) return avoid_spline_find(e->handle) >= 0 || avoid_spline_register(e->handle);
      avoid_spline_release(e->handle);
      return true;
    case SV_ONE_HAND:
      if (Script_world.set_one_hand_stance) Script_world.set_one_hand_stance(e, a.value != 0);
      return true;
    case SV_FOLLOW: {
      const int leader = script_character_find(a.name);
      living_entity* l = leader >= 0 ? character_entity(Characters[leader]) : nullptr;
      if (!l) return false;
      // A value of -1 follows without a limit. advance has set the timer to 0 before this, and
      // action_complete reads that 0 as "no end".
      if (a.value != -1) c.timer = timestamp_set(timer_game_clock, a.value * 1000);
      return ai_queue_add(&e->ai, 2, SCRIPT_ORDER_PRIORITY, 33, l->handle, nullptr, 'l', AI_NO_SPELL, 0.0f) >= 0;
    }
    default:
      return true;
  }
}

// Moves a list to its next action and starts it. Verbs that need no time let the loop go on to the
// one after. It returns when an action has to be waited for, when the list ends, or when an action
// cannot start. current must stand on the action being left, or on -1 before the first.
void advance(int index, ScriptCharacter& c, living_entity* e) {
  int jumps = 0;
  while (true) {
    c.current++;
    if (c.current >= c.action_count) {
      // In mode 0 the list goes idle at -1 and is stepped no more until something wakes it. In
      // mode 1 it is closed for good, and in any other mode it stays on its last action.
      if (c.run_mode == 0) c.current = -1, c.idle = true;
      else if (c.run_mode == 1) c.run_mode = -1;
      else c.current = c.action_count - 1;
      return;
    }
    c.timer = 0;
    if (!start_action(index, c, e, &jumps)) {
      console_printf("Unable to start script entry %d for %s.  Try again in 5 seconds\n", c.current, c.name);
      // If action 3 fails, current goes back to 2 with retry set. After 5000 ms step_characters
      // calls advance without asking whether action 2 is complete, and 3 is tried again. After a
      // goto, current already stands behind the label, so it is the target that is retried and not
      // the goto.
      c.current--;  // the step retries this action when the timer runs out
      c.timer = timestamp_set(timer_game_clock, RETRY_MS);
      c.retry = true;
      return;
    }
    if (c.run_mode == -1) return;
    // Verbs that finish at once let the next one start in the same step.
    const int v = c.actions[c.current].verb;
    if (v != SV_MOVE_THROUGH && v != SV_LABEL && v != SV_PASS_GO && v != SV_SHOW_HIDE && v != SV_PLAY_EFFECT &&
        v != SV_MOUNT_ANIM && v != SV_DISMOUNT_ANIM)
      return;
    // The counter is shared with the gotos. It limits how many instant actions one step may run,
    // so a loop made only of such actions cannot hold up the frame.
    if (jumps > MAX_SCRIPT_JUMPS) return;
    jumps++;
  }
}

}  // namespace

// --- navpoints --------------------------------------------------------------------------------

Navpoint* navpoint_find(const char* name) {
  if (!name) return nullptr;
  // The level's table is searched first, so a cutscene navpoint with the same name as a level one
  // is not found through this function.
  if (Navpoint* n = find_in(Level_navs, Num_level_navs, name)) return n;
  return find_in(Cutscene_navs, Num_cutscene_navs, name);
}

bool navpoint_get_position(const char* name, vector* pos, matrix* orient) {
  const Navpoint* n = navpoint_find(name);
  if (!n) return false;
  if (pos) *pos = n->pos;
  if (orient) *orient = heading_matrix(n->heading);
  return true;
}

Navpoint* navpoint_add(bool cutscene, const char* name, int type, int plane, const vector& pos, const matrix& orient) {
  Navpoint* table = cutscene ? Cutscene_navs : Level_navs;
  int& count = cutscene ? Num_cutscene_navs : Num_level_navs;
  const int capacity = cutscene ? MAX_CUTSCENE_NAVPOINTS : MAX_NAVPOINTS;
  // A later definition of a name replaces the earlier one.
  Navpoint* n = find_in(table, count, name ? name : "");
  // The replaced navpoint keeps its slot. Actions, triggers and items that point at it stay valid
  // and use the new position from then on.
  if (!n) {
    if (count >= capacity) return nullptr;
    n = &table[count++];
  }
  *n = Navpoint{};
  copy_name(n->name, sizeof n->name, name);
  n->heading = heading_of(orient);
  n->pos = pos;
  n->plane = plane;
  n->type = type;
  n->level_item = -1;
  if (!ground_drop(*n, 2.0f, false) && cutscene && (type == NAV_LEVEL || type == NAV_CUTSCENE))
    console_printf("Couldn't collide navpoint %s with the ground -- chances are that\nit is below ground or above a "
                   "mesh not in a $layer set.\n",
                   n->name);
  // The layer found on the ground wins over the table's plane. The given plane comes back only
  // where ground_drop cleared it: a camera with "+Plane: 2" is set to -1 there and returned to 2
  // here.
  if (plane >= 0 && n->plane < 0) n->plane = plane;
  return n;
}

namespace {
Navpoint* node_navpoint(const char* name, const vector& pos, const matrix& orient) {
  Navpoint* n = find_in(Level_navs, Num_level_navs, name ? name : "");
  if (!n) {
    if (Num_level_navs >= MAX_NAVPOINTS) {
      console_printf("Navpoint %s refused: the level holds %d navpoints (MAX_NAVPOINTS)\n", name ? name : "",
                     MAX_NAVPOINTS);
      return nullptr;
    }
    n = &Level_navs[Num_level_navs++];
  }
  *n = Navpoint{};
  copy_name(n->name, sizeof n->name, name);
  n->heading = heading_of(orient);
  n->pos = pos;
  // Layer 0 until ground_drop finds a better one. navpoint_add_level_node does not call it, so its
  // points keep layer 0 and the exact height they were given.
  n->plane = 0;
  n->type = NAV_LEVEL;
  n->level_item = -1;
  return n;
}
}  // namespace

void navpoint_add_from_node(const char* name, const vector& pos, const matrix& orient) {
  if (Navpoint* n = node_navpoint(name, pos, orient)) ground_drop(*n, 1.0f, true);
}

void navpoint_add_level_node(const char* name, const vector& pos, const matrix& orient) {
  node_navpoint(name, pos, orient);
}

Navpoint* navpoint_find_level(const char* name) { return find_in(Level_navs, Num_level_navs, name ? name : ""); }

int navpoint_count(bool cutscene) { return cutscene ? Num_cutscene_navs : Num_level_navs; }
Navpoint* navpoint_at(bool cutscene, int index) {
  if (index < 0 || index >= navpoint_count(cutscene)) return nullptr;
  return cutscene ? &Cutscene_navs[index] : &Level_navs[index];
}
// Only the count goes back to 0. Pointers into the table are not cleared and would soon show other
// navpoints, so the records holding them must be reset as well.
void navpoints_reset(bool cutscene) { (cutscene ? Num_cutscene_navs : Num_level_navs) = 0; }

bool navpoint_remove(bool cutscene, int index) {
  Navpoint* table = cutscene ? Cutscene_navs : Level_navs;
  int& count = cutscene ? Num_cutscene_navs : Num_level_navs;
  if (index < 0 || index >= count) return false;
  // References are pointers into the dense table: each one past the removed
  // entry moves down with its navpoint.
  auto moved = [&](const Navpoint* n) -> const Navpoint* {
    // Pointers into the other table, and null, pass through unchanged. With entry 2 of 5 removed,
    // a pointer to 4 becomes one to 3, a pointer to 2 becomes null, and one to 1 stays. All this
    // has to happen before count drops and the entries move.
    if (n < table || n >= table + count) return n;
    if (n == table + index) return nullptr;
    return n > table + index ? n - 1 : n;
  };
  for (int c = 0; c < Num_characters; c++)
    for (int a = 0; a < Characters[c].action_count; a++) Characters[c].actions[a].nav = moved(Characters[c].actions[a].nav);
  for (int t = 0; t < Num_triggers; t++) Triggers[t].nav = moved(Triggers[t].nav);
  for (int i = 0; i < Num_level_items; i++) Level_items[i].nav = moved(Level_items[i].nav);
  for (int i = index; i + 1 < count; i++) table[i] = table[i + 1];
  count--;
  return true;
}

bool level_find_player_starts() {
  // With entry index 2 the names tried are "$player2-01" to "$player2-04". If the first of them is
  // missing, all four are looked up again as "$player01" to "$player04", so the two sets never
  // mix. Only the first start is required; the others may stay -1.
  if (Level_position.entry_index == -1) Level_position.entry_index = 1;
  char name[32];
  for (int k = 1; k <= 4; k++) {
    std::snprintf(name, sizeof name, "$player%d-%02d", Level_position.entry_index, k);
    const Navpoint* n = find_in(Level_navs, Num_level_navs, name);
    Level_position.start_navpoints[k - 1] = n ? static_cast<int32_t>(n - Level_navs) : -1;
  }
  if (Level_position.start_navpoints[0] < 0) {
    for (int k = 1; k <= 4; k++) {
      std::snprintf(name, sizeof name, "$player%02d", k);
      const Navpoint* n = find_in(Level_navs, Num_level_navs, name);
      Level_position.start_navpoints[k - 1] = n ? static_cast<int32_t>(n - Level_navs) : -1;
    }
  }
  if (Level_position.start_navpoints[0] < 0) {
    console_printf("Unable to locate player starts for level %s\n", Level_position.level);
    return false;
  }
  return true;
}

bool level_player_start(int slot, vector* pos, float* heading, int* plane) {
  if (slot < 0 || slot >= 4) return false;
  const int i = Level_position.start_navpoints[slot];
  // The start is an index into Level_navs taken when the starts were looked up, so it is tested
  // against the present count before use.
  if (i < 0 || i >= Num_level_navs) return false;
  const Navpoint& n = Level_navs[i];
  if (pos) *pos = n.pos;
  if (heading) *heading = n.heading;
  if (plane) *plane = n.plane < 0 ? 0 : n.plane;
  return true;
}

// --- triggers ---------------------------------------------------------------------------------

int level_trigger_count() { return Num_triggers; }
LevelTrigger* level_trigger_at(int i) { return i >= 0 && i < Num_triggers ? &Triggers[i] : nullptr; }

// Run on the selected hero's movement since the last call. It looks for an exit that was crossed
// or entered, and the first one found fills Level_leave: which trigger, what speaks against
// leaving, and where to put the hero if the exit is refused. Nothing is loaded here;
// level_leave_accept or level_leave_refuse settles the request.
void level_triggers_check() {
  living_entity* hero = selected_hero();
  if (!hero) return;
  if (hero->handle != Hero_last_handle) {
    Hero_last_handle = hero->handle;
    Hero_last = hero->pos;
  }
  const vector from = Hero_last, to = hero->pos;
  // Updated before the early return below, so that movement during a fight or an open request is
  // forgotten. Otherwise the whole way walked meanwhile would be tested as a single step
  // afterwards.
  Hero_last = hero->pos;
  if (Level_leave.current >= 0 || hero->ai.state == AI_STATE_COMBAT) return;
  const bool networked = game_is_networked();
  for (int i = 0; i < Num_triggers; i++) {
    LevelTrigger& t = Triggers[i];
    if (t.kind != TRIGGER_LOAD_LEVEL) continue;
    if (t.plane != -1 && t.plane != hero->layer) continue;
    // Triggers marked "+Multi" work only in networked games and unmarked ones only outside them,
    // so one table can serve both.
    if (((t.flags & TRIGGER_MULTI) != 0) != networked) continue;
    bool hit = false;
    vector back;
    if (t.shape == TRIGGER_SPLINE) {
      const vector d = to - from;
      // The step is lengthened by 30 percent at both ends, because a step ending exactly on the
      // line does not count as a crossing. From x 10 to x 11 the tested piece runs from 9.7 to
      // 11.3, and 9.7, on the side the hero came from, is where a refusal puts him back.
      const vector a = from - d * 0.3f, b = to + d * 0.3f;
      hit = (d.x != 0.0f || d.z != 0.0f) && segments_cross(a, b, t.seg[0], t.seg[1]);
      back = a;
    } else if (t.nav) {
      hit = dist2_xz(to, t.nav->pos) <= t.radius * t.radius;
      vector dir = to - t.nav->pos;
      dir.y = 0.0f;
      const float len = std::sqrt(dir.x * dir.x + dir.z * dir.z);
      // A hero exactly on the navpoint has no direction from it, so +x is used instead of dividing
      // by 0.
      dir = len > 0.0f ? dir * (1.0f / len) : vector(1, 0, 0);
      // Set just outside the circle so that the hero put back there does not trip the trigger
      // again: with radius 5 and a hero 3 units east of the centre, the point is 5.3 units east.
      back = t.nav->pos + dir * (t.radius + 0.3f);
    }
    if (!hit) continue;
    // A disabled exit does not stop the search. The level's hook is told of it on each check that
    // hits, so that it can react, and the triggers after it are still tested.
    if (t.flags & TRIGGER_DISABLED) {
      level_script_use_hook(t.ref_name);
      continue;
    }
    Level_leave.current = i;
    Level_leave.bits = 0;
    Level_leave.confirmed = false;
    Level_leave.step_back = back;
    const char* level = Level_position.level;
    // Towns, the world map and random levels can be left at any time. Elsewhere all living
    // entities are searched: a party member more than 10 units from the hero, or a creature or
    // boss fighting a party member within 20 units, sets its bit. The distances are squared here
    // as 100 and 400.
    if (!Level_is_town_script && level_script_info_lookup(level) != WORLDMAP_LEVEL_INDEX && !random_level_name(level)) {
      for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e)) {
        if (e != hero && party_member(e) && dist2_xz(e->pos, hero->pos) > 100.0f) Level_leave.bits |= LEAVE_TOO_FAR;
        if ((e->type == OBJ_CREATURE || e->type == OBJ_BOSS) && e->ai.state == AI_STATE_COMBAT) {
          living_entity* target = entity_from_handle(e->ai.target);
          if (party_member(target) && dist2_xz(target->pos, e->pos) <= 400.0f) Level_leave.bits |= LEAVE_HOSTILES;
        }
      }
    }
    return;
  }
}

void level_leave_accept() {
  if (Level_leave.current < 0) return;
  // With something against leaving, accepting works as a refusal: the hero is put back and the
  // request is closed. Otherwise the request stays open with confirmed set.
  if (Level_leave.bits) {
    level_leave_refuse();
    return;
  }
  Level_leave.confirmed = true;
}

void level_leave_refuse() {
  if (Level_leave.current < 0) return;
  if (living_entity* hero = selected_hero()) {
    hero->place_at_point(Level_leave.step_back, heading_of(hero->orient), hero->layer);
    // The orders go too, or the hero would walk straight back into the exit.
    ai_queue_clear(&hero->ai);
    ai_reset_to_idle(&hero->ai);
    // Without this the jump back would look like a movement across the exit at the next check and
    // open the request again.
    Hero_last = hero->pos;
  }
  Level_leave = LevelLeave{};
}

void level_trigger_query(const vector& prev, const vector& cur, int* kind, int* index) {
  *kind = -1, *index = -1;
  const bool networked = game_is_networked();
  for (int i = 0; i < Num_triggers; i++) {
    LevelTrigger& t = Triggers[i];
    if ((t.flags & TRIGGER_DISABLED) || ((t.flags & TRIGGER_MULTI) != 0) != networked) continue;
    // Exits belong to level_triggers_check; this query answers for the other kinds. The first hit
    // is returned, and with no hit both results stay -1.
    if (t.kind == TRIGGER_LOAD_LEVEL) continue;
    bool hit = false;
    if (t.shape == TRIGGER_SPLINE) {
      hit = segments_cross(prev, cur, t.seg[0], t.seg[1]);
    } else if (t.nav && (t.flags & TRIGGER_LOADED) && !(t.flags & TRIGGER_FIRED)) {
      hit = dist2_xz(cur, t.nav->pos) <= t.radius * t.radius;
      // A location trips once and then stays quiet while the hero stands in it. A spline has no
      // such mark and trips at each crossing.
      if (hit) t.flags |= TRIGGER_FIRED;
    }
    if (!hit) continue;
    console_printf("Tripped trigger:  %s\n", t.name);
    *kind = t.kind, *index = t.index;
    return;
  }
}

bool level_triggers_enable(const char* name, const char* script, bool enable) {
  // Works on every trigger of that name, and a null script matches them all.
  // level_triggers_enable_by_reference, in contrast, stops at the first match.
  bool any = false;
  for (int i = 0; i < Num_triggers; i++) {
    LevelTrigger& t = Triggers[i];
    if (!name || strcasecmp(t.name, name)) continue;
    if (script && strcasecmp(t.script, script)) continue;
    if (enable) t.flags &= ~TRIGGER_DISABLED;
    else t.flags |= TRIGGER_DISABLED;
    any = true;
  }
  if (!any && !enable) console_printf("Loadarea or table file trigger missing!\n");
  return any;
}

bool level_triggers_enable_by_reference(const char* ref_name, bool enable) {
  for (int i = 0; i < Num_triggers; i++) {
    LevelTrigger& t = Triggers[i];
    if (!ref_name || strcasecmp(t.ref_name, ref_name)) continue;
    if (enable) t.flags &= ~TRIGGER_DISABLED;
    else t.flags |= TRIGGER_DISABLED;
    return true;
  }
  console_printf("Loadarea or table file trigger missing!\n");
  return false;
}

// --- shopkeepers ------------------------------------------------------------------------------

ShopkeeperRecord* shopkeeper_find(const char* character) {
  for (int i = 0; character && i < Num_shopkeepers; i++)
    if (!strcasecmp(Shopkeepers[i].character, character)) return &Shopkeepers[i];
  return nullptr;
}
int shopkeeper_count() { return Num_shopkeepers; }
const ShopkeeperRecord* shopkeeper_at(int i) { return i >= 0 && i < Num_shopkeepers ? &Shopkeepers[i] : nullptr; }

// --- script characters ------------------------------------------------------------------------

int script_character_count() { return Num_characters; }
ScriptCharacter* script_character_at(int i) { return i >= 0 && i < Num_characters ? &Characters[i] : nullptr; }

int script_character_find(const char* name) {
  for (int i = 0; name && i < Num_characters; i++) {
    // The entity's present name is compared, not the one in the record, so a renamed entity is
    // found by its new name and a record whose entity is gone is not found at all.
    living_entity* e = entity_from_handle(Characters[i].entity);
    if (e && !strcasecmp(e->get_name(), name)) return i;
  }
  return -1;
}

int script_character_add(const char* name, int entity_handle, int run_mode, bool cutscene) {
  // A cutscene's script read again (the cutscene played once more, or its
  // table loaded in the editor) takes the record its last run emptied:
  // left behind, that one would hide the new one from whoever looks the
  // character up, and fill the cutscene's places.
  int at = -1;
  for (int i = 0; cutscene && at < 0 && i < Num_characters; i++)
    if (Characters[i].cutscene && Characters[i].entity == entity_handle && Characters[i].action_count == 0) at = i;
  if (at < 0) {
    int held = 0;
    for (int i = 0; i < Num_characters; i++) held += Characters[i].cutscene == cutscene;
    if (held >= (cutscene ? MAX_CUTSCENE_SCRIPT_CHARACTERS : MAX_SCRIPT_CHARACTERS)) {
      console_printf(cutscene ? "Script character %s refused: the cutscene holds %d (MAX_CUTSCENE_SCRIPT_CHARACTERS)\n"
                              : "Script character %s refused: the level holds %d (MAX_SCRIPT_CHARACTERS)\n",
                     name ? name : "", cutscene ? MAX_CUTSCENE_SCRIPT_CHARACTERS : MAX_SCRIPT_CHARACTERS);
      return -1;
    }
    at = Num_characters++;
  }
  ScriptCharacter& c = Characters[at];
  // The whole record is cleared, so a reused one brings nothing over from its last run. current at
  // -1 makes the first advance start action 0.
  c = ScriptCharacter{};
  c.cutscene = cutscene;
  copy_name(c.name, sizeof c.name, name);
  c.run_mode = run_mode;
  c.current = -1;
  c.move_id = -1;
  c.entity = entity_handle;
  return at;
}

const char* script_string_copy(const char* text) { return pool_copy(text ? text : ""); }

void script_character_remove(int character) {
  if (character < 0 || character >= Num_characters) return;
  // Later characters move down by one, so any index above the removed one that a caller has kept
  // is now wrong by one.
  for (int i = character; i + 1 < Num_characters; i++) Characters[i] = Characters[i + 1];
  Num_characters--;
}

bool script_character_add_action(int character, const ScriptAction& action) {
  ScriptCharacter* c = script_character_at(character);
  if (!c || c->action_count >= MAX_SCRIPT_ACTIONS) return false;
  c->actions[c->action_count++] = action;
  return true;
}

void script_character_start(int character) {
  ScriptCharacter* c = script_character_at(character);
  living_entity* e = c ? character_entity(*c) : nullptr;
  // A list without actions is not started. Otherwise advance runs from -1, so the first action
  // begins within this call and not at the next step.
  if (!c || !e || c->action_count == 0) return;
  c->current = -1;
  c->paused = false;
  c->idle = false;
  advance(character, *c, e);
}

void script_character_set_held(int character, bool held) {
  ScriptCharacter* c = script_character_at(character);
  // Asking twice for the same state does nothing, which keeps a second hold from stepping current
  // back once more.
  if (!c || c->paused == held) return;
  c->paused = held;
  if (!held || c->current < 0 || c->current >= c->action_count) return;
  living_entity* e = character_entity(*c);
  if (!e) return;
  // Orders stay queued through a reset to idle and the AI would take them up
  // again: a held walker would walk on.
  ai_queue_clear(&e->ai);
  ai_reset_to_idle(&e->ai);
  // These actions live from an AI order that has just been cleared. An empty queue would pass for
  // an arrival, so current steps back and retry makes advance start the same action again after
  // the release. A timed wander begins its full time anew. Other actions keep their place and
  // their timer.
  switch (c->actions[c->current].verb) {
    case SV_WALK_TO:
    case SV_RUN_TO:
    case SV_WANDER:
    case SV_WANDER_FOR:
    case SV_FOLLOW:
      c->current--;  // started again, as an action that could not start is
      c->timer = 0;
      c->retry = true;
      break;
    default: break;
  }
}

void script_character_pass_go(int character) {
  ScriptCharacter* c = script_character_at(character);
  if (!c) return;
  living_entity* e = character_entity(*c);
  if (e && c->current >= 0 && c->current < c->action_count) {
    const int v = c->actions[c->current].verb;
    // Only an endless wander or a follow is cut short by a go. For any other action the go is
    // stored, so one passed too early is still there when the list reaches "wait for go".
    if (v == SV_WANDER || v == SV_FOLLOW) {
      ai_queue_remove_type(&e->ai, v == SV_WANDER ? 9 : 2);
      advance(character, *c, e);
      return;
    }
  }
  c->go = true;
}

bool script_character_goto(int character, int label) {
  ScriptCharacter* c = script_character_at(character);
  living_entity* e = c ? character_entity(*c) : nullptr;
  // A closed list cannot be sent anywhere. An idle one can, since its label is searched from the
  // start whatever current is.
  if (!c || !e || c->run_mode == -1) return false;
  int at = -1;
  for (int i = 0; i < c->action_count && at < 0; i++)
    if (c->actions[i].verb == SV_LABEL && c->actions[i].value == label) at = i;
  if (at < 0) return false;
  // The orders of the action it leaves would otherwise carry it on.
  if (c->current >= 0 && c->current < c->action_count) {
    switch (c->actions[c->current].verb) {
      case SV_WALK_TO: case SV_RUN_TO: ai_queue_remove_type(&e->ai, 12); break;
      case SV_WANDER: case SV_WANDER_FOR: ai_queue_remove_type(&e->ai, 9); break;
      case SV_FOLLOW: ai_queue_remove_type(&e->ai, 2); break;
      default: break;
    }
  }
  // Standing on the label is enough, as advance starts the action after it.
  c->current = at;
  c->timer = 0;
  c->idle = false;
  // A character held by its talk is sent on when the talk lets it go: the
  // talk's end empties its AI's orders, and a walk begun now would be lost
  // with them while the list took it for done.
  if (c->paused) {
    c->retry = true;
    return true;
  }
  c->retry = false;
  advance(character, *c, e);
  return true;
}

namespace {
int level_character_of(int entity) {
  for (int i = 0; i < Num_characters; i++)
    if (!Characters[i].cutscene && Characters[i].run_mode != -1 && Characters[i].entity == entity) return i;
  return -1;
}
}  // namespace

bool script_character_progress(int entity, int32_t* current, int32_t* timer, bool* held) {
  const int i = level_character_of(entity);
  // Copies out what script_character_resume needs to take the list up again in a loaded game.
  // Cutscene characters and closed lists have nothing to keep, and the result is false.
  if (i < 0) return false;
  *current = Characters[i].current;
  *timer = Characters[i].timer;
  *held = Characters[i].paused;
  return true;
}

void script_character_resume(int entity, int32_t current, int32_t timer, bool held) {
  const int i = level_character_of(entity);
  if (i < 0) return;
  ScriptCharacter& c = Characters[i];
  living_entity* e = character_entity(c);
  if (!e || current < 0 || current >= c.action_count) return;
  // A list saved at a wait for its go is left as the level starts it: the
  // level's own load step gives its go again (a boss's fight taken up), and
  // that go, reaching the saved wait instead, ran the list on into what
  // follows it, a rider's death.
  const bool at_wait = c.actions[current].verb == SV_WAIT_FOR_GO;
  if (current != c.current && !at_wait) {
    // The orders of the action the level started go; those of a fight the
    // saved game was in stay, and the saved action's come after it.
    if (e->ai.state != AI_STATE_COMBAT) {
      ai_queue_clear(&e->ai);
      ai_reset_to_idle(&e->ai);
    }
    c.paused = false;
    c.idle = false;
    c.retry = false;
    // One before the saved action, so that advance starts the action itself anew with its orders:
    // a saved 4 becomes 3, and advance moves to 4.
    c.current = current - 1;
    advance(i, c, e);
  }
  // Set after advance, which gives the action a fresh timer; a wait then ends when it would have
  // ended in the saved game. The hold comes last because it acts on the action that is current by
  // then.
  if (timer) c.timer = timer;
  script_character_set_held(i, held);
}

void script_characters_restart() {
  for (int i = 0; i < Num_characters; i++) {
    ScriptCharacter& c = Characters[i];
    // A closed list whose entity is gone stays closed. The others are rewound but not started:
    // with current at -1 and no longer idle, they begin at their next step unless held.
    if (c.run_mode == -1 && !entity_from_handle(c.entity)) continue;
    c.run_mode = 0;
    c.go = false;
    c.retry = false;
    c.move_id = -1;
    c.anim_hook = 0;
    for (int k = 0; k < c.action_count; k++)
      if (c.actions[k].verb == SV_DIE) c.run_mode = 1;
    c.current = -1;
    c.timer = 0;
    c.idle = false;
  }
}

namespace {

// The animation after a "mount anim" or "dismount anim" has ended or was
// skipped: the boss hears of it once.
void end_anim_hook(ScriptCharacter& c, living_entity* e) {
  const int verb = c.anim_hook;
  // Cleared before the call, so the boss is told once even if the hook leads back into the script.
  c.anim_hook = 0;
  if (verb == SV_MOUNT_ANIM) boss_anim_hook_a(e);
  else if (verb == SV_DISMOUNT_ANIM) boss_anim_hook_b(e);
}

// One step of every open list of the given sort. The tests stand in a fixed order: a busy AI, a
// rider, a running timer and a pending retry are dealt with before action_complete, which counts
// on the timer having run out.
void step_characters(bool cutscene) {
  for (int i = 0; i < Num_characters; i++) {
    ScriptCharacter& c = Characters[i];
    if (c.cutscene != cutscene || c.run_mode == -1 || c.paused || c.idle) continue;
    living_entity* e = character_entity(c);
    if (!e) {
      // The entity no longer exists, so the list is closed and will not be looked at again.
      c.run_mode = -1;
      continue;
    }
    if (ai_hooks().is_busy && ai_hooks().is_busy(&e->ai)) continue;
    // A horse under its rider goes where the rider drives it; the rider's
    // own list steps on, or a mounted boss held at "wait for go" would
    // never be let go.
    if (e->get_rider()) continue;
    if (c.timer && !timestamp_elapsed(c.timer, timer_game_clock)) continue;
    if (c.retry) {
      c.retry = false;
      advance(i, c, e);
      continue;
    }
    if (!action_complete(c, e)) continue;
    // A go is used up by the wait it ends, so a second "wait for go" further down needs one of its
    // own.
    if (c.current >= 0 && c.current < c.action_count && c.actions[c.current].verb == SV_WAIT_FOR_GO) c.go = false;
    if (c.current >= 0 && c.current < c.action_count &&
        (c.actions[c.current].verb == SV_PLAY_ACTION || c.actions[c.current].verb == SV_PLAY_MVF))
      end_anim_hook(c, e);
    advance(i, c, e);
  }
}

}  // namespace

void script_characters_step() { step_characters(false); }
void cutscene_characters_step() { step_characters(true); }

void script_characters_skip_to_synch(int synch) {
  for (int i = 0; i < Num_characters; i++) {
    ScriptCharacter& c = Characters[i];
    if (c.run_mode == -1) continue;
    living_entity* e = character_entity(c);
    if (!e) continue;
    // The first "synch" or "synch teleport" with this number, searched from the start of the list.
    // Characters without one carry on undisturbed. Level and cutscene characters are both moved,
    // and idle ones are woken.
    int to = -1;
    for (int k = 0; k < c.action_count && to < 0; k++)
      if ((c.actions[k].verb == SV_SYNCH || c.actions[k].verb == SV_SYNCH_TELEPORT) && c.actions[k].value == synch)
        to = k;
    if (to < 0) continue;
    // What it was doing stops where it is.
    if (c.current >= 0 && c.current < c.action_count &&
        (c.actions[c.current].verb == SV_PLAY_ACTION || c.actions[c.current].verb == SV_PLAY_MVF)) {
      if (e->instance) e->instance->reset_anims();
      e->current_move = nullptr;
      e->current_move_id = -1;
      c.move_id = -1;
      end_anim_hook(c, e);
    }
    ai_queue_clear(&e->ai);
    ai_reset_to_idle(&e->ai);
    const ScriptAction& a = c.actions[to];
    // Done here because the list goes on after the synch: advance starts the action behind it, so
    // start_action never sees this teleport.
    if (a.verb == SV_SYNCH_TELEPORT && a.nav)
      e->place_at_navpoint(a.nav->pos, a.nav->heading, a.nav->plane < 0 ? 0 : a.nav->plane);
    c.current = to;
    c.timer = 0;
    c.retry = false;
    c.idle = false;
    advance(i, c, e);
  }
}

// --- the level's tables -----------------------------------------------------------------------

const ScriptPlacement* script_placement_find(int entity) {
  // Records are found by entity handle. script_placement_set returns the existing record
  // unchanged, or a cleared one, or null when there is no room.
  for (int i = 0; i < Num_placements; i++)
    if (Placements[i].entity == entity) return &Placements[i];
  return nullptr;
}

ScriptPlacement* script_placement_set(int entity) {
  if (const ScriptPlacement* p = script_placement_find(entity)) return const_cast<ScriptPlacement*>(p);
  // A record of an entity that is gone is taken again.
  for (int i = 0; i < Num_placements; i++)
    if (!entity_from_handle(Placements[i].entity)) {
      Placements[i] = ScriptPlacement{};
      Placements[i].entity = entity;
      return &Placements[i];
    }
  if (Num_placements >= MAX_LIVING_ENTIITES) return nullptr;
  Placements[Num_placements] = ScriptPlacement{};
  Placements[Num_placements].entity = entity;
  return &Placements[Num_placements++];
}

void script_placements_follow_rename(const Navpoint* n, const char* old_name) {
  // Call this after the navpoint has its new name, with the old one passed in. Placements keep the
  // start as text, so without this they would no longer find it.
  if (!n || !old_name) return;
  const bool cutscene = n >= Cutscene_navs && n < Cutscene_navs + MAX_CUTSCENE_NAVPOINTS;
  for (int i = 0; i < Num_placements; i++)
    if (Placements[i].start_in_cutscene == cutscene && !strcasecmp(Placements[i].start, old_name))
      copy_name(Placements[i].start, sizeof Placements[i].start, n->name);
}

const Navpoint* script_placement_start(const ScriptPlacement& p) {
  return p.start_in_cutscene ? find_in(Cutscene_navs, Num_cutscene_navs, p.start)
                             : find_in(Level_navs, Num_level_navs, p.start);
}

// Empties the level's lists by their counts. The pool is reset only after them, since their
// records point into it. Navpoints, the automap and the replaced items are not touched here and
// have resets of their own.
void script_runner_reset() {
  Level_leave = LevelLeave{};
  Num_placements = 0;
  Level_table_town = false;
  Num_triggers = Num_shopkeepers = Num_shop_pairs = Num_characters = 0;
  Num_level_effects = Num_level_items = 0;
  Level_is_town_script = false;
  if (Strings.capacity() == 0) Strings.alloc(STRING_POOL_SIZE);
  Strings.reset();
  Hero_last_handle = -1;
}

void script_read_navpoints(ParseContext& pc, bool cutscene) { read_navpoints(pc, cutscene); }
void script_read_object(ParseContext& pc, ScriptObjectHook placed) { read_character(pc, placed, true); }

void demo_script_table_read_text(const char* filename, const char* text, int length) {
  read_text(filename, text, length, read_demo_script);
}
void level_data_table_read_text(const char* filename, const char* text, int length) {
  read_text(filename, text, length, read_level_data);
}
void level_items_read_text(const char* filename, const char* text, int length) {
  read_text(filename, text, length, read_level_items);
}

bool script_table_check(const char* filename, const char* text, int length, void (*reader)(ParseContext&),
                        bool cutscene, TableProblem* problem) {
  ParseContext pc;
  pc.open_memory(filename, text, length > 0 ? static_cast<size_t>(length) : 0);
  // With soft errors a fault is thrown as a ParseFailure instead of taking the ordinary course,
  // and the first one ends the check.
  pc.set_soft_errors(true);
  TableCheck check;
  check.cutscene = cutscene;
  Checking = &check;
  bool ok = true;
  try {
    reader(pc);
  } catch (const ParseFailure& f) {
    ok = false;
    if (problem) *problem = TableProblem{f.file, f.line, f.expected, f.what()};
  }
  // Must be cleared before the next ordinary reading, which would otherwise run through without
  // making anything.
  Checking = nullptr;
  pc.close();
  return ok;
}

bool demo_script_table_check(const char* filename, const char* text, int length, TableProblem* problem) {
  return script_table_check(filename, text, length, read_demo_script, false, problem);
}

bool level_items_table_check(const char* filename, const char* text, int length, TableProblem* problem) {
  return script_table_check(filename, text, length, read_level_items, false, problem);
}

bool script_read_level_data() {
  // A restart keeps the triggers, shops, automap, fog and ambient sounds that are already loaded
  // and does not read the level data table again. The script table and the items are read both
  // times.
  if (!Level_script_restarting) {
    script_runner_reset();
    clicks_reset();
    ambient_sounds_clear();
    level_automap_release();
  }
  Level_leave = LevelLeave{};
  level_music_reset();
  // The name part is cut at 16 characters: with the 15 of "_demoscript.tbl" and the closing zero
  // that makes 32.
  char file[64];
  // The script name is shortened so the suffix fits the game's 32.
  std::snprintf(file, sizeof file, "%.16s_demoscript.tbl", Level_position.script[0] ? Level_position.script
                                                                                     : Level_position.level);
  read_file(file, read_demo_script);
  if (Level_position.level[0] && !read_file("level_items.tbl", read_level_items))
    console_printf("level_items.tbl not found\n");
  level_items_place();
  if (!Level_script_restarting) {
    std::snprintf(file, sizeof file, "demo_%s.tbl", Level_position.level);
    read_file(file, read_level_data);
  }
  console_printf("Level script string pool usage: %d bytes\n", Strings.used());
  if (!Level_script_restarting) level_effects_start();
  const bool starts = level_find_player_starts();
  avoid_splines_reset();
  return starts;
}

void level_effects_start() {
  const EntityEffectHooks& w = entity_effects();
  for (int i = 0; i < Num_level_effects; i++) {
    LevelEffectEntry& e = Level_effects[i];
    // The handle stays -1 without the hook. That marks an entry with no running effect, which the
    // functions below pass over or fill.
    e.handle = w.place ? w.place(e.file, vector(0, 0, 0)) : -1;
  }
}

void level_effects_kill(bool restarting) {
  const EntityEffectHooks& w = entity_effects();
  for (int i = 0; i < Num_level_effects; i++) {
    LevelEffectEntry& e = Level_effects[i];
    // A "once" effect plays out by itself; a restart resets them all.
    if (e.handle < 0 || (e.once && !restarting)) continue;
    // An effect that has already ended by itself is not killed again. Where nothing can tell
    // whether it lives, it is killed anyway.
    if (w.kill && (!w.alive || w.alive(e.handle))) w.kill(e.handle);
    e.handle = -1;
  }
  if (!restarting) Num_level_effects = 0;
}

int level_effects_hide_file(const char* file) {
  if (!file) return 0;
  const EntityEffectHooks& w = entity_effects();
  int hidden = 0;
  for (int i = 0; i < Num_level_effects; i++) {
    LevelEffectEntry& e = Level_effects[i];
    if (e.handle < 0 || strcasecmp(e.file, file) != 0) continue;
    if (w.kill && (!w.alive || w.alive(e.handle))) w.kill(e.handle);
    // The entry stays in the list without an effect, so level_effect_adopt can later give it a new
    // one of the same file. The result counts the entries cleared.
    e.handle = -1;
    hidden++;
  }
  return hidden;
}

bool level_effect_adopt(int handle, const char* file) {
  if (handle < 0 || !file) return false;
  const EntityEffectHooks& w = entity_effects();
  // Remembers an entry of this file. If all such entries have a living effect, a new one is copied
  // from it, taking over its "once" mark with the file name.
  int listed = -1;
  for (int i = 0; i < Num_level_effects; i++) {
    LevelEffectEntry& e = Level_effects[i];
    if (strcasecmp(e.file, file) != 0) continue;
    if (e.handle == handle) return true;
    listed = i;
    if (e.handle < 0 || (w.alive && !w.alive(e.handle))) {
      e.handle = handle;
      return true;
    }
  }
  if (listed < 0 || Num_level_effects >= MAX_LEVEL_EFFECTS) return listed >= 0;
  Level_effects[Num_level_effects] = Level_effects[listed];
  Level_effects[Num_level_effects++].handle = handle;
  return true;
}

int level_effect_count() { return Num_level_effects; }
const LevelEffectEntry* level_effect_at(int i) { return i >= 0 && i < Num_level_effects ? &Level_effects[i] : nullptr; }
int level_item_count() { return Num_level_items; }
const LevelItemEntry* level_item_at(int i) { return i >= 0 && i < Num_level_items ? &Level_items[i] : nullptr; }
DoorSound door_sound_make(const char* name, float range, float volume, float rolloff) {
  if (!name) return DoorSound{nullptr, 0, 0, 0};
  // Cuts to a whole number and keeps it within 0 to 255; the negated test sends a value that is
  // not a number to 0 as well. A volume of 0.5 becomes 127.5 and is kept as 127, which
  // door_sound_register turns back into about 0.498.
  auto byte = [](float v) { return static_cast<uint8_t>(!(v > 0.0f) ? 0.0f : v > 255.0f ? 255.0f : v); };
  return DoorSound{pool_copy(name), byte(range), byte(volume * 255.0f), byte(rolloff)};
}

int door_sound_register(const DoorSound& s) {
  if (!s.name) return -1;
  return snd_load(s.name, s.min_range, s.volume / 255.0f, s.rolloff, 0, false);
}

LevelItemEntry* level_item_edit(int i) { return i >= 0 && i < Num_level_items ? &Level_items[i] : nullptr; }

void level_items_reload() {
  // Must come before the count is set to 0: ground items are recognised by a tag below that count,
  // and with it at 0 none would be found and the old ones would stay in the world.
  level_item_grounds_remove(-1);
  for (bool cutscene : {false, true})
    for (int n = 0; n < navpoint_count(cutscene); n++) navpoint_at(cutscene, n)->level_item = -1;
  Num_level_items = 0;
  if (Level_position.level[0] && !read_file("level_items.tbl", read_level_items))
    console_printf("level_items.tbl not found\n");
  level_items_place();
}

int level_item_add(const LevelItemEntry& e) {
  if (Num_level_items >= MAX_LEVEL_ITEMS) return -1;
  Level_items[Num_level_items] = e;
  // Listed in the save image as well, as level_items_place puts out only what is on that list.
  // Nothing is placed here; level_items_replace does that.
  save_level_item_add(name_checksum(e.name));
  return Num_level_items++;
}

void level_item_delete(int i) {
  if (i < 0 || i >= Num_level_items) return;
  // The name is needed for this, so it comes before the entries move. The record's ground item
  // goes next, while the tags still match the indices.
  save_level_item_remove(name_checksum(Level_items[i].name));
  level_item_grounds_remove(i);
  // Deleting record 2 of 5 turns the tags 3 and 4 into 2 and 3. The navpoints' marks and the gold
  // links below are renumbered in the same way, so that every index again means the record it
  // meant before.
  for (int g = 0; g < MAX_GROUND_ITEMS; g++)
    if (ground_item* item = ground_item_at(g); level_item_ground(item) && item->tag > i) item->tag--;
  for (bool cutscene : {false, true})
    for (int n = 0; n < navpoint_count(cutscene); n++) {
      Navpoint* nav = navpoint_at(cutscene, n);
      if (nav->level_item == i) nav->level_item = -1;
      else if (nav->level_item > i) nav->level_item--;
    }
  for (int k = i; k + 1 < Num_level_items; k++) {
    Level_items[k] = Level_items[k + 1];
    Level_item_joined[k] = Level_item_joined[k + 1];
  }
  Num_level_items--;
  for (int k = 0; k < Num_level_items; k++)
    if (Level_item_joined[k] == i) Level_item_joined[k] = -1;
    else if (Level_item_joined[k] > i) Level_item_joined[k]--;
}

// --- console ------------------------------------------------------------------------------------

CONSOLE_BOOL_SWITCH(cc_dont_load_fx, "dont_load_fx", "Toggles Dont_load_fx", Dont_load_fx);
CONSOLE_BOOL_SWITCH(cc_no_cutscenes, "No_cutscenes", "Toggles No_cutscenes", No_cutscenes);

static ConsoleCommand cc_dcamera("dcamera", "Change the dialog camera options.", [] {
  if (!Console_run) return;
  console_get_arg(ARG_INT | ARG_NONE);
  // The test covers a missing argument as well as a number outside 0 to 2; the mode is then left
  // as it was.
  if (!(Console_arg.type & ARG_INT) || Console_arg.int_value < 0 || Console_arg.int_value > 2) {
    console_printf("Usage: 0 -- always zoom, 1 -- never zoom, 2 -- zoom only on important characters\n");
    return;
  }
  Dialogue_camera_mode = Console_arg.int_value;
});

// Where each script character stands and what it does (tests sample it).
static ConsoleCommand cc_script_characters("script_characters", "Prints each script character's place and action", [] {
  if (!Console_run) return;
  for (int i = 0; i < Num_characters; i++) {
    const ScriptCharacter& c = Characters[i];
    living_entity* e = entity_from_handle(c.entity);
    const int v = c.current >= 0 && c.current < c.action_count ? c.actions[c.current].verb : -1;
    console_printf("Script character %s at %.3f %.3f %.3f action %d %s\n", c.name, e ? e->pos.x : 0.0f,
                   e ? e->pos.y : 0.0f, e ? e->pos.z : 0.0f, c.current, v >= 0 ? Script_verb_names[v] : "none");
  }
});

// --- replaced equipment ------------------------------------------------------------------

int script_replaced_item_count() { return Num_replaced; }

void script_replaced_items_restore() {
  for (int i = 0; i < Num_replaced; i++) {
    living_entity* e = entity_from_handle(Replaced[i].entity);
    if (!e) {
      // Nobody is left to wear it, and the list owned it, so it is freed.
      item_free(Replaced[i].item);
      continue;
    }
    // What the cutscene put in that slot goes.
    item_instance *out1 = nullptr, *out2 = nullptr;
    entity_equip_item(&out1, &out2, e, equipment_slot_of(Replaced[i].kind), Replaced[i].item);
    // An item the entity did not take is freed here, as the list is emptied below and nothing else
    // would hold it. What came out of the slot is the cutscene's own item and is destroyed.
    if (e->equipment[equipment_slot_of(Replaced[i].kind)] != Replaced[i].item) item_free(Replaced[i].item);
    if (out1) item_free(out1);
    if (out2) item_free(out2);
  }
  Num_replaced = 0;
}

// --- automap maps ---------------------------------------------------------------------------

int level_automap_map_count() { return Num_automap_maps; }
// Map numbers count from 1, zones from 0. Both functions give -1 outside their range, which is
// also the value for "no map".
int level_automap_bitmap(int map) { return map >= 1 && map <= Num_automap_maps ? Automap_bitmaps[map - 1] : -1; }
int level_automap_zone_map(int zone) { return zone >= 0 && zone < MAX_AUTOMAP_MAPS ? Automap_zone_maps[zone] : -1; }

void level_automap_release() {
  for (int& b : Automap_bitmaps) {
    // Gives back each loaded bitmap and sets all numbers to -1, so a second call releases nothing
    // twice. read_automap begins with this, so a table read again replaces the maps and does not
    // add to them.
    if (b >= 0 && Script_world.automap_bitmap_release) Script_world.automap_bitmap_release(b);
    b = -1;
  }
  for (int& z : Automap_zone_maps) z = -1;
  Num_automap_maps = 0;
}
