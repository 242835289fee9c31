// The game plugs the tentacle beasts in: its set-up fills the module's
// services, and the console's `tentacles` through the game puts Ruvizo in
// control at "$npc034" with Rivud beside him, the camera on him, and three
// of the four beasts going under while one stays up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_tentacles.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/player/party.h"
#include "quarn/os/console.h"
#include "tests/support/game_wiring.h"
#include "tests/support/tentacle_pool.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

TEST(TentaclesInTheGame, TheConsoleStartsABattleRoundTheParty) {
  WorldKit kit;
  game_wiring_install_single_player();
  ASSERT_NE(boss_module(BOSS_TENTACLE_BEAST), nullptr);
  tentacle_state() = TentacleState{};
  kit.add_navpoint("$npc034", vector(2, 0, 4), 0.0f);
  living_entity* rivud = hero_create("Rivud", 5, false, false, -1);
  living_entity* ruvizo = hero_create("Ruvizo", 5, false, false, -1);
  ASSERT_NE(rivud, nullptr);
  ASSERT_NE(ruvizo, nullptr);
  Selected_entity = rivud;
  const int type = kit.add_type(table_demo_creature("Tentacle Beast", true));
  living_entity* beasts[4];
  for (living_entity*& b : beasts) {
    b = kit.spawn(type, vector(0, 0, 0), OBJ_BOSS);
    boss_init(&b->ai);
    ASSERT_NE(tentacle_record(b), nullptr);
  }
  console_execute("tentacles");
  EXPECT_TRUE(tentacle_state().battle);
  EXPECT_EQ(Selected_entity, ruvizo) << "Ruvizo in control";
  EXPECT_EQ(game_camera.target, ruvizo->handle) << "the camera on him";
  EXPECT_NEAR(ruvizo->pos.x, 2.0f, 1e-4f);
  EXPECT_NEAR(ruvizo->pos.z, 4.0f, 1e-4f);
  EXPECT_NEAR(rivud->pos.x, 0.0f, 1e-4f);
  int diving = 0;
  for (const TentacleRecord& r : tentacle_state().records) diving += (r.flags & TF_DIVING) != 0;
  EXPECT_EQ(diving, 3);
  for (living_entity* b : beasts) b->flags &= ~OF_ACTIVE;
  party_free_all();
  GameFlags = 0;
}

// The pool in the game's own set-up: Ruvizo (in control) and Rivud on its
// edge, neither of whom falls or slips a blow, and four beasts of table `t`
// named Tentacle1 to Tentacle4 at its corners, each facing the edge.
struct GamePool {
  living_entity *ruvizo = nullptr, *rivud = nullptr;
  living_entity* beasts[TENTACLE_MAX] = {};
  void set_up(WorldKit& kit, const CharacterRecord& t) {
    game_wiring_install_single_player();
    tentacle_state() = TentacleState{};
    kit.add_navpoint("$npc034", vector(0, 0, 1), 0.0f);
    ruvizo = hero_create("Ruvizo", 5, true, false, -1);
    rivud = hero_create("Rivud", 5, false, false, -1);
    ASSERT_NE(ruvizo, nullptr);
    ASSERT_NE(rivud, nullptr);
    Selected_entity = ruvizo;
    for (living_entity* h : {ruvizo, rivud}) {
      h->max_hp_base = h->hp = 100000.0f;
      h->stats[CS_DODGE] = 0;
    }
    const int type = kit.add_type(t);
    kit.add_tag(type, "$tag-27-swipe", vector(0, 3.0f, 7.0f));
    kit.add_tag(type, "$tag-35-squeeze", vector(0, 0, 1.5f));
    kit.add_tag(type, "$tag-grab-point", vector(0, 4.5f, 1.2f));
    const vector corners[TENTACLE_MAX] = {{-2.5f, 0, 3.0f}, {2.5f, 0, 3.0f}, {-2.5f, 0, 6.5f}, {2.5f, 0, 6.5f}};
    for (int i = 0; i < TENTACLE_MAX; i++) {
      beasts[i] = kit.spawn(type, corners[i], OBJ_BOSS);
      snprintf(beasts[i]->name, sizeof beasts[i]->name, "Tentacle%d", i + 1);
      beasts[i]->orient = matrix::from_forward(vector(0, 0, -1));
      boss_init(&beasts[i]->ai);
    }
  }
  ~GamePool() {
    for (living_entity* b : beasts)
      if (b) b->flags &= ~OF_ACTIVE;
    party_free_all();
    GameFlags = 0;
  }
};

// The pool as the running game plays it: the game's own start-up, the
// console's `tentacles`, and each frame the world, the AI and the fight. The
// one left up strikes at the two heroes by the edge, and each of its
// swipes strikes, in the one blow, every one of them its reach takes in.
std::string Console_text;

TEST(TentaclesInTheGame, TheOneLeftUpSweepsBothHeroesOnTheEdgeInTheGamesFrames) {
  WorldKit kit;
  // The beast as the demo's table has it: a skill with its claws, and its
  // swipe and slam striking at frame 9, committed to frame 15.
  CharacterRecord t = table_demo_creature("Tentacle Beast", true);
  t.hit_points = 90;
  t.level = 10;
  t.size = "huge";
  t.attack_radius = 6.0f;
  t.skills = "$Skill: \"hand to hand\" 60\r\n";
  auto move = [](const char* list, const char* motion, const char* action, const char* variation,
                 std::vector<std::pair<std::string, float>> triggers = {}) {
    return table_figure_move("tentacle beast", list, motion, action, variation, std::move(triggers));
  };
  t.moves = {move("attack", "attack01", "attack", "variation 1", {{"impact start", 9.0f}, {"critical end", 15.0f}}),
             move("attack", "attack01", "attack", "variation 2", {{"impact start", 9.0f}, {"critical end", 15.0f}}),
             move("attack", "attack01", "grab", "Deviziv roar", {{"impact start", 9.0f}}),
             move("attack", "attack01", "release", "Deviziv breath", {{"impact end", 9.0f}}),
             move("death", "death01", "death", "backward"),
             move("movement", "idle", "stand", ""),
             move("movement", "walk", "walk", ""),
             move("state", "idle", "ready", "ready")};
  GamePool pool;
  pool.set_up(kit, t);
  living_entity *ruvizo = pool.ruvizo, *rivud = pool.rivud;
  living_entity* const(&beasts)[TENTACLE_MAX] = pool.beasts;
  console_execute("tentacles");
  ASSERT_TRUE(tentacle_state().battle);
  Console_text.clear();
  console_set_output_hook([](const char* text) { Console_text += text; });
  // Which heroes the one up reaches: the swipe's tag lies sqrt(3^2 + 7^2)
  // from its middle, measured in the ground plane.
  living_entity* up = nullptr;
  for (living_entity* b : beasts)
    if (!(tentacle_record(b)->flags & TF_DIVING)) up = b;
  ASSERT_NE(up, nullptr);
  const float reach = std::sqrt(3.0f * 3.0f + 7.0f * 7.0f);
  living_entity* heroes[2] = {ruvizo, rivud};
  bool in_reach[2];
  for (int i = 0; i < 2; i++)
    in_reach[i] = std::hypot(heroes[i]->pos.x - up->pos.x, heroes[i]->pos.z - up->pos.z) < reach;
  ASSERT_TRUE(in_reach[0]) << "Ruvizo stands on the edge before every beast";
  int sweeps = 0;
  for (int f = 0; f < 30 * 40 && sweeps < 2; f++) {
    const float before[2] = {ruvizo->hp, rivud->hp};
    kit.frame(1.0f / 30.0f);
    ai_frame(1.0f / 30.0f);
    combat_entities_frame();
    const bool struck[2] = {ruvizo->hp < before[0], rivud->hp < before[1]};
    if (!struck[0] && !struck[1]) continue;
    ASSERT_NE(up->current_move, nullptr);
    if (up->current_move->variation != 1) {
      // The close attack, at the one nearest its squeeze point alone.
      EXPECT_NE(struck[0], struck[1]);
      continue;
    }
    for (int i = 0; i < 2; i++) EXPECT_EQ(struck[i], in_reach[i]) << heroes[i]->get_name() << " in the one sweep";
    sweeps++;
  }
  console_set_output_hook(nullptr);
  EXPECT_EQ(sweeps, 2) << Console_text;
  EXPECT_NE(Console_text.find(" hits Ruvizo for "), std::string::npos);
  EXPECT_EQ(Console_text.find(" hits Rivud for ") != std::string::npos, in_reach[1]);
}

// The battle and then the quick cycle through the game's own set-up: the
// three beasts left under water, put at 0 hit points, each come up once
// `tentacle_test` is given and die there, though the game's fight had them
// take up their readiness under water to answer blows.
TEST(TentaclesInTheGame, AfterABattleTheQuickCycleBringsEachUpToItsDeath) {
  WorldKit kit;
  CharacterRecord t = table_demo_creature("Tentacle Beast", true);
  t.hit_points = 90;
  GamePool pool;
  pool.set_up(kit, t);
  tentacle_pool_battle_then_cycle(kit, pool.beasts);
}

// Under water through the game's own set-up and frames: the three that go
// under at the console's `tentacles` show their submerged pose in every
// gait, though the game's fight has them take up their readiness there, and
// the one `tentacle_test` brings up stands in its gaits again.
TEST(TentaclesInTheGame, UnderWaterTheyHoldTheirSubmergedPoseUntilTheyRise) {
  WorldKit kit;
  CharacterRecord t = table_demo_creature("Tentacle Beast", true);
  t.hit_points = 90;
  auto move = [](const char* list, const char* motion, const char* action, const char* variation) {
    return table_figure_move("tentacle beast", list, motion, action, variation, {});
  };
  t.moves = {move("attack", "attack01", "attack", "variation 1"), move("death", "death01", "death", "backward"),
             move("movement", "idle", "stand", ""),             move("movement", "walk", "walk", ""),
             move("state", "idle", "ready", "ready"),            move("state", "submerged", "submerged", "")};
  GamePool pool;
  pool.set_up(kit, t);
  living_entity* const(&beasts)[TENTACLE_MAX] = pool.beasts;
  const int sub = charinfo_find_move_by_name(beasts[0]->character, "submerged");
  const int stand = beasts[0]->anim[SA_STAND], ready = beasts[0]->anim[SA_READY];
  ASSERT_GE(sub, 0);
  ASSERT_GE(stand, 0);
  ASSERT_NE(stand, sub);
  // Shown in its submerged pose alone, or in none of it.
  auto submerged = [&](const living_entity* b) {
    for (int g = 0; g < 12; g++)
      if (b->anim[g] != sub) return false;
    return b->instance && b->instance->anim_weight(sub) > 0.99f && b->instance->anim_weight(stand) < 0.01f;
  };
  auto standing = [&](const living_entity* b) {
    return b->anim[SA_STAND] == stand && b->anim[SA_READY] == ready && b->instance &&
           b->instance->anim_weight(sub) < 0.01f;
  };
  TentacleState& s = tentacle_state();
  console_execute("tentacles");
  ASSERT_TRUE(s.battle);
  int up = -1;
  for (int i = 0; i < TENTACLE_MAX; i++)
    if (!(s.records[i].flags & TF_DIVING)) up = i;
  ASSERT_GE(up, 0);
  EXPECT_TRUE(tentacle_pool_run(kit, 12.0f, [&] { return s.up == 1; })) << "three go under";
  // A while under water, long enough for the fight to ready them.
  tentacle_pool_run(kit, 2.0f, [] { return false; });
  int readied = 0;
  for (int i = 0; i < TENTACLE_MAX; i++) {
    if (i == up) {
      EXPECT_TRUE(standing(beasts[i])) << "the one up stands";
      continue;
    }
    ASSERT_TRUE(s.records[i].flags & TF_SUBMERGED) << i;
    EXPECT_TRUE(submerged(beasts[i])) << i << " weight " << beasts[i]->instance->anim_weight(sub);
    beasts[i]->state |= ES_COMBAT_READY;
    readied++;
  }
  // Ready for a fight under water, still in the pose.
  tentacle_pool_run(kit, 1.0f, [] { return false; });
  for (int i = 0; i < TENTACLE_MAX; i++)
    if (i != up) {
      EXPECT_TRUE(submerged(beasts[i])) << i << " readied";
    }
  EXPECT_EQ(readied, 3);
  // The quick cycle brings one of those under up at once and sends the one
  // up under in its turn.
  console_execute("tentacle_test");
  int risen = -1;
  tentacle_pool_run(kit, 10.0f, [&] {
    for (int i = 0; i < TENTACLE_MAX; i++)
      if (i != up && !(s.records[i].flags & (TF_SUBMERGED | TF_SURFACING))) risen = i;
    return risen >= 0;
  });
  ASSERT_GE(risen, 0) << "none rose";
  tentacle_pool_run(kit, 1.0f, [] { return false; });
  ASSERT_FALSE(s.records[risen].flags & TF_SUBMERGED);
  EXPECT_TRUE(standing(beasts[risen])) << risen << " risen";
  EXPECT_TRUE(tentacle_pool_run(kit, 10.0f, [&] { return (s.records[up].flags & TF_SUBMERGED) != 0; }));
  tentacle_pool_run(kit, 1.0f, [] { return false; });
  EXPECT_TRUE(submerged(beasts[up])) << "the first, gone under";
}

}  // namespace
