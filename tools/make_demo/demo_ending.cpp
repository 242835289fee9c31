// Demo step: the types of the ending's three forms, of Dark Ruvizo's four
// minions and of the jade temple's Calvek and Calvek Oni, each on a figure
// of its own name. Evil Zhorek casts (a cast for each of spells 85-87's
// variations and one for the others); Evil Ruvizo strikes with each of his
// table's variations; Machival strikes, casts, and vanishes and comes back
// (moves 138 and 139, past the fade's frame 95); Calvek casts and
// teleports; Calvek Oni strikes with each of his five points' variations.
// They are of the first level, so that the demo's first-level party meets
// them at their full hit points.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/characterinfo/table_words.h"
#include "tools/make_demo/demo_steps.h"
#include "tools/writers/table_writers.h"

namespace {

std::string stem_of(const char* name) {
  std::string s = name;
  for (char& ch : s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

CharacterRecord demo_boss_form(const char* name, int hit_points, const char* size) {
  const std::string stem = stem_of(name);
  CharacterRecord c = table_demo_creature(name, true);
  c.hit_points = hit_points;
  c.level = 1;
  c.size = size;
  c.attack_radius = 2.0f;
  c.moves.clear();
  c.moves.push_back(table_figure_move(stem, "movement", "idle", "stand", ""));
  c.moves.push_back(table_figure_move(stem, "movement", "walk", "walk", ""));
  c.moves.push_back(table_figure_move(stem, "movement", "run", "run", ""));
  c.moves.push_back(table_figure_move(stem, "state", "idle", "ready", "ready"));
  c.moves.push_back(table_figure_move(stem, "death", "death01", "death", "variation 1"));
  return c;
}

void demo_add_blows(CharacterRecord& c, int last_variation) {
  // A skill with the blows: with none, a hero with any dodge at all slips
  // every blow aimed at him, and a sweep finds nobody it can strike.
  if (c.skills.empty()) c.skills = "$Skill: \"hand to hand\" 60\r\n";
  for (int v = 1; v <= last_variation; v++)
    c.moves.push_back(table_figure_move(stem_of(c.name.c_str()), "attack", "attack01", "attack", Variation_names[v],
                                        {{"impact start", 9.0f}, {"critical end", 15.0f}}));
}

namespace {

constexpr int TELEPORT_OUT = 138, TELEPORT_IN = 139;

// A cast for each variation the spells' table gives the spells, and one of
// no variation for the spells that have none.
void add_casts(CharacterRecord& c, std::vector<int> spells, const char* motion = "attack01") {
  const std::vector<SpellRecord> table = table_demo_spells();
  const std::string stem = stem_of(c.name.c_str());
  c.moves.push_back(table_figure_move(stem, "cast", motion, "cast", ""));
  for (int s : spells) {
    const std::string& fx = table[s].effects;
    const size_t at = fx.find("+Variation: ");
    if (at == std::string::npos) continue;
    const size_t end = fx.find('\r', at);
    const std::string v = fx.substr(at + 12, end == std::string::npos ? std::string::npos : end - at - 12);
    c.moves.push_back(table_figure_move(stem, "cast", motion, "cast", v.c_str()));
  }
}

void add_teleport(CharacterRecord& c) {
  const std::string stem = stem_of(c.name.c_str());
  c.moves.push_back(table_figure_move(stem, "movement", "vanish", "teleport out", Variation_names[TELEPORT_OUT]));
  c.moves.push_back(table_figure_move(stem, "movement", "appear", "teleport in", Variation_names[TELEPORT_IN]));
}

std::vector<CharacterRecord> ending_types() {
  std::vector<CharacterRecord> types;
  CharacterRecord zhorek = demo_boss_form("Evil Zhorek", 600, "medium");
  add_casts(zhorek, {85, 86, 87});
  types.push_back(zhorek);
  CharacterRecord ruvizo = demo_boss_form("Evil Ruvizo", 600, "medium");
  demo_add_blows(ruvizo, 5);  // his blows 1-3, his summons' 5
  add_casts(ruvizo, {92, 94, 95, 96});
  types.push_back(ruvizo);
  // A first-level party's blows (some 70 hit points a second of the game's clock)
  // leave him standing past his first teleport, 70 s into his fight; the
  // story's party fells him in a minute and a half of the game's clock.
  CharacterRecord machival = demo_boss_form("Machival", 6000, "large");
  demo_add_blows(machival, 2);
  add_casts(machival, {59, 100, 101, 102});
  add_teleport(machival);
  types.push_back(machival);
  for (const char* minion : {"Blackfire Elemental", "Poison Elemental", "Blood Elemental", "Blade of Zhorek"}) {
    CharacterRecord m = demo_boss_form(minion, 60, "medium");
    demo_add_blows(m, 2);
    types.push_back(m);
  }
  // The three heroes the story brings to the jade temple (Zazuru is not
  // with them yet), in the gear it gave them, bring these down between his
  // teleports and casts; at 2000 they fell with him still standing, and
  // at 700 to 1000 they lost a third of their fights with him.
  CharacterRecord calvek = demo_boss_form("Calvek", 600, "medium");
  calvek.level = Jade_temple_party_level;
  // His casts are his figure's long ones: he casts at its pace, one spell
  // after another.
  add_casts(calvek, {0, 1, 7, 8, 15, 26, 34}, "cast01");
  add_teleport(calvek);
  types.push_back(calvek);
  CharacterRecord oni = demo_boss_form("Calvek Oni", 700, "large");
  oni.level = Jade_temple_party_level;
  demo_add_blows(oni, 5);
  types.push_back(oni);
  return types;
}

bool demo_build_ending_types(const std::string& root) {
  const std::string dir = root + "/data/tables/characterinfo/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const CharacterRecord& c : ending_types()) {
    if (table_write_file(dir + table_character_file_name(c.name.c_str()), table_character_text(c))) continue;
    std::fprintf(stderr, "make_demo: cannot write %s's type in %s\n", c.name.c_str(), dir.c_str());
    return false;
  }
  return true;
}

}  // namespace

DEMO_STEP(demo_build_ending_types, DEMO_ORDER_TABLES + 350);
