// The caller store: the only road from the rest of the system to the caller file
// set USRSFIL. It opens and closes both databases (callers and messages), wraps every
// keyed-service call in the busy-retry rule, guards writes with the network lock and
// offers the caller-level operations. Screens built on it are in caller_show.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "call/caller_record.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "store/keyed_store.h"

namespace qo::callers {

inline constexpr const char* kMessageFileName = "MAILFIL";
inline constexpr int32_t kMessageRecordSize = 2170;
inline constexpr int kMessageKeyCount = 2;

// ---- Databases --------------------------------------------------------------------

// Start-up: starts the keyed service for `net_type` (with 32 expanded-memory pages
// when SWAPTOEMS is on), sets the share retry to 12, 4 and, with `open_files`, opens
// (creating or re-indexing when needed) the caller and then the message file set.
// False after the start-up report or the "*** Error Opening" report; nothing stays
// open then.
[[nodiscard]] bool OpenDatabases(config::NetType net_type, bool open_files);
// Flushes and closes everything, stops the service, share retry back to 3, 1.
void CloseDatabases();
// Opens the caller file set alone, as at start-up (after a rebuild).
[[nodiscard]] bool OpenCallerFileSet();
// Closes the caller file set and opens it again as start-up does, rebuilding an
// index that a failed write left unusable; false (the set closed) while that fails.
[[nodiscard]] bool RecoverCallerFileSet();
// The host's words for the last host failure of the keyed service (or for `err`),
// "disk full (errno 28)" or "permission denied (errno 13)".
std::string HostFailureText();
std::string HostFailureText(int err);
// Opens the message file set alone, as at start-up (after its rebuild).
[[nodiscard]] bool OpenMessageFileSet();

// The open handles; nullptr while closed. The message store works on the second.
store::FileSet* CallerFileSet();
store::FileSet* MessageFileSet();
// DATAPATH + "/" + "MAILFIL" (no separator added when DATAPATH ends in one).
std::string MessageFileSetPath(std::string_view datapath);
// Key text of message key 1 (number, right-aligned in 10) or 2 (created date and
// time) from a raw 2170-byte message record; what a re-index of MAILFIL indexes.
std::string MessageKeyText(std::span<const uint8_t> record, int key_number);

// The rebuild's progress on the local screen at the cursor: "Working on key --> "
// key, "   records read --> " read (6 wide), "   written --> " written (6 wide), a
// line end, and the cursor put back so each report overwrites the last.
void ShowRebuildProgress(int key_number, int32_t read, int32_t written);

// ---- Store wrappers (write guard first, then the service) ---------------------------
// With a NETTYPE and the caller file set not locked by this node the service is not
// called: the failure report runs with "<name>() Failed - Please notify Sysop!" and
// the wrapper answers false (0). Key texts are cut to 30.

[[nodiscard]] int32_t UsrAddRec(const call::CallerRecord& record);  // reference, 0 on failure
[[nodiscard]] bool UsrPutRec(int32_t reference, const call::CallerRecord& record);
[[nodiscard]] bool UsrDeleteRec(int32_t reference);
[[nodiscard]] bool UsrAddKey(int key_number, int32_t reference, std::string_view text);
[[nodiscard]] bool UsrDeleteKey(int key_number, int32_t reference, std::string_view text);

// ---- Retried reads (busy-retry rule, then asking the caller) ------------------------
// Each answers the service's ok flag as the last try left it (IsamError likewise).

[[nodiscard]] bool UsrLock();  // LockFileSet; false when the lock was not taken
[[nodiscard]] bool UsrClearKey(int key_number);
[[nodiscard]] bool UsrFindKey(int key_number, int32_t* reference, std::string_view text);
[[nodiscard]] bool UsrSearchKey(int key_number, int32_t* reference, std::string* text);
[[nodiscard]] bool UsrNextKey(int key_number, int32_t* reference, std::string* text);
[[nodiscard]] bool UsrPrevKey(int key_number, int32_t* reference, std::string* text);
// Reads and decodes the record at `reference`; false when unreadable or not a record.
[[nodiscard]] bool UsrGetRec(int32_t reference, call::CallerRecord& record);
[[nodiscard]] int32_t UsrUsedRecs();  // -1 on failure
[[nodiscard]] int32_t UsrFileLen();   // slots including slot 0; -1 on failure
// FlushFileSet and UnlockFileSet of the caller file set; false when either failed
// (the change did not reach the files whole: a full disk).
bool UsrFlushAndUnlock();

// ---- Caller-level operations --------------------------------------------------------

// Name key of a stored name with leading and trailing blanks removed (no case change).
std::string StoredNameKey(std::string_view name);

// Finds the record whose name key is that of record.name; when found and in use
// copies it over `record` and answers true (and its reference when asked for).
[[nodiscard]] bool FindCallerByName(call::CallerRecord& record, int32_t* reference = nullptr);

// Adds the six keys of `record` at `reference`. Answers the number of keys that
// failed (0: all added); each failure gets the failure report, the rest are tried.
[[nodiscard]] int AddCallerKeys(const call::CallerRecord& record, int32_t reference);
// Removes the six keys of `record` at `reference`, reporting each failure; the
// number of keys that failed.
int DeleteCallerKeys(const call::CallerRecord& record, int32_t reference);

// Writes the current caller back: with `lock`, locks first (busy report UF5 and
// false when it cannot) and unlocks at the end; without, the caller holds the lock.
// The stored record found by the current name loses its keys, the current record
// gets last-on and changed date = now and `used_minutes`, is written over it and
// keyed again. False (nothing written) when the stored record cannot be found.
[[nodiscard]] bool SaveCurrentCaller(call::CallerRecord& current, int16_t used_minutes, bool lock);

// Sets (or clears) the deleted flag and the changed date of `record` and writes it
// at `reference` under the lock; keys unchanged. False when busy or not written.
[[nodiscard]] bool SetCallerDeleted(bool deleted, call::CallerRecord& record, int32_t reference);

// Sets every caller's last message read to n (and the current caller's copy, when
// given). Busy reports UF6 (file length) and UF7 (lock). False when any failed.
[[nodiscard]] bool SetLastReadForAll(int32_t n, call::CallerRecord* current);

// Marks deleted every caller in name order whose security level is one of `levels`
// and who has not been on for `months` months (months < 1: regardless of date).
// Answers how many were marked.
int DeleteCallersBySecurity(int months, const config::SecurityList& levels);
// The cut-off of DeleteCallersBySecurity as a last-on key text: `today` with
// `months` months taken away (day and time kept).
std::string SecurityCutOffKey(const platform::LocalTime& today, int months);

// The current date and time as record words.
call::DateWords DateWordsNow();

// The key builder of the caller file set for the keyed service's rebuild and checker.
std::string CallerKeyFromBytes(std::span<const uint8_t> bytes, int key_number);

}  // namespace qo::callers
