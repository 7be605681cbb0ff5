// Searching the disks by file name: the wildcard search over every drive of the
// directory table (main menu S) and the program-directory listing of the current
// directory (P).
#pragma once

#include <string>
#include <string_view>

namespace qo::files {

// True when the PROTECT entries refuse the wildcard for this caller: "*.*"
// whenever any entry exists, a protected extension, or a protected name the
// caller fails.
[[nodiscard]] bool WildcardRefused(std::string_view typed);
// Main menu S.
void WildcardSearch();
// Main menu P.
void ProgramDirectory();
// One item of the program directory, 19 characters: "[NAME]" for a directory,
// else the name, fill characters and the size in kilobytes (rounded up, at least 1)
// with "K".
std::string ProgramItem(std::string_view name, bool directory, uint64_t size, bool seven_bit);

}  // namespace qo::files
