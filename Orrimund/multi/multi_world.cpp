/*
 * Connects the running game's hook tables to the multiplayer modules, so that world clicks, item
 * screens, doors, object records and level scripts reach the network. The install function near
 * the end fills the tables, and most helpers above it are reached only through those function
 * pointers. On a client a click becomes a service request to the host; there the service switch
 * hands it to the object or door code together with the asking player's id. Door records go the
 * opposite way: the host builds them, and the packet handlers check the sender before the door
 * code sees them.
 */
#include "Orrimund/multi/multi_world.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Objects/containers.h"
#include "Engine/Objects/doors.h"
#include "Engine/Objects/entity_death.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/gameflags.h"
#include "Engine/gamesound/gamesnd.h"
#include "Engine/s3d/level_objects.h"
#include "Engine/s3d/s3d.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_session.h"
#include "Orrimund/screens/buysell_screen.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/screen_net.h"
#include "Orrimund/screens/screens.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/script_world.h"
#include "quarn/network/net_bytes.h"
#include "quarn/network/net_debug.h"
#include "quarn/os/console.h"

namespace {

// Requires a local player as well as the game flag, so code behind this guard may read Net_player.
bool in_network_game() { return game_is_networked() && Net_player != nullptr; }
// Gives -1 without a local player. The same number means "nobody" as a container's user, so
// callers must rule that case out before they compare ids.
int local_id() { return Net_player ? static_cast<int>(Net_player->player_id) : -1; }

// ---- the world's clicks ------------------------------------------------------------

// A client names objects by the host's handles: its own mean nothing there.
void request(int service, int value) {
  if (!in_network_game() || multi_local_is_host()) return;
  int32_t argument = value;
  if (service == WI_REQ_ITEM || service == WI_REQ_CONTAINER) {
    const game_object* o = obj_from_handle(value);
    // Covers two cases at once: an object that no longer exists here and one whose net_handle is
    // negative. An object with local handle 512 and net_handle 77 goes out as 77; a service that
    // is neither item nor container keeps its value untouched.
    argument = o ? o->net_handle : -1;
    if (argument < 0) {
      net_debug("No host handle for object %d: request %d not sent\n", value, service);
      return;
    }
  }
  // The casts keep the bit pattern, so a negative value survives the trip: -1 leaves as 0xFFFFFFFF
  // and is -1 again after the cast in multi_world_service.
  multi_send_srv_req(static_cast<uint32_t>(service), static_cast<uint32_t>(argument));
}

// True only while somebody else has the container open; the local player's own use does not count,
// or he would be locked out of what he opened himself.
bool container_in_use(game_object* o) {
  if (!in_network_game() || !o || o->type != OBJ_CONTAINER) return false;
  const int user = multi_container_user(static_cast<const container_object*>(o));
  return user != -1 && user != local_id();
}

// A merchant's record goes by the person's name; a networked level's
// creatures carry a unique name of the form "name#n".
const ShopkeeperRecord* shop_of(const char* name) {
  if (!name) return nullptr;
  char plain[ENTITY_NAME_LEN];
  std::snprintf(plain, sizeof plain, "%s", name);
  // Cuts a private copy at the first mark, so "smith#3" is looked up as "smith". The full name is
  // still tried first, which lets a record whose own name contains the mark win.
  if (char* mark = std::strchr(plain, '#')) *mark = 0;
  if (const ShopkeeperRecord* s = shopkeeper_find(name)) return s;
  return shopkeeper_find(plain);
}

void open_merchant(living_entity* person) {
  const ShopkeeperRecord* shop = person ? shop_of(person->name) : nullptr;
  if (!shop) return;
  // The record is in place before the screen changes, so whatever the change runs already sees
  // this merchant.
  buysell_set_merchant_record(shop);
  set_screen(SCREEN_BUY_SELL, person->name);
}

// ---- the item screens ---------------------------------------------------------------

void send_container(int handle, int, int count, ground_item* const* items, const uint8_t* marks) {
  int32_t taken[MULTI_DROP_MAX_ITEMS];
  int n = 0;
  // items and marks run in parallel: marks 1, 0, 1 over handles 40, 41, 42 give 40 and 42. The
  // bound on n keeps the writes inside taken.
  for (int i = 0; i < count && items && marks && n < MULTI_DROP_MAX_ITEMS; i++)
    if (marks[i] && items[i]) taken[n++] = items[i]->handle;
  // Sent even when n is 0, so closing a container without taking anything is reported too.
  multi_send_cnt_cls(handle, n, taken);
}

// ---- doors ------------------------------------------------------------------------------

void door_send(int type, const int32_t* words, int count, int to_player) {
  // The limit of three words matches the 12 payload bytes of the record buffer below; raise both
  // together.
  if (!in_network_game() || !multi_local_is_host() || count < 0 || count > 3) return;
  uint8_t record[MULTI_RECORD_HEAD + 12];
  record[0] = static_cast<uint8_t>(type);
  // The length field counts the payload alone: two words store 8, while n below also includes the
  // head.
  net_put16(record + 1, static_cast<uint16_t>(4 * count));
  for (int i = 0; i < count; i++) net_put32(record + MULTI_RECORD_HEAD + 4 * i, static_cast<uint32_t>(words[i]));
  const int n = MULTI_RECORD_HEAD + 4 * count;
  Packet_types[type].sent_count++;
  // A negative id addresses every player; otherwise the record goes to that one player, and the
  // host skips itself.
  if (to_player < 0) {
    multi_send_reliable_to_all(record, n, false);
    return;
  }
  NetPlayer* p = multi_find_player_by_id(to_player);
  if (p && p != Net_player) multi_send_reliable(record, n, p, true);
}

// A client takes the doors' records from the host it joined alone.
bool from_joined_host(const net_addr& from) {
  if (!in_network_game() || multi_local_is_host()) return false;
  const NetPlayer* s = multi_find_player_by_address(from, true);
  return s && (s->flags & NETPLAYER_FLAG_HOST) && psnet_same_address(from, Multi_host_addr, true) == 0;
}

// Records that fail the sender check are dropped without a log line, here and in the handler
// below.
void handle_door_tg(const uint8_t* p, int length, const net_addr& from) {
  if (from_joined_host(from)) door_toggle_received(p, length);
}
void handle_dor_pck(const uint8_t* p, int length, const net_addr& from) {
  if (from_joined_host(from)) door_pick_received(p, length);
}

living_entity* player_hero(int id) {
  const NetPlayer* p = multi_find_player_by_id(id);
  return p ? entity_from_handle(p->hero) : nullptr;
}

void voice(living_entity* e, int action) {
  // The hook is looked up on each call, so one that is installed later still takes effect.
  if (e && death_hooks().voice) death_hooks().voice(e, action);
}

// ---- the object records -------------------------------------------------------------

void party_pickup(ground_item* g) {
  if (!g) return;
  // The gold line is formatted before the pickup, so it does not depend on what the pickup leaves
  // of the object.
  if (g->is_gold()) {
    char line[64];
    std::snprintf(line, sizeof line, "Picked up %d Gold", g->quantity);
    hud_message(line);
  }
  party_inventory_pickup(g, true);
}

void open_container(container_object* c) {
  if (world_input_hooks().container_open) world_input_hooks().container_open(c);
}

// ---- the level scripts ----------------------------------------------------------------

int difficulty() {
  if (!game_is_networked()) return 0;
  // Scripts get a value from 0 to 2: a stored 3 or -1 reads as 0, the same as outside a network
  // game.
  return Netgame.difficulty >= 0 && Netgame.difficulty <= 2 ? Netgame.difficulty : 0;
}

// The host moves everyone to the level the exit leads to; a client's exit
// waits for the host's (a client that left alone would play another level).
bool level_change(int row, int entry_index) {
  // False leaves the change to the caller. A client gets true although it stays where it is, which
  // keeps the caller from changing the level itself.
  if (!in_network_game()) return false;
  if (!multi_local_is_host()) {
    hud_message("The host leads the party on");
    return true;
  }
  // Stored before the start call, which is given only the entry index. A row outside the table
  // becomes -1.
  Netgame.level = row >= 0 && row < MULTI_NUM_LEVEL_ROWS ? row : -1;
  multi_start_level(entry_index);
  return true;
}

// ---- console ---------------------------------------------------------------------------

// A door of the level by name, for the door commands; -1 with a line when none.
int named_door() {
  console_get_arg(ARG_STRING);
  if (!Console_run) return -1;
  const int mesh = level_mesh_find_by_name(Console_arg.original);
  // A mesh that exists but cannot move is refused like an unknown name.
  if (mesh < 0 || !level_mesh_movable_info(mesh)) {
    console_printf("No door named %s in the level.\n", Console_arg.original);
    return -1;
  }
  return mesh;
}

// What a click on the door does for the hero in control: in a networked
// game a client asks the host, the host moves it and tells everyone.
ConsoleCommand cc_door_use("door_use", "Uses a door of the level as a click on it does", [] {
  const int mesh = named_door();
  if (mesh < 0) return;
  door_use(mesh);
  console_printf("Used door %s\n", Level.instances[mesh].name);
});

ConsoleCommand cc_door_state("door_state", "Prints whether a door of the level stands open", [] {
  const int mesh = named_door();
  if (mesh < 0) return;
  bool open = false, locked = false;
  // When the level has no two-stage state under this name, the lock bit of the movable mesh is
  // used instead.
  if (!level_two_stage_get(Level.instances[mesh].name, &open, &locked)) {
    const LevelMovableMesh* m = level_mesh_movable_info(mesh);
    locked = m && (m->door_flags & MOVABLE_LOCKED);
  }
  console_printf("Door %s is %s%s\n", Level.instances[mesh].name, open ? "open" : "closed", locked ? ", locked" : "");
});

}  // namespace

int multi_party_level() {
  int sum = 0, n = 0;
  for (int i = 0; i < multi_list_count(); i++) {
    const living_entity* e = entity_from_handle(multi_list_at(i)->hero);
    if (!e) continue;
    sum += e->level;
    n++;
  }
  if (n == 0) return Netgame.host_level > 0 ? Netgame.host_level : 1;
  // Adding n / 2 rounds to the nearest level: heroes of 3 and 4 give (7 + 1) / 2 = 4, while 3, 3
  // and 4 give (10 + 1) / 3 = 3. Players whose hero does not resolve are in neither sum nor n.
  return (sum + n / 2) / n;
}

void multi_world_service(int player, unsigned service, unsigned argument) {
  // Undoes the cast made on the sending side. For items and containers the value is one of the
  // host's own handles, because the client translated it before sending.
  const int32_t value = static_cast<int32_t>(argument);
  switch (service) {
    case SRV_TAKE_GROUND_ITEM: multi_service_take_item(player, value); return;
    case SRV_OPEN_CONTAINER: multi_service_open_container(player, value); return;
    case SRV_PICK_CONTAINER: multi_service_pick_container(player, value); return;
    case SRV_OPEN_DOOR: door_set_open(player, value, true); return;
    case SRV_CLOSE_DOOR: door_set_open(player, value, false); return;
    case SRV_PICK_DOOR: door_pick_lock(player, value); return;
    default: net_debug("WARNING: unknown service request type -- %u\n", service); return;
  }
}

void multi_world_install() {
  // The host tells the others where its bosses are and which fight state
  // they switch to.
  boss_set_sender([](int kind, living_entity* e, int state, int sub_state) {
    if (kind == BOSS_SEND_OBJ_UPD) multi_send_obj_upd(e);
    else if (kind == BOSS_SEND_SWI_BSS) multi_send_swi_bss(e, state, sub_state);
  });
  // Starts from a copy of the current hooks and changes only the network entries, so the
  // gameplay's own entries, such as container_open, stay in force.
  WorldInputHooks w = world_input_hooks();
  w.net_host = multi_local_is_host;
  w.net_request = request;
  w.net_announce_gold = [](game_object* gold) {
    if (gold) multi_send_itm_get(local_id(), gold->handle);
  };
  // Takes the same service function as a client's request, with the local player as the asker.
  w.net_announce_container = [](game_object* c) {
    if (c) multi_service_open_container(local_id(), c->handle);
  };
  w.net_door_state = [](int mesh) { door_send_state(mesh); };
  w.net_container_in_use = container_in_use;
  w.open_merchant = open_merchant;
  // Uses the same lookup as open_merchant, so a person who counts as a shopkeeper also has a
  // record to open.
  w.shopkeeper_exists = [](const char* name) { return shop_of(name) != nullptr; };
  world_input_set_hooks(w);

  // Unlike the world input hooks, this table and the door and object tables below are built afresh
  // and set whole, so an entry not filled here keeps its default.
  ScreenNetHooks s;
  s.send_equip = multi_send_inv_eqp;
  s.send_container = send_container;
  s.send_skills = multi_send_adj_skl;
  screen_set_net_hooks(s);

  DoorHooks d;
  d.open_door = [](int mesh) { return level_door_open(mesh, -1.0f, true, true); };
  d.close_door = level_door_close;
  d.player_entity = player_hero;
  // Without the Net_player test an id of -1 would match the -1 that local_id gives when there is
  // no local player.
  d.is_local_player = [](int id) { return Net_player && id == local_id(); };
  d.send = door_send;
  d.game_sound = [](int sound) { gamesound_play_default(sound, 1.0f); };
  d.picker_voice = [](living_entity* picker) { voice(picker, 8); };
  d.script_used = [](const char* name) { level_script_use_hook(name); };
  d.hud_message = [](const char* text) { hud_message(text); };
  doors_set_hooks(d);
  // Registered after the door hooks are set, so a record that arrives finds them filled.
  multi_set_packet_handler(PKT_DOOR_TG, handle_door_tg);
  multi_set_packet_handler(PKT_DOR_PCK, handle_dor_pck);

  MultiObjectHooks o;
  o.party_pickup = party_pickup;
  o.open_container = open_container;
  o.hud_message = [](const char* text) { hud_message(text); };
  o.voice = voice;
  o.leave_game = [](int reason) { multi_leave_game(reason, false); };
  multi_set_object_hooks(o);

  // Edited in place through the reference: members not named here keep their values.
  ScriptWorld& sw = Script_world;
  sw.mp_difficulty = difficulty;
  sw.mp_party_level = multi_party_level;
  sw.mp_level_multiplier = multi_game_factor;
  sw.hide_effects_of_file = [](const char* vfx) { level_effects_hide_file(vfx); };
  sw.set_level_script_marker = level_script_set_network_marker;
  sw.mp_level_change = level_change;
}
