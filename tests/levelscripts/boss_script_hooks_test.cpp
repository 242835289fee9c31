// The script runner's boss entries on the world kit, with boss modules that
// only record: "mount anim" and "dismount anim" call the rider's module at
// their start and the end hook once the animation after them has ended or
// was skipped; "turn hostile" makes a boss type a boss again.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/characterinfo.h"
#include "levelscripts/script_runner.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

std::vector<const living_entity*> Mounts, Dismounts, Ends;

class BossScriptEntries : public WorldTest {
 protected:
  void SetUp() override {
    boss_modules_reset();
    script_runner_reset();
    Mounts.clear();
    Dismounts.clear();
    Ends.clear();
    BossModule tiger;
    tiger.script_hook_27 = [](living_entity* e) { Mounts.push_back(e); };
    tiger.script_hook_28 = [](living_entity* e) { Dismounts.push_back(e); };
    // The tiger's own end hook is never asked: the phoenix's serves him.
    tiger.anim_hook_b = [](living_entity*) { ADD_FAILURE() << "the tiger's own end hook ran"; };
    boss_register_module(BOSS_TIGER_RIDER, tiger);
    BossModule phoenix;
    phoenix.anim_hook_b = [](living_entity* e) { Ends.push_back(e); };
    boss_register_module(BOSS_PHOENIX_RIDER, phoenix);
  }
  void TearDown() override {
    boss_modules_reset();
    script_runner_reset();
  }
  int load(const char* name) {
    const int i = charinfo_lookup(name);
    return i >= 0 ? i : kit.add_type(table_demo_creature(name, true));
  }
  // A character that plays the verb, then its type's first attack move (1 s
  // on the kit), then waits at a synch mark.
  int script(living_entity* e, int verb) {
    const int c = script_character_add(e->name, e->handle, 2);
    ScriptAction a;
    a.verb = verb;
    script_character_add_action(c, a);
    ScriptAction play;
    play.verb = SV_PLAY_ACTION;
    const Move_info* m = charinfo_get_move(e->character, MOVE_ATTACK, 1, true);
    play.value = m ? m->anim_slot : -1;
    script_character_add_action(c, play);
    ScriptAction synch;
    synch.verb = SV_SYNCH;
    synch.value = 7;
    script_character_add_action(c, synch);
    return c;
  }
  void run(float seconds) {
    for (float t = 0.0f; t < seconds; t += 1.0f / 30.0f) {
      kit.frame();
      script_characters_step();
    }
  }
};

TEST_F(BossScriptEntries, DismountCallsTheRiderAtItsStartAndThePhoenixEndOnceTheAnimationEnds) {
  living_entity* tiger = kit.spawn(load("Tiger Rider"), {0, 0, 0}, OBJ_BOSS);
  const int c = script(tiger, SV_DISMOUNT_ANIM);
  script_character_start(c);
  ASSERT_EQ(Dismounts.size(), 1u);
  EXPECT_EQ(Dismounts[0], tiger);
  EXPECT_TRUE(Mounts.empty());
  EXPECT_EQ(script_character_at(c)->current, 1) << "the animation starts at once";
  run(0.5f);
  EXPECT_TRUE(Ends.empty()) << "the animation still plays";
  run(1.0f);
  ASSERT_EQ(Ends.size(), 1u);
  EXPECT_EQ(Ends[0], tiger);
  run(1.0f);
  EXPECT_EQ(Ends.size(), 1u) << "heard once";
}

TEST_F(BossScriptEntries, ASkippedAnimationStillEndsTheDismount) {
  living_entity* tiger = kit.spawn(load("Tiger Rider"), {0, 0, 0}, OBJ_BOSS);
  const int c = script(tiger, SV_DISMOUNT_ANIM);
  script_character_start(c);
  run(0.2f);
  ASSERT_TRUE(Ends.empty());
  script_characters_skip_to_synch(7);
  ASSERT_EQ(Ends.size(), 1u);
  EXPECT_EQ(Ends[0], tiger);
}

TEST_F(BossScriptEntries, MountCallsTheRiderAndEndsWithoutTheDismountsHook) {
  living_entity* tiger = kit.spawn(load("Tiger Rider"), {0, 0, 0}, OBJ_BOSS);
  const int c = script(tiger, SV_MOUNT_ANIM);
  script_character_start(c);
  ASSERT_EQ(Mounts.size(), 1u);
  EXPECT_EQ(Mounts[0], tiger);
  run(2.0f);
  EXPECT_TRUE(Ends.empty());
  EXPECT_EQ(script_character_at(c)->current, 2);
}

TEST_F(BossScriptEntries, OnlyABossHearsTheEntries) {
  living_entity* held = kit.spawn(load("Tiger Rider"), {0, 0, 0}, OBJ_NEUTRAL);
  const int c = script(held, SV_DISMOUNT_ANIM);
  script_character_start(c);
  run(2.0f);
  EXPECT_TRUE(Dismounts.empty());
  EXPECT_TRUE(Ends.empty());
}

TEST_F(BossScriptEntries, TurningHostileMakesABossTypeABoss) {
  living_entity* tiger = kit.spawn(load("Tiger Rider"), {0, 0, 0}, OBJ_NEUTRAL);
  living_entity* rat = kit.spawn(kit.type("Rat"), {4, 0, 0}, OBJ_NEUTRAL);
  struct Case {
    living_entity* e;
    int value, type;
  } cases[] = {{tiger, 1, OBJ_BOSS}, {rat, 1, OBJ_CREATURE}, {tiger, 0, OBJ_NEUTRAL}, {rat, 0, OBJ_NEUTRAL}};
  for (const Case& k : cases) {
    script_runner_reset();
    const int c = script_character_add(k.e->name, k.e->handle, 2);
    ScriptAction a;
    a.verb = SV_TURN_HOSTILE;
    a.value = k.value;
    script_character_add_action(c, a);
    script_character_start(c);
    EXPECT_EQ(k.e->type, k.type) << k.e->name << " turn hostile " << k.value;
  }
}

}  // namespace
