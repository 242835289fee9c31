// The effects the game makes by a fixed name (blood and sparks on a struck
// body, Titus's rock eruption) exist in the demo's effect files under the
// name as the game spells it: a missing one is no error a player sees, the
// visual is simply not there, and the game's output fills with failed
// creations.
#include <gtest/gtest.h>

#include "tests/quarn/geom/demo_effects_test.h"

namespace {

class DemoEffectNames : public DemoEffectsTest {};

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
  EXPECT_GE(effect_frame_reached("Titus-RockErrupt.VFX", 55.25f), 55.25f);
}

}  // namespace
