/*
 * Takes a machine from finding a networked game to playing a level in it, as host or as client. A
 * client broadcasts GM_QURY, picks an ACTV_GM answer, repeats JN_RQST until ACPT_JN or DENY_JN
 * comes back, then opens a reliable connection, which the host takes up in its frame. From there
 * two counters climb together: clients report a player status with CT_STAT, and the host raises
 * the stage in Netgame.state once the listed players have reached the status it waits for,
 * announcing it with GM_STAT. Netgame, Multi_join and Net_player are shared by the handlers and
 * the frame. Hooks are set separately from multi_init, and multi_do_frame has to run regularly,
 * since timers, resends and stage changes all happen there.
 */
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_chat.h"
#include "Orrimund/multi/multi_combat.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_session.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Engine/gameflags.h"
#include "Orrimund/multi/multi_config.h"
#include "Orrimund/multi/multi_convert.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_trade.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/quest_lookup.h"
#include "quarn/network/net_bytes.h"
#include "quarn/network/net_debug.h"
#include "quarn/network/reliable.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"
#include "quarn/os/hook_tables.h"

NetGame Netgame;
JoinState Multi_join;

namespace {
constexpr int GAME_STATE_TITLE = 1;
constexpr int GAME_STATE_LOBBY_WAIT = 14;
// Status as this code sets it: 1 join requested, 2 accepted, 3 waiting in the room, 4 level
// starting, 5 level loaded, 6 own player data sent, 7 data of all players received, 8 waiting for
// object handles, 9 handles mapped, 10 playing. A CT_STAT above 10 is dropped.
constexpr int MAX_STATUS = 10;
constexpr int OBJECT_GROUND_ITEM = 3;
constexpr int OBJECT_CONTAINER = 11;
// The reliable layer's status of a connection its peer closed.
constexpr int NW_STATUS_CLOSED = 3;

// A hook may be null: each use here tests it first, so a missing service turns its step off
// instead of crashing.
MultiJoinHooks g_hooks;
HOOK_TABLE(MultiJoinHooks, g_hooks);
// The last status this client told the host; -1 none yet.
int g_reported_status = -1;
// When the network frame last ran in a game (see note_frame_gap).
uint32_t g_last_frame_ms = 0;
// False while there is no local player, so the idle time before a game is not logged as a gap.
bool g_frame_seen = false;

// A slot holds a game only while the flag at the same index in g_browser_used is set. Clearing the
// list clears the flags and leaves the old entries in place.
BrowserEntry g_browser[MULTI_BROWSER_SIZE];
bool g_browser_used[MULTI_BROWSER_SIZE];
bool g_browser_active = false;
// A refresh is only noted here and carried out by the next multi_browser_frame, so several
// requests between two frames cause one query.
bool g_refresh_due = false;

uint32_t now_ms() { return timer_get(1000); }
// The signed difference keeps working when the millisecond counter wraps: with at = 0xFFFFFFF0 and
// now = 0x10 it is 32, so the time is due, and with the two swapped it is -32, so it is not. The
// times compared must lie less than 2^31 ms, about 24 days, apart.
bool due(uint32_t at) { return static_cast<int32_t>(now_ms() - at) >= 0; }

// Copies a NUL-terminated text of at most `field` bytes (its NUL included)
// from a received record; false when no NUL ends it inside both the field
// and what is left of the record.
bool take_text(const uint8_t* p, int available, int field, char* out, int* used) {
  // A negative available makes the limit negative, the loop runs zero times and the result is
  // false. Callers can therefore subtract the fixed tail of a record from its length without
  // checking for a short one first.
  const int limit = available < field ? available : field;
  for (int i = 0; i < limit; i++) {
    if (p[i] == 0) {
      // The NUL is copied and counted in used, so the next field starts at p + used. Bytes of out
      // behind the NUL keep what they held.
      std::memcpy(out, p, static_cast<size_t>(i) + 1);
      *used = i + 1;
      return true;
    }
  }
  return false;
}

// Writes the type byte only. Bytes 1 and 2, the length, stay unset until end_record, which has to
// follow the last field.
int put_head(uint8_t* record, int type) {
  record[0] = static_cast<uint8_t>(type);
  return MULTI_RECORD_HEAD;
}
// The length counts the body without the head: a CT_STAT with two 32-bit words stores 8.
void end_record(uint8_t* record, int length) {
  net_put16(record + 1, static_cast<uint16_t>(length - MULTI_RECORD_HEAD));
}
// Texts are cut to field - 1 characters and packed, not padded to the field: "Player" in a field
// of 32 takes 7 bytes. The return value is the step to the next field.
int put_text(uint8_t* at, const char* text, int field) {
  int n = static_cast<int>(strnlen(text, static_cast<size_t>(field - 1)));
  std::memcpy(at, text, static_cast<size_t>(n));
  at[n] = 0;
  return n + 1;
}

// The callers here ignore the result, so a machine without a chosen character still hosts or
// joins, under the name "Player".
bool selected_character(JoinCharacter* out) {
  *out = JoinCharacter{};
  if (g_hooks.selected_character && g_hooks.selected_character(out)) return true;
  std::snprintf(out->name, sizeof out->name, "Player");
  return false;
}

// Without the hook both sums are 0, so two machines that both lack it match each other in the
// host's comparison.
void checksums(uint32_t out[2]) {
  out[0] = out[1] = 0;
  if (g_hooks.data_checksums) g_hooks.data_checksums(out);
}

// Never below 1: a host of level 5 with 3 levels below allows 2 and up, while a host of level 3
// gives 0, which becomes 1.
int lowest_level() {
  const int low = Netgame.host_level - Netgame.levels_below;
  return low < 2 ? 1 : low;
}
int highest_level() { return Netgame.host_level + Netgame.levels_above; }

// psnet_same_address returns 0 for equal addresses, as it is used throughout. On the host this is
// false, so records meant for clients are ignored there.
bool from_host(const net_addr& from) {
  return Net_player && !multi_local_is_host() && psnet_same_address(from, Multi_host_addr, true) == 0;
}

// The body is two bytes, the name with its NUL, then six 32-bit words. handle_actv_gm reads the
// words by fixed offsets behind the name, so their order and number have to change on both sides
// together.
int build_actv_gm(uint8_t* record) {
  int n = put_head(record, ACTV_GM);
  // The receiver takes the record when the first byte is at most 2 and the second at least 2, so
  // the pair must enclose 2; a pair 3, 3 would be dropped.
  record[n++] = 2;
  record[n++] = 2;
  n += put_text(record + n, Netgame.name, MULTI_GAME_NAME_LEN);
  const uint32_t values[6] = {static_cast<uint32_t>(Netgame.level), static_cast<uint32_t>(Netgame.num_players),
                              static_cast<uint32_t>(Netgame.max_players), static_cast<uint32_t>(Netgame.difficulty),
                              static_cast<uint32_t>(lowest_level()), static_cast<uint32_t>(highest_level())};
  for (uint32_t v : values) {
    net_put32(record + n, v);
    n += 4;
  }
  end_record(record, n);
  return n;
}

// Sends the first request and each repeat. It is built anew every time, so a repeat carries the
// character and checksums of that moment, and it sets the time of the next repeat.
void send_jn_rqst_now() {
  JoinCharacter c;
  selected_character(&c);
  uint32_t sums[2];
  checksums(sums);
  uint8_t record[MULTI_RECORD_HEAD + 32 + 16 + 24];
  int n = put_head(record, JN_RQST);
  n += put_text(record + n, c.name, 32);
  n += put_text(record + n, Multi_join.password, MULTI_PASSWORD_LEN);
  for (uint32_t v : {c.character_word, c.completion_bits, c.level, c.player_word, sums[0], sums[1]}) {
    net_put32(record + n, v);
    n += 4;
  }
  end_record(record, n);
  multi_send_to_address(record, n, Multi_join.game.addr);
  Multi_join.resend_at = now_ms() + MULTI_JOIN_RESEND_MS;
}

// Goes out to a bare address, since a refused machine has no player record. If the answer is lost,
// the joiner's next request brings another one.
void deny(int code, const net_addr& to) {
  uint8_t record[MULTI_RECORD_HEAD + 4];
  int n = put_head(record, DENY_JN);
  net_put32(record + n, static_cast<uint32_t>(code));
  n += 4;
  end_record(record, n);
  multi_send_to_address(record, n, to);
  net_debug("Refused a join with code %d\n", code);
}

// Both records can be lost on the way. That is repaired from the other side: the joiner repeats
// its request, and handle_jn_rqst answers a pending joiner by calling this again.
void send_acceptance(NetPlayer* p) {
  uint8_t record[MULTI_RECORD_HEAD + 32 + 2 + 24];
  int n = build_actv_gm(record);
  multi_send_to_address(record, n, p->addr);
  n = put_head(record, ACPT_JN);
  float factor = Netgame.factor;
  uint32_t factor_bits;
  // The float travels as its bit pattern in a 32-bit word, 1.0 as 0x3F800000, and handle_acpt_jn
  // copies the bits back, so no precision is lost.
  std::memcpy(&factor_bits, &factor, 4);
  for (uint32_t v : {p->player_id, Net_player->player_id, factor_bits}) {
    net_put32(record + n, v);
    n += 4;
  }
  end_record(record, n);
  multi_send_unreliable(record, n, p, true);
}

// Null both when no join is pending and when the pending id no longer has a player record;
// end_stale_pending_join tells the two apart by the flag.
NetPlayer* pending_player() { return Netgame.pending_id >= 0 ? multi_find_player_by_id(Netgame.pending_id) : nullptr; }

// The id and the flag have to change together: the connection filter and the time-outs go by the
// id, the refusal of further joiners by the flag.
void end_pending_join() {
  Netgame.pending_id = -1;
  Netgame.flags &= ~NETGAME_FLAG_JOIN_PENDING;
}

// A pending joiner whose record went (kicked before it connected) would
// keep every later join refused as "another player is joining".
void end_stale_pending_join() {
  if ((Netgame.flags & NETGAME_FLAG_JOIN_PENDING) && !pending_player()) end_pending_join();
}

// Only the machine whose join the host accepted may open a connection to
// it, and only while it waits for that machine.
bool connect_filter(const net_addr& from) {
  if (!multi_local_is_host() || Netgame.state != 1) return false;
  NetPlayer* p = pending_player();
  return p && p->reliable_socket < 0 && psnet_same_address(p->addr, from, true) == 0;
}

// A status reaches the host once the connection is confirmed: the reliable
// layer refuses to send before, and a status lost there would leave the
// host waiting for a joiner that waits for it. The newest one is told.
void report_status() {
  if (!Net_player || Net_player->reliable_socket < 0) return;
  const int status = static_cast<int>(Net_player->status);
  // Status 0 and 1 come before acceptance and are not reported. Statuses that pass while the
  // connection is still unconfirmed are skipped: handle_acpt_jn sets 2 and then 3, and if the
  // connection is confirmed later the host hears just 3.
  if (status == 0 || status == 1 || status == g_reported_status) return;
  if (net_get_reliable_socket_status(Net_player->reliable_socket) != NW_STATUS_CONNECTED) return;
  // With every send slot waiting for an acknowledgement the layer refuses
  // the packet: it is told at a later frame instead of never.
  if (nw_unacked_count(Net_player->reliable_socket) >= NW_MAX_SLOTS) return;
  // Marked as told before the send, whose outcome is not looked at. That is why the connection and
  // its free slots are tested above; a status refused after this line would not be repeated from
  // here.
  g_reported_status = status;
  multi_send_ct_stat(Net_player, true);
}

// ---- handlers -------------------------------------------------------------

void handle_gm_qury(const uint8_t*, int, const net_addr& from) {
  // Only a game waiting in its room answers, so a game that has begun a level no longer shows up
  // in a refreshed browser.
  if (!multi_local_is_host() || Netgame.state != 1) return;
  uint8_t record[MULTI_RECORD_HEAD + 32 + 2 + 24];
  const int n = build_actv_gm(record);
  multi_send_to_address(record, n, from);
}

void handle_actv_gm(const uint8_t* p, int length, const net_addr& from) {
  if (p[0] > 2 || p[1] < 2 || !g_browser_active) return;
  BrowserEntry e;
  int used = 0;
  // 2 leading bytes and 24 bytes of words are kept out of the name's share, so a name that is
  // found guarantees the words behind it. With the name "Duel" the body is 2 + 5 + 24 = 31 bytes:
  // 5 are available, used is 5, and the words start at p + 7.
  if (!take_text(p + 2, length - 2 - 24, MULTI_GAME_NAME_LEN, e.name, &used)) {
    net_debug("ACTV_GM: a game name that does not end in its field\n");
    return;
  }
  // One entry per address, and the first answer stays: later ones with other player counts change
  // nothing until a refresh clears the list.
  for (int i = 0; i < MULTI_BROWSER_SIZE; i++)
    if (g_browser_used[i] && psnet_same_address(g_browser[i].addr, from, true) == 0) return;
  const uint8_t* v = p + 2 + used;
  e.level = net_get32(v);
  e.players = static_cast<uint8_t>(net_get32(v + 4));
  e.max_players = static_cast<uint8_t>(net_get32(v + 8));
  e.difficulty = net_get32(v + 12);
  e.lowest = static_cast<uint8_t>(net_get32(v + 16));
  e.highest = static_cast<uint8_t>(net_get32(v + 20));
  e.addr = from;
  e.zero = 0;
  e.arrival_ms = now_ms();
  // Takes the lowest free slot. When every slot is used the game is dropped without a message.
  for (int i = 0; i < MULTI_BROWSER_SIZE; i++) {
    if (g_browser_used[i]) continue;
    g_browser[i] = e;
    g_browser_used[i] = true;
    char where[64];
    psnet_addr_to_string(where, sizeof where, from);
    console_printf("Found game \"%s\" at %s\n", e.name, where);
    return;
  }
}

void handle_jn_rqst(const uint8_t* p, int length, const net_addr& from) {
  if (!multi_local_is_host()) return;
  JoinCharacter c;
  char password[MULTI_PASSWORD_LEN] = {};
  int used = 0, pos = 0;
  // The last 24 bytes are the six words and are held back from both texts. For the name "Ann" and
  // an empty password the body is 4 + 1 + 24 = 29 bytes: the name may use 5 and takes 4, the
  // password may use 1 and takes it, and the words start at offset 5.
  if (!take_text(p, length - 24, 32, c.name, &used)) {
    net_debug("JN_RQST: a player name that does not end in its field\n");
    return;
  }
  pos = used;
  if (!take_text(p + pos, length - pos - 24, MULTI_PASSWORD_LEN, password, &used)) {
    net_debug("JN_RQST: a password that does not end in its field\n");
    return;
  }
  pos += used;
  c.character_word = net_get32(p + pos);
  c.completion_bits = net_get32(p + pos + 4);
  c.level = net_get32(p + pos + 8);
  c.player_word = net_get32(p + pos + 12);
  const uint32_t theirs[2] = {net_get32(p + pos + 16), net_get32(p + pos + 20)};

  // The joiner resends its request while no answer has reached it: the
  // pending joiner is answered again, anyone else listed is not.
  if (NetPlayer* listed = multi_find_player_by_address(from, true)) {
    if (static_cast<int>(listed->player_id) == Netgame.pending_id && listed->reliable_socket < 0) {
      send_acceptance(listed);
      return;
    }
    net_debug("JN_RQST from player %u, already in the game\n", listed->player_id);
    return;
  }

  uint32_t ours[2];
  checksums(ours);
  const int level = static_cast<int>(c.level);
  end_stale_pending_join();
  // The first test that fails gives the code, so their order decides what the joiner is told: a
  // wrong password is reported only when level and data already fit. Difficulty 1 needs completion
  // bit 25 and difficulty 2 bit 26. With a host of level 10, 3 below and 5 above, levels 7 to 15
  // pass.
  int code = 0;
  if (Netgame.state != 1) code = DENY_STARTED;
  else if (theirs[0] != ours[0] || theirs[1] != ours[1]) code = DENY_DATA_MISMATCH;
  else if (multi_list_count() >= Netgame.max_players) code = DENY_FULL;
  else if (Netgame.difficulty != 0 && !(c.completion_bits & (1u << ((24 + Netgame.difficulty) & 31))))
    code = DENY_DIFFICULTY;
  // No level is chosen until the host picks one, and none can be locked.
  else if (Netgame.level >= 0 && !multi_level_unlocked(c.completion_bits, Netgame.level, Netgame.difficulty))
    code = DENY_LEVEL_LOCKED;
  else if (level < lowest_level()) code = DENY_LEVEL_TOO_LOW;
  else if (level > highest_level()) code = DENY_LEVEL_TOO_HIGH;
  else if (Netgame.flags & NETGAME_FLAG_JOIN_PENDING) code = DENY_JOIN_PENDING;
  else if (std::strcmp(password, Netgame.password) != 0) code = DENY_PASSWORD;
  else if (multi_list_count() >= MAX_NET_PLAYERS) code = DENY_SERVER_ERROR;
  if (code) {
    deny(code, from);
    return;
  }
  // The lowest free id is given out, so ids of players who left are used again: with 0 and 2 taken
  // the joiner becomes 1.
  uint32_t id = 0;
  while (id < MAX_NET_PLAYERS && multi_find_player_by_id(static_cast<int>(id))) id++;
  NetPlayer* joiner = id < MAX_NET_PLAYERS ? multi_alloc_player() : nullptr;
  if (!joiner) {
    deny(DENY_SERVER_ERROR, from);
    return;
  }
  // A connection the host still holds to this machine belongs to a game it
  // left: it would take every packet of the new one.
  nw_close_address(from);
  joiner->player_id = id;
  joiner->status = 2;
  // A negative socket marks a joiner that is accepted but not connected. connect_filter and
  // host_accept both look for that mark before they let the connection in.
  joiner->reliable_socket = -1;
  joiner->flags = 0;
  joiner->addr = from;
  joiner->character_word = c.character_word;
  joiner->completion_bits = c.completion_bits;
  std::memcpy(joiner->name, c.name, sizeof joiner->name);
  // The joiner takes a place in the player list at once, which the test for a full game counts,
  // but Netgame.num_players rises only when host_accept gets its connection.
  Netgame.flags |= NETGAME_FLAG_JOIN_PENDING;
  Netgame.pending_id = static_cast<int>(id);
  // Starts the time limit that host_drop_players enforces. Repeated requests do not restart it,
  // because they are answered further up.
  Netgame.pending_ms = now_ms();
  char where[64];
  psnet_addr_to_string(where, sizeof where, from);
  console_printf("Accepted %s as player %u (%s)\n", joiner->name, id, where);
  send_acceptance(joiner);
}

void handle_acpt_jn(const uint8_t* p, int, const net_addr& from) {
  // Status 1 means a request is open. A second acceptance, caused by a repeated request, finds
  // status 3 and is ignored, so the connection is not opened twice.
  if (!Net_player || Net_player->status != 1 || !Multi_join.chosen) return;
  // Only the game this machine asked may take it in.
  if (psnet_same_address(from, Multi_join.game.addr, true) != 0) return;
  const uint32_t own_id = net_get32(p), host_id = net_get32(p + 4), factor_bits = net_get32(p + 8);
  // The ids come off the wire and are used to find players, so both must be in range. Equal ids
  // would give this machine and the host's record the same number.
  if (own_id >= MAX_NET_PLAYERS || host_id >= MAX_NET_PLAYERS || own_id == host_id) {
    net_debug("ACPT_JN with player ids %u and %u\n", own_id, host_id);
    return;
  }
  std::memcpy(&Netgame.factor, &factor_bits, 4);
  // A game left a moment ago may still be closing its connection to this
  // very host.
  multi_close_pending_connections();
  int socket_id = -1;
  nw_ConnectToServer(&socket_id, from);
  // Status is still 1 and the timers still run here, so the repeated request draws a new
  // acceptance, and with it a new attempt, until the give-up time.
  if (socket_id < 0) {
    console_printf("Could not connect to the game's host\n");
    return;  // the next request tries again
  }
  Multi_join.result = JOIN_ACCEPTED;
  Multi_join.timers = false;
  Net_player->player_id = own_id;
  Net_player->reliable_socket = socket_id;
  std::memcpy(Netgame.name, Multi_join.game.name, sizeof Netgame.name);
  // A level not chosen yet is -1, travels in ACTV_GM as 0xFFFFFFFF and becomes -1 again through
  // this cast.
  Netgame.level = static_cast<int32_t>(Multi_join.game.level);
  // The game's difficulty, as its announcement gave it, rules the loot here too.
  Netgame.difficulty = Multi_join.game.difficulty <= 2 ? static_cast<int>(Multi_join.game.difficulty) : 0;
  // Provisional: each GM_STAT from the host that passes its checks replaces this count.
  Netgame.num_players = 1;
  Multi_host_id = static_cast<int>(host_id);
  Multi_host_addr = from;
  // The host's record lets its records through; the new-player exchange
  // fills in the rest of it.
  if (NetPlayer* host = multi_alloc_player()) {
    host->player_id = host_id;
    host->addr = from;
    host->flags = NETPLAYER_FLAG_HOST;
    host->status = 3;
    std::snprintf(host->name, sizeof host->name, "%s", "host");
  }
  multi_handles_set_client(true);
  game_flags_clear(GF_SINGLE_PLAYER);
  game_flags_set(GF_NETWORKED);
  console_printf("Joined \"%s\" as player %u\n", Netgame.name, own_id);
  multi_set_local_status(2);
  // On a client this call only writes the field and sends nothing, so the pair ends at stage 1, in
  // which handle_gm_stat takes the level and the start signal.
  multi_set_netgame_state(0);
  multi_set_netgame_state(1);
  if (g_hooks.request_state) g_hooks.request_state(GAME_STATE_LOBBY_WAIT);
  // In the game's own lobby, waiting for the host to choose the level.
  multi_set_local_status(3);
}

void handle_deny_jn(const uint8_t* p, int, const net_addr& from) {
  if (!Net_player || Net_player->status != 1 || !Multi_join.chosen) return;
  if (psnet_same_address(from, Multi_join.game.addr, true) != 0) return;
  const uint32_t code = net_get32(p);
  console_printf("Join failure: code %u: %s\n", code, multi_deny_text(static_cast<int>(code)));
  // The reset sets the result to JOIN_NONE, so the code has to be stored after it. It also puts
  // the status back to 0, which makes later copies of the refusal do nothing.
  multi_join_reset();
  Multi_join.result = static_cast<int>(code);
}

// A client follows the host's stage here. It answers each step with its own status, which the host
// waits for in host_progress before it moves on.
void handle_gm_stat(const uint8_t* p, int length, const net_addr& from) {
  if (!from_host(from)) return;
  const int stage = static_cast<int>(net_get32(p));
  const int players = static_cast<int>(net_get32(p + 4));
  // These lengths mirror multi_build_gm_stat: stage and player count make 8 bytes, stages 1 and 2
  // add three words for 20, and stage 5 adds one byte for 9.
  const int expected = (stage == 1 || stage == 2) ? 20 : stage == 5 ? 9 : 8;
  if (length != expected || stage < 0 || stage > 5 || players < 0 || players > MAX_NET_PLAYERS) {
    net_debug("GM_STAT of %d bytes for stage %d dropped\n", length, stage);
    return;
  }
  int level = Netgame.level;
  int32_t start_word = Netgame.start_word;
  if (length == 20) {
    level = static_cast<int32_t>(net_get32(p + 8));
    start_word = static_cast<int32_t>(net_get32(p + 12));
    // -1 stands for no level chosen. Anything else is used as an index into Level_unlock_rows by
    // multi_start_level, so it is bounded before it is stored.
    if (level < -1 || level >= NUM_LEVEL_UNLOCK_ROWS) {
      net_debug("GM_STAT with level %d dropped\n", level);
      return;
    }
  }
  Netgame.num_players = players;
  bool acted = false;
  // Goes by the stage this machine is in, and below 5 a step is taken only to the next one: a
  // client in stage 2 that hears 4 stays in 2. Repeats of the current stage therefore do no harm.
  switch (Netgame.state) {
    case 1:
      if (Net_player->status == 3) Net_player->flags |= NETPLAYER_FLAG_INFO_SENT;
      Netgame.level = length == 20 ? level : -1;
      if (stage == 2) {
        Netgame.start_word = start_word;
        acted = true;
        // The stage is written before the level starts, and the return skips the common ending,
        // which would write and print it a second time.
        Netgame.state = 2;
        console_printf("Changing netgame state to %d\n", stage);
        multi_start_level(-1);
        return;
      }
      break;
    case 2:
      if (stage == 3) {
        // The data goes out before status 6 is reported; from 6 on, frame_work waits until every
        // listed player's data has arrived and then sets 7.
        if (g_hooks.send_player_data) g_hooks.send_player_data();
        multi_set_local_status(6);
        acted = true;
      }
      break;
    case 3:
      if (stage == 4) {
        // At 8 frame_work waits until the objects are mapped to the host's handles, then reports
        // 9.
        multi_set_local_status(8);
        acted = true;
      }
      break;
    case 4:
      if (stage == 5) {
        if (g_hooks.leave_ui_mode) g_hooks.leave_ui_mode();
        multi_set_local_status(10);
        acted = true;
      }
      break;
    case 5: {
      if (length == 9) {
        // While a level runs the client mirrors the host's UI mode. It acts only when the two
        // differ, so the repeated GM_STAT does not enter or leave the mode again and again.
        const bool host_ui = p[8] != 0;
        const bool ours = g_hooks.in_ui_mode && g_hooks.in_ui_mode();
        if (host_ui && !ours && g_hooks.enter_ui_mode) g_hooks.enter_ui_mode();
        if (!host_ui && ours && g_hooks.leave_ui_mode) g_hooks.leave_ui_mode();
      }
      // The host has left the running level. A chosen level is started directly, even from stage
      // 1; with level -1 multi_start_level sends this machine back to the room at status 3.
      if (stage == 1 || stage == 2) {
        Netgame.level = level;
        Netgame.state = stage;
        console_printf("Changing netgame state to %d\n", stage);
        multi_start_level(start_word);
        return;
      }
      break;
    }
    default:
      break;
  }
  if (acted) {
    console_printf("Changing netgame state to %d\n", stage);
    Netgame.state = stage;
  }
}

// Both sides use this: the host learns of a client from that client, and a client learns of the
// others from the host, which passes the reports on.
void handle_ct_stat(const uint8_t* p, int, const net_addr& from) {
  const int id = static_cast<int>(net_get32(p));
  const uint32_t status = net_get32(p + 4);
  if (status > MAX_STATUS) return;
  NetPlayer* sender = multi_find_player_by_address(from, true);
  if (!sender) return;
  if (multi_local_is_host()) {
    // A client speaks for itself only.
    if (static_cast<int>(sender->player_id) != id) {
      net_debug("CT_STAT from player %u for player %d ignored\n", sender->player_id, id);
      return;
    }
  } else if (!(sender->flags & NETPLAYER_FLAG_HOST)) {
    return;
  }
  NetPlayer* target = multi_find_player_by_id(id);
  if (!target) {
    net_debug("Unable to process client status packet -- unknown netid %d\n", id);
    return;
  }
  if (multi_local_is_host()) {
    // A client says each change of its status through its connection, in
    // order, and repeats the status it has in datagrams while a level
    // starts and runs. A repeat held up on the way can land after the
    // change that followed it: taken, it would put a player who is back in
    // the room at 10, where no repeat ever corrects it and the next level
    // never starts.
    if (multi_packet_reliable()) {
      // This is the mark datagrams are measured against: with 3 said in order, a late datagram
      // saying 10 is dropped. As long as the mark is negative, datagrams are taken as they come.
      target->ordered_status = static_cast<int32_t>(status);
    } else if (target->ordered_status >= 0 && status != static_cast<uint32_t>(target->ordered_status)) {
      net_debug("CT_STAT %u from player %d out of order (said %d in order) ignored\n", status, id,
                target->ordered_status);
      return;
    }
  }
  target->status = status;
  if (multi_local_is_host()) {
    // Status 3 from the joiner ends its pending join, and from then on the next JN_RQST is no
    // longer refused with DENY_JOIN_PENDING.
    if (status == 3 && id == Netgame.pending_id) end_pending_join();
    // Comes after all the checks above, so a report the host ignored does not spread to the other
    // clients.
    multi_relay_reliable(from);
  }
}

void handle_srv_req(const uint8_t* p, int length, const net_addr& from) {
  if (!multi_local_is_host()) return;
  NetPlayer* sender = multi_find_player_by_address(from, true);
  if (!sender || sender == Net_player) return;
  const uint32_t service = net_get32(p);
  // The services from SRV_TAKE_GROUND_ITEM to SRV_PICK_DOOR carry service, player id and argument,
  // 12 bytes. The range test relies on their values being contiguous, here and in
  // multi_send_srv_req, so a new service without an argument must lie outside it.
  if (service >= SRV_TAKE_GROUND_ITEM && service <= SRV_PICK_DOOR && length < 12) {
    net_debug("SRV_REQ %u of %d bytes dropped\n", service, length);
    return;
  }
  // The requester is the player whose connection carried the record, never
  // the id the record names.
  const uint32_t argument = length >= 12 ? net_get32(p + 8) : 0;
  switch (service) {
    case SRV_PAUSE:
      // The other clients follow through the UI byte of the GM_STAT in stage 5, not through this
      // record.
      if (g_hooks.enter_ui_mode) g_hooks.enter_ui_mode();
      return;
    case SRV_RESUME:
      if (g_hooks.leave_ui_mode) g_hooks.leave_ui_mode();
      return;
    case SRV_TAKE_GROUND_ITEM:
      // The argument is a client's word, so the object's type is looked up on the host. Without
      // the object_type hook, item and container requests are dropped.
      if (!g_hooks.object_type || g_hooks.object_type(static_cast<int32_t>(argument)) != OBJECT_GROUND_ITEM) return;
      break;
    case SRV_OPEN_CONTAINER:
    case SRV_PICK_CONTAINER:
      if (!g_hooks.object_type || g_hooks.object_type(static_cast<int32_t>(argument)) != OBJECT_CONTAINER) return;
      break;
    case SRV_OPEN_DOOR:
    case SRV_CLOSE_DOOR:
    case SRV_PICK_DOOR:
      break;
    default:
      net_debug("WARNING: unknown service request type -- %u\n", service);
      return;
  }
  if (g_hooks.service) g_hooks.service(static_cast<int>(sender->player_id), service, argument);
}

void handle_new_mon(const uint8_t*, int, const net_addr& from) {
  // The host's creatures are its own; a client takes the wipe from the host only.
  if (!from_host(from)) return;
  if (g_hooks.destroy_monsters) g_hooks.destroy_monsters();
}

// ---- the host's frame ------------------------------------------------------

// A link given up says what it last heard and sent, and when: a peer that
// went quiet, a path that lost its way and a machine that stopped serving
// its network look alike in the time-out alone.
void log_link(uint32_t player_id, int socket) {
  char line[320];
  if (nw_describe(socket, line, sizeof line) > 0) console_printf("Player %u's %s\n", player_id, line);
}

void host_drop_players() {
  // Runs from the end, so that removing a player does not disturb the places of those still to be
  // visited.
  for (int i = multi_list_count() - 1; i >= 0; i--) {
    NetPlayer* p = multi_list_at(i);
    if (!p || p == Net_player) continue;
    const bool pending = static_cast<int>(p->player_id) == Netgame.pending_id;
    // A join lasts until the joiner reports that it waits in the room, or
    // fifteen seconds: a joiner that connected and then fell silent would
    // otherwise refuse every other joiner until its connection timed out.
    // It was never announced, so it goes without a word to the others.
    if (pending && p->reliable_socket >= 0 && due(Netgame.pending_ms + MULTI_PENDING_JOIN_MS)) {
      console_printf("Player %u never reached the room\n", p->player_id);
      end_pending_join();
      multi_remove_player(p);
      // This joiner was counted in host_accept, so it is taken off again; the host itself keeps
      // the count at 1 or more. A joiner that never connected, further down, was not counted and
      // changes nothing.
      if (Netgame.num_players > 1) Netgame.num_players--;
      continue;
    }
    if (p->reliable_socket >= 0) {
      const int s = net_get_reliable_socket_status(p->reliable_socket);
      if (s == NW_STATUS_FREE || s == NW_STATUS_BROKEN || s == NW_STATUS_CLOSED) {
        console_printf("Player %u left the game (connection status %d)\n", p->player_id, s);
        // Described before the kick, while the record still names its connection.
        log_link(p->player_id, p->reliable_socket);
        if (pending) end_pending_join();
        // The others hear of a player whose connection failed.
        multi_kick_player(p, KICK_DROPPED);
      }
    } else if (!pending || due(Netgame.pending_ms + MULTI_PENDING_JOIN_MS)) {
      // Two kinds of player without a connection get here: the pending joiner once its time is up,
      // and a listed player who is not pending, who is removed without waiting.
      if (pending) {
        console_printf("Player %u never connected\n", p->player_id);
        end_pending_join();
      }
      multi_remove_player(p);
    }
  }
}

void host_accept() {
  net_addr addr;
  const int id = nw_AcceptConnection(&addr);
  // A negative id means nobody is waiting. One connection is taken per frame.
  if (id < 0) return;
  NetPlayer* p = multi_find_player_by_address(addr, true);
  // A connection is kept only for a listed player who has none yet. Any other is closed at once,
  // so it does not stay open without an owner.
  if (!p || p->reliable_socket >= 0) {
    int close_id = id;
    nw_NewCloseSocket(&close_id);
    return;
  }
  p->reliable_socket = id;
  // Counted before the GM_STAT below is built, so the first count the joiner hears includes
  // itself.
  Netgame.num_players++;
  // The host speaks first on the new connection: a joiner whose final
  // acknowledgement was lost is still confirming and may send nothing until
  // a packet from the host arrives. The game's stage is what it needs.
  uint8_t record[MULTI_RECORD_HEAD + 20];
  const int n = MULTI_RECORD_HEAD + multi_build_gm_stat(record + MULTI_RECORD_HEAD);
  put_head(record, GM_STAT);
  end_record(record, n);
  multi_send_reliable(record, n, p, true);
  multi_send_net_inf(p);
}

// The stage rises when every listed player, the host included, has exactly the awaited status: 5
// in stage 2, 7 in stage 3, 9 in stage 4. One player behind holds all the others. The step from 1
// to 2 is not made here but by multi_start_level.
void host_progress() {
  if (Netgame.state == 1) {
    for (int i = 0; i < multi_list_count(); i++) {
      NetPlayer* p = multi_list_at(i);
      if (p != Net_player && p->status == 3 && !(p->flags & NETPLAYER_FLAG_INFO_SENT)) {
        multi_send_new_inf(p);
        // The flag makes this happen once per player, although the loop runs every frame while the
        // game waits in its room.
        p->flags |= NETPLAYER_FLAG_INFO_SENT;
      }
    }
  } else if (Netgame.state == 2) {
    // Stage 3 begins with the host's player data, which the player-data
    // exchange provides.
    if (g_hooks.send_player_data && multi_all_players_status(5)) {
      // The host's data is sent before stage 3 is announced. The announcement makes the clients
      // send theirs, and status 6 lets the host wait for them in frame_work.
      g_hooks.send_player_data();
      multi_set_local_status(6);
      multi_set_netgame_state(3);
    }
  } else if (Netgame.state == 3) {
    if (multi_all_players_status(7)) {
      // The handle list goes out ahead of the announcement of stage 4, in which clients wait until
      // their objects are mapped.
      multi_send_obj_hnd();
      multi_set_local_status(8);
      multi_set_netgame_state(4);
    }
  } else if (Netgame.state == 4) {
    if (multi_all_players_status(9)) {
      if (g_hooks.leave_ui_mode) g_hooks.leave_ui_mode();
      multi_set_local_status(10);
      multi_set_netgame_state(5);
    }
  }
}
}  // namespace

// A code without a text gives an empty string, not null, because handle_deny_jn prints whatever
// code the wire brought.
const char* multi_deny_text(int code) {
  switch (code) {
    case DENY_STARTED: return "Game has already started.";
    case DENY_DATA_MISMATCH: return "Your data does not match the server's data.";
    case DENY_FULL: return "Game is full.";
    case DENY_DIFFICULTY: return "You cannot join games of that difficulty level yet.";
    case DENY_LEVEL_LOCKED: return "You have not unlocked that level yet.";
    case DENY_LEVEL_TOO_LOW: return "Your level is too low to join this game.";
    case DENY_LEVEL_TOO_HIGH: return "Your level is too high to join this game.";
    case DENY_JOIN_PENDING: return "Another player is joining -- try again in a few moments.";
    case DENY_PASSWORD: return "Incorrect password.";
    case DENY_SERVER_ERROR: return "An error occurred on the server.";
    default: return "";
  }
}

// Replaces the whole table: a hook left null in the new one is switched off, even if it was set
// before.
void multi_set_join_hooks(const MultiJoinHooks& hooks) { g_hooks = hooks; }
const MultiJoinHooks& multi_join_hooks() { return g_hooks; }

void multi_join_install_handlers() {
  multi_set_packet_handler(GM_QURY, handle_gm_qury);
  multi_set_packet_handler(ACTV_GM, handle_actv_gm);
  multi_set_packet_handler(JN_RQST, handle_jn_rqst);
  multi_set_packet_handler(ACPT_JN, handle_acpt_jn);
  multi_set_packet_handler(DENY_JN, handle_deny_jn);
  multi_set_packet_handler(GM_STAT, handle_gm_stat);
  multi_set_packet_handler(CT_STAT, handle_ct_stat);
  multi_set_packet_handler(SRV_REQ, handle_srv_req);
  multi_set_packet_handler(NEW_MON, handle_new_mon);
  nw_set_connect_filter(connect_filter);
}

// Returns players, game and join state to the start and installs the handlers again. The hooks and
// the browser's list are left as they are, so neither has to be set up again for a new game.
void multi_init() {
  multi_players_reset();
  g_reported_status = -1;
  g_frame_seen = false;
  Multi_host_addr = net_addr{};
  Multi_host_id = -1;
  Netgame = NetGame{};
  Multi_join = JoinState{};
  multi_packet_reset();
  multi_handle_map_reset();
  multi_handles_set_client(false);
  multi_join_install_handlers();
  multi_objects_install();
  multi_combat_install();
  multi_chat_install();
  multi_session_install();
  multi_trade_install();
}

bool multi_host_game(const char* name, const char* password, int max_players, int difficulty, int levels_below,
                     int levels_above) {
  // Tested before multi_init, so a failed call leaves the present state untouched.
  if (!psnet_started()) return false;
  multi_init();
  JoinCharacter c;
  selected_character(&c);
  Net_player = multi_alloc_player();
  // The host is marked and numbered 0 before the stage is set: multi_set_netgame_state reads the
  // host's level and announces the stage only for a host. Joiners get the lowest free id, so
  // theirs start at 1.
  Net_player->flags = NETPLAYER_FLAG_HOST;
  Net_player->player_id = 0;
  Net_player->character_word = c.character_word;
  Net_player->completion_bits = c.completion_bits;
  std::memcpy(Net_player->name, c.name, sizeof Net_player->name);
  std::snprintf(Netgame.name, sizeof Netgame.name, "%s", name ? name : "");
  std::snprintf(Netgame.password, sizeof Netgame.password, "%s", password ? password : "");
  // Kept between 1 and MAX_NET_PLAYERS: 0 becomes 1, a place for the host alone.
  Netgame.max_players = max_players < 1 ? 1 : max_players > MAX_NET_PLAYERS ? MAX_NET_PLAYERS : max_players;
  Netgame.difficulty = difficulty;
  Netgame.levels_below = levels_below;
  Netgame.levels_above = levels_above;
  Netgame.num_players = 1;
  game_flags_clear(GF_SINGLE_PLAYER);
  game_flags_set(GF_NETWORKED);
  multi_set_netgame_state(1);
  multi_set_local_status(3);
  if (g_hooks.tracker_register) g_hooks.tracker_register();
  if (g_hooks.request_state) g_hooks.request_state(GAME_STATE_LOBBY_WAIT);
  return true;
}

// On a client the factor comes off the wire as raw bits, so not-a-number, infinity, zero and
// negative values are replaced by 1 at each use.
float multi_game_factor() {
  return std::isfinite(Netgame.factor) && Netgame.factor > 0.0f ? Netgame.factor : 1.0f;
}

int multi_monster_level() {
  // Clamped as a float: a host's level from the wire times the factor may
  // pass what an int holds.
  const float v = std::trunc(static_cast<float>(Netgame.host_level) * multi_game_factor());
  // The fraction is dropped: level 10 with factor 1.25 gives 12.5, so 12. A result below 1 becomes
  // 1; the negated test would catch a not-a-number as well.
  if (!(v >= 1.0f)) return 1;
  return v >= 1.0e6f ? 1000000 : static_cast<int>(v);
}

// Writes the body without a head and returns 8, 9 or 20 bytes, so out needs room for 20.
// handle_gm_stat checks these exact lengths.
int multi_build_gm_stat(uint8_t* out) {
  int n = 0;
  net_put32(out + n, static_cast<uint32_t>(Netgame.state));
  net_put32(out + n + 4, static_cast<uint32_t>(Netgame.num_players));
  n += 8;
  if (Netgame.state == 1 || Netgame.state == 2) {
    net_put32(out + n, static_cast<uint32_t>(Netgame.level));
    net_put32(out + n + 4, static_cast<uint32_t>(Netgame.start_word));
    net_put32(out + n + 8, static_cast<uint32_t>(Netgame.host_level));
    n += 12;
  } else if (Netgame.state == 5) {
    out[n++] = (g_hooks.in_ui_mode && g_hooks.in_ui_mode()) ? 1 : 0;
  }
  return n;
}

void multi_send_gm_stat(bool reliable) {
  if (!multi_local_is_host()) return;
  uint8_t record[MULTI_RECORD_HEAD + 20];
  const int n = MULTI_RECORD_HEAD + multi_build_gm_stat(record + MULTI_RECORD_HEAD);
  put_head(record, GM_STAT);
  end_record(record, n);
  // Stage changes go through the connections and arrive in order. The repeats from frame_work go
  // as datagrams, where a lost one is made good by the next.
  if (reliable) multi_send_reliable_to_all(record, n, false);
  else multi_send_unreliable_to_all(record, n, true);
}

// On the host the reliable argument has no effect: it always tells all clients through their
// connections. A client sends to its host, reliably for a change and as a datagram for a repeat.
void multi_send_ct_stat(NetPlayer* player, bool reliable) {
  if (!player) return;
  uint8_t record[MULTI_RECORD_HEAD + 8];
  int n = put_head(record, CT_STAT);
  net_put32(record + n, player->player_id);
  net_put32(record + n + 4, player->status);
  n += 8;
  end_record(record, n);
  if (multi_local_is_host()) {
    multi_send_reliable_to_all(record, n, false);
  } else if (reliable) {
    multi_send_reliable(record, n, nullptr, true);
  } else {
    multi_send_unreliable(record, n, nullptr, true);
  }
}

void multi_set_netgame_state(int stage) {
  Netgame.state = stage;
  if (multi_local_is_host()) {
    if (stage == 1) {
      JoinCharacter c;
      selected_character(&c);
      // The host's level is read again on each entry to stage 1, so a character that gained levels
      // also moves the range of levels that may join.
      Netgame.host_level = static_cast<int>(c.level);
    }
    multi_send_gm_stat(true);
  }
}

// If the report cannot go out now, frame_work calls report_status again in later frames, so the
// status is not lost.
void multi_set_local_status(int status) {
  if (!Net_player) return;
  Net_player->status = static_cast<uint32_t>(status);
  console_printf("Local player status %d\n", status);
  report_status();
}

// Counts every listed player, the local one and a joiner still at status 2 included. An empty list
// gives true.
bool multi_all_players_status(int status) {
  for (int i = 0; i < multi_list_count(); i++)
    if (static_cast<int>(multi_list_at(i)->status) != status) return false;
  return true;
}

// ---- browser ---------------------------------------------------------------

void multi_browser_init() {
  g_browser_active = true;
  multi_browser_refresh();
}

void multi_browser_shutdown() {
  // Answers that arrive after this are dropped by handle_actv_gm, so the list stays empty until
  // the browser is opened again.
  g_browser_active = false;
  g_refresh_due = false;
  for (bool& used : g_browser_used) used = false;
}

bool multi_browser_active() { return g_browser_active; }

void multi_browser_refresh() { g_refresh_due = true; }

void multi_browser_frame() {
  if (g_refresh_due && g_browser_active) {
    g_refresh_due = false;
    psnet_dispatch_incoming();
    for (bool& used : g_browser_used) used = false;
    if (Multi_config.flags & MULTI_CFG_BROADCAST) {
      const uint8_t record[MULTI_RECORD_HEAD] = {GM_QURY, 0, 0};
      // A port of 0 in the configuration means this machine's own port, which reaches hosts that
      // use the same one.
      const uint16_t port = Multi_config.broadcast_port ? Multi_config.broadcast_port : psnet_local_port();
      psnet_broadcast(port, record, MULTI_RECORD_HEAD);
    }
    if ((Multi_config.flags & MULTI_CFG_USE_TRACKER) && g_hooks.tracker_query) g_hooks.tracker_query();
  }
  // The join timers run here even when the browser is closed, so a join needs this frame. Giving
  // up is tested before resending, so no request follows the time-out.
  if (Net_player && Net_player->status == 1 && Multi_join.timers) {
    if (due(Multi_join.give_up_at)) {
      console_printf("Join failure: the game did not answer\n");
      // Leaves the result at JOIN_NONE, so a time-out looks different from a refusal, which leaves
      // its code there.
      multi_join_reset();
    } else if (due(Multi_join.resend_at)) {
      send_jn_rqst_now();
    }
  }
}

int multi_browser_count() {
  int n = 0;
  for (bool used : g_browser_used) n += used ? 1 : 0;
  return n;
}

// The index counts used slots, not places in the table: with slots 0 and 3 used, index 1 gives
// slot 3. A negative or too large index gives null. A refresh may refill the slot, so the pointer
// should not be kept.
const BrowserEntry* multi_browser_at(int index) {
  for (int i = 0; i < MULTI_BROWSER_SIZE; i++)
    if (g_browser_used[i] && index-- == 0) return &g_browser[i];
  return nullptr;
}

void multi_send_gm_qury(const net_addr& to) {
  const uint8_t record[MULTI_RECORD_HEAD] = {GM_QURY, 0, 0};
  multi_send_to_address(record, MULTI_RECORD_HEAD, to);
}

// ---- join ------------------------------------------------------------------

void multi_send_jn_rqst(const BrowserEntry& game, const char* password) {
  if (!Net_player) {
    Net_player = multi_alloc_player();
    if (!Net_player) return;
  }
  JoinCharacter c;
  selected_character(&c);
  std::memcpy(Net_player->name, c.name, sizeof Net_player->name);
  // The entry is copied, so a refresh of the browser during the join does not change which host's
  // answer is accepted.
  Multi_join.game = game;
  Multi_join.chosen = true;
  std::snprintf(Multi_join.password, sizeof Multi_join.password, "%s", password ? password : "");
  Multi_join.result = JOIN_SENT;
  // Set before sending, because the answers are taken only at status 1.
  multi_set_local_status(1);
  send_jn_rqst_now();
  Multi_join.give_up_at = now_ms() + MULTI_JOIN_GIVE_UP_MS;
  Multi_join.timers = true;
}

// The player record stays, with status and flags cleared, so the next request uses it again
// instead of taking a new one.
void multi_join_reset() {
  Multi_join.timers = false;
  Multi_join.chosen = false;
  Multi_join.result = JOIN_NONE;
  if (Net_player) {
    Net_player->status = 0;
    Net_player->flags = 0;
  }
}

// ---- levels ----------------------------------------------------------------

void multi_set_game_level(int level) {
  // -1 takes the choice back. Other values outside the table leave the present level as it is.
  if (level < -1 || level >= NUM_LEVEL_UNLOCK_ROWS) return;
  Netgame.level = level;
  if (multi_local_is_host() && Netgame.state == 1) multi_send_gm_stat(true);
}

namespace {
bool g_all_multi_levels = false;
ConsoleCommand cc_all_multi_levels("all_multi_levels", "Lets every player play every multiplayer level", [] {
  if (Console_run) {
    // TRUE or FALSE sets the value; without an argument the command flips it.
    console_get_arg(ARG_TRUE | ARG_FALSE | ARG_NONE);
    if (Console_arg.type & ARG_TRUE) g_all_multi_levels = true;
    else if (Console_arg.type & ARG_FALSE) g_all_multi_levels = false;
    else g_all_multi_levels = !g_all_multi_levels;
  }
  if (Console_status) console_printf("All_multi_levels is %s\n", g_all_multi_levels ? "TRUE" : "FALSE");
});
}  // namespace

bool multi_all_levels_on() { return g_all_multi_levels; }

// Looks at each listed player, the host included, through the completion bits given at joining.
// Needs a chosen level, which multi_try_start tests first.
bool multi_all_have_level() {
  if (g_all_multi_levels) return true;
  for (int i = 0; i < multi_list_count(); i++) {
    const NetPlayer* p = multi_list_at(i);
    if (!multi_level_unlocked(p->completion_bits, Netgame.level, Netgame.difficulty)) return false;
  }
  return true;
}

bool multi_try_start() {
  if (!multi_local_is_host() || Netgame.state != 1 || Netgame.level < 0) return false;
  // Everyone must be at status 3, so a joiner still at 2 holds back the start until it reaches the
  // room or is dropped.
  if (!multi_all_have_level() || !multi_all_players_status(3)) return false;
  multi_start_level(Netgame.start_word);
  return true;
}

void multi_start_level(int32_t start_word) {
  if (Netgame.level < 0 || Netgame.level >= NUM_LEVEL_UNLOCK_ROWS) {
    // The way back to the room, taken with level -1 after a level. The host then announces stage
    // 1, and clients still in stage 5 come back through this same branch.
    multi_set_local_status(3);
    if (g_hooks.request_state) g_hooks.request_state(GAME_STATE_LOBBY_WAIT);
    if (multi_local_is_host()) multi_set_netgame_state(1);
    return;
  }
  // Two steps: Netgame.level is a row of the unlock table, and that row names the entry in
  // Level_scripts.
  const int index = Level_unlock_rows[Netgame.level].level;
  if (index < 0 || index >= NUM_LEVEL_SCRIPTS) return;
  char level[64], script[68];
  // The name is cut to 63 characters, so script, with its 68 bytes, has room for the added "_m1"
  // and the NUL: 63 + 3 + 1 = 67. A level "abc" runs with "abc_m1".
  std::snprintf(level, sizeof level, "%s", Level_scripts[index].name);
  std::snprintf(script, sizeof script, "%s_m1", level);
  Netgame.start_word = start_word;
  console_printf("Starting level %s with %s\n", level, script);
  if (g_hooks.start_level) g_hooks.start_level(level, script);
  // The UI mode lasts through the start and is left on host and clients alike when stage 5 begins.
  if (g_hooks.enter_ui_mode) g_hooks.enter_ui_mode();
  multi_set_local_status(4);
  if (multi_local_is_host()) multi_set_netgame_state(2);
}

// Status 5 is what the host awaits from every player in stage 2, so a machine that never gets here
// keeps the whole game there.
void multi_level_start_done() {
  if (!Net_player) return;
  multi_set_local_status(5);
}

// ---- services --------------------------------------------------------------

void multi_send_srv_req(uint32_t service, uint32_t argument) {
  // Does nothing on the host, which is the machine that carries the services out.
  if (!Net_player || multi_local_is_host()) return;
  uint8_t record[MULTI_RECORD_HEAD + 12];
  int n = put_head(record, SRV_REQ);
  net_put32(record + n, service);
  n += 4;
  if (service >= SRV_TAKE_GROUND_ITEM && service <= SRV_PICK_DOOR) {
    net_put32(record + n, Net_player->player_id);
    net_put32(record + n + 4, argument);
    n += 8;
  }
  end_record(record, n);
  multi_send_reliable(record, n, nullptr, true);
}

void multi_send_new_mon() {
  if (!multi_local_is_host()) return;
  const uint8_t record[MULTI_RECORD_HEAD] = {NEW_MON, 0, 0};
  multi_send_reliable_to_all(record, MULTI_RECORD_HEAD, true);
}

// ---- the frame -------------------------------------------------------------

namespace {

// Packets are handled before statuses and stages are looked at, so a report that arrived this
// frame can move the game on in the same frame. Without a local player, only the part up to the
// trade frame runs.
void frame_work() {
  psnet_dispatch_incoming();
  if (g_hooks.tracker_frame) g_hooks.tracker_frame();
  // The lobby's game list runs the browser; until it exists the frame does.
  multi_browser_frame();
  multi_receive_packets();
  multi_session_frame();
  trade_frame();
  if (!Net_player) return;
  if (Net_player->status == 6) {
    bool all = true;
    // The local player's own record is in the list, so its flag has to be set too before status 7
    // is reached.
    for (int i = 0; i < multi_list_count(); i++) all = all && (multi_list_at(i)->flags & NETPLAYER_FLAG_DATA_RECEIVED);
    if (all) multi_set_local_status(7);
  }
  // The host's objects are their own network handles; a client's wait for
  // the host's handle list.
  if (Net_player->status == 8 && (multi_local_is_host() || multi_all_objects_mapped())) multi_set_local_status(9);
  // Repeats are sent only from status 4 on, while a level starts or runs. In the room a change is
  // said once, through the connection.
  const bool reporting = Net_player->status >= 4 && due(Netgame.status_ms + MULTI_STATUS_INTERVAL_MS);
  if (multi_local_is_host()) {
    host_drop_players();
    if (Netgame.state == 1) host_accept();
    host_progress();
    if (reporting) {
      Netgame.status_ms = now_ms();
      multi_send_gm_stat(false);
    }
  } else if (Net_player->reliable_socket >= 0) {
    const int s = net_get_reliable_socket_status(Net_player->reliable_socket);
    if (s == NW_STATUS_FREE || s == NW_STATUS_BROKEN || s == NW_STATUS_CLOSED) {
      console_printf("Lost the connection to the host (connection status %d)\n", s);
      // The link is described before leaving, while the connection can still be asked about. The
      // return keeps the lines below from using the player record after the game was left.
      log_link(static_cast<uint32_t>(Multi_host_id), Net_player->reliable_socket);
      multi_leave_game(LEAVE_DROPPED, false);
      return;
    }
    // Called every frame because a status may have been set before the connection was confirmed or
    // while every send slot was taken.
    report_status();
    if (reporting) {
      Netgame.status_ms = now_ms();
      multi_send_ct_stat(Net_player, false);
    }
  }
}

// A machine whose network frame stops for seconds answers nothing and
// resends nothing meanwhile: its peers give it up at their time-out. The
// log says so, so that a drop can be told from a path that lost the words.
void note_frame_gap() {
  if (!Net_player) {
    g_frame_seen = false;
    return;
  }
  const uint32_t now = now_ms();
  // The unsigned difference stays right when the counter wraps. The first frame of a game is left
  // out, as it has no earlier one to measure from.
  if (g_frame_seen && now - g_last_frame_ms >= MULTI_FRAME_GAP_LOG_MS)
    console_printf("Network frame: %u ms since the last one (status %u)\n", now - g_last_frame_ms,
                   Net_player->status);
  g_last_frame_ms = now;
  g_frame_seen = true;
}

}  // namespace

// What this frame and the one before gathered leaves by the frame's end.
void multi_do_frame() {
  note_frame_gap();
  frame_work();
  multi_flush_send_buffers();
}

void multi_end_pending_join_entering_room() {
  // Only a pending join whose player record is gone is cleared. A joiner still on its way in keeps
  // its place and its time limit.
  if (multi_local_is_host()) end_stale_pending_join();
}
