// The small shared prompts: yes/no and one-letter choices, key prompts that erase
// themselves, "Press ENTER to continue", the error line, the goodbye and the menu
// item. Each ends its wait once the caller is gone and returns 0 or nothing then.
#pragma once

#include <string_view>

namespace qo::terminal {

// Waits for Y, N, y or n; writes it in white with two line ends; returns it
// upper-cased (0 when the caller is gone).
char AskYesNo();

// A line end, the prompt in green (with `second` non-empty: `first` on its own line
// and `second` as the prompt) and a blank; GetKey until the upper-cased key is one
// of `letters`; writes the key as typed in white and a line end; returns it
// upper-cased (0 when the caller is gone).
char AskChoice(std::string_view first, std::string_view second, std::string_view letters);

// AskChoice without the prompt; with `echo` the key is written in white with a line
// end, and one more line end on the local screen only.
char GetChoice(std::string_view letters, bool echo);

// Writes `prompt`, waits until the upper-cased key is among the upper-cased
// `letters`, erases the prompt and returns the key as typed.
char PromptKey(std::string_view prompt, std::string_view letters);

// Writes `text`, waits for any key, erases the text; returns the key, 0 when the
// caller is gone.
char PausePrompt(std::string_view text);

// Nothing when the caller is gone. FlushCaller; with show_prompt "Press ENTER to
// continue" in green; waits for CR; a line end (two in plain-text mode).
void PressEnter(bool show_prompt);

// The text in bold cyan between line ends (and in the log when DEBUG is on), then
// PressEnter with the prompt.
void ShowError(std::string_view text);

// "GoodBye!" in magenta, a second's pause, then the hang-up (ResetModem).
void GoodBye();

// One entry of a built-in menu: text cut to 20 characters, the key (its second
// character) highlighted; `counter` counts the items of the line, and the item
// that takes it past `column_limit` ends the line (trimmed, then a line end, the
// counter back to 0). Otherwise a blank follows when `trailing_blank` is set.
void MenuItem(int& counter, std::string_view text, int column_limit, bool trailing_blank, bool highlight_key,
              bool white_key);

}  // namespace qo::terminal
