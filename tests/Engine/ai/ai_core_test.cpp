// The AI core on the world kit: its states' entry and exit rules, the queue
// of orders, and the queue's save record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "quarn/os/timer.h"
#include "tests/support/world_kit.h"

namespace {

// Puts a hero and a few creatures into AI states and gives them orders by hand, then checks the
// fields of their AI component. No frame driver runs here: a test sets a state or queues orders,
// calls ai_queue_execute for one think step and reads back the state, target and five queue slots.
// Tests of timing move timer_game_clock themselves. The planner and the driver hooks are shared by
// all entities, so whoever changes them has to put them back. The record tests build the saved
// bytes field by field and compare them with what the queue reads and writes.
const vector P1(1, 0, 0), P2(2, 0, 0), P3(1, 1, 1);

// Gives each test a hero and a rat three units apart on opposing teams. The teams matter because
// an attack order at an entity of the same team is refused with -1.
class AiCore : public WorldTest {
 protected:
  void SetUp() override {
    ai_install_core();
    // Path orders use whatever planner is set, so it is cleared before and after each test.
    // Otherwise a stub from one test would plan the walks of the next.
    ai_set_planner(nullptr);
    hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
    rat = kit.spawn(kit.type("Rat"), {3, 0, 0});
    hero->team = 0;
    rat->team = 1;
  }
  void TearDown() override { ai_set_planner(nullptr); }
  ai_component* ai() { return &hero->ai; }
  // Queues an order with no point and no spell; a target of -1 means nobody. The result is the
  // slot taken, or -1 if the order was not placed.
  int add(int type, int priority, int target = -1) {
    return ai_queue_add(ai(), type, priority, 0, target, nullptr, 0, AI_NO_SPELL, 0.0f);
  }
  // Looks at the hero's queue alone and ignores flags, so suspended and marked orders are counted
  // too.
  int count(int type) {
    int n = 0;
    for (const ai_action& a : ai()->queue) n += a.type == type;
    return n;
  }
  living_entity* hero = nullptr;
  living_entity* rat = nullptr;
};

TEST_F(AiCore, SetStateKeepsItsRules) {
  ai_set_state(ai(), AI_STATE_TRAVELING, 1);
  // ai_set_state answers 1 when it acts on the request and 0 when it refuses it or the entity is
  // already in that state and sub-state.
  ASSERT_EQ(ai_set_state(ai(), AI_STATE_COMBAT, 15), 1);
  EXPECT_EQ(ai()->prev_state, AI_STATE_TRAVELING);
  EXPECT_EQ(ai()->prev_sub_state, 1);
  // The same state again changes nothing, not even the previous state.
  EXPECT_EQ(ai_set_state(ai(), AI_STATE_COMBAT, 15), 0);
  EXPECT_EQ(ai()->prev_state, AI_STATE_TRAVELING);

  // Casting and stance switching refuse a knock-down.
  ai_set_state(ai(), AI_STATE_CAST_SPELL, 39);
  EXPECT_EQ(ai_set_state(ai(), AI_STATE_DISABLED, 44), 0);
  // Sub-state 14 is the stance switch. It is entered straight from casting, so casting turns away
  // the knock-down but not every change of state.
  ai_set_state(ai(), AI_STATE_COMBAT, 14);
  EXPECT_TRUE(ai()->flags & AIF_UNINTERRUPTIBLE);
  EXPECT_EQ(ai_set_state(ai(), AI_STATE_DISABLED, 44), 0);
  // Going idle clears the uninterruptible flag, and the same knock-down that was refused twice is
  // now accepted.
  ai_set_state(ai(), AI_STATE_IDLE, 0);
  EXPECT_FALSE(ai()->flags & AIF_UNINTERRUPTIBLE);
  EXPECT_EQ(ai_set_state(ai(), AI_STATE_DISABLED, 44), 1);
  EXPECT_TRUE(ai()->flags & AIF_UNINTERRUPTIBLE);
}

TEST_F(AiCore, LeavingCastingForgetsTheSpell) {
  // The spell is set before the state is entered: entry must keep it, and leaving must reset it to
  // -1.
  ai()->spell = 12;
  ai_set_state(ai(), AI_STATE_CAST_SPELL, 41);
  EXPECT_EQ(ai()->spell, 12);
  ai_set_state(ai(), AI_STATE_TRAVELING, 0);
  EXPECT_EQ(ai()->spell, -1);
}

TEST_F(AiCore, AStateAskedForWhileHidingWaitsForTheFadeIn) {
  ai_set_state(ai(), AI_STATE_HIDING, 10);
  // The answer is 1 although travelling has not begun. The entity goes from sub-state 10 to 11,
  // and the request is kept in the resume fields.
  EXPECT_EQ(ai_set_state(ai(), AI_STATE_TRAVELING, 6), 1);
  EXPECT_TRUE(ai_is_in_state(ai(), AI_STATE_HIDING, 11));
  EXPECT_EQ(ai()->resume_state, AI_STATE_TRAVELING);
  EXPECT_EQ(ai()->resume_sub_state, 6);
  EXPECT_TRUE(ai()->flags & AIF_UNINTERRUPTIBLE);
  // Already fading back in: the request goes straight through.
  EXPECT_EQ(ai_set_state(ai(), AI_STATE_IDLE, 0), 1);
  EXPECT_TRUE(ai_is_in_state(ai(), AI_STATE_IDLE, 0));
}

// An offense point is recorded on both sides: the attacker keeps the index, the target keeps the
// attacker's handle at that index. Both must be cleared together, or the rat's point would stay
// taken by a hero who has left.
TEST_F(AiCore, LeavingCombatFreesTheOffensePointAndItsFlags) {
  // Eight points make index 3 one that the rat really has.
  rat->character->offense_point_count = 8;
  ai()->target = rat->handle;
  ai_set_state(ai(), AI_STATE_COMBAT, 15);
  ai()->offense_point_index = 3;
  rat->ai.offense_points[3] = hero->handle;
  ai()->flags |= AIF_FIGHT_SLEEPER | AIF_LOW_AP;
  ai_set_state(ai(), AI_STATE_TRAVELING, 0);
  EXPECT_EQ(rat->ai.offense_points[3], -1);
  EXPECT_EQ(ai()->offense_point_index, -1);
  EXPECT_EQ(ai()->flags & (AIF_FIGHT_SLEEPER | AIF_LOW_AP), 0u);
}

// Every state's entry: what entering it sets up, and that the state before
// it is left behind as the previous one.
TEST_F(AiCore, EveryStateIsEnteredAndLeft) {
  struct Case {
    int state, sub;
    int target_after;  // -2: unchanged
    // All bits of flags_set must be present after entry, and all bits of flags_clear must be gone.
    uint32_t flags_set, flags_clear;
  };
  // Each row starts with target 5 and pending target 77. Combat takes the pending one and ends
  // with 77, while idle and travelling in sub-state 6 drop the target to -1.
  const Case cases[] = {
      {AI_STATE_INACTIVE, 0, -2, 0, AIF_UNINTERRUPTIBLE},
      {AI_STATE_IDLE, 0, -1, 0, AIF_UNINTERRUPTIBLE},
      {AI_STATE_TRAVELING, 6, -1, 0, 0},
      {AI_STATE_TRAVELING, 1, -2, 0, 0},
      {AI_STATE_COMBAT, 15, 77, 0, AIF_LASTING_COMBAT},
      {AI_STATE_COMBAT, 14, 77, AIF_UNINTERRUPTIBLE, AIF_LASTING_COMBAT},
      {AI_STATE_COMBAT, 22, 77, AIF_LASTING_COMBAT, 0},
      {AI_STATE_COMBAT, 21, 77, 0, AIF_LASTING_COMBAT},
      {AI_STATE_CAST_SPELL, 40, -2, 0, AIF_UNINTERRUPTIBLE},
      {AI_STATE_PATROL, 0, -2, 0, 0},
      {AI_STATE_SUMMONING, 0, -2, 0, 0},
      {AI_STATE_BANISHING, 0, -2, 0, 0},
      {AI_STATE_DISABLED, 47, -2, AIF_UNINTERRUPTIBLE, 0},
      {AI_STATE_HIDING, 9, -2, 0, 0},
      {AI_STATE_SNEAKING, 12, -2, 0, 0},
      {AI_STATE_MOUNT_TRAVEL, 0, -2, 0, 0},
      {AI_STATE_MOUNT_IDLE, 0, -2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Ai_state_names[c.state]) + " " + std::to_string(c.sub));
    // After the hiding row the hero is still in sub-state 11. From there a reset goes straight to
    // idle, so each row has the same start.
    ai_core_reset_to_idle(ai());
    ai_set_state(ai(), AI_STATE_TRAVELING, 0);
    // These fields are filled with leftovers on purpose, so that a pass shows the entry itself
    // changed them.
    ai()->target = 5;
    ai()->pending_target = 77;
    ai()->moving = 1;
    ai()->path_flags = 2;
    // The uninterruptible flag is set before each row and each row is still entered, so the flag
    // alone does not make ai_set_state refuse. The lasting-combat flag is added just where the row
    // expects it to be cleared.
    ai()->flags = AIF_UNINTERRUPTIBLE | (c.flags_clear & AIF_LASTING_COMBAT);
    // Moving the clock on makes the new state's timer differ from the one written on entering
    // travelling, so an entry that forgot to set it would show.
    timer_game_clock += 10;
    ASSERT_EQ(ai_set_state(ai(), c.state, c.sub), 1);
    EXPECT_TRUE(ai_is_in_state(ai(), c.state, c.sub));
    EXPECT_EQ(ai()->prev_state, AI_STATE_TRAVELING);
    EXPECT_EQ(ai()->moving, 0);
    EXPECT_EQ(ai()->path_flags & 2, 0);
    // Combat sub-state 21 is left out because it sets its timer ahead of the clock, to the end of
    // a pause.
    if (c.state != AI_STATE_COMBAT || c.sub != 21) {
      EXPECT_EQ(ai()->state_timer, timer_game_clock);
    }
    // Rows with -2 skip the check of the target.
    if (c.target_after != -2) {
      EXPECT_EQ(ai()->target, c.target_after);
    }
    EXPECT_EQ(ai()->flags & c.flags_set, c.flags_set);
    EXPECT_EQ(ai()->flags & c.flags_clear, 0u);
    // Leaving it again: back to idle, which forgets the target; a hidden
    // entity fades back in first and goes idle after.
    if (c.state == AI_STATE_IDLE) continue;
    ai_core_reset_to_idle(ai());
    if (c.state == AI_STATE_HIDING) {
      EXPECT_TRUE(ai_is_in_state(ai(), AI_STATE_HIDING, 11));
      EXPECT_EQ(ai()->resume_state, AI_STATE_IDLE);
      continue;
    }
    EXPECT_TRUE(ai_is_in_state(ai(), AI_STATE_IDLE, 0));
    EXPECT_EQ(ai()->prev_state, c.state);
    EXPECT_EQ(ai()->target, -1);
  }
}

TEST_F(AiCore, CombatPauseLastsHalfToOneAndAHalfSeconds) {
  for (int i = 0; i < 20; ++i) {
    ai_core_reset_to_idle(ai());
    ai_set_state(ai(), AI_STATE_COMBAT, 21);
    // For this sub-state the timer holds the moment the pause ends, so subtracting the clock gives
    // the wait in milliseconds. Twenty entries sample the range.
    const int wait = ai()->state_timer - timer_game_clock;
    EXPECT_GE(wait, 500);
    EXPECT_LE(wait, 1500);
  }
}

TEST_F(AiCore, SixthOrderReplacesOnlyTheLowestWhenHigher) {
  const int pri[] = {10, 20, 30, 40, 50};
  // Five orders of one type, each with its own point, fill slots 0 to 4 with priorities 10 to 50.
  for (int i = 0; i < 5; ++i) {
    const vector pi(float(i), 0, 0);
    ASSERT_EQ(ai_queue_add(ai(), 13, pri[i], 0, -1, &pi, 0, AI_NO_SPELL, 0.0f), i);
  }
  const vector p(9, 0, 0);
  EXPECT_EQ(ai_queue_add(ai(), 13, 10, 0, -1, &p, 0, AI_NO_SPELL, 0.0f), -1);  // equal: not placed
  EXPECT_EQ(ai_queue_add(ai(), 13, 5, 0, -1, &p, 0, AI_NO_SPELL, 0.0f), -1);
  EXPECT_EQ(ai()->queue[0].priority, 10);
  // 11 beats the lowest priority, 10, so the new order takes slot 0 whole, with its point as well
  // as its rank.
  EXPECT_EQ(ai_queue_add(ai(), 13, 11, 0, -1, &p, 0, AI_NO_SPELL, 0.0f), 0);
  EXPECT_EQ(ai()->queue[0].priority, 11);
  EXPECT_EQ(ai()->queue[0].point.x, 9.0f);
  // A locked slot is never the one replaced.
  ai()->queue[0].flags |= AIA_LOCKED;
  const vector p8(8, 0, 0);
  // With slot 0 locked at 11, the lowest order that can give way is the 20 in slot 1. So 15 is
  // refused, and 25 takes slot 1.
  EXPECT_EQ(ai_queue_add(ai(), 13, 15, 0, -1, &p8, 0, AI_NO_SPELL, 0.0f), -1);
  EXPECT_EQ(ai_queue_add(ai(), 13, 25, 0, -1, &p8, 0, AI_NO_SPELL, 0.0f), 1);
  EXPECT_EQ(ai()->queue[0].priority, 11);
}

// An order handed to the AI from outside (a blow to a sneaking hero) is
// placed as the queue places its own: ranked, numbered, once.
TEST_F(AiCore, AnOrderHandedOverIsPlacedLikeTheQueuesOwn) {
  for (int i = 0; i < 5; ++i) {
    const vector pi(float(i), 0, 0);
    ASSERT_EQ(ai_queue_add(ai(), 13, 10 * (i + 1), 0, -1, &pi, 0, AI_NO_SPELL, 0.0f), i);
  }
  // The order is handed over with rank 0, which would lose to the lowest queued 10. Type 15 is
  // raised to 999999 and so gets in, and the second call adds no other.
  ai_do_action(ai(), 15, -1, 0, 0);
  ai_do_action(ai(), 15, -1, 0, 0);
  ASSERT_EQ(count(15), 1) << "one step-out order however often it comes";
  const ai_action& out = ai()->queue[0];  // the lowest order gave way
  EXPECT_EQ(out.type, 15);
  EXPECT_EQ(out.priority, 999999);
  EXPECT_NE(out.serial, 0u);
  EXPECT_TRUE(out.flags & 0x2);
  EXPECT_EQ(count(13), 4);
  // Any other order keeps the rank it is handed with.
  ai_do_action(ai(), 1, rat->handle, 45, 0);
  ASSERT_EQ(count(1), 1);
  for (const ai_action& a : ai()->queue) {
    if (a.type != 1) continue;
    EXPECT_EQ(a.priority, 45);
    EXPECT_EQ(a.target, rat->handle);
  }
  EXPECT_EQ(count(13), 3) << "it took the place of the order ranked 20";
}

TEST_F(AiCore, ConflictingOrdersReplaceEachOther) {
  living_entity* rat2 = kit.spawn(kit.type("Rat"), {-3, 0, 0});
  rat2->team = 1;
  ASSERT_GE(ai_queue_attack(ai(), rat->handle, 100), 0);
  // This order is aimed at the same rat as the attack. When the attack moves to the second rat, it
  // has to go as well.
  ai_queue_add(ai(), 14, 50, 0, rat->handle, nullptr, 0, AI_NO_SPELL, 0.0f);
  ASSERT_GE(ai_queue_attack(ai(), rat2->handle, 100), 0);
  EXPECT_EQ(count(1), 1);
  EXPECT_EQ(count(14), 0);
  // The search is given target -1 and still finds the attack on the second rat, so here it goes by
  // type and not by target.
  EXPECT_EQ(ai()->queue[ai_queue_find(ai(), 1, 1, 0, -1, nullptr, 0, 0)].target, rat2->handle);

  // An equal spell order changes only the priority of the queued one.
  const int s = ai_queue_action3(ai(), 7, 30);
  EXPECT_EQ(ai_queue_action3(ai(), 7, 60), s);
  EXPECT_EQ(ai()->queue[s].priority, 60);
  EXPECT_EQ(count(3), 1);
  // Another spell replaces it: one cast at a time.
  ai_queue_action3(ai(), 8, 60);
  EXPECT_EQ(count(3), 1);
  EXPECT_EQ(ai()->queue[ai_queue_find(ai(), 1, 3, 0, -1, nullptr, 0, 0)].spell, 8);

  // Exclusive orders: a path order removes the attack.
  ai()->flags |= AIF_EXCLUSIVE_ORDERS;
  // The path order ranks 10 against the attack's 100 and still removes it: under the exclusive
  // flag the kind of order decides, not its rank.
  ai_queue_path_to(ai(), vector(5, 0, 5), 0, 10, true);
  EXPECT_EQ(count(1), 0);
  EXPECT_EQ(count(9), 1);
}

TEST_F(AiCore, AttackOrdersAreRefusedAtFriendsAndTheDead) {
  living_entity* friend_ = kit.spawn(kit.type("Rivud"), {1, 0, 0}, OBJ_PLAYER);
  friend_->team = 0;
  EXPECT_EQ(ai_queue_attack(ai(), friend_->handle, 100), -1);
  rat->state |= ES_DEAD;
  EXPECT_EQ(ai_queue_attack(ai(), rat->handle, 100), -1);
  // A handle that belongs to no entity is refused like a friend or a dead target.
  EXPECT_EQ(ai_queue_attack(ai(), 123456, 100), -1);
  // A refused order must leave no trace, so all slots are still empty.
  for (const ai_action& a : ai()->queue) EXPECT_EQ(a.type, AI_ACTION_NONE);
}

TEST_F(AiCore, SortOrdersByStanceThenPriorityThenAge) {
  struct Slot {
    int type, priority;
    float time;
    uint32_t flags;
  };
  struct Case {
    const char* name;
    Slot slots[5];
    int head_type, head_priority;
  };
  // Each row names the order that must come first. In the last one, rank 999 is marked and rank 2
  // is suspended, so the plain order of rank 0 leads.
  const Case cases[] = {
      {"higher priority first", {{12, 10, 1, 0}, {12, 30, 1, 0}, {12, 20, 1, 0}, {}, {}}, 12, 30},
      {"newer of equals first", {{12, 10, 1, 0}, {13, 10, 5, 0}, {}, {}, {}}, 13, 10},
      {"stance leads any priority", {{12, 999, 1, 0}, {6, 0, 1, 0}, {}, {}, {}}, 6, 0},
      {"sneak leads any priority", {{12, 999, 9, 0}, {15, 1, 1, 0}, {}, {}, {}}, 15, 1},
      {"suspended sorts late", {{6, 999, 1, AIA_SUSPENDED}, {12, 1, 1, 0}, {}, {}, {}}, 12, 1},
      {"marked sorts last", {{12, 999, 1, AIA_MARKED}, {12, 2, 1, AIA_SUSPENDED}, {13, 0, 1, 0}, {}, {}}, 13, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ai_queue_clear(ai());
    for (int i = 0; i < 5; ++i) {
      // The slots are written directly, because ai_queue_add would apply its own rules on
      // conflicts and rank. An empty slot gets priority -1.
      ai_action& a = ai()->queue[i];
      a.type = c.slots[i].type;
      a.priority = c.slots[i].type ? c.slots[i].priority : -1;
      a.time = c.slots[i].time;
      a.flags = c.slots[i].flags;
      a.serial = 100 + i;
    }
    ai_queue_sort(ai());
    EXPECT_EQ(ai()->queue[0].type, c.head_type);
    EXPECT_EQ(ai()->queue[0].priority, c.head_priority);
    // Empty slots come after every order.
    bool seen_empty = false;
    // Marked and suspended orders are left out of this check; the others must not stand behind an
    // empty slot.
    for (const ai_action& a : ai()->queue) {
      if (a.type == AI_ACTION_NONE) seen_empty = true;
      else if (!(a.flags & (AIA_MARKED | AIA_SUSPENDED))) {
        EXPECT_FALSE(seen_empty);
      }
    }
  }
}

// Two stance switches both claim to lead; the sort must still give one
// answer whatever order the slots start in.
TEST_F(AiCore, TwoLeadingOrdersSortTheSameFromAnyStart) {
  for (int rot = 0; rot < 5; ++rot) {
    ai_queue_clear(ai());
    // Types 6, 15 and 6 all lead, with priorities 0, 20 and 40, so they must fill the first three
    // slots. Behind them come 13 with priority 30 and 12 with 10, whichever slot each started in.
    const int types[5] = {6, 12, 15, 13, 6};
    for (int i = 0; i < 5; ++i) {
      ai_action& a = ai()->queue[(i + rot) % 5];
      a.type = types[i];
      a.priority = 10 * i;
      a.serial = 50 + i;
    }
    ai_queue_sort(ai());
    EXPECT_TRUE(ai()->queue[0].type == 6 || ai()->queue[0].type == 15);
    EXPECT_TRUE(ai()->queue[1].type == 6 || ai()->queue[1].type == 15);
    EXPECT_TRUE(ai()->queue[2].type == 6 || ai()->queue[2].type == 15);
    EXPECT_EQ(ai()->queue[3].priority, 30);
    EXPECT_EQ(ai()->queue[4].priority, 10);
  }
}

TEST_F(AiCore, AnAttackOrderBringsTheHeroIntoCombat) {
  hero->state |= ES_COMBAT_READY;
  ai_queue_attack(ai(), rat->handle, 999999);
  ai_queue_execute(ai());
  EXPECT_TRUE(ai_is_in_state(ai(), AI_STATE_COMBAT, 15));
  EXPECT_EQ(ai()->target, rat->handle);
  // The target is kept in two places, the AI component and the entity's combat data, and both must
  // agree.
  EXPECT_EQ(hero->combat.target, rat->handle);
  // The running order is not restarted on later think steps.
  const int32_t since = ai()->state_timer;
  // With the clock moved on, restarting the order would write a new state timer and be noticed.
  timer_game_clock += 100;
  ai_queue_execute(ai());
  EXPECT_EQ(ai()->state_timer, since);
  // The rat dies: the attack is suspended, then gone once the body falls.
  rat->state |= ES_DEAD;
  ai_queue_execute(ai());
  const int held = ai_queue_find(ai(), 1, 1, 0, -1, nullptr, 0, 0);
  ASSERT_GE(held, 0);
  EXPECT_TRUE(ai()->queue[held].flags & AIA_SUSPENDED);
  rat->state |= ES_DOWN;
  ai_queue_execute(ai());
  EXPECT_EQ(count(1), 0);
}

// A creature's attack on a hero waits while a scene plays, and stands again
// when it ends; its attack on another creature goes on.
TEST_F(AiCore, AnAttackOnAHeroWaitsOutAScene) {
  // Static, so that the lambda can read it without a capture.
  static bool scene = false;
  // The hooks are not reset by this fixture, so the old set is kept and put back at the end.
  const AiDriverHooks kept = ai_driver_hooks();
  AiDriverHooks h = kept;
  h.cutscene_running = [] { return scene; };
  ai_set_driver_hooks(h);
  rat->state |= ES_COMBAT_READY;
  ai_queue_attack(&rat->ai, hero->handle, 999999);
  const int at_hero = ai_queue_find(&rat->ai, 1, 1, 0, -1, nullptr, 0, 0);
  ASSERT_GE(at_hero, 0);
  scene = true;
  // Verdict 3 makes the order wait, and verdict 0 lets it stand.
  EXPECT_EQ(ai_queue_refresh_verdict(&rat->ai, at_hero), 3);
  scene = false;
  EXPECT_EQ(ai_queue_refresh_verdict(&rat->ai, at_hero), 0);
  hero->state |= ES_COMBAT_READY;
  ai_queue_attack(ai(), rat->handle, 999999);
  scene = true;
  // Here the hero attacks the rat during the scene. The target is a creature, so the verdict stays
  // 0.
  EXPECT_EQ(ai_queue_refresh_verdict(ai(), ai_queue_find(ai(), 1, 1, 0, -1, nullptr, 0, 0)), 0);
  scene = false;
  ai_set_driver_hooks(kept);
}

TEST_F(AiCore, AWalkOrderTravelsAlongNavigationsPath) {
  static int planned = 0;
  // A static keeps its value if the test is run again in the same process, so the count is set to
  // zero by hand.
  planned = 0;
  // The stub walks along z first and then along x: from (0, 0, 0) by (0, 0, 8) to (6, 0, 8). The
  // path is allocated with new and handed over to the AI component.
  ai_set_planner([](const vector& s, int, const vector& g, int, float, bool) {
    ++planned;
    ai_path* p = new ai_path;
    p->count = 3;
    p->points[0] = s;
    p->points[1] = vector(s.x, 0, g.z);
    p->points[2] = g;
    return p;
  });
  const vector goal(6, 0, 8);
  ai_queue_walk_to(ai(), goal, 0, true, 999999);
  ai_queue_execute(ai());
  EXPECT_EQ(planned, 1);
  EXPECT_TRUE(ai_is_in_state(ai(), AI_STATE_TRAVELING, 6));
  ASSERT_NE(ai()->path, nullptr);
  EXPECT_EQ(ai()->path->count, 3);
  vector end;
  ASSERT_TRUE(ai_get_path_end(ai(), &end));
  EXPECT_EQ(end.x, 6.0f);
  EXPECT_EQ(end.z, 8.0f);
  EXPECT_EQ(ai()->path_timers[0], timer_game_clock + 1000);

  // No path comes back: the order stays queued and nothing moves.
  ai_core_reset_to_idle(ai());
  ai_queue_clear(ai());
  // The return type is spelled out because a bare nullptr would give the lambda the wrong one.
  ai_set_planner([](const vector&, int, const vector&, int, float, bool) -> ai_path* { return nullptr; });
  ai_queue_path_to(ai(), goal, 0, 10, true);
  ai_queue_execute(ai());
  EXPECT_TRUE(ai_is_in_state(ai(), AI_STATE_IDLE, 0));
  EXPECT_EQ(count(9), 1);
}

TEST_F(AiCore, AnOrderThatCompletesGivesWayToTheNext) {
  hero->state |= ES_COMBAT_READY;
  // No planner is set in this test, and the order still starts travelling. That differs from a
  // planner that is set and returns no path, which leaves the entity idle.
  ai_queue_path_to(ai(), vector(4, 0, 0), 0, 999999, true);
  ai_queue_action3(ai(), 7, 10);
  ai_queue_execute(ai());
  EXPECT_TRUE(ai_is_in_state(ai(), AI_STATE_TRAVELING, 0));
  // The path is walked to its end.
  ai_path_free(ai()->path);
  ai()->path = nullptr;
  // Travelling with a null path counts as arrived. This one step drops the finished order and also
  // starts the spell, although it ranks just 10.
  ai_queue_execute(ai());
  EXPECT_EQ(count(9), 0);
  EXPECT_TRUE(ai_is_in_state(ai(), AI_STATE_CAST_SPELL, 39));
  EXPECT_EQ(ai()->spell, 7);
}

TEST_F(AiCore, ASuspendedHeadBlocksTheQueue) {
  ai_queue_add(ai(), 12, 10, AIA_SUSPENDED, -1, &P1, 0, AI_NO_SPELL, 0.0f);
  ai_queue_add(ai(), 13, 5, 0, -1, &P2, 0, AI_NO_SPELL, 0.0f);
  ai_set_state(ai(), AI_STATE_DISABLED, 47);  // suspends every order
  ai_queue_execute(ai());
  EXPECT_TRUE(ai_is_in_state(ai(), AI_STATE_DISABLED, 47));
  for (const ai_action& a : ai()->queue) {
    if (a.type) {
      EXPECT_TRUE(a.flags & AIA_SUSPENDED);
    }
  }
}

TEST_F(AiCore, StanceOrdersToggleAndDrawWeapons) {
  EXPECT_GE(ai_queue_action6(ai(), 1, 999999), 0);
  // ai_queue_action6 queues an order of type 6, the stance switch.
  EXPECT_EQ(count(6), 1);
  // Asking again while one is queued adds no second switch.
  EXPECT_EQ(ai_queue_action6(ai(), 1, 999999), -1);
  EXPECT_EQ(count(6), 1);
  ai_queue_execute(ai());
  EXPECT_TRUE(ai_is_in_state(ai(), AI_STATE_COMBAT, 14));
  EXPECT_TRUE(ai_is_uninterruptible(ai()));
}

TEST_F(AiCore, MarkedOrdersOutliveACutscene) {
  // This is the one order present when the marks are set. The two added afterwards carry no mark
  // and are removed, the passive one included.
  add(2, 50, rat->handle);
  ai_queue_mark_all(ai());
  add(12, 40);
  ai_queue_add(ai(), 13, 30, AIA_PASSIVE, -1, &P3, 0, AI_NO_SPELL, 0.0f);
  ai_queue_remove_unmarked(ai());
  EXPECT_EQ(count(2), 1);
  EXPECT_EQ(count(12) + count(13), 0);
  EXPECT_TRUE(ai_queue_has_active(ai()));
  // Slots run from 0 to 4, so 5 and -1 are both turned down.
  EXPECT_FALSE(ai_queue_remove(ai(), 5));
  EXPECT_FALSE(ai_queue_remove(ai(), -1));
}

// ---- the save record ------------------------------------------------------------

void put32(std::vector<uint8_t>& b, uint32_t v) {
  // Lowest byte first, whatever the machine's own order: 901 is 0x385 and becomes 85 03 00 00.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Stores the bits of the float, not its rounded value: 2.5 is 0x40200000 and becomes 00 00 20 40.
// The memcpy avoids reading a float through an integer pointer.
void putf(std::vector<uint8_t>& b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, v);
}
// A target is saved as a sum over its name and not as a handle. The sum wraps at 32 bits: "ab"
// gives 97 * 31 + 98 = 3105.
uint32_t name_sum(const char* s) {
  uint32_t h = 0;
  for (; *s; ++s) h = h * 31u + static_cast<unsigned char>(*s);
  return h;
}

TEST_F(AiCore, ACreatureReadsItsQueueFromTheRecordLayout) {
  // The name must be set before the record is read, because the reader finds the target by its
  // sum.
  rat->set_name("target_rat");
  living_entity* golem = kit.spawn(kit.type("Golem"), {8, 0, 0});
  std::vector<uint8_t> b;
  // The record is this word and then five slots of twelve 4-byte fields: type, flags, serial,
  // time, priority, point x, y and z, arg, spell, name sum of the target, and fvalue. That makes 4
  // + 5 * 48 = 244 bytes.
  put32(b, 4);  // behaviour
  // slot 0: an attack on the rat, running
  put32(b, 1); put32(b, AIA_QUEUED); put32(b, 901); putf(b, 2.5f); put32(b, 999999);
  putf(b, 0); putf(b, 0); putf(b, 0); put32(b, 0); put32(b, AI_NO_SPELL); put32(b, name_sum("target_rat")); putf(b, 0);
  // slot 1: a timed move
  put32(b, 13); put32(b, AIA_QUEUED | AIA_RUN); put32(b, 902); putf(b, 3.0f); put32(b, 40);
  putf(b, 1.5f); putf(b, -2.0f); putf(b, 7.25f); put32(b, 3); put32(b, AI_NO_SPELL); put32(b, name_sum("")); putf(b, 0.75f);
  // Empty slots still take their full 48 bytes; their priority 0xFFFFFFFF is -1.
  for (int i = 2; i < 5; ++i) {
    put32(b, 0); put32(b, 0); put32(b, 0); putf(b, 0); put32(b, 0xFFFFFFFFu);
    putf(b, 0); putf(b, 0); putf(b, 0); put32(b, 0); put32(b, AI_NO_SPELL); put32(b, 0); putf(b, 0);
  }
  ASSERT_EQ(b.size(), 244u);
  ASSERT_EQ(ai_queue_read(&golem->ai, b.data(), b.size()), 244u);
  const ai_component& g = golem->ai;
  EXPECT_EQ(g.behaviour, 4);
  EXPECT_EQ(g.queue[0].type, 1);
  // The name sum has been turned back into the rat's handle.
  EXPECT_EQ(g.queue[0].target, rat->handle);
  EXPECT_EQ(g.queue[0].priority, 999999);
  EXPECT_EQ(g.queue[0].time, 2.5f);
  EXPECT_EQ(g.queue[1].type, 13);
  EXPECT_EQ(g.queue[1].target, -1);
  EXPECT_EQ(g.queue[1].point.z, 7.25f);
  EXPECT_EQ(g.queue[1].arg, 3);
  EXPECT_EQ(g.queue[1].fvalue, 0.75f);
  EXPECT_EQ(g.queue[2].type, AI_ACTION_NONE);

  // Written back, the same bytes.
  uint8_t out[244];
  ASSERT_EQ(ai_queue_write(&golem->ai, out, sizeof out), 244u);
  // Compares the first 100 bytes, the behaviour word and the two filled slots. The empty slots are
  // not compared.
  EXPECT_EQ(std::memcmp(out, b.data(), 4 + 2 * 48), 0);

  // Short records and heroes' 4-byte ones.
  EXPECT_EQ(ai_queue_read(&golem->ai, b.data(), 243), 0u);
  // A record one byte short is refused before anything is changed, so the attack read earlier is
  // still there.
  EXPECT_EQ(g.queue[0].type, 1);
  EXPECT_EQ(ai_queue_write(ai(), out, sizeof out), 4u);
  EXPECT_LE(ai_queue_write(ai(), out, 33), 33u);
  // A creature's record is written whole or not at all: with 243 bytes of room the result is 0.
  EXPECT_EQ(ai_queue_write(&golem->ai, out, 243), 0u);
}

TEST_F(AiCore, AQueueSavedMidOrderResumesIt) {
  hero->state |= ES_COMBAT_READY;
  living_entity* golem = kit.spawn(kit.type("Golem"), {8, 0, 0});
  golem->team = 2;
  golem->state |= ES_COMBAT_READY;
  golem->set_name("golem_a");
  // Without a name of his own the hero could not be found again as the target when the copy reads
  // the record.
  hero->set_name("hero_a");
  ai_queue_attack(&golem->ai, hero->handle, 500);
  ai_queue_path_to(&golem->ai, vector(1, 0, 1), 0, 100, true);
  ai_queue_execute(&golem->ai);
  ASSERT_TRUE(ai_is_in_state(&golem->ai, AI_STATE_COMBAT, 15));
  uint8_t rec[AI_QUEUE_RECORD_BYTES];
  ASSERT_EQ(ai_queue_write(&golem->ai, rec, sizeof rec), sizeof rec);

  living_entity* copy = kit.spawn(kit.type("Golem"), {8, 0, 0});
  // The record holds orders and not the entity's state bits, so the copy has to be made ready for
  // combat by hand.
  copy->state |= ES_COMBAT_READY;
  ASSERT_EQ(ai_queue_read(&copy->ai, rec, sizeof rec), sizeof rec);
  ai_queue_execute(&copy->ai);
  EXPECT_TRUE(ai_is_in_state(&copy->ai, AI_STATE_COMBAT, 15));
  EXPECT_EQ(copy->ai.target, hero->handle);
}

TEST_F(AiCore, CloseAttacksNeedTheTargetsBackWithinReach) {
  rat->pos = vector(0, 0, 0);
  // With this orientation the rat faces along +z, so its back is towards -z. Of the four places
  // just (0, 0, -1.2) is both behind it and near enough; (0, 0, -4) is behind it but too far off.
  rat->orient = matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  struct Case {
    vector at;
    bool queued;
  } cases[] = {{vector(0, 0, -1.2f), true}, {vector(0, 0, 1.2f), false}, {vector(1.2f, 0, 0), false},
               {vector(0, 0, -4.0f), false}};
  for (const Case& c : cases) {
    ai_queue_clear(ai());
    hero->pos = c.at;
    EXPECT_EQ(ai_queue_close_action(ai(), rat->handle, 50) >= 0, c.queued) << c.at.x << " " << c.at.z;
  }
  hero->pos = vector(0, 0, -1.2f);
  ai_queue_clear(ai());
  ai_queue_close_action(ai(), rat->handle, 50);
  ai_queue_execute(ai());
  EXPECT_TRUE(ai_is_in_state(ai(), AI_STATE_COMBAT, 17));
  EXPECT_EQ(ai()->target, rat->handle);
  EXPECT_TRUE(ai()->flags & AIF_FIGHT_SLEEPER);
}

TEST_F(AiCore, APickUpOrderTakesOnlyWhatLiesWithinReach) {
  const matrix m(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  ground_item* near = ground_item_drop(item_create_by_name("Gold"), {1.5f, 0, 1.5f}, m, 45, -1, -1);
  ground_item* far = ground_item_drop(item_create_by_name("Gold"), {3, 0, 3}, m, 45, -1, -1);
  ASSERT_TRUE(near && far);
  // The positions are set again after the drop, so the distances hold wherever the drop put the
  // items. The far one lies 4.24 away.
  near->pos = vector(1.5f, 0, 1.5f);  // 2.12 away
  far->pos = vector(3, 0, 3);
  const uint32_t gold = Party_inventory.gold;
  ai_queue_pick_up(ai(), far->handle, 50);
  ai_queue_execute(ai());
  // An order for something out of reach is dropped in the same step, and the gold stays as it was.
  EXPECT_EQ(count(17), 0);
  EXPECT_EQ(Party_inventory.gold, gold);
  ai_queue_pick_up(ai(), near->handle, 50);
  ai_queue_execute(ai());
  EXPECT_EQ(count(17), 0);
  EXPECT_EQ(Party_inventory.gold, gold + 45);
}

}  // namespace
