// The ASCII transfer: a text file typed to the caller's terminal (SendAscii, after a
// test of its first 500 characters), and what the caller types captured into a file
// until "*END*" (ReceiveAscii). Both run on the session's line settings and go
// through the caller's text channel, so the local screen shows them too.
#pragma once

#include <string>
#include <string_view>

namespace qo::transfers {

// True when the first 500 characters of `text` (up to the first SUB) are text:
// codes 7 to 13 and 32 to 255. An empty text is not.
[[nodiscard]] bool LooksLikeText(std::string_view text);

// Types `file_name` (in the current directory) to the caller, up to the end of
// the file or its first SUB; Ctrl-X from either side cancels. A file that cannot
// be opened ends it silently.
void SendAscii(const std::string& file_name);

// Captures what the caller types into `file_name` (created new in the current
// directory) until the caller types "*END*" in any case; a CR is stored as CR LF.
// A file that cannot be created ends it silently.
void ReceiveAscii(const std::string& file_name);

// The capture without a line: the five-character end window over the characters
// as they come. Feed returns the characters that reach the file (nothing while
// they may still be part of the end word) and sets *ended once "*END*" was typed.
class AsciiCapture {
 public:
  std::string Feed(char ch, bool* ended);

 private:
  void Shift(char ch, std::string* out);
  bool WindowIsEnd() const;

  char window_[5] = {};
  bool filled_[5] = {};
};

}  // namespace qo::transfers
