// The message store: the only road from the rest of the system to the message file
// set MAILFIL. Store wrappers behind the write guard, reads under the busy-retry
// rule, the numbering statistics of the header slot, and the message-level
// operations (storing a new message or an answer, deleting, undeleting, toggling,
// receiving, replacing an edited one) with their busy reports MF0..MF39. The file
// set itself is opened and closed with the caller file set (callers::OpenDatabases).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "messages/message_record.h"

namespace qo::messages {

// ---- Numbering statistics ---------------------------------------------------------
struct MsgStats {
  int32_t first_msg_num = 0;  // lowest message number in use, 0 when none
  int32_t last_msg_num = 0;   // highest message number in use, 0 when none
};
MsgStats& CurrentMsgStats();

enum class StatsMode {
  kStored = 1,  // take the header's values when both are non-zero, else count
  kCount = 2,   // always count again from key 1
};
// Refreshes CurrentMsgStats(): both 0 first; the header read; the stored values or a
// count over key 1, written back into the header under the lock. False when a read
// or the lock failed (the values are then 0, or as counted when only the write failed).
[[nodiscard]] bool RefreshMsgStats(StatsMode mode);

// Writes first and last into the header slot (offsets 66 and 70), the rest of the
// slot as it was. With a NETTYPE and the file set not locked by this node: the
// message alert "PutMsgNums() failed - please notify the SysOp!" and false.
[[nodiscard]] bool PutMsgNums(int32_t first, int32_t last);

// ---- Store wrappers (write guard first, then the keyed service) ---------------------
// With a NETTYPE and the message file set not locked by this node the service is
// not called: the message alert "<name>() Failed - Please notify Sysop!" and false (0).
[[nodiscard]] int32_t MsgAddRec(const MessageRecord& record);  // reference, 0 on failure
[[nodiscard]] bool MsgPutRec(int32_t reference, const MessageRecord& record);
[[nodiscard]] bool MsgDeleteRec(int32_t reference);
[[nodiscard]] bool MsgAddKey(int key_number, int32_t reference, std::string_view text);
[[nodiscard]] bool MsgDeleteKey(int key_number, int32_t reference, std::string_view text);

// ---- Retried reads (busy-retry rule, then asking the caller) ------------------------
[[nodiscard]] bool MsgLock();  // false when the lock was not taken
void MsgUnlock();
void MsgFlushAndUnlock();
void MsgFlush();
[[nodiscard]] bool MsgLockedByMe();
[[nodiscard]] bool MsgClearKey(int key_number);
[[nodiscard]] bool MsgFindKey(int key_number, int32_t* reference, std::string_view text);
[[nodiscard]] bool MsgSearchKey(int key_number, int32_t* reference, std::string* text);
[[nodiscard]] bool MsgNextKey(int key_number, int32_t* reference, std::string* text);
[[nodiscard]] bool MsgPrevKey(int key_number, int32_t* reference, std::string* text);
// Reads and decodes; false when unreadable. A record with a bad length byte or line
// count still comes back, cut to what it can hold.
[[nodiscard]] bool MsgGetRec(int32_t reference, MessageRecord& record);
[[nodiscard]] int32_t MsgUsedRecs();  // -1 on failure
[[nodiscard]] int32_t MsgFileLen();   // slots including slot 0; -1 on failure
// The last service call failed on a lock held elsewhere (error class 2).
[[nodiscard]] bool MsgLockConflict();
// The last service call ended with an error other than not found / end of keys.
[[nodiscard]] int MsgErrorClass();
[[nodiscard]] int MsgErrorCode();

// The date and time now as record words (the one clock).
DateWords MessageDateNow();

// ---- Reports ----------------------------------------------------------------------
// The message alert: the speaker, BOLD RED, a line end, the text, a bell, two line
// ends, Enter. Not logged.
void MessageAlert(std::string_view text);
// "The file is busy (MFn) - operation aborted!"; `code` is "MF12", "MF30a" ...
void MessageBusyReport(std::string_view code);
// The failure report of the stores (log lines; with DEBUG on the screen too).
void MessageFailureReport(std::string_view text);

// ---- Message-level operations -------------------------------------------------------
// Adds keys 1 and 2 (both are always tried), reporting each failure. True when any failed.
bool AddMessageKeys(const MessageRecord& record, int32_t reference);
// Removes keys 1 and 2, reporting each failure.
void DeleteMessageKeys(const MessageRecord& record, int32_t reference);

// The numbering step shared by new messages and answers, with the lock held: up to
// 10 tries of LastMsgNum + 1 (statistics refreshed each time) until key 1 does not
// have it. 0 when none was free; -1 when a refresh failed.
[[nodiscard]] int32_t FreeMessageNumber();

// Stores `record` (composed, lines filled) as a new message: the capacity test, the
// lock, the number, the record and its keys, the header. The busy reports MF1
// (lock) and MF2 (refresh); "** Error Adding Message, Duplicate NumKey ***" when no
// number was free. The number given out, or 0 when nothing was stored. Asks the
// caller nothing: callers that compose first use EnterNewMessage.
int32_t StoreNewMessage(MessageRecord& record);

// Main-menu and message-menu E, and the comment to the SysOp at logoff: the
// capacity test ("Message NOT Added", "Message database is full, please try again
// later"), the composition (ComposeMessage, new mode; comment mode for the logoff
// comment) and StoreNewMessage. The number stored, 0 when nothing was.
int32_t EnterNewMessage(bool comment_to_sysop = false);

// Per-message A on `answered` at `reference`: the capacity and statistics tests,
// the composition in answer mode, the lock (MF4), the number (MF5), the answer with
// both keys, the answered message's child set, the header. The number stored or 0.
int32_t AnswerMessage(MessageRecord& answered, int32_t reference);

// Each writes the record at `reference` under its own lock with the changed date
// set to now. False when the lock was not taken (nothing written).
[[nodiscard]] bool MarkMessageDeleted(MessageRecord& record, int32_t reference);
[[nodiscard]] bool UndeleteMessage(MessageRecord& record, int32_t reference);
// Shows "Private flag NOT toggled!" when the lock fails.
bool ToggleMessagePrivate(MessageRecord& record, int32_t reference);
// received = now as "mm-dd-yyyy hh:mm:ss"; "Message received flag NOT set!" when
// the lock fails.
bool MarkMessageReceived(MessageRecord& record, int32_t reference);
// Per-message E on the message whose key-1 text is `number_key`: busy reports
// MF34, MF35, MF36; the editor on a copy, then the stored record's keys replaced
// and the copy written. True when the edited copy was stored.
bool EditMessage(const std::string& number_key);

}  // namespace qo::messages
