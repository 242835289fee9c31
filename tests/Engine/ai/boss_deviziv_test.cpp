// Deviziv on the world kit: his stages by hit points both ways and held by
// the console, the level's light following them, the close attack chosen by
// where his target stands, the beam from 5 to 20 units (lightning above or
// below), the grab, hold, release and throw in stage 2 (the flight
// integrated here), the teleport in stage 3 and its fade, the retarget gate,
// and one fight from the first beam to his death.
#include "Engine/ai/boss_deviziv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_think.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/os.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr auto move = kit_move;

// In his model (forward +z): the bite 2.5 ahead, the pickup 1.5 up and 2
// ahead (a pickup radius of 2.02), the backswing 3 to the left and the
// right swing 2 ahead (a swing radius of 2.5), the grab point 6 up.
const vector BITE(0, 1, 2.5f), PICKUP(0, 1.5f, 2), BACKSWING(-3, 3, 0), SWING(0, 3, 2), GRAB_POINT(0, 6, 2);
constexpr float MAX_HP = 1200.0f;
constexpr float DT = 1.0f / 30.0f;

class Deviziv : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    ai_install_core();
    deviziv_state() = DevizivState{};
    boss_deviziv_install();
    CharacterRecord d = table_demo_creature("Deviziv", true);
    d.hit_points = static_cast<int>(MAX_HP);
    d.size = "large";
    d.attack_radius = 2.0f;
    d.moves = {move("attack", "bite", "Deviziv bite"),      move("attack", "claw", "Deviziv claw"),
               move("attack", "tail", "Deviziv tail"),      move("attack", "grab", "Deviziv roar"),
               move("attack", "letgo", "Deviziv breath"),   move("attack", "stomp", "Deviziv stomp"),
               move("attack", "beam", "Deviziv leap"),      move("movement", "out", "Deviziv teleport out"),
               move("movement", "in", "Deviziv teleport in"), move("state", "carry", "pick up ready"),
               move("state", "ready", "ready"),             move("movement", "walk", "walk")};
    type = kit.add_type(d);
    ASSERT_EQ(Character_infos[type].kind, BOSS_DEVIZIV);
    kit.add_tag(type, "$tag-30-bite", BITE);
    kit.add_tag(type, "$tag-22-pickup", PICKUP);
    kit.add_tag(type, "$tag-28-backswing-l", BACKSWING);
    kit.add_tag(type, "$tag-24-swing-r", SWING);
    kit.add_tag(type, "$tag-grab-point", GRAB_POINT);
    kit.set_anim(type, "grab", 2.0f, 0.0f);
    kit.add_move_tag(type, "grab", 7, 1.0f);
    kit.set_anim(type, "letgo", 2.0f, 0.0f);
    kit.add_move_tag(type, "letgo", 8, 1.0f);
    kit.set_anim(type, "beam", 2.0f, 0.0f);
    kit.add_move_tag(type, "beam", 11, 0.5f);
    kit.add_move_tag(type, "beam", 7, 1.0f);
    kit.set_anim(type, "out", 100.0f / 30.0f, 0.0f);
    kit.set_anim(type, "in", 1.0f, 0.0f);
    CharacterRecord h = table_demo_creature("Generic Fighter", true);
    h.hit_points = 1000;
    h.moves.push_back(move("state", "flail", "flail"));
    h.moves.push_back(move("movement", "land", "variation 1"));
    hero_type = kit.add_type(h);
    kit.set_anim(hero_type, "land", 0.5f, 0.0f);
  }
  void TearDown() override { boss_modules_reset(); }

  living_entity* boss(const vector& at = vector(0, 0, 0)) {
    d = kit.spawn(type, at, OBJ_BOSS);
    d->hp = MAX_HP;
    boss_init(&d->ai);
    return d;
  }
  living_entity* hero(const vector& at) {
    living_entity* h = kit.spawn(hero_type, at, OBJ_PLAYER);
    h->hp = 1000.0f;
    return h;
  }
  // One AI pass over a frame, as the driver runs the boss hooks.
  void pass(float dt = DT) {
    kit.frame(dt);
    if (d->ai.state == AI_STATE_IDLE) boss_idle(&d->ai);
    else if (d->ai.state == AI_STATE_COMBAT) boss_combat(&d->ai);
    boss_update(&d->ai);
    boss_driver_tick(d);
  }
  void set_ratio(float r) { d->hp = r * MAX_HP; }
  static int slot_of(living_entity* e) { return e->current_move ? e->current_move->anim_slot : -1; }
  int slot_named(const char* name) const { return charinfo_find_move_by_name(&Character_infos[type], name); }

  int type = -1, hero_type = -1;
  living_entity* d = nullptr;
};

TEST_F(Deviziv, InitReadsHisTagsAndLoadsTheGlowOnce) {
  boss();
  const DevizivState& s = deviziv_state();
  EXPECT_EQ(d->type, OBJ_BOSS);
  EXPECT_EQ(s.stage, 1);
  EXPECT_EQ(s.victim, -1);
  EXPECT_EQ(s.thrown, -1);
  EXPECT_NEAR(s.pickup_radius, 2.0f + 0.02f, 1e-5f);
  EXPECT_NEAR(s.swing_radius, (3.0f + 2.0f) / 2.0f, 1e-5f);
  EXPECT_NEAR(s.bite.z, 2.5f, 1e-5f);
  ASSERT_EQ(kit.glow_loads, std::vector<std::string>{"GlowDevizivSkin02.vbm"});
  EXPECT_EQ(s.glow, 1);
  boss_init(&d->ai);
  EXPECT_EQ(kit.glow_loads.size(), 1u) << "loaded when not yet loaded";
  boss_deinit(&d->ai);
  EXPECT_EQ(kit.glow_releases, std::vector<int>{1});
  EXPECT_FLOAT_EQ(kit.light_scale, 1.0f);
}

// Stages follow the hit points both ways unless `stage` holds one; each
// decision sets the level's light to hit points over maximum, and his end
// puts it back to 1.
TEST_F(Deviziv, StagesAndTheLightFollowHisHitPointsBothWays) {
  boss();
  struct Case {
    float ratio;
    int stage;
  } cases[] = {{1.0f, 1}, {0.6668f, 1}, {0.66f, 2}, {0.3334f, 2}, {0.33f, 3}, {0.05f, 3}, {0.5f, 2}, {0.9f, 1}};
  for (const Case& c : cases) {
    set_ratio(c.ratio);
    deviziv_decide(d, nullptr);
    EXPECT_EQ(deviziv_state().stage, c.stage) << c.ratio;
    EXPECT_NEAR(kit.light_scale, c.ratio, 1e-5f) << c.ratio;
  }
  console_execute("stage 2");
  set_ratio(0.1f);
  deviziv_decide(d, nullptr);
  EXPECT_EQ(deviziv_state().stage, 2) << "held whatever the health";
  for (const char* refused : {"stage 0", "stage 4", "stage -1"}) {
    console_execute(refused);
    deviziv_decide(d, nullptr);
    EXPECT_EQ(deviziv_state().stage, 2) << refused;
  }
  boss_deinit(&d->ai);
  EXPECT_FLOAT_EQ(kit.light_scale, 1.0f);
  EXPECT_FLOAT_EQ(deviziv_state().light, 1.0f);
}

// The draw the variation takes, replayed from the same seed.
float draw_for(int seed) {
  os_random_seed(seed);
  return frand();
}

TEST_F(Deviziv, TheCloseAttackIsChosenByWhereTheTargetStands) {
  boss();
  struct Case {
    const char* what;
    vector at;
    std::vector<int> candidates;
  } cases[] = {
      // d = distance - 2.5 (the swing radius); the bite at (0, 2.5) in his
      // frame, taken within 0.15 squared.
      {"inside the swing by 0.2, near the bite", {0, 0, 2.3f}, {132, 133, 131}},
      {"inside the swing by 0.26, 0.5 off the bite", {0.4f, 0, 2.2f}, {132, 133}},
      {"on the bite, at the swing's edge", {0, 0, 2.5f}, {133, 131}},
      {"deep inside the swing", {1.5f, 0, 0}, {132}},
      {"outside the swing", {0, 0, -3.0f}, {133}},
      {"behind him, 1.5 inside", {0, 0, -1.0f}, {132}},
  };
  living_entity* t = hero(vector(0, 0, 0));
  for (const Case& c : cases) {
    t->pos = c.at;
    for (int seed : {3, 11, 29}) {
      const float r = draw_for(seed);
      kit.seed(seed);
      const int n = static_cast<int>(c.candidates.size());
      const int i = static_cast<int>(r * static_cast<float>(n));
      EXPECT_EQ(deviziv_close_variation(d, t), c.candidates[i < n ? i : n - 1]) << c.what << " seed " << seed;
    }
  }
  deviziv_state().victim = t->handle;
  EXPECT_EQ(deviziv_close_variation(d, hero(vector(0, 0, 2.5f))), 136) << "while he holds a hero";
}

TEST_F(Deviziv, TheBeamReachesOnlyFrom5To20) {
  boss();
  struct Case {
    vector at;
    bool beams;
    const char* source;
  } cases[] = {
      {{0, 0, 4.9f}, false, nullptr},
      {{0, 0, 5.0f}, true, "DevizivBeam-source.vfx"},
      {{12, 0, 16}, true, "DevizivBeam-source.vfx"},
      {{0, 0, 20.1f}, false, nullptr},
      {{0, 2.5f, 10}, true, "spell-lbolt-source.vfx"},
      {{0, -2.5f, 10}, true, "spell-lbolt-source.vfx"},
      {{0, 2.0f, 10}, true, "DevizivBeam-source.vfx"},
  };
  for (const Case& c : cases) {
    ai_reset_to_idle(&d->ai);
    d->current_move_id = -1;
    kit.effects.clear();
    living_entity* t = hero(c.at);
    EXPECT_EQ(deviziv_beam_start(d, t), c.beams) << c.at.x << " " << c.at.y << " " << c.at.z;
    if (!c.beams) continue;
    EXPECT_EQ(d->ai.sub_state, DEVIZIV_SUB_BEAM);
    EXPECT_EQ(kit.effects_named(c.source), 1) << c.source;
    EXPECT_FALSE(deviziv_state().beam.is_valid());
    t->flags &= ~OF_ACTIVE;
  }
}

// The beam plays through: the glow at tag 11, 125 hit points and the
// target's effect at tag 7, then back to idle; in stage 3 the next beam
// waits 20 s.
TEST_F(Deviziv, TheBeamGlowsThenStrikes) {
  boss();
  living_entity* t = hero(vector(0, 0, 10));
  set_ratio(0.2f);
  deviziv_state().teleport.set(60000);
  deviziv_decide(d, nullptr);
  ASSERT_EQ(deviziv_state().stage, 3);
  ASSERT_TRUE(deviziv_beam_start(d, t));
  for (int i = 0; i < 15 + 2 && kit.skin_glows.empty(); i++) pass();
  ASSERT_EQ(kit.skin_glows.size(), 1u);
  EXPECT_EQ(kit.skin_glows[0].entity, d->handle);
  EXPECT_EQ(kit.skin_glows[0].bitmap, deviziv_state().glow);
  EXPECT_FLOAT_EQ(kit.skin_glows[0].strength, 1.8f);
  EXPECT_FLOAT_EQ(t->hp, 1000.0f) << "not yet";
  for (int i = 0; i < 20 && !deviziv_state().beam_hit; i++) pass();
  EXPECT_FLOAT_EQ(t->hp, 1000.0f - 125.0f);
  EXPECT_EQ(kit.effects_named("DevizivBeam-target.vfx"), 1);
  for (int i = 0; i < 40 && d->ai.state == AI_STATE_COMBAT; i++) pass();
  EXPECT_EQ(d->ai.state, AI_STATE_IDLE);
  EXPECT_FALSE(deviziv_state().beam_hit);
  EXPECT_NEAR(deviziv_state().beam.time_left(), 20000, 40);
  EXPECT_FLOAT_EQ(t->hp, 1000.0f - 125.0f) << "one strike a beam";
}

TEST_F(Deviziv, CloseCombatHoldsTheBeamOffOutsideStage3) {
  boss();
  living_entity* t = hero(vector(0, 0, 3.0f));
  for (int stage : {1, 2, 3}) {
    deviziv_state().forced = stage;
    deviziv_decide(d, nullptr);
    deviziv_state().beam.invalidate();
    deviziv_state().teleport.set(60000);
    d->ai.target = t->handle;
    ai_set_state(&d->ai, AI_STATE_COMBAT, 15);
    boss_combat(&d->ai);
    if (stage == 3) {
      EXPECT_FALSE(deviziv_state().beam.is_valid()) << stage;
    } else {
      EXPECT_NEAR(deviziv_state().beam.time_left(), 6000, 1) << stage;
    }
  }
}

// The grab cycle in stage 2: the approach, the seizing at tag 7, the hold,
// the release and the throw, the flight integrated in the test to its
// landing.
class DevizivGrab : public Deviziv {
 protected:
  void grab() {
    boss();
    set_ratio(0.65f);  // stage 2, with 250 to lose before stage 3
    victim = hero(vector(0, 0, 2.0f));
    d->ai.target = victim->handle;
    ai_set_state(&d->ai, AI_STATE_COMBAT, 15);
    deviziv_state().beam.set(60000);
    pass();
    ASSERT_EQ(d->ai.sub_state, DEVIZIV_SUB_GRAB_APPROACH);
    EXPECT_FLOAT_EQ(deviziv_state().hold, 30.0f);
    for (int i = 0; i < 90 && d->ai.sub_state == DEVIZIV_SUB_GRAB_APPROACH; i++) pass();
    ASSERT_EQ(d->ai.sub_state, DEVIZIV_SUB_GRAB);
    for (int i = 0; i < 40 && deviziv_state().victim < 0; i++) pass();
    ASSERT_EQ(deviziv_state().victim, victim->handle);
    hp_at_grab = d->hp;
    // The grab's move plays out; then he holds him and decides again.
    for (int i = 0; i < 60 && d->ai.sub_state == DEVIZIV_SUB_GRAB; i++) pass();
    ASSERT_EQ(d->ai.state, AI_STATE_IDLE);
  }
  // The grab point's world place less the pickup's height along his up.
  vector hang() const { return d->pos + GRAB_POINT - vector(0, PICKUP.y, 0); }
  living_entity* victim = nullptr;
  float hp_at_grab = 0.0f;
};

TEST_F(DevizivGrab, HeSeizesAHeroHoldsHimAndThrowsHim) {
  grab();
  EXPECT_FLOAT_EQ(victim->hp, 1000.0f - 96.0f);
  EXPECT_FLOAT_EQ(deviziv_state().release_hp, hp_at_grab - 250.0f);
  EXPECT_TRUE(victim->state & ES_HELD);
  EXPECT_TRUE(victim->state & ES_AI_DISABLED);
  EXPECT_EQ(d->anim[SA_NORM_WALK], slot_named("carry")) << "he walks holding him";
  pass();
  EXPECT_NEAR(victim->pos.x, hang().x, 1e-4f);
  EXPECT_NEAR(victim->pos.y, hang().y, 1e-4f) << "the pickup's height below the grab point";
  EXPECT_NEAR(victim->pos.z, hang().z, 1e-4f);
  // Held up to 30 s: still holding at 29.5, released by 30.1.
  for (int i = 0; i < 29 * 30; i++) pass();
  EXPECT_EQ(deviziv_state().victim, victim->handle);
  EXPECT_NE(d->ai.sub_state, DEVIZIV_SUB_RELEASE);
  for (int i = 0; i < 60 && d->ai.sub_state != DEVIZIV_SUB_RELEASE; i++) pass();
  ASSERT_EQ(d->ai.sub_state, DEVIZIV_SUB_RELEASE);
  // He swings round while letting go: the hero's velocity is that of the
  // grab point carrying him, so the test moves Deviziv 0.1 a frame in x.
  for (int i = 0; i < 60 && deviziv_state().thrown < 0; i++) {
    d->pos.x += 0.1f;
    pass();
  }
  ASSERT_EQ(deviziv_state().thrown, victim->handle);
  EXPECT_EQ(deviziv_state().victim, -1);
  EXPECT_NEAR(deviziv_state().throw_timer.time_left(), 10000, 40);
  EXPECT_EQ(d->anim[SA_NORM_WALK], slot_named("ready"));
  // Flown one frame already in the pass that threw him.
  const vector start = hang() - vector(0.1f, 0, 0);
  const vector v0(0.1f * 30.0f, 0.0f, 0.0f);
  EXPECT_NEAR(deviziv_state().flight.velocity.x, v0.x * (1.0f - 0.75f * DT), 1e-3f);
  int frames = 0;
  const vector landing = kit_fly_to_landing({start, v0, 0.0f}, DT, 1000.0f, &frames);
  for (int i = 0; i < frames + 5 && deviziv_state().thrown >= 0; i++) pass();
  EXPECT_EQ(deviziv_state().thrown, -1) << "landed";
  EXPECT_NEAR(victim->pos.x, landing.x, 1e-2f);
  EXPECT_NEAR(victim->pos.y, 0.0f, 1e-3f) << "on the floor";
  EXPECT_FALSE(victim->state & (ES_AI_DISABLED | ES_FREE_MOVE));
  EXPECT_EQ(slot_of(victim), charinfo_find_move_by_name(victim->character, "land")) << "his landing";
  EXPECT_TRUE(victim->state & ES_HELD) << "held while he gets up";
  // The landing takes half a second; then he is his own again, or his AI
  // would never think again and his player could cast nothing.
  for (int i = 0; i < 20; i++) pass();
  EXPECT_FALSE(victim->state & (ES_HELD | ES_HELD_BY_SCRIPT));
}

TEST_F(DevizivGrab, HeLetsGoWhenTheStageLeaves2OrHeHasLost250) {
  struct Case {
    const char* what;
    float hp_change;  // from his hit points at the grab
    bool released;
  } cases[] = {
      {"249 lost, still in stage 2", -249.0f, false},
      {"250 lost", -250.0f, true},
      {"healed into stage 1", 0.7f * MAX_HP - 0.65f * MAX_HP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grab();
    pass();
    d->hp = hp_at_grab + c.hp_change;
    pass();
    EXPECT_EQ(d->ai.sub_state == DEVIZIV_SUB_RELEASE, c.released);
    deviziv_state() = DevizivState{};
    d->flags &= ~OF_ACTIVE;
    victim->flags &= ~OF_ACTIVE;
  }
}

TEST_F(DevizivGrab, AFrameOfNoTimeKeepsTheCarryVelocity) {
  grab();
  d->pos.x += 0.2f;
  pass();
  const vector before = deviziv_state().flight.velocity;
  EXPECT_NEAR(before.x, 0.2f * 30.0f, 1e-3f);
  d->pos.x += 0.2f;
  boss_driver_tick(d);  // FrameTimer is still the last frame's
  FrameTimer = 0.0f;
  d->pos.x += 0.2f;
  boss_driver_tick(d);
  EXPECT_TRUE(std::isfinite(deviziv_state().flight.velocity.x));
  EXPECT_NEAR(deviziv_state().flight.velocity.x, 0.2f * 30.0f, 1e-3f) << "kept, not divided by 0";
  EXPECT_NEAR(victim->pos.x, hang().x, 1e-4f) << "still carried";
}

TEST_F(DevizivGrab, AThrowIntoAnObstacleIsPushedOutAndLands) {
  grab();
  kit.add_obstacle(6.0f, 2.0f, 1.5f);
  deviziv_state().forced = 1;  // the stage leaves 2: let go
  for (int i = 0; i < 30 && d->ai.sub_state != DEVIZIV_SUB_RELEASE; i++) pass();
  ASSERT_EQ(d->ai.sub_state, DEVIZIV_SUB_RELEASE);
  for (int i = 0; i < 60 && deviziv_state().thrown < 0; i++) {
    d->pos.x += 0.3f;
    pass();
  }
  ASSERT_EQ(deviziv_state().thrown, victim->handle);
  for (int i = 0; i < 300 && deviziv_state().thrown >= 0; i++) pass();
  EXPECT_EQ(deviziv_state().thrown, -1);
  const float dx = victim->pos.x - 6.0f, dz = victim->pos.z - 2.0f;
  EXPECT_GE(dx * dx + dz * dz, 1.5f * 1.5f) << "outside the obstacle";
}

TEST_F(Deviziv, TheStage3TeleportLands14FromAHero) {
  boss();
  set_ratio(0.2f);
  living_entity* h = hero(vector(5, 0, 5));
  kit.seed(5);
  deviziv_decide(d, nullptr);  // stage 3, and the teleport timer has run out
  const DevizivState& s = deviziv_state();
  ASSERT_EQ(s.stage, 3);
  EXPECT_EQ(d->ai.sub_state, DEVIZIV_SUB_TELEPORT_OUT);
  EXPECT_NEAR(std::hypot(s.teleport_point.x - 5.0f, s.teleport_point.z - 5.0f), 14.0f, 1e-3f);
  EXPECT_EQ(d->ai.target, h->handle);
  EXPECT_NEAR(s.teleport.time_left(), 20000, 1);
  EXPECT_EQ(kit.effects_named("DevizivTeleportOut.vfx"), 1);
  // The fade: from frame 73 the tint, from 85 the alpha, to 0 at 95.
  for (int i = 0; i < 80; i++) pass();
  EXPECT_EQ(kit.tint_handle, d->handle);
  const float f = static_cast<float>(kit.move_frame(d));
  EXPECT_NEAR(kit.tint[0], std::fmin(1.0f, (f - 73.0f) / 12.0f), 0.1f);
  for (int i = 0; i < 40 && d->ai.sub_state == DEVIZIV_SUB_TELEPORT_OUT; i++) pass();
  ASSERT_EQ(d->ai.sub_state, DEVIZIV_SUB_TELEPORT_IN);
  EXPECT_EQ(kit.tint_handle, -1) << "cleared on arrival";
  EXPECT_NEAR(d->pos.x, s.teleport_point.x, 1e-3f);
  EXPECT_NEAR(d->pos.z, s.teleport_point.z, 1e-3f);
  EXPECT_EQ(kit.model(d)->alpha(), 255);
  EXPECT_EQ(kit.effects_named("DevizivTeleportIn.vfx"), 1);
  // Arrived, he opens with the beam.
  for (int i = 0; i < 40 && d->ai.sub_state == DEVIZIV_SUB_TELEPORT_IN; i++) pass();
  EXPECT_EQ(d->ai.sub_state, DEVIZIV_SUB_BEAM);
}

TEST_F(Deviziv, WithNoHeroTheTeleportIsRetriedAfterHalfASecond) {
  boss();
  EXPECT_FALSE(deviziv_teleport_start(d));
  EXPECT_NEAR(deviziv_state().teleport.time_left(), 500, 1);
  // Nowhere walkable 14 from the only hero: five tries, then 500 ms.
  kit.add_pit(-30, -30, 30, 30);
  hero(vector(0, 0, 0));
  EXPECT_FALSE(deviziv_teleport_start(d));
  EXPECT_NEAR(deviziv_state().teleport.time_left(), 500, 1);
}

TEST_F(Deviziv, HeTurnsOnANearerAttackerAtMostOnceEvery5Seconds) {
  boss();
  living_entity* far = hero(vector(0, 0, 12));
  living_entity* near1 = hero(vector(0, 0, 3));
  d->ai.target = far->handle;
  ai_set_state(&d->ai, AI_STATE_COMBAT, 22);
  ai_consider_target(&d->ai, near1->handle);
  EXPECT_NEAR(deviziv_state().retarget.time_left(), 5000, 1) << "the gate let one through";
  kit.run(4.9f);
  EXPECT_FALSE(deviziv_retarget_gate());
  kit.run(0.2f);
  EXPECT_TRUE(deviziv_retarget_gate());
  EXPECT_FALSE(deviziv_retarget_gate());
}

// One fight: stage 1 beams a hero 10 away; at half health he seizes and
// throws; at a fifth he teleports 14 from a hero and opens with the beam;
// at 0 in the death cutscene he is marked dead.
TEST_F(Deviziv, AFightFromTheBeamThroughTheThrowToTheTeleport) {
  boss();
  living_entity* h = hero(vector(0, 0, 10));
  d->ai.target = h->handle;
  deviziv_state().beam.set(0);
  deviziv_decide(d, h);
  ASSERT_EQ(d->ai.sub_state, DEVIZIV_SUB_BEAM);
  for (int i = 0; i < 90 && d->ai.state == AI_STATE_COMBAT; i++) pass();
  EXPECT_FLOAT_EQ(h->hp, 1000.0f - 125.0f);
  EXPECT_FALSE(deviziv_state().beam.is_valid()) << "stage 1: the next beam waits for close combat";
  // Stage 2: the hero comes close and fights him.
  set_ratio(0.5f);
  h->pos = vector(0, 0, 2.0f);
  d->ai.target = h->handle;
  ai_set_state(&d->ai, AI_STATE_COMBAT, 15);
  for (int i = 0; i < 200 && deviziv_state().victim < 0; i++) pass();
  ASSERT_EQ(deviziv_state().victim, h->handle) << d->ai.state << " " << d->ai.sub_state << " " << d->ai.target;
  EXPECT_FLOAT_EQ(h->hp, 1000.0f - 125.0f - 96.0f);
  d->hp -= 250.0f;
  for (int i = 0; i < 300 && deviziv_state().thrown < 0; i++) pass();
  ASSERT_EQ(deviziv_state().thrown, h->handle);
  for (int i = 0; i < 300 && deviziv_state().thrown >= 0; i++) pass();
  EXPECT_EQ(deviziv_state().thrown, -1);
  EXPECT_NEAR(h->pos.y, 0.0f, 1e-3f);
  // Stage 3: the teleport timer has long run out.
  set_ratio(0.2f);
  deviziv_decide(d, h);
  EXPECT_EQ(deviziv_state().stage, 3);
  ASSERT_EQ(d->ai.sub_state, DEVIZIV_SUB_TELEPORT_OUT);
  const vector at = h->pos;
  for (int i = 0; i < 200 && d->ai.sub_state != DEVIZIV_SUB_BEAM; i++) pass();
  ASSERT_EQ(d->ai.sub_state, DEVIZIV_SUB_BEAM);
  EXPECT_NEAR(std::hypot(d->pos.x - at.x, d->pos.z - at.z), 14.0f, 1e-2f);
  EXPECT_NEAR(kit.light_scale, 0.2f, 1e-5f);
  // His end comes in the death cutscene.
  for (int i = 0; i < 90 && d->ai.state == AI_STATE_COMBAT; i++) pass();
  d->hp = 0.0f;
  GameFlags |= GF_CUTSCENE;
  deviziv_decide(d, nullptr);
  EXPECT_TRUE(d->state & ES_DEAD);
  EXPECT_EQ(d->ai.state, AI_STATE_IDLE);
  EXPECT_FLOAT_EQ(kit.light_scale, 0.0f);
}

}  // namespace
