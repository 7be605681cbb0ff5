// Looking through the caller database one record at a time: the SysOp's edit
// screens, inquire, the action asked after each record, and storing an edited
// record. Callers without SysOp rights edit only their own record.
#pragma once

#include <cstdint>
#include <string_view>

#include "call/caller_record.h"

namespace qo::callers {

enum class BrowseMode : int {
  kByName = 0,      // every record from a typed name on
  kBySecurity = 1,  // records of one typed security level
  kDeleted = 2,     // records carrying the deleted flag
};

// E: a SysOp chooses how to browse (deleted, name, level) until ENTER; anybody else
// edits their own record.
void EditCallers();
// I: browse by name, "INFORMATION ABOUT CALLERS".
void InquireCallers();
// Asks for the start (a name or a level), then shows one record after the other in
// name order until the end, S, or the caller goes. Busy report UF16.
void BrowseCallers(BrowseMode mode, std::string_view title);
// Shows the record at `reference` when `mode` (and `level`) and the caller's rights
// let it be seen, then reads the action: D, E, P, U for the SysOp, E on the caller's
// own record, N or ENTER next, S stop. In continuous mode P pauses and S stops.
// False to stop the browse. Busy reports UF14, UF15.
bool CallerAction(int32_t reference, BrowseMode mode, int16_t level);
// Finds the stored record by `record`'s name, runs the form and, on Y, stores it
// with new keys (the session's copy too when it is the current caller's). True when
// stored. "User Name NOT FOUND - operation aborted!"; busy report UF13.
bool EditOneCaller(const call::CallerRecord& record);

}  // namespace qo::callers
