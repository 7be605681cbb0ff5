// Drive letters by text: directories are compared as written (after "\" to "/" and
// without trailing separators), so a drive directory should be given as the
// canonical path the current directory reports.
#include "platform/drives.h"

#include <algorithm>

#include "platform/files.h"

namespace qo::platform {

namespace {

// Translates between drive-letter paths and host paths by comparing directory text, without
// looking at the disk. MapDrive fills a DriveMap with normalised directories, and InstallDriveMap
// copies one into the process-wide map that CurrentDriveMap hands out. HostPathOf goes from letter
// to directory; DosPathOf goes back, asking DriveHolding which mapped directory contains the path.
DriveMap installed_map;

std::string Normalised(std::string_view dir) {
  std::string out(dir);
  std::replace(out.begin(), out.end(), '\\', '/');
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Turns a letter of either case into its slot, 0 for A to 25 for Z, or -1; callers must test for
// -1 before casting it to an array index.
int Index(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  return (letter >= 'A' && letter <= 'Z') ? letter - 'A' : -1;
}

// Length of `dir` when it holds `path` (equal or a parent), else 0.
size_t Holds(const std::string& dir, const std::string& path) {
  if (dir.empty() || path.compare(0, dir.size(), dir) != 0) return 0;
  // A matching prefix counts only when it ends at a component boundary: "/srv/ab" begins with
  // "/srv/a" but is not inside it. The root is tested apart because it already ends in the
  // separator.
  if (dir == "/" || path.size() == dir.size() || path[dir.size()] == '/') return dir.size();
  return 0;
}

}  // namespace

DriveMap DefaultDriveMap() {
  DriveMap map;
  map.directories['C' - 'A'].assign(1, '/');  // (a literal trips a GCC 12 -Wrestrict false alarm)
  return map;
}

bool MapDrive(DriveMap& map, char letter, std::string_view directory) {
  const int index = Index(letter);
  std::string dir = Normalised(directory);
  if (index < 0 || dir.empty()) return false;
  map.directories[static_cast<size_t>(index)] = std::move(dir);
  return true;
}

bool HasDrives(const DriveMap& map) {
  return std::any_of(map.directories.begin(), map.directories.end(),
                     [](const std::string& d) { return !d.empty(); });
}

void InstallDriveMap(const DriveMap& map) { installed_map = map; }

const DriveMap& CurrentDriveMap() {
  static const DriveMap default_map = DefaultDriveMap();
  // When the installed map is the one returned, the reference follows it: a later InstallDriveMap
  // changes what the holder sees.
  return HasDrives(installed_map) ? installed_map : default_map;
}

std::optional<std::string> DriveDirectory(const DriveMap& map, char letter) {
  const int index = Index(letter);
  if (index < 0 || map.directories[static_cast<size_t>(index)].empty()) return std::nullopt;
  return map.directories[static_cast<size_t>(index)];
}

std::optional<std::string> HostPathOf(const DriveMap& map, std::string_view path) {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // Text without a letter and colon in front is a host path and comes back with only its
  // separators changed.
  if (slashed.size() < 2 || slashed[1] != ':' || Index(slashed[0]) < 0) return slashed;
  const auto dir = DriveDirectory(map, slashed[0]);
  if (!dir) return std::nullopt;
  // Leading separators go, so "C:SUB" and "C:\SUB" both land directly below the drive's directory;
  // there is no current directory per drive.
  std::string rest = slashed.substr(2);
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  std::string out = *dir;
  if (!rest.empty()) {
    if (out.back() != '/') out.push_back('/');
    out.append(rest);
  }
  return out;
}

std::optional<char> DriveHolding(const DriveMap& map, std::string_view host_path) {
  const std::string path = Normalised(host_path);
  std::optional<char> best;
  size_t best_length = 0;
  for (size_t i = 0; i < map.directories.size(); ++i) {
    const size_t length = Holds(map.directories[i], path);
    // Strictly longer wins, so with "/" on C and "/srv" on D the path "/srv/x" belongs to D. When
    // two letters share a directory, the earlier letter is kept.
    if (length > best_length) {
      best_length = length;
      best = static_cast<char>('A' + i);
    }
  }
  return best;
}

std::optional<char> CurrentDrive(const DriveMap& map) {
  return DriveHolding(map, CurrentFiles().CurrentDirectory());
}

std::optional<std::string> DosPathOf(const DriveMap& map, std::string_view host_path) {
  const std::string path = Normalised(host_path);
  const auto letter = DriveHolding(map, path);
  if (!letter) return std::nullopt;
  const std::string& dir = map.directories[static_cast<size_t>(*letter - 'A')];
  // With D on "/srv", "/srv/a/b" leaves "/a/b", then "a/b", and comes out as "D:\a\b". The drive's
  // own directory leaves nothing and gives "D:\".
  std::string rest = path.substr(dir == "/" ? 1 : dir.size());
  if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return std::string(1, *letter) + ":\\" + rest;
}

}  // namespace qo::platform
