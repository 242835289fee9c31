/*
 * Supplies the arithmetic behind the 3-D vector, 2-D vector and plane types: lengths, normalising,
 * frame changes, random directions, angles, distances, and bounds and centroids of point arrays.
 * Larger operations are built from smaller ones; a plane from three points, for example, goes
 * through the triangle cross product and then the unchecked normalise, so degenerate input passes
 * non-finite values up the chain. The random directions share one helper and the frand sequence,
 * so adding or reordering a draw changes the results that follow. Nothing else here keeps state
 * between calls.
 */
#include "quarn/math/vector.h"

#include <cmath>

#include "quarn/math/floatops.h"
#include "quarn/math/matrix.h"

namespace {
// acos of a dot product that rounding may have pushed just past +-1.
float acos_clamped(float c) {
  // Without the clamp, a dot product of 1.0000001 would give a NaN angle. A NaN input fails both
  // tests and stays NaN.
  if (c > 1.0f) c = 1.0f;
  if (c < -1.0f) c = -1.0f;
  return std::acos(c);
}
}  // namespace

bool vector::near_equal(const vector& o) const {
  return float_eq(x, o.x) && float_eq(y, o.y) && float_eq(z, o.z);
}

float vector::length() const { return std::sqrt(x * x + y * y + z * z); }

float vector::approx_length() const {
  float a = std::fabs(x);
  float b = std::fabs(y);
  float c = std::fabs(z);
  // Two compare-and-swap steps: a >= b, then c placed against them.
  if (a < b) {
    float t = a;
    a = b;
    b = t;
  }
  // b is the smaller of |x|, |y|; order it against c, then a against c.
  if (b < c) {
    float t = b;
    b = c;
    c = t;
  }
  if (a < b) {
    float t = a;
    a = b;
    b = t;
  }
  // With the components sorted, the largest counts in full, the middle by 0.375 and the smallest
  // by 0.1875. For (3, 4, 0) this gives 4 + 0.75 * 1.5 = 5.125, where the true length is 5.
  return a + (0.125f * c + 0.25f * b) * 1.5f;
}

vector& vector::normalize() { return scale(1.0f / length()); }

float vector::normalize_len() {
  float len = length();
  scale(1.0f / len);
  return len;
}

vector& vector::normalized(vector& out) const {
  float k = 1.0f / length();
  return out.set(x * k, y * k, z * k);
}

vector& vector::normalize_safe() {
  float len = length();
  // A NaN length also fails this test, so a vector with a NaN component becomes (1, 0, 0) too.
  if (len > 0.0f) return scale(1.0f / len);
  return set(1.0f, 0.0f, 0.0f);
}

float vector::normalize_safe_len() {
  float len = length();
  if (len > 0.0f) {
    scale(1.0f / len);
    return len;
  }
  set(1.0f, 0.0f, 0.0f);
  // 1 is the length of the fallback just stored, so the result always describes a usable direction
  // and is never 0.
  return 1.0f;
}

vector& vector::rotated(vector& out, const matrix& m) const {
  return out.set(dot(*this, m.right), dot(*this, m.up), dot(*this, m.forward));
}

vector& vector::rotate(const matrix& m) {
  vector t;
  rotated(t, m);
  return *this = t;
}


vector& vector::unrotate(const matrix& m) {
  vector t;
  unrotated(t, m);
  return *this = t;
}

vector& vector::to_frame(const vector& origin, const matrix& m) {
  *this -= origin;
  return rotate(m);
}

vector& vector::from_frame(const vector& origin, const matrix& m) {
  // The reverse order of to_frame: turn back to world axes first, then add the origin, which is a
  // world position.
  unrotate(m);
  return *this += origin;
}

namespace {
vector random_with_z(float z) {
  // z is drawn by the caller before the angle: the order is behaviour.
  float theta = frand() * 6.2831855f;
  // The radius of the circle at height z on the unit sphere: z = 0.6 gives 0.8. z must lie in [-1,
  // 1], or the root is NaN.
  float r = std::sqrt(1.0f - z * z);
  return {r * std::cos(theta), r * std::sin(theta), z};
}
}  // namespace

vector vector::random_unit() {
  float z = frand_range(-1.0f, 1.0f);
  return random_with_z(z);
}

vector vector::random_unit_2() {
  float z = frand_range(-1.0f, 1.0f);
  return random_with_z(z);
}

vector vector::random_in_cap(float zmin) {
  // The cap is centred on +z, and zmin is the cosine of its half-angle: 0.5 reaches 60 degrees
  // from the axis.
  float z = frand_range(zmin, 1.0f);
  return random_with_z(z);
}

vector vector::random_in_cone(const vector& direction, float cos_limit) {
  matrix f = matrix::from_forward_raw(direction);
  vector v = random_in_cap(cos_limit);
  // unrotate sends local z along the frame's forward row, which moves the cap from +z to the
  // cone's axis.
  return v.unrotate(f);
}

// ---------------------------------------------------------------------------

vector& vector_scaled(vector& out, float s, const vector& v) { return out.set(v.x * s, v.y * s, v.z * s); }

float vector_distance(const vector& a, const vector& b) { return (a - b).length(); }

float vector_distance_squared(const vector& a, const vector& b) { return (a - b).length_squared(); }

float vector_distance_approx(const vector& a, const vector& b) { return (a - b).approx_length(); }

float vector_plane_distance(const vector& p, const vector& n, const vector& q) {
  return vector::dot(n, p - q);
}

float vector_direction(vector& out, const vector& a, const vector& b) {
  out = a - b;
  return out.normalize_len();
}

float vector_along(vector& out, const vector& v, const vector& n) {
  float d = vector::dot(v, n);
  n.scaled(out, d);
  return d;
}

vector& vector_across(vector& out, const vector& v, const vector& n) {
  float d = vector::dot(v, n);
  return out.set(v.x - n.x * d, v.y - n.y * d, v.z - n.z * d);
}

float vector_component_toward(const vector& v, const vector& a, const vector& b) {
  vector dir = b - a;
  dir.normalize();
  return vector::dot(v, dir);
}

vector& vector_project_to_plane(vector& out, const vector& p, const vector& n, const vector& q) {
  // k is the signed distance from the plane only when n is unit. With p = (0, 5, 0), n = (0, 1, 0)
  // and q = (0, 2, 0), k is 3 and the result is (0, 2, 0).
  float k = vector::dot(p, n) - vector::dot(q, n);
  return out.set(p.x - n.x * k, p.y - n.y * k, p.z - n.z * k);
}

vector& triangle_normal(vector& out, const vector& p1, const vector& p2, const vector& p3) {
  vector e1 = p2 - p1;
  vector e2 = p3 - p2;
  // The length of this product is twice the triangle's area, which polygon_area_centroid relies
  // on. Collinear points give zero.
  return e1.cross(out, e2);
}

vector& triangle_unit_normal(vector& out, const vector& p1, const vector& p2, const vector& p3) {
  triangle_normal(out, p1, p2, p3);
  return out.normalize();
}

float vector_signed_angle(const vector& a, const vector& b, const vector& axis) {
  vector na, nb, naxis, c;
  a.normalized(na);
  b.normalized(nb);
  axis.normalized(naxis);
  float angle = acos_clamped(vector::dot(na, nb));
  a.cross(c, b);
  // acos yields only 0 to pi, so the side comes from the cross product. Only its sign matters,
  // hence the unnormalised a and b. From x to y is +90 degrees about +z and -90 about -z.
  if (vector::dot(c, naxis) < 0.0f) angle = -angle;
  return angle;
}

vector& vector_rotate_about(vector& out, const vector& p, float angle, const vector& center,
                            const vector& axis) {
  matrix f = matrix::from_forward(axis);
  matrix b = matrix::from_angles(0.0f, angle, 0.0f);
  vector local = p - center;
  // Work relative to center in a frame built on the axis, turn there, then undo the frame and the
  // offset in reverse order.
  local.rotate(f).rotate(b);
  local.unrotate(f);
  out = local + center;
  return out;
}

vector& vector_rotate_toward(vector& out, const vector& v, const vector& w, float fraction) {
  vector axis;
  v.cross(axis, w);
  axis.normalize();
  float angle = acos_clamped(vector::dot(v, w));
  return vector_rotate_about(out, v, -angle * fraction, zero_vector, axis);
}

// ---------------------------------------------------------------------------

float vector2::length() const { return std::sqrt(x * x + y * y); }

float vector2::normalize() {
  float len = length();
  if (len > 0.0f) {
    float k = 1.0f / len;
    x *= k;
    y *= k;
    return len;
  }
  set(1.0f, 0.0f);
  return 1.0f;
}

vector2& vector2_scaled(vector2& out, float s, const vector2& v) { return out.set(v.x * s, v.y * s); }

float vector2_distance(const vector2& a, const vector2& b) { return (a - b).length(); }

float vector2_distance_squared(const vector2& a, const vector2& b) { return (a - b).length_squared(); }

float vector2_line_distance_squared(const vector2& p, const vector2& a, const vector2& b) {
  vector2 u = p - a;
  vector2 e = b - a;
  float d = vector2::dot(u, e);
  // Pythagoras without a root: |u|^2 less the squared part along the line. For p = (3, 4) and a
  // line from (0, 0) to (10, 0), 25 - 900 / 100 = 16. a and b must differ.
  return u.length_squared() - d * d / e.length_squared();
}

float vector2_closest_on_segment(const vector2& p, const vector2& a, const vector2& b, vector2& out) {
  vector2 e = b - a;
  float t = vector2::dot(p - a, e) / e.length_squared();
  // max first, then min. A zero-length segment gives t NaN, which fmax turns
  // into 0: the answer is a (= b), never a NaN point.
  t = std::fmax(t, 0.0f);
  t = std::fmin(t, 1.0f);
  out = a + e * t;
  // Reads p after out is written, so out must not be the same object as p.
  return (out - p).length_squared();
}

bool vector2_segment_circle(const vector2& a, const vector2& b, const vector2& c, float r, float& t) {
  vector2 f = a - c;
  if (f.length_squared() <= r * r) {
    t = 0.0f;
    return true;
  }
  vector2 d = b - a;
  float bb = vector2::dot(f, d);
  float aa = d.length_squared();
  float cc = f.length_squared() - r * r;
  // bb is half the usual linear coefficient, so the factor 4 drops out. Moving from (0, 0) to (10,
  // 0) with c = (6, 0) and r = 2 gives disc = 3600 - 3200 = 400 and roots 0.8 and 0.4; t becomes
  // 0.4, at (4, 0).
  float disc = bb * bb - cc * aa;
  if (disc < 0.0f) return false;
  float root = std::sqrt(disc);
  float t1 = (root - bb) / aa;
  float t2 = (-bb - root) / aa;
  if (t2 < t1) {
    float tmp = t1;
    t1 = t2;
    t2 = tmp;
  }
  if (t1 >= 0.0f && t1 <= 1.0f) {
    t = t1;
    return true;
  }
  if (t2 >= 0.0f && t2 <= 1.0f) {
    t = t2;
    return true;
  }
  // Also reached when a equals b outside the circle: both roots are 0 / 0, and NaN fails every
  // range test. t is left unwritten.
  return false;
}

// ---------------------------------------------------------------------------

plane& plane::from_points(const vector& p1, const vector& p2, const vector& p3) {
  triangle_unit_normal(normal, p1, p2, p3);
  d = -vector::dot(normal, p1);
  return *this;
}

plane& plane::from_normal_point(plane& out, const vector& n, const vector& p) {
  out.normal = n;
  out.d = -vector::dot(n, p);
  return out;
}

plane& plane::to_frame(plane& out, const matrix& m, const vector& t) const {
  vector n;
  normal.rotated(n, m);
  // Substituting p = t + local into the plane equation adds dot(normal, t) to d. The plane y = 5
  // (d = -5) seen from t = (0, 2, 0) gets d = -3. This reads normal before out.normal is written,
  // so out may be this plane.
  out.d = d + vector::dot(normal, t);
  out.normal = n;
  return out;
}

// ---------------------------------------------------------------------------

void bounding_sphere(const vector* points, int count, vector& center, float& radius) {
  if (points == nullptr || count <= 0) return;
  // Each extreme keeps a whole point, not just a coordinate. The seeds assume coordinates within
  // +-1e8.
  vector min_x{1e8f, 1e8f, 1e8f}, min_y = min_x, min_z = min_x;
  vector max_x{-1e8f, -1e8f, -1e8f}, max_y = max_x, max_z = max_x;
  for (int i = 0; i < count; ++i) {
    const vector& p = points[i];
    if (p.x < min_x.x) min_x = p;
    if (p.x > max_x.x) max_x = p;
    if (p.y < min_y.y) min_y = p;
    if (p.y > max_y.y) max_y = p;
    if (p.z < min_z.z) min_z = p;
    if (p.z > max_z.z) max_z = p;
  }
  float span_x = vector_distance_squared(max_x, min_x);
  float span_y = vector_distance_squared(max_y, min_y);
  float span_z = vector_distance_squared(max_z, min_z);
  vector a = min_x, b = max_x;
  float span = span_x;
  // The most widely separated of the three pairs gives the starting diameter; on a tie the earlier
  // axis stays.
  if (span_y > span) {
    a = min_y;
    b = max_y;
    span = span_y;
  }
  if (span_z > span) {
    a = min_z;
    b = max_z;
  }
  vector c = (a + b) * 0.5f;
  float r2 = vector_distance_squared(b, c);
  float r = std::sqrt(r2);
  for (int i = 0; i < count; ++i) {
    const vector& p = points[i];
    float d2 = vector_distance_squared(p, c);
    if (d2 > r2) {
      float dist = std::sqrt(d2);
      // Grow just enough to touch p while keeping the old sphere inside, so points already visited
      // stay covered. With r = 2 and dist = 4, the radius becomes 3 and the centre moves 1 toward
      // p.
      float nr = (dist + r) * 0.5f;
      r = nr;
      r2 = nr * nr;
      float k = dist - nr;
      c.set((nr * c.x + k * p.x) / dist, (nr * c.y + k * p.y) / dist, (nr * c.z + k * p.z) / dist);
    }
  }
  center = c;
  radius = r;
}

float polygon_area_centroid(int count, const vector* points, vector& centroid) {
  // Written before points is read, so centroid must not be an element of that array.
  centroid.zero();
  if (points == nullptr || count <= 0) return 0.0f;
  float total = 0.0f;
  vector sum{0.0f, 0.0f, 0.0f};
  for (int k = 1; k + 1 < count; ++k) {
    vector n;
    // Areas are unsigned, so the fan adds up correctly only for a convex polygon. Four points give
    // triangles (0, 1, 2) and (0, 2, 3).
    float area = 0.5f * triangle_normal(n, points[0], points[k], points[k + 1]).length();
    vector mean = (points[0] + points[k] + points[k + 1]) * (1.0f / 3.0f);
    sum += mean * area;
    total += area;
  }
  if (total > 0.0f) {
    centroid = sum * (1.0f / total);
    return total;
  }
  // No area to weigh by: the plain mean is the only sensible middle.
  for (int i = 0; i < count; ++i) centroid += points[i];
  centroid.scale(1.0f / static_cast<float>(count));
  return 0.0f;
}

