/*
 * Routes what the lobby's game screens ask of the networked game through one table of function
 * pointers. The game's own table is built once, on first use, and a table given to
 * lobby_set_services stands in for it until null is given. The list double click and the key
 * filter keep apart from that table.
 */
#include "Orrimund/screens/lobby_services.h"

#include <cstdio>

#include "Orrimund/multi/lobby_states.h"
#include "Orrimund/multi/multi_chat.h"
#include "Orrimund/multi/multi_game.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_session.h"
#include "quarn/os/key.h"
#include "quarn/os/mouse.h"
#include "quarn/os/timer.h"

namespace {
LobbyServices game_services() {
  LobbyServices s;
  s.character = [](LobbyCharacterInfo* out) {
    const MpCharacterEntry* c = mp_selected_character(false);
    if (!c) return false;
    std::snprintf(out->name, sizeof out->name, "%s", c->header.name);
    out->unlocks = c->header.member_value;
    out->level = static_cast<int>(c->header.level);
    return true;
  };
  s.game_count = multi_browser_count;
  s.game_at = multi_browser_at;
  s.refresh = multi_browser_refresh;
  s.join = multi_send_jn_rqst;
  s.create = lobby_create_game_send;
  s.kick = [](int index) { multi_kick_player(multi_list_at(index), KICK_KICKED); };
  s.leave = [](int reason) { multi_leave_game(reason, false); };
  s.begin = multi_try_start;
  s.set_level = multi_set_game_level;
  s.send_chat = chatline_send;
  return s;
}

const LobbyServices* g_override = nullptr;
}  // namespace

// Only the pointer is kept, so the caller's table must outlive its use here.
void lobby_set_services(const LobbyServices* services) { g_override = services; }

const LobbyServices& lobby_services() {
  static const LobbyServices own = game_services();
  return g_override ? *g_override : own;
}

LobbyCharacterInfo lobby_character() {
  LobbyCharacterInfo c;
  const LobbyServices& s = lobby_services();
  // A service that fails may already have written part of c, so c is blanked again.
  if (!s.character || !s.character(&c)) c = LobbyCharacterInfo{};
  return c;
}

bool ListDoubleClick::press(int entry_pressed) {
  const uint32_t now = timer_get(1000);
  const bool twice = entry_pressed == entry && now - at_ms <= static_cast<uint32_t>(MOUSE_DBL_CLICK_MS);
  // A completed double click forgets the entry, so a third quick press counts as a first one.
  entry = twice ? -1 : entry_pressed;
  at_ms = now;
  return twice;
}

char lobby_key_char(int key) {
  const int c = key_to_ascii(key);
  return c >= 32 && c < 127 ? static_cast<char>(c) : 0;
}
