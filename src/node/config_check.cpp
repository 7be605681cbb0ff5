// The configuration check (see config_check.h): the reader's refusals, the
// directories a node needs, and warnings for unknown keywords, network lines
// without DIRECT, directories missing or not writable, and a port in use.
#include "node/config_check.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "call/flag_files.h"
#include "call/session_state.h"
#include "config/reader.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/host.h"
#include "platform/line.h"
#include "platform/path_resolve.h"
#include "platform/users.h"

namespace qo::node {
namespace {

// Judges a configuration without starting the node, sorting what it finds into refusals and
// warnings that decide the exit code. RunConfigCheck lets the configuration reader go first and
// stops if the reader refuses the file. Otherwise it installs the drive map, then hands one
// Findings to the directory and line checks and adds its own warnings about unknown keywords and
// busy nodes. Nothing found by these later checks is printed until all of them have run.
struct Findings {
  std::vector<std::string> refusals;
  std::vector<std::string> warnings;
};

// A configured directory as the node finds it on the host; empty when it does not exist.
std::string HostDirectory(const std::string& configured) {
  // An unset path and one that does not resolve both come back empty, so callers test only for
  // empty and name the configured text in their message.
  if (configured.empty()) return {};
  const platform::ResolvedPath resolved = platform::ResolvePath(configured);
  if (resolved.result != platform::Resolution::kFound) return {};
  return resolved.host_path;
}

// Makes a reader message fit the one-line "refused:" output. The CRs go first, so an ending like
// "\r\n\r\n" is a plain run of newlines when the loop trims it; newlines inside the text stay.
std::string Plain(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out.push_back(c);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// What start-up itself refuses: a missing UPLOAD or START, a DATAPATH the user
// cannot write; and the other directories a SysOp would expect to be there.
void CheckDirectories(const config::Settings& s, Findings& f) {
  const std::string user = platform::CurrentUserName();
  const std::string data = HostDirectory(s.data_path);
  if (!data.empty() && !platform::DirectoryWritable(data))
    f.refusals.push_back("* DATAPATH " + data + " is not writable by " + user + " *");
  const std::string upload = HostDirectory(s.upload_dir);
  // A missing UPLOAD is a refusal, an unwritable one only a warning, because the node can still
  // run without taking uploads.
  if (upload.empty()) {
    f.refusals.push_back("* Directory " + s.upload_dir + " must exist before running QUILLOAK! *");
  } else if (!platform::DirectoryWritable(upload)) {
    f.warnings.push_back("UPLOAD " + upload + " is not writable by " + user + ": uploads will fail");
  }
  if (HostDirectory(s.start_dir).empty()) f.refusals.emplace_back("* Bad START parameter in .CNF *");
  const std::string temp = HostDirectory(s.temp_dir);
  // The comparison with DATAPATH keeps a directory used for both from being reported twice.
  if (!temp.empty() && temp != data && !platform::DirectoryWritable(temp))
    f.warnings.push_back("TEMPDIR " + temp + " is not writable by " + user);
  for (const config::DirectoryArea& area : s.directories) {
    if (HostDirectory(area.path).empty())
      f.warnings.push_back("DIRECTORY " + area.path + " (" + area.area_name + ") does not exist");
  }
}

// A listening line: DIRECT=Y, and the address free for this node (other nodes of
// the board share it; another program that listens there does not).
void CheckLine(const config::Settings& s, Findings& f) {
  // The key is rebuilt as it stands in the file, such as COM2_DEVICE=stdio for port 2, so the
  // SysOp can find the line a warning is about.
  const std::string& device = config::PortDeviceText(s);
  const std::string key = "COM" + std::to_string(s.port) + "_DEVICE=" + device;
  // rfind with position 0 matches only at the start of the text, so this is a prefix test.
  const bool listening = device.rfind("telnet://", 0) == 0 || device.rfind("tcp://", 0) == 0;
  if (listening) {
    // Without DIRECT, WaitForCall answers only after RingSeen reports a ring; a connection alone
    // never ends its wait.
    if (!s.direct) {
      f.warnings.push_back(key + " is a network line but DIRECT=Y is not set: the node would wait for a " +
                           "modem's RING and never take a caller");
    }
    std::string error;
    // The line is opened only to learn whether it can be; the result is tested and not kept.
    if (!platform::OpenLine(device, platform::LineSettings{}, 16, 16, &error))
      f.warnings.push_back(key + ": " + error + " (another program listens there?)");
    return;
  }
  // These are not paths in the file system, so the access() tests below would wrongly call them
  // missing.
  if (device == "stdio" || device.rfind("rfc2217://", 0) == 0) return;
  // Existence is tested before permission so that each case gets its own warning. access() judges
  // by the real user id of the process.
  if (::access(device.c_str(), F_OK) != 0) {
    f.warnings.push_back(key + ": no such device");
  } else if (::access(device.c_str(), R_OK | W_OK) != 0) {
    f.warnings.push_back(key + ": not readable and writable by " + platform::CurrentUserName());
  }
}

}  // namespace

int RunConfigCheck(const NodeOptions& options) {
  std::unique_ptr<platform::Console> console = platform::OpenHeadlessConsole();
  platform::CurrentHost().console = console.get();
  call::NodeState& node = call::CurrentNode();
  char cwd[4096];
  // getcwd returns null when it fails, for example on a path longer than the buffer; "." then
  // stands for the same directory.
  node.start_directory = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  node.program_directory = node.start_directory;

  config::ReadRequest read;
  // A file named in the options wins; otherwise the path is derived from the start directory, so
  // the result depends on where the check is run.
  read.file_path = options.config_file.empty() ? config::ConfigurationPath(node.start_directory)
                                               : options.config_file;
  read.start_directory = node.start_directory;
  read.run_checks = true;
  read.started_with_parameters = !options.parameters.empty();
  config::Settings& settings = config::CurrentSettings();
  const config::ConfigResult result = config::ReadConfiguration(read, settings);
  std::printf("%s\n", read.file_path.c_str());
  // The reader's refusal ends the check at once, so directory, line and keyword findings appear
  // only for a file it accepts.
  if (!result.ok()) {
    std::printf("refused: %s\n", Plain(result.message).c_str());
    return kCheckRefused;
  }
  platform::InstallDriveMap(config::DriveMapOf(settings.drives));
  Findings f;
  for (const std::string& unknown : result.unknown_keywords)
    f.warnings.push_back(unknown + ": a keyword QUILLOAK does not know; the line is skipped");
  CheckDirectories(settings, f);
  CheckLine(settings, f);
  const char node_char = config::NodeChar(settings);
  // At most one of these two warnings appears: compressing is looked for only when no node is
  // re-indexing.
  if (auto other = call::OtherNodeReindexing(settings.data_path, node_char))
    f.warnings.push_back(*other + " is re-indexing: a node starting now ends with code 162");
  else if (auto other2 = call::OtherNodeCompressing(settings.data_path, node_char))
    f.warnings.push_back(*other2 + " is compressing: a node starting now ends with code 162");

  for (const std::string& r : f.refusals) std::printf("refused: %s\n", r.c_str());
  for (const std::string& w : f.warnings) std::printf("warning: %s\n", w.c_str());
  // Refusals outrank warnings: with one refusal and three warnings all four lines are printed and
  // the code is 1. Code 3 needs warnings alone.
  if (!f.refusals.empty()) return kCheckRefused;
  if (!f.warnings.empty()) return kCheckWarningsOnly;
  std::printf("OK\n");
  return kCheckClean;
}

}  // namespace qo::node
