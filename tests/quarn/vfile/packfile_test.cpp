/*
 * Runs the packfile code against archives built on the spot, from mounting and lookup to damaged
 * files and reads through FileHandle. A test typically writes its archives with pack or put_bytes,
 * mounts them, gets an entry from packfile_find and reads it between packfile_open and
 * packfile_close. The list of mounted packfiles is shared state that grows within a test, so loops
 * over many cases empty it with vfile_shutdown and then set the root again. Expected sector
 * numbers follow from 2048-byte sectors: one for the header, then the directory with 64 bytes per
 * entry, then the members, each starting on a sector boundary.
 */
#include <cctype>
#include <cstring>

#include "quarn/vfile/packfile/file_packfile.h"
#include "tests/quarn/vfile/vfile_fixture.h"
#include "tests/support/critical_error_trap.h"

using PackfileTest = VfileTest;

namespace {

std::string sized(size_t n, char fill) { return std::string(n, fill); }

// Opens the entry, reads it whole and closes it again. The entry must not be null or already open,
// as a second open is refused. The string has the full member size from the start, so a short read
// shows as a failed expectation and not as a shorter result. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value.
std::string member_bytes(PackfileEntry* e) {
  std::string s(static_cast<size_t>(e->size), '\0');
  EXPECT_TRUE(packfile_open(e));
  if (e->size > 0) {
    EXPECT_EQ(packfile_read(s.data(), 1, e->size, e), e->size);
  }
  packfile_close(e);
  return s;
}

}  // namespace

TEST_F(PackfileTest, LayoutOfDirectoryAndMembers) {
  struct Case {
    const char* what;
    std::vector<PackfileMember> members;
    std::vector<int> start_sectors;
  };
  std::vector<PackfileMember> many;
  std::vector<int> many_sectors;
  for (int i = 0; i < 33; ++i) {
    many.push_back(member("m" + std::to_string(i) + ".bin", sized(10, static_cast<char>('a' + i % 26))));
    // A sector holds 2048 / 64 = 32 entries, so the 33rd member pushes the directory into a second
    // sector. With the header in sector 0 and the directory in 1 and 2, data starts at sector 3.
    many_sectors.push_back(3 + i);  // two directory sectors, then one sector each
  }
  // With a directory of one sector, data starts at sector 2. In the second case a.bin fills sector
  // 2 exactly, the single byte of b.bin takes 3, and the empty c.bin starts at 4 without using it,
  // so d.bin starts at 4 as well. In the third, 2049 bytes occupy sectors 2 and 3.
  Case cases[] = {
      {"33 members need two directory sectors", many, many_sectors},
      {"sizes 2048, 1 and 0 take consecutive sectors",
       {member("a.bin", sized(2048, 'a')), member("b.bin", "b"), member("c.bin", ""), member("d.bin", "dd")},
       {2, 3, 4, 4}},
      {"a member of 2049 bytes takes two sectors",
       {member("x.bin", sized(2049, 'x')), member("y.bin", "y")},
       {2, 4}},
  };
  for (Case& c : cases) {
    // Each case reuses the name test.vpp. Without this reset the second packfile_add would find
    // the name already mounted, return 1 and leave the first case's members in place.
    vfile_shutdown();
    vfile_set_root(root.c_str(), false);
    pack("test.vpp", c.members);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(packfile_add("test.vpp"), 1) << c.what;
    EXPECT_NE(captured_stdout().find("Adding HARD DRIVE PACKFILE : test.vpp"), std::string::npos);
    ASSERT_EQ(packfile_num_files(), static_cast<int>(c.members.size())) << c.what;
    for (size_t i = 0; i < c.members.size(); ++i) {
      PackfileEntry* e = packfile_find(c.members[i].name.c_str());
      ASSERT_NE(e, nullptr) << c.what;
      EXPECT_EQ(e->start_sector, c.start_sectors[i]) << c.what << " member " << i;
      EXPECT_EQ(e->size, static_cast<int>(c.members[i].data.size()));
      EXPECT_EQ(member_bytes(e), std::string(c.members[i].data.begin(), c.members[i].data.end())) << c.what;
    }
  }
}

TEST_F(PackfileTest, MountingRules) {
  pack("twelve12.vpp", {member("a.txt", "1")});     // 12 characters
  pack("thirteen1.vpp", {member("b.txt", "2")});    // 13 characters
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(packfile_add("twelve12.vpp"), 1);
  EXPECT_EQ(packfile_add("TWELVE12.VPP"), 1);  // already mounted, ignoring case
  EXPECT_EQ(packfile_add("thirteen1.vpp"), 0);
  EXPECT_EQ(packfile_add("missing.vpp"), 0);
  std::string out = captured_stdout();
  EXPECT_NE(out.find("Ignoring packfile (TWELVE12.VPP) which was already loaded!"), std::string::npos);
  EXPECT_EQ(packfile_num_packs(), 1);
  EXPECT_EQ(packfile_num_files(), 1);
  EXPECT_EQ(packfile_find("b.txt"), nullptr);
  EXPECT_NE(packfile_find_pack("Twelve12.vpp"), nullptr);
  // At most ten packfiles.
  for (int i = 0; i < 10; ++i) {
    pack("p" + std::to_string(i) + ".vpp", {member("f" + std::to_string(i), "x")});
  }
  int mounted = 0;
  for (int i = 0; i < 10; ++i) {
    mounted += packfile_add(("p" + std::to_string(i) + ".vpp").c_str());
  }
  // twelve12.vpp still holds one of the ten places, so the last of these ten finds none left and
  // adds 0.
  EXPECT_EQ(mounted, 9);
  EXPECT_EQ(packfile_num_packs(), 10);
}

TEST_F(PackfileTest, FirstMountedWinsAndLookupIgnoresCaseAndDirectories) {
  pack("one.vpp", {member("items.tbl", "first"), member("Shared.TXT", "one")});
  pack("two.vpp", {member("ITEMS.TBL", "second"), member("only2.txt", "two")});
  ::testing::internal::CaptureStdout();
  packfile_add("one.vpp");
  packfile_add("two.vpp");
  captured_stdout();
  struct Case {
    const char* request;
    const char* pack;
    const char* contents;
  } cases[] = {
      {"items.tbl", "one.vpp", "first"},
      {"data\\tables\\items.tbl", "one.vpp", "first"},
      {"DATA\\TABLES\\Items.Tbl", "one.vpp", "first"},
      {"data/tables/items.tbl", "one.vpp", "first"},
      {"shared.txt", "one.vpp", "one"},
      {"only2.txt", "two.vpp", "two"},
  };
  for (const Case& c : cases) {
    PackfileEntry* e = packfile_find(c.request);
    ASSERT_NE(e, nullptr) << c.request;
    EXPECT_STREQ(e->pack->name, c.pack) << c.request;
    EXPECT_EQ(member_bytes(e), c.contents) << c.request;
  }
  // The extension is part of the name, and a request that ends in a separator leaves no file name
  // to look for.
  EXPECT_EQ(packfile_find("items"), nullptr);
  EXPECT_EQ(packfile_find("data\\"), nullptr);
  EXPECT_EQ(packfile_find(""), nullptr);
  int size = 0, offset = 0;
  EXPECT_TRUE(packfile_locate("two.vpp", "only2.txt", &size, &offset));
  EXPECT_EQ(size, 3);
  // In two.vpp the header takes sector 0, the directory 1 and ITEMS.TBL 2, so only2.txt begins at
  // byte 6144. The offset counts from the start of the packfile.
  EXPECT_EQ(offset, 3 * 2048);
}

// The index answers for whole names only: a member's name cut short or run
// on names nothing, and the longest name a directory entry holds is found in
// any case, while a longer request is simply not there.
TEST_F(PackfileTest, LookupMatchesWholeNamesUpToTheLongestEntry) {
  // The name field has 60 bytes, one of them for the terminating zero.
  const std::string longest = sized(55, 'q') + ".Tbl";  // 59 bytes, the most an entry holds
  pack("one.vpp", {member("abc.tga", "short"), member(longest, "long"), member("abc.tgb", "other")});
  ::testing::internal::CaptureStdout();
  packfile_add("one.vpp");
  captured_stdout();
  std::string upper = longest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The second request is longer than 59 bytes as a whole; only the part after the last separator
  // has to fit.
  for (const std::string& request : {upper, "data\\tables\\" + sized(55, 'Q') + ".tbl"}) {
    PackfileEntry* e = packfile_find(request.c_str());
    ASSERT_NE(e, nullptr) << request;
    EXPECT_EQ(member_bytes(e), "long");
  }
  ASSERT_NE(packfile_find("ABC.TGA"), nullptr);
  EXPECT_EQ(member_bytes(packfile_find("ABC.TGA")), "short");
  // The request with an extra "l" has 60 bytes and equals the longest member in its first 59.
  // Cutting long requests to the size of the field would wrongly find it.
  for (const std::string& request : {std::string("abc.tg"), std::string("abc.tgaa"), std::string("bc.tga"),
                                     std::string("abc.tga "), longest + "l", sized(70, 'q') + ".tbl",
                                     sized(300, 'q')}) {
    EXPECT_EQ(packfile_find(request.c_str()), nullptr) << request;
  }
}

TEST_F(PackfileTest, MemberOpensOnceAndSeeksWithinItself) {
  pack("p.vpp", {member("a.bin", "0123456789"), member("b.bin", "abcdef")});
  ::testing::internal::CaptureStdout();
  packfile_add("p.vpp");
  captured_stdout();
  PackfileEntry* b = packfile_find("b.bin");
  ASSERT_TRUE(packfile_open(b));
  EXPECT_FALSE(packfile_open(b));  // already open
  PackfileEntry* a = packfile_find("a.bin");
  ASSERT_TRUE(packfile_open(a));  // another member of the same packfile
  char buf[4] = {};
  // Offsets count from the start of the member, not of the packfile. Both members are open here,
  // and each must keep a position of its own: 2 in b.bin is 'c', 7 in a.bin is '7'.
  EXPECT_TRUE(packfile_seek(b, 2, SEEK_SET));
  EXPECT_EQ(packfile_read(buf, 1, 3, b), 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_TRUE(packfile_seek(a, 7, SEEK_SET));
  EXPECT_EQ(packfile_read(buf, 1, 3, a), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  packfile_close(a);
  packfile_close(b);
  ::testing::internal::CaptureStdout();
  // Reading a closed member gives 0 bytes and a message, and the member can be opened again
  // afterwards.
  EXPECT_EQ(packfile_read(buf, 1, 1, b), 0);
  EXPECT_NE(captured_stdout().find("FREAD BAIL"), std::string::npos);
  EXPECT_TRUE(packfile_open(b));
  packfile_close(b);
}

// Damaged packfiles stay mounted with no members and a message; later
// packfiles are unaffected.
TEST_F(PackfileTest, DamagedPackfilesContributeNothing) {
  std::vector<uint8_t> good;
  std::string err;
  ASSERT_TRUE(packfile_build({member("a.bin", "hello"), member("b.bin", sized(3000, 'b'))}, &good, &err));
  // Takes the bytes by value, so good stays intact for the next case, and writes v with the lowest
  // byte first, as the format stores its numbers.
  auto patch32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  // The header has its version at byte 4 and its count at 8. Entries start at 2048, each a 60-byte
  // name followed by its size, so 2048 + 64 + 60 is the size of b.bin. That member starts at 3 *
  // 2048 = 6144, and a size of 5000 would end it at 11144, past the five sectors the archive can
  // fill. Zeroing the first four name bytes makes a name that ends at once.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"bad magic", patch32(good, 0, 0x12345678)},
      {"version 0", patch32(good, 4, 0)},
      {"count beyond the file", patch32(good, 8, 5000)},
      {"negative count", patch32(good, 8, 0xFFFFFFFF)},
      {"size past the end", patch32(good, 2048 + 64 + 60, 5000)},
      {"negative size", patch32(good, 2048 + 60, 0x80000000u)},
      {"unterminated name", [&] {
         std::vector<uint8_t> b = good;
         for (int i = 0; i < 60; ++i) b[2048 + i] = 'n';
         return b;
       }()},
      {"empty name", patch32(good, 2048, 0)},
      {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
      {"truncated member", std::vector<uint8_t>(good.begin(), good.end() - 2048)},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "bad" + std::to_string(n++) + ".vpp";
    put_bytes(name, c.bytes);
    ::testing::internal::CaptureStdout();
    int before = packfile_num_files();
    // The return value is 1 even for a damaged file: it takes a place among the ten, and only its
    // member count of 0 shows the refusal.
    EXPECT_EQ(packfile_add(name.c_str()), 1) << c.what;
    std::string out = captured_stdout();
    EXPECT_EQ(packfile_num_files(), before) << c.what;
    EXPECT_NE(out.find(name), std::string::npos) << c.what << ": " << out;
    PackfileRecord* rec = packfile_find_pack(name.c_str());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->num_files, 0) << c.what;
    // n has already been advanced, so this runs after the ninth case. Without it the ten damaged
    // files would use up all places and good.vpp could not be mounted below.
    if (n == 9) {
      vfile_shutdown();  // stay within ten packfiles
      vfile_set_root(root.c_str(), false);
    }
  }
  put_bytes("good.vpp", good);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(packfile_add("good.vpp"), 1);
  captured_stdout();
  EXPECT_EQ(packfile_num_files(), 2);
  ASSERT_NE(packfile_find("b.bin"), nullptr);
  EXPECT_EQ(member_bytes(packfile_find("b.bin")), sized(3000, 'b'));
}

// The format ends a packfile where its last member's bytes end; nothing
// asks for the last sector to be padded, and a trailing empty member then
// starts just past the end. Such a file is whole and must mount.
TEST_F(PackfileTest, UnpaddedEndStillMounts) {
  std::vector<uint8_t> bytes;
  std::string err;
  ASSERT_TRUE(packfile_build({member("a.bin", sized(2048, 'a')), member("b.bin", "b"), member("c.bin", "")}, &bytes,
                             &err));
  bytes.resize(3 * 2048 + 1);  // header, directory, a.bin, and the one byte of b.bin
  put_bytes("short.vpp", bytes);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(packfile_add("short.vpp"), 1);
  std::string out = captured_stdout();
  ASSERT_EQ(packfile_num_files(), 3) << out;
  EXPECT_EQ(member_bytes(packfile_find("b.bin")), "b");
  PackfileEntry* c = packfile_find("c.bin");
  ASSERT_NE(c, nullptr);
  // Sector 4 begins at byte 8192, while the file ends at 6145; with a size of 0 there is nothing
  // to read there.
  EXPECT_EQ(c->start_sector, 4);
  EXPECT_EQ(c->size, 0);
  // One byte fewer and b.bin runs past the end: refused.
  bytes.resize(3 * 2048);
  // A new name is needed because short.vpp is still mounted.
  put_bytes("shorter.vpp", bytes);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(packfile_add("shorter.vpp"), 1);
  captured_stdout();
  // The count stays at the three members of short.vpp. Even a.bin, which is complete in the
  // shorter file, is not added: one bad member drops the whole packfile.
  EXPECT_EQ(packfile_num_files(), 3);
}

TEST_F(PackfileTest, TableOverflowIsFatal) {
  std::vector<PackfileMember> members;
  // One more than the limit of 13500. The members are empty, so the archive is little more than
  // its directory.
  for (int i = 0; i < 13501; ++i) {
    members.push_back(member("f" + std::to_string(i), ""));
  }
  pack("huge.vpp", members);
  CriticalErrorTrap trap;
  ::testing::internal::CaptureStdout();
  try {
    packfile_add("huge.vpp");
    // Ends the capture before the failure is reported, so that the message is not swallowed. When
    // the error is thrown this line is skipped, and the handler ends the capture instead.
    captured_stdout();
    FAIL() << "expected a fatal error";
  } catch (const CriticalErrorThrown& e) {
    std::string out = captured_stdout();
    EXPECT_EQ(e.text, "Out of packfile space!\n");
    EXPECT_NE(out.find("MAX_PACKFILE_FILES : 13500"), std::string::npos);
  }
}

TEST_F(PackfileTest, InitMountsTheNineInOrder) {
  pack("tables.vpp", {member("items.tbl", "x"), member("spells.tbl", "y")});
  pack("orrimund.vpp", {member("items.tbl", "root pack")});
  pack("levels.vpp", {member("level1.s3d", "z")});
  ::testing::internal::CaptureStdout();
  packfile_init();
  std::string out = captured_stdout();
  size_t a = out.find("Adding HARD DRIVE PACKFILE : orrimund.vpp");
  size_t b = out.find("Adding HARD DRIVE PACKFILE : tables.vpp");
  size_t c = out.find("Adding HARD DRIVE PACKFILE : levels.vpp");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  // The order is that of packfile_init, not that in which the files were written: tables.vpp was
  // created first but is mounted second. This is why items.tbl comes from orrimund.vpp at the end.
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // Two members in tables.vpp and one in each of the others; the items.tbl hidden by the earlier
  // packfile still counts.
  EXPECT_NE(out.find("TOTAL PACKFILE FILES: 4\n"), std::string::npos);
  EXPECT_NE(out.find("TOTAL PACKFILE LOAD TIME : "), std::string::npos);
  EXPECT_EQ(member_bytes(packfile_find("items.tbl")), "root pack");
}

// Reads as large as the file layer's buffer go straight to the member's
// bytes; mixed with small buffered reads of the same handle, every byte
// still comes from its own place, and the member ends where it ends.
TEST_F(PackfileTest, LargeAndSmallReadsOfAMemberMixInOrder) {
  std::string big(3 * VFILE_BUFFER_SIZE + 123, '\0');
  // i * 7 alone would repeat every 256 bytes, and data read from 256 bytes too far would look
  // right. Adding i / 251 shifts the pattern so that such a slip shows.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  pack("p.vpp", {member("a.bin", "first"), member("big.bin", big), member("z.bin", "after")});
  ::testing::internal::CaptureStdout();
  vfile_add_path_type("", ".bin");
  packfile_add("p.vpp");
  captured_stdout();
  FileHandle fh;
  ASSERT_EQ(fh.open("big.bin", VF_READ, 0), 0);
  std::string got;
  std::vector<char> buf(2 * VFILE_BUFFER_SIZE);
  // Small reads leave the buffer partly used before each large one. The first five take three
  // buffers and 16 bytes, so the last finds only 123 - 16 = 107 bytes left and returns fewer than
  // asked.
  for (int n : {10, VFILE_BUFFER_SIZE, 5, 2 * VFILE_BUFFER_SIZE, 1, 2 * VFILE_BUFFER_SIZE}) {
    const int r = fh.read(buf.data(), n);
    got.append(buf.data(), static_cast<size_t>(r));
  }
  EXPECT_EQ(got, big);  // the last read stops at the member's end, not in z.bin
}
