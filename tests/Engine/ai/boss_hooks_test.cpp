// The boss hooks on the world kit: the per-type switch with a module
// plugged in (offense ranges and variations, attack range, positions lost
// in the riders' later stages, the forced behaviour, the heading turn),
// target gathering by sight and by the tally, mounting and dismounting the
// horse, and the taunt drawn from the seeded source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/table_words.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/timer.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

// The module handed to the hooks holds the addresses of these three, so a test changes what the
// hooks see just by assigning to them. They outlive the fixture, which is why SetUp puts them back
// before each test.
int Stage = 1;
const BossOffensePoint* Current = nullptr;
BossTally Tally;

struct BossHooks : ::testing::Test {
  WorldKit kit;
  void SetUp() override {
    boss_modules_reset();
    Stage = 1;
    Current = nullptr;
    Tally.clear();
  }
  void TearDown() override {
    // Registered modules and the level name are kept outside the fixture. Without this, a level
    // name set by the mounting test would carry over into whatever runs next.
    boss_modules_reset();
    boss_set_level_name("");
  }
  // Gives pointers, not values, so a module registered once follows later changes to Stage and
  // Current without being registered again.
  BossModule module() {
    BossModule m;
    m.stage = &Stage;
    m.current_offense = &Current;
    m.tally = &Tally;
    return m;
  }
  // A type by name, loaded as a complete demo creature when the kit lacks it.
  int load(const char* name) {
    // The lookup comes first so that asking for the same name twice gives the same type index
    // instead of adding a second creature of that name.
    const int i = charinfo_lookup(name);
    return i >= 0 ? i : kit.add_type(table_demo_creature(name, true));
  }
  living_entity* boss(const char* type, const vector& at) { return kit.spawn(load(type), at, OBJ_BOSS); }
};

TEST_F(BossHooks, OffensePointGivesRangeVariationAndEnd) {
  living_entity* phoenix = boss("Phoenix Rider", {0, 0, 0});
  living_entity* hero = kit.spawn(kit.type("Rat"), {6, 0, 0}, OBJ_PLAYER);
  ASSERT_TRUE(boss_register_module(BOSS_PHOENIX_RIDER, module()));
  // 12 is not one of the boss type ids, and a module offered for it must be refused.
  EXPECT_FALSE(boss_register_module(12, module()));
  // No attack under way: the reach decides, the variation is 0.
  EXPECT_EQ(boss_current_offense_variation(&phoenix->ai), 0);
  // The gap between the two bodies: centres 6.0 apart, less both radii. The maximum range is then
  // put 0.5 on either side of this gap, so that the range check has to flip.
  const float edge = 6.0f - phoenix->get_radius() - hero->get_radius();
  BossOffensePoint p{};
  p.min_range = 2.0f;
  p.max_range = edge + 0.5f;
  p.variation = 31;
  p.in_use = 1;
  Current = &p;
  float lo = -1, hi = -1;
  boss_get_offense_range(&phoenix->ai, &lo, &hi);
  EXPECT_FLOAT_EQ(lo, 2.0f);
  EXPECT_FLOAT_EQ(hi, edge + 0.5f);
  // Asking for the range also writes the point's maximum into the creature's preferred range, a
  // side effect that callers have to expect.
  EXPECT_FLOAT_EQ(phoenix->ai.preferred_range, edge + 0.5f);
  EXPECT_EQ(boss_current_offense_variation(&phoenix->ai), 31);
  EXPECT_TRUE(boss_in_attack_range(phoenix, hero));
  // The hooks reach the point through a pointer, so shortening it in place is enough for the next
  // check to fail.
  p.max_range = edge - 0.5f;
  EXPECT_FALSE(boss_in_attack_range(phoenix, hero));
  // The end of the attack clears Current through the module's pointer. An attack left set would go
  // on deciding range and variation.
  boss_on_attack_end(phoenix);
  EXPECT_EQ(Current, nullptr);
  // An ordinary creature of the same type id is no boss: no variation.
  living_entity* plain = kit.spawn(load("Phoenix Rider"), {0, 0, 3});
  // Set again because the attack's end cleared it. The 0 expected next therefore comes from the
  // missing OBJ_BOSS and not from a missing point.
  Current = &p;
  EXPECT_EQ(boss_current_offense_variation(&plain->ai), 0);
}

TEST_F(BossHooks, TypeRulesOfTheTable) {
  living_entity* zhorek = boss("Evil Zhorek", {0, 0, 0});
  living_entity* deviziv = boss("Deviziv", {0, 0, 10});
  living_entity* hero = kit.spawn(kit.type("Rat"), {0.5f, 0, 0}, OBJ_PLAYER);
  // Both heroes stand well within half a unit or so of their boss, 0.5 from one and 0.3 from the
  // other centre to centre, so distance cannot account for the different answers.
  living_entity* near = kit.spawn(kit.type("Rat"), {0, 0, 10.3f}, OBJ_PLAYER);
  EXPECT_FALSE(boss_in_attack_range(zhorek, hero));  // never, however close
  EXPECT_TRUE(boss_in_attack_range(deviziv, near));
  struct Case {
    const char* type;
    int id;
    bool own_targeting, plain_path;
  } cases[] = {{"Deviziv", BOSS_DEVIZIV, false, true},     {"Tiger Rider", BOSS_TIGER_RIDER, true, true},
               {"Dadevoz Ivido", BOSS_SERPENT, false, true}, {"Evil Zhorek", BOSS_ZHOREK, true, true},
               {"Titus", BOSS_TITUS, true, false},          {"Pyrul", BOSS_PYRUL, true, false},
               {"Machival", BOSS_MACHIVAL, true, true},     {"Rat", 86, false, true}};
  // The Rat row is the control: even spawned as OBJ_BOSS it has no targeting of its own and takes
  // the plain path. Titus and Pyrul are the two rows that do not take it.
  for (const Case& c : cases) {
    EXPECT_EQ(boss_type_has_own_targeting(c.id), c.own_targeting) << c.id;
    living_entity* e = kit.spawn(load(c.type), {20, 0, 20}, OBJ_BOSS);
    EXPECT_EQ(boss_type_id(e), c.id) << c.type;
    EXPECT_EQ(boss_uses_plain_path(e), c.plain_path) << c.id;
  }
  EXPECT_TRUE(boss_is_not_boss(hero));
  EXPECT_FALSE(boss_is_not_boss(zhorek));
}

TEST_F(BossHooks, RidersLoseTheirPositionsInLaterStages) {
  const int tiger = load("Tiger Rider"), phoenix = load("Phoenix Rider");
  // Their tags taken as looked up, so that spawning does not search the
  // kit's model (which has no attack tags) again.
  Character_infos[tiger].attack_tag_count = 3;
  // The two counts differ, 3 and 2, so that an answer taken from the wrong rider's type would
  // show.
  Character_infos[phoenix].attack_tag_count = 2;
  Character_infos[tiger].flags |= CIF_TAGS_RESOLVED;
  Character_infos[phoenix].flags |= CIF_TAGS_RESOLVED;
  living_entity* t = kit.spawn(tiger, {0, 0, 0}, OBJ_BOSS);
  living_entity* p = kit.spawn(phoenix, {5, 0, 0}, OBJ_BOSS);
  // The same type without OBJ_BOSS. It must keep all 3 positions at each stage, since the loss
  // belongs to the boss and not to the type.
  living_entity* plain = kit.spawn(tiger, {0, 0, 5});
  boss_register_module(BOSS_TIGER_RIDER, module());
  struct Case {
    int stage, tiger, phoenix;
    bool tiger_forces;
  } cases[] = {{1, 3, 2, true}, {2, 3, 0, true}, {3, 0, 0, false}};
  // Over stages 1, 2 and 3 the tiger gives 3, 3 and 0 positions, and its forced behaviour ends at
  // the same stage 3 at which the positions go.
  for (const Case& c : cases) {
    Stage = c.stage;
    // The phoenix has no module of its own here: its stage is read as 0.
    EXPECT_EQ(boss_attack_position_count(t), c.tiger) << c.stage;
    EXPECT_EQ(boss_attack_position_count(plain), 3) << c.stage;
    EXPECT_EQ(boss_forces_behaviour(BOSS_TIGER_RIDER), c.tiger_forces) << c.stage;
  }
  // Stage is still 3 from the loop's last pass, so the 2 shows that the tiger's module is not
  // consulted for the phoenix.
  EXPECT_EQ(boss_attack_position_count(p), 2);
  // Both riders now read the same Stage, yet they lose their positions at different points: the
  // phoenix from stage 2, the tiger not before stage 3.
  boss_register_module(BOSS_PHOENIX_RIDER, module());
  for (const Case& c : cases) {
    Stage = c.stage;
    EXPECT_EQ(boss_attack_position_count(p), c.stage > 1 ? 0 : 2) << c.stage;
  }
  EXPECT_FALSE(boss_forces_behaviour(BOSS_PHOENIX_RIDER));
  // The counts claim tags that the kit's model does not have, so they are zeroed before the test
  // leaves the type table behind.
  Character_infos[tiger].attack_tag_count = 0;
  Character_infos[phoenix].attack_tag_count = 0;
}

TEST_F(BossHooks, TheTigerTurnsAsideFromAStillCloseTarget) {
  living_entity* t = boss("Tiger Rider", {0, 0, 0});
  // The rat at (30, 0, 30) is spawned just to read its radius. The sum is the centre distance at
  // which the two bodies touch, so adding 1.5 or 2.5 to it sets the free space between them
  // directly.
  const float gap = t->get_radius() + kit.spawn(kit.type("Rat"), {30, 0, 30})->get_radius();
  living_entity* close = kit.spawn(kit.type("Rat"), {gap + 1.5f, 0, 0}, OBJ_PLAYER);
  boss_register_module(BOSS_TIGER_RIDER, module());
  t->ai.target = close->handle;
  Stage = 1;
  EXPECT_FLOAT_EQ(boss_step_heading_offset(&t->ai), 0.0f);
  Stage = 2;
  // At stage 2 with 1.5 of free space the heading is turned by -0.7. With 2.5 it is 0 again, so
  // the limit lies between the two.
  EXPECT_FLOAT_EQ(boss_step_heading_offset(&t->ai), -0.7f);
  close->pos = vector(gap + 2.5f, 0, 0);
  EXPECT_FLOAT_EQ(boss_step_heading_offset(&t->ai), 0.0f);
}

// Marks candidates by hit points so that the masks show the module's callback ran on each one: the
// hero given 40 gets 2, one at 30 or below gets 1.
void classify(living_entity*, BossCandidate* c) { c->mask = c->entity->hp > 30 ? 2u : 1u; }

TEST_F(BossHooks, TargetsAreTheHeroesSeenOrThatHurtIt) {
  living_entity* b = boss("Phoenix Rider", {0, 0, 0});
  b->orient = matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));  // facing +z
  BossModule m = module();
  m.classify_target = classify;
  boss_register_module(BOSS_PHOENIX_RIDER, m);
  const int rat = kit.type("Rat");
  const float sight = b->character->fov_range, close = b->character->detection_range;
  // Leaves a band beyond the close range but inside the sight range. The heroes ahead and behind
  // stand in that band, where only the facing can tell them apart.
  ASSERT_GT(sight, close + 4.0f);
  living_entity* ahead = kit.spawn(rat, {0, 0, close + 2.0f}, OBJ_PLAYER);   // in the cone
  living_entity* behind = kit.spawn(rat, {0, 0, -(close + 2.0f)}, OBJ_PLAYER);  // outside it
  living_entity* beside = kit.spawn(rat, {close * 0.5f, 0, 0}, OBJ_PLAYER);    // within close range
  living_entity* far = kit.spawn(rat, {0, 0, sight + 5.0f}, OBJ_PLAYER);
  // Nearer than most of the heroes and straight ahead, but not OBJ_PLAYER, so it must not be
  // gathered.
  living_entity* monster = kit.spawn(rat, {0, 0, 2});
  ahead->hp = 40;
  BossCandidate c[8];
  int n = boss_gather_targets(b, c, 8, &Tally);
  std::vector<living_entity*> got;
  for (int i = 0; i < n; i++) got.push_back(c[i].entity);
  // The order is compared as well, because the checks below read slot 0 as the hero ahead and slot
  // 1 as the one beside.
  EXPECT_EQ(got, (std::vector<living_entity*>{ahead, beside}));
  EXPECT_EQ(c[0].mask, 2u);
  EXPECT_EQ(c[1].mask, 1u);
  EXPECT_NEAR(c[0].distance, close + 2.0f - b->get_radius() - ahead->get_radius(), 1e-4);
  EXPECT_EQ(boss_candidate_index(c, n, beside->handle), 1);
  EXPECT_EQ(boss_candidate_index(c, n, monster->handle), -1);
  // The one behind hurt it: a candidate for twenty seconds.
  boss_record_damage(b, -5.0f, behind->handle, false);
  n = boss_gather_targets(b, c, 8, &Tally);
  EXPECT_EQ(n, 3);
  EXPECT_GE(boss_candidate_index(c, n, behind->handle), 0);
  // Half a second past the limit, with no new damage recorded. The one behind loses his place
  // because he is still outside the cone.
  kit.advance(20.5f);
  n = boss_gather_targets(b, c, 8, &Tally);
  EXPECT_EQ(boss_candidate_index(c, n, behind->handle), -1);
  EXPECT_EQ(boss_candidate_index(c, n, far->handle), -1);
}

TEST_F(BossHooks, MountingTakesANearHorseOrBringsOne) {
  living_entity* rider = boss("Tiger Rider", {0, 0, 0});
  living_entity* horse = kit.spawn_horse({3.0f, 0, 0});
  ASSERT_NE(horse, nullptr);
  const float edge = 3.0f - rider->get_radius() - horse->get_radius();
  ASSERT_LT(edge, BOSS_HORSE_SEARCH);
  // On this level the call must refuse even with a free horse within the search distance, and
  // leave the rider on foot.
  boss_set_level_name("jadeTEMPLE");
  EXPECT_FALSE(boss_mount_horse(rider));
  EXPECT_EQ(rider->get_mount(), nullptr);
  boss_set_level_name("rand-forest01");
  EXPECT_TRUE(boss_mount_horse(rider));
  EXPECT_EQ(rider->get_mount(), horse);
  // The link is kept on both sides, and dismounting has to clear both: a stale rider would leave
  // the horse looking taken.
  EXPECT_EQ(horse->get_rider(), rider);
  EXPECT_TRUE(boss_mount_horse(rider));  // already mounted
  // Dismounted, the horse is sent off along a walk order.
  boss_dismount_and_release(rider);
  EXPECT_EQ(rider->get_mount(), nullptr);
  EXPECT_EQ(horse->get_rider(), nullptr);
  EXPECT_GE(ai_queue_find(&horse->ai, 1, AI_ACTION_WALK, 0, -1, nullptr, 0, AI_NO_SPELL), 0);
  // A free horse 4.0 or more away is not taken: a new one comes.
  horse->pos = vector(4.0f + rider->get_radius() + horse->get_radius() + 0.1f, 0, 0);
  EXPECT_TRUE(boss_mount_horse(rider));
  living_entity* brought = rider->get_mount();
  ASSERT_NE(brought, nullptr);
  EXPECT_NE(brought, horse);
  // Removal only marks the horse, setting OF_DELETE and clearing OF_ACTIVE, so the pointer can
  // still be read in the checks that follow.
  EXPECT_EQ(boss_remove_mount(rider), brought);
  EXPECT_TRUE(brought->flags & OF_DELETE);
  EXPECT_FALSE(brought->flags & OF_ACTIVE);
}

std::vector<int> Taunts;
void record_taunt(int sound, const vector&) { Taunts.push_back(sound); }

TEST_F(BossHooks, TauntsFromTheSeededDrawWhileTheLevelPlays) {
  boss_set_taunt_sound(record_taunt);
  Taunts.clear();
  const uint32_t saved = GameFlags;
  // Assigns the whole word, which also clears GF_LEVEL_IN_PLAY and GF_CUTSCENE. The old value is
  // put back at the end because the flags are global.
  GameFlags = GF_SINGLE_PLAYER;
  boss_reset_taunt_timer();
  boss_taunt(vector(0, 0, 0));  // the level is not in play: nothing, re-armed
  EXPECT_TRUE(Taunts.empty());
  GameFlags |= GF_LEVEL_IN_PLAY;
  boss_taunt(vector(0, 0, 0));  // not yet due
  EXPECT_TRUE(Taunts.empty());
  std::vector<int> want;
  for (int i = 0; i < 12; i++) {
    // Long enough for the taunt to fall due again in each pass.
    kit.advance(8.1f);
    kit.seed(100 + i);
    const float r = frand();
    // Three quarters of the draws speak, a quarter each for sounds 8, 9 and 10: 0.3 gives 9, 0.6
    // gives 10, and 0.8 gives silence.
    if (r < 0.75f) want.push_back(r < 0.25f ? 8 : r < 0.5f ? 9 : 10);
    // Seeded again with the same number because the prediction used up the draw. The taunt must
    // meet the same value.
    kit.seed(100 + i);
    boss_taunt(vector(0, 0, 0));
  }
  EXPECT_EQ(Taunts, want);
  // The taunt is due once more, so an unchanged list shows that the cutscene alone holds it back.
  GameFlags |= GF_CUTSCENE;
  kit.advance(8.1f);
  boss_taunt(vector(0, 0, 0));
  EXPECT_EQ(Taunts, want);
  GameFlags = saved;
  boss_set_taunt_sound(nullptr);
}

// What the kit gives boss tests: a named move's tags at their times as the
// moves play, the level's navpoints through the world's lookup, and the
// spells a boss casts or lands.
TEST_F(BossHooks, TheKitServesMoveTagsNavpointsAndRecordsBossSpells) {
  const int rat = kit.type("Rat");
  const Move_info* bite = nullptr;
  // Takes the first named move whose first trigger slot is empty, so that the tag counted below
  // can only be the one added here.
  for (int list = 0; list < NUM_MOVE_LISTS && !bite; list++)
    for (const Move_info* m = Character_infos[rat].moves[list]; m && !bite; m = m->next)
      if (m->action && !m->triggers[0].type) bite = m;
  ASSERT_NE(bite, nullptr);
  const std::string name = bite->action ? bite->action : "";
  kit.set_anim(rat, name.c_str(), 1.0f, 0.0f);
  kit.add_move_tag(rat, name.c_str(), 10, 0.5f);
  kit.add_move_tag(rat, name.c_str(), 10, 0.4f);  // a kind again moves, no second one
  int tags = 0;
  for (const MoveTrigger& t : bite->triggers) tags += t.type == 10;
  EXPECT_EQ(tags, 1);
  living_entity* e = kit.spawn(rat, {0, 0, 0});
  e->play_move(bite, 1.0f, false, true, 0);
  EXPECT_EQ(kit.move_frame(e), 0);
  EXPECT_EQ(e->move_tag_state(10), 0);
  kit.run(0.4f);
  // Moves run at 30 frames a second: 0.4 s is frame 12, which is also where the second
  // add_move_tag put the tag.
  EXPECT_EQ(kit.move_frame(e), 12);
  EXPECT_EQ(e->move_tag_state(10), 1) << "reached at 0.4 s";
  // Reading the tag uses it up. A caller that asks twice in one frame gets it the first time only.
  EXPECT_EQ(e->move_tag_state(10), 0) << "once";

  kit.add_navpoint("$Tele_01", {4, 1, -2}, 1.5f, 2);
  vector p;
  float heading = 0.0f;
  int layer = -1;
  // Added as "$Tele_01" and asked for as "$tele_01": the lookup must ignore case.
  ASSERT_TRUE(entity_world().navpoint("$tele_01", &p, &heading, &layer));
  EXPECT_FLOAT_EQ(p.x, 4.0f);
  EXPECT_FLOAT_EQ(heading, 1.5f);
  EXPECT_EQ(layer, 2);
  EXPECT_FALSE(entity_world().navpoint("$tele_02", &p, &heading, &layer));

  living_entity* b = boss("Phoenix Rider", {0, 0, 0});
  living_entity* hero = kit.spawn(kit.type("Rat"), {3, 0, 0}, OBJ_PLAYER);
  const vector aim(5, 0, 5);
  // With no target entity the spell goes to the point, while boss_spell_hit lands on the hero at
  // once. The records must keep the two apart through at_point and direct.
  boss_cast_spell(b, 29, nullptr, &aim);
  boss_spell_hit(b, 73, hero);
  ASSERT_EQ(kit.spells.size(), 2u);
  EXPECT_EQ(kit.spells[0].caster, b->handle);
  EXPECT_EQ(kit.spells[0].spell, 29);
  EXPECT_TRUE(kit.spells[0].at_point);
  EXPECT_FLOAT_EQ(kit.spells[0].point.z, 5.0f);
  EXPECT_EQ(kit.spells[1].target, hero->handle);
  EXPECT_TRUE(kit.spells[1].direct);

  ai_queue_walk_to(&hero->ai, {2, 0, 2}, 0, false, 5000);
  const std::vector<WorldKit::Queued> q = kit.queued(hero);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].priority, 5000);
}

}  // namespace
