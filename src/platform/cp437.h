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

// The UTF-8 form of the glyph of `ch` (1 to 3 bytes), from a table made at compile
// time: what a UTF-8 terminal must be sent to show what the PC shows for `ch`.
std::string_view Cp437GlyphUtf8(uint8_t ch);

// UTF-8 bytes to code points, one byte at a time, strictly: overlong forms,
// surrogates, code points past U+10FFFF, stray continuation bytes and the lead
// bytes C0, C1, F5..FF are errors. Never holds more than one character's bytes.
struct Utf8Decoder {
  char32_t partial = 0;  // the bits gathered so far
  char32_t lowest = 0;   // the smallest code point the lead byte allows (overlong check)
  uint8_t missing = 0;   // continuation bytes still to come; 0 between characters
};
enum class Utf8Result : uint8_t {
  kMore,        // the byte was taken; the character needs more
  kCharacter,   // the byte ended a character: *cp holds it (ASCII bytes come out so too)
  kBroken,      // the byte was taken and the sequence is no character: dropped
  kBrokenAgain  // the sequence so far is dropped and the byte was NOT taken: it begins
                // anew (a lead byte or ASCII where a continuation byte belonged)
};
Utf8Result DecodeUtf8Byte(Utf8Decoder& decoder, uint8_t byte, char32_t* cp);

}  // namespace qo::platform
