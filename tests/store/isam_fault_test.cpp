// Failures injected into the store's files: a full disk (ENOSPC) at each write of
// adding a caller, a short write torn at each write, and a lock another node holds.
// Afterwards the set opens consistent, or says it needs a rebuild (10010) and the
// rebuild brings every committed caller back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>

#include "harness/temp_dir.h"
#include "isam_fixture.h"
#include "platform/positioned_file.h"

namespace qo::store::test {
namespace {

std::string NameOf(int id) {
  char text[16];
  std::snprintf(text, sizeof text, "CALLER %05d", id);
  return text;
}

// The six key texts of caller `id`: name, last-on date, state, three counts.
std::vector<std::string> KeysOf(int id) {
  return {NameOf(id), "2026121" + std::to_string(id % 10), id % 2 ? "TEXAS" : "OHIO",
          std::to_string(id % 7), std::to_string(id % 5), std::to_string(id % 3)};
}

std::string CallerKey(std::span<const uint8_t> record, int key) { return TextOf(record, key); }

// What an add reported: the status of its first failing step.
struct Added {
  bool ok = false;
  int code = 0, dos_function = 0, dos_error = 0;
};

// Adding a caller as the caller store does: the record and its six keys in one
// lock session, committed when the lock is given back.
Added AddCaller(FileSet* set, int id) {
  Added result;
  auto failed = [&result] {
    result = {false, IsamError(), IsamDOSFunc(), IsamDOSError()};
    return result;
  };
  if (!LockFileSet(set)) return failed();
  const std::vector<std::string> keys = KeysOf(id);
  const int32_t ref = AddRecord(set, TextRecord(kCallerRecord, keys));
  bool ok = ref != 0;
  for (int k = 1; ok && k <= 6; ++k) ok = AddKey(set, k, ref, keys[static_cast<size_t>(k - 1)]);
  if (!ok) {
    failed();
    (void)UnlockFileSet(set);
    return result;
  }
  if (!UnlockFileSet(set)) return failed();
  result.ok = true;
  return result;
}

bool Present(FileSet* set, int id) {
  int32_t ref = 0;
  return FindKey(set, 1, &ref, NameOf(id));
}

struct Backing {
  const char* name;
  bool on_disk;
};

class IsamFaults : public ::testing::TestWithParam<Backing> {
 protected:
  void SetUp() override {
    if (!GetParam().on_disk) inner_ = std::make_unique<platform::MemoryPositionedFiles>();
    faulty_ = std::make_unique<platform::FaultyPositionedFiles>(
        inner_ ? static_cast<platform::PositionedFiles&>(*inner_) : posix_);
    platform::InstallPositionedFiles(faulty_.get());
    base_ = dir_.Join("USRSFIL");
    ASSERT_TRUE(CreateFileSet(base_, kCallerRecord, kCallerKeys));
  }
  void TearDown() override { platform::InstallPositionedFiles(nullptr); }

  // Opens the set, rebuilding it first when it asks for that.
  FileSet* OpenOrRebuild(int* rebuilds) {
    FileSet* set = OpenFileSet(base_, false);
    if (set) return set;
    EXPECT_EQ(IsamError(), kIsamIndexUnusable);
    ++*rebuilds;
    EXPECT_TRUE(RebuildFileSet(base_, kCallerRecord, kCallerKeys, CallerKey, nullptr)) << IsamError();
    set = OpenFileSet(base_, false);
    EXPECT_NE(set, nullptr) << IsamError();
    return set;
  }

  // Adds caller after caller with the nth write of each add failing (short or not),
  // n = 1, 2, ... until an add needs fewer writes than n; after each failure the set
  // is closed, opened again (rebuilt when it says so) and checked.
  void WalkEveryWrite(int err, bool short_write) {
    std::set<int> committed;
    FileSet* set = OpenFileSet(base_, false);
    ASSERT_NE(set, nullptr);
    int id = 1;
    for (; id <= 12; ++id) {  // callers on file before the failures: several pages' worth
      ASSERT_TRUE(AddCaller(set, id).ok) << IsamError();
      committed.insert(id);
    }
    int rebuilds = 0;
    for (int nth = 1;; ++nth, ++id) {
      faulty_->FailNthWrite(nth, err, short_write, /*sticky=*/true);
      const Added added = AddCaller(set, id);
      const int writes = faulty_->Writes();
      faulty_->Heal();
      if (added.ok) {  // the add needed fewer than nth writes: every write was walked
        ASSERT_LT(writes, nth);
        ASSERT_GT(nth, 3);
        committed.insert(id);
        break;
      }
      EXPECT_EQ(added.code, kIsamHostError) << "write " << nth;
      EXPECT_EQ(added.dos_function, kDosWrite) << "write " << nth;
      EXPECT_EQ(added.dos_error, err) << "write " << nth;
      (void)CloseFileSet(set);
      set = OpenOrRebuild(&rebuilds);
      ASSERT_NE(set, nullptr) << "write " << nth;
      const CheckReport report = CheckFileSet(base_, CallerKey);
      ASSERT_TRUE(report.Clean()) << "write " << nth << "\n" << Problems(report);
      for (int c : committed) ASSERT_TRUE(Present(set, c)) << "write " << nth << " lost caller " << c;
      // The caller whose add failed is there whole or not at all (the check says
      // which keys it has); a found one counts as committed from now on.
      if (Present(set, id)) committed.insert(id);
      ASSERT_EQ(UsedRecords(set), static_cast<int32_t>(committed.size())) << "write " << nth;
      // Space is back: the next add goes through.
      ASSERT_TRUE(AddCaller(set, ++id).ok) << "write " << nth << ": " << IsamError();
      committed.insert(id);
    }
    EXPECT_TRUE(CloseFileSet(set));
    EXPECT_GT(rebuilds, 0);  // some writes did land inside the committing flush
  }

  // A file's bytes as the installed files give them.
  static std::string Bytes(const std::string& path) {
    std::unique_ptr<platform::PositionedFile> file;
    if (platform::CurrentPositionedFiles().Open(path, platform::OpenMode::kRead, &file) != 0) return {};
    int64_t size = 0;
    if (file->Size(&size) != 0) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t got = 0;
    if (file->ReadAt(0, bytes.data(), bytes.size(), &got) != 0) return {};
    bytes.resize(got);
    return bytes;
  }

  qo::test::TempDir dir_;
  platform::PosixPositionedFiles posix_;
  std::unique_ptr<platform::MemoryPositionedFiles> inner_;
  std::unique_ptr<platform::FaultyPositionedFiles> faulty_;
  std::string base_;
};

TEST_P(IsamFaults, AFullDiskAtAnyWriteOfAnAddLosesNoCommittedCaller) { WalkEveryWrite(ENOSPC, false); }

TEST_P(IsamFaults, AShortWriteAtAnyWriteOfAFlushLosesNoCommittedCaller) { WalkEveryWrite(ENOSPC, true); }

// A disk that is full: changes go on in the room set aside before; a change that
// needs more is refused before it writes a byte (both files as they were, no
// rebuild asked for); a record written over in place and a caller removed still
// go through.
TEST_P(IsamFaults, AFullDiskRefusesAChangeBeforeItsFirstByte) {
  FileSet* set = OpenFileSet(base_, false);
  ASSERT_NE(set, nullptr);
  for (int id = 1; id <= 40; ++id) ASSERT_TRUE(AddCaller(set, id).ok) << IsamError();  // a tree of several pages
  const std::string dat = SetFilePath(base_, "DAT"), ix = SetFilePath(base_, "IX");
  faulty_->FillDisk(true);
  // The room set aside by the adds before serves a few more; then one needs a slot
  // past it.
  int id = 41;
  std::string data_before, index_before;
  Added refused;
  for (; id < 1000; ++id) {
    data_before = Bytes(dat);
    index_before = Bytes(ix);
    refused = AddCaller(set, id);
    if (!refused.ok) break;
  }
  ASSERT_LT(id, 1000);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.code, kIsamHostError);
  EXPECT_EQ(refused.dos_error, ENOSPC);
  EXPECT_EQ(Bytes(dat), data_before);
  EXPECT_EQ(Bytes(ix), index_before);
  EXPECT_TRUE(CloseFileSet(set));
  set = OpenFileSet(base_, false);  // clean: nothing to rebuild
  ASSERT_NE(set, nullptr) << IsamError();
  EXPECT_TRUE(CheckFileSet(base_, CallerKey).Clean());
  EXPECT_FALSE(Present(set, id));

  // In place: a caller's record written over needs no room and goes through.
  int32_t ref = 0;
  ASSERT_TRUE(FindKey(set, 1, &ref, NameOf(7)));
  EXPECT_TRUE(PutRecord(set, ref, TextRecord(kCallerRecord, KeysOf(7)))) << IsamError();
  // A caller removed, keys first: a removal needs no room either.
  ASSERT_TRUE(FindKey(set, 1, &ref, NameOf(8)));
  ASSERT_TRUE(LockFileSet(set));
  const std::vector<std::string> keys = KeysOf(8);
  for (int k = 1; k <= 6; ++k) EXPECT_TRUE(DeleteKey(set, k, ref, keys[static_cast<size_t>(k - 1)])) << IsamError();
  EXPECT_TRUE(DeleteRecord(set, ref)) << IsamError();
  EXPECT_TRUE(UnlockFileSet(set)) << IsamError();
  EXPECT_FALSE(Present(set, 8));
  EXPECT_TRUE(CheckFileSet(base_, CallerKey).Clean());
  faulty_->Heal();
  EXPECT_TRUE(AddCaller(set, id).ok) << IsamError();
  EXPECT_TRUE(Present(set, id));
  EXPECT_TRUE(CloseFileSet(set));
  EXPECT_TRUE(CheckFileSet(base_, CallerKey).Clean());
}

TEST_P(IsamFaults, ALockHeldByAnotherNodeIsTheLockedElsewhereCode) {
  FileSet* set = OpenFileSet(base_, false);
  ASSERT_NE(set, nullptr);
  faulty_->HoldLocksElsewhere(true);
  EXPECT_FALSE(LockFileSet(set));
  EXPECT_EQ(IsamError(), kIsamLockedElsewhere);
  EXPECT_EQ(ErrorClass(), 2);  // busy: the caller store retries it
  faulty_->Heal();
  EXPECT_TRUE(AddCaller(set, 1).ok);
  EXPECT_TRUE(Present(set, 1));
  EXPECT_TRUE(CloseFileSet(set));
}

INSTANTIATE_TEST_SUITE_P(Backings, IsamFaults,
                         ::testing::Values(Backing{"Memory", false}, Backing{"Disk", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qo::store::test
