// Sending callers to the printer or a file: the whole database in name order (S,
// and the interface file) or one record (P in a browse). With LPT=0 the file is
// CALLERSn.LST (made anew) or CALLERSn.PRN (appended to) in DATAPATH; 1 and 2 are
// the printers LPT1 and LPT2. The files hold passwords and are owner-only.
#pragma once

#include <cstdint>
#include <string>

#include "call/caller_record.h"

namespace qo::callers {

// S: with `prompt` asks first; without (the interface file) a printer that does not
// report ready ends it. Waits for Enter at the end. Busy reports UF17
// (first search), UF18 (a record unreadable), UF19 (next key busy). True when the
// whole database was written.
bool PrintCallers(bool prompt);
// The interface file's print: as PrintCallers without asking, appended to
// CALLERSn.PRN (LPT=0) or to the printer.
bool PrintCallersToPrn();
// One record to CALLERSn.PRN or the printer. True when written.
bool PrintOneCaller(const call::CallerRecord& record, int32_t reference);

// The file print and list write to: DATAPATH + "CALLERS" + node + extension.
std::string CallerListPath(const std::string& extension);

}  // namespace qo::callers
