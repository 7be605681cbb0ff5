// Splitting at blanks and single-quoting for /bin/sh.
#include "platform/shell_words.h"

namespace qo::platform {

namespace {
// Cuts command text at blanks and tabs and wraps words in single quotes, so that /bin/sh takes
// them as plain arguments.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::vector<std::string> SplitBlanks(std::string_view value) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && IsBlank(value[i])) ++i;
    const size_t start = i;
    while (i < value.size() && !IsBlank(value[i])) ++i;
    // After trailing blanks start is already at the end, so no empty word is added.
    if (i > start) words.emplace_back(value.substr(start, i - start));
  }
  return words;
}

std::string QuoteWord(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\0') continue;
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string QuoteWords(std::string_view value) {
  std::string out;
  for (const std::string& w : SplitBlanks(value)) {
    if (!out.empty()) out += ' ';
    out += QuoteWord(w);
  }
  return out;
}

// The result points into command's text, which must outlive it; blanks alone give an empty view.
std::string_view FirstWord(std::string_view command) {
  size_t start = 0;
  while (start < command.size() && IsBlank(command[start])) ++start;
  size_t end = start;
  while (end < command.size() && !IsBlank(command[end])) ++end;
  return command.substr(start, end - start);
}

}  // namespace qo::platform
