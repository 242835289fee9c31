/*
 * Turns an effect name into a definition inside a loaded image. effects_init fills the name and
 * file tables; effect_base_get resolves a name through them and, for a file that is not resident,
 * runs effect_base_page_in. That call reads the header, has effect_base_add_streaming pick a
 * region, and drives the preload queue, which calls back into effect_base_alloc_image and
 * effect_base_loaded. The steps share one movable arena, g_arena, that is re-aimed at the chosen
 * region before a file is queued, so placement and allocation depend on that order. Slot tables,
 * reference counts and the big-region count decide what may be evicted.
 */
#include "quarn/geom/effect_mem.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "quarn/vfile/preload.h"
#include "quarn/geom/effect_emitter.h"
#include "quarn/os/console.h"
#include "quarn/os/error.h"
#include "quarn/os/memory.h"
#include "quarn/vfile/vfile.h"
#include "quarn/os/hook_tables.h"

namespace {
// Holds the file names and effect names together, terminators included; a list that needs more
// makes effects_init return -1.
constexpr int kStringPoolSize = 12288;
constexpr uint32_t kAlign = 64;
constexpr uint32_t kSmallBase = EFFECT_PRELOAD_REGION;
// The small slots come first and the large ones follow: 312512 + 4 * 250048 = 1312704.
constexpr uint32_t kLargeBase = EFFECT_PRELOAD_REGION + EFFECT_SLOTS * EFFECT_SMALL_SLOT;
// The big region starts where the small slots start, so it overlaps all eight slots. Slot images
// and cutscene images therefore cannot be in the block together, which is why the first cutscene
// file evicts the slots.
constexpr uint32_t kBigBase = EFFECT_PRELOAD_REGION;
static_assert(kBigBase + EFFECT_BIG_REGION == EFFECTS_ARENA_SIZE, "the big region ends the arena");
static_assert(EFFECT_SLOTS * (EFFECT_SMALL_SLOT + EFFECT_LARGE_SLOT) == EFFECT_BIG_REGION,
              "the big region is the slots' bytes");

// The region sizes are multiples of 64 (312512 = 4883 * 64, 250048 = 3907 * 64, 500032 = 7813 *
// 64), so with the block aligned to 64 each region start is aligned too.
alignas(64) uint8_t g_block[EFFECTS_ARENA_SIZE];
// A movable window on g_block: arena_point aims it at the region the next image goes to, so its
// used count says nothing about the block as a whole.
MemArena g_arena;
MemArena* g_level_arena = nullptr;
MemArena* g_character_arena = nullptr;

EffectBase g_bases[MAX_EFFECT_FILES];
int g_base_count = 0;
EffectName g_names[MAX_EFFECT_BASES];
int g_name_count = 0;
// A slot occupant with a count above zero is not evicted by take_slot. The count is a byte, so
// effect_base_add_ref stops at 255.
uint8_t g_refs[MAX_EFFECT_FILES];
bool g_bad[MAX_EFFECT_FILES];  // refused when read: not asked for again
// Counted among the big region's users; released when such a base is
// unloaded, whether or not its read ever completed.
bool g_big_user[MAX_EFFECT_FILES];
// Base index held by each slot, -1 when free. Unloading a base does not clear its entry, so an
// entry counts as occupied only if the base's flags say resident or requested.
int g_small[EFFECT_SLOTS], g_large[EFFECT_SLOTS];
int g_small_cursor = 0, g_large_cursor = 0;
// Slot occupants set aside when the first cutscene file takes the big region, to be paged in again
// when its last user goes.
int g_saved_small[EFFECT_SLOTS], g_saved_large[EFFECT_SLOTS];
// While this is above zero, effect_base_get refuses to page in files that would need a slot or the
// preload region.
int g_big_users = 0;
bool g_preloaded = false;
// Offset just past the preload image. effects_reset_arena frees from here on, which is what keeps
// that image alive through the reset.
uint32_t g_preload_mark = 0;  // bytes from the arena's start

// The tables keep pointers into this pool, so stored strings must stay where they are; space is
// given back only by effects_init, which empties the tables as well.
char g_pool[kStringPoolSize];
int g_pool_used = 0;

effect_def_relocate_fn g_relocate = nullptr;
HOOK_SINGLE(g_relocate);
effect_def_reset_fn g_reset = nullptr;
HOOK_SINGLE(g_reset);
void (*g_pools_reset)() = nullptr;
HOOK_SINGLE(g_pools_reset);

// Rounds up to a multiple of 64: 65 becomes 128, while 64 and 0 stay as they are.
uint32_t round64(uint32_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// Copies the string with its terminator to the pool's end. When it does not fit it returns null
// and leaves the pool unchanged.
const char* pool_add(const char* s, bool lower) {
  const int n = static_cast<int>(std::strlen(s)) + 1;
  if (g_pool_used + n > kStringPoolSize) return nullptr;
  char* out = g_pool + g_pool_used;
  for (int i = 0; i < n; i++)
    out[i] = lower ? static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))) : s[i];
  g_pool_used += n;
  return out;
}

bool valid_base(int b) { return b >= 0 && b < g_base_count; }

// Discards the arena's record of what was allocated, but not the bytes: images already placed stay
// valid, and keeping the new range clear of them is up to the caller.
void arena_point(uint8_t* base, uint32_t size) {
  g_arena.base = base;
  g_arena.size = size;
  g_arena.used = 0;
}

bool in_block(const uint8_t* p, uint32_t from, uint32_t to) {
  return p && p >= g_block + from && p < g_block + to;
}

// For slot images the end is counted from the image's own address, so this holds because an image
// is the first thing in its slot. The slot-size flag must be set before the call.
uint32_t region_end(const EffectBase& b) {
  const uint32_t at = static_cast<uint32_t>(b.image - g_block);
  if (b.pool() == EFFECT_POOL_PRELOAD) return EFFECT_PRELOAD_REGION;
  if (b.pool() == EFFECT_POOL_CUTSCENE) return kBigBase + EFFECT_BIG_REGION;
  if (b.flags & EFB_LARGE_SLOT) return at + EFFECT_LARGE_SLOT;
  return at + EFFECT_SMALL_SLOT;
}

// Finds a slot by round robin, -1 when all are held by referenced files. The cursor moves past the
// slot handed out, so evictions rotate: with the cursor at 2 the order is 2, 3, 0, 1. The caller
// must write its base into the returned slot.
int take_slot(int* table, int& cursor) {
  for (int k = 0; k < EFFECT_SLOTS; k++) {
    const int s = (cursor + k) % EFFECT_SLOTS;
    const int o = table[s];
    // A slot whose occupant was dropped by a reset holds nothing any more.
    if (o < 0 || !(g_bases[o].flags & (EFB_RESIDENT | EFB_REQUESTED))) {
      table[s] = -1;
      cursor = (s + 1) % EFFECT_SLOTS;
      return s;
    }
  }
  // Reached only if every slot holds a resident or requested base, so table[s] is a valid index
  // here. A file whose read has completed has a count of zero until somebody adds a reference, and
  // can be evicted at once.
  for (int k = 0; k < EFFECT_SLOTS; k++) {
    const int s = (cursor + k) % EFFECT_SLOTS;
    if (g_refs[table[s]] == 0) {
      effect_base_unload(table[s]);
      table[s] = -1;
      cursor = (s + 1) % EFFECT_SLOTS;
      return s;
    }
  }
  return -1;
}

// The big region's last user is gone: the evicted slot occupants come back,
// and definitions read meanwhile get their reset pass.
void big_region_released() {
  for (int s = 0; s < EFFECT_SLOTS; s++) {
    const int small = g_saved_small[s], large = g_saved_large[s];
    // Cleared before paging in, so that a release reached from within these calls finds nothing
    // left to restore.
    g_saved_small[s] = g_saved_large[s] = -1;
    if (small >= 0) effect_base_page_in(small);
    if (large >= 0) effect_base_page_in(large);
  }
  // Walks names rather than definitions, so a definition that two names share is reset twice and
  // one without a name is not reset.
  for (int n = 0; n < g_name_count; n++) {
    const EffectBase& b = g_bases[g_names[n].base];
    if (!b.resident() || !(b.flags & EFB_FRESH)) continue;
    EffectDefRef ref = effect_base_get(n);
    if (ref && g_reset) g_reset(ref.image, ref.def, -1);
  }
  // Cleared after the whole walk because several names can belong to one base; clearing it at the
  // first name would skip the others.
  for (int i = 0; i < g_base_count; i++) g_bases[i].flags &= ~EFB_FRESH;
}

// Preload-queue builders.
bool queue_effect_loaded(const char* name) {
  const int b = effect_base_find_file(name);
  return b >= 0 && g_bases[b].resident();
}
int queue_effect_create(const char* name) { return effect_base_find_file(name); }
void* queue_alloc_image(int base, int size) { return effect_base_alloc_image(base, size); }
bool queue_complete(int base) { return effect_base_loaded(base); }

void install_builders() {
  // Starts from the builders already installed and replaces four entries, so those for other kinds
  // of asset are kept.
  PreloadBuilders b = preload_builders();
  b.effect_loaded = queue_effect_loaded;
  b.effect_create = queue_effect_create;
  b.effect_alloc_image = queue_alloc_image;
  b.effect_complete = queue_complete;
  preload_set_builders(b);
}

// Separators of the effect list.
bool is_separator(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == ':' || c == ','; }

ConsoleCommand cc_show_effect_mem("show_effect_mem", "Shows how much memory the effects system is using.", [] {});
}  // namespace

// The position of the word is the EffectPool value, so the array must keep the order of the enum.
// Case is ignored.
int effect_pool_from_name(const char* word) {
  static const char* const names[] = {"level", "preload", "spell", "cutscene", "summon", "character"};
  if (!word) return -1;
  for (int i = 0; i < 6; i++)
    if (strcasecmp(word, names[i]) == 0) return i;
  return -1;
}
const char* effect_pool_name(int pool) {
  static const char* const names[] = {"level", "preload", "spell", "cutscene", "summon", "character"};
  return pool >= 0 && pool < 6 ? names[pool] : "?";
}

// The first token is the file, the second the pool word, the rest effect names; a semicolon ends
// the line. "fire.rfx, spell: Flame Spark ; note" gives fire.rfx, pool 2 and two names. Names are
// written to the caller's array before the pool word is checked, so after a result of 0 the names
// and their count may be partly filled and must be ignored.
int effect_list_parse_line(const char* line, char* filename, int* pool, int* name_count,
                           char names[][EFFECT_LIST_TOKEN_SIZE]) {
  *name_count = 0;
  char tokens[2][EFFECT_LIST_TOKEN_SIZE];
  int count = 0;
  const char* p = line;
  while (*p && *p != ';') {
    while (*p && *p != ';' && is_separator(*p)) p++;
    if (!*p || *p == ';') break;
    const char* start = p;
    while (*p && *p != ';' && !is_separator(*p)) p++;
    const size_t len = static_cast<size_t>(p - start);
    // A token that does not fit its buffer would be cut into another name.
    if (len >= EFFECT_LIST_TOKEN_SIZE) return -1;
    char* dest;
    if (count < 2) {
      dest = tokens[count];
    } else {
      if (*name_count >= MAX_EFFECT_LIST_NAMES) return -1;
      dest = names[(*name_count)++];
    }
    std::memcpy(dest, start, len);
    dest[len] = '\0';
    count++;
  }
  // Blank lines, comment lines and files listed without an effect name end here and are skipped.
  if (count < 3) return 0;
  const int cls = effect_pool_from_name(tokens[1]);
  if (cls < 0) return 0;
  std::strcpy(filename, tokens[0]);
  *pool = cls;
  return 1;
}

int effect_list_read_line(FILE* fp, int* line_count, char* filename, int* pool, int* name_count,
                          char names[][EFFECT_LIST_TOKEN_SIZE]) {
  char line[EFFECT_LIST_LINE_SIZE + 1];
  for (;;) {
    // End of file and a bad line both give -1, so a caller cannot tell them apart by the result.
    if (!std::fgets(line, sizeof line, fp)) return -1;
    // A longer line goes on in the next read; it is taken as lines of its own.
    if (line_count) (*line_count)++;
    const int r = effect_list_parse_line(line, filename, pool, name_count, names);
    if (r != 0) return r;
  }
}

void effects_set_level_arena(MemArena* arena) { g_level_arena = arena; }
void effects_set_character_arena(MemArena* arena) { g_character_arena = arena; }
MemArena* effects_arena() { return &g_arena; }
uint8_t* effects_arena_base() { return g_block; }
void effects_set_definition_hooks(effect_def_relocate_fn relocate, effect_def_reset_fn reset) {
  g_relocate = relocate;
  g_reset = reset;
}
void effects_set_pools_reset(void (*reset)()) { g_pools_reset = reset; }

static void reset_element_pools() {
  effect_emitter_pool_reset();
  if (g_pools_reset) g_pools_reset();
}

// Tables are emptied before the list is opened, so a failure leaves them empty or filled up to the
// bad line. Base and name indices held from an earlier call no longer mean anything.
int effects_init() {
  g_arena.init(g_block, EFFECTS_ARENA_SIZE, "Effects");
  for (int s = 0; s < EFFECT_SLOTS; s++) g_small[s] = g_large[s] = g_saved_small[s] = g_saved_large[s] = -1;
  g_small_cursor = g_large_cursor = 0;
  std::memset(g_refs, 0, sizeof g_refs);
  std::memset(g_bad, 0, sizeof g_bad);
  std::memset(g_big_user, 0, sizeof g_big_user);
  g_base_count = g_name_count = 0;
  g_pool_used = 0;
  g_big_users = 0;
  g_preloaded = false;
  g_preload_mark = 0;
  reset_element_pools();
  install_builders();

  FileHandle fh;
  if (fh.open("demo_effects.arr", VF_READ) < 0) return -1;
  const int size = fh.size();
  if (size < 0) return -1;
  // The list is read whole and split into lines here, as the file layer
  // serves packfile members as well as plain files.
  static char text[1 << 20];
  // One byte is kept for the terminator, so the largest list accepted is 1048575 bytes.
  if (size >= static_cast<int>(sizeof text)) return -1;
  const int got = size > 0 ? fh.read(text, size) : 0;
  fh.close();
  if (got != size) return -1;
  text[size] = '\0';
  // Counting the terminator keeps the size above zero for an empty list. If it is read as a
  // character, the line parses as empty and is skipped.
  FILE* fp = fmemopen(text, static_cast<size_t>(size) + 1, "r");
  if (!fp) return -1;
  int result = 0;
  char line[EFFECT_LIST_LINE_SIZE + 1];
  char filename[EFFECT_LIST_TOKEN_SIZE];
  char names[MAX_EFFECT_LIST_NAMES][EFFECT_LIST_TOKEN_SIZE];
  int pool = 0, name_count = 0;
  while (result == 0 && std::fgets(line, sizeof line, fp)) {
    const int r = effect_list_parse_line(line, filename, &pool, &name_count, names);
    if (r == 0) continue;
    if (r < 0) {
      std::printf("demo_effects.arr: bad line: %s", line);
      result = -1;
      break;
    }
    // A file listed on several lines keeps one base: later lines add their names to it, and the
    // pool of the first line stands.
    int b = effect_base_find_file(filename);
    if (b < 0) {
      const char* stored = g_base_count < MAX_EFFECT_FILES ? pool_add(filename, false) : nullptr;
      if (!stored) {
        result = -1;
        break;
      }
      b = g_base_count++;
      g_bases[b] = EffectBase{};
      g_bases[b].filename = stored;
      // The pool class goes into bits 27 to 29, so spell (2) becomes 0x10000000. The size and
      // state bits start at zero.
      g_bases[b].flags = static_cast<uint32_t>(pool) << EFB_POOL_SHIFT;
    }
    for (int i = 0; i < name_count; i++) {
      if (g_name_count >= MAX_EFFECT_BASES)
        critical_error("quarn/geom/effect_mem", 1767, "Too many effects! MAX_EFFECT_BASES needs to be increased!");
      const char* stored = pool_add(names[i], true);
      if (!stored) {
        result = -1;
        break;
      }
      // The base index fits a byte because there are at most 192 files. The definition is looked
      // up later, once the image is in memory.
      g_names[g_name_count++] = EffectName{stored, static_cast<uint8_t>(b), EFFECT_DEF_UNRESOLVED};
    }
  }
  std::fclose(fp);
  return result;
}

// Compares what follows the last backslash, ignoring case, so "fx\Flame" finds "flame". If a name
// is listed twice, the first entry wins.
int effect_name_find(const char* name) {
  if (!name || g_name_count == 0) return -1;
  const char* slash = std::strrchr(name, '\\');
  if (slash) name = slash + 1;
  for (int i = 0; i < g_name_count; i++)
    if (strcasecmp(g_names[i].name, name) == 0) return i;
  return -1;
}

int effect_base_find_file(const char* filename) {
  if (!filename) return -1;
  for (int i = 0; i < g_base_count; i++)
    if (strcasecmp(g_bases[i].filename, filename) == 0) return i;
  return -1;
}

EffectImage effect_base_image(int base) {
  if (!valid_base(base) || !g_bases[base].resident()) return EffectImage{};
  const EffectBase& b = g_bases[base];
  return effect_image_view(b.image, b.first_size, b.second_size(), b.def_count);
}

// May block on file reading when the base is not resident. The reference points into the image and
// adds no count, so it is good only until the base is unloaded.
EffectDefRef effect_base_get(int n) {
  EffectDefRef ref;
  if (n < 0 || n >= g_name_count) return ref;
  EffectName& name = g_names[n];
  const int bi = name.base;
  EffectBase& b = g_bases[bi];
  if (!b.resident()) {
    // A cutscene holds the memory of the slots, so a file that would go there is refused for now.
    // This is not remembered as a bad file, and a later call can succeed.
    if (g_big_users > 0 && b.pool() != EFFECT_POOL_CUTSCENE && !(b.flags & EFB_OUTSIDE)) return ref;
    if (effect_base_page_in(bi) != 0) return ref;
  }
  EffectImage img = effect_base_image(bi);
  // The first definition with a matching hash is remembered by index, which stays usable when the
  // file is unloaded and read again. Index 255 marks "unresolved", so only definitions 0 to 254
  // can be found; a name without a match is searched again on the next call.
  if (name.def == EFFECT_DEF_UNRESOLVED) {
    const uint32_t hash = effect_name_hash(name.name);
    for (uint32_t i = 0; i < img.def_count && i < EFFECT_DEF_UNRESOLVED; i++)
      if (effect_image_def_hash(img, static_cast<int>(i)) == hash) {
        name.def = static_cast<uint8_t>(i);
        break;
      }
    if (name.def == EFFECT_DEF_UNRESOLVED) return ref;
  }
  const uint32_t def = effect_image_def_offset(img, name.def);
  if (!def) return ref;
  // Written on every call because the class comes from the list, and an image read again from its
  // file would have lost it.
  img.put_u32(def + EFFECT_DEF_POOL_CLASS, static_cast<uint32_t>(b.pool()));
  ref.image = img;
  ref.def = def;
  ref.base = bi;
  return ref;
}

EffectDefRef effect_base_find(const char* name, int* index_out) {
  const int n = effect_name_find(name);
  if (index_out) *index_out = n;
  if (n < 0) return EffectDefRef{};
  return effect_base_get(n);
}

// Loads a base and waits for it; 0 means resident. It runs the shared preload queue to its end, so
// it refuses to start unless that queue is idle, and anything else already queued is loaded along
// with it.
int effect_base_page_in(int base) {
  if (!valid_base(base)) return -1;
  EffectBase& b = g_bases[base];
  if (b.resident()) return 0;
  if (preload_state() != PRELOAD_IDLE) return -1;
  if (g_bad[base]) return -1;
  // A base already requested or queued has its place; adding it again would take a second slot.
  if (!(b.flags & EFB_REQUESTED) && !preload_contains(b.filename)) {
    // Refused once with the reason, so a modder can find the file; later
    // asks are refused quietly.
    if (effect_base_read_header(base) != 0) {
      std::printf("Effect file %s: its header cannot be read\n", b.filename);
      g_bad[base] = true;
      return -1;
    }
    if (b.version != EFFECT_FORMAT_VERSION) {
      std::printf("Effect file %s is version %d, not %d\n", b.filename, b.version, EFFECT_FORMAT_VERSION);
      g_bad[base] = true;
      return -1;
    }
    if (effect_base_add_streaming(base) != 0) return -1;
  }
  if (!preload_start()) {
    preload_reset();
    if (!b.resident()) effect_base_unload(base);
    return -1;
  }
  // Waits by ticking the queue, whose callbacks set the flags and image of this same base; that is
  // why b is tested again below.
  while (preload_tick() == PRELOAD_LOADING) {
  }
  preload_reset();
  // A read that failed leaves the base unloaded, and the caller is told so.
  if (!b.resident()) {
    effect_base_unload(base);
    if (g_refs[base] > 0) g_refs[base]--;
    return -1;
  }
  return 0;
}

// Chooses where a file goes and queues it without waiting for the read; 0 means queued, already
// queued or resident. The header has to be read first, since its two sizes decide the slot.
int effect_base_add_streaming(int base) {
  if (!valid_base(base)) return -1;
  EffectBase& b = g_bases[base];
  std::printf("*************** ADD STREAMING EFFECT *****************\n");
  if (b.resident() || preload_contains(b.filename)) return 0;
  if (g_bad[base]) return -1;
  if (effect_base_read_header(base) != 0) return -1;
  // An arena that is current at the call takes precedence over the pool's own choice.
  MemArena* arena = mem_get_arena();
  if (!arena) {
    if (b.pool() == EFFECT_POOL_LEVEL && g_level_arena) arena = g_level_arena;
    else if (b.pool() == EFFECT_POOL_CHARACTER && g_character_arena) arena = g_character_arena;
    else arena = &g_arena;
  }
  std::printf("Going into pool %s\n", arena->name);
  b.flags &= ~EFB_KEEP;
  // Sizes are compared after rounding: 200000 + 50000 bytes become 250048 and just fit a small
  // slot, while 250049 bytes become 250112 and need a large one.
  const uint32_t needed = round64(b.first_size + b.second_size());
  b.image = nullptr;
  // Images in another arena use no slot and do not count toward the big region, so a running
  // cutscene does not keep them from being paged in.
  if (arena != &g_arena) {
    std::printf("AS 9\n");
    b.flags |= EFB_OUTSIDE;
    b.flags &= ~EFB_LARGE_SLOT;
    if (!preload_add(b.filename, arena, nullptr)) return -1;
    g_refs[base]++;
    return 0;
  }
  std::printf("AS 0\n");
  uint8_t* region;
  uint32_t region_size;
  if (b.pool() == EFFECT_POOL_PRELOAD) {
    std::printf("AS 1\n");
    if (needed > EFFECT_PRELOAD_REGION)
      critical_error("quarn/geom/effect_mem", 1079, "Preload.rfx is too big for the current preload size! I refuse to run!\n");
    b.flags &= ~EFB_OUTSIDE;
    region = g_block;
    region_size = EFFECT_PRELOAD_REGION;
  } else {
    b.flags &= ~EFB_OUTSIDE;
    if (needed > EFFECT_LARGE_SLOT || b.pool() == EFFECT_POOL_CUTSCENE) {
      std::printf("AS 2\n");
      if (b.pool() != EFFECT_POOL_CUTSCENE) {
        std::printf("AS 3\n");
        return -1;
      }
      b.flags &= ~EFB_LARGE_SLOT;
      // The first cutscene file records the slot occupants, evicts them and starts at the region's
      // beginning. Later ones go right behind the previous image, where effect_base_alloc_image
      // left the arena.
      if (g_big_users == 0) {
        for (int s = 0; s < EFFECT_SLOTS; s++) {
          g_saved_large[s] = g_large[s];
          g_saved_small[s] = g_small[s];
          if (g_large[s] >= 0) effect_base_unload(g_large[s]);
          if (g_small[s] >= 0) effect_base_unload(g_small[s]);
          g_large[s] = g_small[s] = -1;
        }
        region = g_block + kBigBase;
      } else {
        region = g_arena.base + g_arena.used;
      }
      const uint32_t at = static_cast<uint32_t>(region - g_block);
      if (at < kBigBase || at > EFFECTS_ARENA_SIZE) return -1;
      region_size = EFFECTS_ARENA_SIZE - at;
      // Counted before the file is queued, so that the unload after a refused preload_add can take
      // the count back.
      g_big_users++;
      g_big_user[base] = true;
    } else if (needed > EFFECT_SMALL_SLOT) {
      const int s = take_slot(g_large, g_large_cursor);
      std::printf("AS 4 (%x)\n", s);
      if (s < 0) {
        std::printf("AS 4b\n");
        return -1;
      }
      g_large[s] = base;
      b.flags |= EFB_LARGE_SLOT;
      region = g_block + kLargeBase + static_cast<uint32_t>(s) * EFFECT_LARGE_SLOT;
      region_size = EFFECT_LARGE_SLOT;
    } else {
      std::printf("AS 5\n");
      // When all small slots are held by referenced files, a small file goes into a large slot
      // instead; the flag then makes region_end use the larger size.
      int s = take_slot(g_small, g_small_cursor);
      if (s >= 0) {
        std::printf("AS 6 (%x)\n", s);
        g_small[s] = base;
        b.flags &= ~EFB_LARGE_SLOT;
        region = g_block + kSmallBase + static_cast<uint32_t>(s) * EFFECT_SMALL_SLOT;
        region_size = EFFECT_SMALL_SLOT;
      } else {
        s = take_slot(g_large, g_large_cursor);
        if (s < 0) {
          std::printf("AS AIEEEEEEEEEEE\n");
          return -1;
        }
        std::printf("AS 7 (%x)\n", s);
        g_large[s] = base;
        b.flags |= EFB_LARGE_SLOT;
        region = g_block + kLargeBase + static_cast<uint32_t>(s) * EFFECT_LARGE_SLOT;
        region_size = EFFECT_LARGE_SLOT;
      }
    }
  }
  // Must precede preload_add, which is handed this arena for the file.
  arena_point(region, region_size);
  if (!preload_add(b.filename, &g_arena, nullptr)) {
    // Gives back a big-region count if one was taken. A slot entry written above stays, but
    // take_slot treats it as free since the base is neither resident nor requested.
    effect_base_unload(base);
    return -1;
  }
  g_refs[base]++;
  return 0;
}

int effect_base_request(const char* name) {
  const int n = effect_name_find(name);
  if (n < 0) return -1;
  const EffectBase& b = g_bases[g_names[n].base];
  if (b.resident() || (b.flags & EFB_REQUESTED)) return 0;
  return effect_base_add_streaming(g_names[n].base);
}

// Uses the sizes that effect_base_read_header stored, so the header must have been read. Null
// means no memory was given, either because the base already has its image or because the length,
// the arena or the allocation failed.
void* effect_base_alloc_image(int base, int file_length) {
  if (!valid_base(base)) return nullptr;
  EffectBase& b = g_bases[base];
  if (b.flags & (EFB_RESIDENT | EFB_REQUESTED)) return nullptr;
  const uint32_t bytes = b.first_size + b.second_size();
  // The queue reads the whole file after its header into this memory: a file
  // whose length disagrees with its header would not fit, or leave a hole.
  if (file_length < EFFECT_FILE_HEADER_SIZE ||
      static_cast<uint32_t>(file_length - EFFECT_FILE_HEADER_SIZE) != bytes || bytes == 0) {
    std::printf("Effect file %s: its length does not match its header\n", b.filename);
    g_bad[base] = true;
    if (g_refs[base] > 0) g_refs[base]--;
    return nullptr;
  }
  MemArena* arena = mem_get_arena();
  void* image = arena ? arena->alloc(bytes) : nullptr;
  if (!image) {
    if (g_refs[base] > 0) g_refs[base]--;
    return nullptr;
  }
  b.image = static_cast<uint8_t*>(image);
  if (!(b.flags & EFB_OUTSIDE)) {
    const uint32_t needed = round64(bytes);
    const uint32_t end = region_end(b);
    const uint32_t at = static_cast<uint32_t>(b.image - g_block);
    // Leaves the arena covering the rest of the region, for the next cutscene file. An image of
    // 1000 bytes at offset 312512 takes 1024, so the next starts at 313536 with 2999296 bytes
    // left. The comparison keeps the unsigned subtraction from wrapping when nothing is left.
    arena_point(b.image + needed, end > at + needed ? end - at - needed : 0);
  }
  // Set once memory exists; effect_base_loaded ignores a base without it.
  b.flags |= EFB_REQUESTED;
  return image;
}

// A damaged file also answers true, so the result does not tell whether the effect is usable; the
// resident flag does. False is returned only for an invalid index.
bool effect_base_loaded(int base) {
  if (!valid_base(base)) return false;
  EffectBase& b = g_bases[base];
  if (!(b.flags & EFB_REQUESTED) || b.resident()) return true;
  // Ends the reference taken when the file was queued; from here on, users of the effect must add
  // their own.
  g_refs[base] = 0;
  EffectImage img = effect_image_view(b.image, b.first_size, b.second_size(), b.def_count);
  char err[160];
  bool ok = effect_image_check(img, err, sizeof err);
  // The relocate hook sees a definition only after the image check has passed, and the first
  // refusal stops the loop and rejects the whole file.
  for (uint32_t i = 0; ok && i < img.def_count; i++) {
    const uint32_t def = effect_image_def_offset(img, static_cast<int>(i));
    if (g_relocate && !g_relocate(img, def)) {
      std::snprintf(err, sizeof err, "definition %u refused", i);
      ok = false;
    }
  }
  if (!ok) {
    // The effect is not available; the queue goes on with its other files.
    std::printf("Effect file %s is damaged: %s\n", b.filename, err);
    g_bad[base] = true;
    effect_base_unload(base);
    return true;
  }
  if (!(b.flags & EFB_OUTSIDE) && g_arena.size - g_arena.used >= kAlign) g_arena.used = round64(g_arena.used);
  b.flags &= ~EFB_REQUESTED;
  b.flags |= EFB_RESIDENT | EFB_FRESH;
  return true;
}

// Forgets the image but keeps the header sizes, reference count and slot entry. Calling it again
// for the same base does nothing more.
void effect_base_unload(int base) {
  if (!valid_base(base)) return;
  EffectBase& b = g_bases[base];
  b.flags &= ~(EFB_RESIDENT | EFB_REQUESTED);
  b.image = nullptr;
  if (g_big_user[base]) {
    // Cleared before the count goes down, because the release can page files in and come back
    // here; the same base must not be counted off twice.
    g_big_user[base] = false;
    if (g_big_users > 0 && --g_big_users == 0) big_region_released();
  }
}

// Does its work once; after a failure the next call tries again.
int effects_load_preload() {
  if (g_preloaded) return 0;
  const int b = effect_base_find_file("preload.rfx");
  if (b < 0) return -1;
  if (!g_bases[b].resident() && effect_base_page_in(b) != 0) return -1;
  g_preloaded = true;
  const EffectBase& pb = g_bases[b];
  // The mark covers the preload image when it lies in the preload region; an image in another
  // arena needs no protection here and gives 0.
  g_preload_mark = in_block(pb.image, 0, EFFECT_PRELOAD_REGION)
                       ? static_cast<uint32_t>(pb.image - g_block) + round64(pb.first_size + pb.second_size())
                       : 0;
  return 0;
}

// Drops resident images at or beyond the mark. Images in other arenas stay, and slot entries are
// left for take_slot to recognize as stale.
void effects_reset_arena() {
  arena_point(g_block + g_preload_mark, EFFECTS_ARENA_SIZE - g_preload_mark);
  for (int i = 0; i < g_base_count; i++)
    if (g_bases[i].resident() && in_block(g_bases[i].image, g_preload_mark, EFFECTS_ARENA_SIZE))
      effect_base_unload(i);
}

// Unloading the last user brings the evicted slot files back, and the loop ends as soon as the
// count is zero.
void effects_release_cutscene_region() {
  for (int i = 0; i < g_base_count && g_big_users > 0; i++)
    if (g_big_user[i]) effect_base_unload(i);
}

// Unlike effects_reset_arena this goes by pool class, so images in the level and character arenas
// are dropped too while preload files stay resident. Reference counts of the dropped files are
// zeroed, and the element pools are reset with them.
void effects_level_reset() {
  for (int s = 0; s < EFFECT_SLOTS; s++) g_small[s] = g_large[s] = -1;
  for (int i = 0; i < g_base_count; i++) {
    g_bases[i].flags &= ~EFB_KEEP;
    if (g_bases[i].resident() && g_bases[i].pool() != EFFECT_POOL_PRELOAD) {
      effect_base_unload(i);
      g_refs[i] = 0;
    }
  }
  reset_element_pools();
}

// A file that is not in the list counts as loaded, so code waiting for it does not wait for
// something that cannot arrive.
bool effect_base_is_loaded(const char* filename) {
  const int b = effect_base_find_file(filename);
  return b < 0 || g_bases[b].resident();
}

// Reads all 25 entries, so unused ones must be null. Files that are not in the list are passed
// over.
int effects_all_loaded(const char* const names[25]) {
  for (int i = 0; i < 25; i++) {
    if (!names[i]) continue;
    const int b = effect_base_find_file(names[i]);
    if (b >= 0 && !g_bases[b].resident()) return 0;
  }
  return 1;
}

// Tells where the base was last placed; the flag survives an unload and is decided anew when the
// file is next queued.
bool effect_base_outside_arena(int n) {
  if (n < 0 || n >= g_name_count) return false;
  return (g_bases[g_names[n].base].flags & EFB_OUTSIDE) != 0;
}
int effect_base_count() { return g_base_count; }
int effect_name_count() { return g_name_count; }
const EffectBase* effect_base_at(int base) { return valid_base(base) ? &g_bases[base] : nullptr; }
const EffectName* effect_name_at(int n) { return n >= 0 && n < g_name_count ? &g_names[n] : nullptr; }

void effect_base_set_header(int base, int def_count, uint32_t first_size, uint32_t second_size, int version) {
  if (!valid_base(base)) return;
  EffectBase& b = g_bases[base];
  b.def_count = static_cast<uint16_t>(def_count);
  b.version = static_cast<uint16_t>(version);
  b.first_size = first_size;
  // The second size shares the flags word and has 23 bits, up to 8388607; masking it keeps a
  // larger value from spilling into the pool and state bits.
  b.flags = (b.flags & ~EFB_SECOND_SIZE_MASK) | (second_size & EFB_SECOND_SIZE_MASK);
}

int effect_base_read_header(int base) {
  if (!valid_base(base)) return -1;
  FileHandle fh;
  if (fh.open(g_bases[base].filename, VF_READ) < 0) return -1;
  uint8_t h[EFFECT_FILE_HEADER_SIZE];
  const int got = fh.read(h, EFFECT_FILE_HEADER_SIZE);
  fh.close();
  if (got != EFFECT_FILE_HEADER_SIZE) return -1;
  // Values are assembled low byte first, whatever the machine's byte order: 40 D0 03 00 gives
  // 0x0003D040, or 249920.
  auto u16 = [&](int o) { return static_cast<uint32_t>(h[o] | h[o + 1] << 8); };
  auto u32 = [&](int o) { return u16(o) | u16(o + 2) << 16; };
  effect_base_set_header(base, static_cast<int>(u16(0)), u32(4), u32(8), static_cast<int>(u16(2)));
  return 0;
}

int effect_base_refs(int base) { return valid_base(base) ? g_refs[base] : 0; }
// Stops at 255, since wrapping to zero would make a file in use look free to evict.
void effect_base_add_ref(int base) {
  if (valid_base(base) && g_refs[base] < 255) g_refs[base]++;
}
void effect_base_drop_ref(int base) {
  if (valid_base(base) && g_refs[base] > 0) g_refs[base]--;
}
// The entry may name a base that has since been unloaded; check that it is resident before using
// its image.
int effect_small_slot(int s) { return s >= 0 && s < EFFECT_SLOTS ? g_small[s] : -1; }
int effect_large_slot(int s) { return s >= 0 && s < EFFECT_SLOTS ? g_large[s] : -1; }
int effect_big_region_users() { return g_big_users; }
// Answers from the class in the list, whether or not the file is loaded; an unknown file gives
// false.
bool effect_in_cutscene_pool(const char* filename) {
  const int b = effect_base_find_file(filename);
  return b >= 0 && g_bases[b].pool() == EFFECT_POOL_CUTSCENE;
}
