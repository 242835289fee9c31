/*
 * Carries out what level scripts ask of the game: cutscenes with follow-up code, ambient sounds,
 * clickable objects, speech, party rewards, avoidance barriers, dialogue topics and doors. State
 * lives in fixed-size tables local to the file, and most requests that find their table full are
 * refused with a console line. Cutscene follow-ups work by swapping Level_hook_frame for
 * deferred_frame, which drains a queue one entry per frame and then gives the level its hook back.
 * Calls into the rest of the game go largely through optional hooks in Script_world and the shell,
 * tested before use. Used clickables are also recorded in the save image, so clicks_restore_used
 * can mark them again after the records are added.
 */
#include "levelscripts/script_ops.h"

#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/avoidance.h"
#include "Engine/characterinfo/saved_names.h"
#include "Engine/gameflags.h"
#include "Engine/gamesound/emitter.h"
#include "Engine/s3d/level_objects.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/script_world.h"
#include "levelscripts/shell.h"
#include "quarn/os/console.h"
#include "quarn/os/hook_tables.h"

namespace {

using AmbientSound = AmbientSoundInfo;
// Packed: the live sounds are entries 0 to Num_ambient - 1, so removing one moves the later ones
// down and changes their indices.
AmbientSound Ambient[MAX_AMBIENT_SOUNDS];
int Num_ambient = 0;

// Not packed: a removed record stays in place with mesh -1 until click_add reuses it, so the
// indices of the other records hold. Num_clicks is therefore the highest slot used so far, not the
// number of live records.
ClickRecord Clicks[MAX_CLICK_RECORDS];
int Num_clicks = 0;

// An entity of -1 marks a free slot. The polygon can be -1 in a taken slot too, when no barrier
// was made for the entity.
struct AvoidSlot {
  int32_t entity = -1;
  int32_t polygon = -1;
};
AvoidSlot Avoid[MAX_AVOID_SPLINES];

// Set when an SE_GAIN_ITEM event hands over the knife; it stays set until
// script_knife_marker_clear.
bool Knife_given = false;

// The frame hook kept aside while cutscenes play, and what runs after
// them, in the order they were asked for: two cutscenes started in one frame
// each get their continuation, and the level's hook comes back after the
// last. A scene asked for while no party member can see it waits in the
// same line, unplayed, until one can: the level's flag behind it is already
// spent, so a scene let go there would leave the story stuck for good (a boss
// who never turns). Those asked for after it wait behind it, in order.
#define MAX_CONTINUATIONS 16
// Counts the closing zero, so a waiting scene's name is cut after 63 characters and the cut name
// is the one played later.
#define WAITING_NAME_LEN 64
struct Deferred {
  void (*then)() = nullptr;
  bool waiting = false;  // not played yet
  char scene[WAITING_NAME_LEN] = {};
};
// Meaningful only while Level_hook_frame is deferred_frame; the level's own hook is not called
// during that time.
LevelHook Kept_frame_hook = nullptr;
HOOK_SINGLE(Kept_frame_hook);
Deferred Continuations[MAX_CONTINUATIONS];
int Num_continuations = 0;

// In solo mode, members the shell reports as held count as out of play: they get no experience and
// cannot make a scene visible.
bool excluded(const PlayerRecord* p) { return game_flags_test(GF_SOLO) && shell_member_held(p); }

// Needs an entity as well as a clear dead bit, so callers may use shell_member_entity(p) without a
// null test once this is true.
bool member_alive(const PlayerRecord* p) {
  const living_entity* e = shell_member_entity(p);
  return e && !(e->state & ES_DEAD) && !excluded(p);
}

// The first match in party order, dead or held members included; callers that care must test
// member_alive themselves.
PlayerRecord* member_of_type(int type) {
  for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p))
    if (shell_member_type(p) == type) return p;
  return nullptr;
}

// The shell's hook takes over the whole award when it is set; otherwise the amount is simply added
// to the entity's counter.
void add_xp(living_entity* e, int amount) {
  if (shell_party().add_experience) shell_party().add_experience(e, amount);
  else e->experience += static_cast<uint32_t>(amount);
}

// Declared apart from its body to carry the format attribute, which lets the compiler check the
// arguments against the format. Messages are cut at 255 characters.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  script_hud_message(text);
}

// Null both when no script character has the name and when its handle no longer leads to an
// entity, so callers need one test for both.
living_entity* character_named(const char* name) {
  ScriptCharacter* c = script_character_at(script_character_find(name));
  return c ? entity_from_handle(c->entity) : nullptr;
}

// Squared distance, to be compared with a squared limit: for a distance of 5 the callers test
// against 25 and save the square root.
float dist2(const vector& a, const vector& b) {
  const vector d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Gives an empty string, not null, for a bad index or a nameless mesh, so the result can go
// straight into comparisons and formats.
const char* mesh_name(int mesh) {
  const LevelMeshInstance* m = mesh >= 0 ? level_mesh_get(mesh) : nullptr;
  return m && m->name ? m->name : "";
}

bool anyone_sees() {
  for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p))
    if (member_alive(p)) return true;
  return false;
}

// Not a mere question: when the first three tests pass, the last one starts the scene. Call it
// once per attempt. False means that nothing plays and the continuation should run without it.
bool scene_starts(const char* cutscene) {
  return !No_cutscenes && !game_is_networked() && Script_world.cutscene_play && Script_world.cutscene_play(cutscene);
}

void deferred_frame();

void hold_frame_hook() {
  // Already holding: without this return, deferred_frame would be kept as if it were the level's
  // hook, and the queue would be emptied under the entries still in it.
  if (Level_hook_frame == deferred_frame) return;
  Kept_frame_hook = Level_hook_frame;
  Level_hook_frame = deferred_frame;
  Num_continuations = 0;
}

// False when the line is full: the caller runs the continuation at once,
// since a dropped one would leave the story's flags behind it unset.
bool defer(const char* cutscene, void (*continuation)(), bool waiting) {
  // Entries are only appended here and taken from the front in deferred_frame, so the order of
  // asking is the order of running.
  if (Num_continuations >= MAX_CONTINUATIONS) {
    console_printf("Cutscene continuations full (MAX_CONTINUATIONS): running the one of %s now\n",
                   cutscene ? cutscene : "");
    return false;
  }
  Deferred& d = Continuations[Num_continuations++];
  // Slots are reused after the queue shifts, so old contents are wiped before the new entry is
  // filled in.
  d = Deferred{};
  d.then = continuation;
  d.waiting = waiting;
  std::snprintf(d.scene, sizeof d.scene, "%s", cutscene ? cutscene : "");
  return true;
}

bool any_waiting() {
  for (int i = 0; i < Num_continuations; i++)
    if (Continuations[i].waiting) return true;
  return false;
}

// One continuation on each frame outside a cutscene; the hook it runs
// from is the level's again before the last one runs, so a continuation
// that starts a cutscene of its own defers the level's hook anew. A scene
// still waiting at the front plays on the first frame a member can see it.
void deferred_frame() {
  // An entry whose scene is playing stays at the front until the scene ends; only then does its
  // continuation run.
  if (Script_world.cutscene_playing && Script_world.cutscene_playing()) return;
  if (Num_continuations > 0 && Continuations[0].waiting) {
    if (!anyone_sees()) return;
    // Cleared before the attempt, so the scene is tried once. If it starts, the entry stays and
    // its continuation runs after it; if it is refused, control falls through and the continuation
    // runs in this same frame.
    Continuations[0].waiting = false;
    if (scene_starts(Continuations[0].scene)) return;
  }
  // Copied out before the shift below overwrites entry 0. With A, B and C queued, A is taken, B
  // and C move to 0 and 1, and B's turn comes on a later frame.
  void (*then)() = Num_continuations > 0 ? Continuations[0].then : nullptr;
  if (Num_continuations > 0) {
    Num_continuations--;
    for (int i = 0; i < Num_continuations; i++) Continuations[i] = Continuations[i + 1];
  }
  if (Num_continuations == 0) {
    Level_hook_frame = Kept_frame_hook;
    Kept_frame_hook = nullptr;
  }
  // Last on purpose: the continuation may call script_run_when_ready, which changes the queue and
  // the frame hook, so both must be settled by now.
  if (then) then();
}

void topic(const ScriptEvent* e, bool available) {
  if (Script_world.topic_set_available) Script_world.topic_set_available(e->name, available);
}

}  // namespace

// --- run when ready --------------------------------------------------------------------------

void script_run_when_ready(const char* cutscene, void (*continuation)()) {
  // A visible scene must still queue behind a waiting one, or the story would run out of order.
  // Entries that are merely playing do not count as waiting.
  const bool behind = any_waiting();
  const bool unseen = !anyone_sees();
  if (behind || unseen) {
    hold_frame_hook();
    // Fails only when 16 entries are queued already; the continuation then runs now, ahead of
    // them, and the scene is not played.
    if (!defer(cutscene, continuation, true)) {
      if (continuation) continuation();
      return;
    }
    if (unseen) console_printf("Cutscene %s waits until a party member can see it\n", cutscene ? cutscene : "");
    else console_printf("Cutscene %s waits for the scenes asked for before it\n", cutscene ? cutscene : "");
    return;
  }
  // The scene is already running when the hook is taken, so deferred_frame holds the continuation
  // back until it ends. If it did not start, the continuation runs before this call returns.
  if (scene_starts(cutscene)) {
    hold_frame_hook();
    if (!defer(cutscene, continuation, false) && continuation) continuation();
    return;
  }
  if (continuation) continuation();
}

bool script_scene_waiting() { return any_waiting(); }

// Forgets the queued continuations without running them. Level_hook_frame is left as it is.
void script_continuations_reset() {
  Num_continuations = 0;
  Kept_frame_hook = nullptr;
}

// --- ambient sounds --------------------------------------------------------------------------

bool ambient_sound_add(int emitter, const vector& pos) {
  // An emitter of -1 stands for no sound, so nothing is stored and no table entry is spent.
  if (emitter == -1) return false;
  if (Num_ambient >= MAX_AMBIENT_SOUNDS) {
    console_printf("Ambient sound refused: the level holds %d (MAX_AMBIENT_SOUNDS)\n", MAX_AMBIENT_SOUNDS);
    return false;
  }
  Ambient[Num_ambient] = AmbientSoundInfo{};
  Ambient[Num_ambient].emitter = emitter;
  Ambient[Num_ambient++].pos = pos;
  return true;
}

bool ambient_sound_add_info(const AmbientSoundInfo& info) {
  if (!ambient_sound_add(info.emitter, info.pos)) return false;
  // The add above fills in a fresh entry and makes the checks; this then overwrites it whole, so
  // the other fields of info are kept too.
  Ambient[Num_ambient - 1] = info;
  return true;
}

const AmbientSoundInfo* ambient_sound_at(int index) {
  return index >= 0 && index < Num_ambient ? &Ambient[index] : nullptr;
}

void ambient_sound_remove(int index) {
  if (index < 0 || index >= Num_ambient) return;
  // The emitter must go first, since the shift below overwrites the only index this table has for
  // it.
  snd_emitter_delete(Ambient[index].emitter, 0);
  for (int i = index; i + 1 < Num_ambient; i++) Ambient[i] = Ambient[i + 1];
  Num_ambient--;
}

// Compares coordinates exactly, without tolerance, so the caller has to pass the same values the
// sound was added with.
int ambient_sound_find(const vector& pos) {
  for (int i = 0; i < Num_ambient; i++)
    if (Ambient[i].pos.x == pos.x && Ambient[i].pos.y == pos.y && Ambient[i].pos.z == pos.z) return i;
  return -1;
}

int ambient_sound_count() { return Num_ambient; }

void ambient_sounds_update() {
  static const vector still{0.0f, 0.0f, 0.0f};
  for (int i = 0; i < Num_ambient; i++) snd_emitter_update(Ambient[i].emitter, &Ambient[i].pos, &still, 1.0f);
}

// Deletes every emitter before dropping the count; resetting the count alone would leave them
// without an owner here.
void ambient_sounds_clear() {
  for (int i = 0; i < Num_ambient; i++) snd_emitter_delete(Ambient[i].emitter, 0);
  Num_ambient = 0;
}

// --- click records ---------------------------------------------------------------------------

int click_add(int mesh) {
  int slot = -1;
  for (int i = 0; i < Num_clicks && slot < 0; i++)
    if (Clicks[i].mesh == -1) slot = i;
  if (slot < 0) {
    if (Num_clicks >= MAX_CLICK_RECORDS) {
      console_printf("Click record for %s refused: the level holds %d (MAX_CLICK_RECORDS)\n", mesh_name(mesh),
                     MAX_CLICK_RECORDS);
      return -1;
    }
    slot = Num_clicks++;
  }
  Clicks[slot] = ClickRecord{};
  Clicks[slot].mesh = mesh;
  return slot;
}

// Frees every record of the mesh. The test against -1 matters here and in click_test because freed
// slots hold that value and would otherwise match.
void click_remove(int mesh) {
  for (int i = 0; i < Num_clicks; i++)
    if (Clicks[i].mesh == mesh && mesh != -1) Clicks[i].mesh = -1;
}

bool click_test(int mesh) {
  for (int i = 0; i < Num_clicks; i++)
    if (Clicks[i].mesh == mesh && mesh != -1) return true;
  return false;
}

// Bit 0 of state means used. The use is also stored as open in the level's two-stage block, keyed
// by script and object name, which is where clicks_restore_used finds it.
void click_mark_used(int index) {
  if (index < 0 || index >= Num_clicks || Clicks[index].mesh < 0) return;
  Clicks[index].state |= 1;
  if (Level_script_current >= 0)
    two_stage_state_set_key(Level_script_current, two_stage_key(Level_position.script, mesh_name(Clicks[index].mesh)),
                            true, false);
}

// Works on the records present now, so they must be added first, with Level_position.script set to
// the same script as when they were marked. Bit 0 is written both ways: a record without a stored
// use is cleared.
void clicks_restore_used() {
  if (Level_script_current < 0) return;
  for (int i = 0; i < Num_clicks; i++) {
    if (Clicks[i].mesh < 0) continue;
    bool open = false, second = false;
    const uint32_t key = two_stage_key(Level_position.script, mesh_name(Clicks[i].mesh));
    if (two_stage_state_get_key(Level_script_current, key, &open, &second) && open) Clicks[i].state |= 1;
    else Clicks[i].state &= ~1;
  }
}

// Ignores case and skips freed slots; a null name gives -1 since the loop never starts.
int click_find(const char* object_name) {
  for (int i = 0; object_name && i < Num_clicks; i++)
    if (Clicks[i].mesh >= 0 && !strcasecmp(mesh_name(Clicks[i].mesh), object_name)) return i;
  return -1;
}

// Records hold no checksum, so each one's is worked out again from script name plus object name,
// the joined text being cut at 64 characters.
int click_find_checksum(uint32_t checksum) {
  for (int i = 0; i < Num_clicks; i++) {
    if (Clicks[i].mesh < 0) continue;
    char both[65];
    std::snprintf(both, sizeof both, "%s%s", Level_position.script, mesh_name(Clicks[i].mesh));
    if (name_checksum(both) == checksum) return i;
  }
  return -1;
}

int click_count() { return Num_clicks; }
ClickRecord* click_at(int index) { return index >= 0 && index < Num_clicks ? &Clicks[index] : nullptr; }
// Only the count is reset; click_add wipes a slot before using it.
void clicks_reset() { Num_clicks = 0; }

// --- characters --------------------------------------------------------------------------------

bool script_character_say(const char* name, const char* text, float seconds) {
  living_entity* e = character_named(name);
  if (!e) return false;
  e->show_speech_text(text ? text : "", seconds);
  return true;
}

bool script_party_member_say(const char* member, const char* text, float seconds) {
  for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p)) {
    living_entity* e = shell_member_entity(p);
    // Matches the entity's own name without regard to case; a null member name matches nobody.
    if (!e || !member || strcasecmp(e->get_name(), member)) continue;
    // In solo mode only the hero the player controls speaks.
    if (game_flags_test(GF_SOLO) && p != shell_selected_record()) return false;
    e->show_speech_text(text ? text : "", seconds);
    return true;
  }
  return false;
}

void script_character_show(const char* name, bool hide) {
  living_entity* e = character_named(name);
  if (!e) return;
  if (hide) {
    e->flags |= OF_HIDDEN;
  } else {
    e->flags &= ~OF_HIDDEN;
  }
}

// Takes an index into the script characters, not a name. Hostility is read from the entity's
// present type, so it follows any change of that type.
bool script_character_is_hostile(int character) {
  ScriptCharacter* c = script_character_at(character);
  living_entity* e = c ? entity_from_handle(c->entity) : nullptr;
  return e && e->type == OBJ_CREATURE;
}

bool script_character_exists(const char* name) { return character_named(name) != nullptr; }

bool script_character_near_navpoint(const char* name, const char* navpoint, float distance) {
  const Navpoint* n = navpoint_find(navpoint);
  if (!n) {
    console_printf("WARNING: Script trying to check navpoint that doesn't exist!\n");
    return false;
  }
  living_entity* e = character_named(name);
  // The distance is measured in all three axes, height included, and a character exactly at the
  // limit counts as near.
  return e && dist2(e->pos, n->pos) <= distance * distance;
}

bool script_character_near_hero(const char* name, float distance) {
  living_entity* e = character_named(name);
  return e && shell_selected() && dist2(e->pos, shell_selected()->pos) <= distance * distance;
}

bool script_leader_near_navpoint(const char* navpoint, float distance) {
  const Navpoint* n = navpoint_find(navpoint);
  if (!n) {
    console_printf("WARNING: Script trying to check navpoint that doesn't exist!\n");
    return false;
  }
  return shell_selected() && dist2(shell_selected()->pos, n->pos) <= distance * distance;
}

void script_character_copy_equipment(const char* name, int target_handle) {
  living_entity* from = character_named(name);
  living_entity* to = entity_from_handle(target_handle);
  if (!from || !to) return;
  console_printf("Copying data from %s\n", from->get_name());
  for (int slot = 0; slot < 9; slot++) {
    if (!from->equipment[slot] || !from->equipment[slot]->info) continue;
    // The difference between the two pointers is the item's index in Item_infos. A new instance is
    // made from it, so the source keeps its own item and no instance is shared between two owners.
    item_instance* copy = item_create(static_cast<int>(from->equipment[slot]->info - Item_infos));
    if (!copy) continue;
    item_instance *out1 = nullptr, *out2 = nullptr;
    // Whatever the new item pushes out of the target's slots comes back through out1 and out2 and
    // is freed below; it does not go to the party inventory.
    entity_equip_item(&out1, &out2, to, slot, copy);
    if (out1) item_free(out1);
    if (out2) item_free(out2);
  }
}

// --- the party ---------------------------------------------------------------------------------

bool script_party_has_item(const char* item) {
  // The index test comes first because an unknown name gives a negative index.
  const int index = item_lookup(item);
  return index >= 0 && party_inventory_find_by_index(index) >= 0;
}

bool script_hero_has_equipped(const char* item) {
  const int index = item_lookup(item);
  return index >= 0 && shell_selected() && entity_has_equipped(shell_selected(), &Item_infos[index]);
}

void script_party_give_item(const char* item) {
  const int index = item_lookup(item);
  if (index < 0) {
    console_printf("Script gives an unknown item: %s\n", item ? item : "");
    return;
  }
  party_inventory_add_by_index(index, 1, -1, true);
  say("Party acquired %s!", item);
}

void script_party_remove_one(const char* item) {
  const int index = item_lookup(item);
  const int entry = index >= 0 ? party_inventory_find_by_index(index) : -1;
  if (entry < 0) return;
  // Entries are stacks: a count of 3 becomes 2, while a count of 1 takes the whole entry out so
  // that none stays behind at zero.
  if (Party_inventory.entries[entry].count > 1) Party_inventory.entries[entry].count--;
  else party_inventory_remove(entry, true, true);
}

void script_party_give_xp(int amount) {
  for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p))
    if (member_alive(p)) add_xp(shell_member_entity(p), amount);
  say("party gained %d XP", amount);
}

// Goes to the selected hero alone, without a message and without the living test that
// script_party_give_xp makes.
void script_hero_give_xp(int amount) {
  if (shell_selected()) add_xp(shell_selected(), amount);
}

// Arming replaces equipment for good: what is worn in the four slots is freed, a new sword goes
// into slot 5, and one of each named ring leaves the party inventory. Calling with false gives
// nothing back; it only passes the stance on.
void script_arm_first_hero(bool arm) {
  living_entity* e = entity_find_by_name("Ruvizo");
  if (!e) return;
  if (arm) {
    for (int slot : {5, 6, 1, 2}) {
      if (item_instance* old = entity_unequip_slot(e, slot, true)) item_free(old);
    }
    if (item_instance* sword = item_create_by_name("Short Sword")) {
      item_instance *out1 = nullptr, *out2 = nullptr;
      entity_equip_item(&out1, &out2, e, 5, sword);
      if (out1) item_free(out1);
      if (out2) item_free(out2);
    }
    for (const char* ring : {"Ring of Darkness", "Ring of Light", "Ring of Fire", "Ring of Stone"})
      script_party_remove_one(ring);
  }
  if (Script_world.set_one_hand_stance) Script_world.set_one_hand_stance(e, arm);
}

// --- avoidance splines -------------------------------------------------------------------------

int avoid_spline_find(int entity) {
  for (int i = 0; i < MAX_AVOID_SPLINES; i++)
    if (Avoid[i].entity == entity && entity != -1) return i;
  return -1;
}

// The slot is taken even if no barrier could be made. An entity registered twice takes two slots,
// and avoid_spline_release frees the first of them.
bool avoid_spline_register(int entity) {
  for (AvoidSlot& s : Avoid) {
    if (s.entity != -1) continue;
    s.entity = entity;
    s.polygon = Script_world.avoid_barrier_add ? Script_world.avoid_barrier_add(entity) : -1;
    return true;
  }
  console_printf("Ran out of level_script_avoid_spline slots\n");
  return false;
}

void avoid_spline_release(int entity) {
  const int i = avoid_spline_find(entity);
  if (i < 0) return;
  // Removed before the slot is cleared, because the slot holds the barrier's number.
  if (Avoid[i].polygon != -1 && Script_world.avoid_barrier_remove) Script_world.avoid_barrier_remove(Avoid[i].polygon);
  Avoid[i] = AvoidSlot{};
}

void avoid_splines_reset() {
  for (AvoidSlot& s : Avoid) {
    if (s.polygon != -1 && Script_world.avoid_barrier_remove) Script_world.avoid_barrier_remove(s.polygon);
    s = AvoidSlot{};
  }
}

// The barrier lies across the middle of the way between the guard and the
// hero, square to it in the ground plane at the guard's height, up to
// GUARD_BARRIER_REACH each side and stopped short where the ground it
// stands on ends.
bool guard_barrier_line(const vector& guard, const vector& hero, vector* a, vector* b) {
  // Height is left out, so the length and the direction are those on the ground.
  vector d(hero.x - guard.x, 0.0f, hero.z - guard.z);
  const float len = std::sqrt(d.x * d.x + d.z * d.z);
  // Guard and hero on the same ground point give no direction to lie across, and the divisions
  // below would be by zero. On false, a and b are left untouched.
  if (len <= 0.0f) return false;
  // The ground direction turned by a right angle, at length 1. For a guard at (0,0,0) and a hero
  // at (10,0,0), side is (0,0,1) and mid is (5,0,0), so the barrier runs along z.
  const vector side(-d.z / len, 0.0f, d.x / len);
  const vector mid((guard.x + hero.x) * 0.5f, guard.y, (guard.z + hero.z) * 0.5f);
  const EntityWorldHooks& w = entity_world();
  auto walkable = [&](const vector& p) {
    if (!w.floor_ray) return true;
    FloorHit hit;
    // The probe starts one step height above the point and is twice that long, so it accepts
    // ground up to a step higher or lower than the guard's level. Without a floor hook all ground
    // counts as walkable.
    const vector top(p.x, p.y + GUARD_BARRIER_STEP_UP, p.z);
    return w.floor_ray(top, 2.0f * GUARD_BARRIER_STEP_UP, FLOOR_ALL_MESHES, -1, -1, -1, &hit);
  };
  if (!walkable(mid)) return false;
  vector* ends[2] = {a, b};
  for (int k = 0; k < 2; k++) {
    const float sign = k == 0 ? -1.0f : 1.0f;
    float reach = GUARD_BARRIER_REACH;
    // Walks outward one sample at a time and stops at the first point without ground. If the third
    // sample fails, the reach is two samples less the margin; if the first fails, that would be
    // negative and becomes 0. With no failure the full reach stands.
    for (float t = GUARD_BARRIER_SAMPLE; t <= GUARD_BARRIER_REACH; t += GUARD_BARRIER_SAMPLE) {
      if (walkable(mid + side * (sign * t))) continue;
      reach = t - GUARD_BARRIER_SAMPLE - GUARD_BARRIER_MARGIN;
      if (reach < 0.0f) reach = 0.0f;
      break;
    }
    *ends[k] = mid + side * (sign * reach);
  }
  return true;
}

// Returns what aa_add gives for the new shape, or -1 when the guard, the hero or a usable line is
// missing. The line is fixed from both positions at the time of the call.
int guard_barrier_add(int entity) {
  const living_entity* guard = entity_from_handle(entity);
  const EntityGameHooks& g = entity_game();
  const living_entity* hero = g.selected ? g.selected() : nullptr;
  if (!guard || !hero) return -1;
  vector ends[2];
  if (!guard_barrier_line(guard->pos, hero->pos, &ends[0], &ends[1])) return -1;
  AvoidShape shape{};
  shape.kind = AA_TYPE_RECT | AA_TYPE_PROHIBIT;
  shape.count = 2;
  shape.points = ends;
  shape.size_x = GUARD_BARRIER_WIDTH;
  shape.size_y = GUARD_BARRIER_WIDTH;
  shape.weight = 1.0f;
  shape.owner = entity;
  return aa_add(shape);
}

// --- script events -----------------------------------------------------------------------------

bool script_knife_given() { return Knife_given; }
void script_knife_marker_clear() { Knife_given = false; }

// An event's fields change meaning with its type: value is an amount, an item index or a level,
// and hero is a member type or -1. A null event is ignored, and so is an unknown type.
void script_event_execute(const ScriptEvent* e) {
  if (!e) return;
  switch (e->type) {
    case SE_HOOK:
      if (Level_hook_event) Level_hook_event(e);
      break;
    case SE_XP:
      // Here -1 means the whole party, and each living member gets the full amount rather than a
      // share.
      if (e->hero == -1) {
        for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p))
          if (member_alive(p)) add_xp(shell_member_entity(p), e->value);
        say("<party gained %d XP>", e->value);
      } else if (PlayerRecord* p = member_of_type(e->hero); p && member_alive(p)) {
        add_xp(shell_member_entity(p), e->value);
        say("<%s gained %d XP>", shell_member_entity(p)->get_name(), e->value);
      }
      break;
    case SE_SKILL_POINTS:
      // Unlike experience, -1 selects nobody here, and a dead member still receives the points.
      if (PlayerRecord* p = e->hero == -1 ? nullptr : member_of_type(e->hero); p && shell_member_entity(p)) {
        shell_member_add_skill_points(p, e->value);
        say("<%s gained %d skill points>", shell_member_entity(p)->get_name(), e->value);
      }
      break;
    case SE_GOLD: {
      // Summed in 64 bits so that a payment larger than the purse can go negative and be caught:
      // 30 gold and a value of -50 give -20, stored as 0. The message still names the 50.
      const int64_t gold = static_cast<int64_t>(Party_inventory.gold) + e->value;
      Party_inventory.gold = gold < 0 ? 0 : static_cast<uint32_t>(gold);
      if (e->value < 0) say("<party paid %d gold>", -e->value);
      else say("<party received %d gold>", e->value);
      break;
    }
    case SE_GAIN_ITEM:
      // The index comes from script data, so it is checked against the item table, and entries
      // without a name are passed over.
      if (e->value < 0 || e->value >= Num_item_infos || !Item_infos[e->value].name) break;
      party_inventory_add_by_index(e->value, 1, -1, true);
      if (!strcasecmp(Item_infos[e->value].name, "high quality knife")) Knife_given = true;
      say("<gained item: \"%s\">", Item_infos[e->value].name);
      break;
    case SE_LOSE_ITEM: {
      if (e->value < 0 || e->value >= Num_item_infos || !Item_infos[e->value].name) break;
      const int entry = party_inventory_find_by_index(e->value);
      // Nothing to lose, so there is no message either.
      if (entry < 0) break;
      if (Party_inventory.entries[entry].count > 1) Party_inventory.entries[entry].count--;
      else party_inventory_remove(entry, true, true);
      say("<lost item: \"%s\">", Item_infos[e->value].name);
      break;
    }
    case SE_SET_FLAG:
      // Sets the flag in the level now running, whereas the flag tests below read the level given
      // in the event's value.
      if (Level_script_current >= 0 && e->name) level_flag_set(Level_script_current, e->name, true);
      break;
    case SE_TOPIC_IF_ITEM:
      // Switches the topic both ways, on with the item and off without it. SE_TOPIC_IF_GOLD does
      // the same, while the other topic events act only when their condition holds.
      topic(e, script_party_has_item(e->flag));
      break;
    case SE_TOPIC_IF_FLAG:
      if (level_flag_get(e->value, e->flag)) topic(e, true);
      break;
    case SE_TOPIC_OFF_IF_ITEM:
      if (script_party_has_item(e->flag)) topic(e, false);
      break;
    case SE_TOPIC_OFF_IF_FLAG:
      if (level_flag_get(e->value, e->flag)) topic(e, false);
      break;
    case SE_TOPIC_IF_GOLD:
      // A negative price counts as 0; cast directly to unsigned it would become a huge sum that no
      // purse could meet.
      topic(e, Party_inventory.gold >= static_cast<uint32_t>(e->value < 0 ? 0 : e->value));
      break;
    case SE_TOPIC_OFF_IF_GOLD:
      if (Party_inventory.gold >= static_cast<uint32_t>(e->value < 0 ? 0 : e->value)) topic(e, false);
      break;
    default:
      break;
  }
}

// --- console: doors --------------------------------------------------------------------------

namespace {

// The door of the name typed, or -1 with the usage or a message.
int door_argument(const char* usage) {
  // ARG_NONE is accepted as well, so that a missing name reaches the usage line below.
  console_get_arg(ARG_STRING | ARG_NONE);
  if (!(Console_arg.type & ARG_STRING)) {
    console_printf("%s\n", usage);
    return -1;
  }
  const int mesh = level_mesh_find_by_name(Console_arg.original);
  // A mesh that exists but has no movable data is turned down too, so callers get only meshes that
  // can open and close.
  if (mesh < 0 || !level_mesh_movable_info(mesh)) {
    console_printf("No door named %s in the level.\n", Console_arg.original);
    return -1;
  }
  return mesh;
}

// Tests the direction of movement, so a door still on its way open counts as open and door_toggle
// closes it.
bool door_is_open(int mesh) {
  const LevelMovableMesh* m = level_mesh_movable_info(mesh);
  return m && (m->state & MOVABLE_TOWARD_OPEN);
}

}  // namespace

static ConsoleCommand cc_door_open("door_open", "open a specified door in the level.", [] {
  if (!Console_run) return;
  const int mesh = door_argument("Usage: door_open door_name");
  if (mesh >= 0) level_door_open(mesh, 0.0f, true, true);
});
static ConsoleCommand cc_door_close("door_close", "closes a specified door in the level.", [] {
  if (!Console_run) return;
  const int mesh = door_argument("Usage: door_close door_name");
  if (mesh >= 0) level_door_close(mesh);
});
static ConsoleCommand cc_door_toggle("door_toggle", "opens or closes a specified door in the level.", [] {
  if (!Console_run) return;
  const int mesh = door_argument("Usage: door_toggle door_name");
  if (mesh < 0) return;
  if (door_is_open(mesh)) level_door_close(mesh);
  else level_door_open(mesh, 0.0f, true, true);
});

// The dialogue topic commands: two words, person and topic.
namespace {
void topic_command(const char* usage, bool available) {
  char words[2][CONSOLE_MAX_ARG + 1];
  int n = 0;
  while (true) {
    console_get_arg(ARG_STRING | ARG_NONE);
    if (!(Console_arg.type & ARG_STRING)) break;
    // Only the first two words are stored but all are counted, so a third word gives n = 3 and the
    // usage line instead of being dropped or written past the array.
    if (n < 2) std::snprintf(words[n], sizeof words[n], "%s", Console_arg.original);
    n++;
  }
  if (n != 2) {
    console_printf("%s\n", usage);
    return;
  }
  if (Script_world.person_topic_set_available) Script_world.person_topic_set_available(words[0], words[1], available);
  else console_printf("No conversations are loaded.\n");
}
}  // namespace

static ConsoleCommand cc_topic_on("dialogue_make_topic_available", "mark a specific dialogue topic as available.", [] {
  if (Console_run) topic_command("Usage: dialogue_make_topic_available person topic", true);
});
static ConsoleCommand cc_topic_off("dialogue_make_topic_unavailable", "mark a specific dialogue topic as unavailable.",
                                   [] {
                                     if (Console_run)
                                       topic_command("Usage: dialogue_make_topic_unavailable person topic", false);
                                   });
