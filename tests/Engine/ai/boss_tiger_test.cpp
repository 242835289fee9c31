// The tiger rider's module on the world kit: his stages by hit points,
// spears and the console's override, the dismount held back until the
// script has shown it, the weights of his targets, how far from contact his
// charge strikes (against a step-by-step run of the mount), the flank band,
// the time his rides to a flank may take, and his gait mirrored from his
// horse's.
#include "Engine/ai/boss_tiger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Objects/entity_model.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/characterinfo.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

CharacterRecord with_movement(const char* name, std::vector<const char*> extra) {
  CharacterRecord r = table_demo_creature(name, true);
  r.moves.erase(std::remove_if(r.moves.begin(), r.moves.end(), [](const MoveRecord& m) { return m.list == "movement"; }),
                r.moves.end());
  for (const char* a : {"stand", "norm_walk", "norm_run", "ready", "walk", "run"}) extra.push_back(a);
  for (const char* a : extra) r.moves.push_back({"movement", a, a, "", "", "", "", {}});
  return r;
}

class Tiger : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    boss_set_level_name("TempleInt");
    ai_install_core();
    boss_tiger_install();
    horse_type = kit.add_type(with_movement("WarHorse1", {}));
    horse = kit.spawn(horse_type, {1, 0, 0}, OBJ_NEUTRAL);
    tiger = kit.spawn(kit.add_type(with_movement("Tiger Rider", {"ride_horse_stand", "ride_horse_walk", "ride_horse_run",
                                                                 "ride_horse_ready", "ready_hurt"})),
                      {0, 0, 0}, OBJ_BOSS);
  }
  void TearDown() override {
    boss_modules_reset();
    boss_set_level_name("");
  }
  void set_ratio(float r) { tiger->hp = r * static_cast<float>(tiger->get_max_points(0)); }
  void update(int n = 1) {
    for (int i = 0; i < n; i++) boss_update(&tiger->ai);
  }
  int lines(const std::string& text) const {
    int n = 0;
    for (const std::string& l : kit.output) n += l == text;
    return n;
  }
  int horse_type = -1;
  living_entity* horse = nullptr;
  living_entity* tiger = nullptr;
};

TEST_F(Tiger, StartsOnHisHorseWithFourSpears) {
  EXPECT_EQ(tiger_stage(), 1);
  EXPECT_EQ(tiger_weapons_left(), 4);
  EXPECT_EQ(tiger->get_mount(), horse) << "the horse within 4.0 is taken";
  const int ride = charinfo_find_move_by_name(tiger->character, "ride_horse_walk");
  for (int slot : {SA_NORM_WALK, SA_WALK, SA_NORM_WALK_HURT, SA_WALK_HURT}) EXPECT_EQ(tiger->anim[slot], ride);
  // He sits where his horse is, every update.
  horse->pos = vector(5, 0, 3);
  update();
  EXPECT_FLOAT_EQ(tiger->pos.x, 5.0f);
  EXPECT_FLOAT_EQ(tiger->pos.z, 3.0f);
  // On its "$sit" where it has one: 1.6 up and 0.2 back, the horse facing +x.
  kit.add_tag(horse_type, "$sit", vector(0, 1.6f, -0.2f));
  horse->orient = matrix(vector(0, 0, -1), vector(0, 1, 0), vector(1, 0, 0));
  update();
  EXPECT_NEAR(tiger->pos.x, 5.0f - 0.2f, 1e-5f);
  EXPECT_NEAR(tiger->pos.y, 1.6f, 1e-5f);
  EXPECT_NEAR(tiger->pos.z, 3.0f, 1e-5f);
  EXPECT_FLOAT_EQ(tiger->orient.forward.x, 1.0f) << "facing as his horse";
}

TEST_F(Tiger, InShenwuAndJadetempleHeStartsOnFootInStageThree) {
  for (const char* level : {"Shenwu", "JADETEMPLE"}) {
    boss_set_level_name(level);
    living_entity* t = kit.spawn(tiger->character - Character_infos, {20, 0, 20}, OBJ_BOSS);
    EXPECT_EQ(tiger_stage(), 3) << level;
    EXPECT_EQ(tiger_stage_override(), 3) << level;
    EXPECT_EQ(t->get_mount(), nullptr) << level;
  }
}

TEST_F(Tiger, StagesFollowHitPointsAndSpears) {
  auto spend_all = [&] {
    while (tiger_weapons_left() > 0) {
      tiger_set_offense_move(182);
      boss_on_attack_end(tiger);
    }
  };
  struct Case {
    const char* what;
    float ratio;
    bool spent;
    int stage, spears_after;
  } cases[] = {
      {"above half with no spears left: the axe", 0.6f, true, 2, 0},
      {"exactly half keeps stage 1 (its set-up arms him again)", 0.5f, true, 1, 4},
      {"above half with spears", 0.9f, false, 1, 4},
      {"just above half with none", 0.51f, true, 2, 0},
  };
  for (const Case& c : cases) {
    set_ratio(c.ratio);
    if (c.spent) spend_all();
    update();
    EXPECT_EQ(tiger_stage(), c.stage) << c.what;
    EXPECT_EQ(tiger_weapons_left(), c.spears_after) << c.what;
    EXPECT_FALSE(tiger_dismount_pending()) << c.what;
  }
  EXPECT_EQ(lines("Boss Tiger Rider stage 2\n"), 2);
  // Only the end of a throw spends a spear.
  console_execute("tiger_stage 1");
  update();
  tiger_set_offense_move(185);
  boss_on_attack_end(tiger);
  EXPECT_EQ(tiger_weapons_left(), 4);
}

TEST_F(Tiger, BelowHalfHeArmsTheDismountAndGetsDownOnlyAfterTheScriptsMark) {
  set_ratio(0.49f);
  update();
  EXPECT_TRUE(tiger_dismount_pending());
  EXPECT_EQ(boss_transition_armed(tiger), 1) << "what the scripts read as his stage";
  update(5);
  EXPECT_EQ(tiger_stage(), 1) << "he keeps his horse until the cutscene has played";
  EXPECT_EQ(tiger->get_mount(), horse);
  boss_transition_done(tiger, 1);
  update();
  EXPECT_EQ(tiger_stage(), 3);
  EXPECT_EQ(tiger->get_mount(), nullptr);
  EXPECT_EQ(boss_transition_armed(tiger), 0);
  EXPECT_EQ(lines("Boss Tiger Rider stage 3\n"), 1);
  // The horse is sent off to walk away.
  bool walking = false;
  for (const ai_action& a : horse->ai.queue) walking |= a.type == AI_ACTION_WALK && a.priority == 5000;
  EXPECT_TRUE(walking);
  const int foot = charinfo_find_move_by_name(tiger->character, "ready");
  EXPECT_EQ(tiger->anim[SA_STAND], foot);
  EXPECT_EQ(tiger->anim[SA_READY], foot);
  EXPECT_EQ(tiger->anim[SA_READY_HURT], charinfo_find_move_by_name(tiger->character, "ready_hurt"));
}

TEST_F(Tiger, TheConsoleOverrideHoldsAStageAndRefusesOthers) {
  struct Case {
    const char* command;
    int override_stage, stage;
    bool refused;
  } cases[] = {
      {"tiger_stage 2", 2, 2, false}, {"tiger_stage 3", 3, 3, false}, {"tiger_stage 4", 3, 3, true},
      {"tiger_stage -1", 3, 3, true}, {"tiger_stage 1", 1, 1, false}, {"tiger_stage 0", 0, 1, false},
  };
  for (const Case& c : cases) {
    kit.output.clear();
    console_execute(c.command);
    update(2);
    EXPECT_EQ(tiger_stage_override(), c.override_stage) << c.command;
    EXPECT_EQ(tiger_stage(), c.stage) << c.command;
    EXPECT_EQ(lines("Invalid stage for tiger rider\n"), c.refused ? 1 : 0) << c.command;
  }
  // Under the override, hit points below half change nothing.
  console_execute("tiger_stage 2");
  set_ratio(0.2f);
  update(3);
  EXPECT_EQ(tiger_stage(), 2);
  EXPECT_FALSE(tiger_dismount_pending());
}

TEST_F(Tiger, TheOtherCommandsAndTheScriptsSolo) {
  EXPECT_FALSE(tiger_combat_flag());
  console_execute("tiger_combat");
  EXPECT_TRUE(tiger_combat_flag());
  EXPECT_EQ(lines("Setting tiger's ai state to combat\n"), 1);
  tiger->ai.state = AI_STATE_IDLE;
  boss_idle(&tiger->ai);
  EXPECT_EQ(tiger->ai.state, AI_STATE_COMBAT) << "the flag takes him into combat from idle";
  console_execute("tiger_unlink");
  EXPECT_EQ(tiger->get_mount(), nullptr);
  EXPECT_EQ(horse->mount_link, -1);
  EXPECT_TRUE(tiger->state & ES_COMBAT_READY);
  // The script's solo removes the horse for good.
  boss_mount_horse(tiger);
  ASSERT_EQ(tiger->get_mount(), horse);
  EXPECT_TRUE(boss_set_solo(tiger));
  EXPECT_EQ(tiger_stage(), 3);
  EXPECT_EQ(tiger_stage_override(), 3);
  EXPECT_TRUE(horse->flags & OF_DELETE);
}

TEST_F(Tiger, TargetWeightsTakeMFromTheLastTallyEntryFound) {
  // Damage is negative: the more a hero hurt him lately, the heavier.
  const TigerCandidate c[3] = {{true, -5.0f, -3.0f}, {false, 0.0f, 0.0f}, {true, -1.0f, -2.0f}};
  float w[3];
  tiger_target_weights(c, 3, w);
  const float m = -(-2.0f + -1.0f);  // the third's, the last found
  EXPECT_FLOAT_EQ(w[0], 0.1f * m + 10.0f - (3.0f * -5.0f + -3.0f));
  EXPECT_FLOAT_EQ(w[1], 0.1f * m + 10.0f);
  EXPECT_FLOAT_EQ(w[2], 0.1f * m + 10.0f - (3.0f * -1.0f + -2.0f));
  const TigerCandidate none[2] = {{false, 0, 0}, {false, 0, 0}};
  tiger_target_weights(none, 2, w);
  EXPECT_FLOAT_EQ(w[0], 11.0f) << "m is 10 without a tally entry";
  EXPECT_FLOAT_EQ(w[1], 11.0f);
}

// The distance from the contact point at which T seconds of the run are
// left, by stepping the mount: it starts d away at speed v and speeds up at
// a until 10.0.
float stepped_lead(float d, float a, float v, float lead) {
  const double dt = 1e-5;
  std::vector<double> at;  // distance covered at each step
  double x = 0.0, s = v;
  at.push_back(0.0);
  while (x < d) {
    const double next = std::fmin(10.0, s + a * dt);
    x += 0.5 * (s + next) * dt;
    s = next;
    at.push_back(x);
  }
  const long back = static_cast<long>(std::lround(lead / dt));
  const long i = static_cast<long>(at.size()) - 1 - back;
  return static_cast<float>(d - (i >= 0 ? at[i] : 0.0));
}

TEST_F(Tiger, TheChargeStrikesAtTheLeadDistanceOfTheMountsRun) {
  struct Case {
    const char* what;
    float d, a, v, lead;
  } cases[] = {
      {"q at most 100: the top speed is never reached", 10.0f, 2.0f, 2.0f, 0.4f},
      {"q at most 100, slow start", 4.0f, 3.0f, 0.5f, 0.3f},
      {"q above 100, the top-speed stretch longer than T", 60.0f, 5.0f, 2.0f, 0.4f},
      {"q above 100, the top-speed stretch shorter than T", 11.6f, 5.0f, 2.0f, 0.4f},
  };
  for (const Case& c : cases) {
    const float q = c.v * c.v + 2.0f * c.a * c.d;
    (void)q;
    EXPECT_NEAR(tiger_charge_lead(c.d, c.a, c.v, c.lead), stepped_lead(c.d, c.a, c.v, c.lead), 2e-3f) << c.what;
  }
  // A mount that cannot speed up strikes within v T (no division by 2a).
  EXPECT_FLOAT_EQ(tiger_charge_lead(10.0f, 0.0f, 6.0f, 0.4f), 6.0f * 0.4f);
  EXPECT_NEAR(stepped_lead(10.0f, 0.0f, 6.0f, 0.4f), 6.0f * 0.4f, 1e-3f);
  EXPECT_TRUE(std::isfinite(tiger_charge_lead(10.0f, 0.0f, 12.0f, 0.4f)));
}

TEST_F(Tiger, TheFlankBandNarrowsWithDistance) {
  auto dir = [](float cos_h) { return vector(std::sqrt(1.0f - cos_h * cos_h), 0.0f, cos_h); };
  struct Case {
    float cos_h, distance;
    bool ok;
  } cases[] = {
      {-0.5f, 1.0f, true},    {-0.5f, 10.0f, false},   {-0.05f, 10.0f, true}, {-0.707f, 1.0f, true},
      {-0.75f, 1.0f, false},  {-0.1f, 1.0f, true},     {-0.05f, 1.0f, false}, {0.5f, 1.0f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tiger_flank_direction_ok(dir(c.cos_h), vector(0, 0, c.distance)), c.ok)
        << "cos " << c.cos_h << " at " << c.distance;
  // Found points lie in the band, 8-12 from the target and 5 or more from
  // the boss.
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 3}, OBJ_PLAYER);
  int found = 0;
  for (int seed = 1; seed <= 40; seed++) {
    kit.seed(seed);
    vector p;
    if (!tiger_find_flank_point(tiger, hero, &p)) continue;
    found++;
    const vector d = p - hero->pos;
    const float r = std::sqrt(d.x * d.x + d.z * d.z);
    EXPECT_GE(r, 8.0f);
    EXPECT_LT(r, 12.0f);
    EXPECT_TRUE(tiger_flank_direction_ok(vector(d.x / r, 0, d.z / r), hero->pos - tiger->pos));
    EXPECT_GE(std::hypot(p.x - tiger->pos.x, p.z - tiger->pos.z), 5.0f);
  }
  EXPECT_GT(found, 0);
  // Nowhere to stand: none.
  kit.add_obstacle(0, 3, 20.0f);
  vector p;
  for (int seed = 1; seed <= 10; seed++) {
    kit.seed(seed);
    EXPECT_FALSE(tiger_find_flank_point(tiger, hero, &p));
  }
}

TEST_F(Tiger, HePlaysTheGaitOfHisHorseAtItsWeight) {
  ASSERT_EQ(tiger->get_mount(), horse);
  FakeModel* hm = kit.model(horse);
  FakeModel* tm = kit.model(tiger);
  struct Case {
    const char* what;
    float stand, walk, run;
    bool ready;
  } cases[] = {
      {"standing", 1.0f, 0.0f, 0.0f, false},
      {"between stand and walk", 0.4f, 0.6f, 0.0f, false},
      {"walk into run", 0.0f, 0.25f, 0.75f, true},
  };
  for (const Case& c : cases) {
    for (int slot = 0; slot < NUM_STANDARD_ANIMS; slot++)
      if (horse->anim[slot] >= 0) hm->set_anim_weight(horse->anim[slot], 0.0f);
    hm->set_anim_weight(horse->anim[SA_STAND], c.stand);
    hm->set_anim_weight(horse->anim[SA_WALK], c.walk);
    hm->set_anim_weight(horse->anim[SA_RUN], c.run);
    if (c.ready) tiger->state |= ES_COMBAT_READY;
    else tiger->state &= ~ES_COMBAT_READY;
    tiger->move_blend = 0.0f;
    tiger->set_movement_anim();
    const int stand = tiger->anim[c.ready ? SA_READY : SA_STAND];
    EXPECT_NEAR(tm->anim_weight(stand), c.stand, 1e-6f) << c.what;
    if (tiger->anim[SA_WALK] != stand) {
      EXPECT_NEAR(tm->anim_weight(tiger->anim[SA_WALK]), c.walk, 1e-6f) << c.what;
    }
    if (tiger->anim[SA_RUN] != stand) {
      EXPECT_NEAR(tm->anim_weight(tiger->anim[SA_RUN]), c.run, 1e-6f) << c.what;
    }
  }
  // On foot he plays his own gait again.
  boss_set_solo(tiger);
  tiger->move_blend = 0.0f;
  tiger->set_movement_anim();
  EXPECT_NEAR(tm->anim_weight(tiger->anim[SA_READY]), 1.0f, 1e-6f);
}

// His attack choice by stage, the draws replayed here from the same seeds:
// mounted with spears the throw; with the axe the strike when a draw is at
// most 0.7 (and a second at most 0.8 keeps the target unchosen), else the
// charge; on foot move 3, 2 or 1 by a random integer modulo 3.
TEST_F(Tiger, HisAttackChoiceByStageWithTheDrawsReplayed) {
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 6}, OBJ_PLAYER);
  tiger->ai.state = AI_STATE_COMBAT;
  tiger->ai.sub_state = 22;
  EXPECT_EQ(tiger_choose_attack(&tiger->ai), 3);
  EXPECT_EQ(tiger_offense_move(), 182);
  EXPECT_EQ(tiger_target(), hero->handle) << "the one hero he sees, without a draw";
  EXPECT_EQ(tiger_choose_attack(&tiger->ai), 5) << "an offense is current";
  tiger->ai.sub_state = 31;
  tiger_set_offense_move(0);
  EXPECT_EQ(tiger_choose_attack(&tiger->ai), 5) << "the charge runs";
  tiger->ai.sub_state = 22;
  console_execute("tiger_stage 2");
  update();
  ASSERT_EQ(tiger_stage(), 2);
  for (int seed = 1; seed <= 30; seed++) {
    tiger_set_offense_move(0);
    kit.seed(seed);
    const float u = frand();
    const int want = u <= 0.7f ? 185 : 184;
    kit.seed(seed);
    EXPECT_EQ(tiger_choose_attack(&tiger->ai), 3);
    EXPECT_EQ(tiger_offense_move(), want) << seed;
  }
  console_execute("tiger_stage 3");
  update();
  ASSERT_EQ(tiger_stage(), 3);
  tiger->pos = vector(0, 0, 0);
  int seen[4] = {};
  for (int seed = 1; seed <= 30; seed++) {
    tiger_set_offense_move(0);
    // The retarget time is up only at the first: one hero, no draw; then
    // the timer's draw of 10-15 s.
    kit.seed(seed);
    if (seed == 1) frand();
    const int want = 3 - os_rand() % 3;
    kit.seed(seed);
    EXPECT_EQ(tiger_choose_attack(&tiger->ai), 3);
    EXPECT_EQ(tiger_offense_move(), want) << seed;
    seen[want]++;
  }
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
  EXPECT_GT(seen[3], 0);
  // Nobody to fight: the target is kept and the choice tried again after
  // 300 ms.
  hero->state |= ES_DEAD;
  kit.advance(16.0f);
  tiger_set_offense_move(0);
  EXPECT_EQ(tiger_choose_attack(&tiger->ai), 3);
  EXPECT_EQ(tiger_target(), hero->handle);
}

// His weapons by stage: four spears and the axe carried, a spear in the
// hand and its reach his throw's range from the saddle; the axe in the hand
// and the spears gone once they are spent; on foot the axe. Stage 1 set up
// again (the console's override) makes new weapons and gives the old ones
// back to the item pool, however often it is toggled.
TEST_F(Tiger, HisWeaponsByStageAndTheItemPool) {
  auto wielded = [&] {
    const item_instance* w = tiger->equipment[EQ_WEAPON];
    return std::string(w && w->info && w->info->name ? w->info->name : "");
  };
  struct Case {
    const char* command;
    int stage;
    const char* weapon;
    int spear_point, axe_point;
  } cases[] = {
      {"tiger_stage 1", 1, "TigerSpear", 11, 4}, {"tiger_stage 2", 2, "TigerAxe", 17, 4},
      {"tiger_stage 1", 1, "TigerSpear", 11, 4}, {"tiger_stage 3", 3, "TigerAxe", 17, 0},
  };
  const int live = Num_live_items;
  for (const Case& c : cases) {
    console_execute(c.command);
    update();
    ASSERT_EQ(tiger_stage(), c.stage) << c.command;
    EXPECT_EQ(wielded(), c.weapon) << c.command;
    EXPECT_EQ(tiger_weapon_point(0), c.spear_point) << c.command;
    EXPECT_EQ(tiger_weapon_point(4), c.axe_point) << c.command;
    if (c.stage == 1) {
      EXPECT_EQ(tiger_weapon_point(3), 14);
      EXPECT_EQ(Num_live_items, live) << "the spear in hand and the axe held back, no more";
      tiger_set_offense_move(182);
      float range = 0.0f;
      EXPECT_EQ(boss_wants_spell(tiger, &range), 1);
      EXPECT_FLOAT_EQ(range, tiger->equipment[EQ_WEAPON]->info->weapon.attack_radius);
      tiger_set_offense_move(0);
    } else {
      float range = 0.0f;
      tiger_set_offense_move(182);
      EXPECT_EQ(boss_wants_spell(tiger, &range), 0) << c.command;
      tiger_set_offense_move(0);
    }
  }
  for (int i = 0; i < 20; i++) {
    console_execute(i % 2 ? "tiger_stage 1" : "tiger_stage 2");
    update();
  }
  EXPECT_EQ(Num_live_items, live) << "toggling frees what it replaces";
}

// A type without the draw move takes the weapon at once: waiting for the
// move would hold him in sub-state 14 for good.
TEST_F(Tiger, WithoutADrawMoveTheWeaponComesAtOnce) {
  kit.spawn(kit.type("Ruvizo"), {0, 0, 6}, OBJ_PLAYER);
  tiger->ai.state = AI_STATE_COMBAT;
  tiger->ai.sub_state = 22;
  ASSERT_EQ(tiger_choose_attack(&tiger->ai), 3);
  ai_set_state(&tiger->ai, AI_STATE_COMBAT, 14);
  EXPECT_FALSE(tiger_weapon_ready());
  EXPECT_TRUE(boss_combat(&tiger->ai));
  EXPECT_TRUE(tiger_weapon_ready());
  EXPECT_EQ(tiger_weapon_point(0), 0) << "the first spear in the hand";
  EXPECT_EQ(tiger_weapon_point(1), 12);
}

// Heroes crowding his horse can hold it short of the flank point it rides
// for. The ride gives the point up after its time and the manoeuvre goes on
// from where he stands: the spear run to its paralysing run-up (spell 73),
// the charge's flank to the draw of the axe or the charge's set-up. With
// the hero 3.5 from him the point lies within 3.5 + 12 of the horse, a ride
// of 3.9 s at the horse's run (4.0), so the time is the run-up's 8 s.
class TigerRide : public Tiger {
 protected:
  void SetUp() override {
    Tiger::SetUp();
    // A hall of 200 by 200 to plan the rides in.
    kit.use_open_floor(100);
  }
  // Starts the manoeuvre (sub-state -1: his think's own choice, the spear
  // run in stage 1) with the horse held where it stands; the seconds he
  // rides before `gone_on` holds (30 at most).
  template <class Done>
  float ride_held(const char* stage, int offense, int sub_state, int riding, Done gone_on) {
    console_execute(stage);
    update();
    hero = kit.spawn(kit.type("Ruvizo"), horse->pos + vector(0, 0, 3.5f), OBJ_PLAYER);
    hero->set_ai_enabled(false);
    const vector held = horse->pos;
    if (offense) tiger_set_offense_move(offense);
    ai_set_state(&tiger->ai, AI_STATE_COMBAT, sub_state);
    auto think = [&] {
      kit.frame(FRAME);
      horse->pos = held;
      update();
      boss_combat(&tiger->ai);
    };
    boss_combat(&tiger->ai);
    for (int f = 0; f < 30 && !horse->ai.path; f++) think();
    EXPECT_EQ(tiger->ai.sub_state, riding);
    EXPECT_NE(horse->ai.path, nullptr) << "a way to the flank point";
    float ridden = 0.0f;
    while (!gone_on() && ridden < 30.0f) {
      think();
      ridden += FRAME;
    }
    return ridden;
  }
  static constexpr float FRAME = 1.0f / 30.0f;
  living_entity* hero = nullptr;
};

TEST_F(TigerRide, TheSpearRunGoesOnToItsRunUp) {
  auto run_up = [&] {
    for (const BossSpellUse& u : kit.spells)
      if (u.spell == 73 && u.caster == tiger->handle && u.target == hero->handle) return true;
    return false;
  };
  const float ridden = ride_held("tiger_stage 1", 0, -1, 33, run_up);
  EXPECT_TRUE(run_up()) << "he still rides for his point after " << ridden << " s";
  EXPECT_GE(ridden, 8.0f - 1e-3f) << "the ride gave up early";
  EXPECT_LT(ridden, 8.0f + 3 * FRAME);
}

TEST_F(TigerRide, TheChargesFlankGoesOnToTheChargesSetUp) {
  const float ridden = ride_held("tiger_stage 2", 184, 32, 32, [&] { return tiger->ai.sub_state != 32; });
  EXPECT_NE(tiger->ai.sub_state, 32) << "he still rides for his point after " << ridden << " s";
  EXPECT_TRUE(tiger->ai.sub_state == 14 || tiger->ai.sub_state == 30) << tiger->ai.sub_state;
  EXPECT_GE(ridden, 8.0f - 1e-3f) << "the ride gave up early";
  EXPECT_LT(ridden, 8.0f + 3 * FRAME);
}

// A long ride that moves is not cut short: on a horse that runs at 0.5 a
// second, the flank point 8-12 beside a hero 3.5 away is more than 8 away,
// over sixteen seconds' ride, and he rides all of it before his run-up.
TEST_F(TigerRide, ALongRideToTheFlankIsRiddenToItsEnd) {
  for (const char* gait : {"norm_walk", "norm_run", "walk", "run"}) kit.set_anim(horse_type, gait, 1.0f, 0.5f);
  update();
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), horse->pos + vector(0, 0, 3.5f), OBJ_PLAYER);
  hero->set_ai_enabled(false);
  ai_set_state(&tiger->ai, AI_STATE_COMBAT, -1);
  float ridden = 0.0f;
  bool run_up = false;
  while (!run_up && ridden < 60.0f) {
    boss_combat(&tiger->ai);
    for (const BossSpellUse& u : kit.spells) run_up = run_up || (u.spell == 73 && u.caster == tiger->handle);
    kit.frame(1.0f / 30.0f);
    update();
    ridden += 1.0f / 30.0f;
  }
  ASSERT_TRUE(run_up);
  EXPECT_GT(ridden, 16.0f);
  const float beside = std::hypot(horse->pos.x - hero->pos.x, horse->pos.z - hero->pos.z);
  EXPECT_GE(beside, 8.0f - 0.5f);
  EXPECT_LT(beside, 12.0f + 0.5f);
}

// Several heroes: the weights of the tally decide, replayed here.
TEST_F(Tiger, HisTargetIsDrawnByTheTallysWeights) {
  living_entity* a = kit.spawn(kit.type("Ruvizo"), {-2, 0, 6}, OBJ_PLAYER);
  living_entity* b = kit.spawn(kit.type("Zazuru"), {2, 0, 6}, OBJ_PLAYER);
  // b hurt him: in the tally, with -10 recent and -20 lingering.
  BossTally* t = boss_get_state_block(BOSS_TIGER_RIDER);
  ASSERT_NE(t, nullptr);
  boss_record_damage(tiger, -10.0f, b->handle, false);
  t->entries[boss_tally_find(b->handle, *t)].lingering = -20.0f;
  // m = 30 (from b's entry): a weighs 0.1 x 30 + 10 = 13, b 13 + 30 + 20 = 63.
  const float wa = 13.0f, wb = 63.0f;
  for (int seed = 1; seed <= 20; seed++) {
    kit.seed(seed);
    const float u = frand();
    const int32_t want = wa / (wa + wb) > u ? a->handle : b->handle;
    kit.seed(seed);
    EXPECT_EQ(tiger_choose_target(tiger), want) << seed;
  }
}

// From the saddle his axe reaches twice his type's reach. A hero farther
// than the reach but within twice it is close enough to stop riding up,
// and must be close enough to strike too: he struck nobody there and
// stood still beside the hero, riding up, for good.
TEST_F(TigerRide, BesideAHeroWithinHisAxesReachHeStrikesFromTheSaddle) {
  console_execute("tiger_stage 2");
  update();
  ASSERT_NE(tiger->get_mount(), nullptr);
  const float reach = tiger->character->attack_radius;
  ASSERT_GT(reach, 0.2f);
  // Past the reach and its slack of 0.2, short of twice the reach.
  const float edge = reach + 0.2f + 0.5f * (reach - 0.2f);
  hero = kit.spawn(kit.type("Ruvizo"), tiger->pos, OBJ_PLAYER);
  hero->pos = tiger->pos + vector(0, 0, edge + tiger->get_radius() + hero->get_radius());
  hero->pos.y = 0.0f;
  hero->set_ai_enabled(false);
  const vector held = horse->pos, stands = hero->pos;
  tiger_set_offense_move(185);
  ai_set_state(&tiger->ai, AI_STATE_COMBAT, 22);
  bool struck = false;
  for (int f = 0; f < 90 && !struck; f++) {
    boss_combat(&tiger->ai);
    struck = tiger->combat.is_attacking();
    kit.frame(FRAME);
    horse->pos = held;
    hero->pos = stands;
    update();
  }
  EXPECT_TRUE(struck) << "sub-state " << tiger->ai.sub_state << ", " << tiger->distance_to(hero, true, -1)
                      << " from the hero, reach " << reach;
}

}  // namespace
