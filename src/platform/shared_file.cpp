// Locked whole-file reads and rewrites over flock(2), and the process identity the
// shared records name.
#include "platform/shared_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qo::platform {
namespace {

int LockWait(int fd, int how) {
  while (flock(fd, how) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int ReadAll(int fd, std::string* content) {
  content->clear();
  if (lseek(fd, 0, SEEK_SET) < 0) return errno;
  char buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    content->append(buf, static_cast<size_t>(n));
  }
}

int WriteAll(int fd, const std::string& content, size_t old_size) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  // Cutting a file is costly on a journalled file system: only a shorter text needs it.
  if (content.size() < old_size && ftruncate(fd, static_cast<off_t>(content.size())) != 0) return errno;
  return 0;
}

}  // namespace

int ReadSharedFile(const std::string& path, std::string* content) {
  content->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  int err = LockWait(fd, LOCK_SH);
  if (err == 0) err = ReadAll(fd, content);
  close(fd);
  return err;
}

int UpdateSharedFile(const std::string& path, const std::function<std::string(const std::string&)>& change) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int err = LockWait(fd, LOCK_EX);
  std::string before;
  if (err == 0) err = ReadAll(fd, &before);
  if (err == 0) {
    const std::string after = change(before);
    // A rewrite that would not fit leaves the old text: room is made first by
    // growing the file, so a full disk fails before a byte of it is changed.
    if (after != before) {
      const int room = after.size() > before.size() ? posix_fallocate(fd, 0, static_cast<off_t>(after.size())) : 0;
      err = room == ENOSPC || room == EDQUOT || room == EFBIG ? room : WriteAll(fd, after, before.size());
    }
  }
  close(fd);  // drops the lock
  return err;
}

int64_t OwnProcessId() { return static_cast<int64_t>(getpid()); }

bool ProcessRuns(int64_t pid) {
  if (pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string OwnHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

}  // namespace qo::platform
