#pragma once
// Screen 15, the game list of lobby game state 12: the games the tracker
// and the local network report, with the columns a player's character may
// not join greyed, Refresh, Join (with a password popup when the game asks
// for one), Create and Chat; every refusal of a host shows as a popup.
#include <cstdint>
#include <string>
#include <vector>

struct BrowserEntry;

#define GAMELIST_ROWS 20
#define GAMELIST_PASSWORD_MAX 15

enum GameListColumn { GL_NAME, GL_LEVEL, GL_PLAYERS, GL_DIFFICULTY, GL_RANGE, GL_COLUMNS };

// Which columns of a game are greyed for a character with this unlock
// word and experience level.
void gamelist_greyed(const BrowserEntry& game, uint32_t unlocks, int level, bool out[GL_COLUMNS]);
// The column's text ("1/2", "Easy", "3-9", the level's display name).
std::string gamelist_cell(const BrowserEntry& game, int column);

void game_list_screen_register();

// The screen's state and acts, for the tests.
int gamelist_top();
int gamelist_selected();
bool gamelist_password_open();
const std::string& gamelist_password();
// What the last render drew: each text with whether it was greyed.
struct GameListText {
  std::string text;
  int x, y;
  bool greyed;
};
const std::vector<GameListText>& gamelist_drawn();
// Whether the last render drew the list's arrows and thumb.
bool gamelist_drew_scroll();
