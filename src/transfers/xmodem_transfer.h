// XmodemTransfer: one file sent or received with the built-in XMODEM engine over
// the caller's line, with the line switched to 8 data bits and XON/XOFF off around
// it, the status line on the local screen, and the abort's messages and log line.
// The protocol itself is the pure machines of xmodem_engine.h.
#pragma once

#include <string>

#include "transfers/xmodem_engine.h"

namespace qo::transfers {

// Sends (direction 'S') or receives ('R', either case) `file_name` in the current
// directory with `mode`. Returns true when the transfer was abandoned (a received
// file is then deleted).
bool XmodemTransfer(char direction, XmodemMode mode, const std::string& file_name);

// The two halves without the line switching around them (tests and the bench).
bool XmodemSend(XmodemMode mode, const std::string& file_name);
bool XmodemReceive(const std::string& file_name);

}  // namespace qo::transfers
