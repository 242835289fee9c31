// The game joined up: the hooks the running game installs at start-up, each
// checked on the game's own set-up (no test kit). The engine calls a hook
// only when it is set, so an empty one makes a whole behaviour silently do
// nothing in play while every kit test passes. A hook may stay empty only
// while the subsystem that fills it is not built: it is listed below with
// its reason (the README names the same). The tables and their hooks are
// found, not listed: every struct of two or more function pointers in the
// engine's headers (hook_scan, at build time), checked in the storage its
// module registers (HOOK_TABLE), so a table or hook added later is checked
// as soon as it is declared. So are the hooks that stand alone: every
// function pointer or std::function variable at namespace scope in the
// headers and sources, checked through its module's registration
// (HOOK_SINGLE).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Objects/combat.h"
#include "Engine/Objects/doors.h"
#include "Engine/Objects/entity_death.h"
#include "Engine/Objects/entity_model_ca.h"
#include "Engine/Objects/entity_world.h"
#include "Engine/Objects/game_effects.h"
#include "Engine/Objects/objects.h"
#include "Engine/Objects/spell_cast.h"
#include "Engine/Objects/spell_hits.h"
#include "Engine/Objects/summons.h"
#include "Engine/ai/ai_component.h"
#include "Engine/ai/ai_core.h"
#include "Engine/ai/ai_driver.h"
#include "Engine/ai/ai_net.h"
#include "Engine/ai/boss_hooks.h"
#include "Engine/ai/boss_tentacles.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/cutscene_services.h"
#include "Orrimund/dialogue_services.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/multi/multi_chat.h"
#include "Orrimund/multi/multi_combat.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_objects.h"
#include "Orrimund/multi/multi_session.h"
#include "Orrimund/multi/multi_trade.h"
#include "Orrimund/player/party.h"
#include "Orrimund/screens/front_states.h"
#include "Orrimund/screens/screen_net.h"
#include "levelscripts/conversation_state.h"
#include "levelscripts/cutscene.h"
#include "levelscripts/cutscene_player.h"
#include "levelscripts/dialogue.h"
#include "levelscripts/script_world.h"
#include "tests/support/game_wiring.h"
#include "tests/support/hook_scan/scanned_tables.h"
#include "tests/support/test_files.h"
#include "quarn/os/hook_tables.h"
#include "quarn/ui/ui.h"
#include "quarn/geom/effect_mem.h"
#include "levelscripts/Scripts/script_host.h"
#include "Orrimund/screens/front_seams.h"

namespace {

// The hooks that wait for a subsystem not built yet, and why. Nothing else
// may be empty.
struct Waiting {
  const char* table;
  const char* hook;
  const char* reason;
};
constexpr const char* SCRIPTS = "the level scripts' remaining world services are not built";
constexpr const char* AI_LATER = "the AI's travelling variants, culling and object sounds are not built";
// Left empty for good: the doors then read the loaded level and the
// picker's own statistic.
constexpr const char* LEVEL_READS = "the doors read the loaded level and the picker's statistic by themselves";
// Left empty for good: the effect files' layouts (header, base flags,
// definition flags) carry no random-spin bit; only an emitter's items spin.
constexpr const char* SPIN = "an effect file has no random-spin flag: its emitters spin their own items";
// Left empty for good: nothing calls the sound-event adder, and nothing
// names the sound an object carries for a kind.
constexpr const char* SOUND_EVENTS =
    "nothing in the game adds an object's sound event or reads the timed table, and no object names a sound for a kind";
// Left empty for good: the state table gives these states no handler.
// Inactive is idle without the idle behaviour, and mount-idle is as
// inactive: what they share with idle, standing still, the driver does
// itself after every one of the three states' turns. A ridden mount goes
// as its rider drives it: the rider's ride plans and follows the path for
// both, and a handler of the mount's own would step it twice or let it go
// under him. Patrol has none.
constexpr const char* INACTIVE =
    "idle without the idle behaviour: standing still is the driver's, after the turn of idle, inactive and mount-idle";
constexpr const char* MOUNT_IDLE = "as inactive";
constexpr const char* RIDDEN_MOUNT = "the rider drives the mount: his ride plans and follows its path";
constexpr const char* NO_HANDLER = "the state runs no handler of its own";
const Waiting Waiting_hooks[] = {
    {"CutsceneGameHooks", "level_list", SCRIPTS},
    {"AiDriverHooks", "path_variant_step", AI_LATER},
    {"AiDriverHooks", "special_move_step", AI_LATER},
    {"AiDriverHooks", "sound_length", SOUND_EVENTS},
    {"AiDriverHooks", "handlers[0]", INACTIVE},
    {"AiDriverHooks", "handlers[5]", NO_HANDLER},
    {"AiDriverHooks", "handlers[11]", RIDDEN_MOUNT},
    {"AiDriverHooks", "handlers[12]", MOUNT_IDLE},
    {"DoorHooks", "find_door", LEVEL_READS},
    {"DoorHooks", "state_get", LEVEL_READS},
    {"DoorHooks", "state_set", LEVEL_READS},
    {"DoorHooks", "pick_skill", LEVEL_READS},
    {"FxLayer", "random_spin", SPIN},
};

bool waiting(const std::string& table, const std::string& hook) {
  for (const Waiting& w : Waiting_hooks)
    if (table == w.table && (hook == w.hook || std::strcmp(w.hook, "*") == 0)) return true;
  return false;
}

// Tables of function pointers that are not start-up hook tables: each
// object carries its own (a boss's module, a screen's operations) or a
// caller passes one for a single call, so no single table can be checked.
struct NotInstalled {
  const char* table;
  const char* why;
};
const NotInstalled Not_installed[] = {
    {"BossModule", "each boss module fills its own, with the hooks its boss uses"},
    {"SceneCharacter", "one per character the scene draws"},
    {"ScreenOps", "each screen's own operations"},
    {"BannerServices", "a lobby banner's rotation, passed by the lobby screen"},
    {"LobbyRoomHooks", "one per lobby room, filled by the lobby screen"},
    {"LobbyServices", "the lobby's own services, built in (lobby_services); tests pass a table of theirs"},
    {"IcamNames", "names passed to one item-camera load"},
    {"InvIdentifyCooldown", "passed to one identify call"},
    {"LevelScriptInfo", "one per level script, each its own hooks"},
    {"HookSingle", "one per single hook, registered beside it"},
};

// Test seams: a test puts its own in, the game leaves the module's own.
const Waiting Test_seams[] = {
    {"ChatHooks", "tap", "a test's tap of the chat's sent records; the game sends them to the network"},
    {"CameraWorld", "now_ms", "a test's clock; the game's is the timer's game clock"},
    {"LevelServices", "play_3d", "a test's ear; the game's is its own 3-D sound"},
    {"DialogueHooks", "talk_play", "a test's talk moves; the game's speaker plays his own"},
    {"DialogueHooks", "talk_finished", "a test's talk moves; the game's speaker plays his own"},
    {"Orrimund/multi/multi_objects.cpp", "g_tap", "a test's tap of the object records sent"},
    {"Orrimund/multi/multi_session.cpp", "g_tap", "a test's tap of the session records sent"},
    {"Orrimund/multi/multi_packet.cpp", "g_send_tap", "a test's tap of the packets sent"},
    {"quarn/network/net_debug.cpp", "g_hook", "a developer's reader of the network's debug lines; the game keeps them quiet"},
    {"quarn/os/console.cpp", "Output_hook", "a test's reader of the console; the game writes its log"},
    {"quarn/ui/ui_frame.cpp", "Mouse_source", "a test's mouse; the game's is the mouse module"},
    {"Orrimund/screens/screens.cpp", "g_mouse_source", "a test's mouse; the game's is the mouse module"},
    {"Orrimund/screens/screens.cpp", "g_sound_player", "a test's ear; the game's is its own sound"},
    {"Engine/ai/path_geometry.cpp", "Door_open_hook", "a test's doors; the game's are the level's movables"},
    {"Engine/ai/boss_hooks.cpp", "Spell_observer", "a test's watch of the spells a boss lays"},
};

bool listed_in(const Waiting* list, size_t n, const std::string& table, const std::string& hook) {
  for (size_t i = 0; i < n; i++)
    if (table == list[i].table && hook == list[i].hook) return true;
  return false;
}

// Single hooks that are no start-up hooks, by the file that defines them:
// the module or a step of play fills them, or they are entry points a
// layer looks up for itself.
struct NotStartUp {
  const char* file;
  const char* name;
  const char* why;
};
constexpr const char* LEVEL_SCRIPT = "the running level's script sets it as its level starts, and clears it";
constexpr const char* RENDERER = "the renderer fills it when it starts, with its own texture calls";
constexpr const char* GL_ENTRY = "an entry point of the GL driver, looked up by the layer itself";
const NotStartUp Singles_not_at_start_up[] = {
    {"Engine/ai/ai_core.cpp", "Planner", "the level load's pathfinding step installs the planner"},
    {"levelscripts/level_scripts.cpp", "Level_hook_init", LEVEL_SCRIPT},
    {"levelscripts/level_scripts.cpp", "Level_hook_frame", LEVEL_SCRIPT},
    {"levelscripts/level_scripts.cpp", "Level_hook_exit", LEVEL_SCRIPT},
    {"levelscripts/level_scripts.cpp", "Level_hook_use", LEVEL_SCRIPT},
    {"levelscripts/level_scripts.cpp", "Level_hook_second_check", LEVEL_SCRIPT},
    {"levelscripts/level_scripts.cpp", "Level_hook_event", LEVEL_SCRIPT},
    {"levelscripts/script_ops.cpp", "Kept_frame_hook", "keeps the level script's frame hook while a scene holds it"},
    {"levelscripts/Scripts/script_host_game.cpp", "Popup_done", "the continuation of the script's popup on screen"},
    {"Orrimund/multi/multi_game.cpp", "g_game_over_ok", "the continuation of the game-over popup on screen"},
    {"quarn/bmpman/bmpman.cpp", "lp_callback", "the loading bar's step while a level loads"},
    {"quarn/vfile/vfile.cpp", "g_open_trace_hook", "the load report's count of files while a level loads"},
    {"quarn/bmpman/bmpman.cpp", "bm_texture_release", RENDERER},
    {"quarn/bmpman/bmpman.cpp", "bm_texture_mark_dirty", RENDERER},
    {"quarn/bmpman/targautils.cpp", "g_get_clip", RENDERER},
    {"quarn/bmpman/targautils.cpp", "g_read_screen", RENDERER},
    {"quarn/gr/opengl/gr_opengl.cpp", "Gl_active_texture_arb", GL_ENTRY},
    {"quarn/gr/opengl/gr_opengl.cpp", "Gl_client_active_texture_arb", GL_ENTRY},
    {"quarn/platform/d3d7.cpp", "Active_texture", GL_ENTRY},
    {"quarn/platform/d3d7.cpp", "Multi_tex_coord", GL_ENTRY},
    {"quarn/platform/d3d7.cpp", "Fog_coord", GL_ENTRY},
    {"quarn/geom/effect_mem.cpp", "g_relocate",
     "the effect instances install none: a definition needs nothing told as its image arrives"},
    {"Orrimund/multi/multi_packet.cpp", "g_rate_hook",
     "the traffic-rate display's; the game shows none, so every tracked record is refused"},
};

bool single_not_at_start_up(const std::string& file, const std::string& name) {
  for (const NotStartUp& n : Singles_not_at_start_up)
    if (file == n.file && name == n.name) return true;
  return false;
}

struct Report {
  std::vector<std::string> empty;         // table.hook
  std::vector<std::string> listed;        // waiting hooks the game has filled after all
  std::vector<std::string> unregistered;  // tables the headers declare that no module registers
  std::vector<std::string> stale;         // list entries naming no table or hook
};

bool hook_set(const void* table, size_t offset) {
  void* p = nullptr;
  std::memcpy(&p, static_cast<const char*>(table) + offset, sizeof p);
  return p != nullptr;
}

const ScannedTable* scanned(const std::string& type) {
  for (int i = 0; i < Num_scanned_tables; i++)
    if (type == Scanned_tables[i].type) return &Scanned_tables[i];
  return nullptr;
}

bool has_hook(const std::string& table, const std::string& hook) {
  const ScannedTable* t = scanned(table);
  if (!t) return false;
  for (int h = 0; h < t->num_hooks; h++) {
    const ScannedHook& sh = t->hooks[h];
    if (!sh.array && hook == sh.name) return true;
    for (size_t k = 0; sh.array && k < sh.count; k++)
      if (hook == std::string(sh.name) + "[" + std::to_string(k) + "]") return true;
  }
  return false;
}

// Every table the headers declare, checked in the storage its module
// registered: the tables and their hooks come from the build-time scan.
Report check_every_table() {
  Report r;
  for (int i = 0; i < Num_scanned_tables; i++) {
    const ScannedTable& t = Scanned_tables[i];
    const void* table = hook_table_find(t.type);
    if (!table) {
      const bool exempt = std::any_of(std::begin(Not_installed), std::end(Not_installed),
                                      [&](const NotInstalled& n) { return std::strcmp(n.table, t.type) == 0; });
      if (!exempt) r.unregistered.push_back(std::string(t.type) + " (" + t.header + ")");
      continue;
    }
    for (int h = 0; h < t.num_hooks; h++) {
      const ScannedHook& sh = t.hooks[h];
      for (size_t k = 0; k < sh.count; k++) {
        const std::string name = sh.array ? std::string(sh.name) + "[" + std::to_string(k) + "]" : sh.name;
        const bool set = hook_set(table, sh.offset + k * sizeof(void (*)()));
        const bool excused = waiting(t.type, name) ||
                             listed_in(Test_seams, std::size(Test_seams), t.type, name);
        if (!set && !excused) r.empty.push_back(std::string(t.type) + "." + name);
        if (set && excused) r.listed.push_back(std::string(t.type) + "." + name);
      }
    }
  }
  // The hooks that stand alone, each where its module registered it.
  for (int i = 0; i < Num_scanned_singles; i++) {
    const ScannedSingle& s = Scanned_singles[i];
    const std::string where = std::string(s.name) + " (" + s.file + ")";
    const HookSingle* h = hook_single_find(s.file, s.name);
    if (!h) {
      r.unregistered.push_back(where);
      continue;
    }
    if (single_not_at_start_up(s.file, s.name)) continue;
    const bool seam = listed_in(Test_seams, std::size(Test_seams), s.file, s.name);
    if (!h->is_set() && !seam) r.empty.push_back(where);
    if (h->is_set() && seam) r.listed.push_back(where);
  }
  auto scanned_single = [](const char* file, const char* name) {
    for (int i = 0; i < Num_scanned_singles; i++)
      if (std::strcmp(Scanned_singles[i].file, file) == 0 && std::strcmp(Scanned_singles[i].name, name) == 0)
        return true;
    return false;
  };
  for (const NotStartUp& n : Singles_not_at_start_up)
    if (!scanned_single(n.file, n.name)) r.stale.push_back(std::string(n.file) + ": " + n.name);
  for (const Waiting& w : Test_seams)
    if (!has_hook(w.table, w.hook) && !scanned_single(w.table, w.hook))
      r.stale.push_back(std::string(w.table) + "." + w.hook);
  for (const Waiting& w : Waiting_hooks)
    if (!has_hook(w.table, w.hook)) r.stale.push_back(std::string(w.table) + "." + w.hook);
  for (const NotInstalled& n : Not_installed)
    if (!scanned(n.table) || hook_table_find(n.table)) r.stale.push_back(n.table);
  return r;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += "\n  " + x;
  return s;
}

// The game's start-up, as the program runs it, with the level's own
// services that come with its load: entities and dropped items look for the
// loaded level's floor.
void start_up() {
  entity_model_use_characters();  // start-up poses entities on character models
  effects_init();                 // the effect pools fill the preload queue's builders
  objects_init();                 // the object pools: dropped items reach containers
  game_wiring_install();
  ground_item_set_floor_probe(nullptr);
  for (int i = 0; i < Num_level_load_steps; i++)
    if (std::strcmp(Level_load_steps[i].name, "characters") == 0) Level_load_steps[i].run();
}

}  // namespace

TEST(GameWiring, EveryHookTheGameInstallsIsSetOrWaitsForItsSubsystem) {
  start_up();
  Report r = check_every_table();
  if (!ground_item_floor_probe()) r.empty.push_back("ground_item_floor_probe (the level load's characters step)");
  if (!ui_sound_player()) r.empty.push_back("ui_sound_player (start-up's UI sounds)");
  EXPECT_TRUE(r.unregistered.empty()) << "hook tables no module registers (HOOK_TABLE beside the storage):"
                                      << joined(r.unregistered);
  EXPECT_TRUE(r.stale.empty()) << "listed here but no such table or hook:" << joined(r.stale);
  EXPECT_TRUE(r.empty.empty()) << "hooks the game leaves empty:" << joined(r.empty);
  EXPECT_TRUE(r.listed.empty()) << "hooks listed as waiting that the game fills:" << joined(r.listed);
}

// Each single hook the game sets, emptied alone, is reported by the check
// as the one hook left empty; set again, the check passes.
TEST(GameWiring, EmptyingAnySingleHookTheGameSetsFailsTheCheck) {
  start_up();
  ASSERT_TRUE(check_every_table().empty.empty());
  int checked = 0;
  for (int i = 0; i < Num_scanned_singles; i++) {
    const ScannedSingle& s = Scanned_singles[i];
    const HookSingle* h = hook_single_find(s.file, s.name);
    ASSERT_NE(h, nullptr) << s.name << " (" << s.file << ")";
    if (!h->is_set()) continue;
    h->empty();
    const Report r = check_every_table();
    h->restore();
    const std::vector<std::string> expected = {std::string(s.name) + " (" + s.file + ")"};
    if (single_not_at_start_up(s.file, s.name)) {
      EXPECT_TRUE(r.empty.empty()) << s.name << " is no start-up hook:" << joined(r.empty);
      continue;
    }
    EXPECT_EQ(r.empty, expected);
    checked++;
  }
  EXPECT_TRUE(check_every_table().empty.empty());
  EXPECT_GT(checked, 0);
}

// The build-time scan on a file of every shape a single hook takes and of
// the shapes that look like one but are none, spelled out here: it lists
// exactly the hooks, so a hook of any of these shapes added to any layer is
// checked without anyone naming it.
TEST(HookScan, FindsEverySingleHookShapeAndNothingElse) {
  const char* bin = test_bin_dir();
  ASSERT_NE(bin, nullptr);
  const std::string root = fresh_temp_dir("hook_scan");
  std::filesystem::create_directories(root + "/Engine");
  {
    std::ofstream f(root + "/Engine/shapes.cpp", std::ios::binary);
    f << "#include <functional>\n"
         "using Plain = void (*)(int);\n"
         "using Held = std::function<void(int)>;\n"
         "typedef int (*Counted)();\n"
         "namespace {\n"
         "std::function<void()> Function_hook;\n"
         "std::function<int(int, int)> Function_with_body = [](int a, int b) { return a + b; };\n"
         "Held Held_a = nullptr, Held_b;\n"
         "Plain Plain_a = nullptr, Plain_b{};\n"
         "Counted Counted_hook = nullptr;\n"
         "void (*Pointer_hook)(int) = nullptr;\n"
         "// void (*Commented)() = nullptr;\n"
         "const char* Text = \"void (*Quoted)() = nullptr;\";\n"
         "const Plain Constant = nullptr;\n"
         "constexpr void (*Constant_pointer)() = nullptr;\n"
         "void (*const Fixed)() = nullptr;\n"
         "void (*Dispatch[4])() = {};\n"
         "Plain returns_one(int x);\n"
         "void body() { static void (*Local)() = nullptr; (void)Local; }\n"
         "struct Table { void (*member)(); Plain other; };\n"
         "}  // namespace\n"
         "namespace outer { inline namespace inner {\n"
         "void (*Nested_hook)() = nullptr;\n"
         "} }\n"
         "extern void (*Declared_only)();\n"
         "void (*Global_hook)() = nullptr;\n"
         "Plain make(int) { return nullptr; }\n";
  }
  const std::string out = root + "/scanned.cpp";
  const std::string command = std::string(bin) + "/hook_scan " + out + " " + root + " " + root + "/Engine/shapes.cpp";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string text = read_file(out);
  std::vector<std::string> found;
  for (size_t at = text.find("{\""); at != std::string::npos; at = text.find("{\"", at + 1)) {
    const size_t end = text.find('"', at + 2);
    found.push_back(text.substr(at + 2, end - at - 2));
  }
  const std::vector<std::string> expected = {"Function_hook", "Function_with_body", "Held_a", "Held_b",
                                             "Plain_a", "Plain_b", "Counted_hook", "Pointer_hook",
                                             "Nested_hook", "Global_hook"};
  EXPECT_EQ(found, expected) << text;
  EXPECT_NE(text.find("{\"Pointer_hook\", \"Engine/shapes.cpp\"}"), std::string::npos) << text;
}
