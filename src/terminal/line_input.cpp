// InputLine and InputField: one editing loop over GetEditKey with the three echo
// forms; a caller's Left, Right, Home, End and Delete move and edit inside the line
// (backspaces and re-written text, which every terminal shows alike).
#include "terminal/line_input.h"

#include <algorithm>

#include "call/session_state.h"
#include "platform/key_decoder.h"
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
  std::string typed;  // the held characters as typed (held may be upper-cased)
  std::string shown;  // what the echo shows for each held character
  size_t cursor = 0;  // 0..held.size(): where the next character goes

  // What the echo should show for the characters held.
  std::string Masked() const {
    std::string out;
    out.reserve(held.size());
    const size_t last_semicolon = held.rfind(';');
    for (size_t i = 0; i < held.size(); ++i) {
      const bool hidden = echo == Echo::kHidden || (echo == Echo::kAfterLastSemicolonHidden &&
                                                    last_semicolon != std::string::npos && i > last_semicolon);
      out.push_back(hidden ? '*' : typed[i]);
    }
    return out;
  }
  // Brings the screen to Masked() where a ";" typed or erased changed it: from the
  // first difference on, written anew, and back to the cursor.
  void Sync() {
    const std::string wanted = Masked();
    if (wanted == shown) return;
    size_t from = 0;
    while (from < wanted.size() && from < shown.size() && wanted[from] == shown[from]) ++from;
    std::string out = from < cursor ? std::string(cursor - from, '\b') : shown.substr(cursor, from - cursor);
    const size_t extra = shown.size() > wanted.size() ? shown.size() - wanted.size() : 0;
    out += wanted.substr(from) + std::string(extra, ' ');
    out.append(std::max(wanted.size(), shown.size()) - cursor, '\b');
    Show(echo, out);
    shown = wanted;
  }

  // The shown text from the cursor on, then back to the cursor; `blanks` more
  // blanks first wipe what a shorter line leaves behind.
  void RedrawTail(size_t blanks) {
    const std::string tail = shown.substr(cursor);
    Show(echo, tail + std::string(blanks, ' ') + std::string(tail.size() + blanks, '\b'));
  }
  void EraseBeforeCursor() {
    if (cursor == 0) return;
    --cursor;
    held.erase(cursor, 1);
    typed.erase(cursor, 1);
    shown.erase(cursor, 1);
    Show(echo, "\b");
    RedrawTail(1);
    Sync();
  }
  void EraseAll() {
    Show(echo, shown.substr(cursor));
    for (size_t i = 0; i < held.size(); ++i) Show(echo, "\b \b");
    held.clear();
    typed.clear();
    shown.clear();
    cursor = 0;
  }

  void Take(uint8_t key) {
    switch (key) {
      case kEscape: EraseAll(); return;
      case kBackspace: EraseBeforeCursor(); return;
      case kLineFeed:
      case kReturn: return;
      case kTab:
        if (printable_only) return;
        break;
      default: break;
    }
    const char ch = static_cast<char>(key);
    held.insert(cursor, 1, upper_case ? support::UpperChar(ch) : ch);
    typed.insert(cursor, 1, ch);
    const char echoed = Masked()[cursor];
    shown.insert(cursor, 1, echoed);
    Show(echo, std::string_view(&echoed, 1));
    ++cursor;
    if (cursor < held.size()) RedrawTail(0);
    Sync();
  }

  // A caller's cursor or editing key; Up, Down and the rest do nothing here.
  void Edit(uint8_t scan) {
    namespace scan_code = platform::scan;
    switch (scan) {
      case scan_code::kLeft:
        if (cursor > 0) {
          --cursor;
          Show(echo, "\b");
        }
        return;
      case scan_code::kRight:
        if (cursor < held.size()) Show(echo, shown.substr(cursor++, 1));
        return;
      case scan_code::kHome:
        Show(echo, std::string(cursor, '\b'));
        cursor = 0;
        return;
      case scan_code::kEnd:
        Show(echo, shown.substr(cursor));
        cursor = held.size();
        return;
      case scan_code::kDel:
        if (cursor < held.size()) {
          held.erase(cursor, 1);
          typed.erase(cursor, 1);
          shown.erase(cursor, 1);
          RedrawTail(1);
          Sync();
        }
        return;
      default: return;
    }
  }
};

std::string ReadLine(int max_length, uint8_t first_key, Echo echo, bool upper_case, bool note_current_key) {
  FlushCaller();
  LineEditor editor{static_cast<size_t>(std::clamp(max_length, 0, kMaxInputLength)),
                    echo,
                    upper_case,
                    note_current_key,
                    {},
                    {},
                    {}};
  uint8_t key = first_key;
  if (key != 0 && editor.max_length > 0) editor.Take(key);
  while (Online() && key != kReturn && editor.held.size() < editor.max_length) {
    uint8_t scan = 0;
    key = GetEditKey(&scan);
    if (note_current_key) call::CurrentSession().current_key = key;
    if (!Online()) break;
    if (scan != 0)
      editor.Edit(scan);
    else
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
