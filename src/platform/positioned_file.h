// Files read and written at an offset, with the advisory lock the keyed record
// service coordinates nodes by: one small interface, its Linux implementation, an
// in-memory one, a forwarding one that injects faults, and the installed instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qo::platform {

// Every operation answers 0 or an errno value (ENOENT, ENOSPC, EAGAIN ...).

// One open of a file.
class PositionedFile {
 public:
  virtual ~PositionedFile() = default;
  // Up to n bytes from `offset` into data; *got is how many arrived, fewer than n
  // only at the end of the file.
  [[nodiscard]] virtual int ReadAt(int64_t offset, void* data, size_t n, size_t* got) = 0;
  // All n bytes at `offset`; after a failure some of them may have been written.
  [[nodiscard]] virtual int WriteAt(int64_t offset, const void* data, size_t n) = 0;
  // Makes the disk hold room for bytes [offset, offset + n) of the file without
  // changing its size, so that writing them later cannot find the disk full: a
  // full disk answers ENOSPC here, before any byte of a change is written. 0 as
  // well where the file system cannot set room aside (a write may then still fail).
  [[nodiscard]] virtual int Reserve(int64_t /*offset*/, int64_t /*n*/) { return 0; }
  [[nodiscard]] virtual int Size(int64_t* size) = 0;
  [[nodiscard]] virtual int Truncate(int64_t size) = 0;
  [[nodiscard]] virtual int Sync() = 0;
  // A non-blocking lock of the file's first byte that belongs to this open: it
  // conflicts with every other open of the file, in this process or another (on
  // this machine or another that mounts the file). EAGAIN when one holds a
  // conflicting lock. Closing the open drops it.
  [[nodiscard]] virtual int Lock(bool exclusive) = 0;
  virtual void Unlock() = 0;
  // The file's first `bytes` bytes (the file grows to that length when shorter)
  // as memory shared with every other open of the file, so that a store by one
  // process is seen by all at once; valid while this open lives. nullptr when the
  // file cannot be shared that way: on a network file system other machines would
  // not see the stores, so only a file on a local file system is mapped.
  virtual void* MapShared(size_t /*bytes*/) { return nullptr; }
  // Copies n bytes at `offset` out of a read-only shared mapping of the file, made
  // or grown here to cover at least the first `valid_bytes` (which the caller knows
  // the file to hold; offset + n must lie within them). Coherent with WriteAt at
  // once on the file systems MapShared accepts. False (nothing promised about data)
  // where the file cannot be mapped that way, or when the mapped pages are gone
  // because something cut the file shorter meanwhile: then ReadAt is the way.
  virtual bool ReadMapped(int64_t /*offset*/, void* /*data*/, size_t /*n*/, int64_t /*valid_bytes*/) {
    return false;
  }
};

enum class OpenMode {
  kRead,       // an existing file, read only
  kReadWrite,  // an existing file
  kCreate,     // read and write, created (owner-only) when missing
};

// Opens files by host path and names them.
class PositionedFiles {
 public:
  virtual ~PositionedFiles() = default;
  [[nodiscard]] virtual int Open(const std::string& path, OpenMode mode,
                                 std::unique_ptr<PositionedFile>* file) = 0;
  [[nodiscard]] virtual bool Exists(const std::string& path) = 0;
  [[nodiscard]] virtual int Remove(const std::string& path) = 0;
  // Replaces `to` when it exists, as rename(2) does.
  [[nodiscard]] virtual int Rename(const std::string& from, const std::string& to) = 0;
};

// The Linux filesystem: pread/pwrite on descriptors, open-file-description locks.
class PosixPositionedFiles final : public PositionedFiles {
 public:
  int Open(const std::string& path, OpenMode mode, std::unique_ptr<PositionedFile>* file) override;
  bool Exists(const std::string& path) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
};

// Files kept in memory, by path; the opens of one path share its bytes and its
// lock, so two opens conflict as two nodes would. Files outlive their opens.
class MemoryPositionedFiles final : public PositionedFiles {
 public:
  struct Node;
  MemoryPositionedFiles();
  ~MemoryPositionedFiles() override;
  int Open(const std::string& path, OpenMode mode, std::unique_ptr<PositionedFile>* file) override;
  bool Exists(const std::string& path) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  // The bytes of a file (empty when there is none), for tests to look at or patch.
  std::string Bytes(const std::string& path) const;
  void SetBytes(const std::string& path, const std::string& bytes);

 private:
  std::map<std::string, std::shared_ptr<Node>> files_;
};

// Forwards to another instance and fails chosen calls of the files it opens: the
// Nth write with an errno (ENOSPC for a full disk), optionally after writing the
// first half of its bytes (a short, torn write); every write that needs room the
// files do not hold yet (a disk that is full); and locks as if another node held
// them.
class FaultyPositionedFiles final : public PositionedFiles {
 public:
  explicit FaultyPositionedFiles(PositionedFiles& inner) : inner_(inner) {}
  // The nth (1-based, counted from now) WriteAt or Reserve of any file opened here
  // fails with `err`; with `short_write` the first half of a write's bytes reach the
  // file first; with `sticky` every later one fails the same way.
  void FailNthWrite(int nth, int err, bool short_write = false, bool sticky = false);
  // While full, a file may not grow past its size or the room reserved for it: a
  // Reserve beyond that answers ENOSPC, and a WriteAt writes what fits and answers
  // ENOSPC, as on a disk with no free block left.
  void FillDisk(bool full) { disk_full_ = full; }
  // While on, every Lock answers EAGAIN: another node holds the file.
  void HoldLocksElsewhere(bool held) { locks_held_elsewhere_ = held; }
  // Every Open of a path ending in `path_end` answers `err` (EACCES: a file the
  // node's user may not write).
  void FailOpens(const std::string& path_end, int err) {
    open_fault_path_ = path_end;
    open_fault_err_ = err;
  }
  void Heal();                            // no more faults (the disk has room again)
  int Writes() const { return writes_; }  // WriteAt calls since FailNthWrite

  int Open(const std::string& path, OpenMode mode, std::unique_ptr<PositionedFile>* file) override;
  bool Exists(const std::string& path) override { return inner_.Exists(path); }
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;

 private:
  class File;
  friend class File;
  // 0 to go ahead, else the injected errno; *short_write says how.
  int WriteFault(bool* short_write);

  PositionedFiles& inner_;
  int fail_at_ = 0;  // 0: not armed
  int err_ = 0;
  bool short_write_ = false;
  bool sticky_ = false;
  int writes_ = 0;
  bool locks_held_elsewhere_ = false;
  std::string open_fault_path_;
  int open_fault_err_ = 0;
  bool disk_full_ = false;
  std::map<std::string, int64_t> reserved_end_;  // by path: the end of the room reserved
};

// For a fatal-signal handler installed after the read mapping's own: on a SIGBUS
// raised inside a copy out of a read mapping, ends that copy (the read answers
// false) and does not return; otherwise returns, and the handler goes on.
void EscapeMappedCopyFault(int signal_number);

// The instance the keyed record service uses; PosixPositionedFiles unless a test
// installs another.
PositionedFiles& CurrentPositionedFiles();
void InstallPositionedFiles(PositionedFiles* files);  // nullptr restores the Linux one

}  // namespace qo::platform
