// Demo step: the outdoor level's cutscene "demo_gate". The camera circles
// the party's start, always looking at it: six seconds on the east side,
// then a cut to the west side and a slow half circle of 24 seconds, while
// the leader stands at the gate navpoint and speaks two lines. Its folder
// also holds an effect of its own, "gate_fire.vfx", and an animation of the
// leader's, "gate_swing.mvf" (his sword swing), which a script's "play .mvf"
// plays. Beside it, the short
// stand-ins of the bosses' scenes.
#include <cmath>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

#include "quarn/math/matrix.h"
#include "quarn/math/quaternion.h"
#include "quarn/math/vector.h"
#include "tools/make_demo/demo_steps.h"
#include "tools/writers/cutscene_writer.h"
#include "tools/writers/effect_demo.h"
#include "tools/writers/effect_writer.h"
#include "tools/writers/figure_writer.h"
#include "tools/writers/mvf_writer.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr int TICKS = 4800;

// A camera key at `seconds` standing at angle `a` (radians, around the
// ground point `at`) on a circle of radius 12, 5 units up, looking at it.
void add_keys(CscTrack& t, float seconds, float a, const vector& at) {
  const vector eye{at.x + 12.0f * std::sin(a), 5.0f, at.z + 12.0f * std::cos(a)};
  const vector target{at.x, 1.0f, at.z};
  vector forward = target - eye;
  forward.normalize();
  const vector world_up{0.0f, 1.0f, 0.0f};
  vector right, up;
  world_up.cross(right, forward);
  right.normalize();
  forward.cross(up, right);
  quaternion q;
  q.from_matrix(matrix(right, up, forward));
  const int tick = static_cast<int>(std::lround(seconds * TICKS));
  t.positions.push_back({tick, {eye.x, eye.y, eye.z}, {0, 0, 0}, {0, 0, 0}});
  t.rotations.push_back({tick, {q.x, q.y, q.z, q.w}});
}

CscTrack arc(float start, float seconds, float from, float to, const vector& at = vector{0.0f, 0.0f, 0.0f}) {
  CscTrack t{start, start + seconds, 0.59f, {}, {}};
  for (int i = 0; i <= 4; i++) add_keys(t, start + seconds * i / 4.0f, from + (to - from) * i / 4.0f, at);
  return t;
}

// The bosses' scenes the demo stands in for: a short turn of the camera
// about the boss's place, so that the story's ending of each goes on as
// it does after the real scene.
struct BossScene {
  const char* name;
  const char* level;
  vector at;
};
const BossScene Boss_scenes[] = {
    {"GiantSalamanka-Intro", "KhosaniLab", {-20.0f, 0.0f, -20.0f}},
    {"GiantSalamanka-Trans1", "KhosaniLab", {-20.0f, 0.0f, -20.0f}},
    {"GiantSalamanka-Trans2", "KhosaniLab", {-20.0f, 0.0f, -20.0f}},
    {"GiantSalamanka-Death", "KhosaniLab", {-20.0f, 0.0f, -20.0f}},
    {"Pyrul-Intro", "KhosaniLab2", {0.0f, 0.0f, 0.0f}},
    {"Pyrul-Death", "KhosaniLab2", {0.0f, 0.0f, 0.0f}},
    {"Ghost-Intro", "rand-forestnite1", {1.0f, 0.0f, 16.0f}},
    {"Ghost-Dismount", "rand-forestnite1", {0.0f, 0.0f, 8.0f}},
    {"Ghost-Escape", "rand-forestnite1", {0.0f, 0.0f, 8.0f}},
    {"Titus-Intro", "IkaemosBottomInt2", {0.0f, 0.0f, 0.0f}},
    {"Titus-Death", "IkaemosBottomInt2", {0.0f, 0.0f, 0.0f}},
    {"Deviziv-Intro", "OdrinExt02", {0.0f, 0.0f, 5.0f}},
    {"Deviziv-Death", "OdrinExt02", {0.0f, 0.0f, 5.0f}},
    // The tiger meets the party where he waits on his horse; the rest of
    // his fight ranges over the whole hall.
    {"Tiger-Intro", "TempleInt", {1.0f, 0.0f, 6.0f}},
    {"Tiger-Dismount", "TempleInt", {0.0f, 0.0f, 0.0f}},
    {"Tiger-Escape", "TempleInt", {0.0f, 0.0f, 0.0f}},
    {"Act2-Outro", "TempleInt", {0.0f, 0.0f, 0.0f}},
    // The Phoenix Rider waits on her horse at the hills' far end.
    {"PHNX-Intro", "rand-hills01", {0.0f, 0.0f, 16.0f}},
    {"PHNX-Dismount", "rand-hills01", {0.0f, 0.0f, 8.0f}},
    {"PHNX-Escape", "rand-hills01", {0.0f, 0.0f, 8.0f}},
    {"Nar-TempleAct4", "TempleInt2", {0.0f, 0.0f, 4.0f}},
    {"Machival-intro", "TempleInt2", {0.0f, 0.0f, 4.0f}},
    {"Machival-Trans1", "TempleInt2", {0.0f, 0.0f, 4.0f}},
    {"Machival-Trans2", "TempleInt2", {0.0f, 0.0f, 4.0f}},
    {"Machival-Death", "TempleInt2", {0.0f, 0.0f, 4.0f}},
    // The two endings: the forge the heroes enter together at the
    // temple's corner, or the temple they leave by its way in; each with
    // its montage over the temple's floor.
    {"End1-EnterForge", "TempleInt2", {-20.0f, 0.0f, -20.0f}},
    {"End1-Montage", "TempleInt2", {0.0f, 0.0f, 4.0f}},
    {"End2-LeaveTemple", "TempleInt2", {0.0f, 0.0f, -16.0f}},
    {"End2-Montage", "TempleInt2", {0.0f, 0.0f, 4.0f}},
    {"Calvek-Intro", "jadetemple", {0.0f, 0.0f, 4.0f}},
    {"Calvek-Trans", "jadetemple", {0.0f, 0.0f, 4.0f}},
    {"Calvek-Death", "jadetemple", {0.0f, 0.0f, 4.0f}},
    // The shrine's two riders, side by side where they wait.
    {"SERP-PHNX-Intro", "Shenwu", {0.0f, 0.0f, 2.0f}},
    // Carados where he waits down the catacombs' hall, past his trigger.
    {"Carados-Intro", "Catacombs", {0.0f, 0.0f, -20.0f}},
};

bool write_boss_scenes(const std::string& root, std::string* table) {
  constexpr float PI = 3.14159265f;
  for (const BossScene& b : Boss_scenes) {
    const std::string dir = root + "/data/cutscenes/" + b.name + "/";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string stream = b.name;
    for (char& ch : stream) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    stream += ".csc";
    if (!cutscene_stream_write_file(dir + stream, {arc(0.0f, 3.0f, 0.85f * PI, 1.15f * PI, b.at)})) return false;
    *table += std::string("$Cutscene: \"") + b.name + "\"\r\n+Level: \"" + b.level + "\"\r\n+Stream: \"" + stream +
              "\"\r\n";
  }
  return true;
}

bool demo_build_cutscenes(const std::string& root) {
  constexpr float PI = 3.14159265f;
  const std::string dir = root + "/data/cutscenes/demo_gate/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::create_directories(root + "/data/tables", ec);
  std::filesystem::create_directories(root + "/data/scripts", ec);
  std::string table =
      "$Cutscene: \"demo_gate\"\r\n"
      "+Level: \"demo_outdoor\"\r\n"
      "+Stream: \"demo_gate.csc\"\r\n";
  // The leader is taken to the gate and speaks; the cutscene's end puts
  // him back where he stood.
  const char* const script =
      "$Level: \"demo_outdoor\"\r\n"
      "#Navpoints\r\n$Num navpoints: 1\r\n"
      "$Name: \"gate_stand\"\r\n$Position: <2.0, 0.0, 3.0>\r\n"
      "$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n"
      "#Objects\r\n"
      "$Name: \"Ruvizo\"\r\n+No create\r\n$Start position: \"gate_stand\"\r\n$Character: \"Ruvizo\"\r\n"
      "+Action: \"teleport to\" \"gate_stand\"\r\n"
      "+Action: \"say\" \"The gate stands open. Someone left in a hurry.\" 3\r\n"
      "+Action: \"wait at\" \"gate_stand\" 3\r\n"
      "+Action: \"say\" \"Stay close. We follow the road east.\" 3\r\n"
      "#end\r\n";
  if (!cutscene_stream_write_file(dir + "demo_gate.csc", {arc(0.0f, 6.0f, 0.25f * PI, 0.75f * PI),
                                                           arc(6.0f, 24.0f, 1.25f * PI, 2.25f * PI)}) ||
      !write_boss_scenes(root, &table) || !table_write_file(root + "/data/tables/cutscenes.tbl", table) ||
      !table_write_file(root + "/data/scripts/demo_gate_cscript.tbl", script) ||
      // An effect of the cutscene's own, which the editor offers its
      // scripts' "play effect".
      !effect_file_write(dir + "gate_fire.vfx", {demo_fire_def()}) ||
      // An animation of the leader's figure (the heroes' step gives him
      // the same spec), for the scripts' "play .mvf".
      !mvf_write_file(dir + "gate_swing.mvf",
                      figure_anim(FigureSpec{"ruvizo", 1.0f, 1.0f, {170, 60, 50}}, FigureMotion::attack, 8))) {
    std::fprintf(stderr, "demo: cannot write the demo cutscene\n");
    return false;
  }
  return true;
}

}  // namespace

DEMO_STEP(demo_build_cutscenes, DEMO_ORDER_TABLES + 320);
