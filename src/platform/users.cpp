// Users and owners through getpwuid, stat and access (see users.h).
#include "platform/users.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qo::platform {
namespace {

std::string NameOf(uid_t uid) {
  // The name is copied into a string at once, because getpwuid returns storage that a later call
  // may overwrite. A uid without an entry, say 1005, comes back as "uid 1005".
  if (const passwd* pw = ::getpwuid(uid); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace

std::string CurrentUserName() { return NameOf(::geteuid()); }

bool RunningAsRoot() { return ::geteuid() == 0; }

bool OwnerOf(const std::string& path, Owner* owner) {
  struct stat st {};
  // A failed stat leaves *owner untouched, so callers must test the result first.
  if (::stat(path.c_str(), &st) != 0) return false;
  owner->uid = st.st_uid;
  owner->gid = st.st_gid;
  owner->name = NameOf(st.st_uid);
  return true;
}

bool DirectoryWritable(const std::string& path) { return ::access(path.c_str(), W_OK | X_OK) == 0; }

}  // namespace qo::platform
