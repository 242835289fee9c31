// A boss's module as the running game calls it: the game's own start-up
// installs the AI, the boss layer and the fight, and a module that records
// what it hears is plugged in for a type. Set-up, idle, combat, the
// after-update tick, teardown, and a salamander's push follow-up through
// the game's push.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_ghost.h"
#include "Engine/ai/boss_calvek.h"
#include "Engine/ai/boss_calvek_oni.h"
#include "Engine/ai/boss_darkruv.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_machival.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/Objects/spell_outcome.h"
#include "quarn/os/console.h"
#include "Engine/ai/boss_phoenix.h"
#include "Engine/ai/boss_salamanka.h"
#include "Engine/ai/boss_tiger.h"
#include "Engine/ai/boss_zhorek.h"
#include "Engine/ai/boss_titus.h"
#include "Engine/Objects/game_effects.h"
#include "quarn/os/timer.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/characterinfo/table_words.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"
#include "levelscripts/Scripts/script_host.h"
#include "levelscripts/Scripts/story_common.h"
#include "levelscripts/script_runner.h"
#include "tests/support/calvek_record.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr float FRAME = 1.0f / 30.0f;
std::vector<const void*> Inits, Deinits, Idles, Fights, Ticks;

class BossInTheGame : public WorldTest {
 protected:
  void SetUp() override {
    game_wiring_install_single_player();
    boss_modules_reset();
    Inits.clear(), Deinits.clear(), Idles.clear(), Fights.clear(), Ticks.clear();
  }
  void TearDown() override {
    boss_modules_reset();
    party_free_all();
    GameFlags = 0;
  }
  static BossModule recording() {
    BossModule m;
    m.init = [](ai_component* ai) {
      Inits.push_back(ai);
      return 0;
    };
    m.deinit = [](ai_component* ai) { Deinits.push_back(ai); };
    m.idle = [](ai_component* ai) { Idles.push_back(ai); };
    m.combat = [](ai_component* ai) { Fights.push_back(ai); };
    m.driver_tick = [](living_entity* e) { Ticks.push_back(e); };
    m.in_attack_range = [](living_entity*, living_entity*) { return true; };
    m.pushed_followup = [] { return true; };
    return m;
  }
  int load(const char* name) {
    const int i = charinfo_lookup(name);
    return i >= 0 ? i : kit.add_type(table_demo_creature(name, true));
  }
  void frame() {
    kit.advance(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
  }
};

TEST_F(BossInTheGame, TheGameRunsTheModuleFromSetUpToTeardown) {
  ASSERT_TRUE(boss_register_module(BOSS_TIGER_RIDER, recording()));
  ASSERT_TRUE(boss_register_module(BOSS_DEVIZIV, recording()));
  living_entity* tiger = kit.spawn(load("Tiger Rider"), {0, 0, 0}, OBJ_BOSS);
  living_entity* deviziv = kit.spawn(load("Deviziv"), {-10, 0, 0}, OBJ_BOSS);
  living_entity* rat = kit.spawn(kit.type("Rat"), {6, 0, 0});
  EXPECT_EQ(Inits, (std::vector<const void*>{&tiger->ai, &deviziv->ai}));
  tiger->ai.state = AI_STATE_IDLE;
  frame();
  EXPECT_EQ(std::count(Idles.begin(), Idles.end(), &tiger->ai), 1);
  EXPECT_EQ(std::count(Ticks.begin(), Ticks.end(), deviziv), 1);
  ai_attack_entity(&tiger->ai, rat->handle);
  frame();
  EXPECT_EQ(std::count(Fights.begin(), Fights.end(), &tiger->ai), 1);
  tiger->deinit();
  EXPECT_EQ(Deinits, (std::vector<const void*>{&tiger->ai}));
}

TEST_F(BossInTheGame, ASalamandersPushFollowUpStunsTheHeroThroughTheGame) {
  ASSERT_TRUE(boss_register_module(BOSS_GIANT_SALAMANKA, recording()));
  living_entity* gsal = kit.spawn(load("Giant Salamanka"), {0, 0, 0}, OBJ_BOSS);
  living_entity* hero = hero_create("Zazuru", 9, true, false, -1);
  ASSERT_NE(hero, nullptr);
  hero->pos = vector(0, 0, 2);
  hero->hp = 1000.0f;
  gsal->combat.hits = 1;
  EXPECT_EQ(gsal->combat.attack_now(&hero->combat), 1);
  EXPECT_EQ(hero->ai.state, AI_STATE_DISABLED);
  EXPECT_EQ(hero->ai.sub_state, 47) << "pushed";
}

// The game plugs the tiger rider's module in: he mounts the horse beside
// him, and the game host's stage of him is his dismount latch, which the
// script's word releases.
TEST(TigerInTheGame, TheGamesHostReadsAndReleasesHisDismount) {
  WorldKit kit;
  game_wiring_install_single_player();
  ASSERT_NE(boss_module(BOSS_TIGER_RIDER), nullptr);
  boss_set_level_name("TempleInt");
  script_runner_reset();
  living_entity* horse = kit.spawn_horse({1, 0, 0});
  CharacterRecord r = table_demo_creature("Tiger Rider", true);
  living_entity* tiger = kit.spawn(kit.add_type(r), {0, 0, 0}, OBJ_BOSS);
  tiger->set_name("Tiger Rider");
  script_character_add("Tiger Rider", tiger->handle, 0);
  ASSERT_EQ(tiger->get_mount(), horse);
  ScriptHost& host = script_host();
  EXPECT_EQ(host.boss_stage("Tiger Rider"), 0);
  tiger->hp = 0.4f * static_cast<float>(tiger->get_max_points(0));
  boss_update(&tiger->ai);
  EXPECT_EQ(host.boss_stage("Tiger Rider"), 1) << "armed while he still sits on his horse";
  EXPECT_EQ(tiger->get_mount(), horse);
  host.boss_stage_done("Tiger Rider", 1);
  boss_update(&tiger->ai);
  EXPECT_EQ(tiger_stage(), 3);
  EXPECT_EQ(tiger->get_mount(), nullptr);
  EXPECT_EQ(host.boss_stage("Tiger Rider"), 0);
  host.boss_start("Tiger Rider");
  EXPECT_TRUE(tiger_combat_flag());
  boss_set_level_name("");
  script_runner_reset();
  party_free_all();
  GameFlags = 0;
}

}  // namespace

// The game plugs the Phoenix Rider's attack choice in: started by the
// script's word, her combat turn through the AI takes her shot (#1 of her
// table's stage 1) at the hero she sees.
TEST(PhoenixInTheGame, HerCombatTurnChoosesFromHerTable) {
  WorldKit kit;
  game_wiring_install_single_player();
  ASSERT_NE(boss_module(BOSS_PHOENIX_RIDER), nullptr);
  ASSERT_NE(boss_module(BOSS_PHOENIX_RIDER)->combat, nullptr);
  kit.serve_boss_table("phoenix_boss.tbl", boss_table_text(3, boss_demo_phoenix_table()));
  boss_set_level_name("rand-hills01");
  kit.spawn_horse({1, 0, 0});
  living_entity* phoenix =
      kit.spawn(kit.add_type(table_demo_creature("Phoenix Rider", true)), {0, 0, 0}, OBJ_BOSS);
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 10}, OBJ_PLAYER);
  phoenix_timers().big->set(60000);
  EXPECT_TRUE(boss_start_fight(phoenix));
  ai_set_state(&phoenix->ai, AI_STATE_COMBAT, 22);
  EXPECT_TRUE(boss_combat(&phoenix->ai));
  EXPECT_EQ(phoenix_target(), hero->handle);
  EXPECT_EQ(phoenix_offense(), phoenix_point(1, 1));
  EXPECT_EQ(phoenix->ai.target, hero->handle);
  boss_set_level_name("");
  party_free_all();
  GameFlags = 0;
}

// The game plugs the Giant Salamanka's module in: the level script's word
// at the end of its intro starts its fight, and the game host's stage of it
// is the change its hit points armed, which the script's word completes.
TEST(SalamankaInTheGame, TheScriptStartsItAndCompletesItsChanges) {
  WorldKit kit;
  game_wiring_install_single_player();
  ASSERT_NE(boss_module(BOSS_GIANT_SALAMANKA), nullptr);
  script_runner_reset();
  BossPointRecord bite;
  bite.name = "Offense 1";
  kit.serve_boss_table("gsal_boss.tbl", boss_table_text(3, {bite}));
  kit.add_navpoint("$boss2", vector(10, 0, 5));
  living_entity* gsal =
      kit.spawn(kit.add_type(table_demo_creature("Giant Salamanka", true)), {0, 0, 0}, OBJ_BOSS);
  gsal->set_name("Giant Salamanka");
  script_character_add("Giant Salamanka", gsal->handle, 0);
  ScriptHost& host = script_host();
  EXPECT_FALSE(salamanka_state().frame.combat);
  host.boss_start("Giant Salamanka");
  EXPECT_TRUE(salamanka_state().frame.combat);
  gsal->hp = 0.6f * static_cast<float>(gsal->get_max_points(0));
  boss_update(&gsal->ai);
  EXPECT_EQ(host.boss_stage("Giant Salamanka"), 1);
  host.boss_stage_done("Giant Salamanka", 1);
  boss_update(&gsal->ai);
  EXPECT_EQ(boss_stage_of(BOSS_GIANT_SALAMANKA), 2);
  EXPECT_NEAR(gsal->pos.x, 10.0f, 1e-4f) << "at $boss2";
  EXPECT_EQ(host.boss_stage("Giant Salamanka"), 0);
  script_runner_reset();
  party_free_all();
  GameFlags = 0;
}

// The game plugs the Ghost Rider in: his companions lie dormant by him,
// the game host's service lays the risen ones down for good, and spell
// 80's hold reads his stage through the game's set-up.
TEST(GhostInTheGame, TheHostRemovesHisCompanionsAndSpell80ReadsHisStage) {
  WorldKit kit;
  game_wiring_install_single_player();
  ASSERT_NE(boss_module(BOSS_GHOST_RIDER), nullptr);
  kit.serve_boss_table("ghost_rider_boss.tbl", "#Boss Info\n$Num Stages: 3\n#End\n");
  for (const char* c : {"Bone Servant", "Bone Mage", "Bone Knight1"}) kit.add_type(table_demo_creature(c, true));
  boss_set_level_name("rand-forestnite1");
  living_entity* ghost = kit.spawn(kit.add_type(table_demo_creature("Ghost Rider", true)), {0, 0, 0}, OBJ_BOSS);
  living_entity* servant = entity_from_handle(ghost_companion(0, 0));
  ASSERT_NE(servant, nullptr);
  servant->state &= ~ES_DEAD;
  servant->set_ai_enabled(true);
  script_host().ghost_riders_remove_all();
  EXPECT_TRUE(servant->state & ES_DEAD);
  EXPECT_FALSE(servant->flags & OF_ACTIVE);
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 5}, OBJ_PLAYER);
  console_execute("ghost_stage 3");
  boss_update(&ghost->ai);
  float res, threshold;
  spell_hit_threshold(&res, &threshold, 80, ghost, hero, 1, 0);
  EXPECT_FLOAT_EQ(threshold, 1.0f - (1.0f - ((res + 0.5f) - 0.04f)) * 0.5f);
  boss_set_level_name("");
  party_free_all();
  GameFlags = 0;
}

// A companion he raises is held while its emergence plays, and once the
// emergence's time is up (the game's own effects tell its AI) it thinks for
// itself and goes for the hero: held for good, it would stand where it rose.
TEST(GhostInTheGame, ARaisedCompanionFightsOnceItHasRisen) {
  WorldKit kit;
  game_wiring_install_single_player();
  ASSERT_NE(fx_hits().area_elapsed, nullptr);
  kit.serve_boss_table("ghost_rider_boss.tbl", "#Boss Info\n$Num Stages: 3\n#End\n");
  for (const char* c : {"Bone Servant", "Bone Mage", "Bone Knight1"}) kit.add_type(table_demo_creature(c, true));
  boss_set_level_name("rand-forestnite1");
  living_entity* ghost = kit.spawn(kit.add_type(table_demo_creature("Ghost Rider", true)), {0, 0, 0}, OBJ_BOSS);
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 6}, OBJ_PLAYER);
  hero->max_hp_base = hero->hp = 100000.0f;
  living_entity* servant = entity_from_handle(ghost_companion(0, 0));
  ASSERT_NE(servant, nullptr);
  ASSERT_TRUE(servant->state & ES_DEAD) << "dormant until raised";
  const vector at(0.0f, 0.0f, 3.0f);
  spell_cast(ghost, 81, servant->handle, &at, nullptr, nullptr, SS_CAST);
  ASSERT_FALSE(servant->state & ES_DEAD);
  EXPECT_TRUE(servant->state & ES_HELD) << "held while it emerges";
  fx_hits().area_elapsed(servant);
  for (int i = 0; i < 90; i++) {
    kit.advance(FRAME);
    ai_frame(FRAME);
  }
  EXPECT_FALSE(servant->state & ES_HELD);
  EXPECT_NE(servant->ai.state, AI_STATE_SUMMONING);
  EXPECT_EQ(servant->ai.target, hero->handle) << "it goes for the hero 3 from it";
  boss_set_level_name("");
  party_free_all();
  GameFlags = 0;
}

// The temple's bosses on the game's own set-up.
class TempleBossInTheGame : public ::testing::Test {
 protected:
  void SetUp() override {
    game_wiring_install_single_player();
    script_runner_reset();
  }
  void TearDown() override {
    script_runner_reset();
    party_free_all();
    GameFlags = 0;
  }
  // Evil Zhorek of the given type at the hall's middle, started by the
  // level script's word, with a hero 8 ahead who cannot fall.
  living_entity* zhorek_started(const CharacterRecord& r) {
    living_entity* z = kit.spawn(kit.add_type(r), {0, 0, 0}, OBJ_BOSS);
    z->set_name("Evil Zhorek");
    z->set_team(2);
    script_character_add("Evil Zhorek", z->handle, 0);
    foe = kit.spawn(kit.type("Ruvizo"), {0, 0, 8}, OBJ_PLAYER);
    foe->set_team(0);
    foe->max_hp_base = foe->hp = 100000.0f;
    z->ai.state = AI_STATE_IDLE;
    script_host().boss_start("Evil Zhorek");
    return z;
  }
  // The temple's floor with a balcony 4.0 above it on either side, and
  // the three places of each.
  void temple_places() {
    kit.add_ramp(15, -5, 25, 10, 4, 4);
    kit.add_ramp(-25, -5, -15, 10, 4, 4);
    for (int i = 1; i <= 3; i++) {
      kit.add_navpoint(("$temple_0" + std::to_string(i)).c_str(), vector(0, 0, -2.0f * i));
      kit.add_navpoint(("$balc01_0" + std::to_string(i)).c_str(), vector(20, 4, 2.0f * i));
      kit.add_navpoint(("$balc02_0" + std::to_string(i)).c_str(), vector(-20, 4, 2.0f * i));
    }
  }
  static CharacterRecord zhorek_type() {
    CharacterRecord r = table_demo_creature("Evil Zhorek", true);
    r.hit_points = 1000;
    return r;
  }
  // At 0.7 of his hit points: he rises, and lands on a balcony in reach.
  void leaps_to_a_balcony(living_entity* z) {
    z->hp = 0.7f * static_cast<float>(z->get_max_points(0));
    bool rose = false;
    for (int i = 0; i < 30 * 60 && zhorek_state().place != ZHOREK_BALCONY; i++) {
      step();
      rose |= z->pos.y > 1.0f;
    }
    EXPECT_TRUE(rose);
    ASSERT_EQ(zhorek_state().place, ZHOREK_BALCONY);
    EXPECT_NEAR(z->pos.y, 4.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(z->pos.x), 20.0f, 3.5f);
    EXPECT_FALSE(z->state & ES_DEAD) << "in reach again";
  }
  // Calvek with a cast move for each of his spells.
  static CharacterRecord calvek_type(int hit_points) { return calvek_record(hit_points); }
  // One frame of the game: the world, the AI and the fight.
  void step() {
    kit.frame(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
  }
  WorldKit kit;
  living_entity* foe = nullptr;
};

// The game plugs Machival in: the level script's word at the end of
// "Machival-Trans2" starts his fight through the game's host, and in the
// game's own frames he finds his target, casts and teleports to a "$tele"
// point.
TEST_F(TempleBossInTheGame, TheScriptStartsMachivalAndHeCastsAndTeleports) {
  ASSERT_NE(boss_module(BOSS_MACHIVAL), nullptr);
  BossPointRecord strike;
  strike.name = "Offense 1";
  kit.serve_boss_table("machival_boss.tbl", boss_table_text(1, {strike}));
  for (int i = 1; i <= 6; i++)
    kit.add_navpoint(("$tele_0" + std::to_string(i)).c_str(), vector(8.0f * i, 0, 12.0f));
  CharacterRecord r = table_demo_creature("Machival", true);
  r.hit_points = 500;
  MoveRecord lesser;  // the move his lesser spell (91) is cast with
  lesser.animation = "mach_lesser.mvf";
  lesser.action = "mach lesser";
  r.moves.push_back(lesser);
  living_entity* mach = kit.spawn(kit.add_type(r), {0, 0, 0}, OBJ_BOSS);
  mach->set_name("Machival");
  mach->set_team(2);
  script_character_add("Machival", mach->handle, 0);
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 30}, OBJ_PLAYER);
  hero->set_team(0);
  hero->max_hp_base = hero->hp = 100000.0f;
  mach->ai.state = AI_STATE_IDLE;
  EXPECT_FALSE(machival_state().frame.combat);
  script_host().boss_start("Machival");
  EXPECT_TRUE(machival_state().frame.combat);
  bool queued = false, teleported = false;
  for (int i = 0; i < 30 * 80 && !(queued && teleported); i++) {
    kit.advance(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
    for (const ai_action& a : mach->ai.queue) queued |= a.type == 4 && a.priority == 5000;
    teleported |= std::fabs(mach->pos.z - 12.0f) < 1e-3f;
  }
  EXPECT_TRUE(machival_state().seen);
  EXPECT_TRUE(queued) << "his lesser spell at the far hero";
  EXPECT_TRUE(teleported);
}

// The game plugs Calvek in: he starts himself, and in the game's own
// frames he casts at the hero and teleports 15 from him.
TEST_F(TempleBossInTheGame, CalvekFightsAtOnceAndTeleportsNearTheHero) {
  ASSERT_NE(boss_module(BOSS_CALVEK), nullptr);
  living_entity* calvek = kit.spawn(kit.add_type(calvek_type(200)), {0, 0, 0}, OBJ_BOSS);
  calvek->set_team(2);
  calvek->ai.state = AI_STATE_IDLE;
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 8}, OBJ_PLAYER);
  hero->set_team(0);
  hero->max_hp_base = hero->hp = 100000.0f;
  bool cast = false, teleported = false;
  for (int i = 0; i < 30 * 25 && !(cast && teleported); i++) {
    kit.advance(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
    for (const ai_action& a : calvek->ai.queue) cast |= a.type == 4 && a.target == hero->handle;
    teleported |= std::fabs(std::hypot(calvek->pos.x - hero->pos.x, calvek->pos.z - hero->pos.z) - 15.0f) < 0.5f &&
                  calvek->ai.sub_state == 52;
  }
  EXPECT_TRUE(cast);
  EXPECT_TRUE(teleported);
}

// Brought to half his hit points, Calvek heals himself at his next cure
// turn in the game's own frames: the heal he casts raises his hit points.
// Marked there, half of that is below 0.8 of the mark: he heals again.
TEST_F(TempleBossInTheGame, CalvekHealsHimselfAtHisCureTurns) {
  living_entity* calvek = kit.spawn(kit.add_type(calvek_type(500)), {0, 0, 0}, OBJ_BOSS);
  calvek->set_name("Calvek");
  calvek->set_team(2);
  calvek->ai.state = AI_STATE_IDLE;
  foe = kit.spawn(kit.type("Ruvizo"), {0, 0, 8}, OBJ_PLAYER);
  foe->set_team(0);
  foe->max_hp_base = foe->hp = 100000.0f;
  const float max = static_cast<float>(calvek->get_max_points(0));
  auto heals_cast = [&] {
    return std::count(kit.output.begin(), kit.output.end(), std::string("Calvek casts Heal at Calvek\n"));
  };
  for (int round = 1; round <= 2; round++) {
    calvek->hp = 0.5f * (round == 1 ? max : calvek->hp);
    const float set = calvek->hp;
    // His cure turn comes every 20 s; a teleport under way may put it off
    // a little.
    for (int i = 0; i < 30 * 30 && heals_cast() < round; i++) step();
    ASSERT_EQ(heals_cast(), round) << "at " << set << " of " << max;
    for (int i = 0; i < 30 * 5 && !(calvek->hp > set); i++) step();
    EXPECT_GT(calvek->hp, set) << "round " << round;
  }
}

// Two heroes sent at Calvek fight him in the game's own frames: at his
// next decision he pulls his 20 s teleport to 5 s.
TEST_F(TempleBossInTheGame, TwoHeroesOnCalvekPullHisTeleportTo5Seconds) {
  living_entity* calvek = kit.spawn(kit.add_type(calvek_type(500)), {0, 0, 0}, OBJ_BOSS);
  calvek->set_team(2);
  calvek->max_hp_base = calvek->hp = 100000.0f;
  calvek->ai.state = AI_STATE_IDLE;
  for (const char* who : {"Ruvizo", "Zazuru"}) {
    living_entity* h = kit.spawn(kit.type(who), {who[0] == 'R' ? -1.5f : 1.5f, 0, 2.0f}, OBJ_PLAYER);
    h->set_team(0);
    h->max_hp_base = h->hp = 100000.0f;
    ai_attack_entity(&h->ai, calvek->handle);
  }
  CalvekState& s = calvek_state();
  // Pulled: a drop to 5 s no frame's countdown makes.
  bool pulled = false;
  for (int i = 0; i < 30 * 10 && !pulled; i++) {
    const int before = s.teleport.time_left();
    step();
    pulled = before > 5100 && s.teleport.time_left() <= 5000 && s.teleport.time_left() > 4900;
  }
  EXPECT_TRUE(pulled) << s.teleport.time_left();
}

// Fallen, Calvek is killed by the level's script as "Calvek-Trans" begins:
// from then on he casts nothing and heals nothing, whatever he had under
// way: he lies among the dead as a beaten boss.
TEST_F(TempleBossInTheGame, CalvekKilledByTheScriptFightsNoMore) {
  living_entity* calvek = kit.spawn(kit.add_type(calvek_type(500)), {0, 0, 0}, OBJ_BOSS);
  calvek->set_name("Calvek");
  calvek->set_team(2);
  script_character_add("Calvek", calvek->handle, 0);
  calvek->ai.state = AI_STATE_IDLE;
  foe = kit.spawn(kit.type("Ruvizo"), {0, 0, 8}, OBJ_PLAYER);
  foe->set_team(0);
  foe->max_hp_base = foe->hp = 100000.0f;
  auto casts = [&] {
    return std::count_if(kit.output.begin(), kit.output.end(),
                         [](const std::string& l) { return l.rfind("Calvek casts ", 0) == 0; });
  };
  for (int i = 0; i < 30 * 10 && casts() == 0; i++) step();
  ASSERT_GT(casts(), 0);
  step();
  script_host().character_kill("Calvek");
  const auto before = casts();
  for (int i = 0; i < 30 * 45; i++) step();
  EXPECT_EQ(casts(), before);
  EXPECT_EQ(calvek->hp, 0.0f);
  EXPECT_EQ(calvek->type, OBJ_DEAD_BOSS);
  EXPECT_TRUE(calvek->state & ES_DOWN);
}

// The game plugs Dark Ruvizo in: the script's word at the end of
// "Machival-Trans1" brings him into play, and its transformation step
// before "Machival-Trans2" takes his minions out of play.
TEST_F(TempleBossInTheGame, TheScriptStartsDarkRuvizoAndItsTransformationStepReleasesHisMinions) {
  ASSERT_NE(boss_module(BOSS_DARK_RUVIZO), nullptr);
  BossPointRecord blow;
  blow.name = "Offense 1";
  kit.serve_boss_table("darkruv_boss.tbl", boss_table_text(1, {blow}));
  for (const char* n : {"Blackfire Elemental", "Poison Elemental", "Blood Elemental", "Blade of Zhorek"})
    kit.add_type(table_demo_creature(n, true));
  living_entity* ruv = kit.spawn(kit.add_type(table_demo_creature("Evil Ruvizo", true)), {0, 0, 0}, OBJ_BOSS);
  ruv->set_name("Evil Ruvizo");
  script_character_add("Evil Ruvizo", ruv->handle, 0);
  ruv->ai.state = AI_STATE_IDLE;
  kit.advance(FRAME);
  ai_frame(FRAME);
  EXPECT_TRUE(ruv->state & ES_DEAD) << "out of play until the script's word";
  script_host().boss_start("Evil Ruvizo");
  kit.advance(FRAME);
  ai_frame(FRAME);
  EXPECT_FALSE(ruv->state & ES_DEAD);
  EXPECT_EQ(ruv->ai.state, AI_STATE_COMBAT);
  living_entity* minion = entity_from_handle(darkruv_state().minions[0]);
  ASSERT_NE(minion, nullptr);
  minion->state &= ~ES_DEAD;
  minion->flags |= OF_ACTIVE;
  script_host().boss_transform();
  EXPECT_TRUE(minion->state & ES_DEAD);
  EXPECT_FALSE(minion->flags & OF_ACTIVE);
}

// In the game's own frames, with a hero at his side and an attack of his
// under way, Dark Ruvizo's first stage sends him to its place
// ("$tele_03"), read after his set-up as the game reads it, and he gets
// there.
TEST_F(TempleBossInTheGame, DarkRuvizoWalksToHisStagePlaceWithAHeroAtHisSide) {
  BossPointRecord blow;
  blow.name = "Offense 1";
  kit.serve_boss_table("darkruv_boss.tbl", boss_table_text(1, {blow}));
  for (const char* n : {"Blackfire Elemental", "Poison Elemental", "Blood Elemental", "Blade of Zhorek"})
    kit.add_type(table_demo_creature(n, true));
  living_entity* ruv = kit.spawn(kit.add_type(table_demo_creature("Evil Ruvizo", true)), {-5, 0, 14}, OBJ_BOSS);
  ruv->set_name("Evil Ruvizo");
  ruv->set_team(2);
  script_character_add("Evil Ruvizo", ruv->handle, 0);
  const vector places[6] = {{-8, 0, -4}, {8, 0, -4}, {-8, 0, 8}, {8, 0, 8}, {0, 0, 14}, {0, 0, -8}};
  for (int i = 0; i < 6; i++) kit.add_navpoint(("$tele_0" + std::to_string(i + 1)).c_str(), places[i]);
  foe = kit.spawn(kit.type("Ruvizo"), {-3, 0, 12}, OBJ_PLAYER);
  foe->set_team(0);
  foe->max_hp_base = foe->hp = 100000.0f;
  ruv->ai.state = AI_STATE_IDLE;
  script_host().boss_start("Evil Ruvizo");
  // At his full hit points he attacks first; the stage comes while that
  // attack plays.
  for (int i = 0; i < 30 * 10 && ruv->combat.phase == CP_IDLE; i++) step();
  ASSERT_NE(ruv->combat.phase, CP_IDLE);
  ruv->hp = 0.7f * static_cast<float>(ruv->get_max_points(0));
  // The line the end-to-end runs follow him by names the place.
  auto walk_over = [&] {
    return std::any_of(kit.output.begin(), kit.output.end(), [](const std::string& l) {
      return l.rfind("Dark Ruvizo ends his walk to $tele_03 at ", 0) == 0;
    });
  };
  for (int i = 0; i < 30 * 30 && !walk_over(); i++) step();
  EXPECT_EQ(darkruv_state().stage, 1);
  ASSERT_TRUE(walk_over());
  EXPECT_LE(std::hypot(ruv->pos.x + 8.0f, ruv->pos.z - 8.0f), 1.0f)
      << "stopped at " << ruv->pos.x << " " << ruv->pos.z;
}

// The game plugs Calvek Oni in: he fights from his first idle, and the
// push of his third attack stuns the hero through the game's push.
TEST_F(BossInTheGame, CalvekOnisPushFollowUpStunsTheHero) {
  boss_calvek_oni_install();
  BossPointRecord strike;
  strike.name = "Offense 1";
  BossPointRecord push = strike;
  push.push = true;
  kit.serve_boss_table("calvek_oni_boss.tbl", boss_table_text(1, {strike, strike, strike, push, strike}));
  living_entity* oni = kit.spawn(load("Calvek Oni"), {0, 0, 0}, OBJ_BOSS);
  living_entity* hero = hero_create("Zazuru", 9, true, false, -1);
  ASSERT_NE(hero, nullptr);
  hero->pos = vector(0, 0, 2);
  hero->hp = 1000.0f;
  oni->ai.state = AI_STATE_IDLE;
  frame();
  EXPECT_EQ(oni->ai.state, AI_STATE_COMBAT) << "he starts himself";
  // His start readies the party: the hero draws his weapon first.
  for (int i = 0; i < 90 && hero->ai.state == AI_STATE_COMBAT && hero->ai.sub_state == 14; i++) frame();
  calvek_oni_state().frame.current = boss_frame_point(calvek_oni_state().frame, 1, 4);
  ASSERT_TRUE(boss_pushed_followup(BOSS_CALVEK_ONI));
  oni->combat.hits = 1;
  EXPECT_EQ(oni->combat.attack_now(&hero->combat), 1);
  EXPECT_EQ(hero->ai.state, AI_STATE_DISABLED);
  EXPECT_EQ(hero->ai.sub_state, 47) << "pushed";
}

// Two heroes sent at Calvek Oni fight him in the game's own frames and
// are his attackers: at his first sweep's time he sweeps, and the sweep's
// blow strikes both.
TEST_F(BossInTheGame, TwoHeroesFightingCalvekOniDrawHisSweepOnBoth) {
  boss_calvek_oni_install();
  std::vector<BossPointRecord> points(5);
  for (int i = 0; i < 5; i++) points[i].name = "Offense " + std::to_string(i + 1);
  points[4].max_range = 5.0f;  // the sweep, all round
  kit.serve_boss_table("calvek_oni_boss.tbl", boss_table_text(1, points));
  living_entity* oni = kit.spawn(load("Calvek Oni"), {0, 0, 0}, OBJ_BOSS);
  oni->set_name("Calvek Oni");
  oni->set_team(2);
  oni->max_hp_base = oni->hp = 100000.0f;
  std::vector<living_entity*> heroes;
  for (const char* who : {"Ruvizo", "Zazuru"}) {
    living_entity* h = kit.spawn(kit.type(who), {who[0] == 'R' ? -1.5f : 1.5f, 0, 2.0f}, OBJ_PLAYER);
    h->set_name(who);
    h->set_team(0);
    h->max_hp_base = h->hp = 100000.0f;
    heroes.push_back(h);
  }
  oni->ai.state = AI_STATE_IDLE;
  for (living_entity* h : heroes) ai_attack_entity(&h->ai, oni->handle);
  const std::string swept = "Calvek Oni sweeps 2 within reach\n";
  auto sweeps = [&] { return std::find(kit.output.begin(), kit.output.end(), swept); };
  // His first sweep comes at 20 s, once the blow he has under way is done.
  for (int i = 0; i < 30 * 45 && sweeps() == kit.output.end(); i++) frame();
  ASSERT_NE(sweeps(), kit.output.end());
  // The blow's lines follow his word, one for each hero struck.
  std::vector<std::string> struck;
  for (int i = 0; i < 30 * 5 && struck.size() < 2; i++) {
    frame();
    struck.clear();
    for (auto l = sweeps() + 1; l != kit.output.end() && l->rfind("Calvek Oni hits ", 0) == 0; ++l)
      struck.push_back(l->substr(16, l->find(" for ") - 16));
  }
  std::sort(struck.begin(), struck.end());
  EXPECT_EQ(struck, (std::vector<std::string>{"Ruvizo", "Zazuru"}));
}

// The jade temple holds Calvek Oni out of the fight until "Calvek-Trans"
// sends him to his label: his list turns him neutral and waits for go, and
// neither a hero at his side nor that hero's blows bring him in before.
// The script's order does: he turns on the hero and strikes.
TEST_F(BossInTheGame, CalvekOniIsHeldUntilTheScriptSendsHimToHisLabel) {
  script_runner_reset();
  boss_calvek_oni_install();
  BossPointRecord strike;
  strike.name = "Offense 1";
  kit.serve_boss_table("calvek_oni_boss.tbl", boss_table_text(1, {strike, strike, strike, strike, strike}));
  living_entity* oni = kit.spawn(load("Calvek Oni"), {0, 0, 0}, OBJ_BOSS);
  oni->set_name("Calvek Oni");
  oni->set_team(2);
  oni->ai.state = AI_STATE_IDLE;
  const int c = script_character_add("Calvek Oni", oni->handle, 0);
  auto action = [](int verb, int value = 0) {
    ScriptAction a;
    a.verb = verb;
    a.value = value;
    return a;
  };
  for (const ScriptAction& a :
       {action(SV_TURN_HOSTILE, 0), action(SV_WAIT_FOR_GO), action(SV_LABEL, 1), action(SV_TURN_HOSTILE, 1)})
    script_character_add_action(c, a);
  script_character_start(c);
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 1.5f}, OBJ_PLAYER);
  hero->set_team(0);
  hero->max_hp_base = hero->hp = 100000.0f;
  ai_attack_entity(&hero->ai, oni->handle);
  const float whole = oni->hp;
  // The game's frame: the level's characters step, then the objects.
  auto game_frame = [&] {
    script_characters_step();
    frame();
  };
  for (int i = 0; i < 30 * 10; i++) {
    game_frame();
    ASSERT_NE(oni->ai.state, AI_STATE_COMBAT) << "frame " << i;
    ASSERT_EQ(hero->hp, 100000.0f) << "frame " << i;
  }
  EXPECT_EQ(oni->hp, whole);
  ASSERT_TRUE(script_character_goto(c, 1));
  EXPECT_EQ(oni->type, OBJ_BOSS);
  bool fought = false;
  for (int i = 0; i < 30 * 10 && !fought; i++) {
    game_frame();
    fought = hero->hp < 100000.0f;
  }
  EXPECT_TRUE(fought);
  script_runner_reset();
}

// The game plugs Evil Zhorek in: the end of "Machival-intro" starts him
// through the game's host, and in the game's own frames he casts at the
// hero from the temple floor.
TEST_F(TempleBossInTheGame, TheIntroStartsZhorekAndHeCastsFromTheFloor) {
  ASSERT_NE(boss_module(BOSS_ZHOREK), nullptr);
  CharacterRecord r = table_demo_creature("Evil Zhorek", true);
  MoveRecord cast;
  cast.list = "cast";
  cast.animation = "zhorek_cast.mvf";
  cast.action = "zhorek cast";
  r.moves.push_back(cast);  // spells 88-91 have no variation of their own
  living_entity* z = zhorek_started(r);
  EXPECT_TRUE(zhorek_state().frame.combat);
  bool cast_at_hero = false;
  for (int i = 0; i < 30 * 20 && !cast_at_hero; i++) {
    kit.advance(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
    for (const ai_action& a : z->ai.queue) cast_at_hero |= a.type == 4 && a.target == foe->handle && a.spell >= 85;
  }
  EXPECT_TRUE(cast_at_hero);
  EXPECT_EQ(zhorek_state().place, ZHOREK_FLOOR);
}

// In the game's own frames Evil Zhorek, out of reach in his leap, goes on
// with it: below 0.8 of his hit points he rises from the temple floor,
// glides to a balcony and lands on it, in reach again.
TEST_F(TempleBossInTheGame, ZhorekLeapsToABalconyInTheGamesFrames) {
  temple_places();
  living_entity* z = zhorek_started(zhorek_type());
  leaps_to_a_balcony(z);
}

// The game makes him, and sets him up, before it reads the level's
// navpoints: the places he leaps to are found all the same.
TEST_F(TempleBossInTheGame, ZhorekLeapsToPlacesReadAfterHisSetUp) {
  living_entity* z = zhorek_started(zhorek_type());
  temple_places();
  leaps_to_a_balcony(z);
}

// The game plugs Titus in: the script's word at the end of his intro
// starts his fight, and the rock eruption's moment, which the game's
// effects deliver, strikes the heroes about him with his blows.
TEST(TitusInTheGame, TheScriptStartsHimAndTheEruptionsMomentIsHis) {
  WorldKit kit;
  game_wiring_install_single_player();
  ASSERT_NE(boss_module(BOSS_TITUS), nullptr);
  ASSERT_NE(fx_hits().rock_eruption, nullptr);
  script_runner_reset();
  BossPointRecord blow, special, erupt;
  blow.name = special.name = "Offense 1";
  special.stage = erupt.stage = 3;
  erupt.name = "Offense 2";
  erupt.max_range = 6.0f;
  kit.serve_boss_table("titus_boss.tbl", boss_table_text(3, {blow, special, erupt}));
  living_entity* titus = kit.spawn(kit.add_type(table_demo_creature("Titus", true)), {0, 0, 0}, OBJ_BOSS);
  titus->set_name("Titus");
  script_character_add("Titus", titus->handle, 0);
  EXPECT_FALSE(titus_frame().combat);
  script_host().boss_start("Titus");
  EXPECT_TRUE(titus_frame().combat);
  living_entity* near = kit.spawn(kit.type("Ruvizo"), {0, 0, 4}, OBJ_PLAYER);
  living_entity* far = kit.spawn(kit.type("Zazuru"), {0, 0, 7}, OBJ_PLAYER);
  for (living_entity* h : {near, far}) h->max_hp_base = h->hp = 100000.0f;
  // The moment comes while the eruption is his offense.
  titus_frame().current = boss_frame_point(titus_frame(), 3, 2);
  ASSERT_NE(titus_frame().current, nullptr);
  int struck = 0;
  for (int seed = 1; seed <= 6; seed++) {
    kit.seed(seed);
    const float before = near->hp;
    fx_hits().rock_eruption(titus);
    struck += near->hp < before;
  }
  EXPECT_GT(struck, 0) << "4 from him, within the eruption's 6";
  EXPECT_EQ(far->hp, 100000.0f) << "7 from him";
  script_runner_reset();
  party_free_all();
  GameFlags = 0;
}

// A saved game made after Titus's intro, as the game loads it: the level
// makes him anew and his held list (neutral, wait for go, a boss) has
// taken its first step before the save's record makes him a boss again.
// The level's word after a load lets his list walk on through its wait and
// starts his fight: he stays a boss and his module fights. A resume, the
// intro's own word, would start his list over and make him neutral.
TEST(TitusInTheGame, AfterALoadTheLevelsWordLetsHisHeldListGoAndHeFightsAsABoss) {
  WorldKit kit;
  game_wiring_install_single_player();
  script_runner_reset();
  kit.serve_boss_table("titus_boss.tbl", "#Boss Info\n$Num Stages: 3\n#End\n");
  const int type = kit.add_type(table_demo_creature("Titus", true));
  auto held_titus = [&](vector at) {
    living_entity* t = kit.spawn(type, at, OBJ_BOSS);
    t->set_name("Titus");
    const int c = script_character_add("Titus", t->handle, 0);
    for (int verb : {SV_TURN_HOSTILE, SV_WAIT_FOR_GO, SV_TURN_HOSTILE}) {
      ScriptAction a;
      a.verb = verb;
      script_character_add_action(c, a);
    }
    script_character_at(c)->actions[2].value = 1;
    script_character_start(c);
    EXPECT_EQ(t->type, OBJ_NEUTRAL) << "his list's first step";
    t->type = OBJ_BOSS;  // as the save's record restores him
    return t;
  };
  living_entity* titus = held_titus({0, 0, 0});
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 3}, OBJ_PLAYER);
  hero->max_hp_base = hero->hp = 100000.0f;
  hero->set_ai_enabled(false);

  boss_fight_after_load("Titus");
  EXPECT_TRUE(titus_frame().combat);
  bool fights = false;
  for (int i = 0; i < 30 * 3; i++) {
    script_characters_step();
    kit.frame(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
    ASSERT_EQ(titus->type, OBJ_BOSS) << "frame " << i;
    fights = fights || titus->ai.state == AI_STATE_COMBAT;
  }
  EXPECT_TRUE(fights) << titus->ai.state;
  const ScriptCharacter* c = script_character_at(script_character_find("Titus"));
  EXPECT_TRUE(c->current < 0 || c->current >= 2) << "past his wait for go";

  // The intro's resume instead: his list starts over and he is neutral.
  script_runner_reset();
  living_entity* again = held_titus({10, 0, 0});
  script_host().character_resume("Titus");
  EXPECT_EQ(again->type, OBJ_NEUTRAL);
  script_runner_reset();
  party_free_all();
  GameFlags = 0;
}

// The end of a rider's escape, as the level's script plays it: he is gone
// for good, his fight over and an attack he still had queued dropped. In
// the game's own frames he keeps out of the fight (a save then records a
// beaten boss, and the party may save again).
TEST_F(TempleBossInTheGame, AnEscapedRiderHiddenAtNoHitPointsTakesUpNoFight) {
  kit.serve_boss_table("ghost_rider_boss.tbl", "#Boss Info\n$Num Stages: 3\n#End\n");
  for (const char* c : {"Bone Servant", "Bone Mage", "Bone Knight1"}) kit.add_type(table_demo_creature(c, true));
  boss_set_level_name("rand-forestnite1");
  struct Case {
    const char* what;
    bool killed;  // the script's kill before it hides him
  };
  for (const Case c : {Case{"hidden only", false}, Case{"beaten and hidden", true}}) {
    SCOPED_TRACE(c.what);
    living_entity* ghost = kit.spawn(kit.add_type(table_demo_creature("Ghost Rider", true)), {0, 0, 0}, OBJ_BOSS);
    ghost->set_name("Ghost Rider");
    ghost->set_team(2);
    script_character_add("Ghost Rider", ghost->handle, 0);
    foe = kit.spawn(kit.type("Ruvizo"), {0, 0, 4}, OBJ_PLAYER);
    foe->set_team(0);
    foe->max_hp_base = foe->hp = 100000.0f;
    ghost->ai.state = AI_STATE_IDLE;
    script_host().boss_start("Ghost Rider");
    for (int i = 0; i < 30 * 10 && ghost->ai.state != AI_STATE_COMBAT; i++) step();
    ASSERT_EQ(ghost->ai.state, AI_STATE_COMBAT);
    ghost->hp = 0.0f;
    ASSERT_GE(ai_queue_add(&ghost->ai, 1, 999999, 0, foe->handle, nullptr, 0, AI_NO_SPELL, 0.0f), 0);
    if (c.killed) script_host().character_kill("Ghost Rider");
    script_host().character_show("Ghost Rider", false);
    bool fought = false;
    if (c.killed) {
      EXPECT_EQ(ghost->type, OBJ_DEAD_BOSS) << "a beaten boss";
    }
    for (int i = 0; i < 30 * 30; i++) {
      step();
      fought |= ghost->ai.state == AI_STATE_COMBAT;
    }
    EXPECT_FALSE(fought) << "back in his fight, ai " << ghost->ai.state << "/" << ghost->ai.sub_state;
    EXPECT_FALSE(ghost->flags & OF_ACTIVE);
    if (ghost->type != OBJ_FREE) ghost->deinit();
    foe->deinit();
    script_runner_reset();
  }
  boss_set_level_name("");
}
