// The networked game's own levels: what a player earns in one level is in
// his player file when the level is left, and the next level's hero and
// goods are read from that file, whether the heroes live on into the next
// level or are made anew after the pre-game room.
#include "Orrimund/multi/multi_game.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/gameflags.h"
#include "Orrimund/fs_paths.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_players.h"
#include "Orrimund/player/party.h"
#include "quarn/os/registry.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/temp_registry.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"

namespace {

class NetLevels : public WorldTest {
 protected:
  void SetUp() override {
    vfile_shutdown();
    root = fresh_temp_dir("netlevels");
    vfile_set_root(root.c_str(), false);
    fs_register_path_types();
    party_init();
    for (int i = 0; i < 4; i++) kit.set_party_start(i, vector{static_cast<float>(i) * 2, 0, 0}, 0.0f);
    game_flags_clear(GF_SINGLE_PLAYER);
    game_flags_set(GF_NETWORKED);
    multi_init();
    Net_player = multi_alloc_player();
    Net_player->player_id = 0;
    Net_player->flags = NETPLAYER_FLAG_HOST;
    std::snprintf(Net_player->name, sizeof Net_player->name, "Hostess");
    ASSERT_EQ(plr_create("Hostess", 1, "Ours"), PLR_OK);
    os_reg_write_string(nullptr, "Multiplayer Char", plr_file_name("Hostess").c_str());
    ASSERT_TRUE(mp_selected_character(true));
    tonic = item_lookup("Health Tonic");
    ASSERT_GE(tonic, 0);
  }
  void TearDown() override {
    multi_init();
    party_free_all();
    party_inventory_clear();
    game_flags_clear(GF_NETWORKED);
    game_flags_set(GF_SINGLE_PLAYER);
    vfile_shutdown();
    std::filesystem::remove_all(root);
  }
  living_entity* hero() { return entity_from_handle(Net_player->hero); }
  uint32_t tonics() {
    const int at = party_inventory_find_by_index(tonic);
    return at < 0 ? 0u : Party_inventory.entries[at].count;
  }
  TempRegistryFile registry{"netlevels_reg"};
  std::filesystem::path root;
  int tonic = -1;
};

TEST_F(NetLevels, WhatAPlayerEarnedIsHisInTheLevelsAfterAndInHisFile) {
  // A new character's file: 3 tonics and 30 gold, no experience.
  multi_game_create_heroes();
  ASSERT_TRUE(hero());
  ASSERT_EQ(hero()->experience, 0u);
  ASSERT_EQ(tonics(), 3u);
  ASSERT_EQ(Party_inventory.gold, 30u);
  struct Change {
    const char* name;
    bool heroes_made_anew;  // by way of the pre-game room
  };
  const Change changes[] = {{"back to the pre-game room", true}, {"straight on to the next level", false},
                            {"back to the room again", true}};
  uint32_t xp = 0, want_tonics = 3, want_gold = 30;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    // Earned in this level.
    hero()->experience += 160;
    party_inventory_add_by_index(tonic, 2, -1, false);
    Party_inventory.gold += 40;
    xp += 160, want_tonics += 2, want_gold += 40;

    multi_level_leaving();
    if (c.heroes_made_anew) {
      // What leaving for the room does to the level's party and goods.
      party_free_all();
      living_entities_reset();
      objects_reset_all();
      Selected_entity = nullptr;
      party_inventory_clear();
      Party_inventory.gold = 0;
    }
    multi_game_create_heroes();
    ASSERT_TRUE(hero());
    EXPECT_EQ(hero()->experience, xp);
    EXPECT_EQ(tonics(), want_tonics);
    EXPECT_EQ(Party_inventory.gold, want_gold);

    PlrData d;
    ASSERT_EQ(plr_read(&d, plr_file_name("Hostess").c_str()), PLR_OK);
    EXPECT_EQ(d.experience, xp);
    EXPECT_EQ(d.gold, want_gold);
    uint32_t filed = 0;
    for (const PlrData::Stack& s : d.inventory)
      if (static_cast<int>(s.item) == tonic) filed += s.count;
    EXPECT_EQ(filed, want_tonics);
  }
}

TEST_F(NetLevels, LeavingALevelOutsideANetworkedGameWritesNoFile) {
  multi_game_create_heroes();
  ASSERT_TRUE(hero());
  hero()->experience = 500;
  game_flags_clear(GF_NETWORKED);
  game_flags_set(GF_SINGLE_PLAYER);
  multi_level_leaving();
  PlrData d;
  ASSERT_EQ(plr_read(&d, plr_file_name("Hostess").c_str()), PLR_OK);
  EXPECT_EQ(d.experience, 0u);
}

}  // namespace
