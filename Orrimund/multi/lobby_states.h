#pragma once
// The online lobby's game states 10 to 14 around their screens: the
// multiplayer character (16), the chat room (11), the game list (15), game
// creation (17) and the level select room (18). The chat room's state and
// banner live here for the screen to draw.
#include "Orrimund/multi/lobby_banners.h"
#include "Orrimund/multi/lobby_room.h"

extern LobbyRoom Lobby_room;
extern BannerRotation Lobby_banner;

// Fills the rows of states 10 to 13 that are still empty, and state 14 in
// place of the network layer's bare waiting row.
void lobby_states_install();

// Makes this machine the host of a new game and registers it with the
// tracker; the game factor is drawn from [0.8, 1.2). False when the network
// is not running.
bool lobby_create_game_send(const char* name, const char* password, int max_players, int difficulty,
                            int levels_below, int levels_above);

// The chat room's steps, for the tests: entering (from the game list or
// fresh), one frame's work without drawing, and leaving towards `next`.
void lobby_chat_init(int previous_state);
void lobby_chat_step();
void lobby_chat_close(int next_state);
