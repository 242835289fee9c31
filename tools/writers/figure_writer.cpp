// Articulated demo figures.
#include "tools/writers/figure_writer.h"

#include <cmath>
#include <utility>

namespace {

// One row of a body plan: a joint and the box drawn from it. Both points are in the model's space,
// not relative to the parent, and are scaled by the figure's height when read.
struct BoneDef {
  const char* name;
  // Row of the parent in the same table, -1 for the root.
  int parent;
  std::array<float, 3> rest;  // at height 1
  std::array<float, 3> end;   // far end of the bone's box
  // Half the width of the box, since corners are put this far to either side of its line: 0.14
  // makes a box 0.28 wide at height and girth 1.
  float thickness;
  // A box that runs along z (a horse's back) is squared across x and y;
  // every other box is squared across x and z and drawn between its ends.
  bool level = false;
};

// A row's place is its bone index, so the rows must keep the order of the FIG_ constants, and the
// bare parent numbers change if a row is inserted: the 7 on l_forearm is l_upperarm. Each shin
// must also stand right after its thigh, because the turn motions reach it as thigh + 1. The left
// side is at +x.
const BoneDef kBones[FIG_BONES] = {
    {"root", -1, {0, 0, 0}, {0, 0, 0}, 0},
    {"pelvis", 0, {0, 1.0f, 0}, {0, 1.2f, 0}, 0.14f},
    {"spine", 1, {0, 1.2f, 0}, {0, 1.45f, 0}, 0.13f},
    {"chest", 2, {0, 1.45f, 0}, {0, 1.65f, 0}, 0.16f},
    {"neck", 3, {0, 1.65f, 0}, {0, 1.75f, 0}, 0.05f},
    {"BDBN-Head", 4, {0, 1.75f, 0}, {0, 2.0f, 0}, 0.11f},
    {"l_shoulder", 3, {0.12f, 1.6f, 0}, {0.25f, 1.6f, 0}, 0.06f},
    {"l_upperarm", 6, {0.25f, 1.6f, 0}, {0.25f, 1.3f, 0}, 0.05f},
    {"l_forearm", 7, {0.25f, 1.3f, 0}, {0.25f, 1.05f, 0}, 0.045f},
    {"l_hand", 8, {0.25f, 1.05f, 0}, {0.25f, 0.95f, 0}, 0.04f},
    {"r_shoulder", 3, {-0.12f, 1.6f, 0}, {-0.25f, 1.6f, 0}, 0.06f},
    {"r_upperarm", 10, {-0.25f, 1.6f, 0}, {-0.25f, 1.3f, 0}, 0.05f},
    {"r_forearm", 11, {-0.25f, 1.3f, 0}, {-0.25f, 1.05f, 0}, 0.045f},
    {"r_hand", 12, {-0.25f, 1.05f, 0}, {-0.25f, 0.95f, 0}, 0.04f},
    {"l_thigh", 1, {0.1f, 0.95f, 0}, {0.1f, 0.5f, 0}, 0.07f},
    {"l_shin", 14, {0.1f, 0.5f, 0}, {0.1f, 0.08f, 0}, 0.055f},
    {"l_foot", 15, {0.1f, 0.08f, 0}, {0.1f, 0.02f, 0.15f}, 0.05f},
    {"r_thigh", 1, {-0.1f, 0.95f, 0}, {-0.1f, 0.5f, 0}, 0.07f},
    {"r_shin", 17, {-0.1f, 0.5f, 0}, {-0.1f, 0.08f, 0}, 0.055f},
    {"r_foot", 18, {-0.1f, 0.08f, 0}, {-0.1f, 0.02f, 0.15f}, 0.05f},
};

// A horse-shaped body: the back's top at FIGURE_SEAT's height, the legs
// 0.12 either side of the middle and 0.42 ahead of and behind it.
#define QUAD_LEG(side, x, z, parent)                                                             \
  {#side "_upper", parent, {x, 0.85f, z}, {x, 0.45f, z}, 0.06f},                                  \
  {#side "_lower", QUAD_##side##_UPPER, {x, 0.45f, z}, {x, 0.08f, z}, 0.04f},                    \
  {#side "_hoof", QUAD_##side##_LOWER, {x, 0.08f, z}, {x, 0.0f, z + 0.04f}, 0.055f}
// Each QUAD_LEG adds three rows, upper, lower and hoof, in that order. four_legged_motion reaches
// a lower leg as upper + 1, so the order within a leg matters as much as the match with the QUAD_
// constants.
const BoneDef kQuadBones[QUAD_BONES] = {
    {"root", -1, {0, 0, 0}, {0, 0, 0}, 0},
    {"body", QUAD_ROOT, {0, 0.95f, -0.55f}, {0, 0.95f, 0.55f}, 0.16f, true},
    {"neck", QUAD_BODY, {0, 1.0f, 0.45f}, {0, 1.45f, 0.78f}, 0.08f},
    {"BDBN-Head", QUAD_NECK, {0, 1.45f, 0.78f}, {0, 1.3f, 1.15f}, 0.07f, true},
    {"tail", QUAD_BODY, {0, 1.02f, -0.55f}, {0, 0.55f, -0.68f}, 0.035f},
    QUAD_LEG(FL, 0.12f, 0.42f, QUAD_BODY),
    QUAD_LEG(FR, -0.12f, 0.42f, QUAD_BODY),
    QUAD_LEG(HL, 0.12f, -0.42f, QUAD_BODY),
    QUAD_LEG(HR, -0.12f, -0.42f, QUAD_BODY),
};
#undef QUAD_LEG

const BoneDef* bones_of(const FigureSpec& spec) {
  return spec.plan == FigurePlan::four_legged ? kQuadBones : kBones;
}

constexpr float kPi = 3.14159265358979f;

std::array<float, 4> about_x(float degrees) {
  // Degrees times pi over 360 is already the half angle in radians. For 90 degrees h is 0.785 and
  // the quaternion, in x, y, z, w order, is (0.707, 0, 0, 0.707).
  const float h = degrees * kPi / 360.0f;
  return {std::sin(h), 0, 0, std::cos(h)};
}
std::array<float, 4> about_z(float degrees) {
  const float h = degrees * kPi / 360.0f;
  return {0, 0, std::sin(h), std::cos(h)};
}
std::array<float, 4> about_y(float degrees) {
  const float h = degrees * kPi / 360.0f;
  return {0, std::sin(h), 0, std::cos(h)};
}

std::array<float, 3> scaled(const std::array<float, 3>& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }

// A straight Bézier segment between two values: the controls lie on the
// line at a third and two thirds, so the curve moves evenly.
void linear_positions(std::vector<MvfWriterPositionKey>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      const float here = keys[i].value[k];
      // The first and last keys have a neighbour on one side only and use their own value for the
      // other, which puts that control on the key itself. A key of 0.04 after one of 0 gets an in
      // control of 0.0267, two thirds of the way up.
      const float prev = i > 0 ? keys[i - 1].value[k] : here;
      const float next = i + 1 < keys.size() ? keys[i + 1].value[k] : here;
      keys[i].in_control[k] = here + (prev - here) / 3;
      keys[i].out_control[k] = here + (next - here) / 3;
    }
  }
}

VimWriterBoneTag bone_tag(const char* name, int parent, const std::array<float, 3>& local) {
  VimWriterBoneTag tag;
  tag.name = name;
  tag.parent = parent;
  // Nine floats of identity rotation, then the offset from the parent bone.
  tag.local = {1, 0, 0, 0, 1, 0, 0, 0, 1, local[0], local[1], local[2]};
  return tag;
}

}  // namespace

std::array<float, 3> figure_rest(const FigureSpec& spec, int bone) {
  // The height is the only scale on a joint. Girth thickens the boxes in figure_mesh but moves no
  // bone, so mesh and motions agree on the joints whatever the girth.
  return scaled(bones_of(spec)[bone].rest, spec.height);
}
std::array<float, 3> figure_bone_end(const FigureSpec& spec, int bone) {
  return scaled(bones_of(spec)[bone].end, spec.height);
}
int figure_bone_count(const FigureSpec& spec) { return spec.plan == FigurePlan::four_legged ? int{QUAD_BONES} : int{FIG_BONES}; }
// This form and the name lookup below it read the upright table whatever the figure is; a horse
// needs the forms that take a spec.
int figure_parent(int bone) { return kBones[bone].parent; }
const char* figure_bone_name(int bone) { return kBones[bone].name; }
int figure_parent(const FigureSpec& spec, int bone) { return bones_of(spec)[bone].parent; }
const char* figure_bone_name(const FigureSpec& spec, int bone) { return bones_of(spec)[bone].name; }
// Measured from the right hand's joint, since figure_mesh hangs the weapon tag from that bone.
std::array<float, 3> figure_weapon_offset(const FigureSpec& spec) { return {0, -0.1f * spec.height, 0.05f * spec.height}; }

// A horse carries no weapon or shield: its tags are the rider's seat, the
// head's effect point, the given extra tags (off the root) and the points
// where blows and effects land on its chest.
static void four_legged_tags(const FigureSpec& spec, const std::vector<FigureTag>& tags, VimWriterMesh& m) {
  // The seat is a point in the model's space while a bone tag is placed relative to its bone, so
  // the body's rest position is taken off. At height 1 the body's joint is at z -0.55, and a seat
  // at z 0 would get a local z of 0.55.
  const std::array<float, 3> seat = scaled(FIGURE_SEAT, spec.height), body = figure_rest(spec, QUAD_BODY);
  m.bone_tags = {bone_tag("$sit", QUAD_BODY, {seat[0] - body[0], seat[1] - body[1], seat[2] - body[2]}),
                 bone_tag("fx_head", QUAD_HEAD, {0, 0.15f * spec.height, 0})};
  // These offsets are used as given, not scaled by the height. The root rests at the origin, so
  // they are also positions in the model's space.
  for (const FigureTag& t : tags) m.bone_tags.push_back(bone_tag(t.name.c_str(), QUAD_ROOT, t.at));
  VimWriterTag hit, chest;
  hit.name = "hit";
  hit.position = {0, 1.0f * spec.height, 0.7f * spec.height};
  chest.name = "fx_chest";
  chest.position = {0, 1.0f * spec.height, 0.6f * spec.height};
  // Half a turn about y makes the tag's own z axis point to -z.
  chest.rotation = about_y(180);
  m.tags = {hit, chest};
}

// Makes one eight-vertex box for each bone except the root, then the bones, the bitmap names and
// the tags. The head's box goes into a group of its own so that it can have its own bitmap.
// Variant 1 is the same skeleton with thicker boxes and other bitmaps.
VimWriterMesh figure_mesh(const FigureSpec& spec, int variant, const std::vector<FigureTag>& tags) {
  VimWriterMesh m;
  const bool four_legged = spec.plan == FigurePlan::four_legged;
  const BoneDef* bones = bones_of(spec);
  const int count = figure_bone_count(spec);
  // Round the whole figure: a horse is longer than it is tall.
  m.centre = {0, (four_legged ? 0.75f : 1.0f) * spec.height, four_legged ? 0.25f * spec.height : 0.0f};
  // The bounding sphere is a fixed share of the height and is not measured from the vertices.
  m.radius = (four_legged ? 1.25f : 1.1f) * spec.height;
  // Both tables open with their root, so FIG_ROOT serves either plan.
  m.root_bone = FIG_ROOT;
  const float girth = spec.girth * (variant == 1 ? 1.35f : 1.0f);
  const int head_bone = four_legged ? int{QUAD_HEAD} : int{FIG_HEAD};
  VimWriterGroup body, head;
  // The slots are indices into m.bitmaps, filled further down: 0 is the body's picture and 1 the
  // head's.
  body.bitmap_slot = 0;
  head.bitmap_slot = 1;
  // Starts at 1 because the root's row has no thickness and its two ends coincide.
  for (int b = 1; b < count; ++b) {
    VimWriterGroup& g = b == head_bone ? head : body;
    const auto a = figure_rest(spec, b);
    const auto e = scaled(bones[b].end, spec.height);
    // Half the box's width. For the pelvis at height 2 and girth 1 this is 0.14 * 2 = 0.28, and
    // variant 1 raises it to 0.378.
    const float t = bones[b].thickness * girth * spec.height;
    // The axis the box is squared across besides x: z for an upright box,
    // y for a level one.
    const int across = bones[b].level ? 1 : 2;
    // Face indices count within one group, and the two groups grow separately, so the box's first
    // vertex is taken from the group it goes into.
    const uint32_t base = static_cast<uint32_t>(g.positions.size());
    for (int end = 0; end < 2; ++end) {
      const auto& c = end ? e : a;
      // Bit 0 of the corner picks the side in x and bit 1 the side across, with the far end 4
      // higher. Vertex 6 is therefore the far end at -x and + across. The quads below depend on
      // this numbering.
      for (int corner = 0; corner < 4; ++corner) {
        const float dx = (corner & 1) ? t : -t;
        const float dw = (corner & 2) ? t : -t;
        std::array<float, 3> p = c;
        p[0] += dx;
        p[across] += dw;
        g.positions.push_back(p);
        // A normal points diagonally away from the box's line and has unit length, 0.707 on each
        // of two axes. The faces that meet at a corner share it, so the box is shaded as if
        // rounded.
        const float n = 1.0f / std::sqrt(2.0f);
        std::array<float, 3> normal = {dx > 0 ? n : -n, 0, 0};
        normal[across] = dw > 0 ? n : -n;
        g.normals.push_back(normal);
        g.uvs.push_back({(corner & 1) ? 1.0f : 0.0f, end ? 1.0f : 0.0f});
        const int parent = bones[b].parent;
        // The near end bends with the parent a little, so joints stay closed.
        if (end == 0 && parent > 0) {
          // The weights are sixteenths and add up to 16: twelve for the bone and four for its
          // parent. A bone that hangs from the root takes the other branch and follows itself
          // alone, so the root never pulls on the pelvis or the horse's body.
          g.skin.push_back({12, 4, 0, 0, static_cast<uint8_t>(b), static_cast<uint8_t>(parent), 0, 0});
        } else {
          g.skin.push_back({16, 0, 0, 0, static_cast<uint8_t>(b), 0, 0, 0});
        }
      }
    }
    // Four sides and two caps of the box. The mesh drawer shows a face whose
    // edge cross product points toward the eye, so each triangle is wound
    // to point out of its box whichever way the bone runs.
    const uint32_t quads[6][4] = {{0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    const std::array<float, 3> centre = {(a[0] + e[0]) / 2, (a[1] + e[1]) / 2, (a[2] + e[2]) / 2};
    auto add = [&](uint32_t i0, uint32_t i1, uint32_t i2) {
      const auto& p0 = g.positions[base + i0];
      const auto& p1 = g.positions[base + i1];
      const auto& p2 = g.positions[base + i2];
      float u[3], v[3], out = 0.0f;
      for (int k = 0; k < 3; ++k) {
        u[k] = p1[k] - p0[k];
        v[k] = p2[k] - p0[k];
      }
      const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      // This is the normal's dot product with the way from the box's centre to the triangle's
      // middle. It is negative when the normal points inwards, and swapping two corners then
      // reverses the cross product. A box is convex, so the test holds for all twelve triangles.
      for (int k = 0; k < 3; ++k) out += n[k] * ((p0[k] + p1[k] + p2[k]) / 3 - centre[k]);
      if (out < 0.0f) std::swap(i1, i2);
      g.faces.push_back({{base + i0, base + i1, base + i2}, 0});
    };
    for (const auto& q : quads) {
      add(q[0], q[1], q[2]);
      add(q[0], q[2], q[3]);
    }
  }
  // The groups are copied here, so the boxes have to be complete by now.
  m.groups = {body, head};
  for (int b = 0; b < count; ++b) {
    VimWriterBone bone;
    bone.name = bones[b].name;
    bone.parent = bones[b].parent;
    const auto r = figure_rest(spec, b);
    // Rest poses have no rotation, so the inverse is just minus the joint: at height 1 the upright
    // head has -1.75, which takes the joint to the origin of the bone's frame.
    bone.inverse_rest = {1, 0, 0, 0, 1, 0, 0, 0, 1, -r[0], -r[1], -r[2]};
    bone.point = {0, 0.05f * spec.height, 0};
    bone.value = b;
    m.bones.push_back(bone);
  }
  // A spec named "guard" gives guard.tga and guard_head.tga, or guard_alt.tga and
  // guard_alt_head.tga for variant 1.
  const std::string stem = spec.name + (variant == 1 ? "_alt" : "");
  m.bitmaps = {stem + ".tga", stem + "_head.tga"};
  // A horse has to leave here, as the tags below use rows of the upright table.
  if (four_legged) {
    four_legged_tags(spec, tags, m);
    return m;
  }
  VimWriterBoneTag weapon, shield, fx;
  weapon.name = "$weapon";
  weapon.parent = FIG_R_HAND;
  const auto w = figure_weapon_offset(spec);
  weapon.local = {1, 0, 0, 0, 1, 0, 0, 0, 1, w[0], w[1], w[2]};
  shield.name = "$shield";
  shield.parent = FIG_L_HAND;
  shield.local = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -0.05f * spec.height, 0};
  fx.name = "fx_head";
  fx.parent = FIG_HEAD;
  fx.local = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0.3f * spec.height, 0};
  m.bone_tags = {weapon, shield, fx};
  for (const FigureTag& t : tags) {
    VimWriterBoneTag tag;
    tag.name = t.name;
    tag.parent = FIG_ROOT;
    tag.local = {1, 0, 0, 0, 1, 0, 0, 0, 1, t.at[0], t.at[1], t.at[2]};
    m.bone_tags.push_back(tag);
  }
  VimWriterTag missile, hit, chest;
  missile.name = "$missile";
  missile.position = {-0.25f * spec.height, 1.0f * spec.height, 0.4f * spec.height};
  hit.name = "hit";
  hit.position = {0, 1.3f * spec.height, 0.15f * spec.height};
  chest.name = "fx_chest";
  chest.position = {0, 1.5f * spec.height, 0.1f * spec.height};
  chest.rotation = about_y(180);
  m.tags = {missile, hit, chest};
  return m;
}

// A single flat quad on one root bone, with the figure's own bitmap name. It follows the figure's
// place but none of its limbs.
VimWriterMesh figure_shadow_mesh(const FigureSpec& spec) {
  VimWriterMesh m;
  m.radius = 0.6f * spec.height;
  VimWriterGroup g;
  // Under a horse the shadow runs from its tail to its chest.
  const bool four_legged = spec.plan == FigurePlan::four_legged;
  const float r = (four_legged ? 0.3f : 0.4f) * spec.height * spec.girth;
  const float back = four_legged ? -0.7f * spec.height : -r, front = four_legged ? 0.9f * spec.height : r;
  // The radius has to reach the quad's furthest corner from the origin. At height and girth 1 that
  // is sqrt(0.3 * 0.3 + 0.9 * 0.9) = 0.95 for a horse, and 0.57 for the upright square, which
  // keeps the 0.6 set above.
  if (four_legged) m.radius = 1.0f * spec.height;
  // The lift of 0.01 is not scaled; it keeps the quad out of the plane y = 0 at any height.
  g.positions = {{-r, 0.01f, back}, {r, 0.01f, back}, {r, 0.01f, front}, {-r, 0.01f, front}};
  g.normals.assign(4, {0, 1, 0});
  g.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Taken as 0, 2, 1 and 0, 3, 2 so that the edge cross products point up, as the boxes' point
  // outwards.
  g.faces = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}};
  g.skin.assign(4, {16, 0, 0, 0, 0, 0, 0, 0});
  m.groups = {g};
  VimWriterBone root;
  root.name = "root";
  m.bones = {root};
  m.bitmaps = {spec.name + ".tga"};
  return m;
}

const char* figure_motion_name(FigureMotion motion) {
  // There is no default, so a compiler that checks switches over enums can report a motion added
  // without a name. Such a value gets the empty string.
  switch (motion) {
    case FigureMotion::idle: return "idle";
    case FigureMotion::walk: return "walk";
    case FigureMotion::run: return "run";
    case FigureMotion::attack: return "attack01";
    case FigureMotion::death: return "death01";
    case FigureMotion::statscreen_light: return "statscreen_light";
    case FigureMotion::statscreen_heavy: return "statscreen_heavy";
    case FigureMotion::turn_left: return "turn_left";
    case FigureMotion::turn_right: return "turn_right";
    case FigureMotion::pushed: return "pushed";
    case FigureMotion::tripped_fall: return "tripped_fall";
    case FigureMotion::tripped_liedown: return "tripped_liedown";
    case FigureMotion::tripped_getup: return "tripped_getup";
    case FigureMotion::vanish: return "vanish";
    case FigureMotion::appear: return "appear";
    case FigureMotion::flinch: return "flinch";
    case FigureMotion::seated: return "seated";
    case FigureMotion::seated_walk: return "seated_walk";
    case FigureMotion::seated_run: return "seated_run";
    case FigureMotion::submerged: return "submerged";
    case FigureMotion::cast: return "cast01";
    case FigureMotion::shoot: return "shoot01";
  }
  return "";
}

using Keys = std::vector<std::vector<std::pair<int, float>>>;

// A four-legged figure's motion: rotation keys about x (a leg hanging down
// swings forward under a positive angle, and the body's head end rises
// under one), the body's roll about z where it falls on its side, and the
// root's height. Returns the motion's length in frames.
static int four_legged_motion(const FigureSpec& spec, FigureMotion motion, MvfWriterAnim& a, Keys& swing, Keys& roll,
                              std::vector<std::pair<int, float>>& root_y) {
  const int fl = QUAD_FL_UPPER, fr = QUAD_FR_UPPER, hl = QUAD_HL_UPPER, hr = QUAD_HR_UPPER;
  // Lying on its side, legs folded under it.
  auto lying = [&](int frame, float part) {
    // The part runs from 0 for standing to 1 for lying and scales the whole pose: 0.5 gives the
    // forelegs 20 and -50 degrees, the body a roll of 40 and the root a drop of 0.375 of the
    // height. Keys are appended, so calls must come in frame order.
    for (int leg : {fl, fr}) {
      swing[leg].push_back({frame, 40 * part});
      swing[leg + 1].push_back({frame, -100 * part});
    }
    for (int leg : {hl, hr}) {
      swing[leg].push_back({frame, -40 * part});
      swing[leg + 1].push_back({frame, 100 * part});
    }
    roll[QUAD_BODY].push_back({frame, 80 * part});
    root_y.push_back({frame, -0.75f * part});
  };
  switch (motion) {
    case FigureMotion::walk:
    case FigureMotion::run: {
      // Diagonal pairs: front left with hind right, front right with hind
      // left, half a stride apart.
      const bool run = motion == FigureMotion::run;
      // Both lengths divide by four, so the quarters are whole frames: 5 for the run and 8 for the
      // walk.
      const int frames = run ? 20 : 32, q = frames / 4;
      const float leg = run ? 35.0f : 20.0f, knee = run ? 50.0f : 30.0f, nod = run ? 8.0f : 4.0f;
      for (int upper : {fl, hr}) {
        // The last key repeats the first, so the loop closes without a jump.
        swing[upper] = {{0, leg}, {2 * q, -leg}, {4 * q, leg}};
        swing[upper + 1] = {{0, 0}, {2 * q, 0}, {3 * q, -knee}, {4 * q, 0}};
      }
      for (int upper : {fr, hl}) {
        swing[upper] = {{0, -leg}, {2 * q, leg}, {4 * q, -leg}};
        swing[upper + 1] = {{0, 0}, {q, -knee}, {2 * q, 0}, {4 * q, 0}};
      }
      swing[QUAD_NECK] = {{0, 0}, {q, -nod}, {2 * q, 0}, {3 * q, -nod}, {4 * q, 0}};
      swing[QUAD_TAIL] = {{0, 0}, {2 * q, 10}, {4 * q, 0}};
      root_y = {{0, 0}, {q, 0.04f}, {2 * q, 0}, {3 * q, 0.04f}, {4 * q, 0}};
      a.root_displacement = {0, 0, (run ? 3.0f : 1.6f) * spec.height};
      // Key and sound times are in ticks, 160 to a frame. The steps sound on frames 3 and 19 of a
      // walk, or 3 and 13 of a run.
      a.sounds = {{"left-foot", 3 * 160}, {"right-foot", (frames / 2 + 3) * 160}};
      return frames;
    }
    case FigureMotion::attack:
      // It rears and strikes down with its forelegs.
      swing[QUAD_BODY] = {{0, 0}, {6, 25}, {9, 0}, {24, 0}};
      swing[QUAD_NECK] = {{0, 0}, {6, 15}, {9, -10}, {24, 0}};
      for (int leg : {fl, fr}) {
        swing[leg] = {{0, 0}, {6, 60}, {9, 0}, {24, 0}};
        swing[leg + 1] = {{0, 0}, {6, -70}, {9, 0}, {24, 0}};
      }
      a.sounds = {{"swing", 6 * 160}, {"hit", 7 * 160}};
      a.fade_in_frames = a.fade_out_frames = 3;
      return 24;
    case FigureMotion::death:
      lying(0, 0);
      lying(20, 0.8f);
      lying(30, 1);
      a.fade_in_frames = 2;
      return 30;
    // The three tripped motions join up: the fall ends at part 1, the lie-down stays there, and
    // the getting up starts from it. Changing one of those ends means changing its neighbour.
    case FigureMotion::tripped_fall:
      lying(0, 0);
      lying(10, 0.8f);
      lying(16, 1);
      return 16;
    case FigureMotion::tripped_liedown:
      lying(0, 1);
      lying(32, 1);
      return 32;
    case FigureMotion::tripped_getup:
      lying(0, 1);
      lying(12, 0.5f);
      lying(24, 0);
      return 24;
    case FigureMotion::pushed:
      // Thrown back, head high.
      swing[QUAD_NECK] = {{0, 0}, {5, 20}, {FIGURE_PUSH_FRAMES, 0}};
      swing[fl] = swing[fr] = {{0, 0}, {8, 20}, {FIGURE_PUSH_FRAMES, 0}};
      a.root_displacement = {0, 0, -FIGURE_PUSH_DISTANCE};
      return FIGURE_PUSH_FRAMES;
    case FigureMotion::flinch:
      // Faded out as the upright figure's reel is, so that the gaits take
      // over again once it is over.
      swing[QUAD_NECK] = {{0, 0}, {4, 15}, {FIGURE_FLINCH_FRAMES, 0}};
      swing[QUAD_HEAD] = {{0, 0}, {4, 10}, {FIGURE_FLINCH_FRAMES, 0}};
      a.fade_in_frames = 2;
      a.fade_out_frames = 3;
      return FIGURE_FLINCH_FRAMES;
    default: {
      // Standing (and the motions no horse plays): it breathes, its head
      // low and raised again, its tail swishing.
      const int frames = motion == FigureMotion::idle ? 64 : motion == FigureMotion::vanish ? FIGURE_VANISH_FRAMES
                         : motion == FigureMotion::appear ? FIGURE_APPEAR_FRAMES
                         : (motion == FigureMotion::turn_left || motion == FigureMotion::turn_right) ? FIGURE_TURN_FRAMES
                                                                                                      : 48;
      swing[QUAD_NECK] = {{0, 0}, {frames / 2, -5}, {frames, 0}};
      swing[QUAD_HEAD] = {{0, 0}, {frames / 2, 3}, {frames, 0}};
      // The tail swings to one side at a quarter and to the other at three quarters, frames 16 and
      // 48 of an idle. These are turns about z, so the tail must have no swing keys as well.
      roll[QUAD_TAIL] = {{0, 0}, {frames / 4, 12}, {3 * frames / 4, -12}, {frames, 0}};
      return frames;
    }
  }
}

// The motion's case only fills key lists in frames and degrees; the loop at the end turns them
// into ticks, quaternions and positions for every bone. A new motion therefore needs a case but no
// conversion of its own, and the mesh and the animation list their bones in the same table order.
MvfWriterAnim figure_anim(const FigureSpec& spec, FigureMotion motion, int version) {
  MvfWriterAnim a;
  a.version = version;
  // Kept by a motion that has no case below, which then holds the rest pose.
  int frames = 32;
  // Rotation keys per bone as (frame, degrees about x); a bone left out
  // holds still.
  const int count = figure_bone_count(spec);
  Keys swing(count);
  // Bones turned sideways instead, about z (the stat-screen poses).
  Keys spread(count);
  // Bones twisted about y (the turns' lead).
  Keys twist(count);
  // A value is a share of the figure's height: -0.85 at height 2 lowers the root by 1.7. If the
  // list stays empty the root gets a single key at rest.
  std::vector<std::pair<int, float>> root_y;  // (frame, height offset)
  // Degrees the root turns about y from start to end; only the upright death sets it.
  float turn = 0;
  if (spec.plan == FigurePlan::four_legged) {
    // The horse's roll about z goes into the spread lists, since both are turned by about_z below.
    frames = four_legged_motion(spec, motion, a, swing, spread, root_y);
  } else switch (motion) {
    case FigureMotion::idle:
      frames = 64;
      swing[FIG_CHEST] = {{0, 0}, {32, 3}, {64, 0}};
      swing[FIG_HEAD] = {{0, 0}, {32, -2}, {64, 0}};
      break;
    case FigureMotion::walk:
    case FigureMotion::run: {
      const bool run = motion == FigureMotion::run;
      frames = run ? 20 : 32;
      const float leg = run ? 40.0f : 25.0f, arm = run ? 35.0f : 20.0f;
      const int q = frames / 4;
      swing[FIG_L_THIGH] = {{0, leg}, {2 * q, -leg}, {4 * q, leg}};
      swing[FIG_R_THIGH] = {{0, -leg}, {2 * q, leg}, {4 * q, -leg}};
      // A knee bends midway through its own thigh's swing from leg to -leg: the left at q, the
      // right at 3 * q, which is frames 8 and 24 of a walk.
      swing[FIG_L_SHIN] = {{0, 0}, {q, 30}, {2 * q, 0}, {4 * q, 0}};
      swing[FIG_R_SHIN] = {{0, 0}, {2 * q, 0}, {3 * q, 30}, {4 * q, 0}};
      // An arm starts opposite to the thigh on its own side, so each arm moves with the other
      // side's leg.
      swing[FIG_L_UPPERARM] = {{0, -arm}, {2 * q, arm}, {4 * q, -arm}};
      swing[FIG_R_UPPERARM] = {{0, arm}, {2 * q, -arm}, {4 * q, arm}};
      // The body rises twice in a loop, at the moments when the two thighs pass each other.
      root_y = {{0, 0}, {q, 0.04f}, {2 * q, 0}, {3 * q, 0.04f}, {4 * q, 0}};
      // This is the travel of one loop. A walk covers 1.6 heights in 32 frames and a run 3 in 20,
      // that is 0.05 and 0.15 of the height per frame, so changing a length changes the speed too.
      const float stride = (run ? 3.0f : 1.6f) * spec.height;
      a.root_displacement = {0, 0, stride};
      a.sounds = {{"left-foot", 3 * 160}, {"right-foot", (frames / 2 + 3) * 160}};
      break;
    }
    case FigureMotion::attack:
      frames = 24;
      swing[FIG_R_UPPERARM] = {{0, 0}, {6, FIGURE_ATTACK_RAISE}, {9, 40}, {24, 0}};
      swing[FIG_R_FOREARM] = {{0, 0}, {6, 0}, {9, -20}, {24, 0}};
      swing[FIG_SPINE] = {{0, 0}, {6, 0}, {9, 15}, {24, 0}};
      // The hit sounds on frame 7, between the top of the raise at 6 and the end of the stroke at
      // 9. Moving the arm's keys means moving these as well.
      a.sounds = {{"swing", 6 * 160}, {"hit", 7 * 160}};
      a.fade_in_frames = 3;
      a.fade_out_frames = 3;
      break;
    case FigureMotion::death:
      frames = 30;
      swing[FIG_PELVIS] = {{0, 0}, {20, -80}, {30, -90}};
      swing[FIG_L_THIGH] = {{0, 0}, {20, 60}, {30, 70}};
      swing[FIG_R_THIGH] = {{0, 0}, {20, 50}, {30, 75}};
      // The hips rest at 1.0, so a drop of 0.85 leaves them 0.15 above the ground, close to the
      // pelvis box's half width of 0.14.
      root_y = {{0, 0}, {20, -0.7f}, {30, -0.85f}};
      turn = 45;
      a.fade_in_frames = 2;
      break;
    case FigureMotion::turn_left:
    case FigureMotion::turn_right: {
      const float side = motion == FigureMotion::turn_right ? 1.0f : -1.0f;
      const int n = FIGURE_TURN_FRAMES;
      // The head reaches its lead at a quarter of the motion and the chest at a third, and both
      // are back at 0 by the end, when the body has to face straight ahead again.
      twist[FIG_HEAD] = {{0, 0}, {n / 4, side * FIGURE_TURN_LEAD[0]}, {3 * n / 4, side * FIGURE_TURN_LEAD[0]}, {n, 0}};
      twist[FIG_CHEST] = {{0, 0}, {n / 3, side * FIGURE_TURN_LEAD[1]}, {3 * n / 4, side * FIGURE_TURN_LEAD[1] / 2}, {n, 0}};
      // The foot on the side it turns to (+x for a right turn, where the
      // left leg's bones stand) steps first, the other follows it round.
      const int lead = side > 0 ? FIG_L_THIGH : FIG_R_THIGH, follow = side > 0 ? FIG_R_THIGH : FIG_L_THIGH;
      swing[lead] = {{0, 0}, {n / 6, -30}, {n / 3, 0}, {n, 0}};
      swing[lead + 1] = {{0, 0}, {n / 6, 35}, {n / 3, 0}, {n, 0}};
      // The second foot starts at half, after the first has come down at a third. The key frames
      // are whole divisions of n, so n must be at least 6; below that n / 6 is 0 and the first two
      // keys share a frame.
      swing[follow] = {{0, 0}, {n / 2, 0}, {2 * n / 3, -30}, {5 * n / 6, 0}, {n, 0}};
      swing[follow + 1] = {{0, 0}, {n / 2, 0}, {2 * n / 3, 35}, {5 * n / 6, 0}, {n, 0}};
      root_y = {{0, 0}, {n / 6, 0.03f}, {n / 3, 0}, {2 * n / 3, 0.03f}, {5 * n / 6, 0}, {n, 0}};
      frames = n;
      break;
    }
    case FigureMotion::pushed:
      frames = FIGURE_PUSH_FRAMES;
      // The keys at 5 and 8 come before the closing one only while FIGURE_PUSH_FRAMES is above 8.
      swing[FIG_SPINE] = {{0, 0}, {5, -25}, {frames, 0}};
      swing[FIG_HEAD] = {{0, 0}, {5, -15}, {frames, 0}};
      swing[FIG_L_UPPERARM] = {{0, 0}, {5, -60}, {frames, 0}};
      swing[FIG_R_UPPERARM] = {{0, 0}, {5, -60}, {frames, 0}};
      swing[FIG_L_THIGH] = {{0, 0}, {8, -20}, {frames, 0}};
      // Unlike the strides this is not scaled by the height, so figures of any size, horses
      // included, are thrown equally far.
      a.root_displacement = {0, 0, -FIGURE_PUSH_DISTANCE};
      break;
    case FigureMotion::flinch:
      // Reeling from the blow where it stands: no root motion. It fades in
      // and out as a blow does: an action without a fade-out holds its last
      // pose over the gaits (as a death lies), and a creature struck on its
      // way in would stand there, walking on the spot, for good.
      frames = FIGURE_FLINCH_FRAMES;
      swing[FIG_SPINE] = {{0, 0}, {4, -20}, {frames, 0}};
      swing[FIG_HEAD] = {{0, 0}, {4, -12}, {frames, 0}};
      swing[FIG_L_UPPERARM] = {{0, 0}, {4, -30}, {frames, 0}};
      swing[FIG_R_UPPERARM] = {{0, 0}, {4, -30}, {frames, 0}};
      a.fade_in_frames = 2;
      a.fade_out_frames = 3;
      break;
    // The last pose, with the pelvis at -90, the thighs at 80 and 85 and the root at -0.85, is the
    // one tripped_liedown holds and tripped_getup starts from. The three have to be changed
    // together or the figure jumps between them.
    case FigureMotion::tripped_fall:
      frames = 16;
      swing[FIG_PELVIS] = {{0, 0}, {10, -80}, {16, -90}};
      swing[FIG_L_THIGH] = {{0, 0}, {10, 60}, {16, 80}};
      swing[FIG_R_THIGH] = {{0, 0}, {10, 70}, {16, 85}};
      root_y = {{0, 0}, {10, -0.7f}, {16, -0.85f}};
      break;
    case FigureMotion::seated:
    case FigureMotion::seated_walk:
    case FigureMotion::seated_run: {
      const bool moving = motion != FigureMotion::seated, run = motion == FigureMotion::seated_run;
      frames = !moving ? 64 : run ? 20 : 32;
      for (int thigh : {FIG_L_THIGH, FIG_R_THIGH}) swing[thigh] = {{0, -FIGURE_SEAT_THIGH}};
      // The shin turns back by the angle its thigh turned, so the two cancel and it points
      // straight down again. One key at frame 0 holds for the whole motion.
      for (int shin : {FIG_L_SHIN, FIG_R_SHIN}) swing[shin] = {{0, FIGURE_SEAT_THIGH}};
      swing[FIG_CHEST] = {{0, 0}, {frames / 2, moving ? 6.0f : 3.0f}, {frames, 0}};
      root_y = {{0, -FIGURE_HIP_HEIGHT}, {frames, -FIGURE_HIP_HEIGHT}};
      // The loop lengths and strides equal those of walk and run for both plans, so a rider and a
      // horse of the same height cover the same ground in each loop.
      if (moving) a.root_displacement = {0, 0, (run ? 3.0f : 1.6f) * spec.height};
      break;
    }
    case FigureMotion::tripped_liedown:
      frames = 32;
      swing[FIG_PELVIS] = {{0, -90}};
      swing[FIG_L_THIGH] = {{0, 80}};
      swing[FIG_R_THIGH] = {{0, 85}};
      swing[FIG_CHEST] = {{0, 0}, {16, 3}, {32, 0}};
      root_y = {{0, -0.85f}, {32, -0.85f}};
      break;
    case FigureMotion::submerged:
      frames = 64;
      swing[FIG_CHEST] = {{0, 0}, {32, 6}, {64, 0}};
      // The top of the head is at 2.0, so about 1.12 of it stays above y = 0, rising to 1.14
      // halfway through.
      root_y = {{0, -0.88f}, {32, -0.86f}, {64, -0.88f}};
      break;
    case FigureMotion::tripped_getup:
      frames = 24;
      swing[FIG_PELVIS] = {{0, -90}, {12, -40}, {24, 0}};
      swing[FIG_L_THIGH] = {{0, 80}, {12, 90}, {24, 0}};
      swing[FIG_R_THIGH] = {{0, 85}, {12, 60}, {24, 0}};
      root_y = {{0, -0.85f}, {12, -0.4f}, {24, 0}};
      break;
    case FigureMotion::cast: {
      const int n = FIGURE_CAST_FRAMES;
      // The arms go up over two thirds of the motion and drop 100 degrees in the next sixth. Were
      // n 30, that would be 8 degrees a frame going up and 20 coming down.
      swing[FIG_L_UPPERARM] = {{0, 0}, {2 * n / 3, -160}, {5 * n / 6, -60}, {n, 0}};
      swing[FIG_R_UPPERARM] = {{0, 0}, {2 * n / 3, -160}, {5 * n / 6, -60}, {n, 0}};
      swing[FIG_SPINE] = {{0, 0}, {2 * n / 3, -10}, {5 * n / 6, 12}, {n, 0}};
      a.fade_in_frames = 3;
      a.fade_out_frames = 3;
      frames = n;
      break;
    }
    case FigureMotion::shoot: {
      // Frames must rise within each list, so the loose has to come after n / 2 and at least 7
      // frames before the end, to leave room for the key at loose + 6.
      const int n = FIGURE_SHOT_FRAMES, loose = FIGURE_SHOT_LOOSE;
      // The bow arm rises to the mark and stays there until the arrow is
      // away; the string hand draws back over the first half and snaps
      // forward at the loose.
      swing[FIG_L_UPPERARM] = {{0, 0}, {n / 4, -90}, {loose + 6, -90}, {n, 0}};
      swing[FIG_R_UPPERARM] = {{0, 0}, {n / 4, -90}, {n / 2, -80}, {loose, -80}, {loose + 2, -95}, {n, 0}};
      swing[FIG_R_FOREARM] = {{0, 0}, {n / 4, 0}, {n / 2, -120}, {loose, -120}, {loose + 2, -20}, {n, 0}};
      swing[FIG_SPINE] = {{0, 0}, {n / 2, -6}, {loose, -6}, {loose + 3, 4}, {n, 0}};
      a.sounds = {{"swing", loose * 160}};
      a.fade_in_frames = 3;
      a.fade_out_frames = 3;
      frames = n;
      break;
    }
    // The crouch is reached at half and held to the end. appear opens with these same angles and
    // the same root drop, so the two motions fit together and should be edited as a pair.
    case FigureMotion::vanish: {
      const int n = FIGURE_VANISH_FRAMES;
      swing[FIG_L_UPPERARM] = {{0, 0}, {n / 2, -150}, {n, -150}};
      swing[FIG_R_UPPERARM] = {{0, 0}, {n / 2, -150}, {n, -150}};
      swing[FIG_SPINE] = {{0, 0}, {n / 2, 20}, {n, 20}};
      swing[FIG_L_THIGH] = {{0, 0}, {n / 2, -40}, {n, -40}};
      swing[FIG_R_THIGH] = {{0, 0}, {n / 2, -40}, {n, -40}};
      swing[FIG_L_SHIN] = {{0, 0}, {n / 2, 70}, {n, 70}};
      swing[FIG_R_SHIN] = {{0, 0}, {n / 2, 70}, {n, 70}};
      root_y = {{0, 0}, {n / 2, -0.25f}, {n, -0.25f}};
      frames = n;
      break;
    }
    case FigureMotion::appear: {
      const int n = FIGURE_APPEAR_FRAMES;
      swing[FIG_L_UPPERARM] = {{0, -150}, {n, 0}};
      swing[FIG_R_UPPERARM] = {{0, -150}, {n, 0}};
      swing[FIG_SPINE] = {{0, 20}, {n, 0}};
      swing[FIG_L_THIGH] = {{0, -40}, {n, 0}};
      swing[FIG_R_THIGH] = {{0, -40}, {n, 0}};
      swing[FIG_L_SHIN] = {{0, 70}, {n, 0}};
      swing[FIG_R_SHIN] = {{0, 70}, {n, 0}};
      root_y = {{0, -0.25f}, {n, 0}};
      frames = n;
      break;
    }
    case FigureMotion::statscreen_light:
    case FigureMotion::statscreen_heavy: {
      const bool heavy = motion == FigureMotion::statscreen_heavy;
      const float arm = FIGURE_STATSCREEN_ARMS[heavy ? 1 : 0], leg = heavy ? 6.0f : 2.0f;
      frames = 48;
      // A bone turned by -z swings its lower end towards +x: the left side.
      spread[FIG_L_UPPERARM] = {{0, -arm}, {24, -arm - 3}, {48, -arm}};
      spread[FIG_R_UPPERARM] = {{0, arm}, {24, arm + 3}, {48, arm}};
      // The forearm turns back by half of the upper arm's angle, so with arm at 20 it still leans
      // out by 10. The shins below take back all of the thigh's angle and stand upright.
      spread[FIG_L_FOREARM] = {{0, arm / 2}};
      spread[FIG_R_FOREARM] = {{0, -arm / 2}};
      spread[FIG_L_THIGH] = {{0, -leg}};
      spread[FIG_R_THIGH] = {{0, leg}};
      spread[FIG_L_SHIN] = {{0, leg}};
      spread[FIG_R_SHIN] = {{0, -leg}};
      swing[FIG_CHEST] = {{0, 0}, {24, -2}, {48, 0}};
      swing[FIG_HEAD] = {{0, 0}, {24, 1}, {48, 0}};
      break;
    }
  }
  a.first_tick = 0;
  // This has to be the tick of the latest key: 32 frames end at 5120.
  a.last_tick = frames * 160;
  for (int b = 0; b < count; ++b) {
    MvfWriterBone bone;
    bone.weight = 10;
    const bool sideways = !spread[b].empty(), twisted = !twist[b].empty();
    // Every bone is written with at least one rotation, so one that the motion leaves alone gets a
    // single key of no turn.
    if (swing[b].empty() && !sideways && !twisted) swing[b] = {{0, 0}};
    // Just one list is used for a bone, twist before spread before swing. A motion that gave one
    // bone keys in two of them would lose the lower one without notice.
    for (const auto& [frame, deg] : twisted ? twist[b] : sideways ? spread[b] : swing[b]) {
      MvfWriterRotationKey k;
      k.tick = frame * 160;
      k.q = twisted ? about_y(deg) : sideways ? about_z(deg) : about_x(deg);
      bone.rotations.push_back(k);
    }
    if (b == FIG_ROOT && turn != 0) {
      // Replaces whatever the loop above gave the root. In the death this is a turn from 0 to 45
      // degrees between ticks 0 and 4800.
      bone.rotations = {{0, about_y(0)}, {frames * 160, about_y(turn)}};
    }
    const int parent = figure_parent(spec, b);
    const auto rest = figure_rest(spec, b);
    const auto prest = parent >= 0 ? figure_rest(spec, parent) : std::array<float, 3>{0, 0, 0};
    // Positions are relative to the parent, and as rest poses have no rotation a subtraction is
    // enough: at height 1 l_forearm has 1.3 - 1.6 = -0.3 in y.
    const std::array<float, 3> local = {rest[0] - prest[0], rest[1] - prest[1], rest[2] - prest[2]};
    if (b == FIG_ROOT && !root_y.empty()) {
      for (const auto& [frame, y] : root_y) {
        MvfWriterPositionKey k;
        k.tick = frame * 160;
        // The root rests at the origin, so the offset is its whole position.
        k.value = {0, y * spec.height, 0};
        bone.positions.push_back(k);
      }
      // Runs once all the keys are in, because each control is worked out from the neighbouring
      // keys.
      linear_positions(bone.positions);
    } else {
      MvfWriterPositionKey k;
      // With both controls on the value, the single key stands still.
      k.value = k.in_control = k.out_control = local;
      bone.positions = {k};
    }
    a.bones.push_back(bone);
  }
  return a;
}

std::vector<uint8_t> figure_texture(const FigureSpec& spec, int variant) {
  std::vector<uint8_t> px;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // The bands are 8 rows high. Variant 1 flips them in every other block of 8 columns, which
      // turns the stripes into a checkerboard.
      const bool band = ((y / 8) % 2 == 0) != (variant == 1 && (x / 8) % 2 == 0);
      const float k = band ? 1.0f : 0.75f;
      // The three bytes of a pixel run from colour[2] down to colour[0], so the picture takes 64 *
      // 64 * 3 = 12288 bytes. A component of 200 becomes 200 or 150, depending on the band.
      px.push_back(static_cast<uint8_t>(spec.colour[2] * k));
      px.push_back(static_cast<uint8_t>(spec.colour[1] * k));
      px.push_back(static_cast<uint8_t>(spec.colour[0] * k));
    }
  }
  return px;
}
