// The program-wide state of the running node: its directories, the quit flag, the
// command-line mode and the password lock threshold. The node's start-up fills it;
// every layer above the call record reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qo::call {

// Program-wide state of the running node (other modules read it).
struct NodeState {
  std::string start_directory;           // where the program started; every call returns here
  std::string program_directory;         // where QUILLOAK.CNF, QUILAPIn.DAT, QOXFR.EXE are looked for
  std::string config_path;               // the configuration file read
  char node_char = '1';                  // NODE as "1".."9"
  bool quit = false;                     // leave the loop of calls
  bool command_line_mode = false;        // CMDLINE=Y and started with a parameter
  bool transfer_engine_present = false;  // QOXFR.EXE can be opened in the program directory
  bool telnet_on_stdio = false;          // -T: speak telnet on a stdio line
  std::string interface_file_path;       // program directory + "QUILAPI" + n + ".DAT"
  int16_t password_lock_threshold = 4;   // twice RETRIES
  std::vector<std::string> parameters;   // positional parameters: connect rate, "LOCAL"
  // Command-line mode: the caller's terminal word, the second parameter upper-cased
  // or "LOCAL" without one; the wait for a call clears it once it has been used.
  std::string terminal_word;
  bool started = false;  // start-up done (shutdown owes the full sequence)
  // Readable when the SysOp left this node a message (platform/change_watch.h);
  // -1 without one. The waits for a key wake on it.
  int message_watch = -1;
};

NodeState& CurrentNode();

}  // namespace qo::call
