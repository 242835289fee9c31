#include "Orrimund/multi/lobby_states.h"

#include <cstdio>
#include <cstring>

#include "Engine/gameflags.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/multi/multi_config.h"
#include "Orrimund/multi/multi_game.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_tracker.h"
#include "Orrimund/screens/level_select_screen.h"
#include "Orrimund/screens/screens.h"
#include "quarn/gr/gr.h"
#include "quarn/math/floatops.h"
#include "quarn/os/console.h"
#include "quarn/os/registry.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"

LobbyRoom Lobby_room;
BannerRotation Lobby_banner;

namespace {
int g_previous = GS_NONE;

bool drawing() { return gr_is_initialised(); }

void lobby_screen_frame() {
  const int key = menu_frame_input();
  screen_process_input(key);
  if (drawing()) {
    gr_reset_clip();
    gr_clear();
    screen_render();
  }
}

void multi_char_enter() { set_screen(SCREEN_MULTI_CREATE, nullptr); }
void leave_to_hud() { set_screen(SCREEN_HUD, nullptr); }

void chat_enter() { lobby_chat_init(g_previous); }
void chat_frame() {
  const int key = menu_frame_input();
  screen_process_input(key);
  lobby_chat_step();
  if (drawing()) {
    gr_reset_clip();
    gr_clear();
    screen_render();
  }
}

void gamelist_enter() {
  if (!multi_browser_active()) multi_browser_init();
  set_screen(SCREEN_GAME_LIST, nullptr);
}
void gamelist_frame() {
  const int key = menu_frame_input();
  screen_process_input(key);
  multi_browser_frame();
  if (drawing()) {
    gr_reset_clip();
    gr_clear();
    screen_render();
  }
}
void gamelist_leave() {
  g_previous = GS_LOBBY_GAME_LIST;
  multi_browser_shutdown();
}

void create_enter() { set_screen(SCREEN_CREATE_GAME, nullptr); }

// The pre-game room: the lobby's chat server is left behind (the game's
// own chat takes over) and the chat room starts afresh after it.
void levelselect_enter() {
  g_previous = GS_NONE;
  Lobby_room.end();
  multi_end_pending_join_entering_room();
  set_screen(SCREEN_LEVEL_SELECT, nullptr);
}
void levelselect_frame() {
  const int key = menu_frame_input();
  screen_process_input(key);
  level_select_take_chat();
  if (drawing()) {
    gr_reset_clip();
    gr_clear();
    screen_render();
  }
}

void fill_if_empty(int state, const GameStateOps& ops) {
  const GameStateOps now = game_state_get_ops(state);
  if (!now.enter && !now.frame && !now.leave) game_state_set_ops(state, ops);
}

void tracker_channel(const char* channel) {
  if (tracker_poll_on()) tracker_send_lobby_block(channel);
}

// The tracker's value for a channel goes beside its entry.
void tracker_value(const char* channel, uint32_t value) {
  for (LobbyChannelEntry& c : Lobby_room.channels) {
    if (std::strncmp(c.name, channel, LOBBY_NAME_SIZE - 1) == 0) c.tracker_value = static_cast<int32_t>(value);
  }
}

// What the chat room holds, for a developer (and the end-to-end runs).
ConsoleCommand cc_lobby_status("lobby_status", "Shows the chat room's status, channels, users and lines", [] {
  if (!Console_run && !Console_status) return;
  console_printf("Lobby state %d status: %s\n", game_state_current(), Lobby_room.status_text().c_str());
  for (const LobbyChannelEntry& c : Lobby_room.channels) {
    console_printf("Lobby channel %s users %d value %d topic %s\n", c.name, c.users, c.tracker_value,
                   c.display.c_str());
  }
  for (const std::string& u : Lobby_room.users) console_printf("Lobby user %s\n", u.c_str());
  const ChatWindow& w = Lobby_room.window;
  for (int i = 0; i < w.count(); i++) console_printf("Lobby line %d: %s\n", w.line(i).style, w.line(i).text);
  console_printf("Lobby banner %s bitmap %d\n", Lobby_banner.name().c_str(), Lobby_banner.bitmap());
});

ConsoleCommand cc_lobby("lobby", "Goes to the online lobby's multiplayer character screen", [] {
  if (!Console_run) return;
  game_state_request(GS_MULTI_CHARACTER_SELECT);
});
}  // namespace

void lobby_chat_init(int previous_state) {
  if (previous_state == GS_LOBBY_GAME_LIST) {
    // Back from the game list: the connection, channels and users stay.
    g_previous = GS_NONE;
    set_screen(SCREEN_LOBBY_CHAT, nullptr);
    return;
  }
  g_previous = GS_NONE;
  game_flags_clear(GF_SINGLE_PLAYER);
  game_flags_set(GF_NETWORKED);
  const MpCharacterEntry* c = mp_selected_character(true);
  Lobby_room.client->port = Multi_config.chat_port;
  Lobby_room.hooks.tracker_channel_query = tracker_channel;
  tracker_set_channel_hook(tracker_value);
  Lobby_room.begin(Multi_config.chat_tracker, c ? c->header.name : "", c != nullptr);
  set_screen(SCREEN_LOBBY_CHAT, nullptr);
}

void lobby_chat_step() { Lobby_room.frame(); }

void lobby_chat_close(int next_state) {
  if (next_state == GS_LOBBY_GAME_LIST) {
    if (Lobby_room.current >= 0) {
      std::snprintf(Lobby_room.lobby_text, sizeof Lobby_room.lobby_text, "%s",
                    Lobby_room.channels[static_cast<size_t>(Lobby_room.current)].name);
      std::snprintf(Lobby_room.tracker_filter, sizeof Lobby_room.tracker_filter, "%s", Lobby_room.lobby_text);
    }
    return;
  }
  Lobby_room.end();
  // A game joined or made from the room goes on in the game's own room:
  // single-player flags there would stop its network frame, and the host
  // would wait for this machine (or drop it) while it heard nothing more.
  if (Net_player) return;
  game_flags_clear(GF_NETWORKED);
  game_flags_set(GF_SINGLE_PLAYER);
}

bool lobby_create_game_send(const char* name, const char* password, int max_players, int difficulty,
                            int levels_below, int levels_above) {
  if (!multi_host_game(name, password, max_players, difficulty, levels_below, levels_above)) return false;
  // The game is listed with the table's first level until the host picks.
  multi_set_game_level(0);
  Netgame.factor = frand_range(0.8f, 1.2f);
  Multi_host_id = Net_player ? Net_player->player_id : 0;
  return true;
}

void lobby_states_install() {
  fill_if_empty(GS_MULTI_CHARACTER_SELECT, {multi_char_enter, lobby_screen_frame, nullptr});
  fill_if_empty(GS_LOBBY_CHAT, {chat_enter, chat_frame, [] { lobby_chat_close(game_state_requested()); }});
  fill_if_empty(GS_LOBBY_GAME_LIST, {gamelist_enter, gamelist_frame, gamelist_leave});
  fill_if_empty(GS_LOBBY_CREATE_GAME, {create_enter, lobby_screen_frame, leave_to_hud});
  // The network layer's bare waiting row (no enter) gives way to the room.
  if (!game_state_get_ops(GS_LOBBY_LEVEL_SELECT).enter)
    game_state_set_ops(GS_LOBBY_LEVEL_SELECT, {levelselect_enter, levelselect_frame, leave_to_hud});
}
