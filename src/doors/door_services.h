// What running a program needs from the modules around the doors: the databases
// closed and re-opened and the node ended (the caller store's and the node's own,
// unless a test replaces them), and the minutes used brought up to date, the
// interface file carried out, display files shown and the time-limit log-off, which
// their modules install; one not installed is skipped (a display file then counts
// as not shown, so the built-in door list appears).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qo::doors {

struct DoorServices {
  std::function<void()> close_databases;  // every keyed file closed
  std::function<bool()> open_databases;   // callers, then messages, as at start-up
  // Closes the databases, removes the node's flag files and ends the program with
  // `exit_code`.
  std::function<void(int exit_code)> end_node;
  std::function<void()> update_used_minutes;     // USEDMINS of the caller copy brought up to date
  std::function<void()> process_interface_file;  // re-read and carry out the interface file
  // Shows the display file `file` in the terminal's dialect, ending early on one of
  // `stop_keys` (upper case; *typed gets it, else 0). True when it was shown.
  std::function<bool(const std::string& file, std::string_view stop_keys, char* typed)> show_terminal_file;
  // Ends the call once the time limit is reached, after the messages and log line.
  std::function<void()> time_limit_logoff;
};

DoorServices& CurrentDoorServices();

// The services with the databases and the node's exit of the running system and
// nothing else installed.
DoorServices DefaultDoorServices();

}  // namespace qo::doors
