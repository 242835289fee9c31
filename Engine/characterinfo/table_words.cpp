#include "Engine/characterinfo/table_words.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quarn/vfile/path_types.h"
#include "quarn/parse/parse.h"
#include "quarn/vfile/vfile.h"

const char* const Hero_names[NUM_HEROES] = {"Ruvizo", "Zazuru", "Rivud", "Rivadara"};

const char* const Damage_type_names[NUM_DAMAGE_TYPES] = {"fire",     "ice",      "energy", "magic",
                                                          "slashing", "piercing", "blunt"};

const char* const Resist_level_names[NUM_RESIST_LEVELS] = {"weak",   "vulnerable",   "standard",
                                                           "strong", "invulnerable", "strengthen"};

float charinfo_resistance_factor(int level) {
  static const float factors[NUM_RESIST_LEVELS] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f};
  return (level >= 0 && level < NUM_RESIST_LEVELS) ? factors[level] : 0.0f;
}

const char* const Move_list_names[NUM_NAMED_MOVE_LISTS] = {
    "attack", "special attack", "parry", "dodge",  "flinch",         "non-combat flinch", "death", "cast",
    "movement", "misc",         "transition", "ranged attack", "emerge", "banish", "state"};

const char* const Weapon_class_names[NUM_WEAPON_CLASSES] = {
    "none", "swords", "large swords", "maces", "staves", "pole arms", "bows", "crossbows", "daggers"};

const char* const Material_names[NUM_MATERIALS] = {
    "default", "flesh", "leather", "stone",  "wood",   "bone",   "fire",      "water",     "gas",
    "ice",     "copper", "gold",   "bronze", "iron",   "silver", "admantium", "quorvanite"};

const char* const Prop_slot_names[NUM_PROP_SLOTS] = {
    "primary hand",      "secondary hand",    "luggage swords", "luggage maces",    "luggage large swords",
    "luggage staves",    "luggage pole arms", "luggage bows",   "luggage crossbows", "luggage daggers",
    "luggage 1",         "tiger spear01",     "tiger spear02",  "tiger spear03",    "tiger spear04",
    "shield"};

const char* const Trigger_type_names[NUM_TRIGGER_TYPES] = {
    nullptr,        "generic",      "generic 1",  "generic 2",  "generic 3",       "generic 4",  "critical end",
    "impact start", "impact end",   "no interrupt", "swap prop", "start skin anim", "left-foot", "right-foot"};

const char* const Location_names[NUM_LOCATIONS] = {nullptr, "low", "medium", "high"};

// Entries 41-128, 131-139 and 167-193 are the project's own names; the
// numbered and fixed ones keep their places because spells, code and tables
// refer to them by number.
const char* const Variation_names[NUM_VARIATIONS] = {
    nullptr,
    "variation 1", "variation 2", "variation 3", "variation 4", "variation 5", "variation 6", "variation 7",
    "variation 8", "variation 9", "variation 10", "variation 11", "variation 12", "variation 13",
    "variation 14", "variation 15", "variation 16", "variation 17", "variation 18", "variation 19",
    "variation 20", "variation 21", "variation 22", "variation 23", "variation 24", "variation 25",
    "variation 26", "variation 27", "variation 28", "variation 29", "variation 30",
    // 31-40
    "ranged_attack low", "ranged_attack medium", "ranged_attack high", "backward", "stand_to_ready",
    "ready_to_stand", "stand_to_ready_hurt", "ready_to_stand_hurt", "ready_to_cloaked", "cloaked_to_ready",
    // 41-128: spell and skill animations
    "heal", "heal other", "regenerate", "cure poison", "cure blind", "resurrect", "dark bolt", "curse",
    "blind", "silence", "sleep", "drain life", "fear", "shadow", "energy bolt", "lightning",
    "chain lightning", "shock wave", "force push", "paralyze", "haste", "slow", "holy light", "bless",
    "faith", "protect", "turn undead", "holy smite", "sanctuary", "fireball", "fire bolt", "flame wall",
    "burning hands", "fire rain", "immolate", "ice bolt", "frost nova", "ice shards", "freeze", "ice wall",
    "blizzard", "poison cloud", "poison bolt", "power", "invisible", "light", "teleport", "dispel",
    "backstab", "mind drain", "life leech", "confusion", "stamina burst", "added blow", "desperation",
    "icy touch", "shocking grasp", "sacrifice", "axespin", "earthshaker", "mend", "steelskin", "overpower",
    "revitalize", "prayer", "mug", "kick", "push", "trip", "blindness stab", "arm slice", "leg swipe",
    "banish", "summon golem", "summon minotaur", "summon blade", "summon imp", "summon blackfire",
    "summon blood", "summon poison", "summon mist", "summon wraith", "summon jade golem", "summon laharah",
    "summon samurai", "summon jade", "summon water", "summon forest",
    // 129-130
    "status", "area",
    // 131-139: boss attacks
    "Deviziv bite", "Deviziv claw", "Deviziv tail", "Deviziv roar", "Deviziv breath", "Deviziv stomp",
    "Deviziv leap", "Deviziv teleport out", "Deviziv teleport in",
    // 140-166
    "flail", "pick up ready", "tripped fall", "tripped lie down", "tripped get up", "pushed", "stand",
    "ready", "stand hurt", "ready hurt", "walk", "run", "norm walk", "norm run", "walk hurt", "run hurt",
    "norm walk hurt", "norm run hurt", "statscreen light", "statscreen heavy", "hide_ready", "cloaked_ready",
    "cloaked_sneak", "walk up stairs", "walk down stairs", "turn left", "turn right",
    // 167-193: boss attacks
    "gsal swipe 1", "gsal swipe 2", "gsal bite", "gsal spit", "tiger throw", "tiger charge", "tiger swipe",
    "phoenix dive", "phoenix wing", "ghost rider charge", "ghost rider raise", "dadevoz slam",
    "dadevoz throw", "tentacle grab", "tentacle slam", "calvek strike", "calvek oni roar", "zhorek cleave",
    "zhorek summon", "titus erupt", "titus stomp", "pyrul beam", "pyrul missile", "machival cast",
    "evil ruvizo cast", "evil ruvizo strike", "phoenix burning hands"};

const char* const Size_names[NUM_SIZES] = {"small", "medium", "large", "huge"};
const char* const Team_names[NUM_TEAMS] = {"friendly", "neutral", "hostile", "evil"};

int word_index(const char* const* names, int count, const char* name) {
  if (!name) return -1;
  for (int i = 0; i < count; i++) {
    if (names[i] && strcasecmp(names[i], name) == 0) return i;
  }
  return -1;
}

namespace {

constexpr bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// word_char by table, for the walk that reads a bare word a character at a
// time.
struct WordChars {
  bool is[256] = {};
  constexpr WordChars() {
    for (int c = 0; c < 256; c++) is[c] = word_char(static_cast<char>(c));
  }
};
constexpr WordChars Word_chars;

// Table words are ASCII, and the game keeps the C locale: lowering by hand
// gives what the C library would, without a call per entry.
int ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// A word list by its entries in lower case. The lists are fixed arrays of
// the program, so each is indexed the first time it is read from, and a
// word is then found by its text instead of by a walk over every entry. The
// hash is taken a character at a time, so the text's hash at each place a
// word may end is there as the text is read.
uint32_t hash_step(uint32_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * 16777619u; }
constexpr uint32_t HASH_START = 2166136261u;

struct WordIndex {
  struct Slot {
    uint32_t hash = 0;
    uint32_t length = 0;
    int index = -1;  // -1: empty
  };
  std::vector<std::string> keys;  // by entry
  std::vector<Slot> slots;        // open addressing; at most half full
  size_t mask = 0;
  size_t longest = 0;
  bool in_words[256] = {};  // the characters the entries hold, in lower case
  // Each character of the text in lower case where the entries hold it,
  // else 0: the lowering and the test in one look-up per character.
  char lowered_in[256] = {};

  WordIndex(const char* const* names, int count) : keys(static_cast<size_t>(count)) {
    size_t size = 8;
    while (size < 2 * static_cast<size_t>(count)) size *= 2;
    slots.resize(size);
    mask = size - 1;
    for (int i = 0; i < count; i++) {
      if (!names[i]) continue;
      std::string& key = keys[static_cast<size_t>(i)];
      uint32_t h = HASH_START;
      for (const char* c = names[i]; *c; c++) {
        key += static_cast<char>(ascii_lower(static_cast<unsigned char>(*c)));
        h = hash_step(h, key.back());
        in_words[static_cast<unsigned char>(key.back())] = true;
      }
      longest = std::max(longest, key.size());
      // The first entry of a word wins, as in a walk over the list.
      if (find(key.data(), key.size(), h) >= 0) continue;
      size_t at = h & mask;
      while (slots[at].index >= 0) at = (at + 1) & mask;
      slots[at] = Slot{h, static_cast<uint32_t>(key.size()), i};
    }
    for (int c = 1; c < 256; c++) {
      const int l = ascii_lower(static_cast<unsigned char>(c));
      if (in_words[l]) lowered_in[c] = static_cast<char>(l);
    }
  }
  // The entry whose lower-case text is the length characters at lowered
  // (whose hash is h), or -1.
  int find(const char* lowered, size_t length, uint32_t h) const {
    for (size_t at = h & mask; slots[at].index >= 0; at = (at + 1) & mask) {
      const Slot& s = slots[at];
      if (s.hash == h && s.length == length && memcmp(keys[static_cast<size_t>(s.index)].data(), lowered, length) == 0)
        return s.index;
    }
    return -1;
  }
};

const WordIndex& word_list(const char* const* names, int count) {
  struct List {
    const char* const* names = nullptr;
    int count = 0;
    const WordIndex* index = nullptr;
  };
  // The lists a table reads take turns; most are found at their address,
  // before the lists' own statics are so much as looked at.
  static List recent[64];
  List& slot = recent[(reinterpret_cast<uintptr_t>(names) >> 3) & 63];
  if (slot.names == names && slot.count == count) return *slot.index;
  static std::vector<std::unique_ptr<WordIndex>> indexes;
  static std::vector<List> lists;
  for (const List& l : lists) {
    if (l.names == names && l.count == count) {
      slot = l;
      return *l.index;
    }
  }
  indexes.push_back(std::make_unique<WordIndex>(names, count));
  lists.push_back(List{names, count, indexes.back().get()});
  slot = lists.back();
  return *slot.index;
}

// Index of the longest entry that the text at p starts with and that ends at
// a word boundary; *length gets its length. Such an entry ends where the
// text holds no word character, so only those places are looked up, the
// furthest first.
int match_bare(const char* p, const char* const* names, int count, size_t* length) {
  const WordIndex& list = word_list(names, count);
  char lowered[PARSE_MAX_NAME_LEN + 1];
  struct End {
    size_t at;
    uint32_t hash;
  } ends[PARSE_MAX_NAME_LEN + 1];
  size_t n_ends = 0;
  uint32_t h = HASH_START;
  const size_t limit = std::min(list.longest, sizeof lowered - 1);
  for (size_t k = 0; k <= limit; k++) {
    const unsigned char raw = static_cast<unsigned char>(p[k]);
    if (k > 0 && !Word_chars.is[raw]) ends[n_ends++] = End{k, h};
    // No entry goes on past a character that none holds (the terminating
    // zero and line ends among them).
    const char c = list.lowered_in[raw];
    if (k == limit || !c) break;
    lowered[k] = c;
    h = hash_step(h, c);
  }
  while (n_ends > 0) {
    const End& e = ends[--n_ends];
    const int index = list.find(lowered, e.at, e.hash);
    if (index >= 0) {
      *length = e.at;
      return index;
    }
  }
  *length = 0;
  return -1;
}

}  // namespace

int optional_word(ParseContext& pc, const char* const* names, int count) {
  pc.skip_space();
  const char* p = pc.cursor();
  if (!p || !*p) return -1;
  if (*p == '"') {
    // The word is what the quotes hold on this line.
    const WordIndex& list = word_list(names, count);
    char lowered[PARSE_MAX_NAME_LEN + 1];
    const size_t limit = std::min(list.longest, sizeof lowered - 1);
    size_t n = 0;
    uint32_t h = HASH_START;
    for (const char* q = p + 1; *q != '"'; q++, n++) {
      // Longer than every entry: no entry can be this word.
      if (!*q || *q == '\r' || *q == '\n' || n >= limit) return -1;
      lowered[n] = static_cast<char>(ascii_lower(static_cast<unsigned char>(*q)));
      h = hash_step(h, lowered[n]);
    }
    // The lookup compared the whole word: the cursor goes over it and its
    // quotes without a second comparison.
    const int index = list.find(lowered, n, h);
    if (index >= 0) pc.pass(n + 2);
    return index;
  }
  size_t length = 0;
  int index = match_bare(p, names, count, &length);
  if (index >= 0) pc.pass(length);
  return index;
}

int read_word(ParseContext& pc, const char* const* names, int count) {
  int index = optional_word(pc, names, count);
  if (index < 0) pc.error("a valid type string");
  return index;
}

void table_read_file(const char* filename, TableReader read) {
  ParseContext pc;
  pc.open_or_die(filename, Tables_path_type >= 0 ? Tables_path_type : VFILE_ANY_TYPE);
  read(pc);
}

void table_read_text(const char* filename, const char* text, int length, TableReader read) {
  ParseContext pc;
  pc.open_memory(filename, text, static_cast<size_t>(length > 0 ? length : 0));
  read(pc);
}
