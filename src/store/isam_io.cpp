// Host file access for the keyed record service: whole reads and writes at an
// offset, sizes, opening and the coordination-file lock. Failures become 10140
// with the DOS function the call stands for and the host errno.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/path_resolve.h"
#include "store/isam_internal.h"

namespace qo::store {
namespace {

struct ShareRetry {
  int retries = 0;
  int pause_ms = 0;
};

ShareRetry& Retry() {
  static ShareRetry retry;
  return retry;
}

}  // namespace

void SetShareRetry(int retries, int pause_ms) {
  Retry().retries = retries < 0 ? 0 : retries;
  Retry().pause_ms = pause_ms < 0 ? 0 : pause_ms;
}

namespace isam {

bool ReadAt(int fd, int64_t offset, void* data, size_t n, size_t* got) {
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return HostFail(kDosRead, errno);
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  if (got) *got = done;
  return true;
}

bool WriteAt(int fd, int64_t offset, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return HostFail(kDosWrite, errno);
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

bool FileSize(int fd, int64_t* size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return HostFail(kDosSeek, errno);
  *size = st.st_size;
  return true;
}

std::string SetFile(const std::string& name, const char* extension) {
  // Always the real filesystem: the files are used through descriptors here.
  static platform::PosixFiles host_files;
  const std::string wanted = name + "." + extension;
  const platform::ResolvedPath resolved = platform::ResolvePath(wanted, platform::CurrentDriveMap(), host_files);
  if (resolved.result == platform::Resolution::kFound || resolved.result == platform::Resolution::kNewName)
    return resolved.host_path;
  return wanted;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

int OpenFile(const std::string& path, bool create, bool read_only) {
  int flags = read_only ? O_RDONLY : O_RDWR;
  if (create) flags |= O_CREAT;
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) HostFail(create ? kDosCreate : kDosOpen, errno);
  return fd;
}

void CloseFile(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Open-file-description locks: they belong to this open of the file, so two opens
// in one process conflict like two nodes, and closing some other descriptor of the
// file does not drop them. A forked child shares its parent's open, so a child that
// is to act as another node opens the set itself.
bool TryLock(int fd, LockKind kind, bool* conflict) {
  *conflict = false;
  for (int attempt = 0;; ++attempt) {
    struct flock lock {};
    lock.l_type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return HostFail(kDosLock, errno);
    if (attempt >= Retry().retries) {
      *conflict = true;
      return false;
    }
    platform::WaitUntil(0, platform::CurrentClock().NowMs() + Retry().pause_ms);
  }
}

void Unlock(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  fcntl(fd, F_OFD_SETLK, &lock);
}

}  // namespace isam
}  // namespace qo::store
