// The caller form: the one screen through which the SysOp adds and edits callers,
// a caller edits their own record and a new caller is inducted. It edits an
// in-memory record; storing it is the caller's business.
#pragma once

#include <string_view>

#include "call/caller_record.h"

namespace qo::callers {

// Edits `record` in place, field by field (ENTER keeps a value, NONE empties it),
// shows the result and asks "Save Record? (Y/N/Quit):" ("(Y/N/HangUp):" in
// `sign_up_mode`). An incomplete record cannot be saved with Y; N starts over.
// `add_mode` starts from a new caller record and asks for the name (an empty name
// leaves). True on Y; otherwise `record` is restored as it came in.
bool CallerForm(call::CallerRecord& record, bool add_mode, bool sign_up_mode, std::string_view title);

}  // namespace qo::callers
