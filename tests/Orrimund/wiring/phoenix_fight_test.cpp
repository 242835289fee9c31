// The Phoenix Rider's fight as the running game plays it, from her shots
// in the saddle to her second fall: the game's own start-up plugs her
// module in, and each frame runs the world, the AI and the fight.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/item_paging.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_phoenix.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"
#include "levelscripts/Scripts/script_host.h"
#include "levelscripts/Scripts/story_scripts.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "quarn/os/console.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/rider_tables.h"

namespace {

constexpr float FRAME = 1.0f / 30.0f;

class PhoenixFight : public WorldTest {
 protected:
  void SetUp() override {
    game_wiring_install_single_player();
    boss_set_level_name("rand-hills01");
    kit.add_arena(60.0f);
    kit.serve_boss_table("phoenix_boss.tbl", boss_table_text(3, boss_demo_phoenix_table()));
    horse = kit.spawn_horse({1, 0, 0});
    const int type = kit.add_type(table_demo_phoenix_rider());
    kit.set_anim(type, "phoenix_rise", 2.0f, 0.0f);
    phoenix = kit.spawn(type, {0, 0, 0}, OBJ_BOSS);
    for (int i = 0; i < 2; i++) {
      heroes[i] = kit.spawn(kit.type(i ? "Zazuru" : "Ruvizo"), {i ? 4.0f : -4.0f, 0, 12}, OBJ_PLAYER);
      heroes[i]->set_ai_enabled(false);
    }
  }
  void TearDown() override {
    boss_set_level_name("");
    party_free_all();
    GameFlags = 0;
  }
  float max_hp() const { return static_cast<float>(phoenix->get_max_points(0)); }
  void frame() {
    for (living_entity* h : heroes) h->hp = static_cast<float>(h->get_max_points(0));
    kit.frame(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
  }
  // Frames until the condition holds or the seconds are up.
  template <class Fn>
  bool run_until(float seconds, Fn done) {
    for (int f = 0; f < static_cast<int>(seconds * 30.0f); f++) {
      if (done()) return true;
      frame();
    }
    return done();
  }
  int her_spells() const {
    int n = 0;
    for (const BossSpellUse& u : kit.spells) n += u.caster == phoenix->handle;
    return n;
  }
  living_entity* horse = nullptr;
  living_entity* phoenix = nullptr;
  living_entity* heroes[2] = {};
};

// Held by her level's script until her intro lets her go, she sits in the
// saddle from the moment she is made: her own updates, which keep her on
// the seat in the fight, do not run while she is held.
TEST_F(PhoenixFight, HeldForHerIntroSheSitsInTheSaddle) {
  ASSERT_EQ(phoenix->get_mount(), horse);
  EXPECT_NEAR(phoenix->pos.x, horse->pos.x, 1e-4f) << "on the horse, not beside it";
  EXPECT_NEAR(phoenix->pos.z, horse->pos.z, 1e-4f);
  EXPECT_EQ(phoenix->anim[SA_STAND], charinfo_find_move_by_name(phoenix->character, "stage1_stand"));
  phoenix->set_ai_enabled(false);
  run_until(1.0f, [] { return false; });
  EXPECT_NEAR(phoenix->pos.x, horse->pos.x, 1e-4f) << "still there, held";
  EXPECT_NEAR(phoenix->pos.z, horse->pos.z, 1e-4f);
}

TEST_F(PhoenixFight, FromHerShotsInTheSaddleToHerSecondFall) {
  ASSERT_EQ(phoenix->get_mount(), horse);
  EXPECT_TRUE(boss_start_fight(phoenix));
  EXPECT_TRUE(run_until(20.0f, [&] { return phoenix->ai.state == AI_STATE_COMBAT && phoenix_offense(); }))
      << "she takes up an attack from the saddle";
  EXPECT_EQ(phoenix_stage(), 1);
  EXPECT_TRUE(run_until(20.0f, [&] { return phoenix->combat.is_attacking(); })) << "she shoots";
  EXPECT_EQ(phoenix->get_mount(), horse) << "from the saddle";
  // Below two thirds she waits for the level's cutscene, then fights on foot.
  phoenix->hp = 0.6f * max_hp();
  EXPECT_TRUE(run_until(5.0f, [&] { return boss_transition_armed(phoenix) == 1; }));
  EXPECT_EQ(phoenix->get_mount(), horse);
  boss_transition_done(phoenix, 1);
  EXPECT_TRUE(run_until(5.0f, [&] { return phoenix_stage() == 2; }));
  EXPECT_EQ(phoenix->get_mount(), nullptr);
  const int before = her_spells();
  EXPECT_TRUE(run_until(60.0f, [&] { return her_spells() > before; })) << "her fire on foot";
  phoenix->hp = 0.2f * max_hp();
  EXPECT_TRUE(run_until(5.0f, [&] { return phoenix_stage() == 3; }));
  // Her first fall: she rises with half her hit points, not beaten.
  phoenix->hp = 0.0f;
  EXPECT_TRUE(run_until(1.0f, [&] { return phoenix_rebirth_under_way(); }));
  EXPECT_FALSE(boss_is_beaten(phoenix));
  EXPECT_TRUE(run_until(5.0f, [&] { return phoenix_reborn() && !phoenix_rebirth_under_way(); }));
  EXPECT_FLOAT_EQ(phoenix->hp, 0.5f * max_hp());
  EXPECT_FALSE(boss_is_beaten(phoenix));
  const int reborn = her_spells();
  EXPECT_TRUE(run_until(60.0f, [&] { return her_spells() > reborn || phoenix->combat.is_attacking(); }))
      << "she fights on";
  // The second fall beats her.
  phoenix->hp = 0.0f;
  run_until(1.0f, [] { return false; });
  EXPECT_FALSE(phoenix_rebirth_under_way());
  EXPECT_TRUE(boss_is_beaten(phoenix));
}

// Her bow's arrow rest, as its model gives it (a point of the bow's own
// frame), and the shots the game launched.
const vector Bow_rest(0.1f, 0.25f, 0.05f);
struct Shot {
  int spell;
  vector origin, pos, offset;
  matrix orient;
};
std::vector<Shot> Shots;
void (*Game_launch)(living_entity*, int, const vector&, living_entity*) = nullptr;

// She takes up her bow as her fight is set up, and her shots from the
// saddle leave from its "$missile": the kit's hand ("$weapon" at
// (-0.3, 1.0, 0.2), square to her) plus the rest on the bow.
TEST_F(PhoenixFight, HerShotsFromTheSaddleLeaveFromHerBow) {
  const item_instance* held = phoenix->equipment[EQ_WEAPON];
  ASSERT_NE(held, nullptr) << "her bow in her hand";
  ASSERT_STREQ(held->info->name, "Phoenix Bow");
  ItemMeshLoader bow;
  bow.load = [](const char*) -> void* { return &Shots; };
  bow.tag_index = [](void*, const char* tag) { return std::string(tag) == "$missile" ? 0 : -1; };
  bow.tag_transform = [](void*, int, vector* pos, matrix* orient) {
    *pos = Bow_rest;
    *orient = identity_matrix;
  };
  const ItemMeshLoader was = item_paging_set_loader(bow);
  ASSERT_TRUE(item_page_in(item_lookup("Phoenix Bow"), ITEM_PAGING_LEVEL_SLOT));
  Shots.clear();
  CombatHooks c = combat_hooks();
  Game_launch = c.spawn_missile;
  ASSERT_NE(Game_launch, nullptr);
  c.spawn_missile = [](living_entity* from, int spell, const vector& origin, living_entity* to) {
    Shots.push_back({spell, origin, from->pos, from->offset, from->orient});
    Game_launch(from, spell, origin, to);
  };
  combat_set_hooks(c);
  EXPECT_TRUE(boss_start_fight(phoenix));
  const bool shot = run_until(40.0f, [&] { return !Shots.empty(); });
  c.spawn_missile = Game_launch;
  combat_set_hooks(c);
  item_paging_reset();
  item_paging_set_loader(was);
  ASSERT_TRUE(shot) << "no arrow left her bow";
  EXPECT_EQ(phoenix->get_mount(), horse) << "shot from the saddle";
  const Shot& s = Shots.front();
  EXPECT_EQ(s.spell, 25);
  const vector in_hand = vector(-0.3f, 1.0f, 0.2f) + Bow_rest;
  const vector expected = s.pos + s.offset + s.orient.right * in_hand.x + s.orient.up * in_hand.y +
                          s.orient.forward * in_hand.z;
  EXPECT_NEAR(s.origin.x, expected.x, 1e-3f);
  EXPECT_NEAR(s.origin.y, expected.y, 1e-3f);
  EXPECT_NEAR(s.origin.z, expected.z, 1e-3f);
}

// Her second fall ends the encounter and the level hides her: a hero
// fighting her leaves the fight instead of striking at her where she was.
TEST_F(PhoenixFight, AHeroLeavesTheFightOnceTheLevelHasHiddenHer) {
  living_entity* hero = heroes[0];
  hero->set_ai_enabled(true);
  hero->place_at_point(vector(-1.5f, 0, 0), 0.0f, hero->layer);
  ai_queue_attack(&hero->ai, phoenix->handle, 999999);  // as the console's order to attack
  ai_queue_execute(&hero->ai);
  ASSERT_TRUE(run_until(10.0f, [&] { return hero->ai.state == AI_STATE_COMBAT && hero->ai.target == phoenix->handle; }));
  phoenix->hp = 0.0f;
  ASSERT_TRUE(run_until(5.0f, [&] { return phoenix_rebirth_under_way(); }));
  ASSERT_TRUE(run_until(10.0f, [&] { return phoenix_reborn() && !phoenix_rebirth_under_way(); }));
  phoenix->hp = 0.0f;
  run_until(1.0f, [] { return false; });
  ASSERT_TRUE(boss_is_beaten(phoenix));
  phoenix->flags |= OF_HIDDEN;
  EXPECT_TRUE(run_until(5.0f, [&] { return hero->ai.state != AI_STATE_COMBAT; })) << "state " << hero->ai.state;
  // Nor does he take her up again where she stood, and the order to attack
  // her no longer stands before his next: he walks where he is sent.
  run_until(5.0f, [] { return false; });
  EXPECT_FALSE(hero->ai.state == AI_STATE_COMBAT && hero->ai.target == phoenix->handle);
  const vector away(-10.0f, 0.0f, 0.0f);
  ai_queue_walk_to(&hero->ai, away, 0, false, 1);
  ai_queue_execute(&hero->ai);
  EXPECT_TRUE(run_until(20.0f, [&] { return (hero->pos - away).length() < 1.5f; }))
      << "at " << hero->pos.x << " " << hero->pos.z;
}

// The hero she has taken up an attack on falls to her fire before the
// attack is struck (a fire or a ring lands without a blow): she turns on the
// hero still standing and goes on fighting, in the saddle and on foot,
// instead of standing idle over the fallen one with her attack still held.
TEST_F(PhoenixFight, WhenHerMarkFallsBeforeHerAttackSheTurnsOnAHeroStillStanding) {
  for (const int stage : {1, 3}) {
    SCOPED_TRACE(stage == 1 ? "in the saddle" : "on foot");
    if (stage == 3) phoenix_set_solo(phoenix);
    for (living_entity* h : heroes) {
      if (h->state & ES_DEAD) h->resurrect();
      h->hp = static_cast<float>(h->get_max_points(0));
    }
    EXPECT_TRUE(boss_start_fight(phoenix));
    // Her next attack chosen, and not yet struck.
    ASSERT_TRUE(run_until(30.0f, [&] {
      return phoenix->ai.state == AI_STATE_COMBAT && phoenix_offense() && !phoenix->combat.is_attacking() &&
             (phoenix_target() == heroes[0]->handle || phoenix_target() == heroes[1]->handle);
    }));
    living_entity* mark = phoenix_target() == heroes[0]->handle ? heroes[0] : heroes[1];
    living_entity* other = mark == heroes[0] ? heroes[1] : heroes[0];
    mark->hp = 0.0f;
    mark->die();
    ASSERT_TRUE(mark->state & ES_DEAD);
    const int spells = her_spells();
    const auto strikes_the_other = [&] {
      return her_spells() > spells || (phoenix->combat.is_attacking() && phoenix_target() == other->handle);
    };
    bool fought = false;
    for (int f = 0; f < 30 * 30 && !(fought = strikes_the_other()); f++) {
      other->hp = static_cast<float>(other->get_max_points(0));
      kit.frame(FRAME);
      ai_frame(FRAME);
      combat_entities_frame();
    }
    EXPECT_TRUE(fought) << "she stands idle: target " << phoenix_target() << ", ai " << phoenix->ai.state << "/"
                        << phoenix->ai.sub_state << ", attack held " << (phoenix_offense() != nullptr);
  }
}

std::string Console_said;

// Her wound arms her dismount in the moment the party's one hero falls: her
// level's script spends its flag on the scene, which no one can see yet.
// Through the game's own set-up (her level's script, the game's script host,
// the script library and her module) the scene is not lost: it plays once the
// hero is raised, and she gets down and fights on foot.
TEST(PhoenixInHerLevel, HerDismountAskedWhileTheHeroLiesFallenPlaysOnceHeIsRaised) {
  WorldKit kit;
  game_wiring_install_single_player();
  Console_said.clear();
  console_set_output_hook([](const char* t) { Console_said += t; });
  kit.add_arena(60.0f);
  kit.serve_boss_table("phoenix_boss.tbl", boss_table_text(3, boss_demo_phoenix_table()));
  boss_set_level_name("rand-hills01");
  script_runner_reset();
  living_entity* horse = kit.spawn_horse({1, 0, 0});
  living_entity* phoenix = kit.spawn(kit.add_type(table_demo_phoenix_rider()), {0, 0, 0}, OBJ_BOSS);
  phoenix->set_name("Phoenix Rider");
  living_entity* hero = hero_create("Ruvizo", 1, true, false, -1);
  ASSERT_NE(hero, nullptr);
  Selected_entity = hero;
  hero->pos = vector(0, 0, 12);
  hero->set_ai_enabled(false);
  ASSERT_TRUE(level_position_set_level("rand-hills01", "rand-hills01_v2"));
  level_script_setup();
  ASSERT_NE(Level_hook_frame, nullptr);
  script_character_add("Phoenix Rider", phoenix->handle, 0);
  ScriptHost& host = script_host();
  host.set_flag(L_RAND_HILLS01, "phoenix_intro_played", true);
  host.boss_start("Phoenix Rider");
  auto frame = [&] {
    kit.frame(FRAME);
    level_script_frame();
    ai_frame(FRAME);
    combat_entities_frame();
  };
  auto frames_until = [&](float seconds, auto done) {
    for (int f = 0; f < static_cast<int>(seconds * 30.0f) && !done(); f++) frame();
    return done();
  };
  hero->hp = 0.0f;
  hero->die();
  ASSERT_TRUE(hero->state & ES_DEAD);
  phoenix->hp = 0.6f * static_cast<float>(phoenix->get_max_points(0));
  ASSERT_TRUE(frames_until(5.0f, [&] { return host.flag(L_RAND_HILLS01, "phoenix_dismount_played"); }))
      << "her wound arms the dismount and the script asks for its scene";
  frames_until(2.0f, [] { return false; });
  EXPECT_EQ(phoenix_stage(), 1) << "nobody has seen her get down";
  EXPECT_EQ(phoenix->get_mount(), horse);
  EXPECT_NE(Console_said.find("Cutscene PHNX-Dismount waits until a party member can see it"), std::string::npos);
  EXPECT_EQ(savegame_allowed_check(), SAVE_IN_CUTSCENE);
  hero->resurrect();
  EXPECT_TRUE(frames_until(5.0f, [] { return phoenix_stage() == 2; })) << "her dismount is lost";
  EXPECT_EQ(phoenix->get_mount(), nullptr);
  EXPECT_NE(savegame_allowed_check(), SAVE_IN_CUTSCENE);
  for (const char* f : {"phoenix_intro_played", "phoenix_dismount_played"}) host.set_flag(L_RAND_HILLS01, f, false);
  console_set_output_hook(nullptr);
  script_continuations_reset();
  level_position_set_level("", "");
  boss_set_level_name("");
  script_runner_reset();
  party_free_all();
  Selected_entity = nullptr;
  GameFlags = 0;
}

}  // namespace
