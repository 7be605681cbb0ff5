// Names that read alike: a new caller may not take a name that differs from one on
// file (or a SysOp name) only by blanks, case or characters that look the same on
// a caller's screen ("DEM0 SYSOP", "DEMO.SYSOP", an accented letter for a plain one).
#pragma once

#include <string>
#include <string_view>

namespace qo::callers {

// The name as it reads: upper-cased, CP437 accented letters as their plain letter,
// digits and signs that pass for letters as those letters (0 O, 1 | ! I, 5 $ S,
// 8 B, 2 Z), and blanks, dots, underscores and hyphens left out.
std::string NameSkeleton(std::string_view name);

// True when a caller on file, or one of `reserved` (the SysOp names), reads as
// `name`; *match is then that name as stored (its name key).
bool NameLookAlikeTaken(std::string_view name, std::string_view reserved_1, std::string_view reserved_2,
                        std::string_view reserved_3, std::string* match);

}  // namespace qo::callers
