// Demo step: small flat levels under the names the story's scripts use,
// with the navpoints, movable meshes, characters and exits their hooks
// name: the world map with its terrain markers and landmarks, the encounter
// levels, the Masad tutorial, the catacombs, the Khosani lab's two halls,
// the bottom hall of Ikaemos, the jade temple and the temple of the ending.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tools/make_demo/demo_canvas.h"
#include "tools/make_demo/demo_first_steps.h"
#include "tools/make_demo/demo_steps.h"
#include "tools/writers/demo_level_layouts.h"
#include "tools/writers/level_builder.h"
#include "tools/writers/pfg_writer.h"
#include "tools/writers/rider_tables.h"
#include "tools/writers/script_table_writers.h"
#include "tools/writers/table_writers.h"

ScriptCharacterSpec demo_held_boss(const std::string& name, const std::string& at) {
  ScriptCharacterSpec c;
  c.name = name;
  c.start = at;
  c.character = name;
  c.boss = true;
  c.actions = {"\"turn hostile\" 0", "\"wait for go\"", "\"turn hostile\" 1"};
  return c;
}

namespace {

// A movable mesh: a box of half width w, height h and half depth d on the
// floor at (x, z), which sinks by `drop` as it opens.
struct StoryDoor {
  std::string name;
  float x, z;
  float w = 1.0f, h = 2.5f, d = 0.2f, drop = 2.6f;
};
// A lever, ball or rune: small, and it only dips when used.
StoryDoor knob(const std::string& name, float x, float z, float h = 1.0f) { return {name, x, z, 0.3f, h, 0.3f, 0.4f}; }
struct StoryLevel {
  std::string name;
  const char* ground;
  std::vector<ScriptNavpointSpec> navpoints;
  std::vector<StoryDoor> doors;
  std::vector<ScriptCharacterSpec> characters;
  std::vector<LevelTriggerSpec> exits;
  std::vector<std::pair<std::string, std::vector<vector>>> barriers;  // lines paths may not cross
  LevelFogSpec fog;  // none unless its far is set
};

ScriptCharacterSpec standing(const std::string& name, const std::string& at, bool monster = false) {
  ScriptCharacterSpec c;
  c.name = name;
  c.start = at;
  c.character = "Generic Fighter";
  c.monster = monster;
  c.actions = {"\"wait at\" \"" + at + "\" 1"};
  return c;
}
LevelTriggerSpec exit_to(const std::string& level, const std::string& script, int entry, const std::string& at) {
  LevelTriggerSpec t;
  t.name = level;
  t.script = script;
  t.index = entry;
  t.location = at;
  t.radius = 1.5f;
  return t;
}
void add_starts(std::vector<ScriptNavpointSpec>& n, const std::string& prefix, float x, float z) {
  for (int i = 0; i < 4; i++)
    n.push_back({prefix + std::to_string(i + 1), x + 1.5f * (i % 2), 0.0f, z + 1.5f * (i / 2), 0.0f, ""});
}

// The leader at (x, z) and the others in a row behind it, out of the way of
// clicks on what lies ahead.
void add_starts_behind(std::vector<ScriptNavpointSpec>& n, const std::string& prefix, float x, float z) {
  n.push_back({prefix + "1", x, 0.0f, z, 0.0f, ""});
  for (int i = 0; i < 3; i++) n.push_back({prefix + std::to_string(i + 2), x - 1.5f + 1.5f * i, 0.0f, z - 1.5f, 0.0f, ""});
}

// A rider boss on his war horse at (x, z), facing the start: held by his
// script until the level's intro lets him go; made at `level` when it is
// given (his table's, where he is met by a party below it).
void add_rider(StoryLevel& l, const char* rider, const char* horse, float x, float z, int level = 0) {
  constexpr float FACING_START = 3.14159265f;
  auto navpoint = [](std::string n) {
    for (char& ch : n) ch = ch == ' ' || ch == '#' ? '_' : ch;
    return "$" + n;
  };
  const std::string at = navpoint(rider), horse_at = navpoint(horse);
  l.navpoints.push_back({at, x, 0.0f, z, FACING_START, ""});
  l.navpoints.push_back({horse_at, x + 1.0f, 0.0f, z, FACING_START, ""});
  ScriptCharacterSpec r = demo_held_boss(rider, at);
  r.level = level;
  ScriptCharacterSpec h;
  h.name = horse;
  h.start = horse_at;
  h.character = "WarHorse1";
  // The horse first: the rider mounts the horse he finds beside him as he
  // is made, and would bring one of his own were it not there yet.
  l.characters.push_back(h);
  l.characters.push_back(r);
}

// The ending temple's balconies: solid blocks whose tops are 4.0 above its
// floor, beside the floor's middle; the floor's paths go round them. Evil
// Zhorek's places on them lie a stride in from the floor's side, within
// the reach of a hero's blow from the floor below: further in, a party
// that fights in close combat never brought him down from there, and the
// ending stalled.
constexpr float BALCONY_X = 18.0f, BALCONY_TOP = 4.0f, BALCONY_PLACE_X = BALCONY_X - 3.0f;
struct StoryBalcony {
  const char* name;
  float x0, z0, x1, z1;
};
const StoryBalcony Temple_balconies[] = {{"T-Balcony01", BALCONY_X - 4.0f, -6.0f, BALCONY_X + 4.0f, 10.0f},
                                         {"T-Balcony02", -BALCONY_X - 4.0f, -6.0f, -BALCONY_X + 4.0f, 10.0f}};

// The story's acts as a player walks them. The world map holds a way in at
// each of its landmarks; the levels hold the ways on, and the level scripts
// open or shut them as the story allows (a shut one lets a hero say why).
//   First acts: Thalem's market, and from it the temple of Zhorek, whose
//   tiger rider ends the second act in Eleh; Odrin's abbey and the
//   catacombs under it (Carados); the Khosani stronghold and its lab (the
//   Giant Salamanka).
//   Third act: Eleh, where Ruvizo waits in the slave pens; Vozido
//   (Rivadara); the forest shrine of Shenwu (the Dadevoz Ivido and the
//   Phoenix Rider) and the jade temple beyond it (Calvek), whose end takes
//   the party back to the stronghold.
//   Last act: the bottom hall of Ikaemos (Titus); while Deviziv is free,
//   the stronghold's way to the lab's second hall (Pyrul); the abbey's
//   upper yard (Deviziv); the Keeper of Lore in the stronghold sends the
//   party to Machival, and Thalem's besieged quarter opens the way to the
//   temple of the ending.
const char* const Stone_portal_guardian = "Guardian of the Stone Portal";
StoryLevel* find_level(std::vector<StoryLevel>& levels, const char* name) {
  for (StoryLevel& l : levels)
    if (l.name == name) return &l;
  return nullptr;
}
// A way on from `from` at (x, z), on a navpoint of its own (named after
// where it leads, within a navpoint name's 15 characters).
void add_way(StoryLevel& from, const std::string& level, const std::string& script, float x, float z) {
  std::string at = ("$to_" + level).substr(0, 15);
  for (char& ch : at) ch = ch == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  from.navpoints.push_back({at, x, 0.0f, z, 0.0f, ""});
  from.exits.push_back(exit_to(level, script, 1, at));
}
// Navpoints a level's script asks for every frame (a missing one is a
// warning each time), beyond the floor's edge where nobody comes.
void add_unreached(StoryLevel& l, std::initializer_list<const char*> names) {
  float x = -20.0f;
  for (const char* n : names) l.navpoints.push_back({n, x += 4.0f, 0.0f, -60.0f, 0.0f, ""});
}

void add_story_route(std::vector<StoryLevel>& levels) {
  StoryLevel& map = *find_level(levels, "worldmap1");
  for (auto [n, x, z] : {std::tuple{"$khosani", 20.0f, -6.0f}, {"$ikaemos", -21.0f, -8.0f}, {"$eleh", -4.0f, -21.0f},
                         {"$shenwu", 5.0f, 21.0f}})
    map.navpoints.push_back({n, x, 0.0f, z, 0.0f, ""});
  for (auto [level, at] : {std::pair{"thalem1c", "$thalem"}, {"OdrinExt", "$odrin"}, {"KhosaniStrng", "$khosani"},
                           {"IkaemosBottomInt2", "$ikaemos"}, {"eleh", "$eleh"}, {"Shenwu", "$shenwu"}})
    map.exits.push_back(exit_to(level, level, 1, at));
  // The stronghold's landmark leads in a second way, by the stronghold's
  // variant that opens its way to the lab's second hall (Pyrul's): the map's
  // script keeps live the one of the two the story stands at.
  map.exits.push_back(exit_to("KhosaniStrng", "khosanistrng_v4", 1, "$khosani"));

  // Thalem's market: the ways to the temple of the second act and to the
  // quarter of the last, and back to the map.
  StoryLevel thalem{"thalem1c", "demo_floor.tga", {}, {}, {}, {}, {}, {}};
  add_starts_behind(thalem.navpoints, "$player0", 0.0f, 0.0f);
  add_way(thalem, "worldmap1", "worldmap1", 0.0f, -8.0f);
  add_way(thalem, "TempleInt", "templeint_v2", -12.0f, 10.0f);
  add_way(thalem, "thalem3a", "thalem3a", 12.0f, 10.0f);
  add_unreached(thalem, {"$rivudintro"});
  // Rivud, whom the opening's road leads to: asked along, she joins.
  thalem.navpoints.push_back({"$rivud", 5.0f, 0.0f, 4.0f, 3.14159265f, ""});
  thalem.characters.push_back(standing("Rivud#npc", "$rivud"));
  levels.push_back(thalem);
  add_way(*find_level(levels, "thalem3a"), "thalem1c", "thalem1c", 0.0f, -8.0f);
  add_way(*find_level(levels, "thalem3a"), "TempleInt2", "TempleInt2", 0.0f, 16.0f);
  // The temple's doors behind the party's arrival lead back out to the
  // quarter: the temple's script keeps them shut and hears a hero come to
  // them, refusing until Machival has fallen and playing the second ending
  // after it.
  add_way(*find_level(levels, "TempleInt2"), "thalem3a", "thalem3a", 0.0f, -22.0f);
  add_way(*find_level(levels, "TempleInt"), "thalem1c", "thalem1c", -20.0f, -22.0f);

  // Odrin: the catacombs under the abbey, its upper yard (Deviziv's, in the
  // last act), the map.
  StoryLevel& odrin = *find_level(levels, "OdrinExt");
  add_way(odrin, "worldmap1", "worldmap1", 0.0f, -8.0f);
  add_way(odrin, "Catacombs", "Catacombs", -10.0f, 10.0f);
  add_way(odrin, "OdrinExt02", "Odrinext02_v2", -10.0f, -10.0f);
  add_way(*find_level(levels, "Catacombs"), "OdrinExt", "OdrinExt", 10.0f, -4.0f);

  // The stronghold: its lab (whose script opens the way while the lab is
  // the story's), the map; the Keeper of Lore's last word readies the end.
  StoryLevel strong{"KhosaniStrng", "demo_floor.tga", {}, {}, {}, {}, {}, {}};
  add_starts_behind(strong.navpoints, "$player0", 0.0f, 0.0f);
  add_way(strong, "worldmap1", "worldmap1", 0.0f, -8.0f);
  add_way(strong, "KhosaniLab", "KhosaniLab", 10.0f, 10.0f);
  add_way(strong, "KhosaniLab2", "KhosaniLab2", -10.0f, 10.0f);
  strong.navpoints.push_back({"$keeper", 3.0f, 0.0f, 4.0f, 3.14159265f, ""});
  strong.characters = {standing("Keeper of Lore", "$keeper")};
  // The Guardian of the Stone Portal, west of the start and clear of the
  // way to the second lab, where a click on the ground beyond him would
  // find him and open his talk: his talk's topics send him (his labels 1
  // and 2) to the places before the labyrinth's two doors, where the
  // level's script opens each door once he stands there with the leader
  // near. The first door lies on the way on from his talk, the second
  // further to the side; Dizavadi, whose word lets him open the second,
  // stands apart at the floor's west side, off every way the story walks.
  constexpr float FACING_START = 3.14159265f;
  for (auto [n, x, z] : {std::tuple{"$guardian", -7.0f, 3.0f}, {"$npc059", -6.0f, 7.0f}, {"$npc063", -14.0f, 4.0f},
                         {"$npc064", -18.0f, -6.0f}})
    strong.navpoints.push_back({n, x, 0.0f, z, FACING_START, ""});
  strong.doors = {{"door-fliplaby02", -6.0f, 9.5f}, {"door-fliplaby01", -14.0f, 6.5f}};
  ScriptCharacterSpec guardian = standing(Stone_portal_guardian, "$guardian");
  guardian.actions = {"\"wait for go\"", "\"label\" 1", "\"walk to\" \"$npc059\"", "\"wait for go\"",
                      "\"label\" 2", "\"walk to\" \"$npc063\"", "\"wait for go\""};
  strong.characters.push_back(guardian);
  strong.characters.push_back(standing("Dizavadi", "$npc064"));
  levels.push_back(strong);
  // The lab's way back to the stronghold, and beyond gate B its second hall.
  StoryLevel& lab = *find_level(levels, "KhosaniLab");
  add_way(lab, "KhosaniStrng", "KhosaniStrng", 6.0f, -4.0f);
  add_way(lab, "KhosaniLab2", "KhosaniLab2", -18.0f, -8.0f);
  add_way(*find_level(levels, "IkaemosBottomInt2"), "worldmap1", "worldmap1", 16.0f, -20.0f);

  // Eleh: Ruvizo in the pens; the way out opens once he has joined.
  StoryLevel& eleh = *find_level(levels, "eleh");
  add_way(eleh, "worldmap1", "worldmap1", -8.0f, 0.0f);
  eleh.navpoints.push_back({"$ruvizo", 4.0f, 0.0f, 6.0f, 3.14159265f, ""});
  eleh.navpoints.push_back({"$npc094", 5.0f, 0.0f, 2.0f, 0.0f, ""});
  eleh.characters.push_back(standing("Ruvizo#$npc", "$ruvizo"));
  add_unreached(eleh, {"$porttrig"});

  // The forest shrine: the two riders past "$sptrigger", on foot; the jade
  // temple beyond them.
  StoryLevel shenwu{"Shenwu", "demo_grass.tga", {}, {}, {}, {}, {}, {}};
  add_starts_behind(shenwu.navpoints, "$player0", 0.0f, -16.0f);
  add_way(shenwu, "worldmap1", "worldmap1", 0.0f, -22.0f);
  add_way(shenwu, "jadetemple", "jadetemple", 0.0f, 18.0f);
  shenwu.navpoints.push_back({"$sptrigger", 0.0f, 0.0f, -8.0f, 0.0f, ""});
  shenwu.navpoints.push_back({"$serpent", -3.0f, 0.0f, 2.0f, 3.14159265f, ""});
  shenwu.navpoints.push_back({"$phoenix", 3.0f, 0.0f, 2.0f, 3.14159265f, ""});
  // Beaten, a rider fights on at 0 hit points until the level's script
  // sends him to his label 2 (order 15, value 2): there he dies.
  shenwu.characters = {demo_held_boss("Dadevoz Ivido#1", "$serpent"), demo_held_boss("Phoenix Rider#1", "$phoenix")};
  for (auto [c, type] : {std::pair{&shenwu.characters[0], "Dadevoz Ivido"}, {&shenwu.characters[1], "Phoenix Rider"}}) {
    c->character = type;
    c->level = Shrine_riders_level;
    c->actions.insert(c->actions.end(), {"\"wait for go\"", "\"label\" 2", "\"die\" 34"});
  }
  add_unreached(shenwu, {"$lair", "$shrine", "$bones", "$grave", "$noise", "$pit", "$stone", "$village"});
  levels.push_back(shenwu);
  add_way(*find_level(levels, "jadetemple"), "Shenwu", "Shenwu", 8.0f, -16.0f);
}

// The talks of the route's new people, by the script tables they belong to:
// Rivud in Thalem's market joins through the level's "JoinRivud" event;
// Ruvizo in Eleh's pens joins through the level's "JoinRuvizo" event;
// Qifeng's in the jade temple ends the act there; the
// Keeper of Lore's word of Machival's forge marks the story ready for its
// end (the stronghold's "ready_for_end").
std::vector<std::pair<std::string, std::string>> story_route_dialogues() {
  const std::string ruvizo =
      "$Character: \"Ruvizo#$npc\"\r\n"
      "+Topic: {Greetings}\r\n"
      "+NPCText: {\"Rivud! They took my blade and my rings, but not my arm.\"}\r\n"
      "+Topic: {Come with me}\r\n"
      "+PCText: {The pens are open. Come with me.}\r\n"
      "+NPCText: {\"Lead on. I have waited long enough.\"}\r\n"
      "+Event: \"JoinRuvizo\"\r\n"
      "$Initial topics: {Greetings} {Come with me}\r\n"
      "$End\r\n";
  const std::string keeper =
      "$Character: \"Keeper of Lore\"\r\n"
      "+Topic: {Greetings}\r\n"
      "+NPCText: {\"The stones of Saanavarh remember you, Sahugani.\"}\r\n"
      "+Topic: {Machival}\r\n"
      "+PCText: {Where is Machival?}\r\n"
      "+NPCText: {\"In the temple of Zhorek, under besieged Thalem. Go through the city's snowbound quarter.\"}\r\n"
      "+Trigger: \"ready_for_end\"\r\n"
      "$Initial topics: {Greetings} {Machival}\r\n"
      "$End\r\n";
  // The Guardian of the Stone Portal: the level's script starts his talk as
  // the party arrives. His first topic sends him to the labyrinth's first
  // door ("LeadPlayer"); once Dizavadi has spoken for the party (the
  // stronghold's "khosani_strng_dizavadi") a second sends him to the
  // other ("LeadPlayer2"); once the Ordeal's Ring of Fire is won his talk
  // is of the portal alone.
  const std::string guardian =
      std::string("$Character: \"") + Stone_portal_guardian + "\"\r\n"
      "+Topic: {Greetings}\r\n"
      "+NPCText: {\"I keep the Stone Portal of Saanavarh. None walk the labyrinth but whom I lead.\"}\r\n"
      "+Hide by event: {The labyrinth} \"got_ring_of_fire\" \"KhosaniLab\" \"Guardian\"\r\n"
      "+Unhide by event: {The inner door} \"khosani_strng_dizavadi\" \"KhosaniStrng\" \"Guardian\"\r\n"
      "+Hide by event: {The inner door} \"got_ring_of_fire\" \"KhosaniLab\" \"Guardian\"\r\n"
      "+Unhide by event: {The portal} \"got_ring_of_fire\" \"KhosaniLab\" \"Guardian\"\r\n"
      "+Topic: {The labyrinth}\r\n"
      "+PCText: {Lead us into the labyrinth.}\r\n"
      "+NPCText: {\"Follow me, and keep close. The first door opens for me alone.\"}\r\n"
      "+Event: \"LeadPlayer\"\r\n"
      "+Remove initial topic: {The labyrinth}\r\n"
      "+Topic: {The inner door}\r\n"
      "+Hidden\r\n"
      "+PCText: {Dizavadi has spoken for us. Open the inner door.}\r\n"
      "+NPCText: {\"Her word is enough. Follow me once more.\"}\r\n"
      "+Event: \"LeadPlayer2\"\r\n"
      "+Remove initial topic: {The inner door}\r\n"
      "+Topic: {The portal}\r\n"
      "+Hidden\r\n"
      "+PCText: {We have passed the Ordeal.}\r\n"
      "+NPCText: {\"The Ring of Fire burns on your hand. The Stone Portal knows you now, Sahugani.\"}\r\n"
      "$Initial topics: {Greetings} {The labyrinth} {The inner door} {The portal}\r\n"
      "$End\r\n";
  // Dizavadi, whose word makes every Khosani hail the party as a friend.
  const std::string dizavadi =
      "$Character: \"Dizavadi\"\r\n"
      "+Topic: {Greetings}\r\n"
      "+NPCText: {\"I have told the Khosani who you are, Sahugani. The Guardian will open the inner door for you.\"}\r\n"
      "+Event: \"Dizavadi\"\r\n"
      "$Initial topics: {Greetings}\r\n"
      "$End\r\n";
  // One table holds the level's people: a single end after the last.
  const auto person = [](const std::string& talk) { return talk.substr(0, talk.rfind("$End\r\n")); };
  const std::string stronghold = person(keeper) + person(guardian) + dizavadi;
  // Qifeng, come to the party after Calvek Oni's fall: the talk's end is the
  // jade temple's "EndCutscene", which brings the three back and takes the
  // party on to the stronghold.
  const std::string qifeng =
      "$Character: \"Qifeng\"\r\n"
      "+Topic: {Greetings}\r\n"
      "+NPCText: {\"The temple is free of him. Your friends are with our priests.\"}\r\n"
      "+Topic: {To the stronghold}\r\n"
      "+PCText: {We must go on to the stronghold of the Khosani.}\r\n"
      "+NPCText: {\"Then your friends go with you. The jade will guard your way.\"}\r\n"
      "+Event: \"EndCutscene\"\r\n"
      "$Initial topics: {Greetings} {To the stronghold}\r\n"
      "$End\r\n";
  const std::string rivud =
      "$Character: \"Rivud#npc\"\r\n"
      "+Topic: {Greetings}\r\n"
      "+NPCText: {\"Out of the wood by the west road? Few come that way since the grubs woke.\"}\r\n"
      "+Topic: {Come with us}\r\n"
      "+PCText: {The road is long. Will you come with us?}\r\n"
      "+NPCText: {\"I know every way out of this city. Lead, and I follow.\"}\r\n"
      "+Event: \"JoinRivud\"\r\n"
      "$Initial topics: {Greetings} {Come with us}\r\n"
      "$End\r\n";
  return {{"thalem1c_dlg.tbl", rivud},
          {"eleh_dlg.tbl", ruvizo},
          {"KhosaniStrng_dlg.tbl", stronghold},
          {"KhosaniStrng_v2_dlg.tbl", stronghold},
          {"KhosaniStrng_v3_dlg.tbl", stronghold},
          {"KhosaniStrng_v4_dlg.tbl", stronghold},
          {"KhosaniStrng_v5_dlg.tbl", stronghold},
          {"KhosaniStrng_v6_dlg.tbl", stronghold},
          {"jadetemple_dlg.tbl", qifeng}};
}

std::vector<StoryLevel> story_levels() {
  std::vector<StoryLevel> levels;
  {
    StoryLevel w{"worldmap1", "demo_grass.tga", {}, {}, {}, {}, {}, {}};
    add_starts(w.navpoints, "$player0", 0.0f, 0.0f);
    add_starts(w.navpoints, "$player2-0", 4.0f, 4.0f);  // arriving from Masad
    for (const char* m : {"$forest01", "$grass01", "$hills001"}) w.navpoints.push_back({m, 0, 0, 0, 0, ""});
    w.navpoints[8] = {"$forest01", -15.0f, 0.0f, 0.0f, 0.0f, ""};
    w.navpoints[9] = {"$grass01", 15.0f, 0.0f, 0.0f, 0.0f, ""};
    w.navpoints[10] = {"$hills001", 0.0f, 0.0f, 18.0f, 0.0f, ""};
    w.navpoints.push_back({"$masad", 10.0f, 0.0f, -15.0f, 0.0f, ""});
    w.navpoints.push_back({"$thalem", -18.0f, 0.0f, 15.0f, 0.0f, ""});
    w.navpoints.push_back({"$odrin", 18.0f, 0.0f, 18.0f, 0.0f, ""});
    w.navpoints.push_back({"$to_masad", 10.0f, 0.0f, -18.0f, 0.0f, ""});
    w.exits.push_back(exit_to("masad", "masad_v2", 1, "$to_masad"));
    first_steps_world_map(w.navpoints, w.exits);
    levels.push_back(w);
  }
  // Every encounter level the roll may pick, each a clearing with a way back;
  // rand-forest01 is the demo's own first level (the front end's step).
  for (const char* name : {"rand-forestnite1", "rand-grassland01", "rand-grasslandnite01",
                           "rand-hills01", "rand-hillsnite01", "rand-desert", "rand-desertnite01", "rand-kasdria01",
                           "rand-kasdrianite01", "rand-iceland01", "rand-icelandnite01"}) {
    StoryLevel f{name, "demo_grass.tga", {}, {}, {}, {}, {}, {}};
    add_starts(f.navpoints, "$player0", 0.0f, 0.0f);
    f.navpoints.push_back({"$leave", 8.0f, 0.0f, 0.0f, 0.0f, ""});
    f.exits.push_back(exit_to("worldmap1", "worldmap1", 1, "$leave"));
    // The hills hold the Phoenix Rider on her horse at their far end; the
    // level's script hides both but in rand-hills01_v2.
    if (f.name == "rand-hills01") {
      f.navpoints.push_back({"$bosstrigger", 0.0f, 0.0f, 6.0f, 0.0f, ""});
      add_rider(f, "Phoenix Rider", "WarHorse1", 0.0f, 16.0f, Phoenix_road_level);
    }
    // The night forest holds the Ghost Rider on his horse, hidden but in
    // rand-forestnite1_v2.
    if (f.name == "rand-forestnite1") {
      f.navpoints.push_back({"$bosstrigger", 0.0f, 0.0f, 6.0f, 0.0f, ""});
      add_rider(f, "Ghost Rider", "WarHorse1", 0.0f, 16.0f, Ghost_road_level);
    }
    levels.push_back(f);
  }
  {
    // The temple's hall, 48 by 48: the tiger rider waits on his horse until
    // his intro, which the leader starts 12 ahead of the start; from there
    // the rider has the party within his sight.
    StoryLevel t{"TempleInt", "demo_floor.tga", {}, {}, {}, {}, {}, {}};
    add_starts_behind(t.navpoints, "$player0", 0.0f, -18.0f);
    t.navpoints.push_back({"$tigertrigger", 0.0f, 0.0f, -6.0f, 0.0f, ""});
    add_rider(t, "Tiger Rider", "WarHorse1#1", 0.0f, 6.0f);
    levels.push_back(t);
    // Where the second act's ending takes the story on: a bare clearing.
    StoryLevel e{"eleh", "demo_grass.tga", {}, {}, {}, {}, {}, {}};
    add_starts(e.navpoints, "$player0", 0.0f, 0.0f);
    levels.push_back(e);
  }
  {
    StoryLevel m{"masad", "demo_floor.tga", {}, {}, {}, {}, {}, {}};
    add_starts(m.navpoints, "$player0", 0.0f, 0.0f);
    for (auto [n, x, z] : {std::tuple{"$nath_trigger", 4.0f, 4.0f}, {"$cuttrig", 8.0f, -6.0f}, {"$nath", 8.0f, 12.0f},
                           {"$khag", 9.0f, 13.0f}, {"$uvala", 10.0f, 12.0f}, {"$gather1", 3.0f, 8.0f},
                           {"$gather2", 5.0f, 8.0f}, {"$gather3", 7.0f, 8.0f}, {"$barbarian", 10.0f, -8.0f},
                           {"$scout2", -6.0f, 6.0f}, {"$aesik", -9.0f, 0.0f}, {"$to_map", 14.0f, 0.0f}})
      m.navpoints.push_back({n, x, 0.0f, z, 0.0f, ""});
    // The scout of the lessons keeps watch over his far corner, his back to
    // the village: facing north, the party's way from the start to the
    // villagers crossed the edge of his sight, and he came for the heroes
    // before they could talk.
    constexpr float FACING_CORNER = -2.3561945f;  // towards -x and -z
    m.navpoints.push_back({"$scout", -20.0f, 0.0f, -20.0f, FACING_CORNER, ""});
    m.doors = {{"invis-door01", -4.0f, 0.0f}, {"invis-door02", 0.0f, 10.0f}, {"invis-door03", 0.0f, -10.0f}};
    // The barbarian keeps out of the way until his intro lets him go, and
    // a hero fresh from the intro can beat him; the scout of the lessons
    // waits in a far corner, out of sight of the fight.
    ScriptCharacterSpec barbarian = standing("Barbarian Fighter#$npc037", "$barbarian", true);
    barbarian.character = "Grub";
    barbarian.actions = {"\"turn hostile\" 0", "\"wait for go\"", "\"turn hostile\" 1"};
    // The villagers stand apart until the gathering sends them on to their
    // places near the hero (their label 2).
    auto villager = [](const char* name, const char* at, const char* gather) {
      ScriptCharacterSpec v = standing(name, at);
      v.actions = {"\"wait for go\"", "\"label\" 2", std::string("\"walk to\" \"") + gather + "\""};
      return v;
    };
    // Laekho, the village's own scout, waits until Khag's call (the level's
    // "LaekhoCall" event: on to his label 1) sends him to Aesik.
    ScriptCharacterSpec laekho = standing("Kasdrian Scout#$npc014", "$scout2");
    laekho.actions = {"\"wait for go\"", "\"label\" 1", "\"walk to\" \"$aesik\""};
    m.characters = {villager("Nath", "$nath", "$gather1"),
                    villager("Khag", "$khag", "$gather2"),
                    villager("Uvala", "$uvala", "$gather3"),
                    barbarian,
                    standing("Kasdrian Scout#$npc002", "$scout", true),
                    laekho,
                    standing("Aesik", "$aesik")};
    m.exits.push_back(exit_to("worldmap1", "worldmap1", 2, "$to_map"));
    levels.push_back(m);
  }
  {
    // The level table's "test" row: Orla talks there, and what she was told
    // is kept in saved games (the demo levels have no row).
    StoryLevel t{"test", "demo_floor.tga", {}, {}, {}, {}, {}, {}};
    add_starts(t.navpoints, "$player0", 0.0f, 0.0f);
    t.navpoints.push_back({"$orla", 2.5f, 0.0f, 3.5f, 0.0f, ""});
    t.characters = {standing("Orla", "$orla")};
    levels.push_back(t);
  }
  {
    // The catacombs: the two balls and the king tombs before the party, the
    // skull door beyond them (its trigger in reach of the start), Carados
    // down the hall behind.
    StoryLevel c{"Catacombs", "demo_floor.tga", {}, {}, {}, {}, {}, {}};
    add_starts_behind(c.navpoints, "$player0", 0.0f, 0.0f);
    for (auto [n, x, z] : {std::tuple{"$npc009", -16.0f, 16.0f}, {"$npc010", 16.0f, 16.0f}, {"$npc011", -16.0f, -16.0f},
                           {"$doortrigger", 0.0f, 7.0f}, {"$ctrigger", 0.0f, -12.0f}, {"$carados", 0.0f, -20.0f},
                           {DEMO_LIGHT_RING_AT, 0.0f, -22.0f}})
      c.navpoints.push_back({n, x, 0.0f, z, 0.0f, ""});
    c.doors = {knob("Puzzle-Ball01", -1.5f, 4.0f),  knob("Puzzle-Ball02", 1.5f, 4.0f),
               knob("cry_kinge", -4.0f, 4.0f),      knob("cry_kingf", 4.0f, 4.0f),
               {"cry_tombcen", 0.0f, 6.5f, 1.0f, 0.8f, 0.6f, 0.7f}, {"Puzzle-SkullDoor01", 0.0f, 11.0f}};
    // Carados keeps out of the fight until his intro lets him go.
    ScriptCharacterSpec carados = standing("Carados", "$carados", true);
    carados.character = "Grub";
    carados.actions = {"\"turn hostile\" 0", "\"wait for go\"", "\"turn hostile\" 1"};
    c.characters = {carados};
    // A cold mist down the halls; those who walk them fade into it sooner
    // than the stone does, so Carados at the far end is a pale shade in it
    // until the party comes near.
    c.fog.r = 70;
    c.fog.g = 80;
    c.fog.b = 90;
    c.fog.near_dist = 45.0f;
    c.fog.far_dist = 90.0f;
    c.fog.char_near = 6.0f;
    c.fog.char_far = 20.0f;
    levels.push_back(c);
  }
  {
    // The abbey of Odrin: the chicken yard ahead of the start, watched from
    // a camera point above it, with its two aspirants held until the party
    // comes by (their label 2 takes them to the hens).
    StoryLevel o{"OdrinExt", "demo_grass.tga", {}, {}, {}, {}, {}, {}};
    add_starts_behind(o.navpoints, "$player0", 0.0f, 0.0f);
    for (auto [n, x, y, z] : {std::tuple{"$npc058", 6.0f, 0.0f, 0.0f}, {"$camera007", 12.0f, 5.0f, -6.0f},
                              {"$chick1", 7.0f, 0.0f, 5.0f}, {"$chick2", 12.0f, 0.0f, 2.0f},
                              {"$hens1", 9.0f, 0.0f, 2.0f}, {"$hens2", 10.0f, 0.0f, -1.0f}})
      o.navpoints.push_back({n, x, y, z, 0.0f, ""});
    for (auto [who, at, hens] : {std::tuple{"Aspirant#chick1", "$chick1", "$hens1"}, {"Aspirant#chick2", "$chick2", "$hens2"}}) {
      ScriptCharacterSpec a = standing(who, at);
      a.actions = {"\"wait for go\"", "\"label\" 2", std::string("\"walk to\" \"") + hens + "\""};
      o.characters.push_back(a);
    }
    levels.push_back(o);
  }
  {
    // The besieged city of the last act, under its snow.
    StoryLevel t{"thalem3a", "demo_floor.tga", {}, {}, {}, {}, {}, {}};
    add_starts_behind(t.navpoints, "$player0", 0.0f, 0.0f);
    levels.push_back(t);
  }
  {
    // The temple of the ending: its floor before the party, with a balcony
    // 4.0 above it on either side that no way leads up to. Evil Zhorek
    // stands on the floor, Evil Ruvizo and Machival beyond him; each form
    // is held out of the fight (its label 1) until the script sends it to
    // its label 2. Zhorek leaps among the floor's and the balconies' three
    // places each, Dark Ruvizo walks among the "$tele" points at his
    // stages and Machival teleports among them.
    StoryLevel t{"TempleInt2", "demo_floor.tga", {}, {}, {}, {}, {}, {}};
    add_starts_behind(t.navpoints, "$player0", 0.0f, -16.0f);
    constexpr float FACING_START = 3.14159265f, FACING_WEST = -1.5707964f, FACING_EAST = 1.5707964f;
    for (auto [n, x, z] : {std::tuple{"$zhorek", 0.0f, 4.0f}, {"$ruvizo", -5.0f, 14.0f}, {"$machival", 5.0f, 14.0f},
                           {"$temple_01", -4.0f, 2.0f}, {"$temple_02", 0.0f, 6.0f}, {"$temple_03", 4.0f, 2.0f},
                           {"$tele_01", -8.0f, -4.0f}, {"$tele_02", 8.0f, -4.0f}, {"$tele_03", -8.0f, 8.0f},
                           {"$tele_04", 8.0f, 8.0f}, {"$tele_05", 0.0f, 14.0f}, {"$tele_06", 0.0f, -8.0f}})
      t.navpoints.push_back({n, x, 0.0f, z, FACING_START, ""});
    for (int i = 0; i < 3; i++) {
      const float z = -2.0f + 4.0f * static_cast<float>(i);
      t.navpoints.push_back({"$balc01_0" + std::to_string(i + 1), BALCONY_PLACE_X, BALCONY_TOP, z, FACING_WEST, ""});
      t.navpoints.push_back({"$balc02_0" + std::to_string(i + 1), -BALCONY_PLACE_X, BALCONY_TOP, z, FACING_EAST, ""});
    }
    t.navpoints.push_back({"$end2trig", -20.0f, 0.0f, -20.0f, 0.0f, ""});
    for (auto [form, at] : {std::pair{"Evil Zhorek", "$zhorek"}, {"Evil Ruvizo", "$ruvizo"}, {"Machival", "$machival"}}) {
      ScriptCharacterSpec c;
      c.name = form;
      c.start = at;
      c.character = form;
      c.boss = true;
      c.actions = {"\"label\" 1", "\"turn hostile\" 0", "\"wait for go\"", "\"label\" 2", "\"turn hostile\" 1"};
      t.characters.push_back(c);
    }
    levels.push_back(t);
  }
  {
    // The jade temple: "$calvektrigger" 8 ahead of the start, Calvek beyond
    // it, held until his intro's end lets him go; Calvek Oni at the far end,
    // out of the fight until the script's order (his label 1).
    StoryLevel j{"jadetemple", "demo_floor.tga", {}, {}, {}, {}, {}, {}};
    add_starts_behind(j.navpoints, "$player0", 0.0f, -12.0f);
    j.navpoints.push_back({"$calvektrigger", 0.0f, 0.0f, -4.0f, 0.0f, ""});
    j.navpoints.push_back({"$calvek", 0.0f, 0.0f, 4.0f, 3.14159265f, ""});
    j.navpoints.push_back({"$calvekoni", 0.0f, 0.0f, 20.0f, 3.14159265f, ""});
    // The riders' hall is not in the demo's temple, but the level's script
    // asks for its trigger every frame until their intro has played: it
    // stands beyond the floor's edge, further than its 24.0 from anywhere
    // the party can walk, so their scene never starts without them.
    j.navpoints.push_back({"$tgtrigger", 0.0f, 0.0f, -60.0f, 0.0f, ""});
    ScriptCharacterSpec calvek;
    calvek.name = calvek.character = "Calvek";
    calvek.start = "$calvek";
    calvek.boss = true;
    calvek.level = Jade_temple_party_level;
    calvek.actions = {"\"turn hostile\" 0", "\"wait for go\"", "\"turn hostile\" 1"};
    ScriptCharacterSpec oni = calvek;
    oni.name = oni.character = "Calvek Oni";
    oni.start = "$calvekoni";
    oni.actions = {"\"turn hostile\" 0", "\"wait for go\"", "\"label\" 1", "\"turn hostile\" 1"};
    // Qifeng, out of sight at the hall's side until Calvek Oni's fall sends
    // him (his label 1): he comes to the hall's middle, where the talk with
    // him ends the act.
    j.navpoints.push_back({"$qifeng", -12.0f, 0.0f, 14.0f, 3.14159265f, ""});
    j.navpoints.push_back({"$qifeng_meet", -3.0f, 0.0f, -2.0f, 3.14159265f, ""});
    ScriptCharacterSpec qifeng = standing("Qifeng", "$qifeng");
    qifeng.actions = {"\"show/hide\" 1", "\"wait for go\"", "\"label\" 1", "\"show/hide\" 0",
                      "\"walk to\" \"$qifeng_meet\""};
    j.characters = {calvek, oni, qifeng};
    levels.push_back(j);
  }
  {
    // The Khosani lab: the pylon room's twelve low triggers, its six pylon
    // doors behind them and the memory room's six tall runes between, before
    // the start;
    // the rooms' markers round it; Dizavadi beside the party. Two barriers
    // stand off the lava.
    StoryLevel k{"KhosaniLab", "demo_floor.tga", {}, {}, {}, {}, {}, {}};
    add_starts_behind(k.navpoints, "$player0", 0.0f, 0.0f);
    for (auto [n, x, z] : {std::tuple{"$rm1", 0.5f, 0.5f}, {"$rm2", -10.0f, -6.0f}, {"$rm4", 16.0f, -16.0f},
                           {"$rm5", 18.0f, 0.0f}, {"$rm7", -18.0f, 12.0f}, {"$rm8", -10.0f, -10.0f},
                           {"$symbol", 10.0f, -16.0f}, {"$platform", 20.0f, -20.0f}, {"$salstart", -20.0f, -20.0f},
                           {"$badplace", 0.0f, -3.0f}, {"$dizavadi", -2.5f, -1.0f}, {"$boss1", -22.0f, -22.0f},
                           {"$boss2", -16.0f, -22.5f}, {"$boss3", -22.5f, -16.0f}})
      k.navpoints.push_back({n, x, 0.0f, z, 0.0f, ""});
    for (int i = 1; i <= 6; i++) {
      char n[32];
      const float x = -5.0f + 2.0f * static_cast<float>(i - 1);
      std::snprintf(n, sizeof n, "LeftPylonTrigger-%02d", i);
      k.doors.push_back(knob(n, x, 3.0f, 0.6f));
      std::snprintf(n, sizeof n, "RightPylonTrigger-%02d", i);
      k.doors.push_back(knob(n, x + 0.8f, 3.0f, 0.6f));
      std::snprintf(n, sizeof n, "LAB-Rm3-DoorPylon%02d", i);
      k.doors.push_back({n, x + 0.4f, 9.0f, 0.6f, 2.0f, 0.3f, 2.1f});
      std::snprintf(n, sizeof n, "Lab-Rm7-Runenumber%02d", i);
      k.doors.push_back(knob(n, -2.5f + static_cast<float>(i - 1), 4.5f, 1.6f));
    }
    for (const char* d : {"Gate-Room2", "BOSS-GateA-Door01"}) k.doors.push_back({d, -10.0f, d[0] == 'G' ? -10.0f : -18.0f});
    // Gate B, the way on once the Salamanka is beaten, off its arena.
    k.doors.push_back({"BOSS-GateB-Door01", -18.0f, -12.0f});
    // The Giant Salamanka waits at the first of its three places beyond
    // "$salstart", held out of the fight until the intro there lets it go
    // (the party would take it on at first sight on the way).
    k.characters = {standing("Dizavadi", "$dizavadi"), demo_held_boss("Giant Salamanka", "$boss1")};
    k.characters.back().level = Salamanka_level;
    k.barriers = {{"avoid_lava01", {vector{12.0f, 0.0f, 4.0f}, vector{12.0f, 0.0f, 12.0f}}},
                  {"avoid_lava02", {vector{-12.0f, 0.0f, 4.0f}, vector{-12.0f, 0.0f, 12.0f}}}};
    levels.push_back(k);
  }
  {
    // The lab's second hall, Pyrul's: "$salstart" 8 ahead of the start,
    // gate A behind the party and gate B beyond Pyrul, who stands 10 past
    // "$salstart" facing the party, out of the fight until his intro's end
    // lets him go (the party would take him on at first sight).
    StoryLevel k{"KhosaniLab2", "demo_floor.tga", {}, {}, {}, {}, {}, {}};
    add_starts_behind(k.navpoints, "$player0", 0.0f, -18.0f);
    k.navpoints.push_back({"$salstart", 0.0f, 0.0f, -10.0f, 0.0f, ""});
    k.navpoints.push_back({"$pyrul", 0.0f, 0.0f, 0.0f, 3.14159265f, ""});
    // Beyond gate B the way out, to the world map: the hall allows no
    // saving once his fight has begun.
    k.navpoints.push_back({"$leave", 0.0f, 0.0f, 14.0f, 0.0f, ""});
    k.exits.push_back(exit_to("worldmap1", "worldmap1", 1, "$leave"));
    k.doors = {{"BOSS-GateA-Door01", 0.0f, -21.5f, 2.5f}, {"BOSS-GateB-Door01", 0.0f, 8.0f, 2.5f}};
    k.characters = {demo_held_boss("Pyrul", "$pyrul")};
    levels.push_back(k);
  }
  {
    // The bottom hall of Ikaemos: Titus 12 ahead of the start, facing the
    // party, out of the fight until his intro (at the party's arrival)
    // lets him go.
    StoryLevel t{"IkaemosBottomInt2", "demo_floor.tga", {}, {}, {}, {}, {}, {}};
    add_starts_behind(t.navpoints, "$player0", 0.0f, -12.0f);
    t.navpoints.push_back({"$titus", 0.0f, 0.0f, 0.0f, 3.14159265f, ""});
    t.characters = {demo_held_boss("Titus", "$titus")};
    levels.push_back(t);
  }
  add_story_route(levels);
  return levels;
}

bool demo_build_story(const std::string& root) {
  const std::string models = root + "/data/models/levels/";
  const std::string graphs = root + "/data/internal/";
  const std::string scripts = root + "/data/scripts/";
  std::error_code ec;
  for (const std::string& d : {models, graphs, scripts}) std::filesystem::create_directories(d, ec);
  for (const StoryLevel& l : story_levels()) {
    LevelBuilder b;
    const int ground = b.texture(l.ground);
    const int wood = b.texture("demo_wood.tga");
    b.max_cell = 8.0f;
    b.add_floor("ground", -24.0f, -24.0f, 24.0f, 24.0f, 0.0f, ground, MI_GROUND | MI_DECALS);
    b.max_cell = 4.0f;
    PfgLevel g;
    g.min_x = g.min_z = -24.0f;
    g.max_x = g.max_z = 24.0f;
    g.sector_splits = {0.0f};
    for (const StoryDoor& d : l.doors)
      b.add_door(d.name, vector{d.x - d.w, 0.0f, d.z - d.d}, vector{d.x + d.w, d.h, d.z + d.d},
                 vector{0.0f, -d.drop, 0.0f}, 1.0f, d.name + "_track", wood);
    for (const auto& [name, line] : l.barriers) b.add_named_points(name, line);
    for (const StoryBalcony& c : Temple_balconies) {
      if (l.name != "TempleInt2") break;
      b.add_box(c.name, vector{c.x0, 0.0f, c.z0}, vector{c.x1, BALCONY_TOP, c.z1}, wood, MI_GROUND);
      g.obstacles.push_back({{c.x0, c.z0}, {c.x1, c.z0}, {c.x1, c.z1}, {c.x0, c.z1}});
    }
    if (!b.write_file(models + l.name + ".s3d") || !pfg_write_file(graphs + l.name + ".pfg", pfg_build(g)) ||
        // (the runner cuts a script name to 16 characters before the suffix)
        !table_write_file(scripts + l.name.substr(0, 16) + "_demoscript.tbl",
                          demo_script_text(false, l.navpoints, l.characters)) ||
        !table_write_file(scripts + "demo_" + l.name + ".tbl", level_data_text({}, l.exits, {}, {}, l.fog))) {
      std::fprintf(stderr, "demo: cannot write the story level %s\n", l.name.c_str());
      return false;
    }
    // The script variants the encounters and Masad are entered with read
    // the same navpoints and characters (the runner cuts a script name to 16
    // characters before the suffix).
    for (const char* v : {"_v2", "_v3", "_v4", "_v5", "_v6", "2"}) {
      if (l.name == "worldmap1" || l.name == "Catacombs" || l.name.rfind("KhosaniLab", 0) == 0 ||
          l.name == "IkaemosBottomInt2")
        break;
      const std::string file = (l.name + v).substr(0, 16) + "_demoscript.tbl";
      if (!table_write_file(scripts + file, demo_script_text(false, l.navpoints, l.characters))) return false;
    }
  }
  for (const auto& [file, text] : story_route_dialogues())
    if (!table_write_file(scripts + file, text)) {
      std::fprintf(stderr, "demo: cannot write %s\n", file.c_str());
      return false;
    }
  return true;
}

// The world map's landmark arrow: white, pointing left, on clear ground;
// the game turns and scales it. Both art sets hold the same picture, as the
// game scales it for the screen itself.
bool demo_build_landmark_arrow(const std::string& root) {
  const std::string dir = root + "/data/interface/pc/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  constexpr int SIZE = 32;
  demo_art::Canvas c(SIZE, SIZE, demo_art::CLEAR);
  const demo_art::Rgba white{255, 255, 255};
  // The head: a triangle from its tip at the left edge to a base at x 16.
  for (int x = 1; x <= 16; x++) {
    const int half = (x - 1) * 13 / 15;
    c.fill(x, SIZE / 2 - half, 1, 2 * half + 1, white);
  }
  c.fill(16, SIZE / 2 - 4, SIZE - 18, 9, white);  // the shaft
  for (const char* suffix : {"640.tga", "1024.tga"}) {
    if (!c.write(dir + "LandmarkArrow" + suffix, true)) {
      std::fprintf(stderr, "demo: cannot write LandmarkArrow%s\n", suffix);
      return false;
    }
  }
  return true;
}

}  // namespace

DEMO_STEP(demo_build_story, DEMO_ORDER_TABLES + 320);
DEMO_STEP(demo_build_landmark_arrow, DEMO_ORDER_IMAGES + 320);
