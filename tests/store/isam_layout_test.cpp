// The keyed file layout as written by the service: page sizes and groups of the
// caller and message file sets, new files, the free-slot chain, and one small file
// set compared byte for byte with bytes built here from the layout alone.
#include <gtest/gtest.h>

#include "harness/temp_dir.h"
#include "isam_fixture.h"

namespace qo::store::test {
namespace {

// One file set with the sizes expected of it. `page_sizes` runs parallel to `keys`, in key order,
// and `group` is the sum of its entries: for the message set 1184 + 1494 = 2678.
struct LayoutCase {
  const char* name;
  int32_t record_length;
  std::vector<KeyDefinition> keys;
  std::vector<int32_t> page_sizes;
  int32_t group;
};

// A new data file is a single slot, the header, and a new index file a single group, holding one
// header per key at the start of that key's page. The offsets checked here are the ones the golden
// test further down fills in, so a layout change has to be made in both places.
TEST(IsamLayout, NewFileSetsHaveTheFixedPageSizesAndOneSlotAndOneGroup) {
  const LayoutCase cases[] = {
      {"USRSFIL", kCallerRecord, {kCallerKeys.begin(), kCallerKeys.end()},
       {2114, 1804, 1680, 1184, 1184, 1184}, 9150},
      {"MAILFIL", kMessageRecord, {kMessageKeys.begin(), kMessageKeys.end()}, {1184, 1494}, 2678},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    qo::test::TempDir dir;
    const std::string base = dir.Join(c.name);
    ASSERT_TRUE(CreateFileSet(base, c.record_length, c.keys)) << IsamError();
    const auto data = FileBytes(base + ".DAT");
    const auto index = FileBytes(base + ".IX");
    // Fatal checks on the sizes, because the plain indexing further down would run past the end of
    // a shorter file.
    ASSERT_EQ(data.size(), static_cast<size_t>(c.record_length));
    ASSERT_EQ(index.size(), static_cast<size_t>(c.group));
    EXPECT_EQ(Le32(data, 0), -1);
    EXPECT_EQ(Le32(data, 4), 0);
    EXPECT_EQ(Le32(data, 8), 0);
    EXPECT_EQ(Le32(data, 12), c.record_length);
    EXPECT_EQ(Le32(data, 16), static_cast<int32_t>(c.keys.size()));
    for (size_t i = 20; i < data.size(); ++i) ASSERT_EQ(data[i], 0) << i;
    // `at` walks the key headers: each starts where the page of the key before it ends, so in the
    // caller set key 2 is at 2114 and key 3 at 2114 + 1804 = 3918.
    size_t at = 0;
    for (size_t k = 0; k < c.keys.size(); ++k) {
      EXPECT_EQ(Le32(index, at + 0), -1);
      EXPECT_EQ(Le32(index, at + 4), 0);
      EXPECT_EQ(Le32(index, at + 8), 0);
      EXPECT_EQ(Le32(index, at + 12), c.page_sizes[k]);
      EXPECT_EQ(Le32(index, at + 16), 0);
      EXPECT_EQ(index[at + 20], c.keys[k].duplicates ? 1 : 0);
      for (size_t i = at + 21; i < at + static_cast<size_t>(c.page_sizes[k]); ++i)
        ASSERT_EQ(index[i], 0) << "key " << k + 1 << " byte " << i - at;
      at += static_cast<size_t>(c.page_sizes[k]);
    }
    FileSet* set = OpenFileSet(base, false);
    ASSERT_NE(set, nullptr) << IsamError();
    EXPECT_EQ(UsedRecords(set), 0);
    // The header slot counts towards the length, so an empty set has length 1 with no records
    // used.
    EXPECT_EQ(FileLength(set), 1);
    EXPECT_TRUE(CloseFileSet(set));
  }
}

// Group 0 holds the key headers and page n of a key lies in group n, at the same offset as its
// header. Page 1 of key 2 is therefore at 9150 + 2114 = 11264.
TEST(IsamLayout, PageOneOfKeyTwoOfTheCallerSetStartsAtByte11264) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("USRSFIL");
  ASSERT_TRUE(CreateFileSet(base, kCallerRecord, kCallerKeys));
  FileSet* set = OpenFileSet(base, false);
  ASSERT_NE(set, nullptr);
  const int32_t ref = AddRecord(set, TextRecord(kCallerRecord, {}));
  ASSERT_EQ(ref, 1);
  ASSERT_TRUE(AddKey(set, 2, ref, "19920704093005"));
  ASSERT_TRUE(CloseFileSet(set));
  const auto index = FileBytes(base + ".IX");
  ASSERT_EQ(index.size(), 2u * 9150u);  // the new group is written in full
  EXPECT_EQ(Le32(index, 2114 + 8), 1);  // key 2: one page given out
  EXPECT_EQ(Le32(index, 2114 + 16), 1); // and it is the root
  // The page opens with a two-byte item count and a four-byte page number; its first item follows
  // at +6 as data reference, page below, length byte and text. The 14 characters of the date thus
  // fill +15 to +28.
  EXPECT_EQ(index[11264] | (index[11265] << 8), 1);
  EXPECT_EQ(Le32(index, 11264 + 2), 0);
  EXPECT_EQ(Le32(index, 11264 + 6), 1);   // data reference
  EXPECT_EQ(Le32(index, 11264 + 10), 0);  // page below
  EXPECT_EQ(index[11264 + 14], 14);
  EXPECT_EQ(std::string(index.begin() + 11264 + 15, index.begin() + 11264 + 29), "19920704093005");
  EXPECT_EQ(Le32(index, 9150), 0);  // key 1 has no page: its slot in group 1 stays zero
}

// The free chain runs through the slots themselves: the header names the first free slot, and the
// first four bytes of a free slot name the next, with -1 at the end.
TEST(IsamLayout, FreedSlotsFormAChainAndTheLastFreedIsReusedFirst) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("SET");
  ASSERT_TRUE(CreateFileSet(base, 40, std::array{KeyDefinition{4, false}}));
  FileSet* set = OpenFileSet(base, false);
  ASSERT_NE(set, nullptr);
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(AddRecord(set, TextRecord(40, {"r"})), i);
  ASSERT_TRUE(DeleteRecord(set, 5));
  ASSERT_TRUE(DeleteRecord(set, 9));
  // The set is still open and no lock session was taken, so these checks also require each change
  // to have reached the file when its call returns.
  auto data = FileBytes(base + ".DAT");
  // Freeing 5 and then 9 gives the chain 9, 5, -1. The header still counts 10 slots, of which 10 -
  // 2 = 8 are used, and the length is 10 + 1 = 11.
  EXPECT_EQ(Le32(data, 0), 9);
  EXPECT_EQ(Le32(data, 4), 2);
  EXPECT_EQ(Le32(data, 8), 10);
  EXPECT_EQ(Le32(data, 9 * 40), 5);
  EXPECT_EQ(Le32(data, 5 * 40), -1);
  EXPECT_EQ(UsedRecords(set), 8);
  EXPECT_EQ(FileLength(set), 11);
  EXPECT_EQ(AddRecord(set, TextRecord(40, {"a"})), 9);
  EXPECT_EQ(AddRecord(set, TextRecord(40, {"b"})), 5);
  // With the chain used up, the file grows by one slot.
  EXPECT_EQ(AddRecord(set, TextRecord(40, {"c"})), 11);
  data = FileBytes(base + ".DAT");
  EXPECT_EQ(Le32(data, 0), -1);
  EXPECT_EQ(Le32(data, 4), 0);
  EXPECT_EQ(Le32(data, 8), 11);
  // A slot in use has zero in its first four bytes. `TextRecord` leaves them so, its first text
  // starting at offset 4.
  EXPECT_EQ(Le32(data, 9 * 40), 0);
  EXPECT_TRUE(CloseFileSet(set));
}

// ---- Golden file set --------------------------------------------------------------
// Record 32 bytes; key 1 three characters, unique; key 2 two characters, duplicates.
// Session 1 adds A ("AAA", "x"), B ("BBB", "x"), C ("CC", "w"); session 2 removes B.
struct GoldenItem {
  int32_t ref;
  std::string text;
};

// Builds a page with no pages below it. Bytes after the last item are left as they were, which the
// golden test relies on when it writes a shorter list over a longer one. The count goes into the
// low byte alone, so a list must stay below 256 items.
void PutItems(std::vector<uint8_t>& file, size_t page_at, int key_length,
              const std::vector<GoldenItem>& items) {
  file[page_at] = static_cast<uint8_t>(items.size());
  file[page_at + 1] = 0;
  SetLe32(file, page_at + 2, 0);
  size_t at = page_at + 6;
  for (const GoldenItem& item : items) {
    SetLe32(file, at, item.ref);
    SetLe32(file, at + 4, 0);
    file[at + 8] = static_cast<uint8_t>(item.text.size());
    // Short texts are padded with zeros to the key length, so items keep a fixed step: "CC" under
    // a three-character key has length byte 2, one zero after the text, and takes 12 bytes.
    for (int i = 0; i < key_length; ++i)
      file[at + 9 + i] = i < static_cast<int>(item.text.size()) ? static_cast<uint8_t>(item.text[i]) : 0;
    at += static_cast<size_t>(key_length) + 9;
  }
}

// Header of a key whose single page is page 1 and also the root, with no free pages. `count` is
// the number of write sessions; the golden set carries it in key 1's header and leaves key 2's at
// 0.
void PutKeyHeader(std::vector<uint8_t>& file, size_t at, int32_t page_size, bool dups,
                  int32_t count) {
  SetLe32(file, at + 0, -1);
  SetLe32(file, at + 4, 0);
  SetLe32(file, at + 8, 1);
  SetLe32(file, at + 12, page_size);
  SetLe32(file, at + 16, 1);
  file[at + 20] = dups ? 1 : 0;
  file[at + 21] = 0;
  SetLe32(file, at + 22, count);
}

// The fill letter makes each record recognizable in the file, and the zeroed first four bytes mark
// the slot as in use.
std::vector<uint8_t> GoldenRecord(char fill) {
  std::vector<uint8_t> record(32, static_cast<uint8_t>(fill));
  SetLe32(record, 0, 0);
  return record;
}

TEST(IsamLayout, SmallFileSetMatchesTheLayoutByteForByte) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("GOLD");
  const std::array keys{KeyDefinition{3, false}, KeyDefinition{2, true}};
  ASSERT_TRUE(CreateFileSet(base, 32, keys));
  FileSet* set = OpenFileSet(base, false);
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(LockFileSet(set));
  ASSERT_EQ(AddRecord(set, GoldenRecord('a')), 1);
  ASSERT_TRUE(AddKey(set, 1, 1, "AAA"));
  ASSERT_TRUE(AddKey(set, 2, 1, "x"));
  ASSERT_EQ(AddRecord(set, GoldenRecord('b')), 2);
  ASSERT_TRUE(AddKey(set, 1, 2, "BBB"));
  ASSERT_TRUE(AddKey(set, 2, 2, "x"));
  ASSERT_EQ(AddRecord(set, GoldenRecord('c')), 3);
  ASSERT_TRUE(AddKey(set, 1, 3, "CC"));
  ASSERT_TRUE(AddKey(set, 2, 3, "w"));
  ASSERT_TRUE(UnlockFileSet(set));
  ASSERT_TRUE(LockFileSet(set));
  ASSERT_TRUE(DeleteKey(set, 1, 2, "BBB"));
  // Records 1 and 2 both have "x" under key 2, so the reference is what tells B's entry from A's.
  ASSERT_TRUE(DeleteKey(set, 2, 2, "x"));
  ASSERT_TRUE(DeleteRecord(set, 2));
  ASSERT_TRUE(UnlockFileSet(set));
  ASSERT_TRUE(CloseFileSet(set));

  std::vector<uint8_t> data(4 * 32, 0);
  SetLe32(data, 0, 2);   // first free slot
  SetLe32(data, 4, 1);   // free slots
  SetLe32(data, 8, 3);   // slots after the header
  SetLe32(data, 12, 32);
  SetLe32(data, 16, 2);
  for (char c : {'a', 'b', 'c'}) {
    const auto record = GoldenRecord(c);
    std::copy(record.begin(), record.end(), data.begin() + (c - 'a' + 1) * 32);
  }
  SetLe32(data, 2 * 32, -1);  // slot 2 freed: end of the chain; the rest keeps B

  // Six bytes of page head plus 62 items of key length + 9 bytes. The same sum gives the caller
  // set's first page size: 6 + 62 * (25 + 9) = 2114.
  const size_t p1 = 6 + 62 * 12;  // 750
  const size_t p2 = 6 + 62 * 11;  // 688
  const size_t group = p1 + p2;
  std::vector<uint8_t> index(2 * group, 0);
  PutKeyHeader(index, 0, static_cast<int32_t>(p1), false, 2);  // two write sessions
  PutKeyHeader(index, p1, static_cast<int32_t>(p2), true, 0);
  // Each page as stored by session 1, then session 2 writes only its first m items.
  PutItems(index, group, 3, {{1, "AAA"}, {2, "BBB"}, {3, "CC"}});
  // Overwriting the three-item page with two items leaves the old third item, "CC" for record 3,
  // in place at `group` + 6 + 2 * 12. The service leaves such bytes too, so building the page with
  // the final list alone would not match. Key 2 likewise keeps its old entry for record 2 behind
  // the two live ones.
  PutItems(index, group, 3, {{1, "AAA"}, {3, "CC"}});
  PutItems(index, group + p1, 2, {{3, "w"}, {1, "x"}, {2, "x"}});
  PutItems(index, group + p1, 2, {{3, "w"}, {1, "x"}});

  EXPECT_EQ(FileBytes(base + ".DAT"), data);
  const auto written = FileBytes(base + ".IX");
  ASSERT_EQ(written.size(), index.size());
  // Compared byte by byte so that a failure names the first differing offset, which can be traced
  // back to a page and field.
  for (size_t i = 0; i < index.size(); ++i) ASSERT_EQ(written[i], index[i]) << "index byte " << i;
  // These records hold fill letters and not their key texts, so there is no key builder to pass.
  const CheckReport report = CheckFileSet(base, nullptr);
  EXPECT_TRUE(report.Clean()) << Problems(report);
}

}  // namespace
}  // namespace qo::store::test
