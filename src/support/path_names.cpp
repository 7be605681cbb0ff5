// Path building for the node's own files. Only the separator is translated here;
// finding an existing name without regard to case is the files service's job.
#include "support/path_names.h"

#include <algorithm>
#include <utility>

namespace qo::support {

namespace {

std::string Slashed(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::function<NodeFiles()>& Source() {
  static std::function<NodeFiles()> source;
  return source;
}

}  // namespace

void SetNodeFilesSource(std::function<NodeFiles()> source) { Source() = std::move(source); }

NodeFiles CurrentNodeFiles() { return Source() ? Source()() : NodeFiles{}; }

std::string PathName(std::string_view dir, std::string_view name) {
  std::string out = Slashed(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  return out + Slashed(name);
}

bool IsAbsolutePath(std::string_view path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 2 && path[1] == ':');
}

std::string DataPathName(std::string_view name) { return PathName(CurrentNodeFiles().data_path, name); }

std::string TempPathName(std::string_view name) { return PathName(CurrentNodeFiles().temp_dir, name); }

}  // namespace qo::support
