// The daily timed event: the check on every pass of the wait (due once in the event
// hour, remembered in EVENTn.FLG so a restart within the hour does not run it
// again), running the event program, and the hang-up of a remote caller in the
// event hour before the event has run.
#pragma once

#include "platform/clock.h"

namespace qo::node {

struct EventState {
  bool done = false;  // the event ran (or was found to have run) in this event hour
};

EventState& CurrentEventState();

// True when the event is due now; takes the bookkeeping steps (EVENTn.FLG created
// when due, deleted once the hour is over).
bool EventCheck(const platform::LocalTime& now);

// Runs the program "EVENT" with the external command line, the modem off hook
// around it when OFFHOOK is on, then the interface file and ResetModem.
void RunEvent();

// True when a caller connected at `now` is to be hung up so the event can start:
// the event is on, this is its hour, it has not run, a carrier is present and the
// caller is remote without SysOp rights.
bool EventHourDisconnectDue(const platform::LocalTime& now);

// Installs the event-hour hang-up into every clock reading (call/clock_reading.h).
void InstallEventHourCheck();

}  // namespace qo::node
