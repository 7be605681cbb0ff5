// The SysOp's message file is taken only when this user alone can have written it:
// not through a link, not writable by others, not another user's; what is taken is
// gone from the file, and text appended meanwhile stays for the next take.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "harness/temp_dir.h"
#include "platform/change_watch.h"
#include "platform/clock.h"
#include "platform/positioned_file.h"
#include "platform/shared_file.h"

namespace qo::platform {
namespace {

TEST(OwnFileText, TakenOnlyFromThisUsersOwnPlainFile) {
  test::TempDir dir;
  const std::string path = dir.Join("NODE1.MSG");
  std::string text;
  EXPECT_EQ(TakeOwnFileText(path, &text), ENOENT);

  ASSERT_EQ(AppendOwnFileText(path, "first\n"), 0);
  ASSERT_EQ(AppendOwnFileText(path, "second\n"), 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(TakeOwnFileText(path, &text), 0);
  EXPECT_EQ(text, "first\nsecond\n");
  ASSERT_EQ(TakeOwnFileText(path, &text), 0);
  EXPECT_EQ(text, "");  // taken once

  // Writable by the group: anyone of it could have put text there.
  ASSERT_EQ(AppendOwnFileText(path, "planted\n"), 0);
  ASSERT_EQ(chmod(path.c_str(), 0620), 0);
  EXPECT_EQ(TakeOwnFileText(path, &text), EPERM);
  EXPECT_EQ(text, "");
  EXPECT_EQ(AppendOwnFileText(path, "more\n"), EPERM);  // the sender is told, too
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);

  // A link to some other file is never followed, nor is that file emptied.
  const std::string target = dir.Write("OTHER.TXT", "keep me\n");
  const std::string link = dir.Join("NODE2.MSG");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(TakeOwnFileText(link, &text), EPERM);
  EXPECT_EQ(AppendOwnFileText(link, "x\n"), ELOOP);
  EXPECT_EQ(dir.Read("OTHER.TXT"), "keep me\n");

  // Another user's file (only root can make one here).
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(TakeOwnFileText(path, &text), EPERM);
    EXPECT_EQ(text, "");
    EXPECT_EQ(AppendOwnFileText(path, "more\n"), EPERM);
  }
}

// The lock a running node keeps on its flag is seen from another open without being
// taken, so looking never keeps a node from starting.
TEST(OwnFileText, HeldLockIsSeenWithoutTakingIt) {
  test::TempDir dir;
  const std::string path = dir.Write("NODE1.FLG", "x\r\n");
  EXPECT_EQ(ProbeHeldLock(dir.Join("NODE9.FLG")), LockProbe::kUnknown);
  EXPECT_EQ(ProbeHeldLock(path), LockProbe::kFree);
  std::unique_ptr<PositionedFile> node;
  ASSERT_EQ(CurrentPositionedFiles().Open(path, OpenMode::kReadWrite, &node), 0);
  ASSERT_EQ(node->Lock(true), 0);
  EXPECT_EQ(ProbeHeldLock(path), LockProbe::kHeld);
  node->Unlock();
  EXPECT_EQ(ProbeHeldLock(path), LockProbe::kFree);
  std::unique_ptr<PositionedFile> next;  // the next node still takes it
  ASSERT_EQ(CurrentPositionedFiles().Open(path, OpenMode::kReadWrite, &next), 0);
  EXPECT_EQ(next->Lock(true), 0);
}

// The watch wakes a wait once for a message written, once more for the take that
// empties the file, and then no more: looking at an empty file wakes nothing.
TEST(OwnFileText, WatchWakesForAWriteAndNotForLookingAtAnEmptyFile) {
  test::TempDir dir;
  const std::string path = dir.Join("NODE1.MSG");
  EXPECT_EQ(OpenChangeWatch(path), -1);  // nothing to watch yet
  ASSERT_EQ(AppendOwnFileText(path, ""), 0);
  const int watch = OpenChangeWatch(path);
  ASSERT_GE(watch, 0);
  auto woken = [&] {
    bool written = false;
    (void)WaitUntilOrWritten(0, watch, CurrentClock().NowMs() + 200, &written);
    return written;
  };
  EXPECT_FALSE(woken());
  ASSERT_EQ(AppendOwnFileText(path, "hello\n"), 0);
  EXPECT_TRUE(woken());
  std::string text;
  ASSERT_EQ(TakeOwnFileText(path, &text), 0);
  EXPECT_EQ(text, "hello\n");
  EXPECT_TRUE(woken());  // the take emptied it
  ASSERT_EQ(TakeOwnFileText(path, &text), 0);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(woken());
  CloseChangeWatch(watch);
}

}  // namespace
}  // namespace qo::platform
