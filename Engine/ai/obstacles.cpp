/*
 * Keeps a per-frame table of pyramid-shaped volumes and the level faces each of them touches.
 * obstacle_add turns a pyramid into six outward-facing planes in Obstacles; obstacle_take_instance
 * then tests a level mesh instance against those planes, marks the touched faces in Marks and
 * records the instance in the slot of the same number. obstacle_face_marked and
 * obstacles_debug_draw read the marks back by that slot. obstacles_frame_reset has to run before
 * the next frame's pyramids are added, and the indices handed out earlier mean nothing after it.
 * obstacles_draw stands apart: it outlines the path graph's walls and doors and does not read the
 * table.
 */
#include "Engine/ai/obstacles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Engine/ai/avoidance.h"
#include "Engine/ai/path_graph.h"
#include "Engine/rendering/levelvis.h"
#include "Engine/s3d/plane_volume.h"
#include "Engine/s3d/s3d.h"
#include "quarn/gr/gr3d_draw.h"
#include "quarn/os/console.h"

// Only the first Num_obstacles records belong to the current frame; the ones behind them hold
// leftovers.
Obstacle Obstacles[MAX_OBSTACLES];
int Num_obstacles;
float Obstacle_height_offset;

namespace {

constexpr uint32_t OBSTACLE_IN_USE = 0x2;
// Three bits from bit 6 on (7 << 6 = 0x1C0), so the count tops out at 7, which is also
// OBSTACLE_MAX_INSTANCES. Raising that limit needs a wider field.
constexpr uint32_t OBSTACLE_INSTANCE_BITS = 0x1C0;

// The faces each obstacle's recorded instances contribute this frame, one
// bit a face, by record slot. Kept between frames so that a frame allocates
// nothing once the meshes it meets have been met before.
std::vector<uint8_t> Marks[MAX_OBSTACLES][OBSTACLE_MAX_INSTANCES];

ConsoleCommand cc_obstacle_height("obstacle_height_offset",
                                  "Set the height level to draw obstacles relative to main player pos", [] {
                                    if (Console_run) {
                                      console_get_arg(ARG_FLOAT | ARG_INT | ARG_NONE);
                                      // A call without a number leaves the offset as it was.
                                      if (Console_arg.type & (ARG_FLOAT | ARG_INT))
                                        Obstacle_height_offset = Console_arg.float_value;
                                    }
                                    if (Console_help)
                                      console_printf(
                                          "Usage: obstacle_height_offset <distance> -- where distance is in meters.\n");
                                    if (Console_status)
                                      console_printf("Obstacle height offset currently at %.3f meters.\n",
                                                     Obstacle_height_offset);
                                  });

// A direction given in the obstacle's frame, in the world.
vector to_world(const matrix& m, float x, float y, float z) {
  return m.right * x + m.up * y + m.forward * z;
}

}  // namespace

void ConvexVolume::reset() {
  flags = 0;
  radius = 0.0f;
  center = vector{0.0f, 0.0f, 0.0f};
}

// The new count goes back into bits 1-3 without disturbing the other flags: the sixth plane stores
// 6 << 1 = 0xC.
void ConvexVolume::add_plane(float nx, float ny, float nz, float d) {
  const int n = count();
  if (n >= CONVEX_MAX_PLANES) return;
  planes[n] = {nx, ny, nz, d};
  flags = (flags & ~CV_COUNT_MASK) | (static_cast<uint32_t>(n + 1) << 1);
}

void ConvexVolume::add_plane(const vector& normal, const vector& point) {
  add_plane(normal.x, normal.y, normal.z, -(normal.x * point.x + normal.y * point.y + normal.z * point.z));
}

// The reset comes first because it zeroes the whole flags word, dropping earlier planes, CV_MARK
// and CV_INSIDE; CV_SET_UP would be lost if it were set before.
void ConvexVolume::begin(const vector& c, float r, const ConvexPlane& first) {
  reset();
  center = c;
  radius = r;
  flags |= CV_SET_UP;
  add_plane(first.nx, first.ny, first.nz, first.d);
}

// Dividing by the normal's length lets planes be given unnormalized. With normal (0, 2, 0), d =
// -10 and a centre at y = 6 the distance is (12 - 10) / 2 = 1, so a radius of 1 still touches.
// Near an edge or corner a sphere can pass every plane and yet lie just outside the volume. A
// volume without planes accepts everything.
bool ConvexVolume::sphere_test(const vector& c, float r) {
  bool inside = true;
  for (int i = 0; i < count() && inside; i++) {
    const ConvexPlane& p = planes[i];
    const float len = std::sqrt(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz);
    // A plane with a zero normal has no side to test and would divide by zero, so it rejects
    // nothing.
    if (len <= 0.0f) continue;
    inside = (p.nx * c.x + p.ny * c.y + p.nz * c.z + p.d) / len <= r;
  }
  flags = inside ? (flags | CV_INSIDE) : (flags & ~CV_INSIDE);
  return inside;
}

// The distance of a point to a plane stays the same in both frames. For an unrotated instance at x
// = 4, the plane x <= 10 (normal 1, 0, 0 and d = -10) gets d = -10 + 4 = -6, that is x <= 6
// locally.
void ConvexVolume::to_local(const vector& pos, const matrix& orient) {
  for (int i = 0; i < count(); i++) {
    const ConvexPlane& p = planes[i];
    const vector n{p.nx, p.ny, p.nz};
    // n . (pos + right lx + up ly + forward lz) + d, term by term.
    local[i] = {vector::dot(n, orient.right), vector::dot(n, orient.up), vector::dot(n, orient.forward), p.d + vector::dot(n, pos)};
  }
}

// Moving at most six planes into the instance's frame lets the mesh's own centre be used as
// stored. This overwrites `local`, so those planes describe only the latest instance with a mesh.
bool ConvexVolume::touches_mesh(const LevelMeshInstance& inst) {
  if (!inst.mesh) {
    flags &= ~CV_INSIDE;
    return false;
  }
  to_local(inst.pos, inst.orient);
  const vector& c = inst.mesh->center;
  const float r = inst.mesh->radius;
  bool inside = true;
  for (int i = 0; i < count() && inside; i++) {
    const ConvexPlane& p = local[i];
    const float len = std::sqrt(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz);
    if (len <= 0.0f) continue;
    inside = (p.nx * c.x + p.ny * c.y + p.nz * c.z + p.d) / len <= r;
  }
  flags = inside ? (flags | CV_INSIDE) : (flags & ~CV_INSIDE);
  return inside;
}

// Cuts the polygon by one plane after another, reading from one buffer and writing to the other,
// and swaps them after each plane. It stops early once no points are left and then returns 0.
int ConvexVolume::clip(const vector* in, int n, vector* out) const {
  vector a[3 + 2 * CONVEX_MAX_PLANES + 16], b[3 + 2 * CONVEX_MAX_PLANES + 16];
  constexpr int ROOM = static_cast<int>(sizeof a / sizeof a[0]);
  // The buffers hold 31 points and a convex polygon can gain one point per plane, so input beyond
  // 31 - 6 = 25 points is cut off.
  if (n > ROOM - CONVEX_MAX_PLANES) n = ROOM - CONVEX_MAX_PLANES;
  for (int i = 0; i < n; i++) a[i] = in[i];
  vector* cur = a;
  vector* next = b;
  for (int k = 0; k < count() && n > 0; k++) {
    const ConvexPlane& p = planes[k];
    auto dist = [&](const vector& v) { return p.nx * v.x + p.ny * v.y + p.nz * v.z + p.d; };
    int m = 0;
    for (int i = 0; i < n; i++) {
      const vector& s = cur[i];
      const vector& e = cur[(i + 1) % n];
      const float ds = dist(s), de = dist(e);
      if (ds <= 0.0f) next[m++] = s;
      // A crossing is added only when the ends lie strictly on opposite sides, so a point on the
      // plane is not doubled and ds - de is never zero. With ds = -1 and de = 3 the new point lies
      // -1 / -4 = 0.25 of the way along the edge.
      if ((ds < 0.0f && de > 0.0f) || (ds > 0.0f && de < 0.0f)) next[m++] = s + (e - s) * (ds / (ds - de));
    }
    n = m;
    std::swap(cur, next);
  }
  for (int i = 0; i < n; i++) out[i] = cur[i];
  return n;
}

int obstacle_add(const vector& pos, const matrix& orient, float half_angle, float near_dist, float far_dist,
                 float value, bool flag_bit, const ObstacleExtra* extra) {
  if (Num_obstacles >= MAX_OBSTACLES) return -1;
  const int index = Num_obstacles++;
  Obstacle& o = Obstacles[index];
  o.pos = pos;
  o.orient = orient;
  o.tan_half_angle = std::tan(half_angle);
  o.near_dist = near_dist;
  o.far_dist = far_dist;
  o.value = value;
  o.flags = OBSTACLE_IN_USE | (flag_bit ? 1u : 0u);
  o.has_extra = extra != nullptr;
  if (extra) o.extra = *extra;
  // A side normal such as (-1, 0, -t) gives -x - t * z <= 0 in the pyramid's frame, that is x >=
  // -t * z. With a half angle of 45 degrees t is 1, so at z = 10 the inside runs from x = -10 to
  // 10.
  const float t = o.tan_half_angle;
  ConvexVolume& v = o.volume;
  v.reset();
  // The four sides, facing out of the pyramid, through its apex.
  const float sides[4][3] = {{-1, 0, -t}, {1, 0, -t}, {0, -1, -t}, {0, 1, -t}};
  for (const auto& s : sides) {
    vector n = to_world(orient, s[0], s[1], s[2]);
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len > 0.0f) n = n * (1.0f / len);
    v.add_plane(n, pos);
  }
  const vector fwd = orient.forward;
  v.add_plane(fwd * -1.0f, pos + fwd * near_dist);  // near: the inside lies forward of it
  v.add_plane(fwd, pos + fwd * far_dist);           // far: the inside lies behind it
  v.center = pos + fwd * (0.5f * (near_dist + far_dist));
  v.radius = 0.5f * (far_dist - near_dist);
  v.flags |= CV_SET_UP;
  return index;
}

// The bits are cleared on every record, used or not. Marks is left alone: obstacle_take_instance
// clears a slot's bits when it starts on a new instance.
void obstacles_frame_reset() {
  for (Obstacle& o : Obstacles) o.flags &= ~OBSTACLE_INSTANCE_BITS;
  Num_obstacles = 0;
}

bool obstacle_record_instance(int obstacle, LevelMeshInstance* inst) {
  if (obstacle < 0 || obstacle >= Num_obstacles) return false;
  Obstacle& o = Obstacles[obstacle];
  const int n = o.instance_count();
  if (n >= OBSTACLE_MAX_INSTANCES) return false;
  o.instances[n] = inst;
  o.flags = (o.flags & ~OBSTACLE_INSTANCE_BITS) | (static_cast<uint32_t>(n + 1) << 6);
  return true;
}

bool obstacle_collect_instance(int obstacle, LevelMeshInstance* inst, uint8_t* bits, int base) {
  if (obstacle < 0 || obstacle >= Num_obstacles || !inst || !inst->mesh) return false;
  Obstacle& o = Obstacles[obstacle];
  ConvexVolume& cv = o.volume;
  plane world[CONVEX_MAX_PLANES];
  for (int i = 0; i < cv.count(); i++) world[i] = plane{vector{cv.planes[i].nx, cv.planes[i].ny, cv.planes[i].nz}, cv.planes[i].d};
  const PlaneVolume v = plane_volume_to_instance(world, cv.count(), cv.center, cv.radius, inst->pos, inst->orient);
  if (!plane_volume_collect_triangles(*inst->mesh, v, bits, base)) return false;
  cv.flags |= CV_MARK;
  const int n = o.instance_count();
  // Testing n == 0 first keeps instances[-1] from being read. Only the latest record is compared,
  // so an instance that returns after a different one takes a new slot.
  if (n == 0 || o.instances[n - 1] != inst) obstacle_record_instance(obstacle, inst);
  return true;
}

int obstacle_query_object(const vector& pos, float radius, int layer, int* out, int flag) {
  (void)layer;
  (void)flag;
  const float reach = fog_get_far();
  int found = 0;
  for (int i = 0; i < Num_obstacles; i++) {
    const ConvexVolume& v = Obstacles[i].volume;
    const vector d = v.center - pos;
    // The space between the two spheres, negative when they overlap. Centres 50 apart with radii
    // 10 and 2 leave 38, which a fog distance of 40 reaches.
    const float gap = std::sqrt(vector::dot(d, d)) - v.radius - radius;
    if (gap <= reach) out[found++] = i;
  }
  return found;
}

bool obstacle_take_instance(int obstacle, LevelMeshInstance* inst) {
  if (obstacle < 0 || obstacle >= Num_obstacles || !inst || !inst->mesh) return false;
  Obstacle& o = Obstacles[obstacle];
  if (!o.volume.touches_mesh(*inst)) return false;
  const int n = o.instance_count();
  const bool again = n > 0 && o.instances[n - 1] == inst;
  // This must be the slot obstacle_collect_instance will record into, or the marks would be read
  // for the wrong instance. If no face is touched nothing is recorded, and the next instance uses
  // the slot again.
  const int slot = again ? n - 1 : n;
  if (slot >= OBSTACLE_MAX_INSTANCES) return false;
  std::vector<uint8_t>& bits = Marks[obstacle][slot];
  const size_t bytes = static_cast<size_t>(std::max(inst->mesh->face_count, 0) + 7) / 8;
  // A new instance starts from cleared bits, since the slot may hold marks of an earlier frame; a
  // repeated one keeps its marks and adds to them.
  if (!again) bits.assign(bytes, 0);
  else if (bits.size() < bytes) bits.resize(bytes, 0);
  if (bytes == 0) return false;
  return obstacle_collect_instance(obstacle, inst, bits.data(), 0);
}

bool obstacle_face_marked(int obstacle, int k, int face) {
  if (obstacle < 0 || obstacle >= Num_obstacles || k < 0 || k >= Obstacles[obstacle].instance_count() || face < 0)
    return false;
  // The check of k against the recorded count is what hides marks left from earlier frames. Face
  // 13 is bit 5 of byte 1.
  const std::vector<uint8_t>& bits = Marks[obstacle][k];
  const size_t byte = static_cast<size_t>(face) >> 3;
  return byte < bits.size() && ((bits[byte] >> (face & 7)) & 1);
}

void obstacles_debug_draw(ObstacleDrawFn draw) {
  for (int i = 0; i < Num_obstacles; i++) {
    Obstacle& o = Obstacles[i];
    for (int k = 0; k < o.instance_count(); k++) {
      const LevelMeshInstance* inst = o.instances[k];
      if (!inst || !inst->mesh) continue;
      const LevelMesh& mesh = *inst->mesh;
      for (int f = 0; f < mesh.face_count; f++) {
        if (!obstacle_face_marked(i, k, f)) continue;
        vector tri[3], clipped[3 + CONVEX_MAX_PLANES];
        for (int c = 0; c < 3; c++) {
          const vector& l = mesh.positions[mesh.faces[f].v[c]];
          // Clipping uses the world-space planes, so the corners have to be carried into the world
          // first.
          tri[c] = inst->pos + inst->orient.right * l.x + inst->orient.up * l.y + inst->orient.forward * l.z;
        }
        const int n = o.volume.clip(tri, 3, clipped);
        if (n >= 3) draw(clipped, n);
      }
    }
  }
}

void obstacles_draw(float hero_height, int size_class) {
  if (size_class < 0 || size_class >= PFG_SIZE_CLASSES) return;
  const float y = hero_height + Obstacle_height_offset;
  for (const PathSector& S : Path_graph.sectors[size_class])
    for (const SectorPolygon* p = S.polygons; p; p = p->next)
      for (int i = 0; i < p->count; i++) {
        const PathSegment& w = p->segments[i];
        // Doors in yellow, walls in red.
        const int g = (w.flags & PSEG_DOOR) ? 255 : 0;
        gr_3d_debug_line(w.a->x, y, w.a->z, w.b->x, y, w.b->z, 255, g, 0);
      }
  aa_debug_draw(y, size_class);
}
