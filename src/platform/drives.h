// DOS drive letters on Linux: DRIVE=letter;host directory maps up to 26 letters to
// host directories; without DRIVE lines there is one drive, C, whose root is "/".
// "X:\PATH" is PATH below drive X's directory; other paths are host paths.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qo::platform {

struct DriveMap {
  std::array<std::string, 26> directories;  // [letter - 'A']; empty: not mapped
};

// C mapped to "/".
DriveMap DefaultDriveMap();
// Maps `letter` (either case) to `directory` ("\" read as "/"); false, nothing
// changed, for a letter outside A..Z or an empty directory.
[[nodiscard]] bool MapDrive(DriveMap& map, char letter, std::string_view directory);
bool HasDrives(const DriveMap& map);

// The map the files service uses: installed by start-up from the DRIVE lines of
// the settings (and again after a re-read); a map without drives means the default.
void InstallDriveMap(const DriveMap& map);
const DriveMap& CurrentDriveMap();

// The host directory of a drive; nullopt when the letter is not mapped.
std::optional<std::string> DriveDirectory(const DriveMap& map, char letter);

// The host path a configured or typed path stands for: "\" read as "/", and
// "X:\PATH" or "X:PATH" placed below drive X's directory. nullopt for a drive
// letter that is not mapped.
std::optional<std::string> HostPathOf(const DriveMap& map, std::string_view path);

// The mapped drive whose directory holds `host_path` (the most specific one when
// directories nest); nullopt when none does.
std::optional<char> DriveHolding(const DriveMap& map, std::string_view host_path);
// The drive holding the current directory.
std::optional<char> CurrentDrive(const DriveMap& map);

// "X:\SUB\DIR" for a host path on a mapped drive (the names as they are on disk);
// nullopt when no drive holds it.
std::optional<std::string> DosPathOf(const DriveMap& map, std::string_view host_path);

}  // namespace qo::platform
