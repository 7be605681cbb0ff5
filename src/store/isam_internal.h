// Internals shared by the keyed record service's files: the open file set, the
// result state, host I/O wrappers, lock sessions, the page cache and the B-tree.
// Only src/store/isam_*.cpp and keyed_store.cpp include this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/positioned_file.h"
#include "store/isam_layout.h"
#include "store/keyed_store.h"

namespace qo::store {

namespace isam {

// ---- Result state (isam_status.cpp) -----------------------------------------------
void SetOk();
bool Fail(int code);  // sets the code, returns false
// 10140 with the function, the errno and, when known, the host file it was on.
bool HostFail(int dos_func, int host_errno, const std::string& path = {});

// ---- Host files (isam_io.cpp), through platform::CurrentPositionedFiles(); each
// reports a host failure itself --------------------------------------------------
using File = std::unique_ptr<platform::PositionedFile>;
// Reads exactly n bytes; *got receives what was there (short at end of file).
bool ReadAt(const File& file, int64_t offset, void* data, size_t n, size_t* got);
bool WriteAt(const File& file, int64_t offset, const void* data, size_t n);
bool FileSize(const File& file, int64_t* size);
bool Truncate(const File& file, int64_t size);
bool Exists(const std::string& path);
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);  // replaces `to`
// The host path of name + extension ("DAT", "IX", "DIA", "SAV"): found without regard
// to case when the exact name is missing, as every file of the system is.
std::string SetFile(const std::string& name, const char* extension);
File OpenFile(const std::string& path, bool create, bool read_only);  // nullptr: host failure set
void CloseFile(File& file);

// ---- Lock primitives (isam_io.cpp) ------------------------------------------------
enum class LockKind { kShared, kExclusive };
// Non-blocking lock of the coordination file (retried per SetShareRetry). False with
// no code set when another process holds a conflicting lock; host failures set 10140.
bool TryLock(const File& file, LockKind kind, bool* conflict);
void Unlock(const File& file);

}  // namespace isam

struct Cursor {
  bool cleared = true;
  isam::Item at;  // the item last returned
};

struct KeyState {
  KeyDefinition definition;
  isam::KeyHeader header;
  bool header_dirty = false;
  std::unordered_map<int32_t, isam::Page> pages;  // decoded pages read or changed
  std::unordered_set<int32_t> dirty;              // pages to write at flush
  std::unordered_map<int32_t, int32_t> freed;     // freed page -> next free, unwritten
  Cursor cursor;
};

enum class Session { kNone, kShared, kExclusive };

struct FileSet {
  std::string name;
  bool network = false;
  isam::File data_file;
  isam::File index_file;
  isam::File lock_file;
  isam::DataHeader data;
  bool data_dirty = false;
  isam::Geometry geometry;
  std::vector<KeyState> keys;
  int64_t index_groups = 0;  // whole page groups present in the index file
  Session session = Session::kNone;
  bool locked_by_me = false;  // LockFileSet holds the exclusive lock
  bool read_held = false;     // LockFileSetShared holds a shared lock across calls
  bool cache_valid = false;   // headers and pages match the files as last seen
  bool writing = false;       // this session has set the write state on disk
  bool poisoned = false;      // a write failed half-way: the write state stays set
  // How far this process has set aside room on the disk for each file to grow.
  int64_t data_room_end = 0;
  int64_t index_room_end = 0;
  uint32_t change_count = 0;  // key 1's change count when the cache was filled
  size_t cached_pages = 0;
  size_t cache_limit = 0;  // pages kept between operations
  // The change counter in the mapped coordination file (nullptr where it cannot be
  // shared, as on a network file system), and its value when this process last
  // saw the set under a lock with its cache current.
  uint64_t* change_counter = nullptr;
  uint64_t seen_change = 0;
  bool seen_valid = false;
};

namespace isam {

// ---- Sessions (isam_session.cpp) --------------------------------------------------
// Every operation runs in a session: under LockFileSet's exclusive lock, or under a
// lock taken for this one call (shared for reads, exclusive for writes). Opening a
// session re-reads key 1's header: a change count other than the cached one drops
// every cached header and page; a write state left on disk by a writer that no
// longer holds the lock means the set is half-written (10010).
bool BeginRead(FileSet& set);
// What the change a write session begins with may add to the files. Its room on the
// disk is set aside before the first byte is written (see ReserveGrowth): kKeys for
// a new key, kRecordAndKeys for a new record, which gets its keys next. A key
// removed (kKeysIfRoom) is mostly put back changed, so room for that is asked too;
// the removal itself needs none, and goes ahead on a disk without it.
enum class Growth { kNone, kKeysIfRoom, kKeys, kRecordAndKeys };
bool BeginWrite(FileSet& set, Growth growth);
// Ends a call's session: a write session flushes; the lock taken for the call goes.
bool EndSession(FileSet& set, bool ok);
// Writes pages, headers and finally key 1's header with the clean state.
bool FlushChanges(FileSet& set);
// LockFileSet / UnlockFileSet: the exclusive lock held across calls (10332 when
// another process holds it); releasing flushes first.
bool TakeSetLock(FileSet& set);
bool ReleaseSetLock(FileSet& set);
// LockFileSetShared / UnlockFileSetShared: a shared lock held across read calls.
bool TakeSharedHold(FileSet& set);
void ReleaseSharedHold(FileSet& set);
// Runs a read operation's body. Without any lock when this process's cache is
// current (the mapped change counter is even and where this process last saw it)
// and the counter has not moved when the body is done; else (or when it moved)
// under the shared lock as always, with `cursor` (when given) and the cache as they
// were before the attempt. The body reports its own result.
template <typename Body>
bool RunRead(FileSet& set, Cursor* cursor, Body&& body);
// RunRead's steps around a body run without a lock: whether it may (and the counter
// seen first), whether the counter still stands after it, and the undoing when not.
bool UnlockedReadMayStart(FileSet& set, uint64_t* counter_before);
bool UnlockedReadStood(const FileSet& set, uint64_t counter_before);
void UnlockedReadTorn(FileSet& set);
// The coordination file (extension DIA): the lock is on its first byte, and its
// first 8 bytes hold the change counter, in this machine's byte order (only nodes
// of one machine share the mapping).
inline constexpr size_t kCoordinationBytes = 8;
// The mapped change counter of a coordination file: odd while a process holds the
// set's exclusive lock, even otherwise, one up at every take and release. nullptr
// when the file cannot be mapped for every process to see.
uint64_t* MapChangeCounter(const File& lock_file);
void BeginChange(uint64_t* counter);    // under the exclusive lock just taken
uint64_t EndChange(uint64_t* counter);  // before that lock goes; the new value
// Reads of the data and index files for the cache and the record reads: out of a
// read-only shared mapping where the file system shares one (no system call once
// mapped) within the bytes this process knows the file to hold, else (and for
// anything past them) by ReadAt. Writes always go through WriteAt.
bool ReadData(FileSet& set, int64_t offset, void* data, size_t n, size_t* got);
bool ReadIndex(FileSet& set, int64_t offset, void* data, size_t n, size_t* got);
// Re-reads the headers from disk and checks them (10010 on damage).
bool LoadHeaders(FileSet& set);
void DropCache(FileSet& set);

// ---- Pages (isam_pages.cpp) -------------------------------------------------------
// The page of key k (0-based), read and checked on first use; nullptr with 10010.
Page* GetPage(FileSet& set, int k, int32_t page);
void MarkDirty(FileSet& set, int k, int32_t page);
// A page number for key k, from the free chain or one past the pages given out.
int32_t AllocatePage(FileSet& set, int k);
void FreePage(FileSet& set, int k, int32_t page);
bool WritePages(FileSet& set);

// ---- B-tree (isam_btree.cpp) ------------------------------------------------------
bool TreeInsert(FileSet& set, int k, const Item& item);  // 10230 when present
bool TreeDelete(FileSet& set, int k, const Item& item);  // 10220 when absent
enum class Seek { kAtOrAbove, kAbove, kBelow, kFirst, kLast };
// The item the seek finds; nullopt with no code set when there is none, or with
// 10010 set when a page is damaged.
std::optional<Item> TreeSeek(FileSet& set, int k, const Item& target, Seek how);

template <typename Body>
bool RunRead(FileSet& set, Cursor* cursor, Body&& body) {
  uint64_t before = 0;
  if (UnlockedReadMayStart(set, &before)) {
    const Cursor saved = cursor ? *cursor : Cursor{};
    const bool ok = body();
    if (UnlockedReadStood(set, before)) return ok;
    // A writer came meanwhile: what was read may be torn. Again, under the lock.
    if (cursor) *cursor = saved;
    UnlockedReadTorn(set);
  }
  if (!BeginRead(set)) return false;
  const bool ok = body();
  return EndSession(set, ok);
}

}  // namespace isam
}  // namespace qo::store
