// The keyed record service's manager and operations: the open file sets, creating
// and opening them, the file-set lock, record slots and the key operations. Each
// operation runs in one lock session (isam_session.cpp holds the write order).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "store/isam_internal.h"

namespace qo::store {

using namespace isam;

namespace {

inline constexpr size_t kPageBufferBytes = 2560;  // one decoded page of the longest key
inline constexpr int32_t kMinPageBuffers = 16;
inline constexpr int32_t kMaxPageBuffers = 1 << 20;

struct Manager {
  std::vector<std::unique_ptr<FileSet>> sets;
  int network_type = 0;
  size_t cache_limit = kMaxPageBuffers;
};

Manager& TheManager() {
  static Manager manager;
  return manager;
}

bool Known(const FileSet* set) {
  if (!set) return false;
  for (const auto& open : TheManager().sets)
    if (open.get() == set) return true;
  return false;
}

// Every operation on a handle starts here: result reset, handle checked.
bool Start(const FileSet* set) {
  SetOk();
  return Known(set) || Fail(kIsamNotOpen);
}

bool KeyIndex(const FileSet* set, int key_number, int* k) {
  if (key_number < 1 || key_number > static_cast<int>(set->keys.size())) return Fail(kIsamBadKeyNumber);
  *k = key_number - 1;
  return true;
}

bool ValidLayout(int32_t record_length, std::span<const KeyDefinition> keys) {
  if (record_length < kMinRecordLength || record_length > kMaxRecordLength || keys.empty() ||
      keys.size() > static_cast<size_t>(kMaxKeys))
    return false;
  return std::all_of(keys.begin(), keys.end(),
                     [](const KeyDefinition& key) { return key.length >= 1 && key.length <= kMaxKeyLength; });
}

int64_t SlotOffset(const FileSet& set, int32_t reference) {
  return static_cast<int64_t>(reference) * set.data.record_length;
}

// The first four bytes of a slot: 0 for a record in use, else a free-chain link.
bool ReadStatus(FileSet& set, int32_t reference, int32_t* status) {
  uint8_t bytes[4];
  size_t got = 0;
  if (!ReadAt(set.data_file, SlotOffset(set, reference), bytes, 4, &got)) return false;
  if (got < 4) return Fail(kIsamIndexUnusable);
  *status = GetI32(bytes);
  return true;
}

void Remember(FileSet& set, int k, const Item& item) {
  Cursor& cursor = set.keys[static_cast<size_t>(k)].cursor;
  cursor.cleared = false;
  cursor.at = item;
}

bool Report(const std::optional<Item>& found, int missing_code, int32_t* reference, std::string* text) {
  if (!found) return IsamError() != 0 ? false : Fail(missing_code);
  if (reference) *reference = found->reference;
  if (text) *text = std::string(found->Text());
  return true;
}

}  // namespace

// ---- Files of a new set -----------------------------------------------------------
namespace isam {

// Writes a new data file (header slot only) and index file (group 0 only).
bool WriteNewFiles(const std::string& name, int32_t record_length, std::span<const KeyDefinition> keys,
                   std::span<const uint8_t> header_slot, uint8_t state) {
  DataHeader data;
  data.record_length = record_length;
  data.key_count = static_cast<int32_t>(keys.size());
  std::vector<uint8_t> slot(static_cast<size_t>(record_length), 0);
  if (header_slot.size() >= slot.size())
    std::copy(header_slot.begin(), header_slot.begin() + record_length, slot.begin());
  EncodeDataHeader(data, slot.data());

  std::vector<int> lengths;
  for (const KeyDefinition& key : keys) lengths.push_back(key.length);
  const Geometry geometry = MakeGeometry(lengths);
  std::vector<uint8_t> group(static_cast<size_t>(geometry.group_size), 0);
  for (size_t k = 0; k < keys.size(); ++k) {
    KeyHeader h;
    h.page_size = geometry.page_sizes[k];
    h.duplicates = keys[k].duplicates;
    h.state = k == 0 ? state : kStateClean;
    EncodeKeyHeader(h, group.data() + geometry.offsets_in_group[k]);
  }
  // The index first: during a rebuild its state must mark the run before name.DAT
  // is made anew, or a rebuild taken up later could not tell the new file from the old.
  for (const auto& [path, bytes] : {std::pair{SetFile(name, "IX"), &group}, {SetFile(name, "DAT"), &slot}}) {
    File file = OpenFile(path, true, false);
    if (!file) return false;
    if (!Truncate(file, 0) || !WriteAt(file, 0, bytes->data(), bytes->size())) return false;
  }
  return true;
}

}  // namespace isam

// ---- Manager ----------------------------------------------------------------------
int32_t InitManager(int network_type, int64_t memory_bytes, int /*ems_pages*/) {
  SetOk();
  Manager& m = TheManager();
  const int64_t buffers = std::min<int64_t>(memory_bytes / static_cast<int64_t>(kPageBufferBytes),
                                            kMaxPageBuffers);
  if (buffers < kMinPageBuffers) {
    Fail(kIsamNoMemory);
    return 0;
  }
  m.network_type = network_type;
  m.cache_limit = static_cast<size_t>(buffers);
  return static_cast<int32_t>(buffers);
}

void ExitManager() {
  CloseAll();
  TheManager().network_type = 0;
}

FileSet* OpenFileSet(const std::string& name, bool network) {
  SetOk();
  auto set = std::make_unique<FileSet>();
  set->name = name;
  set->network = network;
  set->cache_limit = TheManager().cache_limit;
  set->lock_file = OpenFile(SetFile(name, "DIA"), true, false);
  if (!set->lock_file) return nullptr;
  set->change_counter = MapChangeCounter(set->lock_file);
  auto fail = [&set](int code) -> FileSet* {
    if (code) Fail(code);
    CloseFile(set->data_file);
    CloseFile(set->index_file);
    CloseFile(set->lock_file);
    return nullptr;
  };
  bool conflict = false;
  if (!TryLock(set->lock_file, LockKind::kShared, &conflict)) return fail(conflict ? kIsamInUse : 0);
  if (!Exists(SetFile(name, "DAT")))
    return fail(Exists(SetFile(name, "SAV")) ? kIsamIndexUnusable : kIsamNoDataFile);
  if (!Exists(SetFile(name, "IX"))) return fail(kIsamIndexUnusable);
  set->data_file = OpenFile(SetFile(name, "DAT"), false, false);
  if (!set->data_file) return fail(0);
  set->index_file = OpenFile(SetFile(name, "IX"), false, false);
  if (!set->index_file) return fail(0);
  if (!LoadHeaders(*set)) return fail(0);
  if (set->keys[0].header.state != kStateClean) return fail(kIsamIndexUnusable);
  Unlock(set->lock_file);
  TheManager().sets.push_back(std::move(set));
  return TheManager().sets.back().get();
}

bool CreateFileSet(const std::string& name, int32_t record_length, std::span<const KeyDefinition> keys,
                   bool keep_existing) {
  SetOk();
  if (!ValidLayout(record_length, keys)) return Fail(kIsamBadParameters);
  File lock_file = OpenFile(SetFile(name, "DIA"), true, false);
  if (!lock_file) return false;
  bool conflict = false;
  bool ok = TryLock(lock_file, LockKind::kExclusive, &conflict);
  if (!ok && conflict) Fail(kIsamInUse);
  // Two nodes starting on a new board both find no set; the second to take the lock
  // must not write empty files over what the first has already stored.
  if (ok && keep_existing && Exists(SetFile(name, "DAT")) && Exists(SetFile(name, "IX"))) {
    Unlock(lock_file);
    CloseFile(lock_file);
    SetOk();
    return true;
  }
  if (ok) {
    // The counter moves, so no process trusts what it cached of the files replaced.
    uint64_t* counter = MapChangeCounter(lock_file);
    BeginChange(counter);
    ok = WriteNewFiles(name, record_length, keys, {}, kStateClean);
    EndChange(counter);
    Unlock(lock_file);
  }
  CloseFile(lock_file);
  if (ok) SetOk();
  return ok;
}

bool CloseFileSet(FileSet* set) {
  if (!Start(set)) return false;
  ReleaseSharedHold(*set);
  const bool ok = ReleaseSetLock(*set);
  CloseFile(set->data_file);
  CloseFile(set->index_file);
  CloseFile(set->lock_file);
  auto& sets = TheManager().sets;
  sets.erase(std::remove_if(sets.begin(), sets.end(), [set](const auto& open) { return open.get() == set; }),
             sets.end());
  return ok;
}

bool FlushFileSet(FileSet* set) {
  if (!Start(set)) return false;
  return !set->locked_by_me || FlushChanges(*set);
}

bool FlushAll() {
  bool ok = true;
  for (const auto& set : TheManager().sets) ok = FlushFileSet(set.get()) && ok;
  return ok;
}

bool CloseAll() {
  bool ok = true;
  while (!TheManager().sets.empty()) ok = CloseFileSet(TheManager().sets.back().get()) && ok;
  if (ok) SetOk();
  return ok;
}

bool LockFileSet(FileSet* set) { return Start(set) && TakeSetLock(*set); }

bool UnlockFileSet(FileSet* set) { return Start(set) && ReleaseSetLock(*set); }

bool LockFileSetShared(FileSet* set) { return Start(set) && TakeSharedHold(*set); }

bool UnlockFileSetShared(FileSet* set) {
  if (!Start(set)) return false;
  ReleaseSharedHold(*set);
  return true;
}

bool IsLockedByMe(const FileSet* set) { return Known(set) && set->locked_by_me; }

int32_t RecordLength(const FileSet* set) { return Known(set) ? set->data.record_length : 0; }

int KeyCount(const FileSet* set) { return Known(set) ? static_cast<int>(set->keys.size()) : 0; }

// ---- Records ----------------------------------------------------------------------
int32_t AddRecord(FileSet* set, std::span<const uint8_t> record) {
  if (!Start(set)) return 0;
  if (!BeginWrite(*set, Growth::kRecordAndKeys)) return 0;
  DataHeader& d = set->data;
  bool ok = record.size() >= static_cast<size_t>(d.record_length) || Fail(kIsamBadParameters);
  int32_t reference = 0;
  int32_t next = -1;
  if (ok && d.first_free == -1) {
    ok = d.slots < INT32_MAX - 1 || Fail(kIsamBadReference);
    reference = d.slots + 1;
  } else if (ok) {
    reference = d.first_free;
    ok = ReadStatus(*set, reference, &next);
    if (ok && (next == 0 || (next != -1 && (next < 1 || next > d.slots)) || (next == -1) != (d.free_count == 1)))
      ok = Fail(kIsamIndexUnusable);  // the chain leads into a record or nowhere
  }
  if (ok && reference <= d.slots) {
    // A freed slot holds a record that was deleted. A kill can tear a write where it
    // crosses a page of the host's cache (the first part lands, the rest never
    // does), which here would leave the new record's first bytes, in-use mark
    // included, on the deleted one's tail: the rebuild would bring back a record
    // never written whole. So the record goes first and its in-use mark last; torn
    // anywhere, the slot still reads as free.
    const auto length = static_cast<size_t>(d.record_length);
    const uint8_t in_use[4] = {0, 0, 0, 0};
    ok = WriteAt(set->data_file, SlotOffset(*set, reference) + 4, record.data() + 4, length - 4) &&
         WriteAt(set->data_file, SlotOffset(*set, reference), in_use, sizeof in_use);
  } else if (ok) {
    // A new slot at the end of the file: a torn write leaves the file short of a
    // whole slot, which the rebuild leaves out.
    std::vector<uint8_t> slot(record.begin(), record.begin() + d.record_length);
    PutI32(slot.data(), 0);
    ok = WriteAt(set->data_file, SlotOffset(*set, reference), slot.data(), slot.size());
  }
  if (ok) {
    if (d.first_free == -1) {
      d.slots = reference;
    } else {
      d.first_free = next;
      --d.free_count;
    }
    set->data_dirty = true;
  }
  return EndSession(*set, ok) ? reference : 0;
}

namespace {

// A record slot below the slot count already seen needs no fresh header: within one
// data file the count only grows. The slot itself is still read under the lock.
bool ReadKnownSlot(FileSet& set, int32_t reference, std::span<uint8_t> buffer, bool* done) {
  *done = false;
  const auto length = static_cast<size_t>(set.data.record_length);
  if (set.session != Session::kNone || !set.cache_valid || reference < 1 || reference > set.data.slots ||
      buffer.size() < length)
    return true;
  bool conflict = false;
  if (!TryLock(set.lock_file, LockKind::kShared, &conflict)) return conflict ? Fail(kIsamReadLocked) : false;
  size_t got = 0;
  const bool ok = ReadAt(set.data_file, SlotOffset(set, reference), buffer.data(), length, &got);
  Unlock(set.lock_file);
  *done = ok && got == length;  // a short slot: let the full path look at the header
  return ok;
}

}  // namespace

bool GetRecord(FileSet* set, int32_t reference, std::span<uint8_t> buffer) {
  if (!Start(set)) return false;
  if (!set->change_counter) {  // without the mapped counter: the lock, but no header
    bool done = false;
    if (!ReadKnownSlot(*set, reference, buffer, &done)) return false;
    if (done) return true;
  }
  return RunRead(*set, nullptr, [&] {
    const auto length = static_cast<size_t>(set->data.record_length);
    bool ok = buffer.size() >= length || Fail(kIsamBadParameters);
    if (ok && (reference < 0 || reference > set->data.slots)) ok = Fail(kIsamBadReference);
    size_t got = 0;
    if (ok) ok = ReadData(*set, SlotOffset(*set, reference), buffer.data(), length, &got);
    if (ok && got < length) ok = Fail(kIsamIndexUnusable);
    return ok;
  });
}

bool PutRecord(FileSet* set, int32_t reference, std::span<const uint8_t> record) {
  if (!Start(set) || !BeginWrite(*set, Growth::kNone)) return false;
  const auto length = static_cast<size_t>(set->data.record_length);
  bool ok = record.size() >= length || Fail(kIsamBadParameters);
  if (ok && (reference < 0 || reference > set->data.slots)) ok = Fail(kIsamBadReference);
  int32_t status = 0;
  if (ok && reference > 0) ok = ReadStatus(*set, reference, &status);
  if (ok && status != 0) ok = Fail(kIsamBadReference);  // a free slot stays in its chain
  if (ok) {
    std::vector<uint8_t> slot(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length));
    if (reference == 0)
      EncodeDataHeader(set->data, slot.data());  // the service's own bytes stay its own
    else
      PutI32(slot.data(), 0);
    ok = WriteAt(set->data_file, SlotOffset(*set, reference), slot.data(), slot.size());
  }
  return EndSession(*set, ok);
}

bool DeleteRecord(FileSet* set, int32_t reference) {
  if (!Start(set) || !BeginWrite(*set, Growth::kNone)) return false;
  DataHeader& d = set->data;
  bool ok = (reference >= 1 && reference <= d.slots) || Fail(kIsamBadReference);
  int32_t status = 0;
  if (ok) ok = ReadStatus(*set, reference, &status);
  if (ok && status != 0) ok = Fail(kIsamBadReference);  // already free: no second link
  if (ok) {
    uint8_t link[4];
    PutI32(link, d.first_free);
    ok = WriteAt(set->data_file, SlotOffset(*set, reference), link, 4);
  }
  if (ok) {
    d.first_free = reference;
    ++d.free_count;
    set->data_dirty = true;
  }
  return EndSession(*set, ok);
}

int32_t UsedRecords(FileSet* set) {
  int32_t used = -1;
  if (!Start(set) || !RunRead(*set, nullptr, [&] {
        used = set->data.slots - set->data.free_count;
        return true;
      }))
    return -1;
  return used;
}

int32_t FileLength(FileSet* set) {
  int32_t length = -1;
  if (!Start(set) || !RunRead(*set, nullptr, [&] {
        length = set->data.slots + 1;
        return true;
      }))
    return -1;
  return length;
}

// ---- Keys -------------------------------------------------------------------------
bool AddKey(FileSet* set, int key_number, int32_t reference, std::string_view text) {
  int k = 0;
  if (!Start(set) || !KeyIndex(set, key_number, &k) || !BeginWrite(*set, Growth::kKeys)) return false;
  bool ok = (reference >= 1 && reference <= set->data.slots) || Fail(kIsamBadReference);
  if (ok) ok = TreeInsert(*set, k, MakeItem(text, reference, set->keys[k].definition.length));
  return EndSession(*set, ok);
}

bool DeleteKey(FileSet* set, int key_number, int32_t reference, std::string_view text) {
  int k = 0;
  if (!Start(set) || !KeyIndex(set, key_number, &k) || !BeginWrite(*set, Growth::kKeysIfRoom)) return false;
  const bool ok = TreeDelete(*set, k, MakeItem(text, reference, set->keys[k].definition.length));
  return EndSession(*set, ok);
}

bool FindKey(FileSet* set, int key_number, int32_t* reference, std::string_view text) {
  int k = 0;
  if (!Start(set) || !KeyIndex(set, key_number, &k)) return false;
  return RunRead(*set, &set->keys[static_cast<size_t>(k)].cursor, [&] {
    const Item target = MakeItem(text, INT32_MIN, set->keys[k].definition.length);
    std::optional<Item> found = TreeSeek(*set, k, target, Seek::kAtOrAbove);
    if (found && CompareText(found->Text(), target.Text()) != 0) found.reset();
    const bool ok = Report(found, kIsamKeyNotFound, reference, nullptr);
    if (ok) Remember(*set, k, *found);
    return ok;
  });
}

bool SearchKey(FileSet* set, int key_number, int32_t* reference, std::string* text) {
  int k = 0;
  if (!Start(set) || !KeyIndex(set, key_number, &k)) return false;
  const std::string wanted = text ? *text : std::string();  // *text is also the answer
  return RunRead(*set, &set->keys[static_cast<size_t>(k)].cursor, [&] {
    const Item target = MakeItem(wanted, INT32_MIN, set->keys[k].definition.length);
    const std::optional<Item> found = TreeSeek(*set, k, target, Seek::kAtOrAbove);
    const bool ok = Report(found, kIsamNothingAbove, reference, text);
    if (ok) Remember(*set, k, *found);
    return ok;
  });
}

namespace {

bool Step(FileSet* set, int key_number, int32_t* reference, std::string* text, bool forward) {
  int k = 0;
  if (!Start(set) || !KeyIndex(set, key_number, &k)) return false;
  return RunRead(*set, &set->keys[static_cast<size_t>(k)].cursor, [&] {
    const Cursor& cursor = set->keys[static_cast<size_t>(k)].cursor;
    const Seek how = cursor.cleared ? (forward ? Seek::kFirst : Seek::kLast)
                                    : (forward ? Seek::kAbove : Seek::kBelow);
    const std::optional<Item> found = TreeSeek(*set, k, cursor.at, how);
    const bool ok = Report(found, kIsamEndOfKeys, reference, text);
    if (ok) Remember(*set, k, *found);
    return ok;
  });
}

}  // namespace

bool NextKey(FileSet* set, int key_number, int32_t* reference, std::string* text) {
  return Step(set, key_number, reference, text, true);
}

bool PrevKey(FileSet* set, int key_number, int32_t* reference, std::string* text) {
  return Step(set, key_number, reference, text, false);
}

bool ClearKey(FileSet* set, int key_number) {
  int k = 0;
  if (!Start(set) || !KeyIndex(set, key_number, &k)) return false;
  set->keys[static_cast<size_t>(k)].cursor = Cursor{};
  return true;
}

}  // namespace qo::store
