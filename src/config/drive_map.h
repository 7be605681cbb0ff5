// Hands the DRIVE lines of the settings to the files service, after the start-up
// reading and after every re-read.
#pragma once

#include "config/settings.h"

namespace qo::config {

void InstallDrives(const Settings& settings);

}  // namespace qo::config
