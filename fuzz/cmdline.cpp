// Command lines of any content, joined with a registry's "CmdLineOptions":
// the tokenizer splits them, quotes and all, and the options take their
// arguments. Every token is a whole text within the joined line's length,
// no more tokens than the table holds, and an unknown switch under the check
// is the fatal error, never a read outside the line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fatal_throw.h"
#include "quarn/os/cmdline.h"

namespace {

CommandLineOption Opt_port("-port", "", true);
CommandLineOption Opt_window("-window", "", false);
CommandLineOption Opt_name("-name", "", true);

void setup() {
  static const bool done = [] {
    // The registry lives below a configuration folder of the fuzzer's own.
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("fuzz_cmdline." + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    fuzz_fatal_throws();
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size == 0) return 0;
  const bool check = data[0] & 1;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The process's own command line has no zero byte inside it.
  text = text.substr(0, text.find('\0'));
  cmdline_set_text(text.c_str());
  try {
    cmdline_parse(check);
  } catch (const FuzzFatal&) {
    cmdline_reset();
    cmdline_set_text(nullptr);
    return 0;
  }
  const int n = cmdline_token_count();
  if (n < 0 || n > MAX_CMDLINE_TOKENS) abort();
  size_t total = 0;
  for (int i = 0; i < n; i++) {
    const char* t = cmdline_token(i);
    if (!t) abort();
    total += strlen(t);
  }
  if (total > MAX_CMDLINE_LEN) abort();
  if (cmdline_token(n) != nullptr || cmdline_token(-1) != nullptr) abort();
  for (const CommandLineOption* o : {&Opt_port, &Opt_window, &Opt_name}) {
    if (o->text() && strlen(o->text()) > MAX_CMDLINE_LEN) abort();
    (void)o->int_value();
    (void)o->float_value();
  }
  cmdline_reset();
  cmdline_set_text(nullptr);
  return 0;
}
