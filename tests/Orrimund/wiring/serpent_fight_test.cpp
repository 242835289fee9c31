// The Dadevoz Ivido's fight as the running game plays it, from his first
// nightmare in the saddle to the sweep on foot that strikes every hero in
// front of him: the game's own start-up plugs his module in, and each frame
// runs the world, the AI and the fight.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>
#include <string>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/entity_grid.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_table.h"
#include "Engine/ai/boss_serpent.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "Orrimund/player/party.h"
#include "Engine/Objects/items.h"
#include "quarn/os/console.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/rider_tables.h"

namespace {

constexpr float FRAME = 1.0f / 30.0f;

class SerpentFight : public WorldTest {
 protected:
  // The draws his choices take: the seeded fight runs over several.
  virtual int seed() const { return 1; }
  void SetUp() override {
    kit.seed(seed());
    game_wiring_install_single_player();
    boss_set_level_name("rand-plains");
    kit.add_arena(60.0f);
    kit.serve_boss_table("serp_boss.tbl", boss_table_text(3, boss_demo_serpent_table()));
    horse = kit.spawn_horse({1, 0, 0});
    // Made at his table's level, as the shrine makes him.
    serpent = kit.spawn(kit.add_type(table_demo_serpent_rider()), {0, 0, 0}, OBJ_BOSS, Shrine_riders_level);
    for (int i = 0; i < 2; i++) {
      heroes[i] = kit.spawn(kit.type(i ? "Zazuru" : "Ruvizo"), {i ? 1.0f : -1.0f, 0, 2.5f}, OBJ_PLAYER);
      heroes[i]->set_ai_enabled(false);
    }
    // A third stands behind him, outside the sweep.
    behind = kit.spawn(kit.type("Rivud"), {0, 0, -2.5f}, OBJ_PLAYER);
    behind->set_ai_enabled(false);
    // First-level heroes before a rider of his level: they take his blows
    // without falling, and the test follows his choices, not their end.
    for (living_entity* h : {heroes[0], heroes[1], behind}) h->max_hp_base = h->hp = 100000.0f;
  }
  void TearDown() override {
    boss_set_level_name("");
    party_free_all();
    GameFlags = 0;
  }
  void frame() {
    kit.frame(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
    // He faces the two heroes while he rides: the test follows his
    // choices, not his turns.
    if (face_heroes) serpent->orient = matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  }
  bool face_heroes = true;
  void heal() {
    for (living_entity* h : {heroes[0], heroes[1], behind}) h->hp = static_cast<float>(h->get_max_points(0));
  }
  living_entity* horse = nullptr;
  living_entity* serpent = nullptr;
  living_entity* heroes[2] = {};
  living_entity* behind = nullptr;
};

// Held by his level's script until his intro lets him go, he sits in the
// saddle from the moment he is made: his own updates, which keep him on the
// seat in the fight, do not run while he is held.
TEST_F(SerpentFight, HeldForHisIntroHeSitsInTheSaddle) {
  ASSERT_EQ(serpent->get_mount(), horse);
  EXPECT_NEAR(serpent->pos.x, horse->pos.x, 1e-4f) << "on the horse, not beside it";
  EXPECT_NEAR(serpent->pos.z, horse->pos.z, 1e-4f);
  serpent->set_ai_enabled(false);
  for (int f = 0; f < 30; f++) {
    kit.frame(1.0f / 30.0f);
    ai_frame(1.0f / 30.0f);
  }
  EXPECT_NEAR(serpent->pos.x, horse->pos.x, 1e-4f) << "still there, held";
  EXPECT_NEAR(serpent->pos.z, horse->pos.z, 1e-4f);
}

// Every sweep, whatever the draws, strikes exactly the heroes inside its
// arc (the reach and facing of his sweep's row) as it begins: where he
// stepped toward one hero, the other, out of the arc, is spared, as is one
// behind him.
class SerpentFightSeeds : public SerpentFight, public ::testing::WithParamInterface<int> {
 protected:
  int seed() const override { return GetParam(); }
};

struct Sweep {
  std::set<int> arc, struck;
};
std::vector<Sweep> Sweeps;
bool (*Sweep_begin)(combat_state*) = nullptr;
bool (*Sweep_hit)(combat_state*) = nullptr;

// The heroes the sweep's point reaches from where he stands, as its table
// row gives them: reach from edge to edge, facing by the cosine limit.
std::set<int> heroes_in_arc(const living_entity* boss) {
  const BossOffensePoint* p = serpent_point(3, 1);
  std::set<int> in;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    if (e->type != OBJ_PLAYER || (e->state & ES_DEAD)) continue;
    const float dx = e->pos.x - boss->pos.x, dz = e->pos.z - boss->pos.z;
    const float len = std::hypot(dx, dz);
    if (len - boss->get_radius() - e->get_radius() > p->max_range) continue;
    if (len > 0.0f && (dx * boss->orient.forward.x + dz * boss->orient.forward.z) / len < p->facing) continue;
    in.insert(e->handle);
  }
  return in;
}

std::map<int, float> hit_points() {
  std::map<int, float> hp;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
    if (e->type == OBJ_PLAYER) hp[e->handle] = e->hp;
  return hp;
}

// He chooses his blow anew each frame no blow runs, and each choice
// engages: on foot, reaching a hero on the run, he stops there to turn and
// strike (running on, he circled the hero and never swung), so every draw
// brings sweeps. From the saddle some draws bring no blow in the first half
// minute; those runs have nothing here to check and say so.
TEST_P(SerpentFightSeeds, FromHisFirstNightmareToSweepsThatStrikeTheHeroesInTheirArc) {
  ASSERT_EQ(serpent->get_mount(), horse);
  EXPECT_TRUE(boss_start_fight(serpent));
  int first_spell = -1;
  bool struck = false;
  for (int f = 0; f < 30 * 30 && first_spell < 0 && !struck; f++) {
    heal();
    const float full = heroes[0]->hp + heroes[1]->hp + behind->hp;
    frame();
    for (const BossSpellUse& u : kit.spells)
      if (u.caster == serpent->handle && first_spell < 0) first_spell = u.spell;
    struck = first_spell < 0 && heroes[0]->hp + heroes[1]->hp + behind->hp < full;
  }
  if (first_spell < 0 && !struck) GTEST_SKIP() << "no blow from the saddle in 30 s on these draws";
  EXPECT_EQ(first_spell, 72) << "his first attack from the saddle is the nightmare";
  EXPECT_EQ(serpent_stage(), 1);
  serpent->hp = 0.2f * static_cast<float>(serpent->get_max_points(0));
  for (int f = 0; f < 30 * 5 && serpent_stage() != 3; f++) frame();
  ASSERT_EQ(serpent_stage(), 3);
  // His horse carried him in among the heroes for his blows from the
  // saddle: on foot he is set back where the two stand before him and the
  // third behind, his horse led off (the arena has no nodes for it to walk
  // to), and he turns to his blows himself.
  serpent->pos = vector(0, 0, 0);
  entity_grid_moved(serpent);
  horse->pos = vector(20, 0, -20);
  entity_grid_moved(horse);
  face_heroes = false;

  // The sweep's own start and hit, watched through his module.
  BossModule m = *boss_module(BOSS_SERPENT);
  const BossModule own = m;
  Sweeps.clear();
  Sweep_begin = m.offense_begin;
  Sweep_hit = m.offense_hit;
  m.offense_begin = [](combat_state* cs) {
    const std::set<int> arc = heroes_in_arc(cs->owner);
    const bool r = Sweep_begin(cs);
    if (r && serpent_attack_type(cs->owner) == 83) Sweeps.push_back(Sweep{arc, {}});
    return r;
  };
  m.offense_hit = [](combat_state* cs) {
    const bool sweep = serpent_attack_type(cs->owner) == 83;
    const std::map<int, float> before = hit_points();
    const bool r = Sweep_hit(cs);
    if (r && sweep && !Sweeps.empty())
      for (const auto& [h, hp] : hit_points())
        if (hp < before.at(h)) Sweeps.back().struck.insert(h);
    return r;
  };
  boss_register_module(BOSS_SERPENT, m);
  int blows = 0;
  for (int f = 0; f < 30 * 120 && Sweeps.size() < 6; f++) {
    heal();
    // The heroes' blows would bring him to 0, where his level's scene would
    // take him and his blows no longer land: he is kept on foot in the fight.
    if (serpent->hp < 1.0f) serpent->hp = 0.2f * static_cast<float>(serpent->get_max_points(0));
    const float full = heroes[0]->hp + heroes[1]->hp + behind->hp;
    frame();
    blows += heroes[0]->hp + heroes[1]->hp + behind->hp < full;
  }
  boss_register_module(BOSS_SERPENT, own);
  ASSERT_FALSE(Sweeps.empty()) << "no sweep on foot in two minutes (" << blows << " frames struck)";
  for (size_t i = 0; i < Sweeps.size(); i++) {
    // A sweep begun in the last frame has not struck yet.
    if (i + 1 == Sweeps.size() && Sweeps[i].struck.empty()) continue;
    EXPECT_FALSE(Sweeps[i].arc.empty()) << "sweep " << i << " began with nobody in its arc";
    EXPECT_EQ(Sweeps[i].struck, Sweeps[i].arc) << "sweep " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SerpentFightSeeds, ::testing::Range(1, 21));

}  // namespace

namespace {

// A hero far off: the horse carries him, first into the nightmare's reach,
// then up to the hero for the push and the sickle, struck from the saddle.
TEST_F(SerpentFight, HisHorseCarriesHimToAHeroFarOff) {
  for (living_entity* h : {heroes[0], heroes[1], behind}) h->pos = vector(h->pos.x, 0.0f, h->pos.z + 30.0f);
  const vector start = horse->pos;
  ASSERT_TRUE(boss_start_fight(serpent));
  bool nightmare = false, struck = false;
  for (int f = 0; f < 30 * 60 && !struck; f++) {
    heal();
    const float full = heroes[0]->hp + heroes[1]->hp + behind->hp;
    kit.frame(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
    for (const BossSpellUse& u : kit.spells) nightmare |= u.spell == 72 && u.caster == serpent->handle;
    struck = nightmare && heroes[0]->hp + heroes[1]->hp + behind->hp < full;
  }
  EXPECT_TRUE(nightmare);
  EXPECT_TRUE(struck) << "a blow of his lands on a hero";
  EXPECT_EQ(serpent->get_mount(), horse) << "still in the saddle";
  const float dx = horse->pos.x - start.x, dz = horse->pos.z - start.z;
  EXPECT_GT(std::sqrt(dx * dx + dz * dz), 20.0f) << "the horse carried him";
  const float hx = serpent->pos.x - horse->pos.x, hz = serpent->pos.z - horse->pos.z;
  EXPECT_LT(hx * hx + hz * hz, 1.0f) << "he sits on it";
}

}  // namespace

namespace {

// He rides in with the Fangsickle in hand; a stage-1 set-up run again (the
// console's serpent_stage) keeps that sickle and takes none more from the
// finite item pool, and on foot he fights on with it.
TEST_F(SerpentFight, HeRidesWithTheFangsickleAndKeepsTheOneSickle) {
  const item_instance* sickle = serpent->equipment[EQ_WEAPON];
  ASSERT_NE(sickle, nullptr) << "his sickle in his hand";
  EXPECT_STREQ(sickle->info->name, "Fangsickle");
  const int live = Num_live_items;
  for (const char* line : {"serpent_stage 3", "serpent_stage 1", "serpent_stage 3", "serpent_stage 1"}) {
    console_execute(line);
    const int stage = line[14] - '0';
    for (int f = 0; f < 30 && serpent_stage() != stage; f++) frame();
    ASSERT_EQ(serpent_stage(), stage) << line;
    EXPECT_EQ(serpent->equipment[EQ_WEAPON], sickle) << line;
  }
  EXPECT_EQ(Num_live_items, live);
}

}  // namespace
