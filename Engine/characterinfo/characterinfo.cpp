/*
 * Parses the character tables into one fixed array of records and answers queries about them.
 * charinfo_init opens a table for each row of the built-in type list that asks for it; read_table
 * takes a slot and read_section fills it key by key, then copies it for any alternates. Moves come
 * from one shared pool and hang off per-record lists, while names are interned in a string pool,
 * so records hold pointers into both. The castable spell runs are built last because they are
 * derived from the finished move lists. charinfo_reset drops records, moves and strings together,
 * so no pointer obtained earlier may be used after it.
 */
#include "Engine/characterinfo/characterinfo.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <utility>

#include "Engine/Objects/items.h"
#include "Engine/characterinfo/alt_textures.h"
#include "Engine/characterinfo/skills.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gamesound/sound.h"
#include "quarn/vfile/path_types.h"
#include "quarn/os/console.h"
#include "quarn/os/error.h"
#include "quarn/os/stringpool.h"
#include "quarn/parse/parse.h"
#include "quarn/vfile/vfile.h"

// A record's position is the index the lookups return. Records stay in place once taken, which is
// what lets an alternate keep a pointer to its parent until the next reset.
Character_info Character_infos[MAX_CHARACTER_INFO];
int Num_character_infos = 0;
bool All_summons = false;

namespace {

// Free entries are chained through next, the same field that links a record's move lists, so an
// entry can be on the free chain or on a list but not on both.
Move_info Moves[MAX_TOTAL_MOVES];
Move_info* Free_moves = nullptr;
bool Moves_ready = false;
// No move taken since the pool was last threaded: threading it again would
// rewrite every entry to what it already holds (a reset and the pass after
// it both thread it).
bool Moves_untouched = false;
// Set as charinfo_init starts and cleared by charinfo_reset, so a repeated init does nothing until
// a reset.
bool Initialised = false;
// One flat array shared by the records: each holds a pointer to its own run and a count.
int16_t Castable_spells[MAX_CASTABLE_SPELLS];

// Only read when charinfo_init starts, so switching the dump on later has no effect until a reset
// and a new init.
bool Dump_wanted = false;
// Open only while charinfo_init runs; tables loaded at other times find it null and write nothing.
FILE* Dump_file = nullptr;

// Animation folders already registered with the file layer, so a table read
// twice (or two types sharing a folder) does not add a second path type.
// Hashed, as every table looks its folder up: an ordered map compared the
// folder's path with a handful of others at each table.
struct FolderHash {
  using is_transparent = void;
  // Together with equal_to<> this lets the map be searched with a string_view, so a folder already
  // known costs no std::string.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
// charinfo_reset leaves this map alone: path types stay registered with the file layer, so tables
// read again must find the same numbers.
std::unordered_map<std::string, int, FolderHash, std::equal_to<>>& anim_folders() {
  static std::unordered_map<std::string, int, FolderHash, std::equal_to<>> folders;
  return folders;
}

// Kinds that keep the moves other types drop in read_move and that get no castable spell run.
constexpr int BOSS_KINDS[] = {81, 87, 88, 89, 90, 147, 172, 177, 183, 184, 193, 196, 197, 201};

// Runs parallel to Flag_bits: key i sets bit i, so an entry must be added to both at the same
// place.
constexpr const char* Flag_keys[] = {"+No Shadow", "+No draw",   "+Edged",         "+Elongated",
                                 "+Notrip",    "+Nopush",    "+Nobackstab",    "+Noaimedattack",
                                 "+Noblind",   "+Nosilence", "+UseMonsterDamage", "+Flying",
                                 "+ShortDialogueCamera", "+ReallyShortDialogueCamera", "+TallDialogueCamera"};
constexpr uint32_t Flag_bits[] = {CIF_NO_SHADOW, CIF_NO_DRAW,   CIF_EDGED,         CIF_ELONGATED,
                              CIF_NOTRIP,    CIF_NOPUSH,    CIF_NOBACKSTAB,    CIF_NOAIMEDATTACK,
                              CIF_NOBLIND,   CIF_NOSILENCE, CIF_USE_MONSTER_DAMAGE, CIF_FLYING,
                              CIF_SHORT_DIALOGUE_CAMERA, CIF_REALLY_SHORT_DIALOGUE_CAMERA, CIF_TALL_DIALOGUE_CAMERA};

constexpr const char* Point_keys[4] = {"$Max Hit Points:", "$Hit Points:", "$Max Ability Points:", "$Ability Points:"};
constexpr const char* Chain_keys[4] = {"$Up Skill:", "$Down Skill:", "$Left Skill:", "$Right Skill:"};
// Maps the order of Chain_keys to the stored order: the left key is index 2 but goes to byte 3,
// and the right key is index 3 but goes to byte 2.
constexpr int Chain_byte[4] = {0, 1, 3, 2};  // kept as up, down, right, left

// Calls f with each index below N as a constant, in order: a key read from
// a fixed list is then compared as the literal it is, its length and letters
// known when the program is built, instead of measured and folded at every
// table.
template <size_t N, class F>
[[gnu::always_inline]] inline void for_each_key(F&& f) {
  // The fold over the comma operator runs strictly left to right, which callers need when the keys
  // must appear in order. The index arrives as a type, so f has to be a generic lambda.
  [&]<size_t... I>(std::index_sequence<I...>) { (f(std::integral_constant<size_t, I>{}), ...); }(
      std::make_index_sequence<N>{});
}

const char* const Default_footsteps[2][NUM_FOOTSTEP_SURFACES] = {
    {"footsteps\\left_wood_d.wav", "footsteps\\left_stone_h.wav", "footsteps\\left_grass_a.wav",
     "footsteps\\left_sand_a.wav", "footsteps\\left_wet_a.wav"},
    {"footsteps\\right_wood_d.wav", "footsteps\\right_stone_h.wav", "footsteps\\right_grass_a.wav",
     "footsteps\\right_sand_a.wav", "footsteps\\right_wet_a.wav"}};

// Variations that only bosses keep: every other type drops these moves.
bool boss_only_variation(int v) {
  switch (v) {
    case VARIATION_STAND_TO_READY_HURT: case VARIATION_READY_TO_STAND_HURT: case VARIATION_STAND_HURT:
    case VARIATION_READY_HURT: case VARIATION_WALK_HURT: case VARIATION_RUN_HURT: case VARIATION_NORM_WALK_HURT:
    case VARIATION_NORM_RUN_HURT: case VARIATION_TURN_LEFT: case VARIATION_TURN_RIGHT: return true;
    default: return false;
  }
}

// The buffer is allocated on first use, so text can be interned without any earlier set-up call.
StringPool& pool() {
  static StringPool p;
  if (!p.buffer()) p.alloc(CHARACTER_STRING_POOL_SIZE);
  return p;
}

// Interned text: equal strings share one copy, so they compare by pointer.
// The index keeps start-up from comparing each new string with every old one.
// Its entries are the pooled copies themselves, cleared with the pool. Open
// addressing in one array: every quoted name of every table is looked up
// here, and a node-based map spent more on its nodes and buckets than on
// the text.
struct InternIndex {
  // Keeping the hash and length rejects nearly all mismatches without touching the text, and lets
  // the table grow without hashing again.
  struct Slot {
    size_t hash = 0;
    size_t length = 0;
    const char* text = nullptr;  // null: empty
  };
  // The size must stay a power of two, because size - 1 serves as the probe mask; growth therefore
  // doubles it.
  std::vector<Slot> slots = std::vector<Slot>(1024);
  size_t used = 0;

  // Keeps the size the table has grown to, so a reload does not have to grow it again.
  void clear() {
    if (used == 0) return;
    std::fill(slots.begin(), slots.end(), Slot{});
    used = 0;
  }
  // Probes from the hashed slot to the first empty one. A match returns the pooled copy; a miss
  // adds the text to the pool and files it. With 1024 slots the 513th string makes 2 * 513 exceed
  // the size, so the table doubles to 2048 before that string is placed.
  const char* intern(const char* text) {
    const std::string_view key(text);
    const size_t hash = std::hash<std::string_view>()(key);
    size_t mask = slots.size() - 1;
    size_t at = hash & mask;
    for (; slots[at].text; at = (at + 1) & mask) {
      const Slot& s = slots[at];
      if (s.hash == hash && s.length == key.size() && memcmp(s.text, text, key.size()) == 0) return s.text;
    }
    const char* stored = pool().add(text);
    // At most half full, so a miss ends soon.
    if (2 * (used + 1) > slots.size()) {
      // After the swap, old holds the previous slots and slots is the empty larger array. Each
      // entry needs a new place, since the wider mask uses one more bit of its hash.
      std::vector<Slot> old(slots.size() * 2);
      old.swap(slots);
      mask = slots.size() - 1;
      for (const Slot& s : old) {
        if (!s.text) continue;
        size_t to = s.hash & mask;
        while (slots[to].text) to = (to + 1) & mask;
        slots[to] = s;
      }
      // The empty slot found earlier belonged to the smaller table, so the search starts over with
      // the new mask.
      at = hash & mask;
      while (slots[at].text) at = (at + 1) & mask;
    }
    slots[at] = Slot{hash, key.size(), stored};
    used++;
    return stored;
  }
};

InternIndex& interned() {
  static InternIndex index;
  return index;
}

const char* intern(const char* text) {
  if (!text) return nullptr;
  // By the exact text: pooling without regard to case would hand one
  // string's spelling to another ("rat" for the type name "Rat").
  return interned().intern(text);
}

// The token is read into a stack buffer and interned, so the pointer returned outlives the parse
// and stays good until the pool is reset.
const char* read_text(ParseContext& pc) {
  char text[PARSE_MAX_NAME_LEN + 1];
  pc.read_string(text, sizeof text);
  return intern(text);
}

// Works from the last entry down so that the chain starts at Moves[0] and entries are handed out
// in ascending order. Each entry is overwritten, so a record's list does not survive this;
// charinfo_reset clears the records first.
void threads_moves() {
  if (Moves_ready && Moves_untouched) return;
  Free_moves = nullptr;
  for (int i = MAX_TOTAL_MOVES - 1; i >= 0; i--) {
    Moves[i] = Move_info();
    Moves[i].next = Free_moves;
    Free_moves = &Moves[i];
  }
  Moves_ready = true;
  Moves_untouched = true;
}

// The slot counts as used at once, before its table is parsed. It is put back to defaults because
// read_section leaves some fields alone when their key is absent.
Character_info* take_slot() {
  if (Num_character_infos >= MAX_CHARACTER_INFO)
    critical_error_fmt("characterinfo", 0, "Character_info array is full.  Need to increase MAX_CHARACTER_INFO.");
  Character_info* ci = &Character_infos[Num_character_infos++];
  *ci = Character_info();
  return ci;
}

// The name of a section ("$Character:" or "+Alternate character:"), which
// must be a type of the built-in list.
void read_name(ParseContext& pc, Character_info* ci) {
  // The name keeps the table's spelling, while the kind comes from the built-in list, whose lookup
  // ignores case.
  ci->name = read_text(pc);
  const int row = charinfo_type_row(ci->name);
  if (row < 0)
    critical_error_fmt("characterinfo", 0,
                       "Character type %s doesn't have a species type. Please add one to CharacterInfo.cpp.\n",
                       ci->name);
  ci->kind = Character_type_list[row].kind;
}

// Starts from standard for each damage type, so a table lists only its exceptions. As this also
// runs for alternates, they do not inherit their parent's resistances although they inherit nearly
// everything else.
void read_resistances(ParseContext& pc, Character_info* ci) {
  for (int32_t& r : ci->resistances) r = RESIST_STANDARD;
  if (!pc.optional_string("+Resistances:")) return;
  while (!pc.optional_string("#Resistances End")) {
    const int type = read_word(pc, Damage_type_names, NUM_DAMAGE_TYPES);
    ci->resistances[type] = read_word(pc, Resist_level_names, NUM_RESIST_LEVELS);
  }
}

// A spell named by a quoted string, its chance in percent and, when the line
// goes on, an extra value.
void read_ability(ParseContext& pc, uint16_t* spell, uint16_t* extra, float* chance) {
  // An unknown spell name is not an error: it is stored as 65535. The chance goes from percent to
  // a fraction, so 25 becomes 0.25.
  char name[PARSE_MAX_NAME_LEN + 1];
  pc.read_string(name, sizeof name);
  const int index = spell_find_by_name(name);
  *spell = index < 0 ? 65535 : static_cast<uint16_t>(index);
  *chance = static_cast<float>(pc.read_int()) / 100.0f;
  // The extra value is optional, so the rest of the line is examined first: reading an integer
  // outright would run on into the next line's key.
  pc.skip_space_in_line();
  const char* c = pc.cursor();
  *extra = (c && *c && *c != '\r' && *c != '\n') ? static_cast<uint16_t>(pc.read_int()) : 0;
}

// Negative when the name is unknown. Callers must test this before indexing: the chain keys turn
// it into SKILL_NONE and a skill level is dropped.
int read_skill_name(ParseContext& pc) {
  char name[PARSE_MAX_NAME_LEN + 1];
  pc.read_string(name, sizeof name);
  return skill_lookup(name);
}

// A footstep sound, registered with the sound table at once (-1 while the
// sound table has no room for it or its file is missing).
// The sound table's answers for footsteps while charinfo_init reads every
// table: most types keep the default footsteps, and within one pass an
// answer (an index, or -1 while the file is missing) does not change. Names
// are pooled, so they are told apart by address.
struct FootstepAsk {
  const char* name;
  float min_distance, volume, rolloff;
  bool operator==(const FootstepAsk& o) const {
    return name == o.name && min_distance == o.min_distance && volume == o.volume && rolloff == o.rolloff;
  }
};
struct FootstepAskHash {
  // Hashes the name alone; the same sound asked for with other distances or volumes lands in the
  // same bucket and is told apart by the equality above.
  size_t operator()(const FootstepAsk& a) const { return std::hash<const void*>()(a.name); }
};
// Points at a map local to charinfo_init during its pass and is null otherwise; null means the
// sound table is asked each time.
std::unordered_map<FootstepAsk, int, FootstepAskHash>* Footstep_answers = nullptr;
// The default footsteps as a pass answered them: most types keep the
// defaults, and each would otherwise ask ten times what the first was told.
// Valid only within the pass that filled them.
TableSound Default_footstep_sounds[2][NUM_FOOTSTEP_SURFACES];
bool Default_footsteps_answered = false;

// The record keeps the three settings as bytes, clamped to 0..255 with fractions dropped: a volume
// of 0.9 becomes 229 and a minimum distance of 5.0 becomes 5. The sound table itself is given the
// unrounded floats.
void footstep_sound(TableSound& s, const char* name, float min_distance, float volume, float rolloff) {
  s = TABLE_SOUND_NONE;
  s.file_name = intern(name);
  s.volume = static_cast<uint8_t>(std::fmin(std::fmax(volume * 255.0f, 0.0f), 255.0f));
  s.min_distance = static_cast<uint8_t>(std::fmin(std::fmax(min_distance, 0.0f), 255.0f));
  s.rolloff = static_cast<uint8_t>(std::fmin(std::fmax(rolloff, 0.0f), 255.0f));
  if (!Footstep_answers) {
    s.index = snd_load(s.file_name, min_distance, volume, rolloff, 0, false);
    return;
  }
  // try_emplace inserts -1 only when the key is new and reports that in asked, so each distinct
  // request reaches the sound table once per pass, and a failed load is remembered as well.
  const auto [it, asked] = Footstep_answers->try_emplace(FootstepAsk{s.file_name, min_distance, volume, rolloff}, -1);
  if (asked) it->second = snd_load(s.file_name, min_distance, volume, rolloff, 0, false);
  s.index = it->second;
}

// The default footsteps pooled: most types keep them, and they are pooled
// once until the pool is cleared.
const char* Pooled_default_footsteps[2][NUM_FOOTSTEP_SURFACES] = {};

// The reference lets the first call fill the cached entry. These pointers lead into the string
// pool, so charinfo_reset has to null them when it empties the pool.
const char* default_footstep(int foot, int surface) {
  const char*& pooled = Pooled_default_footsteps[foot][surface];
  if (!pooled) pooled = intern(Default_footsteps[foot][surface]);
  return pooled;
}

// Without the key a type gets one set of defaults. Otherwise each "+Footstep sounds:" adds a set:
// three shared settings, then a name per surface for the left foot, then the same for the right.
void read_footsteps(ParseContext& pc, Character_info* ci) {
  for (auto& foot : ci->footsteps)
    for (auto& set : foot)
      for (TableSound& sound : set) sound = TABLE_SOUND_NONE;
  if (!pc.check_string("+Footstep sounds:")) {
    ci->footstep_set_count = 1;
    // Both conditions matter: the copied sounds carry sound table indices, which hold only within
    // the pass that obtained them.
    if (Footstep_answers && Default_footsteps_answered) {
      for (int foot = 0; foot < 2; foot++)
        for (int s = 0; s < NUM_FOOTSTEP_SURFACES; s++) ci->footsteps[foot][0][s] = Default_footstep_sounds[foot][s];
      return;
    }
    for (int foot = 0; foot < 2; foot++)
      for (int s = 0; s < NUM_FOOTSTEP_SURFACES; s++) {
        footstep_sound(ci->footsteps[foot][0][s], default_footstep(foot, s), 5.0f, 0.9f, 1.0f);
        Default_footstep_sounds[foot][s] = ci->footsteps[foot][0][s];
      }
    // Outside a pass the copies above are written too, but the flag stays false, so they are not
    // reused.
    Default_footsteps_answered = Footstep_answers != nullptr;
    return;
  }
  ci->footstep_set_count = 0;
  while (pc.check_string("+Footstep sounds:")) {
    // The key is only looked at before this test, not consumed, so the error is reported at the
    // surplus set itself.
    if (ci->footstep_set_count >= MAX_FOOTSTEP_SETS) pc.error("at most 3 footstep sound sets");
    pc.require_string("+Footstep sounds:");
    const int set = ci->footstep_set_count++;
    const float min_distance = pc.read_float();
    const float volume = pc.read_float();
    const float rolloff = pc.read_float();
    for (int foot = 0; foot < 2; foot++) {
      for (int s = 0; s < NUM_FOOTSTEP_SURFACES; s++) {
        char name[TABLE_SOUND_NAME_MAX + 1];
        pc.read_string(name, sizeof name);
        footstep_sound(ci->footsteps[foot][set][s], name, min_distance, volume, rolloff);
      }
    }
  }
}

// "+Allowed weapon classes:": the rest of the line split at tabs and quotes.
void read_weapon_classes(ParseContext& pc, Character_info* ci) {
  // All bits set means no restriction. Once the key is present the mask starts from zero, so only
  // classes named on the line are allowed.
  ci->allowed_weapon_classes = 0xFFFFFFFFu;
  if (!pc.optional_string("+Allowed weapon classes:")) return;
  char line[512];
  pc.skip_space_in_line();
  if (!pc.read_line(line, sizeof line)) pc.error("a line of weapon class names");
  ci->allowed_weapon_classes = 0;
  // strtok writes terminators into line and merges neighbouring separators. For "A" "B" in quotes
  // with a space between, the pieces are A, a single space and B; the space trims to nothing and
  // is skipped.
  for (char* piece = strtok(line, "\t\""); piece; piece = strtok(nullptr, "\t\"")) {
    char* end = piece + strlen(piece);
    while (*piece == ' ') piece++;
    while (end > piece && (end[-1] == ' ' || end[-1] == '\r')) *--end = '\0';
    if (!*piece) continue;
    // Unknown class names are passed over. A class index has to be below 32 to fit the mask.
    const int c = word_index(Weapon_class_names, NUM_WEAPON_CLASSES, piece);
    if (c >= 0) ci->allowed_weapon_classes |= 1u << c;
  }
}

// Gives the record the path type of its animation folder, registering the folder the first time it
// is met.
void register_anim_folder(Character_info* ci, const char* folder) {
  // Put together by hand: every table registers its folder, and formatting
  // the path took more than looking it up.
  static constexpr char prefix[] = "data\\ca\\";
  char dir[300];
  size_t n = sizeof prefix - 1;
  std::memcpy(dir, prefix, n);
  // One byte is kept for the terminator; with the 8-character prefix, a folder name is cut after
  // 291 characters.
  for (const char* f = folder ? folder : ""; *f && n + 1 < sizeof dir; f++) dir[n++] = *f;
  dir[n] = '\0';
  // Looked up in lower case (the game keeps the C locale: A-Z only).
  char key[sizeof dir];
  for (size_t i = 0; i < n; i++) key[i] = dir[i] >= 'A' && dir[i] <= 'Z' ? static_cast<char>(dir[i] + 32) : dir[i];
  // The key has no terminator, hence the explicit length. Folders differing only in case share one
  // path type, registered under the first spelling met.
  auto it = anim_folders().find(std::string_view(key, n));
  if (it == anim_folders().end())
    it = anim_folders().emplace(std::string(key, n), vfile_add_path_type(dir, ".mvf")).first;
  ci->anim_path_type = it->second;
}

// Used for moves and for the alert sound; without the key the output is TABLE_SOUND_NONE rather
// than whatever it held before.
void read_move_sound(ParseContext& pc, const char* folder, TableSound& out) {
  out = TABLE_SOUND_NONE;
  if (!pc.optional_string("$Sound:")) return;
  table_sound_read(pc, intern, folder, out);
}

// Reads one move after its "+Move:" key. Non-boss types drop some variations, but the variation is
// known only late and the parser must get past the whole entry anyway, so the move is built first
// and removed at the end.
void read_move(ParseContext& pc, Character_info* ci, const char* sound_folder, bool boss) {
  const int list = read_word(pc, Move_list_names, NUM_NAMED_MOVE_LISTS);
  Move_info* m = move_info_alloc();
  m->list = list;
  // Moves are pushed on the front, so a list runs in reverse table order and a search that stops
  // at the first match prefers the move written last.
  m->next = ci->moves[list];
  ci->moves[list] = m;
  pc.require_string("$Animation:");
  m->animation = read_text(pc);
  // Accepted so that such tables parse; nothing is stored for it.
  pc.optional_string("+Turning");
  if (pc.optional_string("+Animation class:")) {
    // Named classes replace the mask the move starts with. Class names are read until "$Action:"
    // comes up, so at least one must follow the key.
    m->class_mask = 0;
    do {
      m->class_mask |= 1u << read_word(pc, Weapon_class_names, NUM_WEAPON_CLASSES);
    } while (!pc.check_string("$Action:"));
  }
  pc.require_string("$Action:");
  m->action = read_text(pc);
  read_move_sound(pc, sound_folder, m->sound);
  if (pc.optional_string("$Effect:")) m->effect = read_text(pc);
  // Location and variation may come in either order; if one is repeated, the last value counts.
  for (;;) {
    if (pc.optional_string("$Location:")) m->location = read_word(pc, Location_names, NUM_LOCATIONS);
    else if (pc.optional_string("$Variation:")) m->variation = read_word(pc, Variation_names, NUM_VARIATIONS);
    else break;
  }
  if (pc.optional_string("$Contact tag:")) {
    m->contact_tag = read_text(pc);
    // Either phrase is consumed without being stored, so that the next key is found where it is
    // expected.
    if (!pc.optional_string("on primary prop")) pc.optional_string("on secondary prop");
  }
  int triggers = 0;
  while (pc.check_string("$Trigger:")) {
    if (triggers >= MAX_MOVE_TRIGGERS) pc.error("at most 3 triggers in a move");
    pc.require_string("$Trigger:");
    m->triggers[triggers].type = read_word(pc, Trigger_type_names, NUM_TRIGGER_TYPES);
    // Scaled by one thirtieth: a table value of 15 becomes about 0.5.
    m->triggers[triggers].time = pc.read_float() * 0.03333333f;
    triggers++;
  }
  if (!boss && boss_only_variation(m->variation)) {
    // The move is still the head of its list, so restoring the head unlinks it. This must come
    // before the free, which overwrites next.
    ci->moves[list] = m->next;
    move_info_free(m);
  }
}

// The item a drop names; one that does not exist is refused at its name, as
// the drop would otherwise hand out item -1.
int read_drop_item(ParseContext& pc, const char* field) {
  char name[PARSE_MAX_NAME_LEN + 1];
  // Leading space is skipped before the position is saved, so that a refusal points at the name
  // and not at the space before it.
  pc.skip_space();
  ParsePos at;
  pc.save_pos(at);
  pc.read_string(name, sizeof name);
  const int item = item_lookup(name);
  if (item < 0) {
    pc.restore_pos(at);
    char expected[64];
    snprintf(expected, sizeof expected, "the name of an item of items.tbl for %s", field);
    pc.error(expected);
  }
  return item;
}

// All "+Drop:" lines come before the "+Multiplayer Drop:" lines, as the first loop does not run
// again once the second has begun.
void read_drops(ParseContext& pc, Character_info* ci) {
  while (pc.optional_string("+Drop:")) {
    const int item = read_drop_item(pc, "+Drop:");
    const int pct = pc.read_int();
    // Drops past the limit are still parsed, and their item names still checked, before being
    // discarded; testing earlier would leave their text in the parser's way.
    if (ci->drop_count >= MAX_DROPS) continue;
    ci->drop_items[ci->drop_count] = item;
    ci->drop_chances[ci->drop_count++] = static_cast<float>(pct) / 100.0f;
  }
  while (pc.optional_string("+Multiplayer Drop:")) {
    const int item = read_drop_item(pc, "+Multiplayer Drop:");
    const int pct = pc.read_int();
    const int count = pc.read_int();
    if (ci->mp_drop_count >= MAX_MP_DROPS) continue;
    const int i = ci->mp_drop_count++;
    ci->mp_drop_items[i] = item;
    ci->mp_drop_chances[i] = static_cast<float>(pct) / 100.0f;
    ci->mp_drop_counts[i] = count;
  }
}

void dump_moves(FILE* f, const Character_info* ci) {
  std::fprintf(f, "num mvfs: %d\n", charinfo_move_count(ci));
  for (int list = 0; list < NUM_MOVE_LISTS; list++) {
    for (const Move_info* m = ci->moves[list]; m; m = m->next) std::fprintf(f, "\t\"%s\"\n", m->animation);
  }
}

// Keys are read in one fixed order, so a required key out of place stops the parse, and most
// absent optional keys store a default. Steps that need earlier results come late: the trip and
// push flags need the moves, and alternates copy the finished record.
void read_section(ParseContext& pc, Character_info* ci) {
  pc.require_string("$Character:");
  read_name(pc, ci);
  ci->flags = 0;
  ci->current_class_mask = 0;
  ci->portrait = pc.optional_string("+Portrait Filename:") ? read_text(pc) : nullptr;
  ci->texture_effect = pc.optional_string("+Texture Effect:") ? read_text(pc) : nullptr;
  // Flags may appear in any order, so passes over the key list repeat until one finds nothing.
  // With "+Flying" before "+Edged", the first pass takes "+Flying", the second "+Edged", and the
  // third ends the loop.
  for (bool any = true; any;) {
    any = false;
    for_each_key<sizeof Flag_keys / sizeof Flag_keys[0]>([&](auto i) {
      if (pc.optional_string(Flag_keys[i])) {
        ci->flags |= Flag_bits[i];
        pc.optional_string(":");
        any = true;
      }
    });
  }
  ci->vfx = pc.optional_string("+Vfx:") ? read_text(pc) : nullptr;
  pc.require_string("$Size:");
  ci->size = read_word(pc, Size_names, NUM_SIZES);
  pc.require_string("$Team:");
  ci->team = read_word(pc, Team_names, NUM_TEAMS);
  int points[4];
  // Hit points are scaled for two kinds; the scaled value must fit the field
  // too, so a number that would not is refused where it stands.
  const int scale = ci->kind == 176 ? 3 : ci->kind == 66 ? 2 : 1;
  for_each_key<4>([&](auto i) {
    pc.require_string(Point_keys[i]);
    // Only the first two keys are hit points and take the scale. At scale 3 the limit is 21845,
    // which gives exactly 65535; at scale 2 it is 32767, which gives 65534.
    points[i] = pc.read_int_in(0, 65535 / (i < 2 ? scale : 1), Point_keys[i]);
  });
  ci->max_hit_points = static_cast<uint16_t>(points[0] * scale);
  ci->hit_points = static_cast<uint16_t>(points[1] * scale);
  ci->max_ability_points = static_cast<uint16_t>(points[2]);
  ci->ability_points = static_cast<uint16_t>(points[3]);
  // This value and the next two are required by the format but not kept; they are read to move the
  // parser past them.
  pc.require_string("$Aggressiveness:");
  pc.read_float();
  pc.require_string("$Teamwork:");
  pc.read_float();
  pc.require_string("$Conservation:");
  pc.read_float();
  // Given in percent: 75 becomes 0.75, and a table without the key gets 0.5.
  ci->intelligence = pc.optional_string("+Intelligence:") ? pc.read_float() / 100.0f : 0.5f;
  ci->experience_gained =
      pc.optional_string("$Experience Gained:") ? static_cast<uint16_t>(pc.read_int_in(0, 65535, "$Experience Gained:")) : 0;
  ci->level = pc.optional_string("$Level:") ? pc.read_int() : 1;
  pc.require_string("$Attack Radius:");
  ci->attack_radius = pc.read_float();
  ci->default_weapon_count = 0;
  while (pc.check_string("$Default Weapon:")) {
    if (ci->default_weapon_count >= MAX_DEFAULT_WEAPONS) pc.error("at most 2 default weapons");
    pc.require_string("$Default Weapon:");
    char item[PARSE_MAX_NAME_LEN + 1];
    pc.read_string(item, sizeof item);
    const int index = item_lookup(item);
    if (index < 0)
      critical_error_fmt("characterinfo", 0, "Unable to locate default weapon %s for character %s", item, ci->name);
    const int n = ci->default_weapon_count++;
    ci->default_weapons[n] = static_cast<uint16_t>(index);
    // Without "made of" the weapon gets material 0.
    ci->default_weapon_materials[n] = pc.optional_string("made of") ? read_word(pc, Material_names, NUM_MATERIALS) : 0;
  }
  // Without this key the record keeps the damage it already has.
  if (pc.optional_string("$Damage:")) ci->damage = static_cast<uint16_t>(pc.read_int_in(0, 65535, "$Damage:"));
  if (pc.optional_string("+Special ability:")) read_ability(pc, &ci->special_spell, &ci->special_extra, &ci->special_chance);
  if (pc.optional_string("+Reflex ability:")) read_ability(pc, &ci->reflex_spell, &ci->reflex_extra, &ci->reflex_chance);
  pc.require_string("$Field of view range:");
  ci->fov_range = pc.read_float();
  pc.require_string("$Detection range:");
  ci->detection_range = pc.read_float();
  pc.require_string("$Speedup rate:");
  // Both the speedup and slowdown rates are stored halved: 3.0 in the table becomes 1.5.
  ci->speedup_rate = pc.read_float() * 0.5f;
  pc.require_string("$Slowdown rate:");
  ci->slowdown_rate = pc.read_float() * 0.5f;
  pc.require_string("$Slow turn rate:");
  ci->slow_turn_rate = pc.read_float();
  pc.require_string("$Fast turn rate:");
  ci->fast_turn_rate = pc.read_float();
  pc.require_string("$Moving turn rate:");
  ci->moving_turn_rate = pc.read_float();
  ci->icon_height = pc.optional_string("$Icon Height:") ? pc.read_float() : 2.0f;

  // A bone of -1 means not looked up yet; charinfo_resolve_tags searches only for tags in that
  // state.
  for (int i = 0; i < NUM_PROP_SLOTS; i++) ci->prop_tags[i] = nullptr, ci->prop_tag_bones[i] = -1;
  ci->default_prop_tag = PROP_SLOT_NONE;
  // Both keys fill a slot in the same way; the default form also records which slot it was, the
  // last one winning.
  for (;;) {
    bool is_default = pc.optional_string("$Default Prop Tag:");
    if (!is_default && !pc.optional_string("$Prop Tag:")) break;
    const int slot = read_word(pc, Prop_slot_names, NUM_PROP_SLOTS);
    pc.skip_space_in_line();
    // The word is optional, and is taken only when a space, tab or quote follows, so a tag that
    // merely begins with those two letters is not cut short.
    if (pc.check_string("is ") || pc.check_string("is\t") || pc.check_string("is\"")) pc.optional_string("is");
    ci->prop_tags[slot] = read_text(pc);
    if (is_default) ci->default_prop_tag = slot;
  }

  read_resistances(pc, ci);

  memset(ci->skills, 0, sizeof ci->skills);
  // A starting level that a "$Skill:" line for the same skill replaces.
  ci->skills[2] = 10;
  for_each_key<4>([&](auto i) {
    int skill = SKILL_NONE;
    if (pc.optional_string(Chain_keys[i])) {
      // A chain key with an unknown skill name ends up the same as an absent key: SKILL_NONE.
      skill = read_skill_name(pc);
      if (skill < 0) skill = SKILL_NONE;
    }
    ci->chain[Chain_byte[i]] = static_cast<uint8_t>(skill);
  });
  while (pc.optional_string("$Skill:")) {
    const int skill = read_skill_name(pc);
    // The level is read before the skill is tested, so a line with an unknown name is still
    // consumed whole.
    const int level = pc.read_int_in(0, 255, "$Skill:");
    if (skill >= 0) ci->skills[skill] = static_cast<uint8_t>(level);
  }

  read_footsteps(pc, ci);
  ci->skin_material = pc.optional_string("+Skin:") ? read_word(pc, Material_names, NUM_MATERIALS) : 1;
  // The heads must be null before the first move is read, since each move links to whatever head
  // it finds.
  for (Move_info*& head : ci->moves) head = nullptr;
  read_weapon_classes(pc, ci);
  if (pc.optional_string("+Anim Folder:")) {
    char folder[PARSE_MAX_NAME_LEN + 1];
    pc.read_string(folder, sizeof folder);
    register_anim_folder(ci, folder);
  } else {
    register_anim_folder(ci, ci->name);
  }
  char sound_folder[PARSE_MAX_NAME_LEN + 1] = {};
  if (pc.optional_string("+Sound Folder:")) pc.read_string(sound_folder, sizeof sound_folder);
  // Without a sound folder the type's own name serves, as it does for animations. The pointer may
  // lead into the local buffer, so it must not be stored in the record.
  const char* folder = sound_folder[0] ? sound_folder : ci->name;
  const bool boss = charinfo_is_boss_kind(ci->kind);
  while (pc.optional_string("+Move:")) read_move(pc, ci, folder, boss);
  // A type without the move for lying tripped, or for being pushed, is marked as immune. The
  // search must not be strict: current_class_mask is still 0 here, so a strict search would find
  // nothing for a hero.
  if (!charinfo_get_move(ci, MOVE_STATE, VARIATION_TRIPPED_LIE_DOWN, false)) ci->flags |= CIF_NOTRIP;
  if (!charinfo_get_move(ci, MOVE_MISC, VARIATION_PUSHED, false)) ci->flags |= CIF_NOPUSH;
  read_drops(pc, ci);
  if (pc.optional_string("+Alert:")) read_move_sound(pc, folder, ci->alert_sound);
  // The light is all or nothing: once its position tag is given, the colour and attenuation are
  // required too.
  if (pc.optional_string("+CharacterLightPos:")) {
    ci->light_tag = read_text(pc);
    pc.require_string("+LightColor:");
    float color[3] = {};
    if (pc.read_float_list(color, 3) != 3) pc.error("three light colour values");
    memcpy(ci->light_color, color, sizeof color);
    pc.require_string("+LightAtten:");
    ci->light_atten = pc.read_float();
    ci->has_light = 1;
  }
  ci->alt_texture_set = alt_textures_base_index(ci->name);
  ci->alt_texture_variant = 0;
  ci->parent = nullptr;
  if (Dump_file) dump_moves(Dump_file, ci);
  // An alternate begins as a copy of the finished parent, then reads its own name, kind and
  // resistances. The copied list heads make both records share the same moves, so freeing or
  // relinking a move through one changes the other. Those moves were filtered by the parent's
  // kind.
  while (pc.optional_string("+Alternate character:")) {
    Character_info* alt = take_slot();
    *alt = *ci;
    read_name(pc, alt);
    read_resistances(pc, alt);
    alt->alt_texture_variant = 1;
    // The set is the parent's, and only when that set has a group for the alternate's name;
    // otherwise -1.
    alt->alt_texture_set = alt_textures_find_group(ci->name, alt->name) ? alt_textures_base_index(ci->name) : -1;
    alt->parent = ci;
    if (Dump_file) dump_moves(Dump_file, alt);
  }
}

// Returns the main record; alternates sit in the slots after it and are reached by lookup.
Character_info* read_table(ParseContext& pc) {
  if (!Moves_ready) threads_moves();
  pc.require_string("#Character Info");
  Character_info* ci = take_slot();
  ci->checksum = pc.crc();
  // A table must name its type: a record without a name could never be
  // looked up and would break every lookup that compares names.
  do {
    // Further sections in the same table are read into this same record, so each field they assign
    // replaces the earlier value.
    read_section(pc, ci);
  } while (!pc.optional_string("#End"));
  return ci;
}

}  // namespace

int charinfo_type_row(const char* name) {
  if (!name) return -1;
  // Every table names its type, and the list is fixed: it is indexed once,
  // by the name in lower case (letters A-Z only, as the comparison folds
  // them), the first row of a name winning as in a scan.
  struct Index {
    std::vector<std::string> keys;  // reserved whole: the views stay put
    std::unordered_map<std::string_view, int> rows;
    Index() {
      // Short strings keep their characters inside the string object, so if the vector
      // reallocated, the views used as map keys would be left pointing at freed memory.
      keys.reserve(NUM_CHARACTER_TYPES);
      for (int i = 0; i < NUM_CHARACTER_TYPES; i++) {
        if (!Character_type_list[i].name) continue;
        std::string& key = keys.emplace_back(Character_type_list[i].name);
        for (char& c : key)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        rows.emplace(key, i);
      }
    }
  };
  static const Index index;
  char key[PARSE_MAX_NAME_LEN + 1];
  size_t n = 0;
  for (; name[n]; n++) {
    // A name too long for the buffer is looked up by scanning the list, so it is never compared in
    // truncated form.
    if (n + 1 >= sizeof key) return record_index(Character_type_list, NUM_CHARACTER_TYPES, name);
    key[n] = name[n] >= 'A' && name[n] <= 'Z' ? static_cast<char>(name[n] + 32) : name[n];
  }
  const auto it = index.rows.find(std::string_view(key, n));
  return it == index.rows.end() ? -1 : it->second;
}

bool charinfo_is_boss_kind(int kind) {
  for (int k : BOSS_KINDS) {
    if (k == kind) return true;
  }
  return false;
}

// Appends a new record on each call without looking for one of the same name. The dump header uses
// the file name up to its last dot.
Character_info* charinfo_load_table(const char* filename) {
  ParseContext pc;
  if (pc.open(filename, Characterinfo_path_type >= 0 ? Characterinfo_path_type : VFILE_ANY_TYPE) != 0)
    critical_error_fmt("characterinfo", 0, "Couldn't open %s for parsing", filename);
  if (Dump_file) {
    char species[PARSE_MAX_NAME_LEN + 1];
    snprintf(species, sizeof species, "%s", filename);
    if (char* dot = strrchr(species, '.')) *dot = '\0';
    std::fprintf(Dump_file, "\nspecies name: \"%s\"\n", species);
    std::fprintf(Dump_file, "hash species name: %d\n", charinfo_species_hash(species));
  }
  return read_table(pc);
}

// Parses a table already in memory. The length is converted to an unsigned size, so it must not be
// negative.
Character_info* charinfo_load_table_text(const char* filename, const char* text, int length) {
  ParseContext pc;
  pc.open_memory(filename, text, static_cast<size_t>(length));
  return read_table(pc);
}

// Order matters here: the dump file is opened before the tables that write to it, the move pool is
// threaded before any move is taken, and the spell runs are built once all the moves are in.
void charinfo_init() {
  if (Initialised) return;
  Initialised = true;
  if (Dump_wanted) {
    char path[1024];
    if (charinfo_user_data_path("svf_info.txt", path, sizeof path)) Dump_file = std::fopen(path, "w");
  }
  threads_moves();
  {
    // Kept for this pass only: between passes sounds may come and go.
    std::unordered_map<FootstepAsk, int, FootstepAskHash> answers;
    // Declared after the map, so it is destroyed first: the global pointer is null again before
    // the map it points at is gone, however the block is left.
    struct Scope {
      explicit Scope(decltype(answers)* a) {
        Footstep_answers = a;
        Default_footsteps_answered = false;
      }
      ~Scope() {
        Footstep_answers = nullptr;
        Default_footsteps_answered = false;
      }
    } scope(&answers);
    for (const CharacterTypeRow& row : Character_type_list) {
      if (!row.load) continue;
      // The type's name in lower case with the extension, cut where the
      // room ends. Lowered by hand (the game keeps the C locale: A-Z only),
      // as a call into the C library for each letter cost more than the copy.
      char file[PARSE_MAX_NAME_LEN + 1];
      // For a row named "Rat" this builds "rat.tbl".
      size_t n = 0;
      for (const char* from : {row.name, ".tbl"})
        for (const char* p = from; *p && n + 1 < sizeof file; p++)
          file[n++] = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p + 32) : *p;
      file[n] = '\0';
      charinfo_load_table(file);
    }
  }
  charinfo_build_castable_spells();
  int moves = 0;
  for (int i = 0; i < Num_character_infos; i++) moves += charinfo_move_count(&Character_infos[i]);
  console_printf("Read the character tables: %d character types, %d moves\n", Num_character_infos, moves);
  if (Dump_file) {
    std::fprintf(Dump_file, "\n%s", "#end");
    std::fclose(Dump_file);
    Dump_file = nullptr;
  }
}

// Fills the flat array run by run: if the first type has two spells and the next three, their runs
// start at 0 and 2. It starts from zero each time, so it can be repeated after move lists change.
// Two cast moves with the same spell give two entries.
void charinfo_build_castable_spells() {
  int used = 0;
  for (int i = 0; i < Num_character_infos; i++) {
    Character_info* ci = &Character_infos[i];
    ci->castable_spell_count = 0;
    // Set even for types that get no spells, where it points at the start of the next run; readers
    // must go by the count.
    ci->castable_spells = &Castable_spells[used];
    if (charinfo_is_hero(ci->kind) || charinfo_is_boss_kind(ci->kind)) continue;
    for (const Move_info* m = ci->moves[MOVE_CAST]; m; m = m->next) {
      const int spell = spell_find_by_variation(m->variation);
      // Variation 0 is left out even if a spell answers to it.
      if (spell < 0 || m->variation == 0) continue;
      if (used >= MAX_CASTABLE_SPELLS)
        critical_error_fmt("characterinfo", 0,
                           "Castable spell list is full (%d spells) at character %s.  Need to increase "
                           "MAX_CASTABLE_SPELLS.",
                           MAX_CASTABLE_SPELLS, ci->name ? ci->name : "");
      Castable_spells[used++] = static_cast<int16_t>(spell);
      ci->castable_spell_count++;
    }
  }
}

// Everything that points into the moves or the string pool is dropped along with them: records,
// intern index and cached footstep names. Leaving the index filled would make intern return text
// the pool has since reused.
void charinfo_reset() {
  for (int i = 0; i < Num_character_infos; i++) Character_infos[i] = Character_info();
  Num_character_infos = 0;
  threads_moves();
  interned().clear();
  for (auto& foot : Pooled_default_footsteps)
    for (const char*& name : foot) name = nullptr;
  pool().reset();
  Initialised = false;
}

int charinfo_lookup(const char* name) { return record_index(Character_infos, Num_character_infos, name); }

int charinfo_find_by_kind(int kind) {
  for (int i = 0; i < Num_character_infos; i++) {
    if (Character_infos[i].kind == kind) return i;
  }
  return -1;
}

// Rotates the hash left by 6 bits and mixes in each letter in lower case, so case does not matter.
// For "ab" it goes from 97 to 6208 and then, with 98 mixed in, to 6178. Null gives -1 and an empty
// name 0.
int32_t charinfo_species_hash(const char* name) {
  if (!name) return -1;
  uint32_t h = 0;
  for (const char* p = name; *p; p++) {
    h = (h << 6) | (h >> 26);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    h ^= static_cast<uint32_t>(tolower(static_cast<unsigned char>(*p)));
  }
  return static_cast<int32_t>(h);
}

const Move_info* charinfo_find_move(const Character_info* ci, int move_id) {
  if (!ci) return nullptr;
  for (int list = 0; list < NUM_MOVE_LISTS; list++) {
    for (const Move_info* m = ci->moves[list]; m; m = m->next) {
      // A parry or flinch with location 1 is passed over even when its slot equals move_id, and
      // the search goes on.
      if ((list == MOVE_PARRY || list == MOVE_FLINCH) && m->location == 1) continue;
      if (m->anim_slot == move_id) return m;
    }
  }
  return nullptr;
}

namespace {

// For types other than heroes the first match is returned, whatever its weapon classes and strict
// say. A hero's move must also have an animation slot and share a class with current_class_mask;
// failing that, the first match of any kind is returned, or null when strict.
template <class Match>
const Move_info* get_move(const Character_info* ci, int list, bool strict, Match match) {
  if (!ci || list < 0 || list >= NUM_MOVE_LISTS) return nullptr;
  const Move_info* fallback = nullptr;
  for (const Move_info* m = ci->moves[list]; m; m = m->next) {
    if (!match(m)) continue;
    if (!charinfo_is_hero(ci->kind)) return m;
    if (m->anim_slot >= 0 && (m->class_mask & ci->current_class_mask)) return m;
    if (!fallback) fallback = m;
  }
  return strict ? nullptr : fallback;
}

}  // namespace

const Move_info* charinfo_get_move(const Character_info* ci, int list, int variation, bool strict) {
  return get_move(ci, list, strict, [&](const Move_info* m) { return m->variation == variation; });
}

const Move_info* charinfo_get_move_by_location(const Character_info* ci, int list, int location, bool strict) {
  return get_move(ci, list, strict, [&](const Move_info* m) { return m->location == location; });
}

// Writes one entry for each matching move, duplicates included, so out needs room for as many
// entries as the list has moves. Unlike get_move, the class mask applies to all types here; a
// current mask of 0 yields nothing.
int charinfo_collect_variations(int* out, const Character_info* ci, int list, int excluded_variation) {
  if (!ci || list < 0 || list >= NUM_MOVE_LISTS) return 0;
  int n = 0;
  for (const Move_info* m = ci->moves[list]; m; m = m->next) {
    if (m->variation < 1 || m->variation > 5 || m->variation == excluded_variation) continue;
    if (!(m->class_mask & ci->current_class_mask)) continue;
    out[n++] = m->variation;
  }
  return n;
}

// A null move gives 0, but a move that lacks the trigger is a critical error, so ask only for a
// trigger the move is known to have.
float move_trigger_time(const Move_info* move, int trigger_type) {
  if (!move) return 0.0f;
  for (const MoveTrigger& t : move->triggers) {
    if (t.type == trigger_type) return t.time;
  }
  critical_error_fmt("characterinfo", 0, "Trigger not found.");
}

// Each move is tested by action and then by animation name, ignoring case, and the first to fit
// either way wins. The result is that move's slot, which is not checked here.
int charinfo_find_move_by_name(const Character_info* ci, const char* name) {
  if (!ci || !name) return -1;
  const size_t n = strlen(name);
  for (int list = 0; list < NUM_MOVE_LISTS; list++) {
    for (const Move_info* m = ci->moves[list]; m; m = m->next) {
      if (m->action && strcasecmp(m->action, name) == 0) return m->anim_slot;
      // Equality over n characters proves the animation name is at least that long, so reading its
      // character n is valid. "walk" then fits "Walk.mvf" but not "walk2.mvf".
      if (!m->animation || strncasecmp(m->animation, name, n) != 0) continue;
      if (m->animation[n] == '\0' || strcasecmp(m->animation + n, ".mvf") == 0) return m->anim_slot;
    }
  }
  return -1;
}

// Alternates share their parent's moves, so a sum over all records counts those moves once for
// each record.
int charinfo_move_count(const Character_info* ci) {
  int n = 0;
  for (int list = 0; ci && list < NUM_MOVE_LISTS; list++) {
    for (const Move_info* m = ci->moves[list]; m; m = m->next) n++;
  }
  return n;
}

// Turns tag names into bone numbers once per record, as guarded by the flag. A call without a
// lookup function does not set the flag, so a later call can still do the work.
void charinfo_resolve_tags(Character_info* ci, const void* base_character, CharinfoBoneLookup lookup,
                           CharinfoBoneDistance distance) {
  if (!ci || (ci->flags & CIF_TAGS_RESOLVED) || !lookup) return;
  for (int i = 0; i < NUM_PROP_SLOTS; i++) {
    if (ci->prop_tags[i] && ci->prop_tag_bones[i] == -1)
      ci->prop_tag_bones[i] = static_cast<int16_t>(lookup(base_character, ci->prop_tags[i]));
  }
  ci->attack_tag_count = 0;
  // Looks for "$Attack01", "$Attack02" and so on, and packs the bones found: if 01 and 03 exist,
  // the count is 2 and entry 1 holds the bone of 03.
  for (int i = 1; i <= NUM_ATTACK_TAGS; i++) {
    char tag[16];
    snprintf(tag, sizeof tag, "$Attack%02d", i);
    const int bone = lookup(base_character, tag);
    if (bone >= 0) ci->attack_tag_bones[ci->attack_tag_count++] = static_cast<int16_t>(bone);
  }
  if (ci->flags & CIF_ELONGATED) {
    ci->head_bone = lookup(base_character, "$head");
    // The height needs both a head bone and a distance function; without either it is 0.
    ci->head_height = (ci->head_bone >= 0 && distance) ? distance(base_character, ci->head_bone) : 0.0f;
  }
  ci->flags |= CIF_TAGS_RESOLVED;
}

// Takes the head of the free chain and resets it, which also clears the link into that chain; the
// caller then sets next itself.
Move_info* move_info_alloc() {
  if (!Moves_ready) threads_moves();
  if (!Free_moves) critical_error_fmt("characterinfo", 0, "Move_info array is full.  Need to increase MAX_TOTAL_MOVES.");
  Move_info* m = Free_moves;
  Free_moves = m->next;
  // Tells threads_moves that the pool no longer matches its fresh state and has to be rebuilt.
  Moves_untouched = false;
  *m = Move_info();
  return m;
}

// The move must already be unlinked from its list, since next is overwritten here, and must be
// freed only once or the chain would loop. It is the next one handed out.
void move_info_free(Move_info* move) {
  if (!move) return;
  move->next = Free_moves;
  Free_moves = move;
}

// Uses XDG_DATA_HOME, then HOME, then the current directory, treating an empty variable as unset.
bool charinfo_user_data_path(const char* name, char* out, int size) {
  std::string dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) dir = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) dir = std::string(home) + "/.local/share";
  else dir = ".";
  dir += "/Quorvane/Orrimund Demo";
  std::error_code ec;
  // A failure is not reported here; it shows when the caller tries to open the file.
  std::filesystem::create_directories(dir, ec);
  const int n = snprintf(out, static_cast<size_t>(size), "%s/%s", dir.c_str(), name);
  // snprintf returns the full length it wanted, so a result equal to size already means the path
  // was cut.
  return n >= 0 && n < size;
}

void charinfo_set_move_dump(bool on) { Dump_wanted = on; }

void charinfo_print_moves(const Character_info* ci) {
  if (!ci) return;
  console_printf("%s: num mvfs: %d\n", ci->name, charinfo_move_count(ci));
  for (int list = 0; list < NUM_MOVE_LISTS; list++) {
    for (const Move_info* m = ci->moves[list]; m; m = m->next) {
      // A dash stands for a list that has no name and for variation 0 or one outside the name
      // table.
      console_printf("\t%s \"%s\" \"%s\" %s\n", list < NUM_NAMED_MOVE_LISTS ? Move_list_names[list] : "-",
                     m->animation ? m->animation : "", m->action ? m->action : "",
                     (m->variation > 0 && m->variation < NUM_VARIATIONS) ? Variation_names[m->variation] : "-");
    }
  }
}

namespace {

ConsoleCommand cc_all_summons("All_summons", "Toggles All_summons", [] {
  console_bool_var("All_summons", "All_summons", All_summons);
});

// Developer view of a type's moves: charinfo_moves "Name".
ConsoleCommand cc_charinfo_moves("charinfo_moves", "Lists the moves of a character type", [] {
  console_get_arg(ARG_STRING);
  const int index = charinfo_lookup(Console_arg.text);
  // When Console_run is false the argument has been asked for, but nothing is printed.
  if (!Console_run) return;
  if (index < 0) {
    console_printf("No character type %s\n", Console_arg.text);
    return;
  }
  charinfo_print_moves(&Character_infos[index]);
});

}  // namespace
