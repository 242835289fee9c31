#pragma once
// The frame the table-driven bosses share (Pyrul first; Titus, the Ghost
// Rider, Machival and Calvek Oni fight on it too): three stages by hit
// points at 0.66 and 0.3 with a console override, the offense points of a
// three-stage boss table bound by their place in the file, the offense tags
// "$offense01".."$offense10" whose cones the area attacks strike into, an
// offense point dropped once it has waited 8001 ms without striking, the
// target kept until its retarget time, and the idle that waits for the
// fight to be started. Each boss keeps one BossFrame in its module's state
// and adds its own choices on top.
#include <cstdint>

#include "Engine/ai/boss_table.h"
#include "Engine/ai/boss_tally.h"
#include "quarn/math/vector.h"
#include "quarn/os/timer.h"

class living_entity;
class combat_state;
struct ai_component;

constexpr int BOSS_FRAME_STAGES = 3;
constexpr int BOSS_OFFENSE_TAGS = 10;
constexpr int BOSS_AREA_TARGETS = 6;
constexpr int BOSS_FRAME_CANDIDATES = 6;
constexpr int32_t BOSS_OFFENSE_EXPIRY_MS = 8001;

// An offense tag: its bone, and its place and facing in the world as of the
// last refresh.
struct BossOffenseTag {
  int bone = -1;
  vector dir{0, 0, 1};
  vector pos{0, 0, 0};
};

struct BossFrame {
  int stage = 1;
  int override_stage = 0;  // 0: by hit points; 1-3 held
  bool combat = false;     // the fight has been started (script or console)
  const BossOffensePoint* current = nullptr;
  GameTimestamp offense_timer;  // when the current offense was chosen
  bool expired = false;         // the last offense was dropped unused
  int32_t target = -1;
  GameTimestamp retarget;
  BossTally tally;
  BossOffenseTag tags[BOSS_OFFENSE_TAGS];
  int tag_count = 0;
  BossOffensePoint table[BOSS_FRAME_STAGES * BOSS_POINTS_PER_STAGE] = {};
  int32_t area[BOSS_AREA_TARGETS] = {};
  int area_count = 0;
  BossCandidate candidates[BOSS_FRAME_CANDIDATES];
  int candidate_count = 0;
};

// The stage a hit-point ratio gives: 1 at 0.66 and above, 2 at 0.3 and
// above, else 3.
int boss_frame_stage_for(float ratio);

// Everything back to the start of a fight (stage 1, no override, no target
// or offense, the tally cleared); the table and tags stay.
void boss_frame_reset(BossFrame& f);
// The entity's "$offense01".."$offense10" bones, in order, missing ones
// skipped (so a later tag moves up into the place of a missing one).
void boss_frame_find_tags(BossFrame& f, const living_entity* e);
// The tags' world places and directions: the bone's place in the model
// carried by the entity's position and motion offset.
void boss_frame_refresh_tags(BossFrame& f, const living_entity* e);
// Reads the boss's three-stage table (fatal when missing, as every table).
void boss_frame_read_table(BossFrame& f, const char* file);
// Point n (from 1) of a stage in file order; null when the table has none.
const BossOffensePoint* boss_frame_point(const BossFrame& f, int stage, int n);
// The stage and number (from 1) of a point of the frame's table; false
// for none.
bool boss_frame_point_place(const BossFrame& f, const BossOffensePoint* p, int* stage, int* n);

// The stage check of every update: a held stage different from the
// current one is entered (an out-of-range one is dropped), else the stage
// follows the hit points. The stage entered, 0 when it stayed. At 0 hit
// points during a cutscene the boss goes back to idle and is marked dead.
int boss_frame_check_stage(BossFrame& f, living_entity* e);
// The console's override: 0-3 taken, true; other values refused.
bool boss_frame_set_override(BossFrame& f, int value);
// A saved game's stage taken up at once: a stage the saved hit points
// would not give was a held one, and stays held.
void boss_frame_restore_stage(BossFrame& f, const living_entity* e, int stage);

// The idle: a combat phase left set without a move is cleared; otherwise,
// once the fight is started, the offense is cleared and the AI fights.
void boss_frame_idle(BossFrame& f, ai_component* ai);

// Whether a move of the entity is playing.
bool boss_frame_move_playing(living_entity* e);
// The live target (none when dead or gone).
living_entity* boss_frame_target(const BossFrame& f);
// The first steps of an offense choice: the target looked up, an attack
// left over without a move counted over, no target clearing the offense;
// an attack under way answers 5 with an offense current, else 0; a current
// offense answers 5 unless it waited 8001 ms outside sub-state 15, when it
// is dropped and remembered as expired. -1: choose anew.
int boss_frame_begin_choice(BossFrame& f, ai_component* ai);
// Tags refreshed and candidates gathered with the tally.
void boss_frame_gather(BossFrame& f, living_entity* boss);
// boss_choose_target over the candidates; a handle found becomes the
// target with a retarget time in [lo, hi) ms. The handle or -1.
int32_t boss_frame_choose(BossFrame& f, uint32_t mask, bool exclude_current, int lo, int hi);
// The candidate record of the target, null when it is none of them.
const BossCandidate* boss_frame_target_candidate(const BossFrame& f);
// Takes a point as the current offense (null leaves none), timed from now.
void boss_frame_take(BossFrame& f, const BossOffensePoint* p);

// The tag an offense point aims from (its number indexes the tags found);
// null when the number names no tag found.
const BossOffenseTag* boss_frame_tag_of(const BossFrame& f, const BossOffensePoint* p);
// Whether a place lies in a point's cone from a tag: the horizontal offset
// from the tag at most the point's maximum range, and its direction, dotted
// with the tag's, at least the point's cosine.
bool boss_frame_in_cone(const BossOffenseTag& tag, const BossOffensePoint& p, const vector& at);
// The area attacks: the heroes inside the current offense's cone (or
// within a horizontal distance whose square is below `squared`) whom the
// boss can hit, listed and the combat state armed; false with nobody.
bool boss_frame_collect_cone(BossFrame& f, combat_state* cs);
bool boss_frame_collect_near(BossFrame& f, combat_state* cs, float squared);
// One attack of the boss's combat state on every listed hero.
void boss_frame_area_hit(BossFrame& f, combat_state* cs);
