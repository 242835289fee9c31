// The tentacle beasts on the world kit: four records and no fifth, the
// attack each draw chooses by where the heroes stand, the swipe's sweep of
// everyone in reach, the dives and rises on their timers and the quick test
// cycle, the grab driven from the test through the squeeze, the release and
// the throw to its landing (the flight integrated here), their death, and a
// client's copy playing the release its host switched to.
#include "Engine/ai/boss_tentacles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/os.h"
#include "quarn/os/console.h"
#include "tests/support/tentacle_pool.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr auto move = kit_move;

// In the tentacle's model: the swipe's tag 4 up and 6 ahead (a reach of
// sqrt(52)), the squeeze's 2 ahead on the water, the grab point 8 up, 3
// ahead.
const vector SWIPE_TAG(0, 4, 6), SQUEEZE_TAG(0, 0, 2), GRAB_TAG(0, 8, 3);

class Tentacles : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    ai_install_core();
    tentacle_state() = TentacleState{};
    boss_tentacles_install();
    CharacterRecord t = table_demo_creature("Tentacle Beast", false);
    t.hit_points = 200;
    t.moves = {move("attack", "swipe", "variation 1"),        move("attack", "slam", "variation 2"),
               move("attack", "grab", "Deviziv roar"),        move("attack", "letgo", "Deviziv breath"),
               move("death", "sink", "backward"),             move("state", "holding", "pick up ready"),
               move("movement", "walk", "walk")};
    type = kit.add_type(t);
    ASSERT_EQ(Character_infos[type].kind, BOSS_TENTACLE_BEAST);
    kit.add_tag(type, "$tag-27-swipe", SWIPE_TAG);
    kit.add_tag(type, "$tag-35-squeeze", SQUEEZE_TAG);
    kit.add_tag(type, "$tag-grab-point", GRAB_TAG);
    kit.set_anim(type, "grab", 2.0f, 0.0f);
    kit.add_move_tag(type, "grab", 7, 1.0f);
    kit.set_anim(type, "letgo", 2.0f, 0.0f);
    kit.add_move_tag(type, "letgo", 8, 1.0f);
    kit.set_anim(type, "sink", 1.5f, 0.0f);
    // A hero who can be held: his flail (state action 140) and his landing
    // (movement 1).
    CharacterRecord h = table_demo_creature("Generic Fighter", true);
    h.hit_points = 200;
    h.moves.push_back(move("state", "flail", "flail"));
    h.moves.push_back(move("movement", "land", "variation 1"));
    held_type = kit.add_type(h);
    kit.set_anim(held_type, "land", 0.5f, 0.0f);
  }
  void TearDown() override { boss_modules_reset(); }

  living_entity* tentacle(const vector& at) {
    living_entity* e = kit.spawn(type, at, OBJ_BOSS);
    boss_init(&e->ai);  // bound once however often it is initialised
    return e;
  }
  static int slot_of(living_entity* e) { return e->current_move ? e->current_move->anim_slot : -1; }
  living_entity* hero(const vector& at, int t = -1) {
    living_entity* h = kit.spawn(t < 0 ? held_type : t, at, OBJ_PLAYER);
    h->hp = 200.0f;
    return h;
  }
  // One AI pass of the beasts' hooks over a frame.
  void pass(const std::vector<living_entity*>& beasts, float dt = 1.0f / 30.0f) {
    kit.frame(dt);
    for (living_entity* b : beasts) {
      if (b->ai.state == AI_STATE_IDLE) boss_idle(&b->ai);
      boss_update(&b->ai);
      boss_combat(&b->ai);
      boss_driver_tick(b);
    }
  }
  int type = -1, held_type = -1;
};

float reach() { return std::sqrt(SWIPE_TAG.y * SWIPE_TAG.y + SWIPE_TAG.z * SWIPE_TAG.z); }

TEST_F(Tentacles, FourAreBoundAndAFifthIsLeftAlone) {
  std::vector<living_entity*> b;
  for (int i = 0; i < 5; i++) b.push_back(tentacle(vector(10.0f * i, 0, 0)));
  for (int i = 0; i < 4; i++) {
    TentacleRecord* r = tentacle_record(b[i]);
    ASSERT_NE(r, nullptr) << i;
    EXPECT_NEAR(r->reach, reach(), 1e-4f);
    EXPECT_NEAR(r->swipe_pos.x, 10.0f * i, 1e-4f);
    EXPECT_NEAR(r->squeeze_base.z, 2.0f, 1e-4f);
    EXPECT_EQ(r->victim, -1);
    EXPECT_EQ(r->thrown, -1);
  }
  EXPECT_EQ(tentacle_record(b[4]), nullptr);
  tentacle_state().battle = true;
  hero(vector(40, 0, 1));
  b[4]->hp = 0.0f;
  for (int i = 0; i < 10; i++) pass({b[4]});
  EXPECT_EQ(b[4]->ai.sub_state, 0) << "the fifth takes no part";
  EXPECT_FALSE(b[4]->state & ES_DEAD);
  EXPECT_FALSE(boss_offense_begin(&b[4]->combat));
}

// The draw that the decision takes, replayed from the same seed.
float draw_for(int seed) {
  os_random_seed(seed);
  return frand();
}

TEST_F(Tentacles, TheDrawAndWhereHeroesStandChooseTheAttack) {
  int low = -1, high = -1;
  for (int s = 1; s < 200 && (low < 0 || high < 0); s++) (draw_for(s) < 0.3f ? low : high) = s;
  ASSERT_GE(low, 0);
  ASSERT_GE(high, 0);
  struct Case {
    const char* what;
    std::vector<vector> heroes;
    bool low_draw;
    int result, attack, target;  // target: index into heroes, -1 none
  } cases[] = {
      {"near the squeeze base, low draw: the close attack", {{0, 0, 4}}, true, 3, TA_CLOSE, 0},
      {"near the squeeze base, high draw: the swipe", {{0, 0, 4}}, false, 3, TA_SWIPE, 0},
      {"3.0 or more from the base, low draw: the swipe", {{0, 0, 5.1f}}, true, 3, TA_SWIPE, 0},
      {"out of reach: nothing", {{0, 0, 7.3f}}, true, 4, TA_NONE, -1},
      {"the close attack takes the nearest to the base", {{5, 0, 0}, {0, 0, 2.5f}}, true, 3, TA_CLOSE, 1},
      {"the swipe takes the first within reach", {{9, 0, 0}, {5, 0, 0}, {0, 0, 2.5f}}, false, 3, TA_SWIPE, 1},
  };
  for (const Case& c : cases) {
    living_entity* t = tentacle(vector(0, 0, 0));
    std::vector<living_entity*> hs;
    for (const vector& p : c.heroes) hs.push_back(hero(p));
    TentacleRecord* r = tentacle_record(t);
    r->attack_delay.set(0);
    os_random_seed(c.low_draw ? low : high);
    EXPECT_EQ(tentacle_decide(*r), c.result) << c.what;
    EXPECT_EQ(tentacle_attack(*r), c.attack) << c.what;
    if (c.target >= 0) {
      EXPECT_EQ(r->target, hs[c.target]->handle) << c.what;
    }
    for (living_entity* h : hs) h->flags &= ~OF_ACTIVE, h->state |= ES_DEAD;
    t->flags &= ~OF_ACTIVE;
    tentacle_state() = TentacleState{};
    boss_tentacles_install();
  }
}

TEST_F(Tentacles, NoAttackIsChosenBeforeItsDelayRunsOut) {
  living_entity* t = tentacle(vector(0, 0, 0));
  hero(vector(0, 0, 5));
  TentacleRecord* r = tentacle_record(t);
  const int32_t left = r->attack_delay.time_left();
  EXPECT_GE(left, 2500);
  EXPECT_LE(left, 5000);
  EXPECT_EQ(tentacle_decide(*r), 5);
  kit.advance(left / 1000.0f + 0.01f);
  EXPECT_EQ(tentacle_decide(*r), 3);
}

TEST_F(Tentacles, TheSwipeSweepsEveryHeroInReach) {
  living_entity* t = tentacle(vector(0, 0, 0));
  living_entity* a = hero(vector(0, 0, 5));
  living_entity* b = hero(vector(-6, 0, 2));
  living_entity* far = hero(vector(0, 0, 7.5f));
  living_entity* gone = hero(vector(3, 0, 0));
  gone->state |= ES_DEAD;
  TentacleRecord* r = tentacle_record(t);
  r->pending = tentacle_state().moves[TA_SWIPE];
  EXPECT_TRUE(boss_in_attack_range(t, a));
  EXPECT_FALSE(boss_in_attack_range(t, far));
  ASSERT_TRUE(boss_offense_begin(&t->combat));
  ASSERT_EQ(r->sweep_count, 2);
  EXPECT_EQ(r->sweep[0], a->handle);
  EXPECT_EQ(r->sweep[1], b->handle);
  EXPECT_TRUE(boss_offense_hit(&t->combat));
  EXPECT_EQ(r->sweep_count, 0);
  // Only the swipe sweeps.
  r->pending = tentacle_state().moves[TA_CLOSE];
  EXPECT_FALSE(boss_offense_begin(&t->combat));
}

// The swipe as the fight strikes it: the beast's decision step chooses it,
// the fight plays that very move however long ago the last blow was, and
// at the move's tag 7 every hero gathered at its start is struck in the one
// blow, though the last one rolled for (who dodges every blow) was not.
TEST_F(Tentacles, TheChosenSwipeIsStruckAndLandsOnEveryHeroGatheredAtItsTag) {
  kit.add_move_tag(type, "swipe", 7, 0.3f);
  kit.add_move_tag(type, "swipe", 6, 0.5f);
  living_entity* t = tentacle(vector(0, 0, 0));
  living_entity* a = hero(vector(0, 0, 5));
  living_entity* c = hero(vector(3, 0, 1));
  living_entity* far = hero(vector(0, 0, 7.5f));
  living_entity* dodger = hero(vector(-6, 0, 2));
  dodger->stats[CS_DODGE] = 100;
  const char* names[] = {"Near", "Side", "Far", "Dodger"};
  living_entity* all[] = {a, c, far, dodger};
  for (int i = 0; i < 4; i++) snprintf(all[i]->name, sizeof all[i]->name, "%s", names[i]);
  tentacle_state().battle = true;
  TentacleRecord* r = tentacle_record(t);
  const Move_info* swipe = tentacle_state().moves[TA_SWIPE];
  ASSERT_NE(swipe, nullptr);
  // Each blow that lands says so on the console.
  static std::string said;
  said.clear();
  console_set_output_hook([](const char* text) { said += text; });
  int started = -1, struck = -1;
  for (int f = 0; f < 30 * 8 && struck < 0; f++) {
    pass({t});
    combat_entities_frame();
    if (started < 0 && t->current_move == swipe && t->combat.is_attacking()) {
      started = f;
      EXPECT_EQ(tentacle_attack(*r), TA_SWIPE) << "the choice stands while its blow is under way";
    }
    if (!said.empty()) struck = f;
  }
  console_set_output_hook(nullptr);
  ASSERT_GE(started, 0) << "the chosen swipe is played";
  ASSERT_GE(struck, 0) << "the swipe lands";
  // The tag lies 0.3 s into the move: nine frames after it starts.
  EXPECT_NEAR(struck - started, 9, 1);
  auto struck_one = [](const living_entity* h) {
    return said.find(std::string(" hits ") + h->get_name() + " for ") != std::string::npos;
  };
  EXPECT_TRUE(struck_one(a)) << said;
  EXPECT_TRUE(struck_one(c)) << "struck in the same blow: " << said;
  EXPECT_FALSE(struck_one(far)) << "beyond the reach";
  EXPECT_FALSE(struck_one(dodger)) << "he dodged";
}

TEST_F(Tentacles, TheyDiveAndRiseOnTheirTimers) {
  living_entity* t = tentacle(vector(0, 0, 0));
  TentacleState& s = tentacle_state();
  s.up = 4;
  TentacleRecord* r = tentacle_record(t);
  tentacle_schedule_dive(*r, 7000);
  EXPECT_EQ(r->flags, TF_DIVING);
  kit.advance(6.9f);
  boss_update(&t->ai);
  EXPECT_EQ(r->flags, TF_DIVING) << "not yet";
  kit.advance(0.2f);
  boss_update(&t->ai);
  EXPECT_EQ(r->flags, TF_DIVING | TF_SUBMERGED);
  EXPECT_EQ(s.up, 3);
  EXPECT_EQ(kit.effects_named("splash.vfx"), 1);
  std::vector<WorldKit::Queued> q = kit.queued(t);
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q[0].type, 6);
  EXPECT_EQ(q[0].priority, 1000);
  // Under, its readiness laid down by the dive: a rise the same way, the
  // submerged flag cleared.
  t->state &= ~ES_COMBAT_READY;
  r->flags = TF_SUBMERGED | TF_SURFACING;
  r->dive.set(500);
  kit.advance(0.6f);
  boss_update(&t->ai);
  EXPECT_EQ(r->flags, TF_SURFACING);
  EXPECT_EQ(kit.effects_named("splash.vfx"), 2);
  ASSERT_FALSE(kit.queued(t).empty());
  EXPECT_EQ(kit.queued(t)[0].type, 6) << "its readiness taken up again";
}

TEST_F(Tentacles, TheTestCycleBringsUpTheNextOneInTurn) {
  std::vector<living_entity*> b;
  for (int i = 0; i < 4; i++) b.push_back(tentacle(vector(10.0f * i, 0, 0)));
  TentacleState& s = tentacle_state();
  s.test = true;
  tentacle_battle_step();
  EXPECT_EQ(s.last_up, 3) << "the last one up dives first";
  EXPECT_TRUE(s.records[3].flags & TF_DIVING);
  EXPECT_NEAR(s.records[3].dive.time_left(), 5000, 1);
  tentacle_battle_step();
  EXPECT_EQ(s.records[2].flags, 0u) << "one at a time";
  for (TentacleRecord& r : s.records) r.flags = TF_SUBMERGED;
  tentacle_battle_step();
  EXPECT_EQ(s.records[0].flags, TF_SUBMERGED | TF_SURFACING) << "(3 + 1) mod 4";
  EXPECT_NEAR(s.records[0].dive.time_left(), 7000, 1);
  EXPECT_EQ(s.last_up, 0);
}

// A battle and then the quick cycle, as the console gives them, run by the
// AI's own frames: three go under and the one up is killed; the three under
// water, put at 0 hit points, come up in turn once `tentacle_test` is given,
// and each, up and out of its dive, plays its death and is gone. A set-up
// that dived a beast already under would bring it up still marked as
// diving, out of the fight and deathless for good; so would a rise that
// found the beast ready already (it answers blows under water).
TEST_F(Tentacles, AfterABattleTheQuickCycleBringsEachUpToItsDeath) {
  boss_modules_reset();
  ai_behaviour_install();
  boss_layer_install();
  living_entity* b[TENTACLE_MAX];
  for (int i = 0; i < TENTACLE_MAX; i++) {
    b[i] = tentacle(vector(-6.0f + 4.0f * i, 0, 0));
    snprintf(b[i]->name, sizeof b[i]->name, "Tentacle%d", i + 1);
  }
  kit.add_navpoint("$npc034", vector(0, 0, 5), 0.0f);
  for (const char* n : {"Ruvizo", "Rivud"}) {
    living_entity* h = hero(vector(0, 0, 5), kit.type(n));
    h->max_hp_base = h->hp = 100000.0f;
  }
  tentacle_pool_battle_then_cycle(kit, b);
}

// The grab, made the pending attack by the test, through the squeeze, the
// release and the throw, the flight integrated in the test to its landing
// (or to the last walkable point before a pit).
class TentacleGrab : public Tentacles {
 protected:
  void grab(float pit_from_z) {
    if (pit_from_z < 100.0f) kit.add_pit(-50, pit_from_z, 50, 100);
    t = tentacle(vector(0, 0, 0));
    victim = hero(vector(0, 0, 4));
    other = hero(vector(-3, 0, -3), kit.type("Ruvizo"));
    TentacleState& s = tentacle_state();
    s.battle = true;
    s.grab_chance = 1.0f;
    r = tentacle_record(t);
    r->attack_delay.set(0);
    ai_set_state(&t->ai, AI_STATE_COMBAT, 15);
    pass({t});
    ASSERT_EQ(t->ai.sub_state, 53);
    EXPECT_FALSE(s.grab_allowed);
    for (int i = 0; i < 60 && r->victim < 0; i++) pass({t});
    ASSERT_EQ(r->victim, victim->handle);
    // The grab's move plays out; then it holds him and waits.
    for (int i = 0; i < 60 && t->ai.sub_state != 15; i++) pass({t});
    ASSERT_EQ(t->ai.sub_state, 15);
    hp_at_grab = 200.0f;
    EXPECT_FLOAT_EQ(r->release_hp, 0.75f * hp_at_grab);
    s.grab_chance = 0.0f;
  }
  living_entity *t = nullptr, *victim = nullptr, *other = nullptr;
  TentacleRecord* r = nullptr;
  float hp_at_grab = 0.0f;
};

TEST_F(TentacleGrab, TheHeldHeroHangsIsSqueezedAndIsThrownToTheSwipe) {
  grab(1000.0f);
  EXPECT_TRUE(victim->state & ES_HELD);
  pass({t});
  const vector hang = tentacle_hang_point(GRAB_TAG, vector(0, 1, 0));
  EXPECT_NEAR(victim->pos.x, hang.x, 1e-4f);
  EXPECT_NEAR(victim->pos.y, 6.5f, 1e-4f) << "1.5 below the grab tag";
  EXPECT_NEAR(victim->pos.z, 3.0f, 1e-4f);
  EXPECT_FLOAT_EQ(victim->hp, hp_at_grab - 3.0f) << "the first squeeze at once, and it hurts";
  // Every 6000 ms another: by 29.9 s after the grab, four more.
  for (int i = 0; i < 40 * 30 && r->hold.time_left() > 100; i++) pass({t});
  EXPECT_FLOAT_EQ(victim->hp, hp_at_grab - 3.0f * 5);
  EXPECT_EQ(t->ai.sub_state, 15) << "still holding him";
  // At 30 s he is let go; at the release's tag 8 he flies toward the
  // swipe's place with 2/3 of the way as his velocity.
  for (int i = 0; i < 10 && t->ai.sub_state != 55; i++) pass({t});
  ASSERT_EQ(t->ai.sub_state, 55);
  for (int i = 0; i < 60 && r->thrown < 0; i++) pass({t});
  ASSERT_EQ(r->thrown, victim->handle);
  EXPECT_EQ(r->victim, -1);
  // Thrown from where he hung, and flown one frame in the same pass.
  const vector v0 = (SWIPE_TAG - hang) * (2.0f / 3.0f);
  EXPECT_NEAR(r->throw_velocity.y, v0.y, 1e-4f);
  EXPECT_NEAR(r->throw_velocity.z, v0.z * (1.0f - 0.75f / 30.0f), 1e-4f);
  int frames = 0;
  const vector landing = kit_fly_to_landing({hang, v0, 0.0f}, 1.0f / 30.0f, 1000.0f, &frames);
  for (int i = 0; i < frames + 5 && r->thrown >= 0; i++) pass({t});
  EXPECT_EQ(r->thrown, -1) << "landed";
  EXPECT_NEAR(victim->pos.x, landing.x, 1e-3f);
  EXPECT_NEAR(victim->pos.z, landing.z, 1e-3f);
  EXPECT_NEAR(victim->pos.y, 0.0f, 1e-3f) << "on the floor";
  EXPECT_FALSE(victim->state & (ES_AI_DISABLED | ES_FREE_MOVE));
  EXPECT_EQ(slot_of(victim), charinfo_find_move_by_name(victim->character, "land")) << "his landing";
  EXPECT_NEAR(tentacle_state().grab_timer.time_left(), 10000, 40);
}

TEST_F(TentacleGrab, HeIsLetGoOnceBelowThreeQuartersOfHisHitPoints) {
  grab(1000.0f);
  pass({t});
  victim->hp = 0.75f * hp_at_grab - 0.5f;
  pass({t});
  EXPECT_EQ(t->ai.sub_state, 55);
}

TEST_F(TentacleGrab, ADiveWhileHoldingLetsHimGoFirst) {
  grab(1000.0f);
  pass({t});
  tentacle_schedule_dive(*r, 1000);
  EXPECT_EQ(t->ai.sub_state, 55) << "released";
  EXPECT_FALSE(r->flags & TF_DIVING) << "the dive waits to be asked again";
}

TEST_F(TentacleGrab, AFlightOverNoFloorComesDownOnWalkableGround) {
  grab(4.0f);
  r->hold.set(0);
  for (int i = 0; i < 120 && r->thrown < 0; i++) pass({t});
  ASSERT_EQ(r->thrown, victim->handle);
  const vector hang = tentacle_hang_point(GRAB_TAG, vector(0, 1, 0));
  int frames = 0;
  const vector landing =
      kit_fly_to_landing({hang, (SWIPE_TAG - hang) * (2.0f / 3.0f), 0.0f}, 1.0f / 30.0f, 4.0f, &frames);
  for (int i = 0; i < frames + 5 && r->thrown >= 0; i++) pass({t});
  EXPECT_EQ(r->thrown, -1);
  EXPECT_LT(victim->pos.z, 4.0f);
  EXPECT_NEAR(victim->pos.z, landing.z, 1e-3f);
  EXPECT_NEAR(victim->pos.y, 0.0f, 1e-3f);
}

TEST_F(Tentacles, ADeadTentaclePlaysItsDeathAndIsGone) {
  living_entity* t = tentacle(vector(0, 0, 0));
  TentacleState& s = tentacle_state();
  s.battle = true;
  s.up = 4;
  t->hp = 0.0f;
  boss_update(&t->ai);
  TentacleRecord* r = tentacle_record(t);
  EXPECT_EQ(s.dead, 1);
  EXPECT_EQ(s.up, 3);
  EXPECT_TRUE(t->state & ES_DOWN);
  EXPECT_EQ(slot_of(t), charinfo_find_move_by_name(t->character, "sink"));
  for (int i = 0; i < 60; i++) pass({t});
  EXPECT_TRUE(r->flags & TF_SUBMERGED);
  EXPECT_FALSE(t->flags & OF_ACTIVE);
  EXPECT_EQ(s.dead, 1) << "counted once";
}

// The battle round the party: the console's set-up puts the leader at
// "$npc034", the second hero 2 lower on each axis, the others out; one
// beast stays up and the three others go under after 7 s, and the one up
// sweeps the heroes in its reach.
TEST_F(Tentacles, ABattleDivesThreeAndTheFourthSwipes) {
  kit.add_navpoint("$npc034", vector(2, 0, 4), 0.5f);
  std::vector<living_entity*> b;
  for (int i = 0; i < 4; i++) b.push_back(tentacle(vector(0, 0, 0)));
  living_entity* heroes[4];
  const char* names[4] = {"Ruvizo", "Zazuru", "Rivud", "Rivadara"};
  for (int k = 0; k < 4; k++) heroes[k] = hero(vector(30.0f + k, 0, 30), kit.type(names[k]));
  for (int k = 0; k < 4; k++) ASSERT_EQ(heroes[k]->character->kind, k) << names[k];
  kit.seed(7);
  const int up = static_cast<int>(draw_for(7) * 4.0f);
  kit.seed(7);
  console_execute("tentacles");
  TentacleState& s = tentacle_state();
  EXPECT_TRUE(s.battle);
  EXPECT_NEAR(heroes[0]->pos.x, 2.0f, 1e-4f);
  EXPECT_NEAR(heroes[0]->pos.z, 4.0f, 1e-4f);
  EXPECT_NEAR(heroes[2]->pos.x, 0.0f, 1e-4f);
  EXPECT_NEAR(heroes[2]->pos.z, 2.0f, 1e-4f);
  EXPECT_TRUE(heroes[1]->state & ES_DEAD);
  EXPECT_TRUE(heroes[3]->state & ES_DEAD);
  for (int i = 0; i < 4; i++) EXPECT_EQ((s.records[i].flags & TF_DIVING) != 0, i != up) << i;
  for (int f = 0; f < 7 * 30 + 10; f++) pass(b);
  for (int i = 0; i < 4; i++) EXPECT_EQ((s.records[i].flags & TF_SUBMERGED) != 0, i != up) << i;
  EXPECT_EQ(s.up, 1);
  TentacleRecord& r = s.records[up];
  r.pending = s.moves[TA_SWIPE];
  ASSERT_TRUE(boss_offense_begin(&b[up]->combat));
  EXPECT_EQ(r.sweep_count, 2) << "both standing heroes are within " << reach();
  EXPECT_TRUE(boss_offense_hit(&b[up]->combat));
}

}  // namespace

// On a client nothing is decided: the host's switch to the release plays
// the release move on the copy, whose combat frame carries it to its end
// (its tag 8 and then idle), as on the host. Without the switch the copy
// stays as it is.
TEST_F(Tentacles, AClientsCopyPlaysTheReleaseTheHostSwitchedTo) {
  living_entity* t = tentacle(vector(0, 0, 0));
  EntityNetHooks net;
  net.is_host = [] { return false; };
  entity_set_net_hooks(net);
  game_flags_set(GF_NETWORKED);
  ai_set_state(&t->ai, AI_STATE_COMBAT, 15);
  for (int i = 0; i < 30; i++) pass({t});
  EXPECT_EQ(t->ai.sub_state, 15) << "a copy decides nothing";
  EXPECT_TRUE(boss_net_switch(t, AI_STATE_COMBAT, 55));
  EXPECT_EQ(t->ai.sub_state, 55);
  EXPECT_EQ(slot_of(t), charinfo_find_move_by_name(t->character, "letgo"));
  for (int i = 0; i < 90 && t->ai.state == AI_STATE_COMBAT; i++) pass({t});
  EXPECT_EQ(t->ai.state, AI_STATE_IDLE) << "the release played out on the copy";
  game_flags_clear(GF_NETWORKED);
  entity_set_net_hooks(EntityNetHooks{});
}
