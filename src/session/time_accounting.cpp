// Minutes used and left, the limit tests and time on system.
#include "session/time_accounting.h"

#include "call/clock_reading.h"
#include "call/node_status.h"
#include "call/session_state.h"
#include "call/time_limit.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "support/numbers.h"
#include "terminal/colour.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::session {

// The start minute and the clock are minutes of the day, so the difference needs correcting across
// midnight. The total is worked out afresh from minutes_before_call each time, so calling this
// often never counts a minute twice.
void UpdateMinutesUsed() {
  call::Session& s = call::CurrentSession();
  int since = call::ReadClockMinute() - s.session_start_minute;
  // In C++ the remainder of a negative number is negative, hence the added 1440. A session begun
  // at minute 1430 and read at minute 10 gives -1420, then 20. The result lies between 0 and 1439.
  since = ((since % 1440) + 1440) % 1440;
  const int sum = s.minutes_before_call + since;
  // A count that reached the 16-bit limit stays there instead of wrapping.
  if (sum < 32767) s.caller.used_minutes = static_cast<int16_t>(sum);
  // Comes after the new total is stored, because MinutesLeft reads used_minutes for the status
  // record.
  PublishCallerMinutes();
}

void PublishCallerMinutes() {
  const call::NodeStatus& status = call::CurrentNodeStatus();
  // With a start of zero the elapsed time would be the whole clock reading, so nothing is
  // published.
  if (status.call_start_ms == 0) return;
  const int64_t online_ms = platform::CurrentClock().NowMs() - status.call_start_ms;
  // Part minutes are dropped (119,000 ms is 1), and a clock set back behind the start gives 0.
  const int online = static_cast<int>(online_ms > 0 ? online_ms / 60'000 : 0);
  const bool logged_on = !call::CurrentSession().caller.name.empty();
  // The minutes left are given only for a named caller bound by the limits; otherwise -1 is
  // passed.
  call::RefreshNodeMinutes(online, logged_on && !PassesNoTimers() ? MinutesLeft() : -1);
}

// Goes below zero once the caller is over the limit: 60 allowed, 10 extra and 75 used give -5.
int MinutesLeft() {
  const call::Session& s = call::CurrentSession();
  return s.caller.allowed_minutes + s.extra_minutes - s.caller.used_minutes;
}

std::string MinutesUsedText() {
  const int used = call::CurrentSession().caller.used_minutes;
  return support::TwoDigits(used / 60) + ":" + support::TwoDigits(used % 60);
}

bool PassesNoTimers() {
  const call::Session& s = call::CurrentSession();
  return config::PassesLevels(config::CurrentSettings().no_timers, s.caller.security, s.sysop_rights);
}

void NewDayCheck(const platform::LocalTime& today) {
  call::Session& s = call::CurrentSession();
  const call::DateWords& last = s.caller.last_on;
  if (last.year != today.year || last.month != today.month || last.day != today.day) {
    // Both counts must go: UpdateMinutesUsed adds minutes_before_call again, and would bring the
    // earlier day's minutes back.
    s.minutes_before_call = 0;
    s.caller.used_minutes = 0;
  }
}

bool DailyTimeUsedUp() {
  const call::Session& s = call::CurrentSession();
  // Extra minutes are not counted here, unlike in MinutesLeft.
  return !PassesNoTimers() && s.caller.used_minutes >= s.caller.allowed_minutes;
}

bool CommandLoopTimeUp() { return call::TimeLimitReached(config::CurrentSettings(), call::CurrentSession()); }

void ShowTimeOnSystem() {
  // Brings used_minutes up to date first, so the minutes used and the minutes left shown below
  // agree.
  UpdateMinutesUsed();
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutput("You've been on the system ");
  terminal::SetColour("BOLD", "GREEN", "BLACK");
  terminal::CallerOutput(std::to_string(call::CurrentSession().caller.used_minutes));
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutputLine(" minute(s) so far");
  if (PassesNoTimers()) {
    terminal::CallerOutput("You have an ");
    terminal::SetColour("BOLD", "GREEN", "BLACK");
    terminal::CallerOutput("UNLIMITED");
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput(" amount of time available today");
  } else {
    terminal::CallerOutput("You have ");
    terminal::SetColour("BOLD", "GREEN", "BLACK");
    terminal::CallerOutput(std::to_string(MinutesLeft()));
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput(" minute(s) available today");
  }
  terminal::CallerOutputLine();
  terminal::CallerOutputLine();
  terminal::PressEnter(true);
}

}  // namespace qo::session
