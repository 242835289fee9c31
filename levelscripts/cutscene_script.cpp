/*
 * Reads the script table of a cutscene and undoes its effect on the world. A load or text read
 * goes through begin, which first puts back the objects of the last table; the parse then takes
 * level, navpoints and objects while remember saves where an object stood. cscript_restore_objects
 * uses those entries when the cutscene stops. The check functions run the same grammar without
 * saving objects or text, and a table for another level is dropped after its level entry.
 */
#include "levelscripts/cutscene_script.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>

#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_component.h"
#include "Engine/gameflags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/script_world.h"
#include "quarn/os/console.h"
#include "quarn/os/stringpool.h"
#include "quarn/parse/parse.h"
#include "quarn/vfile/vfile.h"

int Cscript_cutscene_index = -1;
float Cutscene_script_time = 0.0f;

namespace {

constexpr char SUFFIX[] = "_cscript.tbl";

// Holds the entity's handle, not a pointer, so one that is gone by the time of the restore is
// found missing and passed over.
struct ScriptedObject {
  int32_t entity;
  vector pos;
  matrix orient;
};
ScriptedObject Objects[MAX_CSCRIPT_OBJECTS];
int Num_objects = 0;
StringPool Strings;
char Current[64] = "";
bool Level_matches = false;

// Where the object stood before its actions start.
void remember(living_entity* e, bool) {
  // The first position counts: an object listed twice would otherwise be put back to where it
  // stood at its second listing.
  for (int i = 0; i < Num_objects; i++)
    if (Objects[i].entity == e->handle) return;
  if (Num_objects >= MAX_CSCRIPT_OBJECTS) {
    console_printf("Cutscene script %s: more than %d objects; %s will not be put back\n", Current,
                   MAX_CSCRIPT_OBJECTS, e->get_name());
    return;
  }
  Objects[Num_objects++] = {e->handle, e->pos, e->orient};
}

// The table's grammar; a check (script_table_check) keeps nothing of it.
void read_cscript_as(ParseContext& pc, bool keep) {
  pc.require_string("$Level: ");
  char level[256];
  pc.read_string(level, sizeof level);
  const bool matches = strcasecmp(level, Level_position.level) == 0;
  if (keep) Level_matches = matches;
  if (!matches) return;
  if (keep) {
    if (Strings.capacity() == 0) Strings.alloc(CSCRIPT_STRING_POOL_SIZE);
    // The strict comparison leaves a byte for the terminator: a name of 5 characters needs 6 free
    // bytes.
    if (static_cast<int>(std::strlen(level)) < Strings.free_bytes()) Strings.add(level);
  }
  pc.require_string("#Navpoints");
  script_read_navpoints(pc, true);
  pc.require_string("#Objects");
  while (pc.optional_string("$Name:")) script_read_object(pc, keep ? remember : nullptr);
  pc.require_string("#end");
  if (keep) console_printf("Cutscene script string pool usage: %d bytes\n", Strings.used());
}
void read_cscript(ParseContext& pc) { read_cscript_as(pc, true); }
void check_cscript(ParseContext& pc) { read_cscript_as(pc, false); }

bool begin(const char* name) {
  // cutscene_play sets the index before its load; with a negative index the read is refused before
  // anything is touched.
  if (!name || Cscript_cutscene_index < 0) return false;
  cscript_restore_objects();
  Cutscene_script_time = 0.0f;
  return true;
}

}  // namespace

bool cscript_file_name(const char* name, char* out, size_t size) {
  const size_t n = std::strlen(name), s = sizeof SUFFIX - 1;
  const bool has = n >= s && !strcasecmp(name + n - s, SUFFIX);
  const int written = std::snprintf(out, size, has ? "%s" : "%s_cscript.tbl", name);
  // snprintf returns the length it wanted to write, so a name cut short gives false: in 96 bytes
  // at most 95 characters fit.
  return written >= 0 && static_cast<size_t>(written) < size;
}

bool cscript_table_load(const char* name) {
  if (!begin(name)) return false;
  char file[96];
  if (!cscript_file_name(name, file, sizeof file)) return false;
  ParseContext pc;
  if (pc.open(file, VFILE_ANY_TYPE) != 0) return false;
  // Set before the read, because remember names the table in its message, and emptied again for
  // another level so that cscript_is_running does not count it.
  std::snprintf(Current, sizeof Current, "%s", name);
  read_cscript(pc);
  pc.close();
  if (!Level_matches) Current[0] = '\0';
  return Level_matches;
}

bool cscript_table_read_text(const char* name, const char* text, int length) {
  if (!begin(name)) return false;
  std::snprintf(Current, sizeof Current, "%s", name);
  ParseContext pc;
  pc.open_memory(name, text, length > 0 ? static_cast<size_t>(length) : 0);
  read_cscript(pc);
  pc.close();
  if (!Level_matches) Current[0] = '\0';
  return Level_matches;
}

bool cscript_table_check(const char* name, TableProblem* problem) {
  char file[96];
  FileHandle f;
  std::string text;
  // A missing file is the load's to report: nothing in it is wrong.
  if (!name || !cscript_file_name(name, file, sizeof file) || f.open(file, VF_READ, VFILE_ANY_TYPE) != 0) return true;
  text.resize(static_cast<size_t>(std::max(0, f.size())));
  if (!text.empty()) f.read(text.data(), static_cast<int>(text.size()));
  f.close();
  return cscript_table_check_text(file, text.c_str(), static_cast<int>(text.size()), problem);
}

bool cscript_table_check_text(const char* file, const char* text, int length, TableProblem* problem) {
  return script_table_check(file, text, length, check_cscript, true, problem);
}

void cscript_restore_objects() {
  for (int i = 0; i < Num_objects; i++) {
    living_entity* e = entity_from_handle(Objects[i].entity);
    if (!e) continue;
    // Current and last values are set together, so the jump back leaves no difference between
    // them.
    e->pos = e->last_pos = Objects[i].pos;
    e->orient = e->last_orient = Objects[i].orient;
    ai_reset_to_idle(&e->ai);
    // Its script character stops with the cutscene.
    for (int c = 0; c < script_character_count(); c++) {
      ScriptCharacter* sc = script_character_at(c);
      if (sc->entity == Objects[i].entity) {
        sc->action_count = 0;
        sc->current = -1;
        sc->timer = 0;
      }
    }
  }
  Num_objects = 0;
  // Weapons and armour the cutscene's characters changed go back.
  script_replaced_items_restore();
  navpoints_reset(true);
  if (Script_world.camera_on_hero) Script_world.camera_on_hero();
  // The pool may not have been allocated yet, as begin comes here before the first table is read.
  if (Strings.capacity() == 0) Strings.alloc(CSCRIPT_STRING_POOL_SIZE);
  Strings.reset();
  Current[0] = '\0';
}

const char* cscript_current_name() { return Current; }
// The name counts as well as the flag, because cutscene_play loads the table before it sets
// GF_CUTSCENE.
bool cscript_is_running() { return game_flags_test(GF_CUTSCENE) || Current[0] != '\0'; }
int cscript_object_count() { return Num_objects; }
int cscript_string_pool_used() { return Strings.used(); }
