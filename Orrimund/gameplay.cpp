#include "Orrimund/gameplay.h"
#include "Engine/Objects/spell_cast.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/Objects/combat.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/ai_think.h"
#include "Engine/ai/obstacles.h"
#include "Engine/ai/party_controller.h"
#include "Engine/ai/path_graph.h"
#include "Engine/ai/path_planner.h"
#include "Engine/Objects/entity_level.h"
#include "Engine/Objects/entity_model_ca.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/item_paging.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/gamesound/sound.h"
#include "Engine/rendering/levelvis.h"
#include "Engine/rendering/scene.h"
#include "Engine/s3d/level_objects.h"
#include "Engine/s3d/s3d.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/cutscene_services.h"
#include "Orrimund/dialogue_services.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/gamewide.h"
#include "Orrimund/ground_marks.h"
#include "Orrimund/held_items_view.h"
#include "Orrimund/player/party.h"
#include "Orrimund/screens/hud.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/screen_ui.h"
#include "Orrimund/screens/screens.h"
#include "Orrimund/world_objects_view.h"
#include "Orrimund/save_sections.h"
#include "levelscripts/Scripts/front_story.h"
#include "levelscripts/conversation_state.h"
#include "levelscripts/cutscene.h"
#include "levelscripts/cutscene_script.h"
#include "levelscripts/dialogue.h"
#include "levelscripts/editor/editor_frame.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_runner.h"
#include "Orrimund/world_services.h"
#include "levelscripts/savegame.h"
#include "quarn/gr/gr.h"
#include "quarn/gr/gr3d.h"
#include "quarn/gr/gr3d_draw.h"
#include "quarn/gr/gr_font.h"
#include "quarn/os/console.h"
#include "quarn/os/key.h"
#include "quarn/os/mouse.h"
#include "quarn/os/timer.h"
#include "Orrimund/multi/multi_game.h"
#include "Orrimund/multi/multi_session.h"
#include "quarn/parse/parse.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"
#include "quarn/os/hook_tables.h"

char LevelName[LEVEL_NAME_MAX] = "";
char StartName[LEVEL_NAME_MAX] = "";
uint32_t LevelStartMode = 0;
uint8_t Tutorial_opening = 0;
uint8_t Level_load_failed = 0;
float Level_time = 0.0f, Game_time = 0.0f;
bool Level_is_town = false;
float Script_effect_time = -1.0f;
int Level_load_step_ms[MAX_LEVEL_LOAD_STEPS] = {};
int Level_entry_ms = -1;
int32_t Fog_display_timer = -1;

namespace {

bool Level_loaded = false;      // the level geometry is in memory
bool Loaded_from_save = false;  // this entry resumed a saved game
bool Reset_camera_fully = false;
int Load_started_ms = 0;
int Request_ms = -1;            // when the level entry was asked for; -1 once its first frame ran
// The requested level is loaded: its first frame ends the entry. A load asked
// for in play is requested within the old level's frame, whose end must not
// count as the new level's first frame.
bool Entry_loaded = false;
int Phase_ms = 0;               // the end of the entry's last reported phase

// One phase of a level entry, from the end of the one before.
void entry_phase(const char* name) {
  if (Request_ms < 0) return;
  const int now = timer_get(1000);
  console_printf("Load phase \"%s\": %d ms\n", name, now - Phase_ms);
  Phase_ms = now;
}
// The files a level entry reads: counted always, listed with load_report on.
bool Load_report = false;
int Load_files = 0;
long long Load_bytes = 0;
void load_file_opened(const char* disk_path, long offset, int size) {
  Load_files++;
  Load_bytes += size;
  if (Load_report) console_printf("Load file: %ld %d %s\n", offset, size, disk_path);
}
// A failed load tells the player on the title, once it shows.
std::string Pending_message;

bool copy_name(char* out, const char* in) {
  if (!in || std::strlen(in) >= LEVEL_NAME_MAX) return false;
  std::snprintf(out, LEVEL_NAME_MAX, "%s", in);
  return true;
}

void load_message(const char* text) {
  console_printf("%s\n", text);
  std::fprintf(stderr, "%s\n", text);
  // Shown on the title, once the level is left.
  Pending_message = text;
}

// --- the loading steps ------------------------------------------------------------

bool step_reset_script_record() {
  level_position_set_level(LevelName, StartName);
  return true;
}

bool step_level_file() {
  char file[LEVEL_NAME_MAX + 8];
  std::snprintf(file, sizeof file, "%s.s3d", LevelName);
  // The read hands the level's navigation nodes to its navpoints.
  navpoints_reset(false);
  if (s3d_load(file, &Level) != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "The level %s could not be loaded.", file);
    load_message(text);
    return false;
  }
  Level_loaded = true;
  std::printf("Level loaded: %s\n", file);
  std::fflush(stdout);
  s3d_preload_textures(&Level);
  // A level without a visibility file draws every group.
  if (vis_load(LevelName) != 0) vis_defaults();
  return true;
}

bool step_render_setup() {
  char file[LEVEL_NAME_MAX + 8];
  std::snprintf(file, sizeof file, "%s.s3d", LevelName);
  level_render_setup(file);
  fog_apply_zone(0);
  return true;
}

// A level without a graph file plays without paths; a damaged one stops the load.
bool step_pathfinding() {
  path_planner_install();
  if (pfg_load(LevelName) != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "The pathfinding graph of %s could not be loaded.", LevelName);
    load_message(text);
    return false;
  }
  return true;
}

bool step_characters() {
  entity_use_loaded_level();
  world_services_use_level();
  entity_model_use_characters();
  return true;
}

bool step_party() {
  ai_think_reset();
  // The groups of the level before went with its creatures: their records
  // are free again, and the heroes who came along stand together anew, the
  // hero in control at their head. A new game's heroes, a save's and the
  // packs the level and its layouts set down form theirs after this.
  party_table_reset();
  for (living_entity* list : {entity_live_list(), entity_dead_list()})
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e)) e->ai.group = -1;
  if (Selected_entity && !(Selected_entity->state & ES_DEAD) && Selected_entity->type == OBJ_PLAYER &&
      party_find_member(Selected_entity->handle))
    party_rejoin(Selected_entity);
  for (PlayerRecord* p = party_first(); p; p = party_next(p))
    if (living_entity* e = member_entity(p); e && e->type == OBJ_PLAYER && !(e->state & ES_DEAD)) party_rejoin(e);
  party_create_for_level();
  return true;
}

// The party stands at the level's start navpoints.
bool party_start_navpoint(int slot, vector* pos, float* heading, int* layer) {
  return level_player_start(slot, pos, heading, layer);
}

bool step_scripts() {
  // The navpoints the level's read made of its navigation nodes drop to the
  // ground of the level now loaded, and its other named nodes (the places
  // the level items' table names, the map's corners) join them.
  for (int i = 0; i < Level.node_count; i++) {
    const LevelNode& n = Level.nodes[i];
    if (n.name && (!s3d_navigation_node(n.name) || navpoint_find_level(n.name)))
      navpoint_add_from_node(n.name, n.pos, n.orient);
  }
  level_script_setup();
  if (!level_player_start(0, nullptr, nullptr, nullptr)) {
    char text[128];
    std::snprintf(text, sizeof text, "Unable to locate player starts for level %s", LevelName);
    load_message(text);
    return false;
  }
  EntityWorldHooks w = entity_world();
  w.party_start = party_start_navpoint;
  entity_set_world_hooks(w);
  return true;
}

}  // namespace

LevelLoadStep Level_load_steps[] = {
    {"level script record", step_reset_script_record},
    {"level file and visibility", step_level_file},
    {"level renderer", step_render_setup},
    {"pathfinding graph", step_pathfinding},
    {"characters", step_characters},
    {"party", step_party},
    {"level script hooks", step_scripts},
};
int Num_level_load_steps = static_cast<int>(sizeof Level_load_steps / sizeof Level_load_steps[0]);

namespace {
// The story's stages hold back their joins, raises and rings while a level
// start restores a saved game or opens the tutorial. It describes this start
// alone: a start that kept the mark of the one before would hold them back in
// every level a restored game goes on to.
void mark_level_start(int index) {
  if (savegame_pending_load_length() > 0) Tutorial_opening = 1;
  else Tutorial_opening = (index == MASAD_LEVEL_INDEX && strcasecmp(StartName, "masad") == 0) ? 1 : 0;
}
}  // namespace

bool start_level(const char* level, const char* start) {
  char name[LEVEL_NAME_MAX], start_name[LEVEL_NAME_MAX];
  if (!copy_name(name, level)) {
    console_printf("Level name too long: %.40s...\n", level ? level : "");
    return false;
  }
  const int index = level_script_info_lookup(name);
  if (start && *start) {
    if (!copy_name(start_name, start)) return false;
  } else {
    const char* first = nullptr;
    for (int i = 0; index >= 0 && i < MAX_LEVEL_SCRIPT_ENTRIES && !first; i++) first = level_script_entry_name(index, i);
    if (!copy_name(start_name, first ? first : name)) return false;
  }
  std::memcpy(LevelName, name, LEVEL_NAME_MAX);
  std::memcpy(StartName, start_name, LEVEL_NAME_MAX);
  Level_position.entry_index = -1;
  LevelStartMode = 1;
  Request_ms = Phase_ms = timer_get(1000);
  Entry_loaded = false;
  Level_entry_ms = -1;
  Load_files = 0;
  Load_bytes = 0;
  vfile_set_open_trace_hook(load_file_opened);
  mark_level_start(index);
  game_state_request(GS_NEW_GAME);
  return true;
}

namespace {
void summary_scan(ParseContext& pc, bool* town, int* types) {
  *town = !game_is_networked() && pc.find_string("#Town");
  if (!pc.find_string("#Objects")) return;
  int seen[64];
  char name[128];
  while (pc.skip_to_string("$Character:", "#End")) {
    pc.require_string("$Character:");
    pc.read_string(name, sizeof name);
    int t = charinfo_lookup(name);
    if (t < 0) continue;
    bool counted = false;
    for (int i = 0; i < *types; i++) counted = counted || seen[i] == t;
    if (counted || *types >= 64) continue;
    seen[(*types)++] = t;
  }
}
}  // namespace

void level_summary(const char* start, bool* town, int* types, int* types_to_load) {
  *town = false;
  *types = *types_to_load = 0;
  char file[LEVEL_NAME_MAX + 24];
  std::snprintf(file, sizeof file, "%s_demoscript.tbl", start ? start : "");
  ParseContext pc;
  if (pc.open(file, Scripts_path_type) != 0) return;
  summary_scan(pc, town, types);
}

void level_summary_text(const char* filename, const char* text, int length, bool* town, int* types,
                        int* types_to_load) {
  *town = false;
  *types = *types_to_load = 0;
  ParseContext pc;
  pc.open_memory(filename, text, length > 0 ? static_cast<size_t>(length) : 0);
  summary_scan(pc, town, types);
}

void party_create_for_level() {
  if (game_is_networked()) {
    multi_game_create_heroes();
    return;
  }
  if (game_state_previous() != GS_NEW_GAME || savegame_pending_load_length() > 0) return;
  // A new game: the heroes of the level before are gone.
  if (party_first()) return;
  // The first lesson points the new player at the hot buttons: the spells
  // the hero knows wait there, as if dragged from the spells screen.
  hud_hot_give_known_spells(0, hero_create("Ruvizo", 1, true, false, -1));
  if (strcasecmp(LevelName, "masad") == 0) {
    Full_party = false;
    return;
  }
  if (Full_party) {
    hero_create("Rivadara", 1, false, false, -1);
    hero_create("Zazuru", 1, false, false, -1);
    hero_create("Rivud", 1, false, false, -1);
  }
}

bool level_load() {
  bool town = false;
  int types = 0, to_load = 0;
  level_summary(StartName, &town, &types, &to_load);
  Level_is_town = town;
  Load_started_ms = timer_get(1000);
  const int total = Num_level_load_steps + screens_level_init_count();
  std::printf("Loading steps: %d\n", total);
  std::fflush(stdout);
  int screen_ms = timer_get(1000);
  loading_screen_begin(total);
  screen_ms = timer_get(1000) - screen_ms;
  for (int i = 0; i < Num_level_load_steps; i++) {
    const int began = timer_get(1000);
    const bool ok = Level_load_steps[i].run();
    if (i < MAX_LEVEL_LOAD_STEPS) Level_load_step_ms[i] = timer_get(1000) - began;
    if (!ok) {
      console_printf("Level %s: loading stopped at \"%s\"\n", LevelName, Level_load_steps[i].name);
      return false;
    }
    console_printf("Load step %d \"%s\": %d ms\n", i, Level_load_steps[i].name, Level_load_step_ms[i]);
    const int bar = timer_get(1000);
    loading_bar_step();
    screen_ms += timer_get(1000) - bar;
  }
  console_printf("Load step %d \"%s\": %d ms\n", Num_level_load_steps, "loading screen and bar", screen_ms);
  return true;
}

void level_objects_release(bool full) {
  if (full) {
    party_free_all();
    living_entities_reset();
    objects_reset_all();
    Selected_entity = nullptr;
  } else {
    // A change of level: the heroes come along, everything else goes.
    for (game_object* o = objects_first(); o; o = objects_next(o)) {
      // A fallen hero is still the party's: he comes along lying down, to
      // be raised where the party is restored or by a spell, and his gear
      // with him.
      if ((o->type == OBJ_PLAYER || o->type == OBJ_DEAD_PLAYER) &&
          !(static_cast<living_entity*>(o)->state & ES_SUMMONED)) {
        // Orders given in the old level (the walk into the exit) end here.
        ai_component* ai = &static_cast<living_entity*>(o)->ai;
        ai_queue_clear(ai);
        ai_reset_to_idle(ai);
        continue;
      }
      object_mark_deleted(o);
    }
    objects_delete_pending();
    bool town = false;
    int types = 0, to_load = 0;
    level_summary(StartName, &town, &types, &to_load);
    if (town || level_script_info_lookup(LevelName) == WORLDMAP_LEVEL_INDEX) {
      for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
        living_entity* e = member_entity(p);
        if (!e) continue;
        // Raised the whole way: back on the live list, standing, with his
        // AI and his place in the group, not merely given hit points.
        if (e->type == OBJ_DEAD_PLAYER || (e->state & (ES_DEAD | ES_DOWN))) e->resurrect();
        e->state &= ~(ES_DEAD | ES_HELD | ES_AI_INTERRUPTED);
        e->hp = static_cast<float>(e->get_max_points(0));
        e->ap = static_cast<int16_t>(e->get_max_points(1));
        e->cure_all_status_effects();
      }
    }
  }
  Follow_leader = nullptr;
  Follow_target = nullptr;
}

void level_unload(bool full) {
  level_objects_release(full);
  if (Level_loaded) s3d_unload(&Level);
  Level_loaded = false;
  pfg_free();
  console_printf("Releasing from mark!\n");
}

bool dead_hero_switch() {
  living_entity* e = Selected_entity;
  const bool dead = !e || (e->state & ES_DEAD) || e->type == OBJ_DEAD_PLAYER;
  if (!dead || !party_first()) return false;
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) {
    living_entity* m = member_entity(p);
    if (m && !(m->state & ES_DEAD) && m->type != OBJ_DEAD_PLAYER) {
      Scene_fade = 255;
      party_select_member_if_able(p);
      return true;
    }
  }
  if (!game_flags_test(GF_PARTY_DEAD)) {
    game_flags_set(GF_PARTY_DEAD);
    leave_ui_mode();
  }
  return false;
}

namespace {

// The models of the level's bags and gold, of what its creatures and the
// party hold, and of what lies about load with the level rather than in the
// middle of play, the first time each is seen.
void level_items_load() {
  static ItemLevelEntity entities[MAX_LIVING_ENTIITES];
  int n = 0;
  for (living_entity* list : {entity_live_list(), entity_dead_list()}) {
    for (living_entity* e = entity_first(list); e && n < MAX_LIVING_ENTIITES; e = entity_next(list, e)) {
      ItemLevelEntity& it = entities[n++];
      it = ItemLevelEntity{};
      it.kind = e->character ? e->character->kind : -1;
      it.live = list == entity_live_list();
      it.state = e->state;
      for (int slot = 0; slot < NUM_EQUIPMENT_SLOTS; slot++) {
        const item_instance* item = e->equipment[slot];
        if (item && item->info) it.equipment[slot] = static_cast<int>(item->info - Item_infos);
      }
      it.carried_item = e->carried_item;
      int party_index = 0;
      PlayerRecord* p = party_first();
      for (; p && member_entity(p) != e; p = party_next(p)) party_index++;
      // A player character outside the party has no slots of its own.
      item_paging_slot_for_player(it.kind, e->type == OBJ_PLAYER && p, party_index, &it.paging_slots[0],
                                  &it.paging_slots[1]);
    }
  }
  item_level_load(entities, n);
  held_items_level_start();
  world_objects_level_start();
}

}  // namespace

void gameplay_enter() {
  Level_load_failed = 0;
  const int previous = game_state_previous();
  if (previous == GS_HELP || previous == GS_CHARACTER_LIST) return;
  Loaded_from_save = false;
  if (previous == GS_NEW_GAME || previous == GS_LOBBY_LEVEL_SELECT) {
    party_inventory_clear();
    Game_time = 0.0f;
    Reset_camera_fully = true;
  }
  entry_phase("request to the gameplay state");
  // An exit or a level script names the next level in the script record;
  // the loading steps read the level's own name.
  if (previous == GS_GAMEPLAY && Level_position.level[0] && strcasecmp(Level_position.level, LevelName) != 0) {
    std::snprintf(LevelName, sizeof LevelName, "%s", Level_position.level);
    std::snprintf(StartName, sizeof StartName, "%s", Level_position.script[0] ? Level_position.script : Level_position.level);
  }
  // A way out or a level script starts the next level here, not through start_level.
  if (previous == GS_GAMEPLAY) mark_level_start(level_script_info_lookup(LevelName));
  Menu_cursor_shown = 1;
  // No cooldown, fade or line over a head carries over from the last level
  // or the last game.
  objects_level_start();
  spells_reset_for_level();
  spell_launch_points_reset();
  travel_decal_set_bitmap(Cursorspot_walkto);
  // The riders set themselves up as the characters step creates them, and
  // ask then whether this level lets them mount.
  boss_set_level_name(LevelName);
  if (!level_load()) {
    vfile_set_open_trace_hook(nullptr);
    Request_ms = -1;
    level_unload(true);
    // A networked game cannot go on without the level: this machine leaves
    // it, telling the others why, and its popup or the lobby follows.
    if (game_is_networked() && Net_player) multi_leave_game(4, false);
    else game_state_request(GS_TITLE);
    Level_load_failed = 1;
    input_flush();
    return;
  }
  entry_phase("loading steps");
  Entry_loaded = true;
  Level_time = 0.0f;
  party_set_combat_ready(false);
  if (savegame_pending_load_length() > 0) {
    if (!savegame_load_pending()) {
      std::string text = "The saved game could not be loaded";
      text += *save_refusal() ? std::string(": ") + save_refusal() + "." : std::string(".");
      load_message(text.c_str());
      vfile_set_open_trace_hook(nullptr);
      Request_ms = -1;
      level_unload(true);
      game_state_request(GS_TITLE);
      Level_load_failed = 1;
      input_flush();
      return;
    }
    Loaded_from_save = true;
    // The table was read before the saved image arrived; its state is in the image.
    conversation_load(Level_position.level, Level_position.script);
  }
  tutorial_level_start();
  elevators_reset();
  level_start_scripts(!Loaded_from_save);
  if (!Loaded_from_save) {
    int slot = 0;
    for (PlayerRecord* p = party_first(); p && slot < 4; p = party_next(p))
      if (living_entity* e = member_entity(p)) e->place_at_party_start(slot++);
    if (!game_is_networked() && Party_inventory.count == 0) party_inventory_add_by_name("Health Tonic", 3, -1, true);
    if (US_open_demo) {
      for (const char* item : {"katana", "wakasashi", "icy dagger", "sword of spirits", "heavy boots",
                               "steel gauntlets", "studded boots", "studded leather", "studded pants", "Ring of Fire",
                               "Ring of Darkness"})
        party_inventory_add_by_name(item, 1, -1, true);
      level_flag_set(level_script_info_lookup("LPalaceInt"), "got_ring_of_darkness", true);
      level_int_set(WORLDMAP_LEVEL_INDEX, "fire_ring_xp", 80000);
    }
  }
  level_items_load();
  while (game_pause_depth() > 0) game_resume();
  if (Reset_camera_fully) {
    game_camera.init_defaults();
    Reset_camera_fully = false;
  }
  game_camera.level_start();
  // The camera starts behind the hero in control, without a glide from
  // wherever it was in the level before.
  if (Selected_entity) {
    game_camera.target = Selected_entity->handle;
    game_camera.behind_target();
    game_camera.reset_view(true, true);
    game_camera.update(0.0f);
  }
  if (Selected_record) member_take_control(Selected_record);
  // A saved game's view, turned as the player left it.
  if (Loaded_from_save) camera_apply_loaded();
  input_flush();
  game_flags_clear(GF_PARTY_DEAD);
  game_flags_set(GF_LEVEL_IN_PLAY);
  boss_reset_taunt_timer();
  if (!Loaded_from_save && Level_script_current >= 0) level_visit_count_increment(Level_script_current);
  entry_phase("saved game, scripts, party and camera");
  // The HUD asks its world-map questions ("Enter %s?") and hides its
  // world-map rows by the level in play.
  Hud_level_index = Level_script_current;
  screens_level_init_all(loading_bar_step);
  loading_bar_finish();
  loading_screen_end();
  entry_phase("screens");
  console_printf("========== ENDING LOAD OF %s =======\n", LevelName);
  multi_game_level_loaded();
  console_printf("Time took: %d\n", timer_get(1000) - Load_started_ms);
  cutscene_choose_escape();
}

namespace {

GameplayFrameHooks Frame_hooks;
HOOK_TABLE(GameplayFrameHooks, Frame_hooks);
// The listener stands still: the camera's motion is not heard as Doppler.
const vector Listener_velocity{0.0f, 0.0f, 0.0f};
float Fog_shown_near = -1.0f, Fog_shown_far = -1.0f;
constexpr int32_t FOG_DISPLAY_MS = 10000;

}  // namespace

// Clicks reach the world outside cutscenes, in a networked game only while
// its state is 5 or 6, and never through the container, game menu or assess
// screen.
bool gameplay_world_actions_allowed(bool ui) {
  if (ui || game_flags_test(GF_CUTSCENE | GF_INPUT_LOCKED) || screen_is_modal() || script_editor_is_open())
    return false;
  if (game_is_networked()) {
    const int state = Frame_hooks.network_game_state ? Frame_hooks.network_game_state() : -1;
    if (state != 5 && state != 6) return false;
  }
  const int screen = screen_get_current();
  return screen != SCREEN_CONTAINER && screen != SCREEN_GAME_MENU && screen != SCREEN_ASSESS;
}

namespace {

void fog_readout() {
  if (Fog_display_timer < 0) return;
  if (timer_game_clock - Fog_display_timer >= FOG_DISPLAY_MS) {
    Fog_display_timer = -1;
    return;
  }
  const float near_dist = fog_get_near(), far_dist = fog_get_far();
  if (near_dist != Fog_shown_near || far_dist != Fog_shown_far) Fog_display_timer = timer_game_clock;
  Fog_shown_near = near_dist;
  Fog_shown_far = far_dist;
  char text[64];
  std::snprintf(text, sizeof text, "Fog_near = %.2f, Fog_far = %.2f", near_dist, far_dist);
  gr_set_color(250, 190, 190, 255);
  gr_string(10, 50, text);
}

}  // namespace

const GameplayFrameHooks& gameplay_frame_hooks() { return Frame_hooks; }
void gameplay_set_frame_hooks(const GameplayFrameHooks& hooks) { Frame_hooks = hooks; }

void cursor_choose() {
  const bool aiming = Hud_targeting == TARGETING_CREATURE || Hud_targeting == TARGETING_POINT;
  if (!aiming || screen_mouse_over() || Level_script_current == WORLDMAP_LEVEL_INDEX) cursor_set(Cursor_walk);
  else cursor_set(Cursor_target);
}

void gameplay_render() {
  const bool cutscene = game_flags_test(GF_CUTSCENE);
  // No marker while the left button is still held after a click into the
  // world: it shows once the button is let go (a press on the HUD does not
  // hide it).
  if (!cutscene && World_input.walk_marker) travel_decal_add(Selected_entity);
  if (!screen_is_modal()) {
    scene_render();
    if (Render_3d_obstacles && Selected_entity) obstacles_draw(Selected_entity->pos.y, Selected_entity->size_class());
    // The ground each shadow's volume took this frame, outlined in cyan.
    if (Render_3d_obstacles)
      obstacles_debug_draw([](const vector* p, int n) {
        for (int i = 0; i < n; i++) {
          const vector& a = p[i];
          const vector& b = p[(i + 1) % n];
          gr_3d_debug_line(a.x, a.y + 0.01f, a.z, b.x, b.y + 0.01f, b.z, 0, 255, 255);
        }
      });
  }
  gr_reset_clip();
  Menu_cursor_shown = cutscene ? 0 : 1;
  screen_render();
  fog_readout();
  script_editor_frame();
}

matrix gameplay_view_orientation(const matrix& camera, bool ui) {
  if (ui) return camera;
  matrix out;
  camera.multiply(out, game_camera.shake);
  return out;
}

void gameplay_frame() {
  const float dt = FrameTimer;
  const bool ui = game_flags_test(GF_UI_MODE);
  const bool cutscene = game_flags_test(GF_CUTSCENE);
  if (!ui) {
    Level_time += dt;
    Game_time += dt;
    Savegame_play_time += dt;
    if (cscript_is_running()) Cutscene_script_time += dt;
  }
  dead_hero_switch();
  int key = script_editor_input(menu_frame_input());
  // Until a networked level is under way every machine waits: keys are
  // read and dropped, unless a conversation is running.
  if (game_is_networked() && !game_flags_test(GF_CONVERSATION)) {
    const int state = Frame_hooks.network_game_state ? Frame_hooks.network_game_state() : -1;
    if (state < 5) key = 0;
  }
  if (key == KEY_F11) {
    script_editor_toggle();
    key = 0;
  }
  // The editor's bar stands over the HUD, whose buttons must not take its clicks.
  if (!script_editor_is_open()) screen_process_input(key);
  obstacles_frame_reset();
  cutscene_gameplay_frame();  // the cutscene's track reaches the camera before its update
  world_input_frame(ui ? 0.0f : dt);
  if (!cutscene && Frame_hooks.automap_reveal_party) Frame_hooks.automap_reveal_party();
  if (Selected_entity) fog_apply_zone(Selected_entity->layer);
  vector eye;
  matrix orient;
  float fov;
  game_camera.get_view(&eye, &orient, &fov);
  snd_set_listener(&eye, &Listener_velocity, &orient);
  const bool drawing = gr_is_initialised();
  if (drawing) {
    gr_reset_clip();
    gr_clear();
  }
  const matrix view = gameplay_view_orientation(orient, ui);
  if (!ui) path_graph_frame();
  if (drawing) {
    screen_set_view_rect();
    // The mouse ray of this frame's clicks is taken in this view.
    gr_3d_start_frame(eye, view, fov, false);
  }
  const float effect_dt = Script_effect_time >= 0.0f ? Script_effect_time : dt;
  if (ui) {
    fx_frame(effect_dt, true);
  } else if (cutscene) {
    level_script_frame();
    // The cutscene's frame steps the characters its script placed.
    if (Frame_hooks.script_timers) Frame_hooks.script_timers();
    objects_frame(dt, static_cast<uint32_t>(timer_game_clock));
    fx_frame(effect_dt, false);
    dialogue_gameplay_frame();
  } else {
    if (Frame_hooks.script_timers) Frame_hooks.script_timers();
    level_script_frame();
    tutorial_triggers_frame(Level_script_current);
    elevators_frame(Level_script_current);
    objects_frame(dt, static_cast<uint32_t>(timer_game_clock));
    fx_frame(effect_dt, false);
    dialogue_gameplay_frame();
  }
  cursor_choose();
  scene_set_highlight_a(0, 0, 0, 0);
  scene_set_highlight_b(0, 0, 0, 0);
  if (drawing) {
    // The editor's mouse ray, in the view the world was set up in.
    if (script_editor_is_open()) script_editor_take_mouse_ray();
    if (gameplay_world_actions_allowed(ui)) {
      vector eye, ray;
      gr_3d_screen_to_ray(eye, ray, static_cast<float>(Input_record.x), static_cast<float>(Input_record.y));
      world_input_actions(Input_record, eye, ray);
    }
    if (!game_flags_test(GF_CUTSCENE)) selection_ring_add(Selected_entity, dt);
    gameplay_render();
  }
  if (Request_ms >= 0 && Entry_loaded) {
    entry_phase("to the end of the first frame");
    Level_entry_ms = timer_get(1000) - Request_ms;
    Request_ms = -1;
    vfile_set_open_trace_hook(nullptr);
    console_printf("First gameplay frame of %s: %d ms after the request\n", LevelName, Level_entry_ms);
    console_printf("Load files: %d files, %lld bytes\n", Load_files, Load_bytes);
  }
  level_script_change();
}

void gameplay_leave() {
  const int next = game_state_requested();
  if (next == GS_HELP || next == GS_CHARACTER_LIST) return;
  script_editor_close();
  popup_close();
  cutscene_stop();
  dialogue_end(false);
  set_screen(SCREEN_HUD, nullptr);
  // The level's slot would otherwise keep every model it ever showed, and
  // fill up after a few levels.
  item_level_unload();
  if (!Level_load_failed) {
    conversation_store_state();
    level_script_exit();
  }
  const bool full = next != GS_GAMEPLAY;
  // Everything the player earned in this level goes into his file before
  // the level lets go of his hero and goods: the next level starts from it.
  multi_level_leaving();
  level_unload(full);
  if (full) party_inventory_forget();
  leave_ui_mode();
  if (!Level_load_failed) game_pause();
  game_flags_clear(GF_PARTY_DEAD | GF_LEVEL_IN_PLAY | GF_CONVERSATION);
  if (game_flags_test(GF_SOLO)) toggle_solo_mode();
  if (!Pending_message.empty()) {
    static const char* const ok[] = {"OK"};
    MessagePopup("Error", Pending_message.c_str(), -1, -1, 1, ok, nullptr, 0);
    Pending_message.clear();
  }
}

CONSOLE_BOOL_VARIABLE(cc_load_report, "load_report", "Toggles Load_report", Load_report);

// Developers watching the fog settle: the readout shows for 10 s, longer
// while the fog keeps changing.
static ConsoleCommand cc_fog_display("fog_display", "Shows the fog distances for 10 seconds", [] {
  if (!Console_run) return;
  Fog_display_timer = timer_game_clock;
});
