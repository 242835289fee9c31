// The tutorial lessons, the networked elevators and the world map's
// landmarks, on the fake host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/characterinfo/saved_names.h"
#include "levelscripts/Scripts/front_story.h"
#include "levelscripts/Scripts/story_scripts.h"
#include "quarn/os/console.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/savegame.h"
#include "tests/support/fake_script_host.h"
#include "tools/writers/script_table_writers.h"

namespace {
// Key under which the tests give the scout a distance, hide him or set him moving in the fake
// host. It has to match, character for character, the name the tutorial code asks the host about.
const char* const Scout = "kasdrian scout#$npc002";
}

// Each row runs on its own host, so flags and popups cannot leak from one row to the next. The
// paired rows pin the limits: the combat lesson comes at distance 4.5 but not at 6.0, and the
// second hero's at a shell value of 0.5 but not at 0.4.
TEST(TutorialTriggers, EachLessonFiresOnceWhenItsConditionsHold) {
  struct Case {
    const char* what;
    int level;
    std::vector<const char*> flags;
    float scout_distance;  // < 0: no scout
    bool scout_moving;
    bool rivud;
    float shell_value;
    int lesson;  // -1 none
  } cases[] = {
      {"nothing yet", L_MASAD, {}, -1, false, false, 1.0f, -1},
      {"controls after the intro", L_MASAD, {"masad_intro"}, -1, false, false, 1.0f, 0},
      {"controls on another level", L_THALEM1AA, {"masad_intro"}, -1, false, false, 1.0f, -1},
      {"combat with the scout near", L_MASAD, {"masad_intro", "masad_basic_controls_tutorial"}, 4.5f, false, false,
       1.0f, 1},
      {"combat with the scout far", L_MASAD, {"masad_intro", "masad_basic_controls_tutorial"}, 6.0f, false, false,
       1.0f, -1},
      {"scout still fighting", L_MASAD,
       {"masad_intro", "masad_basic_controls_tutorial", "masad_basic_combat_tutorial_part1"}, 9.0f, true, false,
       1.0f, -1},
      {"scout defeated", L_MASAD,
       {"masad_intro", "masad_basic_controls_tutorial", "masad_basic_combat_tutorial_part1"}, 9.0f, false, false,
       1.0f, 2},
      {"second hero", L_SEWER, {}, -1, false, true, 0.5f, 3},
      {"second hero, shell value low", L_SEWER, {}, -1, false, true, 0.4f, -1},
      {"summoning", L_LPALACE_INT, {"got_ring_of_darkness"}, -1, false, false, 1.0f, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeScriptHost h;
    tutorial_level_start();
    // A global that outlives the row, so every row sets it and the end of the test puts back 1.0.
    Tutorial_second_hero_value = c.shell_value;
    for (const char* f : c.flags) h.put(c.level, f);
    // A negative distance hides the scout instead of leaving his distance unset, so absence and
    // nearness reach the lesson code by separate host queries.
    if (c.scout_distance >= 0) h.char_distance[Scout] = c.scout_distance;
    else h.hidden.insert(Scout);
    if (c.scout_moving) h.moving.insert(Scout);
    if (c.rivud) h.party.insert("rivud");
    EXPECT_EQ(tutorial_triggers_frame(c.level), c.lesson);
    // Rows that expect no lesson stop here, as -1 must not index Tutorial_lessons below.
    if (c.lesson < 0) continue;
    EXPECT_TRUE(tutorial_box_shown());
    while (h.popup_is_open) h.press(0);
    // Each page is logged as a popup of its own, and button 0 was pressed until none was open, so
    // the logged lines count the pages.
    EXPECT_EQ(static_cast<int>(h.lines("popup Tutorial").size()), Tutorial_lessons[c.lesson].page_count);
    EXPECT_FALSE(tutorial_box_shown());
    // Only a repeat is refused: showing one lesson may make another due, so the next frame need
    // not return -1.
    EXPECT_NE(tutorial_triggers_frame(c.level), c.lesson) << "fired twice";
    // The lesson after the scout's defeat also opens the way on: the door changes state and its
    // fire effect is hidden.
    if (c.lesson == 2) {
      EXPECT_TRUE(h.two_stage["invis-door01"]);
      EXPECT_TRUE(h.logged("fx_hide masad-firedoor2.vfx"));
    }
  }
  Tutorial_second_hero_value = 1.0f;
}

// The intro flag stays set throughout, so lesson 0 coming up after the switch goes off shows that
// a skipped lesson is not marked as shown.
TEST(TutorialTriggers, IgnoreTutorialSkipsEveryLesson) {
  FakeScriptHost h;
  tutorial_level_start();
  h.put(L_MASAD, "masad_intro");
  console_execute("Ignore_tutorial on");
  EXPECT_EQ(tutorial_triggers_frame(L_MASAD), -1);
  console_execute("Ignore_tutorial off");
  EXPECT_EQ(tutorial_triggers_frame(L_MASAD), 0);
}

// No and Cancel also issue a start set: at $npc117 Yes gives set 4 and No gives set 3, and Cancel
// at $npclg3 gives set 5.
TEST(Elevators, EveryButtonMovesTheHeroToItsStartSetAndTheLiftWaitsUntilLeft) {
  struct Case {
    int level;
    const char* navpoint;
    int button;
    const char* popup;
    int set;
  } cases[] = {
      {L_ODRIN_EXT, "$npc117", 0, "popup Elevator | Go up? [Yes] [No]", 4},
      {L_ODRIN_EXT, "$npc117", 1, "popup Elevator | Go up? [Yes] [No]", 3},
      {L_ODRIN_EXT, "$npc118", 1, "popup Elevator | Go down? [Yes] [No]", 4},
      {L_ELEH, "$npc106", 2, "popup Elevator | Which floor? [Upper] [Lower] [Cancel]", 3},
      {L_ELEH, "$npclg2", 1, "popup Elevator | Which floor? [Upper] [Ground] [Cancel]", 3},
      {L_ELEH, "$npclg3", 2, "popup Elevator | Which floor? [Ground] [Lower] [Cancel]", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.navpoint);
    FakeScriptHost h;
    elevators_reset();
    h.is_networked = true;
    h.near[c.navpoint] = 1.9f;
    elevators_frame(c.level);
    EXPECT_TRUE(h.logged(c.popup));
    // A second frame with the popup still open must not stack another one on it.
    elevators_frame(c.level);
    EXPECT_EQ(h.lines("popup").size(), 1u);
    h.press(c.button);
    EXPECT_TRUE(h.logged("start_set " + std::to_string(c.set)));
    // Still within reach after the ride: no new popup until the hero leaves.
    elevators_frame(c.level);
    EXPECT_EQ(h.lines("popup").size(), 1u);
    // One frame with nobody near arms the lift again, so coming back within reach brings the
    // second popup.
    h.near.clear();
    elevators_frame(c.level);
    h.near[c.navpoint] = 1.0f;
    elevators_frame(c.level);
    EXPECT_EQ(h.lines("popup").size(), 2u);
  }
}

// Each half breaks one condition: first the right level without a network, then a networked game
// on a level where $npc117 is no lift.
TEST(Elevators, NeverInASinglePlayerGameOrOnOtherLevels) {
  FakeScriptHost h;
  elevators_reset();
  h.near["$npc117"] = 0.0f;
  elevators_frame(L_ODRIN_EXT);
  h.is_networked = true;
  elevators_frame(L_ELEH);
  EXPECT_TRUE(h.lines("popup").empty());
}

namespace {
// Looks down the z axis from the origin: a point projects to 320 + 10 x,
// 240 - 10 y when 0 < z; the view holds |x| and |y| up to z.
struct FlatView : LandmarkView {
  bool project(const vector& p, float* x, float* y) override {
    // On failure x and y are left unwritten, so a caller may use them only after a true result.
    if (p.z <= 0.0f) return false;
    *x = 320.0f + 10.0f * p.x;
    *y = 240.0f - 10.0f * p.y;
    return true;
  }
  // The radius widens the view on each side, so a sphere that only touches the edge still counts
  // as seen.
  bool sphere_in_view(const vector& c, float r) override {
    return c.z + r > 0.0f && std::fabs(c.x) - r < c.z && std::fabs(c.y) - r < c.z;
  }
  // A fixed 8 by 12 cell per character keeps label sizes exact: "Thalem" is 48 wide.
  void text_size(const char* text, int* w, int* h) override {
    *w = 8 * static_cast<int>(std::strlen(text));
    *h = 12;
  }
};

// Runs parallel to Landmarks: entry i is the position find_landmark reports for landmark i. It
// keeps its values between tests, so those that measure positions fill it first.
vector Where[NUM_LANDMARKS];
bool find_landmark(const char* name, vector* pos) {
  for (int i = 0; i < NUM_LANDMARKS; i++)
    if (std::strcmp(Landmarks[i].navpoint, name) == 0) {
      *pos = Where[i];
      return true;
    }
  return false;
}
}  // namespace

TEST(Landmarks, EnabledByStageAndFlags) {
  FakeScriptHost h;
  struct Case {
    int stage;
    bool map, khosani;
    const char* enabled;  // eight 0/1
  } cases[] = {
      {0, false, false, "11000000"}, {2, true, true, "11111000"},  {9, true, true, "00000010"},
      {13, false, false, "00000011"}, {14, false, false, "00000111"}, {15, true, false, "01110000"},
  };
  for (const Case& c : cases) {
    // The host is shared by all rows, so the flags of the row before must go. The new ones must be
    // set before landmarks_level_start, which settles what is enabled.
    h.flags.clear();
    if (c.map) h.put(L_THALEM1B, "got_ikaemos_map");
    if (c.khosani) h.put(L_WORLDMAP1, "found_khosani");
    landmarks_level_start(c.stage, find_landmark);
    std::string got;
    // Character i stands for landmark i, so a mismatch shows at once which one is wrong.
    for (const Landmark& l : Landmarks) got += (l.flags & LANDMARK_ENABLED) ? '1' : '0';
    EXPECT_EQ(got, c.enabled) << "stage " << c.stage;
  }
}

TEST(Landmarks, ArrowsScaleWithDistanceAndPointAtTheEdgeLabelsCentreInView) {
  FakeScriptHost h;
  // The rest stand in plain view at z = 5, so only being disabled can keep their flags at 0 in the
  // last check.
  for (vector& v : Where) v = {0, 0, 5};
  Where[0] = {-10.0f, 0.0f, 0.0f};  // Masad: 10 units to the left, behind the view plane
  Where[1] = {60.0f, 0.0f, 1.0f};   // Thalem: far right
  Where[2] = {0.0f, 0.0f, 10.0f};   // Odrin: straight ahead, in view
  landmarks_level_start(2, find_landmark);
  FlatView view;
  ASSERT_TRUE(landmarks_update(view, {0, 0, 1}, 0));
  const Landmark& masad = Landmarks[0];
  ASSERT_EQ(masad.flags & (LANDMARK_ARROW | LANDMARK_LABEL), LANDMARK_ARROW | LANDMARK_LABEL);
  // d = sqrt(100 + 1); scale 0.5 + 0.5 x clamp((50 - d) x 0.025).
  float d = std::sqrt(101.0f);
  EXPECT_NEAR(masad.scale, 0.5f + 0.5f * std::min(1.0f, (50.0f - d) * 0.025f), 1e-5f);
  const Landmark& thalem = Landmarks[1];
  // Thalem is 60 units off: (50 - 60) x 0.025 is negative and clamps to 0, leaving the base 0.5.
  EXPECT_NEAR(thalem.scale, 0.5f, 1e-6f);
  // Thalem lies along +x from the hero: angle 0, the arrow on the right bound.
  EXPECT_NEAR(thalem.angle, 0.0f, 1e-5f);
  EXPECT_NEAR(thalem.arrow_x, 629.0f, 1e-3f);
  EXPECT_NEAR(thalem.arrow_y, 240.0f, 1e-3f);
  // Its label sits the gap inside the edge, centred on its own size.
  EXPECT_NEAR(thalem.label_x, 629.0f - 20.0f - (8 * 6 + 3) * 0.5f, 1e-3f);
  const Landmark& odrin = Landmarks[2];
  // A landmark in view gets its label alone, centred on the projected point: x is 320 - 21.5 =
  // 298.5 and y is 240 - 8 = 232.
  EXPECT_EQ(odrin.flags & (LANDMARK_ARROW | LANDMARK_LABEL), LANDMARK_LABEL);
  EXPECT_NEAR(odrin.label_x, 320.0f - (8 * 5 + 3) * 0.5f, 1e-3f);
  EXPECT_NEAR(odrin.label_y, 240.0f - 16 * 0.5f, 1e-3f);
  // Disabled ones never show.
  for (int i = 3; i < NUM_LANDMARKS; i++) EXPECT_EQ(Landmarks[i].flags, 0u) << i;
}

// With the hero at z = 0.5 the distances are exactly 10 and 50: (50 - 10) x 0.025 = 1 gives full
// scale, and (50 - 50) x 0.025 = 0 gives half.
TEST(Landmarks, ArrowScaleIsFullAtTenUnitsAndHalfFromFifty) {
  FakeScriptHost h;
  for (vector& v : Where) v = {0, 0, 5};
  Where[0] = {0.0f, 0.0f, -9.5f};  // 10 units behind the hero
  Where[1] = {0.0f, 0.0f, -49.5f};  // 50 units
  landmarks_level_start(0, find_landmark);
  FlatView view;
  ASSERT_TRUE(landmarks_update(view, {0, 0, 0.5f}, 0));
  EXPECT_NEAR(Landmarks[0].scale, 1.0f, 1e-6f);
  EXPECT_NEAR(Landmarks[1].scale, 0.5f, 1e-6f);
}

// The result tells whether the key was taken: 38 is refused off the world map and leaves the
// display as it was, and 39 is refused even on it.
TEST(Landmarks, TheLKeyTogglesOnlyOnTheWorldMap) {
  Landmarks_display = true;
  EXPECT_FALSE(landmarks_key(L_MASAD, 38));
  EXPECT_TRUE(Landmarks_display);
  EXPECT_TRUE(landmarks_key(L_WORLDMAP1, 38));
  EXPECT_FALSE(Landmarks_display);
  EXPECT_FALSE(landmarks_key(L_WORLDMAP1, 39));
}

namespace {
// The fake host with the game's own flag store, declared from the demo's
// demo_events.tbl: a flag the table lacks is never set there.
struct StoredFlagsHost : FakeScriptHost {
  // The base call's answer is dropped; the real store decides, so a flag written straight to the
  // store is seen here too.
  bool flag(int level, const char* name) override {
    FakeScriptHost::flag(level, name);
    return level_flag_get(level, name);
  }
  void set_flag(int level, const char* name, bool on) override {
    FakeScriptHost::set_flag(level, name, on);
    level_flag_set(level, name, on);
  }
};
}  // namespace

// The event table has to be loaded and laid out before the first flag is set, since the store
// keeps only declared flags. Twelve frames are far more than three lessons need, so a lesson that
// fired again would push its count past 1.
TEST(TutorialTriggers, OnTheDemosFlagsTheMasadLessonsComeInTurnEachOnceAndOpenTheDoor) {
  const std::string events = demo_events_text(game_event_declarations(), demo_quests());
  demo_events_load_text("demo_events.tbl", events.c_str(), static_cast<int>(events.size()));
  savegame_layout();
  StoredFlagsHost h;
  tutorial_level_start();
  level_flag_set(L_MASAD, "masad_intro", true);
  h.hidden.insert(Scout);
  int shown[NUM_TUTORIAL_LESSONS] = {};
  for (int frame = 0; frame < 12; frame++) {
    // Until now the hidden scout holds the combat lessons back. At 4.0 he is inside the distance
    // that starts lesson 1, and as he is never marked moving, lesson 2 can follow it.
    if (frame == 6) {  // the scout comes near, then falls still
      h.hidden.erase(Scout);
      h.char_distance[Scout] = 4.0f;
    }
    const int lesson = tutorial_triggers_frame(L_MASAD);
    if (lesson >= 0) shown[lesson]++;
    while (h.popup_is_open) h.press(0);
  }
  EXPECT_EQ(shown[0], 1);
  EXPECT_EQ(shown[1], 1);
  EXPECT_EQ(shown[2], 1);
  EXPECT_EQ(static_cast<int>(h.lines("popup Tutorial").size()), 4 + 4 + 2);
  EXPECT_TRUE(h.two_stage["invis-door01"]);
  // Read from the real store, so this also proves that the table declares the flag.
  EXPECT_TRUE(level_flag_get(L_MASAD, "masad_basic_combat_tutorial_part2"));
}
