// Finding a file by the name the system spells: Linux names are case-sensitive,
// the system's names mostly upper case. A path is resolved one component at a
// time; where the exact name does not exist, the one entry equal to it without
// regard to case is taken, and two such entries refuse the name.
#pragma once

#include <string>
#include <string_view>

#include "platform/drives.h"
#include "platform/files.h"

namespace qo::platform {

enum class Resolution {
  kFound,             // host_path names an existing file or directory
  kNewName,           // all but the last component exist; host_path is the place
                      // to create it, the last name as the system spells it
  kMissingDirectory,  // a directory on the way does not exist
  kAmbiguous,         // a component matches several entries that differ in case
  kBadDrive,          // "X:" names a drive that is not mapped
};

struct ResolvedPath {
  Resolution result = Resolution::kMissingDirectory;
  std::string host_path;  // as far as it resolved, the rest as given
};

// Resolves a configured or typed path ("\" as "/", "X:\..." through the drive
// map). A relative path stays relative to the current directory; an empty one is ".".
ResolvedPath ResolvePath(std::string_view path, const DriveMap& map, Files& files);
ResolvedPath ResolvePath(std::string_view path);  // current map and files

// The errno a failed resolution stands for: 0 for kFound, ENOENT for a missing
// name, directory or an ambiguous one, ENODEV for a drive that is not mapped.
int ResolutionError(Resolution result);

// Case blindness of the system: a-z and A-Z only.
[[nodiscard]] bool SameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace qo::platform
