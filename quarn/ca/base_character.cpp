/*
 * Holds loaded characters in a fixed table and ties each to mesh records from a second fixed table
 * and to heap-allocated skeletons, one per animation. character_load looks for a character under
 * its stripped name first and loads the mesh and shadow when there is none; further variants are
 * recorded by name and get their mesh when selected. Animations are appended to a character and
 * addressed by index, with their data read from the in-memory animation pack when it has the file,
 * otherwise from the file itself. The tables, counters and pack are shared globals, so
 * character_instance_system_init comes before loading and character_instance_system_shutdown after
 * the last use.
 */
#include "quarn/ca/base_character.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "quarn/bmpman/bmpman.h"
#include "quarn/ca/ca_internal.h"
#include "quarn/os/error.h"
#include "quarn/os/memory.h"
#include "quarn/os/stringpool.h"
#include "quarn/vfile/readstream.h"
#include "quarn/vfile/vfile.h"
#include "quarn/os/hook_tables.h"

namespace {

// A slot is free when BC_IN_USE is clear. Callers hold pointers straight into this table, so a
// slot must not move while it is in use.
BaseCharacter g_characters[MAX_BASE_CHARACTERS];
// A record is free when its owner is null, so zeroing one is enough to give it back.
MeshRecord g_mesh_records[MAX_MESH_RECORDS];
BaseCharacterCounters g_counters = {0, -1, 0, 0, -1};
CharacterTypeLookup g_type_lookup = nullptr;
HOOK_SINGLE(g_type_lookup);

// The three arrays run in parallel: entry i has names[i], sizes[i] and offsets[i], and they mean
// something only for i below count while present is true.
struct AnimPack {
  bool present = false;
  uint8_t* image = nullptr;  // ANIM_PACK_SIZE bytes once a pack was read
  int count = 0;
  char names[ANIM_PACK_MAX_ENTRIES][ANIM_PACK_NAME_BYTES];
  int sizes[ANIM_PACK_MAX_ENTRIES];
  // Counted from the start of image, which also holds the pack's header and entry table.
  int offsets[ANIM_PACK_MAX_ENTRIES];
};
AnimPack g_pack;

// Names from callers are short; one longer than its field keeps its start.
void copy_name(char* dest, int size, const char* src) {
  // A null src gives an empty string. Stopping at size - 1 leaves room for the terminator: with
  // size 4, "abcdef" becomes "abc".
  int n = 0;
  for (; src && src[n] && n < size - 1; ++n) dest[n] = src[n];
  dest[n] = 0;
}

// The name without its extension.
void copy_stripped(char* dest, int size, const char* src) {
  // The extension is cut in a full-length buffer before the copy to dest, so it is found even when
  // dest is too short for the whole name. Only the last dot counts: "a.b.vim" gives "a.b".
  char buffer[VFILE_MAX_PATH];
  copy_name(buffer, sizeof(buffer), src);
  char* dot = std::strrchr(buffer, '.');
  if (dot) *dot = 0;
  copy_name(dest, size, buffer);
}

// Scans for the first ownerless record and claims it, zeroed. Nothing is returned after the error,
// so this relies on CRITICAL_ERROR not coming back.
MeshRecord* take_mesh_record(BaseCharacter* owner) {
  for (MeshRecord& mr : g_mesh_records) {
    if (!mr.owner) {
      std::memset(&mr, 0, sizeof(mr));
      mr.owner = owner;
      return &mr;
    }
  }
  CRITICAL_ERROR("Error loading character %s.  No more mesh records.\nPlease up the MAX_MESH_RECORDS constant.",
                 owner->name);
}

// Pass free_meshes as false when the mesh memory belongs to an arena or the table is just being
// reset; the pointers are then dropped without being freed.
void free_mesh_record(MeshRecord* mr, bool free_meshes) {
  if (!mr) return;
  if (free_meshes) {
    vim_free(mr->mesh);
    vim_free(mr->shadow);
  }
  std::memset(mr, 0, sizeof(*mr));
}

// Leaves a null hole and does not touch anim_count, which the callers adjust. A slot that is
// already null is fine, as delete accepts it.
void destroy_anim(BaseCharacter* bc, int i) {
  // Arena-built animations keep their arrays in the arena (the skeleton
  // knows); the record itself always goes, so the counters stay true.
  delete bc->anims[i];
  bc->anims[i] = nullptr;
}

// Null stands for a bad index as well as for a hole left by a removed animation, so callers need
// one test.
skeleton* anim_at(const BaseCharacter* bc, int anim) {
  if (!bc || anim < 0 || anim >= bc->anim_count) return nullptr;
  return bc->anims[anim];
}

// Zeroes the pointers without freeing what they lead to, so the animations and mesh records must
// be released first.
void clear_record(BaseCharacter* bc) {
  std::memset(bc, 0, sizeof(*bc));
}

}  // namespace

const BaseCharacterCounters& base_character_counters() { return g_counters; }

void base_character_set_type_lookup(CharacterTypeLookup lookup) { g_type_lookup = lookup; }

// Resets the tables by forgetting their contents, freeing no meshes or animations, so shut down
// first when characters are loaded. A size of -1 selects a pool of 5120.
void character_instance_system_init(int string_pool_size) {
  g_counters = {0, -1, 0, 0, -1};
  StringPool& pool = ca_detail::names();
  pool.free();
  pool.alloc(string_pool_size == -1 ? 5120 : string_pool_size);
  for (MeshRecord& mr : g_mesh_records) free_mesh_record(&mr, false);
  for (BaseCharacter& bc : g_characters) clear_record(&bc);
  skeleton_counters_reset();
}

// Characters are released first, while the pack and the name pool still exist.
void character_instance_system_shutdown() {
  for (BaseCharacter& bc : g_characters) {
    if (bc.flags & BC_IN_USE) base_character_release(&bc);
  }
  anim_pack_release();
  ca_detail::names().free();
}

// Fills mr from the named mesh file, allocating in whichever arena the caller made current.
// bc->name must already be set, because the type lookup is asked with it. A missing shadow is not
// a failure; a missing mesh is.
bool base_character_load_shadow(BaseCharacter* bc, const char* name, MeshRecord* mr) {
  mr->shadow = nullptr;
  mr->mesh = vim_load(name, -1);
  if (!mr->mesh) {
    // A character without its mesh is not loaded (its bones would be read
    // through a mesh that is not there).
    mr->skeleton = nullptr;
    std::printf("Unable to load character mesh : %s\n", name);
    return false;
  }
  // Points inside the mesh, so it dies with the mesh and is not freed on its own.
  mr->skeleton = &mr->mesh->bone_part;
  const int type_flags = g_type_lookup ? g_type_lookup(bc->name) : 0;
  // A negative answer or a set bit 0 skips the shadow: 0 and 2 try to load it, 1, 3 and -1 do not.
  // Without a lookup the flags are 0 and it is tried.
  if (type_flags >= 0 && !(type_flags & 1)) {
    // The suffix "_shadow.vim" is 11 characters, so the longest stem plus suffix and terminator
    // needs VFILE_MAX_PATH + 11 bytes.
    char shadow[VFILE_MAX_PATH + 16];
    char stem[VFILE_MAX_PATH];
    copy_stripped(stem, sizeof(stem), name);
    std::snprintf(shadow, sizeof(shadow), "%s_shadow.vim", stem);
    std::printf("ATTEMPTING TO LOAD : %s\n", shadow);
    mr->shadow = vim_load(shadow, -1);
    std::printf(mr->shadow ? "SHADOW LOADED!\n" : "SHADOW FAILED TO LOAD!\n");
  }
  bc->flags |= BC_MESHES_LOADED;
  return true;
}

// names[0] is the main mesh and is loaded now; later names are variants. Returns null when there
// is no first name or its mesh cannot be loaded, after giving back the slot, the mesh record and
// the count.
BaseCharacter* base_character_load(const char* const* names, int count, MemArena* arena, MemArena* restore_arena) {
  if (!names || count < 1 || !names[0]) return nullptr;
  BaseCharacter* bc = nullptr;
  for (BaseCharacter& c : g_characters) {
    if (!(c.flags & BC_IN_USE)) {
      bc = &c;
      break;
    }
  }
  if (!bc) {
    CRITICAL_ERROR(
        "Error loading character %s.  No more base character room.\nPlease up the MAX_BASE_CHARACTERS constant.",
        names[0]);
  }
  clear_record(bc);
  bc->flags = BC_IN_USE;
  ++g_counters.count;
  copy_stripped(bc->name, sizeof(bc->name), names[0]);
  MeshRecord* mr = take_mesh_record(bc);
  bc->meshes[0] = mr;
  bc->current = mr;
  if (arena) {
    // The arena is current just around the mesh load. It is also remembered in the character,
    // because character_select_variant rebuilds the mesh in it.
    mem_set_arena(arena);
    bc->arena = arena;
  }
  const bool loaded = base_character_load_shadow(bc, bc->name, mr);
  copy_name(mr->mesh_name, sizeof(mr->mesh_name), bc->name);
  if (arena) {
    mem_set_arena(restore_arena);
  }
  if (!loaded) {
    free_mesh_record(mr, true);
    clear_record(bc);
    --g_counters.count;
    return nullptr;
  }
  // A variant keeps the index it has in names, so a null name leaves a null entry instead of
  // shifting the rest. Names from MAX_CHARACTER_VARIANTS on are ignored.
  for (int v = 1; v < count && v < MAX_CHARACTER_VARIANTS; ++v) {
    if (!names[v]) continue;
    MeshRecord* other = take_mesh_record(bc);
    copy_stripped(other->mesh_name, sizeof(other->mesh_name), names[v]);
    bc->meshes[v] = other;
  }
  if (mem_arena_active()) {
    bc->flags |= BC_IN_ARENA;
  }
  return bc;
}

// Ignores case and compares with the stored name, which has no extension, so the caller must strip
// its own.
BaseCharacter* character_find(const char* name) {
  if (!name) return nullptr;
  for (BaseCharacter& bc : g_characters) {
    if ((bc.flags & BC_IN_USE) && strcasecmp(bc.name, name) == 0) return &bc;
  }
  return nullptr;
}

// Loading the same name again returns the existing character, so "body.vim" and "BODY" share one;
// the variant names and arenas of the later call are then ignored. There is no reference count,
// and one release ends it for all holders.
BaseCharacter* character_load(const char* const* names, int count, int keep, int /*unused*/, MemArena* arena,
                              MemArena* restore_arena) {
  const char* first = names && count > 0 ? names[0] : nullptr;
  char stem[BASE_CHARACTER_NAME_MAX];
  copy_stripped(stem, sizeof(stem), first);
  BaseCharacter* bc = character_find(stem);
  if (!bc) {
    bc = base_character_load(names, count, arena, restore_arena);
    if (!bc) {
      CRITICAL_ERROR("Couldn't load character %s in charanim.tbl file.", first ? first : "");
    }
  } else if (bc->current && bc->current->mesh && !vim_bitmaps_valid(bc->current->mesh)) {
    // Handle 0 is a real bitmap; only a negative handle was flushed.
    std::printf("RE-LOADING bitmaps for : %s\n", bc->name);
    vim_reload_bitmaps(bc->current->mesh_name, bc->current->mesh);
  }
  // Spares the character in base_character_release_unkept. A later load with another value does
  // not clear the flag.
  if (keep == 1) bc->flags |= BC_KEEP;
  return bc;
}

// Returns the animation's index, which the event functions take, or -1 when the data cannot be
// read. With reuse at 1 a matching file name alone is enough: the existing index comes back even
// if anim_name or kind differ.
int base_character_add_skeleton(BaseCharacter* bc, const char* file_name, const char* anim_name, int kind,
                                int unused, int reuse, int root_tracking) {
  if (!bc || !file_name) return -1;
  if (bc->anim_count >= MAX_CHARACTER_ANIMS) {
    CRITICAL_ERROR("No more room for skeletons in character %s (MAX_CHARACTER_ANIMS is %d)", bc->name,
                   MAX_CHARACTER_ANIMS);
  }
  if (reuse == 1) {
    for (int i = 0; i < bc->anim_count; ++i) {
      if (bc->anims[i] && strcasecmp(bc->anims[i]->file_name, file_name) == 0) return i;
    }
  }
  auto* sk = new skeleton(file_name, anim_name, kind, unused, root_tracking);
  int size = 0, offset = 0;
  bool ok;
  // anim_pack_load has already held offset plus size within the pack, so the stream covers just
  // this entry.
  if (anim_pack_find(file_name, &size, &offset) && size < ANIM_PACK_SIZE) {
    ReadStream s;
    s.open_memory(g_pack.image + offset, size);
    ok = sk->read_mvf(s, file_name, VFILE_ANY_TYPE);
  } else {
    FileHandle fh;
    if (fh.open(file_name, VF_READ, VFILE_ANY_TYPE) != VF_OK) {
      delete sk;
      CRITICAL_ERROR("Error opening : %s\n", file_name);
    }
    ReadStream s;
    s.open_file(&fh);
    ok = sk->read_mvf(s, file_name, VFILE_ANY_TYPE);
    // The stream reads through fh, so the handle stays open until read_mvf has finished.
    fh.close();
  }
  if (!ok) {
    // A broken animation is not an animation: the caller learns it here
    // instead of posing from an empty skeleton.
    delete sk;
    return -1;
  }
  // New animations go at the end and do not fill holes, so indices already handed out keep their
  // meaning.
  const int index = bc->anim_count;
  bc->anims[index] = sk;
  ++bc->anim_count;
  return index;
}

void base_character_remove_skeletons(BaseCharacter* bc) {
  if (!bc) return;
  for (int i = 0; i < bc->anim_count; ++i) destroy_anim(bc, i);
  bc->anim_count = 0;
}

// The other animations keep their indices. With five loaded, removing 3 leaves a null hole and a
// count of 5; removing 4 then lowers the count to 4, with the hole at 3 still inside it.
void base_character_remove_skeleton(BaseCharacter* bc, int index) {
  if (!bc || index < 0 || index >= bc->anim_count) return;
  destroy_anim(bc, index);
  if (index == bc->anim_count - 1) --bc->anim_count;
}

// Remembers how many animations there are now. A second mark is ignored until
// base_character_release_to_mark clears the first, so marks do not nest.
void base_character_mark(BaseCharacter* bc) {
  if (!bc || (bc->flags & BC_MARKED)) return;
  bc->flags |= BC_MARKED;
  bc->mark_count = bc->anim_count;
}

// Deletes what was added after the mark: marked at 10 with 14 loaded, animations 10 to 13 go and
// the count returns to 10.
void base_character_release_to_mark(BaseCharacter* bc) {
  if (!bc || !(bc->flags & BC_MARKED)) return;
  for (int i = bc->mark_count; i < bc->anim_count; ++i) destroy_anim(bc, i);
  bc->anim_count = bc->mark_count;
  bc->flags &= ~BC_MARKED;
}

// Both kind and name must match, so one name can serve several kinds. Holes and unnamed skeletons
// are passed over.
int character_find_anim(const BaseCharacter* bc, const char* name, int kind) {
  if (!bc || !name) return -1;
  for (int i = 0; i < bc->anim_count; ++i) {
    const skeleton* sk = bc->anims[i];
    if (sk && sk->kind == kind && sk->name && strcasecmp(sk->name, name) == 0) return i;
  }
  return -1;
}

// Bones and bone tags share one number range, tags following the bones: with 30 bones, tag 2 is
// returned as 32. A bone wins over a tag of the same name.
int character_find_bone(const BaseCharacter* bc, const char* name) {
  if (!bc || !name || !bc->current || !bc->current->skeleton) return -1;
  const VimBonePart& bp = *bc->current->skeleton;
  for (int b = 0; b < bp.bone_count; ++b) {
    if (strcasecmp(bp.bones[b].name, name) == 0) return b;
  }
  for (int t = 0; t < bp.bone_tag_count; ++t) {
    if (bp.bone_tags[t].name && strcasecmp(bp.bone_tags[t].name, name) == 0) return bp.bone_count + t;
  }
  return -1;
}

// Swaps between variants 0 and 1 by reloading into the character's own arena, so it does nothing
// for a character loaded without one.
void character_select_variant(BaseCharacter* bc, int v) {
  if (!bc || (v != 0 && v != 1)) return;
  MeshRecord* target = bc->meshes[v];
  if (!target || target == bc->current || !bc->arena) return;
  MeshRecord* old = bc->current;
  bc->current = target;
  // Must come before the arena is reset, since the old mesh lies in memory the new one will
  // overwrite. The old record's pointers are cleared for the same reason.
  vim_save_bitmaps(old ? old->mesh : nullptr);
  if (old) {
    old->mesh = nullptr;
    old->shadow = nullptr;
    old->skeleton = nullptr;
  }
  // The arena holds one variant at a time.
  bc->arena->used = 0;
  mem_set_arena(bc->arena);
  if (base_character_load_shadow(bc, target->mesh_name, target)) {
    vim_restore_bitmaps(target->mesh);
    vim_restore_bitmaps(target->shadow);
  }
  // Leaves no arena current, whatever was set before the call.
  mem_set_arena(nullptr);
}

void character_set_bitmap(BaseCharacter* bc, int slot, const char* file_name) {
  if (!bc || !bc->current || !bc->current->mesh || slot < 0 || slot >= VIM_MAX_BITMAPS || !file_name) return;
  VimMesh* mesh = bc->current->mesh;
  const int h = mesh->bitmaps[slot];
  // A successful replacement, reported as 0, keeps the same handle in the slot; otherwise the file
  // is loaded under a new one.
  if (h >= 0 && bm_replace_file(h, file_name, -1) == 0) return;
  mesh->bitmaps[slot] = bm_load(file_name, -1);
  // Filling slot 5 of a mesh that counts 3 bitmaps raises the count to 6.
  if (slot >= mesh->bitmap_count) mesh->bitmap_count = slot + 1;
}

// Uses the first unnamed event slot. When all are taken the event is dropped without a message,
// and duplicate names are not checked here.
void base_character_add_event(BaseCharacter* bc, int anim, const char* name, float frame) {
  skeleton* sk = anim_at(bc, anim);
  if (!sk || !name) return;
  for (SoundEvent& ev : sk->sound_events) {
    if (!ev.name) {
      ev.name = ca_detail::pooled_exact(name);
      // The product is cut to a whole tick after the multiply, so fractional frames count: at 100
      // ticks a frame, 2.5 would give 250.
      ev.tick = static_cast<int32_t>(frame * TICKS_PER_FRAME);
      return;
    }
  }
}

// An event of the same name keeps its tick. Event names are compared with case, unlike character
// and animation names.
void base_character_add_event_if_absent(BaseCharacter* bc, int anim, const char* name, float frame) {
  skeleton* sk = anim_at(bc, anim);
  if (!sk || !name) return;
  for (const SoundEvent& ev : sk->sound_events) {
    if (ev.name && std::strcmp(ev.name, name) == 0) return;
  }
  base_character_add_event(bc, anim, name, frame);
}

// Moves the first event of that name and adds nothing when there is none.
void base_character_set_event(BaseCharacter* bc, int anim, const char* name, float frame) {
  skeleton* sk = anim_at(bc, anim);
  if (!sk || !name) return;
  for (SoundEvent& ev : sk->sound_events) {
    if (ev.name && std::strcmp(ev.name, name) == 0) {
      ev.tick = static_cast<int32_t>(frame * TICKS_PER_FRAME);
      return;
    }
  }
}

// The in-use test makes a second release harmless to the count. Arena meshes are dropped, not
// freed, and the arena flag has to be read before the record is cleared. bc->current needs no step
// of its own, being one of the meshes.
void base_character_release(BaseCharacter* bc) {
  if (!bc || !(bc->flags & BC_IN_USE)) return;
  --g_counters.count;
  base_character_remove_skeletons(bc);
  const bool free_meshes = !(bc->flags & BC_IN_ARENA);
  for (MeshRecord* mr : bc->meshes) free_mesh_record(mr, free_meshes);
  clear_record(bc);
}

void base_character_release_unkept() {
  for (BaseCharacter& bc : g_characters) {
    if ((bc.flags & BC_IN_USE) && !(bc.flags & BC_KEEP)) base_character_release(&bc);
  }
}

// The figures are estimates, multiplying record counts by fixed sizes rather than asking the
// allocator.
void base_character_memory_report(const BaseCharacter* bc) {
  if (!bc) return;
  const VimBonePart* bp = bc->current ? bc->current->skeleton : nullptr;
  const int bones = bp ? bp->bone_count * VIM_BONE_BYTES : 0;
  int tags = 0;
  for (int t = 0; bp && t < bp->bone_tag_count; ++t) {
    tags += VIM_BONE_TAG_BYTES + (bp->bone_tags[t].name ? static_cast<int>(std::strlen(bp->bone_tags[t].name)) : 0);
  }
  int anims = bc->anim_count * 212;
  for (int i = 0; i < bc->anim_count; ++i) {
    const skeleton* sk = bc->anims[i];
    // With the 212 above, an animation of 10 position keys, 2 bones and 5 rotation keys counts 212
    // + 640 + 90 + 180 = 1122 bytes.
    if (sk) anims += sk->position_key_total * 64 + sk->bone_count * 45 + sk->rotation_key_total * 36;
  }
  mem_log_printf(bc->name, "\n");
  mem_log_indent();
  mem_log_printf("bones :", "%d\n", bones);
  mem_log_printf("bone weights :", "%d\n", 0);
  mem_log_printf("tags :", "%d\n", tags);
  mem_log_printf("skeleton :", "%d\n", anims);
  mem_log_printf("TOTAL :", "%d\n", bones + tags + anims);
  mem_log_unindent();
}

// ---- Animation pack ---------------------------------------------------------

namespace {

// Returns false so that callers can return it directly. The image buffer stays allocated for the
// next load.
bool refuse_pack(const char* file, const char* why) {
  std::printf("ANIM PACK REFUSED : %s (%s)\n", file, why);
  g_pack.present = false;
  g_pack.count = 0;
  return false;
}

}  // namespace

// A pack is a 16-byte header of four integers, then 72-byte entries with the name first, the size
// at byte 64 and the offset at byte 68. The previous pack is dropped at the start, so a failed
// load leaves none present.
bool anim_pack_load(const char* file_name) {
  if (!file_name) return false;
  g_pack.present = false;
  g_pack.count = 0;
  FileHandle fh;
  if (fh.open(file_name, VF_READ, VFILE_ANY_TYPE) != VF_OK) {
    char message[VFILE_MAX_PATH + 32];
    std::snprintf(message, sizeof(message), "Error opening : %s\n", file_name);  // kept, not shown
    return false;
  }
  const int file_size = fh.size();
  ReadStream s;
  s.open_file(&fh);
  // The first two header integers are read past and not checked.
  s.read_int();
  s.read_int();
  const int count = s.read_int();
  // Covers the whole pack, header and entry table included: 10 entries need at least 16 + 720 =
  // 736 bytes.
  const int total = s.read_int();
  if (s.error() != 0) {
    fh.close();
    return refuse_pack(file_name, "the header is cut short");
  }
  // The pack must fit its fixed tables and image, and the file must hold it.
  if (count < 0 || count > ANIM_PACK_MAX_ENTRIES || total < 16 + count * 72 || total > ANIM_PACK_SIZE ||
      total > file_size) {
    fh.close();
    return refuse_pack(file_name, "its entry count or size is beyond the pack's limits");
  }
  // Allocated once at the largest size and reused by later loads, until anim_pack_release.
  if (!g_pack.image) {
    g_pack.image = static_cast<uint8_t*>(std::malloc(ANIM_PACK_SIZE));
    if (!g_pack.image) {
      fh.close();
      return refuse_pack(file_name, "no memory for the pack");
    }
  }
  // Rewinds so that the header lands in the image too; the offsets in the entries can then index
  // the image directly.
  s.seek(0, 0);
  const int got = s.read(g_pack.image, total);
  fh.close();
  if (got != total) {
    return refuse_pack(file_name, "the file is shorter than its size");
  }
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = g_pack.image + 16 + i * 72;
    // anim_pack_find compares names as C strings and would run past an unterminated one.
    if (!memchr(e, 0, ANIM_PACK_NAME_BYTES)) {
      return refuse_pack(file_name, "an entry name is unterminated");
    }
    std::memcpy(g_pack.names[i], e, ANIM_PACK_NAME_BYTES);
    g_pack.sizes[i] = ca_detail::get_i32(e + 64);
    g_pack.offsets[i] = ca_detail::get_i32(e + 68);
    // The sum is made in 64 bits because two large 32-bit values, such as 2000000000 each, would
    // overflow an int and could slip under total.
    if (g_pack.sizes[i] < 0 || g_pack.offsets[i] < 0 ||
        static_cast<long long>(g_pack.offsets[i]) + g_pack.sizes[i] > total) {
      return refuse_pack(file_name, "an entry lies outside the pack");
    }
  }
  // Set last, once all entries have passed, so a half-checked table is not searched.
  g_pack.count = count;
  g_pack.present = true;
  return true;
}

void anim_pack_release() {
  std::free(g_pack.image);
  g_pack.image = nullptr;
  g_pack.present = false;
  g_pack.count = 0;
}

bool anim_pack_present() { return g_pack.present; }

// Ignores case but compares the name as given, path and extension included. On a miss size and
// offset are left untouched; either may be null.
bool anim_pack_find(const char* file_name, int* size, int* offset) {
  if (!g_pack.present || !file_name) return false;
  for (int i = 0; i < g_pack.count; ++i) {
    if (strcasecmp(g_pack.names[i], file_name) == 0) {
      if (size) *size = g_pack.sizes[i];
      if (offset) *offset = g_pack.offsets[i];
      return true;
    }
  }
  return false;
}
