// Demo step: the first ten minutes of a new game. The first level's grubs,
// pedlar and way west are listed here for the steps that write its tables;
// this step writes the pedlar's conversation, and Vozido, the level the
// world map's new marker leads to, where Rivadara waits to join the party
// through the level's "AddRivadara" event. An empty monster layout of the
// first level clears it for runs that want it bare.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "Orrimund/mlayout.h"
#include "tools/make_demo/demo_first_steps.h"
#include "tools/make_demo/demo_steps.h"
#include "tools/writers/demo_level_layouts.h"
#include "tools/writers/level_builder.h"
#include "tools/writers/pfg_writer.h"
#include "tools/writers/table_writers.h"
#include "tools/writers/vim_writer.h"

namespace {
constexpr float FACE_EAST = 1.5707964f;
constexpr const char* PEDLAR = "Hodo";
constexpr const char* RIVADARA = "Rivadara#npc";

ScriptCharacterSpec standing(const std::string& name, const std::string& type, const std::string& at, bool monster) {
  ScriptCharacterSpec c;
  c.name = name;
  c.start = at;
  c.character = type;
  c.monster = monster;
  c.actions = {"\"wait at\" \"" + at + "\" 1"};
  return c;
}

void add_starts(std::vector<ScriptNavpointSpec>& n, const std::string& prefix, float x, float z, float heading) {
  for (int i = 0; i < 4; i++)
    n.push_back({prefix + std::to_string(i + 1), x + 1.5f * (i % 2), 0.0f, z + 1.5f * (i / 2), heading, ""});
}

LevelTriggerSpec exit_to(const std::string& level, int entry, const std::string& at) {
  LevelTriggerSpec t;
  t.name = level;
  t.script = level;
  t.index = entry;
  t.location = at;
  t.radius = 1.5f;
  return t;
}
}  // namespace

// The grubs stand in the clearing, backs to the party, more than any
// hero's sight (30) from where the party starts and its followers gather:
// nothing starts a fight until the player walks over (some twenty seconds).
// They stand further apart than a grub notices (10 behind it, 30 ahead),
// so that a lone hero meets one at a time.
// The pedlar waits a few steps ahead of the start, in sight past the crate,
// beyond the grubs' notice so that a talk with him is never cut short by
// them, and away from the chest behind the start.
void first_level_clearing(LevelBuilder& b) {
  const int grass = b.texture("demo_grass.tga");
  // Lit as the ground it adjoins, so that no seam shows.
  b.prelight(b.add_floor("clearing_east", 24.0f, -24.0f, 40.0f, 24.0f, 0.0f, grass, MI_GROUND | MI_DECALS),
             demo_outdoor_ground_colour);
  const float x = FIRST_LEVEL_FOUND_TONIC_AT[0], z = FIRST_LEVEL_FOUND_TONIC_AT[1];
  b.add_box(FIRST_LEVEL_FOUND_TONIC, vector{x - 0.3f, 0.0f, z - 0.3f}, vector{x + 0.3f, 0.5f, z + 0.3f},
            b.texture("demo_stone.tga"));
}

std::vector<ScriptClickSpec> first_level_clicks() { return {{FIRST_LEVEL_FOUND_TONIC, 1, ""}}; }

std::vector<ScriptNavpointSpec> first_level_navpoints() {
  std::vector<ScriptNavpointSpec> n = {
      {"$grub_east1", 34.0f, 0.0f, -12.0f, FACE_EAST, ""},
      {"$grub_east2", 36.0f, 0.0f, 12.0f, FACE_EAST, ""},
      {"$pedlar", -1.5f, 0.0f, 8.5f, 2.97f, ""},  // facing the start
      {"$to_worldmap", -22.0f, 0.0f, 8.0f, 0.0f, ""},
  };
  // Back from the world map: just inside the way west, facing the start.
  add_starts(n, "$player2-0", -19.5f, 7.0f, FACE_EAST);
  return n;
}

std::vector<ScriptCharacterSpec> first_level_characters() {
  return {standing("Grub#east1", "Grub", "$grub_east1", true), standing("Grub#east2", "Grub", "$grub_east2", true),
          standing(PEDLAR, "Generic Fighter", "$pedlar", false)};
}

std::vector<LevelTriggerSpec> first_level_exits() { return {exit_to("worldmap1", 3, "$to_worldmap")}; }

std::vector<ShopkeeperSpec> first_level_shopkeepers() {
  ShopkeeperSpec s;
  s.character = PEDLAR;
  s.sell = {"Health Tonic", "Long Sword", "Dagger"};
  s.buy = {"Health Tonic", "Short Sword", "Dagger", "Long Sword"};
  return {s};
}

void first_steps_world_map(std::vector<ScriptNavpointSpec>& n, std::vector<LevelTriggerSpec>& exits) {
  add_starts(n, "$player3-0", -12.0f, 2.0f, FACE_EAST);   // from the forest's way west
  add_starts(n, "$player4-0", -10.0f, -11.0f, 0.0f);      // from Vozido, which the story opens later
  n.push_back({"$vozido", -10.0f, 0.0f, -15.0f, 0.0f, ""});
  n.push_back({"$to_vozido", -10.0f, 0.0f, -18.0f, 0.0f, ""});
  n.push_back({"$to_forest", -19.0f, 0.0f, 0.0f, 0.0f, ""});
  exits.push_back(exit_to("Vozido", 1, "$to_vozido"));
  exits.push_back(exit_to("rand-forest01", 2, "$to_forest"));
}

namespace {

// Hodo greets, tells of the grubs (enough experience, once, that one grub
// more makes a first-level hero second level), teaches the hot buttons
// (with skill points, once) and trades.
const char* const Pedlar_dialogue =
    "$Character: \"Hodo\"\r\n"
    "+Move in time: 800\r\n"
    "+Move out time: 400\r\n"
    "+Topic: {Greetings}\r\n"
    "+NPCText: {\"Well met! Hodo's the name, pots and blades my trade.\"}\r\n"
    "+PCText: {What news on this road?}\r\n"
    "+Topic: {The grubs}\r\n"
    "+NPCText: {\"Two grubs dig in the clearing past the rocks, east of here, one to the south and one to the north. Beat them and they drop what they swallowed.\"}\r\n"
    "+NPCText: {\"Here, hear how the old hunters fight them.\"}\r\n"
    "+AddXP: 1960\r\n"
    "+Unhide quest: {The Grubs of the Clearing}\r\n"
    "+Remove initial topic: {The grubs}\r\n"
    "+Add initial topic: {The road west}\r\n"
    "+Topic: {A lesson}\r\n"
    "+NPCText: {\"Click a foe to fight it. The buttons below hold your spells: Heal, and a bolt of fire.\"}\r\n"
    "+NPCText: {\"A chest stands behind your camp. And when you level, spend your points.\"}\r\n"
    "+AddSP: 2\r\n"
    "+Remove initial topic: {A lesson}\r\n"
    "+Topic: {The road west}\r\n"
    "+NPCText: {\"West of here the road leaves the wood for the wide lands. Thalem's market lies to the north of them.\"}\r\n"
    "+Unhide quest: {The Road to Thalem}\r\n"
    "+Topic: {Trade}\r\n"
    "+Shop\r\n"
    "$Initial topics: {Greetings} {The grubs} {A lesson} {Trade}\r\n"
    "$End\r\n";

// Rivadara of Vozido: asked to come along, she joins through the level's
// event hook, as the story has her join there.
const char* const Vozido_dialogue =
    "$Character: \"Rivadara#npc\"\r\n"
    "+Move in time: 800\r\n"
    "+Move out time: 400\r\n"
    "+Topic: {Greetings}\r\n"
    "+NPCText: {\"You came by the west road? Then you have seen the grubs.\"}\r\n"
    "+Topic: {Come with us}\r\n"
    "+PCText: {The road is long. Will you come with us?}\r\n"
    "+NPCText: {\"Gladly. My staff is yours.\"}\r\n"
    "+Event: \"AddRivadara\"\r\n"
    "$Initial topics: {Greetings} {Come with us}\r\n"
    "$End\r\n";

bool write_vozido(const std::string& root) {
  std::vector<ScriptNavpointSpec> n;
  add_starts(n, "$player0", 0.0f, 0.0f, 0.0f);
  n.push_back({"$rivadara", 2.0f, 0.0f, 5.0f, 3.1415927f, ""});
  n.push_back({"$npc003", 3.0f, 0.0f, 1.5f, 0.0f, ""});  // where she stands once she has joined
  n.push_back({"$to_map", -10.0f, 0.0f, 0.0f, 0.0f, ""});
  const std::vector<ScriptCharacterSpec> people = {standing(RIVADARA, "Generic Fighter", "$rivadara", false)};
  LevelBuilder b;
  const int ground = b.texture("demo_floor.tga");
  b.max_cell = 8.0f;
  b.add_floor("ground", -24.0f, -24.0f, 24.0f, 24.0f, 0.0f, ground, MI_GROUND | MI_DECALS);
  PfgLevel g;
  g.min_x = g.min_z = -24.0f;
  g.max_x = g.max_z = 24.0f;
  g.sector_splits = {0.0f};
  const std::string scripts = root + "/data/scripts/";
  return b.write_file(root + "/data/models/levels/Vozido.s3d") &&
         pfg_write_file(root + "/data/internal/Vozido.pfg", pfg_build(g)) &&
         table_write_file(scripts + "Vozido_demoscript.tbl", demo_script_text(false, n, people)) &&
         table_write_file(scripts + "demo_Vozido.tbl", level_data_text({}, {exit_to("worldmap1", 4, "$to_map")}, {})) &&
         table_write_file(scripts + "Vozido_dlg.tbl", Vozido_dialogue);
}

bool demo_build_first_steps(const std::string& root) {
  std::error_code ec;
  for (const char* d : {"/data/scripts", "/data/models/levels", "/data/internal"})
    std::filesystem::create_directories(root + d, ec);
  MlayoutFile empty;
  empty.level = "rand-forest01";
  if (!table_write_file(root + "/data/scripts/rand-forest01_dlg.tbl", Pedlar_dialogue) || !write_vozido(root) ||
      !writer_put_file(root + "/data/internal/rand-forest01-empty.mlo", mlayout_encode(empty))) {
    std::fprintf(stderr, "demo: cannot write the first level's pedlar or Vozido\n");
    return false;
  }
  return true;
}

}  // namespace

DEMO_STEP(demo_build_first_steps, DEMO_ORDER_TABLES + 335);
