// Directory names, entries, description file names and the protection rules.
#include "files/directories.h"

#include <filesystem>

#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/path_resolve.h"
#include "support/path_names.h"
#include "support/text.h"

namespace qo::files {
namespace {

// Stays empty until SetProgramStartDirectory is called. Relative paths of the settings depend on
// it through StartDirectory, so setting it later changes what they name.
std::string program_start;

constexpr size_t kShownName = 25;

// Brings paths to one spelling so that the functions here can compare directories as plain
// strings: "/srv/a/../b/" becomes "/srv/b", while "/" keeps its slash. It works on the text alone
// and does not resolve symbolic links.
std::string Folded(const std::string& path) {
  std::string out = std::filesystem::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string StartDirectory() {
  return program_start.empty() ? config::CurrentSettings().start_dir : program_start;
}

// The PROTECT entry that names a directory, or nullptr.
const config::ProtectedFile* ProtectEntryFor(std::string_view host_dir) {
  for (const config::ProtectedFile& p : config::CurrentSettings().protected_files) {
    // One-letter entries are drives and "*." entries are extensions. Neither names a directory,
    // and resolving them would make them relative paths below the start directory.
    if (p.path.size() == 1 || p.path.rfind("*.", 0) == 0) continue;
    // `host_dir` must already be in folded form, as HostDirectory and CurrentDirectory return it.
    // The first matching entry wins.
    if (ConfiguredDirectory(p.path) == host_dir) return &p;
  }
  return nullptr;
}

}  // namespace

void SetProgramStartDirectory(std::string host_path) { program_start = std::move(host_path); }

// A relative path is joined to its base before the drive map and the case-blind lookup are
// applied, so both cover the whole path.
std::string HostDirectory(std::string_view path, std::string_view base) {
  std::string text(path);
  if (!support::IsAbsolutePath(text)) {
    const std::string from = base.empty() ? CurrentDirectory() : std::string(base);
    text = support::PathName(from, text);
  }
  const platform::ResolvedPath resolved = platform::ResolvePath(text);
  // The empty result equals no real directory, so an entry on an unmapped drive matches nothing in
  // the comparisons below.
  if (resolved.result == platform::Resolution::kBadDrive) return {};
  return Folded(resolved.host_path);
}

std::string ConfiguredDirectory(std::string_view path) { return HostDirectory(path, StartDirectory()); }

// The first entry that has a name wins, and an area name is returned in full; only the path form
// is cut to 25 characters.
std::string DirectoryDisplayName(std::string_view host_dir) {
  for (const config::DirectoryArea& area : config::CurrentSettings().directories) {
    if (!area.area_name.empty() && ConfiguredDirectory(area.path) == host_dir) return area.area_name;
  }
  return CallerPathName(host_dir).substr(0, kShownName);
}

// With no drive over it, "/srv/files/GAMES" is shown as "GAMES", and "/" as "\".
std::string CallerPathName(std::string_view host_dir) {
  if (const auto dos = platform::DosPathOf(platform::CurrentDriveMap(), host_dir)) return *dos;
  // On no drive: the directory's own name, never where it lies on the host.
  const size_t slash = host_dir.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? host_dir : host_dir.substr(slash + 1);
  return name.empty() ? std::string("\\") : std::string(name);
}

bool OnADrive(std::string_view host_dir) {
  return platform::DriveHolding(platform::CurrentDriveMap(), host_dir).has_value();
}

bool HasAreaName(std::string_view host_dir) {
  for (const config::DirectoryArea& area : config::CurrentSettings().directories) {
    if (!area.area_name.empty() && ConfiguredDirectory(area.path) == host_dir) return true;
  }
  return false;
}

// The loop runs on after a match, so when entries 2 and 5 name the same directory the result is 5,
// while DirectoryDisplayName takes the first named one.
int LastEntryNumber(std::string_view host_dir) {
  const auto& table = config::CurrentSettings().directories;
  int number = 0;
  for (int i = 0; i < table.count; ++i) {
    if (ConfiguredDirectory(table[i].path) == host_dir) number = i + 1;
  }
  return number;
}

// `number` must lie between 1 and the table's count. The 0 that LastEntryNumber gives for a
// directory without an entry must not be passed in.
std::string EntryDirectory(int number) {
  return ConfiguredDirectory(config::CurrentSettings().directories[number - 1].path);
}

std::string DescriptionFileName(std::string_view host_dir) {
  const platform::DriveMap& map = platform::CurrentDriveMap();
  const auto letter = platform::DriveHolding(map, host_dir);
  // The directory a drive is mapped to is a root as well. With C on "/srv/c", that directory has
  // FILES.BBS, while "/srv/c/games" has GAMES.BBS.
  const bool root = host_dir == "/" || (letter && Folded(*platform::DriveDirectory(map, *letter)) == host_dir);
  if (root) return support::PathName(host_dir, "FILES.BBS");
  const std::string last = std::filesystem::path(std::string(host_dir)).filename().string();
  return support::PathName(host_dir, support::UpperText(last) + ".BBS");
}

// Only the file name is replaced; the file is still looked for inside the directory itself.
std::string ListingDescriptionFile(std::string_view host_dir) {
  for (const config::CdDescriptionFile& cd : config::CurrentSettings().cd_desc_files) {
    if (ConfiguredDirectory(cd.directory) == host_dir) return support::PathName(host_dir, cd.file_name);
  }
  return DescriptionFileName(host_dir);
}

// Both paths go through ConfiguredDirectory, so another spelling of the same directory in the
// settings still matches.
bool NeverOpenDirectory(std::string_view host_dir) {
  const config::Settings& s = config::CurrentSettings();
  return ConfiguredDirectory(StartDirectory()) == host_dir || ConfiguredDirectory(s.data_path) == host_dir;
}

bool DirectoryAdmitted(std::string_view host_dir, int level, bool sysop_rights) {
  // Tested before the levels, so neither a PROTECT entry nor SysOp rights can open these
  // directories through this function.
  if (NeverOpenDirectory(host_dir)) return false;
  const config::ProtectedFile* p = ProtectEntryFor(host_dir);
  // A PROTECT entry replaces DEFAULTS rather than adding to it, so it can be looser as well as
  // stricter.
  return config::PassesLevels(p ? p->levels : config::CurrentSettings().defaults, level, sysop_rights);
}

// `letter` must be upper case, because only the letter of the entry is converted. The first entry
// for the drive decides.
bool DriveAllowed(char letter, int level, bool sysop_rights) {
  if (sysop_rights) return true;
  for (const config::ProtectedFile& p : config::CurrentSettings().protected_files) {
    if (p.path.size() == 1 && support::UpperChar(p.path[0]) == letter)
      return config::PassesLevels(p.levels, level, false);
  }
  return config::PassesLevels(config::CurrentSettings().defaults, level, false);
}

// The sense is the reverse of DirectoryAdmitted: true means that the caller fails the levels.
bool DirectoryHidden(std::string_view host_dir, int level, bool sysop_rights) {
  const config::ProtectedFile* p = ProtectEntryFor(host_dir);
  return !config::PassesLevels(p ? p->levels : config::CurrentSettings().defaults, level, sysop_rights);
}

// Folded like the configured paths, so the two can be compared directly.
std::string CurrentDirectory() { return Folded(platform::CurrentFiles().CurrentDirectory()); }

}  // namespace qo::files
