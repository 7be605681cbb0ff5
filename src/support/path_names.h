// File names below the shared data directory (DATAPATH) and the temporary directory
// (TEMPDIR) of the settings record; every per-node file name (flags, log, drop
// files, swap file) is built here.
#pragma once

#include <string>
#include <string_view>

namespace qo::support {

// dir + "/" + name, the separator left out when dir already ends in one. A "\" in
// either part (settings written for the original system, "C:\QUILL\DATA\") is read
// as "/". An empty dir gives the name alone, i.e. in the current directory.
std::string PathName(std::string_view dir, std::string_view name);

// PathName(DATAPATH, name) and PathName(TEMPDIR, name), from CurrentSettings().
std::string DataPathName(std::string_view name);
std::string TempPathName(std::string_view name);

}  // namespace qo::support
