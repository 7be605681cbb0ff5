// The file-set lock between processes: a lock held elsewhere is a class-2 error at
// once for writes, reads, locking and opening; after the holder lets go every other
// process sees its changes, whatever it had cached.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness/temp_dir.h"
#include "isam_fixture.h"

namespace qo::store::test {
namespace {

const std::array kKeys{KeyDefinition{8, false}, KeyDefinition{4, true}};

// A second process that opens the set itself, takes the lock, adds one record with
// its key, says "locked", waits for the word to go on, then unlocks and exits.
pid_t StartHolder(const std::string& base, int to_parent, int from_parent) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  FileSet* set = OpenFileSet(base, false);
  if (!set || !LockFileSet(set)) _exit(2);
  const int32_t ref = AddRecord(set, TextRecord(40, {"HOLDER"}));
  if (ref == 0 || !AddKey(set, 1, ref, "HOLDER")) _exit(3);
  char c = 'L';
  if (write(to_parent, &c, 1) != 1) _exit(4);
  if (read(from_parent, &c, 1) != 1) _exit(5);
  if (!UnlockFileSet(set) || !CloseFileSet(set)) _exit(6);
  _exit(0);
}

TEST(IsamLock, ALockHeldByAnotherProcessIsAClassTwoErrorAtOnce) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("USRSFIL");
  ASSERT_TRUE(CreateFileSet(base, 40, kKeys));
  FileSet* set = OpenFileSet(base, false);
  ASSERT_NE(set, nullptr);
  const int32_t mine = AddRecord(set, TextRecord(40, {"MINE"}));
  ASSERT_TRUE(AddKey(set, 1, mine, "MINE"));
  int32_t ref = 0;
  ASSERT_TRUE(FindKey(set, 1, &ref, "MINE"));  // pages now cached here

  int up[2], down[2];
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(down), 0);
  const pid_t holder = StartHolder(base, up[1], down[0]);
  char c = 0;
  ASSERT_EQ(read(up[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');

  struct Attempt {
    const char* what;
    std::function<bool()> call;
    int code;
  };
  std::vector<uint8_t> buffer(40);
  const Attempt attempts[] = {
      {"AddRecord", [&] { return AddRecord(set, TextRecord(40, {"X"})) != 0; }, kIsamWriteLocked},
      {"AddKey", [&] { return AddKey(set, 2, mine, "X"); }, kIsamWriteLocked},
      {"DeleteRecord", [&] { return DeleteRecord(set, mine); }, kIsamWriteLocked},
      {"LockFileSet", [&] { return LockFileSet(set); }, kIsamLockedElsewhere},
      {"FindKey", [&] { return FindKey(set, 1, &ref, "MINE"); }, kIsamReadLocked},
      {"GetRecord", [&] { return GetRecord(set, mine, buffer); }, kIsamReadLocked},
      {"UsedRecords", [&] { return UsedRecords(set) >= 0; }, kIsamReadLocked},
      {"OpenFileSet", [&] { return OpenFileSet(base, false) != nullptr; }, kIsamInUse},
  };
  SetShareRetry(3, 1);  // a few tries inside the call change nothing but the wait
  for (const Attempt& a : attempts) {
    EXPECT_FALSE(a.call()) << a.what;
    EXPECT_EQ(IsamError(), a.code) << a.what;
    EXPECT_EQ(ErrorClass(), 2) << a.what;
  }
  SetShareRetry(0, 0);
  EXPECT_FALSE(IsLockedByMe(set));

  ASSERT_EQ(write(down[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);

  // The holder's change is seen here although this process had the pages cached.
  ASSERT_TRUE(FindKey(set, 1, &ref, "HOLDER")) << IsamError();
  ASSERT_TRUE(GetRecord(set, ref, buffer));
  EXPECT_EQ(TextOf(buffer, 1), "HOLDER");
  EXPECT_EQ(UsedRecords(set), 2);
  ASSERT_TRUE(LockFileSet(set));
  EXPECT_TRUE(IsLockedByMe(set));
  EXPECT_TRUE(UnlockFileSet(set));
  EXPECT_TRUE(CloseFileSet(set));
  const CheckReport report = CheckFileSet(base, nullptr);
  EXPECT_TRUE(report.Clean()) << Problems(report);
}

TEST(IsamLock, TwoOpensInOneProcessShareLikeTwoNodes) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("MAILFIL");
  ASSERT_TRUE(CreateFileSet(base, 40, kKeys));
  FileSet* a = OpenFileSet(base, true);
  FileSet* b = OpenFileSet(base, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // b reads (and caches) the empty tree, then a changes it many times under its lock.
  int32_t ref = 0;
  std::string text;
  EXPECT_FALSE(NextKey(b, 1, &ref, &text));
  ASSERT_TRUE(LockFileSet(a));
  EXPECT_FALSE(LockFileSet(b));
  EXPECT_EQ(IsamError(), kIsamLockedElsewhere);
  for (int i = 0; i < 200; ++i) {
    const std::string key = "K" + std::to_string(1000 + i);
    const int32_t r = AddRecord(a, TextRecord(40, {key}));
    ASSERT_TRUE(AddKey(a, 1, r, key));
  }
  ASSERT_TRUE(UnlockFileSet(a));
  ASSERT_TRUE(ClearKey(b, 1));
  int seen = 0;
  while (NextKey(b, 1, &ref, &text)) ++seen;
  EXPECT_EQ(seen, 200);
  // And back: b deletes, a (which cached the pages while writing) sees it.
  ASSERT_TRUE(FindKey(b, 1, &ref, "K1100"));
  ASSERT_TRUE(DeleteKey(b, 1, ref, "K1100"));
  ASSERT_TRUE(DeleteRecord(b, ref));
  EXPECT_FALSE(FindKey(a, 1, &ref, "K1100"));
  EXPECT_EQ(IsamError(), kIsamKeyNotFound);
  EXPECT_EQ(UsedRecords(a), 199);
  EXPECT_TRUE(CloseFileSet(a));
  EXPECT_TRUE(CloseFileSet(b));
}

TEST(IsamLock, ASharedHoldLetsOthersReadButNotWrite) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("USRSFIL");
  ASSERT_TRUE(CreateFileSet(base, 40, kKeys));
  FileSet* walker = OpenFileSet(base, false);
  FileSet* other = OpenFileSet(base, false);
  ASSERT_NE(walker, nullptr);
  ASSERT_NE(other, nullptr);
  const int32_t ref = AddRecord(other, TextRecord(40, {"ONE"}));
  ASSERT_TRUE(AddKey(other, 1, ref, "ONE"));

  ASSERT_TRUE(LockFileSetShared(walker));
  int32_t found = 0;
  EXPECT_TRUE(FindKey(other, 1, &found, "ONE"));  // readers go on
  EXPECT_FALSE(AddRecord(other, TextRecord(40, {"TWO"})));
  EXPECT_EQ(IsamError(), kIsamWriteLocked);
  EXPECT_FALSE(LockFileSet(other));
  EXPECT_EQ(IsamError(), kIsamLockedElsewhere);
  EXPECT_FALSE(DeleteRecord(walker, ref));  // not while holding only the shared lock
  EXPECT_EQ(IsamError(), kIsamWriteLocked);
  EXPECT_TRUE(FindKey(walker, 1, &found, "ONE"));
  ASSERT_TRUE(UnlockFileSetShared(walker));

  ASSERT_TRUE(LockFileSet(other));
  EXPECT_FALSE(LockFileSetShared(walker));
  EXPECT_EQ(ErrorClass(), 2);
  ASSERT_TRUE(UnlockFileSet(other));
  EXPECT_TRUE(CloseFileSet(walker));
  EXPECT_TRUE(CloseFileSet(other));
}

}  // namespace
}  // namespace qo::store::test
