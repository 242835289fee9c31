/*
 * Stands in for the game while level script hooks run: questions are answered from containers a
 * test fills in, and orders become lines of text the test compares. Constructing the object
 * installs it as the script host; the run_ methods then call a row's hooks, and the hooks' calls
 * come back to the methods below. Names are lower-cased for storage and lookup, but lines keep the
 * script's own spelling. Cutscenes and popups do not finish by themselves: the test ends them
 * through end_cutscenes and press, which run the stored continuations.
 */
#include "tests/support/fake_script_host.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "levelscripts/level_scripts.h"
#include "levelscripts/script_ops.h"
#include "tools/writers/script_table_writers.h"

// Changes A to Z and nothing else, whatever the locale, so bytes outside ASCII pass through
// unchanged.
std::string lower(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

namespace {
// Level 3 and "Gate Open" give "3 gate open". The number holds no space, so two different pairs of
// level and lower-cased name cannot share a key. A null name counts as empty.
std::string key(int level, const char* name) { return std::to_string(level) + " " + lower(name ? name : ""); }
// %g keeps six significant digits and drops trailing zeros, so expected lines must say "2" for
// 2.0f and "0.5" for 0.5f, and 1234567 comes out as "1.23457e+06".
std::string num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}
// Building a std::string from a null pointer is undefined, so null becomes visible text. Lookups
// that go through here treat null as the name "(null)".
std::string str(const char* s) { return s ? s : "(null)"; }

// The demo's declarations, as the game reads them from demo_events.tbl:
// "kind lower-case name" -> the level that declares it.
struct Declarations {
  std::map<std::string, std::string> names;
  std::set<std::string> quests;
};
const Declarations& declarations() {
  // Built on the first call and kept for the whole process, so every host checks against the same
  // tables.
  static const Declarations d = [] {
    Declarations r;
    for (const EventLevel& l : game_event_declarations()) {
      // The kind in front keeps a flag and an int of the same name apart. emplace keeps the first
      // entry, so a name declared twice for one kind stays with the level listed first.
      for (const std::string& n : l.flags) r.names.emplace("flag " + lower(n), l.level);
      for (const std::string& n : l.ints) r.names.emplace("int " + lower(n), l.level);
      for (const std::string& n : l.floats) r.names.emplace("float " + lower(n), l.level);
    }
    for (const EventQuest& q : demo_quests()) r.quests.insert(lower(q.name));
    return r;
  }();
  return d;
}
}  // namespace

// Each distinct complaint fails the test once, however many frames repeat it. ADD_FAILURE does not
// return from the hook, so the script runs on and later complaints are collected too. With
// refuse_undeclared off, nothing is recorded either.
void FakeScriptHost::refuse(const std::string& what) {
  if (!refuse_undeclared || std::find(refused.begin(), refused.end(), what) != refused.end()) return;
  refused.push_back(what);
  ADD_FAILURE() << "a hook used an undeclared name: " << what;
}
void FakeScriptHost::check_name(int level, const char* name, const char* kind) {
  // The range is tested before the table is indexed. A row out of range or without a name becomes
  // "row 99", so the complaint can still say which number the script used.
  const std::string row = level >= 0 && level < NUM_LEVEL_SCRIPTS && Level_scripts[level].name
                              ? Level_scripts[level].name
                              : "row " + std::to_string(level);
  // A name passes when it is declared for this kind and under this row's level, both without
  // regard to case. One declared under another level is refused as well, and the message then
  // names that level.
  auto it = declarations().names.find(std::string(kind) + " " + lower(str(name)));
  if (it == declarations().names.end() || strcasecmp(it->second.c_str(), row.c_str()) != 0)
    refuse(std::string(kind) + " " + row + " " + str(name) +
           (it == declarations().names.end() ? "" : " (declared under " + it->second + ")"));
}
void FakeScriptHost::check_level(const char* level) {
  if (!level || level_script_info_lookup(level) < 0) refuse("level " + str(level));
}

FakeScriptHost::FakeScriptHost() {
  story_scripts_install();
  story_statics_reset();
  script_host_install(this);
}
// Hosts do not nest: this installs null, not whichever host was there before.
FakeScriptHost::~FakeScriptHost() { script_host_install(nullptr); }

// The whole line must match, including the spelling the script used: "open Gate" does not find
// "open gate".
bool FakeScriptHost::logged(const std::string& line) const {
  return std::find(log.begin(), log.end(), line) != log.end();
}
// Proves that a script waits for a condition. One frame runs with hold set and must not produce
// the line, the next runs with it cleared and must. A line already in the log from earlier counts
// as early and gives false, so it has to be new. hold is left false.
bool FakeScriptHost::waits_for(bool& hold, int row, const std::string& line) {
  hold = true;
  run_frame(row);
  const bool early = logged(line);
  hold = false;
  run_frame(row);
  return !early && logged(line);
}
int FakeScriptHost::count(const std::string& line) const {
  return static_cast<int>(std::count(log.begin(), log.end(), line));
}
// Matches at the start only, so "say " does not pick up "hero_say" lines. An empty prefix returns
// the whole log.
std::vector<std::string> FakeScriptHost::lines(const std::string& prefix) const {
  std::vector<std::string> r;
  for (const auto& l : log)
    if (l.compare(0, prefix.size(), prefix) == 0) r.push_back(l);
  return r;
}
// For the test's own look at a flag: unlike flag, it neither checks the declaration nor marks the
// name as touched. A flag never set reads false, and find adds no entry for it.
bool FakeScriptHost::get(int level, const std::string& name) const {
  auto it = flags.find(key(level, name.c_str()));
  return it != flags.end() && it->second;
}
// Sets up a flag without a log line or a declaration check, so preparing a test leaves no trace
// among the script's own actions.
void FakeScriptHost::put(int level, const std::string& name, bool on) { flags[key(level, name.c_str())] = on; }

void FakeScriptHost::end_cutscenes() {
  // A continuation may start another cutscene, which joins the queue and is run here too. The
  // limit of 32 ends a chain that keeps queueing itself; what remains stays in pending.
  for (int guard = 0; guard < 32 && !pending.empty(); guard++) {
    // Copied and erased before the call, because the continuation can push to pending and move its
    // elements.
    ScriptContinuation c = pending.front();
    pending.erase(pending.begin());
    if (c) c();
  }
}
void FakeScriptHost::press(int button) {
  // The popup is cleared before its callback runs, since the callback may open the next one;
  // clearing afterwards would wipe that one out. With no callback stored, a press just closes the
  // popup.
  ScriptPopupDone d = popup_done;
  popup_is_open = false;
  popup_done = nullptr;
  if (d) d(button);
}

// row indexes Level_scripts unchecked here and in the other run_ methods, so it must be a valid
// row. A missing hook is skipped, yet the arrival is still counted.
void FakeScriptHost::run_init(int row) {
  if (Level_scripts[row].init) Level_scripts[row].init();
  // As the game counts an entry: once the level is in play after its init.
  if (arriving) visit_counts[row]++;
}
void FakeScriptHost::run_frame(int row) {
  if (Level_scripts[row].frame) Level_scripts[row].frame();
}
void FakeScriptHost::run_exit(int row) {
  if (Level_scripts[row].exit) Level_scripts[row].exit();
}
// A row without a use hook gives the same false as a hook that returns false.
bool FakeScriptHost::run_use(int row, const char* name) {
  return Level_scripts[row].use ? Level_scripts[row].use(name) : false;
}
void FakeScriptHost::run_event(int row, const char* name) {
  // The event lives on this stack frame, so a hook must not keep the pointer after it returns.
  ScriptEvent e{name, "", SE_HOOK, 0, -1};
  if (Level_scripts[row].event) Level_scripts[row].event(&e);
}

// An undeclared name is reported but still answered. touched records the name with its level,
// touched_kinds with its kind, so a test can see what a script read as well as what it wrote.
bool FakeScriptHost::flag(int level, const char* name) {
  check_name(level, name, "flag");
  touched.insert({level, lower(name)});
  touched_kinds.insert({"flag", lower(name)});
  return get(level, name);
}
void FakeScriptHost::set_flag(int level, const char* name, bool on) {
  check_name(level, name, "flag");
  touched.insert({level, lower(name)});
  touched_kinds.insert({"flag", lower(name)});
  put(level, name, on);
  add("set_flag " + std::to_string(level) + " " + str(name) + " " + (on ? "1" : "0"));
}
int FakeScriptHost::int_value(int level, const char* name) {
  check_name(level, name, "int");
  touched.insert({level, lower(name)});
  touched_kinds.insert({"int", lower(name)});
  // Indexing creates a missing entry as 0, so a mere read leaves the key in ints, unlike a flag
  // read.
  return ints[key(level, name)];
}
void FakeScriptHost::set_int(int level, const char* name, int value) {
  check_name(level, name, "int");
  touched.insert({level, lower(name)});
  touched_kinds.insert({"int", lower(name)});
  ints[key(level, name)] = value;
  add("set_int " + std::to_string(level) + " " + str(name) + " " + std::to_string(value));
}
float FakeScriptHost::float_value(int level, const char* name) {
  check_name(level, name, "float");
  touched.insert({level, lower(name)});
  touched_kinds.insert({"float", lower(name)});
  return floats[key(level, name)];
}
void FakeScriptHost::set_float(int level, const char* name, float value) {
  check_name(level, name, "float");
  touched.insert({level, lower(name)});
  touched_kinds.insert({"float", lower(name)});
  // The full value is stored, while the line shows it rounded to six digits.
  floats[key(level, name)] = value;
  add("set_float " + std::to_string(level) + " " + str(name) + " " + num(value));
}
void FakeScriptHost::set_game_stage(int s) {
  // The judge reads the furthest stage the flags reach, and setting a stage
  // only adds flags: the stage never goes back.
  stage = std::max(stage, s);
  // The request is logged as made, even when it does not move the stage: after stage 5, a call
  // with 3 logs "stage 3" and leaves 5.
  add("stage " + std::to_string(s));
}
void FakeScriptHost::set_level_music(const char* track) { add("music " + str(track)); }
void FakeScriptHost::play_music(const char* track, bool loop) {
  add("play_music " + str(track) + (loop ? " loop" : ""));
}
void FakeScriptHost::character_show(const char* name, bool show) {
  if (show) hidden.erase(lower(name));
  else hidden.insert(lower(name));
  add(std::string(show ? "show " : "hide ") + str(name));
}
// Everyone exists until hidden, so a test need not list its characters. Death is kept separately:
// a killed character still exists.
bool FakeScriptHost::character_exists(const char* name) { return !hidden.count(lower(name)); }
bool FakeScriptHost::character_dead(const char* name) { return dead.count(lower(name)) > 0; }
void FakeScriptHost::character_kill(const char* name) {
  dead.insert(lower(name));
  add("kill " + str(name));
}
void FakeScriptHost::character_talk(const char* name) { add("talk " + str(name)); }
void FakeScriptHost::character_say(const char* name, const char* text, float seconds) {
  add("say " + str(name) + " " + num(seconds) + " " + str(text));
}
void FakeScriptHost::character_resume(const char* name) { add("resume " + str(name)); }
void FakeScriptHost::character_order(const char* name, int order, int value) {
  add("order " + str(name) + " " + std::to_string(order) + " " + std::to_string(value));
}
void FakeScriptHost::character_hostile(const char* name) { add("hostile " + str(name)); }
void FakeScriptHost::character_place(const char* name, const char* navpoint) {
  add("place " + str(name) + " " + str(navpoint));
}
bool FakeScriptHost::character_near_navpoint(const char* name, const char* navpoint, float distance) {
  // Pairs share char_distance with the leader distances, told apart by the "@": "guard@nav1" is
  // the guard's distance to nav1, "guard" his distance to the leader. A pair not given is never
  // near; a distance equal to the limit is.
  auto it = char_distance.find(lower(str(name)) + "@" + lower(str(navpoint)));
  return it != char_distance.end() && it->second <= distance;
}
float FakeScriptHost::character_leader_distance(const char* name) {
  auto it = char_distance.find(lower(str(name)));
  // A character without a given distance is far beyond any ordinary reach, so proximity checks
  // fail until the test places him.
  return it == char_distance.end() ? 1e9f : it->second;
}
bool FakeScriptHost::character_playing_move(const char* name) { return moving.count(lower(str(name))) > 0; }
void FakeScriptHost::character_equip(const char* name, const char* item) {
  add("equip " + (name ? std::string(name) : std::string("(leader)")) + " " + str(item));
}
void FakeScriptHost::characters_ai_off(const char* prefix) { add("ai_off " + str(prefix)); }
void FakeScriptHost::party_add(const char* hero) {
  party.insert(lower(hero));
  add("party_add " + str(hero));
}
void FakeScriptHost::party_remove(const char* hero) {
  party.erase(lower(hero));
  add("party_remove " + str(hero));
}
bool FakeScriptHost::party_has(const char* hero) { return party.count(lower(str(hero))) > 0; }
void FakeScriptHost::hero_say(const char* hero, const char* text, float seconds) {
  add("hero_say " + str(hero) + " " + num(seconds) + " " + str(text));
}
void FakeScriptHost::hero_place(const char* hero, const char* navpoint) {
  add("hero_place " + str(hero) + " " + str(navpoint));
}
bool FakeScriptHost::leader_near(const char* navpoint, float distance) {
  auto it = near.find(lower(str(navpoint)));
  return it != near.end() && it->second <= distance;
}
float FakeScriptHost::leader_nearest_navpoint(const char* prefix, char* name, int name_size) {
  std::string p = lower(str(prefix));
  // Only markers closer than 10000 count, and on a tie the earlier one stays. With "Nav_a" at 30
  // and "nav_b" at 12, the prefix "NAV" gives 12 and "nav_b".
  float best = 10000.0f;
  std::string best_name;
  for (const auto& m : markers) {
    if (lower(m.first).compare(0, p.size(), p) != 0 || m.second >= best) continue;
    best = m.second;
    best_name = m.first;
  }
  // Written even when nothing matched, so the caller gets an empty name rather than old contents.
  // A long name is cut to fit with its terminator.
  if (name && name_size > 0) std::snprintf(name, static_cast<size_t>(name_size), "%s", best_name.c_str());
  return best;
}
bool FakeScriptHost::leader_wields(const char* item) { return wielded.count(lower(str(item))) > 0; }
bool FakeScriptHost::leader_place(ScriptPlace* place) {
  // Without a leader the caller's place is left untouched, so the result must be checked first.
  if (leader_handle < 0) return false;
  *place = leader_at;
  return true;
}
float FakeScriptHost::hero_moving_speed(int) { return leader_moving; }
bool FakeScriptHost::hero_speeds(int handle, float* w, float* r) {
  if (handle < 0) return false;
  *w = walk;
  // A speed set through set_hero_run_speed holds for that handle alone; others fall back to run.
  // Walking speed is shared by all.
  auto it = run_speeds.find(handle);
  *r = it == run_speeds.end() ? run : it->second;
  return true;
}
void FakeScriptHost::set_hero_run_speed(int handle, float r) {
  run_speeds[handle] = r;
  add("run_speed " + std::to_string(handle) + " " + num(r));
}
void FakeScriptHost::party_show_only(int shown) { add("party_show_only " + std::to_string(shown)); }
void FakeScriptHost::party_starts_set(const ScriptPlace& p) {
  add("party_starts " + num(p.pos.x) + " " + num(p.pos.y) + " " + num(p.pos.z) + " " + num(p.heading) + " " +
      std::to_string(p.plane));
}
void FakeScriptHost::exits_enable(const char* level, const char* except, bool on) {
  check_level(level);
  add(std::string(on ? "exit_on " : "exit_off ") + str(level) + (except ? std::string(" except ") + except : ""));
}
void FakeScriptHost::trigger_enable(const char* name, bool on) {
  add(std::string(on ? "trigger_on " : "trigger_off ") + str(name));
}
void FakeScriptHost::cutscene(const char* name, ScriptContinuation then) {
  add("cutscene " + str(name));
  // Only queued here, so a test can check what the script did before the cutscene ends.
  pending.push_back(then);
}
void FakeScriptHost::door_set(const char* mesh, bool open) { add(std::string(open ? "open " : "close ") + str(mesh)); }
void FakeScriptHost::two_stage_set(const char* mesh, bool open) {
  two_stage[lower(str(mesh))] = open;
  add(std::string(open ? "two_stage_open " : "two_stage_close ") + str(mesh));
}
void FakeScriptHost::effect_show(const char* vfx, bool show) {
  add(std::string(show ? "fx_show " : "fx_hide ") + str(vfx));
}
int FakeScriptHost::item_count(const char* item) {
  auto it = items.find(lower(str(item)));
  return it == items.end() ? 0 : it->second;
}
void FakeScriptHost::give_item(const char* item) {
  items[lower(str(item))]++;
  add("give " + str(item));
}
void FakeScriptHost::remove_item(const char* item, int n) {
  int& have = items[lower(str(item))];
  // The count stops at zero, but the line keeps the number asked for: removing 3 of 1 leaves 0 and
  // logs 3.
  have = std::max(0, have - n);
  add("remove " + str(item) + " " + std::to_string(n));
}
void FakeScriptHost::give_xp(int amount) { add("xp " + std::to_string(amount)); }
void FakeScriptHost::topic_available(const char* person, const char* topic, bool on) {
  add(std::string(on ? "topic_on " : "topic_off ") + str(person) + " / " + str(topic));
}
void FakeScriptHost::hud_message(const char* text) { add("hud " + str(text)); }
void FakeScriptHost::hud_text(const char* text) { add("text " + str(text)); }
void FakeScriptHost::popup(const char* title, const char* text, int buttons, const char* const* labels,
                           ScriptPopupDone done) {
  std::string l = "popup " + str(title) + " | " + str(text);
  // labels must hold at least as many non-null strings as buttons says.
  for (int i = 0; i < buttons; i++) l += std::string(" [") + labels[i] + "]";
  add(l);
  popup_is_open = true;
  // A second popup opened before a press replaces this callback, which then never runs.
  popup_done = done;
}
void FakeScriptHost::debug(const char* text) {
  std::string t = str(text);
  while (!t.empty() && t.back() == '\n') t.pop_back();
  add("debug " + t);
}
void FakeScriptHost::load_level(const char* level, const char* script, int entry) {
  check_level(level);
  add("load " + str(level) + " " + str(script) + " " + std::to_string(entry));
}
void FakeScriptHost::request_state(int state) { add("state " + std::to_string(state)); }
void FakeScriptHost::leader_to_start_set(int set) { add("start_set " + std::to_string(set)); }
bool FakeScriptHost::two_stage_open(const char* mesh) {
  // count comes first so that asking about an unknown mesh adds no entry.
  return two_stage.count(lower(str(mesh))) && two_stage[lower(str(mesh))];
}
void FakeScriptHost::effect_place(const char* vfx, const char* mesh) {
  add("fx_place " + str(vfx) + " " + str(mesh));
}
int FakeScriptHost::boss_stage(const char* boss) {
  // boss_stage_done only logs, so the stage answered here stays as the test set it.
  auto it = boss_stages.find(lower(str(boss)));
  return it == boss_stages.end() ? 0 : it->second;
}
void FakeScriptHost::boss_stage_done(const char* boss, int change) {
  add("boss_stage_done " + str(boss) + " " + std::to_string(change));
}
void FakeScriptHost::boss_transform() {
  add("boss_transform");
}
void FakeScriptHost::boss_start(const char* boss) { add("boss_start " + str(boss)); }
void FakeScriptHost::boss_solo(const char* boss) { add("boss_solo " + str(boss)); }
void FakeScriptHost::ghost_riders_remove_all() { add("ghost_riders_remove_all"); }
void FakeScriptHost::hero_strip(const char* hero, const char* keep) {
  add("strip " + str(hero) + " keep " + str(keep));
}
bool FakeScriptHost::party_select_first() {
  add("select_first");
  // Nobody is actually selected; the answer only tells whether the party has a member.
  return !party.empty();
}
void FakeScriptHost::characters_resurrect(const char* prefix) {
  // Only logged: dead keeps its names, so character_dead answers as before.
  add("resurrect " + str(prefix));
}
void FakeScriptHost::clear_dead() {
  add("clear_dead");
}
void FakeScriptHost::camera_mode(int mode) {
  add("camera_mode " + std::to_string(mode));
}
void FakeScriptHost::camera_at(const char* navpoint) {
  add("camera_at " + str(navpoint));
}
void FakeScriptHost::fade(bool out, int ms) {
  add(std::string(out ? "fade_out " : "fade_in ") + std::to_string(ms));
}
void FakeScriptHost::input_lock(bool on) {
  add(std::string(on ? "input_lock" : "input_unlock"));
}
void FakeScriptHost::avoid_areas(bool on) {
  add(std::string(on ? "avoid_on" : "avoid_off"));
}
void FakeScriptHost::snow(bool on) {
  add(std::string(on ? "snow_on" : "snow_off"));
}
void FakeScriptHost::automap_mask(bool on) {
  add(std::string(on ? "map_mask_on" : "map_mask_off"));
}
bool FakeScriptHost::character_sees_leader(const char* name, float) {
  // The distance is ignored; membership in seeing alone decides.
  return seeing.count(lower(str(name))) > 0;
}
void FakeScriptHost::status_effect(const char* hero, int id, float value) {
  add("status " + str(hero) + " " + std::to_string(id) + " " + num(value));
  // One entry per hero and id, such as "ann#12", however often it is applied. The strength goes
  // into the line only.
  statuses.insert(lower(str(hero)) + "#" + std::to_string(id));
}
bool FakeScriptHost::hero_has_status(const char* hero, int id) {
  return statuses.count(lower(str(hero)) + "#" + std::to_string(id)) > 0;
}
void FakeScriptHost::play_sound(const char* file) {
  add("sound " + str(file));
}
void FakeScriptHost::hero_xp(const char* hero, int amount) {
  add("hero_xp " + str(hero) + " " + std::to_string(amount));
}
void FakeScriptHost::quest_open(const char* name) {
  if (!declarations().quests.count(lower(str(name)))) refuse("quest " + str(name));
  add("quest " + str(name));
}
bool FakeScriptHost::any_hero_near(const char* navpoint, float reach) {
  // Kept apart from near, so a leader placed at a navpoint does not count here unless hero_near
  // says so too.
  auto it = hero_near.find(lower(str(navpoint)));
  return it != hero_near.end() && it->second <= reach;
}
void FakeScriptHost::heroes_hurt_near(const char* navpoint, float reach, int hp, int status, float strength) {
  add("hurt " + str(navpoint) + " " + num(reach) + " " + std::to_string(hp) + " " + std::to_string(status) + " " + num(strength));
}
void FakeScriptHost::heal_party() {
  add("heal_party");
}
void FakeScriptHost::cure_status(int id) {
  add("cure " + std::to_string(id));
  // Cures the id for every hero. The whole text after "#" is compared, so curing 1 leaves "ann#12"
  // alone. erase returns the next iterator, which keeps the loop valid.
  for (auto it = statuses.begin(); it != statuses.end();)
    it = it->size() > 2 && it->substr(it->find('#') + 1) == std::to_string(id) ? statuses.erase(it) : std::next(it);
}
void FakeScriptHost::hero_restore_gear(const char* hero) {
  add("restore_gear " + str(hero));
}
bool FakeScriptHost::level_started_directly() {
  return started_directly;
}
void FakeScriptHost::set_entry(int entry) {
  add("entry " + std::to_string(entry));
}
void FakeScriptHost::give_gold(int amount) {
  gold_amount += amount;
  add("gold " + std::to_string(amount));
}
float FakeScriptHost::frand() {
  // Draws are handed out in the order given. Once they run out the answer is 0.99, which fails a
  // check like frand() < 0.5, and draws_past_end lets a test notice that it supplied too few.
  if (draws.empty()) {
    draws_past_end++;
    return 0.99f;
  }
  float r = draws.front();
  draws.pop_front();
  return r;
}
