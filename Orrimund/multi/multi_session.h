#pragma once
// Players entering, leaving and finishing levels in a networked game: the
// player info the host gives a joiner and the others (NET_INF, NEW_INF),
// every player's hero with its equipment, skills, level and place
// (PLY_DAT, INV_EQP), completed levels and difficulties (L_CMPLT, D_CMPLT),
// the level watch that completes a level when its boss dies, and leaving,
// kicking and the end of the game (GM_OVER, LV_GAME, KICK_PL) with the
// "Game Over" popup.
//
// A client takes these records from the host it joined alone; the host
// takes a client's PLY_DAT, INV_EQP and LV_GAME only for that client's own
// player, whatever id the payload names.
#include <cstdint>

#include "Orrimund/multi/multi_players.h"
#include "quarn/math/vector.h"

class living_entity;

#define NET_INF 5
#define NEW_INF 6
#define PLY_DAT 7
#define GM_OVER 8
#define LV_GAME 9
#define INV_EQP 47
#define KICK_PL 54
#define L_CMPLT 55
#define D_CMPLT 56

#define MULTI_PLY_DAT_SIZE 167
#define MULTI_PLY_DAT_SLOTS 9
#define MULTI_PLY_DAT_BLOCK 84
#define MULTI_NUM_LEVEL_ROWS 25
// The completion mask: bits 0-24 levels, 25-27 difficulties 0-2.
#define MULTI_DIFFICULTY_BIT0 25

// Reasons of the "Game Over" popup (and of leaving).
#define LEAVE_KICKED 1
#define LEAVE_SERVER_ENDED 2
#define LEAVE_NO_MEMORY 3
#define LEAVE_LOAD_FAILED 4
#define LEAVE_STARTED_WITHOUT 5
#define LEAVE_DROPPED 6

// KICK_PL reasons.
#define KICK_DROPPED 0
#define KICK_KICKED 1
#define KICK_LEVEL_START 2

// The player info block of NET_INF and NEW_INF; NET_INF adds a byte, 1 when
// another follows and 2 on the last.
struct PlayerInfoRecord {
  uint32_t player = 0;
  uint32_t word = 0;
  uint32_t mask = 0;
  uint32_t status = 0;
  char name[32] = {};
  uint8_t more = 0;  // NET_INF only
  // type is NET_INF or NEW_INF.
  int write_record(uint8_t* out, int type) const;
  static bool read(const uint8_t* p, int length, int type, PlayerInfoRecord* out);
};

struct PlyDatRecord {
  uint32_t player = 0;
  int32_t handle = -1;
  int32_t equipment[MULTI_PLY_DAT_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  uint8_t block[MULTI_PLY_DAT_BLOCK] = {};
  uint32_t member_word = 0;
  uint16_t level = 1;
  uint32_t experience = 0;
  vector pos{0, 0, 0};
  uint8_t orient[17] = {};
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, PlyDatRecord* out);
};

struct InvEqpRecord {
  uint32_t player = 0;
  uint32_t slot = 0;
  int32_t index = -1;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, InvEqpRecord* out);
};

// LV_GAME: a reason and a player; KICK_PL: a player and a reason.
struct LvGameRecord {
  uint32_t reason = 0;
  uint32_t player = 0;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, LvGameRecord* out);
};
struct KickPlRecord {
  uint32_t player = 0;
  uint32_t reason = 0;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, KickPlRecord* out);
};
// GM_OVER, L_CMPLT and D_CMPLT carry one u32.
int multi_write_word_record(uint8_t* out, int type, uint32_t value);
bool multi_read_word_record(const uint8_t* p, int length, uint32_t* out);

// Host: the NET_INF series to a joiner whose connection is up: every other
// player's block, the last ending in 2.
void multi_send_net_inf(NetPlayer* joiner);
// Host: a player waiting in the game's lobby made known to the others.
void multi_send_new_inf(NetPlayer* player);
// This machine's own hero (its player's) to the others; the local record
// counts its data as given.
void multi_send_ply_dat(NetPlayer* player);
// A player character's equipment slot changed (index -1: emptied).
void multi_send_inv_eqp(living_entity* hero, int slot, int index);

// The completion mask's rules.
void multi_level_completed(int row);
void multi_difficulty_completed(int difficulty);
// The mask a player's completion of difficulty d gives (d 0-2).
uint32_t multi_difficulty_mask(uint32_t mask, int difficulty);

// The level watch: the row of the running level and its completion boss.
void multi_level_watch_start();
int multi_level_watch_row();
// The entity that completes the watched level when it dies; null none.
living_entity* multi_level_watch_boss();
// A creature died on this machine: the host completes the watched level
// when it was the boss (null: the boss is gone from the world). The
// session's frame looks for the boss's death itself.
void multi_level_watch_death(living_entity* dead);
// The completion boss of a row ("" for a row without one).
const char* multi_level_boss_name(int row);

// Host: removes a player (never the host) for a KICK_PL reason.
void multi_kick_player(NetPlayer* player, int reason);
// Leaves the networked game once: the host ends it for everyone, a client
// says goodbye to the host and shows why it left.
void multi_leave_game(int reason, bool quit);
// Tears the networked game down on this machine.
void multi_end_network_game(bool quit);
// The "Game Over" popup for a reason 1-6; false for any other.
bool multi_show_game_over(int reason);
const char* multi_game_over_text(int reason);

// A kicked player's connection (and a leaving client's) closes once the
// reliable layer has its last record's acknowledgement, or after this long.
#define MULTI_KICK_CLOSE_MS 5000
// Each network frame: connections that may now close.
void multi_session_frame();
// Each frame out of a networked game: a connection left behind (a leave's
// or a kick's) is still served until its last records are acknowledged.
void multi_closing_frame();
// Closes at once every connection still waiting for its last records to be
// acknowledged: a new connection is about to be made, and an old one to the
// same machine, or a later close of its reused socket id, would break it.
void multi_close_pending_connections();

// What these records need of the game. Unset hooks do nothing.
struct MultiSessionHooks {
  // Shows the "Game Over" popup with one "OK" button; on_ok runs when it is
  // pressed.
  void (*game_over_popup)(const char* text, void (*on_ok)()) = nullptr;
  // The networked game ends on this machine: the hero goes back into its
  // player file with this completion mask.
  void (*store_player)(uint32_t completion_mask) = nullptr;
  // Empties both party lists.
  void (*clear_party)() = nullptr;
  // A player left the game: his hero (a local handle) leaves this world and
  // the party bar. Never called for this machine's own hero.
  void (*remove_hero)(int32_t hero) = nullptr;
  // Asks for a game state (3 quit, 11 the lobby's chat room).
  void (*request_state)(int state) = nullptr;
};
void multi_set_session_hooks(const MultiSessionHooks& hooks);
const MultiSessionHooks& multi_session_hooks();

// A seam for tests: every record this module sends goes to the tap (player
// -1: to all, or to the host from a client).
using MultiSessionTap = void (*)(int player, const uint8_t* record, int length);
void multi_session_set_tap(MultiSessionTap tap);

void multi_session_install();
void multi_session_reset();
