// Value forms of configuration lines: switches, bounded numbers, port numbers,
// security lists and ";" fields.
#include "config/value_parsers.h"

#include <algorithm>

#include "support/text.h"

namespace qo::config {

// Turns the text after a configuration keyword into typed values, reporting bad input through the
// return value rather than an exception. Both number parsers bound the text first, let one shared
// digit loop do the conversion, then check the range; the security list runs its items through the
// 16-bit parser. The field getters work on a fresh copy of the stored text, so they can be called
// in any order. The switch setter compares exactly: a lower-case "y" or a padded "Y " leaves the
// field as it was.
void ApplySwitch(bool& field, bool default_value, std::string_view value) {
  if (default_value) {
    if (value == "N") field = false;
  } else {
    if (value == "Y") field = true;
  }
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is no hex digit, which ParseWhole takes as the signal to refuse
// the whole text.
int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Optional sign, then decimal digits or (when hex_allowed) "$" and hex digits.
// Digits stop counting past 12 so the value cannot overflow; callers bound the
// length first.
std::optional<int64_t> ParseWhole(std::string_view text, bool hex_allowed) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  // The sign comes before the "$", so "-$10" gives -16 while "$-10" is refused at the "-".
  if (hex_allowed && i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  }
  // A bare sign or a bare "$" has no digits left and is refused here, as is empty text. Twelve hex
  // digits stay below 2 to the 48th, so neither the loop nor the negation can overflow an int64_t.
  if (i >= text.size() || text.size() - i > 12) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = hex ? HexDigit(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + digit;
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<int16_t> ParseInt16(std::string_view text) {
  if (text.size() > 5) return std::nullopt;
  // This is a comparison of characters, not of numbers. "40000" sorts after "32767" and stops
  // here; "-1234" and "$7FFF" pass because "-" and "$" sort before the digits.
  if (text.size() == 5 && text > std::string_view("32767")) return std::nullopt;
  const std::optional<int64_t> value = ParseWhole(text, true);
  // Still needed after the text checks: "$FFFF" has five characters and sorts early, but its value
  // 65535 is out of range.
  if (!value || *value < -32768 || *value > 32767) return std::nullopt;
  return static_cast<int16_t>(*value);
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  if (text.size() > 10) return std::nullopt;
  if (text.size() == 10 && text > std::string_view("2147483647")) return std::nullopt;
  const std::optional<int64_t> value = ParseWhole(text, false);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*value);
}

bool ParseSecurityList(std::string_view text, SecurityList& list) {
  std::string rest = support::Trim(text);
  while (!rest.empty() && (rest.back() == ',' || rest.back() == ' ')) rest.pop_back();
  if (rest.empty()) {
    list.count = 0;  // the first level stays as it was
    return true;
  }
  // Work goes into a copy, so a bad item halfway through leaves the caller's list untouched.
  SecurityList parsed = list;
  parsed.count = 0;
  size_t start = 0;
  while (start <= rest.size() && parsed.count < kMaxLevels) {
    const size_t comma = rest.find(',', start);
    const size_t end = comma == std::string::npos ? rest.size() : comma;
    // An empty item between commas, as in "10,,20", parses to nothing and fails the whole list.
    const std::optional<int16_t> level = ParseInt16(support::Trim(rest.substr(start, end - start)));
    if (!level) return false;
    parsed.levels[static_cast<size_t>(parsed.count++)] = *level;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Clears the levels past the new count, which the copy still holds from the previous list.
  for (int i = parsed.count; i < kMaxLevels; ++i) parsed.levels[static_cast<size_t>(i)] = 0;
  list = parsed;
  return true;
}

std::string Fields::Get(size_t index) const {
  std::string list = value_;
  std::string item;
  // NextListItem shortens the local copy on each pass, so index 0 takes one item and index 2 takes
  // three, keeping the last.
  for (size_t i = 0; i <= index; ++i) item = support::NextListItem(list, false);
  return item;
}

std::string Fields::Raw(size_t index) const {
  std::string list = value_;
  std::string item;
  for (size_t i = 0; i <= index; ++i) item = support::NextListItem(list, true);
  return item;
}

std::string Fields::Rest(size_t index) const {
  std::string list = value_;
  // The loop stops before `index`, unlike in Get: Rest(0) takes nothing off and Rest(2) drops
  // fields 0 and 1.
  for (size_t i = 0; i < index; ++i) support::NextListItem(list, false);
  return support::Trim(list);
}

std::string CutTo(std::string_view text, size_t width) {
  return std::string(text.substr(0, std::min(width, text.size())));
}

}  // namespace qo::config
