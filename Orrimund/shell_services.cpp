/*
 * Fills one hook table for the party and one for game state, screens and the level clock, then
 * hands each to the shell after its last assignment. Functions whose signature already fits are
 * assigned directly, and lambdas adapt the rest. The lambdas read globals such as Selected_entity
 * and Level_time when called, so a script sees the value of that moment and not the one at
 * installation.
 */
#include "Orrimund/shell_services.h"

#include "Engine/Objects/living_entity.h"
#include "Orrimund/control/world_input.h"
#include "Orrimund/gameplay.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/player/party.h"
#include "Orrimund/screens/automap_screen.h"
#include "Orrimund/screens/inventory_rules.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/text_box.h"
#include "levelscripts/shell.h"

void shell_install() {
  ShellPartyHooks p;
  p.selected = [] { return Selected_entity; };
  p.selected_record = [] { return Selected_record; };
  p.first = party_first;
  p.next = party_next;
  p.member_entity = member_entity;
  p.member_type = [](const PlayerRecord* r) { return static_cast<int>(r->type); };
  p.member_held = [](const PlayerRecord* r) { return (r->flags & PR_HOLD) != 0; };
  p.add_skill_points = [](PlayerRecord* r, int points) { r->unspent_skill_points += points; };
  // Party_hooks is tested on each call, so a handler set after this installation is still used.
  // Without one the points go straight onto the entity's total.
  p.add_experience = [](living_entity* e, int points) {
    if (Party_hooks.add_experience) Party_hooks.add_experience(e, points);
    else e->experience += static_cast<uint32_t>(points);
  };
  p.select = party_select_member;
  p.add_member = [](const char* name) { return party_add_member(name) != nullptr; };
  p.remove_member = party_remove_member;
  p.hero_create = [](const char* name, int level) { hero_create(name, level, false, true, -1); };
  p.set_combat_ready = party_set_combat_ready;
  shell_set_party_hooks(p);

  ShellHooks s;
  s.state_request = game_state_request;
  s.state_current = game_state_current;
  s.ui_mode_enter = [] { enter_ui_mode(0, 0); };
  s.ui_mode_leave = leave_ui_mode;
  s.ui_mode = [] { return in_ui_mode() != 0; };
  // The caller picks the texts, buttons and answer function; the position and POPUP_PAUSES are the
  // same for each popup raised through this hook.
  s.popup = [](const char* title, const char* text, int buttons, const char* const* labels,
               int (*answer)(int button)) { MessagePopup(title, text, -1, -1, buttons, labels, answer, POPUP_PAUSES); };
  s.popup_open = popup_is_open;
  s.hud_message = [](const char* text) { hud_message(text); };
  s.text_box_glance = text_box_glance_post;
  s.automap_mask = [](bool on) { Map_mask = on; };
  s.inv_window_slot = inv_window_slot;
  s.inv_drop_windows = inv_drop_windows;
  s.inv_may_equip = inv_may_equip;
  s.ray_pick_level = ray_pick_level;
  s.level_time = [] { return Level_time; };
  s.level_time_reset = [] { Level_time = 0.0f; };
  shell_set_hooks(s);
}
