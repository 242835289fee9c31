#pragma once
// Keeping the copies of one level in step: every machine runs the same
// level with its own creatures, ground items and containers; the host owns
// monsters, damage, experience, status effects, loot and containers, and
// each machine drives its own hero. The records here carry creation, the
// host's handles, paths and positions, the host's adjustments, the AI's
// switches, loot and containers.
//
// Records always carry the host's handles; a client maps them through
// multi_convert. A handler whose handle does not resolve does nothing.
// A client takes the host's records only from the host it joined; the
// host takes a client's record only when it acts for that client's own hero
// (or its summon), and relays it to the others.
#include <cstdint>

#include "Orrimund/multi/multi_convert.h"
#include "Orrimund/multi/multi_players.h"
#include "quarn/math/vector.h"

class living_entity;
class ground_item;
class container_object;

#define OBJ_HND 13
#define NEW_LEP 14
#define DEL_LEP 15
#define NEW_PTH 16
#define ADJ_HPS 18
#define ADJ_APS 19
#define ADJ_EXP 20
#define ADJ_SKL 21
#define SET_STS 22
#define CLR_STA 23
#define DISABLD 24
#define SWI_PTH 25
#define SWI_ATK 26
#define SWI2DIR 27
#define SWI_NOT_DIR 28
#define SWI_BSS 29
#define ITM_DRP 31
#define ITM_GET 32
#define CNT_OPN 33
#define CNT_CLS 34
#define CNT_PCK 35
#define COM_SEQ 30

// A path record within the 512-byte send buffer: 3 + 10 + 9 x 55 = 511.
#define MULTI_PATH_MAX_WAYPOINTS 55
#define MULTI_OBJ_HND_PER_RECORD 16
#define MULTI_SKILL_BYTES 36
#define MULTI_DROP_MAX_ITEMS 16
#define MULTI_NUM_STATUS_IDS 18
#define MULTI_MAX_ITEM_INDEX 520
#define MULTI_SMOOTH_INTERVALS 16

// The payloads. Each write_record puts the record's head (type, u16 length)
// and payload into out (at least MULTI_SEND_BUFFER_SIZE bytes) and answers
// the record's length; each read takes a payload and its length and answers
// false when the bytes are not a payload of its type.
struct NewLepRecord {
  uint32_t type_word = 0;
  uint32_t char_index = 0;
  int32_t handle = -1;
  float hp = 0.0f;
  vector pos{0, 0, 0};
  uint8_t orient[MULTI_ORIENT_BYTES] = {};
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, NewLepRecord* out);
};

struct PathWaypoint {
  float x = 0.0f, z = 0.0f;
  uint8_t flags = 0;
};
struct NewPthRecord {
  int32_t entity = -1;
  int32_t target = -1;
  int count = 0;
  PathWaypoint points[MULTI_PATH_MAX_WAYPOINTS];
  int8_t remaining = 0;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, NewPthRecord* out);
};

struct ObjUpdRecord {
  int32_t handle = -1;
  uint16_t pos[3] = {};
  uint16_t heading = 0;
  uint16_t node = 0;
  uint32_t mode = 0;  // the movement speed's f32 bits
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, ObjUpdRecord* out);
};

struct AdjHpsRecord {
  int32_t handle = -1;
  float hp_after = 0.0f;
  int32_t change = 0;
  int32_t attacker = -1;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, AdjHpsRecord* out);
};

struct AdjApsRecord {
  int32_t handle = -1;
  uint16_t before = 0, after = 0;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, AdjApsRecord* out);
};

struct AdjExpRecord {
  int32_t handle = -1;
  uint32_t amount = 0;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, AdjExpRecord* out);
};

struct AdjSklRecord {
  int32_t handle = -1;
  uint8_t skills[MULTI_SKILL_BYTES] = {};
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, AdjSklRecord* out);
};

struct SetStsRecord {
  int32_t handle = -1;
  uint32_t id = 0;
  uint32_t duration = 0, spell = 0, strength_bits = 0;
  int32_t source = -1;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, SetStsRecord* out);
};

struct ClrStaRecord {
  int32_t handle = -1;
  uint32_t id = 0;
  uint8_t flag = 0;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, ClrStaRecord* out);
};

// Kind 0 knocks down for ms; kind 1 stuns (the AI's get-up move).
struct DisabldRecord {
  int32_t handle = -1;
  uint8_t kind = 0;
  uint16_t ms = 0;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, DisabldRecord* out);
};

struct SwiPthRecord {
  int32_t handle = -1;
  uint8_t run = 0;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, SwiPthRecord* out);
};

struct SwiAtkRecord {
  int32_t attacker = -1, target = -1;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, SwiAtkRecord* out);
};

struct Swi2DirRecord {
  int32_t handle = -1;
  uint16_t target[3] = {};
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, Swi2DirRecord* out);
};

struct SwiNotDirRecord {
  int32_t handle = -1;
  vector pos{0, 0, 0};
  uint32_t node = 0;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, SwiNotDirRecord* out);
};

struct SwiBssRecord {
  int32_t handle = -1;
  uint32_t state = 0, sub_state = 0;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, SwiBssRecord* out);
};

struct DropItem {
  int32_t index = -1;
  uint32_t amount = 1;  // carried for gold only
};
struct ItmDrpRecord {
  uint32_t count = 0;
  float lock = 0.0f;
  int32_t holder = -1;
  uint16_t pos[3] = {};
  DropItem items[MULTI_DROP_MAX_ITEMS];
  int32_t look = -1;  // carried unless the holder is -1
  // gold_index: the item table's "Gold", whose entries carry an amount.
  int write_record(uint8_t* out, int gold_index) const;
  static bool read(const uint8_t* p, int length, int gold_index, ItmDrpRecord* out);
};

struct ItmGetRecord {
  uint32_t player = 0;
  int32_t handle = -1;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, ItmGetRecord* out);
};

struct CntOpnRecord {
  int32_t handle = -1;
  uint32_t player = 0;
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, CntOpnRecord* out);
};

struct CntClsRecord {
  uint32_t player = 0;
  int32_t handle = -1;
  uint32_t count = 0;
  int32_t items[MULTI_DROP_MAX_ITEMS] = {};
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, CntClsRecord* out);
};

struct CntPckRecord {
  uint32_t player = 0;
  int32_t handle = -1;
  uint32_t result = 0;  // 0 picked, 1 failed, 2 already unlocked
  int write_record(uint8_t* out) const;
  static bool read(const uint8_t* p, int length, CntPckRecord* out);
};

// OBJ_HND: the host's monsters, non-player characters and bosses by unique
// name, 16 to a record at most and fewer when long names would pass the
// send buffer. Calls send for each record built; answers the count.
int multi_build_obj_hnd(void (*send)(const uint8_t* record, int length, void* ctx), void* ctx);

// Whether every monster, non-player character and boss of this machine has
// the host's handle (a client's step from status 8 to 9).
bool multi_all_objects_mapped();

// The heading a position update carries: (yaw + pi) / (2 pi) x 65535.
uint16_t multi_heading_word(float yaw);
float multi_heading_yaw(uint16_t word);

// A path rebuilt node for node from its waypoints (Multi_path_type 0):
// each node's direction from the one before (the first from the entity),
// and its remaining distance the carried last byte plus every later
// segment's length.
struct RebuiltNode {
  vector pos{0, 0, 0};
  vector dir{0, 0, 0};
  uint8_t flags = 0;
  float remaining = 0.0f;
};
int multi_rebuild_path(const vector& from, const NewPthRecord& path, RebuiltNode* out);

// Multi_path_type: 0 rebuilds a received path, 1 plans towards it.
extern int Multi_path_type;

// The senders: each does nothing outside a networked game, and nothing while
// a received record is being applied (the host relays that one itself).
void multi_send_obj_hnd();
void multi_send_new_lep(living_entity* e);
void multi_send_new_pth(living_entity* e);
void multi_send_obj_upd(living_entity* e);
void multi_send_adj_hps(living_entity* e, int attacker);
void multi_send_adj_aps_record(living_entity* e, int after);
void multi_send_adj_exp(living_entity* e, int amount);
void multi_send_adj_skl(living_entity* e);
void multi_send_set_sts_record(living_entity* e, int id, int duration, int spell, float strength, int source);
void multi_send_clr_sta_record(living_entity* e, int id, bool end_effect);
void multi_send_disabld(living_entity* e, int kind, int ms);
void multi_send_swi_pth(living_entity* e, bool run);
void multi_send_swi_atk(living_entity* attacker, living_entity* target);
void multi_send_swi2dir(living_entity* e);
void multi_send_swi_not_dir(living_entity* e);
void multi_send_swi_bss(living_entity* boss, int state, int sub_state);
// Host: the loot of a dead creature: its holder (a bag, a lone gold item,
// or -1) and the bag's lock value.
void multi_send_itm_drp(living_entity* dead, int holder, float lock);
void multi_send_cnt_cls(int container, int count, const int32_t* taken);
// Host: a ground item was taken by a player (the host's own pick-up, or a
// client's through its service request).
void multi_send_itm_get(int player, int32_t handle);
// An attack that starts (the combat part's COM_SEQ payload): reliably, from
// the host to all and from a client to the host.
void multi_send_com_seq(const uint8_t* payload, int size);

// Host services for a client's player.
void multi_service_take_item(int player, int32_t handle);
void multi_service_open_container(int player, int32_t handle);
void multi_service_pick_container(int player, int32_t handle);

// The player using a container (-1 free) and its change.
int multi_container_user(const container_object* c);
void multi_set_container_user(const container_object* c, int player);

// The per-entity step's flags of a player character and the controlled
// hero's start, update every 100 ms and stop, and its place once a second
// while it stands idle (the AI driver calls it after each hero's AI ran).
void multi_hero_step(living_entity* e, uint32_t now_ms);

// The services these records need from the game: the party, the container
// screen, the HUD line and voices. Unset hooks do nothing.
struct MultiObjectHooks {
  void (*party_pickup)(ground_item* item) = nullptr;
  void (*open_container)(container_object* c) = nullptr;
  void (*hud_message)(const char* text) = nullptr;
  void (*voice)(living_entity* hero, int feedback) = nullptr;
  // Leaves the game for a reason of the "Game Over" list.
  void (*leave_game)(int reason) = nullptr;
};
void multi_set_object_hooks(const MultiObjectHooks& hooks);
const MultiObjectHooks& multi_object_hooks();

// A seam for tests and the fuzz target: every record these senders build
// goes to the tap instead of the network (player -1: to all, or to the
// host from a client).
using MultiObjectTap = void (*)(int player, const uint8_t* record, int length, bool reliable);
void multi_objects_set_tap(MultiObjectTap tap);

// What the level's other record modules share with these: the entity of a
// host handle, an object's host handle, who may act for an entity, the
// joined host, and sending (through the tap when one is set).
living_entity* multi_entity_of(int32_t wire);
int32_t multi_wire_handle(const living_entity* e);
bool multi_may_act_for(const net_addr& from, const living_entity* e);
bool multi_from_joined_host(const net_addr& from);
void multi_send_level_record(const uint8_t* record, int length, bool reliable, bool flush);
void multi_send_level_record_to(NetPlayer* player, const uint8_t* record, int length, bool flush);

// Installs the handlers in the packet table and clears the module's state.
void multi_objects_install();
void multi_objects_reset();
// A player is gone from the game: the containers he held open are free for
// the others, and whoever takes his id next starts his hero's smoothing
// afresh.
void multi_objects_player_gone(uint32_t player_id);
