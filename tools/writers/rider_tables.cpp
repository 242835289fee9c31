#include "tools/writers/rider_tables.h"

#include "Engine/characterinfo/table_words.h"

namespace {

MoveRecord rider_move(const char* list, const std::string& anim, const std::string& variation,
                      std::vector<std::pair<std::string, float>> triggers = {}) {
  MoveRecord m;
  m.list = list;
  m.animation = anim + ".mvf";
  m.action = anim;
  m.variation = variation;
  m.triggers = std::move(triggers);
  return m;
}

// Blows: the impact at frame 9, the move's committed part over at 15.
const std::vector<std::pair<std::string, float>> Blow = {{"impact start", 9.0f}, {"critical end", 15.0f}};
// A blow committed through most of its 24-frame swing: the next cannot
// begin until the follow-through's last frames, which are left free for
// what waits on a blow's end (a rider's dismount below half).
const std::vector<std::pair<std::string, float>> Whole_blow = {{"impact start", 9.0f}, {"critical end", 21.0f}};

void add_movement(CharacterRecord& c, std::initializer_list<const char*> names) {
  for (const char* n : names) c.moves.push_back(rider_move("movement", n, ""));
}

// A rider of the first level (the others take the level they are met at),
// so his table's hit points are his whole at it; his moves are the ones his
// table gives.
CharacterRecord rider_record(const char* name, int hit_points) {
  CharacterRecord c = table_demo_creature(name, true);
  c.hit_points = hit_points;
  c.experience = 900;
  c.moves.clear();
  // The riders take up their weapons in the fight itself.
  table_give_blow_skills(c, 60, {"TigerAxe", "TigerSpear", "Fangsickle", "Phoenix Bow"});
  return c;
}

// Blows "<prefix>1" to "<prefix>n" as variations 1 to n.
void add_numbered_blows(CharacterRecord& c, const std::string& prefix, int n,
                        const std::vector<std::pair<std::string, float>>& triggers = Blow) {
  for (int v = 1; v <= n; v++)
    c.moves.push_back(rider_move("attack", prefix + std::to_string(v), "variation " + std::to_string(v), triggers));
}

}  // namespace

CharacterRecord table_demo_tiger_rider() {
  // Met in the temple when the story has raised the party to level 12, and
  // made of that level: his hit points follow the party's level, within a
  // fifth. His blows, which his level makes, fell Ruvizo and Rivud in about
  // a minute; with these hit points they bring him down first, after his
  // throws and his charge.
  CharacterRecord c = rider_record("Tiger Rider", 500);
  c.level = 12;
  c.size = "large";
  c.default_weapons.clear();
  // His axe swings nearly whole, from the saddle and on foot: cut off at
  // the follow-through, his blows came every half second, 12 to 18 each, and
  // took a hero of the story's party from a full bar to nothing within
  // one cast of Heal.
  add_numbered_blows(c, "tigr_attack0", 3, Whole_blow);
  c.moves.push_back(rider_move("attack", "tigr_charge", Variation_names[184], Blow));
  c.moves.push_back(rider_move("attack", "tigr_axe", Variation_names[185], Whole_blow));
  // The spear leaves the hand at the throw's impact tag.
  c.moves.push_back(rider_move("ranged attack", "tigr_throw", "ranged_attack medium", Blow));
  const std::pair<int, const char*> draws[] = {
      {178, "tigr_draw_spear1"}, {179, "tigr_draw_spear2"}, {180, "tigr_draw_spear3"},
      {181, "tigr_draw_spear4"}, {183, "tigr_draw_axe"}};
  for (const auto& [variation, anim] : draws)
    c.moves.push_back(rider_move("transition", anim, Variation_names[variation], {{"swap prop", 12.0f}}));
  c.moves.push_back(rider_move("flinch", "tigr_hurt01", ""));
  c.moves.push_back(rider_move("death", "tigr_die01", "variation 1"));
  add_movement(c, {"stand", "norm_walk", "norm_run", "ready", "walk", "run", "ready_hurt", "ride_horse_stand",
                   "ride_horse_ready", "ride_horse_walk", "tigr_stage1_walk", "ride_horse_run", "tigr_stage1_run",
                   "ride_horse_ready_axe", "tigr_stage2_walk", "tigr_stage2_run"});
  return c;
}

CharacterRecord table_demo_phoenix_rider() {
  CharacterRecord c = rider_record("Phoenix Rider", 500);
  c.level = Shrine_riders_level;
  add_numbered_blows(c, "phnx_attack0", 5);
  c.moves.push_back(rider_move("attack", "phnx_kick", "kick", Blow));
  c.moves.push_back(rider_move("ranged attack", "phnx_shoot", "ranged_attack medium", Blow));
  // Her rebirth: she lies, then rises.
  c.moves.push_back(rider_move("misc", "phoenix_rise", "variation 1", {{"critical end", 40.0f}}));
  for (int stage = 1; stage <= 3; stage++) {
    const std::string s = "stage" + std::to_string(stage);
    c.moves.push_back(rider_move("flinch", s + "_flinch_area", ""));
    c.moves.push_back(rider_move("flinch", s + "_flinch_status", ""));
  }
  c.moves.push_back(rider_move("death", "phnx_die01", "variation 1"));
  add_movement(c, {"stand", "norm_walk", "norm_run", "stage1_stand", "stage1_walk", "stage1_run", "ready", "walk", "run",
                   "tripped_liedown"});
  return c;
}

CharacterRecord table_demo_serpent_rider() {
  CharacterRecord c = rider_record("Dadevoz Ivido", 600);
  c.level = Shrine_riders_level;
  const char* saddle[] = {"serp1 push", "serp1 sickle", "serp1 nightmare"};
  for (int v = 1; v <= 3; v++)
    c.moves.push_back(rider_move("attack", saddle[v - 1], "variation " + std::to_string(v), Blow));
  add_numbered_blows(c, "serp_attack0", 7);
  for (int stage = 1; stage <= 2; stage++) {
    const std::string s = "stage" + std::to_string(stage);
    c.moves.push_back(rider_move("flinch", s + "_flinch_area", ""));
    c.moves.push_back(rider_move("flinch", s + "_flinch_status", ""));
  }
  c.moves.push_back(rider_move("death", "serp_die01", "variation 1"));
  add_movement(c, {"stand", "norm_walk", "norm_run", "ride_horse_ready", "ride_horse_walk", "ride_horse_run", "ready",
                   "ready_hurt", "walk", "run", "tripped_liedown"});
  // His whip's blows (the trip, the push and the sweep) strike with his
  // skill in each: with none, a hero with any dodge slips every one.
  for (const char* whip : {"serpent whip", "serpent whip trip", "serpent whip push", "serpent whip multi"})
    c.skills += std::string("$Skill: \"") + whip + "\" 60\r\n";
  return c;
}

CharacterRecord table_demo_ghost_rider() {
  CharacterRecord c = rider_record("Ghost Rider", 400);
  c.level = Ghost_rider_level;
  add_numbered_blows(c, "ghst_attack0", 3);
  // The spells' table gives spell n the cast variation 41 + n.
  for (int spell = 80; spell <= 83; spell++)
    c.moves.push_back(rider_move("cast", "ghst_cast" + std::to_string(spell), Variation_names[41 + spell]));
  c.moves.push_back(rider_move("death", "ghst_die01", "variation 1"));
  add_movement(c, {"stand", "norm_walk", "norm_run", "stage1_stand", "stage1_walk", "stage1_run", "ready", "walk", "run",
                   "tripped_liedown"});
  return c;
}

CharacterRecord table_demo_war_horse() {
  CharacterRecord c = table_demo_creature("WarHorse1", true);
  c.size = "large";
  c.team = "neutral";
  c.hit_points = 400;
  c.moves.clear();
  c.moves.push_back(rider_move("death", "horse_die01", "variation 1"));
  add_movement(c, {"stand", "norm_walk", "norm_run", "ready", "walk", "run"});
  return c;
}
