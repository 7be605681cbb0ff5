// Operations of the keyed record service: key order and positions, duplicates, the
// codes of each failure and their classes, and record slots including the header.
#include <gtest/gtest.h>

#include "harness/temp_dir.h"
#include "isam_fixture.h"

namespace qo::store::test {
namespace {

// Key 1 is unique and four bytes long, key 2 is three bytes long and takes duplicates. Each test
// starts with records 1 to 10 in use and no key in either index, so it can attach any text to any
// of these references without adding records first.
class IsamOps : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = dir_.Join("OPS");
    ASSERT_TRUE(CreateFileSet(base_, 64, std::array{KeyDefinition{4, false}, KeyDefinition{3, true}}));
    set_ = OpenFileSet(base_, false);
    ASSERT_NE(set_, nullptr) << IsamError();
    // Slot 0 is the header, so references start at 1. The tests use fixed references and depend on
    // this numbering.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(AddRecord(set_, TextRecord(64, {"r"})), i + 1);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and then there may be no open set to
    // close.
    if (set_) {
      EXPECT_TRUE(CloseFileSet(set_));
    }
  }
  // Collects one index from end to end as (text, reference) pairs. ClearKey drops the current
  // position, so the first NextKey gives the lowest key and the first PrevKey the highest.
  std::vector<std::pair<std::string, int32_t>> Walk(int key, bool forward) {
    std::vector<std::pair<std::string, int32_t>> seen;
    EXPECT_TRUE(ClearKey(set_, key));
    int32_t ref = 0;
    std::string text;
    while (forward ? NextKey(set_, key, &ref, &text) : PrevKey(set_, key, &ref, &text))
      seen.emplace_back(text, ref);
    // The loop stops on any failure, so the code must show that the keys ran out and that no other
    // error cut the walk short.
    EXPECT_EQ(IsamError(), kIsamEndOfKeys);
    return seen;
  }
  qo::test::TempDir dir_;
  std::string base_;
  FileSet* set_ = nullptr;
};

using Walked = std::vector<std::pair<std::string, int32_t>>;

TEST_F(IsamOps, UniqueKeysSortAsUnsignedBytesWithPrefixesFirst) {
  // Neither the order of adding nor the references follow the text order, so a correct walk can
  // only come from comparing texts. The byte E9 would be negative as a signed char and sort before
  // the letters; unsigned it comes after "z".
  for (auto [text, ref] : Walked{{"B", 1}, {"AA", 2}, {"A", 3}, {"\xE9", 4}, {"z", 5}, {"", 6}})
    ASSERT_TRUE(AddKey(set_, 1, ref, text)) << text;
  EXPECT_EQ(Walk(1, true), (Walked{{"", 6}, {"A", 3}, {"AA", 2}, {"B", 1}, {"z", 5}, {"\xE9", 4}}));
  EXPECT_EQ(Walk(1, false), (Walked{{"\xE9", 4}, {"z", 5}, {"B", 1}, {"AA", 2}, {"A", 3}, {"", 6}}));

  int32_t ref = 0;
  EXPECT_TRUE(FindKey(set_, 1, &ref, "AA"));
  EXPECT_EQ(ref, 2);
  std::string text;  // the position continues from the found key
  EXPECT_TRUE(NextKey(set_, 1, &ref, &text));
  EXPECT_EQ(text, "B");
  EXPECT_FALSE(FindKey(set_, 1, &ref, "AB"));
  EXPECT_EQ(IsamError(), kIsamKeyNotFound);
  EXPECT_EQ(ErrorClass(), 1);
  // The text goes in as the search value and comes back as the key found. "AB" lies between "AA"
  // and "B", so the search stops at "B", and PrevKey then steps back from there to "AA".
  text = "AB";
  EXPECT_TRUE(SearchKey(set_, 1, &ref, &text));
  EXPECT_EQ(text, "B");
  EXPECT_EQ(ref, 1);
  EXPECT_TRUE(PrevKey(set_, 1, &ref, &text));
  EXPECT_EQ(text, "AA");
  // FF is above E9, the highest key in the index, so there is nothing at or above it to return.
  text = "\xFF";
  EXPECT_FALSE(SearchKey(set_, 1, &ref, &text));
  EXPECT_EQ(IsamError(), kIsamNothingAbove);

  EXPECT_FALSE(AddKey(set_, 1, 7, "AA"));
  EXPECT_EQ(IsamError(), kIsamDuplicateKey);
  EXPECT_FALSE(DeleteKey(set_, 1, 7, "AA"));  // the text is there, but for record 2
  EXPECT_EQ(IsamError(), kIsamDeleteNotFound);
  EXPECT_TRUE(DeleteKey(set_, 1, 2, "AA"));
  EXPECT_FALSE(FindKey(set_, 1, &ref, "AA"));
}

TEST_F(IsamOps, DuplicateTextsAreOrderedByReference) {
  // Added as 5, 3, 9, 1 and walked as 1, 3, 5, 9: among equal texts the reference decides the
  // order, and a find lands on the lowest one.
  for (int32_t ref : {5, 3, 9, 1}) ASSERT_TRUE(AddKey(set_, 2, ref, "x"));
  ASSERT_TRUE(AddKey(set_, 2, 2, "w"));
  EXPECT_EQ(Walk(2, true), (Walked{{"w", 2}, {"x", 1}, {"x", 3}, {"x", 5}, {"x", 9}}));
  int32_t ref = 0;
  EXPECT_TRUE(FindKey(set_, 2, &ref, "x"));
  EXPECT_EQ(ref, 1);
  // Even a key that allows duplicates refuses the same text with the same reference, as the pair
  // identifies the entry.
  EXPECT_FALSE(AddKey(set_, 2, 3, "x"));
  EXPECT_EQ(IsamError(), kIsamDuplicateKey);
  // Record 4 is in use and "x" is in the index, but not for that record, so nothing may be
  // deleted.
  EXPECT_FALSE(DeleteKey(set_, 2, 4, "x"));
  EXPECT_EQ(IsamError(), kIsamDeleteNotFound);
  EXPECT_TRUE(DeleteKey(set_, 2, 3, "x"));
  EXPECT_EQ(Walk(2, true), (Walked{{"w", 2}, {"x", 1}, {"x", 5}, {"x", 9}}));
}

TEST_F(IsamOps, TextsLongerThanTheKeyAreCutToIt) {
  ASSERT_TRUE(AddKey(set_, 1, 1, "ABCDEFGH"));
  int32_t ref = 0;
  EXPECT_TRUE(FindKey(set_, 1, &ref, "ABCD"));
  // The search text is cut to four bytes as well, so "ABCDXYZ" is looked up as "ABCD".
  EXPECT_TRUE(FindKey(set_, 1, &ref, "ABCDXYZ"));
  EXPECT_EQ(Walk(1, true), (Walked{{"ABCD", 1}}));
}

TEST_F(IsamOps, RecordSlotsRefuseWhatWouldBreakTheChain) {
  std::vector<uint8_t> buffer(64);
  ASSERT_TRUE(DeleteRecord(set_, 4));
  // The slot is already free; a second delete must not count it or chain it again.
  EXPECT_FALSE(DeleteRecord(set_, 4));
  EXPECT_EQ(IsamError(), kIsamBadReference);
  EXPECT_EQ(ErrorClass(), 1);
  EXPECT_FALSE(PutRecord(set_, 4, TextRecord(64, {"p"})));
  EXPECT_EQ(IsamError(), kIsamBadReference);
  // The nearest references outside the valid range: 0 is the readable header and 10 the last slot.
  for (int32_t ref : {-1, 11}) {
    EXPECT_FALSE(GetRecord(set_, ref, buffer));
    EXPECT_EQ(IsamError(), kIsamBadReference);
  }
  EXPECT_FALSE(AddKey(set_, 1, 11, "none"));
  EXPECT_EQ(IsamError(), kIsamBadReference);
  EXPECT_FALSE(AddKey(set_, 3, 1, "k"));
  EXPECT_EQ(IsamError(), kIsamBadKeyNumber);
  // Ten records less the one deleted: the refused calls have changed nothing.
  EXPECT_EQ(UsedRecords(set_), 9);

  // A record handed in with a non-zero status is still stored as in use.
  auto record = TextRecord(64, {"q"});
  SetLe32(record, 0, 77);
  const int32_t ref = AddRecord(set_, record);
  // The freed slot 4 is used again before the file grows to slot 11.
  ASSERT_EQ(ref, 4);
  ASSERT_TRUE(GetRecord(set_, ref, buffer));
  EXPECT_EQ(Le32(buffer, 0), 0);
  EXPECT_EQ(TextOf(buffer, 1), "q");
}

TEST_F(IsamOps, TheHeaderSlotKeepsTheServiceBytesWhenTheProgramWritesIt) {
  std::vector<uint8_t> header(64);
  ASSERT_TRUE(DeleteRecord(set_, 7));
  ASSERT_TRUE(GetRecord(set_, 0, header));
  // Offset 0 holds the first free slot and offset 8 the number of record slots, which a delete
  // does not lower.
  EXPECT_EQ(Le32(header, 0), 7);
  EXPECT_EQ(Le32(header, 8), 10);
  // All service fields are zero here. Were they stored as given, the free slot 7 would be lost
  // from the chain.
  std::vector<uint8_t> stale(64, 0);
  SetLe32(stale, 40, 1234);  // the program's own bytes behind the service's
  ASSERT_TRUE(PutRecord(set_, 0, stale));
  ASSERT_TRUE(GetRecord(set_, 0, header));
  EXPECT_EQ(Le32(header, 0), 7);
  // Offset 4 counts the free slots and offset 12 holds the record length.
  EXPECT_EQ(Le32(header, 4), 1);
  EXPECT_EQ(Le32(header, 12), 64);
  EXPECT_EQ(Le32(header, 40), 1234);
  EXPECT_EQ(AddRecord(set_, TextRecord(64, {"n"})), 7);
}

TEST(IsamFiles, FilesOfAnInstallationAreFoundWithoutRegardToCase) {
  qo::test::TempDir dir;
  ASSERT_TRUE(CreateFileSet(dir.Join("usrsfil"), 64, std::array{KeyDefinition{4, false}}));
  FileSet* set = OpenFileSet(dir.Join("usrsfil"), false);
  ASSERT_NE(set, nullptr);
  const int32_t ref = AddRecord(set, TextRecord(64, {"r"}));
  ASSERT_TRUE(AddKey(set, 1, ref, "KEY"));
  ASSERT_TRUE(CloseFileSet(set));
  // Same set, other case: the existing lower-case files must be opened.
  set = OpenFileSet(dir.Join("USRSFIL"), false);
  ASSERT_NE(set, nullptr) << IsamError();
  int32_t found = 0;
  EXPECT_TRUE(FindKey(set, 1, &found, "KEY"));
  EXPECT_TRUE(CloseFileSet(set));
  EXPECT_FALSE(dir.Exists("USRSFIL.DAT"));  // nothing made anew beside them
  EXPECT_TRUE(CheckFileSet(dir.Join("USRSFIL"), nullptr).Clean());
  // The rebuild is also given the upper-case name, and its result must be found under the
  // lower-case one afterwards.
  ASSERT_TRUE(RebuildFileSet(dir.Join("USRSFIL"), 64, std::array{KeyDefinition{4, false}},
                             [](std::span<const uint8_t>, int) { return std::string("KEY"); },
                             nullptr))
      << IsamError();
  set = OpenFileSet(dir.Join("usrsfil"), false);
  ASSERT_NE(set, nullptr) << IsamError();
  EXPECT_EQ(UsedRecords(set), 1);
  EXPECT_TRUE(FindKey(set, 1, &found, "KEY"));
  EXPECT_TRUE(CloseFileSet(set));
}

TEST(IsamErrors, CodesFallIntoTheirClassesAndBadHandlesAreRefused) {
  // Pairs of code and expected class. Neighbouring codes can differ: 10300 is class 4, but 10305
  // is class 2.
  const std::pair<int, int> table[] = {
      {0, 0},     {9900, 1},  {9903, 1},  {10200, 1}, {10230, 1}, {10299, 1}, {10410, 1},
      {10110, 2}, {10305, 2}, {10330, 2}, {10332, 2}, {10335, 2}, {10355, 2}, {10397, 2},
      {10399, 2}, {10001, 3}, {10009, 3}, {10010, 4}, {10140, 4}, {10300, 4}};
  for (auto [code, cls] : table) EXPECT_EQ(ErrorClassOf(code), cls) << code;
  EXPECT_EQ(InitManager(0, 4096, 0), 0);  // too little for the page buffers
  EXPECT_EQ(IsamError(), kIsamNoMemory);
  EXPECT_EQ(ErrorClass(), 3);
  EXPECT_GT(InitManager(2, 1073741824, 32), 0);
  // A successful call clears the error left by the failed one before it.
  EXPECT_TRUE(IsamOK());
  int32_t ref = 0;
  EXPECT_FALSE(FindKey(nullptr, 1, &ref, "x"));
  EXPECT_EQ(IsamError(), kIsamNotOpen);
  qo::test::TempDir dir;
  EXPECT_EQ(OpenFileSet(dir.Join("NONE"), false), nullptr);
  EXPECT_EQ(IsamError(), kIsamNoDataFile);
  EXPECT_FALSE(CreateFileSet(dir.Join("BAD"), 312, std::array{KeyDefinition{31, false}}));
  EXPECT_EQ(IsamError(), kIsamBadParameters);
  EXPECT_FALSE(CreateFileSet(dir.Join("BAD"), 10, std::array{KeyDefinition{3, false}}));
  EXPECT_EQ(IsamError(), kIsamBadParameters);
}

}  // namespace
}  // namespace qo::store::test

namespace qo::store::test {
namespace {

// A rebuild copies the records in use, in slot order, into slots from 1 on, keeps the
// program's bytes of the header slot (the message set's first and last numbers live
// there), and reports the copy (key 0) and then each key.
TEST(IsamRebuild, SurvivorsAreRenumberedAndTheProgramsHeaderBytesKept) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("MAILFIL");
  const std::array keys{KeyDefinition{4, false}, KeyDefinition{3, true}};
  ASSERT_TRUE(CreateFileSet(base, 64, keys));
  FileSet* set = OpenFileSet(base, false);
  ASSERT_NE(set, nullptr) << IsamError();
  for (const char* name : {"AAAA", "BBBB", "CCCC", "DDDD", "EEEE"}) ASSERT_NE(AddRecord(set, TextRecord(64, {name, "X"})), 0);
  // Deleting 2 and 4 leaves gaps, so the survivors 1, 3 and 5 must become 1, 2 and 3.
  ASSERT_TRUE(DeleteRecord(set, 2));
  ASSERT_TRUE(DeleteRecord(set, 4));
  std::vector<uint8_t> header(64, 0);
  SetLe32(header, 40, 1234);
  // The last four bytes of the 64-byte slot, so a copy that stops short would show.
  SetLe32(header, 60, -7);
  ASSERT_TRUE(PutRecord(set, 0, header));
  ASSERT_TRUE(CloseFileSet(set));

  std::vector<std::array<int32_t, 3>> progress;
  // No key was ever added to this set, so every key found after the rebuild comes from the record
  // texts through this builder.
  const KeyBuilder builder = [](std::span<const uint8_t> r, int k) { return TextOf(r, k); };
  ASSERT_TRUE(RebuildFileSet(base, 64, keys, builder, [&](int key, int32_t read, int32_t written) {
    progress.push_back({key, read, written});
  })) << IsamError();
  EXPECT_FALSE(dir.Exists("MAILFIL.SAV"));
  // Each row is key, read, written: five slots read and three copied, then three records read and
  // three keys written for each index.
  const std::vector<std::array<int32_t, 3>> expected = {{0, 5, 3}, {1, 3, 3}, {2, 3, 3}};
  EXPECT_EQ(progress, expected);

  set = OpenFileSet(base, false);
  ASSERT_NE(set, nullptr) << IsamError();
  EXPECT_EQ(UsedRecords(set), 3);
  // The length counts the header slot too: three records and slot 0.
  EXPECT_EQ(FileLength(set), 4);
  std::vector<uint8_t> buffer(64);
  const char* const survivors[] = {"AAAA", "CCCC", "EEEE"};
  for (int32_t ref = 1; ref <= 3; ++ref) {
    ASSERT_TRUE(GetRecord(set, ref, buffer));
    EXPECT_EQ(TextOf(buffer, 1), survivors[ref - 1]);
    int32_t found = 0;
    EXPECT_TRUE(FindKey(set, 1, &found, survivors[ref - 1]));
    EXPECT_EQ(found, ref);
  }
  ASSERT_TRUE(GetRecord(set, 0, buffer));
  EXPECT_EQ(Le32(buffer, 0), -1);  // no free slot
  EXPECT_EQ(Le32(buffer, 4), 0);
  EXPECT_EQ(Le32(buffer, 8), 3);
  EXPECT_EQ(Le32(buffer, 40), 1234);
  EXPECT_EQ(Le32(buffer, 60), -7);
  // With the free chain empty, the new record extends the file.
  EXPECT_EQ(AddRecord(set, TextRecord(64, {"FFFF"})), 4);
  EXPECT_TRUE(CloseFileSet(set));
  // Record 4 was added without keys, yet the report is clean, because without a key builder the
  // check does not report them as absent.
  EXPECT_TRUE(CheckFileSet(base, nullptr).Clean());
}

}  // namespace
}  // namespace qo::store::test
