// The maintenance guard: no NETTYPE lets every compress and re-index go ahead; with
// one, another node's flag stops it with that node's name.
#include "call/maintenance_guard.h"

#include <gtest/gtest.h>

#include "call/flag_files.h"
#include "harness/session_harness.h"

namespace qo::call {
namespace {

TEST(MaintenanceGuard, WithoutNetTypeAnotherRunningNodeIsNoObstacle) {
  test::SessionHarness h;
  CreateFlagFile(h.settings().data_path, NodeFlagName('2'), NodeFlagLine('2'));
  EXPECT_TRUE(MaintenanceGuard());
  EXPECT_EQ(h.Received(), "");
}

TEST(MaintenanceGuard, WithNetTypeTheFirstOtherNodeFlagRefuses) {
  struct Case {
    std::string flag;
    std::string text;
  } const cases[] = {
      {"NODE2.FLG", "\r\nNODE2 is running - operation aborted!\r\n\r\n"},
      {"REINDEX3.FLG", "NODE3 is reindexing - operation aborted!\r\n\r\n"},
      {"COMPRES4.FLG", "NODE4 is compressing - operation aborted!\r\n\r\n"},
  };
  for (const Case& c : cases) {
    test::SessionHarness h;
    h.settings().net_type = config::NetType::kNovell;
    CreateFlagFile(h.settings().data_path, NodeFlagName('1'), NodeFlagLine('1'));  // our own flag is no obstacle
    CreateFlagFile(h.settings().data_path, c.flag, "x");
    h.Expect("Press ENTER to continue").Send("\r");
    EXPECT_FALSE(MaintenanceGuard()) << c.flag;
    EXPECT_NE(h.Received().find("\x1b[1;36;40m" + c.text), std::string::npos) << h.Received();
    EXPECT_TRUE(h.ScriptDone());
  }
  test::SessionHarness h;
  h.settings().net_type = config::NetType::kNovell;
  CreateFlagFile(h.settings().data_path, NodeFlagName('1'), NodeFlagLine('1'));
  EXPECT_TRUE(MaintenanceGuard());
}

}  // namespace
}  // namespace qo::call
