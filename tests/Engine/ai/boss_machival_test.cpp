// Machival's module on the world kit: his spell timers, started by his
// first target, his teleports among the "$tele" points (never the one he
// left, never one the level lacks, vanishing from frame 69 of his move and
// landing facing his target), the weights of his points by who stands in
// their reach, his lesser spell when nobody does, his casts queued behind
// their moves, the stun of spell 59, and a fight as the driver runs it.
#include "Engine/ai/boss_machival.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"
#include "tests/support/world_kit.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr float PI = 3.14159265f;

// Builds one row of the boss table. The angle is in degrees, and fields not set here keep the
// record's defaults.
BossPointRecord pt(int n, float max, float angle, const std::string& spell = "") {
  BossPointRecord p;
  p.name = "Offense " + std::to_string(n);
  p.max_range = max;
  p.angle = angle;
  p.variation = "variation " + std::to_string(n);
  p.spell = spell;
  return p;
}

// Cones of 6.0 at 45 degrees and 3.0 at 60, the near area 8.0 (spell 59).
const float CONE1 = 6.0f, CONE2 = 3.0f, NEAR = 8.0f;

// Sets up the module, the boss table and a creature type with the moves his spells and teleports
// need, but does not spawn him. A test therefore chooses whether the navpoints or the boss come
// first. The tests predict his random choices by seeding, making the same draws in the same order,
// and seeding again before the call.
class Machival : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    ai_install_core();
    boss_machival_install();
    kit.serve_boss_table("machival_boss.tbl",
                         boss_table_text(1, {pt(1, CONE1, 45.0f), pt(2, CONE2, 60.0f), pt(3, 10.0f, 180.0f),
                                             pt(4, NEAR, 180.0f, Spells[59].name), pt(5, 10.0f, 180.0f),
                                             pt(6, 10.0f, 180.0f)}));
    CharacterRecord r = table_demo_creature("Machival", true);
    r.hit_points = 500;
    // His great spells' cast moves (their spells have no variation of
    // their own), the lesser spell's of the attack list, his teleports.
    MoveRecord cast;
    cast.list = "cast";
    cast.animation = "mach_cast.mvf";
    cast.action = "mach cast";
    r.moves.push_back(cast);
    MoveRecord lesser;
    lesser.list = "attack";
    lesser.animation = "mach_lesser.mvf";
    lesser.action = "mach lesser";
    r.moves.push_back(lesser);
    for (const char* v : {"Deviziv teleport out", "Deviziv teleport in"}) {
      MoveRecord m;
      m.list = "movement";
      m.animation = std::string(v) + ".mvf";
      m.action = v;
      m.variation = v;
      r.moves.push_back(m);
    }
    type = kit.add_type(r);
    // The lengths are written as frames over 30: 100 frames to leave, so that frame 69 falls
    // inside the move, and 40 to arrive.
    kit.set_anim(type, "Deviziv teleport out", 100.0f / 30.0f, 0.0f);
    kit.set_anim(type, "Deviziv teleport in", 40.0f / 30.0f, 0.0f);
    // The tests run 1.6 s to be past the end of this move.
    kit.set_anim(type, "mach cast", 1.5f, 0.0f);
    kit.add_tag(type, "$offense01", vector(0, 1, 0), vector(0, 0, 1));
    kit.add_tag(type, "$offense02", vector(0, 1, 0), vector(0, 0, 1));
  }
  void TearDown() override { boss_modules_reset(); }
  void add_points(bool skip4 = true) {
    for (int i = 1; i <= 6; i++) {
      // Leaves out "$tele_04", so that index 3 of his six points is missing from the level.
      if (skip4 && i == 4) continue;
      // Point i stands at x = 10 * i, so the x he lands on tells which point was drawn.
      kit.add_navpoint(("$tele_0" + std::to_string(i)).c_str(), vector(10.0f * i, 0, -20.0f), 0.5f * i);
    }
  }
  living_entity* spawn(const vector& at = vector(0, 0, 0)) {
    mach = kit.spawn(type, at, OBJ_BOSS);
    return mach;
  }
  living_entity* hero(const vector& at, const char* who = "Ruvizo") {
    living_entity* h = kit.spawn(kit.type(who), at, OBJ_PLAYER);
    // Enough hit points to outlast whatever he does to them in a test, so that a hero is not lost
    // as a target by dying.
    h->max_hp_base = 100000.0f;
    h->hp = 100000.0f;
    return h;
  }
  // The target kept, the spell timers off: his choice goes to his points.
  void hold_target(living_entity* t) {
    MachivalState& s = machival_state();
    s.frame.target = t->handle;
    // Ten minutes in milliseconds, longer than a test runs, so no new target is drawn and no
    // random number is spent on one.
    s.frame.retarget.set(600000);
    // Marked as seen so that the choice does not treat this as his first target and start the
    // timers that are turned off below.
    s.seen = true;
    s.teleport.invalidate();
    s.spell100.invalidate();
    s.spell101.invalidate();
    s.spell102.invalidate();
  }
  // The number counts from 1, as in the table: point(4) is the row that carries spell 59.
  const BossOffensePoint* point(int n) { return boss_frame_point(machival_state().frame, 1, n); }
  // The result points into his queue, so it has to be read before the queue is cleared or changed.
  // It is null when no live action carries the spell.
  const ai_action* queued_spell(int spell) {
    for (const ai_action& a : mach->ai.queue)
      if (a.type != AI_ACTION_NONE && a.spell == spell) return &a;
    return nullptr;
  }
  int type = -1;
  living_entity* mach = nullptr;
};

TEST_F(Machival, HisSpellTimersStartOnlyAtHisFirstTarget) {
  spawn();
  MachivalState& s = machival_state();
  mach->ai.state = AI_STATE_COMBAT;
  EXPECT_EQ(machival_choose_offense(&mach->ai), 0) << "nobody: nothing, not even the lesser spell";
  EXPECT_FALSE(s.seen);
  EXPECT_FALSE(s.spell100.is_valid());
  EXPECT_FALSE(s.teleport.is_valid());
  living_entity* h = hero(vector(0, 0, 5));
  for (int seed : {3, 17, 4242}) {
    // Puts him back to before his first target, since the timers are drawn only on that occasion.
    s.seen = false;
    s.frame.target = -1;
    s.frame.current = nullptr;
    kit.seed(seed);
    // The target and its retarget time are drawn before the timers. These two calls use up the
    // same numbers, so that the next three match his.
    frand();  // the target's draw
    frand();  // its retarget time
    const int r100 = os_rand(), r101 = os_rand(), r102 = os_rand();
    kit.seed(seed);
    machival_choose_offense(&mach->ai);
    EXPECT_EQ(s.frame.target, h->handle);
    ASSERT_TRUE(s.seen);
    // The one timer with a fixed start. The spell timers are drawn: a remainder of 500 gives
    // 30000, 22500 and 15000 ms for spells 100, 101 and 102.
    EXPECT_EQ(s.teleport.time_left(), 70000);
    EXPECT_EQ(s.spell100.time_left(), (r100 % 1000) * 60) << seed;
    EXPECT_EQ(s.spell101.time_left(), (r101 % 1000) * 45) << seed;
    EXPECT_EQ(s.spell102.time_left(), (r102 % 1000) * 30) << seed;
  }
}

TEST_F(Machival, HisGreatSpellsAreQueuedBehindTheirMovesAndComeAgainAfter56To104Seconds) {
  spawn();
  mach->ai.state = AI_STATE_COMBAT;
  // Spell 101 goes to a hero in an exchange with him (mask bit 1): the
  // far target is left for the one who fights him close.
  living_entity* far = hero(vector(0, 0, 20));
  living_entity* h = hero(vector(0, 0, 3), "Zazuru");
  MachivalState& s = machival_state();
  // Held on the far hero so that a change of target can be seen when spell 101 comes.
  hold_target(far);
  struct Case {
    GameTimestamp* timer;
    int spell;
    bool at_point;
  } cases[] = {{&s.spell101, 101, false}, {&s.spell102, 102, true}, {&s.spell100, 100, true}};
  for (const Case& c : cases) {
    // Due at once, while the other two are still off or already set again for most of a minute, so
    // the case decides which spell comes.
    c.timer->set(0);
    // Set again for each case, because the time run at the end of the last one may have changed
    // what the hero is doing.
    h->ai.target = mach->handle;
    h->ai.state = AI_STATE_COMBAT;
    h->ai.sub_state = 15;
    kit.seed(c.spell);
    // Spell 101 picks a new target first, which costs two draws before its own timer is drawn. The
    // other two spells keep the target and draw the timer straight away.
    if (c.spell == 101) frand(), frand();  // the new target's draw and its retarget time
    // A draw of 0.5 gives 55999 + 24000 = 79999 ms. The range starts at 55999 and stays below
    // 104000.
    const int expected = 55999 + static_cast<int>(frand() * 48000.0f);
    kit.seed(c.spell);
    ASSERT_EQ(machival_choose_offense(&mach->ai), 1) << c.spell;
    EXPECT_EQ(c.timer->time_left(), expected) << c.spell;
    const ai_action* a = queued_spell(c.spell);
    ASSERT_NE(a, nullptr) << c.spell;
    EXPECT_EQ(a->priority, 5000);
    // Type 5 is the cast at a point and type 4 the cast at an entity, so the target is checked
    // only for the second.
    EXPECT_EQ(a->type, c.at_point ? 5 : 4);
    if (!c.at_point) {
      EXPECT_EQ(a->target, h->handle);
    }
    if (c.spell == 101) {
      EXPECT_EQ(s.frame.target, h->handle);
    }
    if (c.spell == 102) {
      EXPECT_NEAR(a->point.z, mach->pos.z, 1e-4f) << "at his own feet";
    }
    if (c.spell == 100) {
      EXPECT_NEAR(a->point.z, mach->pos.z + 1.0f, 1e-4f) << "a unit ahead of him";
    }
    EXPECT_EQ(s.cast_spell, c.spell);
    // While the cast move plays nothing new is chosen.
    s.frame.current = nullptr;
    // The answer is 5 as long as cast_spell is set, and no point may be chosen meanwhile.
    EXPECT_EQ(machival_choose_offense(&mach->ai), 5);
    EXPECT_EQ(s.frame.current, nullptr);
    kit.run(1.6f);
    // The update is what notices that the move has ended and clears cast_spell. Time passing does
    // not do it alone.
    boss_update(&mach->ai);
    EXPECT_EQ(s.cast_spell, -1) << "the move has finished";
    // Emptied so that the next case finds only the action it queued itself.
    ai_queue_clear(&mach->ai);
  }
}

TEST_F(Machival, HeTeleportsNeverToThePointHeLeftNorToOneTheLevelLacks) {
  add_points();  // "$tele_04" is missing
  spawn();
  MachivalState& s = machival_state();
  for (int i = 0; i < 6; i++) EXPECT_EQ(s.points[i].found, i != 3) << i;
  int last = -1, started = 0, refused = 0;
  for (int seed = 1; seed <= 60; seed++) {
    kit.seed(seed);
    // The same draw that he makes: one of six points, counted from 0. It is refused when it is the
    // last point used or index 3, and he does not draw again within the call.
    const int drawn = os_rand() % 6;
    const bool expect = drawn != last && drawn != 3;
    kit.seed(seed);
    ASSERT_EQ(machival_teleport_start(mach), expect) << seed;
    if (expect) {
      EXPECT_EQ(s.last_point, drawn);
      // Changes only on success. A refused draw leaves the last point as it was, so the prediction
      // has to do the same.
      last = drawn;
      started++;
    } else {
      refused++;
    }
    EXPECT_NE(s.last_point, 3);
    // Takes him out of the teleport just begun, so that the next seed starts from rest.
    mach->ai.state = AI_STATE_IDLE;
    mach->ai.sub_state = 0;
  }
  EXPECT_GT(started, 0);
  EXPECT_GT(refused, 0);
  // Through his choice: a refused draw tries again after 2000 ms.
  living_entity* h = hero(vector(0, 0, 20));
  hold_target(h);
  // Has to follow hold_target, which turns this timer off.
  s.teleport.set(0);
  // With point 0 as the last one used, the loop below looks for a seed that draws 0, which makes
  // the refusal certain.
  s.last_point = 0;
  int seed = 1;
  for (;; seed++) {
    kit.seed(seed);
    if (os_rand() % 6 == 0) break;
  }
  kit.seed(seed);
  mach->ai.state = AI_STATE_COMBAT;
  mach->ai.sub_state = 15;
  machival_choose_offense(&mach->ai);
  EXPECT_EQ(s.teleport.time_left(), 2000);
  EXPECT_NE(mach->ai.sub_state, MACHIVAL_SUB_OUT);
}

TEST_F(Machival, WithoutAnyTeleportPointHeStaysWhereHeIs) {
  spawn();
  // With no point in the level each draw must be refused, whatever the seed.
  for (int seed = 1; seed <= 12; seed++) {
    kit.seed(seed);
    EXPECT_FALSE(machival_teleport_start(mach));
  }
}

// The game sets him up as his character is made, before the level's
// navpoints are read: the points are there by the time he teleports.
TEST_F(Machival, PointsReadAfterHisSetUpAreTeleportedTo) {
  spawn();
  // Added after the spawn on purpose: points looked up once at his set-up would all count as
  // missing here.
  add_points();
  int started = 0;
  for (int seed = 1; seed <= 12; seed++) {
    kit.seed(seed);
    const int drawn = os_rand() % 6;
    kit.seed(seed);
    // Worked out before the call, because a successful start overwrites last_point.
    const bool expect = drawn != machival_state().last_point && drawn != 3;
    EXPECT_EQ(machival_teleport_start(mach), expect) << seed;
    started += expect;
    mach->ai.state = AI_STATE_IDLE;
    mach->ai.sub_state = 0;
  }
  EXPECT_GT(started, 0);
}

TEST_F(Machival, HeVanishesFromFrame69AndLandsOnThePointFacingHisTarget) {
  add_points();
  spawn();
  living_entity* h = hero(vector(40, 0, -10));
  hold_target(h);
  int seed = 1;
  for (;; seed++) {
    kit.seed(seed);
    const int i = os_rand() % 6;
    // Any seed will do whose draw is not the missing point. The generator is then seeded once more
    // to learn the draw, and again so that he makes the same one.
    if (i != 3) break;
  }
  kit.seed(seed);
  const int drawn = os_rand() % 6;
  kit.seed(seed);
  ASSERT_TRUE(machival_teleport_start(mach));
  ASSERT_EQ(mach->ai.sub_state, MACHIVAL_SUB_OUT);
  // Taken before he moves. He lands facing along the line from his old place to the target, here
  // (40, -10) or about (0.97, -0.24) at unit length, and not along the line from the new point.
  const vector aim = vector(h->pos.x - mach->pos.x, 0, h->pos.z - mach->pos.z);
  bool vanished_early = false, vanished = false;
  int frames = 0;
  // The cap of 200 frames is twice the length of the move, so a teleport that never ends fails the
  // test instead of hanging it.
  while (mach->ai.sub_state == MACHIVAL_SUB_OUT && frames++ < 200) {
    kit.frame();
    // Read before boss_combat, which may start the arrival move and with it a new frame count.
    const int f = kit.move_frame(mach);
    boss_combat(&mach->ai);
    // On landing he is active again, so this frame must not be weighed by the two checks below.
    if (mach->ai.sub_state != MACHIVAL_SUB_OUT) break;
    if (f < 69 && !(mach->flags & OF_ACTIVE)) vanished_early = true;
    if (f >= 69 && !(mach->flags & OF_ACTIVE)) vanished = true;
  }
  EXPECT_FALSE(vanished_early);
  EXPECT_TRUE(vanished);
  ASSERT_EQ(mach->ai.sub_state, MACHIVAL_SUB_IN);
  EXPECT_TRUE(mach->flags & OF_ACTIVE);
  // The draw counts from 0 and the names from 1, hence the + 1.
  EXPECT_NEAR(mach->pos.x, 10.0f * (drawn + 1), 1e-3f);
  EXPECT_NEAR(mach->pos.z, -20.0f, 1e-3f);
  const float len = std::sqrt(aim.x * aim.x + aim.z * aim.z);
  EXPECT_NEAR(mach->orient.forward.x, aim.x / len, 1e-3f) << "facing where his target stood";
  EXPECT_NEAR(mach->orient.forward.z, aim.z / len, 1e-3f);
  // Fully opaque again. A fade left over from the departure would show here.
  EXPECT_EQ(kit.model(mach)->alpha(), 255);
  for (int i = 0; i < 60 && mach->ai.sub_state == MACHIVAL_SUB_IN; i++) {
    kit.frame();
    boss_combat(&mach->ai);
  }
  EXPECT_EQ(mach->ai.state, AI_STATE_IDLE) << "move 139 played out";
}

TEST_F(Machival, HisPointsAreWeighedByTheHeroesInTheirReach) {
  spawn();
  living_entity* t = hero(vector(0, 0, 1));
  MachivalState& s = machival_state();
  mach->ai.state = AI_STATE_COMBAT;
  // Where a second hero stands, and the counts it gives with the target.
  struct Case {
    const char* what;
    float x, z;
  } cases[] = {
      {"beside the target", 0.5f, 1.5f},
      {"behind him", 0.0f, -2.0f},
      {"off to the side, far", 4.5f, 1.5f},
      {"far ahead", 0.0f, 6.5f},
  };
  living_entity* o = hero(vector(0, 0, 0), "Zazuru");
  for (const Case& c : cases) {
    o->pos = vector(c.x, 0, c.z);
    hold_target(t);
    // The counts are worked out here from the positions alone and then held against his own. The
    // order is the near area, the cone of 45 degrees, the cone of 60 degrees.
    int expect[3] = {0, 0, 0};
    for (living_entity* h : {t, o}) {
      const float dx = h->pos.x - mach->pos.x, dz = h->pos.z - mach->pos.z, l = std::sqrt(dx * dx + dz * dz);
      // Distances run from body to body, while the angle is taken between centres.
      const float d = l - mach->get_radius() - h->get_radius();
      const float dot = (dx * 0.0f + dz * 1.0f) / l;  // the target stands straight ahead
      expect[0] += d < NEAR;
      // Within the angle means a cosine at least as large as that of the limit: about 0.71 for 45
      // degrees, 0.5 for 60. The hero at (4.5, 1.5) has 0.32 and is in neither cone, though the
      // near area still counts him.
      expect[1] += d < CONE1 && dot >= std::cos(45.0f * PI / 180.0f);
      expect[2] += d < CONE2 && dot > std::cos(60.0f * PI / 180.0f);
    }
    for (int seed = 1; seed <= 5; seed++) {
      s.frame.current = nullptr;
      kit.seed(seed);
      const float r = frand();
      // With the second hero behind him the counts are 2, 1, 1 and the weights 0.2, 0.5, 0.5 of
      // 1.2. A draw below 0.17 takes the near area, below 0.58 the first cone, and anything higher
      // the second.
      const float w[3] = {0.1f * expect[0], 0.5f * expect[1], 0.5f * expect[2]};
      const float total = w[0] + w[1] + w[2];
      const int i = w[0] / total > r ? 0 : (w[0] + w[1]) / total > r ? 1 : 2;
      kit.seed(seed);
      ASSERT_EQ(machival_choose_offense(&mach->ai), 3) << c.what;
      int counts[3];
      machival_count_threats(mach, t, counts);
      EXPECT_EQ(counts[0], expect[0]) << c.what;
      EXPECT_EQ(counts[1], expect[1]) << c.what;
      EXPECT_EQ(counts[2], expect[2]) << c.what;
      // The near area comes first in the counts but is point 4 in the table. The cones keep their
      // numbers 1 and 2.
      EXPECT_EQ(s.frame.current, point(i == 0 ? 4 : i)) << c.what << " " << seed;
    }
  }
}

TEST_F(Machival, WithNobodyInReachHeCastsTheLesserSpellEvery3To5Seconds) {
  spawn();
  // Beyond the near area and both cones, so all three counts are 0 and no point can be weighed.
  living_entity* t = hero(vector(0, 0, 30));
  MachivalState& s = machival_state();
  mach->ai.state = AI_STATE_COMBAT;
  hold_target(t);
  kit.seed(9);
  // A draw of 0.5 gives 4000 ms.
  const int expected = 3000 + static_cast<int>(frand() * 2000.0f);
  kit.seed(9);
  ASSERT_EQ(machival_choose_offense(&mach->ai), 1);
  EXPECT_EQ(s.fallback.time_left(), expected);
  const ai_action* a = queued_spell(91);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->target, t->handle);
  EXPECT_EQ(a->priority, 5000);
  kit.run(1.1f);
  boss_update(&mach->ai);
  ASSERT_EQ(s.cast_spell, -1);
  // The cast is over by now, so the refusal is the timer's: 1.1 s have passed and the shortest
  // wait is 3 s. It answers 4, where a cast still playing gives 5.
  EXPECT_EQ(machival_choose_offense(&mach->ai), 4) << "waits for the timer";
  kit.advance(expected / 1000.0f);
  EXPECT_EQ(machival_choose_offense(&mach->ai), 1);
}

TEST_F(Machival, Spell59StunsTheTargetAlwaysAndOthersWithin8OnFourDrawsInFive) {
  spawn();
  living_entity* t = hero(vector(0, 0, 3));
  // This hero and the next stand 0.1 inside and 0.1 outside 8.0, measured between centres.
  living_entity* inside = hero(vector(7.9f, 0, 0), "Zazuru");
  living_entity* outside = hero(vector(0, 0, -8.1f), "Rivud");
  machival_state().frame.current = point(4);
  ASSERT_EQ(machival_state().frame.current->spell, 59);
  int stunned_inside = 0;
  for (int seed = 1; seed <= 30; seed++) {
    // Stuns from the last seed are wiped, or a hero hit once would count as hit in all later
    // passes.
    for (living_entity* h : {t, inside, outside}) ai_set_state(&h->ai, AI_STATE_IDLE, 0), h->ai.knock_down_ms = 0;
    kit.seed(seed);
    boss_attack_hit(mach, t);
    EXPECT_EQ(t->ai.state, AI_STATE_DISABLED);
    EXPECT_GE(t->ai.knock_down_ms, 2000);
    EXPECT_LT(t->ai.knock_down_ms, 3000);
    EXPECT_NE(outside->ai.state, AI_STATE_DISABLED);
    stunned_inside += inside->ai.state == AI_STATE_DISABLED;
  }
  // Four in five of 30 hits is 24 on average. The wide bounds show only that the draw falls both
  // ways, and more often for the stun than against it.
  EXPECT_GT(stunned_inside, 15);
  EXPECT_LT(stunned_inside, 30);
}

// The fight as the game runs it: started by the script's word, Machival
// finds his target, casts, and within 75 seconds teleports.
TEST_F(Machival, FromHisFirstTargetThroughACastAndATeleport) {
  // Drops the module the fixture installed by itself, so that the one found below can only come
  // from boss_layer_install.
  boss_modules_reset();
  ai_behaviour_install();
  boss_layer_install();
  ASSERT_NE(boss_module(BOSS_MACHIVAL), nullptr);
  add_points();
  spawn();
  living_entity* a = hero(vector(0, 0, 5));
  // The two are put on different teams for the fight, since here the driver runs him and no target
  // is set by hand.
  a->set_team(0);
  mach->set_team(2);
  mach->ai.state = AI_STATE_IDLE;
  ASSERT_TRUE(boss_start_fight(mach));
  const vector start = mach->pos;
  bool cast = false, teleported = false;
  // 80 seconds at 30 frames each: the teleport falls due 70 seconds after the first target, which
  // leaves room for refused draws that are tried again after 2 seconds. It stops early once both
  // have happened.
  for (int i = 0; i < 30 * 80 && !(cast && teleported); i++) {
    kit.frame();
    ai_frame(1.0f / 30.0f);
    cast |= machival_state().cast_spell >= 0;
    const float dx = mach->pos.x - start.x, dz = mach->pos.z - start.z;
    // The arrival state alone is not enough. He must also stand on the line z = -20 where the
    // points are, and more than a unit from his start.
    teleported |= mach->ai.sub_state == MACHIVAL_SUB_IN && std::fabs(mach->pos.z + 20.0f) < 1e-3f &&
                  dx * dx + dz * dz > 1.0f;
  }
  EXPECT_TRUE(machival_state().seen);
  EXPECT_TRUE(cast);
  EXPECT_TRUE(teleported);
  bool said = false;
  // Finds the text only at the very start of a line. The point's last digit is left open because
  // the draw is not fixed in this test.
  for (const std::string& l : kit.output) said |= l.rfind("Machival teleports to $tele_0", 0) == 0;
  EXPECT_TRUE(said);
  // Checks the console command by the last line it prints.
  console_execute("machival_combat");
  EXPECT_EQ(kit.output.back(), "Setting machival's ai state to combat\n");
}

}  // namespace
