/*
 * Loads a script's dialogue table into Persons and runs the conversation the player is having with
 * one of them. The text is parsed person by person into a local list, effects are then tied to
 * person and topic indices, and only a list that passes both steps replaces Persons.
 * conversation_begin marks the topics on offer and picks the hail. Each conversation_pick uses up
 * one offered topic and applies its effects, which change flags that later picks and later
 * conversations see. Current_person and Current_topic are indices into the loaded table, so
 * unloading resets them.
 */
#include "levelscripts/conversation.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "Engine/Objects/items.h"
#include "Engine/characterinfo/characterinfo.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/quest_lookup.h"
#include "quarn/os/console.h"
#include "quarn/parse/parse.h"
#include "quarn/vfile/vfile.h"

namespace {

// The one loaded table. DialogueEffect and the current indices refer to it by position, so persons
// and topics must keep their order once resolve has run.
std::vector<DialoguePerson> Persons;
int Current_person = -1, Current_topic = -1;
bool Journal_updated = false;

constexpr int NAME_CAPACITY = 256;
constexpr int TEXT_CAPACITY = 1025;

// Runs parallel to Flag_values: read_person takes the value at the index of the matching name, and
// its loop counts six entries.
const char* const Flag_names[] = {"Cflag_None", "Cflag_NoCameraMovement", "Cflag_DontFacePlayer", "Cflag_NoAbort",
                                  "Cflag_Important", "Cflag_Persistent"};
const uint16_t Flag_values[] = {Cflag_None, Cflag_NoCameraMovement, Cflag_DontFacePlayer, Cflag_NoAbort,
                                Cflag_Important, Cflag_Persistent};

// Indexed by DialogueEffectKind: the position of the matching keyword is used directly as the
// kind, so both lists must keep the same order.
const char* const Effect_keywords[NUM_DIALOGUE_EFFECTS] = {
    "+Add topic:", "+Remove topic:", "+Add initial topic:", "+Remove initial topic:", "+Hide topic:",
    "+Unhide topic:", "+Hide quest:", "+Unhide quest:", "+Set important", "+Clear important", "+Set hail topic:"};

const char* const Hero_lines[][2] = {
    {"+RuvizoText:", "Ruvizo"}, {"+RivadaraText:", "Rivadara"}, {"+RivudText:", "Rivud"}, {"+ZazuruText:", "Zazuru"}};

// Skips white space first, and answers false when the parser has no cursor. It consumes nothing
// else, so the caller can still read the token that starts with c.
bool next_is(ParseContext& pc, char c) {
  pc.skip_space();
  return pc.cursor() && *pc.cursor() == c;
}

std::string quoted(ParseContext& pc) {
  char b[NAME_CAPACITY];
  pc.read_string(b, sizeof b);
  return b;
}
std::string braced(ParseContext& pc, int capacity = NAME_CAPACITY) {
  std::vector<char> b(static_cast<size_t>(capacity));
  pc.read_string(b.data(), capacity, '{', '}');
  return b.data();
}

// A null name finds nobody, so callers may pass one through unchecked.
int find_person(const std::vector<DialoguePerson>& persons, const char* name) {
  for (size_t i = 0; name && i < persons.size(); i++)
    if (!strcasecmp(persons[i].name.c_str(), name)) return static_cast<int>(i);
  return -1;
}
int find_topic(const DialoguePerson& p, const std::string& name) {
  for (size_t i = 0; i < p.topics.size(); i++)
    if (p.topics[i].name == name) return static_cast<int>(i);
  return -1;
}

// The hero named by a reward, as the event records keep it: the hero's
// character type, -1 the whole party.
int hero_argument(ParseContext& pc) {
  if (!next_is(pc, '"')) return -1;
  const std::string hero = quoted(pc);
  return charinfo_lookup(hero.c_str());
}

// A record attached to the text line read last (the first line when none
// is read yet); an empty topic name stands for the topic itself.
DialogueCondition condition(const DialogueTopic& t, int32_t type, const std::string& name) {
  DialogueCondition c;
  c.type = type;
  c.name = name.empty() ? t.name : name;
  c.line = t.lines.empty() ? 0 : static_cast<int>(t.lines.size()) - 1;
  return c;
}
// 1 for the first keyword, -1 for the second, 0 for neither.
int optional_either(ParseContext& pc, const char* first, const char* second) {
  if (pc.optional_string(first)) return 1;
  return pc.optional_string(second) ? -1 : 0;
}

// One topic's entries, in any order, until none follows. False: the load
// fails (already reported).
void read_topic_body(ParseContext& pc, DialoguePerson& person, DialogueTopic& t) {
  // Each pass takes one entry. The first token that matches no keyword ends the topic and is left
  // for read_person, which expects another "+Topic:" or "$Initial topics:".
  while (true) {
    if (pc.optional_string("+Shop")) {
      t.flags |= TOPIC_SHOP;
    } else if (pc.optional_string("+Hidden")) {
      t.flags |= TOPIC_HIDDEN;
    } else if (pc.optional_string("+Farewell")) {
      t.flags |= TOPIC_FAREWELL;
    } else if (pc.optional_string("+PCText:")) {
      t.lines.push_back({"", braced(pc, TEXT_CAPACITY)});
    } else if (pc.optional_string("+NPCText:")) {
      // The speaker's name is optional; without a quoted string before the brace, the person who
      // owns the topic speaks.
      std::string speaker = next_is(pc, '"') ? quoted(pc) : person.name;
      t.lines.push_back({speaker, braced(pc, TEXT_CAPACITY)});
    } else if (pc.optional_string("+Trigger:")) {
      t.conditions.push_back(condition(t, SE_SET_FLAG, quoted(pc)));
    } else if (pc.optional_string("+Event:")) {
      t.conditions.push_back(condition(t, SE_HOOK, quoted(pc)));
    } else if (const int by_item = optional_either(pc, "+Unhide by item:", "+Hide by item:")) {
      // The item record acts on the topic carrying it, so no topic name is read; the braces hold
      // the item, kept in c.flag.
      DialogueCondition c = condition(t, by_item > 0 ? SE_TOPIC_IF_ITEM : SE_TOPIC_OFF_IF_ITEM, t.name);
      c.flag = braced(pc);
      t.conditions.push_back(c);
    } else if (const int by_gold = optional_either(pc, "+Unhide by gold:", "+Hide by gold:")) {
      // Unlike the item form, the braces here name the topic to change, and empty braces mean the
      // topic being read. The gold amount follows.
      DialogueCondition c = condition(t, by_gold > 0 ? SE_TOPIC_IF_GOLD : SE_TOPIC_OFF_IF_GOLD, braced(pc));
      c.value = pc.read_int();
      t.conditions.push_back(c);
    } else if (const int by_flag = optional_either(pc, "+Unhide by event:", "+Hide by event:")) {
      DialogueCondition c = condition(t, by_flag > 0 ? SE_TOPIC_IF_FLAG : SE_TOPIC_OFF_IF_FLAG, braced(pc));
      c.flag = quoted(pc);
      const std::string level = quoted(pc);
      // The level is stored as its index, so the level list must be filled before a dialogue table
      // is read.
      c.value = level_script_info_lookup(level.c_str());
      quoted(pc);  // a name the records carry and nothing reads
      t.conditions.push_back(c);
    } else if (pc.optional_string("+AddXP:")) {
      // The amount comes first in the text and the optional quoted hero after it, so hero_argument
      // must run second.
      const int v = pc.read_int();
      t.rewards.push_back({nullptr, nullptr, SE_XP, v, hero_argument(pc)});
    } else if (pc.optional_string("+AddSP:")) {
      const int v = pc.read_int();
      t.rewards.push_back({nullptr, nullptr, SE_SKILL_POINTS, v, hero_argument(pc)});
    } else if (pc.optional_string("+AdjustGP:")) {
      t.rewards.push_back({nullptr, nullptr, SE_GOLD, pc.read_int(), -1});
    } else if (pc.optional_string("+Gain item:")) {
      const std::string item = quoted(pc);
      t.rewards.push_back({nullptr, nullptr, SE_GAIN_ITEM, item_lookup(item.c_str()), -1});
    } else if (pc.optional_string("+Lose item:")) {
      const std::string item = quoted(pc);
      t.rewards.push_back({nullptr, nullptr, SE_LOSE_ITEM, item_lookup(item.c_str()), -1});
    } else {
      bool hero_line = false;
      for (const auto& h : Hero_lines) {
        if (!pc.optional_string(h[0])) continue;
        t.lines.push_back({h[1], braced(pc, TEXT_CAPACITY)});
        hero_line = true;
        break;
      }
      // The break above leaves only the keyword loop; this continue starts the next entry instead
      // of trying the effect keywords.
      if (hero_line) continue;
      int kind = -1;
      for (int k = 0; k < NUM_DIALOGUE_EFFECTS && kind < 0; k++)
        if (pc.optional_string(Effect_keywords[k])) kind = k;
      if (kind < 0) return;
      DialogueEffect e;
      // An effect without a "For:" or "From:" clause targets the person being read. The name is
      // stored even so, because this person has no index until the whole table is in.
      e.person_name = person.name;
      if (kind == DE_HIDE_QUEST || kind == DE_UNHIDE_QUEST) {
        const std::string quest = braced(pc);
        e.quest = quest_find(quest.c_str());
        // An unknown quest is reported but does not fail the load: the effect stays in the list
        // with quest -1, and apply skips it.
        if (e.quest < 0) console_printf("Illegal quest name : %s\n", quest.c_str());
      } else {
        // The two importance effects act on a person, so they carry no topic name and their topic
        // stays -1.
        if (kind != DE_SET_IMPORTANT && kind != DE_CLEAR_IMPORTANT) e.topic_name = braced(pc);
        if (pc.optional_string(kind == DE_SET_HAIL ? "For:" : "From:")) e.person_name = quoted(pc);
      }
      t.effects[kind].push_back(e);
    }
  }
}

// False: a repeated name (reported).
bool read_person(ParseContext& pc, std::vector<DialoguePerson>& persons) {
  DialoguePerson p;
  p.name = quoted(pc);
  // Compares with the persons read before this one, without regard to case, since a later lookup
  // by name would only ever reach the first of two.
  if (find_person(persons, p.name.c_str()) >= 0) {
    console_printf("%s: the person %s is defined twice\n", pc.filename(), p.name.c_str());
    return false;
  }
  // The range matches uint16_t, so the cast keeps the whole value.
  if (pc.optional_string("+Move in time:")) p.move_in_ms = static_cast<uint16_t>(pc.read_int_in(0, 65535, "+Move in time:"));
  if (pc.optional_string("+Move out time:"))
    p.move_out_ms = static_cast<uint16_t>(pc.read_int_in(0, 65535, "+Move out time:"));
  if (pc.optional_string("+Flags:")) {
    // At least one quoted word must follow "+Flags:"; further quoted words are combined into the
    // same mask.
    do {
      const std::string word = quoted(pc);
      bool known = false;
      for (int i = 0; i < 6; i++)
        if (!strcasecmp(word.c_str(), Flag_names[i])) p.flags |= Flag_values[i], known = true;
      if (!known) pc.error("a DialogueFlags keyword");
    } while (next_is(pc, '"'));
  }
  while (pc.optional_string("+Topic:")) {
    DialogueTopic t;
    t.name = braced(pc);
    if (find_topic(p, t.name) >= 0) {
      console_printf("%s: %s has the topic {%s} twice\n", pc.filename(), p.name.c_str(), t.name.c_str());
      return false;
    }
    read_topic_body(pc, p, t);
    p.topics.push_back(std::move(t));
  }
  // Done before the initial topics are read, so that list can name the farewell topic even when
  // the table did not define it. A farewell added here has no lines and no effects.
  int farewell = find_topic(p, DIALOGUE_FAREWELL_NAME);
  if (farewell < 0) {
    DialogueTopic t;
    t.name = DIALOGUE_FAREWELL_NAME;
    p.topics.push_back(t);
    farewell = static_cast<int>(p.topics.size()) - 1;
  }
  // The farewell is always initial, but it becomes the hail here only if "$Initial topics:" lists
  // it first.
  p.topics[farewell].flags |= TOPIC_FAREWELL | TOPIC_INITIAL;
  pc.require_string("$Initial topics:");
  while (next_is(pc, '{')) {
    const std::string name = braced(pc);
    const int t = find_topic(p, name);
    if (t < 0) {
      console_printf("%s: %s has no topic {%s} to start with\n", pc.filename(), p.name.c_str(), name.c_str());
      // An unknown name is reported and skipped, and the load goes on.
      continue;
    }
    p.topics[t].flags |= TOPIC_INITIAL;
    // The first listed name that exists becomes the hail. If {A} is unknown and {B} is topic 2,
    // the hail is 2; with no usable name it stays -1 and conversation_begin refuses the person.
    if (p.hail < 0) p.hail = t;
  }
  persons.push_back(std::move(p));
  return true;
}

// Runs after the last person is read, so an effect may name a person or topic defined further
// down. An unknown one is reported and fails the load.
bool resolve(std::vector<DialoguePerson>& persons) {
  for (DialoguePerson& p : persons)
    for (DialogueTopic& t : p.topics)
      for (auto& list : t.effects)
        for (DialogueEffect& e : list) {
          // Quest effects with a known quest need no target. One with an unknown quest goes on,
          // but resolves only to its own person.
          if (e.quest >= 0 || (e.person_name.empty() && e.topic_name.empty())) continue;
          e.person = find_person(persons, e.person_name.c_str());
          if (e.person < 0) {
            console_printf("Dialogue effect names the unknown person %s\n", e.person_name.c_str());
            return false;
          }
          if (e.topic_name.empty()) continue;
          e.topic = find_topic(persons[static_cast<size_t>(e.person)], e.topic_name);
          if (e.topic < 0) {
            console_printf("Dialogue effect names the unknown topic {%s} of %s\n", e.topic_name.c_str(),
                           e.person_name.c_str());
            return false;
          }
        }
  return true;
}

int load(ParseContext& pc) {
  // The old table goes first and the new one is moved in last, so a failure in between leaves no
  // persons rather than a mix of two tables.
  conversation_unload();
  std::vector<DialoguePerson> persons;
  while (pc.optional_string("$Character:"))
    if (!read_person(pc, persons)) return -1;
  pc.require_string("$End");
  if (!resolve(persons)) return -1;
  Persons = std::move(persons);
  return 0;
}

// Accepts any indices, including the -1 of an unresolved effect or of no current person, and
// returns null for those out of range. The pointer lasts only while the table stays loaded and its
// vectors do not grow.
DialogueTopic* topic_at(int person, int topic) {
  if (person < 0 || person >= static_cast<int>(Persons.size())) return nullptr;
  DialoguePerson& p = Persons[static_cast<size_t>(person)];
  return topic >= 0 && topic < static_cast<int>(p.topics.size()) ? &p.topics[static_cast<size_t>(topic)] : nullptr;
}

// Chooses a replacement hail in file order; -1 when every initial topic is hidden or none is left.
int first_initial_shown(const DialoguePerson& p) {
  for (size_t i = 0; i < p.topics.size(); i++)
    if ((p.topics[i].flags & TOPIC_INITIAL) && !(p.topics[i].flags & TOPIC_HIDDEN)) return static_cast<int>(i);
  return -1;
}

// Applies one effect to the table. A person-only effect has a null t here, so the topic cases test
// t and the importance cases test p.
void apply(int kind, const DialogueEffect& e) {
  DialogueTopic* t = topic_at(e.person, e.topic);
  DialoguePerson* p = e.person >= 0 && e.person < static_cast<int>(Persons.size()) ? &Persons[static_cast<size_t>(e.person)]
                                                                                    : nullptr;
  switch (kind) {
    case DE_ADD_TOPIC: if (t) t->flags |= TOPIC_AVAILABLE | TOPIC_NEW; break;
    case DE_REMOVE_TOPIC: if (t) t->flags &= ~TOPIC_AVAILABLE; break;
    case DE_ADD_INITIAL: if (t) t->flags |= TOPIC_INITIAL | TOPIC_NEW; break;
    case DE_REMOVE_INITIAL:
      if (!t) break;
      // The flags are cleared before a new hail is sought, or the search could return this same
      // topic. If topic 0 was the hail and topic 3 is the next initial one shown, the hail becomes
      // 3.
      t->flags &= ~(TOPIC_INITIAL | TOPIC_AVAILABLE);
      if (p && p->hail == e.topic) p->hail = first_initial_shown(*p);
      break;
    case DE_HIDE_TOPIC: if (t) t->flags |= TOPIC_HIDDEN; break;
    case DE_UNHIDE_TOPIC: if (t) t->flags &= ~TOPIC_HIDDEN; break;
    case DE_HIDE_QUEST:
    case DE_UNHIDE_QUEST:
      if (e.quest < 0) break;
      quest_set_active(e.quest, kind == DE_UNHIDE_QUEST);
      Journal_updated = true;
      break;
    case DE_SET_IMPORTANT: if (p) p->flags |= Cflag_Important; break;
    case DE_CLEAR_IMPORTANT: if (p) p->flags &= ~Cflag_Important; break;
    case DE_SET_HAIL:
      // A new hail is also made initial, but it is not unhidden: while TOPIC_HIDDEN stays set,
      // conversation_begin returns -1.
      if (p && t) {
        p->hail = e.topic;
        t->flags |= TOPIC_INITIAL;
      }
      break;
    default: break;
  }
}

}  // namespace

int dlg_table_load_text(const char* filename, const char* text, int length) {
  ParseContext pc;
  pc.open_memory(filename, text, length > 0 ? static_cast<size_t>(length) : 0);
  return load(pc);
}

int dlg_table_load(const char* script) {
  char file[96];
  // At most 64 characters of the script name are used; with "_dlg.tbl" and the terminator that is
  // 73 bytes, within the 96. A null script gives just "_dlg.tbl".
  std::snprintf(file, sizeof file, "%.64s_dlg.tbl", script ? script : "");
  ParseContext pc;
  const int rc = pc.open(file, VFILE_ANY_TYPE);
  if (rc != 0) {
    // load would have cleared the previous table, but it is not reached when the file fails to
    // open, so that is done here.
    conversation_unload();
    return rc;
  }
  return load(pc);
}

void conversation_unload() {
  Persons.clear();
  Current_person = Current_topic = -1;
  Journal_updated = false;
}

int conversation_person_count() { return static_cast<int>(Persons.size()); }
DialoguePerson* conversation_person(int index) {
  return index >= 0 && index < static_cast<int>(Persons.size()) ? &Persons[static_cast<size_t>(index)] : nullptr;
}
int conversation_find_person(const char* name) { return find_person(Persons, name); }
int conversation_find_topic(int person, const char* topic) {
  const DialoguePerson* p = conversation_person(person);
  return p && topic ? find_topic(*p, topic) : -1;
}

int conversation_begin(const char* name) {
  const int person = find_person(Persons, name);
  DialoguePerson* p = conversation_person(person);
  if (!p) return -1;
  const DialogueTopic* hail = topic_at(person, p->hail);
  // Refusing comes before any state changes, so a failed begin leaves the current conversation as
  // it was.
  if (!hail || (hail->flags & TOPIC_HIDDEN)) return -1;
  Current_person = person;
  for (size_t i = 0; i < p->topics.size(); i++) {
    DialogueTopic& t = p->topics[i];
    // The hail is offered even without TOPIC_INITIAL, as conversation_pick ignores topics that are
    // not available. Topics added in an earlier conversation are withdrawn here, while TOPIC_SAID
    // and TOPIC_HIDDEN carry over.
    if (static_cast<int>(i) == p->hail || (t.flags & TOPIC_INITIAL)) t.flags |= TOPIC_AVAILABLE | TOPIC_NEW;
    else t.flags &= ~(TOPIC_AVAILABLE | TOPIC_NEW);
  }
  Current_topic = -1;
  // Cleared before the hail is picked, because the hail's own quest effects may set it again.
  Journal_updated = false;
  conversation_pick(p->hail);
  return 0;
}

void conversation_pick(int topic) {
  DialogueTopic* t = topic_at(Current_person, topic);
  if (!t || !(t->flags & TOPIC_AVAILABLE) || (t->flags & TOPIC_HIDDEN)) return;
  // The topic is used up before its effects run, so a topic that adds itself is offered again
  // afterwards.
  t->flags &= ~TOPIC_AVAILABLE;
  t->flags |= TOPIC_SAID;
  Current_topic = topic;
  // Also before the effects: the topics marked new after a pick are those this pick added.
  for (DialogueTopic& other : Persons[static_cast<size_t>(Current_person)].topics) other.flags &= ~TOPIC_NEW;
  // When one pick names a topic in two lists, the later kind wins: added and removed ends removed,
  // hidden and unhidden ends shown. Setting the hail comes first, so a removal in the same pick
  // can still move it on.
  static const int order[] = {DE_SET_HAIL,    DE_ADD_TOPIC,    DE_ADD_INITIAL, DE_REMOVE_TOPIC,
                              DE_REMOVE_INITIAL, DE_HIDE_TOPIC, DE_UNHIDE_TOPIC, DE_HIDE_QUEST,
                              DE_UNHIDE_QUEST, DE_SET_IMPORTANT, DE_CLEAR_IMPORTANT};
  // The lists may change this topic's own person, never the list being read.
  const DialogueTopic picked = *t;
  for (int kind : order)
    for (const DialogueEffect& e : picked.effects[kind]) apply(kind, e);
  // The rewards come when the dialogue runtime shows the topic's lines.
}

// Only the current indices are reset; the table and the flags changed by the conversation stay.
void conversation_end() { Current_person = Current_topic = -1; }
int conversation_current_person() { return Current_person; }
int conversation_current_topic() { return Current_topic; }
bool conversation_journal_updated() { return Journal_updated; }

int conversation_first_offered() {
  const DialoguePerson* p = conversation_person(Current_person);
  for (size_t i = 0; p && i < p->topics.size(); i++)
    if ((p->topics[i].flags & TOPIC_AVAILABLE) && !(p->topics[i].flags & TOPIC_HIDDEN)) return static_cast<int>(i);
  return -1;
}

void conversation_topic_set_available(const char* topic, bool on) {
  if (const DialoguePerson* p = conversation_person(Current_person)) dialogue_set_topic_available(p->name.c_str(), topic, on);
}

void conversation_condition_execute(const DialogueCondition& c) {
  // The event borrows the strings of c, so it is valid only for this call.
  const ScriptEvent e{c.name.c_str(), c.flag.c_str(), c.type, c.value, -1};
  script_event_execute(&e);
}

int dialogue_set_topic_available(const char* person, const char* topic, bool on) {
  const int pi = find_person(Persons, person);
  const int ti = conversation_find_topic(pi, topic);
  DialogueTopic* t = topic_at(pi, ti);
  if (!t) return -1;
  DialoguePerson& p = Persons[static_cast<size_t>(pi)];
  if (on) {
    // Showing a topic only lifts TOPIC_HIDDEN. It does not set TOPIC_AVAILABLE, so a topic not yet
    // offered still cannot be picked.
    t->flags &= ~TOPIC_HIDDEN;
  } else {
    t->flags |= TOPIC_HIDDEN;
    // The topic is already marked hidden, so the search passes over it. Showing it again later
    // does not give the hail back.
    if (p.hail == ti) p.hail = first_initial_shown(p);
  }
  return 0;
}
