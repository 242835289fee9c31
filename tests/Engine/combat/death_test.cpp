// Hit points, death with shared experience, levels, ring experience, loot
// into bags, containers and cooldowns on the world kit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/Objects/containers.h"
#include "Engine/Objects/entity_death.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/party_controller.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/gameflags.h"
#include "quarn/math/floatops.h"
#include "quarn/os/os.h"
#include "quarn/os/timer.h"
#include "tests/support/world_kit.h"

namespace {

// Fixture for tests that kill creatures and heroes, then look at what is left: experience, groups,
// bags and cooldowns. Spawning and the clock come from the world kit of the base class, while the
// helpers here build creature types and read back the loot.
class Death_test : public WorldTest {
 protected:
  void SetUp() override {
    // While this is off, change_hp ignores damage, so nothing in these tests could be killed by a
    // hit.
    Debug_death = true;
    Players_immortal = false;
    // Gold would add an extra item to a bag. With the chance at zero the exact item list can be
    // compared; the test that wants gold raises the chance itself.
    Chance_to_drop_gold = 0.0f;
  }
  // The chance is a global that outlives the fixture, so it is put back for whatever test runs
  // next.
  void TearDown() override { Chance_to_drop_gold = 0.25f; }

  // A creature type of the built-in list with its level, experience and drops.
  int creature(const char* name, int level, int xp, const std::string& tail = "") {
    // Starts from a copy of the rat, so every field not set below keeps the rat's value. The tail
    // carries extra text lines for the type, such as the "+Drop:" lines of the loot tests.
    CharacterRecord c = table_demo_creature("Rat", true);
    c.name = name;
    c.level = level;
    c.experience = xp;
    c.tail = tail;
    return kit.add_type(c);
  }
  // Names come in slot order, so comparing the result also checks the order of the items.
  std::vector<std::string> bag_items(const container_object* c) {
    std::vector<std::string> names;
    for (int i = 0; i < c->count; i++) names.push_back(c->get_item(i)->item->info->name);
    return names;
  }
  // Returns null when no container is live. The count check does not stop the test: with two bags
  // it records a failure and still returns the last one found, so callers assert only against
  // null.
  container_object* only_container() {
    container_object* found = nullptr;
    int n = 0;
    for (container_object& c : Containers) {
      if (c.type == OBJ_CONTAINER) found = &c, n++;
    }
    EXPECT_LE(n, 1);
    return found;
  }
};

TEST_F(Death_test, HitsWithinAFifthOfASecondShowAsOne) {
  living_entity* rat = kit.spawn(kit.type("Rat"), {0, 0, 0});
  rat->change_hp(-5, -1);
  kit.advance(0.1f);
  // Takes only 0.1 off the timer, so the second hit still adds to the first: -5 and -5 show as
  // -10.
  rat->damage_timer -= 0.1f;
  rat->change_hp(-5, -1);
  EXPECT_EQ(rat->damage_shown, -10);
  // Another 0.5 runs the timer out. The next hit starts a new sum and shows -3, not -13.
  rat->damage_timer -= 0.5f;
  rat->change_hp(-3, -1);
  EXPECT_EQ(rat->damage_shown, -3);
  // With ten points missing, a heal of 30 is cut off at the maximum, and the number shown is the
  // 10 really gained. The timer is zeroed next so that the earlier -3 is not added in.
  rat->hp = static_cast<float>(rat->get_max_points(0)) - 10.0f;
  rat->damage_timer = 0.0f;
  rat->change_hp(30, -1);
  EXPECT_EQ(rat->damage_shown, 10);
  EXPECT_EQ(rat->hp, static_cast<float>(rat->get_max_points(0)));
}

TEST_F(Death_test, WithoutDebugDeathDamageDoesNothingButHealingApplies) {
  living_entity* rat = kit.spawn(kit.type("Rat"), {0, 0, 0});
  Debug_death = false;
  rat->hp = 10.0f;
  // The result tells whether the entity still lives, hence true for ignored damage and false for
  // the killing blow below.
  EXPECT_TRUE(rat->change_hp(-50, -1));
  EXPECT_EQ(rat->hp, 10.0f);
  rat->change_hp(5, -1);
  EXPECT_EQ(rat->hp, 15.0f);
  Debug_death = true;
  EXPECT_FALSE(rat->change_hp(-50, -1)) << "this change killed it";
  // change_hp marks the entity dead by itself. Experience and loot are checked elsewhere after a
  // separate call to die().
  EXPECT_TRUE(rat->state & ES_DEAD);
}

TEST_F(Death_test, DeathSharesExperienceAmongHeroesWithinTwentyUnits) {
  const int type = creature("Grub", 5, 20);
  living_entity* heroes[3];
  for (int i = 0; i < 3; i++) heroes[i] = kit.spawn(kit.type(i == 0 ? "Ruvizo" : i == 1 ? "Zazuru" : "Rivud"), {float(i), 0, 2}, OBJ_PLAYER);
  // At 30 units he is in the party but out of range, so he must neither receive a share nor count
  // as a sharer.
  living_entity* far = kit.spawn(kit.type("Rivadara"), {30, 0, 0}, OBJ_PLAYER);
  kit.party = {heroes[0], heroes[1], heroes[2], far};
  living_entity* rat = kit.spawn(type, {0, 0, 0}, OBJ_CREATURE, 5);
  // Read from one hero and used for all four, which relies on them starting with equal experience.
  const uint32_t before = far->experience;
  rat->change_hp(-1000, heroes[0]->handle);
  ASSERT_LE(rat->hp, 0.0f);
  rat->die();
  // r = 5 / 5 = 1, so the total is 20 x 1 x 2 = 40 and each hero gets 13.
  EXPECT_STREQ(rat->float_text, "+40 xp");
  // 40 / 3 is 13 with the remainder dropped. Had the far hero been counted, each share would be
  // 10. The floating text shows the total before the split.
  for (living_entity* h : heroes) EXPECT_EQ(h->experience, before + 13u);
  EXPECT_EQ(far->experience, before);
  EXPECT_EQ(rat->type, OBJ_DEAD_CREATURE);
  EXPECT_TRUE(rat->state & ES_DOWN);
  EXPECT_EQ(entity_first(entity_dead_list()), rat);
}

// What the controlled-hero hook returns. The lambda captures nothing, so the test changes its
// answer through this pointer.
const living_entity* In_control = nullptr;

// The party's heroes fight as one AI group. A hero who falls leaves it (a
// fallen leader hands it to the first member left); raised again he stands
// with the group of the hero in control, or heads his own when no other
// hero is in control or every player's hero leads its own (networked).
TEST_F(Death_test, AFallenHeroLeavesTheGroupAndRejoinsWhenRaised) {
  PartyControllerHooks pc;
  pc.controlled = [] { return In_control; };
  party_controller_set_hooks(pc);
  struct Case {
    const char* what;
    int control;  // index of the hero in control when he is raised
    bool networked;
    int joins;  // index of the hero whose group he joins; -1 his own
  } cases[] = {{"another hero in control", 2, false, 2},
               {"himself in control", 1, false, -1},
               {"networked", 2, true, -1}};
  for (const Case& c : cases) {
    // Each case needs an empty table, or groups left from the previous case would spoil the member
    // counts.
    party_table_reset();
    living_entity* h[3];
    const char* names[3] = {"Ruvizo", "Zazuru", "Rivud"};
    for (int i = 0; i < 3; i++) h[i] = kit.spawn(kit.type(names[i]), {float(i), 0, 0}, OBJ_PLAYER);
    kit.party = {h[0], h[1], h[2]};
    In_control = h[0];
    const int g = party_create(h[0]);
    ASSERT_GE(g, 0);
    party_join(g, h[1]);
    party_join(g, h[2]);
    // The leader falls first, then another.
    for (int i : {0, 1}) {
      // Hit points are set directly, so die() alone is responsible for taking the hero out of the
      // group.
      h[i]->hp = 0.0f;
      h[i]->die();
      ASSERT_TRUE(h[i]->state & ES_DOWN) << c.what;
      EXPECT_EQ(h[i]->ai.group, -1) << c.what << ": hero " << i;
    }
    EXPECT_EQ(PartyController[g].member_count, 1) << c.what;
    EXPECT_EQ(PartyController[g].members[0], h[2]->handle) << c.what;
    EXPECT_EQ(PartyController[g].leader, h[2]->handle) << c.what << ": the first left leads";

    In_control = h[c.control];
    // The flag is up only during resurrect() and is cleared at once, so the next case starts
    // without it.
    if (c.networked) GameFlags |= GF_NETWORKED;
    // The first hero stays down, so group g holds only the third. Joining it therefore makes two
    // members and leaves its leader unchanged.
    h[1]->resurrect();
    GameFlags &= ~GF_NETWORKED;
    ASSERT_FALSE(h[1]->state & ES_DOWN) << c.what;
    ASSERT_GE(h[1]->ai.group, 0) << c.what;
    const party_group& now = PartyController[h[1]->ai.group];
    if (c.joins >= 0) {
      EXPECT_EQ(h[1]->ai.group, h[c.joins]->ai.group) << c.what;
      EXPECT_EQ(now.member_count, 2) << c.what;
      EXPECT_EQ(now.leader, h[c.joins]->handle) << c.what;
    } else {
      EXPECT_NE(h[1]->ai.group, g) << c.what;
      EXPECT_EQ(now.member_count, 1) << c.what;
      EXPECT_EQ(now.leader, h[1]->handle) << c.what;
    }
    // Raised twice, he is not listed twice.
    h[1]->hp = 0.0f;
    // Clearing the flag by hand skips die(), so he is still a member of his group when resurrect()
    // runs again.
    h[1]->state &= ~ES_DOWN;
    h[1]->resurrect();
    int listed = 0;
    // Counts over every group, so a stale entry left in another group would show up too.
    for (const party_group& r : PartyController)
      for (int k = 0; k < r.member_count; k++) listed += r.members[k] == h[1]->handle;
    EXPECT_EQ(listed, 1) << c.what;
    for (living_entity* e : h) e->flags |= OF_DELETE;
    // The list is emptied before the heroes are deleted, so it keeps no pointers to them.
    kit.party.clear();
    objects_delete_pending();
  }
  // The pointer would otherwise refer to a hero deleted in the last case.
  In_control = nullptr;
  party_controller_set_hooks(PartyControllerHooks{});
  party_table_reset();
}

TEST_F(Death_test, ExperienceTotalFollowsTheLevelRatio) {
  const int type = creature("Mummy", 4, 30);
  for (int level : {1, 2, 4, 8, 12}) {
    living_entity* e = kit.spawn(type, {0, 0, 0}, OBJ_CREATURE, level);
    const float r = level / 4.0f;
    // Linear below the type's own level, a power of 1.25 above it; both give 1 at equal levels.
    // Level 2 against 4 gives 30 x 0.5 x 2 = 30, level 8 gives 30 x 2.378 x 2, about 142.7.
    const float q = r < 1 ? r : std::pow(r, 1.25f);
    EXPECT_NEAR(death_experience_total(e, 1), 30.0f * q * 2.0f, 1e-3f) << level;
  }
}

TEST_F(Death_test, LevelGainRaisesPointsFromTheExperienceTable) {
  living_entity* hero = kit.spawn(kit.type("Zazuru"), {0, 0, 0}, OBJ_PLAYER);
  const float hp_base = hero->max_hp_base;
  const int ap_base = hero->max_ap_base;
  ASSERT_EQ(hero->level, 1);
  hero->add_experience(static_cast<int>(xp_for_level(2)), false, false);
  EXPECT_EQ(hero->level, 2);
  // Zazuru's row gains 12 HP and 2 AP a level in the demo table.
  EXPECT_EQ(hero->max_hp_base, hp_base + 12.0f);
  EXPECT_EQ(hero->max_ap_base, ap_base + 2);
  // Gaining a level also fills the hit points up to the new maximum.
  EXPECT_EQ(hero->hp, static_cast<float>(hero->get_max_points(0)));
  EXPECT_STREQ(hero->float_text, "+Level!");
  ASSERT_FALSE(kit.hud.empty());
  EXPECT_EQ(kit.hud.back(), std::string(hero->get_name()) + " gained level 2!");
}

TEST_F(Death_test, RingSummonIsAnnouncedWhenTheCounterReachesSixtyThousand) {
  // Exactly 60,000 announces (the ring's description unlocks there too).
  kit.named_ints["fire_ring_xp"] = 59999;
  ring_add_xp("Ring of Fire", 1, 1000000);
  EXPECT_EQ(kit.named_ints["fire_ring_xp"], 60000);
  ASSERT_EQ(kit.hud.size(), 1u);
  EXPECT_EQ(kit.hud[0], "Ruvizo acquired Summon Blood Elemental!");
  ring_add_xp("Ring of Fire", 5, 1000000);
  EXPECT_EQ(kit.hud.size(), 1u) << "announced once";
  // The cap holds the counter; dragons need their ring in the party.
  kit.named_ints["water_ring_xp"] = 59000;
  // 59000 + 5000 would be 64000, but the cap stops it at 59500. The next call goes past 60000 and
  // still adds no message.
  ring_add_xp("Ring of Water", 5000, 59500);
  EXPECT_EQ(kit.named_ints["water_ring_xp"], 59500);
  ring_add_xp("Ring of Water", 5000, 100000);
  EXPECT_EQ(kit.hud.size(), 1u);
  rings_add_xp_all(10, 1000000);
  EXPECT_EQ(kit.named_ints["dark_ring_xp"], 10);
}

TEST_F(Death_test, LootGoesIntoABagWithEverythingDropped) {
  const int type = creature("Red Minotaur", 1, 5, "+Drop: \"Dagger\" 100\r\n+Drop: \"Health Tonic\" 100\r\n");
  living_entity* e = kit.spawn(type, {2, 0, 2});
  e->change_hp(-1000, -1);
  e->die();
  container_object* bag = only_container();
  ASSERT_TRUE(bag);
  const std::vector<std::string> names = bag_items(bag);
  // The claws do not drop; both table drops do.
  EXPECT_EQ(names, (std::vector<std::string>{"Dagger", "Health Tonic"}));
  EXPECT_EQ(bag->creation_value, 0.0f) << "a sure drop makes a plain bag";
  // The bag may land up to a unit away from the body, so only its height is checked closely.
  EXPECT_NEAR(bag->pos.x, 2.0f, 1.0f);
  EXPECT_NEAR(bag->pos.y, 0.2f, 1e-4f);
}

TEST_F(Death_test, LootBagTakeAllFillsTheInventory) {
  const int type = creature("Red Minotaur", 1, 5, "+Drop: \"Dagger\" 100\r\n+Drop: \"Club\" 100\r\n");
  // Undoes the fixture's zero, so the bag holds gold plus the two sure drops, three items in all.
  Chance_to_drop_gold = 1.0f;
  const uint32_t gold = Party_inventory.gold;
  living_entity* e = kit.spawn(type, {0, 0, 0}, OBJ_CREATURE, 3);
  e->change_hp(-1000, -1);
  e->die();
  container_object* bag = only_container();
  ASSERT_TRUE(bag);
  ASSERT_EQ(bag->count, 3);
  EXPECT_TRUE(bag->get_item(0)->is_gold()) << "gold goes first";
  // Read before the pickup loop empties the bag, since the party's gold is checked against it
  // afterwards. A level 3 creature gives at most 3 x 10.
  const int quantity = bag->get_item(0)->quantity;
  EXPECT_GE(quantity, 1);
  EXPECT_LE(quantity, 3 * 10);
  while (bag->count > 0) party_inventory_pickup(bag->get_item(0), true);
  EXPECT_EQ(Party_inventory.gold, gold + static_cast<uint32_t>(quantity));
  EXPECT_GE(party_inventory_find_by_index(item_lookup("Dagger")), 0);
  EXPECT_GE(party_inventory_find_by_index(item_lookup("Club")), 0);
}

TEST_F(Death_test, ContainersMergeGoldKeepSixteenAndNumberForty) {
  item_pool_init();
  container_object* c = container_create({0, 0, 0}, 0.0f);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->type, OBJ_CONTAINER);
  EXPECT_EQ(c->radius, 1.0f);
  const int look = c->look_item;
  // Either look is accepted for a new container.
  EXPECT_TRUE(look == item_lookup("backpack") || look == item_lookup("leather bag"));
  const matrix m(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  auto drop = [&](const char* name, int q) { return ground_item_drop(item_create_by_name(name), {0, 0, 0}, m, q, -1, -1); };
  ASSERT_TRUE(c->add_item(drop("Club", 1)));
  // Added second, yet it ends up in slot 0 and pushes the club to slot 1.
  ASSERT_TRUE(c->add_item(drop("Gold", 25)));
  EXPECT_TRUE(c->get_item(0)->is_gold());
  EXPECT_STREQ(c->get_item(1)->item->info->name, "Club");
  ground_item* more = drop("Gold", 10);
  // The handle is saved first because merging removes the ground item, after which the pointer
  // must not be used. The stack becomes 25 + 10 = 35 and the count stays 2.
  const int handle = more->handle;
  ASSERT_TRUE(c->add_item(more));
  EXPECT_EQ(c->count, 2);
  EXPECT_EQ(c->get_item(0)->quantity, 35);
  EXPECT_EQ(obj_from_handle(handle), nullptr) << "the merged ground item is gone";
  while (c->count < CONTAINER_ITEMS) ASSERT_TRUE(c->add_item(drop("Dagger", 1)));
  ground_item* seventeenth = drop("Dagger", 1);
  // A full container refuses the item and leaves it without an owner.
  EXPECT_FALSE(c->add_item(seventeenth));
  EXPECT_EQ(seventeenth->container, nullptr);
  ground_item* second = c->get_item(1);
  c->remove_item(second);
  EXPECT_EQ(second->container, nullptr);
  EXPECT_EQ(c->count, CONTAINER_ITEMS - 1);
  // Removal closes the gap, so the free slot is the last one and not the one that was emptied.
  EXPECT_EQ(c->get_item(CONTAINER_ITEMS - 1), nullptr);
  ground_item* first = c->get_item(0);
  c->deinit();
  EXPECT_EQ(c->type, OBJ_FREE);
  EXPECT_EQ(first->container, nullptr);
  EXPECT_EQ(first->type, OBJ_GROUND_ITEM) << "items stay in the world";
  // The full number can be created only because deinit() above gave its slot back. One more
  // returns null.
  for (int i = 0; i < MAX_CONTAINERS; i++) ASSERT_TRUE(container_create({0, 0, 0}, 0.0f));
  EXPECT_EQ(container_create({0, 0, 0}, 0.0f), nullptr);
  containers_release();
}

TEST_F(Death_test, SpellCooldownsOfCreaturesAreShared) {
  living_entity* rat = kit.spawn(kit.type("Rat"), {0, 0, 0});
  EXPECT_FALSE(rat->is_on_cooldown(17));
  rat->start_cooldown(28, 2.0f, 0.0f);
  // Starting spell 28 also blocks 17 and 30 for a creature, whereas the hero below blocks only the
  // spell he used.
  for (int s : {17, 28, 30}) EXPECT_TRUE(rat->is_on_cooldown(s)) << s;
  objects_frame(0.0f, static_cast<uint32_t>(timer_game_clock) + 100000);
  for (int s : {17, 28, 30}) EXPECT_FALSE(rat->is_on_cooldown(s)) << s;
  living_entity* hero = kit.spawn(kit.type("Zazuru"), {1, 0, 0}, OBJ_PLAYER);
  hero->start_cooldown(5, 1.0f, 0.5f);
  EXPECT_TRUE(hero->is_on_cooldown(5));
  EXPECT_FALSE(hero->is_on_cooldown(6));
  // 1.6 is just past the two times given, 1.0 + 0.5, added together.
  kit.advance(1.6f);
  EXPECT_FALSE(hero->is_on_cooldown(5));
}

}  // namespace

// The award shown over the fallen creature keeps its size: what does not fit
// the floating text's ten characters is shown in thousands or millions, never
// cut to its first digits.
TEST(DeathAward, TextFitsWithoutLosingDigits) {
  // The cases sit on both sides of each switch. "+999999 xp" is exactly ten characters, so one
  // more point moves to thousands; "+99999k xp" is ten again, so 100000000 moves to millions.
  // Division drops the rest: 99999999 shows as 99999k.
  const struct {
    int amount;
    const char* text;
  } cases[] = {
      {40, "+40 xp"},           {999999, "+999999 xp"}, {1000000, "+1000k xp"},
      {99999999, "+99999k xp"}, {100000000, "+100M xp"},  {2147483647, "+2147M xp"},
  };
  for (const auto& c : cases) {
    // Larger than the floating text limit, so a text that is too long fails the length check
    // instead of being cut by the buffer.
    char text[24];
    experience_award_text(c.amount, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.amount;
    EXPECT_LE(strlen(text), static_cast<size_t>(FLOAT_TEXT_LEN)) << c.amount;
  }
}
