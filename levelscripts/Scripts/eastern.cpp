// The eastern lands of the third act: Eleh, Vozido and its caverns, the
// shrine of Shenwu and the Jade Temple.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "levelscripts/Scripts/story_common.h"

namespace {

// A fade move between floors: input locked, a pause, fade out, the party
// moved to the navpoint, a pause, fade in, input back.
struct FadeMove {
  // May be null, in which case no hero is moved. Only the pointer is kept, so the name must
  // outlive the move; the callers here pass literals.
  const char* target = nullptr;
  // Zero when idle, otherwise the number of the stage that runs when the clock reaches `at`.
  int step = 0;
  int32_t at = 0;
  int settle_ms = 0;  // the pause after the move
  void (*moved)() = nullptr;
  // A call made while a move is under way is dropped whole, so a repeated event can neither
  // restart the pause nor change the target half way.
  void start(const char* to, int settle, void (*then)() = nullptr) {
    if (step) return;
    target = to;
    settle_ms = settle;
    moved = then;
    H().input_lock(true);
    step = 1;
    at = H().clock() + 500;
  }
  // Runs at most one stage a call and must be called every frame, or the input stays locked.
  // Started at clock 0 with a settle of 500, it fades out from 500, moves the party at 1500, fades
  // in from 2000 and gives the input back at 3000.
  void frame() {
    if (!step || H().clock() < at) return;
    switch (step) {
      case 1:
        H().fade(true, 1000);
        at = H().clock() + 1000;
        break;
      case 2:
        if (target)
          for (const char* hero : {"Ruvizo", "Zazuru", "Rivud", "Rivadara"})
            if (H().party_has(hero)) H().hero_place(hero, target);
        // Called after the fade out has had its full second and before the fade in, so what it
        // swaps is not seen changing.
        if (moved) moved();
        H().camera_mode(2);
        at = H().clock() + settle_ms;
        break;
      case 3:
        H().fade(false, 1000);
        at = H().clock() + 1000;
        break;
      default:
        H().input_lock(false);
        // The return below skips the step++ at the end, which would turn this zero into stage 1
        // and begin the move again.
        step = 0;
        return;
    }
    step++;
  }
};

// --- eleh --------------------------------------------------------------------------------------------
FadeMove Eleh_fade;
// Set by the event and used up by eleh_frame once the UI is no longer paused, so the party does
// not change while the UI that raised the event is still up.
bool Ruvizo_join_pending = false;

// Sets up both a first visit and a return. The found_ruvizo flag decides between them: with it the
// way out is open, without it the quest is opened and the exit shut until the join in eleh_frame.
void eleh_init() {
  H().set_level_music("eleh");
  H().set_game_stage(9);
  // A direct start has no earlier play behind it, so the party is cut down here to what the story
  // expects, with Ruvizo left out for the join to add.
  if (H().level_started_directly()) {
    H().hero_strip("Ruvizo", "");
    for (const char* hero : {"Ruvizo", "Zazuru", "Rivadara"}) H().party_remove(hero);
  }
  if (H().flag(L_ELEH, "found_ruvizo")) {
    H().exits_enable("worldmap1", nullptr, true);
  } else {
    H().quest_open("Find Ruvizo");
    H().exits_enable("worldmap1", nullptr, false);
    H().door_set("Portcullis", true);
  }
}
void eleh_frame() {
  Eleh_fade.frame();
  if (first_time(L_ELEH, "eleh_intro")) {
    H().character_equip("Rivud", "Springsteel Leather");
    H().give_item("Healing Potion");
    H().give_item("Mana Potion");
    H().cutscene("Nar-Eleh-Intro", nullptr);
    // The rest of the frame is left for the next call, so nothing else starts on the frame that
    // begins the scene.
    return;
  }
  // The once-only mark is kept under L_TEST, apart from Eleh's own flags. It is asked last, so it
  // is not used up before Ruvizo is found and the leader stands at the trigger.
  if (H().flag(L_ELEH, "found_ruvizo") && H().leader_near("$porttrig", 20.0f) && first_time(L_TEST, "extra_4"))
    H().door_set("Portcullis", false);
  if (Ruvizo_join_pending && !H().ui_paused()) {
    // Cleared first so that the join runs once. The character standing in the level is hidden as
    // the hero enters the party, or there would be two of Ruvizo.
    Ruvizo_join_pending = false;
    H().character_show("Ruvizo#$npc", false);
    H().party_add("Ruvizo");
    H().set_flag(L_ELEH, "found_ruvizo", true);
    H().exits_enable("worldmap1", nullptr, true);
    H().character_resume("Slave Driver#$npc057");
    H().hero_place("Ruvizo", "$npc094");
  }
}
void eleh_event(const ScriptEvent* e) {
  if (event_is(e, "JoinRuvizo")) Ruvizo_join_pending = true;
  else if (event_is(e, "TopFloor")) Eleh_fade.start("$topfloor", 500);
  else if (event_is(e, "GroundFloor")) Eleh_fade.start("$groundfloor", 500);
  else if (event_is(e, "BottomFloor")) Eleh_fade.start("$bottomfloor", 500);
}
// Only speaks the line; the exit itself is shut by exits_enable, in eleh_init.
bool eleh_use(const char* name) {
  if (same_name(name, "worldmap1") && !H().flag(L_ELEH, "found_ruvizo"))
    H().hero_say("Rivud", "I must find Ruvizo. I won't leave Eleh without him.", 5.0f);
  return false;
}

// --- Vozido ------------------------------------------------------------------------------------------
bool Rivadara_join_pending = false;
// Makes the party match the story so far. Zazuru stays out until the ring that comes with his
// joining in Vozido2, and Rivadara is either in the party or standing in the level, never both.
void vozido_init() {
  H().set_level_music("vozido");
  H().set_game_stage(10);
  if (!H().flag(L_VOZIDO2, "got_ring_of_wind")) H().party_remove("Zazuru");
  if (H().flag(L_VOZIDO, "found_rivadara2")) H().character_show("Rivadara#npc", false);
  else H().party_remove("Rivadara");
  H().exits_enable("vozidocaverns", nullptr, H().flag(L_VOZIDO, "got_draught"));
}
void vozido_frame() {
  if (intro(L_VOZIDO, "vozido_intro", "Nar-Vozido")) return;
  // Same delayed join as Ruvizo's in Eleh. The found_rivadara2 flag set here is what makes
  // vozido_init hide her character on the next visit.
  if (Rivadara_join_pending && !H().ui_paused()) {
    Rivadara_join_pending = false;
    H().character_show("Rivadara#npc", false);
    H().party_add("Rivadara");
    H().set_flag(L_VOZIDO, "found_rivadara2", true);
    H().set_entry(3);
    H().hero_place("Rivadara", "$npc003");
  }
}
bool vozido_use(const char* name) {
  if (same_name(name, "vozidocaverns") && !H().flag(L_VOZIDO, "got_draught"))
    H().hero_say("Ruvizo", "I'm not ready to go down there yet.", 5.0f);
  return false;
}
// Answers events raised by name. A join is only noted here and carried out by vozido_frame; the
// other events take effect at once.
void vozido_event(const ScriptEvent* e) {
  if (event_is(e, "AddRivadara")) {
    Rivadara_join_pending = true;
  } else if (event_is(e, "CheckItems")) {
    // One missing item is enough to withhold the topic. The answer is worked out afresh at each
    // event, so the topic goes away again if an item has since been lost.
    bool all = true;
    for (const char* i : {"Onyx Carp", "Gulan's Knife", "Stick of Charcoal", "Minhe's Bowl"})
      all = all && H().item_count(i) > 0;
    H().topic_available("Sizhe", "\"I brought the things you asked for.\"", all);
  } else if (event_is(e, "GotDraught")) {
    // The flag and the exit change together: the exit opens for this visit, and the flag lets
    // vozido_init open it on later ones.
    H().set_flag(L_VOZIDO, "got_draught", true);
    H().exits_enable("vozidocaverns", nullptr, true);
  }
}

// --- Vozido2, the battle ---------------------------------------------------------------------------
bool Zazuru_join_pending = false;
// Entry i takes orders[i] of each won fight, so the order of the names matters.
const char* const Jade[3] = {"Jade Temple Soldier#LT", "Jade Temple Soldier#2", "Jade Temple Soldier#3"};
struct Fight {
  const char* flag;
  // Holds no names of its own, only a view of an array. That array lasts as long as Fights because
  // the table is initialised in place; a Fight filled in by later assignment from a braced list
  // would be left pointing at a dead array.
  std::initializer_list<const char*> enemies;
  // One order number for each soldier of Jade. Winning the first fight gives 2 to the first
  // soldier and 1 to the other two; the second gives 3, 2 and 2.
  int orders[3];
};
// In the order they must be won: vozido2_frame looks no further than the first fight not yet won.
const Fight Fights[4] = {
    {"vozido2_fight1_won",
     {"Kasdrian Soldier#1", "Kasdrian Soldier#2", "Kasdrian Soldier#3", "Kasdrian Soldier#4"},
     {2, 1, 1}},
    {"vozido2_fight2_won",
     {"Kasdrian Samurai#1", "Kasdrian Soldier#5", "Kasdrian Archer#1", "Kasdrian Soldier#6"},
     {3, 2, 2}},
    {"vozido2_fight3_won",
     {"Kasdrian Soldier#$npc035", "Kasdrian Soldier#$npc036", "Kasdrian Soldier#$npc037", "Kasdrian Soldier#$npc038"},
     {4, 3, 3}},
    {"vozido2_fight4_won", {"Kasdrian Soldier#$npc039", "Kasdrian Soldier#$npc040", "Kasdrian Soldier#$npc041"},
     {5, 4, 4}},
};

// Serves two forms of the level. The battle is set up only for the variant named vozido2; the
// other one sets its stage and exits and returns early.
void vozido2_init() {
  H().set_level_music("vozido");
  if (!variant("vozido2")) {
    H().set_game_stage(13);
    H().exits_enable("vozidocaverns", nullptr, true);
    if (H().flag(L_VOZIDO, "die_haidi_die")) H().character_order("Haidi", 15, 1);
    return;
  }
  H().set_flag(L_VOZIDO2, "vozido2_charge", true);
  H().set_game_stage(12);
  // The stage is read back after being set to 12, so this test counts on set_game_stage not
  // lowering a later stage. At 13 or more the battle is behind the party: Zazuru's character is
  // hidden and the way out is open.
  if (H().game_stage() >= 13) {
    H().character_show("Zazuru#npc", false);
    H().exits_enable("worldmap1", nullptr, true);
  } else {
    H().party_remove("Zazuru");
    H().exits_enable("worldmap1", nullptr, false);
    H().exits_enable("vozidocaverns", nullptr, false);
  }
}
// Runs when the death scene ends. It hides Pijian, who was resurrected for that scene, puts the
// level's music back in place of the boss music, and goes straight on to a second scene.
void pijian_done() {
  H().character_show("Pijian", false);
  H().character_order("Zazuru#npc", 15, 1);
  H().character_order("Aoqi#npc", 15, 1);
  H().play_music("vozido", true);
  H().cutscene("Truth-About-Aoqi", nullptr);
}
// Drives the battle from flags rather than from local state, so each stage happens once and a
// stage whose flag is set is not repeated. The form of the level without the battle has nothing to
// do here.
void vozido2_frame() {
  if (!variant("vozido2")) return;
  int L = L_VOZIDO2;
  if (!H().flag(L, "vozido2_force_recruit") && !H().in_conversation() &&
      H().character_near_navpoint(Jade[0], "$npc016", 4.0f)) {
    // Set before the talk begins, since the condition would otherwise hold again on a later frame
    // and force the talk a second time.
    H().set_flag(L, "vozido2_force_recruit", true);
    H().character_talk("Jade Temple Priest#leader");
  }
  if (!H().flag(L, "vozido2_force_alert") && H().leader_near("$npc004", 4.0f)) {
    // The FollowMe event sets the same flag, so a player who has already spoken to this soldier is
    // not pulled into the talk again.
    H().set_flag(L, "vozido2_force_alert", true);
    H().character_talk("Jade Temple Soldier#alert");
  }
  // Skips the fights already won, tests the first open one, then stops. If the enemies of fights
  // one and two are all dead on the same frame, the first is settled now with orders 2, 1, 1 and
  // the second on the next frame with 3, 2, 2.
  for (const Fight& f : Fights) {
    if (H().flag(L, f.flag)) continue;
    bool won = true;
    for (const char* n : f.enemies) won = won && H().character_dead(n);
    if (won) {
      H().set_flag(L, f.flag, true);
      for (int i = 0; i < 3; i++) H().character_order(Jade[i], 15, f.orders[i]);
    }
    break;  // the fights come one after another
  }
  if (!H().flag(L, "vozido2_pijian_intro") && H().character_leader_distance("Pijian") <= 15.0f) {
    H().set_flag(L, "vozido2_pijian_intro", true);
    H().cutscene("PIJN-Intro", nullptr);
    H().play_music("Boss", true);
  }
  if (H().flag(L, "vozido2_pijian_intro") && !H().flag(L, "vozido2_pijian") && H().character_dead("Pijian")) {
    // The flag goes first because the next line brings Pijian back to life for his scene: from
    // then on it, not character_dead, records that he fell.
    H().set_flag(L, "vozido2_pijian", true);
    H().characters_resurrect("Pijian");
    H().cutscene("PIJN-Death", pijian_done);
  }
  // Soldiers 4 to 6 are called in only when all three of Jade are dead, and only once.
  if (!H().flag(L, "vozido2_reinforce") && all_dead({Jade[0], Jade[1], Jade[2]})) {
    H().set_flag(L, "vozido2_reinforce", true);
    for (int i = 4; i <= 6; i++) H().character_order(fmt("Jade Temple Soldier#%d", i).c_str(), 15, 1);
  }
  // Zazuru's join waits like the others. The ring, the exit and the flag were already dealt with
  // when the event arrived, so only the party changes here.
  if (Zazuru_join_pending && !H().ui_paused()) {
    Zazuru_join_pending = false;
    H().character_show("Zazuru#npc", false);
    H().party_add("Zazuru");
    H().hero_place("Zazuru", "$npc093");
  }
}
void vozido2_event(const ScriptEvent* e) {
  int L = L_VOZIDO2;
  if (event_is(e, "FollowMe")) {
    H().set_flag(L, "vozido2_force_alert", true);
    H().character_order("Jade Temple Soldier#alert", 15, 1);
  } else if (event_is(e, "Charge")) {
    H().set_flag(L, "vozido2_charge", false);
  } else if (event_is(e, "ZazuruJoin")) {
    // The ring of the summon comes with it: the stage that stands for this
    // event gives none once the event's flag is set.
    ring_reward(L, "got_ring_of_wind", "Ring of Four Winds", "Ruvizo acquired Summon Celestial Samurai!");
    H().exits_enable("worldmap1", nullptr, true);
    Zazuru_join_pending = true;
  } else if (event_is(e, "CheckStatue")) {
    // Exactly one of the two topics is on offer after this event: the first while any of the five
    // parts is missing, the second once all are returned.
    bool whole = true;
    for (const char* part : {"return_head", "return_arm1", "return_arm2", "return_leg1", "return_leg2"})
      whole = whole && H().flag(L_VOZIDO2, part);
    H().topic_available("Caishi the Sculptor", "\"Your statue?\"", !whole);
    H().topic_available("Caishi the Sculptor", "\"How is the statue coming?\"", whole);
  }
}
// Speaks for exits the party may not take yet, and returns false even when a line was spoken.
bool vozido2_use(const char* name) {
  if (same_name(name, "vozidocaverns")) H().hero_say("Ruvizo", "We're not going back in there. Not yet.", 5.0f);
  if (same_name(name, "worldmap1") && !H().flag(L_VOZIDO2, "got_ring_of_wind"))
    H().hero_say("Ruvizo", "No boats are leaving Vozido now. We'll have to wait.", 5.0f);
  return false;
}

// --- VozidoCaverns ------------------------------------------------------------------------------------
constexpr float TRAP_REACH = 3.0f;
// Clock times before which a trap may not fire again; zero means it has not fired on this visit.
int32_t Spear1_timer = 0, Spear2_timer = 0, Poison_timer = 0;
FadeMove Maze_fade;
bool Maze_in = false;

// Matches the exits to the stage. Below 12 only the way back to vozido is open; from 12 on it is
// shut and one of the two vozido2 exits opens. Both of those are closed first, so a call after the
// stage has moved on cannot leave the earlier one open too.
void caverns_exits() {
  int s = H().game_stage();
  H().exits_enable("vozido2", nullptr, false);
  H().exits_enable("vozido", nullptr, s < 12);
  if (s >= 13) H().exits_enable("vozido2", "vozido2", true);  // only the "vozido2_v2" one
  else if (s == 12) H().exits_enable("vozido2", "vozido2_v2", true);
}
void vozidocaverns_init() {
  H().set_level_music("VozidoCaverns");
  H().set_game_stage(11);
  // Read back after the stage was set to 11, so a party returning at 13 or later keeps Zazuru.
  if (H().game_stage() < 13) H().party_remove("Zazuru");
  caverns_exits();
  // A time left from an earlier visit could otherwise hold a trap back.
  Spear1_timer = Spear2_timer = Poison_timer = 0;
  H().character_show("Balis the Demilich#2", false);
  for (const char* fx : {"wc-trap1.vfx", "wc-trap2.vfx", "wc-ptrap.vfx"}) H().effect_show(fx, false);
  // Agrees with the hidden Balis #2 above: outside the maze it is #1 who is shown.
  Maze_in = false;
}
// A trap fires at most once a timer, however many heroes stand in it.
bool trap_ready(int32_t& timer, int ms) {
  // The timer moves only when the trap may fire. Fired at clock 10000 with 6000 ms, it answers no
  // until 16000, however often it is asked. Asking has an effect, so callers must first know that
  // the trap is wanted.
  if (timer && H().clock() < timer) return false;
  timer = H().clock() + ms;
  return true;
}
// Every point strikes, not just the one that was stepped on, and each has its own call to hurt the
// heroes around it. Nothing happens while the timer is still running, not even the effect or the
// sound.
void spear_trap(const char* const* points, int n, int32_t& timer, const char* vfx, int hp) {
  if (!trap_ready(timer, 6000)) return;
  H().effect_show(vfx, true);
  H().play_sound("vozido_caverns_speartrap_up.wav");
  for (int i = 0; i < n; i++) H().heroes_hurt_near(points[i], TRAP_REACH, hp, 13, 1.0f);
}
const char* const Spike1[3] = {"$spike1a", "$spike1b", "$spike1c"};
const char* const Spike2[3] = {"$spike2a", "$spike2b", "$spike2c"};
// Shows the Balis that belongs to the side the party is moving to and hides the other. It is
// passed to Maze_fade, so the exchange takes place in the dark.
void maze_swapped() {
  H().character_show(Maze_in ? "Balis the Demilich#1" : "Balis the Demilich#2", false);
  H().character_show(Maze_in ? "Balis the Demilich#2" : "Balis the Demilich#1", true);
}
void vozidocaverns_frame() {
  int L = L_VOZIDO_CAVERNS;
  // The maze move advances only through this call.
  Maze_fade.frame();
  bool near1 = false;
  for (const char* p : Spike1) near1 = near1 || H().any_hero_near(p, TRAP_REACH);
  // These spikes go off by nearness, whereas the Spike2 set is worked by Switch-03 and has a timer
  // of its own.
  if (near1) spear_trap(Spike1, 3, Spear1_timer, "wc-trap1.vfx", 140);
  // Nearness is tested before trap_ready. The other way round, the trap would keep restarting its
  // timer with nobody there and could miss a hero who walks in.
  if (H().any_hero_near("$poisontrap", TRAP_REACH) && trap_ready(Poison_timer, 2000)) {
    H().effect_show("wc-ptrap.vfx", true);
    H().play_sound("vozido_caverns_poisonmist.wav");
    H().heroes_hurt_near("$poisontrap", TRAP_REACH, 15, 3, 0.5f);
  }
  if (H().item_count("Ring of Water") > 0 && first_time(L, "wc_picked_up_ring"))
    H().hud_text("Ruvizo acquired Summon Blue Imp!");
  // The healing needs two things in order: the plant used, which sets wc_nali_used, then the ring
  // in hand. Until both are met Ruvizo says which one is lacking.
  if (!H().flag(L, "got_ring_of_water") && H().leader_near("$healpoint", 4.0f)) {
    if (!H().flag(L, "wc_nali_used")) {
      H().hero_say("Ruvizo", "Not yet! I must find the Tail of the Rokhul.", 5.0f);
    } else if (H().item_count("Ring of Water") == 0) {
      H().hero_say("Ruvizo", "The Ring of Water must be around here somewhere.", 5.0f);
    } else {
      H().hero_restore_gear("Ruvizo");
      H().set_flag(L, "got_ring_of_water", true);
      H().cutscene("Hand-Restoration", nullptr);
      // Works the exits out again for the stage as it stands after the restoration.
      caverns_exits();
    }
  }
  remark(L, "wc_near_plants", "$nearplants", 6.0f, "Rivadara", "These must be the plants Sizhe told us about.");
}
bool vozidocaverns_use(const char* name) {
  // The first eight letters are compared without regard to case, so one test covers every plant
  // whose name begins this way. The null test must come first, as strncasecmp may not be given a
  // null pointer.
  if (name && strncasecmp(name, "Plant01-", 8) == 0) {
    H().heal_party();
    H().set_flag(L_VOZIDO_CAVERNS, "wc_nali_used", true);
    return true;
  }
  if (same_name(name, "SkeletonOrrimund")) {
    H().character_talk("Ngaru's Ghost");
    return true;
  }
  // The switches act but fall through to the false at the end, unlike the plants and the skeleton,
  // which report the use as handled.
  if (same_name(name, "Switch-01") || same_name(name, "Switch-02")) H().door_set("StoreRoomDoor", true);
  if (same_name(name, "Switch-04")) H().door_set("Door01", true);
  if (same_name(name, "Switch-03")) spear_trap(Spike2, 3, Spear2_timer, "wc-trap2.vfx", 150);
  return false;
}
void vozidocaverns_event(const ScriptEvent* e) {
  if (event_is(e, "MazeStart") || event_is(e, "MazeEnd")) {
    // Set before the fade starts because maze_swapped reads it later, when the party is moved.
    Maze_in = event_is(e, "MazeStart");
    Maze_fade.start(Maze_in ? "$mazestart" : "$mazeend", 500, maze_swapped);
  } else if (event_is(e, "LichHostile")) {
    H().character_order("Azha the Archlich", 15, 1);
  }
}

// --- Shenwu ------------------------------------------------------------------------------------------
uint8_t Shenwu_boss_music = 0, Shenwu_level_music = 0;
const char* const Heroes[4] = {"Ruvizo", "Zazuru", "Rivud", "Rivadara"};
// Rebuilds the level from the story flags. The riders' fight has three cases: not yet begun, when
// they are left waiting; begun and the party coming back, when they are hidden; begun and loaded
// from a save, when those still alive fight on.
void shenwu_init() {
  H().set_level_music("Shenwu");
  H().set_game_stage(13);
  // No horse here: the riders fight on foot from the start.
  H().boss_solo("Dadevoz Ivido#1");
  H().boss_solo("Phoenix Rider#1");
  // A party coming back finds them gone; a saved game made after their
  // intro takes up their fight where it was (the fallen stay as saved).
  if (H().flag(L_SHENWU, "phoenix_serpent") && H().first_entry()) {
    H().character_show("Dadevoz Ivido#1", false);
    H().character_show("Phoenix Rider#1", false);
  } else if (H().flag(L_SHENWU, "phoenix_serpent")) {
    for (const char* rider : {"Dadevoz Ivido#1", "Phoenix Rider#1"})
      if (!H().character_dead(rider)) boss_fight_after_load(rider, false);
  }
  if (H().flag(L_SHENWU, "got_ring_of_forest") && H().flag(L_SHENWU, "shenwu_flag_give_sword"))
    H().character_show("Guardian of the Shrine", false);
  if (H().flag(L_VOZIDO_CAVERNS, "wc_piaobo_human")) H().character_show("Piaobo#oni", false);
  Shenwu_boss_music = Shenwu_level_music = 0;
}
// Runs when the intro scene ends and lets both riders go from their wait; until then they do not
// join the fight.
void riders_released() {
  H().character_resume("Dadevoz Ivido#1");
  H().character_resume("Phoenix Rider#1");
}
// Advances the level in independent strands: remarks, waves of attackers, poison, the riders and
// the talks. Story flags carry each strand from frame to frame; only the music uses the two
// statics.
void shenwu_frame() {
  int L = L_SHENWU;
  if (intro(L, "li_intro", "Shenwu-Narrative")) return;
  // One remark a frame.
  remark(L, "shenwu_flag_lair_comment", "$lair", 3.0f, nullptr, nullptr) ||
      (!H().flag(L, "shrine_talk") &&
       remark(L, "shenwu_flag_shrine_comment", "$shrine", 3.0f, "Ruvizo", "The shrine of the forest! We made it!")) ||
      remark(L, "shenwu_flag_bones_comment", "$bones", 3.0f, "Rivud", "By the sword of Zhorek, look at those bones!") ||
      remark(L, "shenwu_flag_grave_comment", "$grave", 3.0f, "Ruvizo", "The names are faded from the stones.") ||
      remark(L, "shenwu_flag_noise_comment", "$noise", 3.0f, "Rivadara", "What was that? Did you hear something?") ||
      remark(L, "shenwu_flag_pit_comment", "$pit", 3.0f, "Ruvizo", "Looks like a pit trap. I see spikes at the bottom!") ||
      remark(L, "shenwu_flag_stone_comment", "$stone", 3.0f, "Rivadara", "What is this place? It's so cold here...") ||
      remark(L, "shenwu_flag_village_comment", "$village", 3.0f, "Rivud", "We found the old village, but where's the shrine?");
  // The waves.
  if (H().flag(L, "shenwu_flag_wave1") && !H().flag(L, "shenwu_flag_wave2") && H().character_dead("Kasdrian Soldier#w1")) {
    // Setting the flag both closes this step and opens the next, where the deaths of the wave
    // shown here are awaited. The else-if chain allows one step a frame, so a new wave is on the
    // field before it can be counted as dead.
    H().set_flag(L, "shenwu_flag_wave2", true);
    for (const char* n : {"Kasdrian Soldier#w2a", "Kasdrian Soldier#w2b", "Kasdrian Soldier#w2c"}) H().character_show(n, true);
    H().hero_say("Ruvizo", "I see three more soldiers coming!", 5.0f);
  } else if (H().flag(L, "shenwu_flag_wave2") && !H().flag(L, "shenwu_flag_wave3") &&
             all_dead({"Kasdrian Soldier#w2a", "Kasdrian Soldier#w2b", "Kasdrian Soldier#w2c"})) {
    H().set_flag(L, "shenwu_flag_wave3", true);
    for (const char* n : {"Kasdrian Samurai#w3a", "Kasdrian Samurai#w3b", "Kasdrian Mage#w3"}) H().character_show(n, true);
    H().hero_say("Rivadara", "Those are scouts. The army won't be far behind!", 5.0f);
  } else if (H().flag(L, "shenwu_flag_wave3") && !H().flag(L, "shenwu_flag_wave4") &&
             all_dead({"Kasdrian Samurai#w3b", "Kasdrian Mage#w3"})) {
    H().set_flag(L, "shenwu_flag_wave4", true);
    for (const char* n : {"Kasdrian Greater Mage#w4", "Kasdrian Soldier#w4a", "Kasdrian Soldier#w4b", "General Wentao#w4"})
      H().character_show(n, true);
    H().hero_say("Rivud", "Here comes Wentao and his soldiers!", 5.0f);
  } else if (H().flag(L, "shenwu_flag_wave4") && !H().flag(L, "shenwu_flag_finished_quest") &&
             all_dead({"Kasdrian Greater Mage#w4", "Kasdrian Soldier#w4a", "Kasdrian Soldier#w4b", "General Wentao#w4"})) {
    // The last step brings in no enemies. It opens the Guardian's topic and ends the line Ruvizo
    // speaks at the exit in shenwu_use.
    H().set_flag(L, "shenwu_flag_finished_quest", true);
    H().character_order("Guardian of the Shrine", 15, 2);
    H().topic_available("Guardian of the Shrine", "\"Wentao has been defeated.\"", true);
    H().hero_say("Ruvizo", "That must be the last of them.", 5.0f);
  }
  // Poison: once caught, every hero carries it until cured.
  for (int i = 1; i <= 5 && !H().flag(L, "poisoned"); i++)
    if (H().any_hero_near(fmt("$poison%d", i).c_str(), 3.0f)) H().set_flag(L, "poisoned", true);
  // While the flag is set, the status is put back on any party member found without it, a hero who
  // joined later included. Curing one hero alone therefore does not last; only the CurePoison
  // event ends it.
  if (H().flag(L, "poisoned"))
    for (const char* hero : Heroes)
      if (H().party_has(hero) && !H().hero_has_status(hero, 11)) H().status_effect(hero, 11, -24.0f);
  // The riders.
  if (!H().flag(L, "phoenix_serpent") && H().leader_near("$sptrigger", 5.0f)) {
    // Marks the fight as begun before the scene plays. shenwu_init reads the same flag to tell a
    // fight in progress from riders still waiting.
    H().set_flag(L, "phoenix_serpent", true);
    H().cutscene("SERP-PHNX-Intro", riders_released);
    return;
  }
  bool both = H().flag(L, "phoenix_dead") && H().flag(L, "serpent_dead");
  // After a load in mid-fight the static is zero while the flag is set, so the boss music starts
  // again without the intro.
  if (H().flag(L, "phoenix_serpent") && !both && !Shenwu_boss_music) {
    Shenwu_boss_music = 1;
    H().play_music("Boss", true);
  }
  // first_time stands last so that its mark is made only on a real death. That mark is the
  // phoenix_dead flag which the music tests read.
  if (H().flag(L, "phoenix_serpent") && H().character_dead("Phoenix Rider#1") && first_time(L, "phoenix_dead"))
    H().character_order("Phoenix Rider#1", 15, 2);
  if (H().flag(L, "phoenix_serpent") && H().character_dead("Dadevoz Ivido#1") && first_time(L, "serpent_dead"))
    H().character_order("Dadevoz Ivido#1", 15, 2);
  // On a later visit with both riders dead this holds on the first frame that gets here, and
  // starts the level's music once.
  if (H().flag(L, "phoenix_dead") && H().flag(L, "serpent_dead") && !Shenwu_level_music) {
    Shenwu_level_music = 1;
    H().play_music("Shenwu", true);
  }
  if (!H().in_conversation() && !H().flag(L, "soldier_talk") &&
      H().character_leader_distance("Wounded Soldier") <= 8.0f) {
    H().set_flag(L, "soldier_talk", true);
    H().character_talk("Wounded Soldier");
  }
  // in_conversation is asked again here because the Wounded Soldier's talk may have begun just
  // above.
  if (!H().in_conversation() && !H().flag(L, "shrine_talk") &&
      H().character_leader_distance("Guardian of the Shrine") <= 5.0f) {
    H().set_flag(L, "shrine_talk", true);
    H().character_talk("Guardian of the Shrine");
  }
  // The way to the ring by the Guardian's death: he must be dead and the ring picked up. Being
  // given it in talk comes through the GotRing event, which opens the same exit.
  if (!H().flag(L, "got_ring_of_forest") && H().character_dead("Guardian of the Shrine") &&
      H().item_count("Ring of Forest") > 0) {
    H().set_flag(L, "shenwu_flag_give_sword", true);
    H().exits_enable("worldmap1", nullptr, true);
    ring_reward(L, "got_ring_of_forest", nullptr, "Ruvizo acquired Summon Poison Elemental!");
  }
}
void shenwu_event(const ScriptEvent* e) {
  int L = L_SHENWU;
  // Shuts the way out and shows the first wave. From then on shenwu_frame carries the attack
  // forward.
  if (event_is(e, "EnemyAttack")) {
    H().exits_enable("worldmap1", nullptr, false);
    H().set_flag(L, "shenwu_flag_wave1", true);
    H().character_show("Kasdrian Soldier#w1", true);
    H().character_order("Guardian of the Shrine", 15, 1);
  } else if (event_is(e, "CurePoison")) {
    // The flag must be cleared as well as the status, or shenwu_frame would poison the party again
    // on its next call.
    H().set_flag(L, "poisoned", false);
    H().cure_status(11);
  } else if (event_is(e, "GotRing")) {
    H().exits_enable("worldmap1", nullptr, true);
    H().hud_text("Ruvizo acquired Summon Poison Elemental!");
  } else if (event_is(e, "OniHostile")) {
    H().character_order("Piaobo#Oni", 15, 1);
  }
}
bool shenwu_use(const char* name) {
  if (same_name(name, "worldmap1") && H().flag(L_SHENWU, "shenwu_flag_wave1") &&
      !H().flag(L_SHENWU, "shenwu_flag_finished_quest"))
    H().hero_say("Ruvizo", "We need to defend the shrine!", 5.0f);
  return false;
}

// --- jadetemple ------------------------------------------------------------------------------------
bool End_pending = false;
bool Jade_people_sent = false;  // since the level's start (see send_temple_people)
// Clock time at which the closing fade is done and the level may be left.
int32_t Spirit_timer = 0;
// 0 before all four riders are dead, 1 while the fade runs, 2 once the next level has been asked
// for.
int Spirit_step = 0;
uint8_t Jade_boss_music = 0, Jade_level_music = 0;
const char* const Scales[4] = {"Green Dragon Scale", "Red Dragon Scale", "Gray Dragon Scale", "Blue Dragon Scale"};

// The jadetemple_v2 form holds only the four riders and returns before any of the stage and Calvek
// set-up, which belongs to the first form alone.
void jadetemple_init() {
  H().set_level_music("jadetemple");
  Jade_boss_music = Jade_level_music = 0;
  Jade_people_sent = false;
  if (variant("jadetemple_v2")) {
    for (const char* rider : {"Tiger Rider", "Ghost Rider", "Dadevoz Ivido", "Phoenix Rider"}) H().boss_solo(rider);
    Spirit_timer = 0;
    Spirit_step = 0;
    return;
  }
  H().set_game_stage(14);
  if (H().flag(L_JADETEMPLE, "calvek_dead")) {
    H().character_show("Calvek", false);
    H().character_show("Calvek Oni", false);
  }
  if (H().flag(L_JADETEMPLE, "ghost_dead")) H().character_show("Ghost Rider", false);
  if (H().flag(L_JADETEMPLE, "tiger_dead")) H().character_show("Tiger Rider", false);
  // A saved game made after the riders' intro takes up their fight.
  if (!H().first_entry() && H().flag(L_JADETEMPLE, "tg_intro"))
    for (const char* rider : {"Tiger Rider", "Ghost Rider"})
      if (!H().character_dead(rider)) {
        boss_fight_after_load(rider, false);
        // tg_released, which does this after the intro, will not run again in a loaded game, so it
        // is repeated here.
        H().boss_solo(rider);
      }
  // A saved game made in Calvek's fight takes it up where it was: Calvek
  // himself, or, once he has changed, Calvek Oni, whom the change's scene
  // had sent past his wait (the fallen Calvek stays out of sight).
  if (!H().first_entry() && H().flag(L_JADETEMPLE, "calvek_intro") && !H().flag(L_JADETEMPLE, "calvek_dead")) {
    if (!H().flag(L_JADETEMPLE, "calvek_xform")) {
      boss_fight_after_load("Calvek", false);
    } else {
      H().character_show("Calvek", false);
      boss_fight_after_load("Calvek Oni", false);
    }
  }
}
// Runs when the intro scene ends: the riders leave their wait and each is set to fight alone.
void tg_released() {
  H().character_resume("Tiger Rider");
  H().character_resume("Ghost Rider");
  H().boss_solo("Tiger Rider");
  H().boss_solo("Ghost Rider");
}
void calvek_released() { H().character_resume("Calvek"); }
// Takes the fallen Calvek out of sight and sends Calvek Oni into the fight, as the scene between
// them ends.
void calvek_transformed() {
  H().character_show("Calvek", false);
  H().character_order("Calvek Oni", 15, 1);
}
// The heroes who leave the party when Calvek Oni dies and rejoin just before the next level is
// loaded.
const char* const Three[3] = {"Zazuru", "Rivud", "Rivadara"};
// The temple's people come to the party once Calvek Oni has fallen; the
// talk with them ends the act. A character's place in its script is not in
// a save, so a game loaded between his fall and that talk sends them again:
// else the three who left would wait for a talk that never comes.
void send_temple_people() {
  // Strings rather than plain pointers, since the soldiers' names are built at run time. With the
  // six added below, thirteen characters are sent.
  std::vector<std::string> sent = {"Qifeng", "Zazuru#npc", "Rivud#npc", "Rivadara#npc", "Jade Temple Priest#1",
                                   "Gongji", "Jade Temple Priest#3"};
  for (int i = 1; i <= 6; i++) sent.push_back(fmt("Jade Temple Soldier#%d", i));
  for (const std::string& n : sent) H().character_order(n.c_str(), 15, 1);
  Jade_people_sent = true;
}
// Runs at the end of the death scene. The three must leave the party here: jadetemple_frame takes
// Rivud's absence as the sign that this has happened, and may then send the people again after a
// load.
void calvek_died() {
  H().character_show("Calvek Oni", false);
  ring_reward(L_JADETEMPLE, "got_ring_of_jade", "Ring of Jade", "Ruvizo acquired Summon Jade Golem!");
  for (const char* h : Three) H().party_remove(h);
  send_temple_people();
}
// Handles two separate stories. In jadetemple_v2 it counts four riders' deaths and ends the level;
// otherwise it goes through the two riders, Calvek, Calvek Oni and the last talk, each step opened
// by the flag of the one before.
void jadetemple_frame() {
  int L = L_JADETEMPLE;
  if (variant("jadetemple_v2")) {
    struct Fall {
      const char* rider;
      const char* flag;
    } falls[4] = {{"Tiger Rider", "tiger2_dead"}, {"Ghost Rider", "ghost2_dead"},
                  {"Dadevoz Ivido", "serpent2_dead"}, {"Phoenix Rider", "phoenix2_dead"}};
    bool all = true;
    for (const Fall& f : falls) {
      // A death is written to a flag the first time it is seen, so the count no longer depends on
      // the body, and the Ghost Rider's clearing away is done once.
      if (!H().flag(L, f.flag) && H().character_dead(f.rider)) {
        H().set_flag(L, f.flag, true);
        if (same_name(f.flag, "ghost2_dead")) {
          H().character_show("Ghost Rider", false);
          // His raised dead go with him.
          H().ghost_riders_remove_all();
        }
      }
      // Read after the flag may have been set above, so the last death completes the count on the
      // same frame.
      all = all && H().flag(L, f.flag);
    }
    if (all && first_time(L, "got_laharah_spirit")) {
      H().hud_text("Ruvizo acquired Summon Spirit of Laharah!");
      H().fade(true, 5000);
      // The same 5000 ms as the fade, so the level changes only once the screen is dark.
      Spirit_timer = H().clock() + 5000;
      Spirit_step = 1;
    }
    if (Spirit_step == 1 && H().clock() >= Spirit_timer) {
      // Moved on before the load is asked for, so a further frame here cannot ask again.
      Spirit_step = 2;
      H().fade(false, 2000);
      H().load_level("worldmap1", "worldmap1", -1);
    }
    return;
  }
  if (!H().flag(L, "tg_intro") && H().leader_near("$tgtrigger", 24.0f)) {
    H().set_flag(L, "tg_intro", true);
    H().cutscene("Tiger-Ghost-Intro", tg_released);
    return;
  }
  bool riders_down = H().flag(L, "tiger_dead") && H().flag(L, "ghost_dead");
  if (H().flag(L, "tg_intro") && !riders_down && !Jade_boss_music) {
    Jade_boss_music = 1;
    H().play_music("Boss", true);
  }
  if (H().flag(L, "tg_intro") && H().character_dead("Tiger Rider") && first_time(L, "tiger_dead"))
    H().character_order("Tiger Rider", 15, 2);
  if (H().flag(L, "tg_intro") && H().character_dead("Ghost Rider") && first_time(L, "ghost_dead"))
    H().character_order("Ghost Rider", 15, 2);
  // Jade_level_music also guards the door. As it is cleared at each start, a return with both
  // riders dead opens FrontDoor again.
  if (H().flag(L, "tiger_dead") && H().flag(L, "ghost_dead") && !Jade_level_music) {
    Jade_level_music = 1;
    H().door_set("FrontDoor", true);
    H().play_music("jadetemple", true);
  }
  if (!H().flag(L, "calvek_intro") && H().leader_near("$calvektrigger", 8.0f)) {
    H().set_flag(L, "calvek_intro", true);
    H().cutscene("Calvek-Intro", calvek_released);
    return;
  }
  // The calvek_xform mark made here tells jadetemple_init whether a loaded fight is with Calvek or
  // with Calvek Oni.
  if (H().flag(L, "calvek_intro") && H().character_dead("Calvek") && first_time(L, "calvek_xform")) {
    H().character_kill("Calvek");
    H().cutscene("Calvek-Trans", calvek_transformed);
  }
  // calvek_dead is set as he falls, before the scene has played. The flag alone therefore does not
  // mean that calvek_died has run, which is why the test below also looks at the cutscene and at
  // Rivud.
  if (H().flag(L, "calvek_xform") && H().character_dead("Calvek Oni") && first_time(L, "calvek_dead")) {
    H().character_kill("Calvek Oni");
    H().cutscene("Calvek-Death", calvek_died);
  }
  if (H().flag(L, "calvek_dead") && !Jade_people_sent && !End_pending && !H().in_cutscene() &&
      !H().party_has("Rivud"))
    send_temple_people();
  // The talk that gave the event is read to its end first.
  if (End_pending && !H().ui_paused() && !H().in_conversation()) {
    // Cleared before the load so it is asked for once. The three are put back first, so the party
    // is whole when it leaves.
    End_pending = false;
    for (const char* h : Three) H().party_add(h);
    H().load_level("khosanistrng", "khosanistrng_v3", -1);
  }
}
void jadetemple_event(const ScriptEvent* e) {
  if (event_is(e, "EndCutscene")) {
    End_pending = true;
  } else if (event_is(e, "CheckScales")) {
    // Counts kinds of scale, not pieces: three green and one red give 2. Only the offer for
    // exactly that number is then made available, here "both", and with none held every topic is
    // withdrawn.
    int held = 0;
    for (const char* s : Scales) held += H().item_count(s) > 0 ? 1 : 0;
    H().topic_available("Gongji", "\"I found what you are seeking.\"", held > 0);
    H().topic_available("Gongji", "Keep the dragon scales", held > 0);
    const char* give[4] = {"Give him the dragon scale.#1", "Give him both dragon scales.#2",
                           "Give him the three dragon scales.#3", "Give him the four dragon scales.#4"};
    for (int i = 0; i < 4; i++) H().topic_available("Gongji", give[i], held == i + 1);
  } else if (event_is(e, "LoseScales")) {
    for (const char* s : Scales) {
      // All pieces of a kind go at once, with one line on screen for each kind that was held.
      int n = H().item_count(s);
      if (n == 0) continue;
      H().remove_item(s, n);
      char line[80];
      std::snprintf(line, sizeof line, "<lost item: \"%s\">", s);
      H().hud_text(line);
    }
  }
}
}  // namespace

// Puts back everything this file remembers outside the saved flags, since statics outlive a level
// and a game. A new static must be added here too, or a join or timer left waiting in one game
// could go off in the next.
void eastern_statics_reset() {
  Eleh_fade = FadeMove();
  Maze_fade = FadeMove();
  Ruvizo_join_pending = Rivadara_join_pending = Zazuru_join_pending = false;
  Spear1_timer = Spear2_timer = Poison_timer = 0;
  Maze_in = false;
  Shenwu_boss_music = Shenwu_level_music = 0;
  End_pending = false;
  Jade_people_sent = false;
  Spirit_timer = 0;
  Spirit_step = 0;
  Jade_boss_music = Jade_level_music = 0;
}

void eastern_scripts_install() {
  // Fill the places of hooks a level does not need. The Jade Temple has no use handler, so it is
  // given F, the one that answers false.
  LevelHook E = level_script_empty_hook;
  LevelUseHook F = level_script_false_hook;
  level_script_set_hooks(L_ELEH, eleh_init, eleh_frame, E, eleh_use, nullptr, eleh_event);
  level_script_set_hooks(L_VOZIDO, vozido_init, vozido_frame, E, vozido_use, nullptr, vozido_event);
  level_script_set_hooks(L_VOZIDO2, vozido2_init, vozido2_frame, E, vozido2_use, nullptr, vozido2_event);
  level_script_set_hooks(L_VOZIDO_CAVERNS, vozidocaverns_init, vozidocaverns_frame, E, vozidocaverns_use, nullptr,
                         vozidocaverns_event);
  level_script_set_hooks(L_SHENWU, shenwu_init, shenwu_frame, E, shenwu_use, nullptr, shenwu_event);
  level_script_set_hooks(L_JADETEMPLE, jadetemple_init, jadetemple_frame, E, F, nullptr, jadetemple_event);
}
