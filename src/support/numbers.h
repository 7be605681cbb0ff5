// Number helpers: decimal text in fixed widths, and the bounded parsers whose limits
// (5 characters up to "32767", 10 up to "2147483647", "$" hexadecimal) decide which
// configuration and caller values are taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qo::support {

// Decimal text right-aligned in `width` columns (0: no padding; a wider number is
// kept whole; the width is capped at 255).
std::string NumberText(int64_t value, int width);
std::string NumberText10(int64_t value);  // right-aligned in 10 columns
// Decimal text with a "0" in front when it is a single character ("05", "-5").
std::string TwoDigits(int64_t value);

// 16-bit value of a decimal text (optional sign, digits); -1 when the text is longer
// than 5 characters, when a 5-character text compares greater than "32767", or when
// it is not a number. (So "-5" gives -5 and "-1" cannot be told from an error.)
int16_t TextToInt(std::string_view text);
// 32-bit value; -1 when longer than 10 characters, when a 10-character text compares
// greater than "2147483647", or when it is not a number.
int32_t TextToLong(std::string_view text);
// "$" followed by 1 to 8 hexadecimal digits 0-9 and upper-case A-F (read as 32
// bits, so "$FFFFFFFF" is -1); any other character, no digit or more digits give
// 0. Otherwise decimal (optional sign), 0 when not a number or beyond 32 bits.
// Used for port addresses and the like.
int32_t ParseNumber(std::string_view text);
// 0 when the flag was 1, else 1.
uint8_t ToggleFlag(uint8_t flag);

}  // namespace qo::support
