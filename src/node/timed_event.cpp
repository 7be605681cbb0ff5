// EVENTn.FLG bookkeeping, the event run and the event-hour hang-up.
#include "node/timed_event.h"

#include "call/clock_reading.h"
#include "call/flag_files.h"
#include "call/node_status.h"
#include "call/session_state.h"
#include "config/settings.h"
#include "doors/command_line.h"
#include "doors/door_services.h"
#include "doors/run_door.h"
#include "node/lifecycle.h"
#include "node/modem.h"
#include "platform/comm.h"
#include "terminal/output.h"
#include "terminal/waits.h"

namespace qo::node {

// Decides once per event hour whether the daily event is due, runs it, and hangs up a remote
// caller who stands in its way. The one EventState of the process links these: EventCheck sets it
// before RunEvent starts, and from then on the clock check leaves callers alone. The flag file
// carries the same fact across a restart.
EventState& CurrentEventState() {
  static EventState state;
  return state;
}

bool EventCheck(const platform::LocalTime& now) {
  const config::Settings& s = config::CurrentSettings();
  if (!s.event_enabled) return false;
  EventState& event = CurrentEventState();
  const char node = call::CurrentNode().node_char;
  const std::string flag = call::EventFlagName(node);
  // With event_hour 3, the first check at 03:00 creates the file and returns true, and later ones
  // stop at event.done. After a restart at 03:10 the file is found and the result is false; at
  // 04:00 both marks are cleared.
  if (s.event_hour < 0 || s.event_hour != now.hour) {
    // Outside the hour the file means nothing; one left by a node that stopped in
    // the hour (or crashed) would otherwise keep the next day's event from running.
    if (event.done || call::FlagFileExists(s.data_path, flag)) call::DeleteFlagFile(s.data_path, flag);
    event.done = false;
    return false;
  }
  if (event.done) return false;
  event.done = true;
  if (call::FlagFileExists(s.data_path, flag)) return false;
  // Written before the program runs, so a node that stops during the event does not repeat it
  // within the hour.
  call::CreateFlagFile(s.data_path, flag, call::EventFlagLine(node, call::DateText(now)));
  return true;
}

void RunEvent() {
  const config::Settings& s = config::CurrentSettings();
  const call::Session& session = call::CurrentSession();
  // Counts ticks here, but milliseconds per character in SendModemString.
  const int u = s.modem_delay;
  const std::string command = doors::ExternalCommandLine("EVENT", s, session, doors::ColourFlag(session));
  terminal::WaitTicks(2 * u, false);
  // Dialling no number takes the line off hook, so callers find it busy during the event; the ATH
  // below, under the same condition, releases it.
  if (s.off_hook && !s.direct) {
    SendModemString("ATM0D;\r");
    terminal::WaitTicks(3 * u, false);
  }
  terminal::ClearScreen();
  const call::SavedActivity before = call::BeginNodeActivity(call::NodeActivity::kEvent, "Daily event");
  doors::RunDoor(command, true, true);
  call::EndNodeActivity(before);
  if (const auto& process = doors::CurrentDoorServices().process_interface_file) process();
  terminal::WaitTicks(2 * u, false);
  if (s.off_hook && !s.direct) {
    SendModemString("ATH\r");
    terminal::WaitTicks(3 * u, false);
  }
  ResetModem();
}

bool EventHourDisconnectDue(const platform::LocalTime& now) {
  const config::Settings& s = config::CurrentSettings();
  const call::Session& session = call::CurrentSession();
  return s.event_enabled && now.hour == s.event_hour && !CurrentEventState().done && !session.local &&
         !session.sysop_rights && platform::CarrierPresent();
}

void InstallEventHourCheck() {
  call::SetClockReadCheck([](const platform::LocalTime& now) {
    static bool hanging_up = false;  // ResetModem may read the clock itself
    if (hanging_up || !EventHourDisconnectDue(now)) return;
    hanging_up = true;
    ResetModem();
    // Cleared so that a carrier which survived the hang-up is tried again at the next clock
    // reading.
    hanging_up = false;
  });
}

}  // namespace qo::node
