// A forwarding files service for tests: passes every call to another Files and
// fails the Nth call of the chosen kinds with a chosen errno (ENOSPC for a full
// disk, EACCES for a file held elsewhere), so failure paths can be walked.
#pragma once

#include <string>
#include <utility>

#include "platform/files.h"

namespace qo::platform {

enum FileOp : unsigned {
  kOpStat = 1u << 0,
  kOpList = 1u << 1,
  kOpRead = 1u << 2,
  kOpWrite = 1u << 3,
  kOpRemove = 1u << 4,
  kOpRename = 1u << 5,
  kOpMakeDirectory = 1u << 6,
  kOpFreeSpace = 1u << 7,
  kOpChangeDirectory = 1u << 8,
  kOpChanges = kOpWrite | kOpRemove | kOpRename | kOpMakeDirectory,
  kOpAll = 0x1ff,
};

class FaultyFiles final : public Files {
 public:
  explicit FaultyFiles(Files& inner) : inner_(inner) {}

  // The nth (1-based, counted from now) call of a kind in `ops` fails with `err`
  // without reaching the inner service; with `sticky` every later one fails too.
  void FailNth(int nth, int err, unsigned ops = kOpAll, bool sticky = false);
  // Only calls on paths that contain `part` count and fail (every path when empty),
  // so a test can fill the disk for one file and still have the activity log.
  void OnlyPathsContaining(std::string part) { path_part_ = std::move(part); }
  void Heal() { fail_at_ = 0; }
  int Calls() const { return calls_; }  // calls of the armed kinds since FailNth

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
  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  bool IsSymbolicLink(const std::string& path) override { return inner_.IsSymbolicLink(path); }

 private:
  // 0 to go ahead, else the injected error.
  int Fault(FileOp op, const std::string& path);

  Files& inner_;
  unsigned ops_ = 0;
  int fail_at_ = 0;  // 0: not armed
  int err_ = 0;
  bool sticky_ = false;
  int calls_ = 0;
  std::string path_part_;
};

}  // namespace qo::platform
