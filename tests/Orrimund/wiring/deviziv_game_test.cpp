// The game plugs Deviziv in: through its own set-up his beam lays the glow
// on his skin's model, his hit points set the level render's light scale
// (1.0 again at his end), his teleport's fade tints him in the scene pass
// until he arrives, and the hero he throws, when in control, takes the
// camera with him.
#include <gtest/gtest.h>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_grid.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_deviziv.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/gameflags.h"
#include "Engine/rendering/levelrender.h"
#include "Engine/rendering/scene.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/player/party.h"
#include "quarn/os/console.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr auto move = kit_move;

class DevizivInTheGame : public ::testing::Test {
 protected:
  void SetUp() override {
    game_wiring_install_single_player();
    deviziv_state() = DevizivState{};
    CharacterRecord r = table_demo_creature("Deviziv", true);
    r.hit_points = 1000;
    r.size = "large";
    r.moves = {move("attack", "grab", "Deviziv roar"), move("attack", "letgo", "Deviziv breath"),
               move("attack", "beam", "Deviziv leap"), move("movement", "out", "Deviziv teleport out"),
               move("movement", "in", "Deviziv teleport in"), move("movement", "walk", "walk")};
    type = kit.add_type(r);
    kit.add_tag(type, "$tag-22-pickup", vector(0, 1.5f, 2));
    kit.add_tag(type, "$tag-grab-point", vector(0, 6, 2));
    kit.set_anim(type, "grab", 2.0f, 0.0f);
    kit.add_move_tag(type, "grab", 7, 1.0f);
    kit.set_anim(type, "letgo", 2.0f, 0.0f);
    kit.add_move_tag(type, "letgo", 8, 1.0f);
    kit.set_anim(type, "beam", 2.0f, 0.0f);
    kit.add_move_tag(type, "beam", 11, 0.5f);
    kit.add_move_tag(type, "beam", 7, 1.0f);
    kit.set_anim(type, "out", 100.0f / 30.0f, 0.0f);
    // A hero who outlasts a beam (the demo's heroes would not).
    CharacterRecord h = table_demo_creature("Generic Fighter", true);
    h.hit_points = 1000;
    hero = kit.spawn(kit.add_type(h), vector(0, 0, 10), OBJ_PLAYER);
    hero->hp = 1000.0f;
    Selected_entity = hero;
    d = kit.spawn(type, vector(0, 0, 0), OBJ_BOSS);
    d->hp = 1000.0f;
    boss_init(&d->ai);
  }
  void TearDown() override {
    party_free_all();
    Level_light_scale = 1.0f;
    Scene_lights_changed = false;
    scene_set_tint(-1, 1.0f, 1.0f, 1.0f);
    GameFlags = 0;
  }
  void pass() {
    kit.frame();
    if (d->ai.state == AI_STATE_IDLE) boss_idle(&d->ai);
    else if (d->ai.state == AI_STATE_COMBAT) boss_combat(&d->ai);
    boss_update(&d->ai);
    boss_driver_tick(d);
  }

  WorldKit kit;
  int type = -1;
  living_entity *d = nullptr, *hero = nullptr;
};

TEST_F(DevizivInTheGame, HisModuleFightsWithTheGamesLightGlowTintAndCamera) {
  const BossModule* m = boss_module(BOSS_DEVIZIV);
  ASSERT_NE(m, nullptr) << "the game installs his module";
  ASSERT_NE(m->retarget_gate, nullptr);
  // The beam at a hero 10 away: the glow reaches his model.
  hero->pos = vector(0, 0, 10);
  d->ai.target = hero->handle;
  deviziv_state().beam.set(0);
  deviziv_decide(d, hero);
  ASSERT_EQ(d->ai.sub_state, DEVIZIV_SUB_BEAM);
  EXPECT_FLOAT_EQ(Level_light_scale, 1.0f);
  for (int i = 0; i < 90 && d->ai.state == AI_STATE_COMBAT; i++) pass();
  EXPECT_FLOAT_EQ(kit.model(d)->glow_strength, 1.8f) << "the glow on his skin";
  EXPECT_EQ(kit.model(d)->glow_bitmap, deviziv_state().glow);
  EXPECT_FLOAT_EQ(hero->hp, 1000.0f - 125.0f);
  // Half his hit points: the level at half light; he seizes the hero 2
  // ahead and, when he lets go, the camera follows the hero in control.
  d->hp = 500.0f;
  Scene_lights_changed = false;
  hero->pos = vector(0, 0, 2);
  d->ai.target = hero->handle;
  ai_set_state(&d->ai, AI_STATE_COMBAT, 15);
  for (int i = 0; i < 200 && deviziv_state().victim < 0; i++) pass();
  ASSERT_EQ(deviziv_state().victim, hero->handle);
  EXPECT_FLOAT_EQ(Level_light_scale, 0.5f);
  EXPECT_TRUE(Scene_lights_changed) << "the scene pass must set the dimmer lights up";
  game_camera.set_target(-1);
  console_execute("stage 1");
  for (int i = 0; i < 200 && deviziv_state().thrown < 0; i++) pass();
  ASSERT_EQ(deviziv_state().thrown, hero->handle);
  EXPECT_EQ(game_camera.target, hero->handle);
  for (int i = 0; i < 300 && deviziv_state().thrown >= 0; i++) pass();
  // Stage 3 by the console: the teleport's fade tints him, and his arrival
  // clears it.
  console_execute("stage 3");
  d->current_move_id = -1;
  ai_reset_to_idle(&d->ai);
  deviziv_decide(d, nullptr);
  ASSERT_EQ(d->ai.sub_state, DEVIZIV_SUB_TELEPORT_OUT);
  float r = 0, g = 0, b = 0;
  for (int i = 0; i < 80; i++) pass();
  EXPECT_EQ(scene_tint(&r, &g, &b), d->handle);
  EXPECT_GT(r, 0.0f);
  for (int i = 0; i < 40 && d->ai.sub_state == DEVIZIV_SUB_TELEPORT_OUT; i++) pass();
  EXPECT_EQ(d->ai.sub_state, DEVIZIV_SUB_TELEPORT_IN);
  EXPECT_EQ(scene_tint(&r, &g, &b), -1);
  // His end puts the light back.
  boss_deinit(&d->ai);
  EXPECT_FLOAT_EQ(Level_light_scale, 1.0f);
}

// Before his intro the yard's script holds him neutral. Huge is a boss's
// size class: held so, he keeps his own radius (1.35), where the class's
// 99.9 pressed every hero of the level away from him and no walk order got
// anywhere. A huge creature of no boss type keeps the class's figure.
TEST_F(DevizivInTheGame, HeldOutOfTheFightHeKeepsHisOwnSize) {
  CharacterRecord r = table_demo_creature("Deviziv", true);
  r.size = "huge";
  living_entity* held = kit.spawn(kit.add_type(r), vector(0, 0, 5), OBJ_NEUTRAL);
  CharacterRecord g = table_demo_creature("Generic Fighter", true);
  g.size = "huge";
  living_entity* giant = kit.spawn(kit.add_type(g), vector(40, 0, 40), OBJ_NEUTRAL);
  EXPECT_FLOAT_EQ(held->get_radius(), 1.35f);
  EXPECT_FLOAT_EQ(giant->get_radius(), Entity_size_radius[3]);
  giant->state |= ES_AI_DISABLED;  // out of the walks below
  // A hero 20 away walks on toward him; one at his edge is held.
  hero->pos = vector(0, 0, -15);
  entity_grid_moved(hero);
  EXPECT_FALSE(hero->collide_with_entities(vector(0, 0, 0.1f), nullptr, true));
  hero->pos = vector(0, 0, 5.0f - 1.3f);
  entity_grid_moved(hero);
  EXPECT_TRUE(hero->collide_with_entities(vector(0, 0, 0.1f), nullptr, true));
}

// His close blows as the running game strikes them: his decision step
// names the blow by where the hero stands (the bite, the near or the far
// swing), the fight plays that very move, and it lands at the move's tag 7.
TEST(DevizivCloseInTheGame, TheBlowHeNamesIsStruckAndLandsAtItsTag) {
  WorldKit kit;
  game_wiring_install_single_player();
  deviziv_state() = DevizivState{};
  CharacterRecord r = table_demo_creature("Deviziv", true);
  r.hit_points = 1500;
  r.size = "huge";
  r.attack_radius = 2.5f;
  r.skills = "$Skill: \"hand to hand\" 60\r\n";
  auto blow = [](const char* action, const char* variation) {
    return table_figure_move("deviziv", "attack", "attack01", action, variation,
                             {{"impact start", 9.0f}, {"critical end", 15.0f}});
  };
  r.moves = {blow("bite", "Deviziv bite"), blow("swing", "Deviziv claw"), blow("backswing", "Deviziv tail"),
             table_figure_move("deviziv", "movement", "walk", "walk", ""),
             table_figure_move("deviziv", "state", "idle", "ready", "ready")};
  const int type = kit.add_type(r);
  kit.add_tag(type, "$tag-30-bite", vector(0, 2.2f, 2.0f));
  kit.add_tag(type, "$tag-22-pickup", vector(0, 1.2f, 1.8f));
  kit.add_tag(type, "$tag-28-backswing-l", vector(-2.2f, 2.0f, 0.6f));
  kit.add_tag(type, "$tag-24-swing-r", vector(2.0f, 2.0f, 1.0f));
  living_entity* hero = hero_create("Ruvizo", 5, true, false, -1);
  ASSERT_NE(hero, nullptr);
  Selected_entity = hero;
  hero->pos = vector(0, 0, 2.5f);
  hero->max_hp_base = hero->hp = 100000.0f;
  living_entity* d = kit.spawn(type, vector(0, 0, 0), OBJ_BOSS);
  boss_init(&d->ai);
  d->ai.target = hero->handle;
  ai_set_state(&d->ai, AI_STATE_COMBAT, 15);
  int blows = 0;
  for (int f = 0; f < 30 * 20 && blows < 2; f++) {
    const float before = hero->hp;
    kit.frame(1.0f / 30.0f);
    ai_frame(1.0f / 30.0f);
    combat_entities_frame();
    if (hero->hp < before) {
      ASSERT_NE(d->current_move, nullptr);
      const int v = d->current_move->variation;
      EXPECT_TRUE(v == DEVIZIV_BITE || v == DEVIZIV_SWING_NEAR || v == DEVIZIV_SWING_FAR) << v;
      EXPECT_NEAR(kit.move_frame(d), 9, 1) << "at the blow's tag";
      blows++;
    }
  }
  EXPECT_EQ(blows, 2);
  d->flags &= ~OF_ACTIVE;
  party_free_all();
  GameFlags = 0;
}

}  // namespace
