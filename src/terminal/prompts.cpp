// The shared prompts over WaitKey and GetKey, and the goodbye, error and menu-item
// writers.
#include "terminal/prompts.h"

#include <string>

#include "call/hooks.h"
#include "call/session_state.h"
#include "config/settings.h"
#include "support/log.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/waits.h"

namespace qo::terminal {
namespace {

// The typed key is upper-cased but `letters` is not, so they must be given in upper case: 'y'
// matches "YN", while no key matches "yn". Key 0 is refused first, so it never counts as a choice.
bool InLetters(std::string_view letters, uint8_t key) {
  return key != 0 && letters.find(support::UpperChar(static_cast<char>(key))) != std::string_view::npos;
}

// GetKey until the upper-cased key is one of `letters` or the caller is gone.
uint8_t ChoiceKey(std::string_view letters) {
  for (;;) {
    const uint8_t key = GetKey();
    // Testing the caller first ends the loop after a lost connection, when no listed letter may
    // ever come.
    if (!Online() || InLetters(letters, key)) return key;
  }
}

void WriteKey(uint8_t key) {
  if (key != 0) CallerOutput(static_cast<char>(key));
}

// Backspaces, blanks, backspaces over `length` characters just written.
void EraseBack(size_t length) {
  // A backspace only moves the cursor, so the blanks do the erasing. For length 3 the cursor goes
  // back three, three blanks overwrite the text and three more backspaces return it to where the
  // text began. This holds only for text on one line without control codes.
  CallerOutput(std::string(length, '\b') + std::string(length, ' ') + std::string(length, '\b'));
}

}  // namespace

char AskYesNo() {
  uint8_t key = 0;
  for (;;) {
    bool extended = false;
    key = WaitPromptKey(&extended);
    if (!Online()) break;
    // An extended key is passed over even when its code equals one of the letters.
    if (!extended && (key == 'Y' || key == 'N' || key == 'y' || key == 'n')) break;
  }
  SetColour("RESET", "WHITE", "BLACK");
  WriteKey(key);
  CallerOutputLine();
  CallerOutputLine();
  return support::UpperChar(static_cast<char>(key));
}

char AskChoice(std::string_view first, std::string_view second, std::string_view letters) {
  // The flush comes before the prompt is written, so it cannot affect the prompt or a key given in
  // answer to it.
  FlushCaller();
  CallerOutputLine();
  SetColour("RESET", "GREEN", "BLACK");
  std::string_view prompt = first;
  if (!second.empty()) {
    CallerOutputLine(first);
    prompt = second;
  }
  CallerOutput(prompt);
  CallerOutput(' ');
  const uint8_t key = ChoiceKey(letters);
  SetColour("RESET", "WHITE", "BLACK");
  WriteKey(key);
  CallerOutputLine();
  return support::UpperChar(static_cast<char>(key));
}

char GetChoice(std::string_view letters, bool echo) {
  FlushCaller();
  const uint8_t key = ChoiceKey(letters);
  if (echo) {
    SetColour("RESET", "WHITE", "BLACK");
    WriteKey(key);
    CallerOutputLine();
    ConsoleOutputLine();
  }
  return support::UpperChar(static_cast<char>(key));
}

char PromptKey(std::string_view prompt, std::string_view letters) {
  // InLetters compares against upper case only, so this copy lets `letters` come in either case;
  // AskChoice and GetChoice pass theirs on as given.
  const std::string upper_letters = support::UpperText(letters);
  CallerOutput(prompt);
  uint8_t key = 0;
  for (;;) {
    bool extended = false;
    key = WaitPromptKey(&extended);
    if (!Online()) break;
    if (!extended && InLetters(upper_letters, key)) break;
  }
  // Also reached when the caller is gone, which takes the prompt off the local screen too.
  EraseBack(prompt.size());
  return static_cast<char>(key);
}

char PausePrompt(std::string_view text) {
  CallerOutput(text);
  uint8_t key = 0;
  for (;;) {
    bool extended = false;
    key = WaitPromptKey(&extended);
    if (!Online()) {
      // Whatever the wait returned is dropped, so CheckStopPause cannot take it for an "S" once
      // the caller has left.
      key = 0;
      break;
    }
    if (!extended) break;
  }
  EraseBack(text.size());
  return static_cast<char>(key);
}

void PressEnter(bool show_prompt) {
  if (!Online()) return;
  FlushCaller();
  if (show_prompt) {
    SetColour("RESET", "GREEN", "BLACK");
    CallerOutput("Press ENTER to continue");
  }
  while (Online()) {
    bool extended = false;
    // An extended key whose code happens to be 13 does not count as ENTER.
    if (WaitPromptKey(&extended) == '\r' && !extended) break;
  }
  CallerOutputLine();
  if (call::CurrentSession().terminal_mode == call::kModePlain) CallerOutputLine();
}

void ShowError(std::string_view text) {
  SetColour("BOLD", "CYAN", "BLACK");
  CallerOutputLine();
  CallerOutputLine(text);
  CallerOutputLine();
  // Logged before the wait, so the entry exists even if the caller leaves at the prompt.
  if (config::CurrentSettings().debug) support::LogLine(text);
  PressEnter(true);
}

void GoodBye() {
  SetColour("RESET", "MAGENTA", "BLACK");
  CallerOutputLine("GoodBye!");
  if (Online()) WaitSeconds(1);  // time to read it, for a caller still there
  SetColour("RESET", "YELLOW", "BLACK");
  ConsoleOutput(" \b\r\n");
  // The hook may be unset, and then nothing is hung up here. It runs last, after the text has been
  // written.
  if (const auto& hang_up = call::CurrentHooks().hang_up) hang_up();
}

void MenuItem(int& counter, std::string_view text, int column_limit, bool trailing_blank, bool highlight_key,
              bool white_key) {
  std::string item(text.substr(0, 20));
  ++counter;
  // The count is raised before the test, so a line holds column_limit + 1 items: with a limit of 3
  // the fourth item makes the counter 4 and ends the line. The caller keeps `counter` between
  // calls and starts it at 0.
  const bool ends_line = counter > column_limit;
  if (ends_line) item = support::Trim(item);
  SetColour("RESET", "CYAN", "BLACK");
  // The text may be empty or a single character, also after trimming, hence the size tests before
  // each index.
  if (!item.empty()) CallerOutput(item[0]);
  if (item.size() > 1) {
    // Only the second character changes colour: in "[Q]uit" the "Q" is bold and "]uit" returns to
    // plain cyan.
    if (highlight_key) SetColour("BOLD", white_key ? "WHITE" : "CYAN", "BLACK");
    CallerOutput(item[1]);
    if (highlight_key) SetColour("RESET", "CYAN", "BLACK");
    if (item.size() > 2) CallerOutput(std::string_view(item).substr(2));
  }
  if (ends_line) {
    CallerOutputLine();
    counter = 0;
  } else if (trailing_blank) {
    CallerOutput(' ');
  }
}

}  // namespace qo::terminal
