#pragma once
// The editor's team and level of a creature, apart from its window: the
// team chooses whether the creature fights (friendly and neutral stand by,
// hostile and evil fight), and a new level rescales it from its character
// type. A level of 0 or less makes it follow the party leader's level, and
// the saved table then gives it no "+Level:".
#include <string>

class living_entity;

// Teams 0 "friendly" and 1 "neutral" make a neutral entity, 2 "hostile" and
// 3 "evil" a fighting creature; a boss stays a boss.
void editor_set_team(living_entity* e, int team);
// Sets the level (above 0: that level, remembered for the table; else the
// leader's level and experience) and rescales hit points, action points
// and skills by level / the type's base level. A type whose base level is
// 0 cannot be rescaled: false with the message, the level set but the
// points left as they were.
bool editor_set_level(living_entity* e, int level, const living_entity* leader, std::string* message);

// --- the level's objects ---------------------------------------------------------------------
// What the door, click, ambient-sound and level-item windows set. The sound
// windows name a file of the game's sound folder; the tables keep it under
// the window's folder name ("Doors\<file>", "ambient\<file>"), which the
// sound layer finds by its bare name.

struct Navpoint;

struct EditorDoorSound {
  std::string file;  // the chosen file, "" for no sound
  float min_range = 0.0f, volume = 0.0f, rolloff = 0.0f;
};
struct EditorDoor {
  EditorDoorSound open, close;  // as the door keeps them (file with its folder)
  bool locked = false;
  int pick_percent = 0;  // the lock's skill modifier in percent
  int key_item = -1;     // item definition, -1 none
};
// A door mesh's settings as the window shows them; false for no door.
bool editor_door_get(int mesh, EditorDoor* out);
// "OK" of the door window. The sound values are kept in bytes: the range
// and roll-off as whole numbers, the volume times 255, each held to 0-255
// rather than wrapped.
bool editor_door_set(int mesh, const EditorDoor& door);
// "Originally locked" ticked or cleared: the door is locked or opened to
// picks at once, and the saved game's locked state with it.
void editor_door_lock(int mesh, bool locked);

// The click record of a clickable mesh, made when it has none; null when
// the click table is full.
struct ClickRecord* editor_click_for(int mesh);
// "OK" of the click window: the message, and the count given when "Give
// item" is ticked (else 0). A message holding a double quote is refused.
bool editor_click_set(int mesh, const char* message, bool give, int count, std::string* error);
void editor_click_remove(int mesh);

// "OK" of the ambient-sound window on an ambient-sound navpoint: its old
// sound goes, the new one is made at its place. False (and no sound left
// there) when the sound cannot be made.
bool editor_ambient_set(const Navpoint& n, const char* file, float min_range, float volume, float rolloff,
                        float delay_seconds);

// "OK" of the level-item window on a level navpoint: no item or a count of
// 0 or less removes the navpoint's level item; else its item and count
// change, or a new record is made ("<level>-000", or the next number past
// a record of that name). False with the message when the level's 32 are
// taken. The navpoint's items are placed again so the level shows them.
bool editor_level_item_set(Navpoint* n, int item, int count, std::string* message);
// The name a new level item of the current level takes.
std::string editor_level_item_free_name();
