// Caller record codec (explicit little-endian, field by field), the new-record values,
// the completeness rule and the record-count limit. The key texts are caller_keys.cpp.
#include "call/caller_record.h"

#include "store/byte_fields.h"
#include "support/path_names.h"

namespace qo::call {
namespace {

// Offsets of the fields; the table in caller_record.h is the reference.
constexpr size_t kStatusAt = 0;
// A text field takes its length byte and its capacity, so business ends where name begins: 4 + 1 +
// 30 = 35.
constexpr size_t kBusinessAt = 4;
constexpr size_t kNameAt = 35;
constexpr size_t kAddressAt = 61;
constexpr size_t kZipAt = 87;
constexpr size_t kAddressHiddenAt = 98;
constexpr size_t kCityAt = 99;
constexpr size_t kStateAt = 125;
constexpr size_t kCountryAt = 144;
constexpr size_t kHomePhoneAt = 163;
constexpr size_t kHomeHiddenAt = 189;
constexpr size_t kWorkPhoneAt = 190;
constexpr size_t kWorkHiddenAt = 216;
constexpr size_t kDataPhoneAt = 217;
constexpr size_t kDataHiddenAt = 243;
constexpr size_t kPasswordAt = 244;
constexpr size_t kSecurityAt = 257;
constexpr size_t kAnsiAt = 259;
constexpr size_t kExpertAt = 260;
constexpr size_t kAllowedAt = 261;
constexpr size_t kUsedAt = 263;
constexpr size_t kUploadsAt = 265;
constexpr size_t kDownloadsAt = 267;
constexpr size_t kLogonsAt = 269;
constexpr size_t kLastMsgAt = 271;
constexpr size_t kUserFlagAt = 275;
constexpr size_t kBadLogonsAt = 279;
constexpr size_t kProtocolAt = 281;
constexpr size_t kLastOnAt = 283;
constexpr size_t kChangedAt = 295;
constexpr size_t kDeletedAt = 307;
constexpr size_t kKeyNumberAt = 308;
constexpr size_t kEndAt = 312;

// These stop the build when a capacity changes and the offsets behind it do not follow. The steps
// between flags and numbers are not checked, so work those out by hand: security at 257 takes two
// bytes, which puts the ANSI flag at 259.
static_assert(kEndAt == kCallerRecordSize);
static_assert(kBusinessAt + 1 + kBusinessCapacity == kNameAt);
static_assert(kNameAt + 1 + kNameCapacity == kAddressAt);
static_assert(kAddressAt + 1 + kAddressCapacity == kZipAt);
static_assert(kZipAt + 1 + kZipCapacity == kAddressHiddenAt);
static_assert(kCityAt + 1 + kCityCapacity == kStateAt);
static_assert(kStateAt + 1 + kStateCapacity == kCountryAt);
static_assert(kCountryAt + 1 + kCountryCapacity == kHomePhoneAt);
static_assert(kHomePhoneAt + 1 + kPhoneCapacity == kHomeHiddenAt);
static_assert(kWorkPhoneAt + 1 + kPhoneCapacity == kWorkHiddenAt);
static_assert(kDataPhoneAt + 1 + kPhoneCapacity == kDataHiddenAt);
static_assert(kPasswordAt + 1 + kPasswordCapacity == kSecurityAt);
static_assert(kLastOnAt + 12 == kChangedAt && kChangedAt + 12 == kDeletedAt);

using store::GetI16;
using store::GetI32;
using store::GetText;
using store::GetU16;
using store::PutI16;
using store::PutI32;
using store::PutText;
using store::PutU16;

// Fills 12 bytes from `at`, two for each word, the spacing the last assertion above expects
// between the dates.
void PutDate(uint8_t* at, const DateWords& d) {
  PutU16(at, d.year);
  PutU16(at + 2, d.month);
  PutU16(at + 4, d.day);
  PutU16(at + 6, d.hour);
  PutU16(at + 8, d.minute);
  PutU16(at + 10, d.second);
}
DateWords GetDate(const uint8_t* at) {
  // The braces fill DateWords by position, so reordering its members would swap values here
  // without a build error.
  return {GetU16(at), GetU16(at + 2), GetU16(at + 4), GetU16(at + 6), GetU16(at + 8), GetU16(at + 10)};
}

// Empty text counts as blank too, so IsIncomplete treats an empty field and one padded with blanks
// alike. A tab is not a blank here.
bool IsBlankText(const std::string& text) {
  for (char c : text)
    if (c != ' ') return false;
  return true;
}

}  // namespace

// Each field goes to its own offset, so the order of these lines does not matter, but each needs
// its counterpart in DecodeCallerRecord with the same offset and width, or its value is lost when
// a record is read and written back.
CallerBytes EncodeCallerRecord(const CallerRecord& r) {
  // Starting from zeros leaves no byte of the record undefined, whatever the fields below write.
  CallerBytes b{};
  uint8_t* p = b.data();
  PutI32(p + kStatusAt, r.status);
  PutText(p + kBusinessAt, kBusinessCapacity, r.business);
  PutText(p + kNameAt, kNameCapacity, r.name);
  PutText(p + kAddressAt, kAddressCapacity, r.address);
  PutText(p + kZipAt, kZipCapacity, r.zip);
  // Flags are written as exactly 0 or 1, while decoding takes any non-zero byte as true; a flag
  // read as 0xff is written back as 1.
  p[kAddressHiddenAt] = r.address_hidden ? 1 : 0;
  PutText(p + kCityAt, kCityCapacity, r.city);
  PutText(p + kStateAt, kStateCapacity, r.state);
  PutText(p + kCountryAt, kCountryCapacity, r.country);
  PutText(p + kHomePhoneAt, kPhoneCapacity, r.home_phone);
  p[kHomeHiddenAt] = r.home_phone_hidden ? 1 : 0;
  PutText(p + kWorkPhoneAt, kPhoneCapacity, r.work_phone);
  p[kWorkHiddenAt] = r.work_phone_hidden ? 1 : 0;
  PutText(p + kDataPhoneAt, kPhoneCapacity, r.data_phone);
  p[kDataHiddenAt] = r.data_phone_hidden ? 1 : 0;
  PutText(p + kPasswordAt, kPasswordCapacity, r.password);
  PutI16(p + kSecurityAt, r.security);
  p[kAnsiAt] = r.ansi ? 1 : 0;
  p[kExpertAt] = r.expert ? 1 : 0;
  PutI16(p + kAllowedAt, r.allowed_minutes);
  PutI16(p + kUsedAt, r.used_minutes);
  PutI16(p + kUploadsAt, r.uploads);
  PutI16(p + kDownloadsAt, r.downloads);
  PutI16(p + kLogonsAt, r.logons);
  PutI32(p + kLastMsgAt, r.last_msg_read);
  PutI32(p + kUserFlagAt, r.user_flag);
  PutI16(p + kBadLogonsAt, r.bad_logons);
  PutI16(p + kProtocolAt, r.protocol);
  PutDate(p + kLastOnAt, r.last_on);
  PutDate(p + kChangedAt, r.changed);
  p[kDeletedAt] = r.deleted ? 1 : 0;
  PutI32(p + kKeyNumberAt, r.key_number);
  return b;
}

// Checks only the size and the text lengths; numbers and dates are taken as they stand, with no
// range check.
DecodeCode DecodeCallerRecord(std::span<const uint8_t> bytes, CallerRecord& r) {
  // Must come before the first read: the offsets below reach up to byte 311, and `r` may not be
  // touched on this failure.
  if (bytes.size() != kCallerRecordSize) return DecodeCode::kWrongSize;
  const uint8_t* p = bytes.data();
  bool texts_fit = true;
  r.status = GetI32(p + kStatusAt);
  // `&=` calls GetText even after an earlier text has failed; with && the remaining texts would be
  // skipped and left unfilled.
  texts_fit &= GetText(p + kBusinessAt, kBusinessCapacity, r.business);
  texts_fit &= GetText(p + kNameAt, kNameCapacity, r.name);
  texts_fit &= GetText(p + kAddressAt, kAddressCapacity, r.address);
  texts_fit &= GetText(p + kZipAt, kZipCapacity, r.zip);
  r.address_hidden = p[kAddressHiddenAt] != 0;
  texts_fit &= GetText(p + kCityAt, kCityCapacity, r.city);
  texts_fit &= GetText(p + kStateAt, kStateCapacity, r.state);
  texts_fit &= GetText(p + kCountryAt, kCountryCapacity, r.country);
  texts_fit &= GetText(p + kHomePhoneAt, kPhoneCapacity, r.home_phone);
  r.home_phone_hidden = p[kHomeHiddenAt] != 0;
  texts_fit &= GetText(p + kWorkPhoneAt, kPhoneCapacity, r.work_phone);
  r.work_phone_hidden = p[kWorkHiddenAt] != 0;
  texts_fit &= GetText(p + kDataPhoneAt, kPhoneCapacity, r.data_phone);
  r.data_phone_hidden = p[kDataHiddenAt] != 0;
  texts_fit &= GetText(p + kPasswordAt, kPasswordCapacity, r.password);
  r.security = GetI16(p + kSecurityAt);
  r.ansi = p[kAnsiAt] != 0;
  r.expert = p[kExpertAt] != 0;
  r.allowed_minutes = GetI16(p + kAllowedAt);
  r.used_minutes = GetI16(p + kUsedAt);
  r.uploads = GetI16(p + kUploadsAt);
  r.downloads = GetI16(p + kDownloadsAt);
  r.logons = GetI16(p + kLogonsAt);
  r.last_msg_read = GetI32(p + kLastMsgAt);
  r.user_flag = GetI32(p + kUserFlagAt);
  r.bad_logons = GetI16(p + kBadLogonsAt);
  r.protocol = GetI16(p + kProtocolAt);
  r.last_on = GetDate(p + kLastOnAt);
  r.changed = GetDate(p + kChangedAt);
  r.deleted = p[kDeletedAt] != 0;
  r.key_number = GetI32(p + kKeyNumberAt);
  return texts_fit ? DecodeCode::kOk : DecodeCode::kBadTextLength;
}

// Texts are padded with blanks, not left empty: the password is 12 blanks. IsIncomplete therefore
// reports such a record, unless SysOp rights are given, until its five required fields are filled.
// Numbers and dates keep the zeros of the CallerRecord initialisers.
CallerRecord NewCallerRecord(int16_t new_user_security, int16_t new_user_time_limit) {
  CallerRecord r;
  r.business.assign(kBusinessCapacity, ' ');
  r.name.assign(kNameCapacity, ' ');
  r.address.assign(kAddressCapacity, ' ');
  r.zip.assign(kZipCapacity, ' ');
  r.city.assign(kCityCapacity, ' ');
  r.state.assign(kStateCapacity, ' ');
  r.country.assign(kCountryCapacity, ' ');
  r.home_phone.assign(kPhoneCapacity, ' ');
  r.work_phone.assign(kPhoneCapacity, ' ');
  r.data_phone.assign(kPhoneCapacity, ' ');
  r.password.assign(kPasswordCapacity, ' ');
  // CallerRecord starts these flags as false, so without this line a new caller's address and
  // phones would be marked as shown.
  r.address_hidden = r.home_phone_hidden = r.work_phone_hidden = r.data_phone_hidden = true;
  r.security = new_user_security;
  r.allowed_minutes = new_user_time_limit;
  return r;
}

bool IsIncomplete(const CallerRecord& r, bool sysop_rights) {
  if (sysop_rights) return false;
  // Business, zip, country, work phone and data phone may stay blank without making the record
  // incomplete.
  return IsBlankText(r.password) || IsBlankText(r.address) || IsBlankText(r.city) || IsBlankText(r.state) ||
         IsBlankText(r.home_phone);
}

// With a limit of 500, 499 records in use still leave room and 500 do not.
bool IsCallerLogFull(int64_t used_records, int caller_recs) { return used_records >= caller_recs; }

// Goes negative when more records are in use than the limit allows, as after the limit is lowered:
// 510 used of 500 gives -10.
int64_t CallerRecordsAvailable(int64_t used_records, int caller_recs) {
  return static_cast<int64_t>(caller_recs) - used_records;
}

std::string CallerFileSetPath(std::string_view datapath) { return support::PathName(datapath, kCallerFileName); }

}  // namespace qo::call
