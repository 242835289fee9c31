/*
 * Ties the networked game to the engine, the party, the player files and the console.
 * multi_game_init fills the hook tables through which the join, session, chat, input and entity
 * modules call back into the functions here. The selected character is cached in g_selected, which
 * supplies both the join request and the local hero. For a level, multi_game_create_heroes links
 * each new hero's party record to its network player, multi_game_level_loaded sets the bounds and
 * clears trade and summon state, and multi_store_player writes the local hero back to its file.
 * The console commands drive the same paths by hand.
 */
#include "Orrimund/multi/multi_game.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/s3d/s3d.h"
#include "Orrimund/multi/multi_chat.h"
#include "Orrimund/multi/multi_combat.h"
#include "Orrimund/multi/multi_convert.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/gamewide.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/multi/lobby_states.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_session.h"
#include "Orrimund/multi/multi_tracker.h"
#include "Orrimund/multi/multi_trade.h"
#include "Orrimund/multi/multi_trade_game.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/multi/multi_world.h"
#include "Orrimund/player/party.h"
#include "Orrimund/screens/popup.h"
#include "levelscripts/script_world.h"
#include "quarn/gr/gr.h"
#include "quarn/network/net_debug.h"
#include "quarn/network/reliable.h"
#include "quarn/os/console.h"
#include "quarn/os/registry.h"
#include "quarn/os/hook_tables.h"

namespace {
MpCharacterEntry g_selected;
// Set once a read was tried, while g_selected_valid tells whether it succeeded. A failure is
// therefore remembered too, and not tried again until a caller asks for a fresh read.
bool g_selected_read = false;
bool g_selected_valid = false;

bool join_character(JoinCharacter* out) {
  // Takes the cached character; with none, out stays untouched and the result is false.
  const MpCharacterEntry* c = mp_selected_character(false);
  if (!c) return false;
  std::snprintf(out->name, sizeof out->name, "%s", c->header.name);
  out->character_word = c->header.hero_type;
  out->completion_bits = c->header.member_value;
  out->level = c->header.level;
  out->player_word = 0;
  return true;
}

void data_checksums(uint32_t out[2]) {
  out[0] = Item_tables_checksum;
  uint32_t sum = 0;
  // Multiplying by 31 makes the order count: checksums 5 and 7 give 162, while 7 and 5 give 222.
  // The sum is unsigned, so an overflow wraps in the same way on every machine.
  for (int i = 0; i < Num_character_infos; i++) sum = sum * 31u + Character_infos[i].checksum;
  out[1] = sum;
}

// A handle whose object is gone gives -1 instead of a type.
int object_type(int32_t handle) {
  const game_object* o = obj_from_handle(handle);
  return o ? o->type : -1;
}

void destroy_monsters() {
  // Objects are just marked during the walk and removed after it, so that objects_next still has a
  // valid object to go on from.
  for (game_object* o = objects_first(); o; o = objects_next(o))
    if (o->type == OBJ_NEUTRAL || o->type == OBJ_CREATURE || o->type == OBJ_BOSS) object_mark_deleted(o);
  objects_delete_pending();
}

bool entity_is_local(const living_entity* e) {
  if (!e) return false;
  if (e == Selected_entity) return true;
  // The heroes of the others, and their summons, are driven by their own
  // machines; this machine drives its own hero and the summon its hero
  // made, whose party record names this player.
  if (e->type == OBJ_PLAYER) {
    // Without a network player every hero belongs to this machine.
    if (!Net_player || e->handle == Net_player->hero) return true;
    const PlayerRecord* r = party_find_member(e->handle);
    // Relies on the network_player link that multi_game_create_heroes sets; a hero without a party
    // record counts as somebody else's.
    return r && r->network_player == Net_player;
  }
  return multi_local_is_host() && (e->type == OBJ_NEUTRAL || e->type == OBJ_CREATURE || e->type == OBJ_BOSS);
}

// Game state 14 until the lobby's level-select screen fills it: an empty
// screen while the network frame of the driver does the work.
void lobby_wait_frame() {
  Menu_cursor_shown = 1;
  if (gr_is_initialised()) gr_clear();
  menu_frame_input();
}

// ---- console ---------------------------------------------------------------

bool word(char* out, int size) { return console_get_raw_word(out, size); }

// The fallback stands for a missing word. A word that is no number gives 0, as atoi does.
int int_word(int fallback) {
  char w[32];
  return word(w, sizeof w) ? std::atoi(w) : fallback;
}

bool parse_address(const char* text, net_addr* out) {
  unsigned a, b, c, d;
  if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 255 || b > 255 || c > 255 || d > 255) return false;
  out->addr = (a << 24) | (b << 16) | (c << 8) | d;
  return true;
}

void to_network_mode() {
  game_flags_clear(GF_SINGLE_PLAYER);
  game_flags_set(GF_NETWORKED);
  // A browser that is already active is not initialised a second time.
  if (!multi_browser_active()) multi_browser_init();
}

void print_usage(const char* usage) {
  // The commands call this before their Console_run test, so that a help request prints the usage
  // without running anything.
  if (Console_help) console_printf("Usage: %s\n", usage);
}

ConsoleCommand cc_net_host("net_host", "Hosts a networked game: name [password|-] [max players] [difficulty] [levels below] [levels above]", [] {
  print_usage("net_host <name> [password|-] [max players] [difficulty] [levels below] [levels above]");
  if (!Console_run) return;
  char name[MULTI_GAME_NAME_LEN], password[MULTI_PASSWORD_LEN] = {};
  if (!word(name, sizeof name)) {
    console_output("net_host: a game needs a name\n");
    return;
  }
  char pw[MULTI_PASSWORD_LEN];
  // A "-" holds the password's place so that the numbers after it can still be given: "net_host
  // Den - 6 2" makes a game without a password for 6 players at difficulty 2, with 10 levels below
  // and above.
  if (word(pw, sizeof pw) && std::strcmp(pw, "-") != 0) std::memcpy(password, pw, sizeof password);
  // The words are taken from the line as these initialisers run, left to right, so their order is
  // the order of the arguments.
  const int max_players = int_word(4), difficulty = int_word(0), below = int_word(10), above = int_word(10);
  if (!multi_host_game(name, password, max_players, difficulty, below, above)) {
    console_output("net_host: the network is not running\n");
    return;
  }
  console_printf("Hosting \"%s\" for %d players on port %u\n", Netgame.name, Netgame.max_players, psnet_local_port());
});

ConsoleCommand cc_net_browse("net_browse", "Looks for games on the local network", [] {
  if (!Console_run) return;
  // The flags and the browser have to be ready before the refresh.
  to_network_mode();
  multi_browser_refresh();
  console_output("Looking for games\n");
});

ConsoleCommand cc_net_query("net_query", "Asks one address for its game: address port", [] {
  print_usage("net_query <address> <port>");
  if (!Console_run) return;
  char text[64];
  net_addr to;
  if (!word(text, sizeof text) || !parse_address(text, &to)) {
    console_output("net_query: give an address as a.b.c.d and a port\n");
    return;
  }
  const int port = int_word(0);
  // A missing port arrives here as 0 and is refused with the others; after this test the cast to
  // 16 bits loses nothing.
  if (port <= 0 || port > 65535) {
    console_output("net_query: give a port of 1 to 65535\n");
    return;
  }
  to.port = static_cast<uint16_t>(port);
  to_network_mode();
  multi_send_gm_qury(to);
  console_printf("Asked %s %d for its game\n", text, port);
});

ConsoleCommand cc_net_games("net_games", "Lists the games found", [] {
  // Also answers a status request, as it merely prints.
  if (!Console_run && !Console_status) return;
  const int n = multi_browser_count();
  console_printf("Games found: %d\n", n);
  for (int i = 0; i < n; i++) {
    const BrowserEntry* e = multi_browser_at(i);
    char where[64];
    psnet_addr_to_string(where, sizeof where, e->addr);
    console_printf("Game %d: \"%s\" %s players %u of %u level %d difficulty %u levels %u-%u\n", i, e->name, where,
                   e->players, e->max_players, static_cast<int>(e->level), e->difficulty, e->lowest, e->highest);
  }
});

ConsoleCommand cc_net_join("net_join", "Joins a game found: number [password]", [] {
  print_usage("net_join <game number> [password]");
  if (!Console_run) return;
  // A missing number becomes -1, which is then reported as not being in the list.
  const int index = int_word(-1);
  char password[64] = {};
  word(password, sizeof password);
  const BrowserEntry* e = multi_browser_at(index);
  if (!e) {
    console_printf("net_join: no game %d in the list\n", index);
    return;
  }
  if (Net_player && Net_player->status >= 2) {
    console_output("net_join: already in a game\n");
    return;
  }
  // A copy of the entry, so that the join does not depend on what happens to the browser's list
  // meanwhile.
  const BrowserEntry game = *e;
  console_printf("Joining \"%s\"\n", game.name);
  multi_send_jn_rqst(game, password);
});

ConsoleCommand cc_net_level("net_level", "Chooses the multiplayer level (row of the level table)", [] {
  print_usage("net_level <row>");
  if (!Console_run) return;
  // The fallback -2 lies outside the accepted range of -1 to 24, so a missing word is refused
  // below instead of choosing a row.
  const int row = int_word(-2);
  if (!multi_local_is_host() || Netgame.state != 1) {
    console_output("net_level: only the host chooses, before the level starts\n");
    return;
  }
  if (row < -1 || row >= 25) {
    console_printf("net_level: no level row %d\n", row);
    return;
  }
  multi_set_game_level(row);
  console_printf("Game level %d\n", Netgame.level);
});

ConsoleCommand cc_net_begin("net_begin", "Starts the chosen level when every player is ready", [] {
  if (!Console_run) return;
  // The start itself checks the conditions; on a refusal the host goes on to list each player
  // whose status is not 3.
  if (!multi_try_start()) {
    console_output("net_begin: not started (host only, a level chosen, every player waiting for it)\n");
    // Who the host still waits for, as it knows them now.
    for (int i = 0; multi_local_is_host() && i < multi_list_count(); i++) {
      const NetPlayer* p = multi_list_at(i);
      if (p->status != 3) console_printf("net_begin: player %u (%s) is at status %u\n", p->player_id, p->name, p->status);
    }
    return;
  }
});

// The way a level exit to no multiplayer level goes, without walking there:
// everyone back in the pre-game room, where late joiners come in.
ConsoleCommand cc_net_room("net_room", "Host: leads every player back to the pre-game room, as an exit to no multiplayer level does", [] {
  if (!Console_run) return;
  // The level-change hook may be unset, so it is tested here before the call below.
  if (!multi_local_is_host() || Netgame.state != 5 || !Script_world.mp_level_change) {
    console_output("net_room: not led (the host, in a level every player plays)\n");
    return;
  }
  Script_world.mp_level_change(-1, 0);
  console_printf("Led back to the pre-game room\n");
});

ConsoleCommand cc_net_leave("net_leave", "Leaves the networked game", [] {
  if (!Console_run) return;
  if (!Net_player) {
    console_output("net_leave: not in a networked game\n");
    return;
  }
  multi_leave_game(0, false);
});

ConsoleCommand cc_net_character("net_character", "Makes (when new) and selects the multiplayer character: name [hero 0-3]", [] {
  print_usage("net_character <name> [hero 0-3]");
  if (!Console_run) return;
  char name[PLR_NAME_LEN];
  if (!word(name, sizeof name)) {
    console_output("net_character: a character needs a name\n");
    return;
  }
  const int hero = int_word(0);
  // A hero number outside 0 to 3 becomes 0.
  const int made = plr_create(name, hero < 0 || hero > 3 ? 0 : hero, "");
  // An existing character counts as success, so the same command also selects one made earlier.
  if (made != PLR_OK && made != PLR_EXISTS) {
    console_printf("net_character: could not make %s (%d)\n", name, made);
    return;
  }
  // Must be written before the next call, which reads the file name back from this value.
  os_reg_write_string(nullptr, "Multiplayer Char", plr_file_name(name).c_str());
  const MpCharacterEntry* c = mp_selected_character(true);
  if (c) console_printf("Multiplayer character %s, hero %u, level %u\n", c->header.name, c->header.hero_type,
                        c->header.level);
  else console_printf("net_character: %s cannot be read\n", name);
});

// The trade runs look at what a player file holds, as the next game reads
// it, and set what it holds before a trade.
ConsoleCommand cc_plr_store("plr_store", "Writes the local hero and the party to the player file now", [] {
  if (!Console_run) return;
  if (!Net_player) {
    console_output("plr_store: not in a networked game\n");
    return;
  }
  // Passes the player's present completion bits, so the file keeps them unchanged.
  multi_store_player(Net_player->completion_bits);
  console_printf("Stored the player file\n");
});

ConsoleCommand cc_plr_items("plr_items", "Reads a player file from disk and prints its level, experience, gold and items: name", [] {
  print_usage("plr_items <name>");
  if (!Console_run) return;
  char name[PLR_NAME_LEN];
  if (!word(name, sizeof name)) return;
  PlrData d;
  const std::string file = plr_file_name(name);
  // Reads the file itself and not the running party, so changes not yet stored do not show.
  const int code = plr_read(&d, file.c_str());
  if (code != PLR_OK) {
    console_printf("Player file %s cannot be read (%d)\n", file.c_str(), code);
    return;
  }
  console_printf("Player file %s: level %u, experience %u\n", file.c_str(), d.header.level, d.experience);
  // An item number outside the loaded table prints as "?" instead of indexing past it.
  for (const PlrData::Stack& s : d.inventory)
    console_printf("Player file item %s x%u\n", s.item < static_cast<uint32_t>(Num_item_infos) ? Item_infos[s.item].name : "?",
                   s.count);
  if (d.trade.pending)
    console_printf("Player file trade %08x undecided: gives %zu, takes %zu\n", d.trade.id, d.trade.give.size(),
                   d.trade.take.size());
  console_printf("Player file %s: %zu items, %u gold\n", file.c_str(), d.inventory.size(), d.gold);
});

// The runs that drop a player need not wait the standard hundred seconds.
ConsoleCommand cc_net_timeout("net_timeout", "Sets how long a silent connection is kept, in seconds (0: the standard 100)", [] {
  console_get_arg(ARG_INT);
  if (!Console_run) return;
  const int seconds = Console_arg.int_value;
  // Seconds from 1 to 100000 become milliseconds, at most 100000000, which fits in 32 bits;
  // anything else passes 0.
  nw_set_timeout_ms(seconds > 0 && seconds <= 100000 ? static_cast<uint32_t>(seconds) * 1000u : 0u);
  // Prints the value the network layer now reports, not the number typed.
  console_printf("Network time-out %u s\n", nw_timeout_ms() / 1000u);
});

ConsoleCommand cc_net_slay("net_slay", "Host: a creature named in quotes loses all its hit points to the local hero", [] {
  print_usage("net_slay \"<unique name>\"");
  console_get_arg(ARG_STRING);
  if (!Console_run) return;
  if (!multi_local_is_host()) {
    console_output("net_slay: only the host's creatures die by its word\n");
    return;
  }
  char name[CONSOLE_MAX_ARG + 1];
  console_arg_unquoted(name, sizeof name);
  if (living_entity* e = entity_find_living(name)) {
    // One point more than the creature has, so rounding cannot leave it a remainder: 40 hit points
    // take a change of -41. The blow is credited to the local hero, or to -1 without one.
    e->change_hp(-(e->hp + 1.0f), Net_player ? Net_player->hero : -1);
    console_printf("Slew %s\n", e->name);
    return;
  }
  console_printf("net_slay: no living %s\n", name);
});

ConsoleCommand cc_net_players("net_players", "Prints the players of the networked game", [] {
  if (!Console_run && !Console_status) return;
  console_printf("Players: %d netgame state %d\n", multi_list_count(), Netgame.state);
  for (int i = 0; i < multi_list_count(); i++) {
    const NetPlayer* p = multi_list_at(i);
    char where[64];
    psnet_addr_to_string(where, sizeof where, p->addr);
    console_printf("Player %u: %s %s status %u%s%s\n", p->player_id, p->name, where, p->status,
                   (p->flags & NETPLAYER_FLAG_HOST) ? " host" : "", p == Net_player ? " (local)" : "");
  }
  // What the reliable layer holds, whoever asked for it: a machine that
  // never joined must hold none.
  int held = 0;
  // Counts every slot that is not free, whatever stage its connection is in.
  for (int id = 0; id < NW_MAX_SOCKETS; id++) held += net_get_reliable_socket_status(id) != NW_STATUS_FREE ? 1 : 0;
  console_printf("Reliable connections: %d\n", held);
});
}  // namespace

// Without check the answer comes from the cache, even when that answer is null; with check the
// file is read again. The pointer leads to the shared g_selected, so a later read changes what an
// earlier caller holds.
const MpCharacterEntry* mp_selected_character(bool check) {
  if (g_selected_read && !check) return g_selected_valid ? &g_selected : nullptr;
  g_selected_read = true;
  // Cleared before the read, so that each early return below leaves no valid character behind.
  g_selected_valid = false;
  char file[sizeof g_selected.file_name] = {};
  if (os_reg_read_string(nullptr, "Multiplayer Char", file, sizeof file) != 0 || !file[0]) return nullptr;
  MpCharacterEntry e;
  std::snprintf(e.file_name, sizeof e.file_name, "%s", file);
  // The whole file, not its header alone: a damaged one never goes into a game.
  PlrData whole;
  if (plr_read(&whole, e.file_name) != PLR_OK) return nullptr;
  e.header = whole.header;
  // The cache is overwritten after the whole file has been read, so a failed read never leaves it
  // half filled.
  g_selected = e;
  g_selected_valid = true;
  return &g_selected;
}

namespace {
void (*g_game_over_ok)() = nullptr;
HOOK_SINGLE(g_game_over_ok);

void game_over_popup(const char* text, void (*on_ok)()) {
  // The button's lambda captures nothing, so the callback waits in this variable. Opening a second
  // popup replaces the callback of the first.
  g_game_over_ok = on_ok;
  static const char* const labels[1] = {"OK"};
  MessagePopup("Game Over", text, -1, -1, 1, labels,
               [](int) {
                 if (g_game_over_ok) g_game_over_ok();
                 return 0;
               },
               0);
}

// The game ends here: goods held out for a trade no host can finish any
// more go back into the party before it is stored.
void store_player(uint32_t mask) {
  trade_reset();
  multi_store_player(mask);
}

// A player who left takes his hero with him: out of the party bar, then out
// of the world.
void remove_hero(int32_t handle) {
  living_entity* e = entity_from_handle(handle);
  // This machine's own hero is never removed here, whether it is recognised by selection or by
  // handle.
  if (!e || e == Selected_entity || (Net_player && handle == Net_player->hero)) return;
  // Has to come before the removal, because the trade is given the entity itself.
  multi_trade_player_left(e);
  if (e->type != OBJ_PLAYER && e->type != OBJ_DEAD_PLAYER) return;
  // A party member goes out through its slot; a hero without a record has just the object to
  // delete.
  if (PlayerRecord* member = party_find_member(handle)) player_slot_free(member, true);
  else object_mark_deleted(e);
}

}  // namespace

// Does nothing without a network player, a living handle or a party record. A failed write is
// reported on the console and not returned, so callers cannot tell.
void multi_store_player(uint32_t mask) {
  if (!Net_player) return;
  living_entity* e = entity_from_handle(Net_player->hero);
  PlayerRecord* member = e ? party_find_member(e->handle) : nullptr;
  if (!member) return;
  // The mask goes into the party record first, since the record is what gets saved.
  member->member_flags = mask;
  if (plr_save_member(member) != PLR_OK) console_printf("Could not write %s's player file\n", e->get_name());
}

void multi_level_leaving() {
  if (!game_is_networked() || !Net_player) return;
  // The store comes before the fresh read below, which would otherwise bring back the old level.
  store_player(Net_player->completion_bits);
  // The header read at the choice of the character names the level a join
  // asks with; it is the file's again.
  mp_selected_character(true);
}

void multi_game_init() {
  multi_init();
  MultiJoinHooks h;
  h.selected_character = join_character;
  h.data_checksums = data_checksums;
  h.start_level = [](const char* level, const char* script) { start_level(level, script); };
  h.request_state = game_state_request;
  h.enter_ui_mode = [] { enter_ui_mode(0, 0); };
  h.leave_ui_mode = leave_ui_mode;
  h.in_ui_mode = [] { return in_ui_mode() != 0; };
  h.object_type = object_type;
  h.destroy_monsters = destroy_monsters;
  // The host carries out a client's request as its own player's would be.
  h.service = [](int player, uint32_t service, uint32_t argument) { multi_world_service(player, service, argument); };
  h.tracker_frame = multi_tracker_frame;
  // Games go under the lobby channel the player came from, and the list
  // asked for is that channel's.
  h.tracker_query = [] {
    // The filter is read at each query, so a change of lobby channel takes effect with the next
    // one.
    if (tracker_poll_on()) multi_tracker_query(Lobby_room.tracker_filter);
  };
  h.tracker_register = [] {
    if (tracker_poll_on()) multi_tracker_register(Netgame.name, Lobby_room.lobby_text, Net_player);
  };
  h.tracker_withdraw = multi_tracker_withdraw;
  h.send_player_data = [] { multi_send_ply_dat(Net_player); };
  multi_set_join_hooks(h);

  MultiSessionHooks session;
  session.game_over_popup = game_over_popup;
  session.store_player = store_player;
  session.clear_party = party_free_all;
  session.remove_hero = remove_hero;
  session.request_state = game_state_request;
  multi_set_session_hooks(session);

  multi_trade_game_init();
  // Starts from the hooks already set and changes one, so those installed by others stay; the chat
  // and entity hooks below are handled in the same way.
  WorldInputHooks world = world_input_hooks();
  world.open_trade = multi_send_it_rqst;
  world_input_set_hooks(world);

  ChatHooks chat = chat_hooks();
  chat.kick_player = [](int id, int reason) { multi_kick_player(multi_find_player_by_id(id), reason); };
  chat_set_hooks(chat);

  EntityNetHooks net = entity_net();
  net.entity_is_local = entity_is_local;
  net.is_host = multi_local_is_host;
  // With no network player this is false, so a single-player game does not count as a client.
  net.is_client = [] { return Net_player != nullptr && !multi_local_is_host(); };
  // Outside a networked game the count is 1, not 0.
  net.player_count = [] { return Net_player ? multi_list_count() : 1; };
  net.send_set_sts = multi_send_set_sts_record;
  net.send_clr_sta = multi_send_clr_sta_record;
  net.send_adj_aps = multi_send_adj_aps_record;
  entity_set_net_hooks(net);
  // The host's objects carry their own handles as their network handles.
  objects_set_host_query(multi_local_is_host);
  multi_combat_install_game();

  const GameStateOps row = game_state_get_ops(GS_LOBBY_LEVEL_SELECT);
  // Set when enter, frame and leave are all empty, so a screen that is already installed keeps its
  // place.
  if (!row.enter && !row.frame && !row.leave) game_state_set_ops(GS_LOBBY_LEVEL_SELECT, {nullptr, lobby_wait_frame, nullptr});
}

// Goes through every listed player, the local one included. The local hero takes its kind and
// level from the selected character, while the others take the kind that came with their join and
// start at level 1. A hero that cannot be made is reported and skipped, and the rest still get
// theirs.
void multi_game_create_heroes() {
  static const char* const hero_names[4] = {"Ruvizo", "Zazuru", "Rivud", "Rivadara"};
  if (!Net_player) return;
  for (int i = 0; i < multi_list_count(); i++) {
    NetPlayer* p = multi_list_at(i);
    // A hero that lives on from the level before is kept.
    if (p->hero >= 0 && entity_from_handle(p->hero)) continue;
    const bool local = p == Net_player;
    const MpCharacterEntry* c = local ? mp_selected_character(false) : nullptr;
    const uint32_t kind = local ? (c ? c->header.hero_type : 0) : p->character_word;
    // A kind of 4 or more would index past the names, so it falls back to the first.
    const int type = charinfo_lookup(hero_names[kind < 4 ? kind : 0]);
    const int level = c && c->header.level > 0 ? c->header.level : 1;
    // Each hero is named after its player; the player data brings the
    // others' equipment, skills and place.
    living_entity* e = hero_create(p->name[0] ? p->name : hero_names[kind < 4 ? kind : 0], level, local, true, type);
    if (!e) {
      console_printf("No hero for player %u\n", p->player_id);
      continue;
    }
    p->hero = e->handle;
    // This link is what entity_is_local reads to tell whose machine drives the hero.
    if (PlayerRecord* member = party_find_member(e->handle)) member->network_player = p;
    if (!local) continue;
    const bool applied = c && plr_apply(e, c->file_name) == PLR_OK;
    // The file name is passed on when the file was really applied to the hero; otherwise the trade
    // gets null.
    multi_trade_load_file(e->get_name(), applied ? c->file_name : nullptr);
  }
}

void multi_game_level_loaded() {
  if (!game_is_networked()) return;
  chatline_level_init();
  // Positions travel quantised across the box of the level's instances.
  vector lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
  for (int i = 0; i < Level.instance_count; i++) {
    const LevelMeshInstance& m = Level.instances[i];
    // The first instance sets the box instead of widening the zeros, which would pull the origin
    // in. Instances spanning x 100 to 200 and 300 to 400 give 100 to 400, not 0 to 400.
    if (i == 0) {
      lo = m.bound_min;
      hi = m.bound_max;
      continue;
    }
    lo.x = std::min(lo.x, m.bound_min.x), lo.y = std::min(lo.y, m.bound_min.y), lo.z = std::min(lo.z, m.bound_min.z);
    hi.x = std::max(hi.x, m.bound_max.x), hi.y = std::max(hi.y, m.bound_max.y), hi.z = std::max(hi.z, m.bound_max.z);
  }
  // Every machine works the box out from its own loaded level, so no record has to carry it.
  multi_set_level_bounds(lo, hi);
  multi_level_watch_start();
  // Trade and summon state of the level before is dropped ahead of the call that reports the start
  // as done.
  trade_reset();
  multi_summon_reset();
  multi_level_start_done();
}
