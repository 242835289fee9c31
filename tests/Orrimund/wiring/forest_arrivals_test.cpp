// The new game's forest, which the world map also reaches (by its marker and
// as an encounter), through the game's own level entry: the forest hands out
// its kit and shows its instructions on the party's first arrival only, and
// the map puts the party back where an encounter began only when it comes
// back from an encounter the map rolled; out of the new game's forest it
// comes out at the map's own start for the forest's way west.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <strings.h>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/item_paging.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/party_controller.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/gameflags.h"
#include "Engine/s3d/s3d.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/mlayout.h"
#include "Orrimund/player/party.h"
#include "Orrimund/screens/popup.h"
#include "levelscripts/Scripts/script_host.h"
#include "levelscripts/Scripts/story_scripts.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "quarn/math/matrix.h"
#include "quarn/os/timer.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/game_wiring.h"
#include "tests/support/save_world.h"
#include "tests/support/world_kit.h"
#include "tools/writers/level_builder.h"
#include "tools/writers/table_writers.h"

namespace {

// Each level's starts stand apart: the forest's about its origin, the
// map's way in from the forest's west at (-12, 2) and its others at
// (30, 30), any other level's at (5, 5).
bool level_starts() {
  navpoints_reset(false);
  char name[16];
  for (int k = 1; k <= 4; k++) {
    const bool map = strcasecmp(Level_position.level, "worldmap1") == 0;
    const bool forest = strcasecmp(Level_position.level, "rand-forest01") == 0;
    const float at = forest ? 0.0f : map ? 30.0f : 5.0f;
    std::snprintf(name, sizeof name, "$player%02d", k);
    navpoint_add(false, name, NAV_LEVEL, 0, vector(at + k, 0, at), identity_matrix);
    if (map) {
      std::snprintf(name, sizeof name, "$player3-%02d", k);
      navpoint_add(false, name, NAV_LEVEL, 0, vector(-12.0f + k * 0.5f, 0, 2), identity_matrix);
    }
  }
  // Where the map's ways of a test's own table stand, far from the starts.
  if (strcasecmp(Level_position.level, "worldmap1") == 0)
    navpoint_add(false, "$landmarks", NAV_LEVEL, 0, vector(-40.0f, 0, -40.0f), identity_matrix);
  level_script_setup();
  return true;
}
bool no_step() { return true; }
int Fake_mesh;

class ForestArrivals : public WorldTest {
 protected:
  std::filesystem::path root;
  LevelLoadStep saved[16];
  ItemMeshLoader real_meshes;
  void SetUp() override {
    real_meshes = item_paging_set_loader({[](const char*) -> void* { return &Fake_mesh; }, nullptr, nullptr});
    root = fresh_temp_dir("forest_arrivals");
    ASSERT_TRUE(save_world_start_with_demo_levels(root));
    game_wiring_install_single_player();
    game_state_reset();
    // The level's files are the kit's: the entry runs the game's own
    // script record, party and script steps, with starts of its own.
    for (int i = 0; i < Num_level_load_steps; i++) {
      saved[i] = Level_load_steps[i];
      const std::string step = Level_load_steps[i].name;
      if (step == "level script hooks") Level_load_steps[i].run = level_starts;
      else if (step != "level script record" && step != "party") Level_load_steps[i].run = no_step;
    }
  }
  void TearDown() override {
    if (popup_is_open()) popup_close();
    game_state_request(GS_TITLE);
    gameplay_leave();
    for (int i = 0; i < Num_level_load_steps; i++) Level_load_steps[i] = saved[i];
    // A test that ends in a level a save was taken up in leaves no mark of
    // that start for the next test's stages.
    Tutorial_opening = 0;
    item_paging_set_loader(real_meshes);
    party_free_all();
    party_inventory_clear();
    game_state_reset();
    script_world_reset();
    vfile_shutdown();
    GameFlags = 0;
    std::filesystem::remove_all(root);
  }
  // The title's New: the forest, through the new-game state.
  void new_game() {
    ASSERT_TRUE(start_level("rand-forest01", nullptr));
    game_state_commit();
    newgame_enter();
    newgame_frame();
    enter_requested();
  }
  // The level the old one asked for, as the state driver enters it.
  void enter_requested() {
    ASSERT_EQ(game_state_requested(), GS_GAMEPLAY);
    if (game_state_current() == GS_GAMEPLAY) gameplay_leave();
    game_state_commit();
    gameplay_enter();
    ASSERT_EQ(Level_load_failed, 0) << Level_position.level;
    ASSERT_STRCASEEQ(LevelName, Level_position.level);
  }
  // Out by a way whose entry leads to the level's starts of that number.
  void leave_to(const char* level, int entry) {
    script_host().load_level(level, level, entry);
    enter_requested();
  }
  static int held(const char* name) {
    int n = 0;
    for (int i = 0; i < Party_inventory.count; i++) {
      const InventoryEntry& e = Party_inventory.entries[i];
      if (e.item && e.item->info && std::strcmp(e.item->info->name, name) == 0) n += static_cast<int>(e.count);
    }
    return n;
  }
  static vector start0() {
    vector p(1e9f, 0, 1e9f);
    level_player_start(0, &p, nullptr, nullptr);
    return p;
  }
  static bool is_instructions() { return popup_is_open() && std::strcmp(popup_title(), "Instructions") == 0; }
  // Back at the title, the party and its bag given up as a quit gives them up.
  void quit_to_title() {
    game_state_request(GS_TITLE);
    gameplay_leave();
    game_state_commit();
    party_free_all();
    party_inventory_clear();
  }
  // A new game whose party goes out to the world map and on by the map's
  // landmark into `level`.
  void by_the_map_to(const char* level, const char* script) {
    game_stage_reset_joins();
    new_game();
    if (popup_is_open()) popup_close();
    leave_to("worldmap1", 3);
    script_host().load_level(level, script, -1);
    enter_requested();
  }
  // A later run of the game: the title's Continue of a save, which loads it
  // in the save's own level. Nothing of the run that made the save stays
  // but what the save holds (the memory of who has joined is the run's).
  void continue_saved(const char* file) {
    SaveHeaderInfo info;
    ASSERT_EQ(save_read_header(file, &info), 1);
    quit_to_title();
    game_stage_reset_joins();
    savegame_set_pending_load(file, 0);
    ASSERT_TRUE(start_level(info.level, info.script));
    game_state_commit();
    newgame_enter();
    newgame_frame();
    enter_requested();
    ASSERT_STRCASEEQ(LevelName, info.level);
  }
  // The party's members by name, in its order; and the heroes out of it.
  static std::string members() {
    std::string all;
    for (PlayerRecord* p = party_first(); p; p = party_next(p))
      if (living_entity* e = member_entity(p)) all += std::string(e->get_name()) + " ";
    return all;
  }
};

}  // namespace

TEST_F(ForestArrivals, TheKitAndInstructionsComeOnceAndTheMapKeepsAnEncountersPlaceForItsReturnOnly) {
  new_game();
  ASSERT_NE(Selected_entity, nullptr) << "the new game's hero";
  EXPECT_EQ(held("Ring of Stone"), 1);
  EXPECT_EQ(held("Short Bow"), 1);
  EXPECT_TRUE(is_instructions()) << "the first lesson on the new game's start";
  popup_close();

  // West to the map: a new game has rolled no encounter, so the party comes
  // out at the map's start for the forest's way west.
  leave_to("worldmap1", 3);
  vector at = start0();
  EXPECT_NEAR(at.x, -11.5f, 0.01f);
  EXPECT_NEAR(at.z, 2.0f, 0.01f);

  // The map's roll (forced by a ring whose rider was not met) sends the
  // party to an encounter from where the leader walks.
  Selected_entity->pos = vector(40.0f, 0.0f, -25.0f);
  Selected_entity->move_speed = 3.0f;
  level_flag_set(L_KHOSANI_LAB, "got_ring_of_fire", true);
  timer_game_clock += 20001;
  level_script_frame();
  ASSERT_EQ(game_state_requested(), GS_GAMEPLAY) << "no encounter";
  const std::string encounter = Level_position.level;
  enter_requested();
  level_flag_set(L_KHOSANI_LAB, "got_ring_of_fire", false);
  // Back from it: where the encounter began.
  leave_to("worldmap1", 3);
  at = start0();
  EXPECT_NEAR(at.x, 40.0f, 0.01f) << "back from " << encounter;
  EXPECT_NEAR(at.z, -25.0f, 0.01f) << "back from " << encounter;

  // The forest again, from the map: neither its kit nor its lessons twice.
  leave_to("rand-forest01", 1);
  EXPECT_EQ(held("Ring of Stone"), 1);
  EXPECT_EQ(held("Short Bow"), 1);
  EXPECT_FALSE(popup_is_open()) << (popup_is_open() ? popup_text() : "");
  // And west again: the encounter's place is spent.
  leave_to("worldmap1", 3);
  at = start0();
  EXPECT_NEAR(at.x, -11.5f, 0.01f);
  EXPECT_NEAR(at.z, 2.0f, 0.01f);
}

// The grassland, an encounter level of the map, hands out its gear and
// potions as the forest hands out its kit: on the party's first arrival.
TEST_F(ForestArrivals, TheGrasslandsGearAndPotionsComeOnce) {
  new_game();
  popup_close();
  ASSERT_NE(Selected_entity, nullptr) << "the new game's hero";
  const int potions0 = held("Healing Potion"), mana0 = held("Mana Potion");
  leave_to("worldmap1", 3);
  leave_to("rand-grassland01", 1);
  EXPECT_EQ(held("Healing Potion"), potions0 + 2) << "the first arrival's potions";
  EXPECT_EQ(held("Mana Potion"), mana0 + 1);
  for (int visit = 2; visit <= 3; visit++) {
    leave_to("worldmap1", 3);
    leave_to("rand-grassland01", 1);
    EXPECT_EQ(held("Healing Potion"), potions0 + 2) << "arrival " << visit;
    EXPECT_EQ(held("Mana Potion"), mana0 + 1) << "arrival " << visit;
  }
}

// A game continued from a save goes on to the story's levels as a new one
// does: the temple's later variant (stage 8) raises the party to level 12
// (the experience table's level, not the level before it), brings Rivud
// in and gives the rings the party lacks, whether the party came from a fresh start or from the title's
// Continue; the level the save restores is the one start that gives nothing.
TEST_F(ForestArrivals, AGameContinuedFromASaveStillGetsTheStagesOfTheLevelsItGoesOnTo) {
  for (const bool continued : {false, true}) {
    SCOPED_TRACE(continued ? "continued from a save" : "a new game");
    game_stage_reset_joins();
    new_game();
    if (popup_is_open()) popup_close();
    ASSERT_NE(Selected_entity, nullptr) << "the new game's hero";
    if (continued) {
      ASSERT_TRUE(save_write("continued.sav", "in the forest"));
      continue_saved("continued.sav");
      ASSERT_STRCASEEQ(LevelName, "rand-forest01");
      ASSERT_NE(Selected_entity, nullptr) << "the restored hero";
      EXPECT_LT(Selected_entity->level, 12);
    }
    leave_to("worldmap1", 3);
    script_host().load_level("TempleInt", "templeint_v2", -1);
    enter_requested();
    ASSERT_STRCASEEQ(StartName, "templeint_v2");
    living_entity* ruvizo = nullptr;
    bool rivud = false;
    for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
      living_entity* e = member_entity(p);
      if (!e) continue;
      if (std::strcmp(e->get_name(), "Ruvizo") == 0) ruvizo = e;
      if (std::strcmp(e->get_name(), "Rivud") == 0) rivud = true;
    }
    ASSERT_NE(ruvizo, nullptr);
    EXPECT_EQ(ruvizo->level, 12);
    EXPECT_GE(ruvizo->experience, xp_for_level(12));
    EXPECT_TRUE(rivud) << "stage 1's hero";
    EXPECT_EQ(held("Ring of Light"), 1) << "stage 4's ring";
    EXPECT_EQ(held("Ring of Fire"), 1) << "stage 7's ring: the kit's, no second";
    quit_to_title();
  }
}

// Vozido's start brings Zazuru and Rivadara in with the story's stage and
// sends them out again: they stand on in the level, out of the party. The
// hero selected before stays the one the player drives, and a click on one
// who left walks the hero up to him; it does not hand the player a body
// outside the party (whom the party's listing no longer shows in control).
TEST_F(ForestArrivals, InVozidoAClickOnAHeroWhoLeftOnArrivalDoesNotTakeHimOver) {
  by_the_map_to("Vozido", "Vozido");
  auto names = [](PlayerRecord* (*first)(), PlayerRecord* (*next)(PlayerRecord*)) {
    std::string all;
    for (PlayerRecord* p = first(); p; p = next(p)) all += std::string(member_entity(p)->get_name()) + " ";
    return all;
  };
  ASSERT_EQ(names(party_first, party_next), "Ruvizo Rivud ");
  ASSERT_EQ(names(party_out_first, party_out_next), "Zazuru Rivadara ");
  living_entity* ruvizo = member_entity(party_first());
  auto selection_is_ruvizo = [&] {
    bool member = false;
    for (PlayerRecord* p = party_first(); p; p = party_next(p)) member = member || p == Selected_record;
    EXPECT_TRUE(member) << "the selected record is in the party";
    EXPECT_EQ(Selected_entity, member_entity(Selected_record)) << "the record and the entity agree";
    EXPECT_EQ(Selected_entity, ruvizo) << (Selected_entity ? Selected_entity->get_name() : "none");
  };
  selection_is_ruvizo();

  // A floor to click on; the one who left stands ahead of the hero, the
  // others well off the line of the click.
  const int s3d = vfile_add_path_type("", ".s3d");
  LevelBuilder b;
  b.add_floor("floor", -10, -10, 10, 10, 0, 0, 0);
  ASSERT_TRUE(b.write("vozido_floor.s3d", s3d));
  ASSERT_EQ(s3d_load("vozido_floor.s3d", &Level), 0);
  ruvizo->pos = vector(-4, 0, -4);
  member_entity(party_next(party_first()))->pos = vector(-6, 0, -4);
  const vector camera(2, 6, -3);
  for (PlayerRecord* left = party_out_first(); left; left = party_out_next(left)) {
    living_entity* e = member_entity(left);
    SCOPED_TRACE(e->get_name());
    for (PlayerRecord* o = party_out_first(); o; o = party_out_next(o)) member_entity(o)->pos = vector(8, 0, -8);
    e->pos = vector(2, 0, 3);
    InputRecord click;
    click.bits = IR_CLICK;
    world_input_actions(click, camera, e->pos + vector(0, e->get_height() * 0.5f, 0) - camera);
    EXPECT_EQ(World_input.object, e->handle) << "the click did not land on him";
    EXPECT_NE(World_input.last_code, TC_MEMBER);
    selection_is_ruvizo();
    EXPECT_TRUE(member_is_controlled(party_first()));
    // Nor does any other way of selecting take him: the inventory's and the
    // arena's go by his record.
    party_select_member_if_able(left);
    party_select_member(left);
    selection_is_ruvizo();
  }
  s3d_unload(&Level);
  vfile_remove_path_type(s3d);
}

// Heroes the story has sent away stay away in a game continued from a save:
// the temple's later variant (stage 8) brings Zazuru and Rivadara in with
// its stage and sends them out again; saved there and continued in a later
// run, the next level that sets a stage (Eleh, stage 9) does not bring them
// back, as it does not in the run that played on without the save. What the
// save's flags show of the story tells who has joined.
TEST_F(ForestArrivals, HeroesTheStorySentAwayStayAwayInAGameContinuedFromASave) {
  for (const bool continued : {false, true}) {
    SCOPED_TRACE(continued ? "continued from a save" : "played on");
    by_the_map_to("TempleInt", "templeint_v2");
    ASSERT_EQ(members(), "Ruvizo Rivud ");
    if (continued) {
      ASSERT_TRUE(save_write("temple.sav", "in the temple"));
      continue_saved("temple.sav");
      ASSERT_EQ(members(), "Ruvizo Rivud ") << "the saved party";
    }
    script_host().load_level("eleh", "eleh", -1);
    enter_requested();
    EXPECT_EQ(members(), "Ruvizo Rivud ") << "in Eleh";
    if (continued) {
      ASSERT_TRUE(save_write("eleh.sav", "in Eleh"));
      continue_saved("eleh.sav");
    }
    script_host().load_level("Vozido", "Vozido", -1);
    enter_requested();
    EXPECT_EQ(members(), "Ruvizo Rivud ") << "in Vozido";
    // Rivadara joins at her word: back from her wait, or, the save having
    // kept only the party, made anew at the level the story has raised the
    // party to, not as a beginner.
    ScriptEvent add{"AddRivadara", nullptr, SE_HOOK, 0, -1};
    script_event_execute(&add);
    for (int f = 0; f < 30 && members() != "Ruvizo Rivud Rivadara "; f++) level_script_frame();
    ASSERT_EQ(members(), "Ruvizo Rivud Rivadara ") << "Rivadara joined";
    living_entity* rivadara = nullptr;
    for (PlayerRecord* p = party_first(); p; p = party_next(p))
      if (std::strcmp(member_entity(p)->get_name(), "Rivadara") == 0) rivadara = member_entity(p);
    ASSERT_NE(rivadara, nullptr);
    EXPECT_GE(rivadara->level, 12);
    quit_to_title();
  }
}

// A stage gives its ring once in a game, and a ring its story event brings
// is not given again by the stage that stands for the event: the new game's
// kit holds the Rings of Stone and Fire; the temple's later variant (stage
// 8) adds the Rings of Darkness and Light; Eleh (stage 9) and, in a game
// continued from a save made there, Vozido (stage 10) give none again. The
// Ring of Water found in the caverns (its flag set as the caverns set it)
// is not given again by the battle of Vozido (stage 12); the Ring of Four
// Winds comes with Zazuru's joining there, and the shrine of Shenwu (stage
// 13) gives neither again. Each ring is in the bag once.
TEST_F(ForestArrivals, EachRingComesOnceThroughTheStagesOfTheLevelsAndASave) {
  const char* const rings[] = {"Ring of Darkness", "Ring of Light", "Ring of Stone", "Ring of Fire",
                               "Ring of Water",    "Ring of Four Winds", "Ring of Forest", "Ring of Jade"};
  auto bag = [&] {
    std::string all;
    for (const char* r : rings) all += std::string(r) + " " + std::to_string(held(r)) + "; ";
    return all;
  };
  auto expect_rings = [&](int count, const char* where) {
    std::string want;
    for (int i = 0; i < 8; i++) want += std::string(rings[i]) + " " + (i < count ? "1" : "0") + "; ";
    EXPECT_EQ(bag(), want) << where;
  };
  by_the_map_to("TempleInt", "templeint_v2");
  expect_rings(4, "the temple, stage 8");
  script_host().load_level("eleh", "eleh", -1);
  enter_requested();
  expect_rings(4, "Eleh, stage 9");
  ASSERT_TRUE(save_write("eleh.sav", "in Eleh"));
  continue_saved("eleh.sav");
  expect_rings(4, "Eleh, continued");
  script_host().load_level("Vozido", "Vozido", -1);
  enter_requested();
  expect_rings(4, "Vozido, stage 10");
  // The caverns' end: the ring found and the hand restored.
  party_inventory_add_by_name("Ring of Water", 1, -1, true);
  level_flag_set(L_VOZIDO_CAVERNS, "got_ring_of_water", true);
  script_host().load_level("Vozido2", "vozido2", -1);
  enter_requested();
  expect_rings(5, "the battle of Vozido, stage 12");
  ScriptEvent join{"ZazuruJoin", nullptr, SE_HOOK, 0, -1};
  script_event_execute(&join);
  expect_rings(6, "Zazuru joined");
  ASSERT_TRUE(save_write("vozido2.sav", "after the battle"));
  continue_saved("vozido2.sav");
  script_host().load_level("Shenwu", "Shenwu", -1);
  enter_requested();
  expect_rings(6, "Shenwu, stage 13");
}

namespace {

// A monster layout of grubs set down in the level in play: two packs of
// three and two (each within 8 of its head) and one grub alone, all 10
// from the party's start at the temple's (5, 5).
void lay_out_grubs(WorldKit& kit, const char* level) {
  if (charinfo_lookup("Grub") < 0) kit.add_type(table_demo_creature("Grub", true));
  const std::vector<vector> places = {vector(15, 0, 15), vector(19, 0, 15), vector(11, 0, 15),
                                     vector(-5, 0, 15), vector(-7, 0, 17), vector(5, 0, -25)};
  ASSERT_TRUE(mlayout_apply(creature_layout(level, "Grub", places), level));
  objects_delete_pending();
}

bool is_grub(const living_entity* e) { return e && e->character && std::strcmp(e->character->name, "Grub") == 0; }

// What the group table holds: the members of each record in use, by name,
// with its leader first ("?" for one that is nowhere to be found).
struct Groups {
  std::vector<std::vector<std::string>> all;
  int unfound = 0;
  // The record holding the entity, or -1.
  int of(const living_entity* e) const {
    for (int g = 0; g < MAX_PARTY_GROUPS; g++)
      for (int k = 0; k < PartyController[g].member_count; k++)
        if (PartyController[g].members[k] == e->handle) return g;
    return -1;
  }
};
// A hero by his name, a creature by its type's.
std::string name_of(const living_entity* e) {
  if (!e) return "?";
  return e->type == OBJ_PLAYER || !e->character ? e->get_name() : e->character->name;
}
Groups groups_now() {
  Groups out;
  for (const party_group& g : PartyController) {
    if (g.member_count <= 0) continue;
    std::vector<std::string> names;
    const living_entity* lead = entity_from_handle(g.leader);
    names.push_back(name_of(lead));
    for (int k = 0; k < g.member_count; k++) {
      const living_entity* m = entity_from_handle(g.members[k]);
      out.unfound += !m;
      if (m != lead) names.push_back(name_of(m));
    }
    out.all.push_back(names);
  }
  return out;
}

// Every living member of the party in the group of the hero in control,
// which he leads and which holds nobody else.
void expect_party_whole() {
  ASSERT_NE(Selected_entity, nullptr);
  const int g = Selected_entity->ai.group;
  ASSERT_GE(g, 0) << "the hero in control is in no group";
  const party_group& pg = PartyController[g];
  EXPECT_EQ(pg.leader, Selected_entity->handle);
  EXPECT_NE(pg.flags & PG_PLAYERS, 0u);
  int living = 0;
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
    living_entity* e = member_entity(p);
    if (!e || (e->state & ES_DEAD) || e->type == OBJ_DEAD_PLAYER) continue;
    living++;
    EXPECT_EQ(e->ai.group, g) << e->get_name() << " stands apart";
    EXPECT_EQ(groups_now().of(e), g) << e->get_name() << " is not listed in the party's group";
  }
  EXPECT_EQ(pg.member_count, living);
}

}  // namespace

// The groups of a level are its own: a monster layout's packs fight as
// groups in the temple, and once the party has gone on to Eleh none of
// them is left in the table (their records free for Eleh's own), while
// the heroes who came along stand together again behind the hero in
// control, also when he was not the first of them.
TEST_F(ForestArrivals, TheGroupsOfALevelStayBehindAndThePartyArrivesTogether) {
  by_the_map_to("TempleInt", "templeint_v2");
  ASSERT_EQ(members(), "Ruvizo Rivud ");
  expect_party_whole();
  lay_out_grubs(kit, "TempleInt");
  int packs = 0;
  for (const std::vector<std::string>& g : groups_now().all) packs += g.size() >= 2 && g[0] == "Grub";
  ASSERT_EQ(packs, 2) << "the layout's packs fight as groups";
  // Rivud, the second of them, takes over before they go on.
  PlayerRecord* rivud = party_next(party_first());
  ASSERT_NE(rivud, nullptr);
  party_select_member_if_able(rivud);
  ASSERT_STREQ(Selected_entity->get_name(), "Rivud");

  script_host().load_level("eleh", "eleh", -1);
  enter_requested();
  ASSERT_EQ(members(), "Ruvizo Rivud ");
  const Groups now = groups_now();
  EXPECT_EQ(now.unfound, 0) << "a group of the temple is still listed";
  for (living_entity& e : Living_entities)
    if (e.type != OBJ_FREE && is_grub(&e)) ADD_FAILURE() << "a grub came along";
  ASSERT_STREQ(Selected_entity->get_name(), "Rivud");
  expect_party_whole();
}

// A save made where a layout's packs stand, with the second hero in
// control, taken up by the title's Continue: the table is the save's
// level's alone: the packs as groups of their grubs again, the party one
// group behind the hero in control, and nothing of the run before.
TEST_F(ForestArrivals, ASaveTakenUpWhereALayoutsPacksStandBringsThePacksAndTheWholeParty) {
  by_the_map_to("TempleInt", "templeint_v2");
  lay_out_grubs(kit, "TempleInt");
  party_select_member_if_able(party_next(party_first()));
  ASSERT_STREQ(Selected_entity->get_name(), "Rivud");
  ASSERT_TRUE(save_write("packs.sav", "among the grubs"));
  // The run goes on to another level with packs of its own before the
  // player quits and continues the save.
  script_host().load_level("eleh", "eleh", -1);
  enter_requested();
  lay_out_grubs(kit, "eleh");
  continue_saved("packs.sav");
  ASSERT_EQ(members(), "Ruvizo Rivud ") << "the saved party";
  ASSERT_STREQ(Selected_entity->get_name(), "Rivud");
  expect_party_whole();
  const Groups now = groups_now();
  EXPECT_EQ(now.unfound, 0) << "a group of the run before is still listed";
  std::vector<size_t> packs;
  for (const std::vector<std::string>& g : now.all)
    if (g[0] == "Grub") packs.push_back(g.size());
  std::sort(packs.begin(), packs.end());
  EXPECT_EQ(packs, (std::vector<size_t>{2, 3})) << "the layout's two packs, and no grub of Eleh";
  int grubs = 0;
  for (living_entity& e : Living_entities) grubs += e.type != OBJ_FREE && is_grub(&e);
  EXPECT_EQ(grubs, 6);
  quit_to_title();
}

namespace {
// Whether the map's way to `level` is closed: 1 closed, 0 open, -1 none.
int way_closed(const char* level) {
  int found = -1;
  for (int i = 0; i < level_trigger_count(); i++) {
    const LevelTrigger* t = level_trigger_at(i);
    if (t->kind != TRIGGER_LOAD_LEVEL || strcasecmp(t->name, level) != 0) continue;
    found = (t->flags & TRIGGER_DISABLED) ? 1 : 0;
  }
  return found;
}
// What the hero in control says over his head, "" when nothing.
std::string said_by_leader() {
  for (const SpeechText& s : Speech_texts)
    if (Selected_entity && s.entity == Selected_entity->handle && s.time_left > 0.0f) return s.text;
  return "";
}
}  // namespace

// A new game's map keeps the landmarks the story has not reached closed,
// and a hero says why at one of them; each opens once the act before it
// has set its flag, and a game saved on the map and continued in a later
// run has them as the save's flags say, closed and open alike.
TEST_F(ForestArrivals, TheMapOpensTheStorysLandmarksInTheStorysOrderAndASaveKeepsThem) {
  struct Gate {
    const char* level;
    int flag_level;
    const char* flag;
  };
  const Gate gates[] = {{"eleh", L_TEMPLE_INT, "act2_done"},
                        {"Vozido", L_ELEH, "found_ruvizo"},
                        {"Shenwu", L_VOZIDO, "found_rivadara2"},
                        {"IkaemosBottomInt2", L_JADETEMPLE, "got_ring_of_jade"}};
  // The map's ways as the demo writes them: one to each landmark.
  std::vector<LevelTriggerSpec> ways;
  for (const char* level :
       {"eleh", "Vozido", "Shenwu", "IkaemosBottomInt2", "thalem1c", "OdrinExt", "KhosaniStrng", "rand-forest01"}) {
    LevelTriggerSpec t;
    t.name = level;
    t.index = 1;
    t.location = "$landmarks";
    t.radius = 1.5f;
    ways.push_back(t);
  }
  save_world_write(root, "data/scripts/demo_worldmap1.tbl", level_data_text({}, ways, {}));
  game_stage_reset_joins();
  new_game();
  if (popup_is_open()) popup_close();
  leave_to("worldmap1", 3);
  for (const Gate& g : gates) EXPECT_EQ(way_closed(g.level), 1) << g.level << " open to a new game";
  for (const char* open : {"thalem1c", "OdrinExt", "KhosaniStrng", "rand-forest01"})
    EXPECT_EQ(way_closed(open), 0) << open << " on the first road";
  // The walker at Vozido's closed landmark: a line, and the party stays.
  for (SpeechText& s : Speech_texts) s = SpeechText{};
  EXPECT_FALSE(level_script_use_hook("Vozido"));
  EXPECT_NE(said_by_leader().find("Eleh"), std::string::npos) << "'" << said_by_leader() << "'";
  EXPECT_STRCASEEQ(Level_position.level, "worldmap1") << "a closed landmark loaded a level";

  // Eleh's flag, set as the tiger's act ends: the map entered again opens
  // Eleh and Vozido, and the others stay closed.
  level_flag_set(L_TEMPLE_INT, "act2_done", true);
  level_flag_set(L_ELEH, "found_ruvizo", true);
  leave_to("rand-forest01", 1);
  leave_to("worldmap1", 3);
  for (const Gate& g : gates)
    EXPECT_EQ(way_closed(g.level), level_flag_get(g.flag_level, g.flag) ? 0 : 1) << g.level;

  // Saved on the map and continued: the flags the save holds decide.
  ASSERT_TRUE(save_write("map.sav", "on the map"));
  continue_saved("map.sav");
  ASSERT_STRCASEEQ(LevelName, "worldmap1");
  EXPECT_EQ(way_closed("eleh"), 0);
  EXPECT_EQ(way_closed("Vozido"), 0);
  EXPECT_EQ(way_closed("Shenwu"), 1);
  EXPECT_EQ(way_closed("IkaemosBottomInt2"), 1);
  // And the last ones, opened as their acts end, open in the continued game.
  level_flag_set(L_VOZIDO, "found_rivadara2", true);
  level_flag_set(L_JADETEMPLE, "got_ring_of_jade", true);
  ASSERT_TRUE(save_write("map2.sav", "on the map later"));
  continue_saved("map2.sav");
  for (const Gate& g : gates) EXPECT_EQ(way_closed(g.level), 0) << g.level << " after the save";
}
