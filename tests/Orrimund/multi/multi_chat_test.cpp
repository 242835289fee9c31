// The chat line: the CHAT_LN record byte by byte, lines received stored
// under the sender the connection says and never run as commands, the
// commands typed here, "/msg" reaching its addressee alone, the input line
// sending a full text in pieces, and the display keeping six lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/gameflags.h"
#include "Orrimund/multi/multi_chat.h"
#include "Orrimund/multi/multi_join.h"
#include "Orrimund/multi/multi_packet.h"

using Bytes = std::vector<uint8_t>;

namespace {
// One outgoing record as the tap saw it. The player is -1 for a client's line to its host, and the
// addressee's id where the host sends to a single player.
struct Sent {
  int player;
  Bytes record;
};
std::vector<Sent> g_sent;
std::vector<int> g_kicked;

// Builds a record as type, length, a zero byte, the sender in four bytes with the lowest first,
// and the text with its closing zero. The length leaves out the first three bytes: "hello" gives 4
// + 5 + 1 = 10 in a record of 13. It is written as one byte, so texts may have at most 250
// characters.
Bytes chat_record(uint32_t sender, const std::string& text) {
  Bytes b = {CHAT_LN, static_cast<uint8_t>(5 + text.size()), 0, static_cast<uint8_t>(sender),
             static_cast<uint8_t>(sender >> 8), static_cast<uint8_t>(sender >> 16), static_cast<uint8_t>(sender >> 24)};
  for (char c : text) b.push_back(static_cast<uint8_t>(c));
  b.push_back(0);
  return b;
}

// All players share the loopback address and differ by port alone, so the port decides whose
// connection a record came from.
net_addr at(uint16_t port) {
  net_addr a;
  a.addr = 0x7F000001u;
  a.port = port;
  return a;
}

// Plays all three machines in one process. local() chooses whose machine it is, receive() hands in
// a record as if from a given address, and the results are read from the hooks and from lines().
class Chat : public ::testing::Test {
 protected:
  NetPlayer* host = nullptr;
  NetPlayer* alice = nullptr;
  NetPlayer* bob = nullptr;

  void SetUp() override {
    multi_init();
    g_sent.clear();
    g_kicked.clear();
    ChatHooks h;
    // The bytes are copied, because the record's memory need not last beyond the call.
    h.tap = [](int player, const uint8_t* rec, int n) { g_sent.push_back({player, Bytes(rec, rec + n)}); };
    h.kick_player = [](int id, int) { g_kicked.push_back(id); };
    chat_set_hooks(h);
    // The order of allocation matters: "/list" is expected to name Hostess, Alice and Bob in this
    // order.
    host = multi_alloc_player();
    host->flags = NETPLAYER_FLAG_HOST, host->player_id = 0, host->addr = at(5000);
    std::strcpy(host->name, "Hostess");
    alice = multi_alloc_player();
    alice->player_id = 1, alice->addr = at(5001);
    std::strcpy(alice->name, "Alice");
    bob = multi_alloc_player();
    bob->player_id = 2, bob->addr = at(5002);
    std::strcpy(bob->name, "Bob");
  }
  void TearDown() override {
    // Hooks and players are global state, so both are reset to keep one test from reaching into
    // the next.
    chat_set_hooks({});
    multi_init();
  }
  void local(NetPlayer* p) {
    Net_player = p;
    // A client accepts lines by comparing their source with the host's address, so it must know
    // that address before it receives anything.
    if (p != host) {
      Multi_host_addr = host->addr;
      Multi_host_id = 0;
    }
  }
  void receive(const Bytes& rec, const net_addr& from) {
    multi_process_packet(rec.data(), static_cast<int>(rec.size()), from, true);
  }
  // Takes the stored lines out as it reads them, so a second call returns only what has come in
  // since. Entries that cannot be formatted are skipped.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    ChatEntry e;
    while (chat_next_line(&e)) {
      char text[400];
      if (chat_format_line(e, text, sizeof text)) out.emplace_back(text);
    }
    return out;
  }
  void type(const std::string& text) {
    for (char c : text) chatline_char(c);
  }
};
}  // namespace

TEST_F(Chat, ATypedLineGoesToTheHostAsItsRecord) {
  local(alice);
  chatline_send("hello");
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].player, -1);
  EXPECT_EQ(g_sent[0].record, (Bytes{12, 10, 0, 1, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0}));
  EXPECT_EQ(lines(), (std::vector<std::string>{"[Alice] hello"}));
}

TEST_F(Chat, TheHostStoresAReceivedLineUnderItsConnectionAndRelaysItWithoutRunningIt) {
  local(host);
  // Alice's connection, claiming to be Bob, asking for a kick.
  receive(chat_record(2, "/kick Bob"), alice->addr);
  EXPECT_TRUE(g_kicked.empty());
  EXPECT_EQ(lines(), (std::vector<std::string>{"[Alice] /kick Bob"}));
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].player, 2);
  EXPECT_EQ(g_sent[0].record, chat_record(1, "/kick Bob"));
  // A text that does not end inside its record is no line.
  g_sent.clear();
  Bytes cut = chat_record(1, "abc");
  cut.pop_back();
  // The length is lowered along with the removed byte, from 8 to 7, so it still matches the record
  // and the missing closing zero is the only reason to refuse it.
  cut[1]--;
  receive(cut, alice->addr);
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(Chat, AClientTakesLinesFromItsHostAlone) {
  local(alice);
  // Three records, one line: Bob's words through the host are taken, a record straight from Bob is
  // dropped although it names the host, and so is one from the host for player 3, who does not
  // exist.
  receive(chat_record(2, "hi from bob"), host->addr);
  receive(chat_record(0, "not from the host"), bob->addr);
  receive(chat_record(3, "nobody"), host->addr);
  EXPECT_EQ(lines(), (std::vector<std::string>{"[Bob] hi from bob"}));
}

TEST_F(Chat, CommandsTypedHereAnswerAndSendNothing) {
  struct Case {
    const char* who;
    const char* text;
    std::vector<std::string> shown;
    std::vector<int> kicked;
  };
  // Names match in any case, so "bob" finds player 2. A kick works for the host alone, through the
  // hook and not through a chat record. Incomplete commands, and a message to an unknown name, end
  // without a word.
  const Case cases[] = {
      {"host", "/ping", {}, {}},
      {"host", "/PING Hostess", {"** Ping to Hostess: 0 ms **"}, {}},
      {"host", "/ping Nemo", {"** Can't find player \"Nemo\" **"}, {}},
      {"host", "/kick", {}, {}},
      {"host", "/kick nemo", {"** Can't find player \"nemo\" **"}, {}},
      {"host", "/kick bob", {}, {2}},
      {"alice", "/kick Bob", {}, {}},
      {"alice", "/list", {"** Players: Hostess Alice Bob **"}, {}},
      {"alice", "/msg Nemo hello", {}, {}},
      {"alice", "/msg Bob", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.who) + ": " + c.text);
    local(std::strcmp(c.who, "host") == 0 ? host : alice);
    g_sent.clear();
    g_kicked.clear();
    chatline_send(c.text);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(lines(), c.shown);
    EXPECT_EQ(g_kicked, c.kicked);
  }
}

TEST_F(Chat, APrivateLineReachesItsAddresseeAloneThroughTheHost) {
  local(alice);
  chatline_send("/msg bob meet at the well");
  ASSERT_EQ(g_sent.size(), 1u);
  // The command stays in the record, because the host needs the name in it to find the addressee.
  // Only the display drops it.
  EXPECT_EQ(g_sent[0].record, chat_record(1, "/msg bob meet at the well"));
  EXPECT_EQ(lines(), (std::vector<std::string>{"<Alice> meet at the well"}));

  local(host);
  g_sent.clear();
  receive(chat_record(1, "/msg bob meet at the well"), alice->addr);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].player, 2);
  EXPECT_EQ(g_sent[0].record, chat_record(1, "/msg bob meet at the well"));
  // The host passes the line on but is not its addressee, so it must not see it.
  EXPECT_TRUE(lines().empty());

  local(bob);
  g_sent.clear();
  // The record comes from the host's address, since Bob would ignore one sent by Alice directly.
  receive(chat_record(1, "/msg bob meet at the well"), host->addr);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(lines(), (std::vector<std::string>{"<Alice> meet at the well"}));
}

TEST_F(Chat, AFullInputLineIsSentInPieces) {
  struct Case {
    const char* name;
    std::string typed;
    std::vector<std::string> sent;
    std::string left;
  };
  // The input holds 63 characters and the 64th forces a cut. In the first row 29 + 1 + 28
  // characters are sent, and "word" stays behind to become "words". What remains of a private line
  // gets its "/msg" and name again, so the next piece reaches the same player. Where there is
  // nothing to say yet, nothing is sent and the run of blanks shrinks.
  const Case cases[] = {
      {"a 64th character keeps the last word", std::string(29, 'a') + " " + std::string(28, 'b') + " word" + "s",
       {std::string(29, 'a') + " " + std::string(28, 'b')}, "words"},
      {"a text without a blank goes whole", std::string(63, 'a') + "b", {std::string(63, 'a')}, "b"},
      {"a text of blanks starts again", std::string(63, ' ') + "z", {}, "z"},
      {"a private line without a name", "/msg" + std::string(59, ' ') + "q", {}, "/msg q"},
      {"a private line without a message", "/msg " + std::string(31, 'n') + std::string(27, ' ') + "q", {},
       "/msg " + std::string(31, 'n') + " q"},
      {"a private line cut at its last blank", "/msg bob " + std::string(40, 'm') + " " + std::string(13, 'r') + "s",
       {"/msg bob " + std::string(40, 'm')}, "/msg bob " + std::string(13, 'r') + "s"},
      {"a private line without a blank goes whole", "/msg bob " + std::string(54, 'm') + "s",
       {"/msg bob " + std::string(54, 'm')}, "/msg bob s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the table itself: a row of another length would not overflow by exactly one
    // character.
    ASSERT_EQ(std::string(c.typed).size(), 64u);
    local(host);
    chat_clear();
    g_sent.clear();
    chatline_level_init();
    // The first enter opens the input line; it has to come before the typing.
    chatline_key(CHAT_KEY_ENTER);
    type(c.typed);
    std::vector<std::string> sent;
    // The text starts at byte 7, after the three leading bytes and the four of the sender, and
    // ends at its zero.
    for (const Sent& s : g_sent) sent.emplace_back(reinterpret_cast<const char*>(s.record.data() + 7));
    // The host sends private lines to their addressee alone; Bob exists.
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(std::string(chatline_text()), c.left);
  }
}

TEST_F(Chat, SevenWrappedPiecesLeaveTheLastSixOnScreen) {
  local(host);
  // Eight pixels a character, ten characters a piece.
  auto width = [](const char* t) { return static_cast<int>(std::strlen(t)) * 8; };
  // The marks are added to the text, so the pieces run from "** aaaaa" to "gggg **". That is
  // seven, and the first one is pushed out.
  chat_post_system("aaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff gggg");
  chat_display_frame(0, 80, width);
  ASSERT_EQ(chat_display_count(), 6);
  EXPECT_STREQ(chat_display_at(0).text, "bbbbbbbbb");
  EXPECT_STREQ(chat_display_at(5).text, "gggg **");
  EXPECT_EQ(chat_display_at(5).kind, static_cast<uint32_t>(CHAT_SYSTEM));
  // A line's first piece carries the name; the rest continue it.
  chat_clear();
  // Clearing the chat leaves the pieces already on screen, so the three new ones land at places 3
  // to 5. "three four" is exactly ten characters and still fits.
  chatline_send("one two three four");
  chat_display_frame(0, 80, width);
  EXPECT_STREQ(chat_display_at(3).text, "[Hostess]");
  EXPECT_EQ(chat_display_at(3).kind, static_cast<uint32_t>(CHAT_PUBLIC));
  EXPECT_STREQ(chat_display_at(4).text, "one two");
  EXPECT_EQ(chat_display_at(4).kind, static_cast<uint32_t>(CHAT_PUBLIC_MORE));
  EXPECT_STREQ(chat_display_at(5).text, "three four");
  // Five seconds later they are gone.
  chat_display_frame(5000, 80, width);
  EXPECT_EQ(chat_display_count(), 0);
}

TEST_F(Chat, AWordWiderThanTheLineIsCutAtTheWidthNotLost) {
  local(host);
  auto width = [](const char* t) { return static_cast<int>(std::strlen(t)) * 8; };
  // 30 characters with no blank, ten a line at 80 pixels; then one of 100
  // characters in a window wide enough for 100, cut at 63 a piece.
  chat_post_system("abcdefghijabcdefghijabcdefghij");
  chat_display_frame(0, 80, width);
  // The marks around a system line are words of their own.
  ASSERT_EQ(chat_display_count(), 5);
  EXPECT_STREQ(chat_display_at(0).text, "**");
  for (int i = 1; i <= 3; i++) EXPECT_STREQ(chat_display_at(i).text, "abcdefghij");
  EXPECT_STREQ(chat_display_at(4).text, "**");
  // Starting a level is what empties the display; without it the five pieces from above would
  // still be counted.
  chatline_level_init();
  chat_clear();
  const std::string word(100, 'w');
  chat_post_system(word.c_str());
  // At 120 characters a line the width never forces a break, only the limit of 63 does. So the
  // word is not moved to a line of its own: the first piece takes "** " and 60 letters, the second
  // the other 40 and the closing mark.
  chat_display_frame(0, 8 * 120, width);
  ASSERT_EQ(chat_display_count(), 2);
  EXPECT_EQ(std::string(chat_display_at(0).text), "** " + std::string(60, 'w'));
  EXPECT_EQ(std::string(chat_display_at(1).text), std::string(40, 'w') + " **");
}
