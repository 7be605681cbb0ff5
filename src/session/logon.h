// Logon: the caller's name (with the SYSOP and COSYSOP words, aliases and the
// first;last;password forms), the database look-up, the new-day and daily-limit
// check, the password attempts with the lock-out, the call-back branch, and the
// sign-up of a new caller on an open system.
#pragma once

#include <string>

namespace qo::session {

// Runs the logon of one pass. On return the session-over flag or the quit flag is
// set, or the caller is accepted: known (new-caller flag false) or new (new-caller
// flag true, SECURITY = NEWUSERSECURITY).
void Logon();

// The name line as typed, split: the full name and a password typed ahead.
struct TypedName {
  std::string full_name;
  std::string password;  // empty when none was typed ahead
};
// Splits an upper-cased, trimmed line: "FIRST;LAST[;PASSWORD]", "FULL NAME;PASSWORD"
// or the full name alone.
TypedName SplitTypedName(const std::string& line);

// The caller's name a line's sign-in user name stands for ("john_smith" and
// "John.Smith" for JOHN SMITH), in the form the caller file keeps; empty when it
// names nobody the logon would take.
std::string SignInCallerName(const std::string& user);
// True when that name is a caller on file.
bool SignInNameOnFile(const std::string& user);

// The terminal's name in log lines: empty for plain and ANSI, else "NAPLPS",
// "CONDOR", "RIP" or "BIG".
std::string TerminalLogName(int mode);

}  // namespace qo::session
