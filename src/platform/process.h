// The Process service: runs one command line through the command interpreter
// (COMSPEC when set, else /bin/sh, with -c) with the caller's line as the child's
// terminal, and waits for it. LinuxProcess is the real one; FakeProcess records runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qo::platform {

struct ChildRun {
  std::string command;    // interpreter command line; caller text already quoted
  std::string directory;  // working directory of the child; empty: the current one
  // "NAME=value" entries set over the node's own environment (PROMPT for a door).
  std::vector<std::string> environment;
  // Forces the interpreter (the fallback run after COMSPEC failed); empty: COMSPEC,
  // else /bin/sh.
  std::string interpreter;
  // Hand the caller's line to the child; false for a local session, whose child
  // talks to the console alone (and is never hung up for want of a carrier).
  bool use_line = true;
  // Copy the child's output to the local screen and its keys to the child as well.
  bool echo_to_console = true;
  // After a carrier loss the child's process group gets SIGHUP, then SIGKILL when it
  // has not ended after this long; so does what is left of the group once the
  // interpreter has ended.
  int64_t hangup_grace_ms = 5000;
};

struct ChildResult {
  int start_error = 0;   // 0: the interpreter ran; else the errno of the failed start
  int exit_status = -1;  // the interpreter's exit code, 128 + signal when killed
  bool hung_up = false;  // the carrier dropped while it ran and the child was hung up
};

class Process {
 public:
  virtual ~Process() = default;
  // Runs `run` to its end. The child's standard input, output and error are the
  // current line: a serial line's own device, else a pseudo-terminal relayed to the
  // line (and the console); with no line (or use_line off), a pseudo-terminal on the
  // console.
  virtual ChildResult Run(const ChildRun& run) = 0;
  // False when the command's program is plainly not there: a bare first word that is
  // neither in `directory` nor on PATH (ResolveProgram's search) nor a word the
  // interpreter knows itself. The caller then gets the board's message, not the
  // interpreter's.
  virtual bool Finds(std::string_view command, const std::string& directory) = 0;
};

class LinuxProcess final : public Process {
 public:
  ChildResult Run(const ChildRun& run) override;
  bool Finds(std::string_view command, const std::string& directory) override;
};

// Records every run and answers with `result`; `on_run` may act as the program
// (write files, check the directory) and change the result.
class FakeProcess final : public Process {
 public:
  ChildResult Run(const ChildRun& run) override;
  bool Finds(std::string_view command, const std::string& directory) override;
  std::vector<ChildRun> runs;
  // First words of commands whose program is not there; every other one is found.
  std::vector<std::string> missing;
  ChildResult result{0, 0, false};
  std::function<void(const ChildRun&, ChildResult&)> on_run;
};

// The process service everything uses; a LinuxProcess unless a test installs another.
Process& CurrentProcess();
void InstallProcess(Process* process);  // nullptr restores the real one

// TERM for a program on a caller's pseudo-terminal from the terminal type the caller
// reported: lower-cased when it holds only letters, digits and "-+._", else "ansi".
std::string DoorTerminalName(std::string_view reported);

// The interpreter COMSPEC names, else /bin/sh.
std::string CommandInterpreter();

// The value of the node's environment variable `name` (COMSPEC), empty when unset.
std::string EnvironmentValue(const std::string& name);
// The host path of the running program, for the companion programs installed
// beside it; empty when the host does not say.
std::string ProgramPath();
// True when the node may run the file at `path` as a program.
bool CanRun(const std::string& path);

// Finds the program of a command line as the interpreter would: a bare first word
// is looked for in `directory` (the name as given or with ".sh" added, in any case;
// the exact name wins, an ambiguous match is refused), then in each PATH directory.
// Returns the command with that word replaced by the quoted path found (a ".sh"
// file without execute permission is run by /bin/sh), or unchanged when the word is
// not found, holds a "/" or shell syntax.
std::string ResolveProgram(std::string_view command, const std::string& directory);
// True when the bare first word of `command` names no program: not found as
// ResolveProgram looks, and not one of the interpreter's own commands or keywords.
bool ProgramMissing(std::string_view command, const std::string& directory);

}  // namespace qo::platform
