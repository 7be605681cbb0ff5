// Component-by-component resolution. The exact spelling is tried with one stat;
// only a miss lists the directory, so names the system spells right cost nothing.
#include "platform/path_resolve.h"

#include <cerrno>
#include <vector>

namespace qo::platform {

namespace {

// An empty prefix stays relative and a root prefix gains no second slash: "/" and "a" give "/a".
std::string Join(const std::string& prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  if (prefix.back() == '/') return prefix + std::string(name);
  return prefix + "/" + std::string(name);
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = path.find('/', at);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    // Empty pieces are dropped, so "a//b/" yields just "a" and "b".
    if (end > at) parts.push_back(path.substr(at, end - at));
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return parts;
}

}  // namespace

// Folds ASCII letters only; other bytes must be equal, so accented letters in different case do
// not match.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

ResolvedPath ResolvePath(std::string_view path, const DriveMap& map, Files& files) {
  const auto host = HostPathOf(map, path);
  if (!host) return {Resolution::kBadDrive, std::string(path)};
  const std::vector<std::string_view> parts = Components(*host);

  // prefix holds the part resolved so far in its on-disk spelling; it is empty for a relative path
  // until a first component is found.
  std::string prefix = !host->empty() && host->front() == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string exact = Join(prefix, parts[i]);
    FileInfo info;
    if (files.Stat(exact, &info) == 0) {
      prefix = exact;
      continue;
    }
    std::vector<std::string> names;
    std::string match;
    int matches = 0;
    // The dot names are not directory entries to search for. A failed listing leaves matches at 0
    // and is handled like no match.
    if (parts[i] != "." && parts[i] != ".." && files.List(prefix.empty() ? "." : prefix, &names) == 0) {
      for (const std::string& name : names) {
        if (SameNameIgnoringCase(name, parts[i])) {
          match = name;
          ++matches;
        }
      }
    }
    // A single match supplies the real spelling: "/data/readme.txt" becomes "/data/README.TXT"
    // when only that entry fits.
    if (matches == 1) {
      prefix = Join(prefix, match);
      continue;
    }
    // On failure the result keeps the resolved directories and appends the remaining names as they
    // were typed.
    std::string rest = exact;
    for (size_t j = i + 1; j < parts.size(); ++j) rest = Join(rest, parts[j]);
    // Tested before the position, so "Foo" and "FOO" make "foo" ambiguous in the middle of a path
    // as well as at its end.
    if (matches > 1) return {Resolution::kAmbiguous, rest};
    if (!last) return {Resolution::kMissingDirectory, rest};
    // The last name is new only when its directory is one.
    FileInfo dir;
    const std::string parent = prefix.empty() ? "." : prefix;
    // The prefix may have resolved to a plain file, under which no new name can be created.
    if (files.Stat(parent, &dir) != 0 || !dir.is_directory) {
      return {Resolution::kMissingDirectory, rest};
    }
    return {Resolution::kNewName, rest};
  }
  // A relative path without components, such as an empty one, leaves prefix empty and means the
  // current directory.
  return {Resolution::kFound, prefix.empty() ? "." : prefix};
}

ResolvedPath ResolvePath(std::string_view path) { return ResolvePath(path, CurrentDriveMap(), CurrentFiles()); }

int ResolutionError(Resolution result) {
  switch (result) {
    case Resolution::kFound: return 0;
    case Resolution::kBadDrive: return ENODEV;
    // Covers kNewName too: the name could be created, but for an operation that needs an existing
    // file it is still missing.
    default: return ENOENT;
  }
}

}  // namespace qo::platform
