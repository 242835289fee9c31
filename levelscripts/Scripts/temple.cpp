// The temple of Zhorek (the tiger rider, the end of the second act, the
// ending) and the ruins of Ikaemos (the dagger slots, the Priest King,
// Titus).
#include <cstdio>
#include <cstring>

#include "levelscripts/Scripts/story_common.h"

namespace {
// --- TempleInt -----------------------------------------------------------------------------------
const char* const Myth_events[8] = {"WindowCutscene1", "WindowCutscene2", "WindowCutscene3", "WindowCutscene4",
                                    "MosaicCutscene1", "MosaicCutscene2", "MosaicCutscene3", "MosaicCutscene4"};
// Paired with Myth_events by index, so both lists must keep the same order: "MosaicCutscene1" is
// entry 4 there and plays entry 4 here, "ZhorekMyth2a".
const char* const Myth_cutscenes[8] = {"ZhorekMyth1a", "ZhorekMyth1b", "ZhorekMyth1c", "ZhorekMyth1d",
                                       "ZhorekMyth2a", "ZhorekMyth2b", "ZhorekMyth2c", "ZhorekMyth2d"};
// Set by the event hook and used up by the frame hook, so an event that arrives during a cutscene
// waits for its end instead of starting a second scene on top of it.
bool Myth_pending[8];
bool Eavesdrop_pending = false;
// Each track is asked for once per visit. The saved flags say which music is due, and these only
// stop the frame hook from restarting it every frame; init clears them because a level load sets
// the music afresh.
uint8_t Temple_boss_music = 0, Temple_level_music = 0;

// One level row serves two visits to the temple, told apart by the script variant. The tiger rider
// belongs to this second one.
bool temple_v2() { return same_name(H().script_variant(), "templeint_v2"); }

// Runs at each level load, including a loaded save, so what it does must suit a story already
// under way.
void templeint_init() {
  H().set_level_music("TempleInt");
  if (!temple_v2()) {
    H().set_game_stage(0);
    // The quest flag is kept under the palace's row, not this one; asking with L_TEMPLE_INT would
    // never find it.
    if (H().flag(L_LPALACE_INT, "got_dagger_quest"))
      H().topic_available("Hierophant", "\"We seek the Blade of Tarun-Khor.\"", true);
  } else {
    H().set_game_stage(8);
    H().exits_enable("thalem1c", nullptr, false);
    H().party_remove("Zazuru");
    H().party_remove("Rivadara");
    // A saved game made after his intro takes up his fight where it was.
    if (!H().first_entry() && H().flag(L_TEMPLE_INT, "tiger_intro_played") &&
        !H().flag(L_TEMPLE_INT, "tiger_killed"))
      boss_fight_after_load("Tiger Rider");
  }
  H().door_set("T-Hall-Gate05", true);
  Temple_boss_music = Temple_level_music = 0;
}

// Every myth scene ends here, whichever window or mosaic started it, and leads back into talk with
// the Hierophant.
void myth_done() {
  H().character_order("Hierophant", 15, 1);
  H().character_talk("Hierophant");
}
void eavesdrop_done() {
  for (const char* who : {"Heirophant", "Sornehan", "Pijian", "Sornehan's Knight"}) H().character_show(who, false);
}

// The end of the second act: Ruvizo leaves, the next hero takes over, and
// the story goes on in Eleh. With nobody to take over, nothing moves: a
// party without a hero cannot enter a level.
void act2_outro_done() {
  // Looks for a successor before anything is taken from Ruvizo, so a failed check leaves the party
  // whole. In this variant templeint_init has already removed Zazuru and Rivadara, so unless one
  // of them has rejoined, Rivud is the one who passes.
  bool other = false;
  for (const char* hero : {"Zazuru", "Rivud", "Rivadara"}) other = other || H().party_has(hero);
  if (!other) {
    H().debug("No character!\n");
    return;
  }
  H().hero_strip("Ruvizo", "Short Sword");
  H().party_remove("Ruvizo");
  H().debug("Switching char.\n");
  // Comes after the removal, so the choice falls among the heroes who remain. The level is loaded
  // only once somebody has been chosen.
  if (!H().party_select_first()) {
    H().debug("No character!\n");
    return;
  }
  H().load_level("eleh", "eleh", -1);
}
void tiger_escaped() {
  // Gone from the fight for good: a dead boss, his orders dropped.
  H().character_kill("Tiger Rider");
  // The kill above is done on every call, but the outro only once: act2_done is set before the
  // scene starts, so a repeat cannot lead into act2_outro_done again.
  if (!first_time(L_TEMPLE_INT, "act2_done")) return;
  H().character_show("Tiger Rider", false);
  H().character_show("WarHorse1#1", false);
  H().cutscene("Act2-Outro", act2_outro_done);
}
// The intro over, the tiger rides at the party.
void tiger_released() {
  // Used as the continuation of "Tiger-Intro". Both calls are needed: one sets his orders going
  // again, the other begins the boss module's fight.
  H().character_resume("Tiger Rider");
  H().boss_start("Tiger Rider");
}
// He leaves his horse only once his dismount has been shown.
void tiger_dismounted() { H().boss_stage_done("Tiger Rider", 1); }

// Nothing is started while a cutscene runs. After that the order of the blocks is the order of the
// story, and a block that starts a scene early on returns, so the later ones see its results in a
// following frame.
void templeint_frame() {
  if (H().in_cutscene()) return;
  for (int i = 0; i < 8; i++)
    if (Myth_pending[i]) {
      // One myth per frame: if entries 0 and 4 are both pending, 0 plays now and 4 is found once
      // in_cutscene() is false again. Clearing the entry first keeps the same scene from being
      // picked twice.
      Myth_pending[i] = false;
      H().cutscene(Myth_cutscenes[i], myth_done);
      return;
    }
  if (!temple_v2()) return;
  // A visit that begins with both tiger flags set passes through this block and the next in one
  // frame. The boss track must be asked for first, so that the level's own music is the last
  // request.
  if (H().flag(L_TEMPLE_INT, "tiger_intro_played") && !Temple_boss_music) {
    Temple_boss_music = 1;
    H().play_music("Boss", true);
  }
  if (H().flag(L_TEMPLE_INT, "tiger_killed") && !Temple_level_music) {
    Temple_level_music = 1;
    H().play_music("TempleInt", true);
  }
  // The pending test has to stand on the left: first_time sets the flag as it answers, so asked
  // first it would use up the scene before its event ever came.
  if (Eavesdrop_pending && first_time(L_TEMPLE_INT, "sornehan_played")) {
    Eavesdrop_pending = false;
    H().cutscene("Eavesdropping", eavesdrop_done);
    return;
  }
  // Until the intro has been started, this branch returns every frame, so neither the dismount nor
  // the death below is looked at before the party comes within 5 of the trigger.
  if (!H().flag(L_TEMPLE_INT, "tiger_intro_played")) {
    if (H().leader_near("$tigertrigger", 5.0f)) {
      H().set_flag(L_TEMPLE_INT, "tiger_intro_played", true);
      H().cutscene("Tiger-Intro", tiger_released);
    }
    return;
  }
  // Tested with >= so that a boss already past stage 1 still gets his dismount scene. The flag is
  // set before the scene, and tiger_dismounted reports the stage done when it ends.
  if (!H().flag(L_TEMPLE_INT, "tiger_dismount_played") && H().boss_stage("Tiger Rider") >= 1) {
    H().set_flag(L_TEMPLE_INT, "tiger_dismount_played", true);
    H().cutscene("Tiger-Dismount", tiger_dismounted);
  }
  // His defeat is shown as an escape; tiger_escaped then makes it final and leads on to the end of
  // the act.
  if (!H().flag(L_TEMPLE_INT, "tiger_killed") && H().character_dead("Tiger Rider")) {
    H().set_flag(L_TEMPLE_INT, "tiger_killed", true);
    H().cutscene("Tiger-Escape", tiger_escaped);
  }
}

// Answers false for every object, since blocked() does so whether or not the name matches; only
// the exit to "thalem1c" brings a spoken line.
bool templeint_use(const char* name) { return blocked(name, "thalem1c", "Ruvizo", "We're supposed to wait for Tessam."); }

void templeint_event(const ScriptEvent* e) {
  for (int i = 0; i < 8; i++)
    if (event_is(e, Myth_events[i])) Myth_pending[i] = true;
  if (event_is(e, "Eavesdropping")) Eavesdrop_pending = true;
}

// --- TempleInt2, the ending -----------------------------------------------------------------
bool Act4_intro_started = false;
uint8_t Questions_played = 0;

// Shared by both endings, the forge and the way out. Whichever starts first sets it, and the other
// is then shut off.
bool Ending_started = false;

void templeint2_init() {
  H().set_level_music("TempleInt2");
  H().set_game_stage(21);
  H().exits_enable("thalem3a", nullptr, false);
  Questions_played = 0;
  // What this run of the game played here before does not count: a party
  // back in the temple after an earlier save was loaded (it fell in the
  // fight, or the ending was seen) meets the intro and plays the ending as
  // the story's flags tell, or no form is ever let go and the temple never
  // lets the party out.
  Act4_intro_started = H().flag(L_TEMPLE_INT2, "mach_intro");
  if (!H().flag(L_TEMPLE_INT2, "mach_killed")) Ending_started = false;
}
// The fight has three forms in turn: Evil Zhorek, Evil Ruvizo, Machival. The frame hook sees a
// form die and plays a scene, and that scene's continuation starts the next form with boss_start,
// so a break anywhere in the chain leaves the next form idle.
void machival_intro_done() {
  H().character_order("Machival", 15, 1);
  H().character_order("Evil Zhorek", 15, 2);
  H().boss_start("Evil Zhorek");
  H().play_music("Machival", true);
}
void act4_done() {
  // With the flag already set, the doors and the intro have been dealt with, and a second run
  // would start the first form again.
  if (H().flag(L_TEMPLE_INT2, "mach_intro")) return;
  for (const char* door : {"T-BRoom-L0WoodDoor01", "T-CRoom-L0WoodDoor01", "T-CRoom-L0WoodDoor02"})
    H().door_set(door, true);
  H().set_flag(L_TEMPLE_INT2, "mach_intro", true);
  H().cutscene("Machival-intro", machival_intro_done);
}
// The beaten form is killed for good and given its closing order before the next one is let go, so
// two forms never fight at once. trans2_done repeats the pattern one form later.
void trans1_done() {
  H().character_kill("Evil Zhorek");
  H().character_order("Evil Zhorek", 15, 1);
  H().character_order("Evil Ruvizo", 15, 2);
  H().boss_start("Evil Ruvizo");
}
void trans2_done() {
  H().character_kill("Evil Ruvizo");
  H().character_order("Evil Ruvizo", 15, 1);
  H().character_order("Machival", 15, 2);
  H().boss_start("Machival");
}
const char* const Companions[3] = {"Zazuru", "Rivud", "Rivadara"};
void death_done() {
  H().character_order("Machival", 15, 1);
  // Each companion leaves the party and a character of the same name with "#npc" added gets an
  // order in their place, for example "Rivud" and "Rivud#npc". The longest, "Rivadara#npc", takes
  // 13 bytes with its terminator, well within the 32.
  for (const char* hero : Companions) {
    H().party_remove(hero);
    char npc[32];
    std::snprintf(npc, sizeof npc, "%s#npc", hero);
    H().character_order(npc, 15, 2);
  }
  // The fight is won, and Ruvizo is now the party: should he have fallen
  // in it, he rises to walk on to either ending, as the next hero does at
  // the second act's end, instead of the won story ending in its Game Over.
  if (H().party_has("Ruvizo") && H().character_dead("Ruvizo")) H().party_select_first();
  H().clear_dead();
  H().camera_mode(2);
}
// The counterpart of death_done, run before either ending's scene: the three are in the party
// again, and their "#npc" characters get order 1 where death_done gave them 2.
void companions_rejoin() {
  for (const char* hero : Companions) {
    H().party_add(hero);
    char npc[32];
    std::snprintf(npc, sizeof npc, "%s#npc", hero);
    H().character_order(npc, 15, 1);
  }
}
// Both montages finish here, so the two endings leave the level by the same request.
void the_end() { H().request_state(9); }
void end1_forge_done() { H().cutscene("End1-Montage", the_end); }
void end2_leave_done() { H().cutscene("End2-Montage", the_end); }

void templeint2_frame() {
  // The first frame does nothing but start the narration. The fight follows from its
  // continuations: act4_done, then machival_intro_done.
  if (!Act4_intro_started) {
    Act4_intro_started = true;
    H().cutscene("Nar-TempleAct4", act4_done);
    return;
  }
  // Read once, before the blocks that may set it, so everything below works with the state at the
  // start of the frame. The ending therefore cannot begin in the frame in which Machival falls.
  bool mach_killed = H().flag(L_TEMPLE_INT2, "mach_killed");
  // The knights rise again only while Machival stands.
  if (!mach_killed) H().characters_resurrect("Black Knight");
  // The death test stands first because first_time marks the flag as soon as it is asked; the
  // other way round, the change of form would be spent while Evil Zhorek still stood.
  if (H().character_dead("Evil Zhorek") && first_time(L_TEMPLE_INT2, "zhorek_killed"))
    H().cutscene("Machival-Trans1", trans1_done);
  if (H().character_dead("Evil Ruvizo") && !H().flag(L_TEMPLE_INT2, "ruvizo_killed")) {
    H().boss_transform();
    H().set_flag(L_TEMPLE_INT2, "ruvizo_killed", true);
    H().cutscene("Machival-Trans2", trans2_done);
  }
  if (H().character_dead("Machival") && !mach_killed) {
    for (const char* k : {"Black Knight#1", "Black Knight#2", "Black Knight#5", "Black Knight#6"})
      H().character_show(k, false);
    H().set_flag(L_TEMPLE_INT2, "mach_killed", true);
    H().cutscene("Machival-Death", death_done);
    return;
  }
  // mach_killed is set when the death scene starts, so the cutscene test is what holds the music
  // back until that scene is over.
  if (mach_killed && !Questions_played && !H().in_cutscene()) {
    Questions_played = 1;
    H().play_music("Questions", false);
  }
  // The first of two endings, reached by walking within 5 of the navpoint. Using the exit instead
  // gives the other, in templeint2_use.
  if (mach_killed && !Ending_started && !H().in_cutscene() && H().leader_near("$end2trig", 5.0f)) {
    Ending_started = true;
    companions_rejoin();
    H().cutscene("End1-EnterForge", end1_forge_done);
  }
}

// Always answers false, even when it starts an ending: the party leaves through the cutscenes and
// the_end, not through the exit itself.
bool templeint2_use(const char* name) {
  if (!same_name(name, "thalem3a")) return false;
  if (!H().flag(L_TEMPLE_INT2, "mach_killed")) {
    H().hero_say("Ruvizo", "We're not leaving until we've captured Machival!", 5.0f);
    return false;
  }
  // A second use of the exit, or one during the death scene, must not bring the companions back or
  // start another ending.
  if (H().in_cutscene() || Ending_started) return false;
  Ending_started = true;
  companions_rejoin();
  H().cutscene("End2-LeaveTemple", end2_leave_done);
  return false;
}

// --- Ikaemos ---------------------------------------------------------------------------------------
void ikaemosext_init() {
  H().set_level_music("IkaemosExt");
  H().set_game_stage(5);
}
// Called every frame, but intro() sets the flag before it starts the scene, so later frames stop
// at the flag test.
void ikaemosext_frame() { intro(L_IKAEMOS_EXT, "ikaemos_intro", "Nar-Ikaemos"); }
void ikaemosext2_init() {
  H().set_game_stage(15);
  H().set_level_music("IkaemosExt");
}
void ikaemosext2_frame() { intro(L_IKAEMOS_EXT2, "ikaemos2_intro", "Nar-IkaemosAct4"); }
void ikaemosbottomint_init() {
  H().set_level_music("IkaemosPalace");
  H().set_game_stage(5);
}

uint8_t Ikaemos_boss_music = 0, Ikaemos_level_music = 0;
// Puts the level back as the saved flags tell: an opened main door is opened again and a beaten
// king stays hidden. The frame hook cannot do this for the door, because its first_time has
// already been spent.
void ikaemostopint_init() {
  H().set_level_music("IkaemosPalace");
  H().set_game_stage(5);
  if (H().flag(L_IKAEMOS_TOP_INT, "ikaemos_main_door")) H().door_set("Door02-01", true);
  if (H().flag(L_IKAEMOS_TOP_INT, "ikaemos_boss_killed")) H().character_show("Ikaemos Priest King", false);
  Ikaemos_boss_music = Ikaemos_level_music = 0;
}
void priest_king_released() {
  H().character_resume("Ikaemos Priest King");
  // The way out stays shut from here until the king is dead and the ring is held, when the frame
  // hook opens it again.
  H().exits_enable("ikaemosext", nullptr, false);
}
void ikaemostopint_frame() {
  int L = L_IKAEMOS_TOP_INT;
  // Stays true only if all four flags are set; with slots 1, 2 and 4 used, the third pass makes it
  // false and the fourth leaves it so.
  bool all = true;
  for (int i = 1; i <= 4; i++) {
    char f[24];
    std::snprintf(f, sizeof f, "ikaemos_slot%d", i);
    all = all && H().flag(L, f);
  }
  if (all && first_time(L, "ikaemos_main_door")) H().door_set("Door02-01", true);
  if (H().flag(L, "ikaemos_main_door") && !H().flag(L, "ikaemos_found_boss") && H().leader_near("$ipktrigger", 3.0f)) {
    H().set_flag(L, "ikaemos_found_boss", true);
    H().cutscene("IkmsPKing-Intro", priest_king_released);
  }
  if (H().flag(L, "ikaemos_found_boss") && !Ikaemos_boss_music) {
    Ikaemos_boss_music = 1;
    H().play_music("Boss", true);
  }
  // Death alone is not enough: the party must also hold the ring. If the king falls and the ring
  // is not yet picked up, this is tried again each frame and the exit stays closed meanwhile.
  if (H().flag(L, "ikaemos_found_boss") && !H().flag(L, "ikaemos_boss_killed") &&
      H().character_dead("Ikaemos Priest King") && H().item_count("Ring of Stone") > 0) {
    H().set_flag(L, "ikaemos_boss_killed", true);
    // The ring is passed as null because the test above has just found it in the party, so only
    // the flag and the HUD line are wanted.
    ring_reward(L_IKAEMOS_TOP_INT, "got_ring_of_stone", nullptr, "Ruvizo acquired Summon Golem!");
    H().exits_enable("ikaemosext", nullptr, true);
  }
  if (H().flag(L, "ikaemos_boss_killed") && !Ikaemos_level_music) {
    Ikaemos_level_music = 1;
    H().play_music("IkaemosPalace", true);
  }
  if (!H().in_cutscene() && H().leader_near("$statue", 5.0f))
    H().hero_say("Ruvizo", "There's something strange about this statue.", 5.0f);
}
// Slots only record their flag here; the door is left to the frame hook, which counts them. With i
// = 3, "Puzzle-Slot03" sets "ikaemos_slot3": the object's name has two digits, the flag's just
// one.
bool ikaemostopint_use(const char* name) {
  for (int i = 1; i <= 4; i++) {
    char slot[24], f[24];
    std::snprintf(slot, sizeof slot, "Puzzle-Slot%02d", i);
    if (!same_name(name, slot)) continue;
    std::snprintf(f, sizeof f, "ikaemos_slot%d", i);
    if (H().flag(L_IKAEMOS_TOP_INT, f)) H().hero_say("Ruvizo", "We've unlocked it already.", 5.0f);
    else H().set_flag(L_IKAEMOS_TOP_INT, f, true);
    return true;
  }
  if (same_name(name, "Odovar02") || same_name(name, "Box01")) {
    H().hero_say("Ruvizo", "There are four dagger slots at the base of this statue.", 5.0f);
    return true;
  }
  // This only adds the spoken line. Unlike the slots and the statue, the exit falls through to the
  // false below, with or without the ring.
  if (same_name(name, "ikaemosext") && !H().flag(L_IKAEMOS_TOP_INT, "got_ring_of_stone"))
    H().hero_say("Ruvizo", "I need to get the ring of stone!", 5.0f);
  return false;
}

// Titus: immune until the party holds the Ring of Stone.
int32_t Titus_timer = 0;
uint8_t Titus_music = 0, Titus_level_music = 0;
void ikaemosbottomint2_init() {
  H().set_level_music("IkaemosPalace");
  H().set_game_stage(15);
  // A first deadline for the "immune" remark, counted from entry. titus_released or the saved-game
  // branch below moves it to 30000 after the fight is let go.
  Titus_timer = H().clock() + 20000;
  Titus_music = Titus_level_music = 0;
  // A party arriving meets him anew; a saved game made after his intro
  // takes up his fight where it was.
  if (H().flag(L_IKAEMOS_BOTTOM_INT2, "trapped_titus")) H().character_show("Titus", false);
  else if (H().first_entry()) H().set_flag(L_IKAEMOS_BOTTOM_INT2, "titus_intro", false);
  else if (H().flag(L_IKAEMOS_BOTTOM_INT2, "titus_intro")) {
    boss_fight_after_load("Titus");
    Titus_timer = H().clock() + 30000;
  }
}
// Restarts the remark's clock as the intro ends, so the time spent in the scene does not count
// against the party.
void titus_released() {
  H().character_resume("Titus");
  H().boss_start("Titus");
  Titus_timer = H().clock() + 30000;
}
void titus_gone() { H().character_show("Titus", false); }
void ikaemosbottomint2_frame() {
  int L = L_IKAEMOS_BOTTOM_INT2;
  bool trapped = H().flag(L, "trapped_titus");
  // The trapped test comes first, so a Titus already dealt with does not set titus_intro or play
  // the scene again. On a first entry init has cleared that flag, which is why the intro can
  // repeat on a new arrival.
  if (!trapped && first_time(L, "titus_intro")) {
    H().cutscene("Titus-Intro", titus_released);
    return;
  }
  if (!trapped && !Titus_music) {
    Titus_music = 1;
    H().play_music("Titus", true);
  }
  // Looked up afresh each frame, so a ring gained or lost during the fight counts at once.
  bool ring = H().item_count("Ring of Stone") > 0;
  // The remark repeats while the ring is missing. Let go at clock 100000, he brings the first line
  // at 130000 or the first frame after it, and the next one 25000 after that frame.
  if (!trapped && !ring && H().clock() >= Titus_timer) {
    H().hero_say("Zazuru", "He's immune to our attacks!", 5.0f);
    Titus_timer = H().clock() + 25000;
  }
  // His death counts only while the ring is held; without it this block is passed over and
  // trapped_titus stays unset.
  if (!trapped && ring && H().character_dead("Titus")) {
    H().character_kill("Titus");
    H().set_flag(L, "trapped_titus", true);
    H().cutscene("Titus-Death", titus_gone);
    // Keeps the local copy in step with the flag just set, so the block below changes the music in
    // this same frame.
    trapped = true;
  }
  if (trapped && !Titus_level_music) {
    Titus_level_music = 1;
    H().play_music("IkaemosPalace", true);
  }
}
}  // namespace

// Writes only this file's variables and leaves the saved flags alone. A new variable that outlasts
// a level must be added here, or one test's run carries over into the next.
void temple_statics_reset() {
  for (bool& p : Myth_pending) p = false;
  Eavesdrop_pending = false;
  Temple_boss_music = Temple_level_music = 0;
  Act4_intro_started = false;
  Ending_started = false;
  Questions_played = 0;
  Ikaemos_boss_music = Ikaemos_level_music = 0;
  Titus_timer = 0;
  Titus_music = Titus_level_music = 0;
}

// The hooks go in the order init, frame, exit, use, second check, event. Every row here passes
// null for the second check, which is not the same as the shared false hook: level_slot_kind tells
// the two apart.
void temple_scripts_install() {
  LevelHook E = level_script_empty_hook;
  LevelUseHook F = level_script_false_hook;
  LevelEventHook EE = level_script_empty_event;
  level_script_set_hooks(L_TEMPLE_INT, templeint_init, templeint_frame, E, templeint_use, nullptr, templeint_event);
  level_script_set_hooks(L_TEMPLE_INT2, templeint2_init, templeint2_frame, E, templeint2_use, nullptr, EE);
  level_script_set_hooks(L_IKAEMOS_EXT, ikaemosext_init, ikaemosext_frame, E, F, nullptr, EE);
  level_script_set_hooks(L_IKAEMOS_TOP_INT, ikaemostopint_init, ikaemostopint_frame, E, ikaemostopint_use, nullptr,
                         EE);
  // This level needs only its music and stage set on entry, so the frame slot gets the shared
  // empty function too.
  level_script_set_hooks(L_IKAEMOS_BOTTOM_INT, ikaemosbottomint_init, E, E, F, nullptr, EE);
  level_script_set_hooks(L_IKAEMOS_EXT2, ikaemosext2_init, ikaemosext2_frame, E, F, nullptr, EE);
  level_script_set_hooks(L_IKAEMOS_BOTTOM_INT2, ikaemosbottomint2_init, ikaemosbottomint2_frame, E, F, nullptr, EE);
}
