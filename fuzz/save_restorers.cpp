// The restorers of a save's body, each given any bytes as its section: the
// inventory ("INVT"), the party and the level's creatures ("LENT"), the bags
// ("CONT"), the camera ("CMRA") and the item types ("ITEM", behind its
// check). Each refuses or applies without reading past its section.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
#include "levelscripts/savegame.h"
#include "levelscripts/script_world.h"
#include "quarn/math/matrix.h"
#include "tests/support/game_tables.h"
#include "tools/writers/script_table_writers.h"
#include "tools/writers/table_writers.h"

namespace {

int Rat = -1;

void set_up() {
  save_fuzz_install_ai_part();
  GameFlags = GF_SINGLE_PLAYER;
  objects_init();
  load_demo_spells_and_items();
  load_demo_experience_and_heroes();
  const std::string rat = table_character_text(table_demo_creature("Rat", true));
  Rat = static_cast<int>(charinfo_load_table_text("rat.tbl", rat.data(), static_cast<int>(rat.size())) - Character_infos);
  party_inventory_init();
  party_init();
  containers_reset();
  savegame_init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (set_up(), true);
  (void)ready;
  if (size < 1 || size > 80000) return 0;
  const uint8_t* body = data + 1;
  const int n = static_cast<int>(size - 1);
  switch (data[0] % 5) {
    case 0: {
      SaveReader r(body, n);
      Script_world.load_inventory(r);
      if (r.used() > n) abort();
      break;
    }
    case 1: {
      // Two creatures of the level for the saved ones to meet.
      const matrix m(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
      for (int i = 0; i < 2; i++) {
        living_entity* e = living_entity_create(OBJ_CREATURE, Rat, vector(static_cast<float>(i), 0, 0), m, 0, 1, true);
        if (e) e->set_name("Rat#1");
      }
      SaveReader r(body, n);
      party_load_members(r);
      if (r.used() > n) abort();
      // Whatever layout the part claimed, the next records are read in the
      // game's own.
      if (living_entity_load_version() != living_entity_save_version()) abort();
      break;
    }
    case 2: {
      SaveReader r(body, n);
      containers_load_part(r);
      if (r.used() > n) abort();
      break;
    }
    case 3: {
      SaveReader r(body, n);
      camera_load_part(r);
      if (r.used() > n) abort();
      break;
    }
    case 4: {
      // The part at this layout's size, the bytes given and zeros after.
      std::vector<uint8_t> part(static_cast<size_t>(save_section_size(SEC_ITEMS)), 0);
      for (size_t i = 0; i < part.size() && i < static_cast<size_t>(n); i++) part[i] = body[i];
      save_apply_items_part(part.data(), static_cast<int>(part.size()));
      break;
    }
  }
  save_fuzz_empty_world();
  return 0;
}
