#pragma once
// A scratch root holding the demo's effect files, read in as a level reads
// them, for the tests that make the demo's effects by name.
#include <gtest/gtest.h>

#include "tests/quarn/geom/effect_test_util.h"
#include "tests/support/demo_effects_level.h"
#include "tools/writers/effect_demo.h"

class DemoEffectsTest : public BitmapRootTest {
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
