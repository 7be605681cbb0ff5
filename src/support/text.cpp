// Text helpers: every operation builds a fresh text, so callers keep their input.
// Only ' ' counts as a blank; tabs and other controls are ordinary characters.
#include "support/text.h"

#include <algorithm>

namespace qo::support {

std::string Trim(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  const auto first = out.find_first_not_of(' ');
  // An empty or all-blank text has to leave here: substr with a start of npos would throw.
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

std::string UpperText(std::string_view text) {
  std::string out(text.substr(0, kUpperTextMax));
  std::transform(out.begin(), out.end(), out.begin(), UpperChar);
  return out;
}

std::string LowerText(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), LowerChar);
  return out;
}

std::string ProperCase(std::string_view text) {
  std::string out = LowerText(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Only a blank or "-" starts a new word, so "MARY-ANN O'NEIL" becomes "Mary-Ann O'neil".
    if (i == 0 || out[i - 1] == ' ' || out[i - 1] == '-') out[i] = UpperChar(out[i]);
  }
  return out;
}

std::string RemoveBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

std::string CollapseBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The test looks at what has been kept so far, so a run at the start or end of the text also
    // shrinks to one blank and does not vanish.
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

std::string ReplaceBlanks(std::string_view text, char replacement) {
  std::string out(text);
  std::replace(out.begin(), out.end(), ' ', replacement);
  return out;
}

std::string FirstWord(std::string_view text) {
  const auto blank = text.find(' ');
  if (blank == std::string_view::npos) return {};
  return std::string(text.substr(0, blank));
}

std::string AfterFirstWord(std::string_view text) {
  const auto blank = text.find(' ');
  if (blank == std::string_view::npos) return std::string(text);
  return std::string(text.substr(blank + 1));
}

// "JOHN VAN DER BERG" gives "JOHN VAN.DER.BERG". For a single word FirstWord is empty and
// AfterFirstWord returns everything, so "SYSOP" becomes " SYSOP" with a blank in front.
std::string NameWithDots(std::string_view text) {
  std::string first = FirstWord(text).substr(0, kWordPartMax);
  std::string rest = ReplaceBlanks(AfterFirstWord(text), '.').substr(0, kWordPartMax);
  return first + " " + rest;
}

std::string DropLastWord(std::string_view text) {
  // A blank at the very end counts as the last one, so "A B " loses only that blank and the word B
  // stays.
  const auto blank = text.rfind(' ');
  if (blank == std::string_view::npos) return {};
  return std::string(text.substr(0, blank));
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::string out(text);
  width = std::min(width, kShortTextMax);
  // The test also keeps the unsigned subtraction from wrapping when the text is already longer
  // than the width.
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string FitWidth(std::string_view text, std::size_t width, bool bars) {
  width = std::min(width, kShortTextMax);
  std::string out(text.substr(0, width));
  // After the cut the text is never longer than width, so the subtraction cannot wrap. The bars
  // are added outside the width: a width of 10 with bars gives 12 characters.
  out.append(width - out.size(), ' ');
  return bars ? "|" + out + "|" : out;
}

std::string BlanksToZeros(std::string_view text) { return ReplaceBlanks(text.substr(0, kWordPartMax), '0'); }

// Callers walk a list by calling this until `list` is empty. "A;B;;" returns "A" and leaves "B";
// the next call returns "B" and leaves nothing. An empty item in the middle is returned as such:
// "A;;B" gives "A", then an empty item, then "B". An empty return value is therefore no sign that
// the list has ended; the state of `list` is.
std::string NextListItem(std::string& list, bool keep_case) {
  std::string item;
  const auto semi = list.find(';');
  if (semi == std::string::npos) {
    item = list;
    list.clear();
  } else {
    item = list.substr(0, semi);
    list.erase(0, semi + 1);
  }
  while (!list.empty() && list.back() == ';') list.pop_back();
  if (!keep_case) {
    item = Trim(item);
    list = Trim(list);
  }
  return item;
}

bool ReplaceFirst(std::string_view old_text, std::string_view new_text, std::string& text) {
  if (old_text.empty() || old_text.size() > text.size()) return false;
  const std::string upper_old = [&] {
    std::string s(old_text);
    std::transform(s.begin(), s.end(), s.begin(), UpperChar);
    return s;
  }();
  // The loop bound keeps text[at + i] inside the text, and the size test above makes sure there is
  // at least one position to try. Both sides are upper-cased only for the comparison.
  for (std::size_t at = 0; at + old_text.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < old_text.size() && same; ++i) {
      same = UpperChar(text[at + i]) == upper_old[i];
    }
    if (!same) continue;
    // The new text goes in with its own case, and the search ends here, so a replacement that
    // contains the old text is not replaced again.
    text.replace(at, old_text.size(), new_text);
    if (text.size() > kShortTextMax) text.resize(kShortTextMax);
    return true;
  }
  return false;
}

}  // namespace qo::support
