#pragma once
// The game's states by number: the shell runs them, and the level scripts
// and cutscenes ask it for one by its number.

constexpr int GS_NONE = 0;
constexpr int GS_TITLE = 1;
constexpr int GS_NEW_GAME = 2;
constexpr int GS_QUIT = 3;
constexpr int GS_GAMEPLAY = 4;
constexpr int GS_HELP = 5;
constexpr int GS_CHARACTER_LIST = 6;
constexpr int GS_DEV_HELP = 7;
constexpr int GS_DEV_LEVEL_PICKER = 8;
constexpr int GS_CREDITS = 9;
constexpr int GS_MULTI_CHARACTER_SELECT = 10;
constexpr int GS_LOBBY_CHAT = 11;
constexpr int GS_LOBBY_GAME_LIST = 12;
constexpr int GS_LOBBY_CREATE_GAME = 13;
constexpr int GS_LOBBY_LEVEL_SELECT = 14;
constexpr int NUM_GAME_STATES = 15;
