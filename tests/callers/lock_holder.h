// A second process that holds a file set's lock until the test lets it go, as
// another node in the middle of a write would (or, shared, in the middle of a walk:
// others read on but cannot write).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "callers/caller_store.h"
#include "store/keyed_store.h"

namespace qo::callers::testing {

class LockHolder {
 public:
  explicit LockHolder(const std::string& file_set, bool shared = false) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      CloseDatabases();  // the parent's handles; this process opens its own
      char c = 'F';
      if (store::InitManager(0, 1 << 20, 0) > 0) {
        store::FileSet* set = store::OpenFileSet(file_set, false);
        if (set && (shared ? store::LockFileSetShared(set) : store::LockFileSet(set))) c = 'L';
      }
      (void)!write(ready[1], &c, 1);
      (void)!read(release[0], &c, 1);  // returns when the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char c = 0;
    if (pid_ > 0 && read(ready[0], &c, 1) == 1) locked_ = c == 'L';
    close(ready[0]);
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return locked_; }
  void Release() {
    if (release_fd_ >= 0) close(release_fd_);
    release_fd_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool locked_ = false;
};

}  // namespace qo::callers::testing
