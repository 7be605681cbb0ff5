// Lock sessions of the keyed record service and its write order, which is what makes
// a file set survive a writer killed at any moment:
//
//   0. A write session first sets aside room on the disk for what its change may
//      add, so a full disk refuses the change before anything is written.
//   1. It then sets key 1's write state (index byte 21) to 1.
//   2. Record slots are written through at once, before any index page.
//   3. Flushing writes new page groups in full, then the changed pages and free-page
//      links, the other key headers, the data header, and last key 1's header with
//      the state back at 0 and the change count one up.
//
// A session, in any process, that finds the state at 1 while it holds the lock knows
// the writer died between 1 and 3 (a live writer holds the lock), and answers 10010:
// the set needs a rebuild, which reads every written slot back. A kill before 1 or
// after 3 leaves a consistent set. The change count tells every other process that
// its cached pages are stale: it reads key 1's header each time it takes the lock.
// (Against power loss the host would also have to keep this order on disk; nothing
// here syncs, as the nodes' data written through the host is safe from a killed
// process already.)
#include "store/isam_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace qo::store::isam {
namespace {

bool Damaged() { return Fail(kIsamIndexUnusable); }

bool ReadKey1Header(FileSet& set, KeyHeader* out) {
  uint8_t bytes[kKeyHeaderSize];
  size_t got = 0;
  if (!ReadAt(set.index_file, 0, bytes, sizeof bytes, &got)) return false;
  if (got < sizeof bytes) return Damaged();
  *out = DecodeKeyHeader(bytes);
  return true;
}

// Under a lock just taken: refuse a half-written set, refresh a stale cache.
bool Revalidate(FileSet& set) {
  KeyHeader key1;
  if (!ReadKey1Header(set, &key1)) return false;
  if (key1.state != kStateClean) return Damaged();
  if (set.cache_valid && key1.change_count == set.change_count) {
    if (set.cached_pages > set.cache_limit) {
      for (KeyState& key : set.keys) key.pages.clear();
      set.cached_pages = 0;
    }
    return true;
  }
  DropCache(set);
  return LoadHeaders(set);
}

// Pages an insert into a key of `pages` pages may add: one per level it splits and
// a new root. Every page but the root holds kMinItems or more items, so a tree of
// p pages has at most 1 + log(p) levels to the base kMinItems + 1.
int64_t PagesAnInsertMayAdd(int32_t pages) {
  int64_t levels = 1;
  for (int64_t n = pages; n > 1; n = (n + kMinItems) / (kMinItems + 1)) ++levels;
  return levels + 1;
}

// Makes the disk hold room for bytes [end, end + need) of `file`. Each call that has
// to reach the host sets aside twice the need (64 KiB at least) so that the next
// changes find their room already there without a system call; on a disk too full
// for that, exactly the need. `room_end` is how far this process knows the room to
// reach.
// A removal of a key asks for room only where the disk has it (`required` false):
// without it, it goes ahead and nothing counts as failed.
bool ReserveRoom(const File& file, int64_t end, int64_t need, int64_t* room_end, const std::string& path,
                 bool required) {
  if (end + need <= *room_end) return true;
  constexpr int64_t kLeastAhead = 64 * 1024;
  const int64_t ahead = std::max(2 * need, kLeastAhead);
  int err = file->Reserve(end, ahead);
  if (err == 0) {
    *room_end = end + ahead;
    return true;
  }
  if (err == ENOSPC) err = file->Reserve(end, need);
  if (err != 0) return !required || HostFail(kDosWrite, err, path);
  *room_end = end + need;
  return true;
}

// Room on the disk for what the change may add: for a new record a slot past the
// end when no freed slot is there to take, and for keys the page groups that one
// insert into each key may add (beyond its free pages). Set aside before the change
// writes anything, so a full disk refuses the change whole and leaves the set as it
// was. Room set aside stays the file's: a later change finds it already there. A
// change that grows more (many records in one lock) may still meet the full disk
// half-way, and then the set is rebuilt as after any write that failed.
bool ReserveGrowth(FileSet& set, Growth growth) {
  if (growth == Growth::kNone) return true;
  if (growth == Growth::kRecordAndKeys && set.data.first_free == -1) {
    const int64_t end = (static_cast<int64_t>(set.data.slots) + 1) * set.data.record_length;
    if (!ReserveRoom(set.data_file, end, set.data.record_length, &set.data_room_end, set.name + ".DAT", true))
      return false;
  }
  int64_t groups = 0;
  for (const KeyState& key : set.keys) {
    const int64_t pages = key.header.pages +
                          std::max<int64_t>(0, PagesAnInsertMayAdd(key.header.pages) - key.header.free_count);
    groups = std::max(groups, pages + 1);
  }
  if (groups <= set.index_groups) return true;
  return ReserveRoom(set.index_file, set.index_groups * set.geometry.group_size,
                     (groups - set.index_groups) * set.geometry.group_size, &set.index_room_end, set.name + ".IX",
                     growth != Growth::kKeysIfRoom);
}

bool MarkWriting(FileSet& set, Growth growth) {
  if (set.writing) return true;
  if (!ReserveGrowth(set, growth)) return false;
  const uint8_t state = kStateWriting;
  if (!WriteAt(set.index_file, 21, &state, 1)) return false;
  set.writing = true;
  return true;
}

std::atomic_ref<uint64_t> Counter(uint64_t* counter) { return std::atomic_ref<uint64_t>(*counter); }

bool TakeLock(FileSet& set, LockKind kind, int conflict_code) {
  bool conflict = false;
  if (!TryLock(set.lock_file, kind, &conflict)) return conflict ? Fail(conflict_code) : false;
  const bool exclusive = kind == LockKind::kExclusive;
  set.session = exclusive ? Session::kExclusive : Session::kShared;
  if (exclusive) BeginChange(set.change_counter);
  if (Revalidate(set)) {
    // Under a shared lock nobody writes: the counter stands where the files do.
    if (!exclusive && set.change_counter) {
      set.seen_change = Counter(set.change_counter).load();
      set.seen_valid = (set.seen_change & 1) == 0;
    }
    return true;
  }
  if (exclusive) EndChange(set.change_counter);
  Unlock(set.lock_file);
  set.session = Session::kNone;
  return false;
}

// The end of this process's exclusive hold: the counter goes even again, unless a
// write stopped half-way (then it stays odd, and every reader takes the lock and
// finds the set to rebuild).
void LetGoOfChange(FileSet& set) {
  if (set.poisoned || !set.change_counter) return;
  set.seen_change = EndChange(set.change_counter);
  set.seen_valid = set.cache_valid;
}

}  // namespace

void DropCache(FileSet& set) {
  for (KeyState& key : set.keys) {
    key.pages.clear();
    key.dirty.clear();
    key.freed.clear();
    key.header_dirty = false;
  }
  set.data_dirty = false;
  set.cache_valid = false;
  set.cached_pages = 0;
}

bool LoadHeaders(FileSet& set) {
  uint8_t bytes[kDataHeaderSize];
  size_t got = 0;
  if (!ReadAt(set.data_file, 0, bytes, sizeof bytes, &got)) return false;
  if (got < sizeof bytes) return Damaged();
  const DataHeader data = DecodeDataHeader(bytes);
  if (data.record_length < kMinRecordLength || data.record_length > kMaxRecordLength || data.key_count < 1 ||
      data.key_count > kMaxKeys)
    return Damaged();
  int64_t data_size = 0;
  if (!FileSize(set.data_file, &data_size)) return false;
  if (data.slots < 0 || data.free_count < 0 || data.free_count > data.slots ||
      (data.first_free != -1 && (data.first_free < 1 || data.first_free > data.slots)) ||
      (data.first_free == -1) != (data.free_count == 0) ||
      data_size < (static_cast<int64_t>(data.slots) + 1) * data.record_length)
    return Damaged();

  std::vector<KeyHeader> headers;
  std::vector<int> lengths;
  int64_t offset = 0;
  for (int k = 0; k < data.key_count; ++k) {
    uint8_t kb[kKeyHeaderSize];
    if (!ReadAt(set.index_file, offset, kb, sizeof kb, &got)) return false;
    if (got < sizeof kb) return Damaged();
    const KeyHeader h = DecodeKeyHeader(kb);
    const int length = KeyLengthForPageSize(h.page_size);
    if (length == 0) return Damaged();
    headers.push_back(h);
    lengths.push_back(length);
    offset += h.page_size;
  }
  Geometry geometry = MakeGeometry(lengths);
  int64_t index_size = 0;
  if (!FileSize(set.index_file, &index_size)) return false;
  const int64_t groups = index_size / geometry.group_size;
  for (const KeyHeader& h : headers) {
    if (h.pages < 0 || h.pages >= groups || h.root < 0 || h.root > h.pages || h.free_count < 0 ||
        h.free_count > h.pages || (h.first_free != -1 && (h.first_free < 1 || h.first_free > h.pages)) ||
        (h.first_free == -1) != (h.free_count == 0))
      return Damaged();
  }
  if (set.keys.size() != headers.size()) set.keys.assign(headers.size(), KeyState{});
  for (size_t k = 0; k < headers.size(); ++k) {
    KeyState& key = set.keys[k];
    key.header = headers[k];
    key.definition.length = lengths[k];
    key.definition.duplicates = headers[k].duplicates;
  }
  set.geometry = std::move(geometry);
  set.index_groups = groups;
  set.data = data;
  set.change_count = headers[0].change_count;
  set.cache_valid = true;
  return true;
}

bool TakeSetLock(FileSet& set) {
  if (set.locked_by_me) return true;
  if (set.read_held) ReleaseSharedHold(set);  // the exclusive lock replaces it
  if (set.session != Session::kNone) return Fail(kIsamLockedElsewhere);
  if (!TakeLock(set, LockKind::kExclusive, kIsamLockedElsewhere)) return false;
  set.locked_by_me = true;
  return true;
}

bool ReleaseSetLock(FileSet& set) {
  if (!set.locked_by_me) return true;
  const bool flushed = set.poisoned ? (DropCache(set), Damaged()) : FlushChanges(set);
  LetGoOfChange(set);
  Unlock(set.lock_file);
  set.locked_by_me = false;
  set.session = Session::kNone;
  return flushed;
}

bool TakeSharedHold(FileSet& set) {
  if (set.locked_by_me || set.read_held) return true;
  if (!TakeLock(set, LockKind::kShared, kIsamLockedElsewhere)) return false;
  set.read_held = true;
  return true;
}

void ReleaseSharedHold(FileSet& set) {
  if (!set.read_held) return;
  Unlock(set.lock_file);
  set.read_held = false;
  set.session = Session::kNone;
}

bool BeginRead(FileSet& set) {
  if (set.session != Session::kNone) return true;
  return TakeLock(set, LockKind::kShared, kIsamReadLocked);
}

bool BeginWrite(FileSet& set, Growth growth) {
  if (set.poisoned) return Damaged();
  if (set.session == Session::kShared) return Fail(kIsamWriteLocked);
  if (set.session == Session::kNone && !TakeLock(set, LockKind::kExclusive, kIsamWriteLocked)) return false;
  if (MarkWriting(set, growth)) return true;
  if (!set.locked_by_me) {
    LetGoOfChange(set);
    Unlock(set.lock_file);
    set.session = Session::kNone;
  }
  return false;
}

bool EndSession(FileSet& set, bool ok) {
  if (!ok && set.writing && (IsamError() == kIsamIndexUnusable || IsamError() == kIsamHostError)) {
    // Changes stopped half-way: keep the write state on disk so the set is rebuilt.
    set.poisoned = true;
  }
  if (set.locked_by_me || set.read_held || set.session == Session::kNone) return ok;
  bool flushed = true;
  if (set.session == Session::kExclusive) {
    if (set.poisoned) {
      DropCache(set);
    } else {
      const int code = IsamError();
      const bool was_ok = IsamOK();
      flushed = FlushChanges(set);
      if (flushed && !was_ok) Fail(code);  // the operation's own code stands
    }
    LetGoOfChange(set);
  }
  Unlock(set.lock_file);
  set.session = Session::kNone;
  return ok && flushed;
}

bool FlushChanges(FileSet& set) {
  if (set.poisoned) return Damaged();
  if (!set.writing) return true;
  auto poison = [&set]() {
    set.poisoned = true;
    return false;
  };
  if (!WritePages(set)) return poison();
  uint8_t bytes[kKeyHeaderSize];
  for (size_t k = 1; k < set.keys.size(); ++k) {
    KeyState& key = set.keys[k];
    if (!key.header_dirty) continue;
    EncodeKeyHeader(key.header, bytes);
    if (!WriteAt(set.index_file, set.geometry.offsets_in_group[k], bytes, kKeyHeaderSize)) return poison();
    key.header_dirty = false;
  }
  if (set.data_dirty) {
    uint8_t data[kDataHeaderSize];
    EncodeDataHeader(set.data, data);
    if (!WriteAt(set.data_file, 0, data, sizeof data)) return poison();
    set.data_dirty = false;
  }
  KeyState& key1 = set.keys[0];
  key1.header.state = kStateClean;
  key1.header.change_count = set.change_count + 1;
  EncodeKeyHeader(key1.header, bytes);
  if (!WriteAt(set.index_file, 0, bytes, kKeyHeaderSize)) return poison();
  key1.header_dirty = false;
  set.change_count = key1.header.change_count;
  set.writing = false;
  SetOk();
  return true;
}

uint64_t* MapChangeCounter(const File& lock_file) {
  if (!lock_file) return nullptr;
  return static_cast<uint64_t*>(lock_file->MapShared(kCoordinationBytes));
}

void BeginChange(uint64_t* counter) {
  if (!counter) return;
  // Odd from here; a counter left odd by a writer that died stays odd (two up).
  const uint64_t now = Counter(counter).load();
  Counter(counter).store(now + ((now & 1) ? 2 : 1));
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

uint64_t EndChange(uint64_t* counter) {
  if (!counter) return 0;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const uint64_t now = Counter(counter).load();
  const uint64_t next = (now & 1) ? now + 1 : now + 2;
  Counter(counter).store(next);
  return next;
}

bool UnlockedReadMayStart(FileSet& set, uint64_t* counter_before) {
  if (!set.change_counter || set.session != Session::kNone || !set.cache_valid || !set.seen_valid || set.poisoned)
    return false;
  *counter_before = Counter(set.change_counter).load(std::memory_order_acquire);
  if (*counter_before != set.seen_change) return false;
  if (set.cached_pages > set.cache_limit) {
    for (KeyState& key : set.keys) key.pages.clear();
    set.cached_pages = 0;
  }
  return true;
}

bool UnlockedReadStood(const FileSet& set, uint64_t counter_before) {
  // A seqlock reader's fence: the reads of the body are done before the counter is
  // looked at again (the writer's side has its full fences in Begin/EndChange).
  std::atomic_thread_fence(std::memory_order_acquire);
  return Counter(set.change_counter).load(std::memory_order_relaxed) == counter_before;
}

void UnlockedReadTorn(FileSet& set) {
  DropCache(set);
  set.seen_valid = false;
  SetOk();
}

}  // namespace qo::store::isam
