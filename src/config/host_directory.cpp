// Whether a configured directory can be entered on the host: "\" read as "/", drive
// letters through the DRIVE map, names matched without regard to case when the
// exact name does not exist. Used for the DATAPATH and TEMPDIR tests while reading.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/reader.h"
#include "support/text.h"

namespace qo::config {

namespace fs = std::filesystem;

namespace {

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = support::UpperChar(c);
  return out;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// `name` inside `dir`: the exact name when it exists, else the one entry equal to it
// without regard to case. Empty when there is none or more than one.
std::string FindEntry(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return name;
  const std::string wanted = Folded(name);
  std::string found;
  int matches = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (Folded(entry) == wanted) {
      found = entry;
      ++matches;
    }
  }
  return matches == 1 ? found : std::string();
}

// Resolves `relative` below `base` (an existing host directory) one component at a
// time. Empty when a component is missing or ambiguous.
std::string Resolve(fs::path base, const std::string& relative) {
  for (const std::string& part : Components(relative)) {
    if (part == ".") continue;
    if (part == "..") {
      base = base.parent_path();
      continue;
    }
    const std::string entry = FindEntry(base, part);
    if (entry.empty()) return {};
    base /= entry;
  }
  return base.string();
}

}  // namespace

bool HostDirectoryExists(std::string_view configured, const std::string& start_directory,
                         const Table<DriveMapping, kMaxDrives>& drives) {
  std::string text(configured);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.empty()) return false;
  std::string resolved;
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
    const char letter = support::UpperChar(text[0]);
    std::string root;
    if (drives.count == 0) {
      if (letter == 'C') root = "/";
    } else {
      for (const DriveMapping& d : drives) {
        if (d.letter == letter) root = d.directory;
      }
    }
    if (root.empty()) return false;
    const std::string drive_root =
        root[0] == '/' ? Resolve("/", root) : Resolve(start_directory, root);
    if (drive_root.empty()) return false;
    resolved = Resolve(drive_root, text.substr(2));
  } else if (text[0] == '/') {
    resolved = Resolve("/", text);
  } else {
    resolved = Resolve(start_directory, text);
  }
  if (resolved.empty()) return false;
  std::error_code ec;
  return fs::is_directory(resolved, ec) && ::access(resolved.c_str(), X_OK) == 0;
}

}  // namespace qo::config
