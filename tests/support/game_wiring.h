#pragma once
// The hooks and services the game installs at start-up, installed as the
// program does (the same calls, in its order), for tests of the running
// game's wiring. Models stay whatever the test set up (the kit's fakes).
// Header only: the test programs link the game themselves.
#include "Engine/Objects/entity_world.h"
#include "Engine/ai/ai_core.h"
#include "Engine/gameflags.h"
#include "Orrimund/cutscene_services.h"
#include "Orrimund/dialogue_services.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/multi/multi_game.h"
#include "Orrimund/player/party.h"
#include "Orrimund/screens/front_states.h"
#include "Orrimund/screens/screens.h"
#include "Orrimund/shell_services.h"
#include "Orrimund/ui_sounds.h"
#include "levelscripts/conversation_state.h"
#include "levelscripts/savegame.h"
#include "quarn/ca/ca_preload.h"

inline void game_wiring_install() {
  ui_sounds_install();
  character_preload_install();
  shell_install();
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

// A single-player game as the program sets it up, over the kit: an empty
// party and the game's hooks, keeping the kit's effect hooks, whose fakes
// stand for effects the tests never draw.
inline void game_wiring_install_single_player() {
  GameFlags = GF_SINGLE_PLAYER;
  party_init();
  const EntityEffectHooks effects = entity_effects();
  game_wiring_install();
  entity_set_effect_hooks(effects);
}
