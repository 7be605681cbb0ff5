// The induction of a new caller into the caller database at logon (AUTOINDUCTION):
// the caller fills in the caller form and, on Y, is stored with the new-caller level.
#pragma once

#include "call/caller_record.h"

namespace qo::callers {

// Runs the form in sign-up mode over `record` and adds it with its six keys. When
// `record` is the current caller's, the session's copy becomes the stored record
// (NEWUSERTIMELIMIT minutes, NEWUSERSECURITY or the current level, plus
// BUMPNEWUSERSECURITY) and the caller no longer counts as new. A name already
// stored, a busy lock (UF20, UF21) or a form not saved ends with "Thank you for
// calling ..." and the end of the day. True when inducted.
bool InductCaller(call::CallerRecord& record);

}  // namespace qo::callers
