/*
 * Builds the text tables that describe levels: event names and quests, script lists, item
 * placements, level scripts, level data and automap labels. Data and text are kept apart: some
 * functions return fixed records, others turn records into lines ending in \r\n, and a caller
 * passes the first kind's result to the second. The event records come from two lists merged into
 * one, and the script records from the level names, the extra story scripts and level caps set on
 * top. The text functions append in a fixed order and leave out optional lines whose value is
 * empty or at its "not set" mark. Nothing here touches the disk or keeps state between calls.
 */
#include "tools/writers/script_table_writers.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/writers/rider_tables.h"

namespace {
// Wraps a name in double quotes for the tables. The text goes in unescaped, so a double quote or
// line break inside it would come out as it stands.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }
}  // namespace


// Every name the level scripts read or write, under the level the scripts
// address it by (a name belongs to the first level declaring it, so each
// appears once). The hook sweep of the story's tests checks this list.
std::vector<EventLevel> story_event_declarations() {
  // Each row is a level, then its flags, its integers and its floats, in that order; a name put in
  // the wrong braces would be declared as another kind. The spelling here is what reaches the
  // table, though game_event_declarations compares names and levels without regard to case.
  return {
      {"Vozido",
       {"die_haidi_die", "found_rivadara2", "got_draught", "vozido_intro"},
       {},
       {}},
      {"Catacombs",
       {"ball1_used", "ball2_used", "carados_cutscene", "catacombs_boss_dead", "catacombs_flag_bones_comment", "catacombs_flag_intro_played", "CATACOMBS_FLAG_ODRIN_COMMENT", "catacombs_flag_statues_comment", "CATACOMBS_FLAG_WAY_COMMENT", "got_ring_of_light", "main_crypt_open", "maindoor_open"},
       {},
       {}},
      {"test",
       {"extra_1", "extra_2", "extra_3", "extra_4", "extra_5", "extra_6", "extra_7", "extra_8"},
       {},
       {}},
      {"masad",
       {"masad_barb", "masad_basic_combat_tutorial_part1", "masad_basic_combat_tutorial_part2", "masad_basic_controls_tutorial", "masad_flag_gathering", "masad_intro", "masad_talked_to_nath"},
       {},
       {}},
      {"worldmap1",
       {"found_khosani"},
       {"worldmap_last_pos_plane"},
       {"worldmap_last_pos_heading", "worldmap_last_pos_x", "worldmap_last_pos_y", "worldmap_last_pos_z"}},
      {"thalem1b",
       {"got_ikaemos_map", "ivane_unhide_evien", "thalem_slums_flag_ken_speaks", "thalem_slums_flag_prost1_speaks", "thalem_slums_flag_prost2_speaks", "thalem_slums_got_salamanka_quest"},
       {},
       {}},
      {"thalem1c",
       {"thalem1c_flag_found_rivud"},
       {},
       {}},
      {"thalem1d",
       {"act2_intro", "got_iven", "iven_quest", "thalem1d_mq_talked_to_captain", "unhide_zane"},
       {},
       {}},
      {"sewer",
       {"sewer_flag_found_crate", "sewer_found_tb", "sewer_grate_open", "sewer_rivud_tutorial", "sewers_flag_crate_comment", "sewers_flag_different_comment", "sewers_flag_doll_comment", "sewers_flag_passage_comment", "sewers_flag_smell_comment", "sewers_flag_where_comment", "tb_killed"},
       {},
       {}},
      {"rand-hills01",
       {"phoenix_dismount_played", "phoenix_intro_played", "phoenix_killed", "phoenix_killed2"},
       {},
       {}},
      {"IkaemosTopInt",
       {"got_ring_of_stone", "ikaemos_boss_killed", "ikaemos_found_boss", "ikaemos_main_door", "ikaemos_slot1", "ikaemos_slot2", "ikaemos_slot3", "ikaemos_slot4"},
       {},
       {}},
      {"IkaemosExt",
       {"ikaemos_intro"},
       {},
       {}},
      {"KhosaniLab",
       {"got_ring_of_fire", "room1", "room1_killed", "room1_stepped", "room2", "room2_door1", "room2_door2", "room2_door3", "room2_door4", "room2_killed", "room4", "room4_finished", "room4_started", "room5", "room7", "room7_door1", "room7_door2", "room7_door3", "room7_door4", "room7_finished", "room7_killed", "sal_killed", "sal_trans1", "sal_trans2", "salstart"},
       {},
       {}},
      {"OdrinExt",
       {"odrin_ext_flag_chick_cam", "odrin_ext_flag_sweep", "odrin_ext_flag_wood_cam", "odrin_ext_found_rivadara", "odrin_ext_played_intro"},
       {},
       {}},
      {"VozidoCaverns",
       {"got_ring_of_water", "wc_nali_used", "wc_near_plants", "wc_piaobo_human", "wc_picked_up_ring"},
       {},
       {}},
      {"TempleInt",
       {"act2_done", "sornehan_played", "tiger_dismount_played", "tiger_intro_played", "tiger_killed"},
       {},
       {}},
      {"rand-forest01",
       {"crone_mq_gave_rose", "nhuvasarim_mq_bought_page7"},
       {},
       {}},
      {"rand-forestnite1",
       {"ghost_dismount_played", "ghost_intro_played", "ghost_killed", "ghost_killed2"},
       {},
       {}},
      {"Shenwu",
       {"got_ring_of_forest", "li_intro", "phoenix_dead", "phoenix_serpent", "poisoned", "serpent_dead", "shenwu_flag_bones_comment", "shenwu_flag_finished_quest", "shenwu_flag_give_sword", "shenwu_flag_grave_comment", "shenwu_flag_lair_comment", "shenwu_flag_noise_comment", "shenwu_flag_pit_comment", "shenwu_flag_shrine_comment", "shenwu_flag_stone_comment", "shenwu_flag_village_comment", "shenwu_flag_wave1", "shenwu_flag_wave2", "shenwu_flag_wave3", "shenwu_flag_wave4", "shrine_talk", "soldier_talk"},
       {},
       {}},
      {"OdrinExt02",
       {"deviziv_intro", "found_tessam", "rvda_gl", "trapped_deviziv"},
       {},
       {}},
      {"KhosaniStrng",
       {"act4_intro", "buy_seeds", "khosani_intro", "khosani_strng_dizavadi", "khosani_strng_dizavadi2", "khosani_strng_gate1", "khosani_strng_gate2", "khosani_strng_guardian1", "khosani_strng_guardian2", "khosani_strng_talked_to_portal", "khosanistrng_haenulquest", "open_tessam", "ready_for_end"},
       {},
       {}},
      {"LPalaceInt",
       {"found_aoqi", "found_zazuru", "got_dagger_quest", "got_ring_of_darkness", "got_suit", "lpalaceint_mq_gave_lanterns", "lpalaceint_ring_tutorial_part1", "lpalaceint_talked_to_ruvizo", "lpalaceint_tessam_found", "talked_to_tessam"},
       {"lpalaceint_int_sneak_attempts"},
       {}},
      {"tancredhouse",
       {"found_galienne"},
       {},
       {}},
      {"LPalaceInt02",
       {"bothdead", "galienne_dead", "got_scrolls", "sgintro", "sornehan_dead"},
       {},
       {}},
      {"KhosaniLab2",
       {"pyrulstart", "trapped_pyrul"},
       {},
       {}},
      {"Vozido2",
       {"got_ring_of_wind", "return_arm1", "return_arm2", "return_head", "return_leg1", "return_leg2", "vozido2_charge", "vozido2_fight1_won", "vozido2_fight2_won", "vozido2_fight3_won", "vozido2_fight4_won", "vozido2_force_alert", "vozido2_force_recruit", "vozido2_pijian", "vozido2_pijian_intro", "vozido2_reinforce"},
       {},
       {}},
      {"eleh",
       {"eleh_intro", "found_ruvizo"},
       {},
       {}},
      {"thalem2aa",
       {"thalem2aa_flag_vengence_done", "thalem2aa_flag_victim_dead"},
       {},
       {}},
      {"thalem2ab",
       {"thalem2ab_flag_ask_help", "thalem2ab_flag_escort_1", "thalem2ab_flag_escort_agree", "thalem2ab_flag_escort_complete"},
       {},
       {}},
      {"thalem3d",
       {"thalem3_intro"},
       {},
       {}},
      {"jadetemple",
       {"calvek_dead", "calvek_intro", "calvek_xform", "ghost2_dead", "ghost_dead", "got_laharah_spirit", "got_ring_of_jade", "phoenix2_dead", "serpent2_dead", "tg_intro", "tiger2_dead", "tiger_dead"},
       {},
       {}},
      {"thalem1aa",
       {"thalem1aa_zazuru_talk", "thalem_flag_cart_played", "unhide_korel"},
       {},
       {}},
      {"TempleInt2",
       {"mach_intro", "mach_killed", "ruvizo_killed", "zhorek_killed"},
       {},
       {}},
      {"IkaemosExt2",
       {"ikaemos2_intro"},
       {},
       {}},
      {"IkaemosBottomInt2",
       {"titus_intro", "trapped_titus"},
       {},
       {}},
      {"Rand-Grassland01",
       {"no_more_korel", "no_more_zane"},
       {},
       {}},
      {"Rand-Kasdria01",
       {"ahlang_quest_done"},
       {},
       {}},
      {"Rand-KasdriaNite01",
       {"cat_quest_done"},
       {},
       {}},
      {"thalem2d",
       {"pedrog_talk"},
       {},
       {}},
  };
}

namespace {
// Looks through every level and all three kinds at once, so a name taken as a flag on one level
// also counts as declared when another level offers it as an integer. The merge below relies on
// this to keep a name under the first level that has it.
bool declared(const std::vector<EventLevel>& levels, const std::string& name) {
  // Case is ignored, so "CATACOMBS_FLAG_WAY_COMMENT" and its lower-case form are one name.
  auto same = [&](const std::string& n) { return strcasecmp(n.c_str(), name.c_str()) == 0; };
  for (const EventLevel& l : levels)
    for (const auto* list : {&l.flags, &l.ints, &l.floats})
      for (const std::string& n : *list)
        if (same(n)) return true;
  return false;
}
}  // namespace

// Starts from a short list of levels, adds the generated integers to the world map, then merges in
// the story's names. What the short list holds wins: a story name already there is skipped, and
// the remaining ones go after it on the same level. Vozido starts with "found_rivadara2" and ends
// with that, "die_haidi_die", "got_draught" and "vozido_intro".
std::vector<EventLevel> game_event_declarations() {
  std::vector<EventLevel> levels = {
      {"Vozido", {"found_rivadara2"}, {}, {}},
      {"Catacombs", {"got_ring_of_light"}, {}, {}},
      {"worldmap1", {}, {}, {}},
      {"thalem1c", {"thalem1c_flag_found_rivud"}, {}, {}},
      {"sewer", {"sewer_grate_open", "sewer_found_tb"}, {}, {}},
      {"IkaemosTopInt", {"got_ring_of_stone"}, {}, {}},
      {"KhosaniLab", {"got_ring_of_fire", "room8"}, {}, {}},
      {"OdrinExt", {"odrin_ext_found_rivadara"}, {}, {}},
      {"VozidoCaverns", {"got_ring_of_water"}, {}, {}},
      {"TempleInt", {"act2_done"}, {}, {}},
      {"Shenwu", {"got_ring_of_forest"}, {}, {}},
      {"OdrinExt02", {"trapped_deviziv", "found_tessam"}, {}, {}},
      {"KhosaniStrng", {"ready_for_end"}, {}, {}},
      {"LPalaceInt", {"got_ring_of_darkness", "lpalaceint_tessam_found", "found_zazuru"}, {}, {}},
      {"tancredhouse", {"found_galienne"}, {}, {}},
      {"LPalaceInt02", {"got_scrolls"}, {}, {}},
      {"KhosaniLab2", {"trapped_pyrul", "pyrulstart"}, {}, {}},
      {"Vozido2", {"got_ring_of_wind"}, {}, {}},
      {"eleh", {"found_ruvizo"}, {}, {}},
      {"jadetemple", {"got_ring_of_jade", "got_laharah_spirit"}, {}, {}},
      {"TempleInt2", {"mach_intro"}, {}, {}},
      {"IkaemosBottomInt2", {"trapped_titus"}, {}, {}},
  };
  // Taken by position: worldmap1 must stay the third row of the list above, or the generated
  // integers land on another level. The reference holds only while the vector does not grow, so
  // all its uses come before the merge, which may append levels.
  EventLevel& world = levels[2];
  for (const char* ring : {"dark", "light", "fire", "stone", "water", "wind", "forest", "jade"})
    world.ints.push_back(std::string(ring) + "_ring_xp");
  // Two integers for each pair of hero and index, both 0 to 3: chainconfig00, chainpts00,
  // chainconfig01 and so on to chainpts33, 32 names in all. The two numbers are joined without a
  // separator, which stays unambiguous while both are single digits.
  for (int hero = 0; hero < 4; hero++) {
    for (int i = 0; i < 4; i++) {
      char name[32];
      std::snprintf(name, sizeof name, "chainconfig%d%d", hero, i);
      world.ints.push_back(name);
      std::snprintf(name, sizeof name, "chainpts%d%d", hero, i);
      world.ints.push_back(name);
    }
  }
  // The gear a story script strips off a hero, kept until it is given back.
  for (int hero = 0; hero < 4; hero++) {
    // Ten slots for each of the four heroes, strippedgear00 to strippedgear39. A slot count above
    // ten would make two-digit slots and longer names.
    for (int slot = 0; slot < 10; slot++) {
      char name[32];
      std::snprintf(name, sizeof name, "strippedgear%d%d", hero, slot);
      world.ints.push_back(name);
    }
  }
  // Levels are taken in the story list's order, so those new to the table are appended in that
  // order after the 22 of the short list; "test" is the first of them.
  for (const EventLevel& story : story_event_declarations()) {
    EventLevel* into = nullptr;
    // Level names are matched without regard to case, so a story row spelled differently joins the
    // existing level and takes that level's spelling.
    for (EventLevel& l : levels)
      if (strcasecmp(l.level.c_str(), story.level.c_str()) == 0) into = &l;
    if (!into) {
      // Appending can move the whole vector, which is why the pointer is taken from back() after
      // the push. It stays good for the three calls of add below, since they grow a level's own
      // lists and not the list of levels.
      levels.push_back({story.level, {}, {}, {}});
      into = &levels.back();
    }
    // The check runs against the table as it stands at that moment, including names added a step
    // earlier. A name repeated within the story list is therefore added once, under the level that
    // comes first.
    auto add = [&](const std::vector<std::string>& from, std::vector<std::string>& to) {
      for (const std::string& n : from)
        if (!declared(levels, n)) to.push_back(n);
    };
    add(story.flags, into->flags);
    add(story.ints, into->ints);
    add(story.floats, into->floats);
  }
  return levels;
}

// Each quest gives its title, whether it is a main quest, its stages as pairs of text and flag,
// and the flag that invalidates it. An empty string in either flag place means none, and
// demo_events_text then writes no line for it. The flags named here are all declared by
// game_event_declarations; nothing checks this, so a new stage's flag has to be added there too.
std::vector<EventQuest> demo_quests() {
  return {
      {"The Lost Rings", true, {{"Find the Ring of Darkness.", "got_ring_of_darkness"}, {"Find the Ring of Light.", "got_ring_of_light"}}, ""},
      {"Grate of the Sewers", false, {{"Open the sewer grate.", "sewer_grate_open"}, {"Find what lies below.", "sewer_found_tb"}}, "got_scrolls"},
      // Opened by Eleh's arrival. Its first stage has no flag, so the journal
      // shows the task from the arrival on, not only once it is done; it goes
      // on to Vozido, whose way the map opens once Ruvizo is back.
      {"Find Ruvizo", true,
       {{"Ruvizo is lost somewhere in Eleh. Rivud will not leave without him.", ""},
        {"Ruvizo is back with the party. The road lies open to Vozido, where Rivadara lives.", "found_ruvizo"},
        {"Rivadara of Vozido has joined the party. She knows the way into Shenwu's forest.", "found_rivadara2"}},
       ""},
      // Opened by Hodo's tale of the grubs, and by his word of the road west.
      {"The Grubs of the Clearing", false,
       {{"Hodo the pedlar says two grubs dig in the clearing east of the camp, and drop what they swallowed.", ""}},
       ""},
      {"The Road to Thalem", true,
       {{"Hodo says the road west leaves the wood for the wide lands, and Thalem's market lies to the north of them.",
         ""},
        {"Rivud of Thalem has joined the party.", "thalem1c_flag_found_rivud"}},
       ""},
  };
}

// Writes two sections, levels and then quests, each closed by its own #End. Both closing lines are
// written even when a list is empty, so the text holds two of them whatever it is given.
std::string demo_events_text(const std::vector<EventLevel>& levels, const std::vector<EventQuest>& quests) {
  std::string t = "// Named flags, integers and floats of each level, then the quests.\r\n";
  for (const EventLevel& l : levels) {
    t += "$Level: " + quoted(l.level) + "\r\n";
    for (const auto& f : l.flags) t += "+Flag: " + quoted(f) + "\r\n";
    for (const auto& i : l.ints) t += "+Int: " + quoted(i) + "\r\n";
    for (const auto& f : l.floats) t += "+Float: " + quoted(f) + "\r\n";
  }
  t += "#End\r\n";
  for (const EventQuest& q : quests) {
    t += "$Quest: " + quoted(q.name) + "\r\n";
    if (q.main_quest) t += "+Main quest\r\n";
    // Stages keep their order in the list. A flag line follows the stage it belongs to, so the two
    // must stay together; a stage with no flag is its text line alone.
    for (const auto& s : q.stages) {
      t += "+Stage: " + quoted(s.first) + "\r\n";
      if (!s.second.empty()) t += "+Flag: " + quoted(s.second) + "\r\n";
    }
    if (!q.invalidate.empty()) t += "+Invalidate: " + quoted(q.invalidate) + "\r\n";
  }
  t += "#End\r\n";
  return t;
}

// The order here is the order of the rows demo_script_filenames returns. A level missing from this
// list gets no row there, even if story_level_scripts has entries for it.
std::vector<std::string> level_table_names() {
  return {"Vozido", "Catacombs", "test", "masad", "worldmap1", "thalem1b", "thalem1c", "thalem1d", "thalem1e",
          "sewer", "rand-hills01", "IkaemosBottomInt", "IkaemosTopInt", "IkaemosExt", "KhosaniLab", "OdrinExt",
          "VozidoCaverns", "TempleInt", "rand-forest01", "rand-forestnite1", "Shenwu", "Rand-Desert", "OdrinExt02",
          "KhosaniStrng", "LPalaceInt", "tancredhouse", "LPalaceInt02", "KhosaniLab2", "Vozido2", "eleh",
          "thalem2aa", "thalem2ab", "thalem3a", "thalem3d", "jadetemple", "thalem1aa", "thalem1ab", "TempleInt2",
          "IkaemosExt2", "IkaemosBottomInt2", "Rand-HillsNite01", "Rand-Iceland01", "Rand-Grassland01",
          "Rand-Kasdria01", "Rand-KasdriaNite01", "Rand-DesertNite01", "Rand-GrasslandNite01", "Rand-IcelandNite01",
          "endgame", "thalem2d", "sewerboss"};
}

// The further script names of some levels, beyond the one named after the level itself, which
// demo_script_filenames puts before them. Levels without extra scripts are left out.
std::vector<ScriptFileLevel> story_level_scripts() {
  // Sets just the script name of each entry and leaves the dialogue numbers and the level cap at
  // the defaults of ScriptFileEntry.
  auto v = [](std::initializer_list<const char*> names) {
    std::vector<ScriptFileEntry> out;
    for (const char* n : names) out.push_back({n});
    return out;
  };
  return {
      {"masad", v({"masad_v2"})},
      {"thalem1d", v({"thalem1d_v2", "thalem1d_v3"})},
      {"thalem1e", v({"thalem1e_v2"})},
      {"rand-hills01", v({"rand-hills01_v2", "rand-hills01_v3"})},
      {"TempleInt", v({"templeint_v2"})},
      {"rand-forest01", v({"rand-forest01_v3", "rand-forest01_v4", "rand-forest01_v5", "rand-forest01_v6"})},
      {"rand-forestnite1", v({"rand-forestnite1_v2", "rand-forestnite1_v3"})},
      {"Rand-Desert", v({"rand-desert_v2", "rand-desert_v3"})},
      {"OdrinExt02", v({"odrinext02_v2"})},
      {"KhosaniStrng",
       v({"khosanistrng_v2", "khosanistrng_v3", "khosanistrng_v4", "khosanistrng_v5", "khosanistrng_v6"})},
      {"LPalaceInt", v({"lpalaceint_v2"})},
      {"tancredhouse", v({"tancredhouse_v3"})},
      {"Vozido2", v({"vozido2_v2"})},
      {"jadetemple", v({"jadetemple_v2"})},
      {"Rand-HillsNite01", v({"rand-hillsnite01_v2", "rand-hillsnite01_v3"})},
      {"Rand-Iceland01", v({"rand-iceland01_v2", "rand-iceland01_v3", "rand-iceland01_v4"})},
      {"Rand-Grassland01", v({"rand-grassland01_v2", "rand-grassland01_v3"})},
      {"Rand-Kasdria01", v({"rand-kasdria01_v2", "rand-kasdria01_v3"})},
      {"Rand-KasdriaNite01", v({"rand-kasdrianite01_v2", "rand-kasdrianite01_v3"})},
      {"Rand-DesertNite01", v({"rand-desertnite01_v2", "rand-desertnite01_v3"})},
      {"Rand-GrasslandNite01", v({"rand-grasslandnite012"})},
      {"Rand-IcelandNite01", v({"rand-icelandnite01_v2", "rand-icelandnite01_v3"})},
  };
}

// Makes one row for each name of level_table_names in three steps whose order matters: the first
// entry, then the story's further scripts, then the level caps. The caps come last so that they
// reach the appended story scripts too: OdrinExt02 ends with "OdrinExt02" and "odrinext02_v2",
// both capped at 1. A cap already given is kept, since the later steps fill in negative ones
// alone.
std::vector<ScriptFileLevel> demo_script_filenames() {
  std::vector<ScriptFileLevel> rows;
  const std::vector<ScriptFileLevel> story = story_level_scripts();
  for (const std::string& level : level_table_names()) {
    // A level started without a script name starts under its first entry,
    // and a save names that entry: every level has one.
    ScriptFileLevel row{level, {{level}}};
    // Replaces the default entry, so it has to come before the story's scripts are appended or it
    // would wipe them. The numbers are the two dialogue values and the level cap: the first entry
    // has no dialogue and a cap of 10, the second has dialogue 1 and 2 and no cap. The four story
    // scripts, v3 to v6, then follow.
    if (level == "rand-forest01") row.entries = {{"rand-forest01", 0, 0, 10}, {"from_worldmap", 1, 2, -1}};
    for (const ScriptFileLevel& s : story)
      if (strcasecmp(s.level.c_str(), level.c_str()) == 0)
        row.entries.insert(row.entries.end(), s.entries.begin(), s.entries.end());
    // The story's stages raise the party on the way to these halls, and a
    // level's creatures rise with the leader up to its cap: the demo's
    // bosses there (of the first level, their fights and the stages of
    // their health tuned for it) are held at it.
    for (const char* hall : {"KhosaniLab2", "OdrinExt02", "TempleInt2", "IkaemosBottomInt2"})
      if (strcasecmp(level.c_str(), hall) == 0)
        for (ScriptFileEntry& e : row.entries)
          if (e.level_cap < 0) e.level_cap = 1;
    // The forest shrine's riders are of the level the story's stage gives
    // the party there, and no higher: the arrival's draw made them up to a
    // fifth above it, where the Dadevoz Ivido's sweep, eight times his
    // level, took 160 from each hero before him.
    if (strcasecmp(level.c_str(), "Shenwu") == 0)
      for (ScriptFileEntry& e : row.entries)
        if (e.level_cap < 0) e.level_cap = Shrine_riders_level;
    rows.push_back(row);
  }
  return rows;
}

// A script's dialogue and cap lines come after its +Script line and belong to it. For
// rand-forest01 this gives +Script: "rand-forest01" with +Levelcap: 10, then +Script:
// "from_worldmap" with +Dialogue: 1 2 and no cap line.
std::string script_filenames_text(const std::vector<ScriptFileLevel>& levels) {
  std::string t;
  for (const ScriptFileLevel& l : levels) {
    t += "$Level: " + quoted(l.level) + "\r\n";
    for (const ScriptFileEntry& e : l.entries) {
      t += "+Script: " + quoted(e.script) + "\r\n";
      // One nonzero number is enough to write the line, and both are then written, so 0 and 2 come
      // out as "0 2". Two zeros mean no dialogue.
      if (e.dialogue1 || e.dialogue2)
        t += "+Dialogue: " + std::to_string(e.dialogue1) + " " + std::to_string(e.dialogue2) + "\r\n";
      // Zero counts as a real cap and is written; a negative value stands for no cap.
      if (e.level_cap >= 0) t += "+Levelcap: " + std::to_string(e.level_cap) + "\r\n";
    }
  }
  t += "#End\r\n";
  return t;
}

// Groups the items under one heading per level, whatever order they are passed in. Levels come in
// the order of their first item, and items of one level keep their order among themselves: items
// for A, B, A give A with two, then B with one. With no items the text is the title and #End.
std::string level_items_text(const std::vector<LevelItemSpec>& items) {
  std::string t = "#Level Items\r\n";
  std::vector<std::string> levels;
  // This comparison is exact, unlike the level matching above that ignores case, so "Vozido" and
  // "vozido" would make two headings.
  for (const auto& i : items)
    if (std::find(levels.begin(), levels.end(), i.level) == levels.end()) levels.push_back(i.level);
  for (const auto& level : levels) {
    t += "#Level: " + quoted(level) + "\r\n";
    for (const auto& i : items) {
      if (i.level != level) continue;
      t += "$Name: " + quoted(i.name) + "\r\n$Script: " + quoted(i.script) + "\r\n$Item: " + quoted(i.item) +
           "\r\n$Navpoint: " + quoted(i.navpoint) + "\r\n";
      // A count of 1 is left unsaid; other values, zero included, are written.
      if (i.count != 1) t += "+Count: " + std::to_string(i.count) + "\r\n";
      // The flag decides whether the line appears. The level is written beside it even when empty,
      // so an item with a flag should name its level as well.
      if (!i.event_flag.empty()) t += "+Event: " + quoted(i.event_level) + " " + quoted(i.event_flag) + "\r\n";
    }
  }
  t += "#End\r\n";
  return t;
}

namespace {
// Three decimals, rounded: 0.0004 becomes "0.000", and a negative zero keeps its sign as "-0.000".
// Finer steps than a thousandth are lost in what is built from it.
std::string number(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}
}  // namespace

// Writes the sections in a fixed order: the town mark, navpoints, objects, doors, clicks. The
// navpoint and object headings are always there, while those of doors and clicks appear when there
// is something under them. A character's start is written as given and not looked up among the
// navpoints, so the caller keeps the two in step.
std::string demo_script_text(bool town, const std::vector<ScriptNavpointSpec>& navpoints,
                             const std::vector<ScriptCharacterSpec>& characters,
                             const std::vector<ScriptDoorSpec>& doors, const std::vector<ScriptClickSpec>& clicks) {
  std::string t = town ? "#Town\r\n" : "";
  // The count comes from the list itself, so it matches the entries that follow.
  t += "#Navpoints\r\n$Num navpoints: " + std::to_string(navpoints.size()) + "\r\n";
  for (const auto& n : navpoints) {
    t += "$Name: " + quoted(n.name) + "\r\n";
    if (!n.type.empty()) t += "$Type: " + quoted(n.type) + "\r\n";
    t += "$Position: <" + number(n.x) + ", " + number(n.y) + ", " + number(n.z) + ">\r\n";
    // The heading is in radians and turns about the vertical axis. The rows are (cos, 0, -sin),
    // (0, 1, 0) and (sin, 0, cos), so heading 0 leaves the axes as they are and the third row
    // swings from +z toward +x as it grows. A heading of 0.5 gives <0.878, 0.0, -0.479> and
    // <0.479, 0.0, 0.878>.
    const float c = std::cos(n.heading), s = std::sin(n.heading);
    t += "$Orientation: [<" + number(c) + ", 0.0, " + number(-s) + ">, <0.0, 1.0, 0.0>, <" + number(s) + ", 0.0, " +
         number(c) + ">]\r\n";
  }
  t += "#Objects\r\n";
  for (const auto& c : characters) {
    t += "$Name: " + quoted(c.name) + "\r\n$Start position: " + quoted(c.start) + "\r\n$Character: " +
         quoted(c.character) + "\r\n";
    // A boss is marked as a boss alone, even when its monster mark is set as well.
    if (c.boss) t += "+Boss\r\n";
    else if (c.monster) t += "+Monster\r\n";
    // Levels of zero and below mean that none is given, and the line is left out.
    if (c.level > 0) t += "+Level: " + std::to_string(c.level) + "\r\n";
    // Actions go in without quotes, exactly as passed, so the caller supplies the whole text after
    // the colon, with any quotes it needs.
    for (const auto& a : c.actions) t += "+Action: " + a + "\r\n";
  }
  if (!doors.empty()) t += "#Doors\r\n";
  for (const auto& d : doors) {
    t += "$Door: " + quoted(d.mesh) + "\r\n";
    // A key brings the lock line with it: a door with a key and a lock value of 0 is still written
    // with "+Locked: 0.000" before its +Key line. A door with neither is its $Door line alone.
    if (d.locked != 0.0f || !d.key.empty()) t += "+Locked: " + number(d.locked) + "\r\n";
    if (!d.key.empty()) t += "+Key: " + quoted(d.key) + "\r\n";
  }
  if (!clicks.empty()) t += "#Clicks\r\n";
  for (const auto& c : clicks) {
    t += "$Name: " + quoted(c.mesh) + "\r\n";
    if (c.give > 0) t += "+Give: " + std::to_string(c.give) + "\r\n";
    if (!c.message.empty()) t += "+Messagebox: " + quoted(c.message) + "\r\n";
  }
  t += "#End\r\n";
  return t;
}

// Effects, triggers and shopkeepers keep their headings even when empty; ambient sounds and fog
// are left out whole when there are none. The single #End at the very end is what
// level_data_with_automap looks for when it puts its section in.
std::string level_data_text(const std::vector<std::string>& effects, const std::vector<LevelTriggerSpec>& triggers,
                            const std::vector<ShopkeeperSpec>& shopkeepers,
                            const std::vector<AmbientSoundSpec>& ambient, const LevelFogSpec& fog) {
  std::string t = "#Effects\r\n";
  for (const auto& e : effects) t += "$Level_fx: " + quoted(e) + "\r\n";
  if (!ambient.empty()) {
    t += "#Ambient Sounds\r\n";
    // The six values of a sound stand on one line, parted by tabs and told apart by position
    // alone, so their order must not change.
    for (const auto& a : ambient)
      t += "$Ambient: " + quoted(a.navpoint) + "\t" + quoted(a.sound) + "\t" + number(a.min_range) + "\t" +
           number(a.volume) + "\t" + number(a.rolloff) + "\t" + number(a.delay) + "\r\n";
  }
  t += "#Triggers\r\n";
  for (const auto& g : triggers) {
    t += "$Trigger: " + quoted(g.name) + "\r\n";
    if (g.multi) t += "+Multi\r\n";
    t += "+Id: " + quoted(g.kind) + "\r\n";
    if (!g.script.empty()) t += "+Script: " + quoted(g.script) + "\r\n";
    if (!g.ref_name.empty()) t += "+RefName: " + quoted(g.ref_name) + "\r\n";
    // Zero is a usable index, so a negative value is the mark for none; +Plane below follows the
    // same rule.
    if (g.index >= 0) t += "+Index: " + std::to_string(g.index) + "\r\n";
    t += "+Type: " + quoted(g.shape) + "\r\n";
    if (g.plane >= 0) t += "+Plane: " + std::to_string(g.plane) + "\r\n";
    // The shape decides which place is written. A "location" trigger gets its location and radius,
    // and a spline name set on it is ignored; another shape gets its spline name if it has one,
    // and its location and radius are ignored.
    if (g.shape == "location") {
      t += "+Location: " + quoted(g.location) + "\r\n+Radius: " + number(g.radius) + "\r\n";
    } else if (!g.spline.empty()) {
      t += "+Spline name: " + quoted(g.spline) + "\r\n";
    }
  }
  t += "#Shopkeepers\r\n";
  for (const auto& k : shopkeepers) {
    t += "$Shopkeeper: " + quoted(k.character) + "\r\n";
    // Each list is closed by $End, not #End, which closes the whole text. An empty list is dropped
    // together with its heading and its $End, so a shopkeeper can have one list, both or just a
    // name.
    if (!k.sell.empty()) {
      t += "+Sell List:\r\n";
      for (const auto& i : k.sell) t += "  " + quoted(i) + "\r\n";
      t += "$End\r\n";
    }
    if (!k.buy.empty()) {
      t += "+Buy List:\r\n";
      for (const auto& i : k.buy) t += "  " + quoted(i) + "\r\n";
      t += "$End\r\n";
    }
  }
  // The far distance switches the whole section on. The character fog and the EAX name sit inside
  // it, so both are dropped when the far distance is zero, even if they are set.
  if (fog.far_dist > 0.0f) {
    t += "#Fog\r\n+Color: " + std::to_string(fog.r) + " " + std::to_string(fog.g) + " " + std::to_string(fog.b) +
         "\r\n+Fog Near: " + number(fog.near_dist) + "\r\n+Fog Far: " + number(fog.far_dist) + "\r\n";
    if (fog.char_far > 0.0f) t += "+CharFog: " + number(fog.char_near) + " " + number(fog.char_far) + "\r\n";
    if (!fog.eax.empty()) t += "+EAX: " + quoted(fog.eax) + "\r\n";
  }
  t += "#End\r\n";
  return t;
}

// Returns the section without a closing #End, because it is meant to be set inside a text that has
// one. The zone is written as a layer name and the map as a bare number: zone 2 with map 5 starts
// the line with "$layer2" 5, followed by the bitmap's name.
std::string automap_section_text(const std::vector<AutomapMapSpec>& maps) {
  std::string t = "#Automap\r\n";
  for (const AutomapMapSpec& m : maps)
    t += "$AutomapPC: " + quoted("$layer" + std::to_string(m.zone)) + " " + std::to_string(m.map) + " " +
         quoted(m.bitmap) + "\r\n";
  return t;
}

// Puts the automap section just before the closing #End and keeps whatever follows it, such as the
// line break. Text that already has an automap section gets another, so this is to be applied
// once.
std::string level_data_with_automap(const std::string& level_data, const std::vector<AutomapMapSpec>& maps) {
  // The search runs from the back, so an earlier #End stays where it is and the last one closes
  // the result. The $End lines of the shop lists do not match.
  const size_t end = level_data.rfind("#End");
  // Without a closing line the section goes at the end and brings its own #End. The text passed in
  // should then end with a line break, or #Automap joins its last line.
  if (end == std::string::npos) return level_data + automap_section_text(maps) + "#End\r\n";
  return level_data.substr(0, end) + automap_section_text(maps) + level_data.substr(end);
}

// Several scripts share one text: each section opens with its #Script line, and one #End closes
// them all. With no sections the result is #End alone.
std::string automap_labels_text(const std::vector<AutomapLabelSection>& sections) {
  std::string t;
  for (const AutomapLabelSection& s : sections) {
    t += "#Script: " + quoted(s.script) + "\r\n\r\n";
    for (const AutomapLabelSpec& l : s.labels) {
      char pos[96];
      // Positions are written with six decimals here, not the three that number gives. The line is
      // made in the buffer first and joined in below, between the type and the layer.
      std::snprintf(pos, sizeof pos, "\t$Pos:\t\t%f, %f\r\n", static_cast<double>(l.x), static_cast<double>(l.z));
      // A blank line ends each label. The layer is always written, zero included.
      t += "\t$Label:\t" + quoted(l.text) + "\r\n\t$Type:\t" + quoted(l.type) + "\r\n" + pos + "\t$Layer:\t" +
           std::to_string(l.layer) + "\r\n\r\n";
    }
  }
  return t + "#End\r\n";
}
