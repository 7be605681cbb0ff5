// The caller's character set: which terminal names speak UTF-8, the cursor-position
// probe that tells the rest apart, which bytes a UTF-8 caller gets as the UTF-8 form
// of their CP437 glyph, and the CP437 byte a typed character becomes. The board's
// text and the local screen stay CP437; only the caller's line is translated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qo::terminal {

// What a terminal's name (telnet TTYPE, SSH TERM) says about its character set.
enum class NamedCharset : uint8_t { kUnknown, kCp437, kUtf8 };
// Case-blind; the rules are in docs/lines.md. Today's terminal emulators (xterm*,
// screen*, tmux*, linux, rxvt*, vt220 and later ...) speak UTF-8; BBS terminals
// (ansi*, syncterm, cterm ...) CP437; anything else (vt100, dumb, no name) is
// unknown and the probe decides.
NamedCharset CharsetOfTerminalName(std::string_view name);

// True while the caller's line is translated: a UTF-8 caller, a line without parity
// (a 7-bit line carries no UTF-8) and no door or transfer running.
bool Utf8Line();

// While one of these lives the line is raw both ways, whatever the caller's
// character set: doors and file transfers take bytes, not characters.
struct RawLine {
  RawLine();
  ~RawLine();
  RawLine(const RawLine&) = delete;
  RawLine& operator=(const RawLine&) = delete;
};

// True when `byte` goes to a UTF-8 caller as the UTF-8 form of its glyph: every byte
// above 127; in a display file (`display`) also the control codes that a PC screen
// shows as glyphs and no terminal acts on (1-6, 11, 14-25, 28-31, 127). NUL, BEL,
// BS, TAB, LF, FF, CR and ESC stay what they are everywhere.
bool SentAsGlyph(uint8_t byte, bool display);

// The byte a typed character comes in as: its CP437 code when that is above 127
// (the no-break space excepted, which would pass for a blank), else -1 (CP437 has
// no such character, or only as the glyph of a control code, which must not come
// in as a control key).
int TypedCp437(char32_t cp);

// The probe: to the start of the line, the cursor position asked, a two-byte UTF-8
// character ("é"), the position asked again. A UTF-8 terminal moves one column, a
// CP437 one two (it shows two glyphs).
inline constexpr std::string_view kCharsetProbe = "\r\x1b[6n\xC3\xA9\x1b[6n";
// Takes the cursor position reports (ESC [ row ; column R) out of `reply`, leaving
// the rest (another query's answer), and says what they show: kUtf8 when the second
// column is one past the first, kCp437 for any other pair, kUnknown when fewer than
// two reports came.
NamedCharset TakeProbeAnswer(std::string& reply);

// The connect-time choice, before the terminal mode is set: a local session or a
// line without a caller is CP437; a terminal name that says decides; a line with a
// rate of its own (a serial port: no terminal name, and yesterday's terminals) is
// CP437; otherwise the probe must decide and this returns true.
bool CharsetFromTerminalName();
// Settles the probe from the reply of a query that carried it (`reply` loses the
// position reports) and wipes what the probe left on the caller's line.
void SettleCharsetProbe(std::string& reply);
// The probe on its own, when no other query runs at connect.
void ProbeCharset();

// The main menu's switch between the two, with a sample of box lines so the caller
// sees at once whether the choice is right, and "Press ENTER to continue".
void ToggleCharset();
// The menu entry's text: "(Y) UTF-8 - On" or "(Y) UTF-8 - Off", padded as the
// other entries are.
std::string CharsetEntryText();

}  // namespace qo::terminal
