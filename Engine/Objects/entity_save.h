#pragma once
// The living entity's record in the save image (living_entity::save and
// living_entity::load). The image keeps one slot of
// living_entity_save_record_size() bytes per entity; a record that does not
// fit makes the save fail.
//
// Layout, little-endian and packed. Head: u32 type, 3 x f32 position, f32
// heading, i32 placement (the level's index of the start slot or navpoint
// the entity was placed at, -1 none), u32 object flags, u32 state. Live
// types 4, 5, 9: four status entries, u16 level, f32 hp, f32 max hp base,
// u16 ap, u16 max ap base, u32 stance, the AI's data, the spawner slot
// (u32 time left, u32 count, u8 flag). Player characters (7): four status
// entries, 9 x i32 item index of equipment slots 0-8 (-1 empty), 36 x u32
// party timers' time left, 36 x u8 statistics, u16 level, u32 experience,
// f32 hp, f32 max hp base, u16 ap, u16 max ap base, u32 stance, the AI's
// data. Dead types: nothing more. Tail: u8 death move when down. A whole
// slot ends with a boss's stage (u32, 0 none) and the checksum of the
// entity's character type name (u32); both 0 in saves made before they
// were kept.
// A status entry: u8 mode, u8 slot, u8 source (restored as none), u32 time
// left of the end, u32 time left of the tick, u32 spell, f32 strength.
// Times left are ms, SAVE_TIME_UNSET for a timer that was not running.
// A record is refused whole when its place lies outside the level or its hit
// points outside 0 to the entity's maximum (its base with its equipment's
// bonus); the writer keeps hit points inside that range.
#include <cstdint>

#include "quarn/math/vector.h"

class living_entity;

constexpr int SAVE_ENTITY_SLOT_SIZE = 380;
constexpr int SAVE_STATUS_ENTRIES = 4;
constexpr int SAVE_EQUIPMENT_SLOTS = 9;
constexpr int SAVE_PARTY_TIMERS = 36;
constexpr int SAVE_STATS = 36;
constexpr int32_t SAVE_TIME_UNSET = 1072800000;
constexpr int SAVE_HEAD_SIZE = 32;
constexpr int SAVE_STATUS_ENTRY_SIZE = 19;

constexpr int SAVE_ENTITY_KIND_AT = SAVE_ENTITY_SLOT_SIZE - 4;
constexpr int SAVE_ENTITY_STAGE_AT = SAVE_ENTITY_SLOT_SIZE - 8;
// The stage word holds the stage in its low byte; this bit says that a turn
// the fight takes only once (the Phoenix Rider's rebirth) is behind it.
constexpr uint32_t SAVE_BOSS_ONCE_DONE = 0x100;

int living_entity_save_record_size();
// The checksum of the character type name a whole slot was saved with, 0
// when it does not say; and the object type its record starts with.
uint32_t living_entity_saved_kind(const uint8_t* slot, int size);
uint32_t living_entity_saved_type(const uint8_t* slot, int size);
// The layout of the records, kept beside them in the save: 2 since the AI's
// data holds the behaviour class (10 bytes), 3 since it holds the time spent
// in its state, a disabling state's time and the sneaking left (22 bytes).
// Saves from before the layout was kept carry 0 and cannot tell a 6-byte AI
// part from a 10-byte one; those of layout 2 still load. Since layout 4 a
// fallen hero's record is a hero's whole (gear, statistics, level,
// experience, points and AI); before it held only the head and tail.
constexpr uint32_t LIVING_ENTITY_SAVE_VERSION = 4;
constexpr uint32_t LIVING_ENTITY_SAVE_HERO_KEPT = 4;
constexpr uint32_t LIVING_ENTITY_SAVE_OLDEST = 2;
uint32_t living_entity_save_version();
// The layout of the records a loader is about to read (the save's own word,
// LIVING_ENTITY_SAVE_OLDEST up to the current one); the current one until
// told otherwise. The AI's part is the only one whose length depends on it.
void living_entity_set_load_version(uint32_t layout);
uint32_t living_entity_load_version();

struct SpawnerSlot {
  int32_t timer = -1;  // game-clock timestamp
  int32_t count = -1;
  uint8_t flag = 0;
};

// What the record needs of the AI, the party, the level and its spawners.
struct EntitySaveHooks {
  // The AI's own data: written into room bytes (its length, -1 when it does
  // not fit), its length in a record of a layout (-1 when malformed), and
  // read back.
  int (*ai_save)(const living_entity* e, uint8_t* out, int room) = nullptr;
  int (*ai_length)(const uint8_t* in, int room, uint32_t layout) = nullptr;
  void (*ai_load)(living_entity* e, const uint8_t* in, int length) = nullptr;
  int32_t* (*party_timers)(living_entity* e) = nullptr;  // 36 timestamps, null none
  int32_t (*placement_index)(const living_entity* e) = nullptr;
  void (*placement_restore)(living_entity* e, int32_t index) = nullptr;
  bool (*spawner_get)(const living_entity* e, SpawnerSlot* out) = nullptr;
  void (*spawner_set)(living_entity* e, const SpawnerSlot& in) = nullptr;
  // Whether a place lies within the level's bounds; a record placed outside
  // them is refused like one placed at no number. Null: any finite place.
  bool (*inside_level)(const vector& pos) = nullptr;
  // A boss's stage word (its stage in its module, 0 none, and
  // SAVE_BOSS_ONCE_DONE), and a saved one given back.
  int (*boss_stage)(const living_entity* e) = nullptr;
  void (*boss_stage_restore)(living_entity* e, int stage) = nullptr;
};
void entity_save_set_hooks(const EntitySaveHooks& hooks);
