// FaultyFiles: counts the armed kinds of call and fails the chosen one.
#include "platform/faulty_files.h"

namespace qo::platform {

// Injects errors into chosen file calls and hands the others on to the wrapped service. FailNth
// arms the fault and restarts the count; each overridden operation that can be made to fail asks
// Fault first and returns its error before the inner service is touched. A path filter set earlier
// stays in force when FailNth is called again.
void FaultyFiles::FailNth(int nth, int err, unsigned ops, bool sticky) {
  fail_at_ = nth;
  err_ = err;
  ops_ = ops;
  sticky_ = sticky;
  calls_ = 0;
}

int FaultyFiles::Fault(FileOp op, const std::string& path) {
  // Calls of other kinds, or on paths outside the filter, return before the count moves, so they
  // never shift which call fails.
  if (fail_at_ <= 0 || (ops_ & op) == 0) return 0;
  if (!path_part_.empty() && path.find(path_part_) == std::string::npos) return 0;
  ++calls_;
  // With nth 3, calls one and two pass and the third fails; the fourth passes again unless sticky
  // is set.
  if (calls_ == fail_at_ || (sticky_ && calls_ > fail_at_)) return err_;
  return 0;
}

int FaultyFiles::Stat(const std::string& path, FileInfo* info) {
  if (int err = Fault(kOpStat, path)) return err;
  return inner_.Stat(path, info);
}

int FaultyFiles::List(const std::string& dir, std::vector<std::string>* names) {
  if (int err = Fault(kOpList, dir)) return err;
  return inner_.List(dir, names);
}

int FaultyFiles::Read(const std::string& path, std::string* content) {
  if (int err = Fault(kOpRead, path)) return err;
  return inner_.Read(path, content);
}

int FaultyFiles::ReadPart(const std::string& path, uint64_t offset, size_t max, std::string* content) {
  // Shares kOpRead with Read, so whole and partial reads advance one count.
  if (int err = Fault(kOpRead, path)) return err;
  return inner_.ReadPart(path, offset, max, content);
}

int FaultyFiles::Write(const std::string& path, std::string_view bytes, WriteMode mode, FileAccess access) {
  if (int err = Fault(kOpWrite, path)) return err;
  return inner_.Write(path, bytes, mode, access);
}

int FaultyFiles::Remove(const std::string& path) {
  if (int err = Fault(kOpRemove, path)) return err;
  return inner_.Remove(path);
}

int FaultyFiles::Rename(const std::string& from, const std::string& to) {
  // Only the source name is held against the path filter; the target is not looked at.
  if (int err = Fault(kOpRename, from)) return err;
  return inner_.Rename(from, to);
}

int FaultyFiles::MakeDirectory(const std::string& path) {
  if (int err = Fault(kOpMakeDirectory, path)) return err;
  return inner_.MakeDirectory(path);
}

int FaultyFiles::FreeSpace(const std::string& path, uint64_t* bytes) {
  if (int err = Fault(kOpFreeSpace, path)) return err;
  return inner_.FreeSpace(path, bytes);
}

int FaultyFiles::ChangeDirectory(const std::string& path) {
  if (int err = Fault(kOpChangeDirectory, path)) return err;
  return inner_.ChangeDirectory(path);
}

}  // namespace qo::platform
