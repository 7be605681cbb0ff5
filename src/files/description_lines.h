// The lines of a description file: the 8.3 name field, the entry line written for a
// file, the separator, and the marks readers go by (separator, entry line, SysOp-only
// entry, name key, date number). Reading a file of any size line by line is here too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_ops.h"

namespace qo::files {

inline constexpr char kSingleLine = '\xC4';  // CP437 single horizontal line
inline constexpr char kDoubleLine = '\xCD';  // CP437 double horizontal line
inline constexpr size_t kLineWidth = 79;     // a separator, and what a listing shows of a line
inline constexpr size_t kHeaderWidth = 33;   // name field, size, date and their blanks
inline constexpr size_t kDescriptionWidth = 46;

// The file name in 12 columns: with ac_files, or for a name without a dot, the name
// as typed padded to 12; otherwise the part before the dot in 9 columns and the
// extension right-aligned in 3, no dot ("GAME.ZIP" -> "GAME     ZIP").
std::string NameField(std::string_view name, bool ac_files);
// 79 single-line characters.
std::string SeparatorLine();

// The first 10 characters are the single line.
[[nodiscard]] bool IsSeparatorLine(std::string_view line);
// "/" or "-" in both columns 26 and 29.
[[nodiscard]] bool IsEntryLine(std::string_view line);
// Its first character is "*".
[[nodiscard]] bool IsSysopOnly(std::string_view line);
// The 12 characters from column 1, or from column 2 after a "*".
std::string NameKey(std::string_view line);
// YYMMDD from columns 30-31, 24-25 and 27-28; -1 when they are not six digits.
int32_t DateNumber(std::string_view line);
// YYMMDD of a date (two-digit year).
int32_t DateNumberOf(int year, int month, int day);
// MM/DD/YY.
std::string DateText(int year, int month, int day);

// A description file read line by line without holding it whole: CR LF, a lone LF
// or the end of the file ends a line; a line longer than 255 characters keeps its
// first 255 (the rest is passed over). False from Open when the file cannot be read.
class DescriptionReader {
 public:
  [[nodiscard]] bool Open(std::string_view path);
  // The next line without its line end; false at the end or on a read error.
  [[nodiscard]] bool Next(std::string* line);

 private:
  bool Fill();
  platform::ReadableFile file_;
  uint64_t offset_ = 0;
  std::string buffer_;
  size_t at_ = 0;
  bool done_ = true;
};

}  // namespace qo::files
