#pragma once
// The developer editor's work in the 3-D view, apart from any window: what
// the mouse ray points at (creatures by the box of their size, navpoints by
// a small turned box), walking the navpoints and creatures one by one, and
// creatures made on a navpoint with the name of their type and place.
#include <string>

#include "quarn/math/matrix.h"
#include "quarn/math/vector.h"

class living_entity;
struct Navpoint;
struct GameCamera;

// The box a navpoint is picked and drawn by.
constexpr float EDITOR_NAV_BOX_W = 0.8f, EDITOR_NAV_BOX_H = 0.4f, EDITOR_NAV_BOX_D = 0.8f;

// The box round a creature: twice its radius wide and deep, its height
// tall, standing on its position and turned with it.
void editor_creature_box(const living_entity* e, vector* centre, matrix* orient, vector* size);
void editor_navpoint_box(const Navpoint& n, vector* centre, matrix* orient, vector* size);
// A heading as the turn about the vertical the tables use.
matrix editor_heading_matrix(float heading);

// The first live creature (not an illusion of the serpent rider) whose box
// the ray enters, in list order; null none.
living_entity* editor_pick_creature(const vector& origin, const vector& dir);
// The first navpoint of the level's table, then the cutscene's, whose box
// the ray enters; null none.
Navpoint* editor_pick_navpoint(const vector& origin, const vector& dir);

// "< Prev" and "Next >": the level navpoints and then the cutscene ones as
// one ring (step -1 or +1); from null, the first of the table asked for.
Navpoint* editor_navpoint_step(const Navpoint* from, int step, bool cutscene_first);
// The live creatures in list order, players left out; from null, the first.
living_entity* editor_creature_step(const living_entity* from, int step);

// The name of a creature made on a navpoint: "<type>#<navpoint>", the type
// cut so that the whole stays within 31 characters.
std::string editor_creature_name(const char* type_name, const char* nav_name);
// A creature of a character type made on a navpoint (its start point):
// refused, with the message, when another creature starts there or stands
// exactly on it, or when no record is free. Neutral for classes 0 and 1,
// a hostile creature for the others, a boss for a boss type.
living_entity* editor_create_creature(int char_index, Navpoint* nav, std::string* message);
// Deletes a creature (never a player): its level script is emptied and the
// entity torn down. False with the message when refused.
bool editor_delete_creature(living_entity* e, std::string* message);

// The first click in the view after the editor opens: the camera's view is
// kept for the closing and the camera stops following anyone; it stays
// where it stands, free to be flown.
void editor_camera_free(GameCamera& cam);
// The closing: the kept view comes back, following the party leader.
void editor_camera_back(GameCamera& cam, int leader);
