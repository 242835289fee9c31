#pragma once
// What the scene pass draws in a character's hands: the models of its held
// items, each at the bone its type names for it (its prop tags). A weapon
// goes to the type's default prop slot, and none when the type names none;
// the off-hand item to the "shield" slot's bone, or the "secondary hand"'s
// when the type has no shield bone; a second weapon to the secondary hand.
#include "quarn/math/matrix.h"
#include "quarn/math/vector.h"

class living_entity;
struct Item_info;
struct SceneAttachment;

struct HeldModel {
  int equipment_slot;
  const Item_info* info;
  vector pos;     // in the world, this frame
  matrix orient;
};

// The held items of the entity whose models are loaded, paging each into
// the holder's paging slot (a hero's own two, else the level's) the first
// time it is seen; in a cutscene a player character's off-hand item is
// left out. Returns how many (at most 3).
int held_models(const living_entity* e, bool cutscene, HeldModel out[3]);

// A new level: held models that could not be read are asked for again.
void held_items_level_start();

// The scene's attachment service: one entry per held model of a character.
int scene_held_items(int character, SceneAttachment* out, int capacity);
