// What a character holds, drawn in the world: each held item's model at the
// bone its type's prop tags name, turned and moved with the holder; paged
// into the holder's own paging slots the first time it is seen.
#include "Orrimund/held_items_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/item_paging.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/rendering/scene.h"
#include "quarn/ca/vim.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

namespace {

VimMesh Mesh;
int Loads = 0;
bool Load_fails = false;

class HeldItems : public WorldTest {
 protected:
  void SetUp() override {
    Mesh = VimMesh{};
    Mesh.radius = 0.6f;
    Loads = 0;
    Load_fails = false;
    real = item_paging_set_loader({[](const char*) -> void* {
                                     Loads++;
                                     return Load_fails ? nullptr : &Mesh;
                                   },
                                   nullptr, nullptr});
    item_paging_reset();
    held_items_level_start();
  }
  void TearDown() override {
    item_paging_set_loader(real);
    item_paging_reset();
    held_items_level_start();
  }
  void hold(living_entity* e, int slot, const char* name) {
    if (slot == EQ_SHIELD) {
      // The demo has no shield: a bag made one, put straight in the hand.
      const int index = item_lookup(name);
      ASSERT_GE(index, 0);
      Item_infos[index].slot = SLOT_SHIELD;
      e->equipment[EQ_SHIELD] = item_create(index);
      return;
    }
    item_instance *out1 = nullptr, *out2 = nullptr;
    entity_equip_item(&out1, &out2, e, slot, item_create_by_name(name));
    item_free(out1);
    item_free(out2);
  }
  ItemMeshLoader real;
};

// The tags' places in the kit's figures, and a point carried by the
// holder's heading (turned about the vertical, then moved).
const vector Weapon_tag(-0.3f, 1.0f, 0.2f), Shield_tag(0.3f, 1.1f, 0.1f);
vector carried(const vector& at, float heading, const vector& local) {
  const float c = std::cos(heading), s = std::sin(heading);
  return vector(at.x + local.x * c + local.z * s, at.y + local.y, at.z - local.x * s + local.z * c);
}

}  // namespace

TEST_F(HeldItems, TheWeaponAndShieldSitAtTheirTagsAndTurnWithTheHolder) {
  living_entity* hero = kit.spawn(kit.type("Rivud"), {0, 0, 0}, OBJ_PLAYER);
  hold(hero, EQ_WEAPON, "Short Sword");
  hold(hero, EQ_SHIELD, "Leather Bag");
  ASSERT_TRUE(hero->equipment[EQ_WEAPON] && hero->equipment[EQ_SHIELD]);
  for (float heading : {0.0f, 1.2f, -2.5f}) {
    const vector at(2.0f, 0.5f, -3.0f);
    hero->place_at_point(at, heading, 0);
    HeldModel held[3];
    ASSERT_EQ(held_models(hero, false, held), 2) << heading;
    EXPECT_EQ(held[0].equipment_slot, EQ_WEAPON);
    EXPECT_EQ(held[0].info, hero->equipment[EQ_WEAPON]->info);
    const vector w = carried(hero->pos, heading, Weapon_tag), s = carried(hero->pos, heading, Shield_tag);
    EXPECT_NEAR(held[0].pos.x, w.x, 1e-4f) << heading;
    EXPECT_NEAR(held[0].pos.y, w.y, 1e-4f) << heading;
    EXPECT_NEAR(held[0].pos.z, w.z, 1e-4f) << heading;
    EXPECT_NEAR(held[0].orient.forward.x, hero->orient.forward.x, 1e-5f);
    EXPECT_NEAR(held[0].orient.forward.z, hero->orient.forward.z, 1e-5f);
    EXPECT_EQ(held[1].equipment_slot, EQ_SHIELD);
    EXPECT_NEAR(held[1].pos.x, s.x, 1e-4f) << heading;
    EXPECT_NEAR(held[1].pos.z, s.z, 1e-4f) << heading;
  }
  // Paged once each, into the hero's own two slots (Rivud is kind 2).
  EXPECT_EQ(Loads, 2);
  EXPECT_EQ(item_paging_slot_item(4), static_cast<int>(hero->equipment[EQ_WEAPON]->info - Item_infos));
  EXPECT_EQ(item_paging_slot_item(5), static_cast<int>(hero->equipment[EQ_SHIELD]->info - Item_infos));
  // The scene gets one attachment each, at the model's place and size.
  SceneAttachment out[4];
  ASSERT_EQ(scene_held_items(hero->handle, out, 4), 2);
  EXPECT_FLOAT_EQ(out[0].radius, 0.6f);
  EXPECT_NE(out[0].handle, out[1].handle);
  EXPECT_EQ(scene_held_items(hero->handle, out, 1), 1) << "no more than the room";
}

TEST_F(HeldItems, WhatIsNotDrawn) {
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
  HeldModel held[3];
  ASSERT_TRUE(hero->equipment[EQ_WEAPON]) << "a hero starts with his type's weapon";
  item_free(entity_unequip_slot(hero, EQ_WEAPON, false));
  EXPECT_EQ(held_models(hero, false, held), 0) << "empty hands";
  hold(hero, EQ_WEAPON, "Short Sword");
  hold(hero, EQ_SHIELD, "Leather Bag");
  // In a cutscene a hero's shield stays away; his weapon stays.
  ASSERT_EQ(held_models(hero, true, held), 1);
  EXPECT_EQ(held[0].equipment_slot, EQ_WEAPON);
  // A type that names no prop slot for its weapon holds none in view.
  Character_info* type = const_cast<Character_info*>(hero->character);
  const int was = type->default_prop_tag;
  type->default_prop_tag = PROP_SLOT_NONE;
  ASSERT_EQ(held_models(hero, false, held), 1);
  EXPECT_EQ(held[0].equipment_slot, EQ_SHIELD);
  type->default_prop_tag = was;
  // A model that cannot be read is drawn as nothing, and not read again.
  item_paging_reset();
  Load_fails = true;
  Loads = 0;
  living_entity* other = kit.spawn(kit.type("Zazuru"), {3, 0, 0}, OBJ_PLAYER);
  hold(other, EQ_WEAPON, "Long Sword");
  EXPECT_EQ(held_models(other, false, held), 0);
  EXPECT_EQ(held_models(other, false, held), 0);
  EXPECT_EQ(Loads, 1);
  // In the next level it is asked for again (the file may be there now).
  Load_fails = false;
  held_items_level_start();
  EXPECT_EQ(held_models(other, false, held), 1);
  EXPECT_EQ(Loads, 2);
}

// A kind-206 creature keeps its second weapon as an item index once it is
// set up, its slot empty; it is still held in the off hand, and turns with
// it. Another creature whose second weapon slot is empty holds nothing there.
TEST_F(HeldItems, AKind206CreatureHoldsItsCarriedItemInItsOffHand) {
  CharacterRecord samurai = table_demo_creature("Celestial Samurai", true);
  samurai.default_weapons = {"Long Sword", "Short Sword"};
  const int type = kit.add_type(samurai);
  const vector off_hand(0.35f, 0.9f, -0.15f);
  kit.add_tag(type, "$offhand", off_hand);
  Character_info& info = Character_infos[type];
  ASSERT_EQ(info.kind, 206);
  info.prop_tags[1] = "$offhand";  // the secondary hand
  living_entity* e = kit.spawn(type, {1, 0, 1});
  ASSERT_EQ(e->equipment[EQ_WEAPON2], nullptr);
  const int sword = item_lookup("Short Sword");
  ASSERT_EQ(e->carried_item, sword);
  for (float heading : {0.0f, 2.0f}) {
    e->place_at_point(vector(1.0f, 0.0f, 1.0f), heading, 0);
    HeldModel held[3];
    ASSERT_EQ(held_models(e, false, held), 2) << "the long sword and the carried short sword";
    EXPECT_EQ(held[0].info, e->equipment[EQ_WEAPON]->info);
    EXPECT_EQ(held[1].equipment_slot, 9);
    EXPECT_EQ(held[1].info, &Item_infos[sword]);
    const vector at = carried(e->pos, heading, off_hand);
    EXPECT_NEAR(held[1].pos.x, at.x, 1e-4f) << heading;
    EXPECT_NEAR(held[1].pos.y, at.y, 1e-4f) << heading;
    EXPECT_NEAR(held[1].pos.z, at.z, 1e-4f) << heading;
  }
  // The same index on a creature of another kind is not a held item.
  living_entity* rat = kit.spawn(kit.type("Rat"), {4, 0, 4});
  rat->carried_item = sword;
  Character_info& rat_type = Character_infos[kit.type("Rat")];
  const char* was = rat_type.prop_tags[1];
  rat_type.prop_tags[1] = "$weapon";
  HeldModel held[3];
  for (int i = 0, n = held_models(rat, false, held); i < n; i++) EXPECT_NE(held[i].equipment_slot, 9);
  rat_type.prop_tags[1] = was;
  info.prop_tags[1] = nullptr;
}
