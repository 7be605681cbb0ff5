// PosixFiles: the files service on Linux system calls. Every call retries on EINTR
// and reports errno; nothing here knows about drives, case or DOS names.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace qo::platform {

namespace {

// Implements file operations as thin wrappers that turn each system call's failure into a returned
// errno value, with 0 for success. One static object is the default service, and current_files is
// the shared pointer through which callers reach whichever service is installed. Read, ReadPart
// and Write open through OpenRetrying, loop over partial transfers and close the descriptor before
// returning. Reads and listings clear their output first, so after an error it holds only what
// arrived before the failure.
PosixFiles posix_files;
Files* current_files = &posix_files;

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A zero-byte write makes no progress, so it is reported as a full disk; looping on it could
    // go on forever.
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

int PosixFiles::Stat(const std::string& path, FileInfo* info) {
  struct stat st;
  // stat follows links, so a link to a directory reports as a directory; IsSymbolicLink uses lstat
  // to see the link itself.
  if (::stat(path.c_str(), &st) != 0) return errno;
  info->is_directory = S_ISDIR(st.st_mode);
  info->is_regular = S_ISREG(st.st_mode);
  // Only the owner's write bit counts, not whether this process may write: mode 0444 is read-only,
  // 0644 is not.
  info->read_only = (st.st_mode & S_IWUSR) == 0;
  info->size = static_cast<uint64_t>(st.st_size);
  info->modified = static_cast<int64_t>(st.st_mtime);
  return 0;
}

bool PosixFiles::IsSymbolicLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int PosixFiles::List(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return errno;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it starts
  // at 0 and is saved before closedir can change it.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  const int err = errno;
  ::closedir(d);
  return err;
}

int PosixFiles::Read(const std::string& path, std::string* content) {
  content->clear();
  const int fd = OpenRetrying(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return errno;
  char buffer[65536];
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    content->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return err;
}

int PosixFiles::ReadPart(const std::string& path, uint64_t offset, size_t max, std::string* content) {
  content->clear();
  const int fd = OpenRetrying(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return errno;
  // The buffer is sized for the full request, then trimmed to what came. With max 100 and 30 bytes
  // left after offset, pread gives 30, then 0, and content ends at 30 bytes with result 0.
  content->resize(max);
  size_t got = 0;
  int err = 0;
  while (got < max) {
    const ssize_t n = ::pread(fd, content->data() + got, max - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  content->resize(got);
  ::close(fd);
  return err;
}

int PosixFiles::Write(const std::string& path, std::string_view bytes, WriteMode mode, FileAccess access) {
  const int flags = O_WRONLY | O_CREAT | (mode == WriteMode::kAppend ? O_APPEND : O_TRUNC);
  const mode_t perms = access == FileAccess::kOwnerOnly ? 0600 : 0666;
  const int fd = OpenRetrying(path.c_str(), flags, perms);
  if (fd < 0) return errno;
  int err = 0;
  // The mode given to open applies only when the file is created, so an existing file is narrowed
  // here, before any byte is written.
  if (access == FileAccess::kOwnerOnly && ::fchmod(fd, 0600) != 0) err = errno;
  if (err == 0) err = WriteAll(fd, bytes);
  // An earlier error wins over one from close. EINTR is ignored and close is not retried, because
  // Linux has already released the descriptor by then.
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

int PosixFiles::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

// Unlike Rename, this overwrites an existing target, and rename swaps it in atomically.
int Files::ReplaceFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixFiles::Rename(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // Filesystems without RENAME_NOREPLACE (some network mounts): test, then rename.
  struct stat st;
  // lstat makes a dangling link count as an existing target too.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixFiles::MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

// Counts the blocks open to unprivileged users, in fragment units: 1000 blocks of 4096 bytes give
// 4,096,000.
int PosixFiles::FreeSpace(const std::string& path, uint64_t* bytes) {
  struct statvfs vfs;
  if (::statvfs(path.empty() ? "." : path.c_str(), &vfs) != 0) return errno;
  *bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return 0;
}

int PosixFiles::ChangeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0 ? 0 : errno; }

std::string PosixFiles::CurrentDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

Files& CurrentFiles() { return *current_files; }
// Null puts the default service back. The pointer is not owned, so the object must outlive its
// installation.
void InstallFiles(Files* files) { current_files = files ? files : &posix_files; }

}  // namespace qo::platform
