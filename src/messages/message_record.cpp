// Message record codec (explicit little-endian, field by field), the two key texts,
// the date text, the capacity rule and the conference lookups.
#include "messages/message_record.h"

#include <fmt/format.h>

#include <algorithm>

#include "store/byte_fields.h"
#include "support/path_names.h"

namespace qo::messages {
namespace {

// Offsets of the fields; the table in message_record.h is the reference.
constexpr size_t kStatusAt = 0;
constexpr size_t kNumberAt = 4;
constexpr size_t kToAt = 8;
constexpr size_t kFromAt = 34;
constexpr size_t kSubjectAt = 60;
constexpr size_t kThreadAt = 86;
constexpr size_t kChildAt = 90;
constexpr size_t kConferenceAt = 94;
constexpr size_t kPrivateAt = 96;
constexpr size_t kDeletedAt = 97;
constexpr size_t kReceivedAt = 98;
constexpr size_t kCreatedAt = 119;
constexpr size_t kChangedAt = 131;
constexpr size_t kLineCountAt = 143;
constexpr size_t kLinesAt = 145;
// One length byte and 80 characters make 81 bytes, so line i starts at 145 + 81 * i.
constexpr size_t kLineWidth = kMessageLineCapacity + 1;

// These checks tie the offsets to the capacities: 8 + 1 + 25 = 34, where the sender begins.
// Changing a capacity without moving the later fields stops the build instead of shifting data on
// disk.
static_assert(kToAt + 1 + kMessageNameCapacity == kFromAt);
static_assert(kFromAt + 1 + kMessageNameCapacity == kSubjectAt);
static_assert(kSubjectAt + 1 + kMessageNameCapacity == kThreadAt);
static_assert(kReceivedAt + 1 + kReceivedCapacity == kCreatedAt);
// A date takes six words of two bytes: 119 + 12 = 131 and 131 + 12 = 143.
static_assert(kCreatedAt + 12 == kChangedAt && kChangedAt + 12 == kLineCountAt);
// 145 + 25 * 81 = 2170, so the text ends exactly at the end of the record.
static_assert(kLinesAt + kMessageLines * kLineWidth == kMessageRecordSize);

using store::GetI16;
using store::GetI32;
using store::GetText;
using store::GetU16;
using store::PutI16;
using store::PutI32;
using store::PutText;
using store::PutU16;

// The order of the words must match GetDate below, or stored dates come back with their parts
// exchanged.
void PutDate(uint8_t* at, const DateWords& d) {
  const uint16_t words[] = {d.year, d.month, d.day, d.hour, d.minute, d.second};
  for (int i = 0; i < 6; ++i) PutU16(at + 2 * i, words[i]);
}
DateWords GetDate(const uint8_t* at) {
  return {GetU16(at), GetU16(at + 2), GetU16(at + 4), GetU16(at + 6), GetU16(at + 8), GetU16(at + 10)};
}

}  // namespace

MessageBytes EncodeMessageRecord(const MessageRecord& r) {
  // Starts out all zero, so no stray memory reaches the file.
  MessageBytes b{};
  uint8_t* p = b.data();
  PutI32(p + kStatusAt, r.status);
  PutI32(p + kNumberAt, r.number);
  PutText(p + kToAt, kMessageNameCapacity, r.to);
  PutText(p + kFromAt, kMessageNameCapacity, r.from);
  PutText(p + kSubjectAt, kMessageNameCapacity, r.subject);
  PutI32(p + kThreadAt, r.thread);
  PutI32(p + kChildAt, r.child);
  PutI16(p + kConferenceAt, r.conference);
  p[kPrivateAt] = r.is_private ? 1 : 0;
  p[kDeletedAt] = r.deleted ? 1 : 0;
  PutText(p + kReceivedAt, kReceivedCapacity, r.received);
  PutDate(p + kCreatedAt, r.created);
  PutDate(p + kChangedAt, r.changed);
  // A count outside the range is brought into it: 30 is stored as 25. The record passed in is not
  // changed.
  const int16_t count = std::clamp<int16_t>(r.line_count, 0, kMessageLines);
  PutI16(p + kLineCountAt, count);
  // All 25 lines are written whatever the count, so text past the count survives being stored and
  // decoded again.
  for (size_t i = 0; i < kMessageLines; ++i)
    PutText(p + kLinesAt + i * kLineWidth, kMessageLineCapacity, r.lines[i]);
  return b;
}

MessageDecode DecodeMessageRecord(std::span<const uint8_t> bytes, MessageRecord& r) {
  // Tested before anything is assigned, so on a wrong size the caller's record keeps its old
  // contents.
  if (bytes.size() != kMessageRecordSize) return MessageDecode::kWrongSize;
  const uint8_t* p = bytes.data();
  // Gathered with &=, which does not short-circuit: every text is still read after one has failed.
  bool texts_fit = true;
  r.status = GetI32(p + kStatusAt);
  r.number = GetI32(p + kNumberAt);
  texts_fit &= GetText(p + kToAt, kMessageNameCapacity, r.to);
  texts_fit &= GetText(p + kFromAt, kMessageNameCapacity, r.from);
  texts_fit &= GetText(p + kSubjectAt, kMessageNameCapacity, r.subject);
  r.thread = GetI32(p + kThreadAt);
  r.child = GetI32(p + kChildAt);
  r.conference = GetI16(p + kConferenceAt);
  // Any non-zero byte counts as true, though encoding writes only 1.
  r.is_private = p[kPrivateAt] != 0;
  r.deleted = p[kDeletedAt] != 0;
  texts_fit &= GetText(p + kReceivedAt, kReceivedCapacity, r.received);
  r.created = GetDate(p + kCreatedAt);
  r.changed = GetDate(p + kChangedAt);
  for (size_t i = 0; i < kMessageLines; ++i)
    texts_fit &= GetText(p + kLinesAt + i * kLineWidth, kMessageLineCapacity, r.lines[i]);
  const int16_t count = GetI16(p + kLineCountAt);
  // -3 becomes 0 and 40 becomes 25, which keeps loops over the lines inside the array. The
  // difference from the stored value is what reports the bad count.
  r.line_count = std::clamp<int16_t>(count, 0, kMessageLines);
  if (count != r.line_count) return MessageDecode::kBadLineCount;
  return texts_fit ? MessageDecode::kOk : MessageDecode::kBadTextLength;
}

// Right alignment makes text order equal number order: 9 sorts before 10 because a blank stands in
// front of it.
std::string NumberKeyText(int32_t number) { return call::CountKeyText(number); }

// Must give the same text as MessageKeyFromBytes for the same record, or a rebuilt index would
// differ from the one kept while storing.
std::string MessageKey(const MessageRecord& record, int key_number) {
  if (key_number == kNumberKey) return NumberKeyText(record.number);
  if (key_number == kDateKey) return call::DateKeyText(record.created);
  return {};
}

std::string MessageKeyFromBytes(std::span<const uint8_t> bytes, int key_number) {
  // Both keys lie before the line count, so 143 bytes are enough; anything shorter gives an empty
  // key instead of a read past the end.
  if (bytes.size() < kLineCountAt) return {};
  if (key_number == kNumberKey) return NumberKeyText(GetI32(bytes.data() + kNumberAt));
  if (key_number == kDateKey) return call::DateKeyText(GetDate(bytes.data() + kCreatedAt));
  return {};
}

// Always 19 characters for a four-digit year, which fits the 20 of the received field. The month
// comes first, so this text does not sort by date; key 2 does.
std::string DateTimeText(const DateWords& d) {
  return fmt::format("{:02d}-{:02d}-{:04d} {:02d}:{:02d}:{:02d}", d.month, d.day, d.year, d.hour, d.minute,
                     d.second);
}

// With a limit of 200, 199 records leave room for one more and 200 count as full.
bool IsMessageBaseFull(int64_t used_records, int msg_recs) { return used_records >= msg_recs; }

std::string MessageFileSetPath(std::string_view datapath) { return support::PathName(datapath, kMessageFileName); }

namespace {
// Runs through the whole table without stopping, so a later entry replaces an earlier one with the
// same id. The result points into the table and is valid only as long as the table is.
const config::Conference* LastWithId(const config::ConferenceTable& table, int16_t id) {
  const config::Conference* found = nullptr;
  for (const config::Conference& c : table)
    if (c.id == id) found = &c;
  return found;
}
}  // namespace

std::string ConferenceName(const config::ConferenceTable& table, int16_t id) {
  const config::Conference* c = LastWithId(table, id);
  return c ? c->name : std::string();
}

// Returns a reference into the table, not a copy, so the table must outlive its use.
const config::SecurityList& ConferenceLevels(const config::ConferenceTable& table, int16_t id) {
  if (const config::Conference* c = LastWithId(table, id)) return c->levels;
  // A message whose conference is no longer in the table is thus judged by the first entry's
  // levels, and MayReadMessage still has a list to test.
  return table.entries[0].levels;
}

}  // namespace qo::messages
