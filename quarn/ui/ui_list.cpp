// Containers (group boxes, radio groups, mask-selected hotspots) and list
// boxes (wrapped text entries, sorting, a capped log, scrolling by line,
// entry or pixel, type-ahead, scrollbars of their own).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "quarn/bmpman/bmpman.h"
#include "quarn/gr/gr_font.h"
#include "quarn/os/error.h"
#include "quarn/os/key.h"
#include "quarn/ui/ui_internal.h"

// Groups gadgets in framed or masked containers, and lays out, scrolls, draws and handles input
// for list boxes of wrapped text entries. Entries form a linked list; one whose text changes is
// marked, and process() and draw() lay out the marked ones again and restack the list before using
// any height. Vertical scrolling goes through set_view_y, which snaps to line or entry edges and
// copies the result to the scrollbar. The wrap table below is shared by all list boxes and holds
// just the entry laid out last, so its lines must be read before the next layout_entry call.
UiWrapLine Ui_wrap_lines[UI_MAX_WRAP_LINES];

namespace {
constexpr int SCROLLBAR_THICKNESS = 12;
constexpr int NO_WRAP = 999999;
constexpr const char* TOO_LONG = "text too long for pc version";

// The hover gadget is set by UiWindow::process before its gadgets run, so this test already takes
// masks and overlapping gadgets into account.
bool over(const UiGadget* g) { return g->window && g->window->hover == g; }
}  // namespace

// ---- UiContainer ------------------------------------------------------------------------

void UiContainer::create(UiWindow* w, int nx, int ny, int wd, int ht, int new_id, uint32_t f, bool own) {
  UiGadget::create(w, UI_TYPE_CONTAINER, nx, ny, wd, ht, new_id, own);
  label[0] = 0;
  container_flags = f;
  mask_bitmap = -1;
  mask.clear();
  mask_w = mask_h = 0;
  font = -1;
  colors = Ui_schemes.container;
}

void UiContainer::set_label(const char* text) { ui_copy_text(label, text); }

// A refused or empty bitmap gives no pixels, and the null passed on then removes the earlier mask
// as well.
void UiContainer::load_mask(const char* file) {
  int w = 0, h = 0;
  const std::vector<uint8_t> pixels = ui_load_mask_bitmap(file, &mask_bitmap, &w, &h);
  set_mask_pixels(pixels.empty() ? nullptr : pixels.data(), w, h);
}

// Copies the pixels, so the caller may free its buffer afterwards. Null or an empty size leaves
// the container without a mask, and hit_test then answers -1.
void UiContainer::set_mask_pixels(const uint8_t* pixels, int w, int h) {
  mask.clear();
  mask_w = mask_h = 0;
  if (!pixels || w <= 0 || h <= 0) return;
  mask.assign(pixels, pixels + static_cast<size_t>(w) * h);
  mask_w = w;
  mask_h = h;
}

void UiContainer::destroy() {
  if (mask_bitmap >= 0) bm_release(mask_bitmap);
  mask_bitmap = -1;
  mask.clear();
  UiGadget::destroy();
}

// Gives the mask value under a screen point, or -1 where the mask has nothing to say.
// UiGadget::find_at_from relies on the difference: -1 sends it to the mask further out, 0 means
// the container is not hit there, and another value means it is.
int UiContainer::hit_test(int sx, int sy) {
  if (mask.empty() || !mouse_inside(sx, sy)) return -1;
  // The mask bitmap has its own size, which need not be the container's.
  const int mx = sx - screen_x(), my = sy - screen_y();
  // Negative offsets are already ruled out by mouse_inside, so the upper bounds are the ones left
  // to test.
  if (mx >= mask_w || my >= mask_h) return -1;
  return mask[static_cast<size_t>(my) * mask_w + mx];
}

// Hands the key from child to child; one that uses it returns 0, and the later ones then see no
// key.
int UiContainer::process(int key) {
  if (is_disabled() || is_hidden()) return key;
  for (UiGadget* c = first_child; c; c = c->next_sibling) key = c->process(key);
  return key;
}

void UiContainer::draw() {
  if (is_hidden()) return;
  const int sx = screen_x(), sy = screen_y();
  int tw = 0, th = 0;
  if (label[0]) ui_text_size(label, font, &tw, &th);
  if (label[0] || (container_flags & 0x1)) {
    // Etched: a dark line inside a light one; the top edge runs through the
    // middle of the label and leaves a gap for it.
    const int top = sy + th / 2, bottom = sy + height - 1, right = sx + width - 1;
    // Without a label th is 0 and the gap ends at the left edge, so the top line runs the full
    // width at sy.
    const int gap_end = label[0] ? sx + tw + 4 : sx;
    auto frame = [&](int inset, const Color& c) {
      const float l = static_cast<float>(sx + inset), t = static_cast<float>(top + inset);
      // At sx 0 and width 100, right is 99: inset 0 spans 0 to 98 and inset 1 spans 1 to 99, so
      // the pair fills the container's width exactly.
      const float r = static_cast<float>(right - 1 + inset), b = static_cast<float>(bottom - 1 + inset);
      gr_set_color_rec(c);
      // A label as wide as the box leaves no room for the top line, which is then left out instead
      // of being drawn backwards.
      if (gap_end < r) gr_line(static_cast<float>(std::max(gap_end, sx + inset)), t, r, t, Gr_preset[7]);
      gr_line(l, t, l, b, Gr_preset[7]);
      gr_line(l, b, r, b, Gr_preset[7]);
      gr_line(r, t, r, b, Gr_preset[7]);
    };
    frame(1, colors[0]);
    frame(0, colors[1]);
  }
  if (label[0]) ui_draw_text(sx, sy, label, font, colors[2], colors[3]);
  draw_children_and_report();
}

// ---- entries ----------------------------------------------------------------------------

void UiListTextEntry::set_text(const char* t) {
  if (!t) t = "";
  // A text that is too long is replaced as a whole by the message, not cut. Setting changed below
  // makes the list lay the entry out again on its next process() or draw().
  std::snprintf(storage, sizeof storage, "%s", std::strlen(t) >= UI_TEXT_CAPACITY - 1 ? TOO_LONG : t);
  text = storage;
  changed = true;
}

// ---- UiListBox --------------------------------------------------------------------------

UiListBox::~UiListBox() {
  // The base destructor runs just UiGadget::destroy, which knows nothing of entries, so they have
  // to be freed here. After an explicit destroy() created is 0 and nothing is done twice.
  if (created) UiListBox::destroy();
}

void UiListBox::create(UiWindow* w, int nx, int ny, int wd, int ht, int cw, int ch, int new_id, uint32_t f,
                       bool own) {
  UiGadget::create(w, UI_TYPE_LISTBOX, nx, ny, wd, ht, new_id, own);
  // Scrollbars of an earlier life went with that window.
  vscroll = hscroll = nullptr;
  // The scrollbar pointers must be null by now, because clear() ends in relayout(), which writes
  // to any scrollbar it finds.
  clear();
  list_flags = f;
  prefix[0] = 0;
  prefix_len = 0;
  content_w = cw;
  content_h = ch;
  clicked = 0;
  background_bitmap = -1;
  margin = vmargin = 2;
  view_x = view_y = 0;
  spacing = 2;
  hstep = 10;
  colors = Ui_schemes.listbox;
  layout_fn = nullptr;
  vscroll = hscroll = nullptr;
  // Attached last, when sizes, margins and colours are set. Without its flag a scrollbar pointer
  // stays null, which is why the methods below test it first.
  if (f & UI_LF_VSCROLL) (new UiScrollbar)->attach(this, false, SCROLLBAR_THICKNESS, -1, UI_SF_ARROWS, true);
  if (f & UI_LF_HSCROLL) (new UiScrollbar)->attach(this, true, SCROLLBAR_THICKNESS, -1, UI_SF_ARROWS, true);
}

// Frees the entries but leaves total_height and the view as they were; clear() follows it with
// relayout().
void UiListBox::delete_entries() {
  while (first) {
    UiListEntry* e = first;
    // The link has to be read before the entry is freed.
    first = e->next;
    delete e;
  }
  last = selection = nullptr;
}

void UiListBox::destroy() {
  delete_entries();
  vscroll = hscroll = nullptr;
  UiGadget::destroy();
}

int UiListBox::entry_count() const {
  int n = 0;
  for (UiListEntry* e = first; e; e = e->next) n++;
  return n;
}

// Breaks an entry's text into lines, leaves them in Ui_wrap_lines and stores line count, height
// and width in the entry. The table points into the entry's own text, so that text must stay in
// place while the lines are used. The loop body runs at least once, so even an empty text counts
// as one line and stops() can divide by the count.
int UiListBox::layout_entry(UiListEntry* e, int top) {
  const int fh = ui_font_height(e->font);
  const int pitch = fh + e->line_spacing;
  int wrap = NO_WRAP;
  // A content width above 0 takes precedence over the visible width, which lets wrapped text be
  // wider than the view and scroll sideways.
  if (list_flags & UI_LF_WRAP) wrap = content_w > 0 ? content_w : view_width();
  const char* p = e->text ? e->text : "";
  int lines = 0, widest_line = 0;
  // The line table is fixed: an entry that breaks into more lines keeps the
  // first ones.
  while (lines < UI_MAX_WRAP_LINES) {
    const int indent = lines == 0 ? e->first_indent : e->wrap_indent;
    int line_wrap = wrap;
    if (layout_fn) {
      // The callback gets the top of the line relative to the view and may return a width of its
      // own for that line; 0 keeps the usual one.
      const int r = layout_fn(this, e, top + lines * pitch, pitch);
      if (r != 0) line_wrap = r;
    }
    int len = 0;
    // The indent uses up part of the line, so the text gets the wrap width less the indent.
    const char* next = gr_next_line(&len, p, line_wrap - indent, e->font);
    Ui_wrap_lines[lines].start = p;
    Ui_wrap_lines[lines].length = len;
    int lw = 0, lh = 0;
    ui_text_size(p, e->font, &lw, &lh, len);
    widest_line = std::max(widest_line, indent + lw);
    lines++;
    if (!next) break;
    p = next;
  }
  e->lines = lines;
  // No spacing follows the last line: three lines of a font 10 high with spacing 2 have a pitch of
  // 12 and a height of 34.
  e->height = lines * pitch - e->line_spacing;
  e->width = widest_line;
  return lines;
}

// Stacks the entries from 0 and brings the scrollbars up to date. Three entries 10 high with
// spacing 2 land at 0, 12 and 24, and the total is 34. The view offset is not clamped here, so
// add_entry and remove_entry call set_view_y afterwards.
void UiListBox::relayout() {
  int yy = 0;
  widest = 0;
  for (UiListEntry* e = first; e; e = e->next) {
    e->y = yy;
    yy += e->height + spacing;
    widest = std::max(widest, e->width);
  }
  total_height = first ? yy - spacing : 0;
  if (content_w > 0 && widest > content_w) widest = content_w;
  if (vscroll) {
    vscroll->view_size = view_height();
    vscroll->page_step = view_height();
    vscroll->set_content_size(total_height);
    // Written after the content size, so the scrollbar ends up at the list's own offset whatever
    // the resize did to it.
    vscroll->position = view_y;
  }
  if (hscroll) {
    hscroll->view_size = view_width();
    hscroll->page_step = view_width();
    hscroll->set_content_size(widest);
    hscroll->position = view_x;
  }
}

// Lays out just the marked entries, then restacks all of them, since a new height moves everything
// below it.
void UiListBox::layout_changed() {
  bool any = false;
  for (UiListEntry* e = first; e; e = e->next)
    if (e->changed) {
      layout_entry(e, e->y - view_y);
      e->changed = false;
      any = true;
    }
  if (any) relayout();
}

// Takes the entry out of the chain without freeing it or restacking. The selection is dropped too,
// as callers go on to delete the entry.
void UiListBox::unlink_entry(UiListEntry* e) {
  if (e->prev) e->prev->next = e->next;
  else first = e->next;
  if (e->next) e->next->prev = e->prev;
  else last = e->prev;
  e->next = e->prev = nullptr;
  if (selection == e) selection = nullptr;
}

// A sorted list places the entry before the first one that compares greater, ignoring case, so
// equal texts keep the order they were added in: "b" added to a, B, c goes after B. Both texts
// must be non-null.
void UiListBox::insert(UiListEntry* e) {
  UiListEntry* before = nullptr;
  if (list_flags & UI_LF_SORT)
    for (UiListEntry* o = first; o; o = o->next)
      if (strcasecmp(o->text, e->text) > 0) {
        before = o;
        break;
      }
  if (before) {
    e->next = before;
    e->prev = before->prev;
    if (before->prev) before->prev->next = e;
    else first = e;
    before->prev = e;
  } else {
    e->prev = last;
    e->next = nullptr;
    if (last) last->next = e;
    else first = e;
    last = e;
  }
}

UiListEntry* UiListBox::add_entry(const char* text, int font, int first_indent, int wrap_indent, int line_spacing) {
  UiListEntry* e;
  if (list_flags & UI_LF_PREALLOCATED) {
    e = new UiListEntry;
    // The pointer is kept, not the characters, so the caller's text must outlive the entry.
    e->text = text ? text : "";
  } else {
    UiListTextEntry* te = new UiListTextEntry;
    te->set_text(text);
    e = te;
  }
  e->font = font;
  e->first_indent = first_indent;
  e->wrap_indent = wrap_indent;
  e->line_spacing = line_spacing;
  e->colors = Ui_schemes.entries;
  // The height is needed before insertion, because the trimming below depends on it.
  layout_entry(e, 0);
  e->changed = false;
  if (first && content_h > 0) {
    // With three entries 32 high, spacing 2 and a limit of 100, the total is exactly 100. A fourth
    // raises it to 134, and dropping the oldest brings it back to 100. The new entry is not linked
    // yet, so this loop cannot delete it, but pointers returned for earlier entries may become
    // invalid.
    total_height += e->height + spacing;
    // A log: the oldest entries go until the content fits again, and never
    // more than the list holds.
    while (total_height > content_h && first) {
      UiListEntry* old = first;
      total_height -= old->height + spacing;
      unlink_entry(old);
      delete old;
    }
  }
  insert(e);
  relayout();
  // A list aligned to the bottom follows the newest entry; otherwise the same offset is set again,
  // so that it is clamped and snapped to the changed content.
  if (list_flags & UI_LF_ALIGN_BOTTOM) set_view_y(e->y + e->height - view_height());
  else set_view_y(view_y);
  return e;
}

void UiListBox::clear() {
  delete_entries();
  view_x = view_y = 0;
  relayout();
}

// Removes the first entry with exactly this text. The entry at the leading edge of the view is
// remembered beforehand and put back at that edge, so that the visible text does not jump.
bool UiListBox::remove_entry(const char* text) {
  if (!text || !*text) return false;
  UiListEntry* e = first;
  while (e && std::strcmp(e->text, text) != 0) e = e->next;
  if (!e) return false;
  const bool bottom = list_flags & UI_LF_ALIGN_BOTTOM;
  const int anchor_y = bottom ? view_y + view_height() : view_y;
  UiListEntry* anchor = nullptr;
  for (UiListEntry* o = first; o; o = o->next)
    if (anchor_y >= o->y && anchor_y < o->y + o->height + spacing) {
      anchor = o;
      break;
    }
  // The anchor must survive the deletion, so a neighbour stands in when the entry itself is the
  // anchor.
  if (anchor == e) anchor = e->next ? e->next : e->prev;
  unlink_entry(e);
  delete e;
  relayout();
  if (!anchor) set_view_y(0);
  else set_view_y(bottom ? anchor->y + anchor->height - view_height() : anchor->y);
  return true;
}

// Collects the offsets at which the view may rest, in ascending order: line edges, or entry edges
// when scrolling by entry. Tops serve normal lists and bottoms those aligned to the bottom.
std::vector<int> UiListBox::stops(bool bottoms) const {
  std::vector<int> out;
  for (UiListEntry* e = first; e; e = e->next) {
    if ((list_flags & UI_LF_SCROLL_ENTRY) || e->lines <= 1) {
      out.push_back(bottoms ? e->y + e->height : e->y);
      continue;
    }
    // Undoes the sum in layout_entry: height 34, spacing 2 and 3 lines give (34 + 2) / 3 = 12, so
    // the bottoms lie at 10, 22 and 34 below the entry's top.
    const int pitch = (e->height + e->line_spacing) / e->lines;
    for (int i = 0; i < e->lines; i++)
      out.push_back(bottoms ? e->y + i * pitch + pitch - e->line_spacing : e->y + i * pitch);
  }
  return out;
}

// Clamps an offset and moves it forward to the next stop. With tops at 0, 12 and 24, a wish for 1
// becomes 12. Snapping follows the clamp, so the result may exceed max_v: content 34 in a view of
// 20 allows 14, which snaps to 24.
int UiListBox::snap_view_y(int v) const {
  const int max_v = std::max(0, total_height - view_height());
  v = std::clamp(v, 0, max_v);
  if ((list_flags & UI_LF_SCROLL_PIXELS) || !first) return v;
  const bool bottom = list_flags & UI_LF_ALIGN_BOTTOM;
  const std::vector<int> s = stops(bottom);
  const int edge = bottom ? v + view_height() : v;
  int snapped = bottom ? last->y + last->height : last->y;
  for (int stop : s)
    if (stop >= edge) {
      snapped = stop;
      break;
    }
  // Content shorter than the view would give a negative offset here, so it is held at 0.
  return bottom ? std::max(0, snapped - view_height()) : snapped;
}

void UiListBox::set_view_y(int v) {
  view_y = snap_view_y(v);
  if (vscroll) vscroll->position = view_y;
}

void UiListBox::set_view_x(int v) {
  view_x = std::clamp(v, 0, std::max(0, widest - view_width()));
  if (hscroll) hscroll->position = view_x;
}

void UiListBox::scroll_up() {
  if (!first || first->y >= view_y) return;
  const bool bottom = list_flags & UI_LF_ALIGN_BOTTOM;
  const std::vector<int> s = stops(bottom);
  const int edge = bottom ? view_y + view_height() : view_y;
  int target = -1;
  // The stops ascend, so the last one assigned is the nearest above the edge: from 24, with tops
  // 0, 12 and 24, the target is 12.
  for (int stop : s)
    if (stop < edge) target = stop;
  if (target < 0) target = 0;
  // Scrolling by pixels never snaps: one step is one line's worth up.
  set_view_y(bottom ? target - view_height() : target);
}

void UiListBox::scroll_down() {
  if (!last || last->y + last->height <= view_y + view_height()) return;
  if (list_flags & UI_LF_SCROLL_PIXELS) {
    const std::vector<int> s = stops(false);
    for (int stop : s)
      if (stop > view_y) {
        set_view_y(stop);
        return;
      }
  }
  // One pixel is enough, because the snap in set_view_y carries it on to the next stop.
  set_view_y(view_y + 1);
}

// Moves the view as little as it can: an entry above it is aligned at the top, one below at the
// bottom. Null is ignored.
void UiListBox::scroll_into_view(UiListEntry* e) {
  if (!e) return;
  if (e->y < view_y) set_view_y(e->y);
  else if (e->y + e->height > view_y + view_height()) set_view_y(e->y + e->height - view_height());
}

// Raises no event, unlike a selection made by mouse or key. Null clears the selection.
void UiListBox::set_selection(UiListEntry* e, bool scroll) {
  selection = e;
  if (scroll) scroll_into_view(e);
}

bool UiListBox::select_by_text(const char* text, bool scroll) {
  if (!text) return false;
  for (UiListEntry* e = first; e; e = e->next)
    if (std::strcmp(e->text, text) == 0) {
      set_selection(e, scroll);
      return true;
    }
  return false;
}

bool UiListBox::select_by_value(int value, bool scroll) {
  for (UiListEntry* e = first; e; e = e->next)
    if (e->value == value) {
      set_selection(e, scroll);
      return true;
    }
  return false;
}

void UiListBox::set_view_fraction_x(float f) {
  f = std::clamp(f, 0.0f, 1.0f);
  set_view_x(static_cast<int>(f * std::max(0, widest - view_width()) + 0.5f));
}

void UiListBox::set_view_fraction_y(float f) {
  f = std::clamp(f, 0.0f, 1.0f);
  if (!last) {
    set_view_y(0);
    return;
  }
  const bool bottom = list_flags & UI_LF_ALIGN_BOTTOM;
  const std::vector<int> s = stops(bottom);
  // The stops cannot be empty, as last is set and each entry adds at least one. In a short list
  // aligned to the bottom this value is negative, and set_view_y clamps it later.
  const int lo = bottom ? s.front() - view_height() : 0;
  const int hi = bottom ? s.back() - view_height() : s.back();
  const double v = lo + static_cast<double>(f) * (hi - lo);
  // The cast cuts towards zero, so the half is added with the sign of v: -2.6 becomes -3.1 and
  // then -3.
  set_view_y(static_cast<int>(v < 0 ? v - 0.5 : v + 0.5));
}

// The spacing between entries belongs to none of them, so a click there finds nothing; entry_near
// fills such gaps.
UiListEntry* UiListBox::entry_at_content_y(int cy) const {
  for (UiListEntry* e = first; e; e = e->next)
    if (cy >= e->y && cy < e->y + e->height) return e;
  return nullptr;
}

namespace {
// The entry at a content height or the nearest one above it.
UiListEntry* entry_near(UiListEntry* first, int cy) {
  UiListEntry* found = first;
  for (UiListEntry* e = first; e; e = e->next)
    if (e->y <= cy) found = e;
  return found;
}
}  // namespace

int UiListBox::process(int key) {
  const UiFrameMouse& m = Ui_mouse;
  if (is_hidden()) return key;
  // Texts may have changed since the last frame, and the enabling, clicks and scrolling below need
  // current heights.
  layout_changed();
  if (vscroll) vscroll->set_enabled(total_height > view_height());
  if (hscroll) hscroll->set_enabled(widest > view_width());
  if (is_disabled()) {
    // A disabled list answers a click or its hotkey with a sound and leaves the key to others.
    if ((m.left_click && mouse_inside(m.x, m.y)) || has_hotkey(key)) ui_play_sound(7);
    return key;
  }
  for (UiGadget* c = first_child; c; c = c->next_sibling) key = c->process(key);
  auto fired = [](const UiButton* b) {
    return b && (b->state == UiButton::FIRED_LEFT || b->state == UiButton::DOUBLE_LEFT);
  };
  if (vscroll) {
    if (fired(vscroll->arrows[0])) scroll_up();
    else if (fired(vscroll->arrows[1])) scroll_down();
    else if (vscroll->position != view_y) set_view_y(vscroll->position);
    vscroll->position = view_y;
  }
  if (hscroll) {
    if (fired(hscroll->arrows[0])) set_view_x(view_x - hstep);
    else if (fired(hscroll->arrows[1])) set_view_x(view_x + hstep);
    else if (hscroll->position != view_x) set_view_x(hscroll->position);
    hscroll->position = view_x;
  }

  const int sx = screen_x(), sy = screen_y();
  if (m.left_click && over(this)) {
    if (!(list_flags & UI_LF_NO_SELECT) && m.x >= sx + margin && m.x < sx + width - margin &&
        m.y >= sy + vmargin && m.y < sy + height - vmargin) {
      // Turns the click into content coordinates: 15 pixels below the box's top, with a margin of
      // 2 and the view at 24, it is 37.
      UiListEntry* e = entry_at_content_y(m.y - sy - vmargin + view_y);
      if (e && e != selection) {
        selection = e;
        handle_event(UI_EVENT_SELECTION_CHANGED, UI_ID_SELF);
      } else if (e && m.left_double) {
        handle_event(UI_EVENT_ENTRY_CHOSEN, UI_ID_SELF);
      }
    }
    set_focus();
  }
  if (m.wheel && (over(this) || has_focus())) {
    // A wheel value of 240 gives two steps, and one below 120 still gives one.
    const int steps = std::max(1, std::abs(m.wheel) / 120);
    for (int i = 0; i < steps; i++) m.wheel > 0 ? scroll_up() : scroll_down();
  }
  // Cleared before the key is looked at, so a letter typed after the pause starts a new prefix.
  if (prefix_len && prefix_timer.elapsed()) {
    prefix_len = 0;
    prefix[0] = 0;
  }
  if (!has_focus() || !key) return key;

  const bool no_select = list_flags & UI_LF_NO_SELECT;
  const bool bottom = list_flags & UI_LF_ALIGN_BOTTOM;
  switch (key) {
    case KEY_UP:
    case KEY_DOWN: {
      const bool up = key == KEY_UP;
      if (no_select) {
        up ? scroll_up() : scroll_down();
        return 0;
      }
      if (!first) return 0;
      UiListEntry* target;
      if (!selection) {
        // With nothing selected the keys start from what is in view: the lowest visible entry in a
        // list aligned to the bottom, otherwise the first whose top is not cut off.
        target = bottom ? entry_near(first, view_y + view_height() - 1) : entry_near(first, view_y);
        if (!bottom && target->y < view_y && target->next) target = target->next;
      } else {
        target = up ? selection->prev : selection->next;
        if (!target) return 0;
      }
      selection = target;
      scroll_into_view(target);
      handle_event(UI_EVENT_SELECTION_CHANGED, UI_ID_SELF);
      return 0;
    }
    case KEY_PAGEUP:
    case KEY_PAGEDOWN: {
      const int page = key == KEY_PAGEUP ? -view_height() : view_height();
      set_view_y(view_y + page);
      if (no_select || !first) return 0;
      UiListEntry* from = selection ? selection : entry_near(first, view_y);
      // The selection moves by the same page as the view, held inside the content: from 24 with a
      // view of 20, page up aims at 4 and so selects the entry lying there.
      const int cy = std::clamp(from->y + page, 0, std::max(0, total_height - 1));
      UiListEntry* target = entry_near(first, cy);
      if (target != selection) {
        selection = target;
        scroll_into_view(target);
        handle_event(UI_EVENT_SELECTION_CHANGED, UI_ID_SELF);
      }
      return 0;
    }
    case KEY_LEFT:
      set_view_x(view_x - hstep);
      return 0;
    case KEY_RIGHT:
      set_view_x(view_x + hstep);
      return 0;
    // These keys end the type-ahead but are passed on, so a window can still act on them.
    case KEY_BACKSP:
    case KEY_ENTER:
      prefix_len = 0;
      prefix[0] = 0;
      return key;
    default:
      break;
  }
  const int c = key_to_ascii(key & ~KEY_SHIFTED);
  if (c == 0 || c == 255) return key;
  // A full prefix takes no more letters, though the timer still restarts. The terminator can land
  // at index UI_PREFIX_LEN, so the array needs one place more than that.
  if (prefix_len < UI_PREFIX_LEN) {
    prefix[prefix_len++] = static_cast<char>(std::tolower(c));
    prefix[prefix_len] = 0;
  }
  prefix_timer.set(UI_PREFIX_MS);
  // The search starts at the top for each letter, so typing "b" twice looks for "bb" and not for
  // the next b. Without a match the selection stays.
  for (UiListEntry* e = first; e; e = e->next)
    if (strncasecmp(e->text, prefix, prefix_len) == 0) {
      selection = e;
      scroll_into_view(e);
      handle_event(UI_EVENT_SELECTION_CHANGED, UI_ID_SELF);
      break;
    }
  return key;
}

void UiListBox::draw() {
  if (is_hidden()) return;
  layout_changed();
  if (hscroll) hscroll->set_enabled(widest > view_width());
  if (vscroll) vscroll->set_enabled(total_height > view_height());
  gr_reset_clip();
  const int sx = screen_x(), sy = screen_y();
  const bool off = is_disabled();
  if (!(list_flags & UI_LF_NO_BACKGROUND)) {
    if (background_bitmap >= 0) {
      ui_draw_bitmap(background_bitmap, sx, sy);
    } else {
      ui_draw_sunken_box(sx, sy, width, height, off ? colors + 3 : colors, 1);
    }
  }
  UiListEntry* lit = nullptr;
  if ((list_flags & UI_LF_MOUSEOVER) && first) {
    const int cx = Ui_mouse.x - sx + view_x, cy = Ui_mouse.y - sy + view_y;
    if (cx >= 0 && cx < widest && cy >= 0 && cy < total_height)
      for (UiListEntry* e = first; e; e = e->next)
        if (cy >= e->y && cy < e->y + e->height) {
          lit = e;
          break;
        }
  }
  const int vw = view_width(), vh = view_height();
  gr_set_clip(sx + margin, sy + vmargin, vw, vh);
  for (UiListEntry* e = first; e; e = e->next) {
    // Entries wholly outside the view are skipped, which also saves wrapping them again.
    if (!(e->y < view_y + vh && e->y + e->height > view_y)) continue;
    const int h = ui_font_height(e->font);
    const Color* pair;
    // Colours come in pairs: the entry's first is the normal one, the next marks the selection and
    // the third the entry under the mouse. Selection wins over mouse.
    if (off) pair = colors + 6;
    else if (e == selection) pair = e->colors + 2;
    else if (e == lit) pair = e->colors + 4;
    else pair = e->colors;
    // The shared wrap table holds another entry's lines by now, so this one is wrapped again right
    // before drawing.
    const int lines = layout_entry(e, e->y - view_y);
    for (int i = 0; i < lines; i++) {
      // Offsets count from the corner of the clip set above, so position and margins are not added
      // again.
      const int lx = (i == 0 ? e->first_indent : e->wrap_indent) - view_x;
      const int ly = e->y - view_y + i * (h + e->line_spacing);
      if ((ly < 0 || ly + h > vh) && !(list_flags & UI_LF_SCROLL_PIXELS)) continue;
      // The draw buffer is fixed; a longer line (preallocated text) is cut.
      char buffer[UI_LINE_BUFFER];
      const int n = std::min(Ui_wrap_lines[i].length, UI_LINE_BUFFER - 1);
      std::memcpy(buffer, Ui_wrap_lines[i].start, static_cast<size_t>(n));
      buffer[n] = 0;
      ui_draw_text(lx, ly, buffer, e->font, pair[0], pair[1]);
    }
  }
  // The clip covers just the text area and would cut off scrollbars drawn outside it.
  gr_reset_clip();
  draw_children_and_report();
}
