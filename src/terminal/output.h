// The caller's text channel: every character goes to the local screen and, while a
// carrier is present and the session is not local, to the caller's line. Also the
// local-only channel, raw bytes for modem and graphics control, the ANSIDELAY pace
// and clearing the caller's screen with the local status line.
#pragma once

#include <cstdint>
#include <string_view>

namespace qo::terminal {

inline constexpr std::string_view kLineEnd = "\r\n";

// How long a writer waits for room in a transmit buffer that does not drain (the
// far end holding flow control off) before it gives the character up. Once a wait
// has run out, later characters are given up at once until the buffer takes bytes
// again, so a stalled line costs one time-out, not one per character.
inline constexpr int64_t kTransmitTimeoutMs = 60'000;

// Text to the caller and the local screen. Never fails: without carrier (or in a
// local session) the text reaches the local screen only. The text is CP437; a
// UTF-8 caller's line gets each byte above 127 as its character's UTF-8 form (the
// local screen shows the bytes as they are).
void CallerOutput(std::string_view text);
void CallerOutput(char ch);
// CallerOutput for the bytes of a display file: a UTF-8 caller also gets the
// control codes that a PC screen shows as glyphs (SentAsGlyph) as those glyphs.
void CallerDisplayOutput(std::string_view text);
// The text, then a line end (CR LF).
void CallerOutputLine(std::string_view text = {});

// Text to the local screen only (ANSI sequences are rendered there).
void ConsoleOutput(std::string_view text);
void ConsoleOutputLine(std::string_view text = {});

// One raw byte to the line: no local echo, no carrier test; waits for room at most
// kTransmitTimeoutMs.
void SendByte(uint8_t byte);
// SendByte of each character with a pause of char_delay_ms after each (when > 0),
// then a pause of final_delay_ms (when > 0).
void SendString(std::string_view bytes, int char_delay_ms, int final_delay_ms);

// Pauses for `ms` milliseconds in the wait primitive (never spinning).
void PauseMs(int64_t ms);

// True when colour and screen sequences are paced: ANSIDELAY on, carrier present,
// DIRECT off and a connect rate above 2400.
bool AnsiDelayActive();
// CallerOutput one character at a time, with a 1 ms pause after each while
// AnsiDelayActive.
void CallerOutputPaced(std::string_view text);

// Clears the caller's screen (plain-text callers get only line ends), reads the
// clock into the time and date texts, and shows the status line on the local screen
// while the caller is online; otherwise clears the local screen.
void ClearScreen();

// The local speaker: the terminal bell, nothing when headless.
void Beep();

}  // namespace qo::terminal
