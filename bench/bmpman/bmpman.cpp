// Loading and locking a 1024 x 1024 run-length Targa through the bitmap
// manager, beside stb_image decoding the same file from memory. The manager
// also reads the file, so the comparison is in stb_image's favour. The
// strongest plain baseline does the manager's whole work with nothing else:
// one POSIX read of the file and a run-length loop written for 24-bit
// pixels alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "quarn/bmpman/bmpman.h"
#include "quarn/bmpman/targautils.h"
#include "quarn/vfile/vfile.h"
#include "tools/writers/image_writers.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace {

// Times four ways of turning one generated 24-bit picture into pixels. The first call to fixture()
// builds the picture, keeps its encoded bytes in memory, writes them to a temporary directory and
// starts the bitmap manager there; the benchmarks share that state until the program ends. Two of
// them go to the file on disk in each pass, and two decode the bytes held in memory. Each reports
// its rate in decoded picture bytes, 3 a pixel, so the figures compare directly although the work
// differs.
constexpr int kSize = 1024;

// A picture like a game texture: flat areas (runs) and noisy detail (raw
// packets), 24 bits.
std::vector<uint8_t> texture() {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(kSize) * kSize * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < kSize; y++) {
    for (int x = 0; x < kSize; x++) {
      // Tiles are 64 x 64 pixels, flat where tile column plus tile row is a multiple of 3: tile
      // (1, 2) is flat, tile (1, 1) is noisy. Even in a flat tile the first byte steps every 4
      // pixels, so equal pixels come in groups of 4.
      const bool flat = ((x / 64) + (y / 64)) % 3 == 0;
      noise = noise * 1103515245u + 12345u;
      // Taken from the top byte, since the low bits of a generator modulo 2^32 repeat quickly. The
      // noise is 0 to 15 and x / 4 reaches 255, so a sum can wrap: 255 + 15 is stored as 14.
      const uint8_t n = flat ? 0 : static_cast<uint8_t>(noise >> 24) & 15;
      out.push_back(static_cast<uint8_t>((x / 4) + n));
      out.push_back(static_cast<uint8_t>((y / 4) + n));
      out.push_back(static_cast<uint8_t>(flat ? 90 : 128 + n));
    }
  }
  return out;
}

struct Fixture {
  std::string root;
  std::vector<uint8_t> file;
  Fixture() {
    // The process id keeps two runs at the same time out of each other's directory, which the
    // destructor deletes whole.
    root = (std::filesystem::temp_directory_path() / ("orrimund_bm_bench_" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::create_directories(root);
    const auto pixels = texture();
    TgaWriterOptions o;
    o.rle = true;
    file = tga_build(pixels.data(), kSize, kSize, 24, o);
    image_write_bytes(root + "bench.tga", file);
    vfile_set_root(root.c_str(), false);
    bm_init();
  }
  ~Fixture() {
    bm_close();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ManagerLoadAndLock(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    // Paired with the release at the end of the pass, so that loaded bitmaps do not pile up from
    // one pass to the next.
    bm_set_mark();
    const int h = bm_load("bench.tga");
    uint8_t* data = nullptr;
    uint8_t* palette = nullptr;
    if (bm_lock(h, &data, &palette) != BM_FORMAT_BGR24) state.SkipWithError("lock failed");
    benchmark::DoNotOptimize(data);
    bm_unlock(h);
    bm_release_from_mark();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize * kSize * 3);
}
BENCHMARK(BM_ManagerLoadAndLock)->Unit(benchmark::kMillisecond);

void BM_TargaDecodeFromMemory(benchmark::State& state) {
  const auto& file = fixture().file;
  std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 3);
  for (auto _ : state) {
    if (targa_decode(file.data(), file.size(), pixels.data(), pixels.size(), nullptr) != 0)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize * kSize * 3);
}
BENCHMARK(BM_TargaDecodeFromMemory)->Unit(benchmark::kMillisecond);

void BM_StbImageDecodeFromMemory(benchmark::State& state) {
  const auto& file = fixture().file;
  for (auto _ : state) {
    int w = 0, h = 0, n = 0;
    // The last 0 keeps the file's own channel count. stb_image allocates a new picture on each
    // call and returns it as RGB, so its time includes an allocation and a channel swap.
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 0);
    if (!pixels || w != kSize) state.SkipWithError("stb_image failed");
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize * kSize * 3);
}
BENCHMARK(BM_StbImageDecodeFromMemory)->Unit(benchmark::kMillisecond);

void BM_PlainReadAndDecode24(benchmark::State& state) {
  const std::string path = fixture().root + "bench.tga";
  std::vector<uint8_t> file;
  std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 3);
  const size_t row = static_cast<size_t>(kSize) * 3;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      state.SkipWithError("no file");
      break;
    }
    file.resize(static_cast<size_t>(st.st_size));
    const bool whole = ::read(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
    ::close(fd);
    // A Targa header is 18 bytes, and its first byte gives the length of the ID field that comes
    // before the pixel packets.
    const uint8_t* in = file.data() + 18 + file[0];
    const uint8_t* const end = file.data() + file.size();
    // Rows in the file's order (its descriptor's top-first bit) into a
    // top-first picture.
    const ptrdiff_t step = (file[17] & 0x20) ? static_cast<ptrdiff_t>(row) : -static_cast<ptrdiff_t>(row);
    size_t rows_left = kSize, col = 0;
    // A bottom-first file starts on the last row, at byte 1023 * 3072, and steps back one row at a
    // time.
    uint8_t* d = pixels.data() + (step > 0 ? 0 : (kSize - 1) * row);
    bool bad = !whole;
    while (!bad && rows_left > 0) {
      if (in >= end) {
        bad = true;
        break;
      }
      const uint8_t head = *in++;
      // The low 7 bits hold the count less one, giving 1 to 128 pixels. Head 0x83 is a run of 4
      // pixels with 3 bytes after it; head 0x03 is 4 raw pixels with 12 bytes after it.
      size_t n = (head & 0x7fu) + 1u;
      const bool run = head & 0x80u;
      const size_t take = run ? 3 : 3 * n;
      if (static_cast<size_t>(end - in) < take) {
        bad = true;
        break;
      }
      const uint8_t* v = in;
      in += take;
      while (n > 0) {
        if (rows_left == 0) {
          bad = true;
          break;
        }
        // A packet may cross the end of a row, so it is cut there: 10 pixels at column 1020 become
        // 4 on this row and 6 on the next.
        const size_t k = std::min(n, static_cast<size_t>(kSize) - col);
        uint8_t* o = d + col * 3;
        if (run) {
          for (size_t i = 0; i < k; i++, o += 3) o[0] = v[0], o[1] = v[1], o[2] = v[2];
        } else {
          std::memcpy(o, v, k * 3);
          v += k * 3;
        }
        n -= k, col += k;
        if (col == static_cast<size_t>(kSize)) {
          col = 0;
          // Moves only while rows remain, so d never points outside the picture.
          if (--rows_left > 0) d += step;
        }
      }
    }
    if (bad) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  // The same picture as the game's decoder, or the timing means nothing.
  std::vector<uint8_t> game(pixels.size());
  if (targa_decode(file.data(), file.size(), game.data(), game.size(), nullptr) != 0 || game != pixels)
    state.SkipWithError("the plain decoder's picture differs from the game's");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize * kSize * 3);
}
BENCHMARK(BM_PlainReadAndDecode24)->Unit(benchmark::kMillisecond);

}  // namespace
