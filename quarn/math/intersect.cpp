/*
 * Answers whether and where lines, rays, segments and moving spheres meet planes, polygons,
 * spheres and boxes, plus a few distance and overlap questions. The tests build on each other:
 * triangle tests first find the plane hit and then check it in two dimensions, and oriented boxes
 * are handled by moving the query into the box's frame and using the axis-aligned test. Results
 * come back through reference parameters, with the return value telling a hit from a miss. Some
 * tests write an output before refusing, so the return value must be checked before an output is
 * used. Segment tests that take a direction expect its full length, so t runs from 0 to 1 along
 * it.
 */
#include "quarn/math/intersect.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "quarn/vfile/path_types.h"
#include "quarn/gr/grclip.h"
#include "quarn/math/matrix.h"
#include "quarn/math/vector.h"

// Runs on each way out of a function holding a scope, so the early returns there need no call of
// their own.
profile_scope::~profile_scope() {
  null_callback();
}

// ---- planes -------------------------------------------------------------------

bool ix_line_plane_t(const vector& origin, const vector& dir, const plane& p, float& out_t) {
  // d is how fast the signed distance changes per unit of t: a start 6 in front with d = -2
  // reaches the plane at t = 3. Only an exact zero counts as parallel, so a nearly parallel line
  // can give a huge t.
  const float d = vector::dot(p.normal, dir);
  if (d == 0.0f) return false;
  out_t = -p.distance(origin) / d;
  return true;
}

// The whole line counts, so the point may lie behind the origin.
bool ix_line_plane(const vector& origin, const vector& dir, const plane& p, vector& out_point) {
  float t;
  if (!ix_line_plane_t(origin, dir, p, t)) return false;
  out_point = origin + dir * t;
  return true;
}

bool ix_ray_plane(const vector& origin, const vector& dir, const plane& p, vector& out_point) {
  float t;
  if (!ix_line_plane_t(origin, dir, p, t)) return false;
  out_point = origin + dir * t;
  // The point is already written when t is negative, so a false return can still have changed it.
  return t >= 0.0f;
}

bool ix_segment_plane_point(vector& out_point, float& out_t, const vector& origin, const vector& dir,
                            const vector& on_plane, const vector& normal) {
  // The plane is given by a point and a normal, and a crossing from either side is accepted.
  const float d = -vector::dot(normal, dir);
  if (d == 0.0f) return false;
  const float t = vector::dot(normal, origin - on_plane) / d;
  // Written as a negated range so that a NaN is refused too.
  if (!(t >= 0.0f && t <= 1.0f)) return false;
  out_t = t;
  out_point = origin + dir * t;
  return true;
}

bool ix_segment_plane_front(vector& out_point, float& out_t, const vector& origin, const vector& dir,
                            const plane& p) {
  const float d = -vector::dot(dir, p.normal);
  // Only movement against the normal is accepted; parallel movement and approach from the back end
  // here.
  if (d <= 0.0f) return false;
  const float t = p.distance(origin) / d;
  // Stored before the range check, so a caller also gets t for a plane that lies beyond the
  // segment or behind its start.
  out_t = t;
  if (!(t >= 0.0f && t <= 1.0f)) return false;
  out_point = origin + dir * t;
  return true;
}

bool ix_segment_plane_t(const vector& origin, const vector& dir, const plane& p, float& out_t) {
  const float dist = p.distance(origin);
  // The start has to be on the plane or in front of it.
  if (dist < 0.0f) return false;
  const float approach = -vector::dot(dir, p.normal);
  // Checking this before dividing keeps t at 1 or less: a distance of 3 with an approach of 4
  // gives 0.75, while an approach of 2 falls short.
  if (approach < dist) return false;
  // Only a start on the plane moving along it gets here with no approach;
  // it touches at once (the plain division would give 0/0).
  out_t = approach == 0.0f ? 0.0f : dist / approach;
  return true;
}

// The cross product of the normals gives the line's direction. A point on it comes from setting
// one coordinate to zero and solving the two plane equations for the others.
bool ix_plane_plane(const plane& a, const plane& b, vector& out_point, vector& out_dir) {
  vector d;
  a.normal.cross(d, b.normal);
  const float dx2 = d.x * d.x, dy2 = d.y * d.y, dz2 = d.z * d.z;
  const vector& an = a.normal;
  const vector& bn = b.normal;
  // The coordinate set to zero is the one with the largest direction component, because that
  // component is the divisor. The planes x = 2 and y = 3 give d = (0, 0, 1) and the point (2, 3,
  // 0). Ties fall through to a later branch.
  if (dz2 > dy2 && dz2 > dx2 && dz2 > 1e-8f) {
    out_point.set((an.y * b.d - bn.y * a.d) / d.z, (a.d * bn.x - an.x * b.d) / d.z, 0.0f);
  } else if (dy2 > dx2 && dy2 > 1e-8f) {
    out_point.set((bn.z * a.d - an.z * b.d) / d.y, 0.0f, (an.x * b.d - a.d * bn.x) / d.y);
  } else if (dx2 > 1e-8f) {
    out_point.set(0.0f, (an.z * b.d - bn.z * a.d) / d.x, (bn.y * a.d - an.y * b.d) / d.x);
  } else {
    // No component is large enough to divide by: the planes are parallel or nearly so.
    return false;
  }
  out_dir = d;
  out_dir.normalize();
  return true;
}

bool ix_moving_sphere_plane(const vector& start, const vector& dir, float radius, const plane& p,
                            float& out_t, vector& out_point) {
  // The sphere's point nearest the plane on the front side stands in for the whole sphere. A
  // centre 5 in front with radius 1, moving 8 straight at the plane, leads by 4 and touches at t =
  // 0.5. A sphere already cutting the plane has this point behind it and is refused.
  const vector lead = start - p.normal * radius;
  if (!ix_segment_plane_t(lead, dir, p, out_t)) return false;
  out_point = lead + dir * out_t;
  return true;
}

// ---- triangles, polygons, quads -------------------------------------------------

bool ix_point_in_polygon(const vector& p, int count, const vector* const* verts, const vector& normal) {
  if (count < 3) return false;
  int axis, iu, iv;
  // The rest uses only the coordinates iu and iv, so the caller must pass a point that already
  // lies in the polygon's plane.
  dominant_axis(normal, axis, iu, iv);
  const vector& v0 = *verts[0];
  const float du = p[iu] - v0[iu];
  const float dv = p[iv] - v0[iv];
  // Fans the polygon into triangles around the first vertex, which matches the outline for convex
  // polygons. In each triangle p - v0 is solved as a * e1 + b * e2.
  for (int i = 2; i < count; i++) {
    const vector& va = *verts[i - 1];
    const vector& vb = *verts[i];
    const float e1u = va[iu] - v0[iu], e1v = va[iv] - v0[iv];
    const float e2u = vb[iu] - v0[iu], e2v = vb[iv] - v0[iv];
    float a, b;
    // Comparisons written so that a NaN (a degenerate fan triangle) skips it.
    if (-0.0001f < e1u && e1u < 0.0001f) {
      // With e1u close to zero the first equation holds b alone, and dividing by e1u below would
      // be unstable.
      b = du / e2u;
      if (!(b >= 0.0f && b <= 1.0f)) continue;
      a = (dv - b * e2v) / e1v;
    } else {
      // For v0 = (0, 0), va = (4, 0), vb = (0, 4) and p = (1, 2), b is 8 / 16 = 0.5 and a is 1 / 4
      // = 0.25; their sum is below 1, so p is inside.
      b = (e1u * dv - e1v * du) / (e2v * e1u - e2u * e1v);
      if (!(b >= 0.0f && b <= 1.0f)) continue;
      a = (du - b * e2u) / e1u;
    }
    if (a >= 0.0f && a + b <= 1.0f) return true;
  }
  return false;
}

// The plane p must be the triangle's own. The line has no ends here, so t may be negative or above
// 1, and the outputs change only on a hit.
bool ix_line_triangle(const vector& origin, const vector& dir, const vector* const* tri, const plane& p,
                      vector& out_point, float& out_t) {
  float t;
  if (!ix_line_plane_t(origin, dir, p, t)) return false;
  const vector hit = origin + dir * t;
  if (!ix_point_in_polygon(hit, 3, tri, p.normal)) return false;
  out_point = hit;
  out_t = t;
  return true;
}

namespace {

// Whether n / d, once divided and rounded, certainly lies below 0 or above 1:
// decided without the division, with a margin (2^-20) far wider than its
// rounding (2^-24), so that only quotients the division would refuse too are
// refused here; anything close, a NaN, or a divisor near zero or infinity is
// left to the division.
inline bool quotient_surely_outside_unit(float n, float d) {
  const float ad = std::fabs(d);
  if (!(ad > 1e-30f && ad < 1e30f)) return false;
  // Moving the sign to the numerator leaves a positive divisor, so the comparisons below keep
  // their direction.
  const float sn = d < 0.0f ? -n : n;  // n / d == sn / ad
  return sn < -ad * 0x1p-20f || sn > ad * (1.0f + 0x1p-20f);
}

// Checks just the lower bound, because the upper bound of a depends on b and is tested through a +
// b afterwards.
inline bool quotient_surely_negative(float n, float d) {
  const float ad = std::fabs(d);
  if (!(ad > 1e-30f && ad < 1e30f)) return false;
  const float sn = d < 0.0f ? -n : n;
  return sn < -ad * 0x1p-20f;
}

}  // namespace

// The plane test, then ix_point_in_polygon's test for one triangle with the
// very same arithmetic; only a barycentric coordinate that certainly falls
// outside is refused before its division. Most segments that miss are, so
// they cost one division where they cost three.
bool ix_segment_triangle(const vector& origin, const vector& dir, const vector* const* tri,
                         const plane& p, vector& out_point, float& out_t) {
  float t;
  // This plane test demands a start on or in front of the plane, so triangles are not hit from
  // behind.
  if (!ix_segment_plane_t(origin, dir, p, t)) return false;
  const vector hit = origin + dir * t;
  int axis, iu, iv;
  dominant_axis(p.normal, axis, iu, iv);
  const vector& v0 = *tri[0];
  const vector& va = *tri[1];
  const vector& vb = *tri[2];
  const float du = hit[iu] - v0[iu];
  const float dv = hit[iv] - v0[iv];
  const float e1u = va[iu] - v0[iu], e1v = va[iv] - v0[iv];
  const float e2u = vb[iu] - v0[iu], e2v = vb[iv] - v0[iv];
  float a, b;
  if (-0.0001f < e1u && e1u < 0.0001f) {
    if (quotient_surely_outside_unit(du, e2u)) return false;
    b = du / e2u;
    // Still needed after the early refusal, which lets close calls and NaN through.
    if (!(b >= 0.0f && b <= 1.0f)) return false;
    const float m = dv - b * e2v;
    if (quotient_surely_negative(m, e1v)) return false;
    a = m / e1v;
  } else {
    const float n = e1u * dv - e1v * du;
    const float d = e2v * e1u - e2u * e1v;
    if (quotient_surely_outside_unit(n, d)) return false;
    b = n / d;
    if (!(b >= 0.0f && b <= 1.0f)) return false;
    const float m = du - b * e2u;
    if (quotient_surely_negative(m, e1u)) return false;
    a = m / e1u;
  }
  if (!(a >= 0.0f && a + b <= 1.0f)) return false;
  out_point = hit;
  out_t = t;
  return true;
}

bool ix_segment_parallelogram(const vector& origin, const vector& dir, const vector& corner,
                              const vector& e1, const vector& e2, vector& out_point, float& out_u,
                              float& out_v) {
  plane pl;
  pl.from_points(corner, corner + e1, corner + e2);
  float t;
  if (!ix_line_plane_t(origin, dir, pl, t)) return false;
  // Both signs of approach pass, so the parallelogram is hit from either side.
  if (!(t >= 0.0f && t <= 1.0f)) return false;
  const vector hit = origin + dir * t;
  const float e2_len2 = e2.length_squared();
  // Removing the part of e1 that runs along e2 makes u independent of how far the hit lies along
  // e2. With e1 = (2, 0) and e2 = (1, 1), e1p is (1, -1), and the middle (1.5, 0.5) gives u = 1 /
  // 2.
  const vector e1p = e1 - e2 * (vector::dot(e1, e2) / e2_len2);
  const float u = vector::dot(hit - corner, e1p) / e1p.length_squared();
  if (!(u >= 0.0f && u <= 1.0f)) return false;
  const vector w = hit - (corner + e1 * u);
  // What remains after u runs along e2, and its length below has no sign, so the direction is
  // checked here. A hit exactly on the e1 edge gives zero and is refused.
  if (!(vector::dot(w, e2) > 0.0f)) return false;
  const float v = w.length() / std::sqrt(e2_len2);
  if (!(v >= 0.0f && v <= 1.0f)) return false;
  out_point = hit;
  out_u = u;
  out_v = v;
  return true;
}

namespace {

// Builds the plane from the corners for callers that have none, and accepts a hit from either
// side.
bool line_hits_triangle(const vector& origin, const vector& dir, const vector& a, const vector& b,
                        const vector& c, float& t) {
  plane pl;
  pl.from_points(a, b, c);
  const vector* tri[3] = {&a, &b, &c};
  vector hit;
  return ix_line_triangle(origin, dir, tri, pl, hit, t);
}

float clamp01(float s) {
  if (s < 0.0f) return 0.0f;
  if (s > 1.0f) return 1.0f;
  return s;
}

}  // namespace

// The four corners need not lie in one plane. The quad is split once along p2-p3 and once along
// p1-p4, and the line must hit a triangle of both splits.
bool ix_line_quad(const vector& origin, const vector& dir, const vector& p1, const vector& p2,
                  const vector& p3, const vector& p4, vector& out_point, float& out_s) {
  float ta, tb;
  if (!line_hits_triangle(origin, dir, p1, p2, p3, ta) && !line_hits_triangle(origin, dir, p4, p2, p3, ta))
    return false;
  if (!line_hits_triangle(origin, dir, p1, p2, p4, tb) && !line_hits_triangle(origin, dir, p1, p3, p4, tb))
    return false;
  // The two splits form different surfaces when the quad is bent; the midpoint is taken, so ta = 2
  // and tb = 4 give t = 3.
  const vector hit = origin + dir * ((ta + tb) * 0.5f);
  const vector d13 = p3 - p1;
  const vector d24 = p4 - p2;
  // s1 and s2 are the fractions along the opposite sides p1 to p3 and p2 to p4. Their mean is
  // clamped because a bent quad can push it slightly outside 0..1.
  const float s1 = vector::dot(hit - p1, d13) / d13.length_squared();
  const float s2 = vector::dot(hit - p2, d24) / d24.length_squared();
  out_point = hit;
  out_s = clamp01((s1 + s2) * 0.5f);
  return true;
}

// ---- spheres --------------------------------------------------------------------

bool ix_sphere_sphere(const vector& c1, const vector& c2, float r1, float r2) {
  const float r = r1 + r2;
  // Squares are compared to avoid a root; spheres that just touch do not count.
  return vector_distance_squared(c1, c2) < r * r;
}

bool ix_ray_sphere(vector& out_point, float& out_t, const vector& origin, const vector& dir,
                   const vector& center, float radius) {
  profile_scope scope("ix_ray_sphere");
  const vector oc = center - origin;
  const float oc2 = oc.length_squared();
  const float r2 = radius * radius;
  // A start inside or on the sphere is an immediate hit.
  if (oc2 <= r2) {
    out_point = origin;
    out_t = 0.0f;
    return true;
  }
  // Needs a unit direction, as tca is used as a length. The origin is outside by now, so a
  // negative value means the sphere lies behind.
  const float tca = vector::dot(dir, oc);
  if (tca < 0.0f) return false;
  // oc2 - tca * tca is the squared distance from the centre to the ray. A sphere of radius 3
  // centred 5 straight ahead gives disc = 9 and t = 5 - 3 = 2.
  const float disc = r2 - (oc2 - tca * tca);
  if (disc < 0.0f) return false;
  out_t = tca - std::sqrt(disc);
  out_point = origin + dir * out_t;
  return true;
}

bool ix_segment_sphere(vector& out_point, const vector& a, const vector& b, const vector& center,
                       float radius) {
  const vector d = b - a;
  const vector w = center - a;
  const float len = d.length();
  // Without a length there is no direction to divide out, so the segment is treated as a point.
  if (len <= 0.0f) {
    out_point = a;
    return w.length() < radius;
  }
  const vector u = d * (1.0f / len);
  const float t = vector::dot(u, w);
  if (t < -radius || t > len + radius) return false;
  const vector p = a + u * t;
  const float e = vector_distance(p, center);
  if (!(e < radius)) return false;
  // Half the chord the line cuts: radius 5 and a centre 3 off the line give 4, so a centre at t =
  // 5 is entered at 1 and left at 9.
  const float half = std::sqrt(radius * radius - e * e);
  const float t_in = t - half;
  const float t_out = t + half;
  // The line meets the sphere, but the segment must reach into it too.
  if (t_out < 0.0f || t_in > len) return false;
  // A start inside the sphere is itself the hit point.
  out_point = t_in > 0.0f ? a + u * t_in : a;
  return true;
}

float ix_segment_length_in_sphere(const vector& a, const vector& b, const vector& center, float radius) {
  const vector d = b - a;
  const float len = d.length();
  if (len <= 0.0f) return 0.0f;
  const vector u = d * (1.0f / len);
  const vector ac = center - a;
  const float tc = vector::dot(u, ac);
  if (!(tc >= -radius && tc < len + radius)) return 0.0f;
  // The square of half the chord; a value at or below zero means the line touches at most one
  // point.
  const float disc = radius * radius - (ac.length_squared() - tc * tc);
  if (!(disc > 0.0f)) return 0.0f;
  const float s = std::sqrt(disc);
  auto clamp_len = [len](float x) {
    x = x > 0.0f ? x : 0.0f;
    return x < len ? x : len;
  };
  // Clipping both chord ends to the segment leaves the shared length: ends at -2 and 6 on a
  // segment of length 10 give 6 - 0 = 6.
  return clamp_len(tc + s) - clamp_len(tc - s);
}

bool ix_sphere_silhouette(const vector& eye, const vector& center, float radius, float& out_circle_radius,
                          float& out_cone_angle, float& out_offset) {
  const float d = vector_distance(eye, center);
  // From inside or on the sphere there is no tangent cone, and the root and arc sine below would
  // leave their domains.
  if (!(d > 0.0f) || !(radius > 0.0f) || d <= radius) return false;
  // For d = 5 and radius 3 the visible circle has radius 3 * 4 / 5 = 2.4 and lies 9 / 5 = 1.8 from
  // the centre towards the eye. The cone angle is the full opening, twice the half angle.
  out_circle_radius = radius * std::sqrt(d * d - radius * radius) / d;
  out_offset = radius * radius / d;
  out_cone_angle = 2.0f * std::asin(radius / d);
  return true;
}

// ---- boxes -------------------------------------------------------------------------

bool ix_box_box(const vector& min_a, const vector& max_a, const vector& min_b, const vector& max_b) {
  return box_overlap(min_a, max_a, min_b, max_b);
}

// Points on the faces count as inside.
bool ix_point_box(const vector& p, const vector& min, const vector& max) {
  return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}

// Each face moves out by r and the corners stay square, so a point diagonally off a corner can
// pass although it is farther than r away.
bool ix_point_box_expanded(const vector& p, float r, const vector& min, const vector& max) {
  return p.x >= min.x - r && p.x <= max.x + r && p.y >= min.y - r && p.y <= max.y + r &&
         p.z >= min.z - r && p.z <= max.z + r;
}

bool ix_point_box_oriented(const vector& p, const vector& center, const matrix& m, const vector& size) {
  return ix_point_box_oriented_expanded(p, 0.0f, center, m, size);
}

bool ix_point_box_oriented_expanded(const vector& p, float r, const vector& center, const matrix& m,
                                    const vector& size) {
  vector local = p - center;
  local.rotate(m);
  // size holds full edge lengths: an edge of 4 reaches from -2 to 2 in the box's frame.
  const vector half = size * 0.5f;
  return ix_point_box_expanded(local, r, -half, half);
}

bool ix_ray_boundingbox(const vector& min, const vector& max, const vector& origin, const vector& dir,
                        vector& out_point) {
  profile_scope scope("ix_ray_boundingbox");
  enum { BELOW, ABOVE, BETWEEN };
  int quadrant[3];
  float candidate[3] = {0.0f, 0.0f, 0.0f};
  bool inside = true;
  // For each axis the origin lies outside of, picks the face on the origin's side, the one a ray
  // can enter through.
  for (int i = 0; i < 3; i++) {
    if (origin[i] < min[i]) {
      quadrant[i] = BELOW;
      candidate[i] = min[i];
      inside = false;
    } else if (origin[i] > max[i]) {
      quadrant[i] = ABOVE;
      candidate[i] = max[i];
      inside = false;
    } else {
      quadrant[i] = BETWEEN;
    }
  }
  if (inside) {
    out_point = origin;
    return true;
  }
  float max_t[3];
  for (int i = 0; i < 3; i++)
    max_t[i] = (quadrant[i] != BETWEEN && dir[i] != 0.0f) ? (candidate[i] - origin[i]) / dir[i] : -1.0f;
  // The ray is inside only once it has passed every chosen face plane, so the largest t is the
  // candidate. From (-1, -1, 0.5) along (2, 3, 0) to a unit box at zero, x gives 0.5 and y gives
  // 0.33, so the hit is (0, 0.5, 0.5).
  int which = 0;
  for (int i = 1; i < 3; i++)
    if (max_t[i] > max_t[which]) which = i;
  // All the faces are behind the ray or parallel to it.
  if (max_t[which] < 0.0f) return false;
  vector hit;
  for (int i = 0; i < 3; i++) {
    if (i == which) {
      // Copied rather than computed, so the hit lies exactly on the face.
      hit[i] = candidate[i];
    } else {
      hit[i] = origin[i] + max_t[which] * dir[i];
      // Also refuses a ray running parallel to an axis on which it starts outside.
      if (hit[i] < min[i] || hit[i] > max[i]) return false;
    }
  }
  out_point = hit;
  return true;
}

namespace {

// One bit per face the point lies beyond, and 0 for a point inside or on the box. The z bits run
// the other way round from x and y, and the tables in ix_segment_box must match.
int box_outcode(const vector& p, const vector& min, const vector& max) {
  int c = 0;
  if (p.x > max.x)
    c |= 1;
  else if (p.x < min.x)
    c |= 2;
  if (p.y > max.y)
    c |= 4;
  else if (p.y < min.y)
    c |= 8;
  if (p.z > max.z)
    c |= 32;
  else if (p.z < min.z)
    c |= 16;
  return c;
}

}  // namespace

bool ix_segment_box(const vector& min, const vector& max, const vector& a, const vector& b,
                    vector& out_point) {
  const int ca = box_outcode(a, min, max);
  if (ca == 0) {
    out_point = a;
    return true;
  }
  const int cb = box_outcode(b, min, max);
  // When only the end is inside, the end is returned, not the place where the segment enters.
  if (cb == 0) {
    out_point = b;
    return true;
  }
  // Both ends lie beyond the same face, so nothing between them can reach the box.
  if (ca & cb) return false;
  static const int above_bit[3] = {1, 4, 32};
  static const int below_bit[3] = {2, 8, 16};
  for (int i = 0; i < 3; i++) {
    float face;
    if (ca & above_bit[i])
      face = max[i];
    else if (ca & below_bit[i])
      face = min[i];
    else
      continue;
    // The divisor cannot be zero: a is beyond this face and, with no bit shared, b is not.
    const float t = (face - a[i]) / (b[i] - a[i]);
    vector hit;
    bool ok = true;
    for (int k = 0; k < 3; k++) {
      if (k == i) {
        hit[k] = face;
        continue;
      }
      hit[k] = a[k] + (b[k] - a[k]) * t;
      // The crossing must also lie within the other two axes, or the segment passes beside this
      // face.
      if (!(hit[k] >= min[k] && hit[k] <= max[k])) ok = false;
    }
    if (ok) {
      out_point = hit;
      return true;
    }
  }
  return false;
}

bool ix_linesegment_box_oriented(const vector& center, const matrix& m, const vector& size,
                                 const vector& a, const vector& b, vector& out_point) {
  profile_scope scope("ix_linesegment_box_oriented");
  vector la = a - center;
  la.rotate(m);
  vector lb = b - center;
  lb.rotate(m);
  const vector half = size * 0.5f;
  // A miss leaves the start as the out point rather than an unset value.
  vector local = la;
  // The half size puts the box around zero in its own frame, where the axis-aligned test applies.
  const bool hit = ix_segment_box(-half, half, la, lb, local);
  out_point = local;
  // Turns the point back into the caller's space, on a miss as well.
  out_point.from_frame(center, m);
  return hit;
}

bool ix_ray_box_oriented(const vector& origin, const vector& dir, const vector& center, const matrix& m,
                         const vector& size, vector& out_point) {
  profile_scope scope("ix_ray_box_oriented");
  vector lo = origin - center;
  lo.rotate(m);
  vector ld;
  // The direction is turned but not shifted, since it has no position.
  dir.rotated(ld, m);
  const vector half = size * 0.5f;
  vector local = lo;
  const bool hit = ix_ray_boundingbox(-half, half, lo, ld, local);
  out_point = local;
  out_point.from_frame(center, m);
  return hit;
}

// Looks for an axis on which the two boxes' projections do not overlap. r[i][j] relates axis i of
// A to axis j of B, t is B's centre seen from A, and a and b are half sizes. Returns 0 when the
// boxes overlap, otherwise the axis: 1 to 3 for A, 4 to 6 for B, 7 to 15 for the cross products.
int ix_obb_obb(const float r[3][4], const vector& t, const vector& a, const vector& b) {
  float f[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) f[i][j] = std::fabs(r[i][j]) + 1e-6f;

  // Axes of A.
  for (int i = 0; i < 3; i++)
    if (std::fabs(t[i]) > a[i] + b[0] * f[i][0] + b[1] * f[i][1] + b[2] * f[i][2]) return 1 + i;
  // Axes of B.
  for (int j = 0; j < 3; j++) {
    const float s = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
    if (std::fabs(s) > b[j] + a[0] * f[0][j] + a[1] * f[1][j] + a[2] * f[2][j]) return 4 + j;
  }
  // Ai x Bj: the projections of T and of both boxes on the cross product.
  int axis = 7;
  for (int i = 0; i < 3; i++) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; j++, axis++) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      // Pair i, j has number 7 + 3 * i + j, so i = 1 and j = 2 return 12. The axis is not
      // normalized, which is harmless as both sides scale alike.
      const float s = t[i2] * r[i1][j] - t[i1] * r[i2][j];
      const float ra = a[i1] * f[i2][j] + a[i2] * f[i1][j];
      const float rb = b[j1] * f[i][j2] + b[j2] * f[i][j1];
      if (std::fabs(s) > ra + rb) return axis;
    }
  }
  return 0;
}

// ---- moving spheres and slabs --------------------------------------------------------

namespace {

// A sphere touching a corner: the smaller root of |s + v t|^2 = r^2.
bool moving_sphere_vertex(vector& out_point, const vector& corner, const vector& s, const vector& v,
                          float radius, float& out_t, float t_limit) {
  const float sv = vector::dot(s, v);
  const float vv = v.length_squared();
  const float disc = (2.0f * sv) * (2.0f * sv) - 4.0f * (s.length_squared() - radius * radius) * vv;
  // Also catches a sphere that does not move, for which disc is 0 and the division below would be
  // by zero. A path that only grazes the corner is refused.
  if (disc <= 0.0f) return false;
  // A start 5 away with radius 1 and a move of 8 towards the corner gives (80 - 16) / 128 = 0.5. A
  // sphere already over the corner has a negative root and is refused.
  const float t = (-2.0f * sv - std::sqrt(disc)) / (2.0f * vv);
  if (!(t >= 0.0f && t <= 1.0f) || !(t < t_limit)) return false;
  out_point = corner;
  out_t = t;
  return true;
}

}  // namespace

// Finds when the centre comes within radius of the edge's infinite line, and falls back to the
// corner e0 if that contact misses the edge itself.
bool ix_moving_sphere_edge(vector& out_point, const vector& start, const vector& velocity, float radius,
                           const vector& e0, const vector& e1, float& out_t, float t_limit) {
  const vector e = e1 - e0;
  const vector s = start - e0;
  const float ee = e.length_squared();
  const float ev = vector::dot(e, velocity);
  const float se = vector::dot(s, e);
  const float sv = vector::dot(s, velocity);
  const float vv = velocity.length_squared();
  const float a = ev * ev - vv * ee;
  // a is zero when the sphere moves along the edge or not at all; then just the corner can be
  // struck.
  if (a != 0.0f) {
    const float b = 2.0f * (ev * se - ee * sv);
    const float c = ee * radius * radius + se * se - ee * s.length_squared();
    const float disc = b * b - 4.0f * a * c;
    // The path does not come closer to the line than the radius, so e0, which is on that line, is
    // out of reach too.
    if (disc <= 0.0f) return false;
    const float root = std::sqrt(disc);
    float t0 = (root - b) / (2.0f * a);
    float t1 = (-root - b) / (2.0f * a);
    // a is negative here, which usually puts the roots in reverse order; t0 must be the first
    // contact.
    if (t0 > t1) std::swap(t0, t1);
    if (t0 >= -0.05f) {
      // Already touching by a little of the move counts as touching at once.
      if (t0 < 0.0f)
        t0 = 1e-6f;
      else if (t0 > 1.0f)
        return false;
      if (!(t0 < t_limit)) return false;
      const vector contact = start + velocity * t0;
      // Where along the edge the contact falls, 0 at e0 and 1 at e1; outside that range the corner
      // decides.
      const float sigma = vector::dot(contact - e0, e) / ee;
      if (sigma >= 0.0f && sigma <= 1.0f) {
        out_point = e0 + e * sigma;
        out_t = t0;
        return true;
      }
    } else if (t1 < 0.0f) {
      // The sphere has already left the line behind.
      return false;
    }
  }
  // The far corner is the next edge's start.
  return moving_sphere_vertex(out_point, e0, s, velocity, radius, out_t, t_limit);
}

// Tests the outline alone, edge by edge; contact with the inside of the face is not looked for
// here.
bool ix_moving_sphere_polygon(vector& out_point, const vector& start, const vector& velocity,
                              float radius, int count, const vector* const* verts, float& out_t) {
  if (count < 1) return false;
  vector bmin = start, bmax = start;
  // A box around the whole sweep of the sphere discards distant edges before the costlier edge
  // test.
  bmin.subtract_scalar(radius);
  bmax.add_scalar(radius);
  box_sweep(bmin, bmax, velocity);

  float best = FLT_MAX;
  vector best_point = start;
  for (int i = 0; i < count; i++) {
    const vector& a = *verts[i];
    // The modulo closes the outline, joining the last vertex to the first.
    const vector& b = *verts[(i + 1) % count];
    vector tmp;
    if (!ix_segment_box(bmin, bmax, a, b, tmp)) continue;
    vector p;
    float t;
    // Passing the best time as the limit lets later edges give up early.
    if (ix_moving_sphere_edge(p, start, velocity, radius, a, b, t, best) && t < best) {
      best = t;
      best_point = p;
    }
  }
  // best is still FLT_MAX when no edge was touched, which fails here.
  if (!(best <= 1.0f)) return false;
  out_point = best_point;
  out_t = best;
  return true;
}

// The slab reaches h to both sides of the plane through q with normal n. The enter time and span
// are written even when the result is false, except for a parallel segment.
bool ix_segment_slab(vector& out_point, const vector& origin, const vector& dir, float h,
                     const vector& n, const vector& q, float& out_t_enter, float& out_t_span) {
  const float a = vector::dot(n, q);
  const float b = vector::dot(n, origin);
  const float c = vector::dot(n, dir);
  if (std::fabs(c) <= 1e-30f) return false;
  // Solves for the two faces: a start 5 from the middle plane, h = 1 and c = -8 give 0.5 and 0.75,
  // a span of 0.25.
  float t1 = (h - (b - a)) / c;
  float t2 = (a - b - h) / c;
  if (t1 > t2) std::swap(t1, t2);
  out_t_enter = t1;
  out_t_span = t2 - t1;
  // The entry point is projected onto the middle plane. A segment that starts inside the slab
  // returns true and leaves out_point as it was.
  if (t1 > 0.0f && t1 < 1.0f) vector_project_to_plane(out_point, origin + dir * t1, n, q);
  if (t1 >= 1.0f) return false;
  return t2 > 0.0f;
}

// ---- distances ----------------------------------------------------------------------

bool ix_segments_cross_2d(const vector2& p1, const vector2& p2, const vector2& q1, const vector2& q2) {
  const float dpx = p2.x - p1.x, dpy = p2.y - p1.y;
  const float dqx = q2.x - q1.x, dqy = q2.y - q1.y;
  const float den = dpx * dqy - dpy * dqx;
  // Parallel segments are refused, including ones that lie on top of each other.
  if (den == 0.0f) return false;
  const float wx = q1.x - p1.x, wy = q1.y - p1.y;
  // s and u are the fractions along the two segments. (0, 0)-(4, 0) and (1, -1)-(1, 1) give den =
  // 8, s = 0.25 and u = 0.5. Touching ends count as crossing.
  const float s = (wx * dqy - wy * dqx) / den;
  const float u = (wx * dpy - wy * dpx) / den;
  return s >= 0.0f && s <= 1.0f && u >= 0.0f && u <= 1.0f;
}

float ix_closest_point_on_line(const vector& p, const vector& origin, const vector& dir, vector& out) {
  // dir must have unit length for the result to be the closest point; t is then a signed distance.
  const float t = vector::dot(p - origin, dir);
  out = origin + dir * t;
  return t;
}

float ix_closest_point_on_segment(const vector& p, const vector& a, const vector& b, vector& out) {
  const vector d = b - a;
  const float len = d.length();
  // Both ends coincide, and the division below would be by zero.
  if (len == 0.0f) {
    out = a;
    return 0.0f;
  }
  const vector u = d * (1.0f / len);
  float t = vector::dot(u, p - a);
  if (t < 0.0f) t = 0.0f;
  if (t > len) t = len;
  out = a + u * t;
  // The result is a distance from a, not a fraction: a point beyond b on a segment of length 10
  // returns 10.
  return t;
}
