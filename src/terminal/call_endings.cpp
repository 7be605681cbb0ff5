// The end of the day and the time-limit logoff.
#include "terminal/call_endings.h"

#include "call/hooks.h"
#include "call/session_state.h"
#include "support/log.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::terminal {

// Ends the call, at day's end or when time has run out, through the installed end_of_day hook or,
// without one, by marking the session over before GoodBye.
void EndTheDay() {
  if (const auto& end_of_day = call::CurrentHooks().end_of_day) {
    end_of_day();
    return;
  }
  call::CurrentSession().session_over = true;
  GoodBye();
}

void TimeLimitLogoff(TimeLimitEnd end) {
  CallerOutputLine("You have exceeded todays time limit");
  CallerOutputLine("Thank you for calling ...");
  support::LogLine("  # Time Limit #");
  call::Session& s = call::CurrentSession();
  // Cleared before either ending runs, so an installed hook already finds no request pending.
  s.buzz_back_pending = false;
  if (end == TimeLimitEnd::kEndOfDay) {
    EndTheDay();
  } else {
    s.session_over = true;
    GoodBye();
  }
}

}  // namespace qo::terminal
