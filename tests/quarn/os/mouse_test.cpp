/*
 * Drives the mouse module through its message hook and checks what its queries report, with a
 * faked clock and the window on its null backend. Button and wheel messages go in through
 * mouse_message_hook, the cursor place through window_set_cursor_pos, and the queries show the
 * result once mouse_frame has run. Time lives in g_fake_ns, which moves only when a test or a
 * sleep adds to it; frametime_update has to run before the mouse's clock follows. The fixture
 * restarts the mouse on a 640 by 480 screen for each test, with the application active and the
 * cursor at the centre.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "quarn/os/mouse.h"
#include "quarn/os/os.h"
#include "quarn/os/timer.h"
#include "quarn/platform/messages.h"
#include "quarn/platform/window.h"

namespace {
uint64_t g_fake_ns = 0;
uint64_t fake_counter() { return g_fake_ns; }
// A sleep adds its length to the counter and returns at once, so code that waits for time to pass
// does not hang. The cast comes before the multiplication because 3000 ms is already 3,000,000,000
// ns, too much for an int.
void fake_sleep(int ms) { g_fake_ns += static_cast<uint64_t>(ms) * 1000000ull; }

void send(uint32_t msg, uint64_t w = 0) { mouse_message_hook(msg, w, 0); }
void click_left() {
  send(OS_MSG_LBUTTONDOWN);
  send(OS_MSG_LBUTTONUP);
}

// The real clock advances by frames: `ms` of frames, 100 ms each.
void frames_of(int ms) {
  // Runs whole frames only, so a length that is not a multiple of 100 is rounded up: 250 would
  // give three frames. Each step also calls mouse_frame, which uses up pending messages and clears
  // the per-frame counts, so a test that wants those counts must call mouse_frame itself and read
  // them first.
  for (int t = 0; t < ms; t += 100) {
    g_fake_ns += 100000000ull;
    frametime_update();
    mouse_frame();
  }
}

struct MouseTest : ::testing::Test {
  // The order matters: the fake source has to be in place before timer_init and the first
  // frametime_update read the counter. Activation comes before the mouse starts because the cursor
  // is only moved back while the application is active.
  void SetUp() override {
    window_force_null_backend(true);
    g_fake_ns = 1000000000ull;
    timer_set_source(fake_counter, fake_sleep);
    timer_init();
    frametime_update();
    frametime_reset();
    os_window_proc(OS_MSG_ACTIVATEAPP, 1, 0);
    window_set_cursor_pos(320, 240);
    mouse_close();
    mouse_init(640, 480);
  }
  void TearDown() override {
    mouse_close();
    timer_set_source(nullptr, nullptr);
  }
};
}  // namespace

TEST_F(MouseTest, PressAndReleaseInOneFrame) {
  click_left();
  mouse_frame();
  EXPECT_EQ(mouse_down_count(MOUSE_LEFT_BUTTON), 1);
  EXPECT_EQ(mouse_up_count(MOUSE_LEFT_BUTTON), 1);
  // The button is up when the frame ends, so the held state alone would miss this click. The
  // counts are what let a press and release between two frames still show as pressed and released.
  EXPECT_FALSE(mouse_down(MOUSE_LEFT_BUTTON));
  EXPECT_TRUE(mouse_pressed(MOUSE_LEFT_BUTTON));
  EXPECT_TRUE(mouse_released(MOUSE_LEFT_BUTTON));
  EXPECT_FALSE(mouse_double_click(MOUSE_LEFT_BUTTON));
  mouse_frame();  // counts are per frame
  EXPECT_EQ(mouse_down_count(MOUSE_LEFT_BUTTON), 0);
  EXPECT_FALSE(mouse_pressed(MOUSE_LEFT_BUTTON));
}

TEST_F(MouseTest, ButtonsMapToTheirNumbersAndRepeatedStatesAreIgnored) {
  send(OS_MSG_RBUTTONDOWN);
  send(OS_MSG_RBUTTONDOWN);  // no change: not a second press
  send(OS_MSG_MBUTTONDOWN);
  mouse_frame();
  EXPECT_FALSE(mouse_down(MOUSE_LEFT_BUTTON));
  EXPECT_TRUE(mouse_down(MOUSE_RIGHT_BUTTON));
  EXPECT_TRUE(mouse_down(MOUSE_MIDDLE_BUTTON));
  EXPECT_EQ(mouse_down_count(MOUSE_RIGHT_BUTTON), 1);
  frames_of(300);
  EXPECT_TRUE(mouse_down(MOUSE_RIGHT_BUTTON));  // still held
  // The press was taken in at the frame before, and frames_of(300) then ran three frames of 100
  // ms. The repeated down message must not restart this time.
  EXPECT_EQ(mouse_down_time(MOUSE_RIGHT_BUTTON), 300);
  send(OS_MSG_RBUTTONUP);
  send(OS_MSG_MBUTTONUP);
  mouse_frame();
  EXPECT_FALSE(mouse_down(MOUSE_RIGHT_BUTTON));
  EXPECT_EQ(mouse_up_count(MOUSE_MIDDLE_BUTTON), 1);
}

TEST_F(MouseTest, DoubleClickWindowRunsOnTheRealClock) {
  struct Case {
    int gap_ms;
    bool double_click;
  };
  // The two gaps lie on either side of the limit: a second click 300 ms after the first pairs with
  // it, one 500 ms after does not.
  for (const Case& c : {Case{300, true}, Case{500, false}}) {
    frames_of(1000);  // well apart from any earlier click
    click_left();
    mouse_frame();
    EXPECT_FALSE(mouse_double_click(MOUSE_LEFT_BUTTON));
    frames_of(c.gap_ms);
    click_left();
    mouse_frame();
    EXPECT_EQ(mouse_double_click(MOUSE_LEFT_BUTTON), c.double_click) << c.gap_ms << " ms";
  }
  // Wall time alone does not count: no frames, no time.
  frames_of(1000);
  click_left();
  mouse_frame();
  // Two seconds pass on the counter, four times the gap refused above, but frametime_update is not
  // called. For the mouse the two clicks are still 0 ms apart, so they pair.
  g_fake_ns += 2000000000ull;
  click_left();
  mouse_frame();
  EXPECT_TRUE(mouse_double_click(MOUSE_LEFT_BUTTON));
}

TEST_F(MouseTest, WheelNotchGivesDeltaForOneFrame) {
  send(OS_MSG_MOUSEWHEEL, os_wheel_wparam(120));
  mouse_frame();
  int dx, dy, dz, x, y, z;
  mouse_get_delta(&dx, &dy, &dz);
  EXPECT_EQ(dz, 120);
  EXPECT_EQ(mouse_get_pos(&x, &y, &z), 0);
  // z is the running total of the wheel, while dz is what one frame added to it. The next frame
  // has no wheel message, so its dz falls back to 0.
  EXPECT_EQ(z, 120);
  mouse_frame();
  mouse_get_delta(&dx, &dy, &dz);
  EXPECT_EQ(dz, 0);
  send(OS_MSG_MOUSEWHEEL, os_wheel_wparam(-240));
  mouse_frame();
  mouse_get_delta(&dx, &dy, &dz);
  EXPECT_EQ(dz, -240);
}

TEST_F(MouseTest, WheelTurnedOneWayForeverKeepsItsDeltas) {
  // 32 million units a frame: the accumulated wheel passes the largest int
  // after some 66 frames and wraps round.
  for (int f = 0; f < 80; ++f) {
    for (int i = 0; i < 1000; ++i) send(OS_MSG_MOUSEWHEEL, os_wheel_wparam(32767));
    mouse_frame();
    int dx, dy, dz;
    mouse_get_delta(&dx, &dy, &dz);
    // The delta must survive the wrap of the total. After 66 frames the sum is 2,162,622,000,
    // which as a 32-bit int is -2,132,345,296; its wrapped difference from the 2,129,855,000 of
    // the frame before is still 32,767,000. A plain signed subtraction would overflow there.
    ASSERT_EQ(dz, 32767000) << "frame " << f;
  }
}

TEST_F(MouseTest, CursorIsClampedToTheScreenAndPulledBackWhileActive) {
  struct Case {
    int x, y, cx, cy;
  };
  // Valid places run from 0 to 639 across and 0 to 479 down, both ends included. So x 640 is the
  // first column off the screen and becomes 639, and each axis is clamped on its own: (-5, 700)
  // gives (0, 479).
  const Case cases[] = {{100, 50, 100, 50}, {-5, 700, 0, 479}, {640, -1, 639, 0}, {9999, 240, 639, 240}};
  for (const Case& c : cases) {
    window_set_cursor_pos(c.x, c.y);
    mouse_frame();
    int x, y, z;
    mouse_get_pos(&x, &y, &z);
    EXPECT_EQ(x, c.cx);
    EXPECT_EQ(y, c.cy);
    int sx, sy;
    window_get_cursor_pos(&sx, &sy);
    EXPECT_EQ(sx, c.cx);  // the system cursor was moved back
    EXPECT_EQ(sy, c.cy);
  }
  // Inactive: reported clamped, but the cursor is left where it is.
  os_window_proc(OS_MSG_ACTIVATEAPP, 0, 0);
  window_set_cursor_pos(-20, 10);
  mouse_frame();
  int sx, sy;
  window_get_cursor_pos(&sx, &sy);
  EXPECT_EQ(sx, -20);
  // Setting the place must not move the system cursor either while another application is in
  // front. The later call uses y 6 instead of 5, so its result cannot come from this one.
  mouse_set_pos(5, 5);
  window_get_cursor_pos(&sx, &sy);
  EXPECT_EQ(sx, -20);
  os_window_proc(OS_MSG_ACTIVATEAPP, 1, 0);
  mouse_set_pos(5, 6);
  window_get_cursor_pos(&sx, &sy);
  EXPECT_EQ(sx, 5);
  EXPECT_EQ(sy, 6);
}

TEST_F(MouseTest, MovementDeltas) {
  window_set_cursor_pos(100, 100);
  // This frame takes (100, 100) as the starting place. Without it the deltas below would also hold
  // the jump from the fixture's (320, 240).
  mouse_frame();
  window_set_cursor_pos(130, 90);
  mouse_frame();
  int dx, dy, dz;
  mouse_get_delta(&dx, &dy, &dz);
  EXPECT_EQ(dx, 30);
  EXPECT_EQ(dy, -10);
  EXPECT_EQ(dz, 0);
}

TEST_F(MouseTest, FlushAndDiscardForgetPendingClicks) {
  send(OS_MSG_LBUTTONDOWN);
  mouse_flush();
  EXPECT_FALSE(mouse_pressed(MOUSE_LEFT_BUTTON));
  mouse_frame();
  EXPECT_FALSE(mouse_down(MOUSE_LEFT_BUTTON));  // the held button was forgotten
  // A press right after a flush is not a double click.
  click_left();
  mouse_frame();
  EXPECT_FALSE(mouse_double_click(MOUSE_LEFT_BUTTON));

  window_set_cursor_pos(10, 10);
  // A flush also takes the present cursor place as the new base. Otherwise the jump from (320,
  // 240) to (10, 10) would show up as a delta of -310 and -230.
  mouse_flush();
  int dx, dy, dz;
  mouse_get_delta(&dx, &dy, &dz);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);

  send(OS_MSG_RBUTTONDOWN);
  send(OS_MSG_RBUTTONUP);
  send(OS_MSG_RBUTTONDOWN);
  // Discarding works on messages that no frame has taken in yet. The last of the three is a press,
  // so without it the next frame would show the button held, with two presses and one release.
  mouse_discard_clicks();
  mouse_frame();
  EXPECT_FALSE(mouse_down(MOUSE_RIGHT_BUTTON));
  EXPECT_EQ(mouse_down_count(MOUSE_RIGHT_BUTTON), 0);
  EXPECT_EQ(mouse_up_count(MOUSE_RIGHT_BUTTON), 0);

  click_left();
  mouse_frame();
  // Clearing works on the other side of mouse_frame: the click has already been counted, and the
  // counts of the current frame are wiped.
  mouse_clear_counts();
  EXPECT_FALSE(mouse_pressed(MOUSE_LEFT_BUTTON));
  EXPECT_FALSE(mouse_released(MOUSE_LEFT_BUTTON));
}

TEST_F(MouseTest, QueriesBeforeStartAnswerNothing) {
  click_left();
  mouse_frame();
  mouse_close();
  EXPECT_FALSE(mouse_down(0));
  EXPECT_FALSE(mouse_pressed(0));
  EXPECT_EQ(mouse_down_count(0), 0);
  // The sevens show that a stopped mouse still writes its outputs: it returns -1 and sets all
  // three to 0 instead of leaving them as they were.
  int x = 7, y = 7, z = 7;
  EXPECT_EQ(mouse_get_pos(&x, &y, &z), -1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(z, 0);
  send(OS_MSG_LBUTTONDOWN);  // the hook ignores messages while stopped
  mouse_init(640, 480);
  mouse_frame();
  EXPECT_FALSE(mouse_down(0));
  EXPECT_EQ(mouse_get_pos(&x, &y, &z), 0);
}

// Each frame's clicks carry the place of their button messages: the first
// press wins, else the last release; without either, the cursor; places off
// the screen are pulled onto it, and a flush forgets them.
TEST_F(MouseTest, ClicksKeepThePlaceOfTheirPress) {
  struct Case {
    const char* what;
    bool left_held;  // pressed in an earlier frame
    std::vector<std::tuple<uint32_t, int, int>> messages;
    int x, y;
  } cases[] = {
      {"a click in one frame", false, {{OS_MSG_LBUTTONDOWN, 100, 50}, {OS_MSG_LBUTTONUP, 100, 50}}, 100, 50},
      {"a press, a move and a release", false, {{OS_MSG_LBUTTONDOWN, 10, 20}, {OS_MSG_LBUTTONUP, 400, 300}}, 10, 20},
      {"the first of two presses", false,
       {{OS_MSG_RBUTTONDOWN, 7, 8}, {OS_MSG_RBUTTONUP, 7, 8}, {OS_MSG_RBUTTONDOWN, 9, 9}}, 7, 8},
      {"the left press before the right", false, {{OS_MSG_RBUTTONDOWN, 30, 30}, {OS_MSG_LBUTTONDOWN, 60, 60}}, 60, 60},
      {"a release alone", true, {{OS_MSG_LBUTTONUP, 200, 100}}, 200, 100},
      {"off the screen", false, {{OS_MSG_LBUTTONDOWN, -5, 900}}, 0, 479},
      {"no button", false, {}, 320, 240},
  };
  for (const Case& c : cases) {
    // Buttons left held by the case before must be let go first. The case with two right presses
    // ends with that button down, and the right press of the next case would then be ignored as no
    // change.
    mouse_flush();
    window_set_cursor_pos(320, 240);
    // The earlier press gets a frame of its own and a place, (1, 1), that no case expects, so a
    // place kept over from that frame would be noticed.
    if (c.left_held) mouse_message_hook(OS_MSG_LBUTTONDOWN, 0, os_point_lparam(1, 1));
    mouse_frame();
    for (auto [msg, x, y] : c.messages) mouse_message_hook(msg, 0, os_point_lparam(x, y));
    mouse_frame();
    int x = -1, y = -1;
    mouse_get_click_pos(&x, &y);
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
    mouse_frame();  // the next frame without messages: the cursor again
    mouse_get_click_pos(&x, &y);
    EXPECT_EQ(x, 320) << c.what;
    EXPECT_EQ(y, 240) << c.what;
  }
  mouse_message_hook(OS_MSG_LBUTTONUP, 0, os_point_lparam(5, 5));
  mouse_message_hook(OS_MSG_LBUTTONDOWN, 0, os_point_lparam(5, 5));
  mouse_flush();
  int x = -1, y = -1;
  mouse_get_click_pos(&x, &y);
  EXPECT_EQ(x, 320) << "a flushed press";
}
