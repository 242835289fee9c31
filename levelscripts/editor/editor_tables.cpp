#include "levelscripts/editor/editor_tables.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/s3d/level_objects.h"
#include "Engine/s3d/s3d.h"
#include "levelscripts/cutscene_script.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "quarn/parse/parse.h"
#include "quarn/os/hook_tables.h"

void (*Editor_warning)(const char* title, const char* text) = nullptr;
HOOK_SINGLE(Editor_warning);

namespace {

size_t plain_write(const void* data, size_t size, FILE* file) { return std::fwrite(data, 1, size, file); }

const char EOL[] = "\r\n";

void line(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void line(std::string& out, const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n >= static_cast<int>(sizeof buf)) {
    // Long texts (a message box of 255 characters) still fit; anything longer is
    // formatted again at its own size rather than cut.
    std::vector<char> big(static_cast<size_t>(n) + 1);
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    out.append(big.data(), static_cast<size_t>(n));
  } else if (n > 0) {
    out.append(buf, static_cast<size_t>(n));
  }
  out += EOL;
}

void blank(std::string& out) { out += EOL; }

bool dead(const living_entity* e) {
  return (e->state & ES_DEAD) || e->type == OBJ_DEAD_CREATURE || e->type == OBJ_DEAD_PLAYER ||
         e->type == OBJ_DEAD_BOSS;
}
bool player(const living_entity* e) { return e->type == OBJ_PLAYER || e->type == OBJ_DEAD_PLAYER; }

// Illusions of the serpent rider are the boss's own doing and never stand in
// a table. That boss is not in the game yet, so none is one.
bool serpent_rider_illusion(const living_entity*) { return false; }

const ScriptCharacter* script_of(const living_entity* e, bool level_mode) {
  for (int i = 0; i < script_character_count(); i++) {
    const ScriptCharacter* c = script_character_at(i);
    if (c->entity == e->handle && c->cutscene == !level_mode) return c;
  }
  return nullptr;
}

const char* nav_name(const Navpoint* n) { return n ? n->name : ""; }

const char* item_name(int definition) {
  if (definition < 0 || definition >= Num_item_infos || !Item_infos[definition].name) return nullptr;
  return Item_infos[definition].name;
}

template <class F>
void for_each_entity(F f) {
  for (living_entity* list : {entity_live_list(), entity_dead_list()})
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) f(e);
}

std::string trim_line_end(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == '\r' || s[n - 1] == '\n')) n--;
  return s.substr(0, n);
}

// The text split into lines that keep their own line ends, so that what is
// copied is copied byte for byte, however long. A line ends where the
// readers count one: at a line feed, at a carriage return and a line feed,
// or at a carriage return alone.
std::vector<std::string> split_lines(const std::string& whole) {
  // The readers see a table end at its first NUL byte, and so do we.
  const std::string text = whole.substr(0, whole.find('\0'));
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    else end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// A copied line that closes the old text gets the line end the next line needs.
std::string ended(const std::string& l) {
  return !l.empty() && (l.back() == '\n' || l.back() == '\r') ? l : l + EOL;
}

bool same_words(const std::string& a, const char* b) { return strcasecmp(trim_line_end(a).c_str(), b) == 0; }

}  // namespace

size_t (*Editor_file_write)(const void* data, size_t size, FILE* file) = plain_write;
HOOK_SINGLE(Editor_file_write);

// --- entries -------------------------------------------------------------------------------

void editor_entry_format(std::string* action, std::string* params, const ScriptAction& a) {
  *action = a.verb >= 0 && a.verb < NUM_SCRIPT_VERBS ? Script_verb_names[a.verb] : "";
  char buf[512] = "";
  const char* text = a.name ? a.name : "";
  switch (a.verb) {
    case SV_WALK_TO: case SV_RUN_TO: case SV_MOVE_THROUGH: case SV_TELEPORT_TO:
      std::snprintf(buf, sizeof buf, "\"%s\"", nav_name(a.nav));
      break;
    case SV_WAIT_AT: case SV_TRIGGER_NAV:
      std::snprintf(buf, sizeof buf, "\"%s\" %d", nav_name(a.nav), a.value);
      break;
    case SV_WANDER:
      std::snprintf(buf, sizeof buf, "\"%s\" %d%s", nav_name(a.nav), a.value, a.run ? " run" : "");
      break;
    case SV_WANDER_FOR:
      std::snprintf(buf, sizeof buf, "\"%s\" %d %d%s", nav_name(a.nav), a.value, static_cast<int>(a.seconds),
                    a.run ? " run" : "");
      break;
    case SV_DO_STATE:
      std::snprintf(buf, sizeof buf, "\"%s\"",
                    a.value >= 0 && a.value < NUM_SCRIPT_STATES ? Script_state_names[a.value] : "stand");
      break;
    case SV_PLAY_MVF: case SV_PLAY_EFFECT: case SV_PASS_GO:
      std::snprintf(buf, sizeof buf, "\"%s\"", text);
      break;
    case SV_SAY: case SV_FOLLOW:
      std::snprintf(buf, sizeof buf, "\"%s\" %d", text, a.value);
      break;
    case SV_SYNCH_TELEPORT:
      std::snprintf(buf, sizeof buf, "%d \"%s\"", a.value, nav_name(a.nav));
      break;
    case SV_REPLACE_WEAPON: case SV_REPLACE_ARMOR: {
      const char* item = item_name(a.value);
      std::snprintf(buf, sizeof buf, "\"%s\"", item ? item : "(none)");
      break;
    }
    case SV_WAIT_FOR_GO: case SV_MOUNT_ANIM: case SV_DISMOUNT_ANIM:
      break;
    default:
      // The number itself: a move number for "play action" and "die", as the
      // entry keeps it.
      std::snprintf(buf, sizeof buf, "%d", a.value);
      break;
  }
  *params = buf;
}

bool editor_script_runs_through(const ScriptCharacter& c) {
  bool pending = false;
  for (int i = 0; i < c.action_count; i++) {
    const int verb = c.actions[i].verb;
    if (verb == SV_MOVE_THROUGH) pending = true;
    else if (verb == SV_WALK_TO || verb == SV_RUN_TO) pending = false;
    else if (pending) return true;
  }
  return false;
}

// --- blocks --------------------------------------------------------------------------------

namespace {

void hidden_and_trigger(std::string& block, const ScriptCharacter* script) {
  if (!script) return;
  if (script->hidden) line(block, "+Hidden");
  if (script->trigger_script[0]) {
    line(block, "+Trigger: \"%s\" \"%s\"", script->trigger_script, script->trigger_name);
    blank(block);
  }
}

}  // namespace

std::string editor_navpoint_block(const Navpoint& n) {
  std::string out;
  if (!n.name[0]) return out;
  static const char* const kinds[] = {"level", "cutscene", "camera", "ambient sound"};
  line(out, "$Name:\t\"%s\"", n.name);
  line(out, "$Type:\t\"%s\"", kinds[n.type >= 0 && n.type < 4 ? n.type : 0]);
  if (n.plane >= 0) line(out, "+Plane:\t%d", n.plane);
  line(out, "$Position:\t< %.*f, %.*f, %.*f >", 2, n.pos.x, 2, n.pos.y, 2, n.pos.z);
  const double c = std::cos(n.heading), s = std::sin(n.heading);
  line(out, "$Orientation:\t");
  line(out, "\t[ < %.*f, %.*f, %.*f >", 6, c, 6, 0.0, 6, -s);
  line(out, "\t  < %.*f, %.*f, %.*f >", 6, 0.0, 6, 1.0, 6, 0.0);
  line(out, "\t  < %.*f, %.*f, %.*f > ]", 6, s, 6, 0.0, 6, c);
  return out;
}

bool editor_character_block(std::string& out, const living_entity* e, bool level_mode) {
  if (!e || serpent_rider_illusion(e)) return false;
  const ScriptCharacter* script = script_of(e, level_mode);
  // A "+No create" block names where its table puts an entity it takes over
  // (a player, or one no table made), which has no record of a start of its
  // own. The block is the table's, whatever befell the entity since: the
  // reader takes over a dead player too, so it is kept for him as well.
  const char* taken_over = script && script->no_create_start[0] ? script->no_create_start : nullptr;
  if (!taken_over && (dead(e) || (level_mode && player(e)))) return false;
  const ScriptPlacement* place = script_placement_find(e->handle);
  const Navpoint* start = place ? script_placement_start(*place) : nullptr;
  if (!start && !taken_over) return false;
  // Which table made the entity is where its start stands, not the point's
  // kind: a table may give its own points any kind, and a creature judged by
  // the kind would be dropped, or written as one taken over, and lost.
  const bool own_table = start && place->start_in_cutscene != level_mode;
  std::string block;
  if (!taken_over && own_table) {
    line(block, "$Name:\t\t\t\t\"%s\"", e->get_name());
    line(block, "$Start position:\t\"%s\"", start->name);
    line(block, "$Character:\t\t\t\"%s\"", e->character && e->character->name ? e->character->name : "");
    hidden_and_trigger(block, script);
    if (e->type == OBJ_CREATURE || e->type == OBJ_DEAD_CREATURE) line(block, "+Monster");
    if (place->miniboss) line(block, "+Miniboss");
    if (e->type == OBJ_BOSS || e->type == OBJ_DEAD_BOSS) line(block, "+Boss");
    if (e->character && e->team != e->character->team && e->team >= 0 && e->team < NUM_SCRIPT_TEAMS)
      line(block, "+Team:\t\"%s\"", Script_team_names[e->team]);
    if (!player(e) && place->explicit_level) line(block, "+Level:\t%d", static_cast<int>(e->level));
  } else if (script && (taken_over || (!level_mode && !place->start_in_cutscene))) {
    // An entity taken over, or a level creature taking part in the cutscene.
    line(block, "$Name:\t\t\t\t\"%s\"", e->get_name());
    line(block, "+No create");
    line(block, "$Start position:\t\"%s\"", taken_over ? taken_over : start->name);
    hidden_and_trigger(block, script);
  } else {
    // Entry lines without a block would hang on the creature before it.
    return false;
  }
  if (script) {
    if (editor_script_runs_through(*script) && Editor_warning) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "Script for %s contains walk/run through commands that don't terminate with a walk/run to "
                    "command.",
                    e->get_name());
      Editor_warning("Warning!", text);
    }
    for (int i = 0; i < script->action_count; i++) {
      std::string action, params;
      editor_entry_format(&action, &params, script->actions[i]);
      if (params.empty()) line(block, "+Action:\t\t\t\"%s\"", action.c_str());
      else line(block, "+Action:\t\t\t\"%s\"\t%s", action.c_str(), params.c_str());
    }
  }
  out += block;
  return true;
}

// --- the script table ----------------------------------------------------------------------

namespace {

void doors_section(std::string& out) {
  line(out, "#Doors");
  blank(out);
  for (int i = 0; i < level_mesh_count(); i++) {
    const LevelMovableMesh* m = level_mesh_movable_info(i);
    const LevelMeshInstance* mesh = level_mesh_get(i);
    if (!m || !mesh) continue;
    line(out, "$Door: \"%s\"", mesh->name ? mesh->name : "");
    if (m->open_sound_info.name)
      line(out, "+Open sound: \"%s\" %.1f %.1f %.1f", m->open_sound_info.name,
           static_cast<double>(m->open_sound_info.min_range), m->open_sound_info.volume / 255.0,
           static_cast<double>(m->open_sound_info.rolloff));
    if (m->close_sound_info.name)
      line(out, "+Close sound: \"%s\" %.1f %.1f %.1f", m->close_sound_info.name,
           static_cast<double>(m->close_sound_info.min_range), m->close_sound_info.volume / 255.0,
           static_cast<double>(m->close_sound_info.rolloff));
    if (m->door_flags & MOVABLE_LOCKED) {
      line(out, "+Locked: %.2f", static_cast<double>(m->lock_value));
      if (const char* key = item_name(m->key_item)) line(out, "+Key: \"%s\"", key);
    }
    blank(out);
  }
}

void clicks_section(std::string& out) {
  line(out, "#Clicks");
  for (int i = 0; i < click_count(); i++) {
    const ClickRecord* c = click_at(i);
    const LevelMeshInstance* mesh = c && c->mesh >= 0 ? level_mesh_get(c->mesh) : nullptr;
    if (!mesh) continue;
    line(out, "$Name: \"%s\"", mesh->name ? mesh->name : "");
    if (c->give > 0) line(out, "+Give: %d", c->give);
    if (c->message[0]) line(out, "+Messagebox: \"%s\"", c->message);
    blank(out);
  }
}

// The names of the level's table creatures, sorted, with each repeat marked:
// two creatures of one name make the scripts find only the first.
void creature_check(std::string& out) {
  std::vector<std::string> names;
  for_each_entity([&](const living_entity* e) {
    if (dead(e) || player(e) || serpent_rider_illusion(e)) return;
    const ScriptPlacement* p = script_placement_find(e->handle);
    const Navpoint* start = p ? script_placement_start(*p) : nullptr;
    if (start && !p->start_in_cutscene) names.emplace_back(e->get_name());
  });
  std::sort(names.begin(), names.end());
  line(out, "/* Level script creatures:");
  int duplicates = 0;
  for (size_t i = 0; i < names.size(); i++) {
    // A name holding the comment's end would end the comment early.
    std::string shown = names[i];
    for (size_t at; (at = shown.find("*/")) != std::string::npos;) shown.replace(at, 2, "* /");
    if (i > 0 && names[i] == names[i - 1]) {
      line(out, "%s\t*** DUPLICATE NAME ***", shown.c_str());
      duplicates++;
    } else {
      line(out, "%s", shown.c_str());
    }
  }
  blank(out);
  line(out, "Total duplicate names found: %d", duplicates);
  line(out, "*/");
  blank(out);
}

}  // namespace

std::string editor_script_table_text(bool level_mode) {
  std::string out;
  if (level_mode) {
    if (Level_table_town) line(out, "#Town");
  } else {
    line(out, "$Level: \"%s\"", Level_position.level);
    blank(out);
  }
  line(out, "#Navpoints");
  for (int i = 0; i < navpoint_count(!level_mode); i++) {
    // A point without a name is not written, nor the blank before it: the
    // next save would write one blank fewer.
    const std::string block = editor_navpoint_block(*navpoint_at(!level_mode, i));
    if (block.empty()) continue;
    blank(out);
    out += block;
  }
  blank(out);
  line(out, "#Objects");
  blank(out);
  for_each_entity([&](const living_entity* e) {
    if (editor_character_block(out, e, level_mode)) blank(out);
  });
  if (level_mode) {
    doors_section(out);
    clicks_section(out);
    creature_check(out);
  }
  line(out, "#End");
  return out;
}

// --- the level data table's ambient sounds ----------------------------------------------------

namespace {

// Whether the readers, reading a level table up to its triggers, take the
// section header at offset `section` (npos: the table has none) and meet
// "#Triggers" at `triggers`, on the same parser and in the same steps: then
// the lines between are the section's entries alone, and a section written
// there is read in their place. What a line of its own cannot show (a
// value running into "#End", a comment left open over "#Triggers") is
// found so.
bool readers_reach(const std::string& text, size_t section, size_t triggers) {
  ParseContext pc;
  pc.open_memory("level table", text.c_str(), text.size());
  pc.set_soft_errors(true);
  const auto at = [&] {
    pc.skip_space();
    return static_cast<size_t>(pc.cursor() - pc.text());
  };
  bool ok = false;
  try {
    char value[128];
    pc.require_string("#Effects");
    while (pc.optional_string("$Level_fx:")) {
      pc.read_string(value, sizeof LevelEffectEntry{}.file);
      pc.optional_string("once");
      while (pc.optional_string("+OnlyScript:")) pc.read_string(value, sizeof value);
    }
    if (pc.optional_string("$Vif_count:")) pc.read_int();
    ok = section == std::string::npos || (at() == section && pc.optional_string("#Ambient Sounds"));
    while (ok && section != std::string::npos && pc.optional_string("$Ambient:")) {
      pc.read_string(value, 32);
      pc.read_string(value, sizeof AmbientSoundInfo{}.sound);
      for (int i = 0; i < 4; i++) pc.read_float();
    }
    ok = ok && at() == triggers;
  } catch (const ParseFailure&) {
    ok = false;
  }
  pc.close();
  return ok;
}

}  // namespace

bool editor_level_table_ambients_text(const std::string& old_text, std::string* out) {
  const std::vector<std::string> lines = split_lines(old_text);
  size_t section = lines.size(), triggers = lines.size();
  for (size_t i = 0; i < lines.size(); i++)
    if (section == lines.size() && same_words(lines[i], "#Ambient Sounds")) section = i;
  for (size_t i = section == lines.size() ? 0 : section + 1; i < lines.size(); i++) {
    if (same_words(lines[i], "#Triggers")) {
      triggers = i;
      break;
    }
    // Only the old entries are replaced: anything else before "#Triggers"
    // (the table's end, another section) would be lost with them.
    std::string l = trim_line_end(lines[i]);
    l.erase(0, l.find_first_not_of(" \t") == std::string::npos ? l.size() : l.find_first_not_of(" \t"));
    if (section == lines.size() ? l.find("#End") != std::string::npos
                                : !(l.empty() || l.rfind("$Ambient:", 0) == 0 || l.rfind("//", 0) == 0))
      return false;
    // A header the readers take for the section though it is no line of
    // its own here (a vertical tab or a form feed for its end, entries
    // after it): a second section written beside it would be refused.
    if (section == lines.size() && strncasecmp(l.c_str(), "#Ambient", 8) == 0) return false;
  }
  // Without "#Triggers" the rest of the table cannot be told from the old
  // section: it is left alone rather than cut.
  if (triggers == lines.size()) return false;
  size_t section_at = std::string::npos, triggers_at = 0;
  for (size_t i = 0; i < triggers; i++) {
    if (i == section) section_at = triggers_at;
    triggers_at += lines[i].size();
  }
  if (!readers_reach(old_text.substr(0, old_text.find('\0')), section_at, triggers_at)) return false;
  std::string text;
  const size_t copy_to = section == lines.size() ? triggers : section + 1;
  for (size_t i = 0; i < copy_to; i++) text += ended(lines[i]);
  // A table without the section gets one where the readers look for it.
  if (section == lines.size()) line(text, "#Ambient Sounds");
  line(text, "//-------------");
  blank(text);
  for (int i = 0; i < navpoint_count(false); i++) {
    const Navpoint* n = navpoint_at(false, i);
    if (!n->name[0] || n->type != NAV_AMBIENT_SOUND) continue;
    const int found = ambient_sound_find(n->pos);
    const AmbientSoundInfo* a = ambient_sound_at(found);
    if (!a || a->emitter < 0) continue;
    line(text, "$Ambient: \"%s\"\t\"%s\"\t%0.1f\t%0.1f\t%0.1f\t%0.1f", n->name, a->sound,
         static_cast<double>(a->min_range), static_cast<double>(a->volume), static_cast<double>(a->rolloff),
         static_cast<double>(a->delay));
  }
  blank(text);
  line(text, "//-------------");
  for (size_t i = triggers; i < lines.size(); i++) text += lines[i];
  *out = text;
  return true;
}

// --- level_items.tbl ------------------------------------------------------------------------

namespace {

struct OldLevelItem {
  char name[64], script[64], item[256], nav[256];
  bool has_count = false, has_event = false;
  int count = 1;
  char event_level[256], event_name[64];
};

void separator(std::string& out) {
  line(out, "// %s", std::string(77, '-').c_str());
  line(out, "//");
}

void current_items(std::string& out) {
  for (int i = 0; i < level_item_count(); i++) {
    const LevelItemEntry* e = level_item_at(i);
    const char* item = item_name(e->item);
    if (!e->nav || !item || strcasecmp(e->script, Level_position.script)) continue;
    line(out, "$Name: \"%s\"", e->name);
    line(out, "$Script: \"%s\"", e->script);
    line(out, "$Item: \"%s\"", item);
    line(out, "$Navpoint: \"%s\"", e->nav->name);
    if (e->count > 1) line(out, "+Count: %d", e->count);
    if (e->event_level >= 0 && e->event_level < NUM_LEVEL_SCRIPTS)
      line(out, "+Event: \"%s\" \"%s\"", Level_scripts[e->event_level].name, e->event_flag);
    blank(out);
  }
}

// The level's section as the reader finds it, on the same parser: a
// "#Level:" header (wherever the text holds one) and its quoted name, until
// the first "#End" that comes before the next header; a "#End" inside a
// header's name is that level's name. The offset behind the name, npos when
// the table has none; the cursor is then where the reader's search ended.
size_t find_level_section(ParseContext& pc) {
  pc.require_string("#Level Items");
  while (true) {
    if (!pc.optional_string("#Level:")) {
      if (!pc.skip_to_string("#Level:", "#End")) return std::string::npos;
      pc.require_string("#Level:");
    }
    char name[64];
    pc.read_string(name, sizeof name);
    if (!strcasecmp(name, Level_position.level)) return static_cast<size_t>(pc.cursor() - pc.text());
  }
}

// Where the reader finds the level's section in a whole text.
size_t level_section_in(const std::string& text) {
  ParseContext pc;
  pc.open_memory("level_items.tbl", text.c_str(), text.size());
  pc.set_soft_errors(true);
  size_t found;
  try {
    found = find_level_section(pc);
  } catch (...) {
    pc.close();
    throw;
  }
  pc.close();
  return found;
}

}  // namespace

std::string editor_level_items_text(const std::string& whole) {
  // The readers see a table end at its first NUL byte, and so do we.
  const std::string text = whole.substr(0, whole.find('\0'));
  char header[96];
  std::snprintf(header, sizeof header, "#Level: \"%s\"", Level_position.level);
  // A text the reader would refuse is refused here too (ParseFailure),
  // never written over.
  ParseContext pc;
  pc.open_memory("level_items.tbl", text.c_str(), text.size());
  pc.set_soft_errors(true);
  const auto at = [&] { return static_cast<size_t>(pc.cursor() - pc.text()); };
  std::string out;
  try {
    const size_t name_end = find_level_section(pc);
    if (name_end == std::string::npos) {
      // A level without a section gets one where the table ends; what
      // follows its "#End" is not the table's.
      const size_t end = text.find("#End", at());
      pc.close();
      std::string head = text.substr(0, end);
      if (!head.empty() && head.back() != '\n') head += EOL;
      const auto with_section = [&](const std::string& before, size_t* header_end) {
        std::string s = before;
        separator(s);
        *header_end = s.size() + std::strlen(header);
        line(s, "%s", header);
        blank(s);
        current_items(s);
        line(s, "#End");
        return s;
      };
      size_t header_end;
      out = with_section(head, &header_end);
      if (level_section_in(out) == header_end) return out;
      // A block comment left open hides everything behind it from the
      // reader, a section written there too: it is closed first, and the
      // designer's text in it stays a comment.
      out = with_section(head + "*/" + EOL, &header_end);
      if (level_section_in(out) == header_end) return out;
      throw ParseFailure("level_items.tbl: the level's new section would not be read back", "level_items.tbl",
                         0, "a place for the level's section");
    }
    out = text.substr(0, name_end) + EOL;
    blank(out);
    // The section's old records: the other scripts' are kept as they were
    // read, the current script's replaced by the live ones.
    int old_records = 0;
    while (pc.optional_string("$Name:")) {
      old_records++;
      OldLevelItem r{};
      pc.read_string(r.name, sizeof r.name);
      pc.require_string("$Script:");
      pc.read_string(r.script, sizeof r.script);
      pc.require_string("$Item:");
      pc.read_string(r.item, sizeof r.item);
      pc.require_string("$Navpoint:");
      pc.read_string(r.nav, sizeof r.nav);
      if ((r.has_count = pc.optional_string("+Count:"))) r.count = pc.read_int();
      if ((r.has_event = pc.optional_string("+Event:"))) {
        pc.read_string(r.event_level, sizeof r.event_level);
        pc.read_string(r.event_name, sizeof r.event_name);
      }
      if (!strcasecmp(r.script, Level_position.script)) continue;
      line(out, "$Name: \"%s\"", r.name);
      line(out, "$Script: \"%s\"", r.script);
      line(out, "$Item: \"%s\"", r.item);
      line(out, "$Navpoint: \"%s\"", r.nav);
      if (r.has_count) line(out, "+Count: %d", r.count);
      if (r.has_event) line(out, "+Event: \"%s\" \"%s\"", r.event_level, r.event_name);
      blank(out);
    }
    // The reader takes a level's first MAX_LEVEL_ITEMS records and refuses
    // the rest: a section holding more would read other records after the
    // save than before it (the current script's unused ones dropped, and
    // those never read moved up). The designer mends the table; it is not
    // written over.
    if (old_records > MAX_LEVEL_ITEMS) {
      char message[160];
      std::snprintf(message, sizeof message,
                    "level_items.tbl: the section of %s holds more than the %d level items a level takes",
                    Level_position.level, MAX_LEVEL_ITEMS);
      throw ParseFailure(message, "level_items.tbl", pc.line(), "at most 32 level items");
    }
    current_items(out);
    // The records end at the next token: another level's section is copied
    // as it stands; anything else (the old "#End") makes way for "#End".
    if (pc.check_string("#Level:")) {
      separator(out);
      out += text.substr(at());
    } else {
      line(out, "#End");
    }
  } catch (...) {
    pc.close();
    throw;
  }
  pc.close();
  return out;
}

// --- files -----------------------------------------------------------------------------------

bool editor_file_read_only(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  // The file's own mode, not access(): a developer running as root still
  // means a file marked read-only to stay as it is.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

namespace {

std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Whether a file name is one of the temporaries: digits and ".int".
bool temporary_file_name(const char* name) {
  const char* p = name;
  while (*p >= '0' && *p <= '9') p++;
  return p != name && std::strcmp(p, ".int") == 0;
}

// The first "%d.int" name the directory does not hold.
std::string temporary_name(const std::string& dir) {
  for (int n = 0;; n++) {
    const std::string p = dir + "/" + std::to_string(n) + ".int";
    if (!exists(p)) return p;
  }
}

bool read_whole(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The text to a fresh temporary file beside `path`, on disk; its name, or
// "" when any step failed (nothing is left behind).
std::string write_temporary(const std::string& path, const std::string& text) {
  const std::string tmp = temporary_name(dir_of(path));
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return "";
  bool ok = Editor_file_write(text.data(), text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  ok = ok && fsync(fileno(f)) == 0;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(tmp.c_str());
    return "";
  }
  return tmp;
}

}  // namespace

int editor_replace_file(const std::string& path, const std::string& text, bool keep_backup) {
  const std::string tmp = write_temporary(path, text);
  if (tmp.empty()) return -1;
  if (keep_backup && exists(path)) {
    std::string old;
    const std::string bak_tmp = read_whole(path, &old) ? write_temporary(path, old) : std::string();
    if (bak_tmp.empty() || std::rename(bak_tmp.c_str(), (path + ".bak").c_str()) != 0) {
      if (!bak_tmp.empty()) std::remove(bak_tmp.c_str());
      std::remove(tmp.c_str());
      return -1;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return -1;
  }
  return 0;
}

int editor_remove_stale_temporaries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (const dirent* e = readdir(d))
    if (temporary_file_name(e->d_name) && std::remove((dir + "/" + e->d_name).c_str()) == 0) removed++;
  closedir(d);
  return removed;
}

std::string editor_level_table_name() { return std::string("demo_") + Level_position.level + ".tbl"; }

int editor_save(EditorSaveRequest& r) {
  const std::string script = r.dir + "/" + r.script_file;
  const std::string level_table =
      r.level_table_path.empty() ? r.dir + "/" + editor_level_table_name() : r.level_table_path;
  const std::string items = r.items_path.empty() ? r.dir + "/level_items.tbl" : r.items_path;
  // What a save killed before its rename left behind goes first.
  std::vector<std::string> dirs;
  for (const std::string* p : {&script, &level_table, &items})
    if (std::find(dirs.begin(), dirs.end(), dir_of(*p)) == dirs.end()) dirs.push_back(dir_of(*p));
  for (const std::string& d : dirs) editor_remove_stale_temporaries(d);
  if (editor_file_read_only(script)) return EDITOR_SCRIPT_READ_ONLY;
  if (r.level_mode) {
    if (r.ambients_dirty && editor_file_read_only(level_table)) return EDITOR_LEVEL_TABLE_READ_ONLY;
    if (r.items_dirty && editor_file_read_only(items)) return EDITOR_LEVEL_ITEMS_READ_ONLY;
  }
  // A table the game would refuse to read, or read only in part, is not
  // written over the one that reads: the designer is told where it fails.
  const std::string script_text = editor_script_table_text(r.level_mode);
  TableProblem problem;
  const bool readable =
      r.level_mode ? demo_script_table_check(r.script_file.c_str(), script_text.c_str(),
                                             static_cast<int>(script_text.size()), &problem)
                   : cscript_table_check_text(r.script_file.c_str(), script_text.c_str(),
                                              static_cast<int>(script_text.size()), &problem);
  if (!readable) {
    r.unreadable_line = problem.line;
    r.unreadable_expected = problem.expected;
    return EDITOR_SCRIPT_UNREADABLE;
  }
  if (editor_replace_file(script, script_text, true) != 0) return EDITOR_SCRIPT_WRITE_FAILED;
  if (!r.level_mode) return EDITOR_SAVED;
  if (r.ambients_dirty) {
    std::string old, text;
    if (!read_whole(level_table, &old) || !editor_level_table_ambients_text(old, &text) ||
        editor_replace_file(level_table, text, true) != 0)
      return EDITOR_LEVEL_TABLE_WRITE_FAILED;
    r.ambients_dirty = false;
  }
  if (r.items_dirty) {
    std::string old;
    if (!read_whole(items, &old)) return EDITOR_LEVEL_ITEMS_WRITE_FAILED;
    std::string text;
    try {
      text = editor_level_items_text(old);
    } catch (...) {
      return EDITOR_LEVEL_ITEMS_WRITE_FAILED;
    }
    if (editor_replace_file(items, text, true) != 0) return EDITOR_LEVEL_ITEMS_WRITE_FAILED;
    r.items_dirty = false;
  }
  return EDITOR_SAVED;
}

// --- snapshot ----------------------------------------------------------------------------------

std::string editor_tables_snapshot(bool level_mode, bool with_floats) {
  std::string out;
  auto f = [&](double v) {
    char b[48];
    std::snprintf(b, sizeof b, with_floats ? " %.9g" : " f", v);
    out += b;
  };
  auto s = [&](const char* t) {
    out += " \"";
    out += t ? t : "(null)";
    out += "\"";
  };
  auto i = [&](long long v) { out += " " + std::to_string(v); };
  for (int n = 0; n < navpoint_count(!level_mode); n++) {
    const Navpoint* p = navpoint_at(!level_mode, n);
    if (!p->name[0]) continue;
    out += "nav";
    s(p->name), i(p->type), i(p->plane), f(p->pos.x), f(p->pos.y), f(p->pos.z);
    f(std::cos(p->heading)), f(std::sin(p->heading));
    out += "\n";
  }
  for_each_entity([&](const living_entity* e) {
    std::string block;
    if (!editor_character_block(block, e, level_mode)) return;
    const ScriptPlacement* place = script_placement_find(e->handle);
    out += "entity";
    s(e->get_name()), i(e->type), s(e->character ? e->character->name : nullptr), i(e->team), i(e->level);
    i(place ? place->miniboss : -1), i(place ? place->explicit_level : -1), s(place ? place->start : nullptr);
    out += "\n";
    const ScriptCharacter* c = script_of(e, level_mode);
    if (!c) return;
    out += " script";
    i(c->hidden), s(c->trigger_script), s(c->trigger_name), i(c->action_count);
    out += "\n";
    for (int k = 0; k < c->action_count; k++) {
      const ScriptAction& a = c->actions[k];
      out += "  entry";
      i(a.verb), s(a.nav ? a.nav->name : "(none)"), s(a.name ? a.name : "(none)"), i(a.value), i(a.run);
      f(a.seconds);
      out += "\n";
    }
  });
  if (!level_mode) return out;
  for (int m = 0; m < level_mesh_count(); m++) {
    const LevelMovableMesh* d = level_mesh_movable_info(m);
    if (!d) continue;
    out += "door";
    i(m);
    for (const DoorSound* snd : {&d->open_sound_info, &d->close_sound_info}) {
      s(snd->name), i(snd->min_range), i(snd->rolloff);
      f(snd->volume);
    }
    i((d->door_flags & MOVABLE_LOCKED) != 0), f(d->lock_value), i(d->key_item);
    out += "\n";
  }
  for (int c = 0; c < click_count(); c++) {
    const ClickRecord* r = click_at(c);
    if (r->mesh < 0) continue;
    out += "click";
    i(r->mesh), i(r->give), s(r->message);
    out += "\n";
  }
  for (int a = 0; a < ambient_sound_count(); a++) {
    const AmbientSoundInfo* r = ambient_sound_at(a);
    out += "ambient";
    s(r->sound), f(r->pos.x), f(r->pos.y), f(r->pos.z), f(r->min_range), f(r->volume), f(r->rolloff), f(r->delay);
    out += "\n";
  }
  return out;
}
