#pragma once
// Machival (character type id 197), the last form of the ending's fight in
// the temple: no stages. He teleports every 70 seconds among the level's
// points "$tele_01".."$tele_06", never back to the one he left; once he
// has found his first target his three great spells (100, 101, 102) come
// on long random timers, a lesser one (91) when nobody stands in reach of
// his attacks, and otherwise he strikes with the points of
// machival_boss.tbl weighed by how many heroes stand in each one's reach.
// He waits in his idle until the level script (or the console's
// machival_combat) starts the fight.
#include "Engine/ai/boss_frame.h"
#include "Engine/ai/boss_teleport.h"

class living_entity;

constexpr int MACHIVAL_TELEPORT_POINTS = 6;
constexpr int32_t MACHIVAL_TELEPORT_MS = 70000;
constexpr int32_t MACHIVAL_TELEPORT_RETRY_MS = 2000;
constexpr int MACHIVAL_CAST_PRIORITY = 5000;
// The frame of the teleport-out move from which he is gone from sight.
constexpr float MACHIVAL_VANISH_FRAME = 69.0f;
// His teleport moves (movement list) and the combat sub-states they play in.
constexpr int MACHIVAL_MOVE_OUT = BOSS_TELEPORT_OUT_MOVE, MACHIVAL_MOVE_IN = BOSS_TELEPORT_IN_MOVE;
constexpr int MACHIVAL_SUB_OUT = BOSS_TELEPORT_SUB_OUT, MACHIVAL_SUB_IN = BOSS_TELEPORT_SUB_IN;

struct MachivalState {
  BossFrame frame;
  bool seen = false;  // the first target was found: the spell timers run
  GameTimestamp teleport, spell100, spell101, spell102, fallback;
  int cast_spell = -1;  // the spell whose cast move plays, -1 none
  int cast_move = -1;
  BossNavPlace points[MACHIVAL_TELEPORT_POINTS];
  int last_point = -1;  // index of the point used last, -1 none
  int going_to = -1;    // index of the point of the teleport under way
  vector facing{0, 0, 1};
  int teleport_move = -1;
};

// Plugs the module in for type id 197 (the game's start-up).
void boss_machival_install();

MachivalState& machival_state();
// The offense kind of a point: points 1 and 2 the cone attacks (7), 3 is
// 2, 4 the near area (3), 5 is 4 and 6 is 5; -1 none.
int machival_offense_kind(const BossOffensePoint* p);
// The offense choice of one think: 0 nothing (back to idle), 1 a spell or
// teleport started, 3 a new offense, 4 wait, 5 carry on.
int machival_choose_offense(ai_component* ai);
// The heroes in reach of his points about the target's direction: the
// near count (point 4's range), and the counts of his two cones (points 1
// and 2).
void machival_count_threats(living_entity* boss, const living_entity* target, int counts[3]);
// Starts a teleport to a drawn point; false when the draw is refused (the
// point used last, or one the level lacks).
bool machival_teleport_start(living_entity* boss);
// A random duration of his great spells' timers, 55999-103999 ms.
int machival_spell_ms();
