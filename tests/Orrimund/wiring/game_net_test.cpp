// The AI's and the spells' send points as the running game installs them:
// a hero this machine drives in a networked game plans a path, sets off,
// is ordered to attack, walks, casts and releases a spell, and each step
// reaches the network (the records' tap); a client's summon waits for the
// host's leave; the host's Deviziv tells his switches of state, and a
// client's copy takes them up.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_deviziv.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/gameflags.h"
#include "Orrimund/multi/multi_combat.h"
#include "Orrimund/multi/multi_convert.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/player/party.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"
#include "tools/writers/table_writers.h"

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

// Deviziv as the boss tests make him: his beam glows at 0.5 s and strikes
// at 1 s of its 2; his teleport's out move lasts 100 frames.
class GameNetDeviziv : public GameNet {
 protected:
  void SetUp() override {
    GameNet::SetUp();
    CharacterRecord d = table_demo_creature("Deviziv", true);
    d.hit_points = 1200;
    d.size = "large";
    d.attack_radius = 2.0f;
    d.moves = {kit_move("attack", "grab", "Deviziv roar"),   kit_move("attack", "letgo", "Deviziv breath"),
               kit_move("attack", "beam", "Deviziv leap"),   kit_move("movement", "out", "Deviziv teleport out"),
               kit_move("movement", "in", "Deviziv teleport in"), kit_move("state", "carry", "pick up ready"),
               kit_move("state", "ready", "ready"),         kit_move("movement", "walk", "walk")};
    const int type = kit.add_type(d);
    ASSERT_EQ(Character_infos[type].kind, BOSS_DEVIZIV);
    kit.set_anim(type, "beam", 2.0f, 0.0f);
    kit.add_move_tag(type, "beam", 11, 0.5f);
    kit.add_move_tag(type, "beam", 7, 1.0f);
    kit.set_anim(type, "out", 100.0f / 30.0f, 0.0f);
    kit.set_anim(type, "in", 1.0f, 0.0f);
    kit.set_anim(type, "grab", 2.0f, 0.0f);
    kit.set_anim(type, "letgo", 2.0f, 0.0f);
    boss = kit.spawn(type, {0, 0, 10.0f}, OBJ_BOSS);
    boss->hp = 1200.0f;
    ASSERT_EQ(boss_init(&boss->ai), 0) << "the game's own boss layer has his module";
    // The rat would stand between them.
    object_mark_deleted(rat);
    Ai_paused = false;
  }
  // This machine becomes the client, whose copy of Deviziv starts anew
  // and is known by the host's handle.
  void be_client_copy() {
    network(1);
    multi_map_handle(boss->handle, boss->handle);
    boss->net_handle = boss->handle;
    boss_init(&boss->ai);
    kit.effects.clear();
    g_records.clear();
  }
  void from(uint16_t port, const std::vector<uint8_t>& rec) {
    net_addr a;
    a.addr = 0x7F000001u, a.port = port;
    multi_process_packet(rec.data(), static_cast<int>(rec.size()), a, true);
  }
  std::vector<uint8_t> switch_record(uint32_t handle, uint32_t state, uint32_t sub) const {
    std::vector<uint8_t> r = {SWI_BSS, 12, 0};
    for (uint32_t w : {handle, state, sub})
      for (int i = 0; i < 4; i++) r.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return r;
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) {
      kit.frame(FRAME);
      ai_frame(FRAME);
    }
  }
  // Records this machine sent about Deviziv (his handle leads each payload).
  bool about_boss(const std::vector<uint8_t>& r) const {
    return r.size() >= 7 && (r[3] | r[4] << 8 | r[5] << 16 | r[6] << 24) == boss->handle;
  }
  int told_of_boss() const {
    int n = 0;
    for (const auto& r : g_records) n += about_boss(r) ? 1 : 0;
    return n;
  }
  living_entity* boss = nullptr;
};

// The host's beam goes out as its switch; that very record, read by a
// client's copy, starts the same beam there: its source effect and move,
// the glow and at its tag 7 the strike on the hero it finds there. The
// copy tells nothing back, and its strike takes no hit points of a hero,
// which only the host's word changes.
TEST_F(GameNetDeviziv, TheHostsBeamIsSeenOnAClientsCopy) {
  network(0);
  ASSERT_TRUE(deviziv_beam_start(boss, hero));
  std::vector<uint8_t> sent;
  for (const auto& r : g_records)
    if (!r.empty() && r[0] == SWI_BSS) sent = r;
  ASSERT_EQ(sent, switch_record(boss->handle, AI_STATE_COMBAT, DEVIZIV_SUB_BEAM));

  be_client_copy();
  ASSERT_EQ(boss->ai.state, AI_STATE_IDLE);
  const float hp = hero->hp;
  from(5000, sent);
  EXPECT_EQ(boss->ai.state, AI_STATE_COMBAT);
  EXPECT_EQ(boss->ai.sub_state, DEVIZIV_SUB_BEAM);
  EXPECT_EQ(boss->ai.target, hero->handle);
  EXPECT_EQ(kit.effects_named("DevizivBeam-source.vfx"), 1);
  for (int i = 0; i < 60 && !deviziv_state().beam_hit; i++) frames(1);
  EXPECT_TRUE(deviziv_state().beam_hit) << "the beam strikes on the copy too";
  EXPECT_EQ(kit.effects_named("DevizivBeam-target.vfx"), 1);
  EXPECT_FLOAT_EQ(hero->hp, hp);
  // The same switch again while the beam plays starts nothing anew.
  from(5000, sent);
  EXPECT_EQ(kit.effects_named("DevizivBeam-source.vfx"), 1);
  for (int i = 0; i < 60 && boss->ai.state == AI_STATE_COMBAT; i++) frames(1);
  EXPECT_EQ(boss->ai.state, AI_STATE_IDLE) << "the beam ends as on the host";
  EXPECT_EQ(told_of_boss(), 0) << "a copy tells nothing";
}

// The teleport: the copy fades out where it stands and comes back there as
// it stood; the host, whose boss arrives elsewhere facing the hero he came
// for, tells his new place as he arrives, which sets the copy there and
// turns it as he stands.
TEST_F(GameNetDeviziv, TheHostsTeleportEndsWithHisPlaceAndTheCopyFollows) {
  multi_set_level_bounds(vector(-64, -64, -64), vector(64, 64, 64));
  network(0);
  boss->hp = 0.2f * 1200.0f;
  kit.seed(5);
  ASSERT_TRUE(deviziv_teleport_start(boss));
  const vector point = deviziv_state().teleport_point;
  std::vector<uint8_t> sent;
  for (const auto& r : g_records)
    if (!r.empty() && r[0] == SWI_BSS) sent = r;
  ASSERT_EQ(sent, switch_record(boss->handle, AI_STATE_COMBAT, DEVIZIV_SUB_TELEPORT_OUT));
  g_records.clear();
  for (int i = 0; i < 150 && boss->ai.sub_state == DEVIZIV_SUB_TELEPORT_OUT; i++) frames(1);
  ASSERT_EQ(boss->ai.sub_state, DEVIZIV_SUB_TELEPORT_IN);
  std::vector<uint8_t> place;
  for (const auto& r : g_records)
    if (!r.empty() && r[0] == OBJ_UPD && about_boss(r)) place = r;
  ASSERT_FALSE(place.empty()) << "the host tells where he arrived";

  be_client_copy();
  boss->pos = vector(0, 0, 10.0f);
  boss->orient = identity_matrix;
  from(5000, sent);
  EXPECT_EQ(boss->ai.sub_state, DEVIZIV_SUB_TELEPORT_OUT);
  EXPECT_EQ(kit.effects_named("DevizivTeleportOut.vfx"), 1);
  for (int i = 0; i < 150 && boss->ai.sub_state == DEVIZIV_SUB_TELEPORT_OUT; i++) frames(1);
  ASSERT_EQ(boss->ai.sub_state, DEVIZIV_SUB_TELEPORT_IN);
  EXPECT_NEAR(boss->pos.x, 0.0f, 1e-3f);
  EXPECT_NEAR(boss->pos.z, 10.0f, 1e-3f);
  EXPECT_GT(boss->orient.forward.z, 0.99f) << "as it stood";
  EXPECT_EQ(told_of_boss(), 0) << "the copy does not tell its own place";
  from(5000, place);
  // Within the quantisation of the world's positions and headings.
  EXPECT_NEAR(boss->pos.x, point.x, 0.05f);
  EXPECT_NEAR(boss->pos.z, point.z, 0.05f);
  const vector to = vector(hero->pos.x - point.x, 0.0f, hero->pos.z - point.z) * (1.0f / 14.0f);
  EXPECT_NEAR(boss->orient.forward.x, to.x, 0.01f);
  EXPECT_NEAR(boss->orient.forward.z, to.z, 0.01f);
  multi_set_level_bounds(vector(0, 0, 0), vector(1, 1, 1));
}

// The grab's approach and the release start on the copy; switches it
// cannot take up change nothing: from another client, for a creature that
// is no boss, an AI state beyond the AI's, a record cut short.
TEST_F(GameNetDeviziv, ACopyTakesUpTheGrabAndReleaseAndRefusesWhatIsNotTheHostsBoss) {
  be_client_copy();
  living_entity* scout = kit.spawn(kit.type("Rat"), {4, 0, 4});
  multi_map_handle(scout->handle, scout->handle);
  scout->net_handle = scout->handle;
  ai_reset_to_idle(&scout->ai);
  const uint32_t b = static_cast<uint32_t>(boss->handle);
  struct Refused {
    const char* why;
    uint16_t port;
    std::vector<uint8_t> rec;
  } refused[] = {
      {"from another client", 5001, switch_record(b, AI_STATE_COMBAT, DEVIZIV_SUB_BEAM)},
      {"no boss", 5000, switch_record(static_cast<uint32_t>(scout->handle), AI_STATE_COMBAT, DEVIZIV_SUB_BEAM)},
      {"unknown handle", 5000, switch_record(0x7fff0000u, AI_STATE_COMBAT, DEVIZIV_SUB_BEAM)},
      {"state beyond the AI's", 5000, switch_record(b, 13, 1)},
      {"negative state", 5000, switch_record(b, 0xffffffffu, 1)},
      {"sub-state out of range", 5000, switch_record(b, AI_STATE_COMBAT, 0x80000000u)},
      {"cut short", 5000, {SWI_BSS, 8, 0, static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8),
                           static_cast<uint8_t>(b >> 16), static_cast<uint8_t>(b >> 24), 3, 0, 0, 0}},
  };
  for (const Refused& r : refused) {
    from(r.port, r.rec);
    EXPECT_EQ(boss->ai.state, AI_STATE_IDLE) << r.why;
    EXPECT_EQ(scout->ai.state, AI_STATE_IDLE) << r.why;
    EXPECT_EQ(kit.effects_named("DevizivBeam-source.vfx"), 0) << r.why;
  }
  from(5000, switch_record(b, AI_STATE_COMBAT, DEVIZIV_SUB_GRAB_APPROACH));
  EXPECT_EQ(boss->ai.sub_state, DEVIZIV_SUB_GRAB_APPROACH);
  EXPECT_EQ(boss->ai.target, hero->handle);
  from(5000, switch_record(b, AI_STATE_COMBAT, DEVIZIV_SUB_RELEASE));
  EXPECT_EQ(boss->ai.sub_state, DEVIZIV_SUB_RELEASE);
  EXPECT_GE(deviziv_state().move, 0) << "the release move plays";
  EXPECT_EQ(told_of_boss(), 0);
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
