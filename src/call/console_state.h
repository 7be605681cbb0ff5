// The two switches the waiting screen and the configuration screen show besides the
// settings: new mail waiting for the SysOp (set by message entry when somebody else
// saves a message, cleared when the SysOp reads messages) and the SysOp's
// availability for chat (default on, off when HOURS is given; Home and Shift+F10).
#pragma once

namespace qo::call {

struct ConsoleState {
  bool sysop_mail_waiting = false;
  bool sysop_available = true;
};

ConsoleState& CurrentConsoleState();

}  // namespace qo::call
