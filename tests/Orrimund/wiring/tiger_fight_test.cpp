// The tiger rider's fight as the running game plays it: the game's own
// start-up plugs his module in, and each frame runs the world, the AI and
// the fight. On his horse against two heroes he rounds to a flank, lands
// the paralysing run-up (spell 73) and throws, four times, then charges
// with the axe; below half his hit points he gets down once the level's
// cutscene has played, and his horse walks off to the farthest node.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_tiger.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_runner.h"
#include "quarn/os/console.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"
#include "tools/writers/pfg_writer.h"
#include "tools/writers/rider_tables.h"

namespace {

constexpr float FRAME = 1.0f / 30.0f;

class TigerFight : public WorldTest {
 protected:
  // The draws his choices take: the seeded fight runs over several.
  virtual int seed() const { return 1; }
  void SetUp() override {
    kit.seed(seed());
    game_wiring_install_single_player();
    boss_set_level_name("TempleInt");
    // A hall 60 by 60: the graph's nodes are where a released horse goes.
    PfgLevel hall;
    hall.min_x = hall.min_z = -30;
    hall.max_x = hall.max_z = 30;
    for (int c = 0; c < 3; c++) hall.radius[c] = Entity_size_radius[c];
    kit.use_graph(hall);
    horse_type = kit.add_type(table_demo_war_horse());
    // The saddle a hand ahead of the horse's middle, where the demo horse's
    // walk carries its "$sit".
    kit.add_tag(horse_type, "$sit", vector(0, 1.4f, 0.25f));
    tiger_type = kit.add_type(table_demo_tiger_rider());
    horse = kit.spawn(horse_type, {1, 0, 0});
    tiger = kit.spawn(tiger_type, {0, 0, 0}, OBJ_BOSS);
    for (int i = 0; i < 2; i++) {
      heroes[i] = kit.spawn(kit.type(i ? "Zazuru" : "Ruvizo"), {i ? 3.0f : -3.0f, 0, 14}, OBJ_PLAYER);
      // They stand and take it: the test follows him, not them.
      heroes[i]->set_ai_enabled(false);
      heroes[i]->hp = 100000.0f;
    }
  }
  void TearDown() override {
    console_set_output_hook(nullptr);
    boss_set_level_name("");
    party_free_all();
    GameFlags = 0;
  }
  void frame() {
    kit.frame(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
    subs.insert(tiger->ai.sub_state);
    // The heroes' answering blows would take him down to his on-foot half
    // on some draws before his stages in the saddle are seen: where a test
    // follows those stages, he is kept whole until it sends him below half.
    if (whole) tiger->hp = static_cast<float>(tiger->get_max_points(0));
  }
  bool whole = false;
  int paralysing_hits() const {
    int n = 0;
    for (const BossSpellUse& u : kit.spells) n += u.spell == 73 && u.caster == tiger->handle;
    return n;
  }
  float party_hp() const { return heroes[0]->hp + heroes[1]->hp; }
  // Starts his fight on foot with the heroes beside him, `each` hit points
  // apiece, and plays until he has struck them; he is kept below half all
  // the while, however they answer. False when he never struck.
  bool struck_beside_him(float each) {
    tiger_set_solo(tiger);
    EXPECT_EQ(tiger_stage(), 3);
    EXPECT_TRUE(boss_start_fight(tiger));
    for (int i = 0; i < 2; i++) {
      heroes[i]->pos = vector(i ? 1.5f : -1.5f, 0, 1.5f);
      heroes[i]->hp = each;
    }
    for (int f = 0; f < 30 * 60 && party_hp() >= 2 * each; f++) {
      tiger->hp = 40.0f;
      frame();
    }
    return party_hp() < 2 * each;
  }
  int horse_type = -1, tiger_type = -1;
  living_entity* horse = nullptr;
  living_entity* tiger = nullptr;
  living_entity* heroes[2] = {};
  std::set<int> subs;
};

class TigerFightSeeds : public TigerFight, public ::testing::WithParamInterface<int> {
 protected:
  int seed() const override { return GetParam(); }
};

TEST_P(TigerFightSeeds, FourRunUpsAndThrowsThenTheChargeThenOnFoot) {
  whole = true;
  ASSERT_EQ(tiger->get_mount(), horse);
  EXPECT_TRUE(boss_start_fight(tiger));
  const vector horse_start = horse->pos;
  float horse_travel = 0.0f;
  vector last = horse->pos;
  // The spears: four thrown, and his spear runs paralyse with 73 as they
  // reach a hero. A run is not owed to every throw: the end of a spear's
  // draw engages with the spear offense still chosen and throws at once.
  int throws_seen = 0, spears = tiger_weapons_left();
  for (int f = 0; f < 30 * 240 && tiger_weapons_left() > 0; f++) {
    frame();
    horse_travel += std::hypot(horse->pos.x - last.x, horse->pos.z - last.z);
    last = horse->pos;
    if (tiger_weapons_left() < spears) {
      throws_seen++;
      spears = tiger_weapons_left();
    }
  }
  EXPECT_EQ(throws_seen, 4);
  EXPECT_GE(paralysing_hits(), 1) << "no run-up in four spears";
  EXPECT_TRUE(subs.count(33)) << "the spear runs";
  EXPECT_TRUE(subs.count(14)) << "the draws";
  EXPECT_TRUE(subs.count(16)) << "the throws";
  EXPECT_GT(horse_travel, 10.0f) << "he rode round to the flanks";
  EXPECT_EQ(tiger->get_mount(), horse) << "still in the saddle";

  // The axe: stage 2 on his horse, and a charge that strikes in passing.
  const Move_info* charge = charinfo_find_move(tiger->character, charinfo_find_move_by_name(tiger->character, "tigr_charge"));
  ASSERT_NE(charge, nullptr);
  subs.clear();
  const int runs_with_spears = paralysing_hits();
  bool charged = false;
  const float hurt_before = heroes[0]->hp + heroes[1]->hp;
  for (int f = 0; f < 30 * 120 && !charged; f++) {
    frame();
    charged = subs.count(31) && tiger->current_move == charge;
  }
  EXPECT_EQ(tiger_stage(), 2);
  EXPECT_TRUE(charged) << "the charge run strikes with his charge";
  EXPECT_TRUE(subs.count(32)) << "round to the flank first";
  EXPECT_GT(paralysing_hits(), runs_with_spears) << "the charge paralyses as it sets off";
  for (int f = 0; f < 60; f++) frame();
  EXPECT_LT(heroes[0]->hp + heroes[1]->hp, hurt_before) << "the charge's blow lands";

  // Below half he waits in the saddle for the level's cutscene, then gets
  // down and his horse walks off.
  whole = false;
  tiger->hp = 0.45f * static_cast<float>(tiger->get_max_points(0));
  for (int f = 0; f < 30 * 5 && !tiger_dismount_pending(); f++) frame();
  EXPECT_TRUE(tiger_dismount_pending());
  EXPECT_EQ(tiger->get_mount(), horse);
  boss_transition_done(tiger, 1);
  for (int f = 0; f < 30 * 5 && tiger_stage() != 3; f++) frame();
  EXPECT_EQ(tiger_stage(), 3);
  EXPECT_EQ(tiger->get_mount(), nullptr);
  const float apart = std::hypot(horse->pos.x - tiger->pos.x, horse->pos.z - tiger->pos.z);
  for (int f = 0; f < 30 * 10 && std::hypot(horse->pos.x - tiger->pos.x, horse->pos.z - tiger->pos.z) <= apart + 3.0f;
       f++)
    frame();
  EXPECT_GT(std::hypot(horse->pos.x - tiger->pos.x, horse->pos.z - tiger->pos.z), apart + 3.0f)
      << "his horse walks away";
  (void)horse_start;
}

INSTANTIATE_TEST_SUITE_P(Seeds, TigerFightSeeds, ::testing::Range(1, 21));

// A horse let go in the middle of the fight leaves it even when it is
// pinned: its rider, just off its back, stands at its shoulder, and two
// fighters who hold their ground touch its flanks on either side of its
// way out, too close together for it to pass between them (the night
// forest's run met this, a hero and a Bone Servant at the Ghost Rider's
// horse). It stands a while, then goes on through them.
TEST_F(TigerFight, AHorseLetGoAndPinnedByFightersWalksOnThroughThem) {
  ASSERT_EQ(tiger->get_mount(), horse);
  horse->pos = vector(5, 0, 5);
  horse->ai.target = heroes[0]->handle;
  boss_dismount_and_release(tiger);
  ASSERT_EQ(tiger->get_mount(), nullptr);
  const vector start = horse->pos;
  // Its way leads to the hall's far corner at (-30, -30), to the south-west.
  const float reach = horse->get_radius() + heroes[0]->get_radius();
  const vector rider_at = start + vector(0.15f, 0, 0.65f);
  const vector south_east = start + vector(0.77f, 0, -1.25f) * (reach / std::hypot(0.77f, 1.25f));
  const vector west = start + vector(-1.44f, 0, 0.38f) * ((reach + 0.02f) / std::hypot(1.44f, 0.38f));
  ASSERT_LT(std::hypot(south_east.x - west.x, south_east.z - west.z), 2.0f * reach) << "no gap to pass";
  heroes[0]->set_ai_enabled(true);
  heroes[1]->set_ai_enabled(true);
  for (int f = 0; f < 30 * 10; f++) {
    tiger->pos = rider_at;
    heroes[0]->pos = south_east;
    heroes[1]->pos = west;
    frame();
  }
  EXPECT_GT(std::hypot(horse->pos.x - start.x, horse->pos.z - start.z), 3.0f)
      << "held at " << horse->pos.x << " " << horse->pos.z;
}

// Two heroes crowding his horse hold it where it stands, short of the flank
// point of his first spear run: after the ride's time he gives the point
// up, strikes a hero with the paralysing run-up and throws from there.
TEST_F(TigerFight, AHorseHemmedInShortOfTheFlankStillThrows) {
  ASSERT_EQ(tiger->get_mount(), horse);
  EXPECT_TRUE(boss_start_fight(tiger));
  const vector held = horse->pos;
  // From the start of his spear run, a draw of the spear on the way.
  float riding = -1.0f;
  for (int f = 0; f < 30 * 60 && paralysing_hits() == 0; f++) {
    frame();
    horse->pos = held;
    if (riding >= 0.0f) riding += FRAME;
    else if (tiger->ai.sub_state == 33) riding = 0.0f;
  }
  EXPECT_EQ(paralysing_hits(), 1) << "he still rides for his point after " << riding << " s";
  EXPECT_GE(riding, 8.0f) << "the ride has its time before he gives it up";
  for (int f = 0; f < 30 * 30 && tiger_weapons_left() == 4; f++) frame();
  EXPECT_EQ(tiger_weapons_left(), 3) << "the spear thrown";
}


// Brought to 0 hit points, the rider is out of the fight (the level's escape
// scene takes him from there): the heroes who fought him stop, and none of
// their blows lands on him again however long he stands there. A blow
// already swung when another brought him down lands as it would. (A boss's
// hit points stay at 0 below it: the game's own line of each blow tells.)
std::string Said;
int blows_on(const living_entity* e) {
  const std::string line = std::string(" hits ") + e->get_name() + " for ";
  int n = 0;
  for (size_t at = Said.find(line); at != std::string::npos; at = Said.find(line, at + 1)) n++;
  return n;
}
TEST_F(TigerFight, NoHeroStrikesHimOnceHisHitPointsAreGone) {
  Said.clear();
  console_set_output_hook([](const char* text) { Said += text; });
  tiger_set_solo(tiger);
  ASSERT_EQ(tiger_stage(), 3);
  tiger->hp = 40.0f;
  for (int i = 0; i < 2; i++) {
    heroes[i]->pos = vector(i ? 1.5f : -1.5f, 0, 1.5f);
    heroes[i]->set_ai_enabled(true);
    heroes[i]->state |= ES_COMBAT_READY;
    ai_queue_attack(&heroes[i]->ai, tiger->handle, 1000);
  }
  for (int f = 0; f < 30 * 120 && tiger->hp > 0.0f; f++) frame();
  ASSERT_LE(tiger->hp, 0.0f) << "the heroes did not bring him down";
  // The blows in the air as he fell.
  for (int g = 0; g < 30 * 2; g++) frame();
  const int landed = blows_on(tiger);
  EXPECT_GE(landed, 1);
  for (int g = 0; g < 30 * 20; g++) frame();
  EXPECT_EQ(blows_on(tiger), landed) << "struck on at 0 hit points";
  for (living_entity* h : heroes) EXPECT_NE(h->ai.state, AI_STATE_COMBAT) << h->get_name() << " fights on";
}

// Nor does he land a blow of his own from 0 hit points on: his escape scene
// plays while his fight goes on (a blow he was in would otherwise never end),
// and his swings in it took a hero who could not be healed there from 29 hit
// points to below 0. Felled beside a hero he was fighting, he swings on, but
// the hero keeps every hit point, and the game tells of no blow of his.
TEST_F(TigerFight, HeLandsNoBlowOnceHisHitPointsAreGone) {
  Said.clear();
  console_set_output_hook([](const char* text) { Said += text; });
  // Before his fall he does strike the heroes beside him.
  ASSERT_TRUE(struck_beside_him(100.0f)) << "he never struck the heroes beside him";
  // Brought down by a blow, he stands on in his fight through the scene.
  tiger->hp = 0.0f;
  for (int g = 0; g < 30; g++) frame();
  Said.clear();
  const float before = party_hp();
  for (int g = 0; g < 30 * 30; g++) frame();
  EXPECT_EQ(party_hp(), before) << "struck at 0 hit points";
  EXPECT_EQ(Said.find("Tiger Rider#1 hits "), std::string::npos) << Said.substr(0, 400);
}

// While a scene plays his attack on the heroes waits: a player watching
// it can neither heal nor step away, and his swings in his dismount scene
// took Ruvizo from two thirds of his bar to a tenth. Once it is over he
// strikes again.
TEST_F(TigerFight, HeStrikesNoHeroWhileASceneRuns) {
  ASSERT_TRUE(struck_beside_him(1000.0f)) << "he never struck the heroes beside him";
  game_flags_set(GF_CUTSCENE);
  // A blow already falling may land; none after it.
  for (int g = 0; g < 30; g++) {
    tiger->hp = 40.0f;
    frame();
  }
  const float before = party_hp();
  for (int g = 0; g < 30 * 30; g++) {
    tiger->hp = 40.0f;
    frame();
  }
  EXPECT_EQ(party_hp(), before) << "struck in the scene";
  game_flags_clear(GF_CUTSCENE);
  for (int f = 0; f < 30 * 60 && party_hp() >= before; f++) {
    tiger->hp = 40.0f;
    frame();
  }
  EXPECT_LT(party_hp(), before) << "he never struck again after the scene";
}

// The temple's hall as the level's own scripts hold him: its script table
// (spelled out here from the table's grammar) makes the horse and the tiger
// as a "+Boss" held by "turn hostile" 0 and "wait for go" on that horse; the
// game's level frame steps him; the leader at "$tigertrigger" lets his
// intro release him, and he turns on the party and fights from the saddle,
// where he sat from the start.
const char Temple_script[] =
    "#Navpoints\r\n"
    "$Num navpoints: 4\r\n"
    "$Name: \"$player01\"\r\n"
    "$Position: <0.0, 0.0, -18.0>\r\n"
    "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
    "$Name: \"$tigertrigger\"\r\n"
    "$Position: <0.0, 0.0, -6.0>\r\n"
    "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
    "$Name: \"$Tiger_Rider\"\r\n"
    "$Position: <0.0, 0.0, 6.0>\r\n"
    "$Orientation: [<-1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, -1.0>]\r\n"
    "$Name: \"$WarHorse1_1\"\r\n"
    "$Position: <1.0, 0.0, 6.0>\r\n"
    "$Orientation: [<-1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, -1.0>]\r\n"
    "#Objects\r\n"
    "$Name: \"WarHorse1#1\"\r\n"
    "$Start position: \"$WarHorse1_1\"\r\n"
    "$Character: \"WarHorse1\"\r\n"
    "$Name: \"Tiger Rider\"\r\n"
    "$Start position: \"$Tiger_Rider\"\r\n"
    "$Character: \"Tiger Rider\"\r\n"
    "+Boss\r\n"
    "+Action: \"turn hostile\" 0\r\n"
    "+Action: \"wait for go\"\r\n"
    "+Action: \"turn hostile\" 1\r\n"
    "#End\r\n";

TEST(TigerInTheTemple, HisIntroReleasesHimFromTheSaddleAndHeFights) {
  WorldKit kit;
  game_wiring_install_single_player();
  boss_set_level_name("TempleInt");
  kit.add_tag(kit.add_type(table_demo_war_horse()), "$sit", vector(0, 1.4f, 0));
  kit.add_type(table_demo_tiger_rider());
  living_entity* hero = hero_create("Ruvizo", 5, true, false, -1);
  ASSERT_NE(hero, nullptr);
  Selected_entity = hero;
  hero->pos = vector(0, 0, -18);
  hero->max_hp_base = hero->hp = 100000.0f;
  hero->set_ai_enabled(false);
  ASSERT_TRUE(level_position_set_level("TempleInt", "templeint_v2"));
  level_script_setup();
  demo_script_table_read_text("TempleInt_v2_demoscript.tbl", Temple_script, sizeof Temple_script - 1);
  level_start_scripts(false);
  const int c = script_character_find("Tiger Rider");
  ASSERT_GE(c, 0);
  living_entity* tiger = entity_from_handle(script_character_at(c)->entity);
  living_entity* horse = entity_from_handle(script_character_at(script_character_find("WarHorse1#1"))->entity);
  ASSERT_NE(tiger, nullptr);
  ASSERT_EQ(tiger->get_mount(), horse) << "he mounts the horse beside him as he is made";
  auto frame = [&] {
    kit.advance(FRAME);
    level_script_frame();
    ai_frame(FRAME);
    combat_entities_frame();
  };
  // In the saddle: at the horse's "$sit", 1.4 above its feet, where the
  // floor does not pull him down.
  auto seated = [&] {
    return std::fabs(tiger->pos.x - horse->pos.x) < 1e-3f && std::fabs(tiger->pos.z - horse->pos.z) < 1e-3f &&
           std::fabs(tiger->pos.y - (horse->pos.y + 1.4f)) < 1e-3f;
  };
  // Held: on his horse and out of the fight until his intro.
  bool held_seated = true;
  for (int f = 0; f < 30; f++) {
    frame();
    held_seated = held_seated && seated();
  }
  EXPECT_TRUE(held_seated) << "seated before his release: " << tiger->pos.x << " " << tiger->pos.y << " "
                           << tiger->pos.z << " on " << horse->pos.x << " " << horse->pos.y << " " << horse->pos.z;
  EXPECT_EQ(tiger->type, static_cast<uint32_t>(OBJ_NEUTRAL));
  EXPECT_EQ(script_character_at(c)->current, 1) << "at his \"wait for go\"";
  EXPECT_NE(tiger->ai.state, AI_STATE_COMBAT);

  hero->pos = vector(0, 0, -6.5f);
  bool fought = false;
  for (int f = 0; f < 30 * 5 && !fought; f++) {
    frame();
    fought = tiger->ai.state == AI_STATE_COMBAT;
  }
  EXPECT_EQ(tiger->type, static_cast<uint32_t>(OBJ_BOSS)) << "turned on the party";
  EXPECT_TRUE(fought) << "his module took him into the fight";
  EXPECT_EQ(tiger->get_mount(), horse) << "from the saddle";
  for (int f = 0; f < 30; f++) frame();
  EXPECT_TRUE(seated()) << "still in the saddle as he rides: " << tiger->pos.y;
  level_script_exit();
  level_position_set_level("", "");
  boss_set_level_name("");
  script_runner_reset();
  party_free_all();
  Selected_entity = nullptr;
  GameFlags = 0;
}

}  // namespace
