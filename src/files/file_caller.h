// What the file commands ask of the session about the caller: level, SysOp rights,
// the security test, the line's character set and the mode of the screen.
#pragma once

#include <string_view>

#include "call/session_state.h"
#include "config/settings.h"

namespace qo::files {

inline call::Session& Caller() { return call::CurrentSession(); }
inline bool Passes(const config::SecurityList& list) {
  return config::PassesLevels(list, Caller().caller.security, Caller().sysop_rights);
}
inline bool EntryPassed(const config::DirectoryArea& area) { return Passes(area.levels); }
// A 7-bit even-parity line or a NAPLPS screen cannot show CP437 line characters.
inline bool SevenBitScreen() {
  const call::Session& s = Caller();
  return (s.data_bits == 7 && s.even_parity) || s.terminal_mode == call::kModeNaplps;
}
inline bool NaplpsScreen() { return Caller().display_mode == call::kModeNaplps; }
inline bool GraphicsScreen() {
  const int mode = Caller().display_mode;
  return mode == call::kModeNaplps || mode == call::kModeRip;
}

// Red and bold, the message, and the line ends and PressEnter the Part's refusals end with.
void Refusal(std::string_view message, int line_ends_after);

}  // namespace qo::files
