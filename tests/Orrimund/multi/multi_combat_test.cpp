// Casts, releases and the one summoner of a networked level: the records
// written byte by byte and read back, the summon gate on host and clients,
// and the handlers taking a client's records only for its own hero.
#include "Orrimund/multi/multi_combat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/gameflags.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_session.h"
#include "Orrimund/player/party.h"
#include "tests/support/le_bytes.h"
#include "tests/support/world_kit.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes record(uint8_t type, const Bytes& payload) {
  Bytes r{type, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
  for (uint8_t b : payload) r.push_back(b);
  return r;
}

struct Sent {
  int player;
  Bytes record;
  bool reliable;
};
std::vector<Sent> g_sent;
std::vector<std::string> g_hud;
int g_idle_resets = 0;

class CombatSync : public ::testing::Test {
 protected:
  WorldKit kit;
  NetPlayer* host = nullptr;
  NetPlayer* one = nullptr;
  NetPlayer* two = nullptr;
  EntityNetHooks saved_net;

  void SetUp() override {
    g_sent.clear();
    g_hud.clear();
    g_idle_resets = 0;
    multi_init();
    multi_objects_set_tap([](int player, const uint8_t* rec, int n, bool reliable) {
      g_sent.push_back({player, Bytes(rec, rec + n), reliable});
    });
    MultiCombatHooks h;
    h.hud_message = [](const char* t) { g_hud.emplace_back(t); };
    h.controlled_to_idle = [] { g_idle_resets++; };
    multi_set_combat_hooks(h);
    game_flags_clear(GF_SINGLE_PLAYER);
    game_flags_set(GF_NETWORKED);
    Selected_entity = nullptr;
    saved_net = entity_net();
    EntityNetHooks net = saved_net;
    net.is_host = multi_local_is_host;
    entity_set_net_hooks(net);
  }
  void TearDown() override {
    entity_set_net_hooks(saved_net);
    multi_objects_set_tap(nullptr);
    multi_set_combat_hooks({});
    multi_init();
    game_flags_clear(GF_NETWORKED);
    game_flags_set(GF_SINGLE_PLAYER);
    Selected_entity = nullptr;
  }

  static net_addr at(uint16_t port) {
    net_addr a;
    a.addr = 0x7F000001u;
    a.port = port;
    return a;
  }
  // Players 0 (the host), 1 and 2; this machine is `me`.
  void players(int me) {
    host = multi_alloc_player();
    host->flags = NETPLAYER_FLAG_HOST, host->player_id = 0, host->addr = at(5000);
    one = multi_alloc_player();
    one->player_id = 1, one->addr = at(5001);
    two = multi_alloc_player();
    two->player_id = 2, two->addr = at(5002);
    Net_player = me == 0 ? host : me == 1 ? one : two;
    if (me != 0) {
      Multi_host_addr = host->addr;
      Multi_host_id = 0;
      multi_handles_set_client(true);
    }
  }
  void feed(uint8_t type, const Bytes& payload, uint16_t port) {
    const Bytes rec = record(type, payload);
    multi_process_packet(rec.data(), static_cast<int>(rec.size()), at(port), true);
  }
  std::vector<Bytes> sent_of(uint8_t type) const {
    std::vector<Bytes> out;
    for (const Sent& s : g_sent)
      if (!s.record.empty() && s.record[0] == type) out.push_back(s.record);
    return out;
  }
};

TEST_F(CombatSync, RecordsAreWrittenByteByByteAndReadBack) {
  // CST_ANM: caster 0x01020304, spell 17, flag 1: nine bytes.
  const Bytes cst = record(CST_ANM, LeBytes().u32(0x01020304).u32(17).u8(1).b);
  ASSERT_EQ(cst.size(), 3u + CST_ANM_SIZE);
  CstAnmRecord c;
  ASSERT_TRUE(CstAnmRecord::read(cst.data() + 3, CST_ANM_SIZE, &c));
  EXPECT_EQ(c.caster, 0x01020304);
  EXPECT_EQ(c.spell, 17u);
  EXPECT_EQ(c.flag, 1);
  uint8_t out[MULTI_SEND_BUFFER_SIZE];
  EXPECT_EQ(Bytes(out, out + c.write_record(out)), cst);
  EXPECT_FALSE(CstAnmRecord::read(cst.data() + 3, CST_ANM_SIZE - 1, &c));
  const Bytes bad_spell = LeBytes().u32(1).u32(108).u8(0).b;
  EXPECT_FALSE(CstAnmRecord::read(bad_spell.data(), CST_ANM_SIZE, &c));

  // The summon records as the host and a client send them.
  players(1);
  EXPECT_FALSE(multi_summon_allowed());
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].record, record(SMN_RQS, LeBytes().u32(1).b));
  EXPECT_TRUE(g_sent[0].reliable);
  TearDown();
  SetUp();
  players(0);
  feed(SMN_RQS, LeBytes().u32(1).b, 5001);
  feed(SMN_RQS, LeBytes().u32(2).b, 5002);
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0].player, -1) << "SMN_ALD goes to all";
  EXPECT_EQ(g_sent[0].record, record(SMN_ALD, LeBytes().u32(1).b));
  EXPECT_EQ(g_sent[1].player, 2) << "SMN_DNY goes to the requester alone";
  EXPECT_EQ(g_sent[1].record, record(SMN_DNY, {}));
  living_entity* hero = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* summon = kit.spawn(kit.type("Rat"), {1, 0, 0});
  one->hero = hero->handle;
  multi_summon_created(summon, hero);
  ASSERT_EQ(g_sent.size(), 3u);
  EXPECT_EQ(g_sent[2].record, record(SMN_HND, LeBytes().u32(static_cast<uint32_t>(summon->handle)).b));
  EXPECT_EQ(one->summon, summon->handle) << "player 1's records may now act for its summon";
}

TEST_F(CombatSync, OneSummonerALevel) {
  struct Step {
    const char* what;
    int me;                       // this machine's player
    std::vector<int> asks;        // earlier players whose request the host took (host only)
    int named;                    // an SMN_ALD naming this player (-1 none)
    bool allowed;
    std::vector<uint8_t> sent;    // record types this machine sent
    bool refused;                 // the message and the hero back to idle
  };
  const Step steps[] = {
      {"the host's first summon needs no packet", 0, {}, -1, true, {}, false},
      {"the host after a client became the summoner", 0, {1}, -1, false, {}, true},
      {"a client asks the host and waits", 1, {}, -1, false, {SMN_RQS}, false},
      {"a client the host named", 1, {}, 1, true, {SMN_RQS}, false},
      {"a second player's attempt", 2, {}, 1, false, {SMN_RQS}, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    TearDown();
    SetUp();
    players(s.me);
    for (int p : s.asks) feed(SMN_RQS, LeBytes().u32(static_cast<uint32_t>(p)).b, static_cast<uint16_t>(5000 + p));
    g_sent.clear();
    bool allowed = multi_summon_allowed();
    if (s.named >= 0) {
      feed(SMN_ALD, LeBytes().u32(static_cast<uint32_t>(s.named)).b, 5000);
      allowed = multi_summon_allowed();  // the AI asks again on a later frame
    }
    EXPECT_EQ(allowed, s.allowed);
    std::vector<uint8_t> types;
    for (const Sent& x : g_sent) types.push_back(x.record[0]);
    EXPECT_EQ(types, s.sent);
    EXPECT_EQ(g_hud, s.refused ? std::vector<std::string>{"Another summon already active"} : std::vector<std::string>{});
    EXPECT_EQ(g_idle_resets, s.refused ? 1 : 0);
  }
}

TEST_F(CombatSync, TheGateAsksOnceWhileWaitingAndAgainAfterARefusal) {
  players(2);
  EXPECT_FALSE(multi_summon_allowed());
  EXPECT_FALSE(multi_summon_allowed());
  EXPECT_EQ(sent_of(SMN_RQS).size(), 1u) << "one request while it waits";
  // A refusal from anyone but the host: nothing.
  feed(SMN_DNY, {}, 5001);
  EXPECT_TRUE(g_hud.empty());
  feed(SMN_DNY, {}, 5000);
  EXPECT_EQ(g_hud, std::vector<std::string>{"Another summon already active"});
  EXPECT_EQ(g_idle_resets, 1);
  EXPECT_FALSE(multi_summon_allowed());
  EXPECT_EQ(sent_of(SMN_RQS).size(), 2u) << "the next attempt asks again";
  // An SMN_ALD from a client, or naming nobody in the game, names no one.
  feed(SMN_ALD, LeBytes().u32(2).b, 5001);
  feed(SMN_ALD, LeBytes().u32(7).b, 5000);
  EXPECT_EQ(multi_summon_state().owner, -1);
  // The host ignores a client's SMN_ALD; the next level starts afresh.
  multi_summon_reset();
  EXPECT_EQ(multi_summon_state().owner, -1);
  EXPECT_FALSE(multi_summon_state().pending);
  // The host takes the requester from the connection, not the payload.
  TearDown();
  SetUp();
  players(0);
  feed(SMN_RQS, LeBytes().u32(2).b, 5001);
  EXPECT_EQ(multi_summon_state().owner, 1);
  feed(SMN_ALD, LeBytes().u32(2).b, 5001);
  EXPECT_EQ(multi_summon_state().owner, 1);
}

// The summoner keeps the level's one summon when its player leaves: the
// others are still told "Another summon already active" until the next
// level, on the host and on a client alike.
TEST_F(CombatSync, TheSummonerStaysWhenItsPlayerLeaves) {
  const Bytes leave_of_two = LeBytes().u32(0).u32(2).b;  // reason 0, player 2
  for (const int me : {0, 1}) {
    SCOPED_TRACE(me == 0 ? "on the host" : "on a client");
    TearDown();
    SetUp();
    players(me);
    if (me == 0) feed(SMN_RQS, LeBytes().u32(2).b, 5002);
    else feed(SMN_ALD, LeBytes().u32(2).b, 5000);
    ASSERT_EQ(multi_summon_state().owner, 2);
    // Player 2 leaves: it says so to the host, the host tells a client.
    feed(LV_GAME, leave_of_two, me == 0 ? 5002 : 5000);
    ASSERT_EQ(multi_find_player_by_id(2), nullptr);
    EXPECT_EQ(multi_summon_state().owner, 2);
    EXPECT_FALSE(multi_summon_allowed());
    EXPECT_EQ(g_hud, std::vector<std::string>{"Another summon already active"});
    if (me == 0) {
      g_sent.clear();
      feed(SMN_RQS, LeBytes().u32(1).b, 5001);
      EXPECT_EQ(sent_of(SMN_ALD).size(), 0u);
      EXPECT_EQ(sent_of(SMN_DNY).size(), 1u) << "a later request is refused";
    }
  }
}

TEST_F(CombatSync, TheHostsHandleOfASummonIsMappedWhicheverComesFirst) {
  players(1);
  living_entity* caster = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* summon = kit.spawn(kit.type("Rat"), {1, 0, 0});
  multi_summon_created(summon, caster);
  // A handle as the object pool gives them, its generation above the
  // map's size.
  constexpr int32_t kPooled = 16 * MULTI_HANDLE_MAP_SIZE + 15;
  feed(SMN_HND, LeBytes().u32(kPooled).b, 5000);
  EXPECT_EQ(multi_local_handle(kPooled), summon->handle);
  EXPECT_EQ(summon->net_handle, kPooled);
  // The announcement first, the creature after.
  summon->change_hp(-summon->hp - 1.0f, -1, 0, 0);
  objects_delete_pending();
  living_entity* next = kit.spawn(kit.type("Rat"), {2, 0, 0});
  feed(SMN_HND, LeBytes().u32(701).b, 5000);
  EXPECT_EQ(multi_local_handle(701), -1);
  multi_summon_created(next, caster);
  EXPECT_EQ(multi_local_handle(701), next->handle);
  // From a client, or a negative handle: nothing.
  feed(SMN_HND, LeBytes().u32(702).b, 5002);
  feed(SMN_HND, LeBytes().u32(0xffffff00u).b, 5000);
  EXPECT_EQ(multi_summon_state().host_handle, 701);
}

TEST_F(CombatSync, ACastBeginsForTheSendersOwnHeroAndNeverForThisMachinesHero) {
  players(0);
  living_entity* hero1 = kit.spawn(kit.type("Zazuru"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* hero2 = kit.spawn(kit.type("Zazuru"), {2, 0, 0}, OBJ_PLAYER);
  living_entity* mine = kit.spawn(kit.type("Zazuru"), {4, 0, 0}, OBJ_PLAYER);
  one->hero = hero1->handle, two->hero = hero2->handle, host->hero = mine->handle;
  Selected_entity = mine;
  auto cast = [](const living_entity* e) {
    return LeBytes().u32(static_cast<uint32_t>(e->handle)).u32(0).u8(0).b;
  };
  const int before1 = hero1->current_move_id, before2 = hero2->current_move_id;
  feed(CST_ANM, cast(hero2), 5001);
  EXPECT_EQ(hero2->current_move_id, before2) << "player 1 speaks for its own hero alone";
  feed(CST_ANM, cast(mine), 5001);
  feed(CST_ANM, cast(hero1), 5001);
  EXPECT_NE(hero1->current_move_id, before1) << "the cast move plays";
  // This machine's own casts go out for entities it drives.
  g_sent.clear();
  multi_send_cst_anm(mine, 15, 0);
  ASSERT_EQ(sent_of(CST_ANM).size(), 1u);
  EXPECT_EQ(sent_of(CST_ANM)[0], record(CST_ANM, LeBytes().u32(static_cast<uint32_t>(mine->handle)).u32(15).u8(0).b));
}

TEST_F(CombatSync, AReleaseIsAppliedOnlyForTheSendersOwnHero) {
  players(0);
  living_entity* hero1 = kit.spawn(kit.type("Zazuru"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* hero2 = kit.spawn(kit.type("Zazuru"), {2, 0, 0}, OBJ_PLAYER);
  living_entity* rat = kit.spawn(kit.type("Rat"), {1, 0, 1});
  one->hero = hero1->handle, two->hero = hero2->handle;
  rat->max_hp_base = 100;
  rat->hp = 100.0f;
  // Spell 15 from a hero at the rat: 9 points off, held, hostile.
  auto release = [&](const living_entity* caster) {
    return LeBytes()
        .u32(static_cast<uint32_t>(caster->handle)).u32(15).u32(static_cast<uint32_t>(rat->handle))
        .u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).u32(SS_CAST)
        .u32(0).u32(1).u32(2).f32(-9.0f).b;
  };
  feed(RLS_SPL, release(hero2), 5001);
  EXPECT_FLOAT_EQ(rat->hp, 100.0f) << "player 1 speaks for its own hero alone";
  feed(RLS_SPL, release(hero1), 5001);
  EXPECT_FLOAT_EQ(rat->hp, 91.0f) << "the host applies the damage it is told";
  // A cut record does nothing.
  Bytes cut = release(hero1);
  cut.resize(cut.size() - 4);
  feed(RLS_SPL, cut, 5001);
  EXPECT_FLOAT_EQ(rat->hp, 91.0f);
  // This machine's releases go out reliably, whole.
  g_sent.clear();
  const Bytes payload = release(hero1);
  multi_send_rls_spl(payload.data(), static_cast<int>(payload.size()));
  ASSERT_EQ(sent_of(RLS_SPL).size(), 1u);
  EXPECT_EQ(sent_of(RLS_SPL)[0], record(RLS_SPL, payload));
  EXPECT_TRUE(g_sent[0].reliable);
}

}  // namespace
