#pragma once
// Deviziv (character type id 81), the beast of the abbey of Odrin: three
// stages by his hit points (at 2/3 and 1/3, both ways unless the console's
// `stage` holds one). In every stage he swings and bites by where his
// target stands and, from 5 to 20 units, fires his beam (a lightning bolt
// at a target more than 2 above or below), his skin glowing as it strikes;
// in stage 2 he seizes a hero, holds him up to 30 s or until he has lost
// 250 hit points, and throws him; in stage 3 he fades out and reappears 14
// units from a hero, opening with the beam. The level's light follows his
// hit points, so it darkens as he weakens. Only a single machine or the
// host decides; the host tells the others each switch of his state.
#include <cstdint>

#include "Engine/ai/boss_throw.h"
#include "quarn/math/vector.h"
#include "quarn/os/timer.h"

class living_entity;
struct ai_component;

// His combat sub-states, beside the common 15 (close combat) and 22
// (approach).
constexpr int DEVIZIV_SUB_BEAM = 50, DEVIZIV_SUB_TELEPORT_OUT = 51, DEVIZIV_SUB_TELEPORT_IN = 52,
              DEVIZIV_SUB_GRAB = 53, DEVIZIV_SUB_GRAB_APPROACH = 54, DEVIZIV_SUB_RELEASE = 55;
// His moves (attack list): the bite, swings, grab, release, blow while
// holding and the beam; the teleport's out and in (movement list); the
// held hero's pose, his own gait while holding and after (state list).
constexpr int DEVIZIV_BITE = 131, DEVIZIV_SWING_NEAR = 132, DEVIZIV_SWING_FAR = 133, DEVIZIV_GRAB = 134,
              DEVIZIV_RELEASE = 135, DEVIZIV_HOLDING_BLOW = 136, DEVIZIV_BEAM = 137;
constexpr int DEVIZIV_HELD_POSE = 140, DEVIZIV_HOLDING_GAIT = 141, DEVIZIV_AFTER_THROW_GAIT = 147;
constexpr float DEVIZIV_BEAM_DAMAGE = 125.0f, DEVIZIV_GRAB_DAMAGE = 96.0f, DEVIZIV_GLOW = 1.8f;
constexpr float DEVIZIV_HOLD_SECONDS = 30.0f, DEVIZIV_RELEASE_LOSS = 250.0f, DEVIZIV_TELEPORT_DISTANCE = 14.0f;
constexpr int32_t DEVIZIV_CLOSE_BEAM_MS = 6000, DEVIZIV_STAGE3_BEAM_MS = 20000, DEVIZIV_TELEPORT_MS = 20000,
                  DEVIZIV_TELEPORT_RETRY_MS = 500, DEVIZIV_RETARGET_MS = 5000, DEVIZIV_THROW_MS = 10000;

struct DevizivState {
  living_entity* boss = nullptr;  // the one initialised last
  int stage = 1;
  int forced = 0;  // `stage`'s held stage, 0 none
  vector bite{0, 0, 0}, pickup{0, 0, 0};  // model-space tag places
  float pickup_radius = 0.0f, swing_radius = 0.0f;
  int grab_bone = -1;
  int glow = -1;   // the skin glow bitmap, -1 none
  int move = -1;   // the special move that plays
  int32_t victim = -1, thrown = -1;
  float release_hp = 0.0f;
  float hold = 0.0f;  // seconds left of the hold
  // The frame clock the hold was last counted down at: the decision step
  // runs more than once in some frames and not at all during a blow.
  double hold_counted = -1.0;
  BossFlight flight;  // the held hero's carry velocity, then the thrown one's flight
  vector teleport_point{0, 0, 0}, teleport_facing{0, 0, 1};
  int teleport_layer = 0;
  bool beam_hit = false, lightning = false;
  bool fade_told = false;  // the current teleport's fade is in the log
  GameTimestamp throw_timer, teleport, beam, attack_gate, retarget;
  float light = 1.0f;  // the level's light scale he last set
};
DevizivState& deviziv_state();

void boss_deviziv_install();

// The stage hit points give: 3 below 1/3, 2 below 2/3, else 1.
int deviziv_stage_for(float ratio);
// The decision step (single machine or host): stage and light, the hold's
// end, the grab in stage 2, the teleport in stage 3, the beam, death.
void deviziv_decide(living_entity* boss, living_entity* target);
// The close attack's variation against a target: 136 while he holds a
// hero, else one (picked by frand()) of 132 when the centre distance is
// inside the swing radius, 133 when it is less than 0.5 inside it (or
// outside), and 131 when the target stands within 0.15 (squared) of the
// bite's place; -1 when none fits.
int deviziv_close_variation(const living_entity* boss, const living_entity* target);
// Starts the beam at a target 5 to 20 units away; false otherwise.
bool deviziv_beam_start(living_entity* boss, living_entity* target);
// Starts a teleport 14 units from a hero; false (retried in 500 ms) with
// none or no walkable place in five tries.
bool deviziv_teleport_start(living_entity* boss);
// Lets go of the held hero: the release move, thrown at its tag 8.
void deviziv_release(living_entity* boss);
// The retarget gate: true at most once every 5 s.
bool deviziv_retarget_gate();
