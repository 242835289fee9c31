// The spells the temples' bosses cast, as the demo's spell table gives them
// to the game's reader, each with the effects its release makes by name
// found among the demo's effects. A missile, a timed or delayed hit or an
// area ring whose effect cannot be made is never released at all: the
// boss plays his cast and nothing follows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/characterinfo/spells.h"
#include "tests/quarn/geom/demo_effects_test.h"
#include "tools/writers/table_writers.h"

namespace {

class DemoBossSpells : public DemoEffectsTest {
 protected:
  void SetUp() override {
    DemoEffectsTest::SetUp();
    if (HasFatalFailure()) return;
    const std::string text = table_spells_text(table_demo_spells());
    spells_load_text("spells.tbl", text.c_str(), static_cast<int>(text.size()));
  }
  void TearDown() override {
    spells_free();
    DemoEffectsTest::TearDown();
  }
  // The effect of that name made and running for some frames.
  static bool made(const char* name) {
    EffectInstance* inst = name ? effect_create_by_name(name, 0) : nullptr;
    if (!inst) return false;
    const bool runs = inst->length > 0;
    effect_instance_release(inst);
    return runs;
  }
};

// What each boss casts, and which of those spells make their look by the
// hit effect's name when released (the rest land at once and only mark
// their victim with it when they fail).
TEST_F(DemoBossSpells, EverySpellABossCastsHasTheEffectsItsReleaseMakes) {
  struct Caster {
    const char* boss;
    std::vector<int> spells;
  } const casters[] = {
      {"Evil Zhorek", {85, 86, 87, 88, 89, 90, 91}},
      {"Evil Ruvizo", {92, 94, 95, 96}},
      {"Machival", {91, 100, 101, 102}},
      {"Calvek", {0, 26}},
      {"Ghost Rider", {80, 81, 82, 83}},
  };
  for (const Caster& c : casters) {
    for (int s : c.spells) {
      const Spell_info& info = Spells[s];
      ASSERT_NE(info.name, nullptr) << c.boss << " " << s;
      EXPECT_NE(std::string(info.name), "Spell " + std::to_string(s)) << c.boss << ": spell " << s << " has a name";
      EXPECT_TRUE(made(info.hit_effect)) << c.boss << ": spell " << s << " hit effect "
                                         << (info.hit_effect ? info.hit_effect : "(none)");
      EXPECT_TRUE(made(info.cast_effect)) << c.boss << ": spell " << s << " cast effect "
                                          << (info.cast_effect ? info.cast_effect : "(none)");
    }
  }
}

// The damage the dark spells deal comes from their dice: a spell of no die
// hurts nobody. The summons aim at the body they raise, and a minion rises
// for a while before it fights.
TEST_F(DemoBossSpells, TheDamagingSpellsHaveDiceAndTheSummonsRiseAtTheirTarget) {
  for (int s : {26, 91, 100, 102}) {
    EXPECT_GT(Spells[s].die, 0) << s;
    EXPECT_TRUE(Spells[s].flags & SPELL_OFFENSIVE) << s;
  }
  for (int s : {81, 82, 83, 92, 94, 95, 96}) {
    EXPECT_TRUE(Spells[s].flags & SPELL_TARGET_CHARACTER) << s;
    EXPECT_FALSE(Spells[s].flags & SPELL_OFFENSIVE) << s;
    EXPECT_GT(Spells[s].emerge_time, 0) << s;
  }
  // Zhorek casts at up to 15 away, Machival's shock reaches those within 10
  // of him: a release beyond the spell's distance lands on nobody.
  for (int s = 85; s <= 91; s++) EXPECT_GE(Spells[s].distance, 15.0f) << s;
  EXPECT_FLOAT_EQ(Spells[102].distance, 10.0f);
}

// A delayed hit (Machival's rain, 100) strikes at frame 14 of its effect: the
// effect must still run then, or the stroke never lands.
TEST_F(DemoBossSpells, TheRainsEffectRunsPastItsStroke) {
  EXPECT_GE(effect_frame_reached(Spells[100].hit_effect, 14.0f), 14.0f);
}

}  // namespace
