// DRIVE lines into the files service's drive map.
#include "config/drive_map.h"

#include "platform/drives.h"

namespace qo::config {

void InstallDrives(const Settings& settings) {
  platform::DriveMap map;
  for (const DriveMapping& drive : settings.drives) (void)platform::MapDrive(map, drive.letter, drive.directory);
  platform::InstallDriveMap(map);
}

}  // namespace qo::config
