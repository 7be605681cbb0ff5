// The maintenance guard run before every compress and re-index, and the
// flag-removing exit that every fatal path of the node leaves through.
#pragma once

namespace qo::call {

// With a NETTYPE: refuses (false) while another node runs, re-indexes or compresses,
// telling the caller which ("NODE2 is running - operation aborted!") and waiting for
// Enter. Without a NETTYPE always goes ahead.
[[nodiscard]] bool MaintenanceGuard();

// Deletes this node's NODEn.FLG, REINDEXn.FLG and COMPRESn.FLG (a missing file is
// no error) and ends the program with `code`.
[[noreturn]] void FlagRemovingExit(int code);

// The exit code of a node that cannot open its databases, at start or when it takes
// them back after a program (a file the node's user may not read or write): not 0,
// so a service manager does not take it for an orderly end.
inline constexpr int kExitDatabases = 3;
// The exit code of a node that finds another node of its number running on its data
// directory (that node's NODEn.FLG held): it leaves without touching that flag.
inline constexpr int kExitNodeRunning = 4;
// The exit code of a node that could not start for want of its line or a directory:
// the port does not open, UPLOAD or START is missing, DATAPATH is not writable.
inline constexpr int kExitStartFailed = 5;

}  // namespace qo::call
