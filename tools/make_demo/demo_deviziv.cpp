// Demo step: Deviziv in the abbey of Odrin's second yard (OdrinExt02, and
// its story variant Odrinext02_v2): a snowy field where he waits 25 ahead
// of the party's start, held until his intro's end lets him go; within 20
// of him the intro plays. A networked game on the yard (the multiplayer
// levels' "Ruins of Odrin Monastery") enters with OdrinExt02_m1: the same
// places, and Deviziv free from the first (a networked game plays no
// intro), turning on the players once they come within his sight. Also his
// table (swings, bite, grab, release, the
// blow while holding, the beam with its glow and strike, the teleport out
// and in, his carrying and ready gaits) and the glow laid over his skin as
// his beam strikes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/make_demo/demo_steps.h"
#include "tools/writers/image_writers.h"
#include "tools/writers/level_builder.h"
#include "tools/writers/pfg_writer.h"
#include "tools/writers/script_table_writers.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr float HALF = 30.0f;
constexpr float START_Z = -20.0f, DEVIZIV_Z = 5.0f;  // 25 apart
constexpr float PI = 3.14159265f;

MoveRecord deviziv_move(const char* list, const char* motion, const char* action, const char* variation,
                      std::vector<std::pair<std::string, float>> triggers = {}) {
  return table_figure_move("deviziv", list, motion, action, variation, std::move(triggers));
}

CharacterRecord deviziv_table() {
  CharacterRecord c = table_demo_creature("Deviziv", true);
  // Of the first level (his hall holds him at it), so that the party meets
  // him at his full hit points and his stages come as his health is set,
  // not beaten through in the first exchange. The story has raised the
  // party by the time it reaches him: at a fifth of his health he still
  // outlasts its blows past his next teleport. The story's four (some 130
  // to 290 hit points each, whatever their level) take his first stage
  // unharmed, but from his second his holds and throws and his beam fell
  // them one by one: at 9000 they left him at 40 to 46%, and at 3600 at a
  // third. At 900 the party that comes to the yard brings him down.
  c.hit_points = 900;
  c.level = 1;
  c.size = "huge";
  c.attack_radius = 2.5f;
  c.detection_range = 20.0f;
  // A skill with his claws, or every close blow is slipped by a hero with
  // any dodge at all.
  c.skills = "$Skill: \"hand to hand\" 60\r\n";
  c.moves = {
      deviziv_move("attack", "attack01", "bite", "Deviziv bite", {{"impact start", 9.0f}, {"critical end", 15.0f}}),
      deviziv_move("attack", "attack01", "swing", "Deviziv claw", {{"impact start", 9.0f}, {"critical end", 15.0f}}),
      deviziv_move("attack", "attack01", "backswing", "Deviziv tail",
                   {{"impact start", 9.0f}, {"critical end", 15.0f}}),
      // The grab seizes its hero at its tag 7, the release throws him at 8.
      deviziv_move("attack", "attack01", "grab", "Deviziv roar", {{"impact start", 9.0f}}),
      deviziv_move("attack", "attack01", "release", "Deviziv breath", {{"impact end", 9.0f}}),
      deviziv_move("attack", "attack01", "stomp", "Deviziv stomp", {{"impact start", 9.0f}, {"critical end", 15.0f}}),
      // The beam: his skin glows at tag 11, the beam strikes at 7.
      deviziv_move("attack", "attack01", "beam", "Deviziv leap", {{"start skin anim", 5.0f}, {"impact start", 9.0f}}),
      // Long enough for the fade that starts late in the vanishing.
      deviziv_move("movement", "vanish", "teleport out", "Deviziv teleport out"),
      deviziv_move("movement", "appear", "teleport in", "Deviziv teleport in"),
      deviziv_move("movement", "idle", "stand", ""),
      deviziv_move("movement", "walk", "walk", ""),
      deviziv_move("death", "death01", "death", "backward"),
      deviziv_move("state", "walk", "carry", "pick up ready"),
      deviziv_move("state", "idle", "ready", "ready"),
  };
  c.tail = std::string("+Drop: \"Gold\" 300\r\n");
  return c;
}

// A pale violet glow, brightest at the middle of the skin's map.
bool write_glow(const std::string& path) {
  constexpr int SIZE = 32;
  std::vector<uint8_t> pixels;
  for (int y = 0; y < SIZE; y++)
    for (int x = 0; x < SIZE; x++) {
      const float dx = (x - SIZE / 2 + 0.5f) / (SIZE / 2), dy = (y - SIZE / 2 + 0.5f) / (SIZE / 2);
      const float lit = 1.0f - 0.6f * (dx * dx + dy * dy);
      const int r = static_cast<int>(28 * lit), g = static_cast<int>(20 * lit), b = static_cast<int>(31 * lit);
      const uint16_t p = static_cast<uint16_t>((r < 0 ? 0 : r) << 11 | (g < 0 ? 0 : g) << 6 | (b < 0 ? 0 : b));
      pixels.push_back(static_cast<uint8_t>(p & 0xff));
      pixels.push_back(static_cast<uint8_t>(p >> 8));
    }
  VbmWriterHeader h;
  h.width = h.height = SIZE;
  return vbm_write_file(path, h, pixels.data(), pixels.size());
}

bool demo_build_deviziv(const std::string& root) {
  const std::string models = root + "/data/models/levels/";
  const std::string graphs = root + "/data/internal/";
  const std::string scripts = root + "/data/scripts/";
  const std::string tables = root + "/data/tables/characterinfo/";
  const std::string maps = root + "/data/maps/characters/";
  std::error_code ec;
  for (const std::string& d : {models, graphs, scripts, tables, maps}) std::filesystem::create_directories(d, ec);
  LevelBuilder b;
  const int ground = b.texture("demo_grass.tga");
  b.max_cell = 8.0f;
  b.add_floor("ground", -HALF, -HALF, HALF, HALF, 0.0f, ground, MI_GROUND | MI_DECALS);
  b.add_light(0, vector{0.0f, 25.0f, 0.0f}, vector{0.9f, 0.9f, 1.0f}, 5.0f, 80.0f);
  PfgLevel g;
  g.min_x = g.min_z = -HALF;
  g.max_x = g.max_z = HALF;
  g.sector_splits = {0.0f};

  std::vector<ScriptNavpointSpec> navpoints;
  navpoints.push_back({"$player01", 0.0f, 0.0f, START_Z, 0.0f, ""});
  for (int i = 0; i < 3; i++)
    navpoints.push_back({"$player0" + std::to_string(i + 2), -1.5f + 1.5f * i, 0.0f, START_Z - 1.5f, 0.0f, ""});
  navpoints.push_back({"$deviziv", 0.0f, 0.0f, DEVIZIV_Z, PI, ""});
  // The way back down to the abbey's yard, beside the start.
  navpoints.push_back({"$to_odrinext", 10.0f, 0.0f, START_Z - 4.0f, 0.0f, ""});
  LevelTriggerSpec down;
  down.name = down.script = "OdrinExt";
  down.index = 1;
  down.location = "$to_odrinext";
  down.radius = 1.5f;
  // He stands where the party will meet him, held until his intro's end.
  const std::string script = demo_script_text(false, navpoints, {demo_held_boss("Deviziv", "$deviziv")});
  ScriptCharacterSpec free_boss;
  free_boss.name = free_boss.character = "Deviziv";
  free_boss.start = "$deviziv";
  free_boss.boss = true;
  free_boss.actions = {"\"turn hostile\" 1"};
  const std::string multi_script = demo_script_text(false, navpoints, {free_boss});

  if (!b.write_file(models + "OdrinExt02.s3d") || !pfg_write_file(graphs + "OdrinExt02.pfg", pfg_build(g)) ||
      !table_write_file(scripts + "OdrinExt02_demoscript.tbl", script) ||
      !table_write_file(scripts + "OdrinExt02_v2_demoscript.tbl", script) ||
      !table_write_file(scripts + "OdrinExt02_m1_demoscript.tbl", multi_script) ||
      !table_write_file(scripts + "demo_OdrinExt02.tbl", level_data_text({}, {down}, {})) ||
      !table_write_file(tables + table_character_file_name("Deviziv"), table_character_text(deviziv_table())) ||
      !write_glow(maps + "GlowDevizivSkin02.vbm")) {
    std::fprintf(stderr, "demo: cannot write Deviziv's yard\n");
    return false;
  }
  return true;
}

}  // namespace

DEMO_STEP(demo_build_deviziv, DEMO_ORDER_TABLES + 350);
