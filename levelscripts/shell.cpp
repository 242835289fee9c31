/*
 * Keeps two private tables of function pointers and forwards each free function to the matching
 * hook. Without its hook a query gives an empty answer (null, false, -1, GS_NONE or 0 seconds) and
 * a command does nothing. Hooks with no forwarding function, such as popup or add_experience, are
 * reached through shell() or shell_party(), where the caller must test the pointer first.
 */
#include "levelscripts/shell.h"

#include "quarn/os/hook_tables.h"

namespace {
ShellPartyHooks Party;
HOOK_TABLE(ShellPartyHooks, Party);
ShellHooks Shell;
HOOK_TABLE(ShellHooks, Shell);
}  // namespace

// Replaces the whole table, so a hook left unset in h becomes null even if an earlier call had
// filled it.
void shell_set_party_hooks(const ShellPartyHooks& h) { Party = h; }
void shell_set_hooks(const ShellHooks& h) { Shell = h; }
const ShellPartyHooks& shell_party() { return Party; }
const ShellHooks& shell() { return Shell; }

living_entity* shell_selected() { return Party.selected ? Party.selected() : nullptr; }
PlayerRecord* shell_selected_record() { return Party.selected_record ? Party.selected_record() : nullptr; }
PlayerRecord* shell_party_first() { return Party.first ? Party.first() : nullptr; }
// A null record yields null, so a walk can pass on whatever shell_party_first() gave and still
// end.
PlayerRecord* shell_party_next(PlayerRecord* r) { return r && Party.next ? Party.next(r) : nullptr; }
living_entity* shell_member_entity(const PlayerRecord* r) {
  return r && Party.member_entity ? Party.member_entity(r) : nullptr;
}
int shell_member_type(const PlayerRecord* r) { return r && Party.member_type ? Party.member_type(r) : -1; }
bool shell_member_held(const PlayerRecord* r) { return r && Party.member_held && Party.member_held(r); }
void shell_member_add_skill_points(PlayerRecord* r, int points) {
  if (r && Party.add_skill_points) Party.add_skill_points(r, points);
}
void shell_party_select(PlayerRecord* r) {
  if (Party.select) Party.select(r);
}
bool shell_party_add(const char* name) { return Party.add_member && Party.add_member(name); }
bool shell_party_remove(const char* name) { return Party.remove_member && Party.remove_member(name); }
void shell_hero_create(const char* name, int level) {
  if (Party.hero_create) Party.hero_create(name, level);
}
void shell_party_combat_ready(bool on) {
  if (Party.set_combat_ready) Party.set_combat_ready(on);
}

void shell_state_request(int state) {
  if (Shell.state_request) Shell.state_request(state);
}
int shell_state_current() { return Shell.state_current ? Shell.state_current() : GS_NONE; }
void shell_ui_mode_enter() {
  if (Shell.ui_mode_enter) Shell.ui_mode_enter();
}
void shell_ui_mode_leave() {
  if (Shell.ui_mode_leave) Shell.ui_mode_leave();
}
bool shell_ui_mode() { return Shell.ui_mode && Shell.ui_mode(); }
// Without the hook the answer is -1 with hit and face left unwritten, so read them only after
// testing the result.
int shell_ray_pick_level(const vector& origin, const vector& direction, float far, vector* hit, int* face) {
  return Shell.ray_pick_level ? Shell.ray_pick_level(origin, direction, far, hit, face) : -1;
}
float shell_level_time() { return Shell.level_time ? Shell.level_time() : 0.0f; }
void shell_level_time_reset() {
  if (Shell.level_time_reset) Shell.level_time_reset();
}
