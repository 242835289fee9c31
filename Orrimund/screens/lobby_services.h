#pragma once
// What the lobby's game screens (the game list, game creation and the
// pre-game room) ask of the networked game: the chosen multiplayer
// character, the games found, joining, making a game and the room's own
// acts. The game's own functions serve by default; tests put in theirs.
// Also the double click the screens' lists share.
#include <cstdint>

struct BrowserEntry;

struct LobbyCharacterInfo {
  char name[32] = {};
  uint32_t unlocks = 0;  // bits 0-24 the levels, 25-27 the difficulties done
  int level = 1;
};

struct LobbyServices {
  // False when no character is chosen.
  bool (*character)(LobbyCharacterInfo* out) = nullptr;
  int (*game_count)() = nullptr;
  const BrowserEntry* (*game_at)(int index) = nullptr;
  void (*refresh)() = nullptr;
  void (*join)(const BrowserEntry& game, const char* password) = nullptr;
  bool (*create)(const char* name, const char* password, int max_players, int difficulty, int levels_below,
                 int levels_above) = nullptr;
  // The host removes a joined player by its place in the player list.
  void (*kick)(int list_index) = nullptr;
  void (*leave)(int reason) = nullptr;
  bool (*begin)() = nullptr;
  void (*set_level)(int row) = nullptr;
  void (*send_chat)(const char* text) = nullptr;
};
// Null restores the game's own.
void lobby_set_services(const LobbyServices* services);
const LobbyServices& lobby_services();

// The character as the services give it; a blank one (level 1, nothing
// unlocked) when none is chosen.
LobbyCharacterInfo lobby_character();

// A second press on the same entry within the double-click time.
struct ListDoubleClick {
  int entry = -1;
  uint32_t at_ms = 0;
  bool press(int entry_pressed);
};

// A printable character of a key, 0 for none.
char lobby_key_char(int key);
