/*
 * Keeps the named flags, integers and floats of the levels, the quests, the automap bits and the
 * story stage. Loading demo_events.tbl turns names into checksum lists per level, and a name's
 * place in its list is also the place of its value in that level's area of the save image. Reads
 * and writes therefore need both the declarations and a laid-out image, and the two must agree.
 * Other systems reach flags and integers through the backend table registered after loading. The
 * stage code stands on top of this: it sets a stage by setting story flags and tells the stage by
 * reading them back.
 */
#include "levelscripts/level_flags.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "Engine/gameflags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_world.h"
#include "quarn/os/console.h"
#include "quarn/os/stringpool.h"
#include "quarn/parse/parse.h"
#include "quarn/vfile/path_types.h"
#include "quarn/os/hook_tables.h"

// While not zero, saving is refused with the in-combat answer, whatever the other checks would
// say.
uint8_t Savegame_no_save_latch = 0;

namespace {

// One pool for all levels and all three kinds. The lists in Level_scripts point into it, so
// clearing the pool must also clear those pointers and counts, as clear_declarations does.
uint32_t Declared[MAX_DECLARED_NAMES];
int Declared_used = 0;
int Automap_layers[NUM_LEVEL_SCRIPTS];

QuestRecord Quests[MAX_QUESTS];
int Num_quests = 0;
StringPool Quest_text;

// Names already reported as undeclared, so a script that asks every frame
// reports once.
std::set<std::pair<int, uint32_t>>& reported() {
  static std::set<std::pair<int, uint32_t>> names;
  return names;
}

bool level_valid(int level) { return level >= 0 && level < NUM_LEVEL_SCRIPTS; }

void report_unknown(const char* kind, int level, const char* name) {
  uint32_t sum = name_checksum(name);
  // The key is the level and the name's checksum, without the kind: a name reported as a flag is
  // not reported again as an integer in the same level.
  if (!reported().insert({level, sum}).second) return;
  const char* lname = level_valid(level) ? Level_scripts[level].name : "(no level)";
  console_printf("Unknown %s \"%s\" in level %s: it is not declared in demo_events.tbl\n", kind, name ? name : "",
                 lname);
  std::fprintf(stderr, "Unknown %s \"%s\" in level %s: it is not declared in demo_events.tbl\n", kind,
               name ? name : "", lname);
}

// Answers the first match, or -1. The index is what places a value in the save image, so the order
// of a list must not change while an image laid out from it is in use.
int find_in(const uint32_t* sums, int count, uint32_t sum) {
  for (int i = 0; i < count; i++)
    if (sums[i] == sum) return i;
  return -1;
}

// The level's data area, null before layout or without declarations.
uint8_t* level_area(int level) {
  if (!level_valid(level) || !Save_image.buffer) return nullptr;
  const SaveLevelRecord& r = Save_image.levels[level];
  if (r.size <= 0) return nullptr;
  return Save_image.buffer + r.offset;
}

// Bits are counted from the lowest of each byte: bit 10 is in byte 1 under the mask 4.
bool bit_get(const uint8_t* area, int bit) { return (area[bit >> 3] >> (bit & 7)) & 1; }
void bit_put(uint8_t* area, int bit, bool on) {
  if (on) area[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
  else area[bit >> 3] &= static_cast<uint8_t>(~(1u << (bit & 7)));
}

// Byte offset of the level's values: behind the flag and automap bits.
int values_offset(int level) {
  const SaveLevelRecord& r = Save_image.levels[level];
  // Rounds the bits up to whole bytes: 5 flags and 16 automap bits are 21 bits, so the values
  // start at byte 3. The start need not be a multiple of 4, which is why values go through
  // save_get_u32 and save_put_u32 and not through a pointer to int.
  return (r.flag_count + r.automap_bits + 7) / 8;
}

int flag_index(int level, uint32_t sum) {
  const LevelScriptInfo& l = Level_scripts[level];
  return find_in(l.flag_checksums, l.flag_count, sum);
}

// Flags and integers are searched apart, so a flag and an integer may share a name. Only the
// counted part of a list is looked at, so slots reserved but not yet filled do not match.
bool any_level_declares(uint32_t sum, bool ints) {
  for (const LevelScriptInfo& l : Level_scripts) {
    if (ints ? find_in(l.int_checksums, l.int_count, sum) >= 0 : find_in(l.flag_checksums, l.flag_count, sum) >= 0)
      return true;
  }
  return false;
}
bool any_level_declares_float(uint32_t sum) {
  for (const LevelScriptInfo& l : Level_scripts)
    if (find_in(l.float_checksums, l.float_count, sum) >= 0) return true;
  return false;
}

void clear_declarations() {
  for (LevelScriptInfo& l : Level_scripts) {
    l.flag_count = l.int_count = l.float_count = 0;
    l.flag_checksums = l.int_checksums = l.float_checksums = nullptr;
  }
  Declared_used = 0;
  Num_quests = 0;
  std::memset(Quests, 0, sizeof Quests);
  // The text pool is allocated on the first call only; later loads reset it and use it again. The
  // quests point into it, so they are wiped before the reset.
  if (Quest_text.capacity() == 0) Quest_text.alloc(QUEST_TEXT_POOL_SIZE);
  Quest_text.reset();
  reported().clear();
}

uint32_t* reserve(ParseContext& pc, int n) {
  // Compares with the room left before moving the mark, so a table with too many names stops at
  // the error and no list reaches past the pool.
  if (n > MAX_DECLARED_NAMES - Declared_used) pc.error("at most MAX_DECLARED_NAMES (8192) declared names");
  uint32_t* p = Declared + Declared_used;
  Declared_used += n;
  return p;
}

// Counts the level's entries of each kind up to the next level or the end.
void count_entries(ParseContext& pc, int* flags, int* ints, int* floats) {
  ParsePos start;
  pc.save_pos(start);
  *flags = *ints = *floats = 0;
  char name[PARSE_MAX_NAME_LEN + 1];
  for (;;) {
    if (pc.optional_string("+Flag:")) ++*flags;
    else if (pc.optional_string("+Int:")) ++*ints;
    else if (pc.optional_string("+Float:")) ++*floats;
    else break;
    pc.read_string(name, sizeof name);
  }
  pc.restore_pos(start);
}

void read_quests(ParseContext& pc) {
  char text[2048];
  while (!pc.optional_string("#End")) {
    pc.require_string("$Quest:");
    if (Num_quests == MAX_QUESTS) pc.error("at most MAX_QUESTS (200) quests");
    // Kept only once read whole: a quest cut short by a parse error is
    // never one of the quests, with a name or stage text missing.
    QuestRecord q{};
    // -1 means that nothing invalidates the quest; 0 would already name its first entry.
    q.invalidating_entry = -1;
    pc.read_string(text, sizeof text);
    q.name = Quest_text.add(text);
    q.side_quest = pc.optional_string("+Main quest") ? 0 : 1;
    for (;;) {
      if (pc.optional_string("+Invalidate:")) {
        if (q.stage_count == MAX_QUEST_STAGES) pc.error("at most 12 stage entries per quest");
        pc.read_string(text, sizeof text);
        // The invalidating flag is stored as one more entry, without text, and ends the quest's
        // list. After two stages it becomes entry 2 and the entry count is 3, so code walking the
        // entries must expect a null text there.
        q.invalidating_entry = static_cast<int8_t>(q.stage_count);
        q.stages[q.stage_count++] = {nullptr, name_checksum(text)};
        break;
      }
      if (!pc.optional_string("+Stage:")) break;
      if (q.stage_count == MAX_QUEST_STAGES) pc.error("at most 12 stage entries per quest");
      pc.read_string(text, sizeof text);
      QuestStage& s = q.stages[q.stage_count++];
      s.text = Quest_text.add(text);
      // 0 stands for a stage that names no flag.
      s.flag = 0;
      if (pc.optional_string("+Flag:")) {
        pc.read_string(text, sizeof text);
        s.flag = name_checksum(text);
      }
    }
    Quests[Num_quests++] = q;
  }
}

// The table has two parts, each closed by its own "#End": first the levels with their names, then
// the quests. Declarations of an earlier load are dropped before the first line is read.
void read_demo_events(ParseContext& pc) {
  clear_declarations();
  char name[PARSE_MAX_NAME_LEN + 1];
  while (!pc.optional_string("#End")) {
    pc.require_string("$Level:");
    pc.read_string(name, sizeof name);
    int level = level_script_info_lookup(name);
    if (level < 0) {
      // The rest of the file, its quests too, stays undeclared: say so.
      console_printf("demo_events.tbl: unknown level \"%s\" (line %d): the rest of the file is not read\n", name,
                     pc.line());
      return;
    }
    int nf, ni, nfl;
    count_entries(pc, &nf, &ni, &nfl);
    LevelScriptInfo& l = Level_scripts[level];
    // Sized by the counted entries, repeats included, so a list may end up shorter than its
    // reservation and leave slots unused.
    uint32_t* flags = reserve(pc, nf);
    uint32_t* ints = reserve(pc, ni);
    uint32_t* floats = reserve(pc, nfl);
    // A second "$Level:" of the same level starts its lists again.
    l.flag_checksums = flags, l.int_checksums = ints, l.float_checksums = floats;
    l.flag_count = l.int_count = l.float_count = 0;
    for (;;) {
      int kind;
      if (pc.optional_string("+Flag:")) kind = 0;
      else if (pc.optional_string("+Int:")) kind = 1;
      else if (pc.optional_string("+Float:")) kind = 2;
      else break;
      pc.read_string(name, sizeof name);
      uint32_t sum = name_checksum(name);
      if (kind == 0) {
        // The first declaration of a name wins over all levels, and later ones are dropped. The
        // count grows with each name kept, so a repeat within the same level is caught too.
        if (!any_level_declares(sum, false)) flags[l.flag_count++] = sum;
      } else if (kind == 1) {
        if (!any_level_declares(sum, true)) ints[l.int_count++] = sum;
      } else {
        // Floats are unique among floats: a float never hides behind an int.
        if (!any_level_declares_float(sum)) floats[l.float_count++] = sum;
      }
    }
  }
  read_quests(pc);
}

// Answers the highest number among the "$AutomapPC:" entries, or 0 without the section: entries of
// 2, 5 and 3 give 5. The "$AutomapPSX:" entries are read through only so that the list can go on
// past them.
int read_automap_layers(ParseContext& pc) {
  if (!pc.find_string("#Automap")) return 0;
  pc.require_string("#Automap");
  int layers = 0;
  char text[PARSE_MAX_NAME_LEN + 1];
  for (;;) {
    bool pc_entry = pc.optional_string("$AutomapPC:");
    if (!pc_entry && !pc.optional_string("$AutomapPSX:")) break;
    pc.read_string(text, sizeof text);
    int n = pc.read_int();
    pc.read_string(text, sizeof text);
    if (pc_entry && n > layers) layers = n;
  }
  return layers;
}

// Forwarders from the world systems' view of named values into the image.
int backend_int_get(int level, const char* name);
void backend_int_set(int level, const char* name, int value);
bool backend_flag_get(int level, const char* name);
void backend_flag_set(int level, const char* name, bool value);
// Handed to the named-value code once the declarations are read, so that its reads and writes land
// in the save image.
const SavedNamesBackend Backend = {backend_int_get, backend_int_set, backend_flag_get, backend_flag_set};
HOOK_TABLE(SavedNamesBackend, Backend);

// Answers the integer's place in the level's list, or -1 for a bad level, a null name or a name
// not declared there. Only the last of these is reported.
int int_slot(int level, const char* name, const char* kind) {
  if (!level_valid(level) || !name) return -1;
  const LevelScriptInfo& l = Level_scripts[level];
  int i = find_in(l.int_checksums, l.int_count, name_checksum(name));
  if (i < 0) report_unknown(kind, level, name);
  return i;
}

int backend_int_get(int level, const char* name) {
  int i = int_slot(level, name, "integer");
  uint8_t* area = level_area(level);
  if (i < 0 || !area) return 0;
  // Each integer takes 4 bytes: with the values starting at byte 3, integer 2 is read at byte 11.
  return static_cast<int32_t>(save_get_u32(area + values_offset(level) + 4 * i));
}

void backend_int_set(int level, const char* name, int value) {
  int i = int_slot(level, name, "integer");
  uint8_t* area = level_area(level);
  if (i < 0 || !area) return;
  save_put_u32(area + values_offset(level) + 4 * i, static_cast<uint32_t>(value));
}

bool backend_flag_get(int level, const char* name) {
  if (!level_valid(level) || !name) return false;
  uint32_t sum = name_checksum(name);
  // Looked up here first so that an undeclared name is reported; the checksum read that follows
  // answers false without a word.
  if (flag_index(level, sum) < 0) {
    report_unknown("flag", level, name);
    return false;
  }
  return level_flag_get_checksum(level, sum);
}

void backend_flag_set(int level, const char* name, bool value) {
  if (!level_valid(level) || !name) return;
  uint32_t sum = name_checksum(name);
  int i = flag_index(level, sum);
  uint8_t* area = level_area(level);
  if (i < 0) {
    report_unknown("flag", level, name);
    return;
  }
  if (!area) return;
  // The bit is written before the quests and the refreshes run, so whatever they read already sees
  // the new value. Clearing a flag skips the quests but still refreshes items and characters, and
  // so does setting a flag to the value it had.
  bit_put(area, i, value);
  if (value) quests_evaluate(sum);
  if (Script_world.refresh_level_items) Script_world.refresh_level_items();
  if (Script_world.refresh_script_characters) Script_world.refresh_script_characters();
}

int float_slot(int level, const char* name) {
  if (!level_valid(level) || !name) return -1;
  const LevelScriptInfo& l = Level_scripts[level];
  int i = find_in(l.float_checksums, l.float_count, name_checksum(name));
  if (i < 0) report_unknown("float", level, name);
  return i;
}

}  // namespace

// The backend is registered only after the whole text is read. The length must not be negative, as
// it is turned into an unsigned size.
void demo_events_load_text(const char* filename, const char* text, int length) {
  ParseContext pc;
  pc.open_memory(filename, text, static_cast<size_t>(length));
  read_demo_events(pc);
  saved_names_set_backend(&Backend);
}

int automap_layer_count_from_text(const char* filename, const char* text, int length) {
  ParseContext pc;
  pc.open_memory(filename, text, static_cast<size_t>(length));
  return read_automap_layers(pc);
}

void level_flags_init() {
  // Cleared before the file is tried, so a missing table leaves no names from an earlier load.
  clear_declarations();
  {
    ParseContext pc;
    if (pc.open("demo_events.tbl", Tables_path_type) == 0) read_demo_events(pc);
    else console_printf("No demo_events.tbl: no named flags, integers or quests\n");
  }
  for (int i = 0; i < NUM_LEVEL_SCRIPTS; i++) {
    Automap_layers[i] = 0;
    char name[64];
    std::snprintf(name, sizeof name, "demo_%s.tbl", Level_scripts[i].name);
    ParseContext pc;
    // A level without a table of its own keeps 0 layers.
    if (pc.open(name, Level_tables_path_type) == 0) Automap_layers[i] = read_automap_layers(pc);
  }
  saved_names_set_backend(&Backend);
}

float level_float_get(int level, const char* name) {
  int i = float_slot(level, name);
  uint8_t* area = level_area(level);
  if (i < 0 || !area) return 0.0f;
  const SaveLevelRecord& r = Save_image.levels[level];
  // Floats follow the level's integers: with the values at byte 3 and 4 integers, float 1 is at 3
  // + 4 * 5 = 23. The integer count comes from the image's record, since that is what the area was
  // laid out by.
  uint32_t bits = save_get_u32(area + values_offset(level) + 4 * (r.int_count + i));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void level_float_set(int level, const char* name, float value) {
  int i = float_slot(level, name);
  uint8_t* area = level_area(level);
  if (i < 0 || !area) return;
  const SaveLevelRecord& r = Save_image.levels[level];
  uint32_t bits;
  // The float's bits are copied as they are, so the value comes back exactly, with no conversion
  // to an integer on the way.
  std::memcpy(&bits, &value, 4);
  save_put_u32(area + values_offset(level) + 4 * (r.int_count + i), bits);
}

bool level_automap_bit_get(int level, int bit) {
  uint8_t* area = level_area(level);
  // The upper bound matters: the integers and floats lie behind the automap bits, and a bit past
  // the end could fall among them.
  if (!area || bit < 0 || bit >= Save_image.levels[level].automap_bits) return false;
  return bit_get(area, Save_image.levels[level].flag_count + bit);
}

void level_automap_bit_set(int level, int bit, bool on) {
  uint8_t* area = level_area(level);
  if (!area || bit < 0 || bit >= Save_image.levels[level].automap_bits) return;
  // Automap bits share the bit run with the flags and start right behind the last one: with 5
  // flags, automap bit 0 is bit 5 of the area.
  bit_put(area, Save_image.levels[level].flag_count + bit, on);
}

// Takes a checksum in place of a name and reports nothing, so a flag the level does not declare
// reads the same as one that is not set.
bool level_flag_get_checksum(int level, uint32_t checksum) {
  if (!level_valid(level)) return false;
  int i = flag_index(level, checksum);
  uint8_t* area = level_area(level);
  if (i < 0 || !area) return false;
  return bit_get(area, i);
}

// Loading keeps a flag name in one level only, so the first level that declares it is the one to
// ask.
bool flag_get_any_level(uint32_t checksum) {
  for (int level = 0; level < NUM_LEVEL_SCRIPTS; level++)
    if (flag_index(level, checksum) >= 0) return level_flag_get_checksum(level, checksum);
  return false;
}

int level_visit_count(int level) {
  if (!level_valid(level) || !Save_image.buffer) return 0;
  // The visit counts lie at the start of the level data section, 4 bytes to a level in level
  // order.
  return static_cast<int32_t>(save_get_u32(save_section(SEC_LEVEL_DATA) + 4 * level));
}

void level_visit_count_set(int level, int n) {
  if (!level_valid(level) || !Save_image.buffer) return;
  save_put_u32(save_section(SEC_LEVEL_DATA) + 4 * level, static_cast<uint32_t>(n));
}

void level_visit_count_increment(int level) { level_visit_count_set(level, level_visit_count(level) + 1); }

int quest_count() { return Num_quests; }
const QuestRecord* quest_get(int index) { return index >= 0 && index < Num_quests ? &Quests[index] : nullptr; }

bool quest_is_active(int index) {
  // Bounded by the size of the quest table and not by the quests loaded, so an index past the
  // loaded ones reads its stored bit.
  if (index < 0 || index >= MAX_QUESTS || !Save_image.buffer) return false;
  return bit_get(save_section(SEC_QUEST_FLAGS), index);
}

void quest_set_active(int index, bool on) {
  if (index < 0 || index >= MAX_QUESTS || !Save_image.buffer) return;
  bit_put(save_section(SEC_QUEST_FLAGS), index, on);
}

void quests_evaluate(uint32_t checksum) {
  console_printf("Evaluating quests!\n");
  for (int i = 0; i < Num_quests; i++) {
    const QuestRecord& q = Quests[i];
    // Only switches quests off: a quest goes inactive when the flag just set is the one its
    // invalidating entry names. A quest without such an entry is passed over, which also keeps -1
    // from being used as an index.
    if (q.invalidating_entry < 0 || q.stages[q.invalidating_entry].flag != checksum) continue;
    console_printf("INVALIDATING QUEST!\n");
    quest_set_active(i, false);
  }
}

int level_declared_flags(int level) { return level_valid(level) ? Level_scripts[level].flag_count : 0; }
int level_declared_ints(int level) { return level_valid(level) ? Level_scripts[level].int_count : 0; }
int level_declared_floats(int level) { return level_valid(level) ? Level_scripts[level].float_count : 0; }
int level_automap_layers(int level) { return level_valid(level) ? Automap_layers[level] : 0; }

// --- game stages ---------------------------------------------------------------

namespace {

bool flag_in(const char* level, const char* name) {
  return level_flag_get(level_script_info_lookup(level), name);
}
void set_flag_in(const char* level, const char* name) {
  level_flag_set(level_script_info_lookup(level), name, true);
}

// These numbers index Hero_joined and Join_stage and are what the hero_join hook is given, so the
// order has to match in all three.
enum { HERO_RUVIZO = 0, HERO_ZAZURU = 1, HERO_RIVUD = 2, HERO_RIVADARA = 3 };
bool Hero_joined[4];

bool restoring() { return Script_world.level_start_restoring && Script_world.level_start_restoring(); }

void join(int hero) {
  // A hero is joined once until the marks are reset, however many stages are applied. While a
  // level start is being restored nothing is marked, so a later call can still join the hero.
  if (Hero_joined[hero] || restoring()) return;
  Hero_joined[hero] = true;
  if (Script_world.hero_join) Script_world.hero_join(hero);
}

// The stage at which each hero joins (Ruvizo never does by a stage).
const int Join_stage[4] = {0, 5, 1, 3};

// The level the party is raised to at a stage and the ring that comes with it. A null ring means
// none, and its flag's level and name are then null too.
struct StageReward {
  int level;
  const char* ring;
  // The flag of the story's event that brings the ring (level, name).
  const char* ring_level;
  const char* ring_flag;
};
// Index = stage.
const StageReward Rewards[23] = {
    {0, nullptr, nullptr, nullptr},
    {5, nullptr, nullptr, nullptr},
    {7, "Ring of Darkness", "LPalaceInt", "got_ring_of_darkness"},
    {7, nullptr, nullptr, nullptr},
    {9, "Ring of Light", "Catacombs", "got_ring_of_light"},
    {10, nullptr, nullptr, nullptr},
    {11, "Ring of Stone", "IkaemosTopInt", "got_ring_of_stone"},
    {12, "Ring of Fire", "KhosaniLab", "got_ring_of_fire"},
    {12, nullptr, nullptr, nullptr},
    {14, nullptr, nullptr, nullptr},
    {15, nullptr, nullptr, nullptr},
    {17, nullptr, nullptr, nullptr},
    {18, "Ring of Water", "VozidoCaverns", "got_ring_of_water"},
    {19, "Ring of Four Winds", "Vozido2", "got_ring_of_wind"},
    {20, "Ring of Forest", "Shenwu", "got_ring_of_forest"},
    {21, "Ring of Jade", "jadetemple", "got_ring_of_jade"},
    {21, nullptr, nullptr, nullptr},
    {21, nullptr, nullptr, nullptr},
    {22, nullptr, nullptr, nullptr},
    {23, nullptr, nullptr, nullptr},
    {24, nullptr, nullptr, nullptr},
    {24, nullptr, nullptr, nullptr},
    {30, nullptr, nullptr, nullptr},
};

// Sets what one stage adds, not what came before it; the caller goes through the lower stages as
// well.
void apply_stage_flags(int s) {
  switch (s) {
    case 1: set_flag_in("thalem1c", "thalem1c_flag_found_rivud"); join(HERO_RIVUD); break;
    case 2:
      set_flag_in("sewer", "sewer_grate_open");
      set_flag_in("sewer", "sewer_found_tb");
      set_flag_in("LPalaceInt", "got_ring_of_darkness");
      set_flag_in("LPalaceInt", "lpalaceint_tessam_found");
      break;
    case 3: set_flag_in("OdrinExt", "odrin_ext_found_rivadara"); join(HERO_RIVADARA); break;
    case 4: set_flag_in("Catacombs", "got_ring_of_light"); break;
    case 5: join(HERO_ZAZURU); break;
    case 6:
      // Stage 6 means one of the two rings, whichever came first. If the fire ring's flag is set
      // the stage is already reached, and adding the stone one would make it 7.
      if (!flag_in("KhosaniLab", "got_ring_of_fire")) set_flag_in("IkaemosTopInt", "got_ring_of_stone");
      break;
    case 7:
    case 8:
      set_flag_in("KhosaniLab", "got_ring_of_fire");
      set_flag_in("IkaemosTopInt", "got_ring_of_stone");
      if (s == 8) set_flag_in("tancredhouse", "found_galienne");
      break;
    case 9: set_flag_in("tancredhouse", "found_galienne"); break;
    case 10:
      set_flag_in("tancredhouse", "found_galienne");
      set_flag_in("eleh", "found_ruvizo");
      break;
    case 11:
      set_flag_in("eleh", "found_ruvizo");
      set_flag_in("Vozido", "found_rivadara2");
      break;
    case 12: set_flag_in("VozidoCaverns", "got_ring_of_water"); break;
    case 13: set_flag_in("Vozido2", "got_ring_of_wind"); break;
    case 14: set_flag_in("Shenwu", "got_ring_of_forest"); break;
    case 15: set_flag_in("jadetemple", "got_ring_of_jade"); break;
    case 16: set_flag_in("OdrinExt02", "found_tessam"); break;
    case 17:
      set_flag_in("OdrinExt02", "found_tessam");
      set_flag_in("LPalaceInt02", "got_scrolls");
      break;
    case 18: set_flag_in("KhosaniLab2", "trapped_pyrul"); break;
    case 19:
      // The same rule as at stage 6: one of the two trapped is enough for 19, and both would make
      // it 20.
      if (!flag_in("OdrinExt02", "trapped_deviziv")) set_flag_in("IkaemosBottomInt2", "trapped_titus");
      break;
    case 20:
      set_flag_in("IkaemosBottomInt2", "trapped_titus");
      set_flag_in("OdrinExt02", "trapped_deviziv");
      break;
    case 21:
    case 22: set_flag_in("KhosaniStrng", "ready_for_end"); break;
    default: break;
  }
}

}  // namespace

void set_game_stage(int stage) {
  if (game_is_networked() || stage < 1 || stage > 22) return;
  // A ring whose event's flag is already set came with the event, or with
  // the stage that set the flag before (the flags are in every save): every
  // level that sets a stage would give it again.
  bool ring_due[23] = {};
  // Must come before the flags are applied, since applying the stages sets these same ring flags
  // and no ring would then be due.
  for (int s = 1; s <= stage; s++)
    ring_due[s] = Rewards[s].ring && !flag_in(Rewards[s].ring_level, Rewards[s].ring_flag);
  // Goes from the top down so that stages 6 and 19 see what the higher ones have set. For stage 7
  // the fire and stone flags are set first, and stage 6 then finds fire and does nothing.
  for (int s = stage; s >= 1; s--) apply_stage_flags(s);
  // During a restore only the flags are set: no raise and no ring is given, and join holds back
  // the heroes by the same test.
  if (restoring()) return;
  // Raises from the highest level down, then the rings of the stages reached
  // that the party has not had yet.
  for (int s = stage; s >= 1; s--)
    if (Script_world.party_raise_to_level) Script_world.party_raise_to_level(Rewards[s].level);
  for (int s = 1; s <= stage; s++) {
    // A ring the party already holds is not given again, even when its flag was not set. For stage
    // 3 the raises ask for levels 7, 7 and 5, and then the Ring of Darkness is given if due.
    if (!ring_due[s] || (Script_world.party_holds_item && Script_world.party_holds_item(Rewards[s].ring))) continue;
    if (Script_world.party_gain_item) Script_world.party_gain_item(Rewards[s].ring);
  }
}

// Tests from the latest stage down and answers the first that fits, so earlier flags need not be
// set. Stages 21 and 22 set the same flag, and both are told as 21.
int judge_game_stage() {
  if (flag_in("KhosaniStrng", "ready_for_end")) return 21;
  bool titus = flag_in("IkaemosBottomInt2", "trapped_titus");
  bool deviziv = flag_in("OdrinExt02", "trapped_deviziv");
  if (titus && deviziv) return 20;
  if (titus || deviziv) return 19;
  if (flag_in("KhosaniLab2", "trapped_pyrul")) return 18;
  if (flag_in("LPalaceInt02", "got_scrolls")) return 17;
  if (flag_in("OdrinExt02", "found_tessam")) return 16;
  if (flag_in("jadetemple", "got_ring_of_jade")) return 15;
  if (flag_in("Shenwu", "got_ring_of_forest")) return 14;
  if (flag_in("Vozido2", "got_ring_of_wind")) return 13;
  if (flag_in("VozidoCaverns", "got_ring_of_water")) return 12;
  if (flag_in("Vozido", "found_rivadara2")) return 11;
  if (flag_in("eleh", "found_ruvizo")) return 10;
  if (flag_in("TempleInt", "act2_done")) return 9;
  if (flag_in("tancredhouse", "found_galienne")) return 8;
  bool fire = flag_in("KhosaniLab", "got_ring_of_fire");
  bool stone = flag_in("IkaemosTopInt", "got_ring_of_stone");
  // Both rings make 7 and either one makes 6, so the test for both has to come first; the two
  // trapped flags above work the same way for 20 and 19.
  if (fire && stone) return 7;
  if (fire || stone) return 6;
  if (flag_in("LPalaceInt", "found_zazuru")) return 5;
  if (flag_in("Catacombs", "got_ring_of_light")) return 4;
  if (flag_in("OdrinExt", "odrin_ext_found_rivadara")) return 3;
  if (flag_in("LPalaceInt", "got_ring_of_darkness")) return 2;
  if (flag_in("thalem1c", "thalem1c_flag_found_rivud")) return 1;
  return 0;
}

// A stage outside 1 to 22 gives level 1 and does not reach the table.
int game_stage_experience_level(int stage) { return stage >= 1 && stage <= 22 ? Rewards[stage].level : 1; }

void game_stage_reset_joins() {
  for (bool& j : Hero_joined) j = false;
}

void game_stage_joins_from_flags() {
  const int reached = judge_game_stage();
  // Only marks the heroes and does not call the join hook, so those the flags show as joined are
  // not joined a second time. At stage 4 Rivud (1) and Rivadara (3) are marked and Zazuru (5) is
  // not; a join stage of 0 keeps Ruvizo unmarked.
  for (int h = 0; h < 4; h++) Hero_joined[h] = Join_stage[h] > 0 && reached >= Join_stage[h];
}

// The first reason that holds is the answer, so the passing states of combat, summoning and scenes
// come before the rules of the place. A hook that is not set counts as its state not being there.
int savegame_allowed_check() {
  if (Savegame_no_save_latch) return SAVE_IN_COMBAT;
  if (Script_world.summon_emerging && Script_world.summon_emerging()) return SAVE_SUMMONING;
  if (Script_world.party_in_combat && Script_world.party_in_combat()) return SAVE_IN_COMBAT;
  // A scene's state is not in the image, and what its end does (a boss let
  // go, a ring given) would never happen in the game that loads the save.
  if (Script_world.cutscene_playing && Script_world.cutscene_playing()) return SAVE_IN_CUTSCENE;
  // Nor is a scene still waiting to play, whose flag the script has spent.
  if (script_scene_waiting()) return SAVE_IN_CUTSCENE;
  // The running level script says where the party is; without one the level is looked up by the
  // name in Level_position, and an unknown name refuses the save.
  int level = Level_script_current >= 0 ? Level_script_current : level_script_info_lookup(Level_position.level);
  if (level < 0) return SAVE_NOT_HERE;
  const char* name = Level_scripts[level].name;
  auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  // This level works the other way round from the three below: saving is closed until its flag is
  // set, while in those it is open until theirs is.
  if (is("KhosaniLab")) return flag_in("KhosaniLab", "room8") ? SAVE_ALLOWED : SAVE_NOT_HERE;
  if (is("KhosaniLab2") && flag_in("KhosaniLab2", "pyrulstart")) return SAVE_NOT_HERE;
  if (is("jadetemple") && flag_in("jadetemple", "got_laharah_spirit")) return SAVE_NOT_HERE;
  if (is("TempleInt2") && flag_in("TempleInt2", "mach_intro")) return SAVE_NOT_HERE;
  return SAVE_ALLOWED;
}

void savegame_no_save_reset() { Savegame_no_save_latch = 0; }

static ConsoleCommand cc_gamestage("gamestage", "Sets the game stage (1-22) or shows the stage the flags tell", [] {
  if (Console_run) {
    // The argument may be left out; then no stage is set. A number outside 1 to 22 is ignored by
    // set_game_stage.
    console_get_arg(ARG_INT | ARG_NONE);
    if (Console_arg.type & ARG_INT) set_game_stage(Console_arg.int_value);
  }
  if (Console_help) console_printf("Usage: gamestage [stage]\nSets the flags, party and rings of a stage 1-22.\n");
  if (Console_status) console_printf("Game stage is %d\n", judge_game_stage());
});
