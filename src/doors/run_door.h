// The one launch operation every external program goes through (doors, option
// programs, batch programs, the echo door, the timed event, transfer programs):
// drop files, the shell prompt, the line released to the child and taken back, the
// databases closed around it. RunProgram runs the command; Linux swaps nothing.
#pragma once

#include <string>
#include <string_view>

namespace qo::doors {

// The PROMPT a command shell started by a program shows: how to come back.
std::string ShellPrompt(int terminal_mode);

struct ProgramRun {
  int result = 0;        // 0: the command ran; else the errno of a failed start
  bool swapped = false;  // swapping was attempted (never on Linux)
  int exit_status = -1;  // the interpreter's exit code, for the log
};

// Runs `command` through the command interpreter in the current directory, with
// PROMPT set to `prompt` in the child's environment. EXECSWAP and SWAPTOEMS have no
// effect: no memory image is swapped and no swap file is written.
ProgramRun RunProgram(std::string_view prompt, std::string_view command);

// Runs one external program for the caller; see the steps in run_door.cpp.
void RunDoor(std::string_view command, bool change_to_start, bool write_drop_files);

}  // namespace qo::doors
