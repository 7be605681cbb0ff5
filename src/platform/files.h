// The files service: one small interface over the host filesystem (exact host
// paths, errno-style codes), its Linux implementation, and the installed instance
// that everything reads. Case-insensitive names, drives and DOS names build on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qo::platform {

// Codes are 0 for success or an errno value (ENOENT, EACCES, ENOSPC ...);
// support::FileResultFromErrno turns them into the codes the system shows.

struct FileInfo {
  bool is_directory = false;
  bool is_regular = false;  // a plain file (symbolic links are followed)
  bool read_only = false;   // the owner may not write it
  uint64_t size = 0;        // bytes
  int64_t modified = 0;     // seconds since 1970 (UTC)
};

enum class WriteMode { kTruncate, kAppend };
// Who may read a file the system creates: kShared as the umask allows, kOwnerOnly
// (0600) for files that hold passwords; an existing file opened kOwnerOnly is
// brought down to 0600 too.
enum class FileAccess { kShared, kOwnerOnly };

class Files {
 public:
  virtual ~Files() = default;
  [[nodiscard]] virtual int Stat(const std::string& path, FileInfo* info) = 0;
  // Names in `dir` without "." and "..", in no particular order.
  [[nodiscard]] virtual int List(const std::string& dir, std::vector<std::string>* names) = 0;
  [[nodiscard]] virtual int Read(const std::string& path, std::string* content) = 0;
  // Up to `max` bytes from byte `offset` on (fewer at the end; none past it), so a
  // large file can be streamed. The plain form reads the whole file and cuts it.
  [[nodiscard]] virtual int ReadPart(const std::string& path, uint64_t offset, size_t max, std::string* content) {
    std::string whole;
    if (int err = Read(path, &whole)) return err;
    *content = offset < whole.size() ? whole.substr(static_cast<size_t>(offset), max) : std::string();
    return 0;
  }
  // Creates the file when missing; writes all of `bytes` or reports why not.
  [[nodiscard]] virtual int Write(const std::string& path, std::string_view bytes, WriteMode mode,
                                  FileAccess access) = 0;
  [[nodiscard]] virtual int Remove(const std::string& path) = 0;  // files only
  // Refuses (EEXIST) when `to` exists: a rename never replaces a file.
  [[nodiscard]] virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Renames `from` over `to` in one step, replacing it: a reader finds the old file
  // or the new one, never neither (files written whole beside their place first).
  [[nodiscard]] virtual int ReplaceFile(const std::string& from, const std::string& to);
  [[nodiscard]] virtual int MakeDirectory(const std::string& path) = 0;
  // Bytes an unprivileged writer may still use on the filesystem holding `path`.
  [[nodiscard]] virtual int FreeSpace(const std::string& path, uint64_t* bytes) = 0;
  [[nodiscard]] virtual int ChangeDirectory(const std::string& path) = 0;
  virtual std::string CurrentDirectory() = 0;  // absolute; empty when unreadable
  // True when `path` itself is a symbolic link (not followed), so a walk of a tree
  // can leave links out; a service without links has none.
  virtual bool IsSymbolicLink(const std::string& /*path*/) { return false; }
};

// The Linux filesystem.
class PosixFiles final : public Files {
 public:
  int Stat(const std::string& path, FileInfo* info) override;
  int List(const std::string& dir, std::vector<std::string>* names) override;
  int Read(const std::string& path, std::string* content) override;
  int ReadPart(const std::string& path, uint64_t offset, size_t max, std::string* content) override;
  int Write(const std::string& path, std::string_view bytes, WriteMode mode, FileAccess access) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int MakeDirectory(const std::string& path) override;
  int FreeSpace(const std::string& path, uint64_t* bytes) override;
  int ChangeDirectory(const std::string& path) override;
  std::string CurrentDirectory() override;
  bool IsSymbolicLink(const std::string& path) override;
};

// The service everything uses; PosixFiles unless a test installs another.
Files& CurrentFiles();
void InstallFiles(Files* files);  // nullptr restores the Linux filesystem

}  // namespace qo::platform
