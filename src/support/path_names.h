// File names below the shared data directory (DATAPATH) and the temporary directory
// (TEMPDIR). The configuration installs both roots once it has read them; every
// per-node file name (flags, log, drop files, swap file) is built here.
#pragma once

#include <string>
#include <string_view>

namespace qo::support {

// dir + "/" + name, the separator left out when dir already ends in one. A "\" in
// either part (settings written for the original system, "C:\QUILL\DATA\") is read
// as "/". An empty dir gives the name alone, i.e. in the current directory.
std::string PathName(std::string_view dir, std::string_view name);

// Installs DATAPATH and TEMPDIR; until then both are empty (the current directory).
void SetPathRoots(std::string datapath, std::string tempdir);
const std::string& DataPath();
const std::string& TempPath();

std::string DataPathName(std::string_view name);  // PathName(DATAPATH, name)
std::string TempPathName(std::string_view name);  // PathName(TEMPDIR, name)

}  // namespace qo::support
