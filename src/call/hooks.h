// What the lower layers ask of the layers above them, as hooks the node installs
// at start-up (node/layer_hooks.cpp). A lower layer calls a hook, never the module
// that serves it, so the module graph stays one-way. A hook not installed is skipped.
#pragma once

#include <functional>
#include <string>

namespace qo::call {

struct Hooks {
  // Drops the line and makes the modem ready for the next call (the terminal's
  // hang-ups: GoodBye, the keyboard time-out).
  std::function<void()> hang_up;
  // The SysOp's "~" during any wait for a key: runs the SysOp chat.
  std::function<void()> start_chat;
  // The SysOp's F1 during a session: the configuration screen.
  std::function<void()> configuration_screen;
  // "Today's elapsed time = " shown and logged, the session over, the hang-up: the
  // end of day after the time-limit logoff and the other orderly endings.
  std::function<void()> end_of_day;
  // The maintenance guard's refusal shown to the caller: `text` ("NODE2 is running -
  // operation aborted!") in BOLD CYAN, after a line end when `line_end_first`, then
  // the wait for Enter.
  std::function<void(const std::string& text, bool line_end_first)> maintenance_refusal;
  // Each new minute of the clock while a key is awaited: the node's status record
  // brought up to date, a SysOp's message shown at the main menu's prompt.
  std::function<void()> minute_passed;
  // A SysOp's message was written while a key was awaited (NodeState::message_watch).
  std::function<void()> message_arrived;
  // Before a menu's "Command: " prompt (the message system's, the caller system's):
  // the SysOp's messages waiting for the caller, each on a line of its own.
  std::function<void()> show_sysop_messages;
};

// The hooks of this process.
Hooks& CurrentHooks();

}  // namespace qo::call
