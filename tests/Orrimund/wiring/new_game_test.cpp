// A new game as the program starts one: the title's Start clears the bar,
// the level's party step makes the first hero, and the lesson that sends
// the player to the hot buttons finds Heal and an attack spell there, each
// one a click casts now.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/gamewide.h"
#include "Orrimund/player/party.h"
#include "Orrimund/screens/front_seams.h"
#include "Orrimund/screens/hud.h"
#include "Orrimund/screens/inventory_rules.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"

namespace {

int spell_named(const char* name) {
  for (int i = 0; i < MAX_SPELLS; i++)
    if (Spells[i].name && std::strcmp(Spells[i].name, name) == 0) return i;
  return -1;
}

class NewGame : public WorldTest {
 protected:
  void SetUp() override {
    game_wiring_install_single_player();
    game_state_reset();
    hud_hot_clear();
  }
  void TearDown() override {
    party_free_all();
    party_inventory_clear();
    Full_party = false;
    hud_hot_clear();
    game_state_reset();
    GameFlags = 0;
  }
  // The title's Start, then the level's party step.
  void start_and_make_party() {
    ASSERT_TRUE(start_level("rand-forest01", nullptr));
    game_state_commit();
    game_state_request(GS_GAMEPLAY);
    game_state_commit();
    party_create_for_level();
  }
};

}  // namespace

TEST_F(NewGame, TheFirstHeroFindsHealAndTheFireBoltOnHisHotButtons) {
  const int heal = spell_named("Heal"), bolt = spell_named("Fire Bolt");
  ASSERT_GE(heal, 0);
  ASSERT_GE(bolt, 0);
  ASSERT_NE(Spells[bolt].flags & SPELL_OFFENSIVE, 0u) << "the fire bolt is an attack spell";
  start_and_make_party();
  ASSERT_NE(party_first(), nullptr);
  living_entity* hero = member_entity(party_first());
  ASSERT_NE(hero, nullptr);
  EXPECT_STREQ(hero->get_name(), "Ruvizo");
  ASSERT_EQ(front().party_selected(), 0);
  // Heal, then the fire bolt, each a spell; nothing else on the bar (of the
  // spells the screens cast, he knows only these two at the first level).
  EXPECT_EQ(Hud_hot[0][0].in_use, 1);
  EXPECT_EQ(Hud_hot[0][0].is_skill, 0);
  EXPECT_EQ(Hud_hot[0][0].value, heal);
  EXPECT_EQ(Hud_hot[0][1].in_use, 1);
  EXPECT_EQ(Hud_hot[0][1].is_skill, 0);
  EXPECT_EQ(Hud_hot[0][1].value, bolt);
  for (int s = 2; s < HUD_NUM_HOT; s++) EXPECT_EQ(Hud_hot[0][s].in_use, 0) << "slot " << s;
  // Both are cast by a click now, as the bar draws them (not greyed).
  EXPECT_TRUE(front().spell_usable(heal));
  EXPECT_TRUE(front().spell_usable(bolt));
  // The bolt comes from his sword: bare-handed he has no fire in him.
  EXPECT_GT(hero->get_stat(32), 0.0f);
}

// A hero's first weapon is one his first level's skills allow: laid down
// for another, it must be his to take up again.
TEST_F(NewGame, EveryHeroMayTakeUpHisFirstWeaponAgain) {
  Full_party = true;
  start_and_make_party();
  int heroes = 0;
  for (PlayerRecord* r = party_first(); r; r = party_next(r), heroes++) {
    living_entity* hero = member_entity(r);
    ASSERT_NE(hero, nullptr);
    const item_instance* weapon = hero->equipment[EQ_WEAPON];
    ASSERT_NE(weapon, nullptr) << hero->get_name();
    EXPECT_TRUE(inv_may_equip(hero, weapon)) << hero->get_name() << " may not wield his own " << weapon->info->name;
  }
  EXPECT_EQ(heroes, 4);
}

TEST_F(NewGame, TheFirstHerosFireBoltComesBackWithHisSword) {
  start_and_make_party();
  living_entity* hero = member_entity(party_first());
  ASSERT_NE(hero, nullptr);
  const int sword = static_cast<int>(hero->equipment[EQ_WEAPON]->info - Item_infos);
  const int dagger = item_lookup("Dagger");
  ASSERT_GE(dagger, 0);
  party_inventory_add_by_index(dagger, 1, -1, true);
  const auto bagged = [](int index) {
    const int at = party_inventory_find_by_index(index);
    return at < 0 ? nullptr : Party_inventory.entries[at].item;
  };
  ASSERT_TRUE(inv_equip_from_bag(hero, bagged(dagger), EQ_WEAPON));
  EXPECT_LE(hero->get_stat(32), 0.0f) << "the dagger holds no fire";
  item_instance* laid_down = bagged(sword);
  ASSERT_NE(laid_down, nullptr) << "the sword did not go back to the bag";
  EXPECT_TRUE(inv_may_equip(hero, laid_down));
  ASSERT_TRUE(inv_equip_from_bag(hero, laid_down, EQ_WEAPON));
  EXPECT_EQ(hero->equipment[EQ_WEAPON]->info, &Item_infos[sword]);
  EXPECT_GT(hero->get_stat(32), 0.0f);
}
