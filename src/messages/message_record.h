// The message record as it lies in the message file set MAILFIL (2170 bytes), its
// two keys, the numbering statistics in the data file's header slot, the capacity
// rule and the conference lookups by id. Storing and finding is message_store.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "call/caller_record.h"
#include "config/settings.h"

namespace qo::messages {

using call::DateWords;

// Message record on disk, little-endian. A text field of capacity n takes n+1 bytes:
// one length byte, then n character positions (0 past the length when written here).
//
//  OFFSET SIZE  DESCRIPTION
//       0    4  int32  record status: 0 in use; non-zero once the keyed service frees the slot
//       4    4  int32  message number: unique, given out when the message is stored
//       8   26  text25 to: the addressee as the caller record spells the name, or "ALL"
//      34   26  text25 from: the sender's name at entry
//      60   26  text25 subject: "FOR YOUR INFORMATION" when none was given
//      86    4  int32  thread: number of the message this one answers; 0 for a new message
//      90    4  int32  child: number of the latest answer to this one; 0 when unanswered
//      94    2  int16  conference: the id of a CONFERENCE entry
//      96    1  bool   private: only sender, addressee and SysOp may read it
//      97    1  bool   deleted: hidden from callers, restorable until the compress
//      98   21  text20 received: "NO" until the addressee reads it, then "mm-dd-yyyy hh:mm:ss"
//     119   12  6 x uint16 created date and time: year, month, day, hour, minute, second
//     131   12  6 x uint16 changed date and time: set to now by every rewrite
//     143    2  int16  line count: text lines in use, 0..25
//     145 2025  25 x text80 the message text, line 1 first
//    2170       end
inline constexpr size_t kMessageRecordSize = 2170;
inline constexpr int kMessageKeyCount = 2;
inline constexpr const char* kMessageFileName = "MAILFIL";
inline constexpr int kMessageLines = 25;  // lines of a message, fixed
inline constexpr size_t kMessageLineCapacity = 80;
inline constexpr size_t kMessageNameCapacity = 25;  // to, from and subject
inline constexpr size_t kReceivedCapacity = 20;
inline constexpr int kDefaultMsgRecs = 200;  // MSGRECS when not configured

// Header slot (slot 0 of the data file, one record long):
//  OFFSET SIZE  DESCRIPTION
//       0   66  the keyed record service's own header, left as the service wrote it
//      66    4  int32  FirstMsgNum: lowest message number in use
//      70    4  int32  LastMsgNum: highest message number in use
//      74    -  not used; written back unchanged
inline constexpr size_t kFirstMsgNumAt = 66;
inline constexpr size_t kLastMsgNumAt = 70;

// Key 1: the number right-aligned in 10 (unique). Key 2: the created date and time
// as fourteen digits (unique; a second message of the same second is not keyed).
inline constexpr int kNumberKey = 1;
inline constexpr int kDateKey = 2;
inline constexpr int kNumberKeyLength = 10;
inline constexpr int kDateKeyLength = 15;
// Where a walk of key 2 starts: before every date.
inline constexpr std::string_view kDateKeyStart = "000000000000000";

struct MessageRecord {
  int32_t status = 0;
  int32_t number = 0;
  std::string to;
  std::string from;
  std::string subject;
  int32_t thread = 0;
  int32_t child = 0;
  int16_t conference = 0;
  bool is_private = false;
  bool deleted = false;
  std::string received;
  DateWords created;
  DateWords changed;
  int16_t line_count = 0;  // 0..25 once decoded
  std::array<std::string, kMessageLines> lines;
  bool operator==(const MessageRecord&) const = default;
};

using MessageBytes = std::array<uint8_t, kMessageRecordSize>;

MessageBytes EncodeMessageRecord(const MessageRecord& record);

enum class MessageDecode {
  kOk,
  kWrongSize,      // not 2170 bytes; the record is left as it was
  kBadTextLength,  // a length byte beyond its field's capacity; that text is cut to it
  kBadLineCount,   // the line count was outside 0..25; it is brought into that range
};

// Decodes 2170 bytes. On a bad length byte or line count every field is still
// filled (cut to what the record can hold), so the message can be shown and kept.
// A bad line count wins over a bad text length.
[[nodiscard]] MessageDecode DecodeMessageRecord(std::span<const uint8_t> bytes, MessageRecord& record);

// Key text of key 1 or 2; empty for any other key number.
std::string MessageKey(const MessageRecord& record, int key_number);
// The same straight from the record's bytes, for the keyed service's rebuild and checker.
std::string MessageKeyFromBytes(std::span<const uint8_t> bytes, int key_number);
// Key 1 of a message number.
std::string NumberKeyText(int32_t number);

// "07-04-1992 09:30:05": month, day, year, hours, minutes, seconds.
std::string DateTimeText(const DateWords& date);

// The message file set is full when the records in use (deleted ones counted)
// reach MSGRECS.
bool IsMessageBaseFull(int64_t used_records, int msg_recs);

// DATAPATH + "/" + "MAILFIL"; no separator is added when DATAPATH ends in one.
std::string MessageFileSetPath(std::string_view datapath);

// Conference lookups by id: the last table entry with the id wins. The name is
// empty and the security list that of the first entry when no entry has the id.
std::string ConferenceName(const config::ConferenceTable& table, int16_t id);
const config::SecurityList& ConferenceLevels(const config::ConferenceTable& table, int16_t id);

}  // namespace qo::messages
