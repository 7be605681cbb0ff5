// The store wrappers (write guard, then the keyed service) and the retried reads of
// the caller file set. Nothing here looks at what a record means.
#include <functional>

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
  if (store::IsLockedByMe(CallerFileSet())) return true;
  FailureReport(std::string(wrapper) + "() Failed - Please notify Sysop!");
  return false;
}

// A call of the caller file set with the busy-retry rule. A set that a failed write
// left half-written (a full disk) answers 10010 until it is rebuilt: it is rebuilt
// here, at its next use, as start-up rebuilds it, so the board recovers as soon as
// there is room again, without a restart. Not while this node holds the lock: the
// rest of that change would go unguarded.
bool CallerCall(const std::function<bool()>& call) {
  if (!CallerFileSet() && !RecoverCallerFileSet()) return false;
  bool ok = RetriedCall(call);
  if (!ok && store::IsamError() == store::kIsamIndexUnusable && !store::IsLockedByMe(CallerFileSet()) &&
      RecoverCallerFileSet())
    ok = RetriedCall(call);
  return ok;
}

}  // namespace

int32_t UsrAddRec(const call::CallerRecord& record) {
  if (!WriteGuardPasses("UsrAddRec")) return 0;
  const call::CallerBytes bytes = call::EncodeCallerRecord(record);
  const int32_t reference = store::AddRecord(CallerFileSet(), bytes);
  return store::IsamOK() ? reference : 0;
}

bool UsrPutRec(int32_t reference, const call::CallerRecord& record) {
  if (!WriteGuardPasses("UsrPutRec")) return false;
  const call::CallerBytes bytes = call::EncodeCallerRecord(record);
  return store::PutRecord(CallerFileSet(), reference, bytes) && store::IsamOK();
}

bool UsrDeleteRec(int32_t reference) {
  if (!WriteGuardPasses("UsrDeleteRec")) return false;
  return store::DeleteRecord(CallerFileSet(), reference) && store::IsamOK();
}

bool UsrAddKey(int key_number, int32_t reference, std::string_view text) {
  if (!WriteGuardPasses("UsrAddKey")) return false;
  return store::AddKey(CallerFileSet(), key_number, reference, Cut30(text)) && store::IsamOK();
}

bool UsrDeleteKey(int key_number, int32_t reference, std::string_view text) {
  if (!WriteGuardPasses("UsrDeleteKey")) return false;
  return store::DeleteKey(CallerFileSet(), key_number, reference, Cut30(text)) && store::IsamOK();
}

bool UsrLock() {
  // Any failure counts, not only a lock still held elsewhere: writing on after a
  // lock that failed for another reason would go unguarded.
  return CallerCall([] { return store::LockFileSet(CallerFileSet()) && store::IsamOK(); });
}

bool UsrClearKey(int key_number) {
  return CallerCall([&] { return store::ClearKey(CallerFileSet(), key_number) && store::IsamOK(); });
}

bool UsrFindKey(int key_number, int32_t* reference, std::string_view text) {
  return CallerCall(
      [&] { return store::FindKey(CallerFileSet(), key_number, reference, text) && store::IsamOK(); });
}

bool UsrSearchKey(int key_number, int32_t* reference, std::string* text) {
  const std::string wanted = *text;
  return CallerCall([&] {
    *text = wanted;
    return store::SearchKey(CallerFileSet(), key_number, reference, text) && store::IsamOK();
  });
}

bool UsrNextKey(int key_number, int32_t* reference, std::string* text) {
  return CallerCall(
      [&] { return store::NextKey(CallerFileSet(), key_number, reference, text) && store::IsamOK(); });
}

bool UsrPrevKey(int key_number, int32_t* reference, std::string* text) {
  return CallerCall(
      [&] { return store::PrevKey(CallerFileSet(), key_number, reference, text) && store::IsamOK(); });
}

bool UsrGetRec(int32_t reference, call::CallerRecord& record) {
  call::CallerBytes bytes{};
  if (!CallerCall([&] { return store::GetRecord(CallerFileSet(), reference, bytes) && store::IsamOK(); }))
    return false;
  // A damaged length byte still gives a record with its texts cut: shown, not lost.
  return call::DecodeCallerRecord(bytes, record) != call::DecodeCode::kWrongSize;
}

int32_t UsrUsedRecs() {
  int32_t count = -1;
  if (!CallerCall([&] {
        count = store::UsedRecords(CallerFileSet());
        return store::IsamOK();
      }))
    return -1;
  return count;
}

int32_t UsrFileLen() {
  int32_t length = -1;
  if (!CallerCall([&] {
        length = store::FileLength(CallerFileSet());
        return store::IsamOK();
      }))
    return -1;
  return length;
}

bool UsrFlushAndUnlock() {
  const bool flushed = store::FlushFileSet(CallerFileSet());
  const bool unlocked = store::UnlockFileSet(CallerFileSet());
  return flushed && unlocked;
}

}  // namespace qo::callers
