// What the gameplay state wires together at start-up: its row of the state
// table, the front end's view of the party, the saves and the levels, the
// party's and the level scripts' hooks into the world, and the scene pass's
// view of the entities and of a follow camera behind the controlled hero.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/characterinfo/spells.h"
#include "Engine/Objects/combat.h"
#include "Orrimund/boss_arena_services.h"
#include "Orrimund/world_services.h"
#include "Engine/Objects/entity_death.h"
#include "Engine/Objects/entity_model_ca.h"
#include "Engine/Objects/entity_save.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/item_paging.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/objects.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_behaviour.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/avoidance.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/ai_save.h"
#include "Engine/ai/ai_states.h"
#include "Engine/ai/ai_think.h"
#include "Engine/ai/avoidance.h"
#include "Engine/ai/party_controller.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/characterinfo/saved_names.h"
#include "Engine/characterinfo/skills.h"
#include "quarn/ca/base_character.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/Objects/spell_hits.h"
#include "Engine/Objects/spell_outcome.h"
#include "Engine/characterinfo/table_words.h"
#include "Engine/gameflags.h"
#include "quarn/bmpman/bmpman.h"
#include "Engine/gamesound/emitter.h"
#include "Engine/gamesound/gamesnd.h"
#include "Engine/gamesound/sound.h"
#include "Engine/rendering/decal.h"
#include "Engine/rendering/scene.h"
#include "Engine/s3d/level_objects.h"
#include "Engine/s3d/s3d.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_world.h"
#include "Orrimund/save_sections.h"
#include "Engine/rendering/levelvis.h"
#include "Engine/s3d/collide.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/game_fx.h"
#include "Orrimund/player/party_summon.h"
#include "Orrimund/screens/screens.h"
#include "Orrimund/screens/skill_use.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/gamewide.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/held_items_view.h"
#include "Orrimund/world_objects_view.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/ai/engagement.h"
#include "Orrimund/player/party.h"
#include "Orrimund/player/party_save.h"
#include "Orrimund/screens/front_seams.h"
#include "Orrimund/screens/automap_screen.h"
#include "Orrimund/screens/popup.h"
#include "levelscripts/Scripts/script_host_game.h"
#include "levelscripts/conversation.h"
#include "levelscripts/conversation_state.h"
#include "levelscripts/cutscene.h"
#include "levelscripts/cutscene_script.h"
#include "levelscripts/dialogue.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/quest_lookup.h"
#include "levelscripts/editor/editor_tables.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/script_world.h"
#include "quarn/os/console.h"
#include "quarn/os/key.h"
#include "quarn/os/mouse.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"

namespace {

// An ambient sound is heard from this far at full volume, and its emitter
// follows the listener four times a second.
constexpr float AMBIENT_MIN_DISTANCE = 5.0f;
constexpr int AMBIENT_UPDATE_MS = 250;

// The party's sneak state: one hero starting to sneak takes the others
// with him, and one stepping out brings them all out. Each member's move in
// or out starts at once, so the order he follows meanwhile (walking behind
// the leader) does not take its place; a member already on his way in or
// out is left to finish, so each call reaches every member once however
// many of them call back.
constexpr uint32_t ES_SNEAKING = 0x400;
void party_sneak(bool on) {
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
    living_entity* e = member_entity(p);
    if (!e || (e->state & ES_DEAD)) continue;
    ai_component* ai = &e->ai;
    const bool in_sneak = ai->state == AI_STATE_SNEAKING;
    const bool sneaking = (e->state & ES_SNEAKING) != 0;
    if (in_sneak || sneaking == on) continue;
    if (!ai_set_state(ai, AI_STATE_SNEAKING, on ? 12 : 13)) continue;
    ai->disable_timer = -1;
    ai_sneaking_handler(ai);
  }
}

// --- the front end's view -----------------------------------------------------------

class GameFrontServices : public FrontServices {
 public:
  bool spell_usable(int spell) override { return spell_can_cast_from_screen(spell, Selected_entity); }
  bool cast_spell(int spell) override { return spell_cast_from_screen(spell, Selected_entity); }
  bool skill_usable(int skill) override {
    return ::skill_usable(skill, Selected_entity) && skill_ready(skill, Selected_entity);
  }
  bool use_skill(int skill) override {
    // Banishing acts on the party's summon; every other skill on what the
    // skill itself asks for.
    game_object* target = skill == SKILL_BANISH ? party_summon() : nullptr;
    return skill_use(skill, target, Selected_entity);
  }
  bool cutscene_skip() override { return ::cutscene_skip(); }
  int party_count() override {
    int n = 0;
    for (PlayerRecord* p = party_first(); p; p = party_next(p)) n++;
    return n;
  }
  FrontPartyMember party_member(int index) override {
    PlayerRecord* p = at(index);
    living_entity* e = member_entity(p);
    if (!e) return {"", 0, 0, 0, 0, 0, false, false};
    const int kind = e->character ? e->character->kind : -1;
    return {e->get_name(), kind >= 0 && kind < 16 ? kind + 1 : 0, static_cast<int>(e->hp), e->get_max_points(0),
            e->ap, e->get_max_points(1), !(e->state & (ES_DEAD | ES_HELD)), p->unspent_stat_points > 0, true};
  }
  int party_selected() override {
    int i = 0;
    for (PlayerRecord* p = party_first(); p; p = party_next(p), i++)
      if (p == Selected_record) return i;
    return -1;
  }
  void party_select(int index) override {
    if (PlayerRecord* p = at(index)) party_select_member_if_able(p);
  }
  bool party_combat_ready() override { return Party_combat_ready != 0; }
  void party_toggle_combat() override { party_set_combat_ready(!Party_combat_ready); }

  int save_allowed() override { return savegame_allowed_check(); }
  const char* level_display_name() override {
    ::level_display_name(display_, sizeof display_, level_script_info_lookup(LevelName));
    return display_;
  }
  bool save_write(const char* file_name, const char* description) override {
    return ::save_write(file_name, description);
  }
  bool save_load(const char* file_name) override {
    SaveHeaderInfo info;
    if (save_read_header(file_name, &info) < 1) return false;
    savegame_set_pending_load(file_name, 0);
    ::start_level(info.level, info.script);
    return true;
  }
  const char* save_dir() override {
    vfile_type_dir_path(Savegame_path_type, dir_);
    return dir_;
  }
  void start_level(const char* level, const char* start) override { ::start_level(level, start); }
  bool exit_pending() override { return Level_leave.current >= 0 && !Level_leave.confirmed; }
  int exit_leave_state() override {
    if (Level_leave.bits & LEAVE_HOSTILES) return LEAVE_ENEMIES;
    if (Level_leave.bits & LEAVE_TOO_FAR) return LEAVE_SPREAD_OUT;
    return LEAVE_OK;
  }
  const char* exit_target_name() override {
    const LevelTrigger* t = level_trigger_at(Level_leave.current);
    if (!t) return nullptr;
    const int index = level_script_info_lookup(t->name);
    if (index < 0) return t->name;
    ::level_display_name(display_, sizeof display_, index);
    return display_;
  }
  void exit_accept() override { level_leave_accept(); }
  void exit_refuse() override { level_leave_refuse(); }
  int level_start_names(const char* level, const char** names, int max) override {
    int index = level_script_info_lookup(level), n = 0;
    for (int i = 0; index >= 0 && i < MAX_LEVEL_SCRIPT_ENTRIES && n < max; i++)
      if (const char* s = level_script_entry_name(index, i)) names[n++] = s;
    return n;
  }

 private:
  static PlayerRecord* at(int index) {
    PlayerRecord* p = party_first();
    for (int i = 0; p && i < index; i++) p = party_next(p);
    return index >= 0 ? p : nullptr;
  }
  char display_[64] = {};
  char dir_[512] = {};
};
GameFrontServices Front_services;

// --- the scene's view ----------------------------------------------------------------

bool follow_camera(vector* eye, matrix* orient, float* fov) {
  if (!Selected_entity && !(game_camera.flags & (CAM_TRACK | CAM_FREE))) return false;
  game_camera.get_view(eye, orient, fov);
  return true;
}

// The camera's view of the world.
bool camera_target(int handle, CameraTarget* out) {
  living_entity* e = entity_from_handle(handle);
  if (!e) return false;
  out->position = e->pos + e->offset;
  out->heading = std::atan2(e->orient.forward.x, e->orient.forward.z);
  out->speed = e->get_speed();
  out->height = e->get_height();
  return true;
}

bool camera_enemies_near(int handle) {
  living_entity* hero = entity_from_handle(handle);
  if (!hero) return false;
  if (living_entity* t = entity_from_handle(hero->combat.target))
    if (hero->is_hostile_to(t) && !(t->state & ES_DEAD)) return true;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
    if (e != hero && e->type != OBJ_PLAYER && !(e->state & ES_DEAD) && hero->is_hostile_to(e) &&
        camera_enemy_within_reach(hero->pos, e->pos))
      return true;
  return false;
}

// A save would catch the party's summon half made: its emerging move not
// played out, or its object not yet in the world.
bool party_summon_emerging() {
  const living_entity* s = party_summon();
  return s && !(s->state & ES_DEAD) && (s->ai.state == AI_STATE_SUMMONING || !(s->flags & OF_ACTIVE));
}

// A monster fighting a party member: a save now would catch the fight half
// played.
bool party_in_combat() {
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
    if ((e->type == OBJ_CREATURE || e->type == OBJ_BOSS) && !(e->state & ES_DEAD) &&
        e->ai.state == AI_STATE_COMBAT && e->ai.target >= 0 && party_find_member(e->ai.target))
      return true;
  return false;
}

// The level objects a segment meets, nearest first.
int camera_ray_objects(const vector& from, const vector& to, int* out, int capacity) {
  int n = 0;
  vector start = from;
  const vector whole = to - from;
  const float length = whole.length();
  if (length <= 0) return 0;
  const vector dir = whole * (1.0f / length);
  float travelled = 0;
  while (n < capacity && travelled < length) {
    CollisionQuery q{};
    q.start = start;
    q.delta = dir * (length - travelled);
    CollisionResult r{};
    collide_level(&q, &r);
    if (r.count <= 0) break;
    bool seen = false;
    for (int i = 0; i < n; i++) seen = seen || out[i] == r.instance;
    if (!seen) out[n++] = r.instance;
    travelled += r.fraction * (length - travelled) + 0.01f;
    start = from + dir * travelled;
  }
  return n;
}

void install_camera() {
  CameraWorld w;
  w.target = camera_target;
  w.world_map = [] { return Level_script_current == WORLDMAP_LEVEL_INDEX; };
  w.enemies_near = camera_enemies_near;
  w.dialogue = [] { return game_flags_test(GF_CONVERSATION); };
  w.solo = [] { return game_flags_test(GF_SOLO); };
  w.cutscene = [] { return game_flags_test(GF_CUTSCENE); };
  // A zone without fog of its own takes the camera's distances as its set
  // changes (a fight starting or ending there); a zone with one keeps it.
  w.default_fog = fog_camera_default;
  w.ray_objects = camera_ray_objects;
  w.mouse_delta = [](int* dx, int* dy) {
    int dz = 0;
    mouse_get_delta(dx, dy, &dz);
  };
  w.ctrl_held = [] { return key_is_down(KEY_LCTRL) || key_is_down(KEY_RCTRL); };
  w.ai_paused = [] { return Ai_paused; };
  game_camera_set_world(w);
  VisServices v{};
  v.camera_state = [] { return static_cast<int>(game_camera.flags); };
  v.camera_set_mode = [](int mode) { game_camera.set_mode(mode); };
  v.camera_elevation = [] { return game_camera.elevation; };
  v.camera_unlocked = [] { return game_camera.unlocked != 0; };
  v.camera_set_unlock_allowed = [](bool on) { game_camera.unlock_allowed = on ? 1 : 0; };
  vis_set_services(v);
}

void draw_entity(int handle, int, int alpha) {
  living_entity* e = entity_from_handle(handle);
  if (e && e->instance) entity_model_draw(e->instance, e->pos, e->orient, alpha);
}

// Its blob shadow falls straight down under its feet; a creature still
// rising from its summoning casts none (the scene's rule reads the kind).
bool entity_shadow(int handle, ShadowCaster* out) {
  const living_entity* e = entity_from_handle(handle);
  if (!e || !out) return false;
  out->kind = e->character ? e->character->kind : -1;
  out->summoning = e->ai.state == AI_STATE_SUMMONING;
  out->shadow_point = e->pos;
  out->base_height = e->pos.y;
  return true;
}

}  // namespace

int scene_characters(SceneCharacter* out, int capacity) {
  int n = 0;
  for (living_entity* list : {entity_live_list(), entity_dead_list()}) {
    for (living_entity* e = entity_first(list); e && n < capacity; e = entity_next(list, e)) {
      // One the level's script has hidden (a boss gone after his death
      // scene, a rider kept out of a variant) is out of the picture too.
      if (e->flags & OF_HIDDEN) continue;
      // A rider in the saddle never touches the floor (he is seated as he is
      // made, before any placement): he is seen where his horse stands, and
      // without its mesh the scene would leave him out of every picture.
      const living_entity* ground = e->get_mount() ? e->get_mount() : e;
      const int mesh = ground->floor_mesh == 65535 ? -1 : ground->floor_mesh;
      out[n] = SceneCharacter{e->handle, e->type, e->pos, 1.5f, 255, mesh, -1, e == Selected_entity, draw_entity};
      out[n].name = e->name;
      out[n].shadow = entity_shadow;
      out[n].no_shadow = e->character && (e->character->flags & CIF_NO_SHADOW);
      // The highlighted character's health bar shows what it has left.
      out[n].health = static_cast<int>(e->hp);
      out[n].max_health = e->get_max_points(0);
      out[n].float_text = e->float_text;
      out[n].float_time = e->float_time;
      for (int k = 0; k < 3; k++) out[n].float_rgb[k] = e->float_rgb[k];
      n++;
    }
  }
  return n;
}

namespace {

// --- hooks ------------------------------------------------------------------------------

int creature_list(living_entity** out, int capacity) {
  int n = 0;
  living_entity* list = entity_live_list();
  for (living_entity* e = entity_first(list); e && n < capacity; e = entity_next(list, e))
    if (e->type != OBJ_PLAYER) out[n++] = e;
  return n;
}
living_entity* creature_at(int i) {
  living_entity* all[MAX_LIVING_ENTIITES];
  int n = creature_list(all, MAX_LIVING_ENTIITES);
  return i >= 0 && i < n ? all[i] : nullptr;
}


// A blood splot lying flat on the ground, turned along `dir`, fading out
// over its two seconds.
void blood_splot(const char* bitmap, const vector& at, const vector& dir, float extent, uint8_t tint) {
  const int bm = bm_load(bitmap);
  if (bm < 0) return;
  const float len = std::sqrt(dir.x * dir.x + dir.z * dir.z);
  if (len <= 0.0f) return;
  const vector right(dir.x / len * extent, 0.0f, dir.z / len * extent);
  const vector up(right.z, 0.0f, -right.x);
  decal_add(bm, at, right, up, 2000, true, tint, 0.25f);
}

int hero_feedback_index(const living_entity* e) {
  return e && e->character && charinfo_is_hero(e->character->kind) ? e->character->kind : -1;
}

// The fight, deaths and saves see the party, the HUD, the voices and the
// saved game's named integers through these.
void install_combat_hooks() {
  CombatHooks c;
  c.hud_message = [](const char* text) { hud_message(text); };
  c.voice = [](living_entity* e, int action) { feedback_play(hero_feedback_index(e), action, &e->pos); };
  c.chain_skill_get = [](living_entity* e, int slot) { return chain_skill_get(party_chain_member(e), slot); };
  c.chain_skill_use = [](living_entity* e, int skill, int count) {
    ChainMember m = party_chain_member(e);
    chain_skill_used(m, skill, static_cast<float>(count));
    e->ap = static_cast<int16_t>(m.ap);
  };
  c.party_combat_ready = [] { party_set_combat_ready(true); };
  c.party_count_active = [] { return party_count_active(); };
  c.party_add_gold = [](int gold) { Party_inventory.gold += static_cast<uint32_t>(gold > 0 ? gold : 0); };
  // Specials ride on landed blows; effects deliver their spells' hits.
  c.struck_specials = spell_apply_on_struck_spells;
  c.hit_specials = spell_apply_on_hit_spells;
  // A shot from a bow keeps the hook's default: its spell's missile.
  // How a blow sounds and what it leaves on the ground.
  c.hit_sound = [](int attacker_material, int defender_material, const vector& at) {
    gamesound_play_hit(attacker_material, defender_material, &at);
  };
  c.game_sound = [](int sound, const vector&) { gamesound_play(sound, 1.0f, 0.0f); };
  c.decal = blood_splot;
  // The skills that work through spells: 72-75 hit with a spell (on the
  // skill's user itself for 73-75, whose spell is heard there), 76-78 cast
  // one on their user.
  c.hit_by_spell = [](living_entity* target, int spell, living_entity* caster, int method) {
    const float before = target->hp;
    target->get_hit_by_spell(spell, caster ? caster->handle : -1, &target->pos, &target->orient, method, nullptr,
                             0.0f, true);
    if (target != caster) return;
    spell_play_sound(spell, target->pos);
    // What a skill did to its own user, for whoever watches from outside; to
    // a tenth, as hit points are kept in fractions (a heal of 1 from 15.5
    // would read "16 to 16" in whole points).
    console_printf("%s takes %s: hp %.1f to %.1f\n", target->get_name(),
                   Spells[spell].name ? Spells[spell].name : "a spell", before, target->hp);
  };
  c.cast_on_self = [](living_entity* caster, int spell) {
    spell_cast(caster, spell, caster->handle, &caster->pos, &caster->orient, nullptr, SS_SKILL_CAST);
  };
  // Kicks push, trips lay down, and a creature shot at turns on its shooter:
  // the AI's own orders, which replicate themselves in a networked game.
  c.push = [](living_entity* victim, living_entity* by) {
    if (by)
      console_printf("%s is pushed from %.2f %.2f by %s at %.2f %.2f\n", victim->get_name(), victim->pos.x,
                     victim->pos.z, by->get_name(), by->pos.x, by->pos.z);
    ai_stun(&victim->ai, 0);
  };
  c.trip = [](living_entity* victim, int ms) { ai_knock_down(&victim->ai, ms); };
  c.consider_target = [](living_entity* e, living_entity* attacker) { ai_consider_target(&e->ai, attacker->handle); };
  // An attack that starts is seen on every machine of a networked game.
  c.send = multi_send_com_seq;
  combat_set_hooks(c);
  FxHits fh;
  fh.hit = spell_fx_hit;
  fx_set_hits(fh);

  DeathHooks d;
  d.boss_damage = [](living_entity* boss, float amount, int attacker, int arg) {
    boss_record_damage(boss, amount, attacker, arg != 0);
  };
  d.party_members = [](living_entity** out, int max) {
    int n = 0;
    for (PlayerRecord* p = party_first(); p && n < max; p = party_next(p))
      if (living_entity* e = member_entity(p)) out[n++] = e;
    return n;
  };
  d.level_gained = [](living_entity* e, int stat_points, int skill_points, int) {
    if (PlayerRecord* p = party_find_member(e->handle)) {
      p->unspent_stat_points += stat_points;
      p->unspent_skill_points = skill_points;
    }
  };
  d.unspent_points = [](living_entity* e) -> int* {
    PlayerRecord* p = party_find_member(e->handle);
    return p ? &p->unspent_stat_points : nullptr;
  };
  // A member's level list is his skill table: {skill, level, value} rows.
  static_assert(sizeof(HeroSkillRow) == sizeof(int[3]));
  d.level_list = [](living_entity* e, const int (**rows)[3]) {
    const PlayerRecord* p = party_find_member(e->handle);
    if (!p || !p->skills) return 0;
    *rows = reinterpret_cast<const int(*)[3]>(p->skills);
    return static_cast<int>(p->skill_count);
  };
  d.named_int_get = [](const char* name) { return level_int_get(SAVED_GAME_WIDE_LEVEL, name); };
  d.named_int_set = [](const char* name, int v) { level_int_set(SAVED_GAME_WIDE_LEVEL, name, v); };
  d.party_holds_item = [](const char* name) {
    const int index = item_lookup(name);
    if (index < 0) return false;
    if (party_inventory_find(&Item_infos[index]) >= 0) return true;
    for (PlayerRecord* p = party_first(); p; p = party_next(p))
      if (living_entity* e = member_entity(p); e && entity_has_equipped(e, &Item_infos[index])) return true;
    return false;
  };
  d.hud_message = [](const char* text) { hud_message(text); };
  d.voice = [](living_entity* e, int action) { feedback_play(hero_feedback_index(e), action, &e->pos); };
  d.game_sound = [](int sound, living_entity*) { gamesound_play_default(sound, 1.0f); };
  d.level_name = [] { return static_cast<const char*>(Level_position.level); };
  d.max_skills = [] { return Max_skills; };
  party_summon_death_hooks(&d);
  d.send_adj_hps = multi_send_adj_hps;
  d.send_adj_exp = multi_send_adj_exp;
  d.send_item_drop = multi_send_itm_drp;
  // Loot marked for one difficulty drops only in a networked game of it.
  d.session_difficulty = [] { return Netgame.difficulty; };
  d.screen_open = [] { return screen_get_current() != SCREEN_HUD; };
  // The fallen leave their AI group and a hero raised again rejoins the
  // party's by the hooks' own defaults.
  death_set_hooks(d);

  EntitySaveHooks s;
  s.party_timers = [](living_entity* e) -> int32_t* {
    PlayerRecord* p = party_find_member(e->handle);
    return p ? p->cooldowns : nullptr;
  };
  s.inside_level = level_holds_point;
  // The navpoint a level table made an entity at, by its place in the
  // level's navpoints: a creature a load makes again from its record still
  // knows where it started (the editor's restart and its table look there).
  s.placement_index = [](const living_entity* e) -> int32_t {
    const ScriptPlacement* p = script_placement_find(e->handle);
    const Navpoint* start = p && !p->start_in_cutscene ? script_placement_start(*p) : nullptr;
    for (int i = 0; start && i < navpoint_count(false); i++)
      if (navpoint_at(false, i) == start) return i;
    return -1;
  };
  s.placement_restore = [](living_entity* e, int32_t index) {
    const Navpoint* n = index >= 0 && index < navpoint_count(false) ? navpoint_at(false, index) : nullptr;
    if (!n) return;  // no start saved: what the level made stays
    ScriptPlacement* p = script_placement_set(e->handle);
    if (!p) return;
    std::snprintf(p->start, sizeof p->start, "%s", n->name);
    p->start_in_cutscene = false;
  };
  // The record of the level's script character an entity plays: where it
  // stands in its list, its wait and whether it is held.
  s.spawner_get = [](const living_entity* e, SpawnerSlot* out) {
    int32_t current = -1, timer = 0;
    bool held = false;
    if (!script_character_progress(e->handle, &current, &timer, &held)) return false;
    out->timer = timer ? timer : -1;
    out->count = current;
    out->flag = held ? 1 : 0;
    return true;
  };
  s.spawner_set = [](living_entity* e, const SpawnerSlot& in) {
    script_character_resume(e->handle, in.count, in.timer < 0 ? 0 : in.timer, in.flag == 1);
  };
  s.boss_stage = boss_stage_word;
  s.boss_stage_restore = boss_restore_stage;
  // The AI's own part: how far into a knock-down, a stun, a hold or a sneak
  // it was, so that a load does not end them at once.
  s.ai_save = ai_save_data;
  s.ai_length = ai_saved_length;
  s.ai_load = ai_load_data;
  entity_save_set_hooks(s);
}

void install_hooks() {
  install_combat_hooks();
  // The screens filled the party's screen hooks before (screens_load_all).
  PartyHooks p = Party_hooks;
  p.hud_message = [](const char* text) { hud_message(text); };
  p.play_feedback = [](int sound) { gamesound_play_default(sound, 1.0f); };
  p.load_pending = [] { return savegame_pending_load_length() > 0; };
  p.is_town = [] { return Level_is_town; };
  p.on_world_map = [] { return Level_script_current == WORLDMAP_LEVEL_INDEX; };
  p.camera_target = [](living_entity* e) {
    // A new hero in control aims at nothing yet.
    hud_targeting_clear();
    pick_filter_clear();
    game_camera.set_target(e ? e->handle : -1);
  };
  p.story_flag = [](int level, const char* name) { return level_flag_get(level, name); };
  p.group_new = [](living_entity* e) { party_create(e); };
  p.group_join = [](living_entity* e, living_entity* leader) {
    if (leader && leader->ai.group >= 0) party_join(leader->ai.group, e);
    else if (leader && party_create(leader) >= 0) party_join(leader->ai.group, e);
  };
  p.group_leave = [](living_entity* e) { party_leave(e); };
  // Solo mode stops a follower where he stands: what he was doing ends.
  p.ai_clear_orders = [](living_entity* e) {
    ai_queue_clear(&e->ai);
    ai_reset_to_idle(&e->ai);
  };
  // The party's ready state reaches each member as his stance order, taken
  // up at once.
  p.ai_set_ready = [](living_entity* e, bool on) {
    ai_queue_action6(&e->ai, on ? 1 : 0, 999999);
    ai_queue_execute(&e->ai);
  };
  p.ai_has_ready_order = [](living_entity* e) {
    for (const ai_action& a : e->ai.queue)
      if (a.type == 6) return true;
    return false;
  };
  p.group_make_leader = [](living_entity* e) {
    if (e->ai.group >= 0) PartyController[e->ai.group].leader = e->handle;
  };
  party_set_hooks(p);

  EntityGameHooks g = entity_game();
  g.has_party_record = [](const living_entity* e) { return party_find_member(e->handle) != nullptr; };
  // A hero has the statistics of his own skill table, and an item's bonus
  // to a skill he has not got counts for nothing.
  g.party_allows_stat = [](const living_entity* e, int stat) {
    return member_skill_allowed(party_find_member(e->handle), stat);
  };
  g.party_forget = [](living_entity* e) { party_forget_entity(e->handle); };
  g.selected = [] { return Selected_entity; };
  g.dismiss_summons = party_dismiss_summons;
  g.party_free_summon = party_summon_free_record;
  // What a kind-206 creature carries stays out of its hands but is drawn:
  // its mesh takes the second weapon's paging slot.
  g.page_carried_item = [](living_entity*, int item) { item_page_in(item, 9); };
  g.dialogue_is_idle = dialogue_is_idle;
  entity_set_game_hooks(g);
  boss_layer_install();
  boss_arena_services_install();

  AiHooks core = ai_hooks();
  core.hero_held = [](const living_entity* e) {
    const PlayerRecord* r = party_find_member(e->handle);
    return r && (r->flags & PR_HOLD);
  };
  core.is_busy = ai_core_is_busy;
  ai_set_hooks(core);
  AiDriverHooks ai = ai_driver_hooks();
  ai.controlled = [] { return static_cast<const living_entity*>(Selected_entity); };
  ai.hud_message = [](const char* text) { hud_message(text); };
  ai.conversation_running = [] { return game_flags_test(GF_CONVERSATION); };
  ai.cutscene_running = [] { return game_flags_test(GF_CUTSCENE); };
  ai.send_knock_down = [](living_entity* e, int ms) { multi_send_disabld(e, 0, ms); };
  ai.send_stun = [](living_entity* e, int ms) { multi_send_disabld(e, 1, ms); };
  if (!ai.handlers[AI_STATE_COMBAT]) ai.handlers[AI_STATE_COMBAT] = [](ai_component* a) { ai_combat_dispatch(a); };
  ai_set_driver_hooks(ai);
  ai_behaviour_install();
  // Experience from scripts and the console goes through the entity's own
  // rule, which raises levels and hands out their points.
  Party_hooks.add_experience = [](living_entity* e, int points) { e->add_experience(points, false, false); };
  // A hero who joins above level 1 brings the experience of his level,
  // which raises him to it by the same rule.
  Party_hooks.give_experience = [](living_entity* e, int level) {
    const uint32_t xp = xp_for_level(level);
    if (xp > e->experience) e->add_experience(static_cast<int>(xp - e->experience), false, false);
  };
  AiStateHooks st;
  st.skill_cooldown = [](living_entity* e, int skill) { party_start_skill_cooldown(e, skill); };
  // In solo mode a hero sneaks alone; otherwise the party sneaks as one.
  st.party_sneak_shared = [] { return game_flags_test(GF_SOLO); };
  st.party_sneak = party_sneak;
  ai_set_state_hooks(st);
  AiThinkHooks th;
  th.cutscene_script_running = [] { return cscript_is_running(); };
  th.can_see = [](const living_entity* from, const living_entity* to) { return from->can_see(to); };
  ai_set_think_hooks(th);
  PartyControllerHooks pc;
  pc.party_combat_ready = [] { return Party_combat_ready != 0; };
  pc.set_party_combat_ready = [](bool on) { party_set_combat_ready(on); };
  pc.controlled = [] { return static_cast<const living_entity*>(Selected_entity); };
  pc.can_see = [](const living_entity* from, const living_entity* to) { return from->can_see(to); };
  pc.player_controlled = [](const living_entity* e) { return entity_player_controlled(e); };
  party_controller_set_hooks(pc);
  world_services_install();

  world_input_set_hooks(world_input_game_hooks());

  ScriptWorld& w = Script_world;
  w.start_level = [](const char* level, const char* script) { start_level(level, script); };
  w.hud_message = [](const char* text) { hud_message(text); };
  w.hero_join = [](int hero) {
    if (hero >= 0 && hero < NUM_HEROES) hero_create(Hero_names[hero], 1, false, true, -1);
  };
  w.party_gain_item = [](const char* name) {
    party_inventory_add_by_name(name, 1, -1, true);
    char text[96];
    std::snprintf(text, sizeof text, "Party acquired %s!", name);
    hud_message(text);
  };
  w.party_holds_item = [](const char* name) {
    const DeathHooks& d = death_hooks();
    return d.party_holds_item && d.party_holds_item(name);
  };
  w.level_start_restoring = [] { return Tutorial_opening != 0; };
  // A story stage brings every hero of the party below its level up to it
  // by the experience of that level, so each level between is gained by
  // the usual rule (points, hit points, the skills the level opens).
  w.party_raise_to_level = [](int level) {
    for (PlayerRecord* r = party_first(); r; r = party_next(r)) {
      living_entity* e = member_entity(r);
      if (!e || (e->state & ES_SUMMONED) || e->level >= level) continue;
      if (Party_hooks.give_experience) Party_hooks.give_experience(e, level);
    }
  };
  w.party_in_combat = party_in_combat;
  w.summon_emerging = party_summon_emerging;
  w.restore_click_records = clicks_restore_used;
  // A movable takes its recorded state by itself (the door code reads the
  // image every frame); any other level object recorded open is a barrier
  // taken down, which keeps no collision after the load. The recorded keys
  // of a level that match no object of it are reported, not applied.
  w.apply_two_stage_states = [] {
    const int level = Level_script_current;
    const int n = two_stage_count(level);
    for (int i = 0; i < n; i++) {
      const uint32_t key = two_stage_checksum_at(level, i);
      int found = -1;
      for (int m = 0; m < Level.instance_count && found < 0; m++)
        if (Level.instances[m].name && two_stage_key(Level_position.script, Level.instances[m].name) == key) found = m;
      if (found < 0) {
        console_printf("WARNING: two-stage mesh chksum %d doesn't correspond to any mesh in level \"%s\"\n",
                       static_cast<int>(key), Level_position.level);
        continue;
      }
      LevelMeshInstance& mi = Level.instances[found];
      // A click record's object is recorded when used, not opened: it stays
      // where the party can click it again.
      if ((mi.flags & MI_MOVABLE) || click_find(mi.name) >= 0) continue;
      console_printf("checking lc\n");
      bool open = false, second = false;
      two_stage_state_get_key(level, key, &open, &second);
      if (!open) continue;
      mi.flags |= MI_NO_COLLIDE;
      console_printf("disabled\n");
    }
  };
  w.selected_hero_level = [] { return Selected_entity ? static_cast<int>(Selected_entity->level) : -1; };
  w.creature_count = [] {
    living_entity* all[MAX_LIVING_ENTIITES];
    return creature_list(all, MAX_LIVING_ENTIITES);
  };
  w.creature_level = [](int i) { return creature_at(i) ? static_cast<int>(creature_at(i)->level) : 1; };
  w.creature_base_level = [](int i) {
    living_entity* e = creature_at(i);
    return e && e->character ? static_cast<int>(e->character->level) : 1;
  };
  w.creature_set_level = [](int i, int level) {
    if (living_entity* e = creature_at(i)) {
      e->level = static_cast<int16_t>(level);
      e->compute_stats();
    }
  };

  w.refresh_level_items = level_items_refresh;
  // A script character whose table names a trigger (a level and a flag of
  // it) is in the world while that flag is set and out of it while clear.
  // Only a change is carried out: one already so keeps what it was doing.
  w.refresh_script_characters = [] {
    for (int i = 0; i < script_character_count(); i++) {
      const ScriptCharacter* c = script_character_at(i);
      if (!c || c->run_mode == -1 || !c->trigger_script[0] || !c->trigger_name[0]) continue;
      const int level = level_script_info_lookup(c->trigger_script);
      living_entity* e = entity_from_handle(c->entity);
      if (level < 0 || !e || e->type == OBJ_PLAYER || e->type == OBJ_DEAD_PLAYER) continue;
      const bool on = level_flag_get(level, c->trigger_name);
      if (on == !(e->state & ES_AI_DISABLED)) continue;
      e->set_ai_enabled(on);
    }
  };
  w.remove_taken_level_items = level_items_replace;
  InventoryHooks inv;
  inv.forget_level_item = [](ground_item* g) { level_item_forget(g); };
  // Worn items lay their statuses on only inside a level, never on the world map.
  inv.level_script_state = [] { return Level_script_current; };
  inventory_set_hooks(inv);
  w.read_level_script_data = [] {
    script_read_level_data();
    conversation_load(Level_position.level, Level_position.script);
  };
  w.person_topic_set_available = [](const char* person, const char* topic, bool on) {
    if (dialogue_set_topic_available(person, topic, on) != 0) console_printf("No topic %s of %s.\n", topic, person);
  };
  w.topic_set_available = conversation_topic_set_available;
  w.step_script_characters = script_characters_step;
  w.set_one_hand_stance = [](living_entity* e, bool one_hand) { e->refresh_hero_textures(one_hand, false); };
  w.kill_level_effects = [](bool restarting) {
    level_effects_kill(restarting);
    if (restarting) return;
    ambient_sounds_clear();
    level_automap_release();
  };
  w.update_ambient_sounds = ambient_sounds_update;
  w.avoid_barrier_add = guard_barrier_add;
  w.avoid_barrier_remove = aa_remove;
  w.ambient_emitter_create = [](const char* sound, const vector& pos) {
    const int index = snd_load(sound, AMBIENT_MIN_DISTANCE, 1.0f, 1.0f, 0, false);
    if (index < 0) return -1;
    const int emitter = snd_emitter_create(index, AMBIENT_UPDATE_MS, 0);
    static const vector still{0.0f, 0.0f, 0.0f};
    if (emitter >= 0) snd_emitter_update(emitter, &pos, &still, 1.0f);
    return emitter;
  };
  w.automap_bitmap_load = [](const char* name) { return bm_load(name); };
  w.automap_bitmap_release = [](int bitmap) { bm_release(bitmap); };
  w.apply_automap_labels = automap_apply_saved_labels;
  w.stop_avoidance_splines = avoid_splines_reset;
  // A guard's barrier: a line across the way from the guard to the hero,
  // two units to each side of the guard.
  w.avoid_barrier_add = [](int entity) {
    const living_entity* e = entity_from_handle(entity);
    const living_entity* h = Selected_entity;
    if (!e || !h) return -1;
    vector d = h->pos - e->pos;
    d.y = 0;
    if (d.length() < 0.001f) return -1;
    d = d * (2.0f / d.length());
    const vector line[2] = {e->pos + vector{-d.z, 0, d.x}, e->pos + vector{d.z, 0, -d.x}};
    return aa_create_avoid_poly(AvoidShapeList{2, line});
  };
  w.avoid_barrier_remove = aa_clear_avoid_poly;
  w.restart_level_objects = [] {
    script_characters_restart();
    for (int i = 0; i < script_character_count(); i++) script_character_start(i);
  };
  w.test_exit_triggers = level_triggers_check;
  w.spline_first_segment = [](const char* name, vector* a, vector* b) {
    const LevelNamedPoints* p = level_spline_find(name);
    if (!p || p->count < 2 || !p->points) return false;
    *a = p->points[0];
    *b = p->points[1];
    return true;
  };
  w.confirmed_exit = [](const char** level, const char** script, int* index) {
    const LevelTrigger* t = level_trigger_at(Level_leave.current);
    if (!t || !Level_leave.confirmed) return false;
    *level = t->name;
    *script = t->script;
    *index = t->index;
    // The gameplay state enters the destination by these names.
    std::snprintf(LevelName, sizeof LevelName, "%s", t->name);
    std::snprintf(StartName, sizeof StartName, "%s", t->script[0] ? t->script : t->name);
    Level_leave = LevelLeave{};
    return true;
  };
  w.save_entities = party_save_members;
  w.load_entities = party_load_members;
  save_sections_install();

  install_camera();
  SceneServices s{};
  s.camera = follow_camera;
  s.see_through = [](int* instances, int capacity) {
    int n = 0;
    for (int i = 0; i < game_camera.avoid_count && n < capacity; i++) instances[n++] = game_camera.avoid[i];
    return n;
  };
  s.characters = scene_characters;
  s.objects = scene_world_objects;
  s.attachments = scene_held_items;
  s.effects = game_fx_scene_effects;
  s.light_channels = game_fx_light_channels;
  s.cutscene = [] { return game_flags_test(GF_CUTSCENE); };
  s.letterbox = [] { return true; };
  s.speech = [](SceneSpeech* out, int capacity) {
    int n = 0;
    for (const SpeechText& t : Speech_texts)
      if (t.entity >= 0 && t.time_left > 0.0f && n < capacity) out[n++] = SceneSpeech{t.entity, t.text};
    return n;
  };
  scene_set_services(s);
}

}  // namespace

namespace {

// The object frame's steps the engine leaves to the world: creatures think
// and move, then fight; footsteps; the dead lie down; props animate; doors,
// gates and lifts move toward where their last use sent them.
void install_object_frame() {
  ObjectFrameSteps f;
  f.ai_driver = [](float dt) {
    ai_frame(dt);  // every live entity's AI, then its movement and upkeep
    combat_entities_frame();
  };
  f.live_footsteps = entities_footsteps_frame;
  f.dead_update = entities_dead_frame;
  // A prop is a pooled living entity that only plays its animation.
  f.animate_prop = [](game_object* o, float dt) {
    if (o >= &Living_entities[0] && o <= &Living_entities[MAX_LIVING_ENTIITES - 1])
      static_cast<living_entity*>(o)->update_animation(dt);
  };
  f.door_meshes = [](float) {
    for (int i = 0; i < Level.movable_count; i++) level_door_update(Level.movables[i].instance);
  };
  objects_set_frame_steps(f);
}

// The level's ambient sounds fall silent while a cutscene plays.
void ambient_channels(void (*each)(int emitter)) {
  for (int i = 0; i < ambient_sound_count(); i++)
    if (const AmbientSoundInfo* a = ambient_sound_at(i); a && a->emitter >= 0) each(a->emitter);
}

}  // namespace

void gameplay_install() {
  install_object_frame();
  // Spells hit creatures softer and heroes harder as the party grows.
  spell_outcome_set_party_count(party_count_active);
  Level_ambient_pause_hook = [] { ambient_channels(snd_channel_pause); };
  Level_ambient_resume_hook = [] { ambient_channels(snd_channel_resume); };
  // The chain skills' refusals on the HUD line, a titled message in a popup.
  chain_set_message_hook([](const char* title, const char* text) {
    static const char* const ok[] = {"OK"};
    if (title && *title) MessagePopup(title, text, -1, -1, 1, ok, nullptr, 0);
    else hud_message(text);
  });
  // A character type may go without its shadow mesh.
  base_character_set_type_lookup([](const char* name) {
    const int i = charinfo_lookup(name);
    return i < 0 ? -1 : static_cast<int>(Character_infos[i].flags & 0xff);
  });
  // The level's characters for the developers' count: live ones by kind.
  levelchars_set_source([](const char** level, const char** variant, const int** counts, int* num_kinds) {
    static int by_kind[1024];  // kind numbers of the type list are below it
    std::fill(std::begin(by_kind), std::end(by_kind), 0);
    int n = 0;
    living_entity* list = entity_live_list();
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) {
      const int kind = e->character ? e->character->kind : -1;
      if (kind < 0 || kind >= static_cast<int>(std::size(by_kind))) continue;
      by_kind[kind]++;
      if (kind >= n) n = kind + 1;
    }
    *level = LevelName;
    *variant = StartName;
    *counts = by_kind;
    *num_kinds = n;
  });
  // The editor's save goes on after its warning.
  Editor_warning = [](const char* title, const char* text) {
    static const char* const ok[] = {"OK"};
    MessagePopup(title, text, -1, -1, 1, ok, nullptr, 0);
    console_printf("%s %s\n", title, text);
  };
  GameplayFrameHooks frame = gameplay_frame_hooks();
  frame.script_timers = cutscene_characters_step;
  // Players click into the world once the networked level is under way.
  frame.network_game_state = [] { return Netgame.state; };
  gameplay_set_frame_hooks(frame);
  script_host_install_game();
  game_state_set_ops(GS_GAMEPLAY, {gameplay_enter, gameplay_frame, gameplay_leave});
  front_set_services(&Front_services);
  game_camera.construct();
  install_hooks();
  game_fx_install();
  // The network's part of the world, over the gameplay's own hooks.
  multi_world_install();
}

// The party's places, for developers and tests driving a running game.
static ConsoleCommand cc_party_positions("party_positions", "Prints where each party member stands", [] {
  if (!Console_run) return;
  int i = 0;
  for (PlayerRecord* p = party_first(); p; p = party_next(p), i++) {
    living_entity* e = member_entity(p);
    if (!e) continue;
    const item_instance* weapon = e->equipment[5];
    const std::string held = weapon && weapon->info ? item_display_name(weapon->info) : "";
    console_printf("Member %d: %s at %.3f %.3f %.3f hp %.0f%s%s%s\n", i, e->get_name(), e->pos.x, e->pos.y, e->pos.z,
                   e->hp, p == Selected_record ? " (controlled)" : "", held.empty() ? "" : " holding ",
                   held.c_str());
  }
  console_printf("Level %s, %d members\n", LevelName, i);
});


// A status on the controlled hero, and each member's points, statuses and
// equipment: for developers and tests checking what a save keeps.
static ConsoleCommand cc_member_status("member_status", "Starts a status (id, ms) on the controlled hero", [] {
  console_get_arg(ARG_INT);
  const int id = Console_arg.int_value;
  console_get_arg(ARG_INT);
  const int ms = Console_arg.int_value;
  if (!Console_run) return;
  if (!Selected_entity || id < 0 || id >= NUM_STATUS_EFFECTS) {
    console_printf("No status %d on the controlled hero\n", id);
    return;
  }
  Selected_entity->apply_status_effect(id, ms, -1, 0.5f, -1, false);
  console_printf("Status %d on %s\n", id, Selected_entity->get_name());
});

static ConsoleCommand cc_member_state("member_state", "Prints each member's points, statuses and equipment", [] {
  if (!Console_run) return;
  int i = 0;
  for (PlayerRecord* p = party_first(); p; p = party_next(p), i++) {
    living_entity* e = member_entity(p);
    if (!e) continue;
    char line[512];
    int n = std::snprintf(line, sizeof line, "State %d: %s hp %.0f ap %d level %d statuses", i, e->get_name(), e->hp,
                          e->ap, e->level);
    for (int s = 0; s < NUM_STATUS_EFFECTS && n < static_cast<int>(sizeof line) - 8; s++)
      if (e->has_status_effect(s)) n += std::snprintf(line + n, sizeof line - n, " %d", s);
    n += std::snprintf(line + n, sizeof line - n, " equipment");
    for (int s = 0; s < NUM_EQUIPMENT_SLOTS && n < static_cast<int>(sizeof line) - 40; s++) {
      const item_instance* it = e->equipment[s];
      if (it && it->info) n += std::snprintf(line + n, sizeof line - n, " %d:%s", s, it->info->name);
    }
    console_printf("%s\n", line);
  }
  console_printf("States of %d members\n", i);
});

// What a level holds in memory, for developers and tests checking that
// leaving a level gives it all back: objects, live and dead entities,
// bitmaps in use and the heap in use. The heap counts the allocator's mapped
// blocks too: a large block freed and allocated again may come from a
// mapping one time and from the heap's arena the next, and counting the
// arena alone would show that as a megabyte gained or lost.
static ConsoleCommand cc_memory_marks("memory_marks", "Prints the level's memory counters", [] {
  if (!Console_run) return;
  const struct mallinfo2 m = mallinfo2();
  console_printf("Memory marks: objects %d entities %d dead %d bitmaps %d heap %zu\n", objects_count(),
                 entity_count(entity_live_list()), entity_count(entity_dead_list()), bm_count_used(), m.uordblks + m.hblkhd);
});
