// Transfers carried out by other programs: the node's transfer engine (run with
// the exchange file) and the SysOp's PROTOCOL definitions (a command template with
// %BAUD%, %PORT%, %FILENAME% and %UART%). The programs run through the launch
// operation the node installs (RunDoor without drop files); their standard error
// goes to a file in TEMPDIR, never onto the caller's line, so progress output can
// neither corrupt a transfer nor stall it on a full pipe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace qo::transfers {

// What the transfers need from the modules above them.
struct TransferServices {
  // Runs a command line for the caller (the doors' launch operation, no drop files,
  // the current directory kept).
  std::function<void(const std::string& command)> run_program;
  // The caller's minutes used brought up to date (the upload's pause of the limits).
  std::function<void()> update_used_minutes;
  // The minutes the caller has left today; none installed: no limit.
  std::function<int()> minutes_left;
  // True when the caller passes NOTIMERS.
  std::function<bool()> passes_no_timers;
  // Logs the caller off (the auto-logoff after a download).
  std::function<void()> log_off;
};
TransferServices& CurrentTransferServices();

// The transfer engine found at start-up: its program path, empty when there is none.
void SetTransferEngine(std::string program);
const std::string& TransferEngine();
inline bool TransferEnginePresent() { return !TransferEngine().empty(); }

// An external definition of a direction: 'S' uses the SEND list, 'R' the RECEIVE one.
const config::ProtocolTable& ProtocolDefinitions(char direction);
// Its name (the text before the first ";") and template (after it).
std::string ProtocolName(std::string_view definition);
std::string ProtocolTemplate(std::string_view definition);
// A name that reads XMODEM in any case is a single-file protocol.
[[nodiscard]] bool IsSingleFileProtocol(std::string_view name);

// The macro passes: each pass replaces the first %BAUD%, %PORT%, %FILENAME% and
// %UART% (any case) found within the first 80 characters, in that order, until a
// pass replaces nothing; the line is cut to 255 characters. The file list is put in
// word by word, each word quoted for the shell.
std::string ExpandProtocolMacros(std::string_view line, int32_t connect_rate, int port, std::string_view file_list,
                                 int32_t port_rate);

// Runs the definition `letter` (A..J) of `direction` with `file_list` (names each
// followed by a blank), with the 8-bit switch around it on a 7-bit line.
void RunExternalProtocol(char direction, std::string_view file_list, char letter);

// Runs the transfer engine on the exchange file: "<engine> v1.0 <node> <DATAPATH>/".
void RunTransferEngine();

// The file in TEMPDIR that a transfer program's standard error goes to.
std::string TransferErrorLog();

}  // namespace qo::transfers
