#pragma once
// Articulated figures for the demo and the tests: a 20-bone body of skinned
// boxes with bone tags for weapons and effects, its shadow, and its
// animations (idle, walk, run, attack, death), written through the .vim and
// .mvf writers. Proportions, colours and names vary per character.
#include <array>
#include <string>
#include <vector>

#include "tools/writers/mvf_writer.h"
#include "tools/writers/vim_writer.h"

enum FigureBone {
  FIG_ROOT, FIG_PELVIS, FIG_SPINE, FIG_CHEST, FIG_NECK, FIG_HEAD,
  FIG_L_SHOULDER, FIG_L_UPPERARM, FIG_L_FOREARM, FIG_L_HAND,
  FIG_R_SHOULDER, FIG_R_UPPERARM, FIG_R_FOREARM, FIG_R_HAND,
  FIG_L_THIGH, FIG_L_SHIN, FIG_L_FOOT, FIG_R_THIGH, FIG_R_SHIN, FIG_R_FOOT,
  FIG_BONES
};

// The four-legged plan (a war horse): a level body carried on four legs,
// neck and head ahead of it, tail behind; the figure faces +z like the
// upright one. Its legs are named front (F) or hind (H), left (+x) or right.
enum QuadBone {
  QUAD_ROOT, QUAD_BODY, QUAD_NECK, QUAD_HEAD, QUAD_TAIL,
  QUAD_FL_UPPER, QUAD_FL_LOWER, QUAD_FL_HOOF, QUAD_FR_UPPER, QUAD_FR_LOWER, QUAD_FR_HOOF,
  QUAD_HL_UPPER, QUAD_HL_LOWER, QUAD_HL_HOOF, QUAD_HR_UPPER, QUAD_HR_LOWER, QUAD_HR_HOOF,
  QUAD_BONES
};
// The upper bone of each leg, in the order front left, front right, hind
// left, hind right; the lower leg and the hoof follow each.
constexpr int QUAD_LEGS[4] = {QUAD_FL_UPPER, QUAD_FR_UPPER, QUAD_HL_UPPER, QUAD_HR_UPPER};

enum class FigurePlan { upright, four_legged };

// The stat-screen poses stand facing forward, arms held a little away from
// the body (further, and feet apart, in the heavy pose), and breathe. The
// turns step round on the spot, head and chest leading toward the side;
// the root keeps its heading, as the game turns the body itself.
// A kick's push carries the figure back along -z, leaning away from the
// blow; a trip drops it onto its back, where it lies still, and it rises
// again from there.
enum class FigureMotion {
  idle, walk, run, attack, death, statscreen_light, statscreen_heavy, turn_left, turn_right,
  pushed, tripped_fall, tripped_liedown, tripped_getup, vanish, appear, flinch,
  // A rider in the saddle: his hips at his root, which his mount's seat
  // carries, his thighs forward and his shins hanging; the walk and the
  // run carry him as far as the gaits on foot do.
  seated, seated_walk, seated_run,
  // Sunk below the water but for its crown, swaying a little, until it
  // rises.
  submerged,
  // A spell gathered with both hands raised over the head, then thrown
  // forward: a caster's cast that takes its time (FIGURE_CAST_FRAMES).
  cast,
  // A bow raised at arm's length and its string drawn back to the cheek,
  // held on the mark and loosed (FIGURE_SHOT_LOOSE), then lowered: an
  // archer's shot (FIGURE_SHOT_FRAMES).
  shoot
};

struct FigureSpec {
  std::string name;       // file stem: <name>.vim, <name>_<motion>.mvf
  float height = 1.0f;    // scales every rest position
  float girth = 1.0f;     // scales the boxes' thickness
  std::array<uint8_t, 3> colour = {180, 140, 100};
  FigurePlan plan = FigurePlan::upright;
};

// Where a four-legged figure's rider sits, at height 1: on the top of its
// back, above the middle of its body. Its "$sit" bone tag hangs there off
// the body bone, so the rider rides the body's rise and fall and its rear.
constexpr std::array<float, 3> FIGURE_SEAT = {0, 1.11f, 0};

// The rest position of a bone in mesh space (y up, the figure faces +z).
std::array<float, 3> figure_rest(const FigureSpec& spec, int bone);
// The far end of a bone's box at rest, in mesh space.
std::array<float, 3> figure_bone_end(const FigureSpec& spec, int bone);
int figure_bone_count(const FigureSpec& spec);
// Of the upright plan.
int figure_parent(int bone);
const char* figure_bone_name(int bone);
int figure_parent(const FigureSpec& spec, int bone);
const char* figure_bone_name(const FigureSpec& spec, int bone);
// Where the "$weapon" bone tag sits relative to the right hand.
std::array<float, 3> figure_weapon_offset(const FigureSpec& spec);

// A named point of a figure's skeleton that code finds by name (a beast's
// "$tag-27-swipe"): its place in the figure's frame, carried by the root.
struct FigureTag {
  std::string name;
  std::array<float, 3> at;
};
// Variant 0 or 1 (a heavier build with its own bitmaps), with tags beyond
// the weapon, shield and head tags every figure has.
VimWriterMesh figure_mesh(const FigureSpec& spec, int variant, const std::vector<FigureTag>& tags = {});
VimWriterMesh figure_shadow_mesh(const FigureSpec& spec);
// The animation in the given .mvf version. A four-legged figure walks and
// runs its legs in diagonal pairs over the same spans and strides as an
// upright one; its other motions move the body, neck and legs to match.
// Key facts the tests rely on:
// walk spans 32 frames, moves 1.6 * height along +z, "left-foot" at frame 3
// and "right-foot" at frame 19; attack spans 24 frames and holds the right
// upper arm at -100 degrees about x at frame 6 ("swing") and +40 at frame 9,
// with "hit" at frame 7.
MvfWriterAnim figure_anim(const FigureSpec& spec, FigureMotion motion, int version);
const char* figure_motion_name(FigureMotion motion);
// A turn's length in frames, and how far its head and chest lead the turn
// (degrees about y; toward +x for a right turn).
constexpr int FIGURE_TURN_FRAMES = 48;
constexpr float FIGURE_TURN_LEAD[2] = {30.0f, 18.0f};
// Rotation of the attack's right upper arm at frame 6, degrees about x.
constexpr float FIGURE_ATTACK_RAISE = -100.0f;
// How far the stat-screen poses hold the upper arms out from the body, in
// degrees (each arm turned outwards about z).
constexpr float FIGURE_STATSCREEN_ARMS[2] = {12.0f, 24.0f};
// How far the pushed motion carries a figure back (-z), whatever its size,
// and in how many frames.
constexpr float FIGURE_PUSH_DISTANCE = 2.0f;
constexpr int FIGURE_PUSH_FRAMES = 20;
// A vanishing (a slow crouch with the arms raised, held at its end) and the
// rising from it after a teleport; the vanishing runs long enough for a
// fade that starts late in it.
constexpr int FIGURE_VANISH_FRAMES = 100;
// A caster's long cast: two seconds from the raised hands to the throw.
constexpr int FIGURE_CAST_FRAMES = 60;
// An archer's shot: two seconds from the raised bow to the bow lowered
// again, the arrow loosed at FIGURE_SHOT_LOOSE after the draw and the aim.
constexpr int FIGURE_SHOT_FRAMES = 60;
constexpr int FIGURE_SHOT_LOOSE = 42;
constexpr int FIGURE_APPEAR_FRAMES = 40;
// How long a struck figure reels, in frames: long enough that a blow's
// follow-through (frames 15 to 24 of the attack) ends before it stands
// ready again.
constexpr int FIGURE_FLINCH_FRAMES = 20;
// The seated pose: the hips' rest height (of the figure's height), to which
// the root is lowered, and how far the thighs swing forward.
constexpr float FIGURE_HIP_HEIGHT = 0.95f;
constexpr float FIGURE_SEAT_THIGH = 85.0f;
// A 64 x 64 24-bit picture (blue, green, red) in the figure's colour.
std::vector<uint8_t> figure_texture(const FigureSpec& spec, int variant);
