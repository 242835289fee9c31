#pragma once
// The tentacle beasts (character type id 147): up to four creatures that
// rise out of water round the party, swipe at every hero in reach, take
// turns diving and surfacing, and can seize a hero, squeeze him and throw
// him away. One module serves all four, with one record per tentacle. No
// story level holds them, so the module runs its battle step itself, once a
// frame; the console's `tentacles` starts a battle round the party and
// `tentacle_test` only makes them dive and rise.
#include <cstdint>

#include "Engine/ai/boss_tally.h"
#include "quarn/math/vector.h"
#include "quarn/os/timer.h"

class living_entity;
struct Move_info;

constexpr int TENTACLE_MAX = 4;
constexpr int TENTACLE_SWEEP_MAX = 5;

enum TentacleFlags : uint32_t { TF_SUBMERGED = 1, TF_SURFACING = 2, TF_DIVING = 4 };
enum TentacleAttack { TA_NONE = -1, TA_SWIPE = 0, TA_CLOSE = 1, TA_GRAB = 2 };

struct TentacleRecord {
  BossTally tally;
  const Move_info* pending = nullptr;
  bool struck = false;  // the pending attack has been engaged (after turning to face its target)
  living_entity* entity = nullptr;  // null: a free record
  uint32_t flags = 0;
  int32_t target = -1;
  int sweep_count = 0;
  int32_t sweep[TENTACLE_SWEEP_MAX] = {-1, -1, -1, -1, -1};
  int32_t death_move = -1;
  GameTimestamp attack_delay;
  int grab_bone = -1;
  int32_t victim = -1;
  float release_hp = 0.0f;
  GameTimestamp hold, squeeze;
  int32_t thrown = -1;
  vector throw_velocity{0, 0, 0};
  float throw_fall = 0.0f;
  vector last_ground{0, 0, 0};  // the last walkable point under the victim
  float reach = 0.0f;
  vector swipe_pos{0, 0, 0};
  vector squeeze_base{0, 0, 0};
  GameTimestamp dive;
  // Under water it shows its submerged pose in every gait; the gaits it
  // stood in are kept here until it rises.
  bool sunk = false;
  int32_t up_gaits[12] = {};
};

struct TentacleState {
  bool initialised = false;
  bool battle = false;
  bool test = false;
  int up = 0, dead = 0;
  bool grab_allowed = true;
  GameTimestamp grab_timer;
  int last_up = -1;
  // The type's swipe (attack 1), close attack (2), grab (134) and release
  // (135), found at init.
  const Move_info* moves[4] = {};
  // The draw below which the decision seizes a hero. The beasts never do
  // on their own; a test or a level that wants the grab raises it.
  float grab_chance = 0.0f;
  TentacleRecord records[TENTACLE_MAX];
};
TentacleState& tentacle_state();

void boss_tentacles_install();

// The record bound to a tentacle; null for a fifth one or anything else.
TentacleRecord* tentacle_record(const living_entity* e);
// The attack the record has pending.
int tentacle_attack(const TentacleRecord& r);
// The decision step: 3 an attack chosen, 4 nothing in reach, 5 busy.
int tentacle_decide(TentacleRecord& r);
// The level script's two operations: a dive (or rise) after `ms`, and the
// battle step of each frame.
void tentacle_schedule_dive(TentacleRecord& r, int32_t ms);
void tentacle_battle_step();
// The console's set-up round "$npc034"; the battle flag as given.
void tentacle_setup(bool battle);
// Where a hero held at the grab tag hangs: 1.5 below the tag along his up.
vector tentacle_hang_point(const vector& tag, const vector& up);

// What the set-up asks of the game: the hero it puts in control, whom the
// camera follows (its view reset when asked).
struct TentacleGameHooks {
  void (*control)(living_entity* hero) = nullptr;
  void (*camera_follow)(living_entity* e, bool reset_view) = nullptr;
};
void tentacle_set_game_hooks(const TentacleGameHooks& hooks);
const TentacleGameHooks& tentacle_game_hooks();
