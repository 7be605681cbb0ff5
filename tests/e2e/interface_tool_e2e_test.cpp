// The SysOp's --api tool against a running node: the commands reach the node's
// interface file, the waiting node carries them out within seconds and writes the
// file back empty; without CHECKAPI=Y the tool refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <string>
#include <vector>

#include "harness/node_process.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

std::vector<std::string> Config(bool check_api) {
  return {"NODE=2", "DIRECT=Y", "BAUD=38400", "LPT=0", "UPLOAD=UPLOADS",
          "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(FreeLoopbackPort()),
          std::string("CHECKAPI=") + (check_api ? "Y" : "N")};
}

TEST(InterfaceTool, WaitingNodeCarriesOutTheCommandsOfTheTool) {
  TempDir dir;
  std::filesystem::create_directory(dir.Join("UPLOADS"));
  WriteConfig(dir.path(), Config(true));
  NodeProcess node(dir.path());
  ASSERT_TRUE(WaitFor([&] { return dir.Exists("QUILOAK2.LOG"); })) << node.Stderr();

  NodeProcess tool(dir.path(), {"--api", "15"});
  ASSERT_EQ(tool.WaitExit(), 0) << tool.Stderr();
  // The caller list appears, and the file is written back empty.
  ASSERT_TRUE(WaitFor([&] { return dir.Exists("CALLERS2.LST"); }, 15'000)) << node.Stderr();
  ASSERT_TRUE(WaitFor([&] { return dir.Read("QUILAPI2.DAT") == std::string(1, '\x0c') + std::string(154, '\0'); }));
  EXPECT_TRUE(node.Running());

  NodeProcess bad(dir.path(), {"--api", "42"});
  EXPECT_EQ(bad.WaitExit(), 1);
  EXPECT_NE(bad.Stderr().find("\"42\" is not a command of the interface file"), std::string::npos);
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
}

TEST(InterfaceTool, RefusesANodeThatDoesNotReadTheFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.Join("UPLOADS"));
  WriteConfig(dir.path(), Config(false));
  NodeProcess tool(dir.path(), {"--api", "1"});
  EXPECT_EQ(tool.WaitExit(), 1);
  EXPECT_NE(tool.Stderr().find("CHECKAPI is not Y"), std::string::npos);
  EXPECT_FALSE(dir.Exists("QUILAPI2.DAT"));
}

}  // namespace
}  // namespace qo::test
