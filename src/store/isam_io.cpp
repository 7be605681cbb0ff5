// Host file access for the keyed record service over the positioned files of the
// platform: whole reads and writes at an offset, sizes, opening, naming and the
// coordination-file lock. Failures become 10140 with the DOS function the call
// stands for and the host errno.
#include <cerrno>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/path_resolve.h"
#include "platform/positioned_file.h"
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

bool ReadAt(const File& file, int64_t offset, void* data, size_t n, size_t* got) {
  size_t done = 0;
  if (const int err = file->ReadAt(offset, data, n, &done)) return HostFail(kDosRead, err);
  if (got) *got = done;
  return true;
}

namespace {

bool ReadKnownBytes(const File& file, int64_t known_bytes, int64_t offset, void* data, size_t n, size_t* got) {
  if (file->ReadMapped(offset, data, n, known_bytes)) {
    if (got) *got = n;
    return true;
  }
  return ReadAt(file, offset, data, n, got);
}

}  // namespace

// What this process knows each file to hold: the slots the data header gives out
// (LoadHeaders checked the file is that long, and within one data file they only
// grow), and the whole page groups of the index.
bool ReadData(FileSet& set, int64_t offset, void* data, size_t n, size_t* got) {
  const int64_t known = set.cache_valid ? (static_cast<int64_t>(set.data.slots) + 1) * set.data.record_length : 0;
  return ReadKnownBytes(set.data_file, known, offset, data, n, got);
}

bool ReadIndex(FileSet& set, int64_t offset, void* data, size_t n, size_t* got) {
  const int64_t known = set.cache_valid ? set.index_groups * set.geometry.group_size : 0;
  return ReadKnownBytes(set.index_file, known, offset, data, n, got);
}

bool WriteAt(const File& file, int64_t offset, const void* data, size_t n) {
  if (const int err = file->WriteAt(offset, data, n)) return HostFail(kDosWrite, err);
  return true;
}

bool FileSize(const File& file, int64_t* size) {
  if (const int err = file->Size(size)) return HostFail(kDosSeek, err);
  return true;
}

bool Truncate(const File& file, int64_t size) {
  if (const int err = file->Truncate(size)) return HostFail(kDosCreate, err);
  return true;
}

std::string SetFile(const std::string& name, const char* extension) {
  // Found on the host filesystem, which the positioned files have no listing of;
  // an in-memory instance sees names as they are given.
  static platform::PosixFiles host_files;
  std::string wanted = name + "." + extension;
  const platform::ResolvedPath resolved = platform::ResolvePath(wanted, platform::CurrentDriveMap(), host_files);
  if (resolved.result == platform::Resolution::kFound || resolved.result == platform::Resolution::kNewName)
    return resolved.host_path;
  return wanted;
}

bool Exists(const std::string& path) { return platform::CurrentPositionedFiles().Exists(path); }

}  // namespace isam

std::string SetFilePath(const std::string& name, const char* extension) { return isam::SetFile(name, extension); }

namespace isam {

bool RemoveFile(const std::string& path) {
  if (const int err = platform::CurrentPositionedFiles().Remove(path)) return HostFail(kDosDelete, err, path);
  return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (const int err = platform::CurrentPositionedFiles().Rename(from, to)) return HostFail(kDosRename, err, from);
  return true;
}

File OpenFile(const std::string& path, bool create, bool read_only) {
  const platform::OpenMode mode = create      ? platform::OpenMode::kCreate
                                  : read_only ? platform::OpenMode::kRead
                                              : platform::OpenMode::kReadWrite;
  File file;
  if (const int err = platform::CurrentPositionedFiles().Open(path, mode, &file)) {
    HostFail(create ? kDosCreate : kDosOpen, err, path);
    return nullptr;
  }
  return file;
}

void CloseFile(File& file) { file.reset(); }

// The lock belongs to this open of the coordination file, so two opens in one
// process conflict like two nodes (see PositionedFile::Lock).
bool TryLock(const File& file, LockKind kind, bool* conflict) {
  *conflict = false;
  for (int attempt = 0;; ++attempt) {
    const int err = file->Lock(kind == LockKind::kExclusive);
    if (err == 0) return true;
    if (err != EAGAIN) return HostFail(kDosLock, err);
    if (attempt >= Retry().retries) {
      *conflict = true;
      return false;
    }
    platform::WaitUntil(0, platform::CurrentClock().NowMs() + Retry().pause_ms);
  }
}

void Unlock(const File& file) {
  if (file) file->Unlock();
}

}  // namespace isam
}  // namespace qo::store
