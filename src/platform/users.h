// Who the program runs as and who owns a file: the name of the effective user, the
// owner of a path, and whether this user may write into a directory. The tools use
// it to keep the data directory's owner on what they create; start-up and the
// configuration check use it to name a directory the node cannot write.
#pragma once

#include <sys/types.h>
#include <string>

namespace qo::platform {

// The effective user's login name, or "uid N" when it has none.
std::string CurrentUserName();
bool RunningAsRoot();

// The owner of `path` (uid, gid and login name); false when it cannot be looked at.
struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
};
bool OwnerOf(const std::string& path, Owner* owner);

// This user may create files in the directory `path` (write and search rights).
bool DirectoryWritable(const std::string& path);

}  // namespace qo::platform
