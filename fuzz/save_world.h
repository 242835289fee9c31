#pragma once
// What the save fuzzers share: after each input the world goes back to
// empty, so the next input is read into the state a fresh load meets.
#include "Engine/Objects/containers.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Orrimund/player/party.h"

inline void save_fuzz_empty_world() {
  party_free_all();
  living_entities_reset();
  containers_release();
  objects_reset_all();
  party_inventory_clear();
}
