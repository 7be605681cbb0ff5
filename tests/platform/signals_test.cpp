// Shutdown signals: the flag, the wait primitive giving up its wait at once (also
// for a signal that comes while it sleeps), and SIGPIPE ignored.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/signals.h"

namespace qo::platform {
namespace {

class ShutdownSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallClock(nullptr);
    saved_ = CurrentHost();
    CurrentHost().line = nullptr;
    CurrentHost().console = nullptr;
    InstallShutdownSignals();
    ClearShutdownRequest();
  }
  void TearDown() override {
    ClearShutdownRequest();
    CurrentHost() = saved_;
  }
  Host saved_;
};

TEST_F(ShutdownSignals, EachSignalSetsTheFlagAndEndsWaits) {
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    ClearShutdownRequest();
    EXPECT_FALSE(ShutdownRequested());
    raise(signo);
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_EQ(ShutdownSignal(), signo);
    const int64_t start = CurrentClock().NowMs();
    EXPECT_EQ(WaitUntil(kWaitConsoleKey, start + 600'000), 0u);
    EXPECT_LT(CurrentClock().NowMs() - start, 10'000);
  }
  // Conditions that hold are still reported.
  EXPECT_EQ(WaitUntil(kWaitCarrierLost, CurrentClock().NowMs() + 600'000), kWaitCarrierLost);
}

TEST_F(ShutdownSignals, ReleasedWaitsRunToTheirDeadlineForTheOrderlyShutdown) {
  raise(SIGTERM);
  ReleaseShutdownWaits();
  EXPECT_TRUE(ShutdownRequested());
  EXPECT_EQ(ShutdownWakeFd(), -1);
  const int64_t start = CurrentClock().NowMs();
  EXPECT_EQ(WaitUntil(kWaitConsoleKey, start + 30), 0u);
  EXPECT_GE(CurrentClock().NowMs() - start, 30);
  raise(SIGHUP);  // a second signal during the shutdown does not cut its waits short
  const int64_t again = CurrentClock().NowMs();
  EXPECT_EQ(WaitUntil(kWaitConsoleKey, again + 30), 0u);
  EXPECT_GE(CurrentClock().NowMs() - again, 30);
}

TEST_F(ShutdownSignals, ASignalFromElsewhereWakesASleepingWait) {
  ASSERT_GE(ShutdownWakeFd(), 0);
  const int64_t start = CurrentClock().NowMs();
  // Sent at once: whether it comes before poll() or during, the wait must end.
  std::thread sender([] { kill(getpid(), SIGTERM); });
  const unsigned ready = WaitUntil(kWaitConsoleKey, start + 600'000);
  sender.join();
  EXPECT_EQ(ready, 0u);
  EXPECT_TRUE(ShutdownRequested());
  EXPECT_LT(CurrentClock().NowMs() - start, 10'000);
}

TEST_F(ShutdownSignals, WithoutASignalTheWaitRunsToItsDeadline) {
  const int64_t start = CurrentClock().NowMs();
  EXPECT_EQ(WaitUntil(kWaitConsoleKey, start + 30), 0u);
  EXPECT_GE(CurrentClock().NowMs() - start, 30);
  EXPECT_FALSE(ShutdownRequested());
}

TEST_F(ShutdownSignals, BrokenPipeIsAWriteErrorNotAnEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  errno = 0;
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
}

}  // namespace
}  // namespace qo::platform
