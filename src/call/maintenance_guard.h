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

}  // namespace qo::call
