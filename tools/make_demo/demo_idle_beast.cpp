// Demo step: a monster layout of rand-forest01 with one beast dozing alone
// at the west edge, its back to the party's start: the Giant Salamanka
// notices only who comes within 8, and it stands 22 away, beyond what the
// heroes notice (20) but within a Fire Bolt's reach (25); its fire
// resistance lets it live through a bolt. A player sees a monster that
// minds its own business until it is struck.
#include <cstdio>
#include <filesystem>
#include <string>

#include "Orrimund/mlayout.h"
#include "tools/make_demo/demo_steps.h"
#include "tools/writers/vim_writer.h"

namespace {

bool demo_build_idle_beast(const std::string& root) {
  MlayoutFile layout;
  layout.level = "rand-forest01";
  // Facing west, away from the start points round (0, 0).
  const matrix facing_west(vector(0, 0, 1), vector(0, 1, 0), vector(-1, 0, 0));
  layout.records.push_back({5, "Giant Salamanka", vector(-22.0f, 0, 4.0f), facing_west});
  const std::string internal = root + "/data/internal/";
  std::error_code ec;
  std::filesystem::create_directories(internal, ec);
  if (writer_put_file(internal + "rand-forest01-idle.mlo", mlayout_encode(layout))) return true;
  std::fprintf(stderr, "make_demo: idle beast: cannot write rand-forest01-idle.mlo\n");
  return false;
}

}  // namespace

DEMO_STEP(demo_build_idle_beast, DEMO_ORDER_IMAGES + 61);
