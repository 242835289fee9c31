// Player files: a fixture written byte by byte from the file's layout, the
// refusals of odd files, file names made safe, and creating, saving and
// applying files of party members in a players' folder of the test's own.
#include "Orrimund/player/plr_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Engine/Objects/inventory.h"
#include "Engine/Objects/items.h"
#include "Engine/Objects/living_entity.h"
#include "Engine/gameflags.h"
#include "Orrimund/fs_paths.h"
#include "Orrimund/multi/multi_trade.h"
#include "Orrimund/multi/multi_trade_game.h"
#include "Orrimund/player/party.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/le_bytes.h"
#include "tests/support/test_files.h"
#include "tests/support/world_kit.h"

namespace {

using Bytes = LeBytes;

// A saved hero, field by field in the file's order.
Bytes fixture(uint32_t version = 8) {
  // Numbers go in little-endian and each string carries its closing NUL, so "Zazuru" takes 7 bytes
  // and the description 16. The offset sums further down count on these widths.
  Bytes f;
  f.u32(0x52594C50).u32(version).str("Zazuru").u32(1).u32(0x40).str("A steady blade.").u16(6).u32(21000);
  f.f32(72.0f).u16(26).u32(3);
  // Nine equipment words, all ones (-1 once read) for an empty slot. Slot 5 alone holds an item,
  // number 7.
  for (int s = 0; s < 9; s++) f.u32(s == 5 ? 7u : 0xFFFFFFFFu);
  // The count comes first, then three words per stack with the charges last. The second stack's
  // all-ones word must come back as -1 charges.
  f.u32(2).u32(3).u32(4).u32(1).u32(4).u32(1).u32(0xFFFFFFFFu);
  f.u32(1234);
  // One byte per skill for 36 skills. Skill 2 is 10 and each multiple of 7 is 20, so the checks on
  // skills 2 and 14 would notice a table read one byte off.
  for (int s = 0; s < 36; s++) f.u8(s == 2 ? 10 : s % 7 == 0 ? 20 : 0);
  f.u32(2).u32(14).u32(25).u32(0).u32(15).u32(0).u32(0xFFFFFFFFu);
  // Six pairs of kind and value with no count before them. Only button 1 is set, with kind 2 and
  // value 55; the others have kind 0 and value -1.
  for (int h = 0; h < 6; h++) f.u32(h == 1 ? 2 : 0).u32(h == 1 ? 55 : 0xFFFFFFFFu);
  return f;
}

TEST(Plr_codec, FixtureReadsFieldByFieldAndWritesBackByteForByte) {
  const Bytes f = fixture();
  PlrData d;
  ASSERT_EQ(plr_decode(f.b.data(), static_cast<int>(f.b.size()), &d), PLR_OK);
  EXPECT_STREQ(d.header.name, "Zazuru");
  EXPECT_EQ(d.header.hero_type, 1u);
  EXPECT_EQ(d.header.member_value, 0x40u);
  EXPECT_STREQ(d.header.description, "A steady blade.");
  EXPECT_EQ(d.header.level, 6);
  EXPECT_EQ(d.experience, 21000u);
  EXPECT_EQ(d.max_hp, 72.0f);
  EXPECT_EQ(d.max_ap, 26);
  EXPECT_EQ(d.unspent, 3u);
  EXPECT_EQ(d.equipment[5], 7);
  EXPECT_EQ(d.equipment[0], -1);
  ASSERT_EQ(d.inventory.size(), 2u);
  EXPECT_EQ(d.inventory[1].charges, -1);
  EXPECT_EQ(d.gold, 1234u);
  EXPECT_EQ(d.skills[2], 10);
  EXPECT_EQ(d.skills[14], 20);
  ASSERT_EQ(d.chains.size(), 2u);
  EXPECT_EQ(d.chains[1].slot, -1);
  EXPECT_EQ(d.hot[1].kind, 2u);
  EXPECT_EQ(d.hot[1].value, 55);
  EXPECT_EQ(d.hot[0].value, -1);
  // Encoding what was just decoded must give the same bytes, which also covers fields not checked
  // by name above, such as the middle word of each chain entry.
  EXPECT_EQ(plr_encode(d), f.b);
  PlrHeader h;
  ASSERT_EQ(plr_decode_header(f.b.data(), static_cast<int>(f.b.size()), &h), PLR_OK);
  EXPECT_EQ(h.level, 6);
}

// The trade block after the fixture's hot buttons: an exchange undecided
// (id 0xA1B2C3D4 from the host keyed 0x11223344) giving 2 of item 4 and
// taking 100 gold (item 0), and one committed id.
Bytes with_trade(uint32_t flags = 1, uint32_t give = 1, uint32_t ledger = 1) {
  // The declared counts are written as passed, but at most two entries follow each. A count of 17
  // or 33 therefore promises more than the bytes hold, which the refusal cases below make use of.
  Bytes f = fixture();
  f.u32(0x44415254).u32(flags).u32(0xA1B2C3D4).u32(0x11223344);
  f.u32(give);
  // Each entry is item, count, charges. The first has 1 charge and a second would have -1.
  for (uint32_t i = 0; i < give && i < 2; i++) f.u32(4).u32(2).u32(i == 0 ? 1 : 0xFFFFFFFFu);
  f.u32(1).u32(0).u32(100).u32(0);
  f.u32(ledger);
  for (uint32_t i = 0; i < ledger && i < 2; i++) f.u32(0x0BADF00D + i);
  return f;
}

TEST(Plr_codec, ATradeBlockReadsAfterTheHotButtonsAndAFileWithoutOneReadsAsBefore) {
  const Bytes f = with_trade();
  PlrData d;
  ASSERT_EQ(plr_decode(f.b.data(), static_cast<int>(f.b.size()), &d), PLR_OK);
  EXPECT_TRUE(d.trade.pending);
  EXPECT_EQ(d.trade.id, 0xA1B2C3D4u);
  EXPECT_EQ(d.trade.host, 0x11223344u);
  ASSERT_EQ(d.trade.give.size(), 1u);
  EXPECT_EQ(d.trade.give[0].item, 4u);
  EXPECT_EQ(d.trade.give[0].count, 2u);
  EXPECT_EQ(d.trade.give[0].charges, 1);
  ASSERT_EQ(d.trade.take.size(), 1u);
  EXPECT_EQ(d.trade.take[0].count, 100u);
  EXPECT_EQ(d.trade.ledger, (std::vector<uint32_t>{0x0BADF00D}));
  EXPECT_EQ(d.gold, 1234u);
  EXPECT_EQ(plr_encode(d), f.b);
  // A host's committed ids alone, no exchange of its own.
  const Bytes host = with_trade(0, 0, 2);
  // The same PlrData is decoded into again, so the exchange read before must not linger. These
  // bytes still carry the id, the host and the 100 gold with the flag clear, and the comparison
  // after encoding needs them kept.
  ASSERT_EQ(plr_decode(host.b.data(), static_cast<int>(host.b.size()), &d), PLR_OK);
  EXPECT_FALSE(d.trade.pending);
  EXPECT_EQ(d.trade.ledger.size(), 2u);
  EXPECT_EQ(plr_encode(d), host.b);
  // Without the block, nothing of it is written.
  const Bytes plain = fixture();
  ASSERT_EQ(plr_decode(plain.b.data(), static_cast<int>(plain.b.size()), &d), PLR_OK);
  // The decode before this one left two committed ids in d, so an empty trade here shows that
  // decoding a file without the block clears the old one.
  EXPECT_TRUE(d.trade.empty());
  EXPECT_EQ(plr_encode(d), plain.b);
}

TEST(Plr_codec, ABadTradeBlockRefusesTheFile) {
  PlrData d;
  const Bytes good = with_trade();
  const size_t start = fixture().b.size();
  // Starts one byte into the block, because a cut exactly at its start leaves a whole file without
  // a trade, which is accepted. The full length is left out for the same reason.
  for (size_t cut = start + 1; cut < good.b.size(); cut++)
    ASSERT_EQ(plr_decode(good.b.data(), static_cast<int>(cut), &d), PLR_MALFORMED) << cut;
  // Each case changes one thing in a block that otherwise reads. The one that says nothing has the
  // flag clear and no committed ids, and is refused although it still lists the 100 gold to take.
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"another tag", [] {
         Bytes b = with_trade();
         // The fixture's length is the offset of the tag's first byte, as the block is appended
         // directly after it.
         b.b[fixture().b.size()] = 'X';
         return b;
       }()},
      {"flags beyond the one it has", with_trade(2)},
      {"17 entries given", with_trade(1, 17)},
      {"33 committed ids", with_trade(1, 1, 33)},
      {"a block that says nothing", with_trade(0, 0, 0)},
      {"bytes after it", [] {
         Bytes b = with_trade();
         b.u8(0);
         return b;
       }()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plr_decode(c.bytes.b.data(), static_cast<int>(c.bytes.b.size()), &d), PLR_MALFORMED) << c.what;
}

TEST(Plr_codec, OddFilesAreRefusedWithTheirCode) {
  const Bytes good = fixture();
  PlrData d;
  // Only the version word differs from the good file, so the answer has to be the old-version code
  // and not a general malformed one.
  Bytes v7 = fixture(7);
  EXPECT_EQ(plr_decode(v7.b.data(), static_cast<int>(v7.b.size()), &d), PLR_OLD_VERSION);
  std::vector<uint8_t> magic = good.b;
  magic[0] = 'X';
  EXPECT_EQ(plr_decode(magic.data(), static_cast<int>(magic.size()), &d), PLR_BAD_MAGIC);
  // Cuts from nothing up to one byte short of the whole. Even a file too short to hold the magic
  // counts as malformed, not as having a bad magic.
  for (size_t cut = 0; cut < good.b.size(); cut++)
    ASSERT_EQ(plr_decode(good.b.data(), static_cast<int>(cut), &d), PLR_MALFORMED) << cut;
  // A single byte after the hot buttons is too little for a trade block and may not be ignored as
  // padding.
  std::vector<uint8_t> extra = good.b;
  extra.push_back(0);
  EXPECT_EQ(plr_decode(extra.data(), static_cast<int>(extra.size()), &d), PLR_MALFORMED);
  // A name without its NUL in 32 bytes would leave the reader inside it.
  Bytes long_name;
  long_name.u32(0x52594C50).u32(8).str("An exceedingly long hero name that runs on");
  // Skips the 8 bytes of magic and version and the 7 of "Zazuru" with its NUL, so everything after
  // the 42-character name is a valid file and only the name can be the cause of the refusal.
  std::vector<uint8_t> tail(good.b.begin() + 8 + 7, good.b.end());
  long_name.b.insert(long_name.b.end(), tail.begin(), tail.end());
  EXPECT_EQ(plr_decode(long_name.b.data(), static_cast<int>(long_name.b.size()), &d), PLR_MALFORMED);
  // Counts beyond the tables.
  const size_t inventory_count = 8 + 7 + 8 + 16 + 2 + 4 + 4 + 2 + 4 + 36;
  std::vector<uint8_t> many = good.b;
  // The sum above comes to 91, where the inventory count's low byte lies. Writing 0x58 and then
  // 0x02 makes 0x0258, which is 600; the two high bytes are already zero because the count was 2.
  many[inventory_count] = 0x58;
  many[inventory_count + 1] = 0x02;  // 600
  EXPECT_EQ(plr_decode(many.data(), static_cast<int>(many.size()), &d), PLR_MALFORMED);
}

// Separators, colons and dots each become one underscore, so "../../" turns into six and the name
// cannot climb out of the players' folder. A name such as ".." that leaves nothing usable gives no
// file name at all.
TEST(Plr_codec, HeroNamesMakeSafeFileNames) {
  const struct {
    const char* name;
    const char* file;
  } cases[] = {{"Zazuru", "Zazuru.plr"},
               {"Sir Ammund", "Sir Ammund.plr"},
               {"../../etc/passwd", "______etc_passwd.plr"},
               {"a\\b:c", "a_b_c.plr"},
               {"..", ""},
               {"", ""},
               {"   ", ""}};
  for (const auto& c : cases) EXPECT_EQ(plr_file_name(c.name), c.file) << c.name;
}

// Points the virtual file system at a new temporary folder for each test and sets up an empty
// party with four start slots. TearDown frees the party, shuts the file system down and only then
// deletes the folder.
class Plr_files : public WorldTest {
 protected:
  void SetUp() override {
    vfile_shutdown();
    root = fresh_temp_dir("plr");
    vfile_set_root(root.c_str(), false);
    fs_register_path_types();
    GameFlags = GF_SINGLE_PLAYER;
    party_init();
    for (int i = 0; i < 4; i++) kit.set_party_start(i, vector{static_cast<float>(i) * 2, 0, 0}, 0.0f);
  }
  void TearDown() override {
    party_free_all();
    vfile_shutdown();
    std::filesystem::remove_all(root);
  }
  // Reads straight from the disk and not through the virtual file system, so a test sees what was
  // really written under players.
  std::vector<uint8_t> file(const char* name) { return read_file_bytes(root / "players" / name); }
  std::filesystem::path root;
};

TEST_F(Plr_files, NewCharacterHasTwoStacksThirtyGoldAndItsChainSkills) {
  ASSERT_EQ(plr_create("Zazuru", 1, "Fresh"), PLR_OK);
  const std::vector<uint8_t> bytes = file("Zazuru.plr");
  PlrData d;
  ASSERT_EQ(plr_decode(bytes.data(), static_cast<int>(bytes.size()), &d), PLR_OK);
  EXPECT_EQ(d.version, 8u);
  EXPECT_EQ(d.header.level, 1);
  ASSERT_EQ(d.inventory.size(), 2u);
  EXPECT_EQ(static_cast<int>(d.inventory[0].item), item_lookup("Health Tonic"));
  EXPECT_EQ(d.inventory[0].count, 3u);
  EXPECT_EQ(static_cast<int>(d.inventory[1].item), item_lookup("Book of Novices"));
  EXPECT_EQ(d.inventory[1].charges, -1);
  EXPECT_EQ(d.gold, 30u);
  EXPECT_EQ(d.skills[2], 10);
  ASSERT_EQ(d.chains.size(), 4u);
  const Character_info& z = Character_infos[kit.type("Zazuru")];
  EXPECT_EQ(d.chains[0].skill, z.chain[0]);
  // The second entry written is the table's third, with slot 3, so an entry's place in the file is
  // not its place in the hero's chain table.
  EXPECT_EQ(d.chains[1].skill, z.chain[2]);
  EXPECT_EQ(d.chains[1].slot, 3);
  EXPECT_EQ(d.equipment[5], z.default_weapons[0]);
  for (const auto& h : d.hot) EXPECT_EQ(h.value, -1);
  // The second call has another description, so comparing the whole file afterwards would show
  // even a rewritten header.
  EXPECT_EQ(plr_create("Zazuru", 1, "Again"), PLR_EXISTS);
  EXPECT_EQ(file("Zazuru.plr"), bytes) << "the existing file is left alone";
}

TEST_F(Plr_files, SavedMemberAppliesBackAndVersionSevenChangesNothing) {
  living_entity* hero = hero_create("Zazuru", 1, true, true, -1);
  ASSERT_TRUE(hero);
  PlayerRecord* member = party_find_member(hero->handle);
  hero->level = 5;
  hero->experience = 15000;
  hero->max_hp_base = 80.0f;
  hero->stats[14] = 30;
  Party_inventory.gold = 77;
  ASSERT_EQ(plr_save_member(member), PLR_OK);
  PlrHeader h;
  ASSERT_EQ(plr_read_header(&h, "Zazuru.plr"), PLR_OK);
  EXPECT_STREQ(h.description, "No description");
  EXPECT_EQ(h.level, 5);

  // The saved values are wiped from the hero and the party, so whatever the checks find after the
  // apply can only have come from the file.
  hero->level = 1;
  hero->experience = 0;
  hero->stats[14] = 0;
  Party_inventory.gold = 0;
  ASSERT_EQ(plr_apply(hero, "Zazuru.plr"), PLR_OK);
  EXPECT_EQ(hero->level, 5);
  EXPECT_EQ(hero->experience, 15000u);
  EXPECT_EQ(hero->max_hp_base, 80.0f);
  // The test never set the current hit points: applying a file fills them to the restored maximum
  // of 80.
  EXPECT_EQ(hero->hp, 80.0f);
  EXPECT_EQ(hero->stats[14], 30);
  EXPECT_EQ(Party_inventory.gold, 77u);
  EXPECT_TRUE(hero->equipment[EQ_WEAPON]);

  const Bytes v7 = fixture(7);
  std::ofstream(root / "players" / "Old.plr", std::ios::binary)
      .write(reinterpret_cast<const char*>(v7.b.data()), static_cast<std::streamsize>(v7.b.size()));
  // The old file holds level 6 and 1234 gold. The hero staying at level 2 and the party at 77 gold
  // shows that the refusal comes before anything is applied.
  hero->level = 2;
  EXPECT_EQ(plr_read_header(&h, "Old.plr"), PLR_OLD_VERSION);
  EXPECT_EQ(plr_apply(hero, "Old.plr"), PLR_OLD_VERSION);
  EXPECT_EQ(hero->level, 2);
  EXPECT_EQ(Party_inventory.gold, 77u);
  EXPECT_EQ(plr_read_header(&h, "Missing.plr"), PLR_CANNOT_OPEN);
}

TEST_F(Plr_files, AStoreKeepsTheFilesTradeBlockUntilTheTradeSystemSaysWhatItIs) {
  living_entity* hero = hero_create("Zazuru", 1, true, true, -1);
  ASSERT_TRUE(hero);
  PlayerRecord* member = party_find_member(hero->handle);
  ASSERT_EQ(plr_save_member(member), PLR_OK);
  // A file holding an undecided exchange, stored again before the trade
  // system has read it: the exchange stays.
  PlrData d;
  ASSERT_EQ(plr_read(&d, "Zazuru.plr"), PLR_OK);
  d.trade.pending = true;
  d.trade.id = 77;
  d.trade.host = 5;
  d.trade.give = {{4, 2, 1}};
  const std::vector<uint8_t> bytes = plr_encode(d);
  std::ofstream(root / "players" / "Zazuru.plr", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The hook is a global, so it is kept here and put back at the end for the tests that follow.
  // While it is null, a store has to take the trade block from the file it replaces.
  auto* const saved = Plr_trade_of;
  Plr_trade_of = nullptr;
  // A new amount of gold proves that the file was written again, and that the exchange was carried
  // over instead of the old file simply being left in place.
  Party_inventory.gold = 9;
  ASSERT_EQ(plr_save_member(member), PLR_OK);
  ASSERT_EQ(plr_read(&d, "Zazuru.plr"), PLR_OK);
  EXPECT_EQ(d.gold, 9u);
  EXPECT_TRUE(d.trade.pending);
  EXPECT_EQ(d.trade.id, 77u);
  ASSERT_EQ(d.trade.give.size(), 1u);
  // Once it has, its word stands: here, settled and nothing to keep.
  Plr_trade_of = [](const char* name, PlrData::Trade* out) {
    *out = PlrData::Trade{};
    // True means the hook answers for this hero. Together with the emptied trade it tells the
    // store to drop the block that the file still holds.
    return std::string(name) == "Zazuru";
  };
  ASSERT_EQ(plr_save_member(member), PLR_OK);
  ASSERT_EQ(plr_read(&d, "Zazuru.plr"), PLR_OK);
  EXPECT_TRUE(d.trade.empty());
  Plr_trade_of = saved;
}

TEST_F(Plr_files, TheGamesTradeSideCarriesTheExchangeItReadFromTheFileIntoEveryStoreUntilSettled) {
  // Kept before the trade side is initialised, so that the end of the test can put back whatever
  // hook was there.
  auto* const saved = Plr_trade_of;
  multi_trade_game_init();
  living_entity* hero = hero_create("Zazuru", 1, true, true, -1);
  ASSERT_TRUE(hero);
  PlayerRecord* member = party_find_member(hero->handle);
  Party_inventory.gold = 40;
  ASSERT_EQ(plr_save_member(member), PLR_OK);
  PlrData d;
  ASSERT_EQ(plr_read(&d, "Zazuru.plr"), PLR_OK);
  // The file's bytes with 40 gold and no trade, which the last store must match exactly.
  const std::vector<uint8_t> plain = plr_encode(d);
  d.trade.pending = true;
  d.trade.id = 0xC0FFEE;
  d.trade.host = 9;
  d.trade.give = {{4, 2, 1}};
  d.trade.take = {{0, 20, 0}};
  const std::vector<uint8_t> undecided = plr_encode(d);
  std::ofstream(root / "players" / "Zazuru.plr", std::ios::binary)
      .write(reinterpret_cast<const char*>(undecided.data()), static_cast<std::streamsize>(undecided.size()));

  // Moves the exchange from the file into the trade machine. From here on the stores take it from
  // there.
  multi_trade_load_file("Zazuru", "Zazuru.plr");
  const TradeMachine& m = trade_machine();
  ASSERT_TRUE(m.pending.active);
  EXPECT_EQ(m.pending.id, 0xC0FFEEu);
  EXPECT_EQ(m.pending.give.amount(4), 2u);
  EXPECT_EQ(m.pending.take.amount(0), 20u);
  // A store of the level's end keeps it beside the party.
  Party_inventory.gold = 41;
  ASSERT_EQ(plr_save_member(member), PLR_OK);
  ASSERT_EQ(plr_read(&d, "Zazuru.plr"), PLR_OK);
  EXPECT_EQ(d.gold, 41u);
  EXPECT_TRUE(d.trade.pending);
  EXPECT_EQ(d.trade.id, 0xC0FFEEu);
  // Settled, the file is as one that never held a trade.
  trade_machine().pending = TradePending{};
  // Back to the 40 gold of the first store, since the 41 used above would make the file differ
  // from the plain one for a reason other than the trade.
  Party_inventory.gold = 40;
  ASSERT_EQ(plr_save_member(member), PLR_OK);
  EXPECT_EQ(file("Zazuru.plr"), plain);
  // The machine is shared by the whole program, so it is emptied before the next test.
  trade_machine() = TradeMachine{};
  Plr_trade_of = saved;
}

}  // namespace
