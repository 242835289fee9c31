// The banner list as the banner folder serves it, written here by hand, and
// the rules that keep its names in the cache and its links on the web.
#include <gtest/gtest.h>

#include <string>

#include "Orrimund/multi/lobby_banners.h"

namespace {
BannerList read(const std::string& text) { return banner_list_read_text(text.data(), text.size()); }

TEST(BannerList, EntriesWithAndWithoutLinks) {
  BannerList l = read(
      "; the lobby's banners\n"
      "$Base_url: \"http://127.0.0.1/banners/\"\n"
      "$Pcx_name: \"one.pcx\"\n"
      "+Link: \"http://example.invalid/one\"\n"
      "$Pcx_name: \"two.pcx\"\n"
      "#End\n");
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.base_url, "http://127.0.0.1/banners/");
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0].pcx_name, "one.pcx");
  EXPECT_EQ(l.entries[0].link, "http://example.invalid/one");
  EXPECT_EQ(l.entries[1].pcx_name, "two.pcx");
  EXPECT_EQ(l.entries[1].link, "");
  EXPECT_EQ(banner_download_url(l.base_url, l.entries[1].pcx_name), "http://127.0.0.1/banners/two.pcx");
}

TEST(BannerList, TwelveEntriesKeepTen) {
  std::string text = "$Base_url: \"http://h/\"\n";
  for (int i = 0; i < 12; i++) text += "$Pcx_name: \"b" + std::to_string(i) + ".pcx\"\n";
  text += "#End\n";
  BannerList l = read(text);
  ASSERT_TRUE(l.ok);
  ASSERT_EQ(l.entries.size(), 10u);
  EXPECT_EQ(l.entries[9].pcx_name, "b9.pcx");
}

TEST(BannerList, WrongListsAreRefusedNotFatal) {
  const char* wrong[] = {
      "",
      "$Pcx_name: \"one.pcx\"\n#End\n",               // no base address
      "$Base_url: http://h/\n#End\n",                  // not quoted
      "$Base_url: \"http://h/\"\n$Pcx_name: \"open",  // cut off
  };
  for (const char* t : wrong) EXPECT_FALSE(read(t).ok) << t;
  // A name longer than the reader's 254 bytes.
  EXPECT_FALSE(read("$Base_url: \"http://h/\"\n$Pcx_name: \"" + std::string(300, 'a') + "\"\n#End\n").ok);
  EXPECT_FALSE(read("$Base_url: \"" + std::string(600, 'a') + "\"\n#End\n").ok);
}

TEST(BannerNames, NamesStayInTheCache) {
  struct Case {
    const char* listed;
    const char* cached;
  } cases[] = {
      {"banner1.pcx", "banner1.pcx"},
      {"../../etc/passwd", "etcpasswd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {"/abs/path.pcx", "abspath.pcx"},
      {"a..b.pcx", "a.b.pcx"},
      {"..", ""},
      {"%2e%2e%2fx.pcx", "2e2e2fx.pcx"},
      {"my banner-2_x.pcx", "mybanner-2_x.pcx"},
      {"abcdefghijklmnopqrstuvwxyz0123456789.pcx", "abcdefghijklmnopqrstuvwxyz012345"},
  };
  for (const Case& k : cases) EXPECT_EQ(banner_cache_name(k.listed), k.cached) << k.listed;
}

TEST(BannerLinks, OnlyWebLinksOpen) {
  struct Case {
    const char* link;
    bool allowed;
  } cases[] = {
      {"http://example.invalid/", true},
      {"HTTPS://example.invalid/x", true},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"C:\\Windows\\notepad.exe", false},
      {"javascript:alert(1)", false},
      {"mailto:a@b", false},
      {"-x http://example.invalid/", false},
      {"", false},
  };
  for (const Case& k : cases) EXPECT_EQ(banner_link_allowed(k.link), k.allowed) << k.link;
}

TEST(BannerUrls, TheBaseIsFollowedByTheNameCutTo255) {
  EXPECT_EQ(banner_download_url("http://h/b/", "x.pcx"), "http://h/b/x.pcx");
  EXPECT_EQ(banner_download_url("http://h/b", "x.pcx"), "http://h/bx.pcx");
  EXPECT_EQ(banner_download_url(std::string(250, 'a'), "0123456789").size(), 255u);
}
}  // namespace
