// The session loop: the pass of one call and its end, where a dropped carrier is
// logged and the caller's record is written back without the SysOp's level bump.
#include "node/session_loop.h"

#include <string>

#include "call/address_guard.h"
#include "call/clock_reading.h"
#include "call/console_state.h"
#include "call/node_status.h"
#include "call/session_state.h"
#include "callers/caller_store.h"
#include "callers/caller_system.h"
#include "chat/chat.h"
#include "config/settings.h"
#include "doors/batch_log.h"
#include "doors/door_services.h"
#include "doors/run_door.h"
#include "messages/message_services.h"
#include "messages/message_store.h"
#include "node/call_answer.h"
#include "node/layer_hooks.h"
#include "node/lifecycle.h"
#include "node/modem.h"
#include "node/waiting_screen.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/line.h"
#include "platform/signals.h"
#include "session/command_loop.h"
#include "session/logon.h"
#include "session/sysop_keys.h"
#include "session/sysop_message.h"
#include "session/time_accounting.h"
#include "support/log.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/display_files.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/terminal_modes.h"
#include "terminal/waits.h"
#include "transfers/external_programs.h"

namespace qo::node {
namespace {

// What one pass learns for its end.
struct PassState {
  bool connected = false;  // a caller (or the SysOp) was served in this pass
  bool inducted = false;   // a new caller completed the induction
};

void BackToStart() {
  const std::string& start = call::CurrentNode().start_directory;
  if (!start.empty()) (void)platform::CurrentFiles().ChangeDirectory(start);
}

bool StopAsked() {
  if (platform::ShutdownRequested()) call::CurrentNode().quit = true;
  return call::CurrentNode().quit;
}

// The pass of a call-back: the caller's number (DATAPHONE of the record the last
// pass served) dialled once; the connect handling and the logon follow as for a
// call that rang.
void DialBack(const std::string& number) {
  terminal::WaitSeconds(4);
  node::SendModemString(chat::DialCommand(config::CurrentSettings().dial_string, number));
  (void)node::DrawWaitingScreen(false);
  terminal::WaitSeconds(20);
}

void Welcome() {
  call::Session& s = call::CurrentSession();
  const config::Settings& settings = config::CurrentSettings();
  if (!terminal::Online()) return;
  if (!s.local && s.connect_rate == 300 && !settings.allow_300) {
    terminal::CallerOutputLine();
    terminal::CallerOutputLine("* 300 baud is not available *");
    terminal::CallerOutputLine();
    s.session_over = true;
    terminal::FlushCaller();
    terminal::GoodBye();
    return;
  }
  if (settings.batch_log) {
    doors::BatchLogon();
    if (s.caller.security < 0) {
      terminal::CallerOutputLine();
      s.session_over = true;
      terminal::GoodBye();
      return;
    }
    const call::ClockTexts& clock = call::CurrentClockTexts();
    support::LogLine("");
    support::LogLine(s.caller.name + " " + clock.date_text + " " + clock.time_text);
  } else {
    session::Logon();
  }
}

// A shutdown asked for while a caller is on: the caller is told, logged off in
// order and their record saved by the end of the pass.
void GoingDown() {
  platform::ReleaseShutdownWaits();
  call::CurrentNode().quit = true;
  terminal::SetColour("BOLD", "RED", "BLACK");
  terminal::CallerOutputLine();
  terminal::CallerOutputLine("* The system is going down - please call again later *");
  session::UpdateMinutesUsed();
  session::EndOfDay();
}

// A remote caller has LOGONMINUTES from connect to a completed log-on, so nobody
// holds a node at the colour question or the name prompt.
void StartLogonClock(call::Session& s, const config::Settings& settings) {
  if (s.local || !platform::CarrierPresent()) return;
  if (platform::Line* line = platform::PortLine()) s.caller_address = line->CallerAddress();
  if (!s.caller_address.empty()) {
    // Who called, on a line of its own before the caller's name: a socket line's
    // address and port.
    support::LogLine("  Call from " + s.caller_address);
    call::CallStarted(platform::AddressWithoutPort(s.caller_address));
  }
  if (settings.logon_minutes > 0) {
    s.logon_deadline_ms = platform::CurrentClock().NowMs() + int64_t{settings.logon_minutes} * 60 * 1000;
  }
}

// What `quilloak who` shows of this node, in its status record.
void StatusWaiting(bool dialling_back) {
  call::NodeStatus& status = call::CurrentNodeStatus();
  status.caller.clear();
  status.line.clear();
  status.rate = 0;
  status.since.clear();
  status.minutes_online = 0;
  status.minutes_left = -1;
  status.call_start_ms = 0;
  call::SetNodeActivity(call::NodeActivity::kWaiting,
                        dialling_back ? "Calling a caller back" : "Waiting for a call");
}

// The kind of line a call came in on: "local", the scheme of a listener
// ("telnet", "tcp", "ssh"), "stdio", else a serial line's "modem" or "serial".
std::string LineKind(const call::Session& s, const config::Settings& settings) {
  if (s.local) return "local";
  const std::string& device = config::PortDeviceText(settings);
  const size_t scheme = device.find("://");
  if (scheme != std::string::npos && device.compare(0, scheme, "rfc2217") != 0) return device.substr(0, scheme);
  if (device.compare(0, 5, "stdio") == 0) return "stdio";
  return settings.direct ? "serial" : "modem";
}

void StatusCallStarted(const call::Session& s, const config::Settings& settings) {
  call::NodeStatus& status = call::CurrentNodeStatus();
  status.line = LineKind(s, settings);
  status.rate = s.connect_rate;
  status.call_start_ms = platform::CurrentClock().NowMs();
  status.since = call::StatusTimeNow();
  status.minutes_online = 0;
  call::SetNodeActivity(call::NodeActivity::kOnline, "Logging on");
  session::DropSysopMessages();  // any left were for the caller before
}

void StatusLoggedOn(const call::Session& s) {
  call::CurrentNodeStatus().caller = s.caller.name;
  call::SetNodeActivityText("Greeting");
  session::PublishCallerMinutes();
}

void EndOfPass(const PassState& pass) {
  call::Session& s = call::CurrentSession();
  const config::Settings& settings = config::CurrentSettings();
  // A carrier that survived the hang-up: the next pass starts at once.
  if (!s.local && platform::CarrierPresent()) return;
  if (!pass.connected) return;
  if (!s.session_over) {
    s.session_over = true;
    s.buzz_back_pending = false;
    s.buzz_back_name.clear();
    if (!call::CurrentNode().quit) {
      session::UpdateMinutesUsed();
      support::LogLine("  # Dropped Carrier " + call::CurrentClockTexts().time_text + " #");
      support::LogLine("Elapsed Time = " + session::MinutesUsedText());
      support::LogLine("");
    }
    BackToStart();
  }
  if (!s.new_caller || pass.inducted) {
    s.caller.security = static_cast<int16_t>(s.caller.security - s.security_bump);
    s.security_bump = 0;
    if (!callers::SaveCurrentCaller(s.caller, s.caller.used_minutes, true)) {
      support::LogLine("*** Error updating Caller Log ***");
    }
  }
  if (settings.batch_off == config::BatchOff::kAfterEveryCall) {
    if (platform::Console* console = platform::CurrentHost().console) console->Clear();
    doors::BatchOnOff("OFF");
  }
}

}  // namespace

void PrepareSessionLoop() {
  InstallLayerHooks();
  session::InstallSysopKeys();
  doors::DoorServices& services = doors::CurrentDoorServices();
  services.update_used_minutes = session::UpdateMinutesUsed;
  callers::CallerSystemServices& caller_system = callers::CurrentCallerSystemServices();
  caller_system.update_used_minutes = session::UpdateMinutesUsed;
  chat::CurrentChatServices().update_used_minutes = session::UpdateMinutesUsed;
  transfers::TransferServices& transfer = transfers::CurrentTransferServices();
  transfer.run_program = [](const std::string& command) { doors::RunDoor(command, false, false); };
  transfer.update_used_minutes = session::UpdateMinutesUsed;
  transfer.minutes_left = session::MinutesLeft;
  transfer.passes_no_timers = session::PassesNoTimers;
  transfer.log_off = session::GoodbyeSequence;
  messages::MessageServices& message_services = messages::CurrentMessageServices();
  message_services.update_used_minutes = session::UpdateMinutesUsed;
  message_services.find_caller = [](const std::string& name) {
    call::CallerRecord record;
    record.name = name;
    if (callers::FindCallerByName(record)) return messages::CallerLookup::kFound;
    return messages::MsgLockConflict() ? messages::CallerLookup::kBusy : messages::CallerLookup::kNotFound;
  };
}

void RunPass() {
  call::Session& s = call::CurrentSession();
  const config::Settings& settings = config::CurrentSettings();
  call::NodeState& node = call::CurrentNode();
  PassState pass;

  terminal::SetColour("RESET", "WHITE", "BLACK");
  const std::string dial_back_number = s.buzz_back_pending ? support::Trim(s.caller.data_phone) : std::string();
  call::ResetSession(s, node.command_line_mode);
  if (!node.command_line_mode) {
    s.local = false;
    node::ResetModem();
  }
  platform::FlushInput();

  const bool dialling_back = s.buzz_back_pending;
  StatusWaiting(dialling_back);
  if (dialling_back) {
    DialBack(dial_back_number);
  } else if (node::WaitForCall() == node::CallStart::kShutdown) {
    node.quit = true;
  }
  if (StopAsked() && !s.local && !platform::CarrierPresent()) return;
  StartLogonClock(s, settings);

  const char choice = node::ConnectCall();
  if (node.quit && !s.local && !platform::CarrierPresent()) return;  // command line: nobody came
  terminal::SetTerminalMode(choice);
  s.session_start_minute = call::ReadClockMinute();
  pass.connected = s.local || platform::CarrierPresent();
  if (pass.connected) StatusCallStarted(s, settings);
  // Nobody answered the call-back: it ends as a dropped carrier would, and there
  // is no second attempt.
  if (dialling_back && !pass.connected) {
    s.buzz_back_pending = false;
    s.buzz_back_name.clear();
    support::LogLine("  # Dropped Carrier " + call::CurrentClockTexts().time_text + " #");
    support::LogLine("");
  }
  if (platform::CarrierPresent() && !settings.quiet && !node.quit) terminal::Beep();
  if (s.local) {
    if (settings.condor_sys) {
      s.terminal_mode = s.display_mode = call::kModeCondor;
      s.caller.ansi = true;
    } else if (settings.color) {
      s.terminal_mode = s.display_mode = call::kModeAnsi;
      s.caller.ansi = true;
    }
  }
  if (settings.debug || !s.local) terminal::ShowModeFile("WELCOME.T01", 0);

  if (terminal::Online()) {
    Welcome();
    if (!s.new_caller) s.logon_deadline_ms = 0;  // a known caller is logged on
    StatusLoggedOn(s);
    if (!node.quit && !s.session_over) session::Greet(&pass.inducted);
  }
  while (terminal::Online() && !StopAsked() && !s.session_over) session::RunCommand();
  if (platform::ShutdownRequested() && pass.connected && !s.session_over &&
      (s.local || platform::CarrierPresent())) {
    GoingDown();
  }
  EndOfPass(pass);
  if (!s.caller_address.empty()) call::CallEnded();
}

void RunSessionLoop() {
  PrepareSessionLoop();
  while (!StopAsked()) RunPass();
}

}  // namespace qo::node
