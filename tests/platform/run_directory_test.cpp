// The run directory: which place is chosen, that it ends up owner-only, that a place
// that cannot be had owner-only is passed over, and the run files' names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "harness/temp_dir.h"
#include "platform/run_directory.h"

namespace qo::platform {
namespace {

class RuntimeEnv {
 public:
  explicit RuntimeEnv(const std::string& value) {
    if (const char* old = std::getenv("RUNTIME_DIRECTORY")) old_ = old, had_ = true;
    ::setenv("RUNTIME_DIRECTORY", value.c_str(), 1);
  }
  ~RuntimeEnv() {
    if (had_)
      ::setenv("RUNTIME_DIRECTORY", old_.c_str(), 1);
    else
      ::unsetenv("RUNTIME_DIRECTORY");
  }

 private:
  std::string old_;
  bool had_ = false;
};

int ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST(RunDirectory, RuntimeDirectoryComesFirstAndIsMadeOwnerOnly) {
  test::TempDir tmp;
  const std::string runtime = tmp.Join("rt");
  ASSERT_EQ(::mkdir(runtime.c_str(), 0755), 0);  // systemd's default mode
  RuntimeEnv env(runtime + ":" + tmp.Join("second"));
  std::string path, error;
  ASSERT_TRUE(OpenRunDirectory(tmp.Join("data"), &path, &error)) << error;
  EXPECT_EQ(path, runtime);
  EXPECT_EQ(ModeOf(runtime), 0700);
  EXPECT_EQ(RunDirectoryCandidates(tmp.Join("data")).front(), runtime);
}

TEST(RunDirectory, PlaceThatIsNotADirectoryIsPassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "root would be given /run/quilloak next";
  test::TempDir tmp;
  RuntimeEnv env(tmp.Write("not-a-dir", "x"));
  const std::string data = tmp.Join("data");
  ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
  std::string path, error;
  ASSERT_TRUE(OpenRunDirectory(data, &path, &error)) << error;
  EXPECT_EQ(path, data + "/RUN");
  EXPECT_EQ(ModeOf(path), 0700);
  EXPECT_EQ(ModeOf(data), 0755);  // the data directory itself is left as it is
}

TEST(RunDirectory, NamesTellBoardsAndNodesApart) {
  test::TempDir tmp;
  const std::string a = tmp.Join("a"), b = tmp.Join("b");
  ASSERT_EQ(::mkdir(a.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(b.c_str(), 0700), 0);
  const std::string name = ConsoleSocketName(a, 1);
  EXPECT_EQ(name.rfind("console-", 0), 0u);
  EXPECT_EQ(name.size(), std::string("console-12345678-1.sock").size());
  EXPECT_EQ(ConsoleSocketName(a + "/./", 1), name);  // one board however it is spelled
  EXPECT_NE(ConsoleSocketName(b, 1), name);
  EXPECT_NE(ConsoleSocketName(a, 2), name);
  EXPECT_EQ(RunFileName(a, "status", 3, ".txt").substr(0, 7), "status-");
}

TEST(RunDirectory, FindRunFileLooksInEveryCandidate) {
  test::TempDir tmp;
  RuntimeEnv env(tmp.Join("absent"));
  const std::string data = tmp.Join("data");
  ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
  EXPECT_EQ(FindRunFile(data, "status-x-1"), "");
  std::string path, error;
  ASSERT_TRUE(OpenRunDirectory(data, &path, &error)) << error;
  EXPECT_EQ(path, tmp.Join("absent"));  // a missing $RUNTIME_DIRECTORY is made
  tmp.Write("absent/status-x-1", "");
  EXPECT_EQ(FindRunFile(data, "status-x-1"), path + "/status-x-1");
  tmp.Write("data/RUN/status-x-2", "");  // a node that had no $RUNTIME_DIRECTORY
  EXPECT_EQ(FindRunFile(data, "status-x-2"), data + "/RUN/status-x-2");
}

}  // namespace
}  // namespace qo::platform
