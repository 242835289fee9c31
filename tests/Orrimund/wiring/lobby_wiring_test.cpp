// The online lobby through the game's own set-up: the rows of states 10 to
// 13 and screens 11 and 16 are there, the multiplayer character screen
// lists, creates, deletes and selects player files, and the chat room's
// state connects to a chat server the test starts, keeps its connection
// over a visit to the game list and ends it on leaving. A game joined from
// the chat room, as a player who left one joins it again, goes on in the
// game's own room and hears its host there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Engine/gameflags.h"
#include "Orrimund/fs_paths.h"
#include "Orrimund/gamestate.h"
#include "Orrimund/multi/lobby_states.h"
#include "Orrimund/multi/multi_config.h"
#include "Orrimund/multi/multi_game.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_packet.h"
#include "Orrimund/multi/multi_session.h"
#include "Orrimund/player/party.h"
#include "Orrimund/player/plr_file.h"
#include "Orrimund/screens/lobby_chat_screen.h"
#include "Orrimund/screens/lobby_services.h"
#include "Orrimund/screens/multi_char_screen.h"
#include "Orrimund/screens/popup.h"
#include "Orrimund/screens/screens.h"
#include "quarn/os/key.h"
#include "quarn/os/registry.h"
#include "quarn/vfile/path_types.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/game_wiring.h"
#include "tests/support/le_bytes.h"
#include "tests/support/lobby_servers.h"
#include "tests/support/net_test_kit.h"
#include "tests/support/temp_registry.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"

namespace {
class Lobby : public WorldTest {
 protected:
  TempRegistryFile registry{"lobby"};
  std::filesystem::path root;
  void SetUp() override {
    os_reg_set_root("Quorvane", "Orrimund Demo");
    vfile_shutdown();
    root = fresh_temp_dir("lobby");
    vfile_set_root(root.c_str(), false);
    fs_register_path_types();
    GameFlags = GF_SINGLE_PLAYER;
    party_init();
    game_wiring_install();
  }
  void TearDown() override {
    popup_close();
    Lobby_room.end();
    party_free_all();
    vfile_shutdown();
    std::filesystem::remove_all(root);
  }
};

TEST_F(Lobby, TheStatesAndScreensAreThere) {
  for (int s = GS_MULTI_CHARACTER_SELECT; s <= GS_LOBBY_LEVEL_SELECT; s++) {
    const GameStateOps o = game_state_get_ops(s);
    EXPECT_TRUE(o.enter && o.frame) << s;
  }
  for (int screen : {SCREEN_MULTI_CREATE, SCREEN_LOBBY_CHAT, SCREEN_GAME_LIST, SCREEN_CREATE_GAME, SCREEN_LEVEL_SELECT}) {
    EXPECT_TRUE(set_screen(screen, nullptr)) << screen;
    EXPECT_EQ(screen_get_current(), screen);
  }
  set_screen(SCREEN_HUD, nullptr);
}

TEST_F(Lobby, TheGameScreensUseTheGamesOwnServices) {
  const LobbyServices& s = lobby_services();
  EXPECT_TRUE(s.character && s.game_count && s.game_at && s.refresh && s.join && s.create && s.kick && s.leave &&
              s.begin && s.set_level && s.send_chat);
  // The character is the one the registry names, with its unlock word.
  ASSERT_EQ(plr_create("Aria", 1, ""), PLR_OK);
  ASSERT_EQ(os_reg_write_string(nullptr, "Multiplayer Char", "Aria.plr"), 0);
  ASSERT_NE(mp_selected_character(true), nullptr);
  const LobbyCharacterInfo c = lobby_character();
  EXPECT_STREQ(c.name, "Aria");
  EXPECT_EQ(c.unlocks, mp_selected_character(false)->header.member_value);
  EXPECT_EQ(c.level, static_cast<int>(mp_selected_character(false)->header.level));
  // State 14 opens the pre-game room.
  const GameStateOps room = game_state_get_ops(GS_LOBBY_LEVEL_SELECT);
  ASSERT_NE(room.enter, nullptr);
  room.enter();
  EXPECT_EQ(screen_get_current(), SCREEN_LEVEL_SELECT);
  set_screen(SCREEN_HUD, nullptr);
}

TEST(MultiCharRules, NamesAndDescriptions) {
  struct Case {
    const char* before;
    char c;
    bool ok;
  } names[] = {{"", 'a', true},  {"", 'Z', true},  {"", '_', true},  {"", '7', false}, {"", '-', false},
               {"", ' ', false}, {"a", '7', true}, {"a", '-', true}, {"a", '_', true}, {"a", ' ', false},
               {"a", '.', false}, {"a", '/', false}};
  for (const Case& k : names) EXPECT_EQ(mpchar_name_accepts(k.before, k.c), k.ok) << k.before << "+" << k.c;
  EXPECT_TRUE(mpchar_name_accepts(std::string(30, 'a'), 'b'));
  EXPECT_FALSE(mpchar_name_accepts(std::string(31, 'a'), 'b'));
  EXPECT_FALSE(mpchar_description_accepts("", ' '));
  EXPECT_TRUE(mpchar_description_accepts("a", ' '));
  EXPECT_TRUE(mpchar_description_accepts(std::string(254, 'd'), 'x'));
  EXPECT_FALSE(mpchar_description_accepts(std::string(255, 'd'), 'x'));
  EXPECT_EQ(mpchar_create_message(0), nullptr);
  EXPECT_STREQ(mpchar_create_message(1), "Player already exists.");
  EXPECT_STREQ(mpchar_create_message(2), "Unable to create player directory.");
  EXPECT_STREQ(mpchar_create_message(3), "Unable to open file for writing.");
}

void type_name(const char* s) {
  for (; *s; s++) mpchar_type_name(*s);
}

TEST_F(Lobby, CharactersAreCreatedSelectedAndDeleted) {
  mpchar_open();
  EXPECT_EQ(mpchar_count(), 0);
  EXPECT_FALSE(mpchar_select_shown());
  EXPECT_FALSE(mpchar_select_pressed());
  type_name("7Aria-2");  // the digit first is refused
  EXPECT_EQ(mpchar_new_name(), "Aria-2");
  EXPECT_FALSE(mpchar_create_shown());
  EXPECT_EQ(mpchar_create(), -1);
  mpchar_choose_hero(2);
  EXPECT_TRUE(mpchar_create_shown());
  mpchar_type_description(' ');
  mpchar_type_description('A');
  EXPECT_EQ(mpchar_create(), 0);
  ASSERT_EQ(mpchar_count(), 1);
  EXPECT_STREQ(mpchar_name(0), "Aria-2");
  EXPECT_EQ(mpchar_selected(), 0);
  EXPECT_EQ(mpchar_new_name(), "");
  PlrHeader h;
  ASSERT_EQ(plr_read_header(&h, "Aria-2.plr"), PLR_OK);
  EXPECT_EQ(h.hero_type, 2u);
  EXPECT_STREQ(h.description, "A");
  // The same name again: the writer's answer 1 in an Error popup.
  type_name("Aria-2");
  mpchar_choose_hero(0);
  EXPECT_EQ(mpchar_create(), 1);
  EXPECT_TRUE(popup_is_open());
  EXPECT_STREQ(popup_title(), "Error");
  EXPECT_STREQ(popup_text(), "Player already exists.");
  popup_close();
  // Select stores the choice and asks for the chat room.
  EXPECT_TRUE(mpchar_select_pressed());
  char stored[64] = {};
  ASSERT_EQ(os_reg_read_string(nullptr, "Multiplayer Char", stored, sizeof stored), 0);
  EXPECT_STREQ(stored, "Aria-2.plr");
  EXPECT_EQ(game_state_requested(), GS_LOBBY_CHAT);
  // Reopened, the remembered character is selected again.
  mpchar_open();
  EXPECT_EQ(mpchar_selected(), 0);
  // Delete asks; the second button keeps it, the first deletes it.
  mpchar_delete_pressed();
  EXPECT_STREQ(popup_text(), "Permanently delete character?");
  popup_close();
  mpchar_delete_answer(1);
  EXPECT_EQ(mpchar_count(), 1);
  mpchar_delete_answer(0);
  EXPECT_EQ(mpchar_count(), 0);
  EXPECT_EQ(mpchar_selected(), -1);
  // A remembered character whose file is gone selects nothing.
  mpchar_open();
  EXPECT_EQ(mpchar_selected(), -1);
  EXPECT_FALSE(mpchar_select_shown());
}

// A player file, field by field in the file's layout: a level 6 hero with
// two stacks, two chain skills and one hot button.
std::vector<uint8_t> player_file_bytes(const char* name, uint32_t version = 8) {
  LeBytes f;
  f.u32(0x52594C50).u32(version).str(name).u32(1).u32(0x40).str("A steady blade.").u16(6).u32(21000);
  f.f32(72.0f).u16(26).u32(3);
  for (int s = 0; s < 9; s++) f.u32(s == 5 ? 7u : 0xFFFFFFFFu);
  f.u32(2).u32(3).u32(4).u32(1).u32(4).u32(1).u32(0xFFFFFFFFu);
  f.u32(1234);
  for (int s = 0; s < 36; s++) f.u8(s == 2 ? 10 : 0);
  f.u32(2).u32(14).u32(25).u32(0).u32(15).u32(0).u32(0xFFFFFFFFu);
  for (int h = 0; h < 6; h++) f.u32(h == 1 ? 2 : 0).u32(h == 1 ? 55 : 0xFFFFFFFFu);
  return f.b;
}

// Damaged player files are listed, marked with what is wrong, and stay on
// the disk; none can be selected into a game, from the list or as the
// remembered choice. Only the player's own Delete removes one.
TEST_F(Lobby, DamagedPlayerFilesAreListedMarkedAndNeverPlayed) {
  const std::filesystem::path players = root / "players";
  std::filesystem::create_directories(players);
  const std::vector<uint8_t> whole = player_file_bytes("Zazuru");
  std::vector<uint8_t> cut = player_file_bytes("Cutter");
  cut.resize(cut.size() - 30);  // the header whole, the hot buttons gone
  std::vector<uint8_t> longer = player_file_bytes("Longer");
  longer.push_back(0);  // a byte past the last field
  const std::vector<uint8_t> older = player_file_bytes("Elder", 7);
  const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'h', 'e', 'r', 'o', '!', 0};
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    const char* listed;   // the name shown
    const char* problem;  // null for a whole file
  };
  const Case cases[] = {
      {"Zazuru.plr", whole, "Zazuru", nullptr},
      {"Cutter.plr", cut, "Cutter", "damaged or cut short"},
      {"Longer.plr", longer, "Longer", "damaged or cut short"},
      {"Elder.plr", older, "Elder", "written by another version of the game"},
      {"Junk.plr", junk, "Junk", "not a player file"},
  };
  for (const Case& c : cases)
    std::ofstream(players / c.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
  ASSERT_EQ(os_reg_write_string(nullptr, "Multiplayer Char", "Cutter.plr"), 0);
  EXPECT_EQ(mp_selected_character(true), nullptr);

  mpchar_open();
  ASSERT_EQ(mpchar_count(), 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    int at = -1;
    for (int i = 0; i < mpchar_count(); i++)
      if (std::string(mpchar_name(i)) == c.listed) at = i;
    ASSERT_GE(at, 0);
    if (c.problem) {
      ASSERT_NE(mpchar_problem(at), nullptr);
      EXPECT_STREQ(mpchar_problem(at), c.problem);
    } else {
      EXPECT_EQ(mpchar_problem(at), nullptr);
    }
    game_state_reset();
    mpchar_select(at);
    EXPECT_EQ(mpchar_select_pressed(), c.problem == nullptr);
    if (c.problem) {
      ASSERT_TRUE(popup_is_open());
      EXPECT_STREQ(popup_title(), "Error");
      EXPECT_NE(std::string(popup_text()).find(std::string("The file ") + c.file + " is " + c.problem),
                std::string::npos)
          << popup_text();
      popup_close();
      EXPECT_NE(game_state_requested(), GS_LOBBY_CHAT);
    } else {
      EXPECT_EQ(game_state_requested(), GS_LOBBY_CHAT);
    }
  }
  // The remembered damaged one is shown selected but never played; the
  // whole one chosen last is the one remembered.
  char stored[64] = {};
  ASSERT_EQ(os_reg_read_string(nullptr, "Multiplayer Char", stored, sizeof stored), 0);
  EXPECT_STREQ(stored, "Zazuru.plr");
  for (const Case& c : cases) EXPECT_EQ(read_file_bytes(players / c.file), c.bytes) << c.file;
  // Delete, asked for and answered, is the one way one goes.
  for (int i = 0; i < mpchar_count(); i++)
    if (std::string(mpchar_name(i)) == "Cutter") mpchar_select(i);
  mpchar_delete_answer(0);
  EXPECT_FALSE(std::filesystem::exists(players / "Cutter.plr"));
  EXPECT_EQ(mpchar_count(), 4);
}

TEST_F(Lobby, TheChatRoomKeepsItsConnectionOverTheGameList) {
  TestServer chat;
  ASSERT_TRUE(chat.start_chat({"Welcome."}, {{"#lobby", "The main room"}})) << chat.log();
  ASSERT_EQ(plr_create("Aria", 1, ""), PLR_OK);
  ASSERT_EQ(os_reg_write_string(nullptr, "Multiplayer Char", "Aria.plr"), 0);
  const MultiConfig saved = Multi_config;
  std::snprintf(Multi_config.chat_tracker, sizeof Multi_config.chat_tracker, "127.0.0.1");
  Multi_config.chat_port = chat.port();
  lobby_chat_init(GS_MULTI_CHARACTER_SELECT);
  EXPECT_TRUE(game_is_networked());
  EXPECT_NE(Lobby_room.hooks.tracker_channel_query, nullptr);
  auto start = std::chrono::steady_clock::now();
  while (!Lobby_room.in_channel() && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
    lobby_chat_step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(Lobby_room.in_channel()) << Lobby_room.status_text();
  while (Lobby_room.users.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
    lobby_chat_step();
  }
  const auto channels = Lobby_room.channels.size();
  const auto users = Lobby_room.users;
  const int current = Lobby_room.current;
  // Game list while in a channel; back again.
  lobby_chat_press(17);
  EXPECT_EQ(game_state_requested(), GS_LOBBY_GAME_LIST);
  lobby_chat_close(GS_LOBBY_GAME_LIST);
  EXPECT_STREQ(Lobby_room.lobby_text, Lobby_room.channels[static_cast<size_t>(current)].name);
  lobby_chat_init(GS_LOBBY_GAME_LIST);
  EXPECT_TRUE(Lobby_room.client->connected());
  EXPECT_EQ(Lobby_room.channels.size(), channels);
  EXPECT_EQ(Lobby_room.users, users);
  EXPECT_EQ(Lobby_room.current, current);
  // Typed into the input line, the room shows the echo.
  lobby_chat_key(0);  // the first frame in a channel arms the input line
  ASSERT_TRUE(Lobby_room.input.active);
  for (char c : std::string("hi all")) Lobby_room.input.type(c);
  lobby_chat_key(KEY_ENTER);
  EXPECT_STREQ(Lobby_room.window.line(Lobby_room.window.count() - 1).text, "[Aria] hi all");
  // Exit: back to the character screen, the connection ends.
  lobby_chat_press(21);
  EXPECT_EQ(game_state_requested(), GS_MULTI_CHARACTER_SELECT);
  lobby_chat_close(GS_MULTI_CHARACTER_SELECT);
  EXPECT_FALSE(Lobby_room.client->connected());
  EXPECT_TRUE(game_is_single_player());
  Multi_config = saved;
}

// A player who left a game is back in the chat room; from there he joins
// the game again. The host's word to begin must reach him in the game's
// room, or the host waits for him (or drops him) while his game hears
// nothing: leaving the chat room for the game's room keeps his game
// networked and its network frame running.
TEST_F(Lobby, AGameJoinedFromTheChatRoomHearsItsHostInTheGamesRoom) {
  using Bytes = std::vector<uint8_t>;
  nettest::FakeClock clock;
  nettest::Endpoint self;
  ASSERT_TRUE(self.start());
  nettest::Using use(self);
  nettest::RawSocket host;
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(plr_create("Aria", 1, ""), PLR_OK);
  ASSERT_EQ(os_reg_write_string(nullptr, "Multiplayer Char", "Aria.plr"), 0);
  const MultiConfig saved = Multi_config;
  // No chat server answers: the room's connection fails at once.
  std::snprintf(Multi_config.chat_tracker, sizeof Multi_config.chat_tracker, "127.0.0.1");
  Multi_config.chat_port = nettest::free_port();
  game_state_request(GS_LOBBY_CHAT);
  game_state_driver();
  ASSERT_EQ(game_state_current(), GS_LOBBY_CHAT);
  ASSERT_TRUE(game_is_networked());

  BrowserEntry game;
  std::snprintf(game.name, sizeof game.name, "Meadow");
  game.addr = host.address();
  game.level = 0xFFFFFFFFu;
  multi_send_jn_rqst(game, "");
  host.receive_all();
  // The host's reliable layer answers the connection request and confirms.
  clock.pump = [&] {
    for (const Bytes& d : host.receive_all())
      if (d.size() >= 2 && d[0] == 1 && d[1] == NW_CONNECT)
        host.send(self.address(), {1, NW_ACK, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0x01, 0, 0});
  };
  // ACPT_JN: player 1, host 0, factor 1.0.
  host.send(self.address(), {0, ACPT_JN, 12, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F});
  game_state_driver();
  clock.pump = nullptr;
  ASSERT_EQ(Multi_join.result, JOIN_ACCEPTED);
  host.send(self.address(), {1, NW_ACK, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBD, 0xFE, 0, 0});
  game_state_driver();
  EXPECT_EQ(game_state_current(), GS_LOBBY_LEVEL_SELECT);
  EXPECT_TRUE(game_is_networked());

  // GM_STAT: stage 2, two players, level row 0: the level starts here.
  host.send(self.address(), {0, GM_STAT, 20, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0});
  game_state_driver();
  EXPECT_EQ(Netgame.state, 2);
  ASSERT_NE(Net_player, nullptr);
  EXPECT_EQ(Net_player->status, 4u);

  // He leaves again, and the host never acknowledges his word: out of the
  // networked game, his frames still send it again until it is heard, or a
  // lost datagram would make his leave a drop on every other machine.
  auto leaves_heard = [&] {
    int n = 0;
    for (const Bytes& d : nettest::reliable_payloads(host.receive_all())) n += !d.empty() && d[0] == LV_GAME;
    return n;
  };
  host.receive_all();
  multi_leave_game(0, false);
  game_state_driver();
  EXPECT_EQ(Net_player, nullptr);
  EXPECT_EQ(leaves_heard(), 1);
  int again = 0;
  for (int i = 0; i < 20 && !again; i++) {
    clock.advance(250);
    game_state_driver();
    again = leaves_heard();
  }
  EXPECT_EQ(again, 1) << "the leave was never sent again";
  // The connection dies with this test's transport.
  multi_close_pending_connections();

  multi_init();
  game_flags_clear(GF_NETWORKED);
  game_flags_set(GF_SINGLE_PLAYER);
  Multi_config = saved;
}
}  // namespace
