#pragma once
// The riders' saddle: a rider linked to his war horse sits at the horse's
// "$sit" and faces as it faces, and the horse, not the rider, walks. A
// rider's own approach would plan a path for legs that never move, so the
// riders' modules ride up through these instead.
#include "quarn/math/vector.h"
#include "quarn/os/timer.h"

class living_entity;
struct ai_component;

// The rider put on his horse: at its "$sit" bone (its own place where it has
// none), facing as it faces, and the horse given the rider's target.
void boss_ride_place_on_mount(living_entity* rider, living_entity* mount);
// What carries the rider: his horse while he sits on it, else his legs.
living_entity* boss_ride_body(living_entity* rider);
// A path for the body to the goal; the horse set travelling. False when no
// way is found.
bool boss_ride_plan(living_entity* rider, const vector& goal);
// One step along the planned ride: false once it has arrived.
bool boss_ride_step(living_entity* rider);
// The body stopped where it is.
void boss_ride_stop(living_entity* rider);
// One frame of the approach from the saddle: the horse carries the rider
// toward the target (its path planned anew every AI_REPLAN_MS through the
// timer given) until the edge distance is below the range, when the horse
// stops and the answer is true.
bool boss_ride_up(ai_component* ai, living_entity* target, float range, GameTimestamp* replan);
// The approach sub-states of a rider whose attack has its range from the
// boss table (the phoenix's, the serpent's): from the saddle the horse
// carries him into the chosen offense's range, where the engagement takes
// over; on foot the ordinary approach.
void boss_ride_approach(ai_component* ai, GameTimestamp* replan);
// The stance switch (combat sub-state 14) of a rider's own fight: the
// weapons taken up or laid down, then the fight goes on at the target.
void boss_ride_stance(ai_component* ai);
