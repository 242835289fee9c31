// The bitmap manager over files made by the writers in tools/: lazy loading,
// locking, mip files, animations, marks, low resolution, replacing files,
// failures and the loading-progress callback.
#include "quarn/bmpman/bmpman.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "quarn/os/console.h"
#include "quarn/os/key.h"
#include "quarn/os/timer.h"
#include "quarn/platform/messages.h"
#include "tests/quarn/bmpman/bm_test_util.h"
#include "tests/support/critical_error_trap.h"
#include "tools/writers/image_writers.h"

namespace {

// The texture hooks are plain functions with no context argument, so what they are told goes into
// these globals. SetUp empties both lists before each test, and a test that checks several steps
// clears them itself in between.
std::vector<int> g_released;
std::vector<int> g_dirty;
void record_release(int h) { g_released.push_back(h); }
void record_dirty(int h) { g_dirty.push_back(h); }

// Gives each test an empty root directory, a freshly initialised bitmap table and recording
// texture hooks. The writers below return the exact bytes they put in the files, so a test can
// compare them with what bm_lock hands out.
class Bitmaps : public TempRootTest {
 protected:
  // The root has to exist before a test writes or loads anything, so the base runs first.
  // Load_mipmaps and frametime_total are process-wide and are changed by some tests, hence the
  // reset here.
  void SetUp() override {
    TempRootTest::SetUp();
    Load_mipmaps = true;
    frametime_total = 0;
    g_released.clear();
    g_dirty.clear();
    bm_init();
    bm_set_texture_hooks(record_release, record_dirty);
  }
  // Runs in the reverse order of SetUp: the manager is closed while the recording hooks are still
  // installed, and the directory that its files came from is removed last.
  void TearDown() override {
    bm_set_low_res(false);  // the switch outlives bm_close
    bm_close();
    bm_set_texture_hooks(nullptr, nullptr);
    Load_mipmaps = true;
    TempRootTest::TearDown();
  }

  // A Targa of the given size whose pixels come from test_pattern, with
  // `levels` files in all (the top one and -mip1 ...).
  std::vector<std::vector<uint8_t>> write_tga(const std::string& base, int w, int h, int bpp, int levels = 1,
                                              const TgaWriterOptions& o = {}) {
    std::vector<std::vector<uint8_t>> out;
    // The vector returned starts with the top level, and entry i matches the file of level i. For
    // 64 by 32 and three levels the entries are 64 by 32, 32 by 16 and 16 by 8.
    auto level = test_pattern(w, h, bpp / 8);
    // EXPECT is used and not ASSERT because the fatal macros of GoogleTest return without a value,
    // which a function with a result cannot do.
    EXPECT_TRUE(tga_write_with_mips(root(), base, level.data(), w, h, bpp, levels, o));
    for (int i = 0; i < levels; i++) {
      out.push_back(level);
      // The expected pixels of the next level are computed here with the same halving that a
      // reader can repeat. The sizes round down when halved, so they have to be updated after the
      // call that still needs the old ones.
      level = image_half_size(level.data(), w, h, bpp / 8);
      w /= 2;
      h /= 2;
    }
    return out;
  }

  // A 16-bit VBM: `frames` frames, each a pattern with its frame number mixed in.
  std::vector<uint8_t> write_vbm(const std::string& name, int w, int h, int frames, int fps, int mips_below,
                                 int pixel_type = 2) {
    // Frames are laid one after the other, each followed by its own smaller levels, so frame f
    // starts at f times the size of one frame with its levels. mips_below does not count the top
    // level: 2 means three levels.
    std::vector<uint8_t> data;
    for (int f = 0; f < frames; f++) {
      auto frame = test_pattern(w, h, 2);
      // Adding three times the frame number to each byte, modulo 256, makes the frames differ.
      // Without it a lock that returned the wrong frame would still compare equal.
      for (auto& b : frame) b = static_cast<uint8_t>(b + f * 3);
      const auto with_mips = vbm_frame_with_mips(frame.data(), w, h, mips_below);
      data.insert(data.end(), with_mips.begin(), with_mips.end());
    }
    VbmWriterHeader vh;
    vh.width = w;
    vh.height = h;
    vh.pixel_type = pixel_type;
    vh.fps = fps;
    vh.frames = frames;
    vh.mips_below = mips_below;
    EXPECT_TRUE(vbm_write_file(root() + name, vh, data.data(), data.size()));
    return data;
  }

  // Joins the levels as a lock lays them out, largest first. `first` skips levels from the top: 1
  // gives what a bitmap shown at low resolution should hold.
  static std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>>& levels, size_t first = 0) {
    std::vector<uint8_t> out;
    for (size_t i = first; i < levels.size(); i++) out.insert(out.end(), levels[i].begin(), levels[i].end());
    return out;
  }
};

// These functions work on their arguments alone, so the test needs neither a root directory nor an
// initialised table.
TEST(BitmapNames, HashTypesAndSizes) {
  // A null name gives -1, which no real name may share, while an empty one gives the ordinary
  // value 0. Case does not count, but the order of the letters does.
  EXPECT_EQ(bm_hash_name(nullptr), -1);
  EXPECT_EQ(bm_hash_name(""), 0);
  EXPECT_EQ(bm_hash_name("ABC"), bm_hash_name("abc"));
  EXPECT_NE(bm_hash_name("abc"), bm_hash_name("acb"));
  // This name's raw hash is INT_MIN, whose absolute value is not a number.
  EXPECT_GE(bm_hash_name("\x07\x7f\x16\x1a\x06\x01.tga"), 0);

  struct Ext {
    const char* name;
    int type;
  };
  // The text after the last dot decides, in any case: "x.y.Vbm" is a VBM. A name without a dot has
  // no type even if it reads "tga", and an extension that is not known gives 0.
  for (const Ext e : {Ext{"a.pcx", 1}, Ext{"A.TGA", 2}, Ext{"x.y.Vbm", 4}, Ext{"m.m2v", 5}, Ext{"noext", 0},
                      Ext{"a.bmp", 0}, Ext{"tga", 0}}) {
    EXPECT_EQ(bm_get_type_from_ext(e.name), e.type) << e.name;
  }
  // Each level has half the width and height of the one above: 2048 + 512 + 128 = 2688 pixels.
  EXPECT_EQ(bm_mip_pixel_count(64, 32, 3), 64 * 32 + 32 * 16 + 16 * 8);
  // Odd sizes round down: 5 by 3 is followed by 2 by 1, so two levels hold 15 + 2 = 17 pixels.
  EXPECT_EQ(bm_mip_pixel_count(5, 3, 2), 15 + 2);
  EXPECT_EQ(bm_mip_pixel_count(64, 32, 0), 0);
  // Indexed by format number: formats 3, 4 and 5 take two bytes, 6 takes three and 7 takes four.
  const int bpp[] = {1, 1, 1, 2, 2, 2, 3, 4, 2, 1};
  for (int f = 0; f < 10; f++) EXPECT_EQ(bm_bytes_per_pixel(f), bpp[f]) << "format " << f;
}

TEST_F(Bitmaps, LoadReadsOnlyTheHeaderAndLockReadsThePixels) {
  struct Case {
    const char* name;
    int bpp;
    int format;
  };
  // The bits per pixel of the Targa decide the format: 8 gives 1, 16 gives 5, 24 gives 6 and 32
  // gives 7.
  for (const Case c : {Case{"pal.tga", 8, 1}, Case{"c16.tga", 16, 5}, Case{"c24.tga", 24, 6}, Case{"c32.tga", 32, 7}}) {
    SCOPED_TRACE(c.name);
    TgaWriterOptions o;
    std::vector<uint8_t> map;
    if (c.bpp == 8) {
      // The first byte of an entry rises while the third falls and the middle one stays at 7, so a
      // palette returned with swapped channels or shifted by a byte does not compare equal.
      for (int i = 0; i < 256; i++) map.insert(map.end(), {uint8_t(i), 7, uint8_t(255 - i)});
      o.colour_map = map;
    }
    // write_tga takes the name without its extension, so the last four characters are cut off.
    const std::string base = std::string(c.name).substr(0, std::strlen(c.name) - 4);
    const auto levels = write_tga(base, 12, 10, c.bpp, 1, o);
    const int h = bm_load(c.name);
    ASSERT_GE(h, 0);
    // The pointer is kept across the lock and the unlock below to watch the data field of the same
    // entry change.
    const BitmapEntry* e = bm_get_entry(h);
    EXPECT_EQ(e->type, BM_TYPE_TGA);
    EXPECT_EQ(e->format, c.format);
    // Size and format are known after the load, but the pixels are not there until the lock.
    EXPECT_EQ(e->data, nullptr);
    int w = 0, ht = 0;
    bm_get_size(h, &w, &ht);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(ht, 10);
    // Of the four formats, the 16-bit and the 32-bit one count as having alpha.
    EXPECT_EQ(bm_has_alpha(h), c.format == 5 || c.format == 7);

    uint8_t* data = nullptr;
    uint8_t* palette = nullptr;
    ASSERT_EQ(bm_lock(h, &data, &palette), c.format);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(data, data + levels[0].size()), levels[0]);
    if (c.bpp == 8) {
      ASSERT_NE(palette, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(palette, palette + 768), map);
    }
    bm_unlock(h);
    EXPECT_EQ(e->data, nullptr) << "unlocking a file's bitmap frees its pixels";
    // The entry stays in the table after its pixels are freed, so a second load finds the name and
    // returns the same handle.
    EXPECT_EQ(bm_load(c.name), h);
  }
}

TEST_F(Bitmaps, PcxAndVbmStillsLock) {
  const auto pixels = test_pattern(20, 6, 1);
  std::vector<uint8_t> palette(768);
  // Dividing by three gives each of the 256 entries three equal bytes, a grey ramp from 0 to 255.
  for (int i = 0; i < 768; i++) palette[i] = static_cast<uint8_t>(i / 3);
  ASSERT_TRUE(pcx_write_file(root() + "pic.pcx", pixels.data(), 20, 6, palette.data(), 21));
  const int p = bm_load("pic.pcx");
  EXPECT_EQ(bm_get_format(p), BM_FORMAT_PAL8);
  uint8_t* data = nullptr;
  uint8_t* pal = nullptr;
  ASSERT_EQ(bm_lock(p, &data, &pal), BM_FORMAT_PAL8);
  EXPECT_EQ(std::vector<uint8_t>(data, data + pixels.size()), pixels);
  EXPECT_EQ(std::vector<uint8_t>(pal, pal + 768), palette);
  bm_unlock(p);

  struct Vbm {
    int pixel_type;
    int format;
  };
  // Pixel types 0, 1 and 2 map to formats 5, 4 and 3. A type outside these, here 7, is treated
  // like type 2 and does not fail the load.
  for (const Vbm v : {Vbm{0, 5}, Vbm{1, 4}, Vbm{2, 3}, Vbm{7, 3}}) {
    const std::string name = "still" + std::to_string(v.pixel_type) + ".vbm";
    const auto bytes = write_vbm(name, 16, 8, 1, 0, 2, v.pixel_type);
    const int h = bm_load(name.c_str());
    ASSERT_GE(h, 0);
    const BitmapEntry* e = bm_get_entry(h);
    EXPECT_EQ(e->kind, BM_KIND_STILL);
    EXPECT_EQ(e->mip_levels, 3);
    ASSERT_EQ(bm_lock(h, &data, &pal), v.format);
    // The lock returns all three levels in one block: 16 by 8, 8 by 4 and 4 by 2 are 168 pixels,
    // or 336 bytes.
    EXPECT_EQ(std::vector<uint8_t>(data, data + bytes.size()), bytes);
    bm_unlock(h);
  }
}

TEST_F(Bitmaps, FindIgnoresCaseAndUserBitmapsKeepTheirPixels) {
  write_tga("Stone", 8, 8, 24);
  const int h = bm_load("Stone.tga");
  EXPECT_EQ(bm_find("stone.TGA"), h);
  EXPECT_EQ(bm_find("STONE.tga"), h);
  EXPECT_EQ(bm_load("STONE.TGA"), h);
  EXPECT_EQ(bm_find("other.tga"), -1);
  EXPECT_EQ(bm_find(nullptr), -1);

  std::vector<uint8_t> pixels(4 * 4 * 2, 0x55);
  // The manager keeps the caller's pointer and does not copy: the lock returns the address of this
  // vector, and an unlock leaves it in the entry. The buffer has to live as long as the bitmap's
  // pixels are used.
  const int u = bm_create(BM_FORMAT_565, 4, 4, pixels.data());
  EXPECT_EQ(bm_find("USERBMAP"), -1) << "made bitmaps are never entered by name";
  uint8_t* data = nullptr;
  uint8_t* pal = nullptr;
  EXPECT_EQ(bm_lock(u, &data, &pal), BM_FORMAT_565);
  EXPECT_EQ(data, pixels.data());
  bm_unlock(u);
  EXPECT_EQ(bm_get_entry(u)->data, pixels.data());
  EXPECT_FALSE(bm_is_placeholder(u));
  // The second argument is the number of bytes per pixel to reckon with, whatever the bitmap's own
  // format takes: 4 by 4 by 4 is 64, though this bitmap holds 32 bytes.
  EXPECT_EQ(bm_get_memory_size(u, 4), 64);
  EXPECT_EQ(bm_get_memory_size(-1, 4), -1);
}

// A slot index worked out from a negative hash would be negative too. This name goes through
// entering and finding to show that its hash gives a slot inside the table.
TEST_F(Bitmaps, NameWhoseHashIsTheMostNegativeIntIsEnteredAndFound) {
  const char* name = "\x07\x7f\x16\x1a\x06\x01.tga";
  const int h = bm_load(name);  // no such file: a placeholder under the name
  ASSERT_GE(h, 0);
  EXPECT_EQ(bm_find(name), h);
  EXPECT_GE(bm_get_entry(h)->name_slot, 0);
}

TEST_F(Bitmaps, VbmStandsInForTheTargaOfTheSameName) {
  write_tga("wall", 16, 16, 24);
  write_vbm("wall.vbm", 16, 16, 1, 0, 0);
  // Both files exist, yet asking for the Targa loads the VBM and enters it under the VBM's name.
  // Both names then lead to one entry.
  const int h = bm_load("wall.tga");
  EXPECT_EQ(bm_get_entry(h)->type, BM_TYPE_VBM);
  EXPECT_STREQ(bm_get_filename(h), "wall.vbm");
  EXPECT_EQ(bm_load("wall.vbm"), h);

  write_vbm("door.vbm", 8, 8, 1, 0, 0);
  write_tga("door", 8, 8, 24);
  // Here the VBM is loaded first under its own name. The later request for the Targa has to find
  // that entry and must not make a second one, although door.tga exists.
  const int d = bm_load("door.vbm");
  EXPECT_EQ(bm_load("door.tga"), d) << "a loaded VBM answers for its Targa name";
}

TEST_F(Bitmaps, MipFilesAreCountedWhileTheyMatch) {
  struct Case {
    const char* label;
    int levels_written;
    int break_level;   // a level written with a wrong size (0 for none)
    int wrong_bpp;     // a level written with other bits per pixel (0 for none)
    bool load_mipmaps;
    int expect_levels;
  };
  // The search for mip files stops at the first one that does not fit and keeps the levels above
  // it. A bad mip2 leaves two levels and a bad mip1 leaves one, even though a good mip2 follows.
  const Case cases[] = {
      {"three levels", 3, 0, 0, true, 3},
      {"mip2 of the wrong size", 3, 2, 0, true, 2},
      {"mip1 with other bits per pixel", 3, 0, 1, true, 1},
      {"mipmaps switched off", 3, 0, 0, false, 1},
      {"down to 2 by 1", 6, 0, 0, true, 6},
  };
  // Each case gets its own name, since a load of a name already in the table would return the
  // earlier case's entry and not look at the files.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string base = "m" + std::to_string(n++);
    const auto levels = write_tga(base, 64, 32, 24, c.levels_written);
    if (c.break_level) {
      // For a 64 by 32 image mip2 has to be 16 by 8, so 10 by 10 breaks the chain there.
      const auto wrong = test_pattern(10, 10, 3);
      tga_write_file(root() + base + "-mip" + std::to_string(c.break_level) + ".tga", wrong.data(), 10, 10, 24);
    }
    if (c.wrong_bpp) {
      // 32 by 16 is the right size for mip1, so the bits per pixel alone make this file unfit.
      const auto other = test_pattern(32, 16, 4);
      tga_write_file(root() + base + "-mip" + std::to_string(c.wrong_bpp) + ".tga", other.data(), 32, 16, 32);
    }
    // Has to be set before the load, which is where the mip files are counted.
    Load_mipmaps = c.load_mipmaps;
    const int h = bm_load((base + ".tga").c_str());
    int w = 0, ht = 0, count = 0, mips = 0;
    bm_get_info(h, &w, &ht, &count, &mips);
    EXPECT_EQ(mips, c.expect_levels);
    // The count covers all levels in use: six levels give 2048 + 512 + 128 + 32 + 8 + 2 = 2730
    // pixels.
    EXPECT_EQ(count, bm_mip_pixel_count(64, 32, c.expect_levels));
    uint8_t* data = nullptr;
    uint8_t* pal = nullptr;
    ASSERT_EQ(bm_lock(h, &data, &pal), BM_FORMAT_BGR24);
    const std::vector<std::vector<uint8_t>> used(levels.begin(), levels.begin() + c.expect_levels);
    const auto want = concat(used);
    EXPECT_EQ(std::vector<uint8_t>(data, data + want.size()), want) << "the levels follow each other";
    bm_unlock(h);
  }
}

TEST_F(Bitmaps, OverlongMipNameStopsTheSearch) {
  // The base has 35 characters. With ".tga" it is 39 long and loads, while the first mip name
  // would be 44.
  const std::string base = "a_rather_long_texture_name_for_mips";  // + "-mip1.tga" is over 40
  write_tga(base, 16, 16, 24, 2);
  ::testing::internal::CaptureStdout();
  const int h = bm_load((base + ".tga").c_str());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Mipmap filename exceeds maximum length: '" + base + "-mip1.tga'"), std::string::npos);
  // The -mip1 file does exist on disk, but its name is too long to be asked for. The bitmap itself
  // still loads, with its top level alone.
  EXPECT_EQ(bm_get_entry(h)->mip_levels, 1);
}

TEST_F(Bitmaps, LowResolutionDropsTheTopLevel) {
  const auto three = write_tga("hi", 64, 32, 24, 3);
  write_tga("flat", 64, 32, 24, 1);
  const int before = bm_load("hi.tga");

  // One bitmap is loaded before the switch and one after it, so both ways into low resolution are
  // covered: changing an entry that exists and loading into the mode.
  bm_set_low_res(true);
  const int flat = bm_load("flat.tga");
  const int after = bm_load("hi.tga");
  EXPECT_EQ(after, before);
  struct Case {
    int handle;
    int w, h, levels, low;
  };
  // The image with three levels loses the top one and becomes 32 by 16 with two. The one with a
  // single level has nothing smaller to show, so it keeps its size and its low_res stays 0.
  for (const Case c : {Case{before, 32, 16, 2, 1}, Case{flat, 64, 32, 1, 0}}) {
    int w = 0, h = 0, count = 0, mips = 0;
    bm_get_info(c.handle, &w, &h, &count, &mips);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(mips, c.levels);
    EXPECT_EQ(count, bm_mip_pixel_count(c.w, c.h, c.levels));
    EXPECT_EQ(bm_get_entry(c.handle)->low_res, c.low);
  }
  EXPECT_EQ(g_dirty, std::vector<int>{before}) << "only the bitmap that changed is uploaded again";

  // The pixels come from the -mip1 and -mip2 files.
  uint8_t* data = nullptr;
  uint8_t* pal = nullptr;
  ASSERT_EQ(bm_lock(before, &data, &pal), BM_FORMAT_BGR24);
  const auto want = concat(three, 1);
  EXPECT_EQ(std::vector<uint8_t>(data, data + want.size()), want);
  bm_unlock(before);

  // A bitmap loaded while low is already low; a VBM skips its top level.
  write_tga("late", 32, 32, 24, 2);
  // The 32 by 32 file is reported as 16 by 16 from the start.
  const int late = bm_load("late.tga");
  EXPECT_EQ(bm_get_entry(late)->width, 16);
  const auto vbm = write_vbm("still.vbm", 16, 8, 1, 0, 2);
  const int still = bm_load("still.vbm");
  EXPECT_EQ(bm_get_entry(still)->width, 8);
  EXPECT_EQ(bm_get_entry(still)->mip_levels, 2);
  ASSERT_EQ(bm_lock(still, &data, &pal), BM_FORMAT_565);
  // A VBM keeps its levels in one file, so low resolution means starting further in: the top level
  // takes 16 * 8 * 2 = 256 bytes, and the two levels left are (32 + 8) * 2 = 80 bytes.
  EXPECT_EQ(std::vector<uint8_t>(data, data + (8 * 4 + 4 * 2) * 2),
            std::vector<uint8_t>(vbm.begin() + 16 * 8 * 2, vbm.end()));
  bm_unlock(still);

  // Switching back restores the full size and the dropped level, also for the bitmap that was
  // first loaded while the switch was on and had not been shown at full size before.
  bm_set_low_res(false);
  for (int h : {before, late}) {
    EXPECT_EQ(bm_get_entry(h)->low_res, 0);
    EXPECT_EQ(bm_get_entry(h)->mip_levels, h == before ? 3 : 2);
  }
  EXPECT_EQ(bm_get_entry(before)->width, 64);
  EXPECT_EQ(bm_get_entry(late)->width, 32);
  ASSERT_EQ(bm_lock(before, &data, &pal), BM_FORMAT_BGR24);
  EXPECT_EQ(std::vector<uint8_t>(data, data + three[0].size()), three[0]);
  bm_unlock(before);
}

TEST_F(Bitmaps, AnimationFramesFollowTheClock) {
  const auto bytes = write_vbm("fire.vbm", 8, 4, 10, 20, 0);
  int frames = 0, fps = 0;
  // An animation takes one entry for the head and one for each frame, in a row: frame i, counted
  // from 1, is at head + i, so ten frames need eleven entries.
  const int head = bm_load_animation("fire.vbm", &frames, &fps);
  ASSERT_GE(head, 0);
  EXPECT_EQ(frames, 10);
  EXPECT_EQ(fps, 20);
  EXPECT_EQ(bm_get_entry(head)->kind, BM_KIND_ANIM);
  for (int i = 1; i <= 10; i++) {
    EXPECT_EQ(bm_get_entry(head + i)->kind, BM_KIND_FRAME);
    // In a frame's entry the field `frames` holds the number of that frame, not a total.
    EXPECT_EQ(bm_get_entry(head + i)->frames, i);
    EXPECT_STREQ(bm_get_filename(head + i), "fire.vbm");
  }
  float seconds = 0;
  EXPECT_EQ(bm_get_frame_info(head, &seconds), 10);
  // Ten frames at 20 per second last half a second.
  EXPECT_FLOAT_EQ(seconds, 0.5f);

  struct Tick {
    int32_t clock;
    int frame;
  };
  // The frame is 1 + (clock * fps / 1000) % frames. At 20 per second each lasts 50 ms, so 49 still
  // gives the first and 50 the second; 500 wraps to the first, and 1234 gives 24 % 10 = 4, the
  // fifth frame.
  for (const Tick t : {Tick{0, 1}, Tick{49, 1}, Tick{50, 2}, Tick{499, 10}, Tick{500, 1}, Tick{1234, 5}}) {
    frametime_total = t.clock;
    EXPECT_EQ(bm_get_current_frame(head), head + t.frame) << "clock " << t.clock;
  }
  frametime_total = -1;  // read as an unsigned count: 4294967295 ms
  // The product needs 64 bits. 4294967295 * 20 / 1000 is 85899345, whose last digit gives frame 6;
  // a product cut to 32 bits would give 4294967 and frame 8.
  EXPECT_EQ(bm_get_current_frame(head), head + 1 + static_cast<int>((4294967295ull * 20 / 1000) % 10));

  // Locking frames shares one block; it goes when every frame is unlocked.
  const size_t frame_bytes = 8 * 4 * 2;
  uint8_t* data[10];
  for (int i = 0; i < 10; i++) {
    uint8_t* pal = nullptr;
    ASSERT_EQ(bm_lock(head + 1 + i, &data[i], &pal), BM_FORMAT_565);
    EXPECT_EQ(std::vector<uint8_t>(data[i], data[i] + frame_bytes),
              std::vector<uint8_t>(bytes.begin() + i * frame_bytes, bytes.begin() + (i + 1) * frame_bytes));
  }
  // Locks on frames are counted at the head, which owns the shared block. Nine unlocks therefore
  // leave the pixels in place and the tenth frees them and clears the pointers of all the frames.
  EXPECT_EQ(bm_get_entry(head)->lock_count, 10);
  for (int i = 0; i < 9; i++) bm_unlock(head + 1 + i);
  EXPECT_NE(bm_get_entry(head)->data, nullptr);
  bm_unlock(head + 10);
  EXPECT_EQ(bm_get_entry(head)->data, nullptr);
  for (int i = 1; i <= 10; i++) EXPECT_EQ(bm_get_entry(head + i)->data, nullptr);
  // The count is already zero here, so it must not drop below that: a negative count would upset
  // the next lock and unlock.
  bm_unlock(head + 10);  // one unlock too many does nothing
}

TEST_F(Bitmaps, AnimationFramesWithoutTheirMipLevels) {
  // Each frame in the file carries its mip levels; with Load_mipmaps off the
  // frames must still come from their own place in the file.
  const auto bytes = write_vbm("mips.vbm", 8, 8, 3, 10, 1);
  // One frame takes (64 + 16) * 2 = 160 bytes in the file and its top level 128. With mip levels
  // off, frame 2 still starts at byte 320; stepping by 128 would land inside the frame before.
  const size_t frame_in_file = (8 * 8 + 4 * 4) * 2, top = 8 * 8 * 2;
  for (bool mips : {true, false}) {
    SCOPED_TRACE(mips ? "with mip levels" : "top level only");
    Load_mipmaps = mips;
    const int head = bm_load("mips.vbm");
    EXPECT_EQ(bm_get_entry(head)->mip_levels, mips ? 2 : 1);
    for (int f = 0; f < 3; f++) {
      uint8_t* data = nullptr;
      uint8_t* pal = nullptr;
      ASSERT_EQ(bm_lock(head + 1 + f, &data, &pal), BM_FORMAT_565);
      const size_t n = mips ? frame_in_file : top;
      EXPECT_EQ(std::vector<uint8_t>(data, data + n),
                std::vector<uint8_t>(bytes.begin() + f * frame_in_file, bytes.begin() + f * frame_in_file + n));
    }
    // The entry has to go before the next round, or the load would return it with the level count
    // of the old setting.
    bm_release(head);
  }
}

TEST_F(Bitmaps, ReleasingAnAnimationReleasesItsFrames) {
  write_vbm("smoke.vbm", 4, 4, 3, 10, 0);
  const int head = bm_load("smoke.vbm");
  uint8_t* data = nullptr;
  uint8_t* pal = nullptr;
  // One frame is still locked when the head is released below: a lock does not hold back the
  // release.
  ASSERT_EQ(bm_lock(head + 2, &data, &pal), BM_FORMAT_565);
  const int used = bm_count_used();
  bm_release(head);
  EXPECT_EQ(bm_count_used(), used - 4);
  for (int i = 0; i <= 3; i++) EXPECT_EQ(bm_get_entry(head + i)->type, BM_TYPE_NONE) << "entry " << i;
  // Each of the four entries is reported to the release hook once, the frames in rising order and
  // the head last.
  std::vector<int> want = {head + 1, head + 2, head + 3, head};
  EXPECT_EQ(g_released, want);
  EXPECT_EQ(bm_find("smoke.vbm"), -1);
  // The freed run is taken again by the next animation.
  EXPECT_EQ(bm_load("smoke.vbm"), head);
}

TEST_F(Bitmaps, ReleasingAHeadLeavesAnotherAnimationInItsOldFramesAlone) {
  // Frames 2..4 of the first animation are released one by one and the
  // second animation takes their entries; releasing the first head must not
  // take the second animation's frames with it.
  write_vbm("first.vbm", 4, 4, 4, 10, 0);
  write_vbm("second.vbm", 4, 4, 2, 10, 0);
  const int first = bm_load("first.vbm");
  // The head and frame 1 stay in use. This frees three neighbouring entries, just the run that an
  // animation of two frames needs with its head.
  for (int i = 2; i <= 4; i++) bm_release(first + i);
  const int second = bm_load("second.vbm");
  ASSERT_EQ(second, first + 2) << "the second animation reuses the freed run";
  // The first head still says four frames, but the entries from first + 2 on now belong to the
  // other animation. Releasing by count alone would empty them, so whose frame an entry is has to
  // be checked.
  bm_release(first);
  EXPECT_EQ(bm_get_entry(first)->type, BM_TYPE_NONE);
  EXPECT_EQ(bm_get_entry(first + 1)->type, BM_TYPE_NONE);
  for (int i = 0; i <= 2; i++) EXPECT_EQ(bm_get_entry(second + i)->type, BM_TYPE_VBM) << "entry " << i;
  EXPECT_EQ(bm_find("second.vbm"), second);
  uint8_t* data = nullptr;
  uint8_t* pal = nullptr;
  // This entry used to be frame 4 of the first animation. The lock has to go to the second
  // animation's head and find it intact.
  EXPECT_EQ(bm_lock(second + 2, &data, &pal), BM_FORMAT_565);
  EXPECT_NE(data, nullptr);
  bm_release(second);
}

TEST_F(Bitmaps, LockingAReleasedBitmapOrAHandleOutsideTheTableGivesNothing) {
  // The renderers may still hold a released bitmap as their current one.
  write_tga("gone", 8, 8, 24);
  const int h = bm_load("gone.tga");
  bm_release(h);
  // Besides the released handle this tries the values just below and just above the table and the
  // largest int.
  for (int handle : {h, -1, MAX_BITMAPS, INT_MAX}) {
    // The pointers start as something other than null, so the checks below prove that a failing
    // lock clears them and does not leave the caller with old values.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint8_t* pal = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(bm_lock(handle, &data, &pal), 0) << handle;
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(pal, nullptr);
    bm_unlock(handle);
  }
}

TEST_F(Bitmaps, MarkReleasesWhatCameAfterIt) {
  write_tga("kept", 8, 8, 24);
  write_tga("level", 8, 8, 24);
  write_tga("swap", 8, 8, 24);
  write_vbm("anim.vbm", 4, 4, 4, 8, 0);
  // These two are loaded before the mark and have to outlive the release, one of them under a new
  // name.
  const int kept = bm_load("kept.tga");
  const int renamed = bm_load("level.tga");
  const int used_before = bm_count_used();

  bm_set_mark();
  // Another entry already has the name swap.tga when the older bitmap takes it over. Once that
  // entry is released, the name must lead to the survivor and not to the freed slot.
  const int level = bm_load("swap.tga");
  const int anim = bm_load("anim.vbm");
  ASSERT_EQ(bm_replace_file(renamed, "swap.tga"), 0);  // its new name is stored after the mark
  bm_release_from_mark();

  // The one still bitmap and the five entries of the animation are all gone, and none from before
  // the mark went with them.
  EXPECT_EQ(bm_count_used(), used_before);
  EXPECT_EQ(bm_get_entry(level)->type, BM_TYPE_NONE);
  EXPECT_EQ(bm_get_entry(anim)->type, BM_TYPE_NONE);
  EXPECT_EQ(bm_find("kept.tga"), kept);
  EXPECT_STREQ(bm_get_filename(renamed), "swap.tga");
  EXPECT_EQ(bm_find("swap.tga"), renamed);
  EXPECT_EQ(bm_find("level.tga"), -1);
  EXPECT_EQ(bm_find("anim.vbm"), -1);

  // A second mark and release leave the survivors alone.
  bm_set_mark();
  bm_release_from_mark();
  EXPECT_EQ(bm_find("kept.tga"), kept);
  EXPECT_EQ(bm_find("swap.tga"), renamed);

  // With the trap in place a fatal error arrives as an exception that carries its text, so the
  // test can go on after it.
  CriticalErrorTrap trap;
  try {
    bm_release_from_mark();
    FAIL();
  } catch (const CriticalErrorThrown& e) {
    EXPECT_EQ(e.text, "bm_release_from_mark without bm_set_mark not allowed!");
  }
  bm_set_mark();
  try {
    bm_set_mark();
    FAIL();
  } catch (const CriticalErrorThrown& e) {
    EXPECT_EQ(e.text, "bm_set_mark within bm_set_mark not allowed!");
  }
  // Ends the mark that the failed second call left open.
  bm_release_from_mark();
}

TEST_F(Bitmaps, ReplaceFileNeedsTheSameShape) {
  write_tga("a", 32, 32, 24, 2);
  write_tga("b", 32, 32, 32, 2);  // other format, same shape
  write_tga("small", 16, 16, 24, 2);
  write_tga("odd", 24, 24, 24, 1);
  write_tga("flat", 32, 32, 24, 1);
  write_vbm("anim.vbm", 32, 32, 2, 5, 0);
  const int h = bm_load("a.tga");
  const int anim = bm_load("anim.vbm");
  struct Case {
    int handle;
    const char* name;
    int result;
  };
  // Size and number of levels both have to match: flat.tga has the right size but one level too
  // few. An animation cannot be replaced at all. The case that succeeds comes last because it
  // changes the entry the others are tried on.
  for (const Case c : {Case{h, "small.tga", -1}, Case{h, "odd.tga", -1}, Case{h, "missing.tga", -1},
                       Case{h, "flat.tga", -1}, Case{anim, "a.tga", -1}, Case{h, "b.tga", 0}}) {
    SCOPED_TRACE(c.name);
    g_dirty.clear();
    const int before_levels = bm_get_entry(c.handle)->mip_levels;
    EXPECT_EQ(bm_replace_file(c.handle, c.name), c.result);
    if (c.result == 0) {
      EXPECT_STREQ(bm_get_filename(c.handle), c.name);
      EXPECT_EQ(bm_find(c.name), c.handle);
      // The texture already uploaded shows the old pixels, so the dirty hook is called once for
      // this handle.
      EXPECT_EQ(g_dirty, std::vector<int>{c.handle});
      EXPECT_EQ(bm_get_entry(c.handle)->mip_levels, before_levels);
    }
  }
  // Only the shape has to agree: the 32-bit file replaced the 24-bit one.
  EXPECT_EQ(bm_get_format(h), BM_FORMAT_BGRA32);
  // The entry gave up its old name, so a later load of a.tga would have to start from the file.
  EXPECT_EQ(bm_find("a.tga"), -1);
}

TEST_F(Bitmaps, ReplacedFileTakesTheEntrysLevelsAndResolution) {
  write_tga("two", 32, 32, 24, 2);
  const auto three = write_tga("three", 32, 32, 24, 3);
  write_tga("one", 32, 32, 24, 1);
  const auto small = write_tga("small", 16, 16, 24, 1);
  // A file with more levels than the entry gives only as many as the entry has.
  const int flat = bm_load("one.tga");
  // The other way round fails: a file with fewer levels than the entry cannot fill them.
  ASSERT_EQ(bm_replace_file(flat, "three.tga"), 0);
  EXPECT_EQ(bm_get_entry(flat)->mip_levels, 1);
  uint8_t* data = nullptr;
  uint8_t* pal = nullptr;
  ASSERT_EQ(bm_lock(flat, &data, &pal), BM_FORMAT_BGR24);
  EXPECT_EQ(std::vector<uint8_t>(data, data + three[0].size()), three[0]);
  bm_unlock(flat);

  // Shown one level down: a file of the full size drops its top level, one
  // already of the shown size is read as it is.
  const int low = bm_load("two.tga");
  // The 32 by 32 image with two levels is now shown as 16 by 16 with one, and it is this shown
  // shape that a new file has to match.
  bm_set_low_res(true);
  ASSERT_EQ(bm_get_entry(low)->width, 16);
  struct Case {
    const char* name;
    int low_res;
    const std::vector<uint8_t>& pixels;
  };
  // three.tga is 32 by 32, so its top level is dropped and low_res is 1. small.tga is 16 by 16 as
  // it stands and is read from its own top level, with low_res 0.
  for (const Case c : {Case{"three.tga", 1, three[1]}, Case{"small.tga", 0, small[0]}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(bm_replace_file(low, c.name), 0);
    const BitmapEntry* e = bm_get_entry(low);
    EXPECT_EQ(e->low_res, c.low_res);
    EXPECT_EQ(e->width, 16);
    EXPECT_EQ(e->mip_levels, 1);
    ASSERT_EQ(bm_lock(low, &data, &pal), BM_FORMAT_BGR24);
    EXPECT_EQ(std::vector<uint8_t>(data, data + c.pixels.size()), c.pixels);
    bm_unlock(low);
  }
  // To fit, this file would have to give up its top level, and there is none below it to show.
  EXPECT_EQ(bm_replace_file(low, "one.tga"), -1) << "a one-level file of the full size does not fit";
}

TEST_F(Bitmaps, MissingFilesBecomePlaceholdersOrFail) {
  // For -1 the answer turns from false to true once a placeholder has been made, so this check has
  // to come before the first failing load.
  EXPECT_FALSE(bm_is_placeholder(-1));
  const int h = bm_load("absent.tga");
  ASSERT_GE(h, 0);
  EXPECT_TRUE(bm_is_placeholder(h));
  EXPECT_TRUE(bm_is_placeholder(-1));
  // The placeholder is entered under the missing file's name, and a second request finds it
  // without trying the file again.
  EXPECT_EQ(bm_find("absent.tga"), h);
  uint8_t* data = nullptr;
  uint8_t* pal = nullptr;
  ASSERT_EQ(bm_lock(h, &data, &pal), BM_FORMAT_BGR24);
  int w = 0, ht = 0;
  bm_get_size(h, &w, &ht);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(ht, 32);
  // The placeholder is a 32 by 32 grid, three bytes a pixel: row 0 and column 8 lie on its lines,
  // while row 5, column 5 lies inside a cell.
  const uint8_t grid[3] = {64, 64, 64}, cell[3] = {142, 121, 121};
  EXPECT_EQ(std::memcmp(data + (0 * 32 + 5) * 3, grid, 3), 0);
  EXPECT_EQ(std::memcmp(data + (5 * 32 + 8) * 3, grid, 3), 0);
  EXPECT_EQ(std::memcmp(data + (5 * 32 + 5) * 3, cell, 3), 0);
  bm_unlock(h);

  // Three bytes are too few for a header. A file that exists but cannot be read gives a
  // placeholder.
  ASSERT_TRUE(image_write_bytes(root() + "tiny.m2v", {0, 0, 1}));
  EXPECT_TRUE(bm_is_placeholder(bm_load("tiny.m2v")));

  CriticalErrorTrap trap;
  struct Fatal {
    const char* name;
    const char* text;
  };
  // Unlike a missing Targa, a missing PCX or VBM is fatal, and so is an extension whose type is
  // not known.
  for (const Fatal f : {Fatal{"absent.pcx", "Could not open file: absent.pcx"},
                        Fatal{"absent.vbm", "Unable to open absent.vbm.  Maybe file doesn't exist."},
                        Fatal{"picture.bmp", "Cannot determine bitmap type in bm_read_header for file picture.bmp"}}) {
    try {
      bm_load(f.name);
      // Records the failure without leaving the test, so the names after this one are tried too.
      ADD_FAILURE() << f.name << " loaded";
    } catch (const CriticalErrorThrown& e) {
      EXPECT_EQ(e.text, f.text);
    }
  }
}

TEST_F(Bitmaps, BadFilesAreRefusedAtLoadOrLock) {
  // A Targa whose pixel data was cut short after it loaded (one cut before
  // is refused at load): the lock fails and hands out no pixels.
  auto file = tga_build(test_pattern(16, 16, 3).data(), 16, 16, 24);
  ASSERT_TRUE(image_write_bytes(root() + "cut.tga", file));
  // The file is whole at this point, so the load succeeds. The lock opens the file again and meets
  // the short one written below.
  const int cut = bm_load("cut.tga");
  ASSERT_GE(cut, 0);
  EXPECT_FALSE(bm_is_placeholder(cut));
  file.resize(file.size() / 2);
  ASSERT_TRUE(image_write_bytes(root() + "cut.tga", file));
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  uint8_t* pal = nullptr;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(bm_lock(cut, &data, &pal), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("cut.tga"), std::string::npos);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(bm_get_entry(cut)->data, nullptr);

  // VBM headers whose numbers do not fit: a placeholder under the name.
  struct BadVbm {
    const char* label;
    VbmWriterHeader h;
  };
  // The fields are width, height, pixel type, frames per second, frames and mip levels below the
  // top. The "huge" one asks for about 2.2 * 10^12 bytes, far more than 32-bit arithmetic can
  // hold.
  const BadVbm bad[] = {
      {"no frames", {8, 8, 2, 10, 0, 0}},
      {"300 frames", {8, 8, 2, 10, 300, 0}},
      {"negative width", {-8, 8, 2, 10, 1, 0}},
      {"huge", {65535, 65535, 2, 10, 255, 0}},
      {"negative mips", {8, 8, 2, 10, 1, -3}},
  };
  int n = 0;
  for (const BadVbm& b : bad) {
    SCOPED_TRACE(b.label);
    const std::string name = "bad" + std::to_string(n++) + ".vbm";
    ASSERT_TRUE(vbm_write_file(root() + name, b.h, nullptr, 0));
    const int h = bm_load(name.c_str());
    ASSERT_GE(h, 0);
    EXPECT_TRUE(bm_is_placeholder(h));
  }
  // Headers that claim more pixels than their file holds are refused before
  // anything is allocated for them.
  VbmWriterHeader vh{8, 8, 2, 10, 3, 0};
  std::vector<uint8_t> some(8 * 8 * 2);
  ASSERT_TRUE(vbm_write_file(root() + "short.vbm", vh, some.data(), some.size()));
  EXPECT_TRUE(bm_is_placeholder(bm_load("short.vbm")));
  // A run-length coded Targa of 32767 by 32767 pixels of 16 bits, over 2 GB when unpacked, from a
  // file of 21 bytes that holds one packet.
  std::vector<uint8_t> huge_tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0x7f, 0xff, 0x7f, 16, 0x20, 0xff, 1, 2};
  ASSERT_TRUE(image_write_bytes(root() + "huge.tga", huge_tga));
  EXPECT_TRUE(bm_is_placeholder(bm_load("huge.tga")));
  const std::vector<uint8_t> grey(768, 128);
  auto huge_pcx = pcx_build(test_pattern(4, 4, 1).data(), 4, 4, grey.data());
  // PCX stores the last column and row, low byte first: 0x07cf is 1999, so the width is 2000. The
  // bytes per line at offset 66 are set to 0x07d0, 2000, to agree with it.
  huge_pcx[8] = huge_pcx[10] = 0xcf;  // 2000 by 2000 from a file of under 1 KB
  huge_pcx[9] = huge_pcx[11] = 0x07;
  huge_pcx[66] = 0xd0;
  huge_pcx[67] = 0x07;
  ASSERT_TRUE(image_write_bytes(root() + "huge.pcx", huge_pcx));
  EXPECT_TRUE(bm_is_placeholder(bm_load("huge.pcx")));
  auto version4 = pcx_build(test_pattern(4, 4, 1).data(), 4, 4, grey.data());
  // Byte 1 is the version. Nothing else in the file is changed, so the refusal comes from that
  // number.
  version4[1] = 4;
  ASSERT_TRUE(image_write_bytes(root() + "old.pcx", version4));
  EXPECT_TRUE(bm_is_placeholder(bm_load("old.pcx")));
  // A lock finds a file that was cut short after it was loaded.
  VbmWriterHeader still{8, 8, 2, 0, 1, 0};
  ASSERT_TRUE(vbm_write_file(root() + "later.vbm", still, some.data(), some.size()));
  const int later = bm_load("later.vbm");
  ASSERT_FALSE(bm_is_placeholder(later));
  // The header is the same as before and promises 128 bytes, but 10 follow it.
  ASSERT_TRUE(vbm_write_file(root() + "later.vbm", still, some.data(), 10));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(bm_lock(later, &data, &pal), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(bm_get_entry(later)->data, nullptr);
}

// Raw Targa files cut short: the header alone cannot tell, only the file's
// size against what the header's image needs. Each is refused at load with
// its name, and the placeholder draws in its place as for any bad image.
TEST_F(Bitmaps, RawTargaCutShortIsRefusedAtLoadWithItsName) {
  // A 4 by 2, 24-bit, uncompressed (type 2) image: 18 header bytes and 24
  // bytes of pixels, 42 in all.
  std::vector<uint8_t> raw24 = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0x20};
  // The bytes run from 10 to 33 without a repeat, so pixels read from a wrong offset would not
  // compare equal below.
  for (int i = 0; i < 24; i++) raw24.push_back(static_cast<uint8_t>(10 + i));
  // A 4 by 2 8-bit colour-mapped (type 1) image: a 2-entry map of 24-bit
  // entries (6 bytes), then 8 bytes of indices, 32 in all.
  std::vector<uint8_t> mapped = {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 4, 0, 2, 0, 8, 0x20,
                                 0, 0, 255, 0, 255, 0, 0, 1, 0, 1, 1, 0, 1, 0};
  // A 4 by 2 grey (type 3) image behind a 5-byte identification field.
  std::vector<uint8_t> grey = {5, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 8, 0x20, 'h', 'e', 'l', 'l', 'o',
                               1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(raw24.size(), 42u);
  ASSERT_EQ(mapped.size(), 32u);
  ASSERT_EQ(grey.size(), 31u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t keep;  // bytes kept of the whole file
  };
  // The parts before the pixels have to be counted. Without its colour map mapcut.tga would seem
  // to need 26 bytes, and so would idcut.tga without its identification field; at 31 and 30 bytes
  // both would then pass as whole.
  const Case cases[] = {
      {"half24.tga", raw24, 21},        // half its bytes, as a file cut in a copy
      {"onebyte24.tga", raw24, 41},     // the last pixel's last byte missing
      {"nopixels24.tga", raw24, 18},    // the header alone
      {"mapcut.tga", mapped, 31},       // the last index missing
      {"mapped_half.tga", mapped, 21},  // into the colour map
      {"idcut.tga", grey, 30},          // pixels after an identification field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(image_write_bytes(root() + c.name, std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + c.keep)));
    ::testing::internal::CaptureStdout();
    const int h = bm_load(c.name);
    const std::string said = ::testing::internal::GetCapturedStdout();
    ASSERT_GE(h, 0);
    EXPECT_TRUE(bm_is_placeholder(h));
    // For half24.tga the text reads "21 of the 42 bytes", so both the true size and the needed one
    // are checked.
    EXPECT_NE(said.find(std::string("Bitmap ") + c.name + " refused: the file is cut short (" +
                        std::to_string(c.keep) + " of the " + std::to_string(c.bytes.size()) +
                        " bytes its image needs)"),
              std::string::npos)
        << said;
  }
  // Whole, the same files load and lock to their own pixels.
  ASSERT_TRUE(image_write_bytes(root() + "whole24.tga", raw24));
  ASSERT_TRUE(image_write_bytes(root() + "wholemap.tga", mapped));
  // A file of just the size its image needs is accepted, which pins the other side of the limit
  // that onebyte24.tga tests.
  const int whole = bm_load("whole24.tga");
  ASSERT_FALSE(bm_is_placeholder(whole));
  uint8_t* data = nullptr;
  uint8_t* pal = nullptr;
  ASSERT_EQ(bm_lock(whole, &data, &pal), BM_FORMAT_BGR24);
  // The pixels start after the 18 header bytes. The 0x20 in the header puts the first row at the
  // top, so they come out in file order.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 24), std::vector<uint8_t>(raw24.begin() + 18, raw24.end()));
  bm_unlock(whole);
  EXPECT_FALSE(bm_is_placeholder(bm_load("wholemap.tga")));
}

// A mip file cut short counts as one that cannot be read: the levels above
// it stay, and a lock reads only whole files.
TEST_F(Bitmaps, RawTargaMipFileCutShortEndsTheMipLevels) {
  write_tga("cutmip", 8, 8, 24, 3);
  const std::string mip2 = root() + "cutmip-mip2.tga";
  // The levels are 8 by 8, 4 by 4 and 2 by 2. Halving the last file leaves a proper header with
  // too few pixels behind it.
  std::filesystem::resize_file(mip2, std::filesystem::file_size(mip2) / 2);
  const int h = bm_load("cutmip.tga");
  ASSERT_FALSE(bm_is_placeholder(h));
  EXPECT_EQ(bm_get_entry(h)->mip_levels, 2);
  uint8_t* data = nullptr;
  uint8_t* pal = nullptr;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(bm_lock(h, &data, &pal), BM_FORMAT_BGR24);
  const std::string said = ::testing::internal::GetCapturedStdout();
  // The short file was dropped from the count at load, so the lock has no reason to open it and
  // complain.
  EXPECT_EQ(said.find("refused"), std::string::npos) << said;
  bm_unlock(h);
}

TEST_F(Bitmaps, RunningOutOfEntriesIsFatalAndNamesTheLimit) {
  // Four bytes are enough for 2 by 2 pixels of one byte. All the bitmaps made here share this
  // buffer, as the manager keeps the pointer it is given.
  std::vector<uint8_t> pixels(4);
  while (bm_count_used() < MAX_BITMAPS) ASSERT_GE(bm_create(BM_FORMAT_ALPHA8, 2, 2, pixels.data()), 0);
  CriticalErrorTrap trap;
  try {
    bm_create(BM_FORMAT_ALPHA8, 2, 2, pixels.data());
    FAIL();
  } catch (const CriticalErrorThrown& e) {
    EXPECT_NE(e.text.find("MAX_BITMAPS"), std::string::npos) << e.text;
  }
  // Room for a still bitmap but not for the run an animation needs.
  write_vbm("anim.vbm", 4, 4, 3, 10, 0);
  // Freeing every second entry leaves half the table empty but no two free entries side by side.
  // The animation needs four in a row, so a count of free entries alone would wrongly let it
  // through.
  for (int h = 0; h < MAX_BITMAPS; h += 2) bm_release(h);
  try {
    bm_load("anim.vbm");
    FAIL();
  } catch (const CriticalErrorThrown& e) {
    EXPECT_NE(e.text.find("MAX_BITMAPS"), std::string::npos) << e.text;
  }
}

TEST_F(Bitmaps, NameTableStaysUsableAfterManyLoadsAndReleases) {
  // Every name ever entered leaves a slot behind; more names than slots must
  // neither fill the table nor make a lookup of a missing name loop forever.
  write_tga("t", 4, 4, 24);
  // Keeps each load to the one file, so the loop does not look for a mip file for each of its many
  // names.
  Load_mipmaps = false;
  // Going 200 past the number of slots makes the names outnumber them, so slots left by released
  // names have to be taken again.
  for (int i = 0; i < MAX_BITMAP_NAME_SLOTS + 200; i++) {
    const std::string name = "n" + std::to_string(i) + ".tga";
    ASSERT_TRUE(image_write_bytes(root() + name, tga_build(test_pattern(4, 4, 3).data(), 4, 4, 24)));
    const int h = bm_load(name.c_str());
    ASSERT_EQ(bm_find(name.c_str()), h);
    bm_release(h);
    std::filesystem::remove(root() + name);
  }
  // A search that ends only at an unused slot would not come back if all of them had been used
  // once.
  EXPECT_EQ(bm_find("never-loaded.tga"), -1);
  EXPECT_GE(bm_load("t.tga"), 0);
}

TEST_F(Bitmaps, ReloadMakesAFreshEntryNotFoundByName) {
  write_tga("r", 8, 8, 24);
  const int h = bm_load("r.tga");
  // A reload leaves the old entry alone and makes a second one for the same file. The name still
  // leads to the first, and the hash of -1 marks the new one as not entered in the name table.
  const int again = bm_reload(h);
  ASSERT_GE(again, 0);
  EXPECT_NE(again, h);
  EXPECT_EQ(bm_find("r.tga"), h);
  EXPECT_EQ(bm_get_entry(again)->hash, -1);
  uint8_t* data = nullptr;
  uint8_t* pal = nullptr;
  EXPECT_EQ(bm_lock(again, &data, &pal), BM_FORMAT_BGR24);
  bm_unlock(again);
}

// Collects console output, as the output hook is a plain function like the texture hooks.
std::string g_console;
void capture_console(const char* text) { g_console += text; }

TEST_F(Bitmaps, ConsoleCommandsSwitchResolutionAndMipmaps) {
  console_set_output_hook(capture_console);
  g_console.clear();
  // Without an argument the command flips the setting, so two calls return to where the test
  // began, each with its own message.
  EXPECT_EQ(console_execute("change_texture_res"), 0);
  EXPECT_TRUE(bm_get_low_res());
  EXPECT_EQ(console_execute("change_texture_res"), 0);
  EXPECT_FALSE(bm_get_low_res());
  EXPECT_EQ(g_console, "Low resolution textures are now enabled!\nLow resolution textures are now disabled!\n");
  // Load_mipmaps is true from SetUp, so the bare command turns it off. With "on" the value is
  // given outright.
  EXPECT_EQ(console_execute("load_mipmaps"), 0);
  EXPECT_FALSE(Load_mipmaps);
  EXPECT_EQ(console_execute("load_mipmaps on"), 0);
  EXPECT_TRUE(Load_mipmaps);
  console_set_output_hook(nullptr);
}

// ---- loading progress ----------------------------------------------------------

uint64_t g_fake_ns = 0;
// Time stands still unless a test moves it, which makes the limits in milliseconds exact. Sleeping
// moves the same counter forward, so code that waits for the timer does not hang.
uint64_t fake_counter() { return g_fake_ns; }
void fake_sleep(int ms) { g_fake_ns += static_cast<uint64_t>(ms) * 1000000; }

std::vector<std::pair<int, int>> g_calls;
void record_progress(int count, int value) {
  g_calls.emplace_back(count, value);
  // If this tick were counted or could call back, the callback would enter itself again and the
  // counts the tests expect would be off.
  load_progress_tick(99);  // ticks from inside the callback are ignored
}

// Adds a clock set by hand and a recording callback to the bitmap fixture, for the tests of when
// the callback runs.
class LoadProgress : public Bitmaps {
 protected:
  // The counter goes back to zero before the timer is started on it, so each test begins at time 0
  // whatever the one before left behind.
  void SetUp() override {
    Bitmaps::SetUp();
    g_fake_ns = 0;
    timer_set_source(fake_counter, fake_sleep);
    timer_init();
    g_calls.clear();
  }
  // The callback is removed first, while the fake clock is still in place, and the real clock is
  // back before the manager is closed.
  void TearDown() override {
    load_progress_set_callback(nullptr, 0, false);
    timer_set_source(nullptr, nullptr);
    Bitmaps::TearDown();
  }
  static void advance_ms(int ms) { g_fake_ns += static_cast<uint64_t>(ms) * 1000000; }
};

TEST_F(LoadProgress, CallbackRunsEvery100MsOrAfter155Ticks) {
  EXPECT_FALSE(load_progress_tick(1)) << "no callback: nothing happens";
  // Setting a callback calls it at once with a count and value of zero, so g_calls starts with one
  // entry.
  EXPECT_EQ(load_progress_set_callback(record_progress, 1000, false), 0);
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, int>>{{0, 0}}));

  for (int i = 0; i < 155; i++) load_progress_tick(7);
  EXPECT_EQ(g_calls.size(), 1u) << "155 ticks since the last call are not yet enough";
  // The 156th tick is the first to exceed 155 since the last call. The callback gets the count so
  // far and the value passed to this very tick.
  load_progress_tick(8);
  EXPECT_EQ(g_calls.back(), std::make_pair(156, 8));

  // No time has passed so far, so the next call is due after 100 ms. The tick at 100 is still
  // counted, which is why the one at 101 reports 158.
  advance_ms(100);
  load_progress_tick(3);
  EXPECT_EQ(g_calls.size(), 2u) << "exactly 100 ms is not past the next call time";
  advance_ms(1);
  load_progress_tick(4);
  EXPECT_EQ(g_calls.back(), std::make_pair(158, 4));

  // Without an estimated total only the clock counts.
  load_progress_set_callback(record_progress, 0, false);
  // Drops the call made when the callback was set, so that the list stays empty unless a tick adds
  // to it.
  g_calls.clear();
  for (int i = 0; i < 400; i++) load_progress_tick(1);
  EXPECT_TRUE(g_calls.empty());

  // Opening files ticks through the file layer.
  write_tga("f", 4, 4, 24);
  load_progress_set_callback(record_progress, 0, false);
  advance_ms(500);
  // The lock is given no place for its results: the point is the files opened on the way, whose
  // ticks find the callback long due.
  bm_lock(bm_load("f.tga"), nullptr, nullptr);
  ASSERT_GE(g_calls.size(), 2u);
  const int last = g_calls.back().first;
  // Removing the callback returns the number of ticks, which may have grown since the last report,
  // and calls the old callback a last time with -1 to say that loading is over.
  EXPECT_GE(load_progress_set_callback(nullptr, 0, false), last);
  EXPECT_EQ(g_calls.back(), std::make_pair(-1, 0));
}

TEST_F(LoadProgress, EscapeAbortsWhenAsked) {
  key_init(true);
  for (bool aborts : {false, true}) {
    SCOPED_TRACE(aborts ? "escape aborts" : "escape ignored");
    load_progress_set_callback(record_progress, 10, aborts);
    // The press and the release are both queued before the tick, so a short tap has to be noticed
    // as well as a key held down.
    key_message_hook(OS_MSG_KEYDOWN, 0, os_key_lparam(KEY_ESC));
    key_message_hook(OS_MSG_KEYUP, 0, os_key_lparam(KEY_ESC));
    EXPECT_FALSE(load_progress_tick(0)) << "the keys are read only when the callback is due";
    // 150 ms puts the clock past the 100 ms limit. The same key press ends the load in one round
    // and is ignored in the other, depending on the flag given with the callback.
    advance_ms(150);
    EXPECT_EQ(load_progress_tick(0), aborts);
    // A press left in the queue by the first round would be taken for one in the second.
    key_flush();
  }
  // The last round ended with an abort. If that state stayed, the next load would stop at its
  // first tick.
  load_progress_set_callback(record_progress, 10, true);
  EXPECT_FALSE(load_progress_tick(0)) << "a new callback clears the abort";
}

}  // namespace
