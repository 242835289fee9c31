#pragma once
// What level scripting, the story's host and the editor ask of the game
// shell above them: the party and its selected hero, the game's state and
// UI mode, the popup and the other screens, the level's time. The shell
// fills both tables at start-up (shell_install); until it has, each call
// answers as a game without that part would (no party, no hero, nothing
// open) and changes nothing.
#include <cstdint>

#include "levelscripts/game_states.h"

class living_entity;
struct item_instance;
struct Item_info;
struct vector;
// The party's record of a member; the shell's own, reached only through
// these hooks.
struct PlayerRecord;

struct ShellPartyHooks {
  // The hero the player drives and his record; null without one.
  living_entity* (*selected)() = nullptr;
  PlayerRecord* (*selected_record)() = nullptr;
  // The in-party list in the party's order; null at its end.
  PlayerRecord* (*first)() = nullptr;
  PlayerRecord* (*next)(PlayerRecord* r) = nullptr;
  // A member's entity (null when he has none), his character type, and
  // whether he stays behind in solo mode.
  living_entity* (*member_entity)(const PlayerRecord* r) = nullptr;
  int (*member_type)(const PlayerRecord* r) = nullptr;
  bool (*member_held)(const PlayerRecord* r) = nullptr;
  void (*add_skill_points)(PlayerRecord* r, int points) = nullptr;
  // Experience as the party's experience code gives it.
  void (*add_experience)(living_entity* e, int points) = nullptr;
  void (*select)(PlayerRecord* r) = nullptr;
  // Joins and leaves by name; false when the party has no such hero to
  // move.
  bool (*add_member)(const char* name) = nullptr;
  bool (*remove_member)(const char* name) = nullptr;
  // A hero of that name made at the level and placed at the party's start,
  // not selected.
  void (*hero_create)(const char* name, int level) = nullptr;
  void (*set_combat_ready)(bool on) = nullptr;
};

struct ShellHooks {
  void (*state_request)(int state) = nullptr;
  int (*state_current)() = nullptr;
  // UI mode: the world held still for a modal screen.
  void (*ui_mode_enter)() = nullptr;
  void (*ui_mode_leave)() = nullptr;
  bool (*ui_mode)() = nullptr;
  // The message popup over everything, pausing a single-player game while
  // open: `answer` hears the button pressed (0 first).
  void (*popup)(const char* title, const char* text, int buttons, const char* const* labels,
                int (*answer)(int button)) = nullptr;
  bool (*popup_open)() = nullptr;
  // The HUD's message line.
  void (*hud_message)(const char* text) = nullptr;
  // A line for the speaker panel shown in the conversation box's place.
  void (*text_box_glance)(const char* text) = nullptr;
  // The automap draws only the explored cells while on.
  void (*automap_mask)(bool on) = nullptr;
  // The inventory's rules: the equipment slot a window shows, the windows
  // an item may be dropped on (count 0..2), whether the member may wear it.
  int (*inv_window_slot)(int window) = nullptr;
  int (*inv_drop_windows)(const living_entity* e, const Item_info* info, int out[2]) = nullptr;
  bool (*inv_may_equip)(const living_entity* e, const item_instance* item) = nullptr;
  // The nearest level mesh along the ray (direction scaled by far): its
  // instance, hit point and face; -1 when none.
  int (*ray_pick_level)(const vector& origin, const vector& direction, float far, vector* hit, int* face) = nullptr;
  // Seconds of play on the level, and their restart.
  float (*level_time)() = nullptr;
  void (*level_time_reset)() = nullptr;
};

void shell_set_party_hooks(const ShellPartyHooks& h);
void shell_set_hooks(const ShellHooks& h);
const ShellPartyHooks& shell_party();
const ShellHooks& shell();

// The calls, each safe while its hook is empty.
living_entity* shell_selected();
PlayerRecord* shell_selected_record();
PlayerRecord* shell_party_first();
PlayerRecord* shell_party_next(PlayerRecord* r);
living_entity* shell_member_entity(const PlayerRecord* r);
int shell_member_type(const PlayerRecord* r);  // -1 unknown
bool shell_member_held(const PlayerRecord* r);
void shell_member_add_skill_points(PlayerRecord* r, int points);
void shell_party_select(PlayerRecord* r);
bool shell_party_add(const char* name);
bool shell_party_remove(const char* name);
void shell_hero_create(const char* name, int level);
void shell_party_combat_ready(bool on);

void shell_state_request(int state);
int shell_state_current();  // GS_NONE without a shell
void shell_ui_mode_enter();
void shell_ui_mode_leave();
bool shell_ui_mode();
int shell_ray_pick_level(const vector& origin, const vector& direction, float far, vector* hit, int* face);
float shell_level_time();  // 0 without a shell
void shell_level_time_reset();
