// Line input with echo and editing: InputLine for texts and InputField for fields
// and passwords. Both hold at most their maximum length, end without CR when it is
// reached, and return an empty text when the caller is gone.
#pragma once

#include <cstdint>
#include <string>

namespace qo::terminal {

inline constexpr int kMaxInputLength = 255;

// Reads a line of at most max_length (capped at 255) characters. `first_key`,
// unless 0, is taken as the first key typed. ESC erases every character held,
// backspace the last one; line feed, CR, ESC and backspace are otherwise not
// stored. The result is trimmed of blanks, CR and LF; a line end is written.
std::string InputLine(int max_length, uint8_t first_key);

// How InputField shows what is typed.
enum class Echo : int {
  kCaller = 0,  // to the caller and the local screen
  kLocal = 1,   // to the local screen only
  kHidden = 2,  // "*" for every character (passwords)
  // As kCaller up to the last ";", then "*" (the name prompt, where a password
  // may follow the name: "FIRST;LAST;PASSWORD"); what a later ";" shows to be a
  // name is shown again as typed.
  kAfterLastSemicolonHidden = 3,
};

// As InputLine without a first key; each key becomes the session's current key.
// With `upper_case` characters are stored upper-cased (the echo shows them as typed).
std::string InputField(int max_length, Echo echo, bool upper_case);

}  // namespace qo::terminal
