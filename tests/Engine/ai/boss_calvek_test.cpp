// Calvek's module on the world kit: his decision as a table (cure, heal by
// his hit point mark, the special spells by his target's condition, his
// ordinary spells and spell 34's run), the teleport 15 from a hero on
// walkable ground, pulled to 5 seconds by two attackers and retried after
// 5 seconds with nobody to go to, the fade of his move out and the tint
// cleared at his arrival, and a fight as the driver runs it.
#include "Engine/ai/boss_calvek.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/ai/boss_teleport.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/characterinfo/table_words.h"
#include "Engine/rendering/scene.h"
#include "quarn/math/floatops.h"
#include "quarn/os/timer.h"
#include "tests/support/calvek_record.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

// Fixture for one boss on the world kit. SetUp installs the core and his module alone, so a test
// can call a single decision and read what it queued. Nearly every helper goes through the calvek
// pointer, which is null until spawn() has run, so a test spawns him first. His module's state is
// reached through calvek_state() and not held here, hence the module reset at both ends of each
// test.
class Calvek : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    ai_install_core();
    boss_calvek_install();
    CharacterRecord r = calvek_record(200);
    // Both teleport moves go into the record before add_type() makes a type of it; their lengths
    // are set by name below.
    for (const char* v : {"Deviziv teleport out", "Deviziv teleport in"}) {
      MoveRecord m;
      m.list = "movement";
      m.animation = std::string(v) + ".mvf";
      m.action = v;
      m.variation = v;
      r.moves.push_back(m);
    }
    type = kit.add_type(r);
    for (int s : {0, 1, 7, 8, 15, 26, 34}) kit.set_anim(type, ("calvek cast " + std::to_string(s)).c_str(), 1.0f, 0);
    // 100 frames at 30 a second, so the frames the fade test looks at, 73 to 99, all lie within
    // the move.
    kit.set_anim(type, "Deviziv teleport out", 100.0f / 30.0f, 0.0f);
    kit.set_anim(type, "Deviziv teleport in", 40.0f / 30.0f, 0.0f);
  }
  void TearDown() override {
    boss_modules_reset();
    // The tint belongs to the scene and not to the fixture, so a test that stops in mid-fade would
    // otherwise hand it on to the next. A handle of -1 means nobody is tinted.
    scene_set_tint(-1, 1.0f, 1.0f, 1.0f);
  }
  living_entity* spawn() {
    calvek = kit.spawn(type, vector(0, 0, 0), OBJ_BOSS);
    calvek->ai.state = AI_STATE_COMBAT;
    return calvek;
  }
  living_entity* hero(const vector& at, const char* who = "Ruvizo") {
    living_entity* h = kit.spawn(kit.type(who), at, OBJ_PLAYER);
    // Far more hit points than a test's blows and spells are meant to use up, with the maximum
    // raised along with the current value.
    h->max_hp_base = h->hp = 100000.0f;
    return h;
  }
  // Gives the spell of the first queued action of type 4, the kind that carries a cast, or -1 when
  // none is queued. queued_target() reads the same action, so the two answers belong together.
  int queued_spell() {
    for (const ai_action& a : calvek->ai.queue)
      if (a.type == 4) return a.spell;
    return -1;
  }
  int queued_target() {
    for (const ai_action& a : calvek->ai.queue)
      if (a.type == 4) return a.target;
    return -1;
  }
  // Ready for a decision: nothing pending, the queue empty.
  void settle() {
    CalvekState& s = calvek_state();
    // Straight after a cast a decision only answers 5, busy, so the tests that decide repeatedly
    // clear these before each new one.
    s.pending = s.move = -1;
    ai_queue_clear(&calvek->ai);
  }
  int type = -1;
  living_entity* calvek = nullptr;
};

TEST_F(Calvek, HisDecisionFollowsHisOwnAndHisTargetsCondition) {
  spawn();
  living_entity* t = hero(vector(0, 0, 6));
  CalvekState& s = calvek_state();
  const float max = static_cast<float>(calvek->get_max_points(0));
  // Each row is one decision with every input set afresh. The heal compares his hit points with
  // 0.8 of the mark: at 0.79 of a full mark he heals and the mark drops to 0.79, while at exactly
  // 0.8 he does not and the mark stays. A mark of 0 is only filled in from his present hit points,
  // without a heal.
  struct Case {
    const char* what;
    int own_status;       // -1 none
    float hp, mark;       // fractions of his maximum
    bool cure_due, special_due;
    uint32_t target_bits; // 0x01 by the tally, 0x08 silence, 0x10 blind
    int spell;            // -1: his ordinary turn
    int on_self;
    float new_mark;       // -1: unchanged
  } cases[] = {
      {"blind: cure", STATUS_BLIND, 1.0f, 1.0f, true, true, 0, 1, 1, -1},
      {"silenced: cure", STATUS_SILENCE, 1.0f, 1.0f, true, false, 0, 1, 1, -1},
      {"cursed: cure", STATUS_CURSE, 0.5f, 1.0f, true, false, 0, 1, 1, -1},
      {"poisoned: cure", STATUS_POISON, 1.0f, 1.0f, true, false, 0, 1, 1, -1},
      {"paralysed is no cure", STATUS_PARALYZE, 1.0f, 1.0f, true, false, 0, -1, 0, 1.0f},
      {"hurt below 0.8 of the mark: heal", -1, 0.79f, 1.0f, true, false, 0, 0, 1, 0.79f},
      {"at 0.8 of the mark: no heal", -1, 0.8f, 1.0f, true, false, 0, -1, 0, 1.0f},
      {"hurt but the cure not due", -1, 0.3f, 1.0f, false, false, 0, -1, 0, 1.0f},
      {"a mark of 0: taken as he stands", -1, 0.3f, 0.0f, true, false, 0, -1, 0, 0.3f},
      {"direct damage, not silenced: spell 8", -1, 1.0f, 1.0f, false, true, 0x01, 8, 0, -1},
      {"direct damage, silenced, not blind: 7", -1, 1.0f, 1.0f, false, true, 0x09, 7, 0, -1},
      {"not direct, not blind: 7", -1, 1.0f, 1.0f, false, true, 0x00, 7, 0, -1},
      {"blind and silenced: his ordinary turn", -1, 1.0f, 1.0f, false, true, 0x18, -1, 0, -1},
  };
  for (const Case& c : cases) {
    settle();
    // Conditions are wiped on both sides, or a row would inherit the blindness or silence of the
    // one before.
    for (status_effect_slot& slot : calvek->status) slot = status_effect_slot{};
    t->cure_all_status_effects();
    // A boss shrugs most of these off when a spell brings them; his cure
    // looks for them all the same.
    if (c.own_status >= 0) calvek->status[c.own_status].end_time = timer_game_clock + 60000;
    calvek->hp = c.hp * max;
    s.mark = c.mark * max;
    c.cure_due ? s.cure.set(0) : s.cure.set(20000);
    c.special_due ? s.special.set(0) : s.special.set(15000);
    // Kept well away from due, so that a teleport does not take the place of the cast the row
    // expects.
    s.teleport.set(20000);
    s.frame.tally.clear();
    // The last argument is the bit turned round: rows with 0x01 pass false, and those are the rows
    // that count as direct damage.
    boss_record_damage(s.frame.tally, -10.0f, t->handle, !(c.target_bits & 0x01));
    if (c.target_bits & 0x08) t->apply_status_effect(STATUS_SILENCE, 60000, -1, 1.0f, -1, false);
    if (c.target_bits & 0x10) t->apply_status_effect(STATUS_BLIND, 60000, -1, 1.0f, -1, false);
    // Having no target makes the decision draw one, which uses up two random numbers before the
    // spell's own. The replay below skips exactly two, so a target left over from the last row
    // would put it out of step.
    s.frame.target = -1;
    s.repeats = 0;
    kit.seed(5);
    frand(), frand();  // the target's draw and its retarget time
    const float r = frand();
    const int ordinary = r < 0.6f ? 34 : 15;  // nothing of 26, 29, 78 lives; no run of 34 yet
    // Seeded again so that the decision meets the same numbers the replay has just read.
    kit.seed(5);
    ASSERT_EQ(calvek_decide(&calvek->ai), 1) << c.what;
    EXPECT_EQ(queued_spell(), c.spell >= 0 ? c.spell : ordinary) << c.what;
    EXPECT_EQ(queued_target(), c.on_self ? calvek->handle : t->handle) << c.what;
    if (c.new_mark >= 0.0f) {
      EXPECT_FLOAT_EQ(s.mark, c.new_mark * max) << c.what;
    }
    EXPECT_EQ(calvek_decide(&calvek->ai), 5) << c.what << ": busy while the cast move plays";
  }
}

TEST_F(Calvek, HisOrdinarySpellsAndSpell34NeverThreeTimesInARow) {
  // Paralysed, a draw below 0.5 gives 26, but 15 if a fire is live. Otherwise a draw below 0.6
  // gives 34, until two have gone before: then 0.59 gives 26 with no fire live and 15 with three.
  // From the threshold up it is 15.
  struct Case {
    bool paralysed;
    int live;
    float r;
    int repeats, spell;
  } cases[] = {
      {true, 0, 0.49f, 0, 26}, {true, 0, 0.5f, 0, 15}, {true, 1, 0.1f, 0, 15}, {false, 0, 0.59f, 0, 34},
      {false, 0, 0.59f, 1, 34}, {false, 0, 0.59f, 2, 26}, {false, 3, 0.59f, 2, 15}, {false, 0, 0.6f, 0, 15},
      {false, 1, 0.2f, 0, 34},
  };
  for (const Case& c : cases)
    EXPECT_EQ(calvek_attack_spell(c.paralysed, c.live, c.r, c.repeats), c.spell)
        << c.paralysed << " " << c.live << " " << c.r << " " << c.repeats;
  // Through his decisions: never three 34s in a row, and no 26 while a
  // fire of spell 26 burns.
  spawn();
  living_entity* t = hero(vector(0, 0, 6));
  CalvekState& s = calvek_state();
  // With cure, special and teleport all far off, only the ordinary choice is left to decide.
  s.cure.set(600000);
  s.special.set(600000);
  s.teleport.set(600000);
  // A live fire of his own rules out 26, so the spell that breaks a run of 34 has to be 15.
  fx_add_area_effect("fire.vfx", 26, calvek->handle, t->pos, nullptr);
  int run = 0;
  for (int i = 0; i < 40; i++) {
    // settle() leaves the repeat count alone, so the run carries over from one decision to the
    // next.
    settle();
    ASSERT_EQ(calvek_decide(&calvek->ai), 1);
    const int spell = queued_spell();
    EXPECT_NE(spell, 26);
    run = spell == 34 ? run + 1 : 0;
    EXPECT_LE(run, 2);
  }
}

TEST_F(Calvek, HeTeleports15FromAHeroOnWalkableGround) {
  spawn();
  CalvekState& s = calvek_state();
  // Nobody to go to: tried again in 5 seconds, and the log says so.
  kit.output.clear();
  EXPECT_FALSE(calvek_teleport_start(calvek));
  EXPECT_EQ(s.teleport.time_left(), 5000);
  ASSERT_FALSE(kit.output.empty());
  EXPECT_EQ(kit.output.back(), "Calvek finds no hero to teleport to; again in 5000 ms\n");
  living_entity* h = hero(vector(4, 0, 8));
  // Places west of the hero are blocked.
  kit.add_obstacle(4.0f - 15.0f, 8.0f, 12.0f);
  for (int seed = 1; seed <= 20; seed++) {
    // A start that succeeded leaves him in the teleport's sub state, so each seed puts him back to
    // ordinary combat.
    ai_set_state(&calvek->ai, AI_STATE_COMBAT, 15);
    kit.seed(seed);
    // Replayed: up to five tries of a hero (one here) and a direction.
    bool expect = false;
    vector expected;
    for (int i = 0; i < 5 && !expect; i++) {
      // The choice of hero costs a draw even with a single hero to choose from.
      frand();
      // The x draw comes before the z draw; swapping them would mirror the expected place.
      float dx = frand() - 0.5f, dz = frand() - 0.5f;
      const float l = std::sqrt(dx * dx + dz * dz);
      expected = vector(4.0f + dx / l * 15.0f, 0, 8.0f + dz / l * 15.0f);
      const float ox = expected.x - (4.0f - 15.0f), oz = expected.z - 8.0f;
      // 144 is the obstacle's radius of 12 squared. A direction due west lands on its centre at
      // (-11, 8) and is refused; due east lands at (19, 8), 30 away, and is open.
      expect = ox * ox + oz * oz >= 144.0f;
    }
    kit.seed(seed);
    s.teleport.set(0);
    ASSERT_EQ(calvek_teleport_start(calvek), expect) << seed;
    if (expect) {
      EXPECT_NEAR(s.point.x, expected.x, 1e-3f) << seed;
      EXPECT_NEAR(s.point.z, expected.z, 1e-3f) << seed;
      EXPECT_NEAR(std::hypot(s.point.x - h->pos.x, s.point.z - h->pos.z), 15.0f, 1e-3f);
      EXPECT_EQ(calvek->ai.sub_state, BOSS_TELEPORT_SUB_OUT);
      EXPECT_EQ(s.teleport.time_left(), 20000);
      EXPECT_EQ(s.frame.target, h->handle);
    } else {
      EXPECT_EQ(s.teleport.time_left(), 5000);
      ASSERT_FALSE(kit.output.empty());
      EXPECT_EQ(kit.output.back(), "Calvek finds no open ground 15 from a hero; again in 5000 ms\n") << seed;
    }
  }
}

TEST_F(Calvek, TwoAttackersPullHisTeleportTo5Seconds) {
  spawn();
  living_entity* a = hero(vector(0, 0, 2));
  living_entity* b = hero(vector(2, 0, 0), "Zazuru");
  CalvekState& s = calvek_state();
  s.teleport.set(20000);
  s.cure.set(600000);
  s.special.set(600000);
  // Sets the three things that make a hero count as his attacker: he is the target, the state is
  // combat and the sub state is 15.
  auto attack = [&](living_entity* h) {
    h->ai.target = calvek->handle;
    h->ai.state = AI_STATE_COMBAT;
    h->ai.sub_state = 15;
  };
  attack(a);
  ASSERT_EQ(ai_count_attackers(&calvek->ai), 1);
  settle();
  calvek_decide(&calvek->ai);
  EXPECT_EQ(s.teleport.time_left(), 20000) << "one attacker changes nothing";
  attack(b);
  ASSERT_EQ(ai_count_attackers(&calvek->ai), 2);
  settle();
  calvek_decide(&calvek->ai);
  EXPECT_EQ(s.teleport.time_left(), 5000);
  // Tells a cap from a reset: with two still attacking, setting the timer to 5000 at each decision
  // would read 5000 here and he would never get away.
  kit.advance(1.0f);
  settle();
  calvek_decide(&calvek->ai);
  EXPECT_EQ(s.teleport.time_left(), 4000) << "pulled, not held back";
}

TEST_F(Calvek, HeFadesTintedFromFrame73AndArrivesUntinted) {
  // The tint climbs over the 12 frames from 73 to 85, so frame 79 gives 6/12 = 0.5. Only then does
  // the alpha fall, over the 10 frames to 95: frame 90 is halfway, 127.5 cut to 127.
  struct Case {
    float frame, tint;
    int alpha;
  } cases[] = {{60, 0, 255}, {73, 0, 255}, {79, 0.5f, 255}, {85, 1, 255}, {90, 1, 127}, {95, 1, 0}, {99, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(calvek_tint_at(c.frame), c.tint) << c.frame;
    EXPECT_EQ(calvek_alpha_at(c.frame), c.alpha) << c.frame;
  }
  spawn();
  living_entity* h = hero(vector(0, 0, 6));
  CalvekState& s = calvek_state();
  kit.seed(2);
  ASSERT_TRUE(calvek_teleport_start(calvek));
  bool tinted = false;
  for (int i = 0; i < 200 && calvek->ai.sub_state == BOSS_TELEPORT_SUB_OUT; i++) {
    kit.frame();
    // Read before boss_combat() runs, so the tint is compared with the frame it was worked out
    // from.
    const int f = kit.move_frame(calvek);
    boss_combat(&calvek->ai);
    // This call may be the one that brings him to his arrival, where the tint is already gone and
    // the checks below no longer hold.
    if (calvek->ai.sub_state != BOSS_TELEPORT_SUB_OUT) break;
    float r, g, b;
    const int handle = scene_tint(&r, &g, &b);
    if (f >= 73) {
      EXPECT_EQ(handle, calvek->handle) << f;
      // One frame of the climb is worth about 0.083, so this margin still catches a tint that is a
      // frame out.
      EXPECT_NEAR(r, calvek_tint_at(static_cast<float>(f)), 0.05f) << f;
      tinted = true;
    }
    if (f >= 95) {
      EXPECT_EQ(kit.model(calvek)->alpha(), 0) << f;
    }
  }
  // Without this the test would pass even if the loop had ended before frame 73 and checked
  // nothing.
  EXPECT_TRUE(tinted);
  ASSERT_EQ(calvek->ai.sub_state, BOSS_TELEPORT_SUB_IN);
  float r, g, b;
  EXPECT_EQ(scene_tint(&r, &g, &b), -1) << "the tint is cleared at his arrival";
  EXPECT_EQ(kit.model(calvek)->alpha(), 255);
  EXPECT_NEAR(calvek->pos.x, s.point.x, 1e-3f);
  EXPECT_NEAR(calvek->pos.z, s.point.z, 1e-3f);
  const float fx = h->pos.x - s.point.x, fz = h->pos.z - s.point.z, l = std::hypot(fx, fz);
  EXPECT_NEAR(calvek->orient.forward.x, fx / l, 1e-3f) << "facing the hero";
  EXPECT_NEAR(calvek->orient.forward.z, fz / l, 1e-3f);
}

// The fight as the game runs it: he starts himself, casts at the hero,
// teleports near him at 20 seconds and heals himself at his next cure
// turn, once he has arrived.
TEST_F(Calvek, ThroughATeleportAndAHeal) {
  // SetUp put in his module alone; this fight needs the whole boss layer and the behaviours, so it
  // starts again from nothing.
  boss_modules_reset();
  ai_behaviour_install();
  boss_layer_install();
  ASSERT_NE(boss_module(BOSS_CALVEK), nullptr);
  spawn();
  calvek->ai.state = AI_STATE_IDLE;
  calvek->set_team(2);
  living_entity* h = hero(vector(0, 0, 8));
  h->set_team(0);
  const float max = static_cast<float>(calvek->get_max_points(0));
  calvek->hp = 0.5f * max;
  bool cast = false, teleported = false, healed = false;
  // At most 1200 frames, 40 seconds, which leaves room for the teleport due at 20. It stops as
  // soon as all three things have been seen, in whatever order they came.
  for (int i = 0; i < 30 * 40 && !(cast && teleported && healed); i++) {
    kit.frame();
    ai_frame(1.0f / 30.0f);
    // The flags only ever gather: a cast or a pending heal may be gone by the next frame, so each
    // is looked for in every frame.
    for (const ai_action& a : calvek->ai.queue) cast |= a.type == 4 && a.target == h->handle;
    // Spell 0 is the heal, as in the decision table, so a pending 0 means he has begun one; -1
    // would mean nothing is pending.
    healed |= calvek_state().pending == 0;
    teleported |= calvek->ai.sub_state == BOSS_TELEPORT_SUB_IN &&
                  std::fabs(std::hypot(calvek->pos.x - h->pos.x, calvek->pos.z - h->pos.z) - 15.0f) < 0.5f;
  }
  EXPECT_TRUE(cast);
  EXPECT_TRUE(teleported);
  EXPECT_TRUE(healed) << "at half his hit points, his first cure turn heals";
}

}  // namespace
