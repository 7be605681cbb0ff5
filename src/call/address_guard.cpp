// The per-address record and the ban list. The record is text, one entry a line:
//   C SECONDS ADDRESS                    a call taken (kept a minute)
//   O SECONDS ADDRESS HOST PID NODE      a caller online on a node (until the call ends)
//   P SECONDS ADDRESS                    a wrong password (kept an hour)
//   R SECONDS ADDRESS                    a refusal logged (kept a minute)
// Every change is one locked rewrite (platform/shared_file), pruned as it goes.
#include "call/address_guard.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "config/settings.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/shared_file.h"
#include "support/log.h"
#include "support/path_names.h"

namespace qo::call {
namespace {

// Keeps a shared text record of what each caller address has done and decides from it, together
// with the ban list, whether a connection is taken. The pure functions parse the text through
// ForEachEntry, then count or filter it; the others run them inside the callback of
// UpdateSharedFile, so pruning, counting and adding form one step. AdmitCall judges a connection,
// CallStarted and CallEnded bracket the call, and RecordWrongPassword adds the entries that later
// weigh against the address in AdmitCall. All stamps come from LocalSecondsNow.
constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

struct Entry {
  char kind = 0;
  int64_t seconds = 0;
  std::string address;
  std::string host;
  int64_t pid = 0;
  int node = 0;
};

// The next blank-separated word of `line` from `*at` on.
std::string_view NextWord(std::string_view line, size_t* at) {
  while (*at < line.size() && line[*at] == ' ') ++*at;
  const size_t start = *at;
  while (*at < line.size() && line[*at] != ' ') ++*at;
  return line.substr(start, *at - start);
}

template <typename Number>
bool ParseNumber(std::string_view word, Number* out) {
  // from_chars stops at the first character that does not fit, so the end check is what rejects
  // "12x"; a value too large for Number shows in err.
  const auto [end, err] = std::from_chars(word.data(), word.data() + word.size(), *out);
  return err == std::errc() && end == word.data() + word.size() && !word.empty();
}

// On false, *e may be partly filled, since seconds is written before the address is looked at;
// ForEachEntry then discards it.
bool ParseEntry(std::string_view line, Entry* e) {
  size_t at = 0;
  const std::string_view kind = NextWord(line, &at);
  if (kind.size() != 1 || !ParseNumber(NextWord(line, &at), &e->seconds)) return false;
  const std::string_view address = NextWord(line, &at);
  if (address.empty()) return false;
  e->kind = kind[0];
  e->address.assign(address);
  if (e->kind == 'O') {
    const std::string_view host = NextWord(line, &at);
    e->host.assign(host);
    return !host.empty() && ParseNumber(NextWord(line, &at), &e->pid) &&
           ParseNumber(NextWord(line, &at), &e->node);
  }
  return e->kind == 'C' || e->kind == 'P' || e->kind == 'R';
}

// The reverse of ParseEntry: each rewrite parses and prints every kept line, so a field added here
// must be read there in the same place.
std::string EntryLine(const Entry& e) {
  std::string line = std::string(1, e.kind) + " " + std::to_string(e.seconds) + " " + e.address;
  if (e.kind == 'O') line += " " + e.host + " " + std::to_string(e.pid) + " " + std::to_string(e.node);
  return line + "\n";
}

// Lines that do not parse are passed over, so a record rebuilt from the visited entries loses
// them. A last line without a newline is still visited.
template <typename Each>
void ForEachEntry(std::string_view record, Each each) {
  size_t at = 0;
  while (at < record.size()) {
    size_t end = record.find('\n', at);
    if (end == std::string_view::npos) end = record.size();
    Entry e;
    if (ParseEntry(record.substr(at, end - at), &e)) each(e);
    at = end + 1;
  }
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day at the end of a year. For 1970-01-01 y
  // becomes 1969, giving era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is
  // 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// An address and block size from "A.B.C.D", "A.B.C.D/N", "v6" or "v6/N".
struct Block {
  std::array<uint8_t, 16> bytes{};
  int length = 0;  // 4 or 16
  int bits = 0;
};

bool ParseBlock(std::string_view text, Block* b) {
  std::string address(text);
  int bits = -1;
  if (const size_t slash = address.find('/'); slash != std::string::npos) {
    const std::string n = address.substr(slash + 1);
    // At most three digits, so stoi cannot overflow; the real limit is checked below, once the
    // address family is known.
    if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos) return false;
    bits = std::stoi(n);
    address.resize(slash);
  }
  if (inet_pton(AF_INET, address.c_str(), b->bytes.data()) == 1) {
    b->length = 4;
  } else if (inet_pton(AF_INET6, address.c_str(), b->bytes.data()) == 1) {
    b->length = 16;
  } else {
    return false;
  }
  // -1 means no slash was given, so a lone address becomes a block of 32 or 128 bits. Bits set
  // beyond the prefix stay in bytes, as BlockHolds masks both sides.
  if (bits < 0) bits = b->length * 8;
  if (bits > b->length * 8) return false;
  b->bits = bits;
  return true;
}

// An IPv4 caller on a dual-stack listener arrives as ::ffff:A.B.C.D.
Block Unmapped(Block b) {
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (b.length == 16 && std::memcmp(b.bytes.data(), kMapped, 12) == 0) {
    std::memmove(b.bytes.data(), b.bytes.data() + 12, 4);
    b.length = 4;
    b.bits = b.bits >= 96 ? b.bits - 96 : 0;
  }
  return b;
}

// The lengths must agree, so both sides go through Unmapped first. With 0 bits the loop does not
// run and the block holds every address of its length.
bool BlockHolds(const Block& block, const Block& address) {
  if (block.length != address.length) return false;
  int bits = block.bits;
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((block.bytes[i] & mask) != (address.bytes[i] & mask)) return false;
  }
  return true;
}

// Also strips the '\r' of CR LF line ends. A line with nothing left gives an empty string.
std::string EntryText(std::string_view line) {
  if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = line.find_last_not_of(" \t\r");
  return std::string(line.substr(first, last - first + 1));
}

// The data directory's name is matched case-blind, as every file of the board is.
std::string RecordPath() { return platform::HostFileName(support::DataPathName(kAddressRecordName)); }
std::string BanListPath() { return platform::HostFileName(support::DataPathName(kBanListName)); }
int OwnNode() { return config::CurrentSettings().node; }

void LogTrouble(const char* what, int err) {
  support::LogLine(std::string("  # address record: ") + what + " failed: " + std::strerror(err) + " #");
}

}  // namespace

// Addresses are compared as text, so the caller passes the spelling that was stored. Age is tested
// here too, which lets WrongPasswordsFrom use an unpruned record.
AddressCounts CountAddress(std::string_view record, std::string_view address, int64_t now, std::string_view host,
                           bool (*runs)(int64_t pid)) {
  AddressCounts counts;
  ForEachEntry(record, [&](const Entry& e) {
    if (e.address != address) return;
    const int64_t age = now - e.seconds;
    switch (e.kind) {
      case 'C':
        if (age < kMinute) ++counts.calls_last_minute;
        break;
      case 'P':
        if (age < kHour) ++counts.wrong_passwords_last_hour;
        break;
      case 'R':
        if (age < kMinute) counts.refusal_logged_last_minute = true;
        break;
      case 'O':
        // A process id means something only on its own machine, so an entry of another host counts
        // until it is a day old. A null `runs` skips the process check.
        if (age < kDay && (e.host != host || !runs || runs(e.pid))) ++counts.online;
        break;
    }
  });
  return counts;
}

std::string PruneRecord(std::string_view record, int64_t now, std::string_view host, int drop_node) {
  std::string kept;
  ForEachEntry(record, [&](const Entry& e) {
    const int64_t age = now - e.seconds;
    bool keep = false;
    switch (e.kind) {
      case 'C':
      // A stamp ahead of `now`, as after the clock is set back, has a negative age; it is kept
      // when less than a day ahead.
      case 'R': keep = age < kMinute && age > -kDay; break;
      case 'P': keep = age < kHour && age > -kDay; break;
      case 'O':
        // The node number counts only together with the host, so the same number on another
        // machine keeps its entry. Callers pass 0 to drop no node by number.
        keep = age < kDay && !(e.host == host && (e.node == drop_node || !platform::ProcessRuns(e.pid)));
        break;
    }
    if (keep) kept += EntryLine(e);
  });
  return kept;
}

std::string WithoutWrongPasswords(std::string_view record, std::string_view address) {
  std::string kept;
  ForEachEntry(record, [&](const Entry& e) {
    if (e.kind != 'P' || e.address != address) kept += EntryLine(e);
  });
  return kept;
}

bool AddressBanned(std::string_view ban_list, std::string_view address) {
  Block caller;
  if (!ParseBlock(address, &caller)) return false;
  caller = Unmapped(caller);
  size_t at = 0;
  while (at < ban_list.size()) {
    size_t end = ban_list.find('\n', at);
    if (end == std::string_view::npos) end = ban_list.size();
    const std::string entry = EntryText(ban_list.substr(at, end - at));
    Block block;
    if (!entry.empty() && ParseBlock(entry, &block) && BlockHolds(Unmapped(block), caller)) return true;
    at = end + 1;
  }
  return false;
}

bool ValidBanEntry(std::string_view entry) {
  Block block;
  return ParseBlock(entry, &block);
}

int PasswordDelaySeconds(int wrong) {
  if (wrong <= 0) return 0;
  // Returns before the shift, which a large count would push past the width of int. Five wrong
  // give 16; six give 32, cut to 30 below.
  if (wrong > 6) return kLongestPasswordDelay;
  const int delay = 1 << (wrong - 1);
  return delay < kLongestPasswordDelay ? delay : kLongestPasswordDelay;
}

// Built from local clock fields, so this is not Unix time; compare it only with stamps made by
// this function.
int64_t LocalSecondsNow() {
  const platform::LocalTime t = platform::Now();
  return DaysFromCivil(t.year, t.month, t.day) * kDay + t.hour * kHour + t.minute * kMinute + t.second;
}

std::string AdmitCall(const std::string& address) {
  const config::Settings& s = config::CurrentSettings();
  std::string bans;
  if (int err = platform::ReadSharedFile(BanListPath(), &bans)) LogTrouble("reading the ban list", err);
  const int64_t now = LocalSecondsNow();
  const std::string host = platform::OwnHostName();
  std::string refusal, reason;
  const int err = platform::UpdateSharedFile(RecordPath(), [&](const std::string& before) {
    std::string after = PruneRecord(before, now, host, 0);
    // Counted before this call is added: with calls_per_minute at 3, the fourth call within a
    // minute finds 3 >= 3 and is refused.
    const AddressCounts counts = CountAddress(after, address, now, host, platform::ProcessRuns);
    refusal.clear();
    // The order decides which text is given to a caller who meets several of these conditions. The
    // last two checks are off when their setting is 0.
    if (AddressBanned(bans, address)) {
      refusal = "Calls from your address are not taken here.";
      reason = "banned";
    } else if (counts.wrong_passwords_last_hour >= kWrongPasswordsRefused) {
      refusal = "Too many wrong passwords from your address - please call again later.";
      reason = "too many wrong passwords";
    } else if (s.max_per_address > 0 && counts.online >= s.max_per_address) {
      refusal = "Too many callers from your address are on - please call again later.";
      reason = "too many callers online";
    } else if (s.calls_per_minute > 0 && counts.calls_last_minute >= s.calls_per_minute) {
      refusal = "Too many calls from your address - please call again in a minute.";
      reason = "too many calls a minute";
    }
    if (refusal.empty()) {
      // Only a taken call adds a 'C' line, so repeated refused attempts do not lengthen the wait.
      after += EntryLine({'C', now, address, {}, 0, 0});
    } else if (!counts.refusal_logged_last_minute) {
      after += EntryLine({'R', now, address, {}, 0, 0});
      reason += "!";  // logged below, once a minute per address
    }
    return after;
  });
  // A record that cannot be kept must not shut the board: the call is taken.
  if (err != 0) {
    LogTrouble("updating", err);
    return refusal;
  }
  // The '!' carries the callback's decision to log out here, after the update, and is removed
  // before the reason is printed.
  if (!refusal.empty() && !reason.empty() && reason.back() == '!') {
    reason.pop_back();
    support::LogLine("  # Refused a call from " + address + ": " + reason + " #");
  }
  return refusal;
}

// PruneRecord first removes what an earlier call left for this host and node, so a node has at
// most one 'O' line.
void CallStarted(const std::string& address) {
  const int64_t now = LocalSecondsNow();
  const std::string host = platform::OwnHostName();
  if (int err = platform::UpdateSharedFile(RecordPath(), [&](const std::string& before) {
        return PruneRecord(before, now, host, OwnNode()) +
               EntryLine({'O', now, address, host, platform::OwnProcessId(), OwnNode()});
      })) {
    LogTrouble("updating", err);
  }
}

// Needs no address, as host and node number together find the entry.
void CallEnded() {
  const int64_t now = LocalSecondsNow();
  const std::string host = platform::OwnHostName();
  if (int err = platform::UpdateSharedFile(
          RecordPath(), [&](const std::string& before) { return PruneRecord(before, now, host, OwnNode()); })) {
    LogTrouble("updating", err);
  }
}

int RecordWrongPassword(const std::string& address) {
  const int64_t now = LocalSecondsNow();
  const std::string host = platform::OwnHostName();
  int wrong = 0;
  const int err = platform::UpdateSharedFile(RecordPath(), [&](const std::string& before) {
    std::string after = PruneRecord(before, now, host, 0) + EntryLine({'P', now, address, {}, 0, 0});
    // Counted after the new 'P' line is added, so that it is included; the null `runs` affects
    // only the online count, which is not used here.
    wrong = CountAddress(after, address, now, host, nullptr).wrong_passwords_last_hour;
    return after;
  });
  if (err != 0) LogTrouble("updating", err);
  support::LogLine("  # Wrong password from " + address + " #");
  return wrong;
}

int WrongPasswordsFrom(const std::string& address) {
  std::string record;
  if (int err = platform::ReadSharedFile(RecordPath(), &record)) LogTrouble("reading", err);
  return CountAddress(record, address, LocalSecondsNow(), platform::OwnHostName(), nullptr)
      .wrong_passwords_last_hour;
}

void ClearWrongPasswords(const std::string& address) {
  if (int err = platform::UpdateSharedFile(
          RecordPath(), [&](const std::string& before) { return WithoutWrongPasswords(before, address); })) {
    LogTrouble("updating", err);
  }
}

// `message` is written on every path, so it must not be null.
int EditBanList(const std::string& entry, bool ban, std::string* message) {
  if (!ValidBanEntry(entry)) {
    *message = "Not an address or ADDRESS/BITS block: " + entry;
    return EINVAL;
  }
  bool changed = false;
  const int err = platform::UpdateSharedFile(BanListPath(), [&](const std::string& before) {
    std::string after;
    bool present = false;
    size_t at = 0;
    while (at < before.size()) {
      size_t end = before.find('\n', at);
      if (end == std::string::npos) end = before.size();
      const std::string line = before.substr(at, end - at);
      const bool same = EntryText(line) == entry;
      present = present || same;
      // Each kept line gets a newline, even an unterminated last one, so an entry added below
      // starts on its own line.
      if (!(same && !ban)) after += line + "\n";
      at = end + 1;
    }
    if (ban && !present) after += entry + "\n";
    changed = ban ? !present : present;
    return changed ? after : before;
  });
  if (err != 0) {
    *message = "Cannot change " + BanListPath() + ": " + std::strerror(err);
    return err;
  }
  if (ban)
    *message = changed ? "Banned " + entry : entry + " was banned already";
  else
    *message = changed ? "Unbanned " + entry : entry + " was not banned";
  return 0;
}

}  // namespace qo::call
