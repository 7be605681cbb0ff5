// Adding messages from a file in the listing's text form: the SysOp's tool and the
// demo board's sample messages. Each block gets a new number as an entered message
// does; threads named within the file are linked to the numbers given out.
#include "messages/message_import.h"

#include <map>

#include "messages/message_store.h"
#include "platform/file_ops.h"
#include "support/numbers.h"
#include "support/text.h"

namespace qo::messages {
namespace {

// Turns the text of a file into stored messages in one forward pass. ImportMessageText cuts the
// content into lines, and Feed moves between three states: outside a block, among its tag lines,
// and inside its text. Fields gather in `current` until Finish stores the block and notes which
// new number its old one became, so that a later answer can be joined to it. Lines outside a block
// are ignored.
constexpr size_t kTextIndent = 6;

std::string RightTrimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

// "   TAG        [value]" into tag and value; false for any other line.
bool TagValue(const std::string& line, std::string* tag, std::string* value) {
  // The first "[" and the last "]" bound the value, so brackets inside it survive: "   SUBJECT [a
  // [b] c]" gives "a [b] c".
  const size_t open = line.find('[');
  const size_t close = line.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  *tag = support::Trim(line.substr(0, open));
  *value = RightTrimmed(line.substr(open + 1, close - open - 1));
  return true;
}

// A number outside 0..65535 becomes 0 instead of wrapping: 70000 would otherwise turn into 4464.
uint16_t Word(const std::string& value) {
  const int32_t n = support::TextToLong(support::Trim(value));
  return n < 0 || n > 65535 ? 0 : static_cast<uint16_t>(n);
}

// Tags not named here are ignored, CHILD among them: Finish clears the child and LinkAnswer sets
// it anew.
void SetField(MessageRecord& r, const std::string& tag, const std::string& value, int32_t* old_number) {
  auto text = [&](size_t capacity) { return value.substr(0, capacity); };
  if (tag == "MSGNBR")
    *old_number = support::TextToLong(support::Trim(value));
  else if (tag == "TO-NAME")
    r.to = text(kMessageNameCapacity);
  else if (tag == "FROM-NAME")
    r.from = text(kMessageNameCapacity);
  else if (tag == "SUBJECT")
    r.subject = text(kMessageNameCapacity);
  else if (tag == "PRIVATE")
    r.is_private = value == "Y";
  else if (tag == "RECEIVED")
    r.received = text(kReceivedCapacity);
  else if (tag == "THREAD")
    r.thread = std::max(0, support::TextToLong(support::Trim(value)));
  else if (tag == "CONFERLVL")
    r.conference = support::TextToInt(support::Trim(value));
  else if (tag == "DELETED")
    r.deleted = value == "Y";
  else if (tag == "DATEYEAR")
    r.created.year = Word(value);
  else if (tag == "DATEMONTH")
    r.created.month = Word(value);
  else if (tag == "DATEDAY")
    r.created.day = Word(value);
  else if (tag == "DATEHOUR")
    r.created.hour = Word(value);
  else if (tag == "DATEMIN")
    r.created.minute = Word(value);
  else if (tag == "DATESEC")
    r.created.second = Word(value);
}

// Sets the child of the message numbered `parent` to `child` (the lock is taken).
void LinkAnswer(int32_t parent, int32_t child) {
  if (!MsgLock()) return;
  int32_t reference = 0;
  MessageRecord r;
  if (MsgFindKey(kNumberKey, &reference, NumberKeyText(parent)) && MsgGetRec(reference, r) && r.status == 0) {
    // A record holds one child, so of several answers to the same parent the last in the file
    // stays.
    r.child = child;
    r.changed = MessageDateNow();
    (void)MsgPutRec(reference, r);
  }
  MsgFlushAndUnlock();
}

struct Importer {
  MessageImportResult result;
  std::map<int32_t, int32_t> numbers;  // number in the file -> number given out
  bool in_block = false;
  bool in_text = false;
  MessageRecord current;
  int32_t old_number = 0;

  void Finish() {
    in_block = in_text = false;
    MessageRecord r = current;
    if (r.received.empty()) r.received = "NO";
    // The year alone is tested: without it the block's other date fields are replaced too.
    if (r.created.year == 0) r.created = MessageDateNow();
    r.changed = MessageDateNow();
    // Looked up before this block's own number is entered, so only blocks already stored can
    // match; an answer to a refused or later block gets thread 0.
    const auto parent = numbers.find(r.thread);
    r.thread = parent == numbers.end() ? 0 : parent->second;
    r.child = 0;
    const int32_t number = StoreNewMessage(r);
    if (number <= 0) {
      ++result.refused;
      return;
    }
    ++result.added;
    // With MSGNBR 12 stored as 340, a later THREAD 12 becomes 340 and message 340 gets that answer
    // as its child.
    if (old_number > 0) numbers[old_number] = number;
    if (r.thread > 0) LinkAnswer(r.thread, number);
  }

  void Feed(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("BEGIN-MESSAGE")) {
      // A block still open when the next one begins is stored, not dropped.
      if (in_block) Finish();
      in_block = true;
      in_text = false;
      current = MessageRecord{};
      old_number = 0;
      return;
    }
    if (!in_block) return;
    if (in_text) {
      if (support::Trim(line) == "END-TEXT") {
        in_text = false;
      } else if (current.line_count < kMessageLines) {
        // Takes off the listing's indent. A line of six characters or fewer becomes an empty line
        // that still counts, which keeps the blank lines of a message.
        const std::string text = line.size() > kTextIndent ? line.substr(kTextIndent) : std::string();
        current.lines[static_cast<size_t>(current.line_count++)] = text.substr(0, kMessageLineCapacity);
      }
      return;
    }
    if (line == "END-MESSAGE") {
      Finish();
      return;
    }
    if (support::Trim(line) == "BEGIN-TEXT") {
      in_text = true;
      return;
    }
    std::string tag;
    std::string value;
    if (TagValue(line, &tag, &value)) SetField(current, tag, value, &old_number);
  }
};

}  // namespace

MessageImportResult ImportMessageText(const std::string& path) {
  Importer importer;
  std::string content;
  if (platform::ReadWholeFile(path, &content) != 0) return importer.result;
  importer.result.read = true;
  size_t at = 0;
  while (at < content.size()) {
    const size_t lf = content.find('\n', at);
    const size_t end = lf == std::string::npos ? content.size() : lf;
    // Of a longer line the first 255 characters are used; the rest is skipped, not read as a
    // further line.
    importer.Feed(content.substr(at, std::min<size_t>(end - at, 255)));
    at = end + 1;
  }
  if (importer.in_block) importer.Finish();
  return importer.result;
}

}  // namespace qo::messages
