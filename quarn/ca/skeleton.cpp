/*
 * Loads skeletal animations from a stream and samples their tracks at a given tick. read_mvf
 * checks the header and totals, cuts each bone's tracks as slices out of shared key arrays,
 * prepares one slerp arc per key span and then reads fades, sound events and morph keys; a refused
 * file leaves the skeleton without keys. Sampling clamps outside the key range and otherwise finds
 * the span around the tick, using cubic curves for positions and eased slerp or squad for
 * rotations. The binary search relies on the tick order that read_mvf enforces. All skeletons
 * share one set of counters, so what a load adds is remembered and taken off again on release.
 */
#include "quarn/ca/skeleton.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "quarn/ca/ca_internal.h"
#include "quarn/os/error.h"
#include "quarn/os/memory.h"
#include "quarn/os/stringpool.h"
#include "quarn/vfile/readstream.h"

namespace {

// The two -1 values are limits that are switched off: both checks test for a limit of 0 or more
// first.
SkeletonCounters g_counters = {0, -1, 0, 0, -1};

// Bytes in the file: a bone's weight and its two key counts, a position key,
// a morph key's position, and a morph vertex's index and count in version 8.
constexpr int MVF_BONE_BYTES = 9;
// A tick of 4 bytes and three vectors of 12 (value, in control, out control).
constexpr int MVF_POSITION_KEY_BYTES = 40;
constexpr int MVF_MORPH_KEY_BYTES = 12;
constexpr int MVF_MORPH_VERTEX_BYTES_V8 = 4;

// Returning false lets the reader report and leave in one statement; it does not release anything,
// so a caller that already holds arrays calls release() first.
bool refuse(const char* file, const char* why) {
  std::printf("MVF REFUSED : %s (%s)\n", file ? file : "stream", why);
  return false;
}

// At least one element is requested, so a null result means the allocation failed and not that the
// count was 0. The zeroing matters as much: release() walks tracks that a broken-off read never
// reached, and must find null pointers in them.
template <typename T>
T* alloc_array(long long n) {
  void* p = mem_alloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(T));
  if (p) {
    std::memset(p, 0, static_cast<size_t>(n > 0 ? n : 1) * sizeof(T));
  }
  return static_cast<T*>(p);
}

// Maps -1..1 to -127..127, cutting off the fraction: 0.5 gives 63.5 and is stored as 63. NaN fails
// the self-comparison and becomes 0, as it has no defined integer conversion.
int8_t scaled_i8(float v) {
  const float s = v * 127.0f;
  if (!(s == s)) return 0;
  return static_cast<int8_t>(std::clamp(s, -127.0f, 127.0f));
}

// Scales a percentage so that the byte, read back over 127, is a fraction of the span: 25 gives
// 63.5, is stored as 63 and reads back as about 0.5. The step through int makes a negative value
// wrap into the byte; converting a negative float straight to an unsigned type is undefined.
uint8_t scaled_ease(float v) {
  const float s = v * 2.54f;
  if (!(s == s)) return 0;
  return static_cast<uint8_t>(static_cast<int>(std::clamp(s, -128.0f, 255.0f)));
}

// The index of the first key later than t; keys are in tick order (checked
// at load), so this is the linear search's answer.
template <typename Key>
int key_after(const Key* keys, int count, int t) {
  // Keys below lo are at or before t and keys from hi on are after it, until the two meet; count
  // comes back if no key is later. With ticks 0, 10, 10, 20 and t = 10 the answer is 3, past both
  // equal keys, so the span ending there always has a length above 0.
  int lo = 0, hi = count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (keys[mid].tick > t) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// The same answer, trying the hinted key and the one after it first. A key
// k is the answer exactly when the key before it is at or before t and k
// itself is after t, so a stale hint can only cost a search.
template <typename Key>
int key_after(const Key* keys, int count, int t, int32_t* hint) {
  if (hint) {
    const int k = *hint;
    // The range test comes before any key is read, so a hint left by a longer track cannot index
    // past this one, and a zeroed hint simply falls through to the search. Trying k + 1 next suits
    // a clock that has just moved on into the following span.
    if (k >= 1 && k < count && keys[k - 1].tick <= t) {
      if (t < keys[k].tick) return k;
      if (k + 1 < count && t < keys[k + 1].tick) return *hint = k + 1;
    }
    return *hint = key_after(keys, count, t);
  }
  return key_after(keys, count, t);
}

// The product is formed in 64 bits and clamped, because the frame count comes straight from the
// file and could overflow 32 bits.
int32_t frames_to_ticks(int32_t frames) {
  const long long t = static_cast<long long>(frames) * TICKS_PER_FRAME;
  return static_cast<int32_t>(std::clamp<long long>(t, INT32_MIN, INT32_MAX));
}

// The fraction of the way from tick a to tick b (a < b), without overflow.
float span_fraction(int t, int a, int b) {
  return static_cast<float>(static_cast<long long>(t) - a) / static_cast<float>(static_cast<long long>(b) - a);
}

quaternion unpacked(const packed_quaternion& p) {
  quaternion q;
  p.to_quaternion(q);
  return q;
}

}  // namespace

// ---- Key tracks -------------------------------------------------------------

vector bone_track_evaluate(const BoneTrack& track, int t) {
  vector v;
  bone_track_evaluate(track, t, nullptr, &v);
  return v;
}

vector bone_track_evaluate(const BoneTrack& track, int t, int32_t* hint) {
  vector v;
  bone_track_evaluate(track, t, hint, &v);
  return v;
}

// Evaluates a cubic Bezier from key a to key b through a's out control and b's in control. The
// controls must be absolute points by now; for files below version 2 bone_track_precompute turns
// them from offsets into points. A track without keys gives the zero vector.
void bone_track_evaluate(const BoneTrack& track, int t, int32_t* hint, vector* out) {
  const int n = track.position_count;
  const PositionKey* keys = track.positions;
  if (n <= 0 || !keys) {
    out->set(0, 0, 0);
    return;
  }
  // Before the first key and after the last the end values are held. A single key is caught by one
  // of these two tests, so the search below only sees t strictly between two keys and returns 1 to
  // n - 1.
  if (t <= keys[0].tick) {
    *out = keys[0].value;
    return;
  }
  if (t >= keys[n - 1].tick) {
    *out = keys[n - 1].value;
    return;
  }
  const int k = key_after(keys, n, t, hint);
  const PositionKey& a = keys[k - 1];
  const PositionKey& b = keys[k];
  // Halfway, at s = 0.5, the four weights below are 0.125, 0.375, 0.375 and 0.125.
  const float s = span_fraction(t, a.tick, b.tick);
  const float r = 1.0f - s;
  // Component by component (the sums in the same order as the vector
  // expression): a vector handed back in registers is slow to unpick.
  const float c0 = r * r * r, c1 = 3.0f * s * r * r, c2 = 3.0f * s * s * r, c3 = s * s * s;
  out->x = a.value.x * c0 + a.out_control.x * c1 + b.in_control.x * c2 + b.value.x * c3;
  out->y = a.value.y * c0 + a.out_control.y * c1 + b.in_control.y * c2 + b.value.y * c3;
  out->z = a.value.z * c0 + a.out_control.z * c1 + b.in_control.z * c2 + b.value.z * c3;
}

// Speeds up over the first a of the span, runs evenly, then slows down over the last b. With a = b
// = 0.2, c is 0.625: s = 0.1 gives 0.03125 and s = 0.5 stays 0.5.
float bone_track_ease(float s, float a, float b) {
  if (s == 0.0f || s == 1.0f || a + b == 0.0f) {
    return s;
  }
  // Overlapping ease zones are shrunk in proportion until they just meet, which also keeps the
  // divisor below at 1 or more.
  if (a + b > 1.0f) {
    const float sum = a + b;
    a /= sum;
    b /= sum;
  }
  const float c = 1.0f / (2.0f - a - b);
  // With a = 0 this test fails for every s inside the span, so c / a is not reached; with b = 0
  // the next test succeeds for each s below 1, which protects c / b in the same way.
  if (s < a) {
    return c / a * s * s;
  }
  if (s < 1.0f - b) {
    return c * (2.0f * s - a);
  }
  return 1.0f - c / b * (1.0f - s) * (1.0f - s);
}

quaternion bone_track_rotation(const BoneTrack& track, int t, int mode) {
  return bone_track_rotation(track, t, mode, nullptr);
}

namespace {
// The first steps of a rotation sample: the key after t and the eased
// fraction of the span that ends there; 0 when t lies outside the keys,
// with *q the answer.
int rotation_span(const BoneTrack& track, int t, int32_t* hint, float* e, quaternion* q) {
  const int n = track.rotation_count;
  const RotationKey* keys = track.rotations;
  if (n <= 0 || !keys) {
    *q = identity_quaternion;
    return 0;
  }
  if (t <= keys[0].tick) {
    *q = unpacked(keys[0].q);
    return 0;
  }
  if (t >= keys[n - 1].tick) {
    *q = unpacked(keys[n - 1].q);
    return 0;
  }
  // Both end tests have failed, so k is at least 1 and 0 stays free to mean that *q is already the
  // answer.
  const int k = key_after(keys, n, t, hint);
  const RotationKey& a = keys[k - 1];
  const RotationKey& b = keys[k];
  // The easing of a span comes from two keys: ease_from of the key it leaves and ease_to of the
  // key it reaches.
  const float s = span_fraction(t, a.tick, b.tick);
  // Most keys have no easing, and then the eased fraction is s itself.
  *e = (a.ease_from | b.ease_to) == 0 ? s
                                      : bone_track_ease(s, static_cast<int8_t>(a.ease_from) / 127.0f,
                                                        static_cast<int8_t>(b.ease_to) / 127.0f);
  return k;
}
}  // namespace

quaternion bone_track_rotation(const BoneTrack& track, int t, int mode, int32_t* hint) {
  float e;
  quaternion q;
  const int k = rotation_span(track, t, hint, &e, &q);
  if (k == 0) return q;
  // control_a is taken from the key that starts the span and control_b from the one that ends it.
  // Without both arrays, mode 1 falls back to slerp.
  if (mode == 1 && track.control_a && track.control_b) {
    packed_quaternion_squad(q, track.rotations[k - 1].q, track.control_a[k - 1], track.control_b[k],
                            track.rotations[k].q, e);
    return q;
  }
  // Arc k - 1 spans keys k - 1 to k. The packed slerp below serves tracks whose arcs could not be
  // allocated.
  if (track.arcs) return track.arcs[k - 1].sample_unpacked(q, e);
  packed_quaternion out;
  packed_quaternion_slerp(out, track.rotations[k - 1].q, track.rotations[k].q, e);
  return unpacked(out);
}

// Hands the caller an arc to sample at *e and leaves *q alone, or returns null with the finished
// rotation in *q. Squad controls are not consulted, so this matches bone_track_rotation only where
// that function does not take its squad branch.
const packed_slerp_arc* bone_track_rotation_arc(const BoneTrack& track, int t, int32_t* hint, float* e,
                                                quaternion* q) {
  const int k = rotation_span(track, t, hint, e, q);
  if (k == 0) return nullptr;
  if (track.arcs) return &track.arcs[k - 1];
  packed_quaternion out;
  packed_quaternion_slerp(out, track.rotations[k - 1].q, track.rotations[k].q, *e);
  *q = unpacked(out);
  return nullptr;
}

// Clearing both pointers sends later mode 1 samples down the slerp path and keeps release() from
// freeing the arrays twice.
void bone_track_free_controls(BoneTrack& track) {
  mem_free(track.control_a);
  mem_free(track.control_b);
  track.control_a = nullptr;
  track.control_b = nullptr;
}

// Turns position controls from offsets into absolute points and builds the squad controls from
// each rotation key's tension, continuity and bias. It must run only once per track, since a
// second run would add the key values to the controls again.
void bone_track_precompute(BoneTrack& track, int loop) {
  for (int i = 0; i < track.position_count; ++i) {
    PositionKey& k = track.positions[i];
    k.in_control += k.value;
    k.out_control += k.value;
  }
  for (int i = 0; i < track.third_count; ++i) {
    PositionKey& k = track.third[i];
    k.in_control += k.value;
    k.out_control += k.value;
  }
  const int n = track.rotation_count;
  if (n <= 0) {
    return;
  }
  // The reader gives a track no room for its controls; they are made here.
  if (!track.control_a) {
    track.control_a = static_cast<packed_quaternion*>(mem_alloc(sizeof(packed_quaternion) * n));
    track.control_b = static_cast<packed_quaternion*>(mem_alloc(sizeof(packed_quaternion) * n));
    if (!track.control_a || !track.control_b) {
      // A full arena: the track keeps evaluating by slerp.
      track.control_a = track.control_b = nullptr;
      return;
    }
  }
  const RotationKey* keys = track.rotations;
  // A looping track joins its ends: key 0 takes the last key as its predecessor at the last span's
  // length, and the last key takes key 0 as its successor at the first span's length. With ticks
  // 0, 10, 40, key 0 has gap_prev 30 and gap_next 10.
  const float first_gap = n > 1 ? static_cast<float>(static_cast<long long>(keys[1].tick) - keys[0].tick) : 0.0f;
  const float last_gap = n > 1 ? static_cast<float>(static_cast<long long>(keys[n - 1].tick) - keys[n - 2].tick) : 0.0f;
  for (int i = 0; i < n; ++i) {
    int prev = i - 1, next = i + 1;
    float gap_prev, gap_next;
    if (i == 0) {
      prev = loop ? n - 1 : i;
      gap_prev = loop ? last_gap : 0.0f;
    } else {
      gap_prev = static_cast<float>(static_cast<long long>(keys[i].tick) - keys[i - 1].tick);
    }
    if (i == n - 1) {
      next = loop ? 0 : i;
      gap_next = loop ? first_gap : 0.0f;
    } else {
      gap_next = static_cast<float>(static_cast<long long>(keys[i + 1].tick) - keys[i].tick);
    }
    const quaternion q = unpacked(keys[i].q);
    quaternion qp = unpacked(keys[prev].q);
    quaternion qn = unpacked(keys[next].q);
    // q and -q are the same rotation, so each neighbour is flipped to the side of q; otherwise the
    // tangent could run the long way round.
    if (quaternion_dot(qp, q) < 0.0f) qp.negated(qp);
    if (quaternion_dot(qn, q) < 0.0f) qn.negated(qn);
    quaternion d_in, d_out;
    quaternion_squad_tangent(d_in, qp, q);
    quaternion_squad_tangent(d_out, q, qn);
    // The gaps are measured against their mean, so a_p and a_n are both 1 for even spacing. Gaps
    // of 30 and 10 give 1.5 and 0.5.
    const float half = 0.5f * (gap_prev + gap_next);
    // Equal spacing when the track has no span to measure.
    const float a_p = half > 0.0f ? gap_prev / half : 1.0f;
    const float a_n = half > 0.0f ? gap_next / half : 1.0f;
    const float T = keys[i].tension / 127.0f, C = keys[i].continuity / 127.0f, B = keys[i].bias / 127.0f;
    // Continuity fades out the correction for uneven spacing: at C = 0 the factor is a_p itself,
    // at C = 1 or -1 it is 1, and with a_p = 1.5 and C = 0.5 it is 0.5 + 1.5 - 0.75 = 1.25.
    const float ac = std::fabs(C);
    const float f_p = ac + a_p - ac * a_p;
    const float f_n = ac + a_n - ac * a_n;
    // With T, C and B all 0 and even spacing the four weights are 0.5, and ea and eb both come to
    // a quarter of d_in - d_out, so the curve passes the key smoothly. A tension of 1 makes all
    // four weights 0.
    const float td_in = 0.5f * (1 - T) * (1 + C) * (1 + B) * f_n;
    const float td_out = 0.5f * (1 - T) * (1 - C) * (1 - B) * f_n;
    const float ts_in = 0.5f * (1 - T) * (1 - C) * (1 + B) * f_p;
    const float ts_out = 0.5f * (1 - T) * (1 + C) * (1 - B) * f_p;
    quaternion ea, eb, ca, cb;
    // Vector parts only: log gives w = 0 and exp ignores w.
    ea.set(0.5f * (td_in * d_in.x + td_out * d_out.x - d_out.x), 0.5f * (td_in * d_in.y + td_out * d_out.y - d_out.y),
           0.5f * (td_in * d_in.z + td_out * d_out.z - d_out.z), 0.0f);
    eb.set(0.5f * (d_in.x - ts_in * d_in.x - ts_out * d_out.x), 0.5f * (d_in.y - ts_in * d_in.y - ts_out * d_out.y),
           0.5f * (d_in.z - ts_in * d_in.z - ts_out * d_out.z), 0.0f);
    ea.exp_self();
    eb.exp_self();
    q.multiply(ca, ea);
    q.multiply(cb, eb);
    track.control_a[i].from_quaternion(ca);
    track.control_b[i].from_quaternion(cb);
  }
}

// ---- Skeletons --------------------------------------------------------------

const SkeletonCounters& skeleton_counters() { return g_counters; }

// Also switches both limits off. Skeletons still alive subtract themselves later, so a reset while
// any exist takes the counts below zero.
void skeleton_counters_reset() { g_counters = {0, -1, 0, 0, -1}; }

// Nothing is checked here: the count is tested when the next skeleton is constructed, the memory
// when the next file is loaded. A negative value means no limit.
void skeleton_set_limits(int max_count, int memory_limit) {
  g_counters.max_count = max_count;
  g_counters.memory_limit = memory_limit;
}

// Sets up only the names and flags; the keys come from read_mvf. The count goes up before the
// test, so with a limit of 10 the eleventh skeleton raises the error. A long file name is cut to
// fit its buffer.
skeleton::skeleton(const char* file, const char* anim_name, int k, int /*unused*/, int root) {
  ++g_counters.count;
  if (g_counters.max_count >= 0 && g_counters.count > g_counters.max_count) {
    critical_error(__FILE__, __LINE__, "Too many skeletons");
  }
  name = anim_name ? ca_detail::names().find_or_add(anim_name) : nullptr;
  std::snprintf(file_name, sizeof(file_name), "%s", file ? file : "");
  kind = static_cast<uint8_t>(k);
  root_tracking = static_cast<uint8_t>(root);
}

skeleton::~skeleton() {
  release();
  --g_counters.count;
}

int skeleton::morph_key_sum() const {
  int sum = 0;
  for (int i = 0; morph_tracks && i < morph_vertex_count; ++i) {
    sum += morph_tracks[i].key_count;
  }
  return sum;
}

// An estimate from fixed sizes per item, leaving out the slerp arcs and squad controls. Two bones
// with 10 rotation and 4 position keys count as 208 + 90 + 200 + 160 = 658.
int skeleton::memory_share() const {
  if (!bone_tracks) {
    return 0;
  }
  return 208 + bone_count * 45 + rotation_key_total * 20 + position_key_total * 40 + morph_vertex_count * 16 +
         morph_key_sum() * 16;
}

// Takes off exactly what the last successful load added, which is 0 after a refused one, so it can
// be called at any stage of a read and more than once.
void skeleton::release() {
  g_counters.memory -= memory_counted_;
  memory_counted_ = 0;
  // Arrays read while an arena was current go when the arena is emptied.
  if (!in_arena_) {
    // The keys and controls hang off the track arrays, so they have to go before those arrays and
    // before the counts are cleared.
    for (int i = 0; morph_tracks && i < morph_vertex_count; ++i) {
      mem_free(morph_tracks[i].keys);
    }
    for (int b = 0; bone_tracks && b < bone_count; ++b) {
      bone_track_free_controls(bone_tracks[b]);
    }
    mem_free(morph_tracks);
    mem_free(morph_vertex_indices);
    mem_free(bone_tracks);
    mem_free(bone_weights);
    mem_free(rotation_keys);
    mem_free(position_keys);
  }
  // The arcs come from new[] and not from mem_alloc, so they are deleted even when the rest
  // belongs to an arena.
  delete[] rotation_arcs;
  rotation_arcs = nullptr;
  morph_tracks = nullptr;
  morph_vertex_indices = nullptr;
  bone_tracks = nullptr;
  bone_weights = nullptr;
  rotation_keys = nullptr;
  position_keys = nullptr;
  bone_count = rotation_key_total = position_key_total = morph_vertex_count = morph_key_count = 0;
}

// The displacement over the whole span, scaled to one second: 3 units over half a second of ticks
// gives 6. The subtraction cannot overflow for a loaded file, as read_mvf refuses longer spans.
void skeleton::get_velocity(vector* out) const {
  const int span = last_tick - first_tick;
  if (span == 0) {
    // An animation without a span moves nowhere (and must not divide by 0).
    out->set(0, 0, 0);
    return;
  }
  *out = root_displacement * (static_cast<float>(TICKS_PER_SECOND) / static_cast<float>(span));
}

void skeleton::prepare_arcs() {
  // Without room for them the tracks sample their keys directly.
  rotation_arcs = new (std::nothrow) packed_slerp_arc[rotation_key_total > 0 ? rotation_key_total : 1];
  if (!rotation_arcs) return;
  for (int b = 0; b < bone_count; ++b) {
    BoneTrack& tr = bone_tracks[b];
    // The arcs run parallel to the shared rotation keys, so a bone whose keys start at index 12
    // has its arcs there too. The arc of a bone's last key stays unprepared; no sample asks for
    // it, because t at or past that key returns early.
    tr.arcs = rotation_arcs + (tr.rotations - rotation_keys);
    for (int k = 0; k + 1 < tr.rotation_count; ++k) tr.arcs[k].prepare(tr.rotations[k].q, tr.rotations[k + 1].q);
  }
}

bool skeleton::read_mvf(ReadStream& s, const char* file, int /*path_type*/) {
  // The old arrays must go before in_arena_ is overwritten, since release() uses the flag of the
  // load that made them.
  release();
  in_arena_ = mem_arena_active();
  const uint32_t word = static_cast<uint32_t>(s.read_int());
  // A file without the magic number has no version field: its first word is already the first
  // tick, and it is read as version 0.
  if (word == MVF_MAGIC) {
    version = s.read_int();
    first_tick = s.read_int();
  } else {
    version = 0;
    first_tick = static_cast<int32_t>(word);
  }
  last_tick = s.read_int();
  float r[4];
  for (float& c : r) c = s.read_float();
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(r[i]) < 0.0001f) r[i] = 0.0f;
  }
  root_rotation.set(r[0], r[1], r[2], r[3]);
  const float len2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
  // A zero or non-finite rotation cannot be normalized and becomes the identity.
  if (len2 > 0.0f && std::isfinite(len2)) {
    root_rotation.normalize();
  } else {
    root_rotation.identity();
  }
  s.read_vector(&root_displacement);
  // Tiny sideways drift is snapped to 0 and the vertical part is dropped, so root motion stays in
  // the x-z plane.
  if (std::fabs(root_displacement.x) < 0.0001f) root_displacement.x = 0.0f;
  if (std::fabs(root_displacement.z) < 0.0001f) root_displacement.z = 0.0f;
  root_displacement.y = 0.0f;
  const int bones = s.read_int();
  if (s.error() != 0) {
    return refuse(file, "the header is cut short");
  }
  // Spans are kept in ticks of 32 bits; one that does not fit is refused.
  if (version < 0 || bones < 0 || bones > MVF_MAX_BONES || last_tick < first_tick ||
      static_cast<long long>(last_tick) - first_tick > INT32_MAX) {
    return refuse(file, "the header's version, bone count or span is out of range");
  }
  // Bytes per rotation key: 4 + 16 + 20 = 40 with float quaternions and five float parameters, 4 +
  // 8 + 16 + 8 = 36 with packed quaternions and float easing, and 4 + 8 + 16 + 2 = 30 with easing
  // in bytes.
  const int rot_size = version < 2 ? 40 : (version < 5 ? 36 : 30);
  long long rot_total = 0, pos_total = 0;
  if (version >= 5) {
    rot_total = s.read_int();
    pos_total = s.read_int();
  } else {
    // Older files carry no totals: walk the bone blocks once to add them up.
    const int at = s.tell();
    for (int b = 0; b < bones; ++b) {
      s.read_ubyte();
      const int rc = s.read_int();
      if (rc < 0 || rc > MVF_MAX_KEYS || s.seek(rc * rot_size, 1) != 0) {
        return refuse(file, "a bone's rotation keys run past the file");
      }
      const int pc = s.read_int();
      // The last bone's position keys are not skipped over, as nothing behind them is needed here;
      // the size check below covers them.
      if (pc < 0 || pc > MVF_MAX_KEYS || (b + 1 < bones && s.seek(pc * 40, 1) != 0)) {
        return refuse(file, "a bone's position keys run past the file");
      }
      rot_total += rc;
      pos_total += pc;
    }
    if (s.error() != 0 || s.seek(at, 0) != 0) {
      return refuse(file, "the bone blocks are cut short");
    }
  }
  if (s.error() != 0 || rot_total < 0 || pos_total < 0 || rot_total > MVF_MAX_KEYS || pos_total > MVF_MAX_KEYS) {
    return refuse(file, "the key totals are out of range");
  }
  // Every key the totals claim takes its bytes in the file, and every bone
  // its weight and two counts: totals the rest of the file cannot hold are
  // refused before their arrays are made and zeroed, so that a short file
  // costs no more than its length.
  if (static_cast<long long>(bones) * MVF_BONE_BYTES + rot_total * rot_size + pos_total * MVF_POSITION_KEY_BYTES >
      s.remaining()) {
    return refuse(file, "the key totals run past the file");
  }
  bone_count = bones;
  rotation_key_total = static_cast<int32_t>(rot_total);
  position_key_total = static_cast<int32_t>(pos_total);
  bone_weights = alloc_array<uint8_t>(bones);
  bone_tracks = alloc_array<BoneTrack>(bones);
  rotation_keys = alloc_array<RotationKey>(rot_total);
  position_keys = alloc_array<PositionKey>(pos_total);
  if (!bone_weights || !bone_tracks || !rotation_keys || !position_keys) {
    release();
    return refuse(file, "no memory for the keys");
  }
  long long rot_used = 0, pos_used = 0;
  bool ok = true;
  const char* why = "";
  for (int b = 0; ok && b < bones; ++b) {
    bone_weights[b] = s.read_ubyte();
    BoneTrack& tr = bone_tracks[b];
    const int rc = s.read_int();
    // Each bone's keys are a slice of the shared arrays: its counts must fit
    // what is left of the totals.
    if (s.error() != 0 || rc < 0 || rc > rot_total - rot_used) {
      ok = false;
      why = "a bone's rotation keys exceed the totals";
      break;
    }
    tr.rotation_count = rc;
    tr.rotations = rotation_keys + rot_used;
    rot_used += rc;
    for (int k = 0; k < rc; ++k) {
      RotationKey& key = tr.rotations[k];
      key.tick = s.read_int();
      if (version < 2) {
        quaternion q;
        q.x = s.read_float();
        q.y = s.read_float();
        q.z = s.read_float();
        q.w = s.read_float();
        const float l2 = quaternion_dot(q, q);
        if (l2 > 0.0f && std::isfinite(l2)) {
          q.normalize();
        } else {
          q.identity();
        }
        key.q.from_quaternion(q);
        key.tension = scaled_i8(s.read_float());
        key.continuity = scaled_i8(s.read_float());
        key.bias = scaled_i8(s.read_float());
        key.ease_to = scaled_ease(s.read_float());
        key.ease_from = scaled_ease(s.read_float());
      } else {
        key.q.x = s.read_short();
        key.q.y = s.read_short();
        key.q.z = s.read_short();
        key.q.w = s.read_short();
        // These 16 bytes are part of the stored key and must be consumed to reach the easing, but
        // their values are not kept.
        for (int d = 0; d < 8; ++d) s.read_short();
        if (version < 5) {
          key.ease_to = scaled_ease(s.read_float());
          key.ease_from = scaled_ease(s.read_float());
        } else {
          key.ease_to = s.read_ubyte();
          key.ease_from = s.read_ubyte();
        }
      }
      // Equal ticks are accepted, since the search steps past them; a tick that goes backwards
      // would break the binary search.
      if (k > 0 && key.tick < tr.rotations[k - 1].tick) {
        ok = false;
        why = "rotation keys out of tick order";
        break;
      }
    }
    if (!ok) break;
    const int pc = s.read_int();
    if (s.error() != 0 || pc < 0 || pc > pos_total - pos_used) {
      ok = false;
      why = "a bone's position keys exceed the totals";
      break;
    }
    tr.position_count = pc;
    tr.positions = position_keys + pos_used;
    pos_used += pc;
    for (int k = 0; k < pc; ++k) {
      PositionKey& key = tr.positions[k];
      key.tick = s.read_int();
      s.read_vector(&key.value);
      s.read_vector(&key.in_control);
      s.read_vector(&key.out_control);
      if (k > 0 && key.tick < tr.positions[k - 1].tick) {
        ok = false;
        why = "position keys out of tick order";
        break;
      }
    }
    if (ok && s.error() != 0) {
      ok = false;
      why = "the keys are cut short";
    }
    // Only these files store position controls as offsets and carry tension, continuity and bias;
    // later versions keep their controls as read. The track is treated as looping.
    if (ok && version < 2) {
      bone_track_precompute(tr, 1);
    }
  }
  // Totals read from a version 5 or later header may also claim more keys than the bones use.
  if (ok && (rot_used != rot_total || pos_used != pos_total)) {
    ok = false;
    why = "the bones' keys do not add up to the totals";
  }
  if (!ok) {
    release();
    return refuse(file, why);
  }
  prepare_arcs();

  const int span = last_tick - first_tick;
  for (SoundEvent& ev : sound_events) {
    ev.name = nullptr;
    ev.tick = first_tick;
  }
  // A file may end right after its keys; both fades are then a fifth of the span, 200 ticks for a
  // span of 1000, and the sound events stay unnamed.
  if (s.eof()) {
    fade_in = fade_out = span / 5;
  } else {
    fade_in = frames_to_ticks(s.read_int());
    fade_out = frames_to_ticks(s.read_int());
    for (SoundEvent& ev : sound_events) {
      char field[MVF_SOUND_NAME_BYTES];
      // The terminator must lie inside the field, because the name is used as a C string below.
      if (s.read(field, MVF_SOUND_NAME_BYTES) != MVF_SOUND_NAME_BYTES || !memchr(field, 0, sizeof(field))) {
        release();
        return refuse(file, "a sound event's name is cut short or unterminated");
      }
      ev.tick = s.read_int();
      ev.name = field[0] ? ca_detail::pooled_exact(field) : nullptr;
    }
    if (version >= 4) {
      const int mv = s.read_int();
      const int mk = s.read_int();
      if (s.error() != 0 || mv < 0 || mk < 0 || mv > MVF_MAX_KEYS || mk > MVF_MAX_KEYS) {
        release();
        return refuse(file, "the morph block's counts are out of range");
      }
      // Each vertex holds its index and, before version 8, mk keys; from
      // version 8 its own count, checked below as it is read.
      const long long vertex_bytes =
          version >= 8 ? MVF_MORPH_VERTEX_BYTES_V8 : 4 + static_cast<long long>(mk) * MVF_MORPH_KEY_BYTES;
      if (mv != 0 && mk != 0 && mv * vertex_bytes > s.remaining()) {
        release();
        return refuse(file, "the morph block runs past the file");
      }
      if (mv != 0 && mk != 0) {
        if (version < 8 && file) {
          std::printf("FILE ISN'T MVFREDUCED AND HAS MORPHING!!! %s\n", file);
        }
        morph_vertex_count = mv;
        morph_key_count = mk;
        morph_vertex_indices = alloc_array<int32_t>(mv);
        morph_tracks = alloc_array<MorphTrack>(mv);
        if (!morph_vertex_indices || !morph_tracks) {
          release();
          return refuse(file, "no memory for the morph block");
        }
        long long keys_total = 0;
        for (int i = 0; ok && i < mv; ++i) {
          MorphTrack& mt = morph_tracks[i];
          int count;
          if (version >= 8) {
            morph_vertex_indices[i] = s.read_short();
            count = s.read_short();
          } else {
            morph_vertex_indices[i] = s.read_int();
            count = mk;
          }
          keys_total += count;
          // key_count has 16 bits, hence the limit of 32767. From version 8 each key takes 2 bytes
          // of frame and 12 of position, and the count is held against the bytes left before its
          // array is allocated.
          if (s.error() != 0 || count < 0 || count > 32767 || keys_total > MVF_MAX_KEYS ||
              (version >= 8 && static_cast<long long>(count) * (2 + MVF_MORPH_KEY_BYTES) > s.remaining())) {
            ok = false;
            break;
          }
          mt.key_count = static_cast<int16_t>(count);
          mt.cursor = 1;
          mt.keys = alloc_array<MorphKey>(count);
          if (!mt.keys) {
            ok = false;
            break;
          }
          for (int k = 0; k < count; ++k) {
            // Before version 8 no frame numbers are stored: key k belongs to frame k.
            mt.keys[k].frame = version >= 8 ? static_cast<uint16_t>(s.read_short()) : static_cast<uint16_t>(k);
            s.read_vector(&mt.keys[k].position);
          }
          if (s.error() != 0) {
            ok = false;
          }
        }
        if (!ok) {
          release();
          return refuse(file, "the morph block is cut short or too large");
        }
      }
    }
    if (s.error() != 0) {
      release();
      return refuse(file, "the trailer is cut short");
    }
  }

  // Counted only once the whole file has been accepted, so the release() calls on the refusal
  // paths above have nothing to subtract.
  memory_counted_ = memory_share();
  g_counters.memory += memory_counted_;
  g_counters.peak_memory = std::max(g_counters.peak_memory, g_counters.memory);
  if (g_counters.memory_limit >= 0 && g_counters.memory > g_counters.memory_limit) {
    critical_error(__FILE__, __LINE__, "Skeletons using too much memory");
  }
  return true;
}
