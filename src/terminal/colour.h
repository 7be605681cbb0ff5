// Colours by name: the three-name ANSI SGR sequence of SetColour and ColourSequence
// (nothing for plain-text callers), and the local screen's colour numbers and cell
// attributes, mapped for a monochrome display when COLOR is off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qo::terminal {

// Attribute names: "RESET", "BOLD", "LINE", "BLINK", "REVERSE", "CANCEL".
// Colour names: "BLACK", "RED", "GREEN", "YELLOW", "BLUE", "MAGENTA", "CYAN", "WHITE".
// Names are compared exactly; an unknown attribute counts as "RESET", an unknown
// foreground as "WHITE" and an unknown background as "BLACK".

// ESC "[" attribute ";" foreground ";" background "m", or empty in plain-text mode.
// "RESET" with foreground "YELLOW" gives attribute 1, the bright yellow of the PC.
std::string ColourSequence(std::string_view attribute, std::string_view foreground, std::string_view background);

// Writes ColourSequence to the caller one character at a time, with the ANSIDELAY
// pause after each.
void SetColour(std::string_view attribute, std::string_view foreground, std::string_view background);

// The PC's sixteen text colours, as SetLocalColour takes them and as the low four
// bits of a cell attribute; the first eight are also the backgrounds (the high
// bits). kBlinking added to a colour or attribute makes the text blink.
inline constexpr uint8_t kBlack = 0;
inline constexpr uint8_t kBlue = 1;
inline constexpr uint8_t kGreen = 2;
inline constexpr uint8_t kCyan = 3;
inline constexpr uint8_t kRed = 4;
inline constexpr uint8_t kMagenta = 5;
inline constexpr uint8_t kBrown = 6;
inline constexpr uint8_t kLightGrey = 7;
inline constexpr uint8_t kDarkGrey = 8;
inline constexpr uint8_t kLightBlue = 9;
inline constexpr uint8_t kLightGreen = 10;
inline constexpr uint8_t kLightCyan = 11;
inline constexpr uint8_t kLightRed = 12;
inline constexpr uint8_t kLightMagenta = 13;
inline constexpr uint8_t kYellow = 14;
inline constexpr uint8_t kWhite = 15;  // bright white
inline constexpr uint8_t kBlinking = 0x80;

// The cell attribute of text colour `foreground` on `background`.
constexpr uint8_t CellAttribute(uint8_t foreground, uint8_t background) {
  return static_cast<uint8_t>((background << 4) | foreground);
}

// The local screen's text colour (0..15, 128 added for blinking), background (0..7)
// and border colour (the emulated screen has none). With COLOR off: light grey on
// black.
void SetLocalColour(int foreground, int background, int border);

// A PC attribute as the local display shows it: with COLOR off, light cyan on blue
// (27) becomes light grey (7), yellow or white on blue (30, 31) white (15): the
// monochrome forms of the boxes and status texts.
uint8_t LocalAttribute(uint8_t attribute);

// Boxes and status texts on the local screen: cells written at row/col (1-based)
// with the mapped attribute; nothing reaches the caller. Text past column 80 is cut.
void PutLocalChar(int row, int col, uint8_t ch, uint8_t attribute);
void PutLocalText(int row, int col, std::string_view text, uint8_t attribute);

}  // namespace qo::terminal
