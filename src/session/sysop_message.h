// One-line messages the SysOp sends to a node's caller (`quilloak send N TEXT`): the
// text made safe for a caller's screen, and the node's side that takes them from the
// watched NODEn.MSG in the data directory and shows them at the main menu's prompt.
#pragma once

#include <string>
#include <string_view>

namespace qo::session {

// The longest message, in characters, so it fits one line of the caller's screen.
inline constexpr size_t kSysopMessageMax = 76;

// `text` (UTF-8, or any bytes) as CP437 characters with nothing a terminal would
// act on: escape sequences (CSI, OSC, other ESC forms, 8-bit CSI) go whole, other
// control codes and invalid UTF-8 go, a tab is a blank, a character CP437 lacks is
// "?"; blanks at both ends are trimmed and the text cut to `max` characters.
std::string CleanSysopText(std::string_view text, size_t max = kSysopMessageMax);

// The message file of node `node` in the data directory.
std::string SysopMessageName(char node);  // "NODE1.MSG"

// The node: where its messages arrive (found once, at start-up).
void StartSysopMessages(std::string_view datapath, char node);
// Shows and logs every message waiting, each on a line of its own in the SysOp's
// colour; false when none was waiting (one open of a missing file, nothing more).
bool ShowSysopMessages();
// Takes the messages waiting and logs them as not shown: a new call begins, and
// they were for the caller before.
void DropSysopMessages();
// The main menu's prompt: while it waits for the key, a message that arrives is
// shown at once (on a network filesystem, at the next minute) and the prompt
// written again.
void SetAtMenuPrompt(bool at_prompt);
void SysopMessagesAtPrompt();

}  // namespace qo::session
