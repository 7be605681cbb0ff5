// DOS name rules and the 11-character match form that DOS directory searches use.
#include "platform/dos_names.h"

#include <array>
#include <string_view>

namespace qo::platform {

namespace {

// Checks names against the 8.3 rules and matches wildcard patterns by laying both sides out as
// eleven fixed cells. DosMatch first rejects a name that IsDosFileName refuses, then has
// ToMatchForm split pattern and name at the dot and Layout fill the cells, and finally compares
// cell by cell. Case disappears in the layout, so the comparison itself is exact.
constexpr std::string_view kDosPunctuation = "_-!#$%&'()@^{}~";

bool IsDosChar(char c, bool allow_wildcards) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (allow_wildcards && (c == '*' || c == '?')) return true;
  return kDosPunctuation.find(c) != std::string_view::npos;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

using MatchForm = std::array<char, 11>;

// Lays out one part (base or extension) into `width` cells from `at`.
void Layout(std::string_view part, MatchForm& form, size_t at, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    if (i < part.size() && part[i] == '*') {
      // The inner loop advances the same index to the end of the part, so "A*B" becomes "A" and
      // seven "?", and the "B" is never looked at.
      for (; i < width; ++i) form[at + i] = '?';
      return;
    }
    form[at + i] = i < part.size() ? Upper(part[i]) : ' ';
  }
}

// False for texts that cannot be laid out (no base/extension split, bad characters).
bool ToMatchForm(std::string_view text, bool pattern, MatchForm& form) {
  if (text.empty()) return false;
  const size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  // Without a dot the extension is empty and becomes three blanks, which is why "*" alone matches
  // only names without an extension.
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (ext.find('.') != std::string_view::npos) return false;
  for (char c : text) {
    if (c != '.' && !IsDosChar(c, pattern)) return false;
  }
  if (pattern && base.empty() && ext.empty()) return false;  // "."
  Layout(base, form, 0, 8);
  Layout(ext, form, 8, 3);
  return true;
}

}  // namespace

bool IsDosFileName(std::string_view name, bool allow_wildcards) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  // An empty base also rules out names that begin with a dot, "." and ".." among them.
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
  }
  for (char c : name) {
    if (c != '.' && !IsDosChar(c, allow_wildcards)) return false;
  }
  return true;
}

bool DosMatch(std::string_view pattern, std::string_view name) {
  if (!IsDosFileName(name)) return false;
  MatchForm want{}, have{};
  if (!ToMatchForm(pattern, true, want) || !ToMatchForm(name, false, have)) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    // A "?" in the wanted form accepts a blank cell too, so "A?" matches "A".
    if (want[i] != '?' && want[i] != have[i]) return false;
  }
  return true;
}

}  // namespace qo::platform
