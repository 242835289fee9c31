// A frame of 10, 50, 100 and 170 animated monsters in view, each posed
// afresh every frame, skinned and lit on the CPU and drawn by the OpenGL
// renderer, beside a plain loop drawing the same meshes from buffer objects
// (the triangles of every monster computed once and uploaded once, then one
// glDrawElements per group) in the same context, and beside the same crowd
// drawn by the Glide renderer on our Glide library. All run on the heap as
// the game's own start of the renderer leaves it; the bench tunes nothing
// of its own. Real time includes the wait for the rasteriser, so its work is
// counted on every side. Needs an X server: run under xvfb-run, on a
// 640x480 screen (-s "-screen 0 640x480x24") so that Glide's full screen is
// not stretched over a larger display, which no other side pays for.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/gr/bench_screen.h"
#include "quarn/bmpman/bmpman.h"
#include "quarn/ca/vim.h"
#include "quarn/geom/lights.h"
#include "quarn/gr/gr.h"
#include "quarn/gr/gr3d.h"
#include "quarn/gr/gr_mesh.h"
#include "quarn/gr/opengl/gr_opengl.h"
#include "quarn/os/os.h"
#include "quarn/vfile/readstream.h"
#include "tools/writers/figure_writer.h"

namespace {

constexpr int kMost = 170;
constexpr GLenum kArrayBuffer = 0x8892, kElementBuffer = 0x8893, kStaticDraw = 0x88E4;

VimMesh* Figure = nullptr;
std::vector<uint8_t> White(64 * 64 * 2, 0xff);
int Bitmap = -1;
transform Skin[FIG_BONES];
int Frame = 0;

using GenBuffers = void (*)(GLsizei, GLuint*);
using BindBuffer = void (*)(GLenum, GLuint);
using BufferData = void (*)(GLenum, ptrdiff_t, const void*, GLenum);
GenBuffers Gen = nullptr;
BindBuffer Bind = nullptr;
BufferData Data = nullptr;

// One group of one monster, uploaded: positions, colours and texture
// coordinates one after another in a vertex buffer, its indices in an index
// buffer.
struct Uploaded {
  GLuint vertices = 0, indices = 0;
  ptrdiff_t colour_at = 0, tex_at = 0;
  GLsizei index_count = 0;
};
std::vector<std::vector<Uploaded>> Plain;  // by monster

// 17 across and 10 down, far enough off to be all in view.
vector place(int i) {
  return vector(static_cast<float>(i % 17) * 1.3f - 10.4f, static_cast<float>(i / 17) * 1.5f - 7.2f, 13.0f);
}

// Each bone swings a little about the vertical, by monster and by frame.
void pose(int monster, int frame) {
  for (int b = 0; b < FIG_BONES; b++) {
    const float a = 0.3f * std::sin(0.2f * static_cast<float>(frame) + 0.7f * static_cast<float>(monster + b));
    Skin[b].orient = matrix(vector(std::cos(a), 0, -std::sin(a)), vector(0, 1, 0), vector(std::sin(a), 0, std::cos(a)));
    Skin[b].pos = vector(0, 0, 0);
  }
}

void start_frame() {
  gr_3d_set_far_plane(0.0f);
  gr_3d_start_frame(vector(0, 0, 0), identity_matrix, 90.0f, true);
}

template <class F>
F look_up(const char* name) {
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// The window, the figure and its lights, once for every renderer.
bool start_world() {
  static bool started = false, ok = false;
  if (started) return ok;
  started = true;
  if (!bench_window("Orrimund Mesh Bench")) return false;
  bm_init();
  const std::vector<uint8_t> bytes = vim_build(figure_mesh(FigureSpec{"ruvizo", 1.0f, 1.0f, {170, 60, 50}}, 0));
  ReadStream s;
  s.open_memory(bytes.data(), static_cast<int>(bytes.size()));
  Figure = vim_load_stream(s, 0);
  if (!Figure) return false;
  Bitmap = bm_create(BM_FORMAT_565, 64, 64, White.data());
  Figure->bitmaps[0] = Figure->bitmaps[1] = Bitmap;
  lights_reset();
  lights_set_ambient(0.2f, 0.2f, 0.2f);
  light_create_point(vector(0, 0, 8), 6.0f, 14.0f, 1.0f, 1.0f, 0.6f, 0.3f, false);
  gr_mesh_set_current(Figure);
  gr_mesh_set_skin(Skin, FIG_BONES);
  ok = true;
  return ok;
}

// The plain side's triangles: exactly what the drawer computes for each
// monster's first pose, uploaded once into the OpenGL renderer's context.
bool upload_plain() {
  Gen = look_up<GenBuffers>("glGenBuffersARB");
  Bind = look_up<BindBuffer>("glBindBufferARB");
  Data = look_up<BufferData>("glBufferDataARB");
  if (!Gen || !Bind || !Data) return false;
  Plain.clear();
  start_frame();
  for (int i = 0; i < kMost; i++) {
    const vector p = place(i);
    pose(i, 0);
    gr_3d_start_instance(p, identity_matrix, true);
    lights_gather(p, Figure->radius);
    lights_to_frame(p, identity_matrix);
    lights_set_view_space(true);
    Plain.emplace_back();
    for (int gi = 0; gi < Figure->group_count; gi++) {
      const VimGroup& g = Figure->groups[gi];
      MeshDrawRecord rec;
      if (!gr_mesh_prepare_group(g, rec, false)) continue;
      const GrMeshScratch& sc = gr_mesh_scratch();
      const ptrdiff_t n = g.vertex_count;
      Uploaded u;
      u.colour_at = n * 12;
      u.tex_at = n * 16;
      std::vector<uint8_t> block(static_cast<size_t>(n * 32));
      std::memcpy(block.data(), sc.position, static_cast<size_t>(n * 12));
      std::memcpy(block.data() + u.colour_at, sc.colour, static_cast<size_t>(n * 4));
      std::memcpy(block.data() + u.tex_at, sc.tex, static_cast<size_t>(n * 16));
      Gen(1, &u.vertices);
      Bind(kArrayBuffer, u.vertices);
      Data(kArrayBuffer, n * 32, block.data(), kStaticDraw);
      Gen(1, &u.indices);
      Bind(kElementBuffer, u.indices);
      Data(kElementBuffer, sc.index_count * 2, sc.index, kStaticDraw);
      u.index_count = sc.index_count;
      Plain.back().push_back(u);
    }
    lights_set_view_space(false);
    lights_pop();
    gr_3d_end_instance();
  }
  Bind(kArrayBuffer, 0);
  Bind(kElementBuffer, 0);
  return glGetError() == GL_NO_ERROR;
}

int Current = -1;
bool Ready = false;

// The screen with the renderer (closing the other one first); the plain
// buffers are made again in each new OpenGL context.
bool use(int renderer) {
  if (!start_world()) return false;
  if (Current == renderer) return Ready;
  if (Current >= 0) gr_close();
  Current = renderer;
  bench_screen(renderer, renderer == GR_GLIDE ? GR_FULLSCREEN : GR_WINDOWED);
  gr_set_aspect(1.0f);
  Ready = renderer != GR_OPENGL || upload_plain();
  return Ready;
}

// One frame of the crowd through the renderer in use.
void crowd_frame(int n) {
  gr_clear();
  start_frame();
  Frame++;
  for (int i = 0; i < n; i++) {
    pose(i, Frame);
    MeshDrawRecord rec;
    gr_mesh_render(place(i), identity_matrix, rec);
  }
  gr_flip();
}

void BM_MonstersDrawn(benchmark::State& state) {
  if (!use(GR_OPENGL)) {
    state.SkipWithError("no display or no buffer objects");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    crowd_frame(n);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MonstersDrawn)->Arg(10)->Arg(50)->Arg(100)->Arg(170)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainBufferObjects(benchmark::State& state) {
  if (!use(GR_OPENGL)) {
    state.SkipWithError("no display or no buffer objects");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    gr_clear();
    start_frame();
    // The same state and texture, set once; then one draw per group.
    gr_opengl_set_state_and_texture(Gr_preset[19], Bitmap, 0);
    for (int i = 0; i < n; i++)
      for (const Uploaded& u : Plain[i]) {
        Bind(kArrayBuffer, u.vertices);
        Bind(kElementBuffer, u.indices);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(u.colour_at));
        glTexCoordPointer(4, GL_FLOAT, 0, reinterpret_cast<const void*>(u.tex_at));
        glDrawElements(GL_TRIANGLES, u.index_count, GL_UNSIGNED_SHORT, nullptr);
      }
    Bind(kArrayBuffer, 0);
    Bind(kElementBuffer, 0);
    gr_flip();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainBufferObjects)->Arg(10)->Arg(50)->Arg(100)->Arg(170)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same crowd through the Glide renderer: every group's vertices handed
// to the card as Glide vertices, its faces as planar triangles.
void BM_GlideMonstersDrawn(benchmark::State& state) {
  if (!use(GR_GLIDE)) {
    state.SkipWithError("no display");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    crowd_frame(n);
    gr_finish();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GlideMonstersDrawn)->Arg(10)->Arg(50)->Arg(100)->Arg(170)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
