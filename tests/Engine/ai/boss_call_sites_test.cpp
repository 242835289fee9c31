// Where the engine calls a boss's module, on the world kit with a module
// that only records: the AI's set-up and teardown, its idle, combat and
// after-update, the stage line on the console, the landing of a boss's blow
// (the plus spell, the module's reach and its follow-ups on a downed hero),
// the tiger's hit check and after-throw, the phoenix's ranged move, the
// step's heading turn, the behaviour of those a boss leads, and the hooks
// around the movement-animation setter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/table_words.h"
#include "quarn/os/timer.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

// What the recording module heard.
struct Heard {
  // The lists keep addresses in call order with repeats, so a test can check how often a hook ran
  // as well as for whom.
  std::vector<const ai_component*> init, deinit, idle, combat;
  std::vector<const living_entity*> ticks, after_throw, attack_end, pre, post;
  std::vector<std::pair<const living_entity*, const living_entity*>> plus_spell, reach;
  // These are the module's answers, not records: a test sets them before the blow. By default a
  // blow reaches, while the hit check and both follow-ups are refused.
  bool in_range = true, hit_check = false, tripped = false, pushed = false;
  // Stays at -1 until the post hook has run, so a hook that never ran can't pass for a weight of
  // 0.
  float stand_weight_seen = -1.0f;  // the rider's stand weight its post hook saw
  // A negative value makes the post hook leave the walk's weight alone; zero would count as a
  // weight to set.
  float post_sets_walk = -1.0f;     // a weight the post hook puts on the walk
};
// The module's lambdas capture nothing, so what they record and answer has to live at namespace
// scope.
Heard H;
// The module holds the address of this value, so a test changes the stage by assigning it, without
// registering again.
int Stage = 1;
// Null stands for a boss that has chosen no attack; the module is given the address of this
// pointer.
const BossOffensePoint* Current = nullptr;

// Builds a module whose hooks write to H and answer from it. All modules made here share that one
// record, so a test that registers two tells them apart by the entity passed in.
BossModule recording() {
  BossModule m;
  m.init = [](ai_component* ai) {
    H.init.push_back(ai);
    return 0;
  };
  m.deinit = [](ai_component* ai) { H.deinit.push_back(ai); };
  m.idle = [](ai_component* ai) { H.idle.push_back(ai); };
  m.combat = [](ai_component* ai) { H.combat.push_back(ai); };
  m.driver_tick = [](living_entity* e) { H.ticks.push_back(e); };
  m.in_attack_range = [](living_entity* b, living_entity* t) {
    H.reach.push_back({b, t});
    return H.in_range;
  };
  m.plus_spell = [](living_entity* b, living_entity* t) { H.plus_spell.push_back({b, t}); };
  m.tripped_followup = [] { return H.tripped; };
  m.pushed_followup = [] { return H.pushed; };
  m.tiger_hit_check = [](living_entity*) { return H.hit_check; };
  m.after_throw = [](living_entity* e) { H.after_throw.push_back(e); };
  m.attack_end = [](living_entity* e) { H.attack_end.push_back(e); };
  m.movement_anim_pre = [](living_entity* e) { H.pre.push_back(e); };
  m.movement_anim_post = [](living_entity* e) {
    H.post.push_back(e);
    // Read before the write below, so the value seen is the setter's own work and not the hook's.
    H.stand_weight_seen = e->instance->anim_weight(e->anim[SA_STAND]);
    if (H.post_sets_walk >= 0.0f) e->instance->set_anim_weight(e->anim[SA_NORM_WALK], H.post_sets_walk);
  };
  m.stage = &Stage;
  m.current_offense = &Current;
  return m;
}

// The victim and the milliseconds it was to lie, as given to the trip hook.
std::vector<std::pair<living_entity*, int>> Trips;
// The victim first, then the one who pushed.
std::vector<std::pair<living_entity*, living_entity*>> Pushes;

// Sets the shared record, the stage and the hook tables to a known state before each test and puts
// the hooks back after it. Modules and hooks outlive a single test, so without this one test's
// module would answer in the next.
class BossCallSites : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    H = Heard{};
    Stage = 1;
    Current = nullptr;
    Trips.clear();
    Pushes.clear();
    ai_install_core();
    ai_init_tables();
    // Kept because some tests put their own trip, push or missile hooks in; TearDown restores this
    // copy.
    kept_combat_ = combat_hooks();
  }
  void TearDown() override {
    boss_modules_reset();
    ai_set_driver_hooks(AiDriverHooks{});
    combat_set_hooks(kept_combat_);
  }
  // Finds the type by name and adds a demo creature only when the lookup gives a negative index,
  // so a second spawn of the same name uses the same type.
  int load(const char* name) {
    const int i = charinfo_lookup(name);
    return i >= 0 ? i : kit.add_type(table_demo_creature(name, true));
  }
  // Passing OBJ_CREATURE gives an entity of the boss's type that is no boss, which is how the
  // tests part the two conditions.
  living_entity* boss(const char* type, const vector& at, int object_type = OBJ_BOSS) {
    return kit.spawn(load(type), at, object_type);
  }
  // The driver with the game's handlers and the boss layer's hooks.
  void drive() {
    ai_behaviour_install();
    boss_layer_install();
    // Must come after the layer's install and before a test registers its module: a module
    // registered before drive() would be wiped here.
    boss_modules_reset();  // the tests plug in their own
  }
  // One step of a thirtieth of a second: the clock moves first, so the AI runs at the new time.
  void frame() {
    kit.advance(1.0f / 30.0f);
    ai_frame(1.0f / 30.0f);
  }
  // Compares bare addresses, so one helper serves lists of entities and of AI parts. The idle and
  // combat lists hold the AI part, so they must be asked with &e->ai and not with the entity.
  template <typename T>
  static int count_of(const std::vector<T>& v, const void* what) {
    int n = 0;
    for (const T& x : v) n += static_cast<const void*>(x) == what;
    return n;
  }
  CombatHooks kept_combat_;
};

TEST_F(BossCallSites, SetUpAndTeardownReachTheModuleOfABossAndOfTheDevizivInAnyGuise) {
  // Registered before the spawns, since the set-up hook is heard during the spawn itself.
  ASSERT_TRUE(boss_register_module(BOSS_TIGER_RIDER, recording()));
  ASSERT_TRUE(boss_register_module(BOSS_DEVIZIV, recording()));
  living_entity* tiger = boss("Tiger Rider", {0, 0, 0});
  ASSERT_EQ(H.init.size(), 1u);
  EXPECT_EQ(H.init[0], &tiger->ai);
  // A tiger rider that is no boss (an ordinary creature of the type) keeps
  // its hands off the module's state.
  living_entity* plain = boss("Tiger Rider", {5, 0, 0}, OBJ_CREATURE);
  EXPECT_EQ(H.init.size(), 1u);
  // Type id 81 is set up whatever object it is.
  living_entity* deviziv = boss("Deviziv", {10, 0, 0}, OBJ_CREATURE);
  ASSERT_EQ(H.init.size(), 2u);
  EXPECT_EQ(H.init[1], &deviziv->ai);
  // The plain rider goes first, while the list is still empty, so any call made for it would show.
  plain->deinit();
  EXPECT_TRUE(H.deinit.empty());
  tiger->deinit();
  ASSERT_EQ(H.deinit.size(), 1u);
  EXPECT_EQ(H.deinit[0], &tiger->ai);
  deviziv->deinit();
  EXPECT_EQ(H.deinit.size(), 2u);
}

TEST_F(BossCallSites, TheDriverRunsTheModulesIdleCombatAndAfterUpdate) {
  drive();
  EXPECT_EQ(ai_driver_hooks().boss_after_update, &boss_driver_tick);
  living_entity* tiger = boss("Tiger Rider", {0, 0, 0});
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {4, 0, 0}, OBJ_PLAYER);
  hero->set_team(0);
  tiger->set_team(2);
  // No module: the layer's defaults, nothing heard.
  frame();
  EXPECT_TRUE(H.idle.empty());
  ASSERT_TRUE(boss_register_module(BOSS_TIGER_RIDER, recording()));
  // Set by hand so that this frame takes the idle branch whatever the frame before did with the
  // state.
  tiger->ai.state = AI_STATE_IDLE;
  frame();
  EXPECT_EQ(count_of(H.idle, &tiger->ai), 1);
  EXPECT_EQ(count_of(H.idle, &hero->ai), 0) << "a hero idles as before";
  EXPECT_TRUE(H.combat.empty());
  ai_attack_entity(&tiger->ai, hero->handle);
  frame();
  EXPECT_EQ(count_of(H.combat, &tiger->ai), 1);
  EXPECT_EQ(tiger->ai.state, AI_STATE_COMBAT) << "the module keeps the fight its own";
  // A dead boss's combat is not the module's.
  tiger->state |= ES_DEAD;
  // The state is put back to combat so that the dead flag alone can keep the module from being
  // called.
  tiger->ai.state = AI_STATE_COMBAT;
  frame();
  EXPECT_EQ(count_of(H.combat, &tiger->ai), 1);
  tiger->state &= ~ES_DEAD;
  // The after-update tick is the Deviziv's and the tentacle beast's, once a
  // frame after every entity has run.
  ASSERT_TRUE(boss_register_module(BOSS_DEVIZIV, recording()));
  living_entity* deviziv = boss("Deviziv", {-8, 0, 0});
  frame();
  frame();
  EXPECT_EQ(count_of(H.ticks, deviziv), 2);
  // The tiger's module has a tick hook too, so a count of zero shows that the layer chooses by the
  // kind of boss and not by whether the hook is filled.
  EXPECT_EQ(count_of(H.ticks, tiger), 0);
}

TEST_F(BossCallSites, EachStageChangeIsACleanConsoleLine) {
  drive();
  ASSERT_TRUE(boss_register_module(BOSS_TIGER_RIDER, recording()));
  living_entity* tiger = boss("Tiger Rider", {0, 0, 0});
  ASSERT_NE(tiger, nullptr);
  // Counts whole lines, newline included, over all the output since the test began, so the numbers
  // add up across stages.
  auto lines = [&](const std::string& text) {
    int n = 0;
    for (const std::string& l : kit.output) n += l == text;
    return n;
  };
  frame();
  frame();
  // The first frame prints the stage it finds and the second, with the stage unchanged, prints
  // nothing: two frames, one line.
  EXPECT_EQ(lines("Boss Tiger Rider stage 1\n"), 1);
  Stage = 3;
  frame();
  frame();
  EXPECT_EQ(lines("Boss Tiger Rider stage 3\n"), 1);
  Stage = 1;
  frame();
  // Going back to stage 1 is a change from 3, so it is printed again: one line from the start and
  // one from now make 2.
  EXPECT_EQ(lines("Boss Tiger Rider stage 1\n"), 2);
}

TEST_F(BossCallSites, ABossBlowTakesThePlusSpellAndTheModulesReach) {
  ASSERT_TRUE(boss_register_module(BOSS_SERPENT, recording()));
  living_entity* serpent = boss("Dadevoz Ivido", {0, 0, 0});
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {2, 0, 0}, OBJ_PLAYER);
  // Set afresh before each blow in this test, so every call to attack_now starts from the same
  // count.
  serpent->combat.hits = 1;
  H.in_range = false;
  EXPECT_EQ(serpent->combat.attack_now(&hero->combat), 0) << "out of the module's reach: no blow";
  // The plus spell is heard even though the reach then refuses the blow; after the second, landed
  // blow the count is 2.
  ASSERT_EQ(H.plus_spell.size(), 1u);
  EXPECT_EQ(H.plus_spell[0].first, serpent);
  EXPECT_EQ(H.plus_spell[0].second, hero);
  ASSERT_EQ(H.reach.size(), 1u);
  EXPECT_EQ(H.reach[0].second, hero);
  H.in_range = true;
  serpent->combat.hits = 1;
  EXPECT_EQ(serpent->combat.attack_now(&hero->combat), 1);
  EXPECT_EQ(H.plus_spell.size(), 2u);
  // An ordinary creature's blow asks no module.
  living_entity* rat = kit.spawn(kit.type("Rat"), {-2, 0, 0});
  rat->combat.hits = 1;
  rat->combat.attack_now(&hero->combat);
  EXPECT_EQ(H.plus_spell.size(), 2u);
  EXPECT_EQ(H.reach.size(), 2u);
}

TEST_F(BossCallSites, ADownedHeroIsTrippedPushedOrFlinchesAsTheModuleAllows) {
  // A copy of the hooks in force with only trip and push replaced. The recorders don't put anyone
  // down, so the victim's state is still the test's to set.
  CombatHooks c = combat_hooks();
  c.trip = [](living_entity* v, int ms) { Trips.push_back({v, ms}); };
  c.push = [](living_entity* v, living_entity* by) { Pushes.push_back({v, by}); };
  combat_set_hooks(c);
  ASSERT_TRUE(boss_register_module(BOSS_GIANT_SALAMANKA, recording()));
  living_entity* gsal = boss("Giant Salamanka", {0, 0, 0});
  // A fighter that can be tripped: the hero's moves and a "tripped fall".
  CharacterRecord r = table_demo_creature("Barbarian Fighter", true);
  r.moves.push_back({"misc", "tripped_fall", "tripped fall", "", "", "", "tripped fall", {}});
  r.moves.push_back({"misc", "pushed", "pushed", "", "", "", "pushed", {}});
  living_entity* tumbler = kit.spawn(kit.add_type(r), {3, 0, 0});
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {-3, 0, 0}, OBJ_PLAYER);
  // Puts the victim back to a fresh start: enough health to outlive the blow, an idle state
  // because a disabled one gets no follow-up, and no reaction move, so that a value of 0 or more
  // afterwards can only be this blow's flinch.
  auto strike = [&](living_entity* t) {
    t->hp = 1000.0f;
    t->ai.state = AI_STATE_IDLE;
    t->combat.reaction_move = -1;
    gsal->combat.hits = 1;
    return gsal->combat.attack_now(&t->combat);
  };
  // Each row gives the module's two answers and what must follow. With both true the result is 1
  // trip, 0 pushes and no flinch, so at most one reaction comes from a blow.
  struct Case {
    const char* what;
    bool tripped, pushed;
    int trips, pushes;
    bool flinch;
  } cases[] = {
      {"both allowed: the trip comes first", true, true, 1, 0, false},
      {"only the push allowed", false, true, 0, 1, false},
      {"neither: the hero flinches", false, false, 0, 0, true},
  };
  for (const Case& k : cases) {
    Trips.clear();
    Pushes.clear();
    H.tripped = k.tripped;
    H.pushed = k.pushed;
    EXPECT_EQ(strike(tumbler), 1) << k.what;
    EXPECT_EQ(static_cast<int>(Trips.size()), k.trips) << k.what;
    EXPECT_EQ(static_cast<int>(Pushes.size()), k.pushes) << k.what;
    EXPECT_EQ(tumbler->combat.reaction_move >= 0, k.flinch) << k.what;
    if (!Trips.empty()) {
      EXPECT_EQ(Trips[0].first, tumbler);
      // The draw runs from 0 to 3999, so the length lies between 3000 and 6999 ms and 7000 is
      // never reached.
      EXPECT_GE(Trips[0].second, 3000) << "the trip lasts 3000 + a draw below 4000 ms";
      EXPECT_LT(Trips[0].second, 7000);
    }
    if (!Pushes.empty()) { EXPECT_EQ(Pushes[0].second, gsal); }
  }
  // A hero without the trip move is pushed when the module allows.
  Trips.clear();
  Pushes.clear();
  // Both answers are yes, so the missing move is what turns the trip into a push.
  H.tripped = H.pushed = true;
  strike(hero);
  EXPECT_TRUE(Trips.empty());
  EXPECT_EQ(Pushes.size(), 1u);
  // A hero already down is left to lie.
  Pushes.clear();
  hero->hp = 1000.0f;
  // The module still allows both follow-ups here; the disabled state holds them back, while the
  // blow itself lands and returns 1.
  hero->ai.state = AI_STATE_DISABLED;
  gsal->combat.hits = 1;
  EXPECT_EQ(gsal->combat.attack_now(&hero->combat), 1);
  EXPECT_TRUE(Pushes.empty());
  // Other bosses never follow up.
  ASSERT_TRUE(boss_register_module(BOSS_TIGER_RIDER, recording()));
  living_entity* tiger = boss("Tiger Rider", {0, 0, 6});
  Trips.clear();
  tumbler->hp = 1000.0f;
  tumbler->ai.state = AI_STATE_IDLE;
  tiger->combat.hits = 1;
  tiger->combat.attack_now(&tumbler->combat);
  EXPECT_TRUE(Trips.empty());
}

TEST_F(BossCallSites, TheTigersHitCheckLandsABlowTheMoveDoesNotMark) {
  ASSERT_TRUE(boss_register_module(BOSS_TIGER_RIDER, recording()));
  living_entity* tiger = boss("Tiger Rider", {0, 0, 0});
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {2, 0, 0}, OBJ_PLAYER);
  tiger->combat.target = hero->handle;
  // A move without an impact tag: the attack ends, unless the module says
  // the hit counts.
  tiger->current_move = nullptr;
  tiger->current_move_id = -1;
  // The phase is set by hand, so update_attack can be tried without starting a real attack.
  tiger->combat.phase = CP_ATTACKING;
  tiger->combat.hits = 1;
  H.hit_check = false;
  tiger->combat.update_attack();
  EXPECT_EQ(tiger->combat.phase, CP_IDLE);
  EXPECT_EQ(count_of(H.attack_end, tiger), 1);
  // The reach hook is asked when a blow is landed, so an empty list means that no blow was tried.
  EXPECT_TRUE(H.reach.empty());
  // The first update ended the attack, so the phase has to be set again before the second.
  tiger->combat.phase = CP_ATTACKING;
  H.hit_check = true;
  tiger->combat.update_attack();
  EXPECT_EQ(tiger->combat.phase, CP_ATTACKING);
  ASSERT_EQ(H.reach.size(), 1u) << "the blow was landed";
  EXPECT_EQ(H.reach[0].second, hero);
}

TEST_F(BossCallSites, TheTigerHearsOfEachThrowAndTheEndOfTheMissileAttack) {
  CombatHooks c = combat_hooks();
  // Does nothing, so the throw runs its course without putting a missile into the world.
  c.spawn_missile = [](living_entity*, int, const vector&, living_entity*) {};
  combat_set_hooks(c);
  ASSERT_TRUE(boss_register_module(BOSS_TIGER_RIDER, recording()));
  living_entity* tiger = boss("Tiger Rider", {0, 0, 0});
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {8, 0, 0}, OBJ_PLAYER);
  tiger->combat.target = hero->handle;
  const Move_info* throw_move = charinfo_get_move(tiger->character, MOVE_ATTACK, 1, true);
  ASSERT_TRUE(throw_move);
  tiger->combat.move_handle = tiger->play_move(throw_move, 1.0f, false, true, 0);
  tiger->combat.phase = CP_MISSILE;
  // Moves the start back so that the impact moment is exactly now: with a trigger 400 into the
  // move and a clock at 10000, the start becomes 9600.
  tiger->move_start = frame_clock - move_trigger_time(throw_move, TRIGGER_IMPACT_START);
  tiger->combat.update_missile();
  EXPECT_EQ(tiger->combat.phase, CP_REACTING);
  EXPECT_EQ(count_of(H.after_throw, tiger), 1);
  // The throw and the end of the attack are two separate calls; the end comes only when the move
  // has played out, after the run below.
  EXPECT_TRUE(H.attack_end.empty());
  kit.run(2.0f);
  tiger->combat.update_missile();
  EXPECT_EQ(tiger->combat.phase, CP_IDLE);
  EXPECT_EQ(count_of(H.attack_end, tiger), 1);
  // Another rider throws without the tiger's step.
  ASSERT_TRUE(boss_register_module(BOSS_PHOENIX_RIDER, recording()));
  living_entity* phoenix = boss("Phoenix Rider", {0, 0, 4});
  phoenix->combat.target = hero->handle;
  // Plays the tiger's own throw, so the two cases differ in the rider and not in the move.
  phoenix->combat.move_handle = phoenix->play_move(throw_move, 1.0f, false, true, 0);
  phoenix->combat.phase = CP_MISSILE;
  phoenix->move_start = frame_clock - move_trigger_time(throw_move, TRIGGER_IMPACT_START);
  phoenix->combat.update_missile();
  // This module has an after-throw hook as well, so the silence comes from the call site's choice
  // of boss.
  EXPECT_EQ(count_of(H.after_throw, phoenix), 0);
}

TEST_F(BossCallSites, ThePhoenixShootsTheRangedMoveOfHerOffensePoint) {
  CharacterRecord r = table_demo_creature("Phoenix Rider", true);
  r.moves.push_back({"ranged attack", "phx_shot_a", "phoenix shot", "", "", "", "variation 3", {}});
  // The second of two ranged moves is the one asked for, so a search that took the first it found
  // would fail.
  r.moves.push_back({"ranged attack", "phx_shot_b", "phoenix shot", "", "", "", "variation 4", {}});
  // Added directly rather than through boss(), which would build a demo creature without these two
  // shots.
  const int type = kit.add_type(r);
  ASSERT_TRUE(boss_register_module(BOSS_PHOENIX_RIDER, recording()));
  living_entity* phoenix = kit.spawn(type, {0, 0, 0}, OBJ_BOSS);
  const int v4 = word_index(Variation_names, NUM_VARIATIONS, "variation 4");
  ASSERT_GE(v4, 0);
  EXPECT_EQ(boss_ranged_move(phoenix), nullptr) << "no attack chosen: the ordinary ranged move";
  BossOffensePoint p{};
  p.variation = v4;
  // Points at a local of this test; SetUp clears the pointer before another test can read it.
  Current = &p;
  const Move_info* m = boss_ranged_move(phoenix);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->animation, "phx_shot_b");
  // A variation she has no ranged move for leaves the ordinary one.
  p.variation = word_index(Variation_names, NUM_VARIATIONS, "variation 5");
  EXPECT_EQ(boss_ranged_move(phoenix), nullptr);
  // Only the phoenix has her own.
  p.variation = v4;
  living_entity* other = kit.spawn(type, {4, 0, 0}, OBJ_CREATURE);
  // The kind is written through the character pointer and not on the entity itself, so it is put
  // back at the end.
  other->character->kind = BOSS_TIGER_RIDER;
  EXPECT_EQ(boss_ranged_move(other), nullptr);
  other->character->kind = BOSS_PHOENIX_RIDER;
}

TEST_F(BossCallSites, TheTigerInStageTwoSwingsHisStepAsideFromAStillCloseHero) {
  ASSERT_TRUE(boss_register_module(BOSS_TIGER_RIDER, recording()));
  living_entity* tiger = boss("Tiger Rider", {0, 0, 0});
  const float reach = tiger->get_radius();
  // The hero stands 1.5 beyond the tiger's radius, inside the 2.0 band.
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, reach + 1.5f}, OBJ_PLAYER);
  tiger->ai.target = hero->handle;
  // Each call starts facing +z with the AI's time at zero, then steps to a point straight ahead,
  // so any heading but 0 comes from the tiger's turn. The angle is 0 along +z and negative towards
  // -x.
  auto heading_after_step = [&] {
    tiger->orient = matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
    tiger->ai.ai_time = 0.0f;
    ai_step_toward(&tiger->ai, vector(0, 0, 30), 1.0f);
    return std::atan2(tiger->orient.forward.x, tiger->orient.forward.z);
  };
  Stage = 1;
  EXPECT_NEAR(heading_after_step(), 0.0f, 1e-5f) << "straight ahead outside stage 2";
  Stage = 2;
  const float h = heading_after_step();
  EXPECT_LT(h, 0.0f) << "the turn of -0.7 takes the step to the left of the line";
  // The result may lie anywhere from just below 0 to -0.7, so a step that makes only part of the
  // turn passes too.
  EXPECT_GE(h, -0.7f - 1e-4f);
  // A hero out of the 2.0 band: no turn.
  hero->pos = vector(0, 0, reach + hero->get_radius() + 2.5f);
  EXPECT_NEAR(heading_after_step(), 0.0f, 1e-5f);
}

TEST_F(BossCallSites, ThoseABossLeadsFightAsItsStageForces) {
  ASSERT_TRUE(boss_register_module(BOSS_TIGER_RIDER, recording()));
  living_entity* tiger = boss("Tiger Rider", {0, 0, 0});
  living_entity* horse = kit.spawn_horse({2, 0, 0});
  // Zero leaves the choice to the leader and target rules; the stored 4 further down overrides
  // them.
  horse->ai.behaviour = 0;
  horse->ai.leader = tiger->handle;
  struct Case {
    int stage, behaviour;
  } cases[] = {{1, 2}, {2, 2}, {3, 0}};
  for (const Case& c : cases) {
    Stage = c.stage;
    EXPECT_EQ(ai_get_behaviour(&horse->ai), c.behaviour) << "stage " << c.stage;
  }
  // A stored behaviour stands; a boss target forces 2 whatever the stage.
  horse->ai.behaviour = 4;
  EXPECT_EQ(ai_get_behaviour(&horse->ai), 4);
  horse->ai.behaviour = 0;
  horse->ai.target = tiger->handle;
  // The stage is still 3 from the loop, where the leader alone gave 0, so the 2 comes from the
  // target.
  EXPECT_EQ(ai_get_behaviour(&horse->ai), 2);
  // A leader that is no boss forces nothing.
  horse->ai.target = -1;
  tiger->type = OBJ_CREATURE;
  // Stage 1 would give 2 under a boss, so the 0 below shows that the leader's object type decides.
  Stage = 1;
  EXPECT_EQ(ai_get_behaviour(&horse->ai), 0);
  tiger->type = OBJ_BOSS;
}

TEST_F(BossCallSites, ARidersGaitHooksSurroundTheMovementAnimationSetter) {
  CharacterRecord r = table_demo_creature("Phoenix Rider", true);
  // The demo creature gets these movement moves so that the stand and walk slots are filled; the
  // post hook uses both as indexes, and the two checks below make sure neither is negative.
  for (const char* a : {"stand", "norm_walk", "norm_run", "ready", "walk", "run"})
    r.moves.push_back({"movement", a, a, "", "", "", "", {}});
  ASSERT_TRUE(boss_register_module(BOSS_PHOENIX_RIDER, recording()));
  living_entity* tiger = kit.spawn(kit.add_type(r), {0, 0, 0}, OBJ_BOSS);
  ASSERT_GE(tiger->anim[SA_STAND], 0);
  ASSERT_GE(tiger->anim[SA_NORM_WALK], 0);
  tiger->state &= ~ES_COMBAT_READY;
  // Out of combat readiness and with no movement blended in, the setter gives the stand its full
  // weight of 1.0, which is what the post hook should see.
  tiger->move_blend = 0.0f;
  H.post_sets_walk = 0.75f;
  // Drops whatever was heard during the spawn, so the counts below belong to the one call that
  // follows.
  H.pre.clear();
  H.post.clear();
  tiger->set_movement_anim();
  EXPECT_EQ(count_of(H.pre, tiger), 1);
  EXPECT_EQ(count_of(H.post, tiger), 1);
  EXPECT_FLOAT_EQ(H.stand_weight_seen, 1.0f) << "the post hook sees the weights the setter made";
  EXPECT_FLOAT_EQ(tiger->instance->anim_weight(tiger->anim[SA_NORM_WALK]), 0.75f) << "and what it sets stays";
  // Not a boss: no hooks.
  tiger->type = OBJ_CREATURE;
  tiger->set_movement_anim();
  EXPECT_EQ(H.pre.size(), 1u);
  // The hook's 0.75 is still set in H, so a weight of 0 shows that the setter wrote its own value
  // and no hook came after it.
  EXPECT_FLOAT_EQ(tiger->instance->anim_weight(tiger->anim[SA_NORM_WALK]), 0.0f);
  tiger->type = OBJ_BOSS;
}

}  // namespace
