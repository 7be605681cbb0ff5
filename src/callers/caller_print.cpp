// PrintCallers and PrintOneCaller: caller text blocks to CALLERSn.LST/.PRN or LPTn.
#include "callers/caller_print.h"

#include "callers/caller_text.h"
#include "callers/store_reports.h"
#include "config/settings.h"
#include "platform/printer.h"
#include "support/path_names.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::callers {
namespace {

// Sends caller text to a printer or a file, whichever the LPT setting selects. A whole listing and
// a single record take the same path: check the printer, build the target, open it, write, close.
// PrintCallers and PrintCallersToPrn share PrintAll and differ in the question, the extension and
// appending, while PrintOneCaller takes the steps itself and does not wait for Enter. A true
// result needs a successful close.
void RedNotice(std::string_view text) {
  terminal::SetColour("BOLD", "RED", "BLACK");
  terminal::CallerOutputLine(text);
  terminal::CallerOutputLine();
}

// LPT 0 prints to a file and needs no printer; otherwise the printer must report
// selected and not busy.
bool PrinterReady(int lpt) { return lpt == 0 || platform::PrinterStatus(lpt) == platform::kPrinterReady; }

TextTarget TargetFor(int lpt, const std::string& extension) {
  TextTarget target;
  if (lpt == 0)
    target.file_path = CallerListPath(extension);
  else
    target.lpt = lpt;
  return target;
}

// Every caller in use, in name order, to the printer or the file of `extension`
// (appended to or made anew); ends with "Press ENTER".
bool PrintAll(int lpt, bool prompt, const std::string& extension, bool append) {
  if (!PrinterReady(lpt)) {
    RedNotice("Printer Not Available");
    // With a prompt the run goes on after the notice and lets the open below decide; without one
    // it ends here, before the wait for Enter.
    if (!prompt) return false;
  }
  TextTarget target = TargetFor(lpt, extension);
  bool printed = false;
  if (OpenTextTarget(target, append)) {
    int written = 0;
    const std::string failed = WriteAllCallers(target, &written);
    // The close stands first in the condition, so the target is closed even when `failed` holds a
    // busy code. The other way round, a failed listing would skip the close.
    printed = CloseTextTarget(target) && failed.empty();
    if (!failed.empty()) BusyReport(failed);
  } else {
    RedNotice("Device Not Available");
  }
  terminal::PressEnter(true);
  return printed;
}

}  // namespace

// Node character 2 and ".LST" give CALLERS2.LST, so nodes with different characters keep separate
// files in a shared DATAPATH.
std::string CallerListPath(const std::string& extension) {
  return support::DataPathName(std::string("CALLERS") + config::NodeChar(config::CurrentSettings()) + extension);
}

bool PrintCallers(bool prompt) {
  const int lpt = config::CurrentSettings().lpt;
  if (prompt) {
    terminal::ClearScreen();
    terminal::SetColour("BOLD", "GREEN", "BLACK");
    terminal::CallerOutputLine("LIST CALLERS TO PRINTER");
    terminal::CallerOutputLine();
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput("Do you wish to Print the Caller Database? ");
    if (terminal::AskYesNo() != 'Y' || !terminal::Online()) return false;
    terminal::SetColour("RESET", "CYAN", "BLACK");
    terminal::CallerOutputLine("Printing Caller Database...");
    terminal::CallerOutputLine();
  }
  return PrintAll(lpt, prompt, ".LST", false);
}

bool PrintCallersToPrn() { return PrintAll(config::CurrentSettings().lpt, false, ".PRN", true); }

bool PrintOneCaller(const call::CallerRecord& record, int32_t reference) {
  const int lpt = config::CurrentSettings().lpt;
  // A printer that is not ready brings only the notice here; the open below settles whether the
  // record is written.
  if (!PrinterReady(lpt)) {
    terminal::CallerOutput(terminal::kLineEnd);
    RedNotice("Printer Not Available");
  }
  TextTarget target = TargetFor(lpt, ".PRN");
  if (!OpenTextTarget(target, true)) {
    RedNotice("Device Not Available");
    return false;
  }
  WriteCallerText(target, record, reference);
  return CloseTextTarget(target);
}

}  // namespace qo::callers
