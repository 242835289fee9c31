#pragma once
// Screen 11, the lobby chat room: the channel list, the users of the
// channel, the chat window with its status line and input line, the
// message of the day and the banner. What it shows is the lobby state's
// (Lobby_room, Lobby_banner).
void lobby_chat_screen_register();

// The screen's actions, for the tests: a button by its row (13 Join
// channel, 17 Game list, 19 Message of the day, 21 Exit, 25 banner), and a
// typed key into the input line.
void lobby_chat_press(int row);
void lobby_chat_key(int key);
// The channel and user chosen in the lists.
void lobby_chat_select_channel(int index);
int lobby_chat_selected_channel();
