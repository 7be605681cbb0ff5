// Time accounting and logoff: minutes across midnight, the 16-bit cap, the SysOp's
// time and level keys with their feedback, time on system, the logoff question
// with its comment choice and countdown, and the goodbye sequence.
#include <gtest/gtest.h>

#include "call/clock_reading.h"
#include "session/command_loop.h"
#include "session/sysop_keys.h"
#include "session/time_accounting.h"
#include "session_fixture.h"

namespace qo::session::testing {
namespace {

using TimeTest = SessionTest;

// The session starts at minute 1430 and the clock then reads 00:10, minute 10, so a plain
// subtraction would give -1420. The count has to carry on over midnight: 20 minutes passed, plus
// the 7 from before the call, make 27.
TEST_F(TimeTest, SessionAcrossMidnightCountsOn) {
  h_.clock().SetLocal({2026, 12, 18, 23, 50, 0, 0, 5});
  h_.session().session_start_minute = call::ReadClockMinute();
  h_.session().minutes_before_call = 7;
  h_.AdvanceMs(20 * 60 * 1000);
  UpdateMinutesUsed();
  EXPECT_EQ(h_.session().caller.used_minutes, 27);
  EXPECT_EQ(MinutesUsedText(), "00:27");
  // MinutesUsedText formats used_minutes as it stands rather than counting again: the 90 set by
  // hand comes out, not the 27 counted above.
  h_.session().caller.used_minutes = 90;
  EXPECT_EQ(MinutesUsedText(), "01:30");

  // With 20 minutes passed the sum is 32747 + 20 = 32767, the largest signed 16-bit value.
  // Reaching it already counts as the cap, and the 5 shows that nothing is stored then, not even a
  // clamped value.
  h_.session().minutes_before_call = 32767 - 20;
  h_.session().caller.used_minutes = 5;
  UpdateMinutesUsed();
  EXPECT_EQ(h_.session().caller.used_minutes, 5);  // at the cap: left as it was
}

TEST_F(TimeTest, UpThreeTimesGivesThirtyMinutesForThisSessionOnly) {
  h_.session().caller.allowed_minutes = 60;
  // Each Up is worth ten minutes, kept in extra_minutes apart from the caller's own allowance: 60
  // + 3 * 10 = 90 left with none used. Resetting the session drops the extra.
  for (int i = 0; i < 3; ++i) HandleSysopKey(kScanUp);
  EXPECT_EQ(h_.session().extra_minutes, 30);
  EXPECT_EQ(MinutesLeft(), 90);
  EXPECT_EQ(h_.LocalRow(1).find("90 minutes available  "), std::string::npos);  // line 1 restored
  call::ResetSession(h_.session(), false);
  EXPECT_EQ(h_.session().extra_minutes, 0);

  // With sysop_rights set the same key adds nothing.
  h_.session().sysop_rights = true;
  HandleSysopKey(kScanUp);
  EXPECT_EQ(h_.session().extra_minutes, 0);
}

TEST_F(TimeTest, FeedbackShowsOnLineOneForAMoment) {
  h_.session().caller.allowed_minutes = 60;
  h_.Then([this] { EXPECT_EQ(h_.LocalRow(1).substr(0, 22), "70 minutes available  "); });
  HandleSysopKey(kScanUp);
  EXPECT_TRUE(h_.ScriptDone());
  h_.Then([this] { EXPECT_EQ(h_.LocalRow(1).substr(0, 24), "SysOp is NOT AVAILABLE  "); });
  HandleSysopKey(kScanHome);
  EXPECT_TRUE(h_.ScriptDone());
  h_.Then([this] { EXPECT_EQ(h_.LocalRow(1).substr(0, 20), "SysOp is AVAILABLE  "); });
  HandleSysopKey(kScanHome);
  EXPECT_TRUE(h_.ScriptDone());
}

TEST_F(TimeTest, LevelKeysNeverGoBelowTheLogonLevel) {
  h_.session().caller.security = 10;
  HandleSysopKey(kScanLeft);
  EXPECT_EQ(h_.session().caller.security, 10);
  HandleSysopKey(kScanRight);
  HandleSysopKey(kScanRight);
  EXPECT_EQ(h_.session().caller.security, 12);
  // Three steps down from 12 undo only the two steps up: 12, 11, 10, 10. security_bump holds what
  // the keys have added, and at 0 there is nothing left to take off.
  for (int i = 0; i < 3; ++i) HandleSysopKey(kScanLeft);
  EXPECT_EQ(h_.session().caller.security, 10);
  EXPECT_EQ(h_.session().security_bump, 0);

  // Ctrl-Right adds twenty and Right one, so 10 becomes 31 with a bump of 21. Ctrl-Left takes off
  // twenty or whatever is left of the bump, whichever is less.
  HandleSysopKey(kScanCtrlRight);
  HandleSysopKey(kScanRight);
  EXPECT_EQ(h_.session().caller.security, 31);
  HandleSysopKey(kScanCtrlLeft);  // bump 21: twenty off
  EXPECT_EQ(h_.session().caller.security, 11);
  HandleSysopKey(kScanCtrlLeft);  // bump 1: one off
  EXPECT_EQ(h_.session().caller.security, 10);
}

TEST_F(TimeTest, CtrlEndHangsUp) {
  HandleSysopKey(kScanCtrlEnd);
  EXPECT_FALSE(h_.line().Carrier());
}

TEST_F(TimeTest, TimeOnSystem) {
  h_.session().caller.allowed_minutes = 60;
  // A start at 11:45 against the noon clock gives 15 minutes used and 60 - 15 = 45 left.
  // UpdateMinutesUsed is not called here, so ShowTimeOnSystem has to bring the count up to date
  // itself.
  h_.session().session_start_minute = 12 * 60 - 15;
  h_.Expect("Press ENTER to continue").Send("\r");
  ShowTimeOnSystem();
  const std::string sent = Plain(h_.Received());
  EXPECT_NE(sent.find("You've been on the system 15 minute(s) so far\r\nYou have 45 minute(s) available today\r\n\r\n"),
            std::string::npos)
      << sent;
}

TEST_F(TimeTest, CommentWithoutAKeyLogsOffAndAKeyGoesBack) {
  // The comment is abandoned at its addressing question.
  h_.Expect("omment to SysOp: ").Send("C").Expect("Subject (default FYI): ").Send("\r").Expect("(Y/N/Q):").Send("Q");
  // No key is scripted after the comment is abandoned, so the countdown runs out and the question
  // ends the session.
  EXPECT_TRUE(LogoffQuestion());
  std::string sent = Plain(h_.TakeReceived());
  EXPECT_NE(sent.find("This system will disconnect in 10 seconds"), std::string::npos);
  EXPECT_NE(sent.find(".........."), std::string::npos);
  EXPECT_NE(sent.find("GoodBye!"), std::string::npos);
  EXPECT_TRUE(h_.session().session_over);

  // The first round ended the session, so the flag is cleared and carrier raised before the
  // question is asked again.
  h_.session().session_over = false;
  h_.line().RaiseCarrier();
  // The key comes three seconds into the ten-second countdown, which calls the logoff off.
  // TakeReceived emptied the text after the first round, so the search for GoodBye! sees this
  // round only.
  h_.Expect("omment to SysOp: ").Send("c").Expect("Subject (default FYI): ").Send("\r").Expect("(Y/N/Q):").Send("Q").Expect("abort.").After(3000).Send("x");
  EXPECT_FALSE(LogoffQuestion());
  sent = Plain(h_.TakeReceived());
  EXPECT_EQ(sent.find("GoodBye!"), std::string::npos);
  EXPECT_FALSE(h_.session().session_over);

  h_.Expect("omment to SysOp: ").Send("N");
  EXPECT_FALSE(LogoffQuestion());
}

TEST_F(TimeTest, GoodbyeShowsTheElapsedTimeThenGoodBye) {
  h_.dir().Write("GOODBYE.T01", "Thanks for calling the oak\r\n");
  h_.session().session_start_minute = 12 * 60;
  h_.AdvanceMs(5 * 60 * 1000);
  UpdateMinutesUsed();
  // The caller's level is 0, below the 100 now needed for a message to the SysOp, so the question
  // comes in its plain yes-or-no wording.
  h_.settings().menu.msg_to_sysop = config::SingleLevel(100);  // no comment choice
  h_.Expect("Do you wish to EXIT the system? ").Send("y");
  EXPECT_TRUE(LogoffQuestion());
  const std::string sent = Plain(h_.Received());
  const size_t file = sent.find("Thanks for calling the oak");
  const size_t release = sent.find("QUILLOAK Release 2.21");
  const size_t elapsed = sent.find("Today's elapsed time = 00:05\r\n\r\n");
  const size_t bye = sent.find("GoodBye!");
  // Only the two ends need a check of their own: npos is the largest size_t, so a missing release
  // or elapsed line fails the comparison in which it stands on the left.
  ASSERT_NE(file, std::string::npos);
  ASSERT_NE(bye, std::string::npos);
  EXPECT_LT(file, release);
  EXPECT_LT(release, elapsed);
  EXPECT_LT(elapsed, bye);
  EXPECT_NE(h_.LogText().find("Today's elapsed time = 00:05\r\n\r\n"), std::string::npos);
  EXPECT_FALSE(h_.line().Carrier());
}

}  // namespace
}  // namespace qo::session::testing
