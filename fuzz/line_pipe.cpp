// The console pipe's line splitter over any bytes, written in pieces of any
// size and read at any moment: every line handed on is whole, without its
// line end, within the limit, and the count of lines (dropped ones included)
// is the count of line feeds written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "quarn/platform/line_pipe.h"

namespace {

struct Seen {
  int max_line;
  int lines;
};

void on_line(const char* line, void* user) {
  Seen* s = static_cast<Seen*>(user);
  s->lines++;
  if (!line) return;
  const size_t n = strlen(line);
  if (static_cast<int>(n) > s->max_line) abort();
  if (memchr(line, '\n', n)) abort();
}

std::string Fifo;

void setup() {
  if (!Fifo.empty()) return;
  Fifo = (std::filesystem::temp_directory_path() / ("fuzz_line_pipe." + std::to_string(getpid()))).string();
  unlink(Fifo.c_str());
  if (mkfifo(Fifo.c_str(), 0600) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size < 2 || size > 32768) return 0;
  Seen seen{1 + data[0] % 200, 0};
  const size_t piece = 1 + data[1] % 64;
  data += 2;
  size -= 2;
  LinePipe* pipe = line_pipe_open(Fifo.c_str());
  if (!pipe) abort();
  int writer = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer < 0) abort();
  int feeds = 0;
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    if (write(writer, data + at, n) != static_cast<ssize_t>(n)) abort();
    for (size_t i = 0; i < n; i++) feeds += data[at + i] == '\n';
    line_pipe_poll(pipe, seen.max_line, on_line, &seen);
  }
  line_pipe_poll(pipe, seen.max_line, on_line, &seen);
  if (seen.lines != feeds) abort();
  close(writer);
  line_pipe_close(pipe);
  return 0;
}
