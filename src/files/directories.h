// The directory table as callers meet it: which host directory a configured path
// names, the name a screen shows for a directory, which table entry a directory is,
// the description file of a directory, and the protection rules for directories
// and drives (PROTECT, DEFAULTS, the never-open start and DATAPATH directories).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace qo::files {

// The directory the program started in; with DATAPATH it never opens to a caller
// without SysOp rights. The node sets it at start-up; until then START counts.
void SetProgramStartDirectory(std::string host_path);

// The host directory a configured or typed path names: "\" as "/", drive letters
// through the drive map, each component found without regard to case, relative
// paths below `base` (the current directory when empty), "." and ".." folded, no
// trailing "/". Empty when a drive is not mapped.
std::string HostDirectory(std::string_view path, std::string_view base = {});
// A directory of the settings (table entry, PROTECT, DIRPW, CDFILEDESC, DATAPATH,
// UPLOAD): relative paths count from the program's start directory.
std::string ConfiguredDirectory(std::string_view path);

// The Name of the first table entry for the directory when it has one, else the
// directory's DOS form ("C:\FILES\GAMES", or the host path off every drive) cut
// to 25 characters.
std::string DirectoryDisplayName(std::string_view host_dir);
// True when a table entry for the directory has a Name (DirectoryDisplayName shows it).
[[nodiscard]] bool HasAreaName(std::string_view host_dir);
// The number (from 1) of the last table entry whose path is the directory, 0 when none.
int LastEntryNumber(std::string_view host_dir);
// The host directory of table entry `number` (from 1).
std::string EntryDirectory(int number);

// The description file of a directory: FILES.BBS at a drive's root, else the last
// component of the directory upper-cased with ".BBS", inside it.
std::string DescriptionFileName(std::string_view host_dir);
// The same with a CDFILEDESC entry for the directory applied (the file listing).
std::string ListingDescriptionFile(std::string_view host_dir);

// The program's start directory or DATAPATH.
[[nodiscard]] bool NeverOpenDirectory(std::string_view host_dir);
// A directory entered by a typed path: a PROTECT entry naming it decides, else
// DEFAULTS; the start and DATAPATH directories never (SysOp rights are tested by
// the caller of this).
[[nodiscard]] bool DirectoryAdmitted(std::string_view host_dir, int level, bool sysop_rights);
// A drive for LogNewDrive: a caller without SysOp rights needs the one-letter
// PROTECT entry's list, or DEFAULTS when there is none.
[[nodiscard]] bool DriveAllowed(char letter, int level, bool sysop_rights);
// The wildcard search's test: a PROTECT entry naming the directory that the caller
// fails, or none and the caller fails DEFAULTS (SysOp rights pass).
[[nodiscard]] bool DirectoryHidden(std::string_view host_dir, int level, bool sysop_rights);

// A directory as callers are shown it: "C:\UPLOADS" on a mapped drive, else its
// last name alone. The host's own path never reaches a caller.
std::string CallerPathName(std::string_view host_dir);
// Whether a mapped drive (C, "/", without DRIVE lines) holds the directory.
[[nodiscard]] bool OnADrive(std::string_view host_dir);

// The current directory of the process, as its host path.
std::string CurrentDirectory();

}  // namespace qo::files
