// Code page 437, the PC's character set, against Unicode: every one of the 256 codes
// with the glyph the PC screen shows for it (control codes included), and back.
// The screen and the console draw with it; nothing here knows about terminals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qo::platform {

// The Unicode code point of the glyph the PC shows for `ch` (0x01 is U+263A, 0xC4 is
// U+2500). 0x00 shows as a blank and maps to U+0020.
char32_t Cp437ToUnicode(uint8_t ch);

// The CP437 code whose glyph is `cp`, or -1 when CP437 has none. Printable ASCII
// maps to itself; U+0020 maps to 0x20 (never 0x00).
int UnicodeToCp437(char32_t cp);

// Appends the UTF-8 form of `cp` to `out`.
void AppendUtf8(char32_t cp, std::string& out);

// CP437 bytes as UTF-8 text, every byte through its glyph (control codes too).
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace qo::platform
