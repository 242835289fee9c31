#pragma once
// Joining a networked game: the game a host makes, the browser of games
// found on the local network, the join handshake with its ten refusals, the
// netgame stage every machine follows and each player's status, and the
// host's service requests. Every text taken from a received record must end
// inside its field or the record is dropped; every address is compared with
// its port, since two game processes on one machine differ only by port.
#include <cstdint>

#include "Orrimund/multi/multi_players.h"
#include "quarn/network/psnet.h"

#define MULTI_BROWSER_SIZE 100
#define MULTI_GAME_NAME_LEN 32
#define MULTI_PASSWORD_LEN 16
#define MULTI_JOIN_RESEND_MS 7000
#define MULTI_JOIN_GIVE_UP_MS 28000
#define MULTI_PENDING_JOIN_MS 15000
#define MULTI_STATUS_INTERVAL_MS 500
// A network frame this long after the one before is logged.
#define MULTI_FRAME_GAP_LOG_MS 3000

// Networked-game flags.
#define NETGAME_FLAG_JOIN_PENDING (1u << 2)

// Join results: 0 none, 1 sent, 2 accepted, 3..12 the refusal codes.
#define JOIN_NONE 0
#define JOIN_SENT 1
#define JOIN_ACCEPTED 2
#define DENY_FULL 3
#define DENY_PASSWORD 4
#define DENY_STARTED 5
#define DENY_SERVER_ERROR 6
#define DENY_JOIN_PENDING 7
#define DENY_DATA_MISMATCH 8
#define DENY_LEVEL_TOO_LOW 9
#define DENY_LEVEL_TOO_HIGH 10
#define DENY_DIFFICULTY 11
#define DENY_LEVEL_LOCKED 12

// Service requests a client asks of the host.
#define SRV_PAUSE 0
#define SRV_RESUME 1
#define SRV_TAKE_GROUND_ITEM 2
#define SRV_OPEN_CONTAINER 3
// A client asks to close a door with 4 and to open it with 5.
#define SRV_CLOSE_DOOR 4
#define SRV_OPEN_DOOR 5
#define SRV_PICK_CONTAINER 6
#define SRV_PICK_DOOR 7

struct NetGame {
  char name[MULTI_GAME_NAME_LEN] = {};
  char password[MULTI_PASSWORD_LEN] = {};
  int level = -1;  // row of the multiplayer level table, -1 none chosen
  int num_players = 0;
  int max_players = 4;
  int difficulty = 0;
  int host_level = 1;
  int levels_below = 0, levels_above = 0;
  int state = 0;  // the netgame stage, 0 before joining
  uint32_t flags = 0;
  float factor = 1.0f;
  int32_t start_word = -1;
  int pending_id = -1;  // the pending joiner's player id
  uint32_t pending_ms = 0;
  uint32_t status_ms = 0;
};
extern NetGame Netgame;

struct BrowserEntry {
  char name[MULTI_GAME_NAME_LEN] = {};
  uint32_t level = 0;
  uint8_t players = 0, max_players = 0;
  uint32_t difficulty = 0;
  uint8_t lowest = 0, highest = 0;
  net_addr addr;
  uint32_t zero = 0;
  uint32_t arrival_ms = 0;
};

struct JoinState {
  int result = JOIN_NONE;
  bool chosen = false;
  BrowserEntry game;
  char password[MULTI_PASSWORD_LEN] = {};
  uint32_t resend_at = 0, give_up_at = 0;
  bool timers = false;
};
extern JoinState Multi_join;

// The joiner's multiplayer character as a join request carries it.
struct JoinCharacter {
  char name[32] = {};
  uint32_t character_word = 0;
  uint32_t completion_bits = 0;
  uint32_t level = 1;
  uint32_t player_word = 0;
};

// The refusal's text as the joiner shows it; "" for a code that is none.
const char* multi_deny_text(int code);

// Empties the player list and every multiplayer module's state; the
// handlers of this module are installed in the packet table.
void multi_init();
void multi_join_install_handlers();

// Host: makes the game with this machine's player as host, stage 1, status 3.
// False when the transport is not running.
bool multi_host_game(const char* name, const char* password, int max_players, int difficulty, int levels_below,
                     int levels_above);

// True when every listed player has the status (also for an empty list).
bool multi_all_players_status(int status);
void multi_set_netgame_state(int stage);
void multi_set_local_status(int status);
void multi_send_gm_stat(bool reliable);
void multi_send_ct_stat(NetPlayer* player, bool reliable);
// The GM_STAT payload of this machine's game now; its length (8, 9 or 20).
int multi_build_gm_stat(uint8_t* out);

// Browser.
void multi_browser_init();
void multi_browser_shutdown();
bool multi_browser_active();
void multi_browser_refresh();
// A refresh asked for runs here; a join attempt's resend and give-up too.
void multi_browser_frame();
int multi_browser_count();
const BrowserEntry* multi_browser_at(int index);
// Sends GM_QURY to one address (as for each game the tracker lists).
void multi_send_gm_qury(const net_addr& to);

// Host, entering the pre-game room: ends a pending join whose joiner is no
// longer listed. A joiner the host accepted and that is still connecting
// keeps its place: ending its join would drop a player already let in.
void multi_end_pending_join_entering_room();

// Join (client).
void multi_send_jn_rqst(const BrowserEntry& game, const char* password);
void multi_join_reset();

// Levels.
void multi_set_game_level(int level);
bool multi_all_have_level();
// The developer's all_multi_levels switch: every level open to everyone.
bool multi_all_levels_on();
// Starts the chosen level when every player has it open and status 3.
bool multi_try_start();
void multi_start_level(int32_t start_word);
// The level has been loaded on this machine (status 5).
void multi_level_start_done();

// The game factor the game's creator drew: 1 when what came is no factor.
float multi_game_factor();
// The level a client's creatures take from the host's own hero data: the
// host's experience level times the game factor, whole, and at least 1.
int multi_monster_level();

// Services.
void multi_send_srv_req(uint32_t service, uint32_t argument);
void multi_send_new_mon();

// The network frame: socket drain, records, then the stage's work.
void multi_do_frame();

// Services the joining code needs from the world and the game, filled by
// the game (tests put in fakes). A null hook does nothing (answers 0).
struct MultiJoinHooks {
  // The local player's multiplayer character; false when none is chosen.
  bool (*selected_character)(JoinCharacter* out) = nullptr;
  // The two checksums of the game tables that every machine must share.
  void (*data_checksums)(uint32_t out[2]) = nullptr;
  // Starts the level by its name and multiplayer script.
  void (*start_level)(const char* level, const char* script) = nullptr;
  // Asks for a game state (14 waits for the level, as the lobby will).
  void (*request_state)(int state) = nullptr;
  void (*enter_ui_mode)() = nullptr;
  void (*leave_ui_mode)() = nullptr;
  bool (*in_ui_mode)() = nullptr;
  // A world object's type (3 ground item, 11 container), -1 when none.
  int (*object_type)(int32_t handle) = nullptr;
  // Service requests the host carries out for a player.
  void (*service)(int player_id, uint32_t service, uint32_t argument) = nullptr;
  // Destroys every local world object of types 4, 5 and 9.
  void (*destroy_monsters)() = nullptr;
  // The game tracker's part of the frame (drain, poll, queries) and the
  // game made or withdrawn at the tracker; the tracker module fills them.
  void (*tracker_frame)() = nullptr;
  // A browser refresh's question to the tracker (with its source bit on).
  void (*tracker_query)() = nullptr;
  void (*tracker_register)() = nullptr;
  void (*tracker_withdraw)() = nullptr;
  // The host's own player data (PLY_DAT) sent to all: the step from stage 2
  // to 3 waits for it.
  void (*send_player_data)() = nullptr;
};
void multi_set_join_hooks(const MultiJoinHooks& hooks);
const MultiJoinHooks& multi_join_hooks();
