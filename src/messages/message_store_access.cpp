// The store wrappers (write guard, then the keyed service), the retried reads of the
// message file set, the header slot with the numbering statistics, and the reports.
// This file alone talks to the keyed service and to the stores' shared retry rule.
#include <fmt/format.h>

#include "callers/busy_retry.h"
#include "callers/caller_store.h"
#include "callers/store_reports.h"
#include "config/settings.h"
#include "messages/message_store.h"
#include "store/keyed_store.h"
#include "terminal/colour.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::messages {
namespace {

// Turns the keyed service's calls into plain results the message code can act on. A write first
// passes a guard that, with a NETTYPE, demands the file-set lock; a read runs through
// callers::RetriedCall; both are judged by the service's own status. Slot 0 is a header with the
// first and last message number: PutMsgNums writes them, and RefreshMsgStats reads or counts them
// into the shared CurrentMsgStats(). On a networked system MsgLock must therefore come before a
// write and the unlock after it.
constexpr size_t kKeyCut = 30;

store::FileSet* Set() { return callers::MessageFileSet(); }

// Key text longer than 30 characters is cut the same way on adding and deleting, so a deletion
// names the text that was stored; a 42-character text loses its last 12.
std::string_view Cut30(std::string_view text) { return text.substr(0, std::min(text.size(), kKeyCut)); }

bool Networked() { return config::CurrentSettings().net_type != config::NetType::kNone; }

// With a NETTYPE, writes only while this node holds the message file-set lock.
bool WriteGuardPasses(const char* wrapper) {
  // Without a NETTYPE the lock is not asked for at all; with one, the alert is shown and the
  // wrapper returns before it touches the file.
  if (!Networked() || store::IsLockedByMe(Set())) return true;
  MessageAlert(std::string(wrapper) + "() Failed - Please notify Sysop!");
  return false;
}

// The argument is evaluated first, so IsamOK() reports on the very call whose result is passed in;
// both must agree for a success.
bool Ok(bool called) { return called && store::IsamOK(); }

bool ReadHeader(MessageBytes& header) {
  return callers::RetriedCall([&] { return Ok(store::GetRecord(Set(), 0, header)); });
}

// The least significant byte comes first, whatever the machine's own order: bytes 02 01 00 00 give
// 2 + 1 * 256 = 258. They are joined unsigned to keep the shifts clear of a sign bit.
int32_t GetI32(const MessageBytes& b, size_t at) {
  uint32_t u = 0;
  for (size_t i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return static_cast<int32_t>(u);
}

void PutI32(MessageBytes& b, size_t at, int32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// The number of the record a key walk stands on; false when it cannot be read.
bool NumberAt(int32_t reference, int32_t* number) {
  MessageRecord record;
  if (!MsgGetRec(reference, record)) return false;
  *number = record.number;
  return true;
}

}  // namespace

MsgStats& CurrentMsgStats() {
  static MsgStats stats;
  return stats;
}

DateWords MessageDateNow() { return callers::DateWordsNow(); }

// ---- Reports ----------------------------------------------------------------------

void MessageAlert(std::string_view text) {
  terminal::Beep();
  terminal::SetColour("BOLD", "RED", "BLACK");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(std::string(text) + "\a");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::PressEnter(true);
}

void MessageBusyReport(std::string_view code) { callers::BusyReport(code); }

void MessageFailureReport(std::string_view text) { callers::FailureReport(text); }

// ---- Wrappers ---------------------------------------------------------------------

int32_t MsgAddRec(const MessageRecord& record) {
  if (!WriteGuardPasses("MsgAddRec")) return 0;
  const MessageBytes bytes = EncodeMessageRecord(record);
  const int32_t reference = store::AddRecord(Set(), bytes);
  return store::IsamOK() ? reference : 0;
}

bool MsgPutRec(int32_t reference, const MessageRecord& record) {
  if (!WriteGuardPasses("MsgPutRec")) return false;
  const MessageBytes bytes = EncodeMessageRecord(record);
  return Ok(store::PutRecord(Set(), reference, bytes));
}

bool MsgDeleteRec(int32_t reference) {
  if (!WriteGuardPasses("MsgDeleteRec")) return false;
  return Ok(store::DeleteRecord(Set(), reference));
}

bool MsgAddKey(int key_number, int32_t reference, std::string_view text) {
  if (!WriteGuardPasses("MsgAddKey")) return false;
  return Ok(store::AddKey(Set(), key_number, reference, Cut30(text)));
}

bool MsgDeleteKey(int key_number, int32_t reference, std::string_view text) {
  if (!WriteGuardPasses("MsgDeleteKey")) return false;
  return Ok(store::DeleteKey(Set(), key_number, reference, Cut30(text)));
}

// ---- Retried reads ----------------------------------------------------------------

bool MsgLock() {
  // Any failure counts: writing on after a lock that failed would go unguarded.
  return callers::RetriedCall([] { return Ok(store::LockFileSet(Set())); });
}

void MsgUnlock() { (void)store::UnlockFileSet(Set()); }
bool MsgLockedByMe() { return store::IsLockedByMe(Set()); }
void MsgFlush() { (void)store::FlushFileSet(Set()); }
void MsgFlushAndUnlock() {
  // Flushing while the lock is still held keeps another node from getting in between the writes
  // and the flush.
  MsgFlush();
  MsgUnlock();
}

bool MsgClearKey(int key_number) {
  return callers::RetriedCall([&] { return Ok(store::ClearKey(Set(), key_number)); });
}

bool MsgFindKey(int key_number, int32_t* reference, std::string_view text) {
  return callers::RetriedCall([&] { return Ok(store::FindKey(Set(), key_number, reference, text)); });
}

bool MsgSearchKey(int key_number, int32_t* reference, std::string* text) {
  // The text is both the wanted key and the result, so a failed try may have overwritten it; each
  // retry starts again from the saved copy.
  const std::string wanted = *text;
  return callers::RetriedCall([&] {
    *text = wanted;
    return Ok(store::SearchKey(Set(), key_number, reference, text));
  });
}

bool MsgNextKey(int key_number, int32_t* reference, std::string* text) {
  return callers::RetriedCall([&] { return Ok(store::NextKey(Set(), key_number, reference, text)); });
}

bool MsgPrevKey(int key_number, int32_t* reference, std::string* text) {
  return callers::RetriedCall([&] { return Ok(store::PrevKey(Set(), key_number, reference, text)); });
}

bool MsgGetRec(int32_t reference, MessageRecord& record) {
  MessageBytes bytes{};
  if (!callers::RetriedCall([&] { return Ok(store::GetRecord(Set(), reference, bytes)); })) return false;
  return DecodeMessageRecord(bytes, record) != MessageDecode::kWrongSize;
}

int32_t MsgUsedRecs() {
  int32_t count = -1;
  if (!callers::RetriedCall([&] {
        count = store::UsedRecords(Set());
        return store::IsamOK();
      }))
    return -1;
  return count;
}

int32_t MsgFileLen() {
  int32_t length = -1;
  if (!callers::RetriedCall([&] {
        length = store::FileLength(Set());
        return store::IsamOK();
      }))
    return -1;
  return length;
}

// Looks at the status left by the last service call, so ask it before making another.
bool MsgLockConflict() { return !store::IsamOK() && store::ErrorClass() == 2; }
int MsgErrorClass() { return store::IsamOK() ? 0 : store::ErrorClass(); }
int MsgErrorCode() { return store::IsamError(); }

// ---- Header and statistics ----------------------------------------------------------

bool PutMsgNums(int32_t first, int32_t last) {
  if (Networked() && !store::IsLockedByMe(Set())) {
    MessageAlert("PutMsgNums() failed - please notify the SysOp!");
    return false;
  }
  MessageBytes header{};
  // The slot is read first because it is written back whole; if the read fails, nothing is
  // written.
  if (!ReadHeader(header)) return false;
  PutI32(header, kFirstMsgNumAt, first);
  PutI32(header, kLastMsgNumAt, last);
  return Ok(store::PutRecord(Set(), 0, header));
}

bool RefreshMsgStats(StatsMode mode) {
  MsgStats& stats = CurrentMsgStats();
  // Cleared first, so a failed read cannot leave the numbers of an earlier refresh in place.
  stats = {};
  MessageBytes header{};
  if (!ReadHeader(header)) return false;
  const int32_t first = GetI32(header, kFirstMsgNumAt);
  const int32_t last = GetI32(header, kLastMsgNumAt);
  // A zero on either side leads to a count: after the first message in an empty base the header
  // holds 0 and 1, and the next refresh counts 1 and 1.
  if (mode == StatsMode::kStored && first != 0 && last != 0) {
    stats = {first, last};
    return true;
  }
  MsgStats counted;
  int32_t reference = 0;
  std::string key;
  if (MsgClearKey(kNumberKey) && MsgNextKey(kNumberKey, &reference, &key)) {
    if (!NumberAt(reference, &counted.first_msg_num)) return false;
  }
  // The second clear resets the key position, so that PrevKey gives the last entry as NextKey gave
  // the first; with no entries both numbers stay 0.
  if (MsgClearKey(kNumberKey) && MsgPrevKey(kNumberKey, &reference, &key)) {
    if (!NumberAt(reference, &counted.last_msg_num)) return false;
  }
  stats = counted;
  // A lock the caller already holds (the numbering step of a new message) stays held.
  const bool held = store::IsLockedByMe(Set());
  // If the lock is not taken here, the counted numbers stay in CurrentMsgStats() although the
  // answer is false.
  if (!held && !MsgLock()) return false;
  const bool written = PutMsgNums(counted.first_msg_num, counted.last_msg_num);
  MsgFlush();
  if (!held) MsgUnlock();
  if (!written) stats = {};
  return written;
}

}  // namespace qo::messages
