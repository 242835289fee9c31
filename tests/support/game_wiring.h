#pragma once
// The hooks and services the game installs at start-up, installed as the
// program does (the same calls, in its order), for tests of the running
// game's wiring. Models stay whatever the test set up (the kit's fakes).
// Header only: the test programs link the game themselves.
#include "Engine/ai/ai_core.h"
#include "Orrimund/cutscene_services.h"
#include "Orrimund/dialogue_services.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/multi/multi_game.h"
#include "Orrimund/screens/front_states.h"
#include "Orrimund/screens/screens.h"
#include "levelscripts/conversation_state.h"
#include "levelscripts/savegame.h"
#include "quarn/ca/ca_preload.h"

inline void game_wiring_install() {
  character_preload_install();
  ai_install_core();
  conversation_state_install();
  savegame_init();
  multi_game_init();
  screens_load_all();
  gameplay_install();
  cutscene_install();
  dialogue_install();
  front_states_install();
}
