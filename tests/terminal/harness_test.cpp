// The session-test harness itself: scripted steps wait for their text in order, and
// a node that would wait for ever fails the test instead of hanging it.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "harness/session_harness.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/waits.h"

namespace qo::terminal {
namespace {

TEST(Harness, StepsWaitForTheirTextAfterThePreviousMatch) {
  test::SessionHarness h;
  h.Expect("Name? ").Send("1").Expect("Name? ").Send("2");
  CallerOutput("Name? ");
  EXPECT_EQ(WaitKey(), '1');
  // The second step needs a second "Name? ": a wait before it gets nothing.
  WaitTicks(100, true);
  EXPECT_FALSE(h.ScriptDone());
  EXPECT_FALSE(InputWaiting());
  CallerOutput("Name? ");
  EXPECT_EQ(WaitKey(), '2');
  EXPECT_TRUE(h.ScriptDone());
}

TEST(Harness, ARunawayWaitFailsTheTestAndEnds) {
  EXPECT_NONFATAL_FAILURE(
      {
        test::SessionHarness h;
        h.MakeLocal();
        EXPECT_EQ(WaitKey(), 0);
      },
      "runaway");
}

}  // namespace
}  // namespace qo::terminal
