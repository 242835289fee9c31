// The rider bosses as the demo world holds them: their tables with every
// move their fights look up, each move's animation a file of the world, the
// war horse's figure with its saddle tag, and the temple and the hills with
// the rider held on his horse beyond the trigger of his intro; the other
// bosses the demo's levels hold, each with what his fight reads; and the
// first level's grubs, which a hero can take unawares.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Objects/items.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/ai_think.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_table.h"
#include "Engine/ai/path_geometry.h"
#include "Engine/ai/path_graph.h"
#include "Engine/ai/path_planner.h"
#include "Engine/ai/path_search.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/skills.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/characterinfo/table_words.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/player/party.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/Scripts/script_host.h"
#include "levelscripts/Scripts/story_scripts.h"
#include "levelscripts/conversation.h"
#include "levelscripts/cutscene_table.h"
#include "levelscripts/dialogue.h"
#include "levelscripts/level_flags.h"
#include "Orrimund/gamestate.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_ops.h"
#include "Engine/s3d/level_objects.h"
#include "Engine/Objects/combat.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/objects.h"
#include "tools/writers/rider_tables.h"
#include "tools/writers/script_table_writers.h"
#include "quarn/ca/skeleton.h"
#include "quarn/gr/gr3d.h"
#include "quarn/ca/vim.h"
#include "quarn/vfile/readstream.h"
#include "tests/support/game_wiring.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DemoRiders : public WorldTest {
 protected:
  static void SetUpTestSuite() {
    if (!test_bin_dir() || !fs::exists(fs::path(test_bin_dir()) / "make_demo")) return;
    Root = new fs::path(fs::path(fresh_temp_dir("demo_riders")) / "demo");
    Written = write_demo_world(*Root);
  }
  void SetUp() override {
    WorldTest::SetUp();
    if (!Root) GTEST_SKIP() << "make_demo is not built in this configuration";
    ASSERT_TRUE(Written) << "make_demo failed";
  }
  // The length of a move's animation file in the demo, in seconds; 0 when
  // it does not read.
  static float animation_seconds(const Move_info* m) {
    const std::string bytes = read_all(*Root / "data" / "ca" / m->animation);
    ReadStream in;
    in.open_memory(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    skeleton anim(m->animation, m->action, 0, 0, 0);
    if (!anim.read_mvf(in, m->animation, -1)) return 0.0f;
    return static_cast<float>(anim.last_tick - anim.first_tick) / 4800.0f;
  }
  // The type as the game loads it from the demo's table; every move's
  // animation checked to be a file of the demo world.
  const Character_info* load(const char* file, bool every_animation = true) {
    const std::string text = read_all(*Root / "data" / "tables" / "characterinfo" / file);
    EXPECT_FALSE(text.empty()) << file;
    const Character_info* ci = charinfo_load_table_text(file, text.c_str(), static_cast<int>(text.size()));
    EXPECT_NE(ci, nullptr) << file;
    for (int list = 0; ci && every_animation && list < NUM_MOVE_LISTS; list++)
      for (const Move_info* m = ci->moves[list]; m; m = m->next)
        EXPECT_TRUE(fs::exists(*Root / "data" / "ca" / m->animation)) << file << ": " << m->animation;
    return ci;
  }
  // The lines of a script table's object from its "$Name:" on.
  static std::string object_of(const std::string& script, const std::string& name) {
    const size_t at = script.find("$Name: \"" + name + "\"");
    if (at == std::string::npos) return "";
    const size_t end = script.find("$Name:", at + 1);
    return script.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  // A move of the type by the action name the modules look it up by (its
  // animation slot comes only with the model).
  static bool has_move(const Character_info* ci, const char* name) {
    for (int list = 0; list < NUM_MOVE_LISTS; list++)
      for (const Move_info* m = ci->moves[list]; m; m = m->next)
        if (m->action && strcasecmp(m->action, name) == 0) return true;
    return false;
  }
  // A blow of the type for a boss table's variation, with the tag its hit
  // waits for.
  static void expect_blow(const Character_info* ci, int variation) {
    const Move_info* m = charinfo_get_move(ci, MOVE_ATTACK, variation, true);
    ASSERT_NE(m, nullptr) << variation;
    bool impact = false;
    for (const MoveTrigger& tr : m->triggers) impact |= tr.type == TRIGGER_IMPACT_START;
    EXPECT_TRUE(impact) << variation;
  }
  // The boss's scenes as the game's cutscene table finds them in his level,
  // each with its one stream in its folder.
  void expect_scenes(const char* level, std::initializer_list<const char*> scenes) const {
    const std::string table = read_all(*Root / "data" / "tables" / "cutscenes.tbl");
    cutscene_table_read_text("cutscenes.tbl", table.c_str(), static_cast<int>(table.size()));
    for (const char* scene : scenes) {
      const CutsceneRecord* r = cutscene_find(scene, level);
      ASSERT_NE(r, nullptr) << scene;
      ASSERT_EQ(r->stream_count, 1) << scene;
      EXPECT_TRUE(fs::exists(*Root / "data" / "cutscenes" / scene / r->streams[0])) << scene;
    }
  }
  static fs::path* Root;
  static bool Written;
};
fs::path* DemoRiders::Root = nullptr;
bool DemoRiders::Written = false;

TEST_F(DemoRiders, TheirTablesHoldEveryMoveTheirFightsLookUp) {
  const Character_info* tiger = load("tiger rider.tbl");
  ASSERT_NE(tiger, nullptr);
  for (const char* name : {"ride_horse_stand", "ride_horse_ready", "ride_horse_walk", "tigr_stage1_walk",
                           "ride_horse_run", "tigr_stage1_run", "ride_horse_ready_axe", "tigr_stage2_walk",
                           "tigr_stage2_run", "ready", "walk", "run", "ready_hurt"})
    EXPECT_TRUE(has_move(tiger, name)) << name;
  for (int draw : {178, 179, 180, 181, 183}) EXPECT_NE(charinfo_get_move(tiger, MOVE_TRANSITION, draw, true), nullptr) << draw;
  for (int blow : {184, 185, 1, 2, 3}) EXPECT_NE(charinfo_get_move(tiger, MOVE_ATTACK, blow, true), nullptr) << blow;

  const Character_info* phoenix = load("phoenix rider.tbl");
  ASSERT_NE(phoenix, nullptr);
  for (const char* name : {"stage1_stand", "stage1_walk", "stage1_run", "ready", "walk", "tripped_liedown",
                           "stage1_flinch_area", "stage2_flinch_status"})
    EXPECT_TRUE(has_move(phoenix, name)) << name;
  EXPECT_NE(charinfo_get_move(phoenix, MOVE_MISC, 1, false), nullptr) << "her rebirth";
  EXPECT_NE(phoenix->moves[MOVE_RANGED_ATTACK], nullptr) << "her shot";

  const Character_info* serpent = load("dadevoz ivido.tbl");
  ASSERT_NE(serpent, nullptr);
  for (const char* name : {"ride_horse_ready", "ride_horse_walk", "ride_horse_run", "ready", "ready_hurt",
                           "tripped_liedown", "serp1 push", "serp1 sickle", "serp1 nightmare"})
    EXPECT_TRUE(has_move(serpent, name)) << name;
  for (int v = 1; v <= 7; v++) EXPECT_NE(charinfo_get_move(serpent, MOVE_ATTACK, v, true), nullptr) << v;

  ASSERT_NE(load("warhorse1.tbl"), nullptr);
  EXPECT_NE(read_all(*Root / "data" / "models" / "characters" / "warhorse1.vim").find("$sit"), std::string::npos)
      << "the rider's seat on the horse's figure";
}

TEST_F(DemoRiders, TheTempleAndTheHillsHoldTheRiderOnHisHorseBeyondHisTrigger) {
  struct Case {
    const char* script;
    const char* rider;
    const char* horse;
    const char* trigger;
  } cases[] = {{"TempleInt_v2_demoscript.tbl", "Tiger Rider", "WarHorse1#1", "$tigertrigger"},
               {"rand-hills01_v2_demoscript.tbl", "Phoenix Rider", "WarHorse1", "$bosstrigger"},
               // (the forest's name is 16 characters: its variants read its own script)
               {"rand-forestnite1_demoscript.tbl", "Ghost Rider", "WarHorse1", "$bosstrigger"}};
  for (const Case& c : cases) {
    const std::string script = read_all(*Root / "data" / "scripts" / c.script);
    ASSERT_FALSE(script.empty()) << c.script;
    const std::string rider = object_of(script, c.rider);
    EXPECT_NE(rider.find("$Character: \"" + std::string(c.rider) + "\""), std::string::npos) << c.script;
    EXPECT_NE(rider.find("+Boss"), std::string::npos) << c.rider << " is the level's boss";
    EXPECT_NE(rider.find("\"wait for go\""), std::string::npos) << c.rider << " waits for his intro";
    EXPECT_NE(object_of(script, c.horse).find("$Character: \"WarHorse1\""), std::string::npos) << c.script;
    EXPECT_NE(script.find("$Name: \"" + std::string(c.trigger) + "\""), std::string::npos) << c.script;
  }
  // The temple's trigger lies 12 ahead of the leader's start.
  const std::string temple = read_all(*Root / "data" / "scripts" / "TempleInt_v2_demoscript.tbl");
  EXPECT_NE(temple.find("$Name: \"$player01\"\r\n$Position: <0.000, 0.000, -18.000>"), std::string::npos);
  EXPECT_NE(temple.find("$Name: \"$tigertrigger\"\r\n$Position: <0.000, 0.000, -6.000>"), std::string::npos);
  // The second act's ending goes on in Eleh.
  EXPECT_TRUE(fs::exists(*Root / "data" / "models" / "levels" / "eleh.s3d"));
}

// The lab's boss: the Giant Salamanka held at the first of its three
// places beyond "$salstart", with a gait and a blow for each stage and the
// tags its table's points and its spit leave from.
TEST_F(DemoRiders, TheLabHoldsTheGiantSalamankaAtItsFirstPlace) {
  const std::string script = read_all(*Root / "data" / "scripts" / "KhosaniLab_demoscript.tbl");
  const std::string beast = object_of(script, "Giant Salamanka");
  EXPECT_NE(beast.find("$Start position: \"$boss1\""), std::string::npos) << beast;
  EXPECT_NE(beast.find("+Boss"), std::string::npos) << beast;
  EXPECT_NE(beast.find("\"wait for go\""), std::string::npos) << "held until its intro: " << beast;
  // Gate B, which its death opens, stands in the lab.
  EXPECT_NE(read_all(*Root / "data" / "models" / "levels" / "KhosaniLab.s3d").find("BOSS-GateB-Door01"), std::string::npos);
  for (const char* place : {"$boss1", "$boss2", "$boss3", "$salstart"})
    EXPECT_NE(script.find("$Name: \"" + std::string(place) + "\""), std::string::npos) << place;
  // (Its older flinch and cast name no animation of its figure.)
  const Character_info* sal = load("giant salamanka.tbl", false);
  ASSERT_NE(sal, nullptr);
  for (const char* anim : {"giant salamanka_walk.mvf", "giant salamanka_attack01.mvf"})
    EXPECT_TRUE(fs::exists(*Root / "data" / "ca" / anim)) << anim;
  for (const char* gait : {"walk", "walk2", "walk3"}) EXPECT_TRUE(has_move(sal, gait)) << gait;
  for (int v : {167, 172, 175}) EXPECT_NE(charinfo_get_move(sal, MOVE_ATTACK, v, true), nullptr) << v;
  const std::string figure = read_all(*Root / "data" / "models" / "characters" / "giant salamanka.vim");
  for (const char* tag : {"$offense01", "$offense02", "$missile"}) EXPECT_NE(figure.find(tag), std::string::npos) << tag;
}

// Deviziv in the abbey's second yard: held 25 ahead of the leader's start
// until his intro lets him go, with every move his fight plays (the grab's
// tag 7, the release's 8, the beam's 11 and 7, the teleport's out and in,
// his gaits while holding and after), the tags of his figure and the glow
// laid over his skin.
TEST_F(DemoRiders, TheAbbeyYardHoldsDevizivWithEveryMoveOfHisFight) {
  for (const char* file : {"OdrinExt02_demoscript.tbl", "OdrinExt02_v2_demoscript.tbl"}) {
    const std::string script = read_all(*Root / "data" / "scripts" / file);
    const std::string d = object_of(script, "Deviziv");
    EXPECT_NE(d.find("+Boss"), std::string::npos) << file;
    EXPECT_NE(d.find("\"wait for go\""), std::string::npos) << file;
    EXPECT_NE(script.find("$Name: \"$player01\"\r\n$Position: <0.000, 0.000, -20.000>"), std::string::npos);
    EXPECT_NE(script.find("$Name: \"$deviziv\"\r\n$Position: <0.000, 0.000, 5.000>"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(*Root / "data" / "models" / "levels" / "OdrinExt02.s3d"));
  const Character_info* d = load("deviziv.tbl");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, 81);
  // The party meets him at his table's hit points (a type's scale with the
  // level it is met at against its own, and his hall holds him at his).
  EXPECT_EQ(d->level, 1);
  EXPECT_EQ(d->max_hit_points, 900);
  struct Move {
    int list, id, tag;  // tag: one the fight waits for, 0 none
  } moves[] = {{MOVE_ATTACK, 131, 7}, {MOVE_ATTACK, 132, 7}, {MOVE_ATTACK, 133, 7}, {MOVE_ATTACK, 134, 7},
               {MOVE_ATTACK, 135, 8}, {MOVE_ATTACK, 136, 7}, {MOVE_ATTACK, 137, 11}, {MOVE_ATTACK, 137, 7},
               {MOVE_MOVEMENT, 138, 0}, {MOVE_MOVEMENT, 139, 0}, {MOVE_STATE, 141, 0}, {MOVE_STATE, 147, 0}};
  for (const Move& m : moves) {
    const Move_info* mi = charinfo_get_move(d, m.list, m.id, true);
    ASSERT_NE(mi, nullptr) << m.id;
    if (!m.tag) continue;
    bool found = false;
    for (const MoveTrigger& t : mi->triggers) found |= t.type == m.tag;
    EXPECT_TRUE(found) << m.id << " tag " << m.tag;
  }
  const std::string figure = read_all(*Root / "data" / "models" / "characters" / "deviziv.vim");
  for (const char* tag : {"$tag-30-bite", "$tag-22-pickup", "$tag-28-backswing-l", "$tag-24-swing-r", "$tag-grab-point"})
    EXPECT_NE(figure.find(tag), std::string::npos) << tag;
  EXPECT_TRUE(fs::exists(*Root / "data" / "maps" / "characters" / "GlowDevizivSkin02.vbm"));
}

// Every creature of the demo that strikes has a skill with what it strikes
// with: its claws or bare hands ("hand to hand"), its bow, and the weapons a
// rider takes up in his fight. Without one, a hero with any dodge at all
// slips every blow it aims.
TEST_F(DemoRiders, EveryStrikingCreatureHasASkillWithItsWeapons) {
  const struct {
    const char* file;
    std::vector<const char*> skills;
  } cases[] = {
      {"tentacle beast.tbl", {"hand to hand"}},
      {"deviziv.tbl", {"hand to hand"}},
      {"pyrul.tbl", {"hand to hand"}},
      {"giant salamanka.tbl", {"hand to hand"}},
      {"grub.tbl", {"hand to hand"}},
      {"rat.tbl", {"hand to hand"}},
      {"golem.tbl", {"hand to hand"}},
      {"generic fighter.tbl", {"hand to hand"}},
      {"velmoran archer.tbl", {"hand to hand", "bow weapons"}},
      {"titus.tbl", {"hand to hand"}},
      {"tiger rider.tbl", {"hand to hand", "axe weapons"}},
      {"dadevoz ivido.tbl",
       {"hand to hand", "axe weapons", "serpent whip trip", "serpent whip push", "serpent whip multi"}},
      {"phoenix rider.tbl", {"hand to hand", "bow weapons"}},
  };
  for (const auto& c : cases) {
    const Character_info* ci = load(c.file, false);
    ASSERT_NE(ci, nullptr) << c.file;
    for (const char* skill : c.skills) {
      const int s = skill_lookup(skill);
      ASSERT_GE(s, 0) << skill;
      EXPECT_GT(ci->skills[s], 0) << c.file << ": " << skill;
    }
  }
}

// Pyrul in the lab's second hall: "$salstart" 8 ahead of the leader's
// start (the story shuts gate A behind the party there and plays his
// intro), both gates in the level, Pyrul its boss 10 beyond, held until
// his intro's end; his table with
// the sweeps of his two arms in every stage and the spells each stage
// carries; his figure with the tags the sweeps and his fire leave from,
// and his type with a blow for each of the table's variations; his two
// scenes in the cutscene table under his level.
TEST_F(DemoRiders, TheSecondLabHoldsPyrulWithEveryMoveOfHisFight) {
  const std::string script = read_all(*Root / "data" / "scripts" / "KhosaniLab2_demoscript.tbl");
  const std::string p = object_of(script, "Pyrul");
  EXPECT_NE(p.find("$Character: \"Pyrul\""), std::string::npos) << script;
  EXPECT_NE(p.find("+Boss"), std::string::npos) << p;
  EXPECT_NE(p.find("\"wait for go\""), std::string::npos) << "held out of the fight until his intro's end";
  EXPECT_NE(script.find("$Name: \"$player01\"\r\n$Position: <0.000, 0.000, -18.000>"), std::string::npos);
  EXPECT_NE(script.find("$Name: \"$salstart\"\r\n$Position: <0.000, 0.000, -10.000>"), std::string::npos);
  EXPECT_NE(script.find("$Name: \"$pyrul\"\r\n$Position: <0.000, 0.000, 0.000>"), std::string::npos);
  // Beyond gate B the way out: the hall allows no saving once he fights.
  EXPECT_NE(read_all(*Root / "data" / "scripts" / "demo_KhosaniLab2.tbl").find("\"worldmap1\""), std::string::npos);
  const std::string level = read_all(*Root / "data" / "models" / "levels" / "KhosaniLab2.s3d");
  for (const char* gate : {"BOSS-GateA-Door01", "BOSS-GateB-Door01"})
    EXPECT_NE(level.find(gate), std::string::npos) << gate;

  const std::string t = read_all(*Root / "data" / "tables" / "boss" / "pyrul_boss.tbl");
  ASSERT_FALSE(t.empty());
  BossOffensePoint points[3 * BOSS_POINTS_PER_STAGE] = {};
  boss_read_table_text("pyrul_boss.tbl", t.c_str(), static_cast<int>(t.size()), 3, points);
  struct Point {
    int stage, n, spell, tag;  // tag: the index of the offense tag a sweep aims from, -1 none
  } want[] = {{1, 1, -1, 0}, {1, 2, -1, 1}, {1, 3, 29, -1}, {2, 1, -1, 0}, {2, 2, -1, 1}, {2, 3, 77, -1},
              {2, 4, 58, -1}, {3, 1, -1, 0}, {3, 2, -1, 1}, {3, 3, 78, -1}, {3, 4, 79, -1}};
  const Character_info* pyrul = load("pyrul.tbl");
  ASSERT_NE(pyrul, nullptr);
  EXPECT_EQ(pyrul->kind, 196);
  for (const Point& w : want) {
    const BossOffensePoint& bp = points[(w.stage - 1) * BOSS_POINTS_PER_STAGE + w.n - 1];
    ASSERT_TRUE(bp.in_use) << w.stage << "/" << w.n;
    EXPECT_EQ(bp.spell, w.spell) << w.stage << "/" << w.n;
    if (w.tag >= 0) {
      EXPECT_EQ(bp.number, w.tag) << w.stage << "/" << w.n;
      // Two heroes side by side before him: 1.5 apart, 2.5 ahead of the
      // arm's tag (which faces ahead) are both inside its cone.
      EXPECT_GE(std::cos(std::atan2(0.75f + 0.8f, 2.5f)), bp.facing) << w.stage << "/" << w.n;
      EXPECT_GE(bp.max_range, std::hypot(0.75f + 0.8f, 2.5f)) << w.stage << "/" << w.n;
    }
    // Every point plays a blow of his.
    expect_blow(pyrul, bp.variation);
  }
  for (const char* gait : {"stand", "walk", "run"}) EXPECT_TRUE(has_move(pyrul, gait)) << gait;
  const std::string figure = read_all(*Root / "data" / "models" / "characters" / "pyrul.vim");
  for (const char* tag : {"$offense01", "$offense02", "$missile01"})
    EXPECT_NE(figure.find(tag), std::string::npos) << tag;

  expect_scenes("KhosaniLab2", {"Pyrul-Intro", "Pyrul-Death"});
  EXPECT_EQ(cutscene_find("Pyrul-Intro", "KhosaniLab"), nullptr) << "his scenes play only in his hall";
}

// Titus in the bottom hall of Ikaemos: held 12 ahead of the leader's start
// until his intro's end lets him go; a blow of his figure for each of his
// table's variations and the special move he plays as the rock eruption
// bursts; the fists his points aim from; his two scenes under his level.
TEST_F(DemoRiders, TheBottomHallOfIkaemosHoldsTitusWithEveryMoveOfHisFight) {
  // (read under the first 16 characters of the level's name)
  const std::string script = read_all(*Root / "data" / "scripts" / "IkaemosBottomInt_demoscript.tbl");
  const std::string t = object_of(script, "Titus");
  EXPECT_NE(t.find("+Boss"), std::string::npos) << script;
  EXPECT_NE(t.find("\"wait for go\""), std::string::npos) << "held out of the fight until his intro's end";
  EXPECT_NE(script.find("$Name: \"$player01\"\r\n$Position: <0.000, 0.000, -12.000>"), std::string::npos);
  EXPECT_NE(script.find("$Name: \"$titus\"\r\n$Position: <0.000, 0.000, 0.000>"), std::string::npos);
  EXPECT_TRUE(fs::exists(*Root / "data" / "models" / "levels" / "IkaemosBottomInt2.s3d"));

  const std::string table = read_all(*Root / "data" / "tables" / "boss" / "titus_boss.tbl");
  ASSERT_FALSE(table.empty());
  BossOffensePoint points[3 * BOSS_POINTS_PER_STAGE] = {};
  boss_read_table_text("titus_boss.tbl", table.c_str(), static_cast<int>(table.size()), 3, points);
  const Character_info* titus = load("titus.tbl");
  ASSERT_NE(titus, nullptr);
  EXPECT_EQ(titus->kind, 193);
  for (const BossOffensePoint& p : points)
    if (p.in_use) expect_blow(titus, p.variation);
  EXPECT_NE(charinfo_get_move(titus, MOVE_MISC, 1, false), nullptr) << "his special move";
  for (const char* gait : {"stand", "walk", "run"}) EXPECT_TRUE(has_move(titus, gait)) << gait;
  const std::string figure = read_all(*Root / "data" / "models" / "characters" / "titus.vim");
  for (const char* tag : {"$offense01", "$offense02"}) EXPECT_NE(figure.find(tag), std::string::npos) << tag;

  expect_scenes("IkaemosBottomInt2", {"Titus-Intro", "Titus-Death"});
}

// The Ghost Rider in the night forest: his saddle and foot gaits, his
// lying down, a blow for each variation of his table and a cast for each
// spell it carries (80 at a hero, 81-83 raising his companions); the hands
// his sweeps aim from; his three companions' types, each with a blow and a
// death; his three scenes under the forest's level.
TEST_F(DemoRiders, TheNightForestHoldsTheGhostRiderWithEveryMoveOfHisFight) {
  const Character_info* ghost = load("ghost rider.tbl");
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(ghost->kind, 90);
  for (const char* name :
       {"stage1_stand", "stage1_walk", "stage1_run", "stand", "walk", "run", "tripped_liedown"})
    EXPECT_TRUE(has_move(ghost, name)) << name;

  const std::string table = read_all(*Root / "data" / "tables" / "boss" / "ghost_rider_boss.tbl");
  ASSERT_FALSE(table.empty());
  BossOffensePoint points[3 * BOSS_POINTS_PER_STAGE] = {};
  boss_read_table_text("ghost_rider_boss.tbl", table.c_str(), static_cast<int>(table.size()), 3, points);
  const std::string spells_text = read_all(*Root / "data" / "tables" / "spells.tbl");
  spells_load_text("spells.tbl", spells_text.c_str(), static_cast<int>(spells_text.size()));
  std::set<int> cast;
  for (int stage = 0; stage < 3; stage++)
    for (int n = 0; n < 3; n++) {
      const BossOffensePoint& p = points[stage * BOSS_POINTS_PER_STAGE + n];
      ASSERT_TRUE(p.in_use) << "stage " << stage + 1 << " point " << n + 1;
      if (p.spell < 0) {
        expect_blow(ghost, p.variation);
        continue;
      }
      cast.insert(p.spell);
      EXPECT_NE(charinfo_get_move(ghost, MOVE_CAST, Spells[p.spell].variation, true), nullptr) << p.spell;
    }
  spells_free();
  // Each stage's first point raises its own pair; the chill is stage 1's.
  EXPECT_EQ(points[0].spell, 81);
  EXPECT_EQ(points[BOSS_POINTS_PER_STAGE].spell, 82);
  EXPECT_EQ(points[2 * BOSS_POINTS_PER_STAGE].spell, 83);
  EXPECT_EQ(cast, (std::set<int>{80, 81, 82, 83}));
  const std::string figure = read_all(*Root / "data" / "models" / "characters" / "ghost rider.vim");
  for (const char* tag : {"$offense01", "$offense02"}) EXPECT_NE(figure.find(tag), std::string::npos) << tag;

  struct Companion {
    const char* file;
    int kind;
  } companions[] = {{"bone servant.tbl", 67}, {"bone mage.tbl", 69}, {"bone knight1.tbl", 156}};
  for (const Companion& c : companions) {
    const Character_info* ci = load(c.file);
    ASSERT_NE(ci, nullptr) << c.file;
    EXPECT_EQ(ci->kind, c.kind) << c.file;
    expect_blow(ci, 1);
    EXPECT_NE(ci->moves[MOVE_DEATH], nullptr) << c.file;
  }
  expect_scenes("rand-forestnite1", {"Ghost-Intro", "Ghost-Dismount", "Ghost-Escape"});
}

// His vanishing runs past frame 95, where his fade (from frame 73, gone by
// 95) has ended: a shorter move would have him arrive before he had faded.
TEST_F(DemoRiders, DevizivVanishesLongEnoughForHisFade) {
  const Character_info* d = load("deviziv.tbl");
  ASSERT_NE(d, nullptr);
  const Move_info* out = charinfo_get_move(d, MOVE_MOVEMENT, 138, true);
  ASSERT_NE(out, nullptr);
  const std::string bytes = read_all(*Root / "data" / "ca" / out->animation);
  ASSERT_FALSE(bytes.empty()) << out->animation;
  ReadStream rs;
  rs.open_memory(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  skeleton sk(out->animation, "teleport out", 0, 0, 0);
  ASSERT_TRUE(sk.read_mvf(rs, out->animation, 0));
  constexpr int TICKS_PER_FRAME = 160;
  EXPECT_GT((sk.last_tick - sk.first_tick) / TICKS_PER_FRAME, 95) << out->animation;
}

// A hero seized by a beast hangs in his held pose (state list, 140) and
// gets up from his landing move (movement list, 1): every demo hero has
// both, their animations among the demo's files.
TEST_F(DemoRiders, EveryHeroHasTheHeldPoseAndTheLanding) {
  for (const char* hero : {"ruvizo.tbl", "zazuru.tbl", "rivud.tbl", "rivadara.tbl"}) {
    const Character_info* h = load(hero);
    ASSERT_NE(h, nullptr) << hero;
    EXPECT_NE(charinfo_get_move(h, MOVE_STATE, 140, false), nullptr) << hero;
    EXPECT_NE(charinfo_get_move(h, MOVE_MOVEMENT, 1, false), nullptr) << hero;
  }
}

// A type of a higher level than the party it meets keeps only a share of
// its table's hit points. The Ghost Rider is met on the map's roads by the
// party Eleh's stage raises to level 14; the tiger by the party the
// temple's later visit raises to level 12, and the shrine's riders by the
// party its stage raises to 19: each is of that level.
TEST_F(DemoRiders, TheRidersAreOfTheLevelTheyAreMetAtWithTheirWholeHitPoints) {
  struct Case {
    const char* file;
    int level, hit_points;
  } cases[] = {{"tiger rider.tbl", 12, 500}, {"phoenix rider.tbl", 19, 500}, {"dadevoz ivido.tbl", 19, 600},
               {"ghost rider.tbl", 14, 400}};
  for (const Case& c : cases) {
    const Character_info* ci = load(c.file, false);
    ASSERT_NE(ci, nullptr) << c.file;
    EXPECT_EQ(ci->level, c.level) << c.file;
    EXPECT_EQ(ci->hit_points, c.hit_points) << c.file;
  }
}

// The hit points the game gives a boss when the party arrives in his
// level: his level's script table makes him, the arrival raises the
// level's creatures not above the selected hero to the hero's level within
// a fifth, and hit points follow a creature's level as a share of his
// table's. The story raises the party to 19 for the forest shrine (its
// stage, 13), to 20 for the jade temple (14), to 14 for the night forest's
// road (Eleh's, 9) and to 12 for the hills and the temple's hall (the
// stages of the ring of fire and the tiger); a level picked at the start
// meets them with a first-level party. Each keeps his table's hit points
// within a fifth: the shrine's riders and Calvek, of the first level, had
// twenty times theirs, and the Ghost Rider thirteen times his. The Ghost
// Rider, first met by the party of level 7 that the catacombs' ring sends
// to his road, is made at that level, with half his table's: a party of
// the first level finds him so, and one of 14 raises him to his table's.
// The Phoenix Rider on the hills is met by the party of 14 that Eleh's
// stage makes, and is made at that level: 14 of her table's 19 levels, 368
// of its 500 hit points, for that party and any below it; the shrine's
// level-19 party still finds her whole there.
TEST_F(DemoRiders, ThePartyArrivingFindsEachBossWithHisTablesHitPoints) {
  game_wiring_install_single_player();
  struct Case {
    const char* level;
    const char* rider;
    const char* table;
    int party_level, hit_points;
  } cases[] = {{"Shenwu", "Dadevoz Ivido#1", "dadevoz ivido.tbl", 19, 600},
               {"Shenwu", "Phoenix Rider#1", "phoenix rider.tbl", 19, 500},
               {"Shenwu", "Dadevoz Ivido#1", "dadevoz ivido.tbl", 1, 600},
               {"Shenwu", "Phoenix Rider#1", "phoenix rider.tbl", 1, 500},
               {"rand-hills01", "Phoenix Rider", "phoenix rider.tbl", 14, 500 * 14 / 19},
               {"rand-hills01", "Phoenix Rider", "phoenix rider.tbl", 12, 500 * 14 / 19},
               {"rand-hills01", "Phoenix Rider", "phoenix rider.tbl", 1, 500 * 14 / 19},
               {"rand-forestnite1", "Ghost Rider", "ghost rider.tbl", 14, 400},
               {"rand-forestnite1", "Ghost Rider", "ghost rider.tbl", 7, 200},
               {"rand-forestnite1", "Ghost Rider", "ghost rider.tbl", 1, 200},
               {"TempleInt", "Tiger Rider", "tiger rider.tbl", 12, 500},
               {"jadetemple", "Calvek", "calvek.tbl", 20, 600},
               {"jadetemple", "Calvek Oni", "calvek oni.tbl", 20, 700},
               {"jadetemple", "Calvek", "calvek.tbl", 1, 600},
               {"KhosaniLab", "Giant Salamanka", "giant salamanka.tbl", 10, 600},
               {"KhosaniLab", "Giant Salamanka", "giant salamanka.tbl", 1, 600}};
  for (const char* table : {"dadevoz ivido.tbl", "phoenix rider.tbl", "tiger rider.tbl", "warhorse1.tbl", "calvek.tbl",
                            "calvek oni.tbl", "ghost rider.tbl", "giant salamanka.tbl"})
    ASSERT_NE(load(table, false), nullptr) << table;
  for (const char* table :
       {"serp_boss.tbl", "phoenix_boss.tbl", "calvek_oni_boss.tbl", "ghost_rider_boss.tbl", "gsal_boss.tbl"})
    kit.serve_boss_table(table, read_all(*Root / "data" / "tables" / "boss" / table));
  // Each level's arrival caps its creatures' levels by the world's table.
  const std::string files = read_all(*Root / "data" / "tables" / "script_filenames.tbl");
  script_filenames_load_text("script_filenames.tbl", files.c_str(), static_cast<int>(files.size()));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.level) + ", " + c.rider + ", a party of level " + std::to_string(c.party_level));
    for (int seed : {1, 2, 3}) {
      kit.seed(seed);
      ASSERT_TRUE(level_position_set_level(c.level, c.level));
      living_entity* hero = hero_create("Rivud", c.party_level, true, false, -1);
      ASSERT_NE(hero, nullptr);
      ASSERT_EQ(hero->level, c.party_level);
      const std::string script = read_all(*Root / "data" / "scripts" / (std::string(c.level) + "_demoscript.tbl"));
      ASSERT_FALSE(script.empty());
      // The party arrives in the boss's level, not in whichever level was
      // current before: another level's entry caps and raises creatures
      // by its own rule.
      level_script_setup();
      demo_script_table_read_text("level.tbl", script.c_str(), static_cast<int>(script.size()));
      level_start_scripts(true);
      living_entity* rider = nullptr;  // the boss
      for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e))
        if (strcasecmp(e->name, c.rider) == 0) rider = e;
      ASSERT_NE(rider, nullptr);
      EXPECT_GE(rider->hp, 0.75f * c.hit_points) << "level " << rider->level;
      EXPECT_LE(rider->hp, 1.25f * c.hit_points) << "level " << rider->level;
      // The shrine holds its riders at the story's level there: the
      // arrival's fifth above it made the Dadevoz Ivido's sweep, eight times
      // his level, more than the party of that level could stand.
      if (strcasecmp(c.level, "Shenwu") == 0) EXPECT_LE(rider->level, Shrine_riders_level);
      level_objects_release(true);
      script_runner_reset();
      party_free_all();
    }
  }
  level_position_set_level("", "");
  Level_script_current = -1;
  const std::string none = "#End\r\n";
  script_filenames_load_text("script_filenames.tbl", none.c_str(), static_cast<int>(none.size()));
  GameFlags = 0;
}

// The Ghost Rider's companions, which the game makes at the first level
// and the party's arrival raises to its own, stand as the rider's lesser
// help on his road whatever the party's level: each with at most a third
// of his hit points. Of the first level their 30 a level gave each of them
// more than the rider has (some 420 against his 400 at level 14, 210
// against the 400 a party of level 7 met), and they outlasted him. A party
// of the first level (a level picked at the start) still finds them with
// a few hit points to take.
TEST_F(DemoRiders, TheGhostRidersCompanionsAreWeakerThanHeOnHisRoad) {
  game_wiring_install_single_player();
  for (const char* table : {"ghost rider.tbl", "warhorse1.tbl", "bone servant.tbl", "bone mage.tbl", "bone knight1.tbl"})
    ASSERT_NE(load(table, false), nullptr) << table;
  kit.serve_boss_table("ghost_rider_boss.tbl", read_all(*Root / "data" / "tables" / "boss" / "ghost_rider_boss.tbl"));
  const std::string script = read_all(*Root / "data" / "scripts" / "rand-forestnite1_demoscript.tbl");
  ASSERT_FALSE(script.empty());
  for (int party_level : {1, 7, 14}) {
    for (int seed : {1, 2, 3}) {
      SCOPED_TRACE("a party of level " + std::to_string(party_level) + ", seed " + std::to_string(seed));
      kit.seed(seed);
      ASSERT_NE(hero_create("Rivud", party_level, true, false, -1), nullptr);
      demo_script_table_read_text("level.tbl", script.c_str(), static_cast<int>(script.size()));
      level_start_scripts(true);
      living_entity* rider = nullptr;
      std::vector<living_entity*> companions;
      for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e)) {
        if (strcasecmp(e->name, "Ghost Rider") == 0) rider = e;
        if (e->character && e->character->name && strncasecmp(e->character->name, "Bone ", 5) == 0)
          companions.push_back(e);
      }
      ASSERT_NE(rider, nullptr);
      EXPECT_EQ(companions.size(), 6u);
      for (living_entity* c : companions) {
        const int most = c->get_max_points(0);
        EXPECT_LE(3 * most, rider->get_max_points(0)) << c->name << " of level " << c->level;
        EXPECT_GE(most, 5) << c->name << " of level " << c->level;
      }
      // The next level's rider makes his companions anew, as a new level's does.
      boss_deinit(&rider->ai);
      level_objects_release(true);
      script_runner_reset();
      party_free_all();
    }
  }
  GameFlags = 0;
}

// The tiger's intro, his getting down and his escape, and the second act's
// ending that follows them, are scenes of the temple's hall.
TEST_F(DemoRiders, TheTempleHasTheTigersScenesAndTheSecondActsEnd) {
  expect_scenes("TempleInt", {"Tiger-Intro", "Tiger-Dismount", "Tiger-Escape", "Act2-Outro"});
  EXPECT_EQ(cutscene_find("Tiger-Intro", "KhosaniLab2"), nullptr) << "his scenes play only in the temple";
  cutscene_table_reset();
}

// The Phoenix Rider's intro, her getting down and her escape are scenes of
// the hills: without them her fight would pass each step unseen.
TEST_F(DemoRiders, TheHillsHaveThePhoenixsScenes) {
  expect_scenes("rand-hills01", {"PHNX-Intro", "PHNX-Dismount", "PHNX-Escape"});
  EXPECT_EQ(cutscene_find("PHNX-Intro", "TempleInt"), nullptr) << "her scenes play only in the hills";
  cutscene_table_reset();
}

// Deviziv's intro and end are scenes of the yard's level, each with a
// camera stream in its own folder.
TEST_F(DemoRiders, TheYardHasDevizivsIntroAndEnd) {
  const std::string table = read_all(*Root / "data" / "tables" / "cutscenes.tbl");
  cutscene_table_read_text("cutscenes.tbl", table.c_str(), static_cast<int>(table.size()));
  for (const char* name : {"Deviziv-Intro", "Deviziv-Death"}) {
    const CutsceneRecord* r = cutscene_find(name, "OdrinExt02");
    ASSERT_NE(r, nullptr) << name;
    ASSERT_EQ(r->stream_count, 1) << name;
    EXPECT_GT(fs::file_size(*Root / "data" / "cutscenes" / name / r->streams[0]), 0u) << name;
  }
  EXPECT_EQ(cutscene_find("Deviziv-Intro", "demo_outdoor"), nullptr);
  EXPECT_NE(cutscene_find("demo_gate", "demo_outdoor"), nullptr);
  cutscene_table_reset();
}

// The temple of the ending: its floor's places and the "$tele" points on
// the floor, each balcony's three places 4.0 above it on a block the
// floor's paths cannot climb, and the three forms as the level's bosses,
// held out of the fight at their label 1 until the script sends them to
// their label 2; each form's type on a figure of its own, with what its
// fight plays; the ending's scenes under the level.
TEST_F(DemoRiders, TheTempleOfTheEndingHoldsTheThreeFormsAndTheBalconies) {
  const std::string script = read_all(*Root / "data" / "scripts" / "TempleInt2_demoscript.tbl");
  ASSERT_FALSE(script.empty());
  for (const char* form : {"Evil Zhorek", "Evil Ruvizo", "Machival"}) {
    const std::string o = object_of(script, form);
    EXPECT_NE(o.find("$Character: \"" + std::string(form) + "\""), std::string::npos) << form;
    EXPECT_NE(o.find("+Boss"), std::string::npos) << form;
    const size_t held = o.find("\"label\" 1"), wait = o.find("\"wait for go\""), fight = o.find("\"label\" 2");
    ASSERT_NE(held, std::string::npos) << form;
    ASSERT_NE(fight, std::string::npos) << form;
    EXPECT_TRUE(held < wait && wait < fight) << form << " waits at label 1, fights from label 2";
    EXPECT_NE(o.find("\"turn hostile\" 1", fight), std::string::npos) << form;
  }
  EXPECT_EQ(object_of(script, "Machival").find("\"Grub\""), std::string::npos) << "no stand-in";
  // A place's line: its name, then its position.
  auto place = [&](const std::string& name) {
    const size_t at = script.find("$Name: \"" + name + "\"\r\n$Position: <");
    if (at == std::string::npos) return std::string();
    const size_t from = script.find('<', at), to = script.find('>', from);
    return script.substr(from + 1, to - from - 1);
  };
  for (int i = 1; i <= 6; i++) {
    const std::string p = place("$tele_0" + std::to_string(i));
    EXPECT_NE(p.find(", 0.000, "), std::string::npos) << "$tele_0" << i << " on the floor: " << p;
  }
  std::vector<std::pair<float, float>> balcony_places;
  for (int i = 1; i <= 3; i++) {
    EXPECT_NE(place("$temple_0" + std::to_string(i)).find(", 0.000, "), std::string::npos) << i;
    for (const char* side : {"$balc01_0", "$balc02_0"}) {
      const std::string p = place(side + std::to_string(i));
      float x = 0, y = 0, z = 0;
      ASSERT_EQ(std::sscanf(p.c_str(), "%f, %f, %f", &x, &y, &z), 3) << side << i;
      EXPECT_FLOAT_EQ(y, 4.0f) << side << i;
      balcony_places.push_back({x, z});
    }
  }
  // No walkable ground of the floor's graph reaches a balcony's place.
  const std::string graph = read_all(*Root / "data" / "internal" / "TempleInt2.pfg");
  ASSERT_FALSE(graph.empty());
  ReadStream in;
  in.open_memory(reinterpret_cast<const uint8_t*>(graph.data()), static_cast<int>(graph.size()));
  ASSERT_EQ(path_graph_read(in, static_cast<int>(graph.size()), "TempleInt2.pfg"), 0);
  auto walkable = [](float x, float z) {
    const int sector = path_sector_at(0, x, z);
    if (sector < 0 || !path_sector_select(0, sector)) return false;
    return path_point_walkable(x, z, sector) != nullptr;
  };
  EXPECT_TRUE(walkable(1.0f, 4.0f)) << "the temple floor";
  for (auto [x, z] : balcony_places) EXPECT_FALSE(walkable(x, z)) << x << " " << z;
  // Yet a hero on the floor below reaches him there: each place lies within
  // 2.0 of walkable floor (the heroes' reach is 1.5 and their bodies'),
  // or a party that strikes only in close combat never brings him down
  // from the balcony and the ending stalls.
  for (auto [x, z] : balcony_places) {
    const float below = x > 0.0f ? x - 2.0f : x + 2.0f;
    EXPECT_TRUE(walkable(below, z)) << "no floor within reach of the place at " << x << " " << z;
  }
  path_graph_free();
  const std::string level = read_all(*Root / "data" / "models" / "levels" / "TempleInt2.s3d");
  for (const char* b : {"T-Balcony01", "T-Balcony02"}) EXPECT_NE(level.find(b), std::string::npos) << b;

  const Character_info* zhorek = load("evil zhorek.tbl");
  ASSERT_NE(zhorek, nullptr);
  EXPECT_EQ(zhorek->kind, 177);
  for (int s = 85; s <= 91; s++)
    EXPECT_NE(charinfo_get_move(zhorek, MOVE_CAST, Spells[s].variation, true), nullptr) << "spell " << s;
  const Character_info* ruvizo = load("evil ruvizo.tbl");
  ASSERT_NE(ruvizo, nullptr);
  EXPECT_EQ(ruvizo->kind, 201);
  const Character_info* machival = load("machival.tbl");
  ASSERT_NE(machival, nullptr);
  EXPECT_EQ(machival->kind, 197);
  for (int id : {138, 139}) EXPECT_NE(charinfo_get_move(machival, MOVE_MOVEMENT, id, true), nullptr) << id;
  for (int s : {100, 101, 102})
    EXPECT_NE(charinfo_get_move(machival, MOVE_CAST, Spells[s].variation, true), nullptr) << "spell " << s;
  // Every point of the forms' tables plays a blow of theirs.
  struct Table {
    const char* file;
    const Character_info* type;
  } tables[] = {{"machival_boss.tbl", machival}, {"darkruv_boss.tbl", ruvizo}};
  for (const Table& t : tables) {
    const std::string text = read_all(*Root / "data" / "tables" / "boss" / t.file);
    BossOffensePoint points[BOSS_POINTS_PER_STAGE] = {};
    boss_read_table_text(t.file, text.c_str(), static_cast<int>(text.size()), 1, points);
    for (const BossOffensePoint& p : points)
      if (p.in_use) expect_blow(t.type, p.variation);
  }
  for (const char* minion : {"blackfire elemental.tbl", "poison elemental.tbl", "blood elemental.tbl",
                             "blade of zhorek.tbl"})
    EXPECT_NE(load(minion), nullptr) << minion;
  const std::string figure = read_all(*Root / "data" / "models" / "characters" / "machival.vim");
  for (const char* tag : {"$offense01", "$offense02"}) EXPECT_NE(figure.find(tag), std::string::npos) << tag;

  expect_scenes("TempleInt2", {"Nar-TempleAct4", "Machival-intro", "Machival-Trans1", "Machival-Trans2", "Machival-Death",
                               "End1-EnterForge", "End1-Montage", "End2-LeaveTemple", "End2-Montage"});
}

// Calvek as the story's party meets him in the jade temple: the three
// heroes it has there (Ruvizo, Rivud and Rivadara; Zazuru joins later) at
// the level the story has raised them to (20), in the gear the story gave
// them on the way, sent at him as a player sends them, and Calvek of the
// demo's table at that level, his moves as long as the demo's figure plays
// them. The party brings him down before he has brought the three down,
// in every one of a few draws. (His casts, one for each of the figure's
// 0.8 s blows, came 36 in 39 s, and the party fell within a minute; with
// his casts paced, at 2000 hit points he still outlasted these three.)
TEST_F(DemoRiders, TheStorysPartyBringsCalvekDownAtTheLevelItMeetsHimAt) {
  constexpr int Calvek_party_level = 20;  // the jade temple's stage, 14
  game_wiring_install_single_player();
  const Character_info* ci = load("calvek.tbl");
  ASSERT_NE(ci, nullptr);
  const int type = kit.type("Calvek");
  // Each move as long as its animation in the demo world.
  for (const Move_info* m = ci->moves[MOVE_CAST]; m; m = m->next) {
    const std::string bytes = read_all(*Root / "data" / "ca" / m->animation);
    ReadStream in;
    in.open_memory(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    skeleton anim(m->animation, m->action, 0, 0, 0);
    ASSERT_TRUE(anim.read_mvf(in, m->animation, -1)) << m->animation;
    const float seconds = static_cast<float>(anim.last_tick - anim.first_tick) / 4800.0f;
    ASSERT_GT(seconds, 0.0f) << m->animation;
    kit.set_anim(type, m->action, seconds, 0.0f);
  }
  // The party the story brings there: Zazuru joins later, and each hero
  // holds only what the story has put in his hands.
  struct Hero {
    const char* name;
    std::vector<const char*> gear;
  } const party[] = {{"Ruvizo", {"Ember Sword"}}, {"Rivud", {"Short Sword"}}, {"Rivadara", {"Staff"}}};
  int won = 0;
  std::string draws;
  for (int seed : {1, 2, 3, 4, 5, 6}) {
    kit.seed(seed);
    std::vector<living_entity*> heroes;
    for (const Hero& h : party) {
      living_entity* e = hero_create(h.name, Calvek_party_level, heroes.empty(), false, -1);
      ASSERT_NE(e, nullptr) << h.name;
      for (const char* item : h.gear) script_host().character_equip(h.name, item);
      e->hp = static_cast<float>(e->get_max_points(0));
      heroes.push_back(e);
    }
    living_entity* calvek = kit.spawn(type, {0, 0, 0}, OBJ_BOSS, Calvek_party_level);
    calvek->set_name("Calvek");
    calvek->ai.state = AI_STATE_IDLE;
    for (size_t i = 0; i < heroes.size(); i++) {
      heroes[i]->pos = vector(-3.0f + 2.0f * static_cast<float>(i), 0.0f, -4.0f);
      heroes[i]->set_ai_enabled(true);
      ai_attack_entity(&heroes[i]->ai, calvek->handle);
    }
    const auto standing = [&] {
      int n = 0;
      for (const living_entity* h : heroes) n += !(h->state & ES_DEAD) && h->hp > 0.0f;
      return n;
    };
    int frames = 0;
    const int most = 30 * 300;
    for (; frames < most && calvek->hp > 0.0f && standing() > 0; frames++) {
      kit.frame(1.0f / 30.0f);
      ai_frame(1.0f / 30.0f);
      combat_entities_frame();
      fx_frame(1.0f / 30.0f, false);
      // A player sends the party at him again when he has teleported away.
      if (frames % 300 == 0)
        for (living_entity* h : heroes)
          if (!(h->state & ES_DEAD) && h->ai.state != AI_STATE_COMBAT) ai_attack_entity(&h->ai, calvek->handle);
    }
    draws += "draw " + std::to_string(seed) + ": " + std::to_string(frames / 30) + " s, Calvek at " +
             std::to_string(static_cast<int>(calvek->hp)) + ", " + std::to_string(standing()) + " heroes standing; ";
    won += calvek->hp <= 0.0f && standing() > 0;
    party_free_all();
    object_mark_deleted(calvek);
    objects_delete_pending();
  }
  EXPECT_EQ(won, 6) << draws;
  GameFlags = 0;
}

// The forest shrine as the story's party meets it: the three heroes it has
// there (Ruvizo, Rivud and Rivadara; Zazuru joins later) at the level the
// shrine's stage raises them to (19), each holding what the story has put
// in his hands, the riders made by the level's script as the party's
// arrival makes them and let go by their intro, which the leader's walk
// onto its trigger plays; the heroes sent at the Dadevoz Ivido first, as a
// player sends them, and at the Phoenix Rider once he lies. Nobody heals.
// Each hero's full bar stands one sweep of the Dadevoz Ivido as the arrival
// made him, struck from behind: eight times his level, less the bare
// hero's absorption, and the 0.15 more of a blow from behind; and in the
// fight no hero loses his whole bar at once, so a player watching the bars
// has the time to heal him. (Left unhealed, the party still falls in some
// draws: that fight is the player's to tend.)
// (On the dice's few points a level the heroes held 110 to 160 hit points,
// and a sweep took any of them from a full bar to nothing.)
TEST_F(DemoRiders, TheStorysPartyBringsTheShrinesRidersDownAtTheLevelItMeetsThemAt) {
  game_wiring_install_single_player();
  for (const char* table : {"dadevoz ivido.tbl", "phoenix rider.tbl", "warhorse1.tbl"})
    ASSERT_NE(load(table, false), nullptr) << table;
  for (const char* table : {"serp_boss.tbl", "phoenix_boss.tbl"})
    kit.serve_boss_table(table, read_all(*Root / "data" / "tables" / "boss" / table));
  const std::string script = read_all(*Root / "data" / "scripts" / "Shenwu_demoscript.tbl");
  const std::string data = read_all(*Root / "data" / "scripts" / "demo_Shenwu.tbl");
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(data.empty());
  // The shrine's arrival caps its creatures' levels by the world's table.
  const std::string files = read_all(*Root / "data" / "tables" / "script_filenames.tbl");
  script_filenames_load_text("script_filenames.tbl", files.c_str(), static_cast<int>(files.size()));
  struct Hero {
    const char* name;
    std::vector<const char*> gear;
  } const party[] = {{"Ruvizo", {"Ember Sword"}}, {"Rivud", {"Short Sword"}}, {"Rivadara", {"Staff"}}};
  std::string draws;
  for (int seed : {1, 2, 3, 4, 5, 6}) {
    kit.seed(seed);
    game_state_reset();
    script_runner_reset();
    savegame_layout();
    // Each draw is the party's first arrival.
    for (const char* flag : {"li_intro", "phoenix_serpent", "phoenix_dead", "serpent_dead"})
      level_flag_set(L_SHENWU, flag, false);
    std::vector<living_entity*> heroes;
    for (const Hero& h : party) {
      living_entity* e = hero_create(h.name, Shrine_riders_level, heroes.empty(), false, -1);
      ASSERT_NE(e, nullptr) << h.name;
      for (const char* item : h.gear) script_host().character_equip(h.name, item);
      e->hp = static_cast<float>(e->get_max_points(0));
      heroes.push_back(e);
    }
    Selected_entity = heroes[0];
    ASSERT_TRUE(level_position_set_level("Shenwu", "Shenwu"));
    level_script_setup();
    demo_script_table_read_text("Shenwu_demoscript.tbl", script.c_str(), static_cast<int>(script.size()));
    level_data_table_read_text("demo_Shenwu.tbl", data.c_str(), static_cast<int>(data.size()));
    level_start_scripts(true);
    living_entity* serpent = nullptr;
    living_entity* phoenix = nullptr;
    for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e)) {
      if (!serpent && strcasecmp(e->name, "Dadevoz Ivido#1") == 0) serpent = e;
      if (!phoenix && strcasecmp(e->name, "Phoenix Rider#1") == 0) phoenix = e;
    }
    ASSERT_NE(serpent, nullptr);
    ASSERT_NE(phoenix, nullptr);
    for (const living_entity* h : heroes) {
      const float absorbed = std::min(0.5f * 0.01f * static_cast<float>(h->level), 0.75f);
      const float sweep = 8.0f * static_cast<float>(serpent->level) * (1.0f - absorbed) * 1.15f;
      EXPECT_GT(static_cast<float>(h->get_max_points(0)), sweep) << h->name << " of level " << h->level;
    }
    std::string made = "riders of levels " + std::to_string(serpent->level) + " and " + std::to_string(phoenix->level) +
                       ", heroes of";
    for (const living_entity* h : heroes) made += " " + std::to_string(h->get_max_points(0));
    // The leader walks onto the intro's trigger, the others behind him.
    const Navpoint* trigger = navpoint_find_level("$sptrigger");
    ASSERT_NE(trigger, nullptr);
    for (size_t i = 0; i < heroes.size(); i++) {
      heroes[i]->pos = trigger->pos + vector(-2.0f + 2.0f * static_cast<float>(i), 0.0f, i ? -1.5f : 0.0f);
      heroes[i]->set_ai_enabled(true);
    }
    const auto standing = [&] {
      int n = 0;
      for (const living_entity* h : heroes) n += !(h->state & ES_DEAD) && h->hp > 0.0f;
      return n;
    };
    const auto beaten = [&](const living_entity* r) { return (r->state & ES_DEAD) || boss_is_beaten(r); };
    int frames = 0;
    const int most = 30 * 600;
    std::vector<float> before(heroes.size()), worst(heroes.size(), 0.0f);
    for (; frames < most && !(beaten(serpent) && beaten(phoenix)) && standing() > 0; frames++) {
      for (size_t i = 0; i < heroes.size(); i++) before[i] = heroes[i]->hp;
      level_script_frame();
      kit.frame(1.0f / 30.0f);
      ai_frame(1.0f / 30.0f);
      combat_entities_frame();
      fx_frame(1.0f / 30.0f, false);
      for (size_t i = 0; i < heroes.size(); i++) worst[i] = std::max(worst[i], before[i] - heroes[i]->hp);
      // A player sends the party at the rider still standing, the Dadevoz
      // Ivido first, when it has let him be.
      if (frames % 300 == 30) {
        living_entity* foe = !beaten(serpent) ? serpent : phoenix;
        for (living_entity* h : heroes)
          if (!(h->state & ES_DEAD) && h->ai.state != AI_STATE_COMBAT) ai_attack_entity(&h->ai, foe->handle);
      }
    }
    draws += "draw " + std::to_string(seed) + " (" + made + "): " + std::to_string(frames / 30) + " s, " +
             std::to_string(static_cast<int>(serpent->hp)) + " and " + std::to_string(static_cast<int>(phoenix->hp)) +
             " left, " + std::to_string(standing()) + " heroes standing; ";
    for (size_t i = 0; i < heroes.size(); i++)
      EXPECT_LT(worst[i], static_cast<float>(heroes[i]->get_max_points(0)))
          << heroes[i]->name << " lost his whole bar at once in draw " << seed;
    level_script_exit();
    level_objects_release(true);
    script_runner_reset();
    party_free_all();
  }
  level_position_set_level("", "");
  Level_script_current = -1;
  const std::string none = "#End\r\n";
  script_filenames_load_text("script_filenames.tbl", none.c_str(), static_cast<int>(none.size()));
  game_state_reset();
  // Each draw's course, for the reader of the test's report.
  RecordProperty("draws", draws);
  GameFlags = 0;
}

// Deviziv in the abbey's yard against the party the story brings there:
// the four of the levels Titus's trap raised them to (21 and 23), with the
// weapons they hold when they come to the yard, sent at him as a player
// sends them, and Deviziv of the demo's table at the level his hall holds
// him at, his moves as long as the demo's figure plays them and his
// figure's tags where it has them. The party brings him down before he has
// brought the four down, in every one of a few draws, healed by nobody.
// (At 9000 hit points he kept about half of them, in his second stage, when
// the last hero fell.)
TEST_F(DemoRiders, TheStorysPartyBringsDevizivDownAtTheLevelsTitusLeftItAt) {
  game_wiring_install_single_player();
  const Character_info* ci = load("deviziv.tbl");
  ASSERT_NE(ci, nullptr);
  const int type = kit.type("Deviziv");
  for (int list = 0; list < NUM_MOVE_LISTS; list++)
    for (const Move_info* m = ci->moves[list]; m; m = m->next) {
      const std::string bytes = read_all(*Root / "data" / "ca" / m->animation);
      ReadStream in;
      in.open_memory(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
      skeleton anim(m->animation, m->action, 0, 0, 0);
      ASSERT_TRUE(anim.read_mvf(in, m->animation, -1)) << m->animation;
      const float seconds = static_cast<float>(anim.last_tick - anim.first_tick) / 4800.0f;
      ASSERT_GT(seconds, 0.0f) << m->animation;
      kit.set_anim(type, m->action, seconds, 0.0f);
    }
  // The demo figure's tags, where its maker puts them: he bites ahead,
  // swings from both sides and lifts a hero by the grab point.
  kit.add_tag(type, "$tag-30-bite", vector(0, 2.2f, 2.0f));
  kit.add_tag(type, "$tag-22-pickup", vector(0, 1.2f, 1.8f));
  kit.add_tag(type, "$tag-28-backswing-l", vector(-2.2f, 2.0f, 0.6f));
  kit.add_tag(type, "$tag-24-swing-r", vector(2.0f, 2.0f, 1.0f));
  kit.add_tag(type, "$tag-grab-point", vector(0, 4.2f, 1.8f));
  struct Hero {
    const char* name;
    int level;
    std::vector<const char*> gear;
  } const party[] = {{"Ruvizo", 23, {"Ember Sword"}},
                     {"Zazuru", 21, {"Long Sword"}},
                     {"Rivud", 21, {"Short Sword"}},
                     {"Rivadara", 23, {"Staff"}}};
  int won = 0;
  std::string draws;
  for (int seed : {1, 2, 3, 4, 5, 6}) {
    kit.seed(seed);
    std::vector<living_entity*> heroes;
    for (const Hero& h : party) {
      living_entity* e = hero_create(h.name, h.level, heroes.empty(), false, -1);
      ASSERT_NE(e, nullptr) << h.name;
      for (const char* item : h.gear) script_host().character_equip(h.name, item);
      e->hp = static_cast<float>(e->get_max_points(0));
      heroes.push_back(e);
    }
    living_entity* deviziv = kit.spawn(type, {0, 0, 5}, OBJ_BOSS, ci->level);
    deviziv->set_name("Deviziv");
    deviziv->ai.state = AI_STATE_IDLE;
    const float full = deviziv->hp;
    for (size_t i = 0; i < heroes.size(); i++) {
      heroes[i]->pos = vector(-3.0f + 2.0f * static_cast<float>(i), 0.0f, -4.0f);
      heroes[i]->set_ai_enabled(true);
      ai_attack_entity(&heroes[i]->ai, deviziv->handle);
    }
    const auto standing = [&] {
      int n = 0;
      for (const living_entity* h : heroes) n += !(h->state & ES_DEAD) && h->hp > 0.0f;
      return n;
    };
    int frames = 0;
    const int most = 30 * 900;
    for (; frames < most && deviziv->hp > 0.0f && standing() > 0; frames++) {
      kit.frame(1.0f / 30.0f);
      ai_frame(1.0f / 30.0f);
      combat_entities_frame();
      fx_frame(1.0f / 30.0f, false);
      // A player sends the party at him again when he has teleported away
      // or thrown one of them.
      if (frames % 300 == 0)
        for (living_entity* h : heroes)
          if (!(h->state & ES_DEAD) && h->ai.state != AI_STATE_COMBAT) ai_attack_entity(&h->ai, deviziv->handle);
    }
    draws += "draw " + std::to_string(seed) + ": " + std::to_string(frames / 30) + " s, Deviziv at " +
             std::to_string(static_cast<int>(deviziv->hp)) + " of " + std::to_string(static_cast<int>(full)) + ", " +
             std::to_string(standing()) + " heroes standing; ";
    won += deviziv->hp <= 0.0f && standing() > 0;
    party_free_all();
    object_mark_deleted(deviziv);
    objects_delete_pending();
  }
  EXPECT_EQ(won, 6) << draws;
  GameFlags = 0;
}

// The second ending is a player's to take: the temple of the ending has a
// way back out to the besieged quarter, which its script keeps shut. A
// hero who walks onto it while Machival stands hears Ruvizo refuse and the
// party stays; once Machival has fallen the same step plays the second
// ending through to the credits. (The demo gave the temple no way out, and
// the second ending could never start.)
TEST_F(DemoRiders, TheEndingsTempleLeadsOutToTheQuarterForTheSecondEnding) {
  game_wiring_install_single_player();
  game_state_reset();
  script_runner_reset();
  savegame_layout();
  living_entity* hero = hero_create("Ruvizo", 21, true, false, -1);
  ASSERT_NE(hero, nullptr);
  Selected_entity = hero;
  hero->set_ai_enabled(false);
  ASSERT_TRUE(level_position_set_level("TempleInt2", ""));
  level_script_setup();
  const std::string script = read_all(*Root / "data" / "scripts" / "TempleInt2_demoscript.tbl");
  const std::string data = read_all(*Root / "data" / "scripts" / "demo_TempleInt2.tbl");
  ASSERT_FALSE(data.empty());
  demo_script_table_read_text("TempleInt2_demoscript.tbl", script.c_str(), static_cast<int>(script.size()));
  level_data_table_read_text("demo_TempleInt2.tbl", data.c_str(), static_cast<int>(data.size()));
  level_start_scripts(true);
  for (int i = 0; i < 5; i++) level_script_frame();
  const LevelTrigger* way = nullptr;
  for (int i = 0; i < level_trigger_count(); i++)
    if (level_trigger_at(i)->kind == TRIGGER_LOAD_LEVEL && strcasecmp(level_trigger_at(i)->name, "thalem3a") == 0)
      way = level_trigger_at(i);
  ASSERT_NE(way, nullptr) << "no way out to thalem3a";
  ASSERT_NE(way->nav, nullptr);
  EXPECT_TRUE(way->flags & TRIGGER_DISABLED) << "the script keeps it shut";
  const Navpoint* arrival = navpoint_find_level("$player01");
  ASSERT_NE(arrival, nullptr);
  const vector start = arrival->pos;
  // From the party's arrival onto the way, as a walk takes the hero there.
  const auto step_onto_the_way = [&] {
    hero->pos = start;
    level_triggers_check();
    hero->pos = way->nav->pos;
    level_triggers_check();
  };
  EXPECT_GT(std::hypot(start.x - way->nav->pos.x, start.z - way->nav->pos.z), way->radius + 1.0f)
      << "the party arrives clear of the way out";
  for (SpeechText& t : Speech_texts) t = SpeechText{};
  step_onto_the_way();
  EXPECT_LT(Level_leave.current, 0) << "no question: the way is shut";
  bool refused = false;
  for (const SpeechText& t : Speech_texts) {
    std::string said = t.text;  // laid out in lines
    std::replace(said.begin(), said.end(), '\n', ' ');
    refused |= t.entity == hero->handle && said.find("not leaving until we've captured Machival") != std::string::npos;
  }
  EXPECT_TRUE(refused) << "Ruvizo's refusal";
  EXPECT_FALSE(game_state_pending()) << "an ending before Machival fell";

  level_flag_set(L_TEMPLE_INT2, "mach_killed", true);
  step_onto_the_way();
  // No scene is in this world's table: each ends at once, and the second
  // ending's last asks for the credits.
  EXPECT_TRUE(game_state_pending());
  EXPECT_EQ(game_state_requested(), GS_CREDITS);
  level_objects_release(true);
  script_runner_reset();
  party_free_all();
  game_state_reset();
  GameFlags = 0;
}

// Dark Ruvizo takes up the "Sword of Orrimunds" as he is set up: the demo's
// item table, read as the game reads it, holds it as a weapon, and its
// model is a file of the demo world.
TEST_F(DemoRiders, TheDemosItemsHoldEvilRuvizosSword) {
  const std::string materials = read_all(*Root / "data" / "tables" / "materials.tbl");
  const std::string items = read_all(*Root / "data" / "tables" / "items.tbl");
  item_tables_init_text(materials.data(), static_cast<int>(materials.size()), items.data(),
                        static_cast<int>(items.size()));
  const int sword = item_lookup("Sword of Orrimunds");
  ASSERT_GE(sword, 0);
  EXPECT_EQ(Item_infos[sword].type, ITEM_WEAPON);
  EXPECT_GT(Item_infos[sword].weapon.damage, 0);
  ASSERT_NE(Item_infos[sword].model_name, nullptr);
  EXPECT_TRUE(fs::exists(*Root / "data" / "models" / "items" / Item_infos[sword].model_name))
      << Item_infos[sword].model_name;
}

// A mesh file of the demo world read by the game's own mesh reader.
VimMesh* demo_mesh(const fs::path& file) {
  const std::string bytes = read_all(file);
  EXPECT_FALSE(bytes.empty()) << file;
  ReadStream in;
  in.open_memory(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  return vim_load_stream(in);
}

// The Phoenix Rider's shot as the demo world plays it: her missile machine
// shoots again the moment a shot's move has played, so the move's length is
// her pace. Each shot draws and aims for two seconds, its arrow leaving at
// the loose late in the move, after the draw. (On a blow's 0.8 s swing she
// struck the story's party twelve times in fourteen seconds.)
TEST_F(DemoRiders, ThePhoenixRiderDrawsAndAimsEachShot) {
  const Character_info* ci = load("phoenix rider.tbl");
  ASSERT_NE(ci, nullptr);
  int shots = 0;
  for (const Move_info* m = ci->moves[MOVE_RANGED_ATTACK]; m; m = m->next) {
    SCOPED_TRACE(m->animation);
    shots++;
    const float seconds = animation_seconds(m);
    ASSERT_GT(seconds, 0.0f);
    EXPECT_GE(seconds, 1.9f) << "a shot every " << seconds << " s";
    float loose = -1.0f;
    for (const MoveTrigger& tr : m->triggers)
      if (tr.type == TRIGGER_IMPACT_START) loose = tr.time;
    EXPECT_GT(loose, seconds / 2) << "the arrow leaves before the bow is drawn";
    EXPECT_LT(loose, seconds) << "the arrow never leaves";
  }
  EXPECT_GT(shots, 0) << "she has no shot";
}

// The tiger's axe swings nearly whole: its next blow cannot begin before
// the last tenth of a second of a swing. Cut off at the follow-through, his
// blows came every half second and took
// a hero of the story's party from a full bar to nothing within one cast
// of Heal. His charge strikes once in passing and keeps the common blow.
TEST_F(DemoRiders, TheTigersAxeBlowsSwingNearlyWhole) {
  const Character_info* ci = load("tiger rider.tbl");
  ASSERT_NE(ci, nullptr);
  int blows = 0;
  for (const Move_info* m = ci->moves[MOVE_ATTACK]; m; m = m->next) {
    if (std::string(m->action).find("charge") != std::string::npos) continue;
    SCOPED_TRACE(m->animation);
    const float seconds = animation_seconds(m);
    ASSERT_GT(seconds, 0.0f);
    float committed = -1.0f;
    for (const MoveTrigger& tr : m->triggers)
      if (tr.type == TRIGGER_CRITICAL_END) committed = tr.time;
    EXPECT_GE(committed, seconds - 0.11f) << "the next blow may begin at " << committed << " s of " << seconds;
    blows++;
  }
  EXPECT_GE(blows, 4) << "his axe from the saddle and his three blows on foot";
}

// The riders' weapons and the heroes' bow as the demo's items hold them:
// the Dadevoz Ivido's sickle, swung, and the weapons that shoot or are
// thrown (the Phoenix Rider's bow, the tiger's spear, the heroes' hunting
// bow), whose models have the "$missile" point a shot leaves from (a
// weapon without it shoots nothing): the spear's at its head, the bows' on
// the arc, level with the grip.
TEST_F(DemoRiders, TheDemosWeaponsThatShootHaveTheirMissilePoint) {
  const std::string materials = read_all(*Root / "data" / "tables" / "materials.tbl");
  const std::string items = read_all(*Root / "data" / "tables" / "items.tbl");
  item_tables_init_text(materials.data(), static_cast<int>(materials.size()), items.data(),
                        static_cast<int>(items.size()));
  struct Case {
    const char* name;
    bool ranged;
    bool at_head;  // the point at the model's far (top) end
  } cases[] = {{"Fangsickle", false, false},
               {"Phoenix Bow", true, false},
               {"TigerSpear", true, true},
               {"Hunting Bow", true, false}};
  for (const Case& c : cases) {
    const int i = item_lookup(c.name);
    ASSERT_GE(i, 0) << c.name;
    EXPECT_EQ(Item_infos[i].type, ITEM_WEAPON) << c.name;
    EXPECT_GT(Item_infos[i].weapon.damage, 0) << c.name;
    EXPECT_EQ(weapon_is_ranged(Item_infos[i].weapon), c.ranged) << c.name;
    ASSERT_NE(Item_infos[i].model_name, nullptr) << c.name;
    VimMesh* model = demo_mesh(*Root / "data" / "models" / "items" / Item_infos[i].model_name);
    ASSERT_NE(model, nullptr) << Item_infos[i].model_name;
    const VimTag* missile = nullptr;
    for (int t = 0; t < model->tag_count; t++)
      if (std::string(model->tags[t].name) == "$missile") missile = &model->tags[t];
    EXPECT_EQ(missile != nullptr, c.ranged) << c.name;
    if (missile) {
      float top = -1e9f;
      for (int g = 0; g < model->group_count; g++)
        for (int v = 0; v < model->groups[g].vertex_count; v++) top = std::max(top, model->groups[g].positions[v].y);
      if (c.at_head) EXPECT_NEAR(missile->position.y, top, 1e-4f) << c.name;
      else EXPECT_NEAR(missile->position.y, 0.0f, 1e-4f) << c.name;
    }
    vim_free(model);
  }
}

// The war horse stands on four legs: its figure has a hoof at each corner
// of its body and its "$sit" on the top of its back. The demo's horse is
// 1.3 times the plan's size, whose back is 1.11 up and whose hooves stand
// 0.42 ahead of and behind the middle.
TEST_F(DemoRiders, TheWarHorseStandsOnFourLegsWithItsSeatOnItsBack) {
  VimMesh* horse = demo_mesh(*Root / "data" / "models" / "characters" / "warhorse1.vim");
  ASSERT_NE(horse, nullptr);
  const VimBonePart& sk = horse->bone_part;
  // A bone's rest place in the figure: its inverse rest moves it to 0.
  auto rest = [&](int b) { return vector(0, 0, 0) - sk.bones[b].inverse_rest.pos; };
  int hooves = 0, ahead = 0, left = 0;
  for (int b = 0; b < sk.bone_count; b++) {
    const std::string name = sk.bones[b].name;
    if (name.size() < 5 || name.compare(name.size() - 5, 5, "_hoof") != 0) continue;
    hooves++;
    const vector at = rest(b);
    EXPECT_NEAR(std::fabs(at.z), 0.42f * 1.3f, 1e-4f) << name;
    EXPECT_LT(at.y, 0.2f) << name;
    ahead += at.z > 0;
    left += at.x > 0;
  }
  EXPECT_EQ(hooves, 4);
  EXPECT_EQ(ahead, 2);
  EXPECT_EQ(left, 2);
  int sit = -1;
  for (int t = 0; t < sk.bone_tag_count; t++)
    if (std::string(sk.bone_tags[t].name) == "$sit") sit = t;
  ASSERT_GE(sit, 0);
  const vector seat = rest(sk.bone_tags[sit].parent) + sk.bone_tags[sit].local.pos;
  EXPECT_NEAR(seat.y, 1.11f * 1.3f, 1e-4f);
  EXPECT_NEAR(seat.x, 0.0f, 1e-4f);
  EXPECT_NEAR(seat.z, 0.0f, 1e-4f);
  vim_free(horse);
}

// After Calvek Oni's fall the level's script sends Qifeng (order 15, his
// label 1) and waits for the temple's "EndCutscene" event to take the party
// on: Qifeng stands out of sight until then, comes to the hall's middle, and
// a topic of his talk gives the event. Without him the party stood in the
// temple for good, three heroes short.
TEST_F(DemoRiders, TheJadeTempleHasQifengWhoseTalkEndsTheAct) {
  const std::string script = read_all(*Root / "data" / "scripts" / "jadetemple_demoscript.tbl");
  const std::string q = object_of(script, "Qifeng");
  ASSERT_FALSE(q.empty()) << script;
  const size_t hide = q.find("\"show/hide\" 1"), wait = q.find("\"wait for go\""), sent = q.find("\"label\" 1"),
               show = q.find("\"show/hide\" 0"), walk = q.find("\"walk to\" \"$qifeng_meet\"");
  for (size_t at : {hide, wait, sent, show, walk}) ASSERT_NE(at, std::string::npos) << q;
  EXPECT_TRUE(hide < wait && wait < sent && sent < show && show < walk) << q;
  EXPECT_NE(script.find("$Name: \"$qifeng_meet\""), std::string::npos);
  const std::string talk = read_all(*Root / "data" / "scripts" / "jadetemple_dlg.tbl");
  const size_t person = talk.find("$Character: \"Qifeng\""), event = talk.find("+Event: \"EndCutscene\"");
  ASSERT_NE(person, std::string::npos) << talk;
  ASSERT_NE(event, std::string::npos) << talk;
  EXPECT_LT(person, event);
  EXPECT_NE(talk.find("$Initial topics: {Greetings} {To the stronghold}"), std::string::npos) << talk;
}

// The jade temple: "$calvektrigger" 8 ahead of the leader's start, Calvek
// beyond it held until his intro's end, Calvek Oni out of the fight until
// the script's order (label 1); their types and scenes.
TEST_F(DemoRiders, TheJadeTempleHoldsCalvekBeyondHisTrigger) {
  const std::string script = read_all(*Root / "data" / "scripts" / "jadetemple_demoscript.tbl");
  EXPECT_NE(script.find("$Name: \"$player01\"\r\n$Position: <0.000, 0.000, -12.000>"), std::string::npos);
  EXPECT_NE(script.find("$Name: \"$calvektrigger\"\r\n$Position: <0.000, 0.000, -4.000>"), std::string::npos);
  // The level's script asks for the riders' trigger every frame until their
  // intro has played; the demo's temple has no riders, so it stands further
  // than the intro's 24.0 from every point of the 48 x 48 floor.
  const size_t tg = script.find("$Name: \"$tgtrigger\"\r\n$Position: <");
  ASSERT_NE(tg, std::string::npos);
  float x = 0, y = 0, z = 0;
  ASSERT_EQ(std::sscanf(script.c_str() + script.find('<', tg), "<%f, %f, %f>", &x, &y, &z), 3);
  const float dx = std::fmax(0.0f, std::fabs(x) - 24.0f), dz = std::fmax(0.0f, std::fabs(z) - 24.0f);
  EXPECT_GT(std::hypot(dx, dz), 24.0f) << x << " " << z;
  const std::string calvek = object_of(script, "Calvek"), oni = object_of(script, "Calvek Oni");
  EXPECT_NE(calvek.find("+Boss"), std::string::npos);
  EXPECT_NE(calvek.find("\"wait for go\""), std::string::npos);
  EXPECT_NE(oni.find("+Boss"), std::string::npos);
  EXPECT_LT(oni.find("\"wait for go\""), oni.find("\"label\" 1"));
  const Character_info* c = load("calvek.tbl");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind, 183);
  for (int s : {0, 1, 7, 8, 15, 26, 34})
    EXPECT_NE(charinfo_get_move(c, MOVE_CAST, Spells[s].variation, true), nullptr) << "spell " << s;
  for (int id : {138, 139}) EXPECT_NE(charinfo_get_move(c, MOVE_MOVEMENT, id, true), nullptr) << id;
  const Character_info* o = load("calvek oni.tbl");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->kind, 184);
  const std::string text = read_all(*Root / "data" / "tables" / "boss" / "calvek_oni_boss.tbl");
  BossOffensePoint points[BOSS_POINTS_PER_STAGE] = {};
  boss_read_table_text("calvek_oni_boss.tbl", text.c_str(), static_cast<int>(text.size()), 1, points);
  const std::string figure = read_all(*Root / "data" / "models" / "characters" / "calvek oni.vim");
  for (const BossOffensePoint& p : points) {
    if (!p.in_use) continue;
    expect_blow(o, p.variation);
    char tag[24];
    std::snprintf(tag, sizeof tag, "$offense%02d", p.number + 1);
    EXPECT_NE(figure.find(tag), std::string::npos) << tag;
  }
  expect_scenes("jadetemple", {"Calvek-Intro", "Calvek-Trans", "Calvek-Death"});
}

// The first level's grubs dig with their backs to the way the party comes:
// a hero coming up behind one stands within the reach at which the game
// picks it under the mouse for a spell before it notices him, and it still
// hears one close behind and sees one ahead from afar.
TEST_F(DemoRiders, AHeroCanComeUpBehindADiggingGrubWithinASpellsAim) {
  const Character_info* ci = load("grub.tbl", false);
  ASSERT_NE(ci, nullptr);
  ai_install_core();
  ai_init_tables();
  ai_set_driver_hooks(AiDriverHooks{});
  living_entity* grub = kit.spawn(static_cast<int>(ci - Character_infos), {0, 0, 0});
  const vector ahead = grub->orient.forward;
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), ahead * -5.0f, OBJ_PLAYER);
  ASSERT_TRUE(grub->is_hostile_to(hero));
  struct Case {
    const char* where;
    vector at;
    bool noticed;
  } cases[] = {{"behind, just within the pick's reach", ahead * -(PICK_FAR - 1.0f), false},
               {"behind, a stride nearer", ahead * -(PICK_FAR - 3.0f), false},
               {"close behind", ahead * -8.0f, true},
               {"ahead, twice the pick's reach", ahead * (2.0f * PICK_FAR - 1.0f), true}};
  for (const Case& c : cases) {
    hero->pos = c.at;
    EXPECT_EQ(kit_notices(grub, hero), c.noticed) << c.where;
  }
}

}  // namespace

// Carados in the catacombs: his intro under the catacombs' level, and the
// Ring of Light the level's script waits for, lying behind where he waits
// and hidden until his fall (the story's reward needs the ring held, and
// nothing else in the demo gives it before the temple).
TEST_F(DemoRiders, TheCatacombsHaveCaradosIntroAndHisRingShowsAtHisFall) {
  expect_scenes("Catacombs", {"Carados-Intro"});
  const std::string items = read_all(*Root / "data" / "tables" / "level_items.tbl");
  const size_t section = items.find("#Level: \"Catacombs\"");
  ASSERT_NE(section, std::string::npos) << items;
  const size_t end = items.find("#Level:", section + 1);
  const std::string catacombs = items.substr(section, end == std::string::npos ? std::string::npos : end - section);
  const size_t at = catacombs.find("$Item: \"Ring of Light\"");
  ASSERT_NE(at, std::string::npos) << catacombs;
  const size_t next = catacombs.find("$Name:", at);
  const std::string ring = catacombs.substr(at, next == std::string::npos ? std::string::npos : next - at);
  EXPECT_NE(ring.find("+Event: \"Catacombs\" \"catacombs_boss_dead\""), std::string::npos) << ring;
  const size_t nav = ring.find("$Navpoint: \"");
  ASSERT_NE(nav, std::string::npos) << ring;
  const std::string name = ring.substr(nav + 12, ring.find('"', nav + 12) - nav - 12);
  const std::string script = read_all(*Root / "data" / "scripts" / "Catacombs_demoscript.tbl");
  const size_t place = script.find("$Name: \"" + name + "\"\r\n$Position: <");
  ASSERT_NE(place, std::string::npos) << name << " is not a navpoint of the catacombs";
  const float z = std::strtof(script.c_str() + script.find(',', script.find(',', place) + 1) + 1, nullptr);
  EXPECT_LT(z, -20.0f) << "behind Carados, past the party's way to him";
}

// The Khosani stronghold holds the Guardian of the Stone Portal, whom its
// script talks with as the party arrives: his list waits at his place until
// his talk's topics send him (his labels 1 and 2) to the places before the
// labyrinth's two doors, which stand in the level; his talk's topics raise
// the events that send him, and once the Ring of Fire is won offer the
// portal instead. Without him nobody met the party there, and the doors
// stayed shut for good.
TEST_F(DemoRiders, TheStrongholdHoldsTheGuardianWhoseTalkLeadsToTheLabyrinthsDoors) {
  const std::string level = read_all(*Root / "data" / "models" / "levels" / "KhosaniStrng.s3d");
  for (const char* door : {"door-fliplaby01", "door-fliplaby02"})
    EXPECT_NE(level.find(door), std::string::npos) << door;
  for (const char* file : {"KhosaniStrng_demoscript.tbl", "KhosaniStrng_v3_demoscript.tbl"}) {
    SCOPED_TRACE(file);
    const std::string script = read_all(*Root / "data" / "scripts" / file);
    const std::string g = object_of(script, "Guardian of the Stone Portal");
    ASSERT_FALSE(g.empty()) << script;
    const size_t wait = g.find("\"wait for go\""), one = g.find("\"label\" 1"),
                 first = g.find("\"walk to\" \"$npc059\""), two = g.find("\"label\" 2"),
                 second = g.find("\"walk to\" \"$npc063\"");
    for (size_t at : {wait, one, first, two, second}) ASSERT_NE(at, std::string::npos) << g;
    EXPECT_TRUE(wait < one && one < first && first < two && two < second) << g;
    // Each place lies 2.5 before its door, within reach of the floor.
    for (auto [nav, x, z] : {std::tuple{"$npc059", -6.0f, 7.0f}, {"$npc063", -14.0f, 4.0f}}) {
      const size_t at = script.find("$Name: \"" + std::string(nav) + "\"\r\n$Position: <");
      ASSERT_NE(at, std::string::npos) << nav;
      float px = 0, py = 0, pz = 0;
      ASSERT_EQ(std::sscanf(script.c_str() + script.find('<', at), "<%f, %f, %f>", &px, &py, &pz), 3);
      EXPECT_FLOAT_EQ(px, x) << nav;
      EXPECT_FLOAT_EQ(pz, z) << nav;
    }
  }
  for (const char* file : {"KhosaniStrng_dlg.tbl", "KhosaniStrng_v3_dlg.tbl"}) {
    SCOPED_TRACE(file);
    const std::string talk = read_all(*Root / "data" / "scripts" / file);
    const size_t person = talk.find("$Character: \"Guardian of the Stone Portal\"");
    ASSERT_NE(person, std::string::npos) << talk;
    for (const char* event : {"+Event: \"LeadPlayer\"\r\n", "+Event: \"LeadPlayer2\"\r\n"})
      EXPECT_NE(talk.find(event, person), std::string::npos) << event;
    EXPECT_NE(talk.find("$Character: \"Keeper of Lore\""), std::string::npos) << "the Keeper keeps his talk";
    ASSERT_EQ(dlg_table_load_text(file, talk.c_str(), static_cast<int>(talk.size())), 0) << talk;
    EXPECT_EQ(conversation_person_count(), 3);
    conversation_unload();
  }
}

// The stronghold as the game starts it on the party's arrival: the
// guardian's talk opens by itself once no other talk runs; his first topic
// sends him to the first door's place, and when he stands there with the
// leader near, the door opens. After Dizavadi's word his second talk sends
// him on to the second door. With the Ring of Fire won, his talk offers
// the portal alone.
TEST_F(DemoRiders, TheGuardianInTheGameLeadsThePartyThroughTheLabyrinthsDoors) {
  game_wiring_install_single_player();
  // No frame is drawn here: the view culls nothing, so everyone's AI runs
  // every frame as it does for those a player sees.
  Gr_cull = GrCullPlanes{};
  script_runner_reset();
  const std::string events = demo_events_text(game_event_declarations(), demo_quests());
  demo_events_load_text("demo_events.tbl", events.c_str(), static_cast<int>(events.size()));
  const std::string talk = read_all(*Root / "data" / "scripts" / "KhosaniStrng_dlg.tbl");
  const std::string script = read_all(*Root / "data" / "scripts" / "KhosaniStrng_demoscript.tbl");
  const char* const guardian = "Guardian of the Stone Portal";
  ASSERT_NE(load("generic fighter.tbl", false), nullptr);
  // The kit draws no figures: the walk's stride carries him 1.5 a second.
  kit.set_anim(kit.type("Generic Fighter"), "walk", 1.0f, 1.5f);
  // The level's floor graph, which his walks follow.
  const std::string graph = read_all(*Root / "data" / "internal" / "KhosaniStrng.pfg");
  ReadStream in;
  in.open_memory(reinterpret_cast<const uint8_t*>(graph.data()), static_cast<int>(graph.size()));
  ASSERT_EQ(path_graph_read(in, static_cast<int>(graph.size()), "KhosaniStrng.pfg"), 0);
  path_pool_reset();
  // The level's load installs the planner with the graph it loads.
  path_planner_install();
  struct Start {
    bool ring_of_fire;
  };
  for (const Start start : {Start{false}, Start{true}}) {
    SCOPED_TRACE(start.ring_of_fire ? "with the Ring of Fire" : "on the first arrival");
    savegame_layout();
    level_two_stage_reset();
    level_flag_set(L_KHOSANI_LAB, "got_ring_of_fire", start.ring_of_fire);
    living_entity* hero = hero_create("Ruvizo", 5, true, false, -1);
    ASSERT_NE(hero, nullptr);
    Selected_entity = hero;
    hero->max_hp_base = hero->hp = 100000.0f;
    hero->set_ai_enabled(false);
    ASSERT_TRUE(level_position_set_level("KhosaniStrng", ""));
    level_script_setup();
    ASSERT_EQ(dlg_table_load_text("KhosaniStrng_dlg.tbl", talk.c_str(), static_cast<int>(talk.size())), 0);
    demo_script_table_read_text("KhosaniStrng_demoscript.tbl", script.c_str(), static_cast<int>(script.size()));
    level_start_scripts(true);
    const int gc = script_character_find(guardian);
    ASSERT_GE(gc, 0);
    living_entity* g = entity_from_handle(script_character_at(gc)->entity);
    ASSERT_NE(g, nullptr);
    // The leader where a talk stands him, so its approach ends at once.
    const auto beside = [&] {
      hero->pos = g->pos + vector(0.0f, 0.0f, -(hero->get_radius() + g->get_radius() + DIALOGUE_STAND_OFF));
    };
    beside();
    const auto frame = [&] {
      level_script_frame();
      dialogue_do_frame();
      ai_frame(1.0f / 30.0f);
      kit.frame();
    };
    const auto talking_with = [&] {
      const DialoguePerson* p = conversation_person(conversation_current_person());
      return p ? p->name : std::string();
    };
    // No cutscene plays here: the stronghold's intro ends at once, and his
    // talk opens.
    for (int i = 0; i < 30 && talking_with().empty(); i++) frame();
    ASSERT_EQ(talking_with(), guardian);
    const int person = conversation_find_person(guardian);
    const auto offered = [&](const char* topic) {
      const DialogueTopic& t = conversation_person(person)->topics[static_cast<size_t>(conversation_find_topic(person, topic))];
      return (t.flags & TOPIC_AVAILABLE) && !(t.flags & TOPIC_HIDDEN);
    };
    for (int i = 0; i < 30 && dialogue_state() != DIALOGUE_SHOWING; i++) frame();
    dialogue_advance();
    ASSERT_TRUE(dialogue_choices_shown());
    EXPECT_EQ(offered("The labyrinth"), !start.ring_of_fire);
    EXPECT_FALSE(offered("The inner door")) << "not before Dizavadi's word";
    EXPECT_EQ(offered("The portal"), start.ring_of_fire);
    if (start.ring_of_fire) {
      EXPECT_TRUE(level_flag_get(L_KHOSANI_STRNG, "khosani_strng_talked_to_portal"));
      dialogue_end(false);
    } else {
      dialogue_choose(conversation_find_topic(person, "The labyrinth"));
      dialogue_advance();
      dialogue_end(false);
      // He walks to the first door's place; the leader follows him there.
      bool open = false, locked = false;
      for (int i = 0; i < 30 * 30 && !open; i++) {
        frame();
        hero->pos = g->pos + vector(2.0f, 0.0f, -2.0f);
        level_two_stage_get("door-fliplaby02", &open, &locked);
      }
      EXPECT_TRUE(open) << "the guardian at " << g->pos.x << " " << g->pos.z;
      EXPECT_TRUE(level_flag_get(L_KHOSANI_STRNG, "khosani_strng_gate1"));
      EXPECT_FALSE(level_flag_get(L_KHOSANI_STRNG, "khosani_strng_gate2"));
      // Dizavadi's word, and his second talk, within 7.0 of the leader.
      for (int i = 0; i < 30 && dialogue_state() != DIALOGUE_IDLE; i++) frame();
      const ScriptEvent word{"Dizavadi", "", SE_HOOK, 0, -1};
      script_event_execute(&word);
      for (int i = 0; i < 60 && talking_with().empty(); i++) {
        beside();
        frame();
      }
      ASSERT_EQ(talking_with(), guardian);
      for (int i = 0; i < 30 && dialogue_state() != DIALOGUE_SHOWING; i++) {
        beside();
        frame();
      }
      dialogue_advance();
      ASSERT_TRUE(dialogue_choices_shown());
      EXPECT_TRUE(offered("The inner door"));
      EXPECT_FALSE(offered("The labyrinth")) << "he led the party there already";
      dialogue_choose(conversation_find_topic(person, "The inner door"));
      dialogue_advance();
      dialogue_end(false);
      open = false;
      for (int i = 0; i < 30 * 30 && !open; i++) {
        frame();
        hero->pos = g->pos + vector(2.0f, 0.0f, -2.0f);
        level_two_stage_get("door-fliplaby01", &open, &locked);
      }
      EXPECT_TRUE(open) << "the guardian at " << g->pos.x << " " << g->pos.z;
    }
    for (int i = 0; i < 30 && dialogue_state() != DIALOGUE_IDLE; i++) frame();
    level_script_exit();
    script_runner_reset();
    conversation_unload();
    level_objects_release(true);
    party_free_all();
  }
  path_graph_free();
  level_position_set_level("", "");
  level_two_stage_reset();
  GameFlags = 0;
}
