// A board whose data directory fills up, through the real binary on a small tmpfs
// the test mounts and removes: the new caller is told the record was not saved, the
// set is left clean, and once there is room again a sign-up works without a
// restart or a rebuild by hand.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>

#include <gtest/gtest.h>

#include "callers/caller_rebuild.h"
#include "harness/node_process.h"
#include "harness/telnet_caller.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

// A tmpfs of `size` mounted on a fresh directory, removed at the end.
class SmallFilesystem {
 public:
  explicit SmallFilesystem(const std::string& size) : path_(dir_.Join("data")) {
    std::filesystem::create_directory(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallFilesystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

// Writes a file until the filesystem is full.
void Fill(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const std::string block(4096, 'F');
  for (int i = 0; i < 100'000 && out.write(block.data(), block.size()) && out.flush(); ++i) {
  }
}

TEST(FullDisk, TheNewCallerIsToldAndTheBoardRecoversWhenThereIsRoom) {
  SmallFilesystem data("1m");
  if (!data.mounted()) GTEST_SKIP() << "mounting a small tmpfs is not allowed here: " << data.why();
  TempDir home;
  const int port = FreeLoopbackPort();
  std::filesystem::create_directory(home.Join("UPLOADS"));
  WriteConfig(home.path(), {"NODE=1", "DIRECT=Y", "BAUD=38400", "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(port),
                            "UPLOAD=UPLOADS", "DATAPATH=" + data.path(), "CLOSEDSYSTEM=N", "AUTOINDUCTION=Y",
                            "NEWUSERSECURITY=10", "SYSOP=OAK SYSOP"});
  {
    std::ofstream screen(data.path() + "/NEWUSER.G01", std::ios::binary);
    screen << "New callers: be kind\r\n";
  }
  NodeProcess node(home.path());
  const std::string log = data.path() + "/QUILOAK1.LOG";
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(log); })) << node.Stderr();
  const std::string filler = data.path() + "/FILLER";
  Fill(filler);
  {
    Caller c;
    ASSERT_TRUE(c.Call(port)) << node.Stderr();
    SignUp(c, "Pat Full", "ACORN");
    EXPECT_TRUE(c.Await("* Your record could not be saved: the disk is full - please notify the SysOp *"))
        << c.seen();
    EXPECT_TRUE(c.AwaitClosed());
  }
  {
    // Refused before a byte of it was written (the room for the record could not be
    // set aside): the set is clean while the disk is still full, with nothing to
    // rebuild.
    bool clean = false;
    const std::string report = callers::CheckCallerDatabase(data.path(), &clean);
    EXPECT_TRUE(clean) << report;
    EXPECT_NE(report.find("0 records in use"), std::string::npos) << report;
  }
  std::filesystem::remove(filler);
  {
    Caller c;
    ASSERT_TRUE(c.Call(port)) << node.Stderr();
    ASSERT_TRUE(c.Await("Your choice?  "));
    c.Send("2");
    ASSERT_TRUE(c.Await("name:  "));
    c.Send("Lee Roomy\r");
    ASSERT_TRUE(c.Await("Is this name correct? "));
    c.Send("Y");
    ASSERT_TRUE(c.Await("Press ENTER to continue"));
    c.Send("\r");
    const char* fields[][2] = {{"Business (opt.):", "\r"}, {"Address:", "2 ELM ST\r"}, {"City  (not State):", "SALEM\r"},
                               {"State  [UK County]:", "OREGON\r"}, {"Zip [UK Postal] Code:", "97301\r"},
                               {"Country (opt.):", "\r"}, {"Show STREET address info (Y/N)", "N"},
                               {"Password:", "ROOTS\r"}, {"Home Phone:", "555-0102\r"},
                               {"Show this number? (Y/N)", "N"}, {"Work Phone:", "\r"},
                               {"Show this number? (Y/N)", "N"}, {"Data Phone:", "\r"},
                               {"Show this number? (Y/N)", "N"}, {"Save Record? (Y/N/HangUp):", "Y"}};
    for (auto& f : fields) {
      ASSERT_TRUE(c.Await(f[0])) << f[0] << "\n" << c.seen();
      c.Send(f[1]);
    }
    EXPECT_TRUE(ToBulletins(c)) << c.seen();
  }
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0) << node.Stderr();
  bool clean = false;
  const std::string report = callers::CheckCallerDatabase(data.path(), &clean);
  EXPECT_TRUE(clean) << report;
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("** New Caller -- LEE ROOMY"), std::string::npos) << text;
}

}  // namespace
}  // namespace qo::test
