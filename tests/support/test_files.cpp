#include "tests/support/test_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path test_scratch_root(const char* fallback) {
  const char* t = std::getenv("ORRIMUND_TEST_TMP");
  return t ? std::filesystem::path(t) : std::filesystem::temp_directory_path() / fallback;
}

namespace {

// Folders made for this process, removed when it exits: a machine running
// the suite again and again would otherwise fill its disk with them. Only
// the process that made a folder removes it, so a forked child that exits
// leaves its parent's folders alone.
struct MadeDirs {
  pid_t owner = getpid();
  std::vector<std::filesystem::path> dirs;
  ~MadeDirs() {
    if (getpid() != owner) return;
    std::error_code ec;
    for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
  }
};

MadeDirs& made_dirs() {
  static MadeDirs made;
  return made;
}

}  // namespace

std::string fresh_temp_dir(const std::string& name) {
  const std::filesystem::path dir = ::testing::TempDir() + name + "_" + std::to_string(getpid());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  if (ec) ADD_FAILURE() << "cannot make " << dir << ": " << ec.message();
  MadeDirs& made = made_dirs();
  if (made.owner == getpid()) made.dirs.push_back(dir);
  return dir.string();
}

const char* test_bin_dir() {
  const char* bin = std::getenv("ORRIMUND_BIN_DIR");
#ifdef ORRIMUND_TEST_BIN_DIR
  // A test program started by hand, outside ctest.
  if (!bin || !*bin) bin = ORRIMUND_TEST_BIN_DIR;
#endif
  return bin && *bin ? bin : nullptr;
}

bool write_demo_world(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  // The world the test run built once (tests/e2e/demo_world.sh), linked
  // rather than copied; its files are read-only, so a test that wrote one in
  // place would fail instead of changing it for the others.
  const char* shared = std::getenv("ORRIMUND_DEMO_DIR");
  if (shared && *shared && std::filesystem::exists(std::filesystem::path(shared) / ".complete")) {
    const std::string cmd = "cp -al '" + std::string(shared) + "' '" + root.string() + "' && rm -f '" +
                            (root / ".complete").string() + "'";
    if (std::system(cmd.c_str()) == 0) {
      std::filesystem::create_directories(root / "screenshots", ec);
      return true;
    }
    ADD_FAILURE() << "no copy of the demo world in " << root;
    return false;
  }
  std::filesystem::create_directories(root / "screenshots", ec);
  const char* bin = test_bin_dir();
  if (!bin) {
    ADD_FAILURE() << "ORRIMUND_BIN_DIR is not set";
    return false;
  }
  const std::string cmd = std::string(bin) + "/make_demo " + root.string() + " > " + (root / "demo.log").string() + " 2>&1";
  return std::system(cmd.c_str()) == 0;
}
