// Joining a game: the host's refusals in their order, the acceptance and
// what a repeated request gets, the gate that keeps connections to the
// joiner the host accepted, texts that do not end inside their fields, the
// browser, the client's stage rules, status and service records. The host
// runs in-process on 127.0.0.1; its peers are raw sockets speaking bytes
// written out in the tests.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "Engine/gameflags.h"
#include "Orrimund/fs_paths.h"
#include "Orrimund/multi/multi_config.h"
#include "Orrimund/multi/multi_game.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/player/party.h"
#include "quarn/network/reliable.h"
#include "quarn/os/registry.h"
#include "quarn/os/timer.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/net_test_kit.h"
#include "tests/support/temp_registry.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"

using namespace nettest;
using Bytes = std::vector<uint8_t>;

namespace {
constexpr uint32_t SUM_A = 0x11223344u, SUM_B = 0x55667788u;
constexpr int HOST_LEVEL = 10;

Bytes le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes text(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A record as it travels unreliably: channel 0, type, u16 length, payload.
Bytes datagram(uint8_t type, const Bytes& payload) {
  return cat({{0, type, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)}, payload});
}
Bytes record(uint8_t type, const Bytes& payload) {
  return cat({{type, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)}, payload});
}

struct Request {
  std::string name = "Rook", password = "secret";
  uint32_t word = 2, bits = 0, level = 9, extra = 0, sum_a = SUM_A, sum_b = SUM_B;
  Bytes payload() const {
    return cat({text(name), text(password), le32(word), le32(bits), le32(level), le32(extra), le32(sum_a),
                le32(sum_b)});
  }
};

std::vector<Bytes> channel(const std::vector<Bytes>& datagrams, uint8_t ch) {
  std::vector<Bytes> out;
  for (const Bytes& d : datagrams)
    if (!d.empty() && d[0] == ch) out.push_back(d);
  return out;
}

struct Calls {
  std::vector<int> states;
  std::vector<std::string> levels;
  std::vector<std::string> services;
  int wipes = 0;
} g_calls;

int g_object_type = -1;

MultiJoinHooks fake_hooks() {
  MultiJoinHooks h;
  h.selected_character = [](JoinCharacter* c) {
    std::snprintf(c->name, sizeof c->name, "Hostess");
    c->level = HOST_LEVEL;
    return true;
  };
  h.data_checksums = [](uint32_t out[2]) {
    out[0] = SUM_A;
    out[1] = SUM_B;
  };
  h.request_state = [](int s) { g_calls.states.push_back(s); };
  h.start_level = [](const char* level, const char* script) {
    g_calls.levels.push_back(std::string(level) + " " + script);
  };
  h.object_type = [](int32_t) { return g_object_type; };
  h.service = [](int player, uint32_t service, uint32_t argument) {
    g_calls.services.push_back(std::to_string(player) + " " + std::to_string(service) + " " +
                               std::to_string(argument));
  };
  h.destroy_monsters = [] { g_calls.wipes++; };
  return h;
}

// One machine's game module on a transport of its own.
struct JoinTest : ::testing::Test {
  FakeClock clock;
  Endpoint self;
  Using* use = nullptr;

  void SetUp() override {
    ASSERT_TRUE(self.start());
    use = new Using(self);
    g_calls = Calls{};
    g_object_type = -1;
    multi_set_join_hooks(fake_hooks());
    multi_init();
  }
  void TearDown() override {
    multi_browser_shutdown();
    multi_init();
    multi_set_join_hooks(MultiJoinHooks{});
    game_flags_clear(GF_NETWORKED);
    delete use;
  }
  // Sends the datagram and runs one network frame; what came back.
  std::vector<Bytes> frame_after(const RawSocket& from, const Bytes& d) {
    from.send(self.address(), d);
    multi_do_frame();
    return from.receive_all();
  }
};

// ---- host ---------------------------------------------------------------

struct HostJoin : JoinTest {
  void make_game(int max_players, int difficulty = 0) {
    ASSERT_TRUE(multi_host_game("Meadow", "secret", max_players, difficulty, 2, 3));
  }
  // The host's answer of ACTV_GM for the game as it stands.
  Bytes actv_gm(int level, int players, int max) {
    return datagram(ACTV_GM, cat({{2, 2}, text("Meadow"), le32(static_cast<uint32_t>(level)), le32(players), le32(max),
                                  le32(0), le32(HOST_LEVEL - 2), le32(HOST_LEVEL + 3)}));
  }
  // Connects the raw peer as the reliable layer's client does.
  void connect(const RawSocket& peer) {
    peer.send(self.address(), {1, 3, 0, 0x42, 0x01, 0, 0, 0, 0, 0, 0});
    nw_WorkReliable();
    peer.send(self.address(), {1, 6, 0, 0xBD, 0xFE, 0, 0, 0, 0, 0, 0});
    multi_do_frame();
    peer.receive_all();
  }
  // The raw peer asks to join and connects: the host's player 1.
  NetPlayer* join(const RawSocket& peer) {
    frame_after(peer, datagram(JN_RQST, Request{}.payload()));
    connect(peer);
    return multi_find_player_by_id(1);
  }
};

TEST_F(HostJoin, RefusalsComeInTheirOrderWithTheFirstCheckThatFails) {
  struct Case {
    const char* what;
    int max_players, difficulty;
    void (*setup)();
    Request request;
    uint32_t code;
  };
  Request wrong_all;
  wrong_all.password = "nope";
  wrong_all.sum_a = 1;
  wrong_all.level = 1;
  Request wrong_pw;
  wrong_pw.password = "nope";
  Request wrong_pw_low = wrong_pw;
  wrong_pw_low.level = 7;
  Request wrong_pw_high = wrong_pw;
  wrong_pw_high.level = 14;
  Request case_pw = wrong_pw;
  case_pw.password = "Secret";
  Request diff_ok = wrong_pw;
  diff_ok.bits = 1u << 25;
  Request level_ok = wrong_pw;
  level_ok.bits = 1u;  // row 0 completed, which row 1 requires
  const auto no_setup = [] {};
  const Case cases[] = {
      {"game started", 4, 0, [] { Netgame.state = 2; }, wrong_all, 5},
      {"data differs", 4, 0, no_setup, wrong_all, 8},
      {"a fifth player, before any password", 4, 0,
       [] {
         for (int i = 1; i < 4; i++) multi_alloc_player()->player_id = static_cast<uint32_t>(i);
         Netgame.flags |= NETGAME_FLAG_JOIN_PENDING;
       },
       wrong_pw_low, 3},
      {"full at two", 2, 0, [] { multi_alloc_player()->player_id = 1; }, wrong_pw, 3},
      {"difficulty not completed", 4, 1, no_setup, wrong_pw_low, 11},
      {"difficulty completed", 4, 1, no_setup, diff_ok, 4},
      {"level locked", 4, 0, [] { Netgame.level = 1; }, wrong_pw_low, 12},
      {"level unlocked", 4, 0, [] { Netgame.level = 1; }, level_ok, 4},
      {"experience level too low", 4, 0, no_setup, wrong_pw_low, 9},
      {"experience level too high", 4, 0, no_setup, wrong_pw_high, 10},
      {"another joiner pending", 4, 0,
       [] {
         NetPlayer* p = multi_alloc_player();
         p->player_id = 1;
         p->reliable_socket = -1;
         Netgame.pending_id = 1;
         Netgame.flags |= NETGAME_FLAG_JOIN_PENDING;
       },
       wrong_pw, 7},
      {"wrong password", 4, 0, no_setup, wrong_pw, 4},
      {"password case", 4, 0, no_setup, case_pw, 4},
  };
  RawSocket peer;
  for (const Case& c : cases) {
    multi_init();
    make_game(c.max_players, c.difficulty);
    c.setup();
    const std::vector<Bytes> got = channel(frame_after(peer, datagram(JN_RQST, c.request.payload())), 0);
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0], datagram(DENY_JN, le32(c.code))) << c.what;
    EXPECT_EQ(multi_find_player_by_address(peer.address(), true), nullptr) << c.what;
  }
}

TEST_F(HostJoin, AcceptedJoinerIsAnsweredAgainUntilConnectedThenNotAtAll) {
  make_game(4);
  RawSocket peer, stranger;
  const Bytes request = datagram(JN_RQST, Request{}.payload());
  const Bytes accept = datagram(ACPT_JN, cat({le32(1), le32(0), {0x00, 0x00, 0x80, 0x3F}}));
  const std::vector<Bytes> answer = {actv_gm(-1, 1, 4), accept};
  EXPECT_EQ(channel(frame_after(peer, request), 0), answer);
  NetPlayer* joiner = multi_find_player_by_address(peer.address(), true);
  ASSERT_NE(joiner, nullptr);
  EXPECT_EQ(joiner->player_id, 1u);
  EXPECT_EQ(joiner->status, 2u);
  EXPECT_STREQ(joiner->name, "Rook");
  EXPECT_EQ(Netgame.pending_id, 1);

  // The acceptance may have been lost: the same answer again, no second record.
  EXPECT_EQ(channel(frame_after(peer, request), 0), answer);
  EXPECT_EQ(multi_list_count(), 2);

  // A machine that did not ask to join gets no connection.
  stranger.send(self.address(), {1, 3, 0, 0x42, 0x01, 0, 0, 0, 0, 0, 0});
  nw_WorkReliable();
  EXPECT_TRUE(stranger.receive_all().empty());

  connect(peer);
  EXPECT_GE(joiner->reliable_socket, 0);
  EXPECT_EQ(Netgame.num_players, 2);
  EXPECT_TRUE(channel(frame_after(peer, request), 0).empty());
  EXPECT_EQ(multi_list_count(), 2);
}

TEST_F(HostJoin, TheHostSpeaksFirstOnANewConnection) {
  // A joiner whose confirmation's answer was lost is still confirming and
  // sends nothing until a packet from the host arrives.
  make_game(4);
  RawSocket peer;
  frame_after(peer, datagram(JN_RQST, Request{}.payload()));
  peer.send(self.address(), {1, NW_CONNECT, 0, 0x42, 0x01, 0, 0, 0, 0, 0, 0});
  nw_WorkReliable();
  peer.send(self.address(), {1, NW_CONFIRM, 0, 0xBD, 0xFE, 0, 0, 0, 0, 0, 0});
  multi_do_frame();
  std::vector<Bytes> data;
  for (const Bytes& d : peer.receive_all())
    if (d.size() > 11 && d[0] == 1 && d[1] == NW_DATA) data.emplace_back(d.begin() + 11, d.end());
  const Bytes stage = record(GM_STAT, cat({le32(1), le32(2), le32(0xFFFFFFFFu), le32(0xFFFFFFFFu), le32(HOST_LEVEL)}));
  // Then the players it will play with: for the first joiner the host alone,
  // in one NET_INF that ends in 2 (id, character word, completion mask,
  // status, name).
  const Bytes info = record(5, cat({le32(0), le32(0), le32(0), le32(3), text("Hostess"), {2}}));
  EXPECT_EQ(data, (std::vector<Bytes>{stage, info}));
}

TEST_F(HostJoin, AJoinerThatNeverConnectsIsDroppedAfterFifteenSeconds) {
  make_game(4);
  RawSocket peer;
  frame_after(peer, datagram(JN_RQST, Request{}.payload()));
  ASSERT_EQ(multi_list_count(), 2);
  clock.advance(MULTI_PENDING_JOIN_MS - 10);
  multi_do_frame();
  EXPECT_EQ(multi_list_count(), 2);
  clock.advance(20);
  multi_do_frame();
  EXPECT_EQ(multi_list_count(), 1);
  EXPECT_EQ(Netgame.flags & NETGAME_FLAG_JOIN_PENDING, 0u);
}

// A stranger who asks, connects and then says nothing holds the join open
// for fifteen seconds at most: then it is taken out, its connection with it,
// and an honest joiner is let in.
TEST_F(HostJoin, AJoinerThatConnectsButNeverReportsLosesItsPlaceAfterFifteenSeconds) {
  make_game(4);
  RawSocket stranger, honest;
  frame_after(stranger, datagram(JN_RQST, Request{}.payload()));
  connect(stranger);
  NetPlayer* silent = multi_find_player_by_address(stranger.address(), true);
  ASSERT_NE(silent, nullptr);
  ASSERT_GE(silent->reliable_socket, 0);
  ASSERT_EQ(Netgame.num_players, 2);
  const int socket = silent->reliable_socket;
  // Its connection keeps hearing from it: the reliable layer alone would
  // hold it for a hundred seconds.
  for (int waited = 0; waited < MULTI_PENDING_JOIN_MS - 1000; waited += 1000) {
    clock.advance(1000);
    stranger.send(self.address(), {1, NW_HEARTBEAT, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    multi_do_frame();
  }
  EXPECT_EQ(channel(frame_after(honest, datagram(JN_RQST, Request{}.payload())), 0),
            std::vector<Bytes>{datagram(DENY_JN, le32(DENY_JOIN_PENDING))});
  clock.advance(1100);
  multi_do_frame();
  EXPECT_EQ(multi_find_player_by_address(stranger.address(), true), nullptr);
  EXPECT_EQ(multi_list_count(), 1);
  EXPECT_EQ(Netgame.num_players, 1);
  EXPECT_EQ(Netgame.flags & NETGAME_FLAG_JOIN_PENDING, 0u);
  EXPECT_EQ(net_get_reliable_socket_status(socket), NW_STATUS_FREE);
  const std::vector<Bytes> answer = channel(frame_after(honest, datagram(JN_RQST, Request{}.payload())), 0);
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer.back(), datagram(ACPT_JN, cat({le32(1), le32(0), {0x00, 0x00, 0x80, 0x3F}})));
}

// Entering the pre-game room keeps a joiner the host accepted and that is
// still connecting; a pending join whose joiner was kicked before it
// connected ends there, or at the next request, instead of refusing every
// later join as "another player is joining".
TEST_F(HostJoin, APendingJoinEndsOnlyWhenItsJoinerIsGone) {
  make_game(4);
  RawSocket peer, other;
  frame_after(peer, datagram(JN_RQST, Request{}.payload()));
  NetPlayer* joiner = multi_find_player_by_address(peer.address(), true);
  ASSERT_NE(joiner, nullptr);
  multi_end_pending_join_entering_room();
  EXPECT_EQ(Netgame.pending_id, 1);
  EXPECT_NE(Netgame.flags & NETGAME_FLAG_JOIN_PENDING, 0u);
  EXPECT_EQ(multi_list_count(), 2);

  multi_remove_player(joiner);
  multi_end_pending_join_entering_room();
  EXPECT_EQ(Netgame.pending_id, -1);
  EXPECT_EQ(Netgame.flags & NETGAME_FLAG_JOIN_PENDING, 0u);

  // The same from the request itself: a stale pending join refuses no one.
  frame_after(other, datagram(JN_RQST, Request{}.payload()));
  NetPlayer* second = multi_find_player_by_address(other.address(), true);
  ASSERT_NE(second, nullptr);
  multi_remove_player(second);
  ASSERT_NE(Netgame.flags & NETGAME_FLAG_JOIN_PENDING, 0u);
  const Bytes accept = datagram(ACPT_JN, cat({le32(1), le32(0), {0x00, 0x00, 0x80, 0x3F}}));
  EXPECT_EQ(channel(frame_after(peer, datagram(JN_RQST, Request{}.payload())), 0),
            (std::vector<Bytes>{actv_gm(-1, 1, 4), accept}));
}

TEST_F(HostJoin, TextsThatDoNotEndInTheirFieldsGetNoAnswer) {
  make_game(4);
  RawSocket peer;
  const Bytes tail = cat({le32(2), le32(0), le32(9), le32(0), le32(SUM_A), le32(SUM_B)});
  const Bytes cases[] = {
      cat({Bytes(32, 'n'), text("secret"), tail}),                 // name of 32 without its end
      cat({Bytes(200, 'n'), tail}),                                 // no end at all
      cat({text("Rook"), Bytes(16, 'p'), {0}, tail}),               // password of 16 before its end
      cat({text("Rook"), Bytes(20, 'p'), Bytes(4, 0), Bytes(2, 1)}),  // its end among the numbers
  };
  for (const Bytes& payload : cases) {
    EXPECT_TRUE(channel(frame_after(peer, datagram(JN_RQST, payload)), 0).empty()) << payload.size();
    EXPECT_EQ(multi_list_count(), 1);
  }
  // The longest name and password that fit are taken.
  Request longest;
  longest.name = std::string(31, 'n');
  longest.password = "secret";
  EXPECT_EQ(channel(frame_after(peer, datagram(JN_RQST, longest.payload())), 0).size(), 2u);
}

TEST_F(HostJoin, ClientStatusIsTakenOnlyForItsOwnPlayer) {
  make_game(4);
  RawSocket peer;
  NetPlayer* joiner = join(peer);
  ASSERT_NE(joiner, nullptr);
  // Player 1 speaks for the host: ignored. For itself: taken, and status 3
  // ends the pending join.
  frame_after(peer, datagram(CT_STAT, cat({le32(0), le32(9)})));
  EXPECT_EQ(Net_player->status, 3u);
  frame_after(peer, datagram(CT_STAT, cat({le32(1), le32(11)})));
  EXPECT_EQ(joiner->status, 2u);
  frame_after(peer, datagram(CT_STAT, cat({le32(1), le32(3)})));
  EXPECT_EQ(joiner->status, 3u);
  EXPECT_EQ(Netgame.pending_id, -1);
  EXPECT_EQ(Netgame.flags & NETGAME_FLAG_JOIN_PENDING, 0u);
}

// A client tells each change of its status through its connection and, while
// a level runs, repeats it in datagrams. One repeat of 10 held up on a lossy
// path can land after the 3 that said the player is back in the pre-game
// room: nothing repeats a 3, so taken it would keep the host refusing the
// next level for good. A repeat that agrees with what came in order, or
// comes from a player that has said nothing in order yet, is still taken.
TEST_F(HostJoin, ALateRepeatOfAStatusDoesNotUndoTheOneSaidInOrder) {
  make_game(4);
  RawSocket peer;
  NetPlayer* joiner = join(peer);
  ASSERT_NE(joiner, nullptr);
  // Reliable DATA: channel 1, type 1, flags, u16 sequence, u16 length, u32
  // time, then the record.
  auto in_order = [](uint16_t seq, const Bytes& rec) {
    return cat({{1, NW_DATA, 0, static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8),
                 static_cast<uint8_t>(rec.size()), static_cast<uint8_t>(rec.size() >> 8), 0, 0, 0, 0},
                rec});
  };
  const Bytes status_3 = record(CT_STAT, cat({le32(1), le32(3)}));
  const Bytes status_10 = record(CT_STAT, cat({le32(1), le32(10)}));
  // The joiner reaches the room by datagram alone: taken.
  frame_after(peer, datagram(CT_STAT, cat({le32(1), le32(3)})));
  EXPECT_EQ(joiner->status, 3u);
  // In order it plays the level (10), and its repeats agree.
  frame_after(peer, in_order(0, status_10));
  EXPECT_EQ(joiner->status, 10u);
  frame_after(peer, datagram(CT_STAT, cat({le32(1), le32(10)})));
  EXPECT_EQ(joiner->status, 10u);
  // Back in the room (3, in order); then the late repeat of 10.
  frame_after(peer, in_order(1, status_3));
  EXPECT_EQ(joiner->status, 3u);
  frame_after(peer, datagram(CT_STAT, cat({le32(1), le32(10)})));
  EXPECT_EQ(joiner->status, 3u);
  EXPECT_TRUE(multi_all_players_status(3));
  // The next level's statuses come in order as before.
  frame_after(peer, in_order(2, record(CT_STAT, cat({le32(1), le32(4)}))));
  EXPECT_EQ(joiner->status, 4u);
}

TEST_F(HostJoin, ServiceRequestsActForTheSenderOnObjectsOfTheirKind) {
  make_game(4);
  RawSocket peer;
  join(peer);
  struct Case {
    uint32_t service;
    int object_type;
    Bytes tail;
    const char* done;
  } cases[] = {
      {SRV_TAKE_GROUND_ITEM, 11, cat({le32(1), le32(4005)}), nullptr},
      {SRV_TAKE_GROUND_ITEM, 3, cat({le32(3), le32(4005)}), "1 2 4005"},  // the sender's id, not the record's
      {SRV_OPEN_CONTAINER, 3, cat({le32(1), le32(77)}), nullptr},
      {SRV_OPEN_CONTAINER, 11, cat({le32(1), le32(77)}), "1 3 77"},
      {SRV_PICK_CONTAINER, 11, cat({le32(1), le32(77)}), "1 6 77"},
      {SRV_OPEN_DOOR, -1, cat({le32(1), le32(12)}), "1 5 12"},
      {SRV_OPEN_DOOR, -1, Bytes{}, nullptr},  // its id and argument missing
      {99, -1, Bytes{}, nullptr},
  };
  for (const Case& c : cases) {
    g_calls.services.clear();
    g_object_type = c.object_type;
    frame_after(peer, datagram(SRV_REQ, cat({le32(c.service), c.tail})));
    if (c.done) EXPECT_EQ(g_calls.services, std::vector<std::string>{c.done}) << c.service;
    else EXPECT_TRUE(g_calls.services.empty()) << c.service;
  }
}

TEST_F(HostJoin, StatusPayloadsByStage) {
  make_game(4);
  Netgame.level = 0;
  Netgame.start_word = 7;
  uint8_t out[20];
  struct Case {
    int stage;
    Bytes bytes;
  } cases[] = {
      {1, cat({le32(1), le32(1), le32(0), le32(7), le32(HOST_LEVEL)})},
      {2, cat({le32(2), le32(1), le32(0), le32(7), le32(HOST_LEVEL)})},
      {3, cat({le32(3), le32(1)})},
      {4, cat({le32(4), le32(1)})},
      {5, cat({le32(5), le32(1), {0}})},
  };
  for (const Case& c : cases) {
    Netgame.state = c.stage;
    const int n = multi_build_gm_stat(out);
    EXPECT_EQ(Bytes(out, out + n), c.bytes) << c.stage;
  }
}

TEST_F(HostJoin, NewMonstersFromAClientAreIgnored) {
  make_game(4);
  RawSocket peer;
  join(peer);
  frame_after(peer, datagram(NEW_MON, {}));
  EXPECT_EQ(g_calls.wipes, 0);
}

TEST_F(HostJoin, TheQueryIsAnsweredOnlyWhileTheGameWaitsForPlayers) {
  make_game(3);
  RawSocket asker;
  EXPECT_EQ(channel(frame_after(asker, datagram(GM_QURY, {})), 0), std::vector<Bytes>{actv_gm(-1, 1, 3)});
  Netgame.state = 2;
  EXPECT_TRUE(channel(frame_after(asker, datagram(GM_QURY, {})), 0).empty());
}

// A hostile machine beside an honest joiner: truncated, over-long and
// malformed datagrams on channels 0, 1 and 3, forged ACKs of 0x0142,
// CONNECT floods from many ports, join requests with unterminated names
// and a second request while the honest one is pending. The host keeps
// running, holds a connection for no machine but the joiner it accepted,
// and the honest join completes.
struct Hostile {
  std::vector<std::unique_ptr<RawSocket>> ports;
  std::mt19937 random{71};
  Hostile() {
    for (int i = 0; i < 40; i++) ports.push_back(std::make_unique<RawSocket>());
  }
  void barrage(const net_addr& host) {
    RawSocket& s = *ports[random() % ports.size()];
    const Bytes shapes[] = {
        {0}, {0, JN_RQST}, {0, JN_RQST, 200, 0, 'n'}, {1}, {1, 3}, {1, 1, 0, 0, 0, 250, 0, 0, 0, 0, 0, 1, 2},
        {3}, {3, 9, 9, 9},
        datagram(JN_RQST, cat({Bytes(200, 'n'), Bytes(24, 0)})),
        datagram(JN_RQST, cat({Bytes(32, 'n'), {0}, text("secret"), Bytes(24, 0)})),
        datagram(CT_STAT, cat({le32(1), le32(3)})), datagram(SRV_REQ, cat({le32(2), le32(1), le32(4001)})),
        datagram(GM_STAT, cat({le32(2), le32(1), le32(0), le32(0), le32(1)})),
        Bytes(900, 0), Bytes(680, 1), Bytes(679, 3),
        {1, NW_ACK, 0, 0x42, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // forged ACK of 0x0142
        {1, NW_ACK, 0, 0x42, 0x01},
        {1, NW_CONFIRM, 0, 0xBD, 0xFE, 0, 0, 0, 0, 0, 0},
        {1, NW_CONNECT, 0, 0x43, 0x01, 0, 0, 0, 0, 0, 0},
    };
    s.send(host, shapes[random() % (sizeof shapes / sizeof shapes[0])]);
    // Every port asks for a connection.
    for (auto& p : ports) p->send(host, {1, NW_CONNECT, 0, 0x42, 0x01, 0, 0, 0, 0, 0, 0});
    // And junk of any length on any channel byte.
    Bytes junk(random() % 700);
    for (uint8_t& b : junk) b = static_cast<uint8_t>(random());
    if (!junk.empty()) junk[0] = static_cast<uint8_t>(random() % 4);
    s.send(host, junk);
  }
  // Whether any hostile port was answered on the reliable channel.
  bool answered() {
    bool any = false;
    for (auto& p : ports)
      for (const Bytes& d : p->receive_all()) any = any || (!d.empty() && d[0] == 1);
    return any;
  }
};

TEST_F(HostJoin, AHostilePeerLeavesTheHostRunningAndTheHonestJoinCompletes) {
  make_game(4);
  Hostile hostile;
  RawSocket honest;
  const auto frames = [&](int n) {
    for (int i = 0; i < n; i++) {
      hostile.barrage(self.address());
      clock.advance(20);
      multi_do_frame();
    }
  };
  frames(20);
  const std::vector<Bytes> answer = channel(frame_after(honest, datagram(JN_RQST, Request{}.payload())), 0);
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer.back(), datagram(ACPT_JN, cat({le32(1), le32(0), {0x00, 0x00, 0x80, 0x3F}})));
  // A sound request from another port while the honest one is pending.
  EXPECT_EQ(channel(frame_after(*hostile.ports[0], datagram(JN_RQST, Request{}.payload())), 0),
            std::vector<Bytes>{datagram(DENY_JN, le32(DENY_JOIN_PENDING))});
  frames(20);
  honest.send(self.address(), {1, NW_CONNECT, 0, 0x42, 0x01, 0, 0, 0, 0, 0, 0});
  frames(3);
  honest.send(self.address(), {1, NW_CONFIRM, 0, 0xBD, 0xFE, 0, 0, 0, 0, 0, 0});
  frames(3);
  NetPlayer* joiner = multi_find_player_by_address(honest.address(), true);
  ASSERT_NE(joiner, nullptr);
  EXPECT_GE(joiner->reliable_socket, 0);
  honest.send(self.address(), datagram(CT_STAT, cat({le32(1), le32(3)})));
  frames(20);
  EXPECT_EQ(joiner->status, 3u);
  EXPECT_EQ(Netgame.pending_id, -1);
  EXPECT_EQ(multi_list_count(), 2);
  EXPECT_EQ(Netgame.num_players, 2);
  int held = 0;
  for (int id = 0; id < NW_MAX_SOCKETS; id++) held += net_get_reliable_socket_status(id) != NW_STATUS_FREE ? 1 : 0;
  EXPECT_EQ(held, 1);
  EXPECT_FALSE(hostile.answered());
  EXPECT_EQ(Net_player->status, 3u);
  EXPECT_EQ(Netgame.state, 1);
}

// ---- browser --------------------------------------------------------------

TEST_F(JoinTest, TheBrowserListsEachHostOnceAndOnlyWhatItCanRead) {
  game_flags_set(GF_NETWORKED);
  multi_browser_init();
  RawSocket host_a, host_b;
  const Bytes numbers = cat({le32(0), le32(2), le32(4), le32(1), le32(3), le32(12)});
  const Bytes good = datagram(ACTV_GM, cat({{2, 2}, text("Meadow"), numbers}));
  frame_after(host_a, good);
  ASSERT_EQ(multi_browser_count(), 1);
  const BrowserEntry* e = multi_browser_at(0);
  EXPECT_STREQ(e->name, "Meadow");
  EXPECT_EQ(e->players, 2);
  EXPECT_EQ(e->max_players, 4);
  EXPECT_EQ(e->difficulty, 1u);
  EXPECT_EQ(e->lowest, 3);
  EXPECT_EQ(e->highest, 12);
  EXPECT_EQ(e->addr.port, host_a.port());
  frame_after(host_a, good);  // listed already
  EXPECT_EQ(multi_browser_count(), 1);
  const Bytes unreadable[] = {
      datagram(ACTV_GM, cat({{3, 2}, text("Other"), numbers})),
      datagram(ACTV_GM, cat({{2, 1}, text("Other"), numbers})),
      datagram(ACTV_GM, cat({{2, 2}, Bytes(32, 'o'), {0}, numbers})),
      datagram(ACTV_GM, cat({{2, 2}, Bytes(30, 'o'), numbers})),
  };
  for (const Bytes& d : unreadable) frame_after(host_b, d);
  EXPECT_EQ(multi_browser_count(), 1);
  frame_after(host_b, datagram(ACTV_GM, cat({{2, 2}, text(std::string(31, 'o')), numbers})));
  EXPECT_EQ(multi_browser_count(), 2);
}

TEST_F(JoinTest, ARefreshQueriesTheBroadcastTargetOnlyWithItsSourceOn) {
  RawSocket lan;
  const MultiConfig saved = Multi_config;
  // The broadcast target made the listener's own address, so the query
  // can be read where it lands.
  psnet_set_broadcast_address(LOOPBACK);
  Multi_config.broadcast_port = lan.port();
  int tracker_queries = 0;
  static int* queries = nullptr;
  queries = &tracker_queries;
  MultiJoinHooks h = fake_hooks();
  h.tracker_query = [] { ++*queries; };
  multi_set_join_hooks(h);
  for (uint32_t flags : {MULTI_CFG_BROADCAST | MULTI_CFG_USE_TRACKER, 0u}) {
    Multi_config.flags = flags;
    tracker_queries = 0;
    multi_browser_init();
    multi_do_frame();
    const std::vector<Bytes> got = lan.receive_all();
    if (flags) {
      EXPECT_EQ(got, std::vector<Bytes>{Bytes({0, GM_QURY, 0, 0})});
      EXPECT_EQ(tracker_queries, 1);
    } else {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(tracker_queries, 0);
    }
    multi_do_frame();  // a refresh runs once
    EXPECT_TRUE(lan.receive_all().empty());
  }
  Multi_config = saved;
  psnet_set_broadcast_address(0xFFFFFFFFu);
}

// ---- client -------------------------------------------------------------

struct ClientJoin : JoinTest {
  RawSocket host;
  BrowserEntry game;
  void SetUp() override {
    JoinTest::SetUp();
    game_flags_set(GF_NETWORKED);
    std::snprintf(game.name, sizeof game.name, "Meadow");
    game.addr = host.address();
    game.level = 0xFFFFFFFFu;
  }
  // A client in the game's lobby, as after its acceptance.
  void joined() {
    Net_player = multi_alloc_player();
    Net_player->player_id = 1;
    Net_player->status = 3;
    NetPlayer* h = multi_alloc_player();
    h->flags = NETPLAYER_FLAG_HOST;
    h->addr = host.address();
    Multi_host_addr = host.address();
    Multi_host_id = 0;
    Netgame.state = 1;
  }
};

TEST_F(ClientJoin, TheRequestIsResentEverySevenSecondsAndGivenUpAfterTwentyEight) {
  multi_send_jn_rqst(game, "secret");
  Request r;
  r.name = "Hostess";
  r.word = 0;
  r.level = HOST_LEVEL;
  const Bytes request = datagram(JN_RQST, r.payload());
  EXPECT_EQ(host.receive_all(), std::vector<Bytes>{request});
  EXPECT_EQ(Net_player->status, 1u);
  int sent = 1;
  for (int ms = 1000; ms <= 30000; ms += 1000) {
    clock.advance(1000);
    multi_do_frame();
    sent += static_cast<int>(host.receive_all().size());
    if (ms == 7000 || ms == 14000 || ms == 21000) { EXPECT_EQ(sent, 1 + ms / 7000) << ms; }
  }
  EXPECT_EQ(sent, 4);  // at 0, 7, 14 and 21 s; the attempt ended at 28 s
  EXPECT_EQ(Net_player->status, 0u);
  EXPECT_FALSE(Multi_join.chosen);
}

TEST_F(ClientJoin, ARefusalEndsTheAttemptOnlyFromTheGameAsked) {
  multi_send_jn_rqst(game, "wrong");
  host.receive_all();
  RawSocket other;
  frame_after(other, datagram(DENY_JN, le32(4)));
  EXPECT_EQ(Net_player->status, 1u);
  frame_after(host, datagram(DENY_JN, le32(4)));
  EXPECT_EQ(Multi_join.result, 4);
  EXPECT_EQ(Net_player->status, 0u);
  EXPECT_STREQ(multi_deny_text(4), "Incorrect password.");
  EXPECT_STREQ(multi_deny_text(3), "Game is full.");
}

TEST_F(ClientJoin, GameStatusActsByTheClientsOwnStage) {
  joined();
  // Stage 3 reaching a client in stage 1 changes nothing.
  frame_after(host, datagram(GM_STAT, cat({le32(3), le32(2)})));
  EXPECT_EQ(Netgame.state, 1);
  EXPECT_EQ(Net_player->status, 3u);
  // Lengths that do not fit their stage, a level outside the table, and a
  // sender other than the host are dropped.
  const Bytes dropped[] = {
      datagram(GM_STAT, cat({le32(1), le32(2)})),
      datagram(GM_STAT, cat({le32(3), le32(2), {0}})),
      datagram(GM_STAT, cat({le32(2), le32(2), le32(25), le32(0), le32(1)})),
      datagram(GM_STAT, cat({le32(2), le32(9), le32(0), le32(0), le32(1)})),
  };
  for (const Bytes& d : dropped) frame_after(host, d);
  RawSocket other;
  frame_after(other, datagram(GM_STAT, cat({le32(2), le32(2), le32(0), le32(0), le32(1)})));
  EXPECT_EQ(Netgame.state, 1);
  EXPECT_EQ(Netgame.level, -1);
  EXPECT_TRUE(g_calls.levels.empty());

  // Stage 1 with a level stores it; stage 2 starts it.
  frame_after(host, datagram(GM_STAT, cat({le32(1), le32(2), le32(0), le32(0), le32(1)})));
  EXPECT_EQ(Netgame.level, 0);
  EXPECT_EQ(Netgame.num_players, 2);
  EXPECT_NE(Net_player->flags & NETPLAYER_FLAG_INFO_SENT, 0u);
  frame_after(host, datagram(GM_STAT, cat({le32(2), le32(2), le32(0), le32(5), le32(1)})));
  EXPECT_EQ(Netgame.state, 2);
  EXPECT_EQ(Net_player->status, 4u);
  EXPECT_EQ(g_calls.levels, std::vector<std::string>{"masad masad_m1"});
}

// The payloads of the reliable DATA packets a raw peer received, each once.
std::vector<Bytes> data_payloads(const std::vector<Bytes>& datagrams) {
  std::vector<Bytes> out;
  for (const Bytes& d : datagrams) {
    if (d.size() < 11 || d[0] != 1 || d[1] != NW_DATA) continue;
    Bytes p(d.begin() + 11, d.end());
    bool seen = false;
    for (const Bytes& o : out) seen = seen || o == p;
    if (!seen) out.push_back(p);
  }
  return out;
}

TEST_F(ClientJoin, AnAcceptanceConnectsAndTheClientWaitsForItsLevel) {
  multi_send_jn_rqst(game, "secret");
  host.receive_all();
  // The raw host answers the connection request as a host's reliable layer.
  clock.pump = [&] {
    for (const Bytes& d : host.receive_all())
      if (d.size() >= 2 && d[0] == 1 && d[1] == NW_CONNECT)
        host.send(self.address(), {1, NW_ACK, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0x01, 0, 0});
  };
  std::vector<Bytes> sent = frame_after(host, datagram(ACPT_JN, cat({le32(2), le32(0), {0x00, 0x00, 0x00, 0x3F}})));
  clock.pump = nullptr;
  EXPECT_EQ(Multi_join.result, JOIN_ACCEPTED);
  ASSERT_GE(Net_player->reliable_socket, 0);
  EXPECT_EQ(Net_player->player_id, 2u);
  EXPECT_EQ(Net_player->status, 3u);
  EXPECT_FLOAT_EQ(Netgame.factor, 0.5f);
  EXPECT_EQ(Netgame.state, 1);
  EXPECT_STREQ(Netgame.name, "Meadow");
  EXPECT_EQ(Multi_host_id, 0);
  EXPECT_EQ(psnet_same_address(Multi_host_addr, host.address(), true), 0);
  EXPECT_EQ(g_calls.states, std::vector<int>{14});
  NetPlayer* h = multi_find_player_by_address(host.address(), true);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h->flags & NETPLAYER_FLAG_HOST, 0u);

  // No confirmation came within the connect: the status waits for it (the
  // reliable layer refuses to send before), and the newest goes out then.
  // A service request names the client and its argument.
  host.send(self.address(), {1, NW_ACK, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBD, 0xFE, 0, 0});
  multi_do_frame();
  multi_send_srv_req(SRV_OPEN_DOOR, 12);
  multi_send_srv_req(SRV_PAUSE, 99);
  for (int i = 0; i < 5; i++) {
    clock.advance(800);
    nw_WorkReliable();
  }
  const std::vector<Bytes> expected = {
      record(CT_STAT, cat({le32(2), le32(3)})),
      record(SRV_REQ, cat({le32(SRV_OPEN_DOOR), le32(2), le32(12)})), record(SRV_REQ, le32(SRV_PAUSE))};
  for (const Bytes& d : host.receive_all()) sent.push_back(d);
  EXPECT_EQ(data_payloads(sent), expected);
}

TEST_F(ClientJoin, NewMonstersAreTakenFromTheHostOnly) {
  joined();
  RawSocket other;
  frame_after(other, datagram(NEW_MON, {}));
  EXPECT_EQ(g_calls.wipes, 0);
  frame_after(host, datagram(NEW_MON, {}));
  EXPECT_EQ(g_calls.wipes, 1);
}

TEST_F(ClientJoin, AcceptanceFromAnotherAddressOrWithImpossibleIdsIsIgnored) {
  multi_send_jn_rqst(game, "secret");
  RawSocket other;
  frame_after(other, datagram(ACPT_JN, cat({le32(1), le32(0), {0x00, 0x00, 0x80, 0x3F}})));
  for (const Bytes& ids : {cat({le32(4), le32(0)}), cat({le32(1), le32(7)}), cat({le32(2), le32(2)})})
    frame_after(host, datagram(ACPT_JN, cat({ids, {0x00, 0x00, 0x80, 0x3F}})));
  EXPECT_EQ(Net_player->status, 1u);
  EXPECT_EQ(Multi_join.result, JOIN_SENT);
  EXPECT_TRUE(g_calls.states.empty());
}

// ---- the multiplayer character ----------------------------------------------

class MpCharacter : public WorldTest {
 protected:
  TempRegistryFile registry{"mpchar"};
  std::filesystem::path root;
  void SetUp() override {
    os_reg_set_root("Quorvane", "Orrimund Demo");
    vfile_shutdown();
    root = fresh_temp_dir("mpchar");
    vfile_set_root(root.c_str(), false);
    fs_register_path_types();
    GameFlags = GF_SINGLE_PLAYER;
    party_init();
  }
  void TearDown() override {
    party_free_all();
    vfile_shutdown();
    std::filesystem::remove_all(root);
  }
};

TEST_F(MpCharacter, TheRegistryNamesThePlayerFileWhoseHeaderIsRead) {
  EXPECT_EQ(mp_selected_character(true), nullptr);
  ASSERT_EQ(plr_create("Zazuru", 1, "Fresh"), PLR_OK);
  ASSERT_EQ(os_reg_write_string(nullptr, "Multiplayer Char", "Zazuru.plr"), 0);
  // Read once and kept until checked again.
  EXPECT_EQ(mp_selected_character(false), nullptr);
  const MpCharacterEntry* c = mp_selected_character(true);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->file_name, "Zazuru.plr");
  EXPECT_STREQ(c->header.name, "Zazuru");
  EXPECT_EQ(c->header.hero_type, 1u);
  EXPECT_EQ(c->header.level, 1);
  ASSERT_EQ(os_reg_write_string(nullptr, "Multiplayer Char", "Nobody.plr"), 0);
  EXPECT_EQ(mp_selected_character(true), nullptr);
}
}  // namespace
