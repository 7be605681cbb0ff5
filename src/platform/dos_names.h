// DOS file names and wildcards: the names callers type for files (uploads,
// downloads, marks, descriptions) are checked here, and patterns such as "*.ZIP"
// or "NODE?.FLG" are matched as DOS matches them, in 8.3 form, ignoring case.
#pragma once

#include <string_view>

namespace qo::platform {

// 1 to 8 characters, optionally "." and 1 to 3 more, from letters, digits and
// _-!#$%&'()@^{}~ (and "*" "?" when allow_wildcards). Never a path, "." or "..".
[[nodiscard]] bool IsDosFileName(std::string_view name, bool allow_wildcards = false);

// DOS matching: both sides are laid out as 8 + 3 characters padded with blanks; a
// "*" fills the rest of its part with "?" (what follows it in that part is
// ignored), and "?" matches any character, the padding blank included. So "*.*"
// matches "README", "*" and "*." only names without extension, "A?" also "A", and
// "A*B.*" every name beginning with "A". Parts of the pattern longer than 8 or 3
// are cut, as DOS cuts them. A name that is not a DOS file name never matches.
[[nodiscard]] bool DosMatch(std::string_view pattern, std::string_view name);

}  // namespace qo::platform
