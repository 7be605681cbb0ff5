// Number helpers. The parsers compare the text before converting it, as the system
// always has, so "40000" is refused by its spelling, not by an overflow.
#include "support/numbers.h"

#include <algorithm>
#include <optional>

#include "support/text.h"

namespace qo::support {

namespace {

// Optional sign and at least one decimal digit, nothing else; value within int64.
std::optional<int64_t> Decimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A lone sign leaves no digits and is refused here. The limit of 18 digits, leading zeros
  // included, is what lets the loop run without an overflow check: the largest value,
  // 999999999999999999, is below the int64 maximum of about 9.2e18.
  if (i == text.size() || text.size() - i > 18) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

std::optional<int64_t> Bounded(std::string_view text, std::size_t max_len, std::string_view max_text) {
  if (text.size() > max_len) return std::nullopt;
  // The comparison goes character by character, which matches numeric order only between digit
  // texts of equal length, so it is made at full length alone. With the limit "32767", "32768" is
  // refused, "9999" is too short to exceed it, and "-9999" passes because "-" sorts before "3".
  // Whatever passes both tests and Decimal fits the type its caller casts to.
  if (text.size() == max_len && text > max_text) return std::nullopt;
  return Decimal(text);
}

}  // namespace

std::string NumberText(int64_t value, int width) {
  std::string digits = std::to_string(value);
  // The clamp comes before the cast, since a negative width turned into size_t would ask for a
  // huge padding.
  const auto cap = static_cast<std::size_t>(std::clamp<int>(width, 0, kShortTextMax));
  if (digits.size() < cap) digits.insert(0, cap - digits.size(), ' ');
  return digits;
}

std::string NumberText10(int64_t value) { return NumberText(value, 10); }

std::string TwoDigits(int64_t value) {
  std::string digits = std::to_string(value);
  return digits.size() == 1 ? "0" + digits : digits;
}

int16_t TextToInt(std::string_view text) {
  const auto value = Bounded(text, 5, "32767");
  return value ? static_cast<int16_t>(*value) : int16_t{-1};
}

int32_t TextToLong(std::string_view text) {
  const auto value = Bounded(text, 10, "2147483647");
  return value ? static_cast<int32_t>(*value) : int32_t{-1};
}

int32_t ParseNumber(std::string_view text) {
  if (!text.empty() && text[0] == '$') {
    const std::string_view hex = text.substr(1);
    if (hex.empty() || hex.size() > 8) return 0;
    uint32_t value = 0;
    for (char c : hex) {
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return 0;
      // Eight digits of four bits fill the 32 bits exactly, so the length test above rules out
      // overflow. "$1F" runs 1, then 1 * 16 + 15 = 31.
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
  }
  const auto value = Decimal(text);
  // Decimal can return up to 18 digits, so the range is tested before narrowing. "-2147483648" is
  // accepted here, while TextToLong gives -1 for it because it has 11 characters.
  if (!value || *value > INT32_MAX || *value < INT32_MIN) return 0;
  return static_cast<int32_t>(*value);
}

uint8_t ToggleFlag(uint8_t flag) { return flag == 1 ? 0 : 1; }

}  // namespace qo::support
