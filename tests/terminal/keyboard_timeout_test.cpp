// The keyboard time-out of WaitKey under the fake clock: the warning when the idle
// minutes reach KBDTIMER, the disconnect one minute later, and who is never timed out.
#include <gtest/gtest.h>

#include "harness/session_harness.h"
#include "platform/comm.h"
#include "terminal/input.h"
#include "terminal/line_input.h"

namespace qo::terminal {
namespace {

using test::SessionHarness;

constexpr int64_t kMinute = 60'000;
constexpr const char* kWarning = "\r\nYou must press a key within 60 seconds\r\n\a\a\a";
constexpr const char* kDisconnect =
    "You have left the keyboard unattended for 3 minutes\r\nThank you for calling ...\r\n";

TEST(KeyboardTimeout, WarnsAtKbdTimerAndDisconnectsAMinuteLater) {
  SessionHarness h;
  h.settings().kbd_timer = 3;
  int64_t warned_at = -1;
  h.Expect("within 60 seconds").Then([&] { warned_at = h.ElapsedMs(); });
  bool local = true;
  EXPECT_EQ(WaitKey(&local), 0);
  EXPECT_EQ(warned_at, 3 * kMinute);
  // Four minutes, the 1 ms between the bells and the hang-up's DTR pulse and modem
  // strings (ResetModem, a few seconds at most).
  EXPECT_GE(h.ElapsedMs(), 4 * kMinute + 2);
  EXPECT_LT(h.ElapsedMs(), 4 * kMinute + 10'000);
  // After the disconnect texts only the modem's reset and initialisation strings.
  EXPECT_EQ(h.Received().substr(0, std::string(kWarning).size() + std::string(kDisconnect).size()),
            std::string(kWarning) + kDisconnect);
  EXPECT_NE(h.Received().find("ATZ\r", std::string(kWarning).size()), std::string::npos);
  EXPECT_EQ(h.LogText(), "  # keyboard disconnect #\r\n");
  EXPECT_FALSE(platform::CarrierPresent());
  EXPECT_EQ(h.line().dtr_drops(), 1);
}

TEST(KeyboardTimeout, TheFirstIdleMinuteEndsAtTheClockMinute) {
  // Waiting from 12:00:45: the idle count reaches 3 at 12:03:00.
  SessionHarness h({2026, 12, 18, 12, 0, 45, 0, 5});
  h.settings().kbd_timer = 3;
  int64_t warned_at = -1;
  h.Expect("within 60 seconds").Then([&] { warned_at = h.ElapsedMs(); });
  WaitKey();
  EXPECT_EQ(warned_at, 3 * kMinute - 45'000);
}

TEST(KeyboardTimeout, AKeyAfterTheWarningKeepsTheCaller) {
  SessionHarness h;
  h.settings().kbd_timer = 3;
  h.Expect("\a\a\a").Send("k");
  EXPECT_EQ(WaitKey(), 'k');
  EXPECT_TRUE(platform::CarrierPresent());
  EXPECT_EQ(h.LogText(), "");
  // A new wait counts from zero again.
  h.TakeReceived();
  h.After(2 * kMinute + 30'000).Send("j");
  EXPECT_EQ(WaitKey(), 'j');
  EXPECT_EQ(h.TakeReceived(), "");
}

TEST(KeyboardTimeout, TheChatKeyRestartsTheCount) {
  SessionHarness h;
  h.settings().kbd_timer = 3;
  int64_t warned_at = -1;
  h.After(2 * kMinute).SendLocal("~");
  h.Expect("breaking in").SendLocal("\x1b");  // the SysOp ends the chat at once
  h.Expect("within 60 seconds").Then([&] { warned_at = h.ElapsedMs(); });
  h.SendLocal("x");
  EXPECT_EQ(WaitKey(), 'x');
  EXPECT_EQ(warned_at, 5 * kMinute);
}

TEST(KeyboardTimeout, CountsOnAcrossMidnight) {
  SessionHarness h({2026, 12, 18, 23, 58, 0, 0, 5});
  h.settings().kbd_timer = 3;
  WaitKey();
  EXPECT_GE(h.ElapsedMs(), 4 * kMinute + 2);
  EXPECT_LT(h.ElapsedMs(), 4 * kMinute + 10'000);
  EXPECT_NE(h.LogText().find("keyboard disconnect"), std::string::npos);
}

TEST(KeyboardTimeout, AlsoInsideLineInput) {
  SessionHarness h;
  h.settings().kbd_timer = 3;
  h.Send("ab");
  EXPECT_EQ(InputLine(20, 0), "");
  EXPECT_NE(h.Received().find(kDisconnect), std::string::npos);
}

TEST(KeyboardTimeout, NeverForLocalSysOpOrNoTimersCallers) {
  struct Case {
    const char* who;
    bool local;
    bool sysop_rights;
    int16_t security;
  };
  const Case cases[] = {{"local session", true, false, 10},
                        {"SysOp rights", false, true, 10},
                        {"level in NOTIMERS", false, false, 100},
                        {"level above NOTIMERS", false, false, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    SessionHarness h;
    h.settings().kbd_timer = 3;
    h.settings().no_timers = config::SingleLevel(100);
    h.session().local = c.local;
    if (c.local) h.line().DropCarrier();
    h.session().sysop_rights = c.sysop_rights;
    h.session().caller.security = c.security;
    h.After(30 * kMinute).SendLocal("x");
    EXPECT_EQ(WaitKey(), 'x');
    EXPECT_EQ(h.ElapsedMs(), 30 * kMinute);
    EXPECT_EQ(h.Received(), "");
    EXPECT_EQ(h.LogText(), "");
    EXPECT_EQ(h.console().screen().RowUtf8(2), "");
  }
}

TEST(KeyboardTimeout, OffWithKbdTimerZero) {
  SessionHarness h;
  h.After(90 * kMinute).Send("x");
  EXPECT_EQ(WaitKey(), 'x');
  EXPECT_EQ(h.Received(), "");
}

}  // namespace
}  // namespace qo::terminal
