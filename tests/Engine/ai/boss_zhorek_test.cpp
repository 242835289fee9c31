// Evil Zhorek's module on the world kit: the place his hit points require,
// the weights of his seven spells, no cast at a target out of his reach,
// the glide speed of a leap up (guarded where its formula breaks down) and
// the descent of a leap down, and leaps up to a balcony and back stepped
// at 30 frames a second, out of reach only while in the air.
#include "Engine/ai/boss_zhorek.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/characterinfo/table_words.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr float TEMPLE_HEADING = -0.3f, BALCONY_HEADING = 1.2f;
constexpr int BALCONY_LAYER = 1;

class Zhorek : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    ai_install_core();
    boss_zhorek_install();
    CharacterRecord r = table_demo_creature("Evil Zhorek", true);
    r.hit_points = 1000;
    MoveRecord cast;
    cast.list = "cast";
    cast.animation = "zhorek_cast.mvf";
    cast.action = "zhorek cast";
    r.moves.push_back(cast);  // spells 88-91 have no variation of their own
    for (int s = 85; s <= 87; s++) {
      MoveRecord m = cast;
      m.animation = "zhorek_cast" + std::to_string(s) + ".mvf";
      m.action = "zhorek cast " + std::to_string(s);
      m.variation = Variation_names[Spells[s].variation];
      r.moves.push_back(m);
    }
    type = kit.add_type(r);
    for (int i = 1; i <= 3; i++) {
      kit.add_navpoint(("$temple_0" + std::to_string(i)).c_str(), vector(0, 0, -2.0f * i), TEMPLE_HEADING);
      kit.add_navpoint(("$balc01_0" + std::to_string(i)).c_str(), vector(20, 4, 2.0f * i), BALCONY_HEADING,
                       BALCONY_LAYER);
      kit.add_navpoint(("$balc02_0" + std::to_string(i)).c_str(), vector(-20, 4, 2.0f * i));
    }
  }
  void TearDown() override { boss_modules_reset(); }
  living_entity* spawn() {
    z = kit.spawn(type, vector(0, 0, 0), OBJ_BOSS);
    z->ai.state = AI_STATE_COMBAT;
    return z;
  }
  living_entity* hero(const vector& at) {
    living_entity* h = kit.spawn(kit.type("Ruvizo"), at, OBJ_PLAYER);
    h->max_hp_base = h->hp = 100000.0f;
    return h;
  }
  void set_ratio(float r) { z->hp = r * static_cast<float>(z->get_max_points(0)); }
  int type = -1;
  living_entity* z = nullptr;
};

TEST_F(Zhorek, HisHitPointBandsSayWhereHeMustStand) {
  struct Case {
    float h;
    int place;
  } cases[] = {{1.0f, 0},  {0.8f, 0},  {0.79f, ZHOREK_BALCONY}, {0.6f, ZHOREK_BALCONY}, {0.59f, ZHOREK_FLOOR},
               {0.4f, ZHOREK_FLOOR}, {0.39f, ZHOREK_BALCONY}, {0.2f, ZHOREK_BALCONY}, {0.19f, ZHOREK_FLOOR},
               {0.0f, ZHOREK_FLOOR}};
  for (const Case& c : cases) EXPECT_EQ(zhorek_required_place(c.h), c.place) << c.h;
}

TEST_F(Zhorek, HisSpellWeightsFollowHisTargetsCondition) {
  const float b = 1.0f / 7.0f;
  struct Case {
    uint32_t bit;
    int choice;
    float weight;
  } cases[] = {{0x02, 0, 0.1f}, {0x04, 1, 0.2f}, {0x01, 1, 6.0f / 7.0f}, {0x05, 1, 0.2f},
               {0x08, 3, 0.2f}, {0x10, 4, 0.2f}, {0x20, 5, 0.2f},        {0x40, 6, 1.0f}};
  for (const Case& c : cases) {
    float w[7];
    zhorek_spell_weights(c.bit, w);
    for (int i = 0; i < 7; i++) EXPECT_FLOAT_EQ(w[i], i == c.choice ? c.weight : b) << c.bit << " " << i;
  }
}

TEST_F(Zhorek, HeCastsOnlyAtATargetWithin15AndSevenAboveOrBelow) {
  spawn();
  living_entity* h = hero(vector(0, 0, 6));
  ZhorekState& s = zhorek_state();
  struct Case {
    float x, y, z;
    bool casts;
  } cases[] = {{0, 0, 6, true}, {0, 6.9f, 6, true}, {0, 7.5f, 6, false}, {0, -7.5f, 6, false}, {0, 0, 16.5f, true},
               {0, 0, 18.0f, false}};
  for (const Case& c : cases) {
    h->pos = vector(c.x, c.y, c.z);
    s.pending = s.move = -1;
    s.frame.target = h->handle;
    s.frame.retarget.set(600000);
    ai_queue_clear(&z->ai);
    const float edge = std::hypot(c.x, c.z) - z->get_radius() - h->get_radius();
    const bool expect = c.casts && edge <= 15.0f;
    EXPECT_EQ(zhorek_decide(&z->ai), expect ? 1 : 4) << c.y << " " << c.z;
    bool queued = false;
    for (const ai_action& a : z->ai.queue) queued |= a.type == 4 && a.spell >= 85 && a.spell <= 91;
    EXPECT_EQ(queued, expect) << c.y << " " << c.z;
  }
}

TEST_F(Zhorek, HisGlideSpeedAndDescentFollowTheirFormulas) {
  struct Up {
    bool found;
    float d, top, held, speed;
  } ups[] = {{true, 9.0f, 6.0f, 2.0f, 3.0f},       {true, 5.0f, 6.0f, 2.0f, 1.0f}, {true, 5.0f, 6.0f, 6.0f, 1.5f},
             {true, 2.0f, 6.0f, 2.0f, 1.5f},       {false, 5.0f, 6.0f, 2.0f, 1.5f}, {true, 4.0f, 6.0f, 5.0f, 2.0f}};
  for (const Up& u : ups) {
    const float v = zhorek_rise_speed(u.found, u.d, u.top, u.held);
    EXPECT_FLOAT_EQ(v, u.speed) << u.d << " " << u.held;
    EXPECT_FALSE(std::isnan(v));
    EXPECT_GT(v, 0.0f);
  }
  struct Down {
    bool found;
    float d, horizontal, height, dest;
    float remainder, rate;
  } downs[] = {
      // b = (8 - 2) / 2 = 3 > a = (20 - 8) / 3 = 4? No: rate 2.0.
      {true, 5.0f, 20.0f, 8.0f, 0.0f, 12.0f, 2.0f},
      // a = (10 - 8) / 3, b = 3: rate 2a / b.
      {true, 5.0f, 10.0f, 8.0f, 0.0f, 2.0f, 2.0f * (2.0f / 3.0f) / 3.0f},
      {false, 0.0f, 10.0f, 8.0f, 0.0f, 10.0f, 1.0f},
  };
  for (const Down& c : downs) {
    float rem, speed, rate;
    zhorek_descent(c.found, c.d, c.horizontal, c.height, c.dest, &rem, &speed, &rate);
    EXPECT_FLOAT_EQ(speed, 3.0f);
    EXPECT_FLOAT_EQ(rem, c.remainder) << c.horizontal;
    EXPECT_FLOAT_EQ(rate, c.rate) << c.horizontal;
  }
}

TEST_F(Zhorek, HeLeapsToABalconyAndBackOutOfReachOnlyInTheAir) {
  // The two balconies, 4.0 above the temple floor.
  kit.add_ramp(15, -5, 25, 10, 4, 4);
  kit.add_ramp(-25, -5, -15, 10, 4, 4);
  spawn();
  hero(vector(0, 0, 8));
  ZhorekState& s = zhorek_state();
  console_execute("zhorek_combat");
  EXPECT_EQ(kit.output.back(), "Setting zhorek' ai state to combat\n");
  auto leap = [&](int want, float height) {
    int frames = 0;
    bool flagged_on_ground = false, flagged_in_air = false;
    while (frames++ < 30 * 60) {
      kit.frame();
      boss_update(&z->ai);
      if (z->ai.state != AI_STATE_COMBAT) boss_idle(&z->ai);
      else boss_combat(&z->ai);
      s.pending = -1;
      const bool air = z->ai.sub_state >= ZHOREK_SUB_RISE && z->ai.sub_state <= ZHOREK_SUB_LAND;
      const bool out = (z->state & ES_DEAD) && (z->state & ES_FREE_MOVE);
      if (air) flagged_in_air |= out;
      else if (out && z->ai.sub_state != ZHOREK_SUB_START) flagged_on_ground = true;
      if (s.place == want) break;
    }
    EXPECT_EQ(s.place, want);
    EXPECT_TRUE(flagged_in_air);
    EXPECT_FALSE(flagged_on_ground);
    EXPECT_NEAR(z->pos.y, height, 1e-3f);
    EXPECT_FALSE(z->state & ES_DEAD);
  };
  set_ratio(0.7f);
  leap(ZHOREK_BALCONY, 4.0f);
  EXPECT_NEAR(std::fabs(z->pos.x), 20.0f, 3.5f) << "on one of the balconies";
  set_ratio(0.5f);
  leap(ZHOREK_FLOOR, 0.0f);
  EXPECT_NEAR(z->pos.x, 0.0f, 3.5f) << "back on the temple floor";
}

// The landing: he sinks 2.0 a second onto the destination's height, turns
// to its heading, and only then is back in reach, on the destination's
// plane, standing where he came down (the frames after his landing find
// the floor under him there).
TEST_F(Zhorek, HeLandsOnTheDestinationsPlaneFacingItsHeading) {
  constexpr float DT = 1.0f / 30.0f;
  kit.add_ramp(15, -5, 25, 10, 4, 4, BALCONY_LAYER);
  spawn();
  ZhorekState& s = zhorek_state();
  struct Case {
    const char* what;
    bool up;
    vector from;  // the ground he left
    int from_layer;
    float heading;  // the destination's
    int layer;      // and its plane
  } cases[] = {{"onto a balcony", true, vector(0, 0, 2), 0, BALCONY_HEADING, BALCONY_LAYER},
               {"down to the temple floor", false, vector(20, 4, 2), BALCONY_LAYER, TEMPLE_HEADING, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BossNavPlace* to = c.up ? &s.balc_a[0] : &s.temple[0];
    ASSERT_TRUE(to->found);
    // Standing on the ground he leaves, his floor is that ground's.
    z->place_at_point(c.from, 1.5707964f, c.from_layer);
    ASSERT_NEAR(z->pos.y, c.from.y, 1e-3f);
    z->set_move_mode(0.0f);
    // The glide has brought him above the destination, 2.0 over it.
    z->ai.state = AI_STATE_COMBAT;
    z->ai.sub_state = ZHOREK_SUB_LAND;
    z->state |= ES_DEAD | ES_FREE_MOVE;
    s.place = c.up ? ZHOREK_LEAP_UP : ZHOREK_LEAP_DOWN;
    s.destination = to;
    s.held = to->pos.y + 2.0f;
    z->pos = vector(to->pos.x, s.held, to->pos.z);
    int frames = 0;
    float expect = s.held;
    while (frames++ < 300) {
      kit.frame(DT);
      boss_update(&z->ai);
      boss_combat(&z->ai);
      s.pending = -1;
      expect = std::max(expect - 2.0f * DT, to->pos.y);
      if (z->ai.sub_state != ZHOREK_SUB_LAND) break;
      EXPECT_NEAR(s.held, expect, 1e-3f) << frames;
      EXPECT_TRUE((z->state & ES_DEAD) && (z->state & ES_FREE_MOVE)) << "out of reach until he stands, frame " << frames;
    }
    ASSERT_EQ(z->ai.sub_state, 0);
    EXPECT_GE(frames, 30) << "2.0 down at 2.0 a second";
    EXPECT_EQ(s.place, c.up ? ZHOREK_BALCONY : ZHOREK_FLOOR);
    EXPECT_EQ(s.destination, nullptr);
    EXPECT_EQ(s.held, 0.0f);
    EXPECT_FALSE(z->state & (ES_DEAD | ES_FREE_MOVE));
    EXPECT_EQ(z->layer, c.layer);
    EXPECT_NEAR(std::atan2(z->orient.forward.x, z->orient.forward.z), c.heading, 0.15f);
    // Standing again, he keeps to the ground he came down on.
    kit.run(1.0f);
    EXPECT_NEAR(z->pos.y, to->pos.y, 1e-3f);
    EXPECT_EQ(z->layer, c.layer);
  }
}

}  // namespace
