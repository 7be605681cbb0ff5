// The description-line format and the streaming line reader.
#include "files/description_lines.h"

#include "support/numbers.h"
#include "support/text.h"

namespace qo::files {
namespace {

// Builds and recognises the fixed-column lines of a description list and reads such a list one
// line at a time. The functions share one layout: the name field of 12 characters comes first and
// the date stands in columns 24 to 31. DescriptionReader must be opened before Next, which takes
// lines from a buffer and calls Fill when it is used up.
constexpr size_t kMaxLine = 255;
constexpr size_t kPiece = 64 * 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string NameField(std::string_view name, bool ac_files) {
  const size_t dot = name.find('.');
  if (ac_files || dot == std::string_view::npos) return support::PadRight(name.substr(0, 12), 12);
  // The extension is set against the right edge: "GAME.ZIP" becomes "GAME", five blanks and "ZIP",
  // while "A.C" ends in two blanks and "C".
  std::string base(name.substr(0, std::min<size_t>(dot, 9)));
  std::string ext(name.substr(dot + 1, 3));
  return support::PadRight(base, 9) + std::string(3 - ext.size(), ' ') + ext;
}

std::string SeparatorLine() { return std::string(kLineWidth, kSingleLine); }

bool IsSeparatorLine(std::string_view line) {
  return line.size() >= 10 && line.substr(0, 10).find_first_not_of(kSingleLine) == std::string_view::npos;
}

bool IsEntryLine(std::string_view line) {
  auto mark = [&](size_t column) {
    return line.size() >= column && (line[column - 1] == '/' || line[column - 1] == '-');
  };
  return mark(26) && mark(29);
}

bool IsSysopOnly(std::string_view line) { return !line.empty() && line[0] == '*'; }

std::string NameKey(std::string_view line) {
  const size_t from = IsSysopOnly(line) ? 1 : 0;
  return from < line.size() ? std::string(line.substr(from, 12)) : std::string();
}

int32_t DateNumber(std::string_view line) {
  if (line.size() < 31) return -1;
  // Takes year, month, day so that numbers compare in date order: "03/15/24" gives 240315, as
  // DateNumberOf(2024, 3, 15) does.
  const char digits[6] = {line[29], line[30], line[23], line[24], line[26], line[27]};
  int32_t value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

int32_t DateNumberOf(int year, int month, int day) { return (year % 100) * 10000 + month * 100 + day; }

std::string DateText(int year, int month, int day) {
  return support::TwoDigits(month) + "/" + support::TwoDigits(day) + "/" + support::TwoDigits(year % 100);
}

bool DescriptionReader::Open(std::string_view path) {
  offset_ = 0;
  buffer_.clear();
  at_ = 0;
  done_ = platform::OpenReadable(path, &file_) != 0;
  return !done_;
}

bool DescriptionReader::Fill() {
  if (done_) return false;
  std::string piece;
  // A read error ends the list just as the end of the file does.
  if (platform::ReadPiece(file_, offset_, kPiece, &piece) != 0 || piece.empty()) {
    done_ = true;
    return false;
  }
  offset_ += piece.size();
  buffer_.erase(0, at_);
  at_ = 0;
  buffer_ += piece;
  return true;
}

bool DescriptionReader::Next(std::string* line) {
  line->clear();
  bool any = false;
  for (;;) {
    // A last line without a line end is still returned; the call after it gives false.
    if (at_ >= buffer_.size() && !Fill()) return any;
    any = true;
    const size_t lf = buffer_.find('\n', at_);
    const size_t end = lf == std::string::npos ? buffer_.size() : lf;
    // Characters past 255 are dropped, but the loop still runs on to the line end, so the next
    // call starts on a fresh line.
    if (line->size() < kMaxLine) line->append(buffer_, at_, std::min(end - at_, kMaxLine - line->size()));
    if (lf == std::string::npos) {
      at_ = buffer_.size();
      continue;
    }
    at_ = lf + 1;
    break;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace qo::files
