// Level entry on the demo world: from the request (the level picker's Load)
// to the end of the first gameplay frame, as the game itself measures it,
// with each loading step's share, for a small level (demo_indoor) and a large
// one (demo_outdoor). The game runs as a process under an X server; the
// picker is driven with xdotool as a player would.
// Baselines:
// - the raw read of every file the entry opened, as the game reported them
//   (for a packfile member: open the packfile, seek to the member, read its
//   bytes, close), with plain POSIX calls;
// - the entry's floor: read each of those files once, decode the images to
//   RGBA pixels with a plain Targa decoder (the rest stays as read bytes),
//   hand the level's textures to OpenGL and draw one frame of the level's
//   geometry in a 640x480 window of the same X server, as the game draws
//   with -opengl (client-side arrays, one texture bind per batch), ending at
//   the swap and glFinish. Each entry run is paired with a floor run right
//   after it in a process of its own, as the game's renderer meets the
//   level's drawing for the first time; the entry counters give the ratios
//   of the pairs. The warm floor repeats the work in this process, with the
//   renderer's shaders compiled and the heap's pages touched: the least the
//   work costs on this machine.
// Run under an X server: xvfb-run -a build/bin/bench_level_entry
#include <benchmark/benchmark.h>

#include "bench/Orrimund/demo_process.h"
#include "Engine/s3d/s3d.h"
#include "quarn/vfile/vfile.h"
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

fs::path bin_dir() { return bench_bin_dir(); }

const fs::path& demo_root() { return bench_demo_root("bench_level_entry", "load_report true\r\nsysinfo\r\n"); }

struct OpenedFile {
  std::string path;
  long offset;
  int size;
};
std::map<std::string, std::vector<OpenedFile>> Opened;  // the files of each level's last measured entry
std::map<std::string, double> Entry_median_ms;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool wait_for(const fs::path& log, const char* text, pid_t pid, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    const std::string t = read_all(log);
    if (!t.empty() && t.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void console(const fs::path& fifo, const char* line) {
  std::ofstream(fifo) << line << "\n";
}

size_t count_of(const std::string& t, const char* text) {
  size_t n = 0;
  for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) n++;
  return n;
}

// Three turns of the game gone by, each seen by its answer to game_time in
// the log: what was asked or clicked before has been taken. A loaded machine
// may take seconds over a turn, so this waits on the game, not on a clock.
bool sync_game(const fs::path& log, const fs::path& fifo, pid_t pid) {
  for (int i = 0; i < 3; i++) {
    const size_t seen = count_of(read_all(log), "Game clock: ");
    console(fifo, "game_time");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid || std::chrono::steady_clock::now() >= until) return false;
      if (count_of(read_all(log), "Game clock: ") > seen) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return true;
}

bool xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// The row (0 the first) of a level in the picker, which lists the demo's
// level files by name with case ignored.
int picker_row(const fs::path& root, const std::string& level) {
  auto folded = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  int row = 0;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(root / "data/models/levels", ec))
    if (e.path().extension() == ".s3d" && folded(e.path().stem().string()) < folded(level)) row++;
  return row;
}

// ---- the floor --------------------------------------------------------------

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
};

// A plain Targa decoder: colour-mapped, true-colour and grey, raw or
// run-length, 8/16/24/32 bits, either origin; RGBA out. False on bytes that
// do not fit together.
bool tga_decode(const uint8_t* p, size_t n, Image& out) {
  if (n < 18) return false;
  const int id_len = p[0], map_type = p[1], type = p[2];
  const int map_first = p[3] | p[4] << 8, map_len = p[5] | p[6] << 8, map_bits = p[7];
  const int w = p[12] | p[13] << 8, h = p[14] | p[15] << 8, bits = p[16], desc = p[17];
  const bool rle = type >= 9;
  const int kind = type & 7;  // 1 mapped, 2 true colour, 3 grey
  if ((kind < 1 || kind > 3) || w <= 0 || h <= 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
  size_t at = 18 + static_cast<size_t>(id_len);
  const int map_bytes = (map_bits + 7) / 8;
  const uint8_t* map = p + at;
  if (map_type) at += static_cast<size_t>(map_len) * map_bytes;
  if (at > n) return false;
  auto colour = [&](const uint8_t* s, int b, uint8_t* d) {
    switch (b) {
      case 8: d[0] = d[1] = d[2] = s[0]; d[3] = 255; break;
      case 16: {
        const int v = s[0] | s[1] << 8;
        d[0] = static_cast<uint8_t>((v >> 10 & 31) * 255 / 31);
        d[1] = static_cast<uint8_t>((v >> 5 & 31) * 255 / 31);
        d[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
        d[3] = (v & 0x8000) ? 255 : 0;
        break;
      }
      default: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = b == 32 ? s[3] : 255;
    }
  };
  const int px = bits / 8;
  out.w = w;
  out.h = h;
  out.rgba.resize(static_cast<size_t>(w) * h * 4);
  auto put = [&](const uint8_t* s, size_t i) {
    uint8_t* d = &out.rgba[i * 4];
    if (kind == 1) {
      const int idx = (px == 1 ? s[0] : s[0] | s[1] << 8) - map_first;
      if (!map_type || idx < 0 || idx >= map_len) return false;
      colour(map + static_cast<size_t>(idx) * map_bytes, map_bits, d);
    } else {
      colour(s, bits, d);
    }
    return true;
  };
  const size_t total = static_cast<size_t>(w) * h;
  size_t i = 0;
  while (i < total) {
    int run = 1;
    bool repeat = false;
    if (rle) {
      if (at >= n) return false;
      repeat = p[at] & 0x80;
      run = (p[at++] & 0x7F) + 1;
      if (run > static_cast<int>(total - i)) return false;
    } else {
      run = static_cast<int>(total);
    }
    if (at + static_cast<size_t>(repeat ? 1 : run) * px > n) return false;
    for (int k = 0; k < run; k++, i++) {
      if (!put(p + at, i)) return false;
      if (!repeat) at += px;
    }
    if (repeat) at += px;
  }
  // Bottom-up rows (the usual order) are turned over, as a texture wants.
  if (!(desc & 0x20)) {
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h / 2; y++)
      std::swap_ranges(&out.rgba[y * row], &out.rgba[y * row] + row, &out.rgba[(h - 1 - y) * row]);
  }
  return true;
}

// The level's geometry as the loader leaves it, taken once: the floor counts
// the level file's bytes as read, not its decoding.
struct LevelGeometry {
  struct Mesh {
    std::vector<float> positions, uvs;
  };
  struct Instance {
    int mesh;
    float m[16];
    std::vector<uint16_t> faces;    // three corners a face
    std::vector<uint16_t> texture;  // 1-based slot a face, 0 none
  };
  std::vector<Mesh> meshes;
  std::vector<Instance> instances;
  std::vector<std::string> texture_names;
  float box_min[3] = {1e30f, 1e30f, 1e30f}, box_max[3] = {-1e30f, -1e30f, -1e30f};
  long triangles = 0;
};

std::map<std::string, LevelGeometry> Geometry;

const LevelGeometry* level_geometry(const fs::path& root, const std::string& level) {
  auto it = Geometry.find(level);
  if (it != Geometry.end()) return &it->second;
  static bool rooted = false;
  if (!rooted) {
    vfile_set_root((root / "data").c_str(), false);
    vfile_add_path_type("models/levels", ".s3d");
    rooted = true;
  }
  if (s3d_load((level + ".s3d").c_str(), &Level) != 0) return nullptr;
  LevelGeometry& g = Geometry[level];
  for (int i = 0; i < Level.mesh_count; i++) {
    const LevelMesh& m = Level.meshes[i];
    LevelGeometry::Mesh out;
    for (int v = 0; v < m.vertex_count; v++) {
      out.positions.insert(out.positions.end(), {m.positions[v].x, m.positions[v].y, m.positions[v].z});
      out.uvs.insert(out.uvs.end(), {m.uvs ? m.uvs[v].x : 0.0f, m.uvs ? m.uvs[v].y : 0.0f});
    }
    g.meshes.push_back(std::move(out));
  }
  for (int i = 0; i < Level.instance_count; i++) {
    const LevelMeshInstance& mi = Level.instances[i];
    LevelGeometry::Instance out;
    out.mesh = static_cast<int>(mi.mesh - Level.meshes);
    const matrix& o = mi.orient;
    const float m[16] = {o.right.x, o.right.y, o.right.z, 0, o.up.x, o.up.y, o.up.z, 0,
                         o.forward.x, o.forward.y, o.forward.z, 0, mi.pos.x, mi.pos.y, mi.pos.z, 1};
    std::copy(m, m + 16, out.m);
    for (int f = 0; f < mi.mesh->face_count; f++) {
      out.faces.insert(out.faces.end(), {mi.mesh->faces[f].v[0], mi.mesh->faces[f].v[1], mi.mesh->faces[f].v[2]});
      out.texture.push_back(mi.faces[f].texture);
    }
    g.triangles += mi.mesh->face_count;
    // The box of the corners where they stand in the level.
    for (int v = 0; v < mi.mesh->vertex_count; v++) {
      const vector& p = mi.mesh->positions[v];
      for (int a = 0; a < 3; a++) {
        const float w = m[a] * p.x + m[4 + a] * p.y + m[8 + a] * p.z + m[12 + a];
        g.box_min[a] = std::min(g.box_min[a], w);
        g.box_max[a] = std::max(g.box_max[a], w);
      }
    }
    g.instances.push_back(std::move(out));
  }
  const char* name = Level.texture_block;
  for (int i = 0; i < Level.texture_count; i++, name += std::strlen(name) + 1) g.texture_names.push_back(name);
  s3d_unload(&Level);
  return &g;
}

// A 640x480 double-buffered RGBA window with a depth buffer, as the game
// asks of its own, and its context. Made and dropped around each floor run
// so that no window of ours is over the game's when the picker is clicked.
struct FloorWindow {
  Display* dpy = nullptr;
  Window win = 0;
  GLXContext ctx = nullptr;
  bool open() {
    // One connection for the whole run: the server resets when its last
    // client leaves, and would refuse us while it does.
    static Display* shared = XOpenDisplay(nullptr);
    dpy = shared;
    if (!dpy) return false;
    int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, None};
    XVisualInfo* vi = glXChooseVisual(dpy, DefaultScreen(dpy), attrs);
    if (!vi) return false;
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(dpy, RootWindow(dpy, vi->screen), vi->visual, AllocNone);
    win = XCreateWindow(dpy, RootWindow(dpy, vi->screen), 0, 0, 640, 480, 0, vi->depth, InputOutput, vi->visual,
                        CWColormap, &swa);
    XMapWindow(dpy, win);
    ctx = glXCreateContext(dpy, vi, nullptr, True);
    XFree(vi);
    XSync(dpy, False);
    return ctx && glXMakeCurrent(dpy, win, ctx);
  }
  ~FloorWindow() {
    if (!dpy) return;
    glXMakeCurrent(dpy, 0, nullptr);
    if (ctx) glXDestroyContext(dpy, ctx);
    if (win) XDestroyWindow(dpy, win);
    XSync(dpy, False);
  }
};

std::string base_name_folded(const std::string& path) {
  std::string s = path.substr(path.find_last_of('/') + 1);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct FloorRun {
  double ms = -1;
  double read_decode_ms = 0, draw_issued_ms = 0;  // the time at the end of each part
  double covered = 0;  // the share of the picture the level covers: the floor drew it
  long images = 0, textures = 0;
};

// One floor run on a fresh window and context; only the work is timed.
FloorRun run_floor(const std::vector<OpenedFile>& opened, const LevelGeometry& g, const fs::path& picture) {
  FloorRun r;
  FloorWindow fw;
  if (!fw.open()) return r;
  // Each file once, as the plain program would.
  std::vector<OpenedFile> files;
  {
    std::map<std::tuple<std::string, long, int>, bool> seen;
    for (const OpenedFile& f : opened)
      if (!seen[{f.path, f.offset, f.size}]) {
        seen[{f.path, f.offset, f.size}] = true;
        files.push_back(f);
      }
  }
  std::vector<std::string> folded(files.size());
  for (size_t i = 0; i < files.size(); i++) folded[i] = base_name_folded(files[i].path);
  std::vector<int> slot_file(g.texture_names.size(), -1);
  for (size_t t = 0; t < g.texture_names.size(); t++) {
    const std::string want = base_name_folded(g.texture_names[t]);
    for (size_t i = 0; i < files.size(); i++)
      if (folded[i] == want || folded[i] == want + ".tga") slot_file[t] = static_cast<int>(i);
  }
  std::vector<GLuint> names(g.texture_names.size(), 0);

  const auto began = std::chrono::steady_clock::now();
  std::vector<std::vector<uint8_t>> bytes(files.size());
  for (size_t i = 0; i < files.size(); i++) {
    const int fd = open(files[i].path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    bytes[i].resize(static_cast<size_t>(files[i].size));
    if (files[i].offset) lseek(fd, files[i].offset, SEEK_SET);
    if (read(fd, bytes[i].data(), bytes[i].size()) != static_cast<ssize_t>(bytes[i].size())) bytes[i].clear();
    close(fd);
  }
  std::vector<Image> images(files.size());
  for (size_t i = 0; i < files.size(); i++)
    if (folded[i].size() > 4 && folded[i].compare(folded[i].size() - 4, 4, ".tga") == 0 &&
        tga_decode(bytes[i].data(), bytes[i].size(), images[i]))
      r.images++;
  r.read_decode_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  glViewport(0, 0, 640, 480);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The whole level from above (turned a quarter about x, the eye's y is the
  // level's -z and its depth the level's y): every triangle is drawn.
  glOrtho(g.box_min[0], g.box_max[0], -g.box_max[2], -g.box_min[2], -g.box_max[1] - 1, -g.box_min[1] + 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(90, 1, 0, 0);
  for (size_t t = 0; t < names.size(); t++) {
    if (slot_file[t] < 0 || images[slot_file[t]].rgba.empty()) continue;
    const Image& im = images[slot_file[t]];
    glGenTextures(1, &names[t]);
    glBindTexture(GL_TEXTURE_2D, names[t]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, im.w, im.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, im.rgba.data());
    r.textures++;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  std::vector<std::vector<uint16_t>> batch(names.size() + 1);
  for (const LevelGeometry::Instance& in : g.instances) {
    const LevelGeometry::Mesh& m = g.meshes[in.mesh];
    for (auto& b : batch) b.clear();
    for (size_t f = 0; f < in.texture.size(); f++)
      batch[in.texture[f]].insert(batch[in.texture[f]].end(), &in.faces[f * 3], &in.faces[f * 3] + 3);
    glPushMatrix();
    glMultMatrixf(in.m);
    glVertexPointer(3, GL_FLOAT, 0, m.positions.data());
    glTexCoordPointer(2, GL_FLOAT, 0, m.uvs.data());
    for (size_t t = 0; t < batch.size(); t++) {
      if (batch[t].empty()) continue;
      glBindTexture(GL_TEXTURE_2D, t ? names[t - 1] : 0);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch[t].size()), GL_UNSIGNED_SHORT, batch[t].data());
    }
    glPopMatrix();
  }
  r.draw_issued_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  glXSwapBuffers(fw.dpy, fw.win);
  glFinish();
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  std::vector<uint8_t> shown(640 * 480 * 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
  long lit = 0;
  for (size_t i = 0; i < shown.size(); i += 4) lit += (shown[i] | shown[i + 1] | shown[i + 2]) != 0;
  r.covered = static_cast<double>(lit) / (640 * 480);
  // The picture drawn, to be looked at (rows bottom up in GL).
  std::ofstream ppm(picture, std::ios::binary);
  ppm << "P6\n640 480\n255\n";
  for (int y = 479; y >= 0; y--)
    for (int x = 0; x < 640; x++) ppm.write(reinterpret_cast<const char*>(&shown[(y * 640 + x) * 4]), 3);
  for (GLuint n : names)
    if (n) glDeleteTextures(1, &n);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The floor runs in a process of its own, as the game does: nothing the
// renderer compiled or kept for an earlier run helps it.
FloorRun floor_in_child(const fs::path& root, const std::string& level, const std::vector<OpenedFile>& opened) {
  FloorRun r;
  const fs::path list = root / "floor_files.txt";
  {
    std::ofstream out(list);
    for (const OpenedFile& f : opened) out << f.offset << ' ' << f.size << ' ' << f.path << '\n';
  }
  const std::string cmd = (bin_dir() / "bench_level_entry").string() + " --floor '" + root.string() + "' " + level +
                          " '" + list.string() + "' '" + (root / ("floor_" + level + ".ppm")).string() + "'";
  FILE* child = popen(cmd.c_str(), "r");
  if (!child) return r;
  if (std::fscanf(child, "%lf %lf %lf %ld %ld %lf", &r.ms, &r.read_decode_ms, &r.draw_issued_ms, &r.images,
                  &r.textures, &r.covered) != 6)
    r.ms = -1;
  if (pclose(child) != 0) r.ms = -1;
  return r;
}

int floor_child(const char* root, const char* level, const char* list, const char* picture) {
  // Only the figures go to the parent; what the loaders print goes to stderr.
  FILE* figures = fdopen(dup(1), "w");
  dup2(2, 1);
  std::vector<OpenedFile> opened;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    OpenedFile f;
    char path[4096];
    if (std::sscanf(line.c_str(), "%ld %d %4095[^\n]", &f.offset, &f.size, path) == 3) {
      f.path = path;
      opened.push_back(f);
    }
  }
  const LevelGeometry* g = level_geometry(root, level);
  if (!g || opened.empty()) return 1;
  // The game enters a level with a heap that start-up and the title have
  // already used; a new process would pay a page fault for every page it
  // touches first (costly on a virtual machine). Held large blocks come from
  // a heap touched once here, so the floor pays what the game pays.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  {
    const size_t warm = 96u << 20;
    char* heap = static_cast<char*>(std::malloc(warm));
    if (heap) std::memset(heap, 1, warm);
    benchmark::DoNotOptimize(heap);
    std::free(heap);
  }
  const FloorRun r = run_floor(opened, *g, picture);
  if (r.ms <= 0) return 1;
  std::fprintf(figures, "%f %f %f %ld %ld %f\n", r.ms, r.read_decode_ms, r.draw_issued_ms, r.images, r.textures,
               r.covered);
  std::fclose(figures);
  return 0;
}

// ---- the entry ----------------------------------------------------------------

void BM_LevelEntry(benchmark::State& state, const char* level) {
  const fs::path root = demo_root();
  const fs::path log = root / "console.log", fifo = root / "console.fifo";
  setenv("ORRIMUND_ROOT", root.c_str(), 1);
  setenv("ORRIMUND_AUTOEXEC", "ready", 1);
  setenv("ORRIMUND_CONSOLE_LOG", log.c_str(), 1);
  setenv("ORRIMUND_CONSOLE_FIFO", fifo.c_str(), 1);
  const LevelGeometry* geometry = level_geometry(root, level);
  if (!geometry) {
    state.SkipWithError("the level file could not be read");
    return;
  }
  const std::string program = (bin_dir() / "orrimund").string();
  std::map<std::string, double> step_ms, phase_ms;
  std::vector<double> entry, floor, ratio;
  std::vector<OpenedFile>& opened = Opened[level];
  FloorRun last_floor;
  double total_ms = 0;
  for (auto _ : state) {
    fs::remove(log);
    fs::remove(fifo);
    mkfifo(fifo.c_str(), 0600);
    pid_t pid;
    char opengl[] = "-opengl";
    char* argv[] = {const_cast<char*>(program.c_str()), opengl, nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    // The start-up script's output: the title is up.
    bool ok = wait_for(log, "", pid, 60);
    if (ok) {
      console(fifo, "level_picker");
      // The level's row of the picker at 640x480, then Load, each once the
      // game has taken what went before.
      const std::string row_y = std::to_string(78 + 18 * picker_row(root, level));
      ok = sync_game(log, fifo, pid) &&
           xdo("search --name '^Orrimund Demo$' mousemove --window %1 230 " + row_y + " click 1") &&
           sync_game(log, fifo, pid) &&
           xdo("search --name '^Orrimund Demo$' mousemove --window %1 265 432 click 1") &&
           wait_for(log, "Load files: ", pid, 60);
    }
    if (!ok) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      state.SkipWithError("the level was not entered");
      break;
    }
    const std::string text = read_all(log);
    std::istringstream lines(text);
    std::string line;
    double ms = 0;
    opened.clear();
    while (std::getline(lines, line)) {
      int n = 0, v = 0;
      char name[128];
      long offset;
      int size;
      char path[4096];
      if (std::sscanf(line.c_str(), "Load step %d \"%127[^\"]\": %d ms", &n, name, &v) == 3) step_ms[name] += v;
      else if (std::sscanf(line.c_str(), "Load phase \"%127[^\"]\": %d ms", name, &v) == 2) phase_ms[name] += v;
      else if (std::sscanf(line.c_str(), "First gameplay frame of %*s %d ms", &v) == 1) ms = v;
      else if (std::sscanf(line.c_str(), "Load file: %ld %d %4095[^\n]", &offset, &size, path) == 3)
        opened.push_back({path, offset, size});
    }
    total_ms += ms;
    state.SetIterationTime(ms / 1000.0);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // Its pair: the floor of the same files, right after.
    state.PauseTiming();
    last_floor = floor_in_child(root, level, opened);
    state.ResumeTiming();
    if (last_floor.ms <= 0) {
      state.SkipWithError("no OpenGL window for the floor");
      break;
    }
    entry.push_back(ms);
    floor.push_back(last_floor.ms);
    ratio.push_back(ms / last_floor.ms);
  }
  long long bytes = 0;
  std::map<std::tuple<std::string, long, int>, int> distinct;
  for (const OpenedFile& f : opened) {
    bytes += f.size;
    distinct[{f.path, f.offset, f.size}]++;
  }
  state.counters["files"] = static_cast<double>(opened.size());
  state.counters["distinct files"] = static_cast<double>(distinct.size());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["triangles"] = static_cast<double>(geometry->triangles);
  state.counters["images"] = static_cast<double>(last_floor.images);
  if (!ratio.empty()) {
    state.counters["entry ms median"] = Entry_median_ms[level] = median(entry);
    state.counters["own-process floor ms median"] = median(floor);
    state.counters["x own-process floor min"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["x own-process floor median"] = median(ratio);
    state.counters["x own-process floor max"] = *std::max_element(ratio.begin(), ratio.end());
  }
  // Shares of the whole entry: the phases, and within "loading steps" each step.
  for (const auto& [name, v] : phase_ms)
    if (total_ms > 0) state.counters["% " + name] = 100.0 * v / total_ms;
  for (const auto& [name, v] : step_ms)
    if (total_ms > 0) state.counters["% step " + name] = 100.0 * v / total_ms;
}
BENCHMARK_CAPTURE(BM_LevelEntry, demo_indoor, "demo_indoor")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LevelEntry, demo_outdoor, "demo_outdoor")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The floor alone, repeated in this process on the files of the level's last
// entry: after the first run the renderer has its shaders compiled and the
// heap its pages, so this is the least the work costs here. The entry's
// median over this floor's median is its ratio to the strongest floor.
void BM_LevelEntryWarmFloor(benchmark::State& state, const char* level) {
  const LevelGeometry* geometry = level_geometry(demo_root(), level);
  if (Opened[level].empty() || !geometry) {
    state.SkipWithError("no file list: the level entry did not run");
    return;
  }
  const fs::path picture = demo_root() / ("warm_floor_" + std::string(level) + ".ppm");
  FloorRun r = run_floor(Opened[level], *geometry, picture);  // not counted: it warms the renderer
  std::vector<double> total, read_decode, upload_draw, finish;
  for (auto _ : state) {
    r = run_floor(Opened[level], *geometry, picture);
    if (r.ms <= 0) {
      state.SkipWithError("no OpenGL window for the floor");
      break;
    }
    state.SetIterationTime(r.ms / 1000.0);
    total.push_back(r.ms);
    read_decode.push_back(r.read_decode_ms);
    upload_draw.push_back(r.draw_issued_ms - r.read_decode_ms);
    finish.push_back(r.ms - r.draw_issued_ms);
  }
  // Medians of the floor's parts: the files read and decoded, the textures
  // handed over and the draws issued, the swap and the wait for the picture.
  state.counters["read+decode ms"] = median(read_decode);
  state.counters["upload+draw ms"] = median(upload_draw);
  state.counters["swap+finish ms"] = median(finish);
  state.counters["images"] = static_cast<double>(r.images);
  state.counters["textures"] = static_cast<double>(r.textures);
  state.counters["triangles"] = static_cast<double>(geometry->triangles);
  state.counters["% covered"] = 100.0 * r.covered;
  if (Entry_median_ms.count(level) && !total.empty())
    state.counters["entry x this floor"] = Entry_median_ms[level] / median(total);
}
BENCHMARK_CAPTURE(BM_LevelEntryWarmFloor, demo_indoor, "demo_indoor")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_LevelEntryWarmFloor, demo_outdoor, "demo_outdoor")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_RawReadOfTheEntrysFiles(benchmark::State& state, const char* level) {
  const std::vector<OpenedFile>& opened = Opened[level];
  if (opened.empty()) {
    state.SkipWithError("no file list: the level entry did not run");
    return;
  }
  std::vector<char> buffer;
  long long bytes = 0;
  for (auto _ : state) {
    for (const OpenedFile& f : opened) {
      const int fd = open(f.path.c_str(), O_RDONLY);
      if (fd < 0) continue;
      buffer.resize(static_cast<size_t>(f.size));
      if (f.offset) lseek(fd, f.offset, SEEK_SET);
      const ssize_t n = read(fd, buffer.data(), buffer.size());
      benchmark::DoNotOptimize(n);
      close(fd);
      bytes += f.size;
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["files"] = static_cast<double>(opened.size());
}
BENCHMARK_CAPTURE(BM_RawReadOfTheEntrysFiles, demo_indoor, "demo_indoor")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawReadOfTheEntrysFiles, demo_outdoor, "demo_outdoor")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--floor") == 0) return floor_child(argv[2], argv[3], argv[4], argv[5]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
