// Every name the demo world's tables use names something the demo world
// holds: the character types of the script tables, the navpoints their
// characters, exits and level items stand on, the levels and entries the
// exits lead to, the shopkeepers with their wares and their conversation,
// the persons of the conversations, the events they raise (which the level
// scripts must handle), the flags they test and the items they hand over,
// the creature types of the monster layouts, and the sounds the tables play. A misspelt name in a demo
// table is no error the game reports: the creature, the exit or the talk is
// simply missing, so the check reads the world as make_demo writes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Orrimund/mlayout.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(at, end - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
    at = end + 1;
  }
  return out;
}
bool starts(const std::string& s, const char* key) { return s.rfind(key, 0) == 0; }
// The strings between double quotes on a line, in order.
std::vector<std::string> quoted(const std::string& line) {
  std::vector<std::string> out;
  for (size_t a = line.find('"'); a != std::string::npos; a = line.find('"', a + 1)) {
    const size_t b = line.find('"', a + 1);
    if (b == std::string::npos) break;
    out.push_back(line.substr(a + 1, b - a - 1));
    a = b;
  }
  return out;
}
std::string first_quoted(const std::string& line) {
  const auto q = quoted(line);
  return q.empty() ? "" : q[0];
}
// The level scripts' sources: as the test runner names the tree, else where
// this file was compiled from.
fs::path script_sources() {
  const char* env = std::getenv("ORRIMUND_SOURCE_DIR");
  const std::string file = __FILE__;
  const fs::path root = env ? fs::path(env) : fs::path(file.substr(0, file.rfind("/tests/")));
  return root / "levelscripts" / "Scripts";
}

// The demo world as its tables name things, read from the files make_demo
// wrote. Problems are collected as lines, so one run names every bad name.
class DemoWorld {
 public:
  explicit DemoWorld(fs::path root) : root_(std::move(root)) {
    const fs::path data = root_ / "data";
    for (const std::string& l : lines_of(read_file((data / "tables" / "items.tbl").string())))
      if (starts(l, "$Name:")) items_.insert(lower(first_quoted(l)));
    std::string level;
    for (const std::string& l : lines_of(read_file((data / "tables" / "demo_events.tbl").string()))) {
      if (starts(l, "$Level:")) level = lower(first_quoted(l));
      if (starts(l, "+Flag:")) flags_.insert(level + "/" + lower(first_quoted(l)));
      if (starts(l, "$Quest:")) quests_.insert(lower(first_quoted(l)));
    }
    for (const auto& e : fs::directory_iterator(data / "models" / "levels"))
      if (e.path().extension() == ".s3d") levels_[lower(e.path().stem().string())] = e.path();
    for (const auto& e : fs::directory_iterator(data / "scripts")) scripts_[lower(e.path().filename().string())] = e.path();
    for (const auto& e : fs::directory_iterator(data / "tables" / "characterinfo"))
      types_.insert(lower(e.path().filename().string()));
    // The events the level scripts answer.
    const fs::path scripts = script_sources();
    const std::regex event(R"(event_is\(\s*e\s*,\s*"([^"]+)\"\s*\))");
    for (const auto& e : fs::directory_iterator(scripts)) {
      const std::string text = read_file(e.path().string());
      for (auto m = std::sregex_iterator(text.begin(), text.end(), event); m != std::sregex_iterator(); ++m)
        events_.insert(lower((*m)[1].str()));
    }
  }

  const std::vector<std::string>& problems() const { return problems_; }
  bool has_level(const std::string& l) const { return levels_.count(lower(l)) > 0; }
  bool has_item(const std::string& i) const { return items_.count(lower(i)) > 0; }
  bool has_type(const std::string& t) const { return types_.count(lower(t) + ".tbl") > 0; }
  bool has_event(const std::string& e) const { return events_.count(lower(e)) > 0; }
  bool has_flag(const std::string& level, const std::string& f) const {
    return flags_.count(lower(level) + "/" + lower(f)) > 0;
  }
  // A script's tables by the name the game opens them by (the runner cuts a
  // script name to 16 characters before "_demoscript").
  std::string script_table(const std::string& script, const char* suffix) const {
    const std::string stem = std::string(suffix) == "_demoscript.tbl" ? lower(script).substr(0, 16) : lower(script);
    const auto f = scripts_.find(stem + suffix);
    return f == scripts_.end() ? "" : read_file(f->second.string());
  }
  bool has_script(const std::string& script) const { return !script_table(script, "_demoscript.tbl").empty(); }
  // Navpoints of a script's table, then the nodes of the level files whose
  // names begin the script's name (a level's own starts live there).
  bool has_navpoint(const std::string& script, const std::string& nav) const {
    bool in_navs = false;
    for (const std::string& l : lines_of(script_table(script, "_demoscript.tbl"))) {
      if (starts(l, "#Navpoints")) in_navs = true;
      if (starts(l, "#Objects")) in_navs = false;
      if (in_navs && starts(l, "$Name:") && lower(first_quoted(l)) == lower(nav)) return true;
    }
    for (const auto& [name, path] : levels_) {
      if (lower(script).rfind(name, 0) != 0) continue;
      const std::string bytes = read_file(path.string());
      if (bytes.find(nav + '\0') != std::string::npos) return true;
    }
    return false;
  }
  // The characters a script table places, by name.
  std::set<std::string> characters_of(const std::string& script) const {
    std::set<std::string> out;
    bool in_objects = false;
    for (const std::string& l : lines_of(script_table(script, "_demoscript.tbl"))) {
      if (starts(l, "#")) in_objects = starts(l, "#Objects");
      if (in_objects && starts(l, "$Name:")) out.insert(lower(first_quoted(l)));
    }
    return out;
  }

  void check_script_tables() {
    for (const auto& [file, path] : scripts_) {
      const size_t cut = file.find("_demoscript.tbl");
      if (cut == std::string::npos || cut + 15 != file.size()) continue;
      const std::string script = file.substr(0, cut);
      bool in_objects = false;
      std::string who;
      for (const std::string& l : lines_of(read_file(path.string()))) {
        if (starts(l, "#")) in_objects = starts(l, "#Objects");
        if (!in_objects) continue;
        if (starts(l, "$Name:")) who = first_quoted(l);
        if (starts(l, "$Character:") && !has_type(first_quoted(l)))
          report(file, who + " is of the unknown character type " + first_quoted(l));
        if (starts(l, "$Start position:") && !has_navpoint(script, first_quoted(l)))
          report(file, who + " starts on the unknown navpoint " + first_quoted(l));
        if (starts(l, "+Action:")) {
          const auto q = quoted(l);
          static const std::set<std::string> to_navpoint = {"walk to", "run to", "wait at", "teleport to", "wander",
                                                            "wander for"};
          if (q.size() >= 2 && to_navpoint.count(lower(q[0])) && !has_navpoint(script, q[1]))
            report(file, who + "'s " + q[0] + " names the unknown navpoint " + q[1]);
        }
      }
    }
  }

  // The level data tables: data/scripts/demo_<level>.tbl and the ones under
  // data/tables/levels.
  void check_level_tables() {
    std::vector<fs::path> tables;
    for (const auto& [file, path] : scripts_)
      if (starts(file, "demo_") && file.find("_demoscript") == std::string::npos &&
          file.find("_cscript") == std::string::npos && file.find("_dlg") == std::string::npos)
        tables.push_back(path);
    const fs::path more = root_ / "data" / "tables" / "levels";
    if (fs::is_directory(more))
      for (const auto& e : fs::directory_iterator(more)) tables.push_back(e.path());
    for (const fs::path& path : tables) {
      const std::string file = path.filename().string();
      const std::string level = lower(file.substr(5, file.size() - 9));
      if (!has_level(level)) report(file, "is the table of no level file");
      std::string section, trigger, shopkeeper, script;
      int index = -1;
      auto end_trigger = [&] {
        if (trigger.empty()) return;
        if (!has_level(trigger)) report(file, "an exit leads to the unknown level " + trigger);
        const std::string dest = script.empty() ? trigger : script;
        if (!has_script(dest)) report(file, "an exit enters " + trigger + " by the script " + dest + ", which has no table");
        const std::string start = "$player" + std::to_string(index < 0 ? 1 : index) + "-01";
        if (!has_navpoint(dest, start) && !((index < 0 || index == 1) && has_navpoint(dest, "$player01")))
          report(file, "an exit to " + trigger + " arrives at entry " + std::to_string(index) + ", which has no start");
        trigger.clear();
        script.clear();
        index = -1;
      };
      for (const std::string& l : lines_of(read_file(path.string()))) {
        if (starts(l, "#") || starts(l, "$Trigger:")) end_trigger();
        if (starts(l, "#")) section = l;
        if (starts(l, "$Trigger:")) trigger = first_quoted(l);
        if (starts(l, "+Script:")) script = first_quoted(l);
        if (starts(l, "+Index:")) index = std::stoi(l.substr(7));
        if (starts(l, "+Location:") && !has_navpoint(level, first_quoted(l)))
          report(file, "an exit stands on the unknown navpoint " + first_quoted(l));
        if (starts(l, "$Shopkeeper:")) {
          shopkeeper = first_quoted(l);
          if (!characters_of(level).count(lower(shopkeeper)))
            report(file, "the shopkeeper " + shopkeeper + " is no character of the level");
          if (!person_keeps_shop(level, shopkeeper))
            report(file, "the shopkeeper " + shopkeeper + " has no conversation topic that opens his shop");
        }
        if (section == "#Shopkeepers" && starts(l, "  \"") && !has_item(first_quoted(l)))
          report(file, shopkeeper + " trades the unknown item " + first_quoted(l));
      }
      end_trigger();
    }
  }

  bool person_keeps_shop(const std::string& script, const std::string& person) const {
    bool theirs = false;
    for (const std::string& l : lines_of(script_table(script, "_dlg.tbl"))) {
      if (starts(l, "$Character:")) theirs = lower(first_quoted(l)) == lower(person);
      if (theirs && starts(l, "+Shop")) return true;
    }
    return false;
  }

  void check_conversations() {
    for (const auto& [file, path] : scripts_) {
      const size_t cut = file.find("_dlg.tbl");
      if (cut == std::string::npos || cut + 8 != file.size()) continue;
      const std::string script = file.substr(0, cut);
      const std::set<std::string> present = characters_of(script);
      std::string who;
      for (const std::string& l : lines_of(read_file(path.string()))) {
        if (starts(l, "$Character:")) {
          who = first_quoted(l);
          if (!present.count(lower(who))) report(file, "the person " + who + " stands nowhere in " + script);
        }
        if (starts(l, "+Event:") && !has_event(first_quoted(l)))
          report(file, who + " raises the event " + first_quoted(l) + ", which no level script answers");
        if ((starts(l, "+Unhide quest:") || starts(l, "+Hide quest:")) &&
            !quests_.count(lower(l.substr(l.find('{') + 1, l.find('}') - l.find('{') - 1))))
          report(file, who + " opens or closes a quest the journal does not hold: " + l.substr(l.find(':') + 2));
        if ((starts(l, "+Gain item:") || starts(l, "+Lose item:")) && !has_item(first_quoted(l)))
          report(file, who + " hands over the unknown item " + first_quoted(l));
        if (starts(l, "+Hide by event:") || starts(l, "+Unhide by event:")) {
          const auto q = quoted(l);
          if (q.size() < 2 || !has_flag(q[1], q[0]))
            report(file, who + " tests a flag no level declares: " + l.substr(l.find(':') + 1));
        }
      }
    }
  }

  void check_level_items() {
    std::string level, script;
    for (const std::string& l : lines_of(read_file((root_ / "data" / "tables" / "level_items.tbl").string()))) {
      if (starts(l, "#Level:")) {
        level = first_quoted(l);
        if (!has_level(level)) report("level_items.tbl", "items lie in the unknown level " + level);
      }
      if (starts(l, "$Script:")) script = first_quoted(l);
      if (starts(l, "$Item:") && !has_item(first_quoted(l)))
        report("level_items.tbl", level + " holds the unknown item " + first_quoted(l));
      if (starts(l, "$Navpoint:") && !has_navpoint(script, first_quoted(l)))
        report("level_items.tbl", level + " places an item on the unknown navpoint " + first_quoted(l));
    }
  }

  void check_monster_layouts() {
    for (const auto& e : fs::directory_iterator(root_ / "data" / "internal")) {
      if (e.path().extension() != ".mlo") continue;
      const std::string file = e.path().filename().string();
      const std::vector<uint8_t> bytes = read_file_bytes(e.path());
      MlayoutFile layout;
      std::string error;
      if (!mlayout_parse(bytes.data(), bytes.size(), &layout, &error)) {
        report(file, "does not read: " + error);
        continue;
      }
      if (!has_level(layout.level)) report(file, "is a layout of the unknown level " + layout.level);
      for (const MlayoutRecord& r : layout.records)
        if (!has_type(r.type_name)) report(file, "places the unknown character type " + r.type_name);
    }
  }

  // The sounds that effects and creatures play ("$Sound:" in any table):
  // a missing one is only a console line, and the spell or alert is silent.
  void check_sounds() {
    std::set<std::string> have;
    for (const auto& e : fs::recursive_directory_iterator(root_ / "data" / "sounds"))
      if (e.is_regular_file()) have.insert(lower(e.path().filename().string()));
    for (const auto& e : fs::recursive_directory_iterator(root_ / "data" / "tables")) {
      if (!e.is_regular_file() || e.path().extension() != ".tbl") continue;
      for (const std::string& l : lines_of(read_file(e.path().string()))) {
        for (size_t at = l.find("$Sound:"); at != std::string::npos; at = l.find("$Sound:", at + 1)) {
          const std::string name = first_quoted(l.substr(at));
          if (!name.empty() && !have.count(lower(name)))
            report(e.path().filename().string(), "plays the missing sound " + name);
        }
      }
    }
  }

  // A level's exits as its level table lists them.
  struct Exit {
    std::string level, script, at;
    int entry = 1;
    float radius = 1.0f;
  };
  std::string level_table(const std::string& level) const {
    const auto f = scripts_.find("demo_" + lower(level) + ".tbl");
    if (f != scripts_.end()) return read_file(f->second.string());
    const fs::path more = root_ / "data" / "tables" / "levels" / ("demo_" + level + ".tbl");
    return fs::exists(more) ? read_file(more.string()) : "";
  }
  std::vector<Exit> exits_of(const std::string& level) const {
    std::vector<Exit> out;
    for (const std::string& l : lines_of(level_table(level))) {
      if (starts(l, "$Trigger:")) out.push_back({first_quoted(l), first_quoted(l), "", 1, 1.0f});
      if (out.empty()) continue;
      if (starts(l, "+Script:")) out.back().script = first_quoted(l);
      if (starts(l, "+Index:")) out.back().entry = std::stoi(l.substr(7));
      if (starts(l, "+Location:")) out.back().at = first_quoted(l);
      if (starts(l, "+Radius:")) out.back().radius = std::stof(l.substr(8));
    }
    return out;
  }
  // A navpoint's place on the ground in a script's table; false when the
  // table does not list it.
  bool navpoint_at(const std::string& script, const std::string& nav, float* x, float* z) const {
    bool in_navs = false, it = false;
    for (const std::string& l : lines_of(script_table(script, "_demoscript.tbl"))) {
      if (starts(l, "#Navpoints")) in_navs = true;
      if (starts(l, "#Objects")) in_navs = false;
      if (in_navs && starts(l, "$Name:")) it = lower(first_quoted(l)) == lower(nav);
      if (in_navs && it && starts(l, "$Position:")) {
        float y = 0;
        return std::sscanf(l.c_str(), "$Position: <%f, %f, %f>", x, &y, z) == 3;
      }
    }
    return false;
  }

  // The way a navpoint faces on the ground: the third row of its
  // orientation; false when the table does not list it.
  bool navpoint_facing(const std::string& script, const std::string& nav, float* x, float* z) const {
    bool in_navs = false, it = false;
    for (const std::string& l : lines_of(script_table(script, "_demoscript.tbl"))) {
      if (starts(l, "#Navpoints")) in_navs = true;
      if (starts(l, "#Objects")) in_navs = false;
      if (in_navs && starts(l, "$Name:")) it = lower(first_quoted(l)) == lower(nav);
      if (in_navs && it && starts(l, "$Orientation:")) {
        const size_t third = l.rfind('<');
        float y = 0;
        return third != std::string::npos && std::sscanf(l.c_str() + third, "<%f, %f, %f>", x, &y, z) == 3;
      }
    }
    return false;
  }
  // A value of a character type's table ("$Detection range:"), -1 when absent.
  float type_value(const std::string& type, const char* key) const {
    const fs::path file = root_ / "data" / "tables" / "characterinfo" / (lower(type) + ".tbl");
    for (const std::string& l : lines_of(read_file(file.string())))
      if (starts(l, key)) return std::stof(l.substr(std::string(key).size()));
    return -1.0f;
  }
  // What a script table says of one of its characters ("$Start position:").
  std::string character_value(const std::string& script, const std::string& who, const char* key) const {
    bool it = false;
    for (const std::string& l : lines_of(script_table(script, "_demoscript.tbl"))) {
      if (starts(l, "$Name:")) it = first_quoted(l) == who;
      if (it && starts(l, key)) return first_quoted(l);
    }
    return "";
  }

  void check_all() {
    check_sounds();
    check_script_tables();
    check_level_tables();
    check_conversations();
    check_level_items();
    check_monster_layouts();
  }

 private:
  void report(const std::string& file, const std::string& what) { problems_.push_back(file + ": " + what); }

  fs::path root_;
  std::set<std::string> items_, types_, events_, flags_, quests_;
  std::map<std::string, fs::path> levels_, scripts_;
  std::vector<std::string> problems_;
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

class DemoReferences : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test_bin_dir() || !fs::exists(fs::path(test_bin_dir()) / "make_demo")) return;
    Root = new fs::path(fs::path(fresh_temp_dir("demo_references")) / "demo");
    Written = write_demo_world(*Root);
  }
  void SetUp() override {
    // The sanitizer configuration builds no tools; the main one runs this.
    if (!Root) GTEST_SKIP() << "make_demo is not built in this configuration";
    ASSERT_TRUE(Written) << "make_demo failed";
  }
  // A copy of one demo file with `from` replaced by `to` (which must occur).
  static void edit(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = read_file(file.string());
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << file;
    text.replace(at, from.size(), to);
    fs::remove(file);  // the files may be links into a shared demo world
    std::ofstream(file, std::ios::binary) << text;
  }
  static fs::path* Root;
  static bool Written;
};
fs::path* DemoReferences::Root = nullptr;
bool DemoReferences::Written = false;

TEST_F(DemoReferences, EveryNameTheDemoWorldUsesExistsInIt) {
  DemoWorld world(*Root);
  world.check_all();
  EXPECT_TRUE(world.problems().empty()) << joined(world.problems());
}

// The new game's first ten minutes as the tables lay them out: grubs and a
// pedlar in the first level, his talk and shop, the way west to the world
// map and on to Thalem's market, which his word of the road names and where
// Rivud's talk raises the event that makes her join, and the ways back;
// Vozido's join, later in the story, by its own talk.
TEST_F(DemoReferences, TheFirstLevelLeadsToTheWorldMapAndOnToAJoin) {
  DemoWorld world(*Root);
  const std::set<std::string> first = world.characters_of("rand-forest01");
  EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const std::string& c) { return c.rfind("grub", 0) == 0; }), 2);
  EXPECT_TRUE(first.count("hodo"));
  EXPECT_TRUE(world.person_keeps_shop("rand-forest01", "Hodo"));
  const std::string forest = read_file((*Root / "data" / "tables" / "levels" / "demo_rand-forest01.tbl").string());
  EXPECT_NE(forest.find("$Trigger: \"worldmap1\""), std::string::npos);
  const std::string map = world.script_table("worldmap1", "_demoscript.tbl");
  EXPECT_NE(map.find("\"$player3-01\""), std::string::npos) << "no arrival on the map from the first level";
  const std::string map_exits = read_file((*Root / "data" / "scripts" / "demo_worldmap1.tbl").string());
  EXPECT_NE(map_exits.find("$Trigger: \"thalem1c\""), std::string::npos);
  EXPECT_NE(map_exits.find("$Trigger: \"Vozido\""), std::string::npos);
  EXPECT_NE(map_exits.find("$Trigger: \"rand-forest01\""), std::string::npos);
  const std::string pedlar = world.script_table("rand-forest01", "_dlg.tbl");
  EXPECT_NE(pedlar.find("Thalem"), std::string::npos) << "Hodo's road west does not name Thalem";
  EXPECT_NE(pedlar.find("+Unhide quest: {The Road to Thalem}"), std::string::npos);
  EXPECT_EQ(pedlar.find("Vozido"), std::string::npos) << "Hodo sends a new party to Vozido, which the story opens later";
  const std::string market = world.script_table("thalem1c", "_dlg.tbl");
  EXPECT_NE(market.find("$Character: \"Rivud#npc\""), std::string::npos);
  EXPECT_NE(market.find("+Event: \"JoinRivud\""), std::string::npos);
  EXPECT_TRUE(world.characters_of("thalem1c").count("rivud#npc"));
  EXPECT_TRUE(world.has_navpoint("thalem1c", "$rivud")) << "the join places her on $rivud";
  const std::string talk = world.script_table("Vozido", "_dlg.tbl");
  EXPECT_NE(talk.find("+Event: \"AddRivadara\""), std::string::npos);
  EXPECT_TRUE(world.characters_of("Vozido").count("rivadara#npc"));
  EXPECT_TRUE(world.has_navpoint("Vozido", "$npc003")) << "the join places her on $npc003";
}

// The story as a player walks it: from the new game's first level, by the
// exits of the levels' tables and the loads the level scripts make at a
// story's turn (the tiger's fight ends the second act in Eleh, Calvek's
// death takes the party to the stronghold), every story level is entered,
// and with it every boss of the story levels.
TEST_F(DemoReferences, EveryStoryLevelIsReachedFromTheFirstLevel) {
  DemoWorld world(*Root);
  const std::multimap<std::string, std::string> script_loads = {
      {"templeint", "eleh"}, {"jadetemple", "khosanistrng"}, {"masad", "worldmap1"}};
  std::set<std::string> reached = {"rand-forest01"};
  std::vector<std::string> todo = {"rand-forest01"};
  while (!todo.empty()) {
    const std::string at = todo.back();
    todo.pop_back();
    std::vector<std::string> next;
    for (const auto& e : world.exits_of(at)) next.push_back(lower(e.level));
    for (auto [a, b] = script_loads.equal_range(at); a != b; ++a) next.push_back(a->second);
    for (const std::string& n : next)
      if (reached.insert(n).second) todo.push_back(n);
  }
  for (const char* level : {"Catacombs", "KhosaniLab", "KhosaniLab2", "OdrinExt", "OdrinExt02", "TempleInt",
                            "TempleInt2", "IkaemosBottomInt2", "eleh", "jadetemple", "thalem3a", "thalem1c", "Shenwu",
                            "KhosaniStrng", "Vozido", "masad"}) {
    EXPECT_TRUE(reached.count(lower(level))) << level << " has no way in";
    EXPECT_TRUE(world.has_level(level)) << level << " has no level file";
  }
  // Every story level has a way out again: the ending's temple too, whose
  // way out to the quarter is the second ending's.
  for (const std::string& level : reached) EXPECT_FALSE(world.exits_of(level).empty()) << level << " has no way out";
  bool temple_to_quarter = false;
  for (const auto& e : world.exits_of("TempleInt2")) temple_to_quarter |= lower(e.level) == "thalem3a";
  EXPECT_TRUE(temple_to_quarter) << "the ending's temple has no way out to thalem3a";
}

// Pyrul's hall has a way in a player takes: the map's stronghold landmark
// leads in also by the stronghold's variant whose script opens the way to
// the hall (the map's script leaves live the one of the story's turn), the
// variant reads the stronghold's own navpoints and people, and the
// stronghold holds that way, from its starts to the hall's.
TEST_F(DemoReferences, TheStrongholdsLandmarkLeadsInByTheVariantThatOpensPyrulsHall) {
  DemoWorld world(*Root);
  std::set<std::string> scripts_in;
  for (const auto& e : world.exits_of("worldmap1"))
    if (lower(e.level) == "khosanistrng") {
      EXPECT_EQ(e.at, "$khosani");
      scripts_in.insert(lower(e.script));
    }
  EXPECT_EQ(scripts_in, (std::set<std::string>{"khosanistrng", "khosanistrng_v4"}));
  EXPECT_TRUE(world.has_script("khosanistrng_v4"));
  EXPECT_TRUE(world.has_navpoint("khosanistrng_v4", "$to_khosanilab2"));
  EXPECT_TRUE(world.characters_of("khosanistrng_v4").count("keeper of lore"));
  bool to_hall = false;
  for (const auto& e : world.exits_of("KhosaniStrng")) to_hall = to_hall || lower(e.level) == "khosanilab2";
  EXPECT_TRUE(to_hall) << "the stronghold has no way to the lab's second hall";
  EXPECT_TRUE(world.characters_of("KhosaniLab2").count("pyrul"));
}

// The first level's way west lies round the pen from the camp: the
// automap names it where it is, a step from its exit.
TEST_F(DemoReferences, TheFirstLevelsMapPointsTheWayWest) {
  DemoWorld world(*Root);
  float ex = 0, ez = 0;
  ASSERT_TRUE(world.navpoint_at("rand-forest01", "$to_worldmap", &ex, &ez));
  bool ours = false, named = false;
  std::string label;
  for (std::string l : lines_of(read_file((*Root / "data" / "tables" / "automap_labels.tbl").string()))) {
    l.erase(0, l.find_first_not_of(" \t"));
    if (starts(l, "#Script:")) ours = lower(first_quoted(l)) == "rand-forest01";
    if (starts(l, "$Label:")) label = lower(first_quoted(l));
    float x = 0, z = 0;
    if (ours && starts(l, "$Pos:") && label.find("west") != std::string::npos &&
        std::sscanf(l.c_str() + 5, "%f, %f", &x, &z) == 2)
      named = named || std::hypot(x - ex, z - ez) < 3.0f;
  }
  EXPECT_TRUE(named) << "no label by the way west";
}

// Masad's scout of the lessons waits in his far corner until the leader
// comes to him: nowhere the story takes the party there (from its starts to
// the villagers, their gathering, the barbarian's intro and the way out, a
// step either side of the straight way) does he notice a foe, that is
// within his detection range, or within his field of view range and 45
// degrees of where he faces. Where he saw the party on its way to the
// villagers, he came for it before it could talk.
TEST_F(DemoReferences, MasadsLessonScoutLeavesThePartysWaysAlone) {
  DemoWorld world(*Root);
  const std::string scout = "Kasdrian Scout#$npc002";
  const std::string at = world.character_value("masad", scout, "$Start position:");
  const std::string type = world.character_value("masad", scout, "$Character:");
  float sx = 0, sz = 0, fx = 0, fz = 0;
  ASSERT_TRUE(world.navpoint_at("masad", at, &sx, &sz)) << scout << " stands nowhere";
  ASSERT_TRUE(world.navpoint_facing("masad", at, &fx, &fz));
  const float sight = world.type_value(type, "$Field of view range:");
  const float near = world.type_value(type, "$Detection range:");
  ASSERT_GT(sight, 0.0f) << type;
  ASSERT_GT(near, 0.0f) << type;
  const float cone = std::cos(3.14159265f / 4.0f);
  auto noticed = [&](float x, float z) {
    const float dx = x - sx, dz = z - sz, d = std::hypot(dx, dz);
    return d <= near || (d <= sight && (dx * fx + dz * fz) >= cone * d * std::hypot(fx, fz));
  };
  int checked = 0;
  for (const char* start : {"$player01", "$player02", "$player03", "$player04"}) {
    float ax = 0, az = 0;
    ASSERT_TRUE(world.navpoint_at("masad", start, &ax, &az)) << start;
    for (const char* to : {"$nath_trigger", "$gather1", "$gather2", "$gather3", "$nath", "$khag", "$uvala",
                           "$cuttrig", "$barbarian", "$to_map"}) {
      float bx = 0, bz = 0;
      ASSERT_TRUE(world.navpoint_at("masad", to, &bx, &bz)) << to;
      const float len = std::hypot(bx - ax, bz - az), nx = -(bz - az) / len, nz = (bx - ax) / len;
      for (int i = 0; i <= 100; i++) {
        const float t = static_cast<float>(i) / 100.0f, x = ax + t * (bx - ax), z = az + t * (bz - az);
        for (float side : {-1.0f, 0.0f, 1.0f}) {
          checked++;
          if (noticed(x + side * nx, z + side * nz)) {
            ADD_FAILURE() << scout << " at " << sx << " " << sz << " sees the party at " << x + side * nx << " "
                          << z + side * nz << " on its way from " << start << " to " << to;
            return;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// The shrine's riders are let go by their intro and, once beaten, sent by
// the level's script to their label 2 (order 15, value 2), where they die:
// a beaten boss would otherwise fight on at 0 hit points.
TEST_F(DemoReferences, TheShrinesRidersDieWhenTheScriptSaysTheyFell) {
  DemoWorld world(*Root);
  const std::string table = world.script_table("Shenwu", "_demoscript.tbl");
  for (const char* rider : {"Dadevoz Ivido#1", "Phoenix Rider#1"}) {
    const size_t at = table.find(std::string("$Name: \"") + rider + "\"");
    ASSERT_NE(at, std::string::npos) << rider;
    const size_t next = table.find("$Name:", at + 1);
    const std::string own = table.substr(at, next == std::string::npos ? std::string::npos : next - at);
    const size_t go = own.find("+Action: \"wait for go\""), label = own.find("+Action: \"label\" 2"),
                 die = own.find("+Action: \"die\" 34");
    ASSERT_NE(go, std::string::npos) << rider << " is not held until his intro";
    ASSERT_NE(label, std::string::npos) << rider << " has no label 2";
    ASSERT_NE(die, std::string::npos) << rider << " never dies";
    EXPECT_LT(label, die);
    // Held between his release and his fall: nothing runs him to his death early.
    EXPECT_NE(own.find("+Action: \"wait for go\"", own.find("\"turn hostile\" 1")), std::string::npos);
  }
}

// A party arriving by an exit never stands in an exit of the level it
// arrives in: it would be sent on (or back) before the player could move.
TEST_F(DemoReferences, NoArrivalStandsInAnExit) {
  DemoWorld world(*Root);
  std::vector<std::string> levels;
  for (const auto& e : fs::directory_iterator(*Root / "data" / "models" / "levels"))
    levels.push_back(e.path().stem().string());
  int checked = 0;
  for (const std::string& from : levels)
    for (const auto& way : world.exits_of(from)) {
      for (int member = 1; member <= 4; member++) {
        float sx = 0, sz = 0;
        const std::string start = "$player" + std::to_string(way.entry) + "-0" + std::to_string(member);
        if (!world.navpoint_at(way.script, start, &sx, &sz) &&
            !(way.entry == 1 && world.navpoint_at(way.script, "$player0" + std::to_string(member), &sx, &sz)))
          continue;
        for (const auto& out : world.exits_of(way.level)) {
          float ex = 0, ez = 0;
          if (!world.navpoint_at(way.script, out.at, &ex, &ez)) continue;
          checked++;
          EXPECT_GT(std::hypot(ex - sx, ez - sz), out.radius + 1.0f)
              << "arriving in " << way.script << " from " << from << ", " << start << " stands in the exit to "
              << out.level;
        }
      }
    }
  EXPECT_GT(checked, 0);
}

// The spells a hero learns (every school but the bosses' own "misc") are
// listed by name on the spells screen: none is a bare number, and no two
// spells share a name (items and skills find a spell by its name).
TEST_F(DemoReferences, EverySpellAHeroLearnsHasANameOfItsOwn) {
  std::string name;
  std::set<std::string> names;
  int count = 0;
  for (const std::string& l : lines_of(read_file((*Root / "data" / "tables" / "spells.tbl").string()))) {
    if (starts(l, "+Name:")) {
      name = first_quoted(l);
      count++;
      EXPECT_TRUE(names.insert(lower(name)).second) << "two spells are named " << name;
    }
    if (starts(l, "+Class:") && l.find("misc") == std::string::npos) {
      EXPECT_FALSE(std::regex_match(name, std::regex("Spell [0-9]+"))) << "spell " << count - 1 << " has no name";
    }
  }
  EXPECT_EQ(count, 108);
}

// The shop's way to selling is in sight before the mouse finds it: its
// background draws the mode arrows at rest (the rows' own pictures show
// only under the mouse), and it names where its top arrows lead.
TEST_F(DemoReferences, TheShopShowsItsModeArrowsAtRest) {
  const std::vector<uint8_t> tga =
      read_file_bytes(*Root / "data" / "interface" / "pc" / "BuySell-Bkgrnd640.tga");
  ASSERT_GT(tga.size(), 18u);
  ASSERT_EQ(tga[2], 2) << "not an uncompressed true-colour picture";
  const int w = tga[12] | tga[13] << 8, h = tga[14] | tga[15] << 8, bpp = tga[16] / 8;
  const bool top_down = tga[17] & 0x20;
  ASSERT_EQ(w, 640);
  auto at_rest_arrow = [&](int x0, int y0) {  // the 18 x 18 place of an arrow row
    int lit = 0;
    for (int y = y0; y < y0 + 18; y++)
      for (int x = x0; x < x0 + 18; x++) {
        const size_t i = 18 + tga[0] + (static_cast<size_t>(top_down ? y : h - 1 - y) * w + x) * bpp;
        if (i + 2 < tga.size() && tga[i] == 118 && tga[i + 1] == 140 && tga[i + 2] == 150) lit++;
      }
    return lit;
  };
  for (auto [x, y] : {std::pair{21, 23}, {316, 23}, {21, 61}, {316, 61}})
    EXPECT_GT(at_rest_arrow(x, y), 10) << "no arrow at rest at " << x << ", " << y;
}

// The tutorial sends a new player to readme.txt: the installation holds
// it, the README's title and its sections for players, in CRLF lines.
TEST_F(DemoReferences, TheInstallationHoldsTheReadmeThePlayerIsSentTo) {
  const fs::path readme = *Root / "readme.txt";
  ASSERT_TRUE(fs::exists(readme));
  const std::string text = read_file(readme.string());
  const std::string source = read_file((script_sources().parent_path().parent_path() / "README.md").string());
  for (const char* heading : {"# Orrimund\r\n", "## Set-up\r\n", "## Playing\r\n"})
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  EXPECT_EQ(text.find("## For developers"), std::string::npos);
  // The playing section word for word, line by line.
  const size_t from = source.find("## Playing"), to = source.find("\n## ", from);
  ASSERT_NE(from, std::string::npos);
  std::string playing;
  for (const std::string& l : lines_of(source.substr(from, to - from))) playing += l + "\r\n";
  EXPECT_NE(text.find(playing), std::string::npos);
  EXPECT_EQ(text.find("\r\r"), std::string::npos);
}

// The check finds what it is for: a world with a misspelt navpoint, a ware
// that is no item, a person who stands nowhere, an event no script answers
// and an exit to a level that does not exist.
TEST_F(DemoReferences, MisspeltNamesAreEachReported) {
  const fs::path broken = fs::path(fresh_temp_dir("demo_references_broken")) / "demo";
  fs::copy(*Root, broken, fs::copy_options::recursive);
  const fs::path scripts = broken / "data" / "scripts";
  edit(scripts / "rand-forest01_demoscript.tbl", "$Start position: \"$pedlar\"", "$Start position: \"$pedler\"");
  edit(broken / "data" / "tables" / "levels" / "demo_rand-forest01.tbl", "\"Long Sword\"", "\"Long Sward\"");
  edit(scripts / "Vozido_dlg.tbl", "+Event: \"AddRivadara\"", "+Event: \"AddRivadarra\"");
  edit(scripts / "masad_dlg.tbl", "$Character: \"Khag\"", "$Character: \"Khagg\"");
  edit(scripts / "demo_worldmap1.tbl", "$Trigger: \"Vozido\"", "$Trigger: \"Vozzido\"");
  DemoWorld world(broken);
  world.check_all();
  const std::string found = joined(world.problems());
  for (const char* want : {"$pedler", "Long Sward", "AddRivadarra", "Khagg", "Vozzido"})
    EXPECT_NE(found.find(want), std::string::npos) << want << " is not reported:\n" << found;
  EXPECT_EQ(world.problems().size(), 5u) << found;
}

}  // namespace

// A level whose table gives its characters a fog of their own: the
// catacombs. The "#Fog" section holds "+CharFog:" with a near and a far
// distance after the level's own "+Fog Near:" and "+Fog Far:"; the
// characters fade out well before the stone does.
TEST_F(DemoReferences, TheCatacombsGiveTheirCharactersAFogOfTheirOwn) {
  const std::string text = read_file((*Root / "data/scripts/demo_Catacombs.tbl").string());
  ASSERT_FALSE(text.empty());
  bool in_fog = false;
  float level_far = 0.0f, char_near = 0.0f, char_far = 0.0f;
  int char_fog_lines = 0;
  for (const std::string& l : lines_of(text)) {
    if (starts(l, "#")) in_fog = l == "#Fog";
    if (!in_fog) continue;
    if (starts(l, "+Fog Far:")) level_far = std::strtof(l.c_str() + 9, nullptr);
    if (starts(l, "+CharFog:")) {
      ASSERT_GT(level_far, 0.0f) << "the level's own fog comes first";
      char* end = nullptr;
      char_near = std::strtof(l.c_str() + 9, &end);
      char_far = std::strtof(end, nullptr);
      char_fog_lines++;
    }
  }
  ASSERT_EQ(char_fog_lines, 1) << text;
  EXPECT_GT(char_near, 0.0f);
  EXPECT_GT(char_far, char_near + 10.0f) << "a fog the game keeps as given";
  EXPECT_LT(char_far, level_far);
}
