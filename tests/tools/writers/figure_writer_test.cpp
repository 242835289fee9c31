// The four-legged figure as the game reads it: its mesh and walk go
// through the game's own mesh and animation readers and a character
// instance poses it. Where its legs stand, how its body lies and where its
// rider's seat is are checked against the body plan's numbers, spelled out
// here: a level body 1.1 long whose back is 1.11 up, legs 0.12 either side
// of the middle and 0.42 ahead of and behind it, at height 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "quarn/ca/base_character.h"
#include "quarn/ca/character_instance.h"
#include "tests/quarn/ca/ca_test_util.h"
#include "tools/writers/figure_writer.h"
#include "tools/writers/mvf_writer.h"

namespace {

constexpr float kHeight = 1.3f;           // the demo's war horse
constexpr float kBackTop = 1.11f;         // the seat, on the top of the back
constexpr float kBodyLow = 0.79f;         // the belly
constexpr float kBodyHalfLength = 0.55f;  // rump to chest, from the middle
constexpr float kLegSide = 0.12f, kLegAhead = 0.42f, kHoof = 0.08f;

class FourLegged : public CaRootTest {
 protected:
  void SetUp() override {
    CaRootTest::SetUp();
    character_instance_system_init(-1);
    spec.name = "horse";
    spec.height = kHeight;
    spec.plan = FigurePlan::four_legged;
    ASSERT_TRUE(vim_write_file(path("horse.vim"), figure_mesh(spec, 0)));
    const char* names[] = {"horse"};
    horse = base_character_load(names, 1, nullptr, nullptr);
    ASSERT_NE(horse, nullptr);
    for (FigureMotion m : {FigureMotion::idle, FigureMotion::walk}) {
      const std::string file = std::string("horse_") + figure_motion_name(m) + ".mvf";
      ASSERT_TRUE(mvf_write_file(path(file), figure_anim(spec, m, m == FigureMotion::walk ? 5 : 8)));
      slot[m == FigureMotion::walk] = base_character_add_skeleton(horse, file.c_str(), figure_motion_name(m), 1, 0, 0, 0);
      ASSERT_GE(slot[m == FigureMotion::walk], 0);
    }
  }
  void TearDown() override {
    character_instance_system_shutdown();
    CaRootTest::TearDown();
  }
  vector at(character_instance& ci, const char* bone) {
    const int b = character_find_bone(horse, bone);
    EXPECT_GE(b, 0) << bone;
    vector p(0, 0, 0);
    if (b >= 0) ci.get_bone_transform(&p, nullptr, b);
    return p;
  }
  FigureSpec spec;
  BaseCharacter* horse = nullptr;
  int slot[2] = {-1, -1};
};

TEST_F(FourLegged, StandingItsFourLegsCarryALevelBodyWithTheSeatOnItsBack) {
  character_instance ci(horse);
  ci.set_anim_weight(slot[0], 1.0f);
  ci.process(0.0f, 0, 0);
  const float h = kHeight;
  // Each hoof where the plan puts it: front pair ahead, hind pair behind,
  // a left and a right in each.
  const struct {
    const char* hoof;
    float x, z;
  } legs[] = {{"FL_hoof", kLegSide, kLegAhead}, {"FR_hoof", -kLegSide, kLegAhead},
              {"HL_hoof", kLegSide, -kLegAhead}, {"HR_hoof", -kLegSide, -kLegAhead}};
  for (const auto& leg : legs) {
    const vector p = at(ci, leg.hoof);
    EXPECT_NEAR(p.x, leg.x * h, 1e-4f) << leg.hoof;
    EXPECT_NEAR(p.y, kHoof * h, 1e-4f) << leg.hoof;
    EXPECT_NEAR(p.z, leg.z * h, 1e-4f) << leg.hoof;
  }
  // The seat: over the middle of the body, on the top of the back.
  const vector seat = at(ci, "$sit");
  EXPECT_NEAR(seat.x, 0.0f, 1e-4f);
  EXPECT_NEAR(seat.y, kBackTop * h, 1e-4f);
  EXPECT_NEAR(seat.z, 0.0f, 1e-4f);

  // The drawn body: the vertices bound to the body bone lie level, longer
  // than they are tall, between the belly and the back; nothing of the
  // figure reaches below the ground, and the hooves reach down to it.
  const VimMesh* mesh = horse->meshes[0]->mesh;
  ASSERT_NE(mesh, nullptr);
  const int body = character_find_bone(horse, "body");
  ASSERT_GE(body, 0);
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f}, ground = 1e9f;
  int body_vertices = 0;
  for (int g = 0; g < mesh->group_count; g++) {
    const VimGroup& grp = mesh->groups[g];
    for (int v = 0; v < grp.vertex_count; v++) {
      const vector& p = grp.positions[v];
      ground = std::min(ground, p.y);
      if (!grp.skin || grp.skin[v * 8 + 4] != body || grp.skin[v * 8] != 16) continue;
      body_vertices++;
      const float c[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; k++) {
        lo[k] = std::min(lo[k], c[k]);
        hi[k] = std::max(hi[k], c[k]);
      }
    }
  }
  ASSERT_GT(body_vertices, 0);
  EXPECT_NEAR(lo[2], -kBodyHalfLength * h, 1e-4f);
  EXPECT_NEAR(hi[2], kBodyHalfLength * h, 1e-4f);
  EXPECT_NEAR(hi[1], kBackTop * h, 1e-4f) << "the rider's feet rest on the back, neither above nor inside it";
  EXPECT_NEAR(lo[1], kBodyLow * h, 1e-4f);
  EXPECT_GT(hi[2] - lo[2], 2.0f * (hi[1] - lo[1])) << "the body lies along the horse";
  EXPECT_NEAR(ground, 0.0f, 1e-4f);
  // The seat stands above every hoof's reach and is well clear of the ground
  // (a rider is counted seated more than 1.0 above the horse's feet).
  EXPECT_GT(seat.y, 1.0f);
}

// Walking, the legs go in diagonal pairs: at a quarter of the cycle the
// front left and hind right are carried the one way, the other pair the
// other way, and the seat rides up and down with the body.
TEST_F(FourLegged, ItWalksInDiagonalPairsAndTheSeatRidesWithTheBody) {
  character_instance ci(horse);
  ci.set_anim_weight(slot[1], 1.0f);
  ci.process(0.0f, 0, 0);
  const float h = kHeight;
  // Frame 0: the first pair's uppers swung 20 degrees forward, the other
  // pair's 20 back, each leg's joint 0.85 up and its hoof 0.77 below it.
  const float swing = 20.0f * kPi / 180.0f, reach = (0.85f - kHoof) * h * std::sin(swing);
  const struct {
    const char* hoof;
    float ahead;
  } legs[] = {{"FL_hoof", kLegAhead * h + reach}, {"HR_hoof", -kLegAhead * h + reach},
              {"FR_hoof", kLegAhead * h - reach}, {"HL_hoof", -kLegAhead * h - reach}};
  for (const auto& leg : legs) EXPECT_NEAR(at(ci, leg.hoof).z, leg.ahead, 1e-3f) << leg.hoof;
  const float seat0 = at(ci, "$sit").y;
  EXPECT_NEAR(seat0, kBackTop * h, 1e-4f);
  // A quarter through (8 of 32 frames at 30 a second), the body has risen
  // by its bob of 0.04 and the seat with it.
  ci.process(8.0f / 30.0f, 0, 0);
  ci.process(0.0f, 0, 0);  // the pose is sampled at the clock the last step reached
  EXPECT_NEAR(at(ci, "$sit").y - seat0, 0.04f * h, 2e-3f);
}

}  // namespace
