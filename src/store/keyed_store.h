// The keyed record service: fixed-length record files with up to six B-tree indexes,
// shared between node processes (and machines) under one file-set lock. This header
// is the whole public face; the file layout is in isam_layout.h.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qo::store {

// ---- Codes ------------------------------------------------------------------------
// Every operation sets the ok flag and IsamError (0 = ok). A host failure sets
// kIsamHostError plus IsamDOSFunc (the DOS function the call stands for, below) and
// IsamDOSError (the host errno).
inline constexpr int kIsamOk = 0;
inline constexpr int kIsamNotOpen = 9900;           // no such handle / file set closed
inline constexpr int kIsamNoDataFile = 9903;        // OpenFileSet: the data file is missing
inline constexpr int kIsamNoMemory = 10001;         // InitManager: too few page buffers
inline constexpr int kIsamBadParameters = 10005;    // record length, key count or key length
inline constexpr int kIsamIndexUnusable = 10010;    // index (or data header) damaged: rebuild
inline constexpr int kIsamBadKeyNumber = 10040;     // key number outside 1..key count
inline constexpr int kIsamHostError = 10140;        // see IsamDOSFunc / IsamDOSError
inline constexpr int kIsamKeyNotFound = 10200;      // FindKey: no such key
inline constexpr int kIsamNothingAbove = 10210;     // SearchKey: no key at or above the text
inline constexpr int kIsamDeleteNotFound = 10220;   // DeleteKey: no item with that text+ref
inline constexpr int kIsamDuplicateKey = 10230;     // AddKey: key (or key+ref) already there
inline constexpr int kIsamEndOfKeys = 10250;        // NextKey / PrevKey ran off the end
inline constexpr int kIsamBadReference = 10410;     // slot outside the file, or not in use
inline constexpr int kIsamWriteLocked = 10330;      // a write while another process holds the lock
inline constexpr int kIsamLockedElsewhere = 10332;  // LockFileSet: another process holds it
inline constexpr int kIsamReadLocked = 10335;       // a read while another process writes
inline constexpr int kIsamInUse = 10355;            // OpenFileSet/Rebuild: set busy elsewhere

// DOS function numbers reported in IsamDOSFunc for host failures.
inline constexpr int kDosCreate = 0x3C;
inline constexpr int kDosOpen = 0x3D;
inline constexpr int kDosClose = 0x3E;
inline constexpr int kDosRead = 0x3F;
inline constexpr int kDosWrite = 0x40;
inline constexpr int kDosDelete = 0x41;
inline constexpr int kDosSeek = 0x42;  // file size / truncate
inline constexpr int kDosLock = 0x5C;
inline constexpr int kDosRename = 0x56;

// The result of the last operation (module-wide, one thread).
[[nodiscard]] bool IsamOK();
[[nodiscard]] int IsamError();
[[nodiscard]] int IsamDOSFunc();
[[nodiscard]] int IsamDOSError();
// The host file a host failure (kIsamHostError) was on, as the host names it; empty
// when the failure was on an open file or is not known.
[[nodiscard]] const std::string& IsamHostPath();
// Host failures since the program started, and the errno of the latest: a change
// whose later steps failed with other codes still tells what it first ran into.
[[nodiscard]] int64_t HostFailureCount();
[[nodiscard]] int LastHostErrno();
// The host path of a file of the set `name` ("DAT", "IX", "DIA") as the service
// opens it: found without regard to case, else as given.
[[nodiscard]] std::string SetFilePath(const std::string& name, const char* extension);
// 0 none; 1 not found / end (9900, 9903, 10200-10299, 10410); 2 lock conflict (10110,
// 10305, 10330, 10332, 10335, 10355, 10397, 10399); 3 fatal (10001-10009); 4 other.
[[nodiscard]] int ErrorClass();
[[nodiscard]] int ErrorClassOf(int code);

// ---- Manager ----------------------------------------------------------------------
struct FileSet;  // an open file set; owned by the manager, valid until closed

inline constexpr int kMaxKeys = 6;
inline constexpr int kMaxKeyLength = 30;

struct KeyDefinition {
  int length = 0;           // 1..30 characters
  bool duplicates = false;  // equal texts allowed, ordered by data reference
};

// Network type: none 0, NOVELL 1, MSNET 2, VINES 6, DESQVIEW 8 (kept; locking is the
// same for all). memory_bytes bounds the page cache; returns the index page buffers
// obtained (0 on failure with kIsamNoMemory).
int32_t InitManager(int network_type, int64_t memory_bytes, int ems_pages);
// How often a refused lock is tried again inside one call, and the pause between
// tries in milliseconds. 0, 0 (the default) reports a conflict at once.
void SetShareRetry(int retries, int pause_ms);
// Closes every file set.
void ExitManager();

// Every call runs under the file-set lock, network flag or not: a write call outside
// LockFileSet takes the exclusive lock for itself (10330 when another process holds
// it), a read call a shared one (10335 while another process writes). Nothing waits
// for a lock beyond SetShareRetry; the stores retry on class 2.
//
// name is the path without extension; the files are name.DAT, name.IX, name.DIA
// (and name.SAV during a rebuild), found without regard to case.
// Codes: 9903 no data file; 10010 index missing or unusable (also: an interrupted
// writer left it half-written, or an interrupted rebuild left name.SAV); 10355 the
// set is locked by another process that is writing or rebuilding it; 10140 host.
[[nodiscard]] FileSet* OpenFileSet(const std::string& name, bool network);
// Creates name.DAT (header slot only) and name.IX (page group 0 only), replacing
// what was there; with keep_existing a set that another process made while this
// one waited for the lock is left as it is. record_length 21..65535, 1..6 keys.
bool CreateFileSet(const std::string& name, int32_t record_length, std::span<const KeyDefinition> keys,
                   bool keep_existing = false);

// Key text of key key_number (1-based) for a record; the rebuild indexes what it gives.
using KeyBuilder = std::function<std::string(std::span<const uint8_t> record, int key_number)>;
// Progress: key number (0 while copying records), records read, records written.
using RebuildProgress = std::function<void(int key_number, int32_t read, int32_t written)>;
// Moves name.DAT to name.SAV for the run, copies every record whose first four bytes
// are 0 into a new name.DAT (renumbered from slot 1, header slot bytes 21.. kept),
// builds every key with key_builder, then removes name.SAV. A rebuild that was
// interrupted is taken up again from name.SAV. The set must not be open elsewhere.
bool RebuildFileSet(const std::string& name, int32_t record_length, std::span<const KeyDefinition> keys,
                    const KeyBuilder& key_builder, const RebuildProgress& progress);

bool CloseFileSet(FileSet* set);
// Writes every change to the files (the files are consistent afterwards).
bool FlushFileSet(FileSet* set);
bool FlushAll();
bool CloseAll();

// The file-set lock: an exclusive lock on name.DIA shared with every process that
// opens the set. A lock held elsewhere fails at once with 10332 (class 2).
bool LockFileSet(FileSet* set);
bool UnlockFileSet(FileSet* set);
[[nodiscard]] bool IsLockedByMe(const FileSet* set);
// A shared lock held across read calls (a walk): other processes read on, their
// writes and LockFileSet fail with class 2 until it is let go. Without it every read
// call takes and drops the lock itself. Writes under it fail with 10330; LockFileSet
// trades it for the exclusive lock. 10332 when a writer holds the set.
bool LockFileSetShared(FileSet* set);
bool UnlockFileSetShared(FileSet* set);

// ---- Records ----------------------------------------------------------------------
// Writes the record (whose first four bytes must be 0) into a free slot; returns its
// reference (>= 1) or 0 on failure.
int32_t AddRecord(FileSet* set, std::span<const uint8_t> record);
// Reference 0 is the header slot. PutRecord on 0 keeps the service's own bytes 0..20.
bool GetRecord(FileSet* set, int32_t reference, std::span<uint8_t> buffer);
bool PutRecord(FileSet* set, int32_t reference, std::span<const uint8_t> record);
// Frees the slot (its first four bytes become the next free slot, never 0).
bool DeleteRecord(FileSet* set, int32_t reference);
// Live records; slots including slot 0. -1 on failure.
int32_t UsedRecords(FileSet* set);
int32_t FileLength(FileSet* set);
[[nodiscard]] int32_t RecordLength(const FileSet* set);
[[nodiscard]] int KeyCount(const FileSet* set);

// ---- Keys -------------------------------------------------------------------------
// Texts longer than the key length are cut to it. Key order: unsigned bytes, a prefix
// first; equal texts of a duplicates key ordered by reference.
bool AddKey(FileSet* set, int key_number, int32_t reference, std::string_view text);
bool DeleteKey(FileSet* set, int key_number, int32_t reference, std::string_view text);
// Exact text (the first of equal texts); sets the key's position.
bool FindKey(FileSet* set, int key_number, int32_t* reference, std::string_view text);
// The first key at or above text; text receives the key found.
bool SearchKey(FileSet* set, int key_number, int32_t* reference, std::string* text);
// The key after / before the position (after ClearKey: the first / the last).
bool NextKey(FileSet* set, int key_number, int32_t* reference, std::string* text);
bool PrevKey(FileSet* set, int key_number, int32_t* reference, std::string* text);
bool ClearKey(FileSet* set, int key_number);

// ---- Checker ----------------------------------------------------------------------
struct CheckReport {
  bool usable = false;                // the files could be read at all
  std::vector<std::string> problems;  // empty: every invariant holds
  int32_t records_in_use = 0;
  int32_t free_slots = 0;
  std::vector<int32_t> keys_per_index;  // items found under each key
  // Records left out of a key of CheckOptions::shared_text_keys because another
  // record holds their text: not a problem, but they are missing from that order.
  int32_t unfiled_shared = 0;
  [[nodiscard]] bool Clean() const { return usable && problems.empty(); }
};
struct CheckOptions {
  // Unique keys whose text two records may rightly share (the time a message was
  // made, to the second): the add of the second is refused and the record is kept
  // under its other keys. Elsewhere such a record is a problem (two callers of one
  // name, of whom a search finds only one).
  std::vector<int> shared_text_keys;
};
// Reads name.DAT and name.IX (under a shared lock) and checks every invariant: page
// fill and order, the search rule, every item pointing at a record in use, the
// free-slot and free-page chains and every count; given a key builder, also that
// every record in use is filed under every key with the text the builder gives.
// Never changes the files.
CheckReport CheckFileSet(const std::string& name, const KeyBuilder& key_builder, const CheckOptions& options = {});

}  // namespace qo::store
