// The world's network services as the running game installs them, on a
// host with clients: one world stands for each machine's copy in turn, the
// records one machine sends are handed to the other's packet dispatcher
// from the sender's address, and each check reads what that machine would
// show. Doors a client opens open on the host and on every client;
// containers in use by one player are refused to another; gold and items
// change hands through the host; equipment, container takes and skills
// reach the host byte for byte; the level scripts and loot read the game's
// difficulty, party level and multiplier; the host's pause tells the others.
// Through the real send buffers on 127.0.0.1, what a frame gathers leaves
// by the end of the network frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Objects/containers.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/characterinfo/skills.h"
#include "Engine/Objects/doors.h"
#include "Engine/Objects/entity_death.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/Objects/summons.h"
#include "Engine/Objects/combat.h"
#include "Engine/gameflags.h"
#include "Engine/s3d/level_objects.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/control/world_input.h"
#include "quarn/gr/gr.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/multi/multi_chat.h"
#include "Orrimund/multi/multi_convert.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_session.h"
#include "Orrimund/multi/multi_world.h"
#include "Orrimund/player/party.h"
#include "Orrimund/screens/hud_chat.h"
#include "Orrimund/screens/item_trade.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/screen_net.h"
#include "Orrimund/screens/screens.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_world.h"
#include "quarn/os/console.h"
#include "quarn/os/key.h"
#include "Engine/s3d/s3d.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/test_files.h"
#include "tools/writers/level_builder.h"
#include "tests/support/game_wiring.h"
#include "tests/support/net_test_kit.h"
#include "tests/support/world_kit.h"

using Bytes = std::vector<uint8_t>;

namespace {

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
Bytes record(uint8_t type, const Bytes& payload) {
  return cat({{type, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)}, payload});
}

// A container that still lies in the world (one marked for deletion is
// gone by the next object frame).
container_object* container_of_handle(int32_t handle) {
  game_object* o = obj_from_handle(handle);
  return o && o->type == OBJ_CONTAINER && !(o->flags & OF_DELETE) ? static_cast<container_object*>(o) : nullptr;
}

constexpr uint32_t LOOPBACK = 0x7F000001u;
net_addr at(int id) {
  net_addr a;
  a.addr = LOOPBACK;
  a.port = static_cast<uint16_t>(5000 + id);
  return a;
}

// A record on its way: from a machine to one (or, from the host, -1: every
// other machine).
struct Wire {
  int from, to;
  Bytes bytes;
};
std::vector<Wire> Sent;
NetPlayer* Players[3] = {};

int sender() { return Net_player ? static_cast<int>(Net_player->player_id) : -1; }
// The object and session taps say -1 for "to all" on the host and "to the
// host" on a client.
int addressee(int player) { return player >= 0 ? player : (sender() == 0 ? -1 : 0); }

// Three machines: the host (player 0) and clients 1 and 2.
class Machines {
 public:
  void set_up() {
    Sent.clear();
    multi_players_reset();
    for (int id = 0; id < 3; id++) {
      NetPlayer* p = multi_alloc_player();
      p->player_id = static_cast<uint32_t>(id);
      p->addr = at(id);
      p->reliable_socket = id;  // a connection, never used: the taps take every record
      p->status = 10;
      std::snprintf(p->name, sizeof p->name, "%s", id == 0 ? "Hostia" : id == 1 ? "Clio" : "Tertia");
      Players[id] = p;
    }
    Players[0]->flags = NETPLAYER_FLAG_HOST;
    Multi_host_id = 0;
    Multi_host_addr = at(0);
    multi_packet_set_send_tap([](int to, const uint8_t* r, int n, bool) { Sent.push_back({sender(), to, Bytes(r, r + n)}); });
    multi_objects_set_tap(
        [](int to, const uint8_t* r, int n, bool) { Sent.push_back({sender(), addressee(to), Bytes(r, r + n)}); });
    multi_session_set_tap(
        [](int to, const uint8_t* r, int n) { Sent.push_back({sender(), addressee(to), Bytes(r, r + n)}); });
    game_flags_clear(GF_SINGLE_PLAYER);
    game_flags_set(GF_NETWORKED);
    be(0);
  }
  void tear_down() {
    multi_packet_set_send_tap(nullptr);
    multi_objects_set_tap(nullptr);
    multi_session_set_tap(nullptr);
    multi_players_reset();
    multi_handles_set_client(false);
    multi_handle_map_reset();
    game_flags_clear(GF_NETWORKED);
    game_flags_set(GF_SINGLE_PLAYER);
  }
  // This process now plays machine `id`.
  void be(int id) {
    Net_player = Players[id];
    multi_handles_set_client(id != 0);
  }
  // Every record on its way to `id`, handled there in the order sent.
  void deliver(int id) {
    std::vector<Wire> now;
    std::vector<Wire> later;
    for (Wire& w : Sent) (w.from != id && (w.to == id || w.to == -1) ? now : later).push_back(w);
    Sent = later;
    // Records from the host to all stay on their way to the others.
    for (const Wire& w : now)
      if (w.to == -1)
        for (int other = 0; other < 3; other++)
          if (other != id && other != w.from) Sent.push_back({w.from, other, w.bytes});
    be(id);
    for (const Wire& w : now) multi_process_packet(w.bytes.data(), static_cast<int>(w.bytes.size()), at(w.from), true);
  }
  // The records now on their way to `id` (all from the host count).
  std::vector<Bytes> to(int id) const {
    std::vector<Bytes> out;
    for (const Wire& w : Sent)
      if (w.to == id || (w.to == -1 && w.from != id)) out.push_back(w.bytes);
    return out;
  }
  // The same world object under the host's handle on every client.
  static void share(game_object* o) {
    o->net_handle = o->handle;
    multi_map_handle(o->handle, o->handle);
  }
};

// ---- doors, on a level with a real door -------------------------------------------------

class NetDoors : public ::testing::Test {
 protected:
  Machines net;
  int door = -1, gate = -1;
  int type_ = -1;

  void SetUp() override {
    const std::string dir = fresh_temp_dir("netdoors");
    vfile_set_root(dir.c_str(), false);
    type_ = vfile_add_path_type("", ".s3d .tga");
    level_two_stage_reset();
    level_set_services(LevelServices{});
    LevelBuilder b;
    b.add_floor("floor", -6, -6, 6, 6, 0, 0, 0);
    b.add_door("door", vector{-1, 0, 0}, vector{1, 2, 0.2f}, vector{2, 0, 0}, 0.0f, "", 0);
    b.add_door("gate", vector{-1, 0, 3}, vector{1, 2, 3.2f}, vector{0, 2, 0}, 0.0f, "", 0);
    ASSERT_TRUE(b.write("netdoors.s3d", type_));
    ASSERT_EQ(s3d_load("netdoors.s3d", &Level), 0);
    door = level_mesh_find_by_name("door");
    gate = level_mesh_find_by_name("gate");
    level_mesh_movable_info(gate)->door_flags |= MOVABLE_LOCKED;
    game_wiring_install();
    net.set_up();
  }
  void TearDown() override {
    net.tear_down();
    level_set_services(LevelServices{});
    s3d_unload(&Level);
    vfile_remove_path_type(type_);
  }
  bool open(int mesh) const {
    bool o = false, locked = false;
    level_two_stage_get(Level.instances[mesh].name, &o, &locked);
    return o;
  }
};

TEST_F(NetDoors, ADoorAClientOpensOpensOnTheHostAndOnEveryClient) {
  net.be(1);
  world_input_hooks().net_request(WI_REQ_DOOR_OPEN, door);
  // The client's request: service 5 (open), its own id and the door's index.
  ASSERT_EQ(net.to(0), std::vector<Bytes>{record(SRV_REQ, cat({le32(5), le32(1), le32(static_cast<uint32_t>(door))}))});
  EXPECT_FALSE(open(door));
  net.deliver(0);
  EXPECT_TRUE(open(door));
  const Bytes toggled = record(36, cat({le32(static_cast<uint32_t>(door)), le32(1)}));
  EXPECT_EQ(net.to(1), std::vector<Bytes>{toggled});
  EXPECT_EQ(net.to(2), std::vector<Bytes>{toggled});
  // Each client's copy is still shut until the host's word comes.
  for (int client : {1, 2}) {
    level_door_close(door);
    ASSERT_FALSE(open(door));
    net.deliver(client);
    EXPECT_TRUE(open(door)) << client;
  }
  EXPECT_TRUE(Sent.empty());

  // Closing it the same way: service 4.
  net.be(2);
  world_input_hooks().net_request(WI_REQ_DOOR_CLOSE, door);
  ASSERT_EQ(net.to(0), std::vector<Bytes>{record(SRV_REQ, cat({le32(4), le32(2), le32(static_cast<uint32_t>(door))}))});
  net.deliver(0);
  EXPECT_FALSE(open(door));
  EXPECT_EQ(net.to(1), std::vector<Bytes>{record(36, cat({le32(static_cast<uint32_t>(door)), le32(0)}))});
}

TEST_F(NetDoors, TheHostsOwnDoorReachesEveryoneAndALockedDoorStaysShut) {
  // The host's click moves the door itself; the hook tells the others.
  ASSERT_TRUE(level_mesh_use(door, false));
  world_input_hooks().net_door_state(door);
  EXPECT_EQ(net.to(1), std::vector<Bytes>{record(36, cat({le32(static_cast<uint32_t>(door)), le32(1)}))});
  Sent.clear();
  // No request opens a locked door.
  net.be(1);
  world_input_hooks().net_request(WI_REQ_DOOR_OPEN, gate);
  net.deliver(0);
  EXPECT_FALSE(open(gate));
  EXPECT_TRUE(Sent.empty());
  // A door record from anyone but the host is not taken.
  level_door_close(door);
  net.be(2);
  const Bytes forged = record(36, cat({le32(static_cast<uint32_t>(door)), le32(1)}));
  multi_process_packet(forged.data(), static_cast<int>(forged.size()), at(1), true);
  EXPECT_FALSE(open(door));
}

// The console's door commands, which the two-game runs drive: door_state
// tells what each machine's copy of a door shows, and door_use on a client
// asks the host as a click on the door does.
std::string* Door_console = nullptr;
std::string door_console(const char* line) {
  std::string out;
  Door_console = &out;
  console_set_output_hook([](const char* t) { *Door_console += t; });
  console_execute(line);
  console_set_output_hook(nullptr);
  Door_console = nullptr;
  return out;
}

TEST_F(NetDoors, TheConsolesDoorStateTellsOpenClosedAndLockedAndNamesNoDoorItLacks) {
  EXPECT_EQ(door_console("door_state door"), "Door door is closed\n");
  EXPECT_EQ(door_console("door_state gate"), "Door gate is closed, locked\n");
  EXPECT_EQ(door_console("door_state floor"), "No door named floor in the level.\n");
  EXPECT_EQ(door_console("door_state nothing"), "No door named nothing in the level.\n");
  ASSERT_TRUE(level_mesh_use(door, false));
  EXPECT_EQ(door_console("door_state door"), "Door door is open\n");
}

TEST_F(NetDoors, TheConsolesDoorUseOnAClientAsksTheHostWhichOpensTheDoorForEveryone) {
  net.be(1);
  EXPECT_EQ(door_console("door_use door"), "Used door door\n");
  // The same request a click sends: service 5 (open), the client's id, the door.
  ASSERT_EQ(net.to(0), std::vector<Bytes>{record(SRV_REQ, cat({le32(5), le32(1), le32(static_cast<uint32_t>(door))}))});
  EXPECT_EQ(door_console("door_state door"), "Door door is closed\n");
  net.deliver(0);
  EXPECT_EQ(door_console("door_state door"), "Door door is open\n");
  // The machines share one world here: the client's copy is shut until the
  // host's word comes.
  level_door_close(door);
  net.deliver(1);
  EXPECT_EQ(door_console("door_state door"), "Door door is open\n");
  // A name that is no door sends nothing.
  Sent.clear();
  EXPECT_EQ(door_console("door_use nothing"), "No door named nothing in the level.\n");
  EXPECT_TRUE(Sent.empty());
}

// ---- containers, gold and the item screens on the world kit --------------------------

class NetWorld : public WorldTest {
 protected:
  Machines net;

  void SetUp() override {
    GameFlags = GF_SINGLE_PLAYER;
    party_init();
    party_inventory_init();
    const EntityEffectHooks effects = entity_effects();
    game_wiring_install();
    entity_set_effect_hooks(effects);
    net.set_up();
  }
  void TearDown() override {
    set_screen(SCREEN_HUD, nullptr);
    net.tear_down();
    party_free_all();
    GameFlags = 0;
  }
  ground_item* drop(const char* name, int quantity, const vector& at) {
    ground_item* g = ground_item_drop(item_create_by_name(name), at, matrix(), quantity, 0, 0);
    if (g) Machines::share(g);
    return g;
  }
  // The host's player's hero and the first client's, each known to every
  // machine by the same handle.
  void players_heroes(living_entity* host, living_entity* client) {
    for (living_entity* e : {host, client}) Machines::share(e);
    Players[0]->hero = host->handle;
    Players[1]->hero = client->handle;
  }
  // The same, walking on the AI's tables, on the host with its own hero in
  // hand.
  void heroes_walking(living_entity* host, living_entity* client) {
    players_heroes(host, client);
    ai_init_tables();
    Ai_paused = false;
    net.be(0);
    Selected_entity = host;
  }
  int other_item_index() const {
    for (int i = 0; i < Num_item_infos; i++)
      if (i != item_lookup("Gold")) return i;
    return -1;
  }
};

TEST_F(NetWorld, AContainerInUseByOnePlayerIsRefusedToAnotherUntilItCloses) {
  container_object* c = container_create(vector(1, 0, 1), 0.0f);
  ASSERT_NE(c, nullptr);
  ground_item* inside = ground_item_drop(item_create(other_item_index()), vector(1, 0, 1), matrix(), 1, 0, 0);
  ASSERT_NE(inside, nullptr);
  ASSERT_TRUE(c->add_item(inside));
  Machines::share(c);
  Machines::share(inside);
  const WorldInputHooks& w = world_input_hooks();

  net.be(1);
  EXPECT_FALSE(w.net_container_in_use(c));
  w.net_request(WI_REQ_CONTAINER, c->handle);
  const Bytes asked = record(SRV_REQ, cat({le32(3), le32(1), le32(static_cast<uint32_t>(c->handle))}));
  ASSERT_EQ(net.to(0), std::vector<Bytes>{asked});
  // Player 2 asks too, before the host has answered either.
  net.be(2);
  w.net_request(WI_REQ_CONTAINER, c->handle);
  net.deliver(0);
  // The host opened it for player 1 alone and says so to everyone.
  const Bytes opened = record(CNT_OPN, cat({le32(static_cast<uint32_t>(c->handle)), le32(1)}));
  EXPECT_EQ(net.to(1), std::vector<Bytes>{opened});
  EXPECT_EQ(net.to(2), std::vector<Bytes>{opened});
  EXPECT_TRUE(w.net_container_in_use(c));  // the host's own player is refused

  net.deliver(2);
  EXPECT_TRUE(w.net_container_in_use(c));
  EXPECT_NE(screen_get_current(), SCREEN_CONTAINER);
  multi_set_container_user(c, -1);  // each machine's copy starts free
  net.deliver(1);
  EXPECT_FALSE(w.net_container_in_use(c));  // its own user
  EXPECT_EQ(screen_get_current(), SCREEN_CONTAINER);

  // Closed without a take: everyone may use it again.
  multi_send_container_close(c->handle);
  ASSERT_EQ(net.to(0), std::vector<Bytes>{record(CNT_CLS, cat({le32(1), le32(static_cast<uint32_t>(c->handle)), le32(0)}))});
  multi_set_container_user(c, 1);
  net.deliver(0);
  EXPECT_FALSE(w.net_container_in_use(c));
  multi_set_container_user(c, 1);
  net.deliver(2);
  EXPECT_FALSE(w.net_container_in_use(c));
}

// A player who leaves with a container open leaves it free for the others,
// on the host and on every client: held for him, it would be refused to
// everyone for the rest of the level, and to himself when he came back.
TEST_F(NetWorld, AContainerHeldByAPlayerWhoLeavesIsFreeForTheOthersOnEveryMachine) {
  container_object* c = container_create(vector(1, 0, 1), 0.0f);
  ASSERT_NE(c, nullptr);
  Machines::share(c);
  const WorldInputHooks& w = world_input_hooks();
  net.be(0);
  multi_service_open_container(1, c->handle);
  EXPECT_TRUE(w.net_container_in_use(c));
  Sent.clear();
  // Player 1's goodbye reaches the host.
  Sent.push_back({1, 0, record(LV_GAME, cat({le32(0), le32(1)}))});
  net.deliver(0);
  EXPECT_EQ(multi_find_player_by_id(1), nullptr);
  EXPECT_FALSE(w.net_container_in_use(c));
  // Client 2's copy still has the container held and the player listed
  // until the host's word comes.
  NetPlayer* back = multi_alloc_player();
  back->player_id = 1;
  back->addr = at(1);
  back->reliable_socket = 1;
  std::snprintf(back->name, sizeof back->name, "Clio");
  Players[1] = back;
  multi_set_container_user(c, 1);
  net.deliver(2);
  EXPECT_EQ(multi_find_player_by_id(1), nullptr);
  EXPECT_FALSE(w.net_container_in_use(c));
  // Player 2 opens it now.
  net.be(0);
  multi_service_open_container(2, c->handle);
  EXPECT_EQ(multi_container_user(c), 2);
}

TEST_F(NetWorld, TheHostsOpeningAndTakeAreToldAndOnlyTheMarkedItemsLeave) {
  container_object* c = container_create(vector(1, 0, 1), 0.0f);
  ASSERT_NE(c, nullptr);
  ground_item* items[3] = {};
  for (ground_item*& g : items) {
    g = ground_item_drop(item_create(other_item_index()), vector(1, 0, 1), matrix(), 1, 0, 0);
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(c->add_item(g));
    Machines::share(g);
  }
  Machines::share(c);
  world_input_hooks().net_announce_container(c);
  EXPECT_EQ(net.to(1), std::vector<Bytes>{record(CNT_OPN, cat({le32(static_cast<uint32_t>(c->handle)), le32(0)}))});
  Sent.clear();
  // The container screen's take: the first and the third are marked. The
  // host names them by their places in the container, as no client has
  // the host's handles of a container's items.
  const uint8_t marks[3] = {1, 0, 1};
  multi_send_container(c->handle, 3, items, marks);
  int place[3] = {-1, -1, -1};
  for (int i = 0; i < c->count; i++)
    for (int k = 0; k < 3; k++)
      if (c->get_item(i) == items[k]) place[k] = i;
  EXPECT_EQ(net.to(1), std::vector<Bytes>{record(CNT_CLS, cat({le32(0), le32(static_cast<uint32_t>(c->handle)), le32(2),
                                                              le32(static_cast<uint32_t>(place[0])),
                                                              le32(static_cast<uint32_t>(place[2]))}))});
  net.deliver(1);
  EXPECT_EQ(c->count, 1);
  EXPECT_EQ(c->get_item(0), items[1]);
}

// A fallen creature's bag reaches the clients by the loot record, which
// names the bag by the host's handle but not its items. What a client takes
// through the container screen leaves the host's bag and every other
// client's copy too, the same items and no others; kept there, the host's
// player or another client could take it a second time.
TEST_F(NetWorld, AnItemAClientTakesFromAFallenCreaturesBagLeavesThatBagOnEveryMachine) {
  std::vector<int> kinds;
  for (int i = 0; i < Num_item_infos && kinds.size() < 2; i++)
    if (i != item_lookup("Gold") && i != item_lookup("Backpack") && i != item_lookup("Leather Bag")) kinds.push_back(i);
  ASSERT_EQ(kinds.size(), 2u);
  living_entity* fallen = kit.spawn(kit.type("Rat"), {2, 0, 2});
  ASSERT_NE(fallen, nullptr);
  container_object* bag = container_create(vector(2, 0, 2), 0.0f);
  ASSERT_NE(bag, nullptr);
  for (int index : {kinds[0], kinds[1], item_lookup("Gold")}) {
    ground_item* g = ground_item_drop(item_create(index), vector(2, 0, 2), matrix(), index == item_lookup("Gold") ? 20 : 1, 0, 0);
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(bag->add_item(g));
  }
  auto names = [](const container_object* c) {
    std::vector<std::string> out;
    for (int i = 0; i < c->count; i++) out.push_back(c->get_item(i)->item->info->name);
    return out;
  };
  const std::string second = Item_infos[kinds[1]].name;
  net.be(0);
  death_hooks().send_item_drop(fallen, bag->handle, 0.0f);

  // Client 1's copy of the bag, made from the host's record.
  net.deliver(1);
  container_object* mine = static_cast<container_object*>(obj_from_handle(multi_local_handle(bag->handle)));
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(mine, bag);
  ASSERT_EQ(names(mine), names(bag));
  // Its click asks the host, whose word opens the screen on it alone.
  world_input_hooks().net_request(WI_REQ_CONTAINER, mine->handle);
  net.deliver(0);
  EXPECT_EQ(multi_container_user(bag), 1);
  net.deliver(1);
  ASSERT_EQ(screen_get_current(), SCREEN_CONTAINER);
  // The screen's take with the second row marked alone.
  auto count_of = [&] {
    const int at = party_inventory_find(&Item_infos[kinds[1]]);
    return at < 0 ? 0 : Party_inventory.entries[at].count;
  };
  const int held = count_of();
  std::vector<std::string> left = names(mine);
  uint8_t marks[3] = {};
  const auto row = std::find(left.begin(), left.end(), second);
  ASSERT_NE(row, left.end());
  marks[row - left.begin()] = 1;
  left.erase(row);
  container_take(mine, marks, 3);
  EXPECT_EQ(count_of(), held + 1);
  EXPECT_EQ(names(mine), left);

  // The host hears it, takes the same item from its bag and frees it.
  net.deliver(0);
  EXPECT_EQ(names(bag), left);
  EXPECT_EQ(multi_container_user(bag), -1);
  // Client 2 makes its copy, sees it opened and closed with the same take.
  net.deliver(2);
  container_object* theirs = static_cast<container_object*>(obj_from_handle(multi_local_handle(bag->handle)));
  ASSERT_NE(theirs, nullptr);
  ASSERT_NE(theirs, mine);
  EXPECT_EQ(names(theirs), left);
  EXPECT_EQ(multi_container_user(theirs), -1);
  // A place past the bag's end, or a second naming of one item, takes
  // nothing more.
  net.be(0);
  multi_set_container_user(bag, 2);
  Sent.push_back({2, 0, record(CNT_CLS, cat({le32(2), le32(static_cast<uint32_t>(bag->handle)), le32(3), le32(1), le32(1), le32(5)}))});
  net.deliver(0);
  EXPECT_EQ(names(bag).size(), 1u);
}

// The host's own player takes from a fallen creature's bag through the
// container screen. No client ever learned the host's handles of the bag's
// items (the loot record names them by kind), so the take must name them
// in a way every client understands: each client's copy loses the same
// items and no others, and a bag emptied by the take leaves every machine,
// or a client's player could take again what the host's already holds.
TEST_F(NetWorld, WhatTheHostsPlayerTakesFromAFallenCreaturesBagLeavesEveryClientsCopy) {
  std::vector<int> kinds;
  for (int i = 0; i < Num_item_infos && kinds.size() < 2; i++)
    if (i != item_lookup("Gold") && i != item_lookup("Backpack") && i != item_lookup("Leather Bag")) kinds.push_back(i);
  ASSERT_EQ(kinds.size(), 2u);
  auto names = [](const container_object* c) {
    std::vector<std::string> out;
    for (int i = 0; i < c->count; i++) out.push_back(c->get_item(i)->item->info->name);
    return out;
  };
  struct Case {
    const char* what;
    uint8_t marks[3];
  };
  const Case cases[] = {{"the middle row", {0, 1, 0}}, {"the first and last rows", {1, 0, 1}}, {"every row", {1, 1, 1}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    net.be(0);
    living_entity* fallen = kit.spawn(kit.type("Rat"), {2, 0, 2});
    ASSERT_NE(fallen, nullptr);
    container_object* bag = container_create(vector(2, 0, 2), 0.0f);
    ASSERT_NE(bag, nullptr);
    for (int index : {kinds[0], kinds[1], item_lookup("Gold")}) {
      ground_item* g =
          ground_item_drop(item_create(index), vector(2, 0, 2), matrix(), index == item_lookup("Gold") ? 20 : 1, 0, 0);
      ASSERT_NE(g, nullptr);
      ASSERT_TRUE(bag->add_item(g));
    }
    std::vector<std::string> left;
    const std::vector<std::string> all = names(bag);
    for (int i = 0; i < 3; i++)
      if (!k.marks[i]) left.push_back(all[i]);
    const int32_t host_bag = bag->handle;
    death_hooks().send_item_drop(fallen, host_bag, 0.0f);
    // The host's player opens it and takes the marked rows.
    world_input_hooks().net_announce_container(bag);
    ASSERT_EQ(multi_container_user(bag), 0);
    container_take(bag, k.marks, 3);
    if (left.empty()) EXPECT_EQ(container_of_handle(host_bag), nullptr);
    else EXPECT_EQ(names(bag), left);

    // Each client makes its copy, sees it opened and closed with the same take.
    for (int client : {1, 2}) {
      SCOPED_TRACE(client);
      net.deliver(client);
      const int32_t copy = multi_local_handle(host_bag);
      ASSERT_GE(copy, 0);
      ASSERT_NE(copy, host_bag);
      container_object* theirs = container_of_handle(copy);
      if (left.empty()) {
        EXPECT_EQ(theirs, nullptr) << "the emptied bag still lies on a client";
        continue;
      }
      ASSERT_NE(theirs, nullptr);
      EXPECT_EQ(names(theirs), left);
      EXPECT_EQ(multi_container_user(theirs), -1);
    }
    EXPECT_TRUE(Sent.empty());
  }
}

// Frames of the game's AI, which walks the heroes.
void walk_for(WorldKit& kit, float seconds) {
  for (int i = 0; i < static_cast<int>(seconds * 30.0f); i++) {
    kit.advance(1.0f / 30.0f);
    ai_frame(1.0f / 30.0f);
  }
}
float flat_distance(const living_entity* e, float x, float z) { return std::hypot(e->pos.x - x, e->pos.z - z); }

TEST_F(NetWorld, EachHeroWalksByItsOwnMachinesWordAndThePartyNeverPullsAnotherPlayersHero) {
  living_entity* hostia = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* clio = kit.spawn(kit.type("Rat"), {1.5f, 0, 0}, OBJ_PLAYER);
  ASSERT_TRUE(hostia && clio);
  players_heroes(hostia, clio);
  ai_init_tables();
  Ai_paused = false;

  // The host's player walks his hero away. The others hear of the path and
  // of the walk; Clio's hero, which the host's party would otherwise bring
  // along, stays where its own machine left it.
  net.be(0);
  Selected_entity = hostia;
  const vector away(-2, 0, 4);
  ASSERT_GE(ai_queue_add(&hostia->ai, AI_ACTION_WALK, 999999, 0, -1, &away, 0, AI_NO_SPELL, 0.0f), 0);
  ai_queue_execute(&hostia->ai);
  const Bytes handle = le32(static_cast<uint32_t>(hostia->handle));
  std::vector<Bytes> told = net.to(1);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0][0], NEW_PTH);
  EXPECT_EQ(Bytes(told[0].begin() + 3, told[0].begin() + 7), handle);
  EXPECT_EQ(told[1], record(SWI_PTH, cat({handle, {0}})));
  EXPECT_EQ(net.to(2), told);
  walk_for(kit, 8.0f);
  EXPECT_LT(flat_distance(hostia, -2, 4), 0.5f);
  EXPECT_LT(flat_distance(clio, 1.5f, 0), 0.05f);

  // The client's own walk, as its machine sends it, moves its hero on the
  // host, which passes it on to the other client.
  Sent.clear();
  const Bytes clio_handle = le32(static_cast<uint32_t>(clio->handle));
  Sent.push_back({1, 0, record(NEW_PTH, cat({clio_handle, le32(0xffffffffu), {2}, f32(1.5f), f32(0), {0}, f32(3), f32(3), {0}, {0}}))});
  Sent.push_back({1, 0, record(SWI_PTH, cat({clio_handle, {0}}))});
  net.deliver(0);
  EXPECT_EQ(net.to(2).size(), 2u);
  walk_for(kit, 8.0f);
  EXPECT_LT(flat_distance(clio, 3, 3), 0.5f);
  EXPECT_LT(flat_distance(hostia, -2, 4), 0.5f);
  Selected_entity = nullptr;
}

TEST_F(NetWorld, AClientsHeroSetOffRunningRunsItsPathOnTheHost) {
  living_entity* hostia = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* clio = kit.spawn(kit.type("Ruvizo"), {0, 0, 3}, OBJ_PLAYER);
  heroes_walking(hostia, clio);
  // The client's machine sends its hero's path east and the switch that
  // sets it off running; on the host it has no order of its own.
  const Bytes clio_handle = le32(static_cast<uint32_t>(clio->handle));
  Sent.push_back({1, 0, record(NEW_PTH, cat({clio_handle, le32(0xffffffffu), {2}, f32(0), f32(3), {0}, f32(40), f32(3), {0}, {0}}))});
  Sent.push_back({1, 0, record(SWI_PTH, cat({clio_handle, {1}}))});
  net.deliver(0);
  // Passed on to the other client as it came, running.
  ASSERT_EQ(net.to(2).size(), 2u);
  EXPECT_EQ(net.to(2)[1], record(SWI_PTH, cat({clio_handle, {1}})));
  ASSERT_GT(clio->run_speed, clio->walk_speed * 2.0f);
  walk_for(kit, 3.0f);
  const float from = clio->pos.x;
  walk_for(kit, 1.0f);
  // A second of its running pace, not of its walk.
  EXPECT_NEAR(clio->pos.x - from, clio->run_speed, clio->run_speed * 0.1f);
  EXPECT_LT(flat_distance(hostia, 0, 0), 0.05f);
  Selected_entity = nullptr;
}

// The records one machine sent in each frame of a stretch of play.
struct Frames {
  std::vector<std::vector<Bytes>> sent;
  void take(int to) {
    std::vector<Bytes> now;
    std::vector<Wire> later;
    for (const Wire& w : Sent) {
      if (w.to == to || w.to == -1) now.push_back(w.bytes);
      else later.push_back(w);
    }
    Sent = later;
    sent.push_back(now);
  }
};
float upd_speed(const Bytes& b) {
  float f;
  std::memcpy(&f, b.data() + 3 + 14, 4);
  return f;
}

// A hero its player steers with the mouse held far out runs on his own
// machine, and his updates carry the pace: the copy on another machine runs
// with him, where it walked and fell ever further behind. One world plays
// the owner's machine, then the other's, which hears the owner's records
// frame for frame. The copy stands where the hero stopped, even when an
// update that left before the stop comes after it.
TEST_F(NetWorld, AHeroSteeredWithTheMouseHeldRunsOnTheOtherMachinesAndStandsWhereItStopped) {
  nettest::FakeClock clock;
  living_entity* hostia = kit.spawn(kit.type("Ruvizo"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* clio = kit.spawn(kit.type("Rat"), {-6, 0, -6}, OBJ_PLAYER);
  ASSERT_TRUE(hostia && clio);
  heroes_walking(hostia, clio);
  kit.selected = hostia;
  gr_screen.offset_x = gr_screen.offset_y = 0;
  gr_screen.clip_width = 640;
  gr_screen.clip_height = 400;
  const float saved_distance = game_camera.distance;
  game_camera.distance = 10.0f;
  const matrix facing = hostia->orient;
  // Places go quantised over the level's extent.
  multi_set_level_bounds(vector(-64, -64, -64), vector(64, 64, 64));
  auto frame = [&] {
    kit.advance(1.0f / 30.0f);
    clock.advance(33);
    ai_frame(1.0f / 30.0f);
  };

  // The owner's machine: the button held with the mouse in the window's
  // corner, toward a point far along x, for three seconds; then let go.
  const vector camera{0, 10, -6}, far_point{60, 0, 0};
  const vector ray = (far_point - camera) * (1.0f / (far_point - camera).length());
  InputRecord held;
  held.bits = IR_TRAVEL;
  held.x = 640;
  held.y = 400;
  Frames owner;
  std::vector<vector> trail;
  constexpr int kHeld = 90, kAfter = 75;
  Sent.clear();
  for (int i = 0; i < kHeld + kAfter; i++) {
    if (i < kHeld) ASSERT_TRUE(hold_travel_steer(camera, ray, held));
    else if (i == kHeld) ai_reset_to_idle(&hostia->ai);  // the button let go
    frame();
    owner.take(1);
    trail.push_back(hostia->pos);
  }
  const vector stopped = hostia->pos;
  // It ran: over its last held second it went its running pace, not its walk.
  ASSERT_GT(hostia->run_speed, hostia->walk_speed * 1.5f);
  EXPECT_GT(trail[kHeld - 1].x - trail[kHeld - 31].x, hostia->walk_speed * 1.3f) << "the steered hero walked";
  // Told: the start, updates at the running pace, the stop, and where it
  // stands once a second at rest.
  std::vector<int> kinds;
  std::vector<std::pair<int, Bytes>> updates;
  for (int i = 0; i < static_cast<int>(owner.sent.size()); i++)
    for (const Bytes& b : owner.sent[i]) {
      kinds.push_back(b[0]);
      if (b[0] == OBJ_UPD) updates.push_back({i, b});
    }
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), SWI2DIR);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), SWI_NOT_DIR), 1);
  ASSERT_GE(updates.size(), 20u);
  EXPECT_GT(upd_speed(updates[updates.size() / 2].second), hostia->walk_speed * 1.3f) << "the updates told a walk";
  const Bytes at_rest = updates.back().second;
  EXPECT_GT(updates.back().first, kHeld);
  EXPECT_EQ(upd_speed(at_rest), 0.0f);

  // The other machine: the same hero's copy from where it started, hearing
  // each frame's records as they went.
  hostia->pos = vector(0, 0, 0);
  hostia->orient = facing;
  hostia->set_move_mode(0.0f);
  ai_reset_to_idle(&hostia->ai);
  Selected_entity = kit.selected = clio;
  net.be(1);
  Sent.clear();
  std::vector<float> gaps;
  for (int i = 0; i < kHeld + 5; i++) {
    for (const Bytes& b : owner.sent[i]) Sent.push_back({0, 1, b});
    net.deliver(1);
    frame();
    Sent.clear();
    gaps.push_back(flat_distance(hostia, trail[i].x, trail[i].z));
  }
  // Under way the copy trails by what an update's way covers and keeps its
  // distance over the last second of the run.
  EXPECT_LT(gaps[kHeld - 1], 2.5f) << "the copy fell behind the running hero";
  EXPECT_LT(gaps[kHeld - 1] - gaps[kHeld - 31], 0.5f) << "the copy fell ever further behind";

  // The stop comes, and after it an update sent before it (they go by
  // different channels); the owner's word at rest follows once a second.
  const Bytes& late = updates[updates.size() / 2].second;
  for (int i = kHeld + 5; i < kHeld + kAfter; i++) {
    for (const Bytes& b : owner.sent[i]) {
      Sent.push_back({0, 1, b});
      if (b[0] == SWI_NOT_DIR) Sent.push_back({0, 1, late});
    }
    net.deliver(1);
    frame();
    Sent.clear();
  }
  for (int i = 0; i < 90; i++) {
    if (i % 30 == 0) Sent.push_back({0, 1, at_rest});
    net.deliver(1);
    frame();
  }
  EXPECT_EQ(hostia->ai.state, AI_STATE_IDLE) << "the copy never came to a stand; sub-state " << hostia->ai.sub_state;
  EXPECT_LT(flat_distance(hostia, stopped.x, stopped.z), 0.5f);
  game_camera.distance = saved_distance;
  multi_set_level_bounds(vector(0, 0, 0), vector(1, 1, 1));
  Selected_entity = kit.selected = nullptr;
}

// The names of the heroes in the party bar, in its order.
std::vector<std::string> party_bar() {
  std::vector<std::string> names;
  for (PlayerRecord* p = party_first(); p; p = party_next(p))
    if (living_entity* e = member_entity(p)) names.push_back(e->get_name());
  return names;
}

// A player who leaves, is dropped or is kicked takes his hero out of every
// machine's world and party bar; the others' heroes stay. One world stands
// for each machine in turn, so the leaver (player and hero) comes back
// before each machine hears of him.
TEST_F(NetWorld, APlayerWhoLeavesTakesHisHeroFromEveryWorldAndPartyBarAndTheOthersStay) {
  const char* const names[3] = {"Hostia", "Clio", "Tertia"};
  const int rat = kit.type("Rat");
  auto hero_of = [&](int id) {
    living_entity* e = hero_create(names[id], 1, false, false, rat);
    Machines::share(e);
    Players[id]->hero = e->handle;
    return e;
  };
  auto come_back = [&](int id) {
    NetPlayer* p = multi_alloc_player();
    p->player_id = static_cast<uint32_t>(id);
    p->addr = at(id);
    p->reliable_socket = id;
    p->status = 10;
    std::snprintf(p->name, sizeof p->name, "%s", names[id]);
    Players[id] = p;
    return hero_of(id);
  };
  for (int id = 0; id < 3; id++) ASSERT_NE(hero_of(id), nullptr);
  const int32_t hostia = Players[0]->hero, tertia = Players[2]->hero;
  ASSERT_EQ(party_bar(), (std::vector<std::string>{"Hostia", "Clio", "Tertia"}));

  struct Case {
    const char* how;
    int leaver;
    // Reason and player of the LV_GAME the host tells the others.
    uint32_t reason;
  };
  const Case cases[] = {
      {"leaves through the game menu", 1, 0},
      {"dropped by the host", 1, LEAVE_DROPPED},
      {"kicked by the host", 2, LEAVE_KICKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Sent.clear();
    int32_t gone = Players[c.leaver]->hero;
    const int other = 3 - c.leaver;  // the client that stays
    net.be(0);
    if (c.reason == 0) {
      // The leaver's goodbye, byte for byte: reason 0, its own id.
      Sent.push_back({c.leaver, 0, record(LV_GAME, cat({le32(0), le32(static_cast<uint32_t>(c.leaver))}))});
      net.deliver(0);
    } else {
      Players[c.leaver]->reliable_socket = -1;  // nothing to close later
      multi_kick_player(Players[c.leaver], c.reason == LEAVE_KICKED ? KICK_KICKED : KICK_DROPPED);
    }
    objects_delete_pending();
    EXPECT_EQ(entity_from_handle(gone), nullptr);
    EXPECT_EQ(party_find_member(gone), nullptr);
    EXPECT_NE(entity_from_handle(hostia), nullptr);
    EXPECT_EQ(multi_find_player_by_id(c.leaver), nullptr);
    const Bytes told = record(LV_GAME, cat({le32(c.reason), le32(static_cast<uint32_t>(c.leaver))}));
    ASSERT_EQ(net.to(other), std::vector<Bytes>{told});

    // The client that stays still has the leaver and his hero until the
    // host's word comes.
    std::vector<Wire> on_way = Sent;
    gone = come_back(c.leaver)->handle;
    Sent = on_way;
    const int32_t host_handle = gone + 7;  // the host's handle of it differs
    multi_map_handle(host_handle, gone);
    entity_from_handle(gone)->net_handle = host_handle;
    net.deliver(other);
    objects_delete_pending();
    EXPECT_EQ(entity_from_handle(gone), nullptr);
    EXPECT_EQ(party_find_member(gone), nullptr);
    // A late record of the host's for the hero finds nothing.
    EXPECT_EQ(entity_from_handle(multi_local_handle(host_handle)), nullptr);
    // This machine's own hero and the host's stay.
    EXPECT_NE(entity_from_handle(Players[other]->hero), nullptr);
    EXPECT_NE(entity_from_handle(hostia), nullptr);

    // The leaver comes back for the next case.
    net.be(0);
    come_back(c.leaver);
  }
  // The host's own hero lived through it all, beside the leavers' new ones.
  EXPECT_NE(entity_from_handle(hostia), nullptr);
  EXPECT_EQ(entity_from_handle(tertia), nullptr);
  std::vector<std::string> bar = party_bar();
  std::sort(bar.begin(), bar.end());
  EXPECT_EQ(bar, (std::vector<std::string>{"Clio", "Hostia", "Tertia"}));
}

// Where a hero's walk along a path ends on its own machine, the others'
// copy ends too, whatever its own walk did on the way: the walk's end goes
// out once, reliably, as the hero's stop with its place and floor node.
TEST_F(NetWorld, AHerosPathWalkEndsOnTheOtherMachinesWithinHalfAUnitOfWhereItStopped) {
  living_entity* hostia = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* clio = kit.spawn(kit.type("Rat"), {1.5f, 0, 0}, OBJ_PLAYER);
  heroes_walking(hostia, clio);
  const vector away(-2, 0, 4);
  ASSERT_GE(ai_queue_add(&hostia->ai, AI_ACTION_WALK, 999999, 0, -1, &away, 0, AI_NO_SPELL, 0.0f), 0);
  ai_queue_execute(&hostia->ai);
  walk_for(kit, 8.0f);
  ASSERT_EQ(hostia->ai.state, AI_STATE_IDLE);
  ASSERT_LT(flat_distance(hostia, -2, 4), 0.5f);
  const vector stopped = hostia->pos;
  // Standing on, it says nothing more.
  walk_for(kit, 1.0f);
  std::vector<Bytes> stops;
  for (const Bytes& b : net.to(1))
    if (b[0] == SWI_NOT_DIR) stops.push_back(b);
  ASSERT_EQ(stops.size(), 1u);
  const Bytes& stop = stops[0];
  // Handle, the place as three f32 and the floor node word.
  ASSERT_EQ(stop.size(), 3u + 20u);
  EXPECT_EQ(Bytes(stop.begin() + 3, stop.begin() + 7), le32(static_cast<uint32_t>(hostia->handle)));
  float told[3];
  std::memcpy(told, stop.data() + 7, sizeof told);
  // Told as the walk ended: the last step of its move may carry it a little on.
  EXPECT_LT(std::hypot(told[0] - stopped.x, told[2] - stopped.z), 0.1f);
  EXPECT_EQ(Bytes(stop.begin() + 19, stop.end()), le32(hostia->floor_poly));

  // On the client the copy fell short of the end and stands there; the
  // walk's end alone comes.
  const Bytes only = stop;
  Sent.clear();
  Sent.push_back({0, 1, only});
  hostia->pos = vector(stopped.x + 1.2f, stopped.y, stopped.z - 0.6f);
  ai_reset_to_idle(&hostia->ai);
  Selected_entity = clio;
  net.deliver(1);
  walk_for(kit, 4.0f);
  EXPECT_LT(flat_distance(hostia, stopped.x, stopped.z), 0.5f);
  EXPECT_LT(flat_distance(clio, 1.5f, 0), 0.05f);
  Selected_entity = nullptr;
}

// A client's golem fights for its summoner: the client's machine runs its
// AI and starts its blows, which the host takes from that machine alone and
// repeats; the host's copy of the golem decides nothing itself.
TEST_F(NetWorld, AClientsGolemIsDrivenByItsSummonersMachineAndTheHostRepeatsItsBlows) {
  int kinds[2] = {-1, -1};
  for (int i = 0; i < Num_character_infos; i++)
    if (Character_infos[i].kind >= 0 && Character_infos[i].kind < 2 && kinds[Character_infos[i].kind] < 0)
      kinds[Character_infos[i].kind] = i;
  ASSERT_TRUE(kinds[0] >= 0 && kinds[1] >= 0);
  living_entity* hostia = hero_create("Hostia", 9, false, false, kinds[0]);
  living_entity* clio = hero_create("Clio", 9, true, false, kinds[1]);
  ASSERT_TRUE(hostia && clio && hostia != clio);
  hostia->pos = vector{-8, 0, -8};
  clio->pos = vector{0, 0, 0};
  heroes_walking(hostia, clio);
  party_find_member(hostia->handle)->network_player = Players[0];
  party_find_member(clio->handle)->network_player = Players[1];
  living_entity* scout = kit.spawn(kit.type("Rat"), {0, 0, 40});
  ASSERT_NE(scout, nullptr);
  Machines::share(scout);

  // Player 1 summons; its golem rises on its machine.
  net.be(1);
  Selected_entity = clio;
  kit.selected = clio;
  living_entity* golem = summon_creature(clio, vector{2, 0, 2}, 38);
  ASSERT_NE(golem, nullptr);
  Machines::share(golem);
  Players[1]->summon = golem->handle;
  for (int i = 0; i < 300 && Script_world.summon_emerging(); i++) walk_for(kit, 1.0f / 30.0f);
  ASSERT_FALSE(Script_world.summon_emerging());
  Sent.clear();

  auto as = [&](int id) {
    net.be(id);
    Selected_entity = kit.selected = id == 0 ? hostia : clio;
  };
  auto fight_for = [&](float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 30.0f); i++) {
      kit.advance(1.0f / 30.0f);
      ai_frame(1.0f / 30.0f);
      combat_entities_frame();
    }
  };
  auto golem_blows = [&](int to) {
    int n = 0;
    for (const Bytes& b : net.to(to))
      n += b[0] == COM_SEQ && Bytes(b.begin() + 3 + 3, b.begin() + 3 + 7) == le32(static_cast<uint32_t>(golem->handle));
    return n;
  };
  // The scout stands within the golem's reach, its summoner far off.
  scout->pos = vector{golem->pos.x + 1.5f, 0, golem->pos.z};
  scout->state |= ES_AI_DISABLED;
  clio->pos = vector{-20, 0, -20};

  // On the host the copy of the golem chooses nothing itself: it neither
  // follows its summoner nor takes the scout on.
  as(0);
  EXPECT_FALSE(multi_entity_is_local(golem));
  const vector rest = golem->pos;
  fight_for(3.0f);
  EXPECT_EQ(golem->ai.target, -1) << "the host's copy of the golem chose its own fight";
  EXPECT_LT(flat_distance(golem, rest.x, rest.z), 0.05f) << "the host's copy of the golem went its own way";
  EXPECT_EQ(golem_blows(1), 0);
  Sent.clear();

  // On its summoner's machine the golem, ordered as the party's attack
  // order does, takes the scout on and starts its blows there; each goes to
  // the host, which takes it as the summoner's word, repeats it and passes
  // it on. (What a blow does the host decides and tells; the running
  // game's spells run shows both machines agreeing on it.)
  as(1);
  EXPECT_TRUE(multi_entity_is_local(golem));
  ai_queue_attack(&golem->ai, scout->handle, 999999);
  int blows = 0;
  for (int i = 0; i < 40 && blows == 0; i++) {
    fight_for(0.5f);
    blows = golem_blows(0);
  }
  ASSERT_GT(blows, 0) << "the golem never struck on its summoner's machine; its target is " << golem->ai.target;
  EXPECT_EQ(golem->ai.target, scout->handle);
  std::vector<Bytes> told;
  for (const Bytes& b : net.to(0))
    if (b[0] == COM_SEQ) told.push_back(b);
  net.deliver(0);
  EXPECT_EQ(golem->combat.target, scout->handle);
  std::vector<Bytes> passed;
  for (const Bytes& b : net.to(2))
    if (b[0] == COM_SEQ) passed.push_back(b);
  EXPECT_EQ(passed, told) << "the host did not take the golem's blows from its summoner's machine";
  Selected_entity = nullptr;
  kit.selected = nullptr;
}

// A creature the host set on a client's hero meets it in an exchange: the
// client's machine decides its hero's side, and its frame may reach the
// creature's copy first, so the exchange it starts names the creature as
// attacker. The host takes that from the hero's own machine, repeats it and
// passes it on, or the fight would go on on the client alone.
TEST_F(NetWorld, ACreaturesExchangeWithAClientsHeroStartedOnTheClientIsRepeatedByTheHost) {
  living_entity* hostia = kit.spawn(kit.type("Rat"), {-8, 0, -8}, OBJ_PLAYER);
  living_entity* clio = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* scout = kit.spawn(kit.type("Rat"), {0, 0, 1.2f});
  ASSERT_TRUE(hostia && clio && scout);
  heroes_walking(hostia, clio);
  Machines::share(scout);
  // Face to face along z.
  clio->orient.forward = vector(0, 0, 1);
  clio->orient.right = vector(1, 0, 0);
  scout->orient.forward = vector(0, 0, -1);
  scout->orient.right = vector(-1, 0, 0);

  // The host's word sets the scout on Clio; her own machine has her take
  // the scout on.
  Sent.push_back({0, 1, record(SWI_ATK, cat({le32(static_cast<uint32_t>(scout->handle)), le32(static_cast<uint32_t>(clio->handle))}))});
  net.deliver(1);
  Selected_entity = kit.selected = clio;
  ASSERT_EQ(scout->combat.target, clio->handle);
  clio->combat.set_target(clio, scout);
  clio->ai.target = scout->handle;
  ai_set_state(&clio->ai, AI_STATE_COMBAT, 15);

  // The client's combat step reaches the scout's copy first.
  kit.advance(1.0f / 30.0f);
  combat_entity_step(scout);
  std::vector<Bytes> told;
  for (const Bytes& b : net.to(0))
    if (b[0] == COM_SEQ) told.push_back(b);
  ASSERT_EQ(told.size(), 1u) << "the client started no exchange for its hero";
  const Bytes& seq = told[0];
  // An exchange (mode 0, 12 bytes): the scout on Clio.
  ASSERT_EQ(seq.size(), 3u + 12u);
  EXPECT_EQ(seq[3], 0);
  EXPECT_EQ(Bytes(seq.begin() + 6, seq.begin() + 10), le32(static_cast<uint32_t>(scout->handle)));
  EXPECT_EQ(Bytes(seq.begin() + 10, seq.begin() + 14), le32(static_cast<uint32_t>(clio->handle)));

  // The host, whose copies stand idle, repeats it and passes it on.
  for (living_entity* e : {clio, scout}) {
    e->combat.reset();
    ai_reset_to_idle(&e->ai);
  }
  Selected_entity = kit.selected = hostia;
  net.deliver(0);
  EXPECT_EQ(scout->combat.target, clio->handle) << "the host refused the exchange on the client's hero";
  EXPECT_NE(clio->combat.phase, CP_IDLE) << "the host's copy of Clio took no part in the exchange";
  std::vector<Bytes> passed;
  for (const Bytes& b : net.to(2))
    if (b[0] == COM_SEQ) passed.push_back(b);
  EXPECT_EQ(passed, told);
  Selected_entity = kit.selected = nullptr;
}

// A hero's axespin strikes every creature around its target too. Their hit
// points are the host's to decide: the host repeats the client's blow and
// tells everyone what it took. Struck on the client as well, a creature
// stood a blow lower there until the host's word came, and for good when
// the word came first; one the client alone struck down lay dead there
// while it fought on everywhere else.
TEST_F(NetWorld, AClientsAxespinLeavesTheCreaturesAroundItsTargetToTheHostsWord) {
  living_entity* hostia = kit.spawn(kit.type("Rat"), {-8, 0, -8}, OBJ_PLAYER);
  living_entity* clio = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* scout = kit.spawn(kit.type("Rat"), {0, 0, 1.2f});
  living_entity* beside = kit.spawn(kit.type("Rat"), {1.5f, 0, 0.5f});
  living_entity* weak = kit.spawn(kit.type("Rat"), {-1.5f, 0, 0.5f});
  ASSERT_TRUE(hostia && clio && scout && beside && weak);
  players_heroes(hostia, clio);
  for (living_entity* e : {scout, beside, weak}) Machines::share(e);
  clio->level = 12;
  weak->hp = 1.0f;
  const float scout_hp = scout->hp, beside_hp = beside->hp;

  // Client 1's machine: its hero's axespin lands on the scout.
  net.be(1);
  Selected_entity = kit.selected = clio;
  clio->combat.set_target(clio, scout);
  clio->combat.attack_type = CS_AXESPIN;
  clio->combat.set_hit_count(1);
  clio->combat.process_hit(false);
  EXPECT_EQ(scout->hp, scout_hp);
  EXPECT_EQ(beside->hp, beside_hp) << "the client struck a creature beside the target itself";
  EXPECT_EQ(weak->hp, 1.0f);
  EXPECT_FALSE(weak->state & ES_DEAD) << "the client alone struck a creature down";
  EXPECT_TRUE(net.to(0).empty());

  // The host repeats the blow: the creatures around the scout take it
  // there, and the clients hear what each has left.
  net.be(0);
  Selected_entity = kit.selected = hostia;
  clio->combat.set_target(clio, scout);
  clio->combat.attack_type = CS_AXESPIN;
  clio->combat.set_hit_count(1);
  clio->combat.process_hit(false);
  ASSERT_LT(beside->hp, beside_hp);
  bool told = false;
  for (const Bytes& b : net.to(1))
    if (b[0] == ADJ_HPS && Bytes(b.begin() + 3, b.begin() + 7) == le32(static_cast<uint32_t>(beside->handle))) {
      told = true;
      float after;
      std::memcpy(&after, b.data() + 7, 4);
      EXPECT_EQ(after, beside->hp);
    }
  EXPECT_TRUE(told) << "the host told no client what the creature beside the scout has left";

  // Mind drain's toll on the scout's action points is the host's too.
  int mind_drain = -1;
  for (int i = 0; i < NUM_SKILLS; i++)
    if (Skills[i].name && std::string(Skills[i].name) == "mind drain") mind_drain = i;
  ASSERT_GE(mind_drain, 0);
  net.be(1);
  Selected_entity = kit.selected = clio;
  scout->ap = 40;
  clio->combat.set_target(clio, scout);
  clio->combat.attack_type = mind_drain;
  clio->combat.set_hit_count(1);
  clio->combat.process_hit(false);
  EXPECT_EQ(scout->ap, 40) << "the client drained the scout's action points itself";
  net.be(0);
  Selected_entity = kit.selected = hostia;
  clio->combat.set_hit_count(1);
  clio->combat.process_hit(false);
  EXPECT_LT(scout->ap, 40);
  Selected_entity = kit.selected = nullptr;
}

// A hero's mug steals gold into his own party's purse, which lies on his
// own machine. The host repeats a client's blow and must not take the gold
// into its own player's party as well.
TEST_F(NetWorld, AClientsMugFillsItsOwnPartysPurseAndNotTheHostsThatRepeatsTheBlow) {
  living_entity* hostia = kit.spawn(kit.type("Rat"), {-8, 0, -8}, OBJ_PLAYER);
  living_entity* clio = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* scout = kit.spawn(kit.type("Rat"), {0, 0, 1.2f});
  ASSERT_TRUE(hostia && clio && scout);
  players_heroes(hostia, clio);
  Machines::share(scout);
  clio->level = 12;
  auto mug = [&] {
    clio->combat.set_target(clio, scout);
    clio->combat.attack_type = CS_MUG;
    clio->combat.set_hit_count(1);
    clio->combat.process_hit(false);
  };
  // On Clio's machine the gold joins its party.
  net.be(1);
  Selected_entity = kit.selected = clio;
  const uint32_t before = Party_inventory.gold;
  mug();
  const uint32_t stolen = Party_inventory.gold;
  ASSERT_GT(stolen, before);
  // The host, whose party here is its own player's, repeats the blow.
  net.be(0);
  Selected_entity = kit.selected = hostia;
  mug();
  EXPECT_EQ(Party_inventory.gold, stolen) << "the host's party took the gold a client's hero stole";
  // The host's own hero's mug fills the host's purse.
  hostia->level = 12;
  hostia->pos = vector(0, 0, 2.4f);
  hostia->combat.set_target(hostia, scout);
  hostia->combat.attack_type = CS_MUG;
  hostia->combat.set_hit_count(1);
  hostia->combat.process_hit(false);
  EXPECT_GT(Party_inventory.gold, stolen);
  Selected_entity = kit.selected = nullptr;
}

TEST_F(NetWorld, GoldTheHostPicksUpLeavesEveryWorldAndAClientsPickUpGoesThroughTheHost) {
  ASSERT_GE(item_lookup("Gold"), 0);
  ground_item* gold = drop("Gold", 5, vector(0, 0, 1));
  ASSERT_NE(gold, nullptr);
  world_input_hooks().net_announce_gold(gold);
  EXPECT_EQ(net.to(1), std::vector<Bytes>{record(ITM_GET, cat({le32(0), le32(static_cast<uint32_t>(gold->handle))}))});
  Sent.clear();

  // A client asks by the host's handle; the host gives it and says to whom.
  ground_item* other = drop("Gold", 7, vector(0, 0, 2));
  ASSERT_NE(other, nullptr);
  other->net_handle = other->handle + 1;  // the host's handle differs from the client's
  multi_map_handle(other->handle + 1, other->handle);
  net.be(1);
  world_input_hooks().net_request(WI_REQ_ITEM, other->handle);
  const Bytes asked = record(SRV_REQ, cat({le32(2), le32(1), le32(static_cast<uint32_t>(other->handle + 1))}));
  ASSERT_EQ(net.to(0), std::vector<Bytes>{asked});
  Sent.clear();
  // The host's answer to the client names it as the taker: the gold joins
  // its party with the line a pick-up shows.
  const int before = Party_inventory.gold;
  net.be(0);
  Sent.push_back({0, 1, record(ITM_GET, cat({le32(1), le32(static_cast<uint32_t>(other->handle + 1))}))});
  net.deliver(1);
  EXPECT_EQ(Party_inventory.gold, before + 7);
  EXPECT_EQ(hud_message_text(), std::string("Picked up 7 Gold"));
}

TEST_F(NetWorld, EquipmentAndSkillsOfTheClientsOwnHeroReachTheHost) {
  living_entity* hero = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  ASSERT_NE(hero, nullptr);
  std::snprintf(hero->name, sizeof hero->name, "%s", "Clio");
  Players[1]->hero = hero->handle;
  Machines::share(hero);
  net.be(1);
  const int index = other_item_index();
  hero->equipment[EQ_NECK] = item_create(index);
  multi_send_equip(hero, EQ_NECK);
  for (int i = 0; i < MULTI_SKILL_BYTES; i++) hero->stats[i] = static_cast<uint8_t>(i * 3);
  multi_send_skills(hero);
  Bytes skills;
  for (int i = 0; i < MULTI_SKILL_BYTES; i++) skills.push_back(static_cast<uint8_t>(i * 3));
  const std::vector<Bytes> expected = {
      record(INV_EQP, cat({le32(1), le32(EQ_NECK), le32(static_cast<uint32_t>(index))})),
      record(ADJ_SKL, cat({le32(static_cast<uint32_t>(hero->handle)), skills}))};
  EXPECT_EQ(net.to(0), expected);
  // Another player's hero is not this client's to speak for.
  Sent.clear();
  net.be(2);
  multi_send_equip(hero, EQ_NECK);
  EXPECT_TRUE(Sent.empty());
}

TEST_F(NetWorld, LootAndTheLevelScriptsReadTheGamesDifficultyPartyLevelAndMultiplier) {
  Netgame.difficulty = 2;
  Netgame.factor = 1.15f;
  living_entity* a = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* b = kit.spawn(kit.type("Rat"), {1, 0, 0}, OBJ_PLAYER);
  a->level = 3, b->level = 6;
  Players[0]->hero = a->handle, Players[1]->hero = b->handle;
  EXPECT_EQ(death_hooks().session_difficulty(), 2);
  EXPECT_EQ(Script_world.mp_difficulty(), 2);
  // The mean of 3 and 6, rounded: 5.
  EXPECT_EQ(Script_world.mp_party_level(), 5);
  EXPECT_FLOAT_EQ(Script_world.mp_level_multiplier(), 1.15f);
  Netgame.difficulty = 7;  // no such difficulty: the easiest
  EXPECT_EQ(Script_world.mp_difficulty(), 0);
  Netgame.difficulty = 0;
  Netgame.factor = 1.0f;

  Script_world.set_level_script_marker(20);
  EXPECT_TRUE(level_script_network_marker(20));
  EXPECT_FALSE(level_script_network_marker(18));
}

TEST_F(NetWorld, TheHostsHeroDataSetsAClientsCreaturesToTheGamesMonsterLevel) {
  living_entity* hostia = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  living_entity* clio = kit.spawn(kit.type("Rat"), {1.5f, 0, 0}, OBJ_PLAYER);
  players_heroes(hostia, clio);
  hostia->level = 9;
  living_entity* low = kit.spawn(kit.type("Rat"), {4, 0, 4}, OBJ_CREATURE, 2);
  living_entity* high = kit.spawn(kit.type("Rat"), {-4, 0, 4}, OBJ_CREATURE, 14);
  // The host at level 8 made the game with a factor of 1.1: 8.8, whole 8.
  Netgame.host_level = 8;
  Netgame.factor = 1.1f;
  const float low_hp = low->max_hp_base;
  // The step from stage 2 to 3 sends the host's own hero, as the game does.
  net.be(0);
  ASSERT_NE(multi_join_hooks().send_player_data, nullptr);
  multi_join_hooks().send_player_data();
  EXPECT_EQ(low->level, 2);
  net.deliver(1);
  EXPECT_EQ(low->level, 8);
  EXPECT_GT(low->max_hp_base, low_hp);
  // Above the host's hero (9): as it was.
  EXPECT_EQ(high->level, 14);
  EXPECT_EQ(clio->level, 1);
  Netgame = NetGame{};
}

TEST_F(NetWorld, AnExitLeadsEveryoneOnFromTheHostAndAClientWaitsForIt) {
  Netgame.state = 5;
  Netgame.level = 0;
  net.be(1);
  EXPECT_TRUE(Script_world.mp_level_change(3, 2));
  EXPECT_EQ(Netgame.level, 0);
  EXPECT_EQ(Netgame.state, 5);
  net.be(0);
  EXPECT_TRUE(Script_world.mp_level_change(-1, 2));
  // No row: back to the game's pre-game room, where late joiners come in.
  EXPECT_EQ(Netgame.level, -1);
  EXPECT_EQ(Netgame.state, 1);
  EXPECT_EQ(Players[0]->status, 3u);
  Netgame = NetGame{};
}

TEST_F(NetWorld, TheHostsPauseIsToldOnceTheLevelRuns) {
  Players[0]->status = 10;
  Netgame.state = 5;
  Netgame.num_players = 3;
  enter_ui_mode(0, 0);
  leave_ui_mode();
  // GM_STAT of stage 5: stage, players, and whether the host is paused.
  const std::vector<Bytes> expected = {record(GM_STAT, cat({le32(5), le32(3), {1}})),
                                       record(GM_STAT, cat({le32(5), le32(3), {0}}))};
  EXPECT_EQ(net.to(1), expected);
  Sent.clear();
  Players[0]->status = 9;
  enter_ui_mode(0, 0);
  leave_ui_mode();
  EXPECT_TRUE(Sent.empty());
  Netgame = NetGame{};
}

TEST_F(NetWorld, TheChatLineTakesTheGameplaysKeysAndSendsATypedLine) {
  constexpr int KEY_H = 35, KEY_I = 23;  // scan codes
  key_init(false);
  game_state_request(GS_GAMEPLAY);
  game_state_commit();
  net.be(1);
  chatline_level_init();
  EXPECT_EQ(hud_chat_input(KEY_ENTER), 0);
  ASSERT_TRUE(chatline_open());
  for (int key : {KEY_H, KEY_I}) EXPECT_EQ(hud_chat_input(key), 0);
  EXPECT_STREQ(chatline_text(), "hi");
  EXPECT_EQ(hud_chat_input(KEY_F1), KEY_F1);  // types nothing: passes on
  EXPECT_EQ(hud_chat_input(KEY_ENTER), 0);
  EXPECT_EQ(net.to(0), std::vector<Bytes>{record(CHAT_LN, cat({le32(1), {'h', 'i', 0}}))});
  EXPECT_EQ(hud_chat_input(KEY_ESC), 0);
  EXPECT_FALSE(chatline_open());
  EXPECT_EQ(hud_chat_input(KEY_H), KEY_H);  // closed: the HUD's again
  // On a screen over the HUD, Enter is that screen's: the trade screen's gold
  // box takes its amount with it.
  set_screen(SCREEN_TRADE, nullptr);
  EXPECT_EQ(hud_chat_input(KEY_ENTER), KEY_ENTER);
  EXPECT_FALSE(chatline_open());
  set_screen(SCREEN_HUD, nullptr);
  EXPECT_EQ(hud_chat_input(KEY_ENTER), 0);
  EXPECT_TRUE(chatline_open());
  game_state_reset();
  key_close();
}

// ---- the network frame, through the real buffers on 127.0.0.1 ---------------------------

// This process is one machine of a two-player game; a raw socket on the
// reliable layer is the other, and sees what leaves this machine.
class NetFrame : public WorldTest {
 protected:
  nettest::FakeClock clock;
  nettest::Endpoint self;
  nettest::RawSocket other;
  nettest::Using* use = nullptr;
  NetPlayer* host = nullptr;
  NetPlayer* client = nullptr;
  container_object* box = nullptr;

  void SetUp() override {
    GameFlags = GF_SINGLE_PLAYER;
    party_init();
    const EntityEffectHooks effects = entity_effects();
    game_wiring_install();
    entity_set_effect_hooks(effects);
    ASSERT_TRUE(self.start());
    use = new nettest::Using(self);
    multi_init();
    // The other machine is connected as a player already: no join to watch.
    nw_set_connect_filter(nullptr);
    GameFlags = GF_NETWORKED;
    host = multi_alloc_player();
    host->flags = NETPLAYER_FLAG_HOST;
    host->player_id = 0;
    client = multi_alloc_player();
    client->player_id = 1;
    for (NetPlayer* p : {host, client}) p->status = 10;
    Netgame.state = 5;
    Netgame.num_players = 2;
    box = container_create(vector(1, 0, 1), 0.0f);  // no lock
    ASSERT_NE(box, nullptr);
    box->net_handle = box->handle;
  }
  void TearDown() override {
    multi_init();
    Net_player = nullptr;
    delete use;
    party_free_all();
    GameFlags = 0;
  }
  // What reached the other machine reliably, record by record.
  std::vector<Bytes> received() const {
    std::vector<Bytes> records;
    for (const Bytes& d : nettest::reliable_payloads(other.receive_all()))
      for (size_t at = 0; at + MULTI_RECORD_HEAD <= d.size();) {
        const size_t end = at + MULTI_RECORD_HEAD + (d[at + 1] | d[at + 2] << 8);
        records.emplace_back(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(std::min(end, d.size())));
        at = end;
      }
    return records;
  }
  int count(const std::vector<Bytes>& records, const Bytes& r) const {
    return static_cast<int>(std::count(records.begin(), records.end(), r));
  }
};

// The host answers a lock pick on an unlocked container to the picker alone,
// without flush: the frame that handled the request sends the answer.
TEST_F(NetFrame, TheHostsAnswerToOnePlayerLeavesWithinTheFrame) {
  living_entity* hero = kit.spawn(kit.type("Rat"), {0, 0, 0}, OBJ_PLAYER);
  ASSERT_NE(hero, nullptr);
  client->hero = hero->handle;
  client->addr = other.address();
  client->reliable_socket = nettest::connect_raw_peer(self, other);
  ASSERT_GE(client->reliable_socket, 0);
  Net_player = host;
  Multi_host_id = 0;
  const Bytes pick = record(SRV_REQ, cat({le32(SRV_PICK_CONTAINER), le32(1), le32(static_cast<uint32_t>(box->handle))}));
  other.send(self.address(), nettest::reliable_packet(0, pick));
  multi_do_frame();
  const Bytes answer = record(CNT_PCK, cat({le32(1), le32(static_cast<uint32_t>(box->handle)), le32(2)}));
  EXPECT_EQ(received(), std::vector<Bytes>{answer});
}

// A client closing a container tells the host without flush; until the
// host hears it the container stays refused to everyone else.
TEST_F(NetFrame, AClientsContainerCloseReachesTheHostByTheNextFrame) {
  host->addr = other.address();
  client->reliable_socket = nettest::connect_raw_peer(self, other);
  ASSERT_GE(client->reliable_socket, 0);
  Net_player = client;
  Multi_host_id = 0;
  Multi_host_addr = other.address();
  multi_handles_set_client(true);
  multi_map_handle(box->handle, box->handle);
  multi_set_container_user(box, 1);
  multi_do_frame();  // this machine's status goes out once, with flush
  received();
  multi_send_container_close(box->handle);
  multi_do_frame();
  const Bytes closed = record(CNT_CLS, cat({le32(1), le32(static_cast<uint32_t>(box->handle)), le32(0)}));
  EXPECT_EQ(count(received(), closed), 1);
  // Once sent the buffer is empty: the next frame sends it no second time.
  multi_do_frame();
  EXPECT_EQ(count(received(), closed), 0);
}

}  // namespace
