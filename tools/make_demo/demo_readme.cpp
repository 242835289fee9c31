// Demo step: readme.txt in the installation, which the first level's
// tutorial sends a new player to: the README's title and its sections for
// players (how to start the game and how to play it), as text lines that
// end in CRLF.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/make_demo/demo_steps.h"

namespace {

bool player_section(const std::string& heading) { return heading == "## Set-up" || heading == "## Playing"; }

bool demo_build_readme(const std::string& root) {
  std::ifstream in(ORRIMUND_README, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "demo: cannot read %s for readme.txt\n", ORRIMUND_README);
    return false;
  }
  std::string out, line;
  bool keep = true;  // the title and its paragraph
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("## ", 0) == 0) keep = player_section(line);
    if (keep) out += line + "\r\n";
  }
  std::ofstream file(root + "/readme.txt", std::ios::binary);
  file << out;
  if (!file.flush()) {
    std::fprintf(stderr, "demo: cannot write readme.txt\n");
    return false;
  }
  return true;
}

}  // namespace

DEMO_STEP(demo_build_readme, DEMO_ORDER_TABLES + 20);
