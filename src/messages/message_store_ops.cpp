// The message-level operations: keys added and removed, new messages and answers
// numbered under the lock, the flag changes and the edit. Each holds the message
// file-set lock from the number choice to the header write, so two nodes never
// give out one number.
#include <fmt/format.h>

#include "config/settings.h"
#include "messages/message_editor.h"
#include "messages/message_store.h"
#include "support/log.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::messages {
namespace {

// Carries out changes to messages as sequences of store calls under one lock. New messages and
// answers are composed first, without the lock, then locked, numbered by FreeMessageNumber, added,
// keyed and entered in the header before the unlock. The flag changes write back the record passed
// in, while EditMessage finds its record by key and replaces the keys too. CurrentMsgStats() is
// shared by these steps: FreeMessageNumber refreshes it, and the storing functions set its last
// number after the header write.
constexpr int kNumberTries = 10;
constexpr const char* kDuplicateNumber = "** Error Adding Message, Duplicate NumKey ***";

void FullLog() {
  support::LogLine("");
  support::LogLine(">>>> Message Database is FULL! <<<<");
  support::LogLine("");
}

void CyanNotice(std::string_view text) {
  terminal::SetColour("BOLD", "CYAN", "BLACK");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(text);
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::PressEnter(true);
}

bool Networked() { return config::CurrentSettings().net_type != config::NetType::kNone; }

}  // namespace

// One failed key does not stop the other from being tried. The text is cut here as well as in
// MsgAddKey, so the report quotes the key as it was sent.
bool AddMessageKeys(const MessageRecord& record, int32_t reference) {
  bool failed = false;
  for (int key = kNumberKey; key <= kDateKey; ++key) {
    std::string text = MessageKey(record, key);
    if (text.size() > 30) text.resize(30);
    if (MsgAddKey(key, reference, text)) continue;
    failed = true;
    MessageFailureReport(
        fmt::format("*** Error Idx({}) Adding \"{}\" to {} for {} ***", key, text, kMessageFileName, record.to));
  }
  return failed;
}

// Builds the key texts from the record given, so that must be the record as stored: an edited copy
// could yield other texts and leave the old keys in the index.
void DeleteMessageKeys(const MessageRecord& record, int32_t reference) {
  for (int key = kNumberKey; key <= kDateKey; ++key) {
    // The write guard of DeleteMsgKey alerts and goes on with the next key.
    if (Networked() && !MsgLockedByMe()) {
      MessageAlert("DeleteMsgKey() failed - please notify the SysOp!");
      continue;
    }
    std::string text = MessageKey(record, key);
    if (text.size() > 30) text.resize(30);
    if (MsgDeleteKey(key, reference, text)) continue;
    MessageFailureReport(fmt::format("*** Error Idx({}) Deleting \"{}\" from {} for MSGNUM {} ***", key, text,
                                     kMessageFileName, record.number));
  }
}

// Works from the header: with a last number of 57 the candidate is 58, returned when key 1 gives
// no entry for it. The lock must be held, or two nodes could read 57 and both take 58.
int32_t FreeMessageNumber() {
  for (int attempt = 0; attempt < kNumberTries; ++attempt) {
    if (!RefreshMsgStats(StatsMode::kStored)) return -1;
    const int32_t candidate = CurrentMsgStats().last_msg_num + 1;
    int32_t reference = 0;
    if (!MsgFindKey(kNumberKey, &reference, NumberKeyText(candidate))) return candidate;
  }
  return 0;
}

int32_t StoreNewMessage(MessageRecord& record) {
  if (!MsgLock()) {
    MessageBusyReport("MF1");
    return 0;
  }
  const int32_t number = FreeMessageNumber();
  // Zero means that all tries met a number in use, a negative value that the statistics could not
  // be refreshed; either way the lock is released before the report.
  if (number <= 0) {
    MsgUnlock();
    if (number < 0)
      MessageBusyReport("MF2");
    else
      MessageFailureReport(kDuplicateNumber);
    return 0;
  }
  record.number = number;
  record.status = 0;
  const int32_t reference = MsgAddRec(record);
  if (reference <= 0) {
    MessageFailureReport(fmt::format("*** Error Adding MsgRec {} ***", NumberKeyText(number)));
    MsgUnlock();
    return 0;
  }
  (void)AddMessageKeys(record, reference);
  (void)PutMsgNums(CurrentMsgStats().first_msg_num, number);
  CurrentMsgStats().last_msg_num = number;
  MsgFlushAndUnlock();
  return number;
}

int32_t EnterNewMessage(bool comment_to_sysop) {
  const int32_t used = MsgUsedRecs();
  if (used < 0) {
    CyanNotice("Message NOT Added");
    return 0;
  }
  // Tested before composing, so the caller does not write a text that cannot be kept.
  if (IsMessageBaseFull(used, config::CurrentSettings().msg_recs)) {
    terminal::SetColour("RESET", "RED", "BLACK");
    terminal::CallerOutput("Message database is full, please try again later");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutput(terminal::kLineEnd);
    FullLog();
    terminal::PressEnter(true);
    return 0;
  }
  MessageRecord record;
  // A caller who gave up or lost the line while writing leaves nothing behind; no lock or number
  // has been taken yet.
  if (!ComposeMessage(record, ComposeMode::kNew, comment_to_sysop) || !terminal::Online()) return 0;
  return StoreNewMessage(record);
}

int32_t AnswerMessage(MessageRecord& answered, int32_t reference) {
  const int32_t used = MsgUsedRecs();
  if (used < 0) {
    CyanNotice("Message NOT Answered");
    return 0;
  }
  if (IsMessageBaseFull(used, config::CurrentSettings().msg_recs)) {
    terminal::SetColour("RESET", "RED", "BLACK");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutputLine("Message database is full, please try again later");
    FullLog();
    return 0;
  }
  const MsgStats& stats = CurrentMsgStats();
  // Uses the numbers of the last refresh, without a new one. In an empty base 0 and 0 pass; 12 as
  // first and 9 as last stop the answer here.
  if (stats.last_msg_num < stats.first_msg_num) {
    terminal::SetColour("RESET", "RED", "BLACK");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutputLine("An error has occured, please try again later");
    support::LogLine("");
    support::LogLine(">>>> MsgStats.FirstMsgNum > MsgStats.LastMsgNum! <<<<");
    support::LogLine("");
    return 0;
  }
  // The answer begins as a copy of the answered message, giving ComposeMessage its fields to work
  // from; number and status are set afresh below.
  MessageRecord answer = answered;
  if (!ComposeMessage(answer, ComposeMode::kAnswer) || !terminal::Online()) return 0;
  if (!MsgLock()) {
    MessageBusyReport("MF4");
    return 0;
  }
  const int32_t number = FreeMessageNumber();
  if (number <= 0) {
    MsgUnlock();
    if (number < 0)
      MessageBusyReport("MF5");
    else
      MessageFailureReport(kDuplicateNumber);
    return 0;
  }
  answer.number = number;
  answer.status = 0;
  const int32_t answer_at = MsgAddRec(answer);
  if (answer_at > 0) {
    (void)MsgAddKey(kNumberKey, answer_at, MessageKey(answer, kNumberKey));
    (void)MsgAddKey(kDateKey, answer_at, MessageKey(answer, kDateKey));
    // Read again under the lock: another node may have changed it since it was shown.
    MessageRecord stored;
    if (MsgGetRec(reference, stored) && stored.status == 0 && stored.number == answered.number) answered = stored;
    answered.child = number;
    answered.changed = MessageDateNow();
    (void)MsgPutRec(reference, answered);
    (void)PutMsgNums(CurrentMsgStats().first_msg_num, number);
    CurrentMsgStats().last_msg_num = number;
  } else {
    MessageFailureReport(fmt::format("*** Error Adding MsgRec {} ***", NumberKeyText(number)));
  }
  MsgFlushAndUnlock();
  return answer_at > 0 ? number : 0;
}

// Sets a flag only: the record and its keys stay, which is what lets UndeleteMessage reverse it.
bool MarkMessageDeleted(MessageRecord& record, int32_t reference) {
  record.deleted = true;
  if (!MsgLock()) return false;
  record.changed = MessageDateNow();
  const bool written = MsgPutRec(reference, record);
  MsgFlushAndUnlock();
  return written;
}

bool UndeleteMessage(MessageRecord& record, int32_t reference) {
  record.deleted = false;
  if (!MsgLock()) return false;
  record.changed = MessageDateNow();
  const bool written = MsgPutRec(reference, record);
  MsgUnlock();
  return written;
}

bool ToggleMessagePrivate(MessageRecord& record, int32_t reference) {
  // Flipped before the write because MsgPutRec stores the record as passed in; without the lock it
  // is flipped back, so the caller's copy does not show a change the file lacks.
  record.is_private = !record.is_private;
  if (!MsgLock()) {
    record.is_private = !record.is_private;  // nothing was written
    CyanNotice("Private flag NOT toggled!");
    return false;
  }
  record.changed = MessageDateNow();
  const bool written = MsgPutRec(reference, record);
  MsgUnlock();
  return written;
}

bool MarkMessageReceived(MessageRecord& record, int32_t reference) {
  // One reading of the clock serves both fields, so the received text and the changed date name
  // the same moment.
  record.changed = MessageDateNow();
  record.received = DateTimeText(record.changed);
  if (!MsgLock()) {
    CyanNotice("Message received flag NOT set!");
    return false;
  }
  const bool written = MsgPutRec(reference, record);
  MsgFlushAndUnlock();
  return written;
}

bool EditMessage(const std::string& number_key) {
  int32_t reference = 0;
  if (!MsgFindKey(kNumberKey, &reference, number_key)) {
    MessageBusyReport("MF34");
    return false;
  }
  MessageRecord record;
  if (!MsgGetRec(reference, record)) {
    MessageBusyReport("MF35");
    return false;
  }
  if (record.status != 0) return false;
  // The composition works on a copy and without the lock: other nodes are not held up while the
  // caller types, and giving up leaves the record as it was.
  MessageRecord edited = record;
  if (!ComposeMessage(edited, ComposeMode::kEdit) || !terminal::Online()) return false;
  if (!MsgLock()) {
    MessageBusyReport("MF36");
    return false;
  }
  MessageRecord stored = record;
  // The old keys are taken from the record as it stands now under the lock, not from the one read
  // before the edit, since another node may have changed it meanwhile.
  if (MsgGetRec(reference, stored) && stored.status == 0) DeleteMessageKeys(stored, reference);
  (void)AddMessageKeys(edited, reference);
  edited.changed = MessageDateNow();
  const bool written = MsgPutRec(reference, edited);
  if (!written) MessageFailureReport("*** Error Adding MsgRec " + number_key + " ***");
  MsgFlushAndUnlock();
  return written;
}

}  // namespace qo::messages
