// File names below the shared data directory (DATAPATH) and the temporary directory
// (TEMPDIR) of the settings record; every per-node file name (flags, log, drop
// files, swap file) is built here. The settings are the configuration layer's: it
// installs the source of the few values this layer needs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qo::support {

// The node's settings as this layer needs them.
struct NodeFiles {
  std::string data_path;   // DATAPATH
  std::string temp_dir;    // TEMPDIR
  char node_char = '1';    // NODE as "1".."9"
  bool print_log = false;  // PRINTER: every log line is copied to the printer
  int lpt = 1;             // LPT: the printer port, 1 or 2
};

// Installs where CurrentNodeFiles() reads from (the configuration layer does, with
// its settings record); without a source the values are NodeFiles{}.
void SetNodeFilesSource(std::function<NodeFiles()> source);
[[nodiscard]] NodeFiles CurrentNodeFiles();

// dir + "/" + name, the separator left out when dir already ends in one. A "\" in
// either part (settings written for the original system, "C:\QUILL\DATA\") is read
// as "/". An empty dir gives the name alone, i.e. in the current directory.
std::string PathName(std::string_view dir, std::string_view name);

// A path that does not hang from the current directory: it starts with "/" or "\",
// or names a drive ("C:...").
[[nodiscard]] bool IsAbsolutePath(std::string_view path);

// PathName(DATAPATH, name) and PathName(TEMPDIR, name), from CurrentNodeFiles().
std::string DataPathName(std::string_view name);
std::string TempPathName(std::string_view name);

}  // namespace qo::support
