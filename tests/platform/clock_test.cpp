// The fake clock and the wait primitive under it.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/memory_line.h"

namespace qo::platform {
namespace {

// Checks the date and tick arithmetic, then runs WaitUntil against a FakeClock installed as the
// current clock and a MemoryLine hung on CurrentHost(). Both are locals reached through shared
// pointers, so each wait test sets those pointers back to null before it ends.
TEST(FakeClock, LocalTimeFollowsMonotonicTime) {
  FakeClock clock({2026, 12, 31, 23, 59, 30, 0, 4});
  clock.Advance(45'000);
  LocalTime t = clock.Local();
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 15);
  EXPECT_EQ(t.weekday, 5);  // 1 January 2027 is a Friday
}

TEST(FakeClock, TicksRunAtEighteenPointTwoAsecond) {
  EXPECT_EQ(MsToTicks(1000), 18);
  EXPECT_EQ(MsToTicks(60'000), 1092);
  // Ticks must survive the trip through milliseconds exactly. A tick is about 54.9 ms, so small
  // counts such as 1 show a rounding slip first.
  for (int64_t t : {0, 1, 17, 18, 1092, 16383}) EXPECT_EQ(MsToTicks(TicksToMs(t)), t);
}

TEST(Wait, FakeClockJumpsToTheDeadline) {
  FakeClock clock;
  InstallClock(&clock);
  MemoryLine line;
  CurrentHost().line = &line;
  const int64_t start = clock.NowMs();
  EXPECT_EQ(WaitUntil(kWaitLineInput, start + TicksToMs(16383)), 0u);
  EXPECT_EQ(clock.NowMs(), start + TicksToMs(16383));

  line.CallerSends("x");
  EXPECT_EQ(WaitUntil(kWaitLineInput, clock.NowMs() + 1000), kWaitLineInput);
  CurrentHost().line = nullptr;
  InstallClock(nullptr);
}

TEST(Wait, IdleHookFeedsTheLine) {
  FakeClock clock;
  InstallClock(&clock);
  MemoryLine line;
  CurrentHost().line = &line;
  int calls = 0;
  CurrentHost().idle = [&] {
    if (++calls == 1) {
      line.CallerSends("A");
      return true;
    }
    return false;
  };
  const int64_t start = clock.NowMs();
  // The hook feeds the line on its first call, so the wait must look at the line again before it
  // moves the clock.
  EXPECT_EQ(WaitUntil(kWaitLineInput, start + 5000), kWaitLineInput);
  EXPECT_EQ(clock.NowMs(), start);
  CurrentHost().idle = nullptr;
  CurrentHost().line = nullptr;
  InstallClock(nullptr);
}

}  // namespace
}  // namespace qo::platform
