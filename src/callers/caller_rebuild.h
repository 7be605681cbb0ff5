// Re-indexing the caller file set (the SysOp's rebuild, under the maintenance guard
// and the REINDEX flag) and the offline check of the caller database.
#pragma once

#include <string>
#include <string_view>

namespace qo::callers {

// With `ask`, asks "Do you wish to Rebuild the User Database indexes? " first. Runs
// the maintenance guard, marks the node with REINDEXn.FLG for the run, rebuilds
// every key with the progress display and re-opens the caller file set. True when
// rebuilt, false when declined or refused. A failed rebuild or re-open is fatal:
// both databases are closed and the program ends with code 0 (flag files removed).
bool RebuildCallerIndexes(bool ask);

// The offline check of DATAPATH's caller file set with every key text verified: a
// readable report, one line per fact, ending in "OK" or the problems. `clean` (when
// given) tells whether every invariant holds.
std::string CheckCallerDatabase(std::string_view datapath, bool* clean = nullptr);

}  // namespace qo::callers
