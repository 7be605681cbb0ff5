// Reading the clock during a session: the time and date texts every log line and
// status line shows, refreshed at each reading, and the check that each reading
// applies (the event-hour disconnect, installed by the timed-event bookkeeping).
#pragma once

#include <functional>
#include <string>

#include "platform/clock.h"

namespace qo::call {

struct ClockTexts {
  std::string time_text = "00:00";  // hh:mm with leading zeros
  std::string date_text;            // "(Friday) 12/18/2026"
};

// The texts of the last reading.
const ClockTexts& CurrentClockTexts();

// "hh:mm" and "(weekday) mm/dd/yyyy" of a local time.
std::string TimeText(const platform::LocalTime& t);
std::string DateText(const platform::LocalTime& t);

// Reads the clock, refreshes the texts and runs the installed check.
platform::LocalTime ReadClock();
// ReadClock as the minute of the day, 0..1439.
int ReadClockMinute();

// The check every reading runs: while the event hour lasts and the event has not
// run, a remote caller without SysOp rights is hung up so the event can start. The
// node's event bookkeeping owns the "has run" state and installs the check; with
// none installed (no timed event) a reading only refreshes the texts.
void SetClockReadCheck(std::function<void(const platform::LocalTime&)> check);

}  // namespace qo::call
