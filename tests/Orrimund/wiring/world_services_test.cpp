// What entities, the AI and the level ask of the world, answered by the
// game's own start-up and level load over the world test kit: each answer
// is checked where a player meets it, and each test fails when the game
// leaves its hook empty.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/party_controller.h"
#include "Engine/characterinfo/spells.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/objects.h"
#include "Engine/gameflags.h"
#include "Engine/s3d/level_objects.h"
#include "Engine/s3d/s3d.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/world_services.h"
#include "levelscripts/dialogue.h"
#include "levelscripts/level_scripts.h"
#include "levelscripts/script_world.h"
#include "quarn/gr/gr3d.h"
#include "Orrimund/player/party.h"
#include "tests/Engine/gamesound/gamesound_fixture.h"
#include "tests/support/game_wiring.h"
#include "tests/support/world_kit.h"
#include "tools/writers/level_builder.h"

namespace {

// The kit's world under the game's own hooks, with the sound module on the
// loopback device, so a sound that plays is one the device mixes.
class WorldServices : public GameSoundTest {
 protected:
  void SetUp() override {
    GameSoundTest::SetUp();
    start(false);
    kit_ = std::make_unique<WorldKit>();
    game_wiring_install_single_player();
    // A test's frame sets the engine's one view, by which every later
    // test's creatures would be culled or run off screen: the view found is
    // put back after each.
    gr_3d_save_view();
  }
  void TearDown() override {
    gr_3d_restore_view();
    party_free_all();
    kit_.reset();
    GameFlags = 0;
    GameSoundTest::TearDown();
  }
  WorldKit& kit() { return *kit_; }
  std::unique_ptr<WorldKit> kit_;
};

// A caster able to cast the spell named.
living_entity* caster(WorldKit& kit, int spell) {
  living_entity* rat = kit.spawn(kit.type("Rat"), {0, 0, 0});
  rat->stats[Spell_class_skill[Spells[spell].spell_class]] = 100;
  rat->ap = static_cast<int16_t>(Spells[spell].cost + 5);
  return rat;
}

}  // namespace

// The spell's cast sound, named by the spells table and never played
// before, plays on the sound device as the cast begins; so does a second
// cast's, from the sound registered by the first.
TEST_F(WorldServices, ASpellsCastSoundPlaysOnTheSoundDevice) {
  wave("fire_cast.wav", 2.0);
  const int fireball = spell_find_by_name("Fireball");
  ASSERT_GE(fireball, 0);
  GameSound& sound = Spells[fireball].cast_sound;
  const GameSound table = sound;
  sound = GameSound{"fire_cast.wav", -1, 255, 4, 1};
  living_entity* rat = caster(kit(), fireball);
  ASSERT_EQ(snd_count_playing(), 0);
  ASSERT_GE(rat->cast_spell(fireball, 0), 0);
  EXPECT_EQ(snd_count_playing(), 1) << "the cast sound plays";
  EXPECT_GE(sound.index, 0) << "registered by its first cast";
  ASSERT_GE(rat->cast_spell(fireball, 0), 0);
  EXPECT_EQ(snd_count_playing(), 2);
  snd_stop_all();
  sound = table;
}

// A move's sound and a footstep play at the entity's place through the
// game's 3-D sound, and the entity asks whether its move's sound still
// plays before fading it out for the next.
TEST_F(WorldServices, EntitiesSoundsPlayAtTheirPlaceAndAreFollowed) {
  wave("step.wav", 2.0);
  const int step = snd_load("step.wav", 1.0f, 1.0f, 1.0f, 0, false);
  ASSERT_GE(step, 0);
  const EntitySoundHooks& s = entity_sounds();
  ASSERT_TRUE(s.play_3d && s.set_rate && s.fade_out && s.playing);
  const int channel = s.play_3d(step, vector(1, 0, 1));
  ASSERT_GE(channel, 0);
  EXPECT_EQ(snd_count_playing(), 1);
  EXPECT_TRUE(s.playing(channel));
  s.set_rate(channel, 0.9f);  // the layer's static buffers take no rate: it plays on
  EXPECT_TRUE(s.playing(channel));
  snd_stop(channel);
  EXPECT_FALSE(s.playing(channel));
}

namespace {

// The object frame's AI pass, as the game runs it, for `seconds`.
void ai_frames(WorldKit& kit, float seconds) {
  constexpr float dt = 1.0f / 30.0f;
  for (int i = 0; i < seconds / dt; i++) {
    kit.advance(dt);
    ai_frame(dt);
  }
}

// The cosine between an entity's facing and the flat way to a point.
float facing(const living_entity* e, const vector& point) {
  vector d = point - e->pos;
  d.y = 0.0f;
  const float len = std::sqrt(d.x * d.x + d.z * d.z);
  return (d.x * e->orient.forward.x + d.z * e->orient.forward.z) / len;
}

}  // namespace

// A conversation partner standing idle turns to face the hero when asked
// once, and stands idle again facing him; then back the way he looked. A
// creature in a state of its own (a boss's beam) is turned a step a call
// and keeps its state.
TEST_F(WorldServices, AnEntityAskedToTurnFacesThePoint) {
  living_entity* npc = kit().spawn(kit().type("Rat"), {0, 0, 0});
  ASSERT_GT(facing(npc, vector(0, 0, 5)), 0.99f) << "he looks along +z";
  const vector hero(5, 0, 0);
  npc->ai.state = AI_STATE_IDLE;
  ai_turn_toward(&npc->ai, hero, 0);
  ai_frames(kit(), 3.0f);
  EXPECT_GT(facing(npc, hero), 0.999f) << "he faces the hero";
  EXPECT_EQ(npc->ai.state, AI_STATE_IDLE);
  EXPECT_NEAR(npc->pos.x, 0.0f, 1e-3f) << "he turns where he stands";
  ai_turn_toward(&npc->ai, vector(0, 0, 5), 0);
  ai_frames(kit(), 3.0f);
  EXPECT_GT(facing(npc, vector(0, 0, 5)), 0.999f) << "and back";

  npc->ai.state = AI_STATE_COMBAT;
  npc->ai.sub_state = 50;
  const float before = facing(npc, hero);
  ai_turn_toward(&npc->ai, hero, 0);
  EXPECT_GT(facing(npc, hero), before) << "a step toward the point";
  EXPECT_LT(facing(npc, hero), 0.999f) << "only a step";
  EXPECT_EQ(npc->ai.state, AI_STATE_COMBAT);
  EXPECT_EQ(npc->ai.sub_state, 50);
}

namespace {

// The world's answers as the level load leaves them, over the kit.
class LevelWorld : public WorldServices {
 protected:
  void SetUp() override {
    WorldServices::SetUp();
    world_services_use_level();
  }
  void TearDown() override {
    Level_script_current = -1;
    Level_position = LevelPosition{};
    Level_is_town = false;
    WorldServices::TearDown();
  }
};

int katanas_on_the_ground() {
  int n = 0;
  for (game_object* o = objects_first(); o; o = objects_next(o)) {
    if (o->type != OBJ_GROUND_ITEM || (o->flags & OF_DELETE)) continue;
    const ground_item* g = static_cast<const ground_item*>(o);
    n += g->item && g->item->info && std::strncmp(g->item->info->name, "Worn Katana", 11) == 0;
  }
  return n;
}

}  // namespace

// Masad's scout leaves his Worn Katana where he falls, in Masad only: the
// level in play is the game's own (level 3, by the name "Masad"). The
// demo's katana is "Worn Katana" until identified.
TEST_F(LevelWorld, MasadsScoutDropsHisWornKatanaInMasadOnly) {
  std::snprintf(Level_position.level, sizeof Level_position.level, "%s", "Masad");
  for (int level : {2, 3}) {
    Level_script_current = level;
    living_entity* scout = kit().spawn(kit().type("Rat"), {2, 0, 2});
    scout->set_name("Kasdrian Scout#$npc002");
    const int before = katanas_on_the_ground();
    scout->drop_loot();
    EXPECT_EQ(katanas_on_the_ground() - before, level == 3 ? 1 : 0) << "level " << level;
  }
}

// The level in play and whether it is a town are the game's: statuses wait
// for a level and skip the world map; a town throttles its idle crowds.
TEST_F(LevelWorld, TheLevelInPlayIsTheGames) {
  const EntityWorldHooks& w = entity_world();
  ASSERT_TRUE(w.level_index && w.is_town_level);
  Level_script_current = 7;
  Level_is_town = true;
  EXPECT_EQ(w.level_index(), 7);
  EXPECT_TRUE(w.is_town_level());
  // A standing townsman with no move of his own animates one frame in five.
  living_entity* townsman = kit().spawn(kit().type("Rat"), {1, 0, 1});
  int throttled = 0;
  for (int i = 0; i < 10; i++) {
    townsman->update_animation(1.0f / 30.0f);
    throttled += (townsman->state & ES_THROTTLED) != 0;
  }
  EXPECT_EQ(throttled, 8);
  Level_is_town = false;
  townsman->update_animation(1.0f / 30.0f);
  EXPECT_EQ(townsman->state & ES_THROTTLED, 0u);
}

// What the view leaves out is the drawn frame's: beyond the far distance in
// force, from the camera's place, an entity is culled; nearer it is not.
TEST_F(LevelWorld, EntitiesBeyondTheViewsFarDistanceAreCulled) {
  const EntityWorldHooks& w = entity_world();
  ASSERT_TRUE(w.far_distance && w.camera_position && w.sphere_outside_view);
  gr_3d_start_frame(vector(0, 1, 0), matrix{vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1)}, 90.0f, false);
  gr_3d_set_far_plane(40.0f);
  const float far = w.far_distance();
  ASSERT_GT(far, 1.0f) << "far clipping is on";
  EXPECT_NEAR(w.camera_position().y, 1.0f, 1e-4f);
  living_entity* near_one = kit().spawn(kit().type("Rat"), {0, 0, far * 0.5f});
  living_entity* far_one = kit().spawn(kit().type("Rat"), {0, 0, far * 2.0f});
  EXPECT_FALSE(near_one->is_culled(1.0f));
  EXPECT_TRUE(far_one->is_culled(1.0f));
}

// The level's music, as the level frame runs it: a level without a track
// of its own fades the last level's music out once the level's music timer
// runs out; a level's track waits for the timer; a track chosen after that
// (the level's music again after a boss) plays on the next frame.
TEST_F(WorldServices, TheLevelsMusicFollowsItsTimer) {
  wave("title.wav", 3.0);
  wave("battle.wav", 3.0);
  table("music.tbl", "$Name: \"Title\"\n$Filename: \"title.wav\"\n$Name: \"Battle\"\n$Filename: \"battle.wav\"\n#End\n");
  table("feedback.tbl", "#End\n");
  music_load_tables();
  ASSERT_TRUE(Script_world.music_timer_step);
  const auto frames = [&](int ms) {
    for (int i = 0; i < ms / 10; i++) {
      kit().advance(0.01f);
      Script_world.music_timer_step();
    }
  };
  music_play(0, true);
  level_music_reset();  // arrival in a level with no track
  frames(LEVEL_MUSIC_DELAY_MS - 50);
  EXPECT_EQ(music_current(), 0) << "the last level's music plays on a while";
  frames(100);
  EXPECT_EQ(music_current(), -1) << "and fades out";

  music_play(0, true);
  level_music_reset();  // a level whose script chooses "Battle"
  level_music_store(music_find("Battle"));
  frames(LEVEL_MUSIC_DELAY_MS - 50);
  EXPECT_EQ(music_current(), 0) << "the level's track waits for the timer";
  frames(100);
  EXPECT_EQ(music_current(), 1);

  music_play(0, true);  // a boss's music, then the level's again
  level_music_store(music_find("Battle"));
  frames(20);
  EXPECT_EQ(music_current(), 1);
  snd_stop_all();
}

// What lies in view is the drawn frame's: a creature ahead of the camera is
// on screen, one behind it is not; both the AI's culling and the group plan
// ask the same, and so does the visibility of a point.
TEST_F(WorldServices, OnScreenIsWhatTheViewShows) {
  const AiDriverHooks& ai = ai_driver_hooks();
  const PartyControllerHooks& pc = party_controller_hooks();
  ASSERT_TRUE(ai.on_screen && ai.point_visible && pc.on_screen);
  gr_3d_start_frame(vector(0, 1, 0), matrix{vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1)}, 90.0f, false);
  living_entity* ahead = kit().spawn(kit().type("Rat"), {0, 0, 8});
  living_entity* behind = kit().spawn(kit().type("Rat"), {0, 0, -8});
  EXPECT_TRUE(ai.on_screen(ahead));
  EXPECT_FALSE(ai.on_screen(behind));
  EXPECT_TRUE(pc.on_screen(ahead));
  EXPECT_FALSE(pc.on_screen(behind));
  EXPECT_TRUE(ai.point_visible(vector(0, 1, 8)));
  EXPECT_FALSE(ai.point_visible(vector(0, 1, -8)));
}

// The dialogue's timers read the game clock, which a paused game holds.
TEST_F(WorldServices, TheDialogueRunsOnTheGameClock) {
  ASSERT_TRUE(dialogue_hooks().now_ms);
  timer_game_clock = 123456;
  EXPECT_EQ(dialogue_hooks().now_ms(), 123456u);
  kit().advance(0.5f);
  EXPECT_EQ(dialogue_hooks().now_ms(), 123956u);
}

// The level scripts ask the game whether a cutscene plays (continuations
// wait for its end) and which cutscene script runs (none: "").
TEST_F(WorldServices, TheLevelScriptsSeeTheCutscene) {
  ASSERT_TRUE(Script_world.cutscene_playing && Script_world.cutscene_script_name);
  EXPECT_FALSE(Script_world.cutscene_playing());
  GameFlags |= GF_CUTSCENE;
  EXPECT_TRUE(Script_world.cutscene_playing());
  GameFlags &= ~GF_CUTSCENE;
  EXPECT_STREQ(Script_world.cutscene_script_name(), "");
}

// A hero who finds a door locked says so in his own voice, as well as in
// the message: the line is the hero's "+Locked:" voice of feedback.tbl,
// played on the sound device. Only Zazuru has one here, so a line that
// plays is his.
TEST_F(WorldServices, AHeroAtALockedDoorSaysLockedInHisOwnVoice) {
  wave("zazuru_locked.wav");
  static const char* const actions[] = {"+Affirmative:", "+Attack:",          "+NoEffect:",       "+Locked:",
                                        "+Injured:",     "+InvalidAction:",   "+InvalidLocation:", "+InvalidTarget:",
                                        "+Success:",     "+Failed:",          "+Poison:",          "+HideSuccess:",
                                        "+SneakSuccess:", "+Unlocked:",       "+LevelUp:",         "+Death:"};
  std::string fb;
  for (const char* hero : {"Ruvizo", "Zazuru"}) {
    fb += std::string("$Name: \"") + hero + "\"\n";
    for (int a = 0; a < 16; a++) {
      fb += actions[a];
      fb += a == 3 && hero[0] == 'Z' ? " 100 \"zazuru_locked.wav\"\n" : " 0\n";
    }
  }
  table("feedback.tbl", fb + "#End\n");
  table("music.tbl", "#End\n");
  music_load_tables();

  const int type = vfile_add_path_type("", ".s3d .tga");
  LevelBuilder b;
  b.add_floor("floor", -10, -10, 10, 10, 0, 0, 0);
  b.add_door("gate", vector{-1, 0, 3}, vector{1, 2, 3.2f}, vector{2, 0, 0}, 0.0f, "", 0);
  ASSERT_TRUE(b.write("gate.s3d", type));
  ASSERT_EQ(s3d_load("gate.s3d", &Level), 0);
  const int gate = level_mesh_find_by_name("gate");
  ASSERT_GE(gate, 0);
  level_two_stage_reset();
  level_two_stage_set("gate", false, true);
  living_entity* hero = hero_create("Zazuru", 9, true, false, -1);
  ASSERT_NE(hero, nullptr);
  kit().selected = hero;
  GameFlags |= GF_LEVEL_IN_PLAY;

  ASSERT_EQ(snd_count_playing(), 0);
  door_use(gate);
  EXPECT_STREQ(hud_message_text(), "Locked");
  EXPECT_EQ(snd_count_playing(), 1) << "the hero's voice says it";
  snd_stop_all();
  level_two_stage_set("gate", false, false);
  door_use(gate);
  EXPECT_EQ(snd_count_playing(), 0) << "an open gate says nothing";

  level_two_stage_reset();
  s3d_unload(&Level);
  vfile_remove_path_type(type);
}
