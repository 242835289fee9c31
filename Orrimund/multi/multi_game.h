#pragma once
// The networked game inside the running program: the multiplayer character
// a player takes into games, the join module's hooks filled with the
// game's own services, the network hooks of the world, the row of game
// state 14 where a joined or hosting machine waits for its level, and the
// developer console commands that host, find, join, start and leave games.
#include "Orrimund/player/plr_file.h"

// The selected multiplayer character: the registry value "Multiplayer Char"
// names its player file, whose header is read when check is set or nothing
// was read yet. Null when no character is chosen or its file is unreadable.
struct MpCharacterEntry {
  char file_name[64] = {};
  PlrHeader header;
};
const MpCharacterEntry* mp_selected_character(bool check);

// Start-up: the handlers, the hooks, the waiting row of state 14.
void multi_game_init();
// A networked level's party: every player's hero, of its multiplayer
// character's type and named after its player; the local one selected and
// read from its player file.
void multi_game_create_heroes();
// The local hero goes back into its player file, with the levels it has
// completed (mask) and the party's goods.
void multi_store_player(uint32_t completion_mask);
// A networked level is left (for the next one, the pre-game room or the
// lobby): goods held out for an unfinished trade go back, and the local hero
// with the party's goods goes into the player file, from which the next
// level starts. Nothing outside a networked game.
void multi_level_leaving();
// End of a level's start in a networked game: status 5, the level loaded.
void multi_game_level_loaded();
