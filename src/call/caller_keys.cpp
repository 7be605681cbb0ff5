// Key texts of the six caller keys and the name key of a typed name. The keyed
// record service stores them; the store (caller_store) decides when to add or remove.
#include <fmt/format.h>

#include "call/caller_record.h"

namespace qo::call {
namespace {

// Builds the text of each caller key from a record, and the name key from a typed name.
// CallerKeyText picks the builder by key number; NameKeyOf takes the stored name as it is, while
// NameKeyFromTyped upper-cases first, so a typed "john smith" gives SMITHJOHN, the key of a stored
// "JOHN SMITH".
std::string UpperAtoZ(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Two is a minimum width: a year such as 1996 keeps its four digits.
std::string TwoDigits(unsigned v) { return fmt::format("{:02d}", v); }

}  // namespace

std::string NameKeyOf(std::string_view name) {
  const size_t blank = name.find(' ');
  if (blank == std::string_view::npos) return std::string(name);
  std::string key(name.substr(blank + 1));
  key.append(name.substr(0, blank));
  return key;
}

std::string NameKeyFromTyped(std::string_view typed) {
  const std::string upper = UpperAtoZ(typed);
  const size_t blank = upper.find(' ');
  std::string first = upper.substr(0, blank);
  std::string last = blank == std::string::npos ? std::string() : upper.substr(blank + 1);
  if (first.size() > kNameCapacity) first.resize(kNameCapacity);
  if (last.size() > kNameCapacity) last.resize(kNameCapacity);
  std::string key = last + first;
  // A last name of 20 characters leaves room for five of the first name.
  if (key.size() > kNameCapacity) key.resize(kNameCapacity);
  return key;
}

std::string DateKeyText(const DateWords& d) {
  return TwoDigits(d.year) + TwoDigits(d.month) + TwoDigits(d.day) + TwoDigits(d.hour) + TwoDigits(d.minute) +
         TwoDigits(d.second);
}

// Blanks sort below digits, so at this fixed width text order is number order for counts from 0
// up: 9 comes before 10.
std::string CountKeyText(int32_t count) { return fmt::format("{:>10}", count); }

std::string CallerKeyText(const CallerRecord& record, int key_number) {
  switch (key_number) {
    case 1: return NameKeyOf(record.name);
    case 2: return DateKeyText(record.last_on);
    case 3: return record.state;
    case 4: return CountKeyText(record.uploads);
    case 5: return CountKeyText(record.downloads);
    case 6: return CountKeyText(record.logons);
    default: return {};
  }
}

}  // namespace qo::call
