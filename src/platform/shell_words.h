// Quoting for the command interpreter: text a caller can influence (a name, a file
// name, an answer) is split at blanks as the original command line split it, and each
// word is quoted for /bin/sh, so a program gets the same arguments and never shell syntax.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qo::platform {

// The words of `value` as a command line separates them: runs of blanks and tabs
// divide words; leading and trailing blanks give no empty words.
std::vector<std::string> SplitBlanks(std::string_view value);

// `word` as one /bin/sh word in single quotes (a ' inside becomes '\''). NUL bytes,
// which no argument can carry, are dropped; an empty word gives ''.
std::string QuoteWord(std::string_view word);

// Every word of `value` quoted, joined by one blank; empty when `value` has no words,
// so the program sees as many arguments as the words.
std::string QuoteWords(std::string_view value);

// The first word of a command line (after leading blanks), up to the next blank.
std::string_view FirstWord(std::string_view command);

}  // namespace qo::platform
