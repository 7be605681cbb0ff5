// The caller system (main-menu K): the menu loop with its time-limit test, the menu
// screen, and the SysOp's add-caller and compress operations. Browsing, the form,
// listings, printing and the induction at logon have their own headers.
#pragma once

#include <functional>

namespace qo::callers {

// What the caller system needs from the session around it; the session installs
// them. One not installed is skipped (the end of the day then only ends the session
// and hangs up).
struct CallerSystemServices {
  std::function<void()> update_used_minutes;  // USEDMINS of the caller copy brought up to date
};
CallerSystemServices& CurrentCallerSystemServices();

// State of one visit to the caller system, reset on entry.
struct CallerSystemState {
  // On: records follow each other without action keys and listings do not pause.
  bool continuous = false;
  bool logoff_request = false;  // G was pressed
};
CallerSystemState& CurrentCallerSystemState();

// Main-menu K: the menu loop until Q, G, the time limit or the caller goes. True
// when the caller asked to log off (G); the session then asks the logoff question.
bool CallerSystem();

// Shows the caller-system menu (the USERMENU file the caller passes, or the built-in
// one) and reads a command; its upper-case key (CR for ENTER, 0 when the caller is
// gone).
char CallerSystemMenu();

// A: the add-caller screen. Refuses at CALLERRECS records in use and for a name that
// is already stored (deleted or not). Busy reports UF9, UF10, UF11. True when added.
bool AddCaller();

// C: removes every record carrying the deleted flag, under the maintenance guard,
// the lock and this node's COMPRESn.FLG. With `prompt` asks first and shows UF12
// when the lock is busy; without (the interface file) a busy lock only logs
// " *** Caller Database NOT COMPRESSED! ***". The number of records removed, -1
// when declined, refused or busy.
int CompressCallers(bool prompt);

}  // namespace qo::callers
