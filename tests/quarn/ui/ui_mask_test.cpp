// Window masks: the mask bitmap's bytes become the window's mask pixels,
// which pick the gadgets a click reaches and the pixels the window's frame
// covers; where the mask is 0 the world behind shows.
#include <fstream>

#include "quarn/bmpman/bmpman.h"
#include "quarn/gr/gr.h"
#include "tests/quarn/ui/ui_fixture.h"

namespace {
using UiMasks = UiTest;

constexpr int Mask_w = 50, Mask_h = 30;

// The mask's value at a pixel of the mask bitmap: 0 (no window) in the left
// 10 columns, 7 in a 20 x 10 block at (20, 5), 1 elsewhere.
int mask_value(int x, int y) {
  if (x < 10) return 0;
  if (x >= 20 && x < 40 && y >= 5 && y < 15) return 7;
  return 1;
}

// An 8-bit grey Targa written from its layout: an 18-byte header (no
// identification, no colour map, image type 3, 8 bits a pixel, descriptor
// bit 5 for rows top first), then the rows.
void write_mask(const std::filesystem::path& file) {
  std::vector<uint8_t> b(18, 0);
  b[2] = 3;
  b[12] = Mask_w & 0xFF, b[13] = Mask_w >> 8;
  b[14] = Mask_h & 0xFF, b[15] = Mask_h >> 8;
  b[16] = 8;
  b[17] = 0x20;
  for (int y = 0; y < Mask_h; y++)
    for (int x = 0; x < Mask_w; x++) b.push_back(static_cast<uint8_t>(mask_value(x, y)));
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Bitmap pieces as they reach the screen: the clip's origin added.
class PieceRecorder : public GrRecorder {
 public:
  struct Piece {
    int x, y, w, h, sx, sy;
  };
  std::vector<Piece> pieces;
  void bitmap(int, int x, int y, int w, int h, int sx, int sy, int, int, RenderStateWord) override {
    pieces.push_back({gr_screen.offset_x + x, gr_screen.offset_y + y, w, h, sx, sy});
  }
};

TEST_F(UiMasks, TheMaskBitmapsBytesAreTheWindowsMaskAndPickTheGadgetsHit) {
  write_mask(root / "data" / "interface" / "notch.tga");
  UiWindow w;
  w.create(100, 50, 60, 40, 1, 0);
  EXPECT_EQ(w.mask_at(110, 60), -1);  // no mask yet
  w.load_mask("notch.tga");
  ASSERT_FALSE(w.mask_pixels.empty());
  for (int y = 0; y < Mask_h; y += 3)
    for (int x = 0; x < Mask_w; x += 3) ASSERT_EQ(w.mask_at(100 + x, 50 + y), mask_value(x, y)) << x << "," << y;
  EXPECT_EQ(w.mask_at(100 + 55, 50 + 10), -1);  // past the mask's own width: no mask
  EXPECT_EQ(w.mask_at(100 + 20, 50 + 35), -1);  // past its height
  EXPECT_EQ(w.mask_at(99, 60), -1);             // outside the window

  // A gadget over the whole window is hit only on its hotspot's pixels; one
  // without a hotspot where the mask is 0, or past the mask.
  UiButton spot, plain;
  spot.create(&w, 0, 0, 60, 30, 2, 0, false);
  spot.set_hotspot(7);
  EXPECT_EQ(w.gadget_at(125, 60), &spot);
  EXPECT_EQ(w.gadget_at(145, 70), nullptr);  // value 1: no gadget has it
  plain.create(&w, 0, 0, 60, 40, 3, 0, false);
  EXPECT_EQ(w.gadget_at(105, 60), &plain);   // value 0
  EXPECT_EQ(w.gadget_at(125, 85), &plain);   // past the mask
  EXPECT_EQ(w.gadget_at(125, 60), &spot);
  EXPECT_EQ(w.gadget_at(145, 70), nullptr);

  // A disabled gadget clicked on its pixels sounds; the window's mask is
  // forgotten with the window.
  spot.set_disabled(true);
  click(125, 60);
  EXPECT_EQ(Ui_sound_log_last, Ui_sounds[2]);
  w.close();
  EXPECT_TRUE(w.mask_pixels.empty());
}

TEST_F(UiMasks, AMaskedWindowDrawsItsBackgroundOnlyWhereItsMaskIsNotZero) {
  write_mask(root / "data" / "interface" / "notch.tga");
  std::vector<uint8_t> px(60 * 40 * 2, 0x5A);
  const int background = bm_create(BM_FORMAT_565, 60, 40, px.data());
  UiWindow w;
  w.create(100, 50, 60, 40, 1, 0);
  w.background_bitmap = background;
  w.load_mask("notch.tga");
  PieceRecorder pieces;
  gr_set_recorder(&pieces);
  w.draw();
  gr_set_recorder(&rec);
  // Every window pixel whose mask is not 0 (past the mask there is none) is
  // covered once, by the background's own pixel; the others not at all.
  std::vector<int> covered(60 * 40, 0);
  for (const PieceRecorder::Piece& p : pieces.pieces)
    for (int y = 0; y < p.h; y++)
      for (int x = 0; x < p.w; x++) {
        const int wx = p.x + x - 100, wy = p.y + y - 50;
        ASSERT_TRUE(wx >= 0 && wy >= 0 && wx < 60 && wy < 40) << wx << "," << wy;
        EXPECT_EQ(p.sx + x, wx);
        EXPECT_EQ(p.sy + y, wy);
        covered[wy * 60 + wx]++;
      }
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 60; x++) {
      const bool shown = x >= Mask_w || y >= Mask_h || mask_value(x, y) != 0;
      ASSERT_EQ(covered[y * 60 + x], shown ? 1 : 0) << x << "," << y;
    }
  // Rows alike make one rectangle: the left notch splits the window into
  // the part above the mask's end and the full rows below it.
  EXPECT_EQ(w.mask_rects().size(), 2u);
  // The screen's clip is as it was.
  int cx, cy, cw, ch;
  gr_get_clip(&cx, &cy, &cw, &ch);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(cw, 640);
  w.close();
}

// A window's keyed tooltips: the record whose key is the mask value under
// the mouse shows, and where the mask is 0 the window is no owner at all.
TEST_F(UiMasks, AWindowsTooltipIsTheOneKeyedByItsMaskUnderTheMouse) {
  write_mask(root / "data" / "interface" / "notch.tga");
  UiWindow w;
  w.create(100, 50, 60, 40, 1, 0);
  w.load_mask("notch.tga");
  w.add_tooltip("Seven", 7, 10, 200);
  w.add_tooltip("One", 1, 300, 300);
  // The first glyph drawn by the tooltip (its shadow or its text) lies in
  // the box at the window's position plus the record's offsets.
  auto tooltip_at = [&](int x, int y) {
    rec.reset();
    ui_render();
    if (rec.bitmaps.empty()) return false;
    const UiBitmapCall& g = rec.bitmaps.front();
    return g.x >= x + 1 && g.x <= x + 2 && g.y >= y + 1 && g.y <= y + 2;
  };
  Fake_mouse.move(125, 60);  // value 7
  frame();
  EXPECT_EQ(ui_tooltip_owner(), &w);
  wait(1010);
  ASSERT_TRUE(ui_tooltip_shown());
  EXPECT_TRUE(tooltip_at(110, 250));
  Fake_mouse.move(145, 70);  // value 1
  frame();
  EXPECT_TRUE(tooltip_at(400, 350));
  Fake_mouse.move(105, 60);  // value 0: no window here
  frame();
  EXPECT_EQ(ui_tooltip_owner(), nullptr);
  w.close();
}

}  // namespace
