// Titus's module on the world kit: his points' kinds and the console's
// stage, the stage-2 timeline whose quake phases and strike phases
// alternate every 20 seconds, the quake's and the charge's stuns, his
// veto on striking a busy or lying hero, the stage-3 special that passes
// over a paralysed hero, and the rock eruption that waits for somebody
// near, runs to its effect's end and strikes at its moment; and a fight
// through the driver from stage 2's two phases into the eruption.
#include "Engine/ai/boss_titus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/ai/engagement.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/table_writers.h"

namespace {

BossPointRecord pt(int stage, int n, float max, int spell = -1) {
  BossPointRecord p;
  p.stage = stage;
  p.name = "Offense " + std::to_string(n);
  p.max_range = max;
  p.angle = 180.0f;
  if (spell >= 0) p.spell = Spells[spell].name;
  return p;
}

// Stage 1: two blows and spell 76; stage 2: the quake, the charge and two
// blows; stage 3: the special, the eruption (reach 6), quake and charge.
std::vector<BossPointRecord> table() {
  return {pt(1, 1, 3.0f),     pt(1, 2, 3.0f),      pt(1, 3, 8.0f, 76),  pt(2, 1, 6.0f, 59),
          pt(2, 2, 10.0f, 59), pt(2, 3, 3.0f),      pt(2, 4, 3.0f),      pt(3, 1, 10.0f),
          pt(3, 2, 6.0f),     pt(3, 3, 6.0f, 59),  pt(3, 4, 10.0f, 59)};
}

class Titus : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    ai_install_core();
    boss_titus_install();
    kit.serve_boss_table("titus_boss.tbl", boss_table_text(3, table()));
    CharacterRecord r = table_demo_creature("Titus", true);
    r.hit_points = 100;
    MoveRecord special;
    special.list = "misc";
    special.animation = "titus_erupt";
    special.variation = "variation 1";
    r.moves.push_back(special);
    type = kit.add_type(r);
    kit.fx_length["Titus-RockErrupt.VFX"] = 3.0f;
  }
  void TearDown() override { boss_modules_reset(); }
  living_entity* spawn_titus(const vector& at = vector(0, 0, 0)) {
    titus = kit.spawn(type, at, OBJ_BOSS);
    return titus;
  }
  living_entity* hero(const char* name, const vector& at) {
    living_entity* h = kit.spawn(kit.type(name), at, OBJ_PLAYER);
    h->max_hp_base = 100000.0f;
    h->hp = 100000.0f;
    return h;
  }
  void set_ratio(float r) {
    titus->hp = r * static_cast<float>(titus->get_max_points(0));
    boss_update(&titus->ai);
  }
  const BossOffensePoint* point(int stage, int n) { return boss_frame_point(titus_frame(), stage, n); }
  int number_of(const BossOffensePoint* p) {
    int stage = 0, n = 0;
    return boss_frame_point_place(titus_frame(), p, &stage, &n) ? n : -1;
  }
  int type = -1;
  living_entity* titus = nullptr;
};

TEST_F(Titus, HisPointsKindsAndTheConsolesStage) {
  spawn_titus();
  struct Case {
    int stage, n, kind;
  } cases[] = {{1, 1, 0}, {1, 2, 1}, {1, 3, 2}, {2, 1, 3}, {2, 2, 4}, {2, 3, 0},
               {2, 4, 1}, {3, 1, 5}, {3, 2, -1}, {3, 3, 3}, {3, 4, 4}};
  for (const Case& c : cases) {
    ASSERT_NE(point(c.stage, c.n), nullptr) << c.stage << "/" << c.n;
    EXPECT_EQ(titus_offense_kind(point(c.stage, c.n)), c.kind) << c.stage << "/" << c.n;
  }
  EXPECT_EQ(titus_offense_kind(nullptr), -1);
  console_execute("titus_stage 2");
  boss_update(&titus->ai);
  EXPECT_EQ(titus_frame().stage, 2);
  EXPECT_TRUE(titus_timers().b->is_valid()) << "stage 2 begins with the quake phase";
  EXPECT_FALSE(titus_timers().c->is_valid());
  console_execute("titus_stage 7");
  EXPECT_EQ(kit.output.back(), "Invalid stage for titus rider\n");
  EXPECT_EQ(titus_frame().override_stage, 2);
  console_execute("titus_combat");
  EXPECT_EQ(kit.output.back(), "Setting titus' ai state to combat\n");
  EXPECT_TRUE(titus_frame().combat);
}

// One choice a second for a minute of stage 2, each offense taken as soon
// as it is chosen; the hero stands free, so each quake is followed by the
// charge. The phases change one choice after their 20 s have run.
TEST_F(Titus, StageTwosQuakeAndStrikePhasesAlternateEveryTwentySeconds) {
  spawn_titus();
  living_entity* h = hero("Ruvizo", {0, 0, 3});
  set_ratio(0.5f);
  ASSERT_EQ(titus_frame().stage, 2);
  std::vector<int> chosen;
  for (int s = 0; s <= 60; s++) {
    titus_frame().current = nullptr;
    ASSERT_EQ(titus_choose_offense(&titus->ai), 3) << s;
    EXPECT_EQ(titus_frame().target, h->handle);
    chosen.push_back(number_of(titus_frame().current));
    kit.advance(1.0f);
  }
  EXPECT_EQ(chosen[0], 1) << "stage 2 begins with its first point";
  std::set<int> strikes;
  // The phases turn one choice after their timers run out: at 20 s the
  // last quake is chosen (its charge at 21), at 40 s the last blow.
  int next = 1;
  for (int s = 0; s <= 60; s++) {
    const bool quakes = s <= 21 || s >= 41;
    if (quakes) {
      EXPECT_EQ(chosen[s], next) << "second " << s << ": a quake, then its charge";
      next = chosen[s] == 1 ? 2 : 1;
    } else {
      next = 1;
      EXPECT_TRUE(chosen[s] == 3 || chosen[s] == 4) << "second " << s;
      strikes.insert(chosen[s]);
    }
  }
  EXPECT_EQ(strikes, (std::set<int>{3, 4})) << "both blows of the strike phase";
  // A hero still busy after the quake: no charge, the strike points
  // instead, and the charge stays due.
  titus_frame().current = nullptr;
  h->ai.state = AI_STATE_COMBAT;
  titus_timers().phase[0] = 1;
  kit.seed(3);
  const float r = frand();
  kit.seed(3);
  ASSERT_EQ(titus_choose_offense(&titus->ai), 3);
  EXPECT_EQ(number_of(titus_frame().current), r > 0.5f ? 3 : 4);
  EXPECT_EQ(titus_timers().phase[0] & 1, 1);
}

TEST_F(Titus, HisQuakeStunsThoseWithinSixAndHisChargeItsTarget) {
  spawn_titus();
  living_entity* target = hero("Ruvizo", {0, 0, 5.5f});
  living_entity* near = hero("Zazuru", {3, 0, 0});
  living_entity* far = hero("Rivud", {0, 0, -6.1f});
  struct Seeded {
    int seed;
  } seeds[] = {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}};
  int others_stunned = 0;
  for (const Seeded& sd : seeds) {
    for (living_entity* h : {target, near, far}) ai_reset_to_idle(&h->ai);
    // Replay: the live list in order, the target stunned for sure, the
    // others on a draw below 0.8, each stun drawing its 2000-3000 ms.
    kit.seed(sd.seed);
    std::vector<std::pair<living_entity*, int>> expected;
    living_entity* list = entity_live_list();
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
      if (e->type != OBJ_PLAYER) continue;
      const vector d = e->pos - titus->pos;
      if (d.x * d.x + d.y * d.y + d.z * d.z >= 36.0f) continue;
      if (e != target && !(frand() < 0.8f)) continue;
      expected.push_back({e, 2000 + static_cast<int>(frand() * 1000.0f)});
    }
    kit.seed(sd.seed);
    titus_frame().current = point(2, 1);
    boss_attack_hit(titus, target);
    for (living_entity* h : {target, near, far}) {
      int ms = -1;
      for (auto& x : expected)
        if (x.first == h) ms = x.second;
      if (ms < 0) {
        EXPECT_NE(h->ai.state, AI_STATE_DISABLED) << h->get_name() << " seed " << sd.seed;
        continue;
      }
      EXPECT_TRUE(ai_is_in_state(&h->ai, AI_STATE_DISABLED, 47)) << h->get_name() << " seed " << sd.seed;
      EXPECT_EQ(h->ai.knock_down_ms, ms);
      others_stunned += h == near;
    }
    EXPECT_NE(far->ai.state, AI_STATE_DISABLED) << "6.1 away";
  }
  EXPECT_GT(others_stunned, 0);
  EXPECT_LT(others_stunned, 8) << "a fifth of the draws spare him";
  // The charge: its target alone, for 6000-9000 ms.
  for (living_entity* h : {target, near, far}) ai_reset_to_idle(&h->ai);
  kit.seed(11);
  const int ms = 6000 + static_cast<int>(frand() * 3000.0f);
  kit.seed(11);
  titus_frame().current = point(2, 2);
  boss_attack_hit(titus, target);
  EXPECT_TRUE(ai_is_in_state(&target->ai, AI_STATE_DISABLED, 47));
  EXPECT_EQ(target->ai.knock_down_ms, ms);
  EXPECT_NE(near->ai.state, AI_STATE_DISABLED);
  // The quake's area blow: everyone within 6 whom he can hit.
  titus_frame().current = point(2, 1);
  titus->combat.armed = 0;
  EXPECT_TRUE(boss_offense_begin(&titus->combat));
  EXPECT_EQ(titus_frame().area_count, 2);
}

TEST_F(Titus, HeVetoesBlowsWhileAMovePlaysAndChargesOnABusyHero) {
  spawn_titus();
  living_entity* h = hero("Ruvizo", {0, 0, 3});
  struct Case {
    const char* what;
    int stage, n;
    bool move_playing;
    int hero_state, hero_sub;
    bool veto;
  } cases[] = {
      {"a blow on a free hero", 2, 3, false, AI_STATE_IDLE, 0, false},
      {"a blow on a busy hero", 2, 3, false, AI_STATE_COMBAT, 22, false},
      {"a charge on a free hero", 2, 2, false, AI_STATE_IDLE, 0, false},
      {"a charge on a fighting hero", 2, 2, false, AI_STATE_COMBAT, 22, true},
      {"a charge on a casting hero", 3, 4, false, AI_STATE_CAST_SPELL, 0, true},
      {"a blow while his move plays", 2, 3, true, AI_STATE_IDLE, 0, true},
  };
  const Move_info* m = titus->find_move(9, 1);
  ASSERT_NE(m, nullptr) << "his special move (misc, variation 1)";
  for (const Case& c : cases) {
    titus->current_move_id = -1;
    if (c.move_playing) titus->play_move(m, 1.0f, false, true, 0);
    h->ai.state = c.hero_state;
    h->ai.sub_state = c.hero_sub;
    titus_frame().current = point(c.stage, c.n);
    EXPECT_EQ(boss_vetoes_attack(titus, h), c.veto) << c.what;
  }
  // Held back by a hero who stays busy, a charge would keep him in his
  // exchange for good: it gives way after 8001 ms as an unused point does.
  titus->current_move_id = -1;
  h->ai.state = AI_STATE_COMBAT;
  h->ai.sub_state = 22;
  titus_frame().target = h->handle;
  titus_frame().retarget.set(60000);
  boss_frame_take(titus_frame(), point(2, 2));
  ai_set_state(&titus->ai, AI_STATE_COMBAT, 15);
  kit.advance(8.0f);
  EXPECT_EQ(titus_choose_offense(&titus->ai), 5);
  EXPECT_EQ(titus_frame().current, point(2, 2));
  kit.advance(0.002f);
  EXPECT_EQ(titus_choose_offense(&titus->ai), 3);
  EXPECT_NE(titus_frame().current, point(2, 2));
}

TEST_F(Titus, StageThreesSpecialPassesOverAParalysedHero) {
  spawn_titus();
  living_entity* stiff = hero("Ruvizo", {0, 0, 3});
  living_entity* free = hero("Zazuru", {1, 0, 9});
  stiff->apply_status_effect(STATUS_PARALYZE, 60000, -1, 1.0f, -1, false);
  set_ratio(0.2f);
  ASSERT_EQ(titus_frame().stage, 3);
  titus_frame().target = stiff->handle;
  titus_frame().retarget.set(60000);
  ASSERT_EQ(titus_choose_offense(&titus->ai), 3);
  EXPECT_EQ(titus_frame().current, point(3, 1)) << "entering stage 3 makes the special due";
  EXPECT_EQ(titus_frame().target, free->handle);
  titus->ai.preferred_range = -1.0f;
  boss_get_offense_range(&titus->ai, nullptr, nullptr);
  EXPECT_FLOAT_EQ(titus->ai.preferred_range, 10.0f);
  // With the special and the eruption waiting, a paralysed target takes
  // only the quake, never the charge.
  titus_frame().target = stiff->handle;
  for (int seed = 1; seed <= 8; seed++) {
    titus_frame().current = nullptr;
    kit.seed(seed);
    ASSERT_EQ(titus_choose_offense(&titus->ai), 3);
    EXPECT_EQ(titus_frame().current, point(3, 3)) << seed;
  }
  // A free target: the charge on index 1 of weights 0.4 and 0.6.
  titus_frame().target = free->handle;
  for (int seed = 1; seed <= 8; seed++) {
    titus_frame().current = nullptr;
    kit.seed(seed);
    const bool charge = frand() * 1.0f >= 0.4f;
    kit.seed(seed);
    ASSERT_EQ(titus_choose_offense(&titus->ai), 3);
    EXPECT_EQ(titus_frame().current, point(3, charge ? 4 : 3)) << seed;
  }
  titus->ai.preferred_range = -1.0f;
  boss_get_offense_range(&titus->ai, nullptr, nullptr);
  EXPECT_FLOAT_EQ(titus->ai.preferred_range, titus->character->attack_radius) << "the reach outside a charge";
}

// The eruption waits for a hero within 5, runs without a new choice until
// its effect ends, and at its moment strikes those within its point's
// reach.
TEST_F(Titus, TheRockEruptionWaitsForSomebodyNearAndStrikesAtItsMoment) {
  spawn_titus();
  living_entity* h = hero("Ruvizo", {0, 0, 10});
  living_entity* out = hero("Zazuru", {0, 0, 12});
  set_ratio(0.2f);
  titus_timers().d->set(60000);
  titus_timers().e->set(0);
  titus_frame().target = h->handle;
  titus_frame().retarget.set(60000);
  for (int i = 0; i < 3; i++) {
    titus_frame().current = nullptr;
    ASSERT_EQ(titus_choose_offense(&titus->ai), 3);
    EXPECT_NE(titus_frame().current, point(3, 2)) << "nobody within 5";
    EXPECT_TRUE(titus_timers().e->elapsed());
  }
  // Within 5 of his edge, within the eruption's reach of 6 of his centre.
  h->pos = vector(0, 0, 4.0f);
  titus_frame().current = nullptr;
  ai_set_state(&titus->ai, AI_STATE_COMBAT, 22);
  boss_combat(&titus->ai);
  EXPECT_EQ(titus_frame().current, point(3, 2));
  EXPECT_EQ(titus->ai.sub_state, 61) << "the effect started at once";
  const int fx = titus_rock_effect();
  ASSERT_GE(fx, 0);
  bool named = false;
  for (const FakeFxInstance& f : kit.fx_instances) named |= f.name == "Titus-RockErrupt.VFX";
  EXPECT_TRUE(named);
  const float hp_near = h->hp, hp_out = out->hp;
  // Frames until the effect ends; the hit at frame 55.25 of it.
  int hit_frame = -1;
  for (int i = 0; i < 120 && titus_rock_effect() >= 0; i++) {
    kit.advance(1.0f / 30.0f);
    fx_frame(1.0f / 30.0f, false);
    if (hit_frame < 0 && h->hp < hp_near) hit_frame = i + 1;
    boss_combat(&titus->ai);
    if (titus_rock_effect() >= 0) {
      EXPECT_EQ(titus_frame().current, point(3, 2)) << "never interrupted";
    }
  }
  EXPECT_EQ(hit_frame, 56) << "frame 55.25 of the effect";
  EXPECT_EQ(out->hp, hp_out) << "12 away, past the reach of 6";
  EXPECT_EQ(titus_frame().current, nullptr) << "over with its effect";
  EXPECT_EQ(titus->ai.state, AI_STATE_IDLE);
  EXPECT_FALSE(titus_timers().e->elapsed()) << "the next one 50 s on";
}

// The fight as the driver runs it: started by the script's word, Titus
// goes through stage 2's quake phase and strike phase, then in stage 3
// the rock eruption bursts about him.
TEST_F(Titus, ThroughStageTwosPhasesIntoTheEruption) {
  boss_modules_reset();
  ai_behaviour_install();
  boss_layer_install();
  ASSERT_NE(boss_module(BOSS_TITUS), nullptr);
  ASSERT_NE(fx_hits().rock_eruption, nullptr);
  spawn_titus();
  living_entity* a = hero("Ruvizo", {-0.6f, 0, 3.2f});
  living_entity* b = hero("Zazuru", {0.6f, 0, 3.6f});
  for (living_entity* h : {a, b}) h->set_team(0);
  titus->set_team(2);
  titus->ai.state = AI_STATE_IDLE;
  ASSERT_TRUE(boss_start_fight(titus));
  auto frame = [&] {
    kit.frame();
    fx_frame(1.0f / 30.0f, false);
    ai_frame(1.0f / 30.0f);
  };
  std::set<int> stage2;
  float ratio = 0.5f;
  for (int i = 0; i < 30 * 50; i++) {
    titus->hp = ratio * static_cast<float>(titus->get_max_points(0));
    frame();
    if (titus_frame().current) stage2.insert(number_of(titus_frame().current));
  }
  EXPECT_EQ(titus_frame().stage, 2);
  EXPECT_TRUE(stage2.count(1)) << "the quake phase";
  EXPECT_TRUE(stage2.count(3) || stage2.count(4)) << "the strike phase";
  ratio = 0.2f;
  const float ha = a->hp, hb = b->hp;
  bool erupted = false;
  for (int i = 0; i < 30 * 40 && !(erupted && titus_rock_effect() < 0); i++) {
    titus->hp = ratio * static_cast<float>(titus->get_max_points(0));
    frame();
    erupted |= titus_rock_effect() >= 0;
  }
  EXPECT_EQ(titus_frame().stage, 3);
  EXPECT_TRUE(erupted) << "the rock eruption burst";
  EXPECT_TRUE(a->hp < ha || b->hp < hb) << "and struck";
}

// The demo world's Titus: his table gives his fight every point it names
// (spell 76 at range in stage 1, the quakes and charges of spell 59, the
// eruption's reach of 6), and his type has the special move he plays as
// the rock eruption bursts.
TEST_F(Titus, TheDemoWorldHoldsHisTableAndHisSpecialMove) {
  if (!test_bin_dir() || !std::filesystem::exists(std::filesystem::path(test_bin_dir()) / "make_demo"))
    GTEST_SKIP() << "make_demo is not built in this configuration";
  const std::filesystem::path root = std::filesystem::path(fresh_temp_dir("titus_demo")) / "demo";
  ASSERT_TRUE(write_demo_world(root));
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string t = read(root / "data" / "tables" / "boss" / "titus_boss.tbl");
  ASSERT_FALSE(t.empty());
  BossOffensePoint points[3 * BOSS_POINTS_PER_STAGE] = {};
  boss_read_table_text("titus_boss.tbl", t.c_str(), static_cast<int>(t.size()), 3, points);
  struct Case {
    int stage, n, spell;
  } cases[] = {{1, 1, -1}, {1, 2, -1}, {1, 3, 76}, {2, 1, 59}, {2, 2, 59}, {2, 3, -1},
               {2, 4, -1}, {3, 1, -1}, {3, 2, -1}, {3, 3, 59}, {3, 4, 59}};
  for (const Case& c : cases) {
    const BossOffensePoint& p = points[(c.stage - 1) * BOSS_POINTS_PER_STAGE + c.n - 1];
    EXPECT_TRUE(p.in_use) << c.stage << "/" << c.n;
    EXPECT_EQ(p.spell, c.spell) << c.stage << "/" << c.n;
  }
  EXPECT_FALSE(points[BOSS_POINTS_PER_STAGE + 4].in_use) << "four points in stage 2";
  EXPECT_FLOAT_EQ(points[2 * BOSS_POINTS_PER_STAGE + 1].max_range, 6.0f) << "the eruption strikes within 6";
  const std::string c = read(root / "data" / "tables" / "characterinfo" / "titus.tbl");
  ASSERT_FALSE(c.empty());
  const Character_info* ci = charinfo_load_table_text("titus.tbl", c.c_str(), static_cast<int>(c.size()));
  ASSERT_NE(ci, nullptr);
  EXPECT_NE(charinfo_get_move(ci, 9, 1, false), nullptr) << "his special move";
  EXPECT_NE(charinfo_get_move(ci, 0, 1, false), nullptr) << "his first blow";
}

}  // namespace
