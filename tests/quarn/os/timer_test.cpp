#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "quarn/math/floatops.h"
#include "quarn/os/timer.h"

namespace {
uint64_t g_fake_ns = 0;
std::vector<int> g_sleeps;

uint64_t fake_counter() { return g_fake_ns; }
void fake_sleep(int ms) {
  g_sleeps.push_back(ms);
  g_fake_ns += static_cast<uint64_t>(ms) * 1000000ull;
}

// Every test starts with a fresh fake clock at zero, a fresh frame timer and
// both game clocks released.
struct TimerTest : ::testing::Test {
  void SetUp() override {
    g_fake_ns = 1000;
    g_sleeps.clear();
    timer_set_source(fake_counter, fake_sleep);
    timer_init();
    timer_set_source(fake_counter, fake_sleep);  // rebase an already running timer
    frametime_update();  // the first update applies the defaults
    frametime_restore_limits();
    frametime_reset();
    frametime_count = 0;
    g_sleeps.clear();
  }
  void TearDown() override {
    timer_set_source(nullptr, nullptr);
    frametime_set_cap(120);  // the game's own cap for the tests after
    frametime_set_step(0);
  }

  // One frame whose work took `ms` milliseconds.
  static void frame(double ms) {
    g_fake_ns += static_cast<uint64_t>(ms * 1000000.0);
    frametime_update();
  }
};
}  // namespace

TEST_F(TimerTest, TimerGetScalesUnitsWithoutOverflow) {
  timer_set_source(fake_counter, fake_sleep);  // count from here
  g_fake_ns += 1500000000ull;  // 1.5 s
  EXPECT_EQ(timer_get(1000), 1500u);
  EXPECT_EQ(timer_get(1000000), 1500000u);
  EXPECT_EQ(timer_get(1), 1u);

  // Ten hours in: a 64-bit product of nanoseconds and 10^6 would have
  // overflowed; the microsecond count is its low 32 bits.
  g_fake_ns += 36000ull * 1000000000ull - 1500000000ull;
  uint64_t us = 36000ull * 1000000ull;
  EXPECT_EQ(timer_get(1000000), static_cast<uint32_t>(us));
  EXPECT_EQ(timer_get(1000), 36000000u);
}

TEST_F(TimerTest, CounterGoingBackwardsRestartsTheBase) {
  timer_set_source(fake_counter, fake_sleep);
  g_fake_ns += 5000000000ull;
  EXPECT_EQ(timer_get(1000), 5000u);
  g_fake_ns -= 4000000000ull;
  EXPECT_EQ(timer_get(1000), 0u);
  g_fake_ns += 250000000ull;
  EXPECT_EQ(timer_get(1000), 250u);
}

TEST_F(TimerTest, ShortFrameIsPaddedByASleepAndCountsWhatItLasted) {
  // 6.33 ms short of 1/120 s: a sleep of 6 ms, and the frame counts the
  // 8 ms it lasted, not the minimum it did not reach.
  int32_t real = timer_real_clock;
  const uint32_t source = timer_get(1000000);
  frame(2.0);
  ASSERT_EQ(g_sleeps.size(), 1u);
  EXPECT_EQ(g_sleeps[0], 6);
  EXPECT_NEAR(FrameTimer, 0.008f, 1e-6f);
  EXPECT_NEAR(frametime_raw, 0.002f, 1e-6f);
  EXPECT_EQ(timer_real_clock - real, 8);
  // The frame's clocks stand for the source's time after the sleep.
  EXPECT_EQ(frametime_source_us() - source, 8000u);
  // The sleep is counted once: the next frame measures from its end.
  frame(10.0);
  EXPECT_NEAR(FrameTimer, 0.010f, 1e-6f);
  EXPECT_EQ(timer_real_clock - real, 18);
}

TEST_F(TimerTest, LongFrameIsClampedAndAdvancesClocksByItsLimit) {
  int32_t game = timer_game_clock, real = timer_real_clock, total = frametime_total;
  frame(1000.0);
  EXPECT_TRUE(g_sleeps.empty());
  EXPECT_FLOAT_EQ(FrameTimer, 0.25f);
  EXPECT_NEAR(frametime_raw, 1.0f, 1e-6f);
  EXPECT_EQ(timer_game_clock - game, 250);
  EXPECT_EQ(timer_real_clock - real, 250);
  EXPECT_EQ(frametime_total - total, 250);
}

TEST_F(TimerTest, FrameRateAveragesOverTheFramesSeenThenSixteen) {
  // The very first frames already give their true rate.
  for (int i = 0; i < 15; ++i) {
    frame(20.0);
    EXPECT_NEAR(frametime_fps, 50.0f, 0.01f) << "frame " << i + 1;
  }
  frame(20.0);
  EXPECT_NEAR(frametime_fps, 50.0f, 0.01f);
  // Sixteen 10 ms frames replace the whole ring.
  for (int i = 0; i < 15; ++i) frame(10.0);
  EXPECT_NEAR(frametime_fps, 16.0f / (15 * 0.010f + 0.020f), 0.01f);
  frame(10.0);
  EXPECT_NEAR(frametime_fps, 100.0f, 0.01f);
}

TEST_F(TimerTest, HoldsStopTheirClocksOnly) {
  int32_t game = timer_game_clock, real = timer_real_clock, game2 = timer_game_clock2;
  int32_t total = frametime_total;
  game_clock_hold();
  game_clock_hold();
  frame(100.0);
  game_clock_release();
  frame(100.0);  // still held once
  EXPECT_EQ(timer_game_clock, game);
  EXPECT_EQ(timer_game_clock2 - game2, 200);
  game_clock_release();
  game_clock_release();  // an extra release does not bank a hold
  game_clock2_hold();
  frametime_hold_total();
  frame(100.0);
  frametime_release_total();
  game_clock2_release();
  EXPECT_EQ(timer_game_clock - game, 100);
  EXPECT_EQ(timer_game_clock2 - game2, 200);
  EXPECT_EQ(timer_real_clock - real, 300);
  EXPECT_EQ(frametime_total - total, 200);
}

TEST_F(TimerTest, ResetAfterAPauseDoesNotCountThePause) {
  frame(20.0);
  int32_t real = timer_real_clock;
  double seconds = frame_clock;
  g_fake_ns += 60ull * 1000000000ull;  // a minute in a cutscene
  frametime_reset();
  EXPECT_FLOAT_EQ(FrameTimer, 1.0f / 30.0f);
  EXPECT_FLOAT_EQ(frametime_fps, 30.0f);
  frame(20.0);
  EXPECT_NEAR(FrameTimer, 0.020f, 1e-5f);
  EXPECT_EQ(timer_real_clock - real, 20);
  EXPECT_NEAR(frame_clock - seconds, 0.020, 1e-6);  // the frame clock goes on, without the pause
}

TEST_F(TimerTest, FrameClockSumsTheLimitedFrameTimes) {
  double start = frame_clock;
  game_clock_hold();  // the frame clock is not the game clock
  frame(2.0);         // padded by a 6 ms sleep
  frame(20.0);
  frame(1000.0);      // clamped to 0.25 s
  game_clock_release();
  EXPECT_NEAR(frame_clock - start, 0.002 + 0.006 + 0.020 + 0.25, 1e-6);
}

TEST_F(TimerTest, ClocksWrapRound) {
  timer_game_clock = TIMESTAMP_WRAP - 100;
  frame(250.0);
  EXPECT_EQ(timer_game_clock, 150);
}

TEST(Timestamp, OperationsAgainstAClock) {
  constexpr int32_t R = TIMESTAMP_WRAP;
  struct Case {
    int32_t value, now;
    bool elapsed;
    int32_t time_left;
  };
  const Case cases[] = {
      {-1, 1000, false, R},             // not set
      {500, 1000, true, -500},          // passed
      {1000, 1000, true, 0},            // due now
      {1500, 1000, false, 500},         // ahead
      {500, R - 500, false, 1000},      // ahead across the wrap
      {R - 500, 500, true, -1000},      // passed across the wrap
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timestamp_elapsed(c.value, c.now), c.elapsed) << c.value << " at " << c.now;
    EXPECT_EQ(timestamp_time_left(c.value, c.now), c.time_left) << c.value << " at " << c.now;
  }
  EXPECT_EQ(timestamp_set(R - 500, 1000), 500);
  EXPECT_EQ(timestamp_set(1000, 1000), 2000);
  EXPECT_EQ(timestamp_set(1000, -400), 600);
  EXPECT_EQ(timestamp_set(100, -400), R - 300);
}

TEST_F(TimerTest, GameTimestampAcrossTheWrapAndWhileHeld) {
  timer_game_clock = 1072799500;
  GameTimestamp t;
  EXPECT_FALSE(t.is_valid());
  EXPECT_FALSE(t.elapsed());
  EXPECT_EQ(t.time_left(), TIMESTAMP_WRAP);
  t.set(1000);
  EXPECT_EQ(t.value, 500);
  EXPECT_EQ(t.time_left(), 1000);
  frame(250.0);
  frame(250.0);
  EXPECT_FALSE(t.elapsed());
  frame(250.0);
  frame(250.0);  // the clock reaches 500 after the wrap
  EXPECT_EQ(timer_game_clock, 500);
  EXPECT_TRUE(t.elapsed());
  EXPECT_EQ(t.time_since(), 0);

  t.set(200);
  RealTimestamp r;
  r.set(200);
  game_clock_hold();
  frame(100.0);
  game_clock_release();
  EXPECT_EQ(t.time_left(), 200);
  EXPECT_EQ(r.time_left(), 100);
  t.invalidate();
  EXPECT_FALSE(t.is_valid());
}

TEST_F(TimerTest, RandomTimestampStaysInItsRangeAndEmptyRangeIsSafe) {
  timer_game_clock = 1000;
  os_srand(7);
  GameTimestamp t;
  for (int i = 0; i < 200; ++i) {
    t.set_random(2000, 8000);
    ASSERT_GE(t.time_left(), 2000);
    ASSERT_LE(t.time_left(), 8000);
  }
  t.set_random(300, 299);  // hi = lo - 1 used to divide by zero
  EXPECT_EQ(t.time_left(), 300);
  t.set_random(5, 5);
  EXPECT_EQ(t.time_left(), 5);
}

namespace {
// A sleep that, like the system's, wakes a little after the time asked for.
uint64_t g_oversleep_ns = 0;
void late_sleep(int ms) {
  g_fake_ns += static_cast<uint64_t>(ms) * 1000000ull + g_oversleep_ns;
}
}  // namespace

// Frames whose work is short are padded to the minimum frame time; the
// clocks must keep the source's time through that padding, neither running
// ahead of it (the padding counted twice) nor losing the fraction of a
// millisecond each 8.33 ms frame has over its whole milliseconds.
TEST_F(TimerTest, RealClockTimerKeepsTheSourceTimeUnderTheFrameLimiter) {
  struct Case {
    const char* name;
    double work_ms;
    uint64_t oversleep_ns;
    int slow_every;  // every n-th frame takes 40 ms more (0 none)
  };
  const Case cases[] = {
      {"3 ms of work, exact sleeps", 3.0, 0, 0},
      {"3 ms of work, sleeps 0.3 ms late", 3.0, 300000, 0},
      {"3 ms of work, sleeps 1.2 ms late", 3.0, 1200000, 0},
      {"7.9 ms of work, sleeps 0.05 ms late", 7.9, 50000, 0},
      {"3 ms of work and a slow frame now and then", 3.0, 200000, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_oversleep_ns = c.oversleep_ns;
    timer_set_source(fake_counter, late_sleep);
    frametime_reset();
    frame(c.work_ms);
    RealTimestamp real;
    GameTimestamp game;
    real.set(10000);
    game.set(10000);
    const uint64_t start = g_fake_ns;
    double real_end = 0, game_end = 0;
    for (int i = 1; i < 100000 && (real_end == 0 || game_end == 0); i++) {
      frame(c.work_ms + (c.slow_every && i % c.slow_every == 0 ? 40.0 : 0.0));
      const double at = static_cast<double>(g_fake_ns - start) * 1e-9;
      if (real_end == 0 && real.elapsed()) real_end = at;
      if (game_end == 0 && game.elapsed()) game_end = at;
    }
    EXPECT_GE(real_end, 10.0);
    EXPECT_LE(real_end, 10.1);
    EXPECT_GE(game_end, 10.0);
    EXPECT_LE(game_end, 10.1);
  }
  timer_set_source(fake_counter, fake_sleep);
}

// A lower cap (ORRIMUND_MAX_FPS, for runs under test) pads every short
// frame to 1/fps, and game and real time still follow the source: a
// timestamp ten seconds ahead comes due after ten seconds, not after
// ten seconds' worth of frames.
TEST_F(TimerTest, ALowerCapPadsFramesToItAndTheClocksKeepRealTime) {
  ::setenv("ORRIMUND_MAX_FPS", "30", 1);
  frametime_cap_from_environment();
  ::unsetenv("ORRIMUND_MAX_FPS");
  EXPECT_FLOAT_EQ(frametime_min, 1.0f / 30.0f);
  frametime_restore_limits();  // the cap is kept, not undone
  EXPECT_FLOAT_EQ(frametime_min, 1.0f / 30.0f);

  g_oversleep_ns = 400000;
  timer_set_source(fake_counter, late_sleep);
  frametime_reset();
  frame(2.0);
  RealTimestamp real;
  GameTimestamp game;
  real.set(10000);
  game.set(10000);
  const uint64_t start = g_fake_ns;
  int frames = 0;
  while (!real.elapsed() || !game.elapsed()) {
    frame(2.0);
    ASSERT_LT(++frames, 1000);
  }
  const double at = static_cast<double>(g_fake_ns - start) * 1e-9;
  EXPECT_GE(at, 10.0);
  EXPECT_LE(at, 10.05);
  // 2 ms of work, a 31 ms sleep and 0.4 ms late: 33.4 ms a frame.
  EXPECT_NEAR(frames, 10.0 / 0.0334, 2.0);
  EXPECT_NEAR(frametime_fps, 1.0 / 0.0334, 0.2);
  timer_set_source(fake_counter, fake_sleep);
}

// Only a whole number from 1 to 120 sets the cap; anything else leaves the
// one the game had, so a typo cannot stall or unleash the frame loop.
TEST_F(TimerTest, ACapOutsideOneToOneHundredTwentyIsRefused) {
  ASSERT_TRUE(frametime_set_cap(60));
  for (const char* bad : {"0", "-5", "121", "1000000000000", "30fps", "fast", ""}) {
    SCOPED_TRACE(bad);
    ::setenv("ORRIMUND_MAX_FPS", bad, 1);
    frametime_cap_from_environment();
    EXPECT_FLOAT_EQ(frametime_min, 1.0f / 60.0f);
  }
  ::unsetenv("ORRIMUND_MAX_FPS");
  frametime_cap_from_environment();
  EXPECT_FLOAT_EQ(frametime_min, 1.0f / 60.0f);
  EXPECT_FALSE(frametime_set_cap(0));
  EXPECT_FALSE(frametime_set_cap(121));
  EXPECT_FLOAT_EQ(frametime_min, 1.0f / 60.0f);
}

// A frame step (ORRIMUND_FRAME_STEP_MS) makes every frame count the step,
// however long it took: frames of 300 ms (a starved game) and of 2 ms
// padded to the cap alike move the clocks and the frame time by 50 ms.
TEST_F(TimerTest, AFrameStepCountsEveryFrameAsTheStep) {
  ASSERT_TRUE(frametime_set_cap(20));
  ::setenv("ORRIMUND_FRAME_STEP_MS", "50", 1);
  frametime_step_from_environment();
  ::unsetenv("ORRIMUND_FRAME_STEP_MS");
  frame(1.0);
  struct Case {
    double work_ms;
    bool padded;
  };
  for (const Case c : {Case{300.0, false}, Case{2.0, true}, Case{251.0, false}, Case{49.0, true}}) {
    SCOPED_TRACE(c.work_ms);
    const int32_t game = timer_game_clock, real = timer_real_clock;
    g_sleeps.clear();
    frame(c.work_ms);
    EXPECT_EQ(timer_game_clock - game, 50);
    EXPECT_EQ(timer_real_clock - real, 50);
    EXPECT_FLOAT_EQ(FrameTimer, 0.05f);
    // The cap still holds a short frame to the wall's 50 ms.
    EXPECT_EQ(!g_sleeps.empty(), c.padded);
  }
  // A timestamp two seconds ahead comes due after forty frames, whatever
  // they lasted.
  GameTimestamp due;
  due.set(2000);
  int frames = 0;
  while (!due.elapsed()) {
    frame(frames % 2 ? 400.0 : 10.0);
    ASSERT_LT(++frames, 100);
  }
  EXPECT_EQ(frames, 40);
  // 0 ends it: the frames count what they measured again.
  ASSERT_TRUE(frametime_set_step(0));
  const int32_t game = timer_game_clock;
  frame(120.0);
  EXPECT_EQ(timer_game_clock - game, 120);
}

// Only a whole number from 0 to 250 sets the step; anything else leaves the
// one the game had.
TEST_F(TimerTest, AStepOutsideZeroToTwoHundredFiftyIsRefused) {
  ASSERT_TRUE(frametime_set_step(40));
  for (const char* bad : {"-1", "251", "1000000000000", "50ms", "slow", ""}) {
    SCOPED_TRACE(bad);
    ::setenv("ORRIMUND_FRAME_STEP_MS", bad, 1);
    frametime_step_from_environment();
    const int32_t game = timer_game_clock;
    frame(100.0);
    EXPECT_EQ(timer_game_clock - game, 40);
  }
  ::unsetenv("ORRIMUND_FRAME_STEP_MS");
  EXPECT_FALSE(frametime_set_step(-1));
  EXPECT_FALSE(frametime_set_step(251));
}
