// The game's script host on the world test kit: the services the story's
// hooks call that reach past the scripting library (a script's order to a
// character, the boss layer's stages, clearing away the dead, a camera shot
// from a navpoint, the snow).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/gameflags.h"
#include "Engine/rendering/snow.h"
#include "Engine/s3d/level_objects.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/player/party.h"
#include "Orrimund/screens/text_box.h"
#include "Orrimund/shell_services.h"
#include "levelscripts/Scripts/script_host.h"
#include "levelscripts/Scripts/script_host_game.h"
#include "levelscripts/conversation.h"
#include "levelscripts/dialogue.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/Scripts/story_scripts.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/text_panel.h"
#include "quarn/os/timer.h"
#include "tests/support/save_world.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"
#include "tools/writers/script_table_writers.h"
#include "tools/writers/table_writers.h"

namespace {

class GameHost : public WorldTest {
 protected:
  void SetUp() override {
    shell_install();  // the game's party, states and screens, wired as at start-up
    navpoints_reset(false);
    script_runner_reset();
    boss_modules_reset();
    script_host_install_game();
    Selected_entity = nullptr;
  }
  void TearDown() override {
    Selected_entity = nullptr;
    boss_modules_reset();
    snow_disable();
    if (game_camera.flags & CAM_TRACK) game_camera.end_track(false);
    level_set_services(LevelServices{});
    script_host_install(nullptr);
  }
  int load(const char* name) {
    const int i = charinfo_lookup(name);
    return i >= 0 ? i : kit.add_type(table_demo_creature(name, true));
  }
  // A script character of the level's table, played by a new entity.
  living_entity* character(const char* name, const char* type, int object_type = OBJ_CREATURE,
                           const vector& at = {0, 0, 0}) {
    living_entity* e = kit.spawn(load(type), at, object_type);
    e->set_name(name);
    script_character_add(name, e->handle, 0);
    return e;
  }
  static void dead(living_entity* e, int dead_type) {
    e->hp = 0.0f;
    e->state |= ES_DEAD;
    e->type = dead_type;
    entity_list_unlink(e);
    entity_list_append(entity_dead_list(), e);
  }
  ScriptHost& host() { return script_host(); }
};

// A script's line for the speaker panel lands on it as the panel's own
// copy (the caller's buffer may go), a line below the one before it; with
// no conversation open it is also shown where the box would stand.
TEST_F(GameHost, AScriptLineGoesToTheSpeakerPanel) {
  Speaker_panel.reset();
  char line[64];
  for (const char* text : {"Ruvizo acquired Summon Blue Imp!", "Rivud gained 5 skill points"}) {
    std::snprintf(line, sizeof line, "%s", text);
    host().hud_text(line);
    line[0] = 0;
    ASSERT_GT(Speaker_panel.count, 0);
    const TextPanelEntry& e = Speaker_panel.at_slot(Speaker_panel.entry_slot(Speaker_panel.count - 1));
    ASSERT_NE(e.text, nullptr);
    EXPECT_STREQ(e.text, text);
    EXPECT_EQ(e.kind, 1);
  }
  EXPECT_EQ(Speaker_panel.count, 3) << "the second line after a spacer";
  EXPECT_TRUE(text_box_glance_shown()) << "no conversation is open: the player must see it";
  Speaker_panel.reset();
}

// Order 15 is the list's goto: the villager held at its wait goes on after
// its label 2 and walks to the gathering place.
TEST_F(GameHost, OrderFifteenGoesOnAfterTheLabelOfItsValue) {
  navpoint_add(false, "$gather", NAV_LEVEL, 0, vector(5, 0, 5), identity_matrix);
  living_entity* nath = character("Nath", "Rat");
  const int c = script_character_find("Nath");
  ScriptAction wait, label, walk;
  wait.verb = SV_WAIT_FOR_GO;
  label.verb = SV_LABEL;
  label.value = 2;
  walk.verb = SV_WALK_TO;
  walk.nav = navpoint_find("$gather");
  for (const ScriptAction& a : {wait, label, walk}) script_character_add_action(c, a);
  script_character_start(c);
  host().character_order("Nath", 15, 1);  // no label 1: it keeps waiting
  EXPECT_EQ(script_character_at(c)->current, 0);
  host().character_order("Nath", 15, 2);
  EXPECT_EQ(script_character_at(c)->current, 2);
  int walks = 0;
  for (const ai_action& a : nath->ai.queue)
    if (a.type == 12 && std::fabs(a.point.x - 5.0f) < 0.01f && std::fabs(a.point.z - 5.0f) < 0.01f) walks++;
  EXPECT_EQ(walks, 1);
}

int Armed = 0;
int Done[4] = {0, 0, 0, 0};
int Stepped = 0;

// A transforming boss is at the change its module has armed, and the
// script's word goes back to that module; a rider's stage is its horse's.
TEST_F(GameHost, BossStagesComeFromTheBossLayer) {
  living_entity* sal = character("Giant Salamanka", "Giant Salamanka", OBJ_BOSS);
  ASSERT_EQ(boss_type_id(sal), BOSS_GIANT_SALAMANKA);
  EXPECT_EQ(host().boss_stage("Giant Salamanka"), 0);  // no module: no change armed
  Armed = 0;
  std::fill(std::begin(Done), std::end(Done), 0);
  BossModule m;
  m.transition_armed = [] { return Armed; };
  m.transition_done = [](int n) { Done[n]++; };
  ASSERT_TRUE(boss_register_module(BOSS_GIANT_SALAMANKA, m));
  EXPECT_EQ(host().boss_stage("Giant Salamanka"), 0);
  Armed = 1;
  EXPECT_EQ(host().boss_stage("Giant Salamanka"), 1);
  host().boss_stage_done("Giant Salamanka", 1);
  Armed = 2;
  EXPECT_EQ(host().boss_stage("Giant Salamanka"), 2);
  host().boss_stage_done("Giant Salamanka", 2);
  EXPECT_EQ(Done[1], 1);
  EXPECT_EQ(Done[2], 1);
  EXPECT_EQ(host().boss_stage("Nobody"), 0);

  // A rider's stage is his module's dismount latch, though he still sits
  // on his horse: he leaves it only once the script has shown it.
  living_entity* tiger = character("Tiger Rider", "Tiger Rider", OBJ_BOSS, {8, 0, 0});
  tiger->link_flags |= 1;  // on its horse
  EXPECT_EQ(host().boss_stage("Tiger Rider"), 0);
  ASSERT_TRUE(boss_register_module(BOSS_TIGER_RIDER, m));
  Armed = 0;
  EXPECT_EQ(host().boss_stage("Tiger Rider"), 0);
  Armed = 1;
  EXPECT_EQ(host().boss_stage("Tiger Rider"), 1);
  host().boss_stage_done("Tiger Rider", 1);
  EXPECT_EQ(Done[1], 2);
  // Off his horse without a latch armed, nothing is pending.
  tiger->link_flags &= ~1u;
  tiger->mount_link = -1;
  Armed = 0;
  EXPECT_EQ(host().boss_stage("Tiger Rider"), 0);
}

// The script's start of a fight and a rider's solo reach the module; a
// boss is dead to the story when its module says it is beaten.
TEST_F(GameHost, ABossFightStartsSolosAndEndsThroughItsModule) {
  living_entity* phoenix = character("Phoenix Rider", "Phoenix Rider", OBJ_BOSS);
  host().boss_start("Phoenix Rider");  // no module: nothing to do
  static std::vector<const living_entity*> started, solo;
  static bool rebirth_pending;
  started.clear();
  solo.clear();
  rebirth_pending = true;
  BossModule m;
  m.start_fight = [](living_entity* e) { started.push_back(e); };
  m.set_solo = [](living_entity* e) { solo.push_back(e); };
  m.beaten = [](const living_entity* e) { return e->hp <= 0.0f && !rebirth_pending; };
  phoenix->hp = 0.0f;
  EXPECT_TRUE(host().character_dead("Phoenix Rider")) << "no module: hit points decide";
  ASSERT_TRUE(boss_register_module(BOSS_PHOENIX_RIDER, m));
  host().boss_start("Phoenix Rider");
  host().boss_solo("Phoenix Rider");
  host().boss_solo("Nobody");
  EXPECT_EQ(started, (std::vector<const living_entity*>{phoenix}));
  EXPECT_EQ(solo, (std::vector<const living_entity*>{phoenix}));
  EXPECT_FALSE(host().character_dead("Phoenix Rider")) << "her rebirth is still to come";
  rebirth_pending = false;
  EXPECT_TRUE(host().character_dead("Phoenix Rider"));
  // An ordinary creature of the type is dead at 0 hit points.
  living_entity* plain = character("Phoenix Rider#2", "Phoenix Rider", OBJ_CREATURE, {6, 0, 0});
  rebirth_pending = true;
  plain->hp = 0.0f;
  EXPECT_TRUE(host().character_dead("Phoenix Rider#2"));
}

// A script's kill is a death, as a last blow's is: the character falls
// where it stands (its death move playing), lies among the dead as a dead
// creature or a beaten boss, is not hidden, and stays down; a boss whose
// module would raise her once more (the Phoenix Rider) stays down too, and
// her body goes once her death has played, as a rider's does.
TEST_F(GameHost, AScriptsKillIsTheCharactersDeath) {
  static bool rebirth_pending;
  rebirth_pending = true;
  BossModule m;
  m.beaten = [](const living_entity* e) { return e->hp <= 0.0f && !rebirth_pending; };
  ASSERT_TRUE(boss_register_module(BOSS_PHOENIX_RIDER, m));
  struct Case {
    const char* name;
    const char* type;
    int alive, dead;
  } cases[] = {{"Rat#1", "Rat", OBJ_CREATURE, OBJ_DEAD_CREATURE},
               {"Phoenix Rider#1", "Phoenix Rider", OBJ_BOSS, OBJ_DEAD_BOSS},
               {"Wounded Soldier", "Rat", OBJ_NEUTRAL, OBJ_NEUTRAL}};
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    living_entity* e = character(c.name, c.type, c.alive, {x += 4.0f, 0, 0});
    const int handle = e->handle;
    ASSERT_FALSE(host().character_dead(c.name));
    host().character_kill(c.name);
    EXPECT_TRUE(host().character_dead(c.name));
    EXPECT_EQ(e->hp, 0.0f);
    EXPECT_TRUE(e->state & ES_DEAD);
    EXPECT_FALSE(e->flags & OF_HIDDEN) << "a body lies where it fell";
    EXPECT_EQ(e->type, c.dead);
    EXPECT_TRUE(e->state & ES_DOWN);
    bool listed = false;
    for (living_entity* d = entity_first(entity_dead_list()); d; d = entity_next(entity_dead_list(), d))
      listed = listed || d == e;
    EXPECT_TRUE(listed) << "among the dead";
    if (e->death_move) {
      EXPECT_EQ(e->get_current_move(), e->death_move) << "its death plays";
    }
    host().character_kill(c.name);  // a second word changes nothing
    EXPECT_EQ(e->hp, 0.0f);
    EXPECT_TRUE(e->state & ES_DOWN);
    // Nothing raises it; the riders' bodies go once their death has played.
    kit.run(3.0f);
    if (entity_from_handle(handle) != e) {
      EXPECT_STREQ(c.type, "Phoenix Rider");
      continue;
    }
    EXPECT_EQ(e->hp, 0.0f);
    EXPECT_TRUE(host().character_dead(c.name));
  }
}

// The step reaches the standing bosses whose module has one, and no one
// else.
TEST_F(GameHost, TheTransformationStepReachesTheBossesThatHaveOne) {
  living_entity* ruvizo = character("Evil Ruvizo", "Evil Ruvizo", OBJ_BOSS);
  character("Machival", "Machival", OBJ_BOSS, {6, 0, 0});
  Stepped = 0;
  host().boss_transform();
  EXPECT_EQ(Stepped, 0);
  BossModule m;
  m.transform_step = [](living_entity* e) { Stepped += e->get_name()[0] == 'E' ? 1 : 100; };
  boss_register_module(BOSS_DARK_RUVIZO, m);
  host().boss_transform();
  EXPECT_EQ(Stepped, 1);
  dead(ruvizo, OBJ_DEAD_BOSS);
  host().boss_transform();
  EXPECT_EQ(Stepped, 1);
}

// The dead creatures are taken away; a fallen hero stays.
TEST_F(GameHost, ClearingTheDeadTakesAwayEveryBodyButTheHeroes) {
  living_entity* a = kit.spawn(kit.type("Rat"), {1, 0, 0});
  living_entity* b = kit.spawn(kit.type("Rat"), {2, 0, 0});
  living_entity* standing = kit.spawn(kit.type("Rat"), {3, 0, 0});
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
  dead(a, OBJ_DEAD_CREATURE);
  dead(b, OBJ_DEAD_CREATURE);
  dead(hero, OBJ_DEAD_PLAYER);
  const int hero_handle = hero->handle, standing_handle = standing->handle;
  host().clear_dead();
  objects_delete_pending();
  int bodies = 0;
  for (living_entity* e = entity_first(entity_dead_list()); e; e = entity_next(entity_dead_list(), e))
    if (e->flags & OF_ACTIVE) bodies++;
  EXPECT_EQ(bodies, 1);
  ASSERT_NE(entity_from_handle(hero_handle), nullptr);
  EXPECT_TRUE(entity_from_handle(hero_handle)->flags & OF_ACTIVE);
  EXPECT_NE(entity_from_handle(standing_handle), nullptr);

  // One still falling goes once its death has played; another that falls
  // after the clearing stays.
  living_entity* falling = kit.spawn(kit.type("Rat"), {4, 0, 0});
  living_entity* later = kit.spawn(kit.type("Rat"), {6, 0, 0});
  const int falling_handle = falling->handle, later_handle = later->handle;
  falling->change_hp(-1000.0f, -1);
  host().clear_dead();
  later->change_hp(-1000.0f, -1);
  kit.run(6.0f);
  EXPECT_EQ(entity_from_handle(falling_handle), nullptr);
  ASSERT_NE(entity_from_handle(later_handle), nullptr);
  EXPECT_TRUE(entity_from_handle(later_handle)->state & ES_DEAD);
}

// A shot from a camera navpoint stands at the point looking at the leader,
// and the camera's own view comes back after it.
TEST_F(GameHost, ACameraShotStandsAtItsNavpointAndLooksAtTheLeader) {
  navpoint_add(false, "$camera007", NAV_CAMERA, -1, vector(0, 6, -10), identity_matrix);
  Selected_entity = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
  host().camera_at("$nowhere");
  EXPECT_FALSE(game_camera.flags & CAM_TRACK);
  host().camera_at("$camera007");
  ASSERT_TRUE(game_camera.flags & CAM_TRACK);
  game_camera.update(0.05f);
  EXPECT_NEAR(game_camera.view_position.y, 6.0f, 0.01f);
  EXPECT_NEAR(game_camera.view_position.z, -10.0f, 0.01f);
  // Looking down the line to the leader's chest: forward and down.
  const vector& f = game_camera.view_orientation.forward;
  EXPECT_GT(f.z, 0.8f);
  EXPECT_LT(f.y, -0.3f);
  kit.run(4.0f);
  game_camera.update(0.05f);
  EXPECT_TRUE(game_camera.flags & CAM_TRACK);
  kit.run(1.5f);
  game_camera.update(0.05f);
  EXPECT_FALSE(game_camera.flags & CAM_TRACK);
}

// A script's talk opens the conversation of the character's person, as the
// hero's click on it would; a character without one opens nothing and
// leaves the input free.
TEST_F(GameHost, ACharacterTalkOpensItsConversation) {
  static const char table[] =
      "$Character: \"Nath\"\r\n"
      "+Topic: {Hail}\r\n"
      "+NPCText: {\"You came back.\"}\r\n"
      "$Initial topics: {Hail}\r\n"
      "$End\r\n";
  ASSERT_EQ(dlg_table_load_text("host_dlg.tbl", table, sizeof table - 1), 0);
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
  Selected_entity = hero;
  character("Nath", "Rat", OBJ_NEUTRAL, {2, 0, 0});
  character("Pedrog", "Rat", OBJ_NEUTRAL, {4, 0, 0});
  ASSERT_GE(ai_queue_path_to(&hero->ai, vector(8, 0, 8), 0, 50, false), 0);
  ASSERT_TRUE(ai_has_queued(&hero->ai, AI_ACTION_WALK));
  host().character_talk("Pedrog");
  EXPECT_EQ(dialogue_state(), DIALOGUE_IDLE);
  EXPECT_FALSE(game_flags_test(GF_CONVERSATION));
  EXPECT_TRUE(ai_has_queued(&hero->ai, AI_ACTION_WALK)) << "a talk that cannot be had stops nobody";
  host().character_talk("Nath");
  EXPECT_NE(dialogue_state(), DIALOGUE_IDLE);
  EXPECT_EQ(conversation_current_person(), conversation_find_person("Nath"));
  EXPECT_TRUE(game_flags_test(GF_CONVERSATION));
  dialogue_end(false);
  game_flags_clear(GF_CONVERSATION);
  conversation_unload();
}

TEST_F(GameHost, TheSnowSwitchStartsAndStopsTheSnow) {
  host().snow(true);
  EXPECT_TRUE(snow_active());
  host().snow(false);
  EXPECT_FALSE(snow_active());
}

// The ending's last word: the temple's script asks for the credits, and the
// game's states take the request, so that the credits follow the ending's
// scenes with no key or console command.
TEST_F(GameHost, TheEndingsRequestForTheCreditsReachesTheGamesStates) {
  game_state_reset();
  ASSERT_FALSE(game_state_pending());
  host().request_state(GS_CREDITS);
  EXPECT_TRUE(game_state_pending());
  EXPECT_EQ(game_state_requested(), GS_CREDITS);
  game_state_reset();
}

}  // namespace

// The story's join of a hero: one waiting out of the party comes back as
// himself; one this game never made (a game begun past the levels that
// bring her in) is made and joins, and a second join adds nobody.
TEST_F(GameHost, AJoinBringsBackTheHeroOrMakesOneNeverMet) {
  GameFlags = GF_SINGLE_PLAYER;
  party_init();
  ASSERT_NE(hero_create("Ruvizo", 1, true, false, -1), nullptr);
  living_entity* rivud = hero_create("Rivud", 1, false, false, -1);
  ASSERT_NE(rivud, nullptr);
  const int rivud_handle = rivud->handle;
  party_remove_member("Rivud");
  auto members = [] {
    int n = 0;
    for (PlayerRecord* p = party_first(); p; p = party_next(p)) n++;
    return n;
  };
  ASSERT_EQ(members(), 1);
  host().party_add("Rivud");
  EXPECT_EQ(members(), 2);
  EXPECT_TRUE(host().party_has("Rivud"));
  EXPECT_NE(party_find_member(rivud_handle), nullptr) << "the same Rivud, not a second one";

  host().party_add("Rivadara");
  EXPECT_EQ(members(), 3);
  EXPECT_TRUE(host().party_has("Rivadara"));
  host().party_add("Rivadara");
  EXPECT_EQ(members(), 3);
  party_free_all();
  GameFlags = 0;
}

// The first member handed control by a script is raised if he lies fallen:
// back among the living, standing with his full hit points and his AI.
TEST_F(GameHost, TheFirstMemberTakesControlRaisedIfHeFell) {
  GameFlags = GF_SINGLE_PLAYER;
  party_init();
  living_entity* ruvizo = hero_create("Ruvizo", 3, false, false, -1);
  ASSERT_NE(hero_create("Rivud", 3, true, false, -1), nullptr);
  ASSERT_NE(ruvizo, nullptr);
  ruvizo->hp = 0.0f;
  ruvizo->die();
  ASSERT_EQ(ruvizo->type, OBJ_DEAD_PLAYER);
  ASSERT_TRUE(host().party_select_first());
  EXPECT_EQ(Selected_entity, ruvizo);
  EXPECT_EQ(ruvizo->type, OBJ_PLAYER);
  EXPECT_FALSE(ruvizo->state & (ES_DEAD | ES_DOWN));
  EXPECT_EQ(ruvizo->hp, ruvizo->max_hp_base);
  EXPECT_FALSE(host().character_dead("Ruvizo"));
  bool live = false;
  for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e))
    live |= e == ruvizo;
  EXPECT_TRUE(live);
  party_free_all();
  GameFlags = 0;
}

// The world map's stronghold landmark holds two ways in, by the
// stronghold's own script and by its variant that opens the way to the
// lab's second hall; the map's entry leaves live the one of the story's
// turn in the game's own trigger records: the variant's while Titus is
// trapped and Deviziv and Pyrul are free.
TEST_F(GameHost, TheMapsStrongholdLandmarkLeadsInByTheWayOfTheStorysTurn) {
  const std::filesystem::path root = fresh_temp_dir("stronghold_way");
  ASSERT_TRUE(save_world_start_with_demo_levels(root));
  navpoint_add_from_node("$khosani", vector(20.0f, 0.0f, -6.0f), identity_matrix);
  auto way = [](const char* script) {
    LevelTriggerSpec t;
    t.name = "KhosaniStrng";
    t.script = script;
    t.index = 1;
    t.location = "$khosani";
    return t;
  };
  const std::string table = level_data_text({}, {way("KhosaniStrng"), way("khosanistrng_v4")}, {});
  level_data_table_read_text("demo_worldmap1.tbl", table.c_str(), static_cast<int>(table.size()));
  ASSERT_EQ(level_trigger_count(), 2);
  auto live = [](int i) { return (level_trigger_at(i)->flags & TRIGGER_DISABLED) == 0; };
  struct Case {
    const char* what;
    bool titus, deviziv, pyrul;
    bool pyruls_way;
  } cases[] = {{"before Titus", false, false, false, false},
               {"Titus trapped", true, false, false, true},
               {"Pyrul trapped", true, false, true, false},
               {"Deviziv trapped", true, true, false, false},
               {"Titus trapped again after a load", true, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    level_flag_set(L_IKAEMOS_BOTTOM_INT2, "trapped_titus", c.titus);
    level_flag_set(L_ODRIN_EXT02, "trapped_deviziv", c.deviziv);
    level_flag_set(L_KHOSANI_LAB2, "trapped_pyrul", c.pyrul);
    Level_scripts[L_WORLDMAP1].init();
    EXPECT_EQ(live(0), !c.pyruls_way) << "the stronghold's own way";
    EXPECT_EQ(live(1), c.pyruls_way) << "the way by the variant that opens the hall";
  }
  vfile_shutdown();
  std::filesystem::remove_all(root);
}
