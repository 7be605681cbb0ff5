// The drop files door programs read: DOOR.SYS (31-line or 6-line layout by DOORSYS)
// and DORINFOn.DEF in DATAPATH, and the system definition QUILOAKn.DEF written with
// them. Files that hold the password are created readable by the owner only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call/caller_record.h"
#include "call/session_state.h"
#include "config/settings.h"

namespace qo::doors {

// The minutes the caller has left as the drop files give them: 32766 with SysOp
// rights, a level in NOTIMERS or ALLOWEDMINS below 1, else ALLOWEDMINS - USEDMINS.
// `caller.used_minutes` must be up to date.
int MinutesLeft(const config::Settings& settings, const call::CallerRecord& caller, bool sysop_rights);

// The lines of each file (without line ends), from the session's caller copy
// (security with any SysOp bump, USEDMINS brought up to date by the caller) and its
// line facts. The system definition also says whether a carrier is present now.
std::vector<std::string> DoorSysLong(const config::Settings& settings,
                                     const call::Session& session);  // DOORSYS 3: 31 lines
std::vector<std::string> DoorSysShort(const config::Settings& settings,
                                      const call::Session& session);  // other DOORSYS > 0: 6 lines
std::vector<std::string> DorInfoLines(const config::Settings& settings, const call::Session& session);
std::vector<std::string> SystemDefinitionLines(const config::Settings& settings, const call::Session& session,
                                               bool carrier);

// File names in DATAPATH.
std::string DoorSysPath(const config::Settings& settings);
std::string DorInfoPath(const config::Settings& settings);           // DORINFOn.DEF
std::string SystemDefinitionPath(const config::Settings& settings);  // QUILOAKn.DEF

// Creates `path` anew, owner-readable only, and writes every line ended by CR LF.
// Returns false when it could not be created; *write_failed is set when a line could
// not be written (the rest are still written).
[[nodiscard]] bool WriteTextLines(const std::string& path, const std::vector<std::string>& lines,
                                  bool* write_failed);

// Writes the system definition; when it cannot be created the caller is told
// "Cannot Create " + path in bold red and the log gets "  *** Cannot Create " + path
// + " ***". Write errors are noted, not reported (the file is advisory).
void WriteSystemDefinition(const config::Settings& settings, const call::Session& session);

// True when nothing had to be written (DOORSYS <= 0, or no caller name) or every
// file was written; false when DOOR.SYS or DORINFOn.DEF could not be created or a
// line of DOOR.SYS could not be written (DORINFOn.DEF is then not written).
[[nodiscard]] bool WriteDropFiles(const config::Settings& settings, const call::Session& session);

}  // namespace qo::doors
