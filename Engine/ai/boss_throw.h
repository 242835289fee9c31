#pragma once
// A hero a boss has seized and thrown (the tentacle beasts, Deviziv): his
// flight through the air, frame by frame, to where he lands on his feet.
#include <cstdint>

#include "quarn/math/vector.h"

class living_entity;

struct BossFlight {
  vector velocity{0, 0, 0};  // units a second
  float fall = 0.0f;         // grows by 9.8 a second; the vertical speed loses it each second
  vector last_ground{0, 0, 0};  // the last walkable point under him
};

// Whether a hero may stand at a point: the world's walkable test where it
// has one, else any floor below it.
bool boss_point_walkable(const vector& p, int layer);

// One frame of a flight: the step along the velocity, asked of the world's
// step query (radius 0.01, the caller's flags), ends on what it meets, 0.5
// above the hit; a point over no walkable ground is pushed out of the
// obstacles there and, still unwalkable, he comes down where he last was
// over walkable ground. The horizontal velocity loses 0.75 of itself a
// second, the vertical one the fall. True when he has landed this frame.
bool boss_flight_step(living_entity* h, BossFlight& f, float dt, uint32_t flags);

// A thrown hero on his feet again: his held flags cleared, his AI idle, his
// orientation upright, his movement move 1 playing as a held move (without
// one he is let go at once).
void boss_flight_land(living_entity* h);
