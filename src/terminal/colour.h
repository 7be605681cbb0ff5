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

// The local screen's text colour (0..15, 128 added for blinking), background (0..7)
// and border colour (the emulated screen has none). With COLOR off: light grey on
// black.
void SetLocalColour(int foreground, int background, int border);

// A PC attribute as the local display shows it: with COLOR off, 27 becomes 7 and
// 30 and 31 become 15 (the monochrome forms of the boxes and status texts).
uint8_t LocalAttribute(uint8_t attribute);

// Boxes and status texts on the local screen: cells written at row/col (1-based)
// with the mapped attribute; nothing reaches the caller. Text past column 80 is cut.
void PutLocalChar(int row, int col, uint8_t ch, uint8_t attribute);
void PutLocalText(int row, int col, std::string_view text, uint8_t attribute);

}  // namespace qo::terminal
