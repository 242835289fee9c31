// Every item the story's scripts hand out (to the party's bag, as a ring
// reward or into a hero's hands) exists in the demo world's item table, so
// that no hook answers "Script gives an unknown item" in the running game.
// The gives are found in the scripts' own source, so a give no run of the
// hooks happens to reach is checked as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Objects/items.h"
#include "tests/support/game_tables.h"

namespace {

// The text of the call's arguments from the '(' at `open`, to its ')'.
std::string call_arguments(const std::string& text, size_t open) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = open; i < text.size(); i++) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') i++;
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '(' || c == '{') depth++;
    else if ((c == ')' || c == '}') && --depth == 0) return text.substr(open + 1, i - open - 1);
  }
  return "";
}

// The call's arguments split at the commas outside quotes and brackets.
std::vector<std::string> split_arguments(const std::string& args) {
  std::vector<std::string> out(1);
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < args.size(); i++) {
    const char c = args[i];
    if (quoted) {
      if (c == '\\') out.back() += args[i++];
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(' || c == '{') {
      depth++;
    } else if (c == ')' || c == '}') {
      depth--;
    } else if (c == ',' && depth == 0) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  for (std::string& a : out) {
    a.erase(0, a.find_first_not_of(" \t\r\n"));
    a.erase(a.find_last_not_of(" \t\r\n") + 1);
  }
  return out;
}

std::vector<std::string> literals_in(const std::string& text) {
  std::vector<std::string> out;
  static const std::regex literal("\"((?:[^\"\\\\]|\\\\.)*)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

struct Give {
  std::string where;
  std::string item;
};

// Every item named by a give in one source file. An argument that is a
// variable is resolved through the brace list its loop walks
// ("for (const char* item : {...})"); one that is the parameter of a helper
// is the helper's caller's to name, and those calls are scanned themselves.
void gives_in(const std::filesystem::path& file, std::vector<Give>* gives, std::vector<std::string>* unresolved) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // The call and which of its arguments is the item.
  const std::pair<const char*, size_t> calls[] = {{"give_item(", 0}, {"character_equip(", 1}, {"ring_reward(", 2}};
  for (const auto& [call, arg] : calls) {
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
      const size_t open = at + std::strlen(call) - 1;
      const std::vector<std::string> args = split_arguments(call_arguments(text, open));
      const std::string where =
          file.filename().string() + ":" + std::to_string(std::count(text.begin(), text.begin() + at, '\n') + 1);
      if (args.size() <= arg) continue;
      const std::string& a = args[arg];
      if (a.find("const char*") != std::string::npos) continue;  // a declaration of the hook or helper
      if (a == "nullptr") continue;
      if (a.front() == '"') {
        for (const std::string& name : literals_in(a)) gives->push_back({where, name});
        continue;
      }
      // A loop over a brace list of names, just before the call.
      const std::regex loop("for \\(const char\\* " + a + " : (\\{[^}]*\\})\\)");
      std::smatch m;
      const size_t loop_at = text.rfind("for (", at);
      const std::string statement = loop_at == std::string::npos ? "" : text.substr(loop_at, at - loop_at);
      if (std::regex_search(statement, m, loop)) {
        for (const std::string& name : literals_in(m[1])) gives->push_back({where, name});
        continue;
      }
      if (text.find("const char* " + a + ",") != std::string::npos ||
          text.find("const char* " + a + ")") != std::string::npos)
        continue;  // a helper's parameter
      unresolved->push_back(where + " " + a);
    }
  }
}

}  // namespace

TEST(ScriptGives, EveryItemAScriptGivesIsInTheDemoItemTable) {
  const char* source = std::getenv("ORRIMUND_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path dir = std::filesystem::path(source) / "levelscripts" / "Scripts";
  std::vector<Give> gives;
  std::vector<std::string> unresolved;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".cpp" || ext == ".h") gives_in(entry.path(), &gives, &unresolved);
  }
  EXPECT_TRUE(unresolved.empty()) << "a give whose item the walk cannot name: " << unresolved.front();
  // The walk finds the gives it must: the new game's first level's bag, a
  // hero's clothes, a ring reward.
  std::set<std::string> names;
  for (const Give& g : gives) names.insert(g.item);
  for (const char* known : {"Tome of Revive", "Short Bow", "Burnt Robe", "Tunic", "Ring of Jade", "Fiery Falchion"})
    EXPECT_TRUE(names.count(known)) << known << " was not found among the gives";

  load_demo_spells_and_items();
  std::string missing;
  for (const Give& g : gives)
    if (item_lookup(g.item.c_str()) < 0) missing += g.where + " " + g.item + "\n";
  EXPECT_TRUE(missing.empty()) << "items the demo world lacks:\n" << missing;
}
