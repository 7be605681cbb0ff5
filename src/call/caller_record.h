// The caller record as it lies in the caller file set USRSFIL (312 bytes), its six
// keys and how each key text is built, the values of a new record, the completeness
// rule and the record-count limit. Storing and finding records is caller_store.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qo::call {

// Caller record on disk, little-endian. A text field of capacity n takes n+1 bytes:
// one length byte, then n character positions (positions past the length are 0 when
// this program writes them).
//
//  OFFSET SIZE  DESCRIPTION
//       0    4  int32  record status: 0 in use; non-zero once the keyed service frees the slot
//       4   31  text30 business
//      35   26  text25 name: first name, blank, last name, upper case (aliases alike)
//      61   26  text25 street address
//      87   11  text10 zip
//      98    1  bool   address hidden: street address and zip not shown to others
//      99   26  text25 city
//     125   19  text18 state
//     144   19  text18 country
//     163   26  text25 home phone
//     189    1  bool   home phone hidden
//     190   26  text25 work phone
//     216    1  bool   work phone hidden
//     217   26  text25 data phone
//     243    1  bool   data phone hidden
//     244   13  text12 password
//     257    2  int16  security level
//     259    1  bool   ANSI colour
//     260    1  bool   expert (short menus)
//     261    2  int16  allowed minutes per day
//     263    2  int16  minutes used on the day of the last call
//     265    2  int16  uploads
//     267    2  int16  downloads
//     269    2  int16  logons
//     271    4  int32  last message read (highest number read)
//     275    4  int32  user flag: a free number kept for the SysOp
//     279    2  int16  bad logons (failed password attempts)
//     281    2  int16  preferred transfer protocol
//     283   12  6 x uint16 last-on date and time: year, month, day, hour, minute, second
//     295   12  6 x uint16 changed date and time: set to now by every rewrite
//     307    1  bool   deleted: logically deleted, still stored and keyed until compress
//     308    4  int32  key number: free number carried through export and import
//     312       end
inline constexpr size_t kCallerRecordSize = 312;
inline constexpr int kCallerKeyCount = 6;
inline constexpr const char* kCallerFileName = "USRSFIL";
inline constexpr int kDefaultCallerRecs = 500;  // CALLERRECS when not configured

// Capacities of the text fields (characters, without the length byte).
inline constexpr size_t kBusinessCapacity = 30;
inline constexpr size_t kNameCapacity = 25;
inline constexpr size_t kAddressCapacity = 25;
inline constexpr size_t kZipCapacity = 10;
inline constexpr size_t kCityCapacity = 25;
inline constexpr size_t kStateCapacity = 18;
inline constexpr size_t kCountryCapacity = 18;
inline constexpr size_t kPhoneCapacity = 25;
inline constexpr size_t kPasswordCapacity = 12;

// Six 16-bit words of a date and time in a record; all zero for "never".
struct DateWords {
  uint16_t year = 0;  // four digits
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  bool operator==(const DateWords&) const = default;
};

// One caller, decoded. Text fields hold at most their capacity (encode cuts longer).
struct CallerRecord {
  int32_t status = 0;
  std::string business;
  std::string name;
  std::string address;
  std::string zip;
  bool address_hidden = false;
  std::string city;
  std::string state;
  std::string country;
  std::string home_phone;
  bool home_phone_hidden = false;
  std::string work_phone;
  bool work_phone_hidden = false;
  std::string data_phone;
  bool data_phone_hidden = false;
  std::string password;
  int16_t security = 0;
  bool ansi = false;
  bool expert = false;
  int16_t allowed_minutes = 0;
  int16_t used_minutes = 0;
  int16_t uploads = 0;
  int16_t downloads = 0;
  int16_t logons = 0;
  int32_t last_msg_read = 0;
  int32_t user_flag = 0;
  int16_t bad_logons = 0;
  int16_t protocol = 0;
  DateWords last_on;
  DateWords changed;
  bool deleted = false;
  int32_t key_number = 0;
  bool operator==(const CallerRecord&) const = default;
};

using CallerBytes = std::array<uint8_t, kCallerRecordSize>;

CallerBytes EncodeCallerRecord(const CallerRecord& record);

enum class DecodeCode {
  kOk,
  kWrongSize,      // the buffer is not 312 bytes; the record is left as it was
  kBadTextLength,  // a length byte exceeded its field's capacity; that text is cut
};

// Decodes 312 bytes. On kBadTextLength every field is still filled (texts cut to their
// capacity), so a damaged record can be shown and repaired rather than lost.
[[nodiscard]] DecodeCode DecodeCallerRecord(std::span<const uint8_t> bytes, CallerRecord& record);

// The six keys as declared to the keyed record service.
struct CallerKeyDef {
  int length;       // maximum key text length
  bool duplicates;  // duplicates allowed
};
// Index 0 is key 1 (name), then last-on, state, uploads, downloads, logons.
inline constexpr std::array<CallerKeyDef, kCallerKeyCount> kCallerKeys = {{
    {25, false},
    {20, true},
    {18, true},
    {10, true},
    {10, true},
    {10, true},
}};

// Key text of key 1..6 for a record; empty for any other key number.
//  1 name key of the stored name (NameKeyOf), 2 last-on date (DateKeyText),
//  3 the state as stored, 4..6 uploads, downloads, logons right-aligned in 10.
std::string CallerKeyText(const CallerRecord& record, int key_number);

// Name key of a name as stored: the part after the first blank followed directly by
// the part before it ("JOHN SMITH" gives "SMITHJOHN"); a name without a blank gives
// itself. No case change, no trimming.
std::string NameKeyOf(std::string_view name);

// Name key of a typed name: upper-cased (a to z only), split at the first blank into
// first name and last name (each at most 25 characters), then the first 25
// characters of last name followed by first name. "A" gives "A".
std::string NameKeyFromTyped(std::string_view typed);

// Year, month, day, hour, minute, second, each in decimal with at least two digits;
// an all-zero date gives twelve zeros.
std::string DateKeyText(const DateWords& date);

// A count right-aligned in 10 positions with leading blanks (7 gives nine blanks and 7).
std::string CountKeyText(int32_t count);

// A record for sign-up, the SysOp's add-caller screen and each imported caller:
// every byte 0, the text fields blank to their full capacity, the four hidden flags
// set, security = NEWUSERSECURITY, allowed minutes = NEWUSERTIMELIMIT.
CallerRecord NewCallerRecord(int16_t new_user_security, int16_t new_user_time_limit);

// A record is incomplete when password, address, city, state or home phone is empty
// once leading and trailing blanks are removed. With SysOp rights never incomplete.
bool IsIncomplete(const CallerRecord& record, bool sysop_rights);

// The caller file set holds at most CALLERRECS records in use; adding is refused when
// the records in use (deleted-flag records included) reach it.
bool IsCallerLogFull(int64_t used_records, int caller_recs);
int64_t CallerRecordsAvailable(int64_t used_records, int caller_recs);

// DATAPATH + "/" + "USRSFIL"; no separator is added when DATAPATH ends in one.
std::string CallerFileSetPath(std::string_view datapath);

}  // namespace qo::call
