// Objects, windows and gadgets: creation, the window list and layers,
// events climbing to the window, focus, hit testing, arrow navigation and
// the window process.
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "quarn/bmpman/bmpman.h"
#include "quarn/os/error.h"
#include "quarn/os/key.h"
#include "quarn/ui/ui_internal.h"

// Keeps the windows in one list from bottom to top and runs input through them: a window finds the
// gadget under the mouse, updates selection and hover, lets its gadgets process the key, then uses
// leftover arrow keys for navigation. A gadget sits in two chains, the window's list in creation
// order and a sibling chain under its owner or the window. Events climb from gadget to owner to
// window until a callback handles them. Closing during a pass just marks the window, and the end
// of the pass finishes it. An object that goes away is removed from the shared state below, so no
// focus, hover or drag pointer outlives it.
UiGlobals Ui;

namespace {
// Automatic ids count down from -1, which keeps them apart from ids given by callers; find_gadget
// refuses negative ids, so these gadgets cannot be looked up by id.
int Next_auto_id = -1;

int next_auto_id() {
  const int id = Next_auto_id;
  // Starts again at -1 rather than wrapping into positive ids.
  Next_auto_id = Next_auto_id == INT_MIN ? -1 : Next_auto_id - 1;
  return id;
}
}  // namespace

// ---- UiObject ----------------------------------------------------------------------

UiObject::~UiObject() {
  // An object already destroyed skips this, but its references are dropped in either case, as one
  // may have been set since.
  if (created) UiObject::destroy();
  ui_forget_object(this);
}

// Resets name and callback along with the state, so both have to be set after create().
void UiObject::create(int k, int nx, int ny, int w, int h, int new_id) {
  kind = k;
  x = nx;
  y = ny;
  width = w;
  height = h;
  disabled = 0;
  hidden = 0;
  name[0] = 0;
  callback = nullptr;
  id = new_id < 0 ? next_auto_id() : new_id;
  // UI_ID_SELF is never an id.
  if (id == UI_ID_SELF) id = next_auto_id();
  created = 1;
}

void UiObject::destroy() {
  tooltips.clear();
  created = 0;
}

int UiObject::handle_event(int, int) { return 0; }

void UiObject::set_hidden(bool hide) {
  // Setting the same state again sends no event.
  if ((hidden != 0) == hide) return;
  hidden = hide ? 1 : 0;
  if (Ui.focus == this && is_hidden()) {
    // The focus is cleared before the event, so a handler that asks for it already sees it gone.
    // set_disabled and set_focus keep the same order.
    Ui.focus = nullptr;
    handle_event(UI_EVENT_FOCUS_LOST, UI_ID_SELF);
  }
  handle_event(hide ? UI_EVENT_HIDDEN : UI_EVENT_SHOWN, UI_ID_SELF);
}

bool UiObject::is_hidden() { return hidden != 0; }

void UiObject::set_disabled(bool d) {
  disabled = d ? 1 : 0;
  if (Ui.focus == this && is_disabled()) {
    Ui.focus = nullptr;
    handle_event(UI_EVENT_FOCUS_LOST, UI_ID_SELF);
  }
}

// Replaces all earlier tooltips by one under key -1, while add_tooltip keeps them. find_tooltip
// returns the first with a matching key.
void UiObject::set_tooltip(const char* text, int dx, int dy, int n) {
  tooltips.clear();
  add_tooltip(text, -1, dx, dy, n);
}

void UiObject::add_tooltip(const char* text, int key, int dx, int dy, int n) {
  UiTooltip t;
  t.owner = this;
  ui_copy_text(t.text, text);
  t.spare = n;
  t.colors = Ui_schemes.tooltip;
  t.dx = dx;
  t.dy = dy;
  t.key = key;
  // May move the stored tooltips, so a pointer from find_tooltip is not to be kept across this
  // call.
  tooltips.push_back(t);
}

const UiTooltip* UiObject::find_tooltip(int key) const {
  for (const UiTooltip& t : tooltips)
    if (t.key == key) return &t;
  return nullptr;
}

// Compares the pointer without reading through it, which is why the UiObject destructor can still
// call it. All windows are searched, not just the object's own.
void ui_forget_object(UiObject* obj) {
  if (Ui.focus == obj) Ui.focus = nullptr;
  if (Ui.tooltip_owner == obj) {
    Ui.tooltip_owner = nullptr;
    Ui.tooltip_shown = false;
  }
  if (Ui.drag_source == obj) Ui.drag_source = nullptr;
  if (Ui.drop_target == obj) Ui.drop_target = nullptr;
  if (Ui_mouse.last_clicked == obj) Ui_mouse.last_clicked = nullptr;
  for (UiWindow* w = Ui.first; w; w = w->next_window) {
    if (w->hover == obj) w->hover = nullptr;
    if (w->selection == obj) w->selection = nullptr;
  }
}

// ---- UiWindow ----------------------------------------------------------------------

UiWindow::~UiWindow() {
  // A window object that goes away cannot wait for the end of a pass.
  const bool in_process = Ui.in_process, rendering = Ui.rendering;
  // With the pass flags down close() does its work at once; otherwise it would only set the
  // pending flag on memory about to disappear. The flags are put back for the pass still running.
  Ui.in_process = Ui.rendering = false;
  close();
  Ui.in_process = in_process;
  Ui.rendering = rendering;
}

void UiWindow::create(int nx, int ny, int w, int h, int new_id, uint32_t new_flags) {
  ui_init();
  // A window object may be created again while it is open. The old life has to end at once, even
  // inside a pass, before the fields are overwritten.
  if (linked) {
    const bool in_process = Ui.in_process, rendering = Ui.rendering;
    Ui.in_process = Ui.rendering = false;
    close();
    Ui.in_process = in_process;
    Ui.rendering = rendering;
  }
  UiObject::create(1, nx, ny, w, h, new_id);
  // Modal wins when both flags are given. The pending flag is removed so that the end of a running
  // pass does not close the new window.
  if (new_flags & UI_WF_MODAL) new_flags &= ~UI_WF_MODELESS;
  flags = new_flags & ~UI_WF_CLOSE_PENDING;
  // The window belongs to the layer current now and counts as hidden while another one is.
  layer = Ui.layer;
  first_gadget = last_gadget = top_gadgets = nullptr;
  UiGadget::Sibling_serial++;
  hover = selection = nullptr;
  mask_bitmap = background_bitmap = -1;
  set_mask_pixels(nullptr, 0, 0);
  refresh = 0;
  colors = Ui_schemes.window;
  // Appended at the end of the list, which is the top.
  prev_window = Ui.last;
  next_window = nullptr;
  if (Ui.last) Ui.last->next_window = this;
  else Ui.first = this;
  Ui.last = this;
  linked = true;
}

// Destroys the gadgets and takes the window out of the list, but does not free the window object.
// Within a pass it only sets a flag, because the loops of that pass still hold pointers to gadgets
// and windows.
void UiWindow::close() {
  if (Ui.in_process || Ui.rendering) {
    if (linked) flags |= UI_WF_CLOSE_PENDING;
    return;
  }
  flags &= ~UI_WF_CLOSE_PENDING;
  background_bitmap = -1;
  if (mask_bitmap >= 0) bm_release(mask_bitmap);
  mask_bitmap = -1;
  set_mask_pixels(nullptr, 0, 0);
  while (UiGadget* g = first_gadget) {
    // Unlinking removes the head of the list, so the loop advances and ends. Children of the
    // gadget become top-level but stay in the window's list, so their own turn comes later.
    g->unlink_from_window();
    g->destroy();
    // The window frees just the gadgets created as owned; the others remain the caller's objects,
    // destroyed but not deleted.
    if (g->owned) delete g;
  }
  top_gadgets = hover = selection = nullptr;
  UiGadget::Sibling_serial++;
  if (linked) {
    if (prev_window) prev_window->next_window = next_window;
    else Ui.first = next_window;
    if (next_window) next_window->prev_window = prev_window;
    else Ui.last = prev_window;
    next_window = prev_window = nullptr;
    linked = false;
  }
  ui_forget_object(this);
  UiObject::destroy();
}

void ui_close_pending() {
  if (Ui.in_process || Ui.rendering) return;
  for (UiWindow* w = Ui.first; w;) {
    // Read before close(), which clears the window's links.
    UiWindow* next = w->next_window;
    if (w->flags & UI_WF_CLOSE_PENDING) w->close();
    w = next;
  }
}

// The last stop for events: a gadget's event arrives with that gadget's id, and without a callback
// the answer is 0.
int UiWindow::handle_event(int code, int event_id) {
  if (event_id == UI_ID_SELF) event_id = id;
  return callback ? callback(code, event_id) : 0;
}

// Matching one layer exactly means that pushing a layer hides the windows of the layers below it
// until it is popped.
bool UiWindow::is_hidden() { return layer != Ui.layer || hidden != 0; }

// A visible modal window higher in the list blocks all those below it; a modal window on another
// layer is hidden and blocks nothing.
bool UiWindow::is_disabled() {
  for (UiWindow* w = next_window; w; w = w->next_window)
    if ((w->flags & UI_WF_MODAL) && !w->is_hidden()) return true;
  return disabled != 0;
}

UiGadget* UiWindow::find_gadget(int gid) {
  if (gid < 0) return nullptr;
  // When ids repeat, the gadget created last wins. The search by name below differs: it ignores
  // case and returns the earliest.
  UiGadget* found = nullptr;
  for (UiGadget* g = first_gadget; g; g = g->list_next)
    if (g->id == gid) found = g;
  return found;
}

UiGadget* UiWindow::find_gadget_by_name(const char* n) {
  if (!n) return nullptr;
  for (UiGadget* g = first_gadget; g; g = g->list_next)
    if (strcasecmp(g->name, n) == 0) return g;
  return nullptr;
}

void UiWindow::load_background(const char* file) {
  const int h = bm_load(file);
  if (h < 0) CRITICAL_ERROR("Could not load in \"%s\"!", file);
  background_bitmap = h;
}

std::vector<uint8_t> ui_load_mask_bitmap(const char* file, int* held, int* w, int* h) {
  *w = *h = 0;
  const int bitmap = bm_load(file);
  if (bitmap < 0) CRITICAL_ERROR("Could not load in \"%s\"!", file);
  // When the load gives back the handle already held, releasing it would drop the bitmap about to
  // be read.
  if (*held >= 0 && *held != bitmap) bm_release(*held);
  *held = bitmap;
  uint8_t* data = nullptr;
  uint8_t* palette = nullptr;
  const int format = bm_lock(bitmap, &data, &palette);
  if (format != BM_FORMAT_PAL8 && format != BM_FORMAT_ALPHA8) {
    // A format of 0 means the lock failed and there is nothing to unlock. The handle stays in
    // *held even when the format is refused, so the owner still releases it later.
    if (format) bm_unlock(bitmap);
    std::fprintf(stderr, "bm_lock() failed on bitmap \"%s\"\n", file);
    return {};
  }
  bm_get_size(bitmap, w, h);
  std::vector<uint8_t> pixels;
  // Copied while the bitmap is locked, because the data pointer is not used beyond the unlock.
  if (data && *w > 0 && *h > 0) pixels.assign(data, data + static_cast<size_t>(*w) * *h);
  bm_unlock(bitmap);
  // Keeps size and pixels in step: no pixels means a size of 0 by 0.
  if (pixels.empty()) *w = *h = 0;
  return pixels;
}

void UiWindow::load_mask(const char* file) {
  int w = 0, h = 0;
  const std::vector<uint8_t> pixels = ui_load_mask_bitmap(file, &mask_bitmap, &w, &h);
  set_mask_pixels(pixels.empty() ? nullptr : pixels.data(), w, h);
}

void UiWindow::set_mask_pixels(const uint8_t* pixels, int w, int h) {
  mask_pixels.clear();
  mask_w = mask_h = 0;
  mask_rect_cache.clear();
  // A size of -1 matches no window, so mask_rects() builds its rectangles again after the mask
  // changes.
  mask_rect_w = mask_rect_h = -1;
  if (!pixels || w <= 0 || h <= 0) return;
  mask_pixels.assign(pixels, pixels + static_cast<size_t>(w) * h);
  mask_w = w;
  mask_h = h;
}

// Gives the mask value at a screen point, or -1 without a mask or outside window or mask. Pixels
// lie row by row: with a mask 100 wide, offset (5, 2) reads index 205.
int UiWindow::mask_at(int sx, int sy) {
  if (mask_pixels.empty()) return -1;
  const int mx = sx - x, my = sy - y;
  if (mx < 0 || my < 0 || mx >= width || my >= height) return -1;
  if (mx >= mask_w || my >= mask_h) return -1;
  return mask_pixels[static_cast<size_t>(my) * mask_w + mx];
}

// Covers the drawn part of the window with rectangles and keeps them until size or mask changes.
// Parts beyond the mask count as drawn, so a window without a mask gives one rectangle of its full
// size. The reference returned shows new contents after such a change.
const std::vector<UiWindow::MaskRect>& UiWindow::mask_rects() {
  if (mask_rect_w == width && mask_rect_h == height) return mask_rect_cache;
  mask_rect_cache.clear();
  mask_rect_w = width;
  mask_rect_h = height;
  // The runs of one row as (start, end) pairs; a row like the one above
  // lengthens the rectangles it opened.
  std::vector<int> runs, open_runs;
  std::vector<size_t> open_rects;
  for (int row = 0; row < height; row++) {
    runs.clear();
    int start = -1;
    // One column past the end counts as not drawn, which closes a run that reaches the right edge.
    for (int col = 0; col <= width; col++) {
      const bool drawn = col < width && (row >= mask_h || col >= mask_w ||
                                         mask_pixels[static_cast<size_t>(row) * mask_w + col] != 0);
      if (drawn && start < 0) start = col;
      if (!drawn && start >= 0) {
        runs.push_back(start);
        runs.push_back(col);
        start = -1;
      }
    }
    if (runs == open_runs) {
      // Three rows in turn with the run 2 to 5 give one rectangle at (2, first row), 3 wide and 3
      // high. Indices are stored, not pointers, because the vector may move as it grows.
      for (size_t r : open_rects) mask_rect_cache[r].h++;
      continue;
    }
    open_runs = runs;
    open_rects.clear();
    for (size_t k = 0; k < runs.size(); k += 2) {
      open_rects.push_back(mask_rect_cache.size());
      mask_rect_cache.push_back({runs[k], row, runs[k + 1] - runs[k], 1});
    }
  }
  return mask_rect_cache;
}

// Right and bottom edges lie outside, so two windows side by side do not share a pixel.
bool UiWindow::contains(int sx, int sy) {
  if (is_hidden()) return false;
  return sx >= x && sy >= y && sx < x + width && sy < y + height;
}

UiWindow* ui_first_window() { return Ui.first; }
UiWindow* ui_last_window() { return Ui.last; }
UiGadget* ui_get_focus() { return Ui.focus; }
int ui_get_layer() { return Ui.layer; }
// Changes just the number that windows are compared with. Windows of a popped layer are not
// closed, they are hidden and would show again if that number came back.
void ui_push_layer() { Ui.layer++; }
void ui_pop_layer() { Ui.layer--; }

UiGadget* ui_find_gadget(const char* n) {
  for (UiWindow* w = Ui.first; w; w = w->next_window)
    if (UiGadget* g = w->find_gadget_by_name(n)) return g;
  return nullptr;
}

// A modal window under another visible modal one counts as disabled and is passed over, so this
// finds the one that takes input.
UiWindow* ui_get_modal_window() {
  for (UiWindow* w = Ui.first; w; w = w->next_window)
    if ((w->flags & UI_WF_MODAL) && !w->is_disabled() && !w->is_hidden()) return w;
  return nullptr;
}

void ui_close_all() {
  // Inside a pass a close only marks the window, so closing the first window
  // until none is left would never end: mark them all; the pass closes them.
  if (Ui.in_process || Ui.rendering) {
    for (UiWindow* w = Ui.first; w; w = w->next_window) w->flags |= UI_WF_CLOSE_PENDING;
    return;
  }
  while (Ui.first) Ui.first->close();
}

// ---- UiGadget ----------------------------------------------------------------------

UiGadget::~UiGadget() {
  // A gadget that still has a window is taken out of it even if it no longer counts as created, so
  // the window's lists keep no pointer to it.
  if (created || window) UiGadget::destroy();
}

void UiGadget::create(UiWindow* w, int t, int nx, int ny, int wd, int ht, int new_id, bool own) {
  // A gadget used again leaves its old window first. The new window must not be null, as its lists
  // are written below.
  if (window) unlink_from_window();
  UiObject::create(0, nx, ny, wd, ht, new_id);
  window = w;
  type = t;
  owned = own ? 1 : 0;
  // has_hotkey accepts keys from 1 up, so -1 marks a free slot.
  hotkeys[0] = hotkeys[1] = -1;
  hotspot = 0;
  owner = first_child = next_sibling = nullptr;
  Sibling_serial++;
  list_next = nullptr;
  list_prev = w->last_gadget;
  if (w->last_gadget) w->last_gadget->list_next = this;
  else w->first_gadget = this;
  w->last_gadget = this;
  // New gadgets start at top level; set_owner moves them under another gadget later.
  push_sibling(&w->top_gadgets, this);
}

namespace {
// The head of the chain a gadget is a sibling in.
UiGadget** sibling_head(UiGadget* g) {
  if (g->owner) return &g->owner->first_child;
  return g->window ? &g->window->top_gadgets : nullptr;
}

// Takes a gadget out of its chain, which must happen while owner and window still lead to the
// right head. Going by next_sibling the chain ends in null, but the head's prev_sibling points at
// the oldest gadget, and each removal has to keep that true.
void unlink_sibling(UiGadget* g) {
  UiGadget::Sibling_serial++;
  UiGadget** head = sibling_head(g);
  if (!head) return;
  UiGadget** p = head;
  while (*p && *p != g) p = &(*p)->next_sibling;
  if (*p) {
    UiGadget* first = *head;
    UiGadget* next = g->next_sibling;
    *p = next;
    if (g == first) {
      // The next gadget becomes the head and so inherits the pointer to the oldest.
      if (next) next->prev_sibling = g->prev_sibling;
    } else if (next) {
      next->prev_sibling = g->prev_sibling;
    } else {
      // In the chain C, B, A with A the oldest, C.prev_sibling is A; removing A sets it to B.
      first->prev_sibling = g->prev_sibling;  // g was the oldest
    }
  }
  g->next_sibling = g->prev_sibling = nullptr;
}
}  // namespace

// A stamp for the sibling chains of all windows, raised whenever one changes. UiWindow::gadget_at
// compares it with the stamp of its cached order, so new code that relinks siblings has to raise
// it too.
uint32_t UiGadget::Sibling_serial = 1;

// Puts a gadget at the front as the newest. It takes over the pointer to the oldest from the
// former head; alone in the chain, it points to itself.
void UiGadget::push_sibling(UiGadget** head, UiGadget* g) {
  Sibling_serial++;
  g->next_sibling = *head;
  if (*head) {
    g->prev_sibling = (*head)->prev_sibling;
    (*head)->prev_sibling = g;
  } else {
    g->prev_sibling = g;
  }
  *head = g;
}

// Null makes the gadget top-level in its window. The position numbers stay as they are but count
// from the new owner, so the gadget may move on screen. Unlinking comes first because the old
// owner is needed to find the old chain.
void UiGadget::set_owner(UiGadget* new_owner) {
  unlink_sibling(this);
  owner = new_owner;
  UiGadget** head = sibling_head(this);
  if (!head) return;
  push_sibling(head, this);
}

void UiGadget::unlink_from_window() {
  if (!window) return;
  // Children outlive a gadget that goes on its own: they become top-level.
  while (first_child) first_child->set_owner(nullptr);
  // Needs owner and window to find the chain, so both are cleared after it.
  unlink_sibling(this);
  owner = nullptr;
  if (list_prev) list_prev->list_next = list_next;
  else if (window->first_gadget == this) window->first_gadget = list_next;
  if (list_next) list_next->list_prev = list_prev;
  else if (window->last_gadget == this) window->last_gadget = list_prev;
  list_prev = list_next = nullptr;
  if (window->hover == this) window->hover = nullptr;
  if (window->selection == this) window->selection = nullptr;
  window = nullptr;
}

void UiGadget::destroy() {
  // The focus goes without a FOCUS_LOST event, unlike in drop_focus().
  if (Ui.focus == this) Ui.focus = nullptr;
  unlink_from_window();
  ui_forget_object(this);
  UiObject::destroy();
}

// Positions count from the owner, or from the window at top level: a window at 100, an owner at 20
// and a gadget at 5 give 125.
int UiGadget::screen_x(int dx) const {
  int sx = x + dx;
  for (const UiGadget* o = owner; o; o = o->owner) sx += o->x;
  return sx + (window ? window->x : 0);
}

int UiGadget::screen_y(int dy) const {
  int sy = y + dy;
  for (const UiGadget* o = owner; o; o = o->owner) sy += o->y;
  return sy + (window ? window->y : 0);
}

void UiGadget::set_hotkey(int key, int slot) {
  if (slot == 0 || slot == 1) hotkeys[slot] = key;
}

bool UiGadget::has_hotkey(int key) const { return key >= 1 && (key == hotkeys[0] || key == hotkeys[1]); }

void UiGadget::set_focus() {
  if (Ui.focus == this) return;
  if (UiGadget* old = Ui.focus) {
    Ui.focus = nullptr;
    old->handle_event(UI_EVENT_FOCUS_LOST, UI_ID_SELF);
  }
  Ui.focus = this;
  handle_event(UI_EVENT_FOCUS_GAINED, UI_ID_SELF);
}

void UiGadget::drop_focus() {
  if (Ui.focus != this) return;
  Ui.focus = nullptr;
  handle_event(UI_EVENT_FOCUS_LOST, UI_ID_SELF);
}

bool UiGadget::is_hover() const { return window && window->hover == this; }
bool UiGadget::is_selected() const { return window && window->selection == this; }
bool UiGadget::has_focus() const { return Ui.focus == this; }

// A gadget without a window counts as disabled, and as hidden too. Otherwise the states of the
// window and of all owners count along with its own.
bool UiGadget::is_disabled() {
  return !window || window->is_disabled() || (owner && owner->is_disabled()) || disabled != 0;
}

bool UiGadget::is_hidden() { return !window || window->is_hidden() || (owner && owner->is_hidden()) || hidden != 0; }

void UiGadget::set_hidden(bool hide) {
  UiObject::set_hidden(hide);
  // A hidden gadget must not stay the window's hover or selection, or it would go on receiving
  // clicks and arrow keys.
  if (is_hidden() && window) {
    if (window->hover == this) window->hover = nullptr;
    if (window->selection == this) window->selection = nullptr;
  }
}

int UiGadget::handle_event(int code, int event_id) {
  // The id is filled in by the gadget where the event starts, so owners and window learn which one
  // it was.
  if (event_id == UI_ID_SELF) event_id = id;
  if (callback) {
    const int r = callback(code, event_id);
    // A low byte other than 0 ends the climb. A result of 0x100 has a low byte of 0, so the event
    // goes on to the owner or window.
    if (r & 0xFF) return r;
  }
  if (owner) return owner->handle_event(code, event_id);
  if (window) return window->handle_event(code, event_id);
  return 0;
}

int UiGadget::process(int key) {
  if (is_disabled()) return key;
  for (UiGadget* c = first_child; c; c = c->next_sibling) key = c->process(key);
  return key;
}

// A plain gadget has no mask and asks outward, until a container or the window answers.
int UiGadget::hit_test(int sx, int sy) {
  if (owner) return owner->hit_test(sx, sy);
  return window ? window->mask_at(sx, sy) : -1;
}

void UiGadget::draw() {
  if (is_hidden()) return;
  draw_children_and_report();
}

// The event comes after the children, so a callback that draws does so on top of them.
void UiGadget::draw_children_and_report() {
  for (UiGadget* c = first_child; c; c = c->next_sibling) c->draw();
  handle_event(UI_EVENT_DRAWN, UI_ID_SELF);
}

bool UiGadget::mouse_inside(int sx, int sy) const {
  int left = x, top = y;
  for (const UiGadget* o = owner; o; o = o->owner) left += o->x, top += o->y;
  if (window) left += window->x, top += window->y;
  return sx >= left && sy >= top && sx < left + width && sy < top + height;
}

// Adds up the origin of the gadget's owners once, then lets find_at_from do the search.
UiGadget* UiGadget::find_at(int sx, int sy) {
  int ox = 0, oy = 0;
  for (const UiGadget* o = owner; o; o = o->owner) ox += o->x, oy += o->y;
  if (window) ox += window->x, oy += window->y;
  return find_at_from(sx, sy, ox, oy);
}

// Siblings run newest first and the oldest hit wins, so walking them oldest
// first may stop at the first hit; the screen origin is carried down rather
// than summed again for every gadget.
UiGadget* UiGadget::find_oldest_at(UiGadget* head, int sx, int sy, int ox, int oy) {
  if (!head) return nullptr;
  // Follows prev_sibling from the oldest to the newest. That direction runs in a ring, so the walk
  // has to stop at the head.
  for (UiGadget* c = head->prev_sibling;; c = c->prev_sibling) {
    // A gadget without children whose rectangle misses is passed over here,
    // without the call.
    const int left = ox + c->x, top = oy + c->y;
    const bool miss = sx < left || sy < top || sx >= left + c->width || sy >= top + c->height;
    // Children are not confined to their parent's rectangle, so a gadget with children is searched
    // even when the point misses it.
    if (c->first_child || !miss)
      if (UiGadget* r = c->find_at_from(sx, sy, ox, oy)) return r;
    if (c == head) return nullptr;
  }
}

UiGadget* UiGadget::find_at_from(int sx, int sy, int ox, int oy) {
  const int left = ox + x, top = oy + y;
  // Children come before the gadget itself, so a container does not cover what lies in it.
  if (first_child)
    if (UiGadget* r = find_oldest_at(first_child, sx, sy, left, top)) return r;
  // The rectangle first: it rules out almost every gadget, and costs less
  // than asking the owners whether anything is hidden.
  if (sx < left || sy < top || sx >= left + width || sy >= top + height || is_hidden()) return nullptr;
  int v = hit_test(sx, sy);
  // A container's own mask decides where it has a value. Where it has none, the mask outside
  // counts, as for any other gadget. The window is not null here, because a gadget without one is
  // hidden and was turned away above.
  if (type == UI_TYPE_CONTAINER) {
    if (v >= 0) return v != 0 ? this : nullptr;
    v = owner ? owner->hit_test(sx, sy) : window->mask_at(sx, sy);
  }
  if (v == -1) return this;
  // With a mask in force the rectangle is not enough: a gadget with hotspot 3 is hit just where
  // the mask holds 3.
  return v == hotspot ? this : nullptr;
}

bool ui_mouse_over(const UiGadget* g) { return g->window && g->window->hover == g; }

// ---- hit testing, navigation and the window process ----------------------------------

UiGadget* UiWindow::gadget_at(int sx, int sy) {
  // The order is rebuilt when any sibling chain has changed since, including one in another
  // window, as the stamp is shared.
  if (top_order_serial != UiGadget::Sibling_serial) {
    top_order.clear();
    if (top_gadgets)
      for (UiGadget* c = top_gadgets->prev_sibling;; c = c->prev_sibling) {
        top_order.push_back(c);
        if (c == top_gadgets) break;
      }
    top_order_serial = UiGadget::Sibling_serial;
  }
  for (UiGadget* c : top_order) {
    // A gadget without children whose rectangle misses is passed over here,
    // without the call.
    const int left = x + c->x, top = y + c->y;
    const bool miss = sx < left || sy < top || sx >= left + c->width || sy >= top + c->height;
    if (c->first_child || !miss)
      if (UiGadget* r = c->find_at_from(sx, sy, x, y)) return r;
  }
  return nullptr;
}

namespace {
// The point a key press starts from and the best gadget found so far.
struct Probe {
  int key, x, y;
  UiGadget* best = nullptr;
  int best_score = INT_MAX;
};

// Distance across the key's axis: 0 inside the span [lo, hi).
int cross_distance(int p, int lo, int hi) {
  if (p >= lo && p < hi) return 0;
  if (lo > p) return lo - p;
  return p - hi + 1;
}

void score_candidates(UiGadget* g, Probe& pr) {
  for (; g; g = g->next_sibling) {
    if (g->can_take_focus()) {
      const int l = g->screen_x(), t = g->screen_y(), r = l + g->width, b = t + g->height;
      int along = 0, cross = 0;
      switch (pr.key) {
        case KEY_UP: along = pr.y - b; cross = cross_distance(pr.x, l, r); break;
        case KEY_DOWN: along = t - pr.y; cross = cross_distance(pr.x, l, r); break;
        case KEY_LEFT: along = pr.x - r; cross = cross_distance(pr.y, t, b); break;
        default: along = l - pr.x; cross = cross_distance(pr.y, t, b); break;
      }
      // A candidate must lie at least as far along the key's direction as it lies aside, which
      // also rules out those behind the point. 30 along and 10 aside scores 40, while 10 along and
      // 30 aside is refused. On equal scores the first one visited stays.
      if (along >= cross && along + cross < pr.best_score) {
        pr.best_score = along + cross;
        pr.best = g;
      }
    }
    // Children are searched even when their parent cannot take the focus itself.
    score_candidates(g->first_child, pr);
  }
}
}  // namespace

// Moves the selection by arrow key and returns 0, so the key counts as used even when no gadget
// was found. The selection is set without events; process() sends those when the mouse changes it.
int UiWindow::navigate(int key) {
  if (!(flags & (UI_WF_ALLOW_ARROWS | UI_WF_ALLOW_WRAP))) return key;
  if (key != KEY_UP && key != KEY_DOWN && key != KEY_LEFT && key != KEY_RIGHT) return key;
  const int right = x + width, bottom = y + height;
  if (UiGadget* s = selection) {
    const int l = s->screen_x(), t = s->screen_y(), w = s->width, h = s->height;
    Probe pr{key, 0, 0};
    switch (key) {
      // The search starts from the middle of the edge facing the key's direction.
      case KEY_UP: pr.x = l + w / 2; pr.y = t; break;
      case KEY_DOWN: pr.x = l + w / 2; pr.y = t + h; break;
      case KEY_LEFT: pr.x = l; pr.y = t + h / 2; break;
      default: pr.x = l + w; pr.y = t + h / 2; break;
    }
    score_candidates(top_gadgets, pr);
    // With nothing further that way, the search runs once more from the opposite side of the
    // window, keeping the other coordinate.
    if (!pr.best && (flags & UI_WF_ALLOW_WRAP)) {
      switch (key) {
        case KEY_UP: pr.y = bottom - 1; break;
        case KEY_DOWN: pr.y = y; break;
        case KEY_LEFT: pr.x = right - 1; break;
        default: pr.x = x; break;
      }
      score_candidates(top_gadgets, pr);
    }
    if (pr.best) selection = pr.best;
  } else {
    UiGadget* best = nullptr;
    int best_score = INT_MAX;
    for (UiGadget* g = first_gadget; g; g = g->list_next) {
      const int l = g->screen_x(), t = g->screen_y();
      int score;
      switch (key) {
        // Without a selection the key enters from the far side: up takes the lowest gadget, down
        // the highest, left the rightmost and right the leftmost.
        case KEY_UP: score = bottom - (t + g->height); break;
        case KEY_DOWN: score = t - y; break;
        case KEY_LEFT: score = right - (l + g->width); break;
        default: score = l - x; break;
      }
      if (score < best_score) {
        best_score = score;
        best = g;
      }
    }
    if (best) selection = best;
  }
  return 0;
}

int UiWindow::process(int key) {
  if (is_disabled() || is_hidden()) {
    // Gadgets still run, so that a disabled list can answer a click with its sound, but hover,
    // selection and mouse state are left alone.
    for (UiGadget* g = top_gadgets; g; g = g->next_sibling) key = g->process(key);
    return key;
  }
  // Remembered so that a window processed from within another's pass does not end the outer pass.
  const bool was_in_process = Ui.in_process;
  Ui.in_process = true;
  UiFrameMouse& m = Ui_mouse;
  // A release counts as a move, because the selection is frozen while a button is down and has to
  // catch up afterwards.
  bool moved = m.moved || m.left_release || m.right_release;
  if (refresh) {
    moved = true;
    refresh = 0;
  }
  UiGadget* under = gadget_at(m.x, m.y);
  if ((flags & UI_WF_ALWAYS_SELECT) && !selection) {
    for (UiGadget* g = first_gadget; g; g = g->list_next)
      if (g->can_take_focus()) {
        selection = g;
        break;
      }
  }
  // Without a move the selection stays, so a resting mouse does not undo what the arrow keys
  // chose.
  if (!m.left_down && !m.right_down && moved) {
    UiGadget* sel = nullptr;
    if (under && under->can_take_focus()) sel = under;
    else if (flags & UI_WF_ALWAYS_SELECT) sel = selection;
    if (sel != selection) {
      UiGadget* old = selection;
      // Set before the events go out, so handlers already see the new selection. The hover below
      // is treated the same way.
      selection = sel;
      if (old) old->handle_event(UI_EVENT_UNSELECTED, UI_ID_SELF);
      if (sel) sel->handle_event(UI_EVENT_SELECTED, UI_ID_SELF);
    }
  }
  if (under != hover) {
    UiGadget* old = hover;
    hover = under;
    if (old) old->handle_event(UI_EVENT_MOUSE_LEFT, UI_ID_SELF);
  }
  // Has to follow the hover update, since gadgets check it to tell whether a click is theirs.
  for (UiGadget* g = top_gadgets; g; g = g->next_sibling) key = g->process(key);
  const bool inside = contains(m.x, m.y);
  // A click on an empty part of the window takes the focus away and is used up.
  if (!under && inside && m.left_click) {
    if (Ui.focus) Ui.focus->drop_focus();
    m.left_click = 0;
  }
  // Gets what the gadgets left over: a focused list box returns 0 for its arrow keys, so they do
  // not move the selection as well.
  key = navigate(key);
  if (under || inside) {
    // Used-up clicks are wiped from the shared mouse state, so windows processed after this one do
    // not react to them. A gadget may reach beyond the window, hence the test for either.
    m.left_click = m.left_release = m.right_click = m.right_release = m.left_double = m.right_double = 0;
  }
  Ui.in_process = was_in_process;
  // The outermost pass alone carries out a close asked for during processing. The gadgets are gone
  // after it, so nothing below may touch them.
  if (!Ui.in_process && (flags & UI_WF_CLOSE_PENDING)) close();
  return key;
}
