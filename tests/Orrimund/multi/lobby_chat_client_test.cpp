// The lobby chat client against a server played by the test on 127.0.0.1:
// canned server lines in, the texts shown, the events queued and the exact
// bytes the client sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Orrimund/multi/lobby_chat_client.h"
#include "quarn/platform/sockets.h"
#include "tests/support/lobby_servers.h"

namespace {
using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 and the connection the client makes.
class FakeServer {
 public:
  FakeServer() {
    listener_ = sock_tcp_open();
    uint32_t lo = 0;
    sock_addr_from_string("127.0.0.1", &lo);
    EXPECT_TRUE(sock_bind_any(listener_, 0));
    EXPECT_TRUE(sock_listen(listener_, 4));
    port_ = sock_local_port(listener_);
  }
  ~FakeServer() {
    sock_close(conn_);
    sock_close(listener_);
  }
  uint16_t port() const { return port_; }
  // Drives connect until the client has sent USER and NICK; accepts.
  void connect(ChatClient& c, const char* nick) {
    c.port = port_;
    auto start = Clock::now();
    while (!c.connected() && Clock::now() - start < std::chrono::seconds(5)) {
      ASSERT_EQ(c.connect("127.0.0.1", nick, "1234"), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(c.connected());
    conn_ = sock_accept(listener_, nullptr, nullptr);
    ASSERT_GE(conn_, 0);
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(sock_send(conn_, bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
  }
  // Everything the client sent, waiting up to 200 ms for the first byte and
  // 50 ms of quiet after the last.
  std::string received(int first_ms = 200) {
    std::string out;
    int wait = first_ms;
    for (;;) {
      if (sock_wait_read(conn_, wait) != 1) return out;
      char b[512];
      int n = sock_recv(conn_, b, sizeof b);
      if (n <= 0) return out;
      out.append(b, static_cast<size_t>(n));
      wait = 50;
    }
  }
  // Every byte, however long the client takes to read them (from a thread
  // of the test's); false once the connection is gone or shut.
  bool send_all(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const int n = sock_send(conn_, bytes.data() + sent, bytes.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
      else if (n != SOCK_WOULD_BLOCK) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void shut() { sock_shutdown_both(conn_); }
  void close_connection() {
    sock_close(conn_);
    conn_ = -1;
  }

 private:
  int listener_ = -1;
  int conn_ = -1;
  uint16_t port_ = 0;
};

// Polls until a line was handled or nothing more arrives within 2 s.
std::string poll_line(ChatClient& c) {
  auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(2)) {
    const char* t = c.poll();
    if (t) return t;
    if (c.line_consumed()) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return "<nothing>";
}

std::string events(ChatClient& c) {
  std::string out;
  while (const ChatMessage* m = c.next_message()) {
    out += std::to_string(m->kind) + ":" + m->text + ";";
  }
  return out;
}

struct Connected : ::testing::Test {
  void SetUp() override {
    client.reset();
    server.connect(client, "me");
    EXPECT_EQ(server.received(), "USER user user user :1234\r\nNICK me\r\n");
  }
  void TearDown() override { client.reset(); }
  // Joins #lobby with the server's echo; drains what that queued.
  void join() {
    EXPECT_EQ(client.change_channel("#lobby"), 0);
    EXPECT_EQ(server.received(), "JOIN #lobby\r\n");
    server.send(":me!u@h JOIN :#lobby\r\n");
    EXPECT_EQ(poll_line(client), "** me has joined #lobby");
    EXPECT_EQ(client.change_channel("#lobby"), 1);
    events(client);
  }
  FakeServer server;
  ChatClient client;
};

TEST_F(Connected, ServerLinesGiveTheirTexts) {
  join();
  struct Case {
    const char* line;
    const char* shown;
  } cases[] = {
      {":a!x@y PRIVMSG #lobby :hello there", "[a] hello there"},
      {":a!x@y PRIVMSG me :hello there", "<a> hello there"},
      {":a!x@y PRIVMSG &SERVER :local room", "[a] local room"},
      {":a!x@y PRIVMSG #lobby :\x01" "ACTION waves\x01", "* a waves"},
      {":a!x@y PRIVMSG me :\x01" "FINGER now\x01", "** CTCP Message from a (FINGER now)"},
      {":a!x@y NOTICE me :server says", "server says"},
      {":a!x@y NOTICE me :\x01" "TIME noon\x01", "** CTCP Message from a (TIME noon)"},
      {":srv 401 me ghost :No such nick", "**Error: ghost is not online!"},
      {":srv 372 me :- welcome aboard", "!MOTD$#!- welcome aboard"},
      {":srv 376 me :End of MOTD", "!EMOTD$#!"},
      {":op!x@y KICK #lobby other :go away", "*** op has kicked other from channel #lobby (go away)"},
      {":a!x@y NICK :b", "*** a is now known as b"},
      {":srv 432 me bad :Erroneous nickname", "Your nickname contains invalid characters"},
  };
  for (const Case& k : cases) {
    server.send(std::string(k.line) + "\r\n");
    EXPECT_EQ(poll_line(client), k.shown) << k.line;
  }
  // No answer went to the server for any of them.
  EXPECT_EQ(server.received(50), "");
}

TEST_F(Connected, PingsAreAnsweredAndVersionIsNot) {
  server.send(":a!x@y PRIVMSG me :\x01PING 123\x01\r\n");
  EXPECT_EQ(poll_line(client), "");
  EXPECT_EQ(server.received(), "NOTICE a :\x01PING 123\x01\r\n");
  server.send(":a!x@y PRIVMSG me :\x01VERSION\x01\r\n");
  EXPECT_EQ(poll_line(client), "");
  EXPECT_EQ(server.received(50), "");
  server.send("PING :srv\r\nPING srv\r\n");
  EXPECT_EQ(poll_line(client), "");
  EXPECT_EQ(poll_line(client), "");
  EXPECT_EQ(server.received(), "PONG :srv\r\nPONG :srv\r\n");
  // Our own ping's answer shows nothing.
  server.send(":a!x@y NOTICE me :\x01PING 99\x01\r\n");
  EXPECT_EQ(poll_line(client), "");
}

TEST_F(Connected, ATakenNickIsRetriedWithNumbers) {
  client.reset();
  FakeServer other;
  other.connect(client, "Kay");
  EXPECT_EQ(other.received(), "USER user user user :1234\r\nNICK Kay\r\n");
  other.send(":srv 433 * Kay :Nickname already in use\r\n:srv 433 * Kay0 :Nickname already in use\r\n");
  poll_line(client);
  poll_line(client);
  EXPECT_EQ(other.received(), "NICK Kay0\r\nNICK Kay1\r\n");
  EXPECT_STREQ(client.nick(), "Kay1");
  // A base of 35 characters keeps its number: the base is shortened.
  client.reset();
  FakeServer third;
  std::string longest(35, 'n');
  third.connect(client, longest.c_str());
  third.received();
  third.send(":srv 433 * x :in use\r\n");
  poll_line(client);
  EXPECT_EQ(third.received(), "NICK " + std::string(34, 'n') + "0\r\n");
}

TEST_F(Connected, RegistrationEndsAtTheMotdsEndOrAtNoMotd) {
  EXPECT_EQ(client.connect("127.0.0.1", "me", "1234"), 0);
  server.send(":srv 001 me :Welcome\r\n:srv 375 me :- motd\r\n");
  EXPECT_EQ(poll_line(client), "");
  EXPECT_EQ(poll_line(client), "");
  EXPECT_EQ(client.connect("127.0.0.1", "me", "1234"), 0);
  server.send(":srv 422 me :MOTD File is missing\r\n");
  EXPECT_EQ(poll_line(client), "!EMOTD$#!");
  EXPECT_EQ(client.connect("127.0.0.1", "me", "1234"), 1);
}

TEST_F(Connected, AutoselectTakesTheServersChannel) {
  EXPECT_EQ(client.change_channel("#autoselect"), 0);
  EXPECT_EQ(server.received(), "JOIN #autoselect\r\n");
  server.send(":me!u@h JOIN :room3\r\n");
  EXPECT_EQ(poll_line(client), "** me has joined room3");
  EXPECT_STREQ(client.channel(), "room3");
  EXPECT_EQ(events(client), "6:room3;1:me;");
  EXPECT_EQ(client.change_channel("ignored"), 1);
  // Moving on parts the old channel first.
  EXPECT_EQ(client.change_channel("#two"), 0);
  EXPECT_EQ(server.received(), "PART room3\r\nJOIN #two\r\n");
}

TEST_F(Connected, UserListFromNamesJoinsPartsKicksAndQuits) {
  join();
  server.send(":srv 353 me = #lobby :@op +voice plain OP\r\n");
  EXPECT_EQ(poll_line(client), "");
  EXPECT_EQ(events(client), "1:op;1:voice;1:plain;");
  server.send(":op!x@y KICK #lobby voice :bye\r\n");
  poll_line(client);
  EXPECT_EQ(events(client), "2:voice;");
  server.send(":plain!x@y QUIT :gone\r\n:ghost!x@y PART #lobby\r\n");
  poll_line(client);
  poll_line(client);
  EXPECT_EQ(events(client), "2:plain;");
  server.send(":plainer!x@y JOIN #lobby\r\n:op!x@y KICK #lobby me :out\r\n");
  poll_line(client);
  poll_line(client);
  EXPECT_EQ(events(client), "1:plainer;4:;2:me;2:op;2:plainer;");
  EXPECT_STREQ(client.channel(), "");
  EXPECT_TRUE(client.users().empty());
}

TEST_F(Connected, ChannelListingNeedsItsStart) {
  server.send(":srv 322 me #early 3 :too soon\r\n");
  poll_line(client);
  server.send(":srv 321 me Channel :Users Name\r\n:srv 322 me #one 3 :first topic\r\n"
              ":srv 322 me #two 12 :second\r\n:srv 323 me :End\r\n");
  for (int i = 0; i < 4; i++) poll_line(client);
  const char* text = client.channel_list_text();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "$#one 3 first topic $#two 12 second ");
  EXPECT_EQ(client.channel_list_text(), nullptr);
  auto listed = chat_parse_listing("$#one 3 first topic $#two 12 second ");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "#one");
  EXPECT_EQ(listed[0].users, 3);
  EXPECT_EQ(listed[0].topic, "first topic");
  EXPECT_EQ(listed[1].topic, "second");
}

TEST_F(Connected, WhatThePlayerTypes) {
  // Outside a channel plain text goes nowhere.
  EXPECT_EQ(client.send_line("hello", true), nullptr);
  EXPECT_EQ(server.received(50), "");
  join();
  struct Case {
    const char* typed;
    bool raw;
    const char* shown;  // null: nothing
    const char* sent;
  } cases[] = {
      {"hello there", true, "[me] hello there", "PRIVMSG #lobby :hello there\r\n"},
      {"/me waves", true, "* me waves", "PRIVMSG #lobby :\x01" "ACTION waves\x01\r\n"},
      {"/msg a psst now", true, "<me> psst now", "PRIVMSG a :psst now\r\n"},
      {"/list", false, nullptr, "list\r\n"},
      {"/list", true, nullptr, "list\r\n"},
      {"/xyz MODE me +i", false, nullptr, "MODE me +i\r\n"},
      {"/whois a", true, nullptr, "whois a\r\n"},
      {"/whois a", false, "Unrecognized command", ""},
  };
  for (const Case& k : cases) {
    const char* shown = client.send_line(k.typed, k.raw);
    if (k.shown) {
      EXPECT_STREQ(shown, k.shown) << k.typed;
    } else {
      EXPECT_EQ(shown, nullptr) << k.typed;
    }
    EXPECT_EQ(server.received(k.sent[0] ? 200 : 50), k.sent) << k.typed;
  }
}

TEST_F(Connected, OverlongLinesAndFieldsAreCut) {
  join();
  // A line past the protocol's 512 bytes (510 and its end) is cut there.
  const std::string head = ":a!x@y PRIVMSG #lobby :";
  server.send(head + std::string(600, 'z') + "\r\n");
  EXPECT_EQ(poll_line(client), "[a] " + std::string(510 - head.size(), 'z'));
  EXPECT_EQ(events(client), "");
  // A nick past its field is cut to 35 characters in the list.
  std::string nick(50, 'q');
  server.send(":" + nick + "!x@y JOIN :#lobby\r\n");
  poll_line(client);
  EXPECT_EQ(events(client), "1:" + std::string(35, 'q') + ";");
  // Channel names and topics are cut to their fields.
  server.send(":srv 321 me x :y\r\n:srv 322 me #" + std::string(60, 'c') + " 1 :" + std::string(200, 't') +
              "\r\n:srv 323 me :e\r\n");
  for (int i = 0; i < 3; i++) poll_line(client);
  ASSERT_EQ(client.channels().size(), 1u);
  EXPECT_EQ(std::string(client.channels()[0].name), "#" + std::string(32, 'c'));
  EXPECT_EQ(std::string(client.channels()[0].topic), std::string(99, 't'));
}

TEST_F(Connected, AServerLineWithoutItsSenderOrParametersShowsNoEmptyName) {
  join();
  const std::string before = client.nick();
  const std::vector<std::string> users = client.users();
  for (const char* line : {"PRIVMSG #lobby :hi", ":a!x@y PRIVMSG", "JOIN #lobby", ":b!x@y JOIN", ":a!x@y KICK #lobby",
                           ":a!x@y KICK", "NICK other", ":me!u@h NICK", "PART #lobby", "QUIT :bye", ":srv 401 me",
                           "PRIVMSG", "KICK", "NICK"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(client.parse_line(line, CHAT_FROM_SERVER), nullptr);
    EXPECT_EQ(events(client), "");
    EXPECT_EQ(client.nick(), before);
    EXPECT_EQ(client.users(), users);
  }
  // The same lines with what they need still speak.
  EXPECT_STREQ(client.parse_line(":a!x@y PRIVMSG #lobby :hi", CHAT_FROM_SERVER), "[a] hi");
  EXPECT_STREQ(client.parse_line(":srv 401 me ghost :No such nick", CHAT_FROM_SERVER), "**Error: ghost is not online!");
}

TEST_F(Connected, ChannelUserCountsAreHeldAtTheFieldsEndsNeverWrapped) {
  client.parse_line(":srv 321 me x :y", CHAT_FROM_SERVER);
  for (const char* line : {":srv 322 me #neg -5 :below", ":srv 322 me #big 70000 :above", ":srv 322 me #huge 99999999999999999999 :far",
                           ":srv 322 me #ok 65535 :top", ":srv 322 me #none x :none", ":srv 322 me"})
    client.parse_line(line, CHAT_FROM_SERVER);
  client.parse_line(":srv 323 me :end", CHAT_FROM_SERVER);
  const char* text = client.channel_list_text();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "$#neg 0 below $#big 65535 above $#huge 65535 far $#ok 65535 top $#none 0 none ");
}

TEST_F(Connected, AnEndlessLineNeverHoldsAPollAndTheLinesAfterItArrive) {
  join();
  // 8 MB of one line from a thread of the server's, then its end and a line.
  const std::string head = ":a!x@y PRIVMSG #lobby :";
  std::thread sender([&] {
    std::string block = head + std::string(64 * 1024 - head.size(), 'z');
    server.send_all(block);
    block.assign(64 * 1024, 'z');
    for (int i = 1; i < 128; i++) server.send_all(block);
    server.send_all("\r\n:b!x@y PRIVMSG #lobby :after\r\n");
  });
  std::vector<std::string> shown;
  auto longest = Clock::duration::zero();
  const auto start = Clock::now();
  while (shown.size() < 2 && Clock::now() - start < std::chrono::seconds(60)) {
    // One frame's drain, as the chat room does it.
    const auto frame = Clock::now();
    for (int i = 0; i < 500; i++) {
      const char* t = client.poll();
      if (t) shown.push_back(t);
      else if (!client.line_consumed()) break;
    }
    longest = std::max(longest, Clock::now() - frame);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sender.join();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "[a] " + std::string(510 - head.size(), 'z'));
  EXPECT_EQ(shown[1], "[b] after");
  // A held frame is one that waits on the server: many seconds, or for ever.
  // The bound is far above a loaded machine's slowest honest drain.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 5000)
      << "a frame's drain held the frame";
}

TEST_F(Connected, AServerThatReadsNothingNeverHoldsASendAndIsDroppedWhenItsQueueIsFull) {
  join();
  // Pings whose answers the server never reads: the socket's buffers fill,
  // then the client's queue, and the connection ends.
  const std::string ping = "PING :" + std::string(400, 'p') + "\r\n";
  std::string many;
  for (int i = 0; i < 256; i++) many += ping;
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    for (int i = 0; i < 400 && !stop; i++) server.send_all(many);
  });
  auto longest = Clock::duration::zero();
  const auto start = Clock::now();
  while (!client.closed() && Clock::now() - start < std::chrono::seconds(60)) {
    const auto frame = Clock::now();
    for (int i = 0; i < 500; i++) {
      if (!client.poll() && !client.line_consumed()) break;
    }
    longest = std::max(longest, Clock::now() - frame);
  }
  stop = true;
  EXPECT_TRUE(client.closed());
  EXPECT_EQ(events(client), "3:;");
  server.shut();  // wakes the sender
  sender.join();
  // A held frame is one that waits on the server: many seconds, or for ever.
  // The bound is far above a loaded machine's slowest honest drain.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 5000)
      << "a frame's drain held the frame";
}

TEST_F(Connected, AClosedServerIsToldOnceAndNothingHangs) {
  join();
  server.close_connection();
  for (int i = 0; i < 20; i++) {
    client.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(events(client), "3:;");
  EXPECT_TRUE(client.closed());
  EXPECT_EQ(client.connect("127.0.0.1", "me", "1234"), -1);
  client.disconnect();
  EXPECT_FALSE(client.connected());
}

TEST(ChatConnect, ARefusedConnectionFailsAndAnUnknownHostLeavesNoSocket) {
  // A port bound and never listening refuses.
  int s = sock_tcp_open();
  ASSERT_TRUE(sock_bind_any(s, 0));
  uint16_t port = sock_local_port(s);
  ChatClient c;
  c.port = port;
  int r = 0;
  for (int i = 0; i < 2000 && r == 0; i++) {
    r = c.connect("127.0.0.1", "me", "1");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sock_close(s);
  EXPECT_EQ(r, -1);
  EXPECT_FALSE(c.connected());
  // A name that never resolves: 0 each time, and no descriptor is spent.
  int before = sock_tcp_open();
  sock_close(before);
  for (int i = 0; i < 5; i++) EXPECT_EQ(c.connect("no-such-host.invalid", "me", "1"), 0);
  int after = sock_tcp_open();
  sock_close(after);
  EXPECT_EQ(after, before);
}

TEST(ChatDisconnect, SaysQuitAndForgetsEverything) {
  FakeServer server;
  ChatClient c;
  server.connect(c, "me");
  server.received();
  c.disconnect();
  EXPECT_EQ(server.received(), "QUIT\r\n");
  EXPECT_EQ(c.send_line("hi", true), nullptr);
  EXPECT_EQ(c.poll(), nullptr);
  EXPECT_EQ(c.change_channel("#x"), -1);
}

TEST(ChatTokenize, WordsAndTrailingParameters) {
  EXPECT_EQ(chat_tokenize(0, "  PRIVMSG #a :hi there"), "PRIVMSG");
  EXPECT_EQ(chat_tokenize(1, "PRIVMSG\t#a :hi there"), "#a");
  EXPECT_EQ(chat_tokenize(2, "PRIVMSG #a :hi there"), "hi there");
  // Words are counted through a trailing parameter too.
  EXPECT_EQ(chat_tokenize(3, "PRIVMSG #a :hi there"), "there");
  EXPECT_EQ(chat_tokenize(4, "PRIVMSG #a :hi there"), "");
}

// ---- against the chat server ----

// Steps the client until the condition holds or 10 s pass, collecting the
// texts it shows.
template <class Done>
bool step_until(ChatClient& c, std::vector<std::string>& shown, Done done) {
  auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(10)) {
    for (int i = 0; i < 100; i++) {
      const char* t = c.poll();
      if (t) {
        shown.push_back(t);
      } else if (!c.line_consumed()) {
        break;
      }
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines) {
    if (l == text) return true;
  }
  return false;
}

TEST(ChatServer, RegistersListsJoinsAndTalks) {
  TestServer chat;
  ASSERT_TRUE(chat.start_chat({"Welcome to the test lobby.", "Be kind."},
                              {{"#lobby", "The main room"}, {"#second", "Another room"}}))
      << chat.log();
  ChatClient a, b;
  a.port = b.port = chat.port();
  std::vector<std::string> shown_a, shown_b;
  int ra = 0, rb = 0;
  ASSERT_TRUE(step_until(a, shown_a, [&] {
    ra = a.connect("127.0.0.1", "Aria", "17");
    rb = b.connect("localhost", "Bram", "18");
    step_until(b, shown_b, [] { return true; });
    return ra != 0 && rb != 0;
  }));
  ASSERT_EQ(ra, 1);
  ASSERT_EQ(rb, 1);
  EXPECT_TRUE(has(shown_a, "!MOTD$#!- Welcome to the test lobby."));
  EXPECT_TRUE(has(shown_a, "!MOTD$#!- Be kind."));
  EXPECT_EQ(shown_a.back(), "!EMOTD$#!");
  // The listing names both rooms with their topics.
  a.send_line("/list", false);
  const char* listing = nullptr;
  std::string text;
  ASSERT_TRUE(step_until(a, shown_a, [&] {
    listing = a.channel_list_text();
    if (listing) text = listing;
    return listing != nullptr;
  }));
  auto listed = chat_parse_listing(text.c_str());
  // The server's own channel may come too.
  int found = 0;
  for (const auto& l : listed) {
    if (l.name == "#lobby" || l.name == "#second") {
      found++;
      EXPECT_EQ(l.users, 0);
      EXPECT_EQ(l.topic, l.name == "#lobby" ? "The main room" : "Another room");
    }
  }
  EXPECT_EQ(found, 2) << text;
  // Both join; each sees the other's lines.
  int ja = 0, jb = 0;
  ASSERT_TRUE(step_until(a, shown_a, [&] {
    ja = a.change_channel("#lobby");
    jb = b.change_channel("#lobby");
    step_until(b, shown_b, [] { return true; });
    return ja == 1 && jb == 1;
  }));
  EXPECT_STREQ(b.send_line("hello from Bram", true), "[Bram] hello from Bram");
  EXPECT_STREQ(b.send_line("/me waves", true), "* Bram waves");
  EXPECT_STREQ(b.send_line("/msg Aria psst", true), "<Bram> psst");
  b.send_line("/NICK Bramble", true);
  ASSERT_TRUE(step_until(a, shown_a, [&] { return has(shown_a, "*** Bram is now known as Bramble"); }));
  EXPECT_TRUE(has(shown_a, "[Bram] hello from Bram"));
  EXPECT_TRUE(has(shown_a, "* Bram waves"));
  EXPECT_TRUE(has(shown_a, "<Bram> psst"));
  std::vector<std::string> users = a.users();
  EXPECT_EQ(users, (std::vector<std::string>{"Aria", "Bramble"}));
  // The same nick again is retried with a number.
  ChatClient c;
  c.port = chat.port();
  std::vector<std::string> shown_c;
  ASSERT_TRUE(step_until(c, shown_c, [&] { return c.connect("127.0.0.1", "Aria", "19") != 0; }));
  EXPECT_STREQ(c.nick(), "Aria0");
  // The server goes away: one closing event, and nothing hangs.
  chat.stop();
  ASSERT_TRUE(step_until(a, shown_a, [&] { return a.closed(); }));
  int closes = 0;
  while (const ChatMessage* m = a.next_message()) closes += m->kind == CHAT_CONNECTION_CLOSED;
  for (int i = 0; i < 10; i++) a.poll();
  while (const ChatMessage* m = a.next_message()) closes += m->kind == CHAT_CONNECTION_CLOSED;
  EXPECT_EQ(closes, 1);
}
}  // namespace
