/*
 * Applies the editor's changes to the running level: a creature's team and level, doors, clickable
 * meshes, ambient sounds and the items lying at navpoints. Each operation writes straight into the
 * live tables or the entity, so there is no separate editor copy to keep in step. Doors and clicks
 * are reached by mesh index, ambient sounds by navpoint position, and level items through the
 * index kept in the navpoint. Operations that can refuse return false, and several of them also
 * fill a message for the developer.
 */
#include "levelscripts/editor/editor_objects.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/s3d/level_objects.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/script_world.h"

// Teams 0 and 1 make the entity neutral, 2 and 3 a creature; a boss keeps its type whatever its
// team. Numbers outside 0 to 3 change nothing.
void editor_set_team(living_entity* e, int team) {
  if (!e || team < 0 || team > 3) return;
  if (e->type != OBJ_BOSS) e->type = team <= 1 ? OBJ_NEUTRAL : OBJ_CREATURE;
  e->set_team(team);
}

// A level above 0 is explicit and brings its own experience. With 0 or less the placement loses
// its explicit mark and the level and experience are copied from the leader, if one is given.
// Either way the points and skills are then rescaled from the character type, not from the
// entity's present values, so repeated calls do not compound.
bool editor_set_level(living_entity* e, int level, const living_entity* leader, std::string* message) {
  if (!e || !e->character) return false;
  ScriptPlacement* place = script_placement_set(e->handle);
  if (level > 0) {
    // The level is stored in 16 signed bits, hence the cap.
    e->level = static_cast<int16_t>(std::min(level, 32767));
    e->experience = xp_for_level(e->level);
    if (place) place->explicit_level = true;
  } else {
    if (leader) {
      e->level = leader->level;
      e->experience = leader->experience;
    }
    if (place) place->explicit_level = false;
  }
  const Character_info& ci = *e->character;
  // A factor of level / 0 is no number: the points stay as they were.
  if (ci.level <= 0) {
    *message = "Unable to rescale creature -- its character type has a base level of 0.";
    return false;
  }
  // A level 6 creature of a base level 4 type has factor 1.5: 25 hit points give 37.5 and round to
  // 38.
  const float factor = static_cast<float>(e->level) / static_cast<float>(ci.level);
  auto scaled = [factor](int base) { return std::trunc(static_cast<float>(base) * factor + 0.5f); };
  // The maximum must be written before the current points, which are capped by get_max_points.
  e->max_hp_base = scaled(ci.max_hit_points);
  e->hp = std::min(scaled(ci.hit_points), static_cast<float>(e->get_max_points(0)));
  e->max_ap_base = static_cast<uint16_t>(std::min(scaled(ci.max_ability_points), 32767.0f));
  e->ap = static_cast<int16_t>(std::min(scaled(ci.ability_points), static_cast<float>(e->get_max_points(1))));
  for (int i = 0; i < NUM_STATS && i < NUM_SKILLS; i++) {
    if (i == 2) continue;  // the third is no skill the level raises
    // Skills drop their fraction where points round: 35 at factor 1.5 is 52.5 and becomes 52. The
    // cap of 100 also keeps the value within a byte.
    e->stats[i] = static_cast<uint8_t>(std::min(100.0f, std::trunc(ci.skills[i] * factor)));
  }
  return true;
}

// --- the level's objects ---------------------------------------------------------------------

namespace {

DoorSound door_sound(const EditorDoorSound& s) {
  return door_sound_make(s.file.empty() ? nullptr : s.file.c_str(), s.min_range, s.volume, s.rolloff);
}

// The record holds volume on a scale of 255, the window as a fraction, so 51 shows as 0.2. A
// record without a name gives the default, empty sound.
EditorDoorSound window_sound(const DoorSound& s) {
  EditorDoorSound out;
  if (!s.name) return out;
  out.file = s.name;
  out.min_range = s.min_range;
  out.volume = s.volume / 255.0f;
  out.rolloff = s.rolloff;
  return out;
}

}  // namespace

bool editor_door_get(int mesh, EditorDoor* out) {
  const LevelMovableMesh* m = level_mesh_movable_info(mesh);
  if (!m) return false;
  out->open = window_sound(m->open_sound_info);
  out->close = window_sound(m->close_sound_info);
  out->locked = (m->door_flags & MOVABLE_LOCKED) != 0;
  // Rounds to the nearest percent, since a float product may fall just under the whole number.
  out->pick_percent = static_cast<int>(std::lround(m->lock_value * 100.0f));
  out->key_item = m->key_item;
  return true;
}

void editor_door_lock(int mesh, bool locked) {
  LevelMovableMesh* m = level_mesh_movable_info(mesh);
  const LevelMeshInstance* inst = level_mesh_get(mesh);
  if (!m || !inst) return;
  if (locked) m->door_flags |= MOVABLE_LOCKED;
  else m->door_flags &= ~MOVABLE_LOCKED;
  bool open = false, was_locked = false;
  // The lock is also kept in a two-stage state under the mesh's name. Reading it first lets the
  // open half be written back unchanged.
  level_two_stage_get(inst->name, &open, &was_locked);
  level_two_stage_set(inst->name, open, locked);
}

bool editor_door_set(int mesh, const EditorDoor& door) {
  LevelMovableMesh* m = level_mesh_movable_info(mesh);
  if (!m) return false;
  m->open_sound_info = door_sound(door.open);
  m->close_sound_info = door_sound(door.close);
  // Registration takes the sound records just filled in, so it has to follow them.
  m->open_sound = door_sound_register(m->open_sound_info);
  m->close_sound = door_sound_register(m->close_sound_info);
  editor_door_lock(mesh, door.locked);
  // An unlocked door keeps neither pick chance nor key: they become 0 and -1.
  m->lock_value = door.locked ? static_cast<float>(door.pick_percent) * 0.01f : 0.0f;
  m->key_item = door.locked ? door.key_item : -1;
  return true;
}

// Finds the mesh's click record or adds one; null when none could be added.
ClickRecord* editor_click_for(int mesh) {
  for (int i = 0; i < click_count(); i++)
    if (click_at(i)->mesh == mesh) return click_at(i);
  const int c = click_add(mesh);
  return c >= 0 ? click_at(c) : nullptr;
}

bool editor_click_set(int mesh, const char* message, bool give, int count, std::string* error) {
  // The table's strings end at a double quote: one in the text would leave
  // the saved table unreadable.
  if (std::strchr(message, '"')) {
    *error = "A click message cannot hold a double quote.";
    return false;
  }
  ClickRecord* c = editor_click_for(mesh);
  if (!c) {
    *error = "Unable to add click object -- the level's click table is full.";
    return false;
  }
  // Text longer than the record's buffer is cut to fit.
  std::snprintf(c->message, sizeof c->message, "%s", message);
  c->give = give ? count : 0;
  return true;
}

void editor_click_remove(int mesh) { click_remove(mesh); }

bool editor_ambient_set(const Navpoint& n, const char* file, float min_range, float volume, float rolloff,
                        float delay_seconds) {
  // A sound already found at this position is replaced, not joined by a second.
  const int old = ambient_sound_find(n.pos);
  if (old >= 0) ambient_sound_remove(old);
  AmbientSoundInfo info;
  std::snprintf(info.sound, sizeof info.sound, "ambient\\%s", file);
  info.pos = n.pos;
  info.min_range = min_range;
  info.volume = volume;
  info.rolloff = rolloff;
  info.delay = delay_seconds;
  // Without a hook to create emitters the result is -1, which counts as failure, and no record is
  // added.
  info.emitter = Script_world.ambient_emitter_create ? Script_world.ambient_emitter_create(info.sound, n.pos) : -1;
  if (info.emitter < 0) return false;
  return ambient_sound_add_info(info);
}

// If the records at places 0 and 1 are named "-000" and "-001" after the level, the search tries
// 000, then 001, and returns 002. Case is ignored in the comparison.
std::string editor_level_item_free_name() {
  const std::string base = Level_position.level;
  std::string name = base + "-000";
  // Past a record of that name, the number after its place; and again from
  // the start, until no record has the name.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < level_item_count(); i++)
      if (!strcasecmp(level_item_at(i)->name, name.c_str())) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s-%.3d", base.c_str(), i + 1);
        name = buf;
        changed = true;
        break;
      }
  }
  return name;
}

bool editor_level_item_set(Navpoint* n, int item, int count, std::string* message) {
  if (!n) return false;
  // An index outside the table counts as no item, so a new record is made instead of a wrong one
  // edited.
  const int at = n->level_item >= 0 && n->level_item < level_item_count() ? n->level_item : -1;
  // Item 0 is valid; a negative item or a count of 0 or less means removal.
  if (item < 0 || count <= 0) {
    if (at >= 0) level_item_delete(at);
    n->level_item = -1;
    level_items_replace();
    return true;
  }
  if (at >= 0) {
    LevelItemEntry* e = level_item_edit(at);
    e->item = item;
    e->count = count;
  } else {
    LevelItemEntry e{};
    std::snprintf(e.name, sizeof e.name, "%s", editor_level_item_free_name().c_str());
    std::snprintf(e.script, sizeof e.script, "%s", Level_position.script);
    e.item = item;
    e.count = count;
    // Record and navpoint point at each other: the record takes the navpoint here, and the
    // navpoint takes the index once the add has succeeded.
    e.nav = n;
    e.event_level = -1;
    const int added = level_item_add(e);
    if (added < 0) {
      *message = "Unable to add level item -- maximum level items reached.";
      return false;
    }
    n->level_item = added;
  }
  level_items_replace();
  return true;
}
