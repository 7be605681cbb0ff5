// Damaged files: cut short, zero-filled, random and hand-corrupted data and index
// files. Opening and walking never crash or loop and report 10010 or a host error;
// the checker names the damage; a rebuild gets back every record still readable.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "harness/temp_dir.h"
#include "isam_fixture.h"

namespace qo::store::test {
namespace {

// Key 1 is unique and key 2 takes duplicates, which it needs: it holds the last two digits of the
// id, so the 600 ids share 100 values, six to each.
const std::array kKeys{KeyDefinition{8, false}, KeyDefinition{4, true}};
constexpr int32_t kRecord = 40;
// Far more than the 62 items a page can hold, so key 1 needs pages below its root; several of the
// damages reach through the root to one of them.
constexpr int kRecords = 600;
// A page is a 6-byte head and room for 62 items. An item is 8 bytes, a length byte and the key's
// full capacity: 8 + 1 + 8 = 17 for key 1 and 8 + 1 + 4 = 13 for key 2.
constexpr size_t kPage1 = 6 + 62 * 17;  // key 1 (length 8)
constexpr size_t kPage2 = 6 + 62 * 13;  // key 2 (length 4)
// The index file is laid out in groups, one page of each key side by side: 1060 + 812 = 1872
// bytes. Group 0 holds the headers of the keys, so page n of key 1 starts at n * 1872.
constexpr size_t kGroup = kPage1 + kPage2;

// Zero padding fills key 1 exactly and makes text order equal number order: 5 gives "00000005",
// and substr(6) gives "05" for key 2.
std::string IdText(int id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08d", id);
  return text;
}

// The checker and the rebuild call this to work out a record's keys from the record itself,
// without relying on the index.
std::string KeyText(std::span<const uint8_t> record, int key) { return TextOf(record, key); }

// 600 records with both keys; every fifth one deleted again (free slots, merged pages).
void BuildSet(const std::string& base) {
  ASSERT_TRUE(CreateFileSet(base, kRecord, kKeys));
  FileSet* set = OpenFileSet(base, false);
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(LockFileSet(set));
  for (int id = 1; id <= kRecords; ++id) {
    const std::string text = IdText(id);
    // The record goes in first because both keys are filed under the reference that AddRecord
    // returns.
    const int32_t ref = AddRecord(set, TextRecord(kRecord, {text, text.substr(6)}));
    ASSERT_TRUE(AddKey(set, 1, ref, text));
    ASSERT_TRUE(AddKey(set, 2, ref, text.substr(6)));
  }
  for (int id = 5; id <= kRecords; id += 5) {
    const std::string text = IdText(id);
    int32_t ref = 0;
    // Key 1 is unique and so finds the one record. Its reference is then needed for key 2, where
    // the text alone would fit several entries. The keys go before the record, so no entry is left
    // pointing at a free slot.
    ASSERT_TRUE(FindKey(set, 1, &ref, text));
    ASSERT_TRUE(DeleteKey(set, 1, ref, text));
    ASSERT_TRUE(DeleteKey(set, 2, ref, text.substr(6)));
    ASSERT_TRUE(DeleteRecord(set, ref));
  }
  ASSERT_TRUE(UnlockFileSet(set));
  ASSERT_TRUE(CloseFileSet(set));
}

using Bytes = std::vector<uint8_t>;
// The edits work on copies of the two files in memory, which the tests write back. The text in
// `what` is also used to look a damage up, so a changed wording must be changed in the tests below
// too.
struct Damage {
  const char* what;
  std::function<void(Bytes& data, Bytes& index)> apply;
};

// Cuts `bytes` short by `n` (to nothing when it is not that long).
void CutBy(Bytes& bytes, size_t n) { bytes.resize(bytes.size() > n ? bytes.size() - n : 0); }

// Byte offset of key 1's root page, from the page number at byte 16 of the index header: root 3
// would lie at 3 * 1872 = 5616. It needs a header that is still intact.
size_t Root1(const Bytes& index) { return static_cast<size_t>(Le32(index, 16)) * kGroup; }

const Damage kDamages[] = {
    {"data cut inside a slot", [](Bytes& d, Bytes&) { CutBy(d, 13); }},
    {"data cut inside its header", [](Bytes& d, Bytes&) { d.resize(10); }},
    {"index cut inside a group", [](Bytes&, Bytes& i) { CutBy(i, kGroup / 2); }},
    {"index cut to nothing", [](Bytes&, Bytes& i) { i.clear(); }},
    {"data zero-filled", [](Bytes& d, Bytes&) { std::fill(d.begin(), d.end(), 0); }},
    {"index zero-filled", [](Bytes&, Bytes& i) { std::fill(i.begin(), i.end(), 0); }},
    {"data random",
     [](Bytes& d, Bytes&) {
       // The generators have fixed seeds, so each run makes the same damage and a failure can be
       // repeated.
       std::mt19937 rng(1);
       for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
     }},
    {"index random",
     [](Bytes&, Bytes& i) {
       std::mt19937 rng(2);
       for (uint8_t& b : i) b = static_cast<uint8_t>(rng());
     }},
    {"index pages random, headers intact",
     [](Bytes&, Bytes& i) {
       std::mt19937 rng(3);
       // Starting at kGroup spares group 0, so the headers still read well and the damage shows
       // only in the pages.
       for (size_t at = kGroup; at < i.size(); ++at) i[at] = static_cast<uint8_t>(rng());
     }},
    {"root page with 63 items", [](Bytes&, Bytes& i) { i[Root1(i)] = 63; }},
    {"leaf page with 63 items",
     [](Bytes&, Bytes& i) {
       // Bytes 2 to 5 of a page hold the number of a page below it; the first byte holds the item
       // count, here set one above the limit of 62.
       const size_t leaf = static_cast<size_t>(Le32(i, Root1(i) + 2)) * kGroup;
       i[leaf] = 63;
     }},
    {"loop in the free-slot chain",
     [](Bytes& d, Bytes&) {
       // The data header starts with the number of the first free slot, and each free slot starts
       // with the number of the next. Linking the second back to the first gives a chain without
       // an end; the 120 deletions make sure there are two.
       const int32_t first = Le32(d, 0);
       const int32_t second = Le32(d, static_cast<size_t>(first) * kRecord);
       SetLe32(d, static_cast<size_t>(second) * kRecord, first);
     }},
    {"free-slot chain into a record in use",
     [](Bytes& d, Bytes&) { SetLe32(d, static_cast<size_t>(Le32(d, 0)) * kRecord, 1); }},
    {"loop in a free-page chain",
     [](Bytes&, Bytes& i) {
       const int32_t root = Le32(i, 16);
       SetLe32(i, 0, root);  // the root itself made "free", linking to itself
       SetLe32(i, 4, 2);
       SetLe32(i, Root1(i), root);
     }},
    {"root beyond the pages given out", [](Bytes&, Bytes& i) { SetLe32(i, 16, 999999); }},
    {"root and pages beyond the file",
     [](Bytes&, Bytes& i) {
       // Byte 8 holds the number of pages given out. Raising it along with the root means the two
       // agree with each other, and only the length of the file contradicts them.
       SetLe32(i, 8, 999999);
       SetLe32(i, 16, 999999);
     }},
    {"key length byte above its capacity", [](Bytes&, Bytes& i) { i[Root1(i) + 6 + 8] = 9; }},
    {"page below pointing back at the root",
     [](Bytes&, Bytes& i) { SetLe32(i, Root1(i) + 2, Le32(i, 16)); }},
    {"items out of order",
     [](Bytes&, Bytes& i) {
       const size_t leaf = static_cast<size_t>(Le32(i, Root1(i) + 2)) * kGroup;
       // Swaps the first two 17-byte items whole, bytes 6 to 22 with 23 to 39 of the page, so each
       // item stays valid and only their order is wrong.
       std::swap_ranges(i.begin() + static_cast<std::ptrdiff_t>(leaf + 6),
                        i.begin() + static_cast<std::ptrdiff_t>(leaf + 6 + 17),
                        i.begin() + static_cast<std::ptrdiff_t>(leaf + 6 + 17));
     }},
    {"page size of key 2 wrong", [](Bytes&, Bytes& i) { SetLe32(i, kPage1 + 12, 1000); }},
    {"record length in the data header wrong", [](Bytes& d, Bytes&) { SetLe32(d, 12, 41); }},
    {"write state left set", [](Bytes&, Bytes& i) { i[21] = 1; }},
};

// Codes of class 1 pass beside the two that report damage, because a walk that ends or a key that
// is not there is an ordinary outcome even in a sound file.
bool Acceptable(int code) {
  return code == kIsamIndexUnusable || code == kIsamHostError || ErrorClassOf(code) == 1;
}

// Everything a node does with a set it could open; no call may crash, hang or give
// an unexpected code. Walks are bounded: an endless one fails the test.
void Exercise(FileSet* set, const char* what) {
  for (int key = 1; key <= 2; ++key) {
    for (bool forward : {true, false}) {
      ASSERT_TRUE(ClearKey(set, key));
      int32_t ref = 0;
      std::string text;
      int steps = 0;
      // A sound set gives 480 entries per walk, so the bound of 6000 leaves ample room and is
      // passed only by a walk that goes round in circles.
      while (forward ? NextKey(set, key, &ref, &text) : PrevKey(set, key, &ref, &text))
        ASSERT_LT(++steps, 10 * kRecords) << what << ": walk does not end";
      EXPECT_TRUE(Acceptable(IsamError())) << what << ": " << IsamError();
    }
  }
  std::vector<uint8_t> buffer(kRecord);
  // 1 and 599 are the lowest and highest ids left, 250 was deleted in the build, and 700 was never
  // there.
  for (int id : {1, 250, 599, 700}) {
    int32_t ref = 0;
    if (FindKey(set, 1, &ref, IdText(id))) {
      // Finding the key says nothing about the data file, so the read may still fail, but only
      // with an acceptable code.
      EXPECT_TRUE(GetRecord(set, ref, buffer) || Acceptable(IsamError())) << what;
    } else {
      EXPECT_TRUE(Acceptable(IsamError())) << what << ": " << IsamError();
    }
  }
  const int32_t ref = AddRecord(set, TextRecord(kRecord, {"NEW00001", "0001"}));
  if (ref == 0) {
    // The second AddKey is not tried once the first fails, so IsamError still belongs to the call
    // that failed.
    EXPECT_TRUE(Acceptable(IsamError())) << what << ": " << IsamError();
  } else if (!AddKey(set, 1, ref, "NEW00001") || !AddKey(set, 2, ref, "0001")) {
    EXPECT_TRUE(Acceptable(IsamError())) << what << ": " << IsamError();
  }
  // The numbers serve as reference and id at once, since the build adds its ids in order from 1.
  // DeleteRecord is tried only after the key entry has gone.
  for (int32_t r : {3, 7}) {
    EXPECT_TRUE((DeleteKey(set, 2, r, IdText(r).substr(6)) && DeleteRecord(set, r)) ||
                Acceptable(IsamError()))
        << what << ": " << IsamError();
  }
  EXPECT_TRUE(CloseFileSet(set) || Acceptable(IsamError())) << what;
}

TEST(IsamCorrupt, DamagedFilesAreReportedAndRebuiltWithEveryReadableRecord) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    qo::test::TempDir dir;
    const std::string base = dir.Join("USRSFIL");
    BuildSet(base);
    Bytes data = FileBytes(base + ".DAT");
    Bytes index = FileBytes(base + ".IX");
    damage.apply(data, index);
    WriteBytes(base + ".DAT", data);
    WriteBytes(base + ".IX", index);

    // The check runs before Exercise can alter the files, and must find something wrong for every
    // damage in the list.
    EXPECT_FALSE(CheckFileSet(base, KeyText).Clean());
    FileSet* set = OpenFileSet(base, false);
    if (set) {
      Exercise(set, damage.what);
    } else {
      // Opening is held to a narrower rule than the later calls: a refusal must be one of these
      // two codes, and class 1 is not enough.
      EXPECT_TRUE(IsamError() == kIsamIndexUnusable || IsamError() == kIsamHostError) << IsamError();
    }

    // What a rebuild must bring back: every whole slot after the header whose status
    // reads 0 in the damaged data file (as the damage left it, before Exercise).
    int32_t readable = 0;
    std::vector<std::string> names;
    // Slot 0 is the header, and a slot cut off by the end of the file is not counted. With the
    // data cut to 10 bytes the loop never runs, and the rebuild must succeed with no records at
    // all.
    for (size_t at = kRecord; at + kRecord <= data.size(); at += kRecord) {
      // A status other than 0 marks a slot that is not in use; in a free slot it is the link to
      // the next one.
      if (Le32(data, at) != 0) continue;
      ++readable;
      names.push_back(TextOf(std::span(data.data() + at, kRecord), 1));
    }
    // Exercise may have added or deleted: rebuild from the damaged files again.
    WriteBytes(base + ".DAT", data);
    WriteBytes(base + ".IX", index);
    // Record length and keys are passed in and not taken from the damaged headers, so a wrong
    // length in the header does not stop the rebuild.
    ASSERT_TRUE(RebuildFileSet(base, kRecord, kKeys, KeyText, nullptr)) << IsamError();
    set = OpenFileSet(base, false);
    ASSERT_NE(set, nullptr) << IsamError();
    EXPECT_EQ(UsedRecords(set), readable);
    for (const std::string& name : names) {
      int32_t ref = 0;
      EXPECT_TRUE(FindKey(set, 1, &ref, name)) << name;
    }
    EXPECT_TRUE(CloseFileSet(set));
    const CheckReport report = CheckFileSet(base, KeyText);
    if (std::string_view(damage.what) == "data zero-filled") {
      // Every slot reads as a record with one empty name: the unique key files one
      // of them, and the check names each of the others.
      ASSERT_FALSE(report.problems.empty());
      // The list may be cut short, so the loop checks the kind of each problem and not how many
      // there are.
      for (const std::string& problem : report.problems) {
        if (problem.starts_with("... and ")) continue;  // the count of the problems not listed
        if (problem.starts_with("key 1 holds fewer entries than records in use")) continue;
        EXPECT_NE(problem.find("its key \"\" is filed for record "), std::string::npos) << problem;
      }
    } else {
      EXPECT_TRUE(report.Clean()) << Problems(report);
    }
  }
}

TEST(IsamCorrupt, TheCheckerNamesWhatIsWrong) {
  struct Case {
    const char* damage;
    const char* problem;
  };
  const Case cases[] = {
      {"root page with 63 items", "holds 63 items, more than 62"},
      {"loop in the free-slot chain", "free-slot chain loops back"},
      {"free-slot chain into a record in use", "holds a record in use"},
      {"loop in a free-page chain", "free-page chain loops back"},
      {"root beyond the pages given out", "root page 999999 is beyond"},
      {"key length byte above its capacity", "holds a key longer than 8"},
      {"page below pointing back at the root", "is reached twice"},
      {"items out of order", "out of order"},
      {"write state left set", "write state set"},
      {"data cut inside a slot", "partly written slot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    qo::test::TempDir dir;
    const std::string base = dir.Join("USRSFIL");
    BuildSet(base);
    Bytes data = FileBytes(base + ".DAT");
    Bytes index = FileBytes(base + ".IX");
    // The names are compared as std::string because comparing two const char* would compare
    // addresses. The assertion after it stops the test on a name not in the list, before the
    // iterator is used.
    const auto it = std::find_if(std::begin(kDamages), std::end(kDamages),
                                 [&](const Damage& d) { return std::string(d.what) == c.damage; });
    ASSERT_NE(it, std::end(kDamages));
    it->apply(data, index);
    WriteBytes(base + ".DAT", data);
    WriteBytes(base + ".IX", index);
    const CheckReport report = CheckFileSet(base, KeyText);
    // One damage can cause several problems, so the expected one need only be among those
    // reported.
    EXPECT_NE(Problems(report).find(c.problem), std::string::npos) << Problems(report);
  }
  // The undamaged set is the counterpart: a checker that always complained would pass every case
  // above. Deleted slots stay in the file, giving 600 - 120 = 480 in use and 120 free.
  qo::test::TempDir dir;
  const std::string base = dir.Join("USRSFIL");
  BuildSet(base);
  const CheckReport clean = CheckFileSet(base, KeyText);
  EXPECT_TRUE(clean.Clean()) << Problems(clean);
  EXPECT_EQ(clean.records_in_use, kRecords - kRecords / 5);
  EXPECT_EQ(clean.free_slots, kRecords / 5);
}

}  // namespace
}  // namespace qo::store::test
