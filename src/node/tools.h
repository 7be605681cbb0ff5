// The SysOp's command-line tools of the node program: checking the databases,
// moving callers in and out as text and leaving commands in the interface file, run on the node's configuration
// and data directory without answering calls.
#pragma once

#include <string>

#include "node/lifecycle.h"

namespace qo::node {

enum class ToolKind {
  kNone,
  kCheckDatabases,
  kImportCallers,
  kExportCallers,
  kImportMessages,
  kBan,
  kUnban,
  kInterfaceCommands,
  kWho,
  kSend,
  kAttach
};

struct ToolRequest {
  ToolKind kind = ToolKind::kNone;
  std::string file;   // the text file of an export or import; the address of a ban or
                      // unban; the commands for the interface file; the node of a send or an attach
  std::string text;   // the message of a send
  bool json = false;  // who --json
};

// Reads the configuration (without the start-up checks, as a re-read does) and runs
// the tool; returns the program's exit code: 0 done and clean, 1 problems found or
// the tool failed (with the reason on standard error).
int RunTool(const ToolRequest& request, const NodeOptions& options);

}  // namespace qo::node
