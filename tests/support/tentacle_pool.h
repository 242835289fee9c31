#pragma once
// The tentacle pool played through its console commands in the AI's own
// frames: `tentacles` (with the first beast the one left up), the one up
// put at 0 hit points, then the three under water, then `tentacle_test`.
// What each beast did is read back from the console lines the game prints
// for developers. Shared by the world kit's test and the game's wiring
// test; header only, as the kit.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_tentacles.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/os.h"
#include "tests/support/world_kit.h"

inline std::string& tentacle_pool_said() {
  static std::string said;
  return said;
}

// Runs frames of 1/30 s for up to `seconds` until done() holds.
template <typename Done>
bool tentacle_pool_run(WorldKit& kit, float seconds, Done done) {
  for (int f = 0; f < static_cast<int>(seconds * 30.0f) && !done(); f++) {
    kit.frame(1.0f / 30.0f);
    ai_frame(1.0f / 30.0f);
    combat_entities_frame();
  }
  return done();
}

// The battle and then the quick cycle over four bound beasts named
// Tentacle1 to Tentacle4; every beast, the first killed up and the others
// under water, must come up without a dive of its own and die.
inline void tentacle_pool_battle_then_cycle(WorldKit& kit, living_entity* const (&beasts)[TENTACLE_MAX]) {
  TentacleState& s = tentacle_state();
  // A seed whose first draw keeps the first beast up: once it is gone,
  // the battle's own step must be carried by another.
  int seed = 1;
  for (;; seed++) {
    os_random_seed(seed);
    if (static_cast<int>(frand() * 4.0f) == 0) break;
  }
  kit.seed(seed);
  std::string& said = tentacle_pool_said();
  said.clear();
  console_set_output_hook([](const char* text) { tentacle_pool_said() += text; });
  console_execute("tentacles");
  const bool under = tentacle_pool_run(kit, 12.0f, [&] {
    for (int i = 0; i < TENTACLE_MAX; i++)
      if (s.records[i].flags != (i == 0 ? 0u : static_cast<uint32_t>(TF_SUBMERGED))) return false;
    return true;
  });
  EXPECT_TRUE(under) << "the first up, the three others under: " << said;
  EXPECT_EQ(s.up, 1);
  beasts[0]->hp = 0.0f;
  EXPECT_TRUE(tentacle_pool_run(kit, 10.0f, [&] { return !(beasts[0]->flags & OF_ACTIVE); })) << "the one up dies";
  for (int i = 1; i < TENTACLE_MAX; i++) beasts[i]->hp = 0.0f;
  said.clear();
  console_execute("tentacle_test");
  // One rises at most every 7 s of the cycle, and each death takes its move.
  const bool all_gone = tentacle_pool_run(kit, 60.0f, [&] {
    for (living_entity* e : beasts)
      if (e->flags & OF_ACTIVE) return false;
    return true;
  });
  console_set_output_hook(nullptr);
  for (int i = 1; i < TENTACLE_MAX; i++) {
    const std::string name = beasts[i]->get_name();
    EXPECT_NE(said.find(name + " rises\n"), std::string::npos) << name;
    EXPECT_EQ(said.find(name + " dives\n"), std::string::npos) << name << " was under: no dive";
    EXPECT_NE(said.find(name + " is gone\n"), std::string::npos) << name << ", marks " << s.records[i].flags;
    EXPECT_TRUE(beasts[i]->state & ES_DEAD) << name;
  }
  EXPECT_TRUE(all_gone) << said;
  EXPECT_EQ(s.dead, TENTACLE_MAX);
}
