// Path roots of the node. Held here, not read from the settings record, so the
// log and the flag files work before and while the configuration is being read.
#include "support/path_names.h"

#include <algorithm>

namespace qo::support {

namespace {

struct PathRoots {
  std::string datapath;
  std::string tempdir;
};

PathRoots& Roots() {
  static PathRoots roots;
  return roots;
}

std::string Slashed(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace

std::string PathName(std::string_view dir, std::string_view name) {
  std::string out = Slashed(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  return out + Slashed(name);
}

void SetPathRoots(std::string datapath, std::string tempdir) {
  Roots().datapath = std::move(datapath);
  Roots().tempdir = std::move(tempdir);
}

const std::string& DataPath() { return Roots().datapath; }
const std::string& TempPath() { return Roots().tempdir; }

std::string DataPathName(std::string_view name) { return PathName(DataPath(), name); }
std::string TempPathName(std::string_view name) { return PathName(TempPath(), name); }

}  // namespace qo::support
