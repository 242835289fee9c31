// The party in the save's "LENT" part: the records' layout version, the
// party record (who is in it, who is controlled, and each member's unspent
// level-up points), then per member its type and name and one fixed slot
// holding the member's living-entity record (place, heading, points,
// level, experience, statuses, equipment, statistics). The level's creatures
// follow (when the second word says so): a count, then per creature its
// name key and its record. The level brings its creatures back at load, in
// the order it made them; each saved record goes to the next creature of its
// name in that order (wounded, moved or dead as saved, of the type a script
// left it), a record no creature of the level answers to makes its creature
// again, and a creature the save does not hold (cleared away before it) is
// taken out of the level. The creatures made again are set down in packs as
// a monster layout sets its creatures down, so a layout's packs fight as
// groups again.
#include "Orrimund/player/party_save.h"

#include <cmath>
#include <cstring>

#include "Engine/Objects/entity_save.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/party_controller.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/saved_names.h"
#include "Engine/gameflags.h"
#include "Orrimund/mlayout.h"
#include "Orrimund/player/party.h"
#include "levelscripts/savegame.h"
#include "quarn/math/matrix.h"
#include "quarn/os/console.h"

namespace {

// The second word of the part: 1 when the creatures follow the party.
constexpr uint32_t LENT_WITH_CREATURES = 1;
// Words of the party record after its first.
constexpr int PARTY_RECORD_ROOM = 8;

// A member's unspent points in one word; a count beyond a word's half is
// no count a game reaches.
uint32_t unspent_word(const PlayerRecord* p) {
  auto half = [](int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
  return half(p->unspent_stat_points) | half(p->unspent_skill_points) << 16;
}

// The level's creatures, live and dead, in the order of the entity records
// (the order the level made them in), without the party and its summons.
int level_creatures(living_entity** out) {
  int n = 0;
  for (living_entity& e : Living_entities) {
    if (e.type == OBJ_FREE || e.type == OBJ_PLAYER || e.type == OBJ_DEAD_PLAYER) continue;
    if (e.type != OBJ_NEUTRAL && e.type != OBJ_CREATURE && e.type != OBJ_BOSS && e.type != OBJ_DEAD_CREATURE &&
        e.type != OBJ_DEAD_BOSS)
      continue;
    if ((e.state & ES_SUMMONED) || (e.flags & OF_DELETE)) continue;
    out[n++] = &e;
  }
  return n;
}

bool save_creatures(SaveWriter& w) {
  living_entity* all[MAX_LIVING_ENTIITES];
  const int n = level_creatures(all);
  w.put_u32(static_cast<uint32_t>(n));
  for (int i = 0; i < n; i++) {
    w.put_u32(name_checksum(all[i]->get_name()));
    uint8_t slot[SAVE_ENTITY_RECORD_SIZE] = {};
    if (all[i]->save(slot, SAVE_ENTITY_RECORD_SIZE) < 0) return false;
    w.put_bytes(slot, SAVE_ENTITY_RECORD_SIZE);
  }
  return w.ok();
}

int type_by_checksum(uint32_t sum) {
  for (int i = 0; i < Num_character_infos; i++)
    if (Character_infos[i].name && name_checksum(Character_infos[i].name) == sum) return i;
  return -1;
}

// A saved creature no creature of the level answers to, made again of the
// character type its record names; null, with a console line naming it,
// when the record says of no type this game knows or cannot be loaded.
living_entity* recreate(uint32_t key, const uint8_t* slot) {
  const int type = type_by_checksum(living_entity_saved_kind(slot, SAVE_ENTITY_RECORD_SIZE));
  const uint32_t object_type = living_entity_saved_type(slot, SAVE_ENTITY_RECORD_SIZE);
  // Made in its live form; the record then lays it down when it is dead.
  int made = static_cast<int>(object_type);
  if (made == OBJ_DEAD_CREATURE) made = OBJ_CREATURE;
  if (made == OBJ_DEAD_BOSS) made = OBJ_BOSS;
  if (type < 0 || (made != OBJ_NEUTRAL && made != OBJ_CREATURE && made != OBJ_BOSS)) {
    console_printf("Saved creature %u has no match in the level and no type to be made of: left out\n", key);
    return nullptr;
  }
  living_entity* e = living_entity_try_create(made, type, vector(0, 0, 0), identity_matrix, 0, 1, true);
  if (!e) {
    console_printf("Saved creature %u of type %s: no room to make it again, left out\n", key,
                   Character_infos[type].name);
    return nullptr;
  }
  if (e->load(slot, SAVE_ENTITY_RECORD_SIZE) < 0) {
    console_printf("Saved creature %u of type %s does not load: left out\n", key, Character_infos[type].name);
    e->deinit();
    return nullptr;
  }
  e->place_at_point(e->pos, std::atan2(e->orient.forward.x, e->orient.forward.z), -1);
  return e;
}

bool load_creatures(SaveReader& r) {
  const uint32_t count = r.get_u32();
  if (!r.ok() || count > MAX_LIVING_ENTIITES) return false;
  living_entity* all[MAX_LIVING_ENTIITES];
  const int n = level_creatures(all);
  bool matched[MAX_LIVING_ENTIITES] = {};
  living_entity* remade[MAX_LIVING_ENTIITES];
  int remade_count = 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t key = r.get_u32();
    uint8_t slot[SAVE_ENTITY_RECORD_SIZE];
    if (!r.get_bytes(slot, SAVE_ENTITY_RECORD_SIZE)) return false;
    int at = 0;
    while (at < n && (matched[at] || name_checksum(all[at]->get_name()) != key)) at++;
    if (at == n) {
      // Made by something the level does not make again (a monster layout,
      // a script, a spawner's brood): made again from its record.
      if (living_entity* e = recreate(key, slot)) remade[remade_count++] = e;
      continue;
    }
    matched[at] = true;
    // A record that cannot be this creature's costs that creature its saved
    // state, not the whole save: it stays as the level made it.
    if (all[at]->load(slot, SAVE_ENTITY_RECORD_SIZE) < 0)
      console_printf("Saved creature %s (%u) does not fit the level's: left as the level made it\n",
                     all[at]->get_name(), key);
  }
  for (int i = 0; i < n; i++)
    if (!matched[i]) object_mark_deleted(all[i]);
  objects_delete_pending();
  // The save holds no groups: a layout's packs are found again where their
  // creatures were saved, in the order the layout made them (the records'
  // order), those that fell still marking their packs' places.
  party_regroup_packs(remade, remade_count, MLAYOUT_PACK_RADIUS);
  return true;
}

}  // namespace

bool party_save_members(SaveWriter& w) {
  w.put_tag("LENT");
  w.put_u32(living_entity_save_version());
  w.put_u32(LENT_WITH_CREATURES);
  uint32_t count = 0, controlled = 0xF;
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
    if (!member_entity(p)) continue;
    if (p == Selected_record) controlled = count;
    count++;
  }
  // The party record: members present and the controlled one, then each
  // member's unspent points (stat points low, skill points high), then room.
  w.put_u32((count & 0xFF) | controlled << 8);
  int words = 0;
  for (PlayerRecord* p = party_first(); p && words < PARTY_RECORD_ROOM; p = party_next(p)) {
    if (!member_entity(p)) continue;
    w.put_u32(unspent_word(p));
    words++;
  }
  for (; words < PARTY_RECORD_ROOM; words++) w.put_u32(0);
  w.put_u32(count);
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
    living_entity* e = member_entity(p);
    if (!e) continue;
    w.put_u32(name_checksum(e->get_name()));
    w.put_u32(name_checksum(Character_infos[p->type].name));
    char name[ENTITY_NAME_LEN] = {};
    std::memcpy(name, e->get_name(), strnlen(e->get_name(), ENTITY_NAME_LEN - 1));
    w.put_bytes(name, ENTITY_NAME_LEN);
    uint8_t slot[SAVE_ENTITY_RECORD_SIZE] = {};
    if (e->save(slot, SAVE_ENTITY_RECORD_SIZE) < 0) return false;
    w.put_bytes(slot, SAVE_ENTITY_RECORD_SIZE);
  }
  if (!save_creatures(w)) return false;
  w.put_u32(static_cast<uint32_t>(w.used() + 4));
  return w.ok();
}

namespace {
bool load_members(SaveReader& r);
}  // namespace

bool party_load_members(SaveReader& r) {
  if (!r.tag_is("LENT")) return false;
  // Records of a layout this game does not know would be read shifted; an
  // older one it knows is read in its own layout.
  const uint32_t layout = r.get_u32();
  if (layout < LIVING_ENTITY_SAVE_OLDEST || layout > living_entity_save_version()) return false;
  living_entity_set_load_version(layout);
  const bool ok = load_members(r);
  living_entity_set_load_version(living_entity_save_version());
  return ok;
}

namespace {
bool load_members(SaveReader& r) {
  const uint32_t parts = r.get_u32();
  if (parts > LENT_WITH_CREATURES) return false;
  const uint32_t word = r.get_u32();
  uint32_t unspent[PARTY_RECORD_ROOM];
  for (uint32_t& u : unspent) u = r.get_u32();
  const uint32_t count = r.get_u32();
  if (!r.ok() || count > MAX_PLAYER_RECORDS) return false;
  const uint32_t controlled = word >> 8 & 0xF;
  party_free_all();
  for (uint32_t i = 0; i < count; i++) {
    r.get_u32();  // the member's name key
    const int type = type_by_checksum(r.get_u32());
    char name[ENTITY_NAME_LEN];
    uint8_t slot[SAVE_ENTITY_RECORD_SIZE];
    if (!r.get_bytes(name, ENTITY_NAME_LEN) || !r.get_bytes(slot, SAVE_ENTITY_RECORD_SIZE)) return false;
    name[ENTITY_NAME_LEN - 1] = '\0';
    if (type < 0) return false;
    PlayerRecord* p = player_slot_alloc();
    p->type = type;
    living_entity* e = member_spawn(p, vector(0, 0, 0), identity_matrix, name[0] ? name : nullptr, i == controlled);
    if (!e) return false;
    if (i == controlled) Selected_record = p;
    if (i < PARTY_RECORD_ROOM) {
      p->unspent_stat_points = static_cast<int32_t>(unspent[i] & 0xFFFF);
      p->unspent_skill_points = static_cast<int32_t>(unspent[i] >> 16);
    }
    if (e->load(slot, SAVE_ENTITY_RECORD_SIZE) < 0) return false;
    e->place_at_point(e->pos, std::atan2(e->orient.forward.x, e->orient.forward.z), e->layer);
  }
  party_sort();
  if (Selected_record) member_take_control(Selected_record);
  // A member made before the one in control had nobody to join and heads a
  // group of his own: the party stands together behind the hero in control,
  // as in play; a fallen member is in none until he is raised.
  if (!game_is_networked() && Selected_entity) {
    for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
      living_entity* m = member_entity(p);
      if (!m || m == Selected_entity) continue;
      const bool fallen = (m->state & ES_DEAD) || m->type == OBJ_DEAD_PLAYER;
      if (!fallen && m->ai.group >= 0 && m->ai.group == Selected_entity->ai.group) continue;
      if (Party_hooks.group_leave) Party_hooks.group_leave(m);
      if (!fallen && Party_hooks.group_join) Party_hooks.group_join(m, Selected_entity);
    }
  }
  if (parts == LENT_WITH_CREATURES && !load_creatures(r)) return false;
  const uint32_t length = r.get_u32();
  return r.ok() && length == static_cast<uint32_t>(r.used());
}
}  // namespace
