// --check-db: the configuration (which must be there) read as a re-read reads it, then the offline checks
// of both file sets. --import-callers and --export-callers: the caller text import
// and the caller listing, run on the opened databases. --api: commands added to
// the node's interface file. who and send: node/who.h.
#include "node/tools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "call/address_guard.h"
#include "callers/caller_rebuild.h"
#include "callers/caller_store.h"
#include "callers/caller_text.h"
#include "config/reader.h"
#include "config/settings.h"
#include "messages/message_import.h"
#include "messages/message_maintenance.h"
#include "messages/message_record.h"
#include "node/interface_file.h"
#include "node/who.h"
#include "platform/attach_client.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/path_resolve.h"
#include "platform/run_directory.h"
#include "platform/users.h"
#include "store/keyed_store.h"
#include "support/log.h"
#include "support/path_names.h"

namespace qo::node {
namespace {

// Files the tools create in DATAPATH must be the nodes' own: made by root they
// would be root's, mode 0600, and no node could open them. Root is refused and told
// whom to run as.
bool RightUserForDataPath(const config::Settings& settings) {
  if (!platform::RunningAsRoot()) return true;
  const platform::ResolvedPath resolved = platform::ResolvePath(settings.data_path);
  const std::string path = resolved.result == platform::Resolution::kFound ? resolved.host_path
                                                                           : settings.data_path;
  platform::Owner owner;
  if (!platform::OwnerOf(path, &owner) || owner.uid == 0) return true;
  std::fprintf(stderr,
               "quilloak: %s belongs to %s: run the tools as that user (sudo -u %s quilloak ...), or the "
               "files they make are root's and the nodes cannot open them\n",
               path.c_str(), owner.name.c_str(), owner.name.c_str());
  return false;
}

int CheckDatabases(const config::Settings& settings) {
  bool callers_clean = false;
  const std::string caller_report = callers::CheckCallerDatabase(settings.data_path, &callers_clean);
  std::printf("Caller database:\n%s\n", caller_report.c_str());

  bool messages_clean = false;
  const std::string message_report = messages::CheckMessageDatabase(settings.data_path, &messages_clean);
  std::printf("Message database:\n%s\n", message_report.c_str());
  return callers_clean && messages_clean ? 0 : 1;
}

// The text tools open the databases as start-up does and close them after.
int MoveCallers(const config::Settings& settings, const ToolRequest& request) {
  if (!callers::OpenDatabases(settings.net_type, true)) {
    std::fprintf(stderr, "quilloak: the databases in %s cannot be opened\n", settings.data_path.c_str());
    return 1;
  }
  int code = 0;
  if (request.kind == ToolKind::kImportMessages) {
    const messages::MessageImportResult result = messages::ImportMessageText(request.file);
    if (result.read) {
      std::printf("%s: %d messages added, %d refused\n", request.file.c_str(), result.added, result.refused);
      if (result.refused > 0) code = 1;
    } else {
      std::fprintf(stderr, "quilloak: %s cannot be read\n", request.file.c_str());
      code = 1;
    }
  } else if (request.kind == ToolKind::kImportCallers) {
    const callers::ImportResult result = callers::ImportCallerText(request.file, request.file);
    if (result.read) {
      std::printf("%s: %d callers added, %d replaced\n", request.file.c_str(), result.added, result.replaced);
    } else {
      std::fprintf(stderr, "quilloak: %s cannot be read, or the caller database is busy\n", request.file.c_str());
      code = 1;
    }
  } else {
    const int written = callers::ExportCallerText(request.file);
    if (written >= 0) {
      std::printf("%s: %d callers written\n", request.file.c_str(), written);
    } else {
      std::fprintf(stderr, "quilloak: the callers could not all be written to %s\n", request.file.c_str());
      code = 1;
    }
  }
  callers::CloseDatabases();
  return code;
}

// --api: commands for the node of this configuration, carried out when a program
// it runs returns or, between calls, within a minute.
int QueueCommands(const config::Settings& settings, const std::string& commands) {
  const call::NodeState& node = call::CurrentNode();
  const std::string path = support::PathName(node.program_directory,
                                             std::string("QUILAPI") + node.node_char + ".DAT");
  if (!settings.check_api) {
    std::fprintf(stderr, "quilloak: CHECKAPI is not Y in %s: node %c would never read %s\n",
                 node.config_path.c_str(), node.node_char, path.c_str());
    return 1;
  }
  const QueueResult result = QueueInterfaceCommands(path, commands);
  if (!result.error.empty()) {
    std::fprintf(stderr, "quilloak: %s\n", result.error.c_str());
    return 1;
  }
  std::printf("%s: %s\n", path.c_str(), result.pending.c_str());
  return 0;
}

// attach N: the SysOp's terminal on node N's console until Ctrl+] d.
int AttachToNode(const config::Settings& settings, const std::string& which) {
  int number = 0;
  for (const char c : which) {
    if (c < '0' || c > '9' || number > config::kMaxNode) {
      number = 0;
      break;
    }
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > config::kMaxNode) {
    std::fprintf(stderr, "quilloak: attach needs a node number from 1 to %d, not \"%s\"\n", config::kMaxNode,
                 which.c_str());
    return 2;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "quilloak: attach needs a terminal\n");
    return 2;
  }
  const platform::ResolvedPath resolved = platform::ResolvePath(settings.data_path);
  const std::string data = resolved.result == platform::Resolution::kFound ? resolved.host_path
                                                                           : settings.data_path;
  const std::string socket = platform::FindRunFile(data, platform::ConsoleSocketName(data, number));
  if (socket.empty()) {
    std::fprintf(stderr, "quilloak: node %d of %s is not running (no console socket in", number, data.c_str());
    for (const std::string& dir : platform::RunDirectoryCandidates(data)) std::fprintf(stderr, " %s", dir.c_str());
    std::fprintf(stderr, ")\n");
    return 2;
  }
  std::string why;
  const int code = platform::RunAttach(socket, number, STDIN_FILENO, STDOUT_FILENO, &why);
  if (code == 0) {
    std::printf("Detached from node %d; it goes on.\n", number);
  } else {
    std::fprintf(stderr, "quilloak: %s\n", why.c_str());
  }
  return code;
}

}  // namespace

int RunTool(const ToolRequest& request, const NodeOptions& options) {
  std::unique_ptr<platform::Console> console = platform::OpenHeadlessConsole();
  platform::CurrentHost().console = console.get();
  call::NodeState& node = call::CurrentNode();
  node.start_directory = platform::CurrentFiles().CurrentDirectory();
  node.program_directory = node.start_directory;

  config::ReadRequest read;
  read.file_path = options.config_file.empty() ? config::ConfigurationPath(node.start_directory)
                                               : options.config_file;
  read.start_directory = node.start_directory;
  read.run_checks = false;
  // A tool started outside a node's directory (a mistyped -C) would otherwise check,
  // fill or create databases wherever it was typed: without the file it does nothing.
  std::string probe;
  if (const int err = platform::CurrentFiles().ReadPart(read.file_path, 0, 1, &probe)) {
    std::fprintf(stderr,
                 "quilloak: %s cannot be opened (%s); run the tool in a node's start "
                 "directory or name that directory with -C DIR\n",
                 read.file_path.c_str(), std::strerror(err));
    return 1;
  }
  config::Settings& settings = config::CurrentSettings();
  const config::ConfigResult result = config::ReadConfiguration(read, settings);
  if (!result.ok()) {
    config::ReportConfigError(result);
    return 1;
  }
  node.node_char = config::NodeChar(settings);
  node.config_path = read.file_path;
  platform::InstallDriveMap(config::DriveMapOf(settings.drives));
  // Looking costs nothing and makes no file: root may look too.
  if (request.kind == ToolKind::kWho) return RunWho(settings.data_path, request.json);
  if (request.kind == ToolKind::kAttach) return AttachToNode(settings, request.file);
  if (!RightUserForDataPath(settings)) return 1;

  switch (request.kind) {
    case ToolKind::kCheckDatabases: return CheckDatabases(settings);
    case ToolKind::kImportCallers:
    case ToolKind::kExportCallers:
    case ToolKind::kImportMessages: return MoveCallers(settings, request);
    case ToolKind::kBan:
    case ToolKind::kUnban: {
      std::string message;
      const int err = call::EditBanList(request.file, request.kind == ToolKind::kBan, &message);
      std::fprintf(err ? stderr : stdout, "%s\n", message.c_str());
      if (err == 0) support::LogLine("  # " + message + " (from the command line) #");
      return err ? 1 : 0;
    }
    case ToolKind::kInterfaceCommands: return QueueCommands(settings, request.file);
    case ToolKind::kSend: return RunSend(settings.data_path, request.file, request.text);
    case ToolKind::kWho: break;
    case ToolKind::kAttach:
    case ToolKind::kNone: break;
  }
  return 0;
}

}  // namespace qo::node
