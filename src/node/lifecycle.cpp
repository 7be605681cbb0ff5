// Start-up, the loop of calls and shutdown, in the order the node must keep; the
// flag-removing exit and the maintenance guard.
#include "node/lifecycle.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "call/address_guard.h"
#include "call/clock_reading.h"
#include "call/console_state.h"
#include "call/flag_files.h"
#include "call/node_status.h"
#include "call/session_state.h"
#include "callers/caller_store.h"
#include "config/reader.h"
#include "config/settings.h"
#include "doors/door_services.h"
#include "files/directories.h"
#include "node/call_answer.h"
#include "node/interface_file.h"
#include "node/modem.h"
#include "node/screens.h"
#include "node/session_loop.h"
#include "node/timed_event.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/headless_console.h"
#include "platform/host.h"
#include "platform/path_resolve.h"
#include "platform/process.h"
#include "platform/run_directory.h"
#include "platform/shared_console.h"
#include "platform/signals.h"
#include "platform/users.h"
#include "session/logon.h"
#include "session/sysop_message.h"
#include "support/log.h"
#include "support/path_names.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"
#include "transfers/external_programs.h"

namespace qo::node {
namespace {

const std::string& DataPath() { return config::CurrentSettings().data_path; }

// What start-up has shown since the screen was last cleared: the reason a start
// fails, for the log and for standard error once a terminal is given back.
std::string& StartReport() {
  static std::string report;
  return report;
}

// A message of start-up or shutdown: on the local screen, and on standard error
// when the node runs without a terminal.
void Notice(const std::string& text) {
  StartReport() += text;
  if (platform::Console* console = platform::CurrentHost().console) console->Notice(text);
}

void ClearLocal() {
  StartReport().clear();
  if (platform::Console* console = platform::CurrentHost().console) console->Clear();
}

// Ends a start that failed with `code`, the reason shown by Notice: the reason goes
// to the activity log (unless `log` is false: the log is another node's) and, when
// the node has a terminal, to standard error once the terminal is given back, so it
// is still there after the program ended (a headless console wrote it there as it
// was shown). The flags go with the flag-removing exit when `remove_flags`.
[[noreturn]] void EndFailedStart(int code, bool remove_flags, bool log = true) {
  const std::string plain = platform::PlainNoticeText(StartReport());
  if (log) {
    size_t from = 0;
    while (from < plain.size()) {
      size_t end = plain.find('\n', from);
      if (end == std::string::npos) end = plain.size();
      if (end > from) support::LogLine(plain.substr(from, end - from));
      from = end + 1;
    }
  }
  platform::Console* console = platform::CurrentHost().console;
  if (console && !console->IsHeadless()) {
    console->Restore();
    std::fputs(plain.c_str(), stderr);
    if (!plain.empty() && plain.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  if (remove_flags) call::FlagRemovingExit(code);
  platform::ClosePort();
  if (console) console->Restore();
  std::exit(code);
}

// A configured directory is upper-cased as read and may name a drive: it is found
// on the host as every configured path is, without regard to case.
bool ChangeDirectory(const std::string& dir) {
  if (dir.empty()) return false;
  const platform::ResolvedPath resolved = platform::ResolvePath(dir);
  return resolved.result == platform::Resolution::kFound &&
         platform::CurrentFiles().ChangeDirectory(resolved.host_path) == 0;
}

// The transfer engine: QOXFR.EXE (in any case) in the program directory, the
// companion program qoxfr or a link to it. Tells the transfers where it is.
bool FindTransferEngine(const std::string& program_directory) {
  std::string engine;
  const platform::ResolvedPath in_directory = platform::ResolvePath(
      support::PathName(program_directory, "QOXFR.EXE"));
  std::string probe;
  if (in_directory.result == platform::Resolution::kFound &&
      platform::CurrentFiles().ReadPart(in_directory.host_path, 0, 1, &probe) == 0) {
    engine = in_directory.host_path;
  }
  transfers::SetTransferEngine(engine);
  return !engine.empty();
}

void BackToStart() { (void)platform::CurrentFiles().ChangeDirectory(call::CurrentNode().start_directory); }

std::string CurrentDirectory() {
  const std::string path = platform::CurrentFiles().CurrentDirectory();
  return path.empty() ? std::string(".") : path;
}

void LogOnlineLine() {
  const call::ClockTexts& clock = call::CurrentClockTexts();
  support::LogLine(std::string("QUILLOAK NODE ") + call::CurrentNode().node_char + " Online " + clock.time_text +
                   " " + clock.date_text);
  support::LogLine("");
}

// The flag files, the log and the databases are written into DATAPATH: a
// directory the node's user cannot write would stop it later with no word.
void DataPathWritable() {
  const platform::ResolvedPath resolved = platform::ResolvePath(DataPath());
  const std::string path = resolved.result == platform::Resolution::kFound ? resolved.host_path : DataPath();
  if (platform::DirectoryWritable(path)) return;
  ClearLocal();
  Notice("* DATAPATH " + path + " is not writable by " + platform::CurrentUserName() + " *\r\n");
  EndFailedStart(call::kExitStartFailed, false, false);
}

// Steps 7 to 9: this node's flag, its own stale maintenance flags, and the refusal
// while another node re-indexes or compresses.
void ClaimNode() {
  call::NodeState& node = call::CurrentNode();
  if (!call::HoldNodeFlag(DataPath(), node.node_char)) {
    // Another process runs as this node: its log, drop files and flag are its own.
    ClearLocal();
    terminal::SetLocalColour(terminal::kLightRed, terminal::kBlack, 0);
    Notice(std::string("\r\nNODE") + node.node_char + " is already running on " + DataPath() +
           " - a second NODE=" + node.node_char + " does not start.\r\n");
    EndFailedStart(call::kExitNodeRunning, false, false);
  }
  call::StartNodeStatus(DataPath(), node.node_char);
  session::StartSysopMessages(DataPath(), node.node_char);
  call::DeleteFlagFile(DataPath(), call::ReindexFlagName(node.node_char));
  call::DeleteFlagFile(DataPath(), call::CompressFlagName(node.node_char));
  std::string busy;
  if (auto other = call::OtherNodeReindexing(DataPath(), node.node_char)) {
    busy = *other + " is re-indexing .... operation aborted!";
  } else if (auto other2 = call::OtherNodeCompressing(DataPath(), node.node_char)) {
    busy = *other2 + " is compressing .... operation aborted!";
  }
  if (busy.empty()) return;
  ClearLocal();
  terminal::SetLocalColour(terminal::kLightRed, terminal::kBlack, 0);
  Notice("\r\n" + busy);
  terminal::SetLocalColour(terminal::kLightCyan, terminal::kBlack, 0);
  Notice("Returning error level 162.  Try again later.\r\n");
  EndFailedStart(162, true);
}

// Step 15: the upload and START directories must exist; these exits keep the flags.
bool DirectoriesExist() {
  const config::Settings& s = config::CurrentSettings();
  if (!ChangeDirectory(s.upload_dir)) {
    ClearLocal();
    Notice("* Directory " + s.upload_dir + " must exist before running QUILLOAK! *\r\n");
    BackToStart();
    EndFailedStart(call::kExitStartFailed, false);
  }
  BackToStart();
  if (!ChangeDirectory(s.start_dir)) {
    ClearLocal();
    Notice("* Bad START parameter in .CNF *\r\n");
    BackToStart();
    EndFailedStart(call::kExitStartFailed, false);
  }
  BackToStart();
  return true;
}

// What a caller reads when every node on a listening line's address is busy.
std::string BusyText(const config::Settings& s) {
  std::string name;
  for (char c : s.bbs_name) name.push_back(terminal::FilterChar(c));
  return "\r\n" + name + "\r\n" + s.busy_text + "\r\n";
}

// Steps 16 to 21: the port with its FIFO and flow control.
void OpenLinePort() {
  call::NodeState& node = call::CurrentNode();
  config::Settings& s = config::CurrentSettings();
  const int index = s.port - 1;
  if (!s.use_ps2) platform::SetPortAddress(index, s.port_base, s.port_irq, s.port_int);
  std::string device = s.com_device[static_cast<size_t>(index)];
  if (device == "stdio" && node.telnet_on_stdio) device = "stdio+telnet";
  platform::SetPortDevice(index, device);
  // An ssh:// line's host key lives with the shared data, one for every node.
  const std::string key_name = support::DataPathName("SSHHOST.KEY");
  const platform::ResolvedPath key = platform::ResolvePath(key_name);
  platform::SetHostKeyPath(
      key.result == platform::Resolution::kFound || key.result == platform::Resolution::kNewName ? key.host_path
                                                                                                 : key_name);
  CheckUart(index);

  const size_t in = static_cast<size_t>(s.input_buffer > 0 ? s.input_buffer : 1);
  const size_t out = static_cast<size_t>(s.output_buffer > 0 ? s.output_buffer : 1);
  bool opened;
  if (node.command_line_mode) {
    opened = platform::OpenPortKeep(index, in, out);
    support::LogLine("");
  } else {
    opened = platform::OpenPort(index, s.baud, platform::Parity::kNone, 8, 1, in, out);
  }
  if (!opened || platform::PortStatus() != 0) {
    const int status = platform::PortStatus();
    ClearLocal();
    Notice("* COMM open error = " + std::to_string(status) + ", " + platform::StatusText(status) + "\r\n");
    EndFailedStart(call::kExitStartFailed, true);
  }
  // Callers are taken only while the node waits for one (not during the resets).
  if (!node.command_line_mode) platform::SetAnswering(platform::Answering::kHold);
  platform::SetBusyText(BusyText(s));
  // Every connection a listening line accepts passes the per-address limits first.
  if (platform::Line* line = platform::PortLine()) {
    line->SetAdmissionCheck(call::AdmitCall);
    // A caller on file signs in to an SSH line with a password; anyone else walks in.
    line->SetAccountCheck(session::SignInNameOnFile);
    if (const std::string print = line->HostKeyFingerprint(); !print.empty())
      support::LogLine("SSH host key " + print);
  }
  if (s.enable_fifo && platform::ClassifyUart(platform::PortBase()) == 4) {
    platform::SetFifo(platform::PortBase(), true, 4);
    if (s.debug) {
      support::LogLine("U16550A FIFO Enabled");
      support::LogLine("");
    }
  } else {
    s.enable_fifo = false;
  }
  if (s.xon_xoff) platform::SoftwareFlowOn(in * 3 / 4, out / 4);
  if (s.hw_flow_ctl) platform::HardwareFlowOn(in * 9 / 10, out / 10);
  platform::SetErrorHandler([](int) {});  // line errors are neither shown nor logged
}

// The headless console that stands in when standard input is the caller's line.
std::unique_ptr<platform::SharedConsole> console_on_line;
platform::SharedConsole* shared_console = nullptr;

// The data directory as the host names it.
std::string DataDirectoryOnHost() {
  const platform::ResolvedPath resolved = platform::ResolvePath(DataPath());
  return resolved.result == platform::Resolution::kFound ? resolved.host_path : DataPath();
}

// The console socket of this node in the run directory; a node that cannot have
// one runs on without it and says why.
void ServeConsole() {
  if (!shared_console) return;
  const std::string data = DataDirectoryOnHost();
  std::string dir, error;
  const int number = config::CurrentSettings().node;
  if (platform::OpenRunDirectory(data, &dir, &error) &&
      shared_console->Listen(dir + "/" + platform::ConsoleSocketName(data, number), &error)) {
    if (shared_console->IsHeadless()) {
      shared_console->SetEventHandler([number](const std::string& event) {
        std::fprintf(stderr, "quilloak: node %d: console %s\n", number, event.c_str());
      });
    }
    return;
  }
  shared_console->NoticeCopy("quilloak: no console socket for attach: " + error + "\n");
}

bool StartUp(const NodeOptions& options) {
  call::NodeState& node = call::CurrentNode();
  node.start_directory = CurrentDirectory();
  files::SetProgramStartDirectory(node.start_directory);
  if (node.program_directory.empty()) node.program_directory = node.start_directory;
  node.parameters = options.parameters;
  node.telnet_on_stdio = options.telnet_on_stdio;

  // Nothing to detect: waiting blocks in the host's wait primitive. The pause lets
  // a SysOp read the start-up screen; a node without a console has nobody to show
  // it to and starts at once.
  ShowStartupScreen();
  if (!platform::CurrentHost().console->IsHeadless()) terminal::WaitSeconds(2);

  config::ReadRequest request;
  request.file_path = options.config_file.empty() ? config::ConfigurationPath(node.program_directory)
                                                  : options.config_file;
  node.config_path = request.file_path;
  request.start_directory = node.start_directory;
  request.run_checks = true;
  request.started_with_parameters = !options.parameters.empty();
  config::Settings& settings = config::CurrentSettings();
  const config::ConfigResult result = config::ReadConfiguration(request, settings);
  node.node_char = config::NodeChar(settings);
  if (!result.ok()) {
    config::ExitOnConfigError(result, [&result](int code) {
      StartReport() = result.message;
      EndFailedStart(code, true);
    });
  }
  node.command_line_mode = settings.cmdline && !options.parameters.empty();
  if (node.command_line_mode)
    node.terminal_word = options.parameters.size() > 1 ? support::UpperText(options.parameters[1]) : "LOCAL";
  platform::InstallDriveMap(config::DriveMapOf(settings.drives));
  // Chat hours given: the SysOp is away until switched available (Home, Shift+F10).
  call::CurrentConsoleState().sysop_available = !settings.hours_set;
  if (config::PortDeviceText(settings) == "stdio" && !platform::CurrentHost().console->IsHeadless()) {
    console_on_line = platform::OpenSharedConsole(true);
    shared_console = console_on_line.get();
    platform::CurrentHost().console = console_on_line.get();
  }

  DataPathWritable();
  ClaimNode();
  ServeConsole();
  node.interface_file_path = support::PathName(node.program_directory,
                                               std::string("QUILAPI") + node.node_char + ".DAT");
  doors::CurrentDoorServices().process_interface_file = ProcessInterfaceFile;
  node.transfer_engine_present = FindTransferEngine(node.program_directory);
  if (!callers::OpenDatabases(settings.net_type, true)) call::FlagRemovingExit(call::kExitDatabases);
  ShowInitializingModem();
  node.password_lock_threshold = static_cast<int16_t>(2 * settings.retries);
  if (!DirectoriesExist()) return false;
  OpenLinePort();
  terminal::SetLocalColour(terminal::kLightRed, terminal::kBlack, 0);
  call::ReadClock();
  node.started = true;
  InstallEventHourCheck();
  if (node.command_line_mode) return true;
  LogOnlineLine();
  terminal::WaitTicks(settings.modem_delay, false);
  ResetModem();
  return true;
}

void ShutDown() {
  // From here the waits of the orderly end run to their deadlines again.
  platform::ReleaseShutdownWaits();
  call::NodeState& node = call::CurrentNode();
  config::Settings& s = config::CurrentSettings();
  const platform::LocalTime now = call::ReadClock();
  if (!(s.event_enabled && now.hour == s.event_hour))
    call::DeleteFlagFile(DataPath(), call::EventFlagName(node.node_char));
  callers::CloseDatabases();
  if (!node.command_line_mode && !s.direct && !s.reset_string.empty()) ModemCommand(s.reset_string + "\r");
  platform::ClosePort();
  if (s.enable_fifo) {
    platform::SetFifo(platform::PortBase(), false, 0);
    if (s.debug) support::LogLine("U16550A FIFO Disabled");
  }
  BackToStart();
  call::ReadClock();
  if (!node.command_line_mode) {
    const call::ClockTexts& clock = call::CurrentClockTexts();
    support::LogLine("");
    support::LogLine("QUILLOAK Offline " + clock.time_text + " " + clock.date_text);
    support::LogLine("");
  }
  ShowClosingScreen();
  call::EndNodeStatus();
  call::DeleteNodeFlag(DataPath(), node.node_char);
  if (s.net_type != config::NetType::kNone) {
    ShowNodesStillRunning(call::OtherNodesRunningList(DataPath(), node.node_char));
  }
  terminal::SetLocalColour(terminal::kLightGrey, terminal::kBlack, 0);
  if (platform::Console* console = platform::CurrentHost().console) console->GotoXY(1, 22);
  if (shared_console) shared_console->StopListening();
}

}  // namespace

int RunNode(const NodeOptions& options) {
  platform::InstallShutdownSignals();
  // The console comes first: start-up messages need it. A caller on standard input
  // takes the terminal away from the console once the configuration says so.
  std::unique_ptr<platform::SharedConsole> console = platform::OpenSharedConsole(false);
  shared_console = console.get();
  platform::CurrentHost().console = console.get();
  std::random_device seed;
  std::srand(seed());
  if (!StartUp(options)) return 0;
  node::RunSessionLoop();
  ShutDown();
  return 0;
}

}  // namespace qo::node
