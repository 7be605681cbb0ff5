// The node's activity log: LogLine appends one finished line to QUILOAKn.LOG in
// DATAPATH (opened, appended and closed per line, so it can be read while the node
// runs) and, with PRINTER on, prints it on LPT1 or LPT2 when the printer is ready.
// NODE, DATAPATH, PRINTER and LPT are read from the settings record at each call.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qo::support {

// The printer port service the log prints through (port 1 = LPT1, 2 = LPT2):
// status is the BIOS printer status byte, write sends bytes and reports success.
// By default the devices /dev/lp0 and /dev/lp1 (platform/printer.h); an empty
// LogPrinter puts the devices back.
struct LogPrinter {
  std::function<int(int port)> status;
  std::function<bool(int port, std::string_view bytes)> write;
};
void SetLogPrinter(LogPrinter printer);

inline constexpr int kPrinterReady = 144;  // selected, not busy, no error bits

// "QUILOAK" + node character + ".LOG" below DATAPATH.
std::string LogFileName();

// Appends `text` (cut to 255 characters) and CR LF. When the log cannot be opened,
// the local screen is cleared and shows "Error #<file-result code> opening .LOG
// file" and "ReportStr = <text>" (standard error when there is no console); the
// line is lost, nothing else is.
void LogLine(std::string_view text);

}  // namespace qo::support
