#pragma once
// The broad phase of creature collision: a uniform grid over the ground
// (x and z) the live creatures cover, so a moving creature looks at those in
// the cells its reach covers instead of at every other creature.
//
// The rule a caller must know: the grid keeps itself up to date. It is built
// afresh on the first query of a frame (the frame clock moved) and whenever
// the live list gained or lost a creature; a creature's own move re-files
// it at once. Creatures of very large reach, and any whose position is not
// a number, are offered to every query.
#include <cstdint>

#include "quarn/math/vector.h"

class living_entity;

// The live list gained or lost a creature.
void entity_grid_list_changed();
// The creature's position changed since the grid last filed it.
void entity_grid_moved(const living_entity* e);
// Every live creature that may lie within `reach` plus its own radius of p
// on the ground, in the live list's order, `count` of them; valid until the
// next call. Where p or reach is not a number, every live creature.
living_entity* const* entity_grid_candidates(const vector& p, float reach, int* count);
