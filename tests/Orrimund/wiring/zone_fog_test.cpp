// The fog a player sees as the camera changes its set within one zone, with
// the game's own start-up: a zone without fog of its own takes the
// camera's distances (near 20, far 30 exploring; near 35, far 50 in a
// fight), a zone with its own keeps it whatever the camera does.
#include <gtest/gtest.h>

#include "Engine/gameflags.h"
#include "Engine/rendering/levelvis.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/player/party.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"

namespace {

class ZoneFog : public WorldTest {
 protected:
  void SetUp() override {
    game_wiring_install_single_player();
    for (VisLayer& l : Vis_layers) l.fog_far = l.fog_near = 0.0f;
    fog_zone_set(2, 80.0f, 60.0f, 10, 20, 30);  // a zone with its own fog
    game_camera.mode = CAM_MODE_EXPLORE;
    game_camera.flags = CAM_ATTACHED;  // following the hero: zones may set the view
  }
  void TearDown() override {
    for (VisLayer& l : Vis_layers) l.fog_far = l.fog_near = 0.0f;
    Vis_current_layer = -1;
    game_camera = GameCamera{};
    party_free_all();
    GameFlags = 0;
  }
  // The party stands in a zone; the fog shown there is whatever it was
  // before the camera's set changes (a zone entered long ago).
  void stand_in(int layer) {
    Vis_current_layer = layer;
    Fog_near = 1.0f;
    Fog_far = 2.0f;
  }
};

TEST_F(ZoneFog, TheCamerasSetGivesAZoneWithoutFogItsDistances) {
  struct Case {
    const char* what;
    int from, to;
    float near_dist, far_dist;
  } cases[] = {
      {"a fight starts", CAM_MODE_EXPLORE, CAM_MODE_COMBAT, 35.0f, 50.0f},
      {"the high view is held", CAM_MODE_EXPLORE, CAM_MODE_HIGH_HELD, 35.0f, 50.0f},
      {"the fight is over", CAM_MODE_COMBAT, CAM_MODE_EXPLORE, 20.0f, 30.0f},
      {"the camera goes automatic", CAM_MODE_COMBAT, CAM_MODE_AUTO, 20.0f, 30.0f},
  };
  for (int layer : {0, -1}) {  // a zone without fog, and outside every zone
    for (const Case& c : cases) {
      game_camera.mode = c.from;
      stand_in(layer);
      game_camera.set_mode(c.to);
      EXPECT_EQ(Fog_near, c.near_dist) << c.what << " in layer " << layer;
      EXPECT_EQ(Fog_far, c.far_dist) << c.what << " in layer " << layer;
    }
  }
}

TEST_F(ZoneFog, AZoneWithItsOwnFogKeepsItWhateverTheCameraTakes) {
  fog_apply_zone(2);
  ASSERT_EQ(Fog_far, 80.0f);
  for (int mode : {CAM_MODE_COMBAT, CAM_MODE_EXPLORE, CAM_MODE_HIGH_HELD, CAM_MODE_AUTO}) {
    game_camera.set_mode(mode);
    EXPECT_EQ(Fog_near, 60.0f) << mode;
    EXPECT_EQ(Fog_far, 80.0f) << mode;
    EXPECT_EQ(Fog_r, 10) << mode;
  }
  // Walking on into a zone without one, the next fight there brings the
  // fight's distances.
  Vis_current_layer = 0;
  game_camera.set_mode(CAM_MODE_EXPLORE);
  game_camera.set_mode(CAM_MODE_COMBAT);
  EXPECT_EQ(Fog_near, 35.0f);
  EXPECT_EQ(Fog_far, 50.0f);
}

}  // namespace
