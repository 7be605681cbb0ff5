// The positioned files on disk and in memory behave alike: reads short only at the
// end, sizes and truncation, locks that conflict between two opens of one file,
// rename replacing its target; and the fault instance fails what it is told to.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "harness/temp_dir.h"
#include "platform/positioned_file.h"

namespace qo::platform {
namespace {

class PositionedFileTest : public ::testing::TestWithParam<bool> {
 protected:
  PositionedFiles& files() { return GetParam() ? static_cast<PositionedFiles&>(posix_) : memory_; }
  std::unique_ptr<PositionedFile> Open(const std::string& name, OpenMode mode, int* err = nullptr) {
    std::unique_ptr<PositionedFile> file;
    const int e = files().Open(dir_.Join(name), mode, &file);
    if (err) *err = e;
    return file;
  }
  qo::test::TempDir dir_;
  PosixPositionedFiles posix_;
  MemoryPositionedFiles memory_;
};

TEST_P(PositionedFileTest, ReadsWritesSizesAndTruncates) {
  int err = 0;
  EXPECT_EQ(Open("A.DAT", OpenMode::kReadWrite, &err), nullptr);
  EXPECT_EQ(err, ENOENT);
  auto file = Open("A.DAT", OpenMode::kCreate);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(files().Exists(dir_.Join("A.DAT")));
  ASSERT_EQ(file->WriteAt(4, "wxyz", 4), 0);  // the gap before it reads as zeros
  int64_t size = 0;
  ASSERT_EQ(file->Size(&size), 0);
  EXPECT_EQ(size, 8);
  char buffer[16] = {};
  size_t got = 0;
  ASSERT_EQ(file->ReadAt(2, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(got, 6u);  // short only because the file ends
  EXPECT_EQ(std::string(buffer, got), std::string("\0\0wxyz", 6));
  ASSERT_EQ(file->ReadAt(100, buffer, 4, &got), 0);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(file->Truncate(5), 0);
  ASSERT_EQ(file->Size(&size), 0);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(file->Sync(), 0);
  auto reader = Open("A.DAT", OpenMode::kRead);
  ASSERT_NE(reader, nullptr);
  EXPECT_NE(reader->WriteAt(0, "x", 1), 0);  // opened for reading only
}

TEST_P(PositionedFileTest, TwoOpensOfOneFileConflictAsTwoNodes) {
  auto one = Open("B.DIA", OpenMode::kCreate);
  auto two = Open("B.DIA", OpenMode::kCreate);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->Lock(false), 0);
  EXPECT_EQ(two->Lock(false), 0);  // readers share
  EXPECT_EQ(two->Lock(true), EAGAIN);
  one->Unlock();
  EXPECT_EQ(two->Lock(true), 0);  // its shared lock becomes the exclusive one
  EXPECT_EQ(one->Lock(false), EAGAIN);
  two.reset();  // closing the open drops its lock
  EXPECT_EQ(one->Lock(true), 0);
}

TEST_P(PositionedFileTest, RenameReplacesAndRemoveDeletes) {
  auto from = Open("C.DAT", OpenMode::kCreate);
  ASSERT_EQ(from->WriteAt(0, "new", 3), 0);
  auto to = Open("C.SAV", OpenMode::kCreate);
  ASSERT_EQ(to->WriteAt(0, "older", 5), 0);
  from.reset();
  to.reset();
  ASSERT_EQ(files().Rename(dir_.Join("C.DAT"), dir_.Join("C.SAV")), 0);
  EXPECT_FALSE(files().Exists(dir_.Join("C.DAT")));
  auto moved = Open("C.SAV", OpenMode::kRead);
  char buffer[8] = {};
  size_t got = 0;
  ASSERT_EQ(moved->ReadAt(0, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "new");
  EXPECT_EQ(files().Rename(dir_.Join("NONE"), dir_.Join("C.SAV")), ENOENT);
  EXPECT_EQ(files().Remove(dir_.Join("C.SAV")), 0);
  EXPECT_EQ(files().Remove(dir_.Join("C.SAV")), ENOENT);
}

TEST_P(PositionedFileTest, TheFaultInstanceFailsTheNthWriteShortOrWholeAndHoldsLocks) {
  FaultyPositionedFiles faulty(files());
  std::unique_ptr<PositionedFile> file;
  ASSERT_EQ(faulty.Open(dir_.Join("D.DAT"), OpenMode::kCreate, &file), 0);
  faulty.FailNthWrite(2, ENOSPC, /*short_write=*/true);
  EXPECT_EQ(file->WriteAt(0, "abcd", 4), 0);
  EXPECT_EQ(file->WriteAt(4, "efgh", 4), ENOSPC);  // torn: "ef" reached the file
  EXPECT_EQ(file->WriteAt(6, "ij", 2), 0);         // not sticky
  EXPECT_EQ(faulty.Writes(), 3);
  faulty.FailNthWrite(1, EIO, false, /*sticky=*/true);
  EXPECT_EQ(file->WriteAt(8, "kl", 2), EIO);
  EXPECT_EQ(file->WriteAt(8, "kl", 2), EIO);
  faulty.Heal();
  char buffer[16] = {};
  size_t got = 0;
  ASSERT_EQ(file->ReadAt(0, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "abcdefij");
  faulty.HoldLocksElsewhere(true);
  EXPECT_EQ(file->Lock(false), EAGAIN);
  faulty.Heal();
  EXPECT_EQ(file->Lock(true), 0);
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, PositionedFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Disk" : "Memory"); });

// The read mapping of a file on disk: another open's write shows at once, it grows
// with the file, refuses bytes past what the caller vouches for, and a file cut
// shorter underneath makes the copy answer false instead of ending the process.
TEST(PosixPositionedFile, AReadMappingFollowsTheFileAndSurvivesItBeingCutShorter) {
  qo::test::TempDir dir;
  PosixPositionedFiles posix;
  std::unique_ptr<PositionedFile> writer, reader;
  ASSERT_EQ(posix.Open(dir.Join("M.DAT"), OpenMode::kCreate, &writer), 0);
  ASSERT_EQ(posix.Open(dir.Join("M.DAT"), OpenMode::kRead, &reader), 0);
  const std::string first(100, 'a');
  ASSERT_EQ(writer->WriteAt(0, first.data(), first.size()), 0);
  char buffer[100] = {};
  if (!reader->ReadMapped(0, buffer, 100, 100)) GTEST_SKIP() << "the test directory's file system is not mapped";
  EXPECT_EQ(std::string(buffer, 100), first);
  ASSERT_EQ(writer->WriteAt(10, "XYZ", 3), 0);
  ASSERT_TRUE(reader->ReadMapped(9, buffer, 5, 100));
  EXPECT_EQ(std::string(buffer, 5), "aXYZa");
  EXPECT_FALSE(reader->ReadMapped(98, buffer, 4, 100));  // past what the caller knows

  constexpr int64_t kFar = int64_t{5} << 20;  // beyond the first mapping
  ASSERT_EQ(writer->WriteAt(kFar, "far", 3), 0);
  ASSERT_TRUE(reader->ReadMapped(kFar, buffer, 3, kFar + 3));
  EXPECT_EQ(std::string(buffer, 3), "far");
  ASSERT_TRUE(reader->ReadMapped(10, buffer, 3, kFar + 3));  // the start is still there
  EXPECT_EQ(std::string(buffer, 3), "XYZ");

  ASSERT_EQ(writer->Truncate(0), 0);
  EXPECT_FALSE(reader->ReadMapped(kFar, buffer, 3, kFar + 3));
  EXPECT_FALSE(reader->ReadMapped(0, buffer, 100, kFar + 3));
  size_t got = 1;
  ASSERT_EQ(reader->ReadAt(0, buffer, 100, &got), 0);  // the plain way says how it is
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(writer->WriteAt(0, "again", 5), 0);
  ASSERT_TRUE(reader->ReadMapped(0, buffer, 5, 5));
  EXPECT_EQ(std::string(buffer, 5), "again");

  // A fatal-signal handler installed later (as the terminal console's is) hands the
  // fault of a mapped copy back to it.
  struct sigaction later {}, before {};
  later.sa_handler = [](int signal_number) {
    EscapeMappedCopyFault(signal_number);
    _exit(70);  // not reached for a mapped copy's fault
  };
  sigemptyset(&later.sa_mask);
  later.sa_flags = SA_NODEFER;
  ASSERT_EQ(sigaction(SIGBUS, &later, &before), 0);
  ASSERT_EQ(writer->Truncate(0), 0);
  EXPECT_FALSE(reader->ReadMapped(0, buffer, 5, 5));
  ASSERT_EQ(sigaction(SIGBUS, &before, nullptr), 0);

  MemoryPositionedFiles memory;  // memory files are read the plain way
  std::unique_ptr<PositionedFile> in_memory;
  ASSERT_EQ(memory.Open("/m/M.DAT", OpenMode::kCreate, &in_memory), 0);
  ASSERT_EQ(in_memory->WriteAt(0, "abc", 3), 0);
  EXPECT_FALSE(in_memory->ReadMapped(0, buffer, 3, 3));
}

}  // namespace
}  // namespace qo::platform
