// The level's copies kept in step: every payload written byte by byte from
// the record layouts and read back, the readers' refusals, the heading
// word, and the handlers on the world kit: handle mapping by name, loot
// falling into the same bags, containers closed and picked, received
// paths, knock-downs and stuns, and the host taking a client's records only
// for that client's own hero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Objects/containers.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/ai_net.h"
#include "Engine/gameflags.h"
#include "Orrimund/multi/multi_combat.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/player/party.h"
#include "tests/support/world_kit.h"

using Bytes = std::vector<uint8_t>;

namespace {
Bytes le16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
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
Bytes text(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}
Bytes record(uint8_t type, const Bytes& payload) {
  return cat({{type, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)}, payload});
}

template <class T>
Bytes encode(const T& r) {
  uint8_t out[MULTI_SEND_BUFFER_SIZE];
  return Bytes(out, out + r.write_record(out));
}
// Read from the fixture's payload and written again.
template <class T>
Bytes reread(const Bytes& rec) {
  T r;
  if (!T::read(rec.data() + 3, static_cast<int>(rec.size()) - 3, &r)) return {};
  return encode(r);
}

constexpr int GOLD = 11;
Bytes encode_drop(const ItmDrpRecord& r) {
  uint8_t out[MULTI_SEND_BUFFER_SIZE];
  return Bytes(out, out + r.write_record(out, GOLD));
}
Bytes reread_drop(const Bytes& rec) {
  ItmDrpRecord r;
  if (!ItmDrpRecord::read(rec.data() + 3, static_cast<int>(rec.size()) - 3, GOLD, &r)) return {};
  return encode_drop(r);
}

struct PayloadCase {
  const char* name;
  Bytes fixture;
  Bytes written;
  Bytes read_back;
};

std::vector<PayloadCase> payload_cases() {
  std::vector<PayloadCase> cases;
  auto add = [&](const char* name, const Bytes& fixture, const Bytes& written, const Bytes& read_back) {
    cases.push_back({name, fixture, written, read_back});
  };
  {
    NewLepRecord r;
    r.type_word = 5, r.char_index = 7, r.handle = 0x01020304, r.hp = 12.5f, r.pos = vector(1.0f, -2.0f, 3.5f);
    Bytes orient;
    for (int i = 0; i < 17; i++) r.orient[i] = static_cast<uint8_t>(i + 1), orient.push_back(static_cast<uint8_t>(i + 1));
    const Bytes f = record(14, cat({le32(5), le32(7), {4, 3, 2, 1}, {0, 0, 0x48, 0x41}, {0, 0, 0x80, 0x3f},
                                    {0, 0, 0, 0xc0}, {0, 0, 0x60, 0x40}, orient}));
    add("NEW_LEP", f, encode(r), reread<NewLepRecord>(f));
  }
  {
    NewPthRecord r;
    r.entity = 1005, r.target = -1, r.count = 2, r.remaining = 7;
    r.points[0] = {1.5f, 2.5f, 3};
    r.points[1] = {4.0f, -1.0f, 0};
    const Bytes f = record(16, cat({le32(1005), {0xff, 0xff, 0xff, 0xff}, {2}, f32(1.5f), f32(2.5f), {3}, f32(4.0f),
                                    f32(-1.0f), {0}, {7}}));
    add("NEW_PTH", f, encode(r), reread<NewPthRecord>(f));
  }
  {
    NewPthRecord r;
    r.entity = 1005, r.target = 1006, r.count = 0, r.remaining = -3;
    const Bytes f = record(16, cat({le32(1005), le32(1006), {0}, {0xfd}}));
    add("NEW_PTH without waypoints", f, encode(r), reread<NewPthRecord>(f));
  }
  {
    ObjUpdRecord r;
    r.handle = 2001, r.pos[0] = 100, r.pos[1] = 32768, r.pos[2] = 65535, r.heading = 16383, r.node = 0x1234;
    r.mode = 0x40800000u;
    const Bytes f = record(17, cat({le32(2001), {100, 0}, {0, 0x80}, {0xff, 0xff}, {0xff, 0x3f}, {0x34, 0x12},
                                    {0, 0, 0x80, 0x40}}));
    add("OBJ_UPD", f, encode(r), reread<ObjUpdRecord>(f));
  }
  {
    AdjHpsRecord r;
    r.handle = 7, r.hp_after = 30.0f, r.change = -12, r.attacker = 1002;
    const Bytes f = record(18, cat({le32(7), {0, 0, 0xf0, 0x41}, {0xf4, 0xff, 0xff, 0xff}, le32(1002)}));
    add("ADJ_HPS", f, encode(r), reread<AdjHpsRecord>(f));
  }
  {
    AdjApsRecord r;
    r.handle = 7, r.before = 10, r.after = 4;
    const Bytes f = record(19, cat({le32(7), {10, 0}, {4, 0}}));
    add("ADJ_APS", f, encode(r), reread<AdjApsRecord>(f));
  }
  {
    AdjExpRecord r;
    r.handle = 7, r.amount = 250;
    const Bytes f = record(20, cat({le32(7), {250, 0, 0, 0}}));
    add("ADJ_EXP", f, encode(r), reread<AdjExpRecord>(f));
  }
  {
    AdjSklRecord r;
    r.handle = 7;
    Bytes skills;
    for (int i = 0; i < 36; i++) r.skills[i] = static_cast<uint8_t>(100 + i), skills.push_back(static_cast<uint8_t>(100 + i));
    const Bytes f = record(21, cat({le32(7), skills}));
    add("ADJ_SKL", f, encode(r), reread<AdjSklRecord>(f));
  }
  {
    SetStsRecord r;
    r.handle = 7, r.id = 17, r.duration = 5000, r.spell = 4, r.strength_bits = 0x3fc00000u, r.source = 1003;
    const Bytes f = record(22, cat({le32(7), {17, 0, 0, 0}, {0x88, 0x13, 0, 0}, {4, 0, 0, 0}, {0, 0, 0xc0, 0x3f},
                                    le32(1003)}));
    add("SET_STS", f, encode(r), reread<SetStsRecord>(f));
  }
  {
    ClrStaRecord r;
    r.handle = 7, r.id = 3, r.flag = 1;
    const Bytes f = record(23, cat({le32(7), {3, 0, 0, 0}, {1}}));
    add("CLR_STA", f, encode(r), reread<ClrStaRecord>(f));
  }
  {
    DisabldRecord r;
    r.handle = 7, r.kind = 0, r.ms = 0;
    const Bytes f = record(24, cat({le32(7), {0}, {0, 0}}));
    add("DISABLD knock-down of 0 ms", f, encode(r), reread<DisabldRecord>(f));
  }
  {
    DisabldRecord r;
    r.handle = 7, r.kind = 0, r.ms = 2500;
    const Bytes f = record(24, cat({le32(7), {0}, {0xc4, 0x09}}));
    add("DISABLD knock-down", f, encode(r), reread<DisabldRecord>(f));
  }
  {
    DisabldRecord r;
    r.handle = 7, r.kind = 1;
    const Bytes f = record(24, cat({le32(7), {1}}));
    add("DISABLD get-up", f, encode(r), reread<DisabldRecord>(f));
  }
  {
    SwiPthRecord r;
    r.handle = 7, r.run = 1;
    const Bytes f = record(25, cat({le32(7), {1}}));
    add("SWI_PTH", f, encode(r), reread<SwiPthRecord>(f));
  }
  {
    SwiAtkRecord r;
    r.attacker = 7, r.target = 1003;
    const Bytes f = record(26, cat({le32(7), le32(1003)}));
    add("SWI_ATK", f, encode(r), reread<SwiAtkRecord>(f));
  }
  {
    Swi2DirRecord r;
    r.handle = 7, r.target[0] = 1, r.target[1] = 2, r.target[2] = 0x0303;
    const Bytes f = record(27, cat({le32(7), {1, 0}, {2, 0}, {3, 3}}));
    add("SWI2DIR", f, encode(r), reread<Swi2DirRecord>(f));
  }
  {
    SwiNotDirRecord r;
    r.handle = 7, r.pos = vector(1.0f, 2.0f, 3.0f), r.node = 0x00010002;
    const Bytes f = record(28, cat({le32(7), {0, 0, 0x80, 0x3f}, {0, 0, 0, 0x40}, {0, 0, 0x40, 0x40}, {2, 0, 1, 0}}));
    add("SWI!DIR", f, encode(r), reread<SwiNotDirRecord>(f));
  }
  {
    SwiBssRecord r;
    r.handle = 9, r.state = 3, r.sub_state = 54;
    const Bytes f = record(29, cat({le32(9), le32(3), le32(54)}));
    add("SWI_BSS", f, encode(r), reread<SwiBssRecord>(f));
  }
  {
    ItmDrpRecord r;
    r.count = 2, r.lock = 0.5f, r.holder = 1500, r.pos[0] = 10, r.pos[1] = 20, r.pos[2] = 30;
    r.items[0] = {GOLD, 45};
    r.items[1] = {3, 1};
    r.look = 7;
    const Bytes f = record(31, cat({le32(2), {0, 0, 0, 0x3f}, le32(1500), {10, 0}, {20, 0}, {30, 0}, le32(GOLD),
                                    le32(45), le32(3), le32(7)}));
    add("ITM_DRP in a bag", f, encode_drop(r), reread_drop(f));
  }
  {
    // A stack of three beside gold: every item's amount follows the look.
    ItmDrpRecord r;
    r.count = 2, r.lock = 0.0f, r.holder = 1501, r.pos[0] = 4, r.pos[1] = 5, r.pos[2] = 6;
    r.items[0] = {3, 3};
    r.items[1] = {GOLD, 20};
    r.look = 8;
    const Bytes f = record(31, cat({le32(2), le32(0), le32(1501), {4, 0}, {5, 0}, {6, 0}, le32(3), le32(GOLD), le32(20),
                                    le32(8), le32(3), le32(20)}));
    add("ITM_DRP with a stack", f, encode_drop(r), reread_drop(f));
  }
  {
    ItmDrpRecord r;
    r.count = 1, r.lock = 0.0f, r.holder = -1, r.pos[0] = 1, r.pos[1] = 2, r.pos[2] = 3;
    r.items[0] = {3, 1};
    const Bytes f = record(31, cat({le32(1), le32(0), {0xff, 0xff, 0xff, 0xff}, {1, 0}, {2, 0}, {3, 0}, le32(3)}));
    add("ITM_DRP with no holder", f, encode_drop(r), reread_drop(f));
  }
  {
    ItmGetRecord r;
    r.player = 2, r.handle = 1500;
    const Bytes f = record(32, cat({le32(2), le32(1500)}));
    add("ITM_GET", f, encode(r), reread<ItmGetRecord>(f));
  }
  {
    CntOpnRecord r;
    r.handle = 1500, r.player = 2;
    const Bytes f = record(33, cat({le32(1500), le32(2)}));
    add("CNT_OPN", f, encode(r), reread<CntOpnRecord>(f));
  }
  {
    CntClsRecord r;
    r.player = 2, r.handle = 1500, r.count = 2, r.items[0] = 1600, r.items[1] = 1601;
    const Bytes f = record(34, cat({le32(2), le32(1500), le32(2), le32(1600), le32(1601)}));
    add("CNT_CLS", f, encode(r), reread<CntClsRecord>(f));
  }
  {
    CntPckRecord r;
    r.player = 2, r.handle = 1500, r.result = 2;
    const Bytes f = record(35, cat({le32(2), le32(1500), le32(2)}));
    add("CNT_PCK", f, encode(r), reread<CntPckRecord>(f));
  }
  return cases;
}
}  // namespace

TEST(MultiObjectPayloads, EveryRecordIsWrittenAndReadByTheLayout) {
  for (const PayloadCase& c : payload_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written, c.fixture);
    EXPECT_EQ(c.read_back, c.fixture);
  }
}

TEST(MultiObjectPayloads, ReadersRefuseWhatNoSenderWrites) {
  struct Case {
    const char* name;
    uint8_t type;
    Bytes payload;
  };
  const Case cases[] = {
      {"a path counting 3 waypoints carrying 2", 16,
       cat({le32(1), le32(2), {3}, f32(1), f32(1), {0}, f32(2), f32(2), {0}, {0}})},
      {"a path counting 56 waypoints", 16, cat({le32(1), le32(2), {56}, Bytes(9 * 56 + 1, 0)})},
      {"a path with an endless coordinate", 16, cat({le32(1), le32(2), {1}, f32(INFINITY), f32(1), {0}, {0}})},
      {"a knock-down of 5 bytes", 24, cat({le32(7), {0}})},
      {"a get-up of 7 bytes", 24, cat({le32(7), {1}, {0, 0}})},
      {"a disable of kind 2", 24, cat({le32(7), {2}})},
      {"status 18", 22, cat({le32(7), le32(18), le32(0), le32(0), le32(0), le32(0)})},
      {"a cure of status 18", 23, cat({le32(7), le32(18), {0}})},
      {"a close taking 17 items", 34, cat({le32(1), le32(2), le32(17), Bytes(4 * 17, 0)})},
      {"a close counting 2 items carrying 1", 34, cat({le32(1), le32(2), le32(2), le32(5)})},
      {"a drop of 17 items", 31, cat({le32(17), le32(0), le32(0xffffffffu), Bytes(6, 0), Bytes(4 * 17, 0)})},
      {"a drop in a bag without its look", 31, cat({le32(1), le32(0), le32(1500), Bytes(6, 0), le32(3)})},
      {"a drop one item short", 31, cat({le32(2), le32(0), le32(0xffffffffu), Bytes(6, 0), le32(3)})},
      {"a pick result 3", 35, cat({le32(1), le32(2), le32(3)})},
      {"an open for player 4", 33, cat({le32(1500), le32(4)})},
      {"a stop at an endless position", 28, cat({le32(7), f32(NAN), f32(0), f32(0), le32(0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* p = c.payload.data();
    const int n = static_cast<int>(c.payload.size());
    bool read = true;
    switch (c.type) {
      case 16: { NewPthRecord r; read = NewPthRecord::read(p, n, &r); break; }
      case 22: { SetStsRecord r; read = SetStsRecord::read(p, n, &r); break; }
      case 23: { ClrStaRecord r; read = ClrStaRecord::read(p, n, &r); break; }
      case 24: { DisabldRecord r; read = DisabldRecord::read(p, n, &r); break; }
      case 28: { SwiNotDirRecord r; read = SwiNotDirRecord::read(p, n, &r); break; }
      case 31: { ItmDrpRecord r; read = ItmDrpRecord::read(p, n, GOLD, &r); break; }
      case 33: { CntOpnRecord r; read = CntOpnRecord::read(p, n, &r); break; }
      case 34: { CntClsRecord r; read = CntClsRecord::read(p, n, &r); break; }
      case 35: { CntPckRecord r; read = CntPckRecord::read(p, n, &r); break; }
      default: FAIL();
    }
    EXPECT_FALSE(read);
  }
}

TEST(MultiObjectPayloads, HeadingIsTheYawAcrossSixteenBits) {
  const double pi = 3.14159265358979;
  for (double yaw : {-pi, -pi / 2, -0.25, 0.0, 1.0, pi / 2, pi - 0.001}) {
    SCOPED_TRACE(yaw);
    const uint16_t expected = static_cast<uint16_t>((yaw + pi) / (2 * pi) * 65535.0);
    const uint16_t word = multi_heading_word(static_cast<float>(yaw));
    EXPECT_NEAR(word, expected, 1);
    EXPECT_NEAR(multi_heading_yaw(word), yaw, 2 * pi / 65535 + 1e-5);
  }
}

TEST(MultiObjectPayloads, PathsRebuiltCarryTheDistanceStillToGo) {
  NewPthRecord r;
  r.count = 3, r.remaining = 2;
  r.points[0] = {3, 4, 1};
  r.points[1] = {3, 10, 0};
  r.points[2] = {11, 10, 2};
  RebuiltNode nodes[MULTI_PATH_MAX_WAYPOINTS];
  ASSERT_EQ(multi_rebuild_path(vector(0, 0, 0), r, nodes), 3);
  // Segments of 5 (from the entity), 6 and 8.
  EXPECT_FLOAT_EQ(nodes[2].remaining, 2.0f);
  EXPECT_FLOAT_EQ(nodes[1].remaining, 2.0f + 8.0f);
  EXPECT_FLOAT_EQ(nodes[0].remaining, 2.0f + 8.0f + 6.0f);
  EXPECT_FLOAT_EQ(nodes[0].dir.x, 3.0f);
  EXPECT_FLOAT_EQ(nodes[0].dir.z, 4.0f);
  EXPECT_FLOAT_EQ(nodes[2].dir.x, 8.0f);
  EXPECT_EQ(nodes[0].flags, 1);
  EXPECT_EQ(nodes[2].flags, 2);
}

// ---- handlers on the world kit ---------------------------------------------------

namespace {
struct Sent {
  int player;
  Bytes record;
  bool reliable;
};
std::vector<Sent> g_sent;
std::vector<std::string> g_hud;
int g_left_reason = -1;

constexpr uint32_t LOOPBACK = 0x7F000001u;

class ObjectSync : public ::testing::Test {
 protected:
  WorldKit kit;
  NetPlayer* host = nullptr;
  NetPlayer* other = nullptr;

  void SetUp() override {
    g_sent.clear();
    g_hud.clear();
    g_left_reason = -1;
    multi_init();
    multi_objects_set_tap([](int player, const uint8_t* rec, int n, bool reliable) {
      g_sent.push_back({player, Bytes(rec, rec + n), reliable});
    });
    MultiObjectHooks h;
    h.hud_message = [](const char* t) { g_hud.emplace_back(t); };
    h.leave_game = [](int reason) { g_left_reason = reason; };
    multi_set_object_hooks(h);
    game_flags_clear(GF_SINGLE_PLAYER);
    game_flags_set(GF_NETWORKED);
    Selected_entity = nullptr;
  }
  void TearDown() override {
    multi_objects_set_tap(nullptr);
    multi_set_object_hooks({});
    multi_init();
    Multi_path_type = 1;
    game_flags_clear(GF_NETWORKED);
    game_flags_set(GF_SINGLE_PLAYER);
    Selected_entity = nullptr;
  }

  static net_addr at(uint16_t port) {
    net_addr a;
    a.addr = LOOPBACK;
    a.port = port;
    return a;
  }

  // This machine a client (player 1) of a host (player 0), with a second
  // client (player 2).
  void be_client() {
    host = multi_alloc_player();
    host->flags = NETPLAYER_FLAG_HOST, host->player_id = 0, host->addr = at(5000);
    Net_player = multi_alloc_player();
    Net_player->player_id = 1, Net_player->addr = at(5001);
    other = multi_alloc_player();
    other->player_id = 2, other->addr = at(5002);
    Multi_host_addr = host->addr;
    Multi_host_id = 0;
    multi_handles_set_client(true);
  }
  // A client whose own hero stands at (-8, -8), with the path follower
  // walking the copies (the party's decisions stay out of this).
  living_entity* client_with_walker() {
    be_client();
    living_entity* mine = kit.spawn(kit.type("Rat"), {-8, 0, -8}, OBJ_PLAYER);
    Selected_entity = mine;
    Net_player->hero = mine->handle;
    AiDriverHooks walker;
    walker.handlers[AI_STATE_TRAVELING] = ai_traveling_handler;
    ai_set_driver_hooks(walker);
    ai_init_tables();
    Ai_paused = false;
    return mine;
  }
  // This machine the host (player 0), with clients 1 and 2.
  void be_host() {
    Net_player = multi_alloc_player();
    Net_player->flags = NETPLAYER_FLAG_HOST, Net_player->player_id = 0, Net_player->addr = at(5000);
    host = Net_player;
    NetPlayer* one = multi_alloc_player();
    one->player_id = 1, one->addr = at(5001);
    other = multi_alloc_player();
    other->player_id = 2, other->addr = at(5002);
  }

  void feed(uint8_t type, const Bytes& payload, const net_addr& from) {
    const Bytes rec = record(type, payload);
    multi_process_packet(rec.data(), static_cast<int>(rec.size()), from, true);
  }
  void from_host(uint8_t type, const Bytes& payload) { feed(type, payload, at(5000)); }

  int containers_in_use() const {
    int n = 0;
    for (const container_object& c : Containers) n += c.type == OBJ_CONTAINER && !(c.flags & OF_DELETE) ? 1 : 0;
    return n;
  }
  int loose_items() const {
    int n = 0;
    for (game_object* o = objects_first(); o; o = objects_next(o)) {
      if (o->type != OBJ_GROUND_ITEM || (o->flags & OF_DELETE)) continue;
      n += static_cast<ground_item*>(o)->container ? 0 : 1;
    }
    return n;
  }
};
}  // namespace

TEST_F(ObjectSync, HandlesAreMappedByUniqueNameAndUnmatchedOnesStayUnmapped) {
  be_client();
  living_entity* rat = kit.spawn(kit.type("Rat"), {1, 0, 1});
  living_entity* golem = kit.spawn(kit.type("Golem"), {4, 0, 4});
  const std::string rat_name = rat->name, golem_name = golem->name;
  const float golem_hp = golem->hp;
  const Bytes entries = cat({{OBJ_CREATURE}, text(rat_name), le32(5001),
                             // A hero's type byte is stepped over by itself.
                             {OBJ_PLAYER},
                             {OBJ_CREATURE}, text("Nobody#1"), le32(5002),
                             // The same name under another type matches nothing.
                             {OBJ_BOSS}, text(golem_name), le32(5003), {0}});
  // From the second client, nothing is taken.
  feed(OBJ_HND, entries, at(5002));
  EXPECT_EQ(multi_local_handle(5001), -1);
  from_host(OBJ_HND, entries);
  EXPECT_EQ(multi_local_handle(5001), rat->handle);
  EXPECT_EQ(rat->net_handle, 5001);
  EXPECT_EQ(multi_local_handle(5002), -1);
  EXPECT_EQ(multi_local_handle(5003), -1);
  // Later records for the unmapped handles do nothing.
  from_host(ADJ_HPS, cat({le32(5003), f32(1.0f), le32(static_cast<uint32_t>(-5)), le32(0xffffffffu)}));
  EXPECT_EQ(golem->hp, golem_hp);
  const float rat_hp = rat->hp;
  from_host(ADJ_HPS, cat({le32(5001), f32(rat_hp - 3.0f), le32(static_cast<uint32_t>(-3)), le32(0xffffffffu)}));
  EXPECT_FLOAT_EQ(rat->hp, rat_hp - 3.0f);
  // Hit points no creature has are no adjustment.
  from_host(ADJ_HPS, cat({le32(5001), f32(-2.4e14f), le32(static_cast<uint32_t>(-3)), le32(0xffffffffu)}));
  EXPECT_FLOAT_EQ(rat->hp, rat_hp - 3.0f);
}

TEST_F(ObjectSync, AHandleListStopsAtANameThatDoesNotEndInsideIt) {
  be_client();
  living_entity* rat = kit.spawn(kit.type("Rat"), {1, 0, 1});
  const Bytes cut = cat({{OBJ_CREATURE}, Bytes(rat->name, rat->name + std::strlen(rat->name))});
  from_host(OBJ_HND, cut);
  from_host(OBJ_HND, cat({{OBJ_CREATURE}, text(rat->name), {1, 2}}));
  EXPECT_EQ(rat->net_handle, -1);
}

TEST_F(ObjectSync, TheHostsHandleRecordsHoldSixteenEntitiesAndStayInsideTheBuffer) {
  be_host();
  for (int i = 0; i < 20; i++) kit.spawn(kit.type("Rat"), {static_cast<float>(i), 0, 0});
  g_sent.clear();
  multi_send_obj_hnd();
  ASSERT_EQ(g_sent.size(), 2u);
  int entries = 0;
  for (const Sent& s : g_sent) {
    EXPECT_EQ(s.record[0], OBJ_HND);
    EXPECT_EQ(s.record.back(), 0);
    int n = 0;
    for (size_t k = 3; k < s.record.size() - 1;) {
      EXPECT_EQ(s.record[k], OBJ_CREATURE);
      k += 1 + std::strlen(reinterpret_cast<const char*>(&s.record[k + 1])) + 1 + 4;
      n++;
    }
    entries += n;
  }
  EXPECT_EQ(entries, 20);
  // Names of 31 characters: 16 entries would take 592 bytes.
  for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e)) {
    char name[40];
    std::snprintf(name, sizeof name, "A_rather_long_creature_name_%03d", e->handle % 1000);
    e->set_name(name);
  }
  g_sent.clear();
  multi_send_obj_hnd();
  ASSERT_GE(g_sent.size(), 2u);
  int total = 0;
  for (const Sent& s : g_sent) {
    EXPECT_LE(s.record.size(), static_cast<size_t>(MULTI_SEND_BUFFER_SIZE));
    const int n = static_cast<int>((s.record.size() - 4) / (1 + 32 + 4));
    EXPECT_LT(n, 16);
    total += n;
  }
  EXPECT_EQ(total, 20);
}

TEST_F(ObjectSync, OneGoldItemLiesAloneAndAnythingElseFallsIntoABag) {
  be_client();
  const int gold = item_lookup("Gold");
  ASSERT_GE(gold, 0);
  const int other_item = gold == 0 ? 1 : 0;
  struct Case {
    const char* name;
    std::vector<int32_t> items;
    int bags;
    int loose;
  };
  const Case cases[] = {
      {"one gold item", {gold}, 0, 1},
      {"gold and another item", {gold, other_item}, 1, 0},
      {"two other items", {other_item, other_item}, 1, 0},
      {"one other item", {other_item}, 1, 0},
      {"indices outside the table skipped", {-1, 521, gold}, 0, 1},
  };
  int32_t holder = 6000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    living_entities_reset();
    objects_reset_all();
    containers_reset();
    Bytes payload = cat({le32(static_cast<uint32_t>(c.items.size())), f32(0.0f), le32(static_cast<uint32_t>(holder)),
                         {0, 0x80}, {0, 0x80}, {0, 0x80}});
    for (int32_t index : c.items) {
      payload = cat({payload, le32(static_cast<uint32_t>(index))});
      if (index == gold) payload = cat({payload, le32(40)});
    }
    payload = cat({payload, le32(static_cast<uint32_t>(-1))});
    from_host(ITM_DRP, payload);
    EXPECT_EQ(containers_in_use(), c.bags);
    EXPECT_EQ(loose_items(), c.loose);
    const game_object* mapped = obj_from_handle(multi_local_handle(holder));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->type, c.bags ? OBJ_CONTAINER : OBJ_GROUND_ITEM);
    holder++;
  }
}

TEST_F(ObjectSync, AStackInABagReachesTheClientWhole) {
  be_client();
  const int gold = item_lookup("Gold");
  const uint32_t tonic = gold == 0 ? 1 : 0;
  struct Case {
    const char* name;
    Bytes trailer;
    int tonics;
  };
  const Case cases[] = {
      {"three tonics", cat({le32(3), le32(25)}), 3},
      {"no amounts (a single item)", {}, 1},
      {"an amount of 0 counts one", cat({le32(0), le32(25)}), 1},
  };
  int32_t holder = 6500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    from_host(ITM_DRP, cat({le32(2), f32(0.0f), le32(static_cast<uint32_t>(holder)), Bytes(6, 0), le32(tonic),
                            le32(static_cast<uint32_t>(gold)), le32(25), le32(0xffffffffu), c.trailer}));
    auto* bag = static_cast<container_object*>(obj_from_handle(multi_local_handle(holder)));
    ASSERT_NE(bag, nullptr);
    ASSERT_EQ(bag->count, 2);
    // The bag keeps its own order: gold first.
    const int coins = bag->items[0]->is_gold() ? 0 : 1;
    EXPECT_EQ(bag->items[1 - coins]->quantity, c.tonics);
    EXPECT_EQ(bag->items[coins]->quantity, 25);
    holder++;
  }
  // Amounts for some items only are refused whole.
  const int bags = containers_in_use();
  from_host(ITM_DRP, cat({le32(2), f32(0.0f), le32(6600), Bytes(6, 0), le32(tonic), le32(static_cast<uint32_t>(gold)),
                          le32(25), le32(0xffffffffu), le32(3)}));
  EXPECT_EQ(containers_in_use(), bags);
}

TEST_F(ObjectSync, ABagShowsTheLookTheHostChose) {
  be_client();
  const int look = item_lookup("Gold");
  const uint32_t a = look == 5 ? 6 : 5, b = look == 7 ? 8 : 7;
  from_host(ITM_DRP, cat({le32(2), f32(0.25f), le32(6100), Bytes(6, 0), le32(a), le32(b), le32(static_cast<uint32_t>(look))}));
  auto* c = static_cast<container_object*>(obj_from_handle(multi_local_handle(6100)));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->look_item, look);
  EXPECT_FLOAT_EQ(c->creation_value, 0.25f);
  EXPECT_EQ(c->count, 2);
}

TEST_F(ObjectSync, AContainerClosedByThisMachinesOwnIdIsIgnoredAndAnothersTakesItsItems) {
  be_client();
  std::vector<uint32_t> plain;
  for (int i = 0; plain.size() < 3; i++)
    if (i != item_lookup("Gold")) plain.push_back(static_cast<uint32_t>(i));
  from_host(ITM_DRP, cat({le32(3), f32(0.0f), le32(6200), Bytes(6, 0), le32(plain[0]), le32(plain[1]), le32(plain[2]),
                          le32(0xffffffffu)}));
  auto* c = static_cast<container_object*>(obj_from_handle(multi_local_handle(6200)));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->count, 3);
  // The items' host handles, as the host would have them.
  for (int i = 0; i < 3; i++) multi_map_handle(6300 + i, c->items[i]->handle);
  from_host(CNT_OPN, cat({le32(6200), le32(2)}));
  EXPECT_EQ(multi_container_user(c), 2);
  from_host(CNT_CLS, cat({le32(1), le32(6200), le32(1), le32(6300)}));
  EXPECT_EQ(c->count, 3);
  EXPECT_EQ(multi_container_user(c), 2);
  from_host(CNT_CLS, cat({le32(2), le32(6200), le32(2), le32(6300), le32(6301)}));
  EXPECT_EQ(c->count, 1);
  EXPECT_EQ(multi_container_user(c), -1);
  EXPECT_EQ(loose_items(), 0);
}

TEST_F(ObjectSync, ALockPickOnAnUnlockedContainerAnswersOnlyThePicker) {
  be_host();
  living_entity* hero = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  multi_find_player_by_id(1)->hero = hero->handle;
  container_object* c = container_create(vector(1, 0, 1), 0.0f);
  ASSERT_NE(c, nullptr);
  g_sent.clear();
  multi_service_pick_container(1, c->handle);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].player, 1);
  EXPECT_EQ(g_sent[0].record, record(CNT_PCK, cat({le32(1), le32(static_cast<uint32_t>(c->handle)), le32(2)})));
  // A lock any picker beats: picked, told to all.
  c->creation_value = 0.01f;
  g_sent.clear();
  multi_service_pick_container(1, c->handle);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].player, -1);
  EXPECT_EQ(g_sent[0].record, record(CNT_PCK, cat({le32(1), le32(static_cast<uint32_t>(c->handle)), le32(0)})));
  EXPECT_EQ(c->creation_value, 0.0f);
  // A player with no hero picks nothing.
  g_sent.clear();
  multi_service_pick_container(2, c->handle);
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(ObjectSync, TheClientIsToldItsContainerWasAlreadyUnlockedAndTheHandleIsMapped) {
  be_client();
  container_object* c = container_create(vector(1, 0, 1), 0.5f);
  ASSERT_NE(c, nullptr);
  multi_map_handle(6400, c->handle);
  from_host(CNT_PCK, cat({le32(1), le32(6400), le32(2)}));
  ASSERT_EQ(g_hud.size(), 1u);
  EXPECT_EQ(g_hud[0], "This container already unlocked.");
  from_host(CNT_PCK, cat({le32(1), le32(6400), le32(0)}));
  EXPECT_EQ(c->creation_value, 0.0f);
}

TEST_F(ObjectSync, APathIsPlannedToASingleWaypointOrRebuiltNodeForNode) {
  be_client();
  living_entity* rat = kit.spawn(kit.type("Rat"), {0, 0, 0});
  multi_map_handle(7000, rat->handle);
  from_host(NEW_PTH, cat({le32(7000), le32(0xffffffffu), {1}, f32(5.0f), f32(6.0f), {0}, {1}}));
  ASSERT_NE(rat->ai.path, nullptr);
  vector end;
  ASSERT_TRUE(ai_get_path_end(&rat->ai, &end));
  EXPECT_FLOAT_EQ(end.x, 5.0f);
  EXPECT_FLOAT_EQ(end.z, 6.0f);
  EXPECT_EQ(rat->ai.path->next, nullptr);

  Multi_path_type = 0;
  from_host(NEW_PTH, cat({le32(7000), le32(0xffffffffu), {3}, f32(3), f32(4), {0}, f32(3), f32(10), {0}, f32(11),
                          f32(10), {0}, {2}}));
  ASSERT_NE(rat->ai.path, nullptr);
  ASSERT_EQ(rat->ai.path->count, 3);
  EXPECT_FLOAT_EQ(rat->ai.path->points[1].z, 10.0f);
  EXPECT_FLOAT_EQ(rat->ai.path->points[2].x, 11.0f);
}

// A walk order as a click gives it, for the hero this machine drives.
void order_walk(living_entity* e, const vector& goal) {
  ASSERT_GE(ai_queue_add(&e->ai, AI_ACTION_WALK, 999999, 0, -1, &goal, 0, AI_NO_SPELL, 0.0f), 0);
  ai_queue_execute(&e->ai);
}

// The AI's send points as the game fills them.
void send_from_the_ai() {
  AiNetHooks h;
  h.path_planned = multi_send_new_pth;
  h.travel_started = multi_send_swi_pth;
  h.attack_ordered = multi_send_swi_atk;
  h.entity_stepped = multi_hero_step;
  ai_set_net_hooks(h);
}

TEST_F(ObjectSync, AWalkOrderGoesOutAsItsPathAndItsSwitchAndTheOtherCopyWalksItToTheEnd) {
  send_from_the_ai();
  // The host's hero, on the host, walks from (0, 0) to (4, 3) over open
  // ground: one straight leg.
  be_host();
  living_entity* hero = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  Net_player->hero = hero->handle;
  Selected_entity = hero;
  order_walk(hero, {4, 0, 3});
  const Bytes handle = le32(static_cast<uint32_t>(hero->handle));
  // NEW_PTH: the handle, no target (-1), two waypoints of x, z and flags,
  // and nothing left beyond the last one; then SWI_PTH, walking (0). Both
  // reliable, to everyone.
  const Bytes path = cat({handle, le32(0xffffffffu), {2}, f32(0), f32(0), {0}, f32(4), f32(3), {0}, {0}});
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0].record, record(NEW_PTH, path));
  EXPECT_EQ(g_sent[1].record, record(SWI_PTH, cat({handle, {0}})));
  for (const Sent& s : g_sent) EXPECT_TRUE(s.reliable && s.player == -1);
  // Walking a path is no straight travel: no SWI2DIR or OBJ_UPD follow.
  g_sent.clear();
  kit.run(0.5f);
  EXPECT_TRUE(g_sent.empty());
  ai_set_net_hooks({});
  multi_init();

  // On a client the host's hero stands where it started until the records
  // come, then walks the path to its end and stands.
  send_from_the_ai();
  living_entity* mine = client_with_walker();
  living_entity* copy = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  host->hero = copy->handle;
  multi_map_handle(7300, copy->handle);
  g_sent.clear();
  const Bytes wire = le32(7300);
  from_host(NEW_PTH, cat({wire, le32(0xffffffffu), {2}, f32(0), f32(0), {0}, f32(4), f32(3), {0}, {0}}));
  from_host(SWI_PTH, cat({wire, {0}}));
  EXPECT_EQ(copy->ai.state, AI_STATE_TRAVELING);
  EXPECT_EQ(copy->ai.sub_state, 0);
  for (int i = 0; i < 240; i++) {
    kit.advance(1.0f / 30.0f);
    ai_frame(1.0f / 30.0f);
  }
  EXPECT_NEAR(copy->pos.x, 4.0f, 0.5f);
  EXPECT_NEAR(copy->pos.z, 3.0f, 0.5f);
  EXPECT_NE(copy->ai.state, AI_STATE_TRAVELING);
  // The applied records are not sent back (this machine's own hero, at
  // rest, tells its own place alone), and that hero stayed where it was.
  for (const Sent& s : g_sent) {
    EXPECT_EQ(s.record[0], OBJ_UPD);
    EXPECT_EQ(Bytes(s.record.begin() + 3, s.record.begin() + 7), le32(static_cast<uint32_t>(mine->net_handle)));
  }
  EXPECT_FLOAT_EQ(mine->pos.x, -8.0f);
  ai_set_net_hooks({});
  ai_set_driver_hooks({});
}

// A fight leaves each copy of a hero where its own world pushed it, and no
// stop goes out at its end: the owner's hero at rest tells its place within
// a second. A copy at rest more than 0.5 from it is set there and rests on;
// one within 0.5 is left standing; one still on its way is left to its
// walk, and the owner's next word corrects it once it rests.
TEST_F(ObjectSync, AHeroAtRestTellsItsPlaceAndACopyStandingElsewhereIsSetThere) {
  send_from_the_ai();
  be_host();
  multi_set_level_bounds(vector(-100, 0, -100), vector(100, 0, 100));
  living_entity* hero = kit.spawn(kit.type("Rat"), {2, 0, 2}, OBJ_PLAYER);
  ai_reset_to_idle(&hero->ai);
  Net_player->hero = hero->handle;
  Selected_entity = hero;
  ai_init_tables();
  Ai_paused = false;
  const auto play = [&](float seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 30.0f)); i++) {
      kit.advance(1.0f / 30.0f);
      ai_frame(1.0f / 30.0f);
    }
  };
  play(0.5f);
  EXPECT_TRUE(g_sent.empty());
  play(0.7f);
  ASSERT_EQ(g_sent.size(), 1u);
  const Sent update = g_sent[0];
  const int32_t wire = hero->handle;
  EXPECT_FALSE(update.reliable);
  EXPECT_EQ(update.player, -1);
  ASSERT_GE(update.record.size(), 7u);
  EXPECT_EQ(update.record[0], OBJ_UPD);
  // (2 + 100) / 200 of 65535, truncated, for x and z.
  const Bytes q = le16(static_cast<uint16_t>(102.0 / 200.0 * 65535.0));
  EXPECT_EQ(Bytes(update.record.begin() + 7, update.record.begin() + 9), q);
  EXPECT_EQ(Bytes(update.record.begin() + 11, update.record.begin() + 13), q);
  // Standing on, once a second.
  play(1.0f);
  EXPECT_EQ(g_sent.size(), 2u);
  ai_set_net_hooks({});
  multi_init();

  // The host's hero on a client after the fight.
  be_client();
  multi_set_level_bounds(vector(-100, 0, -100), vector(100, 0, 100));
  living_entity* copy = kit.spawn(kit.type("Rat"), {0.5f, 0, 2}, OBJ_PLAYER);
  host->hero = copy->handle;
  multi_map_handle(wire, copy->handle);
  g_sent.clear();
  const auto told = [&] {
    multi_process_packet(update.record.data(), static_cast<int>(update.record.size()), at(5000), true);
  };
  // Still on its way, 1.5 short: left to its walk.
  ai_set_state(&copy->ai, AI_STATE_TRAVELING, 0);
  told();
  EXPECT_FLOAT_EQ(copy->pos.x, 0.5f);
  EXPECT_EQ(copy->ai.state, AI_STATE_TRAVELING);
  // At rest 1.5 away: set there, and it rests on.
  ai_reset_to_idle(&copy->ai);
  told();
  EXPECT_NEAR(copy->pos.x, 2.0f, 0.01f);
  EXPECT_NEAR(copy->pos.z, 2.0f, 0.01f);
  EXPECT_EQ(copy->ai.state, AI_STATE_IDLE);
  play(1.0f);
  EXPECT_EQ(copy->ai.state, AI_STATE_IDLE);
  EXPECT_NEAR(copy->pos.x, 2.0f, 0.01f);
  // At rest 0.3 away: left standing.
  copy->pos = vector(2.3f, 0, 2);
  told();
  EXPECT_FLOAT_EQ(copy->pos.x, 2.3f);
  EXPECT_TRUE(g_sent.empty());
}

// A hero's summon is pushed about in every world alike, and its summoner's
// machine drives it: from there its place goes out once a second at rest,
// and a copy at rest elsewhere on the host (and, relayed, on the others) is
// set there. Another player's summon, or one on its way, tells nothing.
TEST_F(ObjectSync, ASummonAtRestTellsItsPlaceFromItsSummonersMachineAndItsCopiesAreSetThere) {
  send_from_the_ai();
  // Player 1, a client, is the level's summoner; the host named its golem 700.
  client_with_walker();
  multi_set_level_bounds(vector(-100, 0, -100), vector(100, 0, 100));
  living_entity* hero = entity_from_handle(Net_player->hero);
  from_host(SMN_ALD, le32(1));
  living_entity* golem = kit.spawn(kit.type("Rat"), {3, 0, -1}, OBJ_PLAYER);
  golem->state |= ES_SUMMONED;
  ai_reset_to_idle(&golem->ai);
  multi_summon_created(golem, hero);
  from_host(SMN_HND, le32(700));
  ASSERT_EQ(golem->net_handle, 700);
  // The summon of player 2, copied here: never told from this machine.
  living_entity* theirs = kit.spawn(kit.type("Rat"), {-3, 0, 4}, OBJ_PLAYER);
  theirs->state |= ES_SUMMONED;
  theirs->net_handle = 701;
  multi_map_handle(701, theirs->handle);
  ai_reset_to_idle(&theirs->ai);
  const auto play = [&](float seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 30.0f)); i++) {
      kit.advance(1.0f / 30.0f);
      ai_frame(1.0f / 30.0f);
    }
  };
  const auto updates = [&] {
    std::vector<Sent> out;
    for (const Sent& s : g_sent)
      if (!s.record.empty() && s.record[0] == OBJ_UPD) out.push_back(s);
    return out;
  };
  g_sent.clear();
  play(0.5f);
  EXPECT_TRUE(updates().empty());
  play(0.7f);
  ASSERT_EQ(updates().size(), 1u);
  const Sent update = updates()[0];
  EXPECT_FALSE(update.reliable);
  EXPECT_EQ(update.player, -1) << "to the host";
  ASSERT_EQ(update.record.size(), 21u);
  EXPECT_EQ(Bytes(update.record.begin() + 3, update.record.begin() + 7), le32(700));
  // (3 + 100) / 200 and (-1 + 100) / 200 of 65535, truncated.
  EXPECT_EQ(Bytes(update.record.begin() + 7, update.record.begin() + 9),
            le16(static_cast<uint16_t>(103.0 / 200.0 * 65535.0)));
  EXPECT_EQ(Bytes(update.record.begin() + 11, update.record.begin() + 13),
            le16(static_cast<uint16_t>(99.0 / 200.0 * 65535.0)));
  play(1.0f);
  EXPECT_EQ(updates().size(), 2u) << "standing on, once a second";
  // On its way it tells nothing; at rest again, a second later.
  g_sent.clear();
  ai_set_state(&golem->ai, AI_STATE_CAST_SPELL, 0);
  play(1.5f);
  EXPECT_TRUE(updates().empty());
  // Standing by its summoner, where following leaves it, it is at rest.
  ai_set_state(&golem->ai, AI_STATE_TRAVELING, 5);
  play(1.5f);
  EXPECT_EQ(updates().size(), 1u) << "standing by its summoner";
  g_sent.clear();
  ai_set_state(&golem->ai, AI_STATE_CAST_SPELL, 0);
  play(1.5f);
  EXPECT_TRUE(updates().empty());
  ai_set_net_hooks({});
  multi_init();

  // The host's copy of player 1's golem, and the same word from player 1.
  be_host();
  multi_set_level_bounds(vector(-100, 0, -100), vector(100, 0, 100));
  living_entity* copy = kit.spawn(kit.type("Rat"), {0, 0, -1}, OBJ_PLAYER);
  copy->state |= ES_SUMMONED;
  multi_find_player_by_id(1)->summon = copy->handle;
  Bytes told = update.record;
  const Bytes wire = le32(static_cast<uint32_t>(copy->handle));
  std::copy(wire.begin(), wire.end(), told.begin() + 3);
  const auto tell = [&](uint16_t port) {
    multi_process_packet(told.data(), static_cast<int>(told.size()), at(port), true);
  };
  struct Case {
    const char* name;
    uint16_t from;
    float x;
    int ai_state;
    float want_x;
  };
  const Case cases[] = {
      {"player 2 speaks for a summon not its own", 5002, 0.0f, AI_STATE_IDLE, 0.0f},
      {"still on its way, 3 short: left to its walk", 5001, 0.0f, AI_STATE_TRAVELING, 0.0f},
      {"at rest 3 away: set there", 5001, 0.0f, AI_STATE_IDLE, 3.0f},
      {"at rest 0.3 away: left standing", 5001, 2.7f, AI_STATE_IDLE, 2.7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copy->pos = vector(c.x, 0, -1);
    if (c.ai_state == AI_STATE_IDLE) ai_reset_to_idle(&copy->ai);
    else ai_set_state(&copy->ai, c.ai_state, 0);
    tell(c.from);
    EXPECT_NEAR(copy->pos.x, c.want_x, 0.01f);
    EXPECT_NEAR(copy->pos.z, -1.0f, 0.01f);
    EXPECT_EQ(copy->ai.state, c.ai_state);
  }
}

TEST_F(ObjectSync, ARunOrderGoesOutRunningAndTheOtherCopyRunsItsPathAtItsRunningSpeed) {
  send_from_the_ai();
  be_host();
  living_entity* hero = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
  Net_player->hero = hero->handle;
  Selected_entity = hero;
  ASSERT_GE(ai_queue_walk_to(&hero->ai, vector(12, 0, 0), 0, true, 999999), 0);
  ai_queue_execute(&hero->ai);
  // The switch after the path: running (1).
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[1].record, record(SWI_PTH, cat({le32(static_cast<uint32_t>(hero->handle)), {1}})));
  ai_set_net_hooks({});
  multi_init();

  // On a client the copy has no order of its own: it takes its pace from
  // the switch, running as its owner's hero does, or walking.
  client_with_walker();
  auto frames = [&](float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 30.0f); i++) {
      kit.advance(1.0f / 30.0f);
      ai_frame(1.0f / 30.0f);
    }
  };
  for (uint8_t run : {1, 0}) {
    const float z = run ? 0.0f : 6.0f;
    living_entity* copy = kit.spawn(kit.type("Ruvizo"), {0, 0, z}, OBJ_PLAYER);
    host->hero = copy->handle;
    const uint32_t wire_handle = 7300u + run;
    multi_map_handle(static_cast<int32_t>(wire_handle), copy->handle);
    const Bytes wire = le32(wire_handle);
    // A long straight path east, then the switch.
    from_host(NEW_PTH, cat({wire, le32(0xffffffffu), {2}, f32(0), f32(z), {0}, f32(40), f32(z), {0}, {0}}));
    from_host(SWI_PTH, cat({wire, {run}}));
    ASSERT_EQ(copy->ai.state, AI_STATE_TRAVELING);
    // The type's own paces, from its walk and run motions.
    const float walk = copy->walk_speed, run_pace = copy->run_speed;
    ASSERT_GT(run_pace, walk * 2.0f);
    // Up to speed, then one second of it.
    frames(3.0f);
    const float from = copy->pos.x;
    frames(1.0f);
    const float expected = run ? run_pace : walk;
    EXPECT_NEAR(copy->pos.x - from, expected, expected * 0.1f) << "run " << int{run};
    object_mark_deleted(copy);
  }
  ai_set_driver_hooks({});
}

TEST_F(ObjectSync, KnockDownsAndStunsFollowTheHost) {
  be_client();
  living_entity* rat = kit.spawn(kit.type("Rat"), {0, 0, 0});
  ai_reset_to_idle(&rat->ai);
  multi_map_handle(7100, rat->handle);
  // A knock-down in 5 bytes is no record at all.
  from_host(DISABLD, cat({le32(7100), {0}}));
  EXPECT_NE(rat->ai.state, AI_STATE_DISABLED);
  from_host(DISABLD, cat({le32(7100), {0}, {0xd0, 0x07}}));
  EXPECT_EQ(rat->ai.state, AI_STATE_DISABLED);
  EXPECT_EQ(rat->ai.sub_state, 44);
  living_entity* golem = kit.spawn(kit.type("Golem"), {3, 0, 0});
  ai_reset_to_idle(&golem->ai);
  multi_map_handle(7101, golem->handle);
  from_host(DISABLD, cat({le32(7101), {1}}));
  EXPECT_EQ(golem->ai.state, AI_STATE_DISABLED);
  EXPECT_EQ(golem->ai.sub_state, 47);
  // Applying the host's record sends nothing back.
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(ObjectSync, TheHostTakesAClientsRecordsOnlyForThatClientsOwnHero) {
  be_host();
  living_entity* hero1 = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* hero2 = kit.spawn(kit.type("Rat"), {10, 0, 0}, OBJ_PLAYER);
  living_entity* monster = kit.spawn(kit.type("Golem"), {20, 0, 0});
  multi_find_player_by_id(1)->hero = hero1->handle;
  other->hero = hero2->handle;
  multi_set_level_bounds(vector(-100, 0, -100), vector(100, 0, 100));
  const uint16_t q = 40000;
  auto upd = [&](const living_entity* e) {
    return cat({le32(static_cast<uint32_t>(e->handle)), le16(q), le16(32768), le16(q), le16(0), le16(0), f32(1.0f)});
  };
  const vector before2 = hero2->pos, before_monster = monster->pos;
  feed(OBJ_UPD, upd(hero2), at(5001));
  feed(OBJ_UPD, upd(monster), at(5001));
  feed(SWI_ATK, cat({le32(static_cast<uint32_t>(hero2->handle)), le32(static_cast<uint32_t>(monster->handle))}), at(5001));
  feed(DISABLD, cat({le32(static_cast<uint32_t>(hero2->handle)), {0}, {0xd0, 0x07}}), at(5001));
  feed(ADJ_SKL, cat({le32(static_cast<uint32_t>(hero2->handle)), Bytes(36, 99)}), at(5001));
  EXPECT_EQ(hero2->pos.x, before2.x);
  EXPECT_EQ(monster->pos.x, before_monster.x);
  EXPECT_NE(hero2->ai.state, AI_STATE_COMBAT);
  EXPECT_NE(hero2->ai.state, AI_STATE_DISABLED);
  EXPECT_NE(hero2->stats[0], 99);
  // Adjustments are the host's own: a client's are ignored.
  const float hp = monster->hp;
  feed(ADJ_HPS, cat({le32(static_cast<uint32_t>(monster->handle)), f32(0.0f), le32(static_cast<uint32_t>(-50)), le32(0)}),
       at(5001));
  EXPECT_EQ(monster->hp, hp);
  // A close naming the other player is not the sender's.
  container_object* c = container_create(vector(1, 0, 1), 0.0f);
  multi_set_container_user(c, 2);
  feed(CNT_CLS, cat({le32(2), le32(static_cast<uint32_t>(c->handle)), le32(0)}), at(5001));
  EXPECT_EQ(multi_container_user(c), 2);
  // The sender's own hero is moved.
  feed(OBJ_UPD, upd(hero1), at(5001));
  EXPECT_NEAR(hero1->pos.x, -100.0f + 200.0f * q / 65535.0f, 0.01f);
  feed(ADJ_SKL, cat({le32(static_cast<uint32_t>(hero1->handle)), Bytes(36, 99)}), at(5001));
  EXPECT_EQ(hero1->stats[0], 99);
}

TEST_F(ObjectSync, NothingDrivesTheControlledHeroFromOutside) {
  be_client();
  living_entity* hero = kit.spawn(kit.type("Rat"), {2, 0, 2}, OBJ_PLAYER);
  Selected_entity = hero;
  multi_map_handle(7200, hero->handle);
  multi_set_level_bounds(vector(-100, 0, -100), vector(100, 0, 100));
  const vector before = hero->pos;
  from_host(OBJ_UPD, cat({le32(7200), le16(0), le16(0), le16(0), le16(0), le16(0), f32(1.0f)}));
  from_host(SWI_PTH, cat({le32(7200), {1}}));
  from_host(SWI_NOT_DIR, cat({le32(7200), f32(50), f32(0), f32(50), le32(0)}));
  EXPECT_EQ(hero->pos.x, before.x);
  EXPECT_EQ(hero->pos.z, before.z);
  EXPECT_NE(hero->ai.state, AI_STATE_TRAVELING);
}

TEST_F(ObjectSync, ACreatureThatCannotBeMadeLeavesTheGameInsteadOfEndingTheProgram) {
  be_client();
  const int rat = kit.type("Rat");
  const Bytes orient(17, 0);
  auto new_lep = [&](uint32_t type, uint32_t index, uint32_t handle) {
    return cat({le32(type), le32(index), le32(handle), f32(20.0f), f32(1), f32(0), f32(1), orient});
  };
  // Types and character types outside their tables make nothing.
  from_host(NEW_LEP, new_lep(3, static_cast<uint32_t>(rat), 8000));
  from_host(NEW_LEP, new_lep(OBJ_CREATURE, 100000, 8001));
  EXPECT_EQ(entity_count(entity_live_list()), 0);
  EXPECT_EQ(g_left_reason, -1);
  from_host(NEW_LEP, new_lep(OBJ_CREATURE, static_cast<uint32_t>(rat), 8002));
  living_entity* made = entity_from_handle(multi_local_handle(8002));
  ASSERT_NE(made, nullptr);
  EXPECT_FLOAT_EQ(made->hp, 20.0f);
  while (entity_count(entity_live_list()) < MAX_LIVING_ENTIITES) kit.spawn(rat, {0, 0, 0});
  from_host(NEW_LEP, new_lep(OBJ_CREATURE, static_cast<uint32_t>(rat), 8003));
  EXPECT_EQ(g_left_reason, 3);
}

TEST_F(ObjectSync, AnAttackStartsOnlyForTheSendersOwnHeroAndNeverForThisMachinesHero) {
  be_host();
  living_entity* hero1 = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* hero2 = kit.spawn(kit.type("Rat"), {2, 0, 0}, OBJ_PLAYER);
  living_entity* rat = kit.spawn(kit.type("Rat"), {1, 0, 1});
  multi_find_player_by_id(1)->hero = hero1->handle;
  other->hero = hero2->handle;
  // No defence (flag 1), variation 1, attack type 85 (a plain blow), the
  // attacker's and the defender's handles: 11 bytes.
  auto seq = [](int32_t a, int32_t d) { return cat({{1, 1, 85}, le32(static_cast<uint32_t>(a)), le32(static_cast<uint32_t>(d))}); };
  // Player 1 makes player 2's hero attack: nothing.
  feed(COM_SEQ, seq(hero2->handle, rat->handle), at(5001));
  EXPECT_EQ(hero2->combat.target, -1);
  // A defence kind on a record without a defence: nothing.
  feed(COM_SEQ, cat({seq(hero1->handle, rat->handle), {2}}), at(5001));
  EXPECT_EQ(hero1->combat.target, -1);
  feed(COM_SEQ, seq(hero1->handle, rat->handle), at(5001));
  EXPECT_EQ(hero1->combat.target, rat->handle);
  // On a client the host speaks for everyone but this machine's own hero.
  TearDown();
  SetUp();
  be_client();
  living_entity* mine = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* theirs = kit.spawn(kit.type("Rat"), {2, 0, 0}, OBJ_PLAYER);
  living_entity* grub = kit.spawn(kit.type("Rat"), {1, 0, 1});
  Selected_entity = mine;
  for (living_entity* e : {mine, theirs, grub}) multi_map_handle(e->handle + 3000, e->handle);
  from_host(COM_SEQ, seq(mine->handle + 3000, grub->handle + 3000));
  EXPECT_EQ(mine->combat.target, -1);
  feed(COM_SEQ, seq(theirs->handle + 3000, grub->handle + 3000), at(5002));
  EXPECT_EQ(theirs->combat.target, -1);
  from_host(COM_SEQ, seq(theirs->handle + 3000, grub->handle + 3000));
  EXPECT_EQ(theirs->combat.target, grub->handle);
}

// A client decides its hero's side of an exchange, so it may start one in
// which a creature engages its hero; the host takes that from the hero's
// own machine alone, and never a one-sided blow of the creature.
TEST_F(ObjectSync, AClientsWordStartsACreaturesExchangeWithItsOwnHeroAlone) {
  be_host();
  living_entity* mine = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* hero1 = kit.spawn(kit.type("Rat"), {2, 0, 0}, OBJ_PLAYER);
  living_entity* hero2 = kit.spawn(kit.type("Rat"), {4, 0, 0}, OBJ_PLAYER);
  living_entity* rat = kit.spawn(kit.type("Rat"), {2, 0, 1});
  ASSERT_EQ(rat->type, OBJ_CREATURE);
  Net_player->hero = mine->handle;
  Selected_entity = mine;
  multi_find_player_by_id(1)->hero = hero1->handle;
  other->hero = hero2->handle;
  // An exchange (mode 0), variation 2, a plain blow, the two handles, no
  // defence kind (255): 12 bytes. Mode 1 leaves off the last byte.
  auto exchange = [](int32_t a, int32_t d) {
    return cat({{0, 2, 85}, le32(static_cast<uint32_t>(a)), le32(static_cast<uint32_t>(d)), {255}});
  };
  auto lone = [](int32_t a, int32_t d) { return cat({{1, 2, 85}, le32(static_cast<uint32_t>(a)), le32(static_cast<uint32_t>(d))}); };
  struct Case {
    const char* what;
    Bytes payload;
    uint16_t from;
    living_entity* attacker;
    int32_t target;  // the attacker's combat target afterwards
  };
  const Case cases[] = {
      {"a creature's blow on the sender's hero without a defence", lone(rat->handle, hero1->handle), 5001, rat, -1},
      {"a creature's exchange with another player's hero", exchange(rat->handle, hero2->handle), 5001, rat, -1},
      {"a creature's exchange with the host's own hero", exchange(rat->handle, mine->handle), 5001, rat, -1},
      {"another player's hero in an exchange with the sender's", exchange(hero2->handle, hero1->handle), 5001, hero2, -1},
      {"a creature's exchange from someone who is no player", exchange(rat->handle, hero1->handle), 5009, rat, -1},
      {"a creature's exchange with the sender's own hero", exchange(rat->handle, hero1->handle), 5001, rat, hero1->handle},
      {"the same from the other client for its hero", exchange(rat->handle, hero2->handle), 5002, rat, hero2->handle},
  };
  for (const Case& c : cases) {
    for (living_entity* e : {mine, hero1, hero2, rat}) e->combat.reset();
    feed(COM_SEQ, c.payload, at(c.from));
    EXPECT_EQ(c.attacker->combat.target, c.target) << c.what;
  }
}
