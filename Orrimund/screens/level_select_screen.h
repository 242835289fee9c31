#pragma once
// Screen 18, the pre-game room of lobby game state 14: the game's chat with
// its input line, the multiplayer levels (which the host picks from), the
// joined players, Kick and Begin for the host, and Back to the chat room.
#include <string>
#include <vector>

#define LEVEL_SELECT_PLAYERS 4

void level_select_screen_register();

// A line of the networked game's chat into the room's window (styles of
// the lobby chat window).
void level_select_chat_add(const char* text, int style);
// Every unread line of the game's chat history into the window: "**"
// lines as actions, "<" lines as system lines, the rest as continuations.
void level_select_take_chat();

// The screen's state, for the tests.
const std::vector<int>& level_select_rows();  // the listed rows of the level table
int level_select_level_top();
bool level_select_begin_shown();
const std::string& level_select_player();  // the selected player's name
const std::string& level_select_input();
bool level_select_input_active();
int level_select_chat_count();
const char* level_select_chat_line(int i);
