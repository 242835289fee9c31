// What a hero finds and uses in the world, as the running game does it: the
// level's click records found as level items, the nearest-object key, an
// equipped item aimed at a creature and backstab's refusal of a creature
// that cannot be struck from behind. The kit gives the creatures and their
// models; the level is a real one, and every service above is the game's own
// start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/containers.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/inventory.h"
#include "Engine/Objects/item_paging.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/Objects/objects.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/engagement.h"
#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/gameflags.h"
#include "Engine/s3d/collide.h"
#include "Engine/s3d/level_objects.h"
#include "Engine/s3d/s3d.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/held_items_view.h"
#include "Orrimund/player/party.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/screens.h"
#include "Orrimund/screens/skill_use.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/savegame.h"
#include "levelscripts/script_runner.h"
#include "levelscripts/script_ops.h"
#include "levelscripts/script_world.h"
#include "quarn/gr/gr3d.h"
#include "quarn/os/key.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/game_wiring.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"
#include "tools/writers/boss_table_writer.h"
#include "tools/writers/level_builder.h"
#include "tools/writers/rider_tables.h"
#include "tools/writers/table_writers.h"

namespace {

constexpr float FRAME = 1.0f / 30.0f;
std::string Used_name;  // what the level script's use hook was last told
int Archer_shots = 0;
void (*Game_launch)(living_entity*, int, const vector&, living_entity*) = nullptr;

class WorldUses : public WorldTest {
 protected:
  int type_ = -1;
  living_entity* hero = nullptr;
  int gold = -1, tonic = -1, notice = -1, ring = -1, door = -1;

  void SetUp() override {
    const FxLayer layer = fx_layer();
    game_wiring_install_single_player();
    fx_set_layer(layer);
    GameFlags |= GF_LEVEL_IN_PLAY;
    // No frame is drawn here: the view culls nothing, whatever view an
    // earlier test of the program left behind.
    Gr_cull = GrCullPlanes{};
    const std::string dir = fresh_temp_dir("worlduses");
    type_ = vfile_add_path_type("", ".s3d .tga");
    vfile_set_root(dir.c_str(), false);
    level_two_stage_reset();
    // Click records are named after what they give.
    LevelBuilder b;
    b.add_floor("floor", -10, -10, 10, 10, 0, 0, 0);
    b.add_box("Gold", vector{1, 0, 1}, vector{1.5f, 0.5f, 1.5f}, 0);
    b.add_box("Health Tonic", vector{-2, 0, 1}, vector{-1.5f, 0.5f, 1.5f}, 0);
    b.add_box("notice", vector{0, 0, -3}, vector{0.5f, 2, -2.8f}, 0);
    b.add_box("Ring of Fire", vector{8, 0, 8}, vector{8.5f, 0.5f, 8.5f}, 0);
    b.add_door("door", vector{-1, 0, 5}, vector{1, 2, 5.2f}, vector{2, 0, 0}, 0.0f, "", 0);
    // A barrier a script may take down, in a corner out of every other way.
    b.add_box("barrier", vector{-9.5f, 0, -9.5f}, vector{-9, 2, -9.3f}, 0);
    ASSERT_TRUE(b.write("uses.s3d", type_));
    ASSERT_EQ(s3d_load("uses.s3d", &Level), 0);
    gold = level_mesh_find_by_name("Gold");
    tonic = level_mesh_find_by_name("Health Tonic");
    notice = level_mesh_find_by_name("notice");
    ring = level_mesh_find_by_name("Ring of Fire");
    door = level_mesh_find_by_name("door");
    clicks_reset();
    auto click = [](int mesh, int give, const char* text) {
      ClickRecord* c = click_at(click_add(mesh));
      c->give = give;
      std::snprintf(c->message, sizeof c->message, "%s", text);
    };
    click(gold, 25, "");
    click(tonic, 2, "");
    click(notice, 0, "Closed for the season.");
    click(ring, 1, "");
    Used_name.clear();
    Level_hook_use = [](const char* name) {
      Used_name = name;
      return false;
    };
    hero = hero_create("Zazuru", 9, true, false, -1);
    ASSERT_NE(hero, nullptr);
    kit.selected = hero;
    hero->pos = vector{0, 0, 0};
  }
  void TearDown() override {
    Level_hook_use = nullptr;
    popup_close();
    clicks_reset();
    World_input.auto_action = 0;
    hud_targeting_clear();
    party_free_all();
    s3d_unload(&Level);
    vfile_remove_path_type(type_);
    GameFlags = 0;
  }
  int tonics() const {
    const int i = party_inventory_find(&Item_infos[item_lookup("Health Tonic")]);
    return i < 0 ? 0 : Party_inventory.entries[i].count;
  }
  // The key, then the frame that carries it out.
  void press_x() {
    world_input_use_nearest();
    InputRecord r;
    world_input_actions(r, vector{0, 10, -10}, vector{0, -1, 1});
  }
};

}  // namespace

// A level item gives its count once, as gold or as items of its name, and
// tells the level's script; then it is empty. One that gives nothing shows
// its text each time.
TEST_F(WorldUses, ALevelItemIsFoundOnceAndTellsTheLevelScript) {
  const uint32_t purse = Party_inventory.gold;
  level_item_examine(gold);
  EXPECT_STREQ(popup_title(), "Examine");
  EXPECT_STREQ(popup_text(), "Found 25 Gold!");
  EXPECT_EQ(Party_inventory.gold, purse + 25);
  EXPECT_EQ(Used_name, "Gold");
  popup_close();
  level_item_examine(gold);
  EXPECT_STREQ(popup_text(), "Nothing!");
  EXPECT_EQ(Party_inventory.gold, purse + 25) << "taken once";
  popup_close();

  level_item_examine(tonic);
  EXPECT_STREQ(popup_text(), "Found 2 Health Tonic!");
  EXPECT_EQ(tonics(), 2);
  popup_close();

  for (int i = 0; i < 2; i++) {
    Used_name.clear();
    level_item_examine(notice);
    EXPECT_STREQ(popup_text(), "Closed for the season.");
    EXPECT_EQ(Used_name, "notice");
    popup_close();
  }
  EXPECT_TRUE(click_at(click_find("Gold"))->state & 1);
  EXPECT_FALSE(click_at(click_find("notice"))->state & 1);
}

// X takes the nearest of what lies about: a loose item before a farther
// bag, the bag next, then a level item within 5.0; never one beyond.
TEST_F(WorldUses, TheNearestObjectKeyUsesWhatLiesNearest) {
  const matrix m = matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  hero->pos = vector{0, 0, 6};
  ground_item* coins = ground_item_drop(item_create_by_name("Gold"), {0.5f, 0, 6.5f}, m, 7, -1, -1);
  ASSERT_NE(coins, nullptr);
  container_object* bag = ground_item_drop_in_bag(item_create_by_name("Health Tonic"), {-0.8f, 0, 6.6f}, m, 1, -1, -1);
  ASSERT_NE(bag, nullptr);
  const uint32_t purse = Party_inventory.gold;
  press_x();
  EXPECT_EQ(Party_inventory.gold, purse + 7) << "the coins at 0.7 first";
  EXPECT_NE(screen_get_current(), SCREEN_CONTAINER);
  press_x();
  EXPECT_EQ(screen_get_current(), SCREEN_CONTAINER) << "then the bag at 1.0";
  set_screen(SCREEN_HUD, nullptr);
  bag->flags |= OF_HIDDEN;  // the bag taken away
  // The door lies within reach and nearer than any level item.
  press_x();
  bool open = false, locked = false;
  level_two_stage_get(Level.instances[door].name, &open, &locked);
  EXPECT_TRUE(open) << "the door at 1.4 opens";
  hero->pos = vector{0, 0, -1};
  press_x();
  EXPECT_STREQ(popup_text(), "Closed for the season.") << "the notice at 2.1";
  popup_close();
  hero->pos = vector{5, 0, 5};
  press_x();
  EXPECT_STREQ(popup_text(), "Found Ring of Fire!") << "the ring at 4.6 before the door at 5.1";
  popup_close();
  hero->pos = vector{5, 0, -5};
  EXPECT_FALSE(world_input_use_nearest()) << "nothing within reach";
}

// A charged item worn and aimed at a creature is spent on it: one charge
// leaves it and the creature takes the spell.
TEST_F(WorldUses, AnEquippedItemAimedAtACreatureIsUsedOnIt) {
  item_instance* wand = item_create_by_name("Wand of Fire Darts");
  ASSERT_NE(wand, nullptr);
  ASSERT_NE(wand->info->use_effect, nullptr);
  const int slot = EQ_HANDS;
  hero->equipment[slot] = wand;
  const int charges = wand->charges;
  living_entity* grub = kit.spawn(kit.type("Rat"), {-6, 0, -4});
  No_resist = true;  // the roll against the dart always takes hold
  const float hp = grub->hp;
  ASSERT_TRUE(world_input_hooks().use_equipped);
  world_input_hooks().use_equipped(hero, slot, grub);
  EXPECT_EQ(wand->charges, charges - 1);
  for (int i = 0; i < 4.0f / FRAME; i++) {
    kit.advance(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
    fx_frame(FRAME, false);
  }
  std::string seen;
  for (const FakeFxInstance& f : kit.fx_instances) seen += f.name + " ";
  for (const std::string& h : kit.fx_hits) seen += "hit " + h + " ";
  No_resist = false;
  EXPECT_LT(grub->hp, hp) << "the dart flew to the grub: " << seen;
}

// A rider in the saddle is what a click on him takes, near or far within
// the reach of a click, and seen against the sky: the horse under him,
// never picked itself, once hid him from every click (its wider sphere
// round the same place was taken first), a creature with no ground behind
// him under the mouse was never looked for, and the party could not be
// sent at a rider who stood idle.
TEST_F(WorldUses, ARiderInTheSaddleIsPickedWhereHeSits) {
  kit.serve_boss_table("phoenix_boss.tbl", boss_table_text(3, boss_demo_phoenix_table()));
  boss_set_level_name("rand-hills01");
  // Clear of the level's boxes and its door, which a ray would meet first.
  living_entity* horse = kit.spawn_horse({5, 0, -2});
  living_entity* rider = kit.spawn(kit.add_type(table_demo_phoenix_rider()), {4, 0, -2}, OBJ_BOSS);
  ASSERT_EQ(rider->get_mount(), horse);
  ASSERT_TRUE(horse->is_mount());
  // Near and further off, the ground behind him; and seen from low down
  // against the sky, the ray meeting nothing of the level beyond him.
  struct Look {
    float d, camera_height;
  } const looks[] = {{3.0f, 8.0f}, {9.0f, 8.0f}, {6.0f, 0.2f}};
  for (const Look& look : looks) {
    const float d = look.d;
    SCOPED_TRACE(std::to_string(d) + " away, the camera " + std::to_string(look.camera_height) + " up");
    hero->pos = vector(rider->pos.x, 0, rider->pos.z - d);
    const vector camera = hero->pos + vector(0, look.camera_height, -4);
    const vector chest = rider->pos + rider->offset + vector(0, rider->get_height() * 0.5f, 0);
    vector ray = chest - camera;
    ray = ray * (1.0f / ray.length());
    World_input.object = 0;
    // The ray is cast every third frame.
    for (int i = 0; i < 3; i++) {
      InputRecord r;
      world_input_actions(r, camera, ray);
    }
    EXPECT_EQ(World_input.mesh >= 0, look.camera_height > 1.0f) << "the ground behind him, or the sky";
    EXPECT_EQ(World_input.object, rider->handle) << "picked " << World_input.object << ", the horse is " << horse->handle;
    EXPECT_EQ(World_input.last_code, TC_ENEMY);
  }
  boss_set_level_name("");
}

// Backstab asks the hero's AI: only an enemy whose kind can be struck from
// behind, with the hero at its back within 2.0, takes the cursor, and a stab
// queued anywhere else is refused and costs nothing. From its back the stab
// is struck and the creature hurt.
TEST_F(WorldUses, BackstabIsAimedOnlyAtAnEnemysBackWithinReach) {
  living_entity* rat = kit.spawn(kit.type("Rat"), {0, 0, 2});
  // It faces away from the hero, down +z.
  rat->orient = rat->last_orient = matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  const uint32_t flags = rat->character->flags;
  auto queued_stab = [&] {
    for (const ai_action& a : hero->ai.queue)
      if (a.type == 14 && a.target == rat->handle) return true;
    return false;
  };
  const struct {
    const char* what;
    vector at;
    bool no_backstab;
    bool valid;
  } cases[] = {
      {"at its back", {0, 0, 1.0f}, false, true},
      {"at its front", {0, 0, 3.0f}, false, false},
      {"at its side", {1.2f, 0, 2}, false, false},
      {"far behind it", {0, 0, -2.0f}, false, false},
      {"at the back of a kind that cannot be struck so", {0, 0, 1.0f}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hero->pos = c.at;
    hero->orient = hero->last_orient = rat->orient;
    if (c.no_backstab) {
      // The kind's "+Nobackstab" as its table gives it.
      rat->character->flags |= CIF_NOBACKSTAB;
    }
    EXPECT_EQ(spell_target_valid(69, hero, rat), c.valid);
    ai_queue_clear(&hero->ai);
    const float ap = hero->ap;
    EXPECT_EQ(skill_use_on_entity(18, rat, 999999, hero), c.valid);
    EXPECT_EQ(queued_stab(), c.valid);
    if (!c.valid) {
      EXPECT_EQ(hero->ap, ap) << "a refused stab costs nothing";
    }
    rat->character->flags = flags;
  }
  EXPECT_TRUE(spell_target_valid(26, hero, rat)) << "other spells do not ask";

  // From its back the queued stab is struck: the hero plays his backstab
  // and the rat, which knew nothing of him, is hurt.
  hero->pos = vector{0, 0, 1.0f};
  ai_queue_clear(&hero->ai);
  rat->hp = 1e5f;
  hero->stats[CS_BACKSTAB] = 35;
  ASSERT_TRUE(skill_use_on_entity(18, rat, 999999, hero));
  bool stabbed = false;
  for (int i = 0; i < 5.0f / FRAME && rat->hp >= 1e5f; i++) {
    kit.advance(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
    stabbed = stabbed || (hero->combat.attack_type == CS_BACKSTAB && hero->combat.phase == CP_ATTACKING);
  }
  EXPECT_TRUE(stabbed) << "no backstab was played; the hero's AI is in " << hero->ai.state << "/"
                       << hero->ai.sub_state;
  EXPECT_LT(rat->hp, 1e5f) << "the stab did not land";
}

// An ordinary archer fights from afar: his bow's charge makes him want a
// ranged attack, he stops within its range and looses shots from the bow's
// "$missile" without walking up to the hero.
TEST_F(WorldUses, AnArcherShootsFromAfar) {
  const int type = kit.add_type(table_demo_creature("Velmoran Archer", true));
  living_entity* archer = kit.spawn(type, {9, 0, -9});
  archer->orient = archer->last_orient = matrix(vector(0.7071f, 0, 0.7071f), vector(0, 1, 0), vector(-0.7071f, 0, 0.7071f));
  ASSERT_NE(archer->equipment[EQ_WEAPON], nullptr);
  ASSERT_STREQ(archer->equipment[EQ_WEAPON]->info->name, "Velmoran Bow");
  ItemMeshLoader bow;
  static int model;
  bow.load = [](const char*) -> void* { return &model; };
  bow.tag_index = [](void*, const char* tag) { return std::string(tag) == "$missile" ? 0 : -1; };
  bow.tag_transform = [](void*, int, vector* pos, matrix* orient) {
    *pos = vector{0.1f, 0, 0};
    *orient = identity_matrix;
  };
  const ItemMeshLoader was = item_paging_set_loader(bow);
  ASSERT_TRUE(item_page_in(item_lookup("Velmoran Bow"), ITEM_PAGING_LEVEL_SLOT));
  Archer_shots = 0;
  CombatHooks c = combat_hooks();
  Game_launch = c.spawn_missile;
  c.spawn_missile = [](living_entity* from, int spell, const vector& origin, living_entity* to) {
    Archer_shots++;
    Game_launch(from, spell, origin, to);
  };
  combat_set_hooks(c);
  Players_immortal = true;
  archer->ai.target = hero->handle;
  ai_engage(&archer->ai, hero->handle);
  float nearest = 100.0f;
  for (int i = 0; i < 15.0f / FRAME && Archer_shots == 0; i++) {
    kit.advance(FRAME);
    ai_frame(FRAME);
    combat_entities_frame();
    fx_frame(FRAME, false);
    nearest = std::fmin(nearest, (archer->pos - hero->pos).length());
  }
  Players_immortal = false;
  c.spawn_missile = Game_launch;
  combat_set_hooks(c);
  item_paging_reset();
  item_paging_set_loader(was);
  EXPECT_GT(Archer_shots, 0) << "no arrow left the bow; the archer's AI is in " << archer->ai.state << "/"
                             << archer->ai.sub_state;
  EXPECT_GT(nearest, 4.0f) << "the archer walked up to the hero";
}

// A kind-206 creature's second weapon is carried, not wielded: it leaves its
// slot, and its mesh is paged in so that the carried item is drawn.
TEST_F(WorldUses, TheCarriedItemOfAKind206CreatureIsPagedIn) {
  CharacterRecord samurai = table_demo_creature("Celestial Samurai", true);
  samurai.default_weapons = {"Long Sword", "Short Sword"};
  const int type = kit.add_type(samurai);
  ItemMeshLoader meshes;
  static int model;
  meshes.load = [](const char*) -> void* { return &model; };
  meshes.tag_index = [](void*, const char*) { return -1; };
  meshes.tag_transform = [](void*, int, vector*, matrix*) {};
  const ItemMeshLoader was = item_paging_set_loader(meshes);
  item_paging_reset();
  living_entity* e = kit.spawn(type, {4, 0, 4});
  const int carried = item_lookup("Short Sword");
  EXPECT_EQ(e->carried_item, carried);
  EXPECT_EQ(e->equipment[EQ_WEAPON2], nullptr) << "carried, not worn";
  EXPECT_TRUE(item_is_paged_in(carried)) << "the carried sword's mesh is not paged in";
  EXPECT_EQ(item_paging_slot_item(9), carried);
  // And held in the off hand when the type names one.
  kit.add_tag(type, "$offhand", vector{0.3f, 1.0f, 0.0f});
  Character_infos[type].prop_tags[1] = "$offhand";
  HeldModel held[3];
  const int n = held_models(e, false, held);
  Character_infos[type].prop_tags[1] = nullptr;
  ASSERT_EQ(n, 2) << "the wielded long sword and the carried short sword";
  EXPECT_EQ(held[1].info, &Item_infos[carried]);
  item_paging_reset();
  item_paging_set_loader(was);
}

// A world effect made elsewhere (a cutscene's persistent one) from a file
// the level lists joins the level's list of effects, so the level's exit
// and hiding reach it: into the entry whose effect no longer runs, else as
// a new entry like it. One the level does not list stays out.
TEST_F(WorldUses, AWorldEffectOfAListedFileJoinsTheLevelsEffects) {
  const char text[] = "#Effects\r\n$Level_fx: \"fire.vfx\"\r\n#End\r\n";
  // Whether an effect runs, asked of the game's own pool, as the game asks.
  const EntityEffectHooks kept = entity_effects();
  EntityEffectHooks pool = kept;
  pool.alive = [](int handle) { return fx_get(handle) != nullptr; };
  entity_set_effect_hooks(pool);
  script_runner_reset();
  level_data_table_read_text("demo_uses.tbl", text, sizeof text - 1);
  ASSERT_EQ(level_effect_count(), 1);
  EXPECT_EQ(level_effect_at(0)->handle, -1) << "not started";
  const int first = fx_add_world_effect("FIRE.vfx", 0);
  ASSERT_GE(first, 0);
  EXPECT_EQ(level_effect_at(0)->handle, first);
  const int second = fx_add_world_effect("fire.vfx", 0);
  ASSERT_EQ(level_effect_count(), 2) << "the first still runs: a second entry";
  EXPECT_EQ(level_effect_at(1)->handle, second);
  EXPECT_STREQ(level_effect_at(1)->file, "fire.vfx");
  fx_add_world_effect("sparks.vfx", 0);
  EXPECT_EQ(level_effect_count(), 2) << "an effect the level does not list";
  EXPECT_EQ(level_effects_hide_file("fire.vfx"), 2);
  script_runner_reset();
  entity_set_effect_hooks(kept);
}

// A level object the saved game records open is a barrier taken down: after
// the load a ray passes where it stood. One recorded closed still stops it,
// and a click record's object, recorded when used, keeps its collision.
TEST_F(WorldUses, ABarrierRecordedOpenLetsEverythingThroughAfterALoad) {
  ASSERT_TRUE(Script_world.apply_two_stage_states);
  savegame_layout();
  const int level = Level_script_current;
  const LevelPosition position = Level_position;
  Level_script_current = level_script_info_lookup("rand-forest01");
  ASSERT_GE(Level_script_current, 0);
  ASSERT_TRUE(level_position_set_level("rand-forest01", "rand-forest01"));
  // The barrier (-9.5..-9, 0..2, -9.5..-9.3) and the tonic's stone
  // (-2..-1.5, 0..0.5, 1..1.5), each crossed by a level ray.
  auto blocked = [](float x, float y, float z0, float z1) {
    CollisionQuery q{};
    q.start = vector{x, y, z0};
    q.delta = vector{0, 0, z1 - z0};
    q.radius = 0.0f;
    CollisionResult r{};
    collide_level(&q, &r);
    return r.count > 0;
  };
  ASSERT_TRUE(blocked(-9.25f, 1.0f, -10.0f, -8.5f)) << "the barrier stands";
  ASSERT_TRUE(blocked(-1.75f, 0.25f, 0.0f, 2.0f)) << "the stone stands";
  const auto key = [](const char* name) { return two_stage_key(Level_position.script, name); };
  ASSERT_TRUE(two_stage_state_set_key(Level_script_current, key("barrier"), true, false));
  ASSERT_TRUE(two_stage_state_set_key(Level_script_current, key("Health Tonic"), true, false));
  ASSERT_TRUE(two_stage_state_set_key(Level_script_current, key("Gold"), false, false));
  Script_world.apply_two_stage_states();
  EXPECT_FALSE(blocked(-9.25f, 1.0f, -10.0f, -8.5f)) << "the barrier was recorded open";
  EXPECT_TRUE(blocked(-1.75f, 0.25f, 0.0f, 2.0f)) << "a used click object keeps its collision";
  EXPECT_TRUE(blocked(1.25f, 0.25f, 0.0f, 2.0f)) << "the gold's box was recorded closed";
  // The next load of the level brings the barrier back.
  s3d_unload(&Level);
  ASSERT_EQ(s3d_load("uses.s3d", &Level), 0);
  collide_level_changed();
  EXPECT_TRUE(blocked(-9.25f, 1.0f, -10.0f, -8.5f)) << "a fresh load of the level";
  savegame_layout();
  Level_position = position;
  Level_script_current = level;
}

// A foe's bag lies where he fell: a click on it opens it, as the
// nearest-object key does, and the fallen body beside it takes no click.
// Clicked from beyond reach the hero walks to it and opens it there, rather
// than stopping by the body.
TEST_F(WorldUses, AClickOnAFallenFoesBagOpensIt) {
  const matrix m = matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  for (float from : {-6.5f, -9.5f}) {
    SCOPED_TRACE(from);
    set_screen(SCREEN_HUD, nullptr);
    hero->pos = vector{-4, 0, from};
    ai_core_reset_to_idle(&hero->ai);
    living_entity* rat = kit.spawn(kit.type("Rat"), {-4, 0, -4.5f});
    rat->hp = 0.0f;
    rat->die();
    ASSERT_TRUE(obj_is_dead_entity(rat));
    // Dropped where the loot of a death falls, within half a unit of him.
    container_object* bag =
        ground_item_drop_in_bag(item_create_by_name("Health Tonic"), rat->pos + vector{0.3f, 0, -0.4f}, m, 1, -1, -1);
    ASSERT_NE(bag, nullptr);
    const vector camera{-4, 6, from - 4.5f};
    InputRecord click;
    click.bits = IR_CLICK;
    world_input_actions(click, camera, bag->pos - camera);
    EXPECT_EQ(World_input.object, bag->handle) << "the click landed on " << World_input.object << ", the body is "
                                               << rat->handle;
    for (int i = 0; i < 10.0f / FRAME && screen_get_current() != SCREEN_CONTAINER; i++) {
      kit.advance(FRAME);
      ai_frame(FRAME);
      InputRecord none;
      world_input_actions(none, camera, bag->pos - camera);
    }
    EXPECT_EQ(screen_get_current(), SCREEN_CONTAINER);
    EXPECT_LE((bag->pos - hero->pos).length(), 3.0f);
    set_screen(SCREEN_HUD, nullptr);
    bag->flags |= OF_HIDDEN;
  }
}

// An aim the player no longer wants ends: Escape puts it away (the game
// menu opens only with nothing aimed), so does a right click into the
// world, and so does a click on the foe it was meant for who has fallen
// meanwhile. A click on the bare ground is refused and keeps it.
TEST_F(WorldUses, AnAimThePlayerNoLongerWantsEnds) {
  int fire = -1;
  for (int s = 0; s < MAX_SPELLS && fire < 0; s++)
    if ((Spells[s].flags & SPELL_OFFENSIVE) && (Spells[s].flags & SPELL_TARGET_CHARACTER)) fire = s;
  ASSERT_GE(fire, 0);
  const vector camera{-4, 6, -11};
  hero->pos = vector{-4, 0, -6.5f};
  auto aim = [&] {
    hud_targeting_clear();
    Hud_pending.spell = fire;
    Hud_targeting = TARGETING_CREATURE;
  };
  auto queued = [&] {
    for (const ai_action& a : hero->ai.queue)
      if (a.type != AI_ACTION_NONE) return true;
    return false;
  };
  ASSERT_TRUE(set_screen(SCREEN_HUD, nullptr));

  aim();
  InputRecord ground;
  ground.bits = IR_CLICK;
  world_input_actions(ground, camera, vector{-2, 0, -3} - camera);
  EXPECT_EQ(Hud_targeting, TARGETING_CREATURE) << "a click on the bare ground is refused and keeps the aim";

  screen_process_input(KEY_ESC);
  EXPECT_EQ(Hud_targeting, TARGETING_NONE) << "Escape";
  EXPECT_EQ(screen_get_current(), SCREEN_HUD) << "Escape with an aim opens no menu";

  aim();
  InputRecord right;
  right.bits = IR_RIGHT_DOWN;
  world_input_actions(right, camera, vector{-2, 0, -3} - camera);
  EXPECT_EQ(Hud_targeting, TARGETING_NONE) << "a right click";

  aim();
  living_entity* rat = kit.spawn(kit.type("Rat"), {-4, 0, -4.5f});
  rat->hp = 0.0f;
  rat->die();
  ai_queue_clear(&hero->ai);
  InputRecord on_him;
  on_him.bits = IR_CLICK;
  world_input_actions(on_him, camera, rat->pos + vector{0, rat->get_height() * 0.5f, 0} - camera);
  EXPECT_EQ(World_input.object, rat->handle);
  EXPECT_EQ(Hud_targeting, TARGETING_NONE) << "a click on the foe who has fallen";
  EXPECT_FALSE(queued()) << "nothing is cast at the fallen";

  screen_process_input(KEY_ESC);
  EXPECT_EQ(screen_get_current(), SCREEN_GAME_MENU) << "with nothing aimed Escape opens the menu";
  set_screen(SCREEN_HUD, nullptr);
}
