// Demo step: a monster layout of rand-forest01 with one Velmoran archer on
// the open ground east of the start, facing it, within his bow's reach (15)
// of the party: he sees the party from there and shoots (the demo has no
// walk of his, so he stands where he is put). A player meets a creature
// that fights from afar.
#include <cstdio>
#include <filesystem>
#include <string>

#include "Orrimund/mlayout.h"
#include "tools/make_demo/demo_steps.h"
#include "tools/writers/vim_writer.h"

namespace {

bool demo_build_archer(const std::string& root) {
  MlayoutFile layout;
  layout.level = "rand-forest01";
  const matrix facing_west(vector(0, 0, 1), vector(0, 1, 0), vector(-1, 0, 0));
  layout.records.push_back({5, "Velmoran Archer", vector(11.0f, 0, 1.0f), facing_west});
  const std::string internal = root + "/data/internal/";
  std::error_code ec;
  std::filesystem::create_directories(internal, ec);
  if (writer_put_file(internal + "rand-forest01-archer.mlo", mlayout_encode(layout))) return true;
  std::fprintf(stderr, "make_demo: archer: cannot write rand-forest01-archer.mlo\n");
  return false;
}

}  // namespace

DEMO_STEP(demo_build_archer, DEMO_ORDER_IMAGES + 62);
