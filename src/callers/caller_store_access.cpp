// The store wrappers (write guard, then the keyed service) and the retried reads of
// the caller file set. Nothing here looks at what a record means.
#include "callers/busy_retry.h"
#include "callers/caller_store.h"
#include "callers/store_reports.h"

namespace qo::callers {
namespace {

constexpr size_t kKeyCut = 30;

std::string_view Cut30(std::string_view text) { return text.substr(0, std::min(text.size(), kKeyCut)); }

// With a NETTYPE, writes only while this node holds the caller file-set lock.
bool WriteGuardPasses(const char* wrapper) {
  if (config::CurrentSettings().net_type == config::NetType::kNone) return true;
  if (platform::IsLockedByMe(CallerFileSet())) return true;
  FailureReport(std::string(wrapper) + "() Failed - Please notify Sysop!");
  return false;
}

}  // namespace

int32_t UsrAddRec(const CallerRecord& record) {
  if (!WriteGuardPasses("UsrAddRec")) return 0;
  const CallerBytes bytes = EncodeCallerRecord(record);
  const int32_t reference = platform::AddRecord(CallerFileSet(), bytes);
  return platform::IsamOK() ? reference : 0;
}

bool UsrPutRec(int32_t reference, const CallerRecord& record) {
  if (!WriteGuardPasses("UsrPutRec")) return false;
  const CallerBytes bytes = EncodeCallerRecord(record);
  return platform::PutRecord(CallerFileSet(), reference, bytes) && platform::IsamOK();
}

bool UsrDeleteRec(int32_t reference) {
  if (!WriteGuardPasses("UsrDeleteRec")) return false;
  return platform::DeleteRecord(CallerFileSet(), reference) && platform::IsamOK();
}

bool UsrAddKey(int key_number, int32_t reference, std::string_view text) {
  if (!WriteGuardPasses("UsrAddKey")) return false;
  return platform::AddKey(CallerFileSet(), key_number, reference, Cut30(text)) && platform::IsamOK();
}

bool UsrDeleteKey(int key_number, int32_t reference, std::string_view text) {
  if (!WriteGuardPasses("UsrDeleteKey")) return false;
  return platform::DeleteKey(CallerFileSet(), key_number, reference, Cut30(text)) && platform::IsamOK();
}

bool UsrLock() {
  // Any failure counts, not only a lock still held elsewhere: writing on after a
  // lock that failed for another reason would go unguarded.
  return RetriedCall([] { return platform::LockFileSet(CallerFileSet()) && platform::IsamOK(); });
}

bool UsrClearKey(int key_number) {
  return RetriedCall([&] { return platform::ClearKey(CallerFileSet(), key_number) && platform::IsamOK(); });
}

bool UsrFindKey(int key_number, int32_t* reference, std::string_view text) {
  return RetriedCall(
      [&] { return platform::FindKey(CallerFileSet(), key_number, reference, text) && platform::IsamOK(); });
}

bool UsrSearchKey(int key_number, int32_t* reference, std::string* text) {
  const std::string wanted = *text;
  return RetriedCall([&] {
    *text = wanted;
    return platform::SearchKey(CallerFileSet(), key_number, reference, text) && platform::IsamOK();
  });
}

bool UsrNextKey(int key_number, int32_t* reference, std::string* text) {
  return RetriedCall(
      [&] { return platform::NextKey(CallerFileSet(), key_number, reference, text) && platform::IsamOK(); });
}

bool UsrPrevKey(int key_number, int32_t* reference, std::string* text) {
  return RetriedCall(
      [&] { return platform::PrevKey(CallerFileSet(), key_number, reference, text) && platform::IsamOK(); });
}

bool UsrGetRec(int32_t reference, CallerRecord& record) {
  CallerBytes bytes{};
  if (!RetriedCall([&] {
        return platform::GetRecord(CallerFileSet(), reference, bytes) && platform::IsamOK();
      }))
    return false;
  // A damaged length byte still gives a record with its texts cut: shown, not lost.
  return DecodeCallerRecord(bytes, record) != DecodeCode::kWrongSize;
}

int32_t UsrUsedRecs() {
  int32_t count = -1;
  if (!RetriedCall([&] {
        count = platform::UsedRecords(CallerFileSet());
        return platform::IsamOK();
      }))
    return -1;
  return count;
}

int32_t UsrFileLen() {
  int32_t length = -1;
  if (!RetriedCall([&] {
        length = platform::FileLength(CallerFileSet());
        return platform::IsamOK();
      }))
    return -1;
  return length;
}

void UsrFlushAndUnlock() {
  (void)platform::FlushFileSet(CallerFileSet());
  (void)platform::UnlockFileSet(CallerFileSet());
}

}  // namespace qo::callers
