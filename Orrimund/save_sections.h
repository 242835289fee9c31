#pragma once
// The game's own parts of a save beside the party: the camera ("CMRA") and
// the HUD's hot buttons. The camera's words are checked at the load and put
// back once the level's start has set the camera behind the hero, so the
// view the player saved is the one he gets.
#include <cstdint>

#include "quarn/math/vector.h"

class SaveWriter;
class SaveReader;

// "CMRA": the tag, then the nine words of the camera's kept view (flags,
// distance, heading, zoom, elevation, field of view, target height, mode,
// previous mode).
bool camera_save_part(SaveWriter& w);
// Checks the part (finite numbers, a mode the camera has) and keeps it for
// camera_apply_loaded; false refuses the load.
bool camera_load_part(SaveReader& r);
// Puts the kept view on the camera, aimed at the controlled hero; nothing
// when no load kept one since.
void camera_apply_loaded();

// Copies the HUD's hot buttons into the save image's section, and back.
// Slots naming no spell or skill of this game come back empty.
void hot_buttons_store();
void hot_buttons_apply();

// "CONT": the bags on the ground that the level does not make itself
// (dropped by the party, left by the dead): the count, then per bag its
// place, item count, scale x 100 and per item its type index and quantity;
// then the loose gold piles (at most 32), each its place and amount. The
// reader makes them again; a place outside the level or an amount of
// nothing refuses the load.
bool containers_save_part(SaveWriter& w);
bool containers_load_part(SaveReader& r);

// Whether a place lies within the loaded level's bounds (with room about
// them); every place when no level is loaded.
bool level_holds_point(const vector& p);

// Installs the above into the script world.
void save_sections_install();
