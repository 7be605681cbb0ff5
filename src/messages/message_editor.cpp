// ComposeMessage and the line editor: the addressing dialogue, the answer's quote,
// the edit header, the entry loop with its word wrap, the command menu and the
// SysOp's text import.
#include "messages/message_editor.h"

#include <fmt/format.h>

#include "call/console_state.h"
#include "call/session_state.h"
#include "config/settings.h"
#include "messages/message_display.h"
#include "messages/message_services.h"
#include "messages/message_store.h"
#include "platform/file_ops.h"
#include "support/numbers.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::messages {
namespace {

constexpr int kWrapColumn = 74;     // a character beyond this column wraps the word
constexpr int kTypedMax = 74;       // the editor's replace and insert texts
constexpr size_t kImportLine = 79;  // an imported line is cut to this
constexpr int kListPause = 22;      // "-pause-" after every 22nd listed line

void Colour(const char* attribute, const char* colour) { terminal::SetColour(attribute, colour, "BLACK"); }

// Every answer is typed in white and the colour stays white, so the callers set their colour again
// before the next prompt.
std::string Field(int max_length, bool upper) {
  Colour("RESET", "WHITE");
  return terminal::InputField(max_length, terminal::Echo::kCaller, upper);
}

// A comment is restricted whoever writes it; other messages are when new_pvt_msg is set and the
// caller fails the enter_msg levels. Addressing then fixes the addressee to the SysOp and makes
// the message private without asking.
bool RestrictedWriter(bool comment_to_sysop) {
  return comment_to_sysop || (config::CurrentSettings().new_pvt_msg && !PassesEnterMsg());
}

// Takes the count of lines already entered. 22 picks the first text, 24 the last, and the range
// test keeps the index within the three. The numbers are written for a message of 25 lines and do
// not follow kMessageLines.
void LinesLeftWarning(int typed) {
  static constexpr const char* kWarnings[] = {
      "          You have 3 lines to go", "          You have 2 lines to go", "          This is your last line"};
  if (typed < 22 || typed > 24) return;
  Colour("RESET", "GREEN");
  terminal::CallerOutputLine(kWarnings[typed - 22]);
}

// b.next is the number, counted from 1, of the first free line, so b.next - 1 lines are in use and
// kMessageLines + 1 means full. A full buffer drops the text silently; a long text is cut.
void StoreLine(LineBuffer& b, std::string text) {
  if (b.next > kMessageLines) return;
  if (text.size() > kMessageLineCapacity) text.resize(kMessageLineCapacity);
  b.lines[static_cast<size_t>(b.next - 1)] = std::move(text);
  ++b.next;
}

// ---- Entry loop -------------------------------------------------------------------

enum class LineEnd { kEnter, kWrapped, kGone };

// Types one line into the buffer. *carry holds the word that a wrap moved down.
LineEnd TypeOneLine(LineBuffer& b, std::string* carry, std::string* line) {
  // committed holds the text up to the last blank and word what was typed since; only word can
  // move down at a wrap. A carried word starts out as committed text, and the previous wrap has
  // already shown it after the new line's prefix.
  std::string committed = *carry;
  std::string word;
  // The column equals the lengths of committed and word together, not counting the prefix. Each
  // branch that adds or removes a character must keep it so, or the wrap and the backspace stop go
  // wrong.
  int column = static_cast<int>(carry->size());
  carry->clear();
  for (;;) {
    // Runs before the next key is read, so the 75th character has been shown already. With 70
    // characters committed and a word of 5, the column is 75 and the word moves down. If the 75th
    // character is a blank, word is empty and nothing is carried.
    if (column > kWrapColumn) {
      if (committed.empty()) {
        // A word longer than a line is broken at the wrap column.
        committed = word.substr(0, kWrapColumn);
        word.erase(0, kWrapColumn);
      }
      // There must be a further line for the word to move to. On the last line nothing moves, and
      // EntryLoop ends once that line is stored.
      if (b.next < kMessageLines) {
        // Backspace, blank, backspace wipes one character from the caller's screen, so the moved
        // word does not appear twice.
        for (size_t i = 0; i < word.size(); ++i) terminal::CallerOutput("\b \b");
        terminal::CallerOutput(terminal::kLineEnd);
        LinesLeftWarning(b.next);
        Colour("RESET", "WHITE");
        terminal::CallerOutput(LinePrefix(b.next + 1) + word);
        *line = committed;
        *carry = word;
      } else {
        *line = committed + word;  // the last line keeps its word
      }
      return LineEnd::kWrapped;
    }
    const uint8_t key = terminal::GetKey();
    // When the call is lost the key means nothing, and the unfinished line is given up.
    if (!terminal::Online()) return LineEnd::kGone;
    // A terminal that sends a line feed after the carriage return would otherwise put a stray
    // character into the next line.
    if (key == '\n') continue;
    if (key == '\r') {
      terminal::CallerOutput(terminal::kLineEnd);
      *line = committed + word;
      return LineEnd::kEnter;
    }
    if (key == '\b') {
      // At the start of a line there is nothing to take back; lines already stored are out of
      // reach of the backspace.
      if (column == 0) continue;
      terminal::CallerOutput("\b \b");
      --column;
      // Once the current word is used up, the backspace goes on into the committed text, a carried
      // word included.
      if (!word.empty())
        word.pop_back();
      else if (!committed.empty())
        committed.pop_back();
      continue;
    }
    terminal::CallerOutput(static_cast<char>(key));
    ++column;
    if (key == ' ') {
      committed += word + ' ';
      word.clear();
    } else {
      word += static_cast<char>(key);
    }
  }
}

// Appends from b.next on, which lets the C command continue a message as well as start one. It
// ends on a blank line, on a full buffer or when the caller is gone.
void EntryLoop(LineBuffer& b) {
  std::string carry;
  bool wrapped = false;
  while (terminal::Online() && b.next <= kMessageLines) {
    // After a wrap the warning, the prefix and the carried word are already on the screen, so
    // showing them here would double them.
    if (!wrapped) {
      LinesLeftWarning(b.next - 1);
      Colour("RESET", "WHITE");
      terminal::CallerOutput(LinePrefix(b.next));
    }
    std::string line;
    const LineEnd end = TypeOneLine(b, &carry, &line);
    if (end == LineEnd::kGone) return;
    wrapped = end == LineEnd::kWrapped;
    // ENTER on an empty line ends the entry and stores nothing. That also holds right after a wrap
    // that carried no word.
    if (line.empty() && !wrapped) return;
    if (!line.empty()) StoreLine(b, line);
  }
}

// ---- Listing and the command menu ---------------------------------------------------

void ListLines(const LineBuffer& b, int pause_every) {
  terminal::ClearScreen();
  Colour("RESET", "WHITE");
  for (int i = 1; i < b.next; ++i) {
    const std::string& text = b.lines[static_cast<size_t>(i - 1)];
    // QuoteLine starts an answer's first line with this mark; the quote is shown bright and the
    // colour then set back.
    const bool ref = text.starts_with("Ref:");
    if (ref) Colour("BOLD", "WHITE");
    terminal::CallerOutputLine(LinePrefix(i) + text);
    if (ref) Colour("RESET", "WHITE");
    // Pauses only when another line follows: 22 lines run through, while 23 pause after the 22nd.
    if (i % pause_every == 0 && i + 1 < b.next) (void)terminal::PausePrompt("-pause-");
    if (!terminal::Online()) return;
  }
  terminal::CallerOutputLine();
}

// A line number 1..next-1, or 0 for none.
int AskLineNumber(const LineBuffer& b, std::string_view question) {
  Colour("RESET", "GREEN");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(question);
  const int n = support::TextToInt(Field(2, false));
  // The callers take 0 as a cancel. In an empty buffer b.next is 1, so no number is valid.
  return n >= 1 && n < b.next ? n : 0;
}

// Adds the file's lines after those already in the buffer. Both callers, the start of a new
// message and the + command, reach it only with SysOp rights.
void ImportText(LineBuffer& b) {
  terminal::CallerOutput(terminal::kLineEnd);
  Colour("BOLD", "MAGENTA");
  terminal::CallerOutput("Enter filename to import: ");
  const std::string name = Field(80, false);
  if (name.empty()) {
    terminal::CallerOutput(terminal::kLineEnd);
    return;
  }
  platform::ReadableFile file;
  if (platform::OpenReadable(name, &file) != 0) {
    Colour("BOLD", "RED");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutputLine("* File NOT FOUND! *");
    terminal::CallerOutputLine();
    return;
  }
  // Only as many lines as the message can still hold are read, each cut to 79.
  uint64_t offset = 0;
  // Lives across the pieces, so a line that spans two reads is put together again.
  std::string line;
  std::string piece;
  bool at_end = false;
  while (!at_end && b.next <= kMessageLines && terminal::Online()) {
    // A read error ends the import like the end of the file, and the lines stored up to then stay.
    // Clearing the piece keeps the loop below from working on leftovers.
    if (platform::ReadPiece(file, offset, 64 * 1024, &piece) != 0 || piece.empty()) {
      at_end = true;
      piece.clear();
    }
    offset += piece.size();
    for (char c : piece) {
      if (c != '\n') {
        // One character more than the limit is kept so that a carriage return after 79 characters
        // is still seen and removed. Of a longer line the first 80 are gathered and then cut to
        // 79.
        if (line.size() < kImportLine + 1) line += c;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kImportLine) line.resize(kImportLine);
      // An empty line of the file is stored as a line, unlike a blank line typed in the entry
      // loop.
      StoreLine(b, line);
      line.clear();
      if (b.next > kMessageLines) break;
    }
  }
  // The file's last line may lack its newline and is still waiting here. When the buffer filled
  // up, line was cleared before the break.
  if (!line.empty() && b.next <= kMessageLines) {
    if (line.back() == '\r') line.pop_back();
    if (line.size() > kImportLine) line.resize(kImportLine);
    StoreLine(b, line);
  }
  terminal::CallerOutput(terminal::kLineEnd);
}

void EditOneLine(LineBuffer& b) {
  const int n = AskLineNumber(b, "Enter line number to edit: ");
  if (n == 0) return;
  terminal::CallerOutputLine(LinePrefix(n) + b.lines[static_cast<size_t>(n - 1)]);
  Colour("RESET", "GREEN");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutputLine("Enter text to replace");
  const std::string old_text = Field(kTypedMax, false);
  // Refers to the buffer's own string, so the line printed at the end already shows the
  // replacement.
  std::string& line = b.lines[static_cast<size_t>(n - 1)];
  if (old_text.empty() || line.find(old_text) == std::string::npos) {
    Colour("BOLD", "RED");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutputLine("* Text Not Found *");
    return;
  }
  Colour("RESET", "GREEN");
  terminal::CallerOutputLine("Enter new text");
  const std::string new_text = Field(kTypedMax, false);
  // The line number, an empty search text and a missing match are ruled out above, which leaves
  // excess length as the only way ReplaceInLine can fail here. An empty new text removes the old
  // one.
  bool too_long = false;
  (void)ReplaceInLine(b, n, old_text, new_text, &too_long);
  if (too_long) {
    Colour("BOLD", "RED");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutputLine("* Text Too Long *");
    return;
  }
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutputLine("New Line:");
  terminal::CallerOutputLine(LinePrefix(n) + line);
}

// False after D when the line numbers were not valid (the menu then waits a line).
bool DeleteSomeLines(LineBuffer& b) {
  const int first = AskLineNumber(b, "Enter first line number to delete: ");
  const int last = AskLineNumber(b, "Enter  last line number to delete: ");
  // Both questions are asked before either number is judged, and 0 stands for a number that names
  // no line.
  if (first == 0 || last == 0 || last < first) return false;
  for (int i = first; i <= last; ++i)
    terminal::CallerOutputLine(LinePrefix(i) + b.lines[static_cast<size_t>(i - 1)]);
  Colour("RESET", "GREEN");
  terminal::CallerOutput("Delete line(s)? ");
  // Any answer but Y keeps the lines, and the result is true either way because the numbers were
  // valid.
  if (terminal::AskYesNo() == 'Y') DeleteLines(b, first, last);
  return true;
}

void InsertOneLine(LineBuffer& b) {
  if (b.next >= kMessageLines) return;
  const int n = AskLineNumber(b, "Insert before which line number: ");
  // The text goes in front of an existing line, so adding at the end needs the C command instead.
  if (n == 0) return;
  const std::string text = Field(kTypedMax, false);
  if (!text.empty()) InsertLine(b, n, text);
}

// The command menu until S or A; true when saved.
bool CommandMenu(LineBuffer& b, ComposeMode mode) {
  const bool sysop = SysopRights();
  // These letters are the only rights check on the import: + is accepted just from a caller with
  // SysOp rights, and its case below does not test again.
  const std::string letters = sysop ? "ACDEFILS+" : "ACDEFILS";
  while (terminal::Online()) {
    Colour("RESET", "GREEN");
    if (sysop) {
      terminal::CallerOutputLine("(A)bort,  (C)ont, (D)elete,  (E)dit, (F)ilter,");
      terminal::CallerOutput("(I)nsert, (L)ist, (S)ave, or (+)-Import File : ");
    } else {
      terminal::CallerOutputLine("(A)bort,  (C)ontinue, (D)elete,  (E)dit,");
      terminal::CallerOutput("(F)ilter, (I)nsert,   (L)ist, or (S)ave: ");
    }
    const char key = terminal::GetChoice(letters, true);
    if (!terminal::Online()) return false;
    // When set, the menu comes back without the extra line end after the switch.
    bool again_at_once = false;
    switch (key) {
      case 'A':
        Colour("RESET", "GREEN");
        terminal::CallerOutput(terminal::kLineEnd);
        terminal::CallerOutput("Abort Message? ");
        if (terminal::AskYesNo() == 'Y') return false;
        again_at_once = true;
        break;
      case 'C':
        // With a full buffer EntryLoop returns at once, and the line end would only add an empty
        // row.
        if (b.next - 1 < kMessageLines) terminal::CallerOutput(terminal::kLineEnd);
        EntryLoop(b);
        break;
      case 'D': again_at_once = DeleteSomeLines(b); break;
      case 'E': EditOneLine(b); break;
      case 'F':
        // Changes the lines in use in place, with no way back, and then lists them to show the
        // result.
        for (int i = 0; i < b.next - 1; ++i)
          b.lines[static_cast<size_t>(i)] = FilterLine(b.lines[static_cast<size_t>(i)]);
        ListLines(b, kListPause);
        break;
      case 'I': InsertOneLine(b); break;
      case 'L':
        ListLines(b, kListPause);
        again_at_once = true;
        break;
      case 'S': {
        const bool other_than_sysop = CallerName() != config::CurrentSettings().sysop;
        // Raised for a caller with SysOp rights whose name is not the configured SysOp's, in any
        // mode, and for other callers unless they edit an existing message. The addressee plays no
        // part.
        if ((sysop && other_than_sysop) || (!sysop && mode != ComposeMode::kEdit)) {
          call::CurrentConsoleState().sysop_mail_waiting = true;
        }
        Colour("RESET", "GREEN");
        terminal::CallerOutput(terminal::kLineEnd);
        terminal::CallerOutputLine("Saving Message");
        terminal::CallerOutputLine();
        return true;
      }
      case '+':
        // In a full buffer the command only brings the menu back.
        if (b.next <= kMessageLines) ImportText(b);
        again_at_once = true;
        break;
      default: break;
    }
    if (!again_at_once) terminal::CallerOutput(terminal::kLineEnd);
  }
  return false;
}

// ---- Addressing, answer and edit headers ----------------------------------------------

bool AskPrivate() {
  Colour("RESET", "GREEN");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput("Must it be Private? ");
  return terminal::AskYesNo() == 'Y';
}

// The addressing dialogue of a new message; false when abandoned or the caller went.
bool Addressing(MessageRecord& r, bool comment_to_sysop) {
  const config::Settings& settings = config::CurrentSettings();
  const bool restricted = RestrictedWriter(comment_to_sysop);
  // Answering N at the end starts again from the top, so each question is asked anew.
  while (terminal::Online()) {
    terminal::ClearScreen();
    Colour("RESET", "GREEN");
    std::string address;
    if (restricted) {
      terminal::CallerOutputLine(comment_to_sysop ? "COMMENT to SysOp" : "NEW USER's Private Message");
      terminal::CallerOutput("To: ");
      Colour("RESET", "WHITE");
      terminal::CallerOutputLine(settings.user_lock ? std::string("SYSOP") : settings.sysop);
      address = "SYSOP";
    } else {
      terminal::CallerOutput("Send message to (default ALL): ");
      address = Field(static_cast<int>(kMessageNameCapacity), true);
      if (!terminal::Online()) return false;
    }
    if (address.empty()) {
      address = "ALL";
      Colour("RESET", "GREEN");
      terminal::CallerOutput(terminal::kLineEnd);
      terminal::CallerOutput("To: ");
      Colour("RESET", "MAGENTA");
      terminal::CallerOutputLine("ALL");
    }
    // SYSOP and COSYSOP are turned into the configured names unless user_lock is set. The typed
    // address comes in capitals, so plain comparisons are enough.
    if (!settings.user_lock) {
      if (address == "SYSOP")
        address = settings.sysop;
      else if (address == "COSYSOP")
        address = settings.co_sysop[0];
    }
    const auto& find = CurrentMessageServices().find_caller;
    // The lookup is an optional hook; without one, a name counts as not found.
    const CallerLookup found = find ? find(address) : CallerLookup::kNotFound;
    // A busy lookup abandons the message instead of treating the name as unknown.
    if (found == CallerLookup::kBusy) return false;
    if (found == CallerLookup::kFound) {
      Colour("RESET", "MAGENTA");
      terminal::CallerOutput(terminal::kLineEnd);
      terminal::CallerOutputLine("* User Found *");
    } else if (address != "ALL" && address != "SYSOP") {
      // This is only a warning: the dialogue goes on and the message keeps the address as typed.
      Colour("BOLD", "RED");
      terminal::CallerOutput(terminal::kLineEnd);
      terminal::CallerOutputLine("* User NOT Found *");
      terminal::CallerOutput("\a");
    }
    Colour("RESET", "GREEN");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutput("Subject (default FYI): ");
    r.subject = Field(static_cast<int>(kMessageNameCapacity), true);
    if (!terminal::Online()) return false;
    if (r.subject.empty()) {
      r.subject = "FOR YOUR INFORMATION";
      Colour("RESET", "GREEN");
      terminal::CallerOutput(terminal::kLineEnd);
      terminal::CallerOutput("Subject: ");
      Colour("RESET", "MAGENTA");
      terminal::CallerOutputLine(r.subject);
    }
    // A message to ALL is public without a question, and a restricted writer's is private without
    // one; the others choose.
    if (address != "ALL") {
      r.to = address;
      r.is_private = restricted ? true : AskPrivate();
    } else {
      r.to = "ALL";
      r.is_private = false;
    }
    if (!terminal::Online()) return false;
    Colour("RESET", "GREEN");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutput("Is this correct? (Y/N/Q):");
    // ENTER is accepted as a yes, since only Q and N are tested below.
    const char answer = terminal::GetChoice("YNQ\r", true);
    if (!terminal::Online() || answer == 'Q') return false;
    if (answer == 'N') {
      terminal::CallerOutput(terminal::kLineEnd);
      continue;
    }
    // Comes after the confirmation, so the conference is asked once however often the header is
    // repeated.
    ChooseConference(false, &r.conference);
    return terminal::Online();
  }
  return false;
}

// ENTER keeps the old value, which also means that a field cannot be emptied this way.
std::string KeepOr(const std::string& typed, const std::string& old_value) {
  return typed.empty() ? old_value : typed;
}

// Writes straight into the record before the command menu runs, so a later abort does not undo
// these changes; the false result is what tells the caller. Addressee and received mark are open
// to SysOp rights only.
void EditHeader(MessageRecord& r, LineBuffer& b) {
  terminal::CallerOutput(terminal::kLineEnd);
  ShowMessageFields(r, true);
  terminal::CallerOutputLine();
  terminal::CallerOutputLine();
  const bool sysop = SysopRights();
  auto ask = [](const char* label, int width) {
    Colour("RESET", "GREEN");
    terminal::CallerOutput(label);
    return Field(width, true);
  };
  if (sysop) r.to = KeepOr(ask("To            : ", 25), r.to);
  r.subject = KeepOr(ask("Subject       : ", 25), r.subject);
  if (sysop) r.received = KeepOr(ask("Received      : ", 20), r.received);
  if (!terminal::Online()) return;
  if (PassesEnterMsg()) {
    Colour("RESET", "GREEN");
    terminal::CallerOutput("Must it be Private?");
    const char answer = terminal::GetChoice("YN\r", true);
    // ENTER leaves the private flag as it was.
    if (answer == 'Y' || answer == 'N') r.is_private = answer == 'Y';
  }
  ChooseConference(false, &r.conference);
  terminal::ClearScreen();
  Colour("RESET", "WHITE");
  for (int i = 1; i < b.next; ++i) {
    terminal::CallerOutputLine(LinePrefix(i) + b.lines[static_cast<size_t>(i - 1)]);
    if (i == 23 && i + 1 < b.next) (void)terminal::PausePrompt("-pause-");
  }
  terminal::CallerOutputLine();
}

// The editor in its mode; true when saved. The buffer's lines then are the message.
bool RunEditor(MessageRecord& r, LineBuffer& b, ComposeMode mode, bool comment_to_sysop) {
  const config::Settings& settings = config::CurrentSettings();
  MessageVisit& visit = CurrentVisit();
  // Area 0 is the reading choice ALL, and a message has to belong to one conference. The first
  // becomes the default that ENTER takes on the conference screen.
  if (visit.area_id == 0) {
    visit.area_id = 1;
    visit.area_name = ConferenceName(settings.conferences, 1);
  }
  if (mode == ComposeMode::kEdit) {
    // line_count must not exceed the buffer's lines. Setting b.next one past it makes C continue
    // after the old text.
    for (int i = 0; i < r.line_count; ++i) b.lines[static_cast<size_t>(i)] = r.lines[static_cast<size_t>(i)];
    b.next = r.line_count + 1;
    EditHeader(r, b);
    return terminal::Online() && CommandMenu(b, mode);
  }
  // The value b.next has while the caller has added nothing; it is compared after the entry loop.
  int first_free = 1;
  if (mode == ComposeMode::kAnswer) {
    b.lines[0] = r.lines[0];
    b.lines[1] = " ";
    b.next = first_free = 3;
    // Apart from SysOp rights this is the reverse of RestrictedWriter for a message that is no
    // comment: whoever may not choose writes a private answer.
    if (SysopRights() || !settings.new_pvt_msg || PassesEnterMsg())
      r.is_private = AskPrivate();
    else
      r.is_private = true;
  } else {
    if (!Addressing(r, comment_to_sysop)) return false;
    // Imported lines move b.next, so a message made only of them is not dropped as empty below.
    if (SysopRights()) ImportText(b);
  }
  if (!terminal::Online()) return false;
  Colour("RESET", "GREEN");
  terminal::CallerOutputLine("Please enter your message now.");
  terminal::CallerOutputLine("Enter a blank line to end message.");
  terminal::CallerOutputLine("Message width is 74 characters.");
  terminal::CallerOutput(fmt::format("You have {} lines.", kMessageLines));
  terminal::CallerOutputLine();
  terminal::CallerOutputLine();
  Colour("RESET", "WHITE");
  if (mode == ComposeMode::kAnswer) {
    terminal::CallerOutput("1> ");
    Colour("BOLD", "WHITE");
    terminal::CallerOutputLine(b.lines[0]);
    Colour("RESET", "WHITE");
    terminal::CallerOutputLine("2> " + b.lines[1]);
  }
  EntryLoop(b);
  if (!terminal::Online()) return false;
  // Nothing was added, so the message is dropped without the command menu. For an answer that
  // means b.next is still 3, for a new message 1.
  if (b.next == first_free) {
    terminal::ClearScreen();
    return false;
  }
  if (call::CurrentSession().terminal_mode == call::kModePlain)
    terminal::CallerOutputLine();
  else
    ListLines(b, kListPause);
  return CommandMenu(b, mode);
}

}  // namespace

// Keeps blank to tilde and the carriage return and drops other bytes, so the result can be shorter
// or empty. A line that is just a dot becomes a blank.
std::string FilterLine(const std::string& line) {
  if (line == ".") return " ";
  std::string kept;
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= ' ' && u <= '~') || c == '\r') kept += c;
  }
  return kept;
}

void DeleteLines(LineBuffer& b, int first, int last) {
  if (first < 1 || last < first || last >= b.next) return;
  const int count = last - first + 1;
  for (int i = first; i + count < b.next; ++i)
    b.lines[static_cast<size_t>(i - 1)] = b.lines[static_cast<size_t>(i - 1 + count)];
  for (int i = b.next - count; i < b.next; ++i) b.lines[static_cast<size_t>(i - 1)].clear();
  b.next -= count;
}

void InsertLine(LineBuffer& b, int at, const std::string& text) {
  if (at < 1 || at >= b.next || b.next > kMessageLines) return;
  for (int i = b.next - 1; i >= at; --i) b.lines[static_cast<size_t>(i)] = b.lines[static_cast<size_t>(i - 1)];
  b.lines[static_cast<size_t>(at - 1)] = text.substr(0, kMessageLineCapacity);
  ++b.next;
}

bool ReplaceInLine(LineBuffer& b, int at, const std::string& old_text, const std::string& new_text,
                   bool* too_long) {
  *too_long = false;
  if (at < 1 || at >= b.next || old_text.empty()) return false;
  std::string& line = b.lines[static_cast<size_t>(at - 1)];
  // Only the first match in the line is replaced.
  const size_t found = line.find(old_text);
  if (found == std::string::npos) return false;
  // The result may have at most 76 characters: 70 + 10 - 4 passes, 70 + 11 - 4 is refused and
  // leaves the line as it was. An imported line of 79 must therefore shrink by at least 3. The
  // match guarantees that the old text is no longer than the line, so the unsigned sum cannot fall
  // below zero.
  if (line.size() + new_text.size() - old_text.size() >= 77) {
    *too_long = true;
    return false;
  }
  line.replace(found, old_text.size(), new_text);
  return true;
}

// Takes the first of the opening two lines with more than 10 characters, else the third whatever
// its length, which passes over a short greeting.
std::string QuoteLine(const MessageRecord& answered) {
  const std::string* quoted = &answered.lines[2];
  if (answered.lines[0].size() > 10)
    quoted = &answered.lines[0];
  else if (answered.lines[1].size() > 10)
    quoted = &answered.lines[1];
  const std::string quote = support::Trim(*quoted).substr(0, 60);
  std::string line = "Ref:" + std::to_string(answered.number) + " >>" + quote;
  // The cut at 60 may split a word, so everything from the last blank on goes. Message 42 with
  // "Thanks for the new file list" gives "Ref:42 >>Thanks for the new file...".
  const size_t blank = line.rfind(' ');
  if (blank != std::string::npos) line.erase(blank);
  return line + "...";
}

// On entry the record is the message to answer or edit, on return the composed one. It is
// overwritten even when the result is false, so the caller must keep its own copy if it still
// needs the old content.
bool ComposeMessage(MessageRecord& record, ComposeMode mode, bool comment_to_sysop) {
  const MessageRecord kept = record;
  MessageVisit& visit = CurrentVisit();
  const int16_t area_id = visit.area_id;
  const std::string area_name = visit.area_name;
  record = MessageRecord{};
  record.created = MessageDateNow();
  record.received = "NO";
  record.from = CallerName().substr(0, kMessageNameCapacity);
  if (mode == ComposeMode::kAnswer) {
    record.conference = kept.conference;
    // The answer goes to the sender of the old message, and thread keeps that message's number.
    record.to = kept.from;
    record.subject = kept.subject;
    record.thread = kept.number;
    record.lines[0] = QuoteLine(kept);
  } else if (mode == ComposeMode::kEdit) {
    record = kept;
  }
  LineBuffer buffer;
  const bool saved = RunEditor(record, buffer, mode, comment_to_sysop);
  record.line_count = static_cast<int16_t>(std::clamp(buffer.next - 1, 0, kMessageLines));
  // Lines past the count are emptied, so an edit that shortens a message leaves none of its old
  // text behind.
  for (int i = 0; i < kMessageLines; ++i)
    record.lines[static_cast<size_t>(i)] = i < record.line_count ? buffer.lines[static_cast<size_t>(i)]
                                                                 : std::string();
  // The editor and the conference screen change the visit's area. It is put back whether or not
  // the message was saved, so reading goes on where the caller was.
  visit.area_id = area_id;
  visit.area_name = area_name;
  return saved;
}

}  // namespace qo::messages
