// Composing a message before the store gives it a number: the addressing dialogue
// of a new message, the quote line of an answer, the edit header of a stored one,
// and the line editor they share (word wrap at 74, up to 25 lines, the command menu
// A C D E F I L S and the SysOp's + text import).
#pragma once

#include <array>
#include <string>

#include "messages/message_record.h"

namespace qo::messages {

enum class ComposeMode { kNew, kAnswer, kEdit };

// Answer and edit modes take the answered or the stored message in `record`. On
// true `record` holds the composed message (lines and line count set); false when
// abandoned or the caller is gone. `comment_to_sysop` (new mode) addresses the
// SysOp without asking, privately. The visit's current area is as before the call.
bool ComposeMessage(MessageRecord& record, ComposeMode mode, bool comment_to_sysop = false);

// The "Ref:" line that opens an answer to `answered`: "Ref:" + its number + " >>" +
// the first 60 characters of the quoted line (line 1, else 2 when longer than 10
// characters, else 3, trimmed), the last word dropped, and "...".
std::string QuoteLine(const MessageRecord& answered);

// The lines being edited: 25 of up to 80 characters and the next line number.
struct LineBuffer {
  std::array<std::string, kMessageLines> lines;
  int next = 1;  // N: 1 when empty, at most 26
};

// Typing one line: feed keys; the result of a key says what happened. Pure, so the
// wrap rule can be tested alone; the editor echoes what it is told.
struct LineTyping {
  std::string committed;  // words ended by a blank
  std::string word;       // the word being typed
  int column = 0;         // characters typed on this line
};
// The filter F: every line except "." keeps only blank to "~" (and CR); "." becomes
// a single blank.
std::string FilterLine(const std::string& line);

// Deletes lines first..last (1-based, within 1..next-1) and moves the rest up.
void DeleteLines(LineBuffer& buffer, int first, int last);
// Inserts `text` before line `at` (1..next-1) while fewer than 25 lines are held.
void InsertLine(LineBuffer& buffer, int at, const std::string& text);
// Replaces the first occurrence of `old_text` in line `at`: false when not found
// (an empty text never is); *too_long when the result would reach 77 characters.
bool ReplaceInLine(LineBuffer& buffer, int at, const std::string& old_text, const std::string& new_text,
                   bool* too_long);

}  // namespace qo::messages
