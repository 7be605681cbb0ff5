// The fixed batch programs: BATCHLOG logs a caller on from outside through the key
// file BATCHLGn.DAT in DATAPATH, BATCHON and BATCHOFF run at the start and end of a
// session, ECHODOOR runs the message-echo program. All run through RunDoor.
#pragma once

#include <string>
#include <string_view>

#include "call/session_state.h"
#include "config/settings.h"

namespace qo::doors {

// DATAPATH + "BATCHLG" + node character + ".DAT".
std::string BatchLogPath(const config::Settings& settings);

// Applies one line of the batch log (upper-cased, cut to 80): USER, SECURITY,
// KBDTIMER, BUZZBACK and ANSI; other keys and lines without "=" change nothing.
// Then a caller name equal to SYSOP gives SysOp rights (never an empty name).
void ApplyBatchLogLine(std::string_view raw, config::Settings& settings, call::Session& session);

// Creates the batch log empty, runs BATCHLOG, reads the file back line by line.
// The session loop ends the call when the security level is negative afterwards.
void BatchLogon();

// BATCHON when `which` upper-cased is "ON", else BATCHOFF; nothing for a local
// session unless DEBUG is on.
void BatchOnOff(std::string_view which);

// ECHODOOR, local sessions too; its colour flag is the caller's ANSI flag.
void EchoDoor();

}  // namespace qo::doors
