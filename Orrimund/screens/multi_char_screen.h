#pragma once
// Screen 16, the multiplayer character screen of lobby game state 10: the
// player's multiplayer characters (player files of the players' folder),
// a new one made from a name, one of the four heroes and a description,
// Delete behind a warning, Select on to the chat room, Cancel back to the
// title. The choice is kept in the registry's "Multiplayer Char" (the
// character's player file, which mp_selected_character reads).
#include <string>

#define MPCHAR_MAX 64
#define MPCHAR_NAME_MAX 31
#define MPCHAR_DESCRIPTION_MAX 255

// The name rule: a letter or "_" first, then letters, digits, "_" and "-",
// at most 31 characters. True when c may follow name.
bool mpchar_name_accepts(const std::string& name, char c);
// A description of at most 255 characters that never starts with a blank.
bool mpchar_description_accepts(const std::string& text, char c);
// The popup text of a create result of plr_create (null for 0).
const char* mpchar_create_message(int result);

void multi_char_screen_register();

// The screen's state and actions, for the tests and the game state.
int mpchar_count();
const char* mpchar_name(int i);
// Why the character's file cannot be played ("damaged or cut short", ...),
// or null for a whole one. Damaged files are listed, never selectable into
// a game, and go only by the player's Delete.
const char* mpchar_problem(int i);
int mpchar_selected();
void mpchar_select(int i);
// Rereads the list and the remembered choice, empties the new character.
void mpchar_open();
// Typing into the fields: false when refused.
bool mpchar_type_name(char c);
bool mpchar_type_description(char c);
void mpchar_choose_hero(int hero);
const std::string& mpchar_new_name();
// Create: the plr_create result (-1 when nothing happened, 64 reached: 4).
int mpchar_create();
// Select: stores the choice and asks for the chat room; false with none.
bool mpchar_select_pressed();
// Delete asks first; the popup's answer: button 0 deletes.
void mpchar_delete_pressed();
void mpchar_delete_answer(int button);
void mpchar_cancel_pressed();
// Whether the buttons show: Select and Delete need a selection, Create a
// name and a hero.
bool mpchar_select_shown();
bool mpchar_create_shown();
