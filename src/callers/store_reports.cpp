// Failure, busy and start-up reports of the stores: log lines through the activity
// log, screen text through the terminal's output channels.
#include "callers/store_reports.h"

#include <fmt/format.h>

#include "callers/caller_store.h"
#include "config/settings.h"
#include "platform/memory_info.h"
#include "store/keyed_store.h"
#include "support/log.h"
#include "terminal/colour.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::callers {

// The width is a minimum: 10140 comes out with five blanks before it, while a code of more than
// ten characters is shown whole, not cut.
std::string CodeText10(long code) { return fmt::format("{:>10}", code); }

void FailureReport(std::string_view message) {
  // Read once before anything else runs, so that the log lines, the host test and the screen
  // message all speak of the same error.
  const int code = store::IsamError();
  support::LogLine(message);
  support::LogLine("!!! IsamError: " + CodeText10(code) + " !!!");
  support::LogLine(fmt::format("--> MaxAvail = {}", platform::MemoryAvailable()));
  if (code == store::kIsamHostError) {
    support::LogLine("!!! IsamDOSFunc : " + CodeText10(store::IsamDOSFunc()) + " !!!");
    support::LogLine("!!! IsamDOSError: " + CodeText10(store::IsamDOSError()) + " !!!");
    support::LogLine("!!! " + HostFailureText() + " !!!");
  }
  // The log is complete by here; without DEBUG nothing is shown and the call does not wait for
  // Enter.
  if (!config::CurrentSettings().debug) return;
  terminal::Beep();
  terminal::SetColour("BOLD", "RED", "BLACK");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(message);
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput("IsamError: " + CodeText10(code) + "\a");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::PressEnter(true);
}

std::string BusyText(std::string_view code) {
  return "The file is busy (" + std::string(code) + ") - operation aborted!";
}

namespace {

// `err` comes from the caller because the two reports take it from different places: BusyReport
// from the current DOS error, NotSavedReport from the last host errno.
std::string NotWrittenText(std::string_view code, int err) {
  return "The file cannot be written (" + std::string(code) + "): " + HostFailureText(err) +
         " - operation aborted!";
}

void ShowReport(const std::string& text) {
  terminal::SetColour("BOLD", "CYAN", "BLACK");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(text);
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(terminal::kLineEnd);
}

}  // namespace

void BusyReport(std::string_view code) {
  // A file that cannot be written is not busy: a full disk is said as such, and
  // logged, so the SysOp learns of it.
  const bool host = store::IsamError() == store::kIsamHostError;
  const std::string text = host ? NotWrittenText(code, store::IsamDOSError()) : BusyText(code);
  if (host) support::LogLine(text);
  ShowReport(text);
  // A host failure was already logged above whatever DEBUG says, so leaving it out here keeps it
  // from being logged twice.
  if (config::CurrentSettings().debug && !host) support::LogLine(text);
  terminal::PressEnter(true);
}

void NotSavedReport(std::string_view code, int64_t host_failures) {
  // Comparing counts finds a host failure in any step since the caller took `host_failures`, even
  // if a later store call has changed the current error: 3 before and 4 now means one happened.
  const bool host = store::HostFailureCount() != host_failures;
  // The host test comes first, so a write failure is named even when the last error is of the busy
  // class. BusyReport shows its text and waits for Enter itself, hence the return.
  if (!host && store::ErrorClass() == 2) {
    BusyReport(code);
    return;
  }
  const std::string text = host ? NotWrittenText(code, store::LastHostErrno())
                                : "The record could not be saved (" + std::string(code) + ") - operation aborted!";
  support::LogLine(text);
  ShowReport(text);
  terminal::PressEnter(true);
}

void InitFailureReport(int code, long index_pages) {
  terminal::ConsoleOutputLine("Error Initializing Btree!");
  terminal::ConsoleOutputLine(fmt::format("Available memory is {} bytes", platform::MemoryAvailable()));
  // Only a memory shortage makes the page figure relevant; other codes go straight to the
  // IsamError line.
  if (code == store::kIsamNoMemory)
    terminal::ConsoleOutputLine(fmt::format("Available Index Pages is {} bytes", index_pages));
  terminal::ConsoleOutputLine("IsamError: " + CodeText10(code));
  support::LogLine("!!! IsamError: " + CodeText10(code) + " !!!");
}

}  // namespace qo::callers
