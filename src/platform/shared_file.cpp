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

LockProbe ProbeHeldLock(const std::string& host_path) {
  const int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return LockProbe::kUnknown;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int rc = 0;
  while ((rc = fcntl(fd, F_OFD_GETLK, &lock)) != 0 && errno == EINTR) {
  }
  close(fd);
  if (rc != 0) return LockProbe::kUnknown;
  return lock.l_type == F_UNLCK ? LockProbe::kFree : LockProbe::kHeld;
}

int TakeOwnFileText(const std::string& host_path, std::string* content) {
  content->clear();
  // Looked at read-only first: an empty file is left unopened for writing, so its
  // watch (change_watch.h) does not fire for the look.
  const int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ELOOP ? EPERM : errno;
  struct stat st {};
  int err = fstat(fd, &st) != 0 ? errno : 0;
  if (err == 0 && (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0)) err = EPERM;
  if (err != 0 || st.st_size == 0) {
    close(fd);
    return err;
  }
  const int wfd = open(host_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat wst {};
  if (wfd < 0)
    err = errno == ELOOP ? EPERM : errno;
  else if (fstat(wfd, &wst) != 0)
    err = errno;
  else if (wst.st_dev != st.st_dev || wst.st_ino != st.st_ino)
    err = EPERM;  // replaced meanwhile
  if (err == 0) err = LockWait(wfd, LOCK_EX);
  if (err == 0) err = ReadAll(fd, content);
  if (err == 0 && !content->empty() && ftruncate(wfd, 0) != 0) err = errno;
  if (wfd >= 0) close(wfd);
  close(fd);
  if (err != 0) content->clear();
  return err;
}

int AppendOwnFileText(const std::string& host_path, const std::string& text) {
  const int fd = open(host_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  // One the reader would refuse (another user's, writable by others) gets nothing.
  struct stat st {};
  int err = fstat(fd, &st) != 0 ? errno : 0;
  if (err == 0 && (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0)) err = EPERM;
  if (err == 0) err = LockWait(fd, LOCK_EX);
  size_t at = 0;
  while (err == 0 && at < text.size()) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      err = errno;
    else
      at += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && err == 0) err = errno;
  return err;
}

int64_t OwnUserId() { return static_cast<int64_t>(geteuid()); }

bool OwnerIdOf(const std::string& host_path, int64_t* uid) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return false;
  *uid = static_cast<int64_t>(st.st_uid);
  return true;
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
