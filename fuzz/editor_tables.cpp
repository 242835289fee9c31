// Any table the script runner's readers accept, written back by the
// editor's writers, reads to the same data, and writing that again gives the
// same bytes. The first byte chooses a level script table, a cutscene table
// (after a fixed level table), a level data table's ambient sounds or
// level_items.tbl; the rest is the table. A table the readers refuse ends in
// the parse error; a written table they refuse, or one that reads to other
// data, is a finding (a second save may move an orientation's last decimal).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <algorithm>
#include <cmath>

#include <strings.h>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/gameflags.h"
#include "fuzz/fatal_throw.h"
#include "levelscripts/cutscene_script.h"
#include "levelscripts/editor/editor_tables.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/script_world.h"
#include "quarn/parse/parse.h"
#include "tests/support/game_tables.h"
#include "tools/writers/script_table_writers.h"
#include "tools/writers/table_writers.h"

namespace {

int Next_emitter = 0;

// A level table whose points the other tables name.
const char Level_script[] =
    "#Navpoints\r\n"
    "$Name: \"west\"\r\n$Position: <-3.0, 0.0, 7.0>\r\n"
    "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
    "$Name: \"$ambient001\"\r\n$Type: \"ambient sound\"\r\n$Position: <1.0, 2.0, 3.0>\r\n"
    "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
    "#Objects\r\n"
    "$Name: \"Watchman\"\r\n$Start position: \"west\"\r\n$Character: \"Rat\"\r\n"
    "#End\r\n";

void reset_world() {
  living_entities_reset();
  script_runner_reset();
  navpoints_reset(false);
  navpoints_reset(true);
  clicks_reset();
  ambient_sounds_clear();
  Cscript_cutscene_index = 0;
  Next_emitter = 0;
}

void read_level_script(const std::string& text) {
  demo_script_table_read_text("test_demoscript.tbl", text.data(), static_cast<int>(text.size()));
}

// Reads the table of the chosen kind; false when the readers refuse it,
// with their message in *why.
bool read(int kind, const std::string& text, std::string* why = nullptr) {
  try {
    switch (kind) {
      case 0:
        read_level_script(text);
        break;
      case 1:
        read_level_script(Level_script);
        cscript_table_read_text("test_cscript.tbl", text.data(), static_cast<int>(text.size()));
        break;
      case 2:
        read_level_script(Level_script);
        level_data_table_read_text("demo_test.tbl", text.data(), static_cast<int>(text.size()));
        break;
      default:
        read_level_script(Level_script);
        level_items_read_text("level_items.tbl", text.data(), static_cast<int>(text.size()));
        break;
    }
  } catch (const FuzzFatal& f) {
    if (why) *why = f.what();
    return false;
  }
  return true;
}

// What the writers make of the live tables of that kind.
bool write(int kind, const std::string& old_text, std::string* out) {
  switch (kind) {
    case 0:
      *out = editor_script_table_text(true);
      return true;
    case 1:
      *out = editor_script_table_text(false);
      return true;
    case 2:
      return editor_level_table_ambients_text(old_text, out);
    default:
      try {
        *out = editor_level_items_text(old_text);
      } catch (const ParseFailure&) {
        return false;  // the old table's section is not one the writer can copy
      }
      return true;
  }
}

std::string data_of(int kind) {
  std::string s = editor_tables_snapshot(kind != 1, false);
  // The current script's records without a navpoint or a known item are
  // unused slots, which the writer drops; the others' records come first
  // in a written section, so the order is left aside.
  std::vector<std::string> items;
  for (int i = 0; kind == 3 && i < level_item_count(); i++) {
    const LevelItemEntry* e = level_item_at(i);
    const bool current = strcasecmp(e->script, Level_position.script) == 0;
    if (current && (!e->nav || e->item < 0)) continue;
    char line[256];
    std::snprintf(line, sizeof line, "item %s %s %d %d %s %d %s\n", e->name, e->script, e->item, e->count,
                  e->nav ? e->nav->name : "-", e->event_level, e->event_level >= 0 ? e->event_flag : "");
    items.push_back(line);
  }
  std::sort(items.begin(), items.end());
  for (const std::string& l : items) s += l;
  return s;
}

// The second save against the first. A point's orientation is written as
// the rows of its heading at six decimals and read back by the angle of its
// forward row; the rounded row is up to a millionth off unit length, so the
// heading read again may print one unit apart in the last decimal. Those
// rows may differ by that much; every other line is the same.
bool same_save(const std::string& a, const std::string& b) {
  if (a == b) return true;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    const size_t ei = std::min(a.find('\n', i), a.size()), ej = std::min(b.find('\n', j), b.size());
    const std::string la = a.substr(i, ei - i), lb = b.substr(j, ej - j);
    if (la != lb) {
      double x[3], y[3];
      const bool rows = la.find('<') != std::string::npos && la.rfind("$", 0) != 0 &&
                        std::sscanf(la.c_str(), "%*[^<]< %lf, %lf, %lf", &x[0], &x[1], &x[2]) == 3 &&
                        std::sscanf(lb.c_str(), "%*[^<]< %lf, %lf, %lf", &y[0], &y[1], &y[2]) == 3;
      if (!rows) return false;
      for (int k = 0; k < 3; k++)
        if (std::fabs(x[k] - y[k]) > 1.5e-6) return false;
    }
    i = ei + 1, j = ej + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    fuzz_fatal_throws();
    GameFlags = GF_SINGLE_PLAYER;
    objects_init();
    load_demo_spells_and_items();
    static const std::string xp = table_experience_text(table_demo_experience());
    experience_load_text("experience.tbl", xp.data(), static_cast<int>(xp.size()));
    charinfo_reset();
    const std::string rat = table_character_text(table_demo_creature("Rat", true));
    charinfo_load_table_text("rat.tbl", rat.data(), static_cast<int>(rat.size()));
    party_inventory_init();
    static const std::string events = demo_events_text(game_event_declarations(), demo_quests());
    demo_events_load_text("demo_events.tbl", events.c_str(), static_cast<int>(events.size()));
    level_position_set_level("test", "test");
    Script_world.ambient_emitter_create = [](const char*, const vector&) { return Next_emitter++; };
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 16384) return 0;
  const int kind = data[0] % 4;
  const std::string table(reinterpret_cast<const char*>(data + 1), size - 1);
  reset_world();
  if (!read(kind, table)) return 0;
  const std::string first_data = data_of(kind);
  std::string first;
  if (!write(kind, table, &first)) return 0;
  reset_world();
  std::string why;
  if (!read(kind, first, &why)) {  // a written table the readers refuse
    std::fprintf(stderr, "table read:\n%s\ntable written:\n%s\nrefused: %s\n", table.c_str(), first.c_str(),
                 why.c_str());
    abort();
  }
  if (data_of(kind) != first_data) {
    std::fprintf(stderr, "read:\n%s\nwritten and read again:\n%s\ntable written:\n%s\n", first_data.c_str(),
                 data_of(kind).c_str(), first.c_str());
    abort();
  }
  std::string second;
  if (!write(kind, first, &second) || !same_save(first, second)) {
    std::fprintf(stderr, "first:\n%s\nsecond:\n%s\n", first.c_str(), second.c_str());
    abort();
  }
  reset_world();
  return 0;
}
