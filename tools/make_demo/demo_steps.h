#pragma once
// The steps of the demo builder. Each area of the game contributes steps in
// its own file of this folder and registers them with DEMO_STEP; they run in
// ascending order. A step returns false after printing why it failed.
#include <string>

struct BossPointRecord;
struct CharacterRecord;
struct ScriptCharacterSpec;

using DemoStepFn = bool (*)(const std::string& root);

// Order bands, so that a step can be placed without knowing the others:
// tables and data 100-499, images and fonts 500-899, packing last.
constexpr int DEMO_ORDER_TABLES = 100;
constexpr int DEMO_ORDER_IMAGES = 500;
constexpr int DEMO_ORDER_FONTS = 600;
constexpr int DEMO_ORDER_PACK = 1000;

// Adds a step to the builder; called from static initialisers.
int demo_register_step(const char* name, int order, DemoStepFn run);
// Runs every registered step in order; false at the first that fails.
bool demo_run_steps(const std::string& root);

#define DEMO_STEP(fn, order) \
  [[maybe_unused]] static const int fn##_registered = demo_register_step(#fn, order, fn)

// Bitmaps (Targa with mips, PCX, VBM) under <root>/data/...
bool demo_build_images(const std::string& root);
// One offense point of a demo boss's table: "Offense <n>" in its stage,
// with the demo spell of index spell (none when negative).
BossPointRecord demo_boss_point(int stage, int n, float lo, float hi, float angle, int variation, int spell = -1);
// A type of that name on the figure of its name, of the first level (a
// first-level party meets it at its full hit points): its gaits, its ready
// stance and its death.
CharacterRecord demo_boss_form(const char* name, int hit_points, const char* size);
// The level the story has raised the party to when it meets Calvek at the
// jade temple (its stage, 14). Calvek and Calvek Oni are of that level and
// the temple makes them at it, as the shrine does its riders: the party's
// arrival gives them their tables' hit points within a fifth.
constexpr int Jade_temple_party_level = 20;
// Blows of variations 1 to last_variation on the type's figure attack.
void demo_add_blows(CharacterRecord& c, int last_variation);
// A boss of the character type of his name at navpoint `at`, held out of
// the fight by his script until his intro's end lets him go: the party
// would otherwise take him on at first sight.
ScriptCharacterSpec demo_held_boss(const std::string& name, const std::string& at);
// Fonts (.vf) under <root>/data/fonts
bool demo_build_fonts(const std::string& root);
// Packs <root>/data into the packfiles the game mounts, in <root>.
bool demo_build_packfiles(const std::string& root);
