/*
 * Keeps a fixed table of levels, makes one row's hooks current for the level in Level_position,
 * and runs them as play proceeds. level_script_setup must come first, since it chooses the hooks
 * that level_start_scripts, level_script_frame, level_script_exit and level_script_restart then
 * call. A confirmed exit rewrites Level_position in level_script_change, which the next set-up
 * looks up. A second table, parsed from script_filenames.tbl, gives each arrival variant its
 * dialogue values and level cap, and the cap limits creature levels on arrival. Engine work goes
 * through the function pointers of Script_world, many of them optional and tested before the call.
 */
#include "levelscripts/level_scripts.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/gameflags.h"
#include "levelscripts/quest_lookup.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_world.h"
#include "levelscripts/shell.h"
#include "quarn/os/timer.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/stringpool.h"
#include "quarn/parse/parse.h"
#include "quarn/vfile/path_types.h"
#include "quarn/os/hook_tables.h"

namespace {
// The networked start's markers by unlock row.
bool Network_markers[32] = {};
// The initializer goes by position, so a field added to or moved within LevelScriptInfo must be
// matched here. The estimate lands in load_steps, after the six hook slots.
constexpr LevelScriptInfo row(const char* name, int32_t steps) {
  return {name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, steps, 0, nullptr, 0, 0, nullptr, 0, nullptr};
}
}  // namespace

// The rows carry only their names and estimates here; the story's scripts
// give them their hooks at start-up (level_script_set_hooks).
LevelScriptInfo Level_scripts[NUM_LEVEL_SCRIPTS] = {
    row("Vozido", 7000),
    row("Catacombs", 4000),
    row("test", 1170),
    row("masad", 4000),
    row("worldmap1", 2300),
    row("thalem1b", 8500),
    row("thalem1c", 4300),
    row("thalem1d", 3300),
    row("thalem1e", 2500),
    row("sewer", 4700),
    row("rand-hills01", 2500),
    row("IkaemosBottomInt", 3400),
    row("IkaemosTopInt", 3200),
    row("IkaemosExt", 2700),
    row("KhosaniLab", 3050),
    row("OdrinExt", 3900),
    row("VozidoCaverns", 7600),
    row("TempleInt", 3250),
    row("rand-forest01", 2700),
    row("rand-forestnite1", 2600),
    row("Shenwu", 5600),
    row("Rand-Desert", 1600),
    row("OdrinExt02", 4700),
    row("KhosaniStrng", 3550),
    row("LPalaceInt", 6700),
    row("tancredhouse", 1500),
    row("LPalaceInt02", 2700),
    row("KhosaniLab2", 3100),
    row("Vozido2", 5800),
    row("eleh", 4800),
    row("thalem2aa", 8800),
    row("thalem2ab", 7700),
    row("thalem3a", 7000),
    row("thalem3d", 3300),
    row("jadetemple", 4100),
    row("thalem1aa", 7600),
    row("thalem1ab", 7200),
    row("TempleInt2", 3700),
    row("IkaemosExt2", 2400),
    row("IkaemosBottomInt2", 2500),
    row("Rand-HillsNite01", 2300),
    row("Rand-Iceland01", 2000),
    row("Rand-Grassland01", 1700),
    row("Rand-Kasdria01", 1400),
    row("Rand-KasdriaNite01", 1300),
    row("Rand-DesertNite01", 1500),
    row("Rand-GrasslandNite01", 1700),
    row("Rand-IcelandNite01", 1900),
    row("endgame", 10000),
    row("thalem2d", 3400),
    row("sewerboss", 1700),
};

LevelPosition Level_position = {"", "", "", 0, {-1, -1, -1, -1}, -1};
int Level_script_current = -1;
LevelHook Level_hook_init = nullptr, Level_hook_frame = nullptr, Level_hook_exit = nullptr;
HOOK_SINGLE(Level_hook_init);
HOOK_SINGLE(Level_hook_frame);
HOOK_SINGLE(Level_hook_exit);
LevelUseHook Level_hook_use = nullptr, Level_hook_second_check = nullptr;
HOOK_SINGLE(Level_hook_use);
HOOK_SINGLE(Level_hook_second_check);
LevelEventHook Level_hook_event = nullptr;
HOOK_SINGLE(Level_hook_event);
bool Do_frame_callback = true;
bool Level_script_restarting = false;

namespace {

// One arrival variant of a level. A level's entries fill its slots from 0 without gaps, so the
// first null name marks the end of its list.
struct ScriptEntry {
  const char* name;  // in Script_names, null when unused
  int32_t dialogue1;
  int32_t dialogue2;
  int32_t level_cap;
};
ScriptEntry Script_entries[NUM_LEVEL_SCRIPTS][MAX_LEVEL_SCRIPT_ENTRIES];
// Holds the characters every ScriptEntry name points at, so resetting it makes all those names
// stale at once.
StringPool Script_names;
uint32_t Script_filenames_crc = 0;
constexpr int SCRIPT_NAME_POOL_SIZE = 16384;


// Lookups answer -1 for an unknown level, so an index is tested here before it reaches a table.
bool level_valid(int level) { return level >= 0 && level < NUM_LEVEL_SCRIPTS; }

// The entries drop their names before the pool that holds them is reset, so none is left pointing
// at reused text. The pool is allocated on the first call only and reused by later loads.
void clear_script_entries() {
  for (auto& level : Script_entries)
    for (auto& e : level) e = {nullptr, 0, 0, LEVEL_CAP_DEFAULT};
  if (Script_names.capacity() == 0) Script_names.alloc(SCRIPT_NAME_POOL_SIZE);
  Script_names.reset();
}

// Clears the old table first, so a second load replaces the entries rather than adding to them.
// The checksum is taken before parsing and therefore stays set even when an unknown level stops
// the reading early.
void read_script_filenames(ParseContext& pc) {
  clear_script_entries();
  Script_filenames_crc = pc.crc();
  char name[PARSE_MAX_NAME_LEN + 1];
  while (!pc.optional_string("#End")) {
    pc.require_string("$Level:");
    pc.read_string(name, sizeof name);
    int level = level_script_info_lookup(name);
    if (level < 0) {
      // An unknown level ends the reading; the levels before keep theirs.
      console_printf("script_filenames.tbl: unknown level %s, reading stopped\n", name);
      return;
    }
    int n = 0;
    while (pc.optional_string("+Script:")) {
      // Tested before the slot is taken: n runs 0..6, and an eighth script would index past the
      // level's row.
      if (n == MAX_LEVEL_SCRIPT_ENTRIES) pc.error("at most 7 \"+Script:\" entries per level");
      ScriptEntry& e = Script_entries[level][n++];
      pc.read_string(name, sizeof name);
      e.name = Script_names.add(name);
      if (pc.optional_string("+Dialogue:")) {
        e.dialogue1 = pc.read_int();
        e.dialogue2 = pc.read_int();
      }
      // The optional parts are tried in a fixed order, so "+Dialogue:" has to stand before
      // "+Levelcap:" in the table text.
      e.level_cap = pc.optional_string("+Levelcap:") ? pc.read_int() : LEVEL_CAP_DEFAULT;
    }
  }
}

// Raises the level's creatures to the party on arrival.
void raise_creature_levels() {
  const ScriptWorld& w = Script_world;
  if (!w.creature_count || !w.creature_level || !w.creature_set_level) return;
  int cap = level_script_current_level_cap();
  int n = w.creature_count();
  if (!game_is_networked()) {
    int hero = w.selected_hero_level ? w.selected_hero_level() : -1;
    // One random factor is drawn for the whole level, not one per creature. With a hero of level
    // 20 and a factor of 1.1 the product is 22, and every creature at level 20 or below becomes
    // 22, if the cap allows it.
    float product = frand_range(0.8f, 1.2f) * static_cast<float>(hero);
    for (int i = 0; i < n; i++) {
      // Without a hero level to scale by, creatures go back to their base level, or keep their
      // present one when no base level hook is installed.
      if (hero < 0) {
        w.creature_set_level(i, w.creature_base_level ? w.creature_base_level(i) : w.creature_level(i));
        continue;
      }
      // Creatures already above the hero keep their level, so strong opponents stay strong.
      if (w.creature_level(i) > hero) continue;
      int v = static_cast<int>(product + 0.5f);
      if (v < 1) v = 1;
      // The cap is applied after the floor of 1, so it has the last word.
      if (v > cap) v = cap;
      w.creature_set_level(i, v);
    }
    return;
  }
  int difficulty = w.mp_difficulty ? w.mp_difficulty() : 0;
  int low = 1, high = cap;
  // Difficulty moves the whole range up. With the default cap of 100 the ranges are 1..100,
  // 25..125 and 50..150; a party of level 10 with multiplier 1.5 gives 15, which difficulty 1
  // lifts to 25.
  if (difficulty == 1) low = 25, high = cap + 25;
  else if (difficulty == 2) low = 50, high = cap + 50;
  float party = w.mp_party_level ? static_cast<float>(w.mp_party_level()) : 1.0f;
  float mult = w.mp_level_multiplier ? w.mp_level_multiplier() : 1.0f;
  int v = static_cast<int>(party * mult + 0.5f);
  if (v < low) v = low;
  if (v > high) v = high;
  // Unlike the single-player branch, this sets all creatures alike, including those above the
  // party.
  for (int i = 0; i < n; i++) w.creature_set_level(i, v);
}

// Cuts at LEVEL_NAME_LEN - 1 characters and always terminates. Callers that take outside names
// check the length first, because a cut name could match another level or none.
void copy_name(char* out, const char* in) {
  std::snprintf(out, LEVEL_NAME_LEN, "%s", in ? in : "");
}

}  // namespace

void level_script_empty_hook() {}
bool level_script_false_hook(const char*) { return false; }
void level_script_empty_event(const ScriptEvent*) {}

void level_script_set_hooks(int index, LevelHook init, LevelHook frame, LevelHook exit, LevelUseHook use,
                            LevelUseHook second_check, LevelEventHook event) {
  if (!level_valid(index)) return;
  LevelScriptInfo& r = Level_scripts[index];
  r.init = init;
  r.frame = frame;
  r.exit = exit;
  r.use = use;
  r.second_check = second_check;
  r.event = event;
}

int level_script_info_lookup(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < NUM_LEVEL_SCRIPTS; i++)
    if (strcasecmp(Level_scripts[i].name, name) == 0) return i;
  return -1;
}

int level_script_load_steps(const char* name) {
  char copy[LEVEL_NAME_LEN * 4];
  std::snprintf(copy, sizeof copy, "%s", name ? name : "");
  int i = level_script_info_lookup(copy);
  return i < 0 ? LEVEL_LOAD_STEPS_UNKNOWN : Level_scripts[i].load_steps;
}

// Both lengths are checked before either copy, so a refused call leaves the old level and script
// as a matching pair. A null script is stored as empty.
bool level_position_set_level(const char* level, const char* script) {
  if (!level || std::strlen(level) >= LEVEL_NAME_LEN) return false;
  if (script && std::strlen(script) >= LEVEL_NAME_LEN) return false;
  copy_name(Level_position.level, level);
  copy_name(Level_position.script, script);
  return true;
}

void level_script_setup() {
  // Cleared before the lookup, so a networked game or a level without a usable row runs with no
  // hooks instead of the last level's.
  Level_hook_init = Level_hook_frame = Level_hook_exit = nullptr;
  Level_hook_use = Level_hook_second_check = nullptr;
  Level_hook_event = nullptr;
  script_knife_marker_clear();
  for (bool& m : Network_markers) m = false;
  script_continuations_reset();
  Level_script_current = level_script_info_lookup(Level_position.level);
  const LevelScriptInfo* r = Level_script_current >= 0 ? &Level_scripts[Level_script_current] : nullptr;
  // The init hook decides whether a row counts as scripted: without one, the row's other hooks are
  // not installed either and the level is reported as not found. Level_script_current still names
  // the row, also in a networked game.
  if (r && r->init && !game_is_networked()) {
    Level_hook_init = r->init;
    Level_hook_frame = r->frame;
    Level_hook_exit = r->exit;
    Level_hook_use = r->use;
    Level_hook_second_check = r->second_check;
    Level_hook_event = r->event;
  } else if (!game_is_networked()) {
    console_printf("Unable to locate level script info for %s\n", Level_position.level);
  }
  if (Script_world.read_level_script_data) Script_world.read_level_script_data();
}

namespace {
bool Start_arriving = false;
int Level_music_track = -1;
int32_t Level_music_timer = 0;  // a game-clock timestamp; 0 when not running
}  // namespace

// A restart keeps the chosen track, because level_script_restart holds its flag up while the hooks
// run; the delay starts again either way.
void level_music_reset() {
  if (!Level_script_restarting) Level_music_track = -1;
  Level_music_timer = timestamp_set(timer_game_clock, LEVEL_MUSIC_DELAY_MS);
}

void level_music_store(int track) {
  Level_music_track = track;
  // A timer of 0 has already run out and been consumed, so it is armed again with no delay to get
  // the new track noticed. While the timer still runs, only the track changes and the wait goes
  // on.
  if (!Level_music_timer) Level_music_timer = timestamp_set(timer_game_clock, 0);
}

bool level_music_due(int* track) {
  if (!Level_music_timer || !timestamp_elapsed(Level_music_timer, timer_game_clock)) return false;
  // Clearing the timer makes each arming answer true once. The track itself stays stored, and the
  // caller's variable is written only on a true answer.
  Level_music_timer = 0;
  *track = Level_music_track;
  return true;
}

void level_script_set_network_marker(int row) {
  if (row >= 0 && row < 32) Network_markers[row] = true;
}
bool level_script_network_marker(int row) { return row >= 0 && row < 32 && Network_markers[row]; }

bool level_start_arriving() { return Start_arriving; }

void level_start_scripts(bool arriving) {
  // True only around the init hook, which takes no argument and so asks level_start_arriving
  // instead.
  Start_arriving = arriving;
  if (Level_hook_init) Level_hook_init();
  Start_arriving = false;
  if (Script_world.restore_click_records) Script_world.restore_click_records();
  // Runs after the init hook, so levels the hook gave to creatures are what the scaling reads. A
  // start that is not an arrival skips it and leaves their levels alone.
  if (arriving) raise_creature_levels();
  if (game_is_networked()) {
    int row = level_unlock_row_find(level_script_info_lookup(Level_position.level));
    if (row == 15 && Script_world.hide_effects_of_file) {
      Script_world.hide_effects_of_file("wc-trap2.vfx");
      Script_world.hide_effects_of_file("wc-ptrap.vfx");
    }
    if ((row == 20 || row == 18 || row == 24) && Script_world.set_level_script_marker)
      Script_world.set_level_script_marker(row);
  }
}

// Work is ordered by what a cutscene may interrupt. Ambient sounds and script characters continue
// in one, while the music timer, exit triggers and frame hook wait. A named cutscene script holds
// back only the last two.
void level_script_frame() {
  const ScriptWorld& w = Script_world;
  bool cutscene = game_flags_test(GF_CUTSCENE);
  if (w.update_ambient_sounds) w.update_ambient_sounds();
  if (!cutscene && w.music_timer_step) w.music_timer_step();
  if (w.step_script_characters) w.step_script_characters();
  if (cutscene) return;
  const char* cscript = w.cutscene_script_name ? w.cutscene_script_name() : nullptr;
  if (cscript && *cscript) return;
  if (w.test_exit_triggers) w.test_exit_triggers();
  if (Level_hook_frame && Do_frame_callback) Level_hook_frame();
}

void level_script_exit() {
  if (Script_world.kill_level_effects) Script_world.kill_level_effects(Level_script_restarting);
  if (Script_world.stop_avoidance_splines) Script_world.stop_avoidance_splines();
  if (Level_hook_exit) Level_hook_exit();
}

void level_script_change() {
  const char* level = nullptr;
  const char* script = nullptr;
  int index = -1;
  if (!Script_world.confirmed_exit || !Script_world.confirmed_exit(&level, &script, &index)) return;
  // Refused before Level_position is touched, so the party stays in the present level with its
  // position intact.
  if (!level || std::strlen(level) >= LEVEL_NAME_LEN || (script && std::strlen(script) >= LEVEL_NAME_LEN)) {
    console_printf("Exit trigger names a level that cannot be entered: %s\n", level ? level : "(none)");
    return;
  }
  // The old name must be saved before the next line overwrites it.
  copy_name(Level_position.previous, Level_position.level);
  copy_name(Level_position.level, level);
  copy_name(Level_position.script, script);
  Level_position.entry_index = index;
  if (game_is_networked() && Script_world.mp_level_change) {
    int row = level_unlock_row_find(level_script_info_lookup(level));
    // A true answer means the networked side has taken the change over, so no state request is
    // made. Level_position already holds the new level by then.
    if (Script_world.mp_level_change(row, index)) return;
  }
  shell_state_request(GS_GAMEPLAY);
}

bool level_script_use_hook(const char* name) {
  return Level_hook_use ? Level_hook_use(name) : false;
}

void level_script_restart() {
  // Raised over both hooks, so code they call can tell a restart from a real leave and start.
  // Characters and objects are put back only after the init hook has run.
  Level_script_restarting = true;
  if (Level_hook_exit) Level_hook_exit();
  if (Level_hook_init) Level_hook_init();
  Level_script_restarting = false;
  Level_position.restart_word = 0;
  if (Script_world.restart_level_objects) Script_world.restart_level_objects();
  if (Script_world.stop_avoidance_splines) Script_world.stop_avoidance_splines();
}

void script_filenames_load() {
  // Cleared before the open, so a missing file leaves no entries and a checksum of 0 rather than
  // those of an earlier load.
  clear_script_entries();
  Script_filenames_crc = 0;
  ParseContext pc;
  if (pc.open("script_filenames.tbl", Tables_path_type) != 0) return;
  read_script_filenames(pc);
}

void script_filenames_load_text(const char* filename, const char* text, int length) {
  ParseContext pc;
  pc.open_memory(filename, text, static_cast<size_t>(length));
  read_script_filenames(pc);
}

uint32_t script_filenames_checksum() { return Script_filenames_crc; }

int level_script_name_index(int level, const char* script) {
  if (!level_valid(level) || !script) return -1;
  for (int i = 0; i < MAX_LEVEL_SCRIPT_ENTRIES; i++) {
    const char* n = Script_entries[level][i].name;
    // Slots fill from the front, so the first unused one ends the search.
    if (!n) return -1;
    if (strcasecmp(n, script) == 0) return i;
  }
  return -1;
}

const char* level_script_entry_name(int level, int entry) {
  if (!level_valid(level) || entry < 0 || entry >= MAX_LEVEL_SCRIPT_ENTRIES) return nullptr;
  return Script_entries[level][entry].name;
}

int level_script_level_cap(int level, int entry) {
  if (!level_valid(level) || entry < 0 || entry >= MAX_LEVEL_SCRIPT_ENTRIES) return LEVEL_CAP_DEFAULT;
  if (!Script_entries[level][entry].name) return LEVEL_CAP_DEFAULT;
  return Script_entries[level][entry].level_cap;
}

int level_script_current_level_cap() {
  const int level = level_script_info_lookup(Level_position.level);
  // Either lookup may give -1; level_script_level_cap turns that into LEVEL_CAP_DEFAULT, so an
  // unlisted level or variant needs no test here.
  return level_script_level_cap(level, level_script_name_index(level, Level_position.script));
}

// A bad index gives 0 and 0, the same as an entry without "+Dialogue:". Either output pointer may
// be null.
void level_script_dialogue_values(int level, int entry, int* v1, int* v2) {
  int a = 0, b = 0;
  if (level_valid(level) && entry >= 0 && entry < MAX_LEVEL_SCRIPT_ENTRIES) {
    a = Script_entries[level][entry].dialogue1;
    b = Script_entries[level][entry].dialogue2;
  }
  if (v1) *v1 = a;
  if (v2) *v2 = b;
}

// Switching it off stops only the hook; level_script_frame still does its other steps, exit
// triggers included.
static ConsoleCommand cc_do_frame_callback("Do_frame_callback", "Runs the level's frame hook", [] {
  console_bool_var("Do_frame_callback", "Do_frame_callback", Do_frame_callback);
});
