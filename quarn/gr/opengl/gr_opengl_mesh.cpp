// Mesh submission under OpenGL: each group's vertices and indices, computed
// on the CPU this frame, are written into a vertex and an index buffer and
// drawn from them with one glDrawRangeElements.
//
// Drawn from client memory instead, the driver copies every group into
// memory of its own each frame; the C library gives those megabytes back to
// the kernel at the end of the frame and the next frame faults them in
// again, so the frame cost jumped with the number of characters in view.
// The n-th group drawn in a frame writes the n-th pair of buffers of the
// frame's set, kept from frame to frame and grown only when a group needs
// more room. Three sets take turns by frame: a buffer is never written while
// a draw of the same frame, or of the frame before, may still read it, so
// no write waits, and no memory comes and goes per frame.
#include <GL/gl.h>
#include <GL/glx.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "quarn/gr/opengl/gr_opengl.h"

namespace {

constexpr unsigned int QGL_TEXTURE0_ARB = 0x84C0;
constexpr GLenum QGL_ARRAY_BUFFER = 0x8892;
constexpr GLenum QGL_ELEMENT_ARRAY_BUFFER = 0x8893;
constexpr GLenum QGL_DYNAMIC_DRAW = 0x88E8;

using GenBuffers = void (*)(GLsizei, GLuint*);
using DeleteBuffers = void (*)(GLsizei, const GLuint*);
using BindBuffer = void (*)(GLenum, GLuint);
using BufferData = void (*)(GLenum, ptrdiff_t, const void*, GLenum);
using BufferSubData = void (*)(GLenum, ptrdiff_t, ptrdiff_t, const void*);

struct Pair {
  GLuint vertices = 0, indices = 0;
  ptrdiff_t vertex_room = 0, index_room = 0;
};

struct Buffers {
  bool looked_up = false;
  bool usable = false;
  GenBuffers gen = nullptr;
  DeleteBuffers del = nullptr;
  BindBuffer bind = nullptr;
  BufferData data = nullptr;
  BufferSubData sub = nullptr;
  static constexpr int SETS = 3;
  std::vector<Pair> sets[SETS];
  int set = 0;      // the frame's set
  size_t next = 0;  // the pair the frame's next group writes
};
Buffers B;

const float (*Positions)[3] = nullptr;
const uint8_t (*Colours)[4] = nullptr;
const float (*Tex)[4] = nullptr;

template <class F>
F look_up(const char* name) {
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

bool buffers_ready() {
  if (B.looked_up) return B.usable;
  B.looked_up = true;
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!ext || !std::strstr(ext, "GL_ARB_vertex_buffer_object")) return false;
  B.gen = look_up<GenBuffers>("glGenBuffersARB");
  B.del = look_up<DeleteBuffers>("glDeleteBuffersARB");
  B.bind = look_up<BindBuffer>("glBindBufferARB");
  B.data = look_up<BufferData>("glBufferDataARB");
  B.sub = look_up<BufferSubData>("glBufferSubDataARB");
  B.usable = B.gen && B.del && B.bind && B.data && B.sub;
  return B.usable;
}

// Fills the bound buffer from the front, growing it first when too small.
void fill(GLenum target, ptrdiff_t& room, ptrdiff_t at, ptrdiff_t size, const void* bytes) {
  if (at + size > room) {
    room = std::max<ptrdiff_t>(at + size, room * 2);
    B.data(target, room, nullptr, QGL_DYNAMIC_DRAW);
  }
  B.sub(target, at, size, bytes);
}

const void* at_offset(ptrdiff_t offset) { return reinterpret_cast<const void*>(offset); }

}  // namespace

void gr_opengl_mesh_arrays(const float (*positions)[3], const uint8_t (*colours)[4], const float (*tex)[4]) {
  Positions = positions;
  Colours = colours;
  Tex = tex;
}

void gr_opengl_mesh_frame_end() {
  if (B.next == 0) return;
  B.next = 0;
  B.set = (B.set + 1) % Buffers::SETS;
}

void gr_opengl_mesh_release() {
  if (B.usable)
    for (std::vector<Pair>& pairs : B.sets)
      for (Pair& p : pairs) {
        if (p.vertices) B.del(1, &p.vertices);
        if (p.indices) B.del(1, &p.indices);
      }
  B = Buffers{};
}

void gr_opengl_mesh_draw(RenderStateWord state, int bitmap, const uint16_t* indices, int index_count) {
  if (!Positions || !indices || index_count < 3) return;
  gr_opengl_flush_2d();  // 2D draws queued before the mesh stay before it
  gr_opengl_set_state_and_texture(state, bitmap, 0);
  // The 2D paths point the arrays elsewhere between meshes and groups.
  if (Gl_active_texture_arb) Gl_active_texture_arb(QGL_TEXTURE0_ARB);
  if (Gl_client_active_texture_arb) Gl_client_active_texture_arb(QGL_TEXTURE0_ARB);
  if (!buffers_ready()) {
    glTexCoordPointer(4, GL_FLOAT, 0, Tex);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, Colours);
    glVertexPointer(3, GL_FLOAT, 0, Positions);
    glDrawElements(GL_TRIANGLES, index_count, GL_UNSIGNED_SHORT, indices);
    return;
  }
  int vertex_count = 0;
  for (int i = 0; i < index_count; i++) vertex_count = indices[i] >= vertex_count ? indices[i] + 1 : vertex_count;
  std::vector<Pair>& pairs = B.sets[B.set];
  if (B.next == pairs.size()) {
    Pair p;
    B.gen(1, &p.vertices);
    B.gen(1, &p.indices);
    pairs.push_back(p);
  }
  Pair& p = pairs[B.next++];
  const ptrdiff_t n = vertex_count;
  B.bind(QGL_ARRAY_BUFFER, p.vertices);
  B.bind(QGL_ELEMENT_ARRAY_BUFFER, p.indices);
  if (n * 32 > p.vertex_room) {
    p.vertex_room = std::max<ptrdiff_t>(n * 32, p.vertex_room * 2);
    B.data(QGL_ARRAY_BUFFER, p.vertex_room, nullptr, QGL_DYNAMIC_DRAW);
  }
  B.sub(QGL_ARRAY_BUFFER, 0, n * 12, Positions);
  B.sub(QGL_ARRAY_BUFFER, n * 12, n * 4, Colours);
  B.sub(QGL_ARRAY_BUFFER, n * 16, n * 16, Tex);
  fill(QGL_ELEMENT_ARRAY_BUFFER, p.index_room, 0, static_cast<ptrdiff_t>(index_count) * 2, indices);
  glVertexPointer(3, GL_FLOAT, 0, at_offset(0));
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, at_offset(n * 12));
  glTexCoordPointer(4, GL_FLOAT, 0, at_offset(n * 16));
  // The range given: asked to find it, the driver would read the index
  // buffer back.
  glDrawRangeElements(GL_TRIANGLES, 0, static_cast<GLuint>(vertex_count - 1), index_count, GL_UNSIGNED_SHORT,
                      at_offset(0));
  // The other paths draw from client memory: no buffer stays bound.
  B.bind(QGL_ARRAY_BUFFER, 0);
  B.bind(QGL_ELEMENT_ARRAY_BUFFER, 0);
}
