// The chat room's state: the window's wrapping and scrolling, the message
// of the day, the input box, the status line and the lobby's channel and
// user bookkeeping, and a whole stay against a chat server the test starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "Orrimund/multi/lobby_room.h"
#include "quarn/platform/sockets.h"
#include "tests/support/lobby_servers.h"

namespace {
// Counts every character as six pixels and ignores the text, so a width divided by six is the
// number of characters a line can hold: 60 gives ten, 600 gives 100.
int six_px(const char*, int length) { return length * 6; }

TEST(ChatWindow, WrapsAtBlanksAndStylesItsPieces) {
  ChatWindow w;
  w.set_layout(60, 11, six_px);  // ten characters a line
  // "[a] hello" takes nine of the ten places, and " there" would make it 15. "there friend" would
  // be 12, so each of those words gets its own line. The text goes in as a continued style, yet
  // its first piece must still come out as the message style.
  ASSERT_TRUE(w.add("[a] hello there friend", CHAT_STYLE_CONTINUED));
  ASSERT_EQ(w.count(), 3);
  EXPECT_STREQ(w.line(0).text, "[a] hello");
  EXPECT_STREQ(w.line(1).text, "there");
  EXPECT_STREQ(w.line(2).text, "friend");
  EXPECT_EQ(w.line(0).style, CHAT_STYLE_MESSAGE);
  EXPECT_EQ(w.line(1).style, CHAT_STYLE_CONTINUED);
  w.clear();
  struct Case {
    int in;
    int first, rest;
  } cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 6}, {6, 5, 6}};
  // The text is cut into "aaaa bbbb" and "cccc", so each row sees one first piece and one rest.
  // Styles 0 and 1 behave as a pair, as do 5 and 6: either one gives the lower number first and
  // the higher after. Styles 2, 3 and 4 stay the same on both pieces.
  for (const Case& k : cases) {
    w.clear();
    w.add("aaaa bbbb cccc", k.in);
    ASSERT_EQ(w.count(), 2);
    EXPECT_EQ(w.line(0).style, k.first) << k.in;
    EXPECT_EQ(w.line(1).style, k.rest) << k.in;
  }
  // A word longer than a line is cut where the width ends.
  w.clear();
  w.add("abcdefghijklmno", 1);
  ASSERT_EQ(w.count(), 2);
  EXPECT_STREQ(w.line(0).text, "abcdefghij");
  EXPECT_STREQ(w.line(1).text, "klmno");
}

TEST(ChatWindow, SixteenPiecesSixtyFourLinesAndOverlongPieces) {
  ChatWindow w;
  w.set_layout(60, 11, six_px);
  std::string many;
  // Each word is nine characters, so two never share a ten-character line and twenty words ask for
  // twenty pieces. The digit is the word's index modulo ten, so the sixteenth and last piece kept
  // reads "word5xxxx".
  for (int i = 0; i < 20; i++) many += "word" + std::to_string(i % 10) + "xxxx ";
  EXPECT_TRUE(w.add(many.c_str(), 1));
  EXPECT_EQ(w.count(), 16);
  EXPECT_STREQ(w.line(15).text, "word5xxxx");
  w.clear();
  for (int i = 0; i < 70; i++) w.add(("line " + std::to_string(i)).c_str(), 1);
  EXPECT_EQ(w.count(), 64);
  EXPECT_STREQ(w.line(0).text, "line 6");
  EXPECT_STREQ(w.line(63).text, "line 69");
  EXPECT_EQ(w.top(), 64 - 11);
  // A window wide enough for 100 characters holds 63 a line: 64 are two
  // lines, 63 one.
  ChatWindow wide;
  wide.set_layout(6 * 100, 11, six_px);
  EXPECT_TRUE(wide.add(std::string(64, 'x').c_str(), 1));
  ASSERT_EQ(wide.count(), 2);
  EXPECT_EQ(std::string(wide.line(0).text), std::string(63, 'x'));
  EXPECT_STREQ(wide.line(1).text, "x");
  wide.clear();
  EXPECT_TRUE(wide.add(std::string(63, 'x').c_str(), 1));
  EXPECT_EQ(wide.count(), 1);
}

TEST(ChatWindow, AnUnbrokenLineOfFiveHundredTenCharactersIsShownWholeAtEveryWidth) {
  // The three screen layouts' window widths; the text is a server's
  // longest line less its ending, with no blank to break at.
  std::string text;
  // The running alphabet makes a lost, doubled or swapped piece visible when the lines are joined
  // again and compared with the whole text.
  for (int i = 0; i < 510; i++) text += static_cast<char>('a' + i % 26);
  for (int width : {420, 525, 672}) {
    SCOPED_TRACE(width);
    ChatWindow w;
    w.set_layout(width, 11, six_px);
    ASSERT_TRUE(w.add(text.c_str(), CHAT_STYLE_MESSAGE));
    // The widths would hold 70, 87 and 112 characters, so the limit of 63 decides in all three
    // cases. That makes nine lines: eight of 63 characters and a last one of 6.
    const int per_line = std::min(width / 6, 63);
    ASSERT_EQ(w.count(), (510 + per_line - 1) / per_line);
    std::string shown;
    for (int i = 0; i < w.count(); i++) {
      const std::string line = w.line(i).text;
      EXPECT_LE(six_px(line.c_str(), static_cast<int>(line.size())), width);
      EXPECT_EQ(line.size(), i + 1 < w.count() ? static_cast<size_t>(per_line) : 510 - per_line * (w.count() - 1));
      EXPECT_EQ(w.line(i).style, i == 0 ? CHAT_STYLE_MESSAGE : CHAT_STYLE_CONTINUED);
      shown += line;
    }
    EXPECT_EQ(shown, text);
    // Nine lines are fewer than the eleven visible ones, so the view must start at 0 and not at a
    // negative line.
    EXPECT_EQ(w.top(), std::max(0, w.count() - 11));
  }
}

TEST(Motd, StopsAt1023AndLaterShorterLinesFit) {
  MotdBuffer m;
  std::string big(1000, 'm');
  // What follows the dash is stored with a newline after it, so 1000 letters make 1001 characters.
  m.add_line(("!MOTD$#!-" + big).c_str());
  EXPECT_EQ(m.text().size(), 1001u);
  m.add_line(("!MOTD$#!-" + std::string(30, 'x')).c_str());  // 1001 + 30 > 1023
  EXPECT_EQ(m.text().size(), 1001u);
  // A refused line is dropped whole and does not close the buffer: "short" and its newline bring
  // the text to 1007.
  m.add_line("!MOTD$#!-short");  // 1001 + 5 fits
  EXPECT_EQ(m.text(), big + "\nshort\n");
  m.add_line("!MOTD$#!-");  // nothing after the dash
  EXPECT_EQ(m.text(), big + "\nshort\n");
  ChatWindow w;
  w.set_layout(6 * 100, 11, six_px);
  MotdBuffer small;
  small.add_line("!MOTD$#!- Welcome");
  small.add_line("!MOTD$#!- Be kind");
  // Showing the buffer does not empty it. Two lines shown twice make four, and the blank after the
  // dash stays part of each line.
  small.show(w);
  small.show(w);  // the button twice shows it twice
  ASSERT_EQ(w.count(), 4);
  EXPECT_STREQ(w.line(3).text, " Be kind");
  EXPECT_EQ(w.line(3).style, CHAT_STYLE_MOTD);
}

TEST(ChatInputBox, RefusesThe256thCharacterAndTrimsWhatItSends) {
  ChatInput in;
  for (int i = 0; i < 255; i++) EXPECT_TRUE(in.type('a'));
  EXPECT_FALSE(in.type('b'));
  EXPECT_EQ(in.text.size(), 255u);
  // Only the end is trimmed here, blanks and tabs alike. Sending also empties the box, so a second
  // enter returns an empty string.
  in.text = "hello \t ";
  EXPECT_EQ(in.enter(), "hello");
  EXPECT_EQ(in.text, "");
  EXPECT_EQ(in.enter(), "");
  in.active = true;
  in.text = "x";
  in.escape();
  EXPECT_FALSE(in.active);
  EXPECT_EQ(in.text, "");
}

TEST(LobbyRoomBook, StatusLineTexts) {
  LobbyRoom r;
  LobbyChannelEntry lobby;
  std::snprintf(lobby.name, sizeof lobby.name, "#lobby");
  lobby.display = "The main room";
  // The rows follow the order in which the states win. A failure hides everything else, even a
  // joined channel; then come a missing connection, an empty channel list, a join under way and
  // the current channel.
  struct Case {
    uint32_t progress;
    int error;
    bool channels;
    int current;
    const char* text;
  } cases[] = {
      {LOBBY_FAILED | LOBBY_CONNECTED, 2, true, 0, "Error: 2"},
      {0, 0, false, -1, "Connecting to server..."},
      {LOBBY_CONNECTED | LOBBY_LIST_REQUESTED, 0, false, -1, "Requesting channels..."},
      {LOBBY_CONNECTED | LOBBY_LIST_REQUESTED | LOBBY_JOINING, 0, true, -1, "Joining channel..."},
      {LOBBY_CONNECTED | LOBBY_LIST_REQUESTED, 0, true, 0, "\"The main room\" channel"},
      {LOBBY_CONNECTED | LOBBY_LIST_REQUESTED, 0, true, -1, "Not connected to channel"},
  };
  for (const Case& k : cases) {
    // One room serves all rows, so every field the status depends on is set again each time;
    // otherwise a row would inherit the one before it.
    r.progress = k.progress;
    r.error = k.error;
    r.channels.clear();
    if (k.channels) r.channels.push_back(lobby);
    r.current = k.current;
    EXPECT_EQ(r.status_text(), k.text);
  }
}

TEST(LobbyRoomBook, FiveChannelsKeepFourAndUsersAreCounted) {
  LobbyRoom r;
  // Each entry is a "$", the channel's name with its "#", the user count and the description. The
  // list is full after four, so "#e" is left out.
  r.read_listing("$#a 1 one $#b 2 two $#c 3 three $#d 4 four $#e 5 five ");
  ASSERT_EQ(r.channels.size(), 4u);
  EXPECT_STREQ(r.channels[3].name, "#d");
  EXPECT_EQ(r.channels[1].display, "two");
  // A second listing updates the channels already known instead of starting over: "#b" goes from 2
  // users to 9, and "#e" still finds no room.
  r.read_listing("$#b 9 two $#e 5 five ");
  EXPECT_EQ(r.channels[1].users, 9);
  EXPECT_EQ(r.channels.size(), 4u);
  // Arrivals and departures are counted on the current channel, so "#b" has to be selected before
  // any message is taken.
  r.current = 1;
  ChatMessage m;
  m.kind = CHAT_USER_ADDED;
  std::snprintf(m.text, sizeof m.text, "Aria");
  r.take_message(m);
  r.take_message(m);  // already listed
  EXPECT_EQ(r.channels[1].users, 10);
  m.kind = CHAT_USER_REMOVED;
  std::snprintf(m.text, sizeof m.text, "Ghost");
  r.take_message(m);  // never listed: no count changes
  EXPECT_EQ(r.channels[1].users, 10);
  // Names are matched without regard to case: "aria" removes the listed "Aria" and takes the count
  // from 10 back to 9.
  std::snprintf(m.text, sizeof m.text, "aria");
  r.take_message(m);
  EXPECT_EQ(r.channels[1].users, 9);
  EXPECT_TRUE(r.users.empty());
}

TEST(LobbyRoomBook, LinesGoToTheMotdOrTheWindowByTheirFirstCharacters) {
  struct Case {
    const char* text;
    int style;
  } cases[] = {{"** a has joined #l", 3}, {"* a waves", 4}, {"<a> psst", 6}, {"[a] hi", 1}, {"*nothing", 1}};
  // A star counts as a prefix only with a blank or a second star behind it, so "*nothing" is
  // styled as ordinary talk.
  for (const Case& k : cases) EXPECT_EQ(lobby_line_style(k.text), k.style) << k.text;
  LobbyRoom r;
  r.window.set_layout(6 * 100, 11, six_px);
  r.route_line("!MOTD$#!- first");
  EXPECT_EQ(r.window.count(), 0);
  r.route_line("<a> psst");
  // The end marker is what moves the collected message of the day into the window. That is why "
  // first" stands below the private line, although it arrived before it.
  r.route_line("!EMOTD$#!");
  ASSERT_EQ(r.window.count(), 2);
  EXPECT_EQ(r.window.line(0).style, CHAT_STYLE_PRIVATE);
  EXPECT_STREQ(r.window.line(1).text, " first");
  EXPECT_EQ(r.window.line(1).style, CHAT_STYLE_MOTD);
}

// The clock handed to the room. It moves only when the test changes it, so the timeout can be
// reached without waiting.
uint32_t g_fake_ms = 0;

TEST(LobbyRoomStay, NoServerOrNoCharacterFailsWithError1AndSoDoesSilence) {
  LobbyRoom r;
  r.hooks.now_ms = [] { return g_fake_ms; };
  r.begin("", "Aria", true);
  r.frame();
  EXPECT_EQ(r.status_text(), "Error: 1");
  r.begin("127.0.0.1", "Aria", false);
  r.frame();
  EXPECT_EQ(r.status_text(), "Error: 1");
  // A server that takes the connection and never registers us.
  int listener = sock_tcp_open();
  // Port 0 lets the system choose a free port, which is read back below for the client.
  ASSERT_TRUE(sock_bind_any(listener, 0));
  // The system completes connections for a listening socket by itself, so the client gets through
  // although nothing here accepts it or answers.
  ASSERT_TRUE(sock_listen(listener, 2));
  ChatClient client;
  client.port = sock_local_port(listener);
  // The room holds just a pointer, so the client has to outlive its use by the room, up to the
  // call of end().
  r.client = &client;
  g_fake_ms = 1000;
  r.begin("127.0.0.1", "Aria", true);
  // The short real sleeps give the socket time to connect, while the fake clock stands still and
  // no timeout can build up.
  for (int i = 0; i < 50; i++) {
    r.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(r.status_text(), "Connecting to server...");
  g_fake_ms += LOBBY_CONNECT_TIMEOUT_MS;
  r.frame();
  EXPECT_EQ(r.status_text(), "Error: 1");
  r.end();
  sock_close(listener);
}

// Filled by the query hook. The test compares the whole list, so a second query for the same
// channel would fail it too.
std::vector<std::string> g_queried;

TEST(LobbyRoomStay, ConnectsListsJoinsTheFirstAndShowsTheMotd) {
  TestServer chat;
  ASSERT_TRUE(chat.start_chat({"Welcome to the test lobby."}, {{"#lobby", "The main room"}, {"#second", "Another"}}))
      << chat.log();
  ChatClient client;
  client.port = chat.port();
  LobbyRoom r;
  r.client = &client;
  r.hooks.tracker_channel_query = [](const char* c) { g_queried.push_back(c); };
  r.window.set_layout(6 * 100, 11, six_px);
  r.begin("127.0.0.1", "Aria", true);
  auto start = std::chrono::steady_clock::now();
  // The stay advances only through frame(), so the test keeps calling it; the limit turns a
  // stalled connection into a failure instead of an endless loop.
  while (!r.in_channel() && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
    r.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(r.in_channel()) << r.status_text();
  // The arrival is reported once: the first call takes it and the second finds nothing.
  EXPECT_TRUE(r.take_arrival());
  EXPECT_FALSE(r.take_arrival());
  EXPECT_STREQ(r.channels[static_cast<size_t>(r.current)].name, r.channels[0].name);
  EXPECT_EQ(g_queried, std::vector<std::string>{r.channels[0].name});
  bool motd = false;
  for (int i = 0; i < r.window.count(); i++) {
    // The whole window is searched because other lines may surround the greeting. Its leading
    // blank comes from the server's line after the dash.
    motd |= std::string(r.window.line(i).text) == " Welcome to the test lobby." &&
            r.window.line(i).style == CHAT_STYLE_MOTD;
  }
  EXPECT_TRUE(motd);
  // No frame runs between sending and the check, so the room must put our own line into the window
  // itself and not wait for the server.
  r.send_typed("hello room");
  EXPECT_STREQ(r.window.line(r.window.count() - 1).text, "[Aria] hello room");
  // Our own arrival counted us in.
  start = std::chrono::steady_clock::now();
  while (r.users.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) r.frame();
  EXPECT_EQ(r.users, std::vector<std::string>{"Aria"});
  // The server stops: the room shows the error and nothing hangs.
  chat.stop();
  start = std::chrono::steady_clock::now();
  while (!(r.progress & LOBBY_FAILED) && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    r.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(r.status_text(), "Error: 1");
  r.end();
}
}  // namespace
