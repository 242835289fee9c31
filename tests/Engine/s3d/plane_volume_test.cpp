// The plane-volume query through a mesh's collision tree: on the demo's
// levels it marks exactly the faces an independent look at every face
// finds; deep, broken and looping trees are walked whole and within
// themselves; obstacles record the instances they touch.
#include "Engine/s3d/plane_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/ai/obstacles.h"
#include "Engine/s3d/collide.h"
#include "quarn/math/planeclip.h"
#include "tests/Engine/s3d/level_fixture.h"
#include "tools/writers/demo_level_layouts.h"

namespace {

float dot(const vector& a, const vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Squared distance from p to segment ab.
float segment_distance_sq(const vector& p, const vector& a, const vector& b) {
  const vector ab = b - a;
  const float len = dot(ab, ab);
  float t = len > 0.0f ? dot(p - a, ab) / len : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const vector q = a + ab * t;
  return dot(p - q, p - q);
}

// The triangle meets the sphere: either the centre's foot on the plane lies
// inside the triangle within the radius, or an edge comes within it.
bool triangle_meets_sphere(const vector& a, const vector& b, const vector& c, const vector& centre, float r) {
  vector n;
  (b - a).cross(n, c - a);
  const float nl = std::sqrt(dot(n, n));
  if (nl > 0.0f) {
    n = n * (1.0f / nl);
    const float h = dot(centre - a, n);
    const vector foot = centre - n * h;
    vector e0, e1, e2;
    (b - a).cross(e0, foot - a);
    (c - b).cross(e1, foot - b);
    (a - c).cross(e2, foot - c);
    if (dot(e0, n) >= 0.0f && dot(e1, n) >= 0.0f && dot(e2, n) >= 0.0f && h * h <= r * r) return true;
  }
  const float r2 = r * r;
  return segment_distance_sq(centre, a, b) <= r2 || segment_distance_sq(centre, b, c) <= r2 ||
         segment_distance_sq(centre, c, a) <= r2;
}

// Every face looked at alone: some corner behind each plane (with the
// planes' 0.0001 slack), and the face within the sphere.
std::vector<uint8_t> scan(const LevelMesh& m, const PlaneVolume& v) {
  std::vector<uint8_t> bits((m.face_count + 7) / 8 + 1, 0);
  for (int f = 0; f < m.face_count; f++) {
    const LevelFace& face = m.faces[f];
    if (face.normal.is_zero()) continue;
    const vector p[3] = {m.positions[face.v[0]], m.positions[face.v[1]], m.positions[face.v[2]]};
    bool every = true;
    for (int k = 0; k < v.plane_count && every; k++) {
      bool behind = false;
      for (const vector& q : p) behind |= dot(v.planes[k].normal, q) + v.planes[k].d < -0.0001f;
      every = behind;
    }
    if (every && triangle_meets_sphere(p[0], p[1], p[2], v.center, v.radius)) bits[f >> 3] |= 1u << (f & 7);
  }
  return bits;
}

// A decal's box as the decal code makes it: centre, two side vectors, a
// depth along their normal, the sphere through its corners.
PlaneVolume box(const vector& c, const vector& r, const vector& u, float depth_scale) {
  vector n;
  r.cross(n, u);
  n.normalize_safe();
  const vector depth = n * (std::max(r.length(), u.length()) * depth_scale);
  PlaneVolume v;
  const vector axes[3] = {r, u, depth};
  for (int i = 0; i < 3; i++) {
    vector a = axes[i];
    a.normalize_safe();
    v.planes[2 * i] = plane{a, -dot(a, c + axes[i])};
    v.planes[2 * i + 1] = plane{-a, dot(a, c - axes[i])};
  }
  v.plane_count = 6;
  v.center = c;
  v.radius = (r + u + depth).length();
  return v;
}

class PlaneVolumeLevels : public LevelTest {};

TEST_F(PlaneVolumeLevels, TreeWalkMarksTheFacesOfAPlainScanOnEveryDemoMesh) {
  struct Named {
    const char* name;
    void (*build)(LevelBuilder&);
  };
  const Named levels[] = {
      {"outdoor.s3d", [](LevelBuilder& b) { demo_level_outdoor(b); }},
      {"forest.s3d", [](LevelBuilder& b) { demo_level_outdoor(b); demo_forest_pen(b); }},
      {"indoor.s3d", [](LevelBuilder& b) { demo_level_indoor(b); }},
      {"town.s3d", [](LevelBuilder& b) { demo_level_town(b, 3); }},
  };
  std::mt19937 rng(7070);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), size(0.2f, 5.0f), depth(0.2f, 1.5f);
  int marked_total = 0, volumes = 0;
  for (const Named& l : levels) {
    LevelBuilder b;
    l.build(b);
    write(b, l.name);
    ASSERT_EQ(load(l.name), 0) << l.name;
    for (int mi = 0; mi < Level.mesh_count; mi++) {
      const LevelMesh& m = Level.meshes[mi];
      if (m.face_count == 0) continue;
      const vector lo = m.box_min, hi = m.box_max;
      for (int k = 0; k < 60; k++) {
        // Centres over the mesh's box and a little beyond, any turn.
        const vector c{lo.x + (hi.x - lo.x) * (0.5f + 0.6f * unit(rng)), lo.y + (hi.y - lo.y) * (0.5f + 0.6f * unit(rng)),
                       lo.z + (hi.z - lo.z) * (0.5f + 0.6f * unit(rng))};
        vector r{unit(rng), unit(rng), unit(rng)}, t{unit(rng), unit(rng), unit(rng)};
        r.normalize_safe();
        vector u;
        r.cross(u, t);
        u.normalize_safe();
        if (r.is_zero() || u.is_zero()) continue;
        const PlaneVolume v = box(c, r * size(rng), u * size(rng), depth(rng));
        const std::vector<uint8_t> want = scan(m, v);
        std::vector<uint8_t> got(want.size(), 0);
        const bool found = plane_volume_collect_triangles(m, v, got.data(), 0);
        volumes++;
        int n = 0;
        for (int f = 0; f < m.face_count; f++) n += (want[f >> 3] >> (f & 7)) & 1;
        marked_total += n;
        ASSERT_EQ(got, want) << l.name << " mesh " << m.name << " volume " << k;
        EXPECT_EQ(found, n > 0);
      }
    }
    s3d_unload(&Level);
  }
  // The draws must reach faces, or the comparison says little.
  EXPECT_GT(marked_total, volumes);
}

// A hand-made mesh: faces, and a tree the test lays node by node.
struct HandMesh {
  std::vector<vector> positions;
  std::vector<LevelFace> faces;
  std::vector<CollisionNode> nodes;
  std::vector<uint16_t> list;
  LevelMesh mesh{};

  // A horizontal triangle round (x, y, z) of the given size.
  int add_flat(float x, float y, float z, float s) {
    const uint16_t b = static_cast<uint16_t>(positions.size());
    positions.push_back({x - s, y, z - s});
    positions.push_back({x, y, z + s});
    positions.push_back({x + s, y, z - s});
    LevelFace f{};
    f.v[0] = b;
    f.v[1] = b + 1;
    f.v[2] = b + 2;
    f.normal = vector{0.0f, 1.0f, 0.0f};
    faces.push_back(f);
    return static_cast<int>(faces.size() - 1);
  }
  // A node on the horizontal plane at y holding one face (or none), with
  // the given child bits and first child index.
  void add_node(float y, uint32_t child_bits, uint32_t child, uint32_t face_ref) {
    const uint32_t w0 = collide_quantise_normal(vector{0.0f, 1.0f, 0.0f});
    const vector n = collide_node_normal(w0);
    nodes.push_back(CollisionNode{w0 | child_bits, -n.y * y, child | (face_ref << 16)});
  }
  LevelMesh& done() {
    mesh.vertex_count = static_cast<int>(positions.size());
    mesh.positions = positions.data();
    mesh.face_count = static_cast<int>(faces.size());
    mesh.faces = faces.data();
    mesh.tree.nodes = nodes.data();
    mesh.tree.node_count = static_cast<uint32_t>(nodes.size());
    mesh.tree.face_list = list.data();
    mesh.tree.face_list_length = static_cast<uint32_t>(list.size());
    return mesh;
  }
};

// A chain of 300 floors a unit apart, each node's floor below the one
// before: node i holds face i and has node i + 1 behind it.
HandMesh chain(int depth) {
  HandMesh h;
  for (int i = 0; i < depth; i++) {
    h.add_flat(0.0f, -static_cast<float>(i), 0.0f, 1.0f);
    h.add_node(-static_cast<float>(i), i + 1 < depth ? CNODE_SECOND_CHILD : 0u, static_cast<uint32_t>(i + 1),
               static_cast<uint32_t>(i));
  }
  return h;
}

PlaneVolume cube(const vector& c, float half) {
  return box(c, vector{half, 0.0f, 0.0f}, vector{0.0f, 0.0f, half}, 1.0f);
}

TEST(PlaneVolumeTree, ATreeDeeperThanTheOldStackIsWalkedWhole) {
  HandMesh h = chain(300);
  const LevelMesh& m = h.done();
  // A box round every floor: its sphere straddles all 300 planes at once.
  const PlaneVolume v = cube(vector{0.0f, -150.0f, 0.0f}, 160.0f);
  const std::vector<uint8_t> want = scan(m, v);
  std::vector<uint8_t> bits(want.size(), 0);
  PlaneVolumeStats stats;
  EXPECT_TRUE(plane_volume_collect_triangles(m, v, bits.data(), 0, &stats));
  EXPECT_EQ(bits, want);
  for (int f = 0; f < 300; f++) ASSERT_TRUE((bits[f >> 3] >> (f & 7)) & 1) << "face " << f;
  EXPECT_EQ(stats.nodes_visited, 300);
  EXPECT_EQ(stats.faces_tested, 300) << "each face looked at once";
}

TEST(PlaneVolumeTree, ASphereThatMeetsNoPlaneFollowsOnePath) {
  HandMesh h = chain(300);
  const LevelMesh& m = h.done();
  struct Case {
    float y;
    int visited;
  };
  // Between floors k and k + 1 the path runs behind nodes 0..k and ends in
  // front of node k + 1, which has no front child: k + 2 nodes. Above every
  // floor it ends at the root; below them all it runs the whole chain.
  for (const Case c : {Case{-40.5f, 42}, Case{-0.5f, 2}, Case{5.0f, 1}, Case{-400.0f, 300}}) {
    std::vector<uint8_t> bits(40, 0);
    PlaneVolumeStats stats;
    EXPECT_FALSE(plane_volume_collect_triangles(m, cube(vector{0.0f, c.y, 0.0f}, 0.1f), bits.data(), 0, &stats));
    EXPECT_EQ(stats.nodes_visited, c.visited) << c.y;
    EXPECT_EQ(stats.faces_tested, 0) << c.y;
  }
  // Touching floor 40 alone: that face and no other.
  std::vector<uint8_t> bits(40, 0);
  EXPECT_TRUE(plane_volume_collect_triangles(m, cube(vector{0.0f, -40.05f, 0.0f}, 0.1f), bits.data(), 0));
  std::vector<uint8_t> want(40, 0);
  want[40 >> 3] = 1u << (40 & 7);
  EXPECT_EQ(bits, want);
}

TEST(PlaneVolumeTree, ReferencesOutsideTheTreeOrFacesAreNotFollowed) {
  HandMesh h;
  h.add_flat(0.0f, 0.0f, 0.0f, 1.0f);
  h.add_flat(0.0f, 0.0f, 0.5f, 1.0f);
  // The root's children are nodes 1 and 2; node 1 names children 77 and 78
  // and face 500, none of which exist; node 2 is its own first child and
  // names a face list whose count (9) runs past the list's two entries.
  h.list = {9, 1, 0};
  h.add_node(0.0f, CNODE_FIRST_CHILD | CNODE_SECOND_CHILD, 1, 0);
  h.add_node(0.0f, CNODE_FIRST_CHILD | CNODE_SECOND_CHILD, 77, 500);
  h.add_node(0.0f, CNODE_FIRST_CHILD, 2, 0);
  h.nodes[2].word2 = 2u | CNODE_FACE_LIST;
  const LevelMesh& m = h.done();
  std::vector<uint8_t> bits(8, 0);
  PlaneVolumeStats stats;
  EXPECT_TRUE(plane_volume_collect_triangles(m, cube(vector{0.0f, 0.0f, 0.0f}, 2.0f), bits.data(), 0, &stats));
  EXPECT_EQ(bits[0], 0x3) << "faces 0 and 1 only";
  for (size_t i = 1; i < bits.size(); i++) EXPECT_EQ(bits[i], 0) << i;
  EXPECT_LE(stats.nodes_visited, 3) << "a node that loops is not walked again";
  // A list offset past the list's end, and a tree with no nodes at all.
  h.nodes[2].word2 = 2u | CNODE_FACE_LIST | (40u << 16);
  const LevelMesh& m2 = h.done();
  std::fill(bits.begin(), bits.end(), 0);
  plane_volume_collect_triangles(m2, cube(vector{0.0f, 0.0f, 0.0f}, 2.0f), bits.data(), 0);
  EXPECT_EQ(bits[0], 0x1) << "the root's own face only";
  h.nodes.clear();
  const LevelMesh& m3 = h.done();
  std::fill(bits.begin(), bits.end(), 0);
  EXPECT_TRUE(plane_volume_collect_triangles(m3, cube(vector{0.0f, 0.0f, 0.0f}, 2.0f), bits.data(), 0));
  EXPECT_EQ(bits[0], 0x3) << "a mesh without a tree is looked at face by face";
}

TEST(PlaneVolumeTree, AnObstacleRecordsTheInstancesItTouchesUpToSeven) {
  HandMesh h;
  h.add_flat(0.0f, 0.0f, 0.0f, 0.3f);
  h.add_node(0.0f, 0, 0, 0);
  LevelMesh& m = h.done();
  std::vector<LevelMeshInstance> inst(9, LevelMeshInstance{});
  for (size_t i = 0; i < inst.size(); i++) {
    inst[i].mesh = &m;
    inst[i].orient = identity_matrix;
    inst[i].pos = vector{0.0f, 0.0f, 3.0f + 0.5f * static_cast<float>(i)};
  }
  inst[8].pos = vector{0.0f, 0.0f, -5.0f};  // behind the pyramid's apex
  obstacles_frame_reset();
  // Apex at the origin, opening along +z from 1 to 10.
  ASSERT_EQ(obstacle_add(vector{0.0f, 0.0f, 0.0f}, identity_matrix, 0.5f, 1.0f, 10.0f, 1.0f, false), 0);
  uint8_t bits[4] = {};
  EXPECT_FALSE(obstacle_collect_instance(0, &inst[8], bits, 0));
  EXPECT_EQ(Obstacles[0].instance_count(), 0);
  EXPECT_EQ(Obstacles[0].volume.flags & CV_MARK, 0u);
  EXPECT_TRUE(obstacle_collect_instance(0, &inst[0], bits, 0));
  EXPECT_TRUE(obstacle_collect_instance(0, &inst[0], bits, 0));
  EXPECT_EQ(Obstacles[0].instance_count(), 1) << "the last one recorded is not recorded again";
  EXPECT_NE(Obstacles[0].volume.flags & CV_MARK, 0u);
  for (int i = 1; i < 8; i++) EXPECT_TRUE(obstacle_collect_instance(0, &inst[static_cast<size_t>(i)], bits, 0));
  EXPECT_EQ(Obstacles[0].instance_count(), 7) << "an eighth is not recorded";
  for (int i = 0; i < 7; i++) EXPECT_EQ(Obstacles[0].instances[i], &inst[static_cast<size_t>(i)]);
  obstacles_frame_reset();
}

}  // namespace
