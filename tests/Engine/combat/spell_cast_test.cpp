// Releasing spells on the world kit: local hits against values worked out
// here, deliveries by spell, the RLS_SPL record read from bytes laid out
// by hand, and a networked release applied on the receiving side.
#include "Engine/Objects/spell_cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/objects.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "tests/support/le_bytes.h"
#include "tests/support/world_kit.h"

namespace {

// Spells are released on a small world of one hero and one rat, and the outcome is compared with
// numbers worked out in the tests. Some tests call spell_cast() for the whole path, others
// get_hit_by_spell() for the hit alone. The later ones treat a release as bytes: records built by
// head() are read, checked, written back or refused, and at the end a networked cast is caught by
// a send hook and applied again through rls_spl_received(). The spell table, No_resist and
// GameFlags are global, so a change to them reaches beyond the test that makes it.
class Spell_cast_test : public WorldTest {
 protected:
  void SetUp() override {
    hero = kit.spawn(kit.type("Zazuru"), {0, 0, 0}, OBJ_PLAYER);
    rat = kit.spawn(kit.type("Rat"), {0, 0, 2});
    // Many expected values below rest on this level: five dice for the heal, 20 x 5 = 100 points
    // for spell 104, 40 x 0.05 x 5 = 10 for the mind drain.
    hero->level = 5;
    // Heals of eight-sided dice and a named effect for the timed hit.
    Spells[0].die = Spells[4].die = 8;
    Spells[12].hit_effect = "death-touch.vfx";
  }
  // Runs even when an ASSERT has ended a test early, so the global switches never carry over into
  // the next one.
  void TearDown() override {
    No_resist = false;
    GameFlags &= ~GF_NETWORKED;
  }
  // Delayed hits come from the effects, so time has to pass for them as well as for the world.
  // Steps are whole and rounded up, and flagged objects are torn down before the effects run.
  void effect_frames(float seconds, float dt = 1.0f / 30.0f) {
    for (float t = 0; t < seconds; t += dt) {
      kit.advance(dt);
      objects_delete_pending();
      fx_frame(dt, false);
    }
  }
  living_entity* hero = nullptr;
  living_entity* rat = nullptr;
};

TEST_F(Spell_cast_test, HealAddsLevelManyDiceOfTheSpell) {
  hero->hp = 1.0f;
  const int die = Spells[0].die;
  ASSERT_GT(die, 0);
  // The same seed is set twice: first the test draws the dice itself, then the cast draws them
  // again. This holds only as long as the cast takes no other random number before its dice.
  kit.seed(7);
  float sum = 0.0f;
  // One die gives 1 to 8: a draw of 0.5 makes floor(0.5 x 8 + 1) = 5. Five levels therefore heal
  // between 5 and 40.
  for (int i = 0; i < hero->level; i++) sum += std::floor(frand() * die + 1.0f);
  kit.seed(7);
  spell_cast(hero, 0, hero->handle, nullptr, nullptr, nullptr, SS_CAST);
  // The heal stops at the hero's maximum, so the expected sum is cut there too.
  const float max = static_cast<float>(hero->get_max_points(0));
  EXPECT_FLOAT_EQ(hero->hp, std::min(max, 1.0f + sum));
}

TEST_F(Spell_cast_test, FixedDamageSpellsTakeTheirMultipleOfTheCastersLevel) {
  struct Case {
    int spell;
    float per_level;
  } cases[] = {{104, 20.0f}, {105, 7.0f}};
  // Each case starts again from 500 points: spell 104 leaves 500 - 20 x 5 = 400, spell 105 leaves
  // 500 - 7 x 5 = 465.
  for (const Case& c : cases) {
    rat->hp = 500.0f;
    rat->max_hp_base = 500;
    rat->get_hit_by_spell(c.spell, hero->handle, nullptr, nullptr, SS_CAST, nullptr, 0.0f, true);
    EXPECT_FLOAT_EQ(rat->hp, 500.0f - c.per_level * hero->level) << "spell " << c.spell;
  }
}

TEST_F(Spell_cast_test, DrainsTakeWhatTheirFormulaSays) {
  // Without this a resisted hit could leave the action points untouched and the exact values below
  // would not hold.
  No_resist = true;
  rat->max_ap_base = 100;
  rat->ap = 60;
  rat->get_hit_by_spell(63, hero->handle, nullptr, nullptr, SS_CAST, nullptr, 40.0f, true);
  // 40 x 0.05 x 5 = 10, so the rat goes from 60 to 50, where the next drain begins.
  EXPECT_EQ(rat->ap, 60 - 10) << "mind drain: amount x 0.05 x level";
  // The amount passed is 0: this drain takes one point a level and leaves 50 - 5 = 45.
  rat->get_hit_by_spell(68, hero->handle, nullptr, nullptr, SS_CAST, nullptr, 0.0f, true);
  EXPECT_EQ(rat->ap, 50 - hero->level);
}

TEST_F(Spell_cast_test, NoResistMakesEveryStatusTakeHold) {
  No_resist = true;
  const int slot = spell_status_slot(7);
  // Twenty seeds, so that one lucky draw cannot pass for the switch at work.
  for (int seed = 1; seed <= 20; seed++) {
    kit.seed(seed);
    // The status left by the seed before is cured first; otherwise it would satisfy the check even
    // if the new hit had failed.
    rat->cure_status_effect(slot, true, false);
    rat->get_hit_by_spell(7, hero->handle, nullptr, nullptr, SS_CAST, nullptr, 0.0f, true);
    EXPECT_TRUE(rat->has_status_effect(slot)) << "seed " << seed;
  }
}

TEST_F(Spell_cast_test, LastingStatusEndsWhenItsTimeRunsOut) {
  No_resist = true;
  const int slot = spell_status_slot(7);
  rat->get_hit_by_spell(7, hero->handle, nullptr, nullptr, SS_CAST, nullptr, 0.0f, true);
  ASSERT_TRUE(rat->has_status_effect(slot));
  // The status time is in milliseconds. It is read back, not assumed, and one second is added so
  // that the end is surely passed.
  const float seconds = rat->get_status_effect_time(slot) / 1000.0f;
  kit.run(seconds + 1.0f);
  EXPECT_FALSE(rat->has_status_effect(slot));
}

TEST_F(Spell_cast_test, TimedSpellsHitAfterTheirDelay) {
  spell_cast(hero, 12, rat->handle, nullptr, nullptr, nullptr, SS_CAST);
  // The delay lies between the two checks: nothing after 0.9 s, one hit once 1.1 s have passed.
  effect_frames(0.9f);
  EXPECT_TRUE(kit.fx_hits.empty());
  effect_frames(0.2f);
  ASSERT_EQ(kit.fx_hits.size(), 1u);
  EXPECT_EQ(kit.fx_hits[0], "12 " + std::to_string(rat->handle));
}

// The raising spells (the Ghost Rider's dead, Dark Ruvizo's minions) bring
// the sleeping body they are aimed at back where they aim, on the caster's
// side; they make no creature of their own.
TEST_F(Spell_cast_test, RaisingSpellsWakeTheAimedBodyWhereTheyAim) {
  // Every spell gets a fresh body, since the one before has already been raised and moved.
  for (int s : {81, 82, 83, 92, 94, 95, 96}) {
    living_entity* body = kit.spawn(kit.type("Rat"), {20, 0, 20});
    body->state |= ES_DEAD;
    body->set_ai_enabled(false);
    // Team 5 differs from the caster's 2, so the last check can only pass if the body has changed
    // sides.
    body->set_team(5);
    rat->set_team(2);
    const vector at(3.0f, 0.0f, 4.0f);
    // Counted after the body was spawned, so any difference comes from the cast.
    const int before = entity_count(entity_live_list());
    spell_cast(rat, s, body->handle, &at, nullptr, nullptr, SS_CAST);
    EXPECT_EQ(entity_count(entity_live_list()), before) << s << ": no new creature";
    EXPECT_FLOAT_EQ(body->pos.x, 3.0f) << s;
    EXPECT_FLOAT_EQ(body->pos.z, 4.0f) << s;
    EXPECT_FALSE(body->state & ES_DEAD) << s;
    EXPECT_TRUE(body->state & ES_SUMMONED) << s;
    EXPECT_EQ(body->get_team(), 2) << s;
  }
}

TEST_F(Spell_cast_test, PartySpellOfAPlayerReachesEveryLivingHero) {
  living_entity* other = kit.spawn(kit.type("Zazuru"), {2, 0, 0}, OBJ_PLAYER);
  // One point each leaves room for a heal to show; at full points it would change nothing.
  hero->hp = other->hp = 1.0f;
  rat->hp = 1.0f;
  // No target is named (-1): the spell finds its own, and the rat, wounded as well, must be left
  // out.
  spell_cast(hero, 4, -1, nullptr, nullptr, nullptr, SS_CAST);
  EXPECT_GT(hero->hp, 1.0f);
  EXPECT_GT(other->hp, 1.0f);
  EXPECT_FLOAT_EQ(rat->hp, 1.0f);
}

TEST_F(Spell_cast_test, PartySpellOfACreatureOutsideItsGroupAlsoHitsItself) {
  living_entity* ally = kit.spawn(kit.type("Rat"), {3, 0, 3});
  living_entity* loner = kit.spawn(kit.type("Rat"), {4, 0, 4});
  ally->set_team(2);
  loner->set_team(3);
  ally->hp = loner->hp = 1.0f;
  // The caster stands alone on team 3. It is healed itself, while the rat of team 2 gets nothing
  // although it is of the same type and near.
  spell_cast(loner, 4, -1, nullptr, nullptr, nullptr, SS_CAST);
  EXPECT_GT(loner->hp, 1.0f);
  EXPECT_FLOAT_EQ(ally->hp, 1.0f);
}

TEST_F(Spell_cast_test, TypeSpecialOfABlowActsOnTheOtherFighterOrOnItsCarrierWhenBeneficial) {
  No_resist = true;
  // Both the type and the spell's flags are shared data. They are saved here and put back at the
  // end.
  Character_info saved = *hero->character;
  const uint32_t flags = Spells[68].flags;
  hero->character->special_spell = 68;
  // The special has a level of its own, 4, chosen apart from the hero's 5: a drain of one point a
  // level then shows which was used, 50 - 4 = 46 and not 45.
  hero->character->special_extra = 4;
  // A chance of 1 fires at every blow, so no seed is needed.
  hero->character->special_chance = 1.0f;
  rat->max_ap_base = hero->max_ap_base = 100;
  rat->ap = hero->ap = 50;
  Spells[68].flags = SPELL_HIT_ONLY;
  spell_apply_on_hit_spells(hero, rat, 10.0f);
  EXPECT_EQ(rat->ap, 46) << "the special's own level";
  EXPECT_EQ(hero->ap, 50);
  // The flag alone decides who is struck. Spell 68 still drains, but now it takes the 4 points
  // from the hero who carries it.
  Spells[68].flags = SPELL_HIT_ONLY | SPELL_BENEFICIAL;
  spell_apply_on_hit_spells(hero, rat, 10.0f);
  EXPECT_EQ(hero->ap, 46);
  hero->character->special_chance = 0.0f;
  spell_apply_on_hit_spells(hero, rat, 10.0f);
  EXPECT_EQ(hero->ap, 46) << "chance 0 never fires";
  Spells[68].flags = flags;
  *hero->character = saved;
}

// Records laid out by hand as the wire says: little-endian words.
using Words = LeBytes;

// A float as the word that holds its bits, so that floats and whole numbers can stand in one list
// and be compared exactly, without rounding.
uint32_t bits(float x) {
  uint32_t v;
  std::memcpy(&v, &x, 4);
  return v;
}

// caster 11, the spell, target 22, a point (1.5, 0, -2.25) or none, no item,
// a plain cast, then the packed word as three values.
Words head(int spell, bool point, int32_t kind, uint32_t mask, uint32_t category) {
  // Without a point the head is nine words, 36 bytes: caster, spell, target, marker, item, source
  // and the three packed values. A point adds 12 bytes, and so does a release position.
  Words w;
  w.u32(11).u32(static_cast<uint32_t>(spell)).u32(22);
  // The marker stands in both forms: 0 says that a point follows, -1 that none does.
  if (point) w.u32(0).f32(1.5f).f32(0.0f).f32(-2.25f);
  else w.u32(-1);
  w.u32(-1).u32(SS_CAST);
  // These two spells carry a release position of three words more, whether or not there is a
  // point.
  if (spell == 29 || spell == 31) w.f32(0.5f).f32(1.0f).f32(-3.0f);
  w.u32(static_cast<uint32_t>(kind)).u32(mask).u32(category);
  return w;
}

TEST_F(Spell_cast_test, RlsSplReadsEveryReleaseKindByteByByteAndWritesItBack) {
  struct Case {
    int32_t kind;
    int spell;
    std::vector<uint32_t> data;  // the kind's words in wire order
    std::vector<std::pair<int, uint32_t>> outcome;  // outcome word, value
  };
  // The wire mixes pairs that the outcome keeps apart. Kind 3 sends target, amount, target,
  // amount: 30, -4, 31, -5 land in words 1, 7, 2 and 8. Kind 9 does the same with five pairs, so
  // its third, 2000 and 0.2, lands in words 3 and 8.
  const Case cases[] = {
      {0, 15, {bits(-9.0f)}, {{1, bits(-9.0f)}}},
      {1, 62, {bits(3.5f)}, {{1, bits(3.5f)}}},
      {2, 9, {4000, bits(0.25f)}, {{1, 4000}, {2, bits(0.25f)}}},
      {3, 28, {30, bits(-4.0f), 31, bits(-5.0f), 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0},
       {{1, 30}, {7, bits(-4.0f)}, {2, 31}, {8, bits(-5.0f)}, {3, 0xFFFFFFFFu}, {12, 0}}},
      {4, 23, {30, 31, 32, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 9000, bits(0.75f)},
       {{1, 30}, {3, 32}, {6, 0xFFFFFFFFu}, {7, 9000}, {8, bits(0.75f)}}},
      {5, 33, {bits(-6.0f), 2500}, {{1, bits(-6.0f)}, {2, 2500}}},
      {6, 24, {bits(-7.0f), bits(-10.0f)}, {{1, bits(-7.0f)}, {2, bits(-10.0f)}}},
      {7, 31, {}, {}},
      {8, 27, {12}, {{1, 12}}},
      {9, 103, {1000, bits(0.1f), 0, bits(0.0f), 2000, bits(0.2f), 0, bits(0.0f), 3000, bits(0.3f)},
       {{1, 1000}, {6, bits(0.1f)}, {3, 2000}, {8, bits(0.2f)}, {5, 3000}, {10, bits(0.3f)}}},
      {-1, 40, {}, {}},
  };
  for (const Case& c : cases) {
    for (bool point : {true, false}) {
      // Mask 5 is binary 101: the first and third targets are held and the second is not, as the
      // took_hold checks below expect.
      Words w = head(c.spell, point, c.kind, 0x5u, 2);
      for (uint32_t v : c.data) w.u32(v);
      const std::vector<uint8_t>& b = w.b;
      SCOPED_TRACE("kind " + std::to_string(c.kind) + (point ? " with a point" : " without"));
      RlsSpl m;
      ASSERT_TRUE(rls_spl_read(b.data(), static_cast<int>(b.size()), &m));
      EXPECT_EQ(m.caster_net, 11);
      EXPECT_EQ(m.target_net, 22);
      EXPECT_EQ(m.item_index, -1);
      EXPECT_EQ(m.marker, point ? 0 : -1);
      EXPECT_EQ(m.release.spell, c.spell);
      EXPECT_EQ(m.release.has_pos, point);
      EXPECT_FALSE(m.release.has_orient);
      if (point) {
        EXPECT_FLOAT_EQ(m.release.pos.z, -2.25f);
      }
      if (c.spell == 31) {
        EXPECT_FLOAT_EQ(m.release.release_pos.z, -3.0f);
      }
      const SpellOutcome& o = m.release.outcome;
      // Kind -1 on the wire is the empty outcome, which has a layout number of its own in memory.
      EXPECT_EQ(o.layout(), c.kind < 0 ? OUTCOME_EMPTY : c.kind);
      EXPECT_EQ(o.w[0] & 1u, 0u) << "bit 0 is not carried";
      EXPECT_TRUE(o.took_hold(0));
      EXPECT_FALSE(o.took_hold(1));
      EXPECT_TRUE(o.took_hold(2));
      EXPECT_EQ(o.category(), 2);
      for (const auto& [word, value] : c.outcome) EXPECT_EQ(o.w[word], value) << "outcome word " << word;
      // Written back with the ids as they are, the same bytes.
      SpellRelease r = m.release;
      // The reader leaves the network ids beside the release, not in it. They are put in here, and
      // with no translating function the writer sends them as they stand.
      r.caster = m.caster_net, r.target = m.target_net;
      uint8_t out[RLS_SPL_MAX_SIZE];
      ASSERT_EQ(rls_spl_write(r, nullptr, out), static_cast<int>(b.size()));
      EXPECT_EQ(std::memcmp(out, b.data(), b.size()), 0);
      // A word short or a word long is another layout's length.
      EXPECT_FALSE(rls_spl_read(b.data(), static_cast<int>(b.size()) - 4, &m));
      std::vector<uint8_t> longer = b;
      longer.insert(longer.end(), 4, 0);
      EXPECT_FALSE(rls_spl_read(longer.data(), static_cast<int>(longer.size()), &m));
    }
    // With a point the record is three words longer: the point's x, y, z
    // after the marker that stands in both.
    EXPECT_EQ(head(c.spell, true, c.kind, 0, 0).b.size() - head(c.spell, false, c.kind, 0, 0).b.size(), 12u);
  }
}

TEST_F(Spell_cast_test, RlsSplRefusesWhatNoReleaseCarries) {
  const float nan = std::nanf("");
  struct Bad {
    const char* what;
    Words w;
  };
  // Most of these start from a record of spell 15 and kind 0 and bend one value. The order
  // matters: the loop below fills the last entry by its index.
  Bad bad[] = {
      {"spell past the table", head(MAX_SPELLS, false, 0, 1, 2).f32(-9.0f)},
      {"unknown release kind 10", head(15, false, 10, 1, 2)},
      {"kind below -1", head(15, false, -2, 1, 2)},
      {"the empty layout's own six bits, 63, which travel as -1", head(15, false, 63, 1, 2)},
      {"take-hold mask past 22 bits", head(15, false, 0, 1u << 22, 2).f32(-9.0f)},
      {"category past 3 bits", head(15, false, 0, 1, 8).f32(-9.0f)},
      {"hit points not finite", head(15, false, 0, 1, 2).f32(nan)},
      {"strength not finite", head(9, false, 2, 1, 2).u32(4000).f32(nan)},
      {"point not finite", Words().u32(11).u32(15).u32(22).u32(0).f32(nan).f32(0).f32(0).u32(-1).u32(0).u32(0).u32(1).u32(2).f32(-9.0f)},
      {"marker below -1", Words().u32(11).u32(15).u32(22).u32(-2).u32(-1).u32(0).u32(0).u32(1).u32(2).f32(-9.0f)},
      {"target id below -1", Words().u32(11).u32(15).u32(-5).u32(-1).u32(-1).u32(0).u32(0).u32(1).u32(2).f32(-9.0f)},
      {"item past the table", Words().u32(11).u32(15).u32(22).u32(-1).u32(0x7FFF).u32(0).u32(0).u32(1).u32(2).f32(-9.0f)},
      {"source kind 9", Words().u32(11).u32(15).u32(22).u32(-1).u32(-1).u32(9).u32(0).u32(1).u32(2).f32(-9.0f)},
      {"a beam without its release position", Words().u32(11).u32(31).u32(22).u32(-1).u32(-1).u32(0).u32(7).u32(1).u32(2)},
      {"a kind-3 target id below -1", head(28, false, 3, 1, 2)},
  };
  // Entry 14 gets its six pairs here, each with target -7. The record then has the full length of
  // kind 3, so only the ids can be the reason to refuse it. A case put in before it moves the
  // index.
  for (int k = 0; k < 6; k++) bad[14].w.u32(-7).f32(0.0f);
  for (const Bad& c : bad) {
    RlsSpl m;
    EXPECT_FALSE(rls_spl_read(c.w.b.data(), static_cast<int>(c.w.b.size()), &m)) << c.what;
  }
  RlsSpl m;
  // The plain record that the bad ones are bent from must itself be accepted, or their refusals
  // would prove nothing.
  const Words good = head(15, false, 0, 1, 2).f32(-9.0f);
  EXPECT_TRUE(rls_spl_read(good.b.data(), static_cast<int>(good.b.size()), &m));
  // Three bytes do not make even one word, and a null buffer is refused whatever length is
  // claimed.
  EXPECT_FALSE(rls_spl_read(good.b.data(), 3, &m));
  EXPECT_FALSE(rls_spl_read(nullptr, 40, &m));
}

// Stands for the peer's table of network ids. An id outside 0..31 finds nobody, as does an empty
// place.
living_entity* By_net[32];
living_entity* by_net(int id) { return id >= 0 && id < 32 ? By_net[id] : nullptr; }
std::vector<uint8_t> Sent;

TEST_F(Spell_cast_test, NetworkedReleaseIsAppliedHereAndOnThePeerFromTheSameOutcome) {
  // Cleared again in TearDown.
  GameFlags |= GF_NETWORKED;
  const EntityNetHooks saved = entity_net();
  // Only is_host is replaced; the other hooks stay as they were and the whole set is put back at
  // the end.
  EntityNetHooks host = saved;
  host.is_host = [] { return true; };
  entity_set_net_hooks(host);
  hero->net_handle = 11;
  rat->net_handle = 22;
  By_net[11] = hero, By_net[22] = rat;
  Sent.clear();
  SpellCastHooks h;
  // The record is copied out of the sender's buffer and kept, so it can be read and applied after
  // the cast has returned.
  h.send = [](const uint8_t* p, int n) { Sent.assign(p, p + n); };
  spell_cast_set_hooks(h);
  rat->hp = 100.0f;
  rat->max_hp_base = 100;
  spell_cast(hero, 15, rat->handle, nullptr, nullptr, nullptr, SS_CAST);
  RlsSpl m;
  ASSERT_TRUE(rls_spl_read(Sent.data(), static_cast<int>(Sent.size()), &m));
  EXPECT_EQ(m.caster_net, 11);
  EXPECT_EQ(m.target_net, 22);
  // What the rat really lost. The outcome holds it as a negative change of points in word 1, hence
  // the sign turned round below.
  const float taken = 100.0f - rat->hp;
  EXPECT_FLOAT_EQ(-m.release.outcome.f(1), taken) << "the sender applied what it sent";
  // The peer applies the same bytes.
  const float before = rat->hp;
  // The same rat plays the peer's copy, so it is hit a second time by the same amount. The
  // expected value stops at 0 in case the two blows together are more than it has.
  EXPECT_TRUE(rls_spl_received(Sent.data(), static_cast<int>(Sent.size()), by_net));
  EXPECT_FLOAT_EQ(rat->hp, std::max(0.0f, before - taken));
  // The outcome's own targets travel as network ids too.
  SpellRelease several;
  several.caster = hero->handle;
  several.spell = 28;
  several.outcome.set_layout(OL_MULTI_DAMAGE);
  // Words 1 to 6 hold the six targets. Only the first is real and the rest are -1, which means
  // nobody.
  for (int k = 0; k < 6; k++) several.outcome.set_i(1 + k, k == 0 ? rat->handle : -1);
  uint8_t out[RLS_SPL_MAX_SIZE];
  // Local handles are turned into network ids on the way out; a handle that finds no entity
  // becomes -1.
  const int n = rls_spl_write(several, [](int32_t h) { return entity_from_handle(h) ? entity_from_handle(h)->net_handle : -1; }, out);
  // 21 words, 84 bytes: three for caster, spell and target, the marker, item and source, three
  // packed values and six pairs.
  ASSERT_EQ(n, 4 * (3 + 1 + 2 + 3 + 12));
  // The pairs begin after nine words, at byte 36. The id 22 fits in the lowest byte, which comes
  // first.
  EXPECT_EQ(out[36], 22) << "the first pair's target is the rat's network id";
  // Word 11 is the second pair's target. It is -1, so each of its bytes is 0xFF.
  EXPECT_EQ(out[11 * 4], 0xFF) << "an empty pair stays -1";
  // The rat still lives, but its network id no longer finds it; the receiver then returns false.
  By_net[22] = nullptr;
  EXPECT_FALSE(rls_spl_received(Sent.data(), static_cast<int>(Sent.size()), by_net)) << "target gone: dropped";
  // Hooks outlast the test, and the send hook would go on filling Sent.
  spell_cast_set_hooks(SpellCastHooks{});
  entity_set_net_hooks(saved);
}

}  // namespace
