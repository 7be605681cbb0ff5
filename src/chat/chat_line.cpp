// The pure rules of the chat line: the echo of each key, the word being typed and
// the column, and the word wrap past column 78.
#include "chat/chat.h"

namespace qo::chat {
namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kCr = 13;
constexpr int kLastColumn = 78;

}  // namespace

std::string WrapBeforeKey(ChatCursor& cursor) {
  if (cursor.column <= kLastColumn) return {};
  std::string out;
  // A word as long as the line would only be moved to a line of its own again and
  // again: the line ends behind it instead.
  if (static_cast<int>(cursor.word.size()) >= cursor.column) {
    cursor.word.clear();
    cursor.column = 0;
    return "\r\n";
  }
  for (size_t i = 0; i < cursor.word.size(); ++i) out += "\b \b";
  out += "\r\n";
  out += cursor.word;
  cursor.column = static_cast<int>(cursor.word.size());
  return out;
}

std::string EchoChatKey(ChatCursor& cursor, uint8_t key) {
  std::string out(1, static_cast<char>(key));
  switch (key) {
    case ' ':
      cursor.word.clear();
      ++cursor.column;
      break;
    case kBackspace:
      if (cursor.column > 0) {
        out += " \b";
        --cursor.column;
        if (!cursor.word.empty()) cursor.word.pop_back();
      }
      break;
    case kCr:
      cursor.word.clear();
      cursor.column = 0;
      out += '\n';
      break;
    default:
      cursor.word += static_cast<char>(key);
      ++cursor.column;
      break;
  }
  return out;
}

std::string FirstName(const std::string& name) {
  const size_t blank = name.find(' ');
  return blank == std::string::npos ? name : name.substr(0, blank);
}

}  // namespace qo::chat
