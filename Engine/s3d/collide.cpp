// The collision tree is a node tree whose every node holds the faces lying
// on its plane: walking the side the segment starts on first, then the
// node's own faces, then the far side, meets faces in the order a ray does.
#include "Engine/s3d/collide.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "quarn/math/intersect.h"

int Collide_last_instance = -1;
const LevelFace* Collide_last_face = nullptr;

namespace {

struct Walk {
  const LevelMesh* mesh;
  vector start;   // mesh space
  vector delta;
  float radius;
  bool sphere;
  CollisionResult* res;  // this instance's contacts
  int instance;
  float bound;  // contacts no nearer than this are of no use
  bool plumb;   // a ray along y alone, of moderate size (see beside_level_face)
  const struct FacePrep* prep;  // the mesh's faces made ready for rays, or null
  const struct NodePrep* nodes;  // the mesh's tree nodes decoded, or null
  bool moderate = false;
  const struct AxisFace* axis_faces = nullptr;  // by face-list slot (see AxisFace), with prep  // a ray whose start and move are within Moderate_size on every axis
};

// A tree node as the walk reads it: the plane decoded from its word, and its
// children as indices (-1 none), by side: child[0] on the plane's front,
// child[1] behind it. The plane is the very value the word decodes to.
struct alignas(16) NodePrep {
  float nx, ny, nz, d;
  int child[2];
  uint32_t word2;  // the node's faces; the low bits, a child index on file, hold Node_* flags
  int unused;
};

// A prepared node's faces all cross a ray at the same fraction and point
// (see ray_shared_plane); their normal lies along axis (word2 & Node_axis) - 1,
// or Node_axis bits 0: along none.
constexpr uint32_t Node_shared_plane = 0x1;
constexpr uint32_t Node_axis = 0x6;
constexpr int Node_axis_shift = 1;

vector corner(const Walk& w, const LevelFace& f, int i) { return w.mesh->positions[f.v[i]]; }

// Coordinates up to this size keep every product of the edge tests finite.
constexpr float Moderate_size = 1e15f;

bool moderate(const vector& v) {
  const __m128 size = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_setr_ps(v.x, v.y, v.z, 0.0f));
  return _mm_movemask_ps(_mm_cmple_ps(size, _mm_set1_ps(Moderate_size))) == 0xF;  // NaN is not
}

// A triangle's three edges side by side, one lane an edge: its start corner
// and its vector. The lanes do exactly the arithmetic of one edge's scalar
// test each, and the caller takes one branch at the end: which edge a random
// point falls outside of is a guess the branch predictor keeps losing.
struct Edges {
  __m128 x0, y0, z0;  // start corners a, b, c
  __m128 ex, ey, ez;  // b - a, c - b, a - c
  Edges(const vector& a, const vector& b, const vector& c)
      : x0(_mm_setr_ps(a.x, b.x, c.x, 0.0f)),
        y0(_mm_setr_ps(a.y, b.y, c.y, 0.0f)),
        z0(_mm_setr_ps(a.z, b.z, c.z, 0.0f)),
        ex(_mm_sub_ps(_mm_setr_ps(b.x, c.x, a.x, 0.0f), x0)),
        ey(_mm_sub_ps(_mm_setr_ps(b.y, c.y, a.y, 0.0f), y0)),
        ez(_mm_sub_ps(_mm_setr_ps(b.z, c.z, a.z, 0.0f), z0)) {}
  // The edges whose side value falls below the slack (a hair of each edge's
  // length squared): the point lies outside them.
  int outside(const __m128& side) const {
    const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)), _mm_mul_ps(ez, ez));
    return _mm_movemask_ps(_mm_cmplt_ps(side, _mm_mul_ps(_mm_set1_ps(-1e-5f), len2))) & 7;
  }
};

// What a ray's face test works out from the corners alone, kept per face
// of each mesh: the same values in the same lanes, so a prepared face gives
// bit for bit what its corners give.
struct alignas(16) FacePrep {
  Edges e;
  __m128 slack;  // -1e-5 of each edge's length squared
  vector centroid;
  FacePrep(const vector& a, const vector& b, const vector& c)
      : e(a, b, c),
        slack(_mm_mul_ps(_mm_set1_ps(-1e-5f), _mm_add_ps(_mm_add_ps(_mm_mul_ps(e.ex, e.ex), _mm_mul_ps(e.ey, e.ey)),
                                                         _mm_mul_ps(e.ez, e.ez)))),
        centroid((a + b + c) * (1.0f / 3.0f)) {}
  int outside(const __m128& side) const { return _mm_movemask_ps(_mm_cmplt_ps(side, slack)) & 7; }
};

// What the edge test of a face in a list along an axis (see first_inside)
// reads, a face to a cache line: of each corner and edge only the two
// coordinates across the axis, and the slack, the very values of its
// FacePrep, and the face's index. Kept by face-list slot, so a list's faces
// lie side by side; the slot of the list's count (the head) holds what its
// crossing reads: the normal's term along the axis (u0[0]) and the
// centroid's (u0[1]) of the list's first face, and in tag its two-sided flag
// (bit 0) and the list's count (from bit 1). A walk then reads neither the
// face list nor a face until it has a contact.
struct alignas(64) AxisFace {
  float u0[3], v0[3], eu[3], ev[3], slack[3];
  uint32_t tag;  // the face's index; at the head, two-sided and count
};

// Edges count as inside, with a hair of slack: a ray down the edge two
// faces share must not slip between them by rounding.
template <typename E>
bool inside_edges(const vector& p, const E& e, const Edges& g, const vector& n) {
  // (edge x (p - start)) . n
  const __m128 dx = _mm_sub_ps(_mm_set1_ps(p.x), g.x0), dy = _mm_sub_ps(_mm_set1_ps(p.y), g.y0),
               dz = _mm_sub_ps(_mm_set1_ps(p.z), g.z0);
  const __m128 cx = _mm_sub_ps(_mm_mul_ps(g.ey, dz), _mm_mul_ps(g.ez, dy));
  const __m128 cy = _mm_sub_ps(_mm_mul_ps(g.ez, dx), _mm_mul_ps(g.ex, dz));
  const __m128 cz = _mm_sub_ps(_mm_mul_ps(g.ex, dy), _mm_mul_ps(g.ey, dx));
  const __m128 side = _mm_add_ps(_mm_add_ps(_mm_mul_ps(cx, _mm_set1_ps(n.x)), _mm_mul_ps(cy, _mm_set1_ps(n.y))),
                                 _mm_mul_ps(cz, _mm_set1_ps(n.z)));
  return e.outside(side) == 0;
}

bool inside_triangle(const vector& p, const vector& a, const vector& b, const vector& c, const vector& n) {
  const Edges e(a, b, c);
  return inside_edges(p, e, e, n);
}

void accept(Walk& w, const LevelFace& f, float t, const vector& point, const vector& normal, int kind) {
  CollisionResult& r = *w.res;
  r.count++;
  r.fraction = t;
  r.point = point;
  if (kind == 0) r.normal = normal;
  r.kind = kind;
  r.instance = w.instance;
  r.face = &f;
  Collide_last_instance = w.instance;
  Collide_last_face = &f;
}

float best_fraction(const Walk& w) { return w.res->count > 0 ? std::min(w.bound, w.res->fraction) : w.bound; }

// A ray's walk ends at its first contact, so every face it tests has only
// the nearest contact of earlier instances (w.bound) to beat. One branch on
// the outcome: which test a face fails is a guess the predictor keeps losing.
// Floor probes are the commonest query: a ray along y alone (in mesh space)
// meets a level face (normal along y alone) where the ray already is in x and
// z, so the face's edge tests need no contact fraction, and the many faces of
// a floor the ray passes beside are turned away before any division. Each
// lane does what the full edge test does: there n.x and n.z are 0, so their
// terms add only zeros (the sizes checked for plumb keep every product
// finite), and whether x and z carry a zero's sign changes no comparison.
template <typename E>
bool beside_level_face(const Walk& w, const E& e, const Edges& g, float ny) {
  const __m128 dx = _mm_sub_ps(_mm_set1_ps(w.start.x), g.x0), dz = _mm_sub_ps(_mm_set1_ps(w.start.z), g.z0);
  const __m128 cy = _mm_sub_ps(_mm_mul_ps(g.ez, dx), _mm_mul_ps(g.ex, dz));
  return e.outside(_mm_mul_ps(cy, _mm_set1_ps(ny))) != 0;
}

// The test of one face from its edges and centroid, worked out here or
// prepared at the first query.
template <typename E>
bool ray_face_from(Walk& w, const LevelFace& f, const E& e, const Edges& g, const vector& centroid) {
  const float facing = vector::dot(f.normal, w.delta);
  const bool back = facing > 0.0f;
  if (back && !(f.flags & FACE_TWO_SIDED)) return false;
  const vector n = back ? -f.normal : f.normal;
  // A zero normal (a degenerate face) gives dn 0 and no contact.
  const float dn = vector::dot(n, w.delta);
  if (w.plumb && f.normal.x == 0.0f && f.normal.z == 0.0f && beside_level_face(w, e, g, f.normal.y)) return false;
  const float t = vector::dot(n, centroid - w.start) / dn;
  const vector p = w.start + w.delta * t;
  if (!((dn != 0.0f) & (t >= 0.0f) & (t <= 1.0f) & (t < w.bound) & inside_edges(p, e, g, f.normal))) return false;
  accept(w, f, t, p, n, 0);
  return true;
}

bool ray_face(Walk& w, const LevelFace& f) {
  if (w.prep) {
    const FacePrep& fp = w.prep[&f - w.mesh->faces];
    return ray_face_from(w, f, fp, fp.e, fp.centroid);
  }
  const vector a = corner(w, f, 0), b = corner(w, f, 1), c = corner(w, f, 2);
  const Edges e(a, b, c);
  return ray_face_from(w, f, e, e, (a + b + c) * (1.0f / 3.0f));
}

bool sphere_face(Walk& w, const LevelFace& f) {
  vector n = f.normal;
  if (vector::dot(n, w.delta) > 0.0f) {
    if (!(f.flags & FACE_ALPHA)) return false;
    n = -n;
  }
  // A prepared face gives its centroid and edges (the same values its
  // corners give); the corners themselves are read only for the sweep
  // against the edges.
  const FacePrep* fp = w.prep ? &w.prep[&f - w.mesh->faces] : nullptr;
  const vector centroid = fp ? fp->centroid : (corner(w, f, 0) + corner(w, f, 1) + corner(w, f, 2)) * (1.0f / 3.0f);
  const float d0 = vector::dot(n, w.start - centroid);
  const float dn = vector::dot(n, w.delta);
  // Already wholly behind the face: it has passed it.
  if (d0 < -w.radius) return false;
  float t;
  if (d0 <= w.radius) t = 0.0f;
  else if (dn < 0.0f) t = (d0 - w.radius) / -dn;
  else return false;
  if (t > 1.0f) return false;
  const vector centre = w.start + w.delta * t;
  const vector on_plane = centre - n * vector::dot(n, centre - centroid);
  // Meeting the plane inside the face, the sphere meets nothing of the face
  // sooner. The edges' own test can put a contact a rounding sooner; were
  // it let in whenever a nearer contact elsewhere turns this one away, the
  // answer would hang on the order the instances are walked in.
  if (fp ? inside_edges(on_plane, *fp, fp->e, f.normal)
         : inside_triangle(on_plane, corner(w, f, 0), corner(w, f, 1), corner(w, f, 2), f.normal)) {
    if (t < best_fraction(w)) accept(w, f, t, on_plane, n, 0);
    else w.res->count++;
    return true;
  }
  const vector a = corner(w, f, 0), b = corner(w, f, 1), c = corner(w, f, 2);
  const vector* pts[3] = {&a, &b, &c};
  vector p;
  float te;
  if (!ix_moving_sphere_polygon(p, w.start, w.delta, w.radius, 3, pts, te) || te > 1.0f) return false;
  if (te < best_fraction(w)) {
    accept(w, f, te, p, n, 1);
  } else {
    w.res->count++;
  }
  return true;
}

// An edge lane set by axis: the start corners' coordinates on x, y, z, then
// the edges' (picked by index, so a list's axis costs no branch per face).
constexpr __m128 Edges::*Edge_lanes[6] = {&Edges::x0, &Edges::y0, &Edges::z0, &Edges::ex, &Edges::ey, &Edges::ez};

// The first face of a shared list (see ray_shared_plane) whose edges the
// point lies inside, or 0: its index in the list. With a normal along one
// axis only that axis's term of the edge test is worked out: the other two
// are zeros (every product is finite at moderate sizes), so the side values
// and their comparisons are those of inside_edges. (Testing every face and
// taking the first inside from a mask measured no faster.)
inline __attribute__((always_inline)) uint32_t first_inside(const Walk& w, const uint16_t* list, const vector& p, int axis) {
  const uint32_t count = list[0];
  if (axis < 0) {
    for (uint32_t k = 1; k <= count; k++) {
      const FacePrep& fp = w.prep[list[k]];
      if (inside_edges(p, fp, fp.e, w.mesh->faces[list[k]].normal)) return k;
    }
    return 0;
  }
  // The axis's term: (edge x (p - start)) along it, from the other two axes
  // in turn.
  const int u = axis == 2 ? 0 : axis + 1, v = axis == 0 ? 2 : axis - 1;
  const float at[3] = {p.x, p.y, p.z};
  const __m128 pu = _mm_set1_ps(at[u]), pv = _mm_set1_ps(at[v]);
  const __m128 n = _mm_set1_ps(w.mesh->faces[list[1]].normal[axis]);
  const auto ou = Edge_lanes[u], ov = Edge_lanes[v], eu = Edge_lanes[3 + u], ev = Edge_lanes[3 + v];
  for (uint32_t k = 1; k <= count; k++) {
    const FacePrep& fp = w.prep[list[k]];
    const __m128 du = _mm_sub_ps(pu, fp.e.*ou), dv = _mm_sub_ps(pv, fp.e.*ov);
    const __m128 c = _mm_sub_ps(_mm_mul_ps(fp.e.*eu, dv), _mm_mul_ps(fp.e.*ev, du));
    if (fp.outside(_mm_mul_ps(c, n)) == 0) return k;
  }
  return 0;
}

// ray_shared_plane for a moderate ray and a list whose normal lies along one
// axis: every product is finite, so the dot products with the normal are,
// value for value, their one term along the axis (the other terms are zeros,
// and adding a zero to a sum that is not zero changes no bit; where the sum
// is zero, facing and dn are rejected as zeros of either sign are, and num
// sends the list to its faces alone). Flipping the normal for a ray from
// behind flips both num and dn, which leaves their quotient's bits alone.
int ray_shared_axis_plane(Walk& w, const uint16_t* list, int axis) {
  const AxisFace* at = w.axis_faces + (list - w.mesh->tree.face_list);
  const float na = at->u0[0];
  const float facing = na * w.delta[axis];
  const bool back = facing > 0.0f;
  if (back && !(at->tag & 1)) return 0;
  const float num = na * (at->u0[1] - w.start[axis]);
  if (num == 0.0f) return -1;
  const float t = num / facing;
  if (!((facing != 0.0f) & (t >= 0.0f) & (t <= 1.0f) & (t < w.bound))) return 0;
  const vector p = w.start + w.delta * t;
  static constexpr int8_t Next[3] = {1, 2, 0}, Prev[3] = {2, 0, 1};
  const __m128 pu = _mm_set1_ps(p[Next[axis]]), pv = _mm_set1_ps(p[Prev[axis]]), n = _mm_set1_ps(na);
  const uint32_t count = at->tag >> 1;
  for (uint32_t k = 1; k <= count; k++) {
    // Four floats from each row: the fourth, the next row's first, reaches
    // only the fourth lane, which no comparison keeps.
    const AxisFace& a = at[k];
    const __m128 du = _mm_sub_ps(pu, _mm_loadu_ps(a.u0)), dv = _mm_sub_ps(pv, _mm_loadu_ps(a.v0));
    const __m128 c = _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(a.eu), dv), _mm_mul_ps(_mm_loadu_ps(a.ev), du));
    if (_mm_movemask_ps(_mm_cmplt_ps(_mm_mul_ps(c, n), _mm_loadu_ps(a.slack))) & 7) continue;
    const LevelFace& f = w.mesh->faces[a.tag];
    accept(w, f, t, p, back ? -f.normal : f.normal, 0);
    return 1;
  }
  return 0;
}

// The faces of a list prepared as sharing their plane crossing: they have
// one normal (its zeros may differ in sign) and, where it is not zero, one
// centroid, so the contact fraction and point each of them works out are
// the very same bits (a term of a zero normal component adds a zero, which
// changes no sum that is not zero itself, and at moderate sizes no
// difference overflows for one face and not another). Each face still
// reports its own normal. One crossing, then each face's edges: a ray that
// comes near the plane without crossing it in reach costs one test for the
// whole list. The floor probes' shortcut is not needed here: where it turns
// a face away, the face's edge test does too. -1: work out each face alone
// (a zero crossing, whose sign may differ from face to face, or a ray too
// large).
int ray_shared_plane(Walk& w, const uint16_t* list, uint32_t word2) {
  const int axis = static_cast<int>((word2 & Node_axis) >> Node_axis_shift) - 1;
  if (axis >= 0 && w.moderate) return ray_shared_axis_plane(w, list, axis);
  const LevelFace& first = w.mesh->faces[list[1]];
  const float facing = vector::dot(first.normal, w.delta);
  const bool back = facing > 0.0f;
  if (back && !(first.flags & FACE_TWO_SIDED)) return 0;
  const vector n = back ? -first.normal : first.normal;
  const float dn = vector::dot(n, w.delta);
  const float num = vector::dot(n, w.prep[list[1]].centroid - w.start);
  if (num == 0.0f || !w.moderate) return -1;
  const float t = num / dn;
  if (!((dn != 0.0f) & (t >= 0.0f) & (t <= 1.0f) & (t < w.bound))) return 0;
  const vector p = w.start + w.delta * t;
  const uint32_t k = first_inside(w, list, p, axis);
  if (k == 0) return 0;
  const LevelFace& f = w.mesh->faces[list[k]];
  accept(w, f, t, p, back ? -f.normal : f.normal, 0);
  return 1;
}

template <bool Sphere>
bool test_face(Walk& w, const LevelFace& f) {
  if constexpr (Sphere) return !f.normal.is_zero() && sphere_face(w, f);
  return ray_face(w, f);
}

// The faces of one node; true when one gave a contact.
template <bool Sphere>
bool node_faces(Walk& w, const CollisionTree& t, uint32_t word2) {
  const uint32_t ref = (word2 >> 16) & 0x7FFF;
  if (word2 & CNODE_FACE_LIST) {
    const uint16_t* list = t.face_list + ref;
    if (!Sphere && (word2 & Node_shared_plane)) {
      const int shared = ray_shared_plane(w, list, word2);
      if (shared >= 0) return shared;
    }
    const uint32_t count = list[0];
    bool hit = false;
    for (uint32_t k = 1; k <= count && (Sphere || !hit); k++) hit |= test_face<Sphere>(w, w.mesh->faces[list[k]]);
    return hit;
  }
  if (ref == CNODE_NO_FACE) return false;
  return test_face<Sphere>(w, w.mesh->faces[ref]);
}

NodePrep prepare_node(const CollisionNode& n) {
  const vector normal = collide_node_normal(n.word0);
  const int c = static_cast<int>(n.word2 & 0xFFFF);
  const bool has_first = n.word0 & CNODE_FIRST_CHILD, has_second = n.word0 & CNODE_SECOND_CHILD;
  return NodePrep{normal.x, normal.y, normal.z, n.d, {has_first ? c : -1, has_second ? (has_first ? c + 1 : c) : -1},
                  n.word2 & 0xFFFF0000u, 0};
}

// The walk of a mesh's tree. A node with no child on the side the segment
// starts on would be pushed and popped straight away: its faces are looked
// at and its far side walked at once instead, which visits the same nodes
// and faces in the same order with the same stretches. `Prepared` is for
// callers that know the mesh's nodes are made ready (a ray's own path).
template <bool Sphere, bool Prepared = false>
void walk_tree(Walk& w) {
  const CollisionTree& t = w.mesh->tree;
  // Each pending far side keeps the part of the segment that can reach it
  // (plane slack included), so a long segment stops visiting subtrees its
  // remaining stretch never comes near. A ray's contacts beyond the nearest
  // one already found are refused anyway, which bounds the segment too.
  struct Entry {
    int far;
    uint32_t word2;
    float t0, t1;
  } stack[COLLISION_STACK_SIZE];
  int sp = 0;
  // A sphere reaches a plane its centre passes within its radius of.
  const float band = COLLIDE_TOLERANCE + (Sphere ? w.radius : 0.0f);
  // The segment is held in locals: the face tests take the walk by
  // reference, and its start would be read again after each.
  const float sx = w.start.x, sy = w.start.y, sz = w.start.z;
  const vector end = w.start + w.delta;
  const float ex = end.x, ey = end.y, ez = end.z;
  float t0 = 0.0f, t1 = 1.0f;
  if (!Sphere && w.bound < 1.0f) t1 = std::max(w.bound, 0.0f);
  int node = 0;
  for (;;) {
    while (node >= 0) {
      NodePrep decoded;
      if (!Prepared && !w.nodes) decoded = prepare_node(t.nodes[node]);
      const NodePrep& n = Prepared || w.nodes ? w.nodes[node] : decoded;
      // The dot products of the plane with the two ends, term by term in
      // vector::dot's order.
      const float sa = n.nx * sx + n.ny * sy + n.nz * sz + n.d;
      const float ds = n.nx * ex + n.ny * ey + n.nz * ez + n.d - sa;
      const float s0 = sa + ds * t0, s1 = sa + ds * t1;
      // The rest of the step for each side the segment starts on, apart: the
      // next node is then read from a known place once the branch is
      // guessed, not only once s0 is worked out.
      const auto step = [&](auto side) __attribute__((always_inline)) {
        constexpr bool front = decltype(side)::value;
        const int near = n.child[!front];
        const int far = n.child[front];
        // The stretch on the near side reaches as far as -band past the
        // plane (front) or +band before it (back); the far side starts where
        // the segment comes within band of the plane from the other side.
        // (Choosing these without branches measured no faster: the division
        // then sits on the path to the next node.)
        const bool crossing = front ? ds < 0.0f : ds > 0.0f;
        float far_t0 = t0, near_t1 = t1;
        if (crossing) {
          const float inv = 1.0f / ds;
          far_t0 = std::max(t0, ((front ? band : -band) - sa) * inv);
          near_t1 = std::max(std::min(t1, ((front ? -band : band) - sa) * inv), t0);
        }
        if ((std::min(s0, s1) <= band) & (std::max(s0, s1) >= -band) & (sp < COLLISION_STACK_SIZE)) {
          if (near < 0) {
            // A ray's first contact in this order is its nearest; a sphere
            // can touch a far face before a near one, so it looks at every
            // face it reaches.
            if (node_faces<Sphere>(w, t, n.word2) && !Sphere) return true;
            node = far;
            t0 = far_t0;
            return false;
          }
          stack[sp++] = Entry{far, n.word2, far_t0, t1};
        }
        node = near;
        t1 = near_t1;
        return false;
      };
      if (s0 >= 0.0f ? step(std::true_type{}) : step(std::false_type{})) return;
    }
    if (sp == 0) return;
    const Entry e = stack[--sp];
    // A ray's first contact in this order is its nearest; a sphere can touch
    // a far face before a near one, so it looks at every face it reaches.
    if (node_faces<Sphere>(w, t, e.word2) && !Sphere) return;
    node = e.far;
    t0 = e.t0;
    t1 = e.t1;
  }
}


// Whether the segment comes within `pad` of the box (slab test).
bool segment_near_box(const vector& start, const vector& delta, const vector& lo, const vector& hi, float pad,
                      float t1) {
  float t0 = 0.0f;
  for (int a = 0; a < 3; a++) {
    const float s = start[a], d = delta[a], min = lo[a] - pad, max = hi[a] + pad;
    if (d == 0.0f) {
      if (s < min || s > max) return false;
      continue;
    }
    const float inv = 1.0f / d;
    const float ta = (min - s) * inv, tb = (max - s) * inv;
    // The nearer and farther crossings chosen without a branch (which one
    // is nearer is a coin toss for rays in any direction).
    t0 = std::max(t0, std::min(ta, tb));
    t1 = std::min(t1, std::max(tb, ta));
  }
  return t0 <= t1;
}

void merge(CollisionResult* into, const CollisionResult& c) {
  if (c.count <= 0) return;
  if (into->count == 0 || !(into->fraction < c.fraction)) {
    const int count = into->count + c.count;
    *into = c;
    into->count = count;
  } else {
    into->count++;
  }
}

void reset_result(CollisionResult* r) {
  r->count = 0;
  r->kind = 0;
  r->face = nullptr;
  r->fraction = 1.0f;
  r->instance = -1;
  r->point.zero();
  r->normal.zero();
}

}  // namespace

namespace {

// Every walk step decodes a node normal: three table reads instead of three
// conversions, with the very same values (built at compile time, so no
// query can run before it is filled).
struct NormalSteps {
  float v[1024];
};
constexpr NormalSteps make_normal_steps() {
  constexpr float step = 2.0f / 1023.0f;
  NormalSteps s{};
  for (uint32_t q = 0; q < 1024; q++) s.v[q] = static_cast<float>(q) * step - 1.0f;
  return s;
}
constexpr NormalSteps Normal_steps = make_normal_steps();

}  // namespace

vector collide_node_normal(uint32_t word0) {
  const float* v = Normal_steps.v;
  return vector{v[word0 & 0x3FF], v[(word0 >> 10) & 0x3FF], v[(word0 >> 20) & 0x3FF]};
}

uint32_t collide_quantise_normal(const vector& n) {
  uint32_t word = 0;
  for (int i = 0; i < 3; i++) {
    const float q = std::nearbyint((n[i] + 1.0f) * 1023.0f / 2.0f);
    word |= static_cast<uint32_t>(std::clamp(q, 0.0f, 1023.0f)) << (10 * i);
  }
  return word;
}

namespace {

// Four floats from where a vector starts: its three and whatever float
// follows it in its struct, which no lane that is kept depends on.
__m128 load_at(const vector& v) { return _mm_loadu_ps(&v.x); }

void store3(vector* v, __m128 a) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&v->x), _mm_castps_si128(a));
  v->z = _mm_cvtss_f32(_mm_movehl_ps(a, a));
}

// The segment in an instance's mesh space: subtract its position, rotate by
// the inverse of its orientation. Each lane works out one row's dot product
// in the order vector::dot adds its terms (x, then y, then z), so the moved
// segment is to the bit the one three dot products give; the lanes are the
// local segment's x, y and z (the fourth is not kept), which a ray's setup
// reads. The query's start, move and the placement's vectors are each read
// four floats at a time: the fourth (the next field of the struct) reaches
// no kept lane.
inline __attribute__((always_inline)) void to_mesh_space(CollisionQuery* q, const LevelMeshInstance& mi,
                                                         __m128* start = nullptr, __m128* delta = nullptr) {
  static_assert(offsetof(CollisionQuery, start) + 16 <= sizeof(CollisionQuery) &&
                offsetof(CollisionQuery, delta) + 16 <= sizeof(CollisionQuery));
  static_assert(offsetof(LevelMeshInstance, pos) + 16 <= sizeof(LevelMeshInstance) &&
                offsetof(LevelMeshInstance, orient) + sizeof(matrix) + 4 <= sizeof(LevelMeshInstance));
  const matrix& m = mi.orient;
  // The orientation's columns: lane i of column a is row i's component a.
  const __m128 r = load_at(m.right), u = load_at(m.up), f = load_at(m.forward);
  const __m128 ru_lo = _mm_unpacklo_ps(r, u), ru_hi = _mm_unpackhi_ps(r, u);  // rx ux ry uy, rz uz - -
  const __m128 f_lo = _mm_unpacklo_ps(f, _mm_setzero_ps()), f_hi = _mm_unpackhi_ps(f, _mm_setzero_ps());
  const __m128 cx = _mm_movelh_ps(ru_lo, f_lo), cy = _mm_movehl_ps(f_lo, ru_lo), cz = _mm_movelh_ps(ru_hi, f_hi);
  const __m128 s = _mm_sub_ps(load_at(q->start), load_at(mi.pos)), d = load_at(q->delta);
  const auto rotate = [&](__m128 v) {
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)), y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)),
                 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, cx), _mm_mul_ps(y, cy)), _mm_mul_ps(z, cz));
  };
  const __m128 ls = rotate(s), ld = rotate(d);
  store3(&q->local_start, ls);
  store3(&q->local_delta, ld);
  if (start) *start = ls, *delta = ld;
}

// A mesh made ready at the level's first query: its faces, its tree nodes,
// and whether its box is of moderate size.
struct MeshPrep {
  const FacePrep* faces;
  const NodePrep* nodes;
  bool moderate_box;
  const AxisFace* axis_faces;
  const LevelMesh* mesh;  // the mesh these are of
};
// Null when the mesh was not made ready (the level changed since).
inline const MeshPrep* prepared(const LevelMesh* mesh);
// prepared(mi.mesh) for instance i, from a copy kept by instance: read
// beside the instance instead of after it, so a walk in a large level waits
// on fewer cache misses one after another.
inline const MeshPrep* prepared_instance(int i, const LevelMesh* mesh);

// An instance that passed its masks: its mesh's box, then its tree. A
// caller that found the segment near the instance's world box of an
// instance set square to the axes says so: that box is its mesh box moved,
// so testing the mesh box again would turn away next to nothing. (The box
// test only spares walks that find nothing; skipping it changes no answer.)
// segment_near_box for a ray (a pad of twice the tolerance) on the three
// axes side by side, with its answer: an axis the ray does not move along
// must hold the start between the padded faces, the others limit the
// stretch that can reach the box. Without NaNs the nearest and farthest
// crossings are the same values in any order; a crossing that is NaN (which
// segment_near_box passes over in its own way) sends the test there.
bool ray_near_box(__m128 start, __m128 delta, int still, const LevelMesh& mesh, float t1, const Walk& w) {
  static_assert(offsetof(LevelMesh, box_max) + 16 <= sizeof(LevelMesh));
  const __m128 pad = _mm_set1_ps(2.0f * COLLIDE_TOLERANCE);
  const __m128 lo = _mm_sub_ps(load_at(mesh.box_min), pad), hi = _mm_add_ps(load_at(mesh.box_max), pad);
  const int outside = _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(start, lo), _mm_cmpgt_ps(start, hi)));
  if (outside & still & 7) return false;
  const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), delta);
  const __m128 ta = _mm_mul_ps(_mm_sub_ps(lo, start), inv), tb = _mm_mul_ps(_mm_sub_ps(hi, start), inv);
  // Still axes (and the fourth lane) limit nothing.
  const __m128 free = _mm_castsi128_ps(_mm_setr_epi32(still & 1 ? 0 : -1, still & 2 ? 0 : -1, still & 4 ? 0 : -1, 0));
  if (_mm_movemask_ps(_mm_and_ps(free, _mm_cmpunord_ps(ta, tb))))
    return segment_near_box(w.start, w.delta, mesh.box_min, mesh.box_max, 2.0f * COLLIDE_TOLERANCE, t1);
  const __m128 near = _mm_or_ps(_mm_and_ps(free, _mm_min_ps(ta, tb)), _mm_andnot_ps(free, _mm_set1_ps(-INFINITY)));
  const __m128 far = _mm_or_ps(_mm_and_ps(free, _mm_max_ps(ta, tb)), _mm_andnot_ps(free, _mm_set1_ps(INFINITY)));
  __m128 t0 = _mm_max_ps(near, _mm_movehl_ps(near, near)), t1v = _mm_min_ps(far, _mm_movehl_ps(far, far));
  t0 = _mm_max_ss(_mm_max_ss(t0, _mm_shuffle_ps(near, near, _MM_SHUFFLE(1, 1, 1, 1))), _mm_setzero_ps());
  t1v = _mm_min_ss(_mm_min_ss(t1v, _mm_shuffle_ps(far, far, _MM_SHUFFLE(1, 1, 1, 1))), _mm_set_ss(t1));
  return _mm_comile_ss(t0, t1v);
}

// A ray's walk of one instance. A ray accepts one contact at most (its walk
// ends there), nearer than the bound, so that contact always replaces the
// result, as merging a result of its own would: the walk writes into the
// query's result directly, and the setup reads the moved segment from the
// lanes it was worked out in.
void collide_ray_instance(int instance, const LevelMeshInstance& mi, CollisionQuery* q, CollisionResult* result,
                          bool square_box_met) {
  const LevelMesh* mesh = mi.mesh;
  __m128 ls, ld;
  to_mesh_space(q, mi, &ls, &ld);
  float bound = FLT_MAX;
  if (result->count > 0)
    bound = instance < result->instance ? std::nextafter(result->fraction, INFINITY) : result->fraction;
  Walk w{mesh,   q->local_start, q->local_delta, q->radius, false,  result, instance,
         bound,  false,          nullptr,        nullptr};
  const MeshPrep* ready = prepared_instance(instance, mesh);
  if (ready) w.prep = ready->faces, w.nodes = ready->nodes, w.axis_faces = ready->axis_faces;
  const __m128 size = _mm_set1_ps(Moderate_size), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  // NaN is not moderate.
  w.moderate = (_mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(_mm_and_ps(ls, magnitude), size),
                                           _mm_cmple_ps(_mm_and_ps(ld, magnitude), size))) &
                7) == 7;
  const int still = _mm_movemask_ps(_mm_cmpeq_ps(ld, _mm_setzero_ps()));  // the axes the move is 0 on
  w.plumb = w.moderate && (still & 5) == 5 &&
            (ready ? ready->moderate_box : moderate(mesh->box_min) && moderate(mesh->box_max));
  const float reach = w.bound < 1.0f ? std::max(w.bound, 0.0f) : 1.0f;
  if (!square_box_met && !ray_near_box(ls, ld, still, *mesh, reach, w)) return;
  w.nodes ? walk_tree<false, true>(w) : walk_tree<false>(w);
}

void collide_instance(int instance, const LevelMeshInstance& mi, CollisionQuery* q, CollisionResult* result,
                      bool square_box_met = false) {
  if (q->radius < COLLIDE_RAY_RADIUS && !(q->options & CQ_ONE_FACE))
    return collide_ray_instance(instance, mi, q, result, square_box_met);
  const LevelMesh* mesh = mi.mesh;
  to_mesh_space(q, mi);
  CollisionResult local;
  reset_result(&local);
  // In the level's order a contact must be nearer than the earlier
  // instances' to count, so of equal contacts the first instance keeps it;
  // an instance tested out of that order takes an equal contact from a
  // later one.
  float bound = FLT_MAX;
  if (result->count > 0)
    bound = instance < result->instance ? std::nextafter(result->fraction, INFINITY) : result->fraction;
  Walk w{mesh,  q->local_start, q->local_delta, q->radius, q->radius >= COLLIDE_RAY_RADIUS,
         &local, instance,        bound,          false,     nullptr,              nullptr};
  const MeshPrep* ready = prepared(mesh);
  if (ready) w.prep = ready->faces, w.nodes = ready->nodes, w.axis_faces = ready->axis_faces;
  w.moderate = !w.sphere && moderate(w.start) && moderate(w.delta);
  w.plumb = w.moderate && w.delta.x == 0.0f && w.delta.z == 0.0f &&
            (ready ? ready->moderate_box : moderate(mesh->box_min) && moderate(mesh->box_max));
  // Nothing of the mesh lies near a segment that misses its box.
  const float pad = 2.0f * COLLIDE_TOLERANCE + (w.sphere ? q->radius : 0.0f);
  // A ray's contact at or beyond the nearest one found so far is refused, so
  // only the segment up to it counts.
  const float reach = !w.sphere && w.bound < 1.0f ? std::max(w.bound, 0.0f) : 1.0f;
  if (!square_box_met && !segment_near_box(w.start, w.delta, mesh->box_min, mesh->box_max, pad, reach)) return;
  if (q->options & CQ_ONE_FACE) {
    if (q->face && q->face >= mesh->faces && q->face < mesh->faces + mesh->face_count)
      w.sphere ? test_face<true>(w, *q->face) : test_face<false>(w, *q->face);
  } else {
    w.sphere ? walk_tree<true>(w) : walk_tree<false>(w);
  }
  merge(result, local);
}

bool instance_allowed(const LevelMeshInstance& mi, const CollisionQuery* q) {
  if ((mi.flags & q->include) != q->include || (mi.flags & (q->exclude | MI_NO_COLLIDE))) return false;
  return mi.mesh && mi.mesh->tree.node_count;
}

// Where each instance's mesh box lies in the world. A level query tests the
// segment against these first, so the instances it passes far from cost
// neither the move into mesh space nor a walk, and a grid over the ground
// plane hands it only the boxes of the cells it crosses: a query costs the
// same in a level of fifty instances as in one of eight hundred.
//
// The boxes and the grid are made from the placements at the first query
// after a level is loaded or cleared; an instance moved after that must be
// announced with collide_instance_moved (the level's movers do), or rays
// meet it where it stood. (These boxes, like the last-contact globals, make
// queries single-threaded.)

// Four instances' boxes, by axis then instance: the box around the mesh box
// with rounding room, and how far one unit of mesh-space padding reaches
// along the axis. An orientation that cannot be inverted gets an endless box.
struct alignas(16) BoxGroup {
  float lo[3][4], hi[3][4], pad_scale[3][4];
};

// The same boxes padded as for a ray (a sphere of no radius), made with
// them: the smallest levels meet rays against these. (Two cache lines
// each: a group's test reads no third line.)
struct alignas(64) RayBoxGroup {
  float lo[3][4], hi[3][4];
};

// Cells of the ground plane (x, z) and the box groups each one touches.
// Boxes over too many cells, endless ones and the moved are kept apart and
// tested by every query.
constexpr int Grid_max_side = 256;
constexpr int Grid_max_cells_a_box = 64;
constexpr size_t Grid_max_moved = 64;
constexpr size_t Grid_max_mask_groups = 256;
// Up to this many groups every instance's bit fits one word.
constexpr size_t Small_max_groups = 16;

// Four instances' ray boxes as a floor probe meets them: across the ground
// first (the first cache line), then up. A spare lane holds an empty box
// and instance -1.
struct alignas(64) PlumbPacket {
  float lo_x[4], hi_x[4], lo_z[4], hi_z[4], lo_y[4], hi_y[4];
  int instance[4];
};

struct WorldBoxes {
  bool built = false;
  const LevelMeshInstance* instances = nullptr;  // what the boxes were made for
  int count = 0;
  std::vector<BoxGroup> groups;  // the last group's spare lanes may be met, never walked
  std::vector<RayBoxGroup> ray_boxes;  // spare lanes here are met by nothing
  std::vector<uint64_t> near;    // a bit an instance, of the current query
  float x0 = 0, z0 = 0, inv_cell = 0, cell = 0;
  int nx = 0, nz = 0;
  std::vector<int> cell_start;   // nx * nz + 1 offsets into cell_groups
  std::vector<int> cell_groups;
  std::vector<int> everywhere;   // groups every query tests
  std::vector<char> square;      // an instance's orientation only swaps or flips axes
  // In a level of a few groups, each cell's groups as bits too (mask_words
  // words a cell, 0 when the level has too many groups): a row of cells is
  // a few ORs, and each group met comes once however many cells hold it.
  int mask_words = 0;
  std::vector<uint64_t> cell_masks;
  uint64_t everywhere_mask[4] = {};
  std::vector<uint32_t> seen;    // a group's last query stamp
  uint32_t stamp = 0;
  float max_pad_scale = 0;
  // The box around every ray box the cells hold (the fourth lane spans -1
  // to 1, so a query's spare lane never misses it); empty without cells.
  alignas(16) float cells_lo[4] = {}, cells_hi[4] = {};
  const LevelMesh* meshes = nullptr;  // what the prepared faces were made for
  int mesh_count = 0;
  std::vector<FacePrep> prep;      // every face of every mesh, mesh by mesh
  std::vector<size_t> prep_start;  // a mesh's first face in prep
  std::vector<NodePrep> nodes;     // every tree node of every mesh, mesh by mesh
  std::vector<size_t> node_start;  // a mesh's first node in nodes
  std::vector<MeshPrep> mesh_prep;  // a mesh's own, pointing into prep and nodes
  std::vector<MeshPrep> instance_prep;  // its mesh's, by instance (mesh null: none)
  std::vector<AxisFace> axis_faces;  // every face-list slot of every mesh, mesh by mesh
  std::vector<size_t> axis_start;    // a mesh's first slot in axis_faces
  // Floor probes' grid (see collide_plumb): finer cells, each keeping the
  // ray boxes (copied) of the instances whose boxes, widened by
  // plumb_margin, reach over it, four to a packet.
  bool plumb_ready = false;  // made with the boxes (a level without boxes has none)
  float plumb_x0 = 0, plumb_z0 = 0, plumb_inv_cell = 0, plumb_margin = 0;
  int plumb_nx = 0, plumb_nz = 0;
  std::vector<int> plumb_start;  // plumb_nx * plumb_nz + 1 offsets into plumb_packets
  std::vector<struct PlumbPacket> plumb_packets;
  std::vector<int> plumb_everywhere;  // the instances of the groups every query tests
  std::vector<char> plumb_moved;      // moved since the grid was made: met outside it
} World;

// The Node_* flags of a node's list of faces: one crossing for them all (see
// ray_shared_plane) when they have one normal, finite, its zeros of either
// sign, one two-sided flag, one centroid on every axis the normal does not
// zero, and corners of moderate size; and the axis the normal lies along.
uint32_t shared_plane_flags(const LevelMesh& m, const FacePrep* prep, uint32_t word2) {
  if (!(word2 & CNODE_FACE_LIST)) return 0;
  const uint16_t* list = m.tree.face_list + ((word2 >> 16) & 0x7FFF);
  if (list[0] < 2) return 0;
  const LevelFace& first = m.faces[list[1]];
  for (uint32_t k = 1; k <= list[0]; k++) {
    const LevelFace& f = m.faces[list[k]];
    const vector& c = prep[list[k]].centroid;
    if ((f.flags & FACE_TWO_SIDED) != (first.flags & FACE_TWO_SIDED)) return 0;
    for (int i = 0; i < 3; i++)
      if (!moderate(m.positions[f.v[i]])) return 0;
    for (int a = 0; a < 3; a++) {
      if (!std::isfinite(f.normal[a]) || f.normal[a] != first.normal[a]) return 0;
      if (f.normal[a] != 0.0f && std::bit_cast<uint32_t>(c[a]) != std::bit_cast<uint32_t>(prep[list[1]].centroid[a]))
        return 0;
    }
  }
  const int zeros = (first.normal.x == 0.0f) + (first.normal.y == 0.0f) + (first.normal.z == 0.0f);
  uint32_t axis = 0;
  if (zeros == 2) axis = first.normal.x != 0.0f ? 1 : (first.normal.y != 0.0f ? 2 : 3);
  return Node_shared_plane | axis << Node_axis_shift;
}

// The faces of every mesh made ready for rays; mesh space, so the
// instances' placements do not touch them.
void prepare_faces() {
  World.meshes = Level.meshes;
  World.mesh_count = Level.meshes ? Level.mesh_count : 0;
  World.prep.clear();
  World.prep_start.assign(World.mesh_count, 0);
  World.nodes.clear();
  World.node_start.assign(World.mesh_count, 0);
  World.axis_faces.clear();
  World.axis_start.assign(World.mesh_count, 0);
  for (int i = 0; i < World.mesh_count; i++) {
    const LevelMesh& m = Level.meshes[i];
    World.prep_start[i] = World.prep.size();
    for (int f = 0; f < m.face_count; f++) {
      const LevelFace& face = m.faces[f];
      World.prep.emplace_back(m.positions[face.v[0]], m.positions[face.v[1]], m.positions[face.v[2]]);
    }
    World.node_start[i] = World.nodes.size();
    World.axis_start[i] = World.axis_faces.size();
    World.axis_faces.resize(World.axis_faces.size() + m.tree.face_list_length, AxisFace{});
    const FacePrep* prep = World.prep.data() + World.prep_start[i];
    for (uint32_t k = 0; k < m.tree.node_count; k++) {
      NodePrep n = prepare_node(m.tree.nodes[k]);
      n.word2 |= shared_plane_flags(m, prep, n.word2);
      World.nodes.push_back(n);
      const int axis = static_cast<int>((n.word2 & Node_axis) >> Node_axis_shift) - 1;
      if (!(n.word2 & Node_shared_plane) || axis < 0) continue;
      // The list's slots along its axis (a shared list lies within the face
      // list, as its flags were given only after checking its faces).
      const uint32_t slot = (n.word2 >> 16) & 0x7FFF;
      const uint16_t* list = m.tree.face_list + slot;
      AxisFace* out = World.axis_faces.data() + World.axis_start[i] + slot;
      const int u = axis == 2 ? 0 : axis + 1, v = axis == 0 ? 2 : axis - 1;
      out[0].u0[0] = m.faces[list[1]].normal[axis];
      out[0].u0[1] = prep[list[1]].centroid[axis];
      out[0].tag = ((m.faces[list[1]].flags & FACE_TWO_SIDED) != 0) | uint32_t{list[0]} << 1;
      for (uint32_t f = 1; f <= list[0]; f++) {
        const Edges& e = prep[list[f]].e;
        alignas(16) float lanes[6][4];
        _mm_store_ps(lanes[0], e.*Edge_lanes[u]);
        _mm_store_ps(lanes[1], e.*Edge_lanes[v]);
        _mm_store_ps(lanes[2], e.*Edge_lanes[3 + u]);
        _mm_store_ps(lanes[3], e.*Edge_lanes[3 + v]);
        _mm_store_ps(lanes[4], prep[list[f]].slack);
        out[f].tag = list[f];
        for (int l = 0; l < 3; l++) {
          out[f].u0[l] = lanes[0][l];
          out[f].v0[l] = lanes[1][l];
          out[f].eu[l] = lanes[2][l];
          out[f].ev[l] = lanes[3][l];
          out[f].slack[l] = lanes[4][l];
        }
      }
    }
  }
  World.mesh_prep.clear();
  for (int i = 0; i < World.mesh_count; i++) {
    const LevelMesh& m = Level.meshes[i];
    World.mesh_prep.push_back(MeshPrep{World.prep.data() + World.prep_start[i], World.nodes.data() + World.node_start[i],
                                       moderate(m.box_min) && moderate(m.box_max),
                                       World.axis_faces.data() + World.axis_start[i], &m});
  }
}

inline __attribute__((always_inline)) const MeshPrep* prepared(const LevelMesh* mesh) {
  if (!World.built || World.meshes != Level.meshes || !World.meshes) return nullptr;
  const ptrdiff_t i = mesh - World.meshes;
  if (i < 0 || i >= World.mesh_count || World.prep.empty() || World.nodes.empty()) return nullptr;
  return &World.mesh_prep[i];
}

inline __attribute__((always_inline)) const MeshPrep* prepared_instance(int i, const LevelMesh* mesh) {
  if (!World.built || World.meshes != Level.meshes || static_cast<size_t>(i) >= World.instance_prep.size())
    return prepared(mesh);
  const MeshPrep& p = World.instance_prep[i];
  return p.mesh == mesh && p.nodes ? &p : prepared(mesh);
}

// Whether an orientation only swaps and flips axes: each row and column
// holds one 1 or -1, the rest exact zeros.
bool square_to_axes(const matrix& m) {
  const vector rows[3] = {m.right, m.up, m.forward};
  int columns = 0;
  for (const vector& r : rows) {
    int ones = 0;
    for (int a = 0; a < 3; a++) {
      if (std::fabs(r[a]) == 1.0f) {
        ones++;
        columns |= 1 << a;
      } else if (r[a] != 0.0f) {
        return false;
      }
    }
    if (ones != 1) return false;
  }
  return columns == 7;
}

void make_grid_box(int i, const LevelMeshInstance& mi) {
  BoxGroup& g = World.groups[i / 4];
  const int lane = i % 4;
  World.square[i] = mi.mesh && square_to_axes(mi.orient);
  for (int a = 0; a < 3; a++) {
    g.lo[a][lane] = -INFINITY;
    g.hi[a][lane] = INFINITY;
    g.pad_scale[a][lane] = 0.0f;
  }
  if (!mi.mesh) {  // nothing to meet: a box no segment reaches
    for (int a = 0; a < 3; a++) g.lo[a][lane] = INFINITY, g.hi[a][lane] = -INFINITY;
    return;
  }
  const vector mesh_min = mi.mesh->box_min, mesh_max = mi.mesh->box_max;
  // Mesh space is rows . (world - pos); back out takes the true inverse, as
  // a file's orientation need not be a pure rotation.
  const matrix& m = mi.orient;
  const double r[3][3] = {{m.right.x, m.right.y, m.right.z}, {m.up.x, m.up.y, m.up.z},
                          {m.forward.x, m.forward.y, m.forward.z}};
  const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                     r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                     r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-9) return;
  double inv[3][3];
  for (int a = 0; a < 3; a++)
    for (int j = 0; j < 3; j++) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3, a1 = (a + 1) % 3, a2 = (a + 2) % 3;
      inv[a][j] = (r[j1][a1] * r[j2][a2] - r[j1][a2] * r[j2][a1]) / det;
    }
  double lo[3], hi[3], scale[3], size = 0.0;
  for (int a = 0; a < 3; a++) {
    lo[a] = hi[a] = mi.pos[a];
    scale[a] = 0.0;
    for (int j = 0; j < 3; j++) {
      const double u = inv[a][j] * mesh_min[j], v = inv[a][j] * mesh_max[j];
      lo[a] += std::min(u, v);
      hi[a] += std::max(u, v);
      scale[a] += std::fabs(inv[a][j]);
    }
    size = std::max({size, std::fabs(lo[a]), std::fabs(hi[a])});
  }
  for (int a = 0; a < 3; a++)
    if (!std::isfinite(lo[a]) || !std::isfinite(hi[a]) || !std::isfinite(scale[a])) return;
  // The walk works in floats on the moved segment: leave room for its
  // rounding (a few units in the last place of the largest coordinate).
  const double slack = 1e-5 * (1.0 + size);
  for (int a = 0; a < 3; a++) {
    g.lo[a][lane] = static_cast<float>(lo[a] - slack);
    g.hi[a][lane] = static_cast<float>(hi[a] + slack);
    g.pad_scale[a][lane] = static_cast<float>(scale[a] * 1.00001);
  }
}

void make_world_box(int i, const LevelMeshInstance& mi) {
  make_grid_box(i, mi);
  const BoxGroup& g = World.groups[i / 4];
  RayBoxGroup& r = World.ray_boxes[i / 4];
  const int lane = i % 4;
  const float pad = 2.0f * COLLIDE_TOLERANCE;
  for (int a = 0; a < 3; a++) {
    r.lo[a][lane] = g.lo[a][lane] - pad * g.pad_scale[a][lane];
    r.hi[a][lane] = g.hi[a][lane] + pad * g.pad_scale[a][lane];
  }
}

bool box_is_finite(int i) {
  const BoxGroup& g = World.groups[i / 4];
  const int lane = i % 4;
  for (int a = 0; a < 3; a++)
    if (!std::isfinite(g.lo[a][lane]) || !std::isfinite(g.hi[a][lane])) return false;
  return true;
}

int cell_of(float v, float origin, int side) {
  const float c = (v - origin) * World.inv_cell;
  if (!(c > 0.0f)) return 0;  // NaN too
  return c >= static_cast<float>(side - 1) ? side - 1 : static_cast<int>(c);
}

void add_everywhere(int group) {
  if (std::find(World.everywhere.begin(), World.everywhere.end(), group) == World.everywhere.end())
    World.everywhere.push_back(group);
  if (World.mask_words) World.everywhere_mask[group / 64] |= uint64_t{1} << (group % 64);
}

// Floor probes' grid over the boxes the ground grid holds: cells of half
// its side (a probe's point lies over fewer boxes), each listing every
// instance whose ray box reaches within plumb_margin of it, the ground
// grid's big boxes too where they cover few enough of these cells.
constexpr float Plumb_cell_scale = 0.5f;
constexpr int Plumb_max_side = 512;
constexpr int Plumb_max_cells_a_box = 64;

void build_plumb_grid(const std::vector<char>& in_cells) {
  World.plumb_ready = false;
  World.plumb_start.clear();
  World.plumb_packets.clear();
  World.plumb_everywhere.clear();
  const int n = World.count;
  World.plumb_moved.assign(n, 0);
  if (World.inv_cell <= 0.0f) return;
  // Boxes too big for the ground grid's cells but finite (a town's long
  // walls) go into the plumb grid's cells as long as they cover few enough.
  std::vector<char> placed(n, 0);
  for (int i = 0; i < n; i++) {
    placed[i] = Level.instances[i].mesh && box_is_finite(i);
    if (Level.instances[i].mesh && !placed[i]) World.plumb_everywhere.push_back(i);
  }
  float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY}, size = 0.0f;
  for (int i = 0; i < n; i++) {
    if (!in_cells[i]) continue;
    const RayBoxGroup& r = World.ray_boxes[i / 4];
    for (int k = 0; k < 2; k++) {
      lo[k] = std::min(lo[k], r.lo[2 * k][i % 4]);
      hi[k] = std::max(hi[k], r.hi[2 * k][i % 4]);
    }
    for (int a = 0; a < 3; a++) size = std::max({size, std::fabs(r.lo[a][i % 4]), std::fabs(r.hi[a][i % 4])});
  }
  if (!(lo[0] <= hi[0])) {
    // Nothing in the ground grid's cells: probes meet every box as one
    // outside the grid.
    for (int i = 0; i < n; i++)
      if (placed[i]) World.plumb_everywhere.push_back(i);
    std::sort(World.plumb_everywhere.begin(), World.plumb_everywhere.end());
    World.plumb_ready = true;
    World.plumb_nx = World.plumb_nz = 1;
    World.plumb_x0 = World.plumb_z0 = 0.0f;
    World.plumb_inv_cell = 0.0f;
    World.plumb_margin = INFINITY;
    World.plumb_start.assign(2, 0);
    return;
  }
  // Room for a probe's own rounding room (1e-5 of its largest coordinate,
  // taken at a probe's reach over the level and a few hundred units above).
  const float margin = 4e-5f * (size + 256.0f);
  World.plumb_margin = margin;
  const double cell = std::max({static_cast<double>(World.cell) * Plumb_cell_scale,
                                (static_cast<double>(std::max(hi[0] - lo[0], hi[1] - lo[1])) + 2.0 * margin) / Plumb_max_side,
                                1e-3});
  World.plumb_inv_cell = static_cast<float>(1.0 / cell);
  World.plumb_x0 = lo[0] - margin;
  World.plumb_z0 = lo[1] - margin;
  const float ic = World.plumb_inv_cell;
  World.plumb_nx = std::clamp(static_cast<int>((hi[0] - lo[0] + 2.0f * margin) * ic) + 1, 1, Plumb_max_side);
  World.plumb_nz = std::clamp(static_cast<int>((hi[1] - lo[1] + 2.0f * margin) * ic) + 1, 1, Plumb_max_side);
  const auto index = [&](float v, float origin, int side) {
    const float c = (v - origin) * ic;
    if (!(c > 0.0f)) return 0;
    return c >= static_cast<float>(side - 1) ? side - 1 : static_cast<int>(c);
  };
  const size_t cells = static_cast<size_t>(World.plumb_nx) * World.plumb_nz;
  std::vector<int> counts(cells + 1, 0);
  std::vector<int> ids;
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1) {
      for (size_t c = 1; c < counts.size(); c++) counts[c] += counts[c - 1];
      World.plumb_start = counts;
      ids.assign(counts.back(), 0);
      std::fill(counts.begin(), counts.end(), 0);
    }
    for (int i = 0; i < n; i++) {
      if (!placed[i]) continue;
      const RayBoxGroup& r = World.ray_boxes[i / 4];
      const int x0 = index(r.lo[0][i % 4] - margin, World.plumb_x0, World.plumb_nx);
      const int x1 = index(r.hi[0][i % 4] + margin, World.plumb_x0, World.plumb_nx);
      const int z0 = index(r.lo[2][i % 4] - margin, World.plumb_z0, World.plumb_nz);
      const int z1 = index(r.hi[2][i % 4] + margin, World.plumb_z0, World.plumb_nz);
      if ((x1 - x0 + 1) * (z1 - z0 + 1) > Plumb_max_cells_a_box) {
        if (pass == 0) World.plumb_everywhere.push_back(i);
        continue;
      }
      for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) {
          const size_t c = static_cast<size_t>(z) * World.plumb_nx + x;
          if (pass == 0) counts[c + 1]++;
          else ids[World.plumb_start[c] + counts[c]++] = i;
        }
    }
  }
  // Each cell's instances into packets of four; plumb_start now counts
  // packets.
  PlumbPacket empty;
  for (int l = 0; l < 4; l++) {
    empty.lo_x[l] = empty.lo_z[l] = empty.lo_y[l] = INFINITY;
    empty.hi_x[l] = empty.hi_z[l] = empty.hi_y[l] = -INFINITY;
    empty.instance[l] = -1;
  }
  std::vector<int> packet_start(cells + 1, 0);
  for (size_t c = 0; c < cells; c++) {
    packet_start[c] = static_cast<int>(World.plumb_packets.size());
    for (int k = World.plumb_start[c]; k < World.plumb_start[c + 1]; k += 4) {
      PlumbPacket p = empty;
      for (int l = 0; l < 4 && k + l < World.plumb_start[c + 1]; l++) {
        const int i = ids[k + l];
        const RayBoxGroup& r = World.ray_boxes[i / 4];
        p.lo_x[l] = r.lo[0][i % 4], p.hi_x[l] = r.hi[0][i % 4];
        p.lo_z[l] = r.lo[2][i % 4], p.hi_z[l] = r.hi[2][i % 4];
        p.lo_y[l] = r.lo[1][i % 4], p.hi_y[l] = r.hi[1][i % 4];
        p.instance[l] = i;
      }
      World.plumb_packets.push_back(p);
    }
  }
  packet_start[cells] = static_cast<int>(World.plumb_packets.size());
  World.plumb_start = std::move(packet_start);
  std::sort(World.plumb_everywhere.begin(), World.plumb_everywhere.end());
  World.plumb_ready = true;
}

// Every box from the present placements, and the grid over them.
void build_world_boxes() {
  const int n = Level.instance_count;
  World.built = true;
  prepare_faces();
  World.instance_prep.assign(n, MeshPrep{});
  for (int i = 0; i < n; i++) {
    const LevelMesh* mesh = Level.instances[i].mesh;
    const ptrdiff_t k = mesh && World.meshes ? mesh - World.meshes : -1;
    if (k >= 0 && k < World.mesh_count && !World.prep.empty() && !World.nodes.empty())
      World.instance_prep[i] = World.mesh_prep[k];
  }
  World.instances = Level.instances;
  World.count = n;
  World.groups.assign((n + 3) / 4, BoxGroup{});
  RayBoxGroup spare;
  for (int a = 0; a < 3; a++)
    for (int l = 0; l < 4; l++) spare.lo[a][l] = INFINITY, spare.hi[a][l] = -INFINITY;
  World.ray_boxes.assign(World.groups.size(), spare);
  World.near.assign((n + 63) / 64, 0);
  World.seen.assign(World.groups.size(), 0);
  World.square.assign(n, 0);
  World.stamp = 0;
  World.everywhere.clear();
  // One word a cell for up to 16 groups (see collide_small_ray), else all
  // four, so a ray's loops over them have a fixed length.
  World.mask_words = World.groups.size() <= Small_max_groups       ? 1
                     : World.groups.size() <= Grid_max_mask_groups ? static_cast<int>(Grid_max_mask_groups / 64)
                                                                   : 0;
  std::fill(std::begin(World.everywhere_mask), std::end(World.everywhere_mask), 0);
  World.max_pad_scale = 0.0f;
  float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  double area = 0.0;
  int placed = 0;
  for (int i = 0; i < n; i++) {
    make_world_box(i, Level.instances[i]);
    if (!box_is_finite(i)) continue;
    const BoxGroup& g = World.groups[i / 4];
    const int lane = i % 4;
    for (int a = 0; a < 3; a++) World.max_pad_scale = std::max(World.max_pad_scale, g.pad_scale[a][lane]);
    lo[0] = std::min(lo[0], g.lo[0][lane]), hi[0] = std::max(hi[0], g.hi[0][lane]);
    lo[1] = std::min(lo[1], g.lo[2][lane]), hi[1] = std::max(hi[1], g.hi[2][lane]);
    area += static_cast<double>(g.hi[0][lane] - g.lo[0][lane]) * (g.hi[2][lane] - g.lo[2][lane]);
    placed++;
  }
  // Cells about the size of an average box, so a box touches a few cells
  // and a cell holds a few boxes.
  World.nx = World.nz = 1;
  World.x0 = placed ? lo[0] : 0.0f;
  World.z0 = placed ? lo[1] : 0.0f;
  World.inv_cell = 0.0f;
  if (placed) {
    const double extent = std::max(1e-3, static_cast<double>(std::max(hi[0] - lo[0], hi[1] - lo[1])));
    const double cell = std::max({std::sqrt(area / placed), extent / Grid_max_side, 1e-3});
    World.inv_cell = static_cast<float>(1.0 / cell);
    World.cell = 1.0f / World.inv_cell;  // as a query works it out
    World.nx = std::clamp(static_cast<int>((hi[0] - lo[0]) / cell) + 1, 1, Grid_max_side);
    World.nz = std::clamp(static_cast<int>((hi[1] - lo[1]) / cell) + 1, 1, Grid_max_side);
  }
  std::vector<int> counts(static_cast<size_t>(World.nx) * World.nz + 1, 0);
  const auto cells = [](int i, int* cx0, int* cx1, int* cz0, int* cz1) {
    const BoxGroup& g = World.groups[i / 4];
    const int lane = i % 4;
    *cx0 = cell_of(g.lo[0][lane], World.x0, World.nx), *cx1 = cell_of(g.hi[0][lane], World.x0, World.nx);
    *cz0 = cell_of(g.lo[2][lane], World.z0, World.nz), *cz1 = cell_of(g.hi[2][lane], World.z0, World.nz);
    return (*cx1 - *cx0 + 1) * (*cz1 - *cz0 + 1) <= Grid_max_cells_a_box;
  };
  const size_t cell_count = static_cast<size_t>(World.nx) * World.nz;
  World.cell_masks.assign(cell_count * World.mask_words, 0);
  for (int a = 0; a < 3; a++) World.cells_lo[a] = INFINITY, World.cells_hi[a] = -INFINITY;
  World.cells_lo[3] = -1.0f, World.cells_hi[3] = 1.0f;
  // A group's instances come one after another, so a cell that holds
  // several of them lists the group once.
  std::vector<int> last(cell_count, -1);
  std::vector<char> in_cells(n, 0);
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1) {
      for (size_t c = 1; c < counts.size(); c++) counts[c] += counts[c - 1];
      World.cell_start = counts;
      World.cell_groups.assign(counts.back(), 0);
      std::fill(counts.begin(), counts.end(), 0);
      std::fill(last.begin(), last.end(), -1);
    }
    for (int i = 0; i < n; i++) {
      if (!Level.instances[i].mesh) continue;
      int cx0, cx1, cz0, cz1;
      if (!box_is_finite(i) || !cells(i, &cx0, &cx1, &cz0, &cz1)) {
        if (pass == 0) add_everywhere(i / 4);
        continue;
      }
      if (pass == 0) {
        in_cells[i] = 1;
        const RayBoxGroup& r = World.ray_boxes[i / 4];
        for (int a = 0; a < 3; a++) {
          World.cells_lo[a] = std::min(World.cells_lo[a], r.lo[a][i % 4]);
          World.cells_hi[a] = std::max(World.cells_hi[a], r.hi[a][i % 4]);
        }
      }
      for (int z = cz0; z <= cz1; z++)
        for (int x = cx0; x <= cx1; x++) {
          const int c = z * World.nx + x;
          if (last[c] == i / 4) continue;
          last[c] = i / 4;
          if (pass == 0) counts[c + 1]++;
          else World.cell_groups[World.cell_start[c] + counts[c]++] = i / 4;
          if (pass == 0 && World.mask_words) World.cell_masks[c * World.mask_words + i / 256] |= uint64_t{1} << (i / 4 % 64);
        }
    }
  }
  build_plumb_grid(in_cells);
}

// A query's segment made ready for the box tests: four lanes of each.
struct BoxQuery {
  __m128 pads, slack, start[3], inv[3], flat[3], lift[3];
  float reach;  // how far beyond a cell's edge a box it holds can be met
  bool finite;
};

BoxQuery box_query(const CollisionQuery* q) {
  BoxQuery b;
  const float pad = 2.0f * COLLIDE_TOLERANCE + (q->radius >= COLLIDE_RAY_RADIUS ? q->radius : 0.0f);
  bool finite = std::isfinite(pad);
  float size = 0.0f;
  for (int a = 0; a < 3; a++) {
    finite = finite && std::isfinite(q->start[a]) && std::isfinite(q->delta[a]);
    size = std::max({size, std::fabs(q->start[a]), std::fabs(q->delta[a])});
  }
  b.finite = finite;
  // Room for the rounding of the segment's own size.
  b.slack = _mm_set1_ps(1e-5f * size);
  b.pads = _mm_set1_ps(pad);
  b.reach = pad * World.max_pad_scale + 1e-5f * size + 1e-4f;
  // A segment level with an axis must start between the box's faces on it;
  // on any other axis it is limited to the stretch between them. Level axes
  // take 0 for the reciprocal, and their stretch is lifted to an endless one.
  // A NaN (from an endless box) limits nothing.
  for (int a = 0; a < 3; a++) {
    const float r = 1.0f / q->delta[a];
    const bool level = !std::isfinite(r);  // no move, or too little to divide by
    b.start[a] = _mm_set1_ps(q->start[a]);
    b.inv[a] = _mm_set1_ps(level ? 0.0f : r);
    b.flat[a] = _mm_castsi128_ps(_mm_set1_epi32(level ? -1 : 0));
    b.lift[a] = _mm_set1_ps(level ? INFINITY : 0.0f);
  }
  return b;
}

// The lanes of a group whose box the segment comes near, padded as the mesh
// box test pads, and where the segment enters each.
__m128 group_entry(int group, const BoxQuery& b, int* lanes) {
  const BoxGroup* g = &World.groups[group];
  __m128 t0 = _mm_setzero_ps(), t1 = _mm_set1_ps(1.0f), out = _mm_setzero_ps();
  for (int a = 0; a < 3; a++) {
    const __m128 p = _mm_add_ps(_mm_mul_ps(b.pads, _mm_load_ps(g->pad_scale[a])), b.slack);
    const __m128 mn = _mm_sub_ps(_mm_load_ps(g->lo[a]), p);
    const __m128 mx = _mm_add_ps(_mm_load_ps(g->hi[a]), p);
    out = _mm_or_ps(out, _mm_and_ps(b.flat[a], _mm_or_ps(_mm_cmplt_ps(b.start[a], mn), _mm_cmpgt_ps(b.start[a], mx))));
    const __m128 ta = _mm_mul_ps(_mm_sub_ps(mn, b.start[a]), b.inv[a]);
    const __m128 tb = _mm_mul_ps(_mm_sub_ps(mx, b.start[a]), b.inv[a]);
    t0 = _mm_max_ps(_mm_min_ps(ta, tb), t0);
    t1 = _mm_min_ps(_mm_add_ps(_mm_max_ps(ta, tb), b.lift[a]), t1);
  }
  *lanes = ~_mm_movemask_ps(_mm_or_ps(out, _mm_cmpgt_ps(t0, t1))) & 0xF;
  return t0;
}

int test_group(int group, const BoxQuery& b) {
  int lanes;
  group_entry(group, b, &lanes);
  return lanes;
}

bool world_boxes_stale() {
  return !World.built || World.instances != Level.instances || World.count != Level.instance_count;
}

// What a visitor did with a group it was offered.
enum class Offer { taken, passed, stop };

// Calls row(z, t0, cx0, cx1) for every row z of the grid's cells the padded
// segment crosses, in the segment's direction: t0 is where the segment
// reaches the row (no box met there is entered sooner, and t0 never falls
// from one row to the next), cx0 to cx1 the row's cells it crosses. row
// returns false to stop.
template <typename Row>
void for_each_row(const CollisionQuery* q, float reach, Row&& row) {
  if (World.inv_cell <= 0.0f) return;
  const float sx = q->start.x, sz = q->start.z, dx = q->delta.x, dz = q->delta.z;
  const float cell = World.cell;
  const int rz0 = cell_of(std::min(sz, sz + dz) - reach, World.z0, World.nz);
  const int rz1 = cell_of(std::max(sz, sz + dz) + reach, World.z0, World.nz);
  const bool z_down = dz < 0.0f;
  const bool z_moves = std::fabs(dz) > 1e-12f;
  // Stepping by the reciprocal: the reach leaves room for its rounding.
  const float inv = z_moves ? 1.0f / dz : 0.0f;
  // Rows are stepped through by sign, not by a choice each step (the
  // direction is a coin toss from one query to the next).
  const int z_first = z_down ? rz1 : rz0, z_step = z_down ? -1 : 1;
  for (int k = 0; k <= rz1 - rz0; k++) {
    const int z = z_first + k * z_step;
    // The row's stretch of the segment, widened, with the outer rows
    // reaching to infinity (the grid's edge cells hold what lies beyond).
    float t0 = 0.0f, t1 = 1.0f;
    if (z_moves) {
      const float za = z == 0 ? -INFINITY : World.z0 + z * cell - reach;
      const float zb = z == World.nz - 1 ? INFINITY : World.z0 + (z + 1) * cell + reach;
      const float ta = (za - sz) * inv, tb = (zb - sz) * inv;
      t0 = std::max(t0, std::min(ta, tb));
      t1 = std::min(t1, std::max(tb, ta));
      if (!(t0 <= t1)) continue;
    }
    const float xa = sx + dx * t0, xb = sx + dx * t1;
    const int cx0 = cell_of(std::min(xa, xb) - reach, World.x0, World.nx);
    const int cx1 = cell_of(std::max(xa, xb) + reach, World.x0, World.nx);
    if (!row(z, t0, cx0, cx1)) return;
  }
}

// Calls visit(group, cell_t, row_t) for every group the segment may come
// near: first those every query tests, then the grid's cells the padded
// segment crosses, row by row and cell by cell in the segment's direction,
// with row_done() after each row. cell_t and row_t are where the segment
// reaches the cell and its row: no box met there is entered sooner, and
// row_t never falls from one row to the next (cell_t may: a cell of the
// next row can be reached before the far cells of this one). A group taken
// is not offered again in the query; one passed is offered again from the
// next cell that holds it; stop ends the visit.
template <typename Visit, typename RowDone>
void visit_groups(const CollisionQuery* q, const BoxQuery& b, Visit&& visit, RowDone&& row_done) {
  if (++World.stamp == 0) {
    std::fill(World.seen.begin(), World.seen.end(), 0);
    World.stamp = 1;
  }
  const uint32_t stamp = World.stamp;
  const auto offer = [&](int group, float t, float row_t) {
    if (World.seen[group] == stamp) return true;
    const Offer taken = visit(group, t, row_t);
    if (taken != Offer::passed) World.seen[group] = stamp;
    return taken != Offer::stop;
  };
  for (int group : World.everywhere)
    if (!offer(group, 0.0f, 0.0f)) return;
  const float reach = b.reach;
  const float sx = q->start.x, dx = q->delta.x;
  const float cell = World.cell;
  const bool x_down = dx < 0.0f, x_moves = std::fabs(dx) > 1e-12f;
  for_each_row(q, b.reach, [&](int z, float t0, int cx0, int cx1) {
    const int* starts = World.cell_start.data() + z * World.nx;
    // Cells are stepped through by sign, as rows are.
    const int x_first = x_down ? cx1 : cx0, x_step = x_down ? -1 : 1;
    for (int j = 0; j <= cx1 - cx0; j++) {
      const int x = x_first + j * x_step;
      float tc = t0;
      if (x_moves) {
        // Where the segment reaches the cell's widened x stretch.
        const float edge = x_down ? (x == World.nx - 1 ? INFINITY : World.x0 + (x + 1) * cell + reach)
                                  : (x == 0 ? -INFINITY : World.x0 + x * cell - reach);
        tc = std::max(t0, (edge - sx) / dx);
      }
      for (int i = starts[x]; i < starts[x + 1]; i++)
        if (!offer(World.cell_groups[i], tc, t0)) return false;
    }
    return row_done();
  });
}

// Marks in World.near every instance whose box the segment comes near.
// Non-finite segments mark every instance.
void mark_near_instances(const CollisionQuery* q) {
  if (world_boxes_stale()) build_world_boxes();
  const BoxQuery b = box_query(q);
  std::fill(World.near.begin(), World.near.end(), b.finite ? 0 : ~uint64_t{0});
  if (!b.finite || Level.instance_count == 0) return;
  visit_groups(
      q, b,
      [&](int group, float, float) {
        const int i = group * 4;
        World.near[i / 64] |= static_cast<uint64_t>(test_group(group, b)) << (i % 64);
        return Offer::taken;
      },
      [] { return true; });
}

}  // namespace

void collide_instance_moved(int instance) {
  if (!World.built || World.instances != Level.instances || World.count != Level.instance_count) return;
  if (instance < 0 || instance >= World.count) return;
  if (World.everywhere.size() >= Grid_max_moved) {
    World.built = false;  // many movers: cheaper to lay the grid again
    return;
  }
  make_world_box(instance, Level.instances[instance]);
  add_everywhere(instance / 4);
  // The probes' grid keeps a copy of the box where it stood: from now on
  // the mover is met as a box outside that grid, its copies passed over.
  if (World.plumb_ready && !World.plumb_moved[instance]) {
    World.plumb_moved[instance] = 1;
    auto& outside = World.plumb_everywhere;
    if (std::find(outside.begin(), outside.end(), instance) == outside.end()) outside.push_back(instance);
  }
}

void collide_level_changed() { World.built = false; }

void collide_mesh(int instance, CollisionQuery* q, CollisionResult* result, int reset) {
  if (reset) reset_result(result);
  if (instance < 0 || instance >= Level.instance_count) return;
  const LevelMeshInstance& mi = Level.instances[instance];
  if (!instance_allowed(mi, q)) return;
  if (world_boxes_stale()) build_world_boxes();
  collide_instance(instance, mi, q, result);
}

namespace {

// Whether a query is through: it stops at its first contact nearer than its
// limit.
bool limit_reached(const CollisionQuery* q, const CollisionResult* result) {
  return (q->options & CQ_LIMIT) && result->count > 0 && result->fraction < q->limit;
}

// Every instance the segment comes near, in the level's order. True when
// the query stopped early.
bool collide_marked(CollisionQuery* q, CollisionResult* result) {
  mark_near_instances(q);
  const int n = Level.instance_count;
  for (int word = 0; word * 64 < n; word++) {
    for (uint64_t bits = World.near[word]; bits; bits &= bits - 1) {
      const int i = word * 64 + __builtin_ctzll(bits);
      if (i >= n) break;
      const LevelMeshInstance& mi = Level.instances[i];
      if (!instance_allowed(mi, q)) continue;
      collide_instance(i, mi, q, result);
      if ((q->options & CQ_FIRST_INSTANCE) && result->count > 0) return true;
      if (limit_reached(q, result)) return true;
    }
  }
  return false;
}

// The instances in about the order the segment enters their boxes, cell
// by cell along it: once a contact lies nearer than where a box begins,
// that instance cannot better it, and once it lies nearer than a row of
// cells begins, nothing further along can. The nearest contact is the one a
// walk of every instance in the level's order finds; the count, which only
// grows with contacts that better the nearest so far, is smaller, as the
// far instances are never walked.
bool collide_nearest_first(CollisionQuery* q, CollisionResult* result, const BoxQuery& b) {
  struct Pending {
    float entry;
    int i;
  };
  // Every group is taken at most once a query: room for all of their lanes.
  static std::vector<Pending> pending;
  if (pending.size() < World.groups.size() * 4) pending.resize(World.groups.size() * 4);
  int count = 0;
  const int n = Level.instance_count;
  const auto beyond = [&](float t) { return result->count > 0 && t > result->fraction; };
  bool through = false;
  const auto walk_pending = [&] {
    // By entry, then by index.
    for (int k = 1; k < count; k++) {
      const Pending p = pending[k];
      int j = k;
      for (; j > 0 && (p.entry < pending[j - 1].entry || (p.entry == pending[j - 1].entry && p.i < pending[j - 1].i));
           j--)
        pending[j] = pending[j - 1];
      pending[j] = p;
    }
    for (int k = 0; k < count; k++) {
      const auto [entry, i] = pending[k];
      if (beyond(entry)) break;
      // The last group's spare lanes hold no instance.
      if (i >= n || !instance_allowed(Level.instances[i], q)) continue;
      collide_instance(i, Level.instances[i], q, result, World.square[i]);
      if (limit_reached(q, result)) {
        through = true;
        break;
      }
    }
    count = 0;
    return !through;
  };
  const auto take = [&](int group) {
    int lanes;
    alignas(16) float entry[4];
    _mm_store_ps(entry, group_entry(group, b, &lanes));
    for (; lanes; lanes &= lanes - 1) {
      const int l = __builtin_ctz(lanes);
      pending[count++] = Pending{entry[l], group * 4 + l};
    }
  };
  if (World.mask_words) {
    // Row by row, every group of the row's cells not met before: a group
    // met in a cell the segment reaches only past a contact is tested for
    // nothing, but telling which those are costs more than the test.
    const int words = World.mask_words;
    uint64_t seen[4] = {};
    const auto take_new = [&](const uint64_t* met) {
      for (int k = 0; k < words; k++) {
        for (uint64_t bits = met[k] & ~seen[k]; bits; bits &= bits - 1) take(k * 64 + __builtin_ctzll(bits));
        seen[k] |= met[k];
      }
    };
    take_new(World.everywhere_mask);
    for_each_row(q, b.reach, [&](int z, float t0, int cx0, int cx1) {
      if (beyond(t0)) return false;
      uint64_t met[4] = {};
      const uint64_t* cells = World.cell_masks.data() + (static_cast<size_t>(z) * World.nx + cx0) * words;
      for (int x = cx0; x <= cx1; x++, cells += words)
        for (int k = 0; k < words; k++) met[k] |= cells[k];
      take_new(met);
      return walk_pending();
    });
  } else {
    visit_groups(
        q, b,
        [&](int group, float cell_t, float row_t) {
          if (beyond(row_t)) return Offer::stop;
          if (beyond(cell_t)) return Offer::passed;
          take(group);
          return Offer::taken;
        },
        walk_pending);
  }
  if (!through) walk_pending();
  return through;
}

// In levels whose cells keep their groups as bits (up to 1,024 instances)
// a ray's whole search is one pass: the cells its padded segment crosses
// name the box groups to meet, the groups' boxes give where it enters each
// instance's box, and the instances are walked nearest entry first (of
// equal entries the lower index first) until a contact lies nearer than the
// next entry. Stopping row by row saves less than its bookkeeping costs.
// (Up to Small_max_groups every instance's bit fits one word.)

// A ray against the boxes padded for rays: its start moved by the rounding
// room towards each side of a box, and the reciprocals of its move (0 on an
// axis it is level with).
struct RayBoxQuery {
  __m128 up[3], down[3], inv[3];
  __m128 ups, downs, steps, level_lanes;  // the same, an axis a lane (the fourth level)
  float reach;  // how far beyond a cell's edge a box it holds can be met
  int level;    // bit a: the segment is level with axis a
};

// The values box_query makes for a ray, worked out side by side. False for
// a segment that is not finite.
bool ray_box_query(const CollisionQuery* q, RayBoxQuery* r) {
  const __m128 start = _mm_setr_ps(q->start.x, q->start.y, q->start.z, 0.0f);
  const __m128 delta = _mm_setr_ps(q->delta.x, q->delta.y, q->delta.z, 0.0f);
  // x - x is a NaN exactly for an endless or NaN x.
  if (_mm_movemask_ps(_mm_cmpord_ps(_mm_sub_ps(start, start), _mm_sub_ps(delta, delta))) != 0xF) return false;
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 size = _mm_max_ps(_mm_and_ps(start, magnitude), _mm_and_ps(delta, magnitude));
  size = _mm_max_ps(size, _mm_shuffle_ps(size, size, _MM_SHUFFLE(1, 0, 3, 2)));
  size = _mm_max_ps(size, _mm_shuffle_ps(size, size, _MM_SHUFFLE(2, 3, 0, 1)));
  const float sz = _mm_cvtss_f32(size);
  const __m128 slack = _mm_set1_ps(1e-5f * sz);
  r->reach = 2.0f * COLLIDE_TOLERANCE * World.max_pad_scale + 1e-5f * sz + 1e-4f;
  // No move, or too little to divide by: level with the axis, reciprocal 0.
  const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), delta);
  const __m128 level = _mm_cmpunord_ps(_mm_sub_ps(inv, inv), _mm_sub_ps(inv, inv));
  r->level = _mm_movemask_ps(level) & 7;
  const __m128 up = _mm_add_ps(start, slack), down = _mm_sub_ps(start, slack), steps = _mm_andnot_ps(level, inv);
  r->ups = up, r->downs = down, r->steps = steps, r->level_lanes = level;
  r->up[0] = _mm_shuffle_ps(up, up, _MM_SHUFFLE(0, 0, 0, 0));
  r->up[1] = _mm_shuffle_ps(up, up, _MM_SHUFFLE(1, 1, 1, 1));
  r->up[2] = _mm_shuffle_ps(up, up, _MM_SHUFFLE(2, 2, 2, 2));
  r->down[0] = _mm_shuffle_ps(down, down, _MM_SHUFFLE(0, 0, 0, 0));
  r->down[1] = _mm_shuffle_ps(down, down, _MM_SHUFFLE(1, 1, 1, 1));
  r->down[2] = _mm_shuffle_ps(down, down, _MM_SHUFFLE(2, 2, 2, 2));
  r->inv[0] = _mm_shuffle_ps(steps, steps, _MM_SHUFFLE(0, 0, 0, 0));
  r->inv[1] = _mm_shuffle_ps(steps, steps, _MM_SHUFFLE(1, 1, 1, 1));
  r->inv[2] = _mm_shuffle_ps(steps, steps, _MM_SHUFFLE(2, 2, 2, 2));
  return true;
}

// Where a ray enters each of a group's boxes and the lanes it misses, as
// group_entry finds them with the pads laid on once a level. On an axis the
// segment is level with it must start between the box's faces; on the
// others it is limited to the stretch between them.
template <int Flat>
inline __attribute__((always_inline)) __m128 ray_group_slabs(const RayBoxGroup& g, const RayBoxQuery& r,
                                                             __m128* missed) {
  __m128 t0 = _mm_setzero_ps(), t1 = _mm_set1_ps(1.0f), out = _mm_setzero_ps();
  const auto axis = [&](int a) {
    const __m128 lo = _mm_load_ps(g.lo[a]), hi = _mm_load_ps(g.hi[a]);
    if (Flat >> a & 1) {
      out = _mm_or_ps(out, _mm_or_ps(_mm_cmplt_ps(r.up[a], lo), _mm_cmpgt_ps(r.down[a], hi)));
    } else {
      const __m128 ta = _mm_mul_ps(_mm_sub_ps(lo, r.up[a]), r.inv[a]);
      const __m128 tb = _mm_mul_ps(_mm_sub_ps(hi, r.down[a]), r.inv[a]);
      t0 = _mm_max_ps(_mm_min_ps(ta, tb), t0);
      t1 = _mm_min_ps(_mm_max_ps(ta, tb), t1);
    }
  };
  axis(0);
  axis(1);
  axis(2);
  *missed = _mm_or_ps(out, _mm_cmpgt_ps(t0, t1));
  return t0;
}

// A cell's side from a float: NaN and below go to the first, at or beyond
// the last to the last.
inline int cell_side_index(float c, int side) {
  const __m128 clamped = _mm_min_ss(_mm_max_ss(_mm_set_ss(c), _mm_setzero_ps()),
                                    _mm_set_ss(static_cast<float>(side - 1)));
  return _mm_cvttss_si32(clamped);
}

// ORs into groups the groups of every cell the ray's padded segment comes
// near (Words words a cell; 0: as many as the level keeps). A short
// segment takes the cells around it. Of a longer one only the stretch
// inside the box around all the cells' ray boxes counts: met as
// ray_group_slabs meets a box, and every step of that test only grows
// with the box, so no box a cell holds is entered outside it. Its cells
// are taken line by line across the axis it moves less along, so a line
// covers as much of it as it can.
// Minimum and maximum as one instruction each: no branch on which is which.
inline float min_f(float a, float b) { return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b))); }
inline float max_f(float a, float b) { return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(a), _mm_set_ss(b))); }

template <int Flat, int Words>
void gather_cell_groups(const CollisionQuery* q, const RayBoxQuery& r, uint64_t* groups) {
  const int words = Words ? Words : World.mask_words;
  const float ic = World.inv_cell;
  if (ic <= 0.0f) return;
  const uint64_t* cells = World.cell_masks.data();
  const size_t row = static_cast<size_t>(World.nx) * words;
  // In cells: where the segment starts and how far it moves.
  const float u = (q->start.x - World.x0) * ic, v = (q->start.z - World.z0) * ic;
  const float du = Flat & 1 ? 0.0f : q->delta.x * ic, dv = Flat & 4 ? 0.0f : q->delta.z * ic;
  if ((Flat & 5) == 5 || (std::fabs(du) <= 0.5f && std::fabs(dv) <= 0.5f)) {
    // The reach, with room for the rounding of these steps.
    const float rr = r.reach * ic + 1e-6f * (max_f(std::fabs(u), std::fabs(v)) + 1.0f);
    const int x0 = cell_side_index(u + std::min(du, 0.0f) - rr, World.nx);
    const int x1 = cell_side_index(u + std::max(du, 0.0f) + rr, World.nx);
    const int z0 = cell_side_index(v + std::min(dv, 0.0f) - rr, World.nz);
    const int z1 = cell_side_index(v + std::max(dv, 0.0f) + rr, World.nz);
    for (int z = z0; z <= z1; z++)
      for (int x = x0; x <= x1; x++)
        for (int w = 0; w < words; w++) groups[w] |= cells[z * row + x * words + w];
    return;
  }
  float c0 = 0.0f, c1 = 1.0f;
  {
    const __m128 lo = _mm_load_ps(World.cells_lo), hi = _mm_load_ps(World.cells_hi);
    const __m128 out = _mm_or_ps(_mm_cmplt_ps(r.ups, lo), _mm_cmpgt_ps(r.downs, hi));
    if (_mm_movemask_ps(_mm_and_ps(r.level_lanes, out))) return;
    const __m128 ta = _mm_mul_ps(_mm_sub_ps(lo, r.ups), r.steps);
    const __m128 tb = _mm_mul_ps(_mm_sub_ps(hi, r.downs), r.steps);
    // Level axes limit nothing: 0 for the entry, endless for the exit.
    __m128 t0 = _mm_andnot_ps(r.level_lanes, _mm_min_ps(ta, tb));
    __m128 t1 = _mm_or_ps(_mm_andnot_ps(r.level_lanes, _mm_max_ps(ta, tb)),
                          _mm_and_ps(r.level_lanes, _mm_set1_ps(INFINITY)));
    t0 = _mm_max_ps(t0, _mm_shuffle_ps(t0, t0, _MM_SHUFFLE(1, 0, 3, 2)));
    t0 = _mm_max_ps(t0, _mm_shuffle_ps(t0, t0, _MM_SHUFFLE(2, 3, 0, 1)));
    t1 = _mm_min_ps(t1, _mm_shuffle_ps(t1, t1, _MM_SHUFFLE(1, 0, 3, 2)));
    t1 = _mm_min_ps(t1, _mm_shuffle_ps(t1, t1, _MM_SHUFFLE(2, 3, 0, 1)));
    c0 = std::max(_mm_cvtss_f32(t0), 0.0f);
    c1 = std::min(_mm_cvtss_f32(t1), 1.0f);
    if (!(c0 <= c1)) return;
  }
  // The stretch's ends in cells.
  float u0 = (q->start.x + q->delta.x * c0 - World.x0) * ic, u1 = (q->start.x + q->delta.x * c1 - World.x0) * ic;
  float v0 = (q->start.z + q->delta.z * c0 - World.z0) * ic, v1 = (q->start.z + q->delta.z * c1 - World.z0) * ic;
  const float size = max_f(max_f(std::fabs(u0), std::fabs(u1)), max_f(std::fabs(v0), std::fabs(v1)));
  const float rr = r.reach * ic + 1e-6f * (size + 1.0f);
  // Lines are rows (z) when the stretch moves more along x, else columns;
  // u runs along a line, v across the lines.
  int nu = World.nx, nv = World.nz;
  size_t along = words, across = row;
  if (std::fabs(v1 - v0) > std::fabs(u1 - u0)) {
    std::swap(u0, v0), std::swap(u1, v1), std::swap(nu, nv), std::swap(along, across);
  }
  const float vlo = std::min(v0, v1), vhi = std::max(v0, v1);
  const int l0 = cell_side_index(vlo - rr, nv), l1 = cell_side_index(vhi + rr, nv);
  const auto line = [&](int l, float ua, float ub) {
    const int a = cell_side_index(ua, nu), b = cell_side_index(ub, nu);
    const uint64_t* c = cells + l * across + a * along;
    for (int k = a; k <= b; k++, c += along)
      for (int w = 0; w < words; w++) groups[w] |= c[w];
  };
  const float dl = v1 - v0;
  // Across less than a line's width: each line takes the whole stretch.
  if (l0 == l1 || std::fabs(dl) < 1e-3f) {
    const float ulo = std::min(u0, u1) - rr, uhi = std::max(u0, u1) + rr;
    for (int l = l0; l <= l1; l++) line(l, ulo, uhi);
    return;
  }
  // Where the stretch crosses a line's edges: the rounding of v moves the
  // crossing by up to the slope times as much along u.
  const float slope = (u1 - u0) / dl;
  const float room = rr + std::fabs(slope) * 1e-6f * (size + 1.0f);
  for (int l = l0; l <= l1; l++) {
    // The line's stretch of v, widened by the reach; the first and last
    // lines reach the stretch's ends (edge lines hold what lies beyond).
    const float a = l == l0 ? vlo : std::max(static_cast<float>(l) - rr, vlo);
    const float b = l == l1 ? vhi : std::min(static_cast<float>(l + 1) + rr, vhi);
    const float ua = u0 + (a - v0) * slope, ub = u0 + (b - v0) * slope;
    line(l, std::min(ua, ub) - room, std::max(ua, ub) + room);
  }
}

// An instance a ray's box test met, and where it enters the box.
struct Met {
  float entry;
  int i;
};

// Nearest entry first, of equal entries the lower index, until a contact
// lies nearer than the next entry. Whether the query stopped.
bool walk_met(Met* met, int count, CollisionQuery* q, CollisionResult* result) {
  for (;;) {
    int first = -1;
    for (int k = 0; k < count; k++)
      if (first < 0 || met[k].entry < met[first].entry || (met[k].entry == met[first].entry && met[k].i < met[first].i))
        first = k;
    if (first < 0 || (result->count > 0 && met[first].entry > result->fraction)) return false;
    const int i = met[first].i;
    met[first] = met[--count];
    if (!instance_allowed(Level.instances[i], q)) continue;
    collide_instance(i, Level.instances[i], q, result, World.square[i]);
    if (limit_reached(q, result)) return true;
  }
}

// Flat: the axes the segment is level with, a bit each. Few: a level of
// up to 16 groups, whose instances' bits fit one word.
template <int Flat, bool Few>
bool collide_small_ray(CollisionQuery* q, CollisionResult* result, const RayBoxQuery& r) {
  // The groups of every cell the padded segment crosses, and those every
  // query meets.
  constexpr int words = Few ? 1 : Grid_max_mask_groups / 64;
  uint64_t groups[Grid_max_mask_groups / 64];
  for (int k = 0; k < words; k++) groups[k] = World.everywhere_mask[k];
  gather_cell_groups<Flat, words>(q, r, groups);
  if constexpr (!Few) {
    // The few instances met, as a list: no bits of a thousand instances
    // to clear and look through. (In a level of a few groups their bits
    // below make fewer branches.)
    Met found[Grid_max_mask_groups * 4];
    int count = 0;
    const int n = Level.instance_count;
    for (int k = 0; k < words; k++)
      for (uint64_t bits = groups[k]; bits; bits &= bits - 1) {
        const int g = k * 64 + __builtin_ctzll(bits);
        __m128 missed;
        alignas(16) float at[4];
        _mm_store_ps(at, ray_group_slabs<Flat>(World.ray_boxes[g], r, &missed));
        for (int lanes = ~_mm_movemask_ps(missed) & 0xF; lanes; lanes &= lanes - 1) {
          const int i = g * 4 + __builtin_ctz(lanes);
          found[count] = Met{at[i % 4], i};
          count += i < n;  // the last group's spare lanes hold no instance
        }
      }
    return walk_met(found, count, q, result);
  }
  alignas(16) float entry[64];
  uint64_t met = 0;  // a bit an instance
  for (uint64_t bits = groups[0]; bits; bits &= bits - 1) {
    const int g = __builtin_ctzll(bits);
    __m128 missed;
    _mm_store_ps(entry + 4 * g, ray_group_slabs<Flat>(World.ray_boxes[g], r, &missed));
    met |= static_cast<uint64_t>(~_mm_movemask_ps(missed) & 0xF) << (4 * g);
  }
  const int n = Level.instance_count;
  for (;;) {
    int first = -1;
    float at = INFINITY;
    for (uint64_t bits = met; bits; bits &= bits - 1) {
      const int i = __builtin_ctzll(bits);
      const bool nearer = first < 0 || entry[i] < at;
      first = nearer ? i : first;
      at = nearer ? entry[i] : at;
    }
    if (first < 0 || (result->count > 0 && at > result->fraction)) return false;
    met &= ~(uint64_t{1} << first);
    if (first >= n || !instance_allowed(Level.instances[first], q)) continue;
    collide_instance(first, Level.instances[first], q, result, World.square[first]);
    if (limit_reached(q, result)) return true;
  }
}

// Floor probes, rays with no move across the ground: the instances whose
// ray boxes lie over the probe's point are those its cell of the plumb grid
// lists (and those of the groups every query tests), met by the very steps
// of ray_group_slabs with x and z level, so the instances met, where each
// is entered and the order they are walked in are those of the other
// paths. Whether the query was taken.
__attribute__((noinline)) bool collide_plumb(CollisionQuery* q, CollisionResult* result, bool* stopped) {
  const float sx = q->start.x, sy = q->start.y, sz = q->start.z, dy = q->delta.y;
  // x - x is a NaN exactly for an endless or NaN x; a reciprocal that is
  // not finite leaves y level too, which the other paths take.
  const float inv = 1.0f / dy;
  if (std::isnan((sx - sx) + (sy - sy) + (sz - sz) + (dy - dy) + (inv - inv))) return false;
  const float size = std::max({std::fabs(sx), std::fabs(sy), std::fabs(sz), std::fabs(dy)});
  const float slack = 1e-5f * size;
  if (!(slack <= 0.5f * World.plumb_margin)) return false;
  const float up_x = sx + slack, down_x = sx - slack, up_y = sy + slack, down_y = sy - slack, up_z = sz + slack,
              down_z = sz - slack;
  constexpr int Room = 64;
  Met met[Room];
  int count = 0;
  bool full = false;
  const auto test = [&](int i) {
    const RayBoxGroup& g = World.ray_boxes[static_cast<unsigned>(i) / 4];
    const unsigned l = static_cast<unsigned>(i) % 4;
    // As the lanes of ray_group_slabs: min and max pick their second
    // operand on a NaN, as the packed instructions do.
    const bool out = (up_x < g.lo[0][l]) | (down_x > g.hi[0][l]) | (up_z < g.lo[2][l]) | (down_z > g.hi[2][l]);
    const float ta = (g.lo[1][l] - up_y) * inv, tb = (g.hi[1][l] - down_y) * inv;
    const float near = ta < tb ? ta : tb, far = ta > tb ? ta : tb;
    const float t0 = near > 0.0f ? near : 0.0f, t1 = far < 1.0f ? far : 1.0f;
    if (out | (t0 > t1)) return;
    if (count == Room) {
      full = true;
      return;
    }
    met[count++] = Met{t0, i};
  };
  const float ic = World.plumb_inv_cell;
  const auto index = [&](float v, float origin, int side) {
    const float c = (v - origin) * ic;
    if (!(c > 0.0f)) return 0;
    return c >= static_cast<float>(side - 1) ? side - 1 : static_cast<int>(c);
  };
  const size_t cell = static_cast<size_t>(index(sz, World.plumb_z0, World.plumb_nz)) * World.plumb_nx +
                      index(sx, World.plumb_x0, World.plumb_nx);
  {
    // The lanes of ray_group_slabs with x and z level, in its order.
    const __m128 ux = _mm_set1_ps(up_x), dx = _mm_set1_ps(down_x), uz = _mm_set1_ps(up_z), dz = _mm_set1_ps(down_z),
                 uy = _mm_set1_ps(up_y), dy4 = _mm_set1_ps(down_y), iy = _mm_set1_ps(inv);
    const PlumbPacket* p = World.plumb_packets.data() + World.plumb_start[cell];
    const PlumbPacket* end = World.plumb_packets.data() + World.plumb_start[cell + 1];
    for (; p < end; p++) {
      __m128 out = _mm_or_ps(_mm_cmplt_ps(ux, _mm_load_ps(p->lo_x)), _mm_cmpgt_ps(dx, _mm_load_ps(p->hi_x)));
      const __m128 ta = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(p->lo_y), uy), iy);
      const __m128 tb = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(p->hi_y), dy4), iy);
      const __m128 t0 = _mm_max_ps(_mm_min_ps(ta, tb), _mm_setzero_ps());
      const __m128 t1 = _mm_min_ps(_mm_max_ps(ta, tb), _mm_set1_ps(1.0f));
      out = _mm_or_ps(out, _mm_or_ps(_mm_cmplt_ps(uz, _mm_load_ps(p->lo_z)), _mm_cmpgt_ps(dz, _mm_load_ps(p->hi_z))));
      int lanes = ~_mm_movemask_ps(_mm_or_ps(out, _mm_cmpgt_ps(t0, t1))) & 0xF;
      if (!lanes) continue;
      if (count + 4 > Room) return false;
      alignas(16) float entry[4];
      _mm_store_ps(entry, t0);
      for (; lanes; lanes &= lanes - 1) {
        const int l = __builtin_ctz(lanes);
        const int i = p->instance[l];
        met[count] = Met{entry[l], i};
        count += i >= 0 && !World.plumb_moved[i];
      }
    }
  }
  for (int i : World.plumb_everywhere) test(i);
  if (full) return false;
  *stopped = walk_met(met, count, q, result);
  return true;
}

// Whether collide_plumb may take the query.
inline bool plumb_query(const CollisionQuery* q) {
  return World.plumb_ready & (q->delta.x == 0.0f) & (q->delta.z == 0.0f) & (q->radius < COLLIDE_RAY_RADIUS) &
         !(q->options & CQ_FIRST_INSTANCE);
}

template <bool Few>
bool collide_ray_by_level(CollisionQuery* q, CollisionResult* result, const RayBoxQuery& r) {
  switch (r.level) {
    case 0: return collide_small_ray<0, Few>(q, result, r);
    case 1: return collide_small_ray<1, Few>(q, result, r);
    case 2: return collide_small_ray<2, Few>(q, result, r);
    case 3: return collide_small_ray<3, Few>(q, result, r);
    case 4: return collide_small_ray<4, Few>(q, result, r);
    case 5: return collide_small_ray<5, Few>(q, result, r);
    case 6: return collide_small_ray<6, Few>(q, result, r);
    default: return collide_small_ray<7, Few>(q, result, r);
  }
}

// Whether the query was taken (and so *stopped says whether it stopped at
// an instance).
bool collide_small_level(CollisionQuery* q, CollisionResult* result, bool* stopped) {
  if (World.mask_words == 0 || q->radius >= COLLIDE_RAY_RADIUS ||
      (q->options & CQ_FIRST_INSTANCE))
    return false;
  RayBoxQuery r;
  if (!ray_box_query(q, &r)) return false;
  *stopped = World.groups.size() <= Small_max_groups ? collide_ray_by_level<true>(q, result, r)
                                                     : collide_ray_by_level<false>(q, result, r);
  return true;
}
}  // namespace

void collide_level(CollisionQuery* q, CollisionResult* result) {
  reset_result(result);
  if (world_boxes_stale()) build_world_boxes();
  bool stopped;
  if (!(plumb_query(q) && collide_plumb(q, result, &stopped)) && !collide_small_level(q, result, &stopped)) {
    const BoxQuery b = box_query(q);
    stopped = (q->options & CQ_FIRST_INSTANCE) || !b.finite ? collide_marked(q, result)
                                                            : collide_nearest_first(q, result, b);
  }
  if (stopped) return;  // the query keeps the segment of the instance it stopped at
  // Otherwise it keeps the mesh-space segment of the last instance the masks
  // let through, as if every instance had been moved into.
  for (int i = Level.instance_count - 1; i >= 0; i--) {
    if (instance_allowed(Level.instances[i], q)) {
      to_mesh_space(q, Level.instances[i]);
      break;
    }
  }
}

void collide_get_light(const vector&, int* r, int* g, int* b) {
  *r = 255;
  *g = 255;
  *b = 255;
}
