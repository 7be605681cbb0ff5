// Terminal modes and their display-file letters: the mode chosen at connect time
// (with the RIP and BIG queries), the plain/ANSI toggle, the letter a mode puts in
// a display file's name and the fallback chain to simpler variants.
#pragma once

#include <string>
#include <string_view>

namespace qo::terminal {

// The letter that stands in place of the "T" of a display file's extension.
char ModeLetter(int mode);
// The mode a file letter belongs to (0 for none).
int ModeOfLetter(char letter);

// Sets the terminal mode, the display mode and the caller's ANSI flag from the
// choice key of the connect greeting: "2" ANSI, "5" CONDOR (ASKCONDOR), "6" NAPLPS
// (ASKNAPLPS), "3" RIP detection (ASKRIP), "4" BIG detection (ASKBIG); anything
// else, or a choice that is not offered, plain text. Sets the caller's character
// set too (charset.h), probing with the detection's query when there is one.
void SetTerminalMode(char choice);

// Asks the caller's terminal whether it speaks RIP (ESC "[!") or BIG ("I#? 0:" ..
// "I#? 2:") and sets the mode from the answers; plain text when nothing answers.
// With `probe_charset` the character-set probe goes out with the first query.
void DetectRip(bool probe_charset = false);
void DetectBig(bool probe_charset = false);

// Sets the terminal mode and the display mode to `mode` and the caller's ANSI flag.
void SetMode(int mode, bool ansi);

// Plain text and ANSI swap (mode, display mode and ANSI flag alike); other modes
// are left alone.
void ToggleAnsi();

// The name with its third character from the end replaced by the letter of the
// caller's terminal mode; the display mode becomes the terminal mode. A name of
// fewer than three characters is left as it is.
std::string ApplyModeLetter(std::string_view name);
// One step down the chain "3" -> "2" -> "1" -> "G" -> "T" and "R", "P", "C" -> "G":
// replaces the letter and sets the display mode to the fallback's mode. False (the
// name unchanged) when there is no further fallback.
bool NextFallback(std::string& name);

// The caller's personal file: the name without blanks, every character that is not
// a letter replaced by "$", cut to 8, then ".QO".
std::string PersonalFileName(std::string_view caller_name);

}  // namespace qo::terminal
