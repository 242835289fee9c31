// Every creature the demo world can raise has a body: the types its monster
// layouts place, its level scripts name and the heroes' golem each have a figure the game's mesh reader takes, its shadow, and an
// animation for every blow of its table. A type without them is still made,
// but cannot be drawn and never lands a blow; the game only says so in its
// log ("Unable to load character mesh").
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/skills.h"
#include "Engine/characterinfo/table_words.h"
#include "Orrimund/mlayout.h"
#include "quarn/ca/vim.h"
#include "quarn/vfile/readstream.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"

namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string first_quoted(const std::string& line) {
  const size_t a = line.find('"');
  const size_t b = a == std::string::npos ? a : line.find('"', a + 1);
  return b == std::string::npos ? "" : line.substr(a + 1, b - a - 1);
}
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string l;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(l);
      l.clear();
    } else if (c != '\r') {
      l += c;
    }
  }
  out.push_back(l);
  return out;
}

class DemoFigures : public WorldTest {
 protected:
  static void SetUpTestSuite() {
    if (!test_bin_dir() || !fs::exists(fs::path(test_bin_dir()) / "make_demo")) return;
    Root = new fs::path(fs::path(fresh_temp_dir("demo_figures")) / "demo");
    Written = write_demo_world(*Root);
  }
  void SetUp() override {
    WorldTest::SetUp();
    if (!Root) GTEST_SKIP() << "make_demo is not built in this configuration";
    ASSERT_TRUE(Written) << "make_demo failed";
  }
  static fs::path data() { return *Root / "data"; }

  // Each type the world can make, with where it is made from.
  static std::map<std::string, std::string> made_types() {
    std::map<std::string, std::string> made;
    for (const auto& e : fs::directory_iterator(data() / "internal")) {
      if (e.path().extension() != ".mlo") continue;
      const std::vector<uint8_t> bytes = read_file_bytes(e.path());
      MlayoutFile layout;
      std::string error;
      EXPECT_TRUE(mlayout_parse(bytes.data(), bytes.size(), &layout, &error)) << e.path() << ": " << error;
      for (const MlayoutRecord& r : layout.records) made.emplace(r.type_name, e.path().filename().string());
    }
    for (const auto& e : fs::directory_iterator(data() / "scripts")) {
      bool in_objects = false;
      for (const std::string& l : lines_of(read_file(e.path().string()))) {
        if (l.rfind("#", 0) == 0) in_objects = l.rfind("#Objects", 0) == 0;
        if (in_objects && l.rfind("$Character:", 0) == 0)
          made.emplace(first_quoted(l), e.path().filename().string());
      }
    }
    // The heroes' summon: the creature its skill calls up.
    const int golem = skill_lookup("summon golem");
    EXPECT_TRUE(skill_is_summon(golem));
    if (skill_is_summon(golem)) made.emplace(Skills[golem].text, "skill summon golem");
    return made;
  }

  // The type whose figure a type is drawn with: an alternate character
  // wears its parent's.
  static std::map<std::string, std::string> figure_owners() {
    std::map<std::string, std::string> owner;
    for (const auto& e : fs::directory_iterator(data() / "tables" / "characterinfo")) {
      std::string type;
      for (const std::string& l : lines_of(read_file(e.path().string()))) {
        if (l.rfind("$Character:", 0) == 0) type = first_quoted(l);
        if (l.rfind("+Alternate character:", 0) == 0) owner[lower(first_quoted(l))] = type;
      }
    }
    return owner;
  }

  static fs::path* Root;
  static bool Written;
};
fs::path* DemoFigures::Root = nullptr;
bool DemoFigures::Written = false;

TEST_F(DemoFigures, EveryCreatureTheWorldMakesHasItsFigureAndItsBlows) {
  const auto made = made_types();
  const auto owners = figure_owners();
  // The summoned golem is among them: its skill calls it up.
  ASSERT_TRUE(made.count("Golem")) << "no skill summons the golem";
  for (const auto& [type, from] : made) {
    SCOPED_TRACE(type + " (made by " + from + ")");
    const auto owner = owners.find(lower(type));
    const std::string figure = owner == owners.end() ? type : owner->second;
    const fs::path models = data() / "models" / "characters";
    const std::string mesh_bytes = read_file((models / (lower(figure) + ".vim")).string());
    ASSERT_FALSE(mesh_bytes.empty()) << "no figure " << lower(figure) << ".vim";
    ReadStream in;
    in.open_memory(mesh_bytes.data(), static_cast<int>(mesh_bytes.size()));
    VimMesh* mesh = vim_load_stream(in);
    EXPECT_NE(mesh, nullptr) << "the figure does not read";
    if (mesh) vim_free(mesh);
    EXPECT_TRUE(fs::exists(models / (lower(figure) + "_shadow.vim")));
    // Its blows play their animations: a blow without one never lands.
    const std::string file = lower(figure) + ".tbl";
    const std::string text = read_file((data() / "tables" / "characterinfo" / file).string());
    ASSERT_FALSE(text.empty()) << "no table " << file;
    const Character_info* ci = charinfo_load_table_text(file.c_str(), text.c_str(), static_cast<int>(text.size()));
    ASSERT_NE(ci, nullptr);
    for (const Move_info* m = ci->moves[MOVE_ATTACK]; m; m = m->next)
      EXPECT_TRUE(fs::exists(data() / "ca" / m->animation)) << "its blow " << m->animation;
  }
}

// The golem's kinds of stone, which its alternate textures name, are images
// of the world.
TEST_F(DemoFigures, TheGolemsStonesAreThere) {
  for (const char* stone : {"golem_body.tga", "golem_jade.tga", "golem_onyx.tga"})
    EXPECT_TRUE(fs::exists(data() / "maps" / "characters" / stone)) << stone;
}

}  // namespace
