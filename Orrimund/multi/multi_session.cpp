#include "Orrimund/multi/multi_session.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/item_paging.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/gameflags.h"
#include "Orrimund/multi/multi_chat.h"
#include "Orrimund/multi/multi_convert.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_record_io.h"
#include "Orrimund/multi/multi_trade.h"
#include "Orrimund/player/party.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/quest_lookup.h"
#include "quarn/network/net_debug.h"
#include "quarn/network/reliable.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"
#include "quarn/os/hook_tables.h"

using multi_io::Reader;
using multi_io::Writer;

namespace {
constexpr int GAME_STATE_QUIT = 3;
constexpr int GAME_STATE_LOBBY_CHAT = 11;
constexpr int NAME_FIELD = 32;

MultiSessionHooks g_hooks;
HOOK_TABLE(MultiSessionHooks, g_hooks);
MultiSessionTap g_tap = nullptr;
HOOK_SINGLE(g_tap);
// Set while a received record is applied: equipping from the network says
// nothing back.
int g_applying = 0;

struct Watch {
  int row = -1;
  bool completed_at_start = false;
  int32_t boss = -1;
};
Watch g_watch;

// Connections that close once their last records are acknowledged (a
// kicked player's KICK_PL, a leaving client's LV_GAME), or after
// MULTI_KICK_CLOSE_MS. They outlive the networked game itself.
struct Closing {
  int socket = -1;
  uint32_t since = 0;
};
Closing g_closing[2 * MAX_NET_PLAYERS];

uint32_t now_ms() { return timer_get(1000); }

bool networked() { return Net_player != nullptr; }
bool host() { return networked() && multi_local_is_host(); }

// A client takes these records from the host it joined alone.
bool from_joined_host(const net_addr& from) {
  if (!networked() || multi_local_is_host()) return false;
  const NetPlayer* s = multi_find_player_by_address(from, true);
  return s && (s->flags & NETPLAYER_FLAG_HOST) && psnet_same_address(from, Multi_host_addr, true) == 0;
}

// The client whose connection carried a record, on the host.
NetPlayer* client_sender(const net_addr& from) {
  if (!host()) return nullptr;
  NetPlayer* s = multi_find_player_by_address(from, true);
  return s == Net_player ? nullptr : s;
}

void to_all(const uint8_t* record, int n, bool skip_pending) {
  Packet_types[record[0]].sent_count++;
  if (g_tap) {
    g_tap(-1, record, n);
    return;
  }
  multi_send_reliable_to_all(record, n, skip_pending);
}
void to_host(const uint8_t* record, int n) {
  Packet_types[record[0]].sent_count++;
  if (g_tap) {
    g_tap(-1, record, n);
    return;
  }
  multi_send_reliable(record, n, nullptr, true);
}
void to_player(const uint8_t* record, int n, NetPlayer* p) {
  Packet_types[record[0]].sent_count++;
  if (g_tap) {
    g_tap(static_cast<int>(p->player_id), record, n);
    return;
  }
  multi_send_reliable(record, n, p, true);
}
// From this machine: the host to all, a client to its host.
void send_out(const uint8_t* record, int n) {
  if (multi_local_is_host()) to_all(record, n, false);
  else to_host(record, n);
}

void post_named(const char* format, const char* name) {
  char line[96];
  std::snprintf(line, sizeof line, format, name);
  chat_post_system(line);
}

living_entity* hero_of(const NetPlayer* p) {
  if (!p || p->hero < 0) return nullptr;
  living_entity* e = entity_from_handle(p->hero);
  return e && e->type == OBJ_PLAYER ? e : nullptr;
}

int item_index_of(const item_instance* item) {
  if (!item || !item->info) return -1;
  return static_cast<int>(item->info - Item_infos);
}

int party_index_of(const living_entity* e) {
  int i = 0;
  for (PlayerRecord* r = party_first(); r; r = party_next(r), i++)
    if (r->entity == e->handle) return i < MAX_NET_PLAYERS ? i : -1;
  return -1;
}

// The paging slots of equipment slots 0-4, 7 and 8; the held items (5 and
// 6) go to the player's own two.
constexpr int kWornPaging[MULTI_PLY_DAT_SLOTS] = {10, 13, 14, 15, 12, -1, -1, 16, 11};

void page_equipment(living_entity* e) {
  const int index = party_index_of(e);
  if (index >= 0) {
    int first = -1, second = -1;
    item_paging_slot_for_player(-1, true, index, &first, &second);
    if (e->equipment[5]) item_page_in(item_index_of(e->equipment[5]), first);
    if (e->equipment[6]) item_page_in(item_index_of(e->equipment[6]), second);
  }
  for (int slot = 0; slot < MULTI_PLY_DAT_SLOTS; slot++)
    if (kWornPaging[slot] >= 0 && e->equipment[slot]) item_page_in(item_index_of(e->equipment[slot]), kWornPaging[slot]);
}

void release(item_instance* item) {
  if (item) item_free(item);
}

// One slot set from an item table index (-1 empties it); a bad index
// changes nothing.
void equip_slot(living_entity* e, int slot, int32_t index) {
  if (slot < 0 || slot >= MULTI_PLY_DAT_SLOTS) return;
  if (index < 0) {
    if (e->equipment[slot]) release(entity_unequip_slot(e, slot, true));
    return;
  }
  if (index >= Num_item_infos) return;
  if (item_index_of(e->equipment[slot]) == index) return;
  item_instance* item = item_create(index);
  if (!item) return;
  item_instance *out1 = nullptr, *out2 = nullptr;
  entity_equip_item(&out1, &out2, e, slot, item);
  release(out1);
  release(out2);
  // An item the hero cannot wear there is given back, never left loose.
  bool worn = false;
  for (item_instance* held : e->equipment) worn = worn || held == item;
  if (!worn) item_free(item);
}

void apply_ply_dat(const PlyDatRecord& r, living_entity* e) {
  g_applying++;
  for (int slot = 0; slot < MULTI_PLY_DAT_SLOTS; slot++) equip_slot(e, slot, r.equipment[slot]);
  page_equipment(e);
  if (PlayerRecord* member = party_find_member(e->handle)) member->member_flags = r.member_word;
  e->level = static_cast<int16_t>(r.level);
  // The derived values come from the type and the level; the skills the
  // player has are the block's, which the recomputation would overwrite.
  e->compute_stats();
  std::memcpy(e->stats, r.block, MULTI_PLY_DAT_BLOCK);
  e->experience = r.experience;
  e->pos = r.pos;
  e->orient = multi_unpack_orient(r.orient);
  ai_reset_to_idle(&e->ai);
  g_applying--;
}

// The host's own hero data on a client: every creature not above the host's
// hero takes the game's monster level within the running level's cap, the
// level the host's creatures were given, so both machines fight the same.
void take_monster_levels(int host_hero_level) {
  int v = multi_monster_level();
  const int cap = level_script_current_level_cap();
  if (v < 1) v = 1;
  if (v > cap) v = cap;
  if (v > INT16_MAX) v = INT16_MAX;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    if (e->type == OBJ_PLAYER || e->level > host_hero_level) continue;
    e->level = static_cast<int16_t>(v);
    e->compute_stats();
  }
}

// A creature's hit points grow with the number of players (its figures are
// computed for the count of the moment), and a client computes its
// creatures again when the host's hero data comes, at the count it knows
// then. A player gone while the level starts would leave the host's
// creatures at the count before and a client's at the count after: every
// machine brings its creatures to the count that is left, whatever it had
// already taken, so that all agree. Once the level is played nobody
// computes them again, and a player gone then changes nothing.
void creatures_follow_player_count(int before) {
  if (Netgame.state < 2 || Netgame.state > 4) return;
  const int after = multi_list_count();
  if (before <= 0 || after <= 0 || after == before) return;
  const float k = static_cast<float>(after) / static_cast<float>(before);
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
    if (e->type == OBJ_PLAYER) continue;
    e->max_hp_base *= k;
    e->hp *= k;
  }
}

// A player info block taken in (NET_INF or NEW_INF).
void take_player_info(const PlayerInfoRecord& r) {
  if (r.player == Net_player->player_id) return;
  NetPlayer* p = multi_find_player_by_id(static_cast<int>(r.player));
  if (p) {
    net_debug("Received new player packet but player %s is already connected with this id\n", p->name);
  } else {
    p = multi_alloc_player();
    if (!p) {
      multi_leave_game(LEAVE_NO_MEMORY, false);
      return;
    }
    p->player_id = r.player;
    Netgame.num_players++;
  }
  p->character_word = r.word;
  p->completion_bits = r.mask;
  p->status = r.status;
  std::memcpy(p->name, r.name, sizeof p->name);
  post_named("%s has entered the game.", p->name);
}

// ---- handlers ----------------------------------------------------------------

void handle_player_info(const uint8_t* payload, int length, const net_addr& from, int type) {
  PlayerInfoRecord r;
  if (!from_joined_host(from) || !PlayerInfoRecord::read(payload, length, type, &r)) return;
  take_player_info(r);
  if (type != NET_INF || !Net_player) return;
  if (static_cast<int>(r.player) == Multi_host_id) {
    if (NetPlayer* h = multi_find_player_by_id(Multi_host_id)) {
      h->addr = Multi_host_addr;
      h->flags |= NETPLAYER_FLAG_HOST;
    }
  }
  if (r.more == 2) multi_set_local_status(3);
}
void handle_net_inf(const uint8_t* p, int length, const net_addr& from) { handle_player_info(p, length, from, NET_INF); }
void handle_new_inf(const uint8_t* p, int length, const net_addr& from) { handle_player_info(p, length, from, NEW_INF); }

void handle_ply_dat(const uint8_t* p, int length, const net_addr& from) {
  PlyDatRecord r;
  if (!PlyDatRecord::read(p, length, &r)) return;
  NetPlayer* sender = client_sender(from);
  if (host()) {
    // A client gives its own hero's data alone.
    if (!sender || sender->player_id != r.player) return;
  } else if (!from_joined_host(from)) {
    return;
  }
  NetPlayer* player = multi_find_player_by_id(static_cast<int>(r.player));
  living_entity* e = hero_of(player);
  if (!e) return;
  if (player == Net_player) {
    // The host's word for this machine's own hero: its handle alone.
    if (!multi_local_is_host() && r.handle >= 0) {
      multi_map_handle(r.handle, e->handle);
      e->net_handle = r.handle;
    }
    return;
  }
  apply_ply_dat(r, e);
  player->flags |= NETPLAYER_FLAG_DATA_RECEIVED;
  if (multi_local_is_host()) {
    // Everybody hears of it under the host's handle, its sender too.
    r.handle = e->handle;
    uint8_t record[MULTI_RECORD_HEAD + MULTI_PLY_DAT_SIZE];
    to_all(record, r.write_record(record), false);
  } else {
    if (r.handle >= 0) {
      multi_map_handle(r.handle, e->handle);
      e->net_handle = r.handle;
    }
    if (psnet_same_address(player->addr, Multi_host_addr, true) == 0) take_monster_levels(r.level);
  }
}

void handle_inv_eqp(const uint8_t* p, int length, const net_addr& from) {
  InvEqpRecord r;
  if (!InvEqpRecord::read(p, length, &r)) return;
  if (host()) {
    const NetPlayer* sender = client_sender(from);
    if (!sender || sender->player_id != r.player) return;
  } else if (!from_joined_host(from)) {
    return;
  }
  NetPlayer* player = multi_find_player_by_id(static_cast<int>(r.player));
  living_entity* e = hero_of(player);
  if (!e || player == Net_player || r.slot >= MULTI_PLY_DAT_SLOTS) return;
  if (r.index >= Num_item_infos || r.index < -1) return;
  g_applying++;
  equip_slot(e, static_cast<int>(r.slot), r.index);
  page_equipment(e);
  g_applying--;
  if (multi_local_is_host()) multi_relay_reliable(from);
}

void handle_l_cmplt(const uint8_t* p, int length, const net_addr& from) {
  uint32_t row = 0;
  if (!from_joined_host(from) || !multi_read_word_record(p, length, &row)) return;
  if (row < MULTI_NUM_LEVEL_ROWS) multi_level_completed(static_cast<int>(row));
}

void handle_d_cmplt(const uint8_t* p, int length, const net_addr& from) {
  uint32_t d = 0;
  if (!from_joined_host(from) || !multi_read_word_record(p, length, &d)) return;
  if (d <= 2) multi_difficulty_completed(static_cast<int>(d));
}

void close_later(int socket) {
  if (socket < 0) return;
  for (Closing& c : g_closing) {
    if (c.socket < 0) {
      c = {socket, now_ms()};
      return;
    }
  }
  nw_NewCloseSocket(&socket);
}

void close_host_connection() {
  if (Net_player && Net_player->reliable_socket >= 0) {
    close_later(Net_player->reliable_socket);
    Net_player->reliable_socket = -1;
  }
}

void end_after_popup() { multi_end_network_game(false); }

// Nobody drives the hero of a player who is gone: left behind, it would
// stand in every world and party bar for the rest of the game.
void remove_hero_of(NetPlayer* player) {
  if (player == Net_player || player->hero < 0) return;
  if (g_hooks.remove_hero) g_hooks.remove_hero(player->hero);
  player->hero = -1;
}

void handle_gm_over(const uint8_t* p, int length, const net_addr& from) {
  uint32_t reason = 0;
  if (!from_joined_host(from) || !multi_read_word_record(p, length, &reason)) return;
  // Whatever the host says, its game has ended.
  Net_player->flags |= NETPLAYER_FLAG_LEAVING;
  close_host_connection();
  if (!multi_show_game_over(LEAVE_SERVER_ENDED)) multi_end_network_game(false);
}

void handle_lv_game(const uint8_t* p, int length, const net_addr& from) {
  LvGameRecord r;
  if (!LvGameRecord::read(p, length, &r)) return;
  NetPlayer* player = nullptr;
  if (host()) {
    // A client leaves for itself alone, whatever id it names.
    player = client_sender(from);
  } else if (from_joined_host(from)) {
    player = multi_find_player_by_id(static_cast<int>(r.player));
    if (player == Net_player || (player && (player->flags & NETPLAYER_FLAG_HOST))) return;
  }
  if (!player) return;
  if (multi_local_is_host()) {
    r.player = player->player_id;
    uint8_t record[MULTI_RECORD_HEAD + 8];
    const int n = r.write_record(record);
    for (int i = 0; i < multi_list_count(); i++) {
      NetPlayer* q = multi_list_at(i);
      if (q != Net_player && q != player) to_player(record, n, q);
    }
  }
  const char* format = r.reason == LEAVE_KICKED    ? "%s was kicked from the game."
                       : r.reason == LEAVE_DROPPED ? "%s was dropped from the game."
                                                   : "%s has left the game.";
  post_named(format, player->name);
  remove_hero_of(player);
  const int before = multi_list_count();
  multi_remove_player(player);
  creatures_follow_player_count(before);
  if (Netgame.num_players > 1) Netgame.num_players--;
}

void handle_kick_pl(const uint8_t* p, int length, const net_addr& from) {
  KickPlRecord r;
  if (!from_joined_host(from) || !KickPlRecord::read(p, length, &r)) return;
  if (r.player != Net_player->player_id) return;
  if (r.reason == KICK_KICKED) multi_leave_game(LEAVE_KICKED, false);
  else if (r.reason == KICK_LEVEL_START) multi_leave_game(LEAVE_STARTED_WITHOUT, false);
}

bool read_name(Reader& r, char* out) {
  const int left = r.length - r.pos;
  const int limit = left < NAME_FIELD ? left : NAME_FIELD;
  for (int i = 0; i < limit; i++) {
    if (r.p[r.pos + i] == 0) {
      std::memcpy(out, r.p + r.pos, static_cast<size_t>(i) + 1);
      r.pos += i + 1;
      return true;
    }
  }
  return false;
}
}  // namespace

// ---- payloads ----------------------------------------------------------------

int PlayerInfoRecord::write_record(uint8_t* out, int type) const {
  Writer w(out, type);
  w.u32(player), w.u32(word), w.u32(mask), w.u32(status);
  const int n = static_cast<int>(strnlen(name, NAME_FIELD - 1));
  w.bytes(reinterpret_cast<const uint8_t*>(name), n);
  w.u8(0);
  if (type == NET_INF) w.u8(more);
  return w.end();
}
bool PlayerInfoRecord::read(const uint8_t* p, int length, int type, PlayerInfoRecord* o) {
  Reader r(p, length);
  o->player = r.u32(), o->word = r.u32(), o->mask = r.u32(), o->status = r.u32();
  if (!r.ok || !read_name(r, o->name)) return false;
  o->more = type == NET_INF ? static_cast<uint8_t>(r.u8()) : 0;
  if (!r.done() || o->player >= MAX_NET_PLAYERS || o->status > 10) return false;
  return type != NET_INF || o->more == 1 || o->more == 2;
}

int PlyDatRecord::write_record(uint8_t* out) const {
  Writer w(out, PLY_DAT);
  w.u32(player), w.i32(handle);
  for (int32_t index : equipment) w.i32(index);
  w.bytes(block, MULTI_PLY_DAT_BLOCK);
  w.u32(member_word), w.u16(level), w.u32(experience);
  w.f32(pos.x), w.f32(pos.y), w.f32(pos.z);
  w.bytes(orient, MULTI_ORIENT_BYTES);
  return w.end();
}
bool PlyDatRecord::read(const uint8_t* p, int length, PlyDatRecord* o) {
  Reader r(p, length);
  o->player = r.u32(), o->handle = r.i32();
  for (int32_t& index : o->equipment) index = r.i32();
  r.bytes(o->block, MULTI_PLY_DAT_BLOCK);
  o->member_word = r.u32(), o->level = static_cast<uint16_t>(r.u16()), o->experience = r.u32();
  o->pos.x = r.f32(), o->pos.y = r.f32(), o->pos.z = r.f32();
  r.bytes(o->orient, MULTI_ORIENT_BYTES);
  if (!r.done() || o->player >= MAX_NET_PLAYERS) return false;
  if (!std::isfinite(o->pos.x) || !std::isfinite(o->pos.y) || !std::isfinite(o->pos.z)) return false;
  for (int32_t index : o->equipment)
    if (index < -1) return false;
  return o->level >= 1;
}

int InvEqpRecord::write_record(uint8_t* out) const {
  Writer w(out, INV_EQP);
  w.u32(player), w.u32(slot), w.i32(index);
  return w.end();
}
bool InvEqpRecord::read(const uint8_t* p, int length, InvEqpRecord* o) {
  Reader r(p, length);
  o->player = r.u32(), o->slot = r.u32(), o->index = r.i32();
  return r.done() && o->player < MAX_NET_PLAYERS && o->slot < MULTI_PLY_DAT_SLOTS && o->index >= -1;
}

int LvGameRecord::write_record(uint8_t* out) const {
  Writer w(out, LV_GAME);
  w.u32(reason), w.u32(player);
  return w.end();
}
bool LvGameRecord::read(const uint8_t* p, int length, LvGameRecord* o) {
  Reader r(p, length);
  o->reason = r.u32(), o->player = r.u32();
  return r.done() && o->player < MAX_NET_PLAYERS;
}

int KickPlRecord::write_record(uint8_t* out) const {
  Writer w(out, KICK_PL);
  w.u32(player), w.u32(reason);
  return w.end();
}
bool KickPlRecord::read(const uint8_t* p, int length, KickPlRecord* o) {
  Reader r(p, length);
  o->player = r.u32(), o->reason = r.u32();
  return r.done() && o->player < MAX_NET_PLAYERS && o->reason <= KICK_LEVEL_START;
}

int multi_write_word_record(uint8_t* out, int type, uint32_t value) {
  Writer w(out, type);
  w.u32(value);
  return w.end();
}
bool multi_read_word_record(const uint8_t* p, int length, uint32_t* out) {
  Reader r(p, length);
  *out = r.u32();
  return r.done();
}

// ---- senders -------------------------------------------------------------------

void multi_send_net_inf(NetPlayer* joiner) {
  if (!host() || !joiner) return;
  const NetPlayer* others[MAX_NET_PLAYERS];
  int count = 0;
  for (int i = 0; i < multi_list_count(); i++) {
    const NetPlayer* p = multi_list_at(i);
    // Two processes on one machine differ by port alone.
    if (psnet_same_address(p->addr, joiner->addr, true) != 0 && p != joiner) others[count++] = p;
  }
  for (int i = 0; i < count; i++) {
    PlayerInfoRecord r;
    r.player = others[i]->player_id, r.word = others[i]->character_word, r.mask = others[i]->completion_bits;
    r.status = others[i]->status;
    std::memcpy(r.name, others[i]->name, sizeof r.name);
    r.name[NAME_FIELD - 1] = 0;
    r.more = i + 1 < count ? 1 : 2;
    uint8_t record[MULTI_RECORD_HEAD + 16 + NAME_FIELD + 1];
    to_player(record, r.write_record(record, NET_INF), joiner);
  }
}

void multi_send_new_inf(NetPlayer* player) {
  if (!host() || !player) return;
  player->flags |= NETPLAYER_FLAG_PENDING;
  PlayerInfoRecord r;
  r.player = player->player_id, r.word = player->character_word, r.mask = player->completion_bits;
  r.status = player->status;
  std::memcpy(r.name, player->name, sizeof r.name);
  r.name[NAME_FIELD - 1] = 0;
  uint8_t record[MULTI_RECORD_HEAD + 16 + NAME_FIELD];
  to_all(record, r.write_record(record, NEW_INF), true);
  post_named("%s has entered the game.", player->name);
}

void multi_send_ply_dat(NetPlayer* player) {
  if (!networked() || !player) return;
  living_entity* e = hero_of(player);
  if (!e) {
    net_debug("No hero to send for player %u\n", player->player_id);
    return;
  }
  PlyDatRecord r;
  r.player = player->player_id;
  r.handle = e->handle;
  for (int slot = 0; slot < MULTI_PLY_DAT_SLOTS; slot++) r.equipment[slot] = item_index_of(e->equipment[slot]);
  std::memcpy(r.block, e->stats, MULTI_PLY_DAT_BLOCK);
  if (const PlayerRecord* member = party_find_member(e->handle)) r.member_word = member->member_flags;
  r.level = static_cast<uint16_t>(e->level < 1 ? 1 : e->level);
  r.experience = e->experience;
  r.pos = e->pos;
  multi_pack_orient(e->orient, r.orient);
  uint8_t record[MULTI_RECORD_HEAD + MULTI_PLY_DAT_SIZE];
  send_out(record, r.write_record(record));
  if (player == Net_player) player->flags |= NETPLAYER_FLAG_DATA_RECEIVED;
}

void multi_send_inv_eqp(living_entity* hero, int slot, int index) {
  if (!networked() || g_applying || !hero || hero->type != OBJ_PLAYER) return;
  if (slot < 0 || slot >= MULTI_PLY_DAT_SLOTS) return;
  const NetPlayer* owner = nullptr;
  for (int i = 0; i < multi_list_count(); i++)
    if (std::strcmp(multi_list_at(i)->name, hero->name) == 0 || multi_list_at(i)->hero == hero->handle)
      owner = multi_list_at(i);
  // A client speaks for its own hero alone.
  if (!owner || (!multi_local_is_host() && owner != Net_player)) return;
  InvEqpRecord r;
  r.player = owner->player_id, r.slot = static_cast<uint32_t>(slot), r.index = index < -1 ? -1 : index;
  uint8_t record[MULTI_RECORD_HEAD + 12];
  send_out(record, r.write_record(record));
}

// ---- level progress --------------------------------------------------------------

void multi_level_completed(int row) {
  if (row < 0 || row >= MULTI_NUM_LEVEL_ROWS) return;
  for (int i = 0; i < multi_list_count(); i++) multi_list_at(i)->completion_bits |= 1u << row;
  console_printf("Level row %d completed\n", row);
  if (host()) {
    uint8_t record[MULTI_RECORD_HEAD + 4];
    to_all(record, multi_write_word_record(record, L_CMPLT, static_cast<uint32_t>(row)), false);
  }
}

uint32_t multi_difficulty_mask(uint32_t mask, int difficulty) {
  if (difficulty < 0 || difficulty > 2) return mask;
  uint32_t wanted = 0;
  for (int d = 0; d <= difficulty; d++) wanted |= 1u << (MULTI_DIFFICULTY_BIT0 + d);
  return (mask & wanted) == wanted ? mask : wanted;
}

void multi_difficulty_completed(int difficulty) {
  if (difficulty < 0 || difficulty > 2) return;
  for (int i = 0; i < multi_list_count(); i++) {
    NetPlayer* p = multi_list_at(i);
    p->completion_bits = multi_difficulty_mask(p->completion_bits, difficulty);
  }
  if (host()) {
    uint8_t record[MULTI_RECORD_HEAD + 4];
    to_all(record, multi_write_word_record(record, D_CMPLT, static_cast<uint32_t>(difficulty)), false);
  }
}

namespace {
struct BossRow {
  int row;
  const char* name;
};
constexpr BossRow kBosses[] = {
    {0, "Barbarian Fighter#boss"}, {3, "Galienne#$kingroom"},   {5, "Carados"}, {7, "Ikaemos Priest King"},
    {9, "Red Oni"},                {12, "Sornehan"},            {13, "Sand Minotaur"}, {15, "Pijian"},
    {16, "Guardian of the Shrine"}, {17, "Calvek"},             {18, "Pyrul"},  {20, "Titus"},
    {21, "Azha the Archlich"},     {24, "Machival"},
};
}  // namespace

const char* multi_level_boss_name(int row) {
  for (const BossRow& b : kBosses)
    if (b.row == row) return b.name;
  return "";
}

void multi_level_watch_start() {
  g_watch = Watch{};
  const int row = Netgame.level;
  if (row < 0 || row >= MULTI_NUM_LEVEL_ROWS) return;
  g_watch.row = row;
  const char* boss = multi_level_boss_name(row);
  if (!boss[0]) {
    g_watch.completed_at_start = true;
    multi_level_completed(row);
    return;
  }
  for (living_entity* e = entity_first(entity_live_list()); e; e = entity_next(entity_live_list(), e)) {
    if (std::strcmp(e->name, boss) == 0) {
      g_watch.boss = e->handle;
      break;
    }
  }
  console_printf("Level watch: row %d, %s %s\n", row, boss, g_watch.boss >= 0 ? "watched" : "not in the level");
}

int multi_level_watch_row() { return g_watch.row; }

living_entity* multi_level_watch_boss() { return g_watch.boss >= 0 ? entity_from_handle(g_watch.boss) : nullptr; }

void multi_level_watch_death(living_entity* dead) {
  if (!host() || g_watch.row < 0 || g_watch.completed_at_start || g_watch.boss < 0) return;
  // A boss already gone from the world died too.
  if (dead && dead->handle != g_watch.boss) return;
  g_watch.completed_at_start = true;  // once
  multi_level_completed(g_watch.row);
}

// ---- leaving ---------------------------------------------------------------------

const char* multi_game_over_text(int reason) {
  switch (reason) {
    case LEAVE_KICKED: return "You were kicked out of the game.";
    case LEAVE_SERVER_ENDED: return "The server has ended the game.";
    case LEAVE_NO_MEMORY: return "Insufficient memory.  Please exit other applications and try again.";
    case LEAVE_LOAD_FAILED: return "Level failed to load properly.";
    case LEAVE_STARTED_WITHOUT: return "Server started the level without you.  You have been dropped from the game.";
    case LEAVE_DROPPED: return "The server dropped you from the game.";
    default: return "";
  }
}

bool multi_show_game_over(int reason) {
  const char* text = multi_game_over_text(reason);
  if (!text[0]) return false;
  console_printf("Game Over: %s\n", text);
  if (!g_hooks.game_over_popup) return false;
  g_hooks.game_over_popup(text, end_after_popup);
  return true;
}

void multi_kick_player(NetPlayer* player, int reason) {
  if (!host() || !player || player == Net_player || reason < KICK_DROPPED || reason > KICK_LEVEL_START) return;
  KickPlRecord k;
  k.player = player->player_id, k.reason = static_cast<uint32_t>(reason);
  uint8_t record[MULTI_RECORD_HEAD + 8];
  to_player(record, k.write_record(record), player);
  // The connection stays open until the KICK_PL is acknowledged: the frame
  // closes it then.
  close_later(player->reliable_socket);
  player->reliable_socket = -1;
  char name[sizeof player->name];
  std::memcpy(name, player->name, sizeof name);
  const uint32_t id = player->player_id;
  // A player sent away stores his party as it was: a trade he wrote
  // himself ahead for is cancelled, not completed. One dropped may be gone
  // for good with the exchange in his file.
  if (reason != KICK_DROPPED && player->hero >= 0) trade_player_put_out(player->hero);
  remove_hero_of(player);
  const int before = multi_list_count();
  multi_remove_player(player);
  creatures_follow_player_count(before);
  if (Netgame.num_players > 1) Netgame.num_players--;
  LvGameRecord lv;
  lv.reason = reason == KICK_KICKED ? LEAVE_KICKED : LEAVE_DROPPED;
  lv.player = id;
  to_all(record, lv.write_record(record), false);
  post_named(reason == KICK_KICKED ? "%s was kicked from the game." : "%s has dropped from the game.", name);
}

namespace {
void finish_closing() {
  for (Closing& c : g_closing) {
    if (c.socket < 0) continue;
    const int s = net_get_reliable_socket_status(c.socket);
    const bool acknowledged = nw_unacked_count(c.socket) == 0;
    if (s != NW_STATUS_CONNECTED || acknowledged || static_cast<int32_t>(now_ms() - c.since) >= MULTI_KICK_CLOSE_MS) {
      if (s != NW_STATUS_FREE) nw_NewCloseSocket(&c.socket);
      c.socket = -1;
    }
  }
}
}  // namespace

void multi_session_frame() {
  // The host sees the watched level's boss die in its own world.
  if (host() && g_watch.boss >= 0 && !g_watch.completed_at_start) {
    living_entity* boss = entity_from_handle(g_watch.boss);
    if (!boss || (boss->state & ES_DEAD)) multi_level_watch_death(boss ? boss : nullptr);
  }
  multi_closing_frame();
}

void multi_closing_frame() {
  bool any = false;
  for (const Closing& c : g_closing) any = any || c.socket >= 0;
  if (!any) return;
  // A connection left behind has no player whose sends and receives drive
  // the reliable layer: without this its resends of the last words (a
  // leave, a kick) would never go out, and one datagram lost on the way
  // would turn a player's leave into a drop.
  nw_WorkReliable();
  finish_closing();
}


void multi_close_pending_connections() {
  for (Closing& c : g_closing) {
    if (c.socket >= 0 && net_get_reliable_socket_status(c.socket) != NW_STATUS_FREE) nw_NewCloseSocket(&c.socket);
    c.socket = -1;
  }
}

void multi_leave_game(int reason, bool quit) {
  if (!Net_player || (Net_player->flags & NETPLAYER_FLAG_LEAVING)) return;
  Net_player->flags |= NETPLAYER_FLAG_LEAVING;
  console_printf("Leaving the networked game (reason %d)\n", reason);
  // A trade ends first, so that what it still has to say goes before the
  // word that this player or the game is gone. A client leaving on its own
  // whose file already holds an exchange keeps it, as the host completes
  // it; one whose host is gone, or put it out, stores its party as it was,
  // as a host killed before its answer came never exchanged.
  if (reason == LEAVE_DROPPED || reason == LEAVE_KICKED || reason == LEAVE_STARTED_WITHOUT) trade_reset();
  else trade_leave();
  uint8_t record[MULTI_RECORD_HEAD + 8];
  if (multi_local_is_host()) {
    to_all(record, multi_write_word_record(record, GM_OVER, static_cast<uint32_t>(reason)), false);
    multi_end_network_game(quit);
    return;
  }
  LvGameRecord lv;
  lv.reason = static_cast<uint32_t>(reason), lv.player = Net_player->player_id;
  to_host(record, lv.write_record(record));
  close_host_connection();
  // The popup's button may end the game before the popup call returns.
  if (!multi_show_game_over(reason)) multi_end_network_game(quit);
}

void multi_end_network_game(bool quit) {
  if (!Net_player) return;
  const uint32_t mask = Net_player->completion_bits;
  if (g_hooks.store_player) g_hooks.store_player(mask);
  const MultiJoinHooks& join = multi_join_hooks();
  if (multi_local_is_host() && join.tracker_withdraw) join.tracker_withdraw();
  if (multi_local_is_host()) {
    for (int i = multi_list_count() - 1; i >= 0; i--)
      if (multi_list_at(i) != Net_player) multi_remove_player(multi_list_at(i));
  }
  close_host_connection();
  if (party_first() && g_hooks.clear_party) g_hooks.clear_party();
  chat_clear();
  console_printf("Left the networked game\n");
  multi_init();
  multi_browser_shutdown();
  game_flags_clear(GF_NETWORKED);
  game_flags_set(GF_SINGLE_PLAYER);
  if (g_hooks.request_state) g_hooks.request_state(quit ? GAME_STATE_QUIT : GAME_STATE_LOBBY_CHAT);
}

// ---- set-up ----------------------------------------------------------------------

void multi_set_session_hooks(const MultiSessionHooks& hooks) { g_hooks = hooks; }
const MultiSessionHooks& multi_session_hooks() { return g_hooks; }
void multi_session_set_tap(MultiSessionTap tap) { g_tap = tap; }

void multi_session_reset() {
  g_watch = Watch{};
  g_applying = 0;
}

void multi_session_install() {
  multi_session_reset();
  multi_set_packet_handler(NET_INF, handle_net_inf);
  multi_set_packet_handler(NEW_INF, handle_new_inf);
  multi_set_packet_handler(PLY_DAT, handle_ply_dat);
  multi_set_packet_handler(GM_OVER, handle_gm_over);
  multi_set_packet_handler(LV_GAME, handle_lv_game);
  multi_set_packet_handler(INV_EQP, handle_inv_eqp);
  multi_set_packet_handler(KICK_PL, handle_kick_pl);
  multi_set_packet_handler(L_CMPLT, handle_l_cmplt);
  multi_set_packet_handler(D_CMPLT, handle_d_cmplt);
}
