/*
 * Checks keyboard flight by holding scripted keys, stepping movement_apply_controls with a fixed
 * frame time, and comparing the resulting position, velocity and turn rates with values worked out
 * by hand. The fixture hands the movement code three callbacks that read Held and Focus, so a test
 * presses keys by filling a set. Limits and key callbacks are set through free functions and
 * outlast a single call, so SetUp installs them afresh before each test and TearDown detaches the
 * callbacks. Tests that pass zero time constants see the full rate in the first step, which keeps
 * easing out of their arithmetic.
 */
#include "Engine/camera/movement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "quarn/os/key.h"

namespace {

std::set<int> Held;
double held_fraction(int code) { return Held.count(code) ? 1.0 : 0.0; }
bool is_down(int code) { return Held.count(code) != 0; }
bool Focus = false;
bool text_focus() { return Focus; }

class Movement : public ::testing::Test {
 protected:
  void SetUp() override {
    Held.clear();
    Focus = false;
    Allow_movement_vel_change = false;
    // Static because the movement code is given its address and calls through it long after SetUp
    // has returned.
    static const MovementKeys keys{held_fraction, is_down, text_focus};
    movement_set_keys(&keys);
    movement_set_limits(10.0f, 1.0f, 0.1f, 0.1f);
    position = {0, 0, 0};
    orientation.identity();
  }
  void TearDown() override {
    movement_set_keys(nullptr);
    Allow_movement_vel_change = false;
  }
  vector position{0, 0, 0};
  matrix orientation;
};

TEST_F(Movement, VelocityReachesSixtyThreePercentAfterOneTimeConstant) {
  Held = {MOVE_KEY_A};
  // Ten steps of 0.01 s add up to the 0.1 s time constant, so the speed should be 10 x (1 - 1/e),
  // about 6.32.
  for (int i = 0; i < 10; ++i) movement_apply_controls(position, orientation, 0.01f);
  const float expected = 10.0f * (1.0f - std::exp(-1.0f));
  EXPECT_NEAR(movement_velocity().z, expected, 1e-3f);
  EXPECT_NEAR(movement_velocity().z / 10.0f, 0.632f, 1e-3f);
  // Distance is the integral of the eased speed: 10 * (t - tau (1 - e^-1)).
  EXPECT_NEAR(position.z, 10.0f * (0.1f - 0.1f * (1.0f - std::exp(-1.0f))), 1e-4f);
  EXPECT_NEAR(position.x, 0.0f, 1e-6f);
}

TEST_F(Movement, ZeroTimeConstantIsAtMaximumAtOnce) {
  movement_set_limits(10.0f, 1.0f, 0.0f, 0.0f);
  Held = {MOVE_KEY_PAD3};
  movement_apply_controls(position, orientation, 0.05f);
  EXPECT_FLOAT_EQ(movement_velocity().x, 10.0f);
  EXPECT_NEAR(position.x, 0.5f, 1e-6f);
}

TEST_F(Movement, KeysMoveAlongTheOrientationsRows) {
  movement_set_limits(2.0f, 1.0f, 0.0f, 0.0f);
  // Turned a quarter about the vertical: forward is world +x.
  orientation = matrix::from_rows({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
  Held = {MOVE_KEY_A, MOVE_KEY_PADPLUS};
  // Speed 2 for half a second gives one unit along each held direction: the forward row, here
  // world x, and the up row.
  movement_apply_controls(position, orientation, 0.5f);
  EXPECT_NEAR(position.x, 1.0f, 1e-5f);
  EXPECT_NEAR(position.y, 1.0f, 1e-5f);
  EXPECT_NEAR(position.z, 0.0f, 1e-5f);
}

struct ModifierCase {
  bool allowed;
  std::set<int> modifiers;
  float speed_scale, turn_scale;
};

TEST_F(Movement, ShiftAndCtrlScaleLimitsOnlyWhenAllowed) {
  // Held together the factors multiply: 5 x 0.1 = 0.5 for speed and 5 x 0.25 = 1.25 for turning.
  const ModifierCase cases[] = {
      {false, {KEY_LSHIFT}, 1.0f, 1.0f},
      {false, {KEY_RCTRL}, 1.0f, 1.0f},
      {true, {}, 1.0f, 1.0f},
      {true, {KEY_RSHIFT}, 5.0f, 5.0f},
      {true, {KEY_LCTRL}, 0.1f, 0.25f},
      {true, {KEY_LSHIFT, KEY_RCTRL}, 0.5f, 1.25f},
  };
  for (const ModifierCase& c : cases) {
    movement_set_limits(10.0f, 1.0f, 0.0f, 0.0f);
    Allow_movement_vel_change = c.allowed;
    Held = c.modifiers;
    Held.insert(MOVE_KEY_A);
    Held.insert(MOVE_KEY_PAD6);
    // The turn key rotated the orientation in the case before, so each case starts level again.
    orientation.identity();
    movement_apply_controls(position, orientation, 0.01f);
    EXPECT_NEAR(movement_velocity().z, 10.0f * c.speed_scale, 1e-4f) << c.allowed;
    EXPECT_NEAR(movement_turn_rates().y, 1.0f * c.turn_scale, 1e-5f) << c.allowed;
  }
}

TEST_F(Movement, BankingIsThreeQuartersOfPitching) {
  movement_set_limits(10.0f, 2.0f, 0.0f, 0.0f);
  Held = {MOVE_KEY_PAD8, MOVE_KEY_PAD7};
  movement_apply_controls(position, orientation, 0.01f);
  EXPECT_FLOAT_EQ(movement_turn_rates().x, 2.0f);
  EXPECT_FLOAT_EQ(movement_turn_rates().z, 1.5f);
  // Opposite keys cancel.
  movement_set_limits(10.0f, 2.0f, 0.0f, 0.0f);
  // The 4 and 6 keys cancel in heading, which leaves 9 to bank alone, opposite to 7: -0.75 x 2 =
  // -1.5.
  Held = {MOVE_KEY_PAD4, MOVE_KEY_PAD6, MOVE_KEY_PAD9};
  movement_apply_controls(position, orientation, 0.01f);
  EXPECT_FLOAT_EQ(movement_turn_rates().y, 0.0f);
  EXPECT_FLOAT_EQ(movement_turn_rates().z, -1.5f);
}

TEST_F(Movement, HeadingTurnStaysOrthonormalAndTurnsByRateTimesTime) {
  movement_set_limits(10.0f, 1.0f, 0.0f, 0.0f);
  Held = {MOVE_KEY_PAD6};
  for (int i = 0; i < 50; ++i) movement_apply_controls(position, orientation, 0.01f);
  // 0.5 rad of heading in all: forward leans sideways by sin(0.5).
  EXPECT_NEAR(std::fabs(orientation.forward.x), std::sin(0.5f), 1e-3f);
  EXPECT_NEAR(orientation.forward.z, std::cos(0.5f), 1e-3f);
  // Fifty small rotations in a row must not stretch or skew the rows.
  EXPECT_NEAR(orientation.forward.length(), 1.0f, 1e-5f);
  EXPECT_NEAR(vector::dot(orientation.forward, orientation.right), 0.0f, 1e-5f);
}

TEST_F(Movement, TextFocusStopsAllMotion) {
  Focus = true;
  Held = {MOVE_KEY_A, MOVE_KEY_PAD6};
  movement_apply_controls(position, orientation, 0.5f);
  EXPECT_EQ(position, (vector{0, 0, 0}));
  EXPECT_FLOAT_EQ(movement_velocity().z, 0.0f);
}

}  // namespace
