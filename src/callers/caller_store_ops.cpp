// Caller-level store operations: find by name, add and remove a record's keys, save
// the current caller, mark deleted, and the two mass updates of the interface file.
// Every multi-step write runs inside one lock so other nodes see record and keys
// change together.
#include <fmt/format.h>

#include "callers/caller_store.h"
#include "callers/store_reports.h"

namespace qo::callers {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The host refused a write (a full disk): the keys after it would fail the same way.
// Either nothing of the change was written (the room for it could not be set
// aside) or the set is rebuilt from its records at its next use.
bool HostFailed() { return store::IsamError() == store::kIsamHostError; }

bool NetworkGuarded() { return config::CurrentSettings().net_type != config::NetType::kNone; }

std::string KeyFailureText(const char* verb, const char* preposition, int key_number, const std::string& text,
                           const call::CallerRecord& record) {
  return fmt::format("*** Error {} Idx({}) {} \"{}\" {} {} for {} ***", store::IsamError(), key_number, verb, text,
                     preposition, call::kCallerFileName, record.name);
}

// Finds the stored record by the name key of `name`; its reference and contents.
bool FindStored(std::string_view name, int32_t* reference, call::CallerRecord& stored) {
  if (!UsrClearKey(1)) return false;
  if (!UsrFindKey(1, reference, StoredNameKey(name))) return false;
  return UsrGetRec(*reference, stored) && stored.status == 0;
}

}  // namespace

call::DateWords DateWordsNow() {
  const platform::LocalTime t = platform::Now();
  return {static_cast<uint16_t>(t.year), static_cast<uint16_t>(t.month),  static_cast<uint16_t>(t.day),
          static_cast<uint16_t>(t.hour), static_cast<uint16_t>(t.minute), static_cast<uint16_t>(t.second)};
}

std::string StoredNameKey(std::string_view name) {
  std::string key = call::NameKeyOf(TrimBlanks(name));
  if (key.size() > call::kNameCapacity) key.resize(call::kNameCapacity);
  return key;
}

std::string CallerKeyFromBytes(std::span<const uint8_t> bytes, int key_number) {
  call::CallerRecord record;
  if (call::DecodeCallerRecord(bytes, record) == call::DecodeCode::kWrongSize) return {};
  return call::CallerKeyText(record, key_number);
}

bool FindCallerByName(call::CallerRecord& record, int32_t* reference) {
  int32_t found_at = 0;
  call::CallerRecord stored;
  if (!FindStored(record.name, &found_at, stored)) return false;
  record = stored;
  if (reference) *reference = found_at;
  return true;
}

int AddCallerKeys(const call::CallerRecord& record, int32_t reference) {
  int failed = 0;
  for (int key = 1; key <= call::kCallerKeyCount; ++key) {
    std::string text = call::CallerKeyText(record, key);
    if (text.size() > 30) text.resize(30);
    if (UsrAddKey(key, reference, text)) continue;
    ++failed;
    FailureReport(KeyFailureText("Adding", "to", key, text, record));
    if (HostFailed()) return failed + call::kCallerKeyCount - key;
  }
  return failed;
}

int DeleteCallerKeys(const call::CallerRecord& record, int32_t reference) {
  int failed = 0;
  for (int key = 1; key <= call::kCallerKeyCount; ++key) {  // each pass is DeleteusrKey
    if (NetworkGuarded() && !store::IsLockedByMe(CallerFileSet())) {
      ++failed;
      FailureReport("DeleteusrKey() failed - please notify the SysOp!");
      continue;
    }
    std::string text = call::CallerKeyText(record, key);
    if (text.size() > 30) text.resize(30);
    if (UsrDeleteKey(key, reference, text)) continue;
    ++failed;
    FailureReport(KeyFailureText("Deleting", "from", key, text, record));
    if (HostFailed()) return failed + call::kCallerKeyCount - key;
  }
  return failed;
}

bool SaveCurrentCaller(call::CallerRecord& current, int16_t used_minutes, bool lock) {
  if (lock && !UsrLock()) {
    BusyReport("UF5");
    return false;
  }
  int32_t reference = 0;
  call::CallerRecord stored;
  bool saved = false;
  // Without a stored record there is no slot to write: writing at a reference that
  // was never found would overwrite another caller or the header slot.
  if (FindStored(current.name, &reference, stored)) {
    // A disk found full at the first key leaves the stored record and its keys as
    // they were: nothing more is tried.
    if (DeleteCallerKeys(stored, reference) == 0 || !HostFailed()) {
      current.last_on = DateWordsNow();
      current.changed = current.last_on;
      current.used_minutes = used_minutes;
      saved = UsrPutRec(reference, current);
      if (!saved) FailureReport("SaveCurrentCaller() Failed - Please notify Sysop!");
      // The keys go back even when the write failed, so the stored record stays findable.
      const int key_failures = AddCallerKeys(saved ? current : stored, reference);
      saved = saved && key_failures == 0;
    }
  } else {
    FailureReport("SaveCurrentCaller() Failed - Please notify Sysop!");
  }
  // The record and its keys reach the files here: a failure now (a full disk) is
  // reported with the host's words, as a failed write before it was.
  const bool flushed = store::FlushFileSet(CallerFileSet());
  if (saved && !flushed) FailureReport("SaveCurrentCaller() Failed - Please notify Sysop!");
  const bool unlocked = !lock || store::UnlockFileSet(CallerFileSet());
  return saved && flushed && unlocked;
}

bool SetCallerDeleted(bool deleted, call::CallerRecord& record, int32_t reference) {
  if (!UsrLock()) return false;
  record.deleted = deleted;
  record.changed = DateWordsNow();
  const bool written = UsrPutRec(reference, record);
  return UsrFlushAndUnlock() && written;
}

bool SetLastReadForAll(int32_t n, call::CallerRecord* current) {
  const int32_t length = UsrFileLen();
  if (length < 0) {
    BusyReport("UF6");
    return false;
  }
  if (!UsrLock()) {
    BusyReport("UF7");
    return false;
  }
  if (current) current->last_msg_read = n;
  bool all_written = true;
  for (int32_t reference = 1; reference < length; ++reference) {
    call::CallerRecord record;
    if (!UsrGetRec(reference, record) || record.status != 0) continue;  // a freed slot
    record.last_msg_read = n;
    record.changed = DateWordsNow();
    all_written = UsrPutRec(reference, record) && all_written;
  }
  UsrFlushAndUnlock();
  return all_written;
}

std::string SecurityCutOffKey(const platform::LocalTime& today, int months) {
  // Whole years are borrowed as often as needed, so any number of months gives a
  // real month (the single borrow of old broke down past twelve months).
  int total = today.year * 12 + (today.month - 1) - months;
  const int year = total / 12;
  const int month = total % 12 + 1;
  return call::DateKeyText({static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                            static_cast<uint16_t>(today.day), static_cast<uint16_t>(today.hour),
                            static_cast<uint16_t>(today.minute), static_cast<uint16_t>(today.second)});
}

int DeleteCallersBySecurity(int months, const config::SecurityList& levels) {
  const std::string cut_off = SecurityCutOffKey(platform::Now(), months);
  int marked = 0;
  int32_t reference = 0;
  std::string text;  // from the first key
  bool found = UsrSearchKey(1, &reference, &text);
  while (found) {
    call::CallerRecord record;
    if (UsrGetRec(reference, record) && record.status == 0) {
      bool level_listed = false;
      for (int i = 0; i < levels.count && i < config::kMaxLevels; ++i)
        level_listed = level_listed || levels.levels[static_cast<size_t>(i)] == record.security;
      const bool old_enough = months < 1 || call::DateKeyText(record.last_on) < cut_off;
      if (level_listed && old_enough && SetCallerDeleted(true, record, reference)) ++marked;
    }
    found = UsrNextKey(1, &reference, &text);
  }
  return marked;
}

}  // namespace qo::callers
