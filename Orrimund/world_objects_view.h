#pragma once
// What the scene pass draws of the objects lying about the world: loose
// items and containers, each by its item's model; and of the characters.
struct SceneCharacter;
struct SceneObject;

// Fills out with the living and dead characters the picture shows: all but
// those the level's script has hidden. Returns how many.
int scene_characters(SceneCharacter* out, int capacity);

// Fills out with the active loose ground items and containers that have a
// model (paged into the level's slot on first sight); returns how many.
int scene_world_objects(SceneObject* out, int capacity);

// A new level: models are asked for afresh (one that could not be read in
// the last level may be there now), and those of the loose items and
// containers lying in the level load now, with the level, into its slot.
void world_objects_level_start();
