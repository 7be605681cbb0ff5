// The SysOp page and chat: whether the SysOp can be reached in the chat hours, the
// caller's page with its signals, the SysOp's break-in, and the chat itself with
// its word wrap. The minutes used, which the session keeps, come through
// ChatServices, which the node installs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qo::chat {

struct ChatServices {
  std::function<void()> update_used_minutes;  // USEDMINS of the caller copy brought up to date
};

ChatServices& CurrentChatServices();

// True when chat hours are set (start above 0) and either the SysOp is available or
// the hour of the day (0..23) lies in them. Hours run from start to before end as
// hour + 1 counts them (1..24); a start above the end runs across midnight.
[[nodiscard]] bool SysopReachable(int start_hour, int end_hour, bool available, int hour_of_day);

// Main menu O (the caller's page) and the SysOp's break-in (local "O" at the menu,
// "~" at any wait for a key). A break-in is always let through; a page only when
// the caller has SysOp rights or the SysOp is reachable. Chat time is not charged:
// the session start minute moves on by the minutes the chat took.
void PageOrChat(bool break_in);

// The chat line as typed: the word being typed and the column it reached. Each step
// returns the bytes to write to both screens.
struct ChatCursor {
  std::string word;
  int column = 0;
};
// Before each key: past column 78 the word moves to a new line (a word that fills
// the whole line stays where it is and the line simply ends).
std::string WrapBeforeKey(ChatCursor& cursor);
// The echo of one chat key (BS, TAB, LF, CR or 32..126; ESC is never echoed).
std::string EchoChatKey(ChatCursor& cursor, uint8_t key);

// The first name: the caller's name up to its first blank.
std::string FirstName(const std::string& name);

}  // namespace qo::chat

namespace qo::chat {

// Main menu B, and the call-back check of logon with CALLBACK: asks (unless CALLBACK
// is on) whether the caller wants to be called back; on yes (always with CALLBACK)
// the buzz-back is set pending for the caller and the call ends with the end-of-day
// display.
void BuzzBackRequest();

// The command a dial-back sends: DIALSTRING and the number cut to 39 characters,
// then CR (a modem command is at most 40 characters, and the CR must be among them).
std::string DialCommand(const std::string& dial_string, const std::string& number);

// Main menu Q: the questions of "quest" + node + ".in" in DATAPATH (up to 25, to the
// first empty line), the answers shown for confirmation and appended to
// "quest" + node + ".out"; a caller still at NEWUSERSECURITY is raised by
// BUMPQUESTIONNAIRE once the answers are written.
void Questionnaire();

// The questions of a questions file's text: its lines up to the first empty one,
// at most 25.
std::vector<std::string> QuestionLines(const std::string& text);

}  // namespace qo::chat
