// A shutdown request ends every wait of the terminal channels at once, so the node
// can stop in order: key waits, tick waits and a line that does not drain.
#include <gtest/gtest.h>

#include <csignal>

#include "harness/session_harness.h"
#include "platform/comm.h"
#include "platform/signals.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"

namespace qo::terminal {
namespace {

TEST(Shutdown, EndsEveryWait) {
  test::SessionHarness h;
  h.ReplaceLine(64, 8);
  h.line().SetDraining(false);
  platform::InstallShutdownSignals();
  std::raise(SIGTERM);
  ASSERT_TRUE(platform::ShutdownRequested());
  const int64_t before = h.NowMs();
  EXPECT_FALSE(Online());
  EXPECT_EQ(WaitKey(), 0);
  EXPECT_EQ(InputLine(10, 0), "");
  PressEnter(true);
  WaitTicks(16000, false);
  WaitSeconds(10);
  CallerOutput(std::string(100, 'x'));  // the far end reads nothing
  EXPECT_EQ(h.NowMs(), before);
  platform::ClearShutdownRequest();
  EXPECT_TRUE(Online());
}

}  // namespace
}  // namespace qo::terminal
