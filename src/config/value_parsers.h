// The value forms of configuration lines: Y/N switches, bounded 16- and 32-bit
// numbers (decimal or "$" hexadecimal), port numbers, security lists and ";"
// fields. Pure functions over the text helpers of support; the keyword table
// (keywords.cpp) decides which form applies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace qo::config {

// A switch moves only on the exact value opposite to its default: a default-N
// switch is set by "Y", a default-Y switch cleared by "N"; anything else keeps it.
void ApplySwitch(bool& field, bool default_value, std::string_view value);

// A 16-bit whole number: at most 5 characters, a 5-character text not sorting after
// "32767", an optional sign, decimal digits or "$" and hexadecimal digits, inside
// -32768..32767. Nothing when bad.
std::optional<int16_t> ParseInt16(std::string_view text);

// A 32-bit whole number (BAUD): at most 10 characters, a 10-character text not
// sorting after "2147483647", optional sign and decimal digits. Nothing when bad.
std::optional<int32_t> ParseInt32(std::string_view text);

// Up to ten comma-separated levels, blanks around items ignored, trailing commas
// dropped, items past the tenth ignored. Empty text gives count 0 and keeps the
// previous first level. False (list unchanged) when an item is not a 16-bit number.
[[nodiscard]] bool ParseSecurityList(std::string_view text, SecurityList& list);

// The ";" fields of a value, taken off its front one by one as NextListItem does:
// each field trimmed, a missing field empty. `Rest(n)` is what is left after n
// fields (trimmed, trailing ";" dropped), for a last field that takes the rest.
struct Fields {
  explicit Fields(std::string_view value) : value_(value) {}
  std::string Get(size_t index) const;   // trimmed field, "" when missing
  std::string Raw(size_t index) const;   // the field as typed, untrimmed
  std::string Rest(size_t index) const;  // the list left after `index` fields
 private:
  std::string value_;
};

// At most `width` characters.
std::string CutTo(std::string_view text, size_t width);

}  // namespace qo::config
