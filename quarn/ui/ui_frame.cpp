// The frame of the toolkit: start-up, the routing of each frame's mouse and
// key input to the windows (top first), tooltips, the end of drag and drop,
// drawing, and the bevelled boxes every gadget is drawn with.
#include <cstring>

#include "quarn/gr/gr_font.h"
#include "quarn/os/mouse.h"
#include "quarn/ui/ui_internal.h"
#include "quarn/os/hook_tables.h"

// Runs the input and the drawing of each frame over the window list in Ui. ui_process fills
// Ui_mouse, settles double clicks and the tooltip owner, passes the key from the top window
// (Ui.last) downwards and then finishes a drag. ui_render goes the other way, from Ui.first up,
// and adds the overlay, the tooltip and the dragged button. Both start with ui_init and call
// ui_close_pending once their walk over the windows is done.
UiSchemes Ui_schemes;
// Refilled by ui_process each frame and read by the gadgets. The previous position, the armed
// flags and last_clicked carry over from frame to frame, so it must not be reset between them.
UiFrameMouse Ui_mouse;
// A negative entry has no sound; ui_play_sound then decides whether to fall back to entry 1.
int Ui_sounds[UI_NUM_SOUNDS] = {-1, -1, -1, -1, -1, -1, -1, -1};
bool Ui_page_enabled = false;

namespace {
// While this is null, ui_process reads the mouse module.
UiMouseSource Mouse_source = nullptr;
HOOK_SINGLE(Mouse_source);
// The frame's clicks are forgotten, not the buttons' held state: a drag the
// toolkit is following goes on in the next frame.
void (*Mouse_discard)() = mouse_clear_counts;
HOOK_SINGLE(Mouse_discard);
UiSoundPlayer Sound_player = nullptr;
HOOK_SINGLE(Sound_player);

void read_mouse_module(UiMouseInput* in) {
  int dx = 0, dy = 0, dz = 0;
  // A click goes to the gadget under the press, wherever the cursor has
  // gone by the time the frame looks.
  mouse_get_click_pos(&in->x, &in->y);
  mouse_get_delta(&dx, &dy, &dz);
  in->wheel = dz;
  // Movement is taken from the deltas, because x and y may hold the place of a press and not the
  // cursor.
  in->moved = dx != 0 || dy != 0;
  in->left_down = mouse_down(MOUSE_LEFT_BUTTON);
  in->right_down = mouse_down(MOUSE_RIGHT_BUTTON);
  in->left_pressed = mouse_pressed(MOUSE_LEFT_BUTTON);
  in->left_released = mouse_released(MOUSE_LEFT_BUTTON);
  in->right_pressed = mouse_pressed(MOUSE_RIGHT_BUTTON);
  in->right_released = mouse_released(MOUSE_RIGHT_BUTTON);
  in->left_double = mouse_double_click(MOUSE_LEFT_BUTTON);
  in->right_double = mouse_double_click(MOUSE_RIGHT_BUTTON);
}

// Copies without a bound, so the list must not be longer than the array it fills.
void set_colors(Color* out, std::initializer_list<Color> list) {
  for (const Color& c : list) *out++ = c;
}

void set_schemes() {
  UiSchemes& s = Ui_schemes;
  set_colors(s.window, {{128, 128, 128, 224}, {48, 48, 48, 224}, {96, 92, 88, 224}, {96, 92, 88, 224}});
  // The order is light edge, dark edge, fill, text, text shadow. A colour with alpha 0 switches
  // its part off, as the fill does here.
  set_colors(s.button[0], {{128, 128, 128, 196}, {32, 32, 32, 196}, {0, 0, 0, 0}, {144, 144, 144, 255}, {0, 0, 0, 255}});
  set_colors(s.button[1],
             {{128, 128, 128, 196}, {32, 32, 32, 196}, {255, 255, 0, 24}, {160, 160, 160, 255}, {0, 0, 0, 255}});
  set_colors(s.button[2],
             {{128, 128, 128, 196}, {48, 48, 48, 196}, {0, 0, 0, 0}, {48, 48, 48, 255}, {112, 112, 112, 255}});
  set_colors(s.stat[0], {{0, 0, 0, 0}, {144, 144, 144, 255}, {0, 0, 0, 255}});
  set_colors(s.stat[1], {{0, 0, 0, 0}, {48, 48, 48, 255}, {112, 112, 112, 255}});
  // The index is the check box's draw_state: idle, under the mouse, pressed, disabled. Each set
  // holds box, cross, label and label shadow.
  set_colors(s.check[0], {{255, 255, 255, 255}, {255, 0, 0, 255}, {144, 144, 144, 255}, {0, 0, 0, 255}});
  set_colors(s.check[1], {{255, 255, 255, 255}, {255, 0, 0, 255}, {196, 196, 196, 255}, {0, 0, 0, 255}});
  set_colors(s.check[2], {{128, 128, 128, 255}, {255, 0, 0, 255}, {196, 196, 196, 255}, {0, 0, 0, 255}});
  set_colors(s.check[3], {{172, 172, 172, 255}, {255, 0, 0, 255}, {48, 48, 48, 255}, {112, 112, 112, 255}});
  set_colors(s.tooltip, {{0, 0, 0, 96}, {255, 255, 255, 255}, {0, 0, 0, 0}});
  set_colors(s.container, {{128, 128, 128, 196}, {48, 48, 48, 196}, {144, 144, 144, 255}, {0, 0, 0, 255}});
  set_colors(s.listbox, {{128, 128, 128, 128}, {24, 24, 24, 196}, {48, 48, 48, 224}, {128, 128, 128, 128},
                         {24, 24, 24, 196}, {0, 0, 0, 0}, {144, 144, 144, 255}, {24, 24, 24, 255}});
  set_colors(s.entries, {{170, 170, 170, 255}, {0, 0, 0, 255}, {170, 170, 0, 255}, {0, 0, 0, 255},
                         {140, 140, 0, 255}, {0, 0, 0, 255}});
  set_colors(s.input[0], {{128, 128, 128, 128}, {24, 24, 24, 196}, {48, 48, 48, 224}, {188, 188, 188, 255},
                          {0, 0, 0, 255}, {255, 140, 0, 160}});
  // The sixth input colour is the cursor's; alpha 0 here means that a disabled input has none.
  set_colors(s.input[1], {{128, 128, 128, 128}, {24, 24, 24, 196}, {0, 0, 0, 0}, {144, 144, 144, 255},
                          {24, 24, 24, 255}, {0, 0, 0, 0}});
  set_colors(s.slider, {{86, 92, 125, 255}, {22, 25, 50, 255}, {62, 66, 94, 255}, {120, 120, 120, 255},
                        {128, 128, 128, 255}});
}

// The gadget under the mouse in the first window from the top that has one.
UiGadget* clicked_gadget() {
  for (UiWindow* w = Ui.last; w; w = w->prev_window)
    if (UiGadget* g = w->gadget_at(Ui_mouse.x, Ui_mouse.y)) return g;
  return nullptr;
}

// The tooltip owner under a still mouse: the first shown window from the
// top that would take a click there (a gadget of it, or the window itself),
// so the tooltip never speaks for a gadget the click cannot reach.
UiObject* hover_owner() {
  for (UiWindow* w = Ui.last; w; w = w->prev_window) {
    if (w->is_hidden()) continue;
    if (UiGadget* g = w->gadget_at(Ui_mouse.x, Ui_mouse.y)) return g;
    // A mask value of 0 gives no owner and still ends the search, so a window further down gets no
    // tooltip through this one.
    if (w->contains(Ui_mouse.x, Ui_mouse.y)) return w->mask_at(Ui_mouse.x, Ui_mouse.y) != 0 ? w : nullptr;
  }
  return nullptr;
}

void set_tooltip_owner(UiObject* owner) {
  // This is called every frame, so an unchanged owner must return early; otherwise the delay would
  // start again each time and the tooltip would never appear.
  if (owner == Ui.tooltip_owner) return;
  Ui.tooltip_owner = owner;
  Ui.tooltip_shown = false;
  Ui.tooltip_timer.set(UI_TOOLTIP_DELAY_MS);
}

// Settles a drag that no button accepted during the frame's window pass. The source's drop_target
// decides: null drops the items into nothing, the source itself cancels the drag, and another
// button receives them.
void end_drag() {
  UiButton* src = Ui.drag_source;
  if (!Ui.drop_handled && src) {
    UiButton* target = src->drop_target;
    if (!target) {
      // Releasing over the source again keeps the items.
      if (clicked_gadget() != src) {
        src->count -= src->amount;
        src->handle_event(UI_EVENT_DRAG_ENDED, UI_ID_SELF);
      }
    } else if (target != src && (target->max_count < 0 || target->count + src->amount <= target->max_count)) {
      // Set before the events, so that a handler can read from Ui where the items went.
      Ui.drop_target = target;
      if (target->max_count >= 0) target->count += src->amount;
      src->handle_event(UI_EVENT_DROPPED, UI_ID_SELF);
      if (src->max_count >= 0) src->count -= src->amount;
      src->handle_event(UI_EVENT_DRAG_ENDED, UI_ID_SELF);
    }
  }
  Ui.drop_handled = false;
  Ui.drag_source = nullptr;
  Ui.drop_target = nullptr;
}

// Null means that nothing is drawn for this owner. Masked windows and containers pick the record
// by the mask value under the mouse, so one object can carry several; simple gadgets use their
// first one.
const UiTooltip* tooltip_record() {
  UiObject* o = Ui.tooltip_owner;
  if (!o) return nullptr;
  if (o->kind == 1) {
    UiWindow* w = static_cast<UiWindow*>(o);
    if (w->mask_pixels.empty()) return nullptr;
    return o->find_tooltip(w->mask_at(Ui_mouse.x, Ui_mouse.y));
  }
  UiGadget* g = static_cast<UiGadget*>(o);
  switch (g->type) {
    case UI_TYPE_CONTAINER: {
      UiContainer* c = static_cast<UiContainer*>(g);
      if (c->mask.empty()) return nullptr;
      return o->find_tooltip(c->hit_test(Ui_mouse.x, Ui_mouse.y));
    }
    case UI_TYPE_BUTTON:
    case UI_TYPE_CHECKBOX:
    case UI_TYPE_RADIO:
    case UI_TYPE_SLIDER:
    case UI_TYPE_LISTBOX:
      return o->tooltips.empty() ? nullptr : &o->tooltips.front();
    default:
      return nullptr;
  }
}

// A window's x is already a screen position, while a gadget has to work its own out.
int owner_screen_x(UiObject* o) { return o->kind == 1 ? o->x : static_cast<UiGadget*>(o)->screen_x(); }
int owner_screen_y(UiObject* o) { return o->kind == 1 ? o->y : static_cast<UiGadget*>(o)->screen_y(); }

void draw_tooltip() {
  const UiTooltip* t = tooltip_record();
  if (!t) return;
  int tw = 0, th = 0;
  ui_text_size(t->text, -1, &tw, &th);
  int bx = owner_screen_x(Ui.tooltip_owner) + t->dx, by = owner_screen_y(Ui.tooltip_owner) + t->dy;
  if (bx < 2) bx = 2;
  if (by < 2) by = 2;
  const int sw = gr_screen_width(), sh = gr_screen_height();
  // The box is tw + 3 wide and stays 2 pixels off the edge. On a 1024 wide screen with tw = 100,
  // bx = 950 would end at 1053, so bx becomes 919 and the box ends at 1022.
  if (bx + tw + 3 > sw - 2) bx = sw - 5 - tw;
  if (by + th + 3 > sh - 2) by = sh - 5 - th;
  const Color* c = t->colors ? t->colors : Ui_schemes.tooltip;
  ui_fill(bx, by, tw + 3, th + 3, c[0]);
  // The shadow goes first and one pixel further down and right, so the text covers it.
  if (c[2].alpha) {
    gr_set_color_rec(c[2]);
    gr_string(bx + 2, by + 2, t->text, -1);
  }
  gr_set_color_rec(c[1]);
  gr_string(bx + 1, by + 1, t->text, -1);
}

void draw_dragged() {
  UiButton* b = Ui.drag_source;
  if (!b) return;
  int dx = 0, dy = 0;
  b->get_drag_offset(&dx, &dy);
  // Adding the grab offset keeps the same point of the button under the cursor. Without a bitmap
  // in the DRAG slot, draw_face_at draws the normal box or flat face.
  b->draw_face_at(Ui_mouse.x + dx, Ui_mouse.y + dy, Ui_schemes.button[0], false, UiButton::DRAG);
}

// The frame or background with the window's top-left at (x, y).
void draw_window_frame_at(UiWindow* w, int x, int y) {
  // A background bitmap replaces the whole frame, whatever the style flags say.
  if (w->background_bitmap >= 0) {
    ui_draw_bitmap(w->background_bitmap, x, y);
    return;
  }
  const Color* c = w->colors ? w->colors : Ui_schemes.window;
  switch (w->flags & UI_WF_FRAME_MASK) {
    case 1:
      ui_fill(x, y, w->width, w->height, c[2]);
      break;
    case 2:
      // The fill starts inside the 3-pixel bevel. The colours are translucent, so an overlap would
      // show as a darker or lighter band.
      ui_fill(x + 3, y + 3, w->width - 6, w->height - 6, c[2]);
      ui_draw_bevel(x, y, w->width, w->height, c[0], c[1], 3, 0);
      break;
    case 3:
      // The three bevels take 2 + 2 + 1 = 5 pixels, hence the inset of the fill. The innermost has
      // light and dark swapped and looks pressed in.
      ui_fill(x + 5, y + 5, w->width - 10, w->height - 10, c[2]);
      ui_draw_bevel(x, y, w->width, w->height, c[0], c[1], 2, 0);
      ui_draw_bevel(x, y, w->width, w->height, c[3], c[3], 2, 2);
      ui_draw_bevel(x, y, w->width, w->height, c[1], c[0], 1, 4);
      break;
    default:
      break;
  }
}

// A window with mask pixels draws its frame only on its non-zero ones: once
// per rectangle of them, clipped to it (the clip's origin is its corner).
void draw_window_frame(UiWindow* w) {
  if (w->mask_pixels.empty()) return draw_window_frame_at(w, w->x, w->y);
  int cx, cy, cw, ch;
  // The caller's clip is saved here and put back after the last rectangle.
  gr_get_clip(&cx, &cy, &cw, &ch);
  for (const UiWindow::MaskRect& r : w->mask_rects()) {
    gr_set_clip(w->x + r.x, w->y + r.y, r.w, r.h);
    // With the window at x = 50 and a rectangle at r.x = 10, the clip's origin is 60, and drawing
    // at -10 brings the frame back to 50. Each rectangle thus shows its own part of one and the
    // same frame.
    draw_window_frame_at(w, -r.x, -r.y);
  }
  gr_set_clip(cx, cy, cw, ch);
}
}  // namespace

void ui_set_mouse_source(UiMouseSource source) { Mouse_source = source; }
// Null restores the default, because ui_process calls the pointer without testing it.
void ui_set_mouse_discard(void (*discard)()) { Mouse_discard = discard ? discard : mouse_clear_counts; }
void ui_set_sound_player(UiSoundPlayer player) { Sound_player = player; }
UiSoundPlayer ui_sound_player() { return Sound_player; }

// Only the first call does anything, so ui_process and ui_render can both make it. That call also
// empties Ui_sounds, so sounds must be set after it. The mouse and sound hooks are left alone and
// can be installed earlier.
void ui_init() {
  if (Ui.started) return;
  Ui = UiGlobals{};
  Ui.started = true;
  Ui_mouse = UiFrameMouse{};
  for (int& s : Ui_sounds) s = -1;
  set_schemes();
}

void ui_play_sound(int n) {
  if (n < 0 || n >= UI_NUM_SOUNDS) return;
  int handle = Ui_sounds[n];
  // Entries from 2 up borrow entry 1 when they have no sound of their own; entries 0 and 1 stay
  // silent.
  if (handle < 0 && n >= 2) handle = Ui_sounds[1];
  if (handle < 0 || !Sound_player) return;
  Sound_player(handle, 1.0f);
}

namespace {
bool Page_zbuffer_was_on = false;
}  // namespace

void ui_page_begin() {
  if (!Ui_page_enabled) return;
  // Kept for ui_page_end, which turns the z-buffer back on only if it was on here. Ui_page_enabled
  // must therefore not change between the two calls.
  Page_zbuffer_was_on = gr_zbuffer_is_on();
  gr_zbuffer_clear(false);
  gr_reset_clip();
}

void ui_page_end() {
  if (!Ui_page_enabled) return;
  if (Page_zbuffer_was_on) gr_zbuffer_clear(true);
}

UiObject* ui_tooltip_owner() { return Ui.tooltip_owner; }
bool ui_tooltip_shown() { return Ui.tooltip_shown; }
UiButton* ui_drag_source() { return Ui.drag_source; }

// Returns the key as the windows left it, with 0 meaning that one of them used it.
int ui_process(int key, int flush) {
  ui_init();
  Ui.key = key;
  UiMouseInput in;
  if (Mouse_source) Mouse_source(&in);
  else read_mouse_module(&in);

  UiFrameMouse& m = Ui_mouse;
  m.left_click = in.left_pressed;
  m.left_release = in.left_released;
  // When both buttons go down in one frame, the left press wins.
  m.right_click = in.right_pressed && !in.left_pressed;
  m.right_release = in.right_released;
  // A double click counts only if the click before it was a single one. In three quick clicks the
  // second is a double and disarms the flag, so the third counts as a single click and arms it
  // again.
  m.left_double = in.left_double && m.left_armed;
  m.right_double = in.right_double && m.right_armed && m.right_click;
  m.left_down = in.left_down;
  m.right_down = in.right_down;
  // The old position must be saved before the new one overwrites it, since the tooltip delay
  // compares the two.
  m.prev_x = m.x;
  m.prev_y = m.y;
  m.x = in.x;
  m.y = in.y;
  m.wheel = in.wheel;
  m.moved = in.moved || m.x != m.prev_x || m.y != m.prev_y;
  // A copy of the flags as they came in. Windows take input by clearing them in Ui_mouse, and the
  // comparison after each window finds that out.
  const uint8_t bytes[6] = {m.left_click, m.left_release, m.right_click, m.right_release, m.left_double,
                            m.right_double};

  if (!m.left_click && !m.right_click) {
    UiObject* owner = hover_owner();
    if (owner) set_tooltip_owner(owner);
    else Ui.tooltip_owner = nullptr;
  } else {
    UiGadget* hit = clicked_gadget();
    // Two quick clicks on different gadgets are two single clicks. The test needs the old
    // last_clicked and so comes before the update.
    if (m.left_double && hit != m.last_clicked) m.left_double = 0;
    if (m.right_double && hit != m.last_clicked) m.right_double = 0;
    m.last_clicked = hit;
    // Set after the test above, so a double click turned down there still arms the next one.
    if (m.left_click) m.left_armed = !m.left_double;
    if (m.right_click) m.right_armed = !m.right_double;
    if (!hit) {
      UiObject* owner = hover_owner();
      if (owner) set_tooltip_owner(owner);
      else Ui.tooltip_owner = nullptr;
    } else {
      set_tooltip_owner(hit);
    }
  }

  // Done before the windows run, so that a hidden or disabled gadget does not hold the focus while
  // the key is handed round.
  if (Ui.focus && (Ui.focus->is_hidden() || Ui.focus->is_disabled())) Ui.focus = nullptr;

  bool took_mouse = false;
  for (UiWindow* w = Ui.last; w;) {
    // Read before process runs, because handlers called from there may change the window list.
    UiWindow* below = w->prev_window;
    key = w->process(key);
    // Once a click has been taken this stays true for the rest of the walk, so the releases are
    // restored after every further window.
    const bool cleared = m.left_click != bytes[0] || m.left_release != bytes[1] || m.right_click != bytes[2] ||
                         m.right_release != bytes[3] || m.left_double != bytes[4] || m.right_double != bytes[5];
    if (cleared) {
      took_mouse = true;
      // A click belongs to the window that took it; the windows below it
      // still learn that the buttons went up, so nothing stays held.
      m.left_release = bytes[1];
      m.right_release = bytes[3];
    }
    w = below;
  }

  if (!Ui.tooltip_owner) {
    Ui.tooltip_shown = false;
  } else if (m.left_down) {
    // A held left button hides the tooltip and keeps restarting its delay, so it returns only
    // after the release and a full wait.
    Ui.tooltip_shown = false;
    Ui.tooltip_timer.set(UI_TOOLTIP_DELAY_MS);
  } else if (!Ui.tooltip_shown) {
    // Movement delays only a tooltip that is not shown yet. Once shown it stays while the mouse
    // moves within the same owner.
    if (m.x != m.prev_x || m.y != m.prev_y) Ui.tooltip_timer.set(UI_TOOLTIP_DELAY_MS);
    else if (Ui.tooltip_timer.elapsed()) Ui.tooltip_shown = true;
  }

  // The copy is tested instead of Ui_mouse, where a window may have cleared the release; a drag
  // must end in either case.
  if (bytes[1]) {
    // A drop accepted by a button has already cleared drag_source, so this handles only the drags
    // left over.
    if (Ui.drag_source) end_drag();
    Ui.drop_handled = false;
    Ui.drop_target = nullptr;
  }
  if (took_mouse && flush == 1) Mouse_discard();
  // Comes after the last use of the window pointers above.
  ui_close_pending();
  return key;
}

void ui_render(void (*overlay)()) {
  ui_init();
  gr_reset_clip();
  // Set for the whole pass, including the event handlers and the overlay, and cleared before the
  // pending closes are carried out.
  Ui.rendering = true;
  // Goes from the bottom window up, so that later ones cover earlier ones; input takes the
  // opposite order.
  for (UiWindow* w = Ui.first; w; w = w->next_window) w->draw();
  if (overlay) overlay();
  if (Ui.tooltip_shown && Ui.tooltip_owner) draw_tooltip();
  draw_dragged();
  Ui.rendering = false;
  ui_close_pending();
}

// The begin event comes before the frame and the end event after the last gadget, so a handler can
// draw beneath or above the window's content. Only top-level gadgets are listed here; each draws
// its own children.
void UiWindow::draw() {
  if (is_hidden()) return;
  handle_event(UI_EVENT_DRAW_BEGIN, UI_ID_WINDOW_DRAW);
  draw_window_frame(this);
  for (UiGadget* g = top_gadgets; g; g = g->next_sibling) g->draw();
  handle_event(UI_EVENT_DRAW_END, UI_ID_WINDOW_DRAW);
  // A clip set by a handler or gadget must not carry over to the next window.
  gr_reset_clip();
}

// ---- primitives ------------------------------------------------------------------------

void ui_draw_bitmap(int handle, int x, int y) {
  // Opaque white replaces whatever colour the last drawing call left behind.
  gr_set_color(255, 255, 255, 255);
  gr_bitmap(handle, x, y, Gr_preset[1]);
}

void ui_fill(int x, int y, int w, int h, const Color& c) {
  // Boxes smaller than their bevel arrive here with a negative size: a width of 3 with thickness 2
  // gives -1, and nothing is filled.
  if (w <= 0 || h <= 0 || c.alpha == 0) return;
  gr_set_color_rec(c);
  gr_rect(x, y, w, h, Gr_preset[7]);
}

// Draws one-pixel rings from the outside in, starting inset pixels from the edge, with light at
// the top and left and dark at the bottom and right.
void ui_draw_bevel(int x, int y, int w, int h, const Color& light, const Color& dark, int thickness, int inset) {
  for (int ring = 0; ring < thickness; ring++) {
    const int l = x + inset + ring, t = y + inset + ring;
    const int r = x + w - inset - 1 - ring, b = y + h - inset - 1 - ring;
    // The box is too small for another ring, so the remaining ones are left out.
    if (r < l || b < t) break;
    gr_set_color_rec(dark);
    // The line ends are chosen so that no corner pixel is drawn twice, which would show with
    // translucent colours. A 4 by 4 ring gets 3 + 2 + 4 + 3 = 12 pixels, exactly its outline.
    gr_line(static_cast<float>(l + 1), static_cast<float>(b), static_cast<float>(r), static_cast<float>(b),
            Gr_preset[7]);
    gr_line(static_cast<float>(r), static_cast<float>(t + 1), static_cast<float>(r), static_cast<float>(b - 1),
            Gr_preset[7]);
    gr_set_color_rec(light);
    gr_line(static_cast<float>(l), static_cast<float>(t), static_cast<float>(r), static_cast<float>(t),
            Gr_preset[7]);
    gr_line(static_cast<float>(l), static_cast<float>(t + 1), static_cast<float>(l), static_cast<float>(b),
            Gr_preset[7]);
  }
}

void ui_draw_raised_box(int x, int y, int w, int h, const Color* s, int thickness) {
  ui_fill(x + thickness, y + thickness, w - 2 * thickness, h - 2 * thickness, s[2]);
  ui_draw_bevel(x, y, w, h, s[0], s[1], thickness, 0);
}

void ui_draw_sunken_box(int x, int y, int w, int h, const Color* s, int thickness) {
  ui_fill(x + thickness, y + thickness, w - 2 * thickness, h - 2 * thickness, s[2]);
  // The same box as the raised one with light and dark swapped, which makes it look pressed in.
  ui_draw_bevel(x, y, w, h, s[1], s[0], thickness, 0);
}

void ui_text_size(const char* text, int font, int* w, int* h, int length) {
  gr_get_string_size(w, h, text ? text : "", length, font);
}

int ui_font_height(int font) {
  // A negative font stands for the current one. The height 16 is used when no font is found, so
  // layouts still get a usable number.
  const FontInfo* f = gr_font_get(font < 0 ? gr_font_get_current() : font);
  return f ? f->height : 16;
}

void ui_draw_text(int x, int y, const char* text, int font, const Color& color, const Color& shadow) {
  if (!text || !*text) return;
  // The shadow is drawn first so that the text lies on top of it.
  if (shadow.alpha) {
    gr_set_color_rec(shadow);
    gr_string(x + 1, y + 1, text, font);
  }
  gr_set_color_rec(color);
  gr_string(x, y, text, font);
}
