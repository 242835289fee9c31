/*
 * Keeps a fixed table of bitmap entries whose index is the handle callers hold. Loading reads a
 * file's header and fills an entry; pixels are read when the bitmap is locked and freed when it is
 * unlocked or released. Entries move between a used and a free list, and a hash table over pooled
 * names lets a second load of a name return the first handle. A mark records the table and the
 * pool so that later loads can be dropped together. A throttled progress callback, ticked by file
 * loading, lives here too.
 */
#include "quarn/bmpman/bmpman.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "quarn/bmpman/image_io.h"
#include "quarn/os/console.h"
#include "quarn/os/error.h"
#include "quarn/os/key.h"
#include "quarn/os/stringpool.h"
#include "quarn/os/timer.h"
#include "quarn/vfile/readstream.h"
#include "quarn/vfile/vfile.h"
#include "quarn/os/hook_tables.h"

// Read only while a header is read. Changing it affects later loads; entries already made keep the
// level count they were given.
bool Load_mipmaps = true;

namespace {

// Shared by the entries bm_create makes. A user entry with another name is a placeholder, which is
// how bm_is_placeholder tells them apart.
const char* const USER_BITMAP_NAME = "USERBMAP";

// An entry is free exactly when its type is BM_TYPE_NONE. An animation takes a head entry followed
// directly by one entry per frame, so frames are reached by index from the head.
BitmapEntry bm_bitmaps[MAX_BITMAPS];
// Open addressing with linear probing. A slot is not emptied when its entry is released, so a
// pointer here proves nothing until the entry's hash or name_slot has been checked.
BitmapEntry* bm_name_table[MAX_BITMAP_NAME_SLOTS];
BitmapEntry bm_used_list;  // sentinels
BitmapEntry bm_free_list;

char bm_name_pool_buffer[BM_NAME_POOL_SIZE];
StringPool bm_name_pool;

bool bm_inited = false;
bool bm_low_res = false;
// Set when a load falls back to the placeholder and kept until the next bm_init, even if that
// bitmap is released.
bool bm_placeholder_made = false;

// One mark at a time. While it is set, the pool position and the name table copy below describe
// the state at the mark.
bool bm_marked = false;
int bm_mark_pool_used = 0;
BitmapEntry* bm_saved_name_table[MAX_BITMAP_NAME_SLOTS];

// One block shared by the placeholder bitmaps. They are user entries, whose data is not freed
// here, so releasing one leaves the others intact.
uint8_t bm_placeholder_pixels[32 * 32 * 3];

BmTextureFn bm_texture_release = nullptr;
HOOK_SINGLE(bm_texture_release);
BmTextureFn bm_texture_mark_dirty = nullptr;
HOOK_SINGLE(bm_texture_mark_dirty);

// Loading progress.
LoadProgressCallback lp_callback = nullptr;
HOOK_SINGLE(lp_callback);
int lp_count = 0;
int lp_count_at_last_call = 0;
// Only tested for being at least 1, which turns on the tick-count trigger in load_progress_tick.
int lp_estimated_total = 0;
// In milliseconds; negative while no callback is installed.
int64_t lp_next_call_time = -1;
bool lp_abort = false;
bool lp_escape_aborts = false;
// Above zero while the callback runs, so files the callback itself loads do not call it again.
int lp_nesting = 0;

// The entry must lie in bm_bitmaps; a list sentinel has no handle.
int handle_of(const BitmapEntry* e) { return static_cast<int>(e - bm_bitmaps); }

bool handle_in_range(int handle) { return handle >= 0 && handle < MAX_BITMAPS; }

// Gives null for a handle out of range or a free entry, so callers need one test for both.
BitmapEntry* used_entry(int handle) {
  if (!handle_in_range(handle)) return nullptr;
  BitmapEntry* e = &bm_bitmaps[handle];
  return e->type == BM_TYPE_NONE ? nullptr : e;
}

void texture_release(int handle) {
  if (bm_texture_release) bm_texture_release(handle);
}

void texture_mark_dirty(int handle) {
  if (bm_texture_mark_dirty) bm_texture_mark_dirty(handle);
}

// ---- lists -------------------------------------------------------------------

void list_init(BitmapEntry* sentinel) { sentinel->next = sentinel->prev = sentinel; }

// The lists are circular through their sentinel, so neither neighbour is null and no end cases
// arise. The entry must be on a list, since its links are followed unchecked.
void list_remove(BitmapEntry* e) {
  e->prev->next = e->next;
  e->next->prev = e->prev;
  e->next = e->prev = nullptr;
}

void list_push_head(BitmapEntry* sentinel, BitmapEntry* e) {
  e->next = sentinel->next;
  e->prev = sentinel;
  sentinel->next->prev = e;
  sentinel->next = e;
}

void list_push_tail(BitmapEntry* sentinel, BitmapEntry* e) {
  e->prev = sentinel->prev;
  e->next = sentinel;
  sentinel->prev->next = e;
  sentinel->prev = e;
}

// Leaves next and prev alone, so it may run on a linked entry. It drops data and palette without
// freeing them; pixels the entry owns must be freed first.
void clear_entry_fields(BitmapEntry* e) {
  e->name = nullptr;
  e->hash = -1;
  e->width = e->height = 0;
  e->pixel_count = 0;
  e->type = BM_TYPE_NONE;
  e->kind = BM_KIND_STILL;
  e->format = BM_FORMAT_NONE;
  e->mip_levels = 0;
  e->frames = 0;
  e->data = nullptr;
  e->rate = 0.0f;
  e->palette = nullptr;
  e->lock_count = 0;
  e->byte_size = 0;
  e->path_type = BM_ANY_PATH_TYPE;
  e->low_res = 0;
  e->mark_count = 0;
  e->name_slot = -1;
}

// Frees the entry to the tail of the free list. Its name-table slot, if any,
// stays pointing at it and no longer matches (name_slot is cleared).
void free_entry(BitmapEntry* e) {
  list_remove(e);
  clear_entry_fields(e);
  // Single loads take from the head, so among the entries on the list a handle just freed is the
  // last they reuse.
  list_push_tail(&bm_free_list, e);
}

// The entry comes back linked as used but still typed BM_TYPE_NONE. The caller must set the type
// before anything else searches the table, as take_free_run and used_entry go by type and not by
// list.
BitmapEntry* take_free_entry() {
  BitmapEntry* e = bm_free_list.next;
  // An empty list's sentinel points at itself.
  if (e == &bm_free_list) CRITICAL_ERROR("Too many bitmaps! MAX_BITMAPS needs to be increased!");
  list_remove(e);
  list_push_head(&bm_used_list, e);
  return e;
}

// The first run of `count` consecutive free entries, moved in order to the
// tail of the used list.
BitmapEntry* take_free_run(int count) {
  int run = 0;
  for (int i = 0; i < MAX_BITMAPS; i++) {
    // Any used entry resets the run, because a head and its frames must be neighbours.
    run = bm_bitmaps[i].type == BM_TYPE_NONE ? run + 1 : 0;
    if (run == count) {
      // With count 4 and entries 5 to 8 free, the run reaches 4 at i = 8 and the first entry is 8
      // - 4 + 1 = 5.
      BitmapEntry* first = &bm_bitmaps[i - count + 1];
      for (int k = 0; k < count; k++) {
        list_remove(first + k);
        list_push_tail(&bm_used_list, first + k);
      }
      return first;
    }
  }
  CRITICAL_ERROR("Too many bitmaps! No run of %d free entries; MAX_BITMAPS needs to be increased!", count);
}

// ---- name table ----------------------------------------------------------------

int name_slot_of_hash(int hash) { return hash % MAX_BITMAP_NAME_SLOTS; }

// A slot is live when the entry it points at says it lives there; released
// and renamed entries leave stale slots behind, which probing walks past and
// insertion reuses.
bool slot_is_live(int slot) {
  const BitmapEntry* e = bm_name_table[slot];
  // Both directions must agree: the table points at the entry and the entry names this slot. An
  // entry renamed into another slot fails here for its old one.
  return e && e->name_slot == slot && e->type != BM_TYPE_NONE;
}

// The hash must be set and not negative, since -1 would give a negative slot. Nothing checks
// whether the name is already present.
void enter_name(BitmapEntry* e) {
  int slot = name_slot_of_hash(e->hash);
  for (int i = 0; i < MAX_BITMAP_NAME_SLOTS; i++) {
    if (!slot_is_live(slot)) {
      bm_name_table[slot] = e;
      e->name_slot = slot;
      return;
    }
    slot = (slot + 1) % MAX_BITMAP_NAME_SLOTS;
  }
  CRITICAL_ERROR("Too many bitmap names! MAX_BITMAP_NAME_SLOTS needs to be increased!");
}

// Attaches the buffer on first use, so a name can be stored whether or not bm_init has done so.
const char* pool_add(const char* name) {
  if (!bm_name_pool.buffer()) bm_name_pool.attach(bm_name_pool_buffer, BM_NAME_POOL_SIZE, false);
  return bm_name_pool.add(name);
}

// ---- helpers ---------------------------------------------------------------------

void* alloc_block(size_t size) {
  // A request for zero bytes becomes one byte, because malloc(0) may return null and null is taken
  // to mean failure.
  void* p = std::malloc(size ? size : 1);
  // The size is clamped to INT_MAX only so that it fits the %d in the message.
  if (!p) CRITICAL_ERROR("Failed to allocate %d bytes\n", static_cast<int>(size > INT_MAX ? INT_MAX : size));
  return p;
}

// For readers that might not write the whole block: bytes they leave out are zero and not old heap
// contents.
void* alloc_zeroed(size_t size) {
  void* p = std::calloc(size ? size : 1, 1);
  if (!p) CRITICAL_ERROR("Failed to allocate %d bytes\n", static_cast<int>(size > INT_MAX ? INT_MAX : size));
  return p;
}

// Indices of an 8-bit image that carries no colour map are grey levels.
uint8_t* alloc_palette() {
  // 256 colours of three bytes. Index 100 becomes 100, 100, 100 until a file's own colour map
  // replaces it.
  auto* p = static_cast<uint8_t*>(alloc_block(768));
  for (int i = 0; i < 256; i++) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = static_cast<uint8_t>(i);
  return p;
}

// Cuts at the first dot: "wall.tga" at level 2 gives "wall-mip2.tga", and "a.b.tga" gives
// "a-mip2.tga".
std::string mip_name(const char* name, int level) {
  std::string base(name);
  const size_t dot = base.find('.');
  if (dot != std::string::npos) base.erase(dot);
  char buf[BM_MAX_NAME_LENGTH + 64];
  std::snprintf(buf, sizeof buf, "%s-mip%d.tga", base.c_str(), level);
  return buf;
}

// Each level halves both sides, rounding down: 64 by 32 with 3 levels is 2048 + 512 + 128 = 2688.
// Once a side reaches 0 further levels add nothing. The sum is 64-bit because 65535 by 65535 alone
// is more than an int holds.
int64_t mip_pixel_count64(int w, int h, int levels) {
  int64_t total = 0;
  for (int i = 0; i < levels; i++) {
    total += static_cast<int64_t>(w) * h;
    w /= 2;
    h /= 2;
  }
  return total;
}

// The frames field has two meanings: a head stores the number of frames, a frame stores its own
// number counted from 1. Frame 3 therefore finds its head three entries back.
BitmapEntry* head_of(BitmapEntry* e) { return e->kind == BM_KIND_FRAME ? e - e->frames : e; }

// An animation's head gives the entry of the frame showing now; a still or a single frame gives
// itself.
BitmapEntry* current_frame_entry(BitmapEntry* e) {
  return &bm_bitmaps[bm_get_current_frame(handle_of(e))];
}

void build_placeholder() {
  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 32; x++) {
      uint8_t* p = bm_placeholder_pixels + (y * 32 + x) * 3;
      // Columns and rows that are multiples of 8 form the grid lines. Pixel (8, 3) is on a line
      // and gets 64, 64, 64; pixel (9, 3) is inside a cell and gets 142, 121, 121.
      const bool inside = (x % 8) != 0 && (y % 8) != 0;
      p[0] = inside ? 142 : 64;
      p[1] = inside ? 121 : 64;
      p[2] = inside ? 121 : 64;
    }
  }
}

// Declared early because release_entry_data calls it ahead of its definition among the locking
// functions.
void unlock_entry(BitmapEntry* e, bool force);

void release_entry_data(BitmapEntry* e) {
  // The pixels of a user bitmap belong to whoever passed them to bm_create.
  if (e->type != BM_TYPE_USER) unlock_entry(e, true);
}

// Fits the tick to the file layer's hook, which takes no value and gets no abort answer back.
void progress_tick_from_files() { load_progress_tick(0); }

}  // namespace

// ---------------------------------------------------------------------------
// Small queries

int bm_get_type_from_ext(const char* name) {
  if (!name) return BM_TYPE_NONE;
  // The last dot decides here, while mip_name cuts at the first. A name with no dot, or an
  // extension not listed, gives BM_TYPE_NONE.
  const char* dot = std::strrchr(name, '.');
  if (!dot) return BM_TYPE_NONE;
  const char* ext = dot + 1;
  if (!strcasecmp(ext, "pcx")) return BM_TYPE_PCX;
  if (!strcasecmp(ext, "tga")) return BM_TYPE_TGA;
  if (!strcasecmp(ext, "vbm")) return BM_TYPE_VBM;
  if (!strcasecmp(ext, "m2v")) return BM_TYPE_M2V;
  return BM_TYPE_NONE;
}

int bm_mip_pixel_count(int width, int height, int levels) {
  if (levels < 1) return 0;
  const int64_t n = mip_pixel_count64(width, height, levels);
  // Clamps instead of wrapping to a negative count.
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

int bm_bytes_per_pixel(int format) {
  switch (format) {
    case 3:
    case 4:
    case 5:
    case 8:
      return 2;
    case 6:
      return 3;
    case 7:
      return 4;
    default:
      // Formats not listed count as one byte per pixel.
      return 1;
  }
}

// Case is folded because bm_find compares names without regard to case; equal names must hash
// alike. Both "ab" and "AB" give 97 after the first letter and (97 << 6) ^ 98 = 6178 after the
// second. A null name gives -1, the value that also marks entries kept out of the name table.
int bm_hash_name(const char* name) {
  if (!name) return -1;
  uint32_t h = 0;
  for (const char* p = name; *p; p++) {
    // Bytes above 127 come out negative and skip tolower, which is not defined for them. Their
    // sign bits are mixed into the hash, so the signed cast is part of the result.
    int c = static_cast<signed char>(*p);
    if (c >= 0) c = std::tolower(c);
    h = (h << 6) | (h >> 26);
    h ^= static_cast<uint32_t>(c);
  }
  const int32_t s = static_cast<int32_t>(h);
  // abs() of the most negative value stays negative; it takes the largest
  // positive one instead, so the slot index is never negative.
  if (s == INT32_MIN) return INT32_MAX;
  return s < 0 ? -s : s;
}

const BitmapEntry* bm_get_entry(int handle) {
  // Unlike used_entry this also returns free entries; the caller has to look at the type.
  return handle_in_range(handle) ? &bm_bitmaps[handle] : nullptr;
}

int bm_count_used() {
  int n = 0;
  // The null test covers a list that bm_init has not linked yet.
  for (BitmapEntry* e = bm_used_list.next; e && e != &bm_used_list; e = e->next) n++;
  return n;
}

// Either hook may be null, in which case that notice is skipped.
void bm_set_texture_hooks(BmTextureFn texture_release_fn, BmTextureFn texture_mark_dirty_fn) {
  bm_texture_release = texture_release_fn;
  bm_texture_mark_dirty = texture_mark_dirty_fn;
}

// ---------------------------------------------------------------------------
// VBM

int vbm_format_of(int pixel_type) {
  if (pixel_type == 0) return BM_FORMAT_1555;
  if (pixel_type == 1) return BM_FORMAT_4444;
  // Any pixel type other than 0 and 1 is taken as 565.
  return BM_FORMAT_565;
}

// Returns null when the header is accepted, otherwise the reason as text. On refusal the fields of
// h may already be filled with the rejected values, so use them only after a null return.
const char* vbm_parse_header(const uint8_t* file, size_t file_size, VbmHeader* h) {
  if (!file || file_size < static_cast<size_t>(VBM_HEADER_SIZE)) return "the file is shorter than a VBM header";
  ReadStream rs;
  rs.open_memory(file, VBM_HEADER_SIZE);
  rs.read_int();  // identifier
  rs.read_int();  // not used
  h->width = rs.read_int();
  h->height = rs.read_int();
  h->pixel_type = rs.read_int();
  h->fps = rs.read_int();
  h->frames = rs.read_int();
  h->mips_below = rs.read_int();
  if (rs.error() != 0) return "the file is shorter than a VBM header";
  // The entries store width and height in 16 bits.
  if (h->width < 1 || h->width > 0xffff || h->height < 1 || h->height > 0xffff)
    return "the width or height is out of range";
  // The frame count is stored in 8 bits, and an animation needs one more entry than it has frames,
  // for its head.
  if (h->frames < 1 || h->frames > 255 || h->frames + 1 > MAX_BITMAPS) return "the frame count is out of range";
  if (h->fps < 0 || h->fps > 10000) return "the frame rate is out of range";
  if (h->mips_below < 0 || h->mips_below > 16) return "the mip level count is out of range";
  const int64_t pixels = mip_pixel_count64(h->width, h->height, h->mips_below + 1);
  // Worked in 64 bits so that the limit test sees the true size. A 256 by 256 image of one level
  // at 2 bytes a pixel with 10 frames is 65536 * 2 * 10 = 1310720 bytes.
  const int64_t bytes = pixels * bm_bytes_per_pixel(vbm_format_of(h->pixel_type)) * h->frames;
  if (bytes > INT32_MAX) return "the pixel data is too large";
  return nullptr;
}

// ---------------------------------------------------------------------------
// Header reading

int bm_read_header(const char* name, int* width, int* height, int* format, int* mip_levels, int* frames,
                   int* fps, int* m2v_size, int path_type) {
  // Results are gathered in locals and copied out only at the end, so a refusal, which returns 0,
  // leaves the caller's variables unchanged. A missing PCX or VBM raises a critical error; a Targa
  // that cannot be read only returns 0.
  int w = 0, h = 0, fmt = BM_FORMAT_NONE, levels = 1, nframes = 1, rate = 0, size = -1;
  TargaHeader tga;
  const int type = bm_get_type_from_ext(name);
  switch (type) {
    case BM_TYPE_PCX: {
      int bpp = 0;
      const int rc = pcx_read_header(name, &w, &h, &bpp, nullptr, path_type);
      if (rc == PCX_ERROR_OPENING) CRITICAL_ERROR("Could not open file: %s", name);
      if (rc != PCX_ERROR_NONE) {
        // A file that is there but is no PCX this reader knows is refused;
        // the placeholder takes its place.
        std::printf("Couldn't open %s because of error: %s\n", name, pcx_error_string(rc));
        return 0;
      }
      fmt = BM_FORMAT_PAL8;
      break;
    }
    case BM_TYPE_TGA: {
      if (!targa_read_header_fields(name, &tga, path_type)) {
        std::printf("Couldn't open %s because of error: %s\n", name, pcx_error_string(PCX_ERROR_OPENING));
        return 0;
      }
      w = tga.width;
      h = tga.height;
      const int bpp = tga.bits_per_pixel;
      switch (bpp) {
        case 8: fmt = BM_FORMAT_PAL8; break;
        case 16: fmt = BM_FORMAT_1555; break;
        case 24: fmt = BM_FORMAT_BGR24; break;
        case 32: fmt = BM_FORMAT_BGRA32; break;
        default: fmt = BM_FORMAT_NONE; break;
      }
      if (Load_mipmaps) {
        // levels also serves as the number of the next mip file. A 64 by 32 Targa looks for 32 by
        // 16 in "-mip1", then 16 by 8, 8 by 4, 4 by 2 and 2 by 1; at 1 by 0 the loop ends, with at
        // most 6 levels.
        int ew = w / 2, eh = h / 2;
        while (std::min(ew, eh) >= 1) {
          const std::string mip = mip_name(name, levels);
          if (mip.size() > BM_MAX_MIPNAME_LENGTH) {
            std::printf("Mipmap filename exceeds maximum length: '%s'\n", mip.c_str());
            break;
          }
          // A mip file cut short is one that cannot be read: the levels
          // above it are kept.
          TargaHeader mh;
          if (!targa_read_header_fields(mip.c_str(), &mh, path_type)) break;
          // lock_targa packs the levels into one block using a single pixel size and halved sides,
          // so a file that differs in either ends the chain.
          if (mh.width != ew || mh.height != eh || mh.bits_per_pixel != bpp) break;
          if (static_cast<int64_t>(targa_smallest_file(mh)) > image_io_file_size(mip.c_str(), path_type)) break;
          levels++;
          ew /= 2;
          eh /= 2;
        }
      }
      break;
    }
    case BM_TYPE_VBM: {
      uint8_t head[VBM_HEADER_SIZE];
      if (!image_io_exists(name, path_type))
        CRITICAL_ERROR("Unable to open %s.  Maybe file doesn't exist.", name);
      VbmHeader vh;
      const char* why = image_io_read_prefix(name, path_type, head, sizeof head)
                            ? vbm_parse_header(head, sizeof head, &vh)
                            : "the file is shorter than a VBM header";
      if (why) {
        std::printf("VBM file %s refused: %s\n", name, why);
        return 0;
      }
      w = vh.width;
      h = vh.height;
      fmt = vbm_format_of(vh.pixel_type);
      rate = vh.fps;
      nframes = vh.frames;
      // Without Load_mipmaps only the top level is counted, although the file still carries the
      // others. lock_vbm_animation allows for that with its stride.
      levels = Load_mipmaps ? vh.mips_below + 1 : 1;
      break;
    }
    case BM_TYPE_M2V: {
      size = m2v_read_header(name, &w, &h);
      // An M2V is measured by its own reader, whose size becomes the entry's byte size; the pixel
      // arithmetic below does not apply to it.
      if (size < 1) return 0;
      fmt = BM_FORMAT_1555;
      break;
    }
    default:
      CRITICAL_ERROR("Cannot determine bitmap type in bm_read_header for file %s", name ? name : "");
  }
  if (type != BM_TYPE_M2V) {
    const int64_t bytes = mip_pixel_count64(w, h, levels) * bm_bytes_per_pixel(fmt) * nframes;
    // The entry keeps its byte size in an int.
    if (bytes > INT32_MAX) {
      std::printf("Bitmap %s refused: it is too large\n", name);
      return 0;
    }
    // The pixels are allocated when the bitmap is locked; a header that
    // claims more than its file can hold is refused now, before that.
    const int64_t file_size = image_io_file_size(name, path_type);
    // Serves only as a flag: it becomes -1 when the file is too small for its header's claim.
    int64_t most = 0;
    if (type == BM_TYPE_TGA) {
      // Raw pixels must all be there; a run-length file may hold many in
      // few bytes, but no more than 128 to a packet.
      const uint64_t needed = targa_smallest_file(tga);
      if (static_cast<int64_t>(needed) > file_size) {
        std::printf("Bitmap %s refused: the file is cut short (%lld of the %llu bytes its image needs)\n", name,
                    static_cast<long long>(file_size), static_cast<unsigned long long>(needed));
        return 0;
      }
    } else if (type == BM_TYPE_PCX) {
      // Two bytes give at most 63 pixels.
      const int64_t pixels = std::max<int64_t>(0, file_size - PCX_HEADER_SIZE) / 2 * 63 + 63;
      // With 100 bytes after the header the bound is 100 / 2 * 63 + 63 = 3213 pixels: 50 by 50
      // passes and 80 by 80 is refused. The extra 63 allows for an odd byte lost in the division.
      if (static_cast<int64_t>(w) * h > pixels) most = -1;
    } else if (type == BM_TYPE_VBM) {
      // VBM pixels are not compressed, so the bytes counted must be present in the file.
      if (file_size - VBM_HEADER_SIZE < bytes) most = -1;
    }
    if (most < 0) {
      std::printf("Bitmap %s refused: its header claims more pixels than the file holds\n", name);
      return 0;
    }
  }
  if (width) *width = w;
  if (height) *height = h;
  if (format) *format = fmt;
  if (mip_levels) *mip_levels = levels;
  if (frames) *frames = nframes;
  if (fps) *fps = rate;
  if (m2v_size) *m2v_size = size;
  return type;
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void bm_init() {
  // A repeated call keeps the loaded bitmaps. After bm_close the next call builds everything
  // afresh.
  if (bm_inited) return;
  list_init(&bm_used_list);
  list_init(&bm_free_list);
  for (auto& e : bm_bitmaps) {
    clear_entry_fields(&e);
    // Appending in table order makes the first single bitmap after start-up get handle 0.
    list_push_tail(&bm_free_list, &e);
  }
  std::fill(std::begin(bm_name_table), std::end(bm_name_table), nullptr);
  if (!bm_name_pool.buffer()) bm_name_pool.attach(bm_name_pool_buffer, BM_NAME_POOL_SIZE, false);
  bm_name_pool.reset();
  bm_marked = false;
  bm_placeholder_made = false;
  build_placeholder();
  // From here on file loading drives load_progress_tick.
  vfile_set_load_progress_hook(progress_tick_from_files);
  bm_inited = true;
}

void bm_close() {
  if (!bm_inited) return;
  // The handles are copied first because bm_release unlinks entries, and for an animation several
  // at once, which would break a walk along the live list.
  std::vector<int> used;
  for (BitmapEntry* e = bm_used_list.next; e != &bm_used_list; e = e->next) used.push_back(handle_of(e));
  for (int h : used) {
    BitmapEntry* e = &bm_bitmaps[h];
    // A frame may already have been released together with its head.
    if (e->type != BM_TYPE_NONE) bm_release(h);
  }
  std::fill(std::begin(bm_name_table), std::end(bm_name_table), nullptr);
  bm_name_pool.reset();
  bm_marked = false;
  // Until the next bm_init, bm_find returns -1; bm_load_ex starts the manager again by itself.
  bm_inited = false;
}

// ---------------------------------------------------------------------------
// Creating and loading

int bm_create(int format, int width, int height, void* data, uint8_t* palette, int) {
  // Needs bm_init to have run, since unlike bm_load_ex this does not start the manager. The sides
  // must fit the entry's 16-bit fields.
  if (width < 1 || height < 1 || width > 0xffff || height > 0xffff) {
    std::printf("bm_create: a %d by %d bitmap cannot be made\n", width, height);
    return -1;
  }
  BitmapEntry* e = take_free_entry();
  e->name = USER_BITMAP_NAME;
  // No hash and no table slot, so bm_find does not return this bitmap by its shared name.
  e->hash = -1;
  e->type = BM_TYPE_USER;
  e->kind = BM_KIND_STILL;
  e->format = format;
  e->width = static_cast<uint16_t>(width);
  e->height = static_cast<uint16_t>(height);
  e->mip_levels = 1;
  e->frames = 1;
  e->pixel_count = width * height;
  // Both pointers are kept, not copied, and are not freed here. The caller must keep the pixels
  // and palette alive as long as the bitmap is in use.
  e->data = static_cast<uint8_t*>(data);
  e->palette = palette;
  e->byte_size = bm_bytes_per_pixel(format) * width * height;
  e->low_res = 0;
  return handle_of(e);
}

int bm_find(const char* name) {
  if (!name || !bm_inited) return -1;
  const int hash = bm_hash_name(name);
  int slot = name_slot_of_hash(hash);
  // Every slot is visited at most once, so a full table cannot loop forever.
  for (int i = 0; i < MAX_BITMAP_NAME_SLOTS; i++) {
    const BitmapEntry* e = bm_name_table[slot];
    // Releasing leaves a stale pointer in the slot and not a null, so a null really is the end of
    // the probe chain.
    if (!e) return -1;
    // A freed entry has hash -1, which no name hashes to, so stale slots are passed over here.
    if (e->hash == hash && e->name && !strcasecmp(e->name, name)) return handle_of(e);
    slot = (slot + 1) % MAX_BITMAP_NAME_SLOTS;
  }
  return -1;
}

// Returns -1 only for an empty or overlong name. A file whose header is refused still yields a
// handle, to a placeholder. No pixels are read here; that waits for bm_lock.
int bm_load_ex(const char* name, int path_type, bool reload) {
  if (!name || !*name) return -1;
  if (!bm_inited) bm_init();
  if (std::strlen(name) > BM_MAX_NAME_LENGTH) {
    std::printf("Bitmap name too long (more than %d characters): %.40s...\n", BM_MAX_NAME_LENGTH, name);
    return -1;
  }
  if (!reload) {
    // Handles are shared and not counted: loading a name twice gives the same handle, and one
    // bm_release frees it for both users.
    const int found = bm_find(name);
    if (found >= 0) return found;
  }
  if (path_type == -1) path_type = BM_ANY_PATH_TYPE;

  std::string file = name;
  // A Targa gives way to a VBM of the same base name. The entry is stored under the name
  // "wall.vbm", so the next request for "wall.tga" misses on its own name and is found by the
  // second lookup. A reload skips this because the entry's name is already that of the file
  // chosen.
  if (!reload && bm_get_type_from_ext(name) == BM_TYPE_TGA) {
    const std::string vbm = image_io_make_name(name, ".vbm");
    const int found = bm_find(vbm.c_str());
    if (found >= 0) return found;
    if (image_io_exists(vbm.c_str(), path_type)) file = vbm;
  }

  int w = 0, h = 0, format = 0, levels = 1, frames = 1, fps = 0, m2v_size = -1;
  const int type = bm_read_header(file.c_str(), &w, &h, &format, &levels, &frames, &fps, &m2v_size,
                                  BM_ANY_PATH_TYPE);
  if (type == 0) {
    const int handle = bm_create(BM_FORMAT_BGR24, 32, 32, bm_placeholder_pixels, nullptr, -1);
    BitmapEntry* e = &bm_bitmaps[handle];
    // Stored under the requested name, so the next load finds the placeholder without trying the
    // file again. The pooled name also sets it apart from an ordinary user bitmap.
    e->name = pool_add(name);
    e->hash = bm_hash_name(e->name);
    enter_name(e);
    bm_placeholder_made = true;
    return handle;
  }

  uint8_t low_res = 0;
  // Drops the top level: 64 by 64 with 3 levels becomes 32 by 32 with 2. The low_res flag tells
  // the lock functions to skip that level in the file. Animations keep full size.
  if (bm_low_res && levels >= 2 && frames == 1) {
    low_res = 1;
    levels--;
    w /= 2;
    h /= 2;
  }

  // An animation needs a head and its frames side by side: 10 frames take 11 consecutive entries,
  // the head first.
  BitmapEntry* first = frames == 1 ? take_free_entry() : take_free_run(frames + 1);
  const int pixel_count = bm_mip_pixel_count(w, h, levels);
  const int bytes = type == BM_TYPE_M2V ? m2v_size : bm_bytes_per_pixel(format) * pixel_count;

  first->type = type;
  first->kind = frames == 1 ? BM_KIND_STILL : BM_KIND_ANIM;
  first->format = format;
  first->name = pool_add(file.c_str());
  first->hash = bm_hash_name(first->name);
  if (!reload) enter_name(first);
  else first->hash = -1;  // a reloaded copy is never found by name
  first->frames = static_cast<uint8_t>(frames);
  // Stored as frames per millisecond, so 15 frames a second become 0.015.
  first->rate = static_cast<float>(fps * 0.001);
  first->width = static_cast<uint16_t>(w);
  first->height = static_cast<uint16_t>(h);
  first->mip_levels = static_cast<uint8_t>(levels);
  first->pixel_count = pixel_count;
  first->data = nullptr;
  first->palette = nullptr;
  first->path_type = path_type;
  first->low_res = low_res;
  first->byte_size = bytes;
  first->lock_count = 0;
  first->mark_count = 0;

  if (frames > 1) {
    for (int i = 1; i <= frames; i++) {
      BitmapEntry* f = first + i;
      // Frames have neither name nor hash and are not in the name table. bm_get_filename and
      // bm_reload reach the name through the head.
      f->name = nullptr;
      f->hash = -1;
      f->type = type;
      f->kind = BM_KIND_FRAME;
      f->format = format;
      f->width = first->width;
      f->height = first->height;
      f->mip_levels = first->mip_levels;
      f->pixel_count = pixel_count;
      f->byte_size = bytes;
      // The frame's own number from 1, which head_of subtracts to get back to the head.
      f->frames = static_cast<uint8_t>(i);
      f->rate = first->rate;
      f->path_type = path_type;
      f->low_res = 0;
      f->data = nullptr;
      f->palette = nullptr;
    }
  }
  return handle_of(first);
}

int bm_load(const char* name, int path_type) { return bm_load_ex(name, path_type, false); }

int bm_reload(int handle) {
  BitmapEntry* e = used_entry(handle);
  if (!e) return -1;
  // The handle of a single frame reloads its whole animation.
  e = head_of(e);
  if (e->type == BM_TYPE_USER || !e->name) return -1;
  const std::string name = e->name;  // the pool may move on while loading
  // Makes a new entry and returns its handle; the old bitmap stays loaded and stays the one found
  // by name.
  return bm_load_ex(name.c_str(), e->path_type, true);
}

int bm_load_animation(const char* name, int* frame_count, int* fps, int path_type) {
  const int handle = bm_load(name, path_type);
  const BitmapEntry* e = handle >= 0 ? &bm_bitmaps[handle] : nullptr;
  // A still, or a load that returned -1, reports 1 frame at rate 0. For an animation at 30 frames
  // a second the stored rate times 1000 may fall just above or below 30; taking off 0.001 and
  // rounding up gives 30 either way.
  if (e && e->kind == BM_KIND_ANIM) {
    if (frame_count) *frame_count = e->frames;
    // The rate was stored as a float; a whole frame rate comes back whole.
    if (fps) *fps = static_cast<int>(std::ceil(static_cast<double>(e->rate) * 1000.0 - 0.001));
  } else {
    if (frame_count) *frame_count = 1;
    if (fps) *fps = 0;
  }
  return handle;
}

// ---------------------------------------------------------------------------
// Locking

namespace {

// Reads a still Targa (every mip level) into `e`; false when a file is bad.
bool lock_targa(BitmapEntry* e) {
  const int bpp = bm_bytes_per_pixel(e->format);
  const size_t total = static_cast<size_t>(e->pixel_count) * static_cast<size_t>(bpp);
  // A block left from an earlier lock is filled again in place, so pointers already handed out
  // stay valid.
  if (!e->data) e->data = static_cast<uint8_t*>(alloc_zeroed(total));
  if (e->format == BM_FORMAT_PAL8 && !e->palette) e->palette = alloc_palette();
  if (e->mip_levels == 1 && e->low_res == 0)
    return targa_read_bitmap(e->name, e->data, e->palette, total, e->path_type) == 0;
  size_t offset = 0;
  int w = e->width, h = e->height;
  for (int i = 0; i < e->mip_levels; i++) {
    const size_t level = static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bpp);
    // At low resolution level 0 of the entry is level 1 of the files, so reading starts with the
    // "-mip1" file.
    const int file_level = i + e->low_res;
    const std::string file = file_level == 0 ? std::string(e->name) : mip_name(e->name, file_level);
    // Passes only the room left in the block. For 32 by 32 with 2 levels at 3 bytes, level 0 gets
    // 3840 bytes of room at offset 0 and level 1 gets 768 at offset 3072. On failure the block
    // stays on the entry and bm_lock frees it.
    if (targa_read_bitmap(file.c_str(), e->data + offset, e->palette, total - offset, e->path_type) != 0)
      return false;
    offset += level;
    w /= 2;
    h /= 2;
  }
  return true;
}

bool lock_pcx(BitmapEntry* e) {
  const size_t size = static_cast<size_t>(e->byte_size);
  if (!e->data) e->data = static_cast<uint8_t*>(alloc_zeroed(size));
  if (!e->palette) e->palette = alloc_palette();
  return pcx_read_bitmap(e->name, e->data, e->palette, size, e->path_type) == PCX_ERROR_NONE;
}

// Reads `size` bytes at `offset` of the VBM file behind `e`.
bool read_vbm_block(const BitmapEntry* e, size_t offset, uint8_t* dst, size_t size) {
  std::vector<uint8_t> file;
  if (!image_io_read_file(e->name, e->path_type, file)) {
    std::printf("Unable to open %s.  Maybe file doesn't exist.\n", e->name);
    return false;
  }
  // The first test must come first: the sizes are unsigned, and the subtraction would wrap if the
  // file were shorter than the offset.
  if (file.size() < offset || file.size() - offset < size) {
    std::printf("VBM file %s refused: its pixel data is shorter than its header says\n", e->name);
    return false;
  }
  std::memcpy(dst, file.data() + offset, size);
  return true;
}

bool lock_vbm_still(BitmapEntry* e) {
  const size_t bpp = static_cast<size_t>(bm_bytes_per_pixel(e->format));
  const size_t size = static_cast<size_t>(e->pixel_count) * bpp;
  size_t skip = VBM_HEADER_SIZE;
  // Skips the top level, four times the size of the entry's own first level. For an entry now 32
  // by 32 at 2 bytes that is 4 * 32 * 32 * 2 = 8192 bytes, the size of the 64 by 64 level.
  if (e->low_res) skip += 4 * static_cast<size_t>(e->width) * e->height * bpp;
  if (!e->data) e->data = static_cast<uint8_t*>(alloc_block(size));
  return read_vbm_block(e, skip, e->data, size);
}

// Loads the frames together into one block owned by the head, whichever frame was asked for.
bool lock_vbm_animation(BitmapEntry* frame) {
  BitmapEntry* head = head_of(frame);
  // Already loaded: the lock count is not raised by further locks.
  if (head->data) return true;
  std::vector<uint8_t> file;
  if (!image_io_read_file(head->name, head->path_type, file)) {
    std::printf("Unable to open %s.  Maybe file doesn't exist.\n", head->name);
    return false;
  }
  // Each frame in the file carries all its mip levels; without
  // Load_mipmaps the entry keeps only the top ones, so the file's own
  // stride is taken from its header.
  VbmHeader vh;
  if (const char* why = vbm_parse_header(file.data(), file.size(), &vh)) {
    std::printf("VBM file %s refused: %s\n", head->name, why);
    return false;
  }
  const size_t bpp = static_cast<size_t>(bm_bytes_per_pixel(head->format));
  const size_t per_frame = static_cast<size_t>(head->pixel_count) * bpp;
  const size_t stride = static_cast<size_t>(mip_pixel_count64(vh.width, vh.height, vh.mips_below + 1)) * bpp;
  // The stride is the distance between frames in the file, per_frame what is kept. A 64 by 64 file
  // with one mip below at 2 bytes has a stride of 10240, but only 8192 is kept when it was loaded
  // without mipmaps. The header check has passed, so subtracting the header size cannot wrap.
  if (vh.frames != head->frames || stride < per_frame ||
      file.size() - VBM_HEADER_SIZE < stride * static_cast<size_t>(head->frames)) {
    std::printf("VBM file %s refused: it no longer matches its header\n", head->name);
    return false;
  }
  auto* block = static_cast<uint8_t*>(alloc_block(per_frame * head->frames));
  for (int i = 0; i < head->frames; i++)
    std::memcpy(block + static_cast<size_t>(i) * per_frame, file.data() + VBM_HEADER_SIZE + i * stride, per_frame);
  head->data = block;
  // The frames point into the head's block. Only the head's pointer may be passed to free.
  for (int i = 1; i <= head->frames; i++) head[i].data = block + static_cast<size_t>(i - 1) * per_frame;
  // Set as if each frame had been locked once: with 5 frames, the fifth unlock frees the block.
  head->lock_count = head->frames;
  return true;
}

// Accepts a still, a head or a frame. For the last two the count and the block are those of the
// head; force frees them whatever the count.
void unlock_entry(BitmapEntry* e, bool force) {
  if (e->kind == BM_KIND_STILL) {
    if (e->type == BM_TYPE_USER) return;
    // Stills are not counted: one unlock frees the pixels however many times the bitmap was
    // locked.
    std::free(e->data);
    std::free(e->palette);
    e->data = nullptr;
    e->palette = nullptr;
    return;
  }
  BitmapEntry* head = head_of(e);
  if (!head->data) return;
  if (!force) {
    const int before = head->lock_count;
    if (before > 0) head->lock_count--;
    // The count before this call decides: above 1 means the block is still wanted, while 1 or 0
    // falls through and frees it.
    if (before > 1) return;
  }
  std::free(head->data);
  std::free(head->palette);
  head->data = nullptr;
  head->palette = nullptr;
  head->lock_count = 0;
  // The frames pointed into the block just freed, so their pointers have to go with it.
  for (int i = 1; i <= head->frames; i++) {
    head[i].data = nullptr;
    head[i].palette = nullptr;
  }
}

}  // namespace

// Returns the pixel format, or 0 with both pointers null when there is nothing to read. The pixels
// stay owned by the bitmap and are valid until they are unlocked or released.
int bm_lock(int handle, uint8_t** data, uint8_t** palette) {
  if (data) *data = nullptr;
  if (palette) *palette = nullptr;
  // A handle outside the table or of a released bitmap has nothing to read;
  // the renderers may still hold one as their current bitmap and only need
  // to be told there are no pixels.
  BitmapEntry* e = used_entry(handle);
  if (!e) return 0;
  // The handle of an animation locks the frame showing at this moment, so two locks at different
  // times can return different frames.
  e = current_frame_entry(e);
  bool ok = true;
  switch (e->type) {
    // Nothing to read: the pointers given to bm_create are handed back.
    case BM_TYPE_USER:
      break;
    case BM_TYPE_PCX:
      ok = lock_pcx(e);
      break;
    case BM_TYPE_TGA:
      ok = lock_targa(e);
      break;
    case BM_TYPE_VBM:
      ok = e->kind == BM_KIND_STILL ? lock_vbm_still(e) : lock_vbm_animation(e);
      break;
    case BM_TYPE_M2V: {
      uint8_t* block = nullptr;
      if (!e->data) {
        ok = m2v_read_file(e->name, &block) > 0;
        // Stored even when reading failed, so the cleanup below frees whatever the reader
        // allocated.
        e->data = block;
      }
      break;
    }
    default:
      CRITICAL_ERROR("Unsupported type in bm_lock");
  }
  if (!ok) {
    // A failed read leaves nothing for the renderer to upload.
    if (e->kind == BM_KIND_STILL) unlock_entry(e, true);
    return 0;
  }
  if (data) *data = e->data;
  if (palette) *palette = e->palette;
  return e->format;
}

void bm_unlock(int handle) {
  BitmapEntry* e = used_entry(handle);
  if (!e) return;
  // Head and frame handles both count against the head, so the frame need not be the one that was
  // locked.
  unlock_entry(e, false);
}

// ---------------------------------------------------------------------------
// Release and marks

void bm_release(int handle) {
  BitmapEntry* e = used_entry(handle);
  if (!e) return;
  if (e->kind == BM_KIND_ANIM) {
    // Frees the shared block and clears the frames' pointers while head and frames are still
    // intact, before the entries are returned to the free list.
    unlock_entry(e, true);
    const int frames = e->frames;
    for (int i = 1; i <= frames; i++) {
      BitmapEntry* f = e + i;
      // A frame released on its own may have gone to another bitmap since.
      if (f->type == BM_TYPE_NONE || f->kind != BM_KIND_FRAME || head_of(f) != e) continue;
      // The texture is dropped while the entry still describes the bitmap; free_entry wipes it.
      texture_release(handle_of(f));
      free_entry(f);
    }
    texture_release(handle);
    free_entry(e);
    return;
  }
  texture_release(handle);
  // A frame released on its own leaves the pixels alone, because they belong to the head and the
  // other frames use the same block.
  if (e->kind == BM_KIND_STILL) release_entry_data(e);
  free_entry(e);
}

void bm_set_mark() {
  if (bm_marked) CRITICAL_ERROR("bm_set_mark within bm_set_mark not allowed!");
  if (!bm_name_pool.buffer()) bm_name_pool.attach(bm_name_pool_buffer, BM_NAME_POOL_SIZE, false);
  bm_marked = true;
  bm_mark_pool_used = bm_name_pool.used();
  std::copy(std::begin(bm_name_table), std::end(bm_name_table), std::begin(bm_saved_name_table));
  // Entries present now carry a count of at least 1; anything loaded later starts at 0. That
  // difference is what bm_release_from_mark goes by.
  for (BitmapEntry* e = bm_used_list.next; e != &bm_used_list; e = e->next) e->mark_count++;
}

void bm_release_from_mark() {
  if (!bm_marked) CRITICAL_ERROR("bm_release_from_mark without bm_set_mark not allowed!");
  bm_marked = false;

  // Copied first, since releasing changes the list being walked.
  std::vector<int> used;
  for (BitmapEntry* e = bm_used_list.next; e != &bm_used_list; e = e->next) used.push_back(handle_of(e));
  for (int h : used) {
    BitmapEntry* e = &bm_bitmaps[h];
    if (e->type == BM_TYPE_NONE) continue;  // went with its animation
    // Zero means the bitmap was loaded after the mark.
    if (e->mark_count < 1) {
      bm_release(h);
    } else {
      e->mark_count--;
    }
  }

  // Names stored after the mark (a replaced file) are copied aside before
  // the pool is cut back, then stored again.
  const char* pool_start = bm_name_pool.buffer();
  const char* cut = pool_start + bm_mark_pool_used;
  std::vector<std::pair<BitmapEntry*, std::string>> renamed;
  for (BitmapEntry* e = bm_used_list.next; e != &bm_used_list; e = e->next) {
    // The range test picks names in the part of the pool about to be cut. The fixed user name lies
    // outside the pool and is not touched.
    if (e->name && e->name >= cut && e->name < pool_start + BM_NAME_POOL_SIZE) renamed.emplace_back(e, e->name);
  }
  // Has to follow the copying above, because later pool_add calls overwrite the space given back.
  bm_name_pool.truncate(bm_mark_pool_used);
  std::copy(std::begin(bm_saved_name_table), std::end(bm_saved_name_table), std::begin(bm_name_table));
  for (auto& [e, name] : renamed) {
    e->name = pool_add(name.c_str());
    // Reloaded copies have hash -1 and must stay out of the name table.
    if (e->hash != -1) {
      e->hash = bm_hash_name(e->name);
      enter_name(e);
    }
  }
  // Entries whose slot the restored table no longer holds are entered again.
  for (BitmapEntry* e = bm_used_list.next; e != &bm_used_list; e = e->next) {
    // The test for a negative slot comes first so that -1 is not used as an index.
    if (e->hash != -1 && (e->name_slot < 0 || bm_name_table[e->name_slot] != e)) enter_name(e);
  }
}

// ---------------------------------------------------------------------------
// Queries

int bm_get_current_frame(int handle) {
  if (!handle_in_range(handle)) return handle;
  const BitmapEntry* e = &bm_bitmaps[handle];
  // Stills, single frames and free entries are returned unchanged, so callers can pass any handle.
  if (e->kind != BM_KIND_ANIM || e->frames < 1) return handle;
  // The rate is a whole number of frames per second stored as frames per
  // millisecond; working in whole numbers keeps frame edges exact.
  const uint64_t clock = static_cast<uint32_t>(frametime_total);
  const int64_t fps_whole = std::llround(static_cast<double>(e->rate) * 1000.0);
  const uint64_t fps = fps_whole > 0 ? static_cast<uint64_t>(fps_whole) : 0;
  // At 15 frames a second and a clock of 2500 ms, 2500 * 15 / 1000 = 37, and 37 % 10 is 7 for a
  // 10-frame animation. Frame entries start one past the head, so the result is handle + 8. A rate
  // of 0 stays on the first frame.
  const uint64_t frame = (clock * fps / 1000) % e->frames;
  return handle + 1 + static_cast<int>(frame);
}

void bm_get_size(int handle, int* width, int* height) {
  int w = 0, h = 0;
  if (const BitmapEntry* e = used_entry(handle)) {
    e = &bm_bitmaps[bm_get_current_frame(handle)];
    w = e->width;
    h = e->height;
  }
  if (width) *width = w;
  if (height) *height = h;
}

void bm_get_info(int handle, int* width, int* height, int* pixel_count, int* mip_levels) {
  const BitmapEntry* e = used_entry(handle);
  // For a bad handle only the width and height are cleared; pixel_count and mip_levels keep what
  // the caller had in them.
  if (!e) {
    if (width) *width = 0;
    if (height) *height = 0;
    return;
  }
  e = &bm_bitmaps[bm_get_current_frame(handle)];
  if (width) *width = e->width;
  if (height) *height = e->height;
  if (pixel_count) *pixel_count = e->pixel_count;
  if (mip_levels) *mip_levels = e->mip_levels;
}

int bm_get_format(int handle) {
  if (!used_entry(handle)) return BM_FORMAT_NONE;
  return bm_bitmaps[bm_get_current_frame(handle)].format;
}

// Does not load anything: the pointers are null unless the pixels are already in memory through
// bm_lock or came with bm_create.
int bm_get_data(int handle, uint8_t** data, uint8_t** palette) {
  if (data) *data = nullptr;
  if (palette) *palette = nullptr;
  if (!used_entry(handle)) return BM_FORMAT_NONE;
  const BitmapEntry* e = &bm_bitmaps[bm_get_current_frame(handle)];
  if (data) *data = e->data;
  if (palette) *palette = e->palette;
  return e->format;
}

int bm_get_frame_info(int handle, float* seconds) {
  const BitmapEntry* e = used_entry(handle);
  if (e && e->kind == BM_KIND_ANIM) {
    // The play time of one cycle: 30 frames at a rate of 0.015 per millisecond give 30 / 0.015 *
    // 0.001 = 2 seconds. A rate of 0 gives 0 and avoids the division.
    if (seconds) *seconds = e->rate > 0.0f ? static_cast<float>(e->frames / static_cast<double>(e->rate) * 0.001) : 0.0f;
    return e->frames;
  }
  // A still, a single frame or a bad handle counts as one frame lasting one second.
  if (seconds) *seconds = 1.0f;
  return 1;
}

const char* bm_get_filename(int handle) {
  BitmapEntry* e = used_entry(handle);
  if (!e) return nullptr;
  // This is the file really used, so a bitmap requested as a Targa may report a .vbm name.
  return head_of(e)->name;
}

int bm_get_memory_size(int handle, int bytes_per_pixel) {
  const int h = bm_get_current_frame(handle);
  if (h < 0 || !used_entry(h)) return -1;
  const BitmapEntry* e = &bm_bitmaps[handle];
  const int frames = e->kind == BM_KIND_ANIM ? e->frames : 1;
  // Uses the caller's bytes per pixel and not the entry's format. An animation of 10 frames with
  // 4096 pixels each at 2 bytes gives 81920; the handle of one frame counts that frame alone.
  return e->pixel_count * frames * bytes_per_pixel;
}

bool bm_is_placeholder(int handle) {
  // A handle of -1 asks whether any placeholder has been made since bm_init.
  if (handle == -1) return bm_placeholder_made;
  const BitmapEntry* e = used_entry(handle);
  return e && e->type == BM_TYPE_USER && e->name && std::strcmp(e->name, USER_BITMAP_NAME) != 0;
}

bool bm_has_alpha(int handle) {
  if (handle < 0) return false;
  const int f = bm_get_format(handle);
  return f == BM_FORMAT_4444 || f == BM_FORMAT_1555 || f == BM_FORMAT_BGRA32;
}

// ---------------------------------------------------------------------------
// Replacing a file, low resolution

int bm_replace_file(int handle, const char* name, int path_type) {
  BitmapEntry* e = used_entry(handle);
  if (!e || !name || !*name) return -1;
  // Only stills can change files; a head or frame depends on its neighbours and the shared block.
  if (e->kind != BM_KIND_STILL || e->lock_count != 0 || e->frames > 1) return -1;
  if (std::strlen(name) > BM_MAX_NAME_LENGTH) return -1;
  if (path_type == -1) path_type = BM_ANY_PATH_TYPE;

  std::string file = name;
  if (bm_get_type_from_ext(name) == BM_TYPE_TGA) {
    const std::string vbm = image_io_make_name(name, ".vbm");
    if (bm_find(vbm.c_str()) >= 0 || image_io_exists(vbm.c_str(), path_type)) file = vbm;
  }
  int w = 0, h = 0, format = 0, levels = 1, frames = 1, fps = 0, m2v_size = -1;
  const int type = bm_read_header(file.c_str(), &w, &h, &format, &levels, &frames, &fps, &m2v_size,
                                  BM_ANY_PATH_TYPE);
  // The new file must have a readable header; a failure returns -1 here instead of making a
  // placeholder.
  if (type == 0 || type == BM_TYPE_M2V) return -1;
  auto allowed = [](int v) { return v == 4 || v == 8 || v == 16 || v == 32 || v == 64 || v == 128 || v == 256; };
  if (!allowed(w) || !allowed(h)) return -1;
  uint8_t low_res = 0;
  // Goes by the entry's own flag and not the global setting, so the new file is compared at the
  // same reduced size as the old one.
  if (e->low_res && levels >= 2 && frames == 1) {
    low_res = 1;
    w /= 2;
    h /= 2;
    levels--;
  }
  // Extra mip levels in the new file are ignored; too few make the comparison below fail.
  if (levels > e->mip_levels) levels = e->mip_levels;
  const int pixel_count = bm_mip_pixel_count(w, h, levels);
  if (frames != e->frames || w != e->width || h != e->height || levels != e->mip_levels ||
      pixel_count != e->pixel_count)
    return -1;

  // Writing starts only after the last check, so a refused replacement leaves the bitmap as it
  // was.
  e->type = type;
  e->name = pool_add(file.c_str());
  e->hash = bm_hash_name(e->name);
  // Moves the entry to a slot for its new name. If that is a different slot, the old one turns
  // stale.
  enter_name(e);
  e->rate = static_cast<float>(fps * 0.001);
  e->path_type = path_type;
  e->format = format;
  e->byte_size = bm_bytes_per_pixel(format) * pixel_count;
  e->low_res = low_res;
  // The handle stays the same, so the renderer has to be told that its texture no longer matches.
  texture_mark_dirty(handle);
  return 0;
}

void bm_set_low_res(bool on) {
  if (on == bm_low_res) return;
  bm_low_res = on;
  for (BitmapEntry* e = bm_used_list.next; e != &bm_used_list; e = e->next) {
    // Only still bitmaps change: the frames of an animation share one block
    // laid out at full size, and pixels already handed out keep their size.
    if (e->kind != BM_KIND_STILL || e->lock_count != 0) continue;
    // User bitmaps pass this test but fall out at the next one: bm_create gives them one level and
    // no low_res flag.
    if (e->type != BM_TYPE_USER && e->data) continue;
    if (on) {
      // At least two levels are needed, as the top one is given up: 64 by 64 with 2 levels becomes
      // 32 by 32 with 1, and the pixel count falls from 5120 to 1024.
      if (e->low_res || e->mip_levels < 2 || e->frames != 1) continue;
      e->low_res = 1;
      e->width = static_cast<uint16_t>(e->width / 2);
      e->height = static_cast<uint16_t>(e->height / 2);
      e->mip_levels--;
    } else {
      // Only bitmaps that were reduced are doubled again.
      if (!e->low_res) continue;
      e->low_res = 0;
      e->width = static_cast<uint16_t>(e->width * 2);
      e->height = static_cast<uint16_t>(e->height * 2);
      e->mip_levels++;
    }
    e->pixel_count = bm_mip_pixel_count(e->width, e->height, e->mip_levels);
    e->byte_size = bm_bytes_per_pixel(e->format) * e->pixel_count;
    texture_mark_dirty(handle_of(e));
  }
}

bool bm_get_low_res() { return bm_low_res; }

// ---------------------------------------------------------------------------
// Loading progress

int load_progress_set_callback(LoadProgressCallback callback, int estimated_total, bool escape_aborts) {
  // A callback starts a run and null ends it. The return value is the tick count, so the call that
  // ends a run reports how many ticks it had, while a starting call reports 0.
  if (callback) {
    lp_count = 0;
    lp_count_at_last_call = 0;
    lp_estimated_total = estimated_total;
    lp_next_call_time = static_cast<int64_t>(timer_get(1000)) + 100;
    lp_callback = callback;
    lp_nesting++;
    // The first call has count 0 and the last one, below, has -1, so the callback can set up and
    // clean up.
    callback(0, 0);
    lp_nesting--;
  } else {
    if (lp_callback) {
      lp_nesting++;
      lp_callback(-1, 0);
      lp_nesting--;
    }
    lp_next_call_time = -1;
    lp_callback = nullptr;
  }
  // A pending abort does not carry over into the next run.
  lp_abort = false;
  lp_escape_aborts = escape_aborts;
  return lp_count;
}

bool load_progress_tick(int value) {
  if (!lp_callback || lp_next_call_time < 0) return false;
  // Reached when the callback itself loads files: the tick is not counted, and the callback is not
  // entered again.
  if (lp_nesting > 0) return lp_abort;
  lp_count++;
  const int64_t now = timer_get(1000);
  // Due once more than 100 ms have passed, or on the 156th tick since the last call when a total
  // was estimated.
  const bool due = now > lp_next_call_time ||
                   (lp_count - lp_count_at_last_call > 155 && lp_estimated_total >= 1);
  if (due) {
    if (lp_escape_aborts) {
      // Empties the key queue, so other keys pressed during loading are thrown away. An abort,
      // once set, is returned by each tick until load_progress_set_callback clears it.
      for (int key = key_inkey(); key != 0; key = key_inkey())
        if (key == KEY_ESC) lp_abort = true;
    }
    lp_nesting++;
    lp_callback(lp_count, value);
    lp_nesting--;
    lp_count_at_last_call = lp_count;
    // The clock is read again after the callback, so time spent inside it does not count towards
    // the next 100 ms.
    lp_next_call_time = static_cast<int64_t>(timer_get(1000)) + 100;
  }
  return lp_abort;
}

// ---------------------------------------------------------------------------
// Console

CONSOLE_BOOL_VARIABLE(cc_load_mipmaps, "load_mipmaps", "Toggles Load_mipmaps", Load_mipmaps);

static ConsoleCommand cc_change_texture_res(
    "change_texture_res", "Toggle the texture resolution between high and low resolutions.", [] {
      if (Console_run) {
        bm_set_low_res(!bm_low_res);
        // Printed after the switch, so the message names the new state.
        console_printf("Low resolution textures are now %s!\n", bm_low_res ? "enabled" : "disabled");
      }
    });
