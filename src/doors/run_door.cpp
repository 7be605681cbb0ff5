// RunDoor's steps: drop files (a failure stops everyone but a SysOp), the prompt by
// terminal mode, databases closed and the port released, the program run (and run
// again plainly when it could not start), everything taken back in reverse order.
#include "doors/run_door.h"

#include "call/maintenance_guard.h"
#include "call/node_state.h"
#include "call/node_status.h"
#include "call/session_state.h"
#include "config/settings.h"
#include "doors/door_services.h"
#include "doors/drop_files.h"
#include "platform/comm.h"
#include "platform/files.h"
#include "platform/path_resolve.h"
#include "platform/process.h"
#include "platform/shell_words.h"
#include "support/log.h"
#include "support/path_names.h"
#include "support/text.h"
#include "terminal/charset.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::doors {

namespace {

constexpr char kPromptArrow = '\xAF';  // the PC's double right angle

ProgramRun FromChild(const platform::ChildResult& r) {
  ProgramRun run;
  run.result = r.start_error;
  run.exit_status = r.exit_status;
  return run;
}

void ReportDropFileFailure() {
  terminal::CallerOutputLine();
  terminal::SetColour("BOLD", "RED", "BLACK");
  terminal::CallerOutputLine("* Error Writing DOOR Info file! *");
  terminal::CallerOutput("   * Please notify the SysOp *");
  terminal::CallerOutput('\a');
  terminal::CallerOutputLine();
  terminal::CallerOutputLine();
  support::LogLine("!!! Error writing specified DOOR file !!!");
  terminal::PressEnter(true);
}

// A program that is not there: the board says so in its own words, where the
// interpreter would tell the caller "not found" in its own.
void ReportMissingProgram(std::string_view command, const std::string& directory) {
  const std::string name(platform::FirstWord(command));
  terminal::SetColour("BOLD", "RED", "BLACK");
  terminal::CallerOutputLine();
  terminal::CallerOutputLine("* " + name + " is not installed - please notify the SysOp *");
  terminal::CallerOutputLine();
  support::LogLine("!!! Program " + name + " not found in " + directory + " or on PATH !!!");
  terminal::PressEnter(true);
}

// The START directory as a host path (case, "\" and drives resolved); a relative
// one hangs from the directory the node started in, wherever the caller now is.
std::string StartDirectory(const config::Settings& settings) {
  std::string path = settings.start_dir;
  const std::string& node_start = call::CurrentNode().start_directory;
  if (!support::IsAbsolutePath(path) && !node_start.empty()) path = support::PathName(node_start, path);
  const platform::ResolvedPath r = platform::ResolvePath(path);
  return r.result == platform::Resolution::kFound ? r.host_path : path;
}

}  // namespace

std::string ShellPrompt(int terminal_mode) {
  if (terminal_mode == call::kModePlain)
    return std::string("Type \"EXIT\" to return to QuillOak\r\n$p ") + kPromptArrow + " ";
  return std::string("$e[1;32mType \"EXIT\" to return to $e[1;4;35mQuillOak$_$e[1;36m$p$e[1;31m ") + kPromptArrow +
         " $e[0m$e[1;33m$e[K";
}

ProgramRun RunProgram(std::string_view prompt, std::string_view command) {
  platform::ChildRun run;
  run.command = std::string(command);
  run.use_line = !call::CurrentSession().local;
  run.environment = {"PROMPT=" + std::string(prompt)};
  return FromChild(platform::CurrentProcess().Run(run));
}

namespace {

// The program of a command line without its directory: "GAME.BAT" of "C:\DOORS\GAME.BAT 1".
std::string ProgramName(std::string_view command) {
  const std::string program = support::FirstWord(command);
  const size_t slash = program.find_last_of("/\\:");
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

}  // namespace

void RunDoor(std::string_view command, bool change_to_start, bool write_drop_files) {
  const config::Settings& settings = config::CurrentSettings();
  call::Session& session = call::CurrentSession();
  DoorServices& services = CurrentDoorServices();
  platform::Files& files = platform::CurrentFiles();

  // The program must be there before anything of the call is put aside.
  const std::string start_cwd = files.CurrentDirectory();
  const std::string run_directory = change_to_start && !settings.start_dir.empty() ? StartDirectory(settings)
                                                                                   : start_cwd;
  if (!platform::CurrentProcess().Finds(command, run_directory)) {
    ReportMissingProgram(command, run_directory);
    return;
  }

  // The drop files, with the minutes used so far; only the SysOp runs a door
  // without them.
  if (write_drop_files) {
    if (services.update_used_minutes) services.update_used_minutes();
    if (!WriteDropFiles(settings, session)) {
      ReportDropFileFailure();
      if (!session.sysop_rights) return;
    }
  }

  const std::string prompt = ShellPrompt(session.terminal_mode);
  if (settings.show_swap_msg) {
    terminal::SetColour("RESET", "WHITE", "BLACK");
    terminal::CallerOutputLine("Swapping the system out...");
  }
  terminal::SetColour("RESET", "WHITE", "BLACK");

  // The caller stays connected: the port is released, never closed.
  if (services.close_databases) services.close_databases();
  terminal::FlushCaller();
  const int port_base = platform::PortBase();
  const platform::PortSaveState port_state = platform::SavePortState();
  platform::DeactivatePort();
  if (settings.enable_fifo) platform::SetFifo(port_base, false, 0);

  if (change_to_start && !settings.start_dir.empty()) {
    if (files.ChangeDirectory(StartDirectory(settings)) != 0)
      support::LogLine("!!! Cannot change to the START directory " + settings.start_dir + " !!!");
  }

  // A command that could not start runs once more by /bin/sh itself, without the
  // prompt (COMSPEC may name an interpreter this host does not have).
  // Shown by `quilloak who`: a door is its own state; the event keeps its own, and a
  // transfer program is one more activity of the call.
  const call::NodeActivity now = call::CurrentNodeStatus().state;
  const call::SavedActivity before = call::BeginNodeActivity(
      write_drop_files && now != call::NodeActivity::kEvent ? call::NodeActivity::kDoor : now,
      "Running " + ProgramName(command));
  // The program gets the line raw, bytes both ways, whatever the caller's character set.
  const terminal::RawLine raw_line;
  const ProgramRun run = RunProgram(prompt, command);
  if (run.result != 0) {
    if (settings.debug) support::LogLine("*** EXECSWAP Error = " + std::to_string(run.result) + " ***");
    platform::ChildRun plain;
    plain.command = std::string(command);
    plain.interpreter = "/bin/sh";
    plain.use_line = !session.local;
    const platform::ChildResult again = platform::CurrentProcess().Run(plain);
    if (again.start_error != 0 && settings.debug)
      support::LogLine("*** EXECSWAP Error = " + std::to_string(again.start_error) + " ***");
  }

  call::EndNodeActivity(before);

  // Back to the directory and the port as they were.
  if (!start_cwd.empty() && files.ChangeDirectory(start_cwd) != 0)
    support::LogLine("!!! Cannot change back to " + start_cwd + " !!!");
  platform::RestorePortState(port_state);
  platform::ActivatePort();
  if (settings.enable_fifo) platform::SetFifo(port_base, true, 8);

  // The databases, closed while the program ran, open again or the node ends.
  if (services.open_databases && !services.open_databases()) {
    // The reason is on the local screen, in the log and on standard error; the
    // caller is told before the line goes.
    if (terminal::Online()) {
      terminal::SetColour("BOLD", "RED", "BLACK");
      terminal::CallerOutputLine();
      terminal::CallerOutputLine("* The databases cannot be opened - please call again later *");
      terminal::FlushCaller();
    }
    if (services.end_node) services.end_node(call::kExitDatabases);
  }
}

}  // namespace qo::doors
