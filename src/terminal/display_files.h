// Display files: the screens the SysOp prepares per terminal type, found below
// DATAPATH in the best variant for the caller's mode, streamed byte by byte with
// stop and pause keys, page pausing and the graphics terminals' sequences. A
// variant that is missing, unreadable or a directory is simply not shown.
#pragma once

#include <string>
#include <string_view>

namespace qo::terminal {

// ShowFile option bits.
inline constexpr int kShowPressEnter = 1;   // "Press ENTER" at the end (plain and ANSI)
inline constexpr int kShowOfferDelete = 2;  // offer to delete the caller's personal file
inline constexpr int kShowStopKeys = 4;     // (S)top and (P)ause keys with their help line
inline constexpr int kShowLogReading = 8;   // log "  Read - " and the name

struct TerminalFileResult {
  bool shown = false;
  char key = 0;  // the stop key (upper case) that ended the display, else 0
};

// Shows base_name + ".T00" from DATAPATH in the best variant that opens. In plain
// and ANSI display modes a waiting key among `stop_keys` ends the display (in ANSI
// never inside an escape sequence) and is returned; other keys are dropped.
TerminalFileResult ShowTerminalFile(std::string_view base_name, std::string_view stop_keys);

// Shows DATAPATH + name as it is named (the caller has applied the mode letter);
// false when it cannot be opened.
bool ShowFile(std::string_view name, int options);

// The name with the mode letter, then each fallback in turn until a variant is
// shown, none is left or the caller is gone. True when one was shown.
bool ShowModeFile(std::string_view name, int options);

// The bulletin menu base_name + ".T00" and the bulletins chosen from it by number,
// until the caller answers with ENTER alone.
void ShowBulletins(std::string_view base_name);

}  // namespace qo::terminal
