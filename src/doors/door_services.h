// What running a program needs from the modules around the doors: the databases
// closed and re-opened, the node ended and display files shown (the system's own
// unless a test replaces them), and the minutes used brought up to date and the
// interface file carried out, which their modules install; one not installed is
// skipped.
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
};

DoorServices& CurrentDoorServices();

// The services with the databases, the node's exit and the display files of the
// running system and nothing else installed.
DoorServices DefaultDoorServices();

}  // namespace qo::doors
