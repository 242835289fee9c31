// A save of a world in play and its load, through the game's own save parts
// (party and creatures, camera, bags, hot buttons, inventory): the file is
// read here byte by byte from the save's layout, and after the load every
// creature, the bag, the view and the hot buttons are as saved while the
// party holds no item twice. The same saves seed the save fuzzer's corpus
// (ORRIMUND_FUZZ_SEED_DIR writes them), and the corpus's saves must pass the
// load check of this layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Objects/containers.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/party_controller.h"
#include "Engine/Objects/combat.h"
#include "Engine/ai/boss_deviziv.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_phoenix.h"
#include "Engine/ai/boss_layer.h"
#include "Engine/Objects/entity_save.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/experience.h"
#include "Engine/characterinfo/saved_names.h"
#include "Engine/gameflags.h"
#include "Engine/camera/game_camera.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/mlayout.h"
#include "Orrimund/player/party.h"
#include "Orrimund/player/party_save.h"
#include "Orrimund/save_sections.h"
#include "Orrimund/screens/automap_screen.h"
#include "Orrimund/screens/hud.h"
#include "levelscripts/level_flags.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/Scripts/script_host.h"
#include "quarn/math/matrix.h"
#include "quarn/os/console.h"
#include "quarn/os/timer.h"
#include "tests/support/game_wiring.h"
#include "tests/support/save_world.h"
#include "tests/support/world_kit.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/rider_tables.h"
#include "tools/writers/table_writers.h"

namespace {

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
// Distance along the ground.
float flat_distance(const vector& a, const vector& b) { return std::hypot(a.x - b.x, a.z - b.z); }
float f32_at(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t v = u32_at(b, at);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Where each section lies, from the layout's table of sizes.
struct Layout {
  size_t level_data = 61214, inventory, items, entities, camera, containers, hot_buttons, end;
  Layout() {
    int levels = 204;
    for (int l = 0; l < NUM_LEVEL_SCRIPTS; l++)
      levels += (level_declared_flags(l) + level_automap_layers(l) * 4096 + 7) / 8 +
                4 * (level_declared_ints(l) + level_declared_floats(l));
    const int n = Num_item_infos;
    inventory = level_data + levels;
    items = inventory + 8352;  // no conversation state in this world
    entities = items + 8 + 4 * n + (n + 7) / 8;
    camera = entities + 52 + 175 * 384 + 408;
    containers = camera + 40;
    const size_t level_items = containers + 6324 + 25;
    hot_buttons = level_items + 2052 + 26431 + 6660;
    end = hot_buttons + 180;
  }
};

constexpr int RECORD = 380;
constexpr int NAME = 32;

// What the game's console said since a test cleared it.
std::string Said;
void hear(const char* text) { Said += text; }

class SaveRoundTrip : public WorldTest {
 protected:
  std::filesystem::path root;
  int rat = -1;
  void SetUp() override {
    root = fresh_temp_dir("save_round_trip");
    ASSERT_TRUE(save_world_start_with_demo_levels(root));
    party_init();
    containers_reset();
    Script_world.save_entities = party_save_members;
    Script_world.load_entities = party_load_members;
    save_sections_install();
    game_camera.construct();
    rat = kit.type("Rat");
  }
  void TearDown() override {
    for (auto& row : Hud_hot)
      for (HudHotButton& h : row) h = HudHotButton{};
    party_free_all();
    containers_release();
    // The gold a test left loose on the ground would be the next test's.
    objects_reset_all();
    party_inventory_clear();
    script_world_reset();
    vfile_shutdown();
    std::filesystem::remove_all(root);
  }
  // In play in masad: the gameplay state without its entry, which would
  // load the level's files, and the console heard.
  void in_play_with_the_games_console() {
    ASSERT_TRUE(level_position_set_level("masad", "masad"));
    Level_script_current = level_script_info_lookup("masad");
    const GameStateOps gameplay = game_state_set_ops(GS_GAMEPLAY, {});
    game_state_request(GS_GAMEPLAY);
    game_state_commit();
    game_state_set_ops(GS_GAMEPLAY, gameplay);
    console_set_output_hook(hear);
  }
  // The level's two rats, as the level makes them at its start.
  void level_creatures() {
    kit.spawn(rat, {1, 0, 1})->set_name("Rat#1");
    kit.spawn(rat, {-3, 0, 2})->set_name("Rat#2");
  }
  living_entity* named(const char* name) {
    for (living_entity& e : Living_entities)
      if (e.type != OBJ_FREE && std::strcmp(e.get_name(), name) == 0) return &e;
    return nullptr;
  }
  int bags() {
    int n = 0;
    for (const container_object& c : Containers) n += c.type == OBJ_CONTAINER && (c.flags & OF_ACTIVE) ? 1 : 0;
    return n;
  }
  // A world in play: four heroes, a wounded rat moved off its start, a dead
  // one, a bag dropped with two swords and 50 gold, hot buttons set, the
  // camera turned, three tonics in the inventory.
  void play() {
    for (const char* hero : {"Ruvizo", "Rivud", "Rivadara", "Zazuru"})
      ASSERT_NE(hero_create(hero, 1, std::strcmp(hero, "Ruvizo") == 0, false, -1), nullptr);
    level_creatures();
    living_entity* wounded = named("Rat#1");
    wounded->hp = 5.0f;
    wounded->pos = {4.0f, 0.0f, 6.0f};
    // The rat dies without loot, whatever the draws: the one bag and the
    // items in the world are the test's own.
    living_entity* dead = named("Rat#2");
    const float gold_chance = Chance_to_drop_gold;
    const int drops = dead->character->drop_count;
    Chance_to_drop_gold = 0.0f;
    dead->character->drop_count = 0;
    dead->kill(34);
    kit.run(2.0f);
    Chance_to_drop_gold = gold_chance;
    dead->character->drop_count = drops;
    ASSERT_TRUE(dead->type == OBJ_DEAD_CREATURE) << dead->type;
    container_object* bag = container_create({2.0f, 0.0f, 3.0f}, 0.0f);
    ASSERT_NE(bag, nullptr);
    for (const char* item : {"Short Sword", "Short Sword"})
      bag->add_item(ground_item_drop(item_create_by_name(item), bag->pos, identity_matrix, 1, -1, -1));
    bag->add_item(ground_item_drop(item_create_by_name("Gold"), bag->pos, identity_matrix, 50, -1, -1));
    Hud_hot[0][2] = HudHotButton{1, 0, 5};
    Hud_hot[1][0] = HudHotButton{1, 1, 2};
    game_camera.heading = 1.5f;
    game_camera.zoom = 0.9f;
    game_camera.distance = 7.0f;
    game_camera.field_of_view = 60.0f;
    game_camera.mode = CAM_MODE_EXPLORE;
    party_inventory_add_by_name("Health Tonic", 3, -1, true);
  }
  using Held = std::vector<std::pair<std::string, uint32_t>>;
  Held held_items() {
    Held held;
    for (int i = 0; i < Party_inventory.count; i++)
      held.emplace_back(Party_inventory.entries[i].item->info->name, Party_inventory.entries[i].count);
    return held;
  }
  void expect_loaded_world(const Held& held);
  // Everything of the level gone, then the level made again.
  void new_level() {
    for (auto& row : Hud_hot)
      for (HudHotButton& h : row) h = HudHotButton{};
    party_free_all();
    living_entities_reset();
    containers_release();
    objects_reset_all();
    containers_reset();
    party_inventory_clear();
    game_camera.construct();
    savegame_layout();
    level_creatures();
  }
  // Reads save `file` into the level made again, what the console said kept
  // in Said for the failure's message.
  bool read_saved(const char* file) {
    console_set_output_hook(hear);
    Said.clear();
    const bool read = save_read(file, 0);
    console_set_output_hook(nullptr);
    return read;
  }
};

}  // namespace

// The written file, read from the layout: the heroes and the two rats, the
// view, the bag and the hot buttons as play() left them.
static void expect_saved_world(const std::filesystem::path& file) {
  const std::vector<uint8_t> f = read_file_bytes(file);
  const Layout at;
  ASSERT_EQ(f.size(), at.end);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "SAVg");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[8])), "masad");

  // "LENT": layout 4, creatures follow, four heroes, Ruvizo controlled.
  size_t p = at.entities;
  EXPECT_EQ(std::string(f.begin() + p, f.begin() + p + 4), "LENT");
  EXPECT_EQ(u32_at(f, p + 4), 4u);
  EXPECT_EQ(u32_at(f, p + 8), 1u);
  EXPECT_EQ(u32_at(f, p + 12) & 0xFF, 4u);
  EXPECT_EQ(u32_at(f, p + 48), 4u);
  p += 52 + 4 * (4 + 4 + NAME + RECORD);
  ASSERT_EQ(u32_at(f, p), 2u) << "two creatures";
  p += 4;
  // Each: its name key, then the record: type, place, heading, placement,
  // flags, state; a live one's four statuses of 19 bytes, level, points.
  EXPECT_EQ(u32_at(f, p), name_checksum("Rat#1"));
  EXPECT_EQ(u32_at(f, p + 4), static_cast<uint32_t>(OBJ_CREATURE));
  EXPECT_EQ(f32_at(f, p + 8), 4.0f);
  EXPECT_EQ(f32_at(f, p + 16), 6.0f);
  EXPECT_EQ(f32_at(f, p + 4 + 32 + 4 * 19 + 2), 5.0f);
  p += 4 + RECORD;
  EXPECT_EQ(u32_at(f, p), name_checksum("Rat#2"));
  EXPECT_EQ(u32_at(f, p + 4), static_cast<uint32_t>(OBJ_DEAD_CREATURE));
  p += 4 + RECORD;
  EXPECT_EQ(u32_at(f, p), p + 4 - at.entities) << "the part's length";

  // "CMRA": the tag and the nine words.
  EXPECT_EQ(std::string(f.begin() + at.camera, f.begin() + at.camera + 4), "CMRA");
  EXPECT_EQ(f32_at(f, at.camera + 8), 7.0f);
  EXPECT_EQ(f32_at(f, at.camera + 12), 1.5f);
  EXPECT_EQ(f32_at(f, at.camera + 16), 0.9f);

  // "CONT": one bag at its place: gold first, then the two swords.
  p = at.containers;
  EXPECT_EQ(std::string(f.begin() + p, f.begin() + p + 4), "CONT");
  ASSERT_EQ(u32_at(f, p + 4), 1u);
  EXPECT_EQ(f32_at(f, p + 8), 2.0f);
  EXPECT_EQ(f32_at(f, p + 16), 3.0f);
  ASSERT_EQ(u32_at(f, p + 20), 3u);
  EXPECT_EQ(f[p + 24], 100);
  EXPECT_EQ(u32_at(f, p + 25), static_cast<uint32_t>(item_lookup("Gold")));
  EXPECT_EQ(u32_at(f, p + 29), 50u);
  EXPECT_EQ(u32_at(f, p + 33), static_cast<uint32_t>(item_lookup("Short Sword")));
  EXPECT_EQ(u32_at(f, p + 37), 1u);
  EXPECT_EQ(u32_at(f, p + 41), static_cast<uint32_t>(item_lookup("Short Sword")));
  EXPECT_EQ(u32_at(f, p + 49), 0u) << "no loose gold";

  // Hot buttons: character 0 slot 2 a spell, character 1 slot 0 a skill.
  const size_t h = at.hot_buttons;
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + h + 12, f.begin() + h + 18), (std::vector<uint8_t>{1, 0, 5, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + h + 36, f.begin() + h + 42), (std::vector<uint8_t>{1, 1, 2, 0, 0, 0}));
}

// After a load: everything play() made is back, and the party holds what it
// held before the save, nothing twice.
void SaveRoundTrip::expect_loaded_world(const Held& held) {
  living_entity* wounded = named("Rat#1");
  ASSERT_NE(wounded, nullptr);
  EXPECT_EQ(wounded->hp, 5.0f);
  EXPECT_EQ(wounded->pos, vector(4.0f, 0.0f, 6.0f));
  living_entity* dead = named("Rat#2");
  ASSERT_NE(dead, nullptr);
  EXPECT_EQ(dead->type, OBJ_DEAD_CREATURE);
  ASSERT_EQ(bags(), 1);
  for (const container_object& c : Containers) {
    if (c.type != OBJ_CONTAINER) continue;
    EXPECT_EQ(c.pos, vector(2.0f, 0.0f, 3.0f));
    ASSERT_EQ(c.count, 3);
    EXPECT_TRUE(c.items[0]->is_gold());
    EXPECT_EQ(c.items[0]->quantity, 50);
    EXPECT_STREQ(c.items[1]->item->info->name, "Short Sword");
    EXPECT_STREQ(c.items[2]->item->info->name, "Short Sword");
  }
  EXPECT_EQ(Hud_hot[0][2].value, 5);
  EXPECT_TRUE(Hud_hot[1][0].is_skill);
  EXPECT_FALSE(Hud_hot[2][0].in_use);
  EXPECT_EQ(game_camera.heading, 1.5f);
  EXPECT_EQ(game_camera.distance, 7.0f);
  int heroes = 0;
  for (PlayerRecord* r = party_first(); r; r = party_next(r)) heroes++;
  EXPECT_EQ(heroes, 4);
  EXPECT_EQ(held_items(), held) << "the party holds what it held, nothing twice";
}

TEST_F(SaveRoundTrip, ACreaturesBagHotButtonsAndViewComeBackAsSavedWithNoItemTwice) {
  play();
  const Held held = held_items();
  ASSERT_TRUE(level_position_set_level("masad", "masad"));
  ASSERT_TRUE(save_write("trip.sav", "trip"));
  expect_saved_world(root / "savegame" / "trip.sav");

  // The load, into the level made again.
  new_level();
  EXPECT_EQ(named("Rat#1")->hp, named("Rat#1")->max_hp_base);
  ASSERT_TRUE(save_read("trip.sav", 0));
  camera_apply_loaded();
  expect_loaded_world(held);

  // A creature the save does not hold (cleared away before it) is taken
  // out of the level made again.
  new_level();
  kit.spawn(rat, {9, 0, 9})->set_name("Rat#3");
  ASSERT_TRUE(save_read("trip.sav", 0));
  objects_delete_pending();
  EXPECT_EQ(named("Rat#3"), nullptr);
}


// The same round trip through the game's own start-up (every hook and service
// it installs) and the console's "savegame" and "loadgame": the load runs as
// the next level start runs it, into the level made again.
TEST_F(SaveRoundTrip, TheConsolesSaveAndLoadThroughTheGamesOwnSetUpKeepTheWorld) {
  const EntityEffectHooks effects = entity_effects();
  game_wiring_install();
  entity_set_effect_hooks(effects);
  play();
  const Held held = held_items();
  in_play_with_the_games_console();
  Said.clear();
  console_execute("savegame trip");
  EXPECT_NE(Said.find("Saved \"trip.sav\"."), std::string::npos) << Said;
  expect_saved_world(root / "savegame" / "trip.sav");

  new_level();
  Said.clear();
  console_execute("loadgame trip");
  console_set_output_hook(nullptr);
  EXPECT_EQ(Said.find("Unable"), std::string::npos) << Said;
  EXPECT_EQ(game_state_requested(), GS_NEW_GAME) << "the load waits for the level start";
  ASSERT_GT(savegame_pending_load_length(), 0);
  // The level start's part of a load: the level's script bound, the pending
  // save, the level's start hook told it is no first entry, the saved view.
  level_script_setup();
  ASSERT_NE(Level_hook_init, nullptr) << "masad's own start hook runs";
  ASSERT_TRUE(savegame_load_pending());
  level_start_scripts(false);
  camera_apply_loaded();
  expect_loaded_world(held);
  game_state_reset();
}

// A hero who has fallen when the game is saved is still in the party after
// the load, through the game's own console and level start: lying where he
// fell, with the dagger he held, and the hero in control is the one who was.
TEST_F(SaveRoundTrip, AHeroFallenAtTheSaveIsInThePartyAfterTheLoadWithHisGear) {
  const EntityEffectHooks effects = entity_effects();
  game_wiring_install();
  entity_set_effect_hooks(effects);
  for (const char* hero : {"Ruvizo", "Rivud", "Zazuru"})
    ASSERT_NE(hero_create(hero, 1, std::strcmp(hero, "Ruvizo") == 0, false, -1), nullptr);
  level_creatures();
  living_entity* ruvizo = named("Ruvizo");
  ASSERT_NE(ruvizo, nullptr);
  if (item_instance* off = entity_unequip_slot(ruvizo, EQ_WEAPON, true)) item_free(off);
  item_instance* dagger = item_create_by_name("Dagger");
  ASSERT_NE(dagger, nullptr);
  item_instance* out[2];
  entity_equip_item(&out[0], &out[1], ruvizo, EQ_WEAPON, dagger);
  ASSERT_EQ(ruvizo->equipment[EQ_WEAPON], dagger);
  ruvizo->pos = vector{1.5f, 0.0f, -2.0f};
  ruvizo->kill(34);
  kit.run(2.0f);
  ASSERT_TRUE(ruvizo->state & ES_DEAD);
  const vector fell_at = ruvizo->pos;
  int members = 0;
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) members++;
  ASSERT_EQ(members, 3);
  const std::string controlled = Selected_entity ? Selected_entity->get_name() : "";
  game_camera.zoom = 0.9f;
  game_camera.distance = 7.0f;
  game_camera.field_of_view = 60.0f;
  game_camera.mode = CAM_MODE_EXPLORE;
  in_play_with_the_games_console();
  Said.clear();
  console_execute("savegame fallen");
  EXPECT_NE(Said.find("Saved \"fallen.sav\"."), std::string::npos) << Said;
  {
    // His record in the file: a fallen hero's type (8), then the head (32
    // bytes), four statuses of 19 bytes and the equipment words, the
    // weapon's (slot 5) naming the dagger.
    const std::vector<uint8_t> f = read_file_bytes(root / "savegame" / "fallen.sav");
    const Layout at;
    size_t p = at.entities + 52;
    bool found = false;
    for (uint32_t i = 0; i < u32_at(f, at.entities + 48); i++, p += 8 + NAME + RECORD) {
      if (std::strcmp(reinterpret_cast<const char*>(&f[p + 8]), "Ruvizo") != 0) continue;
      found = true;
      const size_t record = p + 8 + NAME;
      EXPECT_EQ(u32_at(f, record), 8u) << "a fallen hero's type";
      EXPECT_EQ(u32_at(f, record + 32 + 4 * 19 + 4 * 5), static_cast<uint32_t>(item_lookup("Dagger")));
    }
    EXPECT_TRUE(found) << "no record of Ruvizo in the save";
  }

  new_level();
  Said.clear();
  console_execute("loadgame fallen");
  level_script_setup();
  ASSERT_TRUE(savegame_load_pending()) << Said;
  level_start_scripts(false);
  console_set_output_hook(nullptr);
  members = 0;
  for (PlayerRecord* p = party_first(); p; p = party_next(p)) members++;
  EXPECT_EQ(members, 3) << "the party as saved";
  living_entity* again = named("Ruvizo");
  ASSERT_NE(again, nullptr) << "Ruvizo is nowhere in the level";
  EXPECT_TRUE(again->state & ES_DEAD) << "he lies as he fell";
  EXPECT_LT(flat_distance(again->pos, fell_at), 0.01f);
  ASSERT_NE(again->equipment[EQ_WEAPON], nullptr) << "his dagger";
  EXPECT_STREQ(again->equipment[EQ_WEAPON]->info->name, "Dagger");
  EXPECT_EQ(Selected_entity ? std::string(Selected_entity->get_name()) : "", controlled);
  game_state_reset();
}

// A hero saved while his AI still steps toward a target (as after a talk,
// turned to whom he spoke with) loads where he stood and stays there, in a
// level whose origin lies away from him: the record does not keep where the
// step was headed.
TEST_F(SaveRoundTrip, AHeroSavedOnHisWayLoadsWhereHeStoodAndStaysThere) {
  const EntityEffectHooks effects = entity_effects();
  game_wiring_install();
  entity_set_effect_hooks(effects);
  living_entity* hero = hero_create("Ruvizo", 1, true, false, -1);
  ASSERT_NE(hero, nullptr);
  const vector saved_at{2.0f, 0.0f, 3.6f};
  hero->place_at_point(saved_at, 0.0f, -1);
  ai_core_travel_to(&hero->ai, saved_at + vector(0.1f, 0.0f, 0.1f));
  for (int i = 0; i < 15; i++) {
    kit.advance(1.0f / 30.0f);
    ai_frame(1.0f / 30.0f);
  }
  ASSERT_EQ(hero->ai.state, AI_STATE_TRAVELING);
  const vector before = hero->pos;
  ASSERT_LT(flat_distance(before, saved_at), 0.3f);
  // A view the load takes (the constructed camera's has no zoom).
  game_camera.zoom = 0.9f;
  game_camera.distance = 7.0f;
  game_camera.field_of_view = 60.0f;
  ASSERT_TRUE(level_position_set_level("masad", "masad"));
  ASSERT_TRUE(save_write("way.sav", "way"));

  new_level();
  ASSERT_TRUE(read_saved("way.sav")) << Said;
  living_entity* loaded = member_entity(party_first());
  ASSERT_NE(loaded, nullptr);
  EXPECT_LT(flat_distance(loaded->pos, before), 0.01f);
  for (int i = 0; i < 90; i++) {
    kit.advance(1.0f / 30.0f);
    ai_frame(1.0f / 30.0f);
  }
  EXPECT_LT(flat_distance(loaded->pos, before), 0.3f)
      << "he walked off to " << loaded->pos.x << " " << loaded->pos.z;
}

// Heroes saved in the middle of a stun and of a sneak, through the game's own
// set-up, into a fresh world whose clock runs far from the saving one's: the
// stunned one stands again when his stun would have ended, not at the load,
// and the sneaking one sneaks on for the rest of his time. The file's AI
// part says so: state 8 (disabled) sub-state 47 (stunned), a second of its
// six spent, the six given; the sneak's time left.
TEST_F(SaveRoundTrip, AStunAndASneakGoOnAfterALoadForTheTimeTheyHadLeft) {
  const EntityEffectHooks effects = entity_effects();
  game_wiring_install();
  entity_set_effect_hooks(effects);
  constexpr uint32_t SNEAKING = 0x400;  // the entity's state bit
  living_entity* stunned = hero_create("Ruvizo", 1, true, false, -1);
  living_entity* sneaking = hero_create("Rivud", 1, false, false, -1);
  ASSERT_TRUE(stunned && sneaking);
  stunned->place_at_point({2.0f, 0.0f, 3.0f}, 0.0f, -1);
  sneaking->place_at_point({4.0f, 0.0f, 3.0f}, 0.0f, -1);
  auto run = [this](float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 30.0f + 0.5f); i++) {
      kit.advance(1.0f / 30.0f);
      ai_frame(1.0f / 30.0f);
    }
  };
  const int32_t stunned_at = timer_game_clock;
  ai_stun(&stunned->ai, 6000);
  sneaking->state |= SNEAKING;
  sneaking->ai.sneak_timer = timestamp_set(timer_game_clock, 20000);
  run(1.0f);
  const int32_t spent = timer_game_clock - stunned_at;
  ASSERT_TRUE(stunned->ai.state == AI_STATE_DISABLED && stunned->ai.sub_state == 47);
  ASSERT_TRUE(sneaking->state & SNEAKING);
  game_camera.zoom = 0.9f;
  game_camera.distance = 7.0f;
  game_camera.field_of_view = 60.0f;
  ASSERT_TRUE(level_position_set_level("masad", "masad"));
  ASSERT_TRUE(save_write("stun.sav", "stun"));

  // The members' records, found by their names: the AI part follows the
  // hero's 346 bytes of head, statuses, equipment, timers, statistics,
  // level, experience and points.
  const std::vector<uint8_t> f = read_file_bytes(root / "savegame" / "stun.sav");
  const Layout at;
  EXPECT_EQ(u32_at(f, at.entities + 4), 4u) << "the records' layout";
  auto ai_part = [&](const char* name) -> size_t {
    size_t p = at.entities + 52;
    for (uint32_t i = 0; i < u32_at(f, at.entities + 48); i++, p += 8 + NAME + RECORD)
      if (std::strcmp(reinterpret_cast<const char*>(&f[p + 8]), name) == 0) return p + 8 + NAME + 346;
    ADD_FAILURE() << name << " is not in the save";
    return 0;
  };
  const size_t a = ai_part(stunned->get_name()), b = ai_part(sneaking->get_name());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(f[a], AI_STATE_DISABLED);
  EXPECT_EQ(f[a + 1], 47);
  EXPECT_EQ(static_cast<int32_t>(u32_at(f, a + 10)), spent);
  EXPECT_EQ(u32_at(f, a + 14), 6000u);
  EXPECT_EQ(u32_at(f, a + 18), static_cast<uint32_t>(SAVE_TIME_UNSET)) << "he does not sneak";
  EXPECT_NEAR(static_cast<int32_t>(u32_at(f, b + 18)), 20000 - spent, 1);
  EXPECT_EQ(f[a + 22], 0) << "the tail's death byte follows";

  new_level();
  timer_game_clock += 500000;  // a fresh game's clock is not the saving one's
  ASSERT_TRUE(read_saved("stun.sav")) << Said;
  living_entity* hero[2] = {};
  for (PlayerRecord* r = party_first(); r; r = party_next(r))
    if (living_entity* e = member_entity(r)) hero[std::strcmp(e->get_name(), "Ruvizo") == 0 ? 0 : 1] = e;
  ASSERT_TRUE(hero[0] && hero[1]);
  run(4.0f);  // five of his six seconds gone
  EXPECT_TRUE(hero[0]->ai.state == AI_STATE_DISABLED && hero[0]->ai.sub_state == 47)
      << "he stood at the load: state " << hero[0]->ai.state << " " << hero[0]->ai.sub_state;
  EXPECT_TRUE(hero[1]->state & SNEAKING) << "the sneak ended at the load";
  run(1.5f);
  EXPECT_NE(hero[0]->ai.state, AI_STATE_DISABLED) << "the stun outlived its six seconds";
  run(15.0f);
  EXPECT_FALSE(hero[1]->state & SNEAKING) << "the sneak outlived its twenty seconds";
}

// A poisoned hero (a tick of 4 hit points every ten seconds of the game's
// clock, 25 s of it) saved through the game's own set-up a second after the
// poison took, and loaded into a fresh world whose clock runs far from the
// saving one's: the load takes nothing, the poison's next tick comes when it
// would have come (nine seconds on), and the one after it ten seconds later.
TEST_F(SaveRoundTrip, APoisonTicksOnAfterALoadAtItsOwnPace) {
  const EntityEffectHooks effects = entity_effects();
  game_wiring_install();
  entity_set_effect_hooks(effects);
  living_entity* hero = hero_create("Ruvizo", 1, true, false, -1);
  ASSERT_TRUE(hero);
  hero->place_at_point({2.0f, 0.0f, 3.0f}, 0.0f, -1);
  auto run = [this](float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 30.0f + 0.5f); i++) {
      kit.advance(1.0f / 30.0f);
      ai_frame(1.0f / 30.0f);
    }
  };
  hero->apply_status_effect(STATUS_POISON, 25000, -1, -4.0f, -1, false);
  ASSERT_TRUE(hero->has_status_effect(STATUS_POISON));
  run(1.0f);
  const float saved = hero->hp;
  game_camera.zoom = 0.9f;
  game_camera.distance = 7.0f;
  game_camera.field_of_view = 60.0f;
  ASSERT_TRUE(level_position_set_level("masad", "masad"));
  ASSERT_TRUE(save_write("poison.sav", "poison"));
  // The same game plays on as the loaded one should: a tick nine seconds on.
  run(9.5f);
  ASSERT_FLOAT_EQ(hero->hp, saved - 4.0f) << "the saving game's own tick";

  new_level();
  timer_game_clock += 500000;  // a fresh game's clock is not the saving one's
  ASSERT_TRUE(read_saved("poison.sav")) << Said;
  living_entity* loaded = nullptr;
  for (PlayerRecord* r = party_first(); r; r = party_next(r))
    if (living_entity* e = member_entity(r)) loaded = e;
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->has_status_effect(STATUS_POISON)) << "the poison was lost at the load";
  EXPECT_FLOAT_EQ(loaded->hp, saved) << "the load itself took hit points";
  run(8.5f);
  EXPECT_FLOAT_EQ(loaded->hp, saved) << "a tick came before its time";
  run(1.0f);
  EXPECT_FLOAT_EQ(loaded->hp, saved - 4.0f) << "the poison's next tick did not come";
  run(10.0f);
  EXPECT_FLOAT_EQ(loaded->hp, saved - 8.0f) << "the tick after it did not come ten seconds later";
}

// Single records written byte by byte, as the game's set-up reads them: one
// of the current layout (a creature lying knocked down, 1.5 s of its 4 s
// spent) and one of layout 2, whose AI part ends after the behaviour class.
// Each loads whole in its own layout; read in the other one it would be read
// shifted, and is refused or read short.
TEST_F(SaveRoundTrip, RecordsOfBothLayoutsLoadTheirAIPartAndNoOther) {
  game_wiring_install();
  struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); return *this; }
    Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Bytes& f32(float f) { uint32_t v; std::memcpy(&v, &f, 4); return u32(v); }
  };
  auto record = [](bool layout_3) {
    Bytes r;
    r.u32(OBJ_CREATURE).f32(1.0f).f32(0.0f).f32(2.0f).f32(0.0f).u32(0xFFFFFFFFu).u32(OF_ACTIVE).u32(0);
    for (int i = 0; i < 4; i++) r.u8(255).u8(0).u8(0).u32(0).u32(0).u32(0).u32(0);
    r.u16(2).f32(7.5f).f32(30.0f).u16(4).u16(10).u32(0);
    // The AI: disabled, lying (45), uninterruptible, behaviour 4.
    r.u8(AI_STATE_DISABLED).u8(45).u32(AIF_UNINTERRUPTIBLE).u32(4);
    if (layout_3) r.u32(1500).u32(4000).u32(static_cast<uint32_t>(SAVE_TIME_UNSET));
    r.u32(0).u32(0xFFFFFFFFu).u8(0);  // no spawner
    r.u8(0);
    return r.b;
  };
  const std::vector<uint8_t> now = record(true), old = record(false);
  ASSERT_EQ(now.size(), 32u + 76 + 18 + 22 + 9 + 1);
  ASSERT_EQ(old.size(), now.size() - 12);
  const struct {
    const char* what;
    const std::vector<uint8_t>* bytes;
    uint32_t layout;
    int loads;
  } cases[] = {
      {"current record, current layout", &now, 3, static_cast<int>(now.size())},
      {"layout 2 record, layout 2", &old, 2, static_cast<int>(old.size())},
      {"layout 2 record read as current", &old, 3, -1},
  };
  for (const auto& c : cases) {
    living_entity* rat_e = kit.spawn(rat, {0, 0, 0});
    living_entity_set_load_version(c.layout);
    const int n = rat_e->load(c.bytes->data(), static_cast<int>(c.bytes->size()));
    living_entity_set_load_version(living_entity_save_version());
    EXPECT_EQ(n, c.loads) << c.what;
    if (n < 0) continue;
    EXPECT_EQ(rat_e->hp, 7.5f) << c.what;
    EXPECT_EQ(rat_e->ai.state, AI_STATE_DISABLED) << c.what;
    EXPECT_EQ(rat_e->ai.sub_state, 45) << c.what;
    EXPECT_EQ(rat_e->ai.behaviour, 4) << c.what;
    if (c.layout == 3) {
      EXPECT_EQ(rat_e->ai.knock_down_ms, 4000);
      EXPECT_EQ(timer_game_clock - rat_e->ai.state_timer, 1500);
      EXPECT_EQ(rat_e->ai.sneak_timer, -1);
    }
  }
  // A current record cut inside its AI part is refused whole.
  living_entity* rat_e = kit.spawn(rat, {0, 0, 0});
  EXPECT_EQ(rat_e->load(now.data(), static_cast<int>(32 + 76 + 18 + 15)), -1);
}

// A creature that died before the save lies as it fell from the load's first
// picture on, through the game's own start-up: its death move held at its
// end, not shown from its start (standing) nor played again, which would
// also carry the body off by the move's own steps, nor heard and seen
// dying again.
TEST_F(SaveRoundTrip, ACorpseLoadsLyingWhereItFell) {
  const EntityEffectHooks effects = entity_effects();
  const EntitySoundHooks sounds = entity_sounds();
  game_wiring_install();
  entity_set_effect_hooks(effects);
  entity_set_sound_hooks(sounds);
  // The rat's death has a cry and a burst, as the demo's deaths do.
  for (Move_info* m = Character_infos[rat].moves[MOVE_DEATH]; m; m = m->next) {
    m->sound.index = 7;
    m->effect = "death burst";
  }
  auto death_heard = [this] {
    int n = 0;
    for (const FakeSound& s : kit.sounds) n += s.sound == 7;
    return n;
  };
  auto death_seen = [this] {
    int n = 0;
    for (const FakeEffect& f : kit.effects) n += f.name == "death burst";
    return n;
  };
  play();
  ASSERT_EQ(death_heard(), 1) << "the rat's death is heard when it dies";
  ASSERT_EQ(death_seen(), 1);
  // How far through its death move the rat is drawn (1 at its end); -1 when
  // it shows no death move at all.
  auto death_shown = [this] {
    living_entity* dead = named("Rat#2");
    if (!dead || !dead->death_move || !dead->instance) return -1.0f;
    const auto* model = static_cast<const FakeModel*>(dead->instance);
    const int slot = dead->death_move->anim_slot;
    return model->current == slot ? model->times[slot] / model->anim_length(slot) : -1.0f;
  };
  ASSERT_FLOAT_EQ(death_shown(), 1.0f) << "the rat lies as it fell before the save";
  const vector fell_at = named("Rat#2")->pos;
  ASSERT_TRUE(level_position_set_level("masad", "masad"));
  ASSERT_TRUE(save_write("corpse.sav", "corpse"));

  new_level();
  ASSERT_TRUE(save_read("corpse.sav", 0));
  EXPECT_FLOAT_EQ(death_shown(), 1.0f) << "drawn at its death move's start once loaded";
  kit.run(0.5f);
  EXPECT_FLOAT_EQ(death_shown(), 1.0f) << "its death played again after the load";
  EXPECT_LT(flat_distance(named("Rat#2")->pos, fell_at), 0.01f);
  EXPECT_EQ(death_heard(), 1) << "its death cry heard again after the load";
  EXPECT_EQ(death_seen(), 1) << "its death burst shown again after the load";
}

// The labels the player put on a level's map are the saved game's: right
// after a load the automap holds the table's labels of the level and script
// and the save's own, not those placed since the save nor another level's.
TEST_F(SaveRoundTrip, TheMapLabelsOfTheLevelAreTheLoadedGames) {
  const EntityEffectHooks effects = entity_effects();
  game_wiring_install();
  entity_set_effect_hooks(effects);
  play();
  save_world_write(root, "data/tables/automap_labels.tbl",
                   "#Script: \"masad\"\r\n\r\n"
                   "\t$Label:\t\"Well\"\r\n\t$Type:\t\"Permanent\"\r\n\t$Pos:\t\t10.5, -2.25\r\n\t$Layer:\t0\r\n\r\n"
                   "#End\r\n");
  ASSERT_TRUE(level_position_set_level("masad", "masad"));
  const int masad = level_script_info_lookup("masad");
  ASSERT_GE(masad, 0);
  Level_script_current = masad;
  const int32_t script = std::max(level_script_name_index(masad, "masad"), 0);
  auto label = [](int level, int32_t in_script, float x, float z, uint32_t layer, const char* text) {
    AutomapLabel l{};
    l.level = static_cast<uint32_t>(level);
    l.script = in_script;
    l.x = x, l.y = z, l.word = layer;
    std::snprintf(l.text, sizeof l.text, "%s", text);
    return l;
  };
  ASSERT_TRUE(automap_label_add(label(masad, script, 3.0f, -4.5f, 1, "Camp")));
  ASSERT_TRUE(automap_label_add(label(level_script_info_lookup("sewer"), 0, 7.0f, 7.0f, 0, "Grate")));
  ASSERT_TRUE(save_write("labels.sav", "labels"));

  // Played on: the camp's label taken away, another put down.
  automap_label_remove(static_cast<uint32_t>(masad), script, 3.0f, -4.5f);
  ASSERT_TRUE(automap_label_add(label(masad, script, -8.0f, 1.0f, 0, "Later")));
  automap_apply_saved_labels();
  ASSERT_EQ(automap_labels().count, 2);
  EXPECT_STREQ(automap_labels().labels[1].text, "Later");

  ASSERT_TRUE(save_read("labels.sav", 0));
  const AutomapLabelList& shown = automap_labels();
  ASSERT_EQ(shown.count, 2);
  EXPECT_EQ(shown.labels[0].type, AUTOMAP_LABEL_PERMANENT);
  EXPECT_STREQ(shown.labels[0].text, "Well");
  EXPECT_FLOAT_EQ(shown.labels[0].x, 10.5f);
  EXPECT_FLOAT_EQ(shown.labels[0].z, -2.25f);
  EXPECT_EQ(shown.labels[1].type, AUTOMAP_LABEL_CUSTOM);
  EXPECT_STREQ(shown.labels[1].text, "Camp");
  EXPECT_FLOAT_EQ(shown.labels[1].x, 3.0f);
  EXPECT_FLOAT_EQ(shown.labels[1].z, -4.5f);
  EXPECT_EQ(shown.labels[1].layer, 1);
  automap_startup();
}

TEST_F(SaveRoundTrip, SavesOfSeveralLevelsSeedTheFuzzerAndTheCorpusIsOfThisLayout) {
  // The records as the game writes them, the AI's own part among them.
  const EntityEffectHooks effects = entity_effects();
  game_wiring_install();
  entity_set_effect_hooks(effects);
  play();
  const char* dir = std::getenv("ORRIMUND_FUZZ_SEED_DIR");
  const struct {
    const char* level;
    const char* script;
  } places[] = {{"masad", "masad"}, {"rand-forest01", "from_worldmap"}, {"Catacombs", "Catacombs"},
                {"Rand-Desert", "rand-desert_v2"}};
  for (const auto& place : places) {
    ASSERT_TRUE(level_position_set_level(place.level, place.script));
    const std::string name = std::string("game_") + place.level + ".sav";
    ASSERT_TRUE(save_write(name.c_str(), "seed")) << name;
    const std::vector<uint8_t> bytes = read_file_bytes(root / "savegame" / name);
    EXPECT_TRUE(save_check_bytes(bytes.data(), bytes.size())) << name;
    if (!dir) continue;
    // The save itself, its picture's reader, and each restorer's section
    // behind the restorer fuzzer's selector byte.
    const std::filesystem::path corpus(dir);
    std::filesystem::copy_file(root / "savegame" / name, corpus / "savegame" / name,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(root / "savegame" / name, corpus / "save_thumbnail" / name,
                               std::filesystem::copy_options::overwrite_existing);
    const struct {
      uint8_t selector;
      SaveSection section;
      const char* tag;
    } parts[] = {{0, SEC_INVENTORY, "invt"}, {1, SEC_ENTITIES, "lent"}, {2, SEC_ITEM_OBJECTS, "cont"},
                 {3, SEC_CAMERA, "cmra"}, {4, SEC_ITEMS, "item"}};
    for (const auto& part : parts) {
      std::vector<uint8_t> seed{part.selector};
      const size_t from = static_cast<size_t>(Save_image.offset[part.section]);
      seed.insert(seed.end(), bytes.begin() + static_cast<long>(from),
                  bytes.begin() + static_cast<long>(from + static_cast<size_t>(Save_image.size[part.section])));
      std::ofstream(corpus / "save_restorers" / (std::string(part.tag) + "_" + place.level), std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
  }
  // The corpus's saves are saves of this layout: a fuzzer seeded with a
  // stale layout never gets past the header.
  const char* source = std::getenv("ORRIMUND_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "no source folder";
  int seeds = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(source) / "fuzz/corpus/savegame")) {
    if (e.path().filename().string().rfind("game_", 0) != 0) continue;
    const std::vector<uint8_t> bytes = read_file_bytes(e.path());
    EXPECT_TRUE(save_check_bytes(bytes.data(), bytes.size())) << e.path();
    seeds++;
  }
  EXPECT_GE(seeds, 4);
}

// ---- what scripts, layouts and level-ups changed since the level began ------------

namespace {

// The game's own set-up over the round trip's world, in play in masad.
class SaveWhatChanged : public SaveRoundTrip {
 protected:
  int boss = -1;
  void SetUp() override {
    SaveRoundTrip::SetUp();
    const EntityEffectHooks effects = entity_effects();
    game_wiring_install();
    entity_set_effect_hooks(effects);
    boss = charinfo_lookup("Titus");
    if (boss < 0) boss = kit.add_type(table_demo_creature("Titus", true));
    ASSERT_TRUE(level_position_set_level("masad", "masad"));
  }
  void TearDown() override {
    console_set_output_hook(nullptr);
    script_runner_reset();
    SaveRoundTrip::TearDown();
  }
  // The level as it starts: the heroes, its two rats and Titus, whom the
  // level makes neutral and whose script turns him.
  living_entity* level_with_titus() {
    living_entity* t = kit.spawn(boss, {6, 0, -4}, OBJ_NEUTRAL);
    t->set_name("Titus");
    script_character_add("Titus", t->handle, 0);
    return t;
  }
  void heroes() {
    for (const char* hero : {"Ruvizo", "Rivud"})
      ASSERT_NE(hero_create(hero, 1, std::strcmp(hero, "Ruvizo") == 0, false, -1), nullptr);
  }
  // Saved, the level gone and made again, and loaded as the level start
  // loads: the console's lines while it loaded in Said.
  // A view the load takes: a level made again constructs the camera anew.
  static void keep_view() {
    if (game_camera.zoom > 0.0f) return;
    game_camera.zoom = 0.9f;
    game_camera.distance = 7.0f;
    game_camera.field_of_view = 60.0f;
  }
  bool save_and_load(bool with_titus = true) {
    keep_view();
    if (!save_write("changed.sav", "changed")) return false;
    new_level();
    if (with_titus) level_with_titus();
    console_set_output_hook(hear);
    Said.clear();
    const bool read = save_read("changed.sav", 0);
    console_set_output_hook(nullptr);
    objects_delete_pending();
    return read;
  }
  int creatures_of(int type_index) {
    int n = 0;
    for (living_entity& e : Living_entities)
      n += e.type != OBJ_FREE && e.character == &Character_infos[type_index] ? 1 : 0;
    return n;
  }
};

}  // namespace

// A boss the script turned on the party (neutral to type 9), wounded and
// moved, loads as he was saved: the level makes him neutral again, and the
// saved type wins. Beaten, he is a dead boss (type 10) and loads as one.
TEST_F(SaveWhatChanged, ABossTheScriptTurnedLoadsAtHisTypeHealthAndPlaceAndBeatenAsADeadBoss) {
  heroes();
  level_creatures();
  living_entity* titus = level_with_titus();
  titus->type = OBJ_BOSS;  // as the script's "turn hostile" makes a boss type
  titus->hp = titus->max_hp_base * 0.4f;
  titus->place_at_point({3.0f, 0.0f, -2.5f}, 0.5f, -1);
  const float hp = titus->hp;
  const vector at = titus->pos;
  ASSERT_TRUE(save_and_load()) << Said << save_refusal();
  living_entity* loaded = named("Titus");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->type, OBJ_BOSS);
  EXPECT_NEAR(loaded->hp, hp, 0.01f * loaded->max_hp_base);
  EXPECT_LT(flat_distance(loaded->pos, at), 0.01f);
  EXPECT_EQ(named("Rat#1")->hp, named("Rat#1")->max_hp_base) << "the level's rats as saved";

  // Beaten: the script's kill leaves a dead boss, which the save keeps.
  script_host().character_kill("Titus");
  EXPECT_EQ(loaded->type, OBJ_DEAD_BOSS);
  EXPECT_TRUE(script_host().character_dead("Titus"));
  ASSERT_TRUE(save_and_load()) << Said << save_refusal();
  loaded = named("Titus");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->type, OBJ_DEAD_BOSS);
  EXPECT_EQ(loaded->hp, 0.0f);
  EXPECT_TRUE(loaded->state & ES_DOWN) << "he lies where he fell";
  EXPECT_FALSE(loaded->flags & OF_HIDDEN);
  EXPECT_TRUE(script_host().character_dead("Titus"));
}

// The gear a story script strips off Ruvizo leaves the party (his rings
// go to the inventory, the kept sword stays in his hand) and is not lost
// to a save and a load in between: the script's restore puts each piece
// back on him, with its charges, and what he wore in its place goes to the
// inventory.
TEST_F(SaveWhatChanged, StrippedGearLeavesThePartyAndComesBackOnTheHeroAfterALoad) {
  heroes();
  auto wear = [](living_entity* e, int slot, const char* item, int charges) {
    item_instance* it = item_create_by_name(item);
    ASSERT_NE(it, nullptr) << item;
    it->charges = charges;
    item_instance* out[2];
    entity_equip_item(&out[0], &out[1], e, slot, it);
    ASSERT_EQ(e->equipment[slot], it) << item;
  };
  living_entity* ruvizo = named("Ruvizo");
  ASSERT_NE(ruvizo, nullptr);
  for (int s = 0; s < NUM_EQUIPMENT_SLOTS; s++)
    if (item_instance* off = entity_unequip_slot(ruvizo, s, true)) item_free(off);
  party_inventory_clear();
  wear(ruvizo, EQ_WEAPON, "Long Sword", 3);
  wear(ruvizo, EQ_WEAPON2, "Short Sword", 0);
  wear(ruvizo, EQ_RING1, "Ring of Fire", 0);
  auto held = [](const char* item) {
    const int index = item_lookup(item);
    const int i = index < 0 ? -1 : party_inventory_find(&Item_infos[index]);
    return i < 0 ? 0 : static_cast<int>(Party_inventory.entries[i].count);
  };
  script_host().hero_strip("Ruvizo", "Short Sword");
  EXPECT_EQ(ruvizo->equipment[EQ_WEAPON], nullptr);
  EXPECT_EQ(ruvizo->equipment[EQ_RING1], nullptr);
  ASSERT_NE(ruvizo->equipment[EQ_WEAPON2], nullptr);
  EXPECT_STREQ(ruvizo->equipment[EQ_WEAPON2]->info->name, "Short Sword");
  EXPECT_EQ(held("Long Sword"), 0) << "the stripped gear is not the party's to use";
  EXPECT_EQ(held("Ring of Fire"), 1) << "his rings go to the inventory";

  ASSERT_TRUE(save_and_load()) << Said << save_refusal();
  ruvizo = named("Ruvizo");
  ASSERT_NE(ruvizo, nullptr);
  EXPECT_EQ(ruvizo->equipment[EQ_WEAPON], nullptr);
  EXPECT_EQ(held("Long Sword"), 0);
  wear(ruvizo, EQ_WEAPON, "Dagger", 0);  // what he took up meanwhile
  script_host().hero_restore_gear("Ruvizo");
  ASSERT_NE(ruvizo->equipment[EQ_WEAPON], nullptr);
  EXPECT_STREQ(ruvizo->equipment[EQ_WEAPON]->info->name, "Long Sword");
  EXPECT_EQ(ruvizo->equipment[EQ_WEAPON]->charges, 3);
  EXPECT_EQ(held("Dagger"), 1) << "what he wore in its place goes to the inventory";
  EXPECT_EQ(held("Long Sword"), 0);
  // Given back once: a second restore changes nothing.
  script_host().hero_restore_gear("Ruvizo");
  EXPECT_EQ(held("Dagger"), 1);
  EXPECT_STREQ(ruvizo->equipment[EQ_WEAPON]->info->name, "Long Sword");
}

// The story dresses a hero (the tunic of the first level, a shirt for
// Rivud): the piece goes on him, not into the bag, what it pushes off goes
// to the bag, and a save and a load keep him dressed.
TEST_F(SaveWhatChanged, TheStoryDressesAHeroAndWhatThePiecePushesOffGoesToTheBag) {
  heroes();
  living_entity* ruvizo = named("Ruvizo");
  living_entity* rivud = named("Rivud");
  ASSERT_TRUE(ruvizo && rivud);
  for (living_entity* e : {ruvizo, rivud})
    for (int s = 0; s < NUM_EQUIPMENT_SLOTS; s++)
      if (item_instance* off = entity_unequip_slot(e, s, true)) item_free(off);
  party_inventory_clear();
  auto held = [](const char* item) {
    const int index = item_lookup(item);
    const int i = index < 0 ? -1 : party_inventory_find(&Item_infos[index]);
    return i < 0 ? 0 : static_cast<int>(Party_inventory.entries[i].count);
  };
  auto worn = [](const living_entity* e, int slot) {
    return e->equipment[slot] && e->equipment[slot]->info ? e->equipment[slot]->info->name : "";
  };
  script_host().character_equip(nullptr, "Tunic");  // the leader's
  EXPECT_STREQ(worn(ruvizo, EQ_TORSO), "Tunic");
  EXPECT_EQ(held("Tunic"), 0) << "worn, not carried";
  script_host().character_equip("Rivud", "Tunic");
  script_host().character_equip("Rivud", "Cloth Shirt");
  EXPECT_STREQ(worn(rivud, EQ_TORSO), "Cloth Shirt");
  EXPECT_EQ(held("Cloth Shirt"), 0);
  EXPECT_EQ(held("Tunic"), 1) << "the shirt pushed her tunic off into the bag";

  ASSERT_TRUE(save_and_load()) << Said << save_refusal();
  EXPECT_STREQ(worn(named("Ruvizo"), EQ_TORSO), "Tunic");
  EXPECT_STREQ(worn(named("Rivud"), EQ_TORSO), "Cloth Shirt");
  EXPECT_EQ(held("Tunic"), 1);
}

// A record that cannot be its creature's (a hero's record under a rat's
// name) costs that rat its saved state with a line naming it; the save
// loads, and the other creatures are as saved.
TEST_F(SaveWhatChanged, ARecordThatCannotBeItsCreaturesIsDroppedWithALineNamingItAndTheSaveLoads) {
  heroes();
  level_creatures();
  named("Rat#1")->hp = 5.0f;
  named("Rat#2")->hp = 3.0f;
  keep_view();
  ASSERT_TRUE(save_write("odd.sav", "odd"));
  std::vector<uint8_t> bytes = read_file_bytes(root / "savegame" / "odd.sav");
  const Layout at;
  // Past the part's head and the two heroes: the creature count, then Rat#1.
  const size_t first = at.entities + 52 + 2 * (4 + 4 + NAME + RECORD) + 4;
  ASSERT_EQ(u32_at(bytes, first), name_checksum("Rat#1"));
  bytes[first + 4] = OBJ_PLAYER;
  std::ofstream(root / "savegame" / "odd.sav", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  new_level();
  console_set_output_hook(hear);
  Said.clear();
  const bool read = save_read("odd.sav", 0);
  console_set_output_hook(nullptr);
  ASSERT_TRUE(read) << save_refusal();
  EXPECT_NE(Said.find("Rat#1"), std::string::npos) << Said;
  EXPECT_EQ(named("Rat#1")->hp, named("Rat#1")->max_hp_base) << "left as the level made it";
  EXPECT_EQ(named("Rat#2")->hp, 3.0f);
}

// A save refused by a restorer says which file and what was wrong, as the
// other refusals do, and not a bare code.
TEST_F(SaveWhatChanged, ARefusalByARestorerNamesTheFileAndWhatWasWrong) {
  heroes();
  keep_view();
  ASSERT_TRUE(save_write("party.sav", "party"));
  std::vector<uint8_t> bytes = read_file_bytes(root / "savegame" / "party.sav");
  const Layout at;
  // The first hero's type key: a hero no table knows.
  bytes[at.entities + 52 + 4] ^= 0x5A;
  std::ofstream(root / "savegame" / "party.sav", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  new_level();
  console_set_output_hook(hear);
  Said.clear();
  EXPECT_FALSE(save_read("party.sav", 0));
  console_set_output_hook(nullptr);
  EXPECT_NE(Said.find("Save party.sav not loaded: its party or creatures could not be restored"), std::string::npos)
      << Said;
  EXPECT_NE(std::string(save_refusal()).find("party"), std::string::npos) << save_refusal();
}

// Masad's monster layout of grubs at the given places, set down.
static bool grubs_laid_out(const std::vector<vector>& places) {
  return mlayout_apply(creature_layout("masad", "Grub", places), "masad");
}

// Creatures a monster layout set down in place of the level's own come
// back from the save (wounded, moved, dead), and the level's own, which
// the layout took away, stay away.
TEST_F(SaveWhatChanged, CreaturesOfAMonsterLayoutComeBackAsSavedInPlaceOfTheLevelsOwn) {
  heroes();
  level_creatures();
  const int grub = kit.add_type(table_demo_creature("Grub", true));
  ASSERT_TRUE(grubs_laid_out({vector(2, 0, 2), vector(-2, 0, 5), vector(7, 0, 1)}));
  objects_delete_pending();
  ASSERT_EQ(creatures_of(grub), 3);
  ASSERT_EQ(creatures_of(rat), 0);
  living_entity* grubs[3];
  int n = 0;
  for (living_entity& e : Living_entities)
    if (e.type != OBJ_FREE && e.character == &Character_infos[grub]) grubs[n++] = &e;
  grubs[0]->hp = 2.0f;
  grubs[1]->place_at_point({-3.0f, 0.0f, 6.0f}, 1.0f, -1);
  grubs[2]->kill(34);
  kit.run(1.0f);
  ASSERT_EQ(grubs[2]->type, OBJ_DEAD_CREATURE);
  const vector moved = grubs[1]->pos, fell = grubs[2]->pos;

  ASSERT_TRUE(save_and_load(false)) << Said << save_refusal();
  EXPECT_EQ(Said.find("no match"), std::string::npos) << Said;
  EXPECT_EQ(creatures_of(rat), 0) << "the level's own rats stay away";
  ASSERT_EQ(creatures_of(grub), 3) << Said;
  int wounded = 0, at_moved = 0, dead = 0;
  for (living_entity& e : Living_entities) {
    if (e.type == OBJ_FREE || e.character != &Character_infos[grub]) continue;
    wounded += e.hp == 2.0f;
    at_moved += flat_distance(e.pos, moved) < 0.01f && e.type == OBJ_CREATURE;
    dead += e.type == OBJ_DEAD_CREATURE && flat_distance(e.pos, fell) < 0.01f && (e.state & ES_DOWN);
  }
  EXPECT_EQ(wounded, 1);
  EXPECT_EQ(at_moved, 1);
  EXPECT_EQ(dead, 1);
}

// A monster layout's packs come back from a save as groups of their members
// still standing, led by the first of them: saved whole, with a member
// fallen, and with the pack's head fallen. The layout's first pack has its
// head between the other two, which stand 10 apart: with its head fallen it
// is still one pack. A grub set down alone stays in no group.
TEST_F(SaveWhatChanged, AMonsterLayoutsPacksComeBackAsGroupsOfTheirStandingMembers) {
  const int grub = kit.add_type(table_demo_creature("Grub", true));
  // Pack A: A1 heads it, A2 and A3 each 5 from A1, 10 from each other.
  // Pack B: B1 and B2. The loner: 30 from everyone.
  const vector places[] = {{20, 0, 0}, {25, 0, 0}, {15, 0, 0}, {-15, 0, 15}, {-17, 0, 18}, {0, 0, -20}};
  enum { A1, A2, A3, B1, B2, LONER, ALL };
  struct Case {
    const char* what;
    int fallen;            // the grub killed before the save, -1 none
    int a_leader;          // who leads pack A after the load
    std::vector<int> in_a;  // pack A's members then, in order
  };
  for (const Case& c : {Case{"whole", -1, A1, {A1, A2, A3}}, Case{"a member fallen", A3, A1, {A1, A2}},
                        Case{"its head fallen", A1, A2, {A2, A3}}}) {
    SCOPED_TRACE(c.what);
    // Each case to its end, whatever the one before found.
    [&] {
      new_level();
      heroes();
      ASSERT_TRUE(grubs_laid_out({std::begin(places), std::end(places)}));
      objects_delete_pending();
      ASSERT_EQ(creatures_of(grub), ALL);
      living_entity* grubs[ALL] = {};
      for (living_entity& e : Living_entities) {
        if (e.type == OBJ_FREE || e.character != &Character_infos[grub]) continue;
        for (int i = 0; i < ALL; i++)
          if (flat_distance(e.pos, places[i]) < 0.01f) grubs[i] = &e;
      }
      for (living_entity* e : grubs) ASSERT_NE(e, nullptr);
      ASSERT_GE(grubs[A1]->ai.group, 0) << "the layout set pack A down as a group";
      if (c.fallen >= 0) {
        grubs[c.fallen]->hp = 0.0f;
        grubs[c.fallen]->die();
        ASSERT_EQ(grubs[c.fallen]->type, OBJ_DEAD_CREATURE);
      }
      vector saved_at[ALL];
      for (int i = 0; i < ALL; i++) saved_at[i] = grubs[i]->pos;

      keep_view();
      ASSERT_TRUE(save_write("layout.sav", "layout")) << save_refusal();
      new_level();
      console_set_output_hook(hear);
      Said.clear();
      ASSERT_TRUE(save_read("layout.sav", 0)) << save_refusal();
      console_set_output_hook(nullptr);
      objects_delete_pending();
      EXPECT_EQ(Said.find("left out"), std::string::npos) << Said;

      living_entity* loaded[ALL] = {};
      for (living_entity& e : Living_entities) {
        if (e.type == OBJ_FREE || e.character != &Character_infos[grub]) continue;
        for (int i = 0; i < ALL; i++)
          if (flat_distance(e.pos, saved_at[i]) < 0.01f) loaded[i] = &e;
      }
      for (int i = 0; i < ALL; i++) ASSERT_NE(loaded[i], nullptr) << "grub " << i;
      auto group_of = [](const living_entity* e) -> const party_group* {
        return e->ai.group >= 0 && e->ai.group < MAX_PARTY_GROUPS ? &PartyController[e->ai.group] : nullptr;
      };

      const party_group* a = group_of(loaded[c.a_leader]);
      ASSERT_NE(a, nullptr) << "pack A came back in no group";
      EXPECT_EQ(a->leader, loaded[c.a_leader]->handle);
      ASSERT_EQ(a->member_count, static_cast<int>(c.in_a.size()));
      for (size_t k = 0; k < c.in_a.size(); k++) {
        EXPECT_EQ(a->members[k], loaded[c.in_a[k]]->handle) << "member " << k;
        EXPECT_EQ(loaded[c.in_a[k]]->ai.group, loaded[c.a_leader]->ai.group);
      }
      const party_group* b = group_of(loaded[B1]);
      ASSERT_NE(b, nullptr) << "pack B came back in no group";
      EXPECT_NE(b, a);
      EXPECT_EQ(b->leader, loaded[B1]->handle);
      EXPECT_EQ(b->member_count, 2);
      EXPECT_EQ(loaded[B2]->ai.group, loaded[B1]->ai.group);
      EXPECT_LT(loaded[LONER]->ai.group, 0) << "a grub alone fights on its own";
      if (c.fallen >= 0) {
        EXPECT_EQ(loaded[c.fallen]->type, OBJ_DEAD_CREATURE);
        EXPECT_LT(loaded[c.fallen]->ai.group, 0) << "the fallen grub in no group";
      }
    }();
  }
}

// A pack a level's script sets down comes back from a save as one group of
// the members still standing, led as it was in play: saved whole, with its
// head fallen, with another member fallen, and in a fight. The level makes
// the pack again before the save's records come; one that had fallen is in
// no group, as it was in none when the save was made. Loaded with its head
// fallen, the pack still sends a member that cannot see the hero at him.
TEST_F(SaveWhatChanged, AScriptPackComesBackAsOneGroupOfItsStandingMembers) {
  auto nav = [](const char* name, float x, float z) {
    return std::string("$Name: \"") + name + "\"\r\n$Position: <" + std::to_string(x) + ", 0.0, " +
           std::to_string(z) + ">\r\n$Orientation: [<1.0, 0.0, 0.0>, <0.0, 1.0, 0.0>, <0.0, 0.0, 1.0>]\r\n";
  };
  auto rat_at = [](const char* name, const char* at) {
    return std::string("$Name: \"") + name + "\"\r\n$Start position: \"" + at +
           "\"\r\n$Character: \"Rat\"\r\n+Monster\r\n";
  };
  // Pack2 and Pack3 within 8 of Pack1, away from the level's own rats.
  const std::string table = "#Navpoints\r\n$Num navpoints: 3\r\n" + nav("$p1", 20, 0) + nav("$p2", 23, 4) +
                            nav("$p3", 17, 7) + "#Objects\r\n" + rat_at("Pack1", "$p1") + rat_at("Pack2", "$p2") +
                            rat_at("Pack3", "$p3") + "#End\r\n";
  auto make_pack = [&] {
    script_runner_reset();
    navpoints_reset(false);
    demo_script_table_read_text("masad_demoscript.tbl", table.data(), static_cast<int>(table.size()));
  };
  auto member = [](int i) {
    const char* names[] = {"Pack1", "Pack2", "Pack3"};
    const int c = script_character_find(names[i]);
    return c < 0 ? nullptr : entity_from_handle(script_character_at(c)->entity);
  };
  struct Case {
    const char* what;
    int fallen;  // the member killed before the save, -1 none
    bool fighting;
    int leader;  // the member that leads the pack then
  };
  for (const Case& c : {Case{"whole", -1, false, 0}, Case{"its head fallen", 0, false, 1},
                        Case{"another fallen", 2, false, 0}, Case{"in a fight, its head fallen", 0, true, 1}}) {
    SCOPED_TRACE(c.what);
    new_level();
    heroes();
    make_pack();
    living_entity* pack[3] = {member(0), member(1), member(2)};
    for (living_entity* e : pack) ASSERT_NE(e, nullptr);
    ASSERT_GE(pack[0]->ai.group, 0);
    if (c.fighting) {
      for (living_entity* e : pack) {
        e->ai.target = e->combat.target = Selected_entity->handle;
        ai_set_state(&e->ai, AI_STATE_COMBAT, 0);
      }
    }
    if (c.fallen >= 0) {
      pack[c.fallen]->hp = 0.0f;
      pack[c.fallen]->die();
      ASSERT_EQ(pack[c.fallen]->type, OBJ_DEAD_CREATURE);
    }
    keep_view();
    ASSERT_TRUE(save_write("pack.sav", "pack"));

    new_level();
    make_pack();
    ASSERT_TRUE(save_read("pack.sav", 0)) << save_refusal();
    objects_delete_pending();
    for (int i = 0; i < 3; i++) pack[i] = member(i);
    for (living_entity* e : pack) ASSERT_NE(e, nullptr);
    const int standing = pack[c.leader == 0 ? 0 : 1]->ai.group;
    ASSERT_GE(standing, 0);
    const party_group& g = PartyController[standing];
    EXPECT_EQ(g.leader, pack[c.leader]->handle);
    EXPECT_EQ(g.member_count, c.fallen >= 0 ? 2 : 3);
    for (int i = 0; i < 3; i++) {
      if (i == c.fallen) {
        EXPECT_EQ(pack[i]->type, OBJ_DEAD_CREATURE);
        EXPECT_LT(pack[i]->ai.group, 0) << "the fallen Pack" << i + 1 << " in no group";
      } else {
        EXPECT_EQ(pack[i]->ai.group, standing) << "Pack" << i + 1;
      }
    }
  }
  // The last load: Pack1 fell. The hero comes up behind the rats, within
  // the 20 at which they notice what is behind them of Pack2 alone (Pack3
  // is 23 away), the other heroes far off: the group sends Pack3 at him.
  living_entity* hero = Selected_entity;
  ASSERT_NE(hero, nullptr);
  for (living_entity& e : Living_entities) {
    if (e.type != OBJ_PLAYER) continue;
    e.max_hp_base = e.hp = 100000.0f;
    e.set_ai_enabled(false);
    e.place_at_point(&e == hero ? vector(23.0f, 0.0f, -15.0f) : vector(-40.0f, 0.0f, -40.0f), 0.0f, -1);
  }
  living_entity* far = member(2);
  bool sent = false;
  for (int f = 0; f < 60 && !sent; f++) {
    kit.advance(1.0f / 30.0f);
    ai_frame(1.0f / 30.0f);
    combat_entities_frame();
    sent = far->ai.target == hero->handle || far->combat.target == hero->handle;
  }
  EXPECT_TRUE(sent) << "Pack3 left out of the pack's fight";
}

// A level gained leaves points to spend (the portrait's "+"): they are
// there after the load, each hero's own.
TEST_F(SaveWhatChanged, AHerosUnspentLevelUpPointsAreKept) {
  heroes();
  PlayerRecord* ruvizo = party_first();
  PlayerRecord* rivud = party_next(ruvizo);
  ASSERT_NE(rivud, nullptr);
  member_entity(ruvizo)->add_experience(static_cast<int>(xp_for_level(3)), false, false);
  ASSERT_GE(member_entity(ruvizo)->level, 3);
  const int stat = ruvizo->unspent_stat_points, skill = ruvizo->unspent_skill_points;
  ASSERT_GT(stat, 0) << "the level-up gave points to spend";
  rivud->unspent_skill_points = 4;
  ASSERT_TRUE(save_and_load(false)) << Said << save_refusal();
  ruvizo = party_first();
  rivud = party_next(ruvizo);
  ASSERT_NE(rivud, nullptr);
  EXPECT_EQ(ruvizo->unspent_stat_points, stat);
  EXPECT_EQ(ruvizo->unspent_skill_points, skill);
  EXPECT_EQ(rivud->unspent_stat_points, 0);
  EXPECT_EQ(rivud->unspent_skill_points, 4);
}

// The view the player saved with (the fight's high view over a boss that
// turned on the party) is the view after the load, and stays so: the load
// does not bring the boss back neutral, which would drop the view to the
// explorer's.
TEST_F(SaveWhatChanged, TheViewAfterTheLoadIsTheViewAtTheSaveAndStays) {
  heroes();
  living_entity* hero = member_entity(party_first());
  living_entity* titus = level_with_titus();
  titus->type = OBJ_BOSS;
  titus->place_at_point(hero->pos + vector(4.0f, 0.0f, 3.0f), 0.0f, -1);
  ASSERT_TRUE(hero->is_hostile_to(titus));
  auto settle = [this](float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 30.0f); i++) {
      kit.advance(1.0f / 30.0f);
      game_camera.update(1.0f / 30.0f);
    }
  };
  // The level start's camera, as the gameplay state's entry sets it up.
  auto level_start_camera = [] {
    game_camera.init_defaults();
    game_camera.level_start();
    game_camera.target = Selected_entity->handle;
    game_camera.behind_target();
    game_camera.reset_view(true, true);
    game_camera.update(0.0f);
  };
  level_start_camera();
  settle(4.0f);
  ASSERT_GE(game_camera.elevation, 4.0f) << "the fight's high view over the boss";
  const float saved = game_camera.orientation.forward.y;
  const float elevation = game_camera.elevation;

  ASSERT_TRUE(save_and_load()) << Said << save_refusal();
  level_start_camera();
  camera_apply_loaded();
  EXPECT_NEAR(game_camera.orientation.forward.y, saved, 0.03f);
  settle(8.0f);
  EXPECT_NEAR(game_camera.orientation.forward.y, saved, 0.03f);
  EXPECT_EQ(game_camera.elevation, elevation);
}

// ---- a boss's stage in a fresh game ------------------------------------------------

namespace {

// A boss brought to a stage the way his fight brings him there (his hit
// points, and the level's word that the scene of his change has played),
// saved, and loaded into a level made anew in a game whose boss modules
// start afresh, as a new game process's do.
struct StagedBoss {
  const char* name;
  const char* level;
  float hp;                 // of his maximum
  bool change_scene;        // his change waits on the level's scene
  int stage;                // where that leaves him
  bool on_foot;             // on no horse there
};
const StagedBoss Staged_bosses[] = {
    {"Titus", "IkaemosBottomInt2", 0.5f, false, 2, true},
    {"Titus", "IkaemosBottomInt2", 0.2f, false, 3, true},
    {"Deviziv", "OdrinExt02", 0.5f, false, 2, true},
    {"Deviziv", "OdrinExt02", 0.2f, false, 3, true},
    {"Ghost Rider", "rand-forestnite1", 0.5f, true, 2, true},
    {"Ghost Rider", "rand-forestnite1", 0.2f, false, 3, true},
    {"Phoenix Rider", "rand-hills01", 0.5f, true, 2, true},
    {"Phoenix Rider", "rand-hills01", 0.2f, false, 3, true},
    {"Tiger Rider", "TempleInt", 0.4f, true, 3, true},
    {"Dadevoz Ivido", "rand-hills01", 0.4f, true, 2, true},
    {"Dadevoz Ivido", "rand-hills01", 0.2f, false, 3, true},
    {"Pyrul", "KhosaniLab2", 0.5f, false, 2, true},
    {"Pyrul", "KhosaniLab2", 0.2f, false, 3, true},
    {"Machival", "TempleInt", 0.3f, false, 1, true},
    {"Calvek Oni", "Jadetemple", 0.3f, false, 1, true},
};

class SaveBossStage : public SaveWhatChanged {
 protected:
  void SetUp() override {
    SaveWhatChanged::SetUp();
    const std::string boss_dir = "data/tables/boss/";
    save_world_write(root, boss_dir + "phoenix_boss.tbl", boss_table_text(3, boss_demo_phoenix_table()));
    save_world_write(root, boss_dir + "serp_boss.tbl", boss_table_text(3, boss_demo_serpent_table()));
    for (const char* t : {"ghost_rider_boss.tbl", "titus_boss.tbl", "pyrul_boss.tbl", "machival_boss.tbl",
                          "calvek_oni_boss.tbl"})
      save_world_write(root, boss_dir + t, "#Boss Info\n$Num Stages: 3\n#End\n");
  }
  void TearDown() override {
    boss_set_level_name("");
    SaveWhatChanged::TearDown();
  }
  int type_of(const char* name) {
    if (const int i = charinfo_lookup(name); i >= 0) return i;
    const std::string n = name;
    if (n == "Tiger Rider") return kit.add_type(table_demo_tiger_rider());
    if (n == "Phoenix Rider") return kit.add_type(table_demo_phoenix_rider());
    if (n == "Dadevoz Ivido") return kit.add_type(table_demo_serpent_rider());
    if (n == "Ghost Rider") return kit.add_type(table_demo_ghost_rider());
    return kit.add_type(table_demo_creature(name, true));
  }
  // The level's boss as it makes him, his horse under a rider.
  living_entity* level_boss(const StagedBoss& b, int type) {
    if (std::string(b.name).find("Rider") != std::string::npos || std::string(b.name) == "Dadevoz Ivido")
      kit.spawn_horse({1, 0, 0})->set_name("WarHorse1");
    living_entity* e = kit.spawn(type, {0, 0, 0}, OBJ_BOSS);
    e->set_name(b.name);
    script_character_add(b.name, e->handle, 0);
    return e;
  }
  // One turn of his module's own stage step (Deviziv's is in his decision).
  static void stage_step(living_entity* e) {
    if (boss_type_id(e) == BOSS_DEVIZIV) deviziv_decide(e, nullptr);
    else boss_update(&e->ai);
  }
};

}  // namespace

TEST_F(SaveBossStage, EachBossLoadsAtTheStageHisFightHadReachedAndFightsOnFromIt) {
  for (const StagedBoss& b : Staged_bosses) {
    SCOPED_TRACE(std::string(b.name) + " in stage " + std::to_string(b.stage));
    boss_set_level_name(b.level);
    game_wiring_install();
    heroes();
    const int type = type_of(b.name);
    living_entity* boss = level_boss(b, type);
    const int kind = boss_type_id(boss);
    ASSERT_EQ(boss_stage_of(kind), 1) << "the level starts him in his first stage";
    boss->hp = b.hp * static_cast<float>(boss->get_max_points(0));
    stage_step(boss);
    if (b.change_scene) {
      ASSERT_EQ(boss_transition_armed(boss), 1);
      boss_transition_done(boss, 1);
      stage_step(boss);
    }
    ASSERT_EQ(boss_stage_of(kind), b.stage);
    const float hp = boss->hp;

    keep_view();
    ASSERT_TRUE(save_write("stage.sav", "stage"));
    new_level();
    // A new game process: every module as the game installs it, nothing
    // of the fight before.
    game_wiring_install();
    living_entity* fresh = level_boss(b, type);
    ASSERT_EQ(boss_stage_of(kind), 1);
    console_set_output_hook(hear);
    Said.clear();
    ASSERT_TRUE(save_read("stage.sav", 0)) << Said << save_refusal();
    console_set_output_hook(nullptr);
    objects_delete_pending();
    living_entity* loaded = fresh;
    EXPECT_EQ(loaded->type, OBJ_BOSS);
    EXPECT_NEAR(loaded->hp, hp, 0.01f * static_cast<float>(loaded->get_max_points(0)));
    EXPECT_EQ(boss_stage_of(kind), b.stage) << "as the load leaves him";
    EXPECT_EQ(loaded->get_mount() == nullptr, b.on_foot);
    // His fight's next turns keep him there: the change that led to the
    // stage is not asked for again.
    for (int i = 0; i < 3; i++) stage_step(loaded);
    EXPECT_EQ(boss_stage_of(kind), b.stage);
    EXPECT_EQ(boss_transition_armed(loaded), 0);
    EXPECT_EQ(loaded->get_mount() == nullptr, b.on_foot);

    party_free_all();
    living_entities_reset();
    script_runner_reset();
    savegame_layout();
  }
}

// Beaten in his last stage (the script's kill in his death scene), he loads
// a dead boss in that stage, not back in his first.
TEST_F(SaveBossStage, ABeatenBossLoadsInTheStageHeFellIn) {
  const StagedBoss titus = Staged_bosses[1];
  boss_set_level_name(titus.level);
  game_wiring_install();
  heroes();
  const int type = type_of(titus.name);
  living_entity* boss = level_boss(titus, type);
  boss->hp = titus.hp * static_cast<float>(boss->get_max_points(0));
  stage_step(boss);
  ASSERT_EQ(boss_stage_of(BOSS_TITUS), 3);
  script_host().character_kill("Titus");
  ASSERT_EQ(boss->type, OBJ_DEAD_BOSS);
  keep_view();
  ASSERT_TRUE(save_write("beaten.sav", "beaten"));
  new_level();
  game_wiring_install();
  living_entity* fresh = level_boss(titus, type);
  ASSERT_EQ(boss_stage_of(BOSS_TITUS), 1);
  ASSERT_TRUE(save_read("beaten.sav", 0)) << save_refusal();
  objects_delete_pending();
  EXPECT_EQ(fresh->type, OBJ_DEAD_BOSS);
  EXPECT_EQ(boss_stage_of(BOSS_TITUS), 3);
}

// A creature whose type has no death move falls where he stood; the game
// that saw him fall goes on listing him, and so does a game that loads the
// save: the body stays as it was saved, not dropped from the level.
TEST_F(SaveBossStage, AFallenCreatureWithoutADeathMoveStaysAsSaved) {
  boss_set_level_name("Shenwu");
  game_wiring_install();
  heroes();
  CharacterRecord record = table_demo_serpent_rider();
  record.moves.erase(std::remove_if(record.moves.begin(), record.moves.end(),
                                    [](const MoveRecord& m) { return m.list == "death"; }),
                     record.moves.end());
  const int type = kit.add_type(record);
  ASSERT_EQ(Character_infos[type].moves[MOVE_DEATH], nullptr);
  living_entity* rider = kit.spawn(type, {2, 0, 3}, OBJ_CREATURE);
  rider->set_name("Dadevoz Ivido#1");
  script_character_add("Dadevoz Ivido#1", rider->handle, 0);
  rider->hp = 0.0f;
  rider->die();
  ASSERT_EQ(rider->type, OBJ_DEAD_CREATURE);
  ASSERT_TRUE(rider->flags & OF_ACTIVE) << "the game that saw him fall keeps him";
  keep_view();
  ASSERT_TRUE(save_write("fallen.sav", "fallen"));
  new_level();
  game_wiring_install();
  living_entity* fresh = kit.spawn(type, {0, 0, 0}, OBJ_NEUTRAL);
  fresh->set_name("Dadevoz Ivido#1");
  script_character_add("Dadevoz Ivido#1", fresh->handle, 0);
  ASSERT_TRUE(save_read("fallen.sav", 0)) << save_refusal();
  objects_delete_pending();
  EXPECT_EQ(fresh->type, OBJ_DEAD_CREATURE);
  EXPECT_TRUE(fresh->flags & OF_ACTIVE) << "dropped by the load";
  EXPECT_TRUE(fresh->state & ES_DOWN);
  EXPECT_EQ(fresh->hp, 0.0f);
  EXPECT_NEAR(fresh->pos.x, 2.0f, 0.01f);
  EXPECT_NEAR(fresh->pos.z, 3.0f, 0.01f);
}

// Where she fights on foot from the start, the Phoenix Rider rises once; a
// save made after she rose keeps that, and her next fall in the game that
// loads it is her last.
TEST_F(SaveBossStage, ThePhoenixRisenBeforeTheSaveDoesNotRiseAgainAfterTheLoad) {
  const StagedBoss phoenix = {"Phoenix Rider", "Shenwu", 0.0f, false, 3, true};
  boss_set_level_name(phoenix.level);
  game_wiring_install();
  heroes();
  const int type = type_of(phoenix.name);
  living_entity* boss = level_boss(phoenix, type);
  ASSERT_EQ(boss_stage_of(BOSS_PHOENIX_RIDER), 3) << "on foot from the start here";
  boss->hp = 0.0f;
  // Her rising runs its move out over the turns; it ends her at half her
  // hit points.
  stage_step(boss);
  ASSERT_TRUE(phoenix_rebirth_under_way());
  kit.run(3.0f);
  stage_step(boss);
  ASSERT_NEAR(boss->hp, 0.5f * static_cast<float>(boss->get_max_points(0)), 1.0f) << "she did not rise";
  ASSERT_FALSE(boss_is_beaten(boss));
  keep_view();
  ASSERT_TRUE(save_write("risen.sav", "risen"));
  new_level();
  game_wiring_install();
  living_entity* fresh = level_boss(phoenix, type);
  ASSERT_TRUE(save_read("risen.sav", 0)) << save_refusal();
  objects_delete_pending();
  EXPECT_EQ(boss_stage_of(BOSS_PHOENIX_RIDER), 3);
  fresh->hp = 0.0f;
  for (int i = 0; i < 5; i++) stage_step(fresh);
  EXPECT_EQ(fresh->hp, 0.0f) << "she rose a second time";
  EXPECT_TRUE(boss_is_beaten(fresh));
}

// A save asked for while a cutscene plays, through the game's own set-up
// (its word on whether a scene runs): the console refuses it and writes
// nothing, for the scene and what its end starts (a boss let go, a ring
// given) are not in a save. Once the scene is over the same save is made.
TEST_F(SaveRoundTrip, ASaveDuringACutsceneIsRefusedAndWritesNothing) {
  const EntityEffectHooks effects = entity_effects();
  game_wiring_install();
  entity_set_effect_hooks(effects);
  play();
  in_play_with_the_games_console();
  game_flags_set(GF_CUTSCENE);
  Said.clear();
  console_execute("savegame scene");
  EXPECT_NE(Said.find("Cannot save during a cutscene."), std::string::npos) << Said;
  EXPECT_EQ(Said.find("Saved"), std::string::npos) << Said;
  EXPECT_FALSE(std::filesystem::exists(root / "savegame" / "scene.sav"));
  std::vector<std::string> left;
  if (std::filesystem::exists(root / "savegame"))
    for (const auto& f : std::filesystem::directory_iterator(root / "savegame")) left.push_back(f.path().string());
  EXPECT_TRUE(left.empty()) << left.front();
  game_flags_clear(GF_CUTSCENE);
  Said.clear();
  console_execute("savegame scene");
  console_set_output_hook(nullptr);
  EXPECT_NE(Said.find("Saved \"scene.sav\"."), std::string::npos) << Said;
  EXPECT_TRUE(std::filesystem::exists(root / "savegame" / "scene.sav"));
  game_state_reset();
}
