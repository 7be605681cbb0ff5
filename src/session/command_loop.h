// The greeting after logon and the command loop of the main menu: OPTION programs,
// the dispatch table of built-in commands and the time limit after each command.
#pragma once

namespace qo::session {

// "Welcome" or "Welcome back", the minutes available, the new-caller screen,
// bulletins and the checks after logon. Sets *inducted when a new caller completed
// the induction (so the end of the pass saves them).
void Greet(bool* inducted);

// One command: the minutes brought up to date, the menu, the command, the time
// limit. The session loop repeats it while the caller is online and the session
// goes on.
void RunCommand();

// Runs a built-in command by its key (the caller's right to it was checked by the
// menu); any other key only flushes the caller's line.
void DispatchCommand(char key, bool local);

}  // namespace qo::session
