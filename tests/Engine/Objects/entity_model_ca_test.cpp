// The game's character model over the demo writer's figures: reading an
// animation of a file of its own (a cutscene folder's .mvf, which a
// script's "play .mvf" names), read once into the type's base character
// through the animation reader and never fatal for a file that is missing
// or does not read; and posing a tag hung from a bone below the root (the
// war horse's seat) with that bone, whatever way its gait was started.
#include "Engine/Objects/entity_model_ca.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "Engine/Objects/entity_model.h"
#include "Engine/characterinfo/characterinfo.h"
#include "quarn/ca/base_character.h"
#include "tests/quarn/ca/ca_test_util.h"
#include "tools/writers/figure_writer.h"
#include "tools/writers/mvf_writer.h"

namespace {

// A figure of the demo's writer, read as the game reads a type's model.
class GameFigure : public CaRootTest {
 protected:
  explicit GameFigure(FigureSpec s) : spec(std::move(s)) {}
  void SetUp() override {
    CaRootTest::SetUp();
    character_instance_system_init(-1);
    ASSERT_TRUE(vim_write_file(path(spec.name + ".vim"), figure_mesh(spec, 0)));
    const char* names[] = {spec.name.c_str()};
    bc = base_character_load(names, 1, nullptr, nullptr);
    ASSERT_NE(bc, nullptr);
    type.name = spec.name.c_str();
    entity_model_use_characters();
  }
  void TearDown() override {
    entity_model_set_maker(nullptr);
    character_instance_system_shutdown();
    CaRootTest::TearDown();
  }
  FigureSpec spec;
  BaseCharacter* bc = nullptr;
  Character_info type;
};

class AnimFile : public GameFigure {
 protected:
  AnimFile() : GameFigure({"fig", 1.0f, 1.0f, {200, 40, 40}}) {}
  void SetUp() override {
    GameFigure::SetUp();
    // The attack spans 24 frames of 30 a second.
    ASSERT_TRUE(mvf_write_file(path("gate_bow.mvf"), figure_anim(spec, FigureMotion::attack, 8)));
    ASSERT_TRUE(writer_put_file(path("broken.mvf"), {'V', 'M', 'V'}));
  }
};

TEST_F(AnimFile, TheFileIsReadOnceIntoTheTypeAndPlaysForItsLength) {
  std::unique_ptr<EntityModel> first(entity_model_create(&type, false));
  std::unique_ptr<EntityModel> second(entity_model_create(&type, false));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const int before = bc->anim_count;
  const int slot = first->load_anim_file("gate_bow.mvf");
  ASSERT_EQ(slot, before);
  EXPECT_EQ(bc->anim_count, before + 1);
  EXPECT_NEAR(first->anim_length(slot), 24.0f / 30.0f, 0.5f / 30.0f);
  // Another entity of the type, and the name in other letters, find it read.
  EXPECT_EQ(second->load_anim_file("GATE_BOW.MVF"), slot);
  EXPECT_EQ(bc->anim_count, before + 1);
  second->start_anim(slot, 1.0f, 1.0f, true);
  EXPECT_EQ(second->anim_weight(slot), 1.0f);
}

TEST_F(AnimFile, AMissingOrBrokenFileIsRefusedAndNothingIsAdded) {
  std::unique_ptr<EntityModel> model(entity_model_create(&type, false));
  ASSERT_NE(model, nullptr);
  const int before = bc->anim_count;
  for (const char* file : {"missing.mvf", "broken.mvf", ""}) {
    EXPECT_EQ(model->load_anim_file(file), -1) << file;
    EXPECT_EQ(bc->anim_count, before) << file;
  }
  EXPECT_EQ(model->load_anim_file(nullptr), -1);
}

}  // namespace

// A war horse's seat hung from its body bone, through the game's model: a
// tag off a non-root bone rides with the bone's pose. A gait started as a
// move (a movement-list animation, a cycle) must pose the body, not fade
// every cycle out as if it led the root, which left the body at the root's
// origin and the seat its rest offset (0.55 of the height) ahead.
class HorseSeat : public GameFigure {
 protected:
  HorseSeat() : GameFigure({"horse", 1.3f, 1.0f, {110, 80, 60}, FigurePlan::four_legged}) {}
  // An animation of the horse read as the game reads a move's: a cycle for
  // a gait, an action for anything else.
  int add(FigureMotion m, int version, bool cycle) {
    const std::string file = std::string("horse_") + figure_motion_name(m) + ".mvf";
    EXPECT_TRUE(mvf_write_file(path(file), figure_anim(spec, m, version)));
    return base_character_add_skeleton(bc, file.c_str(), file.c_str(), cycle ? 1 : 0, 0, 1, 0);
  }
};

TEST_F(HorseSeat, AGaitPlayedAsAMoveCarriesTheSeatOnTheBack) {
  for (const auto& t : figure_mesh(spec, 0).bone_tags) {
    if (t.name == "$sit") {
      EXPECT_EQ(t.parent, QUAD_BODY) << "the seat rides the body";
    }
  }
  const float h = spec.height;
  struct Case {
    FigureMotion motion;
    int version;
    bool started;  // as a move (start_anim) or weighted as a gait
  } cases[] = {{FigureMotion::idle, 8, true},  {FigureMotion::walk, 5, true},  {FigureMotion::run, 2, true},
               {FigureMotion::idle, 8, false}, {FigureMotion::walk, 5, false}};
  for (const Case& c : cases) {
    const int slot = add(c.motion, c.version, true);
    ASSERT_GE(slot, 0);
    std::unique_ptr<EntityModel> horse(entity_model_create(&type, false));
    ASSERT_NE(horse, nullptr);
    if (c.started) horse->start_anim(slot, 1.0f, 1.0f, true);
    else horse->set_anim_weight(slot, 1.0f);
    horse->process(0.0f);
    const vector body = horse->bone_position(horse->find_bone("body"));
    const vector seat = horse->bone_position(horse->find_bone("$sit"));
    const char* what = figure_motion_name(c.motion);
    // The body's joint at the back of the body, 0.95 up; the seat on the
    // top of the back over the middle (1.11 up), give or take the gait's
    // bob of 0.04 at its first frame.
    EXPECT_NEAR(body.z, -0.55f * h, 1e-3f) << what << (c.started ? " as a move" : "");
    EXPECT_NEAR(seat.x, 0.0f, 1e-3f) << what;
    EXPECT_NEAR(seat.z, 0.0f, 0.02f * h) << what << (c.started ? " as a move" : "");
    EXPECT_NEAR(seat.y, 1.11f * h, 0.05f * h) << what << (c.started ? " as a move" : "");
  }
  // An action still leads the root over the gaits: a death takes the
  // figure down while a gait stays weighted beside it.
  const int walk = add(FigureMotion::walk, 5, true), death = add(FigureMotion::death, 0, false);
  std::unique_ptr<EntityModel> horse(entity_model_create(&type, false));
  horse->set_anim_weight(walk, 1.0f);
  horse->start_anim(death, 1.0f, 1.0f, true);
  for (int f = 0; f < 30; f++) horse->process(1.0f / 30.0f);
  horse->process(0.0f);
  EXPECT_LT(horse->bone_position(horse->find_bone("$sit")).y, 1.11f * h - 0.5f) << "the death's fall, not the walk";
}

// A creature of the demo struck on its way in reels and walks on: its
// reel, started as a move over the weighted walk, fades out at its end
// and the walk carries the figure again, as far a frame as before. A reel
// held at its last pose (no fade-out) kept every gait faded out: the
// creature stood where the blow found it, walking on the spot, for good.
class CreatureReel : public GameFigure {
 protected:
  CreatureReel() : GameFigure({"grub", 0.55f, 1.8f, {120, 100, 60}}) {}
  int add(FigureMotion m, int version, bool cycle) {
    const std::string file = std::string("grub_") + figure_motion_name(m) + ".mvf";
    EXPECT_TRUE(mvf_write_file(path(file), figure_anim(spec, m, version)));
    return base_character_add_skeleton(bc, file.c_str(), file.c_str(), cycle ? 1 : 0, 0, 1, 0);
  }
};

TEST_F(CreatureReel, OnceItHasReeledTheWalkCarriesItOn) {
  const int walk = add(FigureMotion::walk, 5, true), reel = add(FigureMotion::flinch, 8, false);
  ASSERT_GE(walk, 0);
  ASSERT_GE(reel, 0);
  std::unique_ptr<EntityModel> grub(entity_model_create(&type, false));
  ASSERT_NE(grub, nullptr);
  constexpr float DT = 1.0f / 30.0f;
  // The walk is weighted every frame, as the game's movement does.
  auto stride = [&](int frames) {
    float moved = 0.0f;
    for (int f = 0; f < frames; f++) {
      grub->set_anim_weight(walk, 1.0f);
      grub->process(DT);
      const vector v = grub->motion_step(DT);
      moved += std::sqrt(v.x * v.x + v.z * v.z);
    }
    return moved;
  };
  stride(30);
  const float walking = stride(30);
  ASSERT_GT(walking, 0.1f) << "the walk carries it";
  // Struck: the reel is played as the game plays a move.
  grub->reset_anims();
  grub->start_anim(reel, 1.0f, 1.0f, true);
  stride(FIGURE_FLINCH_FRAMES + 5);
  EXPECT_NEAR(stride(30), walking, 0.1f * walking) << "a second's walk after the reel against one before";
}
