// The gameplay state without a window: a level started by name within its
// field, the loading steps in order, a failed load back on the title with
// the level released, and control passing from a dead hero.
#include "Orrimund/gameplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Objects/containers.h"
#include "Engine/Objects/item_paging.h"
#include "Engine/Objects/objects.h"
#include "Engine/Objects/items.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/obstacles.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/gameflags.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/gamewide.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_session.h"
#include "Orrimund/screens/screens.h"
#include "Orrimund/world_objects_view.h"
#include "Engine/rendering/scene.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/player/party.h"
#include "levelscripts/cutscene_script.h"
#include "levelscripts/level_scripts.h"
#include "tests/support/world_kit.h"
#include "tools/writers/rider_tables.h"

namespace {

std::vector<std::string> Steps;
int Fail_at = -1;

template <int N>
bool fake_step() {
  Steps.push_back(std::to_string(N));
  return N != Fail_at;
}

class Gameplay : public WorldTest {
 protected:
  void SetUp() override {
    GameFlags = GF_SINGLE_PLAYER;
    party_init();
    for (int i = 0; i < Num_level_load_steps; i++) saved[i] = Level_load_steps[i];
    static bool (*const fakes[])() = {fake_step<0>, fake_step<1>, fake_step<2>, fake_step<3>, fake_step<4>,
                                      fake_step<5>, fake_step<6>, fake_step<7>};
    for (int i = 0; i < Num_level_load_steps; i++) Level_load_steps[i].run = fakes[i];
    Steps.clear();
    Fail_at = -1;
    game_state_reset();
    // No level's scripts are bound until a test starts one: masad's, left by
    // another test's load, would open its tutorial from the frame's triggers
    // and hold the world in UI mode.
    Level_script_current = -1;
  }
  void TearDown() override {
    for (int i = 0; i < Num_level_load_steps; i++) Level_load_steps[i] = saved[i];
    party_free_all();
    game_state_reset();
    GameFlags = 0;
  }
  LevelLoadStep saved[16];
};

}  // namespace

TEST_F(Gameplay, StartLevelKeepsNamesInTheirFieldAndPicksTheStart) {
  ASSERT_TRUE(start_level("rand-forest01", "gate"));
  EXPECT_STREQ(LevelName, "rand-forest01");
  EXPECT_STREQ(StartName, "gate");
  EXPECT_EQ(game_state_requested(), GS_NEW_GAME);
  EXPECT_EQ(LevelStartMode, 1u);
  // No start given and no script entries: the level's own name.
  ASSERT_TRUE(start_level("demo_indoor", nullptr));
  EXPECT_STREQ(StartName, "demo_indoor");
  // The tutorial opens on masad's own start.
  ASSERT_TRUE(start_level("MASAD", "masad"));
  EXPECT_EQ(Tutorial_opening, 1);
  ASSERT_TRUE(start_level("masad", "harbour"));
  EXPECT_EQ(Tutorial_opening, 0);
  // Names that would run past the field are refused whole.
  game_state_reset();
  const std::string long_name(LEVEL_NAME_MAX, 'x');
  EXPECT_FALSE(start_level(long_name.c_str(), nullptr));
  EXPECT_FALSE(start_level("masad", long_name.c_str()));
  EXPECT_STREQ(LevelName, "masad");
  EXPECT_FALSE(game_state_pending());
}

TEST_F(Gameplay, TheLoadRunsItsStepsInOrderAndStopsAtAFailure) {
  EXPECT_TRUE(level_load());
  std::vector<std::string> all;
  for (int i = 0; i < Num_level_load_steps; i++) all.push_back(std::to_string(i));
  EXPECT_EQ(Steps, all);
  EXPECT_STREQ(Level_load_steps[1].name, "level file and visibility");

  Steps.clear();
  Fail_at = 1;
  EXPECT_FALSE(level_load());
  EXPECT_EQ(Steps, (std::vector<std::string>{"0", "1"}));
}

TEST_F(Gameplay, AFailedLoadGoesBackToTheTitleWithNothingLeft) {
  Fail_at = 1;
  ASSERT_TRUE(start_level("rand-forest01", nullptr));
  game_state_commit();  // the new-game state
  game_state_request(GS_GAMEPLAY);
  game_state_commit();
  hero_create("Ruvizo", 1, true, false, -1);  // what the party step would have made
  gameplay_enter();
  EXPECT_EQ(Level_load_failed, 1);
  EXPECT_EQ(game_state_requested(), GS_TITLE);
  EXPECT_EQ(party_first(), nullptr);
  EXPECT_EQ(entity_count(entity_live_list()), 0);
  EXPECT_FALSE(game_flags_test(GF_LEVEL_IN_PLAY));
}

namespace {
std::vector<std::vector<uint8_t>> Goodbyes;
std::vector<std::string> Popups;
}  // namespace

// In a networked game a level that does not load ends the game on this
// machine with reason 4: a client tells the host and shows why, the host
// ends the game for everyone and goes back to the lobby.
TEST_F(Gameplay, AFailedLoadInANetworkedGameLeavesItWithReasonFour) {
  for (const bool host : {false, true}) {
    SCOPED_TRACE(host ? "host" : "client");
    Goodbyes.clear();
    Popups.clear();
    multi_init();
    multi_session_set_tap([](int, const uint8_t* rec, int n) { Goodbyes.emplace_back(rec, rec + n); });
    MultiSessionHooks h;
    h.game_over_popup = [](const char* text, void (*)()) { Popups.emplace_back(text); };
    h.request_state = game_state_request;
    multi_set_session_hooks(h);
    GameFlags = GF_NETWORKED;
    NetPlayer* host_player = multi_alloc_player();
    host_player->player_id = 0, host_player->flags = NETPLAYER_FLAG_HOST;
    NetPlayer* client = multi_alloc_player();
    client->player_id = 1;
    Net_player = host ? host_player : client;

    Fail_at = 1;
    game_state_reset();
    ASSERT_TRUE(start_level("rand-forest01", nullptr));
    game_state_commit();
    game_state_request(GS_GAMEPLAY);
    game_state_commit();
    gameplay_enter();
    EXPECT_EQ(Level_load_failed, 1);
    ASSERT_EQ(Goodbyes.size(), 1u);
    if (host) {
      // GM_OVER with reason 4 to everyone, then the lobby.
      EXPECT_EQ(Goodbyes[0], (std::vector<uint8_t>{GM_OVER, 4, 0, 4, 0, 0, 0}));
      EXPECT_EQ(game_state_requested(), GS_LOBBY_CHAT);
      EXPECT_TRUE(Popups.empty());
    } else {
      // LV_GAME: reason 4 and this player's id 1; the popup says why and
      // its button leads on.
      EXPECT_EQ(Goodbyes[0], (std::vector<uint8_t>{LV_GAME, 8, 0, 4, 0, 0, 0, 1, 0, 0, 0}));
      EXPECT_EQ(Popups, std::vector<std::string>{"Level failed to load properly."});
      EXPECT_NE(game_state_requested(), GS_TITLE);
    }
    multi_session_set_tap(nullptr);
    multi_set_session_hooks({});
    multi_init();
  }
}

// The riders created by the characters step learn at their set-up whether
// the level lets them mount: the level's name reaches the bosses first.
TEST_F(Gameplay, TheBossesKnowTheLevelBeforeItsCharactersAreMade) {
  static bool Named_at_characters;
  Named_at_characters = false;
  Level_load_steps[4].run = [] {
    Named_at_characters = boss_level_name_is("Shenwu");
    return false;  // the rest of the load is not this test's
  };
  ASSERT_TRUE(start_level("Shenwu", nullptr));
  game_state_commit();
  game_state_request(GS_GAMEPLAY);
  game_state_commit();
  gameplay_enter();
  EXPECT_TRUE(Named_at_characters);
  boss_set_level_name("");
}

TEST_F(Gameplay, AChangeOfLevelKeepsTheHeroesWithoutTheirOrdersAndDropsTheRest) {
  living_entity* ruvizo = hero_create("Ruvizo", 1, true, true, -1);
  living_entity* rat = kit.spawn(kit.type("Rat"), {3, 0, 0});
  const int rat_handle = rat->handle;
  ASSERT_GE(ai_queue_walk_to(&ruvizo->ai, vector(7, 0, -2), 0, false, 999999), 0);
  level_objects_release(false);
  EXPECT_EQ(entity_from_handle(rat_handle), nullptr);
  ASSERT_EQ(party_first() ? member_entity(party_first()) : nullptr, ruvizo);
  for (const ai_action& a : ruvizo->ai.queue) EXPECT_EQ(a.type, AI_ACTION_NONE);
  EXPECT_EQ(ruvizo->ai.state, AI_STATE_IDLE);
}

// A hero who fell comes along lying down: the world map (and a town)
// raises him whole, any other level keeps him fallen; never is he lost with
// what he holds.
TEST_F(Gameplay, AFallenHeroComesAlongAndTheWorldMapRaisesHim) {
  struct Case {
    const char* level;
    bool raised;
  };
  for (const Case c : {Case{"OdrinExt", false}, Case{"worldmap1", true}}) {
    SCOPED_TRACE(c.level);
    living_entity* ruvizo = hero_create("Ruvizo", 5, true, true, -1);
    living_entity* rivud = hero_create("Rivud", 5, false, true, -1);
    member_take_control(Selected_record);
    const int handle = rivud->handle;
    const float full = static_cast<float>(rivud->get_max_points(0));
    rivud->hp = 0.0f;
    rivud->die();
    ASSERT_EQ(rivud->type, OBJ_DEAD_PLAYER);
    ASSERT_TRUE(rivud->state & ES_DOWN);
    std::snprintf(LevelName, sizeof LevelName, "%s", c.level);
    level_objects_release(false);
    ASSERT_EQ(entity_from_handle(handle), rivud) << "the fallen hero was destroyed with the level";
    int members = 0;
    bool listed = false;
    for (PlayerRecord* p = party_first(); p; p = party_next(p), members++) listed |= member_entity(p) == rivud;
    EXPECT_EQ(members, 2);
    EXPECT_TRUE(listed);
    bool live = false;
    for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e))
      live |= e == rivud;
    if (c.raised) {
      EXPECT_EQ(rivud->type, OBJ_PLAYER);
      EXPECT_FALSE(rivud->state & (ES_DEAD | ES_DOWN));
      EXPECT_EQ(rivud->hp, full);
      EXPECT_TRUE(live) << "raised, he must act again";
    } else {
      EXPECT_EQ(rivud->type, OBJ_DEAD_PLAYER);
      EXPECT_TRUE(rivud->state & ES_DOWN);
      EXPECT_FALSE(live);
    }
    EXPECT_EQ(member_entity(party_first()), ruvizo);
    party_free_all();
    party_init();
  }
  LevelName[0] = 0;
}

TEST_F(Gameplay, LeavingALevelReleasesEveryItemModelItPagedIn) {
  static int mesh;
  const ItemMeshLoader real = item_paging_set_loader({[](const char*) -> void* { return &mesh; }, nullptr, nullptr});
  const int sword = item_lookup("Short Sword");
  const int bag = item_lookup("Leather Bag");
  ASSERT_GE(sword, 0);
  ASSERT_GE(bag, 0);
  // To another level, then to the title: both ends of a level let go.
  for (int next : {GS_GAMEPLAY, GS_TITLE}) {
    ASSERT_TRUE(item_page_in(bag, ITEM_PAGING_LEVEL_SLOT));
    ASSERT_TRUE(item_page_in(sword, 0));
    game_state_request(next);
    gameplay_leave();
    EXPECT_FALSE(item_is_paged_in(bag)) << next;
    EXPECT_FALSE(item_is_paged_in(sword)) << next;
    EXPECT_EQ(item_paging_slot_item(0), -1) << next;
  }
  item_paging_set_loader(real);
}

namespace {
std::vector<std::string> Models_read;
int Fake_mesh;
bool Models_fail = false;
}  // namespace

// Everything lying about at the start, the bags and gold loot falls into,
// and what the creatures and the party hold are read while the level loads,
// not later in play when each first comes into view.
TEST_F(Gameplay, EnteringALevelLoadsTheModelsOfWhatLiesAboutAndWhatIsHeld) {
  Models_read.clear();
  const ItemMeshLoader real = item_paging_set_loader({[](const char* name) -> void* {
                                                        Models_read.push_back(name);
                                                        return Models_fail ? nullptr : &Fake_mesh;
                                                      },
                                                      nullptr, nullptr});
  containers_reset();
  living_entity* ruvizo = hero_create("Ruvizo", 1, true, true, -1);
  living_entity* rat = kit.spawn(kit.type("Rat"), {3, 0, 0});
  ASSERT_TRUE(ruvizo->equipment[EQ_WEAPON] && rat->equipment[EQ_WEAPON]);
  const int loose = item_lookup("Short Sword"), look = item_lookup("Book of Novices");
  ASSERT_NE(ground_item_drop(item_create(loose), vector(1, 0, 1), identity_matrix, 1, -1, -1), nullptr);
  container_object* chest = container_create(vector(-2, 0, 1), 0.0f);
  ASSERT_NE(chest, nullptr);
  chest->look_item = look;
  // In the level before, the loose sword's model could not be read: it is
  // asked for afresh in the new one.
  Models_fail = true;
  SceneObject shown[8];
  EXPECT_EQ(scene_world_objects(shown, 8), 0);
  EXPECT_EQ(scene_world_objects(shown, 8), 0);
  Models_fail = false;
  ASSERT_TRUE(start_level("rand-forest01", nullptr));
  game_state_commit();
  game_state_request(GS_GAMEPLAY);
  game_state_commit();
  Models_read.clear();
  gameplay_enter();
  ASSERT_EQ(Level_load_failed, 0);
  const int sword = static_cast<int>(ruvizo->equipment[EQ_WEAPON]->info - Item_infos);
  const int claws = static_cast<int>(rat->equipment[EQ_WEAPON]->info - Item_infos);
  for (int item : {item_lookup("Backpack"), item_lookup("Leather Bag"), item_lookup("Gold"), loose, look, sword, claws})
    EXPECT_TRUE(item_is_paged_in(item)) << Item_infos[item].name;
  // The hero's weapon in his own first slot (the first hero's are 0 and 1).
  EXPECT_EQ(item_paging_slot_item(0), sword);
  // Each read once.
  std::vector<std::string> sorted = Models_read;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  game_state_request(GS_TITLE);
  gameplay_leave();
  EXPECT_FALSE(item_is_paged_in(loose));
  containers_reset();
  item_paging_set_loader(real);
}

TEST_F(Gameplay, ControlPassesToTheFirstLivingMemberAndThenTheGameEnds) {
  living_entity* ruvizo = hero_create("Ruvizo", 1, true, true, -1);
  living_entity* rivud = hero_create("Rivud", 1, false, true, -1);
  member_take_control(Selected_record);
  EXPECT_FALSE(dead_hero_switch());
  ruvizo->state |= ES_DEAD;
  EXPECT_TRUE(dead_hero_switch());
  EXPECT_EQ(Selected_entity, rivud);
  rivud->state |= ES_DEAD;
  EXPECT_FALSE(dead_hero_switch());
  EXPECT_TRUE(game_flags_test(GF_PARTY_DEAD));
}

namespace {

std::vector<std::string> Ran;
int Network_state = 0;

}  // namespace

TEST_F(Gameplay, TheFrameRunsEachModesStepsAndStopsTheClocksInUiMode) {
  GameplayFrameHooks h;
  h.automap_reveal_party = [] { Ran.push_back("automap"); };
  h.script_timers = [] { Ran.push_back("timers"); };
  const GameplayFrameHooks saved = gameplay_frame_hooks();
  gameplay_set_frame_hooks(h);
  living_entity* rat = kit.spawn(kit.type("Rat"), {0, 0, 0});
  ai_queue_walk_to(&rat->ai, vector(10, 0, 0), 0, true, 100);
  FrameTimer = 0.1f;
  Level_time = Game_time = Cutscene_script_time = 0.0f;

  Ran.clear();
  game_flags_set(GF_UI_MODE);
  const vector before = rat->pos;
  for (int i = 0; i < 10; i++) gameplay_frame();
  EXPECT_EQ(Level_time, 0.0f);
  EXPECT_EQ(Game_time, 0.0f);
  EXPECT_EQ(rat->pos.x, before.x);
  EXPECT_EQ(Ran.size(), 10u);  // the automap only
  game_flags_clear(GF_UI_MODE);

  Ran.clear();
  gameplay_frame();
  EXPECT_EQ(Ran, (std::vector<std::string>{"automap", "timers"}));
  EXPECT_FLOAT_EQ(Level_time, 0.1f);
  EXPECT_EQ(Cutscene_script_time, 0.0f);  // no cutscene script runs

  // In a cutscene the automap marks nothing; the cutscene's characters
  // still step, from the cutscene's part of the frame, and the cutscene
  // script's clock runs with the level's, stopping in UI mode as it does.
  Ran.clear();
  game_flags_set(GF_CUTSCENE);
  gameplay_frame();
  EXPECT_EQ(Ran, (std::vector<std::string>{"timers"}));
  EXPECT_FLOAT_EQ(Cutscene_script_time, 0.1f);
  game_flags_set(GF_UI_MODE);
  gameplay_frame();
  EXPECT_FLOAT_EQ(Cutscene_script_time, 0.1f);
  game_flags_clear(GF_UI_MODE);
  game_flags_clear(GF_CUTSCENE);
  Cutscene_script_time = 0.0f;
  gameplay_set_frame_hooks(saved);
}

// A character the level's script hides (a boss gone after his death scene)
// leaves the picture, and comes back when shown again.
TEST_F(Gameplay, TheSceneDrawsEveryCharacterButTheHidden) {
  living_entity* rat = kit.spawn(kit.type("Rat"), {0, 0, 0});
  living_entity* other = kit.spawn(kit.type("Rat"), {2, 0, 0});
  auto drawn = [] {
    SceneCharacter out[8];
    std::vector<int> handles;
    const int n = scene_characters(out, 8);
    for (int i = 0; i < n; i++) handles.push_back(out[i].handle);
    std::sort(handles.begin(), handles.end());
    return handles;
  };
  std::vector<int> both = {rat->handle, other->handle};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(drawn(), both);
  other->flags |= OF_HIDDEN;
  EXPECT_EQ(drawn(), std::vector<int>{rat->handle});
  other->flags &= ~OF_HIDDEN;
  EXPECT_EQ(drawn(), both);
}

// A rider seated on his horse as he is made is never put on a floor of his
// own: the scene sees him on the mesh his horse stands on, and on his own
// once he is down.
TEST_F(Gameplay, TheSceneSeesARiderWhereHisHorseStands) {
  living_entity* horse = kit.spawn(kit.add_type(table_demo_war_horse()), {1, 0, 0});
  living_entity* rider = kit.spawn(kit.add_type(table_demo_tiger_rider()), {0, 0, 0}, OBJ_BOSS);
  ASSERT_TRUE(boss_mount_horse(rider));
  ASSERT_EQ(rider->get_mount(), horse);
  constexpr uint16_t HORSE_MESH = 3, RIDER_MESH = 5;
  horse->floor_mesh = HORSE_MESH;
  rider->floor_mesh = 65535;
  auto standing_mesh = [](const living_entity* e) {
    SceneCharacter out[8];
    const int n = scene_characters(out, 8);
    for (int i = 0; i < n; i++)
      if (out[i].handle == e->handle) return out[i].standing_mesh;
    return -2;
  };
  EXPECT_EQ(standing_mesh(rider), HORSE_MESH);
  EXPECT_EQ(standing_mesh(horse), HORSE_MESH);
  // Down from the saddle he stands on his own floor.
  horse->mount_link = rider->mount_link = -1;
  horse->link_flags = rider->link_flags = 0;
  rider->floor_mesh = RIDER_MESH;
  EXPECT_EQ(standing_mesh(rider), RIDER_MESH);
}

// Each character the game hands the scene casts its blob shadow: a cone
// straight down from 2 above its feet, registered as this frame's obstacle
// volume there. A type marked "+No Shadow" casts none, and neither does a
// kind-9 creature still rising from its summoning; a plain creature in that
// state does cast one.
TEST_F(Gameplay, TheSceneGetsAShadowUnderEveryCharacterThatCastsOne) {
  living_entity* hero = kit.spawn(kit.add_type(table_demo_hero(0)), {3, 0, 4}, OBJ_PLAYER);
  living_entity* rat = kit.spawn(kit.type("Rat"), {-2, 0, 1});
  CharacterRecord shade_table = table_demo_creature("Mummy", true);
  shade_table.flags = "+No Shadow\r\n";
  living_entity* shade = kit.spawn(kit.add_type(shade_table), {0, 0, -3});
  CharacterRecord golem_table = table_demo_creature("Jade Golem", true);
  living_entity* golem = kit.spawn(kit.add_type(golem_table), {5, 0, -5});
  ASSERT_EQ(golem->character->kind, 9);
  hero->pos.y = 1.25f;  // on a step
  SceneCharacter out[8];
  const int n = scene_characters(out, 8);
  obstacles_frame_reset();
  creature_shadows_clear();
  struct Want {
    const living_entity* e;
    bool no_shadow;
    bool casts;
  };
  for (const Want& w : {Want{hero, false, true}, Want{rat, false, true}, Want{shade, true, true}}) {
    const SceneCharacter* c = nullptr;
    for (int i = 0; i < n; i++)
      if (out[i].handle == w.e->handle) c = &out[i];
    ASSERT_NE(c, nullptr) << w.e->name;
    EXPECT_EQ(c->no_shadow, w.no_shadow) << w.e->name;
    ASSERT_NE(c->shadow, nullptr) << w.e->name << ": the game hands the scene no shadow";
    ShadowCaster caster{};
    ASSERT_TRUE(c->shadow(c->handle, &caster)) << w.e->name;
    const int before = Num_obstacles;
    ASSERT_EQ(creature_shadow_add(caster), 0) << w.e->name;
    ASSERT_EQ(Num_obstacles, before + 1) << w.e->name << ": no shadow volume";
    const Obstacle& o = Obstacles[before];
    EXPECT_FLOAT_EQ(o.pos.x, w.e->pos.x) << w.e->name;
    EXPECT_FLOAT_EQ(o.pos.y, w.e->pos.y + 2.0f) << w.e->name;
    EXPECT_FLOAT_EQ(o.pos.z, w.e->pos.z) << w.e->name;
    EXPECT_NEAR(o.orient.forward.y, -1.0f, 1e-5f) << w.e->name << ": it looks straight down";
    EXPECT_NEAR(o.tan_half_angle, std::tan(0.15f), 1e-6f);
    EXPECT_FLOAT_EQ(o.far_dist, 5.0f);
  }
  // The summoning rule, by kind.
  auto caster_of = [&](const living_entity* e) {
    ShadowCaster caster{};
    for (int i = 0; i < n; i++)
      if (out[i].handle == e->handle && out[i].shadow) out[i].shadow(e->handle, &caster);
    return caster;
  };
  golem->ai.state = AI_STATE_SUMMONING;
  rat->ai.state = AI_STATE_SUMMONING;
  EXPECT_EQ(creature_shadow_add(caster_of(golem)), -1) << "a golem rising from its summoning";
  EXPECT_EQ(creature_shadow_add(caster_of(rat)), 0) << "a rat is no summoned kind";
  golem->ai.state = AI_STATE_IDLE;
  EXPECT_EQ(creature_shadow_add(caster_of(golem)), 0) << "the golem once it stands";
  obstacles_frame_reset();
  creature_shadows_clear();
}

TEST_F(Gameplay, TheViewShakesOutsideUiModeOnly) {
  const matrix camera = matrix::from_angles(0.0f, 0.0f, 0.5f);
  EXPECT_EQ(gameplay_view_orientation(camera, false).forward.x, camera.forward.x);  // no shake: as it is
  // A quarter turn about the view's own forward axis: its right becomes its
  // up, its up the old right reversed, and it still looks the same way.
  game_camera.shake = matrix::from_rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  const matrix v = gameplay_view_orientation(camera, false);
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(v.right[i], camera.up[i], 1e-6f) << i;
    EXPECT_NEAR(v.up[i], -camera.right[i], 1e-6f) << i;
    EXPECT_NEAR(v.forward[i], camera.forward[i], 1e-6f) << i;
  }
  const matrix ui = gameplay_view_orientation(camera, true);
  for (int i = 0; i < 3; i++) EXPECT_EQ(ui.right[i], camera.right[i]) << i;
  game_camera.shake = identity_matrix;
}

TEST_F(Gameplay, ClicksReachTheWorldOnlyOutsideCutscenesAndThreeScreens) {
  EXPECT_TRUE(gameplay_world_actions_allowed(false));
  EXPECT_FALSE(gameplay_world_actions_allowed(true));
  game_flags_set(GF_CUTSCENE);
  EXPECT_FALSE(gameplay_world_actions_allowed(false));
  game_flags_clear(GF_CUTSCENE);
  int argument = 0;
  for (int screen : {SCREEN_CONTAINER, SCREEN_GAME_MENU, SCREEN_ASSESS}) {
    ScreenOps ops;
    ops.render = [] {};
    screen_register(screen, ops);
    ASSERT_TRUE(set_screen(screen, &argument)) << screen;
    EXPECT_FALSE(gameplay_world_actions_allowed(false)) << screen;
  }
  set_screen(SCREEN_HUD, nullptr);
  // A networked game lets clicks through in its states 5 and 6 only.
  GameplayFrameHooks h = gameplay_frame_hooks();
  h.network_game_state = [] { return Network_state; };
  gameplay_set_frame_hooks(h);
  game_flags_set(GF_NETWORKED);
  for (int state : {0, 4, 5, 6, 7}) {
    Network_state = state;
    EXPECT_EQ(gameplay_world_actions_allowed(false), state == 5 || state == 6) << state;
  }
  game_flags_clear(GF_NETWORKED);
  h.network_game_state = nullptr;
  gameplay_set_frame_hooks(h);
}

TEST_F(Gameplay, TheCursorAimsOnlyWhileATargetIsPending) {
  Cursor_walk = 7;
  Cursor_target = 8;
  struct Case {
    int targeting;
    int level;
    int cursor;
  };
  for (const Case& c : {Case{TARGETING_NONE, 0, 7}, Case{TARGETING_CREATURE, 0, 8}, Case{TARGETING_POINT, 0, 8},
                        Case{TARGETING_LOCK, 0, 7}, Case{TARGETING_CREATURE, WORLDMAP_LEVEL_INDEX, 7}}) {
    Hud_targeting = c.targeting;
    Level_script_current = c.level;
    cursor_choose();
    EXPECT_EQ(cursor_get(), c.cursor) << c.targeting << " " << c.level;
  }
  Hud_targeting = TARGETING_NONE;
  Level_script_current = -1;
  Cursor_walk = Cursor_target = -1;
}

namespace {

std::vector<std::string> Console_lines;
void keep_console_line(const char* text) { Console_lines.emplace_back(text); }

}  // namespace

// A load asked for in play (a loadgame, the loading screen's Load) is timed
// from its request to the new level's first frame, through its phases, as a
// new game is: the rest of the old level's frame, in which the request came,
// does not end the entry.
TEST_F(Gameplay, ALoadAskedForInPlayIsTimedToTheLoadedLevelsFirstFrame) {
  const ItemMeshLoader real = item_paging_set_loader({[](const char*) -> void* { return &Fake_mesh; }, nullptr, nullptr});
  ASSERT_TRUE(start_level("rand-forest01", nullptr));
  game_state_commit();
  game_state_request(GS_GAMEPLAY);
  game_state_commit();
  gameplay_enter();
  ASSERT_EQ(Level_load_failed, 0);
  FrameTimer = 0.03f;
  gameplay_frame();
  EXPECT_GE(Level_entry_ms, 0) << "the new game's entry ends at its first frame";

  console_set_output_hook(keep_console_line);
  Console_lines.clear();
  // In play: the request comes in the middle of the old level's frame.
  ASSERT_TRUE(start_level("demo_indoor", nullptr));
  gameplay_frame();
  EXPECT_EQ(Level_entry_ms, -1) << "the old level's frame ended the entry before anything loaded";
  for (const std::string& line : Console_lines) EXPECT_EQ(line.find("First gameplay frame"), std::string::npos) << line;
  game_state_commit();  // the new-game state
  game_state_request(GS_GAMEPLAY);
  game_state_commit();
  Steps.clear();
  gameplay_enter();
  ASSERT_EQ(Level_load_failed, 0);
  EXPECT_EQ(Steps.size(), static_cast<size_t>(Num_level_load_steps));
  gameplay_frame();
  console_set_output_hook(nullptr);
  EXPECT_GE(Level_entry_ms, 0);
  // The phases in order, then the total and the files, each once.
  std::vector<std::string> seen;
  for (const std::string& line : Console_lines)
    for (const char* key : {"Load phase \"request to the gameplay state\"", "Load phase \"loading steps\"",
                            "Load phase \"to the end of the first frame\"", "First gameplay frame of demo_indoor",
                            "Load files:"})
      if (line.rfind(key, 0) == 0) seen.push_back(key);
  EXPECT_EQ(seen, (std::vector<std::string>{"Load phase \"request to the gameplay state\"", "Load phase \"loading steps\"",
                                            "Load phase \"to the end of the first frame\"",
                                            "First gameplay frame of demo_indoor", "Load files:"}));
  game_state_request(GS_TITLE);
  gameplay_leave();
  item_paging_set_loader(real);
}
