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
