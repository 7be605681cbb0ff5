// Activity log writer, through the files service. The log is only ever appended to:
// a file that exists but cannot be opened for appending is reported, never created
// anew over the old lines, and a line that cannot be written is reported too.
#include "support/log.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/path_resolve.h"
#include "platform/printer.h"
#include "support/file_result.h"
#include "support/path_names.h"
#include "support/text.h"

namespace qo::support {

namespace {

LogPrinter DevicePrinter() {
  return {[](int port) { return static_cast<int>(platform::PrinterStatus(port)); },
          [](int port, std::string_view bytes) { return platform::PrinterWrite(port, bytes); }};
}

LogPrinter& Printer() {
  static LogPrinter printer = DevicePrinter();
  return printer;
}

void PrintCopy(std::string_view line) {
  const NodeFiles files = CurrentNodeFiles();
  LogPrinter& printer = Printer();
  if (!files.print_log || !printer.status || !printer.write) return;
  const int port = files.lpt == 1 ? 1 : 2;
  if (printer.status(port) != kPrinterReady) return;
  (void)printer.write(port, std::string(line) + "\r\n");
}

// What could not be done to the log ("opening", "writing") and the line it cost.
void ShowLogError(const char* what, int code, std::string_view line) {
  const std::string first = "Error #" + std::to_string(code) + " " + what + " .LOG file";
  const std::string second = "ReportStr = " + std::string(line);
  platform::Console* console = platform::CurrentHost().console;
  if (console == nullptr) {
    std::fprintf(stderr, "%s\n%s\n", first.c_str(), second.c_str());
    return;
  }
  console->Clear();
  console->Write(first + "\r\n" + second + "\r\n");
}

}  // namespace

void SetLogPrinter(LogPrinter printer) {
  Printer() = printer.status && printer.write ? std::move(printer) : DevicePrinter();
}

std::string LogFileName() { return DataPathName(std::string("QUILOAK") + CurrentNodeFiles().node_char + ".LOG"); }

void LogLine(std::string_view text) {
  const std::string_view line = text.substr(0, kShortTextMax);
  PrintCopy(line);

  // An existing log is found in whatever case it was written; a new one is made
  // as the system spells it.
  const platform::ResolvedPath resolved = platform::ResolvePath(LogFileName());
  if (resolved.result != platform::Resolution::kFound && resolved.result != platform::Resolution::kNewName) {
    ShowLogError("opening", FileResultFromErrno(platform::ResolutionError(resolved.result)), line);
    return;
  }
  // One append of the whole line, so a line is in the log whole or not at all (a
  // missing log is created). A write that fails (a full disk) is reported as an
  // open that fails is: the line is lost, and the SysOp is told.
  const int err = platform::CurrentFiles().Write(resolved.host_path, std::string(line) + "\r\n",
                                                 platform::WriteMode::kAppend, platform::FileAccess::kShared);
  if (err == 0) return;
  const bool in_write = err == ENOSPC || err == EFBIG || err == EIO || err == EDQUOT;
  ShowLogError(in_write ? "writing" : "opening", FileResultFromErrno(err), line);
}

}  // namespace qo::support
