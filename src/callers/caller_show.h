// The caller display (full view for the SysOp and the caller's own record, public
// view for everybody else) and the SysOp's delete-by-record-number screen. Both
// write through the terminal's caller output in named colours.
#pragma once

#include <cstdint>
#include <string>

#include "call/caller_record.h"

namespace qo::callers {

// Who is looking: SysOp rights and the current caller's name decide the view.
struct Viewer {
  bool sysop_rights = false;
  std::string caller_name;  // the current caller's name as stored
  bool debug = false;       // DEBUG: the SysOp also sees the record number
};

// Shows `record` (found at `record_number`) as `viewer` may see it. The password is
// never shown; the public view leaves out the street address, hidden phones and
// counts of 0.
void ShowCallerTo(const call::CallerRecord& record, int32_t record_number, const Viewer& viewer);
// As ShowCallerTo for the current session's viewer.
void ShowCaller(const call::CallerRecord& record, int32_t record_number);

// "Delete by RECORD NUMBER": asks for a number, shows that caller and, on Y, marks
// the record deleted. A number that is not a record (empty, not a number, below 1,
// at or beyond the file length) ends it silently. Busy reports UF1 (file length),
// UF2 (record unreadable), UF3 (marking failed). True when marked.
bool DeleteCallerByRecordNumber();

}  // namespace qo::callers
