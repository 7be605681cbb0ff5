// The commands that move the session's current directory: ChangeDirectory (main
// menu C) with the CHANGEMENU screens or the built-in list of the table,
// EnterDirectory with directory passwords and protection, LogNewDrive (L).
#pragma once

#include <string_view>

namespace qo::files {

// Main menu C: the table's list or a CHANGEMENU screen, then a number, an area
// name or a typed directory, until one is entered or the caller answers ENTER.
void ChangeDirectory();
// Changes to `target` (a table entry's path when via_table, else a typed directory
// relative to the current one) and applies the password and protection checks;
// on any refusal the current directory stays as it was. True when entered.
bool EnterDirectory(std::string_view target, bool via_table);
// Main menu L: a drive letter, its protection and a probe, then its root.
void LogNewDrive();

}  // namespace qo::files
