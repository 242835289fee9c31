// The party inventory and the equipment slots of living entities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/spells.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "tests/support/world_kit.h"

namespace {

using PartyInventoryTest = WorldTest;

// Turns an item name into its index in Item_infos. A missing name is reported along with the name,
// and -1 is returned. EXPECT_GE is used because the ASSERT macros return without a value and so do
// not compile in a function that returns int.
int index_of(const char* name) {
  const int i = item_lookup(name);
  EXPECT_GE(i, 0) << name;
  return i;
}

TEST_F(PartyInventoryTest, NewGameHasThirtyGoldAndGoldGoesToThePurse) {
  EXPECT_EQ(Party_inventory.gold, 30u);
  EXPECT_EQ(Party_inventory.count, 0);
  matrix m(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  // The pile holds 45 coins, so the purse goes from 30 to 75. Gold takes no inventory row, and the
  // ground object is released once it has been picked up.
  ground_item* g = ground_item_drop(item_create_by_name("Gold"), {0, 0, 0}, m, 45, -1, -1);
  ASSERT_NE(g, nullptr);
  party_inventory_pickup(g, true);
  EXPECT_EQ(Party_inventory.gold, 75u);
  EXPECT_EQ(Party_inventory.count, 0);
  EXPECT_EQ(g->type, OBJ_FREE);
  console_execute("add_gold 100");
  EXPECT_EQ(Party_inventory.gold, 175u);
  EXPECT_EQ(kit.output.back(), "Added 100 gold to party.");
  // Taking 1000 from 175 stops at 0. The purse is unsigned, so a plain subtraction would wrap
  // round to a huge amount.
  console_execute("add_gold -1000");
  EXPECT_EQ(Party_inventory.gold, 0u);
}

TEST_F(PartyInventoryTest, IdenticalItemsStackAndChargesAreCapped) {
  const int sword = index_of("Short Sword");
  // The count is taken as a baseline, so the test does not depend on how many instances exist
  // already.
  const int live = Num_live_items;
  party_inventory_add(item_create(sword), 1, true);
  party_inventory_add(item_create(sword), 1, true);
  ASSERT_EQ(Party_inventory.count, 1);
  // The two swords share one row: the first instance stands for the whole stack and the row's
  // count says how many there are. That is why the second instance can be freed.
  EXPECT_EQ(Party_inventory.entries[0].count, 2u);
  EXPECT_EQ(Num_live_items, live + 1) << "the second instance is freed";
  // A wand of three charges: charges add, never beyond the start.
  const int wand = index_of("Health Tonic");
  Item_infos[wand].use_effect->charges = 3;
  // With disposable at 0 the item is not used up, so a second one adds its charges to the first
  // instead of raising the row's count. Both fields belong to the shared item type and have to be
  // set before the items are added.
  Item_infos[wand].use_effect->disposable = 0.0f;
  party_inventory_add_by_index(wand, 1, 1, true);
  party_inventory_add_by_index(wand, 1, -1, true);
  const int at = party_inventory_find_by_index(wand);
  ASSERT_GE(at, 0);
  // The row ends with a count of 1 and three charges, the number the type starts with.
  EXPECT_EQ(Party_inventory.entries[at].count, 1u);
  EXPECT_EQ(Party_inventory.entries[at].item->charges, 3);
}

TEST_F(PartyInventoryTest, TheFullInventoryDropsTheNextItem) {
  const int ring = index_of("Ring of Fire");
  for (int i = 0; i < MAX_PARTY_INVENTORY; i++) {
    // The rows are written directly because party_inventory_add would stack equal rings into a
    // single row and never fill the table.
    Party_inventory.entries[i] = InventoryEntry{1, item_create(ring)};
    if (!Party_inventory.entries[i].item) {
      // The pool is smaller than the table: fill the rest with empty stacks.
      Party_inventory.entries[i] = InventoryEntry{1, nullptr};
    }
  }
  // Writing the rows by hand leaves the count untouched, so it has to be set to match them.
  Party_inventory.count = MAX_PARTY_INVENTORY;
  // Counted before the dagger is created. Getting the same number back at the end therefore means
  // the dagger was freed.
  const int live = Num_live_items;
  item_instance* extra = item_create_by_name("Dagger");
  ASSERT_NE(extra, nullptr);
  // The inventory takes over the instance even when it has no room for it, so the caller must not
  // use or free extra afterwards.
  party_inventory_add(extra, 1, false);
  EXPECT_EQ(Party_inventory.count, MAX_PARTY_INVENTORY);
  EXPECT_EQ(Num_live_items, live) << "the dropped item is freed";
}

// Picked up from the ground into a full inventory, a new kind stays where it
// lies, item and all; gold and a kind the party holds still go in.
TEST_F(PartyInventoryTest, AFullInventoryLeavesANewKindOnTheGroundAndTakesGoldAndAHeldKind) {
  const int ring = index_of("Ring of Fire");
  for (int i = 0; i < MAX_PARTY_INVENTORY; i++) Party_inventory.entries[i] = InventoryEntry{1, item_create(ring)};
  Party_inventory.count = MAX_PARTY_INVENTORY;
  // Checks that the instance pool had a ring for the last row too, since the test needs a table
  // filled with real items.
  ASSERT_NE(Party_inventory.entries[MAX_PARTY_INVENTORY - 1].item, nullptr);
  matrix m(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  item_instance* dagger = item_create_by_name("Dagger");
  ground_item* g = ground_item_drop(dagger, {0, 0, 0}, m, 1, -1, -1);
  ASSERT_NE(g, nullptr);
  // Counted after the dagger was put on the ground, so a refused pickup has to leave this number
  // as it is.
  const int live = Num_live_items;
  EXPECT_FALSE(party_inventory_has_room(dagger));
  EXPECT_FALSE(party_inventory_pickup(g, true));
  EXPECT_NE(g->type, OBJ_FREE) << "still lying there";
  EXPECT_EQ(g->item, dagger);
  EXPECT_EQ(Num_live_items, live) << "nothing freed";
  EXPECT_EQ(party_inventory_find_by_index(index_of("Dagger")), -1);

  ground_item* gold = ground_item_drop(item_create_by_name("Gold"), {0, 0, 0}, m, 12, -1, -1);
  // Two more rings for a kind that is already held. They join the row that
  // party_inventory_find_by_index returns, which goes from 1 to 3 while the number of rows stays
  // the same.
  ground_item* more = ground_item_drop(item_create(ring), {0, 0, 0}, m, 2, -1, -1);
  ASSERT_TRUE(gold && more);
  const uint32_t purse = Party_inventory.gold;
  EXPECT_TRUE(party_inventory_pickup(gold, true));
  EXPECT_EQ(Party_inventory.gold, purse + 12);
  EXPECT_TRUE(party_inventory_pickup(more, true));
  EXPECT_EQ(Party_inventory.entries[party_inventory_find_by_index(ring)].count, 3u);
  EXPECT_EQ(Party_inventory.count, MAX_PARTY_INVENTORY);

  // A row freed, the dagger goes in.
  party_inventory_remove(MAX_PARTY_INVENTORY - 1, true, false);
  // This is the same ground item that was refused above. It can be tried again because the refusal
  // left both the object and its instance alone.
  EXPECT_TRUE(party_inventory_pickup(g, true));
  EXPECT_GE(party_inventory_find_by_index(index_of("Dagger")), 0);
}

TEST_F(PartyInventoryTest, SortGroupsByKindThenIndex) {
  // Eight different items in mixed order. Since no two are alike, none of them stack and each gets
  // a row of its own.
  for (const char* name : {"Ring of Jade", "Chain Mail", "Health Tonic", "Long Sword", "Backpack", "Short Sword",
                           "Servant's Boots", "Ring of Fire"}) {
    party_inventory_add_by_name(name, 1, -1, false);
  }
  party_inventory_sort(Party_inventory.entries, Party_inventory.count);
  int last_kind = -1, last_index = -1;
  for (int i = 0; i < Party_inventory.count; i++) {
    // An instance points at its entry in Item_infos, so subtracting the start of the table gives
    // the index.
    const int index = static_cast<int>(Party_inventory.entries[i].item->info - Item_infos);
    const int kind = party_item_kind(index);
    // The kind may stay or rise from row to row but must not fall. Indices are compared within one
    // kind only, and strictly, because equal items would have shared a row.
    ASSERT_GE(kind, last_kind) << i;
    if (kind == last_kind) {
      EXPECT_GT(index, last_index) << i;
    }
    last_kind = kind;
    last_index = index;
  }
  EXPECT_EQ(party_item_kind(index_of("Long Sword")), PIK_WEAPON);
  EXPECT_EQ(party_item_kind(index_of("Chain Mail")), PIK_ARMOUR);
  EXPECT_EQ(party_item_kind(index_of("Health Tonic")), PIK_USABLE);
  EXPECT_EQ(party_item_kind(index_of("Ring of Fire")), PIK_WEARABLE);
  EXPECT_EQ(party_item_kind(index_of("Backpack")), PIK_OTHER);
  // An index below the table gets its own answer instead of a read outside Item_infos.
  EXPECT_EQ(party_item_kind(-1), PIK_BAD);
  // Equal indices keep their order.
  IndexValuePair pairs[] = {{5, 1}, {3, 2}, {5, 3}, {3, 4}};
  // The sort goes by the first number and is stable: the two 3s come first with values 2 and 4 in
  // their old order, then the two 5s with 1 and 3.
  party_inventory_sort_pairs(pairs, 4);
  EXPECT_EQ(pairs[0].value, 2);
  EXPECT_EQ(pairs[1].value, 4);
  EXPECT_EQ(pairs[2].value, 1);
  EXPECT_EQ(pairs[3].value, 3);
}

TEST_F(PartyInventoryTest, TwoHandedWeaponsDisplaceWeaponAndShield) {
  living_entity* e = kit.spawn(kit.type("Rat"), {0, 0, 0});
  const int axe = index_of("Axe");
  const int shield = index_of("Chain Mail");
  // The slots of two ordinary items are rewritten so that they act as a two-handed weapon and a
  // shield. This has to be done before they are equipped.
  Item_infos[axe].slot = SLOT_TWO_HANDED;
  Item_infos[shield].slot = SLOT_SHIELD;
  // The rat comes with a weapon already in its hand, which the two-handed one will push out.
  item_instance* claws = e->equipment[EQ_WEAPON];
  item_instance* s = item_create(shield);
  item_instance *out1, *out2;
  entity_equip_item(&out1, &out2, e, EQ_SHIELD, s);
  EXPECT_EQ(out1, nullptr);
  EXPECT_EQ(e->equipment[EQ_SHIELD], s);
  item_instance* two = item_create(axe);
  entity_equip_item(&out1, &out2, e, EQ_WEAPON, two);
  // The first output is what the target slot itself held, the second what had to leave the other
  // hand.
  EXPECT_EQ(out1, claws);
  EXPECT_EQ(out2, s);
  EXPECT_EQ(e->equipment[EQ_WEAPON], two);
  EXPECT_EQ(e->equipment[EQ_SHIELD], nullptr);
  // Items handed back belong to the caller. The claws are freed here, while the shield in out2 is
  // kept for the next step.
  item_free(out1);
  // A shield while the two-handed weapon is held returns it.
  entity_equip_item(&out1, &out2, e, EQ_SHIELD, out2);
  // The shield slot was empty, so the weapon pushed out of the other hand comes back in the first
  // output this time. The weapon slot stays empty afterwards.
  EXPECT_EQ(out1, two);
  EXPECT_EQ(out2, nullptr);
  EXPECT_EQ(e->equipment[EQ_WEAPON], nullptr);
  item_free(out1);
}

TEST_F(PartyInventoryTest, WhatTheSlotHeldIsHandedBack) {
  living_entity* e = kit.spawn(kit.type("Rat"), {0, 0, 0});
  item_instance* fire = item_create_by_name("Ring of Fire");
  item_instance* jade = item_create_by_name("Ring of Jade");
  item_instance* water = item_create_by_name("Ring of Water");
  item_instance *out1, *out2;
  entity_equip_item(&out1, &out2, e, EQ_RING1, fire);
  entity_equip_item(&out1, &out2, e, EQ_RING2, jade);
  EXPECT_EQ(out1, nullptr);
  EXPECT_EQ(e->equipment[EQ_RING1], fire);
  entity_equip_item(&out1, &out2, e, EQ_RING1, water);
  EXPECT_EQ(out1, fire);
  EXPECT_EQ(out2, nullptr);
  EXPECT_EQ(e->equipment[EQ_RING1], water);
  // Replacing the ring in one slot must not disturb the one in the other.
  EXPECT_EQ(e->equipment[EQ_RING2], jade);
  item_free(out1);
  // An item whose rules empty another slot, put where a ring is: the ring
  // comes back rather than being lost.
  item_instance* amulet = item_create_by_name("Cloudy Amulet#Amulet of Shadows");
  entity_equip_item(&out1, &out2, e, EQ_RING2, amulet);
  EXPECT_EQ(out1, jade);
  EXPECT_EQ(e->equipment[EQ_RING2], amulet);
  item_free(out1);
  // A slot outside the block takes nothing.
  item_instance* extra = item_create_by_name("Ring of Stone");
  // NUM_EQUIPMENT_SLOTS is the first index past the last slot. The call stores nothing, so the
  // ring still belongs to the test and is freed by it.
  entity_equip_item(&out1, &out2, e, NUM_EQUIPMENT_SLOTS, extra);
  EXPECT_EQ(out1, nullptr);
  item_free(extra);
}

TEST_F(PartyInventoryTest, HeavyArmourSwitchesTheHeroSkin) {
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
  FakeModel* m = kit.model(hero);
  EXPECT_EQ(m->skin(), 0);
  EXPECT_EQ(m->layer_textures[4], "Ruvizo05.tga");  // layer 0 (skin) is mesh layer 4
  const int mail = index_of("Chain Mail");
  Item_infos[mail].slot = SLOT_HEAVY;
  // The demo table restricts Chain Mail to Zazuru and Rivud, so the mask is widened to the low
  // four bits before Ruvizo puts it on.
  Item_infos[mail].restriction = 15;
  // Row 4 holds the heavy variant of Ruvizo, whose light textures are in row 0; column 0 is the
  // body texture.
  Item_infos[mail].armor.textures[4][0] = "plate_body_r.tga";
  item_instance *out1, *out2;
  item_instance* plate = item_create(mail);
  entity_equip_item(&out1, &out2, hero, EQ_TORSO, plate);
  EXPECT_EQ(m->skin(), 1);
  EXPECT_EQ(m->layer_textures[0], "plate_body_r.tga");  // torso layer 1 is mesh layer 0
  // While heavy armour is worn, the armour model is taken from the render masks of the torso item.
  // It goes back to the hero's default once the armour is off.
  EXPECT_EQ(hero->select_armour_model(), hero->equipment[EQ_TORSO]->info->render_masks[1]);
  // Taking it off restores the light skin and the defaults.
  item_free(entity_unequip_slot(hero, EQ_TORSO, true));
  EXPECT_EQ(m->skin(), 0);
  EXPECT_EQ(m->layer_textures[0], "Torso_Uwear_Ruvz.tga");
  EXPECT_EQ(hero->select_armour_model(), 6);
  // Rivadara has no heavy skin.
  living_entity* rivadara = kit.spawn(kit.type("Rivadara"), {3, 0, 0}, OBJ_PLAYER);
  // The same heavy item as before, so the skin staying at 0 comes from the hero and not from the
  // armour.
  entity_equip_item(&out1, &out2, rivadara, EQ_TORSO, item_create(mail));
  EXPECT_EQ(kit.model(rivadara)->skin(), 0);
}

TEST_F(PartyInventoryTest, UnequippingClampsPointsToTheNewMaximum) {
  living_entity* hero = kit.spawn(kit.type("Zazuru"), {0, 0, 0}, OBJ_PLAYER);
  const int mail = index_of("Chain Mail");  // +5 MaxHP
  item_instance *out1, *out2;
  entity_equip_item(&out1, &out2, hero, EQ_TORSO, item_create(mail));
  const int with = hero->get_max_points(0);
  EXPECT_EQ(with, static_cast<int>(hero->max_hp_base) + 5);
  // The hero is filled up to the raised maximum, which leaves the points 5 above the limit as soon
  // as the mail comes off.
  hero->hp = static_cast<float>(with);
  item_free(entity_unequip_slot(hero, EQ_TORSO, false));
  EXPECT_FLOAT_EQ(hero->hp, static_cast<float>(with - 5));
  // The search goes by item type and returns the slot, or -1 when nothing of that type is worn.
  // The next line is the matching case that finds something.
  EXPECT_EQ(entity_find_equipped(hero, &Item_infos[mail]), -1);
  EXPECT_EQ(entity_find_equipped(hero, hero->equipment[EQ_WEAPON]->info), EQ_WEAPON);
}

TEST_F(PartyInventoryTest, TheServantOutfitNeedsEveryPiece) {
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
  EXPECT_FALSE(entity_wears_servant_outfit(hero));
  item_instance *out1, *out2;
  // Three of the four pieces go on here, and the leggings are held back so that the check after
  // the loop fails for one missing piece. Spelling out std::pair in the first entry is what lets
  // the type of the whole list be deduced.
  for (auto [name, slot] : {std::pair{"Servant's Gloves", EQ_HANDS}, {"Servant's Boots", EQ_FEET},
                            {"Servant's Blouse", EQ_TORSO}}) {
    entity_equip_item(&out1, &out2, hero, slot, item_create_by_name(name));
  }
  EXPECT_FALSE(entity_wears_servant_outfit(hero));
  entity_equip_item(&out1, &out2, hero, EQ_LEGS, item_create_by_name("Servant's Leggings"));
  EXPECT_TRUE(entity_wears_servant_outfit(hero));
  EXPECT_EQ(kit.model(hero)->layer_textures[0], "servant_body.tga");
}

TEST_F(PartyInventoryTest, UsingAnItemCastsAndSpendsIt) {
  int casts = 0;
  static int* counter;
  // The hook captures nothing and reaches the local counter through a static pointer, which has to
  // be set on each run because casts is a new variable every time.
  counter = &casts;
  InventoryHooks h;
  h.cast = [](living_entity*, int, living_entity*, const vector*, const item_instance*, int) { (*counter)++; };
  inventory_set_hooks(h);
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
  party_inventory_add_by_name("Health Tonic", 2, -1, true);
  ASSERT_EQ(Party_inventory.count, 1);
  EXPECT_TRUE(party_inventory_use_item(hero, 0, hero, nullptr, 0));
  EXPECT_EQ(Party_inventory.entries[0].count, 1u);
  EXPECT_TRUE(party_inventory_use_item(hero, 0, hero, nullptr, 0));
  EXPECT_EQ(Party_inventory.count, 0);
  // The second use emptied the stack and removed its row, so row 0 now lies past the count. The
  // use is refused and makes no cast, which keeps the total at 2.
  EXPECT_FALSE(party_inventory_use_item(hero, 0, hero, nullptr, 0));
  EXPECT_EQ(casts, 2);
  // The default hooks must be put back: the lambda would otherwise stay installed for later tests
  // and write through a pointer to a variable that no longer exists.
  inventory_set_hooks(InventoryHooks{});
}

// Nothing is installed here: the cast a used item makes is the game's own.
TEST_F(PartyInventoryTest, AUsedTonicHealsItsUserAndAnEquippedCharmSpendsACharge) {
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
  hero->level = 4;
  Spells[0].die = 8;
  const float max = static_cast<float>(hero->get_max_points(0));
  // The tonic names no level: the user's own level of eight-sided dice.
  auto expected_heal = [&](int seed) {
    kit.seed(seed);
    float sum = 0.0f;
    for (int i = 0; i < hero->level; i++) sum += std::floor(frand() * 8 + 1.0f);
    kit.seed(seed);
    return sum;
  };
  party_inventory_add_by_name("Health Tonic", 2, -1, true);
  hero->hp = 1.0f;
  float heal = expected_heal(11);
  ASSERT_TRUE(party_inventory_use_item(hero, 0, hero, &hero->pos, 0));
  // The expected value is capped because the rolls could take the hero past the maximum.
  EXPECT_FLOAT_EQ(hero->hp, std::min(max, 1.0f + heal));
  EXPECT_EQ(Party_inventory.entries[0].count, 1u);

  // A charm of three charges worn at the neck, used on its wearer.
  const int tonic = index_of("Health Tonic");
  Item_infos[tonic].use_effect->charges = 3;
  // From here on the tonic type is not used up, so using it costs a charge rather than the item.
  Item_infos[tonic].use_effect->disposable = 0.0f;
  item_instance* charm = item_create(tonic);
  charm->charges = 3;
  // The charm is put straight into the slot, past the equip rules, because the subject here is the
  // use of a worn item.
  hero->equipment[EQ_NECK] = charm;
  hero->hp = 2.0f;
  heal = expected_heal(12);
  ASSERT_TRUE(entity_use_equipped_item(hero, EQ_NECK, hero, &hero->pos, 0));
  EXPECT_FLOAT_EQ(hero->hp, std::min(max, 2.0f + heal));
  // One of three charges is spent and the charm stays worn.
  EXPECT_EQ(charm->charges, 2);
}

}  // namespace
