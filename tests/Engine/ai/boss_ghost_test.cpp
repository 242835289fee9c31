// The Ghost Rider's module on the world kit: his stages with the dismount
// held until the script's mark, his companions by level, where a companion
// rises (halfway to his foe, or 4-8 from him on the level's surface), a
// fallen companion lying dormant again, spell 80's hold in his stage 3,
// his special passing over a paralysed hero, and a fight in which he
// raises his Servants from the saddle and his Mages on foot.
#include "Engine/ai/boss_ghost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/Objects/spell_outcome.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/ai/engagement.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

std::string point_text(const char* name, float min, float max, float angle, int spell) {
  std::string t = std::string("$Offense point: \"") + name + "\"\n$Range: " + std::to_string(min) + " " +
                  std::to_string(max) + "\n$Max angle: " + std::to_string(angle) + "\n$Variation: kick\n";
  if (spell >= 0) t += std::string("+Spell: \"") + Spells[spell].name + "\"\n";
  return t;
}

// Point 1 of each stage raises (81, 82, 83), point 2 is his special (80)
// in stage 1 and his area attack after, point 3 his blade.
std::string table_text() {
  return "#Boss Info\n$Num Stages: 3\n$Stage: 1\n" + point_text("Offense 1", 0, 20, 180, 81) +
         point_text("Offense 2", 0, 15, 180, 80) + point_text("Offense 3", 0, 2.5f, 60, -1) + "$Stage: 2\n" +
         point_text("Offense 1", 0, 20, 180, 82) + point_text("Offense 2", 0, 3, 60, -1) +
         point_text("Offense 3", 0, 2.5f, 60, -1) + "$Stage: 3\n" + point_text("Offense 1", 0, 20, 180, 83) +
         point_text("Offense 2", 0, 3, 60, -1) + point_text("Offense 3", 0, 2.5f, 60, -1) + "#End\n";
}

CharacterRecord with_moves(const char* name, std::vector<const char*> extra) {
  CharacterRecord r = table_demo_creature(name, true);
  for (const char* a : extra) r.moves.push_back({"movement", a, a, "", "", "", "", {}});
  return r;
}

class Ghost : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    boss_set_level_name("rand-forestnite1");
    ai_install_core();
    boss_ghost_install();
    kit.serve_boss_table("ghost_rider_boss.tbl", table_text());
    for (const char* c : {"Bone Servant", "Bone Mage", "Bone Knight1"})
      kit.add_type(with_moves(c, {"stand", "walk", "tripped_liedown"}));
    CharacterRecord r = with_moves("Ghost Rider", {"stage1_stand", "stage1_walk", "stage1_run", "stand", "walk",
                                                   "run", "tripped_liedown"});
    r.hit_points = 100;
    type = kit.add_type(r);
  }
  void TearDown() override {
    boss_modules_reset();
    boss_set_level_name("");
  }
  living_entity* spawn_ghost(const vector& at = vector(0, 0, 0)) {
    horse = kit.spawn_horse(at + vector(1, 0, 0));
    ghost = kit.spawn(type, at, OBJ_BOSS);
    return ghost;
  }
  void set_ratio(float r) { ghost->hp = r * static_cast<float>(ghost->get_max_points(0)); }
  void update(int n = 1) {
    for (int i = 0; i < n; i++) boss_update(&ghost->ai);
  }
  const BossOffensePoint* point(int stage, int n) { return boss_frame_point(ghost_frame(), stage, n); }
  living_entity* companion(int pair, int i) { return entity_from_handle(ghost_companion(pair, i)); }
  static bool dormant(const living_entity* c) {
    return c && (c->state & ES_DEAD) && !(c->flags & OF_ACTIVE) && (c->state & ES_AI_DISABLED) &&
           !(c->state & ES_DOWN);
  }
  // In its lie-down pose alone, not standing.
  static bool lying(const living_entity* c) {
    const int lie = c->anim[SA_TRIPPED_LIEDOWN], stand = c->anim[SA_STAND];
    return c->instance && lie >= 0 && c->instance->anim_weight(lie) == 1.0f &&
           (stand < 0 || c->instance->anim_weight(stand) == 0.0f);
  }
  int type = -1;
  living_entity* horse = nullptr;
  living_entity* ghost = nullptr;
};

TEST_F(Ghost, HeGetsDownOnlyAfterTheScriptHasShownTheDismount) {
  spawn_ghost();
  EXPECT_EQ(ghost_frame().stage, 1);
  EXPECT_TRUE(ghost_mounted());
  EXPECT_EQ(ghost->get_mount(), horse);
  const int ride = charinfo_find_move_by_name(ghost->character, "stage1_walk");
  EXPECT_EQ(ghost->anim[SA_WALK], ride);
  set_ratio(0.66f);
  update();
  EXPECT_FALSE(ghost_dismount_pending()) << "exactly two thirds keeps him mounted";
  set_ratio(0.6f);
  update(5);
  EXPECT_TRUE(ghost_dismount_pending());
  EXPECT_EQ(boss_transition_armed(ghost), 1);
  EXPECT_EQ(ghost_frame().stage, 1) << "he waits for the cutscene";
  boss_transition_done(ghost, 1);
  update();
  EXPECT_EQ(ghost_frame().stage, 2);
  EXPECT_FALSE(ghost_mounted());
  EXPECT_EQ(ghost->get_mount(), nullptr);
  EXPECT_EQ(ghost->anim[SA_WALK], charinfo_find_move_by_name(ghost->character, "walk"));
  EXPECT_EQ(ghost->anim[SA_TRIPPED_LIEDOWN], charinfo_find_move_by_name(ghost->character, "tripped_liedown"));
  EXPECT_EQ(boss_transition_armed(ghost), 0);
  set_ratio(0.29f);
  update();
  EXPECT_EQ(ghost_frame().stage, 3);
  // ghost_stage takes 0-3 and ignores the rest without a word.
  const size_t lines = kit.output.size();
  console_execute("ghost_stage 5");
  update();
  EXPECT_EQ(ghost_frame().stage, 3);
  EXPECT_EQ(ghost_frame().override_stage, 0);
  EXPECT_EQ(kit.output.size(), lines);
  console_execute("ghost_stage 2");
  update();
  EXPECT_EQ(ghost_frame().stage, 2);
}

// His type's weapon is in his hand from his set-up on, carried unseen
// (point 17) while he rides and drawn (point 0) once he is on foot.
TEST_F(Ghost, HisWeaponIsUnseenWhileHeRidesAndInHandOnFoot) {
  spawn_ghost();
  ASSERT_GE(ghost->character->default_weapon_count, 1);
  ASSERT_NE(ghost->equipment[EQ_WEAPON], nullptr);
  EXPECT_EQ(ghost->equipment[EQ_WEAPON]->info, &Item_infos[ghost->character->default_weapons[0]]);
  EXPECT_EQ(ghost_weapon_point(), 17);
  set_ratio(0.6f);
  update(2);
  boss_transition_done(ghost, 1);
  update();
  ASSERT_EQ(ghost_frame().stage, 2);
  EXPECT_EQ(ghost_weapon_point(), 0);
  ghost_set_solo(ghost);
  EXPECT_EQ(ghost_weapon_point(), 0);
}

TEST_F(Ghost, HisCompanionsLieDormantByHimAsTheLevelAllows) {
  struct Case {
    const char* level;
    int distinct;
    bool pairs_repeat_servants;
  } cases[] = {{"rand-forestnite1", 6, false}, {"MASAD", 0, false}, {"jadetemple", 2, true}};
  for (const Case& c : cases) {
    boss_ghost_install();  // a fresh fight
    boss_set_level_name(c.level);
    spawn_ghost(vector(0, 0, 0));
    std::set<int32_t> handles;
    for (int p = 0; p < 3; p++)
      for (int i = 0; i < 2; i++)
        if (ghost_companion(p, i) >= 0) handles.insert(ghost_companion(p, i));
    EXPECT_EQ(static_cast<int>(handles.size()), c.distinct) << c.level;
    for (int32_t h : handles) {
      living_entity* e = entity_from_handle(h);
      ASSERT_NE(e, nullptr);
      EXPECT_TRUE(dormant(e)) << c.level;
      EXPECT_TRUE(lying(e)) << c.level;
      EXPECT_NEAR(e->pos.z, ghost->pos.z + 1.0f, 0.3f) << "one unit in front of him";
    }
    if (c.pairs_repeat_servants) {
      for (int p = 1; p < 3; p++)
        for (int i = 0; i < 2; i++) EXPECT_EQ(ghost_companion(p, i), ghost_companion(0, i)) << c.level;
    }
    if (c.distinct == 6) {
      EXPECT_EQ(companion(0, 0)->character->name, std::string("Bone Servant"));
      EXPECT_EQ(companion(1, 1)->character->name, std::string("Bone Mage"));
      EXPECT_EQ(companion(2, 0)->character->name, std::string("Bone Knight1"));
    }
    if (c.distinct == 0) {
      // Nothing to raise: his choice goes on with his other points.
      living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 6}, OBJ_PLAYER);
      EXPECT_FALSE(ghost_prepare_raise(ghost));
      ASSERT_EQ(ghost_choose_offense(&ghost->ai), 3);
      EXPECT_NE(ghost_frame().current, point(1, 1));
      hero->state |= ES_DEAD;
    }
    ghost->deinit();
    ghost->state |= ES_DEAD;
  }
}

TEST_F(Ghost, ACompanionRisesHalfwayToHisFoeOrFourToEightFromHimOnTheGround) {
  // The ground rises along x, so the point's height shows the ray.
  kit.add_ramp(-30, -30, 30, 30, 0.0f, 6.0f);
  spawn_ghost();
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 20}, OBJ_PLAYER);
  ghost_frame().target = hero->handle;
  ASSERT_TRUE(ghost_prepare_raise(ghost));
  EXPECT_EQ(ghost_raise_target(), ghost_companion(0, 0));
  EXPECT_EQ(ghost_frame().current, point(1, 1));
  EXPECT_NEAR(ghost_raise_point().x, (ghost->pos.x + hero->pos.x) / 2, 1e-4f);
  EXPECT_NEAR(ghost_raise_point().z, (ghost->pos.z + hero->pos.z) / 2, 1e-4f);
  // Within 4 of the foe the midpoint gives way to a point 4-8 from him.
  hero->pos = vector(0, 0, 6);
  for (int seed = 1; seed <= 5; seed++) {
    kit.seed(seed);
    const float a = frand() * 6.2831853f;
    const float d = 4.0f + frand() * 4.0f;
    const float x = ghost->pos.x + std::sin(a) * d, z = ghost->pos.z + std::cos(a) * d;
    kit.seed(seed);
    ASSERT_TRUE(ghost_prepare_raise(ghost));
    const vector p = ghost_raise_point();
    EXPECT_NEAR(p.x, x, 1e-4f) << seed;
    EXPECT_NEAR(p.z, z, 1e-4f) << seed;
    EXPECT_NEAR(p.y, 6.0f * (x + 30.0f) / 60.0f, 1e-4f) << "on the ramp's surface";
  }
  // The ray looks 20 above and 20 below: a point 25 above the ground stays.
  const vector high = ghost_ground_point(vector(0, 28, 0), 0);
  EXPECT_FLOAT_EQ(high.y, 28.0f);
  EXPECT_NEAR(ghost_ground_point(vector(0, 10, 0), 0).y, 3.0f, 1e-4f);
}

TEST_F(Ghost, AFallenCompanionLiesDormantAgainAndHisNextSummonIsDue) {
  spawn_ghost();
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 12}, OBJ_PLAYER);
  ghost_frame().target = hero->handle;
  ASSERT_TRUE(ghost_prepare_raise(ghost));
  living_entity* servant = entity_from_handle(ghost_raise_target());
  const vector at = ghost_raise_point();
  boss_attack_hit(ghost, hero);
  EXPECT_EQ(ghost_raised_count(), 1);
  EXPECT_FALSE(servant->state & ES_DEAD);
  EXPECT_FALSE(servant->state & ES_AI_DISABLED);
  EXPECT_EQ(servant->get_team(), ghost->get_team());
  EXPECT_NEAR(servant->pos.x, at.x, 1e-4f);
  EXPECT_NEAR(servant->pos.z, at.z, 1e-4f);
  // The one rising is not chosen again: the other Servant is next.
  ASSERT_TRUE(ghost_prepare_raise(ghost));
  EXPECT_EQ(ghost_raise_target(), ghost_companion(0, 1));
  // The raised one falls: whole and dormant again, the count at 0, and
  // both his think and summon timers due.
  servant->change_hp(-10000.0f, hero->handle);
  servant->die();
  ASSERT_TRUE(servant->state & ES_DOWN);
  update();
  EXPECT_TRUE(dormant(servant)) << std::hex << servant->state << " " << servant->flags;
  EXPECT_TRUE(lying(servant)) << "back in his lie-down pose";
  EXPECT_FLOAT_EQ(servant->hp, static_cast<float>(servant->get_max_points(0)));
  EXPECT_EQ(ghost_raised_count(), 0);
  update();
  EXPECT_EQ(ghost_raised_count(), 0) << "never below 0";
  ghost_frame().current = nullptr;
  EXPECT_EQ(ghost_choose_offense(&ghost->ai), 3);
  EXPECT_EQ(ghost_frame().current, point(1, 1)) << "the next summon comes at once";
}

TEST_F(Ghost, InJadetempleAFallenServantCountsOnce) {
  boss_set_level_name("jadetemple");
  spawn_ghost();
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 12}, OBJ_PLAYER);
  ghost_frame().target = hero->handle;
  ghost_frame().override_stage = 3;
  update();
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(ghost_prepare_raise(ghost));
    EXPECT_TRUE(ghost_raise_target() == ghost_companion(0, 0) || ghost_raise_target() == ghost_companion(0, 1));
    boss_attack_hit(ghost, hero);
  }
  EXPECT_EQ(ghost_raised_count(), 2);
  companion(0, 0)->change_hp(-10000.0f, hero->handle);
  companion(0, 0)->die();
  update(3);
  EXPECT_EQ(ghost_raised_count(), 1);
}

TEST_F(Ghost, Spell80TakesHoldHalfTheTimeInHisStageThree) {
  spawn_ghost();
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 6}, OBJ_PLAYER);
  const float r = hero->get_resistance(3);
  const int level = 4;
  auto expected = [&](float c) { return 1.0f - (1.0f - ((r + 0.5f) - level * 0.04f)) * c; };
  float res, threshold;
  spell_hit_threshold(&res, &threshold, 80, ghost, hero, level, 0);
  EXPECT_FLOAT_EQ(threshold, expected(Spells[80].hit_chance)) << "stage 1: the spell's own chance";
  console_execute("ghost_stage 3");
  update();
  spell_hit_threshold(&res, &threshold, 80, ghost, hero, level, 0);
  EXPECT_FLOAT_EQ(threshold, expected(0.5f));
}

TEST_F(Ghost, HisSpecialPassesOverAParalysedHero) {
  boss_set_level_name("masad");  // no companions to raise
  spawn_ghost();
  living_entity* held = kit.spawn(kit.type("Ruvizo"), {0, 0, 5}, OBJ_PLAYER);
  living_entity* free = kit.spawn(kit.type("Zazuru"), {2, 0, 6}, OBJ_PLAYER);
  held->apply_status_effect(STATUS_PARALYZE, 60000, 73, 0.0f, -1, false);
  BossFrame& f = ghost_frame();
  f.target = held->handle;
  f.retarget.set(60000);
  ASSERT_EQ(ghost_choose_offense(&ghost->ai), 3);
  EXPECT_EQ(f.target, free->handle);
  EXPECT_EQ(f.current, point(1, 2));
  // With both held (and the special timer run again) his blade it is.
  free->apply_status_effect(STATUS_PARALYZE, 60000, 73, 0.0f, -1, false);
  kit.advance(46.0f);
  f.target = held->handle;
  f.current = nullptr;
  ASSERT_EQ(ghost_choose_offense(&ghost->ai), 3);
  EXPECT_EQ(f.current, point(1, 3));
}

// The fight as the driver runs it: from the saddle he raises his two
// Servants, below two thirds and after the mark he fights on foot and
// raises his Mages.
TEST_F(Ghost, HeRaisesServantsMountedAndMagesOnFoot) {
  boss_modules_reset();
  ai_behaviour_install();
  boss_layer_install();
  ASSERT_NE(boss_module(BOSS_GHOST_RIDER), nullptr);
  spawn_ghost();
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 6}, OBJ_PLAYER);
  hero->set_team(0);
  hero->max_hp_base = 100000.0f;
  hero->hp = 100000.0f;
  ghost->set_team(2);
  ASSERT_TRUE(boss_start_fight(ghost));
  auto frame = [&] {
    kit.frame();
    ai_frame(1.0f / 30.0f);
  };
  auto risen = [&](int pair) {
    int n = 0;
    for (int i = 0; i < 2; i++)
      if (living_entity* c = companion(pair, i)) n += !(c->state & (ES_DEAD | ES_DOWN));
    return n;
  };
  for (int i = 0; i < 30 * 120 && risen(0) < 2; i++) frame();
  EXPECT_EQ(risen(0), 2) << "both Servants raised";
  EXPECT_TRUE(ghost_mounted());
  set_ratio(0.5f);
  for (int i = 0; i < 10; i++) frame();
  ASSERT_TRUE(ghost_dismount_pending());
  boss_transition_done(ghost, 1);
  // He raises no more than two at a time: the party strikes his Servants down.
  for (int i = 0; i < 2; i++) {
    companion(0, i)->change_hp(-10000.0f, hero->handle);
    companion(0, i)->die();
  }
  for (int i = 0; i < 30 * 120 && risen(1) < 1; i++) frame();
  EXPECT_EQ(risen(0), 0) << "the Servants lie dormant again";
  EXPECT_EQ(ghost_frame().stage, 2);
  EXPECT_FALSE(ghost_mounted());
  EXPECT_GE(risen(1), 1) << "a Mage raised on foot";
}

// From the saddle he comes to the party: a hero he sees but cannot reach
// (beyond his raise's 20 and his special's 15) is ridden up to, the horse
// carrying him; and when two fight him he rides off to a point more than 7
// away. Before, his approach walked the rider alone, whom the saddle put
// back on the standing horse each frame.
TEST_F(Ghost, FromTheSaddleHeRidesUpToTheHeroAndAwayWhenTwoFightHim) {
  boss_modules_reset();
  ai_behaviour_install();
  boss_layer_install();
  kit.use_open_floor(100);
  spawn_ghost();
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 30}, OBJ_PLAYER);
  hero->set_team(0);
  hero->set_ai_enabled(false);
  hero->max_hp_base = hero->hp = 100000.0f;
  ghost->set_team(2);
  ASSERT_TRUE(boss_start_fight(ghost));
  const float FRAME = 1.0f / 30.0f;
  auto frame = [&] {
    kit.frame(FRAME);
    ai_frame(FRAME);
  };
  auto flat_len = [](const vector& v) { return std::sqrt(v.x * v.x + v.z * v.z); };
  auto to_hero = [&] { return flat_len(hero->pos - horse->pos); };
  // The kit's horse has no figure: its seat is its own place, where he sits
  // at each frame's end, the horse's stride of the frame taken.
  float off_seat = 0.0f;
  for (int i = 0; i < 30 * 60 && to_hero() > 20.0f; i++) {
    frame();
    off_seat = std::max(off_seat, flat_len(ghost->pos - horse->pos));
  }
  EXPECT_LE(to_hero(), 20.0f) << "the horse still stands " << to_hero() << " from the hero";
  EXPECT_TRUE(ghost_mounted());
  EXPECT_LT(off_seat, 1e-3f) << "he rides behind his seat";

  // Two at him: his think's next turn sends him off.
  living_entity* second = kit.spawn(kit.type("Ruvizo"), hero->pos + vector(2, 0, 0), OBJ_PLAYER);
  second->set_team(0);
  second->set_ai_enabled(false);
  second->max_hp_base = second->hp = 100000.0f;
  for (living_entity* h : {hero, second}) {
    h->pos = horse->pos + (h == hero ? vector(0, 0, 2) : vector(2, 0, 0));
    h->ai.target = ghost->handle;
    ai_set_state(&h->ai, AI_STATE_COMBAT, AI_SUB_MELEE);
  }
  const vector stood = horse->pos;
  float farthest = 0.0f;
  for (int i = 0; i < 30 * 30 && farthest <= 7.0f; i++) {
    frame();
    farthest = std::max(farthest, flat_len(horse->pos - stood));
  }
  EXPECT_GT(farthest, 7.0f) << "his wander never carried the horse off";
}

}  // namespace
