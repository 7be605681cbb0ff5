// The reset that starts every pass: what goes back to its start value, what outlives
// the pass, and the local flag of command-line mode.
#include <gtest/gtest.h>

#include "call/session_state.h"
#include "harness/session_harness.h"

namespace qo::call {
namespace {

// Fills a session with values that differ from the start values, then checks what ResetSession
// leaves behind. A field set here to its own start value would prove nothing, so a new field needs
// a distinct value here and an expectation in the first test, either among the reset ones or the
// kept ones. Both tests create a SessionHarness first and take their settings from it.
Session UsedSession() {
  Session s;
  s.caller.name = "JOHN SMITH";
  s.caller.security = 50;
  s.new_caller = false;
  s.session_over = true;
  s.sysop_rights = true;
  s.local = true;
  s.terminal_mode = kModeRip;
  s.display_mode = kModeAnsi;
  s.minutes_before_call = 12;
  s.extra_minutes = 30;
  s.security_bump = 2;
  s.session_start_minute = 700;
  s.conference_number = 4;
  s.conference_name = "CHESS";
  s.page_pause = false;
  s.line_counter = 17;
  s.marked_files = {"GAME.ZIP"};
  s.connect_rate = 14400;
  s.port_rate = 19200;
  s.data_bits = 7;
  s.even_parity = true;
  s.buzz_back_pending = true;
  s.buzz_back_name = "MARY JONES";
  s.in_chat = true;
  s.last_key_local = true;
  s.current_key = 'X';
  return s;
}

TEST(ResetSession, StartsAPassAndKeepsWhatOutlivesIt) {
  test::SessionHarness h;
  // Differs from the used caller's security of 50, so the later check shows that the value came
  // from the settings.
  h.settings().new_user_security = 5;
  h.settings().new_user_time_limit = 45;
  Session s = UsedSession();
  ResetSession(s, false);
  EXPECT_EQ(s.caller.security, 5);
  EXPECT_EQ(s.caller.allowed_minutes, 45);
  EXPECT_EQ(s.caller.name, std::string(25, ' '));  // a new record's blank name
  EXPECT_TRUE(s.new_caller);
  EXPECT_FALSE(s.session_over);
  EXPECT_FALSE(s.sysop_rights);
  EXPECT_FALSE(s.local);
  EXPECT_EQ(s.terminal_mode, kModePlain);
  EXPECT_EQ(s.display_mode, kModePlain);
  EXPECT_EQ(s.minutes_before_call, 0);
  EXPECT_EQ(s.extra_minutes, 0);
  EXPECT_EQ(s.security_bump, 0);
  EXPECT_EQ(s.session_start_minute, 0);
  EXPECT_EQ(s.conference_number, 1);
  // Conference numbers start at 1 but the settings list starts at 0, so conference 1 takes its
  // name from entry 0.
  EXPECT_EQ(s.conference_name, h.settings().conferences[0].name);
  EXPECT_TRUE(s.page_pause);
  EXPECT_EQ(s.line_counter, 0);
  EXPECT_TRUE(s.marked_files.empty());
  EXPECT_FALSE(s.in_chat);
  EXPECT_FALSE(s.last_key_local);
  EXPECT_EQ(s.current_key, 0);
  // Kept across passes.
  EXPECT_EQ(s.connect_rate, 14400);
  // The line's rates and format and the pending buzz-back must carry over; clearing them would
  // lose state that the next pass still finds set.
  EXPECT_EQ(s.port_rate, 19200);
  EXPECT_EQ(s.data_bits, 7);
  EXPECT_TRUE(s.even_parity);
  EXPECT_TRUE(s.buzz_back_pending);
  EXPECT_EQ(s.buzz_back_name, "MARY JONES");
}

TEST(ResetSession, CommandLineModeKeepsTheLocalFlag) {
  test::SessionHarness h;
  Session s = UsedSession();
  ResetSession(s, true);
  EXPECT_TRUE(s.local);
  // Tries the other value too: with true as the second argument the flag is left as it was, not
  // forced on.
  s.local = false;
  ResetSession(s, true);
  EXPECT_FALSE(s.local);
}

}  // namespace
}  // namespace qo::call
