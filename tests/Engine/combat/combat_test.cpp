// The fight on the world kit: hit resolution against the weights and shares
// of the rules, damage through armour and resistance, exchanges, chains and
// counterattacks, one-sided cooldowns, and landing blows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/item_paging.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/characterinfo/skills.h"
#include "Engine/characterinfo/spells.h"
#include "quarn/math/floatops.h"
#include "quarn/os/os.h"
#include "quarn/os/timer.h"
#include "tests/support/world_kit.h"

#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/characterinfo.h"
#include "tools/writers/table_writers.h"

namespace {

const matrix Facing_plus_z(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
const matrix Facing_minus_z(vector(-1, 0, 0), vector(0, 1, 0), vector(0, 0, -1));

class Combat_test : public WorldTest {
 protected:
  void SetUp() override {
    Super_power = false;
    Assisted_chains = false;
    hero = kit.spawn(kit.type("Zazuru"), {0, 0, 0}, OBJ_PLAYER);
    rat = kit.spawn(kit.type("Rat"), {0, 0, 1.0f}, OBJ_CREATURE);
    hero->orient = hero->last_orient = Facing_plus_z;
    rat->orient = rat->last_orient = Facing_minus_z;
    hero->combat.target = rat->handle;
    rat->combat.target = hero->handle;
    hero->combat.target_combat = &rat->combat;
    rat->combat.target_combat = &hero->combat;
  }
  void TearDown() override { Super_power = false; }
  // Titus facing the hero in an exchange, with no boss module of his own.
  living_entity* titus_in_exchange() {
    int t = charinfo_lookup("Titus");
    if (t < 0) t = kit.add_type(table_demo_creature("Titus", true));
    living_entity* titus = kit.spawn(t, {0, 0, 1.0f}, OBJ_BOSS);
    titus->orient = titus->last_orient = Facing_minus_z;
    titus->combat.target = hero->handle;
    titus->ai.state = AI_STATE_COMBAT;
    titus->ai.sub_state = AI_SUB_EXCHANGE_A;
    boss_modules_reset();
    return titus;
  }

  // A stat of 3..35 is read in steps of 0.05: set multiples of 5.
  static void set_stat(living_entity* e, int stat, int percent) { e->stats[stat] = static_cast<uint8_t>(percent); }
  static void disarm(living_entity* e) {
    item_free(e->equipment[EQ_WEAPON]);
    e->equipment[EQ_WEAPON] = nullptr;
  }
  static float draw(int seed) {
    os_random_seed(seed);
    return frand();
  }

  living_entity* hero = nullptr;
  living_entity* rat = nullptr;
};

// ---- hit resolution ----------------------------------------------------------------------

struct HitCase {
  const char* what;
  int attack_type;
  int unarmed, parry, dodge;  // percent
  bool running, slowed, pre_roll;
};

TEST_F(Combat_test, HitChanceFollowsWeightsSharesAndOneRoll) {
  const HitCase cases[] = {
      {"plain blow", CS_NONE, 60, 40, 40, false, false, false},
      {"plain blow, defender runs", CS_NONE, 60, 40, 40, true, false, false},
      {"plain blow, defender slowed", CS_NONE, 60, 20, 60, false, true, false},
      {"plain blow pre-rolled", CS_NONE, 60, 40, 40, false, false, true},
      {"counterattack", CS_COUNTER, 60, 90, 90, false, false, false},
      {"axespin", CS_AXESPIN, 0, 90, 90, false, false, false},
      {"kick", CS_KICK, 0, 90, 50, false, false, false},
  };
  // The rat strikes bare-clawed; the hero parries and dodges with its moves.
  disarm(rat);
  for (const HitCase& c : cases) {
    set_stat(rat, 0, c.unarmed);
    set_stat(rat, CS_KICK, 35);
    set_stat(hero, CS_PARRY, c.parry);
    set_stat(hero, CS_DODGE, c.dodge);
    hero->move_blend = c.running ? 0.8f : 0.0f;
    hero->cure_status_effect(STATUS_SLOW, true, false);
    if (c.slowed) hero->apply_status_effect(STATUS_SLOW, 10000, -1, 0.5f, -1, false);
    // The rules' weights, computed here.
    float H = 0.0f, P = c.parry / 100.0f, D = c.dodge / 100.0f;
    if (c.attack_type == CS_NONE) H = c.unarmed / 100.0f;
    if (c.attack_type == CS_AXESPIN) H = 1.0f, P = 0.0f, D = 0.0f;
    if (c.attack_type == CS_COUNTER) P = 0.0f, D = 0.0f;
    if (c.attack_type == CS_KICK) H = 0.35f, P = 0.0f;
    if (c.pre_roll) P = 0.0f;
    if (c.slowed) D = std::max(D - 0.2f, 0.0f);
    D *= 0.5f;
    if (c.running) D = 0.0f;
    const float T = H + D + P;
    const float Sp = T > 0 ? P / T : 0.0f, Sd = T > 0 ? D / T : 0.0f;
    int landed = 0;
    for (int seed = 1; seed <= 60; seed++) {
      const float r = draw(seed);
      const int expected_phase = c.pre_roll ? 0 : r < Sp ? CP_DEFENDING : r < Sp + Sd ? CP_DEFENDING : CP_STRUCK;
      const bool expected_hit = c.pre_roll ? r >= Sd : r >= Sp + Sd;
      hero->combat.phase = 0;
      hero->combat.defence_move = nullptr;
      rat->combat.attack_type = c.attack_type;
      os_random_seed(seed);
      hero->combat.hit_chance(&rat->combat, c.pre_roll);
      ASSERT_EQ(rat->combat.hits, expected_hit ? 1 : 0) << c.what << " seed " << seed << " r " << r;
      ASSERT_EQ(hero->combat.phase, expected_phase) << c.what << " seed " << seed;
      if (!c.pre_roll && r < Sp + Sd) {
        ASSERT_TRUE(hero->combat.defence_move);
        EXPECT_EQ(hero->combat.defence_move->list, r < Sp ? MOVE_PARRY : MOVE_DODGE) << c.what;
      }
      landed += expected_hit;
    }
    if (c.attack_type == CS_COUNTER || c.attack_type == CS_AXESPIN) {
      EXPECT_EQ(landed, 60) << c.what << " always lands";
    }
  }
}

TEST_F(Combat_test, BackstabAndAimedBlowsScaleWithTheDefendersLevel) {
  set_stat(hero, CS_BACKSTAB, 10);
  rat->level = 4;
  hero->combat.attack_type = CS_BACKSTAB;
  // 0.1 x (1500 / 4 = 375) is far above 0.95: capped.
  for (int seed = 1; seed <= 40; seed++) {
    const float r = draw(seed);
    os_random_seed(seed);
    rat->combat.hit_chance(&hero->combat, true);
    ASSERT_EQ(hero->combat.hits, r < 0.95f ? 1 : 0);
  }
  // A level of 0 is read as 1 rather than dividing by zero: 0.1 x 1500 is
  // capped at 0.95 as well.
  rat->level = 0;
  for (int seed = 1; seed <= 40; seed++) {
    const float r = draw(seed);
    os_random_seed(seed);
    rat->combat.hit_chance(&hero->combat, true);
    ASSERT_EQ(hero->combat.hits, r < 0.95f ? 1 : 0) << "seed " << seed;
  }
}

TEST_F(Combat_test, SuperPowerLandsEveryBlowForExactly200) {
  Super_power = true;
  set_stat(rat, CS_PARRY, 100);
  set_stat(rat, CS_DODGE, 100);
  hero->combat.attack_type = CS_NONE;
  for (int seed = 1; seed <= 20; seed++) {
    os_random_seed(seed);
    rat->combat.phase = 0;
    rat->combat.hit_chance(&hero->combat, false);
    ASSERT_EQ(hero->combat.hits, 1);
    EXPECT_EQ(hero->combat.compute_damage(), 200.0f);
  }
}

// ---- damage --------------------------------------------------------------------------------

// The rules' damage of an unarmed monster blow, for a target with no armour
// worn, standing level with it and facing it.
float monster_blow(const living_entity* a, float r, float resistance_factor, float absorb) {
  const float b0 = a->character->damage * 0.1f * (0.5f * a->level + 1.0f);
  const float b = (r - 0.5f) * b0 * 0.6f + b0;
  return std::floor((1.0f - resistance_factor) * (1.0f - absorb) * b);
}

TEST_F(Combat_test, ResistanceOfOneAndAHalfTurnsTheBlowIntoHealing) {
  disarm(rat);
  rat->level = 6;
  rat->combat.attack_type = CS_NONE;
  hero->character->resistances[6] = 5;  // "strengthen": factor 1.5 against blunt
  set_stat(hero, 1, 0);
  const float absorb = 0.5f * (0.01f * hero->level);
  const float expected = monster_blow(rat, draw(7), 1.5f, absorb);
  os_random_seed(7);
  const float d = rat->combat.compute_damage();
  EXPECT_EQ(d, expected);
  ASSERT_LT(d, 0.0f);
  hero->hp = 10.0f;
  hero->change_hp(-d, rat->handle);
  EXPECT_FLOAT_EQ(hero->hp, 10.0f - d);
}

TEST_F(Combat_test, ResistanceFactorsCombineAsTheRulesSay) {
  // Factors of the primary and the secondary damage type: a negative one
  // alone decides; else they multiply.
  Item_info* claws = &Item_infos[item_lookup("Claws")];
  struct Case {
    int primary_level, secondary_level;
    float factor;
  } cases[] = {{2, 2, 1.0f}, {3, 2, 0.5f}, {3, 3, 0.25f}, {5, 0, -0.5f}, {2, 5, -0.5f}, {0, 3, 1.0f}};
  rat->level = 10;
  rat->combat.attack_type = CS_NONE;
  const int saved_elemental = claws->weapon.elemental_damage;
  claws->weapon.elemental_damage = 0;  // fire
  for (const Case& c : cases) {
    hero->character->resistances[claws->weapon.damage_type] = c.primary_level;
    hero->character->resistances[0] = c.secondary_level;
    const float f1 = 1.0f - charinfo_resistance_factor(c.primary_level);
    const float f2 = 1.0f - charinfo_resistance_factor(c.secondary_level);
    const float f = f1 < 0 ? f1 : f2 < 0 ? f2 : f1 * f2;
    os_random_seed(3);
    const float r = frand();
    const float d = static_cast<float>(claws->weapon.damage) * 0.1f;
    const float m = Materials[claws->default_material].damage_modifier;
    const float b0 = (m + d) * (0.5f * rat->level + 1.0f);
    const float b = (r - 0.5f) * b0 * 0.6f + b0;
    const float absorb = std::min(0.5f * hero->combat.get_armor_rating(), 0.75f);
    os_random_seed(3);
    EXPECT_EQ(rat->combat.compute_damage(), std::floor(f * (1.0f - absorb) * b)) << c.primary_level << " " << c.secondary_level;
    EXPECT_FLOAT_EQ(f, c.factor);
  }
  claws->weapon.elemental_damage = saved_elemental;
}

TEST_F(Combat_test, ArmourNeverAbsorbsMoreThanThreeQuarters) {
  disarm(rat);
  rat->level = 20;
  rat->combat.attack_type = CS_NONE;
  hero->apply_status_effect(STATUS_BLESS, 10000, -1, 5.0f, -1, false);
  EXPECT_GT(hero->combat.get_armor_rating(), 5.0f);
  const float expected = monster_blow(rat, draw(11), charinfo_resistance_factor(hero->character->resistances[6]), 0.75f);
  os_random_seed(11);
  EXPECT_EQ(rat->combat.compute_damage(), expected);
  EXPECT_GT(expected, 0.0f);
}

TEST_F(Combat_test, PositionBonusForHeightAndBlowsFromBehind) {
  EXPECT_FLOAT_EQ(combat_position_bonus(rat, hero), 0.0f);  // face to face, level
  rat->pos.y = 0.5f;
  EXPECT_FLOAT_EQ(combat_position_bonus(rat, hero), 0.25f);
  rat->pos.y = -0.5f;
  EXPECT_FLOAT_EQ(combat_position_bonus(rat, hero), -0.25f);
  rat->pos.y = 0.0f;
  hero->orient = Facing_minus_z;  // the hero turns its back
  EXPECT_FLOAT_EQ(combat_position_bonus(rat, hero), 0.15f);
  hero->ai.state = AI_STATE_DISABLED;
  hero->ai.sub_state = AI_SUB_DOWN;
  EXPECT_FLOAT_EQ(combat_position_bonus(rat, hero), 0.5f);
}

TEST_F(Combat_test, StaminaBurstWithoutActionPointsDoesNothingInsteadOfDividingByZero) {
  disarm(hero);
  hero->max_ap_base = 0;
  hero->ap = 0;
  hero->combat.attack_type = 60;
  const float d = hero->combat.compute_damage();
  EXPECT_TRUE(std::isfinite(d));
  EXPECT_EQ(d, 0.0f);
}

TEST_F(Combat_test, MugStealsHalfTheBlowAsGold) {
  disarm(hero);
  hero->character->damage = 40;
  hero->combat.attack_type = CS_MUG;
  hero->level = 30;
  os_random_seed(5);
  hero->combat.compute_damage();
  ASSERT_FALSE(kit.hud.empty());
  EXPECT_EQ(kit.hud.back(), "Stole " + std::to_string(kit.gold_added) + " gold!");
  EXPECT_GT(kit.gold_added, 0);
}

// ---- exchanges, chains and counterattacks --------------------------------------------------

TEST_F(Combat_test, QueuedCounterattackWinsTheExchangeAndLands) {
  kit.party = {hero};
  hero->combat.skill = CS_COUNTER;
  set_stat(rat, CS_PARRY, 100);
  set_stat(rat, CS_DODGE, 100);
  hero->combat.attack(false);
  EXPECT_EQ(hero->combat.phase, CP_ATTACKING);
  EXPECT_EQ(hero->combat.attack_type, CS_COUNTER);
  EXPECT_EQ(rat->combat.phase, CP_STRUCK);
  EXPECT_EQ(hero->combat.hits, 1);
  ASSERT_FALSE(kit.hud.empty());
  EXPECT_EQ(kit.hud.back(), "Counterattack!");
}

// The rat wins the first exchange and the hero, sure to parry and to
// counter, parries it. A kick he readied before is his next blow all the
// same; with nothing readied, the counterattack the parry queued is.
TEST_F(Combat_test, AReadiedKickIsTheNextBlowThoughAParryQueuesACounterattack) {
  struct Case {
    const char* what;
    int readied, next_blow;
  };
  for (const Case& c : {Case{"kick readied", CS_KICK, CS_KICK}, Case{"nothing readied", CS_NONE, CS_COUNTER}}) {
    SCOPED_TRACE(c.what);
    kit.seed(3);
    kit.party = {hero};
    set_stat(hero, CS_PARRY, 100);
    set_stat(hero, CS_DODGE, 0);
    set_stat(hero, CS_COUNTER, 100);
    set_stat(rat, CS_PARRY, 0);
    set_stat(rat, CS_DODGE, 0);
    for (living_entity* e : {hero, rat}) {
      e->hp = 1e6f;
      e->combat.phase = CP_IDLE;
      e->combat.skill = CS_NONE;
      e->ai.state = AI_STATE_COMBAT;
      e->ai.sub_state = AI_SUB_EXCHANGE_A;
    }
    hero->combat.target_combat = &rat->combat;
    rat->combat.target_combat = &hero->combat;
    // He struck last, so the rat's turn comes first.
    hero->combat.initiative = 1;
    rat->combat.initiative = 0;
    hero->combat.set_attack_style(c.readied);
    bool parried = false;
    int blow = -1;
    for (int i = 0; i < 30 * 10 && blow < 0; i++) {
      kit.frame();
      combat_entities_frame();
      if (hero->combat.phase == CP_REACTING && hero->combat.defence_move &&
          hero->combat.defence_move->list == MOVE_PARRY)
        parried = true;
      if (hero->combat.phase == CP_ATTACKING) blow = hero->combat.attack_type;
    }
    EXPECT_TRUE(parried) << "the hero struck before he parried";
    EXPECT_EQ(blow, c.next_blow);
  }
}

TEST_F(Combat_test, SelectedHerosExchangesAlternateTheInitiative) {
  kit.party = {hero};
  set_stat(rat, CS_PARRY, 0);
  set_stat(rat, CS_DODGE, 0);
  set_stat(hero, CS_PARRY, 0);
  set_stat(hero, CS_DODGE, 0);
  for (int round = 0; round < 4; round++) {
    hero->combat.phase = rat->combat.phase = 0;
    hero->combat.last_variation = rat->combat.last_variation = 0;
    const bool hero_had = hero->combat.initiative;
    hero->combat.attack(false);
    EXPECT_EQ(hero->combat.initiative, hero_had ? 0 : 1) << round;
    EXPECT_EQ(rat->combat.initiative, hero_had ? 1 : 0) << round;
  }
}

TEST_F(Combat_test, InitiativeFromSpeeds) {
  set_stat(hero, CS_SPEED, 0);
  set_stat(rat, CS_SPEED, 0);
  EXPECT_FLOAT_EQ(hero->combat.initiative_chance(&rat->combat), 0.5f);
  set_stat(hero, CS_SPEED, 30);
  set_stat(rat, CS_SPEED, 10);
  const float a = hero->get_stat(CS_SPEED), d = rat->get_stat(CS_SPEED);
  EXPECT_FLOAT_EQ(hero->combat.initiative_chance(&rat->combat), a / (a + d));
}

TEST_F(Combat_test, ChainOfThreeStepsShrinksItsWindowAndRefusesRepeats) {
  disarm(hero);
  set_stat(hero, 0, 100);
  kit.party = {hero};
  const Move_info* attack = charinfo_get_move(hero->character, MOVE_ATTACK, 1, true);
  ASSERT_TRUE(attack);
  const float t7 = move_trigger_time(attack, TRIGGER_IMPACT_START);
  const float t6 = move_trigger_time(attack, TRIGGER_CRITICAL_END);
  ASSERT_GT(t6, t7);
  const float speed = hero->get_stat(CS_SPEED);
  ASSERT_GT(speed, 0.0f);
  auto at = [&](float since_start) {
    hero->combat.move_handle = hero->play_move(attack, 1.0f, false, true, 0);
    hero->combat.phase = CP_ATTACKING;
    hero->move_start = frame_clock - since_start;
  };
  // Before trigger 6 nothing counts.
  at(t6 * 0.5f);
  EXPECT_EQ(hero->combat.try_chain(14), -100.0f);
  float window = speed * 2.0f;
  const int skills[3] = {14, 15, 16};
  for (int step = 0; step < 3; step++) {
    at(t6 + 0.001f);
    const float w = skills[step] == 14 ? window * 2.0f : window;
    const float late = (t6 + 0.001f) - t7;
    const float got = hero->combat.try_chain(skills[step]);
    if (late >= w) {
      EXPECT_FLOAT_EQ(got, late - w) << "step " << step << " too late";
      return;
    }
    EXPECT_EQ(got, 0.0f) << "step " << step;
    EXPECT_EQ(hero->combat.chain_count, step + 1);
    EXPECT_EQ(hero->combat.last_chain_skill, skills[step]);
    window *= 0.9f;
  }
  at(t6 + 0.001f);
  EXPECT_EQ(hero->combat.try_chain(16), 100.0f) << "the same skill twice in a row";
  // The fight's frame ends phase 1 at trigger 6, before the frame's clicks
  // are read: the swing's follow-through still takes them.
  hero->combat.phase = CP_IDLE;
  EXPECT_EQ(hero->combat.try_chain(16), 100.0f) << "judged in the follow-through";
  // Once the swing's move is over, nothing counts.
  hero->combat.move_handle = -1;
  EXPECT_EQ(hero->combat.try_chain(14), -100.0f);
}

// ---- one-sided attacks and landing -------------------------------------------------------

TEST_F(Combat_test, OneSidedCooldownIsThreeTenthsOverSpeedAndBoundedAtZeroSpeed) {
  rat->ai.state = AI_STATE_COMBAT;
  rat->ai.sub_state = AI_SUB_EXCHANGE_A;
  rat->stats[CS_SPEED] = 100;
  const float speed = rat->get_stat(CS_SPEED);
  rat->combat.update_attack();
  EXPECT_NEAR(rat->combat.attack_cooldown, 3.0f / (10.0f * speed), 1e-5f);
  rat->stats[CS_SPEED] = 0;
  rat->combat.phase = CP_IDLE;
  rat->combat.attack_cooldown = 0.0f;
  rat->combat.update_attack();
  EXPECT_TRUE(std::isfinite(rat->combat.attack_cooldown));
  EXPECT_NEAR(rat->combat.attack_cooldown, 3.0f, 1e-5f);
}

int Boss_offense_calls = 0;

TEST_F(Combat_test, ABossModuleVetoesOrTakesItsAttackOver) {
  living_entity* titus = titus_in_exchange();
  BossModule m;
  m.vetoes_attack = [](living_entity*, living_entity*) { return true; };
  boss_register_module(BOSS_TITUS, m);
  titus->combat.update_attack();
  EXPECT_EQ(titus->combat.phase, CP_IDLE);
  // Without the veto the module keeps the target unwarned and takes the
  // attack's hit into its own hands.
  Boss_offense_calls = 0;
  m.vetoes_attack = nullptr;
  m.offense_begin = [](combat_state*) { return ++Boss_offense_calls > 0; };
  m.attack_begin = [](living_entity*, int) { return true; };
  boss_register_module(BOSS_TITUS, m);
  titus->combat.attack_cooldown = 0.0f;
  titus->combat.update_attack();
  EXPECT_EQ(Boss_offense_calls, 1);
  EXPECT_EQ(titus->combat.phase, CP_BOSS);
  // Out of its attack's range (the reach, without an offense point) it
  // starts nothing.
  titus->combat.phase = CP_IDLE;
  titus->combat.attack_cooldown = 0.0f;
  titus->pos = vector(0, 0, 10.0f);
  titus->combat.update_attack();
  EXPECT_EQ(titus->combat.phase, CP_IDLE);
  EXPECT_EQ(Boss_offense_calls, 1);
  boss_modules_reset();
}

// A boss brought to 0 hit points in the middle of his blow is not put down
// by the fight (his level plays his death): his blow still runs to its end
// and leaves him free to strike again, where he stood frozen in it for good.
TEST_F(Combat_test, ABossAtNoHitPointsStillEndsHisBlow) {
  living_entity* titus = titus_in_exchange();
  hero->hp = 1e6f;
  titus->combat.attack_cooldown = 0.0f;
  titus->combat.update_attack();
  ASSERT_EQ(titus->combat.phase, CP_ATTACKING);
  titus->hp = 0.0f;
  for (int i = 0; i < 30 * 5 && titus->combat.phase == CP_ATTACKING; i++) {
    kit.frame();
    titus->ai.state = AI_STATE_COMBAT;
    titus->ai.sub_state = AI_SUB_EXCHANGE_A;
    combat_entities_frame();
  }
  EXPECT_NE(titus->combat.phase, CP_ATTACKING) << "frozen in his blow";
  EXPECT_FALSE(titus->state & (ES_DOWN | ES_DEAD)) << "the fight does not put a boss down";
}

// A loaded machine's frames run at the frame cap, a quarter of a second,
// and one of them can pass both a blow's impact and the end of its
// committed part (0.2 s apart in these moves): the blow still lands, in a
// boss's one-sided machine and in the exchange, as it does at an idle
// machine's frames. Taking the end first, every blow at the cap ended
// unstruck.
TEST_F(Combat_test, BlowsLandWhenOneLongFramePassesTheirImpactAndTheirEnd) {
  const Move_info* blow = hero->combat.pick_attack_move(true);
  ASSERT_NE(blow, nullptr);
  const float impact = move_trigger_time(blow, TRIGGER_IMPACT_START);
  const float end = move_trigger_time(blow, TRIGGER_CRITICAL_END);
  ASSERT_LT(end - impact, 0.23f);
  living_entity* titus = titus_in_exchange();
  titus->pos = vector(0, 0, -1.0f);
  titus->orient = titus->last_orient = Facing_plus_z;
  rat->ai.state = AI_STATE_IDLE;
  for (const float dt : {1.0f / 30.0f, 0.25f}) {
    SCOPED_TRACE(dt);
    kit.seed(3);
    hero->hp = 1e6f;
    titus->ai.state = AI_STATE_COMBAT;
    titus->ai.sub_state = 15;
    titus->combat.phase = CP_IDLE;
    titus->combat.attack_cooldown = 0.0f;
    for (int i = 0; i < static_cast<int>(20.0f / dt); i++) {
      kit.frame(dt);
      combat_entities_frame();
    }
    EXPECT_LT(hero->hp, 1e6f) << "Titus's one-sided blows";
  }
  titus->ai.state = AI_STATE_IDLE;
  // The hero's blow in the exchange, the rat taking it: one frame at the
  // cap from just before the impact to past the end.
  hero->ai.state = rat->ai.state = AI_STATE_COMBAT;
  hero->ai.sub_state = rat->ai.sub_state = 15;
  hero->combat.move_handle = hero->play_move(blow, 1.0f, false, true, 0);
  ASSERT_GE(hero->combat.move_handle, 0);
  hero->combat.phase = CP_ATTACKING;
  hero->combat.hits = 1;
  hero->combat.attack_type = CS_NONE;
  set_stat(hero, CS_CRITICAL, 0);
  rat->combat.phase = CP_STRUCK;
  rat->hp = 1e6f;
  kit.frame(impact - 0.02f);
  hero->combat.update_exchange();
  ASSERT_EQ(rat->hp, 1e6f) << "not yet";
  kit.frame(0.25f);
  hero->combat.update_exchange();
  EXPECT_LT(rat->hp, 1e6f) << "the blow landed";
}

// A backstab is a blow like the others: a frame at the cap that runs from
// just before its impact past the end of its committed part still lands
// it, and a backstab at an idle machine's frames lands once. Taking the end
// first, every backstab at the cap ended unstruck.
TEST_F(Combat_test, ABackstabLandsWhenOneLongFramePassesItsImpactAndItsEnd) {
  // Behind the rat, which faces the fixture's hero and knows nothing of him.
  living_entity* thief = kit.spawn(kit.type("Rivud"), {0, 0, 1.8f}, OBJ_PLAYER);
  thief->orient = thief->last_orient = Facing_minus_z;
  rat->ai.state = AI_STATE_IDLE;
  hero->ai.state = AI_STATE_IDLE;
  for (const float dt : {1.0f / 30.0f, 0.25f}) {
    SCOPED_TRACE(dt);
    rat->hp = 1e6f;
    thief->combat.reset();
    thief->combat.target = rat->handle;
    thief->ai.state = AI_STATE_COMBAT;
    thief->ai.sub_state = AI_SUB_BACKSTAB;
    thief->combat.update_backstab();
    ASSERT_EQ(thief->combat.phase, CP_ATTACKING) << "no backstab move was found";
    ASSERT_EQ(thief->combat.attack_type, CS_BACKSTAB);
    ASSERT_NE(thief->current_move, nullptr);
    EXPECT_EQ(thief->current_move->variation, word_index(Variation_names, NUM_VARIATIONS, "backstab"));
    const float impact = move_trigger_time(thief->current_move, TRIGGER_IMPACT_START);
    const float end = move_trigger_time(thief->current_move, TRIGGER_CRITICAL_END);
    ASSERT_GT(end - impact, 0.0f);
    ASSERT_LT(end - impact, 0.25f - 0.02f) << "one frame at the cap passes both";
    thief->combat.hits = 1;  // the roll is the hit chance's own test
    const int stab_handle = thief->combat.move_handle;
    // The frame runs the machine from here, as the game's does.
    kit.frame(impact - 0.02f);
    ASSERT_EQ(rat->hp, 1e6f) << "not yet";
    ASSERT_EQ(thief->combat.phase, CP_ATTACKING);
    int landed = 0;
    float hp = rat->hp;
    for (int i = 0; i < 40 && thief->combat.phase == CP_ATTACKING && thief->combat.move_handle == stab_handle; i++) {
      kit.frame(dt);
      if (rat->hp < hp) landed++;
      hp = rat->hp;
    }
    EXPECT_EQ(landed, 1) << "the stab lands once";
    EXPECT_TRUE(thief->combat.phase != CP_ATTACKING || thief->combat.move_handle != stab_handle) << "and ends";
  }
  thief->ai.state = AI_STATE_IDLE;
}

TEST_F(Combat_test, AttackerThatDoesNotFaceItsTargetStartsNoPlainAttack) {
  rat->orient = Facing_plus_z;  // the hero stands behind it
  rat->pos = vector(0, 0, 1.0f);
  rat->combat.target = hero->handle;
  EXPECT_EQ(rat->combat.pick_attack_move(true), nullptr);
  rat->orient = Facing_minus_z;
  EXPECT_NE(rat->combat.pick_attack_move(true), nullptr);
}

TEST_F(Combat_test, MonsterThatPicksCriticalHitStartsNoAttackThatTime) {
  rat->combat.play_skill_move(CS_CRITICAL);
  EXPECT_EQ(rat->combat.phase, CP_IDLE);
  rat->combat.play_skill_move(CS_AIMED);
  EXPECT_EQ(rat->combat.phase, CP_IDLE);
}

TEST_F(Combat_test, LandedBlowTakesHitPointsWithinReachOnly) {
  hero->ai.state = AI_STATE_COMBAT;
  hero->ai.sub_state = AI_SUB_EXCHANGE_A;
  hero->combat.hits = 1;
  hero->combat.attack_type = CS_NONE;
  set_stat(hero, CS_CRITICAL, 0);
  const float before = rat->hp;
  rat->pos = vector(0, 0, hero->character->attack_radius * 3.0f);
  EXPECT_EQ(hero->combat.land_hit(), 0);
  EXPECT_EQ(rat->hp, before);
  rat->pos = vector(0, 0, 0.5f);
  hero->combat.land_hit();
  EXPECT_LT(rat->hp, before);
  EXPECT_GT(kit.hit_sounds, 0);
}

// The approach stops a fighter where the gap between the two bodies is within
// its reach; the blow is measured the same way, so a fighter standing there
// lands it instead of swinging at the air for as long as the fight lasts.
TEST_F(Combat_test, BlowReachesAcrossTheGapBetweenTheBodiesAsTheApproachMeasuresIt) {
  hero->ai.state = AI_STATE_COMBAT;
  hero->ai.sub_state = AI_SUB_EXCHANGE_A;
  hero->combat.attack_type = CS_NONE;
  set_stat(hero, CS_CRITICAL, 0);
  const float reach = hero->character->attack_radius;
  const float bodies = hero->get_radius() + rat->get_radius();
  ASSERT_GT(bodies, 0.2f);
  struct Case {
    float gap;
    bool lands;
  } cases[] = {{reach - 0.1f, true}, {reach + 0.1f, false}};
  for (const Case& c : cases) {
    rat->pos = vector(0, 0, bodies + c.gap);
    const float before = rat->hp;
    hero->combat.hits = 1;
    hero->combat.land_hit();
    EXPECT_EQ(rat->hp < before, c.lands) << "gap " << c.gap;
  }
}

// ---- replication ---------------------------------------------------------------------------

TEST(ComSeq, RecordIsReadFieldByFieldAndRefusedWhenOdd) {
  // No-defence flag 0, variation 3, attack type 85, attacker 7, defender
  // 0x01020309, defence kind 2.
  const uint8_t bytes[COM_SEQ_SIZE] = {0, 3, 85, 7, 0, 0, 0, 9, 3, 2, 1, 2};
  ComSeq c;
  ASSERT_TRUE(com_seq_read(bytes, COM_SEQ_SIZE, &c));
  EXPECT_EQ(c.attacker, 7);
  EXPECT_EQ(c.defender, 0x01020309);
  EXPECT_EQ(c.variation, 3u);
  EXPECT_EQ(c.defence_kind, 2);
  EXPECT_EQ(c.no_defence, 0);
  EXPECT_EQ(c.attack_type, 85);
  uint8_t out[COM_SEQ_SIZE];
  EXPECT_EQ(com_seq_write(c, out), COM_SEQ_SIZE);
  EXPECT_EQ(std::memcmp(out, bytes, COM_SEQ_SIZE), 0);
  EXPECT_FALSE(com_seq_read(bytes, COM_SEQ_SIZE - 1, &c));
  // Without a defence: flag 1 and no defence kind, 11 bytes.
  const uint8_t lone[COM_SEQ_SIZE_NO_DEFENCE] = {1, 0, 12, 7, 0, 0, 0, 9, 0, 0, 0};
  ASSERT_TRUE(com_seq_read(lone, COM_SEQ_SIZE_NO_DEFENCE, &c));
  EXPECT_EQ(c.no_defence, 1);
  EXPECT_EQ(c.defence_kind, 255);
  EXPECT_EQ(c.attack_type, 12);
  EXPECT_EQ(com_seq_write(c, out), COM_SEQ_SIZE_NO_DEFENCE);
  EXPECT_EQ(std::memcmp(out, lone, COM_SEQ_SIZE_NO_DEFENCE), 0);
  // A flag whose length is the other's.
  uint8_t twelve[COM_SEQ_SIZE];
  std::memcpy(twelve, lone, COM_SEQ_SIZE_NO_DEFENCE);
  twelve[11] = 255;
  EXPECT_FALSE(com_seq_read(twelve, COM_SEQ_SIZE, &c));
  EXPECT_FALSE(com_seq_read(bytes, COM_SEQ_SIZE_NO_DEFENCE, &c));
  struct Bad {
    int at;
    uint8_t value;
  } bad[] = {{1, 6}, {11, 4}, {0, 2}, {2, 84 + 2}};
  for (const Bad& b : bad) {
    uint8_t copy[COM_SEQ_SIZE];
    std::memcpy(copy, bytes, COM_SEQ_SIZE);
    copy[b.at] = b.value;
    EXPECT_FALSE(com_seq_read(copy, COM_SEQ_SIZE, &c)) << "byte " << b.at;
  }
  EXPECT_FALSE(com_seq_received(bytes, COM_SEQ_SIZE, [](int) -> living_entity* { return nullptr; }));
}

// A shot leaves from the weapon's "$missile" point in the hand, wherever the
// shooter stands and faces. The kit's hand tag "$weapon" sits at (-0.3, 1.0,
// 0.2) in the model; the places are worked out here from the heading.
namespace missile_fake {
int tag(void*, const char* name) { return std::strcmp(name, "$missile") == 0 ? 0 : -1; }
void transform(void*, int, vector* pos, matrix* orient) {
  *pos = vector(0, 0, 0.5f);  // half a unit out of the hand
  *orient = identity_matrix;
}
std::vector<vector> origins;
}  // namespace missile_fake

TEST_F(Combat_test, AMissileLeavesFromTheWeaponInTheShootersHand) {
  const CombatHooks kept_hooks = combat_hooks();
  CombatHooks h = kept_hooks;
  missile_fake::origins.clear();
  h.spawn_missile = [](living_entity*, int, const vector& origin, living_entity*) {
    missile_fake::origins.push_back(origin);
  };
  combat_set_hooks(h);
  const ItemMeshLoader kept_loader =
      item_paging_set_loader(ItemMeshLoader{nullptr, missile_fake::tag, missile_fake::transform});
  const Move_info* attack = charinfo_get_move(hero->character, MOVE_ATTACK, 1, true);
  ASSERT_TRUE(attack);
  const float impact = move_trigger_time(attack, TRIGGER_IMPACT_START);
  auto shoot = [&]() {
    hero->combat.move_handle = hero->play_move(attack, 1.0f, false, true, 0);
    hero->combat.phase = CP_MISSILE;
    hero->move_start = frame_clock - impact;
    hero->combat.update_missile();
  };
  const Item_info* weapon = hero->equipment[EQ_WEAPON] ? hero->equipment[EQ_WEAPON]->info : nullptr;
  ASSERT_TRUE(weapon);
  int model_bytes = 0;
  struct Case {
    const char* what;
    vector pos;
    matrix orient;
    bool loaded;
    vector expected;  // hand = pos + right * -0.3 + up * 1.0 + forward * 0.2
  } cases[] = {
      {"facing +z, model not loaded: the hand", {0, 0, 0}, Facing_plus_z, false, {-0.3f, 1.0f, 0.2f}},
      {"facing +x, model not loaded: the hand", {2, 0, 3}, matrix(vector(0, 0, -1), vector(0, 1, 0), vector(1, 0, 0)),
       false, {2.2f, 1.0f, 3.3f}},
      {"facing -z, the model's point 0.5 ahead of the hand", {1, 0, 1}, Facing_minus_z, true, {1.3f, 1.0f, 0.3f}},
  };
  for (const Case& c : cases) {
    hero->pos = c.pos;
    hero->orient = c.orient;
    const_cast<Item_info*>(weapon)->model = c.loaded ? static_cast<void*>(&model_bytes) : nullptr;
    missile_fake::origins.clear();
    shoot();
    ASSERT_EQ(missile_fake::origins.size(), 1u) << c.what;
    EXPECT_NEAR(missile_fake::origins[0].x, c.expected.x, 1e-4f) << c.what;
    EXPECT_NEAR(missile_fake::origins[0].y, c.expected.y, 1e-4f) << c.what;
    EXPECT_NEAR(missile_fake::origins[0].z, c.expected.z, 1e-4f) << c.what;
  }
  // A weapon model without the point shoots nothing.
  item_paging_set_loader(ItemMeshLoader{nullptr, [](void*, const char*) { return -1; }, missile_fake::transform});
  missile_fake::origins.clear();
  shoot();
  EXPECT_TRUE(missile_fake::origins.empty());
  const_cast<Item_info*>(weapon)->model = nullptr;
  item_paging_set_loader(kept_loader);
  combat_set_hooks(kept_hooks);
}

// Left to the hooks a host installs by default, the shot is the spell's
// missile: it leaves the hand turned toward the target's middle, its
// shooter is its caster, it flies to the target and hits it there once.
TEST_F(Combat_test, AShotFliesAsItsSpellsMissileFromTheHandAndHitsItsTarget) {
  const Move_info* attack = charinfo_get_move(hero->character, MOVE_ATTACK, 1, true);
  ASSERT_TRUE(attack);
  ASSERT_TRUE(hero->equipment[EQ_WEAPON]);
  const float impact = move_trigger_time(attack, TRIGGER_IMPACT_START);
  const char* kept_effects[2] = {Spells[55].hit_effect, Spells[25].hit_effect};
  Spells[55].hit_effect = "arrow.vfx";
  Spells[25].hit_effect = "firebolt.vfx";
  Character_info* type = hero->character;
  const int kept_kind = type->kind;
  struct Case {
    const char* what;
    int kind, spell;
  } cases[] = {{"an archer shoots spell 55", kept_kind, 55}, {"character kind 88 shoots spell 25", 88, 25}};
  for (const Case& c : cases) {
    type->kind = c.kind;
    hero->pos = vector(0, 0, 0);
    hero->orient = Facing_plus_z;
    rat->pos = vector(3, 0, 8);
    kit.fx_hits.clear();
    hero->combat.move_handle = hero->play_move(attack, 1.0f, false, true, 0);
    hero->combat.phase = CP_MISSILE;
    hero->move_start = frame_clock - impact;
    hero->combat.update_missile();
    EXPECT_EQ(hero->combat.phase, CP_REACTING) << c.what;
    const game_effect* shot = nullptr;
    for (game_object* o = objects_first(); o; o = objects_next(o))
      if (o->type == OBJ_GAME_EFFECT && !(o->flags & OF_DELETE)) shot = static_cast<const game_effect*>(o);
    ASSERT_NE(shot, nullptr) << c.what << ": nothing was launched";
    EXPECT_EQ(shot->spell, c.spell) << c.what;
    EXPECT_EQ(shot->kind, FX_HOMING) << c.what;
    EXPECT_EQ(shot->owner, hero->handle) << c.what << ": the shooter casts it";
    EXPECT_EQ(shot->entity, rat->handle) << c.what;
    // The kit's hand: (-0.3, 1.0, 0.2) from the feet of a hero facing +z.
    const vector hand(-0.3f, 1.0f, 0.2f);
    EXPECT_NEAR((shot->pos - hand).length(), 0.0f, 1e-4f) << c.what;
    vector to_middle = rat->pos + vector(0, rat->get_height() * 0.5f, 0) - hand;
    to_middle = to_middle * (1.0f / to_middle.length());
    EXPECT_GT(vector::dot(shot->orient.forward, to_middle), 0.9999f) << c.what << ": turned toward the target";
    const int handle = shot->handle;
    for (int f = 0; f < 60 && kit.fx_hits.empty(); f++) {
      kit.advance(1.0f / 30.0f);
      objects_delete_pending();
      fx_frame(1.0f / 30.0f, false);
    }
    ASSERT_EQ(kit.fx_hits.size(), 1u) << c.what;
    EXPECT_EQ(kit.fx_hits[0], std::to_string(c.spell) + " " + std::to_string(rat->handle)) << c.what;
    for (int f = 0; f < 60 && fx_get(handle); f++) {
      objects_delete_pending();
      fx_frame(1.0f / 30.0f, false);
    }
    EXPECT_EQ(kit.fx_hits.size(), 1u) << c.what << ": one hit";
    objects_delete_pending();
  }
  type->kind = kept_kind;
  Spells[55].hit_effect = kept_effects[0];
  Spells[25].hit_effect = kept_effects[1];
}

}  // namespace

namespace {
std::vector<std::string> Splots;
}  // namespace

// Blood on the ground by the blow's damage: one splot for a small or
// medium target, and for a large one a splot for each threshold the blow
// passes (large above 15, medium above 5) besides the small one.
TEST_F(Combat_test, BloodSplotsFollowTheTargetsSizeAndTheBlowsDamage) {
  CombatHooks h = combat_hooks();
  h.decal = [](const char* bitmap, const vector&, const vector&, float, uint8_t) { Splots.push_back(bitmap); };
  combat_set_hooks(h);
  const int size = rat->character->size, skin = rat->character->skin_material;
  rat->character->skin_material = 1;
  const std::string S = "BloodSplot-small02.tga", M = "BloodSplot-med02.tga", L = "BloodSplot-large02.tga";
  struct Case {
    int size;
    float damage;
    std::vector<std::string> splots;
  } cases[] = {
      {1, 20.0f, {L}},       {1, 10.0f, {M}},          {1, 5.0f, {S}},
      {2, 20.0f, {L, M, S}}, {2, 15.5f, {L, M, S}},    {2, 15.0f, {M, S}},
      {2, 6.0f, {M, S}},     {2, 5.0f, {S}},           {3, 40.0f, {L, M, S}},
  };
  for (const Case& c : cases) {
    rat->character->size = c.size;
    Splots.clear();
    hero->combat.spill_blood(c.damage);
    EXPECT_EQ(Splots, c.splots) << "size " << c.size << " damage " << c.damage;
  }
  rat->character->size = size;
  rat->character->skin_material = skin;
}

// A melee exchange in which the hero casts a Heal: the cast move takes the
// place of his attack move, which then never reaches its end. Seeded fights
// are repeated until the cast comes while he attacks (where the exchange
// used to wait on that end for good, both sides standing without a blow);
// the exchange goes on after it.
TEST_F(Combat_test, AnExchangeGoesOnAfterASpellCastReplacedAnAttackMove) {
  const auto phase_frames = [&](float seconds, int* attacks_started) {
    int before_hero = hero->combat.phase, before_rat = rat->combat.phase;
    for (int i = 0; i < static_cast<int>(seconds * 30); i++) {
      kit.frame();
      combat_entities_frame();
      if (attacks_started) {
        if (hero->combat.phase == CP_ATTACKING && before_hero != CP_ATTACKING) ++*attacks_started;
        if (rat->combat.phase == CP_ATTACKING && before_rat != CP_ATTACKING) ++*attacks_started;
      }
      before_hero = hero->combat.phase;
      before_rat = rat->combat.phase;
    }
  };
  int cast_in_attack = 0;
  for (int seed = 1; seed <= 40 && cast_in_attack < 3; seed++) {
    SCOPED_TRACE(seed);
    kit.seed(seed);
    for (living_entity* e : {hero, rat}) {
      e->hp = 1e6f;  // nobody falls: the fight must go on
      e->combat.phase = CP_IDLE;
      e->ai.state = AI_STATE_COMBAT;
      e->ai.sub_state = 15;
    }
    hero->combat.target_combat = &rat->combat;
    rat->combat.target_combat = &hero->combat;
    // Fight until the hero's attack move plays.
    for (int i = 0; i < 30 * 10 && hero->combat.phase != CP_ATTACKING; i++) {
      kit.frame();
      combat_entities_frame();
    }
    if (hero->combat.phase != CP_ATTACKING) continue;
    // The Heal, as the AI's casting state runs it: no exchange meanwhile.
    hero->ai.state = AI_STATE_CAST_SPELL;
    hero->ai.sub_state = 0;
    const int cast = hero->cast_spell(0, 0);
    ASSERT_GE(cast, 0);
    for (int i = 0; i < 30 * 5 && !hero->move_finished(cast); i++) {
      kit.frame();
      combat_entities_frame();
    }
    hero->ai.state = AI_STATE_COMBAT;
    hero->ai.sub_state = 15;
    cast_in_attack++;
    int attacks = 0;
    phase_frames(10.0f, &attacks);
    EXPECT_GE(attacks, 3) << "the exchange stalled: hero phase " << hero->combat.phase << ", rat phase "
                          << rat->combat.phase;
  }
  EXPECT_GE(cast_in_attack, 1) << "no fight had the cast come during an attack";
}

// The points a blow moves beside its own "hits" line: its splash on those
// around the striker, what it gives the striker back and what it costs
// him. Each shows in the log as "NAME loses N to SKILL, M left" (or
// "gains N from"), with N the points that moved, so that a reader of the
// log (a saved fight checked against its load) accounts for all of them.
TEST_F(Combat_test, PointsABlowMovesBesideItsHitsLineAreLogged) {
  struct Case {
    int attack;
    bool striker_hurt;  // the striker's own points move
  } cases[] = {{71, false}, {62, false}, {68, true}};
  living_entity* other = kit.spawn(kit.type("Rat"), {2, 0, 0}, OBJ_CREATURE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attack);
    disarm(hero);
    hero->character->damage = 40;
    hero->level = 10;
    hero->max_hp_base = 500;
    hero->hp = 100;
    rat->hp = static_cast<float>(rat->get_max_points(0));
    other->hp = static_cast<float>(other->get_max_points(0));
    const float hero_before = hero->hp, rat_before = rat->hp, other_before = other->hp;
    kit.output.clear();
    hero->combat.attack_type = c.attack;
    os_random_seed(9);
    hero->combat.compute_damage();
    // "NAME loses|gains N ..." for NAME, as the log tells it (0 when silent).
    auto logged = [&](const living_entity* e) {
      float sum = 0.0f;
      const std::string loses = std::string(e->get_name()) + " loses ", gains = std::string(e->get_name()) + " gains ";
      for (const std::string& line : kit.output) {
        if (line.rfind(loses, 0) == 0) sum -= std::stof(line.substr(loses.size()));
        if (line.rfind(gains, 0) == 0) sum += std::stof(line.substr(gains.size()));
      }
      return sum;
    };
    std::string all;
    for (const std::string& line : kit.output) all += line;
    if (c.attack == 71) {
      // Both within 5 of the striker lose three quarters of the blow.
      EXPECT_LT(rat->hp, rat_before);
      EXPECT_LT(other->hp, other_before);
      EXPECT_NEAR(logged(rat), rat->hp - rat_before, 0.5f) << all;
      EXPECT_NEAR(logged(other), other->hp - other_before, 0.5f) << all;
      EXPECT_NE(all.find(" to " + std::string(Skills[71].name ? Skills[71].name : "a blow") + ", "), std::string::npos)
          << all;
    } else {
      EXPECT_EQ(hero->hp < hero_before, c.striker_hurt);
      EXPECT_NE(hero->hp, hero_before);
      EXPECT_NEAR(logged(hero), hero->hp - hero_before, 0.5f) << all;
    }
  }
}

// Two heroes' blows land on the rat in one frame; the first kills it. The
// second strikes a dead creature: it takes nothing and logs no second
// killing blow (a networked host counted two).
TEST_F(Combat_test, ABlowLandingAfterTheKillingBlowStrikesNothing) {
  const bool death = Debug_death;
  Debug_death = true;
  living_entity* second = kit.spawn(kit.type("Zazuru"), {0.5f, 0, 0}, OBJ_PLAYER);
  second->orient = second->last_orient = Facing_plus_z;
  second->combat.target = rat->handle;
  second->combat.target_combat = &rat->combat;
  rat->hp = 1.0f;
  kit.output.clear();
  for (living_entity* h : {hero, second}) {
    h->combat.attack_type = CS_NONE;
    h->combat.hits = 1;
  }
  hero->combat.process_hit(false);
  ASSERT_TRUE(rat->state & ES_DEAD);
  const float dead_hp = rat->hp;
  second->combat.process_hit(false);
  EXPECT_EQ(rat->hp, dead_hp);
  int blows = 0;
  std::string all;
  for (const std::string& line : kit.output) {
    all += line;
    if (line.find(" hits ") != std::string::npos) blows++;
  }
  EXPECT_EQ(blows, 1) << all;
  Debug_death = death;
}
