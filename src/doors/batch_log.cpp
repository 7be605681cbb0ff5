// BatchLogon, BatchOnOff and EchoDoor, and reading the batch log's KEY=value lines.
#include "doors/batch_log.h"

#include "doors/command_line.h"
#include "doors/door_services.h"
#include "doors/run_door.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "support/log.h"
#include "support/numbers.h"
#include "support/path_names.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::doors {

namespace {

// Runs the fixed batch programs and carries the results of the logon program back into the live
// settings and session. For a logon, the log file is emptied, the program runs, and the file is
// read back and applied line by line, so a later line overrides an earlier one with the same key.
// The start, end and echo programs return nothing through that file; after them the interface file
// is processed instead, if that service is installed.
std::string BatchLogName(const config::Settings& settings) {
  return std::string("BATCHLG") + config::NodeChar(settings) + ".DAT";
}

void ProcessInterfaceFile() {
  // The service is optional, and calling an empty std::function would throw
  // std::bad_function_call.
  if (CurrentDoorServices().process_interface_file) CurrentDoorServices().process_interface_file();
}

}  // namespace

std::string BatchLogPath(const config::Settings& settings) {
  return support::PathName(settings.data_path, BatchLogName(settings));
}

void ApplyBatchLogLine(std::string_view raw, config::Settings& settings, call::Session& session) {
  // Keys and values are both upper-cased here, so "ansi=y" works like "ANSI=Y".
  const std::string line = support::UpperText(raw.substr(0, 80));
  // Splits at the first "=", so a value may contain more of them. Nothing is trimmed: "USER =X"
  // has the key "USER " and matches none below.
  const size_t eq = line.find('=');
  if (eq != std::string::npos) {
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "USER") {
      session.caller.name = value.substr(0, call::kNameCapacity);
    } else if (key == "SECURITY") {
      session.caller.security = support::TextToInt(value);
    } else if (key == "KBDTIMER") {
      settings.kbd_timer = support::TextToInt(value);
    } else if (key == "BUZZBACK") {
      session.caller.data_phone = value.substr(0, call::kPhoneCapacity);
    } else if (key == "ANSI") {
      // Only an exact "Y" turns colour on; any other value, even an empty one, switches to plain
      // mode. The mode and the caller's flag are set together because ColourFlag reads the first
      // and EchoDoor the second.
      const bool ansi = value == "Y";
      session.terminal_mode = ansi ? call::kModeAnsi : call::kModePlain;
      session.caller.ansi = ansi;
    }
  }
  // An empty name never matches: a batch log without a USER line must not make a
  // board whose SYSOP is unset hand out SysOp rights.
  const std::string name = support::Trim(session.caller.name);
  // This test runs after every line, whatever its key. Only SYSOP needs upper-casing here, since a
  // name from a USER line already went through UpperText.
  if (!name.empty() && name == support::UpperText(support::Trim(settings.sysop))) session.sysop_rights = true;
}

void BatchLogon() {
  config::Settings& settings = config::CurrentSettings();
  call::Session& session = call::CurrentSession();
  const std::string path = BatchLogPath(settings);
  const std::string name = BatchLogName(settings);
  // An empty log first, so a program that writes nothing leaves nothing stale.
  if (platform::WriteWholeFile(path, "") != 0) {
    // Without the emptied file the program is not started at all; the caller sees the error and
    // the session stays as it was.
    const std::string text = "* ERROR creating " + name + " *";
    terminal::CallerOutputLine();
    terminal::SetColour("BOLD", "RED", "BLACK");
    terminal::CallerOutput(text);
    terminal::CallerOutput('\a');
    terminal::CallerOutputLine();
    terminal::CallerOutputLine();
    terminal::PressEnter(true);
    support::LogLine(text);
    terminal::ClearScreen();
    return;
  }
  const std::string command = BatchLogCommandLine(settings, platform::EnvironmentValue("COMSPEC"));
  terminal::ClearScreen();
  RunDoor(command, true, false);
  // Each line the program wrote is applied in turn.
  std::string content;
  if (platform::ReadWholeFile(path, &content) == 0) {
    size_t at = 0;
    // With "A=1\r\nB=2" the first pass ends at 4 and continues at 5; the second finds no newline,
    // ends at 8 and sets `at` to 9, which stops the loop. A newline at the very end gives no extra
    // empty line.
    while (at < content.size()) {
      size_t end = content.find('\n', at);
      if (end == std::string::npos) end = content.size();
      std::string line = content.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ApplyBatchLogLine(line, settings, session);
      at = end + 1;
    }
  } else {
    // No line has been applied at this point, so the session keeps its earlier name, level and
    // mode.
    const std::string text = "* ERROR reading " + name + " *";
    terminal::CallerOutputLine(text);
    support::LogLine(text);
  }
  terminal::FlushCaller();
}

void BatchOnOff(std::string_view which) {
  const config::Settings& settings = config::CurrentSettings();
  const call::Session& session = call::CurrentSession();
  if (session.local && !settings.debug) return;
  // Any word other than "ON", an empty one included, selects BATCHOFF.
  const char* program = support::UpperText(which) == "ON" ? "BATCHON" : "BATCHOFF";
  RunDoor(ExternalCommandLine(program, settings, session, ColourFlag(session)), true, true);
  ProcessInterfaceFile();
}

void EchoDoor() {
  const config::Settings& settings = config::CurrentSettings();
  const call::Session& session = call::CurrentSession();
  // Uses the stored ANSI flag rather than ColourFlag: a caller in a graphics mode whose flag is
  // off gets "N" here but "Y" from BatchOnOff.
  RunDoor(ExternalCommandLine("ECHODOOR", settings, session, session.caller.ansi ? 'Y' : 'N'), true, true);
  ProcessInterfaceFile();
}

}  // namespace qo::doors
