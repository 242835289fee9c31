// multi.cfg: the entries in their order, our port and broadcast entries, and
// texts longer than their fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Orrimund/multi/multi_config.h"

namespace {
MultiConfig read(const std::string& text) {
  MultiConfig c;
  multi_config_read_text(c, text.data(), static_cast<int>(text.size()));
  return c;
}

TEST(MultiConfig, AnEmptyFileKeepsTheDefaults) {
  MultiConfig c = read("");
  EXPECT_EQ(c.flags, MULTI_CFG_USE_TRACKER | MULTI_CFG_BROADCAST);
  EXPECT_STREQ(c.game_tracker, "");
  EXPECT_EQ(c.tracker_port, 10512);
  EXPECT_EQ(c.broadcast_addr, 0xFFFFFFFFu);
  EXPECT_EQ(c.broadcast_port, 0);
}

TEST(MultiConfig, EntriesAreReadInTheirOrder) {
  MultiConfig c = read(
      "UserTracker: \"users.example\"\r\nGameTracker: \"127.0.0.1\"\r\nChatTracker: \"chat.example\"\r\n"
      "+nolby\r\n+nobroadcast\r\nTrackerPort: 20512\r\nBroadcastAddress: \"127.255.255.255\"\r\n"
      "BroadcastPort: 30234\r\n");
  EXPECT_STREQ(c.user_tracker, "users.example");
  EXPECT_STREQ(c.game_tracker, "127.0.0.1");
  EXPECT_STREQ(c.chat_tracker, "chat.example");
  EXPECT_EQ(c.flags, 0u);
  EXPECT_EQ(c.tracker_port, 20512);
  EXPECT_EQ(c.broadcast_addr, 0x7FFFFFFFu);
  EXPECT_EQ(c.broadcast_port, 30234);
  // Out of order, an entry is not read: the file is read in one pass.
  MultiConfig late = read("+nobroadcast\n+nolby\n");
  EXPECT_EQ(late.flags, MULTI_CFG_USE_TRACKER);
  MultiConfig only = read("+nobroadcast\nBroadcastPort: 70000\n");
  EXPECT_EQ(only.flags, MULTI_CFG_USE_TRACKER);
  EXPECT_EQ(only.broadcast_port, 0);
}

TEST(MultiConfig, TheLobbysServersComeLast) {
  MultiConfig d = read("");
  EXPECT_EQ(d.chat_port, 10555);
  EXPECT_EQ(d.http_port, 80);
  EXPECT_EQ(d.ftp_port, 21);
  EXPECT_STREQ(d.banner_folder, "");
  MultiConfig c = read(
      "ChatTracker: \"127.0.0.1\"\nBroadcastPort: 30234\nChatPort: 16667\nHttpPort: 18080\nFtpPort: 18021\n"
      "BannerFolder: \"http://127.0.0.1/banners\"\n");
  EXPECT_EQ(c.chat_port, 16667);
  EXPECT_EQ(c.http_port, 18080);
  EXPECT_EQ(c.ftp_port, 18021);
  EXPECT_STREQ(c.banner_folder, "http://127.0.0.1/banners");
  // A port out of range keeps the default.
  EXPECT_EQ(read("ChatPort: 0\n").chat_port, 10555);
}

// The user's own file with a typo is refused whole, with the line named:
// nothing of it is used (the defaults stand) and the program goes on.
TEST(MultiConfig, ATypoRefusesTheFileWithItsLineAndKeepsTheDefaults) {
  struct Case {
    const char* label;
    std::string text;
    int line;
    const char* expected;  // what the parser looked for there
  };
  const Case cases[] = {
      {"unclosed quote", "GameTracker: \"127.0.0.1\"\nChatTracker: \"127.0.0.1\nTrackerPort: 20512\n", 2,
       "a string terminator"},
      {"port past 32 bits", "GameTracker: \"127.0.0.1\"\r\nTrackerPort: 99999999999\r\n", 2, "a number that fits in 32 bits"},
      {"port of letters", "+nolby\nChatPort: abc\n", 2, "an integer"},
      {"host of 10,000 characters", "\n\nGameTracker: \"" + std::string(10000, 'h') + "\"\n", 3,
       "a string of at most 512 characters"},
      {"broadcast address unquoted", "BroadcastAddress: 127.255.255.255\n", 1, "a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MultiConfig cfg;
    cfg.tracker_port = 1;  // anything of before is replaced by the defaults
    std::string problem;
    EXPECT_FALSE(multi_config_read_text(cfg, c.text.data(), static_cast<int>(c.text.size()), &problem));
    const std::string where = "multi.cfg, line " + std::to_string(c.line) + ": expected ";
    EXPECT_EQ(problem.substr(0, where.size()), where) << problem;
    EXPECT_NE(problem.find(c.expected, where.size()), std::string::npos) << problem;
    EXPECT_STREQ(cfg.game_tracker, "");
    EXPECT_STREQ(cfg.chat_tracker, "");
    EXPECT_EQ(cfg.tracker_port, MULTI_DEFAULT_TRACKER_PORT);
    EXPECT_EQ(cfg.flags, MULTI_CFG_USE_TRACKER | MULTI_CFG_BROADCAST);
  }
  std::string problem = "left over";
  MultiConfig fine;
  const char* good = "TrackerPort: 20512\n";
  EXPECT_TRUE(multi_config_read_text(fine, good, static_cast<int>(std::strlen(good)), &problem));
  EXPECT_EQ(fine.tracker_port, 20512);
}

TEST(MultiConfig, AHostLongerThanItsFieldIsCutToIt) {
  std::string host(400, 'h');
  MultiConfig c = read("GameTracker: \"" + host + "\"\n");
  EXPECT_EQ(std::string(c.game_tracker), host.substr(0, MULTI_CFG_HOST_SIZE - 1));
}
}  // namespace
