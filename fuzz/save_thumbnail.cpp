// A save's thumbnail as the save list reads it: any file in the save folder,
// of any length, gives a picture or a refusal and never a read past it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Orrimund/fs_paths.h"
#include "Orrimund/screens/save_list.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"

namespace {
std::filesystem::path Root;
void set_up() {
  Root = std::filesystem::temp_directory_path() / ("fuzz_save_thumbnail." + std::to_string(getpid()));
  std::filesystem::create_directories(Root / "savegame");
  // Present before the folder is first listed; each input rewrites it.
  std::fclose(std::fopen((Root / "savegame" / "t.sav").c_str(), "wb"));
  vfile_set_root(Root.c_str(), false);
  fs_register_path_types();
  std::atexit([] { std::filesystem::remove_all(Root); });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (set_up(), true);
  (void)ready;
  if (size > 200000) return 0;
  FILE* f = std::fopen((Root / "savegame" / "t.sav").c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  static uint16_t pixels[SAVE_THUMB_W * SAVE_THUMB_H];
  const bool ok = save_read_thumbnail("t.sav", pixels);
  // A file too short for the picture gives none.
  if (ok && size < 512 + SAVE_THUMB_W * SAVE_THUMB_H * 2) abort();
  return 0;
}
