// The endings any module can give the call: the end of the day (through the hook
// the node installs) and the one time-limit logoff.
#pragma once

namespace qo::terminal {

// The end-of-day display and hang-up of the session (the installed end_of_day
// hook); with none installed, the session over and GoodBye.
void EndTheDay();

// How the time-limit logoff ends the call: with the end-of-day display (command
// loop, doors) or with GoodBye alone (the caller system).
enum class TimeLimitEnd { kEndOfDay, kGoodBye };

// "You have exceeded todays time limit" and "Thank you for calling ...", the log
// line "  # Time Limit #", the buzz-back request dropped, then the ending.
void TimeLimitLogoff(TimeLimitEnd end);

}  // namespace qo::terminal
