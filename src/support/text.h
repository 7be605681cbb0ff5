// Text helpers on short texts (at most 255 characters): trimming, case, blanks,
// words, padding, the ";" lists of the configuration, and in-place replacement.
// Their cuts (25 and 80 characters) shape what names and keys the store compares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qo::support {

inline constexpr std::size_t kShortTextMax = 255;
inline constexpr std::size_t kUpperTextMax = 80;  // UpperText's cut
inline constexpr std::size_t kWordPartMax = 25;   // NameWithDots' and BlanksToZeros' cut

// Blanks removed at both ends; every CR and LF removed anywhere (before the ends
// are trimmed, so a blank in front of a line end goes too).
std::string Trim(std::string_view text);
// Letters a-z upper-cased, everything else kept; the result is cut to 80 characters.
std::string UpperText(std::string_view text);
// Letters A-Z lower-cased; no cut.
std::string LowerText(std::string_view text);
// LowerText, then the first character and every one after a blank or "-" upper-cased.
std::string ProperCase(std::string_view text);
std::string RemoveBlanks(std::string_view text);
std::string CollapseBlanks(std::string_view text);  // runs of blanks become one blank
std::string ReplaceBlanks(std::string_view text, char replacement);
// The text before the first blank; empty when there is no blank.
std::string FirstWord(std::string_view text);
// The text after the first blank; the whole text when there is no blank.
std::string AfterFirstWord(std::string_view text);
// FirstWord (at most 25), a blank, then AfterFirstWord with blanks as "." (at most
// 25): a name of several words becomes two words.
std::string NameWithDots(std::string_view text);
// Removes characters from the end up to and including the last blank; a text
// without a blank becomes empty.
std::string DropLastWord(std::string_view text);
// Blanks appended up to `width` (at most 255); a longer text is kept whole.
std::string PadRight(std::string_view text, std::size_t width);
// Cut or padded with blanks to exactly `width`; with bars "|" before and after.
std::string FitWidth(std::string_view text, std::size_t width, bool bars);
// Every blank becomes "0"; the text is cut to 25 characters.
std::string BlanksToZeros(std::string_view text);
// Takes the item before the first ";" (the whole list when there is none) off the
// front of `list`, drops any ";" left at the list's end, and returns the item.
// Without keep_case both item and remaining list are passed through Trim.
std::string NextListItem(std::string& list, bool keep_case);
// Replaces the first occurrence of `old_text` in `text`, found without regard to
// case, by `new_text` (the result is cut to 255). False when not found or empty.
bool ReplaceFirst(std::string_view old_text, std::string_view new_text, std::string& text);

// Upper-casing of the system: a-z only.
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace qo::support
