// The effects the game makes by a fixed name (blood and sparks on a struck
// body, Titus's rock eruption) exist in the demo's effect files under the
// name as the game spells it: a missing one is no error a player sees, the
// visual is simply not there, and the game's output fills with failed
// creations.
#include <gtest/gtest.h>

#include "tests/quarn/geom/effect_test_util.h"
#include "tests/support/demo_effects_level.h"
#include "tools/writers/effect_demo.h"

namespace {

class DemoEffectNames : public BitmapRootTest {
 protected:
  void SetUp() override {
    BitmapRootTest::SetUp();
    effect_pools_fresh();
    ASSERT_TRUE(demo_effects_write(root(), root()));
    ASSERT_EQ(effects_level_init(), 0);
  }
  void TearDown() override {
    effect_instances_reset();
    BitmapRootTest::TearDown();
  }
};

TEST_F(DemoEffectNames, EveryEffectTheGameMakesByNameIsFound) {
  // The spellings of the combat code and of the eruption's start.
  for (const char* name : {"blood.vfx", "sparkhit01.vfx", "Titus-RockErrupt.VFX"}) {
    EffectInstance* inst = effect_create_by_name(name, 0);
    ASSERT_NE(inst, nullptr) << name;
    EXPECT_GT(inst->length, 0) << name;
    effect_instance_release(inst);
  }
}

// The eruption strikes at frame 55.25 of its effect: the effect must still
// be running then, or the strike never comes.
TEST_F(DemoEffectNames, TheRockEruptionRunsPastItsStrike) {
  EffectInstance* inst = effect_create_by_name("Titus-RockErrupt.VFX", 0);
  ASSERT_NE(inst, nullptr);
  effect_instance_start(inst, false, false);
  bool running = true;
  for (int f = 0; f < 56 && running; f++) running = effect_instance_update(inst, 1.0f / 15.0f, nullptr, 0);
  EXPECT_TRUE(running);
  EXPECT_GE(inst->frame, 55.25f);
  effect_instance_release(inst);
}

}  // namespace
