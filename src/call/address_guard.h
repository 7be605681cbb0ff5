// Limits per caller address, shared by every node of a board through one small
// record in the data directory (QOADDR.DAT): callers online at once and new calls a
// minute from one address, the ban list (BANNED.TXT), and the wrong passwords an
// address has given in the last hour, which slow its next password prompt and, at
// ten, refuse the address for an hour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qo::call {

inline constexpr char kAddressRecordName[] = "QOADDR.DAT";
inline constexpr char kBanListName[] = "BANNED.TXT";
inline constexpr int kWrongPasswordsRefused = 10;  // in an hour, from one address
inline constexpr int kLongestPasswordDelay = 30;   // seconds

// What the record holds for one address at a moment (seconds on the local clock).
struct AddressCounts {
  int online = 0;  // callers on a running node now
  int calls_last_minute = 0;
  int wrong_passwords_last_hour = 0;
  bool refusal_logged_last_minute = false;
};

// --- pure parts, over the record's text ---

// The counts of `address` in `record` at `now`; an online entry of `host` whose
// process no longer runs (as `runs` answers) is not counted.
AddressCounts CountAddress(std::string_view record, std::string_view address, int64_t now, std::string_view host,
                           bool (*runs)(int64_t pid));
// The record without entries too old to matter at `now` and without this node's
// online entry when `drop_node` is 1..35 (and `host`, `pid` name it).
std::string PruneRecord(std::string_view record, int64_t now, std::string_view host, int drop_node);
// The record without the wrong passwords of `address` (every other entry kept).
std::string WithoutWrongPasswords(std::string_view record, std::string_view address);
// True when `address` is named by a line of the ban list: an address, or an
// ADDRESS/BITS block (IPv4 and IPv6); blanks and "#" comments are ignored.
bool AddressBanned(std::string_view ban_list, std::string_view address);
// True when the text is an address or an ADDRESS/BITS block the ban list takes.
bool ValidBanEntry(std::string_view entry);
// Seconds to wait before the next password prompt after `wrong` wrong passwords:
// 0, then 1, 2, 4 ... at most kLongestPasswordDelay.
int PasswordDelaySeconds(int wrong);
// Local date and time as a count of seconds, the same scale in every node.
int64_t LocalSecondsNow();

// --- the shared record ---

// Asked for every connection a listening line accepts: the one-line refusal for a
// caller from `address`, or empty when the connection is taken (and counted as a
// call of this minute). Refusals are logged at most once a minute per address.
std::string AdmitCall(const std::string& address);
// A caller from `address` is on this node now: counted online until CallEnded.
void CallStarted(const std::string& address);
// The call on this node has ended: its online entry goes.
void CallEnded();
// A wrong password from `address`: recorded and logged; returns how many the
// address has given in the last hour, this one included.
int RecordWrongPassword(const std::string& address);
// Wrong passwords from `address` in the last hour.
int WrongPasswordsFrom(const std::string& address);
// A right password from `address`: its wrong passwords are forgotten, so its next
// log-on is not slowed for the typing errors before.
void ClearWrongPasswords(const std::string& address);

// `quilloak ban`/`unban`: adds or removes one entry of BANNED.TXT in the data
// directory while nodes run. Returns 0, or an errno value; *message says what was done.
int EditBanList(const std::string& entry, bool ban, std::string* message);

}  // namespace qo::call
