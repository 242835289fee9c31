#pragma once
// Screen 17, game creation in lobby game state 13: the new game's name,
// an optional password, the most players, the difficulty (the harder ones
// once the character has unlocked them) and the two level-range settings.
// Begin makes this machine the game's host and goes on to the pre-game
// room; Cancel goes back to the game list.
#include <string>

#define CREATE_NAME_MAX 31
#define CREATE_PASSWORD_MAX 15

// "<name>'s Game", the name cut to 24 characters where the whole would
// pass 31.
std::string create_default_name(const char* player);

void create_game_screen_register();

// The screen's state, for the tests.
struct CreateGameSettings {
  std::string name, password;
  int max_players = 4, difficulty = 0, first_range = 4, second_range = 4;
};
const CreateGameSettings& create_settings();
// 0 none, 1 the name, 2 the password.
int create_active_field();
bool create_begin_shown();
bool create_difficulty_shown(int difficulty);
