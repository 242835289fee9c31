// Demo step: the four heroes and a few monsters as articulated figures:
// two mesh variants and a shadow mesh each, their textures, their
// animations at several .mvf versions, and the heroes' animation pack.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/make_demo/demo_steps.h"
#include "tools/writers/figure_writer.h"
#include "tools/writers/image_writers.h"

namespace {

namespace fs = std::filesystem;

const FigureSpec kHeroes[] = {
    {"ruvizo", 1.0f, 1.0f, {170, 60, 50}},
    {"zazuru", 0.95f, 0.9f, {60, 120, 180}},
    {"rivud", 1.08f, 1.2f, {90, 150, 70}},
    {"rivadara", 0.92f, 0.85f, {200, 170, 80}},
};

const FigureSpec kMonsters[] = {
    {"grub", 0.55f, 1.8f, {120, 100, 60}},
    {"brute", 1.4f, 1.5f, {100, 70, 90}},
    {"skulker", 0.8f, 0.7f, {60, 60, 60}},
    {"generic fighter", 1.05f, 1.1f, {150, 150, 165}},  // the scripts' watchman and townsfolk
    {"velmoran archer", 1.0f, 1.05f, {90, 110, 60}},    // who shoots from afar
    {"giant salamanka", 1.6f, 1.8f, {220, 110, 30}},  // the lair's great beast, which turns on the spot
    {"tentacle beast", 2.2f, 1.4f, {70, 120, 100}},   // the pool's beasts, rising twice a man's height
    {"deviziv", 2.6f, 2.2f, {90, 70, 120}},           // the beast of Odrin, who seizes and throws heroes
    {"pyrul", 1.5f, 1.4f, {200, 60, 30}},             // the fire master of the Khosani lab
    {"titus", 1.7f, 1.7f, {120, 110, 100}},           // the stone giant of Ikaemos
    // The ending's three forms and Dark Ruvizo's minions; the jade
    // temple's Calvek and the demon he becomes.
    {"evil zhorek", 1.2f, 1.1f, {40, 140, 90}},
    {"evil ruvizo", 1.05f, 1.05f, {90, 20, 30}},
    {"machival", 1.5f, 1.4f, {60, 30, 80}},
    {"blackfire elemental", 1.0f, 1.0f, {30, 30, 40}},
    {"poison elemental", 1.0f, 1.0f, {90, 170, 40}},
    {"blood elemental", 1.0f, 1.0f, {160, 20, 20}},
    {"blade of zhorek", 1.0f, 0.8f, {180, 180, 200}},
    {"calvek", 1.0f, 0.95f, {50, 160, 110}},
    {"calvek oni", 1.6f, 1.6f, {150, 40, 40}},
    // The Ghost Rider's companions, raised from the ground.
    {"bone servant", 0.9f, 0.8f, {215, 210, 190}},
    {"bone mage", 0.95f, 0.8f, {150, 140, 200}},
    {"bone knight1", 1.1f, 1.0f, {110, 110, 120}},
    // The rider bosses, and the war horse they sit on at its "$sit", on the
    // top of its back.
    {"tiger rider", 1.1f, 1.3f, {200, 130, 40}},
    {"phoenix rider", 1.0f, 1.0f, {230, 70, 40}},
    {"dadevoz ivido", 1.1f, 1.2f, {70, 90, 60}},
    {"ghost rider", 1.05f, 1.0f, {170, 190, 210}},
    {"warhorse1", 1.3f, 1.0f, {110, 80, 60}, FigurePlan::four_legged},
    // The golem a hero summons, stocky and of grey stone.
    {"golem", 1.25f, 1.5f, {130, 125, 115}},
    // The samurai the ring of the four winds calls, in red lacquer.
    {"celestial samurai", 1.1f, 1.05f, {170, 30, 35}},
};
// Figures whose tables carry turn moves get the two turns as well.
bool turns_on_the_spot(const FigureSpec& spec) { return spec.name == "giant salamanka"; }

// The monsters' reactions to a kick or a trip: carried back, thrown down,
// lying, getting up (the tables of the types that show them name them).
const FigureMotion kReactions[] = {FigureMotion::pushed, FigureMotion::tripped_fall, FigureMotion::tripped_liedown,
                                   FigureMotion::tripped_getup, FigureMotion::flinch};

// Each motion is written in its own file version, so every reader path of
// the game is exercised by the demo: idle 8, walk 5, run 2, attack 8,
// death 0 (the oldest files, whose rotation controls are computed at load).
struct MotionFile {
  FigureMotion motion;
  int version;
};
const MotionFile kMotions[] = {{FigureMotion::idle, 8},
                               {FigureMotion::walk, 5},
                               {FigureMotion::run, 2},
                               {FigureMotion::attack, 8},
                               {FigureMotion::death, 0}};

// The points the beasts' code aims from: the tentacles swipe from high up
// and far ahead, seize a hero up by the head and squeeze him below.
std::vector<FigureTag> tags_of(const FigureSpec& spec) {
  if (spec.name == "tentacle beast")
    return {{"$tag-27-swipe", {0, 3.0f, 7.0f}}, {"$tag-35-squeeze", {0, 0, 1.5f}}, {"$tag-grab-point", {0, 4.5f, 1.2f}}};
  // Deviziv bites ahead, swings from both sides and lifts a hero by the
  // grab point, his feet at the pickup's height below it.
  if (spec.name == "deviziv")
    return {{"$tag-30-bite", {0, 2.2f, 2.0f}},         {"$tag-22-pickup", {0, 1.2f, 1.8f}},
            {"$tag-28-backswing-l", {-2.2f, 2.0f, 0.6f}}, {"$tag-24-swing-r", {2.0f, 2.0f, 1.0f}},
            {"$tag-grab-point", {0, 4.2f, 1.8f}}};
  // Pyrul sweeps from both arms across the ground before him (his table's
  // first and second points) and casts from his chest.
  if (spec.name == "pyrul")
    return {{"$offense01", {0.8f, 1.2f, 0.6f}}, {"$offense02", {-0.8f, 1.2f, 0.6f}}, {"$missile01", {0, 1.6f, 0.6f}}};
  // Titus strikes with both fists before him.
  if (spec.name == "titus") return {{"$offense01", {0.9f, 1.4f, 0.8f}}, {"$offense02", {-0.9f, 1.4f, 0.8f}}};
  // The Ghost Rider's sweeps come from both hands before him.
  if (spec.name == "ghost rider") return {{"$offense01", {0.8f, 1.3f, 0.7f}}, {"$offense02", {-0.8f, 1.3f, 0.7f}}};
  // Machival and Calvek Oni aim every point of their tables from a tag of
  // its number: the hands, then the chest (Calvek Oni's special comes from
  // his third), the feet and the head, all before them.
  if (spec.name == "machival" || spec.name == "calvek oni")
    return {{"$offense01", {0.8f, 1.3f, 0.7f}}, {"$offense02", {-0.8f, 1.3f, 0.7f}}, {"$offense03", {0, 1.4f, 0.9f}},
            {"$offense04", {0.4f, 0.2f, 0.6f}}, {"$offense05", {-0.4f, 0.2f, 0.6f}}, {"$offense06", {0, 2.0f, 0.5f}}};
  // The Giant Salamanka bites and spits from its head and sweeps with its
  // tail: its boss table's points aim from these.
  if (spec.name == "giant salamanka")
    return {{"$offense01", {0, 1.2f, 1.8f}}, {"$offense02", {0, 0.6f, -1.8f}}, {"$missile", {0, 1.4f, 2.0f}}};
  return {};
}

bool write_figure(const std::string& data, const FigureSpec& spec, std::vector<AnimPackEntry>* pack,
                  bool reacts = false) {
  const std::string models = data + "/models/characters/";
  const std::string maps = data + "/maps/characters/";
  const std::string anims = data + "/ca/";
  if (!vim_write_file(models + spec.name + ".vim", figure_mesh(spec, 0, tags_of(spec))) ||
      !vim_write_file(models + spec.name + "_alt.vim", figure_mesh(spec, 1, tags_of(spec))) ||
      !vim_write_file(models + spec.name + "_shadow.vim", figure_shadow_mesh(spec))) {
    return false;
  }
  for (int variant = 0; variant < 2; ++variant) {
    const std::string stem = spec.name + (variant ? "_alt" : "");
    const std::vector<uint8_t> px = figure_texture(spec, variant);
    if (!tga_write_file(maps + stem + ".tga", px.data(), 64, 64, 24) ||
        !tga_write_file(maps + stem + "_head.tga", px.data(), 64, 64, 24)) {
      return false;
    }
  }
  for (const MotionFile& m : kMotions) {
    const std::string file = spec.name + "_" + figure_motion_name(m.motion) + ".mvf";
    const std::vector<uint8_t> bytes = mvf_build(figure_anim(spec, m.motion, m.version));
    if (!writer_put_file(anims + file, bytes)) return false;
    if (pack) pack->push_back({file, bytes});
  }
  if (turns_on_the_spot(spec)) {
    for (FigureMotion m : {FigureMotion::turn_left, FigureMotion::turn_right}) {
      const std::string file = spec.name + "_" + figure_motion_name(m) + ".mvf";
      if (!writer_put_file(anims + file, mvf_build(figure_anim(spec, m, 8)))) return false;
    }
  }
  // Deviziv, Machival and Calvek vanish and come back in their teleports.
  if (spec.name == "deviziv" || spec.name == "machival" || spec.name == "calvek") {
    for (FigureMotion m : {FigureMotion::vanish, FigureMotion::appear}) {
      const std::string file = spec.name + "_" + figure_motion_name(m) + ".mvf";
      if (!writer_put_file(anims + file, mvf_build(figure_anim(spec, m, 8)))) return false;
    }
  }
  // Calvek gathers each spell with his hands raised, two seconds a cast:
  // cast with a blow's swing he threw one every 0.8 s, and a party of the
  // level he is met at fell within a minute.
  if (spec.name == "calvek") {
    const std::string file = spec.name + "_" + figure_motion_name(FigureMotion::cast) + ".mvf";
    const std::vector<uint8_t> bytes = mvf_build(figure_anim(spec, FigureMotion::cast, 8));
    if (!writer_put_file(anims + file, bytes)) return false;
    if (pack) pack->push_back({file, bytes});
  }
  // The Phoenix Rider shoots her bow with an archer's draw and aim.
  if (spec.name == "phoenix rider") {
    const std::string file = spec.name + "_" + figure_motion_name(FigureMotion::shoot) + ".mvf";
    const std::vector<uint8_t> bytes = mvf_build(figure_anim(spec, FigureMotion::shoot, 8));
    if (!writer_put_file(anims + file, bytes)) return false;
    if (pack) pack->push_back({file, bytes});
  }
  // The riders sit their horses.
  if (spec.name == "tiger rider" || spec.name == "phoenix rider" || spec.name == "dadevoz ivido" ||
      spec.name == "ghost rider") {
    for (FigureMotion m : {FigureMotion::seated, FigureMotion::seated_walk, FigureMotion::seated_run}) {
      const std::string file = spec.name + "_" + figure_motion_name(m) + ".mvf";
      if (!writer_put_file(anims + file, mvf_build(figure_anim(spec, m, 8)))) return false;
    }
  }
  // The pool's beasts lie in wait under its water.
  if (spec.name == "tentacle beast") {
    const std::string file = spec.name + "_" + figure_motion_name(FigureMotion::submerged) + ".mvf";
    if (!writer_put_file(anims + file, mvf_build(figure_anim(spec, FigureMotion::submerged, 8)))) return false;
  }
  // The golem's kinds of stone, as its alternate textures name them.
  if (spec.name == "golem") {
    const struct {
      const char* file;
      std::array<uint8_t, 3> colour;
    } stones[] = {{"golem_body.tga", spec.colour}, {"golem_jade.tga", {60, 150, 100}}, {"golem_onyx.tga", {35, 30, 40}}};
    for (const auto& stone : stones) {
      FigureSpec tinted = spec;
      tinted.colour = stone.colour;
      const std::vector<uint8_t> px = figure_texture(tinted, 0);
      if (!tga_write_file(maps + stone.file, px.data(), 64, 64, 24)) return false;
    }
  }
  for (FigureMotion m : kReactions) {
    if (!reacts) break;
    const std::string file = spec.name + "_" + figure_motion_name(m) + ".mvf";
    if (!writer_put_file(anims + file, mvf_build(figure_anim(spec, m, 8)))) return false;
  }
  return true;
}

bool demo_build_characters(const std::string& root) {
  const std::string data = root + "/data";
  std::error_code ec;
  for (const char* dir : {"/models/characters", "/maps/characters", "/ca", "/pack/svfs"}) {
    fs::create_directories(data + dir, ec);
  }
  std::vector<AnimPackEntry> pack;
  for (const FigureSpec& hero : kHeroes) {
    if (!write_figure(data, hero, &pack)) {
      std::fprintf(stderr, "make_demo: characters: cannot write %s\n", hero.name.c_str());
      return false;
    }
  }
  for (const FigureSpec& monster : kMonsters) {
    if (!write_figure(data, monster, nullptr, true)) {
      std::fprintf(stderr, "make_demo: characters: cannot write %s\n", monster.name.c_str());
      return false;
    }
  }
  // The heroes' animations are also served from one pack read whole.
  return writer_put_file(data + "/pack/svfs/heroes.svf", anim_pack_build(pack));
}

}  // namespace

DEMO_STEP(demo_build_characters, DEMO_ORDER_IMAGES + 50);
