// Whether a configured directory can be entered on the host, for the DATAPATH and
// TEMPDIR tests while reading: the path found through the files service (drives of
// the DRIVE lines read so far, names without regard to case), entered and left.
#include <filesystem>
#include <string>

#include "config/reader.h"
#include "platform/files.h"
#include "platform/path_resolve.h"

namespace qo::config {

platform::DriveMap DriveMapOf(const Table<DriveMapping, kMaxDrives>& drives) {
  if (drives.count == 0) return platform::DefaultDriveMap();
  platform::DriveMap map;
  for (const DriveMapping& d : drives) {
    // A relative directory counts from where the map is made (the start directory),
    // not from wherever the node is later.
    std::string directory = d.directory;
    if (directory[0] != '/' && directory[0] != '\\') {
      directory = (std::filesystem::path(platform::CurrentFiles().CurrentDirectory()) / directory)
                      .lexically_normal()
                      .string();
    }
    // The reader only keeps letters A..Z with a directory, which MapDrive takes.
    (void)platform::MapDrive(map, d.letter, directory);
  }
  return map;
}

bool HostDirectoryExists(std::string_view configured, const std::string& start_directory,
                         const Table<DriveMapping, kMaxDrives>& drives) {
  if (configured.empty()) return false;
  std::string path(configured);
  const bool has_drive = path.size() >= 2 && path[1] == ':';
  const bool absolute = path[0] == '/' || path[0] == '\\';
  if (!has_drive && !absolute && !start_directory.empty()) path = start_directory + "/" + path;
  platform::Files& files = platform::CurrentFiles();
  const platform::ResolvedPath resolved = platform::ResolvePath(path, DriveMapOf(drives), files);
  if (resolved.result != platform::Resolution::kFound) return false;
  // Entering it is the test (a directory without search permission fails here);
  // the current directory is given back at once.
  const std::string current = files.CurrentDirectory();
  if (files.ChangeDirectory(resolved.host_path) != 0) return false;
  if (!current.empty()) (void)files.ChangeDirectory(current);
  return true;
}

}  // namespace qo::config
