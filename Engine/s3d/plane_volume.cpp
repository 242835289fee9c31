// The walk keeps the tree's own rule: a node's faces lie on its plane and
// each subtree's faces on its side of it (both within the builder's slack),
// so a face the sphere reaches is found down the sphere's side of every
// plane it does not straddle.
#include "Engine/s3d/plane_volume.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/s3d/collide.h"
#include "quarn/math/planeclip.h"

namespace {

// Faces sit within 0.01 of their node's plane and of their side of every
// plane above them; the sphere is widened by more than that, so a face it
// reaches is never pruned away.
constexpr float TREE_SLACK = COLLIDE_TOLERANCE;

// The nearest point of triangle abc to p (by the triangle's regions).
vector closest_on_triangle(const vector& p, const vector& a, const vector& b, const vector& c) {
  const vector ab = b - a, ac = c - a, ap = p - a;
  const float d1 = vector::dot(ab, ap), d2 = vector::dot(ac, ap);
  if (d1 <= 0.0f && d2 <= 0.0f) return a;
  const vector bp = p - b;
  const float d3 = vector::dot(ab, bp), d4 = vector::dot(ac, bp);
  if (d3 >= 0.0f && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
  const vector cp = p - c;
  const float d5 = vector::dot(ab, cp), d6 = vector::dot(ac, cp);
  if (d6 >= 0.0f && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
    return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const float denom = 1.0f / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

struct Pending {
  int far;
  uint32_t word2;
};

// A pending stack that lives on the machine stack until a tree is deeper
// than it, then moves to the heap.
class PendingStack {
 public:
  void push(const Pending& p) {
    if (heap_.empty() && size_ < LOCAL) {
      local_[size_++] = p;
      return;
    }
    if (heap_.empty()) heap_.assign(local_, local_ + size_);
    heap_.push_back(p);
    size_++;
  }
  bool empty() const { return size_ == 0; }
  Pending pop() {
    size_--;
    if (heap_.empty()) return local_[size_];
    // Once spilled, the heap holds the whole stack until it empties.
    const Pending p = heap_.back();
    heap_.pop_back();
    return p;
  }

 private:
  static constexpr int LOCAL = 128;
  Pending local_[LOCAL];
  std::vector<Pending> heap_;
  int size_ = 0;
};

void mark(uint8_t* bits, int base, int face) {
  const int bit = base + face;
  bits[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
}

}  // namespace

PlaneVolume plane_volume_to_instance(const plane* planes, int plane_count, const vector& center, float radius,
                                     const vector& pos, const matrix& orient) {
  PlaneVolume v;
  v.plane_count = std::clamp(plane_count, 0, PLANE_VOLUME_MAX_PLANES);
  for (int i = 0; i < v.plane_count; i++) planes[i].to_frame(v.planes[i], orient, pos);
  v.center = center;
  v.center.to_frame(pos, orient);
  v.radius = radius;
  return v;
}

bool plane_volume_face_touches(const LevelMesh& mesh, int face, const PlaneVolume& v) {
  if (face < 0 || face >= mesh.face_count) return false;
  const LevelFace& f = mesh.faces[face];
  if (f.normal.is_zero()) return false;
  vector corner[3];
  for (int c = 0; c < 3; c++) {
    if (f.v[c] >= mesh.vertex_count) return false;
    corner[c] = mesh.positions[f.v[c]];
  }
  // A face beyond the sphere's box on one axis is beyond the sphere: on a
  // flat ground the tree holds every face in one node, and most of them are
  // turned away here.
  const vector& o = v.center;
  const float r = v.radius;
  if ((corner[0].x > o.x + r && corner[1].x > o.x + r && corner[2].x > o.x + r) ||
      (corner[0].x < o.x - r && corner[1].x < o.x - r && corner[2].x < o.x - r) ||
      (corner[0].y > o.y + r && corner[1].y > o.y + r && corner[2].y > o.y + r) ||
      (corner[0].y < o.y - r && corner[1].y < o.y - r && corner[2].y < o.y - r) ||
      (corner[0].z > o.z + r && corner[1].z > o.z + r && corner[2].z > o.z + r) ||
      (corner[0].z < o.z - r && corner[1].z < o.z - r && corner[2].z < o.z - r))
    return false;
  if (!points_behind_all_planes(3, corner, v.planes, v.plane_count, 0.0f)) return false;
  const vector near = closest_on_triangle(v.center, corner[0], corner[1], corner[2]);
  return (near - v.center).length_squared() <= v.radius * v.radius;
}

bool plane_volume_collect_triangles(const LevelMesh& mesh, const PlaneVolume& v, uint8_t* bits, int base,
                                    PlaneVolumeStats* stats) {
  const CollisionTree& t = mesh.tree;
  bool found = false;
  int tested = 0, visited = 0;
  const auto test = [&](uint32_t face) {
    tested++;
    if (plane_volume_face_touches(mesh, static_cast<int>(face), v)) {
      mark(bits, base, static_cast<int>(face));
      found = true;
    }
  };
  const auto faces_of = [&](uint32_t word2) {
    const uint32_t ref = (word2 >> 16) & 0x7FFF;
    if (!(word2 & CNODE_FACE_LIST)) {
      if (ref != CNODE_NO_FACE) test(ref);
      return;
    }
    if (!t.face_list || ref >= t.face_list_length) return;
    const uint32_t count = std::min<uint32_t>(t.face_list[ref], t.face_list_length - ref - 1);
    for (uint32_t k = 1; k <= count; k++) test(t.face_list[ref + k]);
  };

  if (t.node_count == 0 || !t.nodes) {
    // A mesh without a tree is looked at face by face.
    for (int f = 0; f < mesh.face_count; f++) test(static_cast<uint32_t>(f));
  } else {
    const float reach = v.radius + TREE_SLACK;
    const int count = static_cast<int>(t.node_count);
    // Every node of a tree has one parent, so a walk of one visits each at
    // most once; a node list that loops is cut off there.
    int budget = count;
    PendingStack stack;
    int node = 0;
    for (;;) {
      while (node >= 0) {
        if (budget == 0) break;
        budget--;
        visited++;
        const CollisionNode& n = t.nodes[node];
        const vector normal = collide_node_normal(n.word0);
        const float d = vector::dot(normal, v.center) + n.d;
        const int c = static_cast<int>(n.word2 & 0xFFFF);
        const bool has_first = (n.word0 & CNODE_FIRST_CHILD) != 0, has_second = (n.word0 & CNODE_SECOND_CHILD) != 0;
        int first = has_first ? c : -1;
        int second = has_second ? (has_first ? c + 1 : c) : -1;
        if (first >= count) first = -1;
        if (second >= count) second = -1;
        const int near = d >= 0.0f ? first : second;
        const int far = d >= 0.0f ? second : first;
        if (std::fabs(d) < reach) stack.push(Pending{far, n.word2});
        node = near;
      }
      if (stack.empty()) break;
      const Pending p = stack.pop();
      faces_of(p.word2);
      node = p.far;
    }
  }
  if (stats) {
    stats->nodes_visited += visited;
    stats->faces_tested += tested;
  }
  return found;
}
