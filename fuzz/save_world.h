#pragma once
// What the save fuzzers share: after each input the world goes back to
// empty, so the next input is read into the state a fresh load meets.
#include "Engine/ai/ai_save.h"
#include "Engine/Objects/containers.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/entity_save.h"
#include "Engine/Objects/objects.h"
#include "Orrimund/player/party.h"

inline void save_fuzz_empty_world() {
  party_free_all();
  living_entities_reset();
  containers_release();
  objects_reset_all();
  party_inventory_clear();
}

// The AI's part of the records as the game reads and writes it.
inline void save_fuzz_install_ai_part() {
  EntitySaveHooks h;
  h.ai_save = ai_save_data;
  h.ai_length = ai_saved_length;
  h.ai_load = ai_load_data;
  entity_save_set_hooks(h);
}
