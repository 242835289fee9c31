// Mesh drawing: morph keys, skinning, view transform, lighting and
// projection on the CPU, then one indexed triangle list per group.
#include "quarn/gr/gr_mesh.h"

#include <algorithm>
#include <cmath>

#include "quarn/bmpman/bmpman.h"
#include "quarn/ca/base_character.h"
#include "quarn/ca/character_instance.h"
#include "quarn/ca/skeleton.h"
#include "quarn/ca/vim.h"
#include "quarn/geom/lights.h"
#include "quarn/gr/gr.h"
#include "quarn/gr/gr3d.h"
#include "quarn/gr/gr_recorder.h"
#include "quarn/gr/directx/gr_d3d.h"
#include "quarn/gr/glide/gr_glide_mesh.h"
#include "quarn/gr/opengl/gr_opengl.h"

// Turns the current mesh into screen triangles, one group at a time. The setters only store
// pointers and settings in file-level variables; gr_mesh_render fades the alpha, and draw_mesh
// then opens the object frame, prepares the lights and walks the groups. For each group
// gr_mesh_prepare_group fills the single shared Scratch, submit hands it to the active renderer,
// and an overlay pass may reuse the same geometry with other colours. Because the next group
// overwrites Scratch, its contents must be consumed before another group is prepared.
static_assert(GR_MESH_MAX_VERTS == VIM_MAX_GROUP_VERTS && GR_MESH_MAX_FACES == VIM_MAX_GROUP_FACES,
              "the loader refuses exactly the groups the scratch arrays cannot hold");

const RenderStateWord Gr_mesh_state(1, 2, 3, 3, 4, 0);
const RenderStateWord Gr_mesh_additive_state(1, 2, 3, 2, 1, 0);

namespace {

// The mesh render state: wrapped bilinear texture, vertex colour and alpha,
// alpha blend, depth test and write, fog as the screen has it.
const RenderStateWord& Mesh_state = Gr_mesh_state;
// Beyond this screen distance the Glide and Direct3D rasterisers misdraw.
constexpr float FAR_SCREEN = 2048.0f;

// Borrowed, not owned: the mesh must outlive its use here. morph_positions also reads its
// morph_vertex_count, so groups passed to gr_mesh_prepare_group have to belong to this mesh.
VimMesh* Current = nullptr;
BaseCharacter* Character_base = nullptr;
character_instance* Character = nullptr;
// Borrowed array indexed by bone number; Skin_count is its bound, and compute_vertex skips bones
// at or above it.
const transform* Skin = nullptr;
int Skin_count = 0;
skeleton* Morph = nullptr;
int Morph_clock = 0;
// Any value of 0 or more switches on the second pass in draw_mesh.
int Overlay_bitmap = -1;
int Overlay_alpha = 255;
bool Overlay_additive = false;
int Envmap = -1;

GrMeshScratch Scratch;
vector Morphed[GR_MESH_MAX_VERTS];

// The current frame's projection, read once per mesh.
Gr3dFrame Frame;
// Depth scale times zmult, refreshed with Frame for each group; multiplied by 1/z it gives the
// depth value.
float Depth_k = 0.0f;

// The negated test also sends NaN to 0, which a plain v <= 0 would let through to the cast.
// Fractions are cut off: 127.9 gives 127.
uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

bool skinned() { return Skin != nullptr && Skin_count > 0; }

// Replaces the positions of the morph vertices of this group.
const vector* morph_positions(const VimGroup& g) {
  // Without a skin, a morph block or a map for this group, the stored positions are used directly
  // and nothing is copied.
  if (!skinned() || !Morph || !g.morph_map || !Current || !Morph->morph_tracks || !Morph->morph_vertex_indices)
    return g.positions;
  // Only mapped vertices are moved below, so the rest need their stored positions first. The copy
  // fits because gr_mesh_prepare_group has already refused groups above GR_MESH_MAX_VERTS.
  std::copy(g.positions, g.positions + g.vertex_count, Morphed);
  const int keys = Morph->morph_key_count;
  const float f = gr_mesh_morph_fraction(static_cast<float>(Morph_clock), static_cast<float>(Morph->first_tick),
                                         static_cast<float>(Morph->last_tick), keys);
  for (int m = 0; m < Morph->morph_vertex_count; m++) {
    // Two lookups lead from a track to a vertex: track m names a morph vertex of the mesh, and the
    // group's map turns that into a vertex of this group. An entry out of range at either step
    // leaves the track unused for this group.
    const int mesh_index = Morph->morph_vertex_indices[m];
    if (mesh_index < 0 || mesh_index >= Current->morph_vertex_count) continue;
    const int v = g.morph_map[mesh_index];
    if (v < 0 || v >= g.vertex_count) continue;
    Morphed[v] = gr_mesh_morph_position(Morph->morph_tracks[m], f, keys);
  }
  return Morphed;
}

void compute_vertex(const VimGroup& g, const vector* src, int i, const MeshDrawRecord& record, bool far_limit) {
  GrMeshScratch& s = Scratch;
  vector p = src[i];
  vector n = g.normals[i];
  if (skinned() && g.skin) {
    // Eight bytes per vertex: four weights, then the four bone numbers they belong to.
    const uint8_t* e = g.skin + 8 * i;
    vector sp(0, 0, 0), sn(0, 0, 0);
    for (int k = 0; k < 4; k++) {
      const int weight = e[k];
      if (weight == 0) continue;
      const int bone = e[4 + k];
      if (bone >= Skin_count) continue;
      vector tp, tn;
      Skin[bone].apply(tp, p);
      // The normal takes only the bone's rotation; a translation would change its direction.
      n.unrotated(tn, Skin[bone].orient);
      sp += tp * static_cast<float>(weight);
      sn += tn * static_cast<float>(weight);
    }
    // Weights count in sixteenths, so 12 and 4 blend two bones as 0.75 and 0.25. Blending can
    // shorten a normal, hence the normalisation after it.
    p = sp * (1.0f / 16.0f);
    n = sn * (1.0f / 16.0f);
    n.normalize_safe();
  }
  s.object[i] = p;
  s.normal[i] = n;
  // The subtraction needs the camera in the same space as the skinned vertex, which is why the
  // frame is read while the object instance is open.
  vector view = p - Frame.cam_pos;
  view.rotate(Frame.cam_orient);
  s.view[i] = view;
  // A vertex at or behind the eye has no screen position: 1/z would be
  // infinite (or mirrored) there.
  if (!(view.z > 0.0f)) {
    // Position and colour keep whatever an earlier group left there; the cleared visible flag
    // keeps every face using this vertex out of the index list.
    s.visible[i] = 0;
    s.w[i] = 0.0f;
    return;
  }
  const float w = 1.0f / view.z;
  // A view.x / view.z of -1 lands on x_offset, 0 on x_offset + x_scale and 1 on x_offset + 2 *
  // x_scale. The y line subtracts instead, because screen y grows downwards.
  const float sx = (view.x * w + 1.0f) * Frame.x_scale + static_cast<float>(Frame.x_offset);
  const float sy = (1.0f - view.y * w) * Frame.y_scale + static_cast<float>(Frame.y_offset);
  s.w[i] = w;
  if (far_limit && (std::fabs(sx) >= FAR_SCREEN || std::fabs(sy) >= FAR_SCREEN)) {
    s.visible[i] = 0;
    return;
  }
  s.visible[i] = 1;
  uint8_t r, gr, b;
  light_vertex_colour(r, gr, b, p, &n, true, false);
  if (gr_screen.tint_on) {
    // Example: colour 90, 120, 60 has mean 90; a red factor of 1.5 gives 135, and a factor of 3
    // gives 270, held at 255.
    const float mean = std::clamp((r + gr + b) / 3.0f, 0.0f, 255.0f);
    r = to_byte(mean * gr_screen.tint_r);
    gr = to_byte(mean * gr_screen.tint_g);
    b = to_byte(mean * gr_screen.tint_b);
  }
  s.colour[i][0] = r;
  s.colour[i][1] = gr;
  s.colour[i][2] = b;
  s.colour[i][3] = static_cast<uint8_t>(std::clamp(record.alpha, 0, 255));
  s.position[i][0] = sx;
  s.position[i][1] = sy;
  // Proportional to 1/z, so it rises steeply close to the eye; the cap keeps it within the depth
  // range.
  s.position[i][2] = std::min(Depth_k * w, Frame.zmax);
}

// Coordinates are stored multiplied by 1/z, with 1/z itself last, for perspective-correct
// interpolation. At depth 4, u = 0.5 is stored as 0.125 beside w = 0.25.
void set_tex(int i, const VimGroup& g) {
  const float w = Scratch.w[i];
  Scratch.tex[i][0] = g.uvs[2 * i] * w;
  Scratch.tex[i][1] = g.uvs[2 * i + 1] * w;
  Scratch.tex[i][2] = 0.0f;
  Scratch.tex[i][3] = w;
}

// False when the renderer skipped the group (Glide: its bitmap did not bind).
bool submit(int vertex_count, int bitmap, RenderStateWord state = Mesh_state) {
  switch (gr_screen.renderer) {
    case GR_OPENGL:
      // Only the indexes are passed: draw_mesh has already given OpenGL the addresses of the
      // vertex arrays.
      gr_opengl_mesh_draw(state, bitmap, Scratch.index, Scratch.index_count);
      break;
    case GR_DIRECT3D: {
      // Vertex fog reads each vertex's own fog value; with table fog the
      // device fogs by depth and the value is not looked at.
      static uint8_t fog[GR_MESH_MAX_VERTS];
      for (int i = 0; i < vertex_count; i++) fog[i] = static_cast<uint8_t>(gr_fog_value(Scratch.view[i].z));
      gr_d3d_mesh_draw(Scratch.position, Scratch.colour, Scratch.tex, vertex_count, state, bitmap, Scratch.index,
                       Scratch.index_count, fog);
      break;
    }
    case GR_GLIDE: return gr_glide_mesh_draw(state, bitmap, Scratch, vertex_count);
    case GR_RECORDER:
      if (gr_get_recorder()) gr_get_recorder()->mesh_group(Scratch, vertex_count, bitmap, state);
      break;
    default: break;
  }
  return true;
}

// The skin and morph block of the current instance, as of its last process.
void take_character() {
  // Without an instance, a skin or morph set directly through the setters stays in force.
  if (!Character) return;
  gr_mesh_set_skin(Character->skin, Character->skin ? Character->bone_count() : 0);
  BaseCharacter* base = Character_base ? Character_base : Character->base;
  // Cleared first so that a morph block from an earlier draw cannot carry over when neither
  // animation below has one.
  Morph = nullptr;
  if (!base || !Character->ticks) return;
  const int slots = std::min(base->anim_count, static_cast<int32_t>(MAX_CHARACTER_ANIMS));
  // The root animation is tried before the cycle animation, and the first with morph tracks wins,
  // together with its own clock.
  for (int a : {Character->root_anim, Character->cycle_anim}) {
    if (a < 0 || a >= slots || !base->anims[a]) continue;
    skeleton* s = base->anims[a];
    if (s->morph_vertex_count > 0 && s->morph_tracks) {
      gr_mesh_set_morph(s, Character->ticks[a]);
      return;
    }
  }
}

void draw_mesh(VimMesh* mesh, const vector& position, const matrix& orient, const MeshDrawRecord& record) {
  // Tested before anything is opened, so this return has no instance or lights to undo.
  if (gr_screen.renderer != GR_OPENGL && gr_screen.renderer != GR_GLIDE && gr_screen.renderer != GR_DIRECT3D &&
      gr_screen.renderer != GR_RECORDER)
    return;
  take_character();
  vector centre;
  // The light search uses the mesh's bounding sphere, so its centre is turned and moved to where
  // the object stands. Only then are the gathered lights converted to the object's frame, where
  // compute_vertex lights its vertices.
  mesh->centre.unrotated(centre, orient);
  centre += position;
  gr_3d_start_instance(position, orient, true);
  lights_gather(centre, mesh->radius);
  lights_to_frame(position, orient);
  lights_set_view_space(true);

  // Once per mesh is enough, since Scratch stays at the same address while its contents change
  // from group to group.
  if (gr_screen.renderer == GR_OPENGL) gr_opengl_mesh_arrays(Scratch.position, Scratch.colour, Scratch.tex);
  for (int gi = 0; gi < mesh->group_count; gi++) {
    const VimGroup& g = mesh->groups[gi];
    const bool far_limit = gr_screen.renderer == GR_GLIDE || gr_screen.renderer == GR_DIRECT3D;
    if (!gr_mesh_prepare_group(g, record, far_limit)) continue;
    // A mesh has VIM_MAX_BITMAPS slots, and so has an override list; a
    // slot beyond them names no bitmap.
    int bitmap = -1;
    if (g.bitmap_slot < VIM_MAX_BITMAPS)
      bitmap = record.bitmaps ? record.bitmaps[g.bitmap_slot] : mesh->bitmaps[g.bitmap_slot];
    if (Scratch.index_count == 0) continue;
    // A group whose own pass was skipped gets no overlay either.
    if (!submit(g.vertex_count, bitmap)) continue;
    if (Overlay_bitmap >= 0) {
      // The overlay reuses positions, texture coordinates and indexes; only the colours are
      // replaced. On Glide, a mesh alpha of 200 under an overlay alpha of 128 gives 200 * 128 /
      // 255 = 100.
      for (int i = 0; i < g.vertex_count; i++) {
        Scratch.colour[i][0] = record.r;
        Scratch.colour[i][1] = record.g;
        Scratch.colour[i][2] = record.b;
        // Glide scales the mesh's own alpha by the overlay's.
        Scratch.colour[i][3] = static_cast<uint8_t>(
            gr_screen.renderer == GR_GLIDE ? Scratch.colour[i][3] * Overlay_alpha / 255 : Overlay_alpha);
      }
      submit(g.vertex_count, Overlay_bitmap, Overlay_additive ? Gr_mesh_additive_state : Gr_mesh_state);
    }
  }

  // Undoes the setup above; a new exit from the loop must still pass through here, or the lights
  // and the instance stay in place for later drawing.
  lights_set_view_space(false);
  lights_pop();
  gr_3d_end_instance();
}

}  // namespace

// Skin and morph are not taken here but at each draw, so the instance must stay alive until it is
// replaced or ended. Ending it clears both, so the next mesh draws unskinned.
void gr_mesh_set_character(BaseCharacter* base, character_instance* instance) {
  Character_base = base;
  Character = instance;
  if (!instance) {
    gr_mesh_set_skin(nullptr, 0);
    gr_mesh_set_morph(nullptr, 0);
  }
}

// Keeps the pointer without copying, so the transforms must remain valid through the draw.
void gr_mesh_set_skin(const transform* skin, int bone_count) {
  Skin = skin;
  Skin_count = skin ? bone_count : 0;
}

void gr_mesh_set_morph(skeleton* anim, int clock) {
  Morph = anim;
  Morph_clock = clock;
}
void gr_mesh_set_current(VimMesh* mesh) { Current = mesh; }
VimMesh* gr_mesh_get_current() { return Current; }
bool gr_mesh_has_current() { return Current != nullptr; }

void gr_mesh_set_overlay(int bitmap, int alpha, bool additive) {
  Overlay_bitmap = bitmap;
  Overlay_alpha = std::clamp(alpha, 0, 255);
  Overlay_additive = additive;
}

void gr_mesh_render(const vector& position, const matrix& orient, MeshDrawRecord& record) {
  if (!Current) return;
  // The faded alpha is written back to the caller's record, even for a hidden mesh. A record
  // reused for another draw needs its alpha set again, or the fade is applied twice.
  record.alpha = gr_mesh_distance_alpha(record.alpha, position);
  if (record.flags & MESH_DRAW_HIDDEN) return;
  draw_mesh(Current, position, orient, record);
}

int gr_mesh_distance_alpha(int alpha, const vector& world) {
  GrVertex v;
  gr_3d_rotate_point(v, world);
  return gr_fog_alpha(alpha, v.z);
}

int gr_fog_alpha(int alpha, float depth) {
  if (!gr_screen.fog_on || depth <= gr_screen.fog_alpha_near) return alpha;
  // Linear fade: with far 100 and scale 0.02, depth 75 gives 0.5, so alpha 200 becomes 100. At or
  // past the far depth the result is 0.
  const float k = std::max(0.0f, (gr_screen.fog_alpha_far - depth) * gr_screen.fog_alpha_scale);
  return static_cast<int>(static_cast<float>(alpha) * std::min(k, 1.0f));
}

int gr_fog_value(float depth) {
  if (!gr_screen.fog_on || depth <= gr_screen.fog_start) return 255;
  const float k = std::max(0.0f, (gr_screen.fog_end - depth) * gr_screen.fog_scale);
  return static_cast<int>(255.0f * std::min(k, 1.0f));
}

int gr_envmap_load() {
  Envmap = bm_load("refmap01.tga");
  return Envmap;
}

int gr_envmap_handle() { return Envmap; }

// Maps the clock onto key units: ticks 100 to 200 with 10 keys put clock 150 at 5. The last tick
// gives 10, which gr_mesh_morph_position resolves to the last key.
float gr_mesh_morph_fraction(float clock, float first_tick, float last_tick, int key_count) {
  const float span = last_tick - first_tick;
  // One tick of animation has no key range to lie in: the first key.
  if (!(span != 0.0f) || !std::isfinite(span)) return 0.0f;
  return (clock - first_tick) / span * static_cast<float>(key_count);
}

vector gr_mesh_morph_position(MorphTrack& t, float f, int key_count) {
  // The track's own keys bound the search whatever the animation's count says.
  const int n = t.key_count;
  if (n < 1 || !t.keys) return vector(0, 0, 0);
  if (!std::isfinite(f)) return t.keys[0].position;
  if (!(f < static_cast<float>(key_count - 1)) || n < 2) return t.keys[n - 1].position;
  // At least 1, because the search also looks at key k - 1.
  const int start = std::clamp(static_cast<int>(t.cursor), 1, n - 1);
  auto frame = [&](int k) { return static_cast<float>(t.keys[k].frame); };
  int found = -1;
  // Searches onward from the last hit, then from the start for a clock that jumped back. With keys
  // at frames 0, 4 and 10 and cursor 1, f = 6 finds key 2; a later f = 2 fails there and the
  // second loop finds key 1.
  for (int k = start; k < n && found < 0; k++)
    if (frame(k) >= f && frame(k - 1) < f) found = k;
  for (int k = 1; k <= start && found < 0; k++)
    if (frame(k) >= f) found = k;
  if (found < 0) return t.keys[n - 1].position;
  t.cursor = static_cast<uint16_t>(found);
  const float f0 = frame(found - 1), f1 = frame(found);
  // For f = 6 between frames 4 and 10 this is 1/3. Keys sharing a frame would divide by zero, so
  // the later one is taken whole.
  const float a = f1 > f0 ? std::clamp((f - f0) / (f1 - f0), 0.0f, 1.0f) : 1.0f;
  const vector& p0 = t.keys[found - 1].position;
  return p0 + (t.keys[found].position - p0) * a;
}

const GrMeshScratch& gr_mesh_scratch() { return Scratch; }

bool gr_mesh_prepare_group(const VimGroup& g, const MeshDrawRecord& record, bool far_limit) {
  // Reset before the checks, so a refused group leaves no indexes of the previous one behind.
  Scratch.index_count = 0;
  if (g.face_count == 0 || g.bitmap_slot < 0) return false;
  if (g.vertex_count > GR_MESH_MAX_VERTS || g.face_count > GR_MESH_MAX_FACES) return false;
  gr_3d_get_frame(Frame);
  Depth_k = Frame.depth_scale * Frame.zmult;
  const vector* src = morph_positions(g);
  for (int i = 0; i < g.vertex_count; i++) {
    // The distance back to an earlier vertex with the same result: 3 at vertex 10 copies vertex 7,
    // which ascending order has already finished. A negative or too large distance means the
    // vertex is computed.
    const int d = g.dup_map[i];
    if (d < 0 || d > i) {
      compute_vertex(g, src, i, record, far_limit);
    } else {
      const int from = i - d;
      Scratch.visible[i] = Scratch.visible[from];
      Scratch.w[i] = Scratch.w[from];
      Scratch.view[i] = Scratch.view[from];
      Scratch.object[i] = Scratch.object[from];
      Scratch.normal[i] = Scratch.normal[from];
      std::copy(Scratch.position[from], Scratch.position[from] + 3, Scratch.position[i]);
      std::copy(Scratch.colour[from], Scratch.colour[from] + 4, Scratch.colour[i]);
    }
    // Runs for copied vertices too, since each has its own texture coordinates.
    set_tex(i, g);
  }

  const int hide = record.hide_mask << VIM_FACE_HIDE_SHIFT;
  for (int f = 0; f < g.face_count; f++) {
    const VimFace& face = g.faces[f];
    if (hide & face.flags) continue;
    const uint32_t a = face.v[0], b = face.v[1], c = face.v[2];
    if (a >= g.vertex_count || b >= g.vertex_count || c >= g.vertex_count) continue;
    // Triangles are not clipped here: one unusable corner drops the whole face.
    if (!Scratch.visible[a] || !Scratch.visible[b] || !Scratch.visible[c]) continue;
    if (!(face.flags & VIM_FACE_TWO_SIDED)) {
      vector n;
      (Scratch.object[b] - Scratch.object[a]).cross(n, Scratch.object[c] - Scratch.object[a]);
      // Only the sign matters, so the normal is not normalised. A face seen edge-on or without
      // area gives 0 and is dropped as well.
      if (vector::dot(n, Scratch.object[a] - Frame.cam_pos) >= 0.0f) continue;
    }
    Scratch.index[Scratch.index_count++] = static_cast<uint16_t>(a);
    Scratch.index[Scratch.index_count++] = static_cast<uint16_t>(b);
    Scratch.index[Scratch.index_count++] = static_cast<uint16_t>(c);
  }
  // True even when no face survived; draw_mesh checks index_count before submitting.
  return true;
}
