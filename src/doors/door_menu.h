// The door command of the main menu: the door menu files or the built-in list of
// the doors the caller may use, the choice, the log line, the launch, and the
// time-limit test after each door. The door table is TRAPDOOR of the settings.
#pragma once

#include <string>

#include "call/session_state.h"
#include "config/settings.h"

namespace qo::doors {

// Loops while the caller is online until CR (or no door can be chosen).
void DoorMenu();

// CR and the letter of every door the caller passes ("A" for the first entry).
std::string AllowedDoorLetters(const config::Settings& settings, const call::Session& session);

// The built-in list of the allowed doors, pausing after every 18.
void ShowDoorList(const config::Settings& settings, const std::string& allowed);

// The door command's name in the log: its main-menu entry (TrapDoorMenuText)
// without the "(+)-" that leads it, trimmed; so at most 14 characters.
std::string DoorCommandName(const config::Settings& settings);

}  // namespace qo::doors
