// The banner list as the banner folder serves it, written here by hand, and
// the rules that keep its names in the cache and its links on the web.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "Orrimund/multi/lobby_banners.h"
#include "tests/support/lobby_servers.h"

namespace {
// Checks the banner code in two ways: its plain functions are called directly with hand-written
// text, names and links, and a BannerRotation is stepped against a fake downloader. The fake
// finishes a download before handing back its handle, so a test opens the rotation, takes a fixed
// number of steps and then looks at the downloads started, the files in the cache folder and the
// bitmap. The fake callbacks reach the running test's state through a global pointer, which the
// fixture sets before the rotation is opened.
BannerList read(const std::string& text) { return banner_list_read_text(text.data(), text.size()); }

// A link belongs to the name above it and may be left out, which reads as an empty string and not
// as an error.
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

// Too many entries do not spoil a list: b0 to b9 are kept in order, b10 and b11 are dropped, and
// ok stays true.
TEST(BannerList, TwelveEntriesKeepTen) {
  std::string text = "$Base_url: \"http://h/\"\n";
  for (int i = 0; i < 12; i++) text += "$Pcx_name: \"b" + std::to_string(i) + ".pcx\"\n";
  text += "#End\n";
  BannerList l = read(text);
  ASSERT_TRUE(l.ok);
  ASSERT_EQ(l.entries.size(), 10u);
  EXPECT_EQ(l.entries[9].pcx_name, "b9.pcx");
}

// Each fault must come back as ok == false, with the test process still running to read the next
// one.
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
  // An overlong base address refuses the whole list; it is not cut to fit.
  EXPECT_FALSE(read("$Base_url: \"" + std::string(600, 'a') + "\"\n#End\n").ok);
}

// Letters, digits, '-', '_' and inner dots survive. Slashes, backslashes, '%' and spaces go,
// leading dots go, and a run of dots becomes one. So "../../etc/passwd" loses its slashes, then
// its leading dots, and "%2e" is not decoded but only loses its '%'. The result stops at 32
// characters, so the 40-character name loses its extension too.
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

// No slash is put between the parts, so a base without its final one gives "bx.pcx". In the last
// case 250 + 10 = 260 characters are cut to 255, which keeps only "01234" of the name.
TEST(BannerUrls, TheBaseIsFollowedByTheNameCutTo255) {
  EXPECT_EQ(banner_download_url("http://h/b/", "x.pcx"), "http://h/b/x.pcx");
  EXPECT_EQ(banner_download_url("http://h/b", "x.pcx"), "http://h/bx.pcx");
  EXPECT_EQ(banner_download_url(std::string(250, 'a'), "0123456789").size(), 255u);
}
}  // namespace

// ---- the banner steps with a downloader of the test's ----

namespace {
struct FakeNet {
  std::vector<std::pair<std::string, std::string>> started;  // url, local
  std::map<std::string, std::string> served;                 // url -> bytes
  int state = 1;                                             // what a download reports
  // Counts successful loads and doubles as the bitmap handle, so the first bitmap is 1.
  int loaded = 0;
  int next_random = 0;
};
// The service lambdas capture nothing, so this is their only way to the test's FakeNet.
FakeNet* g_net = nullptr;

BannerServices fake_services() {
  BannerServices s;
  s.download = [](const char* url, const char* local) -> void* {
    // Noted before the outcome is known, so failed downloads count in started as well.
    g_net->started.emplace_back(url, local);
    auto it = g_net->served.find(url);
    if (it != g_net->served.end() && g_net->state > 0) test_write_file(local, it->second);
    // Handle 2 marks an address that is not served; download_state reports it as failed whatever
    // state holds.
    if (it == g_net->served.end() && g_net->state > 0) return reinterpret_cast<void*>(2);
    return reinterpret_cast<void*>(1);
  };
  s.download_state = [](void* h) { return h == reinterpret_cast<void*>(2) ? -1 : g_net->state; };
  s.download_end = [](void*) {};
  // A missing or empty file fails to load. The contents are not decoded, so "PCX1" will do as an
  // image.
  s.load_bitmap = [](const char* path) { return test_read_file(path).empty() ? -1 : ++g_net->loaded; };
  s.release_bitmap = [](int) {};
  s.random = [](int n) { return g_net->next_random % n; };
  return s;
}

struct Banners : ::testing::Test {
  void SetUp() override {
    g_net = &net;
    dir = ::testing::TempDir() + "banners_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Files left by an earlier run would count as cached and change the number of downloads.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    rot.services = fake_services();
    rot.cache_dir = dir;
  }
  // Ten steps are enough for the list and one image; the tests' download counts also show that the
  // spare steps start nothing more.
  void run(int steps = 10) {
    for (int i = 0; i < steps; i++) rot.step();
  }
  // Declared before rot and so destroyed after it, which keeps g_net valid for as long as rot
  // lives.
  FakeNet net;
  BannerRotation rot;
  std::string dir;
};

const char* kList =
    "$Base_url: \"http://127.0.0.1/banners/\"\n"
    "$Pcx_name: \"one.pcx\"\n+Link: \"http://example.invalid/one\"\n"
    "$Pcx_name: \"../../two.pcx\"\n+Link: \"file:///etc/passwd\"\n#End\n";

TEST_F(Banners, OffStartsNoDownload) {
  rot.open(false, "http://127.0.0.1/banners");
  run();
  EXPECT_TRUE(net.started.empty());
  EXPECT_EQ(rot.bitmap(), -1);
  EXPECT_FALSE(rot.clickable());
}

TEST_F(Banners, ListThenImageThenACachedOneWithoutANewList) {
  net.served["http://127.0.0.1/banners/new_lbybanners.cfg"] = kList;
  net.served["http://127.0.0.1/banners/one.pcx"] = "PCX1";
  // The address keeps the name as listed; only the local file gets the reduced name.
  net.served["http://127.0.0.1/banners/../../two.pcx"] = "PCX2";
  rot.open(true, "http://127.0.0.1/banners");
  run();
  ASSERT_EQ(net.started.size(), 2u);
  EXPECT_EQ(net.started[0].first, "http://127.0.0.1/banners/new_lbybanners.cfg");
  EXPECT_EQ(net.started[0].second, dir + "/new_lbybanners.cfg");
  EXPECT_EQ(net.started[1].first, "http://127.0.0.1/banners/one.pcx");
  EXPECT_EQ(net.started[1].second, dir + "/one.pcx");
  EXPECT_EQ(rot.current(), BannerRotation::FINISHED);
  EXPECT_GE(rot.bitmap(), 0);
  EXPECT_TRUE(rot.clickable());
  EXPECT_EQ(rot.link(), "http://example.invalid/one");
  // The second entry: its name climbs out of the cache and is reduced.
  rot.close();
  // With both entries to draw from, 1 would pick the second; the name expected below is still the
  // first.
  net.next_random = 1;
  rot.open(true, "http://127.0.0.1/banners");
  // Reopened after a finished banner: no list download, a cached image.
  run();
  EXPECT_EQ(net.started.size(), 2u);
  EXPECT_EQ(rot.name(), "one.pcx");
  // A fresh start picks the second and fetches it under its reduced name.
  BannerRotation again;
  again.services = fake_services();
  again.cache_dir = dir;
  again.open(true, "http://127.0.0.1/banners");
  for (int i = 0; i < 10; i++) again.step();
  // Two downloads from before, then the list again and the second image.
  ASSERT_EQ(net.started.size(), 4u);
  EXPECT_EQ(net.started[3].second, dir + "/two.pcx");
  // Two levels above the cache folder is where the name as listed would have put the file.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir).parent_path().parent_path() / "two.pcx"));
  EXPECT_EQ(again.link(), "file:///etc/passwd");
  // clickable() does not judge the link's scheme; the refusal comes when the link is opened.
  EXPECT_TRUE(again.clickable());
  // ... but such a link is never opened.
  EXPECT_FALSE(banner_open_link(again.link()));
}

TEST_F(Banners, AListWithoutItsBaseIsDeleted) {
  net.served["http://h/b/new_lbybanners.cfg"] = "$Pcx_name: \"one.pcx\"\n#End\n";
  rot.open(true, "http://h/b");
  run();
  EXPECT_EQ(net.started.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir + "/new_lbybanners.cfg"));
  EXPECT_EQ(rot.bitmap(), -1);
}

// The image is not served, so its download gets handle 2 and fails after the list has succeeded.
TEST_F(Banners, AFailedImageLeavesNoCachedFile) {
  net.served["http://h/b/new_lbybanners.cfg"] = "$Base_url: \"http://h/b/\"\n$Pcx_name: \"gone.pcx\"\n#End\n";
  rot.open(true, "http://h/b");
  run();
  EXPECT_EQ(net.started.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir + "/gone.pcx"));
  EXPECT_EQ(rot.bitmap(), -1);
  EXPECT_FALSE(rot.clickable());
}

std::vector<std::string> g_console;

TEST_F(Banners, ABannerOverAMegabyteIsRefusedWithAConsoleLineAndNeverDecoded) {
  g_console.clear();
  rot.services.console = [](const char* line) { g_console.push_back(line); };
  // Its download stopped at the limit.
  net.served["http://h/b/new_lbybanners.cfg"] = "$Base_url: \"http://h/b/\"\n$Pcx_name: \"big.pcx\"\n#End\n";
  // The list is served and gets handle 1; only big.pcx, which is not, gets handle 2 and reports
  // the limit.
  rot.services.download_state = [](void* h) {
    return h == reinterpret_cast<void*>(2) ? BANNER_DOWNLOAD_TOO_LARGE : g_net->state;
  };
  rot.open(true, "http://h/b");
  run();
  EXPECT_EQ(net.started.size(), 2u);
  EXPECT_EQ(rot.bitmap(), -1);
  EXPECT_EQ(net.loaded, 0);
  ASSERT_EQ(g_console.size(), 1u);
  EXPECT_EQ(g_console[0], "Banner big.pcx refused: larger than 1048576 bytes");
  // One cached already, one byte over the limit; and one at the limit.
  for (size_t size : {BANNER_MAX_BYTES + 1, BANNER_MAX_BYTES}) {
    g_console.clear();
    test_write_file(dir + "/big.pcx", std::string(size, 'p'));
    BannerRotation again;
    again.services = rot.services;
    // Replaces the reader that reports an oversized download, so a refusal here comes from the
    // cached file's own size.
    again.services.download_state = fake_services().download_state;
    again.cache_dir = dir;
    again.open(true, "http://h/b");
    for (int i = 0; i < 10; i++) again.step();
    // The limit itself is allowed: 1048576 bytes load, 1048577 are refused and the file is
    // deleted.
    const bool refused = size > BANNER_MAX_BYTES;
    EXPECT_EQ(again.bitmap() < 0, refused);
    EXPECT_EQ(g_console.size(), refused ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(dir + "/big.pcx"), !refused);
    again.close();
  }
}

TEST(BannerOpener, RunsTheOpenerWithTheLinkAsItsOneArgument) {
  std::string dir = ::testing::TempDir() + "opener";
  std::filesystem::create_directories(dir);
  std::string script = dir + "/opener.sh", record = dir + "/opened.txt";
  std::filesystem::remove(record);
  // The script records its argument count and first argument, so "1|" before the whole link shows
  // that its spaces and ';' were not split by a shell.
  test_write_file(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > " + record + "\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  setenv("ORRIMUND_URL_OPENER", script.c_str(), 1);
  EXPECT_TRUE(banner_open_link("http://example.invalid/a b;rm -rf x"));
  // The opener runs on its own time. The shell creates the record empty before printf fills it, so
  // the wait of up to 5 s is for contents, not for existence.
  for (int i = 0; i < 500 && test_read_file(record).empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test_read_file(record), "1|http://example.invalid/a b;rm -rf x\n");
  std::filesystem::remove(record);
  EXPECT_FALSE(banner_open_link("file:///etc/passwd"));
  EXPECT_FALSE(banner_open_link("/usr/bin/xterm"));
  // Gives an opener started by mistake time to write its record before the check that there is
  // none.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(record));
  setenv("ORRIMUND_URL_OPENER", (dir + "/no-such-opener").c_str(), 1);
  EXPECT_FALSE(banner_open_link("http://example.invalid/"));
  // The environment belongs to the whole process, so later tests would inherit the missing opener.
  unsetenv("ORRIMUND_URL_OPENER");
}
}  // namespace
