// Choosing, making and checking the run directory, and the names of the files in it.
#include "platform/run_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qo::platform {
namespace {

// Creating this normally takes rights in /run, so for an ordinary user it often fails and the data
// directory's RUN is used instead.
constexpr char kSystemRunDirectory[] = "/run/quilloak";

// systemd may list several directories separated by colons: "/run/a:/run/b" gives "/run/a". Unset
// or empty gives an empty string, which the caller leaves out.
std::string FirstRuntimeDirectory() {
  const char* env = std::getenv("RUNTIME_DIRECTORY");
  if (!env || !*env) return {};
  std::string first(env);
  if (const size_t colon = first.find(':'); colon != std::string::npos) first.resize(colon);
  return first;
}

// Trailing slashes are cut first, so "/srv/bbs//" gives "/srv/bbs/RUN"; an empty name gives
// "./RUN".
std::string DataRunDirectory(std::string_view data_dir) {
  std::string path(data_dir.empty() ? std::string_view(".") : data_dir);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/RUN";
}

// Makes `path` when missing and brings it to 0700 when it is this user's directory.
// False (with the reason) when it cannot be had owner-only.
bool MakeOwnerOnly(const std::string& path, std::string* why) {
  // An existing entry is no failure yet; the checks below judge it. Only the last path component
  // is made, so a missing parent fails here.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link in this place is refused as "not a directory"
  // even when it points to one.
  if (::lstat(path.c_str(), &st) != 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = path + ": not a directory";
    return false;
  }
  // Comes before the chmod, which root could otherwise apply to another user's directory.
  if (st.st_uid != ::geteuid()) {
    *why = path + ": belongs to another user";
    return false;
  }
  // The mask covers the set-id and sticky bits as well, so 02700 is also brought back to 0700.
  if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  // Mode and owner can be right and writing still be impossible, as on a read-only mount.
  if (::access(path.c_str(), W_OK | X_OK) != 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> RunDirectoryCandidates(std::string_view data_dir) {
  std::vector<std::string> dirs;
  if (std::string runtime = FirstRuntimeDirectory(); !runtime.empty()) dirs.push_back(std::move(runtime));
  dirs.emplace_back(kSystemRunDirectory);
  dirs.push_back(DataRunDirectory(data_dir));
  return dirs;
}

// The first usable candidate wins. On failure the error joins the reason for each one with "; ";
// error may be null, path may not.
bool OpenRunDirectory(std::string_view data_dir, std::string* path, std::string* error) {
  std::string reasons;
  for (const std::string& dir : RunDirectoryCandidates(data_dir)) {
    std::string why;
    if (MakeOwnerOnly(dir, &why)) {
      *path = dir;
      return true;
    }
    if (!reasons.empty()) reasons += "; ";
    reasons += why;
  }
  if (error) *error = "no run directory: " + reasons;
  return false;
}

std::string RunFileName(std::string_view data_dir, std::string_view kind, int node, std::string_view suffix) {
  std::string dir(data_dir.empty() ? std::string_view(".") : data_dir);
  char real[PATH_MAX];
  // Resolving the path gives one key for every spelling of the same directory, links included. If
  // that fails, the text as given is hashed.
  if (::realpath(dir.c_str(), real)) dir = real;
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : dir) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  char key[16];
  std::snprintf(key, sizeof key, "%08x", static_cast<unsigned>(hash));
  return std::string(kind) + "-" + key + "-" + std::to_string(node) + std::string(suffix);
}

std::string ConsoleSocketName(std::string_view data_dir, int node) {
  return RunFileName(data_dir, "console", node, ".sock");
}

// Only checks that the name exists, not that a node is still running behind it.
std::string FindRunFile(std::string_view data_dir, std::string_view name) {
  for (const std::string& dir : RunDirectoryCandidates(data_dir)) {
    const std::string path = dir + "/" + std::string(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return path;
  }
  return {};
}

}  // namespace qo::platform
