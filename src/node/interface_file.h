// Carrying out the interface file QUILAPIn.DAT beside the program after the programs
// that may write it (the timed event, batch programs, the echo-mail program, trap
// doors) and, between calls, whenever it holds commands.
#pragma once

#include <string>

namespace qo::node {

// With CHECKAPI=Y: reads the record, carries out its commands in order and writes
// it back empty (version 12). A missing or unreadable file and a version other
// than 12 are logged and the file is left as it is.
void ProcessInterfaceFile();

// Between calls (looked at every few seconds): with CHECKAPI=Y, ProcessInterfaceFile
// when the file holds a record of version 12 with commands, so a SysOp's script can
// reach a waiting node.
// True when commands were carried out.
bool ProcessWaitingInterfaceFile();

// The SysOp's tool: adds `commands` (one or more, separated by ",") to the commands
// the file at `path` already holds, writing it whole in one step. Refuses a command
// whose function is not one of 1 to 22, an empty command, a file that is not a
// version-12 record, and a command text that would pass 127 characters. Empty
// `error` when queued; `pending` is the command text the file now holds.
struct QueueResult {
  std::string error;
  std::string pending;
};
QueueResult QueueInterfaceCommands(const std::string& path, const std::string& commands);

}  // namespace qo::node
