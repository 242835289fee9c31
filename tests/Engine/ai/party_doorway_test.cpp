// The party through a doorway on the world kit: the demo's indoor level
// graph (two rooms, a wall between them with a doorway 2 wide), the four
// heroes set down at the level's start points, the leader walked up to
// the doorway and then through it into the far room. The doorway lets one
// hero pass at a time, so whoever stands in it must make way: every
// follower comes through and stands near its place behind the leader.
// Also: a walker hard beside the doorway's side, and the party coming to
// rest when control passes to another hero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/ai_think.h"
#include "Engine/ai/path_follow.h"
#include "Engine/ai/path_geometry.h"
#include "Engine/ai/path_planner.h"
#include "Engine/ai/party_controller.h"
#include "tests/support/world_kit.h"
#include "tools/writers/pfg_writer.h"

namespace {

living_entity* Controlled = nullptr;

class PartyDoorway : public WorldTest {
 protected:
  void SetUp() override {
    ai_install_core();
    ai_init_tables();
    ai_set_driver_hooks(AiDriverHooks{});
    ai_behaviour_install();
    AiDriverHooks h = ai_driver_hooks();
    h.controlled = [] { return static_cast<const living_entity*>(Controlled); };
    ai_set_driver_hooks(h);
    ai_think_reset();
    party_table_reset();
    Controlled = nullptr;
    Ai_paused = false;
  }
  void TearDown() override {
    ai_set_driver_hooks(AiDriverHooks{});
    ai_set_approach(nullptr);
    ai_set_planner(nullptr);
    path_set_door_open_hook(nullptr);
    party_table_reset();
    Controlled = nullptr;
  }
  void frame(float dt = 1.0f / 30.0f) {
    kit.advance(dt);
    ai_frame(dt);
  }
  static float flat_distance(const vector& a, const vector& b) { return std::hypot(a.x - b.x, a.z - b.z); }
  // demo_indoor's graph with its door open.
  PfgLevel indoor() {
    PfgLevel level;
    demo_graph_indoor(level);
    kit.use_graph(level);
    path_planner_install();
    path_set_door_open_hook([](int, float) { return true; });
    return level;
  }
  // The four heroes standing idle at demo_indoor's start points, the first
  // controlled.
  void spawn_party(living_entity* party[4]) {
    const char* names[] = {"Ruvizo", "Rivud", "Rivadara", "Zazuru"};
    const vector starts[] = {{-8, 0, 0}, {-8, 0, 1.5f}, {-9.5f, 0, 0}, {-9.5f, 0, 1.5f}};
    for (int i = 0; i < 4; i++) {
      party[i] = kit.spawn(kit.type(names[i]), starts[i], OBJ_PLAYER);
      party[i]->state |= 0x100;  // in the party
      ai_set_state(&party[i]->ai, AI_STATE_IDLE, 0);
    }
    Controlled = party[0];
  }
  // The party spawned, walked up to the doorway and then on to the goal in
  // the far room.
  void walk_party_through(living_entity* party[4], const vector& goal) {
    spawn_party(party);
    ASSERT_GE(ai_queue_walk_to(&party[0]->ai, vector(-2, 0, 0), 0, false, 999999), 0);
    for (int i = 0; i < 30 * 8; i++) frame();
    ASSERT_GE(ai_queue_walk_to(&party[0]->ai, goal, 0, false, 999999), 0);
    for (int i = 0; i < 30 * 20; i++) frame();
  }
};

// The far room's points the leader is sent to: straight on (a follower's
// place then lies in the doorway's mouth), off to one side, and further in.
class PartyThroughDoorway : public PartyDoorway, public ::testing::WithParamInterface<vector> {};

TEST_P(PartyThroughDoorway, EveryFollowerComesThrough) {
  const vector goal = GetParam();
  indoor();
  living_entity* party[4];
  ASSERT_NO_FATAL_FAILURE(walk_party_through(party, goal));
  EXPECT_LT(flat_distance(party[0]->pos, goal), 0.6f);
  for (int i = 1; i < 4; i++) {
    // Through: past the wall between the rooms (x -0.25..0.25).
    EXPECT_GT(party[i]->pos.x, 0.25f) << "member " << i << " at " << party[i]->pos.x << " " << party[i]->pos.z;
    const vector place = ai_formation_point(party[0]->pos, party[0]->orient.forward, party[i]->ai.formation);
    EXPECT_LT(flat_distance(party[i]->pos, place), 1.5f) << "member " << i;
  }
}

// Whatever the random draws (think timers, the wobble), every follower
// comes through: two that enter the doorway from its two corners at once,
// each bound for the other side, meet side by side in it and must still
// get past each other. Once the leader stands a follower may stop up to
// 4 from its place.
TEST_F(PartyDoorway, EveryFollowerComesThroughWhateverTheDraws) {
  indoor();
  const vector goals[] = {{5, 0, 0}, {5, 0, -0.5f}, {6, 0, -1}, {8, 0, -2}};
  for (int seed = 1; seed <= 40; seed++) {
    for (const vector& goal : goals) {
      kit.seed(seed);
      ai_think_reset();
      living_entity* party[4];
      ASSERT_NO_FATAL_FAILURE(walk_party_through(party, goal));
      for (int i = 1; i < 4; i++) {
        EXPECT_GT(party[i]->pos.x, 0.25f) << "seed " << seed << ", goal " << goal.x << " " << goal.z << ": member "
                                          << i << " at " << party[i]->pos.x << " " << party[i]->pos.z;
        const vector place = ai_formation_point(party[0]->pos, party[0]->orient.forward, party[i]->ai.formation);
        EXPECT_LT(flat_distance(party[i]->pos, place), 4.0f) << "seed " << seed << ": member " << i;
      }
      for (living_entity* e : party) e->deinit();
      Controlled = nullptr;
    }
  }
}

// A loaded machine runs the game at a few frames a second, and the longer
// steps bring a walker nearer a passage's side than the smooth walk does.
// A walker within the wall's contact allowance of the side, walking in
// along it, walks on into the passage instead of standing at its mouth:
// the doorway's mouth (its grown side at z -0.4, the room's face at x
// -0.85), approached a hair inside the side at the steps of 30, 10 and 4
// frames a second.
TEST_F(PartyDoorway, AWalkerHardBesideThePassagesSideWalksIntoIt) {
  indoor();
  for (float inside : {0.005f, 0.013f}) {
    for (float step : {0.05f, 0.15f, 0.375f}) {
      vector at(-0.895f, 0, -0.4f + inside);
      int steps = 0;
      for (; steps < 100 && at.x < 1.0f; steps++) {
        const vector to(at.x + step, 0, at.z);
        vector out;
        path_slide_move(at, to, &out, 1, path_sector_at(1, at.x, at.z));
        if (out.x > -0.85f && out.x < 0.85f) {
          EXPECT_GT(out.z, -0.4f) << "into the wall beside the doorway at " << out.x;
          EXPECT_LT(out.z, 0.4f) << "into the wall beside the doorway at " << out.x;
        }
        at = out;
      }
      EXPECT_GE(at.x, 1.0f) << inside << " inside the side, steps of " << step << ": stands at " << at.x << " "
                            << at.z;
      EXPECT_LE(steps, static_cast<int>(1.9f / step) + 3) << inside << ", " << step << ": it dawdled";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FarRoom, PartyThroughDoorway,
                         ::testing::Values(vector(5, 0, 0), vector(5, 0, -0.5f), vector(6, 0, -1), vector(8, 0, -2)));

}  // namespace

namespace {

// A follower keeps to its path with no slack, so its aim runs along the
// path's legs, and through the doorway those legs pass right beside the
// divider's faces. Coming along a face to the doorway it turns round the
// corner and walks on through: the probe ahead and the pull back to the
// path do not hold it against the face.
TEST_F(PartyDoorway, AFollowerComingAlongTheDividerTurnsThroughTheDoorway) {
  indoor();
  Ai_wobble_on = true;
  struct Case {
    const char* what;
    vector start, goal;
  };
  const Case cases[] = {
      {"down the north part's face", {-1.0f, 0, 4.0f}, {3.0f, 0, -1.0f}},
      {"up the south part's face", {-1.0f, 0, -4.0f}, {3.0f, 0, 1.0f}},
      {"back along the north part's far face", {1.0f, 0, 4.0f}, {-3.0f, 0, -1.0f}},
      {"straight at it", {-4.0f, 0, 0.3f}, {4.0f, 0, 0.3f}},
      {"at the face, by the doorway's corner", {-0.89f, 0, 0.45f}, {1.3f, 0, 0.6f}},
      {"at the far face, by the doorway's corner", {0.89f, 0, -0.45f}, {-1.3f, 0, -0.6f}},
  };
  // Whom it follows stands out of the way in the far room.
  living_entity* leader = kit.spawn(kit.type("Rivud"), vector(10, 0, -4), OBJ_PLAYER);
  ai_set_state(&leader->ai, AI_STATE_IDLE, 0);
  for (const Case& c : cases) {
    for (int seed = 1; seed <= 8; seed++) {
      kit.seed(seed);
      living_entity* e = kit.spawn(kit.type("Ruvizo"), c.start, OBJ_PLAYER);
      e->ai.leader = leader->handle;
      ASSERT_EQ(ai_plan_path(&e->ai, e->pos, 0, c.goal, 0, e->get_radius(), false, true), 0);
      ai_path* path = e->ai.path;
      e->ai.path = nullptr;
      ai_set_state(&e->ai, AI_STATE_TRAVELING, 3);
      e->ai.path = path;
      e->ai.moving = 1;
      for (int i = 0; i < 30 * 15 && ai_is_in_state(&e->ai, AI_STATE_TRAVELING, 3); i++) frame();
      EXPECT_LT(flat_distance(e->pos, c.goal), 1.0f) << c.what << ", seed " << seed << ": at " << e->pos.x << " "
                                                    << e->pos.z;
      e->state |= ES_DEAD;
      e->pos = vector(10, 0, 4);
    }
  }
}

}  // namespace

namespace {

// The leader stops in the far room with a follower's place in the divider
// or behind it. A place in the wall gives way to the open point short of
// the wall on the way from the leader, and a follower a few steps from its
// place as the crow flies, but with the wall between, is not near it: in
// both it comes round through the doorway to the leader's side.
TEST_F(PartyDoorway, AFollowerWhosePlaceLiesInOrBehindTheWallComesRoundToTheLeader) {
  const PfgLevel level = indoor();
  struct Case {
    const char* what;
    vector leader, follower;
  };
  // The leader faces +x; the place nearest the follower at the start is
  // the one 4 behind him.
  const Case cases[] = {
      {"its place in the wall", {4.0f, 0, 2.5f}, {-3.0f, 0, 2.5f}},
      {"its place beyond the wall, three steps off", {5.5f, 0, 2.5f}, {-1.5f, 0, 2.5f}},
      {"its place in the wall's south part", {4.0f, 0, -2.5f}, {-3.0f, 0, -2.5f}},
  };
  for (const Case& c : cases) {
    ai_think_reset();
    living_entity* leader = kit.spawn(kit.type("Ruvizo"), c.leader, OBJ_PLAYER);
    living_entity* follower = kit.spawn(kit.type("Rivud"), c.follower, OBJ_PLAYER);
    for (living_entity* e : {leader, follower}) {
      e->state |= 0x100;  // in the party
      ai_set_state(&e->ai, AI_STATE_IDLE, 0);
    }
    leader->orient = matrix(vector(0, 0, -1), vector(0, 1, 0), vector(1, 0, 0));  // facing +x
    Controlled = leader;
    for (int i = 0; i < 30 * 15; i++) frame();
    // The divider's parts grown by the follower's radius, and where its
    // place ends up: the place itself, or when that lies in a part, the
    // last open point on the way to it from the leader.
    const float r = level.radius[follower->size_class()];
    auto in_wall = [&](const vector& p) {
      return std::fabs(p.x) < 0.25f + r && std::fabs(p.z) > 1.0f - r && std::fabs(p.z) < 5.0f + r;
    };
    const vector place = ai_formation_point(leader->pos, leader->orient.forward, follower->ai.formation);
    vector expect = place;
    if (in_wall(place)) {
      const vector d = place - leader->pos;
      for (float t = 0.0f; t <= 1.0f && !in_wall(leader->pos + d * t); t += 0.001f) expect = leader->pos + d * t;
    }
    EXPECT_GT(follower->pos.x, 0.25f + r) << c.what << ": at " << follower->pos.x << " " << follower->pos.z;
    EXPECT_LT(flat_distance(follower->pos, expect), 1.0f)
        << c.what << ": at " << follower->pos.x << " " << follower->pos.z << ", place " << place.x << " " << place.z;
    for (living_entity* e : {leader, follower}) {
      e->state |= ES_DEAD;
      e->state &= ~0x100u;
      e->pos = vector(10, 0, -4);
    }
    Controlled = nullptr;
  }
}

}  // namespace
namespace {

// Control passes from the leader to another hero who stands: she follows
// nobody any more, so she neither walks nor turns by herself, and the
// party, whose places turn with her, comes to rest round her.
TEST_F(PartyDoorway, WhenControlPassesTheNewLeaderStandsAndThePartyComesToRest) {
  indoor();
  for (int seed : {1, 3}) {
    kit.seed(seed);
    ai_think_reset();
    living_entity* party[4];
    spawn_party(party);
    ASSERT_GE(ai_queue_walk_to(&party[0]->ai, vector(-6, 0, 1), 0, false, 999999), 0);
    for (int i = 0; i < 30 * 10; i++) frame();
    Controlled = party[2];
    for (int i = 0; i < 30 * 20; i++) frame();
    vector at[4];
    for (int k = 0; k < 4; k++) at[k] = party[k]->pos;
    const vector facing = party[2]->orient.forward;
    for (int i = 0; i < 30 * 5; i++) frame();
    for (int k = 0; k < 4; k++)
      EXPECT_LT(flat_distance(party[k]->pos, at[k]), 0.05f) << "seed " << seed << ": member " << k << " still walks";
    EXPECT_GT(vector::dot(party[2]->orient.forward, facing), 0.999f) << "seed " << seed << ": she turns by herself";
    for (living_entity* e : party) e->deinit();
    Controlled = nullptr;
  }
}

}  // namespace

// Heroes the player told to stay (solo mode) do not follow the leader: their
// order to follow him stays suspended while the leader walks away.
TEST_F(PartyDoorway, HeldHeroesStayWhileTheLeaderWalksOn) {
  indoor();
  living_entity* party[4];
  spawn_party(party);
  static const living_entity* leader = nullptr;
  leader = party[0];
  const AiHooks saved = ai_hooks();
  AiHooks h = saved;
  h.hero_held = [](const living_entity* e) { return e != leader; };
  ai_set_hooks(h);
  vector start[4];
  for (int i = 0; i < 4; i++) start[i] = party[i]->pos;
  ASSERT_GE(ai_queue_walk_to(&party[0]->ai, vector(-2, 0, 0), 0, false, 999999), 0);
  for (int i = 0; i < 30 * 8; i++) frame();
  EXPECT_GT(flat_distance(party[0]->pos, start[0]), 4.0f) << "the leader walks";
  for (int i = 1; i < 4; i++) EXPECT_LT(flat_distance(party[i]->pos, start[i]), 0.2f) << "hero " << i << " followed";
  // Let go, they come after him.
  ai_set_hooks(saved);
  for (int i = 0; i < 30 * 8; i++) frame();
  for (int i = 1; i < 4; i++) EXPECT_GT(flat_distance(party[i]->pos, start[i]), 2.0f) << "hero " << i << " stayed";
}

namespace {

// One standing just through the doorway, beside the divider's far face,
// makes way for a hero walking down along that face pressed up against
// him. The side he stands on lies behind the divider, and a step there is
// no step: he would walk round by the doorway into the room he came from.
// He steps into the open room instead.
TEST_F(PartyDoorway, OneMakingWayBesideTheDividerStepsIntoTheOpenRoom) {
  indoor();
  const vector stands(0.9f, 0, -1.6f);
  // A friendly bystander (a hero would go and follow someone).
  living_entity* e = kit.spawn(kit.type("Rivud"), stands);
  e->set_team(0);
  ai_set_state(&e->ai, AI_STATE_IDLE, 0);
  living_entity* walker = kit.spawn(kit.type("Ruvizo"), vector(1.0f, 0, -0.7f), OBJ_PLAYER);
  walker->orient = matrix(vector(-1, 0, 0), vector(0, 1, 0), vector(0, 0, -1));  // facing -z
  ASSERT_EQ(ai_plan_path(&walker->ai, walker->pos, 0, vector(2.0f, 0, -3.5f), 0, walker->get_radius(), false, true),
            0);
  ai_path* path = walker->ai.path;
  walker->ai.path = nullptr;
  ai_set_state(&walker->ai, AI_STATE_TRAVELING, 6);
  walker->ai.path = path;
  walker->ai.moving = 1;
  float westmost = stands.x;
  for (int i = 0; i < 30 * 6; i++) {
    frame();
    westmost = std::min(westmost, e->pos.x);
  }
  EXPECT_GT(westmost, 0.25f) << "he went back through the doorway, to " << e->pos.x << " " << e->pos.z;
  EXPECT_GT(flat_distance(e->pos, stands), 1.0f) << "he never made way";
  EXPECT_LT(flat_distance(e->pos, stands), 3.5f) << "at " << e->pos.x << " " << e->pos.z;
}

}  // namespace
