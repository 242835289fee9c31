// Buffered translucent polygons: the byte-coded record stream, its
// far-first replay, and the in-place path (clip, project, draw) that both
// opaque polygons and the replay go through.
#include "quarn/gr/gr_alpha.h"

#include <cstdio>
#include <cstring>

#include "quarn/bmpman/bmpman.h"
#include "quarn/gr/gr3d.h"
#include "quarn/gr/gr_tile.h"
#include "quarn/gr/grclip.h"

namespace {

// ---- the recorded stream ----------------------------------------------------

uint8_t Stream[ALPHA_STREAM_SIZE];
// The first free byte of Stream. Records lie back to back below it, and Record_start[i] is where
// record i begins.
int Write_pos = 0;
int Record_start[ALPHA_MAX_RECORDS + 1];
int Record_count = 0;
// True from a buffered begin to its end, and it decides where the state, vertex and attribute
// calls go: into the stream while set, into the in-place polygon otherwise.
bool Recording = false;
// Set during replay so that begin takes the in-place path; otherwise replayed polygons would be
// written back into the stream being read.
bool Flushing = false;
// What the record being written holds so far, to keep it within the limits
// the in-place path can draw.
int Rec_verts = 0, Rec_passes = 0;
int Rec_uv = 0, Rec_rgb = 0, Rec_alpha = 0;  // attribute calls of the current pass
// Set once a command does not fit. Writing may go on, but gr_alpha_poly_end then removes the whole
// record, so a partial polygon is not replayed.
bool Rec_overflow = false;

// ---- the polygon built in place ----------------------------------------------

struct PassExtra {
  uint8_t stage;
  uint8_t screen_mapped;
};

// Each entry points at a vertex owned by the caller and holds that vertex's uv and colour for
// every pass in layer[].
GrLayeredVertex Verts[ALPHA_MAX_VERTS];
GrLayer Passes[ALPHA_MAX_PASSES];
PassExtra Pass_extra[ALPHA_MAX_PASSES];
int Vert_count = 0, Pass_count = 0, Cur_pass = -1;
// The vertex that the next uv, rgb or alpha call fills. They restart at 0 with each pass, so the
// attributes of a pass are given in vertex order.
int Cursor_uv = 0, Cursor_rgb = 0, Cursor_alpha = 0;
bool Fixed_depth = false;
float Fixed_z = 0.0f;
bool Needs_tiling = false;
bool Overflow = false;

// New vertices made by clipping one polygon.
GrLayeredVertex Pool[ALPHA_MAX_CLIP_VERTS];
// Runs parallel to Pool: entry i there uses point i here as its vertex.
GrVertex Pool_points[ALPHA_MAX_CLIP_VERTS];
int Pool_used = 0;

// Shared by all the messages, so after the first one the rest stay silent until
// gr_alpha_pool_reset.
bool Reported = false;
void report_once(const char* what) {
  if (Reported) return;
  Reported = true;
  std::fprintf(stderr, "gr_alpha: %s; polygon dropped\n", what);
}

// ---- writing records ----------------------------------------------------------

void put_u8(int at, uint8_t v) { Stream[at] = v; }
// Copied bytewise, as a float may not be read or written through a pointer into a byte array; the
// get functions do the same in reverse.
void put_f32(int at, float v) { std::memcpy(&Stream[at], &v, 4); }
void put_i32(int at, int32_t v) { std::memcpy(&Stream[at], &v, 4); }
float get_f32(int at) {
  float v;
  std::memcpy(&v, &Stream[at], 4);
  return v;
}
int32_t get_i32(int at) {
  int32_t v;
  std::memcpy(&v, &Stream[at], 4);
  return v;
}

// Room for a command of n bytes; the spare bytes are zeroed so a record's
// bytes depend only on what was recorded.
int reserve(int n) {
  if (Write_pos + n > ALPHA_STREAM_SIZE) {  // cannot happen within the limits
    Rec_overflow = true;
    return -1;
  }
  const int at = Write_pos;
  std::memset(&Stream[at], 0, n);
  Write_pos += n;
  return at;
}

// Room for one more command of n bytes of a kind kept within a limit (count
// is how many the polygon has), its first byte the command; -1, and the
// record overflowed, when there is no room.
int reserve_counted(int& count, int limit, int n, uint8_t command) {
  // The limits match those of the in-place arrays, so a record that is kept can be rebuilt on
  // replay without overflowing them.
  if (count >= limit) {
    Rec_overflow = true;
    return -1;
  }
  count++;
  const int at = reserve(n);
  if (at >= 0) put_u8(at, command);
  return at;
}

// Takes back the newest record, which is the one being written. The count drops first so that it
// indexes that record: with three records it becomes 2, and Write_pos returns to Record_start[2].
void abandon_record() {
  if (!Recording) return;
  Recording = false;
  Record_count--;
  Write_pos = Record_start[Record_count];
}

// ---- clipping in place --------------------------------------------------------

GrLayeredVertex* pool_vertex() {
  // Null tells clip_vertex, and through it clip_against, that the polygon cannot be finished.
  if (Pool_used >= ALPHA_MAX_CLIP_VERTS) return nullptr;
  GrLayeredVertex* v = &Pool[Pool_used];
  v->vertex = &Pool_points[Pool_used];
  Pool_used++;
  return v;
}

// Signed distance inside the plane (0 on it, negative outside).
float inside_distance(uint8_t plane, const GrVertex& v) {
  // The side planes lie at 45 degrees, so a sum or difference with z does for a distance. It is
  // too large by a constant factor, which cancels in the ratio clip_vertex takes.
  switch (plane) {
    case CLIP_FAR: return clip_far_z() - v.z;
    case CLIP_LEFT: return v.x + v.z;
    case CLIP_RIGHT: return v.z - v.x;
    case CLIP_BOTTOM: return v.y + v.z;
    case CLIP_TOP: return v.z - v.y;
    default: return v.z - GR_3D_NEAR_Z;  // CLIP_BEHIND
  }
}

uint8_t lerp_byte(uint8_t a, uint8_t b, float t) {
  // The bytes are widened before subtracting, so falling values work too: from 200 to 100 at t =
  // 0.25 gives 175. Fractions are cut off, not rounded.
  return static_cast<uint8_t>(static_cast<int>(a + (b - a) * t));
}

// Makes the point where the edge from an inside vertex to an outside one crosses the plane, with
// the attributes of every pass blended to match.
GrLayeredVertex* clip_vertex(uint8_t plane, const GrLayeredVertex* in, const GrLayeredVertex* out) {
  GrLayeredVertex* n = pool_vertex();
  if (!n) return nullptr;
  const GrVertex& a = *in->vertex;
  const GrVertex& b = *out->vertex;
  const float da = inside_distance(plane, a), db = inside_distance(plane, b);
  // da is normally positive and db negative: 3 and -1 give t = 0.75, three quarters of the way to
  // the outside vertex. Equal distances would divide by zero, and the clamp keeps rounding from
  // pushing the point off the edge.
  float t = da == db ? 1.0f : da / (da - db);
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  GrVertex& p = *n->vertex;
  // Pool entries are reused from polygon to polygon, so old flags and values are cleared first.
  p = GrVertex();
  p.x = a.x + (b.x - a.x) * t;
  p.y = a.y + (b.y - a.y) * t;
  p.z = a.z + (b.z - a.z) * t;
  // Exactly on the plane, so its codes do not name the plane again.
  switch (plane) {
    case CLIP_FAR: p.z = clip_far_z(); break;
    case CLIP_LEFT: p.x = -p.z; break;
    case CLIP_RIGHT: p.x = p.z; break;
    case CLIP_BOTTOM: p.y = -p.z; break;
    case CLIP_TOP: p.y = p.z; break;
    default: p.z = GR_3D_NEAR_Z; break;
  }
  // The new point can still be outside other planes, and its codes are what gets it clipped
  // against those.
  p.codes = clip_codes_of(p.x, p.y, p.z);
  p.proj_flags = PF_TEMPORARY;
  for (int l = 0; l < Pass_count; l++) {
    const GrLayerVertexData& la = in->layer[l];
    const GrLayerVertexData& lb = out->layer[l];
    GrLayerVertexData& d = n->layer[l];
    d.u = la.u + (lb.u - la.u) * t;
    d.v = la.v + (lb.v - la.v) * t;
    d.r = lerp_byte(la.r, lb.r, t);
    d.g = lerp_byte(la.g, lb.g, t);
    d.b = lerp_byte(la.b, lb.b, t);
    d.a = lerp_byte(la.a, lb.a, t);
  }
  return n;
}

// Clips src against one plane into dst (room for `cap`); -1 when the pool
// or dst ran out.
int clip_against(uint8_t plane, GrLayeredVertex** src, int n, GrLayeredVertex** dst, int cap) {
  // Walks the edges in order, keeping inside vertices and adding a point wherever an edge crosses
  // the plane. A triangle with one corner outside keeps two vertices and gains two, leaving a
  // quad.
  int out = 0;
  for (int i = 0; i < n; i++) {
    GrLayeredVertex* cur = src[i];
    GrLayeredVertex* next = src[(i + 1) % n];
    const bool cur_in = !(cur->vertex->codes & plane);
    const bool next_in = !(next->vertex->codes & plane);
    if (cur_in) {
      if (out >= cap) return -1;
      dst[out++] = cur;
    }
    if (cur_in != next_in) {
      // The inside vertex is passed first in both cases, so an edge gives the same point whichever
      // way it is walked. Neighbouring polygons then still meet along a clipped edge.
      GrLayeredVertex* c = cur_in ? clip_vertex(plane, cur, next) : clip_vertex(plane, next, cur);
      if (!c || out >= cap) return -1;
      dst[out++] = c;
    }
  }
  return out;
}

void draw_in_place(GrLayeredVertex** list, int n) {
  if (Needs_tiling) {
    gr_draw_polygon_tiled(n, list, Pass_count, Passes);
  } else {
    // Done after projection, so the screen position still comes from the real depth and only the
    // drawn depth changes: a Fixed_z of 0.5 stores an ooz of 2. Zero or negative values are
    // ignored, which also avoids dividing by zero. The write goes through to the vertices the
    // caller passed in.
    if (Fixed_depth && Fixed_z > 0.0f) {
      for (int i = 0; i < n; i++) {
        list[i]->vertex->z = Fixed_z;
        list[i]->vertex->ooz = 1.0f / Fixed_z;
      }
    }
    gr_draw_polygon_layers(n, list, Pass_count, Passes);
  }
}

// Clips, projects and draws the polygon held in Verts and Passes. Returns false when it is refused
// before clipping or the pool runs out; a polygon clipped away to nothing still returns true.
bool end_in_place() {
  Pool_used = 0;
  if (Overflow) {
    report_once("more than ALPHA_MAX_VERTS vertices or ALPHA_MAX_PASSES passes");
    return false;
  }
  if (Vert_count < 3) return false;
  uint8_t or_codes = 0, and_codes = 0xff;
  for (int i = 0; i < Vert_count; i++) {
    or_codes |= Verts[i].vertex->codes;
    and_codes &= Verts[i].vertex->codes;
  }
  // All vertices lie outside the same plane, so clipping would leave nothing.
  if (and_codes) return false;
  if (Pass_count == 0) return false;

  // A list can hold each input vertex and each pool vertex at most once, so this size is enough
  // for any step.
  constexpr int CAP = ALPHA_MAX_VERTS + ALPHA_MAX_CLIP_VERTS;
  GrLayeredVertex* a[CAP];
  GrLayeredVertex* b[CAP];
  GrLayeredVertex** list = a;
  GrLayeredVertex** spare = b;
  int n = Vert_count;
  for (int i = 0; i < n; i++) list[i] = &Verts[i];

  static const uint8_t order[6] = {CLIP_FAR, CLIP_LEFT, CLIP_RIGHT, CLIP_BOTTOM, CLIP_TOP, CLIP_BEHIND};
  for (uint8_t plane : order) {
    // Tested against the current codes, not the first ones: each clip removes vertices and adds
    // others, so planes may drop out or come in on the way.
    if (!(or_codes & plane)) continue;
    n = clip_against(plane, list, n, spare, CAP);
    if (n < 0) {
      Pool_used = 0;
      report_once("clipping needed more than ALPHA_MAX_CLIP_VERTS new vertices");
      return false;
    }
    // The output of this plane becomes the input of the next, and the old input list is reused for
    // output.
    GrLayeredVertex** t = list;
    list = spare;
    spare = t;
    or_codes = 0;
    and_codes = 0xff;
    for (int i = 0; i < n; i++) {
      or_codes |= list[i]->vertex->codes;
      and_codes &= list[i]->vertex->codes;
    }
    if (n < 3 || and_codes) {
      Pool_used = 0;
      return true;
    }
  }

  for (int i = 0; i < n; i++) {
    // One unprojectable vertex drops the whole polygon, since its screen position would be
    // meaningless.
    if (gr_3d_project_point(*list[i]->vertex) & PF_BEHIND) {
      Pool_used = 0;
      return true;
    }
  }
  draw_in_place(list, n);
  Pool_used = 0;
  return true;
}

}  // namespace

// Starts either a record or the in-place polygon. Opaque polygons, and all polygons during a
// flush, go in place, where the sort depth and mode are not used.
void gr_alpha_poly_begin(bool translucent, float sort_depth, uint8_t mode, bool fixed_depth, float fixed_z) {
  if (Recording) abandon_record();  // a polygon never ended
  if (translucent && !Flushing) {
    // Without room for another record, everything buffered is drawn now. Polygons that follow are
    // sorted only among themselves, so they land on top of those already drawn.
    if (Write_pos >= ALPHA_BEGIN_LIMIT || Record_count >= ALPHA_MAX_RECORDS) gr_alpha_flush();
    Recording = true;
    Rec_verts = Rec_passes = 0;
    Rec_uv = Rec_rgb = Rec_alpha = 0;
    Rec_overflow = false;
    Record_start[Record_count++] = Write_pos;
    // Layout: command in byte 0, mode in byte 1, sort depth in bytes 4 to 7, and the fixed depth,
    // if there is one, in bytes 8 to 11. The sort depth has the same place in both forms because
    // the flush reads it without checking the command.
    const int at = reserve(fixed_depth ? 12 : 8);
    if (at < 0) return;
    put_u8(at, fixed_depth ? ALPHA_CMD_BEGIN_FIXED : ALPHA_CMD_BEGIN);
    put_u8(at + 1, mode);
    put_f32(at + 4, sort_depth);
    if (fixed_depth) put_f32(at + 8, fixed_z);
    return;
  }
  Vert_count = Pass_count = 0;
  Cur_pass = -1;
  Cursor_uv = Cursor_rgb = Cursor_alpha = 0;
  Needs_tiling = false;
  Overflow = false;
  Fixed_depth = fixed_depth;
  Fixed_z = fixed_z;
}

// Opens a pass; the attribute calls that follow belong to it until the next state call.
void gr_alpha_poly_state(RenderStateWord state, int bitmap, int r, int g, int b, int a, int stage) {
  // Before the split, so recorded colours are stored with the tint in force now, not the one at
  // flush time.
  gr_apply_tint(r, g, b);
  if (Recording) {
    const int at = reserve_counted(Rec_passes, ALPHA_MAX_PASSES, 16, ALPHA_CMD_STATE);
    if (at < 0) return;
    Rec_uv = Rec_rgb = Rec_alpha = 0;
    put_u8(at + 1, static_cast<uint8_t>(stage));
    put_i32(at + 4, static_cast<int32_t>(state.bits));
    put_i32(at + 8, bitmap);
    put_u8(at + 12, static_cast<uint8_t>(r));
    put_u8(at + 13, static_cast<uint8_t>(g));
    put_u8(at + 14, static_cast<uint8_t>(b));
    put_u8(at + 15, static_cast<uint8_t>(a));
    return;
  }
  if (Pass_count >= ALPHA_MAX_PASSES) {
    Overflow = true;
    // With no current pass, later attribute calls only mark the overflow and cannot overwrite the
    // last valid pass.
    Cur_pass = -1;
    return;
  }
  Cur_pass = Pass_count++;
  GrLayer& p = Passes[Cur_pass];
  p.state = state;
  p.bitmap = bitmap;
  // Cleared here and set by the first matching attribute call, so they tell the renderer which
  // per-vertex data this pass really has.
  p.use_layer_uv = p.use_vertex_rgb = p.use_vertex_alpha = 0;
  p.r = static_cast<uint8_t>(r);
  p.g = static_cast<uint8_t>(g);
  p.b = static_cast<uint8_t>(b);
  p.a = static_cast<uint8_t>(a);
  Pass_extra[Cur_pass].stage = static_cast<uint8_t>(stage);
  Pass_extra[Cur_pass].screen_mapped = 0;
  Cursor_uv = Cursor_rgb = Cursor_alpha = 0;
  if (bitmap > -1 && gr_screen.max_texture_w > 0 && gr_screen.max_texture_h > 0) {
    int w = 0, h = 0;
    bm_get_size(bitmap, &w, &h);
    // One oversized bitmap sends the whole polygon, with all its passes, through the tiled path:
    // with a limit of 256, a 512 by 64 bitmap is enough. Limits of 0 switch the test off.
    if (w > gr_screen.max_texture_w || h > gr_screen.max_texture_h) {
      Pass_extra[Cur_pass].screen_mapped = 1;
      Needs_tiling = true;
    }
  }
}

// A record takes a copy of the position and clip codes, so the caller may reuse the vertex at
// once. In place only the pointer is kept, and the vertex must live until gr_alpha_poly_end.
void gr_alpha_poly_vertex(GrVertex* point) {
  if (!point) return;
  if (Recording) {
    const int at = reserve_counted(Rec_verts, ALPHA_MAX_VERTS, 16, ALPHA_CMD_VERTEX);
    if (at < 0) return;
    put_u8(at + 1, point->codes);
    put_f32(at + 4, point->x);
    put_f32(at + 8, point->y);
    put_f32(at + 12, point->z);
    return;
  }
  if (Vert_count >= ALPHA_MAX_VERTS) {
    Overflow = true;
    return;
  }
  Verts[Vert_count++].vertex = point;
}

void gr_alpha_poly_uv(float u, float v) {
  if (Recording) {
    const int at = reserve_counted(Rec_uv, ALPHA_MAX_VERTS, 12, ALPHA_CMD_UV);
    if (at < 0) return;
    put_f32(at + 4, u);
    put_f32(at + 8, v);
    return;
  }
  if (Cur_pass < 0 || Cursor_uv >= ALPHA_MAX_VERTS) {
    Overflow = true;
    return;
  }
  Passes[Cur_pass].use_layer_uv = 1;
  // Filled by cursor and not by the last vertex added, so the vertices can be given once and each
  // later pass need supply only its attributes.
  GrLayerVertexData& d = Verts[Cursor_uv++].layer[Cur_pass];
  d.u = u;
  d.v = v;
}

void gr_alpha_poly_rgb(int r, int g, int b) {
  // Tinted before storing, like the pass colour; alpha is not tinted.
  gr_apply_tint(r, g, b);
  if (Recording) {
    const int at = reserve_counted(Rec_rgb, ALPHA_MAX_VERTS, 4, ALPHA_CMD_RGB);
    if (at < 0) return;
    put_u8(at + 1, static_cast<uint8_t>(r));
    put_u8(at + 2, static_cast<uint8_t>(g));
    put_u8(at + 3, static_cast<uint8_t>(b));
    return;
  }
  if (Cur_pass < 0 || Cursor_rgb >= ALPHA_MAX_VERTS) {
    Overflow = true;
    return;
  }
  Passes[Cur_pass].use_vertex_rgb = 1;
  GrLayerVertexData& d = Verts[Cursor_rgb++].layer[Cur_pass];
  d.r = static_cast<uint8_t>(r);
  d.g = static_cast<uint8_t>(g);
  d.b = static_cast<uint8_t>(b);
}

void gr_alpha_poly_alpha(int a) {
  if (Recording) {
    const int at = reserve_counted(Rec_alpha, ALPHA_MAX_VERTS, 4, ALPHA_CMD_ALPHA);
    if (at < 0) return;
    put_u8(at + 1, static_cast<uint8_t>(a));
    return;
  }
  if (Cur_pass < 0 || Cursor_alpha >= ALPHA_MAX_VERTS) {
    Overflow = true;
    return;
  }
  Passes[Cur_pass].use_vertex_alpha = 1;
  Verts[Cursor_alpha++].layer[Cur_pass].a = static_cast<uint8_t>(a);
}

// For a record, true means stored: whether it has enough vertices or is visible is found out only
// on replay.
bool gr_alpha_poly_end() {
  if (Recording) {
    if (Rec_overflow) {
      // Takes the record out before reporting, which gives its bytes back to the stream.
      abandon_record();
      report_once("more than ALPHA_MAX_VERTS vertices or ALPHA_MAX_PASSES passes");
      return false;
    }
    const int at = reserve(4);
    if (at >= 0) put_u8(at, ALPHA_CMD_END);
    Recording = false;
    return true;
  }
  return end_in_place();
}

// Replays the records in far-first order through the same public calls that wrote them, now taking
// the in-place path, then empties the stream. A record still open is dropped, and a call made
// during a replay returns at once.
void gr_alpha_flush() {
  if (Recording) abandon_record();
  if (Write_pos == 0 || Flushing) return;
  Flushing = true;
  const uint8_t tint_was = gr_screen.tint_on;
  gr_screen.tint_on = 0;  // colours in the stream are tinted already

  static DepthKey keys[ALPHA_MAX_RECORDS + 1];
  const int count = Record_count;
  for (int i = 0; i < count; i++) {
    keys[i].key = get_f32(Record_start[i] + 4);
    keys[i].value = Record_start[i];
  }
  // Sorting moves only the keys and start offsets, not the records: depths 0.2, 0.9 and 0.5 replay
  // as 0.9, 0.5, 0.2.
  gr_shell_sort_keys(keys, count);

  const int end = Write_pos;
  // Shared by all records in turn. That works because each polygon is finished by its end command
  // before the next one overwrites the points.
  static GrVertex points[ALPHA_MAX_VERTS];
  for (int r = 0; r < count; r++) {
    int pos = keys[r].value;
    int used_points = 0;
    bool done = false;
    while (!done && pos < end) {
      const uint8_t op = Stream[pos];
      // Stays 1 for a byte that is no known command, so the loop still moves forward.
      int size = 1;
      switch (op) {
        case ALPHA_CMD_BEGIN: size = 8; break;
        case ALPHA_CMD_BEGIN_FIXED: size = 12; break;
        case ALPHA_CMD_VERTEX:
        case ALPHA_CMD_STATE: size = 16; break;
        case ALPHA_CMD_UV: size = 12; break;
        case ALPHA_CMD_RGB:
        case ALPHA_CMD_ALPHA:
        case ALPHA_CMD_END: size = 4; break;
        default: break;
      }
      // Checked before any field is read, so a command cut off at the end of the stream is not
      // replayed.
      if (pos + size > end) break;
      switch (op) {
        case ALPHA_CMD_BEGIN:
          gr_alpha_poly_begin(false, get_f32(pos + 4), Stream[pos + 1], false, 0.0f);
          break;
        case ALPHA_CMD_BEGIN_FIXED:
          gr_alpha_poly_begin(false, get_f32(pos + 4), Stream[pos + 1], true, get_f32(pos + 8));
          break;
        case ALPHA_CMD_VERTEX:
          if (used_points < ALPHA_MAX_VERTS) {
            GrVertex& p = points[used_points++];
            // Only codes and position were recorded; the reset clears what an earlier polygon
            // left, including its projection results.
            p = GrVertex();
            p.codes = Stream[pos + 1];
            p.x = get_f32(pos + 4);
            p.y = get_f32(pos + 8);
            p.z = get_f32(pos + 12);
            gr_alpha_poly_vertex(&p);
          }
          break;
        case ALPHA_CMD_STATE:
          gr_alpha_poly_state(RenderStateWord::from_bits(static_cast<uint32_t>(get_i32(pos + 4))),
                              get_i32(pos + 8), Stream[pos + 12], Stream[pos + 13], Stream[pos + 14],
                              Stream[pos + 15], Stream[pos + 1]);
          break;
        case ALPHA_CMD_UV: gr_alpha_poly_uv(get_f32(pos + 4), get_f32(pos + 8)); break;
        case ALPHA_CMD_RGB: gr_alpha_poly_rgb(Stream[pos + 1], Stream[pos + 2], Stream[pos + 3]); break;
        case ALPHA_CMD_ALPHA: gr_alpha_poly_alpha(Stream[pos + 1]); break;
        case ALPHA_CMD_END:
          gr_alpha_poly_end();
          done = true;
          break;
        default: break;
      }
      pos += size;
    }
  }

  gr_screen.tint_on = tint_was;
  // Emptied only now, since the loop reads the stream until the last record is drawn.
  Write_pos = 0;
  Record_count = 0;
  Flushing = false;
}

// Forgets the buffered records and the in-place polygon without drawing them.
void gr_alpha_discard() {
  Write_pos = 0;
  Record_count = 0;
  Vert_count = Pass_count = 0;
  Cur_pass = -1;
  Pool_used = 0;
}

void gr_alpha_pool_reset() {
  Pool_used = 0;
  Reported = false;
}

// Gives the live buffer, not a copy: later recording overwrites it, and only the first bytes_used
// bytes belong to current records. bytes_used may be null.
const uint8_t* gr_alpha_stream(int* bytes_used) {
  if (bytes_used) *bytes_used = Write_pos;
  return Stream;
}

// Includes a record still being written, as begin counts it straight away.
int gr_alpha_record_count() { return Record_count; }
