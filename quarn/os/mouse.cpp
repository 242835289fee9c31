/*
 * Collects button and wheel messages in live records and gives the game a stable copy once per
 * frame. mouse_message_hook runs on the window thread and changes g_live and the wheel sum under
 * g_mouse_lock. mouse_frame copies them to g_snap, reads the cursor and works out the deltas. The
 * button queries read g_snap without the lock, so they belong on the thread that calls
 * mouse_frame. mouse_init must come first, as the hook and the frame step do nothing until then.
 */
#include "quarn/os/mouse.h"

#include <atomic>
#include <cstdlib>

#include "quarn/os/os.h"
#include "quarn/os/timer.h"
#include "quarn/platform/thread.h"
#include "quarn/platform/window.h"

namespace {
// One button's state, kept once live and once as a snapshot. The counts and points cover the time
// since the last snapshot, while down and press_time carry over from frame to frame.
struct ButtonRecord {
  uint8_t down = 0;
  uint8_t double_click = 0;
  int32_t down_count = 0;
  int32_t up_count = 0;
  RealTimestamp press_time;
  // Where the first press and the last release since the snapshot were.
  bool has_press = false, has_release = false;
  int press_x = 0, press_y = 0, release_x = 0, release_y = 0;
};

// Taken again by the same thread: mouse_init holds it around mouse_frame
// and mouse_flush, which take it themselves.
PlatformCriticalSection g_mouse_lock;
std::atomic<bool> g_started{false};

ButtonRecord g_live[MOUSE_NUM_BUTTONS];
ButtonRecord g_snap[MOUSE_NUM_BUTTONS];
int g_wheel_accum = 0;

int g_width = 0, g_height = 0;
int g_x = 0, g_y = 0, g_z = 0;
int g_prev_x = 0, g_prev_y = 0, g_prev_z = 0;
int g_dx = 0, g_dy = 0, g_dz = 0;

// Forgets the positions of the counted presses and releases.
void clear_event_points(ButtonRecord& b) { b.has_press = b.has_release = false; }

void button_event(int button, bool down, int64_t lparam) {
  if (button < 0 || button >= MOUSE_NUM_BUTTONS) return;
  PlatformLockGuard lock(g_mouse_lock);
  ButtonRecord& b = g_live[button];
  // Only changes of state count. After a flush or discard has cleared the down flag of a held
  // button, its real release ends here and is not reported as a click.
  if ((b.down != 0) == down) return;
  b.down = down ? 1 : 0;
  const int x = os_point_x(lparam), y = os_point_y(lparam);
  if (down) {
    ++b.down_count;
    // Has to be tested before the stamp is set again below. A press 300 ms after the previous one
    // finds the 400 ms still running and counts as a double click.
    if (!b.press_time.elapsed()) b.double_click = 1;
    b.press_time.set(MOUSE_DBL_CLICK_MS);
    // The first press in a frame keeps its point, while each release overwrites the one before.
    if (!b.has_press) {
      b.has_press = true;
      b.press_x = x;
      b.press_y = y;
    }
  } else {
    ++b.up_count;
    b.has_release = true;
    b.release_x = x;
    b.release_y = y;
  }
}

int clamp_to(int v, int size) { return v < 0 ? 0 : (v > size - 1 ? size - 1 : v); }

// The wheel accumulator only ever grows in one direction for as long as the
// wheel is turned that way: it wraps round, and the per-frame difference is
// taken the same way, so the movement stays right across the wrap.
int wrapping_add(int a, int b) {
  // Example: 2147483647 plus a turn of 120 wraps to -2147483529, and wrapping_sub of the two still
  // gives 120. Going through unsigned avoids signed overflow, which is undefined in C++.
  return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int wrapping_sub(int a, int b) {
  return static_cast<int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

bool valid(int button) { return g_started && button >= 0 && button < MOUSE_NUM_BUTTONS; }
}  // namespace

void mouse_init(int width, int height) {
  if (g_started) return;
  // Set before the calls below, because mouse_frame returns early while the module is stopped.
  g_started = true;
  g_width = width;
  g_height = height;
  PlatformLockGuard lock(g_mouse_lock);
  for (ButtonRecord& b : g_live) b = ButtonRecord{};
  for (ButtonRecord& b : g_snap) b = ButtonRecord{};
  g_wheel_accum = 0;
  g_x = g_prev_x = width / 2;
  g_y = g_prev_y = height / 2;
  g_z = g_prev_z = 0;
  mouse_frame();
  mouse_flush();
  // The hook stays registered after mouse_close, so a restart must not add it again, or wheel
  // turns would count twice.
  static bool registered = false;
  if (!registered) {
    registered = true;
    os_add_message_hook(mouse_message_hook);
    std::atexit(mouse_close);
  }
}

void mouse_close() { g_started = false; }

void mouse_message_hook(uint32_t message, uint64_t wparam, int64_t lparam) {
  if (!g_started) return;
  switch (message) {
    case OS_MSG_LBUTTONDOWN: button_event(MOUSE_LEFT_BUTTON, true, lparam); break;
    case OS_MSG_LBUTTONUP: button_event(MOUSE_LEFT_BUTTON, false, lparam); break;
    case OS_MSG_RBUTTONDOWN: button_event(MOUSE_RIGHT_BUTTON, true, lparam); break;
    case OS_MSG_RBUTTONUP: button_event(MOUSE_RIGHT_BUTTON, false, lparam); break;
    case OS_MSG_MBUTTONDOWN: button_event(MOUSE_MIDDLE_BUTTON, true, lparam); break;
    case OS_MSG_MBUTTONUP: button_event(MOUSE_MIDDLE_BUTTON, false, lparam); break;
    case OS_MSG_MOUSEWHEEL: {
      PlatformLockGuard lock(g_mouse_lock);
      g_wheel_accum = wrapping_add(g_wheel_accum, os_wheel_delta(wparam));
      break;
    }
    default:
      break;
  }
}

// Each call replaces the snapshot and its deltas, so a second call within one frame drops clicks
// that have not been read yet.
void mouse_frame() {
  g_dx = g_dy = g_dz = 0;
  if (!g_started) return;

  {
    PlatformLockGuard lock(g_mouse_lock);
    for (int i = 0; i < MOUSE_NUM_BUTTONS; ++i) {
      // Copying and clearing under one lock puts each event in exactly one snapshot, this one or
      // the next.
      g_snap[i] = g_live[i];
      g_live[i].double_click = 0;
      g_live[i].down_count = 0;
      g_live[i].up_count = 0;
      clear_event_points(g_live[i]);
    }
  }

  int x = g_x, y = g_y;
  if (window_get_cursor_pos(&x, &y)) {
    int cx = x < 0 ? 0 : (x > g_width - 1 ? g_width - 1 : x);
    int cy = y < 0 ? 0 : (y > g_height - 1 ? g_height - 1 : y);
    // On a 640-wide screen a cursor at 700 is reported as 639 and moved back there. While the
    // program is inactive only the reported position is clamped and the system cursor is left
    // alone.
    if ((cx != x || cy != y) && os_is_active()) window_set_cursor_pos(cx, cy);
    x = cx;
    y = cy;
  }

  {
    PlatformLockGuard lock(g_mouse_lock);
    g_x = x;
    g_y = y;
    g_z = g_wheel_accum;
  }
  g_dx = g_x - g_prev_x;
  g_dy = g_y - g_prev_y;
  g_dz = wrapping_sub(g_z, g_prev_z);
  g_prev_x = g_x;
  g_prev_y = g_y;
  g_prev_z = g_z;
}

void mouse_flush() {
  // Taking a frame first empties the live counts and brings the previous position up to date, so
  // the next delta starts from here.
  mouse_frame();
  PlatformLockGuard lock(g_mouse_lock);
  for (int i = 0; i < MOUSE_NUM_BUTTONS; ++i) {
    g_snap[i].double_click = 0;
    g_snap[i].down_count = 0;
    g_snap[i].up_count = 0;
    clear_event_points(g_snap[i]);
    // A button still held reads as up from the next frame on and must be pressed again to count.
    g_live[i].down = 0;
    // So that the next press is not taken for a double click.
    g_live[i].press_time.set(0);
  }
  // What callers flush for is a still mouse: no movement carries over.
  g_dx = g_dy = g_dz = 0;
}

// Needs no lock, since it touches only the snapshot. The down flags stay, so a held button still
// reads as down.
void mouse_clear_counts() {
  for (ButtonRecord& b : g_snap) {
    b.double_click = 0;
    b.down_count = 0;
    b.up_count = 0;
    clear_event_points(b);
  }
}

// Works on the live records only: clicks already in the snapshot stay readable until the next
// mouse_frame.
void mouse_discard_clicks() {
  PlatformLockGuard lock(g_mouse_lock);
  for (ButtonRecord& b : g_live) {
    b.down = 0;
    b.down_count = 0;
    b.up_count = 0;
    clear_event_points(b);
  }
}

bool mouse_down(int button) { return valid(button) && g_snap[button].down; }
bool mouse_double_click(int button) { return valid(button) && g_snap[button].double_click; }
int mouse_down_count(int button) { return valid(button) ? g_snap[button].down_count : 0; }
int mouse_up_count(int button) { return valid(button) ? g_snap[button].up_count : 0; }
bool mouse_pressed(int button) { return mouse_down_count(button) > 0; }
bool mouse_released(int button) { return mouse_up_count(button) > 0; }

int mouse_down_time(int button) {
  if (button < 0 || button >= MOUSE_NUM_BUTTONS) return 0;
  // Derived from the double-click stamp: 250 ms left of 400 means the press was 150 ms ago. The
  // down flag is not consulted, so time runs on after a release.
  return MOUSE_DBL_CLICK_MS - g_snap[button].press_time.time_left();
}

int mouse_get_pos(int* x, int* y, int* z) {
  if (!g_started) {
    if (x) *x = 0;
    if (y) *y = 0;
    if (z) *z = 0;
    return -1;
  }
  if (x) *x = g_x;
  if (y) *y = g_y;
  if (z) *z = g_z;
  return 0;
}

// Both pointers must be valid, unlike in mouse_get_pos. The cursor position is filled in first and
// stays if the snapshot holds no click.
void mouse_get_click_pos(int* x, int* y) {
  int z = 0;
  mouse_get_pos(x, y, &z);
  if (!g_started) return;
  for (const ButtonRecord& b : g_snap) {
    if (b.has_press) {
      *x = clamp_to(b.press_x, g_width);
      *y = clamp_to(b.press_y, g_height);
      return;
    }
  }
  // A separate second loop, so that a press of any button wins over a release of any other. A
  // press at 100 and release at 300 within one frame gives 100.
  for (const ButtonRecord& b : g_snap) {
    if (b.has_release) {
      *x = clamp_to(b.release_x, g_width);
      *y = clamp_to(b.release_y, g_height);
      return;
    }
  }
}

void mouse_get_delta(int* dx, int* dy, int* dz) {
  if (dx) *dx = g_dx;
  if (dy) *dy = g_dy;
  if (dz) *dz = g_dz;
}

void mouse_set_pos(int x, int y) {
  if (!os_is_active()) return;
  int cx, cy;
  // Skips the move when the cursor is already there. The stored position is not touched: the move
  // shows up, also as a delta, at the next mouse_frame.
  if (window_get_cursor_pos(&cx, &cy) && cx == x && cy == y) return;
  window_set_cursor_pos(x, y);
}
