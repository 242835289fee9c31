// The game's character model reading an animation of a file of its own (a
// cutscene folder's .mvf, which a script's "play .mvf" names): read once
// into the type's base character through the animation reader, and never
// fatal for a file that is missing or does not read.
#include "Engine/Objects/entity_model_ca.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Engine/Objects/entity_model.h"
#include "Engine/characterinfo/characterinfo.h"
#include "quarn/ca/base_character.h"
#include "tests/quarn/ca/ca_test_util.h"
#include "tools/writers/figure_writer.h"
#include "tools/writers/mvf_writer.h"

namespace {

class AnimFile : public CaRootTest {
 protected:
  void SetUp() override {
    CaRootTest::SetUp();
    character_instance_system_init(-1);
    ASSERT_TRUE(vim_write_file(path("fig.vim"), figure_mesh(spec, 0)));
    // The attack spans 24 frames of 30 a second.
    ASSERT_TRUE(mvf_write_file(path("gate_bow.mvf"), figure_anim(spec, FigureMotion::attack, 8)));
    ASSERT_TRUE(writer_put_file(path("broken.mvf"), {'V', 'M', 'V'}));
    const char* names[] = {"fig"};
    bc = base_character_load(names, 1, nullptr, nullptr);
    ASSERT_NE(bc, nullptr);
    type.name = "fig";
    entity_model_use_characters();
  }
  void TearDown() override {
    entity_model_set_maker(nullptr);
    character_instance_system_shutdown();
    CaRootTest::TearDown();
  }
  FigureSpec spec{"fig", 1.0f, 1.0f, {200, 40, 40}};
  BaseCharacter* bc = nullptr;
  Character_info type;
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
