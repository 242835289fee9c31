// A .sav file as anyone may have left it in the save folder: any length, any
// bytes. The load check must answer yes or no without reading outside the
// file or any section; a file it accepts is then loaded, through every
// restorer the game installs (items, inventory, party and creatures, camera,
// bags, hot buttons), which must refuse or apply what the check let by
// without reading outside its section.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Engine/Objects/containers.h"
#include "Engine/Objects/entity_save.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/ai/ai_save.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"
#include "Orrimund/player/party_save.h"
#include "Orrimund/save_sections.h"
#include "fuzz/save_world.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_world.h"
#include "tests/support/game_tables.h"
#include "tools/writers/script_table_writers.h"
#include "tools/writers/table_writers.h"

namespace {
void set_up() {
  save_fuzz_install_ai_part();
  GameFlags = GF_SINGLE_PLAYER;
  objects_init();
  load_demo_spells_and_items();
  load_demo_experience_and_heroes();
  for (const char* creature : {"Rat", "Grub"}) {
    const std::string text = table_character_text(table_demo_creature(creature, true));
    charinfo_load_table_text("creature.tbl", text.data(), static_cast<int>(text.size()));
  }
  party_inventory_init();
  party_init();
  containers_reset();
  const std::string events = demo_events_text(game_event_declarations(), demo_quests());
  demo_events_load_text("demo_events.tbl", events.c_str(), static_cast<int>(events.size()));
  const std::string files = script_filenames_text(demo_script_filenames());
  script_filenames_load_text("script_filenames.tbl", files.c_str(), static_cast<int>(files.size()));
  savegame_init();
  Script_world.load_entities = party_load_members;
  save_sections_install();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (set_up(), true);
  (void)ready;
  if (!save_check_bytes(data, size)) return 0;
  save_load_bytes(data, size, 0);
  // Back to an empty world for the next input.
  save_fuzz_empty_world();
  return 0;
}
