// The caller's daily minutes during a session: USEDMINS kept up to date from the
// session start minute (across midnight), the minutes left, the new-day reset and
// the limit tests, time on system, the logoff question, the goodbye sequence and
// the end-of-day display.
#pragma once

#include <string>

#include "platform/clock.h"

namespace qo::session {

// USEDMINS := minutes before this call + minutes since the session start minute
// (modulo 1440); at 32767 and above it is left as it is.
void UpdateMinutesUsed();
// The minutes of the call and those left in the node's status record (written at
// most once a minute); UpdateMinutesUsed does it each time.
void PublishCallerMinutes();
// ALLOWEDMINS + extra minutes - USEDMINS.
int MinutesLeft();
// USEDMINS as "HH:MM" (90 gives "01:30").
std::string MinutesUsedText();
// True when the caller passes NOTIMERS: no daily limit and no idle time-out.
bool PassesNoTimers();

// At logon: a last-on date other than `today` starts the day again (minutes before
// this call and USEDMINS 0).
void NewDayCheck(const platform::LocalTime& today);
// At logon: the caller fails NOTIMERS and USEDMINS has reached ALLOWEDMINS.
bool DailyTimeUsedUp();
// In the command loop: ALLOWEDMINS > 0, the caller fails NOTIMERS, has no SysOp
// rights and USEDMINS - extra minutes has reached ALLOWEDMINS.
bool CommandLoopTimeUp();

// Main menu T.
void ShowTimeOnSystem();

// Main menu G (and after the caller or message system asks to log off): true when
// the caller has been logged off, false to go back to the menu.
bool LogoffQuestion();
// The goodbye file, the release line and the end-of-day display.
void GoodbyeSequence();
// "Today's elapsed time = " to the caller and the log, the session over, hang-up.
void EndOfDay();

}  // namespace qo::session
