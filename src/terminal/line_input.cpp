// InputLine and InputField: one editing loop over GetKey with the three echo forms.
#include "terminal/line_input.h"

#include <algorithm>

#include "call/session_state.h"
#include "support/text.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace qo::terminal {
namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kReturn = 13;
constexpr uint8_t kEscape = 27;

void Show(Echo echo, std::string_view text) {
  if (echo == Echo::kLocal)
    ConsoleOutput(text);
  else
    CallerOutput(text);
}

struct LineEditor {
  size_t max_length;
  Echo echo;
  bool upper_case;
  // Fields (names, passwords, form answers) hold printable characters only: a TAB
  // would pass for a blank in a name, break list columns and reach the log raw.
  bool printable_only;
  std::string held;

  void Erase(size_t count) {
    for (size_t i = 0; i < count; ++i) Show(echo, "\b \b");
    held.resize(held.size() - count);
  }

  void Take(uint8_t key) {
    switch (key) {
      case kEscape: Erase(held.size()); return;
      case kBackspace: Erase(held.empty() ? 0 : 1); return;
      case kLineFeed:
      case kReturn: return;
      case kTab:
        if (printable_only) return;
        break;
      default: break;
    }
    const char ch = static_cast<char>(key);
    held.push_back(upper_case ? support::UpperChar(ch) : ch);
    Show(echo, echo == Echo::kHidden ? std::string_view("*") : std::string_view(&ch, 1));
  }
};

std::string ReadLine(int max_length, uint8_t first_key, Echo echo, bool upper_case, bool note_current_key) {
  FlushCaller();
  LineEditor editor{static_cast<size_t>(std::clamp(max_length, 0, kMaxInputLength)), echo, upper_case,
                    note_current_key, {}};
  uint8_t key = first_key;
  if (key != 0 && editor.max_length > 0) editor.Take(key);
  while (Online() && key != kReturn && editor.held.size() < editor.max_length) {
    key = GetKey();
    if (note_current_key) call::CurrentSession().current_key = key;
    if (!Online()) break;
    editor.Take(key);
  }
  std::string result = Online() ? support::Trim(editor.held) : std::string();
  CallerOutputLine();
  return result;
}

}  // namespace

std::string InputLine(int max_length, uint8_t first_key) {
  return ReadLine(max_length, first_key, Echo::kCaller, false, false);
}

std::string InputField(int max_length, Echo echo, bool upper_case) {
  return ReadLine(max_length, 0, echo, upper_case, true);
}

}  // namespace qo::terminal
