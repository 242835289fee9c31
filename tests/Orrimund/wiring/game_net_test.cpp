// The AI's and the spells' send points as the running game installs them:
// a hero this machine drives in a networked game plans a path, sets off,
// is ordered to attack, walks, casts and releases a spell, and each step
// reaches the network (the records' tap); a client's summon waits for the
// host's leave.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/gameflags.h"
#include "Orrimund/multi/multi_combat.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/player/party.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"

namespace {

constexpr float FRAME = 1.0f / 30.0f;
std::vector<std::vector<uint8_t>> g_records;

class GameNet : public WorldTest {
 protected:
  void SetUp() override {
    GameFlags = GF_SINGLE_PLAYER;
    party_init();
    const EntityEffectHooks effects = entity_effects();
    const FxLayer layer = fx_layer();
    game_wiring_install();
    entity_set_effect_hooks(effects);
    fx_set_layer(layer);
    hero = hero_create("Zazuru", 9, true, false, -1);
    ASSERT_NE(hero, nullptr);
    kit.selected = hero;
    hero->pos = vector{0, 0, 0};
    rat = kit.spawn(kit.type("Rat"), {0, 0, 6.0f});
    g_records.clear();
    multi_objects_set_tap([](int, const uint8_t* r, int n, bool) { g_records.emplace_back(r, r + n); });
  }
  void TearDown() override {
    multi_objects_set_tap(nullptr);
    multi_init();
    party_free_all();
    GameFlags = 0;
  }
  // This machine is player `me` of a game with the host (0) and player 1;
  // the hero is its own.
  void network(int me) {
    multi_init();
    NetPlayer* host = multi_alloc_player();
    host->flags = NETPLAYER_FLAG_HOST, host->player_id = 0, host->addr.addr = 0x7F000001u, host->addr.port = 5000;
    NetPlayer* one = multi_alloc_player();
    one->player_id = 1, one->addr.addr = 0x7F000001u, one->addr.port = 5001;
    Net_player = me == 0 ? host : one;
    Net_player->hero = hero->handle;
    if (me != 0) {
      Multi_host_addr = host->addr;
      Multi_host_id = 0;
      multi_handles_set_client(true);
      multi_map_handle(hero->handle, hero->handle);
      multi_map_handle(rat->handle, rat->handle);
      hero->net_handle = hero->handle, rat->net_handle = rat->handle;
    }
    GameFlags = GF_NETWORKED;
  }
  int count(uint8_t type) const {
    int n = 0;
    for (const auto& r : g_records) n += !r.empty() && r[0] == type ? 1 : 0;
    return n;
  }
  living_entity* hero = nullptr;
  living_entity* rat = nullptr;
};

TEST_F(GameNet, AHeroThisMachineDrivesTellsTheOthersWhatItDoes) {
  network(0);
  ASSERT_EQ(ai_plan_path(&hero->ai, hero->pos, 0, vector{4, 0, 0}, 0, hero->get_radius(), false, false), 0);
  EXPECT_EQ(count(NEW_PTH), 1);
  ai_start_travel_anim(&hero->ai, true);
  EXPECT_EQ(count(SWI_PTH), 1);
  ai_queue_attack(&hero->ai, rat->handle, 100);
  ai_queue_execute(&hero->ai);
  EXPECT_EQ(count(SWI_ATK), 1);
  // Walking where the player points: the start, an update every 100 ms
  // while it walks, and the stop.
  g_records.clear();
  ai_queue_clear(&hero->ai);
  ai_reset_to_idle(&hero->ai);
  ai_travel_to(&hero->ai, vector{0, 0, -3});
  for (int i = 0; i < 30; i++) {
    kit.advance(FRAME);
    ai_frame(FRAME);
  }
  EXPECT_EQ(count(SWI2DIR), 1);
  EXPECT_GE(count(OBJ_UPD), 5);
  EXPECT_EQ(count(SWI_NOT_DIR), 0);
  ai_reset_to_idle(&hero->ai);
  kit.advance(FRAME);
  ai_frame(FRAME);
  EXPECT_EQ(count(SWI_NOT_DIR), 1);
  // A spell it releases goes out whole.
  g_records.clear();
  spell_cast(hero, 15, rat->handle, nullptr, nullptr, nullptr, SS_CAST);
  EXPECT_EQ(count(RLS_SPL), 1);
  // The creature it does not drive tells nothing.
  g_records.clear();
  network(1);
  ai_plan_path(&rat->ai, rat->pos, 0, vector{4, 0, 6}, 0, rat->get_radius(), false, false);
  ai_start_travel_anim(&rat->ai, false);
  EXPECT_EQ(count(NEW_PTH) + count(SWI_PTH), 0);
}

// A boss's place and its switches of fight state, as its module tells them,
// reach the others from the host, each as its own record; a client, which
// follows the host's boss, tells nothing.
TEST_F(GameNet, TheHostsBossTellsTheOthersWhereItIsAndWhichFightStateItTakes) {
  network(0);
  boss_send(BOSS_SEND_OBJ_UPD, rat, 0, 0);
  boss_send(BOSS_SEND_SWI_BSS, rat, AI_STATE_COMBAT, 7);
  EXPECT_EQ(count(OBJ_UPD), 1);
  ASSERT_EQ(count(SWI_BSS), 1);
  for (const auto& r : g_records)
    if (!r.empty() && r[0] == SWI_BSS) {
      // The record's last three words: the boss, its state and sub-state.
      ASSERT_GE(r.size(), 12u);
      auto word = [&](size_t at) {
        return static_cast<uint32_t>(r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<uint32_t>(r[at + 3]) << 24);
      };
      EXPECT_EQ(word(r.size() - 12), static_cast<uint32_t>(rat->handle));
      EXPECT_EQ(word(r.size() - 8), static_cast<uint32_t>(AI_STATE_COMBAT));
      EXPECT_EQ(word(r.size() - 4), 7u);
    }
  g_records.clear();
  network(1);
  boss_send(BOSS_SEND_OBJ_UPD, rat, 0, 0);
  boss_send(BOSS_SEND_SWI_BSS, rat, AI_STATE_COMBAT, 7);
  EXPECT_TRUE(g_records.empty());
}

TEST_F(GameNet, AClientsSummonWaitsForTheHostsLeave) {
  network(1);
  hero->ap = 1000;
  ai_queue_action3(&hero->ai, 38, 100);
  ai_queue_execute(&hero->ai);
  ASSERT_EQ(hero->ai.state, AI_STATE_CAST_SPELL);
  for (int i = 0; i < 10; i++) {
    kit.advance(FRAME);
    ai_frame(FRAME);
  }
  EXPECT_EQ(count(SMN_RQS), 1) << "asked once";
  EXPECT_EQ(count(CST_ANM), 0) << "the cast has not begun";
  EXPECT_FALSE(hero->ai.flags & AIF_SPELL_STARTED);
}

}  // namespace
