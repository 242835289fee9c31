// Players entering, leaving and finishing levels: every payload written
// byte by byte from the record layouts and read back, the readers'
// refusals, and the handlers on the world kit: player info taken once per
// id, a hero's data and equipment taken only from its own player, the
// completion mask's rules, the level watch, leaving, kicks and the end of
// the game.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/gameflags.h"
#include "Orrimund/multi/multi_chat.h"
#include "Orrimund/multi/multi_convert.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_session.h"
#include "levelscripts/level_scripts.h"
#include "tests/support/world_kit.h"

using Bytes = std::vector<uint8_t>;

namespace {
// Low byte first, whatever the byte order of the machine, so the fixtures do not depend on the
// code under test. 0x1234 gives 34 12; bits above the sixteenth are dropped.
Bytes le16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
// Copies the bits of the float, not its value: 1.5 is 0x3FC00000 and gives 00 00 C0 3F.
Bytes f32(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return le32(u);
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Text goes on the wire with a closing zero and no length, so "Aria" takes five bytes.
Bytes text(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}
Bytes record(uint8_t type, const Bytes& payload) {
  return cat({{type, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)}, payload});
}
// Relies on write_record returning the full size, head included. The write is done before the
// bytes are copied, because the call is an argument of the copy's constructor.
template <class T>
Bytes encode(const T& r) {
  uint8_t out[MULTI_SEND_BUFFER_SIZE];
  return Bytes(out, out + r.write_record(out));
}
// Drops the three head bytes, for tests that send the payload through feed, which adds a head of
// its own.
template <class T>
Bytes payload_of(const T& r) {
  const Bytes rec = encode(r);
  return Bytes(rec.begin() + 3, rec.end());
}
// Reads a record and writes it again, so one comparison of bytes covers all the fields. A refusal
// gives an empty result, which cannot equal a fixture.
template <class T>
Bytes reread(const Bytes& rec) {
  T r;
  if (!T::read(rec.data() + 3, static_cast<int>(rec.size()) - 3, &r)) return {};
  return encode(r);
}
// Player info has helpers of its own because one struct serves two types, and the type decides
// whether the closing byte is written and expected.
Bytes encode_info(const PlayerInfoRecord& r, int type) {
  uint8_t out[MULTI_SEND_BUFFER_SIZE];
  return Bytes(out, out + r.write_record(out, type));
}
Bytes reread_info(const Bytes& rec) {
  PlayerInfoRecord r;
  if (!PlayerInfoRecord::read(rec.data() + 3, static_cast<int>(rec.size()) - 3, rec[0], &r)) return {};
  return encode_info(r, rec[0]);
}
Bytes encode_word(int type, uint32_t v) {
  uint8_t out[16];
  return Bytes(out, out + multi_write_word_record(out, type, v));
}

// A PLY_DAT payload laid out field by field: id 2, handle 1007, equipment
// of slot s = s * 3 - 1 (slot 0 empty), the block counting up, member word
// 0x02000001, level 7, experience 4321, position (1.5, 0, -2), orientation
// bytes 1..17.
Bytes ply_dat_fixture() {
  Bytes equipment;
  for (int s = 0; s < 9; s++) {
    // Slot 0 gives -1, the mark of an empty slot, as FF FF FF FF; slot 8 gives 23.
    const Bytes e = le32(static_cast<uint32_t>(s * 3 - 1));
    equipment.insert(equipment.end(), e.begin(), e.end());
  }
  Bytes block(84), orient(17);
  for (int i = 0; i < 84; i++) block[i] = static_cast<uint8_t>(i + 100);
  for (int i = 0; i < 17; i++) orient[i] = static_cast<uint8_t>(i + 1);
  // The sizes add up to 4 + 4 + 36 + 84 + 4 + 2 + 4 + 12 + 17 = 167 bytes. The equipment starts at
  // 8 and the position at 138, offsets the refusal test below cuts at.
  return cat({le32(2), le32(1007), equipment, block, le32(0x02000001u), le16(7), le32(4321), f32(1.5f), f32(0.0f),
              f32(-2.0f), orient});
}
}  // namespace

// Each row holds the bytes laid out by hand, the bytes the writer makes and the bytes left after
// reading and writing again. Checking both against the fixture catches an error that writer and
// reader share.
TEST(MultiSessionPayloads, EachRecordIsWrittenAsItsLayoutSaysAndReadBack) {
  struct Case {
    const char* name;
    Bytes fixture, written, read_back;
  };
  std::vector<Case> cases;
  {
    PlayerInfoRecord r;
    r.player = 1, r.word = 2, r.mask = 0x02000005u, r.status = 3, r.more = 1;
    std::snprintf(r.name, sizeof r.name, "Aria");
    const Bytes f = record(5, cat({le32(1), le32(2), {5, 0, 0, 2}, le32(3), text("Aria"), {1}}));
    cases.push_back({"NET_INF, another follows", f, encode_info(r, NET_INF), reread_info(f)});
    // The closing byte is 1 while another block follows and 2 on the last. It is still set to 2
    // when the NEW_INF below is written, which must leave it out.
    r.more = 2;
    const Bytes last = record(5, cat({le32(1), le32(2), {5, 0, 0, 2}, le32(3), text("Aria"), {2}}));
    cases.push_back({"NET_INF, the last", last, encode_info(r, NET_INF), reread_info(last)});
    const Bytes n = record(6, cat({le32(1), le32(2), {5, 0, 0, 2}, le32(3), text("Aria")}));
    cases.push_back({"NEW_INF", n, encode_info(r, NEW_INF), reread_info(n)});
  }
  {
    PlyDatRecord r;
    r.player = 2, r.handle = 1007;
    for (int s = 0; s < 9; s++) r.equipment[s] = s * 3 - 1;
    for (int i = 0; i < 84; i++) r.block[i] = static_cast<uint8_t>(i + 100);
    r.member_word = 0x02000001u, r.level = 7, r.experience = 4321, r.pos = vector(1.5f, 0.0f, -2.0f);
    for (int i = 0; i < 17; i++) r.orient[i] = static_cast<uint8_t>(i + 1);
    const Bytes f = record(7, ply_dat_fixture());
    // Checks the hand-made fixture itself, so that a slip in it is not taken for a fault in the
    // record.
    ASSERT_EQ(f.size(), 3u + 167u);
    cases.push_back({"PLY_DAT", f, encode(r), reread<PlyDatRecord>(f)});
  }
  {
    InvEqpRecord r;
    r.player = 3, r.slot = 5, r.index = 12;
    const Bytes f = record(47, cat({le32(3), le32(5), le32(12)}));
    cases.push_back({"INV_EQP", f, encode(r), reread<InvEqpRecord>(f)});
    // An index of -1 is a valid message here and means that the slot is emptied; it must survive
    // the trip with its sign.
    r.index = -1;
    const Bytes empty = record(47, cat({le32(3), le32(5), {0xff, 0xff, 0xff, 0xff}}));
    cases.push_back({"INV_EQP emptying a slot", empty, encode(r), reread<InvEqpRecord>(empty)});
  }
  {
    LvGameRecord r;
    r.reason = 6, r.player = 2;
    const Bytes f = record(9, cat({le32(6), le32(2)}));
    cases.push_back({"LV_GAME", f, encode(r), reread<LvGameRecord>(f)});
    KickPlRecord k;
    k.player = 2, k.reason = 1;
    const Bytes kf = record(54, cat({le32(2), le32(1)}));
    cases.push_back({"KICK_PL", kf, encode(k), reread<KickPlRecord>(kf)});
  }
  // These three types share a layout of a single 32-bit word, so one pair of functions writes and
  // reads them.
  for (int type : {GM_OVER, L_CMPLT, D_CMPLT}) {
    const Bytes f = record(static_cast<uint8_t>(type), le32(2));
    uint32_t v = 0;
    ASSERT_TRUE(multi_read_word_record(f.data() + 3, 4, &v));
    cases.push_back({Packet_types[type].abbreviation, f, encode_word(type, 2), encode_word(type, v)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written, c.fixture);
    EXPECT_EQ(c.read_back, c.fixture);
  }
}

// Each payload breaks one rule of its type. Lengths must match exactly, so a byte too many is
// refused just like a byte too few.
TEST(MultiSessionPayloads, RecordsThatAreNotTheirTypeAreRefused) {
  // The sixteen bytes before the name: player 1, word 0, mask 0, status 3. They are valid, so the
  // cases built on them fail for what comes after.
  const Bytes info = cat({le32(1), le32(0), le32(0), le32(3)});
  const Bytes ply = ply_dat_fixture();
  struct Case {
    const char* name;
    int type;
    Bytes payload;
  };
  // The limits lie next to accepted values: player ids run to 3, the lowest item index is -1 and
  // the last slot is 8. The item index of -2 replaces bytes 8 to 11 of the PLY_DAT, which are slot
  // 0, and the NaN replaces bytes 138 to 141, the x of the position.
  const Case cases[] = {
      {"a name that does not end", NEW_INF, cat({info, Bytes(10, 'a')})},
      {"a name of 32 before its end", NEW_INF, cat({info, Bytes(32, 'a'), {0}})},
      {"a player id of 4", NEW_INF, cat({le32(4), le32(0), le32(0), le32(3), text("Aria")})},
      {"a status past 10", NEW_INF, cat({le32(1), le32(0), le32(0), le32(11), text("Aria")})},
      {"bytes after the name", NEW_INF, cat({info, text("Aria"), {1}})},
      {"a NET_INF without its last byte", NET_INF, cat({info, text("Aria")})},
      {"a NET_INF ending in 3", NET_INF, cat({info, text("Aria"), {3}})},
      {"a PLY_DAT a byte short", PLY_DAT, Bytes(ply.begin(), ply.end() - 1)},
      {"a PLY_DAT a byte long", PLY_DAT, cat({ply, {0}})},
      {"a PLY_DAT for player 4", PLY_DAT, cat({le32(4), Bytes(ply.begin() + 4, ply.end())})},
      {"a PLY_DAT item index of -2", PLY_DAT,
       cat({Bytes(ply.begin(), ply.begin() + 8), le32(0xfffffffeu), Bytes(ply.begin() + 12, ply.end())})},
      {"a PLY_DAT at no place", PLY_DAT,
       cat({Bytes(ply.begin(), ply.begin() + 138), f32(NAN), Bytes(ply.begin() + 142, ply.end())})},
      {"an INV_EQP slot of 9", INV_EQP, cat({le32(1), le32(9), le32(3)})},
      {"an INV_EQP for player 7", INV_EQP, cat({le32(7), le32(1), le32(3)})},
      {"a short INV_EQP", INV_EQP, cat({le32(1), le32(1)})},
      {"a KICK_PL reason of 3", KICK_PL, cat({le32(1), le32(3)})},
      {"an LV_GAME for player 4", LV_GAME, cat({le32(0), le32(4)})},
      {"a long L_CMPLT", L_CMPLT, cat({le32(1), {0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* p = c.payload.data();
    const int n = static_cast<int>(c.payload.size());
    // Starts as true, so a case whose reader was never called would fail instead of passing
    // unnoticed.
    bool read = true;
    switch (c.type) {
      case NET_INF:
      case NEW_INF: {
        PlayerInfoRecord r;
        read = PlayerInfoRecord::read(p, n, c.type, &r);
        break;
      }
      case PLY_DAT: {
        PlyDatRecord r;
        read = PlyDatRecord::read(p, n, &r);
        break;
      }
      case INV_EQP: {
        InvEqpRecord r;
        read = InvEqpRecord::read(p, n, &r);
        break;
      }
      case KICK_PL: {
        KickPlRecord r;
        read = KickPlRecord::read(p, n, &r);
        break;
      }
      case LV_GAME: {
        LvGameRecord r;
        read = LvGameRecord::read(p, n, &r);
        break;
      }
      // What is left, here L_CMPLT, is a single word; five bytes are one too many.
      default: {
        uint32_t v;
        read = multi_read_word_record(p, n, &v);
      }
    }
    EXPECT_FALSE(read);
  }
}

// Difficulty d stands for the bits 25 to 25 + d. A mask that lacks one of them gets them all and
// loses its level bits: bit 25 with levels 0x7 and difficulty 1 becomes bits 25 and 26 alone. A
// mask that has them already is left as it is.
TEST(MultiSessionPayloads, CompletingADifficultyGivesItsBitsAndClearsTheLevelsOfThoseWithoutThem) {
  constexpr uint32_t B25 = 1u << 25, B26 = 1u << 26, B27 = 1u << 27;
  struct Case {
    uint32_t mask;
    int difficulty;
    uint32_t after;
  } const cases[] = {
      {B25, 1, B25 | B26},                    // bit 25 alone: bits 25 and 26 only
      {B25 | 0x7, 1, B25 | B26},              // the level bits go with it
      {B25 | B26 | 0x5, 1, B25 | B26 | 0x5},  // one that has them keeps its mask
      {0x3, 0, B25},
      {B25 | B26 | B27 | 0x1, 2, B25 | B26 | B27 | 0x1},
      {B26, 2, B25 | B26 | B27},
      {0x9, 3, 0x9},  // no such difficulty
      {0x9, -1, 0x9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(multi_difficulty_mask(c.mask, c.difficulty), c.after);
  }
}

// Reasons run from 1 to 6, and a number on either side gives an empty text rather than null. A
// level without a boss likewise has an empty name.
TEST(MultiSessionPayloads, TheGameOverTextsAndTheLevelsBosses) {
  EXPECT_STREQ(multi_game_over_text(1), "You were kicked out of the game.");
  EXPECT_STREQ(multi_game_over_text(2), "The server has ended the game.");
  EXPECT_STREQ(multi_game_over_text(3), "Insufficient memory.  Please exit other applications and try again.");
  EXPECT_STREQ(multi_game_over_text(4), "Level failed to load properly.");
  EXPECT_STREQ(multi_game_over_text(5),
               "Server started the level without you.  You have been dropped from the game.");
  EXPECT_STREQ(multi_game_over_text(6), "The server dropped you from the game.");
  EXPECT_STREQ(multi_game_over_text(0), "");
  EXPECT_STREQ(multi_game_over_text(7), "");
  EXPECT_STREQ(multi_level_boss_name(0), "Barbarian Fighter#boss");
  EXPECT_STREQ(multi_level_boss_name(21), "Azha the Archlich");
  for (int row : {1, 2, 4, 6, 8, 10, 11, 14, 19, 22, 23}) EXPECT_STREQ(multi_level_boss_name(row), "") << row;
}

// ---- handlers on the world kit ---------------------------------------------------

namespace {
// One record as the tap saw it, head included. The player is the id it was meant for, or -1 for a
// broadcast.
struct Sent {
  int player;
  Bytes record;
};
// These are globals because the tap and the hooks are plain function pointers, and the lambdas set
// for them can capture nothing.
std::vector<Sent> g_sent;
std::vector<std::string> g_popups;
// The action behind the popup's button, kept so that a test can press it when it chooses.
void (*g_popup_ok)() = nullptr;
std::vector<int> g_states;
int g_stored = 0;
uint32_t g_stored_mask = 0;

constexpr uint32_t LOOPBACK = 0x7F000001u;

// Runs the handlers without sockets: feed hands records straight to the packet dispatcher, and
// what the code sends is read from g_sent. A test first calls be_client or be_host, or adds its
// players by hand, to decide which side this machine is.
class SessionSync : public ::testing::Test {
 protected:
  WorldKit kit;
  NetPlayer* host = nullptr;
  NetPlayer* one = nullptr;
  NetPlayer* other = nullptr;

  void SetUp() override {
    g_sent.clear();
    g_popups.clear();
    g_popup_ok = nullptr;
    g_states.clear();
    g_stored = 0;
    multi_init();
    // Copies the record, since the pointer is good only during the call.
    multi_session_set_tap([](int player, const uint8_t* rec, int n) { g_sent.push_back({player, Bytes(rec, rec + n)}); });
    MultiSessionHooks h;
    h.game_over_popup = [](const char* t, void (*ok)()) {
      g_popups.emplace_back(t);
      g_popup_ok = ok;
    };
    h.store_player = [](uint32_t mask) { g_stored++, g_stored_mask = mask; };
    h.request_state = [](int s) { g_states.push_back(s); };
    multi_set_session_hooks(h);
    game_flags_clear(GF_SINGLE_PLAYER);
    game_flags_set(GF_NETWORKED);
  }
  // Undoes the hooks and turns the two game flags back. One test below calls this and SetUp again
  // in its middle, so the pair has to work more than once within a test.
  void TearDown() override {
    multi_session_set_tap(nullptr);
    multi_set_session_hooks({});
    multi_init();
    game_flags_clear(GF_NETWORKED);
    game_flags_set(GF_SINGLE_PLAYER);
  }

  // Machines differ by their port alone. A port that no player was given stands for a stranger.
  static net_addr at(uint16_t port) {
    net_addr a;
    a.addr = LOOPBACK;
    a.port = port;
    return a;
  }
  // Puts a player straight into the list, without the join exchange, so no record and no chat line
  // comes of it.
  static NetPlayer* add(uint32_t id, uint16_t port, const char* name) {
    NetPlayer* p = multi_alloc_player();
    p->player_id = id, p->addr = at(port);
    std::snprintf(p->name, sizeof p->name, "%s", name);
    return p;
  }
  // This machine a client (player 1) of a host (player 0), with a second
  // client (player 2).
  void be_client() {
    host = add(0, 5000, "Hostess");
    host->flags = NETPLAYER_FLAG_HOST;
    Net_player = one = add(1, 5001, "Aria");
    other = add(2, 5002, "Brand");
    // The host's address and id are set by hand because no join took place; without them the
    // client could not tell its host's records from another player's.
    Multi_host_addr = host->addr;
    Multi_host_id = 0;
    // Switches the handle mapping to the client's side, where the host's handles are translated
    // into local ones.
    multi_handles_set_client(true);
    Netgame.num_players = 3;
  }
  // This machine the host (player 0), with clients 1 and 2.
  void be_host() {
    // The first player added is the local one and carries the host flag, which the code looks at
    // to decide whether it may broadcast.
    Net_player = host = add(0, 5000, "Hostess");
    host->flags = NETPLAYER_FLAG_HOST;
    one = add(1, 5001, "Aria");
    other = add(2, 5002, "Brand");
    Netgame.num_players = 3;
  }
  // Goes through the dispatcher, not to the handler directly. The address given as from is what
  // decides who is speaking, whatever id the payload names.
  void feed(uint8_t type, const Bytes& payload, const net_addr& from) {
    const Bytes rec = record(type, payload);
    multi_process_packet(rec.data(), static_cast<int>(rec.size()), from, true);
  }
  // Takes the waiting chat lines out as it reads them, so a second call returns only what came
  // after the first.
  std::vector<std::string> chat_lines() {
    std::vector<std::string> out;
    ChatEntry e;
    while (chat_next_line(&e)) out.emplace_back(e.text);
    return out;
  }
  std::vector<Sent> sent_of(int type) const {
    std::vector<Sent> out;
    for (const Sent& s : g_sent)
      if (s.record[0] == type) out.push_back(s);
    return out;
  }
  // A player's hero is tied to him by handle, not by pointer. The creature type does not matter;
  // OBJ_PLAYER is what makes the entity a hero.
  living_entity* hero_for(NetPlayer* p, const vector& at) {
    living_entity* e = kit.spawn(kit.type("Rat"), at, OBJ_PLAYER);
    p->hero = e->handle;
    return e;
  }
  // Finds a weapon in whatever item table the kit loaded, so no index is fixed here; -1 means
  // there is none.
  static int weapon_index() {
    for (int i = 0; i < Num_item_infos; i++)
      if (Item_infos[i].slot == SLOT_WEAPON) return i;
    return -1;
  }
};
}  // namespace

TEST_F(SessionSync, ARepeatedPlayerInfoPostsItsLineAgainButMakesNoSecondRecord) {
  Net_player = host = add(0, 5000, "Hostess");
  host->flags = NETPLAYER_FLAG_HOST;
  // This machine, player 1, has just joined: the host's record only.
  Net_player = one = add(1, 5001, "Aria");
  Multi_host_addr = host->addr;
  Multi_host_id = 0;
  const Bytes brand = cat({le32(2), le32(3), le32(0x02000001u), le32(3), text("Brand")});
  // From a machine that is not the host, nothing.
  feed(NEW_INF, brand, at(5009));
  EXPECT_EQ(multi_list_count(), 2);
  // The same record twice: the second finds id 2 in the list already, so the count stays at 3, but
  // the line is posted again.
  feed(NEW_INF, brand, host->addr);
  feed(NEW_INF, brand, host->addr);
  EXPECT_EQ(multi_list_count(), 3);
  const NetPlayer* b = multi_find_player_by_id(2);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->name, "Brand");
  EXPECT_EQ(b->character_word, 3u);
  EXPECT_EQ(b->completion_bits, 0x02000001u);
  EXPECT_EQ((std::vector<std::string>{"Brand has entered the game.", "Brand has entered the game."}), chat_lines());
  // The local player's own block is no news.
  feed(NEW_INF, cat({le32(1), le32(0), le32(0), le32(3), text("Impostor")}), host->addr);
  EXPECT_STREQ(one->name, "Aria");
  EXPECT_EQ(multi_list_count(), 3);
}

// The joiner starts at status 2. A block ending in 1 leaves it there, and the one ending in 2
// moves it to 3. The host, known until now as "host", gets its real name from its own block
// instead of a second entry.
TEST_F(SessionSync, TheLastNetInfPutsTheJoinerInTheGamesLobbyAndNamesTheHost) {
  host = add(0, 5000, "host");
  host->flags = NETPLAYER_FLAG_HOST;
  Net_player = one = add(1, 5001, "Aria");
  one->status = 2;
  Multi_host_addr = host->addr;
  Multi_host_id = 0;
  feed(NET_INF, cat({le32(0), le32(1), le32(0), le32(3), text("Hostess"), {1}}), host->addr);
  EXPECT_STREQ(host->name, "Hostess");
  EXPECT_EQ(one->status, 2u);
  feed(NET_INF, cat({le32(2), le32(2), le32(0), le32(3), text("Brand"), {2}}), host->addr);
  EXPECT_EQ(one->status, 3u);
  EXPECT_EQ(multi_list_count(), 3);
}

TEST_F(SessionSync, TheHostTellsTheOthersOfANewPlayerButNotThePlayerItself) {
  be_host();
  multi_send_new_inf(other);
  const auto inf = sent_of(NEW_INF);
  ASSERT_EQ(inf.size(), 1u);
  EXPECT_EQ(inf[0].player, -1);
  // The word, mask and status are 0 because the players here are added without setting them.
  EXPECT_EQ(inf[0].record, record(NEW_INF, cat({le32(2), le32(0), le32(0), le32(0), text("Brand")})));
  EXPECT_EQ((std::vector<std::string>{"Brand has entered the game."}), chat_lines());
  // A series to a joiner lists everyone else, the last ending in 2.
  g_sent.clear();
  multi_send_net_inf(other);
  const auto series = sent_of(NET_INF);
  // Two blocks for a game of three: the joiner is left out of its own list. The host's block comes
  // first and ends in 1, player 1's comes last and ends in 2.
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].player, 2);
  EXPECT_EQ(series[0].record.back(), 1);
  EXPECT_EQ(series[1].record, record(NET_INF, cat({le32(1), le32(0), le32(0), le32(0), text("Aria"), {2}})));
}

TEST_F(SessionSync, AClientsHeroDataActsOnlyForItsOwnHeroAndReachesEveryoneUnderTheHostsHandle) {
  be_host();
  living_entity* mine = hero_for(host, {0, 0, 0});
  living_entity* aria = hero_for(one, {3, 0, 3});
  living_entity* brand = hero_for(other, {6, 0, 6});
  const int weapon = weapon_index();
  ASSERT_GE(weapon, 0);
  PlyDatRecord r;
  r.player = 2, r.handle = 77, r.level = 5, r.experience = 999, r.pos = vector(10.0f, 0.0f, 12.0f);
  r.equipment[EQ_WEAPON] = weapon;
  // A bad index equips nothing, never a null.
  r.equipment[EQ_SHIELD] = Num_item_infos + 40;
  for (int i = 0; i < 84; i++) r.block[i] = static_cast<uint8_t>(i);
  multi_pack_orient(identity_matrix, r.orient);
  // Packed now, while the record still names player 2; the player field is changed further down
  // for the attempt on the host's hero.
  const Bytes for_brand = payload_of(r);
  // The item pointers show whether equipment was replaced even by an item of the same kind, which
  // comparing item indices would miss.
  item_instance* const brand_weapon = brand->equipment[EQ_WEAPON];
  item_instance* const brand_shield = brand->equipment[EQ_SHIELD];
  item_instance* const my_weapon = mine->equipment[EQ_WEAPON];
  // Player 1 speaks for player 2: nothing changes, nothing goes out.
  feed(PLY_DAT, for_brand, one->addr);
  // Level 1 is what the heroes were spawned with, while the record carries 5.
  EXPECT_EQ(brand->level, 1);
  EXPECT_EQ(brand->equipment[EQ_WEAPON], brand_weapon);
  EXPECT_TRUE(g_sent.empty());
  // Player 1 for the host's own hero: nothing.
  r.player = 0;
  feed(PLY_DAT, payload_of(r), one->addr);
  EXPECT_EQ(mine->level, 1);
  EXPECT_EQ(mine->equipment[EQ_WEAPON], my_weapon);
  // Player 2 for its own.
  feed(PLY_DAT, for_brand, other->addr);
  EXPECT_EQ(brand->level, 5);
  EXPECT_EQ(brand->experience, 999u);
  EXPECT_FLOAT_EQ(brand->pos.x, 10.0f);
  EXPECT_FLOAT_EQ(brand->pos.z, 12.0f);
  ASSERT_NE(brand->equipment[EQ_WEAPON], nullptr);
  EXPECT_EQ(brand->equipment[EQ_WEAPON]->info - Item_infos, weapon);
  // The index 40 past the end of the item table is passed over: the slot keeps the item it had,
  // and the rest of the record still takes effect.
  EXPECT_EQ(brand->equipment[EQ_SHIELD], brand_shield);
  // The skill block that begins the 84 bytes.
  EXPECT_EQ(brand->stats[10], 10);
  EXPECT_EQ(brand->stats[35], 35);
  EXPECT_TRUE(other->flags & NETPLAYER_FLAG_DATA_RECEIVED);
  EXPECT_FALSE(one->flags & NETPLAYER_FLAG_DATA_RECEIVED);
  const auto out = sent_of(PLY_DAT);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].player, -1);
  // Bytes 7 to 10 are the handle, after the three head bytes and the four of the player id. The
  // client sent 77, its own number for the hero; the host puts in its own handle before passing
  // the record on.
  EXPECT_EQ(static_cast<int32_t>(out[0].record[7] | out[0].record[8] << 8 | out[0].record[9] << 16 |
                                 out[0].record[10] << 24),
            brand->handle);
  EXPECT_EQ(aria->level, 1);
}

// Creatures and heroes have different handles on each machine, so a client learns the host's
// number for a hero from that hero's PLY_DAT. A handle not yet heard of translates to -1.
TEST_F(SessionSync, AClientMapsTheHostsHandleOfEveryHeroItsOwnIncluded) {
  be_client();
  living_entity* aria = hero_for(one, {0, 0, 0});
  living_entity* brand = hero_for(other, {3, 0, 3});
  PlyDatRecord r;
  r.player = 1, r.handle = 1201, r.level = 9, r.pos = vector(50.0f, 0.0f, 50.0f);
  feed(PLY_DAT, payload_of(r), host->addr);
  // Its own hero takes the handle alone: its level and place are its own.
  EXPECT_EQ(multi_local_handle(1201), aria->handle);
  // The record said level 9 at (50, 0, 50). Taking that for the local hero would throw the player
  // back to what the host last knew of him.
  EXPECT_EQ(aria->level, 1);
  EXPECT_FLOAT_EQ(aria->pos.x, 0.0f);
  r.player = 2, r.handle = 1202;
  // From the other client, nothing.
  feed(PLY_DAT, payload_of(r), other->addr);
  EXPECT_EQ(multi_local_handle(1202), -1);
  feed(PLY_DAT, payload_of(r), host->addr);
  EXPECT_EQ(multi_local_handle(1202), brand->handle);
  // For another player's hero the client does take the level, as well as the handle.
  EXPECT_EQ(brand->level, 9);
  EXPECT_TRUE(other->flags & NETPLAYER_FLAG_DATA_RECEIVED);
}

// A PLY_DAT payload of player `id` with its hero at `level`: no equipment,
// an empty block, standing at the origin.
Bytes hero_at_level(uint32_t id, uint32_t handle, uint16_t level) {
  Bytes equipment;
  // An index of -1 in all nine slots, so that the hero data brings no items into the tests that
  // use it.
  for (int s = 0; s < 9; s++) equipment = cat({equipment, le32(0xffffffffu)});
  return cat({le32(id), le32(handle), equipment, Bytes(84), le32(0), le16(level), le32(0), f32(0), f32(0), f32(0),
              Bytes(17)});
}

TEST_F(SessionSync, TheHostsHeroDataBringsTheCreaturesNotAboveItToTheGamesMonsterLevel) {
  // The running level's arrival variant is capped at 12.
  const char table[] = "$Level: \"masad\"\r\n+Script: \"start\"\r\n+Levelcap: 12\r\n#End\r\n";
  // The size is given without the zero that ends the literal, since the loader is told the length
  // of the text.
  script_filenames_load_text("script_filenames.tbl", table, sizeof table - 1);
  ASSERT_TRUE(level_position_set_level("masad", "start"));
  be_client();
  living_entity* hostess = hero_for(host, {0, 0, 0});
  living_entity* aria = hero_for(one, {3, 0, 3});
  hero_for(other, {6, 0, 6});
  // The host's hero is at level 10 in every record; the game's monster
  // level is the host's level times the game's factor, whole.
  struct Case {
    const char* what;
    int host_level;
    float factor;
    int16_t creature, expected;
  };
  // Two steps are tested. A creature is changed only if it is not above the host's hero, level 10
  // here. Its new level is the product cut to a whole number and kept from 1 to the cap. The last
  // case makes a product of about 2.6 billion, too big for a 32-bit int, so it has to be limited
  // before it is converted.
  const Case cases[] = {
      {"6 x 1.15 = 6.9, cut to 6, not rounded to 7", 6, 1.15f, 3, 6},
      {"a creature at the host's hero's own level too", 6, 1.15f, 10, 6},
      {"a creature above the host's hero keeps its level", 6, 1.15f, 11, 11},
      {"11 x 1.19 = 13.09 lowered to the cap, 12", 11, 1.19f, 2, 12},
      {"1 x 0.8 = 0.8 raised to 1", 1, 0.8f, 5, 1},
      {"a factor that is no number counts as 1: 4", 4, std::nanf(""), 2, 4},
      {"a host's level no game has stays within the cap", 0x7fffffff, 1.2f, 2, 12},
  };
  for (const Case& c : cases) {
    Netgame.host_level = c.host_level;
    Netgame.factor = c.factor;
    // The rats of earlier cases stay in the world, so each case looks at its own new one.
    living_entity* rat = kit.spawn(kit.type("Rat"), {9, 0, 9}, OBJ_CREATURE, c.creature);
    // Another player's data sets no creature, nor does the host's data from
    // anyone but the host.
    feed(PLY_DAT, hero_at_level(2, 1202, 10), host->addr);
    // The right data from the wrong machine: the payload names the host, but the address is player
    // 2's, and nothing may change.
    feed(PLY_DAT, hero_at_level(0, 1200, 10), other->addr);
    EXPECT_EQ(rat->level, c.creature) << c.what;
    feed(PLY_DAT, hero_at_level(0, 1200, 10), host->addr);
    EXPECT_EQ(rat->level, c.expected) << c.what;
    // Its derived values follow its new level: a twin levelled by hand.
    living_entity* twin = kit.spawn(kit.type("Rat"), {9, 0, -9}, OBJ_CREATURE, c.expected);
    // Worked out from the level alone, so equal values show that the rat was computed again and
    // not just given a new number.
    twin->compute_stats();
    EXPECT_EQ(rat->max_hp_base, twin->max_hp_base) << c.what;
    EXPECT_EQ(rat->max_ap_base, twin->max_ap_base) << c.what;
  }
  // The players' heroes are no creatures: the host's takes its own level,
  // this machine's keeps its own.
  EXPECT_EQ(hostess->level, 10);
  EXPECT_EQ(aria->level, 1);
  // The level position and Netgame are global, so they are put back for the tests that follow.
  level_position_set_level("", "");
  Netgame = NetGame{};
}

// A player dropped while the level starts: the host's creatures and a
// client's end with the same hit points, those of the two players left
// (a creature's grow with the count of players), whether the client hears
// of the drop before the host's hero data, which has it compute its
// creatures again, or after it.
TEST_F(SessionSync, APlayerDroppedWhileTheLevelStartsLeavesEveryMachinesCreaturesAtTheCountLeft) {
  const char table[] = "$Level: \"masad\"\r\n+Script: \"start\"\r\n+Levelcap: 12\r\n#End\r\n";
  script_filenames_load_text("script_filenames.tbl", table, sizeof table - 1);
  ASSERT_TRUE(level_position_set_level("masad", "start"));
  // Kept so that the hooks can be put back at the end; only the player count is replaced.
  const EntityNetHooks saved = entity_net();
  EntityNetHooks net = saved;
  // Counts the real player list, so a creature computed after the drop is made for fewer players.
  // With no local player it counts one.
  net.player_count = [] { return Net_player ? multi_list_count() : 1; };
  entity_set_net_hooks(net);
  constexpr int16_t kLevel = 6;
  auto heroes = [&] {
    // The host's hero is put at the creature's own level. At the hero's default level of 1 the rat
    // would be above it, and the client would leave it alone when the hero data comes.
    hero_for(host, {0, 0, 0})->level = kLevel;
    hero_for(one, {3, 0, 3});
    hero_for(other, {6, 0, 6});
  };
  // The same drop on either side of the host's hero data. If the client handled one order
  // differently, its creature would end at another total than the host's.
  for (bool drop_first : {true, false}) {
    SCOPED_TRACE(drop_first ? "dropped before the host's hero data" : "dropped after it");
    // The host: its creature computed for three players when the level loaded.
    multi_init();
    g_sent.clear();
    be_host();
    heroes();
    Netgame.state = 2;
    living_entity* host_rat = kit.spawn(kit.type("Rat"), {9, 0, 9}, OBJ_CREATURE, kLevel);
    host_rat->compute_stats();
    const float for_three = host_rat->max_hp_base;
    // Stage 3 begins with the host's hero data.
    if (!drop_first) multi_send_ply_dat(host), Netgame.state = 3;
    multi_kick_player(other, KICK_DROPPED);
    if (drop_first) multi_send_ply_dat(host), Netgame.state = 3;
    std::vector<Bytes> to_one;
    // Picks what client 1 would receive of these types: broadcasts and records addressed to him.
    // The kick notice goes to player 2 and is left out.
    for (const Sent& s : g_sent)
      if ((s.player == -1 || s.player == 1) && (s.record[0] == LV_GAME || s.record[0] == PLY_DAT))
        to_one.push_back(s.record);
    ASSERT_EQ(to_one.size(), 2u);
    EXPECT_EQ(to_one[0][0], drop_first ? LV_GAME : PLY_DAT);
    // Kept as numbers, because the client's half runs in the same world, where the host's rat
    // still stands.
    const float host_max = host_rat->max_hp_base, host_hp = host_rat->hp;
    // Hit points grow in proportion to the players, so going from three to two leaves two thirds,
    // and the rat, which was unhurt, stays at its full value.
    EXPECT_FLOAT_EQ(host_max, for_three * 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(host_hp, host_max);

    // Client 1: its creature computed for three players at its own load.
    multi_init();
    be_client();
    heroes();
    Netgame.state = 2;
    Netgame.host_level = kLevel;
    Netgame.factor = 1.0f;
    living_entity* rat = kit.spawn(kit.type("Rat"), {9, 0, 9}, OBJ_CREATURE, kLevel);
    rat->compute_stats();
    // Replays the host's records in the order they were sent, which is the point of the two
    // passes. The client's state moves on when the hero data has come, as the host's did.
    for (const Bytes& r : to_one) {
      multi_process_packet(r.data(), static_cast<int>(r.size()), host->addr, true);
      if (r[0] == PLY_DAT) Netgame.state = 3;
    }
    EXPECT_EQ(multi_list_count(), 2);
    // The monster level is 6 x 1.0 = 6, the level the rat has already, so what changes its hit
    // points is the count of players and not a new level.
    EXPECT_EQ(rat->level, kLevel);
    EXPECT_FLOAT_EQ(rat->max_hp_base, host_max);
    EXPECT_FLOAT_EQ(rat->hp, host_hp);
  }
  entity_set_net_hooks(saved);
  level_position_set_level("", "");
  Netgame = NetGame{};
}

// Scaling creatures to the game is the client's side of the work. A host level of 20 and a
// client's hero at level 30 leave the host's own rat at 4.
TEST_F(SessionSync, TheHostsCreaturesKeepTheirLevelsWhateverHeroDataComes) {
  be_host();
  hero_for(host, {0, 0, 0});
  hero_for(one, {3, 0, 3});
  living_entity* rat = kit.spawn(kit.type("Rat"), {9, 0, 9}, OBJ_CREATURE, 4);
  Netgame.host_level = 20;
  feed(PLY_DAT, hero_at_level(1, 1201, 30), one->addr);
  EXPECT_EQ(rat->level, 4);
  Netgame = NetGame{};
}

TEST_F(SessionSync, AnEquipmentChangeIsTakenForTheSendersOwnHeroAlone) {
  be_host();
  hero_for(host, {0, 0, 0});
  living_entity* aria = hero_for(one, {3, 0, 3});
  living_entity* brand = hero_for(other, {6, 0, 6});
  const int weapon = weapon_index();
  // Both start empty-handed.
  for (living_entity* e : {aria, brand})
    if (e->equipment[EQ_WEAPON]) item_free(entity_unequip_slot(e, EQ_WEAPON, false));
  // Player 1 names player 2's hero; the sender's address does not match, so the slot stays empty.
  feed(INV_EQP, cat({le32(2), le32(EQ_WEAPON), le32(static_cast<uint32_t>(weapon))}), one->addr);
  EXPECT_EQ(brand->equipment[EQ_WEAPON], nullptr);
  // Num_item_infos is one past the last valid index, the smallest that must be refused.
  feed(INV_EQP, cat({le32(1), le32(EQ_WEAPON), le32(static_cast<uint32_t>(Num_item_infos))}), one->addr);
  EXPECT_EQ(aria->equipment[EQ_WEAPON], nullptr);
  feed(INV_EQP, cat({le32(1), le32(EQ_WEAPON), le32(static_cast<uint32_t>(weapon))}), one->addr);
  ASSERT_NE(aria->equipment[EQ_WEAPON], nullptr);
  EXPECT_EQ(aria->equipment[EQ_WEAPON]->info - Item_infos, weapon);
  // 0xFFFFFFFF is -1 once read as a signed index, and takes the weapon off again.
  feed(INV_EQP, cat({le32(1), le32(EQ_WEAPON), le32(0xffffffffu)}), one->addr);
  EXPECT_EQ(aria->equipment[EQ_WEAPON], nullptr);
}

TEST_F(SessionSync, CompletedLevelsAndDifficultiesReachEveryPlayersMask) {
  be_host();
  // Player 1 already has bit 25 but not 26. Completing difficulty 1 therefore costs him the level
  // bit 3 he has just been given and leaves bits 25 and 26.
  one->completion_bits = 1u << 25;
  multi_level_completed(3);
  for (NetPlayer* p : {host, one, other}) EXPECT_TRUE(p->completion_bits & (1u << 3));
  EXPECT_EQ(sent_of(L_CMPLT).at(0).record, record(L_CMPLT, le32(3)));
  multi_difficulty_completed(1);
  EXPECT_EQ(one->completion_bits, (1u << 25) | (1u << 26));
  EXPECT_EQ(sent_of(D_CMPLT).at(0).record, record(D_CMPLT, le32(1)));
  // Bits from 25 up belong to the difficulties, so 25 is no level: taking it as one would hand out
  // a difficulty. Nothing is sent, and the count stays at the one record from level 3.
  multi_level_completed(25);
  EXPECT_EQ(sent_of(L_CMPLT).size(), 1u);
}

// Refused are another player's record, the level 25 and the difficulty 3. Difficulty 0 is taken
// from the host and, as bit 25 was missing, clears the level bit 4 set just before.
TEST_F(SessionSync, AClientTakesCompletionsFromItsHostAlone) {
  be_client();
  feed(L_CMPLT, le32(4), other->addr);
  EXPECT_EQ(one->completion_bits, 0u);
  feed(L_CMPLT, le32(25), host->addr);
  EXPECT_EQ(one->completion_bits, 0u);
  feed(L_CMPLT, le32(4), host->addr);
  EXPECT_EQ(one->completion_bits, 1u << 4);
  EXPECT_EQ(other->completion_bits, 1u << 4);
  feed(D_CMPLT, le32(3), host->addr);
  EXPECT_EQ(one->completion_bits, 1u << 4);
  feed(D_CMPLT, le32(0), host->addr);
  EXPECT_EQ(one->completion_bits, 1u << 25);
  // A client only applies completions; passing them on is the host's part.
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(SessionSync, TheWatchedBossesDeathCompletesItsLevelOnce) {
  be_host();
  Netgame.level = 0;
  living_entity* rat = kit.spawn(kit.type("Rat"), {1, 0, 1});
  living_entity* boss = kit.spawn(kit.type("Rat"), {2, 0, 2});
  // Both creatures are rats, so the name alone marks the boss. It has to be set before the watch
  // starts, which looks for the boss of level 0 by this name.
  boss->set_name("Barbarian Fighter#boss");
  multi_level_watch_start();
  EXPECT_EQ(multi_level_watch_row(), 0);
  EXPECT_EQ(multi_level_watch_boss(), boss);
  multi_level_watch_death(rat);
  multi_session_frame();
  EXPECT_EQ(host->completion_bits, 0u);
  // The death is seen by the session's frame from the state flag, without a call to report it. The
  // second frame must not complete the level again.
  boss->state |= ES_DEAD;
  multi_session_frame();
  multi_session_frame();
  EXPECT_EQ(host->completion_bits, 1u);
  EXPECT_EQ(one->completion_bits, 1u);
  EXPECT_EQ(sent_of(L_CMPLT).size(), 1u);
}

// Level 2 has an empty boss name, so no death could ever complete it, and starting the watch does
// so at once.
TEST_F(SessionSync, ALevelWithoutABossIsCompletedAtItsStart) {
  be_host();
  Netgame.level = 2;
  multi_level_watch_start();
  EXPECT_EQ(multi_level_watch_boss(), nullptr);
  EXPECT_EQ(one->completion_bits, 1u << 2);
  EXPECT_EQ(sent_of(L_CMPLT).size(), 1u);
}

// The record says reason 1, whose own text is about being kicked, yet the popup shows the text of
// reason 2.
TEST_F(SessionSync, GameOverShowsTheServerEndedTheGameWhateverItsReason) {
  be_client();
  feed(GM_OVER, le32(1), other->addr);
  EXPECT_TRUE(g_popups.empty());
  feed(GM_OVER, le32(1), host->addr);
  EXPECT_EQ((std::vector<std::string>{"The server has ended the game."}), g_popups);
  // The game ends when the popup's button is pressed, for the lobby.
  ASSERT_NE(g_popup_ok, nullptr);
  // The player list has to last while the popup is open; it goes only when the button's action
  // runs.
  EXPECT_NE(Net_player, nullptr);
  g_popup_ok();
  EXPECT_EQ(Net_player, nullptr);
  EXPECT_EQ(g_states, std::vector<int>{11});
  EXPECT_EQ(g_stored, 1);
}

TEST_F(SessionSync, LeavingTwiceSendsOneGoodbye) {
  be_client();
  // With the popup up, the game waits for its button.
  multi_leave_game(6, false);
  multi_leave_game(6, false);
  ASSERT_EQ(sent_of(LV_GAME).size(), 1u);
  EXPECT_EQ(sent_of(LV_GAME)[0].record, record(LV_GAME, cat({le32(6), le32(1)})));
  EXPECT_EQ((std::vector<std::string>{"The server dropped you from the game."}), g_popups);
  EXPECT_TRUE(g_states.empty());
  // A reason without a popup ends the game at once, taking the completion
  // mask into the player file.
  TearDown();
  SetUp();
  be_client();
  one->completion_bits = 0x02000004u;
  // Reason 0 has no popup, so the first call ends the game and the second finds none to leave. The
  // mask is read before the player is cleared. With true as the second argument the state asked
  // for is 3, where the host's test below passes false and gets 11.
  multi_leave_game(0, true);
  multi_leave_game(0, true);
  ASSERT_EQ(sent_of(LV_GAME).size(), 1u);
  EXPECT_EQ(sent_of(LV_GAME)[0].record, record(LV_GAME, cat({le32(0), le32(1)})));
  EXPECT_EQ(g_states, std::vector<int>{3});
  EXPECT_EQ(g_stored_mask, 0x02000004u);
}

TEST_F(SessionSync, TheHostLeavingEndsTheGameForEveryone) {
  be_host();
  multi_leave_game(2, false);
  // A host sends GM_OVER with the reason where a client would send LV_GAME.
  EXPECT_EQ(sent_of(GM_OVER).at(0).record, record(GM_OVER, le32(2)));
  EXPECT_EQ(Net_player, nullptr);
  EXPECT_EQ(multi_list_count(), 0);
  EXPECT_EQ(g_states, std::vector<int>{11});
}

// The cases share one running game and what was sent is not cleared between them, so the kick that
// takes effect has to come last. Kick reason 2 shows game over text 5: the two sets of numbers are
// not the same.
TEST_F(SessionSync, AKickWithReasonZeroLeavesTheClientInTheGame) {
  be_client();
  struct Case {
    uint32_t player, reason;
    const char* popup;
  } const cases[] = {
      {2, 1, nullptr},  // another player's kick is not this one's
      {1, 0, nullptr},
      {1, 2, "Server started the level without you.  You have been dropped from the game."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    g_popups.clear();
    feed(KICK_PL, cat({le32(c.player), le32(c.reason)}), host->addr);
    if (c.popup) {
      EXPECT_EQ(std::vector<std::string>{c.popup}, g_popups);
      EXPECT_EQ(sent_of(LV_GAME).size(), 1u);
    } else {
      EXPECT_TRUE(g_popups.empty());
      EXPECT_TRUE(sent_of(LV_GAME).empty());
    }
  }
}

// The id in the payload is not believed; the sender's address decides. Otherwise a client could
// take another player out of the game.
TEST_F(SessionSync, ALeavingClientRemovesItselfWhateverIdItNames) {
  be_host();
  // Player 1 says player 2 left: player 1 is the one that goes.
  feed(LV_GAME, cat({le32(0), le32(2)}), one->addr);
  EXPECT_EQ(multi_find_player_by_id(1), nullptr);
  EXPECT_NE(multi_find_player_by_id(2), nullptr);
  EXPECT_EQ((std::vector<std::string>{"Aria has left the game."}), chat_lines());
  // The others hear of it under the sender's id.
  const auto lv = sent_of(LV_GAME);
  ASSERT_EQ(lv.size(), 1u);
  // The record goes to the one client left by his id, not as a broadcast, and it names the player
  // who really went.
  EXPECT_EQ(lv[0].player, 2);
  EXPECT_EQ(lv[0].record, record(LV_GAME, cat({le32(0), le32(1)})));
}

TEST_F(SessionSync, AClientTakesPlayersLeavingFromItsHostButNeverItselfOrTheHost) {
  be_client();
  feed(LV_GAME, cat({le32(6), le32(2)}), other->addr);
  EXPECT_EQ(multi_list_count(), 3);
  // Both records come from the host and are still refused: the local player leaves through a kick
  // or the end of the game, and without the host there would be no game to stay in.
  feed(LV_GAME, cat({le32(1), le32(1)}), host->addr);
  feed(LV_GAME, cat({le32(1), le32(0)}), host->addr);
  EXPECT_EQ(multi_list_count(), 3);
  feed(LV_GAME, cat({le32(6), le32(2)}), host->addr);
  EXPECT_EQ(multi_list_count(), 2);
  EXPECT_EQ((std::vector<std::string>{"Brand was dropped from the game."}), chat_lines());
}

TEST_F(SessionSync, TheHostKicksAPlayerAndTellsTheOthers) {
  be_host();
  // The host cannot kick himself: nothing is sent.
  multi_kick_player(host, 1);
  EXPECT_TRUE(g_sent.empty());
  multi_kick_player(one, 1);
  // The kicked player is told first, while he is still in the list, and then the others learn that
  // he left.
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0].player, 1);
  EXPECT_EQ(g_sent[0].record, record(KICK_PL, cat({le32(1), le32(1)})));
  EXPECT_EQ(g_sent[1].player, -1);
  EXPECT_EQ(g_sent[1].record, record(LV_GAME, cat({le32(1), le32(1)})));
  EXPECT_EQ(multi_find_player_by_id(1), nullptr);
  // A kick for reason 0 is announced to the others as leave reason 6, while reason 1 stays 1. The
  // host's own chat line also differs: "has dropped" instead of "was kicked".
  multi_kick_player(other, 0);
  EXPECT_EQ(g_sent.back().record, record(LV_GAME, cat({le32(6), le32(2)})));
  EXPECT_EQ((std::vector<std::string>{"Aria was kicked from the game.", "Brand has dropped from the game."}),
            chat_lines());
}
