// The game's script host: each operation forwards to the scripting library,
// the runner, the entities or the front end. Where the game has no such
// service yet, the operation does the least that keeps the story sound and
// says so beside it.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/saved_names.h"
#include "Engine/gameflags.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/avoidance.h"
#include "Engine/ai/boss_ghost.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/gamesound/gamesnd.h"
#include "Engine/gamesound/sound.h"
#include "Engine/rendering/snow.h"
#include "Engine/s3d/level_objects.h"
#include "Engine/camera/game_camera.h"
#include "levelscripts/Scripts/script_host_game.h"

#include "Engine/ai/path_geometry.h"
#include "levelscripts/Scripts/story_common.h"
#include "levelscripts/conversation.h"
#include "levelscripts/dialogue.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/cutscene_script.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/text_panel.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/script_world.h"
#include "levelscripts/shell.h"
#include "quarn/gr/gr.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"
#include "quarn/os/hook_tables.h"

namespace {
living_entity* named(const char* name) {
  if (!name) return nullptr;
  ScriptCharacter* c = script_character_at(script_character_find(name));
  if (c) return entity_from_handle(c->entity);
  for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p)) {
    living_entity* e = shell_member_entity(p);
    if (e && strcasecmp(e->get_name(), name) == 0) return e;
  }
  return nullptr;
}

float distance(const vector& a, const vector& b) {
  vector d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

int window_slot(int window) { return shell().inv_window_slot ? shell().inv_window_slot(window) : -1; }

ScriptPopupDone Popup_done = nullptr;
HOOK_SINGLE(Popup_done);
int popup_answer(int button) {
  ScriptPopupDone d = Popup_done;
  Popup_done = nullptr;
  if (d && button >= 0) d(button);
  return 0;
}

// The level's scripted barriers: its named point lists whose names begin
// with "avoid", raised by the level's script and taken down again.
constexpr int MAX_SCRIPT_BARRIERS = AA_MAX_SCRIPT_SHAPES;
int Barriers[MAX_SCRIPT_BARRIERS];
int Barrier_count = 0;

void barriers_down() {
  for (int i = 0; i < Barrier_count; i++) aa_clear_avoid_poly(Barriers[i]);
  Barrier_count = 0;
}
void barriers_up() {
  barriers_down();
  for (int i = 0; i < Level.named_points_count && Barrier_count < MAX_SCRIPT_BARRIERS; i++) {
    const LevelNamedPoints& p = Level.named_points[i];
    if (!p.name || strncasecmp(p.name, "avoid", 5) != 0 || p.count < 2 || !p.points) continue;
    const int shape = aa_create_avoid_poly(AvoidShapeList{p.count, p.points});
    if (shape >= 0) Barriers[Barrier_count++] = shape;
  }
}

// A camera shot from a camera navpoint: the view stands at the point and
// keeps the leader in sight, then the camera takes its own view back. The
// shot lasts as long as a hero's line stays up.
constexpr int32_t CAMERA_SHOT_MS = 5000;
struct CameraShot {
  vector eye{0, 0, 0};
  int32_t end = 0;
};
CameraShot Shot;
bool sample_shot(void* context, float, vector* position, matrix* orientation) {
  const CameraShot* s = static_cast<const CameraShot*>(context);
  if (timestamp_elapsed(s->end, timer_game_clock)) return false;
  *position = s->eye;
  if (shell_selected()) {
    const vector f = shell_selected()->pos + vector(0.0f, 1.0f, 0.0f) - s->eye;
    if (f.x * f.x + f.y * f.y + f.z * f.z > 1e-4f) *orientation = matrix::from_forward(f);
  }
  return true;
}

bool every_entity(bool (*visit)(living_entity* e, void* data), void* data) {
  for (game_object* o = objects_first(); o; o = objects_next(o)) {
    if (!obj_is_living_entity(o)) continue;
    if (!visit(static_cast<living_entity*>(o), data)) return false;
  }
  return true;
}

// The story's heroes, whose stripped gear the saved game keeps.
constexpr const char* STRIPPED_HEROES[] = {"Ruvizo", "Rivud", "Zazuru", "Rivadara"};
int stripped_hero(const char* hero) {
  for (int i = 0; hero && i < 4; i++)
    if (strcasecmp(hero, STRIPPED_HEROES[i]) == 0) return i;
  return -1;
}
void stripped_name(char* out, size_t size, int hero, int slot) {
  std::snprintf(out, size, "strippedgear%d%d", hero, slot);
}
int stripped_get(int hero, int slot) {
  char name[32];
  stripped_name(name, sizeof name, hero, slot);
  return level_int_get(SAVED_GAME_WIDE_LEVEL, name);
}
// False when the saved game has no place for it (a world whose tables do
// not declare the value): the piece then stays with the party.
bool stripped_set(int hero, int slot, int code) {
  char name[32];
  stripped_name(name, sizeof name, hero, slot);
  level_int_set(SAVED_GAME_WIDE_LEVEL, name, code);
  return level_int_get(SAVED_GAME_WIDE_LEVEL, name) == code;
}
// A piece as one value: its row of the item table and its charges, both
// plus one; 0 for one that cannot be kept so.
int stripped_code(const item_instance* it) {
  const int index = static_cast<int>(it->info - Item_infos);
  if (index < 0 || index >= 0xffff - 1 || it->charges < -1 || it->charges >= 0x7ffe) return 0;
  return (index + 1) | ((it->charges + 1) << 16);
}

// The death move a script's kill plays, the one a last blow plays.
constexpr int SCRIPT_KILL_DEATH_MOVE = 34;

class GameHost final : public ScriptHost {
 public:
  bool flag(int level, const char* name) override { return level_flag_get(level, name); }
  void set_flag(int level, const char* name, bool on) override { level_flag_set(level, name, on); }
  int int_value(int level, const char* name) override { return level_int_get(level, name); }
  void set_int(int level, const char* name, int value) override { level_int_set(level, name, value); }
  float float_value(int level, const char* name) override { return level_float_get(level, name); }
  void set_float(int level, const char* name, float value) override { level_float_set(level, name, value); }
  void set_game_stage(int stage) override { ::set_game_stage(stage); }
  int game_stage() override { return judge_game_stage(); }
  const char* script_variant() override { return Level_position.script; }
  const char* previous_level() override { return Level_position.previous; }
  bool networked() override { return game_is_networked(); }
  bool in_cutscene() override { return game_flags_test(GF_CUTSCENE); }
  bool in_conversation() override { return game_flags_test(GF_CONVERSATION); }
  bool ui_paused() override { return game_flags_test(GF_UI_MODE); }
  // The game has no state of its own that forbids encounters yet; a
  // conversation or a cutscene on the map stands in for it.
  bool no_encounters() override { return game_flags_test(GF_CUTSCENE | GF_CONVERSATION); }
  bool developer_mode() override { return Story_developer_mode; }

  // The game keeps no separate "level music" slot: the level's track is
  // started at once, looping, which is what the player hears either way.
  void set_level_music(const char* track) override { level_music_store(music_find(track)); }
  void play_music(const char* track, bool loop) override {
    int t = music_find(track);
    if (t >= 0) music_play(t, loop);
  }

  void character_show(const char* name, bool show) override {
    script_character_show(name, !show);
    living_entity* e = named(name);
    if (!e) return;
    // An order still queued would start the AI of one hidden again.
    if (!show) ai_queue_clear(&e->ai);
    e->set_ai_enabled(show);
  }
  bool character_exists(const char* name) override { return named(name) != nullptr; }
  bool character_dead(const char* name) override {
    living_entity* e = named(name);
    if (!e) return false;
    if (obj_is_dead_entity(e)) return true;
    return e->type == OBJ_BOSS ? boss_is_beaten(e) : e->hp <= 0.0f;
  }
  // The script's word is the character's end: it dies where it stands as a
  // last blow would end it (its death played, its body among the dead, its
  // loot dropped). A boss dies as a creature does, whatever his module
  // still holds back (a rider's one rise), and lies as a beaten boss, which
  // his saves record.
  void character_kill(const char* name) override {
    living_entity* e = named(name);
    if (!e || obj_is_dead_entity(e) || (e->state & ES_DOWN)) return;
    // An order still queued (a boss's spell) would be carried out by a body.
    ai_queue_clear(&e->ai);
    const bool boss = e->type == OBJ_BOSS;
    if (boss) e->type = OBJ_CREATURE;
    e->kill(SCRIPT_KILL_DEATH_MOVE);
    e->die();
    // A move that may not be broken off ends first: he falls as a creature.
    if (boss && obj_is_dead_entity(e)) e->type = OBJ_DEAD_BOSS;
  }
  // A script's talk opens the conversation as the hero's click on the
  // character would: with the person of the character's own name, else of
  // the name its entity goes by.
  void character_talk(const char* name) override {
    living_entity* e = named(name);
    const char* person = name;
    if (e && conversation_find_person(name) < 0) person = e->name[0] ? e->name : e->character ? e->character->name : name;
    // None to be had: the hero keeps walking where he was going.
    if (conversation_find_person(person) < 0) {
      console_printf("No conversation with %s\n", name ? name : "");
      return;
    }
    game_flags_set(GF_CONVERSATION);
    if (dialogue_start_from_player(person, e ? e->handle : -1) != 0) {
      game_flags_clear(GF_CONVERSATION);
      console_printf("No conversation with %s\n", name ? name : "");
    }
  }
  void character_say(const char* name, const char* text, float seconds) override {
    script_character_say(name, text, seconds);
  }
  // A character held at a "wait for go" goes on from there (a boss kept
  // back until its intro has played); any other starts its list again.
  void character_resume(const char* name) override {
    int c = script_character_find(name);
    ScriptCharacter* sc = script_character_at(c);
    if (!sc) return;
    sc->paused = false;
    if (sc->current >= 0 && sc->current < sc->action_count && sc->actions[sc->current].verb == SV_WAIT_FOR_GO)
      script_character_pass_go(c);
    else
      script_character_start(c);
  }
  // Order 15 is the action list's own "goto": the character goes on after
  // its label of that number. The guards' step-aside orders (other
  // numbers) let a character held at a wait for go walk on.
  void character_order(const char* name, int order, int value) override {
    int c = script_character_find(name);
    if (c < 0) return;
    if (order == SV_GOTO) script_character_goto(c, value);
    else script_character_pass_go(c);
  }
  void character_hostile(const char* name) override {
    if (living_entity* e = named(name)) e->type = OBJ_CREATURE;
  }
  void character_place(const char* name, const char* navpoint) override {
    living_entity* e = named(name);
    vector pos;
    matrix orient;
    if (e && navpoint_get_position(navpoint, &pos, &orient)) {
      e->pos = e->last_pos = pos;
      e->orient = orient;
    }
  }
  bool character_near_navpoint(const char* name, const char* navpoint, float d) override {
    return script_character_near_navpoint(name, navpoint, d);
  }
  float character_leader_distance(const char* name) override {
    living_entity* e = named(name);
    if (!e || !shell_selected()) return 1e9f;
    return distance(e->pos, shell_selected()->pos);
  }
  bool character_playing_move(const char* name) override {
    living_entity* e = named(name);
    return e && e->current_move != nullptr;
  }
  // The story dresses a hero: the piece goes on in its place and what it
  // pushes off goes to the bag. A piece he may not wear goes to the bag,
  // where the player finds it.
  void character_equip(const char* name, const char* item) override {
    living_entity* e = name ? named(name) : shell_selected();
    const int index = item_lookup(item);
    if (!e || index < 0) return;
    item_instance* it = item_create(index);
    if (!it) return;
    int windows[2];
    const int n = shell().inv_drop_windows ? shell().inv_drop_windows(e, it->info, windows) : 0;
    int slot = n > 0 ? window_slot(windows[0]) : -1;
    // A ring takes the free finger when the first is taken.
    if (n > 1 && slot >= 0 && e->equipment[slot]) {
      const int other = window_slot(windows[1]);
      if (other >= 0 && !e->equipment[other]) slot = other;
    }
    if (slot < 0 || !(shell().inv_may_equip && shell().inv_may_equip(e, it))) {
      party_inventory_add(it, 1, true);
      return;
    }
    item_instance* out[2] = {};
    entity_equip_item(&out[0], &out[1], e, slot, it);
    for (item_instance* o : out)
      if (o) party_inventory_add(o, 1, true);
    if (e->equipment[slot] != it) party_inventory_add(it, 1, true);
  }
  void characters_ai_off(const char* prefix) override {
    every_entity(
        [](living_entity* e, void* p) {
          const char* pre = static_cast<const char*>(p);
          if (strncasecmp(e->get_name(), pre, std::strlen(pre)) == 0) e->set_ai_enabled(false);
          return true;
        },
        const_cast<char*>(prefix));
  }

  void party_add(const char* hero) override {
    // A hero this game never made (a game begun past the levels that bring
    // him in, as the demo's is), or one the story sent away before the game
    // was saved (a save keeps the party only), is made now: the story's join
    // still joins, at the level the story's stages have raised the party to.
    if (!shell_party_add(hero)) shell_hero_create(hero, game_stage_experience_level(judge_game_stage()));
  }
  void party_remove(const char* hero) override { shell_party_remove(hero); }
  bool party_has(const char* hero) override {
    for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p)) {
      living_entity* e = shell_member_entity(p);
      if (e && strcasecmp(e->get_name(), hero) == 0) return true;
    }
    return false;
  }
  void hero_say(const char* hero, const char* text, float seconds) override {
    if (game_is_networked() && !(shell_selected() && strcasecmp(shell_selected()->get_name(), hero) == 0)) return;
    script_party_member_say(hero, text, seconds);
  }
  void hero_place(const char* hero, const char* navpoint) override { character_place(hero, navpoint); }
  bool leader_near(const char* navpoint, float d) override { return script_leader_near_navpoint(navpoint, d); }
  float leader_nearest_navpoint(const char* prefix, char* name, int size) override {
    float best = 10000.0f;
    if (name && size > 0) name[0] = 0;
    if (!shell_selected()) return best;
    size_t n = std::strlen(prefix);
    for (int i = 0; i < navpoint_count(false); i++) {
      const Navpoint* p = navpoint_at(false, i);
      if (!p || strncasecmp(p->name, prefix, n) != 0) continue;
      float d = distance(p->pos, shell_selected()->pos);
      if (d >= best) continue;
      best = d;
      if (name && size > 0) std::snprintf(name, static_cast<size_t>(size), "%s", p->name);
    }
    return best;
  }
  bool leader_wields(const char* item) override { return script_hero_has_equipped(item); }
  int leader() override { return shell_selected() ? shell_selected()->handle : -1; }
  bool leader_place(ScriptPlace* place) override {
    if (!shell_selected()) return false;
    place->pos = shell_selected()->pos;
    place->heading = std::atan2(shell_selected()->orient.forward.x, shell_selected()->orient.forward.z);
    place->plane = shell_selected()->layer;
    return true;
  }
  float hero_moving_speed(int handle) override {
    living_entity* e = entity_from_handle(handle);
    return e ? e->move_speed : 0.0f;
  }
  bool hero_speeds(int handle, float* walk, float* run) override {
    living_entity* e = entity_from_handle(handle);
    if (!e) return false;
    *walk = e->walk_speed;
    *run = e->run_speed;
    return true;
  }
  void set_hero_run_speed(int handle, float run) override {
    if (living_entity* e = entity_from_handle(handle)) e->run_speed = run;
  }
  void party_show_only(int shown) override {
    for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p)) {
      living_entity* e = shell_member_entity(p);
      if (!e) continue;
      bool on = shown < 0 || e->handle == shown;
      e->set_ai_enabled(on);
      if (on) e->flags &= ~OF_HIDDEN;
      else e->flags |= OF_HIDDEN;
    }
  }
  void party_starts_set(const ScriptPlace& place) override {
    for (int slot = 0; slot < 4; slot++) {
      Navpoint* n = navpoint_at(false, Level_position.start_navpoints[slot]);
      if (!n) continue;
      n->pos = place.pos;
      n->heading = place.heading;
      n->plane = place.plane;
    }
    for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p)) {
      living_entity* e = shell_member_entity(p);
      if (!e) continue;
      e->place_at_point(place.pos, place.heading, place.plane);
    }
  }

  void exits_enable(const char* level, const char* except, bool on) override {
    bool any = false;
    for (int i = 0; i < level_trigger_count(); i++) {
      LevelTrigger* t = level_trigger_at(i);
      if (t->kind != TRIGGER_LOAD_LEVEL || strcasecmp(t->name, level) != 0) continue;
      if (except && t->script && strcasecmp(t->script, except) == 0) continue;
      if (on) t->flags &= ~TRIGGER_DISABLED;
      else t->flags |= TRIGGER_DISABLED;
      any = true;
    }
    if (!any && !on) console_printf("Loadarea or table file trigger missing!\n");
  }
  void trigger_enable(const char* name, bool on) override {
    if (!level_triggers_enable_by_reference(name, on) && !on)
      console_printf("Loadarea or table file trigger missing!\n");
  }

  void cutscene(const char* name, ScriptContinuation then) override { script_run_when_ready(name, then); }
  void door_set(const char* mesh, bool open) override { level_door_set_by_name(mesh, open); }
  void two_stage_set(const char* mesh, bool open) override {
    two_stage_state_set_key(Level_script_current, two_stage_key(Level_position.script, mesh), open, false);
    level_door_set_by_name(mesh, open);
  }
  void effect_show(const char* vfx, bool show) override {
    if (!show && Script_world.hide_effects_of_file) Script_world.hide_effects_of_file(vfx);
  }

  int item_count(const char* item) override {
    int index = item_lookup(item);
    int entry = index >= 0 ? party_inventory_find_by_index(index) : -1;
    return entry >= 0 ? static_cast<int>(Party_inventory.entries[entry].count) : 0;
  }
  void give_item(const char* item) override { script_party_give_item(item); }
  void remove_item(const char* item, int count) override {
    for (int i = 0; i < count; i++) script_party_remove_one(item);
  }
  int gold() override { return static_cast<int>(Party_inventory.gold); }
  void give_xp(int amount) override { script_party_give_xp(amount); }

  void topic_available(const char* person, const char* topic, bool on) override {
    if (Script_world.person_topic_set_available) Script_world.person_topic_set_available(person, topic, on);
  }
  void hud_message(const char* text) override {
    if (shell().hud_message) shell().hud_message(text);
  }
  // The speaker panel shows the line in the conversation box; with no
  // conversation open the line shows in the box's place a while, where the
  // player would otherwise never see it. The console's log keeps it too,
  // for whoever reads the story back.
  void hud_text(const char* text) override {
    hud_text_post(text, 1, 0);
    if (shell().text_box_glance) shell().text_box_glance(text);
    console_printf("%s\n", text);
  }
  void popup(const char* title, const char* text, int buttons, const char* const* labels,
             ScriptPopupDone done) override {
    Popup_done = done;
    if (shell().popup) shell().popup(title, text, buttons, labels, popup_answer);
  }
  bool popup_open() override { return shell().popup_open && shell().popup_open(); }
  void debug(const char* text) override { console_printf("%s", text); }

  void load_level(const char* level, const char* script, int entry) override {
    std::snprintf(Level_position.previous, sizeof Level_position.previous, "%s", Level_position.level);
    if (!level_position_set_level(level, script)) return;
    Level_position.entry_index = entry;
    shell_state_request(GS_GAMEPLAY);
  }
  void request_state(int state) override { shell_state_request(state); }
  void leader_to_start_set(int set) override {
    Level_position.entry_index = set;
    if (!level_find_player_starts() || !shell_selected()) return;
    vector pos;
    float heading;
    int plane;
    if (!level_player_start(0, &pos, &heading, &plane)) return;
    shell_selected()->pos = shell_selected()->last_pos = pos;
    shell_selected()->layer = plane;
  }

  bool two_stage_open(const char* mesh) override {
    bool open = false, second = false;
    two_stage_state_get_key(Level_script_current, two_stage_key(Level_position.script, mesh), &open, &second);
    return open;
  }
  // The effect stands at the centre of the mesh's bounds.
  void effect_place(const char* vfx, const char* mesh) override {
    const int instance = level_mesh_find_by_name(mesh);
    if (!vfx || instance < 0) return;
    vector centre;
    float radius;
    level_mesh_sphere(instance, &centre, &radius);
    fx_add_effect(vfx, centre, identity_matrix, true);
  }
  // Every boss answers from its module: a rider leaves his horse only once
  // the script has played his dismount, so asking whether he is off it
  // would wait for ever.
  int boss_stage(const char* boss) override {
    living_entity* e = named(boss);
    return e ? boss_transition_armed(e) : 0;
  }
  void boss_start(const char* boss) override {
    if (living_entity* e = named(boss)) boss_start_fight(e);
  }
  void boss_solo(const char* boss) override {
    if (living_entity* e = named(boss)) boss_set_solo(e);
  }
  void ghost_riders_remove_all() override { ::ghost_riders_remove_all(); }
  void boss_stage_done(const char* boss, int change) override {
    if (living_entity* e = named(boss)) boss_transition_done(e, change);
  }
  // Every boss on its feet whose module changes its form takes the step.
  void boss_transform() override {
    living_entity* list = entity_live_list();
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
      if (e->type == OBJ_BOSS) boss_transform_step(e);
  }
  // The gear goes from the story for as long as the hero is without it:
  // each piece is kept in the saved game's game-wide values, one for each
  // slot, until the script gives it back. His rings go to the inventory.
  // A slot already holding a kept piece (a second strip) sends the new one
  // to the inventory, so that nothing is lost.
  void hero_strip(const char* hero, const char* keep) override {
    living_entity* e = named(hero);
    if (!e) return;
    const int h = stripped_hero(hero);
    for (int s = 0; s < NUM_EQUIPMENT_SLOTS; s++) {
      item_instance* it = e->equipment[s];
      if (!it || !it->info || (keep && strcasecmp(it->info->name, keep) == 0)) continue;
      item_instance* off = entity_unequip_slot(e, s, true);
      if (!off) continue;
      const int code = stripped_code(off);
      if (h < 0 || s == EQ_RING1 || s == EQ_RING2 || code == 0 || stripped_get(h, s) != 0 ||
          !stripped_set(h, s, code)) {
        party_inventory_add(off, 1, true);
        continue;
      }
      item_free(off);
    }
  }
  bool party_select_first() override {
    PlayerRecord* p = shell_party_first();
    living_entity* e = p ? shell_member_entity(p) : nullptr;
    if (!e) return false;
    // A hero lying fallen is raised, not merely given hit points: dead he
    // would stay on the dead list, unable to act or be followed.
    if (obj_is_dead_entity(e) || (e->state & (ES_DEAD | ES_DOWN))) e->resurrect();
    shell_party_select(p);
    e->hp = e->max_hp_base;
    e->set_ai_enabled(true);
    return true;
  }
  // Every dead entity whose name begins with the prefix stands up again.
  void characters_resurrect(const char* prefix) override {
    if (!prefix) return;
    living_entity* list = entity_dead_list();
    living_entity* raise[64];
    int n = 0;
    for (living_entity* e = entity_first(list); e && n < 64; e = entity_next(list, e))
      if (strncasecmp(e->get_name(), prefix, std::strlen(prefix)) == 0) raise[n++] = e;
    for (int i = 0; i < n; i++) raise[i]->resurrect();
  }
  // The fallen heroes stay where they lie; every other body is taken away,
  // and one still falling once its death has played (its loot dropped).
  void clear_dead() override {
    living_entity* list = entity_dead_list();
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
      if (e->type != OBJ_PLAYER && e->type != OBJ_DEAD_PLAYER) e->retire_corpse();
    list = entity_live_list();
    for (living_entity* e = entity_first(list); e; e = entity_next(list, e))
      if (e->type != OBJ_PLAYER && (e->hp <= 0.0f || (e->state & ES_DEAD))) e->state |= ES_DEATH_KIND;
  }
  void camera_mode(int mode) override { game_camera.set_mode(mode); }
  void camera_at(const char* navpoint) override {
    const Navpoint* n = navpoint_find(navpoint);
    if (!n) return;
    Shot.eye = n->pos;
    Shot.end = timestamp_set(timer_game_clock, CAMERA_SHOT_MS);
    CameraTrack t;
    t.fov = game_camera.field_of_view * 3.14159265358979f;  // the camera divides by pi
    t.context = &Shot;
    t.sample = sample_shot;
    game_camera.play_track(t);
  }
  void fade(bool out, int ms) override {
    if (!gr_is_initialised()) return;
    if (out) gr_fade_out(ms);
    else gr_fade_in(ms);
  }
  void input_lock(bool on) override {
    if (on) game_flags_set(GF_INPUT_LOCKED);
    else game_flags_clear(GF_INPUT_LOCKED);
  }
  void avoid_areas(bool on) override {
    if (on) barriers_up();
    else barriers_down();
  }
  void snow(bool on) override {
    if (on) snow_init();
    else snow_disable();
  }
  void automap_mask(bool on) override {
    if (shell().automap_mask) shell().automap_mask(on);
  }
  bool character_sees_leader(const char* name, float cosine) override {
    living_entity* e = named(name);
    if (!e || !shell_selected()) return false;
    vector d = shell_selected()->pos - e->pos;
    float len = std::sqrt(d.x * d.x + d.z * d.z);
    if (len <= 0.0f) return true;
    float c = (d.x * e->orient.forward.x + d.z * e->orient.forward.z) / len;
    return c >= cosine;
  }
  void status_effect(const char* hero, int id, float value) override {
    if (living_entity* e = named(hero)) e->apply_status_effect(id, -1, -1, value, -1, false);
  }
  bool hero_has_status(const char* hero, int id) override {
    living_entity* e = named(hero);
    return e && e->has_status_effect(id);
  }
  void play_sound(const char* file) override {
    const int index = file ? snd_load(file, 1.0f, 1.0f, 1.0f, 0, false) : -1;
    if (index >= 0) snd_play(index, 1.0f, 0.0f);
  }
  void hero_xp(const char* hero, int amount) override {
    (void)hero;
    script_hero_give_xp(amount);
  }
  void quest_open(const char* name) override {
    for (int i = 0; i < quest_count(); i++)
      if (const QuestRecord* q = quest_get(i); q && q->name && strcasecmp(q->name, name) == 0) quest_set_active(i, true);
  }
  bool any_hero_near(const char* navpoint, float reach) override {
    const Navpoint* n = navpoint_find(navpoint);
    if (!n) return false;
    for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p)) {
      living_entity* e = shell_member_entity(p);
      if (e && distance(e->pos, n->pos) <= reach) return true;
    }
    return false;
  }
  void heroes_hurt_near(const char* navpoint, float reach, int hp, int status, float strength) override {
    const Navpoint* n = navpoint_find(navpoint);
    if (!n) return;
    for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p)) {
      living_entity* e = shell_member_entity(p);
      if (!e || distance(e->pos, n->pos) > reach) continue;
      e->hp -= static_cast<float>(hp);
      if (e->hp < 1.0f) e->hp = 1.0f;
      e->apply_status_effect(status, -1, -1, strength, -1, false);
    }
  }
  void heal_party() override {
    for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p))
      if (living_entity* e = shell_member_entity(p)) e->hp = e->max_hp_base;
  }
  void cure_status(int id) override {
    for (PlayerRecord* p = shell_party_first(); p; p = shell_party_next(p))
      if (living_entity* e = shell_member_entity(p)) e->cure_status_effect(id, true, true);
  }
  // What the hero wears in a kept piece's slot now goes to the inventory.
  void hero_restore_gear(const char* hero) override {
    living_entity* e = named(hero);
    const int h = stripped_hero(hero);
    if (!e || h < 0) return;
    for (int s = 0; s < NUM_EQUIPMENT_SLOTS; s++) {
      const int code = stripped_get(h, s);
      if (code == 0) continue;
      stripped_set(h, s, 0);
      item_instance* it = item_create((code & 0xffff) - 1);
      if (!it) continue;
      it->charges = (code >> 16) - 1;
      if (item_instance* worn = entity_unequip_slot(e, s, true)) party_inventory_add(worn, 1, true);
      item_instance* out[2];
      entity_equip_item(&out[0], &out[1], e, s, it);
      for (item_instance* o : out)
        if (o) party_inventory_add(o, 1, true);
      if (e->equipment[s] != it) party_inventory_add(it, 1, true);
    }
  }
  bool level_started_directly() override {
    // A saved game restored (or the script restarted) is no direct start.
    return Level_position.previous[0] == 0 && level_start_arriving();
  }
  bool first_entry() override { return level_start_arriving(); }
  int visits(int level) override { return level_visit_count(level); }
  void set_entry(int entry) override {
    Level_position.entry_index = entry;
  }
  void give_gold(int amount) override {
    Party_inventory.gold += static_cast<uint32_t>(amount > 0 ? amount : 0);
  }
  float frand() override { return ::frand(); }
  int32_t clock() override { return timer_game_clock; }
};
GameHost Game_host;
}  // namespace

bool Story_developer_mode = false;

bool script_door_state_get(const char* name, bool* open, bool* locked) {
  return two_stage_state_get_key(Level_script_current, two_stage_key(Level_position.script, name), open, locked);
}

bool script_door_state_set(const char* name, bool open, bool locked) {
  return two_stage_state_set_key(Level_script_current, two_stage_key(Level_position.script, name), open, locked);
}

constexpr int LEVEL_MUSIC_FADE_MS = 200;

void script_host_install_game() {
  story_scripts_install();
  script_host_install(&Game_host);
  // A movable the party uses (a lever, a ball, a tomb) is the level
  // script's to answer. A door's open and locked bits go into the saved
  // game, so that a picked lock stays picked after a load; a level the
  // saved game keeps no states for leaves them to the level's own table.
  LevelServices services{};
  services.use_hook = level_script_use_hook;
  services.two_stage_get = script_door_state_get;
  services.two_stage_set = script_door_state_set;
  // A door stands on the floor under its doorway in the walking graph.
  services.doorway = path_doorway;
  // The level's navigation nodes become its navpoints as the level is read.
  services.navpoint_add = [](const LevelNode* node) {
    navpoint_add_level_node(node->name, node->pos, node->orient);
  };
  level_set_services(services);
  // The level's own track starts once the level's music timer runs out; a
  // level without one fades the last level's music out.
  Script_world.music_timer_step = [] {
    int track = -1;
    if (!level_music_due(&track)) return;
    if (track >= 0) music_play(track, true);
    else music_fade_out(LEVEL_MUSIC_FADE_MS);
  };
  // Continuations wait out a cutscene; exit triggers and the frame hook
  // wait out a cutscene script.
  Script_world.cutscene_playing = [] { return game_flags_test(GF_CUTSCENE); };
  Script_world.cutscene_script_name = cscript_current_name;
}

static ConsoleCommand cc_story_developer("story_developer", "Toggles Story_developer_mode", [] {
  console_bool_var("story_developer", "Story_developer_mode", Story_developer_mode);
});

// What the story has taken off its heroes and keeps for them until it gives
// it back: one line a piece, then the count.
static ConsoleCommand cc_stripped_gear("stripped_gear", "Prints the gear the story keeps from its heroes", [] {
  if (!Console_run) return;
  int n = 0;
  for (int h = 0; h < 4; h++)
    for (int s = 0; s < NUM_EQUIPMENT_SLOTS; s++) {
      const int code = stripped_get(h, s);
      const int index = (code & 0xffff) - 1;
      if (code == 0 || index < 0 || index >= Num_item_infos) continue;
      console_printf("Stripped %s slot %d %s charges %d\n", STRIPPED_HEROES[h], s, Item_infos[index].name,
                     (code >> 16) - 1);
      n++;
    }
  console_printf("Stripped gear %d pieces\n", n);
});
